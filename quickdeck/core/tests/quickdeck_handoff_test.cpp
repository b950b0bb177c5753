#include "quickdeck/QuickdeckHandOff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/execute.h"
#include "quickdeck/QuickdeckFile.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace fs = std::filesystem;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Status;

constexpr int64_t kNow = 0x5F5E1000LL * 1000 + 999;  // the seconds give "5f5e1000"
constexpr const char16_t* kAppPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Veltrix.exe";

class HandOffTest : public ::testing::Test {
protected:
    // The temporary folder's name holds blanks and a double quote, as a user's may.
    testsupport::ScratchEnvironment env_{"qd hand \"off\""};
    testsupport::SettingsSandbox settings_;
    testsupport::InstalledClock clock_{0, kNow};

    fs::path Temp(const std::string& name) const { return env_.path() / name; }
    static fs::path HostOf(const WString& path) { return platform::ToHostPath(std::u16string(path.ToU16())); }
    // A save that writes a marker and succeeds.
    static int Save(const WString& path) {
        testsupport::WriteFile(HostOf(path), "qd data");
        return 0;
    }
    void RegisterVeltrix(const fs::path& program) {
        Key key;
        ASSERT_EQ(Key::Create(Root::LocalMachine, kAppPath, &key), Status::Ok);
        ASSERT_EQ(key.SetString(u"", platform::FromHostPath(program)), Status::Ok);
    }
    // A program that writes its arguments, one a line, into a file beside it, then renames it into place.
    fs::path ArgumentWriter() const {
        const fs::path script = env_.path() / "veltrix-args";
        testsupport::WriteFile(script,
                               "#!/bin/sh\nout=\"$(dirname \"$0\")/args\"\nprintf '%s\\n' \"$#\" \"$@\" > "
                               "\"$out.part\" && mv \"$out.part\" \"$out\"\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    // The started program's output (it runs on its own; this waits for it, not for time).
    std::string WaitForArguments() const {
        const fs::path out = env_.path() / "args";
        EXPECT_TRUE(testsupport::WaitFor("the started program's arguments", [&] { return fs::exists(out); }));
        return testsupport::ReadFile(out);
    }
};

// A running Veltrix: the hand-off in a thread, the server answering here.
HandOffOutcome HandOffWithServer(platform::ipc::ExecuteServer& server) {
    std::atomic<bool> done{false};
    HandOffOutcome outcome;
    std::thread client([&] {
        outcome = HandOffToVeltrix([](const WString& path) {
            testsupport::WriteFile(platform::ToHostPath(std::u16string(path.ToU16())), "qd data");
            return 0;
        });
        done = true;
    });
    while (!done) server.WaitAndDispatch(50);
    client.join();
    return outcome;
}

// The hand-off files in the temporary folder.
std::vector<fs::path> HandOffFilesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("_QDT_", 0) == 0) found.push_back(e.path());
    return found;
}

TEST_F(HandOffTest, ARunningVeltrixGetsTheOpenRequestForTheWrittenFile) {
    std::vector<std::u16string> commands;
    bool accept = true;
    auto server = platform::ipc::ExecuteServer::Open(u"VELTRIX", u"System", [&](std::u16string_view c) {
        commands.emplace_back(c);
        return accept;
    });
    ASSERT_TRUE(server);
    HandOffOutcome outcome = HandOffWithServer(*server);
    EXPECT_EQ(outcome.result, HandOffResult::kOpened);
    EXPECT_EQ(HostOf(outcome.path), Temp("_QDT_5f5e1000.qd"));
    EXPECT_EQ(testsupport::ReadFile(Temp("_QDT_5f5e1000.qd")), "qd data");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], u"[open(\"" + std::u16string(outcome.path.ToU16()) + u"\")");
    // The request itself carries its NUL and no closing bracket.
    EXPECT_EQ(MakeHandOffRequest(WString(u"/t/a b.qd")), std::u16string(u"[open(\"/t/a b.qd\")\0", 19));
    fs::remove(Temp("_QDT_5f5e1000.qd"));  // what Veltrix does once it imported the file
    // A refusal is reported, and the file nobody will read is gone (the data stay with the program).
    accept = false;
    outcome = HandOffWithServer(*server);
    EXPECT_EQ(outcome.result, HandOffResult::kRefused);
    EXPECT_TRUE(outcome.path.IsEmpty());
    EXPECT_EQ(commands.size(), 2u);
    EXPECT_TRUE(HandOffFilesIn(env_.path()).empty());
}

