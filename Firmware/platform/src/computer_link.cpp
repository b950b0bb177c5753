// The computer-link dispatcher and its handlers, and the loopback of this firmware's own vendor requests
// as host of another unit.
#include "fw/platform/computer_link.h"

#include <algorithm>
#include <cstring>

#include "fw/platform/address_space.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_printer.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

constexpr uint8_t kInterfaceAnswer[10] = {0x08, 0x00, 0x14, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01};
constexpr char kProductName[] = "Wayvin Ostro";
constexpr uint16_t kCommandClockToPowerManager = 272;
constexpr int kClockCommandWait = 1000;
constexpr int kDeviceCommandWait = 3000;
constexpr uint32_t kStoredPeriodInMilliseconds = 1000;

// Only the address matters: it is the key under which Link() finds its state.
const char kLinkKey = 0;

bool SamplingRuns() {
    const auto running = Kernel().hooks.isSampling;
    // With no hook installed sampling counts as stopped, so handlers that refuse work during
    // sampling stay open.
    return running && running();
}

void FoldActivity() {
    if (auto fold = Kernel().hooks.foldUsbActivity) fold();
}

// A path from request data: UTF-16 from `offset`, ended by a NUL, the bytes received or kMaxPathChars.
WString PathFrom(const LinkRequest& r, uint32_t offset) {
    std::u16string path;
    // Testing at + 1 drops an odd last byte: 7 received bytes from offset 0 give three characters,
    // at 0, 2 and 4.
    for (uint32_t at = offset; at + 1 < r.received && path.size() < ComputerLink::kMaxPathChars; at += 2) {
        const char16_t c = static_cast<char16_t>(platform::LoadLe16(r.data + at));
        if (!c) break;
        path.push_back(c);
    }
    return WString(path.c_str());
}

// The entry block of operations 9, 10, 18 and 19: five words, two zero words, the name with its NUL.
std::vector<uint8_t> EntryBlock(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t word,
                                const WString& name) {
    std::vector<uint8_t> block;
    // The words take 28 bytes, so the name starts at byte 28 and a three-character name makes a
    // block of 28 + 6 + 2 = 36 bytes.
    for (uint32_t w : {w0, w1, w2, w3, word, 0u, 0u}) platform::AppendLe32(block, w);
    for (int i = 0; i < name.GetLength(); ++i) platform::AppendLe16(block, static_cast<uint16_t>(name[i]));
    platform::AppendLe16(block, 0);
    return block;
}

// OUT value 1 of the pass-through kinds: the 8-byte setup packet that a later data stage uses.
bool StoreSetupPacket(const LinkRequest& r, uint8_t (&packet)[8], bool& stored) {
    // Any size other than 8 is refused, and a packet stored earlier then stays in force.
    if (r.received != sizeof packet) return false;
    std::memcpy(packet, r.data, sizeof packet);
    stored = true;
    return true;
}

}  // namespace

ComputerLink& Link() { return platform::ContextState<ComputerLink>(&kLinkKey); }

// Decodes the 8 setup bytes, with 16-bit fields low byte first: 34 12 at offset 2 gives value
// 0x1234. The caller must still fill in data and received before the request is dispatched.
LinkRequest ParseSetupPacket(const uint8_t setup[8]) {
    LinkRequest r;
    r.requestType = setup[0];
    r.request = setup[1];
    r.value = platform::LoadLe16(setup + 2);
    r.index = platform::LoadLe16(setup + 4);
    r.length = platform::LoadLe16(setup + 6);
    r.in = (setup[0] & 0x80) != 0;
    return r;
}

ComputerLink::ComputerLink() = default;
ComputerLink::~ComputerLink() = default;

// An IN reply never holds more than the computer asked for.
bool ComputerLink::Reply(const uint8_t* data, uint32_t length) {
    // Dispatch sets the limit to 0 for OUT requests, so a reply attempted from one carries no
    // bytes.
    length = std::min(length, replyLimit_);
    // Handlers pass stack blocks and local vectors. The send works from this member copy, which
    // outlives the handler and holds until the next reply.
    reply_.assign(data, data + length);
    return UsbController::Sie(0).SendOnEndpoint(0, reply_.data(), length);
}

