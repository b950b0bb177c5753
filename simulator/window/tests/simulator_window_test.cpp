// The simulator's window on the offscreen window system: the LCD in the contrast's greys with the
// pointer layer and the large screen, the face's mouse and the PC's keys, the tick timer, closing, the
// firmware's end, and the print preview.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "ostro/BitmapDump.h"
#include "ostro/SimulatorApp.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/menu.h"
#include "platform/gui/loop.h"
#include "platform/gui/print.h"
#include "platform/gui/testing.h"
#include "platform/ipc/bus.h"
#include "platform/module.h"
#include "platform/process.h"
#include "testsupport/Golden.h"
#include "testsupport/Sandbox.h"
#include "testsupport/Waits.h"
#include "window_pixels.h"

namespace {

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;
using ostro::CSimulatorDlg;

// A firmware that waits for the window to go (or for a power-down when asked), drawing nothing.
// The queue is left to the test unless the firmware is asked to end on a power-down.
struct QuietFirmware {
    std::atomic<bool> endOnPowerDown{false};
    std::atomic<bool> stop{false};
    void Run() {
        fw::KernelState& k = fw::Kernel();
        while (!stop) {
            fw::GuiEvent e;
            if (endOnPowerDown && k.events.Get(e) && e.type == fw::kEventPowerDown) return;
            fw::SleepMs(5);
        }
    }
};

using simtest::RgbPixels;

class SimShell : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
    }
    void TearDown() override {
        firmware.stop = true;
        dlg.reset();
        SetModalDialogHook(nullptr);
        gt::RunUntilIdle();
        platform::modules::FreeModule(module);
    }
    // The window made modeless, its firmware the quiet one.
    void Open() {
        dlg = std::make_unique<CSimulatorDlg>(module, [this] { firmware.Run(); });
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->Show(SW_SHOW);
        gt::RunUntilIdle();
    }
    std::vector<fw::GuiEvent> TakeEvents() {
        std::vector<fw::GuiEvent> out;
        fw::GuiEvent e;
        while (fw::Kernel().events.Get(e)) out.push_back(e);
        return out;
    }
    // The window's pixels in a client rectangle as RGB.
    std::vector<uint32_t> Pixels(const Rect& r) { return RgbPixels(dlg->Capture(), r); }
    Point Centre(uint32_t id) {
        const Rect r = dlg->ScreenToClient(dlg->Item(id)->GetWindowRect());
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    testsupport::ScratchEnvironment scratch;
    testsupport::InstalledClock clock{5'000'000};
    platform::modules::Module* module = nullptr;
    QuietFirmware firmware;
    std::unique_ptr<CSimulatorDlg> dlg;
};

// A pattern that shows every grey, the byte order and the screen's edges.
void DrawPattern(uint8_t* fb) {
    for (int y = 0; y < 240; ++y)
        for (int xb = 0; xb < 80; ++xb) {
            uint8_t b = uint8_t((xb / 20) * 0x55);                   // four bands of the four greys
            if (y < 4 || y >= 236 || xb == 0 || xb == 79) b = 0xE4;  // a border of 3, 2, 1, 0
            if (y >= 100 && y < 140 && xb >= 30 && xb < 50) b = uint8_t((y + xb) & 1 ? 0x1B : 0xE4);
            fb[y * 80 + xb] = b;
        }
}

