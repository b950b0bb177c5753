// Resource script compiler. A small hand-written tokenizer and recursive-descent parser; every
// problem is reported with the script's name and line, and nothing is written on error.
#include "compiler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "../../src/block_format.h"
#include "../../src/utf.h"
#include "platform/resources.h"

namespace platform::modules::zrc {
namespace {

enum class Tok { End, Word, Number, String, Comma, LBrace, RBrace, Pipe };

struct Token {
    Tok kind = Tok::End;
    std::string text;     // word (upper-cased) or string value (UTF-8)
    std::string spelled;  // a word as written (names keep their case)
    int64_t number = 0;
    int line = 0;
};

struct Failure {
    std::string message;
};

class Lexer {
public:
    Lexer(std::string_view src, std::string name) : s_(src), name_(std::move(name)) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        for (;;) {
            SkipSpace();
            Token t;
            t.line = line_;
            if (i_ >= s_.size()) {
                out.push_back(t);
                return out;
            }
            char c = s_[i_];
            if (c == ',') {
                t.kind = Tok::Comma;
                ++i_;
            } else if (c == '{') {
                t.kind = Tok::LBrace;
                ++i_;
            } else if (c == '}') {
                t.kind = Tok::RBrace;
                ++i_;
            } else if (c == '|') {
                t.kind = Tok::Pipe;
                ++i_;
            } else if (c == '"') {
                t.kind = Tok::String;
                t.text = ReadString();
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
                t.kind = Tok::Number;
                t.number = ReadNumber();
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                t.kind = Tok::Word;
                while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) {
                    t.spelled.push_back(s_[i_]);
                    t.text.push_back(char(std::toupper(static_cast<unsigned char>(s_[i_++]))));
                }
            } else {
                Fail(std::string("unexpected character '") + c + "'");
            }
            out.push_back(std::move(t));
        }
    }

private:
    [[noreturn]] void Fail(const std::string& msg) { throw Failure{name_ + ":" + std::to_string(line_) + ": " + msg}; }

    void SkipSpace() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r')
                ++i_;
            else if (c == '#' || (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/')) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                size_t end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) Fail("comment not closed");
                for (size_t k = i_; k < end; ++k) line_ += s_[k] == '\n';
                i_ = end + 2;
            } else {
                break;
            }
        }
    }

    int64_t ReadNumber() {
        bool neg = false;
        if (s_[i_] == '-') {
            neg = true;
            ++i_;
        }
        int base = 10;
        if (i_ + 1 < s_.size() && s_[i_] == '0' && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
            base = 16;
            i_ += 2;
        }
        int64_t v = 0;
        size_t start = i_;
        while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
            int d = std::isdigit(static_cast<unsigned char>(s_[i_])) ? s_[i_] - '0' : (std::toupper(s_[i_]) - 'A' + 10);
            if (d >= base) Fail("bad digit in number");
            v = v * base + d;
            if (v > 0xFFFFFFFFLL) Fail("number out of range");
            ++i_;
        }
        if (i_ == start) Fail("number expected");
        if (i_ < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) {
            if (s_[i_] == 'L' || s_[i_] == 'l')
                ++i_;  // tolerate a C long suffix
            else
                Fail("bad character after number");
        }
        return neg ? -v : v;
    }

    void AppendUtf8(std::string& out, uint32_t cp) {
        out += utf::ToUtf8(cp >= 0x10000 ? std::u16string{char16_t(0xD800 + ((cp - 0x10000) >> 10)),
                                                          char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))}
                                         : std::u16string(1, char16_t(cp)));
    }

    std::string ReadString() {
        ++i_;  // opening quote
        std::string out;
        for (;;) {
            if (i_ >= s_.size() || s_[i_] == '\n') Fail("text not closed before the end of the line");
            char c = s_[i_++];
            if (c == '"') {
                // "" inside a text stands for one quote, as in classic resource scripts.
                if (i_ < s_.size() && s_[i_] == '"') {
                    out.push_back('"');
                    ++i_;
                    continue;
                }
                return out;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) Fail("escape at the end of the script");
            char e = s_[i_++];
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'a': out.push_back('\b'); break;  // \a is right-alignment in menu texts
                case '0': out.push_back('\0'); break;
                case '\\': out.push_back('\\'); break;
                case '"': out.push_back('"'); break;
                case 'u': {
                    if (i_ + 4 > s_.size()) Fail("\\u needs four hex digits");
                    uint32_t cp = 0;
                    for (int k = 0; k < 4; ++k) {
                        char h = s_[i_++];
                        if (!std::isxdigit(static_cast<unsigned char>(h))) Fail("\\u needs four hex digits");
                        cp = cp * 16 +
                             (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::toupper(h) - 'A' + 10);
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) Fail("\\u names a surrogate");
                    AppendUtf8(out, cp);
                    break;
                }
                default: Fail(std::string("unknown escape \\") + e);
            }
        }
    }

    std::string_view s_;
    std::string name_;
    size_t i_ = 0;
    int line_ = 1;
};

