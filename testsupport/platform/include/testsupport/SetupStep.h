// The stage tree's setup step (bin/veltrix-setup) as tests and journeys run it: an installation's settings
// written into a settings folder, its plug-ins folder (the staged plug-ins, registered) and user folder
// into a run folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/TempFolder.h"

namespace testsupport {

// The temporary folder the test program started with: tests point TMPDIR into scratch folders that end
// with them (ScratchEnvironment), and what outlives one test is kept here.
inline const std::filesystem::path kStartTempFolder = platform::TempFolder();

// False with *error when the step cannot start or fails, or is stuck (it loads every plug-in, which takes
// seconds of processor time: it is waited for as long as it works).
inline bool RunVeltrixSetup(const std::filesystem::path& stage, const std::filesystem::path& settings,
                            const std::filesystem::path& run, std::string* error) {
    platform::Process setup;
    const platform::Result r =
        platform::Process::Start(stage / "bin" / "veltrix-setup", {settings.string(), run.string()}, {}, &setup);
    if (!r) {
        if (error) *error = r.message();
        return false;
    }
    int status = -1;
    std::string why;
    if (!WaitWhileWorking(setup, "veltrix-setup", &status, &why)) {
        if (error) *error = why;
        return false;
    }
    if (status != 0) {
        if (error) *error = "veltrix-setup ended with status " + std::to_string(status);
        return false;
    }
    return true;
}

// The stage tree's settings tool (bin/zsettings) run on the store in `settings`; false with *error.
inline bool RunStageSettingsTool(const std::filesystem::path& stage, const std::filesystem::path& settings,
                                 const std::vector<std::string>& args, std::string* error) {
    platform::Process tool;
    const platform::Result r =
        platform::Process::Start(stage / "bin" / "zsettings", args, {"ZARVO_SETTINGS_DIR=" + settings.string()}, &tool);
    int status = -1;
    std::string why;
    if (!r || !WaitWhileWorking(tool, "zsettings", &status, &why) || status != 0) {
        if (error)
            *error = !r             ? r.message()
                     : !why.empty() ? why
                                    : "zsettings " + args.front() + " ended with status " + std::to_string(status);
        return false;
    }
    return true;
}

// RunVeltrixSetup made once per test program and copied for each caller: the run folder copied (the plug-in
// links as links), the settings exported as text with the first run folder's path replaced by the caller's
// and imported into the caller's settings folder. Each caller gets folders of its own, as from a run of its
// own, without loading every plug-in again.
inline bool CopyOfVeltrixSetup(const std::filesystem::path& stage, const std::filesystem::path& settings,
                               const std::filesystem::path& run, std::string* error) {
    namespace fs = std::filesystem;
    struct Made {
        std::unique_ptr<TempFolder> folder;
        std::string runWritten, settingsText, error;
    };
    // The paths as the step writes them (the shell's working folder: absolute, without "." or "..").
    auto written = [](const fs::path& p) {
        std::string s = fs::absolute(p).lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    static Made made = [&] {
        Made m;
        m.folder = std::make_unique<TempFolder>("vxsetup", kStartTempFolder);
        const fs::path settingsMade = m.folder->path() / "settings", runMade = m.folder->path() / "run";
        if (!RunVeltrixSetup(stage, settingsMade, runMade, &m.error)) return m;
        for (const char* root : {"HKLM", "HKCR", "HKCU"}) {
            const fs::path file = m.folder->path() / (std::string(root) + ".txt");
            if (!fs::exists(settingsMade / (std::string(root) == "HKCU" ? "user.settings" : "machine.settings")))
                continue;
            if (!RunStageSettingsTool(stage, settingsMade, {"export", root, file.string()}, &m.error)) return m;
            const std::string text = ReadFile(file);
            // One text: the first export's header, every export's sections.
            const size_t sections = text.find("\n[");
            m.settingsText += m.settingsText.empty()          ? text
                              : sections == std::string::npos ? ""
                                                              : text.substr(sections);
        }
        m.runWritten = written(runMade);
        return m;
    }();
    if (!made.error.empty()) {
        if (error) *error = made.error;
        return false;
    }
    std::string text = made.settingsText;
    const std::string runHere = written(run);
    for (size_t at = text.find(made.runWritten); at != std::string::npos;
         at = text.find(made.runWritten, at + runHere.size()))
        text.replace(at, made.runWritten.size(), runHere);
    if (text.find(made.folder->str()) != std::string::npos) {
        if (error) *error = "the setup step's settings name its folder outside the run folder";
        return false;
    }
    std::error_code ec;
    fs::create_directories(settings, ec);
    fs::create_directories(run, ec);
    fs::copy(made.folder->path() / "run", run, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        if (error) *error = "cannot copy the setup step's run folder to " + run.string() + ": " + ec.message();
        return false;
    }
    const fs::path import = settings / "setup-step.txt";
    WriteFile(import, text);
    const bool imported = RunStageSettingsTool(stage, settings, {"import", import.string()}, error);
    fs::remove(import, ec);
    return imported;
}

}  // namespace testsupport
