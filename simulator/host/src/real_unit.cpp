// Vendor request 251 sequences of the real-unit pass-through.
#include "ostro/real_unit.h"

#include <algorithm>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/bytes.h"

namespace ostro {

// Carries the simulated firmware's device commands, printer data and USB transfers to a real unit
// as vendor requests on its link. A device command goes out in one request; when the caller waits,
// a second reads the six-byte status and a third the reply. Printer and pipe calls share Stage,
// which sends an optional setup packet and then the data. RealUnitTransport::Transfer puts the
// firmware's USB host interface on top of the pipe calls.
bool RealUnit::ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                                    uint16_t replyLength, uint16_t* got) {
    const auto index = static_cast<uint16_t>(kCommandIndex + (wait ? 1 : 0));
    if (!link_.VendorRequestOut(kPassThroughRequest, code, index, data, data ? length : 0)) return false;
    if (!wait) return true;
    uint8_t state[6] = {};
    uint32_t received = 0;
    if (!link_.VendorRequestIn(kPassThroughRequest, 0, kReplyIndex, state, sizeof state, &received)) return false;
    // The status must be complete, have its first byte set and hold result 1 in the word at byte
    // 2; otherwise the reply is not fetched.
    if (received != sizeof state || state[0] == 0 || platform::LoadLe16(state + 2) != 1) return false;
    received = 0;
    if (!link_.VendorRequestIn(kPassThroughRequest, 1, kReplyIndex, reply, reply ? replyLength : 0, &received))
        return false;
    if (got) *got = static_cast<uint16_t>(received);
    return true;
}

bool RealUnit::Stage(uint16_t setupIndex, uint16_t dataIndex, bool in, uint8_t* data, uint32_t length,
                     uint32_t* received, const uint8_t* setup) {
    // With a setup packet its 8 bytes go first as value 1 and the data follows as value 2; data
    // without one is a single request of value 3. If the setup fails, no data is sent and received
    // is left untouched.
    if (setup && !link_.VendorRequestOut(kPassThroughRequest, 1, setupIndex, setup, 8)) return false;
    const uint16_t value = setup ? 2 : 3;
    if (in) return link_.VendorRequestIn(kPassThroughRequest, value, dataIndex, data, length, received);
    return link_.VendorRequestOut(kPassThroughRequest, value, dataIndex, data, length);
}

bool RealUnit::PrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup) {
    return Stage(kPrinterIndex, kPrinterIndex, false, const_cast<uint8_t*>(data), length, nullptr, setup);
}

bool RealUnit::PrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup) {
    return Stage(kPrinterIndex, kPrinterIndex, true, buffer, length, received, setup);
}

bool RealUnit::PipeWrite(uint8_t endpoint, const uint8_t* data, uint32_t length, const uint8_t* setup) {
    // The setup goes to the base index and only the data index carries the endpoint: for endpoint
    // 2 the data goes to kPipeIndex + 2.
    return Stage(kPipeIndex, static_cast<uint16_t>(kPipeIndex + endpoint), false, const_cast<uint8_t*>(data), length,
                 nullptr, setup);
}

bool RealUnit::PipeRead(uint8_t endpoint, uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup) {
    return Stage(kPipeIndex, static_cast<uint16_t>(kPipeIndex + endpoint), true, buffer, length, received, setup);
}

bool RealUnit::VendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                             uint16_t* received) {
    if (!in) return link_.VendorRequestOut(request, value, index, data, length);
    uint32_t got = 0;
    const bool ok = link_.VendorRequestIn(request, value, index, data, length, &got);
    // The count is held to the buffer's length, which also makes it fit 16 bits, and is 0 after a
    // failure.
    if (received) *received = static_cast<uint16_t>(ok ? std::min<uint32_t>(got, length) : 0);
    return ok;
}

int RealUnitTransport::Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                                uint32_t length, uint32_t* count) {
    *count = 0;
    // Only transfers of sie 1 with route 0 reach the unit; others answer -1 with a count of 0.
    if (sie != 1 || route != 0) return -1;
    // A transfer with a setup packet is a control transfer, so it uses endpoint 0 whatever
    // endpoint was given.
    const uint8_t pipe = setup ? 0 : endpoint;
    bool ok;
    if (in) {
        uint32_t received = 0;
        ok = unit_.PipeRead(pipe, data, length, &received, setup);
        *count = ok ? std::min(received, length) : 0;
    } else {
        ok = unit_.PipeWrite(pipe, data, length, setup);
        *count = ok ? length : 0;
    }
    // A failed request of whatever cause is reported to the firmware as a stall.
    return ok ? fw::UsbTransfer::kOk : fw::UsbTransfer::kStall;
}

}  // namespace ostro
