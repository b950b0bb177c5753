// The Dorvix driver samples devicesim's Dorvix box on each of its links: channel A and a counter at
// 100 Hz become samples 0.01 s apart, the counter from the second frame on; echo times at the echo
// trigger period; a stream faster than the serial line ends in the box's overflow status (705).
#include <gtest/gtest.h>

#include <cstdlib>

#include "devicesim_process.h"
#include "dorvix_test_support.h"
#include "platform/devices/scsi.h"
#include "platform/devices/scsi_socket.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;

class DorvixSampleLinks : public dorvix_test::DorvixDevicesimFixture {
protected:
    void Attach(const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
        sim.Send("status");
        ASSERT_EQ(driver->Connect(0, 0), 0) << command;
    }
    // A and a counter at 100 Hz until A has n samples (polled every 10 ms as the host does).
    void Run(size_t n) {
        ChannelSensorInfo info{};
        ASSERT_EQ(driver->AddAnalogSensor(0, 1, &info), 0);
        ASSERT_EQ(driver->AddDigitalSensor(1, &info), 0);
        driver->SetSampleRate(100);
        ASSERT_EQ(driver->StartSampling(), 0);
        testsupport::HangBound hang;
        while (services.Of(100).size() < n) {
            ASSERT_EQ(driver->ProcessData(), 0);
            ASSERT_FALSE(hang.Passed()) << services.Of(100).size();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(driver->StopSampling(), 0);
        const auto a = services.Of(100), counter = services.Of(101);
        ASSERT_GE(counter.size(), n - 1);
        for (size_t i = 0; i < n; ++i) EXPECT_NEAR(a[i].t, 0.01 * double(i), 1e-9);
        for (size_t i = 0; i + 1 < n; ++i) EXPECT_DOUBLE_EQ(counter[i].v, double(i + 1));
    }
};

TEST_F(DorvixSampleLinks, OwnUsbPort) {
    Attach("dorvix usb0");
    Run(100);
}

TEST_F(DorvixSampleLinks, ScsiBus) {
    Attach("dorvix scsi0:0:3");
    Run(100);
}

TEST_F(DorvixSampleLinks, UsbSerialAdapter) {
    Attach("dorvix adapter1");
    Run(100);
}

TEST_F(DorvixSampleLinks, ComPort) {
    Attach("dorvix COM2");
    Run(100);
}

TEST_F(DorvixSampleLinks, AScriptedPlugLevelBecomesAStateSample) {
    Attach("dorvix usb0");
    ChannelSensorInfo info{};
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, &info), 0);
    ASSERT_EQ(driver->AddTimerSensor(0, &info), 0);
    driver->SetSampleRate(100);
    ASSERT_EQ(driver->StartSampling(), 0);
    testsupport::HangBound hang;
    bool sent = false;
    while (services.Of(101).empty()) {
        ASSERT_EQ(driver->ProcessData(), 0);
        ASSERT_FALSE(hang.Passed());
        if (!sent && services.Of(100).size() >= 20) {
            sim.Send("dorvix-plugs usb0 1");
            sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver->StopSampling();
    const auto state = services.Of(101);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_DOUBLE_EQ(state[0].v, 5.0);
    EXPECT_GE(state[0].t, 0.19);
}

TEST_F(DorvixSampleLinks, ASerialLineThatGoesQuietEndsTheRun) {
    Attach("dorvix COM2");
    ChannelSensorInfo info{};
    ASSERT_EQ(driver->AddAnalogSensor(0, 1, &info), 0);
    driver->SetSampleRate(100);
    ASSERT_EQ(driver->StartSampling(), 0);
    // The box stops behind the driver's back: nothing more comes. The poll's read waits until the box has
    // heard the stop (its pty holds readers while it owes an answer), so it takes every frame sent before.
    ASSERT_EQ(driver->SendCommand(dorvix::kOpStop), 0);
    ASSERT_EQ(driver->ProcessData(), 0);  // what was under way
    ASSERT_EQ(driver->ProcessData(), 0);
    clock.Advance(3000);  // 10 ms x 1 / 1000 + 3000 ms: not yet
    EXPECT_EQ(driver->ProcessData(), 0);
    clock.Advance(20);
    EXPECT_EQ(driver->ProcessData(), -1);
}

// An echo sensor on plug 0 at 25 Hz: trigger period 200 (x 200 us), so an echo every 0.04 s carrying
// the box's echo time.
TEST_F(DorvixSampleLinks, EchoTimesComeAtTheTriggerPeriod) {
    Attach("dorvix usb0");
    sim.Send("dorvix-echo usb0 2500");
    ChannelSensorInfo info{};
    ASSERT_EQ(driver->AddRateSensor(0, 25.0, &info), 0);
    ASSERT_EQ(driver->StartSampling(), 0);
    testsupport::HangBound hang;
    while (services.Of(100).size() < 10) {
        ASSERT_EQ(driver->ProcessData(), 0);
        ASSERT_FALSE(hang.Passed());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver->StopSampling();
    const auto echoes = services.Of(100);
    for (size_t k = 0; k < 10; ++k) {
        EXPECT_NEAR(echoes[k].t, 0.04 * double(k), 1e-9) << k;
        EXPECT_DOUBLE_EQ(echoes[k].v, 0.0025) << k;
    }
}

// A, B and C at 1000 Hz ask 7000 bytes a second of a 19200-baud line: the box's buffer fills and its
// overflow status ends the run with 705; what came before it stays delivered.
TEST_F(DorvixSampleLinks, AStreamFasterThanTheSerialLineEndsInTheOverflowStatus) {
    Attach("dorvix COM2");
    ChannelSensorInfo info{};
    for (int channel = 0; channel < 3; ++channel) ASSERT_EQ(driver->AddAnalogSensor(channel, 1, &info), 0);
    driver->SetSampleRate(1000);
    ASSERT_EQ(driver->StartSampling(), 0);
    testsupport::HangBound hang;
    int r = 0;
    while (r == 0 && !hang.Passed()) {
        r = driver->ProcessData();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(r, dorvix::kOverflow);
    EXPECT_FALSE(services.Of(100).empty());
    driver->StopSampling();
}

}  // namespace
