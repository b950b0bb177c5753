// Shared pieces of Tonelens's tests: the display made in-process on an offscreen window with services
// that keep the rates it asks for and the data sets it exports, and a feeder of timed samples.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TonelensDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"

namespace tonelens_test {

class TestTonelens final : public TonelensDisplay {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

// Services that keep the rates asked for and what an export hands over.
class AnalyzerServices final : public display_test::RecordingServices {
public:
    using RecordingServices::RecordingServices;
    struct Source {
        ChannelSensorInfo description{};
        ChannelMeasurementInfo measurements[2]{};
        std::vector<std::pair<double, double>> samples;
    };
    std::vector<double> rates;
    std::vector<Source> sources;
    HRESULT SetSampleRate(double rate) override {
        rates.push_back(rate);
        return 0;
    }
    HRESULT CreateDataSource(ChannelSensorInfo* d, ChannelMeasurementInfo* m) override {
        sources.push_back({*d, {m[0], m[1]}, {}});
        return 0;
    }
    HRESULT AddGeneratedSample(SampleRecord* s) override {
        if (!sources.empty()) sources.back().samples.emplace_back(s->values[0], s->values[1]);
        return 0;
    }
};

class TonelensFixture : public display_test::DisplayWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_TONELENS_TESTLANG, 630, 380));
        Make();
    }
    void Make(TaggedFile* defaults = nullptr) {
        lens = std::make_unique<TestTonelens>();
        platform::Rect area{0, 0, 630, 380};
        ASSERT_EQ(lens->Initialize(&services, &GetAppearanceManager(), &area, window.get(), defaults, 0), 0);
    }
    void TearDown() override {
        platform::gui::SetModalDialogHook(nullptr);
        lens.reset();
        CloseWindow();
    }
    // Samples k = first .. first + count - 1 of v(t) at t = k * dt.
    void Feed(long first, long count, const std::function<double(double)>& v, double dt = 1.0 / 44100) {
        for (long k = first; k < first + count; ++k) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = double(k) * dt;
            s.values[1] = v(s.values[0]);
            lens->ReceiveData(0, &s, int32_t(k));
        }
    }
    static double Tone(double t) { return 0.2 + 0.05 * std::sin(2 * 3.14159265358979323846 * 1000 * t); }
    void Paint() {
        platform::Rect all{0, 0, 630, 380};
        lens->Draw(&all);
    }
    void SavePng(const std::string& name) {
        ASSERT_TRUE(
            platform::gui::testing::SaveWindowPng(window.get(), std::string(VX_TONELENS_TEST_OUT) + "/" + name));
    }
    // A press and release at the centre of a rectangle.
    void ClickAt(const platform::Rect& r) {
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        lens->MouseButton(1, 1, 1, x, y);
        lens->MouseButton(1, 0, 0, x, y);
    }

    std::vector<std::string> log;
    AnalyzerServices services{&log};
    std::unique_ptr<TestTonelens> lens;
};

}  // namespace tonelens_test
