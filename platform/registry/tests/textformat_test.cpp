/*
 * Pins the settings text format from both directions. MakeTree fills a store through Key calls;
 * one test compares its export with kExpected byte for byte, and another wipes the values, imports
 * the exported text and expects the same export again. The remaining tests feed broken texts to
 * ImportText and rooted names to ParseRootedPath. A SettingsSandbox has to exist before MakeTree
 * or any import runs, and a change to MakeTree needs the matching change in kExpected.
 */
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support.h"

namespace reg = platform::registry;
using reg::Key;
using reg::Root;
using reg::Status;
using reg::ValueType;

namespace {

// A small tree with every kind of value the format writes.
void MakeTree() {
    // A failed ASSERT in this helper returns from MakeTree alone, so the calling test goes on with
    // a partly built tree.
    Key app, sub;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Zarvo\\App", &app), Status::Ok);
    // The empty name is the key's default value, which the export writes as @ instead of a quoted
    // name.
    ASSERT_EQ(app.SetString(u"", u"Default \u00fcml\u00e4ut"), Status::Ok);
    // Holds a quote, a backslash, a tab and a newline, so each of the four short escapes appears
    // in the expected text.
    ASSERT_EQ(app.SetString(u"Quote", u"say \"hi\" C:\\dir\tx\ny"), Status::Ok);
    ASSERT_EQ(app.SetDWord(u"count", 10), Status::Ok);
    const uint8_t bin[] = {1, 2, 0xff};
    ASSERT_EQ(app.SetBinary(u"Blob", bin, 3), Status::Ok);
    ASSERT_EQ(app.SetBinary(u"Nothing", nullptr, 0), Status::Ok);
    // One UTF-16 unit, '%' (0x25), low byte first, then its zero. Even well-formed expandable text
    // is exported as bytes, hex(2):25,00,00,00.
    const uint8_t exp[] = {'%', 0, 0, 0};
    ASSERT_EQ(app.SetValue(u"Exp", ValueType::ExpandString, exp, 4), Status::Ok);
    const uint8_t twoZeros[] = {'a', 0, 0, 0, 'b', 0, 0, 0};  // text with a zero inside stays bytes
    ASSERT_EQ(app.SetValue(u"Split", ValueType::String, twoZeros, 8), Status::Ok);
    // Two bytes are too few for a dword, so the export must fall back to hex(4) and keep both the
    // type and the exact bytes.
    const uint8_t shortDword[] = {1, 2};
    ASSERT_EQ(app.SetValue(u"Odd", ValueType::DWord, shortDword, 2), Status::Ok);
    ASSERT_EQ(app.SetDWord(u"we\"ird\\name", 0xdeadbeef), Status::Ok);
    // Created before Alpha but expected after it, which shows that subkeys are exported in name
    // order and not in order of creation.
    ASSERT_EQ(app.CreateSubKey(u"zeta", &sub), Status::Ok);
    // Creates Alpha on the way, which is exported as a header with no values. From here sub refers
    // to Inner, so "ctl" lands there.
    ASSERT_EQ(app.CreateSubKey(u"Alpha\\Inner", &sub), Status::Ok);
    ASSERT_EQ(sub.SetString(u"ctl", u"\x01"), Status::Ok);
}

// Values are sorted without regard to case: "count" stands between Blob and Exp, where a plain
// byte order would put it after all the capitals. Text is UTF-8, so U+00FC becomes c3 bc. A blank
// line precedes each section, and none follows the last.
const char kExpected[] =
    "Zarvo Settings Export 1\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Zarvo\\App]\n"
    "@=\"Default \xc3\xbcml\xc3\xa4ut\"\n"
    "\"Blob\"=hex:01,02,ff\n"
    "\"count\"=dword:0000000a\n"
    "\"Exp\"=hex(2):25,00,00,00\n"
    "\"Nothing\"=hex:\n"
    "\"Odd\"=hex(4):01,02\n"
    "\"Quote\"=\"say \\\"hi\\\" C:\\\\dir\\tx\\ny\"\n"
    "\"Split\"=hex(1):61,00,00,00,62,00,00,00\n"
    "\"we\\\"ird\\\\name\"=dword:deadbeef\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Zarvo\\App\\Alpha]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Zarvo\\App\\Alpha\\Inner]\n"
    "\"ctl\"=\"\\x01\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Zarvo\\App\\zeta]\n";

TEST(RegistryText, ExportIsByteExact) {
    testsupport::SettingsSandbox store;
    MakeTree();
    std::string text;
    // The lower-case path must find the key, while the headers still show the spelling used when
    // it was created.
    ASSERT_EQ(reg::ExportTree(Root::CurrentUser, u"software\\zarvo\\app", &text), Status::Ok);
    EXPECT_EQ(text, kExpected);
    // A failed export must leave the caller's string as it was.
    std::string keep = "keep";
    EXPECT_EQ(reg::ExportTree(Root::CurrentUser, u"Software\\Missing", &keep), Status::NotFound);
    EXPECT_EQ(keep, "keep");
}

// Imports both roots from one text. The machine export loses its first line before joining,
// because the header may stand only at the top.
TEST(RegistryText, ImportRoundTripAcrossStores) {
    testsupport::SettingsSandbox store;
    MakeTree();
    Key lm;
    ASSERT_EQ(Key::Create(Root::LocalMachine, u"Software\\Zarvo", &lm), Status::Ok);
    ASSERT_EQ(lm.SetString(u"Path", u"/opt/zarvo"), Status::Ok);
    std::string user, machine;
    ASSERT_EQ(reg::ExportTree(Root::CurrentUser, u"Software", &user), Status::Ok);
    ASSERT_EQ(reg::ExportTree(Root::LocalMachine, u"Software", &machine), Status::Ok);

    Key cu;
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"", &cu), Status::Ok);
    // The user tree goes completely, but the machine key stays and loses just its value. The
    // import therefore has to create keys in one store and fill an existing key in the other.
    ASSERT_EQ(cu.DeleteTree(u"Software"), Status::Ok);
    ASSERT_EQ(lm.DeleteValue(u"Path"), Status::Ok);

    // One text with both stores' sections, CRLF line ends and a comment.
    std::string both = user + "\n; machine part\n" + machine.substr(machine.find('\n') + 1);
    std::string crlf;
    for (char c : both) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // Starts non-empty to prove that a successful import clears the message.
    std::string error = "x";
    // The three leading bytes are the UTF-8 byte order mark, which the import must skip before it
    // looks for the header.
    ASSERT_EQ(reg::ImportText("\xEF\xBB\xBF" + crlf, &error), Status::Ok) << error;
    EXPECT_EQ(error, "");
    std::string again;
    ASSERT_EQ(reg::ExportTree(Root::CurrentUser, u"Software", &again), Status::Ok);
    EXPECT_EQ(again, user);
    ASSERT_EQ(reg::ExportTree(Root::LocalMachine, u"Software", &again), Status::Ok);
    EXPECT_EQ(again, machine);
}

