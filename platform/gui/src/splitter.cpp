// Static splitter: panes in a grid, bars between them dragged with the mouse.
#include <algorithm>
#include <numeric>

#include "platform/gui/docview.h"
#include "platform/gui/splitter.h"

namespace platform::gui {

SplitterWnd::SplitterWnd() = default;
SplitterWnd::~SplitterWnd() {
    // Destroying the window here, while the object is still a SplitterWnd, lets messages sent
    // during destruction reach this class's WindowProc with its vectors intact.
    if (IsWindow()) Destroy();
}

bool SplitterWnd::CreateStatic(Window* parent, int rows, int cols, uint32_t style) {
    // The limit of 16 matches the pane ids, which give each row 16 consecutive numbers; a 17th
    // column would share its id with the next row's first pane.
    if (!parent || rows < 1 || cols < 1 || rows > 16 || cols > 16) return false;
    static WindowClass cls{u"ZSplitter", 0, Cursor::System(IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE), Icon()};
    // The vectors are sized before the window is created, so a WM_SIZE that arrives from then on
    // can be laid out. Sizes start at 0 and minimums at 10 pixels.
    rowSize_.assign(size_t(rows), 0);
    rowMin_.assign(size_t(rows), 10);
    colSize_.assign(size_t(cols), 0);
    colMin_.assign(size_t(cols), 10);
    panes_.assign(size_t(rows * cols), 0);
    // A frame parent offers its pane rectangle, or its inside rectangle while the pane one is
    // empty; other parents give their whole client area.
    Rect rc = parent->GetClientRect();
    if (auto* f = dynamic_cast<FrameWnd*>(parent))
        rc = f->GetPaneRect().IsEmpty() ? f->GetInsideRect() : f->GetPaneRect();
    CreateParams cp;
    cp.windowClass = &cls;
    cp.style = style | WS_CHILD | WS_CLIPCHILDREN;
    cp.parent = parent;
    cp.id = AFX_IDW_PANE_FIRST;
    cp.rect = rc;
    return Create(cp);
}

// Fills one grid cell with a view made by the factory. The splitter window must exist already, and
// a zero in initial leaves that axis's stored size alone.
bool SplitterWnd::CreateView(int row, int col, const std::function<View*()>& factory, Size initial, Document* doc) {
    if (!IsWindow() || row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount() || !factory) return false;
    View* v = factory();
    if (!v) return false;
    // The document is attached before the window is created, so code that runs during creation can
    // already reach it. If creation fails, this is undone before the view is deleted.
    if (doc) doc->AddView(v);
    // Row 1, column 2 gets AFX_IDW_PANE_FIRST + 18.
    uint32_t id = AFX_IDW_PANE_FIRST + uint32_t(row) * 16 + uint32_t(col);
    if (!v->CreateView(this, {0, 0, std::max(initial.cx, 1), std::max(initial.cy, 1)}, id)) {
        if (doc) doc->RemoveView(v);
        delete v;
        return false;
    }
    // From here on the view goes away with its window; until this point a failure has to delete it
    // by hand.
    v->SetAutoDelete(true);
    // A handle is kept instead of a pointer, so GetPane looks the window up each time and no
    // pointer to a destroyed view is stored.
    panes_[size_t(row * GetColumnCount() + col)] = v->Handle();
    if (initial.cx > 0) colSize_[size_t(col)] = initial.cx;
    if (initial.cy > 0) rowSize_[size_t(row)] = initial.cy;
    // The top left pane becomes the active view, but only when the frame has none yet.
    if (FrameWnd* f = v->GetParentFrame(); f && !f->GetActiveView() && row == 0 && col == 0) f->SetActiveView(v, false);
    RecalcLayout();
    return true;
}

Window* SplitterWnd::GetPane(int row, int col) const {
    if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount()) return nullptr;
    return FromHandle(panes_[size_t(row * GetColumnCount() + col)]);
}

