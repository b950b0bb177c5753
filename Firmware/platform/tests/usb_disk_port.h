// The storage driver's bulk pipes on the device simulator's stick model, in process.
#pragma once
#include "devicesim/usb_storage_disk.h"
#include "fw/platform/usb_mass_storage.h"

namespace fw {

// Hands the storage driver's bulk transfers to a simulated stick by direct calls. A stall is
// reported in the status while the call itself still returns true, so the driver can tell a halted
// pipe from a failed transfer and recover through the halt and reset calls.
class UsbDiskPort : public UsbBulkOnlyPort {
public:
    static constexpr uint32_t kStalled = 4;
    explicit UsbDiskPort(devicesim::UsbStorageDisk& disk) : disk_(disk) {}
    bool BulkTransfer(bool in, void* data, uint32_t length, uint32_t, uint32_t* count, uint32_t* status) override {
        bool stalled = false;
        *count = in ? disk_.In(static_cast<uint8_t*>(data), length, &stalled)
                    : disk_.Out(static_cast<const uint8_t*>(data), length, &stalled);
        *status = stalled ? kStalled : 0;
        return true;
    }
    bool ClearHalt(bool in) override {
        disk_.ClearHalt(in);
        return true;
    }
    bool BulkOnlyReset(uint32_t) override {
        disk_.Reset();
        return true;
    }

private:
    // Borrowed, so the disk has to outlive the port.
    devicesim::UsbStorageDisk& disk_;
};

}  // namespace fw
