// The byte-level readers: header variants, bit fields, palettes and the checks on damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include <zlib.h>

#include "platform/imaging/imagecodec.h"
#include "platform/imaging/pdf.h"
#include "platform/imaging/png.h"

using namespace platform::imaging;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A BMP file with an info header of hsize bytes (40 and up); extra goes between the header and the
// pixels (palette or masks), the pixel offset follows.
Bytes Bmp(uint32_t hsize, int32_t w, int32_t h, uint16_t bits, uint32_t compression, const Bytes& extra,
          const Bytes& pixels, std::initializer_list<uint32_t> headerMasks = {}) {
    Bytes f = {'B', 'M'};
    const uint32_t off = 14 + hsize + uint32_t(extra.size());
    Put32(f, off + uint32_t(pixels.size()));
    Put32(f, 0);
    Put32(f, off);
    Put32(f, hsize);
    Put32(f, uint32_t(w));
    Put32(f, uint32_t(h));
    Put16(f, 1);
    Put16(f, bits);
    Put32(f, compression);
    for (int i = 0; i < 5; ++i) Put32(f, 0);
    for (uint32_t m : headerMasks) Put32(f, m);
    f.resize(14 + hsize, 0);
    f.insert(f.end(), extra.begin(), extra.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

uint32_t Px(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }

}  // namespace

TEST(ImageCodec, BitFieldsInAndAfterTheHeader) {
    // 16 bits 5-6-5: full red, full green, full blue, one step of each.
    Bytes px;
    for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu, 0x0841u}) Put16(px, v);
    Bytes masks;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) Put32(masks, m);
    const uint32_t want[] = {Px(255, 0, 0), Px(0, 255, 0), Px(0, 0, 255), Px(8, 8, 8)};
    // Masks after a 40-byte header, inside a V3 (56-byte) one, and after a short non-standard one.
    const Bytes files[] = {Bmp(40, 4, 1, 16, kBiBitfields, masks, px),
                           Bmp(56, 4, 1, 16, kBiBitfields, {}, px, {0xF800, 0x07E0, 0x001F}),
                           Bmp(44, 4, 1, 16, kBiBitfields, masks, px)};
    for (const Bytes& f : files) {
        Pixels out;
        std::string err;
        ASSERT_TRUE(ReadBmp(f, out, &err)) << err;
        ASSERT_EQ(out.px.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.px[size_t(i)], want[i]) << i;
    }
    // A short header whose masks would lie past the end of the file.
    Bytes cut = Bmp(44, 1, 1, 16, kBiBitfields, {}, {});
    std::string err;
    Pixels out;
    EXPECT_FALSE(ReadBmp(cut, out, &err));
    EXPECT_NE(err.find("bit-field masks"), std::string::npos) << err;
}

TEST(ImageCodec, ThirtyTwoBitMasksOfAnyWidth) {
    // A mask of all 32 bits and 10-bit channels scale to 8 bits.
    DibLayout l;
    l.width = 1;
    l.height = 1;
    l.compression = kBiBitfields;
    struct Case {
        uint32_t masks[3], value, want;
    } cases[] = {
        {{0xFFFFFFFFu, 0, 0}, 0xFF000000u, Px(255, 0, 0)},
        {{0x3FF00000u, 0x000FFC00u, 0x000003FFu}, 0x3FF00000u | (0x200u << 10), Px(255, 128, 0)},
    };
    for (const Case& c : cases) {
        std::copy(c.masks, c.masks + 3, l.masks);
        Bytes bits;
        Put32(bits, c.value);
        Pixels out;
        ASSERT_TRUE(DecodeDib(l, bits, out));
        EXPECT_EQ(out.px[0], c.want) << std::hex << c.masks[0];
    }
    // A red mask with a gap gives some red, but none leaks into green, blue or the alpha byte.
    l.masks[0] = 0x0000000Bu;
    l.masks[1] = l.masks[2] = 0;
    Pixels out;
    ASSERT_TRUE(DecodeDib(l, Bytes{0x0B, 0, 0, 0}, out));
    EXPECT_EQ(out.px[0] & 0xFF00FFFFu, 0xFF000000u);
}

