// The FAT volume on images made by the system's FAT tools: what they put there reads back, what the
// volume writes passes their check and reads back through them, directory records byte for byte, the
// write-back cache's timing, and the limits of outside images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fat_image.h"
#include "fw/platform/fat_volume.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "platform/bytes.h"
#include "testsupport/TempFolder.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// Keeps a path with spaces one argument for the shell. The text must not hold a single quote
// itself, as nothing is escaped.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A whole image in one read (the character-wise reader takes seconds for 40 MB in a debug build).
std::string ReadImage(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The string gets its full size before the read. The file must exist: file_size throws
    // otherwise.
    std::string bytes(size_t(fs::file_size(p)), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// Runs a command; its output goes to a log shown when it fails.
bool RunTool(const fs::path& folder, const std::string& command) {
    const std::string log = (folder / "tool.log").string();
    // The variable set in front makes mtools skip its own plausibility checks on the image. Each
    // command overwrites the log of the one before, so a failure shows the output of the failing
    // command alone. ADD_FAILURE marks the test as failed but lets it run on.
    const int rc = std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >" + log + " 2>&1").c_str());
    if (rc != 0) ADD_FAILURE() << command << "\n" << testsupport::ReadFile(log);
    return rc == 0;
}

// A new image from mkfs.fat with those options.
std::string MakeImage(const testsupport::TempFolder& dir, const std::string& options, int kilobytes) {
    const fs::path image = dir.path() / "drive.img";
    // mkfs.fat -C refuses to create a file that already exists, so an earlier image has to go
    // first. Removing a missing file is no error.
    fs::remove(image);
    RunTool(dir.path(),
            "mkfs.fat -C " + Quote(image.string()) + " -S 512 " + options + " " + std::to_string(kilobytes));
    return ReadImage(image);
}

// Repeatable bytes: the same length and seed give the same string, so a test can build the
// expected contents again instead of keeping them. The multiplication wraps at 32 bits, and bits
// 16 to 23 of each state become the byte.
std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// Failures come back as marker texts, so they show up in the caller's comparison. Read itself
// moves `at` forward, which is what ends the loop; each request is at most 4096 bytes because the
// length is a 16-bit value. An empty file skips the loop and gives an empty string.
std::string ReadAll(FatVolume& v, const char16_t* path) {
    const EntryHandle h = v.Open(0, path);
    if (!h) return "<missing>";
    std::string out(v.GetSize(h), '\0');
    uint32_t at = 0;
    while (at < out.size()) {
        uint16_t got = 0;
        if (!v.Read(h, &at, out.data() + at, uint16_t(std::min<size_t>(4096, out.size() - at)), &got))
            return "<read failed>";
    }
    v.Close(h);
    return out;
}

// Folders missing from the path are made along the way, as with "Day 1\Morning\first run.csv".
// Success does not mean that the bytes are on the drive: they may sit in the volume's cache until
// a flush, a later Service or the end of the volume.
bool WriteAll(FatVolume& v, const char16_t* path, const std::string& bytes) {
    const EntryHandle h = v.Create(0, 0, 0, path);
    if (!h) return false;
    uint32_t at = 0;
    while (at < bytes.size()) {
        const uint16_t n = uint16_t(std::min<size_t>(4096, bytes.size() - at));
        if (!v.Write(h, &at, bytes.data() + at, n)) return false;
    }
    return v.Close(h);
}

// Gives the bare names in one folder, the empty path being the root. `state` carries the position
// from one FindNext to the next. Sorting makes the result independent of the order of the records
// in the folder.
std::vector<std::u16string> List(FatVolume& v, const char16_t* folder) {
    std::vector<std::u16string> names;
    const EntryHandle h = v.Open(0, folder);
    VolumeFindState state;
    while (v.FindNext(h, &state)) names.push_back(state.name.ToU16());
    std::sort(names.begin(), names.end());
    return names;
}

// Where the volume's structures lie in an image (offsets in bytes from the partition's start).
struct Geometry {
    uint32_t reserved, fats, perFat, rootSectors, perCluster;
    // Takes the layout from the image's own boot sector, so the tests need not know what mkfs.fat
    // chose. Sectors of 512 bytes are assumed throughout. The 16-bit table size is 0 on FAT32,
    // where the 32-bit field at 36 holds it; the count of root records is 0 there too, so
    // rootSectors becomes 0.
    explicit Geometry(const std::string& image) {
        const auto* b = reinterpret_cast<const uint8_t*>(image.data());
        reserved = platform::LoadLe16(b + 14);
        fats = b[16];
        perFat = platform::LoadLe16(b + 22) ? platform::LoadLe16(b + 22) : platform::LoadLe32(b + 36);
        rootSectors = platform::LoadLe16(b + 17) * 32 / 512;
        perCluster = b[13];
    }
    size_t RootFolder() const { return size_t(reserved + fats * perFat) * 512; }
    // `size` is the width of one entry in bytes, 2 on FAT16. The result lies in the first copy of
    // the table; the same entry in the second copy is perFat * 512 bytes further on.
    size_t FatEntry(uint32_t c, uint32_t size) const { return size_t(reserved) * 512 + size_t(c) * size; }
    size_t Cluster(uint32_t c) const {
        // Data clusters are numbered from 2, so cluster 2 starts right behind the fixed root and
        // cluster 3 one cluster later.
        return RootFolder() + size_t(rootSectors) * 512 + size_t(c - 2) * perCluster * 512;
    }
};

// One image to build and what the mounted volume should report. The writing test leaves name and
// label empty because it does not compare them.
struct MountCase {
    const char* options;
    int kilobytes;
    uint32_t partitionStart;
    const char16_t* name;
    const char16_t* label;
    bool fat32;
};

TEST(FwFatVolume, FilesThatTheToolsPutThereReadBack) {
    const MountCase cases[] = {
        {"-F 16 -f 2 -n LOGGER", 16384, 0, u"__LOGGER", u"LOGGER", false},
        {"-F 16 -f 1", 16384, 63, u"__FAT16", u"FAT16", false},
        {"-F 32 -s 1 -f 2 -n FIELD", 40960, 2048, u"__FIELD", u"FIELD", true},
        {"-F 32 -s 1 -f 1", 40960, 0, u"__FAT32", u"FAT32", true},
    };
    // The names cover one without an extension, one that fits the short 8.3 form and one that
    // needs long-name records. 70000 bytes is more than a 16-bit size or position can hold.
    const std::map<std::string, std::string> files = {
        {"README", Pattern(100, 1)},
        {"DATA.TXT", Pattern(5000, 2)},
        {"Experiment Log 2026.txt", Pattern(70000, 3)},
    };
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.options);
        testsupport::TempFolder dir;
        const std::string image = MakeImage(dir, c.options, c.kilobytes);
        const std::string img = Quote((dir.path() / "drive.img").string());
        for (const auto& [name, bytes] : files) {
            testsupport::WriteFile(dir.path() / name, bytes);
            RunTool(dir.path(), "mcopy -i " + img + " " + Quote((dir.path() / name).string()) + " ::");
        }
        RunTool(dir.path(), "mmd -i " + img + " ::Runs");
        // DATA.TXT goes in a second time under a long name inside a folder, which is why its
        // clusters count twice below.
        RunTool(dir.path(),
                "mcopy -i " + img + " " + Quote((dir.path() / "DATA.TXT").string()) + " '::Runs/run one.csv'");

        // The image is read again here, since the bytes MakeImage returned were taken before the
        // tools copied the files in.
        ImageDrive drive(ReadImage(dir.path() / "drive.img"), c.partitionStart);
        FatVolume volume;
        ASSERT_TRUE(volume.Mount(&drive, 0));
        EXPECT_EQ(volume.GetName().ToU16(), c.name);
        EXPECT_EQ(volume.GetDisplayName().ToU16(), c.label);
        EXPECT_EQ(volume.IsFat32(), c.fat32);
        EXPECT_EQ(volume.GetKind(), kVolumeKindFat);
        EXPECT_EQ(volume.GetVolumeId(), kVolumeIdFat);
        EXPECT_EQ(volume.TotalKB(), volume.ClusterCount() * volume.BytesPerCluster() / 1024);
        // What the tools used is what the volume counts as used (the FAT16 count is the FAT's own).
        const uint32_t usedClusters = 1 + (5000 + volume.BytesPerCluster() - 1) / volume.BytesPerCluster() * 2 +
                                      (70000 + volume.BytesPerCluster() - 1) / volume.BytesPerCluster() + 1 +
                                      (c.fat32 ? 1 : 0);
        // With 512-byte clusters the sum is 1 for README, 2 * 10 for the two copies of 5000 bytes,
        // 137 for 70000 bytes, 1 for the folder Runs and 1 for the FAT32 root, 160 in all. A FAT16
        // root lies outside the clusters and adds nothing.
        EXPECT_EQ(volume.ClusterCount() - volume.FreeClusters(), usedClusters);

        EXPECT_EQ(List(volume, u""),
                  (std::vector<std::u16string>{u"DATA.TXT", u"Experiment Log 2026.txt", u"README", u"Runs"}));
        // The folder was made as "Runs": lookups ignore case, while the listing keeps the spelling
        // on the drive. The reads below also show that a leading backslash is optional.
        EXPECT_EQ(List(volume, u"runs"), (std::vector<std::u16string>{u"run one.csv"}));
        EXPECT_EQ(ReadAll(volume, u"README"), files.at("README"));
        EXPECT_EQ(ReadAll(volume, u"data.txt"), files.at("DATA.TXT"));
        EXPECT_EQ(ReadAll(volume, u"\\Experiment Log 2026.txt"), files.at("Experiment Log 2026.txt"));
        EXPECT_EQ(ReadAll(volume, u"Runs\\Run One.csv"), files.at("DATA.TXT"));
        const EntryHandle run = volume.Open(0, u"Runs\\run one.csv");
        EXPECT_EQ(volume.GetEntryName(run, true).ToU16(), u"\\Runs\\run one.csv");
        EXPECT_EQ(volume.GetType(volume.GetParent(run)), kEntryTypeFolder);
        // README is a file, so a path that leads through it must end in handle 0.
        EXPECT_EQ(volume.Open(0, u"README\\inside"), 0u);
    }
}

