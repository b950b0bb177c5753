// The stage tree's setup step (bin/veltrix-setup) as tests and journeys run it: an installation's settings
// written into a settings folder, its plug-ins folder (the staged plug-ins, registered) and user folder
// into a run folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace testsupport {

inline constexpr uint32_t kSetupBoundMs = 20000;

// False with *error when the step cannot start, fails or outlasts its bound.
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
    if (!setup.Wait(kSetupBoundMs, &status) || status != 0) {
        setup.Kill();
        if (error) *error = "veltrix-setup ended with status " + std::to_string(status);
        return false;
    }
    return true;
}

}  // namespace testsupport
