// Progress bar (32-bit range, smooth or in blocks), up-down control (spin) with its buddy, and slider.
#include <algorithm>
#include <cstdio>

#include "controls_internal.h"

namespace platform::gui::detail {
namespace {

// ---- Progress bar -----------------------------------------------------------------------------------

class ProgressControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"msctls_progress32"; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            // Both limits are packed into one 16-bit pair in the returned value, so a range set
            // earlier with 32-bit limits comes back cut to its low words. The old pair must be
            // built before SetRange overwrites the fields.
            case PBM_SETRANGE: {
                LRESULT old = MAKELPARAM(low_, high_);
                SetRange(LOWORD(uintptr_t(lp)), HIWORD(uintptr_t(lp)));
                return old;
            }
            case PBM_SETRANGE32: {
                LRESULT old = MAKELPARAM(low_, high_);
                SetRange(int32_t(wp), int32_t(lp));
                return old;
            }
            // The caller's structure, if given, gets both full 32-bit limits, while wp selects
            // which single limit is returned: nonzero for the low one, zero for the high one.
            case PBM_GETRANGE:
                if (lp) {
                    auto* r = reinterpret_cast<PbRange*>(lp);
                    r->iLow = low_;
                    r->iHigh = high_;
                }
                return wp ? low_ : high_;
            case PBM_SETPOS: return SetPos32(int32_t(wp));
            case PBM_DELTAPOS: return SetPos32(pos_ + int32_t(wp));
            case PBM_GETPOS: return pos_;
            case PBM_SETSTEP: {
                int32_t old = step_;
                step_ = int32_t(wp);
                return old;
            }
            case PBM_STEPIT: {
                int32_t next = pos_ + step_;
                // Past the end the bar starts over from the beginning.
                if (next > high_) next = low_ + (next - high_);
                // With a negative step the wrap runs the other way: range 0..100, position 5, step
                // -10 gives -5, which becomes 95. Going forward, 95 plus 10 gives 105 and then 5,
                // while landing exactly on 100 stays there until the next step.
                if (next < low_) next = high_ - (low_ - next);
                int32_t old = pos_;
                // A step longer than the whole range is still outside after one wrap, so the clamp
                // has the last word: from 0 with step 250 the wrap gives 150 and the bar ends at
                // 100.
                pos_ = std::clamp(next, std::min(low_, high_), std::max(low_, high_));
                Invalidate(true);
                return old;
            }
            case PBM_SETBARCOLOR: {
                COLORREF old = bar_;
                bar_ = COLORREF(lp);
                Invalidate(true);
                return LRESULT(old);
            }
            case PBM_SETBKCOLOR: {
                COLORREF old = bk_;
                bk_ = COLORREF(lp);
                Invalidate(true);
                return LRESULT(old);
            }
            default: return Control::WindowProc(msg, wp, lp);
        }
    }

protected:
    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        dc.FillRect(rc, bk_ == kDefault ? GetSysColorBrush(COLOR_BTNFACE) : Brush::CreateSolid(bk_));
        dc.Draw3dRect(rc, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
        Rect in = rc;
        in.Inflate(-2, -2);
        // An empty or reversed range shows just the trough. This also keeps the division below
        // from seeing a zero divisor.
        if (in.IsEmpty() || high_ <= low_) return;
        bool vertical = GetStyle() & PBS_VERTICAL;
        int span = vertical ? in.Height() : in.Width();
        // The 64-bit arithmetic is needed because the distance between two 32-bit limits, and its
        // product with the pixel span, can exceed 32 bits. Range 0..100 at position 25 in 200
        // pixels fills 50.
        int filled = int((int64_t(pos_) - low_) * span / (int64_t(high_) - low_));
        Brush bar = bar_ == kDefault ? GetSysColorBrush(COLOR_HIGHLIGHT) : Brush::CreateSolid(bar_);
        if (GetStyle() & PBS_SMOOTH) {
            // A vertical bar grows upwards, so its filled part is measured from the bottom edge.
            Rect f = vertical ? Rect{in.left, in.bottom - filled, in.right, in.bottom}
                              : Rect{in.left, in.top, in.left + filled, in.bottom};
            dc.FillRect(f, bar);
            return;
        }
        // Blocks two thirds as wide as the bar is high, with a gap of two pixels.
        int thick = vertical ? in.Width() : in.Height();
        int chunk = std::max(2, thick * 2 / 3), gap = 2;
        // A block is drawn whole once its start lies inside the filled length, and is cut short
        // just at the end of the bar. With a thickness of 15 the blocks are 10 wide and start 12
        // apart, so 50 filled pixels give blocks at 0, 12, 24, 36 and 48, the last reaching 58.
        for (int at = 0; at < filled; at += chunk + gap) {
            int len = std::min(chunk, span - at);
            Rect f = vertical ? Rect{in.left, in.bottom - at - len, in.right, in.bottom - at}
                              : Rect{in.left + at, in.top, in.left + at + len, in.bottom};
            dc.FillRect(f, bar);
        }
    }

