// Tonelens's layout and painting: both plots, one plot taking the whole height, plots without axes, a
// normalised spectrum whose largest value is at 0 Hz, and the fixed ticks of the 10 ms window.
#include <algorithm>

#include "tonelens_test_support.h"

namespace {

using tonelens_test::TonelensFixture;
using TonelensDraw = TonelensFixture;

int RedPixels(const platform::gui::Window& w, const platform::Rect& r) {
    const platform::gui::Bitmap picture = w.GetBackingImage();
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) n += picture.GetPixel(x, y) == 0x0000FF;
    return n;
}

TEST_F(TonelensDraw, BothPlotsWithTheirTracesAxesAndButtons) {
    lens->AddInput(nullptr, nullptr, 0);
    Feed(0, 6000, Tone);
    Paint();
    ASSERT_NO_FATAL_FAILURE(SavePng("tonelens_both.png"));
    const platform::Rect w = lens->WaveformRect(), s = lens->SpectrumRect();
    EXPECT_LT(w.bottom, s.top);
    EXPECT_GT(RedPixels(*window, w), 200);
    EXPECT_GT(RedPixels(*window, s), 20);
    // The panel lies right of both plots, the range buttons left of them.
    EXPECT_GT(lens->PanelRect().left, w.right);
    EXPECT_LT(lens->TimeRangeButton(2)->Area().right, w.left);
    EXPECT_TRUE(lens->TimeRangeButton(1)->IsDown());
    EXPECT_TRUE(lens->FrequencyRangeButton(1)->IsDown());
}

TEST_F(TonelensDraw, OnePlotTakesTheWholeHeightAndHiddenAxesLeaveThePlotAlone) {
    Feed(0, 6000, Tone);
    lens->Options().showWaveform = 0;
    platform::Rect area{0, 0, 630, 380};
    lens->SetRect(&area);
    Paint();
    ASSERT_NO_FATAL_FAILURE(SavePng("tonelens_spectrum_only.png"));
    EXPECT_EQ(lens->SpectrumRect().top, int(380 * 0.015));

    TonelensOptions& o = lens->Options();
    o.showWaveform = 1, o.showSpectrum = 0, o.showTimeAxis = 0, o.showAmplitudeAxis = 0, o.showTimeRangeButtons = 0;
    lens->ShowTimeRangeButtons(false);
    lens->SetRect(&area);
    Paint();
    ASSERT_NO_FATAL_FAILURE(SavePng("tonelens_waveform_no_axes.png"));
    EXPECT_EQ(lens->TimeAxis().rect, lens->WaveformRect());
    EXPECT_EQ(lens->AmplitudeAxis().rect, lens->WaveformRect());
    EXPECT_EQ(lens->WaveformRect().bottom, int(380 * 0.985));
}

TEST_F(TonelensDraw, ANormalisedSpectrumLargestAtZeroIsDividedByTheLargestOther) {
    lens->Options().normalizeSpectrum = 1;
    lens->SetMagnitudeMax(1);
    // A mean of 0.9 with a small 1000 Hz tone: frequency 0 is the largest.
    Feed(0, 1024, [](double t) { return 0.9 + 0.1 * std::sin(2 * 3.14159265358979323846 * 1000 * t); });
    const double* shown = lens->ShownSpectrum();
    ASSERT_EQ(int(shown[0]), 24);
    const double largestOther = *std::max_element(shown + 2, shown + 512);
    Paint();
    ASSERT_NO_FATAL_FAILURE(SavePng("tonelens_normalised.png"));
    EXPECT_EQ(lens->ShownSpectrum()[1], 0);  // frequency 0 is never shown, and the buffer keeps 0 there
    // The tallest bar reaches the top of the magnitude axis (1 after dividing).
    const AxisScale& m = lens->MagnitudeAxis();
    EXPECT_NEAR(largestOther, 0.1, 0.02);
    const platform::gui::Bitmap picture = window->GetBackingImage();
    int top = lens->SpectrumRect().bottom;
    for (int y = lens->SpectrumRect().top; y <= lens->SpectrumRect().bottom; ++y)
        for (int x = lens->SpectrumRect().left; x <= lens->SpectrumRect().right; ++x)
            if (picture.GetPixel(x, y) == 0x0000FF) top = std::min(top, y);
    EXPECT_NEAR(top, AxisScale::ValueToY(1, m), 2);
}