TEST(FwFatVolume, WhatTheVolumeWritesPassesTheCheckAndReadsBackThroughTheTools) {
    const MountCase cases[] = {
        {"-F 16 -f 2", 16384, 0, u"", u"", false},
        {"-F 32 -s 1 -f 2 -n STICK", 40960, 0, u"", u"", true},
    };
    for (const MountCase& c : cases) {
        SCOPED_TRACE(c.options);
        testsupport::TempFolder dir;
        ImageDrive drive(MakeImage(dir, c.options, c.kilobytes), 0);
        // A fixed clock makes the run repeatable. It also feeds the short names: the test of the
        // long-name group below shows one made of three letters of the name, five hex digits of
        // the seconds and a count. These 300 names begin alike, so the count has to tell them
        // apart.
        Kernel().systemSeconds = 0x2F1234A7;
        {
            FatVolume volume;
            ASSERT_TRUE(volume.Mount(&drive, 0));
            ASSERT_EQ(volume.IsFat32(), c.fat32);
            char16_t name[64];
            for (int i = 0; i < 300; ++i) {
                std::string n = "Runs of the day\\Run " + std::to_string(1000 + i) + " of the afternoon.csv";
                // Running to k == n.size() copies the closing zero as well. The longest path here
                // has 45 characters, so it fits the buffer of 64 with its zero.
                for (size_t k = 0; k <= n.size(); ++k) name[k] = char16_t(n.c_str()[k]);
                // The sizes run from 0 to 299 * 37 = 11063 bytes, so an empty file and files
                // written in several pieces are both among them.
                ASSERT_TRUE(WriteAll(volume, name, Pattern(size_t(i) * 37, uint32_t(i)))) << i;
            }
            ASSERT_TRUE(WriteAll(volume, u"Big Recording.bin", Pattern(3 << 20, 99)));
            EXPECT_TRUE(volume.Flush());
            EXPECT_EQ(ReadAll(volume, u"Big Recording.bin"), Pattern(3 << 20, 99));
        }
        const fs::path image = dir.path() / "drive.img";
        // Taken after the block above has ended the volume, so the image also holds whatever the
        // volume wrote on its way out.
        testsupport::WriteFile(image, drive.Image());
        // With -n the checker changes nothing; damage it finds gives a nonzero exit code, which
        // RunTool turns into a failure.
        RunTool(dir.path(), "fsck.fat -n " + Quote(image.string()));
        const fs::path out = dir.path() / "out";
        fs::create_directories(out);
        RunTool(dir.path(), "mcopy -s -i " + Quote(image.string()) + " '::Runs of the day' '::Big Recording.bin' " +
                                Quote(out.string()));
        EXPECT_EQ(testsupport::ReadFile(out / "Big Recording.bin"), Pattern(3 << 20, 99));
        int found = 0;
        for (int i = 0; i < 300; ++i) {
            const fs::path p = out / "Runs of the day" / ("Run " + std::to_string(1000 + i) + " of the afternoon.csv");
            // Existence is counted apart from the contents, because Run 1000 is an empty file and
            // its comparison alone says little.
            found += fs::exists(p);
            EXPECT_EQ(testsupport::ReadFile(p), Pattern(size_t(i) * 37, uint32_t(i))) << i;
        }
        EXPECT_EQ(found, 300);
    }
}

