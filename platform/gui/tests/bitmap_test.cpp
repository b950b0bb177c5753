// Bitmaps: device-independent layouts, BMP files, block transfers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/gui/dc.h"

using namespace platform::gui;
using platform::Rect;

namespace {

constexpr COLORREF kBitmapWhite = RGB(255, 255, 255);

Bitmap Sample(int w, int h) {
    Bitmap b = Bitmap::Create(w, h, 32);
    // Few colours so that 4- and 8-bit palettes hold them exactly.
    const COLORREF cols[] = {RGB(255, 0, 0),     RGB(0, 255, 0), RGB(0, 0, 255),
                             RGB(255, 255, 255), RGB(0, 0, 0),   RGB(128, 128, 0)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, cols[(x + 2 * y) % 6]);
    return b;
}

bool SamePixels(const Bitmap& a, const Bitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}

}  // namespace

TEST(GuiDib, RoundTripsEveryDepthAndRowOrder) {
    Bitmap src = Sample(13, 5);  // odd width exercises row padding
    for (int bits : {4, 8, 24, 32}) {
        for (int sign : {1, -1}) {
            DibInfo info;
            info.bitCount = uint16_t(bits);
            info.height = sign;
            std::vector<uint8_t> data;
            ASSERT_TRUE(src.GetDib(info, data));
            EXPECT_EQ(info.height, sign * 5);
            EXPECT_EQ(data.size(), DibInfo::Stride(13, bits) * 5);
            Bitmap back = Bitmap::FromDib(info, data);
            EXPECT_TRUE(SamePixels(src, back)) << bits << " bits, sign " << sign;
        }
    }
    // 16 bits keep 5 bits per channel; 1 bit keeps black and white.
    DibInfo i16;
    i16.bitCount = 16;
    std::vector<uint8_t> d16;
    ASSERT_TRUE(src.GetDib(i16, d16));
    Bitmap b16 = Bitmap::FromDib(i16, d16);
    EXPECT_EQ(b16.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(b16.GetPixel(5, 0), RGB(132, 132, 0));
    DibInfo i1;
    i1.bitCount = 1;
    i1.height = -5;
    std::vector<uint8_t> d1;
    ASSERT_TRUE(src.GetDib(i1, d1));
    Bitmap b1 = Bitmap::FromDib(i1, d1);
    EXPECT_EQ(b1.GetPixel(3, 0), kBitmapWhite);
    EXPECT_EQ(b1.GetPixel(4, 0), RGB(0, 0, 0));
}

TEST(GuiDib, BottomUpRowOrderAndBitfields) {
    // 2×2, 24 bits, bottom-up: the first stored row is the bottom one.
    const uint8_t bits[] = {0,   0, 255, 0,   255, 0,   0, 0, /* bottom: red, green */
                            255, 0, 0,   255, 255, 255, 0, 0 /* top: blue, white */};
    DibInfo info;
    info.width = 2;
    info.height = 2;
    info.bitCount = 24;
    Bitmap b = Bitmap::FromDib(info, bits);
    ASSERT_FALSE(b.IsNull());
    EXPECT_EQ(b.GetPixel(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(b.GetPixel(1, 1), RGB(0, 255, 0));
    EXPECT_EQ(b.GetPixel(0, 0), RGB(0, 0, 255));
    // 5-6-5 bit fields.
    const uint8_t px565[] = {0x00, 0xF8, 0xE0, 0x07};
    DibInfo bf;
    bf.width = 2;
    bf.height = -1;
    bf.bitCount = 16;
    bf.compression = BI_BITFIELDS;
    bf.masks[0] = 0xF800;
    bf.masks[1] = 0x07E0;
    bf.masks[2] = 0x001F;
    Bitmap c = Bitmap::FromDib(bf, px565);
    EXPECT_EQ(c.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(c.GetPixel(1, 0), RGB(0, 255, 0));
    // Short data is refused.
    EXPECT_TRUE(Bitmap::FromDib(info, std::span<const uint8_t>(bits, 10)).IsNull());
}

TEST(GuiBmp, WriteThenReadIsExact) {
    Bitmap src = Sample(7, 3);
    std::vector<uint8_t> file = src.WriteBmp(24);
    ASSERT_EQ(file.size(), 14u + 40 + 24 * 3);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[10], 54);  // pixel data offset
    EXPECT_EQ(file[28], 24);  // bit count
    // Bottom-up: the first pixel stored is the bottom-left one, blue-green-red.
    COLORREF bl = src.GetPixel(0, 2);
    EXPECT_EQ(file[54], GetBValue(bl));
    EXPECT_EQ(file[56], GetRValue(bl));
    std::string err;
    Bitmap back = Bitmap::ReadBmp(file, "sample.bmp", &err);
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_TRUE(SamePixels(src, back));
    for (int bits : {1, 4, 8, 32}) {
        Bitmap again = Bitmap::ReadBmp(src.WriteBmp(bits), "x.bmp", &err);
        ASSERT_FALSE(again.IsNull()) << bits << ": " << err;
        if (bits != 1) {
            EXPECT_TRUE(SamePixels(src, again)) << bits;
        }
    }
    std::string path = std::string(VX_GUI_TEST_OUT) + "/roundtrip.bmp";
    ASSERT_TRUE(src.WriteBmpFile(path, 8, &err)) << err;
    EXPECT_TRUE(SamePixels(src, Bitmap::ReadBmpFile(path, &err)));
}

TEST(GuiBmp, BadFilesNameTheFieldAndFile) {
    std::vector<uint8_t> good = Sample(4, 4).WriteBmp(8);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* expect;
    } cases[] = {
        {"signature", [](auto& f) { f[0] = 'X'; }, "signature"},
        {"truncated", [](auto& f) { f.resize(f.size() - 4); }, "pixel data"},
        {"too short", [](auto& f) { f.resize(20); }, "too short"},
        {"bit count", [](auto& f) { f[28] = 7; }, "bit count 7"},
        {"palette",
         [](auto& f) {
             f[46] = 0;
             f[47] = 2;
         },
         "palette size 512"},
        {"width",
         [](auto& f) {
             f[18] = 0;
             f[19] = 0;
             f[20] = 0;
             f[21] = 0x40;
         },
         "width"},
        {"compression", [](auto& f) { f[30] = 1; }, "compression 1"},
        {"offset",
         [](auto& f) {
             f[10] = 0xFF;
             f[11] = 0xFF;
             f[12] = 0xFF;
         },
         "pixel data"},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> f = good;
        c.spoil(f);
        std::string err;
        EXPECT_TRUE(Bitmap::ReadBmp(f, "bad.bmp", &err).IsNull()) << c.what;
        EXPECT_NE(err.find("bad.bmp"), std::string::npos) << err;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
    }
    std::string err;
    EXPECT_TRUE(Bitmap::ReadBmpFile("/nonexistent/x.bmp", &err).IsNull());
    EXPECT_NE(err.find("/nonexistent/x.bmp"), std::string::npos);
    // A pipe is refused at once (nobody ever writes to it), naming it.
    const std::string pipe = std::string(VX_GUI_TEST_OUT) + "/pipe.bmp";
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(Bitmap::ReadBmpFile(pipe, &err).IsNull());
    EXPECT_EQ(err, pipe + ": not a regular file");
    ::unlink(pipe.c_str());
}

// A plain copy of equal size changes exactly the pixels inside the clip whose source exists, each to its
// source pixel (the double-buffer copy of the displays).
TEST(GuiBlt, PlainCopiesKeepToTheClipAndTheSourceSurface) {
    Bitmap src = Bitmap::Create(6, 5, 32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) src.SetPixel(x, y, RGB(10 * x, 20 * y, 7));
    DeviceContext sdc = DeviceContext::ForBitmap(src);
    Bitmap dst = Bitmap::Create(12, 10, 32);
    DeviceContext ddc = DeviceContext::ForBitmap(dst);
    ddc.FillRect({0, 0, 12, 10}, Brush::Stock(WHITE_BRUSH));
    ddc.IntersectClipRect({3, 0, 12, 7});
    // The source area starts one pixel left of and above its surface.
    ddc.BitBlt(2, 1, 8, 8, &sdc, -1, -1, SRCCOPY);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const int sx = x - 3, sy = y - 2;
            const bool copied = x >= 3 && y < 7 && x < 10 && y >= 1 && y < 9 && sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
            EXPECT_EQ(dst.GetPixel(x, y), copied ? RGB(10 * sx, 20 * sy, 7) : kBitmapWhite) << x << "," << y;
        }
}

// A copy within one surface reads the source as it was before the copy began, however the areas overlap.
TEST(GuiBlt, CopiesWithinOneSurfaceReadTheSourceAsItWas) {
    const struct {
        uint32_t rop;
        int dx, dy, sw;  // destination offset of the area and the source width (stretched when not 6)
    } cases[] = {{SRCCOPY, 1, 1, 6}, {SRCCOPY, -1, 0, 6}, {SRCINVERT, 2, 1, 6}, {SRCCOPY, 1, 0, 3}};
    auto original = [](int x, int y) { return RGB(10 * x, 20 * y, 7); };
    for (const auto& c : cases) {
        Bitmap bmp = Bitmap::Create(10, 8, 32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) bmp.SetPixel(x, y, original(x, y));
        DeviceContext dc = DeviceContext::ForBitmap(bmp);
        dc.StretchBlt(2 + c.dx, 1 + c.dy, 6, 5, &dc, 2, 1, c.sw, 5, c.rop);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const COLORREF s = original(2 + x * c.sw / 6, 1 + y);
                const COLORREF d = original(2 + c.dx + x, 1 + c.dy + y);
                EXPECT_EQ(bmp.GetPixel(2 + c.dx + x, 1 + c.dy + y), c.rop == SRCINVERT ? (s ^ d) : s)
                    << std::hex << c.rop << " " << c.dx << "," << c.dy << " at " << x << "," << y;
            }
    }
}

