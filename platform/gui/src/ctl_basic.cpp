// Static text and pictures, push buttons, check boxes, radio buttons and group boxes.
#include <algorithm>

#include "controls_internal.h"
#include "platform/gui/buttonpress.h"
#include "platform/gui/dialog.h"

namespace platform::gui {
namespace detail {
namespace {

// Implements static text and pictures and the whole button family as two Control classes that
// choose their look and behaviour from the style bits at each call. Messages change the stored
// image, check or pushed state and ask for a repaint; Paint later draws from that state. A
// button's mouse and key input runs through press_, which calls back into SetPushed and Click, and
// Click updates the check state before it tells the parent. Messages the classes don't handle go
// on to Control::WindowProc. The free functions at the end set and read images by sending messages
// that carry the addresses of Bitmap and Icon objects.
void BlitBitmap(DeviceContext& dc, const Bitmap& bmp, int x, int y) {
    if (bmp.IsNull()) return;
    DeviceContext mem = DeviceContext::CreateMemory();
    mem.SelectBitmap(bmp);
    dc.BitBlt(x, y, bmp.Width(), bmp.Height(), &mem, 0, 0, SRCCOPY);
}

// ---- Static -----------------------------------------------------------------------------------------

class StaticControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"Static"; }
    Bitmap bmp;
    Icon icon;

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            // lParam is the address of an Icon or Bitmap object, chosen by wParam, and zero clears
            // the picture. The answer is 0, not the previous image.
            case STM_SETIMAGE:
                if (wp == IMAGE_ICON)
                    SetIcon(lp ? *reinterpret_cast<const Icon*>(lp) : Icon());
                else
                    SetBitmap(lp ? *reinterpret_cast<const Bitmap*>(lp) : Bitmap());
                return 0;
            case STM_SETICON: SetIcon(lp ? *reinterpret_cast<const Icon*>(lp) : Icon()); return 0;
            // The answer is the address of the control's own member, so it is valid only while the
            // control exists, and it points to a null object when no picture is set.
            case STM_GETIMAGE:
                return wp == IMAGE_ICON ? reinterpret_cast<LRESULT>(&icon) : reinterpret_cast<LRESULT>(&bmp);
            case STM_GETICON: return reinterpret_cast<LRESULT>(&icon);
            case WM_LBUTTONDOWN:
                // Clicks are reported only with SS_NOTIFY; without it they are swallowed here.
                if (GetStyle() & SS_NOTIFY) NotifyCommand(STN_CLICKED);
                return 0;
            case WM_LBUTTONDBLCLK:
                if (GetStyle() & SS_NOTIFY) NotifyCommand(STN_DBLCLK);
                return 0;
            default: return Control::WindowProc(msg, wp, lp);
        }
    }

