// The English Veltrix module: it loads, carries every text the program names and the pictures it asks
// for by number, and every format text uses only the conversions the program passes.
#include <gtest/gtest.h>

#include "VeltrixTexts.h"
#include "platform/module.h"
#include "platform/resources.h"

using namespace platform::modules;

namespace {

class VeltrixEnu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string err;
        module_ = LoadModule(VELTRIX_ENU, &err);
        ASSERT_NE(module_, nullptr) << err;
    }
    static void TearDownTestSuite() { FreeModule(module_); }
    static std::u16string Text(uint32_t id) {
        std::u16string s;
        EXPECT_TRUE(GetString(module_, id, &s)) << "text " << id;
        return s;
    }
    static Module* module_;
};
Module* VeltrixEnu::module_ = nullptr;

TEST_F(VeltrixEnu, NameFollowsTheLanguageRule) {
    EXPECT_EQ(ModulePath(module_).filename(), "Veltrix_enu.so");
    EXPECT_EQ(ModulePath(module_).parent_path().filename(), "enu");
}

// Every id the code can name (VeltrixTexts.h, ranges spelled out) has a text in the module built from
// the same script: a text taken out of the script fails here or, when its name goes, in the build.
TEST_F(VeltrixEnu, EveryNamedTextExists) {
    ASSERT_GE(veltrix_texts::kAllIds.size(), 280u);
    for (unsigned id : veltrix_texts::kAllIds) EXPECT_FALSE(Text(id).empty()) << "text " << id;
}

TEST_F(VeltrixEnu, TextsAndPictures) {
    using namespace veltrix_texts;
    static_assert(kTextOk == 1019 && kTextCancel == 1018 && kTextYes == 1025 && kTextNo == 1026);
    static_assert(kTextStopWaitingRun == 10554 && kTextRunName == 10232 && kTextFunctionSin == 10083);
    EXPECT_EQ(Text(kTextOk), u"OK");
    EXPECT_EQ(Text(kTextCancel), u"Cancel");
    EXPECT_EQ(Text(kTextYes), u"Yes");
    EXPECT_EQ(Text(kTextNo), u"No");
    EXPECT_EQ(Text(kTextRunName), u"Run %d");
    EXPECT_EQ(Text(kTextFunctionSin), u"sin");  // function names are what formulas are written with
    for (uint32_t id : {213u, 214u, 215u, 216u, 217u, 218u, 300u, 301u, 302u, 303u, 304u, 305u}) {
        auto b = LoadBitmapBytes(module_, id);
        ASSERT_GE(b.size(), 2u) << id;
        EXPECT_EQ(b[0], 'B') << id;
    }
    for (uint32_t id : {195u, 204u, 374u, 375u, 1000u, 3002u}) EXPECT_FALSE(LoadIconBytes(module_, id).empty()) << id;
    // The shell's controls and windows: tool-bar glyphs, header and help button pictures, splash, the
    // program icon, the drop-down arrows, the grip and its pointer.
    for (uint32_t id : {165u, 166u, 169u, 170u, 171u, 172u, 173u, 174u, 236u, 315u, 325u, 326u, 240u, 30036u})
        EXPECT_FALSE(LoadBitmapBytes(module_, id).empty()) << id;
    for (uint32_t id : {128u, 164u, 235u, 338u}) EXPECT_FALSE(LoadIconBytes(module_, id).empty()) << id;
    EXPECT_FALSE(LoadCursorBytes(module_, 163).empty());
    DialogTemplate box;
    ASSERT_TRUE(LoadDialog(module_, 194, &box));
    bool hasHelp = false;
    for (auto& c : box.controls) hasHelp |= c.id == 1170;
    EXPECT_TRUE(hasHelp);
    std::u16string product;
    ASSERT_TRUE(LoadVersionString(module_, u"ProductName", &product));
    EXPECT_EQ(product, u"Veltrix");
}

TEST_F(VeltrixEnu, FormatsUseOnlyStringAndNumberConversions) {
    for (const auto& e : ModuleResources(module_)->Entries()) {
        if (e.type != ResourceType::String) continue;
        std::u16string s = Text(e.id);
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != u'%') continue;
            ASSERT_LT(i + 1, s.size()) << "text " << e.id << " ends in %";
            // A number may have a zero-padded width ("%02d": the hundredths of a version).
            while (i + 1 < s.size() && s[i + 1] >= u'0' && s[i + 1] <= u'9') ++i;
            ASSERT_LT(i + 1, s.size()) << "text " << e.id << " ends in a conversion's width";
            char16_t c = s[++i];
            EXPECT_TRUE(c == u's' || c == u'd' || c == u'%') << "text " << e.id;
        }
    }
}

}  // namespace
