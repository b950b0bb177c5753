/*
 * Builds a side bar whose right edge can be dragged to resize it, and the frame window inside it
 * that stacks two sections, each a header button over a tree. The bar creates the frame, keeps it
 * fitted to its own client area and hands its width to the docking layout. Inside the frame, the
 * top of the second header acts as the divider: header clicks and drags change that one number,
 * and Layout derives the positions of both headers and trees from it. View and icon commands store
 * the new choice in the section and refill its tree. CreateFrame has to run before the bar has
 * anything to size or forward to.
 */
#include "app/ExperimentWindow.h"

#include <algorithm>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;
namespace vt = veltrix_texts;

namespace {

constexpr uint32_t kTreeStyle =
    WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS;
constexpr unsigned kDataHeaderBitmap = 168;
constexpr unsigned kDisplayHeaderBitmap = 165;
constexpr int kAppearanceTreeFont = 3;
// Groups tie together entries that exclude one another: 0 holds the view entries, 1 the icon
// sizes. Separators get -1 so that they stay out of both.
constexpr int kSeparatorGroup = -1;
constexpr int kLineBottomMargin = 22;

// Minimising is left out because it reports a client size of zero, which would collapse the
// children.
bool IsLaidOutSize(WPARAM kind) { return kind == SIZE_RESTORED || kind == SIZE_MAXIMIZED || kind == SIZE_MAXSHOW; }

// Windows do not take negative sizes.
Rect Box(int x, int y, int w, int h) { return {x, y, x + std::max(w, 0), y + std::max(h, 0)}; }

}  // namespace

// ---- ExpFrameWindow ----

ExpFrameWindow::ExpFrameWindow() {
    sections[0].viewMode = kViewBySource;
    sections[1].viewMode = 0;
}

// The section pointers are borrowed from trees_ and headers_, so they are cleared before the
// owners let go. Layout, PaintBackground and TakeEditsInProgress test them for null and skip a
// child that is being torn down.
ExpFrameWindow::~ExpFrameWindow() {
    for (Section& s : sections) {
        s.header = nullptr;
        s.tree = nullptr;
    }
    trees_[0].reset();
    trees_[1].reset();
    headers_[0].reset();
    headers_[1].reset();
}

// Returns 0 on success and -1 as soon as a header or tree cannot be created. Headers come first,
// then the trees, then the fill, and a final Layout gives everything its real place.
int ExpFrameWindow::CreateContents() {
    const int width = std::max(GetClientRect().Width(), 1);
    // Section 0: the data header (not draggable) with the view and icon menus.
    auto data = std::make_unique<CBtnMenu>();
    data->draggable = 0;
    // The entries flagged true must agree with the starting viewMode and iconSize set below, or
    // the menu would show a choice the tree does not follow.
    data->AddMenuItem(LoadResString(vt::kTextViewBySource), kViewBySource, true, 0);
    data->AddMenuItem(LoadResString(vt::kTextViewByRun), kViewByRun, false, 0);
    data->AddMenuItem(WString(), kMenuEntrySeparator, false, kSeparatorGroup);
    data->AddMenuItem(LoadResString(vt::kTextLargeIcons), kDataIconsLarge, false, 1);
    data->AddMenuItem(LoadResString(vt::kTextSmallIcons), kDataIconsSmall, true, 1);
    data->AddMenuItem(LoadResString(vt::kTextNoIcons), kDataIconsNone, false, 1);
    if (!data->Create(LoadResString(vt::kTextDataHeader), WS_CHILD | WS_VISIBLE, Box(0, 0, width, kHeaderHeight), this,
                      kDataHeaderId))
        return -1;
    data->SetBitmaps(int(kDataHeaderBitmap), 0, 0, 0);
    sections[0].viewMode = kViewBySource;
    sections[0].headerTop = 0;
    sections[0].iconSize = 1;

    // Section 1: the display header (draggable by its grip) with the icon menu.
    auto displays = std::make_unique<CBtnMenu>();
    displays->draggable = 1;
    displays->AddMenuItem(WString(), kMenuEntrySeparator, false, kSeparatorGroup);
    displays->AddMenuItem(LoadResString(vt::kTextLargeIcons), kDisplayIconsLarge, false, 1);
    displays->AddMenuItem(LoadResString(vt::kTextSmallIcons), kDisplayIconsSmall, true, 1);
    displays->AddMenuItem(LoadResString(vt::kTextNoIcons), kDisplayIconsNone, false, 1);
    // The divider starts from the screen height, not the client height: 1080 rows give 1080 / 2 -
    // 60 = 480.
    sections[1].headerTop = GetSystemMetrics(SM_CYSCREEN) / 2 - 60;
    sections[1].iconSize = 1;
    if (!displays->Create(LoadResString(vt::kTextDisplaysHeader), WS_CHILD | WS_VISIBLE,
                          Box(0, sections[1].headerTop, width, kHeaderHeight), this, kDisplayHeaderId))
        return -1;
    displays->SetBitmaps(int(kDisplayHeaderBitmap), 0, 0, 0);
    // Ownership moves over once both headers exist. If either creation fails, the section pointers
    // stay null and Layout returns at once.
    headers_[0] = std::move(data);
    headers_[1] = std::move(displays);
    sections[0].header = headers_[0].get();
    sections[1].header = headers_[1].get();

    // The trees, built empty.
    Font font;
    GetAppearanceManager().GetFont(kAppearanceTreeFont, &font);
    const uint32_t treeIds[2] = {kDataTreeId, kDisplayTreeId};
    for (int i = 0; i < 2; ++i) {
        auto tree = std::make_unique<ExpWindowTreeCtrl>();
        // The height of 10 is provisional; the Layout call at the end replaces it.
        if (!tree->CreateControl(this, treeIds[i], u"", kTreeStyle, 0, Box(0, kHeaderHeight, width, 10))) return -1;
        if (!font.IsNull()) tree->SetFont(font, false);
        trees_[i] = std::move(tree);
        sections[i].tree = trees_[i].get();
    }
    FillDataTree();
    FillDisplayTree();
    const Rect client = GetClientRect();
    Layout(client.Width(), client.Height());
    return 0;
}

