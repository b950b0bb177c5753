// A drive held in memory for the FAT volume's tests and fuzz target: the image's bytes after `start`
// sectors of partition table, every request counted, and writes that can be made to fail.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fw/platform/fat_volume.h"

namespace fw {

class ImageDrive : public BlockDevice {
public:
    ImageDrive() = default;
    // The image after `start` sectors, the drive at least `minimumBytes` long (zero beyond the image).
    ImageDrive(std::string_view image, uint32_t start, uint32_t sectorSize = 512, size_t minimumBytes = 0)
        : bytes(std::max(size_t(start) * sectorSize + image.size(), minimumBytes), 0),
          start_(start),
          sectorSize_(sectorSize) {
        if (!image.empty()) std::memcpy(bytes.data() + size_t(start) * sectorSize, image.data(), image.size());
    }

    uint32_t SectorSize() override { return sectorSize_; }
    uint32_t GetPartitionStart(int) override { return start_; }
    bool ReadSectors(void* buffer, uint32_t first, uint32_t count) override {
        ++reads;
        if (!Inside(first, count)) return false;
        std::memcpy(buffer, bytes.data() + size_t(first) * sectorSize_, size_t(count) * sectorSize_);
        return true;
    }
    bool WriteSectors(const void* data, uint32_t first, uint32_t count) override {
        ++writes;
        if (failWrites || !Inside(first, count)) return false;
        std::memcpy(bytes.data() + size_t(first) * sectorSize_, data, size_t(count) * sectorSize_);
        written.push_back({first, count});
        return true;
    }
    bool IsWriteProtected() override { return false; }

    // The file system's bytes, without the partition table in front.
    std::string Image() const {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + size_t(start_) * sectorSize_,
                           bytes.size() - size_t(start_) * sectorSize_);
    }
    const uint8_t* Sector(uint32_t s) const { return bytes.data() + size_t(s) * sectorSize_; }

    struct Request {
        uint32_t first, count;
    };
    std::vector<uint8_t> bytes;
    std::vector<Request> written;
    int reads = 0, writes = 0;
    bool failWrites = false;

private:
    bool Inside(uint32_t first, uint32_t count) const {
        return count && (uint64_t(first) + count) * sectorSize_ <= bytes.size();
    }
    uint32_t start_ = 0;
    uint32_t sectorSize_ = 512;
};

}  // namespace fw