private:
    // Marks a colour that nobody has set, so Paint takes the system colour instead. Ordinary RGB
    // values leave the top byte zero and cannot collide with it.
    static constexpr COLORREF kDefault = 0xFF000000u;
    void SetRange(int32_t lo, int32_t hi) {
        low_ = lo;
        high_ = hi;
        // The limits may arrive in either order and are stored as given, but std::clamp requires
        // its lower bound first, hence the min and max. The position is pulled into the new range
        // at once.
        pos_ = std::clamp(pos_, std::min(lo, hi), std::max(lo, hi));
        Invalidate(true);
    }
    // Shared by the absolute and relative position messages. It returns the position before the
    // change, as both messages report it, and skips the repaint when clamping leaves the value
    // where it was.
    LRESULT SetPos32(int32_t p) {
        int32_t old = pos_;
        pos_ = std::clamp(p, std::min(low_, high_), std::max(low_, high_));
        if (pos_ != old) Invalidate(true);
        return old;
    }
    int32_t low_ = 0, high_ = 100, pos_ = 0, step_ = 10;
    COLORREF bar_ = kDefault, bk_ = kDefault;
};

// ---- Up-down ----------------------------------------------------------------------------------------

class UpDownControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"msctls_updown32"; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_CREATE: {
                LRESULT r = Control::WindowProc(msg, wp, lp);
                // The base class handles creation first, then the buddy is looked for among the
                // controls already created in the parent. AttachBuddy accepts null, so finding
                // none simply leaves the control without a buddy.
                if (GetStyle() & UDS_AUTOBUDDY) AttachBuddy(PreviousCreatedControl(GetParent()));
                return r;
            }
            case UDM_SETRANGE:
                // The maximum travels in the low word and the minimum in the high word, the
                // reverse of the slider's range message. The int16_t casts keep negative limits
                // negative when they are widened.
                max_ = int16_t(LOWORD(uintptr_t(lp)));
                min_ = int16_t(HIWORD(uintptr_t(lp)));
                return 0;
            case UDM_GETRANGE: return MAKELPARAM(max_, min_);
            case UDM_SETRANGE32:
                min_ = int32_t(wp);
                max_ = int32_t(lp);
                return 0;
            case UDM_GETRANGE32:
                if (wp) *reinterpret_cast<int*>(wp) = min_;
                if (lp) *reinterpret_cast<int*>(lp) = max_;
                return 0;
            case UDM_SETPOS: return SetPosition(int16_t(LOWORD(uintptr_t(lp))));
            case UDM_SETPOS32: return SetPosition(int32_t(lp));
            case UDM_GETPOS: {
                // The buddy's text may have been edited since the last step, so it is read back
                // into pos_ before answering. The high word is 1 when the text is no number or
                // lies outside the range.
                bool ok = ReadBuddy();
                return MAKELPARAM(pos_, ok ? 0 : 1);
            }
            case UDM_GETPOS32: {
                bool ok = ReadBuddy();
                if (lp) *reinterpret_cast<int*>(lp) = ok ? 0 : 1;
                return pos_;
            }
            case UDM_SETBUDDY: {
                uint32_t old = buddy_;
                AttachBuddy(Window::FromHandle(uint32_t(wp)));
                return LRESULT(old);
            }
            case UDM_GETBUDDY: return LRESULT(buddy_);
            case UDM_SETBASE: {
                int old = base_;
                // Bases other than 10 and 16 are ignored, and the current base is returned either
                // way. The new base shows up in the buddy at the next WriteBuddy, since no text is
                // rewritten here.
                if (wp == 10 || wp == 16) base_ = int(wp);
                return old;
            }
            case UDM_GETBASE: return base_;
            case WM_LBUTTONDOWN:
            // The second press of a quick pair arrives as a double click, so it is treated as a
            // press too; otherwise fast clicking would lose steps.
            case WM_LBUTTONDBLCLK: {
                Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                Rect rc = GetClientRect();
                bool horz = GetStyle() & UDS_HORZ;
                bool up = horz ? p.x >= rc.Width() / 2 : p.y < rc.Height() / 2;
                pressed_ = up ? 1 : 2;
                Invalidate(true);
                SetCapture();
                // The step comes last because it calls into the parent, which may destroy this
                // control; the button state and the capture are already in place, and no member is
                // touched afterwards.
                Spin(up);
                return 0;
            }
            case WM_LBUTTONUP:
                // A release without a preceding press on this control is swallowed, so the parent
                // gets the end-of-scroll message just for presses that began here.
                if (pressed_) {
                    pressed_ = 0;
                    if (GetCapture() == this) ReleaseCapture();
                    Invalidate(true);
                    Scrolled(SB_ENDSCROLL);
                }
                return 0;
            case WM_KEYDOWN:
                if (wp == VK_UP || wp == VK_DOWN || wp == VK_LEFT || wp == VK_RIGHT) {
                    Spin(wp == VK_UP || wp == VK_RIGHT);
                    return 0;
                }
                break;
            default: break;
        }
        return Control::WindowProc(msg, wp, lp);
    }

