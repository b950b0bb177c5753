// USB devices as a host sees them on the wire: control requests with their 8 setup bytes and transfers
// on the other endpoints. A device answers with its descriptors; the stick adds the bulk-only disk on
// its two bulk endpoints. Answers are the transfer's status (0 done, 2 stalled) with the bytes moved.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devicesim/usb_storage_disk.h"

namespace devicesim {

class UsbDeviceModel {
public:
    static constexpr int kDone = 0, kStalled = 2;
    virtual ~UsbDeviceModel() = default;
    virtual int Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count);
    virtual int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count);
    // The device on a downstream port (0-based) of a hub; none for anything else.
    virtual UsbDeviceModel* Downstream(int port) {
        (void)port;
        return nullptr;
    }

    // Descriptors: the device's 18 bytes, the whole configuration, and the strings from index 1 (string 0
    // is the language list 0x0409).
    std::vector<uint8_t> device, configuration;
    std::vector<std::u16string> strings;
    // The next so many device descriptor requests fail (no answer at all).
    int failDescriptorReads = 0;
    // The setup packets of every class and vendor request, in order.
    std::vector<std::array<uint8_t, 8>> classRequests;
    // Stall class requests with this request code (-1: none).
    int stallClassRequest = -1;

    // A device descriptor with these fields (packet 64, strings 1 and 2, one configuration).
    static std::vector<uint8_t> DeviceDescriptor(uint8_t deviceClass, uint8_t subclass, uint8_t protocol,
                                                 uint16_t vendor, uint16_t product);
    // A configuration of one interface with these endpoints ({address, type, packet}), its total filled in.
    struct Endpoint {
        uint8_t address, type;
        uint16_t packet;
        uint8_t interval = 0;
    };
    static std::vector<uint8_t> Configuration(uint8_t interfaceClass, uint8_t subclass, uint8_t protocol,
                                              const std::vector<Endpoint>& endpoints);

protected:
    virtual int ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count);
};

// A bulk-only stick on a disk: bulk IN 0x81, bulk OUT 0x02, the bulk-only reset and clear-halt.
class UsbStickModel : public UsbDeviceModel {
public:
    explicit UsbStickModel(UsbStorageDisk& disk, uint16_t vendor = 0x0781, uint16_t product = 0x5567);
    int Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) override;
    int Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) override;
    UsbStorageDisk& disk;

protected:
    int ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) override;
};

}  // namespace devicesim
