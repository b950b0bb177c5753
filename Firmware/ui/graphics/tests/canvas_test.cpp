// The canvas on byte level: spans and masks, fills at byte edges, lines and dashes, outlines, bitmaps, user
// glyphs, the compiled-in font pages and bitmap records, glyphs, text layout and measuring, and layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/graphics/shaper.h"
#include "fw/graphics/uitext.h"
#include "platform/bytes.h"

using namespace fw;

namespace {

// A canvas on its own small image, drawable everywhere, in the default state of each test.
struct Surface {
    // The canvas draws straight into this buffer, so it must not be resized or moved while the
    // canvas is attached.
    std::vector<uint8_t> bytes;
    GuiCanvas canvas;
    int w, h;
    // Four pixels share a byte, so the width has to be a multiple of 4 for rows to start on a
    // byte.
    Surface(int width, int height, uint8_t fill = 0) : bytes(size_t(width * height / 4), fill), w(width), h(height) {
        // Language and number format are global. They are set here so that no test depends on what
        // an earlier one left behind.
        SetLanguageId(1033);
        SetNumberFormat(0);
        canvas.Attach(bytes.data(), int16_t(w), int16_t(h));
        canvas.SetClipRect({0, 0, int16_t(w), int16_t(h)});
    }
    // The leftmost pixel sits in the top two bits: pixel 5 of row 0 is byte 1, shifted right by 4.
    int Pixel(int x, int y) const { return (bytes[size_t((y * w + x) / 4)] >> (6 - 2 * (x % 4))) & 3; }
    // Pixels that are not 0, as "x,y" in row order.
    std::string Inked() const {
        std::string s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (Pixel(x, y)) s += (s.empty() ? "" : " ") + std::to_string(x) + "," + std::to_string(y);
        return s;
    }
    // The image as rows of digits 0..3.
    std::string Art() const {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) s += char('0' + Pixel(x, y));
            s += '\n';
        }
        return s;
    }
    // Columns holding ink of the given colour: first and last (-1 when none).
    std::pair<int, int> InkColumns(int color = 3) const {
        // Scans column by column, so the first hit gives the left edge and the latest one the
        // right edge, whatever the row.
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                if (Pixel(x, y) == color) {
                    if (first < 0) first = x;
                    last = x;
                }
        return {first, last};
    }
};

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        s += (i ? " " : "") + std::string(buf);
    }
    return s;
}

}  // namespace

TEST(FwCanvasBytes, SpansAndMasks) {
    EXPECT_EQ(Hex(kPixelMask, 4), "C0 30 0C 03");
    // Entry n of the left masks covers the last n pixels of a byte, entry n of the right masks its
    // first n.
    EXPECT_EQ(Hex(kLeftMasks, 4), "00 03 0F 3F");
    EXPECT_EQ(Hex(kRightMasks, 4), "00 C0 F0 FC");
    // Colour 2 is the bit pair 10, here at each of the four pixel places.
    EXPECT_EQ(Hex(&kColorMask[2][0], 4), "80 20 08 02");
    // Both ends are inclusive. Pixels 2 to 5 take the last two of one byte (0x0F) and the first
    // two of the next (0xF0). A span within one byte, such as 1 to 2, uses the left mask alone:
    // 0x3C.
    struct Case {
        int x0, x1;
        int full, left, right, leftCount, rightCount;
    } cases[] = {
        {0, 3, 1, 0x00, 0x00, 0, 0},  {0, 0, 0, 0xC0, 0x00, 1, 0}, {1, 2, 0, 0x3C, 0x00, 2, 0},
        {3, 3, 0, 0x03, 0x00, 1, 0},  {0, 2, 0, 0xFC, 0x00, 3, 0}, {2, 5, 0, 0x0F, 0xF0, 2, 2},
        {3, 4, 0, 0x03, 0xC0, 1, 1},  {1, 8, 1, 0x3F, 0xC0, 3, 1}, {4, 11, 2, 0x00, 0x00, 0, 0},
        {2, 14, 2, 0x0F, 0xFC, 2, 3},
    };
    for (const Case& c : cases) {
        const ByteSpan s = MakeByteSpan(c.x0, c.x1);
        SCOPED_TRACE(std::to_string(c.x0) + ".." + std::to_string(c.x1));
        EXPECT_EQ(s.fullBytes, c.full);
        EXPECT_EQ(s.leftMask, c.left);
        EXPECT_EQ(s.rightMask, c.right);
        EXPECT_EQ(s.leftCount, c.leftCount);
        EXPECT_EQ(s.rightCount, c.rightCount);
    }
}

TEST(FwCanvasBytes, FillsOfOneToThreePixelsAtAndInsideByteEdges) {
    // Six pixels from 7 on end at 12: the last pixel of byte 1 (03), all of byte 2 (FF) and the
    // first pixel of byte 3 (C0). Four pixels from 15 on leave just pixel 15, the image's last
    // column.
    struct Case {
        int x, w, color;
        const char* bytes;
    } cases[] = {
        {0, 1, 3, "C0 00 00 00"}, {0, 3, 3, "FC 00 00 00"},  {1, 2, 3, "3C 00 00 00"}, {3, 1, 3, "03 00 00 00"},
        {1, 3, 3, "3F 00 00 00"}, {3, 2, 3, "03 C0 00 00"},  {2, 3, 2, "0A 80 00 00"}, {4, 3, 1, "00 54 00 00"},
        {7, 6, 3, "00 03 FF C0"}, {0, 16, 2, "AA AA AA AA"}, {0, 0, 3, "00 00 00 00"}, {15, 4, 3, "00 00 00 03"},
    };
    for (const Case& c : cases) {
        Surface s(16, 2);
        s.canvas.SetPenColor(c.color);
        s.canvas.FillRect({int16_t(c.x), 0, int16_t(c.w), 1});
        EXPECT_EQ(Hex(s.bytes.data(), 4), c.bytes) << c.x << " + " << c.w;
        // The second row must stay untouched, which catches a fill that runs on past the end of
        // its row.
        EXPECT_EQ(Hex(s.bytes.data() + 4, 4), "00 00 00 00");
    }
    // Inverting flips exactly the pixels, whole bytes included; erasing writes the background.
    Surface s(16, 1, 0x1B);
    // 0x1B holds the pixels 0 1 2 3 and inverts to 3 2 1 0, which is E4. Columns 2 to 12 change,
    // so byte 0 becomes 0 1 1 0 (14) and byte 3 changes in its first pixel only (DB).
    s.canvas.InvertRect({2, 0, 11, 1});
    EXPECT_EQ(Hex(s.bytes.data(), 4), "14 E4 E4 DB");
    s.canvas.SetBackColor(2);
    // Columns 0 to 4 become colour 2: all of byte 0 (AA) and the first pixel of byte 1, E4 to A4.
    s.canvas.EraseRect({0, 0, 5, 1});
    EXPECT_EQ(Hex(s.bytes.data(), 4), "AA A4 E4 DB");
    // Nothing outside the clip, nothing for a rectangle with nothing left after clipping.
    s.canvas.ToDeviceRect({8, 0, 4, 1});
    // The clip is now columns 8 to 11, so the wide fill clears byte 2 alone, and the fill starting
    // at 12 has nothing left.
    s.canvas.SetPenColor(0);
    s.canvas.FillRect({0, 0, 16, 1});
    s.canvas.FillRect({12, 0, 4, 1});
    EXPECT_EQ(Hex(s.bytes.data(), 4), "AA A4 00 DB");
}