// A Veltrix busy with a question of its own holds the conversation without answering: the request is
// delivered, not lost, and its answer comes on the conversation whenever Veltrix gives it. Taken, the file is
// Veltrix's; refused (the person cancelled Veltrix's question), the file is deleted and the data stay with
// the sender.
TEST_F(HandOffTest, ARequestABusyVeltrixHoldsIsDeliveredAndItsLaterAnswerHeard) {
    std::vector<std::pair<std::u16string, uint64_t>> requests;
    auto server = platform::ipc::ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view c, uint64_t t) {
        requests.emplace_back(c, t);
        return platform::ipc::ExecuteAnswer::Later;
    });
    ASSERT_TRUE(server);
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        clock_.SetUnixMillis(kNow + (accepted ? 0 : 1000));
        HandOffOutcome outcome = HandOffToVeltrix(&Save, 50);  // nobody dispatches meanwhile
        EXPECT_EQ(outcome.result, HandOffResult::kDelivered);
        const fs::path file = HostOf(outcome.path);
        EXPECT_EQ(testsupport::ReadFile(file), "qd data");
        EXPECT_EQ(outcome.Follow(), HandOffResult::kDelivered);
        // The question answered: Veltrix reads the waiting request, then answers it.
        const size_t before = requests.size();
        EXPECT_TRUE(testsupport::WaitForStepping(
            "the open command", [&] { return requests.size() > before; }, [&] { server->WaitAndDispatch(50); }));
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().first, u"[open(\"" + std::u16string(outcome.path.ToU16()) + u"\")");
        EXPECT_EQ(outcome.Follow(), HandOffResult::kDelivered);  // not answered yet
        if (accepted) fs::remove(file);                          // what Veltrix does once it imported the file
        // The answer is on the conversation once Answer returns: the next look hears it.
        EXPECT_TRUE(server->Answer(requests.back().second, accepted));
        EXPECT_EQ(outcome.Follow(), accepted ? HandOffResult::kOpened : HandOffResult::kRefused);
        EXPECT_EQ(outcome.path.IsEmpty(), !accepted);
        EXPECT_TRUE(HandOffFilesIn(env_.path()).empty());
    }
}

TEST_F(HandOffTest, WithoutARunningVeltrixItsRegisteredProgramGetsThePath) {
    RegisterVeltrix(ArgumentWriter());
    HandOffOutcome outcome = HandOffToVeltrix(&Save);
    ASSERT_EQ(outcome.result, HandOffResult::kStarted);
    // The path, blanks and quotes intact, is the one argument.
    EXPECT_EQ(WaitForArguments(), "1\n" + HostOf(outcome.path).string() + "\n");
    EXPECT_NE(HostOf(outcome.path).string().find(" hand \"off\""), std::string::npos);
}

TEST_F(HandOffTest, EveryFailureIsReportedAndLeavesNoFile) {
    // No Veltrix runs and none is registered: the file was written, and is gone again with the failure.
    WString written;
    HandOffOutcome outcome = HandOffToVeltrix([&](const WString& path) {
        written = path;
        return Save(path);
    });
    EXPECT_EQ(outcome.result, HandOffResult::kNoVeltrix);
    EXPECT_FALSE(written.IsEmpty());
    EXPECT_TRUE(outcome.path.IsEmpty());
    EXPECT_TRUE(HandOffFilesIn(env_.path()).empty());
    // A registered program that is not there does not start.
    RegisterVeltrix(env_.path() / "no-such-veltrix");
    EXPECT_EQ(HandOffToVeltrix(&Save).result, HandOffResult::kStartFailed);
    EXPECT_TRUE(HandOffFilesIn(env_.path()).empty());
    EXPECT_EQ(StartProgram(WString(), WString(u"x")), 0);
    // A file that is not written: no request names it and nothing of it stays.
    bool asked = false;
    auto server = platform::ipc::ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view) {
        asked = true;
        return true;
    });
    ASSERT_TRUE(server);
    WString tried;
    outcome = HandOffToVeltrix([&](const WString& path) {
        tried = path;
        return 4;
    });
    server->WaitAndDispatch(0);
    EXPECT_EQ(outcome.result, HandOffResult::kNotWritten);
    EXPECT_TRUE(outcome.path.IsEmpty());
    EXPECT_FALSE(asked);
    EXPECT_FALSE(fs::exists(fs::symlink_status(HostOf(tried))));
    EXPECT_TRUE(HandOffFilesIn(env_.path()).empty());
}

