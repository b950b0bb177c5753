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