TEST_F(SimShell, TheLcdFollowsTheContrastWithThePointerLayerAndTheLargeScreen) {
    Open();
    DrawPattern(fw::FrameBuffer());
    uint8_t* layer = fw::PointerLayer();
    for (int i = 0; i < 16; ++i) layer[i * 80 + 22 + i / 4] = 0xC0;  // a slanted stroke over the second band
    fw::Kernel().inputs.pointerLayerShown = true;
    fw::Kernel().inputs.pointerLayerRow = 120;
    gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, {51 + 200, 2 + 50});
    dlg->CheckDlgButton(CSimulatorDlg::kIdLargeScreen, BST_CHECKED);
    dlg->Send(WM_COMMAND, CSimulatorDlg::kIdLargeScreen, 0);
    const Point o = dlg->largeScreenOrigin();
    const Rect lcd{51, 2, 371, 242}, large{o.x, o.y, o.x + 640, o.y + 480};
    struct Case {
        int contrast;
        const char* golden;
    };
    for (const Case& c : {Case{0, "contrast-0"}, Case{5, "contrast-5"}, Case{-20, "contrast-minus-20"}}) {
        SCOPED_TRACE(c.golden);
        fw::Kernel().inputs.contrast = c.contrast;
        gt::RunFor(CSimulatorDlg::kTickPeriodMs);
        gt::RunUntilIdle();
        ASSERT_TRUE(dlg->cursorOverLcd());
        EXPECT_TRUE(testsupport::MatchesGoldenRgb(
            Pixels(lcd), 320, 240, std::string("simulator/window/tests/goldens/lcd-") + c.golden + ".png"));
        // The large screen is the same picture, each pixel twice in each direction.
        const std::vector<uint32_t> small = Pixels(lcd), big = Pixels(large);
        bool same = true;
        for (int y = 0; y < 480 && same; ++y)
            for (int x = 0; x < 640 && same; ++x) same = big[size_t(y) * 640 + x] == small[size_t(y / 2) * 320 + x / 2];
        EXPECT_TRUE(same);
    }
    // The mouse off the LCD: the pointer layer is not shown.
    gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, {20, 600});
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    gt::RunUntilIdle();
    EXPECT_FALSE(dlg->cursorOverLcd());
    fw::Kernel().inputs.contrast = 0;
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    gt::RunUntilIdle();
    EXPECT_EQ(Pixels(lcd)[size_t(120) * 320 + 88], 0xC3D2C3u);  // the band's grey where the stroke began
}

TEST_F(SimShell, TheFaceShowsTheBootScreenAndEveryKeyCapLiesUnderItsButton) {
    dlg = std::make_unique<CSimulatorDlg>(module, fw::FirmwareMain);
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->Show(SW_SHOW);
    dlg->firmwareThread().Join();
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    gt::RunUntilIdle();
    EXPECT_EQ(dlg->GetClass().icon.GetSize().cx, 32);  // the program's icon on its window
    if (const char* shot = std::getenv("OSTRO_FACE_SCREENSHOT")) gt::SaveWindowPng(dlg.get(), shot);
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(Pixels({51, 2, 371, 242}), 320, 240,
                                              "simulator/host/tests/goldens/boot-screen.png"));
    const Bitmap face = dlg->Capture();
    for (const ostro::FaceKey& k : ostro::kFaceKeys) {
        const Rect r = dlg->ScreenToClient(dlg->Item(uint32_t(k.controlId))->GetWindowRect());
        EXPECT_EQ(face.GetPixel(r.left, r.top), RGB(255, 255, 255)) << k.caption;
        EXPECT_EQ(face.GetPixel(r.right - 1, r.bottom - 1), RGB(96, 100, 108)) << k.caption;
    }
}

TEST_F(SimShell, CopyScreenPutsTheLcdInTheContrastsGreysOnTheClipboard) {
    Open();
    DrawPattern(fw::FrameBuffer());
    fw::Kernel().inputs.contrast = 5;
    dlg->SendDlgItemMessage(CSimulatorDlg::kIdCopyScreen, BM_CLICK);
    gt::RunUntilIdle();
    ASSERT_TRUE(OpenClipboard(nullptr));
    const Bitmap copied = GetClipboardBitmap();
    CloseClipboard();
    ASSERT_EQ(copied.Width(), 320);
    ASSERT_EQ(copied.Height(), 240);
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(RgbPixels(copied, {0, 0, 320, 240}), 320, 240,
                                              "simulator/window/tests/goldens/copy-screen.png"));
}

