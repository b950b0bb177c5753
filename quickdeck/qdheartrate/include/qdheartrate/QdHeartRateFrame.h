// QdHeartRate's screen for the heart-rate sensor: the rate on a column gauge, large digits and the time
// graph of the run; the raw pulse signal on a sweep graph in 5-second pages and a heart that beats with
// it, playing the beat sound of the program's own module. The value range moves the gauge and the time
// graph only: the digits keep 30 to 210 (it only sizes their font), the sweep graph its own range.
#pragma once
#include <cstdint>
#include <memory>

#include "quickdeck/shell/GaugeGraphFrame.h"

class BeatAnimation;
class SweepGraph;
class WaveSound;

class QdHeartRateFrame : public GaugeGraphFrame {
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
    void OnRunStarted() override;
    void OnRunSelected() override;
    int LoadScreenSettings(TaggedFile* record) override;
    void OnSample(int measurementId, SampleRecord* sample) override;

    SweepGraph& Sweep() { return *sweep_; }
    BeatAnimation& Beat() { return *beat_; }
    WaveSound& Sound() { return *sound_; }

protected:
    // The sweep graph and the beating heart.
    void DrawOwnContents() override;

private:
    void ShowRuns();
    void ShowNoRate();

    std::unique_ptr<SweepGraph> sweep_;
    std::unique_ptr<BeatAnimation> beat_;
    std::unique_ptr<WaveSound> sound_;
};
