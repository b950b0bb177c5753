// Veltrix's classic data source and a real data manager meet the staged BrovixInterface.so: created by
// class identifier, it finds a cold box behind the USB-serial adapter with the patch and RAM program it
// carries; a run of channel A with a timer plug stores the box's samples and edges, on through a trigger
// restart; the box logs two runs on its own from the manager's set-up and the manager uploads them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "VeltrixTexts.h"
#include "brovix_test_support.h"
#include "classic_source_rig.h"
#include "devicesim_process.h"
#include "testsupport/Waits.h"

namespace {

namespace fs = std::filesystem;
using Rig = driver_test::ClassicSourceRig;

constexpr int kPlugKey = 900;  // the timer plug is added directly: the database's gate brings more

// Answers "No" to the questions before logging (save first? print the set-up?), "Yes" to the rest.
class LoggingUi : public testsupport::ScriptedUi {
public:
    int ShowMessageById(unsigned id, int kind, MessageOptions* options, const void* help) override {
        const int a = ScriptedUi::ShowMessageById(id, kind, options, help);
        if (id != veltrix_texts::kTextPrintSetupQuestion && id != veltrix_texts::kTextSaveBeforeLogging) return a;
        if (options) options->answer = 2;
        return 2;
    }
};

class BrovixThroughSignalInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        ASSERT_TRUE(rig.Start(fs::path(VX_DRIVER_PLUGINS) / "BrovixInterface.so", VX_STAGE_LANG, VX_QKR_FILE));
        SetUiServices(&ui);
    }
    void Send(const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    // A voltage sensor on A and a timer plug on plug 0 at 100 Hz; their publishers.
    void PlaceAAndAPlug() {
        const int aKey = rig.Place(kQXTypeAnalog, 0);
        ASSERT_NE(aKey, 0);
        ChannelSensorInfo info{};
        info.sourceKey = kPlugKey;
        ASSERT_EQ(rig.source->GetDriver()->AddTimerSensor(0, &info), 0);
        ASSERT_EQ(rig.source->SetSampleRate(100), 0);
        const auto as = rig.PublishersOf(aKey), plugs = rig.PublishersOf(kPlugKey);
        ASSERT_EQ(as.size(), 1u);
        ASSERT_EQ(plugs.size(), 1u);
        a = as[0];
        plug = plugs[0];
    }
    template <class Done>
    int Poll(Done done, uint32_t limitMs = testsupport::kHangBoundMs) {
        testsupport::HangBound hang(limitMs);
        while (!done() && !hang.Passed()) {
            if (const int r = rig.dm.PollAcquisition(); r != 0) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    driver_test::DevicesimProcess sim;  // first: its settings store is the one the rig writes to
    Rig rig;
    LoggingUi ui;
    Publisher* a = nullptr;
    Publisher* plug = nullptr;
};

TEST_F(BrovixThroughSignalInterface, AColdBoxConnectsAndRunsATimerPlugBesideChannelA) {
    Send("adapter 0 box=brovix a=ramp:8 toggle=250");
    ASSERT_TRUE(rig.Connect(SignalInterface::kBrovix));
    char16_t name[32] = {};
    rig.source->GetDriver()->GetConnectionName(32, name);
    EXPECT_EQ(std::u16string(name), u"USB");
    EXPECT_EQ(rig.source->GetAnalogCount(), 3);
    ASSERT_NO_FATAL_FAILURE(PlaceAAndAPlug());

    ASSERT_EQ(rig.dm.StartRun(false), 0);
    ASSERT_EQ(Poll([&] { return Rig::Count(a) >= 200 && Rig::Count(plug) >= 7; }), 0);
    auto as = Rig::Samples(a);
    ASSERT_GE(as.size(), 200u);
    for (size_t n = 0; n < 200; ++n) {
        EXPECT_NEAR(as[n].first, 0.01 * double(n), 1e-9);
        EXPECT_DOUBLE_EQ(as[n].second, int16_t(8 * n) * 10.0 / 32767.0) << n;
    }
    const auto edges = Rig::Samples(plug);
    ASSERT_GE(edges.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_NEAR(edges[k].first, 0.25 * double(k + 1), 1e-9);
        EXPECT_DOUBLE_EQ(edges[k].second, k % 2 == 0 ? 5.0 : 0.0);
    }

    // The box's trigger restarts its times; the run goes on and keeps storing.
    Send("box usb0 trigger");
    const size_t before = Rig::Count(a);
    ASSERT_EQ(Poll([&] { return Rig::Count(a) >= before + 30; }), 0);
    EXPECT_EQ(rig.dm.GetRunState(), kRunRecording);
    as = Rig::Samples(a);
    ASSERT_GE(as.size(), before + 30);
    size_t restart = before;
    while (restart < as.size() && as[restart].first != 0.0) ++restart;
    ASSERT_LT(restart, as.size());
    EXPECT_NEAR(as.back().first, 0.01 * double(as.size() - 1 - restart), 1e-9);
    rig.dm.StopRun();
}

// The box's overflow record (705) ends a live run in the manager with its warning; the samples stay.
TEST_F(BrovixThroughSignalInterface, TheBoxsOverflowEndsTheRunAndKeepsItsSamples) {
    Send("adapter 0 box=brovix a=ramp:8");
    ASSERT_TRUE(rig.Connect(SignalInterface::kBrovix));
    ASSERT_NO_FATAL_FAILURE(PlaceAAndAPlug());
    ASSERT_EQ(rig.dm.StartRun(false), 0);
    ASSERT_EQ(Poll([&] { return Rig::Count(a) >= 20; }), 0);
    Send("box usb0 overflow");
    EXPECT_EQ(Poll([] { return false; }), -1);
    EXPECT_EQ(rig.dm.GetRunState(), kRunStopped);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextRestartAcquisition));
    const auto as = Rig::Samples(a);
    ASSERT_GE(as.size(), 20u);
    for (size_t n = 0; n < as.size(); ++n) EXPECT_NEAR(as[n].first, 0.01 * double(n), 1e-9) << n;
}