// Normalises a copy of the request before choosing a handler, and the handlers rely on it: the
// direction comes from bit 7 of requestType whatever the caller set, and received counts only
// bytes that are really present and within both length and the receive buffer. False means the
// request is refused.
bool ComputerLink::Dispatch(const LinkRequest& request) {
    LinkRequest r = request;
    r.in = (r.requestType & 0x80) != 0;
    if (r.in) r.received = 0;
    // A null data pointer forces received to 0, so the handlers' length checks also keep them from
    // reading through it.
    if (!r.data) r.received = 0;
    // Data beyond the receive buffer never arrives: the request is refused rather than cut short.
    if (!r.in && r.length > kReceiveBytes) return false;
    r.received = std::min({r.received, uint32_t(r.length), kReceiveBytes});
    replyLimit_ = r.in ? r.length : 0;
    switch (r.request) {
        case kPortRead: return PortRead(r);
        case kPortWrite: return PortWrite(r);
        case kPortBlockRead: return PortBlockRead(r);
        case kPortSetup: return PortSetup(r);
        case kStart:
            if (r.in) return false;
            // The empty send on endpoint 2 comes before the start hook and happens even if
            // sampling already runs. A repeated start still succeeds but does not restart the
            // sampling.
            UsbController::Sie(0).SendOnEndpoint(2, nullptr, 0);
            if (const auto start = Kernel().hooks.startSampling; start && !SamplingRuns()) start();
            return true;
        case kStop:
            if (const auto stop = Kernel().hooks.stopSampling) stop();
            return true;
        case kInterfaceInfo:
            return r.in && Reply(kInterfaceAnswer, std::min<uint32_t>(r.length, sizeof kInterfaceAnswer));
        case kConnection:
            Kernel().events.Post(kComputerConnectionEvent, r.value ? 1 : 0, 0);
            // A value of 0 means the computer has gone, so its open files are closed here; their
            // handles stop working at once.
            if (!r.value) CloseAllFiles();
            return true;
        case kClock: return Clock(r);
        case kFileRequest: return FileRequest(r);
        case kMemory: return MemoryAccess(r);
        case kSensorCommandByLength:
        case kSensorCommand: return SensorPassThrough(r);
        case kPortStatus: return PortStatus(r);
        case kIdentification: {
            if (!r.in) return false;
            std::vector<uint8_t> block = {uint8_t(kFirmwareMajor), uint8_t(kFirmwareMinor), kModelLetter};
            // The - 1 leaves out the terminating NUL: three leading bytes and 12 characters make
            // 15, cut below to the length asked for.
            block.insert(block.end(), kProductName, kProductName + sizeof kProductName - 1);
            block.resize(std::min<size_t>(block.size(), r.length));
            return ReplyBytes(block);
        }
        case kRemoteControl: return RemoteControl(r);
        default: return false;
    }
}

// ---- Sensor ports ----

bool ComputerLink::PortRead(const LinkRequest& r) {
    // The port is the low byte of index. Reads accept ports 0 to 7 and PortWrite only 0 to 3; both
    // are refused while sampling runs, unlike PortBlockRead.
    const int port = r.index & 0xFF;
    if (!r.in || !ports_ || port > 7 || r.length > kMaxPortBytes || SamplingRuns()) return false;
    std::vector<uint8_t> buffer(r.length);
    if (!ports_->ReadPortData(port, buffer.data(), r.length)) return false;
    return ReplyBytes(buffer);
}

bool ComputerLink::PortWrite(const LinkRequest& r) {
    const int port = r.index & 0xFF;
    if (r.in || !ports_ || port > 3 || r.length > kMaxPortBytes || SamplingRuns()) return false;
    return ports_->WritePortData(port, r.data, static_cast<uint16_t>(r.received));
}

bool ComputerLink::PortBlockRead(const LinkRequest& r) {
    const int port = r.index & 0xFF;
    // Sampling does not block this read, but a zero length does, which PortRead lets through.
    if (!r.in || !ports_ || port > 7 || r.length == 0 || r.length > kMaxPortBytes) return false;
    FoldActivity();
    std::vector<uint8_t> buffer(r.length, 0);
    if (!ports_->ReadValue(port, buffer.data(), r.length)) return false;
    return ReplyBytes(buffer);
}

