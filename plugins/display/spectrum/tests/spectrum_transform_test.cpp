// The spectrum transform against known signals and against a plain discrete Fourier transform.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "SpectrumTransform.h"

namespace {

// Checks the transform from two sides: signals whose spectrum is known in closed form, and random
// samples compared with a directly summed discrete Fourier transform at each accepted length.
// Samples go in from element 1 and frequency k comes back at element k + 1, so the expected
// positions are one above the bin number. The last test covers refusal, where the buffer has to
// stay as it was.
constexpr double kPi = 3.14159265358979323846;

struct Case {
    const char* name;
    int n;
    std::function<double(int)> sample;
    int element;       // an element to check
    double amplitude;  // its amplitude
    double peak;       // the peak position at element 0
};

TEST(SpectrumTransform, KnownSignals) {
    const Case cases[] = {
        {"sine on bin 37", 512, [](int i) { return 0.7 * std::sin(2 * kPi * 37 * i / 512); }, 38, 0.7, 38},
        {"alternating", 512, [](int i) { return i % 2 ? -0.3 : 0.3; }, 257, 0.3, 257},
        {"constant", 512, [](int) { return 3.0; }, 1, 3.0, 1},
        {"zeros", 512, [](int) { return 0.0; }, 1, 0.0, 1},
        {"smallest length", 16, [](int i) { return std::sin(2 * kPi * 3 * i / 16); }, 4, 1.0, 4},
        // An impulse: every frequency but 0 and N/2 has the same amplitude; the lowest is reported.
        {"tie", 64, [](int i) { return i == 0 ? 1.0 : 0.0; }, 20, 2.0 / 64, 2},
    };
    // A sine on bin 37 peaks at element 38. The constant reports position 1 because frequency 0
    // takes no part in the peak search.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumBuffer b{};
        for (int i = 0; i < c.n; ++i) b.element[i + 1] = c.sample(i);
        ASSERT_EQ(RealFFT(b.element, c.n), 1);
        EXPECT_NEAR(b.element[c.element], c.amplitude, 1e-12);
        EXPECT_EQ(b.element[0], c.peak);
    }
}

TEST(SpectrumTransform, EqualsAPlainTransformAtEveryLength) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int n = 16; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> x(n);
        for (double& v : x) v = value(random);
        SpectrumBuffer b{};
        for (int i = 0; i < n; ++i) b.element[i + 1] = x[i];
        ASSERT_EQ(RealFFT(b.element, n), 1);
        std::vector<long double> cosine(n), sine(n);
        for (int i = 0; i < n; ++i) {
            const long double angle = 2 * kPi * i / n;
            cosine[i] = std::cos(angle), sine[i] = std::sin(angle);
        }
        double worst = 0;
        for (int k = 0; k <= n / 2; ++k) {
            long double re = 0, im = 0;
            for (int i = 0; i < n; ++i) {
                // Cosine and sine repeat every n steps, so one table of n angles serves all
                // products: with n = 16, k = 3, i = 7 the product 21 reads entry 5.
                const int at = int(static_cast<long long>(k) * i % n);
                re += x[i] * cosine[at];
                im -= x[i] * sine[at];
            }
            // Frequencies 0 and n / 2 have no mirror image to fold in, so they are not doubled.
            const double scale = k == 0 || k == n / 2 ? 1.0 : 2.0;
            const double expected = double(scale * std::sqrt(re * re + im * im) / n);
            worst = std::max(worst, std::fabs(b.element[k + 1] - expected));
        }
        EXPECT_LT(worst, 1e-12);
    }
}

TEST(SpectrumTransform, RefusesLengthsItCannotTransform) {
    SpectrumBuffer b{};
    b.element[1] = 5;
    // 8 and 8192 lie outside the range, and 24 lies inside it but is no power of two.
    for (int n : {0, 8, 24, 8192, -16}) EXPECT_EQ(RealFFT(b.element, n), 0) << n;
    EXPECT_EQ(b.element[1], 5);
    EXPECT_EQ(RealFFT(nullptr, 16), 0);
}

}  // namespace
