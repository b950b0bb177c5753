// The Digits display's layout, value texts and drawing; the pictures are saved beside the test program.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "digits_test_support.h"

namespace digits_test {
namespace {

using platform::Rect;

using DigitsDraw = DigitsFixture;

// Black pixels of a picture inside a rectangle (right and bottom excluded).
int Ink(const platform::gui::Bitmap& b, const Rect& r) {
    int n = 0;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, b.Height()); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, b.Width()); ++x)
            n += b.GetPixel(x, y) == platform::gui::RGB(0, 0, 0);
    return n;
}

// The black pixels of a text written whole in a font, on a page with room all round.
int WholeInk(const platform::gui::Font& font, const std::u16string& text) {
    const platform::gui::Bitmap page = platform::gui::Bitmap::Create(2000, 1400, 32);
    platform::gui::DeviceContext dc = platform::gui::DeviceContext::ForBitmap(page);
    dc.FillRect({0, 0, 2000, 1400}, platform::gui::Brush::CreateSolid(platform::gui::RGB(255, 255, 255)));
    dc.SelectFont(font);
    dc.SetBkMode(1);
    dc.SetTextColor(platform::gui::RGB(0, 0, 0));
    dc.SetTextAlign(24);  // on the baseline
    dc.TextOut(100, 700, text);
    return Ink(page, {0, 0, 2000, 1400});
}

