// The whole firmware booted headless with the device simulator's temperature probe on a sensor link: the
// Start/Stop key starts a run that stores the probe's values and stops it, the status bar's activity icon
// steps through its eight frames every 100 ms meanwhile, and the run's entry carries its start and stop
// stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/status_bar.h"
#include "ostro/sensor_links.h"
#include "platform/context.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "devicesim_fixture.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Side of the activity icon in pixels. It is a multiple of four, so at four pixels to a byte each
// row fills whole bytes and a cut frame takes 16 * 16 / 4 = 64 bytes.
constexpr int kIcon = 16;

// A square of the two-bit screen copied into its own picture.
std::vector<uint8_t> CutSquare(int left, int top) {
    // Has to start zeroed, because the loop only ORs pixels in.
    std::vector<uint8_t> out(kIcon * kIcon / 4);
    const uint8_t* lcd = FrameBuffer();
    for (int y = 0; y < kIcon; ++y)
        for (int x = 0; x < kIcon; ++x) {
            const int sx = left + x, sy = top + y;
            // The leftmost pixel of a byte sits in its top two bits: sx = 5 reads byte 1 shifted
            // right by 4. Going pixel by pixel lets the square start at an x that is not a
            // multiple of four.
            const int v = (lcd[sy * kLcdStride + sx / 4] >> (6 - 2 * (sx % 4))) & 3;
            const int i = y * kIcon + x;
            out[size_t(i / 4)] |= uint8_t(v << (6 - 2 * (i % 4)));
        }
    return out;
}

// The frames side by side in one picture.
std::vector<uint8_t> SideBySide(const std::vector<std::vector<uint8_t>>& frames) {
    const int width = kIcon * int(frames.size());
    std::vector<uint8_t> out(size_t(width * kIcon / 4));
    for (size_t f = 0; f < frames.size(); ++f)
        for (int y = 0; y < kIcon; ++y)
            for (int x = 0; x < kIcon; ++x) {
                const int from = y * kIcon + x;
                const int v = (frames[f][size_t(from / 4)] >> (6 - 2 * (from % 4))) & 3;
                // Each frame is moved right by its index times 16. With eight frames the row is
                // 128 pixels wide, so frame 2, x = 3, y = 1 lands on pixel 128 + 32 + 3 = 163, the
                // last one of byte 40.
                const int i = y * width + int(f) * kIcon + x;
                out[size_t(i / 4)] |= uint8_t(v << (6 - 2 * (i % 4)));
            }
    return out;
}

// "MMDDYYYYhhmmss000": the stamp's fields in range; its seconds since midnight.
int StampSeconds(const fw::WString& text) {
    const std::u16string s(text.c_str());
    EXPECT_EQ(s.size(), 17u) << std::string(s.begin(), s.end());
    // EXPECT_EQ does not leave the function, so this return keeps the fixed offsets below from
    // reading past a short text.
    if (s.size() != 17) return -1;
    for (char16_t c : s)
        if (c < u'0' || c > u'9') return -1;
    auto field = [&](size_t at, size_t n) {
        return std::stoi(std::string(s.begin() + long(at), s.begin() + long(at + n)));
    };
    EXPECT_EQ(s.substr(14), u"000");
    EXPECT_GE(field(0, 2), 1);
    EXPECT_LE(field(0, 2), 12);
    EXPECT_GE(field(2, 2), 1);
    EXPECT_LE(field(2, 2), 31);
    EXPECT_GE(field(4, 4), 2000);
    EXPECT_LE(field(8, 2), 23);
    EXPECT_LE(field(10, 2), 59);
    EXPECT_LE(field(12, 2), 59);
    // A time of 10:15:30 gives 36000 + 900 + 30 = 36930.
    return field(8, 2) * 3600 + field(10, 2) * 60 + field(12, 2);
}

// One step of the animation: the icon's number, the firmware time at which it was first seen, and
// its pixels cut from the screen in the same idle call.
struct Frame {
    uint16_t icon;
    uint32_t at;
    std::vector<uint8_t> bits;
};

class FwAppCoreDevicesim : public fwtest::DevicesimTest {
protected:
    FwAppCoreDevicesim() : DevicesimTest("fwappsampling") {}
    void SetUp() override {
        DevicesimTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // simulator.
        ASSERT_TRUE(StartSimulator());
    }
};

