// The tick's schedule, the status word, the battery manager and the requests that go to the host.
#include <gtest/gtest.h>

#include <vector>

#include "fw/platform/kernel.h"

namespace fw {
namespace {

void Ticks(int n) {
    for (int i = 0; i < n; ++i) SystemTick();
}

TEST(FwSystemTick, SecondsAndTheHourFollowTheMilliseconds) {
    KernelState& k = Kernel();
    k.systemSeconds = 7200;
    Ticks(999);
    EXPECT_EQ(k.systemSeconds.load(), 7200u);
    Ticks(1);
    EXPECT_EQ(k.systemSeconds.load(), 7201u);
    EXPECT_EQ(k.millisecondInSecond.load(), 0u);
    EXPECT_EQ(k.millisecondCounter.load(), 1000u);
    k.systemSeconds = 7200;
    k.hourFlag = 0;
    Ticks(3600 * 1000 - 1000);
    EXPECT_EQ(k.hourFlag.load(), 0);
    Ticks(1000);
    EXPECT_EQ(k.systemSeconds.load(), 10800u);
    EXPECT_EQ(k.hourFlag.load(), 1);
}

TEST(FwSystemTick, TheCanvasReadsTheKernelsMilliseconds) {
    Kernel();
    Ticks(37);
    EXPECT_EQ(CurrentTick(), 37u);
}

TEST(FwSystemTick, ScansBatteryAndBlinkRunOnTheirTicks) {
    KernelState& k = Kernel();
    // A key pressed before the first tick is seen by the scans of ticks 11, 22, ... and reported at the
    // seventh of them, tick 77.
    k.inputs.keyWord = 1u << (kKeyEnter - 1);
    GuiEvent e;
    Ticks(76);
    EXPECT_FALSE(k.events.Get(e));
    Ticks(1);
    ASSERT_TRUE(k.events.Get(e));
    EXPECT_EQ(e, (GuiEvent{kEventKeyDown, kKeyEnter, 0}));
    // Battery periods on ticks 121, 242, ...; the caret's blink on tick 484.
    EXPECT_EQ(k.battery.stableCount, 0);
    Ticks(121 - 77);
    EXPECT_EQ(k.battery.stableCount, 1);
    Ticks(242 - 121);
    EXPECT_EQ(k.battery.stableCount, 2);
    Ticks(483 - 242);
    EXPECT_EQ(k.blinkDue.load(), 0);
    Ticks(1);
    EXPECT_EQ(k.blinkDue.load(), 1);
}

TEST(FwSystemTick, HooksRunOnEveryTickAndPortsOnlyWhileSampling) {
    static int usb, generator, ports;
    static bool sampling;
    usb = generator = ports = 0;
    sampling = false;
    PlatformHooks& h = Kernel().hooks;
    h.usbTick = [] { ++usb; };
    h.generatorTick = [] { ++generator; };
    h.portsSampling = [] { return sampling; };
    h.servicePorts = [] { ++ports; };
    Ticks(5);
    sampling = true;
    Ticks(3);
    EXPECT_EQ(usb, 8);
    EXPECT_EQ(generator, 8);
    EXPECT_EQ(ports, 3);
}

// The statistics count ticks only while enabled and start a fresh period every 726 ticks (six battery
// periods); the microsecond timer reads 0 here, so every interval and duration is 0.
TEST(FwSystemTick, StatisticsCountWhileEnabledAndCloseEverySixBatteryPeriods) {
    TickStatistics& st = Kernel().tickStatistics;
    Ticks(100);
    EXPECT_EQ(st.tickCount, 0u) << "off by default";
    st.enabled = 1;
    Ticks(625);
    EXPECT_EQ(st.tickCount, 625u);
    Ticks(1);
    EXPECT_EQ(st.tickCount, 0u) << "tick 726 closed the period";
    Ticks(10);
    st.enabled = 0;
    Ticks(1000);
    EXPECT_EQ(st.tickCount, 10u) << "nothing counted or closed while off";
    EXPECT_EQ(st.intervalMax + st.durationMax + st.intervalAverage + st.durationAverage, 0u);
}

TEST(FwBattery, ChargingAfterThirtyOneStablePeriodsOnTheAdapterAtHalfCharge) {
    BatteryManager& b = Kernel().battery;
    EXPECT_EQ(b.chargeState, 2);
    Ticks(121 * 30);
    EXPECT_EQ(b.chargeState, 2);
    Ticks(121);
    EXPECT_EQ(b.chargeState, 0);
    EXPECT_TRUE(b.IsOnAcPower());
    EXPECT_EQ(b.percent, 50);
}

TEST(FwBattery, TogglingTheChargerTwiceRestoresTheStatusBit) {
    BatteryManager& b = Kernel().battery;
    SetStatusFlags(0x1);
    for (int i = 0; i < 2; ++i) b.SetChargerAllowed(!b.IsChargerAllowed());
    EXPECT_EQ(GetStatusFlags(), 0x1u);
    b.SetChargerAllowed(false);
    EXPECT_EQ(GetStatusFlags(), 0x11u);
    EXPECT_FALSE(b.IsChargerAllowed());
}

struct RecordingHost : FirmwareHost {
    struct Call {
        int wait;
        uint16_t code;
        std::vector<uint8_t> data;
    };
    std::vector<Call> calls;
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t*, uint16_t,
                              uint16_t*) override {
        calls.push_back({wait, code, std::vector<uint8_t>(data, data + length)});
        return false;  // no real unit
    }
};

TEST(FwBattery, ChargeEnableIsSentToTheUnit) {
    RecordingHost host;
    SetHost(&host);
    Kernel().battery.SetChargeEnable(false);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].wait, 500);
    EXPECT_EQ(host.calls[0].code, kCommandChargeEnable);
    EXPECT_EQ(host.calls[0].data, std::vector<uint8_t>{0});
    EXPECT_EQ(Kernel().battery.chargeEnabled, 0);
    SetHost(nullptr);
    // Without a host nothing answers.
    uint8_t reply[3] = {};
    EXPECT_FALSE(DeviceCommand(1000, kCommandPowerManagerVersion, nullptr, 0, reply, 3));
}

}  // namespace
}  // namespace fw
