// The USB controller: the SIEs' reset and mode starts, the link control command queue, peripheral sends,
// pipes and the device tree's base classes.
#include "fw/platform/usb_host.h"

#include <algorithm>
#include <cstring>

#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

// Host-port addresses.
constexpr uint16_t kMessageWord[2] = {0x0144, 0x0148};
// The two-entry arrays here are indexed by SIE number, so SIE 0 owns mode bit 0x0800 and SIE 1
// owns 0x2000.
constexpr uint16_t kModeBits = 0x0142, kModeHost[2] = {0x0800, 0x2000};
constexpr uint16_t kUsbControl[2] = {0xC08A, 0xC0AA};
constexpr uint16_t kHostControl[2] = {0xC08C, 0xC0AC};
constexpr uint16_t kHostControlReady[2] = {0xC201, 0x0201};
constexpr uint16_t kHostStatus[2] = {0xC090, 0xC0B0};
constexpr uint16_t kBoardStraps = 0xC098;
constexpr uint16_t kTransferList[2] = {0x01B0, 0x01B2};
constexpr uint16_t kEndpointControl[2] = {0x0200, 0x0280};
constexpr uint16_t kVendorVector[2] = {0x00AA, 0x00CA};
// The tables lie back to back: 18 bytes of device descriptor from 0x1000 end at 0x1012, and 32
// bytes of configuration from there end at 0x1032.
constexpr uint16_t kDescriptorAt = 0x1000, kConfigAt = 0x1012, kStringsAt = 0x1032;
constexpr uint16_t kVendorRoutineAt = 0x1200, kEndpoint0DoneAt = 0x1240;
// Each block is an 8-byte header followed by one chunk of data. Endpoint 0 with 1024 bytes ends at
// 0x2408 and endpoint 1 with 32 bytes at 0x24A8, so neither reaches the next block.
constexpr uint16_t kEndpointBlock[3] = {0x2000, 0x2480, 0x2500};
constexpr uint16_t kLcpInterrupt = 0x01C2, kLcpR0 = 0x01C4, kLcpR1 = 0x01C6, kLcpR2 = 0x01C8;
constexpr uint16_t kLcpExecute = 0xCE01, kLcpAcknowledge = 0x0FED, kLcpTimedOut = 0xBAAD;
constexpr uint16_t kHostInit[2] = {114, 115}, kPortReset = 116, kPeripheralInit = 113, kPeripheralStall[2] = {82, 98};
constexpr uint32_t kStatusUsbQueue = 0x8000;
constexpr int kLcpPool = 10, kLcpPairs = 7;

// In the simulator the host port is three plain words: a read gives the data word as it stands.
class PlainWordPort : public UsbCoprocessorPort {
public:
    void Write(uint16_t, uint16_t value) override { data_ = value; }
    uint16_t Read(uint16_t) override { return data_; }
    void PostMailbox(uint16_t code) override { mailbox_ = code; }

private:
    uint16_t data_ = 0, mailbox_ = 0;
};

// One link control command: register address and value pairs to write, the mailbox code that
// starts it, and the SIE method to call when it ends.
struct LcpRecord {
    uint16_t code = 0;
    // The extra entry stays zero, and a zero address ends the list.
    std::pair<uint16_t, uint16_t> pairs[kLcpPairs + 1] = {};
    UsbController::LcpCompletion done = nullptr;
    UsbSie* sie = nullptr;
};

// State shared by both SIEs, the command queue and the pipes. The free list, the pending queue and
// current hold raw pointers into records, so a record must be in just one of those places at rest.
struct UsbHostState {
    PlainWordPort plain;
    UsbCoprocessorPort* port = nullptr;
    UsbTransport* transport = nullptr;
    UsbSie sies[2] = {UsbSie(0), UsbSie(1)};
    LcpRecord records[kLcpPool];
    std::vector<LcpRecord*> freeList;
    std::deque<LcpRecord*> pending;
    LcpRecord* current = nullptr;
    // Ticks left for the current command; zero means that none is being timed.
    uint32_t timeout = 0;
    bool lcpTimedOut = false;
    UsbCompositeDevice attachEnumerator;
    bool attachedThroughUnit = false;  // the attach command reached the device through the real unit
    std::deque<WString> log;
    UsbHostState() {
        for (LcpRecord& r : records) freeList.push_back(&r);
    }
};

