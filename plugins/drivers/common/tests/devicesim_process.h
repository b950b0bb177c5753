// A devicesim process on the wall clock for the driver tests and benchmarks (the test support's launcher):
// its USB link folder is named by $ZARVO_USBLINK_DIR while it runs, and it shares this process's settings
// store (a fresh one) so that the ports it lists under SERIALCOMM are seen here; commands go through its
// control socket.
#pragma once
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/registry.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"

namespace driver_test {

class DevicesimProcess {
public:
    // False when the program cannot be started or does not answer.
    bool Start(const std::string& program) {
        ResetLinkStateForTests();
        scratch_ = std::make_unique<testsupport::TempFolder>("zdrv");
        testsupport::DevicesimOptions options;
        options.folder = scratch_->path() / "devices";
        options.settings = scratch_->path() / "store";
        platform::registry::SetStoreFolder(options.settings);
        storeSet_ = true;
        return launcher_.Start(program, options);
    }
    ~DevicesimProcess() {
        launcher_.Stop();
        ResetLinkStateForTests();
        if (storeSet_) platform::registry::SetStoreFolder({});
    }
    // The command's answer; *ok false when it was refused.
    std::string Send(const std::string& command, bool* ok = nullptr) { return launcher_.Send(command, ok); }
    // What its devices sent.
    testsupport::DevicesimRecord Record() {
        testsupport::DevicesimRecord record;
        std::string error;
        EXPECT_TRUE(launcher_.Record(&record, &error)) << error;
        return record;
    }
    const std::filesystem::path& Scratch() const { return scratch_->path(); }

private:
    std::unique_ptr<testsupport::TempFolder> scratch_;
    testsupport::DevicesimLauncher launcher_;
    bool storeSet_ = false;
};

}  // namespace driver_test
