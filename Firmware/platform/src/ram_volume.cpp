// The RAM disk's block layout, sector pool, tree operations and start-up check.
#include "fw/platform/ram_volume.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/system_lock.h"

namespace fw {

namespace {
constexpr uint32_t kReservedTail = 4;
constexpr uint32_t kAreaHeader = 8;  // link and mark before a sector's data area
// An index area holds 256 addresses of 4 bytes, so data area k is found through index slot k / 256
// at position k % 256: area 300 is slot 1, position 44.
constexpr uint32_t kAreaIndexEntries = 256;
constexpr int16_t kRecoveredLine = 1;
constexpr uint32_t kRecoveredPauseMs = 1000;

uint32_t Now() { return Kernel().systemSeconds.load(std::memory_order_relaxed); }

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

RamVolume::RamVolume(uint32_t block, uint32_t size)
    : Volume(u"__ram", u"RAM"), block_(block), size_(size), memory_(Memory().At(block, size)) {
    // A size too small for the header and tail gives no sectors; without the test the unsigned
    // subtraction would wrap to a huge count.
    sectors_ =
        memory_ && size >= kSectorsOffset + kReservedTail ? (size - kSectorsOffset - kReservedTail) / kSectorBytes : 0;
}

// Get and Put pass through this check, so an address outside the block reads as 0 and a write to
// it is dropped. The sum is taken in 64 bits: offset 16 with length 0xFFFFFFF8 would wrap to 8 in
// 32 bits and pass.
uint8_t* RamVolume::At(uint32_t address, uint32_t length) {
    if (!memory_ || address < block_ || uint64_t(address - block_) + length > size_) return nullptr;
    return memory_ + (address - block_);
}

uint32_t RamVolume::Get(uint32_t address) {
    const uint8_t* p = At(address, 4);
    return p ? Load32(p) : 0;
}

void RamVolume::Put(uint32_t address, uint32_t value) {
    if (uint8_t* p = At(address, 4)) Store32(p, value);
}

bool RamVolume::IsSector(uint32_t address) const {
    const uint32_t first = block_ + kSectorsOffset;
    if (address < first) return false;
    const uint32_t offset = address - first;
    return offset % kSectorBytes == 0 && offset / kSectorBytes < sectors_;
}

// A handle is the record's address in the block and counts only while the record carries the used
// mark. Handle 0 gives 0 here; methods that take it to mean the root put in RootEntry themselves.
uint32_t RamVolume::Entry(EntryHandle handle) {
    return handle && At(handle, kEntryBytes) && Get(handle) == kEntryUsed ? handle : 0;
}

// Two levels lead to data area k: the entry's slot gives an index area, whose word gives the
// address. A bad index or pool address yields 0. With kEntryOutside set the address is returned
// untested, because the data doesn't come from the pool.
uint32_t RamVolume::AreaAddress(uint32_t entry, uint32_t k) {
    const uint32_t slot = k / kAreaIndexEntries;
    if (slot >= kIndexSlots) return 0;
    const uint32_t index = Get(entry + kEntryIndex + 4 * slot);
    if (!IsArea(index)) return 0;
    const uint32_t area = Get(index + 4 * (k % kAreaIndexEntries));
    return Get(entry + kEntryOutside) || IsArea(area) ? area : 0;
}

uint8_t* RamVolume::AreaMemory(uint32_t entry, uint32_t k, uint32_t length) {
    const uint32_t area = AreaAddress(entry, k);
    if (!area) return nullptr;
    return Get(entry + kEntryOutside) ? Memory().At(area, length) : At(area, length);
}

// ---------------------------------------------------------------- the sector pool

uint32_t RamVolume::AllocSector() {
    // The head must be a real sector still marked free, so a damaged list gives 0 rather than a
    // sector in use. The lock covers list and count together; a second caller between reading and
    // moving the head would get the same sector.
    SystemLockScope lock;
    const uint32_t head = Get(block_ + kFreeHeadOffset);
    if (!sectors_ || !IsSector(head) || Get(head + 4) != kSectorFree) return 0;
    Put(block_ + kFreeHeadOffset, Get(head));
    Put(head, 0);
    Put(head + 4, kSectorUsed);
    Put(block_ + kUsedCountOffset, Get(block_ + kUsedCountOffset) + 1);
    return head;
}

// The used mark makes a second free of the same sector do nothing; pushing it twice would link the
// list to itself and lower the count too far. A freed sector is the next one handed out.
void RamVolume::FreeSector(uint32_t sector) {
    SystemLockScope lock;
    if (!IsSector(sector) || Get(sector + 4) != kSectorUsed) return;
    Put(block_ + kUsedCountOffset, Get(block_ + kUsedCountOffset) - 1);
    Put(sector + 4, kSectorFree);
    Put(sector, Get(block_ + kFreeHeadOffset));
    Put(block_ + kFreeHeadOffset, sector);
}

uint32_t RamVolume::AllocSectorData() {
    const uint32_t sector = AllocSector();
    return sector ? sector + kAreaHeader : 0;
}

void RamVolume::FreeSectorData(uint32_t area) {
    if (area >= kAreaHeader) FreeSector(area - kAreaHeader);
}

// Heads and tails hold area addresses, while the stored link holds the sector address, 8 bytes
// lower, with 0 ending the chain; hence the shifts by kAreaHeader. A link that can't be reached
// empties the chain.
uint32_t RamVolume::ChainPop(uint32_t* head) {
    const uint32_t area = *head;
    if (!area) return 0;
    uint8_t* link = Memory().At(area - kAreaHeader, 4);
    if (!link) {
        *head = 0;
        return 0;
    }
    const uint32_t next = Load32(link);
    *head = next ? next + kAreaHeader : 0;
    Store32(link, 0);
    return area;
}

// Keeps just the tail up to date: the caller sets its own head when the chain was empty. The new
// area's link is cleared first, since an old value would extend the chain.
void RamVolume::ChainAppend(uint32_t area, uint32_t* tail) {
    uint8_t* link = Memory().At(area - kAreaHeader, 4);
    if (!link) return;
    Store32(link, 0);
    if (*tail)
        if (uint8_t* last = Memory().At(*tail - kAreaHeader, 4)) Store32(last, area - kAreaHeader);
    *tail = area;
}

// Grows the entry by one data area, adding an index area when the count reaches a new multiple of
// 256: count 256 goes to slot 1, position 0. If the data sector then can't be had, the index stays
// in its slot for the next call to reuse or Truncate to release.
bool RamVolume::AddArea(uint32_t entry) {
    const uint32_t count = Get(entry + kEntryAreaCount);
    if (count >= kMaxAreas) return false;
    const uint32_t slot = entry + kEntryIndex + 4 * (count / kAreaIndexEntries);
    if (!IsArea(Get(slot))) {
        const uint32_t index = AllocSectorData();
        if (!index) return false;
        std::memset(At(index, kAreaBytes), 0, kAreaBytes);
        Put(slot, index);
    }
    const uint32_t outside = Get(entry + kEntryOutside);
    // Outside memory is cut into consecutive pieces, so piece 2 starts at outside + 2 *
    // kAreaBytes. It keeps its content, while a pool area is zeroed so that old data doesn't show
    // through.
    const uint32_t area = outside ? outside + count * kAreaBytes : AllocSectorData();
    if (!area) return false;
    if (!outside) std::memset(At(area, kAreaBytes), 0, kAreaBytes);
    Put(Get(slot) + 4 * (count % kAreaIndexEntries), area);
    // The count goes up last, once the address is in place, because readers take the areas below
    // it as present.
    Put(entry + kEntryAreaCount, count + 1);
    return true;
}

// ---------------------------------------------------------------- format and check

void RamVolume::Format() {
    if (!memory_) return;
    const uint32_t first = block_ + kSectorsOffset;
    // Each sector links to the one below it and sector 0 ends the list, so the head is the highest
    // sector and a fresh volume hands sectors out downwards.
    for (uint32_t k = 0; k < sectors_; ++k) {
        const uint32_t sector = first + k * kSectorBytes;
        Put(sector, k ? sector - kSectorBytes : 0);
        Put(sector + 4, kSectorFree);
    }
    Put(block_ + kFreeHeadOffset, sectors_ ? first + (sectors_ - 1) * kSectorBytes : 0);
    Put(block_ + kUsedCountOffset, 0);
    Put(block_ + kFormatMarkOffset, kFormatMark);
    const uint32_t root = RootEntry();
    std::memset(At(root, kEntryBytes), 0, kEntryBytes);
    Put(root + kEntryMark, kEntryUsed);
    Put(root + kEntryType, kEntryTypeFolder);
    Put(root + kEntryTime, Now());
    SetEntryName(root, u"__ram");
    uint8_t* table = At(block_ + kTableOffset, 256);
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
}

// Claims the sectors reachable from the root, then those on the free list, and gives what neither
// claimed back to the free list. False means the structure contradicts itself, as with a sector
// claimed twice, too high an area count or an address off the pool. With no memory for the map
// nothing is examined and the result is true.
bool RamVolume::Check() {
    std::unique_ptr<uint8_t[]> seen(new (std::nothrow) uint8_t[sectors_ + 1]());
    if (!seen || !memory_) return true;
    const uint32_t first = block_ + kSectorsOffset;
    uint32_t flagged = 0;
    // Refusing a second claim catches a sector with two owners, and also ends the walk when a
    // folder or the free list loops back on itself.
    auto flag = [&](uint32_t sector) {
        if (!IsSector(sector)) return false;
        uint8_t& s = seen[(sector - first) / kSectorBytes];
        if (s) return false;
        s = 1;
        ++flagged;
        return true;
    };
    std::vector<uint32_t> pending{RootEntry()};
    while (!pending.empty()) {
        const uint32_t entry = pending.back();
        pending.pop_back();
        const uint32_t count = Get(entry + kEntryAreaCount);
        if (count > kMaxAreas) return false;
        const bool outside = Get(entry + kEntryOutside) != 0;
        for (uint32_t slot = 0; slot < kIndexSlots; ++slot) {
            const uint32_t index = Get(entry + kEntryIndex + 4 * slot);
            // For count 300, slot 0 covers areas 0 to 255 and slot 1 covers 256 to 299. An index
            // in a slot that isn't needed is claimed too, since AddArea can leave one behind when
            // the pool runs dry.
            const bool needed = slot * kAreaIndexEntries < count;
            if (!index && !needed) continue;
            if (!flag(index - kAreaHeader)) return false;
            for (uint32_t k = slot * kAreaIndexEntries; k < count && k < (slot + 1) * kAreaIndexEntries; ++k)
                if (!outside && !flag(Get(index + 4 * (k % kAreaIndexEntries)) - kAreaHeader)) return false;
        }
        // Beyond this point area contents are read as entry records, which fits only a folder with
        // pool areas.
        if (outside || Get(entry + kEntryType) != kEntryTypeFolder) continue;
        for (uint32_t k = 0; k < count && k < kMaxFolderAreas; ++k) {
            const uint32_t area = AreaAddress(entry, k);
            for (uint32_t i = 0; i < kEntriesPerArea; ++i)
                if (Get(area + i * kEntryBytes) == kEntryUsed) pending.push_back(area + i * kEntryBytes);
        }
    }
    // Set before the free list is walked, because flagged goes on counting and would then include
    // free sectors.
    Put(block_ + kUsedCountOffset, flagged);
    for (uint32_t sector = Get(block_ + kFreeHeadOffset); sector; sector = Get(sector))
        if (!flag(sector)) return false;
    int recovered = 0;
    // A sector still unseen belongs to no entry and isn't on the free list. Its mark is set as
    // well as its link, or AllocSector would refuse it.
    for (uint32_t k = 0; k < sectors_; ++k) {
        if (seen[k]) continue;
        const uint32_t sector = first + k * kSectorBytes;
        Put(sector + 4, kSectorFree);
        Put(sector, Get(block_ + kFreeHeadOffset));
        Put(block_ + kFreeHeadOffset, sector);
        ++recovered;
    }
    if (recovered) {
        ScreenPrintf(kRecoveredLine, u"Recovered %d file system sectors        ", recovered);
        SleepMs(kRecoveredPauseMs);
    }
    return true;
}

// ---------------------------------------------------------------- the tree

bool RamVolume::IsFolder(EntryHandle entry) {
    const uint32_t e = entry ? Entry(entry) : RootEntry();
    return e && Get(e + kEntryType) == kEntryTypeFolder;
}

WString RamVolume::OwnName(EntryHandle entry) {
    const uint32_t e = Entry(entry);
    if (!e) return WString();
    char16_t name[kMaxNameChars + 1];
    std::memcpy(name, At(e + kEntryName, sizeof name), sizeof name);
    name[kMaxNameChars] = 0;
    return WString(name);
}

// Cuts the name to kMaxNameChars units and zero-fills the field, so nothing of a longer former
// name remains. A null name is stored as empty.
void RamVolume::SetEntryName(uint32_t entry, const char16_t* name) {
    char16_t stored[kMaxNameChars + 1] = {};
    for (int i = 0; i < kMaxNameChars && name && name[i]; ++i) stored[i] = name[i];
    if (uint8_t* p = At(entry + kEntryName, sizeof stored)) std::memcpy(p, stored, sizeof stored);
}

EntryHandle RamVolume::FindChild(EntryHandle folder, const char16_t* name) {
    const uint32_t f = folder ? Entry(folder) : RootEntry();
    if (!f) return 0;
    const uint32_t count = std::min(Get(f + kEntryAreaCount), kMaxFolderAreas);
    char16_t stored[kMaxNameChars + 1];
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t area = AreaAddress(f, k);
        if (!area) continue;
        for (uint32_t i = 0; i < kEntriesPerArea; ++i) {
            const uint32_t e = area + i * kEntryBytes;
            if (Get(e) != kEntryUsed) continue;
            std::memcpy(stored, At(e + kEntryName, sizeof stored), sizeof stored);
            stored[kMaxNameChars] = 0;
            if (SameName(stored, name)) return e;
        }
    }
    return 0;
}

// AllocateEntry returns the record marked used with its parent set. Areas, size and outside
// address are already zero, from AddArea for a new record or from Delete for a reused one.
EntryHandle RamVolume::MakeChild(EntryHandle folder, const char16_t* name, uint32_t type, uint32_t attributes, bool) {
    const uint32_t e = AllocateEntry(folder);
    if (!e) return 0;
    SetEntryName(e, name);
    Put(e + kEntryType, type);
    Put(e + kEntryAttributes, attributes);
    return e;
}

EntryHandle RamVolume::AllocateEntry(EntryHandle folder) {
    // A handle that isn't live, 0 included, falls back to the root here, whereas FindChild returns
    // 0 for a nonzero handle that isn't live.
    uint32_t f = Entry(folder);
    if (!f) f = RootEntry();
    if (Get(f + kEntryType) != kEntryTypeFolder || Get(f + kEntryOutside)) return 0;
    for (uint32_t k = 0; k < kMaxFolderAreas; ++k) {
        if (k >= Get(f + kEntryAreaCount)) {
            if (!AddArea(f)) return 0;
            const uint32_t area = AreaAddress(f, k);
            // The parent is written once, when the area joins the folder. It stays right through
            // reuse, because Delete leaves it alone and the record's place belongs to this folder.
            for (uint32_t i = 0; i < kEntriesPerArea; ++i) {
                const uint32_t e = area + i * kEntryBytes;
                Put(e + kEntryMark, kEntryFree);
                Put(e + kEntryTime, Now());
                Put(e + kEntryParent, f);
            }
        }
        const uint32_t area = AreaAddress(f, k);
        if (!area) return 0;
        for (uint32_t i = 0; i < kEntriesPerArea; ++i) {
            const uint32_t e = area + i * kEntryBytes;
            if (Get(e) != kEntryFree) continue;
            Put(e, kEntryUsed);
            return e;
        }
    }
    return 0;
}

EntryHandle RamVolume::Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) {
    return WalkCreate(folder, type, attributes, path);
}

