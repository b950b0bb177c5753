// Closing wayvin-ostro when its disks' archive cannot be saved (its path has become a folder): the user is
// told that the datalogger's files were not kept and where, and chooses another folder, where a whole
// archive is then written and the program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fw/platform/archive.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/host.h"
#include "fw/platform/ram_volume.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/cmdui.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messages.h"
#include "platform/gui/testing.h"
#include "platform/text.h"
#include "sim_apps_fixture.h"
#include "testsupport/TempFolder.h"

namespace simarchiveclose {

namespace gt = platform::gui::testing;
namespace gui = platform::gui;

constexpr char16_t kKeptFile[] = u"\\\\__ram\\kept.txt";
constexpr char kKeptBytes[] = "a student's notes";

// Makes the archive of a RAM disk holding one file, in `folder`.
bool ArchiveWithOneFile(const std::filesystem::path& folder) {
    fw::InitFlashDriver();
    if (!fw::CreateRamDisk()) return false;
    fw::RamDisk()->Format();
    bool made = false;
    {
        fw::FileStream file;
        made = file.Create(kKeptFile, 0, 0, true) && file.Write(kKeptBytes, sizeof kKeptBytes - 1);
    }
    fw::Host().SetFileFolder(folder);
    made = made && fw::SaveFileSysArchive();
    fw::Host().SetFileFolder({});
    fw::FreeDisks();
    return made;
}

// The message boxes' texts, the first answered with Cancel and every later one with Yes; the folder
// chooser answers `elsewhere`.
class ArchiveDialogs : public gui::CommonDialogProvider {
public:
    int MessageBox(const gui::MessageBoxRequest& r) override {
        boxes.push_back(r.text);
        return boxes.size() == 1 ? gui::IDCANCEL : gui::IDYES;
    }
    bool FileDialog(const gui::FileDialogRequest&, gui::FileDialogResult*) override { return false; }
    bool BrowseForFolder(const gui::FolderDialogRequest&, std::u16string* folder) override {
        *folder = elsewhere;
        return true;
    }
    bool ChooseColor(const gui::ColorDialogRequest&, gui::COLORREF*) override { return false; }
    bool PrintDialog(const gui::PrintDialogRequest&, gui::PrintSetup*) override { return false; }

    std::u16string elsewhere;
    std::vector<std::u16string> boxes;
};

class SimArchiveClose : public simtest::SimAppsTest {
protected:
    void TearDown() override {
        gui::SetCommonDialogProvider(nullptr);
        SimAppsTest::TearDown();
    }
    testsupport::TempFolder home{"sim-archive"}, other{"sim-archive-elsewhere"};
};

TEST_F(SimArchiveClose, AnArchiveThatCannotBeSavedIsSavedElsewhereWhenTheUserChooses) {
    ASSERT_TRUE(ArchiveWithOneFile(home.path()));
    ASSERT_TRUE(Start({}, home.path()));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    // The archive's place taken by a folder while the program runs.
    const std::filesystem::path blocked = home.path() / fw::kArchiveFileName;
    std::filesystem::remove(blocked);
    std::filesystem::create_directory(blocked);

    ArchiveDialogs dialogs;
    dialogs.elsewhere = other.path().u16string();
    gui::SetCommonDialogProvider(&dialogs);
    dlg->Send(gui::WM_SYSCOMMAND, gui::SC_CLOSE, 0);
    ASSERT_TRUE(RunUntilTheProgramQuits());
    gui::SetCommonDialogProvider(nullptr);
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_NE(dialogs.boxes[0].find(u"The datalogger's files were not kept"), std::u16string::npos)
        << platform::Utf16ToUtf8(dialogs.boxes[0]);
    EXPECT_NE(dialogs.boxes[0].find(blocked.u16string()), std::u16string::npos) << "the archive is named";
    EXPECT_NE(dialogs.boxes[1].find(u"another folder"), std::u16string::npos);
    // The rescue ends with a word that it worked, naming where the files are.
    EXPECT_EQ(dialogs.boxes[2],
              u"The datalogger's files are kept in " + (other.path() / fw::kArchiveFileName).u16string() + u".");
    dlg.reset();

    // The archive written in the folder chosen is whole: the file comes back from it.
    fw::InitFlashDriver();
    ASSERT_TRUE(fw::CreateRamDisk());
    fw::RamDisk()->Format();
    fw::Host().SetFileFolder(other.path());
    fw::ArchiveRestoreReport report;
    EXPECT_TRUE(fw::RestoreFileSysArchive(&report));
    fw::Host().SetFileFolder({});
    EXPECT_FALSE(report.damaged);
    fw::FileStream kept;
    ASSERT_TRUE(kept.Open(kKeptFile));
    char bytes[64] = {};
    uint16_t got = 0;
    kept.Read(bytes, sizeof bytes, &got);
    EXPECT_EQ(std::string(bytes, got), kKeptBytes);
    kept.Close();
    fw::FreeDisks();
}

}  // namespace simarchiveclose
