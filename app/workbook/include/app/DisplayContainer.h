// DisplayContainer: the content of one workbook window, and its view. A workbook holds up to 40 pages of
// up to 40 items and an optional background page, arranged in layout mode; a display window holds exactly
// one display item that fills it. The page passes the data manager's run state, sample rate and sampling
// registration to the displays of its current page, the 63 ms tick to every page, writes itself into the
// experiment file's page record and reads it back. Editing (mouse, keys, menus, links) is in
// PageEditing.cpp, the arrangement commands and the painting in PageArrangement.cpp, the clipboard in
// WorkbookClipboard.cpp.
#pragma once
#include <cstdint>
#include <memory>

#include "app/TarvoldView.h"
#include "app/WorkbookItem.h"
#include "app/WorkbookItemList.h"
#include "base/WString.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/manager/ShellHooks.h"
#include "platform/geometry.h"

class TaggedFile;
class CChildFrame;

inline constexpr int kMaxWorkbookPages = 40;
inline constexpr int kMaxPageItems = 40;

// Hit codes of HitTest.
enum PageHitCode : int {
    kHitNothing = 0,
    kHitInside = 1,
    kHitLeft = 2,
    kHitRight = 3,
    kHitTop = 4,
    kHitBottom = 5,
    kHitTopLeft = 6,
    kHitTopRight = 7,
    kHitBottomLeft = 8,
    kHitBottomRight = 9,
    kHitBorder = 10,
    kHitNextPage = 11,
    kHitPreviousPage = 12,
};

// The page's record tags.
enum PageRecordTag : uint16_t {
    kPageTagWidth = 1,
    kPageTagShowState = 2,
    kPageTagHeight = 3,
    kPageTagLeft = 6,
    kPageTagTop = 7,
    kPageTagTitle = 8,
    kPageTagPage = 9,
    kPageTagItem = kItemListTagItem,
    kPageTagItemRect = kItemListTagRect,
    kPageTagCurrentPage = 12,
    kPageTagDisplayWindow = 13,
    kPageTagFrameIdentity = 14,
    kPageTagBackground = 15,
    kPageTagShowBackground = 16,
    kPageTagItemId = 17,
    kPageTagLocked = 18,
};

// One page: its items in drawing order (first bottom, last on top).
struct WorkbookPageRecord {
    int count = 0;
    WorkbookItem* items[kMaxPageItems] = {};
    bool showBackground = true;
};

class DisplayContainer : public CTarvoldView, public DataManagerSlave, public WorkbookPage {
public:
    DisplayContainer();
    ~DisplayContainer() override;

    // ---- Fields, in order ----
    bool layoutMode = false;
    bool locked = false;
    bool displayWindow = false;
    WorkbookItem* pressedItem = nullptr;
    bool keepAspect = false;
    double aspectRatio = 1.0;
    platform::Rect clientRect{};
    platform::Rect nextPageRect{};
    platform::Rect previousPageRect{};
    int cascadeX = 10;
    int cascadeY = 10;
    int cascadeColumn = 10;
    int pageCount = 1;
    WorkbookPageRecord* backgroundPage = nullptr;
    WorkbookPageRecord* pages[kMaxWorkbookPages] = {};
    WorkbookPageRecord* currentPage = nullptr;
    int currentPageIndex = 0;
    WorkbookItem* activeItem = nullptr;
    WorkbookItem* selection[kMaxPageItems] = {};
    int selectionCount = 0;
    WorkbookItem* trackItem = nullptr;
    int trackCode = 0;
    int trackX = 0;
    int trackY = 0;
    bool resizing = false;
    bool moving = false;
    bool banding = false;
    platform::Point bandAnchor{};
    platform::Rect bandRect{};
    WorkbookItem* linkSource = nullptr;
    WorkbookItem* linkMovie = nullptr;
    // The show state the last load read (the frame is left hidden; its opener shows it).
    int loadedShowState = 1;

    // ---- Creation and identity ----
    // With a class identifier a display window with that plug-in (-1 when it cannot be made); without, a
    // workbook in layout mode. Titles the window "%s %d". 0 or -1.
    int InitializeWindow(const WString* classId, int displayTypeIndex);
    // The window key the data manager finds windows by: the display window's type number, -1 for a workbook.
    int WindowKey();
    CChildFrame* GetChildFrame() const;

    // ---- WorkbookPage (the data manager's notices) ----
    void SetRunState(int runState) override;
    void SetSampleRate(double hz) override;
    bool RegisterSamplingDisplays() override;
    void Tick(unsigned tickBits) override;
    bool AddDataIfTitled(const char16_t* classIdText, Publisher* publisher) override {
        return AddDataIfSameClass(WString(classIdText), publisher);
    }
    int FirstDisplayKey() override { return WindowKey(); }
    void AddData(Publisher* publisher, DataStore* dataSet) override { AddPublisherData(publisher, dataSet); }
    // ---- DataManagerSlave ----
    void SampleRateChanged(double hz) override;
    void TakeEditsInProgress() override;

