// DisplayBase: the class every display plug-in's display derives from. It declares the 30 slots of
// IZarvoDisplay (the display class implements them; 26 and 29 have defaults), keeps what a display needs
// from its host, owns the display's device contexts, and shares one table of colours and drawing styles
// among the displays of its module. Rectangles of the drawing kit are inclusive (right and bottom belong
// to the rectangle); -32000 in a coordinate means "not placed".
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayCore.h"
#include "display/IZarvoDisplay.h"
#include "display/IZarvoDisplayServices.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

class LanguageResources;
struct CurveFitInfo;
namespace platform::gui {
class Window;
class Dialog;
}  // namespace platform::gui
namespace platform::modules {
struct Module;
struct DialogTemplate;
}  // namespace platform::modules

using platform::gui::COLORREF;

// A tool-bar button as a display's table gives it: added when `on`, with its key, type, texts and picture
// (0 for none), the drop-down flag, the image it starts with and its picture while disabled. The host's
// own button is type 3 (the curve-fit button type 4) with key 0 and nothing else.
struct ToolBarButton {
    uint8_t on;
    int key, type;
    unsigned name, tip, bitmap;
    uint8_t menu = 0;
    int32_t state = 0;
    unsigned disabledBitmap = 0;
};

inline constexpr int kNotPlaced = -32000;
inline constexpr platform::Rect kNotPlacedRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

// A colour with its pens of widths 1 to 3, its inside-frame pen and its solid brush.
struct ColorEntry {
    platform::gui::Pen pens[3];
    platform::gui::Pen framePen;
    platform::gui::Brush brush;
    COLORREF color = 0;
};

struct DrawStyle {
    platform::gui::Pen pen;
    platform::gui::Pen framePen;
    int width = 0;
    int frameWidth = 0;
    int rasterOp = 0;    // ROP2 code
    int background = 0;  // 0 opaque, non-zero transparent
    COLORREF color = 0;
};

// The pixels under an overlay, kept to be put back.
struct SavedBackground {
    bool saved = false;
    platform::gui::Bitmap bitmap;
    platform::Rect area{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    int bitmapWidth = 0;
    int bitmapHeight = 0;
};

// Hit codes of HitTestRectEdge (also the attach positions of notes).
namespace RectHit {
inline constexpr int Outside = 0, Inside = 1, TopLeft = 2, TopRight = 3, BottomRight = 4, BottomLeft = 5, Top = 6,
                     Right = 7, Bottom = 8, Left = 9, MidLeft = 11, MidRight = 12, MidTop = 13, MidBottom = 14;
}
inline constexpr int kAttachAutomatic = 10;

// One graph note: a text (or a curve-fit result) in a box pinned to a point of the graph.
struct GraphNote {
    DataHandle* fitInput = nullptr;
    bool isFitNote = false;
    double anchorX = 0, anchorY = 0;
    platform::Point anchorPx{};
    platform::Point attachPoint{};
    bool selected = false;
    int offset[2] = {30, 30};
    platform::Rect box{};
    WString text;
    bool fill = true;
    bool border = true;
    bool alignLeft = true, alignRight = false, alignCenter = false;
    int attachMode = kAttachAutomatic;
    GraphNote* next = nullptr;

    static GraphNote* Next(const GraphNote* note) { return note ? note->next : nullptr; }
};

// A display's own font and its metrics as they were when it was last selected (SelectFontRecord).
struct FontRecord {
    platform::gui::Font font;  // may be null
    int32_t height = 0;        // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
};

// Counts of the shared colour table's life, for diagnostics and tests.
struct SharedTableStats {
    int liveDisplays = 0;
    int built = 0;  // times the table was made
    int freed = 0;  // times it was freed
};

class DisplayBase : public IZarvoDisplay {
public:
    DisplayBase();
    virtual ~DisplayBase();
    DisplayBase(const DisplayBase&) = delete;
    DisplayBase& operator=(const DisplayBase&) = delete;

    // Slot 26 and 29 defaults.
    HRESULT GetSamplingMode(int32_t* drivesSampling, int32_t* wantsRawSignal) override;
    HRESULT ReservedQuery(int32_t a, int32_t b) override;

    // ---- Module-wide ----
    // The module's language resources (loaded once, kept for the module's life; null module when missing).
    static LanguageResources& ModuleLanguage();
    static platform::modules::Module* LanguageModule();
    static bool EnsureLanguageModule();
    static void FreeLanguageModule();
    static SharedTableStats TableStats();
    // A text of the module's language module (empty when missing), and one filled in like printf.
    static WString LoadText(unsigned id);
    static WString FormatText(unsigned id, ...);

