// The workbook window's document and view. CTarvoldDoc stores nothing itself (the data manager writes
// the pages into the experiment file) and decides what closing does: a workbook window only hides, a
// display window asks first. CTarvoldView turns window messages into the page's mouse and key
// operations, maps menu and tool-bar commands to page operations with their enabling, takes OLE drops
// of the program's drag record, and paints; its only concrete class is the page, DisplayContainer.
#pragma once
#include <cstdint>

#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/menu.h"

#include <functional>

class DisplayContainer;
class WorkbookItem;
class WorkbookPage;

// The edit commands of the view.
inline constexpr uint32_t ID_EDIT_COPY_WORKBOOK = 57634, ID_EDIT_CUT_WORKBOOK = 57635, ID_EDIT_PASTE_WORKBOOK = 57637,
                          ID_EDIT_SELECT_ALL_WORKBOOK = 57642, ID_EDIT_UNDO_WORKBOOK = 57643, kClearCommand = 32831;

// What the views ask of the main frame, which installs them (unset: nothing happens).
struct WorkbookFrameHooks {
    // Command 32951: a picture of the view saved as a bitmap file.
    std::function<int(platform::gui::Window* view)> saveViewPicture;
    // The main frame's closing flag: documents then close without their own question.
    std::function<bool()> isClosing;
    // A page got the focus: the experiment window selects it.
    std::function<void(WorkbookPage* page)> pageFocused;
};
void SetWorkbookFrameHooks(WorkbookFrameHooks hooks);

class CTarvoldDoc : public platform::gui::Document {
public:
    bool OnNewDocument() override;
    bool CanCloseFrame(platform::gui::FrameWnd* frame) override;
    void OnCloseDocument() override;
    // The document's first view as a page (null without one).
    DisplayContainer* GetPage() const;

    bool closeConfirmed = false;
};

// The view's drop target: every call goes to the view it was registered for.
class WorkbookDropTarget : public platform::gui::DropTarget {
public:
    uint32_t OnDragEnter(platform::gui::Window* w, const platform::gui::DataObject& data, uint32_t keyState,
                         platform::Point pt) override;
    uint32_t OnDragOver(platform::gui::Window* w, const platform::gui::DataObject& data, uint32_t keyState,
                        platform::Point pt) override;
    void OnDragLeave(platform::gui::Window* w) override;
    uint32_t OnDropEx(platform::gui::Window* w, const platform::gui::DataObject& data, uint32_t effect,
                      uint32_t allowed, platform::Point pt) override;
};

class CTarvoldView : public platform::gui::View {
public:
    CTarvoldView();
    ~CTarvoldView() override;

    // ---- Virtual operations after the class library's, in slot order ----
    virtual void EmptyOperation();
    virtual void BuildContextMenu(platform::gui::Menu& menu);

    // ---- Fields, in order ----
    DisplayContainer* container = nullptr;
    WorkbookDropTarget dropTarget;
    bool printing = false;
    bool leftButtonDown = false;
    bool keyForwarded = false;

    bool CreateView(platform::gui::Window* parent, const platform::Rect& rc, uint32_t id = 0xE900,
                    uint32_t style = 0x40000000 | 0x10000000) override;
    void OnDraw(platform::gui::DeviceContext& dc) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // ---- OLE drag and drop of the program's drag record (the kind: first int32 of the first block) ----
    uint32_t OnDragEnter(const platform::gui::DataObject& data, platform::Point point);
    uint32_t OnDragOver(const platform::gui::DataObject& data, platform::Point point);
    void OnDragLeave();
    int OnDrop(const platform::gui::DataObject& data, platform::Point point);

    // The program-wide last mouse position seen by any view, and the page drag feedback's drop target.
    static platform::Point& LastMousePosition();
    static WorkbookItem*& DropTargetItem();

    // ---- Printing (WorkbookPrinting.cpp): one workbook page per sheet ----
    bool OnPreparePrinting(platform::gui::PrintInfo* info) override;
    void OnBeginPrinting(platform::gui::DeviceContext& dc, platform::gui::PrintInfo* info) override;
    void OnPrint(platform::gui::DeviceContext& dc, platform::gui::PrintInfo* info) override;
    void OnEndPrinting(platform::gui::DeviceContext& dc, platform::gui::PrintInfo* info) override;
    // Answers the header's height.
    int PrintHeader(platform::gui::DeviceContext& dc, int left, int top);
    void PrintFooter(platform::gui::DeviceContext& dc, int left, int top, int number);
    // The print-header setting: one for the program, on at start, not saved.
    static bool& PrintHeaderSetting();
    static uintptr_t PrintDialogHook(platform::gui::Window* dialog, uint32_t msg, platform::gui::WPARAM wParam,
                                     platform::gui::LPARAM lParam);

private:
    void RegisterViewCommands();
};
