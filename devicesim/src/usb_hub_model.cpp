// The hub model's port state machine: power, reset and the change bits it reports.
#include "devicesim/usb_hub_model.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace devicesim {

namespace {

constexpr uint16_t kConnected = 0x0001, kEnabled = 0x0002, kPowered = 0x0100;
// Change bit n is cleared by feature 0x10 + n, so kResetChange, bit 4, goes with feature 0x14.
constexpr uint16_t kConnectionChange = 0x0001, kResetChange = 0x0010;
constexpr uint16_t kFeatureReset = 4, kFeaturePower = 8;

}  // namespace

// At most seven ports, so the change bitmap, which reserves bit 0 for the hub itself, fits in one
// byte.
UsbHubModel::UsbHubModel(int count) : ports(static_cast<size_t>(std::clamp(count, 0, 7))) {
    device = DeviceDescriptor(9, 0, 0, 0x05E3, 0x0608);
    configuration = Configuration(9, 0, 0, {{0x81, 3, 1, 255}});
    strings = {u"Hubmaker", u"Four Port Hub"};
}

int UsbHubModel::Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) {
    // SET_FEATURE and CLEAR_FEATURE on the hub itself.
    if (setup[0] == 0x00 && (setup[1] == 1 || setup[1] == 3)) {
        *count = 0;
        // These are standard requests by type, which the base class would stall without recording,
        // so they are logged and accepted here.
        classRequests.push_back({setup[0], setup[1], setup[2], setup[3], setup[4], setup[5], setup[6], setup[7]});
        return kDone;
    }
    return UsbDeviceModel::Control(setup, data, length, count);
}

int UsbHubModel::ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    const uint8_t type = setup[0], request = setup[1];
    const uint16_t feature = platform::LoadLe16(setup + 2), index = platform::LoadLe16(setup + 4);
    const auto answer = [&](const std::vector<uint8_t>& bytes) {
        *count = std::min<uint32_t>(length, static_cast<uint32_t>(bytes.size()));
        std::memcpy(data, bytes.data(), *count);
        return kDone;
    };
    if (type == 0xA0 && request == 0) return answer({0, 0, 0, 0});
    if (type == 0xA0 && request == 6)
        return answer({9, 0x29, static_cast<uint8_t>(ports.size()), 0, 0, 50, 100, 0, 0xFF});
    // From here on only requests to a port are served. Ports count from 1 on the wire, and this
    // check keeps index - 1 inside the vector.
    if ((type & 0x1F) != 3 || index < 1 || index > ports.size()) return kStalled;
    Port& p = ports[index - 1];
    if (type == 0xA3 && request == 0) {
        std::vector<uint8_t> bytes;
        platform::AppendLe16(bytes, p.status);
        platform::AppendLe16(bytes, p.change);
        return answer(bytes);
    }
    if (type == 0x23 && request == 3 && feature == kFeaturePower) {
        p.status |= kPowered;
        return kDone;
    }
    if (type == 0x23 && request == 3 && feature == kFeatureReset) {
        // A reset completes at once: the port becomes enabled and its change bit is raised. With
        // resetHangs set, or on an empty port, the request is still accepted but neither bit
        // appears, so a host polling for completion sees nothing.
        if ((p.status & kConnected) && !resetHangs) {
            p.status |= kEnabled;
            p.change |= kResetChange;
        }
        return kDone;
    }
    if (type == 0x23 && request == 1 && feature >= 0x10 && feature <= 0x14) {
        // Feature 0x10 clears bit 0 and 0x14 clears bit 4. The status bits stay as they are.
        p.change &= static_cast<uint16_t>(~(1u << (feature - 0x10)));
        return kDone;
    }
    return kStalled;
}

int UsbHubModel::Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) {
    if (endpoint != 0x81 || !in) return UsbDeviceModel::Transfer(endpoint, in, data, length, count);
    uint32_t bitmap = 0;
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].change) bitmap |= 1u << (i + 1);
    // One bit per port plus the hub's, rounded up to bytes. A nonzero reportBytes overrides the
    // size, and the copy is still limited to the 8-byte buffer.
    const uint32_t bytes = reportBytes ? reportBytes : static_cast<uint32_t>(ports.size() + 8) / 8;
    uint8_t report[8] = {};
    platform::StoreLe32(report, bitmap);
    *count = bitmap ? std::min({length, bytes, uint32_t(sizeof report)}) : 0;
    std::memcpy(data, report, *count);
    return kDone;
}

// Ports count from 0 here, unlike in ClassRequest. A plugged device becomes reachable only once a
// reset has enabled its port.
UsbDeviceModel* UsbHubModel::Downstream(int port) {
    if (port < 0 || port >= static_cast<int>(ports.size())) return nullptr;
    const Port& p = ports[static_cast<size_t>(port)];
    return (p.status & kEnabled) ? p.device : nullptr;
}

void UsbHubModel::Plug(int port, UsbDeviceModel* model) {
    Port& p = ports.at(static_cast<size_t>(port));
    p.device = model;
    // Only the power bit survives, so a newly plugged device starts out disabled and needs its own
    // reset.
    p.status = static_cast<uint16_t>((p.status & kPowered) | kConnected);
    p.change |= kConnectionChange;
}

void UsbHubModel::Unplug(int port) {
    // A port out of range throws, and a negative one becomes a huge index and throws too.
    Port& p = ports.at(static_cast<size_t>(port));
    p.device = nullptr;
    // Connection and enable drop together, so Downstream stops returning a device at once.
    p.status &= kPowered;
    p.change |= kConnectionChange;
}

}  // namespace devicesim
