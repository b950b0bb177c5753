// Export and import of key trees as text.
#include "internal.h"

#include <algorithm>
#include <cstdio>

namespace platform::registry {

using namespace detail;

namespace {

// Turns key trees into text and back. Export walks one tree inside a single read transaction and
// writes a [key] line for a key, then its values. Import parses the complete text into sections
// first and then writes them, so a syntax error ends it before a store is touched. The writing and
// parsing helpers mirror each other: an escape or data form changed on one side needs the same
// change on the other. Data without an exact quoted or dword form goes out as hex bytes, with its
// type number unless it is binary.
constexpr std::string_view kHeader = "Zarvo Settings Export 1";

void EscapeTo(std::string& out, std::string_view s) {
    for (char ch : s) {
        // Unsigned, so that UTF-8 bytes of 0x80 and above do not compare as below 0x20; they are
        // copied as they are.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control characters become two hex digits, so byte 0x1f is written as \x1f.
                // Unquote accepts the same form for values below 80 hex.
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
}

// A REG_SZ that reads back the same through SetString: UTF-16LE, one terminating zero, no other zero.
bool PlainText(const std::vector<uint8_t>& d, std::u16string* text) {
    // The terminator alone takes two bytes, so an empty string is 00 00 and an empty blob does not
    // qualify. An odd size cannot be UTF-16.
    if (d.size() < 2 || d.size() % 2) return false;
    std::u16string s;
    // Stops before the last two bytes, which are checked as the terminator below.
    for (size_t i = 0; i + 2 < d.size(); i += 2) {
        char16_t c = char16_t(d[i] | d[i + 1] << 8);
        if (c == 0) return false;
        s += c;
    }
    // An unpaired surrogate has no UTF-8 form, so such text must go out as hex to keep its bytes.
    if (d[d.size() - 2] || d[d.size() - 1] || !IsWellFormed(s)) return false;
    *text = std::move(s);
    return true;
}

void HexBytes(std::string& out, const std::vector<uint8_t>& d) {
    char buf[4];
    for (size_t i = 0; i < d.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", d[i]);
        out += buf;
    }
}

void ValueLine(std::string& out, const std::string& name, uint32_t type, const std::vector<uint8_t>& d) {
    // The value with the empty name is written as a bare @, which ParseValueLine reads back as an
    // empty name.
    if (name.empty()) {
        out += '@';
    } else {
        out += '"';
        EscapeTo(out, name);
        out += '"';
    }
    out += '=';
    std::u16string text;
    char buf[32];
    // The type alone does not decide the form: a String that fails PlainText, or a DWord that is
    // not four bytes long, falls through to hex(type): and keeps its exact bytes.
    if (type == uint32_t(ValueType::String) && PlainText(d, &text)) {
        out += '"';
        EscapeTo(out, ToUtf8(text));
        out += '"';
    } else if (type == uint32_t(ValueType::DWord) && d.size() == 4) {
        // Bytes are stored low first: 78 56 34 12 gives dword:12345678. The top byte is made
        // unsigned before its shift because 0x80 or more would not fit in an int.
        std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(d[0] | d[1] << 8 | d[2] << 16) | unsigned(d[3]) << 24);
        out += buf;
    } else {
        if (type == uint32_t(ValueType::Binary)) {
            out += "hex:";
        } else {
            std::snprintf(buf, sizeof buf, "hex(%x):", type);
            out += buf;
        }
        HexBytes(out, d);
    }
    out += '\n';
}

// ---- import ----

struct ValueItem {
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

struct Section {
    Root root;
    // Views into path below, filled once the list of sections is complete. Moving a section
    // afterwards could leave them dangling, as a short string keeps its characters inside the
    // object.
    std::vector<std::u16string_view> parts;
    std::u16string path;
    std::vector<ValueItem> values;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at s[*i] (which is '"'); false with *why on a fault.
bool Unquote(std::string_view s, size_t* i, std::string* out, std::string* why) {
    // Steps over the opening quote. On success *i ends just past the closing quote, where the
    // callers go on to check what follows.
    ++*i;
    while (*i < s.size()) {
        char c = s[(*i)++];
        if (c == '"') return true;
        if (c != '\\') {
            *out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape and is reported as a missing
        // closing quote.
        if (*i >= s.size()) break;
        char e = s[(*i)++];
        switch (e) {
            case '\\': *out += '\\'; break;
            case '"': *out += '"'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'x': {
                // Both digits must be there before either is read. For \x1f, h is 1 and l is 15,
                // giving 31. A first digit of 8 or more is refused, since a lone byte from 80 up
                // would not be valid UTF-8.
                int h = *i + 1 < s.size() ? HexDigit(s[*i]) : -1;
                int l = h >= 0 ? HexDigit(s[*i + 1]) : -1;
                if (l < 0 || h >= 8) {
                    *why = "bad \\x escape (two hex digits, below 80)";
                    return false;
                }
                *out += char(h * 16 + l);
                *i += 2;
                break;
            }
            default: *why = std::string("unknown escape \\") + e; return false;
        }
    }
    *why = "missing closing quote";
    return false;
}

// Each round takes two digits and then needs either the end or a comma. "0a,ff" reads 0a at 0 and
// ff at 3, and ends as 3 + 2 is the length. After "0a," the next round finds no digits and fails.
// An empty string is a value of no bytes.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>* out) {
    if (s.empty()) return true;
    for (size_t i = 0;; i += 3) {
        if (i + 2 > s.size()) return false;
        int h = HexDigit(s[i]), l = HexDigit(s[i + 1]);
        if (h < 0 || l < 0) return false;
        out->push_back(uint8_t(h * 16 + l));
        if (i + 2 == s.size()) return true;
        if (s[i + 2] != ',') return false;
    }
}

bool ParseHexNumber(std::string_view s, uint32_t* v) {
    // Eight digits fill 32 bits, so the shifts below cannot lose a digit.
    if (s.empty() || s.size() > 8) return false;
    uint32_t x = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        x = x << 4 | uint32_t(d);
    }
    *v = x;
    return true;
}

// The line must not be empty and must start with @ or a quote, as ImportText checks before the
// call: line[0] is read at once, and Unquote skips the first character unseen.
bool ParseValueLine(std::string_view line, ValueItem* item, std::string* why) {
    size_t i = 0;
    std::string name;
    if (line[0] == '@') {
        i = 1;
    } else if (!Unquote(line, &i, &name, why)) {
        return false;
    }
    item->name = FromUtf8(name);
    if (!ValidValueName(item->name)) {
        *why = "invalid value name";
        return false;
    }
    if (i >= line.size() || line[i] != '=') {
        *why = "expected '=' after the value name";
        return false;
    }
    std::string_view data = line.substr(i + 1);
    if (!data.empty() && data[0] == '"') {
        size_t j = 0;
        std::string text;
        if (!Unquote(data, &j, &text, why)) return false;
        if (j != data.size()) {
            *why = "unexpected text after the closing quote";
            return false;
        }
        item->type = uint32_t(ValueType::String);
        // Rebuilds the bytes PlainText accepts, low byte first and then a zero unit: "A" becomes
        // 41 00 00 00.
        for (char16_t c : FromUtf8(text)) {
            item->data.push_back(uint8_t(c & 0xFF));
            item->data.push_back(uint8_t(c >> 8));
        }
        item->data.push_back(0);
        item->data.push_back(0);
        return true;
    }
    if (data.substr(0, 6) == "dword:") {
        // Always eight digits, as exported: fewer means a line cut short, never a smaller number.
        uint32_t v = 0;
        if (data.size() != 14 || !ParseHexNumber(data.substr(6), &v)) {
            *why = "bad dword (8 hex digits)";
            return false;
        }
        item->type = uint32_t(ValueType::DWord);
        item->data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return true;
    }
    std::string_view bytes;
    if (data.substr(0, 4) == "hex:") {
        item->type = uint32_t(ValueType::Binary);
        bytes = data.substr(4);
    } else if (data.substr(0, 4) == "hex(") {
        // For hex(7):01 the bracket closes at 5, so the type is the one digit at 4 and the bytes
        // start at 7. An empty type, as in hex():, is refused by ParseHexNumber.
        size_t close = data.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), &item->type)) {
            *why = "bad hex(type): prefix";
            return false;
        }
        bytes = data.substr(close + 2);
    } else {
        *why = "unknown data (expected \"text\", dword:, hex: or hex(type):)";
        return false;
    }
    if (!ParseHexBytes(bytes, &item->data)) {
        *why = "bad hex bytes (two hex digits each, separated by ',')";
        return false;
    }
    if (item->data.size() > UINT32_MAX) {
        *why = "value too large";
        return false;
    }
    return true;
}

}  // namespace

