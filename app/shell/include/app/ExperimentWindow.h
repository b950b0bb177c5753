// The experiment window: the bar docked at the left edge of the main window, which the user widens or
// narrows by dragging its right edge, and the frame inside it with two sections, each a header button
// with a menu above a tree: the data tree (publishers with their data sets, by source or by run) and the
// display tree (the display types with their windows, and the workbook windows). The frame follows the
// data manager through its change notices and rebuilds a tree whenever the experiment or the display
// list changes. What the trees hold and how they are handled belongs to the trees themselves.
#pragma once
#include <cstdint>
#include <memory>

#include "widgets/BtnMenu.h"
#include "widgets/DataDropRecords.h"
#include "app/ExperimentWindowHost.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "platform/gui/bars.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/dc.h"
#include "platform/gui/frame.h"
#include "platform/gui/gdi.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/treeview.h"

class WorkbookPage;
class Publisher;
class DataStore;

inline constexpr uint32_t kExperimentBarTemplate = 155;  // dialog template and control id of the bar
inline constexpr int kExperimentBarInitialWidth = 116;
inline constexpr int kBarGrabZone = 6;  // pixels left of the bar's right edge that grab it
inline constexpr int kBarMinTrackWidth = 60;
inline constexpr int kHeaderHeight = 20;
inline constexpr int kDataTreeMinGap = 26;  // below this the data tree is hidden

// Control ids of the sections and the header menus' commands.
inline constexpr uint32_t kDataHeaderId = 1010, kDisplayHeaderId = 1011, kDisplayHeaderAltId = 1012;
inline constexpr uint32_t kDataTreeId = 1007, kDisplayTreeId = 1006;
inline constexpr uint32_t kRebuildDataTreeCommand = 61445;
inline constexpr int kViewBySource = 1031, kViewByRun = 1032;
inline constexpr int kDisplayIconsLarge = 1035, kDisplayIconsSmall = 1036, kDisplayIconsNone = 1037;
inline constexpr int kDataIconsLarge = 1038, kDataIconsSmall = 1039, kDataIconsNone = 1040;
inline constexpr int kFirstViewCommand = 1031, kLastViewCommand = 1044;

// The item data of the workbook root in the display tree, and its key in the data manager's window list.
inline constexpr intptr_t kWorkbookRootData = 1;
inline constexpr int kWorkbookWindowKey = -1;

// The tree control of each section: it remembers where the last double click was.
class ExpWindowTreeCtrl : public platform::gui::TreeView {
public:
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    platform::Point lastDoubleClick{};
};

class ExpFrameWindow : public platform::gui::FrameWnd, public DataManagerSlave, public HeaderMoveTarget {
public:
    // One section: a header above a tree.
    struct Section {
        int viewMode = 0;   // data section: 1031 by source, 1032 by run; display section: 0
        int headerTop = 0;  // y of the header in the frame's client area
        CBtnMenu* header = nullptr;
        ExpWindowTreeCtrl* tree = nullptr;
        int iconSize = 1;  // 0 none, 1 small (16), 2 large (32)
    };

    ExpFrameWindow();
    ~ExpFrameWindow() override;

    // The headers with their menus and the two trees (built empty). 0, or -1 on any failure.
    int CreateContents();
    // Places the headers and trees in a client area of that size; nothing before the data header exists.
    void Layout(int width, int height);
    // The header menus' commands 1031 to 1044 (1033, 1034 and 1041 to 1044 do nothing).
    void OnViewMode(uint32_t command);
    // Rebuild the data tree (every enabled publisher with its data sets, by source or by run) and the
    // display tree (the registered display types with their windows, and the workbook root). The display
    // tree's rebuild answers -1 when the display key cannot be opened; a type key without a readable ID
    // is skipped.
    void FillDataTree();
    int FillDisplayTree();
    // What a data-tree item stands for: 0 nothing, 1 a publisher (data set null, or the run's in the
    // by-run mode), 2 a data set or a run (with the publisher and data set).
    int ResolveDataItem(platform::gui::HTREEITEM item, Publisher** publisher, DataStore** dataSet, int* runNumber);
    // Selects that workbook window's item in the display tree (its items hold the windows as the data
    // manager lists them, WorkbookPage*).
    void SelectPage(WorkbookPage* window);

