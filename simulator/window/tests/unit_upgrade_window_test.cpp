// The upgrade of a real unit from the simulator's window, against a device simulator's unit with its
// boot loader and extended loader: the question, the restart into the boot loader, the staged writing
// with rising percentages, the restart into the new firmware; an image with a bad record sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "testsupport/Waits.h"
#include "scripted_dialogs.h"

namespace {

namespace gt = platform::gui::testing;
namespace gui = platform::gui;
using firmwaretest::Bytes;
using ostro::CSimulatorDlg;

// Each plug, unplug, firmware and firmware-save command in these tests names this slot, so they
// all address the same unit.
constexpr int kUnitSlot = 7;

// SetUp leaves a window that has found the plugged unit and has no job running, and only then
// hooks the status texts. A test presses an upgrade button, then compares three records: the boxes
// asked, the texts shown and the flash read back.
class SimRealUnitUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::DevicesimOptions options;
        options.folder = folder.path() / "usb";
        std::string error;
        // Start also sets the USB link folder variable in this process, so it comes before the
        // window is created.
        ASSERT_TRUE(sim.Start(VX_DEVICESIM, options, &error)) << error;
        ASSERT_TRUE(sim.Command("plug " + std::to_string(kUnitSlot) + " product=6 version=1.0:G"));
        ASSERT_TRUE(sim.Command("firmware " + std::to_string(kUnitSlot) + " busy=1"));
        install.Put("datasheets/OstroBootX.srec",
                    firmwaretest::SRecords(firmwaretest::TaggedImage(0x1200, 6, 1, 0, 'X'), 0x20000000));
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
        dialogs.answer = gui::IDYES;  // to every question
        gui::SetCommonDialogProvider(&dialogs);
        // The callable returns only once stop is set, which is why TearDown sets it before it
        // destroys the window.
        dlg = std::make_unique<CSimulatorDlg>(module, [this] {
            while (!stop) fw::SleepMs(5);
        });
        dlg->SetInstallationFolder(install.path());
        ASSERT_TRUE(dlg->CreateModeless());
        // Found, and the plugged unit's own datasheet check (beside the window) over.
        ASSERT_TRUE(FireUntil([&] { return dlg->HasRealUnit() && !dlg->unitJobRunning(); }));
        ostro::RealUnitLinks& links = dlg->realUnitLinks();
        // Pauses asked for through the links take no time here; waiting is left to FireUntil.
        links.sleep = [](uint32_t) {};
        // The earlier handler is copied first and called from the new one, so the window still
        // gets each text after it is recorded. Because the hook goes in after detection, shown
        // holds nothing from the window's start.
        auto show = links.status;
        links.status = [this, show](const std::u16string& text, int progress) {
            shown.push_back(text);
            show(text, progress);
        };
    }
    // Runs even when an assertion in SetUp failed, so each step has to cope with what was never
    // made: an empty dlg, a null module, a simulator that is not running.
    void TearDown() override {
        stop = true;
        dlg.reset();
        gt::RunUntilIdle();
        // The provider is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture dies.
        gui::SetCommonDialogProvider(nullptr);
        if (module) platform::modules::FreeModule(module);
        sim.Stop();
    }
    // Timer firings until cond holds (the device simulator and the job beside the window work in their
    // own time); bounded only against a hang.
    template <typename F>
    static ::testing::AssertionResult FireUntil(F cond) {
        return testsupport::WaitForStepping("the state the check waits for", cond,
                                            [] { gt::RunFor(CSimulatorDlg::kTickPeriodMs); });
    }
    // A button of the upgrade group pressed, and its job (beside the window) waited for.
    void Press(uint32_t button) {
        dlg->Send(gui::WM_COMMAND, button);
        // A failed assertion here leaves only Press; the calling test goes on to its own checks.
        ASSERT_TRUE(FireUntil([&] { return !dlg->unitJobRunning(); }));
    }
    // The unit's main flash as the device simulator keeps it.
    std::string MainFlash(size_t length) {
        const auto file = folder.path() / "main.bin";
        // With the old file gone, a save that fails cannot pass off an earlier read's bytes as the
        // current flash.
        std::filesystem::remove(file);
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(sim.Command("firmware-save " + std::to_string(kUnitSlot) + " main 0 " + std::to_string(length) +
                                " " + file.string()));
        return testsupport::ReadFile(file);
    }

    testsupport::ScratchEnvironment scratch;
    testsupport::TempFolder folder{"unit-upgrade"}, install{"unit-upgrade-inst"};
    testsupport::DevicesimLauncher sim;
    platform::modules::Module* module = nullptr;
    simtest::ScriptedFileDialogs dialogs;
    std::atomic<bool> stop{false};
    std::unique_ptr<CSimulatorDlg> dlg;
    std::vector<std::u16string> shown;
};

