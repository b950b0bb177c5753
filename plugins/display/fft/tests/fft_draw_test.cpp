// The FFT display's painting, looked at as PNGs and checked by pixels: relative and absolute amplitudes,
// lines and bars, the legend with its offset controls, the rate caption, a display too narrow for its
// parts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "display/DisplayTestHost.h"
#include "display/PlacementCheck.h"
#include "fft_test_support.h"
#include "platform/gui/testing.h"

namespace fft_test {
namespace {

namespace gui = platform::gui;
using platform::Rect;

constexpr COLORREF kRed = 0x0000C0, kBlue = 0xC00000;

// Two tones at 2500 Hz: 0.8 on bin 10 and 0.4 on bin 40 of a 512-point transform.
double Low(double t) { return 0.8 * std::sin(2 * kPi * (10 * 2500.0 / 512) * t); }
double High(double t) { return 0.4 * std::sin(2 * kPi * (40 * 2500.0 / 512) * t); }

class FftDraw : public FFTFixture {
protected:
    void TwoInputs() {
        ASSERT_EQ(Add(low), 0);
        ASSERT_EQ(Add(high), 1);
        Recolour(fft->inputs[0], kRed);
        Recolour(fft->inputs[1], kBlue);
    }
    void Recolour(FFTInput& in, COLORREF c) {
        fft->DeletePenSet(in.colour);
        in.colour.color = c;
        DisplayBase::CreatePenSet(in.colour);
    }
    gui::Bitmap Picture(const std::string& name) {
        Paint();
        gui::testing::RunUntilIdle();
        EXPECT_TRUE(gui::testing::SaveWindowPng(window.get(), std::string(VX_FFT_TEST_OUT) + "/fft_" + name + ".png"));
        return window->GetBackingImage();
    }
    static int CountColour(const gui::Bitmap& b, const Rect& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) n += b.GetPixel(x, y) == c;
        return n;
    }
    // The highest row of colour c in column x of the plot (-1 when none).
    int TopOf(const gui::Bitmap& b, int x, COLORREF c) const {
        for (int y = fft->plotArea.top; y <= fft->plotArea.bottom; ++y)
            if (b.GetPixel(x, y) == c) return y;
        return -1;
    }
    // The column of element e's line point (connected lines): its bin's frequency, (e - 1) bin widths.
    int Column(const FFTInput& in, int e) const {
        return fft->FrequencyToX((e - 1) * in.spectrumRate * 0.5 / in.binCount);
    }
    // The columns of the topmost row of colour c in the plot (empty when none).
    std::vector<int> TopColumns(const gui::Bitmap& b, COLORREF c) const {
        std::vector<int> columns;
        for (int y = fft->plotArea.top; y <= fft->plotArea.bottom && columns.empty(); ++y)
            for (int x = fft->plotArea.left; x <= fft->plotArea.right; ++x)
                if (b.GetPixel(x, y) == c) columns.push_back(x);
        return columns;
    }

