// Editing a workbook page: the hit test, selecting, moving and resizing with focus rectangles, the rubber
// band, double clicks, the context menus, the keys, deleting items and pages, the background page, text
// and movie links, layout mode and the page's drag feedback.
#include <algorithm>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "widgets/LanguagePictures.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/UiServices.h"
#include "platform/gui/menu.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// Size handles are squares of this side, and the border band around an item is equally wide. Both
// lie outside the item's rectangle: an item whose left edge is at 100 is gripped from x = 92 to
// 99, while x = 100 already counts as its inside.
constexpr int kHandle = 8;
constexpr uint32_t kDeleteButton = 32857, kDeletePageButton = 32863;
constexpr unsigned kCursorUpDown = 200, kCursorLeftRight = 201, kCursorMove = 202, kCursorRising = 246,
                   kCursorFalling = 247, kCursorLinkHere = 350, kCursorNoLink = 352, kCursorMovieDisplay = 365,
                   kCursorNoMovieDisplay = 366;
constexpr uint32_t kPageMenu = 347, kDisplayItemMenu = 353;
constexpr int kItemHelpContext = 83;
constexpr int kVkBack = 8, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkDelete = 46, kVkHelp = 47,
              kVkF1 = 112;
constexpr int kDoubleClickDisplayFlag = 0x40;
const uint32_t kContextCommands[] = {32853, 32856, 32855, 32854, 33152, 32857, 32866, 32863};

// The right and bottom edges are excluded, so neighbouring areas that share an edge do not both
// claim a point. With left = 10 and right = 20, x = 10 is in and x = 20 is out; a rectangle
// without width or height contains no point.
bool In(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
Rect Square(int left, int top) { return {left, top, left + kHandle, top + kHandle}; }
// Rectangles that merely touch do not overlap: one ending at x = 50 and one starting there give
// false. The rubber band relies on this to leave out an item it only reaches the edge of.
bool StrictlyOverlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool ShiftOrCtrl(int flags) { return (flags & (MK_SHIFT | MK_CONTROL)) != 0; }

// A copy of a menu's items, separators and nested popups. A nested popup whose commands the selection
// rules out is greyed as a whole (by position), so the user sees at once that it has nothing to offer.
void CopyMenu(const Menu& from, Menu& to, DisplayContainer& page) {
    for (int i = 0; i < from.GetMenuItemCount(); ++i) {
        const uint32_t state = from.GetMenuState(static_cast<uint32_t>(i), MF_BYPOSITION);
        const std::u16string text = from.GetMenuString(static_cast<uint32_t>(i), MF_BYPOSITION);
        // The submenu test has to come before the separator test. Windows reports a popup's item
        // count in the high byte of its state, the same byte that holds MF_SEPARATOR (0x0800), so
        // a submenu with eight entries could be taken for a separator.
        if (Menu sub = from.GetSubMenu(i)) {
            Menu copy = Menu::CreatePopupMenu();
            CopyMenu(sub, copy, page);
            // The first command stands for the whole submenu, so the commands of one popup should
            // share one selection rule. If it is 33070 and two items are selected, the popup is
            // greyed. An empty submenu yields 0, which no rule covers, and stays enabled.
            const uint32_t first = sub.GetMenuItemCount() > 0 ? sub.GetMenuItemID(0) : 0;
            bool ruled = false;
            const bool allowed = page.SelectionAllows(first, &ruled);
            to.AppendPopup(MF_POPUP | (ruled && !allowed ? MF_GRAYED : 0), copy, text);
        } else if (state & MF_SEPARATOR) {
            to.AppendMenu(MF_SEPARATOR);
        } else {
            to.AppendMenu(MF_STRING | (state & (MF_CHECKED | MF_GRAYED | MF_DISABLED)), from.GetMenuItemID(i), text);
        }
    }
}

// Without UI services there is nobody to ask and the answer counts as yes, so the deletions that
// depend on it go ahead.
bool Ask(unsigned id) {
    UiServices* ui = GetUiServices();
    return !ui || ui->AskSaveChanges(LoadResString(id));
}

}  // namespace

void DisplayContainer::SetCursorById(unsigned id) {
    const Cursor c = LoadLanguageCursor(id);
    SetCursor(c.IsNull() ? Cursor::System(IDC_ARROW) : c);
}

