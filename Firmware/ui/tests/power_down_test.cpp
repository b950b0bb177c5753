// Power-down through the running loop: the idle countdown and its cancel, the battery countdown that ends
// by itself, a user power-down that asks to save, the immediate one that only records and saves, the
// countdown popup's drawing, and the shutdown information screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/date_time.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "fw/ui/experiment.h"
#include "fw/ui/power_down.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

std::u16string Str(const WString& s) { return std::u16string(s.View()); }

// Every test drives the real event loop: Answer() installs the host's idle hook, which looks at
// the current window, logs it in seen_ and presses keys, while RunFor() or PumpEvents() makes the
// loop turn.
class FwPower : public fwtest::UiTest {
protected:
    // The flash driver and a formatted RAM disk come before the base set-up, because the
    // power-down paths save experiments to a volume. The record, the pending flag and the idle
    // count are then zeroed, so a test can tell what its own power-down wrote.
    void SetUp() override {
        InitFlashDriver();
        // A failure here ends only SetUp(); gtest then skips the test body but still runs
        // TearDown().
        ASSERT_TRUE(CreateRamDisk());
        RamDisk()->Format();
        UiTest::SetUp();
        ShowBase();
        // Empties the event queue, so a test that compares Drain() later sees only events it
        // caused.
        Drain();
        App().InstallExperiment();
        App().InstallPowerDown();
        App().NewExperiment(false);
        App().powerDownRecord = PowerDownRecord{};
        App().powerDownPending = false;
        App().idleSeconds = 0;
    }
    void TearDown() override {
        App().NewExperiment(false);
        App().experiment = {};
        App().powerDown = nullptr;
        // Undoes the 120 s one test sets.
        App().autoOffSeconds = 3600;
        App().lastPowerDown.reset();
        Kernel().battery.gaugeCharging = 0;
        UiTest::TearDown();
        FreeDisks();
    }
    // Each popup that comes up: its title and the count it shows, then the answer given (0: let it run).
    struct Seen {
        std::u16string title;
        // Counts of 0 and up come from a running countdown, -1 from a popup that doesn't count,
        // and -2 from a window that isn't a CountdownPopup.
        int count;
    };
    // The hook runs on idle passes, so last marks the window already dealt with and keeps it from
    // being logged or answered twice. A running countdown answered with 0 is left unmarked: it is
    // logged again on each pass, and seen_ then holds its falling counts.
    void Answer(std::function<uint16_t(const Seen&)> answer) {
        last = nullptr;
        host.onIdle = [this, answer] {
            GuiWindow* w = CurrentWindow();
            if (w == &base) {
                // Back at the base window the mark is dropped, since a later popup may be built at
                // the same address and would otherwise be taken for the old one.
                last = nullptr;
                return true;
            }
            if (!w || w == last) return true;
            auto* countdown = dynamic_cast<CountdownPopup*>(w);
            const Seen seen{Str(w->title), countdown ? countdown->count : -2};
            seen_.push_back(seen);
            if (const uint16_t key = answer(seen)) {
                last = w;
                Press(key);
            } else if (!countdown || countdown->count < 0) {
                last = w;
            }
            return true;
        };
    }
    // Runs the loop for the given virtual milliseconds.
    static void RunFor(uint32_t ms) {
        while (ms > 0) {
            // A step has to fit 16 bits, at most 65535, so longer times are split: 135000 ms runs
            // as 60000, 60000 and 15000.
            const uint16_t step = uint16_t(std::min<uint32_t>(ms, 60000));
            App().RunEventLoopFor(step);
            ms -= step;
        }
    }
    GuiWindow* last = nullptr;
    std::vector<Seen> seen_;
};

TEST_F(FwPower, IdleCountsDownFromThirtyAndCancelRestartsTheIdleCount) {
    App().autoOffSeconds = 120;
    // The second menu key is the countdown's cancel; any other window gets no key.
    Answer([](const Seen& s) -> uint16_t { return s.title == u"Ostro Auto Shut Down" ? kKeyMenu1 + 1 : 0; });
    // The idle count steps once a second of the loop's passes: a little more than 120 s of the clock.
    RunFor(135000);
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_[0].title, u"Ostro Auto Shut Down");
    EXPECT_EQ(seen_[0].count, 30);
    EXPECT_EQ(CurrentWindow(), &base);
    EXPECT_FALSE(App().powerDownPending);
    // Of the 135 s run, about 120 pass before the popup, which leaves fewer than 15 to count after
    // the cancel.
    EXPECT_LT(App().idleSeconds, 15u) << "the idle count starts again";
    // The maximum keeps its peak although the idle count itself went back.
    EXPECT_GE(App().maxIdleSeconds, 120u);
    EXPECT_EQ(App().powerDownRecord.reason, 2) << "why the countdown came stays; nothing else is recorded";
    // Still the zero from SetUp(): a cancelled countdown never gets as far as stamping the record.
    EXPECT_EQ(App().powerDownRecord.stamp, 0u);
}