EntryHandle RamVolume::CreateTempFile(uint32_t block, uint16_t size) {
    // Turns existing memory into a file without copying: the areas point straight into block,
    // which must stay valid as long as the entry is in use.
    if (!size || !Memory().At(block, size)) return 0;
    KernelState& k = Kernel();
    WString path;
    path.Format(u"temp\\%08x%04x.tmp", k.systemSeconds.load(std::memory_order_relaxed),
                k.millisecondInSecond.load(std::memory_order_relaxed));
    const uint32_t e = Create(0, kEntryTypeTemporary, 0, path.c_str());
    if (!e) return 0;
    // Must come before the AddArea calls, which would otherwise take pool sectors. It also makes
    // the Delete on failure free just the index sectors and leave the caller's memory alone.
    Put(e + kEntryOutside, block);
    for (uint32_t piece = 0; piece < (size + kAreaBytes - 1u) / kAreaBytes; ++piece)
        if (!AddArea(e)) {
            Delete(e, false);
            return 0;
        }
    Put(e + kEntrySize, size);
    return e;
}

EntryHandle RamVolume::Open(EntryHandle folder, const char16_t* path) { return WalkOpen(folder, path); }

bool RamVolume::FindNext(EntryHandle folder, VolumeFindState* state) {
    const uint32_t f = folder ? Entry(folder) : RootEntry();
    if (!state || !f || Get(f + kEntryType) != kEntryTypeFolder || state->cursorA < 0 || state->cursorB < 0)
        return false;
    const uint32_t count = std::min(Get(f + kEntryAreaCount), kMaxFolderAreas);
    // cursorA is the area and cursorB the record to look at next; 0 and 0 start a listing. The
    // cursor is left one past the record returned, so deleting that entry doesn't disturb the
    // listing. cursorB goes back to 0 whenever the search moves on to another area.
    for (auto k = uint32_t(state->cursorA); k < count; ++k, state->cursorB = 0) {
        const uint32_t area = AreaAddress(f, k);
        for (auto i = uint32_t(state->cursorB); area && i < kEntriesPerArea; ++i) {
            const uint32_t e = area + i * kEntryBytes;
            if (Get(e) != kEntryUsed) continue;
            state->name = OwnName(e);
            state->type = Get(e + kEntryType);
            state->time = Get(e + kEntryTime);
            state->size = Get(e + kEntrySize);
            state->cursorA = int32_t(k);
            state->cursorB = int32_t(i + 1);
            return true;
        }
    }
    state->cursorA = int32_t(count);
    state->cursorB = 0;
    return false;
}

