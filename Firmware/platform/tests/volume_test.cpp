// Paths over the volume list and the file stream's operations on the RAM and flash disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/file_stream.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/kernel.h"
#include "mounted_disks.h"

namespace fw {
namespace {

// Checks how paths pick a volume and an entry on it, and how a file stream behaves on the RAM and
// flash disks. Each test sets up its own mounted disks, then works through streams: a path that
// names a volume moves the stream there, and a path without one stays on the volume the stream
// used last. The first group covers name lookup, listing, registration and deletion; the second
// covers position, status, typed values, copying and mapped reads. Several steps depend on the
// position, status or clock value left by the step before, so their order matters.
std::u16string Text(const WString& s) { return s.ToU16(); }

TEST(FwVolumes, VolumeNamesMatchAsCaseBlindPrefixesInListOrder) {
    MountedDisks disks;
    FileStream folder;
    ASSERT_TRUE(folder.Create(u"\\\\__ram\\sounds", kEntryTypeFolder, 0, false));
    ASSERT_TRUE(folder.Create(u"\\\\__flash\\sounds", kEntryTypeFolder, 0, false));
    // The folder "nosuch" is made on the way to its entry x. The table needs it there: a path
    // naming an unknown volume "nosuch" falls back to the RAM disk with that name kept as the
    // first folder.
    ASSERT_TRUE(folder.Create(u"\\\\__ram\\nosuch\\x", 7, 0, false));
    ASSERT_TRUE(folder.Create(u"\\\\__ram\\xyz", kEntryTypeFolder, 0, false));
    struct Case {
        const char16_t* path;
        Volume* volume;
        const char16_t* full;
    } cases[] = {
        {u"\\\\__RAM\\sounds", RamDisk(), u"\\sounds"},
        {u"\\\\__ram\\SOUNDS", RamDisk(), u"\\sounds"},
        {u"\\\\__Flash\\sounds", FlashDisk(), u"\\sounds"},
        {u"\\\\__ramxyz", RamDisk(), u"\\xyz"},         // the name matches as a prefix
        {u"\\\\nosuch\\x", RamDisk(), u"\\nosuch\\x"},  // no volume of that name: the RAM disk
        {u"\\sounds", RamDisk(), u"\\sounds"},          // a fresh stream starts on the RAM disk
    };
    // Each case gets a new stream, because a reused one would carry its last volume into the path
    // that names none.
    for (const Case& c : cases) {
        FileStream s;
        // Copying each character into a narrow string is enough for the failure message, as the
        // paths are plain ASCII.
        EXPECT_TRUE(s.Open(c.path)) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        EXPECT_EQ(s.GetVolume(), c.volume);
        EXPECT_EQ(Text(s.GetName(true, false)), c.full);
    }
    // A stream stays on the volume it used last, also after Close.
    FileStream s;
    ASSERT_TRUE(s.Open(u"\\\\__flash\\sounds"));
    s.Close();
    // The same path resolved to the RAM disk for a fresh stream in the table above; here it must
    // follow the stream to the flash disk.
    ASSERT_TRUE(s.Open(u"\\sounds"));
    EXPECT_EQ(s.GetVolume(), FlashDisk());
    // The full name with the volume opens the same entry from any stream.
    FileStream again;
    ASSERT_TRUE(again.Open(s.GetName(true, true).c_str()));
    EXPECT_EQ(again.GetHandle(), s.GetHandle());
    EXPECT_EQ(Text(s.GetName(true, true)), u"\\\\__flash\\sounds");
}

TEST(FwVolumes, OneBackslashListsTheVolumesInOrder) {
    MountedDisks disks;
    FileStream s;
    ASSERT_TRUE(s.Open(u"\\"));
    // The list of volumes itself belongs to no volume, so the stream is open while its volume is
    // null.
    EXPECT_EQ(s.GetVolume(), nullptr);
    VolumeFindState state;
    std::vector<std::u16string> names;
    while (s.FindNext(&state)) {
        names.push_back(Text(state.name));
        EXPECT_EQ(state.type, kEntryTypeFolder);
        EXPECT_EQ(state.size, 0u);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"__ram", u"__flash"}));
    // With no state to continue from, the search reports failure.
    EXPECT_FALSE(s.FindNext(nullptr));
}

