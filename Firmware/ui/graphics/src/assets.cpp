// The compiled-in fonts and bitmaps: pages and records lie in blobs the build links; tables point into them.
#include <cstdint>

#include "fw/graphics/canvas.h"

namespace fw {

const unsigned char* FontPagesBlob();
const unsigned char* BitmapRecordsBlob();
extern const uint32_t kFontPageOffsets[kFontSlots][256];
extern const uint32_t kBitmapOffsets[];
extern const int kBitmapCount;

namespace {

struct FontTable {
    Font slots[kFontSlots];
    FontTable() {
        for (int s = 0; s < kFontSlots; ++s)
            for (int b = 0; b < 256; ++b) {
                const uint32_t at = kFontPageOffsets[s][b];
                slots[s].pages[b] =
                    at == 0xFFFFFFFFu ? nullptr : reinterpret_cast<const FontPage*>(FontPagesBlob() + at);
            }
    }
};

struct Bitmaps {
    const uint8_t* table[kMaxBitmaps + 1] = {};
    Bitmaps() {
        for (int i = 0; i < kBitmapCount && i < kMaxBitmaps; ++i) table[i] = BitmapRecordsBlob() + kBitmapOffsets[i];
    }
};

}  // namespace

const Font* FontByIndex(int id) {
    static const FontTable fonts;
    // Slot 0 is empty.
    return id >= 1 && id < kFontSlots ? &fonts.slots[id] : nullptr;
}

const uint8_t* const* BitmapTable() {
    static const Bitmaps bitmaps;
    return bitmaps.table;
}

}  // namespace fw
