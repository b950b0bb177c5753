// The USB printer class driver: a raw channel to a printer, bulk writes of print data and bulk reads of
// its answers, or control transfers on its default pipe. The driver made last is the current printer,
// which the computer link's printer pass-through uses; a driver that goes withdraws itself, so the
// pass-through never reaches one that no longer exists.
#pragma once
#include <cstdint>

#include "fw/platform/usb_host.h"

namespace fw {

class UsbPrinter : public UsbDevice {
public:
    static constexpr uint32_t kTimeoutMs = 10000;
    static constexpr uint16_t kInterfaceClass = 7;

    UsbPrinter();
    ~UsbPrinter() override;

    // Takes the interface's first bulk pipes in and out.
    void Start() override;
    // With a setup packet a control transfer on the default pipe, else the bulk pipe; copies at most
    // `length` bytes, *received their count. False without the pipe or when the transfer fails.
    bool Read(uint8_t* buffer, uint16_t length, uint16_t* received, const uint8_t* setup);
    bool Write(const uint8_t* data, uint16_t length, const uint8_t* setup);

private:
    UsbPipe* bulkIn_ = nullptr;
    UsbPipe* bulkOut_ = nullptr;
    UsbPipe* lastPipe_ = nullptr;
    bool inUse_ = false;
};

// The printer the pass-through reaches, or null.
UsbPrinter* CurrentPrinter();

}  // namespace fw
