// The commands of zsettings.
#include "cli.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace platform::registry::tool {
namespace {

using detail::FromUtf8;
using detail::ToUtf8;

// Goes to the error stream after the reason when a call is wrong, and to normal output when help
// is asked for.
constexpr const char* kUsage =
    "usage: zsettings query <key> [value]\n"
    "       zsettings set <key> <value> --string|--dword|--binary <data>\n"
    "       zsettings delete <key> [value]\n"
    "       zsettings delete-tree <key>\n"
    "       zsettings export <key> [file]\n"
    "       zsettings import <file>\n"
    "Keys are written HKEY_CURRENT_USER\\Software\\... (or HKCU\\, HKLM\\, HKCR\\); the value name \"\" is the\n"
    "key's default value. A --dword is decimal or 0x-hex; --binary is hex bytes (\"01,02,ff\" or \"0102ff\").\n";
// 64 * 1,048,576 = 67,108,864 bytes, the limit Import hands to ReadWholeFile.
constexpr size_t kMaxImportBytes = 64u << 20;

// Carries the output streams through a command. The reporting methods return the exit code, so a
// command can report and leave in one return statement. It holds references, so both streams must
// outlive it.
struct Ctx {
    std::ostream& out;
    std::ostream& err;

    // Exit code 2 means the command line itself was wrong; 1 is kept for commands that were
    // understood but failed.
    int Usage(const std::string& why) {
        err << "zsettings: " << why << "\n" << kUsage;
        return 2;
    }
    // A store error has details beyond its status, so the text comes from LastStoreError. That
    // should be read before another registry call can replace it.
    int Fail(const std::string& what, Status s) {
        err << "zsettings: " << what << ": " << (s == Status::StoreError ? LastStoreError() : StatusText(s)) << "\n";
        return 1;
    }
    // For failures whose text is already complete and has no Status to explain.
    int Fail(const std::string& what) {
        err << "zsettings: " << what << "\n";
        return 1;
    }
};

bool ParseKey(const std::string& s, Root* root, std::u16string* path) {
    return ParseRootedPath(FromUtf8(s), root, path);
}

// A stored type may be a number outside the enum. It passes through the switch and is shown by
// number, so 11 gives REG_TYPE_11.
std::string TypeName(ValueType t) {
    switch (t) {
        case ValueType::None: return "REG_NONE";
        case ValueType::String: return "REG_SZ";
        case ValueType::ExpandString: return "REG_EXPAND_SZ";
        case ValueType::Binary: return "REG_BINARY";
        case ValueType::DWord: return "REG_DWORD";
        case ValueType::MultiString: return "REG_MULTI_SZ";
    }
    return "REG_TYPE_" + std::to_string(uint32_t(t));
}

// Chooses the form by type and size: a four-byte dword as a number, the text types as UTF-8, and
// everything else as hex. A dword of the wrong size also ends up as hex, so bytes 1, 2 print as
// 0102.
std::string DataText(ValueType t, const std::vector<uint8_t>& d) {
    char buf[16];
    if (t == ValueType::DWord && d.size() == 4) {
        // The lowest byte comes first: 10 00 00 00 in hex prints 0x00000010. The top byte is made
        // unsigned before its shift, since 0x80 or more shifted by 24 does not fit an int.
        std::snprintf(buf, sizeof buf, "0x%08x", unsigned(d[0] | d[1] << 8 | d[2] << 16) | unsigned(d[3]) << 24);
        return buf;
    }
    if (t == ValueType::String || t == ValueType::ExpandString || t == ValueType::MultiString) {
        std::u16string s;
        // Joins byte pairs into UTF-16 units, low byte first. Testing i + 1 skips an odd last byte
        // and also handles empty data without wrapping below zero.
        for (size_t i = 0; i + 1 < d.size(); i += 2) s += char16_t(d[i] | d[i + 1] << 8);
        // Text ends at its zero; a multi-string shows its separating zeros as \0.
        if (t != ValueType::MultiString) {
            // Without a zero, find returns npos and substr keeps the whole text.
            s = s.substr(0, s.find(u'\0'));
            return ToUtf8(s);
        }
        while (!s.empty() && s.back() == 0) s.pop_back();
        // The closing zeros are gone by now, so just the separators remain: units a, 0, b, 0, 0
        // print as a\0b.
        std::string out;
        for (char16_t c : s) {
            if (c == 0)
                out += "\\0";
            else
                out += ToUtf8(std::u16string_view(&c, 1));
        }
        return out;
    }
    std::string out;
    for (uint8_t b : d) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

void PrintValue(Ctx& c, const std::u16string& name, ValueType t, const std::vector<uint8_t>& d) {
    c.out << "    " << (name.empty() ? "(Default)" : ToUtf8(name)) << "    " << TypeName(t) << "    " << DataText(t, d)
          << "\n";
}

// A root by itself gets no trailing backslash.
std::string FullName(Root root, const std::u16string& path) {
    return ToUtf8(RootName(root)) + (path.empty() ? "" : "\\" + ToUtf8(path));
}

// With a value name it prints that one value; without one it prints the key, its values and the
// names of its direct subkeys, without descending into them.
int Query(Ctx& c, const std::vector<std::string>& a) {
    if (a.size() < 2 || a.size() > 3) return c.Usage("query takes a key and an optional value name");
    Root root;
    std::u16string path;
    if (!ParseKey(a[1], &root, &path)) return c.Usage("bad key \"" + a[1] + "\"");
    Key k;
    Status s = Key::Open(root, path, &k);
    if (s != Status::Ok) return c.Fail("cannot open " + a[1], s);
    ValueType t;
    std::vector<uint8_t> d;
    if (a.size() == 3) {
        std::u16string name = FromUtf8(a[2]);
        s = k.QueryValue(name, &t, &d);
        if (s != Status::Ok) return c.Fail("cannot read value \"" + a[2] + "\" of " + a[1], s);
        // Show the name as stored.
        std::u16string stored;
        // The lookup ignores case, so the typed name may differ from the stored one. The values
        // are walked with folded names to find the stored spelling: asking for "data" prints
        // "Data". If no name matches, the typed one is kept.
        for (uint32_t i = 0; k.EnumValue(i, &stored) == Status::Ok; ++i)
            if (detail::FoldName(stored) == detail::FoldName(name)) {
                name = stored;
                break;
            }
        PrintValue(c, name, t, d);
        return 0;
    }
    // The path comes from the opened key and not from the argument, so hkcu\software\tool is shown
    // with its stored capitals.
    c.out << FullName(root, k.GetPath()) << "\n";
    std::u16string name;
    // EnumValue reports the end of the list as NotFound. The loop leaves its last status in s, and
    // the check after it treats any other status as a real failure.
    for (uint32_t i = 0; (s = k.EnumValue(i, &name, &t)) == Status::Ok; ++i) {
        if ((s = k.QueryValue(name, &t, &d)) != Status::Ok) break;
        PrintValue(c, name, t, d);
    }
    if (s != Status::NotFound) return c.Fail("cannot read the values of " + a[1], s);
    // Names are collected before printing, so a failed enumeration prints no partial list, and the
    // blank line appears just when there are subkeys.
    std::vector<std::u16string> subkeys;
    for (uint32_t i = 0; (s = k.EnumKey(i, &name)) == Status::Ok; ++i) subkeys.push_back(name);
    if (s != Status::NotFound) return c.Fail("cannot read the subkeys of " + a[1], s);
    if (!subkeys.empty()) c.out << "\n";
    for (const auto& n : subkeys) c.out << FullName(root, k.GetPath().empty() ? n : k.GetPath() + u"\\" + n) << "\n";
    return 0;
}

// Accepts decimal, or hex after 0x. The first character must be a digit because strtoull would
// otherwise take leading spaces and signs, and turn "-1" into a huge number. The base is given
// explicitly, so "010" is ten and not octal eight.
bool ParseDWord(const std::string& s, uint32_t* v) {
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long x =
        std::strtoull(s.c_str(), &end, s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10);
    // Three separate refusals: overflow of 64 bits (errno), leftover characters (*end), and values
    // such as 4294967296 that fit 64 bits but not 32. *v is written only on success.
    if (errno || *end || x > 0xFFFFFFFFull) return false;
    *v = uint32_t(x);
    return true;
}

// Commas and spaces are dropped before the digits are paired, so "01,02,ff" and "0102ff" both give
// 1, 2, 255. Empty input succeeds with no bytes.
bool ParseBinary(const std::string& s, std::vector<uint8_t>* out) {
    std::string digits;
    for (char ch : s) {
        if (ch == ',' || ch == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
        digits += ch;
    }
    // An odd count leaves half a byte. Nothing has been appended to *out yet, so a refusal leaves
    // it unchanged.
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) out->push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// The data and type are checked before Key::Create, so a mistyped command does not leave a new,
// empty key behind.
int Set(Ctx& c, const std::vector<std::string>& a) {
    if (a.size() != 5) return c.Usage("set takes a key, a value name, a type and the data");
    Root root;
    std::u16string path;
    if (!ParseKey(a[1], &root, &path)) return c.Usage("bad key \"" + a[1] + "\"");
    const std::string& type = a[3];
    const std::string& data = a[4];
    uint32_t dw = 0;
    std::vector<uint8_t> bin;
    if (type == "--dword" && !ParseDWord(data, &dw))
        return c.Usage("bad --dword data \"" + data + "\" (0 to 4294967295, or 0x-hex)");
    if (type == "--binary" && !ParseBinary(data, &bin))
        return c.Usage("bad --binary data \"" + data + "\" (hex bytes)");
    if (type != "--string" && type != "--dword" && type != "--binary") return c.Usage("unknown type " + type);
    Key k;
    Status s = Key::Create(root, path, &k);
    if (s != Status::Ok) return c.Fail("cannot create " + a[1], s);
    // An empty name is passed on as it is and sets the key's default value.
    std::u16string name = FromUtf8(a[2]);
    if (type == "--string")
        s = k.SetString(name, FromUtf8(data));
    else if (type == "--dword")
        s = k.SetDWord(name, dw);
    else
        s = k.SetBinary(name, bin.data(), uint32_t(bin.size()));
    if (s != Status::Ok) return c.Fail("cannot set value \"" + a[2] + "\" of " + a[1], s);
    return 0;
}

// Opens the parent of a key for deleting it; the roots themselves cannot be deleted.
int OpenParent(Ctx& c, const std::string& arg, Key* parent, std::u16string* last) {
    // Returns 0 with both outputs filled, or the exit code of an error it has already printed. For
    // HKCU\Software\Tool it opens Software and sets *last to Tool; for HKCU\Software there is no
    // backslash in the path, so the root itself is opened.
    Root root;
    std::u16string path;
    if (!ParseKey(arg, &root, &path)) return c.Usage("bad key \"" + arg + "\"");
    if (path.empty()) return c.Fail("cannot delete the root key " + arg);
    size_t slash = path.rfind(u'\\');
    *last = slash == std::u16string::npos ? path : path.substr(slash + 1);
    Status s =
        Key::Open(root, slash == std::u16string::npos ? u"" : std::u16string_view(path).substr(0, slash), parent);
    // A missing parent is reported under the full key the user typed, not under the parent's name.
    if (s != Status::Ok) return c.Fail("cannot open " + arg, s);
    return 0;
}

// Two forms: with a value name the key is opened directly, and without one the key is removed
// through its parent.
int Delete(Ctx& c, const std::vector<std::string>& a) {
    if (a.size() < 2 || a.size() > 3) return c.Usage("delete takes a key and an optional value name");
    if (a.size() == 3) {
        Root root;
        std::u16string path;
        if (!ParseKey(a[1], &root, &path)) return c.Usage("bad key \"" + a[1] + "\"");
        Key k;
        Status s = Key::Open(root, path, &k);
        if (s != Status::Ok) return c.Fail("cannot open " + a[1], s);
        s = k.DeleteValue(FromUtf8(a[2]));
        if (s != Status::Ok) return c.Fail("cannot delete value \"" + a[2] + "\" of " + a[1], s);
        return 0;
    }
    Key parent;
    std::u16string last;
    // A nonzero rc has been reported already, so it is passed on without another message.
    if (int rc = OpenParent(c, a[1], &parent, &last)) return rc;
    Status s = parent.DeleteKey(last);
    // DeleteKey does not remove a key that has subkeys; this status gets its own text to point to
    // the command that does.
    if (s == Status::HasSubkeys) return c.Fail("cannot delete " + a[1] + ": it has subkeys (use delete-tree)");
    if (s != Status::Ok) return c.Fail("cannot delete " + a[1], s);
    return 0;
}

// Removes the key together with everything below it. A key that does not exist is a failure with
// code 1, not a silent success.
int DeleteTree(Ctx& c, const std::vector<std::string>& a) {
    if (a.size() != 2) return c.Usage("delete-tree takes a key");
    Key parent;
    std::u16string last;
    if (int rc = OpenParent(c, a[1], &parent, &last)) return rc;
    Status s = parent.DeleteTree(last);
    if (s != Status::Ok) return c.Fail("cannot delete " + a[1], s);
    return 0;
}

// Writes a file through a temporary file and a rename, so a failed write leaves the old file intact.
bool WriteFileAtomic(const std::string& file, const std::string& text, std::string* why) {
    // *why is set only on failure, and a caller that does not need the reason may pass null.
    platform::Result r = platform::SaveFileAtomically(file, text);
    if (!r && why) *why = r.message();
    return r.ok();
}

// The whole text is built before any output, so a key that cannot be exported leaves an existing
// file untouched and prints no partial export.
int Export(Ctx& c, const std::vector<std::string>& a) {
    if (a.size() < 2 || a.size() > 3) return c.Usage("export takes a key and an optional file");
    Root root;
    std::u16string path;
    if (!ParseKey(a[1], &root, &path)) return c.Usage("bad key \"" + a[1] + "\"");
    std::string text;
    Status s = ExportTree(root, path, &text);
    if (s != Status::Ok) return c.Fail("cannot export " + a[1], s);
    if (a.size() == 2) {
        c.out << text;
        return 0;
    }
    std::string why;
    if (!WriteFileAtomic(a[2], text, &why)) return c.Fail("cannot write " + a[2] + ": " + why);
    return 0;
}

int Import(Ctx& c, const std::vector<std::string>& a) {
    if (a.size() != 2) return c.Usage("import takes a file");
    std::string text;
    // The message from ReadWholeFile already names the file, so the path is not added here.
    if (platform::Result r = platform::ReadWholeFile(a[1], kMaxImportBytes, &text); !r)
        return c.Fail("cannot open " + r.message());
    std::string error;
    Status s = ImportText(text, &error);
    if (s != Status::Ok) return c.Fail(a[1] + ": " + error);
    return 0;
}

}  // namespace

// args starts at the command word, without the program name. Commands receive the whole vector, so
// the key is a[1] and their size checks count the command too. The result is the exit code: 0 for
// success, 1 for a failure, 2 for wrong usage.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Ctx c{out, err};
    if (args.empty()) return c.Usage("no command");
    const std::string& cmd = args[0];
    if (cmd == "query") return Query(c, args);
    if (cmd == "set") return Set(c, args);
    if (cmd == "delete") return Delete(c, args);
    if (cmd == "delete-tree") return DeleteTree(c, args);
    if (cmd == "export") return Export(c, args);
    if (cmd == "import") return Import(c, args);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << kUsage;
        return 0;
    }
    return c.Usage("unknown command \"" + cmd + "\"");
}

}  // namespace platform::registry::tool
