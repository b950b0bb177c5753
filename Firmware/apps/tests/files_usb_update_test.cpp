// The datasheet update from a stick's firmware folder: sheets, weights and language files of any case
// replace the flash disk's datasheets, other files stay behind, a backup on the stick is offered first,
// and a copy that fails ends the update without its success message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "fw/platform/flash_driver.h"
#include "fw/ui/chords.h"
#include "platform/bytes.h"

namespace fw {
namespace {

using fwtest::FileBytes;
using fwtest::WriteExperimentFile;

#ifdef VX_DATASHEET_DIR
std::string StagedSheet(const char* name) {
    std::ifstream in(std::filesystem::path(VX_DATASHEET_DIR) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
#else
std::string StagedSheet(const char*) { return {}; }
#endif

bool PutFile(const std::u16string& path, const std::string& bytes) {
    FileStream s;
    if (!s.Create(path.c_str(), 0, 0, true)) return false;
    for (size_t done = 0; done < bytes.size(); done += 1024)
        if (!s.Write(bytes.data() + done, uint16_t(std::min<size_t>(1024, bytes.size() - done)))) return false;
    return true;
}

class FwUsbUpdate : public fwtest::FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        sheet = StagedSheet("DataloggerTemperature.sds");
        ASSERT_FALSE(sheet.empty()) << "the staged sheets";
        PlugStick();
        const std::u16string folder = StickRoot() + u"\\OstroFirmware\\";
        ASSERT_TRUE(PutFile(folder + u"TEMPERATURE.SDS", sheet));
        ASSERT_TRUE(PutFile(folder + u"enu.Lang", "language"));
        ASSERT_TRUE(PutFile(folder + u"weights.swr", "weights"));
        ASSERT_TRUE(PutFile(folder + u"readme.txt", "not a sheet"));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\datasheets\\Old.sds", {}, 10));
    }
    std::string sheet;
};

TEST_F(FwUsbUpdate, SheetsWeightsAndLanguagesOfAnyCaseReplaceTheFlashDatasheets) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    // Events that were waiting when the update began are dropped.
    App().experimentName = u"Kept";
    Post(kEventMenuCommand, kFilesNew);
    const std::vector<std::u16string> shown =
        Answering(kKeyEnter, [&] { EXPECT_TRUE(app->UpdateDatasheetsFromUsb()); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Successful Firmware Upgrade"});
    EXPECT_EQ(FileBytes(u"\\\\__flash\\datasheets\\TEMPERATURE.SDS"), sheet);
    EXPECT_EQ(FileBytes(u"\\\\__flash\\datasheets\\enu.Lang"), "language");
    EXPECT_EQ(FileBytes(u"\\\\__flash\\datasheets\\weights.swr"), "weights");
    EXPECT_EQ(FileBytes(u"\\\\__flash\\datasheets\\readme.txt"), "<absent>");
    EXPECT_EQ(FileBytes(u"\\\\__flash\\datasheets\\Old.sds"), "<absent>");
    Handle();
    EXPECT_EQ(App().experimentName.ToU16(), u"Kept") << "no new experiment was started";
}

TEST_F(FwUsbUpdate, AStickMarkedForRestoreUpdatesInDataFilesOnceAndLosesItsMark) {
    const std::u16string marker = StickRoot() + u"\\AutoRestore";
    ASSERT_TRUE(PutFile(marker, std::string("\x34\x12\x01\x00", 4)));
    // The stick's notice reaches the core while Home shows: Data Files comes up and runs the update.
    const std::vector<std::u16string> shown = Answering(kKeyEnter, [] { App().OnStorageAttached(); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Successful Firmware Upgrade"});
    EXPECT_NE(dynamic_cast<DataFilesApp*>(CurrentWindow()), nullptr);
    EXPECT_EQ(FileBytes(u"\\\\__flash\\datasheets\\TEMPERATURE.SDS"), sheet);
    EXPECT_FALSE(PathExists(marker.c_str())) << "the mark goes once the update ran";
    // Without the mark, the next notice changes nothing.
    const std::vector<std::u16string> again = Answering(kKeyEnter, [] { App().OnStorageAttached(); });
    EXPECT_TRUE(again.empty());
}

TEST_F(FwUsbUpdate, ABackupOnTheStickIsOfferedFirst) {
    ASSERT_TRUE(WriteExperimentFile(StickRoot() + u"\\OstroBackup\\Default\\__ram\\experiments\\Lab", {}, 10));
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    const std::vector<std::u16string> shown = Answering(kKeyEsc, [&] { EXPECT_TRUE(app->UpdateDatasheetsFromUsb()); });
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"A Ostro Backup was found on the USB storage device.  Would you "
                                                  u"like to restore this Ostro?",
                                                  u"Successful Firmware Upgrade"}));
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), "<absent>") << "No restores nothing";
}