protected:
    uint32_t DialogCode(uint32_t) const override { return DLGC_STATIC; }

    void SetBitmap(const Bitmap& b) {
        bmp = b;
        FitToImage(b.IsNull() ? Size{} : b.GetSize());
        Invalidate(true);
    }
    void SetIcon(const Icon& i) {
        icon = i;
        FitToImage(i.IsNull() ? Size{} : i.GetSize());
        Invalidate(true);
    }
    // Picture statics take the size of their picture unless they centre it.
    void FitToImage(Size s) {
        // A cleared picture arrives as an empty size and leaves the control as it is, so it
        // doesn't collapse to nothing.
        uint32_t type = GetStyle() & SS_TYPEMASK;
        if ((type != SS_BITMAP && type != SS_ICON) || (GetStyle() & (SS_CENTERIMAGE | SS_REALSIZEIMAGE)) || s.cx <= 0)
            return;
        // Only the size changes: SWP_NOMOVE makes the two zeros for the position meaningless.
        SetPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Works in three stages: plain shapes and owner drawing return from the first switch, pictures
    // return next, and whatever is left is drawn as text.
    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        uint32_t style = GetStyle();
        uint32_t type = style & SS_TYPEMASK;
        // Filled rectangles cover the whole client area, so the parent isn't asked for a
        // background colour. Frames leave the inside open and therefore erase it first.
        auto fill = [&](int color) { dc.FillRect(rc, GetSysColorBrush(color)); };
        auto frame = [&](int color) {
            PrepareControlColors(*this, dc, WM_CTLCOLORSTATIC, rc, COLOR_BTNFACE, COLOR_BTNTEXT);
            dc.FrameRect(rc, GetSysColorBrush(color));
        };
        switch (type) {
            case SS_BLACKRECT: fill(COLOR_WINDOWFRAME); return;
            case SS_GRAYRECT: fill(COLOR_BTNSHADOW); return;
            case SS_WHITERECT: fill(COLOR_WINDOW); return;
            case SS_BLACKFRAME: frame(COLOR_WINDOWFRAME); return;
            case SS_GRAYFRAME: frame(COLOR_BTNSHADOW); return;
            case SS_WHITEFRAME: frame(COLOR_WINDOW); return;
            case SS_ETCHEDHORZ:
            case SS_ETCHEDVERT:
            case SS_ETCHEDFRAME:
                // All three etched types draw the same dark and light rectangle. In a control two
                // pixels high this comes out as a dark row above a light one, a groove.
                PrepareControlColors(*this, dc, WM_CTLCOLORSTATIC, rc, COLOR_BTNFACE, COLOR_BTNTEXT);
                dc.Draw3dRect(rc, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
                return;
            // Nothing is erased here: the parent has to draw the whole rectangle while it handles
            // the message. The structure and the device context in it are valid only for that
            // call.
            case SS_OWNERDRAW: {
                DrawItemStruct di;
                di.ctlType = ODT_STATIC;
                di.ctlID = GetDlgCtrlID();
                di.itemAction = ODA_DRAWENTIRE;
                di.itemState = IsEnabled() ? 0 : ODS_DISABLED;
                di.hwndItem = Handle();
                di.dc = &dc;
                di.rcItem = rc;
                if (Window* p = GetParent()) p->Send(WM_DRAWITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&di));
                return;
            }
            default: break;
        }
        PrepareControlColors(*this, dc, WM_CTLCOLORSTATIC, rc, COLOR_BTNFACE, COLOR_BTNTEXT);
        if (style & SS_SUNKEN) DrawSunkenEdge(dc, rc);
        if (type == SS_ICON || type == SS_BITMAP) {
            // The size decides only the centring. A 32 by 32 icon in a 100 by 40 control lands at
            // x 34, y 4; a picture larger than the control gets negative offsets and loses the
            // same amount on opposite sides.
            Size s = type == SS_ICON ? icon.GetSize() : bmp.GetSize();
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                x = (rc.Width() - s.cx) / 2;
                y = (rc.Height() - s.cy) / 2;
            }
            if (type == SS_ICON)
                dc.DrawIcon(x, y, icon);
            else
                BlitBitmap(dc, bmp, x, y);
            return;
        }
        uint32_t fmt = DT_EXPANDTABS;
        switch (type) {
            case SS_CENTER: fmt |= DT_CENTER | DT_WORDBREAK; break;
            case SS_RIGHT: fmt |= DT_RIGHT | DT_WORDBREAK; break;
            // These two types don't wrap; long lines are cut at the edge, where the other text
            // types break at words.
            case SS_SIMPLE:
            case SS_LEFTNOWORDWRAP: fmt |= DT_LEFT; break;
            default: fmt |= DT_LEFT | DT_WORDBREAK; break;
        }
        if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
        // For text, SS_CENTERIMAGE means vertical centring, and DrawText does that only for a
        // single line, so word wrap has to be dropped.
        if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        if (style & SS_ENDELLIPSIS) fmt |= DT_END_ELLIPSIS;
        // The colour is read back from dc, because the parent may have changed it while answering
        // WM_CTLCOLORSTATIC.
        DrawControlText(*this, dc, GetText(), rc, fmt, IsEnabled(), dc.GetTextColor());
    }
};

