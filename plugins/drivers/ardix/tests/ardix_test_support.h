// What the Ardix tests share: the drivers' fixture with the language module named after the test program
// (or the staged one).
#pragma once
#include <gtest/gtest.h>

#include "ardix/ArdixInterface.h"
#include "driver_fixture.h"

namespace ardix_test {

using driver_test::UseLanguageFolder;

// A driver object in-process with the test program's language module.
class ArdixFixture : public driver_test::DriverFixture<ArdixInterface> {
protected:
    void SetUp() override { MakeDriver(VX_ARDIX_TESTLANG); }
};

}  // namespace ardix_test
