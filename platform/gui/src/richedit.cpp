// The rich-text control on the rich-text model: one layout (word-wrapped lines of runs measured through a
// device context) serves painting, hit testing, the caret and format-range, so screen and paper agree.
// Undo keeps whole snapshots (texts here are notes, not books); consecutive typing is one step.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "controls_internal.h"
#include "text_caret.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/richedit.h"
#include "platform/gui/scrollbar.h"
#include "platform/richtext/edit.h"
#include "platform/richtext/rtf.h"
#include "platform/text.h"

namespace platform::gui {
namespace {

namespace rt = platform::richtext;

// Each undo step holds a full copy of the document, so this bound also limits how many copies are
// kept. Snapshot drops the oldest step once there are more than 100.
constexpr size_t kUndoLimit = 100;
// The size of the buffer StreamIn lends the callback, and the most StreamOut offers it in one
// call.
constexpr int32_t kStreamChunk = 4096;

// Registering the same name again returns the same id, so this can be called wherever the id is
// needed and nothing has to be stored.
uint32_t RtfFormat() { return RegisterClipboardFormat(CF_RTF); }

// One piece of a laid-out line: text of one run (never crossing a run), placed at x.
struct Piece {
    size_t start = 0;  // document position of its first character
    std::u16string text;
    // Not owned: it points at the format of a run inside the document that was laid out. Once that
    // document is edited or replaced, the lines must be laid out again before they are drawn.
    const rt::CharFormat* format = nullptr;
    Font font;
    // Relative to the line's left edge, so the alignment offset in Line::left has to be added when
    // drawing.
    int x = 0;
    int width = 0;
    int ascent = 0;
};
struct Line {
    size_t start = 0, end = 0;  // positions; end excludes the paragraph mark
    // False where the line was wrapped or ended by a line break. The next line then starts at this
    // line's end position, and LineOf uses this flag to decide which of the two owns that
    // position.
    bool paragraphEnd = false;  // the line ends its paragraph
    // top counts from the top of the whole layout, not from the window or page. Painting and
    // format-range each subtract their own origin.
    int top = 0, height = 0, ascent = 0;
    int left = 0;  // x where the line's first piece starts (alignment)
    std::vector<Piece> pieces;
};

// Fonts by format at one resolution.
class FontCache {
public:
    // Returns the cached font for this look at this resolution, creating it on first use. Colour
    // is left out of the key because it is set on the context when drawing, so runs that differ
    // only in colour share one font.
    Font Get(const rt::CharFormat& f, int dpi) {
        std::string key = f.face;
        key += '/' + std::to_string(f.sizeTwips) + '/' + std::to_string(dpi) + (f.bold ? "b" : "") +
               (f.italic ? "i" : "") + (f.underline ? "u" : "");
        auto it = fonts_.find(key);
        if (it != fonts_.end()) return it->second;
        LogFont lf;
        // Twips are 1/1440 inch, and adding 720 rounds to the nearest pixel: 200 twips at 96 dpi
        // give (19200 + 720) / 1440 = 13. The minus sign asks for character height rather than
        // cell height, and the minimum of 1 avoids a height of 0, which would select a default
        // size. The 64-bit product keeps large sizes at printer resolutions from overflowing.
        lf.height = -std::max(1, int((int64_t(f.sizeTwips) * dpi + 720) / 1440));
        lf.weight = f.bold ? FW_BOLD : FW_NORMAL;
        lf.italic = f.italic;
        lf.underline = f.underline;
        lf.faceName = ToWide(f.face);
        Font font = Font::Create(lf);
        fonts_.emplace(key, font);
        return font;
    }
    void Clear() { fonts_.clear(); }

private:
    std::map<std::string, Font> fonts_;
};

// Vertical metrics of a font in the context's pixels. metricsOf leaves the width at 0, as the
// callers measure text separately.
struct TextMeasure {
    int width = 0, ascent = 0, height = 0;
};

// Lays out a document in a context's device pixels at a width; dpi turns twips into pixels.
std::vector<Line> LayOut(const rt::Document& doc, DeviceContext& dc, FontCache& fonts, int width, int dpi,
                         bool rightToLeft, const rt::CharFormat& emptyFormat) {
    // Each paragraph yields at least one line, even when it is empty. Callers that take the first
    // or last line rely on this and on the document having a paragraph.
    std::vector<Line> lines;
    int y = 0;
    size_t pos = 0;
    // Tab stops stand half an inch apart, 48 pixels at 96 dpi. The minimum of 1 protects the
    // division by tabStop below.
    const int tabStop = std::max(1, dpi / 2);
    for (size_t pi = 0; pi < doc.paragraphs.size(); ++pi) {
        const rt::Paragraph& para = doc.paragraphs[pi];
        Line line;
        line.start = pos;
        int x = 0;
        // Selects the font as a side effect, so code that measures text after calling place or
        // finish must not assume its own font is still selected.
        auto metricsOf = [&](const Font& font) {
            dc.SelectFont(font);
            TextMetrics tm;
            dc.GetTextMetrics(&tm);
            return TextMeasure{0, int(tm.ascent), int(tm.height)};
        };
        // Closes the current line, fixes its alignment and top, and starts a new one at the
        // position where this one ended. Since it also resets x to 0, the wrapping code can go on
        // placing text straight after the call.
        auto finish = [&](size_t end, bool paraEnd) {
            line.end = end;
            line.paragraphEnd = paraEnd;
            if (line.pieces.empty()) {
                // A line without pieces has no height yet, so it borrows the metrics of the format
                // at its position. This is what gives an empty paragraph its height and the caret
                // something to stand on.
                rt::FormatSpan fs = rt::GetFormat(doc, line.start, line.start, emptyFormat);
                TextMeasure m = metricsOf(fonts.Get(fs.format, dpi));
                line.height = m.height;
                line.ascent = m.ascent;
            }
            int used = 0;
            for (const Piece& p : line.pieces) used = std::max(used, p.x + p.width);
            rt::Align a = para.align;
            // In a right-to-left control, left and right trade places, while centred text stays
            // centred.
            if (rightToLeft) a = a == rt::Align::Left ? rt::Align::Right : a == rt::Align::Right ? rt::Align::Left : a;
            // With a width of 300 and 100 pixels used, right alignment starts at 200 and centring
            // at 100. Content wider than the line would give a negative offset, so it is held at 0
            // and runs over on the right.
            line.left = a == rt::Align::Right    ? std::max(0, width - used)
                        : a == rt::Align::Center ? std::max(0, (width - used) / 2)
                                                 : 0;
            line.top = y;
            // Advancing by at least one pixel keeps the tops strictly increasing, even if a font
            // reports no height.
            y += std::max(1, line.height);
            lines.push_back(std::move(line));
            // The moved-from line must be reset before reuse, or height and ascent of the finished
            // line would carry over into the next one.
            line = Line{};
            line.start = end;
            x = 0;
        };
        // Appends a piece at x and raises the line's ascent and height to the tallest font placed
        // so far. Pieces keep their own ascent so that DrawLines can bring mixed sizes onto one
        // baseline.
        auto place = [&](size_t start, std::u16string_view text, const rt::CharFormat& f, const Font& font, int w) {
            TextMeasure m = metricsOf(font);
            line.ascent = std::max(line.ascent, m.ascent);
            line.height = std::max(line.height, m.height);
            Piece p;
            p.start = start;
            p.text = std::u16string(text);
            // The reference must belong to a run of the document, not to a temporary, because the
            // piece keeps the address after LayOut returns.
            p.format = &f;
            p.font = font;
            p.x = x;
            p.width = w;
            p.ascent = m.ascent;
            line.pieces.push_back(std::move(p));
            x += w;
        };
        size_t at = pos;
        for (const rt::TextRun& run : para.runs) {
            Font font = fonts.Get(run.format, dpi);
            dc.SelectFont(font);
            std::u16string_view t = run.text;
            size_t i = 0;
            while (i < t.size()) {
                char16_t c = t[i];
                if (c == u'\v') {  // line break inside the paragraph
                    // The empty piece is placed only so that the font of the break counts towards
                    // the line's height, then removed again because there is nothing to draw.
                    place(at + i, u"", run.format, font, 0);
                    line.pieces.pop_back();
                    // The line's range includes the break character, so the next line starts just
                    // after it. If the break is the last character of the paragraph, the closing
                    // finish adds an empty line for the caret.
                    finish(at + i + 1, false);
                    ++i;
                    continue;
                }
                if (c == u'\t') {
                    // The next stop strictly to the right of x: with stops of 48, x = 50 goes to
                    // 96, and x = 48 also goes to 96, so a tab has a width even when it starts on
                    // a stop.
                    int next = (x / tabStop + 1) * tabStop;
                    // A tab that would pass the right edge moves to a new line and reaches the
                    // first stop there. On a line that is still empty it is placed regardless,
                    // since wrapping would gain nothing.
                    if (next > width && !line.pieces.empty()) {
                        finish(at + i, false);
                        next = tabStop;
                    }
                    place(at + i, u"\t", run.format, font, next - x);
                    ++i;
                    continue;
                }
                // A word with the blanks after it.
                size_t j = i;
                while (j < t.size() && t[j] != u' ' && t[j] != u'\t' && t[j] != u'\v') ++j;
                // The word ends at j and its blanks at k. Both are kept in one piece, but only the
                // word decides about wrapping.
                size_t k = j;
                while (k < t.size() && t[k] == u' ') ++k;
                // Finishing an empty line measures with the font of that position's format, which
                // may differ from this run's, so the font is selected again before measuring.
                dc.SelectFont(font);
                int wordW = dc.GetTextExtent(t.substr(i, j - i)).cx;
                int fullW = dc.GetTextExtent(t.substr(i, k - i)).cx;
                // Blanks may hang over the right edge: at width 100 and x = 60, a word of 38
                // pixels stays although its blank brings it to 102, and the next word wraps. On an
                // empty line x is 0, so no blank line is produced in front of a long word.
                if (x > 0 && x + wordW > width) finish(at + i, false);
                if (wordW > width && j > i) {
                    // Longer than a line: as many characters as fit, at least one.
                    size_t n = 1;
                    while (i + n < j && x + dc.GetTextExtent(t.substr(i, n + 1)).cx <= width) ++n;
                    // When n covers the whole word, as with one very wide character, nothing is
                    // left to split and the normal placement below takes it with its blanks.
                    if (n < j - i) {
                        place(at + i, t.substr(i, n), run.format, font, dc.GetTextExtent(t.substr(i, n)).cx);
                        finish(at + i + n, false);
                        i += n;
                        continue;
                    }
                }
                place(at + i, t.substr(i, k - i), run.format, font, fullW);
                i = k;
            }
            at += t.size();
        }
        finish(at, true);
        // The paragraph mark takes up one position: after a first paragraph "ab" at 0 to 2, the
        // second one starts at 3. The caret and selection positions count the same way.
        pos = at + 1;
    }
    return lines;
}

// The x of a position inside a line, relative to the line's left edge.
int XOf(DeviceContext& dc, const Line& line, size_t pos) {
    for (const Piece& p : line.pieces) {
        if (pos < p.start) return p.x;
        if (pos <= p.start + p.text.size()) {
            // A tab has no measurable text of its own, so its two edges come from the width the
            // layout gave it.
            if (p.text == u"\t") return pos == p.start ? p.x : p.x + p.width;
            dc.SelectFont(p.font);
            return p.x + dc.GetTextExtent(std::u16string_view(p.text).substr(0, pos - p.start)).cx;
        }
    }
    // Reached for positions behind the last piece, such as the one after a line break character,
    // and for lines without pieces, where the result is 0.
    int end = 0;
    for (const Piece& p : line.pieces) end = std::max(end, p.x + p.width);
    return end;
}

// The control behind the window class. Edits follow one pattern: Snapshot while the old state is
// intact, alter doc_, then call Changed, which brings caret, text, layout and notifications back
// into step. anchor_ and caret_ come from the base class and may stand in either order, so code
// that needs a range asks SelLo and SelHi.
class RichEdit final : public detail::CaretTextControl {
public:
    std::u16string_view ClassName() const override { return RICHEDIT_CLASS; }

    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_CREATE:
                default_.face = "Arial";
                default_.sizeTwips = 200;
                SetClassCursor(Cursor::System(IDC_IBEAM));
                // The default format has to be filled in first, because the initial text is
                // converted with it. The document is set directly here, so creation sends no
                // change notifications and leaves no undo step.
                if (!GetText().empty()) doc_ = rt::FromPlainText(GetText(), default_);
                return Control::WindowProc(msg, wp, lp);
            case WM_SETTEXT:
                // A null pointer counts as empty text. Replacing the whole text this way drops the
                // undo steps, whose positions and content belong to the former document.
                doc_ =
                    rt::FromPlainText(lp ? std::u16string_view(reinterpret_cast<const char16_t*>(lp)) : u"", default_);
                anchor_ = caret_ = 0;
                undo_.clear();
                Changed();
                return 1;
            case WM_GETTEXTLENGTH:
            case WM_GETTEXT: return Control::WindowProc(msg, wp, lp);
            case EM_GETTEXTLENGTHEX: return LRESULT(doc_.TextLength());
            case EM_GETSEL: {
                auto lo = uint32_t(SelLo()), hi = uint32_t(SelHi());
                if (wp) *reinterpret_cast<uint32_t*>(wp) = lo;
                if (lp) *reinterpret_cast<uint32_t*>(lp) = hi;
                // The packed result has 16 bits for each end, so larger positions are held at
                // 0xFFFF. Callers with long texts get the full values through the two pointers or
                // from EM_EXGETSEL.
                return LRESULT(MAKELPARAM(int(std::min<uint32_t>(lo, 0xFFFF)), int(std::min<uint32_t>(hi, 0xFFFF))));
            }
            case EM_EXGETSEL:
                if (auto* cr = reinterpret_cast<CharRange*>(lp)) *cr = {int32_t(SelLo()), int32_t(SelHi())};
                return 0;
            case EM_SETSEL: SetSel(intptr_t(wp), intptr_t(lp)); return 0;
            case EM_EXSETSEL: {
                auto* cr = reinterpret_cast<const CharRange*>(lp);
                if (cr) SetSel(cr->cpMin, cr->cpMax);
                return LRESULT(SelHi());
            }
            case EM_REPLACESEL:
                // Passed without the user flag, so a program can replace text even while the
                // control is read-only.
                ReplaceSel(lp ? std::u16string_view(reinterpret_cast<const char16_t*>(lp)) : u"", wp != 0);
                return 0;
            case EM_SETREADONLY:
                ModifyStyle(wp ? 0 : ES_READONLY, wp ? ES_READONLY : 0);
                Invalidate(true);
                return 1;
            // Zero or a negative limit selects 65536 instead of forbidding input. EM_LIMITTEXT
            // treats zero the same way.
            case EM_EXLIMITTEXT: limit_ = lp > 0 ? size_t(lp) : size_t(65536); return 0;
            case EM_LIMITTEXT: limit_ = wp ? size_t(wp) : size_t(65536); return 0;
            case EM_GETLIMITTEXT: return LRESULT(limit_);
            case EM_GETMODIFY: return modified_ ? 1 : 0;
            case EM_SETMODIFY: modified_ = wp != 0; return 0;
            case EM_CANUNDO: return undo_.empty() ? 0 : 1;
            case WM_UNDO:
            case EM_UNDO: return Undo() ? 1 : 0;
            case EM_EMPTYUNDOBUFFER: undo_.clear(); return 0;
            case EM_CANPASTE: return CanPaste(uint32_t(wp)) ? 1 : 0;
            case EM_SETEVENTMASK: {
                uint32_t old = eventMask_;
                eventMask_ = uint32_t(lp);
                return LRESULT(old);
            }
            case EM_GETEVENTMASK: return LRESULT(eventMask_);
            case EM_HIDESELECTION:
                hideSel_ = wp != 0;
                Invalidate(true);
                return 0;
            case EM_SETBKGNDCOLOR: {
                COLORREF old = background_.value_or(GetSysColor(COLOR_WINDOW));
                // A nonzero wp returns to the system colour, and only otherwise is lp read as a
                // colour. The answer is the colour in effect before the call.
                if (wp)
                    background_.reset();
                else
                    background_ = COLORREF(lp);
                Invalidate(true);
                return LRESULT(old);
            }
            case EM_GETLINECOUNT: return LRESULT(ScreenLines().size());
            case EM_SETCHARFORMAT: return SetCharFormat(uint32_t(wp), reinterpret_cast<const void*>(lp)) ? 1 : 0;
            case EM_GETCHARFORMAT: return LRESULT(GetCharFormat(uint32_t(wp), reinterpret_cast<void*>(lp)));
            case EM_SETPARAFORMAT: {
                auto* pf = reinterpret_cast<const ParaFormat*>(lp);
                if (!pf) return 0;
                if (pf->dwMask & PFM_ALIGNMENT) {
                    Snapshot();
                    // Alignment values other than centre and right fall back to left.
                    rt::Align a = pf->wAlignment == PFA_CENTER  ? rt::Align::Center
                                  : pf->wAlignment == PFA_RIGHT ? rt::Align::Right
                                                                : rt::Align::Left;
                    rt::SetAlignment(doc_, SelLo(), SelHi(), a);
                    Changed();
                }
                return 1;
            }
            case EM_GETPARAFORMAT: {
                auto* pf = reinterpret_cast<ParaFormat*>(lp);
                if (!pf) return 0;
                rt::TextPos a = rt::Locate(doc_, SelLo()), b = rt::Locate(doc_, SelHi());
                rt::Align first = doc_.paragraphs[a.paragraph].align;
                bool uniform = true;
                // The mask reports alignment only if the paragraphs touched by the selection
                // agree. wAlignment still carries that of the first one, so callers have to look
                // at the mask before using it.
                for (size_t i = a.paragraph; i <= b.paragraph; ++i)
                    uniform = uniform && doc_.paragraphs[i].align == first;
                pf->wAlignment = first == rt::Align::Center  ? PFA_CENTER
                                 : first == rt::Align::Right ? PFA_RIGHT
                                                             : PFA_LEFT;
                pf->dwMask = uniform ? PFM_ALIGNMENT : 0;
                return LRESULT(pf->dwMask);
            }
            case EM_STREAMIN: return StreamIn(uint32_t(wp), reinterpret_cast<EditStream*>(lp));
            case EM_STREAMOUT: return StreamOut(uint32_t(wp), reinterpret_cast<EditStream*>(lp));
            case EM_FORMATRANGE: return FormatRangeMsg(wp != 0, reinterpret_cast<FormatRange*>(lp));
            case WM_CLEAR:
                if (SelLo() != SelHi()) ReplaceSel(u"", true, true);
                return 0;
            case WM_COPY: CopySel(); return 0;
            case WM_CUT:
                // The selection is removed only after the copy succeeded, so a clipboard that
                // cannot be opened does not cost the user the text.
                if (!ReadOnly() && CopySel()) ReplaceSel(u"", true, true);
                return 0;
            case WM_PASTE: Paste(); return 0;
            case WM_SIZE: Relayout(); return Control::WindowProc(msg, wp, lp);
            case WM_SETFOCUS:
            // Both the caret and the selection highlight depend on focus when painted, so gaining
            // or losing it needs a repaint.
            case WM_KILLFOCUS: Invalidate(true); return 0;
            case WM_VSCROLL: OnVScroll(LOWORD(wp), HIWORD(wp)); return 0;
            case WM_MOUSEWHEEL: ScrollTo(topY_ - GET_WHEEL_DELTA_WPARAM(wp) / 120 * 3 * LineStep()); return 0;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                typing_ = false;  // a click ends the typing that one undo step takes back
                return CaretTextDefault(msg, wp, lp);
            default: return CaretTextDefault(msg, wp, lp);
        }
    }

protected:
    // Draws background, border, text and caret in that order. The caret is part of the picture
    // rather than a separate system caret, so code that moves it must invalidate the control.
    void Paint(DeviceContext& dc) override {
        Rect rc = GetClientRect();
        if (GetStyle() & WS_VSCROLL) rc.right -= GetSystemMetrics(SM_CXVSCROLL);
        if (GetExStyle() & WS_EX_TRANSPARENT) {
            // Transparent: what the parent drew under the control shows through.
            if (Window* parent = GetParent()) {
                Bitmap under = parent->GetBackingImage();
                Rect at = parent->ScreenToClient(GetWindowRect());
                DeviceContext src = DeviceContext::ForBitmap(under);
                dc.BitBlt(0, 0, rc.Width(), rc.Height(), &src, at.left, at.top, SRCCOPY);
            }
        } else {
            if (background_)
                dc.FillRect(rc, Brush::CreateSolid(*background_));
            else
                detail::PrepareControlColors(*this, dc, WM_CTLCOLOREDIT, rc, COLOR_WINDOW, COLOR_WINDOWTEXT);
        }
        if (GetStyle() & WS_BORDER) dc.FrameRect(rc, Brush::CreateSolid(0));
        Rect tr = TextRect();
        // Set after the border is drawn, so that partly scrolled lines cannot paint over the
        // frame.
        dc.IntersectClipRect(tr);
        dc.SetBkMode(TRANSPARENT);
        const auto& lines = ScreenLines();
        bool focus = GetFocus() == this;
        // The selection shows while the control has focus, or at other times if ES_NOHIDESEL is
        // set. EM_HIDESELECTION overrides both. Passing 0 for both ends draws no highlight.
        bool showSel = !hideSel_ && (focus || (GetStyle() & ES_NOHIDESEL));
        DrawLines(dc, lines, tr.left, tr.top - topY_, tr, showSel ? SelLo() : 0, showSel ? SelHi() : 0);
        if (focus) {
            size_t li = LineOfCaret(lines);
            const Line& l = lines[li];
            int x = tr.left + l.left + XOf(dc, l, caret_);
            int y = tr.top - topY_ + l.top;
            dc.FillRect({x, y, x + 1, y + l.height}, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }

private:
    // One undo step: the document and the selection as they were before an edit. The copy is
    // complete, so restoring needs no knowledge of what the edit did.
    struct State {
        rt::Document doc;
        size_t anchor = 0, caret = 0;
    };

    bool ReadOnly() const { return GetStyle() & ES_READONLY; }
    size_t SelLo() const { return std::min(anchor_, caret_); }
    size_t SelHi() const { return std::max(anchor_, caret_); }
    int ScreenDpi() const { return DeviceContext::CreateDisplay().GetDeviceCaps(LOGPIXELSY); }

    // The area for text in client coordinates. Layout, painting, hit testing and scrolling all
    // take their width, height or origin from here, so a change to the insets stays consistent. A
    // control too small for its insets gets an empty rectangle, not a reversed one.
    Rect TextRect() const {
        Rect r = GetClientRect();
        if (GetStyle() & WS_VSCROLL) r.right -= GetSystemMetrics(SM_CXVSCROLL);
        int inset = (GetStyle() & WS_BORDER) ? 2 : 1;
        r.Inflate(-inset, -inset);
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        return r;
    }

    // Lays out on demand and keeps the result until layoutValid_ is cleared. The reference refers
    // to a member that the next layout overwrites, so it must not be used after an edit.
    const std::vector<Line>& ScreenLines() {
        if (!layoutValid_) {
            DeviceContext dc = DeviceContext::CreateDisplay();
            // The width is at least 1 so that a collapsed control can still be laid out.
            lines_ = LayOut(doc_, dc, fonts_, std::max(1, TextRect().Width()), ScreenDpi(),
                            GetExStyle() & WS_EX_RTLREADING, default_);
            layoutValid_ = true;
        }
        return lines_;
    }
    void Relayout() {
        layoutValid_ = false;
        ScreenLines();
        // A taller box shows more of the text: it never keeps lines scrolled out above while room is left
        // below the last one (after typing, a box made taller still showed its first lines cut off).
        topY_ = std::clamp(topY_, 0, std::max(0, TotalHeight() - TextRect().Height()));
        UpdateScrollBar();
        Invalidate(true);
    }
    int TotalHeight() {
        const auto& l = ScreenLines();
        return l.back().top + l.back().height;
    }
    // The height of the first line serves as the scroll step for the whole text, whatever sizes
    // follow.
    int LineStep() { return std::max(1, ScreenLines().front().height); }

    void UpdateScrollBar() {
        if (!(GetStyle() & WS_VSCROLL)) return;
        ScrollInfo si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        // A scroll bar's highest position is nMax - nPage + 1. With 500 pixels of text and a page
        // of 200, nMax is 499 and the thumb stops at 300, the same limit ScrollTo computes.
        si.nMax = std::max(0, TotalHeight() - 1);
        si.nPage = uint32_t(std::max(1, TextRect().Height()));
        si.nPos = topY_;
        SetScrollInfo(this, SB_VERT, si, true);
    }
    void ScrollTo(int y) {
        int maxTop = std::max(0, TotalHeight() - TextRect().Height());
        y = std::clamp(y, 0, maxTop);
        // Returning early when nothing moves saves a repaint, for example when scrolling on at
        // either end.
        if (y == topY_) return;
        topY_ = y;
        UpdateScrollBar();
        Invalidate(true);
    }
    void OnVScroll(int code, int pos) {
        int page = std::max(1, TextRect().Height());
        switch (code) {
            case SB_LINEUP: ScrollTo(topY_ - LineStep()); break;
            case SB_LINEDOWN: ScrollTo(topY_ + LineStep()); break;
            case SB_PAGEUP: ScrollTo(topY_ - page); break;
            case SB_PAGEDOWN: ScrollTo(topY_ + page); break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: ScrollTo(pos); break;
            case SB_TOP: ScrollTo(0); break;
            // Deliberately too large a target: ScrollTo cuts it back to the last full page.
            case SB_BOTTOM: ScrollTo(TotalHeight()); break;
            default: break;
        }
    }

    static size_t LineOf(const std::vector<Line>& lines, size_t pos, bool preferNext) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            if (pos < l.start) return i ? i - 1 : 0;
            if (pos < l.end || (pos == l.end && (l.paragraphEnd || !preferNext || i + 1 == lines.size()))) return i;
        }
        return lines.size() - 1;
    }
    size_t LineOfCaret(const std::vector<Line>& lines) const { return LineOf(lines, caret_, true); }

