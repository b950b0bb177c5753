// USB storage: bulk-only commands with their recovery, the start sequence (inquiry, readiness, capacity,
// partition table, volumes) and sector moves in 4096-byte commands.
#include "fw/platform/usb_mass_storage.h"

#include <algorithm>
#include <cstring>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/kernel.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

// Its address is the key under which the context finds this state, so it must stay a distinct
// object.
const char kStorageTagKey = 0;

struct StorageTagState {
    uint32_t next = 1;
};

// Tags count up from 1 and are shared by the storage devices of one context, so two commands in a
// row carry different tags.
uint32_t TakeStorageTag() { return platform::ContextState<StorageTagState>(&kStorageTagKey).next++; }

void ShowStorageMessage(const WString& text) {
    if (const auto show = Kernel().hooks.showMessage) show(1, text.c_str());
}

// In the four blocks that ask for data, byte 4 of the 6- and 12-byte ones is the reply length: 36,
// 18 and 12. It must agree with the length given to Command, or the data stage and the reply will
// not match.
constexpr uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint8_t kTestUnitReady[6] = {};
constexpr uint8_t kRequestSense[12] = {0x03, 0, 0, 0, 18, 0};
constexpr uint8_t kReadCapacity[10] = {0x25};
constexpr uint8_t kModeSense[6] = {0x1A, 0, 0x3F, 0, 12, 0};
constexpr uint8_t kRead10 = 0x28, kWrite10 = 0x2A;

// 4, 6 and 14 are FAT16 partitions, 11 and 12 are FAT32; other types are left unmounted.
bool IsFatPartitionType(uint32_t type) { return type == 4 || type == 6 || type == 11 || type == 12 || type == 14; }

}  // namespace

// Lays out the 31-byte wrapper: signature, tag and data length in little-endian, flags at 12, unit
// number 0 at 13, block length at 14 and the command from 15. The buffer is cleared first, so
// bytes after a short command are zero.
void CommandBlockWrapper::Encode(uint8_t (&out)[31]) const {
    std::memset(out, 0, sizeof out);
    platform::StoreLe32(out, kSignature);
    platform::StoreLe32(out + 4, tag);
    platform::StoreLe32(out + 8, dataLength);
    out[12] = flags;
    out[13] = 0;
    out[14] = blockLength;
    std::memcpy(out + 15, block, std::min<size_t>(blockLength, sizeof block));
}

UsbMassStorage::UsbMassStorage(UsbBulkOnlyPort& port) : port_(port) {}

UsbMassStorage::~UsbMassStorage() { Detach(); }

// Runs one command in its three stages: wrapper out, optional data, status in. True means the
// exchange itself worked; whether the device carried out the command is in *status, where 0 is
// success. Callers have to look at both.
bool UsbMassStorage::Transport(CommandBlockWrapper& command, void* data, uint32_t* received, uint8_t* status) {
    if (received) *received = 0;
    command.tag = TakeStorageTag();
    uint8_t wrapper[31];
    command.Encode(wrapper);
    const bool in = command.flags & CommandBlockWrapper::kDataIn;
    uint32_t count = 0, transferStatus = 0;
    bool ok = port_.BulkTransfer(false, wrapper, sizeof wrapper, kPipeTimeoutMs, &count, &transferStatus) &&
              transferStatus == 0;
    if (ok && command.dataLength) {
        const bool moved = port_.BulkTransfer(in, data, command.dataLength, kPipeTimeoutMs, &count, &transferStatus);
        if (received) *received = moved ? count : 0;
        // A stalled data stage does not end the command: once the halt is cleared, the device
        // still owes its status reply, which must be read or it would be taken for the answer to
        // the next command.
        if ((!moved || transferStatus != 0) && !port_.ClearHalt(in)) return false;
    }
    if (ok) {
        uint8_t reply[13] = {};
        bool read = false;
        // The status reply gets a second try after its pipe's halt is cleared.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::memset(reply, 0, sizeof reply);
            read = port_.BulkTransfer(true, reply, sizeof reply, kPipeTimeoutMs, &count, &transferStatus) &&
                   transferStatus == 0;
            if (read) break;
            if (!port_.ClearHalt(true)) return false;
        }
        // The reply counts only if it has its full 13 bytes, the right signature and this
        // command's tag, so one left over from an earlier command is refused. Status 2 is a phase
        // error, which needs recovery and not a look at the sense data.
        ok = read && reply[12] != 2 && platform::LoadLe32(reply) == CommandBlockWrapper::kStatusSignature &&
             platform::LoadLe32(reply + 4) == command.tag && count == sizeof reply;
        if (ok) {
            if (status) *status = reply[12];
            return true;
        }
    }
    // Reached when the wrapper was not sent or the reply was unusable. The recovery readies the
    // device for a later command; this one is reported as failed and is not sent again here.
    if (port_.ClearHalt(true) && port_.ClearHalt(false)) port_.BulkOnlyReset(kResetTimeoutMs);
    return false;
}