// Windows draws a focus rectangle by inverting pixels, so a second call with the same rectangle
// erases the first. Each drag step therefore has to call this with the old rectangle before
// changing it and again with the new one; a missed or extra call leaves a stray frame on the page.
void DisplayContainer::DrawFocus(const Rect& r) {
    if (!IsWindow()) return;
    DeviceContext dc = GetDC();
    if (!dc.IsNull()) dc.DrawFocusRect(r);
}

// ---- Hit test ----

WorkbookItem* DisplayContainer::HitTest(int x, int y, int* code) {
    *code = kHitNothing;
    // The page buttons are tested before the items, so they stay usable where an item lies under
    // them. They count only when there is more than one page and the background page (index -1) is
    // not shown.
    if (pageCount > 1 && currentPageIndex != -1) {
        if (In(nextPageRect, x, y)) {
            *code = kHitNextPage;
            return nullptr;
        }
        if (In(previousPageRect, x, y)) {
            *code = kHitPreviousPage;
            return nullptr;
        }
    }
    if (!currentPage) return nullptr;
    // The search runs from the end of the array, so where items overlap the one with the higher
    // index wins. An item's whole grip area is tested before the next item, so its handles also
    // win over the inside of an item further down.
    for (int i = currentPage->count - 1; i >= 0; --i) {
        WorkbookItem* item = currentPage->items[i];
        const Rect& r = item->rect;
        if (In(r, x, y)) {
            *code = kHitInside;
            return item;
        }
        // Outside layout mode an item can be hit only on its inside; borders and handles do not
        // exist there.
        if (!layoutMode) continue;
        const bool handles = item->HasSizeHandles();
        if (handles) {
            // The order of these squares must match the order of the hit codes, because the index
            // is added to kHitTopLeft: 0 is top left, 1 top right, 2 bottom left, 3 bottom right.
            // The bands below depend on kHitLeft in the same way, in the order left, right, top,
            // bottom.
            const Rect corners[4] = {Square(r.left - kHandle, r.top - kHandle), Square(r.right, r.top - kHandle),
                                     Square(r.left - kHandle, r.bottom), Square(r.right, r.bottom)};
            for (int c = 0; c < 4; ++c)
                if (In(corners[c], x, y)) {
                    *code = kHitTopLeft + c;
                    return item;
                }
        }
        const Rect bands[4] = {{r.left - kHandle, r.top, r.left, r.bottom},
                               {r.right, r.top, r.right + kHandle, r.bottom},
                               {r.left, r.top - kHandle, r.right, r.top},
                               {r.left, r.bottom, r.right, r.bottom + kHandle}};
        // Centres the handle on the edge. With top = 100 and bottom = 200, midY is (300 - 8) / 2 =
        // 146, so the square covers 146 to 153. On an item lower than the handle the square covers
        // the whole band, which leaves no border to move it by on that side.
        const int midY = (r.top + r.bottom - kHandle) / 2, midX = (r.left + r.right - kHandle) / 2;
        const Rect middles[4] = {Square(r.left - kHandle, midY), Square(r.right, midY), Square(midX, r.top - kHandle),
                                 Square(midX, r.bottom)};
        for (int b = 0; b < 4; ++b)
            if (In(bands[b], x, y)) {
                *code = handles && In(middles[b], x, y) ? kHitLeft + b : kHitBorder;
                return item;
            }
    }
    return nullptr;
}

// ---- Mouse ----

