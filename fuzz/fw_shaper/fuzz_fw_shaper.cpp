// Any UTF-16 line through the shaper: the two maps stay inverse permutations and the output ends in NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fw/graphics/shaper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> line(size / 2);
    if (!line.empty()) std::memcpy(line.data(), data, line.size() * 2);
    static fw::ArabicShaper shaper;  // kept between lines, as the canvas keeps its shapers
    shaper.SetText(line.data(), int32_t(line.size()));
    shaper.Shape();
    if (!shaper.output) return 0;
    if (shaper.output[shaper.count] != 0) std::abort();
    std::vector<bool> seen(shaper.count, false);
    for (uint32_t v = 0; v < shaper.count; ++v) {
        const uint32_t l = shaper.visualToLogical[v];
        if (l >= shaper.count || seen[l] || shaper.logicalToVisual[l] != v) std::abort();
        seen[l] = true;
        if (shaper.levels[l] > 63) std::abort();
    }
    return 0;
}
