// The workbook view and document: window messages to the page's mouse and key operations, the menu and
// tool-bar commands with their enabling, OLE drops of the program's drag record, and what closing does.
#include "app/TarvoldView.h"

#include <cstring>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/ShellUtilities.h"
#include "app/WBTextEdit.h"
#include "app/WorkbookClipboard.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "display/DisplayRecords.h"
#include "platform/com.h"
#include "platform/context.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/winapp.h"
#include "platform/gui/window.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// What the views have in common: the last mouse position, the display under a drag and the hooks
// of the frame. It is not kept per view, so a change made through one view is seen by the others.
struct ViewState {
    Point lastMouse{0, 0};
    WorkbookItem* dropTarget = nullptr;
    WorkbookFrameHooks hooks;
};

// The address of the static is the key and its value has no meaning; every call asks for the state
// under the same key.
ViewState& SharedViewState() {
    static const char key = 0;
    return platform::ContextState<ViewState>(&key);
}

// The virtual keys the view hands to the page.
bool IsPageKey(uint32_t vk) {
    // Control keys, Space, arrows, Delete and the function keys are in these ranges; letters and
    // digits are not, and reach the page through WM_CHAR with the character the keyboard layout
    // gives them.
    return vk == 8 || vk == 9 || vk == 12 || vk == 13 || (vk >= 16 && vk <= 20) || vk == 27 || (vk >= 32 && vk <= 47) ||
           (vk >= 91 && vk <= 93) || (vk >= 112 && vk <= 135) || vk == 144 || vk == 145;
}

constexpr uint32_t kKeypadFirst = 96, kKeypadLast = 105;

// A path from the file dialog; empty when cancelled.
WString AskFile(Window* owner, bool save, unsigned filter, unsigned defaultExt, uint32_t flags) {
    FileDialogRequest request;
    request.owner = owner;
    request.save = save;
    request.filter = LoadResString(filter).View();
    if (defaultExt) request.defaultExt = LoadResString(defaultExt).View();
    request.flags = flags;
    FileDialogResult result;
    const bool ok = save ? GetSaveFileName(request, &result) : GetOpenFileName(request, &result);
    if (!ok || result.paths.empty()) return WString();
    // Only the first path is used, even if the dialog should return several.
    return WString(std::u16string_view(result.paths.front()));
}

// The kind is the leading 32-bit number of the block. Missing or shorter data gives 0. The bytes
// are copied out because the block need not be aligned for an integer.
int DragKind(const DataObject& data) {
    const std::optional<Block> block = data.Get(RegisterClipboardFormat(kTarvoldTypeFormat));
    if (!block || block->size() < sizeof(int32_t)) return 0;
    int32_t kind = 0;
    std::memcpy(&kind, block->data(), sizeof kind);
    return kind;
}

}  // namespace

void SetWorkbookFrameHooks(WorkbookFrameHooks hooks) { SharedViewState().hooks = std::move(hooks); }

// ---- Document ----

bool CTarvoldDoc::OnNewDocument() { return DataManager::Get() ? Document::OnNewDocument() : true; }

DisplayContainer* CTarvoldDoc::GetPage() const {
    return Views().empty() ? nullptr : dynamic_cast<DisplayContainer*>(Views().front());
}

bool CTarvoldDoc::CanCloseFrame(FrameWnd*) {
    // Once the question has been answered with yes it is not asked again, although closing can
    // come through here more than once.
    if (closeConfirmed) return true;
    DisplayContainer* page = GetPage();
    if (!page) return false;
    if (page->displayWindow) {
        UiServices* ui = GetUiServices();
        if (ui && !ui->AskSaveChanges(LoadResString(veltrix_texts::kTextCloseDisplayQuestion))) return false;
        closeConfirmed = true;
        return true;
    }
    // Closing a workbook window only hides it.
    if (CChildFrame* frame = page->GetChildFrame()) frame->Show(SW_HIDE);
    return false;
}

