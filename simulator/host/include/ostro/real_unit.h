// The pass-through to a real datalogger on the computer's USB link: the simulated firmware's requests
// for hardware the computer lacks (power manager and board commands, the printer, the USB host's pipes)
// go to the unit as vendor request 251 and come back with its own firmware's answer. Each call answers
// false when the unit does not answer as it should.
#pragma once
#include <cstdint>

#include "fw/platform/usb_host.h"

class ZarvoUSBDriver;

namespace ostro {

class RealUnit {
public:
    static constexpr uint8_t kPassThroughRequest = 251;
    static constexpr uint16_t kCommandIndex = 0x1A00;  // + 1 when a reply is awaited
    static constexpr uint16_t kReplyIndex = 0x1C00;
    static constexpr uint16_t kPrinterIndex = 0x1D00;
    static constexpr uint16_t kPipeIndex = 0x1F00;  // setup packets; + endpoint for the data stage

    explicit RealUnit(ZarvoUSBDriver& link) : link_(link) {}

    // A device command: the code and its data out; with `wait`, the unit's 6-byte state (whole, first
    // byte non-zero, status word 1) and then its reply, at most replyLength bytes (*got: how many came).
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                              uint16_t replyLength, uint16_t* got);
    // The printer and the USB host's pipes: an optional 8-byte setup packet, then the data stage.
    bool PrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup);
    bool PrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup);
    bool PipeWrite(uint8_t endpoint, const uint8_t* data, uint32_t length, const uint8_t* setup);
    bool PipeRead(uint8_t endpoint, uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup);
    // The firmware's own vendor requests as host of another unit (the remote file requests), as they stand.
    bool VendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                       uint16_t* received);

private:
    bool Stage(uint16_t setupIndex, uint16_t dataIndex, bool in, uint8_t* data, uint32_t length, uint32_t* received,
               const uint8_t* setup);

    ZarvoUSBDriver& link_;
};

// The firmware's USB host transfers carried by the real unit: each reaches the device on the unit's
// SIE 2 through the pipe pass-through (a control transfer with its setup packet first, or the endpoint's
// data stage). Only that device itself is reached (route 0 of SIE 2).
class RealUnitTransport : public fw::UsbTransport {
public:
    explicit RealUnitTransport(RealUnit& unit) : unit_(unit) {}
    int Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                 uint32_t length, uint32_t* count) override;

private:
    RealUnit& unit_;
};

}  // namespace ostro