const char kUsbHostKey = 0;
UsbHostState& HostState() { return platform::ContextState<UsbHostState>(&kUsbHostKey); }

// Queue and pipe-list changes hold off the USB interrupt.
struct UsbQueueGuard {
    UsbQueueGuard() { ClearStatusFlags(kStatusUsbQueue); }
    // The bit is set whatever it was before, so a guard opened inside another would end the outer
    // one's protection early.
    ~UsbQueueGuard() { SetStatusFlags(kStatusUsbQueue); }
};

// Starts the oldest pending command if none is in flight, so it may be called after any queue
// change. Registers are written before the mailbox code, because the code is what starts the
// command: host set-up of SIE 1 writes 115 to 0x01C2, then posts 0xCE01.
void IssueLcp() {
    UsbHostState& s = HostState();
    if (s.current || s.pending.empty()) return;
    LcpRecord* r = s.pending.front();
    s.pending.pop_front();
    UsbCoprocessorPort& port = CoprocessorPort();
    for (int i = 0; i < kLcpPairs && r->pairs[i].first; ++i) port.Write(r->pairs[i].first, r->pairs[i].second);
    port.PostMailbox(r->code);
    s.current = r;
    s.timeout = UsbSie::kLcpTimeoutTicks;
}

// Ends the current command and starts the next. Tick calls it when the time runs out, so a
// completion method cannot take its call as proof that the command succeeded.
void CompleteLcp(uint16_t code) {
    UsbHostState& s = HostState();
    (void)(code == kLcpAcknowledge);  // other codes would go to a debug hook
    LcpRecord* r = s.current;
    if (!r) return;
    // The callback runs while the record is still current, so a command it submits is only queued
    // and goes out from the IssueLcp call at the end.
    if (r->done && r->sie) (r->sie->*(r->done))();
    {
        UsbQueueGuard guard;
        s.freeList.push_back(r);
        s.current = nullptr;
        s.timeout = 0;
    }
    IssueLcp();
}

const uint8_t kStringZero[4] = {0x04, 0x03, 0x09, 0x04};

}  // namespace

const uint8_t kUsbPeripheralDeviceDescriptor[18] = {0x12, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x40, 0x45,
                                                    0x09, 0x06, 0x00, 0x05, 0x01, 0x01, 0x02, 0x00, 0x01};
const uint8_t kUsbPeripheralConfigDescriptor[32] = {0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x32, 0x09, 0x04,
                                                    0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0x07, 0x05, 0x82, 0x02,
                                                    0x40, 0x00, 0x00, 0x07, 0x05, 0x81, 0x03, 0x40, 0x00, 0x64};

// The pointer is stored, not owned, so the port must outlive its use here; null brings the plain
// word port back.
void SetUsbCoprocessorPort(UsbCoprocessorPort* port) { HostState().port = port; }
void SetUsbTransport(UsbTransport* transport) { HostState().transport = transport; }
UsbCoprocessorPort& CoprocessorPort() {
    UsbHostState& s = HostState();
    return s.port ? *s.port : s.plain;
}

void UsbLogLine(const WString& line) {
    auto& log = HostState().log;
    // Keeps the newest 32 lines, dropping the oldest before adding another.
    if (log.size() >= 32) log.pop_front();
    log.push_back(line);
}
const std::deque<WString>& UsbDebugLog() { return HostState().log; }

// ---- Pipes and transfers ----