// A volume that ends on purpose (a quit, an eject) writes what its cache still held: the file, written
// without a flush, reads back whole from the image through the tools, which find the file system sound. A
// drive that went without a word gets nothing more.
TEST(FwFatVolume, AVolumeThatEndsWritesItsCacheFirstUnlessTheDriveIsGone) {
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the drive gone" : "ended normally");
        testsupport::TempFolder dir;
        // Declared before the volume, so it outlives it: the volume still writes to the drive
        // while it is being destroyed.
        ImageDrive drive(MakeImage(dir, "-F 16", 16384), 0);
        int writes = 0;
        {
            FatVolume volume;
            ASSERT_TRUE(volume.Mount(&drive, 0));
            ASSERT_TRUE(WriteAll(volume, u"Cooling curve.csv", Pattern(5000, 7)));
            if (gone) volume.DeviceGone();
            // Read as the last step of the block, so any difference afterwards comes from the
            // volume's end alone.
            writes = drive.writes;
        }
        if (gone) {
            EXPECT_EQ(drive.writes, writes);
            continue;
        }
        EXPECT_GT(drive.writes, writes);
        const fs::path image = dir.path() / "drive.img";
        testsupport::WriteFile(image, drive.Image());
        RunTool(dir.path(), "fsck.fat -n " + Quote(image.string()));
        RunTool(dir.path(), "mcopy -i " + Quote(image.string()) + " '::Cooling curve.csv' " +
                                Quote((dir.path() / "back.csv").string()));
        EXPECT_EQ(testsupport::ReadFile(dir.path() / "back.csv"), Pattern(5000, 7));
    }
}

