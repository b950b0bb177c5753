// The disks' archive across restarts of the firmware: its bytes, version 0, the size limits, saves that
// fail, and the start-up steps of the disks.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/archive.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "platform/file.h"
#include "platform/text.h"
#include "mounted_disks.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/SmallFileSystem.h"
#include "testsupport/TempFolder.h"

namespace fw {
namespace {

// Keeps the archive in a test's folder and what the firmware reported.
class ArchiveHost : public FirmwareHost {
public:
    explicit ArchiveHost(const std::filesystem::path& folder) {
        SetFileFolder(folder);
        SetHost(this);
    }
    ~ArchiveHost() override { SetHost(nullptr); }
    void ReportFailure(const std::string& message) override { failures.push_back(message); }
    std::vector<std::string> failures;
};

// Bytes of an archive entry as the save writes it (the time only from version 1 on).
struct Entry {
    uint32_t type, attributes;
    std::u16string name;
    std::string data;
    uint32_t time;
    uint32_t size = uint32_t(-1);  // the data's length unless given
};

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}

std::string Archive(uint32_t version, const std::vector<Entry>& entries) {
    std::string out;
    if (version) {
        PutU32(out, kArchiveMagic);
        PutU32(out, version);
    }
    for (const Entry& e : entries) {
        PutU32(out, e.type);
        PutU32(out, e.attributes);
        PutU32(out, e.size == uint32_t(-1) ? uint32_t(e.data.size()) : e.size);
        PutU32(out, uint32_t(e.name.size() + 1) * 2);
        for (char16_t c : e.name + u'\0') out += char(c), out += char(c >> 8);
        if (version) PutU32(out, e.time);
        out += e.data;
    }
    return out;
}

std::string FileBytes(const char16_t* path) {
    FileStream s;
    if (!s.Open(path)) return "<absent>";
    std::string bytes(s.GetSize(), '\0');
    uint16_t got = 0;
    for (size_t at = 0; at < bytes.size(); at += got)
        if (!s.Read(bytes.data() + at, uint16_t(std::min<size_t>(1024, bytes.size() - at)), &got) || !got) break;
    return bytes;
}

// The bytes of the entry of a version 1 archive on the computer whose full path is `name`.
std::string FileBytesOf(const std::filesystem::path& archive, const std::u16string& name) {
    const std::string bytes = testsupport::ReadFile(archive);
    const auto le = [&](size_t p) {
        return uint32_t(uint8_t(bytes[p])) | uint32_t(uint8_t(bytes[p + 1])) << 8 |
               uint32_t(uint8_t(bytes[p + 2])) << 16 | uint32_t(uint8_t(bytes[p + 3])) << 24;
    };
    for (size_t at = 8; at + 16 <= bytes.size();) {
        const uint32_t size = le(at + 8), nameLength = le(at + 12);
        std::u16string entry;
        for (size_t i = 0; i + 2 < nameLength; i += 2)
            entry += char16_t(uint8_t(bytes[at + 16 + i]) | uint8_t(bytes[at + 17 + i]) << 8);
        const size_t data = at + 16 + nameLength + 4;
        if (entry == name) return bytes.substr(data, size);
        at = data + size;
    }
    return "<absent>";
}

uint32_t FileTime(const char16_t* path) {
    FileStream s;
    return s.Open(path) ? s.GetTime() : 0xDEAD;
}

TEST(FwArchive, EmptyDisksSaveJustTheHeader) {
    testsupport::TempFolder folder;
    ArchiveHost host(folder.path());
    FirmwareMain();
    EXPECT_EQ(testsupport::ReadFile(folder / kArchiveFileName), std::string("\x48\xED\xC0\x12\x01\x00\x00\x00", 8));
    EXPECT_TRUE(host.failures.empty());
    EXPECT_TRUE(Volumes().empty());  // both disks are gone with the firmware
}

TEST(FwArchive, FilesComeBackAfterARestartFoldersDoNot) {
    testsupport::TempFolder folder;
    ArchiveHost host(folder.path());
    static std::string ramBytes, flashBytes;
    ramBytes.assign(1024, 'r');
    flashBytes.assign(1025, 'f');
    flashBytes[1024] = 'F';
    Kernel().hooks.runEventLoop = [] {
        Kernel().systemSeconds.store(5000);
        FileStream s;
        ASSERT_TRUE(s.Create(u"\\r\\f", 5, 0x11, false));
        ASSERT_TRUE(s.Write(ramBytes.data(), 1024));
        ASSERT_TRUE(s.SetTime(777));
        ASSERT_TRUE(s.Create(u"\\\\__flash\\ds\\g", 6, 0, false));
        ASSERT_TRUE(s.Write(flashBytes.data(), 1025));
        ASSERT_TRUE(s.SetSize(1025));
        ASSERT_TRUE(s.Create(u"\\\\__ram\\empty", kEntryTypeFolder, 0, false));
        ASSERT_TRUE(s.Create(u"\\\\__flash\\empty", kEntryTypeFolder, 0, false));
        ASSERT_TRUE(s.Create(u"\\\\__ram\\temp\\t", 5, 0, false));
        ASSERT_TRUE(s.Write("t", 1));
        ASSERT_TRUE(s.SetTime(1));
    };
    FirmwareMain();
    const std::string want = Archive(1, {{5, 0x11, u"\\\\__ram\\r\\f", ramBytes, 777},
                                         {5, 0, u"\\\\__ram\\temp\\t", "t", 1},
                                         {6, 0, u"\\\\__flash\\ds\\g", flashBytes, 5000}});
    EXPECT_TRUE(testsupport::ReadFile(folder / kArchiveFileName) == want);

    Kernel().systemSeconds.store(9000);
    Kernel().hooks.runEventLoop = [] {
        EXPECT_TRUE(FileBytes(u"\\r\\f") == ramBytes);
        EXPECT_EQ(FileTime(u"\\r\\f"), 777u);
        EXPECT_TRUE(FileBytes(u"\\\\__flash\\ds\\g") == flashBytes);
        EXPECT_EQ(FileTime(u"\\\\__flash\\ds\\g"), 5000u);
        FileStream s;
        ASSERT_TRUE(s.Open(u"\\r\\f"));
        EXPECT_EQ(s.GetAttributes(), 0x11u);
        EXPECT_FALSE(PathExists(u"\\\\__ram\\empty"));
        EXPECT_FALSE(PathExists(u"\\\\__flash\\empty"));
        EXPECT_FALSE(PathExists(u"\\temp"));  // start-up deletes it
    };
    FirmwareMain();
    // The second run saved the same files again (without "\temp").
    EXPECT_TRUE(
        testsupport::ReadFile(folder / kArchiveFileName) ==
        Archive(1, {{5, 0x11, u"\\\\__ram\\r\\f", ramBytes, 777}, {6, 0, u"\\\\__flash\\ds\\g", flashBytes, 5000}}));
}

TEST(FwArchive, VersionZeroHasNoHeaderAndNoTimes) {
    testsupport::TempFolder folder;
    ArchiveHost host(folder.path());
    MountedDisks disks;
    Kernel().systemSeconds.store(4321);
    testsupport::WriteFile(folder / kArchiveFileName,
                           Archive(0, {{5, 0, u"\\\\__ram\\a", "abc", 0}, {5, 0, u"\\\\__flash\\b", "de", 0}}));
    EXPECT_TRUE(RestoreFileSysArchive());
    EXPECT_EQ(ArchiveVersion(), 0u);
    EXPECT_EQ(FileBytes(u"\\\\__ram\\a"), "abc");
    EXPECT_EQ(FileBytes(u"\\\\__flash\\b"), "de");
    EXPECT_EQ(FileTime(u"\\\\__ram\\a"), 0u);
    EXPECT_EQ(FileTime(u"\\\\__flash\\b"), 0u);
}

TEST(FwArchive, ALargeEntryKeepsWhatFitsAndTooLargeOrUncreatableOnesAreSteppedOver) {
    testsupport::TempFolder folder;
    ArchiveHost host(folder.path());
    std::string big(0x400001, 'b');
    big[4193279] = 'E';  // the last byte a RAM file holds
    struct Case {
        const char* what;
        std::string archive;
        std::string big, after;
        std::vector<std::u16string> lost;
    } cases[] = {
        {"0x400000 bytes",
         Archive(1, {{5, 0, u"\\big", big.substr(0, 0x400000), 3}, {5, 0, u"\\after", "ok", 3}}),
         big.substr(0, 4193280),
         "ok",
         {}},
        {"0x400001 bytes",
         Archive(1, {{5, 0, u"\\big", big, 3}, {5, 0, u"\\after", "ok", 3}}),
         "<absent>",
         "ok",
         {u"\\big"}},
        {"a name over 512 bytes",
         Archive(1, {{5, 0, u"\\" + std::u16string(256, u'n'), "x", 3}, {5, 0, u"\\after", "ok", 3}}),
         "<absent>",
         "ok",
         {u"\\" + std::u16string(255, u'n')}},
        {"a file that cannot be created",
         Archive(1, {{5, 0, u"\\after", "ok", 3}, {5, 0, u"\\after", "again", 3}, {5, 0, u"\\big", "b", 3}}),
         "b",
         "ok",
         {u"\\after"}},
        {"the archive ends inside an entry",
         Archive(1, {{5, 0, u"\\big", "bbbb", 3, 100}}),
         "<absent>",
         "<absent>",
         {u"\\big"}},
        {"a folder with bytes",
         Archive(1, {{1, 0, u"\\big", std::string("\xE5\xBE\x00\x0B", 4) + std::string(1020, '\xE5'), 3},
                     {5, 0, u"\\after", "ok", 3}}),
         "",
         "ok",
         {}},
    };
    for (const Case& c : cases) {
        MountedDisks disks;
        testsupport::WriteFile(folder / kArchiveFileName, c.archive);
        ArchiveRestoreReport report;
        EXPECT_TRUE(RestoreFileSysArchive(&report)) << c.what;
        EXPECT_TRUE(FileBytes(u"\\big") == c.big) << c.what;
        EXPECT_EQ(FileBytes(u"\\after"), c.after) << c.what;
        EXPECT_EQ(report.lost, c.lost) << c.what;
        EXPECT_TRUE(RamDisk()->Check()) << c.what;
    }
    std::filesystem::remove(folder / kArchiveFileName);
    MountedDisks disks;
    EXPECT_FALSE(RestoreFileSysArchive());
}

// An archive damaged in one place (cut short, a piece missing, a wrong size, a wrong name length): every
// file outside the damage comes back, the archive is kept aside under a name of its own, and the user is
// told which files were lost.
TEST(FwArchive, ADamagedArchiveGivesBackEveryFileOutsideTheDamageAndIsKeptAside) {
    testsupport::TempFolder folder;
    ArchiveHost host(folder.path());
    const std::vector<Entry> entries = {{5, 0, u"\\\\__ram\\a", std::string(3000, 'a'), 11},
                                        {5, 1, u"\\\\__ram\\data\\b", std::string(1500, 'b'), 12},
                                        {6, 0, u"\\\\__flash\\c", std::string(2000, 'c'), 13},
                                        {5, 0, u"\\\\__ram\\d", std::string(50, 'd'), 14}};
    const std::string whole = Archive(1, entries);
    // Where each entry starts.
    std::vector<size_t> starts = {8};
    for (const Entry& e : entries) starts.push_back(starts.back() + 16 + (e.name.size() + 1) * 2 + 4 + e.data.size());
    const size_t b = starts[1], c = starts[2];
    auto withField = [&](size_t at, uint32_t v) {
        std::string bytes = whole;
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
        return bytes;
    };
    const std::u16string lostB = u"\\\\__ram\\data\\b";
    struct Case {
        const char* what;
        std::string archive;
        const char* back;  // which of a, b, c, d come back whole
        std::vector<std::u16string> lost;
        int unnamed;
    } cases[] = {
        {"cut inside the first file's bytes", whole.substr(0, 1000), "", {u"\\\\__ram\\a"}, 0},
        {"cut inside a header's fields", whole.substr(0, b + 10), "a", {}, 1},
        {"cut inside a name", whole.substr(0, b + 16 + 10), "a", {u"\\\\__r"}, 0},
        {"cut inside the last file's bytes", whole.substr(0, whole.size() - 20), "abc", {u"\\\\__ram\\d"}, 0},
        {"a piece missing in the middle", whole.substr(0, b + 100) + whole.substr(c + 30), "ad", {lostB}, 1},
        {"a size too large", withField(b + 8, 1500 + 700), "acd", {lostB}, 0},
        {"a size too small", withField(b + 8, 1000), "acd", {lostB}, 1},
        {"a size past 4 MB", withField(b + 8, 0x7FFFFFF0), "acd", {lostB}, 0},
        {"a name length too large", withField(b + 12, 9999), "acd", {lostB}, 0},
        {"an odd name length", withField(c + 12, 25), "abd", {u"\\\\__flash\\c"}, 0},
    };
    int kept = 0;
    for (const Case& k : cases) {
        MountedDisks disks;
        host.failures.clear();
        testsupport::WriteFile(folder / kArchiveFileName, k.archive);
        ArchiveRestoreReport report;
        EXPECT_TRUE(RestoreFileSysArchive(&report)) << k.what;
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::u16string& path = entries[i].name;
            if (std::strchr(k.back, 'a' + int(i))) {
                EXPECT_TRUE(FileBytes(path.c_str()) == entries[i].data) << k.what << ": file " << i;
                EXPECT_EQ(FileTime(path.c_str()), entries[i].time) << k.what << ": file " << i;
            } else {
                EXPECT_EQ(FileBytes(path.c_str()), "<absent>") << k.what << ": file " << i;
            }
        }
        EXPECT_EQ(report.lost, k.lost) << k.what;
        EXPECT_EQ(report.unnamed, k.unnamed) << k.what;
        EXPECT_TRUE(report.incomplete.empty()) << k.what;
        ASSERT_TRUE(report.damaged) << k.what;
        // Kept aside under a number of its own; the message names the copy and the files lost.
        const auto aside = folder / ("OstroFileSysArchive-damaged-" + std::to_string(++kept) + ".dat");
        EXPECT_EQ(report.keptAs, aside) << k.what;
        EXPECT_TRUE(testsupport::ReadFile(aside) == k.archive) << k.what;
        ASSERT_EQ(host.failures.size(), 1u) << k.what;
        EXPECT_NE(host.failures[0].find(aside.string()), std::string::npos) << host.failures[0];
        for (const std::u16string& name : report.lost)
            EXPECT_NE(host.failures[0].find(platform::Utf16ToUtf8(name)), std::string::npos) << host.failures[0];
        EXPECT_TRUE(RamDisk()->Check()) << k.what;
    }
    // A sound archive is restored without a word, and the save that follows replaces it, not the copies.
    {
        MountedDisks disks;
        host.failures.clear();
        testsupport::WriteFile(folder / kArchiveFileName, whole);
        ArchiveRestoreReport report;
        EXPECT_TRUE(RestoreFileSysArchive(&report));
        EXPECT_FALSE(report.damaged);
        EXPECT_TRUE(host.failures.empty());
        EXPECT_TRUE(SaveFileSysArchive());
    }
    // The save lists the RAM disk's files first.
    EXPECT_TRUE(testsupport::ReadFile(folder / kArchiveFileName) ==
                Archive(1, {entries[0], entries[1], entries[3], entries[2]}));
    EXPECT_TRUE(testsupport::ReadFile(folder / "OstroFileSysArchive-damaged-1.dat") == cases[0].archive);
    EXPECT_FALSE(
        std::filesystem::exists(folder / ("OstroFileSysArchive-damaged-" + std::to_string(kept + 1) + ".dat")));
}

