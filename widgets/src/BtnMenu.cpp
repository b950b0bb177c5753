/*
 * Draws and runs a push button that can carry a picture, a grip at its left for dragging a header
 * and an arrow at its right for a popup menu, and draws a second button with a rounded face and an
 * arrow. WindowProc sorts the mouse messages by where they fall: the grip starts a drag, the arrow
 * opens the menu, and a release on the main part goes on to OwnerDrawButton as a click. The
 * overlay context of a drag lives from the press until EndDrag, which removes the lines and gives
 * the context up.
 */
#include "widgets/BtnMenu.h"

#include "widgets/LanguagePictures.h"
#include "base/DrawUtilities.h"
#include "datamodel/AppearanceManager.h"
#include "platform/gui/menu.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {
constexpr COLORREF kTransparent = RGB(192, 192, 192);
constexpr unsigned kArrowIcon = 164;
constexpr unsigned kDisabledArrowIcon = 235;
}  // namespace

// The system colours are read once here, while the frames ask GetSysColor at each paint; a later
// change of colour scheme does not reach these members by itself.
CBtnMenu::CBtnMenu()
    : textColor(GetSysColor(COLOR_BTNTEXT)),
      faceColor(GetSysColor(COLOR_BTNFACE)),
      textColor2(GetSysColor(COLOR_BTNTEXT)),
      faceBrush(Brush::CreateSolid(GetSysColor(COLOR_BTNFACE))) {}

// The window goes while the object still exists; the test covers a button whose window was never
// created or is already gone.
CBtnMenu::~CBtnMenu() {
    if (IsWindow()) Destroy();
}

bool CBtnMenu::Create(const WString& caption, uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    if (!CreateControl(parent, id, caption.View(), style, 0, rect)) return false;
    GetAppearanceManager().GetFont(4, &font_);
    if (!font_.IsNull()) SetFont(font_, false);
    dragPen = Pen::Create(PS_SOLID, 1, GetSysColor(COLOR_APPWORKSPACE));
    return true;
}

// An id of 0 leaves that slot empty and is no failure, but without the normal picture the result
// is false. The normal picture alone sets the width and height used for the layout.
bool CBtnMenu::SetBitmaps(int normal, int checked, int focus, int pushed) {
    const int ids[4] = {normal, checked, focus, pushed};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        bitmaps[i] = ids[i] ? LoadLanguageBitmap(unsigned(ids[i])) : Bitmap();
        if (ids[i] && bitmaps[i].IsNull()) ok = false;
    }
    bitmapWidth = bitmaps[0].IsNull() ? 0 : bitmaps[0].Width();
    bitmapHeight = bitmaps[0].IsNull() ? 0 : bitmaps[0].Height();
    return ok && !bitmaps[0].IsNull();
}

// The entry takes the first empty slot, and false means that all slots are taken.
bool CBtnMenu::AddMenuItem(const WString& text, int command, bool checked, int group) {
    for (auto& slot : menuItems) {
        if (slot) continue;
        slot = std::make_unique<MenuEntry>();
        slot->text = text;
        slot->command = command;
        slot->checked = checked;
        slot->group = group;
        return true;
    }
    return false;
}

// Works like a radio choice within one group. With commands 10 and 11 in group 1 and 12 in group
// 2, checking 11 unchecks 10 and leaves 12 alone. An unknown command changes nothing.
void CBtnMenu::CheckMenuItem(int command) {
    const MenuEntry* chosen = nullptr;
    for (const auto& e : menuItems)
        if (e && e->command == command) {
            chosen = e.get();
            break;
        }
    if (!chosen) return;
    const int group = chosen->group;
    for (auto& e : menuItems)
        if (e && e->group == group) e->checked = e.get() == chosen;
}

void CBtnMenu::DrawSeparator(DeviceContext& dc) {
    const Rect c = GetClientRect();
    dc.Draw3dRect({c.right - 15, 1, c.right - 13, c.bottom - 1}, GetSysColor(COLOR_3DSHADOW),
                  GetSysColor(COLOR_3DHILIGHT));
}

