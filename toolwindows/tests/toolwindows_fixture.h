// The tool windows' test fixture: a settings store of its own, the English module, the manual clock, a
// data manager whose classic source drives the test driver plug-in (scripted below
// HKEY_CURRENT_USER "Software\ClassicTestDriver"), with the staged English sensor database, and pages
// hosted as the setup window hosts them: modeless children of one window.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/manager/UiServices.h"
#include "dmui_test_support.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "testsupport/ScriptedUi.h"
#include "toolwindows/ToolWindowPrint.h"

namespace toolwindows_test {

namespace fs = std::filesystem;
namespace gui = platform::gui;

inline constexpr const char16_t* kScriptKey = u"Software\\ClassicTestDriver";
// An analog sensor of the database with a calibration and a constant; it samples at most at 20 Hz.
inline constexpr int kTemperatureSensor = 2001;

// Records the texts of the messages shown.
class RecordingUi : public testsupport::ScriptedUi {
public:
    std::vector<std::u16string> texts;
    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* help) override {
        texts.push_back(text.ToU16());
        return ScriptedUi::ShowMessage(text, kind, options, help);
    }
};

// The pages of the tool windows' last printout, as the print listener hears them; installed while it lives.
class ToolPrintRecorder final : public ToolPrintListener {
public:
    ToolPrintRecorder() { SetToolPrintListener(this); }
    ~ToolPrintRecorder() override { SetToolPrintListener(nullptr); }
    ToolPrintRecorder(const ToolPrintRecorder&) = delete;
    ToolPrintRecorder& operator=(const ToolPrintRecorder&) = delete;
    void Started() override { pages.clear(); }
    void Printed(const std::vector<std::u16string>& placed) override { pages.push_back(placed); }
    std::vector<std::vector<std::u16string>> pages;
};

class ToolWindowsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        ASSERT_EQ(platform::com::CallModuleRegistration(VX_CLASSIC_TEST_DRIVER, false), platform::com::S_OK);
        SignalInterface::ResetProcessState();
        SignalInterface::ResetUserTimerCounter();
        SetUiServices(&ui_);
        platform::SetClock(&clock_);
        dm_.SetObjects(&objects_);
        dm_.ResetRunState(true);
        const fs::path database = settings_.Root() / "QXSensors_enu.qkr";
        fs::copy_file(VX_QKR_FILE, database);
        ASSERT_TRUE(index_.Build(WString(database.u16string().c_str())));
        dm_.SetSensorIndex(&index_);
        gui::CreateParams p;
        p.style = gui::WS_OVERLAPPEDWINDOW;
        p.rect = {0, 0, 500, 400};
        ASSERT_TRUE(host_.Create(p));
    }
    void TearDown() override {
        host_.Destroy();
        DropSources();
        platform::com::CoFreeUnusedLibraries();
        platform::SetClock(nullptr);
        SetUiServices(nullptr);
    }
    void DropSources() {
        DataSource* classic = dm_.GetSignalInterface();
        DataSource* pnp = dm_.GetPlugAndPlay();
        delete classic;
        dm_.SetDataSources(nullptr, pnp, nullptr);
        delete pnp;
        dm_.SetDataSources(nullptr, nullptr, nullptr);
        classic_ = nullptr;
    }
    // The classic source as the data manager's, connected to a Dorvix of the test driver.
    SignalInterface& Classic() {
        if (!classic_) {
            classic_ = new SignalInterface();
            classic_->SetSourceActive(true);
            dm_.SetDataSources(classic_, dm_.GetPlugAndPlay(), nullptr);
            classic_->Connect(SignalInterface::kDorvix);
        }
        return *classic_;
    }
    // Places the database sensor of a type; its key (0 on failure).
    int Place(int type, int channel) {
        const QXSensorIndexEntry* entry = Classic().FindIndexEntry(type);
        if (!entry) return 0;
        QXSensor* placed = nullptr;
        return Classic().PlaceSensor(*entry, channel, &placed, 0) == 0 && placed ? placed->key : 0;
    }
    static void Script(const char16_t* name, uint32_t value) {
        RegistryWriteDword(kScriptKey, value, name, HKEY_CURRENT_USER);
    }
    static void ScriptText(const char16_t* name, const char16_t* value) {
        RegistryWriteString(kScriptKey, value, name, HKEY_CURRENT_USER);
    }
    static std::u16string Calls() {
        WString calls;
        if (RegistryReadString(kScriptKey, calls, 65536, u"Calls", HKEY_CURRENT_USER) != 0) return u"";
        return calls.ToU16();
    }
    static void ClearCalls() { RegistryWriteString(kScriptKey, u"", u"Calls", HKEY_CURRENT_USER); }

    dmui_test::SettingsFolder settings_;
    RecordingUi ui_;
    platform::ManualClock clock_{1000, 1593561600000 /* 2020-07-01 00:00 UTC */};
    DataModelObjects objects_;
    DataManager dm_;
    QXSensorIconIndex index_;
    SignalInterface* classic_ = nullptr;
    gui::Window host_;
};

}  // namespace toolwindows_test
