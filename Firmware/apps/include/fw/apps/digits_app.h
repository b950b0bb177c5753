// The Digits app: the latest values of up to eight data sources as large numbers in two, four, six or eight
// boxes, each with the source's name and units as title controls; live sensor values while nothing samples.
// Its state record keeps the box count and each box's source and run.
#pragma once
#include <cstdint>

#include "fw/string/wstring.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"

namespace fw {

class LoggerDataSource;
class RecordSink;

struct DigitsSlot {
    GuiRect titleBand;
    GuiRect valueArea;
    LoggerDataSource* source = nullptr;
    uint16_t run = 0;
    WString name;
    WString units;
    uint16_t index = 0;
    int16_t labelX = 0, nameWidth = 0, unitsWidth = 0;
    uint16_t valueFont = 4;
    WString lastValue;
};

class DigitsApp : public GuiWindow {
public:
    static constexpr int kMaxBoxes = 8;
    enum : uint16_t { kCommandTwo = 1, kCommandFour = 2, kCommandSix = 3, kCommandEight = 4 };
    enum : uint16_t { kFirstTitleId = 100 };
    static constexpr uint32_t kReadingIntervalMs = 500;

    uint16_t boxCount = 0;
    DigitsSlot boxes[kMaxBoxes];
    uint32_t lastReading = 0;
    bool startSensors = true;

    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    void OnIdle() override;
    bool OnKeyUp(uint16_t key) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnCommand(uint16_t id) override;
    void OnSamplingStarted() override;
    void OnMeasurementsChanged(uint32_t what) override;
    void OnSensorAttached() override;
    void OnSensorDetached(uint32_t what) override;
    void SetRect(const GuiRect& r) override;

    void SetSources(const DigitsRange& sources);
    int SaveState(RecordSink& sink) override;
    int LoadState(RecordSink& sink) override;

    void Layout(uint16_t count, bool redraw);
    // Gives empty boxes the default sources while the experiment is fresh; whether one was filled.
    bool FillEmptyBoxes();
    void DrawBox(int f);
    void DrawValue(int f, uint16_t run);

private:
    void SetBoxSource(DigitsSlot& box, LoggerDataSource* source);
    void EmptyBox(DigitsSlot& box);
    void PlaceTitleControls(int f);
    void DrawAllValues(bool live);
};

void RegisterDigitsApp();

}  // namespace fw
