// The FAT16/FAT32 file system of one partition of a USB drive: the boot sector's geometry, long file
// names beside generated short names, open files and folders as in-memory entries named by handles, and a
// set-associative sector cache written back 2000 ms after the last partial write.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/platform/volume.h"

namespace fw {

// A drive's sectors as a file system sees them (the USB mass-storage driver is one).
class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    virtual uint32_t SectorSize() = 0;
    // The first sector of partition `index` (0 for a drive without a partition table).
    virtual uint32_t GetPartitionStart(int index) = 0;
    virtual bool ReadSectors(void* buffer, uint32_t first, uint32_t count) = 0;
    virtual bool WriteSectors(const void* data, uint32_t first, uint32_t count) = 0;
    virtual bool IsWriteProtected() = 0;
};

class FatVolume : public Volume {
public:
    static constexpr int kCacheSets = 16, kCacheWays = 16;
    static constexpr uint32_t kFlushDelayMs = 2000, kFlushRetryMs = 500;
    static constexpr uint32_t kMinClusters = 4085, kMinFat32Clusters = 65525;
    static constexpr uint32_t kInfoLeadSignature = 0x41615252, kInfoStructSignature = 0x61417272;
    static constexpr uint32_t kInfoFreeOffset = 488, kInfoHintOffset = 492;
    static constexpr uint32_t kEndOfChain = 0x0FFFFFFF;

    FatVolume();
    // A volume that ends writes its dirty sectors first (a quit, an eject, an unmount), unless its drive
    // went without a word (DeviceGone): then what the cache held is lost.
    ~FatVolume() override;
    // The drive was pulled out: nothing more is written to it.
    void DeviceGone() { deviceGone_ = true; }

    // Reads the boot sector and the free-cluster count of partition `partition` of the device.
    bool Mount(BlockDevice* device, int partition);

    bool IsFat32() const { return isFat32_; }
    uint32_t ClusterCount() const { return clusterCount_; }
    uint32_t FreeClusters() const { return freeClusters_; }
    uint32_t BytesPerCluster() const { return bytesPerCluster_; }
    const WString& Label() const { return label_; }

    uint32_t FreeKB() override;
    uint32_t UsedKB() override;
    uint32_t TotalKB() override;
    void Service() override;
    uint32_t GetKind() override { return kVolumeKindFat; }
    EntryHandle AllocateEntry(EntryHandle) override { return 0; }
    EntryHandle Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) override;
    EntryHandle CreateTempFile(uint32_t, uint16_t) override { return 0; }
    EntryHandle Open(EntryHandle folder, const char16_t* path) override;
    bool Close(EntryHandle entry) override;
    bool FindNext(EntryHandle folder, VolumeFindState* state) override;
    EntryHandle GetParent(EntryHandle entry) override;
    bool DeletePath(const char16_t* path, bool recursive) override;
    bool Delete(EntryHandle entry, bool recursive) override;
    void Truncate(EntryHandle) override {}
    bool MapRead(EntryHandle, uint32_t*, void**, uint16_t, uint16_t*) override { return false; }
    bool Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) override;
    bool Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) override;
    void* GetWritePointer(EntryHandle, uint32_t) override { return nullptr; }
    uint32_t GetSize(EntryHandle entry) override;
    uint32_t GetType(EntryHandle entry) override;
    uint32_t GetAttributes(EntryHandle) override { return 0; }
    WString GetEntryName(EntryHandle entry, bool full) override;
    uint32_t GetTime(EntryHandle entry) override;
    bool Rename(EntryHandle entry, const char16_t* name) override;
    bool SetSize(EntryHandle entry, uint32_t size) override;
    bool SetTime(EntryHandle entry, uint32_t time) override;
    bool Flush() override;
    bool IsWriteProtected() override;

protected:
    EntryHandle RootEntry() override;
    bool IsFolder(EntryHandle entry) override;
    EntryHandle FindChild(EntryHandle folder, const char16_t* name) override;
    EntryHandle MakeChild(EntryHandle folder, const char16_t* name, uint32_t type, uint32_t attributes,
                          bool folderOnTheWay) override;
    WString OwnName(EntryHandle entry) override;
    const uint8_t* UnitMemory(EntryHandle, uint32_t, uint32_t) override { return nullptr; }

