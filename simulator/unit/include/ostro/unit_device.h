// The unit as the computer's USB link sees it: a device model served by a link server that hands every
// vendor request over to the firmware thread, where the computer-link dispatcher runs it inside the
// firmware's idle wait; the server thread waits for the answer (none within 2000 ms is a stall). The
// descriptors are what the firmware wrote into the co-processor's memory, the frame number is the
// firmware's tick, and what the firmware sends on endpoints 1 and 2 is read through the link's streams.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fw/platform/computer_link.h"
#include "fw/platform/usb_host.h"
#include "platform/devices/usb_link.h"

namespace ostro {

// The co-processor's memory as words at their addresses, shared by the firmware and the link's thread.
class CoprocessorMemory : public fw::UsbCoprocessorPort {
public:
    static constexpr uint16_t kBoardStraps = 0xC098;
    // With `peripheral`, the board straps SIE 1 to face the computer.
    explicit CoprocessorMemory(bool peripheral);
    void Write(uint16_t address, uint16_t value) override;
    uint16_t Read(uint16_t address) override;
    void PostMailbox(uint16_t) override {}
    std::vector<uint8_t> Bytes(uint16_t address, uint32_t length);

private:
    std::mutex mutex_;
    std::map<uint16_t, uint16_t> words_;
};

class UnitDevice : public platform::devices::UsbDeviceModel, public fw::UsbEndpointSink {
public:
    static constexpr uint32_t kAnswerLimitMs = 2000;
    static constexpr uint16_t kDescriptorAt = 0x1000;
    static constexpr uint32_t kStreamPipe = 1;     // endpoint 2's frames
    static constexpr uint32_t kInterruptPipe = 2;  // endpoint 1
    static constexpr size_t kMaxStreamBytes = 1 << 20;

    explicit UnitDevice(CoprocessorMemory& memory) : memory_(memory) {}

    // The link server's thread.
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override;

    // The firmware thread: runs the requests that wait (none while one already runs), and closes the
    // remote file entries once the computer's link went.
    void ServePending();
    // The firmware's idle wait: `ms` milliseconds in which arriving requests are served at once.
    void IdleWait(uint32_t ms);
    // The link server saw the computer's last connection go.
    void LinkGone();
    void OnEndpointData(int endpoint, const uint8_t* data, uint32_t length) override;
    // The computer went away: requests still waiting fail, the remote file entries close.
    void Disconnect();

private:
    struct Pending {
        fw::LinkRequest request;
        std::vector<uint8_t> data;
        std::vector<uint8_t> reply;
        bool done = false;
        bool ok = false;
    };
    uint32_t Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& out, uint32_t* returned);
    uint32_t ReadStream(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t* returned);

    CoprocessorMemory& memory_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::condition_variable arrived_;
    bool linkGone_ = false;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::shared_ptr<Pending> running_;  // firmware thread only
    bool serving_ = false;              // firmware thread only
    std::deque<uint8_t> streams_[3];
};

}  // namespace ostro