TEST_F(FwAppCoreDevicesim, StartStopRunsTheProbeAndTheActivityIconAnimates) {
    ASSERT_TRUE(PlugProbe("const:20000"));

    fwtest::ScriptHost host;
    Prepare(host);

    // The script's steps, moved on by onIdle. A step posts its key and returns, and a later idle
    // call looks for the effect, because the firmware handles the key in between.
    enum { kBooting, kPlugged, kSampling, kStopping, kDone } phase = kBooting;
    testsupport::HangBound hang;
    // The callback fills these by reference, and they are checked after the firmware has ended.
    bool started = false, stopped = false;
    int32_t stored = 0;
    std::vector<Frame> frames;
    std::vector<RunEntry> entries;
    auto press = [](uint16_t key) {
        Kernel().events.Post(kEventKeyDown, key, 0);
        Kernel().events.Post(kEventKeyUp, key, 0);
    };
    host.onIdle = [&] {
        LoggerApp& app = App();
        if (app.currentAppType == 0) return true;  // still starting
        SensorManager* manager = TheSensorManager();
        Sensor* probe = manager ? manager->FindSensorByPort(1) : nullptr;
        // The simulator answers in real time: a short real wait lets its records reach the link.
        if (phase != kDone && hang.Passed()) {
            // A stuck step fails the test but still goes on to kDone, so the firmware is powered
            // down instead of idling forever.
            ADD_FAILURE() << "stuck in step " << int(phase) << ": " << hang.Said();
            phase = kDone;
        }
        switch (phase) {
            case kBooting:
                if (!probe) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    return true;
                }
                // Set before the run starts: at 0.1 s a value, the 20 values awaited below take
                // about two seconds.
                probe->SetSamplePeriod(0.1);
                phase = kPlugged;
                press(kKeyStartStop);
                return true;
            case kPlugged:
                if (!app.IsSampling()) return true;
                started = true;
                phase = kSampling;
                Control("step 3100");
                return true;
            case kSampling: {
                const uint16_t icon = app.statusBar->activityIcon;
                // Many idle calls see the same icon, so a frame is kept only when the number
                // changes, and its time is that of the change.
                if (icon >= 1100 && icon <= 1107 && (frames.empty() || frames.back().icon != icon)) {
                    const GuiRect& r = app.statusBar->iconRects[1];
                    frames.push_back({icon, Now(), CutSquare(r.x, r.y)});
                }
                SensorDataSource* raw = probe ? probe->GetMeasurementSource(probe->firstRaw->id) : nullptr;
                stored = raw ? raw->GetCount(Hooks().sensors->CurrentRun()) : 0;
                // Nine frames span only 0.8 s, so the 20 stored values normally decide how long
                // the run lasts.
                if (frames.size() < 9 || stored < 20) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    return true;
                }
                press(kKeyStartStop);
                phase = kStopping;
                return true;
            }
            case kStopping:
                if (app.IsSampling()) return true;
                stopped = true;
                // Copied while the application is still up, since the checks come after the
                // power-down.
                entries = app.runEntries;
                phase = kDone;
                return true;
            case kDone: break;
        }
        // Reached only in kDone, as the other steps return from the switch.
        return PowerDownAnsweringNo();
    };
    ASSERT_TRUE(host.Start(LoggerFirmwareMain));
    ASSERT_EQ(fwtest::EndOf(host), 0u);

    EXPECT_TRUE(started);
    EXPECT_TRUE(stopped);
    EXPECT_GE(stored, 20) << "the probe's values reach the run";
    ASSERT_EQ(entries.size(), 1u);
    const RunEntry& entry = entries[0];
    EXPECT_EQ(entry.run, 1);
    const int start = StampSeconds(entry.startText), stop = StampSeconds(entry.stopText);
    EXPECT_GE(stop, start);
    EXPECT_LE(stop - start, 5) << "the run lasted about two seconds";

    // Eight frames 1100..1107 in turn, a new one every 100 ms, then the first again.
    ASSERT_GE(frames.size(), 9u);
    // Indexed by icon number rather than order of sighting, so the golden picture starts with 1100
    // whichever frame was seen first.
    std::vector<std::vector<uint8_t>> cycle(8);
    for (size_t i = 0; i < 9; ++i) {
        // If the first frame seen is 1105, the one at i = 4 must be 1100 + (5 + 4) % 8 = 1101.
        EXPECT_EQ(frames[i].icon, 1100 + (frames[0].icon - 1100 + i) % 8) << i;
        if (i > 0) {
            EXPECT_EQ(frames[i].at - frames[i - 1].at, 100u) << i;
        }
        // The ninth frame would land in the first one's slot, so it is left out here and compared
        // below.
        if (i < 8) cycle[frames[i].icon - 1100u] = frames[i].bits;
    }
    EXPECT_EQ(frames[8].bits, frames[0].bits);
    // Without this, an icon whose number changes while its pixels stay the same would pass the
    // comparison above.
    EXPECT_NE(frames[1].bits, frames[0].bits);
    EXPECT_TRUE(testsupport::MatchesGolden(SideBySide(cycle).data(), kIcon * 8, kIcon,
                                           "Firmware/ui/tests/goldens/activity-frames.png"));
}

}  // namespace
