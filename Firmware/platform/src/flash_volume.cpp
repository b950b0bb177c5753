// The flash disk: page allocation from the rover, reclaims through one 64 KiB buffer, write-once
// entries, and the page map.
#include "fw/platform/flash_volume.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "fw/graphics/canvas.h"
#include "fw/platform/address_space.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"

namespace fw {

namespace {
// Keeps a tree of folders and files in a flash region, where a written bit can be cleared but not
// set again without erasing a block. An entry points to index pages, and these list the data
// pages; a folder's data pages hold its child entries. Page states sit in a status table in block
// 0, beside the root entry. AllocPage takes free pages onward from the rover, deleting marks pages
// obsolete, and Reclaim erases blocks to make them free again. Handles are entry addresses, which
// Entry checks before use.
constexpr uint32_t kPageIndexEntries = 256;
constexpr uint32_t kBlocks = FlashVolume::kPages / FlashVolume::kBlockPages;
// At most three rounds for other blocks, with the last one kept for block 0.
constexpr int kReclaimRounds = 4;
// GetSize reports anything larger as 0.
constexpr uint32_t kLargestSize = 0x3FFFFF;
// The page map's grid: cells of 4 pixels from (32, 24), 64 pages a row.
constexpr int kMapLeft = 32, kMapTop = 24, kMapCell = 4, kMapColumns = 64, kMapRows = 48;
constexpr int kGridColor = 2;
}  // namespace

// A region that is too small leaves memory_ null, and then lookups find nothing and allocation
// fails. A first word that was never programmed means there is no root entry yet, so the volume is
// formatted.
FlashVolume::FlashVolume(uint32_t region, uint32_t size) : Volume(u"__flash", u"Flash"), region_(region) {
    memory_ = size >= kRegionBytes ? Memory().At(region, kRegionBytes) : nullptr;
    if (memory_ && Get(region_) == kUnwritten) Format();
}

// Returns null unless the whole range lies in the region. The sum is taken in 64 bits so a large
// length cannot wrap past the test.
const uint8_t* FlashVolume::At(uint32_t address, uint32_t length) const {
    if (!memory_ || address < region_ || uint64_t(address - region_) + length > kRegionBytes) return nullptr;
    return memory_ + (address - region_);
}

// Gives 0 outside the region, which differs from kUnwritten. The copy reads in the machine's byte
// order while FlashProgram32 writes the low byte first, so this relies on a little-endian machine.
uint32_t FlashVolume::Get(uint32_t address) const {
    const uint8_t* p = At(address, 4);
    if (!p) return 0;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Rejects the pages before kFirstPage, which hold the root and status table, as well as addresses
// inside a page. Callers use it to test a stored pointer before following it.
bool FlashVolume::IsPage(uint32_t address) const {
    if (address < region_ + kFirstPage * kPageBytes) return false;
    const uint32_t offset = address - region_;
    return offset < kRegionBytes && offset % kPageBytes == 0;
}

// A page whose status cannot be read counts as used, so it is not allocated.
uint8_t FlashVolume::PageStatus(uint32_t page) {
    const uint8_t* s = At(region_ + kStatusOffset + page, 1);
    return s ? *s : kPageUsed;
}

// Returns the handle if its entry still carries the claimed mark, otherwise 0. ReleasePages clears
// that mark, so handles of deleted entries fail here. Handle 0 also gives 0, and methods that take
// it as the root substitute region_ themselves.
uint32_t FlashVolume::Entry(EntryHandle handle) {
    return handle && At(handle, kEntryBytes) && Get(handle) == kEntryClaimed ? handle : 0;
}

// Page 300 is found through index slot 1, cell 44. Returns 0 when the index page or the cell is
// not assigned, which callers take as the end of the pages.
uint32_t FlashVolume::DataPage(uint32_t entry, uint32_t n) {
    if (n >= kMaxPages) return 0;
    const uint32_t index = Get(entry + kEntryIndex + 4 * (n / kPageIndexEntries));
    if (!IsPage(index)) return 0;
    const uint32_t page = Get(index + 4 * (n % kPageIndexEntries));
    return IsPage(page) ? page : 0;
}

// Relies on pages being added in order: an index page followed by another counts as full, and just
// the last is scanned. Two index pages with 10 cells used in the second give 266.
uint32_t FlashVolume::PageCount(uint32_t entry) {
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < kIndexSlots; ++slot) {
        const uint32_t index = Get(entry + kEntryIndex + 4 * slot);
        if (index == kUnwritten) break;
        if (slot + 1 < kIndexSlots && Get(entry + kEntryIndex + 4 * (slot + 1)) != kUnwritten) {
            count += kPageIndexEntries;
            continue;
        }
        for (uint32_t i = 0; i < kPageIndexEntries && IsPage(index) && Get(index + 4 * i) != kUnwritten; ++i) ++count;
        break;
    }
    return count;
}

// ---------------------------------------------------------------- pages

uint32_t FlashVolume::AllocPage() {
    if (!memory_) return 0;
    // The second pass runs after a reclaim, and its scan shows whether that freed anything, so
    // Reclaim's result is not needed.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass) Reclaim();
        // Starts just after the last page handed out and wraps round, so that page itself is tried
        // last.
        for (uint32_t i = 1; i <= kPages; ++i) {
            const uint32_t page = (rover_ + i) % kPages;
            if (PageStatus(page) != kPageFree) continue;
            rover_ = page;
            // The status is programmed before the address is returned, so the same page cannot be
            // handed out twice.
            return FlashProgram8(region_ + kStatusOffset + page, kPageUsed) ? region_ + page * kPageBytes : 0;
        }
    }
    return 0;
}