TEST(GuiBlt, RasterCodes) {
    const COLORREF s = 0x0F0F0F, d = 0x333333;
    struct Case {
        uint32_t rop;
        COLORREF expect;
    } cases[] = {{SRCCOPY, s},
                 {SRCAND, s & d},
                 {SRCPAINT, s | d},
                 {SRCINVERT, s ^ d},
                 {NOTSRCCOPY, ~s & 0xFFFFFF},
                 {DSTINVERT, ~d & 0xFFFFFF},
                 {BLACKNESS, 0},
                 {WHITENESS, 0xFFFFFF},
                 {SRCCOPY | NOMIRRORBITMAP, s}};
    Bitmap src = Bitmap::Create(4, 4, 32);
    DeviceContext sdc = DeviceContext::ForBitmap(src);
    sdc.FillRect({0, 0, 4, 4}, Brush::CreateSolid(s));
    for (const Case& c : cases) {
        Bitmap dst = Bitmap::Create(8, 8, 32);
        DeviceContext ddc = DeviceContext::ForBitmap(dst);
        ddc.FillRect({0, 0, 8, 8}, Brush::CreateSolid(d));
        ddc.BitBlt(2, 2, 4, 4, &sdc, 0, 0, c.rop);
        EXPECT_EQ(dst.GetPixel(3, 3), c.expect) << std::hex << c.rop;
        EXPECT_EQ(dst.GetPixel(1, 1), d);
        EXPECT_EQ(dst.GetPixel(6, 6), d);
    }
}