    // The 22 colours and the six styles, in creation order.
    static ColorEntry white, black, darkGray, lightGray, red, darkRed, yellow, olive, green, darkGreen, cyan, teal,
        blue, navy, magenta, purple, highlight, background, activeFrame, inactiveFrame, shadeGray, defaultLine;
    static DrawStyle defaultLineStyle, blackLineStyle, lightLineStyle, invertStyle, invertDotStyle, highlightStyle;
    static ColorEntry* const kColorTable[22];

    // ---- Device context ----
    void LockDC();
    int UnlockDC();
    int LockCount() const { return dcLockCount; }
    // Draws the display into a foreign context (a printer page, a picture) over `area`, then gives the
    // screen context and the display's own area `own` back; `rendering` is raised while it draws.
    HRESULT RenderInto(platform::gui::DeviceContext* target, platform::Rect area, platform::Rect own, bool& rendering);

    // ---- Messages and default records ----
    int ShowMessage(const WString& text, int type, MessageOptions* record, int extra);
    int ShowMessageById(unsigned textId, int type, MessageOptions* record, int extra);
    // A notice (kind 4) with one button, okTextId, answered 1; the record is messageRecord.
    int ShowNoticeById(unsigned textId, unsigned okTextId);
    // A question (kind 4) with a detail line and two buttons, `preset` chosen beforehand; answers the
    // button the user chose (messageRecord.answer).
    int AskById(unsigned textId, unsigned detailTextId, unsigned button1TextId, unsigned button2TextId, int preset = 1);
    void InitDataSourceInfo(ChannelSensorInfo& out);
    void InitMeasurementInfo(int measurement, ChannelMeasurementInfo& out);
    void InitRunInfo(RunHeader& out);
    // A run's symbol as a text with its half width, height and descent in the symbol font (appearance 21),
    // and the run's pens made again in its colour.
    void TakeRunSymbol(const RunHeader& run, WString& symbol, int32_t& halfWidth, int32_t& height, int32_t& descent,
                       ColorEntry& pens);
    void DefaultStatistics(int measurement, DataStatistics& out);

    // ---- Colours, pens and styles ----
    void SelectDrawStyle(const DrawStyle& style);
    void SelectLineColor(const ColorEntry& entry);
    void SelectFillColor(const ColorEntry& entry);
    void SelectTextColor(const ColorEntry& entry);
    void SetPenWidth(int width);
    static void CreatePenSet(ColorEntry& entry);
    void DeletePenSet(ColorEntry& entry);

    // ---- Rectangles and clipping (inclusive rectangles) ----
    void DrawRectangle(const platform::Rect& r);
    void FrameRectangle(const platform::Rect& r);
    void FillRectangle(const platform::Rect& r);
    void SetClipRect(const platform::Rect& r);
    void ClipToRectInside(const platform::Rect& area, const platform::Rect& r);
    static platform::gui::Region CreateRectRegion(const platform::Rect& r);

    // ---- Text ----
    void ApplyAppearance(int fontType);
    // Text drawn smaller by this factor (at most 1): a page whose text, kept at its size in points, would not
    // fit the display's layout gets every appearance font shrunk alike. AppearanceFontHeight and
    // AppearanceFontAscent answer the shrunk metrics without selecting a font.
    void SetTextShrink(double factor);
    double TextShrink() const { return textShrink_; }
    int AppearanceFontHeight(int fontType) const;
    int AppearanceFontAscent(int fontType) const;
    int GetFontHeight() const { return fontHeight; }
    int GetFontAscent() const { return fontAscent; }
    int GetFontDescent() const { return fontDescent; }
    int GetTextWidth(const WString& text) const;
    // The text as it fits `width` pixels in the selected font: whole when it fits, else cut at its end and
    // closed with "…" (the "…" alone, or nothing, when even that is too wide).
    WString FitTextToWidth(const WString& text, int width) const;
    int CenteredTextPos(int start, int end, const WString& text, bool vertical) const;
    int AdvanceByTextWidth(int position, const WString& text, bool forward) const;
    void OutputText(const WString& text);

    // ---- Double-buffered painting ----
    void PaintOffscreen(bool begin, const platform::Rect* area);
    void PaintOffscreenIfNeeded(bool begin, const platform::Rect* area);
    void CopyBufferToWindow();
    bool IsOffscreenActive() const { return offscreenActive; }

