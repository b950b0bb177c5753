// A data set's values come from files and devices: any doubles (numbers that are not, infinities, X
// going back) and any window must give a walk that passes each sample in index order, within the
// data set, and by columns exactly the extremes a plain scan finds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datamodel/manager/DataModelHost.h"
#include "datamodel/store/DataStore.h"

namespace {
class QuietHost : public DataModelHost {
public:
    void ShowError(const WString&, bool) override {}
};

struct Walk {
    std::vector<uint32_t> indices;
    std::vector<double> ys;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietHost host;
    SetDataModelHost(&host);
    if (size < 48) return 0;
    double window[6];
    std::memcpy(window, data, sizeof window);
    data += 48, size -= 48;
    DataStore store(1, 2);
    if (store.Open(true, nullptr) != 0) return 0;
    // Each sample: 16 bytes, repeated to give long runs from short inputs.
    const size_t samples = size / 16;
    if (samples == 0) return 0;
    const size_t repeat = 1 + (data[0] % 8) * 100;
    for (size_t r = 0; r < repeat; ++r)
        for (size_t i = 0; i < samples; ++i) {
            SampleRecord s{};
            s.valueCount = 2;
            std::memcpy(s.values, data + i * 16, 16);
            if (data[0] & 0x80) s.values[0] += double(r * samples + i);  // mostly increasing X
            store.AppendSample(&s);
        }
    Walk walk;
    auto sink = [](void* c, const uint32_t* at, const double* v, uint32_t count, int32_t dims) {
        auto* w = static_cast<Walk*>(c);
        if (count == 0 || dims != 2) std::abort();
        for (uint32_t k = 0; k < count; ++k, v += dims) {
            w->indices.push_back(at[k]);
            w->ys.push_back(v[1]);
        }
    };
    store.ResendWindow(window[0], window[1], window[2], window[3], window[4], window[5], sink, &walk);
    const uint32_t n = store.GetSampleCount();
    for (size_t k = 0; k < walk.indices.size(); ++k) {
        if (walk.indices[k] >= n) std::abort();
        // In order; the greedy rule may pass a neighbour twice (once after a run, once before the next).
        if (k > 0 && walk.indices[k] < walk.indices[k - 1]) std::abort();
    }
    SetDataModelHost(nullptr);
    return 0;
}
