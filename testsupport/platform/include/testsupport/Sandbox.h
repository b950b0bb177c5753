// Sandboxes for a test: the settings store in a folder of its own, the temp and runtime folders
// (temporary files, named sync objects, the family bus) in a folder of its own, and a manual clock.
#pragma once
#include "platform/clock.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace testsupport {

// Points the settings store (both roots) at a fresh folder for the lifetime of the object.
class SettingsSandbox {
public:
    SettingsSandbox() : folder_("zreg") { platform::registry::SetStoreFolder(folder_.path()); }
    ~SettingsSandbox() { platform::registry::SetStoreFolder({}); }
    const std::filesystem::path& dir() const { return folder_.path(); }
    std::filesystem::path User() const { return folder_ / "user.settings"; }

private:
    TempFolder folder_;
};

// A private folder set as TMPDIR and XDG_RUNTIME_DIR, so that temporary files and named objects stay
// inside it; both variables come back when the object ends.
class ScratchEnvironment {
public:
    explicit ScratchEnvironment(const std::string& prefix = "vxtest")
        : folder_(prefix), tmp_("TMPDIR", folder_.str().c_str()), runtime_("XDG_RUNTIME_DIR", folder_.str().c_str()) {}
    const TempFolder& folder() const { return folder_; }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
    ScopedEnv tmp_, runtime_;
};

// A manual clock installed as the process clock for the lifetime of the object; advance it instead
// of sleeping.
class InstalledClock : public platform::ManualClock {
public:
    explicit InstalledClock(uint32_t tick = 0, int64_t unixMillis = 946684800000 /* 2000-01-01 UTC */)
        : ManualClock(tick, unixMillis) {
        platform::SetClock(this);
    }
    ~InstalledClock() override { platform::SetClock(nullptr); }
    InstalledClock(const InstalledClock&) = delete;
    InstalledClock& operator=(const InstalledClock&) = delete;
};

}  // namespace testsupport