// Stores the sizes without moving anything; call RecalcLayout to apply them. Negative values
// become 0.
void SplitterWnd::SetColumnInfo(int col, int ideal, int min) {
    if (col < 0 || col >= GetColumnCount()) return;
    colSize_[size_t(col)] = std::max(ideal, 0);
    colMin_[size_t(col)] = std::max(min, 0);
}
void SplitterWnd::GetColumnInfo(int col, int* current, int* min) const {
    if (col < 0 || col >= GetColumnCount()) return;
    // Reports the width on screen, taken from the pane in row 0, which can differ from the stored
    // one when the splitter is narrow or the column is last. With no pane there, the stored size
    // is given.
    if (current) {
        Window* p = GetPane(0, col);
        *current = p ? p->GetClientRect().Width() : colSize_[size_t(col)];
    }
    if (min) *min = colMin_[size_t(col)];
}
void SplitterWnd::SetRowInfo(int row, int ideal, int min) {
    if (row < 0 || row >= GetRowCount()) return;
    rowSize_[size_t(row)] = std::max(ideal, 0);
    rowMin_[size_t(row)] = std::max(min, 0);
}
void SplitterWnd::GetRowInfo(int row, int* current, int* min) const {
    if (row < 0 || row >= GetRowCount()) return;
    // As with columns, the real height comes from the pane in column 0 and may differ from the
    // stored size.
    if (current) {
        Window* p = GetPane(row, 0);
        *current = p ? p->GetClientRect().Height() : rowSize_[size_t(row)];
    }
    if (min) *min = rowMin_[size_t(row)];
}

namespace {
// Positions of the panes along one axis: each takes its size, the last takes what is left.
std::vector<std::pair<int, int>> Lay(const std::vector<int>& sizes, int total, int bar) {
    std::vector<std::pair<int, int>> out;
    int pos = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // With sizes {100, 50, 0}, a total of 300 and a bar of 4, the panes span 0–100, 104–154
        // and 158–300. With a total of 120 the second is cut to 104–120 and the last becomes empty
        // at 124. The last stored size is never used.
        int len = i + 1 == sizes.size() ? std::max(0, total - pos) : std::min(sizes[i], std::max(0, total - pos));
        out.push_back({pos, pos + len});
        pos += len + bar;
    }
    return out;
}
}  // namespace

void SplitterWnd::RecalcLayout() {
    Rect c = GetClientRect();
    auto xs = Lay(colSize_, c.Width(), kBarSize), ys = Lay(rowSize_, c.Height(), kBarSize);
    for (int r = 0; r < GetRowCount(); ++r)
        for (int col = 0; col < GetColumnCount(); ++col)
            if (Window* p = GetPane(r, col))
                p->Move({xs[size_t(col)].first, ys[size_t(r)].first, xs[size_t(col)].second, ys[size_t(r)].second});
    Invalidate(true);
}

// Returns the index of the pane before the bar, or -1 with *vertical untouched. Columns are tested
// first, so where two bars cross the vertical one wins.
int SplitterWnd::BarAt(Point p, bool* vertical) const {
    Rect c = GetClientRect();
    auto xs = Lay(colSize_, c.Width(), kBarSize), ys = Lay(rowSize_, c.Height(), kBarSize);
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        if (p.x >= xs[i].second && p.x < xs[i + 1].first) {
            *vertical = true;
            return int(i);
        }
    for (size_t i = 0; i + 1 < ys.size(); ++i)
        if (p.y >= ys[i].second && p.y < ys[i + 1].first) {
            *vertical = false;
            return int(i);
        }
    return -1;
}

// Inverting the same band twice restores the pixels, so each call that shows the band needs a
// second one at the same position to remove it.
void SplitterWnd::DrawTracker(int pos) {
    // The dragged bar shows as an inverted band on the splitter's own area between the panes.
    DeviceContext dc = GetDC();
    Rect c = GetClientRect();
    if (trackVertical_)
        dc.InvertRect({pos, c.top, pos + kBarSize, c.bottom});
    else
        dc.InvertRect({c.left, pos, c.right, pos + kBarSize});
}

