/*
 * Checks text measuring, drawing with a transparent colour, mirroring, and bitmaps going to and
 * from file bytes. The pixel tests share one path: Make builds a bitmap from a colour grid, the
 * function under test runs, and Pixels reads the result back as a grid to compare whole. The save
 * tests compare the file with bytes put together by hand from U16, U32 and Hex, so header fields,
 * row order and padding all count. The load tests go the other way: BmpFile builds a bitmap file,
 * ThroughTaggedFile wraps it in records and reads it back, and BitmapFromDibImage turns the result
 * into pixels.
 */
#include "base/DrawUtilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "base/WString.h"
#include "platform/path.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;
namespace gui = platform::gui;
using Bytes = std::string;
using Grid = std::vector<std::vector<gui::COLORREF>>;  // rows top to bottom

constexpr gui::COLORREF K = gui::RGB(0, 0, 0), W = gui::RGB(255, 255, 255), R = gui::RGB(255, 0, 0),
                        G = gui::RGB(0, 255, 0), B = gui::RGB(0, 0, 255), Y = gui::RGB(255, 255, 0);

// Low byte first, as bitmap headers and the tagged records store integers: 0x00FF0000 becomes 00
// 00 FF 00. The shift gives the same order whatever the byte order of the machine.
Bytes U32(uint32_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    return b;
}
Bytes U16(uint16_t v) { return Bytes{static_cast<char>(v), static_cast<char>(v >> 8)}; }
// Takes int rather than char so that bytes above 0x7F, such as 0xFF, can stand in the list without
// a narrowing error.
Bytes Hex(std::initializer_list<int> bytes) {
    Bytes b;
    for (int v : bytes) b += static_cast<char>(v);
    return b;
}

// The first row sets the width, so the grid needs at least one row, and all its rows must have the
// same length.
gui::Bitmap Make(const Grid& g, int bpp = 32) {
    gui::Bitmap b = gui::Bitmap::Create(static_cast<int>(g[0].size()), static_cast<int>(g.size()), bpp);
    for (size_t y = 0; y < g.size(); ++y)
        for (size_t x = 0; x < g[y].size(); ++x) b.SetPixel(static_cast<int>(x), static_cast<int>(y), g[y][x]);
    return b;
}
Grid Pixels(const gui::Bitmap& b) {
    Grid g(static_cast<size_t>(b.Height()), std::vector<gui::COLORREF>(static_cast<size_t>(b.Width())));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) g[static_cast<size_t>(y)][static_cast<size_t>(x)] = b.GetPixel(x, y);
    return g;
}
// A destination whose every pixel differs, so any stray write shows.
gui::Bitmap Backdrop(int w, int h) {
    gui::Bitmap b = gui::Bitmap::Create(w, h, 32);
    // Red counts columns and green counts rows, 20 apart: pixel (2, 1) is (50, 30, 77). No source
    // colour in these tests has 77 as its blue, so a painted pixel cannot pass for an untouched
    // one.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, gui::RGB(uint8_t(10 + x * 20), uint8_t(10 + y * 20), 77));
    return b;
}

// ---- Text measurement ---------------------------------------------------------------------------

TEST(DrawUtilitiesTest, TextMeasuresAtLeastOneAndGrowsWithTheText) {
    gui::DeviceContext dc = gui::DeviceContext::CreateDisplay();
    gui::LogFont lf;
    lf.height = -13;
    lf.faceName = u"Arial";
    dc.SelectFont(gui::Font::Create(lf));
    const WString empty(u""), one(u"i"), many(u"iiiiiiii"), wide(u"WWWW");
    EXPECT_EQ(TextWidth(empty, dc), 1);
    EXPECT_GE(TextHeight(empty, dc), 1);
    EXPECT_GE(TextWidth(one, dc), 1);
    EXPECT_GT(TextWidth(many, dc), TextWidth(one, dc));
    EXPECT_GT(TextWidth(wide, dc), TextWidth(WString(u"iiii"), dc));
    EXPECT_GE(TextHeight(one, dc), 13);

    // A bigger font measures taller and wider.
    lf.height = -26;
    dc.SelectFont(gui::Font::Create(lf));
    EXPECT_GT(TextHeight(one, dc), 20);

    // Nothing to measure with still answers 1.
    gui::DeviceContext none;
    EXPECT_EQ(TextWidth(many, none), 1);
    EXPECT_EQ(TextHeight(many, none), 1);
}