    void ScrollToCaret() override {
        // Without vertical scrolling enabled by either style, the view stays where it is even if
        // the caret leaves it.
        if (!(GetStyle() & ES_AUTOVSCROLL) && !(GetStyle() & WS_VSCROLL)) return;
        const auto& lines = ScreenLines();
        const Line& l = lines[LineOfCaret(lines)];
        int h = TextRect().Height();
        // Moves just far enough: a line above the view is brought to its top edge, one below it to
        // its bottom edge, and a line already in view causes no scrolling.
        if (l.top < topY_)
            ScrollTo(l.top);
        else if (l.top + l.height > topY_ + h)
            ScrollTo(l.top + l.height - h);
    }

    // Maps a client point to the nearest caret position. Points above the text fall on the first
    // line and points below it on the last; OnKey also uses this to move the caret between lines.
    size_t HitTest(Point p) override {
        Rect tr = TextRect();
        const auto& lines = ScreenLines();
        int y = p.y - tr.top + topY_;
        size_t li = 0;
        while (li + 1 < lines.size() && y >= lines[li].top + lines[li].height) ++li;
        const Line& l = lines[li];
        DeviceContext dc = DeviceContext::CreateDisplay();
        int x = p.x - tr.left - l.left;
        size_t best = l.start;
        int bestDist = std::abs(x - XOf(dc, l, l.start));
        for (size_t pos = l.start + 1; pos <= l.end; ++pos) {
            int d = std::abs(x - XOf(dc, l, pos));
            // The strict comparison lets the earlier position win a tie. On a line closed by a
            // line break, the places before and after the break share one x, and a click there
            // stays in front of the break and so on this line.
            if (d < bestDist) {
                bestDist = d;
                best = pos;
            }
        }
        return best;
    }