unsigned ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file the firmware made in the folder is the user's alone: no regular file wider than 0600.
::testing::AssertionResult NothingWiderThan0600(const std::filesystem::path& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink() && (ModeOf(e.path()) & 077))
            return ::testing::AssertionFailure() << e.path() << " has mode 0" << std::oct << ModeOf(e.path());
    return ::testing::AssertionSuccess();
}

// A data folder in a sticky folder everyone may write, holding what another user put at the archive's name:
// a link to a file of the user's (an archive of the user's, readable by all, inside a private folder), or an
// archive of their own as a plain file. The start neither reads nor copies it (the user is told, naming it and
// why), and the end leaves it and writes the disks beside it, under a name of their own, 0600.
TEST(FwArchive, WhatAnotherUserPutAtTheArchiveIsNeitherReadNorReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link or a file to another user needs root";
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a planted link" : "another user's archive as a plain file");
        testsupport::TempFolder root;
        const auto shared = root / "shared", mine = root / "mine";
        std::filesystem::create_directories(shared);
        std::filesystem::create_directories(mine);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
        const std::string secret = Archive(1, {{5, 0, u"\\\\__ram\\private", "the user's own", 3}});
        testsupport::WriteFile(mine / "archive.dat", secret);
        ASSERT_EQ(::chmod((mine / "archive.dat").c_str(), 0644), 0);
        const auto planted = shared / kArchiveFileName;
        if (link)
            ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(mine / "archive.dat", planted));
        else
            ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(mine / "archive.dat", planted));
        const std::string why = link ? "a link of another user" : "another user's file";
        ArchiveHost host(shared);
        Kernel().hooks.runEventLoop = [] {
            EXPECT_EQ(FileBytes(u"\\\\__ram\\private"), "<absent>");
            FileStream s;
            ASSERT_TRUE(s.Create(u"\\\\__ram\\fresh", 5, 0, false));
            ASSERT_TRUE(s.Write("new", 3));
        };
        FirmwareMain();
        ASSERT_EQ(host.failures.size(), 2u);
        EXPECT_NE(host.failures[0].find(planted.string() + ": " + why), std::string::npos) << host.failures[0];
        const auto saved = shared / "OstroFileSysArchive-saved-1.dat";
        EXPECT_NE(host.failures[1].find(planted.string()), std::string::npos) << host.failures[1];
        EXPECT_NE(host.failures[1].find("the disks are saved as " + saved.string()), std::string::npos)
            << host.failures[1];
        EXPECT_EQ(link, std::filesystem::is_symlink(planted));
        EXPECT_TRUE(testsupport::ReadFile(planted) == secret);
        EXPECT_TRUE(testsupport::ReadFile(mine / "archive.dat") == secret);
        EXPECT_NE(testsupport::ReadFile(saved).find("new"), std::string::npos);
        EXPECT_EQ(ModeOf(saved), 0600u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 2) << "theirs and the saved disks";

        // The next start restores the disks saved beside it, says where from, and the end saves them back
        // there. A newer copy under a saved name that is another user's link is passed over: it is not the
        // user's own.
        const auto plantedCopy = shared / "OstroFileSysArchive-saved-7.dat";
        ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(mine / "archive.dat", plantedCopy));
        static int start = 0;
        for (start = 2; start <= 3; ++start) {
            SCOPED_TRACE(start);
            host.failures.clear();
            Kernel().hooks.runEventLoop = [] {
                EXPECT_EQ(FileBytes(u"\\\\__ram\\fresh"), "new");
                EXPECT_EQ(FileBytes(u"\\\\__ram\\private"), "<absent>");
                EXPECT_EQ(FileBytes(u"\\\\__ram\\second"), start == 3 ? "2" : "<absent>");
                FileStream s;
                if (start == 3) return;
                ASSERT_TRUE(s.Create(u"\\\\__ram\\second", 5, 0, false));
                ASSERT_TRUE(s.Write("2", 1));
            };
            FirmwareMain();
            ASSERT_EQ(host.failures.size(), 2u);
            EXPECT_NE(host.failures[0].find(planted.string()), std::string::npos) << host.failures[0];
            EXPECT_NE(host.failures[0].find("restored from " + saved.string()), std::string::npos) << host.failures[0];
            EXPECT_NE(host.failures[1].find(saved.string()), std::string::npos) << host.failures[1];
            EXPECT_EQ(FileBytesOf(saved, u"\\\\__ram\\second"), "2");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 3) << "no new copy at each start";
        }
        EXPECT_TRUE(testsupport::ReadFile(mine / "archive.dat") == secret);
        EXPECT_TRUE(testsupport::ReadFile(planted) == secret);
    }
}

