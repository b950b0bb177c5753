// The histogram's saved state as plain records: the display fields' bytes, the input record's round
// trip, and the reader's treatment of missing and out-of-range values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "HistogramSavedState.h"
#include "base/TaggedFile.h"

namespace {

// Copies the bytes out of the buffer that ReadAll hands over, which is freed on return. A null
// buffer becomes an empty vector, so a failed read shows up as a mismatch with the expected bytes.
std::vector<uint8_t> RecordBytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Appends one field as the record stores it: an eight-byte header (payload length 4, type, tag)
// and a four-byte value, low bytes first. Tag 8 with the value 10 ends in 08 00 0A 00 00 00. Flags
// take the same four-byte payload, so each field is 12 bytes long.
void PutField(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t value) {
    const uint8_t h[8] = {4, 0, 0, 0, uint8_t(type), uint8_t(type >> 8), uint8_t(tag), uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    // The cast to unsigned makes the shift well defined for negative values too.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

TEST(HistogramSavedStateRecord, DisplayFieldsAreWrittenInTheirOrder) {
    SavedHistogramDisplay d;
    d.paneArrangement = 1, d.overlayMode = 2, d.keepAllRuns = 0, d.linkAxes = 1, d.activePosition = 2;
    // A button's tag is 11 plus its index.
    d.buttons[7] = 0;  // the host's button: tag 18
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteHistogramDisplay(r, d), 0);
    // Room for the five bytes ahead of the first field: the first four are overwritten with the
    // total below, the fifth stays 0.
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    PutField(expected, kTfInt, 2, 1);
    PutField(expected, kTfInt, 3, 0);
    PutField(expected, kTfInt, 4, 2);
    PutField(expected, kTfInt, 5, 0);
    PutField(expected, kTfBool, 6, 1);
    PutField(expected, kTfBool, 7, 0);
    // Tags 3, 8 and 9 are not set by this test: 0, 10 and 1 are what a fresh SavedHistogramDisplay
    // gives.
    PutField(expected, kTfInt, 8, 10);
    PutField(expected, kTfBool, 9, 1);
    PutField(expected, kTfInt, 10, 2);
    for (uint16_t tag = 11; tag <= 21; ++tag) PutField(expected, kTfBool, tag, tag == 18 ? 0 : 1);
    const uint32_t total = uint32_t(expected.size());
    // The total counts the five leading bytes as well: 20 fields of 12 bytes and 5 make 245.
    std::memcpy(expected.data(), &total, 4);
    EXPECT_EQ(RecordBytes(r), expected);
}

TEST(HistogramSavedStateRecord, AnInputRecordReadsBackWhatWasWritten) {
    SavedHistogramInput s;
    s.sideBySide = 1, s.stacked = 0, s.toolActive = 1, s.x1 = 2.5, s.y1 = 3, s.toolKind = 1, s.deltaLabelKind = 2;
    s.flags[12] = 1, s.flags[0] = 0, s.title = WString(u"Spread");
    s.legendRight = 0.5, s.legendTop = 0.25, s.lockScales = 1, s.autoOrigin = 0, s.wholeNumberBins = 1;
    s.binOrigin = -1.5, s.binWidth = 0.25, s.xMin = -3, s.xMax = 7, s.yMin = -1, s.yMax = 40, s.spareToggle = 1;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteHistogramInput(r, s), 0);
    std::vector<uint8_t> bytes = RecordBytes(r);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.data(), uint32_t(bytes.size())), 0);
    SavedHistogramInput t;
    ReadHistogramInput(back, t);
    EXPECT_EQ(back.GetError(), 0);
    EXPECT_EQ(t.sideBySide, 1);
    EXPECT_EQ(t.stacked, 0);
    EXPECT_EQ(t.toolActive, 1);
    EXPECT_EQ(t.x1, 2.5);
    EXPECT_EQ(t.toolKind, 1);
    EXPECT_EQ(t.deltaLabelKind, 2);
    // Compares the whole array, so a flag that moved to a neighbouring tag is noticed too.
    EXPECT_EQ(std::memcmp(t.flags, s.flags, sizeof s.flags), 0);
    EXPECT_EQ(t.title, WString(u"Spread"));
    EXPECT_EQ(t.legendRight, 0.5);
    EXPECT_EQ(t.legendTop, 0.25);
    EXPECT_EQ(t.lockScales, 1);
    EXPECT_EQ(t.autoOrigin, 0);
    EXPECT_EQ(t.wholeNumberBins, 1);
    EXPECT_EQ(t.binOrigin, -1.5);
    EXPECT_EQ(t.binWidth, 0.25);
    EXPECT_EQ(t.xMin, -3);
    EXPECT_EQ(t.yMax, 40);
    EXPECT_EQ(t.spareToggle, 1);
}

// Damaged values are passed over like missing tags: what the input had stays.
TEST(HistogramSavedStateRecord, DamagedValuesKeepWhatWasThere) {
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    r.WriteInt(3, 7);        // singlePane is 0 or 1
    r.WriteInt(4, -1);       // overlayMode 0..2
    r.WriteInt(5, 2);        // keepAllRuns 0 or 1
    // Tag 13 is button 2. Button 3, tag 14, is left out and has to keep its 1.
    r.WriteBool(13, false);  // a button read as it stands
    SavedHistogramDisplay d;
    ReadHistogramDisplay(r, d);
    EXPECT_EQ(d.singlePane, 0);
    EXPECT_EQ(d.overlayMode, 1);
    EXPECT_EQ(d.keepAllRuns, 1);
    EXPECT_EQ(d.buttons[2], 0);
    EXPECT_EQ(d.buttons[3], 1);

    TaggedFile in;
    ASSERT_EQ(in.Create(0, false), 0);
    in.WriteDouble(1056, 0.0);  // a width must be positive
    in.WriteDouble(1055, NAN);
    in.WriteDouble(1043, INFINITY);
    in.WriteDouble(1028, 7.0);  // fractions are held to 0..1
    in.WriteDouble(1029, -2.0);
    in.WriteInt(1006, 5);
    in.WriteInt(1007, -1);
    SavedHistogramInput s;
    // Set beforehand so that a refused value can be told from one that was read: 0, NAN and
    // INFINITY in the record must leave 0.5, 4 and -2.
    s.binOrigin = 4, s.binWidth = 0.5, s.xMin = -2;
    ReadHistogramInput(in, s);
    EXPECT_EQ(s.binWidth, 0.5);
    EXPECT_EQ(s.binOrigin, 4);
    EXPECT_EQ(s.xMin, -2);
    // Finite fractions out of range are not passed over but moved to the nearer end: 7 becomes 1
    // and -2 becomes 0.
    EXPECT_EQ(s.legendRight, 1.0);
    EXPECT_EQ(s.legendTop, 0.0);
    EXPECT_EQ(s.toolKind, 0);
    EXPECT_EQ(s.deltaLabelKind, 3);
    // Neither refused values nor the many tags left out of this record count as a read error.
    EXPECT_EQ(in.GetError(), 0);
}

}  // namespace