EntryHandle RamVolume::GetParent(EntryHandle entry) { return Field(entry, kEntryParent); }

bool RamVolume::DeletePath(const char16_t* path, bool) {
    const EntryHandle e = Open(0, path);
    return e && Delete(e, false);
}

// Children go first, because their records live in this folder's areas, which Truncate gives back
// to the pool. The root is emptied but keeps its record.
bool RamVolume::Delete(EntryHandle entry, bool recursive) {
    const uint32_t e = Entry(entry);
    if (!e) return false;
    if (recursive && Get(e + kEntryType) == kEntryTypeFolder && !Get(e + kEntryOutside)) {
        const uint32_t count = std::min(Get(e + kEntryAreaCount), kMaxFolderAreas);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t area = AreaAddress(e, k);
            for (uint32_t i = 0; area && i < kEntriesPerArea; ++i)
                if (Get(area + i * kEntryBytes) == kEntryUsed) Delete(area + i * kEntryBytes, true);
        }
    }
    // Has to run while the entry is still marked used: Truncate looks it up through Entry, which
    // would refuse it afterwards and leave its sectors allocated.
    Truncate(e);
    if (e != RootEntry()) {
        Put(e + kEntryMark, kEntryFree);
        Put(e + kEntryType, 0);
        SetEntryName(e, u"");
    }
    return true;
}

