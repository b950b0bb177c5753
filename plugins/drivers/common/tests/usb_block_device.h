// An in-process USB device model for the USB-serial adapter tests: bulk reads are answered from a list
// of block sizes (bytes 0xAA), then with no bytes; vendor request 19 in answers two bytes.
#pragma once
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/devices/usb_link.h"

namespace driver_test {

class BlockDevice : public platform::devices::UsbDeviceModel {
public:
    explicit BlockDevice(std::deque<uint32_t> blocks) : blocks_(std::move(blocks)) {}
    uint32_t Control(uint32_t code, const std::vector<uint8_t>&, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        *returned = 0;
        if (code == platform::devices::kIoctlPipeQuery) {
            const int32_t pipe = 1;
            std::memcpy(out.data(), &pipe, 4);
            *returned = 4;
            return 0;
        }
        if (code == platform::devices::kIoctlVendorRequest) {
            if (out.size() >= 2) {
                out[0] = out[1] = 3;
                *returned = 2;
            }
            return 0;
        }
        if (code == platform::devices::kIoctlReadStream) {
            std::lock_guard lock(mutex_);
            if (!blocks_.empty() && !hold_) {
                const uint32_t n = std::min<uint32_t>(blocks_.front(), uint32_t(out.size()));
                blocks_.pop_front();
                std::fill_n(out.begin(), n, 0xAA);
                *returned = n;
            }
            return 0;
        }
        return 0;
    }
    void Hold(bool on) {
        std::lock_guard lock(mutex_);
        hold_ = on;
    }
    bool Drained() {
        std::lock_guard lock(mutex_);
        return blocks_.empty();
    }

private:
    std::mutex mutex_;
    std::deque<uint32_t> blocks_;
    bool hold_ = false;
};

}  // namespace driver_test
