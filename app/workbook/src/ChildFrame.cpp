// The workbook child frame: its place and size, the workbook tool bar with its enable flags, the display
// tool bar of display windows, the minimum size, dropped files and the workbook document template.
#include "app/ChildFrame.h"

#include <algorithm>

#include "widgets/BarToolTip.h"
#include "VeltrixTexts.h"
#include "app/DisplayContainer.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/UiServicesImpl.h"
#include "display/DisplayRecords.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/winapp.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Builds the workbook's child window, fits it with two tool bars and links both to the page shown
// inside it. The page is looked up afresh through the active view whenever it is needed, so most
// paths must allow for there being none. One set of enable flags, indexed like the button table,
// drives both the tool bar's command updates and the same commands in a menu. The base window must
// exist before the bars are created. The display bar stays hidden until it gets a button, and
// passes keys and commands on to the frame or page. The functions at the end tie document, frame
// and page into a template and open windows from it.
constexpr uint32_t kHideWorkbookToolbar = 32869;
constexpr uint32_t kBarStyle10261 = 10261;  // the display bar's style as its template gives it
constexpr int kFlagsFirst = 32853, kFlagsLast = 32866, kFlagsSecondFirst = 32872, kFlagsSecondLast = 32873;
constexpr int kMinimizedKind = 1, kMaximizedKind = 2, kMaxShowKind = 3, kKind6 = 6;
constexpr uint32_t kBarVkSpace = 32, kBarVkLeft = 37, kBarVkDown = 40;

}  // namespace

// The row number is also the button's position on the bar and its index in enableFlags, so moving
// a row moves all three together. The commands are not in ascending order, and lookups go by
// value: 32854 is found at index 3.
const WorkbookButton kWorkbookButtonTable[kWorkbookButtons] = {
    {32853, veltrix_texts::kTextNewTextItem},     {32856, veltrix_texts::kTextTextFromFile},
    {32855, veltrix_texts::kTextPictureFromFile}, {32854, veltrix_texts::kTextNewDisplayItem},
    {33152, veltrix_texts::kTextMovieFromFile},   {32857, veltrix_texts::kTextDeleteItems},
    {32866, veltrix_texts::kTextNewPage},         {32863, veltrix_texts::kTextDeletePage},
};

// ---- Workbook tool bar ----

LRESULT WorkBookToolbar::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    // Only a floating bar being hidden counts here; hiding a docked one sends no command. The page
    // is told through its own hide command, and the message still goes to the base class
    // afterwards.
    if (msg == WM_WINDOWPOSCHANGED && lParam && IsFloating()) {
        const auto* pos = reinterpret_cast<const WindowPos*>(lParam);
        if (pos->flags & SWP_HIDEWINDOW) {
            auto* frame = dynamic_cast<CChildFrame*>(GetDockingFrame());
            if (DisplayContainer* page = frame ? frame->GetPage() : nullptr)
                page->OnCmdMsg(kHideWorkbookToolbar, CN_COMMAND, nullptr, nullptr);
        }
    }
    return ToolBar::WindowProc(msg, wParam, lParam);
}

// ---- Display tool bar ----

int DisplayContainerToolbar::Create(FrameWnd* frame) {
    const uint32_t style = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;
    if (!DialogBar::Create(frame, LanguageResources::Instance().GetLanguageModule(), kDisplayBarTemplate, style,
                           kDisplayBarId))
        return 2;
    (void)kBarStyle10261;
    // An empty bar would take up room for nothing, so it starts hidden and AddButton shows it with
    // the first button.
    if (IsWindow()) Show(SW_HIDE);
    // One tool over the whole bar whose text is asked for when needed, as on the display item's strip.
    tooltip = CreateBarToolTip(this, 1, {0, 0, kSpanFrame, kSpanFrame});
    // Starting at 0 keeps the layout left to right if the call leaves the value untouched; only
    // exactly 1 mirrors the bar.
    int16_t rightToLeft = 0;
    GetAppearanceManager().GetRightToLeft(&rightToLeft);
    if (rightToLeft == 1) ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    return 0;
}