bool ComputerLink::PortSetup(const LinkRequest& r) {
    const int port = r.index & 0xFF;
    // Seven bytes are needed because byte 6, the unit selector, is read below. Bytes 0-1 hold the
    // period, 2-3 the code, and bit 0 of byte 5 a flag.
    if (r.in || !ports_ || port > 7 || r.received < 7) return false;
    const uint16_t code = platform::LoadLe16(r.data + 2);
    // These codes on port 7 only switch its presence, on for 2001 and 2003 and off for 0. They
    // return before the period is touched, so PortStatus goes on reporting the earlier code.
    if (port == 7 && (code == 0 || code == 2001 || code == 2003)) {
        ports_->SetPresence(port, code != 0, code);
        return true;
    }
    // A raw 500 becomes 0.5 when byte 6 is nonzero and 0.0005 when it is zero.
    const double period = platform::LoadLe16(r.data) / (r.data[6] ? 1000.0 : 1000000.0);
    if (!ports_->SetSensorPeriod(port, period)) return false;
    // Remembered only after the port has accepted the period, so a refused setup leaves the code
    // that PortStatus reports unchanged.
    periodCode_[port] = code;
    periodFlag_[port] = r.data[5] & 1;
    return true;
}

// Builds a command of up to four bytes from the setup fields, sends it to a port from 0 to 3 that
// is not busy, then runs the data stage in the request's direction. Each step must succeed before
// the next one starts.
bool ComputerLink::SensorPassThrough(const LinkRequest& r) {
    const int port = r.index & 0xFF;
    if (!ports_ || port > 3 || ports_->IsPortBusy(port)) return false;
    uint8_t command[4] = {};
    int count = 0;
    const uint8_t valueLow = r.value & 0xFF, valueHigh = r.value >> 8, indexHigh = r.index >> 8;
    if (r.request == kSensorCommandByLength) {
        // An IN request with value 0x0002 and length 16 sends CB 02 10 00: the low byte of value,
        // then the length, low byte first.
        command[0] = r.in ? 0xCB : 0xC3;
        command[1] = valueLow;
        command[2] = r.length & 0xFF;
        command[3] = r.length >> 8;
        count = 4;
    } else if (indexHigh) {
        // The highest nonzero byte decides the command's length, and zero bytes below it are still
        // sent. An index high byte of 0x12 with value 0x0034 gives 12 00 34, while value 0x0034
        // alone gives just 34. With all three zero the count stays 0.
        command[0] = indexHigh, command[1] = valueHigh, command[2] = valueLow;
        count = 3;
    } else if (valueHigh) {
        command[0] = valueHigh, command[1] = valueLow;
        count = 2;
    } else if (valueLow) {
        command[0] = valueLow;
        count = 1;
    }
    if (!ports_->SensorCommand(port, command, count)) return false;
    if (!r.in) return ports_->SensorWrite(port, r.data, static_cast<uint16_t>(r.received));
    if (r.length > kMaxPortBytes) return false;
    std::vector<uint8_t> buffer(r.length, 0);
    if (!ports_->SensorRead(port, buffer.data(), r.length)) return false;
    if (!ReplyBytes(buffer)) return false;
    UsbController::Sie(0).WaitEndpoint(0);
    return true;
}

bool ComputerLink::PortStatus(const LinkRequest& r) {
    const int port = r.index & 0xFF;
    if (!r.in || !ports_ || port > 7) return false;
    const uint32_t stored = ports_->StoredPeriod(port);
    // Byte 11 tells the computer which form it gets: a stored 500 goes out as 500 with flag 1, a
    // stored 20000 as 20 with flag 0. The division drops any remainder.
    const bool inMilliseconds = stored <= kStoredPeriodInMilliseconds;
    uint8_t block[12] = {};
    block[1] = SamplingRuns() ? 1 : 0;
    block[5] = 4;
    platform::StoreLe16(block + 6, periodCode_[port]);
    platform::StoreLe16(block + 8, static_cast<uint16_t>(inMilliseconds ? stored : stored / 1000));
    block[10] = ports_->IsPresent(port) ? 1 : 0;
    block[11] = inMilliseconds ? 1 : 0;
    return Reply(block, std::min<uint32_t>(r.length, sizeof block));
}

// ---- Clock and memory ----

