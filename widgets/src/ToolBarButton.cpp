/*
 * Runs a tool bar button with a picture, a caption, a state that each click toggles and an
 * optional drop-down menu. Create comes first, then the pictures, tooltip and menu entries are
 * set. DrawItem builds the look from the type, the state and the momentary press, while WindowProc
 * passes mouse and key messages to the parent besides handling them itself. Such a message can
 * destroy the button, so the window handle is checked before the object is used again.
 */
#include "widgets/ToolBarButton.h"

#include "widgets/LanguagePictures.h"
#include "base/DrawUtilities.h"
#include "datamodel/AppearanceManager.h"
#include "platform/gui/dialog.h"
#include "platform/gui/menu.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

ToolBarButton::ToolBarButton()
    : faceBrush(Brush::CreateSolid(GetSysColor(COLOR_BTNFACE))),
      textColour(GetSysColor(COLOR_BTNTEXT)),
      faceColour(GetSysColor(COLOR_BTNFACE)),
      normalTextColour(GetSysColor(COLOR_BTNTEXT)) {}

ToolBarButton::~ToolBarButton() {
    if (IsWindow()) Destroy();
}

bool ToolBarButton::Create(const WString& caption, uint32_t style, const Rect& rect, Window* parent, uint32_t id,
                           int buttonType, uint32_t notify) {
    // A notify id of 0 stands for the control's own id.
    notifyId = notify ? notify : id;
    type = buttonType;
    GetAppearanceManager().GetFont(3, &font);
    // Create clears the tooltip, so SetToolTip has to be called after it.
    toolTipText.Empty();
    if (!CreateControl(parent, id, caption.View(), style | BS_OWNERDRAW, 0, rect)) return false;
    if (!font.IsNull()) Send(WM_SETFONT, reinterpret_cast<WPARAM>(&font), 0);
    return true;
}

bool ToolBarButton::SetBitmaps(uint16_t normal, uint16_t pressed, uint16_t focused, uint16_t disabled) {
    // The old pictures go first, so an id of 0 empties its slot. A missing normal picture ends the
    // loading at once; any other missing one gives false but the rest are still loaded.
    for (Bitmap& b : bitmaps) b = Bitmap();
    const uint16_t ids[4] = {normal, pressed, focused, disabled};
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        if (!ids[i]) continue;
        bitmaps[i] = LoadLanguageBitmap(ids[i]);
        if (bitmaps[i].IsNull()) {
            if (i == 0) return false;
            all = false;
        }
    }
    return all;
}

void ToolBarButton::SetBitmapHandles(const Bitmap& normal, const Bitmap& pressed, const Bitmap& focused,
                                     const Bitmap& disabled) {
    bitmaps[0] = normal;
    bitmaps[1] = pressed;
    bitmaps[2] = focused;
    bitmaps[3] = disabled;
}

void ToolBarButton::SetToolTip(int textId) { toolTipText.LoadString(unsigned(textId)); }

void ToolBarButton::SetState(int newState, const WString& text, bool repaint) {
    // An empty text keeps the earlier alternate one. DrawItem shows it in place of the caption
    // only while the state is not 0.
    if (!text.IsEmpty()) alternateText = text;
    state = newState;
    if (repaint && IsWindow()) Invalidate(true);
}

bool ToolBarButton::AddMenuItem(const WString& text, int command, int key, bool checked) {
    for (auto& slot : menuItems) {
        if (slot) continue;
        slot = std::make_unique<ToolBarMenuItem>();
        slot->text = text;
        // For a key of 0 or below the key replaces the command and the check mark is dropped. Key
        // -1 with command 500 is stored as command -1, and OpenMenu shows negative keys as
        // separators.
        slot->command = key <= 0 ? key : command;
        slot->key = key;
        slot->checked = key <= 0 ? false : checked;
        return true;
    }
    return false;
}

bool ToolBarButton::CheckMenuItem(int key, bool checked) {
    for (auto& slot : menuItems)
        if (slot && slot->key == key) {
            slot->checked = checked;
            return true;
        }
    return false;
}

// Stops at the first empty slot. If three entries are filled and none matches, the answer is key
// -1 with index 3; a hit always has an index below the number of filled entries.
ToolBarButton::MenuItemPlace ToolBarButton::FindMenuItem(int command) const {
    int i = 0;
    for (; i < kToolBarMenuSlots && menuItems[i]; ++i)
        if (menuItems[i]->command == command) return {menuItems[i]->key, i};
    return {-1, i};
}