TEST_F(DigitsDraw, ThreeStackedInputsShareTheHeightIn32PixelBands) {
    Source a(u"Thermometer", kTime, kTemperature, {{0, 21.5}, {1, 22.25}});
    Source b(u"Barometer", kTime, kPressure, {{0, 101.3}});
    Source c(u"Probe", kTime, kTemperature, {{0, -1.5}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(Add(c, 1), 2);
    Rect r{0, 0, 450, 102};  // shrunk by one on each side for several inputs: 100 pixels high
    digits->SetRect(&r);
    for (int i = 0; i < 3; ++i) {
        const Rect& band = digits->inputs[i].area;
        EXPECT_EQ(band.top, 1 + i * 34 + 1) << i;
        EXPECT_EQ(band.bottom - band.top, 30) << i;  // 32 pixels, shrunk by one on each side
        EXPECT_EQ(band.left, 2);
        EXPECT_EQ(band.right, 448);
    }
    // The picture at the window's size.
    Rect whole{0, 0, 450, 175};
    digits->SetRect(&whole);
    PaintAll();
    EXPECT_GE(digits->draws, 1);
    EXPECT_EQ(Count("svc:ResendSample(1)"), 1);  // a's latest sample
    EXPECT_EQ(Count("svc:ResendSample(0)"), 2);
    EXPECT_TRUE(Save("digits_three_bands.png"));
}

TEST_F(DigitsDraw, SideBySideWidthsFollowTheMeasurementCounts) {
    digits->stackVertically = 0;
    WideSource three(u"Triple", {kTime, kTemperature, kPressure, {u"Humidity", u"%"}}, {{0, 20.5, 99.1, 45}});
    WideSource one(u"Single", {kTemperature}, {{7.25}});
    ASSERT_EQ(AddWide(three), 0);
    ASSERT_EQ(AddWide(one), 1);
    ASSERT_EQ(digits->inputs[0].measurementCount, 4);
    // Time is hidden, but the width counts every measurement: 4 units beside 1.
    digits->inputs[0].options.showIndependent = 1;
    WideSource three2(u"Triple", {kTemperature, kPressure, {u"Humidity", u"%"}}, {{20.5, 99.1, 45}});
    digits->RemoveInput(0);
    ASSERT_EQ(AddWide(three2), 1);
    Rect r{0, 0, 450, 175};
    digits->SetRect(&r);
    const int w1 = digits->inputs[0].area.right - digits->inputs[0].area.left + 2;
    const int w3 = digits->inputs[1].area.right - digits->inputs[1].area.left + 2;
    EXPECT_EQ(w3, 3 * w1);
    EXPECT_LT(digits->inputs[0].area.left, digits->inputs[1].area.left);
    PaintAll();
    EXPECT_TRUE(Save("digits_side_by_side.png"));

    // Right to left: the first input goes to the right, its cells from right to left.
    digits->rightToLeft = 1;
    digits->SetRect(&r);
    EXPECT_GT(digits->inputs[0].area.left, digits->inputs[1].area.left);
    const DigitInput& wide = digits->inputs[1];
    EXPECT_GT(wide.cells[0].value.left, wide.cells[2].value.left);
    PaintAll();
    EXPECT_TRUE(Save("digits_right_to_left.png"));
    digits->rightToLeft = 0;
}

TEST_F(DigitsDraw, TooWideTextsLoseMantissaDigitsThenTheSeparatorThenShowAngles) {
    Source a(u"A", kTime, kTemperature);
    ASSERT_EQ(Add(a), 0);
    digits->LockDC();
    digits->SelectFontRecord(digits->plainFont);
    auto width = [&](const char16_t* t) { return digits->GetTextWidth(WString(t)); };
    struct Case {
        const char16_t* text;
        const char16_t* fitsIn;  // the rectangle is as wide as this text
        int less;                // ... less this many pixels
        const char16_t* shown;
    } cases[] = {
        {u"12.3456E+05", u"12.3456E+05", 0, u"12.3456E+05"},
        {u"12.3456E+05", u"12.345E+05", 0, u"12.345E+05"},
        {u"12.3456E+05", u"12.3E+05", 0, u"12.3E+05"},
        {u"12.3456E+05", u"12.E+05", 0, u"12.E+05"},
        {u"12.3456E+05", u"12E+05", 0, u"12E+05"},
        {u"12.3456E+05", u"12E+05", 1, u"<<<<<<"},
        {u"123456", u"12345", 0, u"<<<<<<"},
        {u"-1.25", u"-1.2", 0, u"-1.2"},
        {u"-1.25", u"-1", 0, u"-1"},
        // The digit font's exponent mark is its small e: the exponent is kept all the same.
        {u"12.3456e+05", u"12.3e+05", 0, u"12.3e+05"},
        {u"12.3456e+05", u"12e+05", 1, u"<<<<<<"},
    };
    for (const Case& c : cases) {
        WString text(c.text);
        digits->FitTextToWidth(text, Rect{0, 0, width(c.fitsIn) - c.less, 10});
        EXPECT_EQ(text.ToU16(), std::u16string(c.shown)) << int(&c - cases);
    }
    digits->UnlockDC();
}

TEST_F(DigitsDraw, PlaceholdersAreDashesKeepingColonsAndCountsHaveNoDecimals) {
    Source a(u"A", kTime, kTemperature);
    ASSERT_EQ(Add(a), 0);
    DigitInput& in = digits->inputs[0];
    WString text;
    in.formats[1].SetNotation(NotationFixed);
    in.formats[1].SetDecimalPlaces(2);
    digits->FormatPlaceholder(in, 1, text);
    EXPECT_EQ(text.ToU16(), u"-----");  // "10.00" and "-2.00": the longer, the maximum on a tie
    in.options.timeNotation = 6;
    digits->FormatPlaceholder(in, 0, text);
    EXPECT_EQ(text.ToU16(), u"----:--:--");  // one day, "1/00:00:00": only the colons stay
    in.options.timeNotation = 3;
    digits->FormatPlaceholder(in, 0, text);
    EXPECT_EQ(text.ToU16().find_first_not_of(u'-'), std::u16string::npos);

    // The count statistic is written without decimals.
    Source b(u"B", kTime, kPressure, {{0, 1}, {1, 2}, {2, 4}});
    ASSERT_EQ(Add(b), 1);
    DigitInput& counted = digits->inputs[1];
    counted.statistic[DigitStatistic::Count] = 1;
    digits->FormatStatistic(counted, 1, text);
    EXPECT_EQ(text.ToU16(), u"3");
    counted.statistic[DigitStatistic::Count] = 0;
    counted.statistic[DigitStatistic::Mean] = 1;
    counted.formats[1].SetNotation(NotationFixed);
    counted.formats[1].SetDecimalPlaces(3);
    digits->FormatStatistic(counted, 1, text);
    EXPECT_EQ(text.ToU16(), u"2.333");
}

// Statistics are of the values a measurement has: a sample without a number there is not counted, and a
// measurement without any value shows the dashes for every statistic but its count.
TEST_F(DigitsDraw, StatisticsAreOfTheValuesTheMeasurementHas) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    Source half(u"Half", kTime, kPressure, {{0, 2}, {1, none}, {2, 5}});
    Source blank(u"Blank", kTime, kPressure, {{0, none}, {1, none}});
    ASSERT_EQ(Add(half), 0);
    ASSERT_EQ(Add(blank), 1);
    struct Case {
        int input, statistic;
        const char16_t* text;  // null: the dashes
    };
    const Case cases[] = {
        {0, DigitStatistic::Minimum, u"2.000"}, {0, DigitStatistic::Maximum, u"5.000"},
        {0, DigitStatistic::Mean, u"3.500"},    {0, DigitStatistic::Count, u"2"},
        {1, DigitStatistic::Minimum, nullptr},  {1, DigitStatistic::Maximum, nullptr},
        {1, DigitStatistic::Mean, nullptr},     {1, DigitStatistic::Deviation, nullptr},
        {1, DigitStatistic::Count, u"0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "input " << k.input << ", statistic " << k.statistic);
        DigitInput& in = digits->inputs[k.input];
        std::fill(std::begin(in.statistic), std::end(in.statistic), 0);
        in.statistic[k.statistic] = 1;
        in.formats[1].SetNotation(NotationFixed);
        in.formats[1].SetDecimalPlaces(3);
        WString text, dashes;
        digits->FormatStatistic(in, 1, text);
        digits->FormatPlaceholder(in, 1, dashes);
        EXPECT_EQ(text.ToU16(), k.text ? std::u16string(k.text) : dashes.ToU16());
    }
}

// A latest sample whose cell was left empty shows the dashes, drawn as the statistics of a measurement
// without values draw them (it showed "NAN").
TEST_F(DigitsDraw, AnEmptyCellOfTheLatestSampleShowsTheDashes) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    Source typed(u"Typed", kTime, kPressure, {{1, none}, {2, none}, {3, none}});
    ASSERT_EQ(Add(typed), 0);
    DigitInput& in = digits->inputs[0];
    in.statistic[DigitStatistic::Mean] = 1;
    in.formats[1].SetNotation(NotationFixed);
    in.formats[1].SetDecimalPlaces(2);
    const Rect cell = in.cells[1].value;
    ASSERT_TRUE(DigitDisplay::Placed(cell));
    auto drawn = [&](uint8_t statistics) {
        digits->statisticsMode = statistics;
        PaintAll();
        return platform::gui::testing::PicturePrint(window->GetBackingImage(), cell);
    };
    const uint64_t latest = drawn(0);
    EXPECT_TRUE(Save("digits_empty_cell.png"));
    // Something is written in the cell, not left white.
    const platform::gui::Bitmap img = window->GetBackingImage();
    int inked = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x) inked += img.GetPixel(x, y) != platform::gui::RGB(255, 255, 255);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(latest, drawn(1));
}

