// The plug-and-play manager's test fixture: a fresh folder with the registry and a datasheet store of
// the staged sheets, English texts, a data manager with the manager as its plug-and-play source, the
// manual clock, scripted answers that also record the texts shown, and a devicesim process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/PlindoManager.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/clock.h"
#include "platform/devices/usb_link.h"
#include "platform/registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/ScriptedUi.h"

namespace plindomanagertest {

namespace fs = std::filesystem;

// Records the text of every message besides what ScriptedUi records.
class TextUi : public testsupport::ScriptedUi {
public:
    struct Text {
        std::u16string text;
        int kind;
    };
    std::vector<Text> texts;
    // Runs before each message is answered, as the world may change while the user reads it.
    std::function<void(const std::u16string&)> onMessage;
    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* help) override {
        texts.push_back({text.ToU16(), kind});
        if (onMessage) onMessage(texts.back().text);
        return ScriptedUi::ShowMessage(text, kind, options, help);
    }
    int HideHelpWindow() override {
        ++hides;
        return ScriptedUi::HideHelpWindow();
    }
    int hides = 0;
    int Count(const std::u16string& text) const {
        int n = 0;
        for (const Text& t : texts) n += t.text == text;
        return n;
    }
};

class ManagerFixture : public ::testing::Test {
protected:
    // Sheets copied from the stage tree into the store.
    static constexpr const char* kSheets[] = {"Temperature.sds", "Force.sds", "Accelerometer.sds", "Voltage.sds"};

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("pm_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(std::hash<std::string>{}(info->name()) % 100000));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "datasheets");
        for (const char* s : kSheets) fs::copy_file(Staged(s), dir_ / "datasheets" / s);
        platform::registry::SetStoreFolder(dir_ / "store");
        store_ = WString((dir_ / "datasheets").u16string().c_str());
        store_ += u"/";
        RegistryWriteString(kPluginsKey, store_.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        testsupport::InstallLanguageModule(texts_, u"/nonexistent-vx-resources");
        SetUiServices(&ui_);
        platform::SetClock(&clock_);
        dm_.SetHost(&shell_);
    }
    void TearDown() override {
        DropSources();
        sim_.Stop();
        ResetLinkStateForTests();
        platform::SetClock(nullptr);
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
        platform::registry::SetStoreFolder({});
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The manager as the data manager's plug-and-play source (owned by the data manager).
    PlindoManager* MakeManager(bool connect) {
        DropSources();
        manager_ = new PlindoManager(services_);
        dm_.SetDataSources(nullptr, manager_, nullptr);
        if (connect) {
            dm_.SetSourceConnected(manager_, true);
            manager_->Connect(0);
        }
        return manager_;
    }

    // Deletes the data manager's sources as its destructor does: one at a time, each forgotten once deleted,
    // so a source that releases publishers while it goes never reaches one already deleted.
    void DropSources() {
        DataSource* classic = dm_.GetSignalInterface();
        DataSource* mic = dm_.GetMicrophone();
        DataSource* pnp = dm_.GetPlugAndPlay();
        delete classic;
        dm_.SetDataSources(nullptr, pnp, mic);
        delete mic;
        dm_.SetDataSources(nullptr, pnp, nullptr);
        delete pnp;
        dm_.SetDataSources(nullptr, nullptr, nullptr);
        manager_ = nullptr;
    }
    void StartSimulator() {
        std::string error;
        ASSERT_TRUE(
            sim_.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(dir_ / "devices", dir_ / "store"), &error))
            << error;
    }
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    std::string ControlAnswer(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        EXPECT_TRUE(ok) << answer;
        return answer;
    }
    // One service with the scan due.
    void Service() {
        clock_.Advance(PlindoManager::kScanIntervalMs);
        manager_->Poll();
    }

    static std::string Staged(const char* name) { return std::string(VX_DATASHEET_DIR) + "/" + name; }

    fs::path dir_;
    WString store_;
    testsupport::TextTable texts_;
    TextUi ui_;
    testsupport::RecordingHost shell_;
    platform::ManualClock clock_{1000, 1593561600000 /* 2020-07-01 00:00 UTC */};
    DataManager dm_;
    PlindoManagerServices services_;
    PlindoManager* manager_ = nullptr;
    testsupport::DevicesimLauncher sim_;
};

}  // namespace plindomanagertest
