// The XY graph's saved state as plain records: the header's bytes, the button presence by tag, and
// the reader's treatment of missing and out-of-range values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PlotSavedState.h"
#include "base/TaggedFile.h"

namespace {

// These tests pin the saved-state format from three sides: exact bytes written, what a read does
// to a struct already holding values, and a write-read-write cycle. Records are built in memory
// through TaggedFile, and Bytes copies out the finished image for comparison. Put assembles the
// expected fields without using the writer, so a format change cannot hide in both sides of the
// comparison.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    // A null result becomes an empty vector, so a failed read shows up as a comparison mismatch
    // instead of a null dereference.
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Appends one 12-byte field, low byte first: payload length 4, type, tag, then the value. Tag 1069
// (0x042D) is stored as 2D 04. Booleans take the same four-byte payload as integers.
void Put(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t value) {
    const uint8_t h[8] = {4, 0, 0, 0, uint8_t(type), uint8_t(type >> 8), uint8_t(tag), uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

TEST(XySavedStateRecord, HeaderBytesAreTheHandBuiltOnes) {
    SavedGraphHeader h;
    h.layoutMode = 2, h.activeId = 3, h.pickTolerance = 7;
    h.toolButtons[5] = 0;  // the sketch button: tag 25
    h.toolButtons[9] = 0;  // the host's curve-fit button: tag 19
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteGraphHeader(r, h), 0);
    // The first four bytes are a placeholder for the total size, patched in once all fields are
    // appended; the fifth stays 0.
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    Put(expected, kTfInt, 2, 0);
    Put(expected, kTfInt, 3, 2);
    Put(expected, kTfInt, 4, 2);
    Put(expected, kTfInt, 5, 1);
    Put(expected, kTfBool, 1069, 1);
    Put(expected, kTfBool, 1070, 0);
    Put(expected, kTfBool, 6, 1);
    Put(expected, kTfBool, 7, 0);
    Put(expected, kTfInt, 8, 7);
    Put(expected, kTfBool, 9, 1);
    Put(expected, kTfInt, 10, 3);
    for (uint16_t tag = 11; tag <= 25; ++tag) Put(expected, kTfBool, tag, tag == 19 || tag == 25 ? 0 : 1);
    const uint32_t total = uint32_t(expected.size());
    // The size counts itself: 5 + 26 fields * 12 = 317. Copying it raw matches the file's order
    // only on a little-endian host.
    std::memcpy(expected.data(), &total, 4);
    EXPECT_EQ(Bytes(r), expected);
}

TEST(XySavedStateRecord, ReaderKeepsValuesForMissingAndOutOfRangeFields) {
    TaggedFile empty;
    ASSERT_EQ(empty.Create(0, false), 0);
    SavedGraphHeader h;
    h.toolButtons[3] = 0;
    ReadGraphHeader(empty, h);
    EXPECT_EQ(h.toolButtons[3], 0);  // the empty record changes nothing
    EXPECT_EQ(h.toolButtons[4], 1);

    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    r.WriteInt(2, 3);
    r.WriteInt(4, 1);
    // One button tag is enough to make the record decide every button: tag 25 sets index 5, and
    // the absent ones become 0 despite their default of 1.
    r.WriteBool(25, true);
    SavedGraphHeader g;
    ReadGraphHeader(r, g);
    EXPECT_EQ(g.panelArrangement, 0);
    EXPECT_EQ(g.axisSharing, 1);
    for (int i = 0; i < kToolButtonCount; ++i) EXPECT_EQ(g.toolButtons[i], i == 5 ? 1 : 0) << i;

    TaggedFile in;
    ASSERT_EQ(in.Create(0, false), 0);
    in.WriteInt(1056, 0);
    in.WriteInt(1009, 1);
    in.WriteInt(1009, 0);
    in.WriteDouble(1053, INFINITY);
    in.WriteInt(1046, -1);
    in.WriteString(1030, WString(u"Title"));
    SavedInputSettings s;
    // A non-default value, so the check below shows that the infinite field left it untouched.
    s.xMax = 4;
    ReadInputSettings(in, s);
    EXPECT_EQ(s.lineWidth, 1);
    EXPECT_EQ(s.deltaMode, 1);  // from the first of the two fields
    EXPECT_EQ(s.xMax, 4);
    EXPECT_EQ(s.xErrorKind, 0);
    EXPECT_EQ(s.title, WString(u"Title"));
}

TEST(XySavedStateRecord, InputRecordRoundTrips) {
    SavedInputSettings s;
    s.lineWidth = 2, s.deltaMode = 1, s.deltaTextKind = 0, s.timeUnit = 3, s.title = WString(u"T");
    s.point1X = 1.5, s.tangentIndex = 9, s.xMin = -1, s.yMax = 8, s.drawFlags[4] = 1, s.legendFlags[0] = 1;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteInputSettings(r, s), 0);
    const std::vector<uint8_t> bytes = Bytes(r);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    SavedInputSettings t;
    ReadInputSettings(back, t);
    TaggedFile again;
    ASSERT_EQ(again.Create(0, false), 0);
    ASSERT_EQ(WriteInputSettings(again, t), 0);
    // Equal bytes cover every written field, but a field the writer omits would go unnoticed; the
    // direct checks below catch that for two of them.
    EXPECT_EQ(Bytes(again), bytes);
    EXPECT_EQ(t.tangentIndex, 9u);
    EXPECT_EQ(t.timeUnit, 3);
}

}  // namespace