Status ExportTree(Root root, std::u16string_view path, std::string* text) {
    std::vector<std::u16string_view> parts;
    if (!text || !SplitPath(path, &parts)) return Status::InvalidParameter;
    std::string out;
    // A read that does not create: a store file that does not exist gives NotFound. One
    // transaction covers the complete walk, so the text shows the tree at a single moment.
    Status s = RunTxn(StoreFile(root), false, false, [&](Conn& c) {
        // RunTxn may run this body again after a busy store, so the text starts afresh here;
        // appending would keep the output of the abandoned attempt.
        out.assign(kHeader);
        out += '\n';
        int64_t id = 0;
        // Receives the path as spelled in the store, which is what the key lines show, whatever
        // letter case the caller used.
        std::u16string stored;
        Status w = Walk(c, root, RootId(c, root), parts, false, &id, &stored, nullptr);
        if (w != Status::Ok) return w;
        // Depth first, children in enumeration order; an explicit stack keeps deep trees off the call stack.
        std::string base = ToUtf8(RootName(root));
        std::vector<std::pair<int64_t, std::string>> stack{{id, stored.empty() ? base : base + "\\" + ToUtf8(stored)}};
        while (!stack.empty()) {
            // Moved out before the pop destroys the entry; name is still needed to build the
            // children's paths.
            auto [key, name] = std::move(stack.back());
            stack.pop_back();
            out += "\n[";
            out += name;
            out += "]\n";
            {
                Query q(c, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY fold");
                q.Bind(1, key);
                while (q.Step()) ValueLine(out, q.Text(0), uint32_t(q.Int(1)), q.Blob(2));
            }
            std::vector<std::pair<int64_t, std::string>> children;
            {
                Query q(c, "SELECT id, name FROM keys WHERE parent=?1 ORDER BY fold");
                q.Bind(1, key);
                while (q.Step()) children.emplace_back(q.Int(0), name + "\\" + q.Text(1));
            }
            // Pushed in reverse because the stack gives back the last one first: for children A
            // and B, B goes in before A, so A and its subtree are written before B.
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        }
        return Status::Ok;
    });
    // The caller's string changes only on success.
    if (s == Status::Ok) *text = std::move(out);
    return s;
}

Status ImportText(std::string_view text, std::string* error) {
    std::string why;
    size_t lineNo = 0;
    auto fail = [&](const std::string& msg) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + msg;
        return Status::InvalidParameter;
    };
    // Drops a UTF-8 byte order mark, which would otherwise make the header comparison fail.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Section> sections;
    bool header = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNo;
        // Accepts CR LF line ends as well as plain LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Names and text go through UTF-16 on their way to the store, so a line that does not come
        // back identical is refused here.
        if (ToUtf8(FromUtf8(line)) != line) return fail("not valid UTF-8");
        // Checked before blank lines and comments are skipped, so neither may come ahead of the
        // header.
        if (!header) {
            if (line != kHeader)
                return fail("not a settings export (the first line must be \"" + std::string(kHeader) + "\")");
            header = true;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.size() < 2 || line.back() != ']') return fail("a key line must end with ']'");
            Section sec;
            if (!ParseRootedPath(FromUtf8(line.substr(1, line.size() - 2)), &sec.root, &sec.path))
                return fail(
                    "bad key (expected HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT and valid names)");
            sections.push_back(std::move(sec));
            continue;
        }
        if (line[0] != '@' && line[0] != '"') return fail("expected [key], @=, \"name\"= or a ';' comment");
        if (sections.empty()) return fail("a value before the first [key] line");
        ValueItem item;
        if (!ParseValueLine(line, &item, &why)) return fail(why);
        // Hex bytes cut between two bytes still parse; only the missing line end tells.
        if (end == std::string_view::npos && item.type != uint32_t(ValueType::String) &&
            item.type != uint32_t(ValueType::DWord))
            return fail("the line has no line end (the file is cut short)");
        sections.back().values.push_back(std::move(item));
    }
    if (!header) return fail("empty text (not a settings export)");
    // Names are split only now: the sections no longer move, so the views into their paths stay valid.
    for (auto& sec : sections) SplitPath(sec.path, &sec.parts);  // checked by ParseRootedPath

    // One transaction per store file, in the order the files first appear.
    std::vector<std::filesystem::path> files;
    // Roots other than CurrentUser share the machine store, so their sections go into one
    // transaction.
    for (const auto& sec : sections) {
        auto f = StoreFile(sec.root);
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    }
    for (const auto& f : files) {
        // The body reads the parsed sections and changes none of them, so RunTxn can repeat it.
        // Each file commits on its own: a failure in a later file does not undo an earlier one.
        Status s = RunTxn(f, true, true, [&](Conn& c) {
            for (const auto& sec : sections) {
                if (StoreFile(sec.root) != f) continue;
                int64_t id = 0;
                std::u16string stored;
                // Creating, the walk fails only by throwing (the transaction then rolls back).
                static_cast<void>(Walk(c, sec.root, RootId(c, sec.root), sec.parts, true, &id, &stored, nullptr));
                // Import merges: a value already there gets the new type and data, and values the
                // text does not mention stay. A later line for the same name wins.
                for (const auto& v : sec.values) SetValueRow(c, id, v.name, v.type, v.data.data(), v.data.size());
            }
            return Status::Ok;
        });
        if (s != Status::Ok) {
            // LastStoreError is set for StoreError; other statuses have no stored message, so
            // their general text is used.
            if (error) *error = s == Status::StoreError ? LastStoreError() : StatusText(s);
            return s;
        }
    }
    if (error) error->clear();
    return Status::Ok;
}

}  // namespace platform::registry