struct Entry {
    uint16_t type;
    uint32_t id;
    std::vector<uint8_t> data;
};

// What all scripts of one compilation share: the resources so far, where each was defined, the text
// names and ranges, and the chain of INCLUDEs being read.
struct Unit {
    Result* result;
    std::vector<Entry> entries;
    std::map<std::pair<uint16_t, uint32_t>, std::string> seen;  // -> "file:line" of the definition
    std::map<uint32_t, bool> textEmpty;                         // string ids -> text is empty
    std::map<std::string, std::string> names;                   // text or range name -> "file:line"
    std::vector<std::string> rangeWhere;                        // per result->ranges entry
    std::vector<std::filesystem::path> including;               // scripts open, outermost first
    uint64_t fileBytes = 0;                                     // read from BITMAP, RCDATA ... files
};

constexpr int kMaxIncludeDepth = 16;
constexpr uint64_t kMaxFileSize = 64u * 1024 * 1024;    // a file a script names
constexpr uint64_t kMaxScriptSize = 16u * 1024 * 1024;  // a script or fragment

// Reads a regular file of at most `limit` bytes. Anything else (a folder, a FIFO, a device) is refused
// before a byte is read, so the compiler never blocks or grows without end on what a script names.
bool ReadBounded(const std::filesystem::path& path, uint64_t limit, std::string* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = path.string() + ": " + why;
        return false;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(std::string("cannot read (") + std::strerror(errno) + ")");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::string("cannot read (") + std::strerror(errno) + ")");
    if (S_ISDIR(st.st_mode)) return fail("is a folder, not a file");
    if (!S_ISREG(st.st_mode)) return fail("is not a regular file");
    auto tooLarge = [&] { return fail("larger than " + std::to_string(limit >> 20) + " MiB"); };
    if (uint64_t(st.st_size) > limit) return tooLarge();
    out->assign(size_t(st.st_size), '\0');
    size_t got = 0;
    for (;;) {
        if (got == out->size()) {
            // The file may have grown since fstat; read on, but never past the limit.
            if (got >= limit + 1) break;
            out->resize(std::min<uint64_t>(got + 65536, limit + 1));
        }
        ssize_t n = ::read(fd, out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("cannot read (") + std::strerror(errno) + ")");
        if (n == 0) break;
        got += size_t(n);
    }
    out->resize(got);
    if (got > limit) return tooLarge();
    return true;
}

// A script's text without its UTF-8 mark; false with *error naming the file.
bool ReadScript(const std::filesystem::path& path, std::string* text, std::string* error);

class Parser {
public:
    Parser(std::vector<Token> toks, std::filesystem::path script, Unit* unit)
        : t_(std::move(toks)),
          script_(std::move(script)),
          name_(script_.string()),
          unit_(unit),
          result_(unit->result) {}

