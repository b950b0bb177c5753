// The GPS receiver's bridge set-up, its reads and the sentence splitter.
#include "fw/platform/usb_gps.h"

#include <cstring>

#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "platform/context.h"

namespace fw {

namespace {

// Sets up a GPS receiver's serial bridge over USB, then on each Poll keeps bulk reads queued,
// feeds the bytes that arrive to a line splitter and redraws the stored sentences on screen. Feed
// builds one line at a time and files it by its first six characters when the line ends. The slots
// and counters sit in the context state behind GpsState. Start must run before Poll, because it
// finds the pipes that Poll reads.
const char kGpsKey = 0;
constexpr const char16_t* kGpsKinds[5] = {u"$GPVTG", u"$GPGSA", u"$GPGGA", u"$GPGSV", u"$GPRMC"};

}  // namespace

GpsSentences& GpsState() { return platform::ContextState<GpsSentences>(&kGpsKey); }

void GpsSentences::Feed(uint8_t byte) {
    if (byte == '\r' || byte == '\n') {
        // The second byte of a CR LF pair arrives with length 0 and ends here, so it cannot
        // overwrite a slot with an empty line.
        if (!length) return;
        // A line that matches no kind stays with the last slot; "$GPGGA" matches entry 2 and goes
        // to slot 2.
        int slot = kSlots - 1;
        for (int k = 0; k < 5; ++k)
            if (length >= 6 && std::memcmp(sentence, kGpsKinds[k], 6 * sizeof(char16_t)) == 0) {
                slot = k;
                break;
            }
        // Zeroing the whole slot keeps the tail of a longer earlier sentence from showing after a
        // shorter one.
        std::memset(slots[slot], 0, sizeof slots[slot]);
        std::memcpy(slots[slot], sentence, size_t(length) * sizeof(char16_t));
        length = 0;
        return;
    }
    // A '$' restarts the line wherever it falls, so a sentence cut short is dropped, not joined to
    // the next.
    if (byte == '$') {
        sentence[0] = u'$';
        length = 1;
        return;
    }
    if (length < kMaxChars) sentence[length++] = char16_t(byte);
}

bool UsbGpsReceiver::VendorRead(uint16_t value) {
    uint8_t byte = 0;
    return ControlIn(0xC0, 1, kBridgeTimeoutMs, value, 0, &byte, 1) >= 0;
}

bool UsbGpsReceiver::VendorWrite(uint16_t value, uint16_t index) {
    return ControlOut(0x40, 1, kBridgeTimeoutMs, value, index, nullptr, 0) >= 0;
}

void UsbGpsReceiver::Start() {
    bulkIn_ = FindPipe(kBulk, true);
    bulkOut_ = FindPipe(kBulk, false);
    interrupt_ = FindPipe(kInterrupt, true);
    if (deviceClass == 2)
        bridgeType_ = 0;
    else if (defaultPipe_ && defaultPipe_->maxPacket() == 64)
        bridgeType_ = 2;
    else
        bridgeType_ = (deviceClass == 0 || deviceClass == 255) ? 1 : 0;

    VendorRead(0x8484);
    VendorWrite(0x0404, 0);
    VendorRead(0x8484);
    VendorRead(0x8383);
    VendorRead(0x8484);
    VendorWrite(0x0404, 1);
    VendorRead(0x8484);
    VendorRead(0x8383);
    VendorWrite(0, 1);
    VendorWrite(1, 0);
    VendorWrite(2, bridgeType_ == 2 ? 0x44 : 0x24);

    if (bulkIn_) ClearHalt(bulkIn_->endpoint());
    if (interrupt_) ClearHalt(interrupt_->endpoint());
    const uint8_t coding[7] = {0xC0, 0x12, 0, 0, 0, 0, 8};  // 4800, 1 stop bit, no parity, 8 bits
    ControlOut(0x21, 0x20, kBridgeTimeoutMs, 0, 0, coding, sizeof coding);
    ControlOut(0x21, 0x22, kBridgeTimeoutMs, 3, 0, nullptr, 0);

    readsOutstanding_ = 0;
    notificationOutstanding_ = false;
    GpsSentences& g = GpsState();
    g.goodReads = g.bytesRead = g.failedReads = g.notifications = 0;
    Startup().screen.Clear();
}

void UsbGpsReceiver::Poll() {
    GpsSentences& g = GpsState();
    const uint32_t now = Kernel().millisecondCounter.load(std::memory_order_relaxed);
    // The signed difference survives the counter's wrap: now 5 against nextUpdate 0xFFFFFFFB gives
    // 10, which is due.
    if (int32_t(now - g.nextUpdate) >= 0) {
        g.nextUpdate = now + kUpdateMs;
        for (int i = 0; i < GpsSentences::kSlots; ++i)
            ScreenPrintf(int16_t(i + 1), u">>%s<<         ", g.Slot(i).c_str());
    }
    if (bulkIn_) {
        while (readsOutstanding_ < kMaxReads) {
            if (!bulkIn_->Read(nullptr, kReadBytes, nullptr, 0)) break;
            ++readsOutstanding_;
        }
        while (auto t = bulkIn_->TakeCompleted()) {
            if (t->status != UsbTransfer::kOk) {
                ++g.failedReads;
            } else {
                ++g.goodReads;
                g.bytesRead += t->length;
                for (uint16_t i = 0; i < t->length; ++i) g.Feed(t->data[i]);
            }
            // A completion that was not counted still has its bytes used, but it resets the count
            // to zero and ends this drain.
            if (--readsOutstanding_ < 0) {
                readsOutstanding_ = 0;
                break;
            }
        }
    }
    if (interrupt_) {
        if (!notificationOutstanding_ && interrupt_->Read(nullptr, kNotificationBytes, nullptr, 0))
            notificationOutstanding_ = true;
        if (auto t = interrupt_->TakeCompleted()) {
            ++g.notifications;
            if (t->status != UsbTransfer::kOk) ++g.failedReads;
            notificationOutstanding_ = false;
        }
    }
}

}  // namespace fw
