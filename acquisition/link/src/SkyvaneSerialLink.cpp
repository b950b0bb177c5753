/*
 * Talks to a device on a COM port in short byte commands and answers USB-style I/O controls and
 * vendor requests by translating them into such commands. OpenSerialLink takes the port name from
 * the registry, Connect opens the port and checks for the device, and a version query and command
 * 250 complete the session that SerialLinkIoControl requires. For streaming, request 129 sets the
 * sample size, 130 starts, BulkRead collects samples and 131 stops. The free functions share one
 * link object held in the process context, and failures are reported through the last system error
 * and the link error text.
 */
#include "acquisition/link/SkyvaneSerialLink.h"

#include <algorithm>
#include <cstring>

#include "base/Registry.h"
#include "base/WString.h"
#include "LinkInternal.h"
#include "platform/clock.h"
#include "platform/context.h"

namespace dev = platform::devices;

namespace {

constexpr const char16_t* kPortKey = u"Software\\Zarvo Scientific\\Veltrix\\SkyvanePort";
constexpr uint32_t kErrorInvalidName = 123;

// Port handles are numbered like handles, so that a reopened port is a new handle.
// Handles given to opened ports: process context state.
struct PortHandleState {
    LinkHandle next = 0x5000;
};
PortHandleState& PortHandles() {
    static const char key = 0;
    return platform::ContextState<PortHandleState>(&key);
}

// Sets the link error text and leaves the error code alone, so callers set the code separately.
void SetError(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    WString text;
    text.FormatV(format, args);
    va_end(args);
    SetLinkErrorText(text);
}

// Describes the error code as it stands now, so it must run after Failed or SetLastSystemError and
// before another port call replaces the code.
WString SystemText() {
    WString text;
    SystemErrorText(text);
    return text;
}

// Records the code on success as well, so the last system error reflects the latest checked call
// and not an older failure.
bool Failed(dev::CommError e) {
    SetLastSystemError(uint32_t(e));
    return e != dev::CommError::None;
}

// "COM" followed by 1 to 3 digits, any case.
bool IsComName(std::u16string_view name) {
    if (name.size() < 4 || name.size() > 6) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter: C is 0x43 and becomes 0x63.
    for (int i = 0; i < 3; ++i)
        if ((name[i] | 0x20) != u"com"[i]) return false;
    return std::all_of(name.begin() + 3, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

SkyvaneSerialLink& TheSkyvaneSerialLink() {
    static const char key = 0;  // process context state
    return platform::ContextState<SkyvaneSerialLink>(&key);
}

// Ends the session on its own members instead of calling CloseSerialLink, which would look the
// link up in the context again. Command 250 has to go out while the port is still open.
SkyvaneSerialLink::~SkyvaneSerialLink() {
    if (!port_.IsOpen()) return;
    if (connected_) Command(250, 0);
    connected_ = opening_ = false;
    ClosePort();
}

// Returns the stored name unchecked, and an empty string when it cannot be read; ReadPortName does
// the checking.
WString SkyvaneSerialLink::ConfiguredPortName() {
    WString value;
    if (RegistryReadString(kPortKey, value, kPathRoom - 5, nullptr, HKEY_CURRENT_USER) != 0) return WString();
    return value;
}

// False means that the registry read failed, and portPath_ then keeps its old value. An empty or
// refused name still gives true but leaves portPath_ empty, which Connect rejects.
bool SkyvaneSerialLink::ReadPortName() {
    WString value;
    // The 5 held back are the four characters of the device prefix and the terminator.
    if (RegistryReadString(kPortKey, value, kPathRoom - 5, nullptr, HKEY_CURRENT_USER) != 0) return false;
    WString path;
    if (value.GetLength() > 0) {
        // Windows opens ports from COM10 up only with this prefix.
        path = u"\\\\.\\";
        path += value;
        // Only a COM port name may become a device path: anything else could name another device.
        if (!IsComName(value.View())) {
            SetLastSystemError(kErrorInvalidName);
            SetError(u"Failed to open %s: %s(%d)", path.c_str(), SystemText().c_str(), int(kErrorInvalidName));
            path.Empty();
        }
    }
    // Compared before the copy, while portPath_ still names the open port. A changed name closes
    // it, so that Connect opens the new one.
    if (port_.IsOpen() && path.View() != std::u16string_view(portPath_)) CloseSerialLink();
    CopyText(portPath_, kPathRoom, path.c_str());
    return true;
}

bool SkyvaneSerialLink::SetTimeouts(uint32_t readInterval, uint32_t readTotal, uint32_t writeTotal) {
    dev::CommTimeouts t;
    t.readInterval = readInterval;
    t.readTotalConstant = readTotal;
    t.writeTotalConstant = writeTotal;
    return !Failed(port_.SetTimeouts(t));
}

// Opens the port in portPath_ and asks for a sign of life. On failure the port is closed again, so
// callers may test IsOpen instead of the result.
bool SkyvaneSerialLink::Connect() {
    if (portPath_[0] == 0) return false;
    ClosePort();
    dev::CommError e = port_.Open(portPath_);
    if (Failed(e)) {
        SetError(u"Failed to open %s: %s(%d)", portPath_, SystemText().c_str(), int(e));
        // The path is dropped after a failed open; ReadPortName has to fill it before Connect
        // tries again.
        portPath_[0] = 0;
        return false;
    }
    portHandle_ = PortHandles().next++;
    // The link sets no line speed: the settings are written back as they are.
    dev::CommSettings settings;
    if (port_.GetSettings(&settings) == dev::CommError::None) port_.SetSettings(settings);
    SetTimeouts(0, 10, 10);
    uint8_t reply = 0;
    // An open port says nothing about what is attached. The device has to echo the command code:
    // 132 is 0x84.
    if (!Command(132, 0, &reply) || reply != 0x84) {
        ClosePort();
        return false;
    }
    return true;
}

// Leaves connected_ and opening_ alone; code that ends a session clears them itself.
void SkyvaneSerialLink::ClosePort() {
    port_.Close();
    portHandle_ = kInvalidLinkHandle;
}

void SkyvaneSerialLink::PurgeInput() {
    if (Failed(port_.Purge(dev::kPurgeRxClear))) SetError(u"Failed to clear Rx buffer: %s", SystemText().c_str());
}

// The time allowed grows with the count: 3 bytes at 10 ms each get 30 ms. Writing nothing is a
// failure, so a count of 0 cannot succeed; SendData does not call this for empty data.
bool SkyvaneSerialLink::Write(const uint8_t* bytes, uint32_t count, uint32_t msPerByte) {
    dev::CommTimeouts t;
    t.readTotalConstant = 10;
    t.writeTotalConstant = count * msPerByte;
    if (Failed(port_.SetTimeouts(t))) {
        SetError(u"Failed to set write timeout: %s", SystemText().c_str());
        return false;
    }
    uint32_t written = 0;
    if (Failed(port_.Write(bytes, count, &written)) || written == 0) {
        // Nothing written and no error code means that the time ran out, so the code is set for
        // the text below to say so.
        if (written == 0 && GetLastSystemError() == 0) SetLastSystemError(dev::kUsbErrorSemTimeout);
        SetError(u"Write error: %s", SystemText().c_str());
        return false;
    }
    return true;
}

// Waits up to count times msPerByte in total, so one byte at 500 gets half a second. No bytes at
// all is reported as a time-out.
bool SkyvaneSerialLink::Read(uint8_t* buffer, uint32_t count, uint32_t msPerByte) {
    dev::CommTimeouts t;
    t.readTotalConstant = count * msPerByte;
    t.writeTotalConstant = 10;
    if (Failed(port_.SetTimeouts(t))) {
        SetError(u"Failed to set read timeout: %s", SystemText().c_str());
        return false;
    }
    uint32_t got = 0;
    if (Failed(port_.Read(buffer, count, &got))) {
        SetError(u"Read Error: %s, read %d of %d", SystemText().c_str(), int(got), int(count));
        return false;
    }
    if (got == 0) {
        SetLastSystemError(dev::kUsbErrorSemTimeout);
        SetError(u"Read Error: timeout %s", SystemText().c_str());
        return false;
    }
    return true;
}

// Sends the code and the value, low byte first, and waits for a one-byte answer: code 199 with
// 0x1234 goes out as 199, 0x34, 0x12. The first purge keeps an old byte from being taken as the
// answer, and the second drops whatever follows it. Received stream data is lost as well. reply is
// written on success only.
bool SkyvaneSerialLink::Command(uint8_t code, uint16_t value, uint8_t* reply) {
    PurgeInput();
    const uint8_t bytes[3] = {code, uint8_t(value), uint8_t(value >> 8)};
    uint8_t answer = 0;
    bool ok = Write(bytes, 3, 10) && Read(&answer, 1, 500);
    PurgeInput();
    if (ok && reply) *reply = answer;
    return ok;
}

// Does not use Command, whose one-byte read and closing purge would eat the data that answers code
// 200.
bool SkyvaneSerialLink::ReadBytes(uint8_t* buffer, uint32_t count) {
    const uint8_t bytes[3] = {200, uint8_t(count), uint8_t(count >> 8)};
    return Write(bytes, 3, 10) && Read(buffer, count, 200);
}

// Below link version 64 the bytes travel in pairs as 199 commands, with an odd last byte as 198: 5
// bytes make 199, 199, 198. From 64 on they go in acknowledged blocks of up to 20, so 45 bytes
// make blocks of 20, 20 and 5. Empty data sends nothing and succeeds.
bool SkyvaneSerialLink::SendData(const uint8_t* bytes, uint32_t count) {
    if (linkVersion_ < 64) {
        uint32_t i = 0;
        // The first byte becomes the low half, which Command sends first, so the bytes keep their
        // order on the wire.
        for (; i + 1 < count; i += 2)
            if (!Command(199, uint16_t(bytes[i] | (bytes[i + 1] << 8)))) return false;
        if (i < count && !Command(198, bytes[i])) return false;
        return true;
    }
    // Command is not used from here on, so old input has to be dropped here or it would be read as
    // the acknowledgement. The expected 0xC9 is the block code 201 echoed.
    PurgeInput();
    for (uint32_t done = 0; done < count;) {
        uint32_t block = std::min<uint32_t>(20, count - done);
        const uint8_t head[3] = {201, uint8_t(block), 0};
        uint8_t ack = 0;
        if (!Write(head, 3, 10) || !Write(bytes + done, block, 10) || !Read(&ack, 1, 1000)) return false;
        if (ack != 0xC9) {
            // Drop what the link still says about the refused block.
            SetTimeouts(dev::kMaxDword, 0, 10);
            uint8_t drain[64];
            uint32_t got = 0;
            port_.Read(drain, sizeof drain, &got);
            return false;
        }
        done += block;
    }
    return true;
}

// Takes what has arrived without waiting, adds it behind the bytes kept from the last call and
// hands out whole samples; an incomplete record waits in receive_ for the next call. True with 0
// bytes read means nothing is ready yet.
bool SkyvaneSerialLink::BulkRead(uint8_t* buffer, uint32_t length, uint32_t* read) {
    uint32_t local = 0;
    uint32_t& out = read ? *read : local;
    out = 0;
    // Kept bytes count against the request: a length of 64 with 10 pending reads at most 54 more.
    // The result can be 0 or negative, and then the port is not read.
    int32_t n = int32_t(std::min<uint32_t>(length, kReceiveBufferSize)) - pending_;
    if (!SetTimeouts(dev::kMaxDword, 0, 10)) {
        SetError(u"Failed to set time outs for bulk read, %s", SystemText().c_str());
        return false;
    }
    uint32_t got = 0;
    if (n > 0 && Failed(port_.Read(receive_ + pending_, uint32_t(n), &got))) {
        SetError(u"Bulk read failed, %s, read %d of %d", SystemText().c_str(), int(got), int(n));
        return false;
    }
    if (got == 0) {
        // The watch restarts at request 130 and whenever bytes arrive, so it measures the silence
        // since then.
        if (streamWatch_.ElapsedMs() > 2000) return false;  // the stream counts as lost
    } else {
        streamWatch_.Start();
    }
    int32_t have = pending_ + int32_t(got);
    out = TakeSamples(receive_, &have, sampleSize_, buffer, length);
    pending_ = have;
    return true;
}

// Moves the unused rest to the front and leaves its size in count. With sample size 4 a record is
// 6 bytes, so 15 bytes and enough room give 8 bytes out and keep 3.
uint32_t SkyvaneSerialLink::TakeSamples(uint8_t* bytes, int32_t* count, uint16_t sampleSize, uint8_t* out,
                                        uint32_t length) {
    const int32_t have = *count;
    const int32_t record = sampleSize + 2;
    int32_t at = 0;
    uint32_t taken = 0;
    // Whole samples only, their 2-byte headers dropped, never more than the caller's buffer takes.
    while (have - at >= record && taken + sampleSize <= length) {
        // With sample size 0 a record is just its header, and the loop still advances by 2.
        if (sampleSize) std::memcpy(out + taken, bytes + at + 2, sampleSize);
        taken += sampleSize;
        at += record;
    }
    std::memmove(bytes, bytes + at, size_t(have - at));
    *count = have - at;
    return taken;
}

bool SkyvaneSerialLink::StatusExchange(uint8_t* reply) {
    if (!connected_) return false;
    if (!Command(241, 0, reply)) {
        // Cleared first, so that CloseSerialLink does not send command 250 to a device that has
        // stopped answering.
        connected_ = false;
        CloseSerialLink();
        return false;
    }
    return true;
}

// Returns bit 0 of the reply. False can also mean that the exchange failed, and status is then
// left untouched.
bool SkyvaneSerialLink::GetStatus(uint8_t* status) {
    uint8_t reply = 0;
    if (!StatusExchange(&reply)) return false;
    if (status) *status = reply;
    return (reply & 1) != 0;
}

// The program-wide link.

void ClearSerialLinkFlags() {
    // Forgets the session but leaves the port open. If the port name has not changed, the next
    // OpenSerialLink uses that port without calling Connect.
    SkyvaneSerialLink& link = TheSkyvaneSerialLink();
    link.connected_ = false;
    link.opening_ = false;
}

// Does nothing when the port is closed, so an opening latch left by a failed Connect survives this
// call.
bool CloseSerialLink() {
    SkyvaneSerialLink& link = TheSkyvaneSerialLink();
    if (!link.port_.IsOpen()) return false;
    if (link.connected_) link.Command(250, 0);
    ClearSerialLinkFlags();
    link.ClosePort();
    return true;
}

// The opening latch makes an unforced call after a failed attempt return at once, without waiting
// on the port again; force clears it. A connected link returns its present handle without asking
// the device.
LinkHandle OpenSerialLink(bool force) {
    SkyvaneSerialLink& link = TheSkyvaneSerialLink();
    if (link.opening_) {
        if (!force) return kInvalidLinkHandle;
        link.opening_ = false;
    }
    if (link.connected_) return link.portHandle_;
    link.opening_ = true;
    // The result is not needed: if the registry cannot be read, Connect goes by the path already
    // held, and an empty one fails there.
    link.ReadPortName();
    if (!link.port_.IsOpen()) link.Connect();
    if (!link.port_.IsOpen()) return kInvalidLinkHandle;
    uint8_t version = 0;
    if (link.Command(242, 0, &version)) {
        // Stored before the link counts as connected, because SendData picks its transfer method
        // by it.
        link.linkVersion_ = version;
        if (link.Command(250, 255)) {
            link.connected_ = true;
            link.opening_ = false;
            return link.portHandle_;
        }
    }
    return kInvalidLinkHandle;  // the opening latch stays set
}

bool ReconnectSerialLink() {
    if (OpenSerialLink(true) == kInvalidLinkHandle) return false;
    // Without the mark, the next PollUsbDevice would report the link as a new arrival.
    MarkUsbDevicePresent(kSerialLinkIndex);
    return true;
}

namespace {

// Bytes returned for the I/O controls that the link takes without doing anything.
uint32_t PassCount(const void* in, uint32_t inLength, const void* out, uint32_t outLength) {
    if (in && inLength) return inLength;
    if (out && outLength) return outLength;
    return 0;
}

}  // namespace

// Stands in for the USB driver once the link is connected. A case that breaks out of the switch
// has been given unsuitable buffers and ends in the invalid-parameter error; the cases that return
// a helper's result leave the error to that helper.
bool SerialLinkIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned) {
    SkyvaneSerialLink& link = TheSkyvaneSerialLink();
    uint32_t local = 0;
    if (!returned) returned = &local;
    if (!link.IsConnected()) {
        SetLastSystemError(dev::kUsbErrorDeviceNotConnected);
        return false;
    }
    auto* o = static_cast<uint8_t*>(out);
    switch (code) {
        case dev::kIoctlGetDescriptor:
            if (!o || outLength != 18) break;
            // Vendor 0x0945 and product 7, low bytes first, which IsAcceptedUsbDevice accepts
            // under mask bit 0x8000. The other descriptor bytes keep what the caller had in them.
            o[8] = 0x45;
            o[9] = 0x09;
            o[10] = 7;
            o[11] = 0;
            *returned = 18;
            return true;
        case 0x222035:
        case 0x22203D:
        case 0x22205C:
        case 0x222078:
        case 0x22207C:
        case 0x222084:
        case 0x222090: *returned = PassCount(in, inLength, out, outLength); return true;
        case dev::kIoctlReadStream: return link.BulkRead(o, o ? outLength : 0, returned);
        case dev::kIoctlFrameNumber:
            if (!o || outLength != 4) break;
            std::memset(o, 0, 4);
            *returned = 4;
            return true;
        case dev::kIoctlVendorRequest:
            if (!in || inLength != UsbRequestBlock::kSize) break;
            return SerialLinkVendorRequest(UsbRequestBlock::Decode(static_cast<const uint8_t*>(in)), o,
                                           o ? outLength : 0, returned);
        default:
            SetError(u"Unimplemented io control: 0x%04x", code);
            SetLastSystemError(dev::kUsbErrorInvalidFunction);
            return false;
    }
    SetLastSystemError(dev::kUsbErrorInvalidParameter);
    return false;
}

// Translates a USB vendor request into link commands. The transferred count is written by
// fullLength and by request 242 alone; otherwise the caller's value stays, which
// ZarvoUSBDriver::IoControl has set to 0.
bool SerialLinkVendorRequest(const UsbRequestBlock& block, uint8_t* data, uint32_t length, uint32_t* transferred) {
    SkyvaneSerialLink& link = TheSkyvaneSerialLink();
    uint32_t local = 0;
    uint32_t& count = transferred ? *transferred : local;
    const bool in = block.direction == 1;
    // With this, the minimum-length checks below also refuse a null buffer.
    if (!data) length = 0;
    auto fullLength = [&](bool ok) {
        if (ok) count = length;
        return ok;
    };
    switch (block.request) {
        case 1: {
            // Write and Read are used directly here, so old input has to be dropped by hand.
            link.PurgeInput();
            const uint8_t head[3] = {1, uint8_t(length), uint8_t(length >> 8)};
            return fullLength(link.Write(head, 3, 10) && link.Read(data, length, 50));
        }
        case 2: {
            const uint8_t head[3] = {2, uint8_t(length), uint8_t(length >> 8)};
            return fullLength(link.SendData(head, 3) && link.SendData(data, length));
        }
        case 33:
            // Request 129 must have set the sample size before this one can match it.
            if (!data || length != link.sampleSize_ || !in) return false;
            return fullLength(link.Command(198, 33) && link.ReadBytes(data, length));
        case 129: {
            if (length < 8) return false;
            // Bytes 0 and 1 hold the period, 2 and 3 the sample size, and bit 0 of byte 5 the
            // start flag. A period of 100 goes out as 900, which is 0x84, 0x03 on the wire.
            link.sampleSize_ = uint16_t(data[2] | (data[3] << 8));
            link.startByte_ = (data[5] & 1) != 0;
            uint32_t period = uint32_t(data[0] | (data[1] << 8));
            // The reply's value means nothing, but without a reply the link did not take the setting.
            return link.Command(129, uint16_t(9 * period));
        }
        case 130: {
            if (link.sampleSize_ == 0) return false;
            if (link.startByte_) link.Command(198, 7);
            // Sent without Command, whose read and purge would swallow the first samples. Clearing
            // pending_ drops the rest of an earlier stream, and the watch gives the new one its
            // 2000 ms.
            const uint8_t bytes[3] = {130, uint8_t(link.sampleSize_), uint8_t(link.sampleSize_ >> 8)};
            bool ok = link.Write(bytes, 3, 10);
            link.pending_ = 0;
            link.streamWatch_.Start();
            return ok;
        }
        case 131: {
            const uint8_t bytes[3] = {131, 0, 0};
            bool ok = link.Write(bytes, 3, 10);
            // Drops samples that came in before the stop; bytes already in receive_ stay until
            // request 130 resets pending_.
            link.PurgeInput();
            return ok;
        }
        case 195: {
            // Code 203 announces a read and 195 a write. Reading 300 bytes with value 5 sends 203,
            // 5, 0x2C, 0x01.
            const uint8_t head[4] = {uint8_t(in ? 203 : 195), uint8_t(block.value), uint8_t(length),
                                     uint8_t(length >> 8)};
            if (!link.SendData(head, 4)) return false;
            return fullLength(in ? link.ReadBytes(data, length) : link.SendData(data, length));
        }
        case 198: {
            const uint8_t indexHigh = uint8_t(block.index >> 8);
            // The high byte of index goes first, if it is set. The value's bytes are swapped
            // because Command sends the low half first: 0x1234 becomes 0x3412 and leaves as 0x12,
            // 0x34. A value below 256 without an index byte takes the one-byte command, and zeros
            // send nothing.
            if (block.value != 0 || indexHigh != 0) {
                if (indexHigh != 0 && !link.Command(198, indexHigh)) return false;
                bool ok = (indexHigh != 0 || (block.value >> 8) != 0)
                              ? link.Command(199, uint16_t((block.value >> 8) | ((block.value & 0xFF) << 8)))
                              : link.Command(198, uint16_t(block.value & 0xFF));
                if (!ok) return false;
            }
            if (data && length) {
                platform::Sleep(50);
                return fullLength(in ? link.ReadBytes(data, length) : link.SendData(data, length));
            }
            return true;
        }
        case 241: {
            if (length < 16) return false;
            uint8_t reply = 0;
            if (!link.StatusExchange(&reply)) return false;
            std::memset(data, 0, 16);
            // Spreads the one-byte reply over a 16-byte status block: a reply of 5 gives data[0] =
            // 2 and data[10] = 1.
            data[0] = (reply & 4) ? 2 : 0;
            data[10] = reply & 1;
            return true;
        }
        case 242: {
            if (length < 12) return false;
            std::memset(data, 0, length);
            // Answered from the version read at opening, without asking the device. The 8 bytes
            // copied below are seven letters and the terminator.
            data[0] = link.linkVersion_;
            std::memcpy(data + 2, "Skyvane", 8);
            count = 12;
            return true;
        }
        default:
            SetError(u"Unimplemented vendor request: 0x%02x", unsigned(block.request));
            SetLastSystemError(platform::devices::kUsbErrorInvalidFunction);
            return false;
    }
}
