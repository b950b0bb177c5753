/*
 * Stateless helpers for numbers, bytes, file names and rectangles, plus the building of
 * device-independent bitmaps in memory and on disk. On the bitmap path, CreateDibHeader fills a
 * header and a zeroed colour table, and the caller supplies the pixels. SaveDibToFile then has
 * BuildDibFile check the sizes and lay out the complete file image before it writes anything. Bad
 * input is answered with false, zero or an empty result.
 */
#include "base/Utilities.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>

#include "base/WString.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/bytes.h"

using platform::AppendLe16;
using platform::AppendLe32;

// Finds the place of the first non-zero decimal by multiplying by ten until the value reaches 1:
// 0.05 goes to 0.5, then 5, giving 2. It does not count the digits needed to show the value
// exactly. Negative numbers, zero, NaN and values from 1 up give 1.
short DecimalPlacesFor(double r) {
    constexpr double kFloatMax = 3.4028234663852886e38;
    if (std::isnan(r)) return 1;
    if (r > kFloatMax) r = kFloatMax;
    if (r < 0) r = 1;
    if (r == 0) return 1;
    if (r >= 1) return 1;
    short n = 0;
    // The limit of 16 ends the loop for extremely small values.
    while (r < 1 && n < 16) {
        r *= 10;
        ++n;
    }
    return n;
}

// Bits above the lowest eight are ignored, so 0x1FF gives 8.
int CountBits8(int value) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1 << bit)) ++n;
    return n;
}

void GetFileExtension(const char16_t* path, WString& out) {
    // out is cleared before path is read, so path must not point into out's own buffer. A null
    // path or one without a dot leaves out empty.
    out.Empty();
    if (!path) return;
    std::u16string_view p(path);
    size_t dot = p.rfind(u'.');
    if (dot == std::u16string_view::npos) return;
    // Only the text after the last dot is kept, without the dot: a.tar.gz gives gz.
    out = p.substr(dot + 1);
}

uint16_t ReadBigEndian16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

uint32_t ReadBigEndian32(const uint8_t* b) {
    // The bytes are widened first because a byte promotes to signed int, where a value of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

void ClampPointToRect(const platform::Rect& rect, platform::Point& point) {
    // Both edges are inclusive. If right lies left of left, the range shrinks to left alone: edges
    // 10 and 5 give 10.
    point.x = std::min(std::max(point.x, rect.left), std::max(rect.left, rect.right));
    point.y = std::min(std::max(point.y, rect.top), std::max(rect.top, rect.bottom));
}

void ClampRectToBounds(const platform::Rect& bounds, platform::Rect& rect) {
    // The corners are clamped separately, so a rectangle wholly outside collapses onto the nearest
    // edge: 120 to 150 within 0 to 100 becomes 100 to 100.
    platform::Point a = rect.TopLeft();
    platform::Point b = rect.BottomRight();
    ClampPointToRect(bounds, a);
    ClampPointToRect(bounds, b);
    rect = {a.x, a.y, b.x, b.y};
}

uint32_t DibColorCount(const DibInfoHeader& h) {
    // An explicit count wins; zero means the full palette for the depth, such as 256 at 8 bits.
    // Deeper formats have none.
    if (h.clrUsed != 0) return h.clrUsed;
    if (h.bitCount <= 8) return 1u << h.bitCount;
    return 0;
}

uint32_t DibStride(int32_t width, uint16_t bitCount) {
    uint64_t bits = static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(std::max(width, 0));
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words or 16 bytes.
    uint64_t stride = (bits + 31) / 32 * 4;
    return stride > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(stride);
}

bool CreateDibHeader(int32_t width, int32_t height, uint16_t planes, uint16_t bitsPerPixel, DibInfo& out) {
    if (width <= 0 || height == 0 || planes == 0 || bitsPerPixel == 0) return false;
    const uint32_t depth = static_cast<uint32_t>(bitsPerPixel) * planes;
    if (depth > 32) return false;
    const uint64_t stride = (static_cast<uint64_t>(bitsPerPixel) * static_cast<uint64_t>(width) + 31) / 32 * 4;
    // A negative height is allowed, so its magnitude is used. Widening first matters because the
    // smallest 32-bit value has no positive 32-bit counterpart.
    const uint64_t image = stride * static_cast<uint64_t>(std::llabs(static_cast<long long>(height)));
    if (image > 0xFFFFFFFFull - 1078) return false;  // the file size must fit its 32-bit field
    DibInfo info;
    info.header.width = width;
    info.header.height = height;
    info.header.planes = planes;
    info.header.bitCount = bitsPerPixel;
    info.header.sizeImage = static_cast<uint32_t>(image);
    size_t entries = depth == 1 ? 2 : depth <= 4 ? 16 : depth <= 8 ? 256 : 0;
    info.colors.assign(entries, 0);
    // The result is assigned only after every check has passed, so a refused request leaves out as
    // it was.
    out = std::move(info);
    return true;
}

bool BuildDibFile(const DibInfo& info, const uint8_t* bits, size_t bitsSize, std::vector<uint8_t>& out) {
    const DibInfoHeader& h = info.header;
    const uint32_t colors = DibColorCount(h);
    // These checks keep the palette loop and the pixel copy below within the data supplied. They
    // come before out is cleared, so a failure leaves it unchanged.
    if (colors > info.colors.size() || bitsSize < h.sizeImage || (h.sizeImage > 0 && !bits)) return false;
    const uint64_t offset = kDibFileHeaderSize + kDibInfoHeaderSize + static_cast<uint64_t>(colors) * 4;
    const uint64_t fileSize = offset + h.sizeImage;
    if (fileSize > 0xFFFFFFFFull) return false;
    out.clear();
    out.reserve(static_cast<size_t>(fileSize));
    out.push_back('B');
    out.push_back('M');
    AppendLe32(out, static_cast<uint32_t>(fileSize));
    AppendLe16(out, 0);
    AppendLe16(out, 0);
    AppendLe32(out, static_cast<uint32_t>(offset));
    AppendLe32(out, h.size);
    AppendLe32(out, static_cast<uint32_t>(h.width));
    // The cast keeps the bit pattern, so a negative height, which marks a top-down image, survives
    // in the file.
    AppendLe32(out, static_cast<uint32_t>(h.height));
    AppendLe16(out, h.planes);
    AppendLe16(out, h.bitCount);
    AppendLe32(out, h.compression);
    AppendLe32(out, h.sizeImage);
    AppendLe32(out, static_cast<uint32_t>(h.xPelsPerMeter));
    AppendLe32(out, static_cast<uint32_t>(h.yPelsPerMeter));
    AppendLe32(out, h.clrUsed);
    AppendLe32(out, h.clrImportant);
    for (uint32_t i = 0; i < colors; ++i) AppendLe32(out, info.colors[i]);
    out.insert(out.end(), bits, bits + h.sizeImage);
    return true;
}

bool SaveDibToFile(const char16_t* path, const DibInfo& info, const uint8_t* bits, size_t bitsSize) {
    if (!path || !*path) return false;
    std::vector<uint8_t> bytes;
    if (!BuildDibFile(info, bits, bitsSize, bytes)) return false;
    return platform::SaveFileAtomically(platform::ToHostPath(path),
                                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .ok();
}

void MaskFloatExceptions() {
    // Masked is the default on this platform; make sure nothing unmasked them. Denormals stay as they
    // are: masking their exception is all the Windows call did.
    fedisableexcept(FE_ALL_EXCEPT);
    // Flags raised earlier are dropped too, so a later test of them sees only new events.
    std::feclearexcept(FE_ALL_EXCEPT);
}