void CTarvoldDoc::OnCloseDocument() {
    const WorkbookFrameHooks& hooks = SharedViewState().hooks;
    // While the program itself is closing, CanCloseFrame is bypassed. It refuses for every
    // workbook window, because those are only hidden, and their documents would otherwise stay
    // open at the end.
    const bool closing = hooks.isClosing && hooks.isClosing();
    if (!closing && !CanCloseFrame(nullptr)) return;
    Document::OnCloseDocument();
}

// ---- Drop target ----

uint32_t WorkbookDropTarget::OnDragEnter(Window* w, const DataObject& data, uint32_t, Point pt) {
    auto* view = dynamic_cast<CTarvoldView*>(w);
    return view ? view->OnDragEnter(data, pt) : DROPEFFECT_NONE;
}
uint32_t WorkbookDropTarget::OnDragOver(Window* w, const DataObject& data, uint32_t, Point pt) {
    auto* view = dynamic_cast<CTarvoldView*>(w);
    return view ? view->OnDragOver(data, pt) : DROPEFFECT_NONE;
}
void WorkbookDropTarget::OnDragLeave(Window* w) {
    if (auto* view = dynamic_cast<CTarvoldView*>(w)) view->OnDragLeave();
}
uint32_t WorkbookDropTarget::OnDropEx(Window* w, const DataObject& data, uint32_t, uint32_t, Point pt) {
    auto* view = dynamic_cast<CTarvoldView*>(w);
    // The view's result is signed, so -1 arrives at the caller as 0xFFFFFFFF.
    return view ? static_cast<uint32_t>(view->OnDrop(data, pt)) : 0;
}

// ---- View ----

CTarvoldView::CTarvoldView() { RegisterViewCommands(); }
CTarvoldView::~CTarvoldView() = default;

Point& CTarvoldView::LastMousePosition() { return SharedViewState().lastMouse; }
WorkbookItem*& CTarvoldView::DropTargetItem() { return SharedViewState().dropTarget; }

void CTarvoldView::EmptyOperation() {}
void CTarvoldView::BuildContextMenu(Menu&) {}

bool CTarvoldView::CreateView(Window* parent, const Rect& rc, uint32_t id, uint32_t style) {
    // Without CS_DBLCLKS Windows would not send double clicks to the window. The class has no
    // cursor, because Windows would otherwise put the class cursor back at each mouse move, over
    // the one the page has set.
    static const WindowClass cls{u"ZTarvoldView", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, Cursor(),
                                 GetSysColorBrush(COLOR_WINDOW), Icon()};
    CreateParams cp;
    cp.windowClass = &cls;
    cp.style = style;
    cp.rect = rc;
    cp.parent = parent;
    cp.id = id;
    if (!Create(cp)) return false;
    // The drop target needs an existing window, so it is registered after Create has succeeded.
    // The page takes its first size here and later ones from WM_SIZE.
    dropTarget.Register(this);
    if (container) container->clientRect = GetClientRect();
    return true;
}

void CTarvoldView::OnDraw(DeviceContext&) {
    // The page paints on the window's own context, never while printing.
    if (printing || !container || !IsWindow()) return;
    DeviceContext dc = GetDC();
    if (!dc.IsNull()) container->PaintPage(dc);
}