bool ComputerLink::Clock(const LinkRequest& r) {
    KernelState& k = Kernel();
    // Reading gives seconds, then milliseconds with clockFlag_ in the upper half of the word, then
    // clockExtra_. A request for less than 12 bytes gets at most 6, which still hold the seconds
    // and the milliseconds because words are stored low byte first.
    if (r.in) {
        uint8_t block[12];
        platform::StoreLe32(block, k.systemSeconds.load());
        platform::StoreLe32(block + 4, (uint32_t(clockFlag_) << 16) + k.millisecondInSecond.load());
        platform::StoreLe32(block + 8, clockExtra_);
        return Reply(block, r.length < 12 ? 6 : 12);
    }
    if (r.received < 6) return false;
    // With 6 or 7 bytes only the 16-bit milliseconds are present, and a 32-bit load would run past
    // the received data.
    const uint32_t word1 = r.received >= 8 ? platform::LoadLe32(r.data + 4) : platform::LoadLe16(r.data + 4);
    k.systemSeconds = platform::LoadLe32(r.data);
    // Keeps the counter within 0 to 999. The excess is not carried into the seconds: 1500 becomes
    // 500.
    k.millisecondInSecond = (word1 & 0xFFFF) % 1000;
    DeviceCommand(kClockCommandWait, kCommandClockToPowerManager, r.data, 6);
    if (r.received >= 12) {
        clockExtra_ = platform::LoadLe32(r.data + 8);
        clockFlag_ = word1 > 0xFFFF ? 1 : 0;
    }
    return true;
}

// Only the frame buffer and the pointer block are open to the computer: any other address would let
// any peer read or write the whole firmware.
bool ComputerLink::MemoryAccess(const LinkRequest& r) {
    const uint32_t address = (uint32_t(r.index) << 16) + r.value;
    const uint32_t length = r.in ? r.length : r.received;
    // Compares by subtraction because address + length could wrap. With base 0x1000 and size
    // 0x100, address 0x10F0 leaves room for 0x10 bytes, so a length of 0x11 is refused.
    const auto inside = [&](uint32_t base, uint32_t size) {
        return address >= base && address - base <= size && length <= size - (address - base);
    };
    if (!inside(kLcdFrameBufferAddress, kFrameBufferWindow) && !inside(kPointerLayerAddress, kPointerBlockWindow))
        return false;
    FrameBuffer();
    // Must come before the copy: a read then sees the updated block, and bytes written by the
    // computer are not overwritten by this update.
    UpdatePointerBlock();
    // A zero-length request still has its address resolved, as if for one byte, so it fails when
    // the address has no memory behind it.
    uint8_t* memory = Memory().At(address, std::max<uint32_t>(length, 1));
    if (!memory) return false;
    if (r.in) return Reply(memory, length);
    if (length) std::memcpy(memory, r.data, length);
    return true;
}

// ---- Remote control ----

bool ComputerLink::RemoteControl(const LinkRequest& r) {
    // The high byte of index picks the kind; the low byte is left as its argument, such as the
    // wait choice of a device command or the endpoint of a pipe transfer.
    switch (r.index >> 8) {
        case kKindDeviceCommand: {
            if (r.in) return false;
            uint16_t got = 0;
            // Cleared first so that a shorter answer, or a failed command, leaves no bytes of the
            // previous reply behind.
            std::memset(commandReply_, 0, sizeof commandReply_);
            const bool ok = DeviceCommand((r.index & 0xFF) ? kDeviceCommandWait : 0, r.value, r.data,
                                          static_cast<uint16_t>(r.received), commandReply_, kReplyBytes, &got);
            // The request itself succeeds even when the device command fails. The computer learns
            // the outcome from a later kKindCommandReply read with value 0, so these fields must
            // last between requests.
            commandResult_ = ok ? 1 : 0;
            commandStatus_ = ok ? 1 : 0;
            commandReplyLength_ = ok ? std::min(got, kReplyBytes) : 0;
            return true;
        }
        case kKindCommandReply: {
            if (!r.in) return false;
            // Reading the status changes nothing and may be repeated. Any other value collects the
            // reply, which is possible only after a command that succeeded.
            if (r.value == 0) {
                uint8_t status[6];
                platform::StoreLe16(status, commandResult_);
                platform::StoreLe16(status + 2, commandStatus_);
                platform::StoreLe16(status + 4, commandReplyLength_);
                return Reply(status, std::min<uint32_t>(r.length, sizeof status));
            }
            if (commandResult_ == 0) return false;
            const uint16_t n = std::min({r.length, kReplyBytes, commandReplyLength_});
            const bool sent = Reply(commandReply_, n);
            // A reply can be collected once, even if sending it failed. From then on the status
            // reads result 0 while commandStatus_ and the length keep their values.
            commandResult_ = 0;
            return sent;
        }
        case kKindPrinter: FoldActivity(); return PrinterPassThrough(r);
        case kKindVersions: {
            // The installed versions, each major × 256 + minor: firmware, programmable logic, power manager.
            if (!r.in) return true;
            const StartupState& s = Startup();
            uint8_t words[6];
            platform::StoreLe16(words, uint16_t(kFirmwareMajor << 8 | kFirmwareMinor));
            platform::StoreLe16(words + 2, s.logicVersion);
            platform::StoreLe16(words + 4, s.powerManagerVersion);
            return Reply(words, std::min<uint32_t>(r.length, sizeof words));
        }
        case kKindPipe: FoldActivity(); return PipePassThrough(r);
        case kKindInfoBlock:
            // The block must have its exact size in both directions. It is kept as received and
            // handed back unchanged.
            if (r.length != kInfoBlockBytes) return false;
            if (!r.in) {
                if (r.received != kInfoBlockBytes) return false;
                std::memcpy(infoBlock_, r.data, kInfoBlockBytes);
                return true;
            }
            if (!Reply(infoBlock_, kInfoBlockBytes)) return false;
            UsbController::Sie(0).WaitEndpoint(0);
            return true;
        default: return false;
    }
}

