// The Ardix driver against devicesim boxes: on a pty listed as COM3 and behind the USB-serial adapter.
// The boxes run on devicesim's wall clock; the driver's own waits (the search passes, the silence
// limit) run on an installed manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ardix_test_support.h"
#include "devicesim_process.h"
#include "stop_delivery_check.h"
#include "testsupport/Waits.h"

namespace {

class ArdixLink : public ardix_test::ArdixFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        ArdixFixture::SetUp();
    }
    void Send(const std::string& command) {
        bool ok = false;
        std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }
    std::u16string Text(int32_t (ArdixInterface::*get)(int32_t, char16_t*), int size = 64) {
        char16_t buffer[64] = {};
        (driver.get()->*get)(size, buffer);
        return buffer;
    }
    // Calls ProcessData every 10 ms (wall clock: the box streams on it) until done() or a non-zero
    // result; that result, or 0.
    int Run(const std::function<bool()>& done, uint32_t limitMs = testsupport::kHangBoundMs) {
        testsupport::HangBound hang(limitMs);
        while (!done() && !hang.Passed()) {
            if (int r = driver->ProcessData()) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // The value the box sends for a word of the generator, as the driver scales it.
    static double Volts(uint32_t generated, int gain) {
        return int16_t(uint16_t(generated) & 0xFFF0) * 10.0 / 32767.0 / gain;
    }

    driver_test::DevicesimProcess sim;  // first: its settings store is the one the fixture writes to
    testsupport::InstalledClock clock;
};

TEST_F(ArdixLink, ABoxOnComThreeConnectsAndRuns) {
    Send("ardix COM3 revision=2.05 a=ramp:32 b=const:1600");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(services.calls.front(), "Message 1");
    EXPECT_EQ(services.messages.front(), u"Looking for the Ardix interface...");
    EXPECT_EQ(Text(&ArdixInterface::GetConnectionName), u"COM3");
    EXPECT_EQ(Text(&ArdixInterface::GetDeviceName), u"QX-1190 ");
    EXPECT_EQ(Text(&ArdixInterface::GetDeviceName, 6), u"QX-11");
    EXPECT_EQ(Text(&ArdixInterface::GetRevision), u"2.05");

    ASSERT_EQ(driver->AddAnalogSensor(0, 10, nullptr), 0);
    ASSERT_EQ(driver->AddAnalogSensor(1, 1, nullptr), 0);
    SampleRecord single{};
    ASSERT_EQ(driver->ReadValue(1, &single), 0);
    EXPECT_EQ(single.valueCount, 1);
    EXPECT_DOUBLE_EQ(single.values[0], Volts(1600, 1));

    ASSERT_EQ(driver->SetSampleRate(10), 0);
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_EQ(Run([&] { return services.Of(101).size() >= 20; }), 0);
    ASSERT_EQ(driver->StopSampling(), 0);
    auto a = services.Of(100), b = services.Of(101);
    ASSERT_GE(a.size(), 20u);
    ASSERT_GE(b.size(), 20u);
    for (size_t n = 0; n < 20; ++n) {
        EXPECT_NEAR(a[n].t, 0.1 * double(n), 1e-9);
        EXPECT_DOUBLE_EQ(a[n].v, Volts(uint32_t(32 * n), 10)) << n;
        EXPECT_DOUBLE_EQ(b[n].v, Volts(1600, 1)) << n;
    }
}

// The stop between two polls, with records on the line that no poll took: every value of A the box sent
// (devicesim's record) is delivered before the line is flushed, on a COM port and behind the adapter.
class ArdixStop : public ArdixLink, public ::testing::WithParamInterface<const char*> {};

TEST_P(ArdixStop, DeliversEverySampleTheBoxSent) {
    const std::string where = GetParam();
    Send(where == "COM3" ? "ardix COM3 a=ramp:32" : "adapter 0 box=ardix a=ramp:32");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    driver_test::ExpectStopDeliversWhatWasSent(
        sim, *driver, services, [&](const std::function<bool()>& done) { return Run(done); }, "ardix:" + where + "/A");
}

INSTANTIATE_TEST_SUITE_P(ComPortAndAdapter, ArdixStop, ::testing::Values("COM3", "adapter0"));

TEST_F(ArdixLink, ABoxBehindTheAdapterConnectsAsUsbAndEndsWhenPulled) {
    Send("adapter 0 box=ardix a=ramp:16");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Text(&ArdixInterface::GetConnectionName), u"USB");
    EXPECT_EQ(Text(&ArdixInterface::GetRevision), u"1.00");
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, nullptr), 0);
    ASSERT_EQ(driver->AddAnalogSensor(2, 1, nullptr), 0);
    ASSERT_EQ(driver->SetSampleRate(20), 0);
    ASSERT_EQ(driver->StartSampling(), 0);
    EXPECT_NE(sim.Send("status").find("requests 22/0 19/1 18/78 16/0"), std::string::npos) << sim.Send("status");
    ASSERT_EQ(Run([&] { return services.Of(101).size() >= 5; }), 0);
    ASSERT_GE(services.Of(100).size(), 5u);
    EXPECT_DOUBLE_EQ(services.Of(100)[4].v, Volts(64, 1));
    EXPECT_NEAR(services.Of(101)[4].t, 0.2, 1e-9);  // channel C has measurement id 1

    Send("unplug 0");
    ASSERT_TRUE(driver->Line().Usb() != nullptr);
    ASSERT_TRUE(testsupport::WaitFor("the USB line's loss of its adapter",
                                     [&] { return !driver->Line().Usb()->IsConnected(); }));
    // Silence: nothing for longer than P / 15000 + 1000 ms ends the run.
    int r = 0;
    for (int i = 0; i < 5 && r == 0; ++i) r = driver->ProcessData();  // what was still queued
    EXPECT_EQ(r, 0);
    clock.Advance(1003);
    EXPECT_EQ(driver->ProcessData(), 0);
    clock.Advance(1);
    EXPECT_EQ(driver->ProcessData(), ardix::kNoData);
}

