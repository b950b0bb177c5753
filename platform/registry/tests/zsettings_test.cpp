#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "cli.h"
#include "platform/registry.h"
#include "testsupport/FaultLoop.h"
#include "support.h"
#include "testsupport/PlantedLink.h"

namespace reg = platform::registry;

namespace {

struct Result {
    int code;
    std::string out, err;
};

Result Tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int code = reg::tool::Run(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(ZSettings, MainPaths) {
    testsupport::SettingsSandbox store;
    EXPECT_EQ(Tool({"set", "HKCU\\Software\\Tool", "Name", "--string", "h\xc3\xa9llo"}).code, 0);
    EXPECT_EQ(Tool({"set", "HKEY_CURRENT_USER\\Software\\Tool", "Count", "--dword", "0x10"}).code, 0);
    EXPECT_EQ(Tool({"set", "HKCU\\Software\\Tool", "", "--dword", "4294967295"}).code, 0);
    EXPECT_EQ(Tool({"set", "HKCU\\Software\\Tool\\Sub", "Data", "--binary", "01,02,ff"}).code, 0);

    Result r = Tool({"query", "hkcu\\software\\tool"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "HKEY_CURRENT_USER\\Software\\Tool\n"
              "    (Default)    REG_DWORD    0xffffffff\n"
              "    Count    REG_DWORD    0x00000010\n"
              "    Name    REG_SZ    h\xc3\xa9llo\n"
              "\n"
              "HKEY_CURRENT_USER\\Software\\Tool\\Sub\n");
    r = Tool({"query", "HKCU\\Software\\Tool\\Sub", "data"});
    EXPECT_EQ(r.out, "    Data    REG_BINARY    0102FF\n");

    // Export to a file, delete, import it back.
    const std::string file = (store.dir() / "tool.txt").string();
    ASSERT_EQ(Tool({"export", "HKCU\\Software\\Tool", file}).code, 0);
    r = Tool({"export", "HKCU\\Software\\Tool"});
    EXPECT_EQ(r.out, testsupport::ReadFile(file));
    EXPECT_EQ(Tool({"delete", "HKCU\\Software\\Tool", "Count"}).code, 0);
    r = Tool({"delete", "HKCU\\Software\\Tool"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("has subkeys (use delete-tree)"), std::string::npos) << r.err;
    EXPECT_EQ(Tool({"delete-tree", "HKCU\\Software\\Tool"}).code, 0);
    EXPECT_EQ(Tool({"query", "HKCU\\Software\\Tool"}).code, 1);
    ASSERT_EQ(Tool({"import", file}).code, 0);
    EXPECT_EQ(Tool({"export", "HKCU\\Software\\Tool"}).out, testsupport::ReadFile(file));
    EXPECT_EQ(Tool({"delete", "HKCU\\Software\\Tool\\Sub"}).code, 0);
}

TEST(ZSettings, ErrorsAreClearAndFail) {
    testsupport::SettingsSandbox store;
    ASSERT_EQ(Tool({"set", "HKCU\\Software\\Tool", "Text", "--string", "x"}).code, 0);
    const std::string bad = (store.dir() / "bad.txt").string();
    testsupport::WriteFile(bad, "Zarvo Settings Export 1\n[HKCU\\X]\n\"v\"=dword:zz\n");
    const std::string cut = (store.dir() / "cut.txt").string();
    testsupport::WriteFile(cut, "Zarvo Settings Export 1\n[HKCU\\X]\n\"a\"=dword:00000001\n\"v\"=dword:000");
    const std::string pipe = (store.dir() / "pipe.txt").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // nobody ever writes to it
    const struct {
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {{}, 2, "zsettings: no command"},
        {{"frobnicate"}, 2, "zsettings: unknown command \"frobnicate\""},
        {{"query", "HKXX\\Software"}, 2, "zsettings: bad key \"HKXX\\Software\""},
        {{"query", "HKCU\\Software\\Missing"}, 1, "zsettings: cannot open HKCU\\Software\\Missing: not found"},
        {{"query", "HKCU\\Software\\Tool", "nope"},
         1,
         "zsettings: cannot read value \"nope\" of HKCU\\Software\\Tool: not found"},
        {{"set", "HKCU\\Software\\Tool", "v", "--dword", "4294967296"}, 2, "zsettings: bad --dword data"},
        {{"set", "HKCU\\Software\\Tool", "v", "--dword", "-1"}, 2, "zsettings: bad --dword data"},
        {{"set", "HKCU\\Software\\Tool", "v", "--binary", "0g"}, 2, "zsettings: bad --binary data"},
        {{"set", "HKCU\\Software\\Tool", "v", "--qword", "1"}, 2, "zsettings: unknown type --qword"},
        {{"set", "HKCU\\Software\\Tool", "v", "--string"}, 2, "zsettings: set takes"},
        {{"delete", "HKCU"}, 1, "zsettings: cannot delete the root key HKCU"},
        {{"delete", "HKCU\\Software\\Tool", "nope"}, 1, "zsettings: cannot delete value \"nope\""},
        {{"delete-tree", "HKCU\\Software\\Missing"}, 1, "zsettings: cannot delete HKCU\\Software\\Missing: not found"},
        {{"import", bad}, 1, "zsettings: " + bad + ": line 3: bad dword"},
        {{"import", (store.dir() / "none.txt").string()}, 1, "zsettings: cannot open"},
        {{"import", cut}, 1, "zsettings: " + cut + ": line 4: bad dword"},
        {{"import", pipe}, 1, "zsettings: cannot open " + pipe + ": not a regular file"},
        {{"export", "HKCU\\Software\\Tool", (store.dir() / "no" / "dir.txt").string()}, 1, "zsettings: cannot write"},
    };
    for (const auto& c : cases) {
        Result r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    EXPECT_EQ(Tool({"query", "HKCU\\X"}).code, 1);  // nothing came in from the files with errors
    // A damaged store is named in the message.
    testsupport::SettingsSandbox damaged;
    testsupport::WriteFile(damaged.User(), "garbage");
    Result r = Tool({"query", "HKCU\\Software"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("settings store " + damaged.User().string()), std::string::npos) << r.err;
}

TEST(ZSettings, ProgramExitCodes) {
    testsupport::SettingsSandbox store;
    // The program takes its store folder from the environment.
    const char* old = std::getenv("ZARVO_SETTINGS_DIR");
    const std::string keep = old ? old : "";
    ::setenv("ZARVO_SETTINGS_DIR", store.dir().c_str(), 1);
    pid_t ok = regtest::Spawn(ZSETTINGS_PROGRAM, {"set", "HKCU\\Software\\P", "v", "--dword", "5"});
    ASSERT_GT(ok, 0);
    EXPECT_EQ(regtest::WaitExit(ok), 0);
    pid_t fail = regtest::Spawn(ZSETTINGS_PROGRAM, {"delete", "HKCU\\Software\\Missing", "v"});
    ASSERT_GT(fail, 0);
    EXPECT_EQ(regtest::WaitExit(fail), 1);
    if (old)
        ::setenv("ZARVO_SETTINGS_DIR", keep.c_str(), 1);
    else
        ::unsetenv("ZARVO_SETTINGS_DIR");
    uint32_t v = 0;
    reg::Key k;
    ASSERT_EQ(reg::Key::Open(reg::Root::CurrentUser, u"Software\\P", &k), reg::Status::Ok);
    EXPECT_EQ(k.GetDWord(u"v", &v), reg::Status::Ok);
    EXPECT_EQ(v, 5u);
}

}  // namespace

namespace {

// A program that keeps its connection open must still see what another program changed since.
TEST(ZSettings, ChangesOfAnotherProgramAreSeen) {
    testsupport::SettingsSandbox store;
    reg::Key k;
    ASSERT_EQ(reg::Key::Create(reg::Root::CurrentUser, u"Software\\Seen\\Sub", &k), reg::Status::Ok);
    ASSERT_EQ(k.SetDWord(u"v", 1), reg::Status::Ok);
    const char* old = std::getenv("ZARVO_SETTINGS_DIR");
    const std::string keep = old ? old : "";
    ::setenv("ZARVO_SETTINGS_DIR", store.dir().c_str(), 1);
    pid_t set = regtest::Spawn(ZSETTINGS_PROGRAM, {"set", "HKCU\\Software\\Seen\\Sub", "v", "--dword", "2"});
    ASSERT_GT(set, 0);
    EXPECT_EQ(regtest::WaitExit(set), 0);
    uint32_t v = 0;
    EXPECT_EQ(k.GetDWord(u"v", &v), reg::Status::Ok);
    EXPECT_EQ(v, 2u);
    pid_t del = regtest::Spawn(ZSETTINGS_PROGRAM, {"delete-tree", "HKCU\\Software\\Seen"});
    ASSERT_GT(del, 0);
    EXPECT_EQ(regtest::WaitExit(del), 0);
    if (old)
        ::setenv("ZARVO_SETTINGS_DIR", keep.c_str(), 1);
    else
        ::unsetenv("ZARVO_SETTINGS_DIR");
    reg::Key again;
    EXPECT_EQ(reg::Key::Open(reg::Root::CurrentUser, u"Software\\Seen\\Sub", &again), reg::Status::NotFound);
    EXPECT_EQ(k.GetDWord(u"v", &v), reg::Status::NotFound);
}

}  // namespace

namespace {
// Exporting to a file through every failure point: each failure is reported and leaves the old
// file byte for byte, with no temporary beside it.
TEST(ZSettings, EveryFailedExportKeepsTheOldFile) {
    testsupport::SettingsSandbox store;
    ASSERT_EQ(Tool({"set", "HKCU\\Software\\Tool", "Name", "--string", "value"}).code, 0);
    const auto file = store.dir() / "export" / "tool.txt";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "the old export";
    auto loop = platform_test::RunFaultLoop(file, {file.parent_path()}, [&] {
        return Tool({"export", "HKCU\\Software\\Tool", file.string()}).code == 0;
    });
    EXPECT_TRUE(loop.finalSaveOk);
}
}  // namespace

namespace {
// A link another user planted in a shared settings folder at a store's name, or at one of the files SQLite
// keeps beside it (its log, the log's index, a roll-back journal), is refused by every command, naming the
// link and saying it is another user's: what it points to (the user's private stores, a private file) is
// neither read nor written.
TEST(ZSettings, ALinkAnotherUserPlantedAtAStoreOrBesideItIsRefused) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a link to another user needs root";
    namespace fs = std::filesystem;
    testsupport::TempFolder root("zreg-planted");
    const fs::path mine = root / "mine";
    fs::create_directories(mine);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    // Made on a thread of their own, whose end closes the connections: this thread opens them afresh.
    auto onOwnThread = [](const std::vector<std::string>& args) {
        std::thread([&] { ASSERT_EQ(Tool(args).code, 0); }).join();
    };
    reg::SetStoreFolder(mine);
    onOwnThread({"set", "HKCU\\Software\\Private", "Secret", "--string", "my secret"});
    onOwnThread({"set", "HKLM\\Software\\Private", "Secret", "--string", "my secret"});
    testsupport::WriteFile(mine / "private", "private bytes");
    ASSERT_EQ(::chmod((mine / "private").c_str(), 0600), 0);
    const std::string userStore = testsupport::ReadFile(mine / "user.settings");
    const std::string machineStore = testsupport::ReadFile(mine / "machine.settings");
    const struct {
        const char* link;
        const char* target;
        const char* key;
    } cases[] = {
        {"user.settings", "user.settings", "HKCU\\Software\\Private"},
        {"machine.settings", "machine.settings", "HKLM\\Software\\Private"},
        {"user.settings-wal", "private", "HKCU\\Software\\Private"},
        {"user.settings-shm", "private", "HKCU\\Software\\Private"},
        {"user.settings-journal", "private", "HKCU\\Software\\Private"},
        {"machine.settings-wal", "private", "HKLM\\Software\\Private"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path shared = root / ("shared-" + std::to_string(n++));
        ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
        reg::SetStoreFolder(shared);
        // Beside a companion's link lies a store of the user's own.
        if (std::string(c.target) == "private") onOwnThread({"set", c.key, "Own", "--string", "x"});
        const fs::path link = shared / c.link;
        ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(mine / c.target, link));
        for (const std::vector<std::string>& args : {std::vector<std::string>{"query", c.key},
                                                     {"set", c.key, "Secret", "--string", "overwritten"},
                                                     {"export", c.key}}) {
            const Result r = Tool(args);
            EXPECT_EQ(r.code, 1) << args[0];
            EXPECT_NE(r.err.find(link.string() + ": a link of another user in a folder others can write"),
                      std::string::npos)
                << args[0] << ": " << r.err;
            EXPECT_EQ(r.out.find("secret"), std::string::npos) << args[0] << ": " << r.out;
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
    // The settings folder itself planted as a link in a shared folder: the stores under it are not opened.
    const fs::path shared = root / "shared-folder";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    const fs::path folderLink = shared / "settings";
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(mine, folderLink));
    reg::SetStoreFolder(folderLink);
    for (const char* key : {"HKCU\\Software\\Private", "HKLM\\Software\\Private"}) {
        const Result r = Tool({"query", key});
        EXPECT_EQ(r.code, 1) << key;
        EXPECT_NE(r.err.find(folderLink.string() + ": a link of another user in a folder others can write"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
    }
    EXPECT_EQ(Tool({"set", "HKCU\\Software\\Private", "Secret", "--string", "overwritten"}).code, 1);
    reg::SetStoreFolder({});
    EXPECT_EQ(testsupport::ReadFile(mine / "user.settings"), userStore);
    EXPECT_EQ(testsupport::ReadFile(mine / "machine.settings"), machineStore);
    EXPECT_EQ(testsupport::ReadFile(mine / "private"), "private bytes");
    EXPECT_FALSE(fs::exists(mine / "user.settings-wal"));
}
}  // namespace

namespace {
// What another user left as plain files in a shared settings folder (a store with that user's settings, a log
// or journal beside the user's own store, the settings folder itself) is refused by every command, naming the
// file and saying it is another user's: nothing of it is read, and none of the user's values are written into
// it. A store of root's there, and the user's own, are used as anywhere.
TEST(ZSettings, AFileAnotherUserPutInASharedSettingsFolderIsRefused) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    namespace fs = std::filesystem;
    testsupport::TempFolder root("zreg-planted-file");
    const fs::path theirs = root / "theirs";
    fs::create_directories(theirs);
    auto onOwnThread = [](const std::vector<std::string>& args) {
        std::thread([&] { ASSERT_EQ(Tool(args).code, 0); }).join();
    };
    // The other user's stores, made as that user would make them.
    reg::SetStoreFolder(theirs);
    onOwnThread({"set", "HKCU\\Software\\Planted", "Secret", "--string", "their value"});
    onOwnThread({"set", "HKLM\\Software\\Zarvo Scientific\\Veltrix\\Plugins", "Path", "--string", "/their/plugins/"});
    testsupport::WriteFile(theirs / "log", std::string(4096, 'L'));
    const struct {
        const char* planted;
        const char* from;
        const char* key;
    } cases[] = {
        {"user.settings", "user.settings", "HKCU\\Software\\Planted"},
        {"machine.settings", "machine.settings", "HKLM\\Software\\Zarvo Scientific\\Veltrix\\Plugins"},
        {"user.settings-wal", "log", "HKCU\\Software\\Mine"},
        {"user.settings-journal", "log", "HKCU\\Software\\Mine"},
        {"machine.settings-shm", "log", "HKLM\\Software\\Mine"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        const fs::path shared = root / ("shared-" + std::to_string(n++));
        ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
        reg::SetStoreFolder(shared);
        // Beside a planted log lies a store of the user's own.
        if (std::string(c.from) == "log") onOwnThread({"set", c.key, "Own", "--string", "x"});
        const fs::path planted = shared / c.planted;
        ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(theirs / c.from, planted));
        const std::string before = testsupport::ReadFile(planted);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"query", c.key},
                                                     {"set", c.key, "Mine", "--string", "my value"},
                                                     {"export", c.key}}) {
            const Result r = Tool(args);
            EXPECT_EQ(r.code, 1) << args[0];
            EXPECT_NE(r.err.find(planted.string() + ": another user's file in a folder others can write"),
                      std::string::npos)
                << args[0] << ": " << r.err;
            EXPECT_EQ(r.out.find("their"), std::string::npos) << args[0] << ": " << r.out;
        }
        EXPECT_EQ(testsupport::ReadFile(planted), before);
    }
    // The settings folder is another user's folder in the shared folder: neither store under it is used, nor
    // made there.
    const fs::path shared = root / "shared-folder";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    const fs::path folder = shared / "settings";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_TRUE(testsupport::GiveToAnotherUser(folder));
    reg::SetStoreFolder(folder);
    for (const char* key : {"HKCU\\Software\\Mine", "HKLM\\Software\\Mine"}) {
        const Result r = Tool({"set", key, "Mine", "--string", "my value"});
        EXPECT_EQ(r.code, 1) << key;
        EXPECT_NE(r.err.find(folder.string() + ": another user's folder in a folder others can write"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(fs::is_empty(folder));
    // Root's machine store and the user's own store in a shared folder are used.
    const fs::path open = root / "shared-open";
    ASSERT_TRUE(testsupport::MakeSharedFolder(open));
    fs::copy_file(theirs / "machine.settings", open / "machine.settings");
    reg::SetStoreFolder(open);
    EXPECT_EQ(Tool({"query", "HKLM\\Software\\Zarvo Scientific\\Veltrix\\Plugins"}).code, 0);
    EXPECT_EQ(Tool({"set", "HKCU\\Software\\Mine", "Mine", "--string", "my value"}).code, 0);
    reg::SetStoreFolder({});
}
}  // namespace