protected:
    // Asks the dialog to pass the arrow keys on to the control instead of using them to move the
    // focus, without which the WM_KEYDOWN steps would not work in a dialog.
    uint32_t DialogCode(uint32_t) const override { return DLGC_WANTARROWS; }

    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        bool horz = GetStyle() & UDS_HORZ;
        // The halves are split at the same integer midpoint as in the WM_LBUTTONDOWN test, so the
        // half drawn as pressed is the one that was hit, even with an odd size.
        Rect a =
            horz ? Rect{rc.left, rc.top, rc.Width() / 2, rc.bottom} : Rect{rc.left, rc.top, rc.right, rc.Height() / 2};
        Rect b = horz ? Rect{rc.Width() / 2, rc.top, rc.right, rc.bottom}
                      : Rect{rc.left, rc.Height() / 2, rc.right, rc.bottom};
        // a is the "down"/left half for horizontal controls, the upper half for vertical ones.
        Rect upR = horz ? b : a, downR = horz ? a : b;
        COLORREF arrow = IsEnabled() ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
        for (int k = 1; k <= 2; ++k) {
            const Rect& r = k == 1 ? upR : downR;
            dc.FillRect(r, GetSysColorBrush(COLOR_BTNFACE));
            if (pressed_ == k)
                DrawPressedEdge(dc, r);
            else
                DrawRaisedEdge(dc, r);
            DrawArrow(dc, r, horz ? (k == 1 ? 3 : 2) : (k == 1 ? 0 : 1), arrow);
        }
    }

