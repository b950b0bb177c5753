// Reads the graph notes of a display's saved state from arbitrary bytes into plain records and checks
// that every record the display would apply is within its limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/TaggedFile.h"
#include "display/DisplayCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TaggedFile record;
    if (record.OpenMemory(data, uint32_t(size)) != 0) return 0;
    for (const SavedNote& n : ReadSavedNotes(record)) {
        if (n.width < 0 || n.width > 1024 || n.height < 0 || n.height > 768) std::abort();
        if (n.offsetX > 1024 || n.offsetY > 768) std::abort();
        if (n.attachMode < 0 || n.attachMode > 14 || n.alignment < 0 || n.alignment > 2) std::abort();
        if (!std::isfinite(n.anchorX) || !std::isfinite(n.anchorY)) std::abort();
        if (n.isFitNote && !n.text.IsEmpty()) std::abort();
    }
    return 0;
}
