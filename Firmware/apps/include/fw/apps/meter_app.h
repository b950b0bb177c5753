// The Meter app: one data source as an analogue meter, a 74-degree scale arc with numbered major and
// plain minor ticks, an outlined needle about a pivot far below the screen, and the reading with its units
// under it. The dial is drawn once into a layer; repaints copy it and draw only the needle and the reading.
// The source and the scale are kept in the experiment as the Meter's state record.
#pragma once
#include <cstdint>

#include "base/NumberFormat.h"
#include "fw/string/wstring.h"
#include "fw/ui/window.h"

namespace fw {

class LoggerDataSource;
class RecordSink;
struct DrawLayer;

struct MeterPoint {
    int16_t x = 0, y = 0;
};

class MeterApp : public GuiWindow {
public:
    enum : uint16_t { kCommandAutoScale = 10, kCommandReset = 11, kCommandPrint = 12 };
    enum : uint16_t { kNameLabel = 1, kUnitsLabel = 2 };
    static constexpr uint32_t kIdleReadingMs = 200, kNotifiedReadingMs = 100;

    GuiRect dial;  // X, Y, W, H
    float lowest = -10, highest = 10;
    float value = 0;
    WString reading;
    ::NumberFormat tickFormat;
    DrawLayer* dialLayer = nullptr;
    LoggerDataSource* source = nullptr;
    uint16_t run = 0;
    WString name, units;
    const float startAngle = -37.0f, endAngle = 37.0f, sweep = 74.0f;
    const int radius = 250;
    MeterPoint pivot, pointA, pointB;
    // The scale.
    float firstTick = 0, lastTick = 0, span = 1;
    int32_t divisions = 1;
    int32_t minorDivisions = 1;
    float step = 1;
    int32_t decimals = 0;
    float degreesPerUnit = 74;
    uint32_t lastUpdate = 0;
    bool startLive = true;

    MeterApp() = default;
    ~MeterApp() override;

    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    void OnIdle() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnCommand(uint16_t id) override;
    void OnSamplingStarted() override;
    void OnMeasurementsChanged(uint32_t what) override;
    void OnSensorAttached() override;
    void OnSensorDetached(uint32_t what) override;
    void SetRect(const GuiRect& r) override;

    int SaveState(RecordSink& sink) override;
    int LoadState(RecordSink& sink) override;

    void UpdateScale(bool reset, bool currentRun);
    void AutoTicks(float sweepDegrees, int radiusPixels, float span, float lowest);
    void ApplyTicks();
    float ValueToAngle(float v) const;
    MeterPoint RotatePoint(MeterPoint p, float angle) const;
    void DrawRotatedLine(MeterPoint p, MeterPoint q, float angle);
    void DrawDial(bool newLayer);
    void DrawNeedle();
    void BuildLabels();
    void UpdateReading();

private:
    void PlaceDial();
    void TakeSource(LoggerDataSource* s);
    void Repaint();
};

void RegisterMeterApp();

}  // namespace fw
