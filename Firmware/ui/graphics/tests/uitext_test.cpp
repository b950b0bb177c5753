// Texts by id with the fall-back to English, the language table and the list of text rows.
#include <gtest/gtest.h>

#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"

using namespace fw;

namespace {

std::u16string Text(unsigned id) { return GetUiText(id); }

}  // namespace

TEST(FwUiText, EnglishThenFallBackThenStars) {
    ASSERT_TRUE(SelectLanguage(1033));
    EXPECT_EQ(Text(texts::kTextMediaTrayInvalid), u"media source tray is invalid.");
    EXPECT_EQ(texts::kTextMediaTrayInvalid, 731u);
    EXPECT_EQ(Text(texts::kTextDigits), u"Digits");
    EXPECT_EQ(Text(kUiTextCount), u"***");
    EXPECT_EQ(Text(0xFFFFFFFF), u"***");
    EXPECT_EQ(Text(229), u"***");
    EXPECT_EQ(Text(25), u"\u2018%ls\u2019 is not recognized.");
    // German: its own text where it has one, English where its entry is empty.
    ASSERT_TRUE(SelectLanguage(1031));
    EXPECT_EQ(Text(texts::kTextDigits), u"Ziffern");
    EXPECT_EQ(Text(texts::kTextCancel), u"Abbrechen");
    EXPECT_EQ(Text(12), u"Functions");
    EXPECT_EQ(Text(229), u"***");
    // An unknown language is refused and the current one stays.
    EXPECT_FALSE(SelectLanguage(2057));
    EXPECT_FALSE(SelectLanguage(0));
    EXPECT_EQ(Text(texts::kTextDigits), u"Ziffern");
    ASSERT_TRUE(SelectLanguage(3073));
    EXPECT_EQ(Text(texts::kTextOk), u"\u0645\u0648\u0627\u0641\u0642");
    SelectLanguage(1033);
}

TEST(FwUiText, EveryLanguageCarriesTheScreenTexts) {
    const LanguageRow* rows = LanguageTable();
    const uint16_t order[15] = {1033, 1053, 1044, 1041, 1028, 2052, 1040, 1030,
                                1031, 3084, 1046, 3082, 1055, 3073, 1049};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(rows[i].lcid, order[i]);
        ASSERT_NE(rows[i].table, nullptr) << order[i];
        for (unsigned id = 0; id < kUiTextCount; ++id) ASSERT_EQ(rows[i].table[id].id, id);
        for (unsigned id : {0u, 5u, 11u, 573u, 576u}) EXPECT_NE(rows[i].table[id].text[0], 0) << order[i] << " " << id;
    }
    EXPECT_EQ(rows[15].lcid, 0);
    // Only English carries the rest.
    EXPECT_EQ(rows[8].table[12].text[0], 0);
    GuiStringList list;
    EXPECT_TRUE(ListLanguages(list));
    ASSERT_EQ(list.GetCount(), 15);
    EXPECT_EQ(std::u16string(list.GetRowText(3)), u"\u65E5\u672C\u8A9E");
    EXPECT_EQ(list.GetRowValue(13, 0), 3073);
    EXPECT_EQ(list.GetRowId(13), 0);
}

TEST(FwUiText, StringListsCopyTextsAndOwnNestedLists) {
    GuiStringList list;
    EXPECT_EQ(list.AddRow(nullptr, 1), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    char16_t text[] = u"Run 1";
    list.AddRow(text, 7, 1, 2, 0);
    text[0] = u'X';
    EXPECT_EQ(std::u16string(list.GetRowText(0)), u"Run 1");
    EXPECT_EQ(list.GetRowId(0), 7);
    EXPECT_EQ(list.GetRowValue(0, 1), 2);
    EXPECT_EQ(list.GetRowValue(0, 3), 0);
    EXPECT_EQ(list.GetRowText(1), nullptr);
    EXPECT_EQ(list.GetRowId(-1), 0);
    // A row with bit 0 of value 2 owns the list in value 0 (the leak checker sees it freed).
    auto* nested = new GuiStringList;
    nested->AddRow(u"inner", 1);
    list.AddRow(u"More", 8, reinterpret_cast<intptr_t>(nested), 0, 1);
    EXPECT_EQ(list.GetRowValue(1, 0), reinterpret_cast<intptr_t>(nested));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}