TEST(FwCanvasBytes, LinesStepInFixedPointAndLeaveOutTheirEnd) {
    struct Case {
        int x0, y0, x1, y1;
        const char* pixels;
    } cases[] =
        {
            {0, 0, 3, 0, "0,0 1,0 2,0"},     {3, 0, 0, 0, "1,0 2,0 3,0"},
            {0, 0, 0, 3, "0,0 0,1 0,2"},     {2, 2, 2, 2, ""},
            {0, 0, 4, 2, "0,0 1,0 2,1 3,1"}, {0, 2, 4, 0, "3,0 1,1 2,1 0,2"},
            {0, 3, 3, 1, "2,1 1,2 0,3"},  // step -43690: rows 3, 2.33 and 1.67 round toward minus infinity
            {0, 0, 1, 3, "0,0 0,1 0,2"},     {2, 0, 0, 3, "2,0 1,1 0,2"},
        };
    // Inked lists pixels in row order, not in the order drawn, so a line from right to left reads
    // reversed. From (0,2) to (4,0) the rows are 2, 1.5, 1 and 0.5, rounded down to 2, 1, 1 and 0;
    // the end point (4,0) stays out.
    for (const Case& c : cases) {
        Surface s(8, 4);
        s.canvas.DrawLine(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(s.Inked(), c.pixels) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(FwCanvasBytes, DashesStartWithTwoOnAndSkipFirstLeavesTheStart) {
    Surface s(16, 2);
    // The pattern is three on, three off, entered one pixel late: two on, three off, then three on
    // again.
    s.canvas.DrawLine(0, 0, 16, 0, true);
    // The fifth argument asks for dashes, the sixth leaves out the start, so columns 1 to 4 are
    // drawn.
    s.canvas.DrawLine(0, 1, 5, 1, false, true);
    EXPECT_EQ(s.Art(), "3300033300033300\n0333300000000000\n");
    // Erasing and inverting lines use the background colour and XOR.
    s.canvas.SetBackColor(1);
    s.canvas.EraseLine(0, 0, 4, 0);
    // Columns 2 to 4 held 3 and go to 0, while column 5 held 0 and goes to 3.
    s.canvas.InvertLine(2, 1, 6, 1);
    EXPECT_EQ(s.Art(), "1111033300033300\n0300030000000000\n");
}

TEST(FwCanvasBytes, RectanglesBevelsAndPolylinesMeetWithoutGaps) {
    Surface s(8, 6);
    // Width and height count pixels: x 1 and width 5 end at column 5, y 1 and height 4 at row 4.
    s.canvas.DrawRect({1, 1, 5, 4});
    EXPECT_EQ(s.Art(), "00000000\n03333300\n03000300\n03000300\n03333300\n00000000\n");
    Surface b(8, 6);
    b.canvas.SetPenColor(2);
    // Top and left take colour 1, bottom and right colour 3, and the four corner pixels stay free.
    b.canvas.DrawBevel({1, 1, 5, 4}, 1, 3);
    EXPECT_EQ(b.Art(), "00000000\n00111000\n01000300\n01000300\n00333000\n00000000\n");
    // The bevel's two colours must not stick: 0xAA is pen colour 2 repeated for the four pixels of
    // a byte.
    EXPECT_EQ(b.canvas.penColor, 0xAA);
    Surface p(8, 4);
    // A point packs y in the high half and x in the low half, so 0x00030004 is (4,3). Each segment
    // omits its end: the second one draws the corner (4,0), and (4,3) stays blank.
    p.canvas.DrawPolyline({0x00000000u, 0x00000004u, 0x00030004u});
    EXPECT_EQ(p.Inked(), "0,0 1,0 2,0 3,0 4,0 4,1 4,2");
    Surface none(8, 4);
    // No line comes from a single point, from none, or from a list of 65536 points.
    none.canvas.DrawPolyline({0x00000000u});
    none.canvas.DrawPolyline({});
    none.canvas.DrawPolyline(std::vector<uint32_t>(65536, 0x00020002u));
    EXPECT_EQ(none.Inked(), "");
    // The window origin moves every coordinate.
    Surface w(8, 4);
    w.canvas.SetClipRect({2, 1, 6, 3});
    // The window starts at (2,1), so (0,0) lands there, while (-1,0) would land at (1,1), left of
    // the clip.
    w.canvas.SetPixel(0, 0);
    w.canvas.SetPixel(-1, 0);
    EXPECT_EQ(w.Inked(), "2,1");
}

TEST(FwCanvasBytes, UserGlyphsAreStoredInvertedHighByteFirst) {
    // The glyph cache is shared by the whole program, so the test empties it before and after use.
    ClearUserGlyphs();
    uint16_t rows[16] = {0x8001, 0x4000};
    ASSERT_TRUE(AddUserGlyph(5, rows));
    const uint8_t* rec = FindUserGlyph(5);
    ASSERT_NE(rec, nullptr);
    // The record opens with the key, low byte first, and has 16 and 16 as width and height at
    // offsets 6 and 8. The picture starts at byte 12: 0x8001 inverted is 7F FE, 0x4000 inverted is
    // BF FF.
    EXPECT_EQ(Hex(rec, 16), "05 00 00 00 01 00 10 00 10 00 00 00 7F FE BF FF");
    // A key already cached keeps its picture.
    uint16_t other[16] = {0xFFFF};
    EXPECT_TRUE(AddUserGlyph(5, other));
    EXPECT_EQ(Hex(FindUserGlyph(5) + 12, 2), "7F FE");
    // Keys 0 and 0x8000 are refused. DrawBitmap asks for the glyph with key 7 as 0x8007, so the
    // top bit is not free for keys.
    EXPECT_FALSE(AddUserGlyph(0, rows));
    EXPECT_FALSE(AddUserGlyph(0x8000, rows));
    // Together with key 5 these 99 keys make 100, and the next new key is refused.
    for (uint16_t k = 100; k < 199; ++k) ASSERT_TRUE(AddUserGlyph(k, rows));
    EXPECT_FALSE(AddUserGlyph(300, rows));
    ClearUserGlyphs();
    EXPECT_EQ(FindUserGlyph(5), nullptr);
}

TEST(FwCanvasBytes, BitmapsOrOrXorTheirInkAndColourZeroChangesNothing) {
    ClearUserGlyphs();
    // Four ink pixels in the first row, the first and fourth in the second, small enough to follow
    // by hand.
    uint16_t rows[16] = {0xF000, 0x9000};
    ASSERT_TRUE(AddUserGlyph(7, rows));
    Surface s(8, 2, 0x50);
    s.canvas.DrawBitmap(0x8007, 0, 0, false, false, 0);
    EXPECT_EQ(Hex(s.bytes.data(), 4), "50 50 50 50");
    // Ink is combined by OR: colour 2 on the pixels 1 1 0 0 gives 3 3 2 2 in the first row.
    s.canvas.DrawBitmap(0x8007, 0, 0, false, false, 2);
    EXPECT_EQ(s.Art(), "33221100\n31021100\n");
    // This flag combines by XOR. Colour 1 from column 1 on turns 3 2 2 1 into 2 3 3 0.
    s.canvas.DrawBitmap(0x8007, 1, 0, false, true, 1);
    EXPECT_EQ(s.Art(), "32330100\n30020100\n");
    // Twice inverted in colour 3 restores every pixel; xorMode is left off.
    const std::vector<uint8_t> before = s.bytes;
    s.canvas.DrawBitmap(0x8007, 2, 0, true, false, 3);
    // Guards the check after it: two calls that drew nothing would leave the image equal as well.
    EXPECT_NE(s.bytes, before);
    s.canvas.DrawBitmap(0x8007, 2, 0, true, false, 3);
    EXPECT_EQ(s.bytes, before);
    EXPECT_EQ(s.canvas.xorMode, 0);
    // Clipped at the image's edge; unknown ids draw nothing.
    s.canvas.DrawBitmap(0x8007, 6, 1, false, false, 3);
    s.canvas.DrawBitmap(999, 0, 0, false, false, 3);
    EXPECT_EQ(s.Art(), "32330100\n30020133\n");
    ClearUserGlyphs();
}

TEST(FwCanvasData, BitmapRecordsCarryTheIdsAndSizes) {
    const uint8_t* const* table = BitmapTable();
    std::vector<int> ids;
    // The table ends at its first null entry, with kMaxBitmaps as the upper limit.
    for (int i = 0; i < kMaxBitmaps && table[i]; ++i) ids.push_back(platform::LoadLe16(table[i]));
    ASSERT_EQ(ids.size(), 142u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    std::set<int> want;
    // The set is built from ranges that leave out ids such as 1002 and 1030. They add up to 2 + 27
    // + 86 + 11 + 13 + 3 = 142, the size checked above.
    for (int id : {1000, 1001}) want.insert(id);
    for (int id = 1003; id <= 1029; ++id) want.insert(id);
    for (int id = 1031; id <= 1116; ++id) want.insert(id);
    for (int id = 1199; id <= 1209; ++id) want.insert(id);
    for (int id = 2000; id <= 2012; ++id) want.insert(id);
    for (int id = 9000; id <= 9002; ++id) want.insert(id);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), want);
    for (int id : ids) {
        const uint8_t* rec = FindBitmap(uint16_t(id));
        const int w = platform::LoadLe16(rec + 6), h = platform::LoadLe16(rec + 8);
        // The size follows from the id range: 16 x 16 below 2000, 64 x 48 below 9000 and 300 x 200
        // from there on.
        const int wantW = id < 2000 ? 16 : id < 9000 ? 64 : 300, wantH = id < 2000 ? 16 : id < 9000 ? 48 : 200;
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(wantW, wantH)) << id;
        EXPECT_EQ(Hex(rec + 2, 4), "00 00 01 00") << id;
        EXPECT_EQ(platform::LoadLe16(rec + 10), 0) << id;
    }
    // The drop-down marker: a downward triangle, 0 bits are ink, rows of 2 bytes.
    const uint8_t* marker = FindBitmap(kDropDownBitmap);
    EXPECT_EQ(Hex(marker, 12), "FA 03 00 00 01 00 10 00 10 00 00 00");
    // F0 0F leaves bits 4 to 11 clear, so row 6 is eight pixels wide. In row 9, FE 7F leaves just
    // the two middle pixels, the triangle's tip.
    EXPECT_EQ(Hex(marker + 12 + 6 * 2, 2), "F0 0F");
    EXPECT_EQ(Hex(marker + 12 + 9 * 2, 2), "FE 7F");
    // The blank bitmap has no ink.
    const uint8_t* blank = FindBitmap(1055);
    // 16 rows of 2 bytes, every bit set, which means no ink.
    EXPECT_EQ(std::count(blank + 12, blank + 12 + 32, 0xFF), 32);
}

TEST(FwCanvasData, FontSlotsHaveTheirHeightsAndExactlyTheirBlocks) {
    // Expands inclusive ranges of page numbers, the high bytes of the characters, into a set.
    // Comparing whole sets catches a page too many as well as one too few.
    auto blocks = [](std::initializer_list<std::pair<int, int>> r) {
        std::set<int> s;
        for (auto [a, b] : r)
            for (int i = a; i <= b; ++i) s.insert(i);
        return s;
    };
    const std::set<int> cjk = blocks({{0x00, 0x01},
                                      {0x03, 0x03},
                                      {0x20, 0x20},
                                      {0x22, 0x22},
                                      {0x24, 0x25},
                                      {0x30, 0x30},
                                      {0x33, 0x33},
                                      {0x4E, 0x9F},
                                      {0xFF, 0xFF}});
    const struct {
        int slot, height;
        std::set<int> blocks;
    } slots[] = {
        {1, 18,
         blocks({{0x00, 0x01},
                 {0x03, 0x04},
                 {0x06, 0x06},
                 {0x20, 0x20},
                 {0x22, 0x22},
                 {0x24, 0x25},
                 {0x30, 0x30},
                 {0x33, 0x33},
                 {0x4E, 0x9F},
                 {0xFB, 0xFB},
                 {0xFE, 0xFF}})},
        {2, 30, blocks({{0x00, 0x00}, {0x06, 0x06}, {0x20, 0x20}})},
        {3, 39, blocks({{0x00, 0x00}, {0x06, 0x06}, {0x20, 0x20}})},
        {4, 68, blocks({{0x00, 0x00}, {0x06, 0x06}, {0x20, 0x20}})},
        {5, 19,
         blocks({{0x00, 0x01},
                 {0x03, 0x04},
                 {0x20, 0x20},
                 {0x22, 0x22},
                 {0x30, 0x30},
                 {0x33, 0x33},
                 {0x4E, 0x9F},
                 {0xFF, 0xFF}})},
        {6, 20,
         blocks({{0x00, 0x01},
                 {0x03, 0x03},
                 {0x20, 0x20},
                 {0x22, 0x22},
                 {0x24, 0x25},
                 {0x30, 0x30},
                 {0x33, 0x4D},
                 {0xFF, 0xFF}})},
        {7, 20, cjk},
        {8, 20, cjk},
        {9, 20, cjk},
        {10, 18, cjk},
        {11, 18,
         blocks({{0x00, 0x01},
                 {0x03, 0x03},
                 {0x06, 0x06},
                 {0x20, 0x20},
                 {0x22, 0x22},
                 {0x30, 0x30},
                 {0x33, 0x33},
                 {0x4E, 0x9F},
                 {0xFB, 0xFB},
                 {0xFE, 0xFF}})},
    };
    // Valid slots run from 1 to 11; the numbers on either side give null.
    EXPECT_EQ(FontByIndex(0), nullptr);
    EXPECT_EQ(FontByIndex(12), nullptr);
    for (const auto& s : slots) {
        const Font* f = FontByIndex(s.slot);
        ASSERT_NE(f, nullptr);
        std::set<int> have;
        for (int b = 0; b < 256; ++b)
            if (f->pages[b]) have.insert(b);
        EXPECT_EQ(have, s.blocks) << "slot " << s.slot;
        EXPECT_EQ(PageHeight(f->pages[0]), s.height) << "slot " << s.slot;
        for (int b : have) {
            const FontPage* page = f->pages[b];
            int sum = 0, offset = 0;
            for (int low = 0; low < 256; ++low) {
                const int adv = PageAdvance(page, uint8_t(low));
                // A character without an advance has no glyph and takes no strip columns, so its
                // offset entry is not checked.
                if (!adv) continue;
                // Glyphs lie side by side in code order without gaps: each offset is the sum of
                // the advances before it.
                EXPECT_EQ(PageBitOffset(page, uint8_t(low)), offset);
                offset += adv;
                sum += adv;
            }
            // The strip is padded to whole 16-bit words: a sum of 250 columns gives 256.
            EXPECT_EQ(PageStripWidth(page), (sum + 15) / 16 * 16) << s.slot << " page " << b;
            // The proportional pages have the font's rows; Unifont's keep their 16.
            const bool proportional = b == 0x00 || b == 0x01 || b == 0x03 || b == 0x04 || b == 0x20 || b == 0x22;
            // In slots 2 to 4 each page has the font's full height, so no glyph there is shifted
            // by DrawGlyph.
            EXPECT_EQ(PageHeight(page), proportional || (s.slot <= 4 && s.slot >= 2) ? s.height : 16)
                << s.slot << " page " << b;
        }
    }
    // Identical pages are stored once; the Japanese font has pages of its own.
    EXPECT_EQ(FontByIndex(1)->pages[0], FontByIndex(10)->pages[0]);
    // Addresses are compared, not contents, so this proves that the page is shared.
    EXPECT_EQ(FontByIndex(1)->pages[0x4E], FontByIndex(8)->pages[0x4E]);
    EXPECT_NE(FontByIndex(7)->pages[0x4E], FontByIndex(8)->pages[0x4E]);
    // The system font is proportional; controls have no glyph.
    const FontPage* latin = FontByIndex(1)->pages[0];
    EXPECT_LT(PageAdvance(latin, 'i'), PageAdvance(latin, 'W'));
    EXPECT_EQ(PageAdvance(latin, '\n'), 0);
    // U+2500 of slot 1 is Unifont's: eight columns, ink in row 7 of 16 only.
    const FontPage* box = FontByIndex(1)->pages[0x25];
    EXPECT_EQ(PageAdvance(box, 0x00), 8);
    // Collects the eight columns into one number, leftmost pixel in the top bit, so a full stroke
    // reads 0xFF.
    for (int r = 0; r < 16; ++r) {
        int row = 0;
        for (int c = 0; c < 8; ++c) row = (row << 1) | PageInk(box, 0x00, r, c);
        EXPECT_EQ(row, r == 7 ? 0xFF : 0) << "row " << r;
    }
    // The raw layout: offsets 0, 2, 4 (reserved, zero), 68, 580, 1092.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(latin);
    EXPECT_EQ(platform::LoadLe16(raw + 2), 18);
    EXPECT_EQ(std::count(raw + 4, raw + 68, 0), 64);
    // Both tables hold 256 entries of two bytes: advances start at 68, offsets at 68 + 512 = 580,
    // and the strip at 580 + 512 = 1092.
    EXPECT_EQ(platform::LoadLe16(raw + 68 + 2 * 'A'), PageAdvance(latin, 'A'));
    EXPECT_EQ(platform::LoadLe16(raw + 580 + 2 * 'B'),
              platform::LoadLe16(raw + 580 + 2 * 'A') + PageAdvance(latin, 'A'));
}

TEST(FwCanvasText, LanguageFontsReplaceSlotsOneAndFive) {
    GuiCanvas c;
    // 1031 stands for the languages without a font of their own, which keep slots 1 and 5. Slot 3
    // is checked with each language because it must not be replaced.
    const struct {
        uint16_t lcid;
        int slot1, slot5;
    } cases[] = {{1033, 1, 5}, {1031, 1, 5}, {1041, 7, 7}, {2052, 8, 8}, {1028, 9, 9}, {1055, 10, 10}, {3073, 11, 11}};
    for (const auto& k : cases) {
        SetLanguageId(k.lcid);
        EXPECT_EQ(c.SelectFont(1), FontByIndex(k.slot1)) << k.lcid;
        EXPECT_EQ(c.SelectFont(5), FontByIndex(k.slot5)) << k.lcid;
        EXPECT_EQ(c.SelectFont(3), FontByIndex(3)) << k.lcid;
        EXPECT_EQ(GetFontHeightById(1), PageHeight(FontByIndex(k.slot1)->pages[0]));
    }
    // The loop ends in the Arabic language, which would change the font choices below.
    SetLanguageId(1033);
    // Slot 0 has no font. The canvas accepts that and reports 16, as does the look-up by id for
    // slot 12.
    EXPECT_EQ(c.SelectFont(0), nullptr);
    EXPECT_EQ(c.GetFontHeight(), 16);
    EXPECT_EQ(GetFontHeightById(12), 16);
}

TEST(FwCanvasText, GlyphsDrawInkAndBackgroundRotatedAndCentred) {
    Surface h(24, 20), v(24, 20);
    h.canvas.SetBackColor(1);
    v.canvas.SetBackColor(1);
    const int advance = h.canvas.GlyphWidth(u'A');
    EXPECT_GT(advance, 0);
    EXPECT_EQ(h.canvas.DrawGlyph(u'A', 2, 0), advance);
    // Vertical drawing starts at the bottom row, 19, and returns the same advance as horizontal
    // drawing.
    EXPECT_EQ(v.canvas.DrawGlyph(u'A', 2, 19, false), advance);
    // Turned a quarter counter-clockwise, column c goes up from row 19 and row r goes right from
    // column 2. The rotated glyph is set pixel by pixel, so this also compares that loop with the
    // four-at-a-time writing used for visible horizontal glyphs.
    for (int r = 0; r < 18; ++r)
        for (int c = 0; c < advance; ++c) ASSERT_EQ(h.Pixel(2 + c, r), v.Pixel(2 + r, 19 - c)) << r << "," << c;
    // The corner holds no ink but is still written in background colour 1, because text is opaque
    // by default.
    EXPECT_EQ(h.Pixel(2, 0), 1);
    // DrawGlyph changes the pen while it works and has to put it back.
    EXPECT_EQ(h.canvas.penColor, 0xFF);
    // U+2500 lies on a 16-row page: one row down on the 18-row line (its stroke is Unifont's row 7).
    Surface m(16, 20);
    m.canvas.DrawGlyph(0x2500, 0, 0);
    // The shift is (18 - 16) >> 1 = 1, so the stroke moves from row 7 to row 8.
    EXPECT_EQ(m.Pixel(2, 8), 3);
    EXPECT_EQ(m.Pixel(2, 7), 0);
    // Transparent text leaves the background; 0xFFFF and missing pages draw nothing.
    Surface t(16, 20, 0x55);
    t.canvas.transparentText = 1;
    t.canvas.DrawGlyph(u'A', 0, 0);
    EXPECT_EQ(t.Pixel(0, 0), 1);
    EXPECT_EQ(t.canvas.DrawGlyph(0xFFFF, 0, 0), 0);
    // The font has no page 0x05, so nothing is drawn and the advance is 0. A string simply closes
    // up over such a character.
    EXPECT_EQ(t.canvas.DrawGlyph(0x0500, 0, 0), 0);
    EXPECT_EQ(t.canvas.GlyphWidth(0x0500), 0);
}

TEST(FwCanvasText, ArabicIndicDigitsWhileTheNumberFormatIsTwo) {
    Surface a(40, 20), b(40, 20);
    // Measured before the number format changes, to be compared with the plain digits at the end.
    const uint16_t w123 = a.canvas.TextWidth(u"123");
    SetNumberFormat(2);
    a.canvas.DrawString(u"123", 0, 0);
    // Both texts are measured under format 2, in which the plain digits are replaced and the
    // Arabic ones stay as they are.
    EXPECT_EQ(a.canvas.TextWidth(u"123"), a.canvas.TextWidth(u"\u0661\u0662\u0663"));
    SetNumberFormat(0);
    b.canvas.DrawString(u"\u0661\u0662\u0663", 0, 0);
    EXPECT_EQ(a.bytes, b.bytes);
    // Without this check, the equal images above could both be empty.
    EXPECT_NE(b.canvas.TextWidth(u"\u0661\u0662\u0663"), 0);
    // The plain digits share one width, so three of them measure three times the first.
    EXPECT_EQ(w123, 3 * a.canvas.GlyphWidth(u'1'));
}

TEST(FwCanvasText, ArabicLanguageMirrorsAlignmentUnlessFixed) {
    // 0x1 asks for right, which Arabic turns to left; with 0x40 added it stays right. Flags 0x0
    // and 0x4 name neither right nor centre, so Arabic moves them to the right.
    const struct {
        uint16_t lcid;
        uint32_t flags;
        bool right;
    } cases[] = {{1033, 0x0, false}, {1033, 0x1, true}, {1033, 0x41, true}, {3073, 0x1, false},
                 {3073, 0x41, true}, {3073, 0x0, true}, {3073, 0x4, true}};
    for (const auto& k : cases) {
        Surface s(120, 20);
        SetLanguageId(k.lcid);
        // The font is selected after the language is set, because the replacement is chosen at
        // selection.
        s.canvas.SelectFont(1);
        s.canvas.DrawText(u"OK", {0, 0, 120, 20}, k.flags);
        const auto [first, last] = s.InkColumns();
        SCOPED_TRACE(std::to_string(k.lcid) + " flags " + std::to_string(k.flags));
        // The text is far narrower than the 120 columns, so the limits 90 and 20 tell the two
        // sides apart without fixing the glyph widths.
        if (k.right)
            EXPECT_GT(first, 90);
        else
            EXPECT_LT(last, 20);
    }
    SetLanguageId(1033);
}

TEST(FwCanvasText, DrawTextFlagsPlaceEraseInvertAndClip) {
    Surface s(64, 20, 0x55);
    // The rectangle covers columns 4 to 43. Columns 3 and 44 must keep the old colour 1, column 4
    // is the frame, and column 5 is blank because the text starts at 6.
    s.canvas.DrawText(u"Ab", {4, 0, 40, 20}, kTextErase | kTextClip | kTextFrame);
    // Erased to the background and framed in the pen colour; the text is inset two pixels.
    EXPECT_EQ(s.Pixel(3, 5), 1);
    EXPECT_EQ(s.Pixel(4, 5), 3);
    EXPECT_EQ(s.Pixel(5, 5), 0);
    EXPECT_EQ(s.Pixel(44, 5), 1);
    EXPECT_EQ(s.canvas.transparentText, 0);
    // The clip set for the call is undone afterwards and spans the whole image again.
    EXPECT_EQ(s.canvas.clip.width, 64);
    // Inverse: light text on black, colours back afterwards.
    Surface inv(32, 20);
    inv.canvas.DrawText(u"A", {0, 0, 32, 18}, kTextInverse);
    // Pen and text colours swap roles for this call, so the corner without ink is written in 3.
    EXPECT_EQ(inv.Pixel(0, 0), 0 + 3 * 1);
    EXPECT_EQ(inv.canvas.textColor, 0xFF);
    EXPECT_EQ(inv.canvas.backColor, 0x00);
    // A null text still erases and frames; vertical text climbs from the bottom.
    Surface n(16, 8, 0xFF);
    n.canvas.DrawText(nullptr, {0, 0, 16, 8}, kTextErase);
    EXPECT_EQ(n.Inked(), "");
    Surface vert(20, 40);
    // Without alignment flags the glyph's rows start at column 0, and its 18 rows end at column
    // 17.
    vert.canvas.DrawText(u"A", {0, 0, 20, 40}, kTextVertical);
    const auto [first, last] = vert.InkColumns();
    EXPECT_GE(first, 0);
    EXPECT_LT(last, 18);
}

TEST(FwCanvasText, MeasuringCaretsFitsAndWraps) {
    Surface s(8, 4);
    GuiCanvas& c = s.canvas;
    // Widths are the glyphs' own: the system font is proportional, Unifont's CJK 16 pixels.
    const int a = c.GlyphWidth(u'a'), b = c.GlyphWidth(u'b'), cc = c.GlyphWidth(u'c'), d = c.GlyphWidth(u'd');
    EXPECT_LT(c.GlyphWidth(u'i'), c.GlyphWidth(u'm'));
    EXPECT_EQ(c.TextWidth(u"abc"), a + b + cc);
    EXPECT_EQ(c.TextWidth(u"abc", 2), a + b);
    EXPECT_EQ(c.TextWidth(u"abc", 0xFFFF), a + b + cc);
    EXPECT_EQ(c.TextWidth(nullptr), 0);
    EXPECT_EQ(c.TextWidth(u"\u65E5"), 16);
    // A count past the end measures up to the NUL, in an Arabic context too.
    EXPECT_EQ(c.TextWidth(u"ab", 50), a + b);
    // An Arabic context takes the shaping route, which must stop at the NUL as well when the count
    // is too large.
    EXPECT_EQ(c.TextWidth(u"\u0627b", 50), c.TextWidth(u"\u0627b"));
    int total = 0;
    EXPECT_EQ(c.CaretOffset(u"abcd", 2, &total), a + b);
    EXPECT_EQ(total, a + b + cc + d);
    // The last argument cuts the text to two characters, so the total is that of "ab" and not of
    // the whole string.
    EXPECT_EQ(c.CaretOffset(u"abcd", 1, &total, 2), a);
    EXPECT_EQ(total, a + b);
    const auto w = [&](const char16_t* t) { return int(c.TextWidth(t)); };
    EXPECT_EQ(c.CaretOffset(nullptr, 1, &total), 0);
    // In the second case "abc d" fits and the e does not: five characters fit and the wrap goes
    // back to the end of "abc". "abcdef" offers no space, so both answers are 2. The leading
    // blanks of "  ab cd" are no break, so the wrap is at 4.
    const struct {
        const char16_t* text;
        int max;
        int fits, wrap;
    } cases[] = {
        {u"abc def", 100, 7, 7}, {u"abc def", w(u"abc de") - 1, 5, 3},  {u"abcdef", w(u"abc") - 1, 2, 2},
        {u"ab\ncd", 100, 2, 2},  {u"  ab cd", w(u"  ab cd") - 1, 6, 4}, {u"", 10, 0, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.CharsThatFit(k.text, k.max), k.fits) << std::u16string(k.text).size() << " " << k.max;
        EXPECT_EQ(c.WrapPoint(k.text, k.max), k.wrap) << std::u16string(k.text).size() << " " << k.max;
    }
    // In an Arabic context the caret follows the visual order: before the first letter of a right-to-left
    // word is its right end.
    const char16_t* word = u"\u0643\u062A\u0628";
    const int end = c.CaretOffset(word, 0, &total);
    EXPECT_EQ(end, total);
    // After the last letter the caret stands at the left end, so the offset is 0 while the total
    // is unchanged.
    EXPECT_EQ(c.CaretOffset(word, 3, &total), 0);
}

TEST(FwCanvasText, ShortenedTextsFitAndEndInDots) {
    Surface s(8, 4);
    GuiCanvas& c = s.canvas;
    const auto w = [&](const std::u16string& t) { return int(c.TextWidth(t.c_str())); };
    // Each width is measured from the expected result, so one pixel less must cost one more
    // letter. In the fifth case "Sample " with dots fits, and the blank is then removed.
    const struct {
        const char16_t* text;
        int room;
        const char16_t* shown;
    } cases[] = {
        {u"Temperature", w(u"Temperature"), u"Temperature"},  // fits exactly: whole
        {u"Temperature", w(u"Temper..."), u"Temper..."},
        {u"Temperature", w(u"Temper...") - 1, u"Tempe..."},
        {u"Sample Rate", w(u"Sample R..."), u"Sample R..."},
        {u"Sample Rate", w(u"Sample ...") + 1, u"Sample..."},  // no blank before the dots
        {u"Temperature", 2, u"..."},                           // no room at all: the dots alone
        {u"", 0, u""},
    };
    for (const auto& k : cases) {
        const std::u16string shown = c.Shortened(k.text, k.room);
        EXPECT_EQ(shown, k.shown) << k.room;
        // The dots alone are returned even where they do not fit, so the width is checked for
        // longer results only.
        if (shown.size() > 3) {
            EXPECT_LE(w(shown), k.room);
        }
    }
    EXPECT_EQ(c.Shortened(nullptr, 10), u"");
}

// --- Layers ----------------------------------------------------------------------------------------------

TEST(FwCanvasLayers, FlushCopiesOnlyTheRequestedPixelsBack) {
    Surface s(16, 4, 0x55);
    // The request covers columns 3 to 8 and rows 1 to 2.
    ASSERT_TRUE(s.canvas.BeginLayer({3, 1, 6, 2}));
    // One canvas holds one such layer at a time, so a second request is refused until the first is
    // flushed.
    EXPECT_FALSE(s.canvas.BeginLayer({0, 0, 4, 4}));
    ASSERT_NE(s.canvas.layer, nullptr);
    // The layer is widened to whole bytes, columns 0 to 11, while clipRect keeps the requested
    // start of 3.
    EXPECT_EQ(s.canvas.layer->rect.x, 0);
    EXPECT_EQ(s.canvas.layer->rect.width, 12);
    EXPECT_EQ(s.canvas.layer->clipRect.x, 3);
    // The layer starts as a copy of the screen; drawing goes into it only, clipped to the request.
    s.canvas.SetPenColor(3);
    // The fill is far larger than the layer, so the clip alone keeps it within the requested
    // columns.
    s.canvas.FillRect({-10, -10, 40, 40});
    EXPECT_EQ(s.Art(), "1111111111111111\n1111111111111111\n1111111111111111\n1111111111111111\n");
    EXPECT_TRUE(s.canvas.FlushLayer(false));
    // Columns 0 to 2 and 9 to 11 are in the layer's bytes but outside the request, and they keep
    // their colour.
    EXPECT_EQ(s.Art(), "1111111111111111\n1113333331111111\n1113333331111111\n1111111111111111\n");
    // Flushing ends the layer: the canvas draws into its own image again, with the full clip.
    EXPECT_EQ(s.canvas.layer, nullptr);
    EXPECT_EQ(s.canvas.savedData, nullptr);
    EXPECT_EQ(s.canvas.data, s.bytes.data());
    EXPECT_EQ(s.canvas.clip.width, 16);
}

TEST(FwCanvasLayers, UnownedLayersWaitForTheirDeadline) {
    // The test moves this counter by hand, so the deadline does not depend on real time.
    volatile uint32_t tick = 1000;
    SetTickSource(&tick);
    Surface s(16, 4);
    DrawLayer* l = s.canvas.CreateLayer({0, 0, 16, 4});
    l->SetFlushInterval(50);
    // Sets the deadline to 1000 + 50 = 1050.
    l->RestartFlushTimer();
    ASSERT_TRUE(s.canvas.SelectLayer(l));
    EXPECT_TRUE(s.canvas.HasActiveLayer(nullptr));
    s.canvas.SetPixel(0, 0);
    tick = 1049;
    // One tick early the flush is refused, and the screen byte stays 0.
    EXPECT_FALSE(s.canvas.FlushLayer(false));
    EXPECT_EQ(s.bytes[0], 0);
    tick = 1050;
    EXPECT_TRUE(s.canvas.FlushLayer(false));
    EXPECT_EQ(s.bytes[0], 0xC0);
    // A successful flush starts the next interval from the current tick: 1050 + 50 = 1100.
    EXPECT_EQ(l->deadline, 1100u);
    EXPECT_FALSE(l->active);
    EXPECT_TRUE(s.canvas.SelectLayer(l));
    // With true the flush goes ahead although the tick is still 1050 and the deadline 1100.
    EXPECT_TRUE(s.canvas.FlushLayer(true));
    delete l;
    // The counter is a local variable, so the source must be reset before the function returns.
    SetTickSource(nullptr);
}

TEST(FwCanvasLayers, AppendedLayersRefreshFromTheirPredecessor) {
    Surface s(16, 2);
    DrawLayer* first = s.canvas.CreateLayer({0, 0, 16, 2});
    DrawLayer* second = s.canvas.AppendLayer(first);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(first->next, second);
    ASSERT_TRUE(s.canvas.SelectLayer(first));
    s.canvas.SetPixel(1, 0);
    // The second is dirty: selecting it refreshes it from the first, which becomes inactive.
    ASSERT_TRUE(s.canvas.SelectLayer(second));
    EXPECT_FALSE(first->active);
    EXPECT_TRUE(second->active);
    // 0x30 is pixel 1 in colour 3: the second layer received what was drawn into the first.
    EXPECT_EQ(second->bits[0], 0x30);
    EXPECT_TRUE(s.canvas.HasActiveLayer(first));
    s.canvas.SelectLayer(first);
    // Going back to the earlier layer marks the later one dirty, since its copy may now be out of
    // date.
    EXPECT_TRUE(second->dirty);
    s.canvas.CopyLayerBits(second);
    EXPECT_TRUE(s.canvas.FlushLayer(true));
    EXPECT_EQ(s.bytes[0], 0x30);
    delete second;
    // Deleting a layer unlinks it from its predecessor, so the first can be deleted afterwards.
    EXPECT_EQ(first->next, nullptr);
    delete first;
    DrawLayer* empty = s.canvas.AppendLayer(nullptr);
    // Without a predecessor the new layer has no size to take over; it gets no pixels and cannot
    // be selected.
    EXPECT_EQ(empty->bits, nullptr);
    EXPECT_FALSE(s.canvas.SelectLayer(empty));
    delete empty;
}

TEST(FwCanvasLayers, ALayerThatGoesAwayGivesTheCanvasItsImageBack) {
    // Deleted while drawn into.
    Surface s(16, 2);
    // The layer is 8 columns wide and the image 16, so the width shows which of the two the canvas
    // is using.
    DrawLayer* l = s.canvas.CreateLayer({0, 0, 8, 2});
    ASSERT_TRUE(s.canvas.SelectLayer(l));
    delete l;
    EXPECT_EQ(s.canvas.layer, nullptr);
    EXPECT_EQ(s.canvas.data, s.bytes.data());
    EXPECT_EQ(s.canvas.width, 16);
    // Column 12 lies outside the deleted layer, so the pixel appears only if the canvas has its
    // own image, width and clip back.
    s.canvas.SetPixel(12, 1);
    EXPECT_EQ(s.Inked(), "12,1");
    EXPECT_FALSE(s.canvas.FlushLayer(true));
    // Made inactive by another canvas that selects a later layer of the chain.
    Surface t(16, 2);
    GuiCanvas other;
    // Both canvases now draw on the same image, each with its own idea of the current layer.
    other.ShareBuffer(t.canvas);
    other.SetClipRect({0, 0, 16, 2});
    DrawLayer* a = t.canvas.CreateLayer({0, 0, 16, 2});
    DrawLayer* b = t.canvas.AppendLayer(a);
    ASSERT_TRUE(t.canvas.SelectLayer(a));
    // Selecting b on the second canvas makes a inactive, and the first canvas must let go of a at
    // that moment.
    ASSERT_TRUE(other.SelectLayer(b));
    EXPECT_FALSE(a->active);
    EXPECT_EQ(t.canvas.layer, nullptr);
    EXPECT_EQ(t.canvas.data, t.bytes.data());
    // The first canvas has nothing left to flush, while the second still holds b and can.
    EXPECT_FALSE(t.canvas.FlushLayer(false));
    EXPECT_TRUE(other.FlushLayer(true));
    delete b;
    delete a;
}

TEST(FwCanvasText, GlyphsCarryTheirPagesBitsAtAnyColumn) {
    // Wholly visible glyphs are written four pixels at a time: the pixels must be the page's bits all the same.
    const char16_t* texts[] = {u"AgW\u00C4|", u"\u65E5\u672C\u8A9E", u"\uFEE3\uFEE0 \u0661", u"\u3000x"};
    // The slots differ in height, the tallest being 68 rows, which fits the 72 when drawn from row
    // 1. Starting at columns 0 to 3 covers each position within a byte.
    for (int slot : {1, 2, 4, 7, 11})
        for (const char16_t* text : texts)
            for (int x0 = 0; x0 < 4; ++x0)
                for (bool transparent : {false, true}) {
                    // The bytes 0x1B repeat the colours 0 1 2 3, so a pixel changed by mistake or
                    // moved sideways shows up.
                    Surface s(128, 72, 0x1B);
                    std::vector<int> want(128 * 72);
                    for (int y = 0; y < 72; ++y)
                        for (int x = 0; x < 128; ++x) want[size_t(y * 128 + x)] = s.Pixel(x, y);
                    const Font* font = FontByIndex(slot);
                    // Set directly, so the slot is tested as it is, without the language
                    // replacement of SelectFont.
                    s.canvas.font = font;
                    s.canvas.SetBackColor(1);
                    s.canvas.transparentText = transparent;
                    s.canvas.DrawString(text, x0, 1);
                    int x = x0;
                    for (const char16_t* t = text; *t; ++t) {
                        const FontPage* page = font->pages[*t >> 8];
                        if (!page) continue;
                        const int adv = PageAdvance(page, uint8_t(*t)), rows = PageHeight(page);
                        // The same centring as in DrawGlyph: in slot 7 a 16-row page on a 20-row
                        // line sits (20 - 16) >> 1 = 2 rows lower.
                        const int top = 1 + (*t >= 0x100 ? (PageHeight(font->pages[0]) - rows) >> 1 : 0);
                        for (int r = 0; r < rows; ++r)
                            for (int c = 0; c < adv; ++c) {
                                // The expected image comes from PageInk, which reads one bit at a
                                // time and shares no code with the glyph drawing.
                                const bool ink = PageInk(page, uint8_t(*t), r, c);
                                // Wide fonts can run past the right edge. The visible part is
                                // still compared, which covers glyphs drawn by the slower path.
                                if ((ink || !transparent) && x + c < 128 && top + r < 72)
                                    want[size_t((top + r) * 128 + x + c)] = ink ? 3 : 1;
                            }
                        x += adv;
                    }
                    for (int y = 0; y < 72; ++y)
                        for (int px = 0; px < 128; ++px)
                            ASSERT_EQ(s.Pixel(px, y), want[size_t(y * 128 + px)])
                                << "slot " << slot << " x0 " << x0 << " transparent " << transparent << " at " << px
                                << "," << y;
                }
}
