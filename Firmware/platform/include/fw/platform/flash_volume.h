// The flash disk: a write-once folder tree in a 3 MiB region of flash (48 blocks of 64 KiB, 3072 pages
// of 1024 bytes). Every field is programmed once from the erased state; deleted entries are never used
// again; space comes back when a reclaim erases blocks after copying their live pages away. Every
// address read from the region is checked against it before it is followed.
#pragma once
#include <cstdint>

#include "fw/platform/volume.h"

namespace fw {

struct GuiCanvas;

class FlashVolume : public Volume {
public:
    static constexpr uint32_t kRegionBytes = 0x300000, kPageBytes = 1024, kPages = 3072, kBlockPages = 64;
    static constexpr uint32_t kStatusOffset = 1024, kFirstPage = 4, kEntryBytes = 152, kEntriesPerPage = 6;
    static constexpr uint8_t kPageFree = 0xFF, kPageUsed = 0xFE, kPageObsolete = 0xFC, kPageErased = 0xF0;
    static constexpr uint32_t kEntryClaimed = 0xC0EDBABE, kUnwritten = 0xFFFFFFFF;
    static constexpr uint32_t kMaxPages = 4096, kMaxFolderPages = 100, kIndexSlots = 16;
    static constexpr uint32_t kEntryMark = 0, kEntryType = 4, kEntryAttributes = 8, kEntryTime = 12, kEntrySize = 16,
                              kEntryParent = 20, kEntryIndex = 24, kEntryName = 88;

    // On the region at `region` (mapped, on a 64 KiB boundary); formats it when its first word is erased.
    FlashVolume(uint32_t region, uint32_t size);

    bool Format();
    bool QuickFormat();
    // The status table as a grid of cells on a copy of the screen canvas; with checkContents, every
    // page that is not blank gets a mark instead.
    void DrawPageMap(const GuiCanvas& screen, bool checkContents);

    uint32_t RegionAddress() const { return region_; }
    uint8_t PageStatus(uint32_t page);
    // Takes a free page (reclaiming once when none is left); its address, or 0.
    uint32_t AllocPage();
    bool Reclaim();

    uint32_t FreeKB() override;
    uint32_t UsedKB() override { return 0; }
    uint32_t TotalKB() override { return kPages; }
    uint32_t GetKind() override { return kVolumeKindFlash; }
    EntryHandle AllocateEntry(EntryHandle folder) override;
    EntryHandle Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) override;
    EntryHandle CreateTempFile(uint32_t, uint16_t) override { return 0; }
    EntryHandle Open(EntryHandle folder, const char16_t* path) override;
    bool FindNext(EntryHandle folder, VolumeFindState* state) override;
    EntryHandle GetParent(EntryHandle entry) override;
    bool DeletePath(const char16_t* path, bool recursive) override;
    bool Delete(EntryHandle entry, bool recursive) override;
    void Truncate(EntryHandle entry) override;
    bool MapRead(EntryHandle entry, uint32_t* position, void** data, uint16_t maximum, uint16_t* count) override;
    bool Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) override;
    bool Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) override;
    void* GetWritePointer(EntryHandle, uint32_t) override { return nullptr; }
    uint32_t GetSize(EntryHandle entry) override;
    uint32_t GetType(EntryHandle entry) override;
    uint32_t GetAttributes(EntryHandle entry) override;
    WString GetEntryName(EntryHandle entry, bool full) override;
    uint32_t GetTime(EntryHandle entry) override;
    bool Rename(EntryHandle, const char16_t*) override { return false; }
    bool SetSize(EntryHandle entry, uint32_t size) override;
    bool SetTime(EntryHandle entry, uint32_t time) override;

protected:
    EntryHandle RootEntry() override { return region_; }
    bool IsFolder(EntryHandle entry) override;
    EntryHandle FindChild(EntryHandle folder, const char16_t* name) override;
    EntryHandle MakeChild(EntryHandle folder, const char16_t* name, uint32_t type, uint32_t attributes,
                          bool folderOnTheWay) override;
    WString OwnName(EntryHandle entry) override;
    const uint8_t* UnitMemory(EntryHandle entry, uint32_t unit, uint32_t length) override;

private:
    uint32_t Field(EntryHandle entry, uint32_t offset);
    const uint8_t* At(uint32_t address, uint32_t length) const;
    uint32_t Get(uint32_t address) const;
    bool IsPage(uint32_t address) const;
    uint32_t Entry(EntryHandle handle);
    uint32_t DataPage(uint32_t entry, uint32_t n);
    uint32_t PageCount(uint32_t entry);
    // Data page n of the entry, added when missing; its address or 0.
    uint32_t AddPage(uint32_t entry, uint32_t n);
    void MakeObsolete(uint32_t page);
    void ReleasePages(uint32_t entry);
    bool ProgramName(uint32_t entry, const char16_t* name);
    bool WriteRoot();

    uint32_t region_;
    const uint8_t* memory_;
    uint32_t rover_ = 0;
};

}  // namespace fw
