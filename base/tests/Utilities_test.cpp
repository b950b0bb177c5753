/*
 * Checks small helpers for number formatting, bits, extensions, byte order and clamping, then
 * follows a bitmap from its header to a file on disk. CreateDibHeader sizes the colour table and
 * image, BuildDibFile joins header, table and pixel bits into one byte vector, and SaveDibToFile
 * must put the same bytes on disk. The bitmap tests therefore rely on the table length and the bit
 * count agreeing with the header.
 */
#include "base/Utilities.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/WString.h"
#include "testsupport/TempFolder.h"

namespace {

// The result runs from 1 to 16: 0.05 needs two places, while 1e-20 stops at the upper limit. Zero,
// negative, infinite and NaN input falls back to 1.
TEST(Utilities, DecimalPlacesFor) {
    const struct {
        double r;
        short decimals;
    } cases[] = {{1, 1},      {5, 1},  {250, 1}, {0.5, 1},   {0.05, 2},         {0.01, 2},     {0.001, 3},
                 {1e-20, 16}, {-3, 1}, {0, 1},   {1e300, 1}, {std::nan(""), 1}, {-INFINITY, 1}};
    for (const auto& c : cases) EXPECT_EQ(DecimalPlacesFor(c.r), c.decimals) << c.r;
}

TEST(Utilities, BitsExtensionsAndBigEndian) {
    // Only the low eight bits count: 0x1FF has nine bits set but gives 8, and 0x105 is reduced to
    // 0x05, which has two.
    EXPECT_EQ(CountBits8(0x1FF), 8);
    EXPECT_EQ(CountBits8(0x105), 2);
    EXPECT_EQ(CountBits8(0), 0);

    // Starts non-empty to show that a path without a dot clears the result instead of leaving the
    // old text.
    WString ext(u"x");
    GetFileExtension(u"C:\\data\\README", ext);
    EXPECT_TRUE(ext.IsEmpty());
    GetFileExtension(u"archive.tar.gz", ext);
    EXPECT_EQ(ext.ToU16(), u"gz");
    GetFileExtension(u"run.1/trial", ext);  // the whole path counts
    EXPECT_EQ(ext.ToU16(), u"1/trial");

    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ReadBigEndian32(bytes), 0x12345678u);
    EXPECT_EQ(ReadBigEndian16(bytes + 2), 0x5678u);
}

TEST(Utilities, ClampPointsAndRectangles) {
    // Left, top, right, bottom. The right and bottom edges belong to the allowed range, so (110,
    // 220) stays where it is, and each coordinate is clamped by itself: (-5, 100) moves only in x.
    const platform::Rect r{10, 20, 110, 220};
    const struct {
        platform::Point in, out;
    } cases[] = {{{5, 5}, {10, 20}},
                 {{50, 50}, {50, 50}},
                 {{500, 300}, {110, 220}},
                 {{110, 220}, {110, 220}},
                 {{-5, 100}, {10, 100}}};
    for (const auto& c : cases) {
        platform::Point p = c.in;
        ClampPointToRect(r, p);
        EXPECT_EQ(p, c.out);
    }
    platform::Rect inner{0, 30, 200, 40};
    ClampRectToBounds(r, inner);
    EXPECT_EQ(inner, (platform::Rect{10, 30, 110, 40}));
}

