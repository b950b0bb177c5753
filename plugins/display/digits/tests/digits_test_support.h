// Shared pieces of the Digits display's tests: data sources on real publishers and data sets, and a
// display made in-process with recording services and an offscreen window.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DigitDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/clock.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"

namespace digits_test {

using Axis = display_test::Axis;
using Source = display_test::StoredSource;

// Name, units, then two more values; the other two axes leave those last two to the defaults of
// Axis.
inline const Axis kTime{u"Time", u"s", 0.01, 1};
inline const Axis kTemperature{u"Temperature", u"C"};
inline const Axis kPressure{u"Pressure", u"kPa"};

// Paints exactly as DigitDisplay does, because Draw forwards to the base with the same rectangle
// and returns its result.
class TestDigits final : public display_test::TestOwned<DigitDisplay> {
public:
    HRESULT Draw(platform::Rect* r) override {
        // Counted before the base call, so a paint that fails or returns early is still counted.
        ++draws;
        return DigitDisplay::Draw(r);
    }
    using DisplayBase::rightToLeft;
    int draws = 0;
};

// A source of any number of measurements (measurement 0 time) with stored samples.
class WideSource {
public:
    // Describes the sensor and each axis first, then starts data set 1 and adds one record per
    // inner vector. Without samples the data set is started but stays empty.
    WideSource(const char16_t* name, std::vector<Axis> axes, std::vector<std::vector<double>> samples = {}) {
        ChannelSensorInfo info{};
        WString(name).CopyTo(info.name, 128);
        info.enabled = 1;
        info.dimensionCount = int32_t(axes.size());
        publisher.SetDescription(&info);
        publisher.SetDimensionCount(int(axes.size()));
        for (size_t d = 0; d < axes.size(); ++d) {
            ChannelMeasurementInfo m{};
            WString(axes[d].name).CopyTo(m.name, 128);
            WString(axes[d].units).CopyTo(m.units, 128);
            // The same limits go to all axes, time included, and samples may lie outside them, as
            // a pressure of 101 does.
            m.upperLimit = 10, m.lowerLimit = -2;
            m.resolution = axes[d].resolution;
            m.kind = axes[d].kind;
            publisher.SetDimension(int(d), &m);
        }
        publisher.BeginDataSet(1, &store, nullptr);
        for (const auto& values : samples) {
            SampleRecord s{};
            s.valueCount = int32_t(values.size());
            for (size_t i = 0; i < values.size(); ++i) s.values[i] = values[i];
            publisher.AddDataPoint(&s);
        }
        // Built last because BeginDataSet has to fill in store first. The handle points at this
        // object's own publisher, so a WideSource must stay where it was made.
        handle = DataHandle{&publisher, store, 0};
    }
    DataPublisher publisher;
    DataStore* store = nullptr;
    DataHandle handle{};
};

// The display in-process on a window of the given size, its clock a manual one.
class DigitsFixture : public display_test::DisplayWindowFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(450, 175)); }
    void Open(int width, int height) {
        // An ASSERT leaves just the function it stands in, so the wrapper is needed to stop here
        // when the window could not be opened.
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_DIGITS_TESTLANG, width, height));
        // Set before the display is made, so that times read during construction and Initialize
        // already come from the manual clock.
        platform::SetClock(&clock);
        digits = std::make_unique<TestDigits>();
        platform::Rect r{0, 0, width, height};
        ASSERT_EQ(digits->Initialize(&services, &GetAppearanceManager(), &r, window.get(), nullptr, 0), 0);
        services.display = digits.get();
    }
    void TearDown() override {
        // Cleared before the display is destroyed, so the services are not left with a dangling
        // pointer; the window goes last because the display was given it.
        services.display = nullptr;
        digits.reset();
        platform::SetClock(nullptr);
        CloseWindow();
    }
    // Returns the new input's id, or AddInput's error code when that is not 0. On success the id
    // is also written into the source's handle.
    int Add(Source& s, int noMerge = 0) {
        int32_t id = -1;
        const int r = digits->AddInput(&s.handle, &id, noMerge);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : r;
    }
    int AddWide(WideSource& s) {
        int32_t id = -1;
        const int r = digits->AddInput(&s.handle, &id, 1);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : r;
    }
    int Count(const std::string& prefix) const { return display_test::CountLogged(log, prefix); }
    void PaintAll() {
        platform::Rect all{0, 0, window->GetClientRect().right, window->GetClientRect().bottom};
        digits->Draw(&all);
        platform::gui::testing::RunUntilIdle();
    }
    bool Save(const std::string& name) {
        return platform::gui::testing::SaveWindowPng(window.get(), std::string(VX_DIGITS_TEST_OUT) + "/" + name);
    }

    platform::ManualClock clock{1000};
    std::vector<std::string> log;
    // Holds the address of log, which must therefore be declared before it and outlive it.
    display_test::RecordingServices services{&log};
    std::unique_ptr<TestDigits> digits;
};

}  // namespace digits_test
