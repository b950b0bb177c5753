// Bitmaps, device-independent pixel layouts and BMP files.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "decoded.h"
#include "objects.h"
#include "platform/file.h"
#include "platform/gui/gdi.h"
#include "platform/gui/picturefile.h"
#include "platform/bytes.h"

namespace platform::gui {
using namespace detail;

namespace {

using imaging::kMaxPixels;
using imaging::kMaxSide;

// Converts between the 32-bit pixels of a Surface and outside forms: DIB bits, BMP and PNG files,
// and JPEG and GIF input. Input is decoded into imaging::Pixels, which BitmapFromPixels moves into
// a new Surface. BMP output goes through GetDib, which packs the pixels and chooses a palette, and
// WriteBmp puts the headers in front. A failed read gives a null Bitmap, and the readers that take
// an error string fill it if one is passed.
std::string Err(std::string_view name, const std::string& what) { return std::string(name) + ": " + what; }

// Searches by squared distance in red, green and blue; the first of equally near entries wins. The
// largest distance, 3 * 255 * 255 = 195075, fits an int easily. An empty palette gives index 0 and
// colour 0.
uint32_t Nearest(const std::vector<uint32_t>& pal, uint32_t c, size_t* index) {
    int best = INT32_MAX;
    size_t bi = 0;
    for (size_t i = 0; i < pal.size(); ++i) {
        int dr = int((pal[i] >> 16) & 0xFF) - int((c >> 16) & 0xFF);
        int dg = int((pal[i] >> 8) & 0xFF) - int((c >> 8) & 0xFF);
        int db = int(pal[i] & 0xFF) - int(c & 0xFF);
        int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bi = i;
        }
    }
    *index = bi;
    return pal.empty() ? 0 : pal[bi];
}

}  // namespace

Bitmap detail::BitmapFromPixels(imaging::Pixels&& px) {
    auto s = std::make_shared<Surface>();
    s->width = px.width;
    s->height = px.height;
    s->px = std::move(px.px);
    return Bitmap(std::move(s));
}

Bitmap Bitmap::Create(int width, int height, int bitsPerPixel) {
    // The product is formed in 64 bits, so large sides cannot overflow before the comparison.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels)
        return {};
    // Only depth 1 makes a distinct kind of surface; with 8 or 24 asked for, BitsPerPixel still
    // reports 32.
    return Bitmap(std::make_shared<Surface>(width, height, bitsPerPixel == 1, kBlack));
}

int Bitmap::Width() const { return s_ ? s_->width : 0; }
int Bitmap::Height() const { return s_ ? s_->height : 0; }
int Bitmap::BitsPerPixel() const { return s_ ? (s_->mono ? 1 : 32) : 0; }

COLORREF Bitmap::GetPixel(int x, int y) const {
    if (!s_ || x < 0 || y < 0 || x >= s_->width || y >= s_->height) return CLR_INVALID;
    return ToColorRef(s_->Row(y)[x]);
}

void Bitmap::SetPixel(int x, int y, COLORREF c) {
    if (!s_ || x < 0 || y < 0 || x >= s_->width || y >= s_->height) return;
    uint32_t p = ToPixel(c);
    // A mono surface also stores 32-bit pixels, so the colour is reduced to black or white here to
    // keep it truly two-coloured.
    s_->Row(y)[x] = s_->mono ? ToMono(p) : p;
    s_->Changed({x, y, x + 1, y + 1});
}

Bitmap Bitmap::Clone() const {
    if (!s_) return {};
    auto s = std::make_shared<Surface>(*s_);
    // The copy has its own pixels and drops the links to the change callback and the window, so
    // drawing on it does not report changes for the original.
    s->changed = nullptr;
    s->window = nullptr;
    return Bitmap(std::move(s));
}

Bitmap Bitmap::FromDib(const DibInfo& info, std::span<const uint8_t> bits) {
    imaging::DibLayout layout;
    layout.width = info.width;
    layout.height = info.height;
    layout.bitCount = info.bitCount;
    layout.compression = info.compression;
    std::copy(info.masks, info.masks + 3, layout.masks);
    layout.colors = info.colors;
    imaging::Pixels px;
    if (!imaging::DecodeDib(layout, bits, px)) return {};
    return BitmapFromPixels(std::move(px));
}

