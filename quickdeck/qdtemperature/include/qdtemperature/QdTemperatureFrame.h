// QdTemperature's screen for the temperature sensor: a drawn thermometer, large digits and either the
// time graph of the run or, in the picture mode, spots placed on a picture; two latching buttons choose
// the measurement shown (Celsius or Fahrenheit), one the mode, two more undo a spot and choose a picture.
#pragma once
#include <cstdint>
#include <memory>

#include "quickdeck/shell/QuickdeckFrame.h"

class DigitsReadout;
class MessageLabel;
class PictureBoard;
class ThermometerGauge;
class TimeGraph;

class QdTemperatureFrame : public QuickdeckFrame {
public:
    static constexpr int kProgramKind = 1130001;
    static constexpr unsigned kBackgroundPicture = 28903;
    static constexpr uint32_t kAppNumber = 0x3FA70088;
    static constexpr int kSensorFilter = 136;
    // The screen's own actions, also its buttons' ids.
    enum : int { kCelsius = 7, kFahrenheit = 8, kPictureMode = 9, kUndoSpot = 11, kChoosePicture = 12 };

    QdTemperatureFrame();
    ~QdTemperatureFrame() override;

    void OnSensorStatus(int status) override;
    void DoAction(int code) override;
    void DrawContents() override;
    void SetValueRange(double min, double max, double step) override;
    void OnRunStarted() override;
    void OnRunStopped() override;
    void OnRunSelected() override;
    int SaveScreenSettings(TaggedFile& record) override;
    int LoadScreenSettings(TaggedFile* record) override;
    void OnLiveValue(double value) override;
    void OnManualTick() override;
    // The thermometer and the digits empty.
    void OnReadingLost() override;
    void ShowStopReason(const WString& text) override;
    void OnDoubleClick(int x, int y, uint32_t flags) override;
    void OnMouseDown(int x, int y, uint32_t flags) override;
    void OnMouseMove(int x, int y) override;
    void OnSample(int measurementId, SampleRecord* sample) override;

    // Units, decimals and range of every widget after the measurement changed.
    void UpdateUnitsAndRange();

    // The screen's button of an action, or null.
    ScreenButton* ActionButton(int action) const;
    TimeGraph& Graph() { return *graph_; }
    PictureBoard& Board() { return *board_; }
    ThermometerGauge& Thermometer() { return *thermometer_; }
    MessageLabel& Message() { return *message_; }
    DigitsReadout& Digits() { return *digits_; }
    // The mouse is being tracked over the graph (or the board, which lies in its place).
    bool IsTracking() const { return tracking_ != 0; }

private:
    std::unique_ptr<TimeGraph> graph_;
    std::unique_ptr<PictureBoard> board_;
    std::unique_ptr<ThermometerGauge> thermometer_;
    std::unique_ptr<MessageLabel> message_;
    std::unique_ptr<DigitsReadout> digits_;
    uint32_t lastLiveTick_ = 0;
    uint32_t lastManualTick_ = 0;
    int32_t tracking_ = 0;
};
