// A USB stick of the bulk-only transport on a disk image: 31-byte command wrappers in, data and 13-byte
// status wrappers out, answering INQUIRY, TEST UNIT READY, REQUEST SENSE, READ CAPACITY (10), MODE
// SENSE (6), READ (10) and WRITE (10). Scripts: not-ready sense answers, write protection, a stalled
// data stage and a status with the wrong tag. An image taken from a file either keeps the host's writes
// beside it (the file unchanged until Save, which saves atomically, so a failed save leaves the file as it
// was) or writes them through into the file as a stick writes its medium, so that another program reads
// what the host wrote once it is unplugged.
#pragma once
#include <memory>
#include <unordered_map>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {
class File;
}

namespace devicesim {

class UsbStorageDisk {
public:
    static constexpr uint64_t kMaxImageBytes = 4ull << 30;

    UsbStorageDisk(std::string image, uint32_t sectorSize = 512);
    ~UsbStorageDisk();
    UsbStorageDisk(UsbStorageDisk&&) noexcept = default;
    UsbStorageDisk& operator=(UsbStorageDisk&&) noexcept = default;
    // Takes an image file (a whole number of sectors, at most kMaxImageBytes); errors name the file. Its
    // sectors are read from the file as the host asks for them, so an image's size costs no memory. The
    // host's writes are kept beside it in memory (the file itself is never changed; Save writes them), or
    // with `writeThrough` written into the file as each WRITE arrives (a write the file refuses fails the
    // command with a write error; a file that may only be read is a write-protected stick); a link planted
    // in the file's place is then refused.
    static bool Load(const std::filesystem::path& file, uint32_t sectorSize, UsbStorageDisk* disk, std::string* error,
                     bool writeThrough = false);
    bool Save(const std::filesystem::path& file, std::string* error) const;
    // The writes through to the file handed to the disk (as at unplugging); true without a file.
    bool Flush();

    // The host's transfers on the bulk-out and bulk-in pipes: the bytes taken or given; *stalled when
    // the pipe stalls (it answers nothing until its halt is cleared).
    uint32_t Out(const uint8_t* data, uint32_t length, bool* stalled);
    uint32_t In(uint8_t* data, uint32_t length, bool* stalled);
    void ClearHalt(bool in);
    // The bulk-only reset: the next transfer out is a command wrapper.
    void Reset();

    // The whole image as the host sees it (the file's sectors with the writes over them).
    std::string Image() const;
    uint64_t Bytes() const { return file_ ? fileBytes_ : image_.size(); }
    uint32_t SectorSize() const { return sectorSize_; }

    struct Sense {
        uint8_t key;
        uint16_t code;
    };
    // Answers to the next TEST UNIT READY commands (failed, with this sense), in order.
    std::deque<Sense> notReady;
    bool writeProtected = false;
    // The command (counted from 1) whose status carries the tag before its own, or whose data stage stalls.
    int wrongTagAt = -1;
    int stallDataAt = -1;
    std::vector<std::array<uint8_t, 31>> wrappers;
    int haltsCleared = 0, resets = 0;

private:
    enum class Phase { Command, Data, Status };
    void Begin(const std::array<uint8_t, 31>& wrapper);
    bool InImage(uint32_t lba, uint32_t count) const;
    // Copies bytes [at, at + n) of the image as the host sees it; false when the file cannot be read.
    bool ReadBytes(uint64_t at, uint8_t* out, size_t n) const;
    // False when a write through to the file failed.
    bool WriteBytes(uint64_t at, const uint8_t* data, size_t n);

    std::string image_;
    // An image taken from a file: read on demand; the sectors written since, by sector number.
    std::shared_ptr<platform::File> file_;
    uint64_t fileBytes_ = 0;
    std::unordered_map<uint64_t, std::string> written_;
    bool writeThrough_ = false;
    uint32_t sectorSize_;
    Phase phase_ = Phase::Command;
    bool stalledIn_ = false, stalledOut_ = false;
    std::vector<uint8_t> reply_;
    uint64_t writeAt_ = 0;
    uint32_t writeLeft_ = 0, taken_ = 0;
    uint8_t status_ = 0;
    Sense sense_{0, 0};
};

}  // namespace devicesim
