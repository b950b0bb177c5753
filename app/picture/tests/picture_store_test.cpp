// The picture store: run-length streams byte for byte, the picture record byte for byte, and the
// refusal of records whose layout would be read past.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/PBitmap.h"
#include "app/RLECompressor.h"
#include "base/TaggedFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the encoder twice: a null output only counts the bytes, and that count sizes the buffer for
// the second call. Both calls must return the same number, or callers that allocate from the count
// would get the wrong buffer size.
Bytes Encode(const Bytes& rows, int rowCount, int rowBytes, int unitSize, int units) {
    RLECompressor c(rowCount, rowBytes, unitSize, units);
    const int n = c.Encode(rows.data(), nullptr);
    Bytes out(size_t(n), 0xEE);
    EXPECT_EQ(c.Encode(rows.data(), out.data()), n);
    return out;
}

// Gives back the decoded bytes, cut to the returned count. A negative result leaves the buffer at
// its full size with whatever was written, so refusal tests read `result` instead. The 0xEE fill
// makes any byte the decoder skips show up in a comparison.
Bytes Decode(const Bytes& stream, int rowCount, int rowBytes, int unitSize, int units, int* result = nullptr) {
    RLECompressor c(rowCount, rowBytes, unitSize, units);
    Bytes out(size_t(rowCount) * size_t(rowBytes), 0xEE);
    const int n = c.Decode(int(stream.size()), stream.data(), out.data(), int64_t(out.size()));
    if (result) *result = n;
    // The counting call passes a capacity of 0 and must still return the full count, or the same
    // -1 as the real decode.
    EXPECT_EQ(c.Decode(int(stream.size()), stream.data(), nullptr, 0), n) << "counting and decoding differ";
    if (n >= 0) out.resize(size_t(n));
    return out;
}

