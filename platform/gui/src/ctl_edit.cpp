// The edit control: single and multi line, read-only, length limit, selection, one level of undo.
// Every change of the text, also one the program makes with WM_SETTEXT, sends EN_UPDATE and EN_CHANGE.
#include <algorithm>
#include <optional>

#include "controls_internal.h"
#include "text_caret.h"
#include "platform/gui/clipboard.h"

namespace platform::gui::detail {
namespace {

// Keeps the text in buf_ as one flat string and treats caret, selection and lines as character
// positions in it. Typing, pasting, cutting and deleting all go through ReplaceSel, while
// WM_SETTEXT and undo replace buf_ directly; each of these paths ends in Changed, which hands the
// text to the base class, scrolls, repaints and notifies. Lines are never stored: Lines cuts buf_
// up afresh on each call, and painting, hit testing and caret movement all work from its result.
// Code that changes buf_ must also leave anchor_ and caret_ within its length before calling
// Changed.
class EditControl final : public CaretTextControl {
public:
    std::u16string_view ClassName() const override { return u"Edit"; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_CREATE:
                buf_ = GetText();
                SetClassCursor(Cursor::System(IDC_IBEAM));
                return Control::WindowProc(msg, wp, lp);
            case WM_SETTEXT: {
                // A null pointer means empty text. The length limit and the ES_NUMBER rule are not
                // applied here, so the text may end up longer than limit_.
                buf_ = lp ? std::u16string(reinterpret_cast<const char16_t*>(lp)) : std::u16string();
                if (!Multi()) buf_ = FirstLine(buf_);
                // Positions and scroll offsets refer to the old text, so they are reset before
                // Changed uses them to scroll to the caret.
                anchor_ = caret_ = 0;
                scrollX_ = 0;
                topLine_ = 0;
                modified_ = false;
                undo_.reset();
                Changed();
                return 1;
            }
            // The base class can answer these because Changed passes it every new text through
            // SetText.
            case WM_GETTEXTLENGTH:
            case WM_GETTEXT: return Control::WindowProc(msg, wp, lp);
            case EM_GETSEL: {
                auto lo = uint32_t(std::min(anchor_, caret_)), hi = uint32_t(std::max(anchor_, caret_));
                if (wp) *reinterpret_cast<uint32_t*>(wp) = lo;
                if (lp) *reinterpret_cast<uint32_t*>(lp) = hi;
                // The packed result has only 16 bits for each end, so larger positions are capped
                // at 65535. The full values go out through the two optional pointers.
                return LRESULT(MAKELPARAM(int(std::min<uint32_t>(lo, 0xFFFF)), int(std::min<uint32_t>(hi, 0xFFFF))));
            }
            case EM_SETSEL: {
                auto start = intptr_t(wp), end = intptr_t(lp);
                // A negative start drops the selection and leaves the caret where it is. A
                // negative end means the end of the text, so 0 and -1 select everything.
                if (start < 0) {
                    anchor_ = caret_;
                } else {
                    size_t n = buf_.size();
                    size_t s = std::min<size_t>(size_t(start), n);
                    size_t e = end < 0 ? n : std::min<size_t>(size_t(end), n);
                    // Start may be greater than end: 5 and 2 put the anchor at 5 and the caret at
                    // 2. Code that needs the range therefore takes min and max of the two.
                    anchor_ = s;
                    caret_ = e;
                }
                ScrollToCaret();
                Invalidate(true);
                return 0;
            }
            case EM_REPLACESEL:
                // Passing false for user lets the program write into a read-only or digits-only
                // field. The length limit and the case conversion still apply.
                ReplaceSel(lp ? std::u16string_view(reinterpret_cast<const char16_t*>(lp)) : u"", false);
                return 0;
            // Zero means practically unlimited. Text already longer than the new limit is not cut;
            // only later insertions are held to it.
            case EM_LIMITTEXT: limit_ = wp ? size_t(wp) : size_t(0x7FFFFFFE); return 0;
            case EM_GETLIMITTEXT: return LRESULT(limit_);
            case EM_SETREADONLY:
                ModifyStyle(wp ? 0 : ES_READONLY, wp ? ES_READONLY : 0);
                Invalidate(true);
                return 1;
            case EM_GETMODIFY: return modified_ ? 1 : 0;
            case EM_SETMODIFY: modified_ = wp != 0; return 0;
            case EM_GETLINECOUNT: return LRESULT(Lines().size());
            case EM_LINEINDEX: {
                auto lines = Lines();
                // A negative index asks for the line holding the caret. An index past the last
                // line gives -1.
                size_t line = intptr_t(wp) < 0 ? LineOf(caret_) : size_t(wp);
                return line < lines.size() ? LRESULT(lines[line].first) : -1;
            }
            case EM_LINEFROMCHAR: return LRESULT(LineOf(intptr_t(wp) < 0 ? caret_ : std::min(size_t(wp), buf_.size())));
            case EM_LINELENGTH: {
                auto lines = Lines();
                // wp is a character position, not a line number. The length returned leaves out
                // the line end.
                size_t line = LineOf(intptr_t(wp) < 0 ? caret_ : std::min(size_t(wp), buf_.size()));
                return LRESULT(lines[line].second);
            }
            case EM_GETLINE: {
                auto lines = Lines();
                auto* out = reinterpret_cast<char16_t*>(lp);
                if (!out || size_t(wp) >= lines.size()) return 0;
                // The caller puts the buffer's capacity in its first element, so it has to be read
                // before the copy overwrites it. No terminating null is written; the caller relies
                // on the returned count.
                size_t room = size_t(uint16_t(out[0]));
                size_t n = std::min(room, lines[size_t(wp)].second);
                std::copy_n(buf_.data() + lines[size_t(wp)].first, n, out);
                return LRESULT(n);
            }
            case EM_CANUNDO: return undo_ ? 1 : 0;
            case WM_UNDO:
            case EM_UNDO:
                if (undo_) {
                    // The current text becomes the new undo text, so a second undo restores what
                    // the first one took away.
                    std::u16string before = buf_;
                    buf_ = *undo_;
                    undo_ = before;
                    anchor_ = caret_ = buf_.size();
                    modified_ = true;
                    Changed();
                    return 1;
                }
                return 0;
            case EM_EMPTYUNDOBUFFER: undo_.reset(); return 0;
            case EM_SETPASSWORDCHAR:
                password_ = char16_t(wp);
                ModifyStyle(wp ? 0 : ES_PASSWORD, wp ? ES_PASSWORD : 0);
                Invalidate(true);
                return 0;
            case EM_GETRECT:
                if (lp) *reinterpret_cast<Rect*>(lp) = TextRect();
                return 0;
            case EM_SCROLLCARET:
                ScrollToCaret();
                Invalidate(true);
                return 1;
            case WM_CLEAR:
                // The check keeps a read-only field from beeping when nothing is selected.
                if (anchor_ != caret_) ReplaceSel(u"", true);
                return 0;
            case WM_COPY: CopySel(); return 0;
            case WM_CUT:
                // The selection is removed only if it reached the clipboard, so a busy clipboard
                // loses no text. In a read-only field the copy still happens, then ReplaceSel
                // beeps and leaves the text alone.
                if (CopySel()) ReplaceSel(u"", true);
                return 0;
            case WM_PASTE:
                if (auto text = ClipboardDataObject().Text()) ReplaceSel(*text, true);
                return 0;
            case WM_SETFOCUS:
                // Paint draws the caret only with focus, and the selection too unless ES_NOHIDESEL
                // is set, so a focus change in either direction needs a repaint.
                Invalidate(true);
                NotifyCommand(EN_SETFOCUS);
                return 0;
            case WM_KILLFOCUS:
                Invalidate(true);
                NotifyCommand(EN_KILLFOCUS);
                return 0;
            default: return CaretTextDefault(msg, wp, lp);
        }
    }

protected:
    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        bool grey = (GetStyle() & ES_READONLY) || !IsEnabled();
        PrepareControlColors(*this, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, rc,
                             grey ? COLOR_BTNFACE : COLOR_WINDOW, COLOR_WINDOWTEXT);
        // Read after PrepareControlColors, so that a text colour set there is used. A disabled
        // control ignores it and is drawn grey.
        COLORREF textColor = IsEnabled() ? dc.GetTextColor() : GetSysColor(COLOR_GRAYTEXT);
        if (GetExStyle() & WS_EX_CLIENTEDGE)
            DrawSunkenEdge(dc, rc);
        else if (GetStyle() & WS_BORDER)
            dc.FrameRect(rc, GetSysColorBrush(COLOR_WINDOWFRAME));
        Rect tr = TextRect();
        // Set after the border is drawn, since the border lies outside the text rectangle and
        // would be clipped away.
        dc.IntersectClipRect(tr);
        dc.SelectFont(GetFont());
        dc.SetBkMode(TRANSPARENT);
        int lh = LineHeight(GetFont());
        bool focus = GetFocus() == this;
        bool showSel = focus || (GetStyle() & ES_NOHIDESEL);
        size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
        auto lines = Lines();
        for (size_t i = topLine_; i < lines.size(); ++i) {
            int y = tr.top + int(i - topLine_) * lh;
            if (y >= tr.bottom) break;
            std::u16string line = Shown(lines[i].first, lines[i].second);
            int x = tr.left - scrollX_ + AlignOffset(dc, line, tr);
            dc.SetTextColor(textColor);
            dc.TextOut(x, y, line);
            // Intersects the selection with this line. For a line starting at 5 with length 4 and
            // a selection from 3 to 7, a is 5 and b is 7, so columns 0 to 2 are highlighted. The
            // selected part is then drawn again over the plain text.
            size_t a = std::max(lo, lines[i].first), b = std::min(hi, lines[i].first + lines[i].second);
            if (showSel && a < b) {
                int x0 = x + dc.GetTextExtent(std::u16string_view(line).substr(0, a - lines[i].first)).cx;
                int x1 = x + dc.GetTextExtent(std::u16string_view(line).substr(0, b - lines[i].first)).cx;
                dc.FillRect({x0, y, x1, y + lh}, GetSysColorBrush(COLOR_HIGHLIGHT));
                dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
                dc.TextOut(x0, y, std::u16string_view(line).substr(a - lines[i].first, b - a));
            }
            if (focus && LineOf(caret_) == i) {
                int cx = x + dc.GetTextExtent(std::u16string_view(line).substr(0, caret_ - lines[i].first)).cx;
                dc.FillRect({cx, y, cx + 1, y + lh}, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
    }

private:
    bool Multi() const { return GetStyle() & ES_MULTILINE; }
    static std::u16string FirstLine(const std::u16string& s) {
        size_t p = s.find_first_of(u"\r\n");
        return p == std::u16string::npos ? s : s.substr(0, p);
    }

    // (start, length) of each line; lines end at "\r\n" or "\n".
    std::vector<std::pair<size_t, size_t>> Lines() const {
        std::vector<std::pair<size_t, size_t>> out;
        size_t start = 0;
        if (Multi()) {
            for (size_t i = 0; i < buf_.size(); ++i) {
                if (buf_[i] == u'\n') {
                    size_t end = (i > start && buf_[i - 1] == u'\r') ? i - 1 : i;
                    out.push_back({start, end - start});
                    start = i + 1;
                }
            }
        }
        out.push_back({start, buf_.size() - start});
        return out;
    }
    // Searches backwards for the last line starting at or before pos. A position inside a line end
    // belongs to the line it closes. The first line starts at 0, so the loop always finds a match.
    size_t LineOf(size_t pos) const {
        auto lines = Lines();
        for (size_t i = lines.size(); i-- > 0;)
            if (pos >= lines[i].first) return i;
        return 0;
    }
    // The mask has one character for each hidden one, so columns in the shown string still match
    // positions in buf_.
    std::u16string Shown(size_t start, size_t len) const {
        if (GetStyle() & ES_PASSWORD) return std::u16string(len, password_ ? password_ : u'*');
        return buf_.substr(start, len);
    }
    Rect TextRect() const {
        Rect r = GetClientRect();
        int inset = (GetExStyle() & WS_EX_CLIENTEDGE) ? 2 : (GetStyle() & WS_BORDER) ? 1 : 0;
        r.Inflate(-inset - 1, -inset - (Multi() ? 1 : 0));
        if (!Multi()) {
            // Single-line text sits vertically centred in the field.
            int lh = LineHeight(GetFont());
            int top = r.top + std::max(0, (r.Height() - lh) / 2);
            r.top = top;
            // If the font is taller than the field, the rectangle grows downwards to hold a full
            // line instead of shrinking to nothing.
            r.bottom = std::max(r.bottom, top + lh);
        }
        return r;
    }
    // With a width of 100 and text 40 wide, right alignment gives 59 and centring gives 30. The
    // pixel held back on the right leaves room for the caret. Text that fills the width starts at
    // the left, so that horizontal scrolling can reach all of it.
    int AlignOffset(DeviceContext& dc, const std::u16string& line, const Rect& tr) const {
        uint32_t a = GetStyle() & 3;
        if (a == ES_LEFT) return 0;
        int w = dc.GetTextExtent(line).cx;
        if (w >= tr.Width()) return 0;
        return a == ES_RIGHT ? tr.Width() - w - 1 : (tr.Width() - w) / 2;
    }
    // Must mirror the layout in Paint, or clicks land beside the drawn text. Points above the text
    // count as the top visible line, points below the last line as the last one.
    size_t HitTest(Point p) override {
        Rect tr = TextRect();
        auto lines = Lines();
        int lh = LineHeight(GetFont());
        size_t li = topLine_ + size_t(std::max(0, (p.y - tr.top) / lh));
        li = std::min(li, lines.size() - 1);
        DeviceContext dc = DeviceContext::CreateDisplay();
        dc.SelectFont(GetFont());
        std::u16string line = Shown(lines[li].first, lines[li].second);
        int x = p.x - tr.left + scrollX_ - AlignOffset(dc, line, tr);
        size_t best = 0;
        for (size_t i = 1; i <= line.size(); ++i) {
            int prev = dc.GetTextExtent(std::u16string_view(line).substr(0, i - 1)).cx;
            int cur = dc.GetTextExtent(std::u16string_view(line).substr(0, i)).cx;
            // The caret goes to the nearer side of a character. With characters 10 wide, x = 14
            // passes the midpoint 5 but not 15, giving column 1; x = 16 gives column 2.
            if (x >= (prev + cur) / 2) best = i;
        }
        return lines[li].first + best;
    }
    void ScrollToCaret() override {
        Rect tr = TextRect();
        auto lines = Lines();
        size_t li = LineOf(caret_);
        int lh = LineHeight(GetFont());
        int visible = std::max(1, tr.Height() / lh);
        if (li < topLine_)
            topLine_ = li;
        else if (li >= topLine_ + size_t(visible))
            topLine_ = li - size_t(visible) + 1;
        DeviceContext dc = DeviceContext::CreateDisplay();
        dc.SelectFont(GetFont());
        std::u16string line = Shown(lines[li].first, lines[li].second);
        int cx = dc.GetTextExtent(std::u16string_view(line).substr(0, caret_ - lines[li].first)).cx;
        if (cx - scrollX_ >= tr.Width()) scrollX_ = cx - tr.Width() + 1;
        if (cx < scrollX_) scrollX_ = cx;
    }
    void SelectWord() override { SelectWordIn(buf_, u" \r\n"); }

    void Changed() {
        SetText(buf_);
        ScrollToCaret();
        Invalidate(true);
        // The parent may destroy this control while handling EN_UPDATE. The handle is kept in a
        // local and looked up again, so no member is touched if the window is gone.
        uint32_t h = Handle();
        NotifyCommand(EN_UPDATE);
        if (Window::FromHandle(h)) NotifyCommand(EN_CHANGE);
    }

    // Replaces the selection. user: typed or pasted (read-only and character rules apply).
    void ReplaceSel(std::u16string_view s, bool user) {
        if (user && (GetStyle() & ES_READONLY)) {
            MessageBeep(0);
            return;
        }
        std::u16string in(s);
        if (!Multi()) in = FirstLine(in);
        if (user && (GetStyle() & ES_NUMBER)) {
            // One character that is not a digit rejects the whole input, and the selection stays
            // as it was.
            for (char16_t c : in)
                if (c < u'0' || c > u'9') {
                    MessageBeep(0);
                    return;
                }
        }
        // Only the ASCII letters are converted; accented letters stay as typed.
        for (auto& c : in) {
            if ((GetStyle() & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = char16_t(c - 32);
            if ((GetStyle() & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        }
        size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
        // keep is the length that remains once the selection is gone. With 10 characters, 3 of
        // them selected, and a limit of 12, keep is 7, so an input of 8 is cut to 5. If keep
        // already exceeds the limit, nothing is inserted.
        size_t keep = buf_.size() - (hi - lo);
        bool maxed = false;
        if (keep + in.size() > limit_) {
            in.resize(limit_ > keep ? limit_ - keep : 0);
            maxed = true;
        }
        // Nothing to insert or delete, so the undo text and the modified flag stay untouched.
        // Empty input with a selection goes on, which is how deleting works.
        if (in.empty() && lo == hi) {
            if (maxed) NotifyCommand(EN_MAXTEXT);
            return;
        }
        // Each change overwrites the previous undo text, so after typing "abc" key by key, undo
        // brings back "ab".
        undo_ = buf_;
        buf_.replace(lo, hi - lo, in);
        anchor_ = caret_ = lo + in.size();
        modified_ = true;
        uint32_t h = Handle();
        Changed();
        if (maxed && Window::FromHandle(h)) NotifyCommand(EN_MAXTEXT);
    }

    // The selection to the clipboard as text; never from a password field.
    bool CopySel() {
        // Returning false also stops WM_CUT from deleting, so a password field can't be cut from
        // either.
        if (anchor_ == caret_ || (GetStyle() & ES_PASSWORD)) return false;
        size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
        if (!OpenClipboard(this)) return false;
        EmptyClipboard();
        SetClipboardData(CF_UNICODETEXT, UnicodeTextBlock(std::u16string_view(buf_).substr(lo, hi - lo)));
        CloseClipboard();
        return true;
    }

    void OnChar(char16_t ch) override {
        if (ch == 8) {
            // Backspace without a selection selects the character before the caret and lets
            // ReplaceSel delete it. A "\r\n" pair goes as one: in "a\r\nb" with the caret at 3,
            // the anchor moves to 1.
            if (anchor_ == caret_ && caret_ > 0) {
                anchor_ = caret_ - 1;
                if (anchor_ > 0 && buf_[anchor_] == u'\n' && buf_[anchor_ - 1] == u'\r') --anchor_;
            }
            if (anchor_ != caret_) ReplaceSel(u"", true);
            return;
        }
        if (ch == 13) {
            if (Multi() && (GetStyle() & ES_WANTRETURN)) ReplaceSel(u"\r\n", true);
            return;
        }
        if (ch == 3 || ch == 22 || ch == 24) {  // Ctrl+C, Ctrl+V, Ctrl+X
            Send(ch == 3 ? WM_COPY : ch == 22 ? WM_PASTE : WM_CUT);
            return;
        }
        if (ch == 1) {  // Ctrl+A
            anchor_ = 0;
            caret_ = buf_.size();
            Invalidate(true);
            return;
        }
        // Drops the remaining control characters, such as Tab and Escape, so they never enter the
        // text.
        if (ch < 0x20 || ch == 0x7F) return;
        ReplaceSel(std::u16string_view(&ch, 1), true);
    }

    bool OnKey(uint32_t vk) override {
        // Inside a combo box the list keys belong to the combo box.
        if (vk == VK_UP || vk == VK_DOWN || vk == VK_F1 + 3 || vk == VK_RETURN || vk == VK_ESCAPE)
            if (Window* p = GetParent(); p && p->GetClass().name == u"ComboBox" && p->Send(kMsgComboKey, vk, 0))
                return true;
        bool shift = GetKeyState(VK_SHIFT) < 0;
        bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // Must come before the switch, where VK_DELETE would delete without copying. Shift+Delete
        // cuts, Ctrl+Insert copies and Shift+Insert pastes.
        if ((vk == VK_DELETE && shift) || (vk == VK_INSERT && (shift || ctrl))) {
            Send(vk == VK_DELETE ? WM_CUT : ctrl ? WM_COPY : WM_PASTE);
            return true;
        }
        auto lines = Lines();
        size_t li = LineOf(caret_);
        size_t col = caret_ - lines[li].first;
        size_t to = caret_;
        switch (vk) {
            case VK_LEFT:
                // Without Shift, an arrow key first collapses the selection to its near end.
                // Otherwise it moves by one character, or by two across "\r\n", so the caret
                // doesn't stop inside a line end.
                if (!shift && anchor_ != caret_)
                    to = std::min(anchor_, caret_);
                else if (to > 0)
                    to -= (to >= 2 && buf_[to - 1] == u'\n' && buf_[to - 2] == u'\r') ? 2 : 1;
                break;
            case VK_RIGHT:
                if (!shift && anchor_ != caret_)
                    to = std::max(anchor_, caret_);
                else if (to < buf_.size())
                    to += (buf_[to] == u'\r' && to + 1 < buf_.size() && buf_[to + 1] == u'\n') ? 2 : 1;
                break;
            case VK_HOME: to = lines[li].first; break;
            case VK_END: to = lines[li].first + lines[li].second; break;
            case VK_UP:
                if (!Multi()) return false;
                // Keeps the column in characters, cut to the length of the target line: from
                // column 8 to a line of 3 the caret lands at 3. The old column is not remembered
                // for the next move.
                if (li > 0) to = lines[li - 1].first + std::min(col, lines[li - 1].second);
                break;
            case VK_DOWN:
                if (!Multi()) return false;
                if (li + 1 < lines.size()) to = lines[li + 1].first + std::min(col, lines[li + 1].second);
                break;
            case VK_DELETE:
                if (anchor_ == caret_ && caret_ < buf_.size())
                    caret_ += (buf_[caret_] == u'\r' && caret_ + 1 < buf_.size() && buf_[caret_ + 1] == u'\n') ? 2 : 1;
                if (anchor_ != caret_) ReplaceSel(u"", true);
                return true;
            default: return false;
        }
        caret_ = to;
        // With Shift held the anchor stays behind, so the selection stretches from it to the new
        // caret position.
        if (!shift) anchor_ = to;
        ScrollToCaret();
        Invalidate(true);
        return true;
    }

    std::u16string buf_;
    // Counted in UTF-16 units, including the characters of line ends.
    size_t limit_ = 30000;
    // Horizontal scroll is in pixels, while topLine_ is an index into the result of Lines.
    int scrollX_ = 0;
    size_t topLine_ = 0;
    bool modified_ = false;
    // Empty when there is nothing to undo, which differs from holding an empty string.
    std::optional<std::u16string> undo_;
    char16_t password_ = u'*';
};

}  // namespace

std::unique_ptr<Control> MakeEdit() { return std::make_unique<EditControl>(); }

}  // namespace platform::gui::detail
