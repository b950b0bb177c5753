// The sine model: where its markers lie, what dragging them does to the model, the arrow keys, a press
// on a marker that stretches no axis, and the export of the shown spectrum and waveform.
#include <cmath>

#include "tonelens_test_support.h"

namespace {

using tonelens_test::TonelensFixture;

class TonelensModel : public TonelensFixture {
protected:
    void SetUp() override {
        TonelensFixture::SetUp();
        lens->Options().showPhaseMarker = 1;
        ClickAt(lens->ModelButton()->Area());
        ASSERT_TRUE(lens->Settings().showModel);
        ASSERT_TRUE(lens->ModelButton()->IsDown());
    }
    // A drag of a marker's handle from its centre by (dx, dy).
    void Drag(DragHandle* m, int dx, int dy) {
        const platform::Rect& r = m->HandleRect();
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        lens->MouseButton(1, 1, 1, x, y);
        lens->MouseMove(1, x + dx, y + dy);
        lens->MouseButton(1, 0, 0, x + dx, y + dy);
    }
};

TEST_F(TonelensModel, ThePeriodMarkerSpansTwoTroughsAndReadsThePeriod) {
    const AxisScale& t = lens->TimeAxis();
    platform::Point end{};
    lens->PeriodMarker()->GetDragPosition(&end);
    EXPECT_EQ(end.x, AxisScale::ValueToX(7 / (4 * 440.0), t));
    EXPECT_EQ(end.y, AxisScale::ValueToY(-0.1, lens->AmplitudeAxis()));
    // Its line starts at the first trough: the handle's area reaches back there.
    EXPECT_LE(lens->PeriodMarker()->Area().left, AxisScale::ValueToX(3 / (4 * 440.0), t));
    WString period;
    period.SetDouble(1 / 440.0, int(t.decimals) + 2, false);
    EXPECT_EQ(std::u16string(lens->PeriodMarker()->Label().c_str()), std::u16string(period.c_str()) + u" (s)");
    // The phase marker's label shows only for a positive shift.
    lens->PhaseMarker()->GetDragPosition(&end);
    EXPECT_EQ(end.x, AxisScale::ValueToX(0, t));
}

TEST_F(TonelensModel, DraggedMarkersChangeTheModelWithinTheirLimits) {
    // The amplitude marker below the offset line: A = 0.
    Drag(lens->AmplitudeMarker(), 0, 150);
    EXPECT_EQ(lens->Settings().modelAmplitude, 0);
    // The phase marker left of time 0: phi = 0.
    lens->Settings().modelAmplitude = 0.1;
    lens->Settings().modelPhase = -1;
    lens->UpdateModelMarkers();
    Drag(lens->PhaseMarker(), -200, 0);
    EXPECT_EQ(lens->Settings().modelPhase, 0);
    // The period marker moved right: a lower frequency.
    lens->UpdateModelMarkers();
    Drag(lens->PeriodMarker(), 40, 0);
    EXPECT_LT(lens->Settings().modelFrequency, 440);
    EXPECT_GT(lens->Settings().modelFrequency, 100);
}

TEST_F(TonelensModel, ArrowKeysStepTheModelOrZoomWithoutIt) {
    lens->KeyDown(37, 0, 0);
    EXPECT_EQ(lens->Settings().modelFrequency, 435);
    lens->KeyDown(39, 0, 0);
    EXPECT_EQ(lens->Settings().modelFrequency, 436);
    lens->KeyDown(39, 0, 4);
    EXPECT_NEAR(lens->Settings().modelPhase, 0.1, 1e-12);
    lens->KeyDown(38, 0, 0);
    EXPECT_NEAR(lens->Settings().modelAmplitude, 0.11, 1e-12);
    lens->KeyDown(40, 0, 4);
    EXPECT_NEAR(lens->Settings().modelOffset, -0.01, 1e-12);
    // Without the model the keys zoom both plots.
    ClickAt(lens->ModelButton()->Area());
    ASSERT_FALSE(lens->Settings().showModel);
    EXPECT_EQ(lens->PeriodMarker(), nullptr);
    lens->KeyDown(37, 0, 0);
    EXPECT_NEAR(lens->FrequencyAxis().maximum, 11000, 1e-9);
    EXPECT_NEAR(lens->TimeAxis().maximum, 0.0055, 1e-12);
    lens->KeyDown(38, 0, 0);
    EXPECT_NEAR(lens->AmplitudeAxis().maximum, 0.09, 1e-12);
}

TEST_F(TonelensModel, APressOnAMarkerStretchesNoAxis) {
    // The amplitude marker's handle over the amplitude band (its crest at time 0).
    lens->Settings().modelPhase = 7.853981633974475;
    lens->UpdateModelMarkers();
    const platform::Rect h = lens->AmplitudeMarker()->HandleRect();
    const platform::Rect band = lens->AmplitudeAxis().rect;
    const int x = (h.left + h.right) / 2, y = (h.top + h.bottom) / 2;
    ASSERT_TRUE(x >= band.left && x <= band.right && y >= band.top && y <= band.bottom);
    lens->MouseButton(1, 1, 1, x, y);
    lens->MouseMove(1, x, band.top + 5);
    EXPECT_EQ(lens->AmplitudeAxis().maximum, 0.1);
    lens->MouseButton(1, 0, 0, x, band.top + 5);
    // The same press beside the marker stretches the axis.
    lens->Settings().modelPhase = 0;
    lens->UpdateModelMarkers();
    lens->MouseButton(1, 1, 1, x, band.bottom - 20);
    lens->MouseMove(1, x, band.bottom - 40);
    EXPECT_NE(lens->AmplitudeAxis().maximum, 0.1);
}

TEST_F(TonelensModel, ExportCopiesTheShownSpectrumAndWaveform) {
    Feed(0, 1024, Tone);
    const double level = lens->TriggerLevel();
    Feed(1024, 4000, Tone);
    ASSERT_EQ(lens->ShownWaveformCount(), 2048);
    ClickAt(lens->ExportButton()->Area());
    ASSERT_EQ(services.sources.size(), 2u);
    const auto& spectrum = services.sources[0];
    EXPECT_EQ(std::u16string(spectrum.description.name), u"Sound spectrum");
    EXPECT_EQ(spectrum.measurements[0].kind, 3);
    EXPECT_EQ(spectrum.measurements[0].upperLimit, 10000);
    EXPECT_EQ(spectrum.measurements[0].lowerLimit, -200);  // the axis minimum
    ASSERT_EQ(spectrum.samples.size(), 511u);
    const double df = 44100.0 / 1024;
    EXPECT_NEAR(spectrum.samples[0].first, df / 2, 1e-9);
    EXPECT_NEAR(spectrum.samples[22].first, 23 * df - df / 2, 1e-9);
    const auto& wave = services.sources[1];
    EXPECT_EQ(std::u16string(wave.description.name), u"Sound waveform");
    EXPECT_EQ(wave.measurements[0].kind, 1);
    EXPECT_NEAR(wave.measurements[0].resolution, 1.0 / 44100, 1e-15);
    // Times from the frame's first point up to the first one past the window; the values as received.
    ASSERT_GT(wave.samples.size(), 200u);
    EXPECT_EQ(wave.samples[0].first, 0);
    EXPECT_GE(wave.samples.back().first, 0.005);
    EXPECT_LT(wave.samples[wave.samples.size() - 2].first, 0.005);
    EXPECT_GE(wave.samples[0].second, level);
    // Only the waveform shown: one data set.
    services.sources.clear();
    lens->Options().showSpectrum = 0;
    EXPECT_TRUE(lens->ExportShownData());
    ASSERT_EQ(services.sources.size(), 1u);
    EXPECT_EQ(std::u16string(services.sources[0].description.name), u"Sound waveform");
}

}  // namespace
