// The flash driver's semantics, the write-once flash disk with its reclaims, and firmware image files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/kernel.h"
#include "mounted_disks.h"
#include "testsupport/Golden.h"

namespace fw {
namespace {

using F = FlashVolume;

// An erase sets a whole block to 0xFF, and programming can then turn 1 bits into 0 but not back.
// The write-once behaviour in the volume tests below rests on this rule.
TEST(FwFlashDriver, ProgrammingOnlyClearsBitsAndKeepsOddNeighbours) {
    InitFlashDriver();
    // Two aligned blocks, so that an erase in the second can be checked against the first, whose
    // last byte has to keep the 0x5A fill.
    const uint32_t block = Memory().Allocate(2 * kFlashBlockBytes, kFlashBlockBytes);
    uint8_t* m = Memory().At(block, 2 * kFlashBlockBytes);
    std::memset(m, 0x5A, 2 * kFlashBlockBytes);
    ASSERT_TRUE(FlashErase(block + kFlashBlockBytes + 77));  // the block that holds the address
    EXPECT_EQ(m[kFlashBlockBytes - 1], 0x5A);
    EXPECT_EQ(m[kFlashBlockBytes], 0xFF);
    EXPECT_EQ(m[2 * kFlashBlockBytes - 1], 0xFF);

    const uint32_t at = block + kFlashBlockBytes + 11;  // odd: the bytes at 10 and 14 are neighbours
    m[kFlashBlockBytes + 10] = 0x12;
    m[kFlashBlockBytes + 14] = 0x34;
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_TRUE(FlashProgram(at, three, 3));
    // Compared from offset 10: the old 0x12, the three programmed bytes at 11 to 13, the old 0x34
    // at 14, and the still erased byte at 15. Losing a neighbour while programming an odd start
    // would show here.
    const uint8_t want[] = {0x12, 1, 2, 3, 0x34, 0xFF};
    EXPECT_EQ(std::memcmp(m + kFlashBlockBytes + 10, want, sizeof want), 0);
    EXPECT_TRUE(FlashProgram(at, three, 3));  // the same bits again
    // The second byte is the one that fails: 2 is binary 10 and 3 is binary 11, so bit 0 would
    // have to rise from 0 to 1.
    const uint8_t more[3] = {1, 3, 3};        // a 0 bit would have to become 1
    EXPECT_FALSE(FlashProgram(at, more, 3));
    EXPECT_TRUE(FlashProgram32(block + kFlashBlockBytes + 100, 0xC0EDBABE));
    EXPECT_FALSE(FlashProgram16(block + kFlashBlockBytes + 100, 0xFFFF));
    EXPECT_FALSE(FlashProgram(0xFFFFFFF0u, three, 3));  // outside the address space: nothing touched

    // Without a destination the program continues at the cursor.
    FlashProgramCursor() = block + kFlashBlockBytes + 200;
    // A null destination selects the cursor, which moves on by the length of each call: 200 + 2 +
    // 1 = 203. The two calls therefore join up as "abc", with the byte after them still erased.
    const uint32_t* none = nullptr;
    ASSERT_TRUE(FlashDriver().program(none, "ab", 2));
    ASSERT_TRUE(FlashDriver().program(none, "c", 1));
    EXPECT_EQ(FlashProgramCursor(), block + kFlashBlockBytes + 203);
    EXPECT_EQ(std::memcmp(m + kFlashBlockBytes + 200, "abc\xFF", 4), 0);
}

// Pages are 1024 bytes. Page 0 holds the root, and a table with one status byte per page starts at
// page 1, so a fresh disk has 4 of its 3072 pages in use and 3068 KB free.
TEST(FwFlashVolume, FormattedRegionAndTheFirstPage) {
    MountedDisks disks;
    FlashVolume& flash = *FlashDisk();
    EXPECT_EQ(flash.RegionAddress() % kFlashBlockBytes, 0u);
    EXPECT_EQ(flash.FreeKB(), 3068u);
    EXPECT_EQ(flash.TotalKB(), 3072u);
    const uint8_t* r = Memory().At(flash.RegionAddress(), F::kRegionBytes);
    // The first word is 0xC0EDBABE in little-endian order. The trailing 0xFF bytes belong to a
    // field that is still erased and so can be programmed later without an erase.
    const uint8_t root[] = {0xBE, 0xBA, 0xED, 0xC0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(r, root, sizeof root), 0);
    // Sixteen bytes are seven UTF-16 characters and their terminator.
    EXPECT_EQ(std::memcmp(r + 88, u"__flash", 16), 0);
    // 0xFE marks a used page and 0xFF a free one; going from free to used clears a single bit, so
    // it needs no erase. The fifth byte, for page 4, is free, which is why AllocPage returns that
    // page.
    const uint8_t status[] = {0xFE, 0xFE, 0xFE, 0xFE, 0xFF};
    EXPECT_EQ(std::memcmp(r + 1024, status, sizeof status), 0);
    EXPECT_EQ(flash.AllocPage(), flash.RegionAddress() + 4 * 1024);
}

// A field in flash can be filled in while it is still erased; a different value later is refused
// if it needs a 0 bit turned back into 1. Create also makes the missing folder on the way to the
// file.
TEST(FwFlashVolume, FieldsAreWrittenOnce) {
    MountedDisks disks;
    FlashVolume& flash = *FlashDisk();
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\\\__flash\\a\\f", 5, 0x33, false));
    std::vector<uint8_t> bytes(1500, 0x42);
    ASSERT_TRUE(s.Write(bytes.data(), uint16_t(bytes.size())));
    // 1500 bytes occupy two pages, and until a size is stored the file counts as 2 * 1024 = 2048
    // bytes.
    EXPECT_EQ(s.GetSize(), 2048u);  // no size yet: the pages count
    EXPECT_TRUE(s.SetSize(10));
    EXPECT_EQ(s.GetSize(), 10u);
    // 10 is binary 1010 and 11 is binary 1011, so the stored size would need bit 0 set again.
    EXPECT_FALSE(s.SetSize(11));
    EXPECT_FALSE(flash.SetTime(s.GetHandle(), 1));  // the write stamped it
    EXPECT_EQ(s.GetAttributes(), 0x33u);
    // The same bytes again succeed; bytes that need a 0 turned into 1 fail.
    uint32_t at = 0;
    EXPECT_TRUE(flash.Write(s.GetHandle(), &at, bytes.data(), 100));
    // The position is passed by address, so it is set back to 0 to aim at the first byte, which
    // holds 0x42 and cannot become 0xFF.
    at = 0;
    EXPECT_FALSE(flash.Write(s.GetHandle(), &at, "\xFF", 1));
    // Renames, direct write pointers and temporary files are refused on this disk, so a caller
    // that saves a file by writing a temporary one and renaming it needs another way here.
    EXPECT_FALSE(flash.Rename(s.GetHandle(), u"g"));
    EXPECT_EQ(flash.GetWritePointer(s.GetHandle(), 0), nullptr);
    EXPECT_EQ(flash.CreateTempFile(flash.RegionAddress(), 10), 0u);
}

// A folder entry is spent once it has been used: deleting the file does not give it back. After
// 600 creates, each followed by a delete, the folder lists nothing and still refuses one more
// file.
TEST(FwFlashVolume, AFolderTakesSixHundredEntriesOnceEvenAfterDeletes) {
    MountedDisks disks;
    FileStream s;
    for (int i = 0; i < 600; ++i) {
        WString path;
        path.Format(u"\\\\__flash\\d\\f%d", i);
        ASSERT_TRUE(s.Create(path.c_str(), 5, 0, false)) << i;
        ASSERT_TRUE(s.Delete(false));
    }
    EXPECT_FALSE(s.Create(u"\\\\__flash\\d\\more", 5, 0, false));
    VolumeFindState state;
    ASSERT_TRUE(s.Open(u"\\\\__flash\\d"));
    EXPECT_FALSE(s.FindNext(&state));  // deleted entries are not listed
}

// Reclaiming is forced by filling the disk, deleting every other file and then writing 100 KB
// more. The data of the surviving files has to come through the moves unchanged.
TEST(FwFlashVolume, AFullDiskReclaimsTheMostObsoleteBlocksAndBlockZero) {
    MountedDisks disks;
    FlashVolume& flash = *FlashDisk();
    std::vector<uint8_t> bytes(1024);
    FileStream s;
    // Fill the disk with files of 60 KiB, then delete every other one.
    int files = 0;
    // The loop leaves before the increment when a create or a write fails, so files counts the
    // complete files. A partly written last one may stay on the disk, and the checks below do not
    // look at it.
    for (;; ++files) {
        WString path;
        path.Format(u"\\\\__flash\\f%d", files);
        if (!s.Create(path.c_str(), 5, 0, false)) break;
        bool full = false;
        for (int k = 0; k < 60 && !full; ++k) {
            // Page k of file i is filled with the low byte of i + k, so neighbouring pages of a
            // file differ and a page that was lost, swapped or misplaced shows up when read back.
            std::fill(bytes.begin(), bytes.end(), uint8_t(files + k));
            full = !s.Write(bytes.data(), 1024);
        }
        if (full) break;
    }
    ASSERT_GT(files, 40);
    EXPECT_EQ(flash.FreeKB(), 0u);
    // With more than 40 files, at least 21 go, each with 60 pages of data. That is far more than
    // the 100 pages written next, so the writes must succeed if the reclaim works.
    for (int i = 0; i < files; i += 2) {
        WString path;
        path.Format(u"\\\\__flash\\f%d", i);
        ASSERT_TRUE(DeletePath(path.c_str()));
    }
    ASSERT_TRUE(s.Create(u"\\\\__flash\\after", 5, 0, false));
    std::fill(bytes.begin(), bytes.end(), uint8_t(0x77));
    for (int k = 0; k < 100; ++k) ASSERT_TRUE(s.Write(bytes.data(), 1024)) << k;
    int erasedLeft = 0;
    // The status table lies in block 0, and a status byte can return to free (0xFF) only through
    // an erase of that block. A page still marked erased would mean that a reclaim stopped before
    // that last step.
    for (uint32_t p = 0; p < F::kPages; ++p) erasedLeft += flash.PageStatus(p) == F::kPageErased;
    EXPECT_EQ(erasedLeft, 0);  // every reclaim ended with block 0
    // The files that stayed read back whole.
    for (int i = 1; i < files; i += 2) {
        WString path;
        path.Format(u"\\\\__flash\\f%d", i);
        FileStream kept;
        ASSERT_TRUE(kept.Open(path.c_str()));
        for (int k = 0; k < 60; ++k) {
            uint16_t got = 0;
            ASSERT_TRUE(kept.Read(bytes.data(), 1024, &got));
            ASSERT_EQ(bytes[0], uint8_t(i + k)) << i << " " << k;
            // The first and last bytes are both checked, so a page that was copied only in part is
            // noticed.
            ASSERT_EQ(bytes[1023], uint8_t(i + k));
        }
    }
}

// A quick format starts block 0 afresh but does not erase the blocks after it; their written pages
// are marked obsolete and left for a later reclaim.
TEST(FwFlashVolume, QuickFormatLeavesAnEmptyRootAndObsoletePages) {
    MountedDisks disks;
    FlashVolume& flash = *FlashDisk();
    FileStream s;
    // Block 0 has 64 pages, 4 of them taken by the root and the status table, so a file of 70
    // pages has to run on into block 1.
    std::vector<uint8_t> bytes(70 * 1024, 1);
    ASSERT_TRUE(s.Create(u"\\\\__flash\\x\\big", 5, 0, false));
    for (int k = 0; k < 70; ++k) ASSERT_TRUE(s.Write(bytes.data() + k * 1024, 1024));
    s.Close();
    ASSERT_TRUE(flash.QuickFormat());
    EXPECT_FALSE(PathExists(u"\\\\__flash\\x"));
    int obsolete = 0, used = 0;
    for (uint32_t p = 0; p < F::kPages; ++p) {
        obsolete += flash.PageStatus(p) == F::kPageObsolete;
        used += flash.PageStatus(p) == F::kPageUsed;
    }
    EXPECT_EQ(used, 4);
    EXPECT_GT(obsolete, 0);  // the pages written past block 0
    // Past block 0 the status must agree with the real contents: a page that is not all 0xFF
    // cannot be programmed afresh, so it may not be listed as free.
    for (uint32_t p = 64; p < F::kPages; ++p) {
        const uint8_t* page = Memory().At(flash.RegionAddress() + p * 1024, 1024);
        const bool blank = std::all_of(page, page + 1024, [](uint8_t b) { return b == 0xFF; });
        ASSERT_EQ(flash.PageStatus(p), blank ? F::kPageFree : F::kPageObsolete) << p;
    }
    EXPECT_TRUE(s.Create(u"\\\\__flash\\x\\big", 5, 0, false));
}

// Deleting the odd-numbered files leaves runs of obsolete pages between used ones, and the edited
// statuses below add erased pages, so the drawing has to tell several page states apart.
TEST(FwFlashVolume, ThePageMapOfAHalfReclaimedDisk) {
    MountedDisks disks;
    FlashVolume& flash = *FlashDisk();
    std::vector<uint8_t> bytes(1024, 0x11);
    for (int f = 0; f < 6; ++f) {
        WString path;
        path.Format(u"\\\\__flash\\f%d", f);
        FileStream s;
        ASSERT_TRUE(s.Create(path.c_str(), 5, 0, false));
        for (int k = 0; k < 40; ++k) ASSERT_TRUE(s.Write(bytes.data(), 1024));
        if (f % 2) {
            ASSERT_TRUE(s.Delete(false));
        }
    }
    // A reclaim that stopped after it marked block 1's obsolete pages erased.
    for (uint32_t p = 64; p < 128; ++p) {
        if (flash.PageStatus(p) == F::kPageObsolete) {
            // The status is programmed in place, without an erase, which works because the erased
            // mark needs no bit that the obsolete mark has already cleared.
            ASSERT_TRUE(FlashProgram8(flash.RegionAddress() + F::kStatusOffset + p, F::kPageErased));
        }
    }
    std::vector<uint8_t> image(kLcdBytes, 0);
    GuiCanvas screen;
    screen.Attach(image.data(), kLcdWidth, kLcdHeight);
    flash.DrawPageMap(screen, false);
    EXPECT_TRUE(testsupport::MatchesGolden(image.data(), kLcdWidth, kLcdHeight,
                                           "Firmware/platform/tests/goldens/flash-page-map.png"));
    // Cleared so that the second picture holds nothing of the first.
    std::fill(image.begin(), image.end(), 0);
    flash.DrawPageMap(screen, true);
    EXPECT_TRUE(testsupport::MatchesGolden(image.data(), kLcdWidth, kLcdHeight,
                                           "Firmware/platform/tests/goldens/flash-page-contents.png"));
}

// ---------------------------------------------------------------- image files

std::string Record(char type, uint32_t address, int addressBytes, const std::vector<uint8_t>& data) {
    // Builds one S-record line. The count covers the address, the data and the checksum byte, and
    // must fit in two hex digits. Record('1', 0x8000, 2, {1, 2, 3, 4}) has count 2 + 4 + 1 = 7 and
    // gives S1078000010203046E.
    const int count = addressBytes + int(data.size()) + 1;
    std::vector<uint8_t> bytes;
    // The address goes out with its most significant byte first.
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(uint8_t(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint32_t sum = uint32_t(count);
    char text[8];
    std::snprintf(text, sizeof text, "S%c%02X", type, count);
    std::string line = text;
    for (uint8_t b : bytes) {
        sum += b;
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
    }
    // The checksum is the inverted low byte of the sum over count, address and data. In the
    // example above, 7 + 0x80 + 10 = 0x91, which inverts to 0x6E.
    std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
    return line + text + "\r\n";
}

// The disks are mounted before the USB drive and, as members are destroyed in reverse order,
// outlive it. A failed assertion in Put ends Put but not the test that called it.
struct ImageDrive {
    MountedDisks disks;
    UsbDrive usb;
    void Put(const char16_t* name, const std::string& bytes) {
        FileStream s;
        ASSERT_TRUE(s.OpenUsbDrive(0));
        ASSERT_TRUE(s.Create((std::u16string(u"\\OstroFirmware") + name).c_str(), 0, 0, true));
        // Write takes a 16-bit length, so the contents go out in pieces of at most 1000 bytes.
        for (size_t at = 0; at < bytes.size(); at += 1000)
            ASSERT_TRUE(s.Write(bytes.data() + at, uint16_t(std::min<size_t>(1000, bytes.size() - at))));
    }
};

TEST(FwFlashDriver, ImageVersionTagsAreBinaryCodedDecimal) {
    ImageDrive drive;
    FirmwareImageFile image;
    EXPECT_FALSE(image.Open(2));  // no file yet
    EXPECT_FALSE(image.Open(4));
    drive.Put(u"\\ostro.srec", "Version-0112\r\n" + Record('9', 0x1000, 2, {}));
    ASSERT_TRUE(image.Open(2));
    EXPECT_EQ(image.VersionMajor(), 1);
    // The digits 0112 split into 01 and 12, and the second pair is read as decimal 12, not as 0x12
    // = 18.
    EXPECT_EQ(image.VersionMinor(), 12);
    EXPECT_EQ(image.StagingAddress(), 0x20400000u);
    drive.Put(u"\\ostro.srec", Record('0', 0, 2, {'h', 'd', 'r'}) + Record('9', 0x1000, 2, {}));
    ASSERT_TRUE(image.Open(2));
    // A file without the tag still opens, with version 0.0, and looking for the tag must not use
    // up its first line.
    EXPECT_EQ(image.VersionMajor(), 0);
    EXPECT_EQ(image.VersionMinor(), 0);
    char line[101];
    ASSERT_TRUE(image.ReadLine(line, sizeof line));  // read from the first byte
    EXPECT_EQ(line[0], 'S');
    EXPECT_EQ(line[1], '0');
    EXPECT_EQ(ParseHex("1aF", 3), 0x1AFu);
    // One character that is not a hex digit makes the whole result 0; the valid 1 before it is not
    // kept.
    EXPECT_EQ(ParseHex("1G", 2), 0u);
}

TEST(FwFlashDriver, SRecordChecksFollowTheImagesBounds) {
    ImageDrive drive;
    // The accepted addresses run from 0x8000 up to 0xFFFF. Four bytes at base + largest - 4 just
    // fit, while starting one byte later puts the last of them outside.
    const uint32_t base = 0x8000, largest = 0x8000;  // row 0
    const std::vector<uint8_t> four = {1, 2, 3, 4};
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        uint32_t length;
    } cases[] = {
        {"data then an end",
         Record('1', base, 2, four) + Record('1', base + 0x10, 2, four) + Record('9', base + 4, 2, {}), true, 0x18},
        {"the last bytes of the image", Record('1', base + largest - 4, 2, four) + Record('9', base, 2, {}), true,
         largest + 4},
        {"data past the largest image", Record('1', base + largest - 3, 2, four) + Record('9', base, 2, {}), false, 0},
        {"below the base", Record('1', base - 1, 2, four) + Record('9', base, 2, {}), false, 0},
        {"no end record", Record('1', base, 2, four), false, 8},
        {"a bad checksum", Record('1', base, 2, four).replace(12, 1, "9") + Record('9', base, 2, {}), false, 0},
        {"a line of another kind", "hello\r\n" + Record('9', base, 2, {}), false, 0},
        {"a count below the least", "S1028000\r\n" + Record('9', base, 2, {}), false, 0},
        {"S5 passes unchecked", "S5xyz\r\n" + Record('9', base, 2, {}), true, 0},
    };
    // The bad checksum case changes the third data byte from 03 to 93. The count 02 is too small
    // because two address bytes and a checksum already need 3.
    for (const Case& c : cases) {
        drive.Put(u"\\ostroMsp430.srec", c.text);
        FirmwareImageFile image;
        ASSERT_TRUE(image.Open(0)) << c.what;
        EXPECT_EQ(image.Check(), c.ok) << c.what;
        // The state is back at -1 after a check, whether the image passed or was refused.
        EXPECT_EQ(image.CheckState(), -1);
        if (c.ok) {
            EXPECT_EQ(image.ImageLength(), (c.length + 3) & ~3u) << c.what;
        }
    }
    // The start address comes from the end record, not from the lowest data address.
    drive.Put(u"\\ostroMsp430.srec", Record('1', base, 2, four) + Record('9', 0x8123, 2, {}));
    FirmwareImageFile image;
    ASSERT_TRUE(image.Open(0));
    ASSERT_TRUE(image.Check());
    EXPECT_EQ(image.StartAddress(), 0x8123u);
}

TEST(FwFlashDriver, BinaryImagesCountTheirBytesUnderAProgressThatMayBeCancelled) {
    ImageDrive drive;
    // Static, because the hook lambdas below capture nothing and still have to reach these
    // variables.
    static std::vector<uint32_t> steps;
    static std::u16string title;
    static bool cancelAt2048;
    steps.clear();
    PlatformHooks& hooks = Kernel().hooks;
    hooks.beginProgress = [](const char16_t* t, const char16_t*, int32_t) {
        title = t;
        return true;
    };
    hooks.stepProgress = [](int32_t at, const char16_t*) {
        steps.push_back(uint32_t(at));
        // Returning false asks the check to stop, here after the second kilobyte.
        return !(cancelAt2048 && at == 2048);
    };
    drive.Put(u"\\ostroFpga.rbf", std::string(2500, 'b'));
    for (bool cancel : {false, true}) {
        cancelAt2048 = cancel;
        steps.clear();
        FirmwareImageFile image;
        ASSERT_TRUE(image.Open(1));
        // Cancelling is not reported as a failure: Check still returns true, and the image length
        // is what had been counted by then, 2048 instead of 2500.
        EXPECT_TRUE(image.Check());
        EXPECT_EQ(title, u"Load Firmware File");
        EXPECT_EQ(image.ImageLength(), cancel ? 2048u : 2500u);
        const std::vector<uint32_t> want =
            cancel ? std::vector<uint32_t>{1024, 2048} : std::vector<uint32_t>{1024, 2048, 2500};
        EXPECT_EQ(steps, want);
    }
    static std::u16string said;
    hooks.showMessage = [](uint16_t, const char16_t* text) {
        said = text;
        return 1;
    };
    FirmwareImageFile().SimulateBootLoaderJump();
    EXPECT_EQ(said, u"Simulated jump to extended boot loader");
}

}  // namespace
}  // namespace fw
