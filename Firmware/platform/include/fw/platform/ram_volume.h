// The RAM disk: a folder tree in one block of the firmware's memory. The block holds the free-list head,
// the used count, the format mark, the root entry, a 256-byte table and N sectors of 1032 bytes (a link,
// a mark and a 1024-byte data area). Every address stored in the block is checked against the pool
// before it is followed; nothing outside the block (or a temporary file's own block) is touched.
#pragma once
#include <cstdint>

#include "fw/platform/volume.h"

namespace fw {

class RamVolume : public Volume {
public:
    static constexpr uint32_t kFreeHeadOffset = 0, kUsedCountOffset = 4, kFormatMarkOffset = 8, kRootOffset = 12;
    static constexpr uint32_t kTableOffset = 176, kSectorsOffset = 432;
    static constexpr uint32_t kSectorBytes = 1032, kAreaBytes = 1024, kEntryBytes = 164;
    static constexpr uint32_t kFormatMark = 0x12340001;
    static constexpr uint32_t kSectorFree = 0xBAADF00D, kSectorUsed = 0xC0EDBABE;
    static constexpr uint32_t kEntryUsed = 0x0B00BEE5, kEntryFree = 0xDEADBEEF;
    static constexpr uint32_t kMaxAreas = 4095, kMaxFolderAreas = 100, kEntriesPerArea = 6, kIndexSlots = 16;
    // Entry fields.
    static constexpr uint32_t kEntryMark = 0, kEntryType = 4, kEntryAttributes = 8, kEntryTime = 12, kEntrySize = 16,
                              kEntryAreaCount = 24, kEntryParent = 28, kEntryOutside = 32, kEntryIndex = 36,
                              kEntryName = 100;

    // On `size` bytes of the firmware's memory at `block` (which must be mapped).
    RamVolume(uint32_t block, uint32_t size);

    void Format();
    // Checks the tree and the free list; returns lost sectors to the pool. False for a corrupt disk.
    bool Check();

    // The sector pool, under the system lock: sector starts, or their data areas 8 bytes on.
    uint32_t AllocSector();
    void FreeSector(uint32_t sector);
    uint32_t AllocSectorData();
    void FreeSectorData(uint32_t area);
    // A chain of data areas linked through their sectors' link words; the caller holds the lock.
    static uint32_t ChainPop(uint32_t* head);
    static void ChainAppend(uint32_t area, uint32_t* tail);

    uint32_t SectorCount() const { return sectors_; }
    uint32_t BlockAddress() const { return block_; }

    uint32_t FreeKB() override;
    uint32_t UsedKB() override;
    uint32_t TotalKB() override { return sectors_; }
    uint32_t GetKind() override { return kVolumeKindRam; }
    EntryHandle AllocateEntry(EntryHandle folder) override;
    EntryHandle Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) override;
    EntryHandle CreateTempFile(uint32_t block, uint16_t size) override;
    EntryHandle Open(EntryHandle folder, const char16_t* path) override;
    bool FindNext(EntryHandle folder, VolumeFindState* state) override;
    EntryHandle GetParent(EntryHandle entry) override;
    bool DeletePath(const char16_t* path, bool recursive) override;
    bool Delete(EntryHandle entry, bool recursive) override;
    void Truncate(EntryHandle entry) override;
    bool MapRead(EntryHandle entry, uint32_t* position, void** data, uint16_t maximum, uint16_t* count) override;
    bool Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) override;
    bool Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) override;
    void* GetWritePointer(EntryHandle entry, uint32_t position) override;
    uint32_t GetSize(EntryHandle entry) override;
    uint32_t GetType(EntryHandle entry) override;
    uint32_t GetAttributes(EntryHandle entry) override;
    WString GetEntryName(EntryHandle entry, bool full) override;
    uint32_t GetTime(EntryHandle entry) override;
    bool Rename(EntryHandle entry, const char16_t* name) override;
    bool SetSize(EntryHandle entry, uint32_t size) override;
    bool SetTime(EntryHandle entry, uint32_t time) override;

protected:
    EntryHandle RootEntry() override { return block_ + kRootOffset; }
    bool IsFolder(EntryHandle entry) override;
    EntryHandle FindChild(EntryHandle folder, const char16_t* name) override;
    EntryHandle MakeChild(EntryHandle folder, const char16_t* name, uint32_t type, uint32_t attributes,
                          bool folderOnTheWay) override;
    WString OwnName(EntryHandle entry) override;
    const uint8_t* UnitMemory(EntryHandle entry, uint32_t unit, uint32_t length) override;

private:
    // A field of the entry a handle names; 0 for an invalid handle.
    uint32_t Field(EntryHandle entry, uint32_t offset);
    // Host memory for [address, address + length) inside the block, or null.
    uint8_t* At(uint32_t address, uint32_t length);
    uint32_t Get(uint32_t address);
    void Put(uint32_t address, uint32_t value);
    bool IsSector(uint32_t address) const;
    bool IsArea(uint32_t address) const { return IsSector(address - 8); }
    // The entry a handle names (0: the root), or 0 when it names none.
    uint32_t Entry(EntryHandle handle);
    // The address of data area k of an entry, or 0; its host memory for `length` bytes, or null.
    uint32_t AreaAddress(uint32_t entry, uint32_t k);
    uint8_t* AreaMemory(uint32_t entry, uint32_t k, uint32_t length);
    bool AddArea(uint32_t entry);
    void SetEntryName(uint32_t entry, const char16_t* name);

    uint32_t block_;
    uint32_t size_;
    uint8_t* memory_;
    uint32_t sectors_;
};

}  // namespace fw
