// What the Brovix tests share: the language module named after the test program, the settings
// sandbox, a driver object with recording services, and a Brovix box model served on a pty in this
// process (for the firmware tests, which watch every byte the driver sends).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "brovix/BrovixInterface.h"
#include "devicesim/brovix_box.h"
#include "driver_fixture.h"
#include "platform/devices/pty.h"
#include "platform/devices/serial_port.h"

namespace brovix_test {

using driver_test::UseLanguageFolder;

class BrovixFixture : public driver_test::DriverFixture<BrovixInterface> {
protected:
    void SetUp() override { MakeDriver(VX_BROVIX_TESTLANG); }
    void TearDown() override {
        driver.reset();
        BrovixInterface::SetProgramFolderForTests(u"");
        DriverFixture::TearDown();
    }
};

// A Brovix box model on a pty master, answering from a thread; Heard() is everything it received. The
// driver's reads wait for the box's answer before their time-outs run (the box model answers at once;
// only its thread may wait for a processor).
class PtyBrovixBox {
public:
    explicit PtyBrovixBox(const std::string& version = "1.00") : box_(version) {
        std::string error;
        open_ = pty_.Open(&error);
        if (open_) pty_.HoldReadersWhileAnswering();
        if (open_) thread_ = std::thread([this] { Serve(); });
    }
    ~PtyBrovixBox() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool IsOpen() const { return open_; }
    const std::string& SlavePath() const { return pty_.SlavePath(); }
    std::vector<uint8_t> Heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // The box has read everything the driver wrote and answered it.
    bool Idle() const { return !pty_.AnswerOwed(); }
    // The box's answer to the next identity request (0x01) arrives with a framing error on the line.
    void DamageNextIdentity() { damageIdentity_ = true; }
    // Bytes to the driver as if the box had sent them.
    void Inject(const std::vector<uint8_t>& bytes) { pty_.Write(bytes.data(), bytes.size()); }
    template <class F>
    void WithBox(F f) {
        std::lock_guard lock(mutex_);
        f(box_);
    }

private:
    void Serve() {
        while (!quit_) {
            uint8_t buffer[512];
            size_t n = pty_.Read(buffer, sizeof buffer);
            if (n == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::vector<uint8_t> out;
            {
                std::lock_guard lock(mutex_);
                heard_.insert(heard_.end(), buffer, buffer + n);
                out = box_.Receive(std::span<const uint8_t>(buffer, n), 0);
            }
            if (!out.empty() && damageIdentity_ && std::find(buffer, buffer + n, 0x01) != buffer + n) {
                damageIdentity_ = false;
                pty_.InjectLineErrors(platform::devices::kCommFrame);
            }
            if (!out.empty()) pty_.Write(out.data(), out.size());
        }
    }
    platform::devices::PseudoTerminal pty_;
    devicesim::BrovixBox box_;
    std::mutex mutex_;
    std::vector<uint8_t> heard_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> damageIdentity_{false};
    bool open_ = false;
    std::thread thread_;
};

}  // namespace brovix_test