// The block is copied whole, so blockLength must not exceed the wrapper's command field; the
// callers here pass 6, 10 or 12 bytes.
bool UsbMassStorage::Command(const uint8_t* block, uint8_t blockLength, uint8_t flags, void* data, uint32_t length,
                             uint32_t* received, uint8_t* status) {
    CommandBlockWrapper command;
    command.flags = flags;
    command.dataLength = length;
    command.blockLength = blockLength;
    std::memcpy(command.block, block, blockLength);
    return Transport(command, data, received, status);
}

// `sense` must hold 18 bytes. The result tells only that the exchange worked, so a caller that
// needs the contents also checks the received count.
bool UsbMassStorage::RequestSense(uint8_t* sense, uint32_t* received) {
    uint8_t status = 0;
    return Command(kRequestSense, sizeof kRequestSense, CommandBlockWrapper::kDataIn, sense, 18, received, &status);
}

// Each step needs the one before it, and a failure returns with no volume registered. It sends
// commands and sleeps between readiness tries, so it can block the caller for some time.
void UsbMassStorage::Start() {
    uint8_t inquiry[36] = {};
    uint32_t got = 0;
    uint8_t status = 0;
    if (!Command(kInquiry, sizeof kInquiry, CommandBlockWrapper::kDataIn, inquiry, 36, &got, &status) || got < 36) {
        ShowStorageMessage(u"USB Storage: inquiry failed");
        return;
    }
    // The names have fixed places in the inquiry reply: 8 bytes at 8, 16 at 16 and 4 at 32, ending
    // at byte 36, which is why a shorter reply was refused. They carry no terminator of their own.
    std::memcpy(vendor_, inquiry + 8, 8);
    std::memcpy(product_, inquiry + 16, 16);
    std::memcpy(revision_, inquiry + 32, 4);
    removable_ = inquiry[1] & 0x80;

    bool ready = false, noMedium = false;
    WString wait;
    // Messages are kept in `wait` and shown after the last try, so a stick that becomes ready in
    // time shows none of them.
    for (int attempt = 0; attempt < kReadyTries && !ready; ++attempt) {
        if (attempt) SleepMs(kReadyDelayMs);
        if (!Command(kTestUnitReady, sizeof kTestUnitReady, 0, nullptr, 0, nullptr, &status)) {
            ShowStorageMessage(u"USB Storage: test unit ready failed");
            return;
        }
        if (status == 0) {
            ready = true;
            break;
        }
        uint8_t sense[18] = {};
        // Sense data gives the reason for the refusal, and reading it also clears conditions such
        // as unit attention, so the next try can succeed.
        if (!RequestSense(sense, &got) || got < 18) {
            ShowStorageMessage(u"USB Storage: request sense failed");
            return;
        }
        // The additional code and its qualifier are joined into one number: 0x3A and 0x00 become
        // 0x3A00, no medium present. 0x0401 means the unit is becoming ready.
        const unsigned key = sense[2] & 0x0F, code = unsigned(sense[12]) * 256 + sense[13];
        if (key == 2 && code == 0x0401) {
            wait = GetUiText(texts::kTextWaitingForDeviceTo);
        } else if (key == 2 && code == 0x3A00) {
            wait = GetUiText(texts::kTextNoMediaPresentIn);
            noMedium = true;
        } else if (key == 2) {
            // 0x2800 (medium may have changed) and 0x2900 (reset or power-on) are normal just
            // after plugging in, so they count as waiting.
            wait.Format(u"Device is not ready, code = 0x%04x", code);
        } else if (key == 6 && (code == 0x2800 || code == 0x2900)) {
            wait = GetUiText(texts::kTextWaitingForDeviceTo);
        } else if (key == 6) {
            wait.Format(u"Device unit attention, code = 0x%04x", code);
        } else {
            wait.Format(u"Device error, code = 0x%02x 0x%04x", key, code);
        }
    }
    if (!ready) {
        // An empty card reader is an ordinary state and ends without a message.
        if (!noMedium) ShowStorageMessage(wait);
        return;
    }

    uint8_t capacity[8] = {};
    if (!Command(kReadCapacity, sizeof kReadCapacity, CommandBlockWrapper::kDataIn, capacity, 8, &got, &status) ||
        got < 8)
        return;
    // The reply is big-endian and gives the address of the last block, not the number of blocks;
    // MoveSectors accepts this address as a valid first sector.
    lastBlock_ = platform::LoadBe32(capacity);
    sectorSize_ = platform::LoadBe32(capacity + 4);
    // n & (n - 1) is zero only for powers of two: 512 & 511 is 0, but 520 & 519 is 512, so 520 is
    // refused. The upper limit also bounds the sector buffer below.
    if (!sectorSize_ || (sectorSize_ & (sectorSize_ - 1)) || sectorSize_ > 0x10000 || !lastBlock_) {
        WString text;
        text.Format(u"USB Storage: sector size = 0x%08x, num sectors = 0x%08x", sectorSize_, lastBlock_);
        ShowStorageMessage(text);
        // A zero sector size makes MoveSectors refuse later reads and writes.
        sectorSize_ = lastBlock_ = 0;
        return;
    }

    std::vector<uint8_t> sector(sectorSize_);
    if (!ReadSectors(sector.data(), 0, 1)) {
        ShowStorageMessage(u"USB Storage: Failed to read the master boot record.");
        return;
    }
    ReadPartitionTable(sector.data());
    bool mounted = false;
    for (int i = 0; i < 4; ++i) {
        Partition& p = partitions_[i];
        if (!IsFatPartitionType(p.type)) continue;
        auto volume = std::make_unique<FatVolume>();
        // Mounting reads through this driver, so the partition table has to be filled in by now.
        // The volume is stored and registered only after it mounts, so a failed one is simply
        // dropped.
        if (!volume->Mount(this, i)) {
            ShowStorageMessage(u"USB Storage: Failed to initialize the file system.");
            continue;
        }
        p.volume = std::move(volume);
        RegisterVolume(p.volume.get());
        if (const auto attached = Kernel().hooks.storageAttached) attached(p.volume.get());
        mounted = true;
    }
    if (!mounted) ShowStorageMessage(GetUiText(texts::kTextCouldNotFindA));
}

