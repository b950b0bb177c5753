// The setup step and the registration tool as an installer runs them: a settings store they cannot use (damaged,
// or another user's in a shared settings folder) fails them, naming the store and why, instead of a success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;
    std::string err;
};

// The staged program with the settings of `settings`, its error output kept.
Ran RunStaged(const std::string& program, const std::vector<std::string>& args, const fs::path& settings,
              const fs::path& errors) {
    Ran ran;
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    platform::Process p;
    const platform::Result started = platform::Process::Start(
        fs::path(VX_STAGE_DIR) / "bin" / program, args, {"ZARVO_SETTINGS_DIR=" + settings.string()}, {{fd, 2}}, &p);
    ::close(fd);
    EXPECT_TRUE(started.ok()) << started.message();
    std::string why;
    EXPECT_TRUE(testsupport::WaitWhileWorking(p, program.c_str(), &ran.status, &why)) << why;
    ran.err = testsupport::ReadFile(errors);
    return ran;
}

TEST(SetupStep, AStoreThatCannotBeUsedFailsTheRegistrationAndTheSetup) {
    testsupport::TempFolder root("setup-step");
    const fs::path settings = root / "settings", run = root / "run";
    fs::create_directories(settings);
    testsupport::WriteFile(settings / "user.settings", "not a settings store");
    const std::string store = (settings / "user.settings").string();
    const Ran plugins =
        RunStaged("zplugins", {(fs::path(VX_STAGE_DIR) / "lib").string() + "/"}, settings, root / "zplugins.err");
    EXPECT_EQ(plugins.status, 3);
    EXPECT_NE(plugins.err.find("zplugins: nothing registered: settings store " + store + ": not a settings store"),
              std::string::npos)
        << plugins.err;
    const Ran setup = RunStaged("veltrix-setup", {settings.string(), run.string()}, settings, root / "setup.err");
    EXPECT_NE(setup.status, 0);
    // The setup speaks in its own name, saying what it could not do and why.
    EXPECT_EQ(setup.err.rfind("veltrix-setup: the plug-ins are not registered:\n", 0), 0u) << setup.err;
    EXPECT_NE(setup.err.find(store + ": not a settings store"), std::string::npos) << setup.err;
    EXPECT_EQ(setup.err.find("zplugins:"), std::string::npos) << setup.err;
    EXPECT_EQ(testsupport::ReadFile(settings / "user.settings"), "not a settings store");

    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a store to another user needs root";
    // In a shared settings folder another user made both stores, as files of their own: nothing of theirs
    // is used, and nothing of the user's is written into them.
    const fs::path shared = root / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    fs::remove(settings / "user.settings");
    const Ran own = RunStaged("veltrix-setup", {settings.string(), run.string()}, settings, root / "own.err");
    ASSERT_EQ(own.status, 0) << own.err;
    for (const char* name : {"user.settings", "machine.settings"})
        ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(settings / name, shared / name));
    const std::string theirs = testsupport::ReadFile(shared / "machine.settings");
    const Ran refused = RunStaged("veltrix-setup", {shared.string(), run.string()}, shared, root / "refused.err");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.err.rfind("veltrix-setup: the settings cannot be written:\n", 0), 0u) << refused.err;
    EXPECT_EQ(refused.err.find("zsettings:"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find((shared / "machine.settings").string() +
                               ": another user's file in a folder others can write is not trusted"),
              std::string::npos)
        << refused.err;
    const Ran registration = RunStaged("zplugins", {}, shared, root / "zplugins2.err");
    EXPECT_EQ(registration.status, 3);
    EXPECT_NE(registration.err.find((shared / "user.settings").string() +
                                    ": another user's file in a folder others can write is not trusted"),
              std::string::npos)
        << registration.err;
    EXPECT_EQ(testsupport::ReadFile(shared / "machine.settings"), theirs);
}

// A plug-in that cannot be loaded is not passed over: zplugins names it and why, and fails.
TEST(SetupStep, APluginThatCannotBeLoadedFailsTheRegistration) {
    testsupport::TempFolder root("setup-step");
    const fs::path settings = root / "settings", plugins = root / "plugins";
    fs::create_directories(settings);
    fs::create_directories(plugins);
    fs::permissions(plugins, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    testsupport::WriteFile(plugins / "damaged.so", "not a shared object");
    const Ran ran = RunStaged("zplugins", {plugins.string() + "/"}, settings, root / "zplugins.err");
    EXPECT_EQ(ran.status, 3);
    EXPECT_NE(ran.err.find("zplugins: not registered: " + (plugins / "damaged.so").string() + ": cannot load: "),
              std::string::npos)
        << ran.err;
}

}  // namespace