void CBtnMenu::DrawItem(const DrawItemStruct& item) {
    DeviceContext& dc = *item.dc;
    const Rect r = item.rcItem;
    const int w = r.Width(), h = r.Height();
    dc.FillRect(r, faceBrush);
    // 1. Raised frame.
    dc.Draw3dRect(r, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
    // 2. The caption, whole or not at all.
    const std::u16string caption = GetText();
    if (!caption.empty()) {
        if (!font_.IsNull()) dc.SelectFont(font_);
        dc.SetBkMode(TRANSPARENT);
        const uint32_t format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        Rect tr = r;
        // The text starts after the grip and the picture. With a 16 pixel picture and a grip width
        // of 8 it starts 26 pixels from the left edge; without a picture, 2 pixels.
        tr.left = r.left + (bitmapWidth ? bitmapWidth + gripWidth + 2 : 2);
        if (item.itemState & ODS_DISABLED) {
            dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
            dc.DrawText(caption, &tr, format);
        } else {
            dc.SetTextColor(textColor);
            tr.right = HasMenu() ? r.left + w - 14 : r.right;
            if (dc.GetTextExtent(caption).cx <= tr.Width()) dc.DrawText(caption, &tr, format);
        }
    }
    // 3. The bitmap by state.
    Bitmap bmp = bitmaps[0];
    // The first state that has its own picture wins, with checked tested first and selected last.
    // A state whose picture is missing falls through to the next test and in the end to the normal
    // picture.
    if ((item.itemState & ODS_CHECKED) && !bitmaps[1].IsNull())
        bmp = bitmaps[1];
    else if ((item.itemState & 0x10) && !bitmaps[2].IsNull())
        bmp = bitmaps[2];
    else if ((item.itemState & ODS_SELECTED) && !bitmaps[3].IsNull())
        bmp = bitmaps[3];
    if (!bitmaps[0].IsNull() && !bmp.IsNull()) {
        int16_t rtl = 0;
        GetAppearanceManager().GetRightToLeft(&rtl);
        // In a right-to-left layout the picture keeps the same distance from the other edge: at
        // width 100, picture 16 and grip width 8, x is 76 instead of 8.
        const int x = rtl ? w - bitmapWidth - gripWidth : gripWidth;
        DrawTransparentBitmap(dc, bmp, r.left + x, r.top + 2, kTransparent);
    }
    // 4. The grip.
    if (draggable) {
        Icon grip = LoadLanguageIcon(kGripIcon);
        if (!grip.IsNull()) dc.DrawIcon(r.left + 3, r.top + h / 2 - 8, grip);
    }
    // 5. and 6. The arrow part.
    if (menuOpen)
        dc.Draw3dRect({r.left + w - 14, r.top, r.right, r.bottom}, GetSysColor(COLOR_3DSHADOW),
                      GetSysColor(COLOR_3DHILIGHT));
    if (HasMenu()) {
        // While the menu is open the sunken frame above already sets the arrow part off, so the
        // separator is left out.
        if (!menuOpen) DrawSeparator(dc);
        Icon arrow = LoadLanguageIcon(kArrowIcon);
        if (!arrow.IsNull()) dc.DrawIcon(r.left + w - 11, r.top + h / 2 - 3, arrow);
    }
}

// The borders of the main part and the arrow part: raised under the pointer, else flat.
void CBtnMenu::DrawHotBorders(Point p) {
    // Draws straight to the window between paints, so the next full paint wipes these borders
    // until the mouse moves again. Both parts are redrawn on each call, which flattens the part
    // the pointer has just left.
    DeviceContext dc = GetDC();
    const Rect c = GetClientRect();
    const int w = c.Width(), h = c.Height();
    const COLORREF hi = GetSysColor(COLOR_3DHILIGHT), dark = GetSysColor(COLOR_3DDKSHADOW);
    const bool vertical = p.y > 1 && p.y < h - 2;
    const Rect main{MainStart(), 1, HasMenu() ? w - 15 : w - 1, 1 + 18};
    if (main.Contains(p) && vertical)
        dc.Draw3dRect(main, hi, dark);
    else
        dc.Draw3dRect(main, faceColor, faceColor);
    if (HasMenu()) {
        const Rect arrow{w - 14, 1, w - 14 + 13, 1 + 18};
        if (arrow.Contains(p) && vertical)
            dc.Draw3dRect(arrow, hi, dark);
        else
            dc.Draw3dRect(arrow, faceColor, faceColor);
        // At width 100 the arrow border starts at x 86 and the separator covers 85 and 86, so the
        // border has just painted over it and it must be drawn again.
        if (!menuOpen) DrawSeparator(dc);
    }
}

void CBtnMenu::DrawFlatBorders() {
    DeviceContext dc = GetDC();
    const int w = GetClientRect().Width();
    dc.Draw3dRect({MainStart(), 1, HasMenu() ? w - 15 : w - 1, 1 + 18}, faceColor, faceColor);
    if (HasMenu()) {
        dc.Draw3dRect({w - 14, 1, w - 14 + 13, 1 + 18}, faceColor, faceColor);
        if (!menuOpen) DrawSeparator(dc);
    }
}

// The bar is the grandparent, or the parent when there is no grandparent. Drag lines are drawn in
// its coordinates, whereas the finished move is reported to the direct parent.
Window* CBtnMenu::Bar() const {
    Window* parent = GetParent();
    Window* bar = parent ? parent->GetParent() : nullptr;
    return bar ? bar : parent;
}

// The outline of the header at its new place: two lines a header's height apart, in the bar.
void CBtnMenu::DrawDragLines(int y) {
    // Relies on the XOR mode and pen set up at the press: a second call with the same y erases
    // what the first one drew.
    trackDC.MoveTo(4, y);
    trackDC.LineTo(lineRight, y);
    trackDC.MoveTo(4, y + kHeaderLineGap);
    trackDC.LineTo(lineRight, y + kHeaderLineGap);
}

// Ends a grip drag. The lines lie on the bar's overlay, which no repaint of the bar clears, so they are
// always taken away here by drawing them once more.
void CBtnMenu::EndDrag(bool) {
    // Does nothing when no drag is under way, so each path that ends a press can call it without
    // asking first.
    if (trackDC.IsNull()) return;
    // The lines must go before RestoreDC, which brings back the old pen and drawing mode. A
    // lastLineX of -1 means that none are on the screen; erasing then would draw them instead.
    if (lastLineX != -1) DrawDragLines(lastLineY);
    trackDC.RestoreDC(-1);
    trackDC = DeviceContext();
    lastLineX = -1;
    lastLineY = -1;
}

void CBtnMenu::OpenMenu() {
    Menu menu = Menu::CreatePopupMenu();
    for (const auto& e : menuItems) {
        if (!e) continue;
        if (e->command == kMenuEntrySeparator)
            menu.AppendMenu(MF_SEPARATOR);
        else
            menu.AppendMenu(MF_STRING | (e->checked ? MF_CHECKED : 0), uint32_t(e->command), e->text.View());
    }
    menuOpen = true;
    Invalidate(true);
    // Paints the opened look at once, because the menu loop starts before an ordinary repaint
    // would get its turn.
    Update();
    const Rect wr = GetWindowRect();
    // A command from the menu may close the window and with it this object. The handle is kept in
    // a local variable so that the test after the menu touches no member.
    const uint32_t me = Handle();
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, wr.right - 15, wr.bottom, GetParent());
    menu.Destroy();
    if (!Window::FromHandle(me)) return;
    menuOpen = false;
    Invalidate(true);
    // The release that opened the menu was not passed to the base class, so the capture and the
    // pushed look are undone here.
    if (GetCapture() == this) ReleaseCapture();
    CancelPress();
}

