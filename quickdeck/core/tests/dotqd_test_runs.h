// Runs for tests of the .qd file: a run store from (time, value) pairs, and its samples back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/WString.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/Records.h"

namespace qdtest {

using Samples = std::vector<std::pair<double, double>>;

inline std::unique_ptr<DataStore> MakeRun(const char16_t* name, const Samples& samples) {
    auto store = std::make_unique<DataStore>(0, 2);
    EXPECT_EQ(store->Open(true, nullptr), 0);
    store->SetName(WString(name));
    for (auto [t, v] : samples) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = t;
        s.values[1] = v;
        EXPECT_EQ(store->AppendSample(&s), 0);
    }
    return store;
}

inline Samples SamplesOf(DataStore& store) {
    Samples out;
    for (uint32_t i = 0; i < store.GetSampleCount(); ++i) {
        SampleRecord s{};
        EXPECT_EQ(store.GetSample(i, &s), 0);
        out.emplace_back(s.values[0], s.values[1]);
    }
    return out;
}

}  // namespace qdtest