std::unique_ptr<UsbTransfer> UsbPipe::Run(uint8_t* data, uint16_t length, const uint8_t* setup, bool in, bool owned,
                                          uint32_t timeoutMs) {
    UsbTransport* transport = HostState().transport;
    // A null result means the transfer was not accepted: no transport, no controller on the
    // device, or a negative status from the transport.
    if (!transport || !device_.controller) return nullptr;
    auto transfer = std::make_unique<UsbTransfer>();
    // An owned buffer lives inside the transfer, so the data stays valid for as long as the caller
    // keeps the completed transfer.
    if (owned) {
        transfer->owned.assign(length, 0);
        data = transfer->owned.data();
    }
    transfer->data = data;
    uint32_t count = 0;
    // A setup packet sends the transfer to endpoint 0, whichever pipe it was started on.
    const uint8_t endpoint = setup ? 0 : endpoint_;
    const int status =
        transport->Transfer(device_.controller->index(), device_.route, endpoint, setup, in, data, length, &count);
    if (status < 0) return nullptr;
    transfer->status = static_cast<uint8_t>(status);
    // The count is cut to the requested length, so a transport that reports 64 bytes for an
    // 18-byte buffer yields 18.
    transfer->length = static_cast<uint16_t>(std::min<uint32_t>(count, length));
    // The timeout is not passed to the transport; it only decides whether the result is returned
    // here or queued for TakeCompleted.
    if (timeoutMs) return transfer;
    // Submitted without waiting: the transport completes at once, so the transfer is already queued.
    {
        UsbQueueGuard guard;
        completed_.push_back(std::move(transfer));
    }
    // This empty transfer only tells the caller that the request was accepted; the status and data
    // are in the queued one.
    return std::make_unique<UsbTransfer>();
}

std::unique_ptr<UsbTransfer> UsbPipe::Write(const uint8_t* data, uint16_t length, const uint8_t* setup,
                                            uint32_t timeoutMs) {
    return Run(const_cast<uint8_t*>(data), length, setup, false, false, timeoutMs);
}

// A null buffer makes the transfer allocate its own, which is how polled reads can be queued
// without the caller keeping memory for them.
std::unique_ptr<UsbTransfer> UsbPipe::Read(uint8_t* buffer, uint16_t length, const uint8_t* setup, uint32_t timeoutMs) {
    return Run(buffer, length, setup, true, buffer == nullptr, timeoutMs);
}

// Hands over completed transfers oldest first, or null when there are none, so a caller can loop
// until null.
std::unique_ptr<UsbTransfer> UsbPipe::TakeCompleted() {
    if (completed_.empty()) return nullptr;
    UsbQueueGuard guard;
    auto transfer = std::move(completed_.front());
    completed_.pop_front();
    return transfer;
}

// ---- Devices ----

UsbDevice::~UsbDevice() { DeletePipes(); }

// Frees every pipe, so pointers obtained from AddPipe, FindPipe or PipeFor must not be used
// afterwards.
void UsbDevice::DeletePipes() {
    UsbQueueGuard guard;
    for (auto& pipe : pipes_) pipe->Cancel();
    pipes_.clear();
    defaultPipe_ = nullptr;
}

// Builds the 8-byte setup packet with its words low byte first and waits for the result. Type
// 0x40, request 1, value 0x0404 and index 1 without data give 40 01 04 04 01 00 00 00. It returns
// the byte count or -1, so 0 is a success and callers must test for a negative value.
int UsbDevice::ControlOut(uint8_t requestType, uint8_t request, uint32_t timeoutMs, uint16_t value, uint16_t index,
                          const uint8_t* data, uint16_t length) {
    if (!defaultPipe_) return -1;
    // Bit 7 of the request type is the direction; clearing it here and setting it in ControlIn
    // keeps it in step with the pipe call.
    uint8_t setup[8] = {static_cast<uint8_t>(requestType & 0x7F), request};
    platform::StoreLe16(setup + 2, value);
    platform::StoreLe16(setup + 4, index);
    platform::StoreLe16(setup + 6, length);
    auto t = defaultPipe_->Write(data, length, setup, timeoutMs ? timeoutMs : kRequestTimeoutMs);
    return t && t->status == UsbTransfer::kOk ? t->length : -1;
}