// The manager writes its set-up record to the box, which logs two runs on its own; connected again,
// the source offers the data and the manager reads the set-up back and uploads the runs.
TEST_F(BrovixThroughSignalInterface, TwoRunsLoggedAloneAreUploadedIntoTheManager) {
    Send("adapter 0 box=brovix a=ramp:1");
    ASSERT_TRUE(rig.Connect(SignalInterface::kBrovix));
    ASSERT_NO_FATAL_FAILURE(PlaceAAndAPlug());
    ASSERT_EQ(rig.source->SetSampleRate(10), 0);
    ASSERT_EQ(rig.source->StartRemoteLogging(), 0);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextPrintSetupQuestion));
    EXPECT_FALSE(rig.source->HardwareAnswered());  // the link is closed while the box logs
    EXPECT_TRUE(testsupport::WaitFor(
        "the box logging", [&] { return sim.Send("status").find("brovix usb0 logging") != std::string::npos; }));
    Send("box usb0 log 165 edge");
    Send("box usb0 log 166");

    // Connected again: the offer is answered "Yes", the set-up read back, two runs uploaded.
    rig.source->Connect(SignalInterface::kBrovix);
    ASSERT_TRUE(rig.source->HardwareAnswered());
    EXPECT_TRUE(ui.WasShown(0)) << "the offer of the logged data";
    EXPECT_FALSE(ui.WasShown(veltrix_texts::kTextUploadFailed));
    int32_t amount = -1, runs = -1;
    ASSERT_EQ(rig.source->GetDriver()->GetRemoteDataInfo(&amount, &runs), 0);
    EXPECT_EQ(amount, 0);  // the box was told the upload is done

    // The set-up came back with the sensor on A; its publisher holds the two runs.
    Publisher* voltage = nullptr;
    for (int i = 0; i < rig.source->MeasurementCount() && !voltage; ++i)
        if (Publisher* p = rig.source->GetMeasurement(i); p && p->GetSourceKey() != kPlugKey) voltage = p;
    ASSERT_TRUE(voltage);
    ASSERT_GE(voltage->GetDataSetCount(), 2);
    uint32_t stored = 0;
    for (int d = 0; d < voltage->GetDataSetCount(); ++d)
        if (DataStore* ds = voltage->GetDataSet(d)) stored += ds->GetCount();
    EXPECT_EQ(stored, 331u);
}

}  // namespace
