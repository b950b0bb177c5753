// Bitmaps, device-independent pixel layouts and BMP files.
#include <QImage>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "objects.h"
#include "platform/gui/gdi.h"

namespace platform::gui {
using namespace detail;

namespace {

constexpr int kMaxSide = 32767;
constexpr int64_t kMaxPixels = int64_t(1) << 26;  // 64 M pixels: far above any screen or printer band

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// Scales a masked channel to 8 bits.
uint32_t Channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t m = mask >> shift, c = (v & mask) >> shift;
    int bits = 0;
    while ((m >> bits) & 1) ++bits;
    if (bits >= 8) return c >> (bits - 8);
    // Replicate the high bits into the low ones so full scale maps to 255.
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | c;
        filled += bits;
    }
    return out >> (filled - 8);
}

std::string Err(std::string_view name, const std::string& what) { return std::string(name) + ": " + what; }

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

Bitmap Bitmap::Create(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels)
        return {};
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
    s_->Row(y)[x] = s_->mono ? ToMono(p) : p;
    s_->Changed({x, y, x + 1, y + 1});
}

Bitmap Bitmap::Clone() const {
    if (!s_) return {};
    auto s = std::make_shared<Surface>(*s_);
    s->changed = nullptr;
    s->window = nullptr;
    return Bitmap(std::move(s));
}

