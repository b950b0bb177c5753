// Whole-device backup and restore on a stick (the device simulator's stick model on a FAT image): both
// disks come back byte for byte, empty disks write nothing, the questions, a drive that fills up keeps the
// old backup, and a backup that does not read whole is refused before anything is formatted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "files_fixture.h"

namespace fw {
namespace {

using fwtest::FileBytes;
using fwtest::WriteExperimentFile;
using Tree = std::map<std::u16string, std::string>;

// Every file under the path with its bytes, by its path below it.
void Collect(const std::u16string& path, const std::u16string& below, Tree& out) {
    FileStream folder;
    if (!folder.Open(path.c_str())) return;
    VolumeFindState state;
    while (folder.FindNext(&state)) {
        const std::u16string name = state.name.ToU16();
        if (state.type == kEntryTypeFolder)
            Collect(path + u"\\" + name, below + u"\\" + name, out);
        else
            out[below + u"\\" + name] = FileBytes(path + u"\\" + name);
    }
}
Tree TreeOf(const std::u16string& path) {
    Tree t;
    Collect(path, u"", t);
    return t;
}

class FwBackupRestore : public fwtest::FilesTest {
protected:
    void FillDisks() {
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Lab", {{3, u"Run 1", u"", 1060}}, 5000));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\DATA.BIN", {}, 70000));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\rundata\\deep\\RunS1M1R1", {}, 3000));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\datasheets\\Motion.sds", {}, 2500));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\experiments\\Kept", {}, 100));
    }
    std::u16string Backup() const { return StickRoot() + u"\\OstroBackup\\Default"; }
};

TEST_F(FwBackupRestore, ABackupRestoredAfterFormattingGivesBothDisksBackByteForByte) {
    FillDisks();
    PlugStick();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    const Tree ram = TreeOf(u"\\\\__ram"), flash = TreeOf(u"\\\\__flash");
    ASSERT_EQ(ram.size(), 3u);
    ASSERT_EQ(flash.size(), 2u);

    std::vector<std::u16string> shown = Answering(kKeyEnter, [&] { EXPECT_TRUE(app->BackupToUsb(true)); });
    EXPECT_TRUE(shown.empty()) << "no backup yet: nothing to ask";
    EXPECT_EQ(TreeOf(Backup() + u"\\__ram"), ram);
    EXPECT_EQ(TreeOf(Backup() + u"\\__flash"), flash);
    EXPECT_EQ(FileBytes(StickRoot() + u"\\OstroBackup\\Incoming"), "<absent>");

    RamDisk()->Format();
    FlashDisk()->Format();
    ASSERT_TRUE(TreeOf(u"\\\\__ram").empty());
    shown = Answering(kKeyEnter, [&] { EXPECT_TRUE(app->RestoreFromUsb(true)); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"This operation will overwrite all data and settings on this "
                                                 u"Ostro.  Are you sure you want to continue?"});
    EXPECT_EQ(TreeOf(u"\\\\__ram"), ram);
    EXPECT_EQ(TreeOf(u"\\\\__flash"), flash);

    // The restored settings take effect: the unit goes Home. A second backup asks first; Cancel leaves
    // the drive alone.
    Handle();
    EXPECT_EQ(App().currentAppType, kAppHome);
    app = OpenFiles();
    ASSERT_NE(app, nullptr);
    shown = Answering(kKeyEsc, [&] { EXPECT_FALSE(app->BackupToUsb(true)); });
    EXPECT_EQ(shown, std::vector<std::u16string>{
                         u"There is already backup data on the backup drive.  Would you like to overwrite it?"});
}