LRESULT CBtnMenu::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    const Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    const Rect client = GetClientRect();
    switch (msg) {
        case WM_MOUSEMOVE: {
            if (IsDragging()) {
                Point bar[1] = {p};
                Window::MapPoints(this, Bar(), bar);
                // The old lines are erased before the new ones are drawn, so one pair at most is
                // visible. The first move of a drag has nothing to erase.
                if (lastLineX != -1) DrawDragLines(lastLineY);
                DrawDragLines(bar[0].y);
                lastLineX = 4;
                lastLineY = bar[0].y;
                return OwnerDrawButton::WindowProc(msg, wp, lp);
            }
            // Each move sets the timer again; it is what notices that the pointer has left, since
            // no move message arrives from outside.
            SetTimer(kHotTrackTimer, kHotTrackMs);
            DrawHotBorders(p);
            if (draggable && p.x > 2 && p.x < MainStart() && p.y > 2 && p.y < client.Height() - 2) {
                overGrip = 1;
                platform::gui::SetCursor(LoadLanguageCursor(kGripCursor));
            } else {
                overGrip = 0;
            }
            break;
        }
        case WM_TIMER:
            if (wp == kHotTrackTimer) {
                // The borders stay while the button is held; once it is released and the pointer
                // is outside, they are flattened and the timer stops itself.
                if (!pressed && !GetWindowRect().Contains(GetCursorPos())) {
                    DrawFlatBorders();
                    KillTimer(kHotTrackTimer);
                }
                return 0;
            }
            break;
        case WM_SETCURSOR:
            // Answering 1 stops further cursor handling, which would replace the grip cursor.
            if (overGrip) return 1;
            break;
        case WM_LBUTTONDOWN:
            pressed = true;
            if (draggable && p.x < gripWidth) {
                overGrip = 1;
                platform::gui::SetCursor(LoadLanguageCursor(kGripCursor));
                pressPoint = p;
                if (Window* bar = Bar()) {
                    // The saved state is the one EndDrag restores. No line is drawn yet, so a
                    // press without movement leaves the bar untouched.
                    trackDC = bar->GetOverlayDC();
                    trackDC.SaveDC();
                    trackDC.SelectPen(dragPen);
                    trackDC.SetROP2(R2_XORPEN);
                    lineRight = bar->GetClientRect().Width() - 6;
                }
            }
            break;  // then the button's own press (capture, pushed look)
        case WM_LBUTTONUP: {
            const uint32_t id = GetDlgCtrlID();
            if (IsDragging() && GetCapture() == this) {
                const Point screen = ClientToScreen(p);
                // The drag is taken down before ReleaseCapture, whose WM_CAPTURECHANGED would
                // otherwise find it still running.
                EndDrag(false);
                pressed = false;
                overGrip = 0;
                CancelPress();
                ReleaseCapture();
                // The move comes last and uses only local values, since the parent may rearrange
                // or destroy its headers in answer to it.
                if (auto* target = dynamic_cast<HeaderMoveTarget*>(GetParent())) target->MoveDisplayHeader(id, screen);
                return 0;
            }
            // A release on the grip or outside the button is no click. The base class does not see
            // it, so its press is cancelled here.
            if (p.x < (draggable ? gripWidth : MainStart()) || !client.Contains(p)) {
                EndDrag(true);
                pressed = false;
                CancelPress();
                ReleaseCapture();
                return 0;
            }
            pressed = false;
            // At a width of 100 the arrow part begins at x 86.
            if (HasMenu() && p.x > client.Width() - 15) {
                OpenMenu();
                return 0;
            }
            break;  // a click
        }
        case WM_CAPTURECHANGED:
            // If the capture went elsewhere the drag is abandoned. When this button itself has
            // just taken it, the drag begun by the same press must survive.
            if (GetCapture() != this) {
                EndDrag(true);
                pressed = false;
            }
            break;
        default: break;
    }
    return OwnerDrawButton::WindowProc(msg, wp, lp);
}

