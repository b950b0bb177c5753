// A devicesim process on the wall clock for the driver tests and benchmarks: its USB link folder is
// named by $ZARVO_USBLINK_DIR while it runs, and it shares this process's settings store (a fresh one)
// so that the ports it lists under SERIALCOMM are seen here; commands go through its control socket.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/devices/usb_link_server.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

namespace driver_test {

class DevicesimProcess {
public:
    // False when the program cannot be started or does not answer.
    bool Start(const std::string& program) {
        ResetLinkStateForTests();
        scratch_ = std::make_unique<testsupport::TempFolder>("zdrv");
        folder_ = (scratch_->path() / "devices").string();
        const std::filesystem::path store = scratch_->path() / "store";
        platform::registry::SetStoreFolder(store);
        auto p = platform::Process::Start(program, {"--dir", folder_, "--clock", "wall", "--settings", store.string()});
        if (!p) return false;
        sim_ = std::move(*p);
        started_ = true;
        if (!platform::devices::UsbLinkServer::WaitForServer(folder_, 10000)) return false;
        ::setenv(platform::devices::kUsbLinkDirVariable, folder_.c_str(), 1);
        return true;
    }
    ~DevicesimProcess() {
        if (started_) {
            std::string answer;
            platform::devices::UsbLinkServer::SendControl(folder_, "quit", &answer);
            if (!sim_.Wait(5000)) sim_.Kill();
        }
        ::unsetenv(platform::devices::kUsbLinkDirVariable);
        ResetLinkStateForTests();
        if (started_) platform::registry::SetStoreFolder({});
    }
    // The command's answer; *ok false when it was refused.
    std::string Send(const std::string& command, bool* ok = nullptr) {
        std::string answer;
        bool done = platform::devices::UsbLinkServer::SendControl(folder_, command, &answer);
        if (ok) *ok = done;
        return answer;
    }
    const std::filesystem::path& Scratch() const { return scratch_->path(); }

private:
    std::unique_ptr<testsupport::TempFolder> scratch_;
    std::string folder_;
    platform::Process sim_;
    bool started_ = false;
};

}  // namespace driver_test