TEST(FwFatVolume, ALongNameGroupByteForByteAndItsRename) {
    testsupport::TempFolder dir;
    MakeImage(dir, "-F 16 -f 2", 16384);
    const std::string img = Quote((dir.path() / "drive.img").string());
    // A short name the generator makes first already stands in the folder: the next count is taken.
    testsupport::WriteFile(dir.path() / "RES45ABC.001", "x");
    // This file takes the first record of the root, so the new file's group starts at the second,
    // 32 bytes in.
    RunTool(dir.path(), "mcopy -i " + img + " " + Quote((dir.path() / "RES45ABC.001").string()) + " ::");
    const std::string made = ReadImage(dir.path() / "drive.img");
    const Geometry g(made);
    ImageDrive drive(made, 0);
    // The low five hex digits, 45ABC, are the ones that appear in the short name after RES.
    Kernel().systemSeconds = 0x12345ABC;
    FatVolume volume;
    ASSERT_TRUE(volume.Mount(&drive, 0));
    const EntryHandle h = volume.Create(0, 0, 0, u"Results Data.txt");
    ASSERT_NE(h, 0u);
    uint32_t at = 0;
    ASSERT_TRUE(volume.Write(h, &at, "hello", 5));
    ASSERT_TRUE(volume.Flush());

    // These pointers look straight into the drive's bytes. They stay valid because the vector is
    // not resized after construction, and they show the records as rewritten by the rename further
    // down.
    const uint8_t* root = drive.bytes.data() + g.RootFolder();
    // Long-name records stand in reverse order before the short one. "Results Data.txt" has 16
    // characters: the near record holds the first 13, "Results Data.", and the far one the
    // remaining "txt".
    const uint8_t* far = root + 32;
    const uint8_t* near = root + 64;
    const uint8_t* shortRecord = root + 96;
    // Count 1 stands in the folder: the create takes 2, the rewrite of the grown file at the flush 3.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shortRecord), 11), "RES45ABC003");
    EXPECT_EQ(shortRecord[11], 0);
    EXPECT_EQ(platform::LoadLe32(shortRecord + 28), 5u);
    uint8_t sum = 0;
    // Rotates the sum right by one bit and adds the next byte of the short name, modulo 256. Each
    // long record carries this value, which ties it to its short record.
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + shortRecord[i]);
    const std::u16string name = u"Results Data.txt";
    const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int k = 0; k < 2; ++k) {
        const uint8_t* rec = k == 0 ? near : far;
        // The low bits number the record from 1; 0x40 marks the last part of the name, so record 2
        // of 2 reads 0x42.
        EXPECT_EQ(rec[0], k == 0 ? 0x01 : 0x42);
        EXPECT_EQ(rec[11], 0x0F);
        EXPECT_EQ(rec[12], 0);
        EXPECT_EQ(rec[13], sum);
        EXPECT_EQ(platform::LoadLe16(rec + 26), 0);
        for (int i = 0; i < 13; ++i) {
            const size_t n = size_t(k * 13 + i);
            // For 16 characters, position 16 holds the closing zero and positions 17 to 25 are
            // filled with 0xFFFF.
            const uint16_t want = n < name.size() ? name[n] : n == name.size() ? 0 : 0xFFFF;
            EXPECT_EQ(platform::LoadLe16(rec + offsets[i]), want) << k << " " << i;
        }
    }
    const uint32_t cluster = platform::LoadLe16(shortRecord + 26);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(drive.bytes.data()) + g.Cluster(cluster), 5), "hello");
    // "hello" fits one cluster, so its entry is the end mark at once, and both copies of the table
    // must agree.
    EXPECT_EQ(platform::LoadLe16(drive.bytes.data() + g.FatEntry(cluster, 2)), 0xFFFF);
    EXPECT_EQ(platform::LoadLe16(drive.bytes.data() + g.FatEntry(cluster, 2) + g.perFat * 512), 0xFFFF);

    // A one-letter name: one long record and the short one at the same place; the third record goes.
    ASSERT_TRUE(volume.Rename(h, u"R"));
    ASSERT_TRUE(volume.Close(h));
    ASSERT_TRUE(volume.Flush());
    // One record is now the whole name, hence 0x40 + 1. It stands in the old far place, and the
    // short record moves up to the old near place.
    EXPECT_EQ(far[0], 0x41);
    EXPECT_EQ(platform::LoadLe16(far + 1), u'R');
    EXPECT_EQ(platform::LoadLe16(far + 3), 0);
    EXPECT_EQ(platform::LoadLe16(far + 5), 0xFFFF);
    EXPECT_EQ(near[11], 0);
    // The rename rewrites the records but leaves the data where it was, so the first cluster is
    // the same.
    EXPECT_EQ(platform::LoadLe16(near + 26), cluster);
    // 0xE5 in the first byte marks a free record.
    EXPECT_EQ(shortRecord[0], 0xE5);
    EXPECT_EQ(List(volume, u""), (std::vector<std::u16string>{u"R", u"RES45ABC.001"}));
    testsupport::WriteFile(dir.path() / "drive.img", drive.Image());
    RunTool(dir.path(), "fsck.fat -n " + img);
}

