/*
 * Tests registry keys and values against real store files, from typed reads and writes to damaged
 * files, a full disk, file modes and rival processes. Tests that touch keys put a SettingsSandbox
 * in place first; the one on store locations works on paths alone. A thread has its own connection
 * to the store, so a test starts and joins a short thread when it needs a fresh connection or a
 * file that is closed and complete. Where another process must read or write, the test program
 * starts itself again in a reader or writer mode and judges the child by its exit code.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/registry.h"
#include "support.h"
#include "testsupport/SmallFileSystem.h"

namespace reg = platform::registry;
using reg::Key;
using reg::Root;
using reg::Status;
using reg::ValueType;

namespace {

// Keeps the low byte of each unit, which is exact for ASCII only; it serves a failure message, not
// a comparison.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Walks the indexes from 0 until the answer is not Ok, which is how the end of the list shows. A
// closed or deleted key therefore gives an empty list, so a test that cares about the reason must
// call EnumKey itself.
std::vector<std::u16string> EnumKeys(const Key& k) {
    std::vector<std::u16string> out;
    std::u16string name;
    for (uint32_t i = 0; k.EnumKey(i, &name) == Status::Ok; ++i) out.push_back(name);
    return out;
}

std::vector<std::u16string> EnumValues(const Key& k) {
    std::vector<std::u16string> out;
    std::u16string name;
    for (uint32_t i = 0; k.EnumValue(i, &name) == Status::Ok; ++i) out.push_back(name);
    return out;
}

TEST(RegistryStore, ValuesOfEachTypeAndTheirBytes) {
    testsupport::SettingsSandbox store;
    Key k;
    bool created = false;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Test", &k, &created), Status::Ok);
    EXPECT_TRUE(created);
    // Creating the same key again opens it and is no error; created tells the two cases apart.
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Test", &k, &created), Status::Ok);
    EXPECT_FALSE(created);

    ASSERT_EQ(k.SetString(u"Text", u"A\u00e9"), Status::Ok);
    ASSERT_EQ(k.SetString(u"", u"default"), Status::Ok);
    ASSERT_EQ(k.SetDWord(u"Count", 0x01020304), Status::Ok);
    const uint8_t bytes[] = {0, 1, 0xff};
    ASSERT_EQ(k.SetBinary(u"Blob", bytes, 3), Status::Ok);
    // A null pointer is accepted with a size of zero and makes a value that exists but is empty,
    // unlike a missing one.
    ASSERT_EQ(k.SetBinary(u"Empty", nullptr, 0), Status::Ok);

    // Text is stored as UTF-16LE with its terminating zero.
    ValueType t = ValueType::None;
    std::vector<uint8_t> raw;
    ASSERT_EQ(k.QueryValue(u"Text", &t, &raw), Status::Ok);
    EXPECT_EQ(t, ValueType::String);
    // The letter A gives 41 00, U+00E9 gives E9 00 and the terminator 00 00, six bytes in all.
    EXPECT_EQ(raw, (std::vector<uint8_t>{0x41, 0, 0xe9, 0, 0, 0}));
    ASSERT_EQ(k.QueryValue(u"Count", &t, &raw), Status::Ok);
    // The number is kept with its low byte first, so 0x01020304 reads back as 4, 3, 2, 1.
    EXPECT_EQ(raw, (std::vector<uint8_t>{4, 3, 2, 1}));

    std::u16string s;
    EXPECT_EQ(k.GetString(u"", &s), Status::Ok);
    EXPECT_EQ(s, u"default");
    uint32_t dw = 0;
    EXPECT_EQ(k.GetDWord(u"Count", &dw), Status::Ok);
    EXPECT_EQ(dw, 0x01020304u);
    std::vector<uint8_t> b;
    EXPECT_EQ(k.GetBinary(u"Blob", &b), Status::Ok);
    EXPECT_EQ(b, std::vector<uint8_t>(bytes, bytes + 3));
    // b still holds the three bytes of Blob here, so an empty result shows that the call replaces
    // the old content.
    EXPECT_EQ(k.GetBinary(u"Empty", &b), Status::Ok);
    EXPECT_TRUE(b.empty());

    // Wrong types are refused and leave the output alone.
    s = u"keep";
    EXPECT_EQ(k.GetString(u"Count", &s), Status::WrongType);
    EXPECT_EQ(s, u"keep");
    EXPECT_EQ(k.GetDWord(u"Text", &dw), Status::WrongType);
    EXPECT_EQ(k.GetBinary(u"Text", &b), Status::WrongType);

    // Fixed buffers: MoreData tells the room needed and leaves the buffer alone.
    char16_t buf[4] = {u'x', u'x', u'x', u'x'};
    uint32_t need = 0;
    EXPECT_EQ(k.GetString(u"", buf, 4, &need), Status::MoreData);
    // The size counts UTF-16 units and not bytes: seven for "default" and one for the terminating
    // zero.
    EXPECT_EQ(need, 8u);
    EXPECT_EQ(buf[0], u'x');
    char16_t big[8];
    EXPECT_EQ(k.GetString(u"", big, 8, &need), Status::Ok);
    EXPECT_EQ(std::u16string(big), u"default");

    // The name matches in any case, and the second delete finds nothing under either spelling.
    EXPECT_EQ(k.DeleteValue(u"blob"), Status::Ok);
    EXPECT_EQ(k.DeleteValue(u"Blob"), Status::NotFound);
}

TEST(RegistryStore, NamesAreCaseInsensitiveAndKeepTheirCase) {
    testsupport::SettingsSandbox store;
    Key k;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\MyApp\\\u00c4pfel", &k), Status::Ok);
    Key again;
    // U+00C4 and U+00E4 are one letter in two cases, so matching must fold more than ASCII.
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"SOFTWARE\\myapp\\\u00e4PFEL", &again), Status::Ok);
    EXPECT_EQ(again.GetPath(), u"Software\\MyApp\\\u00c4pfel");
    Key sub;
    ASSERT_EQ(again.CreateSubKey(u"NEW", &sub), Status::Ok);
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"software\\MYAPP\\\u00e4pfel\\new\\Deeper", &sub), Status::Ok);
    // Parts that exist keep their stored spelling, so "new" comes back as NEW; only Deeper, made
    // by this call, takes its spelling from the path given.
    EXPECT_EQ(sub.GetPath(), u"Software\\MyApp\\\u00c4pfel\\NEW\\Deeper");

    ASSERT_EQ(k.SetDWord(u"Width", 1), Status::Ok);
    ASSERT_EQ(k.SetDWord(u"WIDTH", 2), Status::Ok);  // the same value; its name keeps the first spelling
    EXPECT_EQ(EnumValues(k), std::vector<std::u16string>{u"Width"});
    uint32_t v = 0;
    // The second handle sees what the first one wrote, since both stand for the same stored key.
    EXPECT_EQ(again.GetDWord(u"width", &v), Status::Ok);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(EnumKeys(k), std::vector<std::u16string>{u"NEW"});
}

TEST(RegistryStore, EnumerationIsSortedWithoutCaseAndStable) {
    testsupport::SettingsSandbox store;
    Key k;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Order", &k), Status::Ok);
    // Compared upper-cased, as the registry does: "_" (5F) sorts after "Z" (5A), "AB" before "A_B".
    const std::vector<std::u16string> inserted = {u"zeta",  u"_x",         u"a_b",   u"Beta", u"AB",
                                                  u"alpha", u"\u00e4rger", u"Zebra", u"a1",   u"A"};
    // Among the A names the second unit decides: 1 (31), B (42), L (4C), _ (5F), with the bare A
    // first as the shortest. U+00E4 is upper-cased to U+00C4, which lies above all of ASCII and so
    // goes last.
    const std::vector<std::u16string> sorted = {u"A",    u"a1",    u"AB",   u"alpha", u"a_b",
                                                u"Beta", u"Zebra", u"zeta", u"_x",    u"\u00e4rger"};
    for (const auto& n : inserted) {
        Key sub;
        ASSERT_EQ(k.CreateSubKey(n, &sub), Status::Ok) << Narrow(n);
        ASSERT_EQ(k.SetDWord(n, 1), Status::Ok);
    }
    ASSERT_EQ(k.SetString(u"", u"d"), Status::Ok);
    EXPECT_EQ(EnumKeys(k), sorted);
    // The default value has the empty name, so it is listed first although it was written last.
    std::vector<std::u16string> values = {u""};
    values.insert(values.end(), sorted.begin(), sorted.end());
    EXPECT_EQ(EnumValues(k), values);

    // Changing values while enumerating keeps the order.
    for (const auto& n : inserted) ASSERT_EQ(k.SetDWord(n, 2), Status::Ok);
    EXPECT_EQ(EnumKeys(k), sorted);
    EXPECT_EQ(EnumValues(k), values);

    uint32_t n = 0;
    EXPECT_EQ(k.CountSubKeys(&n), Status::Ok);
    EXPECT_EQ(n, sorted.size());
    EXPECT_EQ(k.CountValues(&n), Status::Ok);
    EXPECT_EQ(n, values.size());
    ValueType t = ValueType::None;
    std::u16string name;
    // The default value is the only text among numbers, so the type proves that index 0 really is
    // that value.
    EXPECT_EQ(k.EnumValue(0, &name, &t), Status::Ok);
    EXPECT_EQ(t, ValueType::String);
}

TEST(RegistryStore, MissingKeyOrValueLeavesOutputsUnchanged) {
    testsupport::SettingsSandbox store;
    Key none;
    // No store file yet: NotFound, and no file made by reading.
    EXPECT_EQ(Key::Open(Root::CurrentUser, u"Software", &none), Status::NotFound);
    EXPECT_FALSE(std::filesystem::exists(store.User()));

    Key k;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Present", &k), Status::Ok);
    // The outputs start with marker values, so that any write to them by a failing call shows.
    std::u16string s = u"keep";
    uint32_t dw = 77;
    std::vector<uint8_t> bytes{9};
    ValueType type = ValueType::MultiString;
    char16_t buf[4] = {u'k', 0};
    uint32_t len = 5;
    Key out;
    // An open handle is an output too: a failed open must leave it on the key it had.
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Other", &out), Status::Ok);
    // One call for each way to miss. Present has neither subkeys nor values, so index 0 is already
    // past the end of both lists.
    const struct {
        const char* what;
        std::function<Status()> call;
    } cases[] = {
        {"Open", [&] { return Key::Open(Root::CurrentUser, u"Software\\Missing", &out); }},
        {"OpenSubKey", [&] { return k.OpenSubKey(u"Missing\\Deeper", &out); }},
        {"QueryValue", [&] { return k.QueryValue(u"missing", &type, &bytes); }},
        {"GetString", [&] { return k.GetString(u"missing", &s); }},
        {"GetString buffer", [&] { return k.GetString(u"missing", buf, 4, &len); }},
        {"GetDWord", [&] { return k.GetDWord(u"missing", &dw); }},
        {"GetBinary", [&] { return k.GetBinary(u"missing", &bytes); }},
        {"default value", [&] { return k.GetString(u"", &s); }},
        {"EnumKey", [&] { return k.EnumKey(0, &s); }},
        {"EnumValue", [&] { return k.EnumValue(0, &s, &type); }},
        {"DeleteValue", [&] { return k.DeleteValue(u"missing"); }},
        {"DeleteKey", [&] { return k.DeleteKey(u"missing"); }},
        {"DeleteTree", [&] { return k.DeleteTree(u"missing"); }},
    };
    // All the outputs are checked after each call, not just the one it was given, so the order of
    // the table does not matter.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), Status::NotFound) << c.what;
        EXPECT_EQ(s, u"keep") << c.what;
        EXPECT_EQ(dw, 77u) << c.what;
        EXPECT_EQ(bytes, std::vector<uint8_t>{9}) << c.what;
        EXPECT_EQ(type, ValueType::MultiString) << c.what;
        EXPECT_EQ(buf[0], u'k') << c.what;
        EXPECT_EQ(len, 5u) << c.what;
        EXPECT_EQ(out.GetPath(), u"Software\\Other") << c.what;
    }
}

TEST(RegistryStore, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesAll) {
    testsupport::SettingsSandbox store;
    Key top, leaf;
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\Top", &top), Status::Ok);
    // One call makes both Mid and Leaf; a path may name several missing levels.
    ASSERT_EQ(top.CreateSubKey(u"Mid\\Leaf", &leaf), Status::Ok);
    ASSERT_EQ(leaf.SetDWord(u"x", 1), Status::Ok);
    ASSERT_EQ(top.SetDWord(u"y", 1), Status::Ok);
    Key software;
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"Software", &software), Status::Ok);

    EXPECT_EQ(software.DeleteKey(u"Top"), Status::HasSubkeys);
    EXPECT_EQ(top.DeleteKey(u"Mid"), Status::HasSubkeys);
    // An empty path would mean the key itself, which DeleteKey refuses, while DeleteTree accepts
    // it further down and clears the content.
    EXPECT_EQ(top.DeleteKey(u""), Status::InvalidParameter);
    // Only the last part of the path is deleted, so Mid stays. The value in Leaf does not stand in
    // the way; only subkeys do.
    EXPECT_EQ(top.DeleteKey(u"mid\\LEAF"), Status::Ok);
    uint32_t v = 0;
    // A handle whose key is gone answers NotFound for everything, and is not revived by a new key of that name.
    EXPECT_EQ(leaf.GetDWord(u"x", &v), Status::NotFound);
    EXPECT_EQ(leaf.SetDWord(u"x", 2), Status::NotFound);
    Key again;
    ASSERT_EQ(top.CreateSubKey(u"Mid\\Leaf", &again), Status::Ok);
    Key child;
    EXPECT_EQ(leaf.CreateSubKey(u"Child", &child), Status::NotFound);
    EXPECT_EQ(leaf.GetDWord(u"x", &v), Status::NotFound);
    EXPECT_EQ(again.GetDWord(u"x", &v), Status::NotFound);  // the new key has no values

    EXPECT_EQ(software.DeleteTree(u"TOP"), Status::Ok);
    EXPECT_EQ(Key::Open(Root::CurrentUser, u"Software\\Top\\Mid", &child), Status::NotFound);
    // top was opened before its tree was removed through another handle, and it must notice that
    // on its next use.
    EXPECT_EQ(top.SetDWord(u"y", 1), Status::NotFound);
    std::u16string name;
    EXPECT_EQ(top.EnumKey(0, &name), Status::NotFound);
    EXPECT_TRUE(EnumKeys(software).empty());

    // An empty path empties the key and keeps it.
    ASSERT_EQ(software.CreateSubKey(u"A\\B", &child), Status::Ok);
    ASSERT_EQ(software.SetDWord(u"z", 1), Status::Ok);
    EXPECT_EQ(software.DeleteTree(u""), Status::Ok);
    // Starts at 1, so that the zero expected below has to come from the call.
    uint32_t n = 1;
    EXPECT_EQ(software.CountSubKeys(&n), Status::Ok);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(software.CountValues(&n), Status::Ok);
    EXPECT_EQ(n, 0u);

    // A handle that was never opened is a caller's mistake and answers InvalidParameter, unlike
    // the handle of a deleted key, which answers NotFound.
    Key closed;
    EXPECT_EQ(closed.SetDWord(u"x", 1), Status::InvalidParameter);
    EXPECT_EQ(closed.EnumKey(0, &name), Status::InvalidParameter);
}

TEST(RegistryStore, InvalidNamesAreRefused) {
    testsupport::SettingsSandbox store;
    Key k;
    const std::u16string lone(1, char16_t(0xD800));
    // In order: a leading separator, an empty part in the middle, a control character, a part of
    // 256 units, and half of a surrogate pair, which is not valid UTF-16.
    const std::u16string cases[] = {u"\\Lead", u"A\\\\B", u"Tab\there", std::u16string(256, u'x'), u"Bad" + lone};
    for (const auto& path : cases) EXPECT_EQ(Key::Create(Root::CurrentUser, path, &k), Status::InvalidParameter);
    // One separator at the end is tolerated and dropped from the path.
    ASSERT_EQ(Key::Create(Root::CurrentUser, u"Trailing\\", &k), Status::Ok);
    EXPECT_EQ(k.GetPath(), u"Trailing");
    // The explicit length keeps the zero inside the name; built from the literal alone, the string
    // would end at "a" and be valid.
    EXPECT_EQ(k.SetDWord(std::u16string(u"a\0b", 3), 1), Status::InvalidParameter);
    EXPECT_EQ(k.SetDWord(lone, 1), Status::InvalidParameter);
    // A value name is not split into parts, so a backslash is an ordinary character in it.
    EXPECT_EQ(k.SetDWord(u"dot.and/slash\\ok", 1), Status::Ok);
}

// Makes a store with some content in another thread, whose exit closes its connection, so that
// the file is complete on its own (no log beside it) and no connection of this thread knows it.
void MakeStoreInThread(int keys) {
    std::thread([keys] {
        // The letter runs from A to Z and a further x is added after each round, so no name
        // repeats: 0 gives KAx, 25 gives KZx, 26 gives KAxx. Later tests open KAx, which exists
        // for any count above zero.
        for (int i = 0; i < keys; ++i) {
            Key k;
            // A failed ASSERT leaves only this thread's function; the failure is recorded, but the
            // caller goes on after the join.
            ASSERT_EQ(
                Key::Create(
                    Root::CurrentUser,
                    u"Software\\K" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x'), &k),
                Status::Ok);
            // Each text takes 202 bytes with its terminator, so 120 keys are enough to spread over
            // several pages.
            ASSERT_EQ(k.SetString(u"v", std::u16string(100, u'v')), Status::Ok);
        }
    }).join();
}

// Each case prepares a bad file, then tries to open, create and export. Every attempt must fail
// with StoreError, and the file must keep its bytes, so that nothing is repaired, replaced or
// emptied without the user's knowledge.
TEST(RegistryStore, DamagedOrForeignFilesAreRefusedAndLeftAlone) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"garbage", [](const auto& f) { testsupport::WriteFile(f, std::string(5000, '\x5a') + "not a database"); }},
        {"empty file", [](const auto& f) { testsupport::WriteFile(f, ""); }},
        {"foreign SQLite database",
         [](const auto& f) {
             // This file is sound as a database, so being readable by SQLite is not enough to be
             // taken for a store.
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
             sqlite3_exec(db, "CREATE TABLE keys(a); CREATE TABLE vals(b);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"damaged page",
         [](const auto& f) {
             MakeStoreInThread(120);
             std::string bytes = testsupport::ReadFile(f);
             // Makes sure that the bytes overwritten next lie well inside the file.
             ASSERT_GT(bytes.size(), 3 * 4096u);
             // The first 4096 bytes, with SQLite's file header, stay intact. The file still looks
             // like a database, and the damage behind the header has to be found.
             std::fill(bytes.begin() + 4096, bytes.begin() + 4096 + 64, '\xff');
             testsupport::WriteFile(f, bytes);
         }},
    };
    for (const auto& c : cases) {
        testsupport::SettingsSandbox store;
        c.make(store.User());
        // Taken after the file is made and before the first open, so that the comparison below
        // covers every attempt.
        const std::string before = testsupport::ReadFile(store.User());
        Key k;
        EXPECT_EQ(Key::Open(Root::CurrentUser, u"Software", &k), Status::StoreError) << c.what;
        // The message must name the file, as that is what tells a user which store to look at.
        EXPECT_NE(reg::LastStoreError().find(store.User().string()), std::string::npos)
            << c.what << ": " << reg::LastStoreError();
        EXPECT_EQ(Key::Create(Root::CurrentUser, u"Software\\New", &k), Status::StoreError) << c.what;
        std::string text;
        EXPECT_EQ(reg::ExportTree(Root::CurrentUser, u"", &text), Status::StoreError) << c.what;
        EXPECT_EQ(testsupport::ReadFile(store.User()), before) << c.what;
        EXPECT_FALSE(k.IsOpen());
    }
}

TEST(RegistryStore, ABusyStoreFailsAWriteWithinTheBudgetAndReadsGoOn) {
    testsupport::SettingsSandbox store;
    MakeStoreInThread(3);
    // Another program holds the write lock and keeps it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.User().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first
    // statement that needs it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Lowered so that the refused write gives up soon, and raised again below for the tests that
    // follow.
    reg::SetBusyBudget(200);
    std::thread([&] {
        Key k;
        ASSERT_EQ(Key::Open(Root::CurrentUser, u"Software\\KAx", &k), Status::Ok);  // readers never wait
        std::u16string v;
        EXPECT_EQ(k.GetString(u"v", &v), Status::Ok);
        EXPECT_EQ(k.SetDWord(u"n", 1), Status::StoreError);
        const std::string error = reg::LastStoreError();
        EXPECT_NE(error.find(store.User().string()), std::string::npos) << error;
        EXPECT_NE(error.find("not saved: busy"), std::string::npos) << error;
    }).join();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    reg::SetBusyBudget(5000);
    Key k;
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"Software\\KAx", &k), Status::Ok);
    // The same write goes through once the lock is gone, so the earlier failure left nothing
    // behind that blocks the store.
    EXPECT_EQ(k.SetDWord(u"n", 1), Status::Ok);
}

// A full file system: reads go on, and a write says it failed for want of space, not "damaged".
// Runs in a child with a small private tmpfs (a mount namespace); skipped where none can be made.
TEST(RegistryStore, AFullDiskStillAnswersReadsAndSaysWhyAWriteFailed) {
    testsupport::SettingsSandbox store;
    // The file system has 512 << 10 = 524288 bytes. The body runs in a child, where a failed
    // EXPECT would not reach this process, so it counts its failures and passes them on through
    // its exit code.
    int code = testsupport::RunOnSmallFileSystem(store.dir().string(), 512 << 10, [&] {
        int failures = 0;
        auto check = [&](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "full disk: %s (%s)\n", what, reg::LastStoreError().c_str());
                ++failures;
            }
        };
        MakeStoreInThread(20);  // its connection closes with the thread
        // The store has to exist first, since there would be no room left to make it.
        testsupport::FillFileSystem(store.dir().string());
        std::thread([&] {
            Key k;
            check(Key::Open(Root::CurrentUser, u"Software\\KAx", &k) == Status::Ok, "open for reading");
            std::u16string v;
            check(k.GetString(u"v", &v) == Status::Ok && v == std::u16string(100, u'v'), "read a value");
            // The text needs 400002 bytes with its terminator, far more than any space left over
            // inside the store.
            check(k.SetString(u"big", std::u16string(200000, u'b')) == Status::StoreError,
                  "a write that cannot fit fails");
            const std::string error = reg::LastStoreError();
            // Both halves matter: a full disk must be named, and must not be reported as a damaged
            // store.
            check(error.find("disk is full") != std::string::npos && error.find("damaged") == std::string::npos,
                  "the write names the full disk");
            check(error.find(store.User().string()) != std::string::npos, "the write names the file");
            check(k.GetString(u"v", &v) == Status::Ok, "reads go on after the failed write");
        }).join();
        return failures == 0 ? 0 : 1;
    });
    if (code == testsupport::kNoSmallFileSystem) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(code, 0);
}

TEST(RegistryStore, StoreLocations) {
    const char* old = std::getenv("ZARVO_SETTINGS_DIR");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv and unsetenv may invalidate what getenv returned. Afterwards
    // the old pointers serve only to tell whether the variable was set.
    std::string keep = old ? old : "", keepXdg = oldXdg ? oldXdg : "";
    ::unsetenv("ZARVO_SETTINGS_DIR");
    ::setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    EXPECT_EQ(reg::StoreFile(Root::CurrentUser), "/xdg/conf/zarvo/user.settings");
    // The machine store sits under the installation prefix: the parent of the program's folder.
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // A program at /opt/zarvo/bin/tests would get /opt/zarvo/etc/zarvo/machine.settings.
    EXPECT_EQ(reg::StoreFile(Root::LocalMachine), exe.parent_path().parent_path() / "etc/zarvo/machine.settings");
    EXPECT_EQ(reg::StoreFile(Root::ClassesRoot), reg::StoreFile(Root::LocalMachine));
    ::setenv("ZARVO_SETTINGS_DIR", "/portable", 1);
    // The variable names the folder itself, so no "zarvo" level is added, and it moves both
    // stores.
    EXPECT_EQ(reg::StoreFile(Root::CurrentUser), "/portable/user.settings");
    EXPECT_EQ(reg::StoreFile(Root::ClassesRoot), "/portable/machine.settings");
    // A folder set in code goes before the variable; setting an empty one below lifts that and the
    // variable counts again.
    reg::SetStoreFolder("/override");
    EXPECT_EQ(reg::StoreFile(Root::LocalMachine), "/override/machine.settings");
    reg::SetStoreFolder({});
    EXPECT_EQ(reg::StoreFile(Root::LocalMachine), "/portable/machine.settings");
    // Tests the pointer and not the text, so a variable that was set but empty is restored as
    // empty rather than removed.
    if (old)
        ::setenv("ZARVO_SETTINGS_DIR", keep.c_str(), 1);
    else
        ::unsetenv("ZARVO_SETTINGS_DIR");
    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(RegistryStore, MachineRootsShareOneFileAndStayApart) {
    testsupport::SettingsSandbox store;
    Key lm, cr;
    // The same path is used under both roots. The 2 is written last, so lm would read 2 if the
    // roots shared their keys.
    ASSERT_EQ(Key::Create(Root::LocalMachine, u"Software\\X", &lm), Status::Ok);
    ASSERT_EQ(Key::Create(Root::ClassesRoot, u"Software\\X", &cr), Status::Ok);
    ASSERT_EQ(lm.SetDWord(u"v", 1), Status::Ok);
    ASSERT_EQ(cr.SetDWord(u"v", 2), Status::Ok);
    uint32_t v = 0;
    EXPECT_EQ(lm.GetDWord(u"v", &v), Status::Ok);
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(std::filesystem::exists(store.dir() / "machine.settings"));
    // Work on the machine roots must not bring a user store into being.
    EXPECT_FALSE(std::filesystem::exists(store.User()));
    Key cu;
    EXPECT_EQ(Key::Open(Root::CurrentUser, u"Software\\X", &cu), Status::NotFound);
}

// The per-user store is private to its user whatever the umask; the per-machine store is readable by
// every user, as an installer makes it. The log file SQLite keeps beside a store has the store's mode.
TEST(RegistryStore, NewStoresHaveTheirModeWhateverTheUmask) {
    // 0 takes no bits away, so the private mode cannot come from the umask. 077 would turn 0644
    // into 0600, so the machine store's mode has to be set explicitly.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        testsupport::SettingsSandbox store;
        // The umask belongs to the whole process, so it is put back before the first ASSERT that
        // could leave the test.
        const mode_t old = ::umask(mask);
        Key cu, lm;
        const Status user = Key::Create(Root::CurrentUser, u"Software\\X", &cu);
        const Status machine = Key::Create(Root::LocalMachine, u"Software\\X", &lm);
        ::umask(old);
        ASSERT_EQ(user, Status::Ok);
        ASSERT_EQ(machine, Status::Ok);
        // A write to each store makes sure that its log exists; the files are checked while both
        // handles are still in scope.
        ASSERT_EQ(cu.SetDWord(u"v", 1), Status::Ok);
        ASSERT_EQ(lm.SetDWord(u"v", 1), Status::Ok);
        auto mode = [](const std::filesystem::path& p) {
            struct stat st {};
            // A missing file gives -1, which matches no mode, so absence fails the check as well.
            return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        EXPECT_EQ(mode(store.User()), 0600);
        EXPECT_EQ(mode(store.User().string() + "-wal"), 0600);
        EXPECT_EQ(mode(store.dir() / "machine.settings"), 0644);
        EXPECT_EQ(mode(store.dir() / "machine.settings-wal"), 0644);
        for (const auto& entry : std::filesystem::directory_iterator(store.dir()))
            EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
    }
}

// A process killed while it made the store leaves its temporary behind; the next open removes it, but
// never the temporary of a process still at work.
TEST(RegistryStore, CreationTemporariesOfKilledProcessesAreRemoved) {
    testsupport::SettingsSandbox store;
    // Gives a process number that was real and is now dead: the child ends at once and is
    // collected by WaitExit.
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    // _exit skips the exit handlers and buffers that the child copied from the test program.
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(regtest::WaitExit(dead), 0);
    const std::string user = store.User().string();
    // The parent of this process serves as the live one, as it is neither this process nor the
    // dead child.
    const std::string mine = user + ".new-" + std::to_string(::getppid()) + "-1";  // a live process
    // The log beside a temporary has to go as well, hence the second name.
    const std::vector<std::string> left = {user + ".new-" + std::to_string(dead) + "-7",
                                           user + ".new-" + std::to_string(dead) + "-7-wal"};
    for (const std::string& f : left) std::ofstream(f) << "x";
    std::ofstream(mine) << "x";
    auto open = [&] {
        Key cu;
        ASSERT_EQ(Key::Create(Root::CurrentUser, u"Software\\X", &cu), Status::Ok);
        for (const std::string& f : left) EXPECT_FALSE(std::filesystem::exists(f)) << f;
        EXPECT_TRUE(std::filesystem::exists(mine));
    };
    open();  // the store is made
    // Put back because the first open removed them; now the store exists, and the cleanup must
    // work on that path too.
    for (const std::string& f : left) std::ofstream(f) << "x";
    std::thread(open).join();  // a connection of its own opens the existing store
}

TEST(RegistryStore, ThreadsShareTheStore) {
    testsupport::SettingsSandbox store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Names such as T2_7 are unique to a thread, so 4 threads with 50 keys must leave
            // exactly 200; a lost or merged key would lower the count. The threads also meet in
            // making the store and the common parent key.
            for (int i = 0; i < 50; ++i) {
                Key k;
                std::string n = "T" + std::to_string(t) + "_" + std::to_string(i);
                ASSERT_EQ(Key::Create(Root::CurrentUser, u"Threads\\" + std::u16string(n.begin(), n.end()), &k),
                          Status::Ok);
                ASSERT_EQ(k.SetDWord(u"v", uint32_t(i)), Status::Ok);
            }
        });
    for (auto& t : threads) t.join();
    Key k;
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"Threads", &k), Status::Ok);
    uint32_t n = 0;
    EXPECT_EQ(k.CountSubKeys(&n), Status::Ok);
    EXPECT_EQ(n, 200u);
}

TEST(RegistryStore, StoreWithoutWritePermissionIsReadOnly) {
    testsupport::SettingsSandbox store;
    // Made in a thread of its own so that the connection is closed, and no log is left, before the
    // permissions change.
    std::thread([] {
        Key k;
        ASSERT_EQ(Key::Create(Root::LocalMachine, u"Software\\Zarvo", &k), Status::Ok);
        ASSERT_EQ(k.SetString(u"Path", u"/opt/zarvo"), Status::Ok);
    }).join();
    namespace fs = std::filesystem;
    // As root the reader drops to another user; otherwise taking the write permission away is enough.
    fs::permissions(store.dir(), ::getuid() == 0 ? fs::perms(0755) : fs::perms(0555));
    fs::permissions(store.dir() / "machine.settings", fs::perms(0444));
    const std::string before = testsupport::ReadFile(store.dir() / "machine.settings");
    // Starts this same program in its reader mode, which makes the checks and reports through the
    // exit code.
    pid_t pid = regtest::Spawn("/proc/self/exe", {"--registry-reader", store.dir().string()});
    ASSERT_GT(pid, 0);
    int code = regtest::WaitExit(pid);
    // Comes before the skip below, which returns, so that the folder can be written and cleared
    // again in either case.
    fs::permissions(store.dir(), fs::perms(0700));
    if (code == 77) GTEST_SKIP() << "cannot run the reader as another user";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::ReadFile(store.dir() / "machine.settings"), before);
    // Reading a store that cannot be written must not leave a log beside it.
    EXPECT_FALSE(fs::exists(store.dir() / "machine.settings-wal"));
}

TEST(RegistryStore, ConcurrentProcessesLoseNoWrites) {
    testsupport::SettingsSandbox store;  // the writers race to make the store file, too
    constexpr int kWriters = 8, kKeys = 200;
    std::vector<pid_t> pids;
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = regtest::Spawn(
            "/proc/self/exe", {"--registry-writer", store.dir().string(), std::to_string(i), std::to_string(kKeys)});
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    // Waits for every writer before counting; a writer that met any error ends with 1 and fails
    // here.
    for (pid_t pid : pids) EXPECT_EQ(regtest::WaitExit(pid), 0);

    Key keys, shared;
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"Stress\\Keys", &keys), Status::Ok);
    ASSERT_EQ(Key::Open(Root::CurrentUser, u"Stress\\Shared", &shared), Status::Ok);
    uint32_t n = 0;
    EXPECT_EQ(keys.CountSubKeys(&n), Status::Ok);
    // 8 writers with 200 keys make 1600, and the shared key must hold as many values, since no two
    // writers use the same name.
    EXPECT_EQ(n, uint32_t(kWriters * kKeys));
    EXPECT_EQ(shared.CountValues(&n), Status::Ok);
    EXPECT_EQ(n, uint32_t(kWriters * kKeys));
    // The counts alone would not notice mixed-up content, so each key and shared value is read
    // back: writer 7, key 199 must hold 7199.
    for (int i = 0; i < kWriters; ++i)
        for (int j = 0; j < kKeys; ++j) {
            std::string name = "P" + std::to_string(i) + "K" + std::to_string(j);
            std::u16string wname(name.begin(), name.end());
            Key k;
            uint32_t v = 0;
            ASSERT_EQ(keys.OpenSubKey(wname, &k), Status::Ok) << name;
            // Written as "v" and read as "V", so matching without case holds across processes too.
            ASSERT_EQ(k.GetDWord(u"V", &v), Status::Ok) << name;
            EXPECT_EQ(v, uint32_t(i * 1000 + j));
            std::u16string s;
            ASSERT_EQ(shared.GetString(wname, &s), Status::Ok) << name;
            EXPECT_EQ(s, wname);
        }
}

}  // namespace
