// The Brovix driver against devicesim boxes behind the USB-serial adapter and on a pty listed as COM1:
// the search with the patch and the RAM program, live runs, the keep-alive, and logging on its own.
// The boxes run on devicesim's wall clock, and so do the driver's waits while it connects (the wait behind
// the patch's start lets the last byte out at the old rate before the adapter changes speed); the
// keep-alive test installs a manual clock for the silence.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "base/WString.h"
#include "brovix_test_support.h"
#include "devicesim_process.h"
#include "stop_delivery_check.h"
#include "platform/devices/usb_link.h"
#include "testsupport/Waits.h"

namespace {

class BrovixLink : public brovix_test::BrovixFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        BrovixFixture::SetUp();
    }
    void Send(const std::string& command) {
        bool ok = false;
        std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    std::u16string ConnectionName() {
        char16_t buffer[64] = {};
        driver->GetConnectionName(64, buffer);
        return buffer;
    }
    bool Shown(const std::u16string& text) const {
        return std::find(services.messages.begin(), services.messages.end(), text) != services.messages.end();
    }
    // ProcessData every 10 ms until done() or a result other than 0 and `pass`; that result, or 0.
    int Run(const std::function<bool()>& done, int limitMs = 10000, int pass = 0) {
        testsupport::HangBound hang(limitMs);
        while (!done() && !hang.Passed()) {
            const int r = driver->ProcessData();
            if (r != 0 && r != pass) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    static double Volts(int32_t count) { return int16_t(count) * 10.0 / 32767.0; }
    // Once what the box behind adapter `index` sent has crossed the line and the driver's reader has
    // queued it (the simulated adapter owes nothing more), the driver takes it all.
    void TakeWhatCame(int index) {
        ZarvoUSBDriver link;
        ASSERT_TRUE(link.Open(index));
        uint32_t heldMs = 0;
        platform::devices::UsbLinkWaitWhileAnswerOwed(link.GetHandle(), &heldMs);
        EXPECT_TRUE(testsupport::WaitForStepping(
            "the driver taking what came", [&] { return driver->Line().Usb()->QueuedBytes() == 0; },
            [&] { driver->ProcessData(); }));
    }

    driver_test::DevicesimProcess sim;  // first: its settings store is the one the fixture writes to
    std::optional<testsupport::InstalledClock> clock;
};

TEST_F(BrovixLink, AColdBoxBehindTheAdapterTakesThePatchAndTheRamProgram) {
    Send("adapter 0 box=brovix");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(ConnectionName(), u"USB");
    const std::string status = sim.Send("status");
    const size_t at = status.find("requests 22/1 19/1 18/6 16/0 17/19200");
    ASSERT_NE(at, std::string::npos) << status;

    EXPECT_NE(status.find("18/6", at + 30), std::string::npos) << status;
    EXPECT_NE(status.find("rate 124800"), std::string::npos) << status;
    EXPECT_EQ(services.messages.front(), u"Looking for the Brovix interface...");
    EXPECT_TRUE(Shown(u"Loading the Brovix patch..."));
    EXPECT_TRUE(Shown(u"Loading the Brovix program..."));
    EXPECT_TRUE(driver->RamLoaded());
    EXPECT_EQ(driver->Connect(2, 0), 0);  // loaded already
}

TEST_F(BrovixLink, ABoxOnComOneNeedingOnlyTheRamProgram) {
    Send("brovix COM1 version=2.10");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(ConnectionName(), u"COM1");
    EXPECT_FALSE(Shown(u"Loading the Brovix patch..."));
    EXPECT_TRUE(Shown(u"Loading the Brovix program..."));
}

TEST_F(BrovixLink, AColdBoxOnComOneKeepsItsRateThroughThePatch) {
    Send("brovix COM1");
    ASSERT_EQ(driver->Connect(0, 0), 0);  // with rate code 3 the box would leave 19200 and not be heard again
    EXPECT_EQ(ConnectionName(), u"COM1");
    EXPECT_TRUE(Shown(u"Loading the Brovix patch..."));
    EXPECT_TRUE(driver->RamLoaded());
}

TEST_F(BrovixLink, ARefusedProgramIsAFirmwareFailure) {
    Send("brovix COM1");
    Send("box COM1 refuse-program");
    EXPECT_EQ(driver->Connect(0, 0), brovix::kFirmwareFailed);
}

TEST_F(BrovixLink, NoBoxAnywhere) {
    EXPECT_NE(driver->Connect(0, 0), 0);
    EXPECT_EQ(driver->Connect(-1, 0), -1);
}

TEST_F(BrovixLink, ALiveRunWithReadingsAndATriggerRestart) {
    Send("adapter 0 box=brovix a=ramp:16 b=const:1600");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    ASSERT_EQ(driver->AddAnalogSensor(1, 10, nullptr), 0);
    SampleRecord single{};
    ASSERT_EQ(driver->ReadValue(1, &single), 0);
    EXPECT_DOUBLE_EQ(single.values[0], Volts(1600) / 10);
    ASSERT_EQ(driver->ReadValue(-2, &single), 0);
    EXPECT_EQ(driver->ReadValue(9, &single), -1);

    ASSERT_EQ(driver->SetSampleRate(100), 0);
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_EQ(Run([&] { return services.Of(101).size() >= 50; }), 0);
    auto a = services.Of(100);
    ASSERT_GE(a.size(), 50u);
    for (size_t n = 0; n < 50; ++n) {
        EXPECT_NEAR(a[n].t, 0.01 * double(n), 1e-9);
        EXPECT_DOUBLE_EQ(a[n].v, Volts(int32_t(16 * n))) << n;
    }
    // The box's trigger fires: the times start again and the run goes on.
    Send("box usb0 trigger");
    const size_t before = services.Of(100).size();
    EXPECT_EQ(Run([&] {
                  auto s = services.Of(100);
                  return s.size() > before + 20 && s.back().t > 0.05;
              }),
              0);
    a = services.Of(100);
    bool restarted = false;
    for (size_t n = before; n < a.size(); ++n) restarted = restarted || a[n].t == 0.0;
    EXPECT_TRUE(restarted);
    ASSERT_EQ(driver->StopSampling(), 0);
}

// The stop between two polls, with records on the line that no poll took: every value of A the box sent
// (devicesim's record) is delivered before the line is flushed, on a COM port and behind the adapter.
class BrovixStop : public BrovixLink, public ::testing::WithParamInterface<const char*> {};

TEST_P(BrovixStop, DeliversEverySampleTheBoxSent) {
    const std::string where = GetParam();
    Send(where == "COM1" ? "brovix COM1 version=2.10 a=ramp:16" : "adapter 0 box=brovix a=ramp:16");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    driver_test::ExpectStopDeliversWhatWasSent(
        sim, *driver, services, [&](const std::function<bool()>& done) { return Run(done); }, "brovix:" + where + "/A");
}

INSTANTIATE_TEST_SUITE_P(ComPortAndAdapter, BrovixStop, ::testing::Values("COM1", "adapter0"));

TEST_F(BrovixLink, SilenceBringsAKeepAliveAndThenLoss) {
    Send("adapter 0 box=brovix");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    clock.emplace();
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->SetSampleRate(50);
    ASSERT_EQ(driver->StartSampling(), 0);
    ASSERT_EQ(Run([&] { return services.Of(100).size() >= 5; }), 0);
    Send("box usb0 pause");
    ASSERT_NO_FATAL_FAILURE(TakeWhatCame(0));
    const size_t held = services.Of(100).size();
    clock->Advance(3001);
    EXPECT_EQ(driver->ProcessData(), 0);  // sends 0x2A: the box goes on
    EXPECT_EQ(Run([&] { return services.Of(100).size() > held + 5; }), 0);

    Send("box usb0 silent");
    ASSERT_NO_FATAL_FAILURE(TakeWhatCame(0));
    clock->Advance(3001);
    EXPECT_EQ(driver->ProcessData(), 0);
    clock->Advance(1000);
    EXPECT_EQ(driver->ProcessData(), 0);
    clock->Advance(501);
    EXPECT_EQ(driver->ProcessData(), brovix::kNoData);
}

TEST_F(BrovixLink, TheBoxLogsAloneAndTheHostUploadsItsRuns) {
    Send("adapter 0 box=brovix a=ramp:1");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(driver->WriteRemoteSetup(nullptr, 0), 0);
    const uint8_t setup[] = {'s', 'e', 't', '-', 'u', 'p'};
    ASSERT_EQ(driver->WriteRemoteSetup(setup, 6), 0);
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    ASSERT_EQ(driver->AddTimerSensor(0, nullptr), 0);
    driver->SetSampleRate(10);
    ASSERT_EQ(driver->StartRemoteLogging(), 0);
    EXPECT_FALSE(driver->Line().IsOpen());
    // The box takes the last bytes at its line's pace.
    EXPECT_TRUE(testsupport::WaitFor(
        "the box logging", [&] { return sim.Send("status").find("brovix usb0 logging") != std::string::npos; }));
    Send("box usb0 log 165 edge");
    Send("box usb0 log 166");

    services.messages.clear();
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_FALSE(Shown(u"Loading the Brovix program..."));  // it kept running
    int32_t count = 0, flag = 0;
    ASSERT_EQ(driver->GetRemoteDataInfo(&count, &flag), 0);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(flag, 2);

    Send("box usb0 corrupt-read");
    uint8_t block[3073] = {};
    int32_t length = 0;
    ASSERT_EQ(driver->ReadRemoteSetup(block, &length), 0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(std::string(block, block + 6), "set-up");
    // One retry: the corrupted reply (all 7 bytes, a wrong sum), or on a loaded machine a reply cut short by
    // the read's time-out; either way the second read is good.
    int retries = 0, back = 0;
    std::string shown;
    for (const std::u16string& m : services.messages) {
        retries += m.rfind(u"State read error: retry #0/5, count=", 0) == 0;
        back += m == u"Serial connection re-established";
        shown += " [" + WString(m).ToUtf8() + "]";
    }
    EXPECT_EQ(retries, 1) << shown;
    EXPECT_EQ(back, 1) << shown;

    ASSERT_EQ(driver->UploadRemoteData(), 0);
    int runs = 0;
    testsupport::HangBound hang;
    while (runs < 2 && !hang.Passed()) {
        const int r = driver->ProcessData();
        if (r == brovix::kRestarted)
            ++runs;
        else
            ASSERT_EQ(r, 0);
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(driver->ProcessData(), 0);
    EXPECT_EQ(services.Of(100).size(), 331u);
    EXPECT_TRUE(services.Of(101).empty());  // an upload starts with the plugs taken as high: a rise is no change
    ASSERT_EQ(driver->GetRemoteDataInfo(&count, &flag), 0);
    EXPECT_EQ(count, 0);  // 0x25 went out behind the last block
}

}  // namespace