// Old volumes are unregistered before their entries are overwritten, since that destroys them. A
// sector without the 0x55 0xAA signature leaves the four entries empty.
void UsbMassStorage::ReadPartitionTable(const uint8_t* sector) {
    for (Partition& p : partitions_) {
        if (p.volume) UnregisterVolume(p.volume.get());
        p = Partition();
    }
    const uint32_t n = sectorSize_;
    if (n < 512 || sector[510] != 0x55 || sector[511] != 0xAA) return;
    // A stick may have no partition table and start directly with a FAT boot sector, whose type
    // name is at 82 for FAT32 or 54 for FAT16. Entry 0 then stands for the whole stick. This test
    // comes first because such a sector ends in the same signature.
    const bool fat32 = std::memcmp(sector + 82, "FAT32", 5) == 0;
    if (fat32 || std::memcmp(sector + 54, "FAT16", 5) == 0) {
        partitions_[0].type = fat32 ? 11 : 6;
        partitions_[0].sectorCount = lastBlock_;
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // With 512-byte sectors the entries start at 446, 462, 478 and 494, and the signature
        // follows at 510. Within an entry the type is byte 4, the first sector bytes 8 to 11 and
        // the count bytes 12 to 15.
        const uint8_t* e = sector + n - 66 + i * 16;
        partitions_[i].type = e[4];
        partitions_[i].firstSector = platform::LoadLe32(e + 8);
        partitions_[i].sectorCount = platform::LoadLe32(e + 12);
        partitions_[i].bootable = e[0] == 0x80;
    }
}

