// The histogram display: up to 20 data sets, each counted into up to 1001 equally wide bins, live while a
// run records and again from the stored samples whenever the bins were thrown away, drawn as bars in
// panes. The model operations are public so that the module's tests can reach them in-process.
#pragma once
#include <cstdint>
#include <vector>

#include "base/NumberFormat.h"
#include "base/WString.h"
#include "display/DisplayBase.h"
#include "display/DisplaySlots.h"
#include "display/FreeGround.h"

// {C502E651-1B9E-11D2-83C3-006097DF6F3A}
inline constexpr platform::com::CLSID CLSID_HistogramDisplay = {
    0xC502E651, 0x1B9E, 0x11D2, {0x83, 0xC3, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};
// {C502E650-1B9E-11D2-83C3-006097DF6F3A}
inline constexpr platform::com::IID IID_IHistogramDisplay = {
    0xC502E650, 0x1B9E, 0x11D2, {0x83, 0xC3, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

inline constexpr int kMaxHistogramInputs = 20;
inline constexpr int kBinSlots = 1001;
inline constexpr int kTopBin = kBinSlots - 1;
// The farthest origin, width or extent a histogram takes: far enough inside the doubles that the edges of
// 1001 bins, the ranges and their margins stay finite.
inline constexpr double kFarBinValue = 1.7976931348623157e308 / 4096;

// The settings copied as one block between the inputs of a pane.
struct HistogramSettings {
    bool yTickLabels = true, yName = false, yUnit = true;
    bool xTickLabels = true, xNames = true, xUnit = true;
    bool sideBySide = false, stacked = true, overlapped = false;
    bool wholeNumberBins = false, autoOrigin = true;
    bool grid = true, binLines = true, dottedGrid = false, horizontalYLabels = true;
    bool notesShown = false, legendShown = true, spareFlag = false, legendTitle = false;
    bool legendFilled = true, legendFramed = true, legendSource = true, legendRun = true, legendUnit = false;
    WString title;
    double legendRight = 0.9, legendTop = 0.1;
    platform::Rect legendRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    bool autoscaleOn = true;
    bool followData = true, growAxes = true, lockAxisLines = false, lockScales = false;
};

// The ordinary range of an input's stored values as last found, kept until its bins are emptied or its
// samples, selection or smallest range change.
struct HistogramBulk {
    bool known = false, found = false, selectionOnly = false;
    int samples = 0;
    double minXRange = 0, low = 0, high = 0;
};

// Tick parameters of one axis (DisplayBase::ComputeAxisTicks).
struct HistogramTicks {
    int count = 0, minor = 0;
    double first = 0, step = 0, digits = 0;
};

struct HistogramInput {
    DataHandle* dataHandle = nullptr;
    int index = 0;
    int paneNumber = 0;
    bool isPaneMain = false, showsAxes = false, hasOverlays = false;
    NumberFormat xFormat, yFormat;
    bool xFormatSet = false, yFormatSet = false;
    ChannelSensorInfo sourceInfo{};
    RunHeader runHeader{};
    WString markerText;
    int markerHalfWidth = 0, markerHeight = 0;
    int measurementCount = 0, sampleCount = 0;
    ChannelMeasurementInfo xInfo{}, yInfo{};
    ColorEntry runPens, greyPens;
    DrawStyle runStyle, greyStyle;
    ColorEntry* colour = nullptr;
    DrawStyle* style = nullptr;
    // The pane's rectangle; the plot area (the bars' place) inside it, beside the axis bands and the
    // legend's own room when it finds none on the plot: a column legendColumn pixels wide at the right, or
    // else a band legendBand pixels high at the top (the pane's main input's; 0 when not needed).
    platform::Rect paneRect{}, plotRect{}, xAxisRect{}, yAxisRect{}, xTitleRect{}, yTitleRect{}, markerRect{};
    int legendColumn = 0, legendBand = 0;
    // What the pane's last paint drew (a pane's main input's): its bars, and its numbers, titles and legend
    // as text boxes; the legend's place keeps off both.
    FreeGround ground;
    platform::Rect legendRow{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};  // the input's row in its legend
    HistogramSettings settings;
    // The measuring tool (its commands and painting come with the tool bar).
    int toolLayers[5] = {4, 4, 4, 4, 4};  // tool parts from the top: 0 crosshair, 1 and 2 the differences, 3
                                          // the combined difference, 4 an empty layer
    int toolKind = 0, deltaKind = 3;
    bool toolActive = false, secondPointSet = false;
    double toolPoints[4] = {};  // x1, y1, x2, y2
    platform::Point toolPx[2]{{kNotPlaced, kNotPlaced}, {kNotPlaced, kNotPlaced}};
    SavedBackground backgrounds[5];
    bool spareToggle = false;
    bool selectionOnly = false;
    SampleRecord selectionLow{}, selectionHigh{};
    platform::Rect zoomRect{};
    GraphNote* notes = nullptr;
    // Axes.
    double xMin = -2, xMax = 10, xRange = 12, xScale = 0, minXRange = 0.05;
    double yMin = 0, yMax = 10, yRange = 10, yScale = 0, minYRange = 2;
    HistogramTicks xTicks, yTicks;
    // The tick labels as last drawn (hit testing); emptied when the axes are laid out again.
    static constexpr int kLabelCache = 40;
    platform::Rect xLabels[kLabelCache]{}, yLabels[kLabelCache]{};
    int xLabelCount = 0, yLabelCount = 0;
    int widestYLabel = 0;
    bool yAxisOnZero = false, yLabelsRight = false, xAxisOnZero = false, xLabelsAbove = false;
    // Bins.
    double binOrigin = 0, binWidth = 1;
    int lastBin = 0;
    double binCounts[kBinSlots] = {};
    // Values too far from the others to get bins of their own, shown in the outermost bins in use (bin 0
    // and lastBin): no value that is a number is ever left out of the bars.
    double farBelow = 0, farAbove = 0;
    bool hasBins = false;
    // The bins hold samples counted as the run delivered them, which a monitored run does not store.
    bool liveCounts = false;
    HistogramBulk bulk;
};

class HistogramDisplay : public DisplayBase {
public:
    static constexpr platform::com::IID kInterfaceId = IID_IHistogramDisplay;

    HistogramDisplay();
    ~HistogramDisplay() override;

    // ---- Slots ----
    VX_DISPLAY_SLOTS
    VX_DISPLAY_EXPORT_SLOTS

    // ---- Inputs (HistogramInputs.cpp) ----
    void ResetInput(HistogramInput& in, int id);
    void FreeInput(HistogramInput& in);
    void RefreshInfo(HistogramInput& in);
    void GroupPanes();
    bool SharesPane(const HistogramInput& a, const HistogramInput& b) const;
    bool SameYQuantity(const HistogramInput& a, const HistogramInput& b) const;
    void MakeActive(HistogramInput& in);
    void InvalidateRect(const platform::Rect& r);
    bool IsInputId(int id) const { return id >= 0 && id < inputCount; }
    int PaneOf(const HistogramInput& in) const { return in.paneNumber; }
    HistogramInput& PaneMain(const HistogramInput& in);

    // ---- Bins (HistogramBins.cpp) ----
    static void EmptyBins(HistogramInput& in);
    static void PlaceOrigin(HistogramInput& in, double v);
    // The bin of v, growing the bins downwards or upwards when needed. A value that would need more than
    // 1001 places gets none of its own (one warning per run-state or width change): the outermost bin in
    // use on its side shows it, and *far tells the side (-1 below, 1 above, else 0).
    int FindBin(HistogramInput& in, double v, int* far = nullptr);
    // Counts v (FindBin's bin, or the far count of its side); the bin whose bar shows it.
    int CountValue(HistogramInput& in, double v);
    static void AddCount(HistogramInput& in, int bin, int far);
    // What bin i's bar shows: its count, with the far values in the outermost bins in use.
    static double BinCount(const HistogramInput& in, int bin) {
        return in.binCounts[bin] + (bin == 0 ? in.farBelow : 0) + (bin == in.lastBin ? in.farAbove : 0);
    }
    static int LookUpBin(const HistogramInput& in, double v);  // -1 when v lies outside the bins in use
    bool InSelection(const HistogramInput& in, const SampleRecord& s) const;
    // Counts the stored samples into emptied bins, the automatic origin placed first. One reading of the
    // store when the samples' spread shows that none of them is far (the usual run).
    void CountStored(HistogramInput& in);
    // Counts the stored samples into the bins as they are; values outside the run's ordinary span count
    // as far values (they would only stretch the bins to where the axes never show them).
    void CountStoredValues(HistogramInput& in);
    // The name the x axis title gives an input's values: the measurement's name, or, for data typed in
    // (whose measurements carry stock names such as "Y"), the name of its column.
    static WString ColumnName(const HistogramInput& in);
    // The span of the stored values that are numbers, leaving out values so far from the rest that they
    // only ever fill the outermost bins; false when no stored value is a finite number. Kept in in.bulk.
    bool StoredBulk(HistogramInput& in, double& low, double& high);
    // The same found again: from one reading's spread when it answers (spreadFirst), else exactly.
    bool FindStoredBulk(HistogramInput& in, double& low, double& high, bool spreadFirst);
    // The first stored value inside that span, from which the automatic origin is placed.
    bool FirstBulkValue(HistogramInput& in, double& value);
    void Replay(HistogramInput& in);
    // New bins for the pane (every pane with singlePane); with fitCounts the count axis follows the new
    // bars at once (FitCountAxis).
    void ApplyBinSettings(HistogramInput& changed, bool fitCounts = true);
    double StackedHeight(const HistogramInput& in, int bin) const;
    void WarnOverflow();

    // ---- Scaling and layout (HistogramScaling.cpp) ----
    struct Extents {
        double x0, x1, y0, y1;
    };
    bool InputExtents(HistogramInput& in, Extents& out);
    bool PaneExtents(HistogramInput& in, Extents& out);
    void AutoScale(HistogramInput& in);
    void CountPane(HistogramInput& main);
    // After new bins: the pane's bars counted at once and its count axis fitted to them (automatic scaling
    // on) or raised to cover the highest, so that no bar is cut at the top.
    void FitCountAxis(HistogramInput& in);
    bool FitNotes(HistogramInput& main);
    void FollowData(HistogramInput& in, double v, double h);
    bool ApplySmallestRanges(HistogramInput& in);  // true when both axes were clamped
    void Recompute(HistogramInput& in);
    void RoomBelowZero(HistogramInput& in);
    void LayoutPanes();
    void LayoutInput(HistogramInput& in);
    void ShareRanges(HistogramInput& main);
    void ShareAllPanes();
    void SendXRange(HistogramInput& from, bool withY);
    void Zoom(HistogramInput& in, double percent);
    bool ZoomStep(HistogramInput& in);
    void ZoomToBox(HistogramInput& in, const platform::Rect& box);
    void Pan(HistogramInput& in, int dx, int dy);
    void Beep();
    int XPixel(const HistogramInput& in, double x) const;
    int YPixel(const HistogramInput& in, double y) const;
    int XPixelClamped(const HistogramInput& in, double x) const;
    int YPixelClamped(const HistogramInput& in, double y) const;
    double XValue(const HistogramInput& in, int px) const;
    double YValue(const HistogramInput& in, int py) const;

    // ---- Drawing (HistogramDrawing.cpp) ----
    void DrawGrid(HistogramInput& in);
    void DrawBars(HistogramInput& in);
    void DrawBar(HistogramInput& in, int bin);
    // The pixels of a bar (the style's rules, clamped conversions); false when it has none. *topValue, when
    // given, is the count its top stands for (in a stack, the sum up to it).
    bool BarRect(const HistogramInput& in, int bin, platform::Rect& out, double* topValue = nullptr) const;
    void DrawXAxis(HistogramInput& in);
    void DrawYAxis(HistogramInput& in);
    // The legend: whether this input draws one (its pane's, or the front input's with singlePane 1), its
    // rows and size, its place (PlaceLegend, before the bars are drawn) and its painting.
    bool ShowsLegend(const HistogramInput& in) const;
    std::vector<HistogramInput*> LegendRows(const HistogramInput& in);
    // A row's text, its source name numbered (0: as it is) so that rows that would read alike are told apart.
    static WString LegendRowText(const HistogramInput& r, int number = 0);
    // The legend's rows and line height in font 15, its distances at the print scale.
    struct LegendLines {
        double scale = 1;
        int line = 0;
        std::vector<HistogramInput*> rows;
        std::vector<WString> texts;  // each row's, named apart
        int Scaled(int d) const { return int(d * scale + 0.5); }
    };
    LegendLines MeasureLegendLines(HistogramInput& in);
    platform::Size LegendSize(HistogramInput& in);
    void PlaceLegend(HistogramInput& in);
    // The legend was dragged away from its usual place: it stays at its fractions of the plot.
    static bool LegendMovedByUser(const HistogramSettings& s);
    void MarkBars(HistogramInput& in);
    void DrawLegend(HistogramInput& in);
    void DrawRunMarker(HistogramInput& in, int x, int y, bool highlight);
    void MoveWaitingMarker(HistogramInput& in, double v, int bin);
    void DrawFocusFrame();
    void DrawTool(HistogramInput& in);
    WString NumberText(double v, const HistogramTicks& ticks) const;

    // ---- Saved state, preferences and export (HistogramState.cpp) ----
    // The four layout values; applying them regroups and lays out every pane.
    struct Layout {
        int paneArrangement, singlePane, overlayMode, keepAllRuns;
    };
    void ApplyLayout(const Layout& layout);
    // Reads the display fields of a record: the layout values into `aside` (straight into the display
    // when null), the active position into `activePosition` when given.
    void ReadDisplayFields(TaggedFile& record, Layout* aside, int* activePosition);
    void WriteDisplayFields(TaggedFile& record, int activePosition);
    void ReadInputRecord(TaggedFile& record, HistogramInput& in);
    // The per-type defaults record: the display fields, record 1000 into `defaults`, the layout values.
    void ReadDefaults(TaggedFile& record);
    int WriteInputRecord(TaggedFile& record, HistogramInput& in);
    // The x value standing for bin i in created data and the export: the bin's centre.
    static double BinCentre(const HistogramInput& in, int bin) { return in.binOrigin + (bin + 0.5) * in.binWidth; }
    void CreateDataFromBins();

    // ---- Tool bar and keys (HistogramToolBar.cpp) ----
    void AddToolBarButtons();
    void UpdateButtonStates();
    void RemoveActiveData();
    void ToolOn(HistogramInput& in, int px, int py);
    void ToolOff(HistogramInput& in);
    void SetSecondPoint(HistogramInput& in, int px, int py);
    void RemoveSecondPoint(HistogramInput& in);
    void RebuildToolLayers(HistogramInput& in);
    void MoveToolPoint(HistogramInput& in, int mode, int px, int py);
    void PlaceToolPixels(HistogramInput& in);
    void BringPartToTop(HistogramInput& in, int part);
    void SendSettingsToPane(HistogramInput& from);

    // ---- Pointer (HistogramMouse.cpp) ----
    struct Hit {
        int kind = -1;  // -1: nothing
        HistogramInput* input = nullptr;
        int area = 0;
        GraphNote* note = nullptr;
        int edge = 0;
        platform::Rect rect{};
    };
    Hit HitTest(int x, int y);
    void Stretch(HistogramInput& in, bool xAxis, int p);
    void ShowCursorFor(const Hit& hit);
    // The settings dialog at a page (0..5, 9 for the preferences): 0 applied, 4 cancelled
    // (HistogramDialog.cpp).
    int EditSettings(int page);

    // ---- Fields ----
    HistogramInput inputs[kMaxHistogramInputs];
    int inputCount = 0;
    HistogramInput defaults;
    int paneTable[kMaxHistogramInputs][kMaxHistogramInputs];
    int paneCount = 0;
    int zOrder[kMaxHistogramInputs];
    HistogramInput* activeInput = nullptr;
    int runState = 0;
    bool runActive = false, replaying = false, overflowWarning = true, hasFocus = false, busy = false;
    // While a count may still be thrown away, its overflow is noted here instead of told.
    bool holdOverflow = false, heldOverflow = false;
    bool rendering = false;
    int dragMode = 0;
    HistogramInput* hitInput = nullptr;
    Hit pressHit;
    platform::Point pressPoint{}, lastPoint{}, toolOffset{};
    // A stretch: the values under the press, each axis's fixed point (0 minimum, 1 maximum, 2 and 3 zero
    // from the positive or negative side) and the zero pixels of the press.
    double stretchValue[2] = {};
    int stretchFixed[2] = {};
    platform::Point stretchZero{};
    bool zoomBoxMode = false, noteMode = false;
    platform::Rect bandRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::Rect displayRect{}, innerRect{};
    platform::Rect paintClip{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    // Display settings.
    int paneArrangement = 0, singlePane = 0, overlayMode = 1, keepAllRuns = 1;
    bool linkAxes = false, quickRedraw = false;
    int reserved8 = 10;
    bool useRunColours = true;
    bool buttons[11] = {true, true, true, true, true, true, true, true, true, true, true};
    int lastOverlayMode = 1;
    int beeps = 0;
    // The module's four pens: two light colours and the tools' two dotted inverting pens.
    static DrawStyle gridMajorStyle, gridMinorStyle, toolDotStyle, toolLineStyle;
    static int livingDisplays;
};