int UsbDevice::ControlIn(uint8_t requestType, uint8_t request, uint32_t timeoutMs, uint16_t value, uint16_t index,
                         uint8_t* buffer, uint16_t length) {
    if (!defaultPipe_) return -1;
    uint8_t setup[8] = {static_cast<uint8_t>(requestType | 0x80), request};
    platform::StoreLe16(setup + 2, value);
    platform::StoreLe16(setup + 4, index);
    platform::StoreLe16(setup + 6, length);
    auto t = defaultPipe_->Read(buffer, length, setup, timeoutMs ? timeoutMs : kRequestTimeoutMs);
    return t && t->status == UsbTransfer::kOk ? t->length : -1;
}

int UsbDevice::GetDeviceDescriptor(uint8_t* buffer, uint16_t length) {
    // The high byte of the value is the descriptor type and the low byte its index: 1 for device,
    // 2 for configuration and 3 for string in the calls here.
    return ControlIn(0x80, 6, kRequestTimeoutMs, 0x0100, 0, buffer, length);
}

int UsbDevice::GetConfigDescriptor(uint8_t index, uint8_t* buffer, uint16_t length) {
    return ControlIn(0x80, 6, kRequestTimeoutMs, static_cast<uint16_t>(0x0200 | index), 0, buffer, length);
}

bool UsbDevice::GetStringDescriptor(uint8_t index, WString& text) {
    uint8_t buffer[256];
    const int n = ControlIn(0x80, 6, kRequestTimeoutMs, static_cast<uint16_t>(0x0300 | index), 0, buffer, 256);
    if (n < 2) return false;
    // The header's length byte bounds the characters as much as the bytes that came.
    const int bytes = std::min(n, static_cast<int>(buffer[0]));
    std::u16string chars;
    // Characters start after the length and type bytes, and an odd last byte is dropped: 7 bytes
    // give two characters.
    for (int i = 2; i + 1 < bytes; i += 2) chars.push_back(static_cast<char16_t>(platform::LoadLe16(buffer + i)));
    text = WString(chars.c_str());
    return true;
}

bool UsbDevice::ClearHalt(uint8_t endpoint) {
    if (ControlOut(0x02, 1, kRequestTimeoutMs, 0, endpoint, nullptr, 0) < 0) return false;
    // Clearing a halt also resets the device's data toggle, so the pipe's own record is reset too,
    // but only once the request has succeeded.
    if (UsbPipe* pipe = PipeFor(endpoint)) pipe->dataToggle = -1;
    return true;
}

// The device owns the pipe. Each one is allocated separately, so the returned pointer stays valid
// while more are added, until DeletePipes.
UsbPipe* UsbDevice::AddPipe(uint8_t endpoint, uint8_t type, uint16_t maxPacket, uint8_t interval) {
    UsbQueueGuard guard;
    pipes_.push_back(std::make_unique<UsbPipe>(*this, endpoint, type, maxPacket, interval));
    UsbPipe* pipe = pipes_.back().get();
    if ((endpoint & 0x7F) == 0 && type == kControl) defaultPipe_ = pipe;
    return pipe;
}

// Returns the first pipe added with this type and direction, or null, so callers must check the
// result. Bit 0x80 of the address marks an IN endpoint.
UsbPipe* UsbDevice::FindPipe(uint8_t type, bool in) const {
    for (const auto& pipe : pipes_)
        if (pipe->type() == type && ((pipe->endpoint() & 0x80) != 0) == in) return pipe.get();
    return nullptr;
}

// The address must match with its direction bit: 0x02 does not find the pipe for 0x82.
UsbPipe* UsbDevice::PipeFor(uint8_t endpoint) const {
    for (const auto& pipe : pipes_)
        if (pipe->endpoint() == endpoint) return pipe.get();
    return nullptr;
}

void UsbDevice::Describe(std::vector<WString>& lines, int depth) {
    // The depth limit bounds the recursion through child devices; each level adds three dashes, so
    // depth 2 prints six.
    if (depth < 0 || depth > 10) return;
    const std::u16string dashes(static_cast<size_t>(3 * depth), u'-');
    WString line;
    line.Format(u"%sDev: V%04x/P%04x (%d/%d/%d)", dashes.c_str(), vendor, product, deviceClass, subclass, protocol);
    lines.push_back(line);
    const std::pair<const char16_t*, const WString*> texts[] = {
        {u"%s Mfg '%s'", &manufacturer}, {u"%s Prod '%s'", &productName}, {u"%s IFace '%s'", &interfaceName}};
    for (const auto& [format, text] : texts) {
        if (text->IsEmpty()) continue;
        line.Format(format, dashes.c_str(), text->c_str());
        lines.push_back(line);
    }
}

