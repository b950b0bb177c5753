// ICO and CUR files.
#include <QImage>
#include <cstdlib>

#include "platform/gui/gdi.h"
#include "surface.h"

namespace platform::gui {
using namespace detail;

namespace {
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

Icon Icon::ReadIco(std::span<const uint8_t> data, std::string_view name, int size, std::string* error, Point* hotSpot) {
    auto fail = [&](const std::string& what) {
        if (error) *error = std::string(name) + ": " + what;
        return Icon();
    };
    if (data.size() < 6) return fail("file too short for an icon directory");
    uint16_t type = Le16(&data[2]), count = Le16(&data[4]);
    if (Le16(&data[0]) != 0 || (type != 1 && type != 2)) return fail("bad icon directory (type " + std::to_string(type) + ")");
    if (count == 0) return fail("no images");
    if (data.size() < 6 + size_t(count) * 16) return fail("directory of " + std::to_string(count) + " entries runs past the end of the file");
    // The entry closest to the wanted size, the deeper one on a tie.
    int best = -1, bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = &data[6 + 16 * size_t(i)];
        int w = e[0] ? e[0] : 256;
        int bits = type == 1 ? Le16(e + 6) : 0;
        int score = std::abs(w - size) * 64 - bits;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    const uint8_t* e = &data[6 + 16 * size_t(best)];
    uint32_t len = Le32(e + 8), off = Le32(e + 12);
    if (off > data.size() || len > data.size() - off || len < 8) return fail("image " + std::to_string(best) + " lies outside the file");
    if (hotSpot) *hotSpot = type == 2 ? Point{Le16(e + 4), Le16(e + 6)} : Point{};
    std::span<const uint8_t> img = data.subspan(off, len);
    Icon icon;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::equal(png, png + 8, img.begin())) {
        QImage q = QImage::fromData(img.data(), int(img.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
        if (q.isNull() || q.width() > 1024 || q.height() > 1024) return fail("unreadable PNG image");
        icon.color_ = Bitmap::Create(q.width(), q.height(), 32);
        icon.mask_ = Bitmap::Create(q.width(), q.height(), 1);
        for (int y = 0; y < q.height(); ++y)
            for (int x = 0; x < q.width(); ++x) {
                QRgb c = q.pixel(x, y);
                bool clear = qAlpha(c) < 128;
                icon.color_.SetPixel(x, y, clear ? 0 : RGB(qRed(c), qGreen(c), qBlue(c)));
                if (clear) icon.mask_.SetPixel(x, y, RGB(255, 255, 255));
            }
        return icon;
    }
    uint32_t hsize = Le32(img.data());
    if (hsize < 40 || hsize > img.size()) return fail("bad image header size " + std::to_string(hsize));
    DibInfo info;
    info.width = int32_t(Le32(&img[4]));
    int32_t h2 = int32_t(Le32(&img[8]));
    info.bitCount = Le16(&img[14]);
    info.compression = Le32(&img[16]);
    uint32_t clrUsed = Le32(&img[32]);
    if (info.width <= 0 || info.width > 256 || h2 <= 0 || h2 > 512) return fail("bad image size");
    info.height = h2 / 2;  // colour image and AND mask, stacked
    if (info.height <= 0) return fail("bad image size");
    int bc = info.bitCount;
    if ((bc != 1 && bc != 4 && bc != 8 && bc != 24 && bc != 32) || info.compression != BI_RGB)
        return fail("unsupported image format (" + std::to_string(bc) + " bits, compression " + std::to_string(info.compression) + ")");
    size_t pos = hsize;
    if (bc <= 8) {
        uint32_t n = clrUsed ? clrUsed : (1u << bc);
        if (n > (1u << bc) || pos + 4 * size_t(n) > img.size()) return fail("bad palette");
        for (uint32_t i = 0; i < n; ++i) info.colors.push_back(Le32(&img[pos + 4 * i]) & 0xFFFFFFu);
        pos += 4 * size_t(n);
    }
    size_t xorSize = info.ImageSize(), andStride = DibInfo::Stride(info.width, 1);
    if (pos + xorSize > img.size()) return fail("image bits run past the end of the file");
    Bitmap color = Bitmap::FromDib(info, img.subspan(pos, xorSize));
    if (color.IsNull()) return fail("unreadable image bits");
    pos += xorSize;
    Bitmap mask = Bitmap::Create(info.width, info.height, 1);
    bool hasAlpha = false;
    if (bc == 32)
        for (int64_t i = 0; i < int64_t(info.width) * info.height && !hasAlpha; ++i)
            hasAlpha = img[hsize + 4 * size_t(i) + 3] != 0;
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
            bool clear;
            if (hasAlpha) {
                size_t row = size_t(info.height - 1 - y);
                clear = img[hsize + 4 * (row * size_t(info.width) + size_t(x)) + 3] < 128;
                if (clear) color.SetPixel(x, y, 0);
            } else {
                size_t at = pos + size_t(info.height - 1 - y) * andStride + size_t(x >> 3);
                clear = at < img.size() && ((img[at] >> (7 - (x & 7))) & 1);
            }
            if (clear) mask.SetPixel(x, y, RGB(255, 255, 255));
        }
    icon.color_ = color;
    icon.mask_ = mask;
    return icon;
}

}  // namespace platform::gui