TEST_F(SimShell, TheMouseOnTheFaceSetsOneKeyAndThePen) {
    Open();
    fw::ShellInputs& in = fw::Kernel().inputs;
    // "Menu 2" held: its bit until the release, even when the mouse moves off it.
    const Point menu2 = Centre(1008);
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, menu2);
    gt::RunUntilIdle();
    EXPECT_EQ(in.keyWord.load(), 0x100u);
    gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, Centre(1030));
    gt::RunUntilIdle();
    EXPECT_EQ(in.keyWord.load(), 0x100u);
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, Centre(1030));
    gt::RunUntilIdle();
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    EXPECT_EQ(in.keyWord.load(), 0u);

    // Every key of the face under its own button.
    for (const ostro::FaceKey& k : ostro::kFaceKeys) {
        gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, Centre(uint32_t(k.controlId)));
        gt::RunUntilIdle();
        EXPECT_EQ(in.keyWord.load(), k.keyBit) << k.caption;
        gt::InjectMouse(dlg.get(), WM_LBUTTONUP, Centre(uint32_t(k.controlId)));
        gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    }

    // A click on the LCD, off every key: no key, the pen down where it was.
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {51 + 100, 2 + 60});
    gt::RunUntilIdle();
    EXPECT_EQ(in.keyWord.load(), 0u);
    EXPECT_EQ(in.penDown.load(), 1);
    EXPECT_EQ(in.pointerX.load(), 100);
    EXPECT_EQ(in.pointerY.load(), 60);
    // Let go: the pen comes up once the firmware's ticks have scanned it.
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, {51 + 101, 2 + 61});
    gt::RunUntilIdle();
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    EXPECT_EQ(in.penDown.load(), 0);

    // Hovering at the LCD's edges.
    struct Edge {
        Point at;
        int x, y;
    };
    for (const Edge& e : {Edge{{370, 100}, 314, 98}, Edge{{200, 2}, 149, 1}, Edge{{200, 241}, 149, 231}}) {
        gt::InjectMouse(dlg.get(), WM_MOUSEMOVE, e.at);
        gt::RunUntilIdle();
        EXPECT_EQ(in.pointerX.load(), e.x);
        EXPECT_EQ(in.pointerY.load(), e.y);
    }
}

// A click held 10 ms on a face key, pressed and let go between two firings of the tick: the firmware's
// key scan still sees the key go down and up.
TEST_F(SimShell, AQuickClickOnAFaceKeyReachesTheFirmware) {
    Open();
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    TakeEvents();
    const Point menu2 = Centre(1008);
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, menu2);
    gt::RunUntilIdle();
    gt::RunFor(10);
    gt::InjectMouse(dlg.get(), WM_LBUTTONUP, menu2);
    gt::RunUntilIdle();
    for (int i = 0; i < 3; ++i) gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    std::vector<std::pair<int, int>> seen;
    for (const fw::GuiEvent& e : TakeEvents())
        if (e.type == fw::kEventKeyDown || e.type == fw::kEventKeyUp) seen.emplace_back(e.type, e.code);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{fw::kEventKeyDown, fw::kKeyMenu1 + 1},
                                                      {fw::kEventKeyUp, fw::kKeyMenu1 + 1}}));
}

TEST_F(SimShell, PcKeysPostTheDeviceKeysAndCharacters) {
    Open();
    dlg->SetFocus();
    TakeEvents();
    struct Case {
        const char* what;
        std::function<void()> type;
        std::vector<fw::GuiEvent> want;
    };
    const std::vector<Case> cases = {
        {"F5", [] { gt::InjectKey(VK_F1 + 4, true), gt::InjectKey(VK_F1 + 4, false); }, {{1, 7, 0}, {2, 7, 0}}},
        {"7", [] { gt::InjectChar(u'7'); }, {{3, 55, 0}}},
        {"Enter", [] { gt::InjectKey(VK_RETURN, true), gt::InjectKey(VK_RETURN, false); }, {{1, 5, 0}, {2, 5, 0}}},
        {"Backspace", [] { gt::InjectKey(VK_BACK, true), gt::InjectKey(VK_BACK, false); }, {{1, 30, 0}, {2, 30, 0}}},
        {"Delete", [] { gt::InjectKey(VK_DELETE, true), gt::InjectKey(VK_DELETE, false); }, {{1, 30, 0}, {2, 30, 0}}},
        {"Escape", [] { gt::InjectKey(VK_ESCAPE, true), gt::InjectKey(VK_ESCAPE, false); }, {{1, 6, 0}, {2, 6, 0}}},
        {"F6", [] { gt::InjectKey(VK_F1 + 5, true), gt::InjectKey(VK_F1 + 5, false); }, {{1, 29, 0}, {2, 29, 0}}},
        {"Shift+F9",
         [] {
             gt::InjectKey(VK_SHIFT, true), gt::InjectKey(VK_F1 + 8, true), gt::InjectKey(VK_F1 + 8, false);
             gt::RunUntilIdle();
             gt::InjectKey(VK_SHIFT, false);
         },
         {{15, 1, 0}}},
    };
    for (const Case& c : cases) {
        c.type();
        gt::RunUntilIdle();
        EXPECT_EQ(TakeEvents(), c.want) << c.what;
    }
    EXPECT_TRUE(dlg->IsWindow());  // Enter and Escape are device keys, never the dialog's
    // F9 alone turns the mouse's pointer off and on.
    gt::InjectKey(VK_F1 + 8, true), gt::InjectKey(VK_F1 + 8, false);
    gt::RunUntilIdle();
    EXPECT_FALSE(dlg->pointerEnabled());
    gt::InjectMouse(dlg.get(), WM_LBUTTONDOWN, {51 + 10, 2 + 10});
    gt::RunUntilIdle();
    EXPECT_EQ(fw::Kernel().inputs.penDown.load(), 0);
}

