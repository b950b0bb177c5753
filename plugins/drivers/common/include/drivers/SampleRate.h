// The one rule every driver applies to the sample rate the host hands over (positive: samples per second;
// zero or negative: a period of -rate seconds): a positive rate below 1 per second is a period of whole
// seconds, whole(1 / rate), never a rate that truncates to none.
#pragma once

namespace driver_rate {

// The host's rate with a slow positive rate turned into its period (a negative rate); others unchanged.
double SlowRateAsPeriod(double rate);

}  // namespace driver_rate