TEST(ImageCodec, CoreHeaderPaletteAndRowOrder) {
    // 12-byte header, 1 bit, three-byte palette entries; two rows stored bottom-up.
    Bytes f = {'B', 'M'};
    Put32(f, 0);
    Put32(f, 0);
    Put32(f, 14 + 12 + 6);
    Put32(f, 12);
    Put16(f, 2);
    Put16(f, 2);
    Put16(f, 1);
    Put16(f, 1);
    for (uint8_t b : {0, 0, 255, 0, 255, 0}) f.push_back(b);  // red, green (blue-green-red order)
    for (uint8_t b : {0x40, 0, 0, 0, 0x80, 0, 0, 0}) f.push_back(b);
    Pixels out;
    std::string err;
    ASSERT_TRUE(ReadBmp(f, out, &err)) << err;
    EXPECT_EQ(out.px, (std::vector<uint32_t>{Px(0, 255, 0), Px(255, 0, 0), Px(255, 0, 0), Px(0, 255, 0)}));
    // The same rows top-down after an info header (four-byte palette entries).
    Bytes pal;
    for (uint32_t c : {0xFF0000u, 0x00FF00u}) Put32(pal, c);
    ASSERT_TRUE(ReadBmp(Bmp(40, 2, -2, 1, kBiRgb, pal, {0x40, 0, 0, 0, 0x80, 0, 0, 0}), out, &err)) << err;
    EXPECT_EQ(out.px, (std::vector<uint32_t>{Px(255, 0, 0), Px(0, 255, 0), Px(0, 255, 0), Px(255, 0, 0)}));
}

TEST(ImageCodec, ShortPixelDataAndBadLayoutsAreRefused) {
    DibLayout l;
    l.width = 3;
    l.height = -2;
    l.bitCount = 24;
    Bytes bits(23, 0);  // two rows of 12 bytes need 24
    Pixels out;
    EXPECT_FALSE(DecodeDib(l, bits, out));
    bits.push_back(0);
    EXPECT_TRUE(DecodeDib(l, bits, out));
    for (auto spoil : {+[](DibLayout& d) { d.bitCount = 2; }, +[](DibLayout& d) { d.compression = 1; },
                       +[](DibLayout& d) { d.width = kMaxSide + 1; }, +[](DibLayout& d) { d.height = INT32_MIN; }}) {
        DibLayout bad = l;
        spoil(bad);
        EXPECT_FALSE(DecodeDib(bad, Bytes(1 << 16, 0), out));
    }
}

TEST(ImageCodec, IconAlphaChannelAndCursorHotSpot) {
    // A 2×1 32-bit cursor image: an opaque red pixel and a transparent green one (alpha 0).
    Bytes f = {0, 0, 2, 0, 1, 0, 2, 1, 0, 0};
    Put16(f, 1);  // hot spot x
    Put16(f, 0);  // hot spot y
    Bytes img;
    Put32(img, 40);
    Put32(img, 2);
    Put32(img, 2);  // colour and mask stacked
    Put16(img, 1);
    Put16(img, 32);
    for (int i = 0; i < 6; ++i) Put32(img, 0);
    for (uint8_t b : {0, 0, 255, 255, 0, 255, 0, 0}) img.push_back(b);
    Put32(img, 0);  // AND mask row (ignored: the alpha channel rules)
    Put32(f, uint32_t(img.size()));
    Put32(f, 22);
    f.insert(f.end(), img.begin(), img.end());
    IconImage out;
    std::string err;
    ASSERT_TRUE(ReadIco(f, 32, out, &err)) << err;
    EXPECT_EQ(out.hotX, 1);
    EXPECT_EQ(out.hotY, 0);
    EXPECT_EQ(out.color.px, (std::vector<uint32_t>{Px(255, 0, 0), Px(0, 0, 0)}));
    EXPECT_EQ(out.clear, (std::vector<uint8_t>{0, 1}));
    // An entry pointing past the end.
    f[18] = 0xFF;
    EXPECT_FALSE(ReadIco(f, 32, out, &err));
    EXPECT_NE(err.find("outside the file"), std::string::npos) << err;
}

// ---- PDF of page images ----