// The samples of a monitored run that was not kept are gone while the input still counts them: the cells
// show the dashes, not a blank left where the number was.
TEST_F(DigitsDraw, AnInputWhoseRunIsGoneShowsDashes) {
    Source monitored(u"Thermometer", kTime, kTemperature, {{0, 21.5}, {0.5, 21.75}});
    ASSERT_EQ(Add(monitored), 0);
    const Rect v = digits->inputs[0].cells[1].value;
    PaintAll();
    const uint64_t shown = platform::gui::testing::PicturePrint(window->GetBackingImage(), v);
    monitored.handle.dataSet = nullptr;  // what the input showed is gone
    PaintAll();
    EXPECT_TRUE(Save("digits_run_gone.png"));
    const platform::gui::Bitmap pic = window->GetBackingImage();
    EXPECT_NE(platform::gui::testing::PicturePrint(pic, v), shown);
    EXPECT_GT(Ink(pic, v), 20);
}

TEST_F(DigitsDraw, AnInputWithoutSamplesShowsDashes) {
    Source a(u"Thermometer", kTime, kTemperature);
    ASSERT_EQ(Add(a), 0);
    PaintAll();
    EXPECT_EQ(Count("svc:ResendSample"), 0);
    EXPECT_TRUE(Save("digits_placeholder.png"));
    // Some ink in the value cell.
    const platform::gui::Bitmap pic = window->GetBackingImage();
    const Rect v = digits->inputs[0].cells[1].value;
    int ink = 0;
    for (int y = v.top; y < v.bottom; ++y)
        for (int x = v.left; x < v.right; ++x) ink += pic.GetPixel(x, y) == 0;
    EXPECT_GT(ink, 20);
}

