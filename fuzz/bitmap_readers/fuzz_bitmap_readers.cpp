// Feeds the same bytes to the BMP and ICO/CUR readers and, behind a made-up layout, to the pixel decoder.
// Whatever they accept must be a whole, opaque image of the size they report.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/imaging/imagecodec.h"

using namespace platform::imaging;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckPixels(const Pixels& p) {
    Check(p.width > 0 && p.height > 0 && p.width <= kMaxSide && p.height <= kMaxSide);
    Check(p.px.size() == size_t(p.width) * size_t(p.height));
    for (uint32_t v : p.px) Check((v >> 24) == 0xFF);
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::string error;

    Pixels bmp;
    if (ReadBmp(bytes, bmp, &error))
        CheckPixels(bmp);
    else
        Check(!error.empty());

    IconImage ico;
    if (ReadIco(bytes, size ? int(data[size - 1]) : 32, ico, &error)) {
        Check(ico.index >= 0);
        if (ico.png.empty()) {
            CheckPixels(ico.color);
            Check(ico.clear.size() == ico.color.px.size());
        } else {
            Check(ico.png.data() >= data && ico.png.data() + ico.png.size() <= data + size);
        }
    } else {
        Check(!error.empty());
    }

    // A layout from the first 24 bytes (small sizes, any depth, compression and masks), pixels after it.
    if (size >= 24) {
        DibLayout l;
        l.width = int32_t(data[0] | ((data[1] & 0x1F) << 8)) - 8;
        l.height = int32_t(int8_t(data[2]));
        l.bitCount = uint16_t(data[3] & 0x3F);
        l.compression = data[4] & 3;
        for (int i = 0; i < 3; ++i) l.masks[i] = Le32(data + 8 + 4 * i);
        l.colors.assign(data[5] % 17, Le32(data + 20));
        Pixels dib;
        if (DecodeDib(l, bytes.subspan(24), dib)) {
            CheckPixels(dib);
            Check(dib.width == l.width && dib.height == (l.height < 0 ? -l.height : l.height));
        }
    }
    return 0;
}