TEST(PdfWriter, WritesTheExpectedBytes) {
    PdfWriter w;
    const uint32_t px[] = {0xFF102030, 0x00FFFFFF};
    ASSERT_TRUE(w.AddPage(px, 2, 1, 595.2756, 841.8898));
    EXPECT_FALSE(w.AddPage(px, 3, 1, 10, 10));  // too few pixels
    const uint8_t rgb[] = {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF};
    uLongf zn = compressBound(6);
    std::string z(zn, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zn, rgb, 6, 6), Z_OK);
    z.resize(zn);
    std::string body = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> off;
    auto obj = [&](const std::string& s) {
        off.push_back(body.size());
        body += s;
    };
    obj("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    obj("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    obj("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im0 5 0 R >> "
        ">> "
        "/Contents 4 0 R >>\nendobj\n");
    obj("4 0 obj\n<< /Length 39 >>\nstream\nq 595.28 0 0 841.89 0 0.00 cm /Im0 Do Q\nendstream\nendobj\n");
    obj("5 0 obj\n<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode /Length " +
        std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream\nendobj\n");
    obj("6 0 obj\n<< /Title <FEFF00520075006E00200031> >>\nendobj\n");
    size_t xref = body.size();
    body += "xref\n0 7\n0000000000 65535 f \n";
    for (size_t o : off) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        body += line;
    }
    body += "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(w.Finish(u"Run 1"), body);
}

TEST(PdfWriter, TallNoisyPagesDecodeBackToTheirPixels) {
    // Several strips, a last strip of odd height and compressed streams far larger than one output
    // buffer: each image decodes to exactly its rows of the page.
    const int width = 613, height = 1100;
    std::vector<uint32_t> px(size_t(width) * height);
    uint32_t seed = 12345;
    for (auto& p : px) {
        seed = seed * 1103515245u + 12345u;
        p = seed >> 8;
    }
    PdfWriter w;
    ASSERT_TRUE(w.AddPage(px, width, height, 100, 180, 1));
    const std::string pdf = w.Finish(u"noise");
    int nextRow = 0;
    size_t at = 0;
    while ((at = pdf.find("/Subtype /Image", at)) != std::string::npos) {
        const size_t h = pdf.find("/Height ", at), len = pdf.find("/Length ", at), body = pdf.find("stream\n", at);
        ASSERT_NE(body, std::string::npos);
        const int rows = std::atoi(pdf.c_str() + h + 8);
        const size_t n = std::strtoul(pdf.c_str() + len + 8, nullptr, 10);
        std::string rgb(size_t(width) * rows * 3, '\0');
        uLongf out = uLongf(rgb.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rgb.data()), &out,
                             reinterpret_cast<const Bytef*>(pdf.data() + body + 7), uLong(n)),
                  Z_OK);
        ASSERT_EQ(out, rgb.size());
        for (size_t i = 0; i < size_t(width) * rows; ++i) {
            const uint32_t p = px[size_t(nextRow) * width + i];
            ASSERT_EQ(uint8_t(rgb[3 * i]), uint8_t(p >> 16)) << "row " << nextRow + int(i / width);
            ASSERT_EQ(uint8_t(rgb[3 * i + 1]), uint8_t(p >> 8));
            ASSERT_EQ(uint8_t(rgb[3 * i + 2]), uint8_t(p));
        }
        nextRow += rows;
        at = body + 7 + n;
    }
    EXPECT_EQ(nextRow, height);
}

TEST(PngCodec, RoundTripsPixelsAndNamesDamage) {
    const std::vector<uint32_t> px = {0xD2E1D2, 0x000000, 0x5A5F5A, 0xC3D2C3, 0x123456, 0xFFFFFF};
    const std::string png = EncodePng(px, 3, 2);
    ASSERT_FALSE(png.empty());
    Pixels out;
    ASSERT_TRUE(DecodePng({reinterpret_cast<const uint8_t*>(png.data()), png.size()}, out));
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 2);
    for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(out.px[i], 0xFF000000u | px[i]) << i;
    EXPECT_TRUE(EncodePng(px, 4, 2).empty());
    const struct {
        size_t at;
        const char* error;
    } damage[] = {{0, "signature: not a PNG file"}, {20, "chunk: bad CRC"}, {45, "chunk: bad CRC"}};
    for (const auto& d : damage) {
        std::string bad = png;
        bad[d.at] = char(bad[d.at] ^ 0x40);
        std::string error;
        EXPECT_FALSE(DecodePng({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}, out, &error));
        EXPECT_EQ(error, d.error) << d.at;
    }
    std::string error;
    EXPECT_FALSE(DecodePng({reinterpret_cast<const uint8_t*>(png.data()), 45}, out, &error));
    EXPECT_EQ(error, "chunk: length past the end");
}
