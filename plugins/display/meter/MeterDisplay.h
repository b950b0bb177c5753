// The Meter display: the latest sample (or a chosen sample, or a statistic) of up to 20 inputs as needles
// on dials, one dial per dependent measurement, with an optional readout of the independent value. It
// stores no samples: whatever it shows it asks the host to send again. The model operations are public so
// that the module's tests can reach them in-process.
#pragma once
#include <vector>
#include <cstdint>
#include <utility>

#include "MeterSavedState.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplaySlots.h"
#include "display/ReadoutDisplay.h"

// {D04A0CF7-0631-11D2-9200-006008C60881}
inline constexpr platform::com::CLSID CLSID_MeterDisplay = {
    0xD04A0CF7, 0x0631, 0x11D2, {0x92, 0x00, 0x00, 0x60, 0x08, 0xC6, 0x08, 0x81}};

inline constexpr int kMaxMeterInputs = kReadoutInputs;
inline constexpr int kMeterMeasurements = kReadoutMeasurements;

// Dial styles: the shapes a scale can take.
namespace DialStyle {
inline constexpr int TopArc = 0, HalfCircle = 1, ThreeQuarter = 2, DegreeCircle = 3, Vertical = 4, Horizontal = 5,
                     FreeArc = 6;
}

// The marks of a dial face.
namespace MarkKind {
inline constexpr int LowFlag = 0, HighFlag = 1, Degree90 = 2, Degree45 = 3, MinorTick = 4, MajorTick = 5, Degree10 = 6;
}

using MeterFont = FontRecord;

// An input's display options: copied, saved, applied to all and edited as one unit.
struct MeterOptions {
    uint8_t showSymbol = 1, showSource = 1, showRun = 1, showNames = 0, showUnits = 1, showReadout = 0;
    int32_t timeFormat = 0;  // 0 s, 1 ms, 2 min, 3 h, 4 d, 5 y, 6 date and clock time
    uint8_t useDigitFont = 0;
    MeterFont* valueFont = nullptr;  // the digit font or the plain font, after useDigitFont
    double highEndAngle = 315, lowEndAngle = 225;
    int32_t dialStyle = DialStyle::ThreeQuarter;
    uint8_t showScaleLabels = 1;
};

// Where a measurement's dial lies and how its scale runs (written when its face is drawn).
struct MeterScale {
    double innerRadius = 0, radius = 0, centreX = 0, centreY = 0, needleLength = 0;
    double low = 0, high = 1;
    // The measurement gave no range: the scale is the data's until the person sets one.
    bool followsData = false;
    // The left edge of the leftmost number the face wrote (the vertical scale's numbers stand left of it).
    int numbersLeft = 0;
};

struct DialLayout {
    platform::Rect nameRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect unitsRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect dialRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect readoutRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
};

// The fit of a dial into its cell: the arc's box, scale geometry and the sampling of the arc.
struct DialFit {
    platform::Rect rect{};
    int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    double radius = 0, innerRadius = 0, centreX = 0, centreY = 0, needleLength = 0;
    double sweep = 0, step = 0;
    int samples = 0;
};

namespace MeterStatistic {
inline constexpr int Minimum = 0, Maximum = 1, Mean = 2, Deviation = 3, Count = 4;
}

struct MeterInput : ReadoutInput {
    int32_t dialCount = 0;
    MeterOptions options;
    double labelPositions[kMeterMeasurements][2]{};
    double readoutPositions[kMeterMeasurements][2]{};
    uint8_t statistic[4] = {};
    platform::Rect titleRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect valuesRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    DialLayout dials[kMeterMeasurements];
    MeterScale scales[kMeterMeasurements];

    int SelectedStatistic() const {
        for (int i = 0; i < 4; ++i)
            if (statistic[i]) return i;
        return -1;
    }
    int FirstDial() const { return independentIsTime ? 1 : 0; }
};

class MeterDisplay : public ReadoutSlots<MeterInput> {
public:
    MeterDisplay();
    ~MeterDisplay() override;

