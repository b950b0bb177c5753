// QdHeartRate's screen for the heart-rate sensor: the rate on a column gauge, large digits and the time
// graph of the run; the raw pulse signal on a sweep graph in 5-second pages and a heart that beats with
// it, playing the beat sound of the program's own module.
#pragma once
#include <cstdint>
#include <memory>

#include "quickdeck/shell/QuickdeckFrame.h"

class BeatAnimation;
class ColumnGauge;
class DigitsReadout;
class MessageLabel;
class SweepGraph;
class TimeGraph;
class WaveSound;

class QdHeartRateFrame : public QuickdeckFrame {
public:
    static constexpr int kProgramKind = 148001;
    static constexpr unsigned kBackgroundPicture = 28901;
    static constexpr uint32_t kAppNumber = 0x3FA70094;
    static constexpr int kSensorFilter = 148;
    static constexpr int kSignal = 0;  // measurement ids of the sensor
    static constexpr int kRate = 2;
    static constexpr unsigned kBeatSound = 141;  // raw WAVE file in the program's own module
    static constexpr double kBeatThreshold = 110.0;

    QdHeartRateFrame();
    ~QdHeartRateFrame() override;

    void OnSensorStatus(int status) override;
    void DrawContents() override;
    void SetValueRange(double min, double max, double step) override;
    void OnRunStarted() override;
    void OnRunStopped() override;
    void OnRunSelected() override;
    int LoadScreenSettings(TaggedFile* record) override;
    void OnDoubleClick(int x, int y, uint32_t flags) override;
    void OnSample(int measurementId, SampleRecord* sample) override;

    TimeGraph& Graph() { return *graph_; }
    SweepGraph& Sweep() { return *sweep_; }
    BeatAnimation& Beat() { return *beat_; }
    ColumnGauge& Gauge() { return *gauge_; }
    MessageLabel& Message() { return *message_; }
    DigitsReadout& Digits() { return *digits_; }
    WaveSound& Sound() { return *sound_; }

private:
    void ShowRuns();

    std::unique_ptr<TimeGraph> graph_;
    std::unique_ptr<SweepGraph> sweep_;
    std::unique_ptr<BeatAnimation> beat_;
    std::unique_ptr<ColumnGauge> gauge_;
    std::unique_ptr<MessageLabel> message_;
    std::unique_ptr<DigitsReadout> digits_;
    std::unique_ptr<WaveSound> sound_;
};