LRESULT CTarvoldView::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    DisplayContainer* page = container;
    // Without a page all messages get the default handling, so the cases below can use page
    // without testing it.
    if (!page) return View::WindowProc(msg, wParam, lParam);
    // Coordinates are read as signed values: while the mouse is captured the pointer can be left
    // of or above the window, which gives negative numbers. The flags are the MK_ bits for the
    // buttons, Shift and Ctrl.
    auto event = [&] {
        MouseEvent e;
        e.x = GET_X_LPARAM(lParam);
        e.y = GET_Y_LPARAM(lParam);
        e.flags = static_cast<int>(wParam);
        return e;
    };
    switch (msg) {
        case WM_SIZE: {
            const LRESULT r = View::WindowProc(msg, wParam, lParam);
            // Minimizing also sends WM_SIZE, with a size of 0 by 0, and is left out so that the
            // page keeps its last real size.
            if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
                page->clientRect = {0, 0, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // In a display window the first item fills the whole client area, so it takes over
                // the new rectangle and is told about it.
                if (page->displayWindow && page->pages[0] && page->pages[0]->count) {
                    page->pages[0]->items[0]->rect = page->clientRect;
                    page->pages[0]->items[0]->OnResized();
                }
            }
            return r;
        }
        case WM_ERASEBKGND:
            if (auto* dc = reinterpret_cast<DeviceContext*>(wParam)) page->EraseBackground(*dc);
            // A result other than zero tells Windows that the background is done, so it does not
            // fill it again with the class brush.
            return 1;
        case WM_LBUTTONDOWN: {
            leftButtonDown = true;
            // The capture keeps the moves and the release coming to this window when the pointer
            // leaves it; without it a drag could miss its end and stay in progress.
            SetCapture();
            MouseEvent e = event();
            page->HandleLeftButtonDown(e);
            return View::WindowProc(msg, wParam, lParam);
        }
        case WM_LBUTTONUP: {
            ReleaseCapture();
            MouseEvent e = event();
            page->HandleLeftButtonUp(e);
            const LRESULT r = View::WindowProc(msg, wParam, lParam);
            leftButtonDown = false;
            return r;
        }
        case WM_MOUSEMOVE: {
            const Point p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Windows also sends this message when the pointer has not moved, for example after a
            // window under it changes. Such repeats are dropped before they reach the page's hover
            // and drag code.
            if (p == LastMousePosition()) return 0;
            LastMousePosition() = p;
            MouseEvent e = event();
            page->HandleMouseMove(e);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            MouseEvent e = event();
            page->HandleDoubleClick(e);
            return View::WindowProc(msg, wParam, lParam);
        }
        case WM_RBUTTONDOWN: {
            const LRESULT r = View::WindowProc(msg, wParam, lParam);
            // A right press during a left drag is ignored by the page, so no menu opens while a
            // band, move or resize is in progress.
            if (!leftButtonDown) {
                MouseEvent e = event();
                page->HandleRightButtonDown(e);
            }
            return r;
        }
        case WM_KEYDOWN: {
            const LRESULT r = View::WindowProc(msg, wParam, lParam);
            // Each key down starts afresh. The flag is set only if the key goes to the page here,
            // and it then holds back the WM_CHAR that Windows makes from the same key. Backspace,
            // for instance, would otherwise reach HandleKey twice.
            keyForwarded = false;
            const uint32_t vk = static_cast<uint32_t>(wParam);
            KeyEvent key;
            // F1 comes to the main frame as a help request, which runs the page's help (once).
            if (vk == VK_F1) return r;
            if (IsPageKey(vk)) {
                key.virtualKey = static_cast<int>(vk);
            } else if (vk >= kKeypadFirst && vk <= kKeypadLast) {
                // The numeric keypad is passed on as characters: key 103 gives '0' + 7, that is
                // '7'.
                key.character = '0' + static_cast<int>(vk - kKeypadFirst);
            } else {
                return r;
            }
            page->HandleKey(key);
            keyForwarded = true;
            return r;
        }
        case WM_CHAR: {
            // Keys that were not handed over as a key down, such as letters, arrive here as
            // characters; the page's L command for movies depends on this.
            if (!keyForwarded) {
                KeyEvent key;
                key.character = static_cast<int>(wParam);
                page->HandleKey(key);
            }
            return View::WindowProc(msg, wParam, lParam);
        }
        case WM_SETFOCUS: {
            const LRESULT r = View::WindowProc(msg, wParam, lParam);
            if (const auto& focused = SharedViewState().hooks.pageFocused) focused(page);
            WorkbookItem* active = page->activeItem;
            // A loss of focus deactivates the item but leaves page->activeItem set, so the same
            // item is activated again when the focus returns. Text and text link items are left
            // alone in both directions.
            if (active && active->GetKind() != kTextItemKind && active->GetKind() != kTextLinkItemKind)
                active->SetActive(true);
            return r;
        }
        case WM_KILLFOCUS: {
            const LRESULT r = View::WindowProc(msg, wParam, lParam);
            WorkbookItem* active = page->activeItem;
            if (active && active->GetKind() != kTextItemKind && active->GetKind() != kTextLinkItemKind)
                active->SetActive(false);
            return r;
        }
        case WM_DESTROY: {
            // The drop target is withdrawn first, so that no drag can reach the page while its
            // items are being deleted.
            dropTarget.Revoke();
            // The items and pages go while the window still exists.
            page->DeleteAllPages();
            return View::WindowProc(msg, wParam, lParam);
        }
        default: break;
    }
    return View::WindowProc(msg, wParam, lParam);
}