UsbPortOwner::~UsbPortOwner() {
    // RemoveChild empties a slot without shortening the list, so this loop reaches each child and
    // detaches it before it is destroyed.
    for (int i = 0; i < SlotCount(); ++i) RemoveChild(i);
}

void UsbPortOwner::Poll() {
    // The index loop stays valid if a child's Poll adds to the list, where iterators would not.
    // Slots may be empty.
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i]) children_[i]->Poll();
}

void UsbPortOwner::Detach() {
    for (auto& child : children_)
        if (child) child->Detach();
}

void UsbPortOwner::MarkGone() {
    UsbDevice::MarkGone();
    for (auto& child : children_)
        if (child) child->MarkGone();
}

void UsbPortOwner::Describe(std::vector<WString>& lines, int depth) {
    UsbDevice::Describe(lines, depth);
    for (auto& child : children_)
        if (child) child->Describe(lines, depth + 1);
}

// Takes ownership. A slot of zero or more must exist and be empty, while a negative slot appends.
// On refusal the device is destroyed when the parameter goes out of scope.
bool UsbPortOwner::AddChild(std::unique_ptr<UsbDevice> device, int slot) {
    if (!device) return false;
    if (slot >= 0) {
        if (slot >= SlotCount() || children_[slot]) return false;
    } else {
        for (auto& child : children_)
            if (child == device) return false;
    }
    device->parent = this;
    // Read before the append, so the port equals the index the device is about to get: with two
    // slots in use it is 2.
    device->port = slot >= 0 ? slot : SlotCount();
    if (slot >= 0)
        children_[slot] = std::move(device);
    else
        children_.push_back(std::move(device));
    return true;
}

void UsbPortOwner::RemoveChild(int slot) {
    if (slot < 0 || slot >= SlotCount() || !children_[slot]) return;
    // The child is told while it still exists, then destroyed; its slot stays as null so that the
    // others keep their numbers.
    children_[slot]->Detach();
    children_[slot].reset();
}

UsbDevice* UsbPortOwner::Child(int slot) const {
    return slot >= 0 && slot < SlotCount() ? children_[slot].get() : nullptr;
}

// ---- SIEs ----

void UsbSie::Clear() {
    attached_.reset();
    enumerator_.reset();
    mode_ = kIdle;
    deviceState_ = 0;
    peripheralReady_ = false;
    for (EndpointState& e : endpoints_) e = EndpointState();
}

// The old device is detached before the assignment destroys it; passing null just removes it.
void UsbSie::SetAttachedDevice(std::unique_ptr<UsbDevice> device) {
    if (attached_) attached_->Detach();
    attached_ = std::move(device);
}

// Writes two bytes per word, low byte first, and pads an odd end with zero: 12 34 56 becomes
// 0x3412, then 0x0056 two addresses on.
void UsbSie::WriteBytes(uint16_t address, const uint8_t* data, uint32_t length) {
    UsbCoprocessorPort& port = CoprocessorPort();
    for (uint32_t i = 0; i < length; i += 2) {
        const uint16_t word = static_cast<uint16_t>(data[i] | (i + 1 < length ? data[i + 1] << 8 : 0));
        port.Write(static_cast<uint16_t>(address + i), word);
    }
}

