// The hub driver's start, its status-change reads and the handling of a changed port.
#include "fw/platform/usb_hub.h"

#include "fw/platform/kernel.h"
#include "platform/bytes.h"

namespace fw {

namespace {

// Formats without a placeholder are called with 0 for `a`, which is then ignored. Without a hook
// the message is dropped.
void ShowHubMessage(const char16_t* format, int a, int b = 0) {
    WString text;
    text.Format(format, a, b);
    if (const auto show = Kernel().hooks.showMessage) show(1, text.c_str());
}

// The route one level below `route` through port `index`.
uint32_t RouteBelow(uint32_t route, int index) {
    // A route holds three bits per level, lowest level first, and port numbers start at 1, so the
    // first zero group is the free one. From route 2, index 2 gives shift 3 and 2 | (3 << 3) =
    // 0x1A. The port number has to fit three bits.
    int shift = 0;
    while ((route >> shift) & 7) shift += 3;
    return route | (static_cast<uint32_t>(index + 1) << shift);
}

}  // namespace

// Both words are zero on failure, so a caller that ignores the result sees no change and no
// device. The hub counts ports from 1, the code from 0, hence index + 1 here and in PortFeature.
bool UsbHub::PortStatus(int index, uint16_t* status, uint16_t* change) {
    uint8_t answer[4] = {};
    const bool ok = ControlIn(0xA3, 0, kRequestMs, 0, static_cast<uint16_t>(index + 1), answer, 4) == 4;
    *status = ok ? platform::LoadLe16(answer) : 0;
    *change = ok ? platform::LoadLe16(answer + 2) : 0;
    return ok;
}

// Request 3 sets a feature and 1 clears it. The features used here are 4 for reset, 8 for power,
// and 0x10 plus the bit number to acknowledge a change bit.
bool UsbHub::PortFeature(bool set, uint16_t feature, int index) {
    return ControlOut(0x23, set ? 3 : 1, kRequestMs, feature, static_cast<uint16_t>(index + 1), nullptr, 0) >= 0;
}

// Without an interrupt pipe, or with a descriptor that cannot be read, the hub stays attached but
// has no ports, and Poll finds nothing to do for them.
void UsbHub::Start() {
    statusPipe_ = FindPipe(kInterrupt, true);
    if (!statusPipe_) return;
    uint8_t answer[8] = {};
    ControlIn(0xA0, 0, kRequestMs, 0, 0, answer, 4);
    if (ControlIn(0xA0, 6, kRequestMs, 0, 0, answer, 8) < 8) return;
    const int count = answer[2];
    if (count > kMaxPorts) return;  // kept without ports
    for (int i = 0; i < count; ++i) {
        // One port and one child slot are added per round, so index_ addresses both; HandleChange
        // depends on this when it looks up, removes or adds a child.
        ports_.emplace_back(*this, i);
        PortFeature(true, 8, i);
        PortFeature(false, 0x10, i);
        uint16_t status = 0, change = 0;
        PortStatus(i, &status, &change);
        AddSlot();
    }
    ControlOut(0x00, 3, kRequestMs, 1, 0, nullptr, 0);
    SleepMs(kPowerOnMs);
    ControlOut(0x00, 1, kRequestMs, 1, 0, nullptr, 0);
}

// Keeps one interrupt read outstanding and collects it on this or a later call. It only marks what
// changed; Poll and HandleChange clear the marks. HandleChange also calls it while it waits for a
// reset, so marks for other ports can appear then.
int UsbHub::ReadStatusChanges() {
    if (!statusPipe_) return PortCount();
    // If no read could be started, readPending_ stays false and the next call tries again.
    if (!readPending_) readPending_ = statusPipe_->Read(nullptr, statusPipe_->maxPacket(), nullptr, 0) != nullptr;
    if (auto t = statusPipe_->TakeCompleted()) {
        readPending_ = false;
        uint32_t bitmap = 0;
        if (t->status == UsbTransfer::kOk) {
            if (t->length == 1)
                bitmap = t->data[0];
            else if (t->length == 2)
                bitmap = platform::LoadLe16(t->data);
            else if (t->length >= 4)
                bitmap = platform::LoadLe32(t->data);
        }
        // Bit 0 stands for the hub itself and bit i + 1 for port index i, which is why 2u is
        // shifted. A bitmap of 6 marks indexes 0 and 1.
        if (bitmap & 1) hubChanged_ = true;
        for (int i = 0; i < PortCount(); ++i)
            if (bitmap & (2u << i)) ports_[static_cast<size_t>(i)].changed = true;
    }
    return PortCount();
}

void UsbHub::Poll() {
    ReadStatusChanges();
    if (hubChanged_) {
        // Cleared before the hub is asked, so a change reported later is not wiped out.
        hubChanged_ = false;
        uint8_t status[4] = {};
        if (ControlIn(0xA0, 0, kRequestMs, 0, 0, status, 4) == 4) {
            // The change word starts at byte 2: bit 0 is local power, acknowledged with feature 0,
            // and bit 1 is overcurrent, acknowledged with feature 1.
            if (status[2] & 1) ControlOut(0x00, 1, kRequestMs, 0, 0, nullptr, 0);
            if (status[2] & 2) ControlOut(0x00, 1, kRequestMs, 1, 0, nullptr, 0);
        }
    }
    for (int i = 0; i < PortCount(); ++i) {
        UsbHubPort& port = ports_[static_cast<size_t>(i)];
        if (!port.changed) continue;
        // Cleared before the call because HandleChange can read new reports for this same port,
        // and a mark set after that must survive until the next pass.
        port.changed = false;
        port.HandleChange();
    }
    UsbPortOwner::Poll();
}

// Acknowledges what changed, then acts on a connection change: an unplugged device is removed, a
// new one is reset, enumerated and added to this port's slot. It blocks the caller while it waits
// for the reset and reads the descriptors.
void UsbHubPort::HandleChange() {
    const int number = index_ + 1;
    uint16_t s = 0, c = 0;
    hub_.PortStatus(index_, &s, &c);
    // Each change bit is cleared at the hub with feature 0x10 plus its bit number, here 0x10 + 3 =
    // 0x13; a bit left set would be reported again. The same bit of the status word gives the new
    // state.
    if (c & 8) {
        hub_.PortFeature(false, 0x13, index_);
        ShowHubMessage(u"Overcurrent Change to %d on port %d", (s >> 3) & 1, number);
    }
    if (c & 2) {
        hub_.PortFeature(false, 0x11, index_);
        ShowHubMessage(u"Unexpected Enable Change to %d on port %d", (s >> 1) & 1, number);
    }
    if (c & 4) {
        hub_.PortFeature(false, 0x12, index_);
        ShowHubMessage(u"Unexpected Suspend Change to %d on port %d", (s >> 2) & 1, number);
    }
    // The reset this method asks for comes further down and is acknowledged there, so a reset
    // change seen here was not its own.
    if (c & 0x10) {
        hub_.PortFeature(false, 0x14, index_);
        ShowHubMessage(u"Unexpected Reset on port %d", number);
    }
    if (!(c & 1)) return;
    hub_.PortFeature(false, 0x10, index_);
    if (!(s & 1)) {
        // Gone: its driver withdraws what it announced (a stick's volumes, their unwritten sectors lost with
        // the drive) and the slot is free again.
        if (UsbDevice* child = hub_.Child(index_)) child->MarkGone();
        hub_.RemoveChild(index_);
        return;
    }
    // The mark is cleared before the reset is requested, so that the loop below waits for a new
    // report and not an old one.
    changed = false;
    hub_.PortFeature(true, 4, index_);
    bool reset = false;
    // Completion arrives through the same status reads that Poll uses. The wait ends after
    // kResetRounds rounds, so a silent port cannot hold up the rest for good.
    for (int round = 0; round < UsbHub::kResetRounds && !reset; ++round) {
        SleepMs(UsbHub::kResetPollMs);
        hub_.ReadStatusChanges();
        reset = changed;
    }
    if (!reset) {
        ShowHubMessage(u"Hub Reset Timeout on port %d.", number);
        return;
    }
    changed = false;
    // The report says only that something changed on the port. The status is read again to see
    // that it was the end of the reset, bit 0x10, before the device is addressed.
    hub_.PortStatus(index_, &s, &c);
    if (!(c & 0x10)) {
        ShowHubMessage(u"Change was not a reset on port %d.", number);
        return;
    }
    hub_.PortFeature(false, 0x14, index_);
    UsbCompositeDevice* enumerator = hub_.controller ? hub_.controller->enumerator() : nullptr;
    if (!enumerator) {
        ShowHubMessage(u"Could not get enumerator.", 0);
        return;
    }
    // The enumerator talks to the device on this port while it reads its descriptors.
    const uint32_t saved = enumerator->route;
    enumerator->route = RouteBelow(hub_.route, index_);
    std::unique_ptr<UsbDevice> device = enumerator->Enumerate();
    // Put back on success and failure alike, before the result is looked at, because the
    // enumerator is shared by the controller's devices.
    enumerator->route = saved;
    if (!device) {
        ShowHubMessage(u"Failed to enumerate.", 0);
        return;
    }
    if (!hub_.AddChild(std::move(device), index_)) ShowHubMessage(u"Failed to add device.", 0);
}

}  // namespace fw
