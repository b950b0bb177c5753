// The Digits display: the latest sample (or a chosen sample, or a statistic) of up to 20 inputs in
// large digits. It stores no samples: whatever it shows it asks the host to send again. The model
// operations are public so that the module's tests can reach them in-process.
#pragma once
#include <cstdint>

#include "DigitsSavedState.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplayBase.h"

// {E306A375-7893-11D1-8169-00609730B9EA}
inline constexpr platform::com::CLSID CLSID_DigitDisplay = {
    0xE306A375, 0x7893, 0x11D1, {0x81, 0x69, 0x00, 0x60, 0x97, 0x30, 0xB9, 0xEA}};

inline constexpr int kMaxDigitInputs = 20;
inline constexpr int kDigitRedrawMs = 200;  // live redraws of one input at most this often

using DigitFont = FontRecord;

// An input's display options: copied, saved and edited as one unit.
struct DigitOptions {
    uint8_t useDigitFont = 0;
    DigitFont* valueFont = nullptr;  // the digit font or the plain font, after useDigitFont
    uint8_t showIndependent = 0;
    uint32_t timeNotation = 0;  // 0 s, 1 ms, 2 min, 3 h, 4 d, 5 y, 6 date and clock time
    uint8_t reservedFlag = 0;
    uint8_t showSymbol = 1, showSource = 1, showRun = 1, showNames = 1, showUnits = 1;
    uint8_t showSensorLine = 0;
};

