// RTF reader for the subset the rich-text control saves: fonts, colours, sizes, bold/italic/underline,
// alignment, paragraphs, line breaks, tabs, \u with \uc fallbacks and \'hh bytes in the document's code
// page. Unknown words are ignored, "\*" and other non-text destinations are skipped.
#include <algorithm>
#include <cstring>
#include <map>

#include "codepage1252.h"
#include "platform/richtext/rtf.h"
#include "platform/text.h"

namespace platform::richtext {

namespace detail {

// The function-local static is built on the first call and shared by later ones.
const SingleByteTable& Cp1252() {
    static const SingleByteTable table = [] {
        SingleByteTable t;
        std::string all(256, '\0');
        for (int b = 0; b < 256; ++b) all[size_t(b)] = char(b);
        std::u16string wide = platform::ToWide(all, 1252);
        for (int b = 0; b < 256; ++b) {
            char16_t c = size_t(b) < wide.size() ? wide[size_t(b)] : u'?';
            // Such a byte maps to the code unit of its own value, so it still has an entry in
            // toWide. Bytes below 0x80 are exempt because a real '?' is among them.
            if (b >= 0x80 && (c == u'\uFFFD' || c == u'?' || c == 0x1A)) c = char16_t(b);  // undefined bytes
            t.toWide[size_t(b)] = c;
        }
        // Runs downwards so that the lowest byte wins if two share a unit, and stops at 1 because
        // 0 in fromWide means no byte.
        for (int b = 255; b >= 1; --b) t.fromWide[t.toWide[size_t(b)]] = uint8_t(b);
        return t;
    }();
    return table;
}

}  // namespace detail

namespace {

// Where the characters of the current group go: into the document, a font name, the colour list,
// or nowhere.
enum class Dest : uint8_t { Text, FontTable, ColorTable, Skip };

// Everything a group can change and its closing brace undoes. Opening a group pushes a copy, so
// nested groups inherit all of it, Skip included. Code page, fonts and colours live in Reader and
// outlast groups.
struct State {
    CharFormat fmt;
    Align align = Align::Left;
    int uc = 1;
    Dest dest = Dest::Text;
};

// Bytes from 0x80 up are excluded because they need the code page, and control bytes because the
// main loop treats them separately.
bool IsPlainText(char c) { return uint8_t(c) >= 0x20 && uint8_t(c) < 0x80 && c != '\\' && c != '{' && c != '}'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSkippedDestination(std::string_view w) {
    static constexpr std::string_view kSkipped[] = {"stylesheet", "info",      "pict",    "header",
                                                    "headerl",    "headerr",   "headerf", "footer",
                                                    "footerl",    "footerr",   "footerf", "footnote",
                                                    "object",     "listtable", "falt",    "filetbl",
                                                    "revtbl",     "rsidtbl",   "xe",      "listoverridetable",
                                                    "themedata",  "generator", "pn",      "tc",
                                                    "bkmkstart",  "bkmkend",   "fldinst", "datastore"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), w) != std::end(kSkipped);
}

// Good for one Parse call, which moves the document out. in_ is only a view, so the bytes must
// outlive the reader. Text travels from bytes_ (undecoded) through pending_ (one format) into the
// runs of doc_'s last paragraph.
class Reader {
public:
    Reader(std::string_view in, const CharFormat& def) : in_(in), default_(def) {}

