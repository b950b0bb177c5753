/*
 * A table checks SlowRateAsPeriod: 0.3 gives 1 / 0.3 = 3.33, so -3, while zero, negative rates and
 * rates from 1 up stay unchanged.
 */
#include <gtest/gtest.h>

#include "drivers/SampleRate.h"

namespace {

TEST(SlowRateAsPeriod, OnlyPositiveRatesBelowOneBecomeWholePeriods) {
    const struct {
        double rate, expected;
    } cases[] = {{0.5, -2.0},  {0.3, -3.0}, {0.001, -1000.0}, {0.75, -1.0}, {1.0, 1.0},
                 {10.0, 10.0}, {0.0, 0.0},  {-5.0, -5.0},     {-0.5, -0.5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(driver_rate::SlowRateAsPeriod(c.rate), c.expected) << c.rate;
}

}  // namespace
