// QdMotion's screen for the motion sensor: the distance on a position gauge, large digits and the motion
// graph of the run. A match mode turns it into an exercise: a run starts after a 5-second countdown with
// an arrow at the current distance, lasts 10 s and is scored by how closely the distance follows one of
// four target curves.
#pragma once
#include <cstdint>
#include <memory>

#include "quickdeck/shell/QuickdeckFrame.h"

class DigitsReadout;
class MessageLabel;
class MotionGraph;
class PositionGauge;

class QdMotionFrame : public QuickdeckFrame {
public:
    static constexpr int kProgramKind = 1130001;  // QdTemperature's too: each opens the other's files
    static constexpr unsigned kBackgroundPicture = 28902;
    static constexpr uint32_t kAppNumber = 0x3FA7046A;
    static constexpr int kSensorFilter = 1130;
    static constexpr int kPosition = 1;  // the sensor's measurement shown
    static constexpr int kMatchStartDelayMs = 5000;
    // The screen's own actions, also its buttons' ids.
    enum : int { kMatchMode = 13, kTarget1 = 14, kTarget2, kTarget3, kTarget4 };

    QdMotionFrame();
    ~QdMotionFrame() override;

    void OnMouseMove(int x, int y) override;
    void OnSensorStatus(int status) override;
    void DoAction(int code) override;
    void DrawContents() override;
    void OnRunStarted() override;
    void OnRunStopped() override;
    void OnRunSelected() override;
    int LoadScreenSettings(TaggedFile* record) override;
    void OnSample(int measurementId, SampleRecord* sample) override;
    void OnLiveValue(double value) override;
    // The digits empty (the gauge shows no sensor already).
    void OnReadingLost() override;
    void ShowStopReason(const WString& text) override;

    // The screen's button of an action, or null.
    ScreenButton* ActionButton(int action) const;
    MotionGraph& Graph() { return *graph_; }
    PositionGauge& Gauge() { return *gauge_; }
    MessageLabel& Message() { return *message_; }
    MessageLabel& ScoreLabel() { return *scoreLabel_; }
    DigitsReadout& Digits() { return *digits_; }
    DigitsReadout& ScoreDigits() { return *scoreDigits_; }
    bool IsTracking() const { return tracking_ != 0; }
    int StartDelay() const { return startDelay_; }

private:
    bool MatchModeOn() const;
    void TurnMatchModeOn();
    void SetLatched(ScreenButton* button, bool latched);

    std::unique_ptr<MotionGraph> graph_;
    std::unique_ptr<PositionGauge> gauge_;
    std::unique_ptr<MessageLabel> message_;
    std::unique_ptr<MessageLabel> scoreLabel_;
    std::unique_ptr<DigitsReadout> digits_;
    std::unique_ptr<DigitsReadout> scoreDigits_;
    int32_t tracking_ = 0;
};