void CalcPopupButton::DrawItem(const DrawItemStruct& item) {
    DeviceContext& dc = *item.dc;
    const Rect r = item.rcItem;
    const int w = r.Width(), h = r.Height();
    // 1. The rounded light face.
    dc.SelectPen(Pen::Create(PS_SOLID, 1, GetSysColor(COLOR_3DLIGHT)));
    dc.SelectBrush(Brush::CreateSolid(GetSysColor(COLOR_3DLIGHT)));
    dc.RoundRect(r.left, r.top, r.right, r.bottom, 2, 2);
    // 2. Pressed or raised.
    Rect inner = r;
    inner.Inflate(-1, -1);
    if (item.itemState & ODS_SELECTED) {
        // Pressed and raised differ in the order of the colours: dark at the top left looks
        // sunken, light looks raised.
        dc.Draw3dRect(r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DHILIGHT));
        dc.Draw3dRect(inner, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DLIGHT));
    } else {
        dc.Draw3dRect(r, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
        dc.Draw3dRect(inner, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_BTNSHADOW));
    }
    // 3. The caption, one pixel above the centre, and the arrow.
    const bool disabled = item.itemState & ODS_DISABLED;
    // The right 11 pixels are kept for the arrow: an 80 pixel wide button centres its caption
    // between 0 and 69.
    Rect tr{r.left, r.top - 1, r.right - 11, r.bottom - 1};
    const uint32_t format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    dc.SetBkMode(TRANSPARENT);
    const std::u16string caption = GetText();
    if (disabled) {
        // The white copy, one pixel to the right, goes first so that the grey text lies over it
        // and looks engraved.
        Rect shadow = tr;
        shadow.Offset(1, 0);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.DrawText(caption, &shadow, format);
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    } else {
        dc.SetTextColor(RGB(0, 0, 0));
    }
    dc.DrawText(caption, &tr, format);
    Icon arrow = LoadLanguageIcon(disabled ? kDisabledArrowIcon : kArrowIcon);
    if (!arrow.IsNull()) dc.DrawIcon(r.left + w - 11, r.top + h / 2 - 3, arrow);
    // 4. The focus rectangle.
    if (!disabled && (item.itemState & ODS_FOCUS)) dc.DrawFocusRect({r.left + 2, r.top + 2, r.right - 3, r.bottom - 3});
}
