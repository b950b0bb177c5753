// Standard requests of the device models: descriptors, address and configuration; the stick's bulk pipes.
#include "devicesim/usb_device_model.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace devicesim {

namespace {

// Cuts the answer to the length the host asked for and still reports success, so a host may read
// the first 8 bytes of an 18-byte descriptor to learn its size.
int Answer(const std::vector<uint8_t>& bytes, uint8_t* data, uint32_t length, uint32_t* count) {
    *count = std::min<uint32_t>(length, static_cast<uint32_t>(bytes.size()));
    if (*count) std::memcpy(data, bytes.data(), *count);
    return UsbDeviceModel::kDone;
}

}  // namespace

std::vector<uint8_t> UsbDeviceModel::DeviceDescriptor(uint8_t deviceClass, uint8_t subclass, uint8_t protocol,
                                                      uint16_t vendor, uint16_t product) {
    // The first byte is the total length and must match what is built here: 8 bytes, three 16-bit
    // fields and 4 closing bytes make 18.
    std::vector<uint8_t> d = {18, 1, 0x10, 0x01, deviceClass, subclass, protocol, 64};
    platform::AppendLe16(d, vendor);
    platform::AppendLe16(d, product);
    platform::AppendLe16(d, 0x0100);
    // String indexes for maker, product and serial number (0 means none), then the number of
    // configurations. Indexes 1 and 2 refer to the first two entries of strings.
    d.insert(d.end(), {1, 2, 0, 1});
    return d;
}

std::vector<uint8_t> UsbDeviceModel::Configuration(uint8_t interfaceClass, uint8_t subclass, uint8_t protocol,
                                                   const std::vector<Endpoint>& endpoints) {
    // Bytes 2 and 3 hold the total length, left at zero until the endpoints are appended.
    std::vector<uint8_t> c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    c.insert(c.end(), {9, 4, 0, 0, static_cast<uint8_t>(endpoints.size()), interfaceClass, subclass, protocol, 0});
    for (const Endpoint& e : endpoints) {
        c.insert(c.end(), {7, 5, e.address, e.type});
        platform::AppendLe16(c, e.packet);
        c.push_back(e.interval);
    }
    // Two endpoints give 9 + 9 + 2 * 7 = 32 bytes. Hosts use this field to size their second, full
    // read.
    platform::StoreLe16(c.data() + 2, static_cast<uint16_t>(c.size()));
    return c;
}

int UsbDeviceModel::Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    const uint8_t type = setup[0], request = setup[1];
    const uint16_t value = platform::LoadLe16(setup + 2);
    // Bits 5 and 6 of the type are zero for standard requests. Other requests are recorded before
    // any refusal, so classRequests also shows the stalled ones, and stallClassRequest takes
    // effect before a derived model's handler is asked.
    if ((type & 0x60) != 0) {
        classRequests.push_back({setup[0], setup[1], setup[2], setup[3], setup[4], setup[5], setup[6], setup[7]});
        if (request == stallClassRequest) return kStalled;
        return ClassRequest(setup, data, length, count);
    }
    if (type == 0x80 && request == 6) {
        const uint8_t kind = static_cast<uint8_t>(value >> 8), index = static_cast<uint8_t>(value);
        if (kind == 1) {
            // Simulates a flaky device: with a count of 2, two reads of the device descriptor fail
            // and the third succeeds.
            if (failDescriptorReads > 0) {
                --failDescriptorReads;
                return -1;
            }
            return Answer(device, data, length, count);
        }
        if (kind == 2 && index == 0) return Answer(configuration, data, length, count);
        // String index 0 is the list of languages, here only 0x0409, US English.
        if (kind == 3 && index == 0) return Answer({4, 3, 0x09, 0x04}, data, length, count);
        // Index 0 was answered above, so index - 1 cannot wrap; index 1 is strings[0].
        if (kind == 3 && index <= strings.size()) {
            const std::u16string& text = strings[index - 1];
            // Two header bytes plus two per UTF-16 unit: a ten-unit text gives a length of 22.
            std::vector<uint8_t> s = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
            for (char16_t c : text) platform::AppendLe16(s, c);
            return Answer(s, data, length, count);
        }
        return kStalled;
    }
    // Both are accepted without being stored; the model behaves the same before and after them.
    if (type == 0x00 && (request == 5 || request == 9)) return kDone;  // address, configuration
    return kStalled;
}

// The default refuses; models with class requests override it and are reached through Control.
int UsbDeviceModel::ClassRequest(const uint8_t (&)[8], uint8_t*, uint32_t, uint32_t*) { return kStalled; }

int UsbDeviceModel::Transfer(uint8_t, bool, uint8_t*, uint32_t, uint32_t* count) {
    *count = 0;
    return kStalled;
}

UsbStickModel::UsbStickModel(UsbStorageDisk& disk, uint16_t vendor, uint16_t product) : disk(disk) {
    device = DeviceDescriptor(0, 0, 0, vendor, product);
    // Mass storage class, SCSI command set, bulk-only transport, with a bulk IN and a bulk OUT
    // endpoint. The addresses must match those tested in Transfer.
    configuration = Configuration(8, 6, 0x50, {{0x81, 2, 64}, {0x02, 2, 64}});
    strings = {u"Stickmaker", u"Data Stick"};
}

int UsbStickModel::Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) {
    // CLEAR_FEATURE(ENDPOINT_HALT) on one of the bulk endpoints.
    if (setup[0] == 0x02 && setup[1] == 1 && platform::LoadLe16(setup + 2) == 0) {
        *count = 0;
        // Bit 7 of the endpoint address is the direction. The base Control would stall this
        // request, so it has to be caught before the call below.
        disk.ClearHalt((setup[4] & 0x80) != 0);
        return kDone;
    }
    return UsbDeviceModel::Control(setup, data, length, count);
}

int UsbStickModel::ClassRequest(const uint8_t (&setup)[8], uint8_t*, uint32_t, uint32_t* count) {
    *count = 0;
    // The bulk-only reset. Other class requests stall, including Get Max LUN, which a stick with a
    // single unit may refuse.
    if (setup[0] == 0x21 && setup[1] == 0xFF) {
        disk.Reset();
        return kDone;
    }
    return kStalled;
}

int UsbStickModel::Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) {
    bool stalled = false;
    if (in && endpoint == 0x81)
        *count = disk.In(data, length, &stalled);
    else if (!in && endpoint == 0x02)
        *count = disk.Out(data, length, &stalled);
    else
        return UsbDeviceModel::Transfer(endpoint, in, data, length, count);
    // The disk reports a stall through the flag, and count stays as the disk returned it.
    return stalled ? kStalled : kDone;
}

}  // namespace devicesim