Bitmap Bitmap::FromDib(const DibInfo& info, std::span<const uint8_t> bits) {
    int64_t absH = info.height < 0 ? -int64_t(info.height) : info.height;
    if (info.width <= 0 || absH <= 0 || info.width > kMaxSide || absH > kMaxSide ||
        int64_t(info.width) * absH > kMaxPixels)
        return {};
    int bc = info.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return {};
    if (info.compression != BI_RGB && !(info.compression == BI_BITFIELDS && (bc == 16 || bc == 32))) return {};
    size_t stride = DibInfo::Stride(info.width, bc);
    if (bits.size() < stride * size_t(absH)) return {};
    uint32_t masks[3] = {info.masks[0], info.masks[1], info.masks[2]};
    if (info.compression == BI_RGB) {
        if (bc == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    auto s = std::make_shared<Surface>(info.width, int(absH), false, kBlack);
    for (int64_t row = 0; row < absH; ++row) {
        // Bottom-up data stores the last row first.
        int y = int(info.height < 0 ? row : absH - 1 - row);
        const uint8_t* src = bits.data() + stride * size_t(row);
        uint32_t* dst = s->Row(y);
        for (int x = 0; x < info.width; ++x) {
            uint32_t c = 0;
            switch (bc) {
                case 1:
                case 4:
                case 8: {
                    uint32_t idx;
                    if (bc == 1) idx = (src[x >> 3] >> (7 - (x & 7))) & 1;
                    else if (bc == 4) idx = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
                    else idx = src[x];
                    c = idx < info.colors.size() ? (info.colors[idx] & 0xFFFFFFu) : 0;
                    break;
                }
                case 16: {
                    uint32_t v = Le16(src + 2 * x);
                    c = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
                    break;
                }
                case 24: c = uint32_t(src[3 * x]) | (uint32_t(src[3 * x + 1]) << 8) | (uint32_t(src[3 * x + 2]) << 16); break;
                case 32: {
                    uint32_t v = Le32(src + 4 * x);
                    c = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
                    break;
                }
            }
            dst[x] = kOpaque | c;
        }
    }
    return Bitmap(std::move(s));
}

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
            if (seen.size() > cap) break;
            seen.emplace(p & 0xFFFFFFu, 0);
        }
        if (seen.size() <= cap) {
            for (auto& [c, i] : seen) info.colors.push_back(c);
        } else {
            // Too many colours: a fixed colour cube (8-bit) or the classic 16 colours (4-bit).
            if (bc == 8) {
                for (int r = 0; r < 6; ++r)
                    for (int g = 0; g < 6; ++g)
                        for (int b = 0; b < 6; ++b) info.colors.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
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
        int y = topDown ? row : s_->height - 1 - row;
        const uint32_t* src = s_->Row(y);
        uint8_t* dst = bits.data() + stride * size_t(row);
        for (int x = 0; x < s_->width; ++x) {
            uint32_t c = src[x] & 0xFFFFFFu;
            switch (bc) {
                case 1:
                    if (ToMono(src[x]) == kWhite) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
                    break;
                case 4:
                case 8: {
                    size_t idx;
                    auto it = cache.find(c);
                    if (it != cache.end()) idx = it->second;
                    else {
                        Nearest(info.colors, c, &idx);
                        cache.emplace(c, idx);
                    }
                    if (bc == 8) dst[x] = uint8_t(idx);
                    else dst[x >> 1] |= uint8_t((x & 1) ? idx : idx << 4);
                    break;
                }
                case 16: {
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
    auto fail = [&](const std::string& what) {
        if (error) *error = Err(name, what);
        return Bitmap();
    };
    if (data.size() < 14 + 12) return fail("file too short for a bitmap header (" + std::to_string(data.size()) + " bytes)");
    if (data[0] != 'B' || data[1] != 'M') return fail("bad signature (not \"BM\")");
    uint32_t offBits = Le32(&data[10]);
    const uint8_t* h = &data[14];
    uint32_t hsize = Le32(h);
    DibInfo info;
    size_t palEntry = 4, palOffset;
    uint32_t clrUsed = 0;
    if (hsize == 12) {
        info.width = Le16(h + 4);
        info.height = int16_t(Le16(h + 6));
        if (Le16(h + 8) != 1) return fail("planes must be 1");
        info.bitCount = Le16(h + 10);
        palEntry = 3;
        palOffset = 14 + 12;
    } else if (hsize >= 40 && hsize <= 124) {
        if (data.size() < 14 + size_t(hsize)) return fail("info header size " + std::to_string(hsize) + " runs past the end of the file");
        info.width = int32_t(Le32(h + 4));
        info.height = int32_t(Le32(h + 8));
        if (Le16(h + 12) != 1) return fail("planes must be 1");
        info.bitCount = Le16(h + 14);
        info.compression = Le32(h + 16);
        clrUsed = Le32(h + 32);
        palOffset = 14 + size_t(hsize);
        if (info.compression == BI_BITFIELDS) {
            const uint8_t* m = h + 40;
            if (hsize == 40) {
                if (data.size() < palOffset + 12) return fail("bit-field masks run past the end of the file");
                m = &data[palOffset];
                palOffset += 12;
            }
            for (int i = 0; i < 3; ++i) info.masks[i] = Le32(m + 4 * i);
        }
    } else {
        return fail("unsupported info header size " + std::to_string(hsize));
    }
    int bc = info.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
        return fail("unsupported bit count " + std::to_string(bc));
    if (info.compression != BI_RGB && !(info.compression == BI_BITFIELDS && (bc == 16 || bc == 32)))
        return fail("unsupported compression " + std::to_string(info.compression));
    if (info.width <= 0 || info.width > kMaxSide) return fail("bad width " + std::to_string(info.width));
    int64_t absH = info.height < 0 ? -int64_t(info.height) : info.height;
    if (absH == 0 || absH > kMaxSide) return fail("bad height " + std::to_string(info.height));
    if (int64_t(info.width) * absH > kMaxPixels) return fail("image too large");
    if (hsize == 12 && info.height < 0) return fail("bad height " + std::to_string(info.height));
    if (bc <= 8) {
        uint32_t n = clrUsed ? clrUsed : (1u << bc);
        if (n > (1u << bc)) return fail("palette size " + std::to_string(clrUsed) + " exceeds " + std::to_string(1u << bc));
        if (palOffset + size_t(n) * palEntry > data.size()) return fail("palette runs past the end of the file");
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* q = &data[palOffset + i * palEntry];
            info.colors.push_back(uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16));
        }
    }
    size_t need = info.ImageSize();
    if (offBits < 14 + 12 || offBits > data.size() || data.size() - offBits < need)
        return fail("pixel data (offset " + std::to_string(offBits) + ", " + std::to_string(need) +
                    " bytes) lies outside the file (" + std::to_string(data.size()) + " bytes)");
    Bitmap b = FromDib(info, data.subspan(offBits, need));
    if (b.IsNull()) return fail("unreadable pixel data");
    if (error) error->clear();
    return b;
}

Bitmap Bitmap::ReadBmpFile(const std::string& path, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = Err(path, "cannot open the file");
        return {};
    }
    f.seekg(0, std::ios::end);
    std::streamoff size = f.tellg();
    if (size < 0 || size > (std::streamoff(1) << 30)) {
        if (error) *error = Err(path, "file size out of range");
        return {};
    }
    f.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    f.read(reinterpret_cast<char*>(data.data()), size);
    if (!f) {
        if (error) *error = Err(path, "read error");
        return {};
    }
    return ReadBmp(data, path, error);
}

std::vector<uint8_t> Bitmap::WriteBmp(int bitCount) const {
    std::vector<uint8_t> out;
    if (!s_) return out;
    if (bitCount == 0) bitCount = s_->mono ? 1 : 24;
    DibInfo info;
    info.bitCount = uint16_t(bitCount);
    info.height = 1;  // bottom-up
    std::vector<uint8_t> bits;
    if (!GetDib(info, bits)) return out;
    uint32_t palBytes = uint32_t(info.colors.size()) * 4;
    uint32_t off = 14 + 40 + palBytes;
    out.reserve(off + bits.size());
    out.push_back('B');
    out.push_back('M');
    Put32(out, off + uint32_t(bits.size()));
    Put32(out, 0);
    Put32(out, off);
    Put32(out, 40);
    Put32(out, uint32_t(info.width));
    Put32(out, uint32_t(info.height));
    Put16(out, 1);
    Put16(out, uint16_t(bitCount));
    Put32(out, BI_RGB);
    Put32(out, uint32_t(bits.size()));
    Put32(out, 3780);  // 96 dpi in pixels per metre
    Put32(out, 3780);
    Put32(out, uint32_t(info.colors.size()));
    Put32(out, 0);
    for (uint32_t c : info.colors) Put32(out, c & 0xFFFFFFu);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

bool Bitmap::WriteBmpFile(const std::string& path, int bitCount, std::string* error) const {
    std::vector<uint8_t> data = WriteBmp(bitCount);
    if (data.empty()) {
        if (error) *error = Err(path, "nothing to write");
        return false;
    }
    // Write beside the target, then rename, so a failure leaves any previous file intact.
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!f.good()) {
            if (error) *error = Err(path, "write error");
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (error) *error = Err(path, "cannot replace the file");
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool Bitmap::SavePng(const std::string& path) const {
    if (!s_) return false;
    QImage img(reinterpret_cast<const uchar*>(s_->px.data()), s_->width, s_->height, s_->width * 4,
               QImage::Format_RGB32);
    return img.save(QString::fromStdString(path), "PNG");
}

}  // namespace platform::gui
