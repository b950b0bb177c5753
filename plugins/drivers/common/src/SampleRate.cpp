/*
 * Turns rates below one into negative whole periods: 0.25 becomes -4.
 */
#include "drivers/SampleRate.h"

#include <cmath>

namespace driver_rate {

double SlowRateAsPeriod(double rate) {
    if (!(rate > 0 && rate < 1)) return rate;
    return -std::trunc(1.0 / rate);
}

}  // namespace driver_rate