TEST_F(ArdixLink, ALostByteIsOutOfStepAndASilentBoxGivesNoReading) {
    Send("adapter 1 box=ardix");
    ASSERT_EQ(driver->Connect(0, 0), 0);
    ASSERT_EQ(driver->AddAnalogSensor(1, 10, nullptr), 0);
    ASSERT_EQ(driver->SetSampleRate(50), 0);
    ASSERT_EQ(driver->StartSampling(), 0);
    ASSERT_EQ(Run([&] { return services.samples.size() >= 3; }), 0);
    Send("box usb1 lose-byte");
    EXPECT_EQ(Run([] { return false; }), ardix::kOutOfStep);
    ASSERT_EQ(driver->StopSampling(), 0);

    Send("box usb1 silent");
    SampleRecord single{};
    single.values[0] = 5;
    EXPECT_EQ(driver->ReadValue(0, &single), ardix::kNoData);
    EXPECT_EQ(single.valueCount, 1);
    EXPECT_EQ(single.values[0], 0.0);
}

TEST_F(ArdixLink, AThirteenByteIdentityIsNoBox) {
    Send("adapter 0 box=ardix revision=1.000");
    EXPECT_NE(driver->Connect(0, 0), 0);  // no COM port is listed either: the last open error
    EXPECT_EQ(Text(&ArdixInterface::GetConnectionName), u"");
    EXPECT_EQ(driver->Line().Usb(), nullptr);
}

TEST_F(ArdixLink, APortAtAnotherRateHearsNothing) {
    // The box answers only at 9600 baud with two stop bits; this port is opened at 19200 by the test.
    Send("ardix COM2");
    platform::devices::CommPort other;
    ASSERT_EQ(other.Open(u"COM2"), platform::devices::CommError::None);
    platform::devices::CommSettings s;
    other.GetSettings(&s);
    ASSERT_TRUE(platform::devices::BuildCommSettings("baud=19200 stop=1", &s));
    ASSERT_EQ(other.SetSettings(s), platform::devices::CommError::None);
    const uint8_t identify = 0x01;
    uint32_t n = 0;
    ASSERT_EQ(other.Write(&identify, 1, &n), platform::devices::CommError::None);
    platform::devices::CommTimeouts t;
    t.readTotalConstant = 200;
    other.SetTimeouts(t);
    uint8_t reply[16];
    ASSERT_EQ(other.Read(reply, 12, &n), platform::devices::CommError::None);
    EXPECT_EQ(n, 0u);
    other.Close();
    // The driver sets the line up itself and finds the box.
    ASSERT_EQ(driver->Connect(0, 0), 0);
    EXPECT_EQ(Text(&ArdixInterface::GetConnectionName), u"COM2");
}

}  // namespace
