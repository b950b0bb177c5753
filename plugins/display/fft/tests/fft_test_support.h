// Shared pieces of the FFT display's tests: a display made in-process on an offscreen window with
// recording services, stored sources on real publishers and data sets, and the reference spectra.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FFTDisplay.h"
#include "FFTTexts.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "display/StoredSource.h"
#include "testsupport/Sandbox.h"

namespace fft_test {

using Source = display_test::StoredSource;
using Samples = std::vector<std::pair<double, double>>;
inline const display_test::Axis kTime{u"Time", u"s", 0.0001, 1};
inline const display_test::Axis kVoltage{u"Voltage", u"V", 0.001};
inline const display_test::Axis kSpectrumFrequency{u"Frequency", u"Hz", 0.01, 3};
inline const display_test::Axis kMagnitude{u"Magnitude", u"V", 0.001};
constexpr double kPi = 3.14159265358979323846;

// 0.8 sin at bin 10 of a 512-point transform at 2500 Hz.
inline double Tone(double t) { return 0.8 * std::sin(2 * kPi * (10 * 2500.0 / 512) * t); }

// count samples at rate hz of f(t).
template <class F>
Samples Sampled(int count, double hz, F f) {
    Samples s;
    for (int i = 0; i < count; ++i) s.push_back({i / hz, f(i / hz)});
    return s;
}

// The spectrum of the values of samples [from, from + taken) padded with zeros to n.
inline SpectrumBuffer Reference(const Samples& s, int from, int taken, int n) {
    SpectrumBuffer b{};
    for (int k = 0; k < taken; ++k) b.element[k + 1] = s[from + k].second;
    RealFFT(b.element, n);
    return b;
}

using TestFFT = display_test::TestOwned<FFTDisplay>;

class FFTFixture : public display_test::DisplayWindowFixture {
protected:
    void Open(int width, int height, int runState = 3) {
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_FFT_TESTLANG, width, height));
        fft = std::make_unique<TestFFT>();
        platform::Rect area{0, 0, width, height};
        ASSERT_EQ(fft->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, runState), 0);
        services.display = fft.get();
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(480, 300)); }
    void TearDown() override {
        services.display = nullptr;
        fft.reset();
        CloseWindow();
    }
    int Add(Source& s, int option = 0) {
        int32_t id = -1;
        const int r = fft->AddInput(&s.handle, &id, option);
        if (r == 0) s.handle.inputId = id;
        return r == 0 ? id : -1;
    }
    int Messages(unsigned textId) const { return display_test::CountMessages(services, textId); }
    // Log entries that start with entry.
    int Logged(const std::string& entry) const { return display_test::CountLogged(log, entry); }
    void Paint() {
        platform::Rect all = fft->displayArea;
        fft->Draw(&all);
    }

    std::vector<std::string> log;
    display_test::RecordingServices services{&log};
    std::unique_ptr<TestFFT> fft;
};

}  // namespace fft_test