    ReadResult Parse(Document& out) {
        ReadResult r;
        if (in_.substr(0, 5) != "{\\rtf") {
            r.error = "not RTF: the text does not begin with {\\rtf";
            return r;
        }
        doc_.paragraphs.assign(1, Paragraph{});
        // This bottom entry is never popped, so Top() is valid throughout; a stack size of 1 means
        // no group is open.
        State root;
        root.fmt = default_;
        stack_.push_back(root);  // outside any group
        while (pos_ < in_.size() && !done_) {
            char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                // Decoded before the stack changes, because AddUnit takes the format from Top().
                FlushBytes();
                // The root entry counts too: with 200 groups open the size is 201, so the 201st
                // brace is refused.
                if (int(stack_.size()) > kMaxNesting) return Fail("groups nested too deeply");
                stack_.push_back(stack_.back());
                skip_ = 0;
            } else if (c == '}') {
                ++pos_;
                CloseGroup();
            } else if (c == '\\') {
                ++pos_;
                ControlWord();
            } else if (c == '\r' || c == '\n') {
                // Line breaks in the source carry no meaning. bytes_ is deliberately not flushed,
                // so \'hh bytes wrapped onto the next line are still decoded together.
                ++pos_;
            } else if (skip_ == 0 && bytes_.empty() && stack_.back().dest == Dest::Text && IsPlainText(c)) {
                // Fast path: a stretch of plain ASCII text goes in at once.
                size_t end = pos_ + 1;
                while (end < in_.size() && IsPlainText(in_[end])) ++end;
                // The conditions above let this stretch bypass Plain(): no fallback is left to
                // skip, and no undecoded bytes would have to come first.
                if (pending_.empty()) pendingFmt_ = Top().fmt;
                pending_.append(in_.begin() + ptrdiff_t(pos_), in_.begin() + ptrdiff_t(end));
                pos_ = end;
            } else {
                ++pos_;
                if (c == '\t') {
                    Char(u'\t');
                } else if (uint8_t(c) >= 0x80 || (stack_.back().dest == Dest::FontTable && c != ';')) {
                    // In the font table every character but ';' and tab takes this way, so names
                    // are collected as raw bytes.
                    Byte(uint8_t(c));
                } else if (uint8_t(c) >= 0x20) {
                    Plain(c);
                }
            }
        }
        if (stack_.size() > 1) {  // unterminated: keep what was read, as other readers do
            FlushBytes();
            Finish(stack_.back());
        }
        doc_.Normalize();
        // The only write to out; the failing returns come earlier and leave the caller's document
        // as it was.
        out = std::move(doc_);
        r.ok = true;
        return r;
    }

private:
    ReadResult Fail(const std::string& what) {
        ReadResult r;
        r.error = what + " at byte " + std::to_string(pos_);
        return r;
    }

    State& Top() { return stack_.back(); }

    void CloseGroup() {
        FlushBytes();
        skip_ = 0;
        if (stack_.size() <= 1) {  // a stray closing brace: nothing is open
            done_ = true;
            return;
        }
        State closing = stack_.back();
        // Keeps a name that was not ended by ';'.
        if (closing.dest == Dest::FontTable && !fontName_.empty()) CommitFont();
        stack_.pop_back();
        if (closing.dest == Dest::FontTable && Top().dest != Dest::FontTable) {
            // The default font is known now; text outside the table starts in it.
            auto it = fonts_.find(deff_);
            if (it != fonts_.end()) {
                // Groups still open were pushed before the table was read and hold the old face,
                // so each one is updated, not just the top.
                for (State& s : stack_)
                    if (s.dest == Dest::Text) s.fmt.face = it->second;
            }
        }
        if (stack_.size() == 1) {
            // The closing group's state is passed because it is already popped and its alignment
            // applies to the last paragraph. Input after this brace is not read.
            Finish(closing);
            done_ = true;
        } else if (!(closing.fmt == Top().fmt)) {
            // pending_ holds text of one format, so it is stored before text in the restored
            // format arrives.
            FlushText();
        }
    }

    void Finish(const State& last) {
        // No \par need follow the last paragraph, so its text and alignment are stored here.
        FlushText();
        doc_.paragraphs.back().align = last.align;
    }