// Frees obsolete pages by copying a block's used pages to memory, erasing the block and
// programming them back. The blocks with the most obsolete pages go first and block 0 last,
// because its rewritten status table is what turns erased pages into free ones. Returns false when
// nothing is obsolete, the buffer cannot be had or an erase fails.
bool FlashVolume::Reclaim() {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFlashBlockBytes]);
    if (!buffer || !memory_) return false;
    uint32_t obsolete[kBlocks] = {};
    for (uint32_t page = 0; page < kPages; ++page)
        if (PageStatus(page) == kPageObsolete) ++obsolete[page / kBlockPages];
    for (int round = 0; round < kReclaimRounds; ++round) {
        int chosen = -1;
        uint32_t most = 0;
        // Block 0 is left out of the choice because it has to come after the others.
        for (uint32_t b = 1; b < kBlocks; ++b)
            if (obsolete[b] > most) most = obsolete[b], chosen = int(b);
        if (round == kReclaimRounds - 1) {
            chosen = 0;
        } else if (chosen < 0) {
            // With nothing obsolete anywhere there is no gain in erasing. In later rounds block 0
            // is still due, to free the pages erased so far.
            if (round == 0 && !obsolete[0]) return false;
            chosen = 0;
        }
        const uint32_t firstPage = uint32_t(chosen) * kBlockPages;
        const uint32_t blockAddress = region_ + firstPage * kPageBytes;
        // Must precede the copy: for block 0 the buffer then holds the status table with these
        // marks already in it.
        for (uint32_t p = firstPage; p < firstPage + kBlockPages; ++p)
            if (PageStatus(p) == kPageObsolete) FlashProgram8(region_ + kStatusOffset + p, kPageErased);
        for (uint32_t p = firstPage; p < firstPage + kBlockPages; ++p)
            if (PageStatus(p) == kPageUsed)
                std::memcpy(&buffer[(p - firstPage) * kPageBytes], At(region_ + p * kPageBytes, kPageBytes),
                            kPageBytes);
        // From here until the used pages are programmed back, their contents exist just in the
        // buffer.
        if (!FlashErase(blockAddress)) return false;
        // For another block the table in flash is intact. For block 0 it has just been erased, so
        // the copy in the buffer takes its place below.
        const uint8_t* status = At(region_ + kStatusOffset, kPages);
        if (chosen == 0) {
            uint8_t* copy = &buffer[kStatusOffset];
            // Going from erased to free is possible here because the table is rewritten into a
            // freshly erased block. Pages erased in earlier rounds are freed along with those of
            // block 0.
            for (uint32_t p = 0; p < kPages; ++p)
                if (copy[p] == kPageErased) copy[p] = kPageFree;
            status = copy;
        }
        for (uint32_t p = firstPage; p < firstPage + kBlockPages; ++p)
            if (status[p] == kPageUsed)
                FlashProgram(region_ + p * kPageBytes, &buffer[(p - firstPage) * kPageBytes], kPageBytes);
        obsolete[chosen] = 0;
        if (chosen == 0) break;
    }
    return true;
}