TEST_F(SimShell, F8WritesThePictureDumpIntoTheCurrentFolderOrSaysItCannot) {
    Open();
    dlg->SetFocus();
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    std::u16string told;
    SetModalDialogHook([&](Dialog& d) {
        told = d.GetDlgItemText(0xFFFF);
        d.EndDialog(IDOK);
    });
    // No "Firmware" folder: the user is told, nothing is written.
    gt::InjectKey(VK_F1 + 7, true), gt::InjectKey(VK_F1 + 7, false);
    gt::RunUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(ostro::kBitmapDumpFile));
    EXPECT_NE(told.size(), 0u);
    std::filesystem::create_directory("Firmware");
    gt::InjectKey(VK_F1 + 7, true), gt::InjectKey(VK_F1 + 7, false);
    gt::RunUntilIdle();
    EXPECT_EQ(testsupport::ReadFile(ostro::kBitmapDumpFile), ostro::BitmapDumpText(module));
    EXPECT_TRUE(TakeEvents().empty());
    std::filesystem::current_path(before);
}

TEST_F(SimShell, TheFirmwareWarpsTheMousePointerOnlyInsideTheLcdAndWhileItDrivesThePointer) {
    Open();
    fw::Host().WarpCursor(10, 20);
    gt::RunUntilIdle();
    const Point inside = dlg->ClientToScreen(Point{51 + 10, 2 + 20});
    EXPECT_EQ(GetCursorPos(), inside);
    for (Point off : {Point{320, 5}, Point{5, 240}, Point{-1, 5}}) {
        fw::Host().WarpCursor(off.x, off.y);
        gt::RunUntilIdle();
        EXPECT_EQ(GetCursorPos(), inside);
    }
    gt::InjectKey(VK_F1 + 8, true), gt::InjectKey(VK_F1 + 8, false);  // the mouse no longer drives the pointer
    gt::RunUntilIdle();
    fw::Host().WarpCursor(100, 100);
    gt::RunUntilIdle();
    EXPECT_EQ(GetCursorPos(), inside);
}

TEST_F(SimShell, TheFirstFiringRunsTwoHundredTicksAndLaterOnesTheTimePassed) {
    Open();
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    EXPECT_EQ(dlg->lastTicks(), 200u);
    EXPECT_EQ(fw::Kernel().millisecondCounter.load(), 200u);
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    EXPECT_EQ(dlg->lastTicks(), 100u);
    EXPECT_EQ(fw::Kernel().millisecondCounter.load(), 300u);
}

TEST_F(SimShell, AHungFirmwareLeavesTheWindowOpenAfterThirtyOneFirings) {
    Open();
    dlg->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(fw::Kernel().events.count(), 1);
    gt::RunFor(31 * CSimulatorDlg::kClosePeriodMs + 2000);
    Msg m;
    EXPECT_FALSE(PeekMessage(&m, WM_QUIT, WM_QUIT, 0));
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_EQ(dlg->firmwareThread().ExitCode(), ostro::FirmwareThread::kStillActive);
    // The close timer has stopped, but a firmware that ends late (its save question answered after the
    // timer gave up) still ends the program.
    firmware.stop = true;
    dlg->firmwareThread().Join();
    gt::RunFor(2 * CSimulatorDlg::kTickPeriodMs);
    EXPECT_TRUE(PeekMessage(&m, WM_QUIT, WM_QUIT, 1));
}

