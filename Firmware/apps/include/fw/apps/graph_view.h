// The plot of one graph page (and of the calculator's graph): up to two panes, each a data source with
// one of its runs and its axes, laid out on the LCD with tick labels, titles and legends, drawn in five
// chained layers (base, data, tools, labels, notes) and plotted a few points per idle call while sampling.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/NumberFormat.h"
#include "fw/apps/graph_axis.h"
#include "fw/graphics/canvas.h"
#include "fw/measurement/note_markers.h"
#include "fw/string/wstring.h"

namespace fw {

class GuiWindow;
class GuiStringList;
class LoggerDataSource;
class RunData;
class GraphPane;
class RecordSink;
class FormObserver;
class GuiMenu;
class SpectrometerSensor;
class TabControl;

// The marker of a note on its data point: a small flag whose foot is the point.
class GraphNoteMarker : public NoteMarker {
public:
    uint16_t key = 0;
    int16_t x = 0, y = 0;
    bool visible = false;
    int state = 0;  // 3: selected
    DataNote* note = nullptr;

    int ControlState() const override { return state; }
    MarkerRect Rect() const override;
    MarkerRect SecondRect() const override { return {}; }
    uint8_t Flag() const override { return note ? note->flag() : 0; }
    DataNote* Note() const override { return note; }
    uint32_t SecondKey() const override { return note ? note->key() : 0; }
    void Draw(GuiCanvas& canvas) const;
};

// The key of a note's marker in a pane.
inline uint16_t NoteMarkerKey(int pane, uint16_t noteNumber) {
    return uint16_t((pane << 12) | ((noteNumber + 200) & 0xFFF));
}
inline constexpr uint16_t kNoNoteMarker = 31;

// Graph modes (also the menu command ids and the stored values).
enum : int32_t {
    kGraphSingle = 0,
    kGraphTwoMeasurements = 19,
    kGraphTwoRuns = 20,
    kGraphTwoGraphs = 21,
    kGraphSpectrum = 62
};

// Analysis tools (the command ids of the tools menu).
enum : int32_t {
    kToolNone = 0,
    kToolLinearFit = 22,
    kToolStatistics = 23,
    kToolSlope = 24,
    kToolArea = 27,
    kToolDerivative = 28,
    kToolCoordinateMarker = 67
};
// The other tools' values.
enum : int32_t { kToolDelta = 25, kToolSmart = 26, kToolTrigger = 29, kToolZoom = 63 };

// Trigger stop conditions: none, stop at the stop value, one scope sweep.
enum : int32_t { kStopNone = 0, kStopAtValue = 1, kStopSweep = 2 };

// Interaction mode bits.
enum : uint32_t {
    kModeMoveX = 1,
    kModeMoveY = 2,
    kModeMoveY2 = 4,
    kModeMoveAll = 7,
    kModeScaleX = 8,
    kModeScaleY = 16,
    kModeScaleY2 = 32,
    kModeScaleAll = 56,
    kModeZoom = 64,
    kModeZoomCorner = 128,
    kModeDragA = 256,
    kModeDragB = 512,
    kModeDragLevel = 1024,
    kModeMoveNote = 2048,
    kModeDragStop = 4096,
    kModeNoteSteps = 0x8000
};

// Label controls of a view (ids before the view's id offset).
enum : uint16_t {
    kLabelRun0 = 43,
    kLabelRun1 = 44,
    kLabelXTitle = 45,
    kLabelXUnits = 46,
    kLabelYTitle = 47,
    kLabelY2Title = 48,
    kLabelYUnits = 49,
    kLabelY2Units = 50
};

inline constexpr int kPointsPerStep = 32;
inline constexpr uint32_t kDataFlushMs = 100;
inline constexpr int kLegendBoxWidth = 50, kLegendBoxHeight = 8;

class GraphCursor {
public:
    GraphPane* pane = nullptr;
    uint32_t index = 0;
    float x = 0, y = 0;
    bool visible = false;
    bool hiddenWhileDragging = false;
    uint16_t iconWidth = 16, iconHeight = 16;
    int16_t hotX = 8, hotY = 8;
    uint16_t icon = 0;

