// A data source for display tests: a publisher with two dimensions (or more) and one data set of stored samples,
// and the handle a display is given for it.
#pragma once
#include <algorithm>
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
                 int sourceKey = 0)
        : StoredSource(sourceName, std::vector<Axis>{x, y}, sourceKey) {
        for (auto [vx, vy] : samples) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = vx, s.values[1] = vy;
            publisher.AddDataPoint(&s);
        }
    }
    // A source of several dimensions (at most 10), no samples yet.
    StoredSource(const char16_t* sourceName, const std::vector<Axis>& axes, int sourceKey = 0) {
        const int count = int(std::min<size_t>(axes.size(), 10));
        ChannelSensorInfo info{};
        WString(sourceName).CopyTo(info.name, 128);
        info.enabled = 1;
        info.sourceKey = sourceKey;
        info.dimensionCount = count;
        publisher.SetDescription(&info);
        publisher.SetDimensionCount(count);
        for (int d = 0; d < count; ++d) {
            const Axis& a = axes[size_t(d)];
            ChannelMeasurementInfo m{};
            WString(a.name).CopyTo(m.name, 128);
            WString(a.units).CopyTo(m.units, 128);
            m.upperLimit = 10, m.lowerLimit = -2;
            m.resolution = a.resolution;
            m.kind = a.kind;
            publisher.SetDimension(d, &m);
        }
        publisher.BeginDataSet(1, &store, nullptr);
        handle = DataHandle{&publisher, store, 0};
    }
    DataPublisher publisher;
    DataStore* store = nullptr;
    DataHandle handle{};
};

}  // namespace display_test