TEST(FwFatVolume, ClusterCountsDecideMountAndKind) {
    testsupport::TempFolder dir;
    const std::string made = MakeImage(dir, "-F 16 -f 2 -s 1", 16384);
    const Geometry g(made);
    // The sectors in front of the first cluster. With one sector per cluster, adding the wanted
    // cluster count gives the total size to store.
    const uint32_t overhead = g.reserved + g.fats * g.perFat + g.rootSectors;
    const struct {
        uint32_t clusters;
        bool mounts;
    } cases[] = {{4000, false}, {4084, false}, {4085, true}};
    for (const auto& c : cases) {
        std::string image = made;
        auto* b = reinterpret_cast<uint8_t*>(image.data());
        // The 16-bit sector total must be 0 for the 32-bit one at offset 32 to count. 4085
        // clusters is the smallest FAT16 volume; 4084 would be FAT12, which Mount refuses.
        platform::StoreLe16(b + 19, 0);
        platform::StoreLe32(b + 32, overhead + c.clusters);
        ImageDrive drive(image, 0);
        FatVolume volume;
        EXPECT_EQ(volume.Mount(&drive, 0), c.mounts) << c.clusters;
        if (c.mounts) {
            EXPECT_FALSE(volume.IsFat32());
        }
    }
}

TEST(FwFatVolume, ASmallWriteReachesTheDriveTwoSecondsLaterAndAFailedFlushRetries) {
    testsupport::TempFolder dir;
    ImageDrive drive(MakeImage(dir, "-F 16", 16384), 0);
    FatVolume volume;
    ASSERT_TRUE(volume.Mount(&drive, 0));
    ASSERT_TRUE(WriteAll(volume, u"note.txt", "0123456789"));
    // Empties the cache, so the write counted below is the one of the three changed bytes.
    ASSERT_TRUE(volume.Flush());
    const EntryHandle h = volume.Open(0, u"note.txt");
    auto& ms = Kernel().millisecondCounter;
    ms = 1000;
    const int writes = drive.writes;
    // Replaces bytes 2 to 4, so "0123456789" becomes "01abc56789". The length stays the same.
    uint32_t at = 2;
    ASSERT_TRUE(volume.Write(h, &at, "abc", 3));
    // At 2999 the write is 1999 ms old and must still wait; at 3000 it is due.
    for (uint32_t t : {1000u, 2999u}) {
        ms = t;
        volume.Service();
    }
    EXPECT_EQ(drive.writes, writes);
    ms = 3000;
    volume.Service();
    EXPECT_EQ(drive.writes, writes + 1);
    EXPECT_EQ(ReadAll(volume, u"note.txt"), "01abc56789");
    // ReadAll could be answered from the cache, so the drive's own bytes are searched too.
    EXPECT_NE(drive.Image().find("01abc56789"), std::string::npos);

    at = 0;
    ASSERT_TRUE(volume.Write(h, &at, "X", 1));
    drive.failWrites = true;
    ms = 5000;
    volume.Service();
    // ImageDrive counts a request before refusing it, so the failed attempt shows up in the count.
    EXPECT_EQ(drive.writes, writes + 2);
    // The 26 characters compared end with the word "sector"; whatever the message says after it is
    // left out.
    EXPECT_EQ(Startup().printBuffer.View().substr(0, 26), u"Cache Flush Failed! sector");
    // The retry comes 500 ms after the failure at 5000: nothing at 5499, the write at 5500. The
    // changed sector has to stay in the cache until then.
    ms = 5499;
    volume.Service();
    EXPECT_EQ(drive.writes, writes + 2);
    drive.failWrites = false;
    ms = 5500;
    volume.Service();
    EXPECT_EQ(drive.writes, writes + 3);
    EXPECT_NE(drive.Image().find("X1abc56789"), std::string::npos);
}

