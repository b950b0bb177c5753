// What the toolkit's tests share: a headless firmware in virtual time whose idle waits can run a script
// (the test's hand on the keys while a modal loop runs), a full-screen window that is current, and the
// screen compared with goldens in tests/goldens (OSTRO_UPDATE_GOLDENS=1 rewrites them).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"
#include "ostro/headless_host.h"
#include "testsupport/Golden.h"
#include "testsupport/Waits.h"

namespace fwtest {

// The idle wait runs `onIdle` first (when set); it answers false to be called no more.
class ScriptHost : public ostro::HeadlessHost {
public:
    ScriptHost() : HeadlessHost(Time::Virtual) {}
    void SleepMs(uint16_t ms) override {
        ++sleeps;
        if (onIdle && !onIdle()) onIdle = nullptr;
        HeadlessHost::SleepMs(ms);
    }
    // A printer on a real unit and the simulator's print dialog, when a test sets them.
    bool RealUnitPrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup) override {
        return printerWrite ? printerWrite(data, length, setup)
                            : HeadlessHost::RealUnitPrinterWrite(data, length, setup);
    }
    bool RealUnitPrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup) override {
        return printerRead ? printerRead(buffer, length, received, setup)
                           : HeadlessHost::RealUnitPrinterRead(buffer, length, received, setup);
    }
    bool ShowPrintPreview(const uint8_t* page) override { return preview ? preview(page) : false; }
    void DebugOutput(const std::string& line) override { debugLines.push_back(line); }
    // The computer's file dialogs, answered by the test (none set: cancelled).
    bool ChoosePcFile(bool save, const std::u16string& title, const std::u16string& filter,
                      const std::u16string& extension, std::u16string* fileName) override {
        return pcFile && pcFile(save, title, filter, extension, fileName);
    }
    bool ChoosePcFolder(const std::u16string& title, std::u16string* folder) override {
        return pcFolder && pcFolder(title, folder);
    }

    std::function<bool()> onIdle;
    std::function<bool(const uint8_t*, uint32_t, const uint8_t*)> printerWrite;
    std::function<bool(uint8_t*, uint32_t, uint32_t*, const uint8_t*)> printerRead;
    std::function<bool(const uint8_t*)> preview;
    std::function<bool(bool, const std::u16string&, const std::u16string&, const std::u16string&, std::u16string*)>
        pcFile;
    std::function<bool(const std::u16string&, std::u16string*)> pcFolder;
    int sleeps = 0;
    std::vector<std::string> debugLines;
};

// The firmware's exit code once its thread has ended, waited for as long as the program gets to run (a
// script in its loop ends it, or gives up at its own hang bound); FirmwareThread::kStillActive when it hangs.
inline uint32_t EndOf(ostro::HeadlessHost& host) {
    EXPECT_TRUE(testsupport::WaitFor(
        "the firmware's end", [&] { return host.WaitForEnd(100) != ostro::FirmwareThread::kStillActive; },
        2 * testsupport::kHangBoundMs));
    return host.WaitForEnd(0);
}

// A window that records what reaches it.
class RecordingWindow : public fw::GuiWindow {
public:
    std::vector<uint16_t> menuCommands, commands, softKeysDown, softKeysUp;
    bool OnMenuCommand(uint16_t id, bool) override {
        menuCommands.push_back(id);
        return true;
    }
    bool OnCommand(uint16_t id) override {
        commands.push_back(id);
        return true;
    }
    void OnSoftKeyDown(uint16_t k) override { softKeysDown.push_back(k); }
    void OnSoftKeyUp(uint16_t k) override { softKeysUp.push_back(k); }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        fw::SetLanguageId(1033);
        fw::SetNumberFormat(0);
        fw::SelectLanguage(1033);
        fw::GuiCanvas& screen = fw::ScreenCanvas();
        screen.SelectFont(1);
        std::memset(fw::FrameBuffer(), 0, fw::kLcdBytes);
    }
    void TearDown() override {
        fw::SetActiveTextEdit(nullptr);
        fw::CurrentWindow() = nullptr;
    }

    // The application window: the screen above the soft-key bar, current, its repaint handled.
    void ShowBase(fw::GuiMenu* menu = nullptr) {
        base.menu = menu;
        base.Create({0, 0, 320, int16_t(240 - fw::SoftKeyBar::GetHeight())}, false);
        base.Show();
        fw::App().PumpEvents();
    }
    // Runs the application's loop: the host's script (when set) has its turn at every idle wait until it
    // answers false; after that, the loop ends at the first idle wait with the base window current again.
    // A modal loop still open after a virtual minute fails the test and is closed with Esc.
    void RunLoop() {
        std::function<bool()> script = host.onIdle;
        const int limit = host.sleeps + 60000;
        host.onIdle = [this, script, limit]() mutable {
            if (script && script()) return true;
            script = nullptr;
            if (fw::CurrentWindow() != &base) {
                if (host.sleeps < limit) return true;
                ADD_FAILURE() << "a modal loop did not end";
                Press(fw::kKeyEsc);
                return true;
            }
            Post(fw::kEventEndLoop, 0);
            return false;
        };
        fw::App().RunEventLoop();
    }
    static void Post(uint16_t type, uint16_t code, uint16_t extra = 0) { fw::Kernel().events.Post(type, code, extra); }
    static void Press(uint16_t key) {
        Post(fw::kEventKeyDown, key);
        Post(fw::kEventKeyUp, key);
    }
    static void Tap(int x, int y) {
        Post(fw::kEventPenDown, uint16_t(x), uint16_t(y));
        Post(fw::kEventPenUp, uint16_t(x), uint16_t(y));
    }
    static std::vector<fw::GuiEvent> Drain() {
        std::vector<fw::GuiEvent> out;
        fw::GuiEvent e;
        while (fw::Kernel().events.Get(e)) out.push_back(e);
        return out;
    }
    static ::testing::AssertionResult ScreenMatches(const std::string& name, int top = 0, int height = fw::kLcdHeight) {
        return testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth, height,
                                          "Firmware/ui/tests/goldens/" + name + ".png");
    }

    ScriptHost host;
    RecordingWindow base;
};

}  // namespace fwtest
