// What the readout displays add to DisplayBase: text comparison, own fonts and their metrics, closed
// outlines, the decimal separator and the trace colours.
#include <gtest/gtest.h>

#include "display_test_support.h"
#include "platform/gui/testing.h"
#include "platform/locale.h"

using namespace display_test;
using platform::Point;

namespace {

using DisplayAdditions = DisplayFixture;

TEST(DisplayAdditionsText, SameTextTable) {
    struct Case {
        const char16_t *a, *b;
        bool same;
    } cases[] = {
        {u"", u"", true},
        {u"", u"Volt", false},
        {u"Volt", u"", false},
        {u"Volt", u"Volt", true},
        {u"Volt", u"Volts", false},
        {u"Volt", u"volt", false},
        {u"Caf\u00E9", u"Cafe\u0301", true},  // one letter composed two ways: the locale finds them equal
    };
    // The row number comes from the distance between c and the start of the table, so c has to
    // stay a reference; taken by value it would no longer point into cases.
    for (const Case& c : cases) EXPECT_EQ(DisplayBase::SameText(WString(c.a), WString(c.b)), c.same) << int(&c - cases);
}

// The separator is asked for again after each change of locale, with nothing refreshed in between,
// so GetDecimalSeparator must not hold on to an earlier answer.
TEST(DisplayAdditionsText, DecimalSeparatorFollowsTheUserLocale) {
    platform::SetUserLocale(platform::LocaleFromName("de_DE"));
    EXPECT_EQ(DisplayBase::GetDecimalSeparator(), u',');
    platform::SetUserLocale(platform::LocaleFromName("en_US"));
    EXPECT_EQ(DisplayBase::GetDecimalSeparator(), u'.');
    // A locale whose separator text is empty still has to yield one character, and the fallback is
    // the point.
    platform::LocaleInfo none = platform::LocaleFromName("en_US");
    none.decimalSeparator.clear();
    platform::SetUserLocale(none);
    EXPECT_EQ(DisplayBase::GetDecimalSeparator(), u'.');
    // The user locale belongs to the whole process, so it is put back for the tests that follow.
    // The checks above are EXPECT, not ASSERT, so a failed one still gets here.
    platform::ResetLocales();
}

TEST(DisplayAdditionsText, TraceColoursAreTheDataSetColoursInOrder) {
    const COLORREF expected[9] = {0x0000DE, 0x00AB00, 0xDE0000, 0x3366FF, 0xC80096,
                                  0x00007D, 0x005000, 0x550000, 0xE000E0};
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(DisplayBase::TraceColor(i), expected[i]);
    // Indexes past the table wrap round at nine: 9 gives entry 0, and 22 = 2 * 9 + 4 gives entry
    // 4.
    EXPECT_EQ(DisplayBase::TraceColor(9), DisplayBase::TraceColor(0));
    EXPECT_EQ(DisplayBase::TraceColor(22), DisplayBase::TraceColor(4));
    // Addresses are compared, not values: the display uses the data store's own table, so a colour
    // changed there changes here too.
    EXPECT_EQ(&DisplayBase::TraceColors[0], &DataStore::kColourTable[0]);
}

TEST_F(DisplayAdditions, SelectFontRecordReadsMetricsAndANullFontKeepsThem) {
    display->LockDC();
    platform::gui::DeviceContext* dc = display->CurrentDC();
    ASSERT_NE(dc, nullptr);
    platform::gui::LogFont lf;
    lf.height = 40;
    lf.faceName = u"Arial";
    FontRecord big{platform::gui::Font::Create(lf)};
    display->SelectFontRecord(big);
    // Only loose bounds, since the exact metrics depend on the font that is found for the name.
    EXPECT_GT(big.ascent, 20);
    EXPECT_GT(big.descent, 0);
    EXPECT_EQ(big.height, big.ascent + big.descent);
    EXPECT_EQ(display->GetFontAscent(), big.ascent);
    EXPECT_EQ(dc->GetTextAlign(), 25u);

    // A null font: background opaque and white fill only; the stored metrics and the record stay.
    dc->SetBkMode(platform::gui::TRANSPARENT);
    // Together with the transparent mode and alignment 0, this is a value the null font path does
    // not write, so the checks can tell what was set from what was left alone.
    dc->SetBkColor(0x123456);
    dc->SetTextAlign(0);
    FontRecord none;
    // A marker that has to survive: a null font must not write metrics into the record.
    none.height = 7;
    display->SelectFontRecord(none);
    EXPECT_EQ(dc->GetBkMode(), platform::gui::OPAQUE);
    EXPECT_EQ(dc->GetBkColor(), 0xFFFFFFu);
    EXPECT_EQ(dc->GetTextAlign(), 0u);
    EXPECT_EQ(display->GetFontAscent(), big.ascent);
    EXPECT_EQ(display->GetFontDescent(), big.descent);
    EXPECT_EQ(none.height, 7);
    EXPECT_EQ(none.ascent, 0);
    display->UnlockDC();
}

TEST_F(DisplayAdditions, DrawPolylineOfThreePointsClosesTheTriangle) {
    display->LockDC();
    platform::gui::DeviceContext* dc = display->CurrentDC();
    dc->FillRect({0, 0, 320, 240}, platform::gui::Brush::CreateSolid(0xFFFFFF));
    dc->SelectPen(platform::gui::Pen::Create(platform::gui::PS_SOLID, 1, 0x000000));
    const Point triangle[3] = {{10, 10}, {90, 10}, {50, 90}};
    EXPECT_TRUE(display->DrawPolyline(triangle, 3));
    // The pen ends at the first point again. Had the outline stopped at the third point, x would
    // be 50.
    EXPECT_EQ(dc->GetCurrentPosition().x, 10);
    display->UnlockDC();
    platform::gui::testing::RunUntilIdle();
    EXPECT_TRUE(platform::gui::testing::SaveWindowPng(window.get(),
                                                      std::string(VX_DISPLAY_TEST_OUT) + "/additions_triangle.png"));
    const platform::gui::Bitmap pic = window->GetBackingImage();
    // Searches a short stretch of a row for black, because the exact pixel of a slanted line
    // depends on rounding.
    auto inkInRow = [&](int y, int from, int to) {
        for (int x = from; x <= to; ++x)
            if (pic.GetPixel(x, y) == 0) return true;
        return false;
    };
    EXPECT_EQ(pic.GetPixel(50, 10), 0u);         // first side
    // Row 50 is halfway down both slanted sides: the second crosses at x = 90 - 20 = 70 and the
    // closing one at 10 + 20 = 30, and each search allows 4 pixels either way.
    EXPECT_TRUE(inkInRow(50, 66, 74));           // second side, (90,10) to (50,90)
    EXPECT_TRUE(inkInRow(50, 26, 34));           // the closing side back to (10,10)
    // In row 40 the sides are at x = 25 and x = 75, so (50,40) is well clear of both.
    EXPECT_EQ(pic.GetPixel(50, 40), 0xFFFFFFu);  // inside stays empty
}

}  // namespace
