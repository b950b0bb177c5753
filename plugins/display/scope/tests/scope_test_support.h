// Shared pieces of the Scope's tests: a Scope made in-process on an offscreen window with recording
// services, data sources on real publishers and data sets, and a few readers of the services' log.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ScopeDisplay.h"
#include "ScopeTexts.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "platform/gui/testing.h"

namespace scope_test {

using Source = display_test::StoredSource;
inline const display_test::Axis kTime{u"Time", u"s", 0.001, 1};
inline const display_test::Axis kVoltage{u"Voltage", u"V", 0.01};
inline const display_test::Axis kCurrent{u"Current", u"A", 0.01};

using TestScope = display_test::TestOwned<ScopeDisplay>;

// Services that answer a rate request as the host's run control does while a run records: the display
// hears the rate back through SampleRateChanged before the request returns.
class PacingServices final : public display_test::RecordingServices {
public:
    using RecordingServices::RecordingServices;
    bool answerRates = false;
    HRESULT SetSampleRate(double rate) override {
        RecordingServices::SetSampleRate(rate);
        if (answerRates && rate > 0 && display) display->SampleRateChanged(rate);
        return 0;
    }
};

// A Scope made in-process on a window of the given size.
class ScopeFixture : public display_test::DisplayWindowFixture {
protected:
    void Open(int width, int height, int runState = 0, TaggedFile* defaults = nullptr) {
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_SCOPE_TESTLANG, width, height));
        Make(width, height, runState, defaults);
    }
    void Make(int width, int height, int runState = 0, TaggedFile* defaults = nullptr) {
        scope = std::make_unique<TestScope>();
        platform::Rect area{0, 0, width, height};
        ASSERT_EQ(scope->Initialize(&services, &GetAppearanceManager(), &area, window.get(), defaults, runState), 0);
        services.display = scope.get();
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(600, 360)); }
    void TearDown() override {
        services.display = nullptr;
        scope.reset();
        CloseWindow();
    }
    int Add(Source& s) {
        int32_t id = -1;
        const int r = scope->AddInput(&s.handle, &id, 0);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : r;
    }
    int Receive(int id, double x, double y) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = x, s.values[1] = y;
        return scope->ReceiveData(id, &s, 0);
    }
    // Log entries that start with the text, counted.
    int Count(const std::string& start) const { return display_test::CountLogged(log, start); }
    std::vector<std::string> Entries(const std::string& start) const {
        return display_test::LoggedStartingWith(log, start);
    }
    int Messages(unsigned textId) const { return display_test::CountMessages(services, textId); }
    void Paint() {
        platform::Rect all = scope->displayArea;
        scope->Draw(&all);
        platform::gui::testing::RunUntilIdle();
    }
    platform::gui::Bitmap Picture(const std::string& name) {
        Paint();
        EXPECT_TRUE(platform::gui::testing::SaveWindowPng(window.get(),
                                                          std::string(VX_SCOPE_TEST_OUT) + "/scope_" + name + ".png"));
        return window->GetBackingImage();
    }
    // A recording run: state 1 as the host gives it.
    void Record() { scope->SetRunState(DisplayRunState::Recording); }

    std::vector<std::string> log;
    PacingServices services{&log};
    std::unique_ptr<TestScope> scope;
};

}  // namespace scope_test