    void Run() {
        while (Peek().kind != Tok::End) Statement();
    }

private:
    const Token& Peek(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
    Token Next() {
        Token t = Peek();
        if (p_ < t_.size() - 1) ++p_;
        return t;
    }
    [[noreturn]] void Fail(const std::string& msg, int line = 0) {
        throw Failure{name_ + ":" + std::to_string(line ? line : Peek().line) + ": " + msg};
    }
    bool IsWord(const char* w) const { return Peek().kind == Tok::Word && Peek().text == w; }
    bool TakeWord(const char* w) {
        if (!IsWord(w)) return false;
        Next();
        return true;
    }
    void OptComma() {
        if (Peek().kind == Tok::Comma) Next();
    }
    void Expect(Tok k, const char* what) {
        if (Peek().kind != k) Fail(std::string(what) + " expected");
        Next();
    }
    int64_t Number(const char* what) {
        if (Peek().kind != Tok::Number) Fail(std::string(what) + " expected (a number)");
        return Next().number;
    }
    // number ('|' number)*: styles are written as sums of flags.
    uint32_t Flags(const char* what) {
        int64_t v = Number(what);
        if (v < 0) Fail(std::string(what) + " must not be negative");
        while (Peek().kind == Tok::Pipe) {
            Next();
            int64_t w = Number(what);
            if (w < 0) Fail(std::string(what) + " must not be negative");
            v |= w;
        }
        return uint32_t(v);
    }
    uint32_t Id(const char* what) {
        int line = Peek().line;
        int64_t v = Number(what);
        if (v < 0 || v > 0xFFFFFFFFLL) Fail(std::string(what) + " out of range", line);
        return uint32_t(v);
    }
    uint16_t U16(const char* what) {
        int line = Peek().line;
        int64_t v = Number(what);
        if (v < 0 || v > 0xFFFF) Fail(std::string(what) + " out of range 0..65535", line);
        return uint16_t(v);
    }
    int16_t Coord(const char* what) {
        int line = Peek().line;
        int64_t v = Number(what);
        if (v < -32768 || v > 32767) Fail(std::string(what) + " out of range", line);
        return int16_t(v);
    }
    std::string Utf8(const char* what) {
        if (Peek().kind != Tok::String) Fail(std::string(what) + " expected (a quoted text)");
        std::string s = Next().text;
        while (Peek().kind == Tok::String) s += Next().text;  // adjacent texts join
        return s;
    }
    std::u16string Text(const char* what, size_t maxUnits = 0xFFFF) {
        int line = Peek().line;
        std::string s = Utf8(what);
        bool valid = true;
        std::u16string w = utf::ToUtf16(s, &valid);
        if (!valid) Fail(std::string(what) + " is not valid UTF-8", line);
        if (w.size() > maxUnits)
            Fail(std::string(what) + " longer than " + std::to_string(maxUnits) + " characters", line);
        return w;
    }

    std::string Where(int line) const { return name_ + ":" + std::to_string(line); }

    void Add(uint16_t type, uint32_t id, std::vector<uint8_t> data, int line) {
        auto key = std::pair(type, id);
        auto it = unit_->seen.find(key);
        if (it != unit_->seen.end()) {
            // Same file: the line says enough; another file (INCLUDE): name it.
            std::string first = it->second;
            if (first.rfind(name_ + ":", 0) == 0) first = "line " + first.substr(name_.size() + 1);
            Fail("resource " + std::to_string(id) + " of this type is defined twice (first on " + first + ")", line);
        }
        unit_->seen[key] = Where(line);
        unit_->entries.push_back({type, id, std::move(data)});
    }

    // A text or range name: a C++ identifier, once per script (with its INCLUDEs).
    void Name(const std::string& name, int line) {
        if (name == "kAllIds") Fail("the name kAllIds is reserved for the list of all ids", line);
        auto it = unit_->names.find(name);
        if (it != unit_->names.end()) Fail("the name " + name + " is given twice (first at " + it->second + ")", line);
        unit_->names[name] = Where(line);
    }

    std::vector<uint8_t> ReadFileRef(const std::string& rel, int line) {
        std::filesystem::path p = script_.parent_path() / std::filesystem::path(rel);
        std::string bytes, error;
        // The block holds at most 4 GiB in all; stop before reading what cannot fit.
        uint64_t room =
            std::min<uint64_t>(kMaxFileSize, 0xFFFFFFFFull - std::min<uint64_t>(unit_->fileBytes, 0xFFFFFFFFull));
        if (!ReadBounded(p, room, &bytes, &error))
            Fail(room < kMaxFileSize && error.find("larger than") != std::string::npos
                     ? p.string() + ": the resources would exceed 4 GiB in all"
                     : error,
                 line);
        unit_->fileBytes += bytes.size();
        result_->inputs.push_back(p);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    void Statement() {
        int line = Peek().line;
        if (Peek().kind != Tok::Word) Fail("a resource statement expected");
        std::string w = Next().text;
        if (w == "STRINGTABLE") return StringTable();
        if (w == "RANGE") return Range(line);
        if (w == "INCLUDE") return Include(line);
        if (w == "BITMAP") return Image(ResourceType::Bitmap, line);
        if (w == "ICON") return Image(ResourceType::Icon, line);
        if (w == "CURSOR") return Image(ResourceType::Cursor, line);
        if (w == "RCDATA") return Raw(ResourceType::RCData, line);
        if (w == "REGISTRY") return Raw(ResourceType::Registry, line);
        if (w == "DIALOG") return Dialog(line);
        if (w == "MENU") return Menu(line);
        if (w == "ACCELERATORS") return Accelerators(line);
        if (w == "VERSIONINFO") return Version(line);
        Fail("unknown statement " + w, line);
    }

    // STRINGTABLE { number [Name] "text" ... RANGE first last Name ... }
    void StringTable() {
        Expect(Tok::LBrace, "'{'");
        while (Peek().kind != Tok::RBrace) {
            int line = Peek().line;
            if (TakeWord("RANGE")) {
                Range(line);
                continue;
            }
            uint32_t id = Id("text number");
            OptComma();
            if (Peek().kind == Tok::Word) {
                std::string name = Next().spelled;
                Name(name, line);
                result_->texts.push_back({name, id});
                OptComma();
            }
            std::u16string s = Text("text", kMaxStringLength);
            format::Writer w;
            w.Units(s);
            Add(uint16_t(ResourceType::String), id, std::move(w.bytes), line);
            unit_->textEmpty[id] = s.empty();
        }
        Next();
    }

    // RANGE first last Name: texts the code reaches as first + offset; every one must exist.
    void Range(int line) {
        uint32_t first = Id("first text number");
        OptComma();
        uint32_t last = Id("last text number");
        OptComma();
        if (last < first) Fail("the range ends before it starts", line);
        if (Peek().kind != Tok::Word) Fail("a range name expected", line);
        std::string name = Next().spelled;
        Name(name + "First", line);
        Name(name + "Last", line);
        result_->ranges.push_back({name, first, last});
        unit_->rangeWhere.push_back(Where(line));
    }

    // INCLUDE "file.zrc": another script's statements, as if written here.
    void Include(int line) {
        int fline = Peek().line;
        std::string rel = Utf8("script name");
        std::filesystem::path p = script_.parent_path() / std::filesystem::path(rel);
        if (int(unit_->including.size()) >= kMaxIncludeDepth) Fail("INCLUDE nested too deeply", fline);
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(p, ec);
        for (auto& open : unit_->including)
            if (!ec && open == canonical) Fail(p.string() + " includes itself", fline);
        std::string text, error;
        if (!ReadScript(p, &text, &error)) Fail(error, fline);
        result_->inputs.push_back(p);
        unit_->including.push_back(ec ? p : canonical);
        Lexer lex(text, p.string());
        Parser(lex.Run(), p, unit_).Run();
        unit_->including.pop_back();
        (void)line;
    }

    void Image(ResourceType type, int line) {
        uint32_t id = Id("resource number");
        OptComma();
        int fline = Peek().line;
        std::string rel = Utf8("file name");
        std::vector<uint8_t> b = ReadFileRef(rel, fline);
        // Check the file kind so a wrong file is caught at build time, not when the program shows it.
        auto u16 = [&](size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
        if (type == ResourceType::Bitmap) {
            if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') Fail(rel + ": not a BMP file", fline);
        } else {
            uint16_t kind = type == ResourceType::Icon ? 1 : 2;
            if (b.size() < 22 || u16(0) != 0 || u16(2) != kind || u16(4) == 0 || b.size() < 6 + size_t(u16(4)) * 16)
                Fail(rel + (kind == 1 ? ": not an ICO file" : ": not a CUR file"), fline);
        }
        Add(uint16_t(type), id, std::move(b), line);
    }

    void Raw(ResourceType type, int line) {
        uint32_t id = Id("resource number");
        OptComma();
        std::vector<uint8_t> b;
        if (TakeWord("FILE")) {
            int fline = Peek().line;
            b = ReadFileRef(Utf8("file name"), fline);
        } else {
            std::string s = Utf8("text or FILE");
            b.assign(s.begin(), s.end());
            b.push_back(0);
        }
        Add(uint16_t(type), id, std::move(b), line);
    }

    void Dialog(int line) {
        uint32_t id = Id("dialog number");
        OptComma();
        DialogTemplate d;
        d.x = Coord("x");
        OptComma();
        d.y = Coord("y");
        OptComma();
        d.cx = Coord("width");
        OptComma();
        d.cy = Coord("height");
        for (;;) {
            if (TakeWord("CAPTION"))
                d.caption = Text("caption");
            else if (TakeWord("FONT")) {
                d.fontSize = U16("font size");
                OptComma();
                d.fontName = Text("font name");
            } else if (TakeWord("STYLE"))
                d.style = Flags("style");
            else if (TakeWord("EXSTYLE"))
                d.exStyle = Flags("extended style");
            else
                break;
        }
        Expect(Tok::LBrace, "'{'");
        while (Peek().kind != Tok::RBrace) {
            if (!TakeWord("CONTROL")) Fail("CONTROL expected");
            DialogControl c;
            c.text = Text("control text");
            OptComma();
            c.id = Id("control id");
            OptComma();
            c.className = Text("control class");
            OptComma();
            c.style = Flags("control style");
            OptComma();
            c.x = Coord("x");
            OptComma();
            c.y = Coord("y");
            OptComma();
            c.cx = Coord("width");
            OptComma();
            c.cy = Coord("height");
            if (Peek().kind == Tok::Comma) {
                Next();
                c.exStyle = Flags("extended style");
            }
            if (TakeWord("IMAGE")) c.imageId = Id("image number");
            if (d.controls.size() >= 0xFFFF) Fail("too many controls");
            d.controls.push_back(std::move(c));
        }
        Next();
        format::Writer w;
        w.U32(d.style);
        w.U32(d.exStyle);
        w.I16(d.x);
        w.I16(d.y);
        w.I16(d.cx);
        w.I16(d.cy);
        w.U16(d.fontSize);
        w.Str(d.caption);
        w.Str(d.fontName);
        w.U16(uint16_t(d.controls.size()));
        for (auto& c : d.controls) {
            w.Str(c.className);
            w.U32(c.id);
            w.Str(c.text);
            w.U32(c.imageId);
            w.I16(c.x);
            w.I16(c.y);
            w.I16(c.cx);
            w.I16(c.cy);
            w.U32(c.style);
            w.U32(c.exStyle);
        }
        Add(uint16_t(ResourceType::Dialog), id, std::move(w.bytes), line);
    }

    uint16_t MenuFlagWords() {
        uint16_t f = 0;
        for (;;) {
            OptComma();
            if (TakeWord("GRAYED"))
                f |= kMenuGrayed;
            else if (TakeWord("CHECKED"))
                f |= kMenuChecked;
            else if (TakeWord("MENUBREAK"))
                f |= kMenuBreak;
            else if (TakeWord("MENUBARBREAK"))
                f |= kMenuBarBreak;
            else if (TakeWord("HELP"))
                f |= kMenuHelp;
            else
                return f;
        }
    }

    void MenuItems(std::vector<MenuItem>* items, int depth) {
        if (depth >= format::kMaxMenuDepth) Fail("menu nested too deeply");
        Expect(Tok::LBrace, "'{'");
        while (Peek().kind != Tok::RBrace) {
            MenuItem m;
            if (TakeWord("MENUITEM")) {
                if (TakeWord("SEPARATOR")) {
                    m.flags = kMenuSeparator;
                } else {
                    m.text = Text("menu text");
                    OptComma();
                    m.id = Id("command id");
                    m.flags = MenuFlagWords();
                }
            } else if (TakeWord("POPUP")) {
                m.text = Text("menu text");
                m.flags = uint16_t(MenuFlagWords() | kMenuPopup);
                MenuItems(&m.children, depth + 1);
            } else {
                Fail("MENUITEM or POPUP expected");
            }
            if (items->size() >= 0xFFFF) Fail("too many menu items");
            items->push_back(std::move(m));
        }
        Next();
    }

    static void WriteItems(format::Writer& w, const std::vector<MenuItem>& items) {
        w.U16(uint16_t(items.size()));
        for (auto& m : items) {
            w.U16(m.flags);
            w.U32(m.id);
            w.Str(m.text);
            if (m.flags & kMenuPopup) WriteItems(w, m.children);
        }
    }

    void Menu(int line) {
        uint32_t id = Id("menu number");
        MenuTemplate m;
        MenuItems(&m.items, 0);
        format::Writer w;
        WriteItems(w, m.items);
        Add(uint16_t(ResourceType::Menu), id, std::move(w.bytes), line);
    }

    void Accelerators(int line) {
        uint32_t id = Id("accelerator table number");
        Expect(Tok::LBrace, "'{'");
        std::vector<Accelerator> list;
        while (Peek().kind != Tok::RBrace) {
            Accelerator a;
            int kline = Peek().line;
            bool control = false;
            if (Peek().kind == Tok::String) {
                std::u16string k = Text("key");
                // "^C" is Ctrl+C written as a character, as in classic scripts.
                if (k.size() == 2 && k[0] == u'^') {
                    control = true;
                    k.erase(0, 1);
                }
                if (k.size() != 1) Fail("a key text holds one character", kline);
                a.key = control ? uint16_t(std::toupper(k[0] < 128 ? int(k[0]) : 0) & 0x1F) : uint16_t(k[0]);
                if (control && a.key == 0) Fail("^ needs a letter", kline);
            } else {
                a.key = U16("key");
            }
            OptComma();
            a.command = Id("command id");
            for (;;) {
                OptComma();
                if (TakeWord("VIRTKEY"))
                    a.flags |= kAccelVirtKey;
                else if (TakeWord("ASCII"))
                    a.flags &= uint16_t(~kAccelVirtKey);
                else if (TakeWord("SHIFT"))
                    a.flags |= kAccelShift;
                else if (TakeWord("CONTROL"))
                    a.flags |= kAccelControl;
                else if (TakeWord("ALT"))
                    a.flags |= kAccelAlt;
                else if (TakeWord("NOINVERT"))
                    a.flags |= kAccelNoInvert;
                else
                    break;
            }
            if (list.size() >= 0xFFFF) Fail("too many accelerators");
            list.push_back(a);
        }
        Next();
        format::Writer w;
        w.U16(uint16_t(list.size()));
        for (auto& a : list) {
            w.U16(a.flags);
            w.U16(a.key);
            w.U32(a.command);
        }
        Add(uint16_t(ResourceType::Accelerator), id, std::move(w.bytes), line);
    }

    void FourNumbers(uint16_t* v, const char* what) {
        for (int i = 0; i < 4; ++i) {
            if (i) OptComma();
            v[i] = U16(what);
        }
    }

    void Version(int line) {
        uint32_t id = Id("version block number");
        VersionInfo v;
        for (;;) {
            if (TakeWord("FILEVERSION"))
                FourNumbers(v.fileVersion, "file version");
            else if (TakeWord("PRODUCTVERSION"))
                FourNumbers(v.productVersion, "product version");
            else if (TakeWord("TRANSLATION")) {
                v.language = U16("language");
                OptComma();
                v.codePage = U16("code page");
            } else
                break;
        }
        Expect(Tok::LBrace, "'{'");
        while (Peek().kind != Tok::RBrace) {
            if (!TakeWord("VALUE")) Fail("VALUE expected");
            std::u16string k = Text("value name");
            OptComma();
            std::u16string val = Text("value");
            if (v.strings.size() >= 0xFFFF) Fail("too many version values");
            v.strings.emplace_back(std::move(k), std::move(val));
        }
        Next();
        format::Writer w;
        for (auto n : v.fileVersion) w.U16(n);
        for (auto n : v.productVersion) w.U16(n);
        w.U16(v.language);
        w.U16(v.codePage);
        w.U16(uint16_t(v.strings.size()));
        for (auto& [k, val] : v.strings) {
            w.Str(k);
            w.Str(val);
        }
        Add(uint16_t(ResourceType::Version), id, std::move(w.bytes), line);
    }

    std::vector<Token> t_;
    size_t p_ = 0;
    std::filesystem::path script_;
    std::string name_;
    Unit* unit_;
    Result* result_;
};

bool ReadScript(const std::filesystem::path& path, std::string* text, std::string* error) {
    if (!ReadBounded(path, kMaxScriptSize, text, error)) return false;
    if (text->size() >= 3 && text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);  // UTF-8 mark
    return true;
}

// Every text of a range exists and says something; the first gap is named.
void CheckRanges(const Unit& unit) {
    const auto& ranges = unit.result->ranges;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const TextRange& r = ranges[i];
        uint64_t expect = r.first;
        for (auto it = unit.textEmpty.lower_bound(r.first); it != unit.textEmpty.end() && it->first <= r.last; ++it) {
            if (it->first != expect || it->second) break;
            ++expect;
        }
        if (expect <= r.last)
            throw Failure{unit.rangeWhere[i] + ": range " + r.name + " (" + std::to_string(r.first) + " to " +
                          std::to_string(r.last) + ") has no text " + std::to_string(expect)};
    }
}

// A named text that is empty would pass every look-up and still show nothing.
void CheckNamedTexts(const Unit& unit) {
    for (auto& t : unit.result->texts)
        if (unit.textEmpty.at(t.id)) throw Failure{unit.names.at(t.name) + ": the named text " + t.name + " is empty"};
}

std::vector<uint8_t> Assemble(std::vector<Entry> entries, std::string* error) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return std::pair(a.type, a.id) < std::pair(b.type, b.id); });
    uint64_t total = format::kHeaderSize + uint64_t(entries.size()) * format::kEntrySize;
    for (auto& e : entries) total += e.data.size();
    if (total > 0xFFFFFFFFull) {
        *error = "resource block larger than 4 GiB";
        return {};
    }
    format::Writer w;
    for (char c : format::kMagic) w.U8(uint8_t(c));
    w.U16(format::kVersion);
    w.U16(format::kHeaderSize);
    w.U32(uint32_t(total));
    w.U32(uint32_t(entries.size()));
    w.U32(0);
    uint32_t off = format::kHeaderSize + uint32_t(entries.size()) * format::kEntrySize;
    for (auto& e : entries) {
        w.U16(e.type);
        w.U16(0);
        w.U32(e.id);
        w.U32(off);
        w.U32(uint32_t(e.data.size()));
        off += uint32_t(e.data.size());
    }
    for (auto& e : entries) w.Bytes(e.data);
    return std::move(w.bytes);
}

}  // namespace

