// The upgrade of a real unit from the simulator's window, against a device simulator's unit with its
// boot loader and extended loader: the question, the restart into the boot loader, the staged writing
// with rising percentages, the restart into the new firmware; an image with a bad record sends nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../../acquisition/link/tests/firmware_images.h"
#include "fw/platform/host.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "platform/text.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace {

namespace gt = platform::gui::testing;
namespace gui = platform::gui;
using firmwaretest::Bytes;
using ostro::CSimulatorDlg;

constexpr int kUnitSlot = 7;

// Yes to every question; what was asked is kept.
class AnswerYes : public gui::CommonDialogProvider {
public:
    int MessageBox(const gui::MessageBoxRequest& r) override {
        boxes.push_back(r.text);
        return gui::IDYES;
    }
    bool FileDialog(const gui::FileDialogRequest&, gui::FileDialogResult*) override { return false; }
    bool BrowseForFolder(const gui::FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const gui::ColorDialogRequest&, gui::COLORREF*) override { return false; }
    bool PrintDialog(const gui::PrintDialogRequest&, gui::PrintSetup*) override { return false; }
    std::vector<std::u16string> boxes;
};

class SimRealUnitUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::DevicesimOptions options;
        options.folder = folder.path() / "usb";
        std::string error;
        ASSERT_TRUE(sim.Start(VX_DEVICESIM, options, &error)) << error;
        ASSERT_TRUE(sim.Command("plug " + std::to_string(kUnitSlot) + " product=6 version=1.0:G"));
        ASSERT_TRUE(sim.Command("firmware " + std::to_string(kUnitSlot) + " busy=1"));
        install.Put("datasheets/OstroBootX.srec",
                    firmwaretest::SRecords(firmwaretest::TaggedImage(0x1200, 6, 1, 0, 'X'), 0x20000000));
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
        gui::SetCommonDialogProvider(&dialogs);
        dlg = std::make_unique<CSimulatorDlg>(module, [this] {
            while (!stop) fw::SleepMs(5);
        });
        dlg->SetInstallationFolder(install.path());
        ASSERT_TRUE(dlg->CreateModeless());
        for (int i = 0; i < 100 && !dlg->HasRealUnit(); ++i) gt::RunFor(CSimulatorDlg::kTickPeriodMs);
        ASSERT_TRUE(dlg->HasRealUnit());
        ostro::RealUnitLinks& links = dlg->realUnitLinks();
        links.sleep = [](uint32_t) {};
        auto show = links.status;
        links.status = [this, show](const std::u16string& text, int progress) {
            shown.push_back(text);
            show(text, progress);
        };
    }
    void TearDown() override {
        stop = true;
        dlg.reset();
        gt::RunUntilIdle();
        gui::SetCommonDialogProvider(nullptr);
        if (module) platform::modules::FreeModule(module);
        sim.Stop();
    }
    // The unit's main flash as the device simulator keeps it.
    std::string MainFlash(size_t length) {
        const auto file = folder.path() / "main.bin";
        std::filesystem::remove(file);
        EXPECT_TRUE(sim.Command("firmware-save " + std::to_string(kUnitSlot) + " main 0 " + std::to_string(length) +
                                " " + file.string()));
        return testsupport::ReadFile(file);
    }

    testsupport::ScratchEnvironment scratch;
    testsupport::TempFolder folder{"unit-upgrade"}, install{"unit-upgrade-inst"};
    testsupport::DevicesimLauncher sim;
    platform::modules::Module* module = nullptr;
    AnswerYes dialogs;
    std::atomic<bool> stop{false};
    std::unique_ptr<CSimulatorDlg> dlg;
    std::vector<std::u16string> shown;
};

TEST_F(SimRealUnitUpgrade, FirmwareGoesThroughTheLoadersIntoFlashAndTheUnitRestartsIntoIt) {
    const Bytes main = firmwaretest::TaggedImage(0x6000, 6, 4, 3, 'G', 0x10, 7);
    install.Put("datasheets/ostro.srec", "Version-0403\r\n" + firmwaretest::SRecords(main, 0x10000000));
    dlg->Send(gui::WM_COMMAND, CSimulatorDlg::kIdUpgradeFirmware);

    EXPECT_EQ(dialogs.boxes, std::vector<std::u16string>{u"Are you sure you want to upgrade the Ostro firmware?"});
    EXPECT_EQ(MainFlash(main.size()), std::string(main.begin(), main.end()));
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0], u"Restarting Ostro in boot mode...");
    EXPECT_EQ(shown[1], u"Ostro Hardware Detected (Boot Mode)");
    int last = -1, steps = 0;
    for (const std::u16string& line : shown) {
        const std::u16string head = u"Upgrading Firmware to version 4.03 ... ";
        if (line.rfind(head, 0) != 0) continue;
        const int percent = std::stoi(platform::Utf16ToUtf8(line.substr(head.size())));
        EXPECT_GT(percent, last) << "only rising percentages";
        last = percent;
        ++steps;
    }
    EXPECT_GT(steps, 1);
    EXPECT_EQ(shown[shown.size() - 2], u"Firmware upgrade complete. Restarting Ostro...");
    EXPECT_EQ(shown.back().rfind(u"Ostro Versions:  Firmware 4.03", 0), 0u) << platform::Utf16ToUtf8(shown.back());
    EXPECT_TRUE(dlg->HasRealUnit());
    EXPECT_FALSE(dlg->realUnitLinks().inBootMode());
}

TEST_F(SimRealUnitUpgrade, AnImageWithABadRecordSendsNothing) {
    const Bytes main = firmwaretest::TaggedImage(0x600, 6, 4, 3, 'G');
    std::string text = firmwaretest::SRecords(main, 0x10000000);
    const size_t line = text.find("\nS3") + 1;
    text[line + 12] = text[line + 12] == '0' ? '1' : '0';  // a data digit: the record's checksum no longer holds
    const auto file = install.Put("datasheets/ostro.srec", text);
    const std::string before = MainFlash(main.size());
    dlg->Send(gui::WM_COMMAND, CSimulatorDlg::kIdUpgradeFirmware);

    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1], u"Invalid data in firmware file: " + file.u16string());
    EXPECT_TRUE(shown.empty()) << "the unit was not even restarted";
    EXPECT_FALSE(dlg->realUnitLinks().inBootMode());
    EXPECT_EQ(MainFlash(main.size()), before);
}

}  // namespace