    // Reads the point at `at` from the pane's source and run; labels make x the 1-based index.
    bool MoveTo(uint32_t at, bool xIsLabel);
};

class GraphPane {
public:
    LoggerDataSource* source = nullptr;
    uint16_t run = 0;
    WString runLabel;
    uint32_t firstVisibleIndex = 0;
    uint32_t lastIndex = 0;
    uint32_t nextIndex = 0;
    int16_t lastPixel[2] = {-1, -1};
    bool restart = true, receiving = false, firstVisibleFound = false, finished = false;
    // Stopped at the right edge: no later point of the run can be visible.
    bool atEdge = false;
    RunData* runNotes = nullptr;
    uint16_t index = 0;
    GraphAxis* xAxis = nullptr;
    GraphAxis* yAxis = nullptr;
    bool ownsX = false, ownsY = false;
    GraphCursor cursorA, cursorB, noteCursor, markerCursor;
    int32_t tool = kToolNone;
    std::map<uint16_t, std::unique_ptr<GraphNoteMarker>> noteMarkers;
    GuiRect dataRect;
    GuiRect smartBox;

    GraphPane() = default;
    GraphPane(const GraphPane&) = delete;
    GraphPane& operator=(const GraphPane&) = delete;
    virtual ~GraphPane();
    virtual GraphAxis* XAxis() { return xAxis; }
    virtual GraphAxis* YAxis() { return yAxis; }
    virtual LoggerDataSource* Source() { return source; }
    virtual uint16_t Run() { return run; }

    // Creates the axes this pane owns (pane 0 both, pane 1 its Y) and sets up its cursors.
    void Init(uint16_t paneIndex, GraphAxis* sharedX);
    void RecomputeRects(const GuiCanvas* canvas);

    // The pane record: the source's id (-1 for none) and the run (graph_state.cpp). Loading finds the
    // source among the registered ones (none when the id is not registered).
    int Save(RecordSink& sink) const;
    int Load(RecordSink& sink);
    static int SaveRecord(RecordSink& sink, const LoggerDataSource* source, uint16_t run);
};

struct PlottedPoint {
    int16_t x, y;
    uint32_t index;
};

class GraphView {
public:
    // Owner.
    GuiWindow* window = nullptr;
    GuiCanvas* canvas = nullptr;
    GuiRect rect;
    WString title;
    // The page's name in the Graph app ("Graph %d" when it was made).
    WString name;
    int32_t mode = kGraphSingle;
    GraphPane panes[2];
    GraphPane* active = nullptr;
    bool xIsLabel = false;

    // Display options.
    bool showXTickLabels = true, showXTitle = true, showYTickLabels = true;
    bool frame = false, originLines = true, markers = true, lines = true;
    int32_t gridStyle = 1;  // 1 lines, 2 dots, 0 none
    bool lockY = false;
    bool showDataCursor = true;
    uint16_t labelIdOffset = 0;

    // Follow state.
    bool autoscaleWhileSampling = true;
    bool followNewest = false, cursorFollow = false;
    uint16_t rememberedRun = 0;
    bool sampling = false;
    bool scopeMode = false;
    bool sweepRefresh = false;

    // Redraw state.
    uint32_t cursorRequest = 0;
    uint32_t readoutFlags = 0;
    uint32_t labelDirty = 0;
    bool notesRequest = false;
    bool shown = false;

    DrawLayer* layers[5] = {};
    bool unlinkedLayers = false;
    std::vector<int16_t> areaColumns;  // x, y pairs
    std::vector<PlottedPoint> points;
    ::NumberFormat readoutFormat;

    // The derivative trace: the last three points and the last derivative pixel (x -1 when none).
    float derivX[3] = {}, derivY[3] = {};
    int derivCount = 0;
    int16_t derivPixel[2] = {-1, -1};

    // Plotting flags kept across steps.
    bool dataRestarted = false, plottedThisPass = false, passComplete = false;
    bool lastStepRescaled = false;
    // Copies of the data layer to the screen made by plotting steps.
    uint32_t dataFlushes = 0;

    // The shared row height: font 1's height once a view was attached.
    static int16_t& RowHeight();

    explicit GraphView(bool showCursor = true);
    ~GraphView();
    GraphView(const GraphView&) = delete;
    GraphView& operator=(const GraphView&) = delete;

    void Attach(GuiWindow* owner);
    void CreateLayers(const GuiRect& r);
    void DestroyLayers();
    void Layout(const GuiRect& r);
    void UpdateAxisThickness();
    int ReadoutRows(int32_t tool) const;