// Places both sections from the two headerTop values. Box turns a negative height into zero, so a
// divider near the bottom leaves the display tree empty instead of giving it an invalid size.
void ExpFrameWindow::Layout(int width, int height) {
    // A size message can arrive before CreateContents has stored the headers.
    if (!sections[0].header) return;
    const int d = sections[1].headerTop - sections[0].headerTop;
    if (ExpWindowTreeCtrl* data = sections[0].tree) {
        // With too little room between the headers the data tree is hidden, not squeezed.
        // Otherwise it gets the gap less 21, so a gap of 300 gives a height of 279.
        if (d < kDataTreeMinGap) {
            data->Show(SW_HIDE);
        } else {
            data->Move(Box(0, kHeaderHeight, width, d - 21));
            data->Show(SW_SHOWNA);
        }
    }
    if (ExpWindowTreeCtrl* displays = sections[1].tree) {
        const int top = sections[1].headerTop + kHeaderHeight;
        displays->Move(Box(0, top, width, height - sections[1].headerTop - kHeaderHeight));
        displays->Show(SW_SHOWNA);
    }
    for (Section& s : sections)
        if (s.header) s.header->Move(Box(0, s.headerTop, width, kHeaderHeight));
}

// View commands concern section 0 alone, while icon commands name a section and a size: 2 large, 1
// small, 0 none. Choosing the current setting again returns early and spares a refill. The new
// value is stored before the fill so that the tree can be built from it.
void ExpFrameWindow::OnViewMode(uint32_t command) {
    const int c = int(command);
    if (c == kViewBySource || c == kViewByRun) {
        if (sections[0].viewMode == c) return;
        sections[0].viewMode = c;
        if (sections[0].header) sections[0].header->CheckMenuItem(c);
        FillDataTree();
        return;
    }
    int section = -1, size = 0;
    switch (c) {
        case kDataIconsLarge: section = 0, size = 2; break;
        case kDataIconsSmall: section = 0, size = 1; break;
        case kDataIconsNone: section = 0, size = 0; break;
        case kDisplayIconsLarge: section = 1, size = 2; break;
        case kDisplayIconsSmall: section = 1, size = 1; break;
        case kDisplayIconsNone: section = 1, size = 0; break;
        default: return;  // 1033, 1034 and 1041 to 1044
    }
    if (sections[section].iconSize == size) return;
    sections[section].iconSize = size;
    if (sections[section].header) sections[section].header->CheckMenuItem(c);
    if (section == 0)
        FillDataTree();
    else
        FillDisplayTree();
}