// Two fields of info are requests: bitCount, and the sign of height, negative for top-down rows.
// The size, compression, masks and colours are overwritten with what was produced.
bool Bitmap::GetDib(DibInfo& info, std::vector<uint8_t>& bits) const {
    if (!s_) return false;
    int bc = info.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return false;
    bool topDown = info.height < 0;
    info.width = s_->width;
    info.height = topDown ? -s_->height : s_->height;
    info.compression = BI_RGB;
    info.masks[0] = info.masks[1] = info.masks[2] = 0;
    info.colors.clear();
    if (bc == 1) {
        info.colors = {0x000000, 0xFFFFFF};
    } else if (bc <= 8) {
        size_t cap = size_t(1) << bc;
        std::map<uint32_t, int> seen;
        for (uint32_t p : s_->px) {
            // Counting stops at one colour over the limit, which is enough to know that an exact
            // palette is impossible: at 4 bits, the 17th distinct colour ends it.
            if (seen.size() > cap) break;
            seen.emplace(p & 0xFFFFFFu, 0);
        }
        if (seen.size() <= cap) {
            for (auto& [c, i] : seen) info.colors.push_back(c);
        } else {
            // Too many colours: a fixed colour cube (8-bit) or the classic 16 colours (4-bit).
            if (bc == 8) {
                // Six steps of 51 from 0 to 255 per channel give 6 * 6 * 6 = 216 entries, which
                // fit an 8-bit index.
                for (int r = 0; r < 6; ++r)
                    for (int g = 0; g < 6; ++g)
                        for (int b = 0; b < 6; ++b)
                            info.colors.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
            } else {
                static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                 0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
                info.colors.assign(vga, vga + 16);
            }
        }
    }
    size_t stride = DibInfo::Stride(info.width, bc);
    bits.assign(stride * size_t(s_->height), 0);
    std::map<uint32_t, size_t> cache;
    for (int row = 0; row < s_->height; ++row) {
        // In the bottom-up form, the first stored row is the picture's last line.
        int y = topDown ? row : s_->height - 1 - row;
        const uint32_t* src = s_->Row(y);
        uint8_t* dst = bits.data() + stride * size_t(row);
        for (int x = 0; x < s_->width; ++x) {
            uint32_t c = src[x] & 0xFFFFFFu;
            switch (bc) {
                case 1:
                    // The leftmost pixel is the highest bit, and a set bit is palette entry 1,
                    // white. Pixel 10 is mask 0x20 of byte 1.
                    if (ToMono(src[x]) == kWhite) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
                    break;
                case 4:
                case 8: {
                    size_t idx;
                    // Each distinct colour is searched for once and then taken from the cache.
                    // With an exact palette, the search finds the colour itself at distance 0.
                    auto it = cache.find(c);
                    if (it != cache.end())
                        idx = it->second;
                    else {
                        Nearest(info.colors, c, &idx);
                        cache.emplace(c, idx);
                    }
                    if (bc == 8)
                        dst[x] = uint8_t(idx);
                    else
                        dst[x >> 1] |= uint8_t((x & 1) ? idx : idx << 4);
                    break;
                }
                case 16: {
                    // Keeps the top five bits of each channel: 0xFF8040 becomes 31, 16 and 8,
                    // packed as 0x7E08 and stored low byte first.
                    uint16_t v = uint16_t((((c >> 19) & 0x1F) << 10) | (((c >> 11) & 0x1F) << 5) | ((c >> 3) & 0x1F));
                    dst[2 * x] = uint8_t(v);
                    dst[2 * x + 1] = uint8_t(v >> 8);
                    break;
                }
                case 24:
                    dst[3 * x] = uint8_t(c);
                    dst[3 * x + 1] = uint8_t(c >> 8);
                    dst[3 * x + 2] = uint8_t(c >> 16);
                    break;
                case 32:
                    dst[4 * x] = uint8_t(c);
                    dst[4 * x + 1] = uint8_t(c >> 8);
                    dst[4 * x + 2] = uint8_t(c >> 16);
                    dst[4 * x + 3] = 0;
                    break;
            }
        }
    }
    return true;
}

Bitmap Bitmap::ReadBmp(std::span<const uint8_t> data, std::string_view name, std::string* error) {
    imaging::Pixels px;
    std::string what;
    if (!imaging::ReadBmp(data, px, &what)) {
        if (error) *error = Err(name, what);
        return {};
    }
    // Cleared on success, so a message from an earlier call does not remain.
    if (error) error->clear();
    return BitmapFromPixels(std::move(px));
}

Bitmap Bitmap::ReadBmpFile(const std::string& path, std::string* error) {
    std::string bytes;
    if (platform::Result r = platform::ReadWholeFile(path, std::uint64_t(1) << 30, &bytes); !r) {
        if (error) *error = r.message();
        return {};
    }
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    return ReadBmp(data, path, error);
}

