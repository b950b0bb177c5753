// The program's window as a user meets it, for the tests that drive it: the English module, the window
// with the registered applications and the whole firmware running in real time, and a power-down when
// the test ends.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fw/apps/register_apps.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "ostro/SimulatorDlg.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "testsupport/Sandbox.h"

namespace ostrotest {

class RunningSimulator : public ::testing::Test {
protected:
    void TearDown() override {
        if (dlg) {
            fw::Kernel().events.Post(fw::kEventPowerDown, fw::kPowerDownImmediate, 0);
            platform::gui::testing::RunFor(2000);
            dlg.reset();
        }
        platform::gui::testing::RunUntilIdle();
        if (module) platform::modules::FreeModule(module);
        module = nullptr;
    }
    // The window with the program's firmware, shown; `installation` (the staged tree) when given.
    void Start(const std::filesystem::path& installation = {}) {
        std::string error;
        module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU, &error);
        ASSERT_NE(module, nullptr) << error;
        fw::RegisterApps();
        dlg = std::make_unique<ostro::CSimulatorDlg>(module, fw::LoggerFirmwareMain);
        if (!installation.empty()) dlg->SetInstallationFolder(installation);
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->Show(platform::gui::SW_SHOW);
    }
    // Runs the window (in real time: the firmware thread works in it) until `done` holds, for half a minute
    // at most.
    template <class Done>
    bool RunUntil(Done done) {
        for (int i = 0; i < 300 && !done(); ++i) platform::gui::testing::RunFor(100);
        return done();
    }
    static uint16_t ShownType() { return uint16_t(fw::App().currentAppType); }

    testsupport::ScratchEnvironment scratch;
    platform::modules::Module* module = nullptr;
    std::unique_ptr<ostro::CSimulatorDlg> dlg;
};

}  // namespace ostrotest
