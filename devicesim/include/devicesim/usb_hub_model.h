// A USB hub of up to seven ports: the hub class requests, ports that are powered, reset and report their
// status and change words, and a status-change endpoint (0x81) whose report marks the changed ports.
#pragma once
#include <cstdint>
#include <vector>

#include "devicesim/usb_device_model.h"

namespace devicesim {

class UsbHubModel : public UsbDeviceModel {
public:
    explicit UsbHubModel(int ports);
    int Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) override;
    int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) override;
    // The device on a port once the port was reset (enabled); none before.
    UsbDeviceModel* Downstream(int port) override;

    // A device is plugged into or pulled from a port (0-based).
    void Plug(int port, UsbDeviceModel* device);
    void Unplug(int port);

    struct Port {
        UsbDeviceModel* device = nullptr;
        uint16_t status = 0, change = 0;
    };
    std::vector<Port> ports;
    // A reset that never finishes (no reset change is reported).
    bool resetHangs = false;
    // The status-change report's length (0: as many bytes as the ports need).
    uint32_t reportBytes = 0;

protected:
    int ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) override;
};

}  // namespace devicesim