void DisplayContainer::HandleLeftButtonDown(MouseEvent& event) {
    int code = 0;
    WorkbookItem* item = HitTest(event.x, event.y, &code);
    // A press alone changes nothing that is saved (selecting, activating, paging): the experiment is marked
    // changed by what a press goes on to change (a link placed, an item moved or resized), so that closing
    // it asks to save only what would be lost.
    if (!item) {
        pressedItem = trackItem = nullptr;
        if (code == kHitNextPage && currentPageIndex < pageCount - 1) SelectPage(currentPageIndex + 1);
        if (code == kHitPreviousPage && currentPageIndex > 0) SelectPage(currentPageIndex - 1);
        // A pending link is placed (or refused) where the press was; otherwise a rubber band starts.
        if (!linkSource && !linkMovie) {
            // The anchor stays where the press was while bandRect follows the pointer. The empty
            // rectangle is drawn at once because the first mouse move begins by erasing the
            // previous one.
            banding = true;
            bandAnchor = {event.x, event.y};
            bandRect = {event.x, event.y, event.x, event.y};
            DrawFocus(bandRect);
            // With Shift held the old selection stays and the band adds to it. Otherwise the
            // selection is emptied here, before the release adds the items the band overlaps, and
            // the active item is deactivated too.
            if (!(event.flags & MK_SHIFT)) {
                selectionCount = 0;
                std::fill(std::begin(selection), std::end(selection), nullptr);
                EnableToolbarCommand(kDeleteButton, false);
                if (activeItem) activeItem->SetActive(false);
                activeItem = nullptr;
            }
            return;
        }
    }
    // A pending link takes the press before any selecting or dragging. It is cleared before the
    // target is checked, so one press ends the link mode whether or not it finds a display without
    // a movie.
    if (linkMovie) {
        WorkbookItem* movie = linkMovie;
        linkMovie = nullptr;
        if (WorkbookItem* display = FindUnlinkedDisplayAt({event.x, event.y}))
            if (auto* m = dynamic_cast<PageMovie*>(movie)) {
                m->Link(display);
                MarkChanged();
                Repaint();
            }
        return;
    }
    if (linkSource) {
        WorkbookItem* text = linkSource;
        linkSource = nullptr;
        if (CanLinkHere(text)) {
            if (currentPage->count >= kMaxPageItems) {
                if (UiServices* ui = GetUiServices())
                    ui->ShowMessageById(veltrix_texts::kTextPageFull, kMessageError, nullptr, nullptr);
            } else {
                // The new link gets the size of its text, with the upper left corner at the press.
                // A text of 120 by 40 linked at (30, 50) gives the rectangle 30, 50, 150, 90.
                const Rect r{event.x, event.y, event.x + text->rect.Width(), event.y + text->rect.Height()};
                WorkbookItem* link = MakeItemOfKind(kTextLinkItemKind, r);
                if (auto* l = dynamic_cast<PageTextLink*>(link)) l->SetLinkedText(text);
                if (link && PlaceNewItem(link)) {
                    MarkChanged();
                    SelectItem(link, true);
                    link->SetVisible(true);
                }
            }
        }
        return;
    }
    // A press on an item that is already selected leaves the selection as it is, so that several
    // items can be dragged by the border of one of them. Pressing an unselected item replaces the
    // selection, unless Shift or Ctrl adds to it.
    if (!IsSelected(item)) SelectItem(item, !ShiftOrCtrl(event.flags));
    if (code == kHitInside) {
        if (selectionCount == 1) {
            if (!ShiftOrCtrl(event.flags) && !activeItem) {
                activeItem = item;
                item->SetActive(true);
                if (layoutMode) Repaint();
            }
            trackItem = item;
            // An item whose OnButtonDown returns zero becomes pressedItem and receives the mouse
            // moves until the button is released, even when the pointer leaves its rectangle. Any
            // other result leaves the moves to the normal hit test.
            pressedItem = item->OnButtonDown(event) ? nullptr : item;
        }
        return;
    }
    if (code == kHitBorder) {
        SetCursorById(kCursorMove);
        moving = true;
        // Each selected item remembers the point it was last dragged to, so the moves can shift
        // each one by the same distance. The frames drawn here are the ones the first move erases.
        for (int i = 0; i < selectionCount; ++i) {
            selection[i]->dragPoint = {event.x, event.y};
            DrawFocus(selection[i]->rect);
        }
    } else if (code >= kHitLeft && code <= kHitBottomRight) {
        // Only a single selected item can be resized; with several selected a press on a handle
        // does nothing more.
        if (selectionCount != 1) return;
        keepAspect = ShiftOrCtrl(event.flags);
        // The ratio is taken once, at the press: 300 by 200 gives 1.5. An item without height
        // would divide by zero and is treated as square.
        aspectRatio = item->rect.Height() == 0 ? 1.0 : double(item->rect.Width()) / double(item->rect.Height());
        resizing = true;
        trackX = event.x;
        trackY = event.y;
        trackCode = code;
        trackItem = item;
        DrawFocus(item->rect);
    } else {
        return;
    }
    // Only the start of a move or a resize gets here, since a press on the inside has already
    // returned. The active item gives up its state, because HandleKey would otherwise keep sending
    // it the keys.
    if (activeItem) activeItem->SetActive(false);
    activeItem = nullptr;
}