void RamVolume::Truncate(EntryHandle entry) {
    const uint32_t e = Entry(entry);
    if (!e) return;
    const uint32_t count = std::min(Get(e + kEntryAreaCount), kMaxAreas);
    // Data areas are freed before the index areas that hold their addresses. Outside memory isn't
    // the pool's to free; clearing kEntryOutside at the end lets the entry grow from the pool
    // afterwards.
    if (!Get(e + kEntryOutside))
        for (uint32_t k = 0; k < count; ++k)
            if (const uint32_t area = AreaAddress(e, k)) FreeSectorData(area);
    for (uint32_t slot = 0; slot < kIndexSlots; ++slot) {
        const uint32_t index = Get(e + kEntryIndex + 4 * slot);
        if (IsArea(index)) FreeSectorData(index);
        Put(e + kEntryIndex + 4 * slot, 0);
    }
    Put(e + kEntryAreaCount, 0);
    Put(e + kEntrySize, 0);
    Put(e + kEntryOutside, 0);
}

const uint8_t* RamVolume::UnitMemory(EntryHandle entry, uint32_t unit, uint32_t length) {
    return AreaMemory(entry, unit, length);
}

bool RamVolume::MapRead(EntryHandle entry, uint32_t* position, void** data, uint16_t maximum, uint16_t* count) {
    const uint32_t e = Entry(entry);
    return MapUnit(e, Field(e, kEntrySize), position, data, maximum, count);
}