TEST(RegistryText, ImportErrorsNameTheLineAndWriteNothing) {
    testsupport::SettingsSandbox store;
    const std::string head = "Zarvo Settings Export 1\n\n[HKCU\\Software\\Imp]\n\"ok\"=dword:00000001\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"Windows Registry Editor Version 5.00\n", "line 1: not a settings export"},
        {"", "line 0: empty text"},
        {"Zarvo Settings Export 1\n\"v\"=dword:1\n", "line 2: a value before the first [key] line"},
        {head + "[HKEY_NOWHERE\\X]\n", "line 5: bad key"},
        {head + "[HKCU\\A\\\\B]\n", "line 5: bad key"},
        {head + "[HKCU\\X\n", "line 5: a key line must end with ']'"},
        {head + "\"v\"=dword:123456789\n", "line 5: bad dword"},
        {head + "\"v\"=dword:xyz\n", "line 5: bad dword"},
        // Cut short: inside a dword, after it, between hex bytes at the end of the file.
        {head + "\"v\"=dword:0000", "line 5: bad dword"},
        {head + "\"v\"=dword:", "line 5: bad dword"},
        {head + "\"v\"=dword:1\n", "line 5: bad dword"},
        {head + "\"v\"=hex:01,02", "line 5: the line has no line end"},
        {head + "\"v\"=hex(7):41,00\r", "line 5: the line has no line end"},
        {head + "\"v\"=\"cut", "line 5: missing closing quote"},
        {head + "\"v\"=hex:1,2\n", "line 5: bad hex bytes"},
        {head + "\"v\"=hex(zz):01\n", "line 5: bad hex(type): prefix"},
        {head + "\"v\"=\"open\n", "line 5: missing closing quote"},
        {head + "\"v\"=\"a\"b\n", "line 5: unexpected text after the closing quote"},
        {head + "\"v\"=\"\\q\"\n", "line 5: unknown escape \\q"},
        {head + "\"v\"=\"\\xff\"\n", "line 5: bad \\x escape"},
        {head + "\"v\"dword:1\n", "line 5: expected '='"},
        {head + "\"v\"=word:1\n", "line 5: unknown data"},
        {head + "v=dword:1\n", "line 5: expected [key]"},
        {head + "\"a\\x00b\"=dword:1\n", "line 5: invalid value name"},
        {head + "\"v\"=\"\xff\"\n", "line 5: not valid UTF-8"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(reg::ImportText(c.text, &error), Status::InvalidParameter) << c.text;
        // Compares just the start of the message, so a case may leave out any detail that follows.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
        Key k;
        EXPECT_EQ(Key::Open(Root::CurrentUser, u"Software\\Imp", &k), Status::NotFound) << c.text;
    }
    std::string error;
    // The head imports by itself, so the failures above come from the appended text.
    ASSERT_EQ(reg::ImportText(head, &error), Status::Ok) << error;
    Key k;
    uint32_t v = 0;
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"Software\\Imp", &k), Status::Ok);
    // Stored as "ok" and asked for as "OK": value names match in any case.
    EXPECT_EQ(k.GetDWord(u"OK", &v), Status::Ok);
    EXPECT_EQ(v, 1u);
}

// Long and short root names are accepted in any case, and one trailing backslash is dropped. An
// empty part, as in HKCU\\X, or an unlisted root fails; for those cases the outputs are not
// checked.
TEST(RegistryText, ParseRootedPath) {
    const struct {
        std::u16string in;
        bool ok;
        Root root;
        std::u16string path;
    } cases[] = {
        {u"HKEY_CURRENT_USER\\Software\\X", true, Root::CurrentUser, u"Software\\X"},
        {u"hkcu\\Software", true, Root::CurrentUser, u"Software"},
        {u"HKLM", true, Root::LocalMachine, u""},
        {u"HKEY_LOCAL_MACHINE\\HARDWARE\\", true, Root::LocalMachine, u"HARDWARE"},
        {u"HKCR\\CLSID\\{0}", true, Root::ClassesRoot, u"CLSID\\{0}"},
        {u"HKEY_USERS\\X", false, Root::CurrentUser, u""},
        {u"HKCU\\\\X", false, Root::CurrentUser, u""},
        {u"", false, Root::CurrentUser, u""},
    };
    for (const auto& c : cases) {
        Root r = Root::CurrentUser;
        std::u16string p;
        EXPECT_EQ(reg::ParseRootedPath(c.in, &r, &p), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r, c.root);
        EXPECT_EQ(p, c.path);
    }
}

}  // namespace