    // Draws laid-out lines with their top-left at (ox, oy); characters in [selLo, selHi) highlighted.
    static void DrawLines(DeviceContext& dc, const std::vector<Line>& lines, int ox, int oy, const Rect& clip,
                          size_t selLo, size_t selHi, size_t first = 0, size_t last = SIZE_MAX) {
        for (size_t li = first; li < lines.size() && li <= last; ++li) {
            const Line& l = lines[li];
            int y = oy + l.top;
            // Lines are ordered by top, so nothing after this one can be visible. Lines above the
            // clip are merely skipped.
            if (y >= clip.bottom) break;
            if (y + l.height <= clip.top) continue;
            for (const Piece& p : l.pieces) {
                int x = ox + l.left + p.x;
                // Shifts smaller fonts down to the common baseline: with a line ascent of 20 and a
                // piece ascent of 12, the piece is drawn 8 pixels lower.
                int base = y + l.ascent - p.ascent;
                dc.SelectFont(p.font);
                COLORREF color = p.format->autoColor ? GetSysColor(COLOR_WINDOWTEXT) : p.format->color;
                size_t ps = p.start, pe = p.start + p.text.size();
                // Clamping the selection to the piece leaves a < b only where they overlap. For a
                // piece covering 10 to 15 and a selection of 12 to 20, a is 12 and b is 15: two
                // characters keep their colour and three are highlighted.
                size_t a = std::clamp(selLo, ps, pe), b = std::clamp(selHi, ps, pe);
                if (a < b) {
                    int x0 = x + XOfPiece(dc, p, a), x1 = x + XOfPiece(dc, p, b);
                    dc.FillRect({x0, y, x1, y + l.height}, GetSysColorBrush(COLOR_HIGHLIGHT));
                }
                // A tab has no glyph to draw, but the highlight above has already covered its
                // width.
                if (p.text == u"\t") continue;
                std::u16string_view t = p.text;
                if (a < b) {
                    dc.SetTextColor(color);
                    if (a > ps) dc.TextOut(x, base, t.substr(0, a - ps));
                    if (pe > b) dc.TextOut(x + XOfPiece(dc, p, b), base, t.substr(b - ps));
                    dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
                    dc.TextOut(x + XOfPiece(dc, p, a), base, t.substr(a - ps, b - a));
                } else {
                    dc.SetTextColor(color);
                    dc.TextOut(x, base, t);
                }
            }
        }
    }
    // Like XOf, but within one piece and relative to its left edge. It selects the piece's font
    // itself, so it does not depend on what was drawn before.
    static int XOfPiece(DeviceContext& dc, const Piece& p, size_t pos) {
        if (p.text == u"\t") return pos == p.start ? 0 : p.width;
        dc.SelectFont(p.font);
        return dc.GetTextExtent(std::u16string_view(p.text).substr(0, pos - p.start)).cx;
    }

