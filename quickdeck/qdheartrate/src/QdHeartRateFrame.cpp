/*
 * Routes the sensor's two measurements to the screen: rate samples to the gauge, digits and time
 * graph, signal samples to the sweep graph and the heart. The constructor makes all these parts,
 * and the handlers then use them without a null check. Both graphs read their points from the
 * session's runs, so ShowRuns hands these over when a run starts, when one is selected and when
 * the settings load.
 */
#include "qdheartrate/QdHeartRateFrame.h"

#include <limits>

#include "QdHeartRateTexts.h"
#include "datamodel/store/Records.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "qdheartrate/BeatAnimation.h"
#include "qdheartrate/SweepGraph.h"
#include "qdheartrate/WaveSound.h"
#include "quickdeck/shell/ScreenResources.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"

namespace ht = qdheartrate_texts;

QdHeartRateFrame::QdHeartRateFrame()
    : GaugeGraphFrame(kProgramKind, kBackgroundPicture, kAppNumber, ht::kTextHeartRateTitle, kSensorFilter) {
    divisions_ = 10.0;
    SetLivePreview(false);
    ScreenCanvas* canvas = &Canvas();
    message_ = MakeMessageLine();
    gauge_ = std::make_unique<ColumnGauge>(canvas, InArea({20, 297, 125, 494}));
    gauge_->SetRange(30, 210, 20);
    graph_ = std::make_unique<TimeGraph>(canvas, InArea({126, 297, 788, 494}));
    graph_->SetRange(30, 210, 20);
    graph_->SetUnits(ScreenText(ht::kTextBeatsPerMinute));
    graph_->SetTitle(ScreenText(ht::kTextRateGraphTitle));
    graph_->valueDecimals = 0;
    // Spans x 188 to 788, so its right edge lines up with the time graph's.
    sweep_ = std::make_unique<SweepGraph>(canvas, InArea({800 - 612, 97, 800 - 12, 294}));
    sweep_->SetRange(-8, 264, 32);
    sweep_->SetTitle(ScreenText(ht::kTextSignalGraphTitle));
    beat_ = std::make_unique<BeatAnimation>(canvas, InArea({40, 110, 155, 271}));
    beat_->SetThreshold(kBeatThreshold);
    digits_ = std::make_unique<DigitsReadout>(canvas, InArea({20, 520, 405, 580}));
    digits_->SetUnits(ScreenText(ht::kTextBeatsPerMinute));
    digits_->SetDecimals(0);
    digits_->SetRange(30, 210);
    ShowNoRate();

    // The beat sound lives in the program's own module, not the language module; without it, silence.
    sound_ = std::make_unique<WaveSound>();
    sound_->Load(platform::modules::FindResourceData(platform::modules::ProgramModule(),
                                                     platform::modules::ResourceType::RCData, kBeatSound));
    // The callback keeps a bare pointer to the sound. Members are destroyed in reverse order,
    // sound_ before beat_, so the destructor has to clear it first.
    beat_->SetBeatSound([sound = sound_.get()] { sound->Play(); });
}

QdHeartRateFrame::~QdHeartRateFrame() {
    // The animation's sound goes first: nothing may play into a sound that is gone.
    if (beat_) beat_->SetBeatSound(nullptr);
}

void QdHeartRateFrame::OnSensorStatus(int status) {
    if (status == 0 || status == 1) {
        if (status == 1) Session().SelectMeasurement(kRate);
        gauge_->SetPictureHidden(true);
        message_->SetText(WString());
        return;
    }
    gauge_->SetPictureHidden(false);
    message_->SetText(SensorStatusMessage(status, ht::kTextNoSensor, ht::kTextNotAHeartRateSensor));
}

void QdHeartRateFrame::DrawOwnContents() {
    sweep_->Draw();
    beat_->Draw();
}

void QdHeartRateFrame::ShowRuns() {
    // The current run is the rate's once kRate is the selected measurement; the signal's run is
    // asked for by id.
    graph_->SetRun(Session().CurrentRun());
    sweep_->SetRun(Session().RunOfMeasurement(kSignal));
}

// The rate comes from whole five-second windows of a run: until a run's first one there is none to show,
// and 0 bpm would read as a measured rate.
void QdHeartRateFrame::ShowNoRate() {
    const double none = std::numeric_limits<double>::quiet_NaN();
    gauge_->SetValue(none);
    digits_->SetValue(none);
}

void QdHeartRateFrame::OnRunStarted() {
    gauge_->SetRunning(true);
    ShowNoRate();
    // Sets the last value back to 0, so a run whose first signal sample is 120 starts with a beat.
    beat_->Reset();
    ShowRuns();
}

void QdHeartRateFrame::OnRunSelected() {
    ShowRuns();
    FitValueRange();
}

int QdHeartRateFrame::LoadScreenSettings(TaggedFile*) {
    // Comes before ShowRuns, which takes whatever run is current. The record is not read.
    Session().SelectMeasurement(kRate);
    ShowRuns();
    return 0;
}

void QdHeartRateFrame::OnSample(int measurementId, SampleRecord* sample) {
    if (!sample || sample->valueCount < 2) return;
    const double time = sample->values[0], value = sample->values[1];
    if (measurementId == kRate) {
        // The base class gets rate samples alone, so a signal value of 500 leaves the value range
        // as it is.
        GaugeGraphFrame::OnSample(measurementId, sample);
        gauge_->SetValue(value);
        digits_->SetValue(value);
        // A 0 from the time graph ends the run; the sweep graph's AddPoint always gives 1, so its
        // result is ignored below.
        if (graph_->AddPoint(time, value) == 0) StopRun();
    } else if (measurementId == kSignal) {
        sweep_->AddPoint(time, value);
        beat_->Update(value, time);
    }
}