TEST_F(FwUsbUpdate, ACopyThatFailsEndsTheUpdateWithoutSuccess) {
    stick->Volume()->Flush();
    stick->storage.Detach();
    std::string image = stick->disk.Image();
    ASSERT_TRUE(fwtest::InflateFileSize(image, "TEM", 100000));
    stick = std::make_unique<fwtest::Stick>(image);
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    std::vector<std::u16string> shown = Answering(kKeyEnter, [&] { EXPECT_FALSE(app->UpdateDatasheetsFromUsb()); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Datasheet file 'TEMPERATURE.SDS' copy failed"});

    stick.reset();
    shown = Answering(kKeyEnter, [&] { EXPECT_FALSE(app->UpdateDatasheetsFromUsb()); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Could not find file system for the datasheet update"});
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// The firmware upgrade from a stick's "\OstroFirmware": which images load by their "Version-" headers,
// the upgrade table's words and stamp, and the marker file left on the stick.
class FwUsbUpgrade : public fwtest::FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        InstallPopupHooks();
        PlugStick();
        folder = StickRoot() + u"\\OstroFirmware\\";
        // S-records that only name their start: the boot loader at 0x20000000, the firmware at 0x10000000.
        ASSERT_TRUE(PutFile(folder + u"ostroBootx.srec", "S70520000000DA\r\n"));
        ASSERT_TRUE(PutFile(folder + u"ostroMsp430.srec", "Version-0102\r\nS90380007C\r\n"));
        ASSERT_TRUE(PutFile(folder + u"ostroFpga.rbf", std::string(1000, '\x5A')));
        ASSERT_TRUE(PutFile(folder + u"ostro.srec", "Version-0144\r\nS70510000000EA\r\n"));
    }
    // Runs the upgrade answering the backup question with No; the messages shown.
    std::vector<std::u16string> Upgrade(DataFilesApp* app, bool force) {
        std::vector<std::u16string> shown;
        host.onIdle = [&shown] {
            if (auto* m = dynamic_cast<MessagePopup*>(CurrentWindow())) {
                shown.push_back(m->message.ToU16());
                if (m->buttons & kButtonNo)
                    Post(kEventMenuCommand, kButtonNo);
                else
                    Press(kKeyEnter);
            }
            return true;
        };
        EXPECT_FALSE(app->UpgradeFirmwareFromUsb(force));
        host.onIdle = nullptr;
        return shown;
    }
    static uint32_t Word(const DataFilesApp* app, int offset) { return platform::LoadLe32(app->upgradeTable + offset); }
    std::u16string folder;
};

TEST_F(FwUsbUpgrade, NewerAndHeaderlessImagesLoadAndTheMarkerCarriesTheStamp) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    std::vector<std::u16string> shown = Upgrade(app, false);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], GetUiText(465));
    EXPECT_EQ(shown[1], u"Simulated jump to extended boot loader");
    // No power manager answered: its image, which has a header, stays; the headerless FPGA core loads; the
    // firmware 1.44 is not newer than the installed 1.44.
    EXPECT_EQ(Word(app, 16), 0u);
    EXPECT_EQ(Word(app, 32), FirmwareImageRow(1).stagingAddress);
    EXPECT_EQ(Word(app, 36), 1000u);
    EXPECT_EQ(Word(app, 48), 0u);
    const uint32_t stamp = Word(app, 80);
    EXPECT_EQ(stamp >> 16, 1u);
    EXPECT_EQ(FileBytes(StickRoot() + u"\\AutoRestore"), std::string(reinterpret_cast<const char*>(&stamp), 4));

    // Firmware 1.45 is newer; the marker that is there already stays as it was.
    ASSERT_TRUE(PutFile(folder + u"ostro.srec", "Version-0145\r\nS70510000000EA\r\n"));
    shown = Upgrade(app, false);
    EXPECT_EQ(Word(app, 48), FirmwareImageRow(2).stagingAddress);
    EXPECT_EQ(Word(app, 56), 0x10000000u) << "the start address";
    EXPECT_EQ(Word(app, 60), FirmwareImageRow(2).imageBase);
    EXPECT_EQ(FileBytes(StickRoot() + u"\\AutoRestore"), std::string(reinterpret_cast<const char*>(&stamp), 4));

    // Forced (the chord esc,9,9): every image, whatever its version.
    ASSERT_TRUE(PutFile(folder + u"ostro.srec", "Version-0144\r\nS70510000000EA\r\n"));
    host.onIdle = [] {
        if (auto* m = dynamic_cast<MessagePopup*>(CurrentWindow()))
            Post(kEventMenuCommand, (m->buttons & kButtonNo) ? kButtonNo : kButtonOk);
        return true;
    };
    Post(kEventKeyChord, uint16_t(ChordCode(kKeyDigit0 + 9, kKeyDigit0 + 9)), 0);
    Handle();
    host.onIdle = nullptr;
    EXPECT_EQ(Word(app, 16), FirmwareImageRow(0).stagingAddress);
    EXPECT_EQ(Word(app, 32), FirmwareImageRow(1).stagingAddress);
    EXPECT_EQ(Word(app, 48), FirmwareImageRow(2).stagingAddress);
}