    Source low{u"Low", kTime, kVoltage, Sampled(512, 2500, Low)};
    Source high{u"High", kTime, kVoltage, Sampled(512, 2500, High)};
};

TEST_F(FftDraw, RelativeTracesPeakAtOneAndAbsoluteAtTheirAmplitudes) {
    ASSERT_NO_FATAL_FAILURE(TwoInputs());
    EXPECT_NEAR(fft->amplitude.maximum, 1.05, 1e-12);
    EXPECT_NEAR(fft->frequency.maximum, 1250, 1e-9);
    gui::Bitmap img = Picture("relative");
    const int y1 = fft->AmplitudeToY(1.0);
    EXPECT_NEAR(TopOf(img, Column(fft->inputs[0], 11), kRed), y1, 1);
    EXPECT_NEAR(TopOf(img, Column(fft->inputs[1], 41), kBlue), y1, 1);

    fft->SetAmplitudeMode(false);
    fft->RescaleToSpectra();
    EXPECT_NEAR(fft->amplitude.maximum, 0.8 * 1.05, 1e-9);
    img = Picture("absolute");
    EXPECT_NEAR(TopOf(img, Column(fft->inputs[0], 11), kRed), fft->AmplitudeToY(0.8), 1);
    EXPECT_NEAR(TopOf(img, Column(fft->inputs[1], 41), kBlue), fft->AmplitudeToY(0.4), 1);
}

// A measured quantity far from zero (a temperature of 22.5 with a small wave on it): its constant part at 0 Hz
// is the largest amplitude, though the stored peak leaves frequency 0 out. The relative trace peaks at 1 on
// the 0 ... 1.05 scale, with no off-scale mark (it stood at 84 over a mark at the top), and the absolute
// scale holds it too.
TEST_F(FftDraw, AConstantPartAboveEveryOtherAmplitudeStaysOnTheScale) {
    Source warm{u"Warm", kTime, kVoltage,
                Sampled(101, 100, [](double t) { return 22.5 + 0.3 * std::sin(2 * kPi * 2 * t); })};
    ASSERT_EQ(Add(warm), 0);
    Recolour(fft->inputs[0], kRed);
    const FFTInput& in = fft->inputs[0];
    ASSERT_GT(in.ShownCount(), 0);
    ASSERT_GT(in.Shown()->element[1], 10 * in.Shown()->element[int(in.Shown()->element[0])]);
    for (const bool relative : {true, false}) {
        SCOPED_TRACE(relative ? "relative" : "absolute");
        fft->SetAmplitudeMode(relative);
        fft->RescaleToSpectra();
        const gui::Bitmap img = Picture(relative ? "constant_part_relative" : "constant_part_absolute");
        const Rect& p = fft->plotArea;
        if (relative) EXPECT_NEAR(fft->amplitude.maximum, 1.05, 1e-12);
        EXPECT_GE(fft->amplitude.maximum, (relative ? 1.0 : in.Shown()->element[1]));
        // The trace's top is the point at 0 Hz, inside the plot below its top edge: no edge mark over it.
        int top = -1;
        for (int y = p.top; y <= p.bottom && top < 0; ++y)
            for (int x = p.left; x <= p.right && top < 0; ++x)
                if (img.GetPixel(x, y) == kRed) top = y;
        EXPECT_NEAR(top, fft->AmplitudeToY(relative ? 1.0 : in.Shown()->element[1]), 1);
        EXPECT_LT(CountColour(img, {p.left, p.top + 1, p.left + 12, p.top + 7}, kRed), 7);
    }
}

TEST_F(FftDraw, BarsFillEachBinFromTheOffsetLine) {
    ASSERT_NO_FATAL_FAILURE(TwoInputs());
    for (FFTInput* in : {&fft->inputs[0], &fft->inputs[1]}) in->options[kConnectPoints] = 0;
    fft->inputs[1].offset = 0.5;
    fft->RescaleToSpectra();
    EXPECT_NEAR(fft->amplitude.maximum, 1.5 * 1.05, 1e-12);
    const gui::Bitmap img = Picture("bars");
    const FFTInput& in = fft->inputs[0];
    const double width = in.spectrumRate * 0.5 / in.binCount;
    // Element 11's bar: its left and right edges rise to 1.
    const int left = fft->FrequencyToX(10 * width), right = fft->FrequencyToX(11 * width);
    EXPECT_NEAR(TopOf(img, left, kRed), fft->AmplitudeToY(1.0), 1);
    EXPECT_NEAR(TopOf(img, right, kRed), fft->AmplitudeToY(1.0), 1);
    // The second input's base line lies at its offset.
    const int base = fft->AmplitudeToY(0.5);
    EXPECT_GT(CountColour(img, {fft->plotArea.left, base, fft->plotArea.right, base}, kBlue),
              (fft->plotArea.right - fft->plotArea.left) / 2);
}

TEST_F(FftDraw, LegendRateCaptionAndTransformLength) {
    ASSERT_NO_FATAL_FAILURE(TwoInputs());
    fft->inputs[1].offset = 0.25;
    fft->inputs[1].options[kShowRunName] = 1;
    fft->Layout();
    const gui::Bitmap img = Picture("legend");
    const FFTInput &a = fft->inputs[0], &b = fft->inputs[1];
    // Entries one below the other, 3 pixels apart, right of the plot; 18 pixels taller for a run line.
    EXPECT_EQ(a.legend.left, fft->plotArea.right + 1 + 8);
    EXPECT_EQ(a.legend.bottom - a.legend.top, 78);
    EXPECT_EQ(b.legend.top, a.legend.bottom + 3);
    // The active input (the last added) has a black frame, the other a near-white one.
    EXPECT_EQ(img.GetPixel(b.legend.left, DisplayBase::Midpoint(b.legend.top, b.legend.bottom)), 0x000000u);
    EXPECT_EQ(img.GetPixel(a.legend.left, DisplayBase::Midpoint(a.legend.top, a.legend.bottom)), 0xF0F0F0u);
    // The down arrow is grey without an offset, black with one.
    const platform::Point downA = DisplayBase::RectCenter(a.legendDown), downB = DisplayBase::RectCenter(b.legendDown);
    EXPECT_EQ(img.GetPixel(downA.x, downA.y - 2), 0xC8C8C8u);
    EXPECT_EQ(img.GetPixel(downB.x, downB.y - 2), 0x000000u);
    // The rate arrows are black while the display may step the rate.
    const platform::Point up = DisplayBase::RectCenter(fft->rateUp);
    EXPECT_EQ(img.GetPixel(up.x, up.y + 2), 0x000000u);
    EXPECT_EQ(fft->FormatOffset(0.25), WString(u"0.25"));
}

// The legend column is as wide as the names its entries write: the display's own data without an input, a long
// source name, an entered source (written in its own font), a long run name.
TEST_F(FftDraw, TheLegendNamesItsDataWhole) {
    Source probe(u"Thermocouple probe in the water bath", kTime, kVoltage, Sampled(512, 2500, Low));
    Source entered(u"Entered by hand, second try", kTime, kVoltage, Sampled(512, 2500, High));
    struct Case {
        const char* name;
        Source* input;
        bool editable;
        const char16_t* run;
    } cases[] = {
        {"no input", nullptr, false, nullptr},
        {"a long source name", &probe, false, nullptr},
        {"an entered source", &entered, true, nullptr},
        {"a long run name", &low, false, u"Afternoon run at the second tank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fft.reset();
        CloseWindow();
        ASSERT_NO_FATAL_FAILURE(Open(780, 300));  // a window tiled beside another
        if (c.input) {
            ASSERT_EQ(Add(*c.input), 0);
            FFTInput& in = fft->inputs[0];
            in.source.editable = c.editable ? 1 : 0;
            if (c.run) {
                WString(c.run).CopyTo(in.run.name, 64);
                in.options[kShowRunName] = 1;
            }
            fft->LockDC();
            fft->Layout();
            fft->UnlockDC();
        }
        Picture(std::string("legend_whole_") + std::to_string(&c - cases));
        const FFTInput& in = fft->inputs[0];
        ASSERT_NE(in.legend.left, kNotPlaced);
        fft->LockDC();
        fft->ApplyAppearance(in.source.editable ? 19 : 15);
        const int nameWidth = fft->GetTextWidth(WString(in.source.name));
        const int runWidth = c.run ? fft->GetTextWidth(WString(in.run.name)) : 0;
        fft->ApplyAppearance(15);
        fft->UnlockDC();
        // The name is written centred right of the line sample (25 pixels in), the run name across the entry.
        EXPECT_LE(nameWidth, in.legend.right - (in.legend.left + 25));
        EXPECT_LE(runWidth, in.legend.right - in.legend.left);
    }
}

TEST_F(FftDraw, ATooNarrowDisplayKeepsItsFrameInside) {
    fft.reset();
    CloseWindow();
    ASSERT_NO_FATAL_FAILURE(Open(90, 70));
    ASSERT_NO_FATAL_FAILURE(TwoInputs());
    Picture("narrow");
    const Rect& p = fft->plotArea;
    EXPECT_LE(p.left, p.right + 2);
    EXPECT_LE(p.top, p.bottom + 2);
    EXPECT_GE(p.left, fft->displayArea.left);
    EXPECT_LE(p.right, fft->displayArea.right);
}

// Narrower windows, down to a tiled one of about 215 pixels: the legend column stays (the plot gives way to
// it) and its entry is drawn whole with its frame; the FFT size label is drawn only inside the plot. The
// legend was left out below some 300 pixels.
TEST_F(FftDraw, InANarrowWindowThePlotGivesWayToTheLegend) {
    for (const int width : {480, 300, 215, 160}) {
        SCOPED_TRACE(width);
        fft.reset();
        CloseWindow();
        ASSERT_NO_FATAL_FAILURE(Open(width, 300));
        ASSERT_NO_FATAL_FAILURE(TwoInputs());
        const gui::Bitmap img = Picture("narrow_" + std::to_string(width));
        const Rect& p = fft->plotArea;
        ASSERT_NE(fft->activeInput, nullptr);
        const Rect& entry = fft->activeInput->legend;
        ASSERT_NE(entry.left, kNotPlaced);
        EXPECT_NE(fft->inputs[0].legend.left, kNotPlaced);
        EXPECT_GT(entry.left, p.right);
        EXPECT_LE(entry.right, fft->displayArea.right - 8);
        EXPECT_EQ(entry.right - entry.left, fft->legendWidth);
        // The active input's entry is framed in black: its top and left edges are black lines.
        EXPECT_GE(CountColour(img, {entry.left, entry.top, entry.right - 1, entry.top}, 0x000000u),
                  entry.right - entry.left - 1);
        EXPECT_GE(CountColour(img, {entry.left, entry.top, entry.left, entry.bottom - 1}, 0x000000u),
                  entry.bottom - entry.top - 1);
        EXPECT_GT(fft->rateUp.left, entry.left);
        // No grey label ink outside the plot between its top and the label's baseline.
        int outside = 0;
        for (int y = p.top; y < p.top + 20; ++y)
            for (int x = p.right + 2; x < entry.left; ++x)
                outside += img.GetPixel(x, y) != img.GetPixel(width - 1, y) && img.GetPixel(x, y) != 0xFFFFFFu;
        EXPECT_EQ(outside, 0);
    }
}

// Small windows (tiled, dragged narrow or low): no tick number, title or legend text is cut or meets another.
// Numbers that would crowd are left out, a title longer than its axis is written without its units or not at
// all, and a title reaches into the free corner left of the frequency axis before it is shortened: the
// amplitude title down into it, else the frequency title left into it (at 230 x 120 the amplitude title is
// left out).
// At about 230 pixels the frequency numbers ran into each other and the title read "Frequer"; at 425 x 140 the
// amplitude title read "Relative amp".
TEST_F(FftDraw, InSmallWindowsNoNumberOrTitleIsCutOrMeetsAnother) {
    const struct {
        int width, height;
        bool frequencyTitle, amplitudeTitle;  // whether each title is written at all
    } cases[] = {{480, 300, true, true}, {425, 185, true, true}, {425, 140, true, true},
                 {300, 200, true, true}, {230, 300, true, true}, {230, 120, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(Open(c.width, c.height));
        low.handle.inputId = high.handle.inputId = -1;
        ASSERT_NO_FATAL_FAILURE(TwoInputs());
        Picture("small_" + std::to_string(c.width) + "x" + std::to_string(c.height));
        display_test::DrawnLayout drawn;
        for (const Rect& box : fft->written.Texts()) drawn.AddText("text", box);
        for (const std::string& fault : display_test::PlacementFaults(drawn)) ADD_FAILURE() << fault;
        // Every number inside its axis; each title inside its room: the frequency axis, the amplitude axis's
        // column down to the display's margin.
        const Rect &fx = fft->frequency.area, &ax = fft->amplitude.area;
        for (const FFTLabel& l : fft->frequency.labels)
            if (l.shown) {
                EXPECT_GE(l.rect.left, fx.left) << l.text.ToUtf8();
                EXPECT_LE(l.rect.right, fx.right) << l.text.ToUtf8();
            }
        const Rect& ft = fft->frequency.titleRect;
        EXPECT_EQ(ft.left != kNotPlaced, c.frequencyTitle);
        if (ft.left != kNotPlaced) {
            EXPECT_GE(ft.left, std::min(fx.left, ax.left));
            EXPECT_LE(ft.right, fx.right);
        }
        const Rect& at = fft->amplitude.titleRect;
        EXPECT_EQ(at.left != kNotPlaced, c.amplitudeTitle);
        if (at.left != kNotPlaced) {
            EXPECT_GE(at.top, ax.top);
            EXPECT_LE(at.bottom, fft->displayArea.bottom - 8);
            EXPECT_GE(at.left, fft->displayArea.left);
        }
    }
}

// Zoomed to the first 100 Hz (14 pixels a bin), the line's peak stands on bin 10's frequency, 48.8 Hz, not
// half a bin higher.
TEST_F(FftDraw, PointsStandOnTheirBinsFrequencies) {
    ASSERT_EQ(Add(low), 0);
    Recolour(fft->inputs[0], kRed);
    fft->frequency.minimum = 0, fft->frequency.maximum = 100;
    fft->Layout();
    const FFTInput& in = fft->inputs[0];
    const double width = in.spectrumRate * 0.5 / in.binCount;
    ASSERT_GT(fft->FrequencyToX(width) - fft->FrequencyToX(0), 10);
    const std::vector<int> top = TopColumns(Picture("bin_frequencies"), kRed);
    ASSERT_FALSE(top.empty());
    EXPECT_NEAR(top.front(), fft->FrequencyToX(10 * width), 2);
    EXPECT_NEAR(top.back(), fft->FrequencyToX(10 * width), 2);
}

// A spectrum that reaches beyond the amplitude axis gets the graphs' edge mark at that edge, in its colour:
// over the peak when the axis ends below it, along the floor when the axis starts above it.
TEST_F(FftDraw, ASpectrumBeyondTheAmplitudeAxisIsMarkedAtThatEdge) {
    ASSERT_EQ(Add(low), 0);
    Recolour(fft->inputs[0], kRed);
    fft->SetAmplitudeMode(false);
    const FFTInput& in = fft->inputs[0];
    const double width = in.spectrumRate * 0.5 / in.binCount;
    const struct {
        double minimum, maximum;
        bool top, bottom;
    } cases[] = {{0, 1, false, false}, {0, 0.5, true, false}, {0.2, 1, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum - c.minimum);
        fft->amplitude.minimum = c.minimum, fft->amplitude.maximum = c.maximum;
        fft->Layout();
        const gui::Bitmap img = Picture("beyond_" + std::to_string(int(c.minimum * 10)));
        const Rect& p = fft->plotArea;
        // The triangle's base row, 7 pixels in from the edge: far wider than the trace crossing it.
        const int peak = fft->FrequencyToX(10 * width);
        EXPECT_EQ(CountColour(img, {peak - 5, p.top + 7, peak + 5, p.top + 7}, kRed) >= 7, c.top);
        EXPECT_EQ(CountColour(img, {p.left, p.bottom - 7, p.right, p.bottom - 7}, kRed) >= 20, c.bottom);
    }
}

// The transform length caption: before any data the length the next spectrum will have, then the shown
// one's; in dark grey on a white ground of its own that no grid line crosses.
TEST_F(FftDraw, TheTransformLengthCaptionIsReadableAndNamesTheNextLength) {
    fft->showGrid = true;
    fft->showFFTSize = true;
    fft->SetTransformLength(-1);
    EXPECT_EQ(fft->TransformLengthText(), WString(u"FFT size 256"));
    fft->frequency.minimum = 0, fft->frequency.maximum = 1250;
    fft->Layout();
    const gui::Bitmap img = Picture("transform_length");
    const Rect& p = fft->plotArea;
    fft->LockDC();
    fft->ApplyAppearance(15);
    const int w = fft->GetTextWidth(fft->TransformLengthText());
    const int ascent = fft->GetFontAscent(), descent = fft->GetFontDescent();
    fft->UnlockDC();
    const int left = p.left + (p.right - p.left - w) / 2, baseline = p.top + 18;
    const Rect caption{left - 1, baseline - ascent, left + w, baseline + descent - 1};
    EXPECT_GT(CountColour(img, caption, 0x646464), 10);
    // No grid line crosses it: no three grid-grey pixels in a row or a column (the text's own edges may
    // shade a lone pixel that grey).
    int lines = 0;
    for (int y = caption.top; y <= caption.bottom; ++y)
        for (int x = caption.left; x <= caption.right; ++x) {
            auto grey = [&](int dx, int dy) { return img.GetPixel(x + dx, y + dy) == 0xC8C8C8u; };
            lines += grey(0, 0) && ((grey(-1, 0) && grey(1, 0)) || (grey(0, -1) && grey(0, 1)));
        }
    EXPECT_EQ(lines, 0);
    // The grid runs on above and below the caption.
    EXPECT_GT(CountColour(img, {p.left + 1, baseline + descent + 4, p.right - 1, p.bottom - 1}, 0xC8C8C8), 0);

    ASSERT_EQ(Add(low), 0);
    EXPECT_EQ(fft->TransformLengthText(), WString(u"FFT size 256"));
}

// Tick numbers of nanovolts and of 1e11 are the graphs' short scientific ones, each tick its own.
TEST_F(FftDraw, TinyAndHugeTickNumbersAreShortAndTellTicksApart) {
    const struct { double frequencyMax, amplitudeMax; } cases[] = {{5e-8, 2e11}, {2e11, 5e-8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequencyMax);
        fft->frequency.minimum = 0, fft->frequency.maximum = c.frequencyMax;
        fft->amplitude.minimum = 0, fft->amplitude.maximum = c.amplitudeMax;
        fft->Layout();
        Picture("tick_numbers_" + std::to_string(int(std::log10(c.frequencyMax))));
        for (const FFTAxis* axis : {&fft->frequency, &fft->amplitude}) {
            std::vector<std::u16string> texts;
            for (const FFTLabel& l : axis->labels)
                if (l.shown) texts.push_back(l.text.ToU16());
            ASSERT_GE(texts.size(), 2u);
            for (size_t k = 0; k < texts.size(); ++k) {
                EXPECT_NE(texts[k].find(u'E'), std::u16string::npos) << WString(texts[k].c_str()).ToUtf8();
                EXPECT_LE(texts[k].size(), 7u) << WString(texts[k].c_str()).ToUtf8();
                EXPECT_EQ(std::count(texts.begin(), texts.begin() + k, texts[k]), 0) << k;
            }
        }
    }
}

TEST_F(FftDraw, OffsetsAndZeroPeaksInRelativeMode) {
    Source zeros{u"Zeros", kTime, kVoltage, Sampled(512, 2500, [](double) { return 0.0; })};
    ASSERT_EQ(Add(zeros), 0);
    ASSERT_EQ(fft->inputs[0].ShownCount(), 512);
    EXPECT_EQ(fft->PeakValue(fft->inputs[0]), 0);
    Recolour(fft->inputs[0], kRed);
    const gui::Bitmap img = Picture("zero_peak");
    // Drawn flat at 0 (no division by a zero peak).
    EXPECT_NEAR(TopOf(img, Column(fft->inputs[0], 20), kRed), fft->AmplitudeToY(0), 1);
    struct Case {
        double v;
        const char16_t* text;
    } cases[] = {{0.6, u"0.6"}, {0.06, u"0.06"}, {0.006, u"0.006"}, {0.0006, u"0.0006"}, {0.0004, u"0"}, {2, u"2.0"}};
    for (const Case& c : cases) EXPECT_EQ(FFTDisplay::FormatOffset(c.v), WString(c.text)) << c.v;
}

}  // namespace
}  // namespace fft_test

namespace fft_test {
namespace {

// Repaints per second while a run records, over windows of 20 repaints, and the run's average when stopped.
TEST_F(FftDraw, TheUpdateRateReadoutCountsRepaints) {
    testsupport::InstalledClock clock(5000);
    fft->showUpdateRate = true;
    fft->SetRunState(1);
    for (int i = 0; i < 21; ++i) {
        clock.Advance(50);
        Paint();
    }
    EXPECT_EQ(fft->rateText, DisplayBase::FormatText(fft_texts::kTextUpdateRateFormat, u"20.0"));
    for (int i = 0; i < 9; ++i) {
        clock.Advance(100);
        Paint();
    }
    fft->SetRunState(0);  // 30 repaints in 1.95 s
    EXPECT_EQ(fft->rateText, DisplayBase::FormatText(fft_texts::kTextUpdateRateFormat, u"15.4"));
    const gui::Bitmap img = Picture("update_rate");
    // The amplitude labels and the title turned upwards side by side, the labels inside their area.
    const FFTAxis& a = fft->amplitude;
    for (const FFTLabel& l : a.labels) {
        if (l.shown) {
            EXPECT_GE(l.rect.left, a.titleRect.right) << l.rect.left;
        }
    }
    EXPECT_GT(CountColour(img, fft->plotArea, 0xC8C8C8), 0);
}

// Two spectra at three window shapes, on screen and on paper: the numbers, titles, legend entries and rate
// caption read back from the paint keep off the plot, where the spectra lie, and off each other.
TEST_F(FftDraw, NumbersTitlesAndTheLegendKeepOffTheSpectraOnScreenAndOnPaper) {
    const Rect shapes[] = {{0, 0, 480, 300}, {0, 0, 300, 450}, {0, 0, 1020, 310}};
    for (const Rect& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.Width()) + " x " + std::to_string(shape.Height()));
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(Open(shape.Width(), shape.Height()));
        low.handle.inputId = high.handle.inputId = -1;
        ASSERT_NO_FATAL_FAILURE(TwoInputs());
        for (int i = 0; i < 2; ++i) fft->inputs[i].options[kShowRunName] = 1;
        fft->Layout();
        for (const bool paper : {false, true}) {
            SCOPED_TRACE(paper ? "on paper" : "on screen");
            if (paper) {
                const display_test::PrintedDisplay printed = display_test::PrintDisplay(*fft, shape);
                ASSERT_FALSE(printed.page.IsNull());
                EXPECT_TRUE(gui::testing::SaveBitmapPng(
                    printed.page,
                    std::string(VX_FFT_TEST_OUT) + "/fft_placed_printed_" + std::to_string(shape.Width()) + ".png"));
            } else {
                Picture("placed_" + std::to_string(shape.Width()));
            }
            display_test::DrawnLayout drawn;
            drawn.meetsData = [&](const Rect& r) { return fft->written.Meets(r, 0); };
            for (const Rect& box : fft->written.Texts()) drawn.AddText("text", box);
            EXPECT_GT(drawn.texts.size(), 6u);  // numbers on both axes, the titles, the legend's entries
            for (const std::string& fault : display_test::PlacementFaults(drawn)) ADD_FAILURE() << fault;
        }
    }
}

}  // namespace
}  // namespace fft_test