TEST_F(TonelensDraw, TheTenMillisecondWindowLabelsItsThreeTicks) {
    ClickAt(lens->TimeRangeButton(2)->Area());
    const AxisScale& t = lens->TimeAxis();
    EXPECT_EQ(t.maximum, 0.01);
    EXPECT_EQ(t.tickCount, 3);
    EXPECT_EQ(t.firstTick, -0.005);
    EXPECT_EQ(t.decimals, 3);
    EXPECT_TRUE(lens->TimeRangeButton(2)->IsDown());
    EXPECT_FALSE(lens->TimeRangeButton(1)->IsDown());
    Paint();
    ASSERT_NO_FATAL_FAILURE(SavePng("tonelens_10ms.png"));
    // Labels 0.000, 0.005 and 0.010: the tick at -0.005 lies outside the axis.
    int labels = 0;
    for (const AxisScale::LabelZone& z : lens->TimeAxis().labelZones) labels += z.active;
    EXPECT_EQ(labels, 3);
    for (const char16_t* text : {u"0.005", u"0.010"}) {
        WString label;
        label.SetDouble(text[4] == u'5' ? 0.005 : 0.01, 3, false);
        EXPECT_EQ(std::u16string(label.c_str()), text);
    }
    // A window that is not a preset releases all three.
    lens->SetTimeWindow(0.007);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(lens->TimeRangeButton(i)->IsDown());
}

}  // namespace

namespace {

// Whether the graphs' edge mark (a filled triangle, its tip on the edge, pointing out) stands in red at the
// plot's top or bottom edge.
bool EdgeMarked(const platform::gui::Window& w, const platform::Rect& plot, bool top) {
    const platform::gui::Bitmap picture = w.GetBackingImage();
    const int edge = top ? plot.top + 1 : plot.bottom - 1, step = top ? 1 : -1;
    for (int x = plot.left + 5; x <= plot.right - 5; ++x) {
        bool base = true;
        for (int dx = -4; dx <= 4 && base; ++dx) base = picture.GetPixel(x + dx, edge + 6 * step) == 0x0000FF;
        const int tip = edge + step;
        if (base && (picture.GetPixel(x - 1, tip) == 0x0000FF || picture.GetPixel(x, tip) == 0x0000FF ||
                     picture.GetPixel(x + 1, tip) == 0x0000FF))
            return true;
    }
    return false;
}

TEST_F(TonelensDraw, TracesBeyondTheAmplitudeOrMagnitudeAxisAreMarkedAtTheEdge) {
    struct Case {
        double amplitudeRange, magnitudeMax, toneAmplitude;
        bool waveformBeyond, spectrumBeyond;
    };
    const Case cases[] = {
        {0.1, 1e-6, 0.5, true, true},  // half full scale on the standard range: both plots cut
        {1.0, 10, 0.5, false, false},  // everything inside its axes: no mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitudeRange);
        Make();
        lens->SetAmplitudeRange(c.amplitudeRange);
        lens->SetMagnitudeMax(c.magnitudeMax);
        const double a = c.toneAmplitude;
        Feed(0, 6000, [a](double t) { return a * std::sin(2 * 3.14159265358979323846 * 440 * t); });
        Paint();
        ASSERT_NO_FATAL_FAILURE(SavePng(c.waveformBeyond ? "tonelens_beyond.png" : "tonelens_within.png"));
        EXPECT_EQ(EdgeMarked(*window, lens->WaveformRect(), true), c.waveformBeyond);
        EXPECT_EQ(EdgeMarked(*window, lens->WaveformRect(), false), c.waveformBeyond);
        EXPECT_EQ(EdgeMarked(*window, lens->SpectrumRect(), true), c.spectrumBeyond);
    }
}

}  // namespace