TEST_F(HandOffTest, TakenNamesAndPlantedLinksMoveToTheNextName) {
    // A link planted under the first name of this second, pointing at a file of the user's.
    const fs::path victim = env_.folder().Put("mine/notes.txt", "keep");
    fs::create_symlink(victim, Temp("_QDT_5f5e1000.qd"));
    std::vector<fs::path> written;
    for (int i = 0; i < 2; ++i) written.push_back(HostOf(ReserveHandOffFile()));
    EXPECT_EQ(written, (std::vector<fs::path>{Temp("_QDT_5f5e1000_1.qd"), Temp("_QDT_5f5e1000_2.qd")}));
    for (const fs::path& p : written) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
    EXPECT_EQ(testsupport::ReadFile(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(Temp("_QDT_5f5e1000.qd")));
    // The next second starts from the plain name again.
    clock_.SetUnixMillis(kNow + 1000);
    EXPECT_EQ(HostOf(ReserveHandOffFile()), Temp("_QDT_5f5e1001.qd"));
}

// The hand-off file lies in the temporary folder, which other users may read: it is the user's alone from the
// moment it is made, whatever the user's umask, and so is the data file saved into it for a running Veltrix.
TEST_F(HandOffTest, TheHandOffFileIsTheUsersAlone) {
    const mode_t umaskWas = ::umask(0);
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restore{umaskWas};
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    const fs::path reserved = HostOf(ReserveHandOffFile());
    EXPECT_EQ(mode(reserved), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(reserved);

    auto server = platform::ipc::ExecuteServer::Open(u"veltrix", u"system", [](std::u16string_view) { return true; });
    ASSERT_TRUE(server);
    clock_.SetUnixMillis(kNow + 1000);
    std::atomic<bool> done{false};
    HandOffOutcome outcome;
    std::thread client([&] {
        QuickdeckContent content;
        content.programKind = 9000001;
        outcome = HandOffToVeltrix([&](const WString& path) { return QuickdeckFile::Save(path, content); });
        done = true;
    });
    while (!done) server->WaitAndDispatch(50);
    client.join();
    ASSERT_EQ(outcome.result, HandOffResult::kOpened);
    const fs::path file = HostOf(outcome.path);
    ASSERT_GT(fs::file_size(file), 0u);
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HandOffTest, RegistryKeyQueriesTextsWhole) {
    Key key;
    ASSERT_EQ(Key::Create(Root::LocalMachine, u"Software\\Zarvo Scientific\\Test", &key), Status::Ok);
    ASSERT_EQ(key.SetString(u"", u"/opt/veltrix/bin/veltrix"), Status::Ok);
    ASSERT_EQ(key.SetString(u"Long", std::u16string(600, u'x')), Status::Ok);
    ASSERT_EQ(key.SetString(u"Short", std::u16string(259, u'y')), Status::Ok);
    ASSERT_EQ(key.SetDWord(u"Number", 5), Status::Ok);
    RegistryKey rk;
    EXPECT_TRUE(rk.QueryString(WString()).IsEmpty());  // nothing open
    EXPECT_FALSE(rk.Open(Root::LocalMachine, WString(u"Software\\Zarvo Scientific\\Missing")));
    ASSERT_TRUE(rk.Open(Root::LocalMachine, WString(u"software\\zarvo scientific\\test")));
    EXPECT_EQ(rk.QueryString(WString()).ToU16(), u"/opt/veltrix/bin/veltrix");
    EXPECT_EQ(rk.QueryString(WString(u"Short")).ToU16(), std::u16string(259, u'y'));
    EXPECT_EQ(rk.QueryString(WString(u"Long")).ToU16(), std::u16string(600, u'x'));  // a deep path, not cut
    EXPECT_TRUE(rk.QueryString(WString(u"Number")).IsEmpty());
    EXPECT_TRUE(rk.QueryString(WString(u"Missing")).IsEmpty());
}

}  // namespace