// Puts this SIE in peripheral mode: drops host-side devices, clears the host mode bit, loads the
// descriptors and vendor routine into the controller, then queues the initialisation command.
void UsbSie::StartPeripheral() {
    UsbCoprocessorPort& port = CoprocessorPort();
    SetAttachedDevice(nullptr);
    enumerator_.reset();
    port.Write(kUsbControl[index_], static_cast<uint16_t>(port.Read(kUsbControl[index_]) & ~0x80));
    SleepMs(50);
    // Only this SIE's bit is cleared, because the mode word is shared with the other one.
    port.Write(kModeBits, static_cast<uint16_t>(port.Read(kModeBits) & ~kModeHost[index_]));
    mode_ = kPeripheral;
    for (int e = 0; e < 3; ++e)
        endpoints_[e] = EndpointState{.largest = e == 1 ? 32u : 1024u, .block = kEndpointBlock[e]};

    port.Write(0x00B4, kDescriptorAt);
    port.Write(0x00B6, kConfigAt);
    port.Write(0x00B8, kStringsAt);
    WriteBytes(kDescriptorAt, kUsbPeripheralDeviceDescriptor, sizeof kUsbPeripheralDeviceDescriptor);
    WriteBytes(kConfigAt, kUsbPeripheralConfigDescriptor, sizeof kUsbPeripheralConfigDescriptor);
    std::vector<uint8_t> strings(kStringZero, kStringZero + 4);
    for (const char* text : {"Zarvo scientific", "Wayvin Ostro"}) {
        const size_t n = std::strlen(text);
        // The length byte counts itself and the type byte: 16 characters give 34.
        strings.push_back(static_cast<uint8_t>(2 + 2 * n));
        strings.push_back(3);
        for (size_t i = 0; i < n; ++i) platform::AppendLe16(strings, static_cast<uint8_t>(text[i]));
    }
    WriteBytes(kStringsAt, strings.data(), static_cast<uint32_t>(strings.size()));

    // Endpoint 0 is left out because control requests arrive there.
    for (int e = 1; e < 8; ++e) StallEndpoint(e);
    port.Write(kEndpoint0DoneAt, 0xCF97);
    const uint16_t routine[4] = {0x87E7, 0x2000, 0x0404, 0xCF97};
    for (int i = 0; i < 4; ++i) port.Write(static_cast<uint16_t>(kVendorRoutineAt + 2 * i), routine[i]);
    // The vector is set after the routine's words are written, so it does not point at an
    // incomplete routine.
    port.Write(kVendorVector[index_], kVendorRoutineAt);
    port.Write(kMessageWord[index_], 0);
    UsbController::SubmitLcp(*this, {{kLcpInterrupt, kPeripheralInit}, {kLcpR1, 0}, {kLcpR2, uint16_t(index_ + 1)}},
                             &UsbSie::OnPeripheralInit);
}

void UsbSie::StartHost() {
    UsbCoprocessorPort& port = CoprocessorPort();
    port.Write(kModeBits, static_cast<uint16_t>(port.Read(kModeBits) | kModeHost[index_]));
    mode_ = kHost;
    SetAttachedDevice(nullptr);
    // A fresh enumerator starts with an 8-byte control pipe, the smallest packet size USB allows
    // for endpoint 0, since the device's real size is not yet known.
    enumerator_ = std::make_unique<UsbCompositeDevice>();
    enumerator_->controller = this;
    enumerator_->AddPipe(0, UsbDevice::kControl, 8, 0);
    port.Write(kTransferList[index_], 0);
    UsbController::SubmitLcp(*this, {{kLcpInterrupt, kHostInit[index_]}}, &UsbSie::OnHostInit);
    // Queued behind the host set-up, so the port reset starts only after that command has ended.
    UsbController::SubmitLcp(*this, {{kLcpInterrupt, kPortReset}, {kLcpR0, 20}, {kLcpR1, uint16_t(2 * index_)}},
                             &UsbSie::OnPortReset);
}

void UsbSie::OnHostInit() { CoprocessorPort().Write(kHostControl[index_], kHostControlReady[index_]); }

void UsbSie::OnPortReset() {
    const uint16_t r0 = CoprocessorPort().Read(kLcpR0);
    // Bit 1 is tested first and wins: a result of 3 gives state 0, 1 gives state 1 and 0 gives
    // state 2.
    if (r0 & 2) {
        deviceState_ = 0;
        return;
    }
    deviceState_ = (r0 & 1) ? 1 : 2;
    // After a bus reset a USB device answers at address 0 until it is given a new one.
    if (enumerator_) enumerator_->address = 0;
}