TEST_F(FwPower, TheCountdownEndsByItselfWithTheSimulatedShutDown) {
    // The event's extra value sets where the count starts: 5 counts from 5, while 0 gives the
    // usual 30.
    const struct {
        uint16_t code, extra;
        int from;
        int32_t reason;
    } cases[] = {{kPowerDownIdle, 5, 5, 2}, {kPowerDownBattery, 0, 30, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        seen_.clear();
        App().NewExperiment(false);
        App().MarkModified(true);
        App().SetExperimentName(WString(u"Work"));
        Answer([](const Seen&) -> uint16_t { return 0; });
        // The simulated shut-down's message is answered once it shows.
        host.onIdle = [this, inner = host.onIdle] {
            GuiWindow* w = CurrentWindow();
            if (w && w != &base && !dynamic_cast<CountdownPopup*>(w) && w != last) {
                last = w;
                seen_.push_back({u"message", -1});
                Press(kKeyEnter);
                return true;
            }
            return inner();
        };
        Post(kEventPowerDown, c.code, c.extra);
        // Two seconds beyond the count, 7000 ms from 5 or 32000 ms from 30, leave time for the
        // message to show and be answered.
        RunFor(uint32_t(c.from) * 1000 + 2000);
        ASSERT_GE(seen_.size(), 2u);
        EXPECT_EQ(seen_.front().count, c.from);
        EXPECT_EQ(seen_.back().title, u"message");
        EXPECT_EQ(CurrentWindow(), &base);
        EXPECT_FALSE(App().powerDownPending);
        const PowerDownRecord& r = App().powerDownRecord;
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_TRUE(r.experimentDirty);
        EXPECT_TRUE(r.experimentSaved);
        EXPECT_EQ(r.batteryLevel, Kernel().battery.percent);
        EXPECT_TRUE(PathExists(u"\\experiments\\Work"));
        EXPECT_EQ(Str(App().experimentName), u"Work");
        EXPECT_TRUE(App().experimentModified) << "the unit keeps running with its experiment";
    }
}

TEST_F(FwPower, TheBatteryCountdownHasOnlyOk) {
    uint16_t buttons = 0;
    host.onIdle = [&] {
        // buttons doubles as the once-only flag: after the first popup is read, the hook presses
        // nothing more.
        if (auto* p = dynamic_cast<CountdownPopup*>(CurrentWindow()); p && !buttons) {
            buttons = p->buttons;
            Press(kKeyEsc);
        }
        return true;
    };
    EXPECT_TRUE(App().RunShutdownCountdown(30, kPowerDownBattery)) << "Esc chooses the only button";
    EXPECT_EQ(buttons, kButtonOk);
    EXPECT_TRUE(App().RunShutdownCountdown(30, 7)) << "other kinds count nothing";
}

TEST_F(FwPower, AUserPowerDownAsksToSaveAndCancelKeepsTheUnitOn) {
    App().MarkModified(true);
    App().SetExperimentName(WString(u"Lab"));
    // Esc cancels the save question. The record then already holds the dirty flag, but the reason
    // stays 0.
    Answer([](const Seen&) -> uint16_t { return kKeyEsc; });
    Post(kEventPowerDown, kPowerDownUser);
    EXPECT_TRUE(App().PumpEvents());
    ASSERT_EQ(seen_.size(), 1u) << "the save question";
    EXPECT_EQ(App().powerDownRecord.reason, 0);
    EXPECT_TRUE(App().powerDownRecord.experimentDirty);
    EXPECT_FALSE(App().powerDownPending);

    // No: nothing saved, and the loop ends.
    seen_.clear();
    // The first round saved nothing, so the experiment is still modified and the question comes
    // again.
    Answer([](const Seen&) -> uint16_t { return kKeyMenu1 + 1; });
    Post(kEventPowerDown, kPowerDownUser);
    EXPECT_FALSE(App().PumpEvents()) << "the loop ends";
    EXPECT_EQ(App().powerDownRecord.reason, 1);
    EXPECT_FALSE(PathExists(u"\\experiments\\Lab"));
}

TEST_F(FwPower, WhileChargingTheUnitStaysOnAndSaysWhy) {
    Kernel().battery.gaugeCharging = 1;
    Answer([](const Seen&) -> uint16_t { return kKeyEnter; });
    Post(kEventPowerDown, kPowerDownUser);
    EXPECT_TRUE(App().PumpEvents());
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].title, u"Charging Ostro");
    // A count of -1 shows that the notice is a CountdownPopup without a countdown; another window
    // type would give -2.
    EXPECT_EQ(seen_[0].count, -1);
    EXPECT_FALSE(App().powerDownPending);
}