void ToolBarButton::DrawItem(const DrawItemStruct& item) {
    DeviceContext& dc = *item.dc;
    const Rect client = GetClientRect();
    Rect r = item.rcItem;
    const bool disabled = item.itemState & ODS_DISABLED;
    const bool selected = item.itemState & ODS_SELECTED;

    // 1. The rounded face.
    dc.SelectPen(Pen::Create(PS_SOLID, 1, faceColour));
    dc.SelectBrush(faceBrush);
    dc.RoundRect(r.left, r.top, r.right, r.bottom, 2, 2);
    // 2. The outline moves the edges in by one pixel.
    if (outlined) {
        dc.FrameRect(r, GetSysColorBrush(COLOR_3DDKSHADOW));
        // The frames that follow are drawn one pixel further in, so they do not cover the outline.
        r.Inflate(-1, -1);
    }
    // 3. Pressed or raised.
    const bool pressed = (type == 1 || type == 2) ? state != 0 : selected;
    // For types 1 and 2 the sunken look follows the stored state and lasts after the release; for
    // the others it follows the mouse. The offset moves picture and caption one pixel right and
    // down.
    const int offset = pressed ? 1 : 0;
    Rect inner = r;
    inner.Inflate(-1, -1);
    if (pressed) {
        dc.Draw3dRect(r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DHILIGHT));
        dc.Draw3dRect(inner, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DLIGHT));
    } else {
        dc.Draw3dRect(r, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DDKSHADOW));
        dc.Draw3dRect(inner, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DSHADOW));
    }
    // 4. The drop-down area.
    if (menuOpen) {
        dc.Draw3dRect({r.right - kToolBarArrowWidth, r.top, r.right, r.bottom}, GetSysColor(COLOR_3DDKSHADOW),
                      GetSysColor(COLOR_3DHILIGHT));
    } else if (menuItems[0]) {
        dc.Draw3dRect({r.right - 16, r.top + 3, r.right - 14, r.bottom - 3}, GetSysColor(COLOR_3DSHADOW),
                      GetSysColor(COLOR_3DHILIGHT));
    }
    if (HasDropDown()) {
        Icon arrow = LoadLanguageIcon(kToolBarArrowIcon);
        if (!arrow.IsNull()) dc.DrawIcon(r.right - 11, client.Height() / 2 - 3, arrow);
    }
    // 5. The bitmap.
    Bitmap bmp;
    // Types 0 and 1 choose the picture by the stored state, the others by the momentary press and
    // then the focus. A missing picture falls through to the next choice.
    if (type == 0 || type == 1) {
        if (state && !bitmaps[1].IsNull())
            bmp = bitmaps[1];
        else if (disabled && !bitmaps[3].IsNull())
            bmp = bitmaps[3];
        else
            bmp = bitmaps[0];
    } else {
        if (selected && !bitmaps[1].IsNull())
            bmp = bitmaps[1];
        else if ((item.itemState & ODS_FOCUS) && !bitmaps[2].IsNull())
            bmp = bitmaps[2];
        else if (disabled && !bitmaps[3].IsNull())
            bmp = bitmaps[3];
        else
            bmp = bitmaps[0];
    }
    // Without a normal picture none is drawn, even if another slot is filled, and the caption gets
    // the space.
    if (bitmaps[0].IsNull()) bmp = Bitmap();
    const int bitmapWidth = bmp.IsNull() ? 0 : bmp.Width();
    if (!bmp.IsNull()) {
        int x = 2 + offset;
        const int y = (client.Height() - bmp.Height()) / 2 + offset;
        int16_t rtl = 0;
        GetAppearanceManager().GetRightToLeft(&rtl);
        if (rtl) {
            // The layout is set to 0 before drawing and the position is mirrored by hand: with a
            // client width of 100 and a picture of 16, x goes from 2 to 82.
            GetAppearanceManager().SetLayout(dc, 0);
            x = client.Width() - bmp.Width() - x;
        }
        DrawTransparentBitmap(dc, bmp, x, y, kToolBarTransparent);
    }
    // 6. The caption: drawn whole or not at all.
    const std::u16string caption = state && !alternateText.IsEmpty() ? std::u16string(alternateText.View()) : GetText();
    if (!caption.empty()) {
        if (!font.IsNull()) dc.SelectFont(font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(textColour);
        const uint32_t format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        if (disabled) {
            Rect tr = r;
            tr.left += bitmapWidth;
            // The white copy, one pixel down and to the right, lies under the grey text and makes
            // it look engraved.
            Rect shadow = tr;
            shadow.Offset(1, 1);
            dc.SetTextColor(RGB(255, 255, 255));
            dc.DrawText(caption, &shadow, format);
            dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
            dc.DrawText(caption, &tr, format);
        } else {
            // With a 16 pixel picture and no press the text begins 18 pixels from the left, one
            // pixel higher than centred.
            Rect tr{r.left + 2 + bitmapWidth + offset, r.top + offset - 1, r.right + offset, r.bottom + offset - 1};
            const int width = dc.GetTextExtent(caption).cx;
            bool fits;
            if (HasDropDown()) {
                tr.right = r.right - kToolBarArrowWidth + offset;
                fits = width < client.Width() - kToolBarArrowWidth;
            } else {
                fits = width < tr.Width();
            }
            if (fits) dc.DrawText(caption, &tr, format);
        }
    }
    // 8. The focus rectangle.
    if (!disabled && (item.itemState & ODS_FOCUS))
        dc.DrawFocusRect({client.left + 2, client.top + 2, client.right - 3, client.bottom - 3});
}