// Takes the drag position in screen coordinates and turns it into a client row for the divider.
// The lower limit is applied last, so it wins when the client is too short to hold two headers.
void ExpFrameWindow::MoveDisplayHeader(uint32_t, Point screenPoint) {
    const Rect client = GetClientRect();
    int y = ScreenToClient(screenPoint).y;
    y = std::max(y, kHeaderHeight);
    y = std::min(y, client.Height() - kHeaderHeight);
    sections[1].headerTop = y;
    Layout(client.Width(), client.Height());
    // Painting at once keeps the window in step with the header while it is dragged.
    RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ExpFrameWindow::ExperimentChanged() { FillDataTree(); }

void ExpFrameWindow::DisplayListChanged() { FillDisplayTree(); }

void ExpFrameWindow::TakeEditsInProgress() {
    // Passing false ends the label edit by keeping the typed text; true would cancel it.
    for (Section& section : sections)
        if (section.tree && section.tree->GetEditControl()) section.tree->EndEditLabelNow(false);
}

void ExpFrameWindow::PaintBackground(DeviceContext& dc) {
    Rect box;
    dc.GetClipBox(&box);
    dc.FillRect(box, GetSysColorBrush(COLOR_BTNFACE));
    const Brush line = Brush::CreateSolid(GetSysColor(COLOR_GRAYTEXT));
    // Each line sits one pixel above its header. The data header is at row 0, so its line falls on
    // row -1, outside the client area.
    for (const Section& s : sections)
        if (s.header) dc.FillRect({box.left, s.headerTop - 1, box.right, s.headerTop}, line);
}

LRESULT ExpFrameWindow::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            if (IsLaidOutSize(wp)) Layout(LOWORD(lp), HIWORD(lp));
            Invalidate(true);
            return 0;
        case WM_ERASEBKGND:
            // wp is read as a pointer to a DeviceContext, not as a raw handle. Returning 1 tells
            // the system that the background is done.
            if (auto* dc = reinterpret_cast<DeviceContext*>(wp)) PaintBackground(*dc);
            return 1;
        case WM_PAINT: {
            PaintStruct ps;
            // The pair draws nothing itself but validates the update region; without it WM_PAINT
            // would keep coming.
            BeginPaint(&ps);
            EndPaint(ps);
            return 0;
        }
        case WM_COMMAND: {
            const uint32_t id = LOWORD(wp);
            const Rect client = GetClientRect();
            // A nonzero lp means the command came from a control, here a click on a header.
            // Clicking the data header pushes the divider down to two header heights above the
            // bottom, and clicking the display header pulls it up to just below the data header.
            if (id == kDataHeaderId && lp) {
                sections[1].headerTop = client.Height() - 2 * kHeaderHeight;
            } else if ((id == kDisplayHeaderId || id == kDisplayHeaderAltId) && lp) {
                sections[1].headerTop = kHeaderHeight;
            } else if (id >= uint32_t(kFirstViewCommand) && id <= uint32_t(kLastViewCommand)) {
                OnViewMode(id);
                return 0;
            } else if (id == kRebuildDataTreeCommand) {
                FillDataTree();
                return 0;
            } else {
                break;
            }
            Layout(client.Width(), client.Height());
            Invalidate(true);
            return 0;
        }
        case WM_NOTIFY:
            if (auto* header = reinterpret_cast<NMHDR*>(lp)) return OnTreeNotify(header);
            break;
        default: break;
    }
    return FrameWnd::WindowProc(msg, wp, lp);
}

// ---- ExperimentWindow ----

ExperimentWindow::ExperimentWindow() = default;

ExperimentWindow::~ExperimentWindow() {
    // A drag may still be open, and the overlay context has to get its saved state back before the
    // members go.
    EndTracking();
    frame.reset();
}

// The starting width is a fifth of the usable screen: 1920 pixels give a maxWidth of 1900 and a
// width of 380. The small frame rectangle is provisional; the frame is fitted here if the bar
// already has a window, and otherwise by WM_SIZE. Returns -1 on failure.
int ExperimentWindow::CreateFrame() {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    maxWidth = screenWidth - 20;
    width = (screenWidth - 20) / 5;
    auto made = std::make_unique<ExpFrameWindow>();
    CreateParams cp;
    cp.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    cp.exStyle = WS_EX_CLIENTEDGE;
    cp.title = u"Experiment Window Frame";
    cp.rect = {3, 3, 40, 40};
    cp.parent = this;
    if (!made->Create(cp)) return -1;
    frame = std::move(made);
    if (frame->CreateContents() != 0) return -1;
    trackPen = Pen::Create(PS_SOLID, 2, GetSysColor(COLOR_APPWORKSPACE));
    if (IsWindow()) {
        const Rect client = GetClientRect();
        frame->Move(Box(2, 5, client.Width() - 5, client.Height() - 10));
    }
    return 0;
}

void ExperimentWindow::SelectPage(WorkbookPage* window) {
    if (frame) frame->SelectPage(window);
}