TEST(FwVolumes, LongElementsAreCutButTheRestOfThePathStillCounts) {
    MountedDisks disks;
    const std::u16string longName(40, u'L');
    // An element keeps its first 31 characters, so the 40 letters shrink to these.
    const std::u16string cut(31, u'L');
    // The casts give the braced list one element type, so that both disks can go through the same
    // loop.
    for (Volume* v : {static_cast<Volume*>(RamDisk()), static_cast<Volume*>(FlashDisk())}) {
        const std::u16string root = u"\\\\" + Text(v->GetName()) + u"\\";
        FileStream a, b;
        ASSERT_TRUE(a.Create((root + longName + u"\\a").c_str(), 5, 0, false));
        // Replacing is off, so this would fail if the cut also dropped what follows the long
        // element: both paths would then name one file.
        ASSERT_TRUE(b.Create((root + longName + u"\\b").c_str(), 5, 0, false));
        EXPECT_NE(a.GetHandle(), b.GetHandle());  // two paths, two files
        EXPECT_EQ(Text(a.GetName(true, false)), u"\\" + cut + u"\\a");
        FileStream c;
        EXPECT_TRUE(c.Open((root + cut + u"\\b").c_str()));
        EXPECT_EQ(c.GetHandle(), b.GetHandle());
    }
}

TEST(FwVolumes, TheListHoldsEachVolumeOnceAndFindsUsbDrivesByKind) {
    MountedDisks disks;
    EXPECT_EQ(GetUsbDriveVolume(0), nullptr);
    // Registering a volume that is already listed changes nothing, so the count stays at two.
    RegisterVolume(RamDisk());
    EXPECT_EQ(Volumes().size(), 2u);
    {
        // The drive is in the list for as long as this object lives, and the block's end takes it
        // out again. The streams are declared after it and so are destroyed first, while their
        // volume still exists.
        UsbDrive usb;
        EXPECT_EQ(GetUsbDriveVolume(0), &usb);
        EXPECT_EQ(GetUsbDriveVolume(1), nullptr);
        // A stream on the drive creates there by a path without volume; a fresh stream on the RAM disk.
        FileStream onDrive, fresh;
        ASSERT_TRUE(onDrive.OpenUsbDrive(0));
        // The trailing backslash is not part of the name: the entry is found below without it.
        ASSERT_TRUE(onDrive.Create(u"\\OstroBackup\\Default\\", 9, 0, false));
        EXPECT_EQ(onDrive.GetVolume(), &usb);
        EXPECT_TRUE(VolumeHasPath(&usb, u"\\OstroBackup\\Default"));
        EXPECT_FALSE(VolumeHasPath(nullptr, u"\\OstroBackup\\Default"));
        // The path is the one just created and replacing is off, so success already shows that
        // this stream works on another volume.
        ASSERT_TRUE(fresh.Create(u"\\OstroBackup\\Default\\", 9, 0, false));
        EXPECT_EQ(fresh.GetVolume(), RamDisk());
    }
    EXPECT_EQ(Volumes().size(), 2u);
    EXPECT_FALSE(FileStream().OpenUsbDrive(0));
}

TEST(FwVolumes, DeletePathAndPathExists) {
    MountedDisks disks;
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\\\__flash\\d\\f", 5, 0, false));
    s.Close();
    EXPECT_TRUE(PathExists(u"\\\\__flash\\d\\f"));
    // A missing file in an existing folder is reported as a failure, not as already deleted.
    EXPECT_FALSE(DeletePath(u"\\\\__flash\\d\\nothing"));
    EXPECT_TRUE(DeletePath(u"\\\\__flash\\d\\f"));
    EXPECT_FALSE(PathExists(u"\\\\__flash\\d\\f"));
    // Deleting the last file leaves its folder in place.
    EXPECT_TRUE(PathExists(u"\\\\__flash\\d"));
}

TEST(FwFileStream, SeekStaysInsideTheFile) {
    MountedDisks disks;
    for (const char16_t* path : {u"\\\\__ram\\f", u"\\\\__flash\\f"}) {
        FileStream s;
        ASSERT_TRUE(s.Create(path, 5, 0, false));
        ASSERT_TRUE(s.Write("0123456789", 10));
        if (s.GetVolume() == FlashDisk()) {
            ASSERT_TRUE(s.SetSize(10));
        }
        // The cases run in order on one stream, each from the position the last one left. A seek
        // to the size, 10, is allowed and 11 is not; from 9, a step of -10 would land on -1, so it
        // is refused and the position stays 9.
        struct Case {
            int64_t offset;
            bool relative, ok;
            uint32_t position;
        } cases[] = {{10, false, true, 10}, {11, false, false, 10}, {-1, true, true, 9},
                     {-10, true, false, 9}, {0, false, true, 0},    {-1, false, false, 0}};
        for (const Case& c : cases) {
            EXPECT_EQ(s.Seek(c.offset, c.relative), c.ok) << c.offset;
            EXPECT_EQ(s.GetPosition(), c.position) << c.offset;
        }
        ASSERT_TRUE(s.Seek(10, false));
        EXPECT_TRUE(s.IsEof());
    }
    // A stream that was never opened refuses even a seek to 0, and does not count as being at its
    // end.
    EXPECT_FALSE(FileStream().Seek(0, false));
    EXPECT_FALSE(FileStream().IsEof());
}

