// A static splitter: a fixed grid of panes (rows x columns) with draggable bars between them. Each pane is
// a view made by its factory; pane (r, c) has id AFX_IDW_PANE_FIRST + r * 16 + c.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/window.h"

namespace platform::gui {

class View;
class Document;

class SplitterWnd : public Window {
public:
    SplitterWnd();
    ~SplitterWnd() override;
    // Fills parent's pane area (id AFX_IDW_PANE_FIRST).
    bool CreateStatic(Window* parent, int rows, int cols, uint32_t style = WS_CHILD | WS_VISIBLE);
    // Makes pane (row, col) with a view from the factory, sized `initial` (width of its column, height of its
    // row); the document, when given, gets the view.
    bool CreateView(int row, int col, const std::function<View*()>& factory, Size initial, Document* doc = nullptr);
    Window* GetPane(int row, int col) const;
    int GetRowCount() const { return int(rowSize_.size()); }
    int GetColumnCount() const { return int(colSize_.size()); }
    void SetColumnInfo(int col, int ideal, int min);
    void GetColumnInfo(int col, int* current, int* min) const;
    void SetRowInfo(int row, int ideal, int min);
    void GetRowInfo(int row, int* current, int* min) const;
    // Places the panes by the sizes (the last row and column take what is left).
    void RecalcLayout();
    // Width of the bar between two panes.
    static constexpr int kBarSize = 7;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    int BarAt(Point p, bool* vertical) const;
    void DrawTracker(int pos);
    std::vector<int> rowSize_, colSize_, rowMin_, colMin_;
    std::vector<uint32_t> panes_;  // handles, row-major
    int tracking_ = -1;            // bar index being dragged
    bool trackVertical_ = false;   // a column bar (moves in x)
    int trackPos_ = 0;
    int trackOffset_ = 0;
};

}  // namespace platform::gui
