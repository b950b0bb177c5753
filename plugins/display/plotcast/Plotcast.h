// Plotcast, the XY graph display: up to 20 inputs, grouped into graphs and Y axes, each drawn against
// its own ranges. The model operations are public so that the module's tests can reach them in-process.
#pragma once
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "PlotRecords.h"
#include "display/DisplayBase.h"
#include "display/DisplaySlots.h"
#include "platform/gui/dc.h"

// {31B7B559-FD30-11D0-835B-006097DF6F3A}
inline constexpr platform::com::CLSID CLSID_Plotcast = {
    0x31B7B559, 0xFD30, 0x11D0, {0x83, 0x5B, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

class Plotcast : public DisplayBase {
public:
    // Markers are stamped from a bitmap of the glyph, drawn once per glyph, font and colours and copied
    // without its background: the pixels of drawing the text, at a fraction of its cost.
    struct MarkerStamp {
        std::u16string glyph;
        platform::gui::Font font;
        COLORREF text = 0, back = 0, key = 0;
        bool opaque = false;
        uint32_t align = 0;  // the context's text alignment, less the current-position flag
        int margin = 0, advance = 0;
        platform::gui::Bitmap bitmap;
        platform::gui::DeviceContext source;
        platform::Rect ink{};    // the glyph's pixels, relative to the text's reference point
        bool oneColour = false;  // every pixel of the glyph is the text colour
    };
    Plotcast();
    ~Plotcast() override;

    // ---- Slots ----
    VX_DISPLAY_SLOTS
    VX_DISPLAY_EXPORT_SLOTS

    // ---- Saved state and defaults (PlotState.cpp) ----
    void SetFactoryDefaults();
    void WriteHeader(TaggedFile& record);
    void ReadHeader(TaggedFile& record, GraphSettings& target, int* activeId);
    void WriteInputSettings(TaggedFile& record, const PlotInput& in);
    void ReadInputSettings(TaggedFile& record, PlotInput& in);
    // Reads the first input record of a defaults record into the template; false when there is none.
    bool ReadTemplate(TaggedFile& defaults);

    // ---- Tool bar and commands (PlotToolBar.cpp) ----
    int AddToolBarButtons();
    void UpdateButtonStates(PlotInput& in);
    void ApplyStatisticsChoice(PlotInput& in);

    // ---- Keys and data commands (PlotKeys.cpp) ----
    bool ReferencePoint(PlotInput& in, double& x, double& y);
    void OffsetSamples(PlotInput& in, double dx, double dy);
    void MoveOverlays(PlotInput& in, double dx, double dy);
    void ShiftToOrigin(PlotInput& in, bool x, bool y);
    void ShiftSelectionToOrigin(PlotInput& in, bool x, bool y);
    void CopyShifted(PlotInput& in, double dx, double dy, bool cropToBox);
    void DeleteSelectionOrInput();
    void ShowGraphHelp();
    bool IsEditable(const PlotInput& in) const { return in.source.editable != 0; }

    // ---- Mouse, drops and sketching (PlotMouse.cpp) ----
    void StartSketch(PlotInput& in, int x, int y);
    void ContinueSketch(PlotInput& in, int x, int y);
    void EndSketch(PlotInput& in, int x, int y);
    void SetIdleCursor();

    // ---- Settings dialog (PlotSettingsDialog.cpp) ----
    int EditSettings(int startPage);

    // ---- Inputs (PlotInputs.cpp) ----
    void AttachInput(PlotInput& in);
    void PrepareNewInput(PlotInput& in, int id);
    void InitInputFromTemplate(PlotInput& in);
    void ClearInput(PlotInput& in, int id);
    static void CopyInput(PlotInput& to, const PlotInput& from);
    void FreeInputResources(PlotInput& in);
    void SelectActiveInput(PlotInput& in);
    void ChoosePens(PlotInput& in);
    bool IsValidInputId(int id) const { return id >= 0 && id < inputCount; }
    bool IsCurveFitWithData(const PlotInput& in) const;
    void MoveIdToFront(PlotInput& in);
    int IndexOf(const PlotInput* in) const { return int(in - inputs); }

    // ---- Conversions (PlotAxes.cpp; the clamped ones here, inline for the replay's loop) ----
    // Truncates toward zero, or clamps to kOutside pixels beyond lo/hi; NaN counts as below the plot.
    static constexpr int kOutside = 100;
    // One expression of selects: a loop of them keeps no branch per point that the data decides.
    static int Clamped(double p, int lo, int hi) {
        const double low = lo - kOutside, high = hi + kOutside;
        // A comparison with NaN is false: NaN takes the low side. Selects the compiler makes min/max of.
        const double up = p > low ? p : low;
        return int(up < high ? up : high);
    }
    // Offsets from the axis start through halves (PlotRecords.h): a value near DBL_MAX on an axis from near
    // -DBL_MAX still lands on its pixel.
    static double Offset(double v, const AxisState& a) { return HalfSpan(a.min, v) * (a.scale * 2); }
    int XToPixel(double x, const PlotInput& in) const {
        const platform::Rect& r = in.plotArea;
        return Clamped(Offset(x, in.xAxis) + r.left, r.left, r.right);
    }
    int YToPixel(double y, const PlotInput& in) const {
        const platform::Rect& r = in.plotArea;
        return Clamped(r.bottom - Offset(y, in.yAxis), r.top, r.bottom);
    }
    int XToPixelUnclamped(double x, const PlotInput& in) const;
    int YToPixelUnclamped(double y, const PlotInput& in) const;
    double PixelToX(int px, const PlotInput& in) const;
    double PixelToY(int py, const PlotInput& in) const;
    void ValueToPoint(platform::Point& out, double x, double y, const PlotInput& in) const {
        out.x = XToPixel(x, in);
        out.y = YToPixel(y, in);
    }

    // ---- Extents (PlotAxes.cpp) ----
    struct Extent {
        double x0, x1, y0, y1;
    };
    bool InputExtent(PlotInput& in, Extent& out);
    // The least and greatest finite values of the input's samples (of its selection when it has one), in
    // place of statistics that reach an infinity or take values of rows that draw no point (pointsOnly:
    // only rows with both values count; false when there is none); an axis without a finite value keeps
    // its minimum above its maximum.
    bool FiniteExtent(PlotInput& in, DataStatistics& sx, DataStatistics& sy, bool pointsOnly);
    bool AxisExtent(PlotInput& in, Extent& out);
    struct RangeClass {
        int kind;
        double pos, neg;
    };
    void ClassifyRanges(PlotInput& in, RangeClass& x, RangeClass& y);
    void EqualizeScales(PlotInput& in);
    bool FitNotes(PlotInput& in);
    std::vector<GraphNote*> ShownAxisNotes(const PlotInput& in);
    static void ScalesFromPlot(PlotInput& in);  // pixels per unit from the plot size and the spans
    bool FitNotesAboutZero(PlotInput& in);

    // ---- Arrangement (PlotArrangement.cpp) ----
    bool SameXQuantity(const PlotInput& a, const PlotInput& b) const;
    bool SameYQuantity(const PlotInput& a, const PlotInput& b) const;
    bool CanShareGraph(const PlotInput& a, const PlotInput& b) const;
    static bool SameSourceName(const PlotInput& a, const PlotInput& b);
    void ResetLayout();
    void AssignAxes();
    void LayoutGraphs();
    void LinkAxes();
    void PlaceAxisStrips();
    void RecomputeTicks(PlotInput& in);
    void RecomputeAxes(PlotInput& in);
    void SetArrangement(int panelArrangement, int layoutMode, int addAlongside, int axisSharing, uint8_t axesAtEdges);
    static void CopyXRange(const PlotInput& from, PlotInput& to);
    static void CopyYRange(const PlotInput& from, PlotInput& to);
    void ShareOptions(PlotInput& in);
    void SyncRangesOnAxis(PlotInput& in);
    void LinkGraphRanges(PlotInput& in, bool x, bool y);
    void ShiftOtherAxes(PlotInput& in, int dy, bool copyX, bool shiftY);
    void FollowExamine(PlotInput& in, bool x, bool y);
    int YLabelWidth(PlotInput& in);
    int XLabelHeight(PlotInput& in);
    int YStripWidth(PlotInput& in);
    int XAxisHeight(PlotInput& in);
    static void ClearTickLabels(TickLabel* labels);
    void InvalidatePlot(const PlotInput& in);
    void ResetPreviousPoint(PlotInput& in) { in.previous = PreviousPoint{}; }
    PlotInput* Primary(const PlotInput& in);  // member 0 of the input's axis

    // ---- Scaling (PlotScaling.cpp) ----
    void AutoScale(PlotInput& in);
    // A curve fit's note anchor: the fit's sample nearest the middle of the input's ranges (that middle when
    // there is none); moving it keeps the note's offset and measures the note again.
    void FitNoteAnchor(PlotInput& in, double& x, double& y);
    void MoveFitNoteAnchor(PlotInput& in);
    void GrowRangesLive(double x, double y, PlotInput& in);
    bool Zoom(PlotInput& in, double percent);
    bool CheckRanges(PlotInput& in);
    int Pan(int dx, int dy, PlotInput& in);
    // Axis stretching by mouse mode 8 (X) or 9 (Y); the press is taken with TakeStretchPress.
    void StretchAxis(int x, int y, PlotInput& in);
    void TakeStretchPress(int x, int y, PlotInput& in);
    void AxisQuadrant(int x, int y, const PlotInput& in, int* xKind, int* yKind) const;
    void Beep();

    // ---- Frame drawing (PlotDrawing.cpp) ----
    void DrawGrid(PlotInput& in);
    static bool CrowdsLabel(const platform::Rect& label, const platform::Rect& last);
    void DrawXAxis(PlotInput& in);
    void DrawYAxis(PlotInput& in);
    int MeasureYTitle(PlotInput& in, bool withNames, bool withKeys, bool withUnits, WString& text);
    void DrawYTitle(PlotInput& in, int x, int bottom, bool withNames, bool withKeys);
    void DrawActiveFrame(const platform::Rect& area, bool focused);
    void ShowLimitMessage(unsigned textId, int kind);

    // ---- Data path and painting (PlotPainting.cpp) ----
    // One sample of an input, from ReceiveData or from a replayed run (the drawing context locked).
    void TakeSample(double x, double y, int32_t index, PlotInput& in);
    static void ReceiveRun(void* context, const uint32_t* indexes, const double* values, uint32_t count, int32_t dims);
    void PlotSample(double x, double y, PlotInput& in);
    // A painted sample outside the ranges: noted for its edge mark when its X is shown and its Y lies
    // beyond the autoscaled Y range.
    void NoteBeyond(double x, double y, int px, PlotInput& in);
    void DrawBeyondMarks(PlotInput& in);
    void ReplayInput(PlotInput& in, int pass);
    void DrawErrorBars(double x, double y, int px, int py, PlotInput& in);
    void DrawMarker(int px, int py, bool selected, PlotInput& in);
    const MarkerStamp* MarkerStampFor(bool opaque);
    void DrawFillSlice(int px, int py, bool selected, PlotInput& in);
    void DrawRunLabel(int px, int py, bool highlight, PlotInput& in);
    void DrawSegment(int x0, int y0, int x1, int y1, PlotInput& in, bool selected);
    // The legend of one axis as measured: the texts of its lines, the statistics columns, the line metrics.
    struct LegendLayout {
        struct Line {
            PlotInput* input = nullptr;
            WString source, measurement, run;
            WString stats[6];
            int axis = 0;
        };
        std::vector<Line> lines;
        bool shownStat[6] = {};
        int statColumns = 0, widestLine = 0, widestStat = 0, textHeight = 0, lineHeight = 0;
        double scale = 1;
    };
    // Sizes and places the legend of the input's axis (its primary input's), storing its box in the axis's
    // options; false when it has no lines or nothing to measure with.
    bool MeasureLegend(PlotInput& in, LegendLayout& out);
    void DrawLegend(PlotInput& in);
    // Keeping the legend and the fit box off the data (FreeGround): whether a box meets what the inputs of a
    // plot drew; the first free place among the candidates (else the first that meets no other box, else the
    // first); the fit boxes placed before their notes are drawn.
    bool MeetsDrawn(const platform::Rect& box, const platform::Rect& plot) const;
    platform::Rect FreePlace(const platform::Rect& plot, const std::vector<platform::Rect>& candidates,
                             const std::vector<platform::Rect>& avoid, bool* free) const;
    void PlaceFitNotes();
    void PlacePageFitNote(const GraphNote& stored, GraphNote& copy, const platform::Rect& area) override;
    void WatchFreeBoxes(PlotInput& in, platform::Point p);
    // The legends placed by this paint, in order: each keeps off those before it; fit boxes keep off all.
    std::vector<std::pair<const PlotInput*, platform::Rect>> placedLegends;
    // The fit boxes placed on the page by the last print, in page units.
    std::vector<platform::Rect> pageFitNotes;
    // The texts the last paint wrote (tick numbers, axis titles, legends, fit boxes), over the display.
    FreeGround written;
    void DrawSelectionFrame(PlotInput& in);
    platform::Rect SelectionPixels(const PlotInput& in) const;
    // The members of the input's axis (every axis of its graph when the layout mode is not 0), in order.
    std::vector<PlotInput*> LegendInputs(PlotInput& in);

    // ---- Examine, delta and tangent tools (PlotOverlays.cpp) ----
    void DrawOverlays(PlotInput& in);
    void EraseOverlays(PlotInput& in);
    void RedrawAllOverlays();
    void DrawOverlayKind(PlotInput& in, int kind);
    void PushOverlay(PlotInput& in, int kind);
    void RemoveOverlay(PlotInput& in, int kind);
    void MoveOverlayToTop(PlotInput& in, int kind);
    void RebuildOverlayStack(PlotInput& in);
    void StartExamine(PlotInput& in);
    void StartSecondPoint(PlotInput& in, int px, int py);
    void EndSecondPoint(PlotInput& in);
    void EndExamine(PlotInput& in);
    void StartTangent(PlotInput& in);
    void EndTangent(PlotInput& in);
    void DragExaminePoint(PlotInput& in, int px, int py);
    void TrackExamine(PlotInput& in, int px, int py);
    void SetPoint1(PlotInput& in, double x, double y);
    void SetPoint1X(PlotInput& in, double x);
    void SetPoint1Y(PlotInput& in, double y);
    void SetPoint2(PlotInput& in, double x, double y);
    // An examine point moved to (x, y), snapped to a sample where one is near, and redrawn there.
    void PlacePoint(PlotInput& in, AnalysisPoint& pt, double x, double y);
    void StepPoint1(PlotInput& in, int n);
    void StepPoint2(PlotInput& in, int n);
    void StepTangent(PlotInput& in, int n);
    // A marked point (an examine point or the tangent's) moved n samples along its input and redrawn there;
    // `placed` finishes it at its new sample.
    template <class Marker, class Placed>
    void StepMarker(PlotInput& in, Marker& m, int n, Placed placed);
    void MoveTangentTo(PlotInput& in, int px, int py);
    void ComputeTangent(PlotInput& in, int sampleIndex);
    bool SnapToSample(PlotInput& in, double& x, double& y, int& index);
    void DrawCrosshair(PlotInput& in);
    void DrawExamineLabel(PlotInput& in);
    // The difference line from point 2 towards point 1 along x (along y when `vertical`), with a head at
    // point 2 where there is room.
    void DrawDifferenceLine(PlotInput& in, bool vertical);
    void DrawXDifferenceLine(PlotInput& in);
    void DrawXDifferenceLabel(PlotInput& in);
    void DrawYDifferenceLine(PlotInput& in);
    void DrawYDifferenceLabel(PlotInput& in);
    void DrawDeltaLine(PlotInput& in);
    void DrawDeltaLabel(PlotInput& in);
    void DrawTangentLine(PlotInput& in);
    void DrawTangentLabel(PlotInput& in);
    // The pointer in client coordinates (the container window's cursor position).
    platform::Point PointerInClient();
    // Saves the pixels under a label's box; false when no bitmap could be made.
    bool SaveLabelBackground(SavedBackground& rec, const platform::Rect& box, const PlotInput& in);
    // A label's text at (left, base) in `colour`, on white.
    void WriteLabelText(int left, int base, const WString& text, const ColorEntry& colour);
    // A readout on white beside the anchor pixel: `gap` pixels to its right (to its left at the plot's
    // right edge), above it (below at the top edge), over the background saved in `rec`. False, with
    // `rec` reset and nothing drawn, when the background cannot be saved.
    bool DrawReadoutLabel(PlotInput& in, const WString& text, int px, int py, int gap, SavedBackground& rec,
                          const ColorEntry& colour);
    platform::Rect OverlayClip(const PlotInput& in) const;

    // ---- Hit testing, selection and zoom boxes (PlotHitTest.cpp) ----
    bool HitTest(bool press, int x, int y);
    void BeginSelectionBox(PlotInput& in, int x, int y);
    void DragSelectionBox(PlotInput& in, int x, int y);
    void ApplySelectionBox(PlotInput& in, int dx, int dy, int reason);
    void EndSelectionBox(PlotInput& in);
    void ZoomToBox(PlotInput& in);
    void DropLegend(PlotInput& in);
    bool UnselectAllNotes();
    bool DeleteSelectedNotes();

    // ---- Fields ----
    PlotInput templateInput;
    PlotInput inputs[kMaxPlotInputs];
    int inputCount = 0;
    int plotCount = 0;
    int graphCount = 0;
    PlotLayout layout{};
    platform::Rect displayArea{};
    platform::Rect plotFrame{};
    uint8_t painting = 0;
    uint8_t rendering = 0;
    uint8_t noteTool = 0, sketchTool = 0, boxTool = 0;
    uint8_t fillPass = 0;
    // Within one replay (or one live sample) the pen of the segments and font 21 stay selected while
    // nothing else is drawn: they are selected again only after a decoration.
    const DrawStyle* segmentStyle = nullptr;
    bool sampleFontSet = false;
    std::vector<MarkerStamp> markerStamps;
    bool markerStampsOff = false;  // test seam: markers drawn as text
    // A replay hands the rasteriser runs of joined segments as one polyline. Where every stroke of the
    // input is one colour (lines and markers, nothing highlighted), the picture does not depend on the
    // order of drawing: the runs wait until the replay ends and a marker already stamped at a pixel is
    // not stamped again.
    std::vector<platform::Point> pendingLine;
    platform::Point owedPosition{};  // where the joined segments leave the current position
    bool positionOwed = false;
    bool joinSegments = false;      // this replay may join segments
    bool segmentsJoinable = false;  // the segment pen (joinedPen) is thin and solid
    platform::gui::Pen joinedPen;
    bool oneColourReplay = false;
    std::vector<uint8_t> stampedMarkers;  // by pixel of stampArea
    platform::Rect stampArea{};
    bool plainReplay = false;  // test seam: samples one by one, every segment and marker drawn on its own
    // Lines only in one colour with a copying pen: the picture is the union of the segments' pixels, so a
    // short segment whose box is already wholly of that colour on the surface changes nothing and is not
    // drawn.
    struct CoverCheck {
        static constexpr int kLargest = 16;  // a segment's box at most this many pixels each way is checked
        bool on = false;
        platform::Rect area{};
        COLORREF colour = 0;
        // By pixel of area, one bit each, rows of rowBytes: found of the line's colour (it stays so).
        std::vector<uint8_t> known;
        size_t rowBytes = 0;
        uint64_t skipped = 0;      // segments not drawn (counted for the tests)
        uint64_t skippedWide = 0;  // of them, those longer than a small box
        // A segment's box in the map: its first row's piece, the box's bits in each row piece, its rows.
        struct Box {
            uint8_t* first;
            uint32_t mask;
            int rows;
            platform::Rect pixels;
        };
        static uint32_t Bits(const uint8_t* p) {
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        // The map's place, held apart so that a loop keeps it in registers while it writes elsewhere.
        struct Map {
            platform::Rect area;
            uint8_t* known;
            size_t rowBytes;
        };
        Map TheMap() { return {area, known.data(), rowBytes}; }
        static void SpanOf(int v0, int v1, int* lo, int* hi);
        static bool BoxOf(const Map& m, int x0, int y0, int x1, int y1, Box* out);
        static bool AllKnown(const Box& box, size_t rowBytes);
        // A longer segment's box, checked in the map only: at most this many pixels each way (a row of it is
        // one masked piece of 64 bits).
        static constexpr int kWidest = 56;
        static bool WideKnown(const Map& m, int x0, int y0, int x1, int y1);
        // Whether the segment's box is small, in the map and every pixel of it known of the line's colour.
        static bool KnownDrawn(const Map& m, int x0, int y0, int x1, int y1) {
            Box box;
            return BoxOf(m, x0, y0, x1, y1, &box) && AllKnown(box, m.rowBytes);
        }
    } cover;
    void BeginCover(const PlotInput& in);
    bool CoveredOnSurface(const CoverCheck::Box& box);
    void JoinSegment(int x0, int y0, int x1, int y1);
    void JoinUncovered(int x0, int y0, int x1, int y1);
    void JoinPoints(int x0, int y0, int x1, int y1);
    bool SegmentMayShow(const PreviousPoint& prev, platform::Point p, bool inRange) const {
        return SegmentMayShow(prev.x, prev.y, prev.inRange, p, inRange);
    }
    bool SegmentMayShow(int x0, int y0, bool in0, platform::Point p, bool inRange) const;
    bool PlainLinesOnly(const PlotInput& in) const;
    void PlotPlainLines(const uint32_t* indexes, const double* values, uint32_t count, int32_t dims, PlotInput& in);
    void FlushLine();
    void BeginStrokes(PlotInput& in, int pass);
    // Hit test results.
    int hitKind = 0, hitEdge = 0, cursorIndex = 15;
    GraphNote* hitNote = nullptr;
    platform::Rect hitRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    // The selection or zoom box being dragged: its press point, its last pointer and its frame.
    platform::Point boxPress{}, boxLast{};
    platform::Rect boxFrame{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    bool boxFrameShown = false;
    // Test seam: the next n saves of a label's background fail as when no bitmap can be made.
    int failBackgroundSaves = 0;
    uint8_t limitBeepPending = 0;
    uint8_t zoomLimited = 1;
    platform::Rect paintArea{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    PlotInput scratchInput;
    GraphSettings settings;
    uint8_t toolButtons[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t toolFlag = 1;
    // While the graph writes samples itself, DataHasChanged only collects the reasons.
    int deferChanges = 0;
    int32_t changesDeferred = 0;
    // Mouse: press and last position, drag offsets, the pixels of zero of the press's input.
    platform::Point pressPoint{}, lastPoint{};
    int dragOffsetX = 0, dragOffsetY = 0;
    int zeroPixelX = 0, zeroPixelY = 0, zeroKindX = 0, zeroKindY = 0;
    bool dragRefused = false;
    platform::Rect dropTarget{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    int dropStrip = 0;  // 0 none, 1 X strip, 2 Y strip
    platform::Point sketchLast{};
    int previousAxisSharing = 2;
    int lastAxisSharing = 2;  // the last non-zero axisSharing
    int runState = 0;
    uint8_t restoring = 0;
    uint8_t addingInput = 0;
    int mouseMode = 0;
    uint8_t live = 0;
    uint8_t active = 1;
    PlotInput* hitInput = nullptr;
    PlotInput* activeInput = inputs;
    DataHandle* capturedHandle = nullptr;
    uint8_t captureHandle = 0;
    int beepCount = 0;
    // The press of an axis stretch: the values under the pointer, the pixels of zero and the kinds.
    double stretchAnchorX = 0, stretchAnchorY = 0;
    int stretchZeroX = 0, stretchZeroY = 0;
    int stretchKindX = 0, stretchKindY = 0;  // beeps sounded, for diagnostics

    // The five styles shared by every graph of the process.
    static DrawStyle tangentStyle, deltaLineStyle, crosshairStyle, minorGridStyle, majorGridStyle;
    static int instanceCount;
};