// A non-zero count byte repeats the one unit after it; a 0 byte starts a literal, followed by its
// count and that many units. A, B, C at the row end come out as three repeats of 1, while A, B, C,
// D gives a literal of 3 and then D alone.
TEST(RunLengthTest, RowsEncodeByteForByteAndDecodeBack) {
    const uint8_t X = 'X', A = 'A', B = 'B', C = 'C', D = 'D';
    struct Case {
        const char* name;
        Bytes row;  // one row of byte units
        Bytes stream;
    } cases[] = {
        {"pair then three different", {X, X, A, B, C}, {2, X, 1, A, 1, B, 1, C}},
        {"three different then a pair", {A, B, C, D, D}, {0, 3, A, B, C, 2, D}},
        {"four different at the row end", {A, B, C, D}, {0, 3, A, B, C, 1, D}},
        {"two different then a pair", {A, B, B}, {1, A, 2, B}},
        {"single unit", {A}, {1, A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row length serves as both stride and unit count, so these rows have no padding.
        const int units = int(c.row.size());
        EXPECT_EQ(Encode(c.row, 1, units, 1, units), c.stream);
        EXPECT_EQ(Decode(c.stream, 1, units, 1, units), c.row);
    }
}

TEST(RunLengthTest, LongRunsSplitAt255) {
    // 300 equal 3-byte units: a repeat of 255, then one of 45.
    const Bytes unit = {1, 2, 3};
    Bytes row;
    for (int i = 0; i < 300; ++i) row.insert(row.end(), unit.begin(), unit.end());
    EXPECT_EQ(Encode(row, 1, 900, 3, 300), (Bytes{0xFF, 1, 2, 3, 0x2D, 1, 2, 3}));
    // 300 pairwise different byte units: a literal of 255, then the rest.
    Bytes ramp;
    // Neighbours differ by 7, or by 8 where i reaches 256, so no two adjacent units are equal and
    // no repeat can form.
    for (int i = 0; i < 300; ++i) ramp.push_back(uint8_t(i * 7 + i / 256));
    const Bytes s = Encode(ramp, 1, 300, 1, 300);
    // A full literal takes 2 + 255 = 257 bytes. How the last 45 units are coded is left open; only
    // the round trip below checks them.
    ASSERT_GE(s.size(), 257u);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 255);
    EXPECT_EQ(Decode(s, 1, 300, 1, 300), ramp);
}

TEST(RunLengthTest, RunsStopAtRowEndsAndPaddingComesBackAsZeros) {
    // Two rows of 3 equal 3-byte units, stride 12 (3 bytes of padding, not stored).
    Bytes rows = {7, 7, 7, 7, 7, 7, 7, 7, 7, 0xAA, 0xAA, 0xAA, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0xBB, 0xBB, 0xBB};
    // With the padding skipped, six equal units follow one another. The encoder must still close
    // the run at the row end, giving a 3 twice and not one 6.
    const Bytes s = Encode(rows, 2, 12, 3, 3);
    EXPECT_EQ(s, (Bytes{3, 7, 7, 7, 3, 7, 7, 7}));
    Bytes expect = rows;
    // Nine pixel bytes come first in each 12-byte row, so the padding is bytes 9 to 11. Its
    // original 0xAA and 0xBB are lost for good.
    for (int r = 0; r < 2; ++r) std::memset(expect.data() + r * 12 + 9, 0, 3);
    EXPECT_EQ(Decode(s, 2, 12, 3, 3), expect);
}

// The picture is 2 rows of 3 three-byte units, so 6 units in 24 bytes of output. A lone count byte
// is no error and yields 0, but a repeat with only 2 of its 3 unit bytes is refused.
TEST(RunLengthTest, DecoderRefusesStreamsThatRunPastInputOrOutput) {
    struct Case {
        const char* name;
        Bytes stream;
        int expect;
    } cases[] = {
        {"one byte decodes to nothing", {5}, 0},
        {"literal past the input", {0, 9, 1, 2, 3}, -1},
        {"repeat unit cut short", {2, 1, 2}, -1},
        {"more units than the picture", {255, 1, 2, 3, 255, 1, 2, 3}, -1},
        {"literal past the output", {0, 200, 1, 2}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = 0;
        Decode(c.stream, 2, 12, 3, 3, &n);
        EXPECT_EQ(n, c.expect);
    }
}

// ---- The record ----

std::string U32(uint32_t v) {
    // Least significant byte first, whatever the byte order of the machine.
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[size_t(i)] = char(v >> (8 * i));
    return b;
}
// A field is its data length in 4 bytes, then type and tag in 2 bytes each, low byte first, then
// the data. The length leaves out these 8 bytes of header.
std::string Field(uint16_t type, uint16_t tag, const std::string& data) {
    return U32(uint32_t(data.size())) + char(type & 0xFF) + char(type >> 8) + char(tag & 0xFF) + char(tag >> 8) + data;
}
// The leading length counts itself (4 bytes) and the zero byte after it, hence the 5.
std::string Body(const std::string& fields) { return U32(uint32_t(5 + fields.size())) + char(0) + fields; }

// The defaults describe a valid 3 x 2 picture at 8 bits: each row pads to 4 bytes, so sizeImage is
// 8. The refusal cases fill this struct by position, so the member order matters.
struct Header {
    uint32_t size = 40;
    int32_t width = 3, height = 2;
    uint32_t planes = 1, bitCount = 8, compression = 0, sizeImage = 8;
    uint32_t clrUsed = 2;
};

// A record as the writer lays it out.
std::string RecordFields(const Header& h, const std::string& colors, const std::string& bits, int compressed,
                         uint32_t byteCount) {
    std::string f = Field(6, 0, U32(h.size)) + Field(3, 1, U32(uint32_t(h.width))) +
                    Field(3, 2, U32(uint32_t(h.height))) + Field(4, 3, U32(h.planes)) + Field(4, 4, U32(h.bitCount)) +
                    Field(6, 5, U32(h.compression)) + Field(6, 6, U32(h.sizeImage)) + Field(3, 7, U32(0)) +
                    Field(3, 8, U32(0)) + Field(6, 9, U32(h.clrUsed)) + Field(6, 10, U32(0));
    // Without colours the field is left out altogether, not written with zero length.
    if (!colors.empty()) f += Field(19, 11, colors);
    // The byte count is a separate argument from the bits, so a test can build a record in which
    // the two disagree.
    return f + Field(6, 12, U32(byteCount)) + Field(19, 13, bits) + Field(2, 14, U32(uint32_t(compressed)));
}

int LoadFrom(const std::string& body, PBitmap& pic) {
    TaggedFile tf;
    // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void.
    EXPECT_EQ(tf.OpenMemory(body.data(), uint32_t(body.size())), 0);
    return pic.Load(tf);
}

// Returns an empty string when the file cannot be read back, which then fails the caller's
// comparison.
std::string Saved(PBitmap& pic) {
    TaggedFile out;
    EXPECT_EQ(out.Create(0, false), 0);
    EXPECT_EQ(pic.Save(out), 0);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = out.ReadAll(&size);
    return all ? std::string(reinterpret_cast<char*>(all.get()), size) : std::string();
}

PBitmapInfoHeader Info(int w, int h, int bpp, uint32_t clrUsed = 0) {
    PBitmapInfoHeader i;
    i.biWidth = w;
    i.biHeight = h;
    i.biBitCount = uint16_t(bpp);
    i.biClrUsed = clrUsed;
    // Rows round up to whole 4-byte groups: 3 pixels of 4 bits give (12 + 31) / 32 = 1 group, so 4
    // bytes a row.
    i.biSizeImage = uint32_t(((w * bpp + 31) / 32) * 4 * h);
    return i;
}

TEST(PictureRecordTest, CompressedPictureSavesByteForByteAndLoadsBack) {
    // 8 x 2 at 8 bits, two colours: rows "1 x 8" and "0 x 4, 1 x 4" code in 6 bytes instead of 16.
    const uint8_t rows[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
    PBitmap pic;
    ASSERT_TRUE(pic.SetRows(Info(8, 2, 8, 2), {0x000000, 0xFFFFFF}, rows));
    pic.Compress();
    ASSERT_EQ(pic.compressed, 1);
    // Built from a list of bytes because the stream contains a zero, which would end a plain C
    // string.
    const std::string stream = {8, 1, 4, 0, 4, 1};
    Header h;
    h.width = 8;
    // The header keeps the size of the plain rows, 16, even though only the 6 bytes passed as the
    // byte count are stored.
    h.sizeImage = 16;
    const std::string colors = U32(0) + U32(0xFFFFFF);
    const std::string expect = Body(RecordFields(h, colors, stream, 1, 6));
    EXPECT_EQ(Saved(pic), expect);
    EXPECT_EQ(Saved(*pic.Copy()), expect) << "a copy codes and saves as the picture";

    PBitmap back;
    ASSERT_EQ(LoadFrom(expect, back), 0);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(back.GetRows(plain));
    EXPECT_EQ(plain, std::vector<uint8_t>(rows, rows + 16));
    EXPECT_EQ(back.GetSize(), (platform::Size{8, 2}));
    EXPECT_EQ(back.header->bmiColors[1], 0xFFFFFFu);
}

TEST(PictureRecordTest, StreamNotShorterKeepsPlainRows) {
    // 4 pairwise different 24-bit pixels: the stream would be longer than the 12 bytes of rows.
    const uint8_t rows[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    PBitmap pic;
    ASSERT_TRUE(pic.SetRows(Info(4, 1, 24), {}, rows));
    // Coding would take a literal of three pixels (2 + 9 bytes) and a single one (1 + 3), 15 bytes
    // against 12, so Compress leaves the picture as it was.
    pic.Compress();
    EXPECT_EQ(pic.compressed, 0);
    EXPECT_EQ(pic.byteCount, 12);
    Header h;
    h.width = 4;
    h.height = 1;
    h.bitCount = 24;
    h.sizeImage = 12;
    h.clrUsed = 0;
    const std::string expect = Body(RecordFields(h, "", std::string(reinterpret_cast<const char*>(rows), 12), 0, 12));
    EXPECT_EQ(Saved(pic), expect);
    EXPECT_EQ(Saved(*pic.Copy()), expect);
}

TEST(PictureRecordTest, FourBitPicturesCodeWholeRowsInBytes) {
    // 3 pixels of 4 bits: 2 bytes of pixels, 2 of padding, all coded as byte units (no padding inserted).
    const uint8_t rows[8] = {0x11, 0x10, 0, 0, 0x11, 0x10, 0, 0};
    PBitmap pic;
    ASSERT_TRUE(pic.SetRows(Info(3, 2, 4, 2), {0, 0xFFFFFF}, rows));
    // Two rows of 6 bytes. The size is asked for without compressing, so GetRows below still
    // starts from plain rows.
    EXPECT_EQ(pic.CompressedSize(), 12);  // per row: 1 0x11, 1 0x10, 2 0x00
    std::vector<uint8_t> plain;
    ASSERT_TRUE(pic.GetRows(plain));
    EXPECT_EQ(plain, std::vector<uint8_t>(rows, rows + 8));
}

TEST(PictureRecordTest, RefusesRecordsThatWouldBeReadPast) {
    const std::string eight(8, '\1');
    // Passes its argument through; it is there so that a braced list can become a Header inside
    // the table.
    auto with = [](Header h) { return h; };
    struct Case {
        const char* name;
        Header h;
        std::string bits;
        int compressed;
        uint32_t byteCount;
    } cases[] = {
        {"width 5000", with({40, 5000, 2, 1, 8, 0, 8, 2}), eight, 0, 8},
        {"height 0", with({40, 3, 0, 1, 8, 0, 8, 2}), eight, 0, 8},
        {"width 5000 and height 0", with({40, 5000, 0, 1, 8, 0, 8, 2}), eight, 0, 8},
        {"negative height", with({40, 3, -2, 1, 8, 0, 8, 2}), eight, 0, 8},
        {"40 bits per pixel", with({40, 3, 2, 1, 40, 0, 8, 2}), eight, 0, 8},
        {"colour table of 100000", with({40, 3, 2, 1, 8, 0, 8, 100000}), eight, 0, 8},
        {"size not the rows'", with({40, 3, 2, 1, 8, 0, 4, 2}), eight, 0, 8},
        {"plain rows short", with({40, 3, 2, 1, 8, 0, 8, 2}), std::string(6, '\1'), 0, 6},
        {"count not the field's", with({40, 3, 2, 1, 8, 0, 8, 2}), eight, 0, 4000000},
        {"stream decodes short", with({40, 3, 2, 1, 8, 0, 8, 2}), std::string("\3\1", 2), 1, 2},
        {"literal past the input", with({40, 3, 2, 1, 8, 0, 8, 2}), std::string("\0\x09\1\1", 4), 1, 4},
    };
    // Each record must fail to load and also leave the picture without readable rows. For "stream
    // decodes short", 3 1 fills a single row, 4 of the 8 bytes expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PBitmap pic;
        EXPECT_EQ(LoadFrom(Body(RecordFields(c.h, U32(0) + U32(0xFFFFFF), c.bits, c.compressed, c.byteCount)), pic),
                  -1);
        std::vector<uint8_t> rows;
        EXPECT_FALSE(pic.GetRows(rows));
    }
}

TEST(PictureRecordTest, SaveWithoutPictureFails) {
    PBitmap pic;
    TaggedFile out;
    // Asserted first, so that the -1 below comes from the empty picture and not from a file that
    // failed to open.
    ASSERT_EQ(out.Create(0, false), 0);
    EXPECT_EQ(pic.Save(out), -1);
    EXPECT_EQ(pic.GetSize(), (platform::Size{0, 0}));
}

}  // namespace
