// The hub driver: powers at most four ports, watches the status-change pipe and enumerates what is
// plugged into a port; a device that leaves its port is detached and deleted.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/platform/usb_host.h"

namespace fw {

class UsbHub;

class UsbHubPort {
public:
    UsbHubPort(UsbHub& hub, int index) : hub_(hub), index_(index) {}
    void HandleChange();
    int index() const { return index_; }
    bool changed = false;

private:
    UsbHub& hub_;
    int index_;
};

class UsbHub : public UsbPortOwner {
public:
    static constexpr int kMaxPorts = 4;
    static constexpr uint32_t kRequestMs = 1000, kPowerOnMs = 1500, kResetPollMs = 100;
    static constexpr int kResetRounds = 10;

    void Start() override;
    void Poll() override;
    // Keeps one read outstanding on the status-change pipe and marks what a completed one reports.
    int ReadStatusChanges();
    int PortCount() const { return static_cast<int>(ports_.size()); }
    UsbHubPort& Port(int index) { return ports_[static_cast<size_t>(index)]; }

    // The hub's port requests (port index 0-based).
    bool PortStatus(int index, uint16_t* status, uint16_t* change);
    bool PortFeature(bool set, uint16_t feature, int index);

private:
    UsbPipe* statusPipe_ = nullptr;
    bool readPending_ = false;
    bool hubChanged_ = false;
    std::vector<UsbHubPort> ports_;
};

}  // namespace fw
