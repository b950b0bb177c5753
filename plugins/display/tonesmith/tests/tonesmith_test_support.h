// Shared pieces of Tonesmith's tests: the display made in-process on an offscreen window with recording
// services, on the simulated sound device with a clock that never waits.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoundDisplay.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "platform/clock.h"
#include "platform/devices/sound.h"
#include "platform/gui/testing.h"
#include "testsupport/Waits.h"

namespace tonesmith_test {

// Makes the display usable without COM lifetime: the reference calls count nothing and always
// answer 1, so a Release never deletes it and the fixture's unique_ptr is the sole owner.
class TestSound final : public Sound {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

// Services that keep what an export hands over.
class ExportServices final : public display_test::RecordingServices {
public:
    using RecordingServices::RecordingServices;
    ChannelSensorInfo description{};
    ChannelMeasurementInfo measurements[2]{};
    std::vector<std::pair<double, double>> samples;
    HRESULT CreateDataSource(ChannelSensorInfo* d, ChannelMeasurementInfo* m) override {
        // Copied, as the structures belong to the caller. The second argument must point to two
        // measurements.
        description = *d;
        measurements[0] = m[0], measurements[1] = m[1];
        // Starts afresh, so the samples kept are those added since the latest data source was
        // made.
        samples.clear();
        return RecordingServices::CreateDataSource(d, m);
    }
    HRESULT AddGeneratedSample(SampleRecord* s) override {
        // Keeps the first two values of the record and answers success without calling the base
        // class.
        samples.emplace_back(s->values[0], s->values[1]);
        return 0;
    }
};

class SoundFixture : public display_test::DisplayWindowFixture {
protected:
    void SetUp() override {
        // Device, backend and clock are in place before the display is made, so it starts on the
        // simulated ones.
        sim.SetDevices(false, {{u"Speakers", 0xFFF, 2}});
        platform::devices::SetSoundBackend(&sim);
        platform::SetClock(&clock);
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_TONESMITH_TESTLANG, 630, 380));
        Make();
    }
    // Can be called again within a test. The new display is built before the assignment destroys
    // the old one, so callers that must not have both alive reset sound first.
    void Make(TaggedFile* defaults = nullptr) {
        sound = std::make_unique<TestSound>();
        platform::Rect area{0, 0, 630, 380};
        ASSERT_EQ(sound->Initialize(&services, &GetAppearanceManager(), &area, window.get(), defaults, 0), 0);
        // A plain pointer, set anew for each display and cleared in TearDown before the display
        // goes.
        services.display = sound.get();
    }
    // Saved, then reopened as the host does it: a new display, then its saved state.
    void SaveAndReopen() {
        TaggedFile saved;
        ASSERT_EQ(saved.Create(0, false), 0);
        ASSERT_EQ(sound->SaveState(&saved), 0);
        sound.reset();
        ASSERT_NO_FATAL_FAILURE(Make());
        ASSERT_EQ(sound->RestoreState(&saved), 0);
    }
    void TearDown() override {
        // The display goes while its window, clock and sound backend still exist; the two globals
        // are then reset because they point at members of this fixture.
        services.display = nullptr;
        sound.reset();
        CloseWindow();
        platform::SetClock(nullptr);
        platform::devices::SetSoundBackend(nullptr);
    }
    // A click in the middle of a control.
    void Click(int entry) {
        ImageControl* c = sound->Control(entry);
        ASSERT_NE(c, nullptr) << entry;
        const platform::Rect& r = c->Area();
        // The point is worked out before the press, so the release lands on the same spot even if
        // the press moves the control.
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        sound->MouseButton(1, 1, 1, x, y);
        sound->MouseButton(1, 0, 0, x, y);
    }
    ::testing::AssertionResult PlayUntil(size_t bytes) { return testsupport::PlayUntil(sim, bytes); }
    void Paint() {
        platform::Rect all{0, 0, 630, 380};
        sound->Draw(&all);
    }
    void SavePng(const std::string& name) {
        ASSERT_TRUE(
            platform::gui::testing::SaveWindowPng(window.get(), std::string(VX_TONESMITH_TEST_OUT) + "/" + name));
    }

    platform::devices::SimulatedSound sim;
    platform::ManualClock clock;
    // Declared before services, which holds its address, and so destroyed after it.
    std::vector<std::string> log;
    ExportServices services{&log};
    std::unique_ptr<TestSound> sound;
};

}  // namespace tonesmith_test
