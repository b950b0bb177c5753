// A data source for display tests: a publisher with two dimensions and one data set of stored samples,
// and the handle a display is given for it.
#pragma once
#include <utility>
#include <vector>

#include "base/WString.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"

namespace display_test {

struct Axis {
    const char16_t* name;
    const char16_t* units;
    double resolution = 0.01;
    int kind = 0;
};

class StoredSource {
public:
    StoredSource(const char16_t* sourceName, Axis x, Axis y, std::vector<std::pair<double, double>> samples = {},
                 int sourceKey = 0) {
        ChannelSensorInfo info{};
        WString(sourceName).CopyTo(info.name, 128);
        info.enabled = 1;
        info.sourceKey = sourceKey;
        info.dimensionCount = 2;
        publisher.SetDescription(&info);
        publisher.SetDimensionCount(2);
        for (int d = 0; d < 2; ++d) {
            const Axis& a = d == 0 ? x : y;
            ChannelMeasurementInfo m{};
            WString(a.name).CopyTo(m.name, 128);
            WString(a.units).CopyTo(m.units, 128);
            m.upperLimit = 10, m.lowerLimit = -2;
            m.resolution = a.resolution;
            m.kind = a.kind;
            publisher.SetDimension(d, &m);
        }
        publisher.BeginDataSet(1, &store, nullptr);
        for (auto [vx, vy] : samples) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = vx, s.values[1] = vy;
            publisher.AddDataPoint(&s);
        }
        handle = DataHandle{&publisher, store, 0};
    }
    DataPublisher publisher;
    DataStore* store = nullptr;
    DataHandle handle{};
};

}  // namespace display_test