TEST(FwFatVolume, DeletingFoldersAndTheRootReturnsTheirClusters) {
    testsupport::TempFolder dir;
    ImageDrive drive(MakeImage(dir, "-F 32 -s 1 -f 2", 40960), 0);
    {
        FatVolume volume;
        ASSERT_TRUE(volume.Mount(&drive, 0));
        const uint32_t freeAtStart = volume.FreeClusters();
        ASSERT_TRUE(WriteAll(volume, u"Day 1\\Morning\\first run.csv", Pattern(3000, 1)));
        ASSERT_TRUE(WriteAll(volume, u"Day 1\\second.csv", Pattern(700, 2)));
        ASSERT_TRUE(WriteAll(volume, u"loose.txt", Pattern(10, 3)));
        // In 512-byte clusters: 2 for the folders Day 1 and Morning, 6 for 3000 bytes, 2 for 700
        // bytes and 1 for 10 bytes.
        EXPECT_EQ(freeAtStart - volume.FreeClusters(), 2u + 6u + 2u + 1u);
        const EntryHandle day = volume.Open(0, u"Day 1");
        // Without the second argument set, a folder that still has entries is refused and stays
        // whole. With it, everything below goes too, leaving the 1 cluster of loose.txt in use.
        EXPECT_FALSE(volume.Delete(day, false));
        EXPECT_TRUE(volume.Delete(day, true));
        EXPECT_EQ(freeAtStart - volume.FreeClusters(), 1u);
        ASSERT_TRUE(WriteAll(volume, u"Day 2\\again.csv", Pattern(3000, 4)));
        // The root is emptied but stays.
        EXPECT_FALSE(volume.Delete(volume.Open(0, u""), true));
        EXPECT_TRUE(List(volume, u"").empty());
        // The root's own cluster was in use at the start as well, so the free count returns
        // exactly to where it began.
        EXPECT_EQ(volume.FreeClusters(), freeAtStart);
        ASSERT_TRUE(WriteAll(volume, u"after.txt", "still a folder"));
        EXPECT_EQ(ReadAll(volume, u"after.txt"), "still a folder");
        ASSERT_TRUE(volume.Flush());
    }
    const fs::path image = dir.path() / "drive.img";
    testsupport::WriteFile(image, drive.Image());
    RunTool(dir.path(), "fsck.fat -n " + Quote(image.string()));
}