TEST(FwFileStream, CreateReplacesOnlyWhenAsked) {
    MountedDisks disks;
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\data\\f", 5, 0x11, false));
    ASSERT_TRUE(s.WriteU32(7));
    // The existing file blocks the creation, and the status for that is the same "not found" as
    // for a failed open.
    EXPECT_FALSE(s.Create(u"\\data\\f", 6, 0, false));
    EXPECT_EQ(s.GetStatus(), kStreamNotFound);
    ASSERT_TRUE(s.Create(u"\\data\\f", 6, 0x22, true));
    EXPECT_EQ(s.GetStatus(), kStreamOk);
    EXPECT_EQ(s.GetType(), 6u);
    EXPECT_EQ(s.GetAttributes(), 0x22u);
    EXPECT_EQ(s.GetSize(), 0u);
    // An empty path fails and leaves the status.
    EXPECT_FALSE(s.Create(u"", 5, 0, false));
    EXPECT_EQ(s.GetStatus(), kStreamOk);
    EXPECT_FALSE(s.Open(u"\\data\\f\\below"));  // through a file
    EXPECT_EQ(s.GetStatus(), kStreamNotFound);
}

TEST(FwFileStream, TypedValuesAreLittleEndianAndTargetsAligned) {
    MountedDisks disks;
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\v", 5, 0, false));
    // The clock is set after the file is created, so the time read below can come only from the
    // writes.
    Kernel().systemSeconds.store(1234);
    ASSERT_TRUE(s.WriteU8(0x01));
    ASSERT_TRUE(s.WriteU16(0x0302));
    ASSERT_TRUE(s.WriteU32(0x07060504));
    ASSERT_TRUE(s.WriteText(u"ab"));
    ASSERT_TRUE(s.WriteChars(u"cd"));
    // This overwrites bytes 3 to 6, the earlier 0x07060504, and leaves the position alone: 1 + 2 +
    // 4 + 6 (two characters and the NUL) + 4 = 17.
    ASSERT_TRUE(s.WriteU32At(0xAABBCCDD, 3));
    EXPECT_EQ(s.GetPosition(), 17u);
    EXPECT_EQ(s.GetTime(), 1234u);  // writing stamps the file
    const uint8_t want[] = {0x01, 0x02, 0x03, 0xDD, 0xCC, 0xBB, 0xAA, 'a', 0, 'b', 0, 0, 0, 'c', 0, 'd', 0};
    // Four spare bytes let the read ask for more than the file holds, so the count shows the true
    // length.
    uint8_t got[sizeof want + 4] = {};
    uint32_t at = 0;
    uint16_t count = 0;
    ASSERT_TRUE(s.ReadAt(got, sizeof got, &at, &count));
    EXPECT_EQ(count, sizeof want);
    EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);

    // The aligned buffer makes target + 1 an odd address for certain, which is misaligned for both
    // the 16-bit and the 32-bit read.
    alignas(4) uint8_t target[8] = {};
    ASSERT_TRUE(s.Seek(1, false));
    EXPECT_TRUE(s.ReadU16(reinterpret_cast<uint16_t*>(target + 1)));  // read anyway, status 4
    EXPECT_EQ(s.GetStatus(), kStreamMisaligned);
    EXPECT_EQ(target[1], 0x02);
    EXPECT_EQ(target[2], 0x03);
    // Opening again puts the position back to 0, which the refused read must leave there.
    ASSERT_TRUE(s.Open(u"\\v"));
    EXPECT_FALSE(s.ReadU32(reinterpret_cast<uint32_t*>(target + 1)));  // refused, nothing read
    EXPECT_EQ(s.GetStatus(), kStreamMisaligned);
    EXPECT_EQ(s.GetPosition(), 0u);
    uint32_t word = 0;
    ASSERT_TRUE(s.ReadU32(&word));
    // Bytes 01 02 03 DD, lowest first; the DD is the first byte of the value written at offset 3.
    EXPECT_EQ(word, 0xDD030201u);

    char16_t text[3];
    // Offset 7 is where the text starts, after the 1, 2 and 4 byte values.
    ASSERT_TRUE(s.Seek(7, false));
    EXPECT_TRUE(s.ReadText(text, 3));
    EXPECT_EQ(std::u16string(text), u"ab");
    ASSERT_TRUE(s.Seek(7, false));
    EXPECT_FALSE(s.ReadText(text, 2));  // cut: the last character stored becomes the NUL
    EXPECT_EQ(std::u16string(text), u"a");
    EXPECT_FALSE(s.ReadText(text, 0));
}

