// Shared pieces of the Meter display's tests: a display made in-process with recording services and an
// offscreen window, its clock a manual one.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeterDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/clock.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

namespace meter_test {

using Axis = display_test::Axis;
using Source = display_test::StoredSource;

inline const Axis kTime{u"Time", u"s", 0.01, 1};
inline const Axis kTemperature{u"Temperature", u"C"};
inline const Axis kPressure{u"Pressure", u"kPa", 0.001};

class TestMeter final : public MeterDisplay {
public:
    // The fixture holds the display in a unique_ptr, so the reference counts are constants:
    // Release never deletes it, whatever the services do with it.
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

class MeterFixture : public display_test::DisplayWindowFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(230, 270)); }
    // The window comes first because Initialize draws its parent from it, and the manual clock is
    // set before the display is made. A derived fixture changes the display through MakeDisplay.
    void Open(int width, int height) {
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_METER_TESTLANG, width, height));
        platform::SetClock(&clock);
        meter = MakeDisplay();
        platform::Rect r{0, 0, width, height};
        ASSERT_EQ(meter->Initialize(&services, &GetAppearanceManager(), &r, window.get(), nullptr, 0), 0);
        services.display = meter.get();
    }
    virtual std::unique_ptr<MeterDisplay> MakeDisplay() { return std::make_unique<TestMeter>(); }
    // Undoes Open in reverse: the services lose their raw pointer before the display dies, and the
    // display dies while its window still exists.
    void TearDown() override {
        services.display = nullptr;
        meter.reset();
        platform::SetClock(nullptr);
        CloseWindow();
    }
    // Returns the new input's id, or the error code of AddInput, in the same int, so tests compare
    // with the exact id they expect.
    int Add(Source& s, int noMerge = 0) {
        int32_t id = -1;
        const int r = meter->AddInput(&s.handle, &id, noMerge);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : r;
    }
    // Counts the log entries that start with the prefix; a match further inside an entry does not
    // count.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : log) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    void PaintAll() {
        platform::Rect all{0, 0, window->GetClientRect().right, window->GetClientRect().bottom};
        meter->Draw(&all);
        platform::gui::testing::RunUntilIdle();
    }
    bool Save(const std::string& name) {
        return platform::gui::testing::SaveWindowPng(window.get(), std::string(VX_METER_TEST_OUT) + "/" + name);
    }

    platform::ManualClock clock{1000};
    // Declared before the services, which keep a pointer to it, so it is built before them and
    // destroyed after them.
    std::vector<std::string> log;
    display_test::RecordingServices services{&log};
    std::unique_ptr<MeterDisplay> meter;
};

}  // namespace meter_test