private:
    // The buddy is kept as a handle and looked up at each use, so no pointer is held to a window
    // that may be gone by then.
    Window* Buddy() const { return buddy_ ? Window::FromHandle(buddy_) : nullptr; }
    void AttachBuddy(Window* b) {
        buddy_ = b ? b->Handle() : 0;
        // The handle is stored even when no alignment is asked for. Moving takes place just
        // between siblings, because both rectangles are expressed in the coordinates of the shared
        // parent.
        if (!b || !(GetStyle() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) || b->GetParent() != GetParent()) return;
        // Sit on the buddy's edge; the buddy gives up the room.
        Rect br = b->GetWindowRect();
        if (Window* p = GetParent()) br = p->ScreenToClient(br);
        int w = GetClientRect().Width();
        Rect mine;
        // The control keeps its own width and takes the buddy's height. A buddy spanning 10..110
        // and a control 16 wide end up as 10..94 and 94..110. If both alignment styles are set,
        // the right one wins.
        if (GetStyle() & UDS_ALIGNRIGHT) {
            mine = {br.right - w, br.top, br.right, br.bottom};
            br.right -= w;
        } else {
            mine = {br.left, br.top, br.left + w, br.bottom};
            br.left += w;
        }
        b->Move(br, true);
        Move(mine, true);
    }
    // Returns false if the text cannot be used as it stands. Unparsable text leaves pos_ alone,
    // but a number outside the range still moves pos_ to the nearest limit: with 0..100, a text of
    // 150 gives 100 and false. Without a buddy, or without UDS_SETBUDDYINT, pos_ is authoritative
    // and the result is true.
    bool ReadBuddy() {
        Window* b = Buddy();
        if (!b || !(GetStyle() & UDS_SETBUDDYINT)) return true;
        std::u16string t;
        // Separators are dropped before parsing, so the grouped text that WriteBuddy produces,
        // such as 1,234, reads back as 1234.
        for (char16_t c : b->GetText())
            if (c != u',' && c != u'.' && c != u' ') t += c;
        long long v = 0;
        if (!ParseInt(t, &v, true)) return false;
        pos_ = int32_t(std::clamp<long long>(v, std::min(min_, max_), std::max(min_, max_)));
        return v >= std::min(min_, max_) && v <= std::max(min_, max_);
    }
    void WriteBuddy() {
        Window* b = Buddy();
        if (!b || !(GetStyle() & UDS_SETBUDDYINT)) return;
        std::u16string t;
        if (base_ == 16) {
            char buf[16];
            // The value is printed as unsigned, so a negative position appears as its 32-bit two's
            // complement. Prefix, eight digits and terminator need 11 characters at most.
            std::snprintf(buf, sizeof buf, "0x%X", unsigned(pos_));
            t.assign(buf, buf + std::char_traits<char>::length(buf));
        } else {
            t = ToU16(pos_);
            if (!(GetStyle() & UDS_NOTHOUSANDS) && (pos_ >= 1000 || pos_ <= -1000)) {
                // The sign is set aside before grouping; otherwise it would count as a digit and
                // -123456 would get a comma right after the minus.
                std::u16string digits = t.substr(t[0] == u'-' ? 1 : 0), grouped;
                for (size_t i = 0; i < digits.size(); ++i) {
                    // A comma goes in wherever the number of digits left is a multiple of three.
                    // For 1234567 that happens at index 1 with six left and at index 4 with three
                    // left, giving 1,234,567.
                    if (i && (digits.size() - i) % 3 == 0) grouped += u',';
                    grouped += digits[i];
                }
                t = (pos_ < 0 ? u"-" : u"") + grouped;
            }
        }
        b->Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    // Used for positions set by message: the buddy's text follows, but the parent gets no scroll
    // message, unlike with Spin.
    LRESULT SetPosition(int32_t p) {
        int32_t old = pos_;
        pos_ = std::clamp(p, std::min(min_, max_), std::max(min_, max_));
        WriteBuddy();
        return old;
    }
    // The scroll message has room for 16 bits of position, so 70000 arrives as 4464. A parent
    // working with larger ranges has to ask with UDM_GETPOS32.
    void Scrolled(int code) {
        if (Window* p = GetParent())
            p->Send((GetStyle() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, int(int16_t(pos_))),
                    LPARAM(Handle()));
    }
    // One step: "up" moves towards the maximum, which with the default reversed range (100..0) lowers
    // the number, so the proposed delta is negative then.
    void Spin(bool up) {
        // A number typed into the buddy becomes the starting point of the step. The result is
        // ignored on purpose of continuing: bad text means stepping from the last known position.
        ReadBuddy();
        int32_t delta = (max_ >= min_) == up ? 1 : -1;
        NmUpDown nm;
        nm.iPos = pos_;
        nm.iDelta = delta;
        uint32_t h = Handle();
        // The parent can veto the step by returning nonzero, or replace iDelta, which is why delta
        // is read again below. It may also destroy this control while handling the notification,
        // so the handle is saved beforehand and looked up before any member is used again.
        if (NotifyParent(nm.hdr, UDN_DELTAPOS) != 0 || !Window::FromHandle(h)) return;
        delta = nm.iDelta;
        int64_t next = int64_t(pos_) + delta;
        int32_t lo = std::min(min_, max_), hi = std::max(min_, max_);
        if (next < lo || next > hi) {
            // Wrapping jumps to the opposite limit and drops any excess, unlike the progress bar:
            // in 0..100, stepping by 5 from 98 gives 0, not 2. Without UDS_WRAP the value stops at
            // the limit, and the parent is still told.
            if (GetStyle() & UDS_WRAP)
                next = next < lo ? hi : lo;
            else
                next = std::clamp<int64_t>(next, lo, hi);
        }
        pos_ = int32_t(next);
        WriteBuddy();
        Scrolled(SB_THUMBPOSITION);
    }

    // The range starts out reversed, and the two limits are never sorted when stored, because
    // their order decides which way "up" counts. Code that needs a lower and an upper bound takes
    // std::min and std::max of them.
    int32_t min_ = 100, max_ = 0, pos_ = 0;
    int base_ = 10;
    uint32_t buddy_ = 0;
    // 0 when no half is held, 1 for the up half, 2 for the down half; Paint compares it with its
    // loop counter.
    int pressed_ = 0;
};

