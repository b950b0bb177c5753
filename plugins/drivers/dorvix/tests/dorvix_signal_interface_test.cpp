// Veltrix's classic data source with the staged DorvixInterface.so and devicesim's box, runs polled by a
// real data manager into the data sets: channel A and a counter on each of the box's links; the Stop keeping
// every sample the box sent; a box that leaves the USB bus mid-run; a stop condition met by the very first
// sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "classic_source_rig.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "devicesim_process.h"
#include "dorvix/DorvixInterface.h"
#include "platform/devices/scsi.h"
#include "platform/devices/scsi_socket.h"
#include "testsupport/Waits.h"

namespace {

namespace fs = std::filesystem;
namespace dev = platform::devices;
using Rig = driver_test::ClassicSourceRig;

constexpr int kCounterKey = 900;  // the database has no counter sensor: the counter is added directly

class DorvixThroughSignalInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(dev::kScsiDirVariable, (scsiFolder.path() / "scsi").c_str(), 1);
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        ASSERT_TRUE(rig.Start(fs::path(VX_DRIVER_PLUGINS) / "DorvixInterface.so", VX_STAGE_LANG, VX_QKR_FILE));
    }
    void TearDown() override { ::unsetenv(dev::kScsiDirVariable); }

    // A box on the link, the classic source connected to it, A (gain 1) and a counter on plug 1 at 100 Hz.
    void ConnectWithACounter(const std::string& link) {
        bool ok = false;
        const std::string answer = sim.Send("dorvix " + link, &ok);
        ASSERT_TRUE(ok) << link << ": " << answer;
        sim.Send("status");
        ASSERT_TRUE(rig.Connect(SignalInterface::kDorvix)) << link;
        const int aKey = rig.Place(kQXTypeAnalog, 0);
        ASSERT_NE(aKey, 0);
        ChannelSensorInfo info{};
        info.sourceKey = kCounterKey;
        ASSERT_EQ(rig.source->GetDriver()->AddDigitalSensor(1, &info), 0);
        ASSERT_EQ(rig.source->SetSampleRate(100), 0);
        const auto a = rig.PublishersOf(aKey), counter = rig.PublishersOf(kCounterKey);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(counter.size(), 1u);
        this->a = a[0];
        this->counter = counter[0];
    }
    // Polls as the program's acquisition timer does (every 10 ms) until done() or the time is up;
    // the first non-zero poll result, or 0.
    template <class Done>
    int Poll(Done done, uint32_t limitMs = testsupport::kHangBoundMs) {
        testsupport::HangBound hang(limitMs);
        while (!done() && !hang.Passed()) {
            if (const int r = rig.dm.PollAcquisition(); r != 0) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    testsupport::TempFolder scsiFolder{"zdorvix-si"};
    driver_test::DevicesimProcess sim;  // first: its settings store is the one the rig writes to
    Rig rig;
    Publisher* a = nullptr;
    Publisher* counter = nullptr;
};

// Two seconds at 100 Hz on every link: 200 samples of A 0.01 s apart, the counter's from the second frame.
class DorvixLinkRun : public DorvixThroughSignalInterface, public ::testing::WithParamInterface<const char*> {};

TEST_P(DorvixLinkRun, ChannelAAndACounterForTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithACounter(GetParam()));
    ASSERT_EQ(rig.dm.StartRun(false), 0);
    EXPECT_EQ(Poll([&] { return Rig::Count(a) >= 200 && Rig::Count(counter) >= 199; }), 0);
    rig.dm.StopRun();
    const auto as = Rig::Samples(a), counts = Rig::Samples(counter);
    ASSERT_GE(as.size(), 200u);
    ASSERT_GE(counts.size(), 199u);
    for (size_t n = 0; n < 200; ++n) EXPECT_NEAR(as[n].first, 0.01 * double(n), 1e-9) << n;
    for (size_t n = 0; n < 199; ++n) {
        EXPECT_NEAR(counts[n].first, 0.01 * double(n + 1), 1e-9) << n;
        EXPECT_DOUBLE_EQ(counts[n].second, double(n + 1)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(EachLink, DorvixLinkRun, ::testing::Values("usb0", "scsi0:0:3", "adapter1", "COM2"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });

// The person's Stop at 2500 Hz, between two polls, with frames on their way: the run holds every value of A
// the box sent, as devicesim's record has them, the last one included. (Through SCSI the box hands frames
// out only when asked, so the host has them all at any stop.)
class DorvixStopFromOutside : public DorvixThroughSignalInterface, public ::testing::WithParamInterface<const char*> {};

TEST_P(DorvixStopFromOutside, KeepsEverySampleTheBoxSent) {
    const std::string link = GetParam();
    ASSERT_NO_FATAL_FAILURE(ConnectWithACounter(link));
    ASSERT_EQ(rig.source->SetSampleRate(2500), 0);
    ASSERT_EQ(rig.dm.StartRun(false), 0);
    ASSERT_EQ(Poll([&] { return Rig::Count(a) >= 100; }), 0);
    // On USB the reader queues on while no poll comes: more than one poll takes.
    if (DorvixUsbDevice* usb = static_cast<DorvixInterface*>(rig.source->GetDriver())->Usb())
        ASSERT_TRUE(testsupport::WaitFor("more queued than one poll takes",
                                         [&] { return usb->QueuedBytes() > dorvix::kUsbPollBytes; }));
    rig.dm.StopRun();
    const auto sent = sim.Record().LatestStream("dorvix:" + link + "/A");
    const auto stored = Rig::Samples(a);
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(stored.size(), sent.size());
    for (size_t n = 0; n < sent.size(); ++n) ASSERT_NEAR(stored[n].second, sent[n].value, 1e-6) << n;
}

INSTANTIATE_TEST_SUITE_P(StreamingLinks, DorvixStopFromOutside, ::testing::Values("usb0", "adapter1", "COM2"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });

// Another rate asked while recording (a Scope opened, its time base changed) restarts the box: the run's times
// go on one period of the new rate after the last sample delivered, evenly spaced, instead of beginning again
// at 0; a restart before anything was delivered leaves the run starting at 0.
TEST_F(DorvixThroughSignalInterface, ARestartAtAnotherRateGoesOnFromTheLastSample) {
    const struct {
        uint32_t samplesBefore;  // of A at 100 Hz before the restart; 0: restarted at once
    } cases[] = {{50}, {0}};
    ASSERT_NO_FATAL_FAILURE(ConnectWithACounter("usb0"));
    for (const auto& c : cases) {
        ASSERT_EQ(rig.source->SetSampleRate(100), 0);
        ASSERT_EQ(rig.dm.StartRun(false), 0);
        if (c.samplesBefore > 0) {
            ASSERT_EQ(Poll([&] { return Rig::Count(a) >= c.samplesBefore; }), 0);
        }
        const uint32_t before = Rig::Count(a);
        rig.dm.RequestSampleRate(50.0);
        ASSERT_EQ(rig.source->GetSampleRate(), 50.0);
        ASSERT_EQ(Poll([&] { return Rig::Count(a) >= before + 20; }), 0);
        rig.dm.StopRun();
        const auto as = Rig::Samples(a);
        ASSERT_GE(as.size(), size_t(before) + 20);
        EXPECT_NEAR(as[0].first, 0.0, 1e-9) << c.samplesBefore;
        // Steps of the old period up to the restart, of the new one after it.
        size_t n = 1;
        while (n < as.size() && std::fabs(as[n].first - as[n - 1].first - 0.01) < 1e-6) ++n;
        EXPECT_GE(n, size_t(before)) << c.samplesBefore;
        for (; n < as.size(); ++n)
            EXPECT_NEAR(as[n].first - as[n - 1].first, 0.02, 1e-6) << c.samplesBefore << " " << n;
    }
}

// The box pulled out mid-run, on its own USB port or behind the adapter, at a slow and a fast rate: the run ends
// and holds every sample the box sent before it went, the last ones too, as devicesim's record has them.
class DorvixPulledMidRun : public DorvixThroughSignalInterface,
                           public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(DorvixPulledMidRun, TheRunHoldsEverySampleTheBoxSent) {
    const std::string link = std::get<0>(GetParam());
    const int rate = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(ConnectWithACounter(link));
    ASSERT_EQ(rig.source->SetSampleRate(rate), 0);
    ASSERT_EQ(rig.dm.StartRun(false), 0);
    ASSERT_EQ(Poll([&] { return Rig::Count(a) >= 50; }), 0);
    sim.Send("unplug " + link.substr(link.size() - 1));
    EXPECT_EQ(Poll([] { return false; }), -1);
    EXPECT_NE(rig.dm.GetRunState(), kRunRecording);
    const auto as = Rig::Samples(a);
    ASSERT_GE(as.size(), 50u);
    for (size_t n = 0; n < as.size(); ++n) EXPECT_NEAR(as[n].first, double(n) / rate, 1e-9) << n;
    const auto sent = sim.Record().LatestStream("dorvix:" + link + "/A");
    ASSERT_EQ(as.size(), sent.size()) << "samples the box sent before it was pulled that the run lost";
    for (size_t n = 0; n < sent.size(); ++n) ASSERT_NEAR(as[n].second, sent[n].value, 1e-6) << n;
}

INSTANTIATE_TEST_SUITE_P(UsbAndAdapter, DorvixPulledMidRun,
                         ::testing::Combine(::testing::Values("usb0", "adapter1"), ::testing::Values(100, 2500)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)).substr(0, 4) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Another rate asked while the box holds samples past the run's timed stop: the box's stop takes them in, the
// run ends on the sample at its stop time and the box is not started again (it would stream into no run). Against
// devicesim's record: one start of the box, the run holding what it sent up to the stop's sample.
TEST_F(DorvixThroughSignalInterface, ARunEndedByWhatARestartTookInStaysStopped) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithACounter("usb0"));
    rig.dm.SetStopCondition(kConditionTime, nullptr, 0.5);
    ASSERT_EQ(rig.dm.StartRun(false), 0);
    ASSERT_EQ(Poll([&] { return Rig::Count(a) >= 10; }), 0);
    DorvixUsbDevice* usb = static_cast<DorvixInterface*>(rig.source->GetDriver())->Usb();
    ASSERT_NE(usb, nullptr);
    constexpr int kFrameBytes = 5;  // the frame mark, A's word, the counter's word
    ASSERT_TRUE(testsupport::WaitFor("the box past the stop time, unpolled",
                                     [&] { return usb->QueuedBytes() >= 50 * kFrameBytes; }));
    double hz = 50.0;
    EXPECT_EQ(rig.source->LimitSampleRate(&hz), 0);
    EXPECT_EQ(rig.dm.GetRunState(), kRunStopped);
    EXPECT_EQ(rig.source->GetSampleRate(), 50.0);
    const auto as = Rig::Samples(a);
    ASSERT_EQ(as.size(), 51u);
    EXPECT_NEAR(as.back().first, 0.5, 1e-9);
    const testsupport::DevicesimRecord record = sim.Record();
    EXPECT_EQ(record.Of("dorvix:usb0", "start").size(), 1u) << "the box started again";
    const auto sent = record.LatestStream("dorvix:usb0/A");
    ASSERT_GE(sent.size(), as.size());
    for (size_t n = 0; n < as.size(); ++n) ASSERT_NEAR(as[n].second, sent[n].value, 1e-6) << n;
}

// The data manager stops the run from inside the first AddSample: the driver delivers nothing after it.
TEST_F(DorvixThroughSignalInterface, AStopConditionMetByTheFirstSampleEndsDeliveryThere) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithACounter("usb0"));
    rig.dm.SetStopCondition(kConditionAbove, a, -100.0);  // every reading is above -100 V
    ASSERT_EQ(rig.dm.StartRun(false), 0);
    // The first poll finds several frames: the driver's reader has queued them before it.
    DorvixUsbDevice* usb = static_cast<DorvixInterface*>(rig.source->GetDriver())->Usb();
    ASSERT_NE(usb, nullptr);
    constexpr int kFrameBytes = 5;  // the frame mark, A's word, the counter's word
    ASSERT_TRUE(testsupport::WaitFor("five frames queued by the driver's reader",
                                     [&] { return usb->QueuedBytes() >= 5 * kFrameBytes; }));
    EXPECT_EQ(Poll([&] { return rig.dm.GetRunState() == kRunStopped; }), 0);
    ASSERT_EQ(rig.dm.GetRunState(), kRunStopped);
    for (int i = 0; i < 5; ++i) rig.dm.PollAcquisition();  // later polls find nothing to deliver
    const auto as = Rig::Samples(a);
    std::string times;
    for (const auto& [t, v] : as) times += std::to_string(t) + " ";
    ASSERT_EQ(as.size(), 1u) << "times: " << times;
    EXPECT_DOUBLE_EQ(as[0].first, 0.0);
    EXPECT_EQ(Rig::Count(counter), 0u);
}

}  // namespace