bool RamVolume::Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) {
    const uint32_t e = Entry(entry);
    return ReadUnits(e, Field(e, kEntrySize), position, destination, length, count);
}

bool RamVolume::Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) {
    const uint32_t e = Entry(entry);
    if (!e || !position) return false;
    // Position plus length can exceed 32 bits and would then look small enough, so the limit is
    // tested in 64 bits.
    const uint64_t end = uint64_t(*position) + length;
    const uint64_t needed = (end + kAreaBytes - 1) / kAreaBytes;
    if (needed > kMaxAreas) return false;
    // The areas are secured before the first byte is copied. If the pool runs out, position, size
    // and content stay as they were, though areas gained so far remain attached.
    while (Get(e + kEntryAreaCount) < needed)
        if (!AddArea(e)) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t done = 0; done < length;) {
        const uint32_t at = *position + done;
        const uint32_t offset = at % kAreaBytes;
        // Copies no further than the end of the current area: 30 bytes starting 10 before a
        // boundary go as 10 and then 20.
        const uint32_t n = std::min<uint32_t>(kAreaBytes - offset, length - done);
        uint8_t* area = AreaMemory(e, at / kAreaBytes, offset + n);
        if (!area) return false;
        std::memcpy(area + offset, in + done, n);
        done += n;
    }
    if (end > Get(e + kEntrySize)) Put(e + kEntrySize, uint32_t(end));
    *position = uint32_t(end);
    return true;
}