TEST_F(FwUsbUpgrade, AMissingBootLoaderOrACancelStopsBeforeTheTable) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    const std::vector<std::u16string> cancelled =
        Answering(kKeyEsc, [&] { EXPECT_FALSE(app->UpgradeFirmwareFromUsb(false)); });
    EXPECT_EQ(cancelled.size(), 1u);
    FileStream gone;
    ASSERT_TRUE(gone.Open((folder + u"ostroBootx.srec").c_str()));
    ASSERT_TRUE(gone.Delete(false));
    const std::vector<std::u16string> shown = Upgrade(app, true);
    EXPECT_EQ(shown.back(), u"Could not find extended bootloader 'ostroBootx.srec'");
    EXPECT_EQ(Word(app, 80), 0u);
    EXPECT_EQ(FileBytes(StickRoot() + u"\\AutoRestore"), "<absent>");
}

TEST_F(FwUsbUpgrade, OffMainsAnEmptyBatteryRefusesTheUpgrade) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    Kernel().battery.onAcPower = 0;  // the gauge reads an empty battery in the simulator
    const std::vector<std::u16string> shown =
        Answering(kKeyEnter, [&] { EXPECT_FALSE(app->UpgradeFirmwareFromUsb(false)); });
    Kernel().battery.onAcPower = 1;
    ASSERT_EQ(shown.size(), 1u) << "the refusal alone, no backup question";
    EXPECT_NE(shown[0].find(u"battery"), std::u16string::npos);
    EXPECT_EQ(Word(app, 80), 0u) << "nothing loaded";
}

}  // namespace
}  // namespace fw
