// The display item's button strip: creation, buttons through the shared slots, commands, layout,
// painting around the items above, tips, and keys and the mouse passed on to the page.
#include "app/DisplayToolbar.h"

#include <algorithm>

#include "widgets/BarToolTip.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayRecords.h"
#include "platform/gui/bars.h"
#include "platform/gui/dc.h"
#include "platform/gui/loop.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// Keeps a display item's buttons in a child window of the page and turns what happens there into
// calls on the item. The button data sit in the shared slots, which most methods simply forward
// to; the code here adds what needs a window. A click arrives in WindowProc as a command number,
// HandleCommand has the slots resolve it to a code, and the owner acts on it. Create has to
// succeed before AddButton, which refuses without a window. Painting also decides which buttons
// are visible.
bool Touches(const Rect& a, const Rect& b) {
    // Strict comparisons: rectangles sharing only an edge do not touch. Spans 0 to 10 and 10 to 20
    // fail at 10 < 10.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

Window* Toolbar::Page() const { return GetParent(); }

// The owner is stored before the window is made, so it stays set even when creation fails and
// kNoCommands comes back.
int Toolbar::Create(Window* page, int x, int y, DisplayItem* ownerItem) {
    owner = ownerItem;
    // Static, because the creation parameters take its address and every strip shares the one
    // class.
    static WindowClass barClass = [] {
        WindowClass c;
        c.name = u"VeltrixDisplayToolbar";
        c.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        c.cursor = Cursor::System(IDC_ARROW);
        c.background = GetSysColorBrush(COLOR_WINDOW);
        return c;
    }();
    CreateParams p;
    p.windowClass = &barClass;
    // Without WS_VISIBLE the strip starts hidden; somebody has to show it.
    p.style = WS_CHILD | WS_CLIPSIBLINGS;
    p.rect = {x, y, x + kItemToolbarWidth, y + kItemToolbarHeight};
    p.parent = page;
    p.id = kItemToolbarId;
    if (!page || !Window::Create(p)) return kNoCommands;
    // One tip area spans the whole strip, so the text has to be looked up by pointer position when
    // WM_NOTIFY asks for it.
    tooltip = CreateBarToolTip(this, 1, {0, 0, kItemToolbarWidth, kItemToolbarHeight});
    int16_t rightToLeft = 0;
    GetAppearanceManager().GetRightToLeft(&rightToLeft);
    if (rightToLeft == 1) ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    return kDone;
}

// Positions are recomputed only after a successful add; a refused button leaves the layout as it
// was.
int Toolbar::AddButton(const ToolBarButtonRecord& record, const WString& name) {
    if (!IsWindow()) return kNoWindow;
    const int r = buttons.AddButton(record, name, this);
    if (r == kDone) LayoutButtons();
    return r;
}

void Toolbar::Clear() { buttons.Clear(); }

int Toolbar::SetButtonState(int key, int state, bool repaint) { return buttons.SetButtonState(key, state, repaint); }
int Toolbar::EnableButton(int key, bool enable) { return buttons.EnableButton(key, enable); }
int Toolbar::AddMenuItem(int key, const ToolBarMenuItemRecord& entry) { return buttons.AddMenuItem(key, entry); }
int Toolbar::CheckMenuItem(int key, int itemId, int checked) { return buttons.CheckMenuItem(key, itemId, checked); }

void Toolbar::LayoutButtons() {
    if (IsWindow()) buttons.LayoutForWidth(GetClientRect().Width());
}

// TPM_RETURNCMD is not given, so the result tells success, not the choice. The chosen command is
// sent to the page, not to this strip.
int Toolbar::ShowButtonMenu(Point screenPoint) {
    Menu menu = Menu::CreatePopupMenu();
    buttons.AppendButtonsToMenu(menu);
    return static_cast<int>(
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screenPoint.x, screenPoint.y, Page()));
}

void Toolbar::AppendButtonsToMenu(Menu& menu) { buttons.AppendButtonsToMenu(menu); }

// Returns true only for commands it passed to the owner; on false WindowProc goes on to the base
// handling. Data set entries are tested first and become indexes: kDataSetMenuFirst + 2 chooses
// data set 2.
bool Toolbar::HandleCommand(int command) {
    if (!owner) return false;
    if (command >= kDataSetMenuFirst && command <= kDataSetMenuLast) {
        owner->ChooseDataSet(command - kDataSetMenuFirst);
        return true;
    }
    if (command < kFirstDisplayCommand || command > kLastDisplayCommand) return false;
    int code = 0;
    Point below{};
    if (!buttons.ResolveCommand(command, &code, &below)) return false;
    if (code == kDataButtonCode || code == kCurveFitButtonCode) {
        // The slots give the point in the strip's own coordinates, while the menus open at a
        // screen position.
        Point screen = ClientToScreen(below);
        if (code == kDataButtonCode)
            owner->ShowDataMenu(screen, Page());
        else
            owner->ShowCurveFitMenu(screen, Page());
        return true;
    }
    owner->OnCommand(code, 1);
    return true;
}