// Entries without a volume are skipped, so a second call, such as the destructor's, does nothing
// more. The order matters: the volume leaves the list first, the hook then gets a pointer that is
// still good, and the volume is destroyed last.
void UsbMassStorage::Detach(bool driveGone) {
    for (Partition& p : partitions_) {
        if (!p.volume) continue;
        if (driveGone) p.volume->DeviceGone();
        UnregisterVolume(p.volume.get());
        if (const auto detached = Kernel().hooks.storageDetached) detached(p.volume.get());
        p.volume.reset();
    }
}

uint32_t UsbMassStorage::GetPartitionStart(int index) {
    return index >= 0 && index < 4 ? partitions_[index].firstSector : 0;
}

// Splits the move into commands and stops at the first that fails; sectors moved before that stay
// moved, and the caller gets no count of them. A zero count succeeds without a command.
bool UsbMassStorage::MoveSectors(bool write, uint8_t* data, uint32_t first, uint32_t count) {
    if (!sectorSize_ || first > lastBlock_) return false;
    // Sectors larger than a chunk move one per command.
    const uint32_t perCommand = std::max<uint32_t>(1, kChunkBytes / sectorSize_);
    for (uint32_t done = 0; done < count;) {
        const uint32_t blocks = std::min(perCommand, count - done);
        const uint32_t bytes = blocks * sectorSize_;
        // Both commands share one layout: a big-endian sector address at byte 2 and a big-endian
        // sector count at bytes 7 and 8.
        uint8_t block[10] = {write ? kWrite10 : kRead10};
        platform::StoreBe32(block + 2, first + done);
        block[7] = uint8_t(blocks >> 8);
        block[8] = uint8_t(blocks);
        uint8_t* at = data + size_t(done) * sectorSize_;
        bool moved = false;
        // A command the device refused is repeated once. A failed exchange is not, because
        // Transport has already tried to recover.
        for (int attempt = 0; attempt < 2 && !moved; ++attempt) {
            uint8_t status = 0;
            uint32_t got = 0;
            if (!Command(block, sizeof block, write ? 0 : CommandBlockWrapper::kDataIn, at, bytes, &got, &status))
                return false;
            moved = status == 0;
            if (!moved) {
                uint8_t sense[18];
                // The contents are not used; reading them clears the condition that would make the
                // second try fail too.
                RequestSense(sense, &got);
            }
        }
        if (!moved) return false;
        done += blocks;
    }
    return true;
}

bool UsbMassStorage::ReadSectors(void* buffer, uint32_t first, uint32_t count) {
    return MoveSectors(false, static_cast<uint8_t*>(buffer), first, count);
}

bool UsbMassStorage::WriteSectors(const void* data, uint32_t first, uint32_t count) {
    // The transfer only reads from the buffer when writing.
    return MoveSectors(true, const_cast<uint8_t*>(static_cast<const uint8_t*>(data)), first, count);
}

bool UsbMassStorage::IsWriteProtected() {
    uint8_t reply[12] = {};
    uint32_t got = 0;
    uint8_t status = 0;
    // A device that cannot answer counts as writable. Otherwise bit 7 of byte 2 in the reply is
    // the write-protect flag.
    if (!Command(kModeSense, sizeof kModeSense, CommandBlockWrapper::kDataIn, reply, 12, &got, &status) || got < 3)
        return false;
    return reply[2] & 0x80;
}

}  // namespace fw