// ---- Slider -----------------------------------------------------------------------------------------

class TrackBarControl final : public Control {
public:
    std::u16string_view ClassName() const override { return u"msctls_trackbar32"; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case TBM_GETPOS: return pos_;
            case TBM_GETRANGEMIN: return min_;
            case TBM_GETRANGEMAX: return max_;
            case TBM_SETPOS:
                // Setting the position by message does not notify the parent, so a parent may do
                // this from its own scroll handler without starting a loop. A nonzero wp asks for
                // the repaint.
                pos_ = std::clamp(int32_t(lp), min_, std::max(min_, max_));
                if (wp) Invalidate(true);
                return 0;
            case TBM_SETRANGE:
                SetRange(int16_t(LOWORD(uintptr_t(lp))), int16_t(HIWORD(uintptr_t(lp))), wp != 0);
                return 0;
            case TBM_SETRANGEMIN: SetRange(int32_t(lp), max_, wp != 0); return 0;
            case TBM_SETRANGEMAX: SetRange(min_, int32_t(lp), wp != 0); return 0;
            case TBM_SETTICFREQ:
                // A frequency below 1 would keep the tick loop in Paint from advancing, so it is
                // raised to 1.
                freq_ = std::max(1, int(wp));
                Invalidate(true);
                return 0;
            case TBM_SETPAGESIZE: {
                int32_t old = page_;
                page_ = int32_t(lp);
                return old;
            }
            case TBM_GETPAGESIZE: return page_;
            case TBM_SETLINESIZE: {
                int32_t old = line_;
                line_ = int32_t(lp);
                return old;
            }
            case TBM_GETLINESIZE: return line_;
            case WM_SETFOCUS:
            // Paint draws the focus rectangle according to the current focus, so gaining or losing
            // it needs a repaint.
            case WM_KILLFOCUS: Invalidate(true); return 0;
            case WM_LBUTTONDOWN: {
                if (GetFocus() != this) SetFocus();
                Point p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                SetCapture();
                if (ThumbRect().Contains(p)) {
                    dragging_ = true;
                } else {
                    // A press beside the thumb moves it by one page towards the pointer rather
                    // than straight to it. Dragging starts just from a press on the thumb itself.
                    bool before = Vertical() ? p.y < ThumbRect().top : p.x < ThumbRect().left;
                    StepBy(before ? -page_ : page_, before ? TB_PAGEUP : TB_PAGEDOWN);
                }
                return 0;
            }
            case WM_MOUSEMOVE:
                if (dragging_) {
                    int32_t p = PosFrom({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                    // Several pixels can map to the same value, so the parent hears of a drag when
                    // the value changes, not at each mouse move.
                    if (p != pos_) {
                        pos_ = p;
                        Invalidate(true);
                        Notify(TB_THUMBTRACK);
                    }
                }
                return 0;
            case WM_LBUTTONUP:
                if (GetCapture() == this) ReleaseCapture();
                // After a drag the parent first gets the final position and then the end of
                // tracking. A page click has already sent its own code, so its release adds
                // TB_ENDTRACK alone.
                if (dragging_) {
                    dragging_ = false;
                    Notify(TB_THUMBPOSITION);
                }
                Notify(TB_ENDTRACK);
                return 0;
            case WM_KEYDOWN: {
                switch (wp) {
                    case VK_LEFT:
                    case VK_UP: StepBy(-line_, TB_LINEUP); break;
                    case VK_RIGHT:
                    case VK_DOWN: StepBy(line_, TB_LINEDOWN); break;
                    case VK_PRIOR: StepBy(-page_, TB_PAGEUP); break;
                    case VK_NEXT: StepBy(page_, TB_PAGEDOWN); break;
                    // Home and End are expressed as distances from the current position, so they
                    // share the clamping and notification in StepBy.
                    case VK_HOME: StepBy(min_ - pos_, TB_TOP); break;
                    case VK_END: StepBy(max_ - pos_, TB_BOTTOM); break;
                    default: return Control::WindowProc(msg, wp, lp);
                }
                Notify(TB_ENDTRACK);
                return 0;
            }
            default: break;
        }
        return Control::WindowProc(msg, wp, lp);
    }

protected:
    uint32_t DialogCode(uint32_t) const override { return DLGC_WANTARROWS; }

    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        PrepareControlColors(*this, dc, WM_CTLCOLORSTATIC, rc, COLOR_BTNFACE, COLOR_BTNTEXT);
        bool v = Vertical();
        int a = ChannelStart(), b = ChannelEnd();
        int mid = v ? rc.Width() / 2 : ThumbCenterLine();
        Rect channel = v ? Rect{mid - 2, a - 2, mid + 2, b + 2} : Rect{a - 2, mid - 2, b + 2, mid + 2};
        DrawSunkenEdge(dc, channel);
        if (!(GetStyle() & TBS_NOTICKS) && max_ > min_) {
            Brush tick = GetSysColorBrush(COLOR_BTNTEXT);
            auto drawTick = [&](int32_t value) {
                int at = Coord(value);
                Rect t = ThumbRect();
                if (v)
                    dc.FillRect({t.right + 2, at, t.right + 5, at + 1}, tick);
                else
                    dc.FillRect({at, t.bottom + 2, at + 1, t.bottom + 5}, tick);
            };
            if (GetStyle() & TBS_AUTOTICKS)
                for (int64_t val = min_; val <= max_; val += freq_) drawTick(int32_t(val));
            else {
                drawTick(min_);
                drawTick(max_);
            }
        }
        Rect t = ThumbRect();
        dc.FillRect(t, GetSysColorBrush(COLOR_BTNFACE));
        DrawRaisedEdge(dc, t);
        if (GetFocus() == this) {
            Rect f = rc;
            dc.DrawFocusRect(f);
        }
    }

private:
    bool Vertical() const { return GetStyle() & TBS_VERT; }
    int ChannelStart() const { return 8; }
    int ChannelEnd() const {
        Rect rc = GetClientRect();
        // The end stays at least one pixel past the start, however small the control is, so the
        // channel length used as a divisor in PosFrom is positive.
        return std::max(ChannelStart() + 1, (Vertical() ? rc.Height() : rc.Width()) - 8);
    }
    // The cap at 12 keeps a horizontal slider's thumb near the top in a tall control, which leaves
    // room for the ticks below: the thumb covers rows 2 to 22 and the ticks start at row 25.
    int ThumbCenterLine() const { return std::min(GetClientRect().Height() / 2, 12); }
    int Coord(int32_t value) const {
        if (max_ <= min_) return ChannelStart();
        // Maps a value linearly onto the channel. With a width of 200 the channel runs from 8 to
        // 192, so 25 in 0..100 lands on 8 + 25 * 184 / 100 = 54.
        return ChannelStart() + int((int64_t(value) - min_) * (ChannelEnd() - ChannelStart()) / (int64_t(max_) - min_));
    }
    Rect ThumbRect() const {
        int c = Coord(pos_);
        if (Vertical()) {
            int mid = GetClientRect().Width() / 2;
            return {mid - 10, c - 5, mid + 11, c + 6};
        }
        int mid = ThumbCenterLine();
        return {c - 5, mid - 10, c + 6, mid + 11};
    }
    int32_t PosFrom(Point p) const {
        int at = Vertical() ? p.y : p.x;
        int span = ChannelEnd() - ChannelStart();
        if (span <= 0 || max_ <= min_) return min_;
        // The inverse of Coord, rounded to the nearest value by adding half the span before
        // dividing. In the same 200 pixel slider, pixel 55 gives (47 * 100 + 92) / 184 = 26, where
        // plain truncation would give 25. Points beyond the channel ends are clamped to the
        // limits.
        int64_t v = min_ + (int64_t(at - ChannelStart()) * (int64_t(max_) - min_) + span / 2) / span;
        return int32_t(std::clamp<int64_t>(v, min_, max_));
    }
    void SetRange(int32_t lo, int32_t hi, bool redraw) {
        min_ = lo;
        // A maximum below the minimum is raised to it, so min_ <= max_ holds from here on. The
        // clamps in StepBy and PosFrom rely on that order.
        max_ = std::max(lo, hi);
        pos_ = std::clamp(pos_, min_, max_);
        if (redraw) Invalidate(true);
    }
    void StepBy(int32_t delta, int code) {
        // The sum is formed in 64 bits, so a large page or line size cannot overflow before
        // clamping. The parent is notified even if the slider was already at its limit.
        int32_t next = int32_t(std::clamp<int64_t>(int64_t(pos_) + delta, min_, max_));
        pos_ = next;
        Invalidate(true);
        Notify(code);
    }
    void Notify(int code) {
        // Just the two thumb codes carry the position, cut to 16 bits; with the others the high
        // word is 0 and the parent asks with TBM_GETPOS, which returns all 32 bits.
        int hi = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? int(int16_t(pos_)) : 0;
        if (Window* p = GetParent())
            p->Send(Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, hi), LPARAM(Handle()));
    }

    int32_t min_ = 0, max_ = 100, pos_ = 0, page_ = 20, line_ = 1;
    int freq_ = 1;
    bool dragging_ = false;
};

}  // namespace

// The control classes are local to this source file, so other code creates them through these
// functions and sees them as plain Control objects that it owns.
std::unique_ptr<Control> MakeProgress() { return std::make_unique<ProgressControl>(); }
std::unique_ptr<Control> MakeUpDown() { return std::make_unique<UpDownControl>(); }
std::unique_ptr<Control> MakeTrackBar() { return std::make_unique<TrackBarControl>(); }

}  // namespace platform::gui::detail