// The digit font in the display's first size and maximised: every segment of every figure and the decimal
// point are drawn inside the value cell, none cut by its edges.
TEST_F(DigitsDraw, TheDigitFontShowsEverySegmentAndThePointAtEverySize) {
    for (const auto& [width, height, name] :
         {std::tuple{450, 175, "digits_font_default.png"}, std::tuple{1400, 760, "digits_font_maximised.png"}}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(CloseWindow());
        ASSERT_NO_FATAL_FAILURE(Open(width, height));
        Source s(u"Thermometer", kTime, kTemperature, {{1, 5.8}});
        ASSERT_EQ(Add(s), 0);
        DigitInput& in = digits->inputs[0];
        in.options.useDigitFont = 1;
        in.options.valueFont = &digits->digitFont;
        in.formats[1].SetNotation(NotationFixed);
        in.formats[1].SetDecimalPlaces(1);
        Rect all{0, 0, width, height};
        digits->SetRect(&all);
        PaintAll();
        EXPECT_TRUE(Save(name));
        const Rect cell = in.cells[1].value;
        ASSERT_TRUE(DigitDisplay::Placed(cell));
        const int whole = WholeInk(digits->digitFont.font, u"5.8");
        EXPECT_GT(whole, 0);
        // Inside the input's frame (its left and bottom lines run along the cell's edges).
        EXPECT_EQ(Ink(window->GetBackingImage(), {cell.left + 1, cell.top, cell.right, cell.bottom - 2}), whole);
    }
}

// A window too low for the names' band and the figures under it: the band gives way and the value is drawn
// whole in its cell (the cell of a pixel or two showed nothing), in either font, one input or three stacked.
TEST_F(DigitsDraw, AShortWindowDrawsTheValueWholeBeforeTheNames) {
    const struct {
        int width, height, inputs;
        bool digitFont;
    } cases[] = {{430, 60, 1, false}, {430, 45, 1, false},  {430, 60, 1, true},
                 {430, 42, 1, true},  {450, 175, 3, false}, {450, 175, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.inputs << " inputs"
                                        << (c.digitFont ? ", digit font" : ""));
        ASSERT_NO_FATAL_FAILURE(CloseWindow());
        ASSERT_NO_FATAL_FAILURE(Open(c.width, c.height));
        std::vector<std::unique_ptr<Source>> sources;
        for (int k = 0; k < c.inputs; ++k) {
            sources.push_back(std::make_unique<Source>(k == 1 ? u"Barometer" : u"Thermometer", kTime,
                                                       k == 1 ? kPressure : kTemperature,
                                                       std::vector<std::pair<double, double>>{{1, 5.8}, {2, 23.4}}));
            ASSERT_EQ(Add(*sources.back(), 1), k);
        }
        for (int k = 0; k < c.inputs; ++k) {
            DigitInput& in = digits->inputs[k];
            in.options.useDigitFont = c.digitFont;
            in.options.valueFont = c.digitFont ? &digits->digitFont : &digits->plainFont;
            in.formats[1].SetNotation(NotationFixed);
            in.formats[1].SetDecimalPlaces(1);
        }
        Rect all{0, 0, c.width, c.height};
        digits->SetRect(&all);
        PaintAll();
        Save("digits_short_" + std::to_string(c.height) + "_" + std::to_string(c.inputs) +
             (c.digitFont ? "_font" : "") + ".png");
        const platform::gui::Bitmap img = window->GetBackingImage();
        for (int k = 0; k < c.inputs; ++k) {
            DigitInput& in = digits->inputs[k];
            const Rect cell = in.cells[1].value;
            ASSERT_TRUE(DigitDisplay::Placed(cell));
            EXPECT_EQ(Ink(img, {cell.left + 1, cell.top, cell.right, cell.bottom - 2}),
                      WholeInk(in.options.valueFont->font, u"23.4"))
                << k;
        }
    }
}