int DisplayContainerToolbar::AddButton(const ToolBarButtonRecord& record, const WString& name) {
    // Unlike the item's strip, the buttons are not laid out again for the bar's width here.
    const int r = buttons.AddButton(record, name, this);
    // A button that was not placed leaves the bar as it was. Without a docking frame the button is
    // still added, but nothing is shown or laid out.
    if (r == DisplayButtonSlots::kDone && GetDockingFrame()) {
        if (!IsVisible()) GetDockingFrame()->ShowControlBar(this, true, false);
        GetDockingFrame()->RecalcLayout();
    }
    return r;
}

// The counterpart of AddButton: once the buttons are gone the bar is hidden, and the frame is laid
// out again without it.
void DisplayContainerToolbar::Clear() {
    buttons.Clear();
    if (FrameWnd* frame = GetDockingFrame()) {
        frame->ShowControlBar(this, false, false);
        frame->RecalcLayout();
    }
}

// Both layouts ignore their arguments and give the same size, so the bar keeps one height however
// it is asked.
Size DisplayContainerToolbar::CalcFixedLayout(bool, bool) { return {kSpanFrame, kDisplayBarHeight}; }
Size DisplayContainerToolbar::CalcDynamicLayout(int, uint32_t) { return {kSpanFrame, kDisplayBarHeight}; }

LRESULT DisplayContainerToolbar::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    auto* frame = dynamic_cast<CChildFrame*>(GetDockingFrame());
    RelayBarMouse(tooltip.get(), *this, msg, wParam, lParam, [this](Point p) { return buttons.SlotAt(p); });
    switch (msg) {
        case WM_KEYDOWN: {
            // Space and the arrows go to the frame, not to a button.
            const uint32_t vk = static_cast<uint32_t>(wParam);
            // Codes 37 to 40 are left, up, right and down. Returning here keeps the dialog bar
            // from using them to move between its buttons or Space to press one.
            if (vk == kBarVkSpace || (vk >= kBarVkLeft && vk <= kBarVkDown))
                return frame ? frame->Send(msg, wParam, lParam) : 0;
            // Any other key is offered to the dialog bar, then the frame, then the page; the
            // caller gets the dialog bar's result.
            const LRESULT r = DialogBar::WindowProc(msg, wParam, lParam);
            if (frame) {
                frame->Send(msg, wParam, lParam);
                if (DisplayContainer* page = frame->GetPage()) page->Send(msg, wParam, lParam);
            }
            return r;
        }
        // Typed characters belong to the page alone. Without a page they are dropped and never
        // reach the dialog bar.
        case WM_CHAR:
            if (DisplayContainer* page = frame ? frame->GetPage() : nullptr) return page->Send(msg, wParam, lParam);
            return 0;
        case WM_KEYUP: return frame ? frame->Send(msg, wParam, lParam) : 0;
        // 2 is NFR_UNICODE: controls on the bar are to send their notifications in the
        // wide-character form.
        case WM_NOTIFYFORMAT: return 2;
        case WM_NOTIFY:
            // The tip of the button under the pointer.
            if (AnswerBarTip(lParam, [this] { return buttons.TipAt(ScreenToClient(GetCursorPos())).ToU16(); }))
                return 0;
            break;
        case WM_COMMAND:
            // The buttons' commands are the frame's (they reach the page's view).
            if (frame) return frame->Send(msg, wParam, lParam);
            break;
        default: break;
    }
    return DialogBar::WindowProc(msg, wParam, lParam);
}

// ---- Frame ----

CChildFrame::CChildFrame() {
    SetAutoDelete(true);
    // The display tool bar's buttons take the commands 1044 to 1124; their enabled state is the plug-in's.
    OnUpdateCommandRange(kFirstDisplayCommand, kLastDisplayCommand, [](CmdUI&) {});
    // The tool bar's commands in the ranges 32853-32866 and 32872-32873 follow their buttons' enable flags.
    // The page's other commands there (bring to front, arrange in rows or columns) are no buttons: they keep
    // the page's own rule rather than being greyed for good.
    auto update = [this](CmdUI& ui) { ui.Enable(IsCommandEnabled(ui.Id())); };
    for (const WorkbookButton& button : kWorkbookButtonTable) {
        const int id = static_cast<int>(button.command);
        // For example 32857 lies in the first range and gets the handler, while 33152 lies in
        // neither and gets none here.
        if ((id >= kFlagsFirst && id <= kFlagsLast) || (id >= kFlagsSecondFirst && id <= kFlagsSecondLast))
            OnUpdateCommand(button.command, update);
    }
}

