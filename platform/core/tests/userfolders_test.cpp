/*
 * Checks where DocumentsFolder finds the folder, using a scratch home and configuration folder in
 * place of the user's own. Each case sets the environment variable, rewrites the settings file and
 * asks again, so DocumentsFolder must take up changes to both between calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "platform/path.h"
#include "platform/userfolders.h"
#include "testsupport/TempFolder.h"

namespace platform {
namespace {

using platform_test::ScratchTest;
using testsupport::ScopedEnv;

class DocumentsFolderTest : public ScratchTest {};

// The environment's documents folder first, then the user's folder settings, then the home folder; a name
// that is no folder is passed over.
TEST_F(DocumentsFolderTest, EnvironmentThenSettingsThenHome) {
    const std::filesystem::path home = dir_ / "home", config = dir_ / "config", docs = dir_ / "docs";
    // Papers exists and Missing does not, which is what lets a case tell a usable setting from one
    // passed over.
    std::filesystem::create_directories(home / "Papers");
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(docs);
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv configEnv("XDG_CONFIG_HOME", config.c_str());
    const struct {
        const char* environment;  // XDG_DOCUMENTS_DIR, null: unset
        std::string settings;     // user-dirs.dirs
        std::filesystem::path expected;
    } cases[] = {
        {docs.c_str(), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", docs},
        {nullptr, "# folders\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
         home / "Papers"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"" + docs.string() + "\"\n", docs},
        {"relative/docs", "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", home},
        {(dir_ / "missing").c_str(), "", home},
        {"", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\n", home},  // no closing quote
    };
    for (const auto& c : cases) {
        ScopedEnv documents("XDG_DOCUMENTS_DIR", c.environment);
        // Written on each pass, even when the text is empty, so that the settings of the case
        // before do not decide this one.
        Put("config/user-dirs.dirs", c.settings);
        EXPECT_EQ(DocumentsFolder(), FromHostPath(c.expected)) << (c.environment ? c.environment : "(unset)");
    }
}

}  // namespace
}  // namespace platform