// A number too wide for its cell in the digit font shows the row of angles in the font's own shape, not as
// figures (the font had no '<' and drew it as 0).
TEST_F(DigitsDraw, ANumberTooWideForItsCellShowsAnglesInTheDigitFont) {
    // A display so small that the value font stays at its least size, the value too long for it.
    ASSERT_NO_FATAL_FAILURE(CloseWindow());
    ASSERT_NO_FATAL_FAILURE(Open(45, 110));
    Source s(u"Thermometer", kTime, kTemperature, {{1, -1234567.0}});
    ASSERT_EQ(Add(s), 0);
    DigitInput& in = digits->inputs[0];
    in.options.useDigitFont = 1;
    in.options.valueFont = &digits->digitFont;
    in.formats[1].SetNotation(NotationFixed);
    in.formats[1].SetDecimalPlaces(0);
    Rect all{0, 0, 45, 110};
    digits->SetRect(&all);
    PaintAll();
    EXPECT_TRUE(Save("digits_font_too_wide.png"));
    const Rect cell = in.cells[1].value;
    ASSERT_TRUE(DigitDisplay::Placed(cell));
    WString text;
    digits->LockDC();
    digits->SelectFontRecord(digits->digitFont);
    digits->FormatValue(in, 1, -1234567.0, text);
    digits->FitTextToWidth(text, cell);
    const int textWidth = digits->GetTextWidth(text);
    const int baseline = digits->ValueBaseline(in, 1);
    digits->UnlockDC();
    const std::u16string angles(text.ToU16().size(), u'<'), zeros(angles.size(), u'0');
    ASSERT_EQ(text.ToU16(), angles);
    // The row is as long as the number, so the cell shows its right-hand part: drawn where the display draws
    // it, the angles and the figures 0 leave different ink in the cell.
    const Rect inside{cell.left + 1, cell.top, cell.right, cell.bottom - 2};
    auto inkOf = [&](const std::u16string& t) {
        const platform::gui::Bitmap page = platform::gui::Bitmap::Create(all.right, all.bottom, 32);
        platform::gui::DeviceContext dc = platform::gui::DeviceContext::ForBitmap(page);
        dc.FillRect(all, platform::gui::Brush::CreateSolid(platform::gui::RGB(255, 255, 255)));
        dc.SelectFont(digits->digitFont.font);
        dc.SetBkMode(1);
        dc.SetTextColor(platform::gui::RGB(0, 0, 0));
        dc.SetTextAlign(24);  // on the baseline
        dc.TextOut(cell.right - textWidth, baseline, t);
        return Ink(page, inside);
    };
    const int shown = Ink(window->GetBackingImage(), inside);
    EXPECT_GT(shown, 0);
    EXPECT_EQ(shown, inkOf(angles));
    EXPECT_NE(inkOf(angles), inkOf(zeros));
}