TEST(GuiBlt, MonochromeConversionsAndMaskedTransparency) {
    // Colour image with a magenta background and a blue square.
    const COLORREF key = RGB(255, 0, 255), blue = RGB(0, 0, 255), back = RGB(10, 120, 10);
    Bitmap img = Bitmap::Create(8, 8, 32);
    DeviceContext idc = DeviceContext::ForBitmap(img);
    idc.FillRect({0, 0, 8, 8}, Brush::CreateSolid(key));
    idc.FillRect({2, 2, 6, 6}, Brush::CreateSolid(blue));
    // Colour → monochrome keyed on the source background colour.
    Bitmap mask = Bitmap::Create(8, 8, 1);
    DeviceContext mdc = DeviceContext::ForBitmap(mask);
    idc.SetBkColor(key);
    mdc.BitBlt(0, 0, 8, 8, &idc, 0, 0, SRCCOPY);
    EXPECT_EQ(mask.GetPixel(0, 0), kBitmapWhite);
    EXPECT_EQ(mask.GetPixel(3, 3), RGB(0, 0, 0));
    // The classic masked copy: destination AND mask, image with background blacked out, OR.
    Bitmap dst = Bitmap::Create(8, 8, 32);
    DeviceContext ddc = DeviceContext::ForBitmap(dst);
    ddc.FillRect({0, 0, 8, 8}, Brush::CreateSolid(back));
    ddc.SetBkColor(kBitmapWhite);
    ddc.SetTextColor(0);
    ddc.BitBlt(0, 0, 8, 8, &mdc, 0, 0, SRCAND);
    idc.SetBkColor(kBitmapWhite);
    idc.SetTextColor(0);
    idc.BitBlt(0, 0, 8, 8, &mdc, 0, 0, 0x00220326);  // DSna: black out the background in the image
    ddc.BitBlt(0, 0, 8, 8, &idc, 0, 0, SRCPAINT);
    EXPECT_EQ(dst.GetPixel(0, 0), back);
    EXPECT_EQ(dst.GetPixel(3, 3), blue);
    // Monochrome → colour uses the destination's text (0 bits) and background (1 bits) colours.
    Bitmap col = Bitmap::Create(8, 8, 32);
    DeviceContext cdc = DeviceContext::ForBitmap(col);
    cdc.SetTextColor(RGB(1, 2, 3));
    cdc.SetBkColor(RGB(4, 5, 6));
    cdc.BitBlt(0, 0, 8, 8, &mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(col.GetPixel(0, 0), RGB(4, 5, 6));
    EXPECT_EQ(col.GetPixel(3, 3), RGB(1, 2, 3));
}

TEST(GuiBlt, StretchAndTransparentCopies) {
    Bitmap src = Bitmap::Create(2, 2, 32);
    src.SetPixel(0, 0, RGB(255, 0, 0));
    src.SetPixel(1, 0, RGB(0, 255, 0));
    src.SetPixel(0, 1, RGB(192, 192, 192));
    src.SetPixel(1, 1, RGB(0, 0, 255));
    DeviceContext sdc = DeviceContext::ForBitmap(src);
    Bitmap dst = Bitmap::Create(8, 8, 32);
    DeviceContext ddc = DeviceContext::ForBitmap(dst);
    ddc.FillRect({0, 0, 8, 8}, Brush::Stock(WHITE_BRUSH));
    ddc.SetStretchBltMode(COLORONCOLOR);
    ddc.StretchBlt(0, 0, 4, 4, &sdc, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(dst.GetPixel(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(dst.GetPixel(2, 1), RGB(0, 255, 0));
    EXPECT_EQ(dst.GetPixel(3, 3), RGB(0, 0, 255));
    EXPECT_EQ(dst.GetPixel(4, 4), kBitmapWhite);
    ddc.TransparentBlt(4, 4, 4, 4, &sdc, 0, 0, 2, 2, RGB(192, 192, 192));
    EXPECT_EQ(dst.GetPixel(4, 6), kBitmapWhite);  // key colour left out
    EXPECT_EQ(dst.GetPixel(6, 6), RGB(0, 0, 255));
    // Overlapping copy within one surface reads the source before writing.
    ddc.BitBlt(1, 0, 4, 4, &ddc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.GetPixel(2, 0), RGB(255, 0, 0));
}

TEST(GuiIcons, DrawnThroughTheirMask) {
    Bitmap col = Bitmap::Create(4, 4, 32);
    DeviceContext c = DeviceContext::ForBitmap(col);
    c.FillRect({0, 0, 4, 4}, Brush::CreateSolid(RGB(192, 192, 192)));
    c.FillRect({1, 1, 3, 3}, Brush::CreateSolid(RGB(200, 0, 0)));
    Icon icon = Icon::FromKeyColor(col, RGB(192, 192, 192));
    Bitmap dst = Bitmap::Create(6, 6, 32);
    DeviceContext d = DeviceContext::ForBitmap(dst);
    d.FillRect({0, 0, 6, 6}, Brush::CreateSolid(RGB(0, 50, 0)));
    d.DrawIcon(1, 1, icon);
    EXPECT_EQ(dst.GetPixel(1, 1), RGB(0, 50, 0));
    EXPECT_EQ(dst.GetPixel(2, 2), RGB(200, 0, 0));
}

TEST(GuiIcons, ReadIcoFiles) {
    // One 2×2 icon, 24 bits: a red pixel, a blue one, and a transparent bottom row.
    std::vector<uint8_t> f = {0, 0, 1, 0, 1, 0,  // directory: icon, one image
                              2, 2, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    const uint32_t hdr[] = {40, 2, 4};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t v : hdr) put32(v);
    f.push_back(1);
    f.push_back(0);
    f.push_back(24);
    f.push_back(0);
    for (int i = 0; i < 6; ++i) put32(0);
    // Colour rows, bottom-up: bottom row black, top row red then blue (padded to 8 bytes).
    for (int i = 0; i < 8; ++i) f.push_back(0);
    const uint8_t top[] = {0, 0, 255, 255, 0, 0, 0, 0};
    f.insert(f.end(), top, top + 8);
    // AND mask rows, bottom-up: bottom transparent, top opaque.
    const uint8_t mask[] = {0xC0, 0, 0, 0, 0x00, 0, 0, 0};
    f.insert(f.end(), mask, mask + 8);
    uint32_t len = uint32_t(f.size() - 22);
    f[14] = uint8_t(len);
    f[15] = uint8_t(len >> 8);
    std::string err;
    Icon icon = Icon::ReadIco(f, "tiny.ico", 32, &err);
    ASSERT_FALSE(icon.IsNull()) << err;
    EXPECT_EQ(icon.color().GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(icon.color().GetPixel(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(icon.mask().GetPixel(0, 1), kBitmapWhite);
    EXPECT_EQ(icon.mask().GetPixel(0, 0), RGB(0, 0, 0));
    // A cursor file carries its hot spot in the directory.
    std::vector<uint8_t> cur = f;
    cur[2] = 2;
    cur[10] = 1;
    cur[12] = 1;
    platform::Point hot;
    EXPECT_FALSE(Icon::ReadIco(cur, "tiny.cur", 32, &err, &hot).IsNull());
    EXPECT_EQ(hot, (platform::Point{1, 1}));
    // Broken files are refused with the file named.
    std::vector<uint8_t> bad = f;
    bad[18] = 0xF0;
    EXPECT_TRUE(Icon::ReadIco(bad, "tiny.ico", 32, &err).IsNull());
    EXPECT_NE(err.find("tiny.ico"), std::string::npos);
    bad = f;
    bad.resize(30);
    EXPECT_TRUE(Icon::ReadIco(bad, "tiny.ico", 32, &err).IsNull());
}

TEST(GuiBlt, CompatibleBitmaps) {
    DeviceContext display = DeviceContext::CreateDisplay();
    EXPECT_FALSE(CreateCompatibleBitmap(display, 4, 4).IsMonochrome());
    DeviceContext mem = DeviceContext::CreateMemory();
    EXPECT_TRUE(CreateCompatibleBitmap(mem, 4, 4).IsMonochrome());  // a fresh memory context holds 1×1 mono
    Bitmap colour = CreateCompatibleBitmap(display, 4, 4);
    Bitmap old = mem.SelectBitmap(colour);
    EXPECT_TRUE(old.IsMonochrome());
    EXPECT_FALSE(CreateCompatibleBitmap(mem, 4, 4).IsMonochrome());
    EXPECT_EQ(mem.GetDeviceCaps(BITSPIXEL), 32);
    EXPECT_TRUE(Bitmap::Create(0, 4, 32).IsNull());
    EXPECT_TRUE(Bitmap::Create(100000, 4, 32).IsNull());
}

namespace {
// A bitmap whose every pixel tells where it lies.
Bitmap Positions(int w, int h) {
    Bitmap b = Bitmap::Create(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(uint8_t(10 + 20 * x), uint8_t(10 + 20 * y), 77));
    return b;
}
}  // namespace

// The source area of a transfer is the device area of the source's logical rectangle, whatever the
// source's layout and mapping: a right-to-left source and one whose y axis grows upwards are read
// where their logical rectangle lies on the device, in device order (negative extents still mirror).
TEST(GuiBlt, SourceAreaFollowsTheSourceMapping) {
    Bitmap src = Positions(10, 8);
    DeviceContext mirrored = DeviceContext::ForBitmap(src);
    mirrored.SetLayout(LAYOUT_RTL);
    DeviceContext yUp = DeviceContext::ForBitmap(src);
    yUp.SetMapMode(MM_ANISOTROPIC);
    yUp.SetWindowExt({1, 1});
    yUp.SetViewportExt({2, -2});
    yUp.SetViewportOrg({0, 8});  // logical (x, y) lies at device (2x, 8 - 2y)
    struct Case {
        const char* what;
        std::function<void(DeviceContext&)> blit;
        int w, h;
        std::function<platform::Point(int, int)> from;  // source device pixel for destination pixel (i, j)
    } cases[] = {
        // Logical x 1..4 of a 10 pixel wide mirrored surface lies at device x 6..9.
        {"mirrored stretch", [&](DeviceContext& d) { d.StretchBlt(0, 0, 3, 2, &mirrored, 1, 1, 3, 2, SRCCOPY); }, 3, 2,
         [](int i, int j) {
             return platform::Point{6 + i, 1 + j};
         }},
        {"mirrored blit", [&](DeviceContext& d) { d.BitBlt(0, 0, 3, 2, &mirrored, 1, 1, SRCCOPY); }, 3, 2,
         [](int i, int j) {
             return platform::Point{6 + i, 1 + j};
         }},
        {"mirrored, negative width",
         [&](DeviceContext& d) { d.StretchBlt(0, 0, 3, 2, &mirrored, 4, 1, -3, 2, SRCCOPY); }, 3, 2,
         [](int i, int j) {
             return platform::Point{8 - i, 1 + j};
         }},
        {"mirrored transparent", [&](DeviceContext& d) { d.TransparentBlt(0, 0, 3, 2, &mirrored, 1, 1, 3, 2, 1); }, 3,
         2,
         [](int i, int j) {
             return platform::Point{6 + i, 1 + j};
         }},
        // Logical (1, 1)..(3, 3) lies at device (2, 2)..(6, 6): four by four pixels.
        {"y up, scaled", [&](DeviceContext& d) { d.StretchBlt(0, 0, 4, 4, &yUp, 1, 1, 2, 2, SRCCOPY); }, 4, 4,
         [](int i, int j) {
             return platform::Point{2 + i, 2 + j};
         }},
        {"y up, negative height", [&](DeviceContext& d) { d.StretchBlt(0, 0, 4, 4, &yUp, 1, 3, 2, -2, SRCCOPY); }, 4, 4,
         [](int i, int j) {
             return platform::Point{2 + i, 5 - j};
         }},
        {"y up, transparent", [&](DeviceContext& d) { d.TransparentBlt(0, 0, 4, 4, &yUp, 1, 1, 2, 2, 1); }, 4, 4,
         [](int i, int j) {
             return platform::Point{2 + i, 2 + j};
         }},
    };
    for (const Case& c : cases) {
        Bitmap dst = Bitmap::Create(c.w, c.h, 32);
        DeviceContext ddc = DeviceContext::ForBitmap(dst);
        c.blit(ddc);
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                platform::Point p = c.from(i, j);
                EXPECT_EQ(dst.GetPixel(i, j), src.GetPixel(p.x, p.y)) << c.what << " at " << i << "," << j;
            }
    }
}