// Returns data page n, allocating it, and its index page if needed, when it is not there yet. It
// counts on new pages being blank, since an index cell must read as kUnwritten until it is
// assigned. A cell holding anything but a valid page gives 0 and is left as it is.
uint32_t FlashVolume::AddPage(uint32_t entry, uint32_t n) {
    if (n >= kMaxPages) return 0;
    const uint32_t slot = entry + kEntryIndex + 4 * (n / kPageIndexEntries);
    uint32_t index = Get(slot);
    if (index == kUnwritten) {
        index = AllocPage();
        if (!index || !FlashProgram32(slot, index)) return 0;
    }
    if (!IsPage(index)) return 0;
    const uint32_t at = index + 4 * (n % kPageIndexEntries);
    const uint32_t page = Get(at);
    if (page != kUnwritten) return IsPage(page) ? page : 0;
    const uint32_t added = AllocPage();
    return added && FlashProgram32(at, added) ? added : 0;
}

// Zeroing the first word is always possible, as it just clears bits. In a folder page that word is
// the first entry's mark, so the entry no longer counts as claimed.
void FlashVolume::MakeObsolete(uint32_t page) {
    if (!IsPage(page)) return;
    FlashProgram8(region_ + kStatusOffset + (page - region_) / kPageBytes, kPageObsolete);
    FlashProgram32(page, 0);
}

void FlashVolume::ReleasePages(uint32_t entry) {
    for (uint32_t slot = 0; slot < kIndexSlots; ++slot) {
        const uint32_t index = Get(entry + kEntryIndex + 4 * slot);
        if (index == kUnwritten) break;
        if (!IsPage(index)) continue;
        for (uint32_t i = 0; i < kPageIndexEntries; ++i) {
            const uint32_t page = Get(index + 4 * i);
            if (page == kUnwritten) break;
            MakeObsolete(page);
        }
        // Comes after the walk over the index page, because MakeObsolete zeroes its first cell and
        // that page address would be lost.
        MakeObsolete(index);
    }
    // Clears the entry's mark, so its handle is no longer valid after this.
    FlashProgram32(entry + kEntryMark, 0);
}

// ---------------------------------------------------------------- format

bool FlashVolume::WriteRoot() {
    if (!FlashProgram32(region_ + kEntryMark, kEntryClaimed) ||
        !FlashProgram32(region_ + kEntryType, kEntryTypeFolder) || !ProgramName(region_, u"__flash"))
        return false;
    // Marks the pages of the root and the status table as used, so AllocPage cannot give them
    // away.
    for (uint32_t p = 0; p < kFirstPage; ++p)
        if (!FlashProgram8(region_ + kStatusOffset + p, kPageUsed)) return false;
    return true;
}

bool FlashVolume::Format() {
    if (!memory_) return false;
    for (uint32_t b = 0; b < kBlocks; ++b)
        if (!FlashErase(region_ + b * kFlashBlockBytes)) return false;
    return WriteRoot();
}

// Erases just block 0, which holds the root and the table. The rest is scanned, and a page that is
// not blank is marked obsolete so that Reclaim erases it before it can be allocated.
bool FlashVolume::QuickFormat() {
    if (!memory_ || !FlashErase(region_) || !WriteRoot()) return false;
    for (uint32_t p = kFirstPage; p < kPages; ++p) {
        const uint8_t* page = At(region_ + p * kPageBytes, kPageBytes);
        if (std::any_of(page, page + kPageBytes, [](uint8_t b) { return b != 0xFF; }))
            FlashProgram8(region_ + kStatusOffset + p, kPageObsolete);
    }
    return true;
}