TEST_F(FwBackupRestore, EmptyDisksWriteNothingAndAMissingBackupRestoresNothing) {
    PlugStick();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    int popups = 0;
    host.onIdle = [&] {
        popups += dynamic_cast<PopupWindow*>(CurrentWindow()) != nullptr;
        return true;
    };
    EXPECT_TRUE(app->BackupToUsb(true));
    EXPECT_EQ(popups, 0);
    host.onIdle = nullptr;
    EXPECT_TRUE(TreeOf(StickRoot()).empty());
    EXPECT_FALSE(PathExists((StickRoot() + u"\\OstroBackup").c_str()));

    // No backup: without asking that is success and nothing changes; asked, the user hears why not.
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Lab", {}, 10));
    const Tree ram = TreeOf(u"\\\\__ram");
    std::vector<std::u16string> shown = Answering(kKeyEnter, [&] { EXPECT_TRUE(app->RestoreFromUsb(false)); });
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(TreeOf(u"\\\\__ram"), ram);
    shown = Answering(kKeyEnter, [&] { EXPECT_FALSE(app->RestoreFromUsb(true)); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"No Ostro backup was found on this USB storage."});
    EXPECT_EQ(TreeOf(u"\\\\__ram"), ram);
}

TEST_F(FwBackupRestore, AFlashOnlyBackupStillCountsAsABackup) {
    PlugStick();
    ASSERT_TRUE(WriteExperimentFile(Backup() + u"\\__flash\\datasheets\\Old.sds", {}, 10));
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Lab", {}, 10));
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    const std::vector<std::u16string> shown = Answering(kKeyEsc, [&] { EXPECT_FALSE(app->BackupToUsb(true)); });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_NE(FileBytes(Backup() + u"\\__flash\\datasheets\\Old.sds"), "<absent>");
    EXPECT_FALSE(PathExists((Backup() + u"\\__ram").c_str()));
}

TEST_F(FwBackupRestore, ADriveThatFillsUpKeepsTheOldBackup) {
    // A stick of 16 MB with about 3 MB free.
    testsupport::TempFolder dir;
    const std::filesystem::path img = dir.path() / "full.img", junk = dir.path() / "junk.bin";
    ASSERT_EQ(std::system(("mkfs.fat -C '" + img.string() + "' -S 512 -F 16 -n FULL 16384 >/dev/null 2>&1").c_str()),
              0);
    std::filesystem::resize_file((std::ofstream(junk), junk), 13u << 20);
    ASSERT_EQ(std::system(("mcopy -i '" + img.string() + "' '" + junk.string() + "' ::/junk.bin").c_str()), 0);
    std::ifstream in(img, std::ios::binary);
    stick = std::make_unique<fwtest::Stick>(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_NE(stick->Volume(), nullptr);
    const uint32_t freeKb = stick->Volume()->FreeKB();
    ASSERT_GT(freeKb, 2000u);
    ASSERT_LT(freeKb, 4000u);

    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Big 1", {}, (freeKb / 2 + 100) * 1024));
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->BackupToUsb(false));
    const Tree first = TreeOf(Backup());
    ASSERT_EQ(first.size(), 1u);

    // Beside the old one the new backup no longer fits: it fails, and the old one is still whole.
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Big 2", {}, 300 * 1024));
    const std::vector<std::u16string> shown = Answering(kKeyEnter, [&] { EXPECT_FALSE(app->BackupToUsb(false)); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Failed to back up all files."});
    EXPECT_EQ(TreeOf(Backup()), first);
    EXPECT_FALSE(PathExists((StickRoot() + u"\\OstroBackup\\Incoming").c_str())) << "the partial copy is gone";
}

TEST_F(FwBackupRestore, ABackupThatDoesNotReadWholeIsRefusedBeforeAnythingIsFormatted) {
    FillDisks();
    PlugStick();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->BackupToUsb(false));
    // The stick comes back with the backup's DATA.BIN claiming more bytes than its clusters hold.
    stick->storage.Detach();
    std::string image = stick->disk.Image();
    ASSERT_TRUE(fwtest::InflateFileSize(image, "DAT", 200000));
    stick = std::make_unique<fwtest::Stick>(image);
    ASSERT_NE(stick->Volume(), nullptr);
    app->OnStorageAttached();

    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Newer", {}, 10));
    const Tree ram = TreeOf(u"\\\\__ram"), flash = TreeOf(u"\\\\__flash");
    const std::vector<std::u16string> shown = Answering(kKeyEnter, [&] { EXPECT_FALSE(app->RestoreFromUsb(false)); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Failed to restore all files."});
    EXPECT_EQ(TreeOf(u"\\\\__ram"), ram);
    EXPECT_EQ(TreeOf(u"\\\\__flash"), flash);
}

}  // namespace
}  // namespace fw
