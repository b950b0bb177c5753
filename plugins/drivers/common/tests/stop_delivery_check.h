// The stop of a serial-line box's run between two polls, against devicesim's record: channel A (host index
// 100) sampled at 100 Hz, polled until 20 values came, then the box sends on past the last poll; after the
// driver's stop every value of A the box sent is delivered, the last one included.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "devicesim_process.h"
#include "recording_services.h"
#include "testsupport/Waits.h"

namespace driver_test {

// run: polls until its condition holds (0) or a poll fails (that result). source: the record's name of A.
template <class Driver>
void ExpectStopDeliversWhatWasSent(DevicesimProcess& sim, Driver& driver, const RecordingServices& services,
                                   const std::function<int(const std::function<bool()>&)>& run,
                                   const std::string& source) {
    ASSERT_EQ(driver.AddAnalogSensor(0, 1, nullptr), 0);
    ASSERT_EQ(driver.SetSampleRate(100), 0);
    ASSERT_EQ(driver.StartSampling(), 0);
    EXPECT_EQ(run([&] { return services.Of(100).size() >= 20; }), 0);
    const size_t polled = services.Of(100).size();
    ASSERT_TRUE(testsupport::WaitFor("the box sending on past the last poll",
                                     [&] { return sim.Record().LatestStream(source).size() >= polled + 5; }));
    ASSERT_EQ(driver.StopSampling(), 0);
    const auto a = services.Of(100);
    const auto sent = sim.Record().LatestStream(source);
    ASSERT_EQ(a.size(), sent.size());
    for (size_t n = 0; n < a.size(); ++n) ASSERT_NEAR(a[n].v, sent[n].value, 1e-9) << n;  // the record's digits
}

}  // namespace driver_test