// ---- Button -----------------------------------------------------------------------------------------

class ButtonControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"Button"; }
    Bitmap bmp;
    Icon icon;

    // The type is read from the window style at each call and not cached, so a change through
    // BM_SETSTYLE takes effect at once.
    uint32_t Type() const { return GetStyle() & BS_TYPEMASK; }
    bool IsPush() const {
        uint32_t t = Type();
        return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_OWNERDRAW || t == BS_USERBUTTON;
    }
    bool IsRadio() const { return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON; }
    bool IsCheck() const {
        uint32_t t = Type();
        return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
    }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            // Only check boxes and radio buttons report a check; other types answer 0.
            case BM_GETCHECK: return IsCheck() || IsRadio() ? LRESULT(check_) : 0;
            case BM_SETCHECK:
                if (IsCheck() || IsRadio()) {
                    uint32_t s = uint32_t(wp) & 3;
                    // Two-state buttons can't show the third state, so a request for it becomes
                    // checked.
                    if (s == BST_INDETERMINATE && Type() != BS_3STATE && Type() != BS_AUTO3STATE) s = BST_CHECKED;
                    // Setting the state it already has causes no repaint. No notification is sent
                    // in either case; that is left to Click.
                    if (s != check_) {
                        check_ = s;
                        Invalidate(true);
                    }
                    // A checked radio button is the one the group's tab stop lands on.
                    if (IsRadio() && s == BST_CHECKED) ModifyStyle(0, WS_TABSTOP);
                }
                return 0;
            case BM_GETSTATE:
                // The check state sits in the low two bits and the flags above it: a checked,
                // pushed button with the focus answers 1 + 4 + 8 = 13.
                return LRESULT(check_ | (pushed_ ? BST_PUSHED : 0) | (GetFocus() == this ? BST_FOCUS : 0));
            case BM_SETSTATE:
                if (pushed_ != (wp != 0)) {
                    pushed_ = wp != 0;
                    // Tells an owner-drawn button's parent, at the next paint, that the selection
                    // changed.
                    action_ = ODA_SELECT;
                    Invalidate(true);
                }
                return 0;
            case BM_SETSTYLE:
                // Only the type bits are replaced; other bits in wParam are ignored, and check_
                // and pushed_ keep their values.
                ModifyStyle(BS_TYPEMASK, uint32_t(wp) & BS_TYPEMASK);
                if (lp) Invalidate(true);
                return 0;
            case BM_CLICK:
                // Goes straight to Click without showing the button pressed. A disabled button
                // ignores it.
                if (IsEnabled()) Click();
                return 0;
            case BM_SETIMAGE:
                if (wp == IMAGE_ICON)
                    icon = lp ? *reinterpret_cast<const Icon*>(lp) : Icon();
                else
                    bmp = lp ? *reinterpret_cast<const Bitmap*>(lp) : Bitmap();
                Invalidate(true);
                return 0;
            case BM_GETIMAGE:
                return wp == IMAGE_ICON ? reinterpret_cast<LRESULT>(&icon) : reinterpret_cast<LRESULT>(&bmp);
            case WM_LBUTTONDBLCLK:
                // These buttons report the double click and do nothing else with it. For the
                // others it counts as a second press, so a fast double click on an automatic check
                // box toggles it twice.
                if (IsRadio() || Type() == BS_OWNERDRAW || (GetStyle() & BS_NOTIFY)) {
                    NotifyCommand(BN_DOUBLECLICKED);
                    return 0;
                }
                [[fallthrough]];
            case WM_LBUTTONDOWN:
                // A group box ignores presses: it never looks pushed and sends no click.
                if (Type() == BS_GROUPBOX) return 0;
                [[fallthrough]];
            case WM_MOUSEMOVE:
            case WM_LBUTTONUP:
            case WM_CAPTURECHANGED:
            case WM_KEYDOWN:
            case WM_KEYUP:
            case WM_CHAR:
                // A double click is handed on as an ordinary button-down, so press_ sees a plain
                // press. If press_ doesn't use the message, it goes on to Control::WindowProc,
                // where an unused Tab or arrow key reaches the dialog.
                if (press_.Handle(
                        *this, msg == WM_LBUTTONDBLCLK ? uint32_t(WM_LBUTTONDOWN) : msg, wp, lp, pushed_,
                        [this](bool on) { SetPushed(on); }, [this] { Click(); }))
                    return 0;
                break;
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                // The focus change is kept as the reason for the next paint, and is reported to
                // the parent only with BS_NOTIFY.
                action_ = ODA_FOCUS;
                Invalidate(true);
                if (GetStyle() & BS_NOTIFY) NotifyCommand(msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
                return 0;
            default: break;
        }
        return Control::WindowProc(msg, wp, lp);
    }

