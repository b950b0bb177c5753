// The fault loop over the datalogger's volumes: a save runs again and again with the n-th write or rename
// failing (platform::InjectFault), n = 1, 2, ... until a run meets no failure point. After every run that
// met the failure the save must have said so, and `check` (given n) looks at what it left. Answers the
// number of the run without failure.
#pragma once
#include <gtest/gtest.h>

#include "platform/file.h"

namespace fwtest {

template <class Save, class Check>
int RunVolumeFaultLoop(Save save, Check check) {
    for (int n = 1;; ++n) {
        platform::InjectFault(n);
        const bool saved = save();
        const bool failed = platform::FaultFired();
        platform::InjectFault(0);
        if (!failed) {
            EXPECT_TRUE(saved) << "the save that met no failure";
            return n;
        }
        EXPECT_FALSE(saved) << n;
        check(n);
        if (::testing::Test::HasFailure()) return n;
    }
}

}  // namespace fwtest