// The whole program: the status on the bus, the window until the firmware has ended.
class SimShellProgram : public SimShell {
protected:
    void SetUp() override {
        SimShell::SetUp();
        statusId = platform::ipc::RegisterMessage(platform::ipc::kVeltrixStatusMessage);
        peer = platform::ipc::Endpoint::Open([this](const platform::ipc::Message& m) -> int64_t {
            if (m.id == statusId) statuses.push_back(int(m.wParam));
            return 0;
        });
        ASSERT_TRUE(peer);
    }
    // Waits for the firmware to end on the power-down the close posted, then moves the test's clock (which
    // moves only when the test moves it) until the window's timers have seen that end and posted the quit.
    // On a hang the check fails and the window is ended, so that the program's loop does not wait for ever.
    void CloseTimerSeesTheFirmwareEnd(CSimulatorDlg& sim) {
        ::testing::AssertionResult quit = testsupport::WaitFor(
            "the firmware's end on the power-down the close posted",
            [&] { return sim.firmwareThread().ExitCode() != ostro::FirmwareThread::kStillActive; });
        Msg m;
        if (quit)
            quit = testsupport::WaitForStepping(
                "the quit once the firmware has ended", [&] { return PeekMessage(&m, WM_QUIT, WM_QUIT, 0); },
                [] { gt::RunFor(CSimulatorDlg::kTickPeriodMs); });
        EXPECT_TRUE(quit);
        if (!quit) {
            firmware.stop = true;
            sim.EndDialog(IDCANCEL);
        }
    }
    uint32_t statusId = 0;
    std::unique_ptr<platform::ipc::Endpoint> peer;
    std::vector<int> statuses;
};

TEST_F(SimShellProgram, ClosingQuitsOnceTheFirmwareHasEndedAndTheBusHearsOneThenZero) {
    firmware.endOnPowerDown = true;
    ostro::CSimulatorApp app(module, [this] { firmware.Run(); });
    bool sawWindow = false;
    SetModalDialogHook([&](Dialog& d) {
        auto* sim = dynamic_cast<CSimulatorDlg*>(&d);
        if (!sim) return;
        sawWindow = true;
        peer->Dispatch();
        EXPECT_EQ(statuses, std::vector<int>{1});
        sim->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
        CloseTimerSeesTheFirmwareEnd(*sim);
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(sawWindow);
    peer->Dispatch();
    EXPECT_EQ(statuses, (std::vector<int>{1, 0}));
    Msg m;
    while (PeekMessage(&m, 0, 0, 1)) {
    }
}

// The run command ends the program with SIGTERM (Ctrl+C gives SIGINT): the window closes as by its close
// button, so the firmware powers down (and keeps its files) instead of the process dying with them. A second
// stop while it closes changes nothing.
TEST_F(SimShellProgram, AStopAskedOfTheProgramClosesItAsTheCloseButtonDoes) {
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop == SIGTERM ? "SIGTERM" : "SIGINT");
        statuses.clear();
        CSimulatorDlg::CloseOnEndSignals();
        struct Default {
            ~Default() { CSimulatorDlg::CloseOnEndSignals(false); }
        } backToDefault;
        firmware.endOnPowerDown = true;
        ostro::CSimulatorApp app(module, [this] { firmware.Run(); });
        bool sawWindow = false;
        SetModalDialogHook([&](Dialog& d) {
            auto* sim = dynamic_cast<CSimulatorDlg*>(&d);
            if (!sim) return;
            sawWindow = true;
            std::raise(stop);
            // The tick that sees the stop posts the power-down.
            gt::RunFor(CSimulatorDlg::kTickPeriodMs);
            std::raise(stop);
            CloseTimerSeesTheFirmwareEnd(*sim);
        });
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(sawWindow);
        // One power-down only: the second stop posted none.
        EXPECT_TRUE(TakeEvents().empty());
        peer->Dispatch();
        EXPECT_EQ(statuses, (std::vector<int>{1, 0}));
        Msg m;
        while (PeekMessage(&m, 0, 0, 1)) {
        }
    }
}

TEST_F(SimShellProgram, TheDisksArchiveLivesInTheFolderTheProgramStartedIn) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    std::filesystem::path folder;
    ostro::CSimulatorApp app(module, [&] { folder = fw::Host().FileFolder(); });
    SetModalDialogHook([&](Dialog& d) {
        if (auto* sim = dynamic_cast<CSimulatorDlg*>(&d)) {
            sim->firmwareThread().Join();
            sim->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
            gt::RunFor(2 * CSimulatorDlg::kClosePeriodMs);
        }
    });
    EXPECT_FALSE(app.InitInstance());
    std::filesystem::current_path(before);
    EXPECT_EQ(folder, scratch.path());
    Msg m;
    while (PeekMessage(&m, 0, 0, 1)) {
    }
}

