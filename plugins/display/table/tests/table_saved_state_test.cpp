// The Table display's saved state as plain records: the bytes of both records (the second 1003, the
// row fields as handles), the older records' decimals, and the reader's range checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TableSavedState.h"
#include "base/TaggedFile.h"

namespace {

// Checks the saved records without a table: expected bytes are built by hand with Put and SetTotal
// and compared with what the writers produce, then the readers are given older, odd and empty
// records. Bytes turns a file into a vector, empty when ReadAll gives nothing. SetTotal has to
// come after the last Put, because it stores the finished size.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Appends one 12-byte field: the value's length 4, the type, the tag, then the value, each with
// its low byte first. Tag 1006 is 0x03EE and so goes out as EE 03.
void Put(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, uint32_t value) {
    const uint8_t h[8] = {4, 0, 0, 0, uint8_t(type), uint8_t(type >> 8), uint8_t(tag), uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
// The total counts the whole record, its own four bytes included: the display record below has 5
// opening bytes and 17 fields of 12, which makes 209.
void SetTotal(std::vector<uint8_t>& bytes) {
    const uint32_t total = uint32_t(bytes.size());
    std::memcpy(bytes.data(), &total, 4);
}

TEST(TableStateRecord, DisplayAndColumnBytesAreTheHandBuiltOnes) {
    SavedTableDisplay d;
    d.buttonLinkRows = 0, d.showStatistics = 1, d.replaceMatchingInput = 1, d.currentId = 2;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteTableDisplay(r, d), 0);
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    const std::pair<uint16_t, uint32_t> flags[] = {{2, 1},   {3, 1},   {4, 0},   {5, 1},   {6, 1},   {108, 1},
                                                   {7, 1},   {8, 1},   {9, 1},   {100, 1}, {101, 1}, {102, 1},
                                                   {103, 1}, {104, 1}, {105, 0}, {107, 1}};
    for (auto [tag, v] : flags) Put(expected, kTfBool, tag, v);
    Put(expected, kTfInt, 106, 2);
    SetTotal(expected);
    EXPECT_EQ(Bytes(r), expected);

    SavedTableColumn c;
    // The four bytes of this cursor row all differ, so a wrong byte order would show in the
    // comparison.
    c.alignment = 3, c.timeFormat = 6, c.showRunName = 0, c.cursorOn = 1, c.cursorRow = 0x01020304;
    c.cursorSubColumn = 2, c.firstVisibleRow = 77;
    TaggedFile cr;
    ASSERT_EQ(cr.Create(0, false), 0);
    ASSERT_EQ(WriteTableColumn(cr, c, nullptr, 0), 0);
    std::vector<uint8_t> column = {0, 0, 0, 0, 0};
    const uint32_t stats[5] = {1, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i) Put(column, kTfBool, uint16_t(1001 + i), stats[i]);
    Put(column, kTfInt, 1006, 3);
    Put(column, kTfBool, 1007, 1);
    Put(column, kTfInt, 1019, 6);
    const uint32_t shows[5] = {1, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i) Put(column, kTfBool, uint16_t(1010 + i), shows[i]);
    Put(column, kTfBool, 1015, 1);
    Put(column, kTfHandle, 1016, 0x01020304);
    Put(column, kTfInt, 1017, 2);
    Put(column, kTfHandle, 1018, 77);
    // Tag 1003 already went out in the first loop as 1001 + 2; the record carries it a second time
    // at its end.
    Put(column, kTfBool, 1003, 1);
    SetTotal(column);
    EXPECT_EQ(Bytes(cr), column);

    // Read back: the first 1003 holds.
    SavedTableColumn back;
    // Set to 0 first, so that the 1 checked below can only come from the record.
    back.statistics[2] = 0;
    ReadTableColumn(cr, back, 0);
    EXPECT_EQ(back.statistics[2], 1);
    EXPECT_EQ(back.cursorRow, 0x01020304u);
    EXPECT_EQ(back.firstVisibleRow, 77u);
}

TEST(TableStateRecord, OlderDecimalsWinOverFormatRecordsAndOtherLengthsAreIgnored) {
    NumberFormat scientific;
    scientific.SetNotation(NotationScientific);
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    // An entry of -1 leaves the format to its own record, while 3 asks for fixed notation with
    // three places.
    const double decimals[10] = {-1, 3, -1, -1, -1, -1, -1, -1, -1, -1};
    r.WriteDoubleArray(kTableDecimalsTag, 10, decimals);
    scientific.Save(r);
    scientific.Save(r);
    SavedTableColumn c;
    ReadTableColumn(r, c, 2);
    EXPECT_TRUE(c.formatRead[0] && c.formatRead[1]);
    EXPECT_EQ(c.formats[0].GetNotation(), NotationScientific);  // -1: its own record
    EXPECT_EQ(c.formats[1].GetNotation(), NotationFixed);       // 3 decimals, whatever tag 23 holds
    EXPECT_EQ(c.formats[1].GetDecimalPlaces(), 3);

    TaggedFile shorter;
    ASSERT_EQ(shorter.Create(0, false), 0);
    // The first three entries still include the 3 for the second format, so scientific notation
    // there proves that the short array was not used.
    shorter.WriteDoubleArray(kTableDecimalsTag, 3, decimals);
    shorter.WriteInt(1006, 2);
    scientific.Save(shorter);
    scientific.Save(shorter);
    SavedTableColumn s;
    ReadTableColumn(shorter, s, 2);
    EXPECT_EQ(s.formats[1].GetNotation(), NotationScientific);
    EXPECT_EQ(s.alignment, 2);  // read after the ignored field
}

TEST(TableStateRecord, OutOfRangeSettingsAreTreatedAsMissing) {
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    // Each value written here lies outside its setting's range, and the presets in c differ from
    // all of them, so an unchanged field means the value was refused.
    r.WriteInt(1006, 4);
    r.WriteInt(1019, 8);
    r.WriteInt(1017, 10);
    // Though 1 would be in range, the refused 10 has used up the tag, and the preset 3 stays.
    r.WriteInt(1017, 1);  // a second one is never read
    SavedTableColumn c;
    c.alignment = 0, c.timeFormat = 5, c.cursorSubColumn = 3;
    ReadTableColumn(r, c, 0);
    EXPECT_EQ(c.alignment, 0);
    EXPECT_EQ(c.timeFormat, 5);
    EXPECT_EQ(c.cursorSubColumn, 3);

    TaggedFile empty;
    ASSERT_EQ(empty.Create(0, false), 0);
    SavedTableDisplay d;
    d.currentId = 4;
    // Starts as true so that the false must come from the reader.
    bool found = true;
    ReadTableDisplay(empty, d, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(d.currentId, 4);
}

}  // namespace
