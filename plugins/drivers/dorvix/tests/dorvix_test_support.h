// What the Dorvix tests share: the language module named after the test program, the settings sandbox,
// host services that answer the update question from a script, and a driver object.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "devicesim/dorvix_box.h"
#include "devicesim_process.h"
#include "dorvix/DorvixInterface.h"
#include "driver_fixture.h"
#include "platform/clock.h"
#include "platform/devices/scsi.h"
#include "platform/devices/usb_link.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace dorvix_test {

// Answers a question (kind 2) with the next scripted button (1 when the script is empty).
class ScriptedServices : public driver_test::RecordingServices {
public:
    std::deque<int> answers;
    int questions = 0;
    int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, const void* help) override {
        RecordingServices::ShowMessage(text, kind, options, help);
        if (kind == 2 && options) {
            ++questions;
            lastQuestionPreset = options->answer;
            lastButton1 = options->button1;
            if (!answers.empty()) {
                options->answer = answers.front();
                answers.pop_front();
            }
        }
        return 0;
    }
    int lastQuestionPreset = 0;
    std::u16string lastButton1;
};

// The driver's clock beside a devicesim process: a wait moves the driver's time on at once and then holds
// until devicesim's own clock has gone on by as much, up to kPeerStepMs (its "status" says its time,
// taken at its last turn, which also brings back a box that left the bus). A box away for 50 ms is thus
// back after the same number of the driver's waits however the machine schedules the two processes.
// Waits of the driver's other threads only move the time on.
class SteppingClock : public platform::ManualClock {
public:
    static constexpr uint32_t kPeerStepMs = 20;
    explicit SteppingClock(driver_test::DevicesimProcess& sim) : sim_(sim) { platform::SetClock(this); }
    ~SteppingClock() override { platform::SetClock(nullptr); }
    void Sleep(uint32_t ms) override {
        Advance(ms);
        if (std::this_thread::get_id() != owner_) return;
        uint64_t now = 0;
        if (!PeerMs(&now)) return;  // devicesim not started yet
        const uint64_t until = now + std::min(ms, kPeerStepMs);
        // (A devicesim that no longer answers ends the wait: what the driver does next says so.)
        EXPECT_TRUE(testsupport::WaitFor("devicesim's clock at " + std::to_string(until) + " ms",
                                         [&] { return !PeerMs(&now) || now >= until; }));
    }

private:
    // devicesim's time in milliseconds, from the "time <ms>; ..." of its status.
    bool PeerMs(uint64_t* ms) {
        bool ok = false;
        const std::string status = sim_.Send("status", &ok);
        if (!ok || status.rfind("time ", 0) != 0) return false;
        *ms = std::strtoull(status.c_str() + 5, nullptr, 10);
        return true;
    }
    driver_test::DevicesimProcess& sim_;
    const std::thread::id owner_ = std::this_thread::get_id();
};

class DorvixFixture : public driver_test::DriverFixture<DorvixInterface, ScriptedServices> {
protected:
    void SetUp() override {
        driver_module::SetKeyStateQuery(&KeyHeld);
        held = 0;
        MakeDriver(VX_DORVIX_TESTLANG);
    }
    void TearDown() override {
        driver.reset();
        driver_module::SetKeyStateQuery(nullptr);
        DriverFixture::TearDown();
    }
    std::u16string Text(int32_t (DorvixInterface::*get)(int32_t, char16_t*), int size = 64) {
        char16_t buffer[64] = {};
        (driver.get()->*get)(size, buffer);
        return buffer;
    }
    static bool KeyHeld(int key) { return held == key; }
    static inline int held = 0;  // the one key held down ('A', 'S', 0x10), or 0
};

// The driver connected over an in-process USB link to devicesim's Dorvix model (revision "U05 ").
class DorvixUsbModelFixture : public DorvixFixture {
protected:
    // Call from SetUp: the model plugged in at `address`, then the driver made and connected.
    void ConnectToModel(int address) {
        platform::devices::SetUsbLinkBackend(&backend);
        devicesim::DorvixMachine::Config config;
        config.revision = config.loads = "U05 ";
        machine = std::make_shared<devicesim::DorvixMachine>(config);
        model = std::make_shared<devicesim::DorvixUsbModel>(machine);
        backend.Plug(address, model);
        DorvixFixture::SetUp();
        ASSERT_EQ(driver->ConnectUsb(0, 'U'), 0);
    }
    void TearDown() override {
        DorvixFixture::TearDown();
        platform::devices::SetUsbLinkBackend(nullptr);
    }
    platform::devices::UsbLinkModelBackend backend;
    std::shared_ptr<devicesim::DorvixMachine> machine;
    std::shared_ptr<devicesim::DorvixUsbModel> model;
};

// The driver beside a devicesim process (its SCSI ports in a folder of the test's own); the driver's waits
// run on a stepping clock.
class DorvixDevicesimFixture : public DorvixFixture {
protected:
    void SetUp() override {
        ::setenv(platform::devices::kScsiDirVariable, (scsiFolder.path() / "scsi").c_str(), 1);
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        DorvixFixture::SetUp();
    }
    void TearDown() override {
        DorvixFixture::TearDown();
        platform::devices::SetAspiAvailable(false);
        ::unsetenv(platform::devices::kScsiDirVariable);
    }
    testsupport::TempFolder scsiFolder{"zdscsi"};
    driver_test::DevicesimProcess sim;  // after the fixture's settings: its store is the one written to
    SteppingClock clock{sim};
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace dorvix_test