// When nothing can be written in the data folder (a read-only file system here; a folder without write
// permission for other users), the end names the folder, not the last name it tried, and leaves the
// archive, or the link planted in its place, as it was.
TEST(FwArchive, AFolderWhereNothingCanBeWrittenIsNamed) {
    testsupport::TempFolder folder;
    const std::string archive = (folder / kArchiveFileName).string();
    const int code = testsupport::RunOnSmallFileSystem(folder.str(), 256 * 1024, [&] {
        for (const bool damaged : {false, true}) {
            const std::string old =
                damaged ? "not an archive at all" : Archive(1, {{5, 0, u"\\\\__ram\\kept", "k", 3}});
            testsupport::WriteFile(archive, old);
            ::chmod(archive.c_str(), 0600);
            if (::mount(nullptr, folder.str().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
            ArchiveHost host(folder.path());
            Kernel().hooks.runEventLoop = [] {
                FileStream s;
                if (s.Create(u"\\\\__ram\\new", 5, 0, false)) s.Write("n", 1);
            };
            FirmwareMain();
            if (::mount(nullptr, folder.str().c_str(), nullptr, MS_REMOUNT, nullptr) != 0) return 3;
            if (host.failures.empty()) return 4;
            const std::string& said = host.failures.back();
            if (said.find(folder.str() + ": nothing can be written in this folder") == std::string::npos) return 5;
            if (said.find("-saved-") != std::string::npos) return 6;
            if (testsupport::ReadFile(archive) != old) return 7;
        }
        return 0;
    });
    if (code == testsupport::kNoSmallFileSystem) GTEST_SKIP() << "no small file system here";
    EXPECT_EQ(code, 0);
}

// A damaged archive (readable by all) is kept aside as the user's alone (0600) under the first name that can
// be made: a dangling link another user planted at the first name is passed over. When no copy can be made
// (its write fails), the save at the end leaves the damaged archive as it is and writes the disks beside it,
// naming both.
TEST(FwArchive, ADamagedArchiveIsKeptUnderTheNextFreeNameOrLeftAsItIs) {
    const bool root = ::geteuid() == 0;
    const std::string damaged =
        Archive(1, {{5, 0, u"\\\\__ram\\a", std::string(3000, 'a'), 11}, {5, 0, u"\\\\__ram\\b", "bb", 12}})
            .substr(0, 2000);
    struct Case {
        const char* what;
        bool plantedLink, copyFails;
        const char* keptAs;  // empty: no copy
    } cases[] = {{"a link another user planted at the first name", true, false, "OstroFileSysArchive-damaged-2.dat"},
                 {"a copy that cannot be written", false, true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plantedLink && !root) continue;  // giving a link to another user needs root
        testsupport::TempFolder folder;
        if (root) {
            ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
        }
        const auto archive = folder / kArchiveFileName;
        testsupport::WriteFile(archive, damaged);
        ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
        const auto first = folder / "OstroFileSysArchive-damaged-1.dat";
        if (c.plantedLink) {
            std::filesystem::create_symlink(folder / "nowhere", first);
            ASSERT_EQ(::lchown(first.c_str(), 65534, 65534), 0);
        }
        ArchiveHost host(folder.path());
        {
            MountedDisks disks;
            ArchiveRestoreReport report;
            if (c.copyFails) platform::InjectFault(1);
            EXPECT_TRUE(RestoreFileSysArchive(&report));
            if (c.copyFails) {
                EXPECT_TRUE(platform::FaultFired());
            }
            platform::InjectFault(0);
            EXPECT_TRUE(report.damaged);
            EXPECT_EQ(report.keptAs, *c.keptAs ? folder / c.keptAs : std::filesystem::path());
            if (*c.keptAs) {
                EXPECT_TRUE(testsupport::ReadFile(folder / c.keptAs) == damaged);
                EXPECT_EQ(ModeOf(folder / c.keptAs), 0600u);
            }
            FileStream s;
            ASSERT_TRUE(s.Create(u"\\\\__ram\\fresh", 5, 0, false));
            ASSERT_TRUE(s.Write("new", 3));
            s.Close();
            ASSERT_EQ(host.failures.size(), 1u);
            EXPECT_NE(host.failures[0].find(*c.keptAs ? c.keptAs : "could not be kept aside"), std::string::npos)
                << host.failures[0];
            std::string error;
            EXPECT_TRUE(SaveFileSysArchive(&error)) << error;
        }
        if (c.plantedLink) {
            EXPECT_TRUE(std::filesystem::is_symlink(first));
            EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
        }
        if (*c.keptAs) {
            // The copy holds the damaged archive; the save replaced the archive as after any restore.
            EXPECT_TRUE(testsupport::ReadFile(folder / c.keptAs) == damaged);
            EXPECT_NE(testsupport::ReadFile(archive).find("new"), std::string::npos);
            EXPECT_EQ(ModeOf(archive), 0600u);  // not the damaged archive's 0644
            EXPECT_EQ(host.failures.size(), 1u);
        } else {
            // The only copy of the damaged archive stays as it was; the disks are beside it.
            const auto saved = folder / "OstroFileSysArchive-saved-1.dat";
            EXPECT_TRUE(testsupport::ReadFile(archive) == damaged);
            EXPECT_NE(testsupport::ReadFile(saved).find("new"), std::string::npos);
            EXPECT_EQ(ModeOf(saved), 0600u);
            ASSERT_EQ(host.failures.size(), 2u);
            EXPECT_NE(host.failures[1].find(archive.string()), std::string::npos) << host.failures[1];
            EXPECT_NE(host.failures[1].find(saved.string()), std::string::npos) << host.failures[1];
            ASSERT_EQ(::chmod(archive.c_str(), 0600), 0);  // the damaged original, left as it came
        }
        EXPECT_TRUE(NothingWiderThan0600(folder.path()));
    }
}

// The start's message about a damaged archive that could not be kept aside promises the disks beside it only
// where its folder takes a file: where nothing can be written there it says they cannot be saved there
// either (the end then says so too), instead of first promising them beside it.
TEST(FwArchive, TheMessageOfAnArchiveNotKeptAsideSaysWhereTheDisksCanGo) {
    testsupport::TempFolder folder;
    ArchiveRestoreReport report;
    report.damaged = true;
    report.unnamed = 1;
    const std::string writable = report.Message(folder / kArchiveFileName);
    EXPECT_NE(writable.find("so it is left as it is and the disks are saved beside it."), std::string::npos)
        << writable;
    // A folder below a file takes nothing, whoever runs the unit.
    const auto nowhere = folder.Put("file") / "data";
    const std::string unwritable = report.Message(nowhere / kArchiveFileName);
    EXPECT_EQ(unwritable.find("saved beside"), std::string::npos) << unwritable;
    EXPECT_NE(unwritable.find("as nothing can be written in " + nowhere.string() +
                              ", so it is left as it is, and the disks cannot be saved there when the unit ends."),
              std::string::npos)
        << unwritable;
}

// A name holding U+FFFF read back from the flash as empty, and an empty name opens its own folder: the
// save after such a restore walked the flash disk's root forever.
TEST(FwArchive, NamesTheFlashCannotHoldAreRefusedAndTheSaveEnds) {
    testsupport::TempFolder folder;
    ArchiveHost host(folder.path());
    MountedDisks disks;
    testsupport::WriteFile(folder / kArchiveFileName,
                           Archive(1, {{5, 0, u"\\\\__flash\\ok", "ok", 3},
                                       {5, 0, u"\\\\__flash\\\uFFFF\uFFFF", std::string(1500, 'x'), 3},
                                       {5, 0, u"\\\\__flash\\after", "a", 3}}));
    EXPECT_TRUE(RestoreFileSysArchive());
    EXPECT_EQ(FileBytes(u"\\\\__flash\\ok"), "ok");
    EXPECT_EQ(FileBytes(u"\\\\__flash\\after"), "a");  // the restore steps over an entry it cannot create
    FileStream s;
    EXPECT_FALSE(s.Create(u"\\\\__ram\\a\uFFFFb", 5, 0, false));
    EXPECT_FALSE(s.Create(u"\\\\__flash\\\uFFFF\\f", 5, 0, false));
    EXPECT_TRUE(SaveFileSysArchive());
    EXPECT_TRUE(testsupport::ReadFile(folder / kArchiveFileName) ==
                Archive(1, {{5, 0, u"\\\\__flash\\ok", "ok", 3}, {5, 0, u"\\\\__flash\\after", "a", 3}}));
}

TEST(FwArchive, AFailedSaveKeepsThePreviousArchive) {
    testsupport::TempFolder folder;
    ArchiveHost host(folder.path());
    MountedDisks disks;
    FileStream s;
    std::vector<uint8_t> bytes(3000, 7);
    ASSERT_TRUE(s.Create(u"\\a", 5, 0, false));
    ASSERT_TRUE(s.Write(bytes.data(), 3000));
    ASSERT_TRUE(s.Create(u"\\\\__flash\\b", 5, 0, false));
    ASSERT_TRUE(s.Write(bytes.data(), 3000));
    s.Close();
    testsupport::WriteFile(folder / kArchiveFileName, "the previous archive");
    const auto result = platform_test::RunFaultLoop(folder / kArchiveFileName, {folder.path()}, [] {
        std::string error;
        const bool saved = SaveFileSysArchive(&error);
        EXPECT_EQ(saved, error.empty());
        if (!saved) {
            EXPECT_NE(error.find(kArchiveFileName), std::string::npos) << error;
        }
        return saved;
    });
    EXPECT_GT(result.failurePoints, 2);
}

TEST(FwArchive, AFullDiskIsReportedAndTheOldArchiveStays) {
    testsupport::TempFolder folder;
    const std::string target = (folder / kArchiveFileName).string();
    const int code = testsupport::RunOnSmallFileSystem(folder.str(), 256 * 1024, [&] {
        const std::string old = Archive(1, {});
        testsupport::WriteFile(target, old);
        ArchiveHost host(folder.path());
        Kernel().hooks.runEventLoop = [] {
            std::vector<uint8_t> bytes(1024, 9);
            FileStream s;
            if (!s.Create(u"\\big", 5, 0, false)) return;
            for (int k = 0; k < 600; ++k) s.Write(bytes.data(), 1024);
        };
        FirmwareMain();
        if (host.failures.size() != 1 || host.failures[0].find(kArchiveFileName) == std::string::npos) return 1;
        return testsupport::ReadFile(target) == old ? 0 : 2;
    });
    if (code == testsupport::kNoSmallFileSystem) GTEST_SKIP() << "no small file system here";
    EXPECT_EQ(code, 0);
}

TEST(FwArchive, TheBackupFolderIsCopiedBackToItsPlaces) {
    MountedDisks disks;
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\backup\\settings\\s", 5, 3, false));
    ASSERT_TRUE(s.Write("set", 3));
    ASSERT_TRUE(s.SetTime(42));
    ASSERT_TRUE(s.Create(u"\\BACKUP\\x", 5, 0, false));
    ASSERT_TRUE(s.Write("x", 1));
    ASSERT_TRUE(s.Create(u"\\other\\y", 5, 0, false));
    FileStream tree;
    ASSERT_TRUE(tree.Open(u"\\\\__ram"));
    EXPECT_FALSE(RestoreBackupTree(tree));  // a folder
    EXPECT_EQ(FileBytes(u"\\settings\\s"), "set");
    EXPECT_EQ(FileTime(u"\\settings\\s"), 42u);
    EXPECT_EQ(FileBytes(u"\\x"), "x");
    FileStream other;
    ASSERT_TRUE(other.Open(u"\\other\\y"));
    EXPECT_FALSE(RestoreBackupTree(other));
}

TEST(FwDisks, AFailedAllocationNamesTheDiskAndEndsTheStart) {
    static bool loopRan;
    Kernel().hooks.runEventLoop = [] { loopRan = true; };
    static uint8_t anything;
    struct Case {
        uint32_t roomLeft;
        const char16_t* message;
    } cases[] = {{0, u"RAM disk"}, {0xC00020, u"flash disk"}};
    for (const Case& c : cases) {
        loopRan = false;
        // Everything from where blocks start is taken but the room left (the mapping is never touched).
        const uint32_t base = AddressSpace::kFirstBlockAddress + c.roomLeft;
        ASSERT_TRUE(Memory().Map(base, uint32_t((uint64_t(1) << 32) - base), &anything));
        FirmwareMain();
        Memory().Unmap(base);
        EXPECT_FALSE(loopRan);
        EXPECT_TRUE(Volumes().empty());
        EXPECT_EQ(RamDisk(), nullptr);
        EXPECT_EQ(Memory().Allocate(16), AddressSpace::kFirstBlockAddress);  // nothing left allocated
        Memory().Unmap(AddressSpace::kFirstBlockAddress);
    }
}

TEST(FwDisks, StartUpPausesAfterTheBootPictureTheFormatAndTheRestore) {
    static std::vector<uint16_t> pauses;
    pauses.clear();
    class Watcher : public FirmwareHost {
        void SleepMs(uint16_t ms) override { pauses.push_back(ms); }
    } host;
    SetHost(&host);
    FirmwareMain();
    SetHost(nullptr);
    EXPECT_EQ(pauses, (std::vector<uint16_t>{1500, 700, 700}));
}

// The line of start-up's messages while the format pauses: "Formatting Ram File System..." only on a start
// without an archive; with one, the files come back and only the restore is told.
TEST(FwDisks, TheFormatIsToldOnlyWhenNoArchiveBringsTheFilesBack) {
    testsupport::TempFolder folder("fwdisksformat");
    for (const bool archived : {false, true}) {
        SCOPED_TRACE(archived ? "an archive" : "no archive");
        if (archived) testsupport::WriteFile(folder / kArchiveFileName, Archive(1, {{5, 0, u"\\\\__ram\\x", "x", 0}}));
        // The ink on the message's line (y 5 up to the boot picture at 20) at each pause.
        class Watcher : public ArchiveHost {
        public:
            using ArchiveHost::ArchiveHost;
            std::vector<int> ink;
            void SleepMs(uint16_t) override {
                int n = 0;
                for (int y = 5; y < 20; ++y)
                    for (int x = 10; x < kLcdWidth; ++x)
                        n += (FrameBuffer()[y * kLcdStride + x / 4] >> (6 - 2 * (x % 4)) & 3) != 0;
                ink.push_back(n);
            }
        } host(folder.path());
        FirmwareMain();
        ASSERT_EQ(host.ink.size(), 3u);  // the boot picture, the format, the restore
        EXPECT_EQ(host.ink[0], 0);
        EXPECT_EQ(host.ink[1] > 0, !archived) << "the format's pause";
        EXPECT_GT(host.ink[2], 0) << "the restore's pause";
    }
}

TEST(FwDisks, ARamDiskThatFailsItsCheckAtStartIsFormattedAgain) {
    // The host's sleep after the restore is where the free list gets a loop: the check then fails.
    class Spoiler : public FirmwareHost {
    public:
        std::vector<uint16_t> pauses;
        void SleepMs(uint16_t ms) override {
            pauses.push_back(ms);
            if (pauses.size() != 3) return;
            const uint32_t head = RamDisk()->BlockAddress();
            uint32_t first = 0, second = 0;
            std::memcpy(&first, Memory().At(head, 4), 4);
            std::memcpy(&second, Memory().At(first, 4), 4);
            std::memcpy(Memory().At(second, 4), &first, 4);  // the second sector links back to the first
        }
    } host;
    static uint32_t freeInTheLoop;
    Kernel().hooks.runEventLoop = [] { freeInTheLoop = RamDisk()->FreeKB(); };
    SetHost(&host);
    FirmwareMain();
    SetHost(nullptr);
    EXPECT_EQ(host.pauses, (std::vector<uint16_t>{1500, 700, 700, 1000}));
    EXPECT_EQ(freeInTheLoop, 12128u);
}

}  // namespace
}  // namespace fw