    // ---- Slots ----
    VX_READOUT_DISPLAY_SLOTS
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override;

    // ---- Inputs (MeterInputs.cpp) ----
    void ClearInput(MeterInput& in, int position);
    void InitDefaults();
    void ResetInput(MeterInput& in);
    void PrepareInput(MeterInput& in, int position);
    void RefreshInput(MeterInput& in, bool takeRanges);
    // Scale i spans the values of measurement i (of the selection when asked), at least the least span of
    // automatic scaling; false when there are none.
    bool ScaleToData(MeterInput& in, int i, bool selectionOnly);
    bool IsSameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const;
    void SetActiveInput(MeterInput& in);
    int ConfirmRemoveInput();
    MeterFont* FontFor(uint8_t useDigitFont) { return useDigitFont ? &digitFont : &plainFont; }

    // ---- Layout and dial geometry (MeterGeometry.cpp) ----
    static double NormalizeAngle(double a);
    static void SetDialStyle(MeterInput& in, int previousStyle, int style, double a, double b);
    static double ValueToAngle(double value, const MeterInput& in, int i);
    void LayoutInputs();
    void LayoutInput(MeterInput& in);
    void UpdateTitleFlags();
    void ScaleFonts(const platform::Rect& r);
    // Names and units written whole in a narrow dial's cell: their font made smaller by what is missing (true
    // when it was, and the inputs are to be laid out again).
    bool FitLabelsToCells();
    int ReadoutWidth(MeterInput& in, int i);
    DialFit FitDial(const MeterInput& in, int i) const;

    // ---- Drawing (MeterDrawing.cpp) ----
    void DrawDialFace(MeterInput& in, int i);
    void SizeDialLabels(double radius);
    virtual void DrawMark(double angle, double cx, double cy, double r1, double r2, int kind, double value,
                          double decimals, bool label);
    // Where a scale number at that angle is written (x, y: its start and baseline), as the box it covers;
    // moved inside the dial's cell where it would stand across its edge.
    platform::Rect DialLabelBox(double angle, double cx, double cy, double r1, const WString& text, int* x, int* y);
    // The step whose numbers, both ends' among them, keep apart; false when none does in the present font
    // (the step is then left as it was).
    bool EvenDialSteps(const MeterInput& in, int i, const DialFit& f, double vmin, double vmax, double& t0, double& dt,
                       int& n, int& mc, double decimals);
    // The dial's numbers a size smaller; false when they are at their least size already.
    bool ShrinkDialLabels();
    // The boxes of the ends' numbers with the room they keep clear, the upper end's written `drop` pixels
    // lower where the two would meet.
    void EndLabelBoxes(const MeterInput& in, int i, const DialFit& f, double decimals, double step,
                       platform::Rect boxes[2], int* drop);
    // Whether a step's value lies between the ends, not on one of them (those are numbered as ends).
    static bool InsideEnds(double v, double vmin, double vmax, double step);
    // The step an end of the scale is written at (with decimals + the extra digits), so that its number
    // reads the end's value, not the nearest tick's.
    static double EndLabelStep(double end, double decimals, double step, double* endDecimals);
    void DrawNeedle(double value, MeterInput& in, int i);
    // Whether a value lies beyond scale i (not on the degree circle): 1 above its upper value, -1 below its
    // lower one, 0 on it (or no number). The needle stays at the end; the mark says so.
    static int OffScale(double value, const MeterInput& in, int i);
    // The value and units that the off-scale mark of dial i writes (empty when the value is on its scale).
    WString OffScaleText(double value, MeterInput& in, int i);
    // A value beyond the scale: an arrow and the value itself in the top margin of the dial's cell, on the
    // side of the end the needle rests on.
    void DrawOffScaleMark(double value, MeterInput& in, int i);
    // A sample without a number for dial i (a cell left empty): no needle, the dial's dashes at its middle.
    void DrawNoValue(MeterInput& in, int i);
    // The needle's outline (the tip first, closed) for a value, clamped into the scale except on the
    // degree circle.
    static void NeedlePoints(double value, const MeterInput& in, int i, platform::Point out[5]);
    void DrawDialFaces(MeterInput& in);
    void DrawInputTitle(MeterInput& in);
    void DashText(MeterInput& in, int i, WString& out);
    void FitTextToWidth(WString& text, const platform::Rect& r);
    double StatisticValue(MeterInput& in, int i, WString& out);
    bool SampleInSelection(const SampleRecord& s, uint32_t index, const MeterInput& in) const;
    void DrawSample(MeterInput& in, const SampleRecord& sample, uint32_t index) override;
    void FormatReadout(MeterInput& in, double value, WString& out);
    WString ReadoutUnit(MeterInput& in);