// Value 1 stores a setup packet, value 2 transfers data with it, and value 3 transfers without
// one. The stored packet is not used up, so several value 2 transfers may follow one store; value
// 2 before any store is refused.
bool ComputerLink::PrinterPassThrough(const LinkRequest& r) {
    UsbPrinter* printer = CurrentPrinter();
    if (!printer) return false;
    if (!r.in && r.value == 1) return StoreSetupPacket(r, printerSetup_, printerSetupStored_);
    if (r.value != 2 && r.value != 3) return false;
    const uint8_t* setup = r.value == 2 ? printerSetup_ : nullptr;
    if (setup && !printerSetupStored_) return false;
    if (!r.in) return printer->Write(r.data, static_cast<uint16_t>(r.received), setup);
    std::vector<uint8_t> buffer(r.length);
    uint16_t got = 0;
    if (!printer->Read(buffer.data(), r.length, &got, setup)) return false;
    return Reply(buffer.data(), got);
}

bool ComputerLink::PipePassThrough(const LinkRequest& r) {
    UsbDevice* device = UsbController::Sie(1).attached();
    if (!device) return false;
    if (!r.in && r.value == 1) return StoreSetupPacket(r, pipeSetup_, pipeSetupStored_);
    std::unique_ptr<UsbTransfer> t;
    std::vector<uint8_t> buffer(r.in ? r.length : 0);
    if (r.value == 2) {
        if (!pipeSetupStored_ || !device->defaultPipe()) return false;
        uint8_t setup[8];
        // Only the first six bytes come from the stored packet. The length field is this request's
        // own, so it matches the buffer: a stored 64 followed by a request for 18 bytes sends 12
        // 00.
        std::memcpy(setup, pipeSetup_, 6);
        platform::StoreLe16(setup + 6, r.length);
        UsbPipe* pipe = device->defaultPipe();
        t = r.in ? pipe->Read(buffer.data(), r.length, setup, kPassThroughTimeoutMs)
                 : pipe->Write(r.data, static_cast<uint16_t>(r.received), setup, kPassThroughTimeoutMs);
    } else if (r.value == 3) {
        const uint8_t endpoint = r.index & 0xFF;
        // Endpoint 0 is reached only through value 2. Bit 7 of the endpoint must agree with the
        // request's direction, so 0x81 works for IN and is refused for OUT.
        if ((endpoint & 0x7F) == 0 || ((endpoint & 0x80) != 0) != r.in) return false;
        UsbPipe* pipe = device->PipeFor(endpoint);
        // The first use of an endpoint without a pipe adds a bulk one, so the computer need not
        // set it up beforehand.
        if (!pipe) pipe = device->AddPipe(endpoint, UsbDevice::kBulk, 64, 0);
        t = r.in ? pipe->Read(buffer.data(), r.length, nullptr, kPassThroughTimeoutMs)
                 : pipe->Write(r.data, static_cast<uint16_t>(r.received), nullptr, kPassThroughTimeoutMs);
    } else {
        return false;
    }
    // The transfer's real result, OUT as well as IN: the computer must hear that a write failed.
    if (!t || t->status != UsbTransfer::kOk) return false;
    if (!r.in) return true;
    // The device may return less than was asked for, so the reply uses the transfer's own length,
    // capped at the buffer's size.
    return Reply(buffer.data(), std::min<uint32_t>(t->length, r.length));
}