    // A negative start collapses the selection at the caret, and a negative end means the end of
    // the text. The ends are not sorted: 5 and 2 put the anchor at 5 and the caret at 2, so
    // extending by keyboard continues from 2.
    void SetSel(intptr_t start, intptr_t end) {
        size_t n = doc_.TextLength();
        if (start < 0) {
            anchor_ = caret_;
        } else if (start == 0 && end == -1) {
            anchor_ = 0;
            caret_ = n;
        } else {
            anchor_ = std::min(size_t(start), n);
            caret_ = end < 0 ? n : std::min(size_t(end), n);
        }
        // Moving the selection ends the current typing step and discards a format chosen for the
        // old caret position.
        typing_ = false;
        pending_.reset();
        ScrollToCaret();
        Invalidate(true);
    }

    // Must run before the document is altered, as it stores the state to return to. While typing
    // continues, the snapshot taken at its first character already holds that state, so typing
    // "abc" adds one step. An edit passed without the typing flag adds its own step and ends the
    // run.
    void Snapshot(bool typing = false) {
        if (typing && typing_ && !undo_.empty()) return;
        undo_.push_back({doc_, anchor_, caret_});
        if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
        typing_ = typing;
    }
    bool Undo() {
        if (undo_.empty()) return false;
        State s = std::move(undo_.back());
        undo_.pop_back();
        // From here until Changed clears the layout, the pieces in lines_ point at formats of the
        // replaced document, so nothing may be drawn in between.
        doc_ = std::move(s.doc);
        anchor_ = s.anchor;
        caret_ = s.caret;
        typing_ = false;
        modified_ = true;
        Changed();
        return true;
    }

