// Quickdeck's screen for any digital sensor: a column gauge that doubles as the value axis, the time
// graph of the current run, a large digital readout, a one-line message and the sensor panel, which a
// click steps through the sensor's measurements. Before a run, gauge and digits follow the sensor's live reading.
#pragma once
#include <memory>

#include "quickdeck/shell/GaugeGraphFrame.h"

class SensorPanel;
class SensorIcon;

class QuickdeckGenericFrame : public GaugeGraphFrame {
public:
    static constexpr int kProgramKind = 9000001;
    static constexpr unsigned kBackgroundPicture = 28900;
    static constexpr uint32_t kAppNumber = 0x3FA7FFFF;

    QuickdeckGenericFrame();
    ~QuickdeckGenericFrame() override;

    void OnSensorStatus(int status) override;
    void SetValueRange(double min, double max, double step) override;
    void OnRunStarted() override;
    void OnRunSelected() override;
    int LoadScreenSettings(TaggedFile* record) override;
    bool OnMouseUp(int x, int y, uint32_t flags) override;
    void OnSample(int measurementId, SampleRecord* sample) override;
    void OnLiveValue(double value) override;

    // The current measurement's name, units, decimals and typical range on graph, gauge and digits.
    void ShowMeasurement();

    SensorPanel& Panel() { return *panel_; }

protected:
    void DrawOwnContents() override;

private:
    // ShowMeasurement without selecting the run.
    void ApplyMeasurement();
    void ShowTitles();
    void UpdateSensorPanel();
    SensorIcon* MakeIcon();
    WString OtherSensorKindMessage();

    std::unique_ptr<SensorPanel> panel_;
};
