// Shared pieces of the histogram's tests: a display made in-process on an offscreen window with recording
// services, and data sources on real publishers and data sets.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HistogramDisplay.h"
#include "HistogramTexts.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"

namespace histogram_test {

using Source = display_test::StoredSource;
inline const display_test::Axis kTime{u"Time", u"s", 0.01, 1};
inline const display_test::Axis kTemperature{u"Temperature", u"C", 0.1};
inline const display_test::Axis kPressure{u"Pressure", u"kPa", 0.1};

class TestHistogram final : public display_test::TestOwned<HistogramDisplay> {
public:
    int Cursor() const { return currentCursor; }
};

// A histogram made in-process on a window of the given size.
class HistogramFixture : public display_test::DisplayWindowFixture {
protected:
    void Open(int width, int height) {
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_HISTOGRAM_TESTLANG, width, height));
        histogram = std::make_unique<TestHistogram>();
        platform::Rect area{0, 0, width, height};
        ASSERT_EQ(histogram->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, 0), 0);
        services.display = histogram.get();
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(450, 300)); }
    void TearDown() override {
        services.display = nullptr;
        histogram.reset();
        CloseWindow();
    }
    int Add(Source& s, int option = 0) {
        int32_t id = -1;
        const int r = histogram->AddInput(&s.handle, &id, option);
        s.handle.inputId = id;
        return r == 0 ? id : -1;
    }
    // A live sample of input id: (time, value).
    int Receive(int id, double value, int index) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = index, s.values[1] = value;
        return histogram->ReceiveData(id, &s, index);
    }
    int Messages(unsigned textId) const { return display_test::CountMessages(services, textId); }
    int Logged(const std::string& line) const {
        int n = 0;
        for (const std::string& l : log) n += l == line;
        return n;
    }
    void Paint() {
        platform::Rect all = histogram->displayRect;
        histogram->Draw(&all);
    }

    std::vector<std::string> log;
    display_test::RecordingServices services{&log};
    std::unique_ptr<TestHistogram> histogram;
};

}  // namespace histogram_test