    // The common last part of the edits. The document is normalized and the caret brought into
    // range before the layout is dropped, because scrolling to the caret lays the text out again
    // and looks the caret up in it.
    void Changed() {
        doc_.Normalize();
        size_t n = doc_.TextLength();
        anchor_ = std::min(anchor_, n);
        caret_ = std::min(caret_, n);
        // Gives the base class the new plain text, so that its copy keeps matching the document.
        SetText(doc_.PlainText());
        layoutValid_ = false;
        UpdateScrollBar();
        ScrollToCaret();
        Invalidate(true);
        uint32_t h = Handle();
        // The notifications go out last, when document, selection and scroll position agree, and
        // only if the owner asked for them through the event mask.
        if (eventMask_ & ENM_UPDATE) NotifyCommand(EN_UPDATE);
        if ((eventMask_ & ENM_CHANGE) && Window::FromHandle(h)) NotifyCommand(EN_CHANGE);
    }

    // The format for new text: the one picked with an empty selection if there is one, otherwise
    // that found at the start of the selection.
    rt::CharFormat TypingFormat() const {
        return pending_ ? *pending_ : rt::GetFormat(doc_, SelLo(), SelLo(), default_).format;
    }

    // Replaces the selection with plain text in the typing format. user: typed, pasted or cut (read-only
    // refuses it); canUndo: kept as an undo step.
    void ReplaceSel(std::u16string_view s, bool canUndo, bool user = false, bool typing = false) {
        if (user && ReadOnly()) {
            MessageBeep(0);
            return;
        }
        std::u16string in(s);
        if (!(GetStyle() & ES_MULTILINE)) {
            // A single-line control keeps only what precedes the first line end, so pasting
            // several lines inserts the first.
            size_t p = in.find_first_of(u"\r\n");
            if (p != std::u16string::npos) in.resize(p);
        }
        size_t lo = SelLo(), hi = SelHi();
        size_t keep = doc_.TextLength() - (hi - lo);
        // The limit applies to the resulting length. With a limit of 10, nine characters present
        // and two of them selected, seven remain and three may be added, so longer input is cut to
        // three.
        if (keep + in.size() > limit_) in.resize(limit_ > keep ? limit_ - keep : 0);
        // Nothing to insert and nothing to remove: leaving here avoids an empty undo step and a
        // false modified mark. An empty insert over a selection goes on and deletes it.
        if (in.empty() && lo == hi) return;
        // Read before the erase, since the format usually comes from the text about to be removed.
        rt::CharFormat f = TypingFormat();
        if (canUndo) Snapshot(typing);
        rt::Erase(doc_, lo, hi);
        size_t added = rt::InsertText(doc_, lo, in, f);
        // The caret follows the count the insertion reports rather than the length passed in.
        anchor_ = caret_ = lo + added;
        pending_.reset();
        modified_ = true;
        Changed();
    }
    // Inserts a document with its own formats in place of the selection, for pasted and streamed
    // content. It takes an undo step itself, so callers must not add another.
    void ReplaceSelWith(const rt::Document& piece) {
        Snapshot();
        size_t lo = SelLo();
        rt::Erase(doc_, lo, SelHi());
        size_t added = rt::InsertDocument(doc_, lo, piece);
        anchor_ = caret_ = lo + added;
        pending_.reset();
        modified_ = true;
        Changed();
    }

