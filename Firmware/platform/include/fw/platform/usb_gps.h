// The driver of a GPS receiver behind a USB-serial bridge (vendor 0x067B, product 0x2303): sets the bridge
// up for 4800 baud 8N1, reads the serial stream, splits it into NMEA sentences and keeps the latest one
// of each of five kinds (and any other), shown twice a second as six debug lines. The fields are not
// interpreted. Sentences are cut to 50 characters, as wide as the screen's lines.
#pragma once
#include <cstdint>

#include "fw/platform/usb_host.h"
#include "fw/string/wstring.h"

namespace fw {

// The sentences as the splitter keeps them (one set for the program).
struct GpsSentences {
    static constexpr int kMaxChars = 50;
    static constexpr int kSlots = 6;
    static constexpr int kSlotChars = 100;
    char16_t sentence[kMaxChars] = {};
    int length = 0;
    char16_t slots[kSlots][kSlotChars] = {};
    uint32_t goodReads = 0, bytesRead = 0, failedReads = 0, notifications = 0;
    uint32_t nextUpdate = 0;

    // One byte of the serial stream.
    void Feed(uint8_t byte);
    WString Slot(int i) const { return WString(slots[i], kSlotChars); }
};
GpsSentences& GpsState();

class UsbGpsReceiver : public UsbDevice {
public:
    static constexpr uint16_t kVendor = 0x067B, kProduct = 0x2303;
    static constexpr uint32_t kBridgeTimeoutMs = 200;
    static constexpr int kMaxReads = 20;
    static constexpr uint16_t kReadBytes = 64;
    static constexpr uint16_t kNotificationBytes = 10;
    static constexpr uint32_t kUpdateMs = 500;

    void Start() override;
    void Poll() override;
    int bridgeType() const { return bridgeType_; }
    int readsOutstanding() const { return readsOutstanding_; }

private:
    bool VendorRead(uint16_t value);
    bool VendorWrite(uint16_t value, uint16_t index);

    UsbPipe* bulkIn_ = nullptr;
    UsbPipe* bulkOut_ = nullptr;
    UsbPipe* interrupt_ = nullptr;
    int bridgeType_ = 0;
    int readsOutstanding_ = 0;
    bool notificationOutstanding_ = false;
};

}  // namespace fw