CChildFrame::~CChildFrame() = default;

// Searches the main window's MDI children for the frame whose active view is this page. Gives null
// for a null page, before the program has an MDI main window, or when no frame matches.
CChildFrame* CChildFrame::FindWorkbookFrame(const DisplayContainer* page) {
    WinApp* app = WinApp::Get();
    auto* main = app ? dynamic_cast<MDIFrameWnd*>(app->MainWnd()) : nullptr;
    if (!main || !page) return nullptr;
    for (MDIChildWnd* child : main->Children())
        if (auto* frame = dynamic_cast<CChildFrame*>(child); frame && frame->GetActiveView() == page) return frame;
    return nullptr;
}

DisplayContainer* CChildFrame::GetPage() const { return dynamic_cast<DisplayContainer*>(GetActiveView()); }

bool CChildFrame::CreateFrameWindow(const std::u16string& title, uint32_t style, const Rect& rc, Window* parent) {
    // The window must exist before it can be sized or given bars. A maximised frame skips the
    // fixed size, which would otherwise be forced on it.
    if (!MDIChildWnd::CreateFrameWindow(title, style, rc, parent)) return false;
    // A new frame is 475 x 375, cascaded from the one made before it as the window layer places children.
    if (!IsZoomed())
        SetPos(nullptr, 0, 0, kWorkbookFrameWidth, kWorkbookFrameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return OnCreate() != -1;
}

int CChildFrame::OnCreate() {
    const platform::modules::Module* language = LanguageResources::Instance().GetLanguageModule();
    uint32_t ids[kWorkbookButtons];
    for (int i = 0; i < kWorkbookButtons; ++i) ids[i] = kWorkbookButtonTable[i].command;
    // The steps run left to right and stop at the first failure, since the later ones need the
    // bar's window.
    const bool made =
        workbookToolbar.Create(this, WS_CHILD | CBRS_TOP | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC) &&
        workbookToolbar.LoadBitmap(language, kWorkbookToolbarBitmap) && workbookToolbar.SetButtons(ids);
    if (!made) {
        ShowError(LoadResString(veltrix_texts::kTextWorkbookToolbarFailed), true);
        // 0 rather than -1 lets the frame open without its tool bar after the message; the display
        // bar is then not created either.
        return 0;
    }
    workbookToolbar.SetText(LoadResString(veltrix_texts::kTextWorkbookToolbarTitle).View());
    // Docking is allowed at every edge. The old alignment bits are cleared next because the bar
    // was created with CBRS_TOP and would otherwise carry two edges at once.
    workbookToolbar.EnableDocking(CBRS_ALIGN_ANY);
    // Docked at the right edge.
    workbookToolbar.SetBarStyle((workbookToolbar.GetBarStyle() & ~CBRS_ALIGN_ANY) | CBRS_ALIGN_RIGHT);
    displayToolbar.Create(this);
    RecalcLayout();
    return 0;
}

int CChildFrame::ButtonIndex(uint32_t command) const {
    for (int i = 0; i < kWorkbookButtons; ++i)
        if (kWorkbookButtonTable[i].command == command) return i;
    return -1;
}

// Changes only the flag; the button follows at its next command update. Returns the button's
// index, or -1 for a command that is not on the bar, which changes nothing.
int CChildFrame::EnableCommand(uint32_t command) {
    const int i = ButtonIndex(command);
    if (i >= 0) enableFlags[i] = 1;
    return i;
}

int CChildFrame::DisableCommand(uint32_t command) {
    const int i = ButtonIndex(command);
    if (i >= 0) enableFlags[i] = 0;
    return i;
}

bool CChildFrame::IsCommandEnabled(uint32_t command) const {
    const int i = ButtonIndex(command);
    return i >= 0 && enableFlags[i] == 1;
}

void CChildFrame::ShowWorkbookToolbar(bool show) {
    if (workbookToolbar.IsWindow()) ShowControlBar(&workbookToolbar, show, false);
}

void CChildFrame::AppendWorkbookCommands(Menu& menu) {
    for (int i = 0; i < kWorkbookButtons; ++i) {
        std::u16string text(LoadResString(kWorkbookButtonTable[i].text).View());
        // Only the part before the first line break becomes the menu text: "Name\nTip" gives
        // "Name".
        if (size_t cut = text.find(u'\n'); cut != std::u16string::npos) text.resize(cut);
        uint32_t flags = MF_STRING;
        if (workbookToolbar.IsWindow()) {
            const uint32_t style = workbookToolbar.GetButtonStyle(i);
            if (style & TBBS_CHECKED) flags |= MF_CHECKED;
        }
        // The enabled state comes from the flags and not from the button, so the menu is right
        // even when the bar could not be made.
        if (!enableFlags[i]) flags |= MF_GRAYED | MF_DISABLED;
        menu.AppendMenu(flags, kWorkbookButtonTable[i].command, text);
    }
}

// Gives -1 when there is no page or when the page is not a display window.
int CChildFrame::GetDisplayTypeIndex() const {
    DisplayContainer* page = GetPage();
    return page && page->displayWindow ? page->WindowKey() : -1;
}

// This drop and the two below are ignored when the frame has no page.
void CChildFrame::DropTextFile(const WString& path) {
    if (DisplayContainer* page = GetPage()) page->AddTextFile(path);
}
void CChildFrame::DropPictureFile(const WString& path) {
    if (DisplayContainer* page = GetPage()) page->AddPictureFile(path);
}
void CChildFrame::DropMovieFile(const WString& path) {
    if (DisplayContainer* page = GetPage()) page->AddMovie(path);
}

void CChildFrame::OnSize(int type, int cx, int cy) {
    // Maximising (2, 3), kind 6 and minimising to nothing change the experiment's layout.
    if (type == kMaximizedKind || type == kMaxShowKind || type == kKind6 ||
        (type == kMinimizedKind && cx == 0 && cy == 0))
        DisplayContainer::MarkChanged();
}

LRESULT CChildFrame::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETMINMAXINFO: {
            // The base class fills in the structure first; setting the minimum before that call
            // could let it be overwritten.
            const LRESULT r = MDIChildWnd::WindowProc(msg, wParam, lParam);
            if (auto* info = reinterpret_cast<MinMaxInfo*>(lParam))
                info->minTrackSize = {minTrackWidth, minTrackHeight};
            return r;
        }
        case WM_SIZE: {
            // The base class handles the new size before the change is judged. The low word of
            // lParam is the width and the high word the height: 0x00C80190 gives 400 by 200. An
            // ordinary resize has type 0 and marks nothing as changed.
            const LRESULT r = MDIChildWnd::WindowProc(msg, wParam, lParam);
            OnSize(static_cast<int>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return r;
        }
        default: break;
    }
    return MDIChildWnd::WindowProc(msg, wParam, lParam);
}

// ---- Template ----

DocTemplate* MakeWorkbookTemplate(const platform::modules::Module* module) {
    // The caller receives the template from a plain new. The view is set to delete itself here,
    // while the frame does the same in its own constructor.
    return new DocTemplate(
        module, kWorkbookTemplate, [] { return new CTarvoldDoc; }, [] { return new CChildFrame; },
        [] {
            auto* view = new DisplayContainer;
            view->SetAutoDelete(true);
            return view;
        },
        true);
}

DisplayContainer* OpenWorkbookWindow(DocTemplate& workbookTemplate, const WString& title, bool visible) {
    // A null path asks for a new document instead of reading a file. An empty title leaves the
    // document's own title in place.
    Document* doc = workbookTemplate.OpenDocumentFile(nullptr, visible);
    if (!doc) return nullptr;
    if (!title.IsEmpty()) doc->SetTitle(title.View());
    for (View* v : doc->Views())
        if (auto* page = dynamic_cast<DisplayContainer*>(v)) return page;
    return nullptr;
}
