// The RAM disk's block byte for byte, its sector pool and limits, and the start-up check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/startup.h"
#include "mounted_disks.h"

namespace fw {
namespace {

// Reads a word of the block straight from the firmware's address space, so the tests see the
// stored layout and not the volume's own account of it. The memcpy needs no alignment.
uint32_t Word(uint32_t address) {
    uint32_t v = 0;
    std::memcpy(&v, Memory().At(address, 4), 4);
    return v;
}
// Writes past the volume's own methods; the Check cases use it to damage a mounted disk.
void SetWord(uint32_t address, uint32_t v) { std::memcpy(Memory().At(address, 4), &v, 4); }

using R = RamVolume;

TEST(FwRamVolume, AFormattedBlockByteForByte) {
    MountedDisks disks;
    RamVolume& ram = *RamDisk();
    const uint32_t b = ram.BlockAddress();
    const uint32_t n = ram.SectorCount();
    EXPECT_EQ(n, 12128u);
    // Each sector counts as one KB, its 1024-byte data area; the 8 header bytes in front of that
    // are left out of the figures.
    EXPECT_EQ(ram.FreeKB(), 12128u);
    EXPECT_EQ(ram.UsedKB(), 0u);
    EXPECT_EQ(ram.TotalKB(), 12128u);
    const uint32_t first = b + R::kSectorsOffset, last = first + (n - 1) * R::kSectorBytes;
    EXPECT_EQ(Word(b + 0), last);  // the free list starts at the highest sector
    EXPECT_EQ(Word(b + 4), 0u);
    EXPECT_EQ(Word(b + 8), 0x12340001u);
    EXPECT_EQ(Word(b + 12), 0x0B00BEE5u);  // the root entry
    EXPECT_EQ(Word(b + 12 + 4), 1u);
    // The name sits at offset 100 of the entry as UTF-16 with a closing NUL: five characters and
    // the NUL take the 12 bytes asked for.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Memory().At(b + 12 + 100, 12))), u"__ram");
    for (int i = 0; i < 256; ++i) ASSERT_EQ(*Memory().At(b + 176 + uint32_t(i)), i);
    EXPECT_EQ(Word(first), 0u);  // sector 0 links to nothing, sector k to k - 1
    EXPECT_EQ(Word(first + 4), 0xBAADF00Du);
    EXPECT_EQ(Word(last), last - R::kSectorBytes);
    // The pool hands out the highest sector first; freeing twice changes nothing the second time.
    const uint32_t s = ram.AllocSector();
    EXPECT_EQ(s, last);
    // The second header word tells the two states apart: a free sector holds the value checked
    // above, one handed out holds this.
    EXPECT_EQ(Word(s + 4), 0xC0EDBABEu);
    EXPECT_EQ(ram.UsedKB(), 1u);
    ram.FreeSector(s);
    ram.FreeSector(s);
    EXPECT_EQ(ram.UsedKB(), 0u);
    EXPECT_EQ(Word(b + 0), last);
    // Had the second free pushed the sector again, its link would now point at itself instead of
    // at the next lower sector.
    EXPECT_EQ(Word(last), last - R::kSectorBytes);
}

TEST(FwRamVolume, OneByteAt4096AddsFiveAreasAndOneIndexSector) {
    MountedDisks disks;
    RamVolume& ram = *RamDisk();
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\f", 5, 0, false));
    const uint32_t entry = s.GetHandle();
    // The write below goes through the volume with a position of its own, so the stream stays at 0
    // and its later Read starts at the gap.
    ASSERT_TRUE(s.Seek(0, false));
    uint32_t position = 4096;
    ASSERT_TRUE(ram.Write(entry, &position, "x", 1));
    // Byte 4096 lies in area 4096 / 1024 = 4, so areas 0 to 4 must all exist. They fit under the
    // first index slot, and the second stays 0.
    EXPECT_EQ(Word(entry + R::kEntryAreaCount), 5u);
    EXPECT_EQ(ram.GetSize(entry), 4097u);
    EXPECT_EQ(ram.UsedKB(), 2u /* the root's index sector and area */ + 1u + 5u);
    EXPECT_NE(Word(entry + R::kEntryIndex), 0u);
    EXPECT_EQ(Word(entry + R::kEntryIndex + 4), 0u);
    uint8_t gap[4096];
    uint16_t got = 0;
    ASSERT_TRUE(s.Read(gap, sizeof gap, &got));
    EXPECT_EQ(got, 4096);
    EXPECT_EQ(std::count(gap, gap + 4096, 0), 4096);  // the areas before the byte read as zeros
}

TEST(FwRamVolume, AFileStopsAt4095AreasAndAFolderAt600Entries) {
    MountedDisks disks;
    RamVolume& ram = *RamDisk();
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\big", 5, 0, false));
    // The last byte a file can hold: 4095 x 1024 - 1 = 4193279. The first write moves position on
    // to 4193280, which is where the second one is refused.
    uint32_t position = R::kMaxAreas * R::kAreaBytes - 1;
    EXPECT_TRUE(ram.Write(s.GetHandle(), &position, "x", 1));
    EXPECT_FALSE(ram.Write(s.GetHandle(), &position, "y", 1));  // would need area 4096
    EXPECT_EQ(ram.GetSize(s.GetHandle()), 4193280u);
    EXPECT_EQ(ram.GetWritePointer(s.GetHandle(), 4193280u), nullptr);

    // Create makes the missing folder \dir along with its first file, so all 600 slots are there
    // for the files.
    for (int i = 0; i < 600; ++i) {
        WString path;
        path.Format(u"\\dir\\f%d", i);
        ASSERT_TRUE(s.Create(path.c_str(), 5, 0, false)) << i;
    }
    EXPECT_FALSE(s.Create(u"\\dir\\one-too-many", 5, 0, false));
    // A deleted entry's slot is taken again on this disk.
    ASSERT_TRUE(s.Open(u"\\dir\\f7"));
    ASSERT_TRUE(s.Delete(false));
    EXPECT_TRUE(s.Create(u"\\dir\\one-too-many", 5, 0, false));
}

TEST(FwRamVolume, AnExhaustedPoolFailsWritesAndKeepsWhatWasAdded) {
    MountedDisks disks;
    RamVolume& ram = *RamDisk();
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\f", 5, 0, false));
    // Drains the pool until three sectors are left. The file and the root's index and area already
    // exist, so nothing but the write below draws on those three.
    while (ram.AllocSector() && ram.FreeKB() > 3) {
    }
    std::vector<uint8_t> bytes(4096, 1);
    // 4096 bytes need an index sector and four areas, five sectors in all. The three left give the
    // index and two areas, which stay with the file though the write fails.
    EXPECT_FALSE(s.Write(bytes.data(), 4096));
    EXPECT_EQ(ram.FreeKB(), 0u);
    EXPECT_EQ(s.GetSize(), 0u);  // only a complete write raises the size
    EXPECT_EQ(Word(s.GetHandle() + R::kEntryAreaCount), 2u);
    EXPECT_EQ(ram.AllocSectorData(), 0u);
}

TEST(FwRamVolume, ChainsLinkDataAreasThroughTheirSectors) {
    MountedDisks disks;
    RamVolume& ram = *RamDisk();
    // These are addresses of data areas; each one's sector begins 8 bytes earlier, and its first
    // word is the link, the same word the free list uses.
    const uint32_t a = ram.AllocSectorData(), b = ram.AllocSectorData(), c = ram.AllocSectorData();
    uint32_t head = 0, tail = 0;
    for (uint32_t area : {a, b, c}) {
        // ChainAppend moves only the tail, so the caller has to set the head itself from the first
        // area.
        RamVolume::ChainAppend(area, &tail);
        if (!head) head = area;
    }
    // Links hold sector addresses, while head, tail and the popped values are data-area addresses,
    // hence the - 8 on both sides here.
    EXPECT_EQ(Word(a - 8), b - 8);
    EXPECT_EQ(tail, c);
    std::vector<uint32_t> popped;
    while (const uint32_t area = RamVolume::ChainPop(&head)) popped.push_back(area);
    EXPECT_EQ(popped, (std::vector<uint32_t>{a, b, c}));
    // Popping clears the link, so an area taken off carries no stale pointer into its next use.
    EXPECT_EQ(Word(a - 8), 0u);
    EXPECT_EQ(head, 0u);
}

TEST(FwRamVolume, CheckRecoversAFolderDeletedWithoutItsFiles) {
    FirmwareMain();  // attaches the screen canvas the check's message is drawn on
    MountedDisks disks;
    RamVolume& ram = *RamDisk();
    FileStream s;
    // 3000 bytes take three areas, and with its index each file holds four sectors.
    std::vector<uint8_t> bytes(3000, 2);
    for (const char16_t* path : {u"\\d\\a", u"\\d\\b", u"\\d\\e\\c"}) {
        ASSERT_TRUE(s.Create(path, 5, 0, false));
        ASSERT_TRUE(s.Write(bytes.data(), uint16_t(bytes.size())));
    }
    const uint32_t freeBefore = ram.FreeKB();
    ASSERT_TRUE(s.Open(u"\\d"));
    // Deleting the folder does not visit its contents, so the files and the sub-folder keep their
    // sectors but can no longer be reached from the root.
    ASSERT_TRUE(s.Delete(false));
    // The folder's own area and index went back; its files' 3 x (3 + 1) sectors and the sub-folder's two
    // did not.
    EXPECT_EQ(ram.FreeKB(), freeBefore + 2);
    EXPECT_TRUE(ram.Check());
    // The 14 are 3 x 4 for the files and 2 for the sub-folder's index and area.
    EXPECT_EQ(ram.FreeKB(), freeBefore + 2 + 14);
    EXPECT_EQ(std::u16string(Startup().printBuffer.View()), u"Recovered 14 file system sectors        ");
    EXPECT_TRUE(ram.Check());  // nothing more to recover
}

TEST(FwRamVolume, CheckFailsOnLoopsAndAddressesOutsideThePool) {
    struct Case {
        const char* what;
        // Each spoil function gets the file's entry address, which is what its handle is, and
        // breaks one rule of the layout.
        void (*spoil)(RamVolume& ram, uint32_t file);
    } cases[] = {
        {"a free list that loops",
         [](RamVolume& ram, uint32_t) {
             const uint32_t head = Word(ram.BlockAddress());
             // The second free sector is linked back to the first, so a walk without a bound would
             // never meet the closing 0.
             SetWord(Word(head), head);
         }},
        {"an index sector outside the block",
         [](RamVolume&, uint32_t file) { SetWord(file + R::kEntryIndex, 0x8000); }},
        {"a data area not on a sector boundary",
         [](RamVolume&, uint32_t file) {
             // The entry's index word leads to the index, whose first word is the address of the
             // first data area. Adding 4 keeps that address inside the block but off any area's
             // start.
             SetWord(Word(file + R::kEntryIndex), Word(Word(file + R::kEntryIndex)) + 4);
         }},
        {"a data area also on the free list",
         [](RamVolume& ram, uint32_t file) {
             const uint32_t area = Word(Word(file + R::kEntryIndex));
             // Pushes the file's sector on the free list. The old head must go into the link
             // first; the other way round the sector would link to itself and this would be the
             // loop case again.
             SetWord(area - 8, Word(ram.BlockAddress()));
             SetWord(ram.BlockAddress(), area - 8);
         }},
        {"an area count past the limit", [](RamVolume&, uint32_t file) { SetWord(file + R::kEntryAreaCount, 5000); }},
    };
    for (const Case& c : cases) {
        // Every case mounts fresh disks, since the damage stays in the block and would make the
        // next case fail for the wrong reason.
        MountedDisks disks;
        RamVolume& ram = *RamDisk();
        FileStream s;
        ASSERT_TRUE(s.Create(u"\\x\\f", 5, 0, false));
        // The three bytes give the file an index and one data area, which the cases need to have
        // something to spoil.
        ASSERT_TRUE(s.Write("abc", 3));
        c.spoil(ram, s.GetHandle());
        EXPECT_FALSE(ram.Check()) << c.what;
    }
}

TEST(FwRamVolume, ATemporaryFileLendsItsBlockWithoutCopying) {
    MountedDisks disks;
    RamVolume& ram = *RamDisk();
    const uint32_t block = Memory().Allocate(3000);
    std::memset(Memory().At(block, 3000), 'q', 3000);
    // The clock is set by hand because the file's name is made from it: eight hex digits of
    // seconds, then four of milliseconds, so 0x1234 and 0x2a give 00001234002a.
    Kernel().systemSeconds.store(0x1234);
    Kernel().millisecondInSecond.store(0x2a);
    const uint32_t used = ram.UsedKB();
    const EntryHandle e = ram.CreateTempFile(block, 3000);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(ram.UsedKB(), used + 5);  // the root's and "temp"'s index and area, the file's index
    EXPECT_EQ(ram.GetType(e), kEntryTypeTemporary);
    EXPECT_EQ(ram.GetSize(e), 3000u);
    EXPECT_EQ(std::u16string(ram.GetEntryName(e, true).View()), u"\\temp\\00001234002a.tmp");
    void* data = nullptr;
    uint32_t position = 2048;
    uint16_t count = 0;
    ASSERT_TRUE(ram.MapRead(e, &position, &data, 0, &count));
    // The pointer leads into the lent block itself, and the count is what remains of the file from
    // there: 3000 - 2048 = 952.
    EXPECT_EQ(data, Memory().At(block + 2048));
    EXPECT_EQ(count, 952);
    EXPECT_EQ(ram.CreateTempFile(block, 0), 0u);
    // Check accepts a temporary file's areas although they lie outside the pool, where an ordinary
    // file's would fail it.
    EXPECT_TRUE(ram.Check());
    ram.Delete(e, false);
    EXPECT_EQ(*Memory().At(block), 'q');  // the lent block is not the pool's
}

}  // namespace
}  // namespace fw