// ---- Transparent drawing ------------------------------------------------------------------------

// What drawing src at (x, y) with key transparent must give on dst (logical = device coordinates).
Grid Expected(const Grid& dst, const Grid& src, int x, int y, gui::COLORREF key) {
    Grid out = dst;
    for (size_t j = 0; j < src.size(); ++j)
        for (size_t i = 0; i < src[j].size(); ++i) {
            const int dx = x + static_cast<int>(i), dy = y + static_cast<int>(j);
            // Clips by hand before the casts to size_t, which would turn -1 into a huge index.
            // With a 4 x 3 source at (5, 4) on 8 x 6, column 8 and row 6 fall away; at (-1, -1)
            // the first row and first column do.
            if (dx < 0 || dy < 0 || dy >= static_cast<int>(dst.size()) || dx >= static_cast<int>(dst[0].size()))
                continue;
            if (src[j][i] != key) out[static_cast<size_t>(dy)][static_cast<size_t>(dx)] = src[j][i];
        }
    return out;
}

TEST(DrawUtilitiesTest, TransparentBitmapLeavesKeyPixelsOfTheDestination) {
    const gui::COLORREF key = gui::RGB(192, 192, 192);
    const Grid src = {{R, key, G, key}, {key, B, key, W}, {K, key, Y, key}};
    struct Case {
        int x, y;
    };
    // Inside, across the left/top edge and across the right/bottom edge.
    for (const Case c : {Case{2, 1}, Case{-1, -1}, Case{5, 4}}) {
        gui::Bitmap dst = Backdrop(8, 6);
        // The copy has to be taken before anything is drawn, because the context made below draws
        // straight into dst.
        const Grid before = Pixels(dst);
        gui::Bitmap bmp = Make(src);
        gui::DeviceContext dc = gui::DeviceContext::ForBitmap(dst);
        // Blits between monochrome and colour bitmaps take their two colours from the context, so
        // a mask made that way would be tinted by whatever the caller had set. Odd colours here
        // make such a leak visible.
        dc.SetTextColor(gui::RGB(1, 2, 3));  // the destination's colours must not matter
        dc.SetBkColor(gui::RGB(4, 5, 6));
        DrawTransparentBitmap(dc, bmp, c.x, c.y, key);
        EXPECT_EQ(Pixels(dst), Expected(before, src, c.x, c.y, key)) << c.x << "," << c.y;
        EXPECT_EQ(Pixels(bmp), src) << "the bitmap's own pixels come back";
    }
}

TEST(DrawUtilitiesTest, TransparentBitmapOnARightToLeftContextIsNotTurnedRound) {
    const gui::COLORREF key = W;
    const Grid src = {{R, G, key}, {key, B, Y}};
    gui::Bitmap dst = Backdrop(10, 4);
    const Grid before = Pixels(dst);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(dst);
    dc.SetLayout(gui::LAYOUT_RTL);
    DrawTransparentBitmap(dc, Make(src), 1, 1, key);
    // Logical x 1..3 lies at device x 6..8; the pixels keep their left-to-right order.
    EXPECT_EQ(Pixels(dst), Expected(before, src, 10 - 1 - 3, 1, key));
}

TEST(DrawUtilitiesTest, TransparentMonochromeBitmapOnColour) {
    // Black is transparent here: only the white pixels paint.
    const Grid src = {{W, K}, {K, W}};
    gui::Bitmap dst = Backdrop(4, 4);
    const Grid before = Pixels(dst);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(dst);
    gui::Bitmap mono = Make(src, 1);
    // Stops the test if the bitmap is not really 1 bit deep; otherwise the checks below would pass
    // through the colour case and prove nothing about monochrome sources.
    ASSERT_TRUE(mono.IsMonochrome());
    DrawTransparentBitmap(dc, mono, 1, 1, K);
    Grid want = before;
    // The white source pixels (0, 0) and (1, 1), moved by the drawing position (1, 1), land here
    // and at (2, 2). The two black ones leave the backdrop.
    want[1][1] = W;
    want[2][2] = W;
    EXPECT_EQ(Pixels(dst), want);
    EXPECT_EQ(Pixels(mono), src);
}