    // ---- Mouse, keys and drops (MeterInteraction.cpp) ----
    bool HitTest(int flags, int x, int y);
    // The active input moved into the slot of `target`, the inputs between moving up or down one place.
    void MoveActiveInputTo(MeterInput& target);
    void ShowHelp();

    // ---- Saved state (MeterState.cpp) ----
    void SaveDisplaySettings(TaggedFile& record) override;
    void LoadDisplaySettings(TaggedFile& record, int& activePosition) override;
    void SaveInputSettings(TaggedFile& record, MeterInput& in) override;
    void LoadInputSettings(TaggedFile& record, MeterInput& in) override;

    // ---- Tool bar (MeterTools.cpp) ----
    int BuildToolBar();
    void UpdateToolBarStates(MeterInput& in);
    void AutoScale(MeterInput& in);
    void ApplyOptionsToAll(const MeterOptions& options);
    void ApplyStatisticToAll(const uint8_t selectors[MeterStatistic::Count]);

    // ---- Settings dialog (MeterSettingsDialog.cpp) ----
    int EditSettings(int mode);

    // ---- Fields ----
    uint8_t buttonReadout = 0, buttonAutoScale = 1, buttonStatistics = 0, buttonHost = 0, buttonRemove = 1,
            buttonOptions = 1;
    MeterFont digitFont, plainFont, unitsFont, scaleFont;
    // The scale numbers of the dial being drawn: a font sized by the dial, and the boxes of the numbers
    // already drawn on it (a number that would cover one is left out).
    MeterFont dialLabelFont;
    std::vector<platform::Rect> dialLabelBoxes;
    // The cell of the dial being drawn: its numbers are written whole inside it.
    platform::Rect dialLabelBounds{};
    // Rows a number is written below its place (an end's number that the other end's would cover).
    int dialLabelDrop = 0;
    // The step between the dial's numbered marks, which decides how short a number can be written.
    double dialLabelStep = 1;
    // Where the last off-scale mark of the sample drawn last was written (empty: none).
    platform::Rect offScaleMark{};
    // Where the dashes of the last dial drawn without a value were written (empty: none).
    platform::Rect noValueMark{};
    int32_t arcPenWidth = 1, tickPenWidth = 1;
    uint8_t titleTwoLines = 0, anySymbol = 0, anySource = 0, anyRun = 0;
    // The last hit test.
    MeterInput* hitInput = nullptr;
    int hitMeasurement = 0, hitKind = 0, dropZone = 7;
    platform::Rect hitRect{};
    platform::Point pressPoint{};
    int dragMode = 0;  // 0 none, 1 an input, 4 the readout, 6 a label

protected:
    // ---- The inputs as the readout framework asks for them ----
    void ClearSlot(int k) override { ClearInput(inputs[k], k); }
    void ActivateSlot(int k, bool forget) override;
    void PrepareSlot(int k) override { PrepareInput(inputs[k], k); }
    void RefreshSlot(int k, bool added) override { RefreshInput(inputs[k], added); }
    bool SameMeasurementSet(const ReadoutInput& a, const ReadoutInput& b) const override;
    void NewInputKept(int k) override;
    void LayoutAll() override { LayoutInputs(); }
    const platform::Rect& LiveRect(int k) override { return inputs[k].valuesRect; }
    bool Dragging() const override { return dragMode != 0; }
    void ActivateRestored(int position) override;
};
