// What the window tests that run the whole firmware share: the language module, the window made when the
// test asks, an immediate power-down at the end, waiting in real time until a condition holds, and keys.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "testsupport/Sandbox.h"

namespace simtest {

class SimAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
    }
    void TearDown() override {
        if (dlg) {
            fw::Kernel().events.Post(fw::kEventPowerDown, fw::kPowerDownImmediate, 0);
            platform::gui::testing::RunFor(2000);
            dlg.reset();
        }
        platform::gui::testing::RunUntilIdle();
        platform::modules::FreeModule(module);
    }
    // Runs the window (in real time: the firmware thread works in it) until `done` holds, for half a minute
    // at most.
    template <class Done>
    bool RunUntil(Done done) {
        for (int i = 0; i < 300 && !done(); ++i) platform::gui::testing::RunFor(100);
        return done();
    }
    static uint16_t ShownType() { return uint16_t(fw::App().currentAppType); }
    static void Key(int vk) {
        platform::gui::testing::InjectKey(vk, true);
        platform::gui::testing::InjectKey(vk, false);
    }

    testsupport::ScratchEnvironment scratch;
    platform::modules::Module* module = nullptr;
    std::unique_ptr<ostro::CSimulatorDlg> dlg;
};

}  // namespace simtest