TEST(FwFatVolume, AFullFixedRootRefusesTheNextEntry) {
    testsupport::TempFolder dir;
    const std::string made = MakeImage(dir, "-F 16 -r 16", 16384);
    // Read from the image, so the test follows the root size that mkfs.fat really made.
    const uint32_t records = platform::LoadLe16(reinterpret_cast<const uint8_t*>(made.data()) + 17);
    ImageDrive drive(made, 0);
    FatVolume volume;
    ASSERT_TRUE(volume.Mount(&drive, 0));
    // One-letter names take two records each.
    char16_t name[] = u"n000";
    for (uint32_t i = 0; i < records / 2; ++i) {
        // The first ten names are the last digit alone, such as "7", by starting three characters
        // in; from 10 on the whole "n010" is used.
        name[1] = char16_t(u'0' + i / 100), name[2] = char16_t(u'0' + i / 10 % 10), name[3] = char16_t(u'0' + i % 10);
        ASSERT_NE(volume.Create(0, 0, 0, name + (i < 10 ? 3 : 0)), 0u) << i;
    }
    // The pairs have filled the table and a FAT16 root cannot grow, so the create gives 0. The
    // count below shows that the refused entry left nothing behind.
    EXPECT_EQ(volume.Create(0, 0, 0, u"one more"), 0u);
    EXPECT_EQ(List(volume, u"").size(), records / 2);
}