TEST_F(SimRealUnitUpgrade, FirmwareGoesThroughTheLoadersIntoFlashAndTheUnitRestartsIntoIt) {
    // The 4 and 3 reappear as Version-0403 in the file and as 4.03 in the window's texts. The
    // records start at 0x10000000, which is offset 0 of the flash that MainFlash reads.
    const Bytes main = firmwaretest::TaggedImage(0x6000, 6, 4, 3, 'G', 0x10, 7);
    install.Put("datasheets/ostro.srec", "Version-0403\r\n" + firmwaretest::SRecords(main, 0x10000000));
    Press(CSimulatorDlg::kIdUpgradeFirmware);

    // Comparing the whole list also rules out a failure box after the question.
    EXPECT_EQ(dialogs.boxes, std::vector<std::u16string>{u"Are you sure you want to upgrade the Ostro firmware?"});
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing 0x6000 binary bytes.
    EXPECT_TRUE(MainFlash(main.size()) == std::string(main.begin(), main.end()));
    // Stops the test here if there are too few texts for the fixed positions read below.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0], u"Restarting Ostro in boot mode...");
    EXPECT_EQ(shown[1], u"Ostro Hardware Detected (Boot Mode)");
    // Starting at -1 lets 0 count as a first percentage; after that a repeated value fails as a
    // falling one does.
    int last = -1, steps = 0;
    for (const std::u16string& line : shown) {
        const std::u16string head = u"Upgrading Firmware to version 4.03 ... ";
        // rfind from position 0 matches only at the start of the line, so it is a prefix test.
        if (line.rfind(head, 0) != 0) continue;
        // stoi reads the leading digits and ignores whatever follows the number.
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

// The core logic (a raw image) and the power manager (after its boot dance: 264, 257 answering 'B', 263)
// go to their own flashes.
TEST_F(SimRealUnitUpgrade, CoreAndPowerManagerGoToTheirFlashes) {
    const Bytes fpga = firmwaretest::TaggedImage(0x4100, 6, 3, 2, 'G', 0x10, 6);
    const Bytes pm = firmwaretest::TaggedImage(0x3000, 6, 2, 1, 'P', 0x10, 5);
    install.Put("datasheets/ostrofpga.rbf", "Version-0302\r\n" + std::string(fpga.begin(), fpga.end()));
    install.Put("datasheets/ostromsp430.srec", "Version-0201\r\n" + firmwaretest::SRecords(pm, 0x8000, 1));
    const struct {
        uint32_t button;
        const char* memory;
        // Where the read back starts: the core image lies at 0 of its memory, while the power
        // manager's is read at 0x8000, the address its records carry.
        uint32_t at;
        const Bytes& image;
        const char16_t* progress;
    } cases[] = {
        {CSimulatorDlg::kIdUpgradeCore, "fpga", 0, fpga, u"Upgrading Core to version 3.02 ... "},
        {CSimulatorDlg::kIdUpgradePowerManager, "pm", 0x8000, pm, u"Upgrading Power Manager to version 2.01 ... "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        // Each on a unit fresh from the factory, running its firmware.
        const std::string slot = std::to_string(kUnitSlot);
        ASSERT_TRUE(sim.Command("unplug " + slot));
        // The loss must be seen before plugging again; otherwise the wait after the plug could be
        // met by the old unit.
        ASSERT_TRUE(FireUntil([&] { return !dlg->HasRealUnit(); }));
        ASSERT_TRUE(sim.Command("plug " + slot + " product=6 version=1.0:G"));
        ASSERT_TRUE(sim.Command("firmware " + slot + " busy=1"));
        ASSERT_TRUE(FireUntil([&] { return dlg->HasRealUnit() && !dlg->unitJobRunning(); }));
        // The status hook is already in place during the replugging, so texts from that and from
        // the previous case are dropped before the press.
        shown.clear();
        dialogs.boxes.clear();
        Press(c.button);
        EXPECT_EQ(dialogs.boxes.size(), 1u)
            << "the question, no failure: "
            << (dialogs.boxes.empty() ? "" : platform::Utf16ToUtf8(dialogs.boxes.back()));
        const auto file = folder.path() / "saved.bin";
        // Both cases save to the same file name, so the first one's bytes must not remain for the
        // second.
        std::filesystem::remove(file);
        ASSERT_TRUE(sim.Command("firmware-save " + std::to_string(kUnitSlot) + " " + c.memory + " " +
                                std::to_string(c.at) + " " + std::to_string(c.image.size()) + " " + file.string()));
        EXPECT_TRUE(testsupport::ReadFile(file) == std::string(c.image.begin(), c.image.end()));
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const std::u16string& l) { return l.rfind(c.progress, 0) == 0; }));
        EXPECT_NE(std::find(shown.begin(), shown.end(), u"Firmware upgrade complete. Restarting Ostro..."),
                  shown.end());
    }
}

TEST_F(SimRealUnitUpgrade, AnImageWithABadRecordSendsNothing) {
    const Bytes main = firmwaretest::TaggedImage(0x600, 6, 4, 3, 'G');
    std::string text = firmwaretest::SRecords(main, 0x10000000);
    // The search includes the line break, so the match is a record at the start of a line; adding
    // 1 steps past the break to its S.
    const size_t line = text.find("\nS3") + 1;
    // An S3 record has 2 characters of type, 2 of byte count and 8 of address, so offset 12 is the
    // first data digit. Choosing 1 for a 0 and 0 for anything else changes the digit whatever it
    // was.
    text[line + 12] = text[line + 12] == '0' ? '1' : '0';  // a data digit: the record's checksum no longer holds
    const auto file = install.Put("datasheets/ostro.srec", text);
    // Taken before the press, so the last check compares the flash with its own earlier content.
    const std::string before = MainFlash(main.size());
    Press(CSimulatorDlg::kIdUpgradeFirmware);

    // The question comes first and is answered yes; the second box is the refusal. The assertion
    // also guards the index below.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1], u"Invalid data in firmware file: " + file.u16string());
    EXPECT_TRUE(shown.empty()) << "the unit was not even restarted";
    EXPECT_FALSE(dlg->realUnitLinks().inBootMode());
    EXPECT_TRUE(MainFlash(main.size()) == before);
}

}  // namespace