    bool CanPaste(uint32_t format) const {
        // Format 0 asks whether anything usable is on the clipboard. A specific format must be one
        // that Paste can handle and also be present.
        auto ok = [](uint32_t f) { return f == CF_UNICODETEXT || f == CF_TEXT || f == RtfFormat(); };
        if (format) return ok(format) && IsClipboardFormatAvailable(format);
        return IsClipboardFormatAvailable(RtfFormat()) || IsClipboardFormatAvailable(CF_UNICODETEXT) ||
               IsClipboardFormatAvailable(CF_TEXT);
    }
    bool CopySel() {
        if (SelLo() == SelHi()) return false;
        rt::Document piece = rt::Slice(doc_, SelLo(), SelHi());
        // The rich text is produced before the clipboard is opened, so the clipboard is not held
        // while the document is converted.
        std::string rtf = rt::WriteRtf(piece);
        if (!OpenClipboard(this)) return false;
        EmptyClipboard();
        SetClipboardData(RtfFormat(), Block(rtf.begin(), rtf.end()));
        std::u16string text = piece.PlainText();
        std::u16string crlf;
        for (char16_t c : text) {
            // The document marks a paragraph end with a single carriage return, while clipboard
            // text expects a pair: "a\rb" is passed on as "a\r\nb".
            if (c == u'\r')
                crlf += u"\r\n";
            else
                crlf += c;
        }
        SetClipboardData(CF_UNICODETEXT, UnicodeTextBlock(crlf));
        CloseClipboard();
        return true;
    }
    void Paste() {
        if (ReadOnly()) {
            MessageBeep(0);
            return;
        }
        DataObject data = ClipboardDataObject();
        if (auto rtf = data.Get(RtfFormat())) {
            std::string_view bytes(reinterpret_cast<const char*>(rtf->data()), rtf->size());
            // Clipboard memory may be larger than its content, so the data ends at the first zero
            // byte.
            if (size_t nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
            rt::Document piece;
            // Rich text is preferred because it keeps the formats. If it cannot be read, control
            // falls through to the plain text, which takes the typing format.
            if (rt::ReadRtf(bytes, piece, TypingFormat()).ok) {
                ReplaceSelWith(piece);
                return;
            }
        }
        if (auto text = data.Text()) ReplaceSel(*text, true, true);
    }

    // ---- Character formats ----
    static uint32_t ToFields(uint32_t cfm) {
        uint32_t m = 0;
        if (cfm & CFM_FACE) m |= rt::kFieldFace;
        if (cfm & CFM_SIZE) m |= rt::kFieldSize;
        if (cfm & CFM_BOLD) m |= rt::kFieldBold;
        if (cfm & CFM_ITALIC) m |= rt::kFieldItalic;
        if (cfm & CFM_UNDERLINE) m |= rt::kFieldUnderline;
        if (cfm & CFM_COLOR) m |= rt::kFieldColor;
        return m;
    }
    static uint32_t ToCfm(uint32_t fields) {
        uint32_t m = 0;
        if (fields & rt::kFieldFace) m |= CFM_FACE;
        if (fields & rt::kFieldSize) m |= CFM_SIZE;
        if (fields & rt::kFieldBold) m |= CFM_BOLD;
        if (fields & rt::kFieldItalic) m |= CFM_ITALIC;
        if (fields & rt::kFieldUnderline) m |= CFM_UNDERLINE;
        if (fields & rt::kFieldColor) m |= CFM_COLOR;
        return m;
    }
    template <typename CF>
    static void FromCf(const CF& cf, rt::CharFormat& f, std::string face) {
        f.face = std::move(face);
        f.sizeTwips = std::max<int32_t>(1, cf.yHeight);
        f.bold = cf.dwEffects & CFE_BOLD;
        f.italic = cf.dwEffects & CFE_ITALIC;
        f.underline = cf.dwEffects & CFE_UNDERLINE;
        f.autoColor = cf.dwEffects & CFE_AUTOCOLOR;
        f.color = f.autoColor ? 0 : (cf.crTextColor & 0xFFFFFF);
    }
    template <typename CF>
    static void ToCf(const rt::CharFormat& f, uint32_t mask, CF& cf) {
        cf.dwMask = mask;
        cf.dwEffects = (f.bold ? CFE_BOLD : 0) | (f.italic ? CFE_ITALIC : 0) | (f.underline ? CFE_UNDERLINE : 0) |
                       (f.autoColor ? CFE_AUTOCOLOR : 0);
        cf.yHeight = f.sizeTwips;
        cf.yOffset = 0;
        cf.crTextColor = f.autoColor ? 0 : f.color;
        cf.bCharSet = 0;
        cf.bPitchAndFamily = 0;
    }

    bool SetCharFormat(uint32_t scf, const void* p) {
        if (!p) return false;
        // The structure starts with its own size, and that size is what tells the narrow version
        // from the wide one. Other sizes are refused, as their layout is unknown here.
        uint32_t cb = *static_cast<const uint32_t*>(p);
        rt::CharFormat f;
        uint32_t mask = 0;
        if (cb == sizeof(CharFormatA)) {
            const auto& cf = *static_cast<const CharFormatA*>(p);
            FromCf(cf, f, std::string(cf.szFaceName, strnlen(cf.szFaceName, rt::kMaxFaceLength)));
            mask = ToFields(cf.dwMask);
        } else if (cb == sizeof(CharFormatW)) {
            const auto& cf = *static_cast<const CharFormatW*>(p);
            std::u16string_view face(cf.szFaceName);
            face = face.substr(0, std::min<size_t>(face.find(u'\0'), rt::kMaxFaceLength));
            FromCf(cf, f, FromWide(face));
            mask = ToFields(cf.dwMask);
        } else {
            return false;
        }
        if (scf & SCF_ALL) {
            Snapshot();
            // The default is changed along with the text, so empty paragraphs and text set later
            // take the same look.
            rt::MergeFormat(default_, f, mask);
            rt::ApplyFormat(doc_, 0, doc_.TextLength(), f, mask);
            Changed();
        } else if (scf & SCF_SELECTION) {
            if (SelLo() == SelHi()) {
                rt::CharFormat typing = TypingFormat();
                rt::MergeFormat(typing, f, mask);
                // With nothing selected there is no text to change, so the format waits for the
                // next insertion. It builds on the current typing format: setting bold and then
                // italic gives both.
                pending_ = typing;
                return true;
            }
            Snapshot();
            rt::ApplyFormat(doc_, SelLo(), SelHi(), f, mask);
            modified_ = true;
            Changed();
        } else {
            // Only the default changes here: existing runs keep their formats and no undo step is
            // taken. The layout is still dropped, because empty lines may take their height from
            // the default.
            rt::MergeFormat(default_, f, mask);
            layoutValid_ = false;
            Invalidate(true);
        }
        return true;
    }

    uint32_t GetCharFormat(uint32_t scf, void* p) {
        if (!p) return 0;
        uint32_t cb = *static_cast<const uint32_t*>(p);
        rt::FormatSpan fs;
        if (scf & SCF_SELECTION) {
            fs = rt::GetFormat(doc_, SelLo(), SelHi(), default_);
            // A format waiting for the next insertion is reported instead of the one in the text,
            // so a toolbar shows what typing will produce.
            if (SelLo() == SelHi() && pending_) fs.format = *pending_;
        } else {
            fs.format = default_;
        }
        // The mask names the properties that are uniform over the selection. A selection that is
        // partly bold comes back without the bold bit.
        uint32_t mask = ToCfm(fs.uniform);
        if (cb == sizeof(CharFormatA)) {
            auto& cf = *static_cast<CharFormatA*>(p);
            ToCf(fs.format, mask, cf);
            // Clearing the array first removes leftovers of a longer name the caller had there.
            std::memset(cf.szFaceName, 0, sizeof cf.szFaceName);
            std::memcpy(cf.szFaceName, fs.format.face.data(), std::min(fs.format.face.size(), rt::kMaxFaceLength));
        } else if (cb == sizeof(CharFormatW)) {
            auto& cf = *static_cast<CharFormatW*>(p);
            ToCf(fs.format, mask, cf);
            std::u16string face = ToWide(fs.format.face).substr(0, rt::kMaxFaceLength);
            std::fill(std::begin(cf.szFaceName), std::end(cf.szFaceName), u'\0');
            std::copy(face.begin(), face.end(), cf.szFaceName);
        } else {
            return 0;
        }
        return mask;
    }

    // ---- Streams ----
    LRESULT StreamIn(uint32_t sf, EditStream* es) {
        // Reads the whole source into memory before touching the document, so an error from the
        // callback or unreadable rich text leaves text, selection and undo steps as they were.
        if (!es || !es->pfnCallback) return 0;
        es->dwError = 0;
        std::string bytes;
        uint8_t buf[kStreamChunk];
        for (;;) {
            int32_t got = 0;
            uint32_t r = es->pfnCallback(es->dwCookie, buf, kStreamChunk, &got);
            if (r) {
                es->dwError = r;
                return 0;  // a failed source leaves the text as it was
            }
            // A callback that reports success but delivers nothing marks the end of the data.
            if (got <= 0) break;
            bytes.append(reinterpret_cast<const char*>(buf), size_t(std::min(got, kStreamChunk)));
        }
        rt::Document piece;
        if (sf & SF_RTF) {
            if (size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
            rt::ReadResult rr = rt::ReadRtf(bytes, piece, default_);
            if (!rr.ok) {
                es->dwError = uint32_t(-16);  // not rich text
                return 0;
            }
        } else if (sf & SF_UNICODE) {
            // Two bytes form one character, low byte first, whatever the machine's own order: 0x41
            // 0x00 is "A". An odd last byte is ignored, so five bytes give two characters.
            std::u16string text(bytes.size() / 2, u'\0');
            for (size_t i = 0; i < text.size(); ++i)
                text[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
            piece = rt::FromPlainText(text, default_);
        } else {
            piece = rt::FromPlainText(ToWide(bytes), default_);
        }
        size_t n = piece.TextLength();
        // Streaming into the selection is an ordinary edit that can be undone. Streaming the whole
        // text loads a new document, which starts unmodified, at the top and without undo steps.
        if (sf & SFF_SELECTION) {
            ReplaceSelWith(piece);
        } else {
            doc_ = std::move(piece);
            anchor_ = caret_ = 0;
            topY_ = 0;
            undo_.clear();
            pending_.reset();
            modified_ = false;
            Changed();
        }
        return LRESULT(n);
    }

    LRESULT StreamOut(uint32_t sf, EditStream* es) {
        if (!es || !es->pfnCallback) return 0;
        es->dwError = 0;
        rt::Document src = (sf & SFF_SELECTION) ? rt::Slice(doc_, SelLo(), SelHi()) : doc_;
        std::string bytes;
        LRESULT count = 0;
        if (sf & SF_RTF) {
            bytes = rt::WriteRtf(src);
            // Rich text is counted in bytes, the plain forms in characters after line ends have
            // been widened to pairs.
            count = LRESULT(bytes.size());
        } else {
            std::u16string text;
            for (char16_t c : src.PlainText()) {
                if (c == u'\r')
                    text += u"\r\n";
                else
                    text += c;
            }
            count = LRESULT(text.size());
            if (sf & SF_UNICODE) {
                bytes.reserve(text.size() * 2);
                for (char16_t c : text) {
                    // Written low byte first, matching what StreamIn expects.
                    bytes += char(c & 0xFF);
                    bytes += char(c >> 8);
                }
            } else {
                bytes = FromWide(text);
            }
        }
        size_t at = 0;
        while (at < bytes.size()) {
            int32_t n = int32_t(std::min<size_t>(kStreamChunk, bytes.size() - at));
            int32_t written = 0;
            uint32_t r = es->pfnCallback(es->dwCookie, reinterpret_cast<uint8_t*>(bytes.data() + at), n, &written);
            if (r) {
                es->dwError = r;
                break;
            }
            if (written <= 0) break;
            // The callback may take less than it was offered, and the rest is offered again. If
            // each call takes everything, 10000 bytes go out as 4096, 4096 and 1808. Taking
            // nothing ends the transfer.
            at += size_t(std::min(written, n));
        }
        return count;
    }

    // ---- Format-range ----
    LRESULT FormatRangeMsg(bool render, FormatRange* fr) {
        if (!fr) {
            fonts_.Clear();
            return 0;
        }
        DeviceContext* dc = fr->hdc ? fr->hdc : fr->hdcTarget;
        if (!dc || !*dc) return 0;
        int dpiX = std::max(1, dc->GetDeviceCaps(LOGPIXELSX)), dpiY = std::max(1, dc->GetDeviceCaps(LOGPIXELSY));
        auto px = [](int twips, int dpi) { return int((int64_t(twips) * dpi) / 1440); };
        Rect area{px(fr->rc.left, dpiX), px(fr->rc.top, dpiY), px(fr->rc.right, dpiX), px(fr->rc.bottom, dpiY)};
        size_t len = doc_.TextLength();
        size_t from = std::min<size_t>(size_t(std::max(0, fr->chrg.cpMin)), len);
        // A negative end means the whole rest of the text. Both ends are limited to the text
        // length.
        size_t to = fr->chrg.cpMax < 0 ? len : std::min<size_t>(size_t(fr->chrg.cpMax), len);
        FontCache fonts;
        int saved = dc->SaveDC();
        // The rectangle has been converted to device pixels, so the context must count in pixels
        // too. SaveDC above and RestoreDC below give the caller its own mapping, clipping and
        // alignment back.
        dc->SetMapMode(MM_TEXT);
        // The lines place their runs by their top-left corners, whatever alignment the caller left in the
        // context (a printer context measured for base-line text keeps TA_BASELINE | TA_UPDATECP).
        dc->SetTextAlign(TA_LEFT | TA_TOP | TA_NOUPDATECP);
        std::vector<Line> lines =
            LayOut(doc_, *dc, fonts, std::max(1, area.Width()), dpiY, GetExStyle() & WS_EX_RTLREADING, default_);
        // The whole document is laid out for each call, so line breaks do not depend on where a
        // page starts. The page begins with the complete line that holds the start position.
        size_t first = LineOf(lines, from, true);
        int top0 = lines[first].top;
        size_t last = first;
        // The first line is taken without a height check, so even a line taller than the page
        // moves the position on and a paging loop does not get stuck. Further lines must start
        // before the end of the range and fit completely.
        while (last + 1 < lines.size() && lines[last + 1].start < to &&
               lines[last + 1].top + lines[last + 1].height - top0 <= area.Height())
            ++last;
        if (render) {
            dc->SetBkMode(TRANSPARENT);
            dc->IntersectClipRect(area);
            DrawLines(*dc, lines, area.left, area.top - top0, area, 0, 0, first, last);
        }
        dc->RestoreDC(saved);
        int usedPx = lines[last].top + lines[last].height - top0;
        // Tells the caller how much height was used, converted back to twips: 960 pixels at 96 dpi
        // become 14400. This is set when only measuring as well.
        fr->rc.bottom = fr->rc.top + int((int64_t(usedPx) * 1440) / dpiY);
        size_t next = last + 1 < lines.size() ? lines[last + 1].start : len;
        // With a range of 0 to 500 and a next line at 320, the result is 320 and another page
        // follows. When the lines reach past the range, its end is returned instead.
        return LRESULT(std::min(next, std::max(to, from)));
    }

    // ---- Keys ----
    void SelectWord() override { SelectWordIn(doc_.PlainText(), u" \r\t"); }

    void OnChar(char16_t ch) override {
        if (ch == 8) {
            if (ReadOnly()) return MessageBeep(0);
            // Backspace without a selection widens it by one character to the left and then shares
            // the path that deletes a selection.
            if (anchor_ == caret_ && caret_ > 0) anchor_ = caret_ - 1;
            if (anchor_ != caret_) ReplaceSel(u"", true, true);
            return;
        }
        if (ch == 13) {
            // Return inserts the document's paragraph mark, but only in a multiline control that
            // asks for it. In other cases the key is dropped here and does not reach the text.
            if ((GetStyle() & ES_MULTILINE) && (GetStyle() & ES_WANTRETURN)) ReplaceSel(u"\r", true, true, true);
            return;
        }
        if (ch == 3 || ch == 22 || ch == 24 || ch == 26) {  // Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z
            // Sent as messages, so the shortcuts obey the same read-only and clipboard rules as
            // the commands from a menu.
            Send(ch == 3 ? WM_COPY : ch == 22 ? WM_PASTE : ch == 24 ? WM_CUT : EM_UNDO);
            return;
        }
        if (ch == 1) {  // Ctrl+A
            SetSel(0, -1);
            return;
        }
        // Other control characters are not text. Tab passes, as the layout knows how to place it.
        if (ch < 0x20 && ch != u'\t') return;
        ReplaceSel(std::u16string_view(&ch, 1), true, true, true);
    }

    bool OnKey(uint32_t vk) override {
        bool shift = GetKeyState(VK_SHIFT) < 0;
        bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // The older clipboard keys: Shift+Delete cuts, Ctrl+Insert copies and Shift+Insert pastes.
        // They are checked before the plain Delete below, which would otherwise take Shift+Delete.
        if ((vk == VK_DELETE && shift) || (vk == VK_INSERT && (shift || ctrl))) {
            Send(vk == VK_DELETE ? WM_CUT : ctrl ? WM_COPY : WM_PASTE);
            return true;
        }
        const auto& lines = ScreenLines();
        size_t n = doc_.TextLength();
        size_t li = LineOfCaret(lines);
        size_t to = caret_;
        // Finds the position in another line closest to the caret's x by testing a point at half
        // that line's height. topY_ is subtracted here and added again in HitTest, so lines
        // scrolled out of view work too.
        auto vertical = [&](size_t target) {
            DeviceContext dc = DeviceContext::CreateDisplay();
            int x = lines[li].left + XOf(dc, lines[li], caret_);
            Rect tr = TextRect();
            return HitTest({tr.left + x, tr.top - topY_ + lines[target].top + lines[target].height / 2});
        };
        switch (vk) {
            case VK_LEFT:
                // Without Shift, an arrow key first collapses a selection to its end on that side
                // and does not move any further. With Shift, the caret moves and the anchor stays.
                if (!shift && anchor_ != caret_)
                    to = SelLo();
                else if (to > 0)
                    --to;
                break;
            case VK_RIGHT:
                if (!shift && anchor_ != caret_)
                    to = SelHi();
                else if (to < n)
                    ++to;
                break;
            case VK_HOME: to = ctrl ? 0 : lines[li].start; break;
            case VK_END: to = ctrl ? n : lines[li].end; break;
            case VK_UP:
                if (li > 0) to = vertical(li - 1);
                break;
            case VK_DOWN:
                if (li + 1 < lines.size()) to = vertical(li + 1);
                break;
            case VK_DELETE:
                if (ReadOnly()) {
                    MessageBeep(0);
                    return true;
                }
                // Delete without a selection takes in the next character first. At the end of the
                // text the selection stays empty and nothing happens.
                if (anchor_ == caret_ && caret_ < n) ++caret_;
                if (anchor_ != caret_) ReplaceSel(u"", true, true);
                // Leaves at once because the edit has renewed the layout, and the line reference
                // and positions taken above no longer apply.
                return true;
            default: return false;
        }
        caret_ = to;
        // Leaving the anchor in place is what extends the selection. The rest mirrors SetSel: a
        // caret movement ends the typing step and drops the waiting format.
        if (!shift) anchor_ = to;
        typing_ = false;
        pending_.reset();
        ScrollToCaret();
        Invalidate(true);
        return true;
    }

    rt::Document doc_;
    rt::CharFormat default_;
    std::optional<rt::CharFormat> pending_;  // typing format set with an empty selection
    // The limit in force until a program sets one. ReplaceSel applies it to text being inserted.
    size_t limit_ = 32767;
    bool modified_ = false;
    bool hideSel_ = false;
    // True while the latest undo step belongs to typing that may still go on; Snapshot then adds
    // no further step.
    bool typing_ = false;
    uint32_t eventMask_ = 0;
    // Empty means that the colours are obtained the way other controls do it, through
    // WM_CTLCOLOREDIT.
    std::optional<COLORREF> background_;
    std::vector<State> undo_;
    FontCache fonts_;
    // The screen layout, usable only while layoutValid_ is true. Its pieces point into doc_.
    std::vector<Line> lines_;
    bool layoutValid_ = false;
    // Pixels of the layout hidden above the visible area.
    int topY_ = 0;
};

}  // namespace

// The static local runs the registration once, on the first call, so the start-up initializer
// below and explicit calls can both use this function.
void RegisterRichEditClass() {
    static const bool done =
        RegisterControlClass(RICHEDIT_CLASS, [] { return std::unique_ptr<Control>(new RichEdit); });
    (void)done;
}

namespace {
// Known by name as soon as the library is loaded, like the common controls.
const bool g_richEditRegistered = (RegisterRichEditClass(), true);
}  // namespace

}  // namespace platform::gui
