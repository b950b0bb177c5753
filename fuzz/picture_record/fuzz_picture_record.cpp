// Reads a picture record from arbitrary bytes (a record body as a page's picture item holds it) and expands
// its rows; then feeds the same bytes to the run-length decoder under a few row layouts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/PBitmap.h"
#include "app/RLECompressor.h"
#include "base/TaggedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    {
        TaggedFile tf;
        if (tf.OpenMemory(data, uint32_t(size)) == 0) {
            PBitmap pic;
            if (pic.Load(tf) == 0) {
                std::vector<uint8_t> rows;
                pic.GetRows(rows);
                pic.ExpandedSize();
                pic.CompressedSize();
            }
        }
    }
    // The decoder alone: the first byte picks the unit size and row length.
    if (size >= 1) {
        const int unitSize = 1 + data[0] % 4;
        const int units = 1 + (data[0] >> 2) % 16;
        const int rowBytes = ((units * unitSize + 3) / 4) * 4;
        const int rowCount = 8;
        RLECompressor c(rowCount, rowBytes, unitSize, units);
        std::vector<uint8_t> out(size_t(rowCount * rowBytes));
        const int n = c.Decode(int(size - 1), data + 1, out.data(), int64_t(out.size()));
        if (n == int(out.size())) {
            // Whole rows re-encode and decode to themselves.
            const int len = c.Encode(out.data(), nullptr);
            std::vector<uint8_t> stream(static_cast<size_t>(len));
            c.Encode(out.data(), stream.data());
            std::vector<uint8_t> again(out.size());
            if (c.Decode(len, stream.data(), again.data(), int64_t(again.size())) != n || again != out)
                __builtin_trap();
        }
    }
    return 0;
}