bool Compile(std::string_view text, const std::filesystem::path& scriptPath, Result* out, std::string* error) {
    Result r;
    try {
        Unit unit{&r, {}, {}, {}, {}, {}, {}};
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(scriptPath, ec);
        unit.including.push_back(ec ? scriptPath : canonical);
        Lexer lex(text, scriptPath.string());
        Parser(lex.Run(), scriptPath, &unit).Run();
        CheckRanges(unit);
        CheckNamedTexts(unit);
        // An empty script is a mistake (a wrong file, a lost edit), never a module without resources.
        if (unit.entries.empty()) throw Failure{scriptPath.string() + ": the script defines no resources"};
        std::string err;
        r.block = Assemble(std::move(unit.entries), &err);
        if (!err.empty()) {
            *error = scriptPath.string() + ": " + err;
            return false;
        }
    } catch (const Failure& f) {
        *error = f.message;
        return false;
    }
    // The reader must accept what we write; checking here keeps the two in step.
    ResourceBlock check;
    if (!ResourceBlock::Parse(r.block, scriptPath.string(), &check, error)) return false;
    *out = std::move(r);
    return true;
}

bool CompileFile(const std::filesystem::path& scriptPath, Result* out, std::string* error) {
    std::string text;
    if (!ReadScript(scriptPath, &text, error)) return false;
    return Compile(text, scriptPath, out, error);
}