    // Binding.
    bool SetPaneSource(int pane, GraphAxis* yAxis, LoggerDataSource* source, bool asMeasurementX);
    bool SetActivePaneSource(LoggerDataSource* source, bool asMeasurementX);
    void SelectPane(int index);
    void SetGraphMode(int32_t newMode, bool ensureSources, bool autoscale);
    void EnsureSources();
    void ValidateSources();
    // The source the application offers by default (the first visible measurement), skipping `skip`.
    static LoggerDataSource* (*&DefaultSource())(LoggerDataSource* skip);

    // Menu commands below 72 (tools, modes, options, Auto Scale, Toggle Active Data); true when handled.
    bool OnMenuCommand(uint16_t id);
    // Shows, checks and gives icons to the owning window's Tools and Graphs items after the page's state.
    void UpdateMenuState();

    // Note markers.
    void BindRunNotes(int pane, bool create);
    void UnbindRunNotes(int pane);
    void PlaceNoteMarker(DataNote* note, int pane);
    GraphNoteMarker* UpsertNoteMarker(DataNote* note, int x, int y, int pane);
    GraphNoteMarker* FindNoteMarker(uint16_t key);
    uint16_t NoteMarkerAt(int x, int y);
    void SelectNoteMarker(GraphNoteMarker* marker);
    int CountNoteMarkers() const;
    void HideNoteMarkers();
    void DrawNoteMarkers();
    // The note at cursor A's point, made and added to the run when there is none; false (after telling the
    // user) while the data cursor is hidden.
    bool GetNoteAnchor(DataNote** note, bool* isNew);
    void OnNoteRecorded(DataNote* note, int32_t kind);
    GraphNoteMarker* selectedMarker = nullptr;
    // When the note at cursor A gets selected after a pane change; none while not set.
    bool noteDeadlineSet = false;
    uint32_t noteDeadline = 0;

    // Window notifications.
    void OnActivate();
    void OnDeactivate();
    void OnSamplingStarted();
    void OnSamplingStopped();
    void OnIdle();
    bool IsBusy() const;

    // Redraw.
    void Refresh();
    void Replot(bool refreshNow);
    void ReplotData();
    void InvalidateTools(bool refreshNow);
    void InvalidateBase();
    // The notes stage is drawn again at the next idle call.
    void InvalidateNotes();
    void UpdateLabels();
    void RefreshLabelControls();
    void DrawBackground();
    void DrawAreaShading(int x1, int x2);
    void DrawLegendSamples();
    bool AutoScale(bool refreshNow);

    // The units text of an axis ("(%ls)" of the units; "s" or "ms" on a time axis).
    WString MeasurementUnits(const GraphAxis& axis, const WString& units) const;
    // The rectangle of a pane's legend sample box (modes 19 and 20).
    GuiRect LegendBox(int pane) const;

    // ---- Analysis tools and their readouts (graph_tools.cpp, graph_readouts.cpp) ----
    // Statistics between the cursors, for the active pane, computed a chunk per idle step. Accumulated in
    // double, the squares and products about the first point: plain sums lose σ and r on long or offset
    // runs (the sums of squares dwarf the spread they are subtracted to find).
    struct Statistics {
        bool pass[3] = {false, false, false};  // sums, centred sums, residuals pending
        double xMin = 1e30, yMin = 1e30, xMax = -1e30, yMax = -1e30;
        double sumX = 0, sumY = 0;
        double originX = 0, originY = 0;                                  // the first point
        double sumDX = 0, sumDY = 0, sumDXX = 0, sumDYY = 0, sumDXY = 0;  // about the origin
        double previousX = 0, previousY = 0;
        double area = 0;
        uint32_t n = 0;
        uint32_t start = 0, current = 0, end = 0;
        double sxx = 0, sxy = 0;
        double slope = 0, intercept = 0;
        double sse = 0;

        double Mean() const { return n ? sumY / double(n) : 0; }
        // √((Σy² − (Σy)²/n) / (n − 1)), 0 below two points.
        double StandardDeviation() const;
    };
    // The quality of the fitted line: s, the uncertainties of slope and intercept, r and MSE.
    struct FitQuality {
        double s = 0, slopeError = 0, interceptError = 0, r = 0, mse = 0;
    };
    // The slope at cursor A: a value, or shown as "0" or "∞".
    enum SlopeKind { kSlopeValue = 0, kSlopeZero = 1, kSlopeInfinite = 2 };