// ---- Mirroring ----------------------------------------------------------------------------------

TEST(DrawUtilitiesTest, MirrorBitmapFlipsEachWay) {
    // No flip maps this grid onto itself, so the four cases have four different results and
    // swapped arguments cannot pass. With three rows, the middle one must stay in place in a
    // vertical flip.
    const Grid g = {{R, G, B, Y}, {K, W, R, G}, {Y, B, K, W}};
    struct Case {
        bool vertical, horizontal;
        Grid want;
    };
    const Case cases[] = {
        {false, false, g},
        {false, true, {{Y, B, G, R}, {G, R, W, K}, {W, K, B, Y}}},
        {true, false, {{Y, B, K, W}, {K, W, R, G}, {R, G, B, Y}}},
        {true, true, {{W, K, B, Y}, {G, R, W, K}, {Y, B, G, R}}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since mirroring changes the bitmap itself and a second flip
        // would otherwise start from the first one's result.
        gui::Bitmap b = Make(g);
        gui::Bitmap shared = b;  // a copy of the handle sees the change: the bitmap changes in place
        ASSERT_TRUE(MirrorBitmap(b, c.vertical, c.horizontal));
        EXPECT_EQ(Pixels(shared), c.want) << c.vertical << c.horizontal;
    }
    // Monochrome bitmaps stay monochrome and mirror too.
    gui::Bitmap mono = Make({{W, K, K}, {K, K, K}}, 1);
    ASSERT_TRUE(MirrorBitmap(mono, true, true));
    EXPECT_TRUE(mono.IsMonochrome());
    // The white pixel goes from (0, 0) to (2, 1). A row of three pixels fills only part of a byte,
    // so the flip has to turn about the width of 3: reversing the whole byte 0x80 would give 0x01,
    // outside the picture.
    EXPECT_EQ(Pixels(mono), (Grid{{K, K, K}, {K, K, W}}));
    EXPECT_FALSE(MirrorBitmap(gui::Bitmap(), true, true));
}

// ---- Bitmap files from a device context ---------------------------------------------------------

class DibFileTest : public ::testing::Test {
protected:
    void SetUp() override {}
    std::u16string PathOf(const char* name) const { return platform::FromHostPath(dir_ / name); }
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string, so a missing file shows up as a failed comparison.
    Bytes Get(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Must stay declared before dir_: members are initialised in that order, and dir_ takes its
    // path from this one.
    testsupport::TempFolder scratch_{"base-draw"};
    fs::path dir_ = scratch_.path();
};

// 14 bytes: the mark, the size of the whole file, two zero words, and the offset from the file's
// start to the pixel data.
Bytes FileHeader(uint32_t size, uint32_t offset) { return "BM" + U32(size) + U16(0) + U16(0) + U32(offset); }
// 40 bytes. The casts keep the bit pattern of a negative number, and image is the byte count of
// the pixel data including row padding.
Bytes InfoHeader(int32_t w, int32_t h, uint16_t bpp, uint32_t image) {
    return U32(40) + U32(static_cast<uint32_t>(w)) + U32(static_cast<uint32_t>(h)) + U16(1) + U16(bpp) + U32(0) +
           U32(image) + U32(0) + U32(0) + U32(0) + U32(0);
}

TEST_F(DibFileTest, ColourBitmapIsWrittenByteForByte) {
    gui::Bitmap bmp = Make({{R, G, B}, {W, K, Y}});
    DibInfo info;
    ASSERT_TRUE(CreateDibHeader(bmp, info));
    EXPECT_EQ(info.header.size, 40u);
    EXPECT_EQ(info.header.width, 3);
    EXPECT_EQ(info.header.height, 2);
    EXPECT_EQ(info.header.planes, 1);
    EXPECT_EQ(info.header.bitCount, 32);
    EXPECT_EQ(info.header.compression, 0u);
    // Three pixels of 4 bytes make a 12-byte row, already a multiple of four, so two rows take 24
    // bytes.
    EXPECT_EQ(info.header.sizeImage, 24u);
    EXPECT_TRUE(info.colors.empty());

    gui::DeviceContext dc = gui::DeviceContext::CreateDisplay();
    ASSERT_TRUE(SaveDibToFile(dc, PathOf("c.bmp").c_str(), info, bmp));
    // Rows bottom-up, blue green red and a zero byte per pixel.
    const Bytes bits = Hex({0xFF, 0xFF, 0xFF, 0, 0, 0,    0, 0, 0,    0xFF, 0xFF, 0,  //
                            0,    0,    0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0,    0,    0});
    EXPECT_EQ(Get("c.bmp"), FileHeader(14 + 40 + 24, 54) + InfoHeader(3, 2, 32, 24) + bits);
}

TEST_F(DibFileTest, MonochromeBitmapGetsTwoColourTable) {
    gui::Bitmap bmp = Make({{W, K, W}, {K, K, W}}, 1);
    DibInfo info;
    ASSERT_TRUE(CreateDibHeader(bmp, info));
    EXPECT_EQ(info.header.bitCount, 1);
    // Three 1-bit pixels need one byte, but rows are padded to four, so two rows take 8.
    EXPECT_EQ(info.header.sizeImage, 8u);
    ASSERT_EQ(info.colors.size(), 2u);
    gui::DeviceContext dc = gui::DeviceContext::CreateDisplay();
    ASSERT_TRUE(SaveDibToFile(dc, PathOf("m.bmp").c_str(), info, bmp));
    // Index 0 is black and index 1 white, so a set bit means a white pixel.
    const Bytes table = Hex({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
    // The leftmost pixel is the highest bit and the bottom row comes first: black black white is
    // 001, or 0x20; white black white is 101, or 0xA0.
    const Bytes bits = Hex({0x20, 0, 0, 0, 0xA0, 0, 0, 0});
    EXPECT_EQ(Get("m.bmp"), FileHeader(14 + 40 + 8 + 8, 62) + InfoHeader(3, 2, 1, 8) + table + bits);
}

TEST_F(DibFileTest, PalettedLayoutReadsBack) {
    const Grid g = {{R, G, B}, {W, K, R}};
    gui::Bitmap bmp = Make(g);
    for (uint16_t bpp : {4, 8, 24}) {
        DibInfo info;
        // Asks for a depth other than the bitmap's own 32 bits, so saving has to convert the
        // pixels, not just copy them.
        ASSERT_TRUE(CreateDibHeader(3, 2, 1, bpp, info));
        gui::DeviceContext dc = gui::DeviceContext::CreateDisplay();
        ASSERT_TRUE(SaveDibToFile(dc, PathOf("p.bmp").c_str(), info, bmp)) << bpp;
        const Bytes file = Get("p.bmp");
        // Four bytes per colour for the full table of the depth: 16 entries make 64, 256 make
        // 1024, and 24-bit pixels carry their colours themselves.
        const uint32_t table = bpp == 4 ? 64 : bpp == 8 ? 1024 : 0;
        ASSERT_EQ(file.size(), 14 + 40 + table + info.header.sizeImage) << bpp;
        EXPECT_EQ(file.substr(0, 14), FileHeader(static_cast<uint32_t>(file.size()), 54 + table)) << bpp;
        std::string error;
        gui::Bitmap back =
            gui::Bitmap::ReadBmp({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, "p.bmp", &error);
        ASSERT_FALSE(back.IsNull()) << error;
        EXPECT_EQ(Pixels(back), g) << bpp;
    }
}

TEST_F(DibFileTest, BlockThatDoesNotFitTheBitmapLeavesTheFileAlone) {
    gui::Bitmap bmp = Make({{R, G, B}, {W, K, R}});
    gui::DeviceContext dc = gui::DeviceContext::CreateDisplay();
    DibInfo good;
    ASSERT_TRUE(CreateDibHeader(bmp, good));
    ASSERT_TRUE(SaveDibToFile(dc, PathOf("f.bmp").c_str(), good, bmp));
    const Bytes before = Get("f.bmp");

    DibInfo wider;
    // Four columns against the bitmap's three, so the header describes an image the bitmap cannot
    // supply.
    ASSERT_TRUE(CreateDibHeader(4, 2, 1, 32, wider));
    EXPECT_FALSE(SaveDibToFile(dc, PathOf("f.bmp").c_str(), wider, bmp));
    DibInfo shortImage = good;
    // Two rows of 12 bytes need 24, so 20 would cut the last row short.
    shortImage.header.sizeImage = 20;
    EXPECT_FALSE(SaveDibToFile(dc, PathOf("f.bmp").c_str(), shortImage, bmp));
    EXPECT_FALSE(SaveDibToFile(dc, PathOf("f.bmp").c_str(), good, gui::Bitmap()));
    // Each refusal has to come before the existing file is emptied or replaced; the bytes of the
    // first, good save must still be there.
    EXPECT_EQ(Get("f.bmp"), before);
    // A folder that does not exist: reported, nothing written.
    EXPECT_FALSE(SaveDibToFile(dc, PathOf("none/f.bmp").c_str(), good, bmp));
}

// ---- Bitmaps read from tagged files -------------------------------------------------------------

Bytes BmpFile(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, const std::vector<uint32_t>& table,
              uint32_t used, const Bytes& bits) {
    // The entries go between header and pixels as little-endian words, so 0x00RRGGBB is stored
    // blue, green, red, zero. The bit-field case passes its three colour masks through the same
    // parameter, as they lie in the same place.
    Bytes t;
    for (uint32_t c : table) t += U32(c);
    const Bytes info = U32(40) + U32(static_cast<uint32_t>(w)) + U32(static_cast<uint32_t>(h)) + U16(1) + U16(bpp) +
                       U32(compression) + U32(static_cast<uint32_t>(bits.size())) + U32(0) + U32(0) + U32(used) +
                       U32(0);
    return FileHeader(static_cast<uint32_t>(14 + 40 + t.size() + bits.size()), static_cast<uint32_t>(54 + t.size())) +
           info + t + bits;
}

// The bitmap file as the body of a nested record of tag 1, read back and turned into a bitmap.
gui::Bitmap ThroughTaggedFile(const Bytes& bmp, int* result = nullptr) {
    // Each length is built from the inside out. The child's counts its own four bytes and the zero
    // byte but not the two mark bytes. For a 70-byte bitmap file it is 75 and the child is 77
    // bytes; the field then has 8 + 77 = 85 bytes and the record 5 + 85 = 90.
    const Bytes child = Bytes("\xFF\xFE", 2) + U32(static_cast<uint32_t>(5 + bmp.size())) + Bytes(1, '\0') + bmp;
    const Bytes field = U32(static_cast<uint32_t>(child.size())) + U16(18) + U16(1) + child;
    const Bytes record = U32(static_cast<uint32_t>(5 + field.size())) + Bytes(1, '\0') + field;
    TaggedFile tf;
    EXPECT_EQ(tf.OpenMemory(record.data(), static_cast<uint32_t>(record.size())), 0);
    DibImage image;
    const int r = tf.ReadBitmap(1, &image);
    if (result) *result = r;
    if (r != 0) return {};
    return BitmapFromDibImage(image);
}

// Palette entries as a file stores them: 0x00RRGGBB.
constexpr uint32_t kK = 0x000000, kR = 0xFF0000, kG = 0x00FF00, kB = 0x0000FF, kW = 0xFFFFFF;

TEST(BitmapFromDibImageTest, EveryDepthGivesTheRightSizeAndPixels) {
    // Every image is 3 x 2: top row red green blue, bottom row white black red (1 bit: red/blue only).
    const Grid rgb = {{R, G, B}, {W, K, R}};
    // The order matters, as the pixel data below names colours by index: 0 black, 1 red, 2 green,
    // 3 blue, 4 white. In the 4-bit case 0x40 0x10 reads 4, 0, 1, the bottom row white black red.
    const std::vector<uint32_t> pal5 = {kK, kR, kG, kB, kW};
    std::vector<uint32_t> pal16 = pal5;
    // A used count of 0 means the full table for the depth, so the 4-bit files need all 16 entries
    // in place or pixel bytes would be taken for colours.
    pal16.resize(16, 0);
    struct Case {
        const char* what;
        Bytes file;
        Grid want;
    };
    // Rows run bottom-up unless the height is negative, and uncompressed rows are padded to four
    // bytes. In the 8-bit run lengths, 0 3 starts three literal pixels (4 0 1, then a padding
    // byte), 0 0 ends the row, 1 2 is one pixel of colour 2, and 0 1 ends the image. In the last
    // case 0 2 2 1 moves two right and one up, so the single blue pixel lands at the end of the
    // top row.
    const Case cases[] = {
        {"1 bit", BmpFile(3, 2, 1, 0, {kR, kB}, 0, Hex({0x40, 0, 0, 0, 0xA0, 0, 0, 0})), {{B, R, B}, {R, B, R}}},
        {"4 bits", BmpFile(3, 2, 4, 0, pal16, 0, Hex({0x40, 0x10, 0, 0, 0x12, 0x30, 0, 0})), rgb},
        {"8 bits, 5 colours used", BmpFile(3, 2, 8, 0, pal5, 5, Hex({4, 0, 1, 0, 1, 2, 3, 0})), rgb},
        {"24 bits", BmpFile(3, 2, 24, 0, {}, 0, Hex({0xFF, 0xFF, 0xFF, 0, 0,    0, 0,    0, 0xFF, 0, 0, 0,
                                                     0,    0,    0xFF, 0, 0xFF, 0, 0xFF, 0, 0,    0, 0, 0})),
         rgb},
        {"24 bits top-down", BmpFile(3, -2, 24, 0, {}, 0, Hex({0,    0,    0xFF, 0, 0xFF, 0, 0xFF, 0, 0,    0, 0, 0,
                                                               0xFF, 0xFF, 0xFF, 0, 0,    0, 0,    0, 0xFF, 0, 0, 0})),
         rgb},
        {"16 bits with bit fields (5-6-5)",
         BmpFile(3, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, 0,
                 Hex({0xFF, 0xFF, 0, 0, 0, 0xF8, 0, 0, 0, 0xF8, 0xE0, 0x07, 0x1F, 0, 0, 0})),
         rgb},
        {"8-bit run lengths", BmpFile(3, 2, 8, 1, pal5, 5, Hex({0, 3, 4, 0, 1, 0, 0, 0, 1, 1, 1, 2, 1, 3, 0, 1})), rgb},
        {"4-bit run lengths", BmpFile(3, 2, 4, 2, pal16, 0, Hex({0, 3, 0x40, 0x10, 0, 0, 2, 0x12, 1, 0x30, 0, 1})),
         rgb},
        {"run lengths with a move: skipped pixels take the first colour",
         BmpFile(3, 2, 8, 1, pal5, 5, Hex({0, 2, 2, 1, 1, 3, 0, 1})),
         {{K, K, B}, {K, K, K}}},
    };
    for (const Case& c : cases) {
        // Starts at a value that is not success, so a result that was not stored cannot pass.
        int result = -99;
        gui::Bitmap b = ThroughTaggedFile(c.file, &result);
        ASSERT_EQ(result, 0) << c.what;
        ASSERT_FALSE(b.IsNull()) << c.what;
        EXPECT_EQ(b.GetSize(), (platform::Size{3, 2})) << c.what;
        // The loader also records the pixel size as the bitmap's dimension; a bitmap from Create
        // has 0 x 0 there.
        EXPECT_EQ(gui::GetBitmapDimension(b), (platform::Size{3, 2})) << c.what;
        EXPECT_EQ(Pixels(b), c.want) << c.what;
    }
}

TEST(BitmapFromDibImageTest, DimensionBelongsToTheBitmapNotToItsPixels) {
    gui::Bitmap b = gui::Bitmap::Create(4, 4, 32);
    EXPECT_EQ(gui::GetBitmapDimension(b), (platform::Size{0, 0}));
    // Setting answers the dimension held before, here the 0 x 0 of a new bitmap.
    EXPECT_EQ(gui::SetBitmapDimension(b, {7, 9}), (platform::Size{0, 0}));
    gui::Bitmap copy = b;
    EXPECT_EQ(gui::GetBitmapDimension(copy), (platform::Size{7, 9}));       // same bitmap, same dimension
    EXPECT_EQ(gui::GetBitmapDimension(b.Clone()), (platform::Size{0, 0}));  // a new bitmap has none
    EXPECT_EQ(gui::SetBitmapDimension(copy, {1, 2}), (platform::Size{7, 9}));
    EXPECT_EQ(gui::GetBitmapDimension(b), (platform::Size{1, 2}));
    // Without a bitmap there is nowhere to keep a dimension, so both calls answer 0 x 0.
    EXPECT_EQ(gui::SetBitmapDimension(gui::Bitmap(), {3, 3}), (platform::Size{0, 0}));
    EXPECT_EQ(gui::GetBitmapDimension(gui::Bitmap()), (platform::Size{0, 0}));
}

TEST(BitmapFromDibImageTest, DamagedImagesGiveNoBitmap) {
    struct Case {
        const char* what;
        DibImage image;
    };
    DibImage ok;
    ok.width = 2;
    ok.height = 1;
    ok.planes = 1;
    ok.bitCount = 8;
    ok.colorCount = 2;
    // A 40-byte header whose first field holds its own size, then two 4-byte colours, 48 bytes in
    // all. The single row of two 8-bit pixels is padded to four bytes.
    ok.info = std::vector<uint8_t>(40, 0);
    ok.info[0] = 40;
    ok.info.resize(48, 0);
    ok.bits = {1, 0, 0, 0};
    // Proves the starting image loads, so a null in the cases below comes from the change made
    // there.
    ASSERT_FALSE(BitmapFromDibImage(ok).IsNull());

    // Works on a copy, so one case's damage does not carry into the next.
    auto with = [&](auto change) {
        DibImage d = ok;
        change(d);
        return d;
    };
    const Case cases[] = {
        {"no header", with([](DibImage& d) { d.info.resize(20); })},
        {"header size past the block", with([](DibImage& d) { d.info[0] = 60; })},
        {"table past the block", with([](DibImage& d) { d.colorCount = 9; })},
        {"too many colours", with([](DibImage& d) { d.colorCount = 300; })},
        {"bits cut short", with([](DibImage& d) { d.bits.resize(1); })},
        {"bit fields without masks", with([](DibImage& d) {
             d.bitCount = 32;
             d.compression = 3;
             // Leaves 4 bytes behind the header, where three colour masks need 12.
             d.info.resize(44);
         })},
        {"run lengths past the end", with([](DibImage& d) {
             d.compression = 1;
             // Announces five literal pixels but holds only two.
             d.bits = {0, 5, 1, 2};
         })},
        {"move cut short", with([](DibImage& d) {
             d.compression = 1;
             // A move needs a distance across and a distance up; the second is missing.
             d.bits = {0, 2, 1};
         })},
        {"top-down run lengths", with([](DibImage& d) {
             d.compression = 1;
             // The run itself is well formed, two pixels of colour 1 and an end mark; the negative
             // height alone is what run-length data may not have.
             d.height = -1;
             d.bits = {2, 1, 0, 1};
         })},
        {"run lengths too big to make", with([](DibImage& d) {
             d.compression = 1;
             // 900 million pixels from a two-byte stream that only says the image ends. The length
             // of compressed data sets no bound on the picture, so width and height have to be
             // checked before memory is taken.
             d.width = 30000;
             d.height = 30000;
             d.bits = {0, 1};
         })},
    };
    for (const Case& c : cases) EXPECT_TRUE(BitmapFromDibImage(c.image).IsNull()) << c.what;
}

}  // namespace