void DisplayContainer::HandleMouseMove(MouseEvent& event) {
    const Point p{event.x, event.y};
    // The modes are tried in a fixed order: pending links, rubber band, resizing, moving, and last
    // plain hovering. Each returns, so hovering code does not overwrite trackItem and trackCode
    // while a resize still needs them.
    if (linkMovie) {
        SetCursorById(FindUnlinkedDisplayAt(p) ? kCursorMovieDisplay : kCursorNoMovieDisplay);
        return;
    }
    if (linkSource) {
        SetCursorById(CanLinkHere(linkSource) ? kCursorLinkHere : kCursorNoLink);
        return;
    }
    if (banding) {
        DrawFocus(bandRect);
        // Taking the minimum and maximum keeps the rectangle upright whichever way the band is
        // pulled. From the anchor (50, 50) to (20, 80) it becomes 20, 50, 50, 80; with swapped
        // edges the overlap test on release would fail.
        bandRect = {std::min(bandAnchor.x, p.x), std::min(bandAnchor.y, p.y), std::max(bandAnchor.x, p.x),
                    std::max(bandAnchor.y, p.y)};
        DrawFocus(bandRect);
        return;
    }
    if (resizing && trackItem) {
        Rect& r = trackItem->rect;
        DrawFocus(r);
        // The distance is counted from the previous move, not from the press, because the
        // rectangle itself is changed at every step.
        const int dx = p.x - trackX, dy = p.y - trackY;
        trackX = p.x;
        trackY = p.y;
        if (dx != 0 || dy != 0) MarkChanged();
        switch (trackCode) {
            case kHitLeft: r.left += dx; break;
            case kHitRight: r.right += dx; break;
            case kHitTop: r.top += dy; break;
            case kHitBottom: r.bottom += dy; break;
            case kHitTopLeft: r.top += dy, r.left += dx; break;
            case kHitTopRight: r.top += dy, r.right += dx; break;
            case kHitBottomLeft: r.bottom += dy, r.left += dx; break;
            case kHitBottomRight: r.bottom += dy, r.right += dx; break;
            default: break;
        }
        // Dragging the left or right handle lets the height follow the width; with the other
        // handles the width follows the height. At ratio 1.5 a width of 330 gives a height of 220.
        // The two left corners move the left edge so that the right one stays put. The starting
        // ratio is used each time, so rounding does not add up.
        if (keepAspect) {
            if (trackCode == kHitLeft || trackCode == kHitRight) {
                if (aspectRatio != 0) r.bottom = r.top + static_cast<int>((r.right - r.left) / aspectRatio);
            } else if (trackCode == kHitTopLeft || trackCode == kHitBottomLeft) {
                r.left = r.right - static_cast<int>((r.bottom - r.top) * aspectRatio);
            } else {
                r.right = r.left + static_cast<int>((r.bottom - r.top) * aspectRatio);
            }
        }
        DrawFocus(r);
        return;
    }
    if (moving) {
        for (int i = 0; i < selectionCount; ++i) {
            WorkbookItem* item = selection[i];
            DrawFocus(item->rect);
            const int dx = p.x - item->dragPoint.x, dy = p.y - item->dragPoint.y;
            if (dx != 0 || dy != 0) MarkChanged();
            item->rect = {item->rect.left + dx, item->rect.top + dy, item->rect.right + dx, item->rect.bottom + dy};
            item->dragPoint = p;
            DrawFocus(item->rect);
        }
        return;
    }
    int code = 0;
    WorkbookItem* item = nullptr;
    if (pressedItem) {
        item = pressedItem;
        code = kHitInside;
    } else {
        item = HitTest(p.x, p.y, &code);
    }
    // The item that last had the pointer on its inside gets this call once, when the pointer goes
    // to another item or to its own border. It uses the trackItem and trackCode of the previous
    // move, so it must come before they are replaced.
    if (trackItem && trackCode == kHitInside && (trackItem != item || code != kHitInside)) trackItem->Reserved15();
    // The cursor is set only when the kind of place changes. Items outside the selection do not
    // get the sizing and moving cursors.
    if (code != trackCode) {
        if (item && IsSelected(item)) {
            switch (code) {
                case kHitLeft:
                case kHitRight: SetCursorById(kCursorLeftRight); break;
                case kHitTop:
                case kHitBottom: SetCursorById(kCursorUpDown); break;
                case kHitTopLeft:
                case kHitBottomRight: SetCursorById(kCursorFalling); break;
                case kHitTopRight:
                case kHitBottomLeft: SetCursorById(kCursorRising); break;
                case kHitBorder: SetCursorById(kCursorMove); break;
                default: break;
            }
        }
        if (code == kHitNothing || code == kHitNextPage || code == kHitPreviousPage)
            SetCursor(Cursor::System(IDC_ARROW));
    }
    trackItem = item;
    trackCode = code;
    if (item && code == kHitInside) item->OnMouseMove(event);
}

