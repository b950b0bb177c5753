// Fixture of the microphone tests: English texts, a data manager with a scripted UI and a main window
// that records the display pages opened (the Sound and Tonelens plug-ins registered), the registry in a folder of its
// own, and waits on the capture thread's buffers bounded only against a hang, so a lost buffer fails instead of
// hanging.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "acquisition/sources/Microphone.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace mictest {

// Waits until the capture thread has taken back n buffers (bounded only against a hang).
inline ::testing::AssertionResult WaitForReturns(AudioInput& input, uint64_t n) {
    return testsupport::WaitFor(std::to_string(n) + " buffers taken back by the capture thread",
                                [&] { return input.ReturnedBuffers() >= n; });
}

class MicrophoneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::registry::SetStoreFolder(dir_ / "store");
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        SetUiServices(&ui);
        dm.SetHost(&host);
        dm.SetWorkbookShell(&shell);
        for (auto [name, classId] : {std::pair{u"Sound", CMicrophone::kSoundDisplayClass},
                                     std::pair{u"Tonelens", CMicrophone::kTonelensDisplayClass}}) {
            const std::u16string key = std::u16string(kDisplayPluginsKey) + u"\\" + name;
            RegistryWriteString((key + u"\\CLSID").c_str(), classId, nullptr, HKEY_CURRENT_USER);
            RegistryWriteString(key.c_str(), u"1", u"ID", HKEY_CURRENT_USER);
        }
    }
    void TearDown() override {
        LanguageResources::Instance().SetSource(nullptr);  // before this test's text table goes
        SetUiServices(nullptr);
        platform::registry::SetStoreFolder({});
    }

    // Makes the microphone the data manager's, connected, with its measurement announced.
    CMicrophone* Connected() {
        auto* mic = new CMicrophone();
        dm.SetDataSources(nullptr, nullptr, mic);
        dm.SetSourceConnected(mic, true);
        mic->Connect(0);
        mic->Poll();  // announces the measurement
        return mic;
    }
    // Samples of measurement 0 in the current data set of its publisher.
    std::vector<SampleRecord> Samples(CMicrophone* mic, int id = 0) {
        std::vector<SampleRecord> out;
        Publisher* p = mic->GetMeasurement(mic->MeasurementIndex(id));
        if (!p || !p->GetCurrentDataSet()) return out;
        DataStore* ds = p->GetCurrentDataSet();
        for (uint32_t i = 0; i < ds->GetCount(); ++i) {
            SampleRecord s{};
            ds->GetSample(i, &s);
            out.push_back(s);
        }
        return out;
    }
    void BeginRun(CMicrophone* mic, int id = 0) {
        int32_t run = 0;
        ASSERT_EQ(mic->BeginDataSet(mic->MeasurementIndex(id), &run, u"", 0.0), 0);
    }

    testsupport::TextTable texts{{{1025, u"Yes"},
                                  {1028, u"Time"},
                                  {1033, u"Sound level"},
                                  {1035, u"s"},
                                  {1046, u"rel"},
                                  {10691, u"Sound"},
                                  {10692, u"Sound"},
                                  {10693, u"Sound recorded by %s"},
                                  {10694, u"Sound (right)"},
                                  {10695, u"SoundR"},
                                  {10696, u"Sound (left)"},
                                  {10697, u"SoundL"},
                                  {10698, u"Sound card"},
                                  {10699, u"The computer's sound input"}}};
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost host;
    testsupport::RecordingShell shell;
    DataManager dm;
    testsupport::TempFolder scratch_{"mic"};
    std::filesystem::path dir_ = scratch_.path();
};

}  // namespace mictest
