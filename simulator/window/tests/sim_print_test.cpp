// Printing from an application in wayvin-ostro's window without a printer on the unit: the Stopwatch's
// Print opens the print status popup, F1 sends its page to the simulator's print preview, whose Print goes
// through the print dialog to a PDF file; the page in that file is the golden page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fw/apps/stopwatch_app.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/print_job.h"
#include "fw/ui/window.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"
#include "platform/process.h"
#include "scripted_dialogs.h"
#include "sim_apps_fixture.h"
#include "testsupport/Golden.h"
#include "testsupport/Waits.h"
#include "window_pixels.h"

namespace {

namespace gt = platform::gui::testing;
namespace gui = platform::gui;

class SimPrint : public simtest::SimAppsTest {
protected:
    void SetUp() override {
        SimAppsTest::SetUp();
        gui::SetCommonDialogProvider(&dialogs);
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        SimAppsTest::TearDown();
        gui::SetCommonDialogProvider(nullptr);
    }
    static bool Printing() { return dynamic_cast<fw::PrintJob*>(fw::CurrentWindow()) != nullptr; }
    static void Post(uint16_t type, uint16_t code) { fw::Kernel().events.Post(type, code, 0); }

    simtest::ScriptedFileDialogs dialogs;
};

TEST_F(SimPrint, TheStopwatchPrintsThroughThePreviewAndThePrintDialogToAPdf) {
    if (!std::filesystem::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "poppler-utils not installed";
    const std::filesystem::path pdf = scratch.path() / "stopwatch.pdf";
    dialogs.printFile = pdf.u16string();
    int previews = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        if (auto* preview = dynamic_cast<ostro::CSimPrintDlg*>(&d)) {
            ++previews;
            preview->SendDlgItemMessage(ostro::CSimPrintDlg::kIdPrint, gui::BM_CLICK);
            preview->EndDialog(gui::IDOK);
        }
    });
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppHome; }));
    Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + fw::kAppStopwatch));
    ASSERT_TRUE(RunUntilFirmware([] { return ShownType() == fw::kAppStopwatch; }));
    Post(fw::kEventMenuCommand, fw::StopwatchApp::kCommandPrint);
    ASSERT_TRUE(RunUntilFirmware(Printing));

    // The page's header carries the clock: it is set to 2020-06-15 12:34:56 with a whole second to run, far
    // more than the page takes to draw (the clock moves only in the window's ticks).
    fw::Kernel().millisecondInSecond = 0;
    fw::Kernel().systemSeconds = 645539696;
    Post(fw::kEventKeyDown, fw::kKeyMenu1);
    Post(fw::kEventKeyUp, fw::kKeyMenu1);
    ASSERT_TRUE(RunUntilFirmware([] { return !Printing(); }));
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(dialogs.prints, 1);
    EXPECT_TRUE(dialogs.boxes.empty()) << "no failure shown";

    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::filesystem::path out = scratch.path() / "rendered";
    auto render = platform::Process::Start("/usr/bin/pdftoppm", {"-png", "-r", "40", pdf.string(), out.string()});
    int status = -1;
    ASSERT_TRUE(render && testsupport::Ended(*render, "pdftoppm", &status) && status == 0);
    EXPECT_FALSE(std::filesystem::exists(out.string() + "-2.png")) << "one page";
    const gui::Bitmap page = gt::ReadPng(out.string() + "-1.png");
    ASSERT_FALSE(page.IsNull());
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(simtest::RgbPixels(page, {0, 0, page.Width(), page.Height()}),
                                              page.Width(), page.Height(),
                                              "simulator/window/tests/goldens/stopwatch-printed.png"));
}

}  // namespace