    // The readout flag that asks for the texts to be computed again (the values changed).
    static constexpr uint32_t kReadoutStale = 0x80000000u;
    Statistics stats;
    // Set by the pointer handling while cursor A is dragged: cursors, guides and rows turn light grey.
    bool cursorDragged = false;
    // The fitted line's pixel heights at the left and right ends of the X axis (valid when n > 1).
    int16_t fitLine[2] = {0, 0};

    // Selects a tool for a pane (-1: the active one); the pane's current tool again switches it off.
    void SetTool(int32_t tool, bool refreshNow, int pane = -1);
    void PlaceToolCursors(int32_t tool, bool reset, int pane = -1);
    void CursorsToEnds(bool fromRun);
    void MoveCursor(uint32_t index, GraphCursor& cursor);
    void SwapCursors();
    // The index of the active pane's point nearest to a screen position; 0xFFFFFFFF when there is none.
    uint32_t NearestPointIndex(int x, int y);
    void StartStatistics();
    // Runs one chunk of the pending pass; false when no pass is pending.
    bool RunStatisticsPass();
    bool StatisticsPending() const { return stats.pass[0] || stats.pass[1] || stats.pass[2]; }
    FitQuality ComputeFitQuality() const;
    SlopeKind SlopeAtCursor(double& slope);
    bool CreateCalculationFromFit();
    // What the trigger does when its tool is left (disarm); the trigger's own code defines the details.
    void OnTriggerToolLeft();

    // The tools stage of a redraw: the readouts, then the cursors.
    void DrawToolsStage();
    bool DrawToolReadouts();
    void DrawCursors();
    void DrawCoordinateBox();
    void DrawCursorBox(const GraphCursor& a, const GraphCursor& b, int x1, int y1, int x2, int y2);
    // The text rows of the readouts (one pair for all views).
    static WString& ReadoutRow(int row);
    static bool IsTwoCursorTool(int32_t tool);
    // ---- end of analysis tools ----

    // The power-amplifier panel at the bottom of the page (command 66): two forms side by side with the
    // amplifier's frequency or period and output switch (left) and its amplitude and offset (right), each
    // change applied to the signal generator at once. The plot keeps the page above it.
    enum : uint16_t { kAmpLeftForm = 85, kAmpRightForm = 86 };
    enum : uint16_t { kAmpRowValue = 98, kAmpRowAmplitude = 99, kAmpRowOffset = 100, kAmpRowOutput = 101 };
    int32_t panelKind = 0;  // 0 none, 1 the spectrometer's, 2 the power amplifier's
    GuiRect pageRect;       // the page's rectangle without the panel
    float ampValue = 0, ampAmplitude = 0, ampOffset = 0;
    int32_t ampOutputOn = 0;
    bool ampFrequencyMode = true;
    bool ampFormFocus = false;
    // Command 66: opens the panel when none is open; closes it when it is open and its item was checked.
    void OnPowerAmpCommand(bool checked);
    void OpenPowerAmpPanel();
    void ClosePowerAmpPanel();
    void FillPowerAmpForms();
    void OnPanelItemChanged(uint16_t id);
    void DrawPanel();
    GuiRect PanelRect() const;
    // The height the open panel takes from the bottom of the page, its margin included.
    int PanelHeight() const;
    // The forms of either panel tell their changed rows to the shown Graph app's current page through it.
    static FormObserver* PanelObserver();