// An edge data set, its range given as an import gives it (the column's limits are its values'): each latest
// value the cell shows reads back as the value (ordinary values beside ±1e308 keep their digits).
TEST_F(DigitsDraw, EveryValueOfAnEdgeDataSetReadsBackAsTheValue) {
    const struct {
        const char* name;
        std::vector<double> values;
    } cases[] = {
        {"huge beside ordinary", {1e308, -1e308, 123456.789, 22.5, -0.000012}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s(u"Imported", kTime, kTemperature);
        const auto [lo, hi] = std::minmax_element(c.values.begin(), c.values.end());
        ChannelMeasurementInfo m{};
        s.publisher.GetDimension(1, &m);
        m.lowerLimit = *lo, m.upperLimit = *hi, m.numberFormat = nullptr;
        s.publisher.SetDimension(1, &m);
        ASSERT_EQ(Add(s), 0);
        DigitInput& in = digits->inputs[0];
        for (double v : c.values) {
            WString text;
            digits->FormatValue(in, 1, v, text);
            const double back = std::strtod(text.ToUtf8().c_str(), nullptr);
            EXPECT_NEAR(back, v, std::fabs(v) * 1e-3) << text.ToUtf8();
        }
        ASSERT_EQ(digits->RemoveInput(0), 0);
    }
}

// At the default size and maximised, in either font, every cell of typed data writes its latest value whole
// (a time of 5 showed as '<' in a time cell some 28 pixels wide: the cells were shared out by their values'
// widths alone, so the gap before the units took a narrow cell's room); only a number that cannot be written
// in its cell shows the angles.
TEST_F(DigitsDraw, ASmallNumberIsWrittenWholeInItsCell) {
    struct Case {
        int width, height;
        bool digitFont;
        std::vector<std::pair<double, double>> samples;  // time, value
    };
    std::vector<std::pair<double, double>> typed;
    for (int k = 0; k <= 5; ++k) typed.push_back({k, k + 1.0});
    const std::vector<std::pair<double, double>> sixteen{{0, 1}, {1, 16}, {2, 9}, {5, 16}};
    // Beside a column of huge values the time's cell is a narrow one.
    const std::vector<std::pair<double, double>> huge{{0, 1e308}, {1, -1e308}, {2, 123456.789}, {5, 22.5}};
    const std::vector<std::pair<double, double>> large{{0, 1e11}, {1, 9e11}, {5, 6e11}};
    const Case cases[] = {
        {450, 175, false, typed},   {450, 175, true, typed}, {450, 175, false, sixteen}, {450, 175, true, sixteen},
        {450, 175, false, huge},    {450, 175, true, huge},  {450, 175, false, large},   {1400, 760, false, typed},
        {1400, 760, true, sixteen}, {1400, 760, true, huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.digitFont ? " digit font " : " plain font ") +
                     std::to_string(c.samples.size()));
        ASSERT_NO_FATAL_FAILURE(CloseWindow());
        ASSERT_NO_FATAL_FAILURE(Open(c.width, c.height));
        Source s(u"Entered data", Axis{u"Time", u"s", 1, 1}, Axis{u"Y", u"", 1}, c.samples);
        ASSERT_EQ(Add(s), 0);
        DigitInput& in = digits->inputs[0];
        in.options.showIndependent = 1;
        in.options.useDigitFont = c.digitFont;
        in.options.valueFont = c.digitFont ? &digits->digitFont : &digits->plainFont;
        Rect all{0, 0, c.width, c.height};
        digits->SetRect(&all);
        PaintAll();
        Save(std::string("digits_small_number_") + std::to_string(&c - cases) + ".png");
        const std::pair<double, double>& last = c.samples.back();
        digits->LockDC();
        digits->SelectFontRecord(*in.options.valueFont);
        for (int i = 0; i < 2; ++i) {
            const Rect cell = in.cells[i].value;
            ASSERT_TRUE(DigitDisplay::Placed(cell)) << i;
            WString text, shown;
            digits->FormatValue(in, i, i == 0 ? last.first : last.second, text);
            shown = text;
            digits->FitTextToWidth(shown, cell);
            EXPECT_EQ(shown.ToU16(), text.ToU16()) << "cell " << i << " " << cell.right - cell.left << " px wide";
            EXPECT_LE(digits->GetTextWidth(text), cell.right - cell.left) << i;
        }
        digits->UnlockDC();
        ASSERT_EQ(digits->RemoveInput(0), 0);
    }
}

class DigitsDrawTiny : public DigitsFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(60, 20)); }
};

TEST_F(DigitsDrawTiny, TheValueFontIsAtLeast12EvenInATinyDisplay) {
    EXPECT_EQ(digits->plainFont.font.GetLogFont().height, 12);
    EXPECT_GE(digits->unitsFont.font.GetLogFont().height, 12);
}

}  // namespace
}  // namespace digits_test