std::vector<uint8_t> Bitmap::WriteBmp(int bitCount) const {
    std::vector<uint8_t> out;
    if (!s_) return out;
    // Depth 0 lets the surface decide: 1 bit for mono, otherwise 24.
    if (bitCount == 0) bitCount = s_->mono ? 1 : 24;
    DibInfo info;
    info.bitCount = uint16_t(bitCount);
    info.height = 1;  // bottom-up
    std::vector<uint8_t> bits;
    // An unsupported depth ends here with an empty result, which WriteBmpFile reports as a
    // failure.
    if (!GetDib(info, bits)) return out;
    uint32_t palBytes = uint32_t(info.colors.size()) * 4;
    // The pixel data follows the 14-byte file header, the 40-byte info header and four bytes per
    // colour: two colours put it at 62, 256 colours at 1078.
    uint32_t off = 14 + 40 + palBytes;
    out.reserve(off + bits.size());
    out.push_back('B');
    out.push_back('M');
    AppendLe32(out, off + uint32_t(bits.size()));
    AppendLe32(out, 0);
    AppendLe32(out, off);
    AppendLe32(out, 40);
    AppendLe32(out, uint32_t(info.width));
    AppendLe32(out, uint32_t(info.height));
    AppendLe16(out, 1);
    AppendLe16(out, uint16_t(bitCount));
    AppendLe32(out, BI_RGB);
    AppendLe32(out, uint32_t(bits.size()));
    AppendLe32(out, 3780);  // 96 dpi in pixels per metre
    AppendLe32(out, 3780);
    // The count is written out because the palette may be shorter than the depth allows, such as
    // the 216-colour cube.
    AppendLe32(out, uint32_t(info.colors.size()));
    AppendLe32(out, 0);
    for (uint32_t c : info.colors) AppendLe32(out, c & 0xFFFFFFu);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

bool Bitmap::WriteBmpFile(const std::string& path, int bitCount, std::string* error) const {
    std::vector<uint8_t> data = WriteBmp(bitCount);
    if (data.empty()) {
        if (error) *error = Err(path, "nothing to write");
        return false;
    }
    // A failure leaves any previous file intact.
    if (platform::Result r = platform::SaveFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        !r) {
        if (error) *error = Err(path, "cannot write the file (" + r.message() + ")");
        return false;
    }
    return true;
}

bool Bitmap::SavePng(const std::string& path) const {
    if (!s_) return false;
    // The image borrows the surface's pixels without copying, with rows packed at four bytes per
    // pixel; it is used only within this call, while the surface is alive.
    QImage img(reinterpret_cast<const uchar*>(s_->px.data()), s_->width, s_->height, s_->width * 4,
               QImage::Format_RGB32);
    return img.save(QString::fromStdString(path), "PNG");
}

// ---- Picture files: BMP through the reader above, JPEG and GIF through Qt's readers, sizes checked first ----
namespace {
constexpr uint64_t kMaxPictureFileBytes = 256u << 20;
}  // namespace

Bitmap ReadPictureFile(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return Bitmap();
    };
    std::string bytes;
    if (!ReadWholeFile(std::filesystem::path(path), kMaxPictureFileBytes, &bytes).ok()) return fail("cannot be read");
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    // The kind is told by the leading bytes, not by the file's extension, so a misnamed picture
    // still opens.
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Bitmap::ReadBmp(std::span<const uint8_t>(b, n), path, error);
    const char* format = nullptr;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        format = "JPEG";
    else if (n >= 6 && (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0))
        format = "GIF";
    if (!format) return fail("is not a BMP, JPEG or GIF picture");
    // Wraps the bytes without copying, so the string must stay alive and unchanged until reading
    // is done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(n));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    // The size comes from the reader before any pixels are decoded, so a small file that declares
    // a huge picture is refused before memory is spent on it. A size that cannot be told is
    // refused as well.
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > imaging::kMaxSide ||
        size.height() > imaging::kMaxSide || int64_t(size.width()) * size.height() > imaging::kMaxPixels)
        return fail("has no picture size the program can show");
    // One read yields one image, so an animated GIF shows its first frame.
    QImage img = reader.read();
    if (img.isNull()) return fail("cannot be decoded: " + reader.errorString().toStdString());
    img = img.convertToFormat(QImage::Format_RGB32);
    imaging::Pixels px;
    px.width = img.width();
    px.height = img.height();
    px.px.resize(size_t(px.width) * size_t(px.height));
    for (int y = 0; y < px.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        // The top byte is forced to 0xFF, so the stored pixels are uniformly opaque whatever that
        // byte held.
        for (int x = 0; x < px.width; ++x) px.px[size_t(y) * size_t(px.width) + size_t(x)] = row[x] | 0xFF000000u;
    }
    return detail::BitmapFromPixels(std::move(px));
}

}  // namespace platform::gui