TEST(FwFatVolume, ALoopingChainEndsWhereItRepeats) {
    // The last cluster leads back into the chain: a short chain and one past the length where the volume
    // stops searching the chain and keeps a set of its clusters.
    const struct { uint32_t clusters, backTo; } cases[] = {{3, 0}, {70, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clusters);
        testsupport::TempFolder dir;
        // One sector per cluster makes the chain as long as the file has sectors, and a single
        // table means one place to patch.
        MakeImage(dir, "-F 16 -s 1 -f 1", 16384);
        const std::string img = Quote((dir.path() / "drive.img").string());
        const std::string bytes = Pattern(c.clusters * 512, 7);
        testsupport::WriteFile(dir.path() / "LOOP.BIN", bytes);
        RunTool(dir.path(), "mcopy -i " + img + " " + Quote((dir.path() / "LOOP.BIN").string()) + " ::");
        std::string image = ReadImage(dir.path() / "drive.img");
        const Geometry g(image);
        auto* b = reinterpret_cast<uint8_t*>(image.data());
        uint8_t* record = b + g.RootFolder();
        std::vector<uint32_t> chain{platform::LoadLe16(record + 26)};
        while (chain.size() < c.clusters) chain.push_back(platform::LoadLe16(b + g.FatEntry(chain.back(), 2)));
        // Replaces the end mark with a link back, to the first cluster in the short chain and to
        // the second in the long one.
        platform::StoreLe16(b + g.FatEntry(chain.back(), 2), uint16_t(chain[c.backTo]));
        // The record claims seven clusters more than the chain has, 5120 bytes for the chain of 3.
        // The read past the real data is therefore within the file's size and has to be stopped by
        // the chain.
        platform::StoreLe32(record + 28, (c.clusters + 7) * 512);
        ImageDrive drive(image, 0);
        FatVolume volume;
        ASSERT_TRUE(volume.Mount(&drive, 0));
        const EntryHandle h = volume.Open(0, u"LOOP.BIN");
        std::string got(bytes.size(), '\0');
        uint32_t at = 0;
        while (at < got.size()) {
            uint16_t count = 0;
            ASSERT_TRUE(
                volume.Read(h, &at, got.data() + at, uint16_t(std::min<size_t>(4096, got.size() - at)), &count));
        }
        EXPECT_EQ(got, bytes);
        uint16_t count = 0;
        EXPECT_FALSE(volume.Read(h, &at, got.data(), 512, &count));  // no cluster after the last
        const uint32_t freeBefore = volume.FreeClusters();
        EXPECT_TRUE(volume.Delete(h, false));
        // Each cluster is given back once: going round the loop again would free clusters twice or
        // not end.
        EXPECT_EQ(volume.FreeClusters(), freeBefore + c.clusters);
    }
}

// A volume takes over the cache of the one that ended before it (the sector buffers are reused): it must
// see only its own drive, and what the one before left unwritten must not reach it.
TEST(FwFatVolume, AVolumeMountedAfterAnotherEndedSeesOnlyItsOwnDrive) {
    const struct {
        uint32_t before, after;  // sector sizes
    } cases[] = {{512, 512}, {512, 4096}, {4096, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.after));
        testsupport::TempFolder dir;
        auto make = [&](uint32_t sectorSize, const std::string& file) {
            const fs::path image = dir.path() / (file + ".img");
            // At 4096 bytes a sector, 16384 KB would be 4096 sectors before the tables and the
            // root are taken off, too near the 4085 clusters FAT16 needs. 20480 KB gives 5120.
            RunTool(dir.path(), "mkfs.fat -C " + Quote(image.string()) + " -S " + std::to_string(sectorSize) +
                                    " -F 16 -s 1 " + (sectorSize == 512 ? "16384" : "20480"));
            testsupport::WriteFile(dir.path() / file, file + " holds this");
            RunTool(dir.path(),
                    "mcopy -i " + Quote(image.string()) + " " + Quote((dir.path() / file).string()) + " ::");
            return ReadImage(image);
        };
        ImageDrive first(make(c.before, "FIRST.TXT"), 0, c.before);
        {
            FatVolume volume;
            ASSERT_TRUE(volume.Mount(&first, 0));
            EXPECT_EQ(List(volume, u""), std::vector<std::u16string>{u"FIRST.TXT"});
            // Written without a flush, so the cache still holds changed sectors when this volume
            // ends and hands its buffers on.
            ASSERT_TRUE(WriteAll(volume, u"unsaved.txt", "left in the cache"));
        }
        const std::string image = make(c.after, "SECOND.TXT");
        ImageDrive second(image, 0, c.after);
        FatVolume volume;
        ASSERT_TRUE(volume.Mount(&second, 0));
        EXPECT_EQ(List(volume, u""), std::vector<std::u16string>{u"SECOND.TXT"});
        EXPECT_EQ(ReadAll(volume, u"SECOND.TXT"), "SECOND.TXT holds this");
        ASSERT_TRUE(volume.Flush());
        // The flush finds nothing to write, as the second volume has only been read. A count above
        // 0 would mean sectors from the first volume had come through.
        EXPECT_EQ(second.writes, 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two images of many
        // megabytes.
        EXPECT_TRUE(second.Image() == image);
    }
}

}  // namespace
}  // namespace fw