    // ---- The trees' handling ----
    // The drag record of a tree item (tree 0 data, 1 displays); kind 0 when the item cannot be dragged.
    DataDropRecord MakeDragRecord(int treeIndex, platform::gui::HTREEITEM item);
    // A begin-drag notice: drags the item's record with copy, move and link allowed; the effect.
    uint32_t BeginDrag(int treeIndex, const platform::gui::NMTREEVIEW* info);
    void OnDataDoubleClick();
    void OnDisplayDoubleClick();
    // Delete and Backspace in a tree.
    void DeleteSelected(int treeIndex);
    // Label editing: non-zero from the begin refuses; the end answers whether the tree keeps the label.
    platform::gui::LRESULT OnBeginLabelEdit(int treeIndex, platform::gui::NMTVDISPINFO* info);
    platform::gui::LRESULT OnEndLabelEdit(int treeIndex, platform::gui::NMTVDISPINFO* info);
    void OnDataItemExpanded(const platform::gui::NMTREEVIEW* info);
    // The workbook window a live drag record names, or null.
    WorkbookPage* FindDropWindow(void* target);
    // The end of a display-header grip drag: its top follows the point's y (clamped to 20 from the top
    // and 20 above the bottom), then the sections are laid out and the frame is redrawn at once.
    void MoveDisplayHeader(uint32_t controlId, platform::Point screenPoint) override;
    // The main frame's drop target over the bar: 1 when the section under the point takes the drag or
    // the drop, else 0.
    int DragOver(const platform::gui::DataObject& data, uint32_t keyState, platform::Point screenPoint);
    int Drop(const platform::gui::DataObject& data, uint32_t effect, platform::Point screenPoint);

    // Change notices.
    void ExperimentChanged() override;
    void DisplayListChanged() override;
    void SampleRateChanged(double) override {}
    void RunStateChanged() override {}
    // A name typed in either tree and not yet entered is entered, as Enter does.
    void TakeEditsInProgress() override;

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    Section sections[2];
    platform::gui::ImageList dataImages;

private:
    void PaintBackground(platform::gui::DeviceContext& dc);
    platform::gui::LRESULT OnTreeNotify(platform::gui::NMHDR* header);
    int AddPublisherIcon(Publisher* publisher);
    ExperimentWindowHost& Host();
    std::unique_ptr<CBtnMenu> headers_[2];
    std::unique_ptr<ExpWindowTreeCtrl> trees_[2];
};

class ExperimentWindow : public platform::gui::DialogBar {
public:
    ExperimentWindow();
    ~ExperimentWindow() override;

    // After the main frame made the bar from template 155 (docked left, control id 155): the frame
    // window with its contents and the resize pen. 0, or -1 on failure.
    int CreateFrame();
    void SelectPage(WorkbookPage* window);
    // The main frame's queries through the bar; both answer 0.
    int QueryFrame() { return 0; }
    int QueryServices() { return 0; }
    // Whether a resize of the bar is being tracked.
    bool IsTracking() const { return !trackDC.IsNull(); }

    platform::Size CalcFixedLayout(bool stretch, bool horz) override;
    platform::Size CalcDynamicLayout(int length, uint32_t mode) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // Members, in the order the bar knows them.
    std::unique_ptr<ExpFrameWindow> frame;
    int width = kExperimentBarInitialWidth;
    int height = platform::gui::kSpanFrame;
    int lastLineX = -1;
    platform::gui::DeviceContext trackDC;
    platform::gui::Pen trackPen;
    int lineTop = 0;
    int lineBottom = 0;
    int maxWidth = 0;

private:
    void TrackTo(int x);
    void DrawLine(int x);
    void EndTracking();
    bool InGrabZone(platform::Point client) const;
};