protected:
    // None of these answers claims keys, so Control::WindowProc leaves navigation to the dialog.
    // The default push button has to be tested before IsPush, which would also match it.
    uint32_t DialogCode(uint32_t) const override {
        if (Type() == BS_GROUPBOX) return DLGC_STATIC;
        if (IsRadio()) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (Type() == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (IsPush()) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    }

    void SetPushed(bool on) {
        // An unchanged state returns early, which avoids needless repaints during a press.
        if (pushed_ == on) return;
        pushed_ = on;
        action_ = ODA_SELECT;
        Invalidate(true);
    }

    void Click() {
        // Kept in a local because the messages sent below can run other code; the last line can
        // then check that the window still exists without touching a member.
        uint32_t h = Handle();
        switch (Type()) {
            case BS_AUTOCHECKBOX: Send(BM_SETCHECK, check_ ? BST_UNCHECKED : BST_CHECKED); break;
            // Steps through unchecked, checked, indeterminate and back to unchecked: 0, 1, 2, 0.
            // Types that aren't automatic keep their state, and the parent sets it when it gets
            // the click.
            case BS_AUTO3STATE: Send(BM_SETCHECK, (check_ + 1) % 3); break;
            case BS_AUTORADIOBUTTON: {
                // Checking one auto radio button clears the others of its group.
                Window* p = GetParent();
                if (p) {
                    std::vector<Window*> kids = p->GetChildren();
                    // In a dialog the group follows the dialog's own control order instead of the
                    // order of the child windows.
                    if (Dialog* d = dynamic_cast<Dialog*>(p)) kids = d->ControlsInOrder();
                    auto it = std::find(kids.begin(), kids.end(), static_cast<Window*>(this));
                    if (it != kids.end()) {
                        // A group runs from the nearest control with WS_GROUP, at or before this
                        // one, up to the next one that has it. With A (group), B, C and D (group),
                        // a click on B gives the range A to C and clears A and C. If no earlier
                        // control has the style, the range begins at the first child.
                        auto first = it;
                        while (first != kids.begin() && !((*first)->GetStyle() & WS_GROUP)) --first;
                        // Starts one past this button, so its own WS_GROUP doesn't end the range
                        // at once.
                        auto end = it + 1;
                        while (end != kids.end() && !((*end)->GetStyle() & WS_GROUP)) ++end;
                        for (auto k = first; k != end; ++k)
                            if (*k != this && (*k)->GetClass().name == u"Button" &&
                                ((*k)->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                                (*k)->Send(BM_SETCHECK, BST_UNCHECKED);
                    }
                }
                // Sent after the others are cleared and before the notification, so a parent that
                // handles BN_CLICKED finds the group already updated.
                Send(BM_SETCHECK, BST_CHECKED);
                break;
            }
            default: break;
        }
        // Sent for automatic and other types alike, with the new state already stored, provided
        // the window is still there.
        if (Window::FromHandle(h)) NotifyCommand(BN_CLICKED);
    }

    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        bool focus = GetFocus() == this;
        bool enabled = IsEnabled();
        uint32_t type = Type();
        uint32_t action = action_;
        // The reason is used once. A later paint with another cause, such as the window being
        // uncovered, then reports a full draw.
        action_ = ODA_DRAWENTIRE;
        if (type == BS_OWNERDRAW) {
            DrawItemStruct di;
            di.ctlType = ODT_BUTTON;
            di.ctlID = GetDlgCtrlID();
            di.itemAction = action;
            // The states are combined, so a pushed button with the focus reports both flags.
            di.itemState = (pushed_ ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
            di.hwndItem = Handle();
            di.dc = &dc;
            di.rcItem = rc;
            // Whatever the owner leaves undrawn shows the button face.
            dc.FillRect(rc, GetSysColorBrush(COLOR_BTNFACE));
            if (Window* p = GetParent()) p->Send(WM_DRAWITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&di));
            return;
        }
        if (type == BS_GROUPBOX) {
            PrepareControlColors(*this, dc, WM_CTLCOLORSTATIC, rc, COLOR_BTNFACE, COLOR_BTNTEXT);
            COLORREF textColor = dc.GetTextColor();
            int h = LineHeight(GetFont());
            // The frame starts half a text line down, so that its top edge runs through the middle
            // of the caption: with a line height of 16 it begins 8 pixels below the top.
            Rect fr{rc.left, rc.top + h / 2, rc.right, rc.bottom};
            dc.Draw3dRect(fr, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
            fr.Inflate(-1, -1);
            // The inner ring has the two colours exchanged, which turns a pair of lines into an
            // etched groove.
            dc.Draw3dRect(fr, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
            if (!GetText().empty()) {
                Rect tr{rc.left + 8, rc.top, rc.right - 8, rc.top + h};
                Rect calc = tr;
                dc.SelectFont(GetFont());
                // DT_CALCRECT only measures: calc takes the size of the text and nothing is drawn.
                dc.DrawText(GetText(), &calc, DT_SINGLELINE | DT_CALCRECT);
                // The patch that interrupts the frame behind the caption reaches 2 pixels past the
                // text on each side. A caption 50 pixels wide starts at 8 and gets a patch from 6
                // to 60; the limit stops a long caption from running over the right end.
                Rect bg{tr.left - 2, tr.top, std::min(tr.right, calc.right) + 2, tr.bottom};
                const Brush* b = nullptr;
                DeviceContext* pdc = &dc;
                // Asked again because the patch has to match the background already painted. The
                // text colour was saved earlier, so a change made by this second answer has no
                // effect on the caption.
                if (Window* p = GetParent())
                    b = CtlColorBrush(p->Send(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(pdc), LPARAM(Handle())));
                dc.FillRect(bg, b && !b->IsNull() ? *b : GetSysColorBrush(COLOR_BTNFACE));
                DrawControlText(*this, dc, GetText(), tr, DT_LEFT | DT_SINGLELINE, enabled, textColor);
            }
            return;
        }
        if (IsPush()) {
            PrepareControlColors(*this, dc, WM_CTLCOLORBTN, rc, COLOR_BTNFACE, COLOR_BTNTEXT);
            COLORREF textColor = dc.GetTextColor();
            Rect r = rc;
            bool isDefault = type == BS_DEFPUSHBUTTON;
            // The dark frame takes the outermost pixel, so the raised or pressed edge moves one
            // pixel inwards.
            if (isDefault) {
                dc.FrameRect(r, GetSysColorBrush(COLOR_WINDOWFRAME));
                r.Inflate(-1, -1);
            }
            if (pushed_)
                DrawPressedEdge(dc, r);
            else
                DrawRaisedEdge(dc, r);
            Rect content = r;
            content.Inflate(-3, -3);
            // Text or picture moves with the face, one pixel right and down, while the button is
            // held.
            if (pushed_) content.Offset(1, 1);
            // A picture is used only if the style asks for it and one has been set; otherwise the
            // caption is drawn, so a button with a missing picture still shows its text.
            if ((GetStyle() & BS_ICON) && !icon.IsNull()) {
                Size s = icon.GetSize();
                dc.DrawIcon(content.left + (content.Width() - s.cx) / 2, content.top + (content.Height() - s.cy) / 2,
                            icon);
            } else if ((GetStyle() & BS_BITMAP) && !bmp.IsNull()) {
                BlitBitmap(dc, bmp, content.left + (content.Width() - bmp.Width()) / 2,
                           content.top + (content.Height() - bmp.Height()) / 2);
            } else {
                uint32_t fmt = DT_CENTER | ((GetStyle() & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER));
                // DrawText centres vertically only for single lines, so wrapped text is measured
                // and moved down by hand.
                if (GetStyle() & BS_MULTILINE) {
                    Rect calc = content;
                    dc.SelectFont(GetFont());
                    dc.DrawText(GetText(), &calc, fmt | DT_CALCRECT);
                    // Text 32 high in an area of 60 starts 14 pixels lower. Text taller than the
                    // area isn't moved up, so its first line stays visible.
                    content.top += std::max(0, (content.Height() - calc.Height()) / 2);
                }
                DrawControlText(*this, dc, GetText(), content, fmt, enabled, textColor);
            }
            if (focus) {
                Rect f = r;
                // Based on r rather than on content, so the focus rectangle stays put while the
                // caption shifts.
                f.Inflate(-3, -3);
                dc.DrawFocusRect(f);
            }
            return;
        }
        // Check boxes and radio buttons: the box, then the text beside it.
        PrepareControlColors(*this, dc, WM_CTLCOLORSTATIC, rc, COLOR_BTNFACE, COLOR_BTNTEXT);
        COLORREF textColor = dc.GetTextColor();
        const int box = 13;
        bool leftText = GetStyle() & BS_LEFTTEXT;
        // The box is centred on the height of the control: in one 20 pixels high it starts 3
        // pixels down.
        int by = rc.top + (rc.Height() - box) / 2;
        int bx = leftText ? rc.right - box : rc.left;
        Rect b{bx, by, bx + box, by + box};
        // The inside turns grey while the button is held or disabled, which gives feedback before
        // the check state changes.
        COLORREF face = (pushed_ || !enabled) ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
        if (IsRadio()) {
            dc.SelectPen(Pen::Create(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW)));
            dc.SelectBrush(Brush::CreateSolid(face));
            dc.Ellipse(b.left, b.top, b.right - 1, b.bottom - 1);
            dc.SelectPen(Pen::Create(PS_SOLID, 1, GetSysColor(COLOR_3DHILIGHT)));
            dc.SelectBrush(Brush::CreateNull());
            dc.Arc(b.left, b.top, b.right, b.bottom, b.right, b.top, b.left, b.bottom);
            // The state is tested for exactly checked, while the check box below marks any state
            // but unchecked.
            if (check_ == BST_CHECKED) {
                COLORREF dot = enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
                dc.SelectPen(Pen::Create(PS_SOLID, 1, dot));
                dc.SelectBrush(Brush::CreateSolid(dot));
                // A dot of 5 pixels with 4 on either side fills the 13 of the box.
                dc.Ellipse(b.left + 4, b.top + 4, b.left + 9, b.top + 9);
            }
        } else {
            dc.FillRect(b, Brush::CreateSolid(face));
            DrawSunkenEdge(dc, b);
            if (check_ != BST_UNCHECKED) {
                // The third state has the same tick as checked and differs only in its grey
                // colour. A disabled box uses that grey too, so the two look alike there.
                COLORREF mark = (check_ == BST_INDETERMINATE || !enabled) ? GetSysColor(COLOR_GRAYTEXT)
                                                                          : GetSysColor(COLOR_WINDOWTEXT);
                Brush m = Brush::CreateSolid(mark);
                // The classic tick: three pixels thick, down then up.
                for (int i = 0; i < 7; ++i) {
                    int x = b.left + 3 + i;
                    // The tops of the seven strips lie at 5, 6, 7, 8, 7, 6 and 5 below the box's
                    // top. The lowest strip ends at row 10, just inside the two-pixel edge.
                    int y = i < 3 ? b.top + 5 + i : b.top + 9 - (i - 2);
                    dc.FillRect({x, y, x + 1, y + 3}, m);
                }
            }
        }
        // Four pixels separate box and text on whichever side the text stands.
        Rect tr = leftText ? Rect{rc.left, rc.top, bx - 4, rc.bottom} : Rect{bx + box + 4, rc.top, rc.right, rc.bottom};
        uint32_t fmt = (GetStyle() & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
        if (leftText) fmt |= DT_RIGHT;
        DrawControlText(*this, dc, GetText(), tr, fmt, enabled, textColor);
        // Without a caption there is nothing to surround, so the focus isn't shown.
        if (focus && !GetText().empty()) {
            Rect calc = tr;
            dc.SelectFont(GetFont());
            dc.DrawText(GetText(), &calc, fmt | DT_CALCRECT);
            int h = calc.Height();
            // The rectangle lies one pixel outside the measured height. Text 14 high in a control
            // 20 high gives a top of 2 and a bottom of 18, counted from rc.top. A caption wider
            // than its space is limited to tr.
            Rect f{tr.left - 1, rc.top + (rc.Height() - h) / 2 - 1, std::min(tr.right, calc.right) + 1,
                   rc.top + (rc.Height() - h) / 2 + h + 1};
            dc.DrawFocusRect(f);
        }
    }

private:
    uint32_t check_ = BST_UNCHECKED;
    // Shows the button held down; it is separate from check_ and is set by press_ or by
    // BM_SETSTATE.
    bool pushed_ = false;
    ButtonPress press_;
    // Why the next paint happens, passed on as itemAction to the parent of an owner-drawn button.
    // Paint puts it back to ODA_DRAWENTIRE.
    uint32_t action_ = ODA_DRAWENTIRE;
};

}  // namespace

std::unique_ptr<Control> MakeStatic() { return std::make_unique<StaticControl>(); }
std::unique_ptr<Control> MakeButton() { return std::make_unique<ButtonControl>(); }

}  // namespace detail

namespace {
bool IsStatic(const Window* w) { return w && w->GetClass().name == u"Static"; }
// The class name alone isn't enough: the image messages carry addresses of Bitmap and Icon
// objects, which only windows built on Control are known to understand. The comparison is exact,
// matching what ClassName returns.
bool HasImages(const Window* w) {
    return w && dynamic_cast<const Control*>(w) && (w->GetClass().name == u"Static" || w->GetClass().name == u"Button");
}
}  // namespace

// Returns false, with nothing sent, for null or for a window that takes no images. The control
// assigns the object to its own member while it handles the message, so the caller's bmp is needed
// only during the call. A null bitmap removes the picture.
bool SetControlBitmap(Window* ctl, const Bitmap& bmp) {
    if (!HasImages(ctl)) return false;
    ctl->Send(IsStatic(ctl) ? STM_SETIMAGE : BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(&bmp));
    return true;
}

bool SetControlIcon(Window* ctl, const Icon& icon) {
    if (!HasImages(ctl)) return false;
    ctl->Send(IsStatic(ctl) ? STM_SETIMAGE : BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(&icon));
    return true;
}

Bitmap GetControlBitmap(const Window* ctl) {
    if (!HasImages(ctl)) return {};
    // Send isn't const, but the two query messages only read, so casting the const away changes
    // nothing in the control.
    auto* w = const_cast<Window*>(ctl);
    auto* b = reinterpret_cast<const Bitmap*>(w->Send(IsStatic(ctl) ? STM_GETIMAGE : BM_GETIMAGE, IMAGE_BITMAP));
    // Returns an object of its own rather than the address inside the control, so the result
    // remains usable after the control is destroyed.
    return b ? *b : Bitmap();
}

Icon GetControlIcon(const Window* ctl) {
    if (!HasImages(ctl)) return {};
    auto* w = const_cast<Window*>(ctl);
    auto* i = reinterpret_cast<const Icon*>(w->Send(IsStatic(ctl) ? STM_GETIMAGE : BM_GETIMAGE, IMAGE_ICON));
    return i ? *i : Icon();
}

}  // namespace platform::gui