void DisplayContainer::HandleLeftButtonUp(MouseEvent& event) {
    if (banding) {
        banding = false;
        DrawFocus(bandRect);
        for (int i = 0; currentPage && i < currentPage->count; ++i)
            if (StrictlyOverlap(currentPage->items[i]->rect, bandRect)) SelectItem(currentPage->items[i], false);
    } else if (resizing) {
        resizing = false;
        // The item hears of its new size once, at the end of the drag; during the drag only its
        // rectangle and the focus frame change. Moving works the same way for every selected item.
        if (trackItem) trackItem->OnResized();
    } else if (moving) {
        moving = false;
        for (int i = 0; i < selectionCount; ++i) selection[i]->OnResized();
    } else {
        if (trackItem && trackCode == kHitInside) trackItem->OnButtonUp(event);
        pressedItem = nullptr;
        return;
    }
    Repaint();
}

void DisplayContainer::HandleDoubleClick(MouseEvent& event) {
    int code = 0;
    WorkbookItem* item = HitTest(event.x, event.y, &code);
    if (item && code == kHitInside && selectionCount == 1) {
        // The extra flag marks a double click on a display in an ordinary workbook page outside
        // layout mode. It is added to the mouse flags before the item sees the event.
        if (!displayWindow && !layoutMode && dynamic_cast<PageDisplay*>(item)) event.flags |= kDoubleClickDisplayFlag;
        item->OnDoubleClick(event);
    } else if (code == kHitNextPage && currentPageIndex < pageCount - 1) {
        SelectPage(currentPageIndex + 1);
    } else if (code == kHitPreviousPage && currentPageIndex > 0) {
        SelectPage(currentPageIndex - 1);
    }
}

void DisplayContainer::HandleRightButtonDown(MouseEvent& event) {
    int code = 0;
    WorkbookItem* item = HitTest(event.x, event.y, &code);
    // An item shows its own menu unless it belongs to a selection of several; then the page's menu
    // opens, whose commands work on the whole selection.
    if (item && code == kHitInside && !(IsSelected(item) && selectionCount > 1)) {
        Point screen = ClientToScreen(Point{event.x, event.y});
        if (!IsSelected(item)) {
            SelectItem(item, true);
            if (IsWindow()) {
                Invalidate(true);
                // Paints the new selection right away, because the menu then keeps control until
                // it is closed.
                Update();
            }
        }
        item->ShowButtonMenu(screen);
        return;
    }
    if (!layoutMode || linkSource || linkMovie) return;
    SetCursor(Cursor::System(IDC_ARROW));
    Menu menu = Menu::CreatePopupMenu();
    BuildContextMenu(menu);
    const Point screen = ClientToScreen(Point{event.x, event.y});
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y,
                   GetChildFrame() ? static_cast<Window*>(GetChildFrame()) : this);
}

