// The bulk-only stick model: one command at a time through its three stages.
#include "devicesim/usb_storage_disk.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/file.h"

namespace devicesim {

namespace {

// In little-endian order these are the ASCII letters USBC and USBS that open the command and
// status wrappers.
constexpr uint32_t kCommandSignature = 0x43425355, kStatusSignature = 0x53425355;

}  // namespace

// Sector size 0 becomes 512, because later code divides by it.
UsbStorageDisk::UsbStorageDisk(std::string image, uint32_t sectorSize)
    : image_(std::move(image)), sectorSize_(sectorSize ? sectorSize : 512) {}

// A destructor cannot report a failed flush; a caller that needs the result has to call Flush
// first.
UsbStorageDisk::~UsbStorageDisk() { Flush(); }

// Opens an image file without reading it into memory. With writeThrough, writes go to the file;
// otherwise the file is opened for reading only and writes stay in memory, in written_. On failure
// *disk is left untouched.
bool UsbStorageDisk::Load(const std::filesystem::path& file, uint32_t sectorSize, UsbStorageDisk* disk,
                          std::string* error, bool writeThrough) {
    std::shared_ptr<platform::File> opened;
    bool readOnly = false;
    if (writeThrough) {
        // The image may lie in a folder others can write: a link planted there is not written through. An
        // image the user may only read is a write-protected stick.
        const unsigned share = platform::ShareRead | platform::ShareWrite;
        // Two results, so that when both attempts fail the message gives the reason of the first,
        // read-write one.
        platform::Result result, reading;
        opened = std::make_shared<platform::File>(
            platform::OpenRefusingPlantedLink(file, share, &result, platform::FileAccess::ReadWrite));
        if (!opened->IsOpen()) {
            *opened = platform::OpenRefusingPlantedLink(file, share, &reading, platform::FileAccess::Read);
            readOnly = opened->IsOpen();
        }
        if (!opened->IsOpen()) {
            *error = result.message();
            return false;
        }
    } else {
        platform::FileError e = platform::FileError::None;
        opened = std::make_shared<platform::File>(platform::File::Open(file, platform::FileAccess::Read,
                                                                       platform::FileDisposition::OpenExisting,
                                                                       platform::ShareRead | platform::ShareWrite, &e));
        if (!opened->IsOpen()) {
            *error = platform::Result(e, file.string()).message();
            return false;
        }
    }
    const int64_t size = opened->Size();
    if (size < 0 || uint64_t(size) > kMaxImageBytes) {
        *error = file.string() + ": too large (more than " + std::to_string(kMaxImageBytes) + " bytes)";
        return false;
    }
    // The zero test must come first, or the remainder would divide by zero. An image of 1000 bytes
    // with 512-byte sectors leaves 488 over and is refused.
    if (!sectorSize || uint64_t(size) % sectorSize || size == 0) {
        *error = file.string() + ": not a whole number of " + std::to_string(sectorSize) + "-byte sectors";
        return false;
    }
    *disk = UsbStorageDisk(std::string(), sectorSize);
    // The assignment above replaced the old state, so the file fields have to be set after it.
    disk->file_ = std::move(opened);
    disk->fileBytes_ = uint64_t(size);
    disk->writeThrough_ = writeThrough;
    disk->writeProtected = readOnly;
    return true;
}

// With no file, or with writes kept in memory, there is nothing to flush and that counts as
// success.
bool UsbStorageDisk::Flush() { return !file_ || !writeThrough_ || file_->Flush(); }

// For a file this is its content with the sectors in written_ laid over it, or an empty string if
// a read fails.
std::string UsbStorageDisk::Image() const {
    if (!file_) return image_;
    std::string bytes(size_t(fileBytes_), '\0');
    if (!ReadBytes(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())) bytes.clear();
    return bytes;
}

bool UsbStorageDisk::Save(const std::filesystem::path& file, std::string* error) const {
    const platform::Result r = platform::SaveFileAtomically(file, Image());
    if (!r && error) *error = r.message();
    return bool(r);
}

// Callers must have checked the range, for instance with InImage: the memory path copies without a
// test. In file mode a sector found in written_ takes precedence over the file.
bool UsbStorageDisk::ReadBytes(uint64_t at, uint8_t* out, size_t n) const {
    if (!file_) {
        std::memcpy(out, image_.data() + at, n);
        return true;
    }
    while (n) {
        const uint64_t sector = at / sectorSize_, within = at % sectorSize_;
        // Steps end at sector borders because the source may change there: 100 bytes from 1000
        // with 512-byte sectors are read as 24 from sector 1 and 76 from sector 2.
        const size_t step = size_t(std::min<uint64_t>(n, sectorSize_ - within));
        if (auto w = written_.find(sector); w != written_.end()) {
            std::memcpy(out, w->second.data() + within, step);
        } else if (file_->ReadAt(at, out, step) != int64_t(step)) {
            return false;
        }
        at += step, out += step, n -= step;
    }
    return true;
}

bool UsbStorageDisk::WriteBytes(uint64_t at, const uint8_t* data, size_t n) {
    if (!file_) {
        std::memcpy(image_.data() + at, data, n);
        return true;
    }
    // Writing fewer bytes than asked counts as a failure.
    if (writeThrough_) return file_->WriteAt(at, data, n) == int64_t(n);
    while (n) {
        const uint64_t sector = at / sectorSize_, within = at % sectorSize_;
        const size_t step = size_t(std::min<uint64_t>(n, sectorSize_ - within));
        auto w = written_.find(sector);
        if (w == written_.end()) {
            std::string bytes(sectorSize_, '\0');
            // The first write to a sector starts from the file's content, so a write that covers
            // only part of it keeps the rest.
            file_->ReadAt(sector * sectorSize_, bytes.data(), sectorSize_);
            w = written_.emplace(sector, std::move(bytes)).first;
        }
        std::memcpy(w->second.data() + within, data, step);
        at += step, data += step, n -= step;
    }
    return true;
}

bool UsbStorageDisk::InImage(uint32_t lba, uint32_t count) const {
    // The sum is taken in 64 bits: in 32 bits, lba 0xFFFFFFFF with a count of 1 would wrap to 0
    // and pass.
    return (uint64_t(lba) + count) * sectorSize_ <= Bytes();
}

// Decodes the command and prepares its result, but moves no data to or from the host: reply_ waits
// for In, and writeAt_ and writeLeft_ wait for Out. sense_ is not reset here, since a later
// REQUEST SENSE must still find the reason of an earlier failure.
void UsbStorageDisk::Begin(const std::array<uint8_t, 31>& w) {
    const uint8_t* cb = w.data() + 15;
    reply_.clear();
    status_ = 0;
    writeLeft_ = 0;
    taken_ = 0;
    // Block address and count sit here in the 10-byte read and write commands; the other cases
    // ignore them.
    const uint32_t lba = platform::LoadBe32(cb + 2), count = uint32_t(cb[7]) << 8 | cb[8];
    switch (cb[0]) {
        case 0x12:  // INQUIRY
            reply_.assign(36, ' ');
            // 0x80 marks the medium as removable, and 31 is the number of bytes after the fifth,
            // 36 - 5.
            reply_[0] = 0, reply_[1] = 0x80, reply_[2] = 2, reply_[3] = 2, reply_[4] = 31;
            // Fixed-width fields padded with spaces: 8 bytes of vendor, 16 of product and 4 of
            // revision.
            std::memcpy(reply_.data() + 8, "ZARVO   Data Stick      1.00", 28);
            break;
        case 0x00:  // TEST UNIT READY
            // Each queued entry fails one test, so two entries make the stick ready on the third.
            if (!notReady.empty()) {
                status_ = 1;
                sense_ = notReady.front();
                notReady.pop_front();
            }
            break;
        case 0x03:  // REQUEST SENSE
            reply_.assign(18, 0);
            reply_[0] = 0x70, reply_[2] = sense_.key, reply_[7] = 10;
            // A code of 0x2100 is split into 0x21 and its qualifier 0x00.
            reply_[12] = uint8_t(sense_.code >> 8), reply_[13] = uint8_t(sense_.code);
            // Sense data is given out once; a second request reports no error.
            sense_ = {0, 0};
            break;
        case 0x25:  // READ CAPACITY (10)
            reply_.assign(8, 0);
            // The command returns the last block address, not the count: 1 MiB in 512-byte sectors
            // gives 2047.
            platform::StoreBe32(reply_.data(), uint32_t(Bytes() / sectorSize_) - 1);
            platform::StoreBe32(reply_.data() + 4, sectorSize_);
            break;
        case 0x1A:  // MODE SENSE (6)
            reply_.assign(12, 0);
            reply_[0] = 11, reply_[2] = writeProtected ? 0x80 : 0;
            break;
        case 0x28:  // READ (10)
            if (!InImage(lba, count)) {
                status_ = 1, sense_ = {5, 0x2100};
                break;
            }
            reply_.resize(size_t(count) * sectorSize_);
            if (!ReadBytes(uint64_t(lba) * sectorSize_, reply_.data(), reply_.size())) {
                reply_.clear();
                status_ = 1, sense_ = {3, 0x1100};  // an unrecovered read error
            }
            break;
        case 0x2A:  // WRITE (10)
            if (writeProtected || !InImage(lba, count)) {
                // Write protection is reported ahead of a bad address when both apply.
                status_ = 1, sense_ = writeProtected ? Sense{7, 0x2700} : Sense{5, 0x2100};
                break;
            }
            writeAt_ = uint64_t(lba) * sectorSize_;
            writeLeft_ = count * sectorSize_;
            break;
        default: status_ = 1, sense_ = {5, 0x2000}; break;
    }
}

// Takes either a command wrapper or the data of a write, as phase_ tells. One call is the whole
// data stage, after which the status is due.
uint32_t UsbStorageDisk::Out(const uint8_t* data, uint32_t length, bool* stalled) {
    *stalled = stalledOut_;
    if (stalledOut_) return 0;
    if (phase_ == Phase::Command) {
        if (length != 31 || platform::LoadLe32(data) != kCommandSignature) {
            stalledIn_ = stalledOut_ = *stalled = true;  // invalid wrapper: both pipes stall until a reset
            return 0;
        }
        std::array<uint8_t, 31> w{};
        std::memcpy(w.data(), data, 31);
        // The number of wrappers so far is the current command's number, counted from 1, which
        // stallDataAt and wrongTagAt are compared with.
        wrappers.push_back(w);
        Begin(w);
        // A transfer length of zero means no data stage, so the host reads the status next.
        phase_ = platform::LoadLe32(w.data() + 8) ? Phase::Data : Phase::Status;
        return length;
    }
    if (phase_ != Phase::Data || int(wrappers.size()) == stallDataAt) {
        stalledOut_ = *stalled = true;
        // The phase still moves on to the status, so after clearing the halt the host can read why
        // the command failed.
        phase_ = Phase::Status;
        status_ = 1, sense_ = {3, 0x0C00};  // a write error
        return 0;
    }
    // A refused write left writeLeft_ at 0, so its data is not taken and the status set by Begin
    // stands.
    const uint32_t n = std::min(length, writeLeft_);
    if (n && !WriteBytes(writeAt_, data, n)) status_ = 1, sense_ = {3, 0x0C00};  // a write error
    writeAt_ += n;
    writeLeft_ -= n;
    taken_ += n;
    phase_ = Phase::Status;
    return n;
}

uint32_t UsbStorageDisk::In(uint8_t* data, uint32_t length, bool* stalled) {
    *stalled = stalledIn_;
    if (stalledIn_) return 0;
    if (phase_ == Phase::Data) {
        // Set before the stall test, so the status is next either way. The data stage is a single
        // call: reply bytes beyond length are not sent later.
        phase_ = Phase::Status;
        if (int(wrappers.size()) == stallDataAt) {
            stalledIn_ = *stalled = true;
            status_ = 1, sense_ = {3, 0x1100};  // an unrecovered read error
            // With the reply gone, the status counts all the bytes asked for as missing.
            reply_.clear();
            return 0;
        }
        const uint32_t n = std::min<uint32_t>(length, uint32_t(reply_.size()));
        if (n) std::memcpy(data, reply_.data(), n);
        return n;
    }
    if (phase_ != Phase::Status) {
        stalledIn_ = *stalled = true;
        return 0;
    }
    phase_ = Phase::Command;
    uint8_t csw[13] = {};
    const auto& w = wrappers.back();
    platform::StoreLe32(csw, kStatusSignature);
    // The status must echo the command's tag. For the command numbered wrongTagAt it is one lower,
    // which lets a host's check be tried.
    platform::StoreLe32(csw + 4, platform::LoadLe32(w.data() + 4) - (int(wrappers.size()) == wrongTagAt ? 1 : 0));
    const uint32_t asked = platform::LoadLe32(w.data() + 8);
    const uint32_t given = (w[12] & 0x80) ? uint32_t(reply_.size()) : taken_;
    // The residue is what the host asked for but did not get: 255 bytes asked of a 36-byte INQUIRY
    // leave 219. Bit 7 of w[12] is the direction, choosing between reply size and bytes taken.
    platform::StoreLe32(csw + 8, asked > given ? asked - given : 0);
    csw[12] = status_;
    const uint32_t n = std::min<uint32_t>(length, 13);
    std::memcpy(data, csw, n);
    return n;
}

// Leaves phase_ alone, so a host that clears the halt after a stalled data stage can go on to read
// the status.
void UsbStorageDisk::ClearHalt(bool in) {
    ++haltsCleared;
    (in ? stalledIn_ : stalledOut_) = false;
}

// Abandons the command under way and frees both pipes. The image, sense_ and the list of wrappers
// stay, so command numbers keep counting across resets.
void UsbStorageDisk::Reset() {
    ++resets;
    phase_ = Phase::Command;
    stalledIn_ = stalledOut_ = false;
}

}  // namespace devicesim