    // ---- Adding content (on the current page, selected; 10421 on a full page) ----
    int AddDisplayItem(const WString& classId, int displayTypeIndex, int x, int y, bool centred, bool fillWindow,
                       DisplayContainer* sourceWindow, WorkbookItem* sourceItem);
    int AddTextItem(const WString* text, int x, int y, bool centred);
    int AddPictureFile(const WString& path);
    int AddTextFile(const WString& path);
    int AddMovie(const WString& path);
    int AddMovieItem(const WString& path);
    void NextCascadePosition();
    int AddPublisherData(Publisher* publisher, DataStore* dataSet);
    bool AddDataIfSameClass(const WString& classIdText, Publisher* publisher);
    void ImportNotes(TaggedFile& record);
    // Places a new item on the current page: false (and the item deleted, 10421 shown) when it is full.
    bool PlaceNewItem(WorkbookItem* item);
    // Moves a new item from where it was made (the cascade position, the page's top left) to where it covers
    // no item of the current page: after an experiment is opened the cascade starts at the top left again,
    // where the opened items usually are.
    void MoveClearOfItems(WorkbookItem* item);

    // ---- Pages ----
    void AddPage();
    void SelectPage(int index);
    void SelectItem(WorkbookItem* item, bool clear);
    int CountItems();
    WorkbookItem* FindItemById(int id);
    WorkbookPageRecord* FindPageOfItem(WorkbookItem* item);
    bool IsItemLinked(WorkbookItem* item);
    void RemoveItem(WorkbookItem* item, WorkbookPageRecord* page);
    void RemoveLinksTo(WorkbookItem* item);
    bool IsSelected(WorkbookItem* item) const;
    // Every page with its items, the background page included (the window is going).
    void DeleteAllPages();
    // Clears every reference the page (and the drag feedback) keeps to an item about to be deleted.
    void ForgetItem(WorkbookItem* item);

    // ---- Saving and loading ----
    int Save(TaggedFile& record, int total, int* progress);
    int Load(TaggedFile& record, int total, int* progress);

    // ---- Editing (PageEditing.cpp) ----
    WorkbookItem* HitTest(int x, int y, int* code);
    void HandleLeftButtonDown(MouseEvent& event);
    void HandleLeftButtonUp(MouseEvent& event);
    void HandleMouseMove(MouseEvent& event);
    void HandleDoubleClick(MouseEvent& event);
    void HandleRightButtonDown(MouseEvent& event);
    void HandleKey(KeyEvent& event);
    void BuildContextMenu(platform::gui::Menu& menu) override;
    // Whether the selection allows a range command whose enabling depends on it (*ruled false: no such rule).
    bool SelectionAllows(uint32_t command, bool* ruled);
    void DeleteSelection();
    void DeletePage();
    void ToggleBackgroundPage();
    void ToggleShowBackground();
    void ShowItemHelp();
    void BeginTextLink(WorkbookItem* textItem);
    bool CanLinkHere(WorkbookItem* textItem);
    void BeginMovieLink(WorkbookItem* movie);
    WorkbookItem* FindUnlinkedDisplayAt(platform::Point point);
    void LinkMovieToAll(WorkbookItem* movie);
    bool HasUnlinkedDisplay();
    void EnterLayoutMode();
    void LeaveLayoutMode();
    // Page drag feedback (phases 1 enter, 2 over, 3 leave, 4 drop).
    int DragFeedback(int x, int y, int phase, const void* record);

    // ---- Arrangement and drawing (PageArrangement.cpp) ----
    void BringToFront();
    void ChangeOrder(uint32_t command);
    void Align(uint32_t command);
    void SameSize(uint32_t command);
    void Distribute(uint32_t command);
    void Arrange(uint32_t command);
    void ToggleDisplaySetting(uint32_t command);
    void DrawConnector(WorkbookItem* movie, WorkbookItem* item);
    void PaintPage(platform::gui::DeviceContext& dc);
    void EraseBackground(platform::gui::DeviceContext& dc);

    // ---- Clipboard (WorkbookClipboard.cpp) ----
    std::unique_ptr<uint8_t[]> CopySelectionRecord(uint32_t* size);
    void PasteItemRecord(const uint8_t* block, uint32_t size);
    bool CopySelectionToClipboard();
    void Paste();
    bool CanPaste();

    // Sets the workbook tool bar's enable flag of a command (no frame: nothing).
    void EnableToolbarCommand(uint32_t command, bool enable);
    // Repaints the window (nothing before it exists).
    void Repaint();
    // The experiment changed (the data manager's flag): the one place every edit of a page, an item or a
    // text marks it.
    static void MarkChanged();

private:
    WorkbookItem* MakeItemOfKind(int kind, const platform::Rect& rect);
    int SavePageRecord(TaggedFile& record, uint16_t tag, WorkbookPageRecord* page, int total, int* progress);
    // Fills a page from its record; 0, or the first sticky error of a damaged item record (the items
    // around it are still read).
    int LoadPageRecord(TaggedFile& pageRecord, WorkbookPageRecord* page, int total, int* progress);
    void SetCursorById(unsigned id);
    platform::Rect WithinClient(const platform::Rect& r) const;
    void DrawFocus(const platform::Rect& r);
    void ShowPage(int index) { SelectPage(index); }
    bool overfullReported_ = false;
    friend class CTarvoldView;
};

// The windows of the data manager, as pages (null entries end the list).
DisplayContainer* NextPageWindow(DisplayContainer* after);