void DisplayContainer::BuildContextMenu(Menu& menu) {
    // A display window offers just the buttons of its item and none of the page commands. An
    // ordinary page fills the menu in layout mode only.
    if (displayWindow) {
        if (selectionCount > 0) selection[0]->AppendButtonsToMenu(menu);
        return;
    }
    if (!layoutMode) return;
    if (CChildFrame* frame = GetChildFrame()) {
        frame->AppendWorkbookCommands(menu);
    } else {
        for (uint32_t id : kContextCommands) menu.AppendMenu(MF_STRING, id, u"");
    }
    const platform::modules::Module* language = LanguageResources::Instance().GetLanguageModule();
    if (Menu page = Menu::Load(language, kPageMenu)) {
        if (Menu first = page.GetSubMenu(0)) {
            menu.AppendMenu(MF_SEPARATOR);
            CopyMenu(first, menu, *this);
        }
    }
    if (selectionCount == 1 && dynamic_cast<PageDisplay*>(selection[0])) {
        if (Menu items = Menu::Load(language, kDisplayItemMenu)) {
            if (Menu first = items.GetSubMenu(0)) {
                menu.AppendMenu(MF_SEPARATOR);
                for (int i = 0; i < first.GetMenuItemCount(); ++i) {
                    const uint32_t id = first.GetMenuItemID(i);
                    // Separators (id 0) and nested popups (0xFFFFFFFF) have no command of their
                    // own and are left out of this flat list.
                    if (id == 0 || id == 0xFFFFFFFFu) continue;
                    menu.AppendMenu(MF_STRING, id, first.GetMenuString(static_cast<uint32_t>(i), MF_BYPOSITION));
                }
            }
        }
    }
}

// Says whether the number and kind of selected items suit a command; ruled tells whether any rule
// applies at all. With two items selected, 33065 is allowed and 33075 is not. An id outside the
// ranges gives true with ruled false, so callers that grey menus must look at both.
bool DisplayContainer::SelectionAllows(uint32_t command, bool* ruled) {
    *ruled = true;
    if ((command >= 33060 && command <= 33069) || (command >= 33090 && command <= 33099)) return selectionCount >= 2;
    if (command >= 33070 && command <= 33079) return selectionCount >= 3;
    if (command >= 33080 && command <= 33089) return selectionCount >= 1;
    if (command >= 33120 && command <= 33139)
        return selectionCount == 1 && dynamic_cast<PagePicture*>(selection[0]) != nullptr;
    *ruled = false;
    return true;
}

// ---- Keys ----

void DisplayContainer::HandleKey(KeyEvent& event) {
    // An active item gets every key, so Delete or an arrow works inside it and does not delete or
    // move the item on the page.
    if (activeItem) {
        activeItem->OnKeyDown(event);
        return;
    }
    if (!layoutMode) return;
    const int vk = event.virtualKey;
    if (vk == kVkBack || vk == kVkDelete) {
        DeleteSelection();
        return;
    }
    if (vk >= kVkLeft && vk <= kVkDown) {
        // GetKeyState returns a negative value while the key is down. Shift or Ctrl makes the
        // arrows move the selection by 10 pixels instead of 1.
        const bool far = GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0;
        const int step = far ? 10 : 1;
        const int dx = vk == kVkLeft ? -step : vk == kVkRight ? step : 0;
        const int dy = vk == kVkUp ? -step : vk == kVkDown ? step : 0;
        for (int i = 0; i < selectionCount; ++i) {
            Rect& r = selection[i]->rect;
            r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
            selection[i]->OnResized();
        }
        if (selectionCount > 0) MarkChanged();  // the page's layout is saved with the experiment
        Repaint();
        return;
    }
    if (vk == kVkHelp || vk == kVkF1) {
        ShowItemHelp();
        return;
    }
    if ((event.character == 'L' || event.character == 'l') && currentPage) {
        WorkbookItem* movie = nullptr;
        for (int i = 0; i < currentPage->count && !movie; ++i)
            if (dynamic_cast<PageMovie*>(currentPage->items[i])) movie = currentPage->items[i];
        auto* m = dynamic_cast<PageMovie*>(movie);
        if (!m) return;
        // The key works as a switch on the first movie of the page: if it has any linked item,
        // every display on the page is unlinked from it, otherwise every display is linked.
        const bool unlink = m->HasLinkedItems();
        for (int i = 0; i < currentPage->count; ++i) {
            WorkbookItem* item = currentPage->items[i];
            if (!dynamic_cast<PageDisplay*>(item)) continue;
            if (unlink)
                movie->Unlink(item);
            else
                m->Link(item);
            Repaint();
        }
    }
}

void DisplayContainer::ShowItemHelp() {
    if (selectionCount == 1) {
        selection[0]->ShowHelp();
        return;
    }
    if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(u"Veltrix.hlp"), kItemHelpContext);
}

// ---- Deleting ----

