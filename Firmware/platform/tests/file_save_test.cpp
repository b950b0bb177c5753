// Whole-file saves: the target changes only when the new contents were written completely, on the RAM
// disk, a USB drive and the flash disk, and the temporary name never folds back onto the target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/platform/file_save.h"
#include "fw/platform/file_stream.h"
#include "mounted_disks.h"
#include "volume_fault_loop.h"
#include "record_bytes.h"

namespace fw {
namespace {

std::string Contents(const char16_t* path) {
    FileStream s;
    if (!s.Open(path)) return "<missing>";
    const std::vector<uint8_t> bytes = StreamBytes(s);
    return std::string(bytes.begin(), bytes.end());
}

bool SaveText(const char16_t* path, const std::string& text, bool complete = true) {
    return SaveWholeFile(path, 3, [&](FileStream& s) {
        s.Write(text.data(), uint16_t(text.size()));
        return complete;
    });
}

size_t EntriesIn(const char16_t* folder) {
    FileStream s;
    if (!s.Open(folder)) return 0;
    VolumeFindState state;
    size_t n = 0;
    while (s.FindNext(&state)) ++n;
    return n;
}

// The settings folder on the RAM disk and on a USB drive, and the settings file's path in each.
constexpr const char16_t* kSettingsFiles[] = {u"\\\\__ram\\settings\\OstroSettings",
                                              u"\\\\__usb\\settings\\OstroSettings"};
void MakeSettingsFolders() {
    FileStream folder;
    for (const char16_t* f : {u"\\\\__ram\\settings", u"\\\\__usb\\settings"})
        ASSERT_TRUE(folder.Create(f, kEntryTypeFolder, 0, false));
}

TEST(FwFileSave, ReplacesTheTargetOnlyWhenTheWriteCompleted) {
    MountedDisks disks;
    UsbDrive usb;
    MakeSettingsFolders();
    for (const char16_t* path : kSettingsFiles) {
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        EXPECT_TRUE(SaveText(path, "first"));
        EXPECT_EQ(Contents(path), "first");
        EXPECT_TRUE(SaveText(path, "second, longer"));
        EXPECT_EQ(Contents(path), "second, longer");
        // A write that reports itself incomplete keeps the old file and leaves no temporary file behind.
        EXPECT_FALSE(SaveText(path, "broken", false));
        EXPECT_EQ(Contents(path), "second, longer");
    }
    EXPECT_EQ(EntriesIn(u"\\\\__ram\\settings"), 1u);
    EXPECT_EQ(EntriesIn(u"\\\\__usb\\settings"), 1u);
}

TEST(FwFileSave, EveryFailedWriteOrRenameKeepsTheOldFile) {
    // The n-th write or rename fails, n = 1, 2, ... until a save meets no failure; the writer here ignores
    // its writes' results, as a careless one would.
    MountedDisks disks;
    UsbDrive usb;
    MakeSettingsFolders();
    for (const char16_t* path : kSettingsFiles) {
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        ASSERT_TRUE(SaveText(path, "old"));
        const std::string longer(3000, 'n');
        const int n = fwtest::RunVolumeFaultLoop(
            [&] {
                return SaveWholeFile(path, 3, [&](FileStream& s) {
                    for (size_t at = 0; at < longer.size(); at += 1000) s.Write(longer.data() + at, 1000);
                    return true;
                });
            },
            [&](int k) {
                EXPECT_EQ(Contents(path), "old") << k;
                EXPECT_EQ(EntriesIn(path[4] == u'r' ? u"\\\\__ram\\settings" : u"\\\\__usb\\settings"), 1u) << k;
            });
        EXPECT_EQ(n, 6) << "three writes, then two renames: the old file aside, the new one in its place";
        EXPECT_EQ(Contents(path), longer);
    }
}

TEST(FwFileSave, TheFlashDiskIsWrittenInPlace) {
    MountedDisks disks;
    const char16_t* path = u"\\\\__flash\\OstroSettings";
    EXPECT_TRUE(SaveText(path, "first"));
    EXPECT_TRUE(SaveText(path, "second"));
    // The flash disk keeps whole units: the text, then erased bytes.
    EXPECT_EQ(Contents(path).substr(0, 7), std::string("second\xFF"));
    EXPECT_EQ(EntriesIn(u"\\\\__flash"), 1u);
}

TEST(FwFileSave, TheTemporaryNameStaysApartFromLongTargets) {
    const std::u16string longest(kMaxNameChars, u'a');
    const WString temp = TemporarySaveName(longest.c_str());
    EXPECT_EQ(temp.GetLength(), kMaxNameChars);
    EXPECT_NE(std::u16string(temp.View()), longest);
    EXPECT_EQ(std::u16string(TemporarySaveName(u"OstroSettings").View()), u"OstroSettings.new~");

    MountedDisks disks;
    const std::u16string path = u"\\" + longest;
    EXPECT_TRUE(SaveText(path.c_str(), "one"));
    EXPECT_TRUE(SaveText(path.c_str(), "two"));
    EXPECT_EQ(Contents(path.c_str()), "two");
}

}  // namespace
}  // namespace fw