// With a sink set, the whole buffer is handed over at once. Otherwise only the first chunk is
// written to the controller, and the caller's pointer is kept in the endpoint state, so the data
// must stay valid while the endpoint is busy.
bool UsbSie::SendOnEndpoint(int endpoint, const uint8_t* data, uint32_t length) {
    if (endpoint < 0 || endpoint > 2) return false;
    if (sink_) {
        sink_->OnEndpointData(endpoint, data, data ? length : 0);
        endpoints_[endpoint].busy = false;
        return true;
    }
    EndpointState& e = endpoints_[endpoint];
    if (!e.block) e = EndpointState{.largest = endpoint == 1 ? 32u : 1024u, .block = kEndpointBlock[endpoint]};
    e.buffer = data;
    e.total = length;
    e.done = 0;
    // For 100 bytes this gives 32 on endpoint 1 and all 100 on endpoint 2.
    e.chunk = std::min(length, e.largest);
    e.busy = true;
    UsbCoprocessorPort& port = CoprocessorPort();
    port.Write(e.block, 0);
    // The second header word is the data address, just past the header: 0x2488 for the block at
    // 0x2480.
    port.Write(static_cast<uint16_t>(e.block + 2), static_cast<uint16_t>(e.block + 8));
    port.Write(static_cast<uint16_t>(e.block + 4), static_cast<uint16_t>(e.chunk));
    port.Write(static_cast<uint16_t>(e.block + 6), endpoint == 0 ? kEndpoint0DoneAt : 0);
    if (data) WriteBytes(static_cast<uint16_t>(e.block + 8), data, e.chunk);
    return true;
}

// Returns true once the endpoint is free. On timeout it returns false and clears busy itself, so
// the endpoint is not left marked as busy.
bool UsbSie::WaitEndpoint(int endpoint) {
    if (endpoint < 0 || endpoint > 2) return false;
    if (!endpoints_[endpoint].busy) return true;
    const std::atomic<uint32_t>& counter = Kernel().millisecondCounter;
    const uint32_t start = counter.load(std::memory_order_relaxed);
    // Bounded by sleeps too, so a clock that stands still cannot hold the thread.
    for (uint32_t slept = 0; endpoints_[endpoint].busy && slept < kEndpointWaitMs; ++slept) {
        if (counter.load(std::memory_order_relaxed) - start >= kEndpointWaitMs) break;
        SleepMs(1);
    }
    if (!endpoints_[endpoint].busy) return true;
    if (endpoint == 0) UsbController::SubmitLcp(*this, {{kLcpInterrupt, kPeripheralStall[index_]}}, nullptr);
    endpoints_[endpoint].busy = false;
    return false;
}

void UsbSie::StallEndpoint(int endpoint) {
    if (endpoint < 0 || endpoint > 7) return;
    UsbCoprocessorPort& port = CoprocessorPort();
    // Endpoint registers are 16 bytes apart: endpoint 3 of SIE 1 is at 0x02B0.
    const uint16_t address = static_cast<uint16_t>(kEndpointControl[index_] + 16 * endpoint);
    port.Write(address, static_cast<uint16_t>(port.Read(address) | 0x20));
    // Only endpoints 0 to 2 have send state here, although registers up to 7 can be stalled.
    if (endpoint <= 2) endpoints_[endpoint].busy = false;
}

void UsbSie::Describe(std::vector<WString>& lines) {
    WString line;
    line.Format(u"<--- Sie %d: %s mode --->", index_, mode_ == kHost ? u"Host" : u"Slave");
    lines.push_back(line);
    if (mode_ == kHost && attached_) attached_->Describe(lines, 0);
}

// ---- Controller ----

