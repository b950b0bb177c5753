// A measurement for the curve-fit benchmarks: one data set of n samples of y(x) plus small deterministic noise
// (shared by bench/curve_fit and bench/least_squares).
#pragma once

#include <cstdint>
#include <memory>

#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"

namespace vxbench {

template <typename F>
std::unique_ptr<DataPublisher> Measurement(uint32_t n, double span, F y) {
    auto p = std::make_unique<DataPublisher>();
    ChannelSensorInfo info{};
    CopyText(info.name, 128, u"Data");
    CopyText(info.variableName, 32, u"Data");
    info.enabled = 1;
    info.sourceKey = 1001;
    info.dimensionCount = 2;
    p->SetDescription(&info);
    DataStore* ds = nullptr;
    p->BeginDataSet(1, &ds, nullptr);
    uint32_t seed = 12345;
    SampleRecord s{};
    s.valueCount = 2;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = span * i / n;
        seed = seed * 1664525u + 1013904223u;
        s.values[0] = x;
        s.values[1] = y(x) + (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
        p->AddDataPoint(&s);
    }
    return p;
}

}  // namespace vxbench