    void ControlWord() {
        if (pos_ >= in_.size()) return;
        char c = in_[pos_];
        if (!IsLetter(c)) {
            ++pos_;
            Symbol(c);
            return;
        }
        size_t start = pos_;
        while (pos_ < in_.size() && IsLetter(in_[pos_]) && pos_ - start < 32) ++pos_;
        std::string_view word = in_.substr(start, pos_ - start);
        while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;  // overlong words are cut, not misread
        bool hasParam = false;
        bool negative = false;
        int64_t param = 0;
        // The minus belongs to the word only when a digit follows; otherwise it stays in the input
        // as text.
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && in_[pos_ + 1] >= '0' &&
            in_[pos_ + 1] <= '9') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            // Ten digits fit easily in 64 bits; further ones are consumed but ignored. 9999999999
            // is then clamped to 2147483647.
            if (digits < 10) param = param * 10 + (in_[pos_] - '0');
            ++digits;
            ++pos_;
            hasParam = true;
        }
        // One space ends the word and is swallowed; a second one is text.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        param = std::clamp<int64_t>(negative ? -param : param, INT32_MIN, INT32_MAX);
        Word(word, hasParam, int32_t(param));
    }

    bool Skipping() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        return false;
    }

    void Symbol(char c) {
        State& s = Top();
        switch (c) {
            case '\\':
            case '{':
            case '}':
                if (s.dest == Dest::FontTable) {
                    // Inside the font table an escaped character is part of the name.
                    Byte(uint8_t(c));
                } else {
                    Plain(c);
                }
                return;
            case '\'': {
                if (pos_ + 2 > in_.size()) {
                    pos_ = in_.size();
                    return;
                }
                int hi = Hex(in_[pos_]), lo = Hex(in_[pos_ + 1]);
                if (hi < 0 || lo < 0) return;  // malformed escape: left as ordinary text
                pos_ += 2;
                Byte(uint8_t(hi * 16 + lo));
                return;
            }
            case '*':
                FlushBytes();
                // Skips the rest of the group whatever word follows, since Word() returns early
                // for Skip.
                s.dest = Dest::Skip;
                return;
            case '~':
                FlushBytes();
                Char(u'\u00A0');
                return;
            case '_':
                FlushBytes();
                Char(u'\u2011');
                return;
            case '\r':
            case '\n':
                FlushBytes();
                // A backslash before a line break acts as \par. With CR LF, the LF left over is
                // ignored by the main loop.
                EndParagraph();
                return;
            default:
                FlushBytes();
                // Uses up one fallback character if any are due.
                Skipping();
                return;  // \- and the rest
        }
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void Word(std::string_view w, bool hasParam, int32_t n) {
        // Bytes seen so far must be decoded before the word can change the code page or the
        // format.
        FlushBytes();
        State& s = Top();
        if (s.dest == Dest::Skip) return;
        if (skip_ > 0) {  // a control word inside a \u fallback counts as one fallback character
            --skip_;
            return;
        }
        // Destinations
        if (w == "fonttbl") {
            s.dest = Dest::FontTable;
            return;
        }
        if (w == "colortbl") {
            s.dest = Dest::ColorTable;
            // Starts the first entry unset; a leading ';' then stores it as an entry without a
            // colour.
            color_ = {};
            return;
        }
        if (IsSkippedDestination(w)) {
            s.dest = Dest::Skip;
            return;
        }
        if (s.dest == Dest::FontTable) {
            if (w == "f") {
                // A new number begins the next font, so an unfinished name is stored under the old
                // number first.
                if (!fontName_.empty()) CommitFont();
                fontNumber_ = n;
            }
            return;
        }
        if (s.dest == Dest::ColorTable) {
            int v = std::clamp<int32_t>(n, 0, 255);
            if (w == "red") {
                color_.r = v;
                color_.set = true;
            } else if (w == "green") {
                color_.g = v;
                color_.set = true;
            } else if (w == "blue") {
                color_.b = v;
                color_.set = true;
            }
            return;
        }
        // Document
        if (w == "ansi") {
            codePage_ = 1252;
            return;
        }
        if (w == "ansicpg") {
            if (hasParam && n > 0) codePage_ = unsigned(n);
            return;
        }
        if (w == "deff") {
            deff_ = n;
            return;
        }
        if (w == "uc") {
            s.uc = std::clamp<int32_t>(hasParam ? n : 1, 0, 16);
            return;
        }
        if (w == "u") {
            if (!hasParam) return;
            // Values above 32767 are commonly written as negative: -3913 becomes 65536 - 3913 =
            // 61623.
            Char(char16_t(uint16_t(n < 0 ? n + 65536 : n)));
            skip_ = s.uc;
            return;
        }
        if (w == "par") {
            EndParagraph();
            return;
        }
        if (w == "line") {
            Char(u'\v');
            return;
        }
        if (w == "tab") {
            Char(u'\t');
            return;
        }
        if (w == "pard") {
            // Only the alignment is reset; the character format stays until \plain.
            s.align = Align::Left;
            return;
        }
        // Align has no justified value, so \qj is read as left.
        if (w == "ql" || w == "qj") {
            s.align = Align::Left;
            return;
        }
        if (w == "qc") {
            s.align = Align::Center;
            return;
        }
        if (w == "qr") {
            s.align = Align::Right;
            return;
        }
        // Character formats
        CharFormat f = s.fmt;
        // A bare \b switches on, as does any non-zero number; \b0 switches off.
        bool on = !hasParam || n != 0;
        if (w == "plain") {
            f = default_;
            auto it = fonts_.find(deff_);
            if (it != fonts_.end()) f.face = it->second;
        } else if (w == "f") {
            auto it = fonts_.find(n);
            if (it != fonts_.end()) f.face = it->second;
        } else if (w == "fs") {
            // \fs counts half-points and one is 10 twips, so \fs20 gives 200. The clamp keeps the
            // result between 10 and 32760.
            f.sizeTwips = std::clamp<int32_t>(hasParam ? n : 24, 1, 3276) * 10;
        } else if (w == "b") {
            f.bold = on;
        } else if (w == "i") {
            f.italic = on;
        } else if (w == "ul") {
            f.underline = on;
        } else if (w == "ulnone") {
            f.underline = false;
        } else if (w == "cf") {
            // Entry 0, an index outside the table and an entry without components all mean the
            // automatic colour.
            if (n > 0 && size_t(n) < colors_.size() && colors_[size_t(n)].set) {
                f.autoColor = false;
                f.color = colors_[size_t(n)].Ref();
            } else {
                f.autoColor = true;
                f.color = 0;
            }
        } else {
            return;  // unknown words are ignored
        }
        if (!(f == s.fmt)) {
            // Stored under the old format first. A word that changes nothing does not get here, so
            // the text keeps gathering in one run.
            FlushText();
            s.fmt = std::move(f);
        }
    }

    void Plain(char c) {
        State& s = Top();
        if (s.dest == Dest::Text) {
            FlushBytes();
            if (Skipping()) return;
            AddUnit(char16_t(uint8_t(c)));
        } else if (s.dest == Dest::ColorTable && c == ';') {
            // Each ';' ends an entry, so the position in colors_ is the number \cf uses.
            colors_.push_back(color_);
            color_ = {};
        } else if (s.dest == Dest::FontTable && c == ';') {
            CommitFont();
        }
    }

    void Char(char16_t c) {
        State& s = Top();
        if (s.dest != Dest::Text) return;
        FlushBytes();
        if (Skipping()) return;
        AddUnit(c);
    }

    void Byte(uint8_t b) {
        State& s = Top();
        if (s.dest == Dest::FontTable) {
            // Bytes beyond the limit are dropped, which keeps faces within kMaxFaceLength.
            if (fontName_.size() < kMaxFaceLength) fontName_ += char(b);
            return;
        }
        if (s.dest != Dest::Text) return;
        if (Skipping()) return;
        if (codePage_ == 1252) {
            AddUnit(detail::Cp1252().toWide[b]);
        } else {
            bytes_ += char(b);
        }
    }

    // Bytes of a multi-byte code page are decoded together.
    void FlushBytes() {
        if (bytes_.empty()) return;
        std::u16string w = platform::ToWide(bytes_, codePage_);
        bytes_.clear();
        for (char16_t c : w) AddUnit(c);
    }

    void AddUnit(char16_t c) {
        // The format is taken only when pending_ is empty; whoever changes the format must
        // therefore call FlushText() first.
        if (pending_.empty()) pendingFmt_ = Top().fmt;
        pending_ += c;
    }

    void FlushText() {
        FlushBytes();
        if (pending_.empty()) return;
        auto& runs = doc_.paragraphs.back().runs;
        if (!runs.empty() && runs.back().format == pendingFmt_)
            runs.back().text += pending_;
        else
            runs.push_back(TextRun{pending_, pendingFmt_});
        pending_.clear();
    }

    void EndParagraph() {
        if (Top().dest != Dest::Text) return;
        if (Skipping()) return;
        FlushText();
        // The alignment in force at the end applies to the whole paragraph, even if \qc came after
        // its text.
        doc_.paragraphs.back().align = Top().align;
        doc_.paragraphs.emplace_back();
    }

    void CommitFont() {
        std::string name = fontName_;
        fontName_.clear();
        // The first name given for a number wins. Names before the first \f are dropped, because
        // fontNumber_ is still -1.
        if (fontNumber_ >= 0 && !fonts_.count(fontNumber_)) fonts_[fontNumber_] = name;
    }

    struct Color {
        int r = 0, g = 0, b = 0;
        bool set = false;
        // Packs as 0x00BBGGRR: red 255, green 128, blue 0 gives 0x000080FF.
        uint32_t Ref() const { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }
    };

    std::string_view in_;
    CharFormat default_;
    size_t pos_ = 0;
    bool done_ = false;
    std::vector<State> stack_;
    Document doc_;
    std::u16string pending_;
    CharFormat pendingFmt_;
    std::string bytes_;
    unsigned codePage_ = 1252;
    int32_t deff_ = 0;
    int skip_ = 0;
    std::map<int32_t, std::string> fonts_;
    int32_t fontNumber_ = -1;
    std::string fontName_;
    std::vector<Color> colors_;
    Color color_;
};

}  // namespace

ReadResult ReadRtf(std::string_view bytes, Document& doc, const CharFormat& defaultFormat) {
    Reader r(bytes, defaultFormat);
    return r.Parse(doc);
}

}  // namespace platform::richtext