    // ---- Saved backgrounds ----
    static void InitSavedBackground(SavedBackground& rec);
    static void ResetSavedBackground(SavedBackground& rec) { rec.saved = false; }
    int SaveBackground(SavedBackground& rec, const platform::Rect& visible);
    void RestoreBackground(SavedBackground& rec);

    // ---- Dragging and tracking ----
    void BeginTracking(const platform::Rect& r, const platform::Rect& lim);
    void MoveTrackingRect(int x, int y);
    void DrawTrackingRect();
    void BeginResizeTracking(const platform::Rect& r, const platform::Rect& lim, int hitCode);
    void ResizeTrackingRect(int x, int y);
    void EndResizeTracking();
    void DrawRubberLine();
    static int HitTestRectEdge(const platform::Rect& r, int tolerance, int x, int y);

    // ---- Drop-target marker ----
    void MoveMarker(const platform::Rect& r);
    void EraseMarker();

    // ---- Cursor and pointer ----
    void SetCursorShape(int resourceNumber);
    void RestoreCursor(int x, int y);
    void SetPointerPos(int x, int y);

    // ---- Geometry ----
    static int RectWidth(const platform::Rect& r);
    static int RectHeight(const platform::Rect& r);
    static void MoveRectTo(platform::Rect& r, int x, int y);
    static void SetRectSize(platform::Rect& r, int width, int height);
    static int Midpoint(int a, int b) { return a + (b - a) / 2; }
    static platform::Point RectCenter(const platform::Rect& r);
    static void ClampPointToRect(const platform::Rect& r, platform::Point& p);
    static void ClampRectCorners(const platform::Rect& area, platform::Rect& r);
    static void MoveRectInside(platform::Rect& r, const platform::Rect& area);
    static void SwapInts(int& a, int& b);
    static bool ToggleFlag(bool& flag);
    // The mark of data beyond a plot's top or bottom edge (every graph that cuts a value at its scale shows
    // it so): a triangle with its tip on the edge at column x, pointing out of the plot, drawn with the
    // selected pen and brush.
    static void DrawEdgeMark(platform::gui::DeviceContext& dc, int x, int edge, bool up);
    // The same mark on a plot's left or right edge at row y, pointing out of the plot (leftwards when `left`).
    static void DrawSideEdgeMark(platform::gui::DeviceContext& dc, int y, int edge, bool left);

    // ---- Graph notes ----
    GraphNote* CreateNote(GraphNote** list, double anchorX, double anchorY, int px, int py, const platform::Rect& area,
                          const WString& text, bool askForText);
    GraphNote* CreateFitNote(GraphNote** list, double anchorX, double anchorY, int px, int py,
                             const platform::Rect& area, DataHandle* fitInput);
    static void DeleteNote(GraphNote** list, GraphNote* note);
    static void DeleteNoteList(GraphNote** list);
    bool DeleteSelectedNotes(GraphNote** list);
    bool UnselectNotes(GraphNote* list);
    bool EditFirstSelectedNote(GraphNote* list);
    bool EditNote(GraphNote* note);
    int SaveNotes(GraphNote* list, TaggedFile& record);
    GraphNote* LoadNotes(GraphNote** list, TaggedFile& record, DataHandle* fitInput);
    static bool IsFitNote(const GraphNote* n) { return n->isFitNote; }
    static void SetNoteAnchorPx(GraphNote* n, int x, int y) { n->anchorPx = {x, y}; }
    static void SetNoteAnchor(GraphNote* n, double x, double y) { n->anchorX = x, n->anchorY = y; }
    static void GetNoteAnchor(const GraphNote* n, double& x, double& y) { x = n->anchorX, y = n->anchorY; }
    static bool ToggleNoteSelected(GraphNote* n) { return n->selected = !n->selected; }
    static void SetNoteSelected(GraphNote* n, bool on) { n->selected = on; }
    static bool IsNoteSelected(const GraphNote* n) { return n->selected; }
    static int GetNoteAttachMode(const GraphNote* n) { return n->attachMode; }
    static void GetNoteLine(const GraphNote* n, platform::Point& a, platform::Point& b) {
        a = n->anchorPx, b = n->attachPoint;
    }
    static void GetNoteOffsets(const GraphNote* n, int& x, int& y) { x = n->offset[0], y = n->offset[1]; }
    static platform::Rect GetNoteRect(const GraphNote* n) { return n->box; }
    static void SetNoteRect(GraphNote* n, const platform::Rect& r);
    static void SetNoteLine(GraphNote* n, platform::Point anchorPx, platform::Point attach);
    static void UpdateNotePosition(GraphNote* n);
    static void ResizeNoteBox(GraphNote* n, int width, int height);
    static void PlaceNote(GraphNote* n, const platform::Rect& area);
    void LayoutNote(GraphNote* n, const platform::Rect& area);
    static void ComputeAttachPoint(GraphNote* n);
    static int ChooseAttachPosition(const GraphNote* n);
    void MeasureFitNote(const CurveFitInfo& fit, int& width, int& height, int& nameWidth, int& valueWidth,
                        int& uncertaintyWidth);
    void DrawNote(GraphNote* n, const platform::Rect& area);
    // A page's copy of a fit box, laid out at the page's scale, may be placed again by the display before it
    // is drawn (the stored note stays as it is).
    virtual void PlacePageFitNote(const GraphNote& stored, GraphNote& copy, const platform::Rect& area);
    void BeginNoteDrag(GraphNote* n, const platform::Rect& lim, bool anchorOnly);
    void BeginNoteResize(GraphNote* n, int hitCode, const platform::Rect& lim);
    void DragNote(GraphNote* n, int x, int y, double anchorX, double anchorY);
    void ResizeNote(GraphNote* n, int x, int y);
    void EndNoteDrag(GraphNote* n);