void FlashVolume::DrawPageMap(const GuiCanvas& screen, bool checkContents) {
    GuiCanvas c;
    // Draws into the screen's pixels through a canvas of its own, so the clip and pen set here
    // belong to that canvas.
    c.ShareBuffer(screen);
    c.SetClipRect({0, 0, c.width, c.height});
    c.SetPenColor(kGridColor);
    for (int i = 0; i <= kMapColumns; ++i)
        c.DrawLine(kMapLeft + kMapCell * i, kMapTop, kMapLeft + kMapCell * i, kMapTop + kMapCell * kMapRows);
    for (int j = 0; j <= kMapRows; ++j)
        c.DrawLine(kMapLeft, kMapTop + kMapCell * j, kMapLeft + kMapCell * kMapColumns, kMapTop + kMapCell * j);
    for (uint32_t p = 0; p < kPages; ++p) {
        // Page 130 is in column 2 of row 2, so its 3 by 3 square starts at (41, 33), one pixel
        // inside the grid lines.
        const auto x = int16_t(kMapLeft + kMapCell * int(p % kMapColumns) + 1);
        const auto y = int16_t(kMapTop + kMapCell * int(p / kMapColumns) + 1);
        int color = 0;
        if (!checkContents) {
            switch (PageStatus(p)) {
                case kPageErased: color = 1; break;
                case kPageObsolete: color = 2; break;
                case kPageUsed: color = 3; break;
                default: color = 0; break;
            }
        }
        c.SetPenColor(color);
        c.FillRect({x, y, 3, 3});
        if (!checkContents) continue;
        const uint8_t* page = At(region_ + p * kPageBytes, kPageBytes);
        // In this mode the square stays in color 0 whatever the status says, and a dot marks a
        // page with some byte other than 0xFF.
        if (page && std::any_of(page, page + kPageBytes, [](uint8_t b) { return b != 0xFF; })) {
            c.SetPenColor(3);
            c.SetPixel(x + 1, y + 1);
        }
    }
}

// ---------------------------------------------------------------- the tree

bool FlashVolume::ProgramName(uint32_t entry, const char16_t* name) {
    // Cuts the name to kMaxNameChars and programs just the characters and the terminator: "ab"
    // takes 6 bytes. A null name is stored as an empty one.
    uint8_t bytes[(kMaxNameChars + 1) * 2] = {};
    int n = 0;
    for (; name && name[n] && n < kMaxNameChars; ++n) {
        bytes[2 * n] = uint8_t(name[n]);
        bytes[2 * n + 1] = uint8_t(name[n] >> 8);
    }
    return FlashProgram(entry + kEntryName, bytes, uint32_t(n + 1) * 2);
}

WString FlashVolume::OwnName(EntryHandle entry) {
    const uint32_t e = Entry(entry);
    if (!e) return WString();
    char16_t name[kMaxNameChars + 1] = {};
    const uint8_t* p = At(e + kEntryName, sizeof name);
    for (int i = 0; i < kMaxNameChars; ++i) {
        const auto c = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        // 0xFFFF is what flash holds where no name was programmed, so it ends the name as a zero
        // does.
        if (!c || c == 0xFFFF) break;
        name[i] = c;
    }
    return WString(name);
}

bool FlashVolume::IsFolder(EntryHandle entry) {
    const uint32_t e = entry ? Entry(entry) : region_;
    return e && Get(e + kEntryType) == kEntryTypeFolder;
}

// Handle 0 searches the root. Folder pages are added in order, so the first missing one ends the
// search, and the mark test passes over deleted entries.
EntryHandle FlashVolume::FindChild(EntryHandle folder, const char16_t* name) {
    const uint32_t f = folder ? Entry(folder) : region_;
    if (!f) return 0;
    for (uint32_t n = 0; n < kMaxPages; ++n) {
        const uint32_t page = DataPage(f, n);
        if (!page) break;
        for (uint32_t i = 0; i < kEntriesPerPage; ++i) {
            const uint32_t e = page + i * kEntryBytes;
            if (Get(e) == kEntryClaimed && SameName(OwnName(e).c_str(), name)) return e;
        }
    }
    return 0;
}