LRESULT SplitterWnd::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case WM_SIZE: {
            LRESULT r = Window::WindowProc(msg, wp, lp);
            // The base class handles the size first; the layout then reads the new client
            // rectangle.
            RecalcLayout();
            return r;
        }
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            Rect c = GetClientRect();
            dc.FillRect(c, GetSysColorBrush(COLOR_BTNFACE));
            // Painting uses the same Lay positions as BarAt, so the bars drawn are the ones that
            // can be grabbed.
            auto xs = Lay(colSize_, c.Width(), kBarSize);
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                Rect bar{xs[i].second, c.top, xs[i].second + kBarSize, c.bottom};
                dc.Draw3dRect(bar, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
            }
            auto ys = Lay(rowSize_, c.Height(), kBarSize);
            for (size_t i = 0; i + 1 < ys.size(); ++i) {
                Rect bar{c.left, ys[i].second, c.right, ys[i].second + kBarSize};
                dc.Draw3dRect(bar, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
            }
            EndPaint(ps);
            return 0;
        }
        case WM_SETCURSOR: {
            bool v = false;
            // This message carries no mouse position in lp, so p is useless here and the cursor is
            // asked for instead.
            if (BarAt(ScreenToClient(GetCursorPos()), &v) >= 0) {
                SetCursor(Cursor::System(v ? IDC_SIZEWE : IDC_SIZENS));
                return 1;
            }
            return Window::WindowProc(msg, wp, lp);
        }
        case WM_LBUTTONDOWN: {
            bool v = false;
            int b = BarAt(p, &v);
            if (b < 0) return 0;
            tracking_ = b;
            trackVertical_ = v;
            Rect c = GetClientRect();
            auto lay = v ? Lay(colSize_, c.Width(), kBarSize) : Lay(rowSize_, c.Height(), kBarSize);
            trackPos_ = lay[size_t(b)].second;
            // Remembers where within the bar it was grabbed, so the bar does not jump to the
            // pointer on the first move.
            trackOffset_ = (v ? p.x : p.y) - trackPos_;
            // Capture keeps the moves and the release coming here when the pointer passes over a
            // pane or leaves the window.
            SetCapture();
            DrawTracker(trackPos_);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (tracking_ < 0) return 0;
            Rect c = GetClientRect();
            auto& sizes = trackVertical_ ? colSize_ : rowSize_;
            auto& mins = trackVertical_ ? colMin_ : rowMin_;
            auto lay = Lay(sizes, trackVertical_ ? c.Width() : c.Height(), kBarSize);
            int start = lay[size_t(tracking_)].first;
            // The furthest position that leaves the next pane its minimum. If that pane ends at
            // 300, the bar is 4 wide and the minimum is 10, the limit is 286: the bar covers
            // 286–290 and the pane keeps 290–300.
            int limit = lay[size_t(tracking_) + 1].second - kBarSize - mins[size_t(tracking_) + 1];
            // When both minimums do not fit, limit falls below the lower bound; the max raises it
            // again, since std::clamp requires low <= high. The pane before the bar then keeps its
            // minimum.
            int pos = std::clamp((trackVertical_ ? p.x : p.y) - trackOffset_, start + mins[size_t(tracking_)],
                                 std::max(start + mins[size_t(tracking_)], limit));
            // Redrawing at an unchanged position would only make the band flicker.
            if (pos == trackPos_) return 0;
            DrawTracker(trackPos_);
            trackPos_ = pos;
            DrawTracker(trackPos_);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (tracking_ < 0) return 0;
            // The second inversion removes the band before the panes move under it.
            DrawTracker(trackPos_);
            ReleaseCapture();
            Rect c = GetClientRect();
            auto& sizes = trackVertical_ ? colSize_ : rowSize_;
            auto lay = Lay(sizes, trackVertical_ ? c.Width() : c.Height(), kBarSize);
            // Uses the laid-out length, not the stored one, because Lay may have cut the pane
            // short.
            int oldLen = lay[size_t(tracking_)].second - lay[size_t(tracking_)].first;
            // Moving the first bar of {100, 80, 0} from 100 to 150 gives a newLen of 150 and a
            // second size of 30, so the third pane stays where it is.
            int newLen = trackPos_ - lay[size_t(tracking_)].first;
            sizes[size_t(tracking_)] = newLen;
            // The next pane gives up (or takes) the difference unless it is the last one.
            if (size_t(tracking_) + 2 < sizes.size())
                sizes[size_t(tracking_) + 1] = std::max(0, sizes[size_t(tracking_) + 1] - (newLen - oldLen));
            tracking_ = -1;
            RecalcLayout();
            return 0;
        }
        default: return Window::WindowProc(msg, wp, lp);
    }
}

}  // namespace platform::gui