    // ---- Axis ticks, time units and readout texts ----
    void ComputeAxisTicks(int axisLength, double span, double start, bool stacked, int& majorCount, int& minorPerMajor,
                          double& firstTick, double& step, double& decimals, bool integerOnly, int fontType,
                          int timeUnit);
    static double SecondsToUnit(double seconds, int unit) { return ::SecondsToUnit(seconds, unit); }
    static double UnitToSeconds(double value, int unit) { return ::UnitToSeconds(value, unit); }
    static bool SplitDuration(double seconds, double& years, double& days, double& hours, double& minutes,
                              double& secs);
    static void FormatTimeValue(double seconds, int unit, double digits, int mode, WString& out);
    double ParseTimeValue(const WString& text, int unit);
    static WString FormatDeltaText(double dx, NumberFormat xFormat, double dy, NumberFormat yFormat, int kind,
                                   int xUnit);
    static WString FormatValuePair(const WString& first, const WString& second);
    static void DecorateLabel(const WString& text, WString& out);

    // ---- Readouts: texts, own fonts, outlines, trace colours ----
    // Two empty texts are the same, one empty text is not; otherwise the system locale's comparison.
    static bool SameText(const WString& a, const WString& b);
    // Opaque background and white fill; with a font: selects it and reads its metrics into the record.
    void SelectFontRecord(FontRecord& font);
    // A closed outline through the points in the current pen; the last LineTo's result.
    bool DrawPolyline(const platform::Point* points, int count);
    // The first character of the user's decimal separator ('.' when there is none).
    static char16_t GetDecimalSeparator();
    // The nine trace colours are the data sets' own colour table.
    static constexpr const COLORREF (&TraceColors)[DataStore::kColourCount] = DataStore::kColourTable;
    static COLORREF TraceColor(unsigned index) { return TraceColors[index % DataStore::kColourCount]; }

    // ---- Tool bar ----
    // A button's picture from the module's language resources (null when missing; the host frees it).
    static platform::gui::Bitmap* LoadButtonPicture(unsigned id);
    // An entry of a button's drop-down menu (item -1 a separator; text 0 none).
    static ToolBarMenuItemRecord MenuEntry(int itemId, unsigned text, bool checked);
    // ---- Saved state: one nested record per input ----
    // A nested record under `tag` that `write` fills, added to `record`: 0, or 2 when it cannot be made.
    static int WriteNestedRecord(TaggedFile& record, uint16_t tag, const std::function<void(TaggedFile&)>& write);
    // Records 1 to `count` under `tag`, record i filled by `write(child, i - 1)`; stops at one that cannot
    // be made (those written stay).
    static void WriteNestedRecords(TaggedFile& record, uint16_t tag, int count,
                                   const std::function<void(TaggedFile&, int)>& write);
    // Records 1 to `count` under `tag` handed to `read(child, i - 1)` until one is missing; then the
    // record's soft error is cleared.
    static void ReadNestedRecords(TaggedFile& record, uint16_t tag, int count,
                                  const std::function<void(TaggedFile&, int)>& read);