// A click toggles once: the state never changes while the button is merely repainted.
void ToolBarButton::Clicked() {
    // The state changes before the notification, so a handler already reads the new value. The
    // notification comes last because its handler may destroy the button.
    state = state ? 0 : 1;
    Invalidate(true);
    OwnerDrawButton::Clicked();
}

void ToolBarButton::ForwardToParent(uint32_t msg, WPARAM wp, LPARAM lp) {
    Window* parent = GetParent();
    if (!parent) return;
    // The parent gets the point in its own coordinates: (10, 6) on a button placed at (50, 4)
    // arrives as (60, 10).
    Point p[1] = {{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}};
    Window::MapPoints(this, parent, p);
    parent->Send(msg, wp, MAKELPARAM(p[0].x, p[0].y));
}

void ToolBarButton::OpenMenu() {
    Menu menu = Menu::CreatePopupMenu();
    for (const auto& item : menuItems) {
        if (!item) continue;
        if (item->key < 0)
            menu.AppendMenu(MF_SEPARATOR);
        else
            menu.AppendMenu(MF_STRING | (item->checked ? MF_CHECKED : 0), uint32_t(item->command), item->text.View());
    }
    menuOpen = true;
    Invalidate(true);
    // The opened look must be painted now, before the menu loop takes over.
    Update();
    const Rect wr = GetWindowRect();
    // Kept outside the object, which may be gone when the menu returns.
    const uint32_t me = Handle();
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, wr.right - kToolBarArrowHitWidth, wr.bottom, GetParent());
    menu.Destroy();
    if (!Window::FromHandle(me)) return;  // a command closed the bar
    menuOpen = false;
    Invalidate(true);
    // The base class never saw this release, so its capture and pushed look are ended here.
    if (GetCapture() == this) ReleaseCapture();
    CancelPress();
}

LRESULT ToolBarButton::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: ForwardToParent(msg, wp, lp); break;
        case WM_MOUSEMOVE: {
            // Handling the move may end in the button's destruction; the handle tells whether the
            // parent can still be reached through this object.
            const uint32_t me = Handle();
            const LRESULT r = OwnerDrawButton::WindowProc(msg, wp, lp);
            if (Window::FromHandle(me)) ForwardToParent(msg, wp, lp);
            return r;
        }
        case WM_LBUTTONUP:
            // A release over the arrow area opens the menu instead of clicking.
            if (menuItems[0] && GET_X_LPARAM(lp) > GetClientRect().Width() - kToolBarArrowHitWidth) {
                OpenMenu();
                return 0;
            }
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            if (Window* parent = GetParent()) {
                // The parent sees the key before the button does and may close the bar; then
                // nothing of this object may be touched.
                const uint32_t me = Handle();
                parent->Send(msg, wp, lp);
                if (!Window::FromHandle(me)) return 0;
                // A bar that is a dialog has answered F1, Enter, Escape and Tab as the key reached it: the
                // button handing them to that dialog again would answer each twice (one F1, two help pages).
                const bool dialogKey = wp == VK_F1 || wp == VK_RETURN || wp == VK_ESCAPE || wp == VK_TAB;
                if (msg == WM_KEYDOWN && dialogKey && dynamic_cast<Dialog*>(parent)) return 0;
            }
            break;
        case WM_SETCURSOR:
            // Answering 1 leaves the present cursor as it is.
            if (keepCursor) return 1;
            break;
        default: break;
    }
    return OwnerDrawButton::WindowProc(msg, wp, lp);
}