// ---- Remote file server ----

size_t ComputerLink::OpenFileCount() const {
    // Freed entries leave null slots behind, so the vector's size would count too many.
    return size_t(std::count_if(files_.begin(), files_.end(), [](const auto& e) { return e != nullptr; }));
}

void ComputerLink::CloseAllFiles() {
    for (auto& entry : files_)
        if (entry) {
            // The length must be corrected while the stream is still open, hence before Close.
            entry->FixWrittenLength();
            entry->stream.Close();
        }
    files_.clear();
}

// On a flash volume, sets the file's size to the furthest position a write has reached; other
// volumes are left alone. The written mark is cleared first, so a second call does nothing.
void ComputerLink::FileEntry::FixWrittenLength() {
    if (!written) return;
    written = false;
    Volume* volume = stream.GetVolume();
    if (volume && volume->GetKind() == kVolumeKindFlash) stream.SetSize(writtenEnd);
}

// The low byte of a handle is its slot and the high byte a sequence number. The whole handle must
// match, so after slot 2 is reused an old 0x0502 no longer finds the entry that is now 0x0602.
ComputerLink::FileEntry* ComputerLink::Lookup(uint16_t handle) {
    const size_t slot = handle & 0xFF;
    if (slot >= files_.size() || !files_[slot] || files_[slot]->handle != handle) return nullptr;
    return files_[slot].get();
}

// Fills the first free slot before growing the list, and returns null at kMaxOpenEntries. The
// entry is not usable until AssignHandle has run, and a caller that fails before then must reset
// the slot. Entries sit behind unique_ptr, so pointers to other entries survive the growth.
ComputerLink::FileEntry* ComputerLink::NewEntry() {
    for (size_t slot = 0; slot < files_.size(); ++slot)
        if (!files_[slot]) {
            files_[slot] = std::make_unique<FileEntry>();
            return files_[slot].get();
        }
    if (files_.size() >= kMaxOpenEntries) return nullptr;
    files_.push_back(std::make_unique<FileEntry>());
    return files_.back().get();
}

void ComputerLink::AssignHandle(FileEntry& entry, size_t slot) {
    // The sequence runs from 1 to 254 and then back to 1, so no handle is 0, the value that means
    // "no child" in an entry. Sequence 253 and slot 3 give 0xFE03.
    sequence_ = sequence_ >= 254 ? 1 : sequence_ + 1;
    entry.handle = static_cast<uint16_t>((sequence_ << 8) | slot);
}

// A handle that no longer matches is ignored, so freeing twice does no harm. The slot is emptied
// but not erased, because erasing it would shift the slots that other handles name.
void ComputerLink::Free(uint16_t handle) {
    const size_t slot = handle & 0xFF;
    if (slot < files_.size() && files_[slot] && files_[slot]->handle == handle) files_[slot].reset();
}