TEST(Utilities, DibHeaderAndColorTable) {
    // Rows are padded to a multiple of four bytes. Ten pixels of 4 bits take 5 bytes and become 8;
    // ten of 24 bits take 30 and become 32. The image size is that row length times the height of
    // 3.
    const struct {
        uint16_t bits;
        int32_t width;
        size_t table;
        uint32_t image;
    } cases[] = {{1, 10, 2, 4 * 3}, {4, 10, 16, 8 * 3}, {8, 10, 256, 12 * 3}, {24, 10, 0, 32 * 3}, {32, 10, 0, 40 * 3}};
    for (const auto& c : cases) {
        DibInfo info;
        ASSERT_TRUE(CreateDibHeader(c.width, 3, 1, c.bits, info));
        EXPECT_EQ(info.header.size, 40u);
        EXPECT_EQ(info.header.bitCount, c.bits);
        EXPECT_EQ(info.header.compression, 0u);
        EXPECT_EQ(info.header.clrUsed, 0u);
        EXPECT_EQ(info.colors.size(), c.table) << c.bits;
        EXPECT_EQ(info.header.sizeImage, c.image) << c.bits;
        EXPECT_EQ(DibColorCount(info.header), c.table);
    }
    // A clrUsed of zero means the full table for the bit depth, 256 entries at 8 bits; any other
    // value here replaces that count.
    DibInfoHeader h;
    h.bitCount = 8;
    h.clrUsed = 5;
    EXPECT_EQ(DibColorCount(h), 5u);
    DibInfo bad;
    EXPECT_FALSE(CreateDibHeader(0, 3, 1, 8, bad));
    // One row alone would need 2^30 * 4 = 2^32 bytes, already more than the 32-bit sizeImage field
    // can express.
    EXPECT_FALSE(CreateDibHeader(1 << 30, 1 << 20, 1, 32, bad));  // no file can hold it
}

TEST(Utilities, DibFileBytes) {
    // A 2 x 2 one-bit bitmap: rows of 4 bytes, two table entries.
    DibInfo info;
    ASSERT_TRUE(CreateDibHeader(2, 2, 1, 1, info));
    info.colors = {0x00000000, 0x00FFFFFF};
    const uint8_t bits[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    std::vector<uint8_t> file;
    ASSERT_TRUE(BuildDibFile(info, bits, sizeof bits, file));
    const std::vector<uint8_t> expected = {
        'B',  'M', 70, 0, 0,    0,    0,    0, 0, 0, 62, 0, 0, 0,  // file header: size 14 + 40 + 8 + 8, offset 62
        40,   0,   0,  0, 2,    0,    0,    0, 2, 0, 0,  0, 1, 0, 1, 0,
        0,    0,   0,  0, 8,    0,    0,    0,                           // size, w, h, planes, bits, rgb, image
        0,    0,   0,  0, 0,    0,    0,    0, 0, 0, 0,  0, 0, 0, 0, 0,  // resolution, used, important
        0,    0,   0,  0, 0xFF, 0xFF, 0xFF, 0,                           // colour table
        0x80, 0,   0,  0, 0x40, 0,    0,    0};
    EXPECT_EQ(file, expected);

    // Short bits or a short table are refused.
    EXPECT_FALSE(BuildDibFile(info, bits, 7, file));
    // The header still describes a one-bit image, which needs two entries, so the table has to be
    // restored before the save below.
    info.colors.resize(1);
    EXPECT_FALSE(BuildDibFile(info, bits, sizeof bits, file));

    // Saving writes exactly those bytes, replacing an existing file.
    info.colors = {0x00000000, 0x00FFFFFF};
    testsupport::TempFolder folder("base-dib");
    const std::filesystem::path dir = folder.path();
    const std::filesystem::path path = dir / "pic.bmp";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the save replaces it.
    std::ofstream(path) << "old";
    std::u16string wide;
    for (char ch : path.string()) wide += static_cast<char16_t>(ch);
    ASSERT_TRUE(SaveDibToFile(wide.c_str(), info, bits, sizeof bits));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "pic.bmp.tmp"));
    // Here pic.bmp is a regular file, so no folder can exist beneath it and the save has to report
    // failure.
    EXPECT_FALSE(SaveDibToFile((wide + u"/missing/x.bmp").c_str(), info, bits, sizeof bits));
}

TEST(Utilities, FloatExceptionsDoNotTrap) {
    MaskFloatExceptions();
    EXPECT_EQ(fegetexcept(), 0);
    // volatile keeps the compiler from working out 0 / 0 in advance; the division must really run
    // to show that it yields NaN without a signal.
    volatile double zero = 0;
    EXPECT_TRUE(std::isnan(zero / zero));
}

}  // namespace
