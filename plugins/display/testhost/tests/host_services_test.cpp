// The test host's services as the program answers them, on the sampling probe (a module whose class
// names its own interface identifier and a type library): re-delivery through the display, the tool
// bar's scripted room, run control through the real data manager, editing on real stores and the
// scripted answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../probe/SamplingProbe.h"
#include "datamodel/store/DataStore.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

namespace {

namespace com = platform::com;
using display_test::DisplayHost;
using display_test::HostRunControl;

class SamplingProbeHost : public ::testing::Test {
protected:
    void SetUp() override {
        display_test::SetUserLanguage(u"enu");
        display_test::SetLanguageFolder(VX_DISPLAY_TESTLANG);
        std::string error;
        ASSERT_EQ(com::CallModuleRegistration(VX_SAMPLING_PROBE_MODULE, false, &error), com::S_OK) << error;
    }
    void TearDown() override { com::CoFreeUnusedLibraries(); }
    int Logged(DisplayHost& host, const std::string& prefix) const {
        return int(std::count_if(host.log().begin(), host.log().end(),
                                 [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    bool WasLogged(DisplayHost& host, const std::string& entry) const {
        return std::find(host.log().begin(), host.log().end(), entry) != host.log().end();
    }
    testsupport::SettingsSandbox sandbox;
};

TEST_F(SamplingProbeHost, ClassRegistersItsTypeLibraryAndAnswersItsOwnInterface) {
    namespace reg = platform::registry;
    const std::u16string key = u"CLSID\\{78A8FAE5-70EF-449C-A689-03FD05426600}";
    reg::Key k;
    ASSERT_EQ(reg::Key::Open(reg::Root::ClassesRoot, key, &k), reg::Status::Ok);
    std::u16string typeLib;
    ASSERT_EQ(k.GetString(u"TypeLib", &typeLib), reg::Status::Ok);
    EXPECT_EQ(typeLib, kSamplingProbeTypeLib);

    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(com::CoCreateInstance(CLSID_SamplingProbe, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                    reinterpret_cast<void**>(&unknown)),
              com::S_OK);
    void* own = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_SamplingProbe, &own), com::S_OK);
    EXPECT_EQ(own, static_cast<void*>(unknown));
    void* graphs = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(unknown->QueryInterface(IID_IZarvoDisplay, &graphs), com::E_NOINTERFACE);  // the XY graph's
    EXPECT_EQ(graphs, nullptr);
    static_cast<com::IUnknown*>(own)->Release();
    EXPECT_EQ(unknown->Release(), 0u);

    ASSERT_EQ(com::CallModuleRegistration(VX_SAMPLING_PROBE_MODULE, true), com::S_OK);
    EXPECT_NE(reg::Key::Open(reg::Root::ClassesRoot, key, &k), reg::Status::Ok);
}

TEST_F(SamplingProbeHost, RefusedNinthButtonEndsTheBarAndDrawingResendsTheLatestSample) {
    DisplayHost host({0, 0, 300, 200});
    host.services().buttonLimit = 8;
    ASSERT_EQ(host.Create(CLSID_SamplingProbe), com::S_OK);
    EXPECT_EQ(host.services().buttons.size(), 8u);
    EXPECT_EQ(Logged(host, "svc:AddToolBarButton("), 9);  // the ninth was asked for, refused, and was the last

    // The input's samples reach the display only through ResendSample (the source delivers nothing).
    display_test::LiveSource source(u"S", u"Time", u"s", u"Level", u"V");
    int32_t id = -1;
    ASSERT_EQ(host.display()->AddInput(source.handle(), &id, 0), 0);
    source.handle()->inputId = id;
    source.AddSample(0.0, 2.0);
    source.AddSample(0.1, 7.5);
    EXPECT_EQ(source.delivered, 0u);
    host.Paint(host.displayRect());
    EXPECT_TRUE(WasLogged(host, "svc:ResendSample(1)"));
    EXPECT_EQ(host.services().resentSamples, 1u);
    const platform::gui::Bitmap picture = host.window()->GetBackingImage();
    ASSERT_EQ(host.displayRect(), (platform::Rect{0, 0, 200, 100}));
    EXPECT_EQ(picture.GetPixel(100, 99), kSamplingProbeBar);
    EXPECT_EQ(picture.GetPixel(100, 26), kSamplingProbeBar);  // 7.5 of 10: three quarters of 100 pixels
    EXPECT_EQ(picture.GetPixel(100, 22), 0xFFFFFFu);
    EXPECT_TRUE(host.SavePng(std::string(VX_DISPLAY_TEST_OUT) + "/sampling_probe.png"));
    EXPECT_EQ(host.services().ResendSample(source.handle(), 2), 0);  // no such sample: nothing passed
    EXPECT_EQ(host.services().ResendSample(nullptr, 0), -1);
    EXPECT_EQ(host.services().resentSamples, 1u);
}

TEST_F(SamplingProbeHost, ButtonsStartARunChangeItsRateAndStopItThroughTheDataManager) {
    DisplayHost host({0, 0, 300, 200});
    ASSERT_EQ(host.Create(CLSID_SamplingProbe), com::S_OK);
    HostRunControl run(host);
    host.log().clear();

    host.display()->ToolBarCommand(1, 0);  // SetSampleRate(-1): start
    EXPECT_EQ(run.manager().GetRunState(), kRunRecording);
    EXPECT_TRUE(run.manager().InSamplingDisplayMode());
    EXPECT_EQ(run.manager().CountSamplingDisplays(), 1);
    EXPECT_TRUE(WasLogged(host, "host:SetRunState(1)"));
    EXPECT_TRUE(WasLogged(host, "host:SampleRateChanged(10)"));  // the source's rate at the start
    run.Advance(20);                                             // the acquisition polls the source meanwhile

    host.display()->ToolBarCommand(2, 0);  // SetSampleRate(500): the source allows 100 Hz
    EXPECT_TRUE(WasLogged(host, "host:SampleRateChanged(100)"));
    EXPECT_EQ(run.rates(), (std::vector<double>{10.0, 100.0}));
    EXPECT_FALSE(host.services().rateRequested);

    host.display()->ToolBarCommand(3, 0);  // SetSampleRate(0): stop
    EXPECT_EQ(run.manager().GetRunState(), kRunStopped);
    EXPECT_TRUE(WasLogged(host, "host:SetRunState(0)"));

    // A sampling display's run keeps no data set; a recorded run's data set answers its run's times.
    int number = 0;
    ASSERT_EQ(run.manager().NewRun(&number, WString(), WString()), 0);
    ASSERT_EQ(run.manager().SetRunStopTime(number, WString(u"12312026235959999")), 0);
    DataHandle recorded{run.measurement(), nullptr, 0};
    ASSERT_EQ(run.measurement()->BeginDataSet(uint32_t(number), &recorded.dataSet, nullptr), 0);
    char16_t start[32] = {}, stop[32] = {};
    EXPECT_EQ(host.services().GetRunTimes(&recorded, start, stop), 0);
    EXPECT_EQ(std::u16string(start).size(), 17u);
    EXPECT_EQ(std::u16string(stop), u"12312026235959999");
    EXPECT_EQ(host.services().GetRunTimes(nullptr, start, stop), -1);
}

TEST_F(SamplingProbeHost, EditingOnRealStoresAndScriptedAnswers) {
    DisplayHost host({0, 0, 300, 200});
    ASSERT_EQ(host.Create(CLSID_SamplingProbe), com::S_OK);
    HostRunControl run(host);  // the data manager that makes editable data
    display_test::RecordingServices& services = host.services();

    // No input: a new editable data set with one empty sample (no numbers to type over) becomes the
    // display's input.
    ASSERT_EQ(services.CreateEditableData(nullptr), 0);
    ASSERT_EQ(services.editable.size(), 1u);
    DataHandle* made = services.editable[0].get();
    EXPECT_EQ(made->inputId, 1);
    EXPECT_EQ(made->dataSet->GetCount(), 1u);
    SampleRecord first{};
    ASSERT_EQ(made->dataSet->GetSample(0, &first), 0);
    EXPECT_TRUE(std::isnan(first.values[0]) && std::isnan(first.values[1]))
        << first.values[0] << " " << first.values[1];
    EXPECT_EQ(services.CreateEditableData(made), 0);  // editable already: unchanged
    EXPECT_EQ(services.editable[0].get(), made);
    SampleRecord added{};  // two copies of it, after the last sample
    added.valueCount = 2;
    added.values[1] = 4.0;
    ASSERT_EQ(services.InsertSamples(made, 0, 2, &added, 0), 0);
    EXPECT_EQ(made->dataSet->GetCount(), 3u);
    SampleRecord last{};
    ASSERT_EQ(made->dataSet->GetSample(2, &last), 0);
    EXPECT_EQ(last.values[1], 4.0);
    EXPECT_EQ(services.InsertSamples(nullptr, 0, 2, &added, 0), -1);

    // A live input that is not editable changes over to its editable copy.
    display_test::LiveSource live(u"S", u"Time", u"s", u"Level", u"V");
    live.AddSample(0.0, 3.0);
    Publisher* before = live.handle()->publisher;
    ASSERT_EQ(services.CreateEditableData(live.handle()), 0);
    EXPECT_NE(live.handle()->publisher, before);
    EXPECT_TRUE(live.handle()->publisher->Description().editable);
    EXPECT_EQ(live.handle()->dataSet->GetCount(), 1u);

    // Scripted answers: the input's completeness and the trigger's acceptance; the trigger is recorded.
    int32_t complete = -1, accepted = -1;
    services.inputComplete = 0;
    EXPECT_EQ(services.IsInputComplete(made, &complete), 0);
    EXPECT_EQ(complete, 0);
    services.triggerAccepted = 0;
    EXPECT_EQ(services.SetTrigger(made, -2.5, 1, &accepted), 0);
    EXPECT_EQ(accepted, 0);
    services.triggerAccepted = 1;
    EXPECT_EQ(services.SetTrigger(kNoTriggerSource, 0.1, 0, &accepted), 0);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(services.SetTrigger(nullptr, 0.1, 0, &accepted), -1);
    ASSERT_EQ(services.triggers.size(), 2u);
    EXPECT_EQ(services.triggers[0].level, -2.5);
    EXPECT_EQ(services.triggers[1].source, kNoTriggerSource);
}

// The runs a display may ask for: as many samples as ResendRange delivers, in index order, counted and
// logged as a ResendRange; E_NOTIMPL, nothing passed, while every sample is resent one by one.
TEST_F(SamplingProbeHost, ResendRangeInRunsPassesWhatResendRangeDelivers) {
    DisplayHost host({0, 0, 300, 200});
    ASSERT_EQ(host.Create(CLSID_SamplingProbe), com::S_OK);
    display_test::RecordingServices& services = host.services();
    display_test::LiveSource live(u"S", u"Time", u"s", u"Level", u"V");
    for (int i = 0; i < 3000; ++i) live.AddSample(i * 0.001, (i % 7) * 0.5);
    IZarvoDisplayServices& asked = services;
    IZarvoResendRuns* runs = nullptr;
    ASSERT_EQ(asked.QueryInterface(IID_IZarvoResendRuns, reinterpret_cast<void**>(&runs)), com::S_OK);
    runs->Release();
    struct Got {
        std::vector<uint32_t> indexes;
        std::vector<double> ys;
    } got;
    auto sink = [](void* c, const uint32_t* at, const double* v, uint32_t n, int32_t dims) {
        auto* g = static_cast<Got*>(c);
        for (uint32_t k = 0; k < n; ++k, v += dims) g->indexes.push_back(at[k]), g->ys.push_back(v[1]);
    };
    uint64_t before = services.resentSamples;
    ASSERT_EQ(services.ResendRange(live.handle(), 0, 3, 0.005, 0, 3, 0.01), 0);
    const uint64_t delivered = services.resentSamples - before;
    before = services.resentSamples;
    ASSERT_EQ(runs->ResendRangeInRuns(live.handle(), 0, 3, 0.005, 0, 3, 0.01, sink, &got), 0);
    EXPECT_EQ(services.resentSamples - before, delivered);
    ASSERT_EQ(got.indexes.size(), delivered);
    EXPECT_GT(delivered, 1024u);  // more than one run
    EXPECT_TRUE(std::is_sorted(got.indexes.begin(), got.indexes.end()));
    for (size_t k = 0; k < got.indexes.size(); ++k) ASSERT_EQ(got.ys[k], (got.indexes[k] % 7) * 0.5);
    EXPECT_EQ(Logged(host, "svc:ResendRange"), 2);
    got = {};
    services.resendEverySample = true;
    EXPECT_EQ(runs->ResendRangeInRuns(live.handle(), 0, 3, 0.005, 0, 3, 0.01, sink, &got), com::E_NOTIMPL);
    EXPECT_TRUE(got.indexes.empty());
}

}  // namespace