    // ---- Tool bar ----
    // The buttons that are on, in order, into the host's bar. A button the host refuses ends the adding,
    // or, given `refused`, is told to it and the rest follow. True when the host took every one.
    bool AddButtons(std::span<const ToolBarButton> buttons, const std::function<void()>& refused = nullptr);
    // ---- Settings dialogs ----
    // The help context of the settings page that is open (each page sets it as it opens, the dialog's
    // caller 0 after it closes); the display's help opens that context.
    void SetCurrentDialog(int id) { currentDialog = id; }
    // A settings dialog run over the host's window (over none for the defaults of new displays), the
    // help context put back to none once it closes. True when it ended with OK.
    bool RunSettingsDialog(platform::gui::Dialog& dialog, bool preferences);
    int CurrentDialog() const { return currentDialog; }

    // ---- Access for the display class and the host's tests ----
    platform::gui::DeviceContext* CurrentDC() const { return dc; }
    platform::gui::Window* HostWindow() const { return hostWindow; }
    IZarvoDisplayServices* Services() const { return services; }

protected:
    // Called by the display class's Initialize: keeps the window and services, asks the reading direction.
    void AttachHost(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, platform::gui::Window* window);
    void InvalidateInHost(const platform::Rect& r, bool erase);
    // The appearance's scale: 1.0 on screen, the print scale while printing.
    double AppearanceScale();
    // The scale of the gaps and boxes that go with text: 1.0 on screen; while rendering onto a page laid out
    // in points, where text keeps the screen's size in points whatever the window's shape, points a pixel.
    double TextScale() const;

    // Fields, in the base's order.
    platform::Rect limits{};
    int trackHandle = 0;
    platform::Point rubberLine[2]{};
    bool anchorMoving = false, boxMoving = false;
    bool ownsTempPens = false;
    COLORREF lineColor = 0;
    platform::gui::Pen linePens[3];
    platform::gui::Pen lineFramePen;
    platform::gui::Brush lineBrush;
    COLORREF fillColor = 0;
    platform::gui::Pen fillPen;
    platform::gui::Pen fillFramePen;
    platform::gui::Brush fillBrush;
    int fontHeight = 0, fontAscent = 0, fontDescent = 0;
    platform::gui::Bitmap offscreenBitmap;
    platform::gui::DeviceContext offscreenDC;
    platform::gui::DeviceContext* savedDC = nullptr;
    platform::gui::Bitmap offscreenOldBitmap;
    int dcLockCount = 0;
    bool offscreenActive = false;
    platform::Rect offscreenRect{};
    int offscreenWidth = 0, offscreenHeight = 0;
    platform::gui::Window* hostWindow = nullptr;
    IZarvoDisplayServices* services = nullptr;
    IZarvoAppearanceServices* appearance = nullptr;
    int16_t rightToLeft = 0;
    MessageOptions messageRecord{};
    int currentDialog = 0;
    bool mappedOutput = false;
    platform::Point dragOrigin{};
    int previousCursor = 0, currentCursor = 0;
    platform::Rect trackRect{};
    platform::Rect markerRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    platform::gui::DeviceContext* dc = nullptr;
    platform::gui::DeviceContext backgroundDC;
    WString markerGlyph;
    int markerGlyphHalfWidth = 0;

private:
    double textShrink_ = 1.0;
    platform::gui::Font shrunkFonts_[32];  // made at the shrink, by font type
    static void BuildSharedTable();
    static void FreeSharedTable(platform::gui::DeviceContext* dc);
    void FreeTempPens();
    void SelectPenAndRop(const platform::gui::Pen& pen, int rop, int background);
    void DrawInvertedFrame(const platform::Rect& r);
    void DrawNoteText(GraphNote* n, const platform::Rect& shrunk, double scale);
    void DrawFitNote(GraphNote* n, platform::Rect box, const platform::Rect& area, double scale);
    platform::gui::DeviceContext windowDC_;
    platform::gui::Pen tempPens_[2];
    bool frameDrawn_ = false;  // a note drag or resize shows the tracking frame

public:
    // How often the window's device context was fetched (diagnostics of the lock discipline).
    int windowDCFetches = 0;
};

// Dialog support: templates of the module's language module.
platform::modules::DialogTemplate* LoadDialogTemplate(unsigned id);  // null when missing
void FreeDialogTemplate(platform::modules::DialogTemplate* tpl);
bool EnableDlgItem(platform::gui::Window* dialog, int id);
bool DisableDlgItem(platform::gui::Window* dialog, int id);
bool HideDlgItem(platform::gui::Window* dialog, int id);
bool ShowDlgItem(platform::gui::Window* dialog, int id);
