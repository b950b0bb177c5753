// The class driver for USB storage of the bulk-only transport with SCSI commands: it checks the medium,
// reads its size and partition table, mounts a FAT volume for every FAT partition and serves those
// volumes as their block device.
#pragma once
#include <cstdint>
#include <memory>

#include "fw/platform/fat_volume.h"

namespace fw {

// What the storage driver needs of its USB device: the interface's bulk pipes and its bulk-only reset.
class UsbBulkOnlyPort {
public:
    virtual ~UsbBulkOnlyPort() = default;
    // One transfer on the bulk-in (`in`) or bulk-out pipe; the transfer's status (0 done) and the bytes
    // moved. False when no transfer could be made at all.
    virtual bool BulkTransfer(bool in, void* data, uint32_t length, uint32_t timeoutMs, uint32_t* count,
                              uint32_t* status) = 0;
    virtual bool ClearHalt(bool in) = 0;
    // The class request 21 FF with the interface number, no data.
    virtual bool BulkOnlyReset(uint32_t timeoutMs) = 0;
};

struct CommandBlockWrapper {
    static constexpr uint32_t kSignature = 0x43425355, kStatusSignature = 0x53425355;
    static constexpr uint8_t kDataIn = 0x80;
    uint32_t tag = 0;
    uint32_t dataLength = 0;
    uint8_t flags = 0;
    uint8_t blockLength = 0;
    uint8_t block[16] = {};
    // The 31 bytes on the wire.
    void Encode(uint8_t (&out)[31]) const;
};

class UsbMassStorage : public BlockDevice {
public:
    static constexpr uint32_t kChunkBytes = 4096;
    static constexpr int kReadyTries = 11;
    static constexpr uint32_t kReadyDelayMs = 100, kPipeTimeoutMs = 2000, kResetTimeoutMs = 1000;

    struct Partition {
        uint32_t type = 0;
        uint32_t firstSector = 0;
        uint32_t sectorCount = 0;
        bool bootable = false;
        std::unique_ptr<FatVolume> volume;
    };

    explicit UsbMassStorage(UsbBulkOnlyPort& port);
    ~UsbMassStorage() override;

    // Checks the medium and mounts its FAT partitions (messages tell why nothing mounted).
    void Start();
    // Withdraws and deletes the volumes: each writes its unwritten sectors first unless the drive is gone.
    void Detach(bool driveGone = false);
    // One bulk-only command: the wrapper gets the next tag; the status byte (0 or 1) in *status.
    bool Transport(CommandBlockWrapper& command, void* data, uint32_t* received, uint8_t* status);

    uint32_t SectorSize() override { return sectorSize_; }
    uint32_t GetPartitionStart(int index) override;
    bool ReadSectors(void* buffer, uint32_t first, uint32_t count) override;
    bool WriteSectors(const void* data, uint32_t first, uint32_t count) override;
    bool IsWriteProtected() override;

    uint32_t LastBlockAddress() const { return lastBlock_; }
    const Partition& PartitionAt(int index) const { return partitions_[index]; }
    const char* Vendor() const { return vendor_; }
    const char* Product() const { return product_; }
    bool Removable() const { return removable_; }

private:
    bool Command(const uint8_t* block, uint8_t blockLength, uint8_t flags, void* data, uint32_t length,
                 uint32_t* received, uint8_t* status);
    bool RequestSense(uint8_t* sense, uint32_t* received);
    bool MoveSectors(bool write, uint8_t* data, uint32_t first, uint32_t count);
    void ReadPartitionTable(const uint8_t* sector);

    UsbBulkOnlyPort& port_;
    char vendor_[9] = {};
    char product_[17] = {};
    char revision_[5] = {};
    bool removable_ = false;
    uint32_t sectorSize_ = 0;
    uint32_t lastBlock_ = 0;
    Partition partitions_[4];
};

}  // namespace fw