EntryHandle FlashVolume::AllocateEntry(EntryHandle folder) {
    uint32_t f = Entry(folder);
    // A handle that is 0 or no longer valid falls back to the root.
    if (!f) f = region_;
    if (!memory_ || Get(f + kEntryType) != kEntryTypeFolder) return 0;
    for (uint32_t n = 0; n < kMaxFolderPages; ++n) {
        const uint32_t page = AddPage(f, n);
        if (!page) return 0;
        for (uint32_t i = 0; i < kEntriesPerPage; ++i) {
            const uint32_t e = page + i * kEntryBytes;
            // Tests the type and not the mark: a deleted entry keeps its type, so its slot is
            // passed over, as its fields cannot be programmed afresh.
            if (Get(e + kEntryType) != kUnwritten) continue;
            return FlashProgram32(e + kEntryMark, kEntryClaimed) && FlashProgram32(e + kEntryParent, f) ? e : 0;
        }
    }
    return 0;
}

// A folder made on the way to a path's last element gets a name and the folder type, with its
// attributes left unwritten. If a step fails the result is 0.
EntryHandle FlashVolume::MakeChild(EntryHandle folder, const char16_t* name, uint32_t type, uint32_t attributes,
                                   bool folderOnTheWay) {
    const uint32_t e = AllocateEntry(folder);
    if (!e) return 0;
    const bool made = folderOnTheWay ? ProgramName(e, name) && FlashProgram32(e + kEntryType, kEntryTypeFolder)
                                     : FlashProgram32(e + kEntryType, type) &&
                                           FlashProgram32(e + kEntryAttributes, attributes) && ProgramName(e, name);
    return made ? e : 0;
}

EntryHandle FlashVolume::Create(EntryHandle folder, uint32_t type, uint32_t attributes, const char16_t* path) {
    return WalkCreate(folder, type, attributes, path);
}

EntryHandle FlashVolume::Open(EntryHandle folder, const char16_t* path) { return WalkOpen(folder, path); }

// cursorA is the page and cursorB the next entry in it, and both must start at 0. At the end
// cursorA stays on the missing page, so a later call finds entries added there since.
bool FlashVolume::FindNext(EntryHandle folder, VolumeFindState* state) {
    const uint32_t f = folder ? Entry(folder) : region_;
    if (!state || !f || state->cursorA < 0 || state->cursorB < 0) return false;
    for (auto n = uint32_t(state->cursorA); n < kMaxPages; ++n, state->cursorB = 0) {
        const uint32_t page = DataPage(f, n);
        if (!page) {
            state->cursorA = int32_t(n);
            return false;
        }
        for (auto i = uint32_t(state->cursorB); i < kEntriesPerPage; ++i) {
            const uint32_t e = page + i * kEntryBytes;
            // Skips deleted entries and those that were claimed but have no type yet.
            if (Get(e) != kEntryClaimed || Get(e + kEntryType) == kUnwritten) continue;
            state->name = OwnName(e);
            state->type = Get(e + kEntryType);
            state->time = Get(e + kEntryTime);
            state->size = GetSize(e);
            state->cursorA = int32_t(n);
            // After the last entry of a page this equals kEntriesPerPage, so the next call falls
            // through to the following page.
            state->cursorB = int32_t(i + 1);
            return true;
        }
    }
    return false;
}

EntryHandle FlashVolume::GetParent(EntryHandle entry) {
    const uint32_t e = Entry(entry);
    const uint32_t parent = e ? Get(e + kEntryParent) : 0;
    // An entry whose parent was never programmed, such as the root, reports 0.
    return parent == kUnwritten ? 0 : parent;
}

bool FlashVolume::DeletePath(const char16_t* path, bool recursive) {
    const EntryHandle e = Open(0, path);
    return e && Delete(e, recursive);
}

bool FlashVolume::Delete(EntryHandle entry, bool recursive) {
    const uint32_t e = Entry(entry);
    if (!e) return false;
    if (recursive && Get(e + kEntryType) == kEntryTypeFolder) {
        for (uint32_t n = 0; n < kMaxFolderPages; ++n) {
            // Deleting children does not release this folder's own pages, so the walk stays valid.
            // They go at the end, through ReleasePages.
            const uint32_t page = DataPage(e, n);
            if (!page) break;
            for (uint32_t i = 0; i < kEntriesPerPage; ++i)
                if (Get(page + i * kEntryBytes) == kEntryClaimed) Delete(page + i * kEntryBytes, true);
        }
    }
    // The root itself is never released: a recursive delete empties it, and any other leaves it as
    // it is.
    if (e == region_) return true;
    ReleasePages(e);
    return true;
}