std::string GenerateCpp(const std::vector<uint8_t>& block, std::string_view scriptName) {
    std::string s;
    s += "// Generated by zrc from " + std::string(scriptName) + "; do not edit.\n";
    s += "#include <cstddef>\n\nnamespace {\nalignas(16) const unsigned char kBlock[] = {";
    static const char* hex = "0123456789abcdef";
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 24 == 0) s += "\n   ";
        s += " 0x";
        s += hex[block[i] >> 4];
        s += hex[block[i] & 15];
        s += ',';
    }
    s += "\n};\n}  // namespace\n\n";
    s += "extern \"C\" __attribute__((visibility(\"default\"), used)) const unsigned char* ";
    s += format::kAccessorSymbol;
    s += "(size_t* size) {\n    *size = sizeof kBlock;\n    return kBlock;\n}\n";
    return s;
}

bool IsNamespaceName(std::string_view ns) {
    // One or more identifiers joined by "::".
    size_t i = 0;
    for (;;) {
        size_t start = i;
        while (i < ns.size() && (std::isalnum(static_cast<unsigned char>(ns[i])) || ns[i] == '_')) ++i;
        if (i == start || std::isdigit(static_cast<unsigned char>(ns[start]))) return false;
        if (i == ns.size()) return true;
        if (ns.substr(i, 2) != "::") return false;
        i += 2;
    }
}