// Where one measurement's cell lies.
struct DigitCell {
    platform::Rect nameBand{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect name{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect units{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect value{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
};

namespace DigitStatistic {
inline constexpr int Minimum = 0, Maximum = 1, Mean = 2, Deviation = 3, Count = 4;
}

struct DigitInput {
    DataHandle* handle = nullptr;
    int32_t index = 0;
    ChannelSensorInfo source{};
    ChannelMeasurementInfo measurements[kDigitsMaxMeasurements]{};
    NumberFormat formats[kDigitsMaxMeasurements];
    uint8_t independentIsTime = 0;
    int32_t measurementCount = 0;
    int32_t shownCount = 0;
    uint32_t shownIndex = 0;
    uint32_t sampleCount = 0;
    uint8_t followLatest = 1;
    uint8_t selectionActive = 0;
    SampleRecord selectionLow{}, selectionHigh{};
    uint32_t selectionFirst = 0, selectionLast = 0;
    uint32_t lastDrawTick = 0;
    RunHeader run{};
    ColorEntry runPens;
    WString runSymbol;
    int32_t symbolHalfWidth = 0, symbolHeight = 0, symbolDescent = 0;
    DigitOptions options;
    DigitOptions savedOptions;
    uint8_t optionsSaved = 0;
    uint8_t statistic[5] = {};
    int32_t statLabelX = 0, statLabelY = 0;
    WString statLabel;
    platform::Rect area{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect headerRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect sourceRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect sensorLineRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect runRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    int32_t symbolX = kNotPlaced, symbolY = kNotPlaced;
    DigitCell cells[kDigitsMaxMeasurements];

    int SelectedStatistic() const {
        for (int i = 0; i < 5; ++i)
            if (statistic[i]) return i;
        return -1;
    }
};

// What the last hit test found.
struct DigitHit {
    DigitInput* input = nullptr;
    int measurement = 0;
    platform::Rect rect{};
    int kind = 0;  // 0 plain, 1 source or run name (the handle for moving), 2 a name or the header, 3 a cell edge
    int zone = 5;  // 0 header, 1 first cell's name, 2 another name, 3 value or units, 4 elsewhere, 5 nothing
};

class DigitDisplay : public DisplayBase {
public:
    DigitDisplay();
    ~DigitDisplay() override;

    // ---- Slots ----
    HRESULT Initialize(IZarvoDisplayServices* services, IZarvoAppearanceServices* appearance, platform::Rect* area,
                       platform::gui::Window* container, TaggedFile* typeSettings, int32_t runState) override;
    HRESULT AddInput(DataHandle* handle, int32_t* inputId, int32_t noMerge) override;
    HRESULT ReceiveData(int32_t inputId, SampleRecord* sample, int32_t index) override;
    HRESULT RemoveInput(int32_t inputId) override;
    HRESULT DataHasChanged(int32_t inputId, int32_t reason) override;
    HRESULT SelectionHasChanged(int32_t inputId, SampleRecord* low, SampleRecord* high, int32_t first, int32_t last,
                                int32_t exists, int32_t reason) override;
    HRESULT Draw(platform::Rect* invalid) override;
    HRESULT SetRect(platform::Rect* area) override;
    HRESULT SetActive(int32_t active) override;
    HRESULT SetRunState(int32_t state) override;
    HRESULT MouseMove(int32_t flags, int32_t x, int32_t y) override;
    HRESULT MouseButton(int32_t button, int32_t down, int32_t flags, int32_t x, int32_t y) override;
    HRESULT MouseDoubleClick(int32_t flags, int32_t x, int32_t y) override;
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT KeyDown(int32_t virtualKey, int32_t character, int32_t modifiers) override;
    HRESULT OnTimer(int32_t) override { return 0; }
    HRESULT DragDrop(int32_t x, int32_t y, int32_t phase, DataDropRecord* record) override;
    HRESULT ToolBarCommand(int32_t command, int32_t) override;
    HRESULT SaveState(TaggedFile* record) override;
    HRESULT RestoreState(TaggedFile* record) override;
    HRESULT ExportData(const char16_t*) override { return kExportByHost; }
    HRESULT Render(platform::gui::DeviceContext* target, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) override;
    HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) override;
    HRESULT SampleRateChanged(double) override { return 0; }
    HRESULT EditPreferences(TaggedFile* record, IZarvoDisplayServices* substitute) override;
    HRESULT ReservedQuery(int32_t, int32_t) override { return 3; }

    // ---- Inputs (DigitsInputs.cpp) ----
    void InitInputRecord(DigitInput& in, int position);
    void InitDefaults();
    void ResetInput(DigitInput& in);
    void InitInput(DigitInput& in, int position);
    void RefreshInput(DigitInput& in);
    bool IsSameMeasurementSet(const DigitInput& a, const DigitInput& b) const;
    void SetActiveInput(DigitInput& in);
    void InvalidateRect(const platform::Rect& r);
    DigitFont* FontFor(uint8_t useDigitFont) { return useDigitFont ? &digitFont : &plainFont; }
    bool HasMeasurementOfKind(const DigitInput& in, int kind) const;
    uint32_t Now() const;

    // ---- Layout and drawing (DigitsDrawing.cpp) ----
    void Layout();
    void LayoutInput(DigitInput& in);
    void FitFontsToArea(const platform::Rect& r);
    void UpdateHeaderFlags();
    int CellContentWidth(DigitInput& in, int i);
    int ContentWidthOfInput(DigitInput& in);
    int ValueBaseline(DigitInput& in, int i);
    void FormatValue(DigitInput& in, int i, double value, WString& out);
    void FormatStatistic(DigitInput& in, int i, WString& out);
    void FormatPlaceholder(DigitInput& in, int i, WString& out);
    void FitTextToWidth(WString& text, const platform::Rect& r);
    WString NotationUnit(const DigitInput& in, int i) const;
    void DrawSample(DigitInput& in, const SampleRecord& sample, uint32_t index);
    bool IsInSelectionBox(const DigitInput& in, const SampleRecord& s, uint32_t index) const;
    void DrawUnitsAndNames(DigitInput& in);
    void DrawHeader(DigitInput& in);
    void DrawRunSymbol(int x, int y, DigitInput& in);
    void DrawInputFrame(const platform::Rect& r, bool active);
    void HeaderFont(const DigitInput& in);
    void WriteText(int x, int y, const WString& text, bool value);
    void MakeFont(DigitFont& f, const platform::gui::LogFont& lf);

    // ---- Interaction, tool bar and saved state (DigitsInteraction.cpp) ----
    bool HitTest(int flags, int x, int y);
    int BuildToolBar();
    void UpdateToolBar(DigitInput& in);
    int RemoveActiveInput();
    void ShowHelp();
    void SaveDisplaySettings(TaggedFile& record);
    void LoadDisplaySettings(TaggedFile& record, int& activePosition);
    void SaveInputSettings(TaggedFile& record, DigitInput& in);
    void LoadInputSettings(TaggedFile& record, DigitInput& in);
    void SetStatisticForAll();
    void EnterCountMode();
    void LeaveCountMode();
    void ApplyOptionsToAll(const DigitOptions& options);
    void Beep();

    // ---- Settings dialog (DigitsSettingsDialog.cpp) ----
    int EditSettings(int mode);

    // ---- Fields ----
    uint8_t statisticsMode = 0, statisticForAll = 1, optionsForAll = 1, mergeDuplicates = 1, stackVertically = 1;
    uint8_t buttonIndependent = 0, buttonStatistics = 0, buttonHost = 0, buttonRemove = 1, buttonProperties = 1;
    int32_t inputCount = 0;
    DigitInput inputs[kMaxDigitInputs];
    DigitInput templateInput;
    DigitFont digitFont, plainFont, unitsFont;
    // Header aggregates over all inputs.
    bool anySymbol = false, anySource = false, anyRun = false, anySensorLine = false, namesDiffer = false;
    bool headerTooNarrow = false;
    platform::Rect area{}, updateRect{};
    int32_t runState = 0;
    uint8_t live = 0, displayActive = 1, suppressDraw = 0;
    DigitInput* activeInput = nullptr;
    // Mouse.
    platform::Point pressPoint{};
    int draggingKind = 0;
    DigitHit hit;
    bool mouseDown = false;
    bool rendering = false;
    int beeps = 0;
};