// Ends the entry as well as its data, because ReleasePages also clears the mark. The handle cannot
// be used afterwards.
void FlashVolume::Truncate(EntryHandle entry) {
    if (const uint32_t e = Entry(entry)) ReleasePages(e);
}

uint32_t FlashVolume::GetSize(EntryHandle entry) {
    const uint32_t e = Entry(entry);
    if (!e) return 0;
    uint32_t size = Get(e + kEntrySize);
    // Until SetSize has stored a size, the size is that of the whole pages in use, so three pages
    // count in full however little was written to the last.
    if (size == kUnwritten) size = PageCount(e) * kPageBytes;
    return size > kLargestSize ? 0 : size;
}

// A unit is one data page, so the unit number is the page number within the entry.
const uint8_t* FlashVolume::UnitMemory(EntryHandle entry, uint32_t unit, uint32_t length) {
    const uint32_t page = DataPage(entry, unit);
    return page ? At(page, length) : nullptr;
}

bool FlashVolume::MapRead(EntryHandle entry, uint32_t* position, void** data, uint16_t maximum, uint16_t* count) {
    const uint32_t e = Entry(entry);
    return MapUnit(e, GetSize(e), position, data, maximum, count);
}

bool FlashVolume::Read(EntryHandle entry, uint32_t* position, void* destination, uint16_t length, uint16_t* count) {
    const uint32_t e = Entry(entry);
    return ReadUnits(e, GetSize(e), position, destination, length, count);
}

// Splits the data at page ends, adding pages as they are reached. With 1024-byte pages, 100 bytes
// at position 1000 go out as 24 and 76. The position moves just when everything was written,
// though earlier pieces stay programmed after a failure. Writing over old data fails unless the
// change just clears bits.
bool FlashVolume::Write(EntryHandle entry, uint32_t* position, const void* source, uint16_t length) {
    const uint32_t e = Entry(entry);
    if (!e || !position) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = uint64_t(*position) + done;
        const uint32_t offset = uint32_t(at % kPageBytes);
        const uint32_t n = std::min<uint32_t>(kPageBytes - offset, length - done);
        // The page number is compared with the limit in 64 bits, before it is narrowed for
        // AddPage.
        const uint32_t page = at / kPageBytes < kMaxPages ? AddPage(e, uint32_t(at / kPageBytes)) : 0;
        if (!page || !FlashProgram(page + offset, in + done, n)) return false;
        done += n;
    }
    *position += length;
    return true;
}

// Gives 0 for an invalid handle, but kUnwritten for a valid entry's field that was never
// programmed.
uint32_t FlashVolume::Field(EntryHandle entry, uint32_t offset) {
    const uint32_t e = Entry(entry);
    return e ? Get(e + offset) : 0;
}

uint32_t FlashVolume::GetType(EntryHandle entry) { return Field(entry, kEntryType); }
uint32_t FlashVolume::GetAttributes(EntryHandle entry) { return Field(entry, kEntryAttributes); }
uint32_t FlashVolume::GetTime(EntryHandle entry) { return Field(entry, kEntryTime); }

WString FlashVolume::GetEntryName(EntryHandle entry, bool full) {
    return full ? FullName(Entry(entry)) : OwnName(entry);
}

// A size can be stored once per entry; a second call returns false even with the same value.
bool FlashVolume::SetSize(EntryHandle entry, uint32_t size) {
    const uint32_t e = Entry(entry);
    return e && Get(e + kEntrySize) == kUnwritten && FlashProgram32(e + kEntrySize, size);
}

// Likewise accepted once. FileStream::Write asks after each successful write, so the first time
// given stays.
bool FlashVolume::SetTime(EntryHandle entry, uint32_t time) {
    const uint32_t e = Entry(entry);
    return e && Get(e + kEntryTime) == kUnwritten && FlashProgram32(e + kEntryTime, time);
}

// Counts obsolete and erased pages along with free ones, since a reclaim can win them back. The
// page count is returned as kilobytes without scaling, so it holds for pages of 1 KB.
uint32_t FlashVolume::FreeKB() {
    const uint8_t* status = At(region_ + kStatusOffset, kPages);
    return status ? uint32_t(std::count_if(status, status + kPages, [](uint8_t s) { return s != kPageUsed; })) : 0;
}

}  // namespace fw