TEST_F(FwPower, AnImmediatePowerDownRecordsAndSaves) {
    App().MarkModified(true);
    App().SetExperimentName(WString(u"Now"));
    // The record's stamp is taken from this clock, so a fixed value makes it checkable.
    Kernel().systemSeconds.store(1234);
    Post(kEventPowerDown, kPowerDownImmediate);
    EXPECT_FALSE(App().PumpEvents()) << "the loop ends: nothing else would end it in the simulator";
    const PowerDownRecord& r = App().powerDownRecord;
    EXPECT_EQ(r.reason, 4);
    EXPECT_EQ(r.stamp, 1234u);
    EXPECT_TRUE(r.experimentDirty);
    EXPECT_TRUE(r.experimentSaved);
    EXPECT_TRUE(PathExists(u"\\experiments\\Now"));
}

TEST_F(FwPower, APowerDownWaitsForTheRunToStop) {
    Sampling().samplingActive.store(1);
    // With sampling active the call only requests a stop and posts the same event again, leaving
    // the record alone.
    App().HandlePowerDown(kPowerDownImmediate, 0);
    EXPECT_EQ(Sampling().stopSamplingRequest.load(), 1u);
    EXPECT_EQ(App().powerDownRecord.reason, 0) << "sampling stops first";
    // Drain() also removes the reposted event, so the second call below is the only one that acts.
    EXPECT_EQ(Drain(), (std::vector<GuiEvent>{{kEventPowerDown, kPowerDownImmediate, 0}})) << "then it comes again";
    // The test stands in for the sampling side, clearing both flags as if the run had stopped.
    Sampling().samplingActive.store(0);
    Sampling().stopSamplingRequest.store(0);
    App().HandlePowerDown(kPowerDownImmediate, 0);
    EXPECT_EQ(App().powerDownRecord.reason, 4);
}

TEST_F(FwPower, TheNumberAloneIsRedrawnWhileItFits) {
    std::vector<uint8_t> atNine;
    host.onIdle = [&] {
        auto* p = dynamic_cast<CountdownPopup*>(CurrentWindow());
        // Copies the screen on the first pass that finds the count at 9, just after the number
        // lost a digit; starting from 10 brings that about quickly.
        if (p && p->count == 9 && atNine.empty()) atNine.assign(FrameBuffer(), FrameBuffer() + kLcdBytes);
        return true;
    };
    CountdownPopup p(WString(GetUiText(texts::kTextOstroAutoShutDown)),
                     GetUiText(texts::kTextTheOstroWillAutomatically), 10);
    EXPECT_EQ(p.DoModal(), kButtonOk) << "at 0 the popup ends with OK";
    EXPECT_EQ(p.fullDraws, 1) << "from two digits to one the number's place is kept";
    ASSERT_FALSE(atNine.empty());
    EXPECT_TRUE(testsupport::MatchesGolden(atNine.data(), kLcdWidth, kLcdHeight,
                                           "Firmware/ui/tests/goldens/countdown_nine.png"));
}

TEST_F(FwPower, TheShutdownInformationShowsTheRecordReadAtStartUp) {
    std::u16string shown;
    host.onIdle = [&] {
        // The popup's format is read once, on first sight, and Enter then closes it so that
        // ShowShutdownInfo() can return.
        if (auto* p = dynamic_cast<CountdownPopup*>(CurrentWindow()); p && shown.empty()) {
            shown = Str(p->format);
            Press(kKeyEnter);
        }
        return true;
    };
    App().lastPowerDown.reset();
    App().ShowShutdownInfo();
    EXPECT_EQ(shown, u"No saved power down info found");

    shown.clear();
    App().lastPowerDown = std::make_unique<PowerDownRecord>();
    PowerDownRecord& r = *App().lastPowerDown;
    DateTime d;
    d.year = 2026;
    d.month = 3;
    d.day = 4;
    d.hour = 9;
    d.minute = 5;
    d.second = 7;
    // The stamp is in seconds and has to turn back into the same date: month, day and hour print
    // unpadded, minute and second with two digits, as in 9:05:07.
    r.stamp = d.ToSeconds();
    r.reason = 2;
    r.batteryLevel = 80;
    // The final voltage prints first and the measured one in brackets: 4100(4090).
    r.finalVoltage = 4100;
    r.measuredVoltage = 4090;
    r.experimentDirty = true;
    for (int32_t& v : r.voltageHistory) v = 7;
    App().ShowShutdownInfo();
    EXPECT_EQ(shown,
              u"Reason: Unit was idle\nDate/Time: 3/4/26 @ 9:05:07\nBattery Level: 80%\nFinal Voltage Level: "
              u"4100(4090) mV\nVoltage History: 7, 7, 7, 7, 7, 7, 7, 7, 7, 7\nExperiment Dirty: Yes\nExperiment "
              u"Saved: No");
}

}  // namespace