// Returns the start of the area that holds position, not the byte at position. Missing areas are
// added but the recorded size stays, so new bytes count as content once SetSize or Write covers
// them.
void* RamVolume::GetWritePointer(EntryHandle entry, uint32_t position) {
    const uint32_t e = Entry(entry);
    const uint32_t k = position / kAreaBytes;
    if (!e || k >= kMaxAreas) return nullptr;
    while (Get(e + kEntryAreaCount) <= k)
        if (!AddArea(e)) return nullptr;
    return AreaMemory(e, k, kAreaBytes);
}

// A result of 0 can mean a field that holds 0 or a handle that is no longer live.
uint32_t RamVolume::Field(EntryHandle entry, uint32_t offset) {
    const uint32_t e = Entry(entry);
    return e ? Get(e + offset) : 0;
}

uint32_t RamVolume::GetSize(EntryHandle entry) { return Field(entry, kEntrySize); }
uint32_t RamVolume::GetType(EntryHandle entry) { return Field(entry, kEntryType); }
uint32_t RamVolume::GetAttributes(EntryHandle entry) { return Field(entry, kEntryAttributes); }
uint32_t RamVolume::GetTime(EntryHandle entry) { return Field(entry, kEntryTime); }

WString RamVolume::GetEntryName(EntryHandle entry, bool full) { return full ? FullName(Entry(entry)) : OwnName(entry); }

bool RamVolume::Rename(EntryHandle entry, const char16_t* name) {
    const uint32_t e = Entry(entry);
    if (!e || !name) return false;
    SetEntryName(e, name);
    return true;
}

// Changes the recorded size alone; no area is added, freed or cleared.
bool RamVolume::SetSize(EntryHandle entry, uint32_t size) {
    const uint32_t e = Entry(entry);
    if (e) Put(e + kEntrySize, size);
    return e != 0;
}

bool RamVolume::SetTime(EntryHandle entry, uint32_t time) {
    const uint32_t e = Entry(entry);
    if (e) Put(e + kEntryTime, time);
    return e != 0;
}

// Both figures count sectors, one taken as one KB. The min keeps a used count above the total from
// wrapping below zero.
uint32_t RamVolume::FreeKB() { return sectors_ - std::min(sectors_, Get(block_ + kUsedCountOffset)); }
uint32_t RamVolume::UsedKB() { return Get(block_ + kUsedCountOffset); }

}  // namespace fw