void DisplayContainer::DeleteSelection() {
    if (selectionCount == 0 || !currentPage) return;
    if (!Ask(veltrix_texts::kTextDeleteSelectionQuestion)) return;
    // Runs backwards because removing an item shifts the later ones down. Removing links can take
    // further items off the page, so the index is compared with the current count again before it
    // is used.
    for (int i = currentPage->count - 1; i >= 0; --i) {
        if (i >= currentPage->count) continue;
        WorkbookItem* item = currentPage->items[i];
        if (!IsSelected(item)) continue;
        if (IsItemLinked(item)) RemoveLinksTo(item);
        RemoveItem(item, currentPage);
    }
    SelectItem(nullptr, true);
    selectionCount = 0;
    MarkChanged();
}

void DisplayContainer::DeletePage() {
    // Refused while the background page is shown: it is not one of the pages to delete.
    if (pageCount < 2 || currentPageIndex < 0 || !currentPage) return;
    if (!Ask(veltrix_texts::kTextDeletePageQuestion)) return;
    bool asked = false;
    for (int i = 0; i < currentPage->count; ++i) {
        WorkbookItem* item = currentPage->items[i];
        if (!IsItemLinked(item)) continue;
        // The question about linked items comes once, at the first one found and before any link
        // is removed, so answering no leaves the page untouched.
        if (!asked) {
            if (!Ask(veltrix_texts::kTextDeleteLinkedQuestion)) return;
            asked = true;
        }
        RemoveLinksTo(item);
    }
    // Selection, active item and mouse tracking are emptied before the items are deleted, since
    // they would otherwise point to freed objects.
    SelectItem(nullptr, true);
    selectionCount = 0;
    activeItem = trackItem = pressedItem = nullptr;
    WorkbookPageRecord* gone = currentPage;
    for (int i = 0; i < gone->count; ++i) gone->items[i]->SetVisible(false);
    const int index = currentPageIndex;
    // Closes the gap in the fixed array: deleting index 1 moves page 2 to 1, 3 to 2 and so on. The
    // last slot is then set to null, as the copy would leave a second pointer to the same page
    // there in a full array.
    std::copy(pages + index + 1, pages + kMaxWorkbookPages, pages + index);
    pages[kMaxWorkbookPages - 1] = nullptr;
    for (int i = 0; i < gone->count; ++i) {
        ForgetItem(gone->items[i]);
        delete gone->items[i];
    }
    delete gone;
    --pageCount;
    // The record is already freed, so the pointer is cleared before SelectPage can look at it. The
    // page that moved into the gap is shown, or the new last one: deleting index 2 of three pages
    // selects index 1.
    currentPage = nullptr;
    SelectPage(index < pageCount ? index : pageCount - 1);
    MarkChanged();
}

// ---- Background page ----

void DisplayContainer::ToggleBackgroundPage() {
    // The first call creates the background page and shows it. After that the command switches
    // between index -1 and the first page; it does not return to the page that was open before.
    if (!backgroundPage) {
        backgroundPage = new WorkbookPageRecord;
        SelectPage(-1);
        MarkChanged();
    } else {
        SelectPage(currentPageIndex == -1 ? 0 : -1);
    }
}

void DisplayContainer::ToggleShowBackground() {
    if (!currentPage) return;
    currentPage->showBackground = !currentPage->showBackground;
    SelectPage(currentPageIndex);
    MarkChanged();
}

// ---- Links ----

void DisplayContainer::BeginTextLink(WorkbookItem* textItem) {
    linkSource = textItem;
    SetCursorById(kCursorLinkHere);
}

// A link to a text is refused on the background page, on the page that holds the text itself, and
// on a page that already has a link to it. A null argument means the text of the pending link.
bool DisplayContainer::CanLinkHere(WorkbookItem* textItem) {
    WorkbookItem* text = textItem ? textItem : linkSource;
    if (!currentPage || currentPageIndex == -1 || !text) return false;
    if (FindPageOfItem(text) == currentPage) return false;
    for (int i = 0; i < currentPage->count; ++i)
        if (currentPage->items[i]->IsLinkedTo(text)) return false;
    return true;
}

void DisplayContainer::BeginMovieLink(WorkbookItem* movie) {
    linkMovie = movie;
    SetCursorById(kCursorMovieDisplay);
}