bool ComputerLink::FileRequest(const LinkRequest& r) {
    FoldActivity();
    switch (r.value) {
        case kFileOpen: return FileOpenOp(r);
        case kFileHandle: {
            if (!r.in || r.index == 0) return false;
            // Opening is an OUT request and cannot return a handle, so the computer fetches it
            // here by the number it put in index when opening. If numbers repeat, the lowest slot
            // wins.
            for (const auto& entry : files_)
                if (entry && entry->requestNumber == r.index) {
                    uint8_t handle[2];
                    platform::StoreLe16(handle, entry->handle);
                    return Reply(handle, std::min<uint32_t>(r.length, 2));
                }
            return false;
        }
        case kFileDelete: {
            if (r.in || r.received < 7) return false;
            const WString path = PathFrom(r, 0);
            FileStream stream;
            return !path.IsEmpty() && stream.Open(path.c_str()) && stream.Delete(false);
        }
        default: break;
    }
    // From here on index is a handle; the operations above use it otherwise or not at all.
    FileEntry* entry = Lookup(r.index);
    if (!entry) return false;
    switch (r.value) {
        case kFileClose:
            // The child goes first, while the entry that holds its handle still exists. If the
            // computer has already closed the child, Free finds no match.
            if (entry->child) Free(entry->child);
            Free(entry->handle);
            return true;
        case kFileRead: {
            if (!r.in) return false;
            std::vector<uint8_t> buffer(kFileReadBytes);
            const uint16_t want = static_cast<uint16_t>(std::min<uint32_t>(r.length, kFileReadBytes));
            uint16_t count = 0;
            const bool ok = entry->stream.Read(buffer.data(), want, &count);
            // End of file is not a failure: it sends an empty reply. A read that fails after
            // delivering some bytes still sends those.
            if (!ok && count == 0 && !entry->stream.IsEof()) return false;
            return Reply(buffer.data(), count);
        }
        case kFileWrite: {
            if (r.in) return false;
            const bool ok = entry->stream.Write(r.data, static_cast<uint16_t>(r.received));
            entry->written = true;
            // Taking the maximum keeps a rewrite from shortening the file: after writing up to
            // 500, seeking to 0 and writing 100 bytes, the end stays 500.
            entry->writtenEnd = std::max(entry->writtenEnd, entry->stream.GetPosition());
            return ok;
        }
        case kFileSeek: return !r.in && r.received >= 4 && entry->stream.Seek(platform::LoadLe32(r.data), false);
        case kFileEntry:
        case kFileEntryPath:
        case kFileEntryFullPath: return r.in && FileEntryOp(r, *entry);
        case kFileFindNext: return r.in && FileFindNextOp(r, *entry);
        case kFileVolume: return r.in && FileVolumeOp(r, *entry);
        default: return false;
    }
}

bool ComputerLink::FileOpenOp(const LinkRequest& r) {
    if (r.in || r.received < kPathOffset) return false;
    const WString path = PathFrom(r, kPathOffset);
    const uint32_t word = platform::LoadLe32(r.data + 16);
    const bool create = (word & 1) != 0;
    FileEntry* entry = NewEntry();
    if (!entry) return false;
    const size_t slot =
        size_t(std::find_if(files_.begin(), files_.end(), [entry](const auto& e) { return e.get() == entry; }) -
               files_.begin());
    FileStream& s = entry->stream;
    bool ok;
    if (s.Open(path.c_str())) {
        ok = true;
        if (create) {
            // Type and attributes are read before Close so that the re-created file keeps them; a
            // file that did not exist gets zeros.
            const uint32_t type = s.GetType(), attributes = s.GetAttributes();
            s.Close();
            ok = s.Create(path.c_str(), type, attributes, true);
        }
    } else {
        ok = create && s.Create(path.c_str(), 0, 0, false);
    }
    entry->written = ok && create;  // a file made empty stays empty when nothing is written
    if (!ok) {
        // Gives the slot back, so failed opens do not use up the table.
        files_[slot].reset();
        return false;
    }
    entry->word = word;
    entry->requestNumber = r.index;
    AssignHandle(*entry, slot);
    return true;
}

bool ComputerLink::FileEntryOp(const LinkRequest& r, FileEntry& e) {
    FileStream& s = e.stream;
    // The three operations differ only in the form of the name. The reply is cut to the requested
    // length, so asking for 20 bytes fetches the five words alone.
    const WString name =
        r.value == kFileEntry ? s.GetName(false, false) : s.GetName(true, r.value == kFileEntryFullPath);
    const std::vector<uint8_t> block =
        EntryBlock(s.GetType(), s.GetAttributes(), s.GetTime(), s.GetSize(), e.word, name);
    return Reply(block.data(), std::min<uint32_t>(uint32_t(block.size()), r.length));
}