    // The spectrometer panel (command 62): a tab control with three form pages of the spectrometer's
    // settings below the live spectrum, each change applied to the device at once, and its own soft keys
    // (Save Dark, Save Ref, Clear Scans, Close). Closing it sets up the scan mode chosen on its last page.
    enum : uint16_t { kSpectroTabs = 81, kSpectroAcquisitionPage = 82, kSpectroLampPage = 83, kSpectroScanPage = 84 };
    enum : uint16_t {
        kSpectroRowIntegration = 87,
        kSpectroRowUnit = 88,
        kSpectroRowAverage = 89,
        kSpectroRowBoxcar = 90,
        kSpectroRowColour = 91,
        kSpectroRowLamp = 92,
        kSpectroRowDark = 93,
        kSpectroRowScanMode = 94,
        kSpectroRowWavelength = 95,
        kSpectroRowBandwidth = 96,
        kSpectroRowRate = 97
    };
    enum : uint16_t {
        kCommandSpectroClose = 68,
        kCommandSaveDark = 69,
        kCommandSaveReference = 70,
        kCommandClearScans = 71
    };
    enum : int32_t { kUnitMicroseconds = 0, kUnitMilliseconds = 1 };
    enum : int32_t { kScanScope = 0, kScanTime = 1, kScanBeersLaw = 2 };
    struct IntegrationLimits {
        int32_t minimum, maximum, step;
    };
    // By unit: microseconds, milliseconds.
    IntegrationLimits integrationLimits[2] = {{10, 655000, 10}, {3, 65500, 1}};
    struct SpectrometerSettings {
        int32_t integrationTime = 100;
        int32_t unit = kUnitMilliseconds;
        int32_t average = 1;
        int32_t boxcar = 0;
        float colourTemperature = 3100.0f;
        int32_t lampEnable = 1;
        int32_t darkCorrection = 0;
        int32_t scanMode = kScanScope;
        int32_t scanModeAtOpen = kScanScope;
        float wavelength = 0;
        int32_t bandwidth = 0;
        int32_t sampleRate = 1;
    };
    SpectrometerSettings spectro;
    // The attached spectrometer the page knows of (Tools offers the panel while there is one).
    SpectrometerSensor* spectrometer = nullptr;
    GuiMenu* panelMenu = nullptr;        // owned while the panel is open
    GuiMenu* savedWindowMenu = nullptr;  // the window's own menu meanwhile
    // The active pane's sources (Y, then X of a group), its run and the highest run when the panel opened.
    LoggerDataSource* rememberedSources[2] = {nullptr, nullptr};
    uint16_t runAtOpen = 0;
    uint32_t highestRunAtOpen = 0;

    void ResetSpectrometerSettings();
    void OpenSpectrometerPanel();
    void CloseSpectrometerPanel();
    // Commands 62 and 68-71; true when handled.
    bool OnSpectrometerCommand(uint16_t id);
    // The "Time Aquisition" page is enabled only while the spectrometer holds a dark and a reference spectrum.
    void UpdateScanPageState();
    // Learns of an attached spectrometer or of its removal (the panel closes); a newly known one opens the
    // panel when `mayOpen` and no panel is open.
    void CheckSpectrometer(bool mayOpen);
    TabControl* SpectroTabs() const;
    void OnSpectroItemChanged(uint16_t id);

    // ---- Trigger and scope sweeps (graph_trigger.cpp), keys, pointer and interaction modes
    // (graph_input.cpp), note commands (graph_note_menu.cpp) ----

    // Trigger settings; the saved copies are the values last confirmed in the Trigger Settings dialog.
    bool triggerEnabled = false, risingEdge = true;
    float triggerLevel = 0;
    int32_t stopCondition = kStopNone;
    float stopValue = 1.0f;
    bool savedEnabled = false, savedRising = true;
    float savedLevel = 0;
    int32_t savedStopCondition = kStopNone;
    // The level and stop texts are shown until the deadline.
    bool triggerDeadlineSet = false, triggerTextsShown = false;
    uint32_t triggerDeadline = 0;
    // The sample periods (µs) a scope set-up made faster, by source: given back when scope mode ends.
    std::map<LoggerDataSource*, int32_t> nominalPeriods;

    // Interaction mode bits (0 none).
    uint32_t interactionMode = 0;
    // The zoom box's first corner and the pointer, in window pixels.
    bool zoomCornerSet = false;
    int16_t zoomCorner[2] = {0, 0};
    int16_t pointer[2] = {-1, -1};
    bool pointerShown = false, viewShowedPointer = false, pointerPressed = false;
    // A press on a note marker that may become a note move.
    bool notePressPending = false;
    int16_t notePressAt[2] = {0, 0};
    GraphNoteMarker* movingMarker = nullptr;
    // Note stepping with Esc held: the markers' keys in pixel order and the one reached.
    std::vector<uint16_t> noteSteps;
    int noteStepAt = -1;

