// The Digits display: the latest sample (or a chosen sample, or a statistic) of up to 20 inputs in
// large digits. It stores no samples: whatever it shows it asks the host to send again. The model
// operations are public so that the module's tests can reach them in-process.
#pragma once
#include <cstdint>
#include <utility>

#include "DigitsSavedState.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplaySlots.h"
#include "display/ReadoutDisplay.h"

// {E306A375-7893-11D1-8169-00609730B9EA}
inline constexpr platform::com::CLSID CLSID_DigitDisplay = {
    0xE306A375, 0x7893, 0x11D1, {0x81, 0x69, 0x00, 0x60, 0x97, 0x30, 0xB9, 0xEA}};

inline constexpr int kMaxDigitInputs = kReadoutInputs;
// The height a value cell needs for figures of the least value size (12) with the room above and below them.
inline constexpr int kLeastValueRoom = 20;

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
    platform::Rect nameBand = kNotPlacedRect, name = kNotPlacedRect, units = kNotPlacedRect, value = kNotPlacedRect;
};

namespace DigitStatistic {
inline constexpr int Minimum = 0, Maximum = 1, Mean = 2, Deviation = 3, Count = 4;
}

struct DigitInput : ReadoutInput {
    int32_t shownCount = 0;
    DigitOptions options;
    DigitOptions savedOptions;
    uint8_t optionsSaved = 0;
    uint8_t statistic[5] = {};
    platform::Rect headerRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect sensorLineRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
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

class DigitDisplay : public ReadoutSlots<DigitInput> {
public:
    DigitDisplay();
    ~DigitDisplay() override;

    // ---- Slots ----
    VX_READOUT_DISPLAY_SLOTS
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

    // ---- Inputs (DigitsInputs.cpp) ----
    void InitInputRecord(DigitInput& in, int position);
    void InitDefaults();
    void ResetInput(DigitInput& in);
    void InitInput(DigitInput& in, int position);
    void RefreshInput(DigitInput& in);
    bool IsSameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const;
    void SetActiveInput(DigitInput& in);
    DigitFont* FontFor(uint8_t useDigitFont) { return useDigitFont ? &digitFont : &plainFont; }
    bool HasMeasurementOfKind(const DigitInput& in, int kind) const;

    // ---- Layout and drawing (DigitsDrawing.cpp) ----
    void Layout();
    void LayoutInput(DigitInput& in);
    // The fonts sized by the value cells' height, made `shrink` times smaller when the cells' contents would be
    // wider than their inputs (FitFontsToWidth finds how much).
    void FitFontsToArea(const platform::Rect& r, double shrink = 1.0);
    void FitFontsToWidth(const platform::Rect& r);
    void UpdateHeaderFlags();
    int CellContentWidth(DigitInput& in, int i);
    int ContentWidthOfInput(DigitInput& in);
    int ValueBaseline(DigitInput& in, int i);
    void FormatValue(DigitInput& in, int i, double value, WString& out);
    void FormatStatistic(DigitInput& in, int i, WString& out);
    void FormatPlaceholder(DigitInput& in, int i, WString& out);
    void FitTextToWidth(WString& text, const platform::Rect& r);
    WString NotationUnit(const DigitInput& in, int i) const;
    void DrawSample(DigitInput& in, const SampleRecord& sample, uint32_t index) override;
    bool IsInSelectionBox(const DigitInput& in, const SampleRecord& s, uint32_t index) const;
    void DrawUnitsAndNames(DigitInput& in);
    void DrawHeader(DigitInput& in);

    // ---- Interaction, tool bar and saved state (DigitsInteraction.cpp) ----
    bool HitTest(int flags, int x, int y);
    int BuildToolBar();
    void UpdateToolBar(DigitInput& in);
    int RemoveActiveInput();
    void ShowHelp();
    void SaveInputSettings(TaggedFile& record, DigitInput& in) override;
    void LoadInputSettings(TaggedFile& record, DigitInput& in) override;
    void SetStatisticForAll();
    void EnterCountMode();
    void LeaveCountMode();
    void ApplyOptionsToAll(const DigitOptions& options);

    // ---- Settings dialog (DigitsSettingsDialog.cpp) ----
    int EditSettings(int mode);

    // ---- Fields ----
    uint8_t buttonIndependent = 0, buttonStatistics = 0, buttonHost = 0, buttonRemove = 1, buttonProperties = 1;
    DigitFont digitFont, plainFont, unitsFont;
    // Header aggregates over all inputs.
    bool anySymbol = false, anySource = false, anyRun = false, anySensorLine = false, namesDiffer = false;
    bool headerTooNarrow = false;
    // Mouse.
    platform::Point pressPoint{};
    int draggingKind = 0;
    DigitHit hit;
    bool mouseDown = false;

protected:
    // ---- The inputs as the readout framework asks for them ----
    void ClearSlot(int k) override { InitInputRecord(inputs[k], k); }
    void ActivateSlot(int k, bool forget) override;
    void PrepareSlot(int k) override { InitInput(inputs[k], k); }
    void RefreshSlot(int k, bool) override { RefreshInput(inputs[k]); }
    bool SameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const override {
        return IsSameMeasurementSet(a, b);
    }
    void LayoutAll() override { Layout(); }
    const platform::Rect& LiveRect(int k) override { return inputs[k].area; }
    bool Dragging() const override { return draggingKind != 0 || mouseDown; }
    void SaveDisplaySettings(TaggedFile& record) override;
    void LoadDisplaySettings(TaggedFile& record, int& activePosition) override;
    void ActivateRestored(int position) override;
};