WorkbookItem* DisplayContainer::FindUnlinkedDisplayAt(Point point) {
    if (!currentPage) return nullptr;
    for (int i = currentPage->count - 1; i >= 0; --i) {
        WorkbookItem* item = currentPage->items[i];
        if (!dynamic_cast<PageDisplay*>(item) || !In(item->rect, point.x, point.y)) continue;
        bool linked = false;
        for (int m = 0; m < currentPage->count && !linked; ++m)
            linked = dynamic_cast<PageMovie*>(currentPage->items[m]) && currentPage->items[m]->IsLinkedTo(item);
        // A display that a movie on this page already uses is passed over and the search goes on
        // below it, so a free display under a linked one can still be found.
        if (!linked) return item;
    }
    return nullptr;
}

void DisplayContainer::LinkMovieToAll(WorkbookItem* movie) {
    auto* m = dynamic_cast<PageMovie*>(movie);
    if (!m || !currentPage) return;
    for (int i = 0; i < currentPage->count; ++i) {
        WorkbookItem* item = currentPage->items[i];
        if (!dynamic_cast<PageDisplay*>(item)) continue;
        bool linked = false;
        for (int k = 0; k < currentPage->count && !linked; ++k)
            linked = dynamic_cast<PageMovie*>(currentPage->items[k]) && currentPage->items[k]->IsLinkedTo(item);
        if (!linked) m->Link(item);
    }
    Repaint();
}

bool DisplayContainer::HasUnlinkedDisplay() {
    if (!currentPage) return false;
    for (int i = 0; i < currentPage->count; ++i) {
        WorkbookItem* item = currentPage->items[i];
        if (!dynamic_cast<PageDisplay*>(item)) continue;
        bool linked = false;
        for (int k = 0; k < currentPage->count && !linked; ++k)
            linked = dynamic_cast<PageMovie*>(currentPage->items[k]) && currentPage->items[k]->IsLinkedTo(item);
        if (!linked) return true;
    }
    return false;
}

// ---- Layout mode ----

void DisplayContainer::EnterLayoutMode() {
    layoutMode = true;
    // Of several selected items only the first stays selected on entering layout mode.
    WorkbookItem* first = selectionCount > 0 ? selection[0] : nullptr;
    SelectItem(first, true);
    EnableToolbarCommand(kDeletePageButton, pageCount > 1);
    if (CChildFrame* frame = GetChildFrame()) frame->ShowWorkbookToolbar(true);
    Repaint();
}

void DisplayContainer::LeaveLayoutMode() {
    if (CChildFrame* frame = GetChildFrame()) frame->ShowWorkbookToolbar(false);
    layoutMode = false;
    SelectItem(nullptr, true);
    Repaint();
}

// ---- Drag feedback ----

int DisplayContainer::DragFeedback(int x, int y, int phase, const void* record) {
    // The target is held by reference, so assigning to it changes the stored item that the next
    // phase sees. Phase 1 is entering, 2 moving over, 3 leaving and 4 dropping.
    WorkbookItem*& target = DropTargetItem();
    switch (phase) {
        case 1: return 0;
        case 2: {
            int code = 0;
            WorkbookItem* hit = HitTest(x, y, &code);
            PageDisplay* d = dynamic_cast<PageDisplay*>(hit);
            WorkbookItem* candidate = d && d->receivesUpdates ? hit : nullptr;
            // When the pointer changes displays, the old one is told of the leaving (3) before the
            // new one is told of the entering (1). The new one then gets the move (2) below, so a
            // display sees an enter before its first move.
            if (candidate != target) {
                if (auto* old = dynamic_cast<PageDisplay*>(target)) old->PluginDragDrop(x, y, 3, record);
                if (d && candidate) d->PluginDragDrop(x, y, 1, record);
                target = candidate;
            }
            auto* t = dynamic_cast<PageDisplay*>(target);
            return t ? t->PluginDragDrop(x, y, 2, record) : 0;
        }
        case 3: {
            auto* t = dynamic_cast<PageDisplay*>(target);
            const int r = t ? t->PluginDragDrop(x, y, 3, record) : 0;
            target = nullptr;
            return r;
        }
        case 4: {
            auto* t = dynamic_cast<PageDisplay*>(target);
            if (!t) return -1;
            const int r = t->PluginDragDrop(x, y, 4, record);
            // The display that took the data becomes the selection. This has to happen before the
            // target is cleared, as the target is the only pointer to it here.
            SelectItem(target, true);
            target = nullptr;
            return r;
        }
        default: return 0;
    }
}