// Texts longer than the pieces they are handed to the volume in land whole, in order, little-endian; the
// characters alone, or with their NUL.
TEST(FwFileStream, LongTextsLandWholeAsUtf16) {
    MountedDisks disks;
    std::u16string text;
    // The values run from 0x20 to at most 0x301F, so no NUL ends the text early and both bytes of
    // a character get used.
    for (int i = 0; i < 700; ++i) text += char16_t(0x20 + i * 37 % 0x3000);
    for (const bool withNul : {false, true}) {
        FileStream s;
        // Replacing is on because the second pass creates the same file again.
        ASSERT_TRUE(s.Create(u"\\t", 5, 0, true));
        ASSERT_TRUE(withNul ? s.WriteText(text.c_str()) : s.WriteChars(text.c_str()));
        std::vector<uint8_t> want;
        for (char16_t c : text) want.insert(want.end(), {uint8_t(c), uint8_t(c >> 8)});
        if (withNul) want.insert(want.end(), {0, 0});
        std::vector<uint8_t> got(want.size() + 4);
        uint32_t at = 0;
        uint16_t count = 0;
        ASSERT_TRUE(s.ReadAt(got.data(), uint16_t(got.size()), &at, &count));
        got.resize(count);
        EXPECT_EQ(got, want) << "with NUL " << withNul;
    }
    FileStream s;
    ASSERT_TRUE(s.Create(u"\\e", 5, 0, true));
    EXPECT_FALSE(s.WriteChars(u""));  // nothing to write is no write
    EXPECT_EQ(s.GetSize(), 0u);
}

TEST(FwFileStream, CopyFromTakesTheBytesAndTheTimeAndKeepsTheSourcePosition) {
    MountedDisks disks;
    std::vector<uint8_t> bytes(300);
    // The values wrap at 256, and the 300 bytes run past one full cycle.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    FileStream source, copy;
    ASSERT_TRUE(source.Create(u"\\src", 5, 0, false));
    ASSERT_TRUE(source.Write(bytes.data(), uint16_t(bytes.size())));
    // The time is set after the write, since writing stamps the file with the clock.
    ASSERT_TRUE(source.SetTime(99));
    // A position inside the file shows two things: the copy still starts from byte 0, and the
    // source returns to 17 afterwards.
    ASSERT_TRUE(source.Seek(17, false));
    Kernel().systemSeconds.store(5000);
    ASSERT_TRUE(copy.Create(u"\\\\__flash\\dst", 5, 0, false));
    EXPECT_TRUE(copy.CopyFrom(source));
    EXPECT_EQ(source.GetPosition(), 17u);
    ASSERT_TRUE(copy.SetSize(300));
    std::vector<uint8_t> back(300);
    ASSERT_TRUE(copy.Seek(0, false));
    ASSERT_TRUE(copy.Read(back.data(), 300));
    EXPECT_EQ(back, bytes);
    // The flash disk takes a time once: the first write stamped it, so the copy's stamp is that one.
    EXPECT_EQ(copy.GetTime(), 5000u);
    FileStream ramCopy;
    ASSERT_TRUE(ramCopy.Create(u"\\dst", 5, 0, false));
    EXPECT_TRUE(ramCopy.CopyFrom(source));
    EXPECT_EQ(ramCopy.GetTime(), 99u);
}

TEST(FwFileStream, MapReadPointsIntoTheDiskUpToTheEndOfItsUnit) {
    MountedDisks disks;
    std::vector<uint8_t> bytes(1500, 0x5A);
    for (const char16_t* path : {u"\\\\__ram\\m", u"\\\\__flash\\m"}) {
        FileStream s;
        ASSERT_TRUE(s.Create(path, 5, 0, false));
        ASSERT_TRUE(s.Write(bytes.data(), uint16_t(bytes.size())));
        if (s.GetVolume() == FlashDisk()) {
            ASSERT_TRUE(s.SetSize(1500));
        }
        // From 1000 the first map stops at the unit boundary at 1024, giving 24 bytes. A limit of
        // 0 means as far as possible, and each map moves the position on: 100 more reach 1124, the
        // last 376 reach the size of 1500, and a further map fails.
        ASSERT_TRUE(s.Seek(1000, false));
        void* data = nullptr;
        uint16_t count = 0;
        ASSERT_TRUE(s.MapRead(&data, 0, &count));
        EXPECT_EQ(count, 24);
        EXPECT_EQ(*static_cast<uint8_t*>(data), 0x5A);
        ASSERT_TRUE(s.MapRead(&data, 100, &count));
        EXPECT_EQ(count, 100);
        ASSERT_TRUE(s.MapRead(&data, 0, &count));
        EXPECT_EQ(count, 376);  // to the size in the last unit
        EXPECT_FALSE(s.MapRead(&data, 0, &count));
    }
    FileStream closed;
    void* data = nullptr;
    EXPECT_FALSE(closed.MapRead(&data, 0, nullptr));
    EXPECT_EQ(closed.GetStatus(), kStreamNotFound);
}

}  // namespace
}  // namespace fw