TEST_F(SimShell, AFailureTheFirmwareReportsIsShownInAMessageBox) {
    Open();
    std::u16string told;
    SetModalDialogHook([&](Dialog& d) {
        told = d.GetDlgItemText(0xFFFF);
        d.EndDialog(IDOK);
    });
    std::thread firmwareSide([&] { dlg->ReportFailure("Cannot save \"OstroFileSysArchive.dat\": disk full"); });
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the failure told", [&] { return !told.empty(); }, [] { gt::RunFor(10); }));
    firmwareSide.join();
    EXPECT_NE(told.find(u"disk full"), std::u16string::npos);
}

TEST_F(SimShellProgram, AFirmwareThatEndsItsThreadEndsTheProgramWithExitCodeOne) {
    uint32_t exitCode = 0;
    ostro::CSimulatorApp app(module, [] {
        fw::SleepMs(10);
        fw::EndFirmwareThread();
    });
    SetModalDialogHook([&](Dialog& d) {
        if (auto* sim = dynamic_cast<CSimulatorDlg*>(&d)) {
            sim->firmwareThread().Join();
            exitCode = sim->firmwareThread().ExitCode();
            gt::RunFor(2 * CSimulatorDlg::kEndThreadPeriodMs);
        }
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(exitCode, 1u);
    Msg m;
    while (PeekMessage(&m, 0, 0, 1)) {
    }
}

// A page of the simulated printer: {width, height} and two-bit pixels.
std::vector<uint8_t> TestPage(int w, int h) {
    std::vector<uint8_t> page(4 + size_t(w) * size_t(h) / 4);
    page[0] = uint8_t(w), page[1] = uint8_t(w >> 8), page[2] = uint8_t(h), page[3] = uint8_t(h >> 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 4) {
            const int v = (x / 16 + y / 16) % 4;
            page[4 + (size_t(y) * size_t(w) + size_t(x)) / 4] = uint8_t(v * 0x55 ^ (y % 32 == 0 ? 0xFF : 0));
        }
    return page;
}

// The preview grows to its page about where it opened and stays wholly on the screen, however near the
// screen's corner the simulator's window stands; its buttons keep their texts.
TEST_F(SimShell, APrintPreviewOfALargePageLiesWhollyOnTheScreen) {
    const platform::Size screen = GetScreenSize();
    const int w = screen.cx / 2 / 4 * 4, h = screen.cy / 2 / 4 * 4;
    const std::vector<uint8_t> page = TestPage(w, h);
    std::atomic<bool> shown{false};
    dlg = std::make_unique<CSimulatorDlg>(module, [&] {
        shown = fw::Host().ShowPrintPreview(page.data());
        while (!firmware.stop) fw::SleepMs(5);
    });
    Rect placed, client;
    std::u16string copyText, printText;
    SetModalDialogHook([&](Dialog& d) {
        if (auto* preview = dynamic_cast<ostro::CSimPrintDlg*>(&d)) {
            placed = preview->GetWindowRect();
            client = preview->GetClientRect();
            copyText = preview->GetDlgItemText(ostro::CSimPrintDlg::kIdCopy);
            printText = preview->GetDlgItemText(ostro::CSimPrintDlg::kIdPrint);
            preview->EndDialog(IDCANCEL);
        }
    });
    ASSERT_TRUE(dlg->CreateModeless());
    const Rect own = dlg->GetWindowRect();
    dlg->SetPos(nullptr, screen.cx - own.Width() / 3, screen.cy - own.Height() / 3, 0, 0,
                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int i = 0; i < 100 && !shown; ++i) {
        gt::RunFor(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SetModalDialogHook(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_EQ(client.Width(), w + 27);
    EXPECT_EQ(client.Height(), h + 80);
    EXPECT_GE(placed.left, 0);
    EXPECT_GE(placed.top, 0);
    EXPECT_LE(placed.right, screen.cx);
    EXPECT_LE(placed.bottom, screen.cy);
    EXPECT_EQ(copyText, u"Copy To Clipboard");
    EXPECT_EQ(printText, u"Send To Windows Printer...");
}

TEST_F(SimShell, APrintPreviewFromTheFirmwareOpensWhileTicksGoOnAndPrintsOnePage) {
    const std::vector<uint8_t> page = TestPage(160, 96);
    std::atomic<bool> shown{false};
    dlg = std::make_unique<CSimulatorDlg>(module, [&] {
        shown = fw::Host().ShowPrintPreview(page.data());
        while (!firmware.stop) fw::SleepMs(5);
    });
    const std::filesystem::path pdf = scratch.path() / "page.pdf";
    uint32_t ticksWhileShown = 0;
    bool printed = false;
    Bitmap image;
    SetModalDialogHook([&](Dialog& d) {
        if (auto* preview = dynamic_cast<ostro::CSimPrintDlg*>(&d)) {
            // The firmware's ticks go on while the preview is up: waited for until three tick periods of
            // them came, however late the timer fires on a loaded machine.
            const uint32_t before = fw::Kernel().millisecondCounter.load();
            EXPECT_TRUE(testsupport::WaitForStepping(
                "ticks while the preview shows",
                [&] { return fw::Kernel().millisecondCounter.load() - before >= 3 * CSimulatorDlg::kTickPeriodMs; },
                [] { gt::RunFor(CSimulatorDlg::kTickPeriodMs); }));
            ticksWhileShown = fw::Kernel().millisecondCounter.load() - before;
            EXPECT_EQ(preview->GetClientRect().Width(), 160 + 27);
            EXPECT_EQ(preview->GetClientRect().Height(), 96 + 80);
            image = preview->PageImage();
            preview->SendDlgItemMessage(ostro::CSimPrintDlg::kIdPrint, BM_CLICK);
            preview->EndDialog(IDOK);
            return;
        }
        if (d.GetDlgItem(kPrintFileName)) {  // the print dialog
            d.SetDlgItemText(kPrintFileName, pdf.u16string());
            d.SendDlgItemMessage(IDOK, BM_CLICK);
            printed = true;
        }
    });
    ASSERT_TRUE(dlg->CreateModeless());
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the preview shown", [&] { return shown.load(); },
        [] {
            gt::RunFor(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }));
    EXPECT_TRUE(printed);
    EXPECT_GE(ticksWhileShown, 300u);
    ASSERT_FALSE(image.IsNull());
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(RgbPixels(image, {0, 0, 160, 96}), 160, 96,
                                              "simulator/window/tests/goldens/print-page.png"));
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // One page, the picture across the page's width and centred in its height.
    if (!std::filesystem::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "poppler-utils not installed";
    const std::filesystem::path out = scratch.path() / "rendered";
    auto render = platform::Process::Start("/usr/bin/pdftoppm", {"-png", "-r", "20", pdf.string(), out.string()});
    int status = -1;
    ASSERT_TRUE(render && testsupport::Ended(*render, "pdftoppm", &status) && status == 0);
    EXPECT_FALSE(std::filesystem::exists(out.string() + "-2.png"));
    const Bitmap rendered = gt::ReadPng(out.string() + "-1.png");
    ASSERT_FALSE(rendered.IsNull());
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(RgbPixels(rendered, {0, 0, rendered.Width(), rendered.Height()}),
                                              rendered.Width(), rendered.Height(),
                                              "simulator/window/tests/goldens/printed-page.png"));
}

}  // namespace
namespace {

// A click at a client point of the window, delivered to whatever lies there on the screen.
void ClickAt(Window* w, Point at, uint32_t down = WM_LBUTTONDOWN, uint32_t up = WM_LBUTTONUP) {
    gt::InjectMouse(w, down, at);
    gt::InjectMouse(w, up, at);
    gt::RunUntilIdle();
}
Point Middle(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The window as it opens fits a 1280 x 1024 screen with a title bar, the whole face and keypad in it, the
// LCD in the face's window at its full 320 x 240 and no caption of the pane cut; the large screen
// turned on and off by clicks on its box, which it never covers, keeps to the same screen.
TEST_F(SimShell, TheWindowFitsTheScreenAndTheLargeScreenGoesOnAndOffByClicks) {
    Open();
    const auto inClient = [&](uint32_t id) {
        const Rect r = dlg->ScreenToClient(dlg->Item(id)->GetWindowRect());
        const Rect c = dlg->GetClientRect();
        return r.left >= 0 && r.top >= 0 && r.right <= c.right && r.bottom <= c.bottom;
    };
    const auto fits = [&] {
        const Rect w = dlg->GetWindowRect();
        return w.Width() <= 1280 && w.Height() + 40 <= 1024;
    };
    EXPECT_TRUE(fits()) << dlg->GetWindowRect().Width() << " x " << dlg->GetWindowRect().Height();
    EXPECT_TRUE(inClient(CSimulatorDlg::kIdFace));
    for (const ostro::FaceKey& k : ostro::kFaceKeys) EXPECT_TRUE(inClient(uint32_t(k.controlId))) << k.controlId;
    for (const uint32_t id : {CSimulatorDlg::kIdLargeScreen, CSimulatorDlg::kIdCopyScreen, CSimulatorDlg::kIdVerify})
        EXPECT_TRUE(inClient(id)) << id;
    // The LCD's view at its place, full size, over the face's picture of the screen.
    EXPECT_EQ(dlg->ScreenToClient(dlg->ScreenView()->GetWindowRect()), (Rect{51, 2, 371, 242}));
    {
        // The caption of "Show Large Screen" fits its box.
        Window* box = dlg->Item(CSimulatorDlg::kIdLargeScreen);
        DeviceContext dc = DeviceContext::CreateMemory();
        dc.SelectFont(dlg->DialogFont());
        EXPECT_LE(dc.GetTextExtent(box->GetText()).cx + 16, box->GetClientRect().Width());
    }
    DrawPattern(fw::FrameBuffer());
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    gt::RunUntilIdle();
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(RgbPixels(dlg->Capture(), dlg->GetClientRect()),
                                              dlg->GetClientRect().Width(), dlg->GetClientRect().Height(),
                                              "simulator/window/tests/goldens/window.png"));

    const Point box = Middle(dlg->ScreenToClient(dlg->Item(CSimulatorDlg::kIdLargeScreen)->GetWindowRect()));
    ClickAt(dlg.get(), box);
    ASSERT_TRUE(dlg->largeScreen());
    EXPECT_TRUE(gt::ShownByWindowSystem(dlg->LargeScreenView()));
    EXPECT_TRUE(fits());
    gt::RunFor(CSimulatorDlg::kTickPeriodMs);
    gt::RunUntilIdle();
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(RgbPixels(dlg->Capture(), dlg->GetClientRect()),
                                              dlg->GetClientRect().Width(), dlg->GetClientRect().Height(),
                                              "simulator/window/tests/goldens/window-large-screen.png"));
    ClickAt(dlg.get(), box);
    EXPECT_FALSE(dlg->largeScreen());
    EXPECT_FALSE(gt::ShownByWindowSystem(dlg->LargeScreenView()));
    ClickAt(dlg.get(), box);
    EXPECT_TRUE(dlg->largeScreen());
}

// "About Wayvin Ostro..." from the window's menu (a right click on the face) opens the about box.
TEST_F(SimShell, TheAboutBoxOpensFromTheWindowsMenu) {
    Open();
    uint32_t opened = 0;
    SetModalDialogHook([&](Dialog& d) {
        opened = d.TemplateId();
        d.EndDialog(IDOK);
    });
    std::u16string offered;
    SetTrackMenuHook([&](MenuTracker& menu) {
        offered = menu.Current().GetMenuString(0, MF_BYPOSITION);
        menu.Choose(CSimulatorDlg::kCommandAbout);
    });
    ClickAt(dlg.get(), {20, 300}, WM_RBUTTONDOWN, WM_RBUTTONUP);
    SetTrackMenuHook(nullptr);
    EXPECT_EQ(offered, u"&About Wayvin Ostro...");
    EXPECT_EQ(opened, ostro::CAboutDlg::kTemplate);
}

// The firmware's archive save fails while the window closes; its box is answered only after the close
// timer has given up: the program still ends once the firmware has.
TEST_F(SimShell, AFailedArchiveSaveAnsweredLateStillEndsTheProgram) {
    std::atomic<bool> reported{false};
    dlg = std::make_unique<CSimulatorDlg>(module, [&] {
        fw::GuiEvent e;
        while (!firmware.stop && !(fw::Kernel().events.Get(e) && e.type == fw::kEventPowerDown)) fw::SleepMs(5);
        if (firmware.stop) return;
        fw::Host().ReportFailure("Cannot save \"OstroFileSysArchive.dat\": disk full");
        reported = true;
    });
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->Show(SW_SHOW);
    gt::RunUntilIdle();
    bool asked = false;
    SetModalDialogHook([&](Dialog& d) {
        asked = true;
        gt::RunFor((CSimulatorDlg::kCloseFirings + 2) * CSimulatorDlg::kClosePeriodMs);
        d.EndDialog(IDOK);
    });
    dlg->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    Msg m;
    bool quit = false;
    EXPECT_TRUE(testsupport::WaitForStepping(
        "the quit message", [&] { return quit; },
        [&] {
            gt::RunFor(50);
            quit = PeekMessage(&m, WM_QUIT, WM_QUIT, 1);
        }));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(quit);
}

}  // namespace