std::string GenerateTextsHeader(const Result& result, std::string_view ns, std::string_view scriptName) {
    // Only names and numbers go in, so editing a text's wording leaves the header (and its users) alone.
    std::string s;
    s += "// Generated by zrc from " + std::string(scriptName) + "; do not edit. Text ids by name.\n";
    s += "#pragma once\n\n#include <array>\n\nnamespace " + std::string(ns) + " {\n\n";
    auto sorted = result.texts;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.id < b.id; });
    for (auto& t : sorted) s += "inline constexpr unsigned " + t.name + " = " + std::to_string(t.id) + ";\n";
    if (!result.ranges.empty()) s += "\n// Texts reached as first + offset; every id from first to last exists.\n";
    for (auto& r : result.ranges) {
        s += "inline constexpr unsigned " + r.name + "First = " + std::to_string(r.first) + ";\n";
        s += "inline constexpr unsigned " + r.name + "Last = " + std::to_string(r.last) + ";\n";
    }
    // Every id above once, ranges spelled out, for the check that each has its text.
    std::vector<uint32_t> all;
    for (auto& t : result.texts) all.push_back(t.id);
    for (auto& r : result.ranges)
        for (uint64_t id = r.first; id <= r.last; ++id) all.push_back(uint32_t(id));
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    s += "\n// Every id named above, ranges spelled out.\ninline constexpr std::array<unsigned, " +
         std::to_string(all.size()) + "> kAllIds = {";
    for (size_t i = 0; i < all.size(); ++i) {
        if (i % 12 == 0) s += "\n   ";
        s += " " + std::to_string(all[i]) + ",";
    }
    s += "\n};\n\n}  // namespace " + std::string(ns) + "\n";
    return s;
}

}  // namespace platform::modules::zrc