    void ShowTriggerSettings();
    void ConfigureTriggerSampling();
    void ClearSensorTriggers();
    void ArmTrigger();
    void RestartTriggerDeadline();
    // Leaving the Trigger tool: disabled, falling edge, level 0, no stop condition; the sensors follow.
    void DisarmTrigger();
    void SetScopeMode(bool on);
    void RestartScope();
    void ResumePlotting(bool checkScope);
    void RestartSweep();
    void HoldSweepFlush();
    GuiRect TriggerMarkRect() const;
    GuiRect StopMarkRect() const;
    // The arrow keys of the Trigger tool; false for other keys.
    bool OnTriggerKey(uint16_t key);
    // The trigger marks, their lines and texts (tools stage, Trigger tool).
    void DrawTriggerMarks();
    // Clears the level and stop texts once their deadline passed; true when it did.
    bool ExpireTriggerTexts();
    // Idle work: the texts' deadline, and after a finished sweep the readouts refreshed and the trigger re-armed.
    void TriggerIdle();

    // Menu commands below 72 and note keys; true when the page changed.
    bool OnCommand(uint16_t id, uint16_t argument);
    bool OnControlCommand(uint16_t id);
    bool ClaimsKeyDown(uint16_t key);
    bool OnKeyDown(uint16_t key, uint16_t repeat);
    bool OnKeyUp(uint16_t key);
    bool ClaimsKeyUp(uint16_t key);
    bool OnKeyHeld(uint16_t key, uint32_t ms);
    // Characters the page takes: those for the focused form of an open panel.
    bool ClaimsChar(char16_t ch) const;
    bool OnChar(char16_t ch, bool replace);
    bool OnKeyChord(uint16_t key, uint16_t a, uint16_t b);
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag);
    bool OnPointerMove(int16_t x, int16_t y, uint16_t flag);
    bool OnPointerUp(int16_t x, int16_t y);
    uint16_t HitTest(int x, int y);
    // Sets the application's pointer icon for the hit region; the icon chosen.
    uint16_t UpdatePointerIcon(int x, int y);
    void UpdatePointerIconAtPointer();
    void SetInteractionMode(uint32_t newMode, bool finishOld);
    void BeginZoom();
    void EndZoom(bool accept);
    void DrawPointerOverlay();
    void BeginNoteStepping();
    void EndNoteStepping();

    // The page's rows in a note marker's menu and its handling of the chosen command.
    void AddNoteMenuItems(GraphNoteMarker* marker, GuiStringList& rows);
    bool OnNoteMenuCommand(GraphNoteMarker* marker, int id, bool chosen);
    void BeginMoveNote(GraphNoteMarker* marker);
    void EndMoveNote(bool cancel);
    // A note key's command: the marker's menu with the page's rows.
    bool RunNoteCommand(uint16_t key);

    // Input helpers.
    bool OnLabelCommand(uint16_t id);
    void ToggleScopeMode();
    bool FocusedControl() const;
    void MovePointer(uint16_t key, int pixels);
    bool StepCursorByKey(uint16_t key);
    // The first and last index of the pane's run inside the X range.
    std::pair<uint32_t, uint32_t> VisibleRange(GraphPane& p);
    // Shows the cursor and moves it to the index.
    void PlaceCursor(GraphCursor& c, uint32_t index);

    // ---- The page's state record in the experiment file (graph_state.cpp) ----
    // The object header's label: "%s v. %s" of the Y and X titles in modes 0 and 20, "%s, %s v. %s" with
    // the second Y title in modes 19 and 21, "[Empty]" otherwise; and the mode's icon.
    WString StateLabel() const;
    uint32_t StateIcon() const;
    int Save(RecordSink& sink);
    // Loads into a freshly made page attached to its window; the sink's error after the last read.
    int Load(RecordSink& sink);
    // ---- end of the state record ----

private:
    static void OnNoteAdded(void* view, void* run, void* note);
    static void OnNoteRemoved(void* view, void* run, void* note);
    // Places the marker of the note at a row of the pane's run, if there is one.
    void MarkRow(GraphPane& pane, uint32_t row, int px, int py, bool show);
    void PlotStep();
    bool PlotPane(GraphPane& pane, bool& rescaled);
    void DrawMarker(bool activePane, int px, int py);
    void DrawRowLabel(const GraphPane& p, uint32_t index, int px, int py);
    void ExtendDerivative(GraphPane& pane, float x, float y);
    void DrawStages(bool rescaled);
    void ResetPane(int index);
    void SetLabel(uint16_t id, const WString& text, uint16_t style, const GuiRect& r);
    bool XGrowsWithIndex(GraphPane& pane);
    bool RangeOf(GraphPane& pane, uint16_t column, uint16_t run, float& a, float& b);
    int16_t rowHeight() const { return RowHeight(); }
};

}  // namespace fw