bool ComputerLink::FileFindNextOp(const LinkRequest& r, FileEntry& e) {
    // The search state lives in the entry, so each request moves one step on. When nothing more is
    // found the request is refused, which is how the computer sees the end.
    if (!e.find) e.find = std::make_unique<VolumeFindState>();
    if (!e.stream.FindNext(e.find.get())) return false;
    const VolumeFindState& f = *e.find;
    // A length of exactly 2 asks for a handle to the found item, opened as a child; any other
    // length asks for its entry block.
    if (r.length != 2) {
        const std::vector<uint8_t> block = EntryBlock(f.type, 0, f.time, f.size, e.word, f.name);
        return Reply(block.data(), std::min<uint32_t>(uint32_t(block.size()), r.length));
    }
    const WString path = e.stream.GetName(true, true) + u"\\" + f.name;
    // One child serves the whole search, so its handle stays the same from step to step. If the
    // computer closed it in between, Lookup fails and a new one is made.
    FileEntry* child = e.child ? Lookup(e.child) : nullptr;
    if (child) {
        child->stream.Close();
        // Any search under the child belonged to the previous item and must not carry over to the
        // new one.
        child->find.reset();
        if (!child->stream.Open(path.c_str())) return false;
    } else {
        child = NewEntry();
        if (!child) return false;
        const size_t slot =
            size_t(std::find_if(files_.begin(), files_.end(), [child](const auto& x) { return x.get() == child; }) -
                   files_.begin());
        if (!child->stream.Open(path.c_str())) {
            files_[slot].reset();
            return false;
        }
        AssignHandle(*child, slot);
        e.child = child->handle;
    }
    uint8_t handle[2];
    platform::StoreLe16(handle, child->handle);
    return Reply(handle, 2);
}

bool ComputerLink::FileVolumeOp(const LinkRequest& r, FileEntry& e) {
    Volume* volume = e.stream.GetVolume();
    if (!volume) return false;
    // Bytes 0 to 3 and everything from 16 on stay zero.
    uint8_t block[56] = {};
    platform::StoreLe32(block + 4, volume->TotalKB());
    platform::StoreLe32(block + 8, volume->UsedKB());
    platform::StoreLe32(block + 12, 1024);
    return Reply(block, std::min<uint32_t>(r.length, sizeof block));
}

// ---- This firmware as host of another unit ----

namespace {

// Takes what the dispatcher sends on endpoint 0 while a looped-back request runs.
class ReplyCapture : public UsbEndpointSink {
public:
    void OnEndpointData(int endpoint, const uint8_t* data, uint32_t length) override {
        // Sends on other endpoints, such as the empty one that kStart makes on endpoint 2, must
        // not disturb the captured reply.
        if (endpoint != 0) return;
        if (data)
            bytes.assign(data, data + length);
        else
            bytes.clear();
    }
    std::vector<uint8_t> bytes;
};

// Runs a request through this unit's own dispatcher as if it had come over the cable, with a
// temporary sink collecting the reply. On failure data and received are left untouched, which is
// why VendorRequestIn zeroes the count beforehand.
bool LoopBack(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
              uint16_t* received) {
    uint8_t setup[8] = {static_cast<uint8_t>(in ? 0xC0 : 0x40), request};
    platform::StoreLe16(setup + 2, value);
    platform::StoreLe16(setup + 4, index);
    platform::StoreLe16(setup + 6, length);
    LinkRequest r = ParseSetupPacket(setup);
    r.data = in ? nullptr : data;
    r.received = in ? 0 : length;
    ReplyCapture capture;
    UsbSie& sie = UsbController::Sie(0);
    UsbEndpointSink* previous = sie.SetEndpointSink(&capture);
    const bool ok = Link().Dispatch(r);
    // Restored on success and failure alike, because capture lives on this stack frame and the
    // controller must not keep a pointer to it.
    sie.SetEndpointSink(previous);
    if (in && ok) {
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(capture.bytes.size(), length));
        if (n && data) std::memcpy(data, capture.bytes.data(), n);
        if (received) *received = n;
    }
    return ok;
}

}  // namespace

bool UsbSie::VendorRequestIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint16_t length,
                             uint16_t* received) {
    if (received) *received = 0;
    // A negative result means the request was not forwarded, so it loops back to this unit.
    // Otherwise 1 is success and any other value failure.
    const int forwarded = Host().ForwardVendorRequest(true, request, value, index, buffer, length, received);
    if (forwarded >= 0) return forwarded == 1;
    return LoopBack(true, request, value, index, buffer, length, received);
}

bool UsbSie::VendorRequestOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, uint16_t length) {
    // Both paths share a signature with a writable buffer for IN; LoopBack itself copies into it
    // only for IN.
    uint8_t* bytes = const_cast<uint8_t*>(data);
    const int forwarded = Host().ForwardVendorRequest(false, request, value, index, bytes, length, nullptr);
    if (forwarded >= 0) return forwarded == 1;
    return LoopBack(false, request, value, index, bytes, length, nullptr);
}

}  // namespace fw
