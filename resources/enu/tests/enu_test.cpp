// The English Veltrix module: it loads, carries the texts and pictures the program asks for by number,
// and every format text uses only the conversions the program passes.
#include <gtest/gtest.h>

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

TEST_F(VeltrixEnu, TextsAndPictures) {
    EXPECT_EQ(Text(1019), u"OK");
    EXPECT_EQ(Text(1018), u"Cancel");
    EXPECT_EQ(Text(1025), u"Yes");
    EXPECT_EQ(Text(1026), u"No");
    EXPECT_EQ(Text(10232), u"Run %d");
    EXPECT_EQ(Text(10083), u"sin");  // function names are what formulas are written with
    for (uint32_t id : {213u, 214u, 215u, 216u, 217u, 218u, 300u, 301u, 302u, 303u, 304u, 305u}) {
        auto b = LoadBitmapBytes(module_, id);
        ASSERT_GE(b.size(), 2u) << id;
        EXPECT_EQ(b[0], 'B') << id;
    }
    for (uint32_t id : {195u, 204u, 374u, 375u, 1000u, 3002u}) EXPECT_FALSE(LoadIconBytes(module_, id).empty()) << id;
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
            char16_t c = s[++i];
            EXPECT_TRUE(c == u's' || c == u'd' || c == u'%') << "text " << e.id;
        }
    }
}

}  // namespace