// Both layout queries report the tracked width, so a drag takes effect when the main frame
// recalculates its layout.
Size ExperimentWindow::CalcFixedLayout(bool, bool) { return {width, height}; }

Size ExperimentWindow::CalcDynamicLayout(int, uint32_t) { return {width, height}; }

// There is no upper bound, so a point beyond the right edge counts as well.
bool ExperimentWindow::InGrabZone(Point client) const { return client.x >= GetClientRect().Width() - kBarGrabZone; }

// The resize line in the main frame's client coordinates: x of the bar plus its left edge there.
void ExperimentWindow::DrawLine(int x) {
    // The pen draws in XOR mode, so drawing the same line a second time removes it. TrackTo and
    // EndTracking rely on this.
    FrameWnd* main = GetDockingFrame();
    if (trackDC.IsNull() || !main) return;
    Point origin[1] = {{0, 0}};
    Window::MapPoints(this, main, origin);
    trackDC.MoveTo(origin[0].x + x, lineTop);
    trackDC.LineTo(origin[0].x + x, lineBottom);
}

void ExperimentWindow::TrackTo(int x) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With a maxWidth of 1900, x = 2500 becomes 1904.
    width = std::clamp(x, kBarMinTrackWidth, std::max(maxWidth, kBarMinTrackWidth)) + 4;
    // The old line is removed before the new one is drawn; -1 means that none is on screen.
    if (lastLineX != -1) DrawLine(lastLineX);
    DrawLine(width);
    lastLineX = width;
}

// Can be called repeatedly, since a null trackDC makes it return. The line must be erased before
// RestoreDC, which takes away the pen and XOR mode needed to erase it.
void ExperimentWindow::EndTracking() {
    if (trackDC.IsNull()) return;
    if (lastLineX != -1) DrawLine(lastLineX);
    trackDC.RestoreDC(-1);
    trackDC = DeviceContext();
    lastLineX = -1;
}

LRESULT ExperimentWindow::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    // The signed macros matter during a drag: with the mouse captured, x can be negative to the
    // left of the bar.
    const Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case WM_SETCURSOR:
            // WM_SETCURSOR carries no mouse position, so the current one is queried.
            if (IsTracking() || InGrabZone(ScreenToClient(GetCursorPos()))) {
                SetCursor(Cursor::System(IDC_SIZEWE));
                return 1;
            }
            break;
        case WM_MOUSEMOVE:
            if (IsTracking()) {
                TrackTo(p.x);
                return 0;
            }
            if (InGrabZone(p)) SetCursor(Cursor::System(IDC_SIZEWE));
            return 0;
        case WM_LBUTTONDOWN: {
            FrameWnd* main = GetDockingFrame();
            if (!InGrabZone(p) || !main) return 0;
            SetCursor(Cursor::System(IDC_SIZEWE));
            SetCapture();
            width = p.x;
            Point top[1] = {{0, 0}};
            Window::MapPoints(this, main, top);
            lineTop = top[0].y;
            lineBottom = main->GetWindowRect().Height() - kLineBottomMargin;
            trackDC = main->GetOverlayDC();
            // Paired with RestoreDC(-1) in EndTracking, which undoes the pen and drawing mode set
            // next.
            trackDC.SaveDC();
            trackDC.SelectPen(trackPen);
            trackDC.SetROP2(R2_XORPEN);
            TrackTo(p.x);
            return 0;
        }
        case WM_LBUTTONUP:
            if (IsTracking()) {
                // ReleaseCapture sends WM_CAPTURECHANGED before it returns, so that case may
                // already have ended the tracking. The EndTracking call below then finds a null
                // trackDC and does not draw the line again.
                if (GetCapture() == this) ReleaseCapture();
                EndTracking();
                if (FrameWnd* main = GetDockingFrame()) main->RecalcLayout();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture taken away mid-drag: the line goes, the width stays as it was tracked.
            if (IsTracking() && GetCapture() != this) {
                EndTracking();
                if (FrameWnd* main = GetDockingFrame()) main->RecalcLayout();
            }
            break;
        case WM_SIZE:
            // The frame leaves margins of 2 on the left, 3 on the right and 5 above and below: a
            // bar 400 wide puts it from 2 to 397. The bar itself receives the mouse in the
            // uncovered right strip, where a resize can begin.
            if (IsLaidOutSize(wp) && frame && frame->IsWindow())
                frame->Move(Box(2, 5, LOWORD(lp) - 5, HIWORD(lp) - 10));
            break;
        default: break;
    }
    return DialogBar::WindowProc(msg, wp, lp);
}