namespace UsbController {

UsbSie& Sie(int index) { return HostState().sies[index & 1]; }

// Queues a command and starts it at once if none is in flight. The record is rewritten in full, so
// no pairs from its last use remain, and pairs after the seventh are ignored.
void SubmitLcp(UsbSie& sie, std::initializer_list<std::pair<uint16_t, uint16_t>> pairs, LcpCompletion done) {
    UsbHostState& s = HostState();
    if (s.freeList.empty()) return;  // no free record: dropped
    LcpRecord* r = s.freeList.back();
    s.freeList.pop_back();
    *r = LcpRecord{.code = kLcpExecute, .done = done, .sie = &sie};
    int i = 0;
    for (const auto& pair : pairs)
        if (i < kLcpPairs) r->pairs[i++] = pair;
    {
        UsbQueueGuard guard;
        s.pending.push_back(r);
    }
    IssueLcp();
}

int PendingLcpCount() {
    const UsbHostState& s = HostState();
    return static_cast<int>(s.pending.size()) + (s.current ? 1 : 0);
}

int FreeLcpCount() { return static_cast<int>(HostState().freeList.size()); }

// Brings the controller to its starting state and restarts both SIEs. The queue must be emptied
// before the starts, because they submit commands of their own.
void Reset() {
    UsbHostState& s = HostState();
    UsbCoprocessorPort& port = CoprocessorPort();
    for (uint16_t word : kMessageWord) {
        port.Read(word);
        port.Write(word, 0);
    }
    port.Write(kHostStatus[0], 0xFFFF);
    port.Write(kHostStatus[1], 0xFFFF);
    // This value has neither 0x0800 nor 0x2000 set, so both SIEs begin outside host mode until
    // StartHost sets its bit.
    port.Write(kModeBits, 0x5400);
    port.Write(0x01B4, 4800);
    port.Write(kHostControl[0], static_cast<uint16_t>(port.Read(kHostControl[0]) | 0x4000));
    {
        UsbQueueGuard guard;
        // Commands waiting or in flight are dropped without their callbacks, and all records
        // return to the free list.
        s.pending.clear();
        s.current = nullptr;
        s.timeout = 0;
        s.freeList.clear();
        for (LcpRecord& r : s.records) s.freeList.push_back(&r);
    }
    // Bit 1 of the straps picks the role of SIE 0; SIE 1 is always started as host.
    if (port.Read(kBoardStraps) & 2)
        s.sies[0].StartPeripheral();
    else
        s.sies[0].StartHost();
    s.sies[1].StartHost();
}

// Counts down the current command's time. At zero it completes the command, so one without an
// answer cannot block the queue.
void Tick() {
    UsbHostState& s = HostState();
    if (!s.timeout) return;
    if (--s.timeout == 0) {
        s.lcpTimedOut = true;
        CompleteLcp(kLcpTimedOut);
    }
}

bool IsEndpointBusy(int endpoint) { return Sie(0).IsEndpointBusy(endpoint); }

// Command time-outs depend on the usbTick hook being called, since Tick is what counts them down.
void InstallHooks() {
    PlatformHooks& hooks = Kernel().hooks;
    hooks.usbTick = Tick;
    hooks.resetUsb = Reset;
}

// Attaches a device on SIE 1, or removes the one already there. If enumeration returns null,
// nothing is attached and the next call tries again.
void ToggleAttachedDevice() {
    UsbHostState& s = HostState();
    UsbSie& sie = s.sies[1];
    if (sie.attached()) {
        sie.SetAttachedDevice(nullptr);
        s.attachEnumerator.DeletePipes();
        return;
    }
    // The controller must be set before enumeration, because UsbPipe::Run refuses transfers from a
    // device without one.
    s.attachEnumerator.controller = &sie;
    s.attachEnumerator.DeletePipes();
    s.attachEnumerator.AddPipe(0, UsbDevice::kControl, 64, 0);
    s.attachedThroughUnit = Host().HasRealUnit();
    sie.SetAttachedDevice(s.attachEnumerator.Enumerate());
}

void DetachDeviceOfAGoneUnit() {
    UsbHostState& s = HostState();
    UsbSie& sie = s.sies[1];
    // Acts only if the device was attached through the real unit, is still attached and the unit
    // is now gone; otherwise the device stays.
    if (!s.attachedThroughUnit || !sie.attached() || Host().HasRealUnit()) return;
    s.attachedThroughUnit = false;
    sie.SetAttachedDevice(nullptr);
    s.attachEnumerator.DeletePipes();
}

}  // namespace UsbController

}  // namespace fw