// Items above the owner must not be painted over. The background is clipped around them, but
// buttons are windows that draw themselves, so a button touching such an item is hidden whole.
// Visibility is worked out afresh at each paint, which brings a button back once nothing covers
// it.
void Toolbar::PaintBar() {
    PaintStruct ps;
    DeviceContext dc = BeginPaint(&ps);
    if (dc.IsNull()) return;
    const Rect client = GetClientRect();
    // Item rectangles are in page coordinates; subtracting this corner moves them into the
    // strip's. With the strip at left 50, an item at left 70 starts at 20.
    const Rect barOnPage = Page() ? Page()->ScreenToClient(GetWindowRect()) : client;
    // The items above the owner on the page: those after it in the current page's list.
    std::vector<Rect> above;
    if (owner && owner->container && owner->container->currentPage) {
        WorkbookPageRecord* page = owner->container->currentPage;
        bool after = false;
        for (int i = 0; i < page->count; ++i) {
            if (page->items[i] == owner) {
                after = true;
                continue;
            }
            if (after) {
                const Rect r = page->items[i]->rect;
                above.push_back({r.left - barOnPage.left, r.top - barOnPage.top, r.right - barOnPage.left,
                                 r.bottom - barOnPage.top});
            }
        }
    }
    // Must come before the fill, or the strip's background would cover those items.
    for (const Rect& r : above) dc.ExcludeClipRect(r);
    dc.FillRect(client, GetSysColorBrush(COLOR_BTNFACE));
    // The item may be narrower than the strip; a button reaching past the item's right edge is
    // hidden, one ending exactly on it stays.
    const int width = owner ? owner->rect.Width() : client.Width();
    for (auto& slot : buttons.slots) {
        if (!slot.button) continue;
        const Rect b = ScreenToClient(slot.button->GetWindowRect());
        bool hide = b.right > width;
        for (const Rect& r : above) hide = hide || Touches(b, r);
        // SW_SHOWNA shows the button without activating it, so painting does not move the focus.
        slot.button->Show(hide ? SW_HIDE : SW_SHOWNA);
    }
    EndPaint(ps);
}

LRESULT Toolbar::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    // Runs before the switch, so the tip also sees messages that a case below answers and returns
    // from.
    RelayBarMouse(tooltip.get(), *this, msg, wParam, lParam, [this](Point p) { return buttons.SlotAt(p); });
    switch (msg) {
        case WM_PAINT: PaintBar(); return 0;
        // Claims the background is erased; PaintBar fills it itself.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE: {
            const LRESULT r = Window::WindowProc(msg, wParam, lParam);
            LayoutButtons();
            return r;
        }
        case WM_COMMAND:
            if (HandleCommand(LOWORD(wParam))) return 0;
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR: {
            // The strip handles the key first, then the page gets the same message; the strip's
            // own result is returned.
            const LRESULT r = Window::WindowProc(msg, wParam, lParam);
            if (Window* page = Page()) page->Send(msg, wParam, lParam);
            return r;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: {
            // Right and middle buttons leave the switch here for the base handling and are not
            // sent on to the page by this case.
            if (msg != WM_MOUSEMOVE && msg != WM_LBUTTONDOWN && msg != WM_LBUTTONUP) break;
            const LRESULT r = msg == WM_MOUSEMOVE ? 0 : Window::WindowProc(msg, wParam, lParam);
            if (Window* page = Page()) {
                // The position is relative to the strip and has to be mapped before sending. With
                // the strip at (50, 30) on the page, (5, 5) becomes (55, 35).
                Point pt[1] = {{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}};
                Window::MapPoints(this, page, pt);
                page->Send(msg, wParam, MAKELPARAM(pt[0].x, pt[0].y));
            }
            return r;
        }
        case WM_NOTIFY:
            // The tip of the button under the pointer.
            if (AnswerBarTip(lParam, [this] { return buttons.TipAt(ScreenToClient(GetCursorPos())).ToU16(); }))
                return 0;
            break;
        default: break;
    }
    return Window::WindowProc(msg, wParam, lParam);
}