private:
    struct Entry;
    struct Group;
    struct CacheSlot {
        std::unique_ptr<uint8_t[]> data;
        uint32_t sector = 0;  // 0: empty
        uint32_t lastUse = 0;
        bool dirty = false;
    };
    // The slots of a volume that ended, with their buffers, kept for the next mount in the process.
    struct SpareCache;
    bool deviceGone_ = false;

    Entry* Find(EntryHandle handle);
    // Sets a field of the entry's record and marks the record for rewriting.
    bool SetRecordField(EntryHandle handle, uint32_t Entry::*field, uint32_t value);
    EntryHandle Register(std::unique_ptr<Entry> entry);
    std::unique_ptr<Entry> Unregister(Entry* entry);
    void AddReferencesUp(Entry* entry);

    // Sector access: `length` bytes at `offset` into the run of `count` sectors from `first`.
    bool Access(uint32_t first, uint32_t count, uint8_t* buffer, uint32_t offset, uint32_t length, bool write);
    CacheSlot* Fetch(uint32_t sector, bool forWriting);

    bool IsValidCluster(uint32_t c) const { return c >= 2 && c <= clusterCount_ + 1; }
    uint32_t ClusterSector(uint32_t c) const { return (c - 2) * sectorsPerCluster_ + firstDataSector_; }
    bool ReadFat(uint32_t c, uint32_t* value);
    bool SetFat(uint32_t c, uint32_t value);
    uint32_t NextCluster(uint32_t c);
    // The n-th cluster of the entry's chain (from 0), or 0; a chain ends at its last valid cluster, at a
    // repeated cluster or after the cluster count.
    uint32_t NthCluster(Entry* e, uint32_t n);
    // Whether the chain holds `c` (a short chain is searched, a long one has a set), and adding to it.
    static bool ChainHolds(const Entry* e, uint32_t c);
    static void AddToChain(Entry* e, uint32_t c);
    void KnowWholeChain(Entry* e);
    bool Allocate(Entry* e, uint32_t k);
    bool WriteInfoSector();

    bool IsFixedRoot(const Entry* e) const;
    uint32_t ContentSize(const Entry* e) const;
    bool ReadEntry(Entry* e, uint32_t position, uint8_t* destination, uint32_t length);
    bool WriteEntry(Entry* e, uint32_t position, const uint8_t* source, uint32_t length);
    // The range cut at cluster bounds, each piece moved through the sector access.
    bool ByClusters(Entry* e, uint32_t position, uint8_t* data, uint32_t length, bool write);

    bool NextGroup(Entry* folder, uint32_t start, Group* group);
    bool ParseGroup(Entry* folder, uint32_t position, Group* group);
    int64_t FindRoom(Entry* folder, uint32_t records);
    bool DeleteGroup(Entry* folder, uint32_t position, uint32_t records);
    bool WriteGroup(Entry* e);
    bool ShortNameInUse(Entry* folder, const uint8_t* name, int64_t ownPosition);
    Entry* EntryForGroup(Entry* folder, const Group& group);
    bool DeleteEntry(Entry* e, bool recursive);

    BlockDevice* device_ = nullptr;
    uint32_t partitionStart_ = 0;
    uint32_t totalSectors_ = 0;
    uint32_t bytesPerSector_ = 512;
    uint32_t sectorsPerCluster_ = 1;
    uint32_t reservedSectors_ = 0;
    uint32_t numberOfFats_ = 0;
    uint32_t hiddenSectors_ = 0;
    uint32_t sectorsPerFat_ = 0;
    uint32_t rootFolderSectors_ = 0;
    uint32_t firstDataSector_ = 0;
    uint32_t bytesPerCluster_ = 512;
    uint32_t clusterCount_ = 0;
    uint32_t freeClusters_ = 0;
    uint32_t nextFree_ = 2;
    uint32_t entrySize_ = 4;
    bool isFat32_ = false;
    uint32_t flushDeadline_ = 0;
    WString label_;
    Entry* root_ = nullptr;
    std::vector<std::unique_ptr<Entry>> table_;
    std::vector<CacheSlot> cache_;
    std::vector<uint32_t> found_;
};

}  // namespace fw