// ---- Drag and drop ----

uint32_t CTarvoldView::OnDragEnter(const DataObject& data, Point point) {
    if (!container) return DROPEFFECT_NONE;
    container->DragFeedback(point.x, point.y, 1, nullptr);
    const int kind = DragKind(data);
    // A display window whose key is not -1 accepts data for its display but does not take a second
    // display.
    const bool displayOfDisplayWindow = container->displayWindow && container->WindowKey() != -1;
    if (kind == DataDropKind::Data) return DROPEFFECT_COPY;
    if (kind == DataDropKind::Display && !displayOfDisplayWindow) return DROPEFFECT_COPY;
    return DROPEFFECT_NONE;
}

uint32_t CTarvoldView::OnDragOver(const DataObject& data, Point point) {
    if (!container) return DROPEFFECT_NONE;
    const int kind = DragKind(data);
    if (kind == DataDropKind::Data) {
        const std::optional<Block> block = data.Get(RegisterClipboardFormat(kTarvoldTypeFormat));
        // The record pointer belongs to the local block and is valid only during this call. A drag
        // of data shows the copy cursor over the whole view, whatever the display below it
        // answers.
        container->DragFeedback(point.x, point.y, 2, block ? block->data() : nullptr);
        return DROPEFFECT_COPY;
    }
    const bool displayOfDisplayWindow = container->displayWindow && container->WindowKey() != -1;
    return kind == DataDropKind::Display && !displayOfDisplayWindow ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CTarvoldView::OnDragLeave() {
    // The point (-1, -1) stands for no position; phase 3 does no hit test and only informs the
    // display that was the target.
    if (container) container->DragFeedback(-1, -1, 3, nullptr);
}

// Returns 1 when the kind of drag was handled, 0 when it was not or the class id cannot be read,
// and -1 when the registry lacks an entry for the plug-in.
int CTarvoldView::OnDrop(const DataObject& data, Point point) {
    if (!container) return 0;
    const int kind = DragKind(data);
    const uint32_t format = RegisterClipboardFormat(kTarvoldTypeFormat);
    if (kind == DataDropKind::Display) {
        for (const Block& block : data.All(format)) {
            // A block too short for the whole record is skipped, as the copy below would read past
            // its end. The others are still handled.
            if (block.size() < sizeof(DataDropRecord)) continue;
            DataDropRecord record;
            std::memcpy(&record, block.data(), sizeof record);
            // Ends the text by force, because the data comes from a drag and the string made from
            // it next needs a terminator.
            record.text[127] = 0;
            const WString key =
                WString(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\") + WString(record.text);
            WString classId, idText;
            // A display can be created only if its plug-in has both a CLSID and an ID value for
            // the current user. The ID is stored as text and turned into a number below.
            if (RegistryReadString((key + WString(u"\\CLSID")).c_str(), classId, 260, nullptr, HKEY_CURRENT_USER) !=
                    0 ||
                RegistryReadString(key.c_str(), idText, 64, u"ID", HKEY_CURRENT_USER) != 0)
                return -1;
            platform::com::GUID guid{};
            if (!platform::com::ParseGuid(classId.View(), &guid)) return 0;
            const int typeIndex = static_cast<int>(idText.ToDouble());
            // The record's display window is used only while it is one of the live windows.
            DisplayContainer* source = nullptr;
            // The pointer from the record is only compared with the live windows and not followed.
            // If none matches, the source stays null and the display is added without one.
            for (DisplayContainer* w = NextPageWindow(nullptr); w; w = NextPageWindow(w))
                if (static_cast<void*>(w) == record.target) source = w;
            if (container->layoutMode)
                container->AddDisplayItem(classId, typeIndex, point.x, point.y, true, false, source, nullptr);
        }
        return 1;
    }
    if (kind == DataDropKind::Data) {
        for (const Block& block : data.All(format)) container->DragFeedback(point.x, point.y, 4, block.data());
        return 1;
    }
    return 0;
}

// ---- Commands ----

void CTarvoldView::RegisterViewCommands() {
    EnablePrintCommands();
    // The helpers look up the container each time a command runs. The commands are registered in
    // the constructor, so a copy of the pointer taken here would miss a container set later.
    auto page = [this] { return container; };
    auto displayOfDisplayWindow = [this] {
        return container && container->displayWindow && container->WindowKey() != -1;
    };
    auto textActive = [this] {
        return container && container->activeItem && dynamic_cast<PageText*>(container->activeItem);
    };
    // Gives the selected item only if there is exactly one; with none or several the result is
    // null, and the commands built on it do nothing or are disabled.
    auto oneSelected = [this]() -> WorkbookItem* {
        return container && container->selectionCount == 1 ? container->selection[0] : nullptr;
    };

    // What the person types into a note (and formats there) the note's text window reports.
    OnNotice(WBTextEdit::kControlId, EN_CHANGE, [](Window* sender) {
        if (WBTextEdit* edit = WBTextEdit::FromWindow(sender)) edit->OnTextChanged();
    });
    OnCommand(32868, [this] {
        DisplayContainer* p = container;
        if (!p) return;
        if (p->layoutMode) {
            p->LeaveLayoutMode();
            return;
        }
        // A locked page is unlocked only after a question, and the unlocking is a change to be
        // saved. Answering no leaves both the lock and the mode as they were.
        if (p->locked) {
            UiServices* ui = GetUiServices();
            if (ui && !ui->AskSaveChanges(LoadResString(veltrix_texts::kTextUnlockQuestion))) return;
            p->locked = false;
            DisplayContainer::MarkChanged();
        }
        p->EnterLayoutMode();
    });
    OnUpdateCommand(32868, [this, displayOfDisplayWindow](CmdUI& ui) {
        if (displayOfDisplayWindow()) {
            ui.Enable(false);
            return;
        }
        ui.Enable(true);
        ui.SetText(LoadResString(container && container->layoutMode ? veltrix_texts::kTextLeaveLayoutMode
                                                                    : veltrix_texts::kTextLayoutMode)
                       .View());
    });
    OnCommand(32869, [page] {
        if (page()) page()->LeaveLayoutMode();
    });
    OnCommand(32853, [page] {
        if (DisplayContainer* p = page()) {
            p->AddTextItem(nullptr, p->cascadeX, p->cascadeY, false);
            p->NextCascadePosition();
        }
    });
    OnCommand(32854, [page] {
        DisplayContainer* p = page();
        DataManager* dm = DataManager::Get();
        if (!p || !dm) return;
        WString classId, name;
        int typeIndex = 0;
        // Any result other than 0 means that no plug-in was chosen; then nothing is added and the
        // cascade position stays for the next item.
        if (dm->ChooseDisplayPlugin(classId, typeIndex, name) != 0) return;
        p->AddDisplayItem(classId, typeIndex, p->cascadeX, p->cascadeY, false, false, nullptr, nullptr);
        p->NextCascadePosition();
    });
    OnCommand(32855, [this, page] {
        const WString path =
            AskFile(this, false, veltrix_texts::kTextPictureFilter, 0, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
        if (!path.IsEmpty() && page()) page()->AddPictureFile(path);
    });
    OnCommand(32856, [this, page] {
        const WString path = AskFile(this, false, veltrix_texts::kTextImportFilter, veltrix_texts::kTextImportExtension,
                                     OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
        if (!path.IsEmpty() && page()) page()->AddTextFile(path);
    });
    OnCommand(33152, [this, page] {
        const WString path =
            AskFile(this, false, veltrix_texts::kTextMovieFilter, 0, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
        if (path.IsEmpty() || !page()) return;
        page()->AddMovieItem(path);
        page()->NextCascadePosition();
    });
    OnCommand(32857, [page] {
        if (page()) page()->DeleteSelection();
    });
    OnCommand(32864, [page] {
        if (page()) page()->BringToFront();
    });
    OnCommand(32866, [page] {
        if (page()) page()->AddPage();
    });
    OnCommand(32863, [page] {
        if (page()) page()->DeletePage();
    });
    OnCommand(32872, [page] {
        if (page()) page()->Arrange(33100);
    });
    OnCommand(32873, [page] {
        if (page()) page()->Arrange(33101);
    });
    // One pair of handlers serves the three switches. The id is captured by value, since the loop
    // variable is gone by the time a command runs.
    for (uint32_t id : {32859u, 32858u, 32861u}) {
        OnCommand(id, [page, id] {
            if (page()) page()->ToggleDisplaySetting(id);
        });
        OnUpdateCommand(id, [oneSelected, id](CmdUI& ui) {
            auto* d = dynamic_cast<PageDisplay*>(oneSelected());
            ui.Enable(d != nullptr);
            if (!d) return;
            const bool on = id == 32859   ? oneSelected()->toolBarShown != 0
                            : id == 32858 ? d->receivesUpdates
                                          : d->updatesWhenHidden;
            ui.SetCheck(on ? 1 : 0);
        });
    }
    OnCommand(33140, [page] {
        if (page()) page()->ToggleBackgroundPage();
    });
    OnUpdateCommand(33140, [page](CmdUI& ui) { ui.SetCheck(page() && page()->currentPageIndex == -1 ? 1 : 0); });
    OnCommand(33141, [page] {
        if (page()) page()->ToggleShowBackground();
    });
    OnUpdateCommand(33141, [page](CmdUI& ui) {
        DisplayContainer* p = page();
        // The switch needs a background page to show and an ordinary page to show it on, so it is
        // disabled while the background page itself is open (index -1).
        const bool usable = p && p->backgroundPage && p->currentPageIndex != -1 && p->currentPage;
        ui.Enable(usable);
        if (usable) ui.SetCheck(p->currentPage->showBackground ? 1 : 0);
    });
    OnCommand(33145, [page, oneSelected] {
        if (auto* picture = dynamic_cast<PagePicture*>(oneSelected())) {
            picture->transparent = !picture->transparent;
            DisplayContainer::MarkChanged();
            // The page needs no test here: a selected picture can only have come from an existing
            // container.
            page()->Repaint();
        }
    });
    OnUpdateCommand(33145, [oneSelected](CmdUI& ui) {
        auto* picture = dynamic_cast<PagePicture*>(oneSelected());
        ui.Enable(picture != nullptr);
        if (picture) ui.SetCheck(picture->transparent ? 1 : 0);
    });
    OnCommand(33149, [page] {
        DisplayContainer* p = page();
        if (!p) return;
        // Only locking asks first here; a locked page is released without a question. Both
        // directions count as a change to be saved.
        if (!p->locked) {
            UiServices* ui = GetUiServices();
            if (ui && !ui->AskSaveChanges(LoadResString(veltrix_texts::kTextLockQuestion))) return;
        }
        p->locked = !p->locked;
        DisplayContainer::MarkChanged();
    });
    OnUpdateCommand(33149, [page](CmdUI& ui) { ui.SetCheck(page() && page()->locked ? 1 : 0); });

    // Align and same size need 2 selected, distribute 3, the stacking order 1.
    auto bySelection = [page](CmdUI& ui) {
        bool ruled = false;
        // The same rules grey the popups of the context menu, so the tool bar and the menu agree.
        // The ruled result is not needed, as every id using this handler lies in a ruled range.
        ui.Enable(page() && page()->SelectionAllows(ui.Id(), &ruled));
    };
    OnCommandRange(33060, 33069, [page](uint32_t id) {
        if (page()) page()->Align(id);
    });
    OnUpdateCommandRange(33060, 33069, bySelection);
    OnCommandRange(33090, 33099, [page](uint32_t id) {
        if (page()) page()->SameSize(id);
    });
    OnUpdateCommandRange(33090, 33099, bySelection);
    OnCommandRange(33070, 33079, [page](uint32_t id) {
        if (page()) page()->Distribute(id);
    });
    OnUpdateCommandRange(33070, 33079, bySelection);
    OnCommandRange(33080, 33089, [page](uint32_t id) {
        if (page()) page()->ChangeOrder(id);
    });
    OnUpdateCommandRange(33080, 33089, bySelection);
    OnCommandRange(33100, 33109, [page](uint32_t id) {
        if (page()) page()->Arrange(id);
    });
    OnCommandRange(33120, 33139, [page, oneSelected](uint32_t id) {
        if (auto* picture = dynamic_cast<PagePicture*>(oneSelected())) {
            picture->OnPictureCommand(static_cast<int>(id));
            // The picture command may change the picture's size, so the item is told before the
            // page is painted again.
            oneSelected()->OnResized();
            DisplayContainer::MarkChanged();
            page()->Repaint();
        }
    });
    OnUpdateCommandRange(33120, 33139,
                         [oneSelected](CmdUI& ui) { ui.Enable(dynamic_cast<PagePicture*>(oneSelected())); });
    OnCommandRange(33153, 33160, [oneSelected](uint32_t id) {
        if (auto* movie = dynamic_cast<PageMovie*>(oneSelected())) movie->OnMovieCommand(static_cast<int>(id));
    });
    OnUpdateCommandRange(33153, 33160, [oneSelected](CmdUI& ui) {
        // Both stay false if no single movie is selected, which disables the command and removes
        // its check mark.
        bool enabled = false, checked = false;
        if (auto* movie = dynamic_cast<PageMovie*>(oneSelected()))
            movie->UpdateMovieCommand(ui.Id(), &enabled, &checked);
        ui.Enable(enabled);
        ui.SetCheck(checked ? 1 : 0);
    });

    // ---- Edit commands ----
    OnCommand(ID_EDIT_COPY_WORKBOOK, [page] {
        DisplayContainer* p = page();
        if (!p) return;
        // The edit commands go to the active item first and to the selected items only if there is
        // none. Copying inside a note therefore takes its text and not the note.
        if (p->activeItem)
            p->activeItem->EditCommand(kEditCopy);
        else
            p->CopySelectionToClipboard();
    });
    OnUpdateCommand(ID_EDIT_COPY_WORKBOOK, [](CmdUI& ui) { ui.Enable(true); });
    auto cutEnabled = [page, textActive](CmdUI& ui) {
        DisplayContainer* p = page();
        // Cut and clear need either an active text or, in layout mode, at least one selected item.
        // Display windows offer neither, as their display is not an item to be removed.
        ui.Enable(p && !p->displayWindow && (textActive() || (p->layoutMode && p->selectionCount > 0)));
    };
    OnCommand(ID_EDIT_CUT_WORKBOOK, [page] {
        DisplayContainer* p = page();
        if (!p) return;
        if (p->activeItem)
            p->activeItem->EditCommand(kEditCut);
        else if (p->CopySelectionToClipboard())
            p->DeleteSelection();
    });
    OnUpdateCommand(ID_EDIT_CUT_WORKBOOK, cutEnabled);
    OnCommand(kClearCommand, [page] {
        DisplayContainer* p = page();
        if (!p) return;
        if (p->activeItem)
            p->activeItem->EditCommand(kEditClear);
        else
            p->DeleteSelection();
    });
    OnUpdateCommand(kClearCommand, cutEnabled);
    OnCommand(ID_EDIT_PASTE_WORKBOOK, [page] {
        if (page()) page()->Paste();
    });
    OnUpdateCommand(ID_EDIT_PASTE_WORKBOOK, [page](CmdUI& ui) { ui.Enable(page() && page()->CanPaste()); });
    OnCommand(ID_EDIT_SELECT_ALL_WORKBOOK, [page] {
        DisplayContainer* p = page();
        if (!p) return;
        if (p->activeItem) {
            p->activeItem->EditCommand(kEditSelectAll);
        } else if (p->layoutMode && p->currentPage) {
            // Passing false adds each item to the selection; true would leave just the last one
            // selected.
            for (int i = 0; i < p->currentPage->count; ++i) p->SelectItem(p->currentPage->items[i], false);
            p->Repaint();
        }
    });
    OnUpdateCommand(ID_EDIT_SELECT_ALL_WORKBOOK, [page, textActive](CmdUI& ui) {
        DisplayContainer* p = page();
        ui.Enable(p && !p->displayWindow &&
                  (textActive() || (!p->activeItem && p->layoutMode && p->currentPage && p->currentPage->count > 0)));
    });
    OnCommand(ID_EDIT_UNDO_WORKBOOK, [page, textActive] {
        DisplayContainer* p = page();
        if (!p || !p->activeItem) return;
        if (textActive()) {
            p->activeItem->EditCommand(kEditUndo);
        } else {
            // An active item that is not a text has no undo of its own here and gets the Escape
            // key (27) instead.
            KeyEvent escape;
            escape.virtualKey = 27;
            p->activeItem->OnKeyDown(escape);
        }
    });
    OnUpdateCommand(ID_EDIT_UNDO_WORKBOOK, [displayOfDisplayWindow, textActive](CmdUI& ui) {
        ui.Enable(!displayOfDisplayWindow() && textActive());
    });
    OnCommand(32950, [this, oneSelected] {
        const WString path = AskFile(this, true, veltrix_texts::kTextImportFilter, veltrix_texts::kTextImportExtension,
                                     OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
        if (!path.IsEmpty())
            if (WorkbookItem* item = oneSelected()) item->ExportText(path);
    });
    OnUpdateCommand(32950, [oneSelected](CmdUI& ui) { ui.Enable(oneSelected() != nullptr); });
    OnCommand(32951, [this] {
        if (const auto& save = SharedViewState().hooks.saveViewPicture) save(this);
    });
    OnCommandRange(kFirstDisplayCommand, kLastDisplayCommand, [page, oneSelected](uint32_t id) {
        DisplayContainer* p = page();
        if (!p) return;
        // In a display window the id belongs to a tool-bar button, which is first turned into the
        // display's own code and the point where a menu should open. On a workbook page the id
        // goes unchanged to the single selected item, with -1 in place of the 1.
        if (p->displayWindow && p->WindowKey() != -1) {
            CChildFrame* frame = p->GetChildFrame();
            WorkbookItem* item = p->pages[0] && p->pages[0]->count ? p->pages[0]->items[0] : nullptr;
            int code = 0;
            Point below{};
            if (!frame || !item || !frame->displayToolbar.buttons.ResolveCommand(static_cast<int>(id), &code, &below))
                return;
            // The point below the button is relative to the tool bar and is converted to the
            // screen, where menus are placed. Without a tool-bar window it is used as it is.
            Point screen = frame->displayToolbar.IsWindow() ? frame->displayToolbar.ClientToScreen(below) : below;
            if (code == kDataButtonCode)
                item->ShowDataMenu(screen, p);
            else if (code == kCurveFitButtonCode)
                item->ShowCurveFitMenu(screen, p);
            else
                item->OnCommand(code, 1);
        } else if (WorkbookItem* item = oneSelected()) {
            item->OnCommand(static_cast<int>(id), -1);
        }
    });
    OnCommandRange(2024, 2174, [oneSelected](uint32_t id) {
        // The menu ids are consecutive, so the distance from the first is the index of the data
        // set: 2024 gives 0, 2030 gives 6 and the last, 2174, gives 150. The curve fits below
        // count from 1524 in the same way.
        if (WorkbookItem* item = oneSelected()) item->ChooseDataSet(static_cast<int>(id) - 2024);
    });
    OnCommandRange(1524, 1674, [oneSelected](uint32_t id) {
        if (WorkbookItem* item = oneSelected()) item->ChooseCurveFit(static_cast<int>(id) - 1524);
    });
    OnCommand(32777, [this] { EmptyOperation(); });
    OnCommand(32780, [] {});
}
