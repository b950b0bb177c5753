// What the Home, Settings and service screens' tests share: a fresh firmware in virtual time with the real
// Home and Connected windows registered and small recording windows standing in for the other apps, the
// screen compared with goldens under tests/golden/<app>/.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

#include "fw/apps/home.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/window.h"
#include "platform/context.h"
#include "testsupport/Golden.h"
#include "ui_fixture.h"

namespace fwtest {

// An app window that only remembers its type.
class StandInApp : public RecordingWindow {
public:
    explicit StandInApp(uint16_t t) : type(t) {}
    uint16_t type;
};

template <uint16_t Type>
fw::GuiWindow* MakeStandIn() {
    return new StandInApp(Type);
}

struct FreshContext {
    platform::ProcessContext context;
};

class AppsTest : public FreshContext, public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        RegisterStandIns(std::make_integer_sequence<uint16_t, fw::kAppNotes + 1>{});
        fw::RegisterHomeApps();
    }
    void TearDown() override {
        fw::GuiWindow* current = fw::CurrentWindow();
        fw::App().DropKeptWindows();
        if (current != &base) {
            fw::App().ForgetKeptWindows();
            delete current;
        }
        for (uint16_t t = fw::kAppHome; t <= fw::kAppConnected; ++t) fw::RegisterAppWindow(t, {});
        UiTest::TearDown();
    }
    // Switches as the application's command does and handles what follows.
    static void Open(uint16_t type) {
        Post(fw::kEventMenuCommand, uint16_t(fw::kCommandFirstApp + type));
        fw::App().PumpEvents();
    }
    static void Handle() { fw::App().PumpEvents(); }
    // The type of the shown stand-in; 0 when the current window is none of them.
    static uint16_t ShownStandIn() {
        auto* w = dynamic_cast<StandInApp*>(fw::CurrentWindow());
        return w ? w->type : 0;
    }
    // Runs `start` (which opens a modal dialog) with `steps` taking turns at the dialog's idle waits, one
    // step a wait, each step's events handled before the next; the last step should end the dialog. A
    // dialog still open a virtual minute later fails the test and is closed with Esc.
    void RunModal(const std::function<void()>& start, std::vector<std::function<void()>> steps) {
        size_t next = 0;
        int limit = host.sleeps + 60000;
        host.onIdle = [&, steps]() mutable {
            if (next < steps.size()) {
                steps[next++]();
                return true;
            }
            if (host.sleeps >= limit) {
                const fw::GuiWindow* open = fw::CurrentWindow();
                ADD_FAILURE() << "the dialog did not end: " << (open ? typeid(*open).name() : "none");
                limit = host.sleeps + 60000;
                Post(fw::kEventMenuCommand, 8);  // its Cancel
            }
            return true;
        };
        start();
        host.onIdle = nullptr;
        EXPECT_EQ(next, steps.size()) << "the dialog ended before its last step";
    }
    static ::testing::AssertionResult Golden(const std::string& app, const std::string& name) {
        return testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                          "Firmware/apps/tests/golden/" + app + "/" + name + ".png");
    }

private:
    template <uint16_t... T>
    static void RegisterStandIns(std::integer_sequence<uint16_t, T...>) {
        ((T >= fw::kAppGraph ? fw::RegisterAppWindow(T, {.create = MakeStandIn<T>}) : void()), ...);
    }
};

}  // namespace fwtest
