// The Digits display's saved state as plain records: the bytes of both records, the older records'
// decimals, and the reader's treatment of missing and out-of-range values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DigitsSavedState.h"
#include "base/TaggedFile.h"

namespace {

// Returns the whole record for comparison. ReadAll hands over a buffer that the unique_ptr frees;
// a null result becomes an empty vector, so a comparison fails instead of reading through null.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Appends one field by hand, low byte first: a four-byte length (4), a two-byte type, a two-byte
// tag and the four-byte value. Tag 105 with value 2 ends in 69 00 02 00 00 00, and each field
// takes 12 bytes.
void Put(std::vector<uint8_t>& out, uint16_t type, uint16_t tag, int32_t value) {
    const uint8_t h[8] = {4, 0, 0, 0, uint8_t(type), uint8_t(type >> 8), uint8_t(tag), uint8_t(tag >> 8)};
    out.insert(out.end(), h, h + 8);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}
// The first four bytes hold the size of the whole record, themselves included, so this must run
// after the last Put. The display record has 5 + 11 * 12 = 137 bytes.
void SetTotal(std::vector<uint8_t>& bytes) {
    const uint32_t total = uint32_t(bytes.size());
    std::memcpy(bytes.data(), &total, 4);
}

TEST(DigitsStateRecord, DisplayAndInputBytesAreTheHandBuiltOnes) {
    SavedDigitsDisplay d;
    d.buttonStatistics = 1, d.buttonRemove = 0, d.stackVertically = 0, d.activePosition = 2;
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteDigitsDisplay(r, d), 0);
    // Four bytes for the total, filled in by SetTotal, and one zero byte come before the fields.
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0};
    // Tags 2 to 6: the statistics button set above is the 1 at tag 3, the cleared remove button
    // the 0 at tag 5.
    const int flags[] = {0, 1, 0, 0, 1};
    for (int i = 0; i < 5; ++i) Put(expected, kTfBool, uint16_t(2 + i), flags[i]);
    const int settings[] = {0, 1, 1, 1, 0};
    for (int i = 0; i < 5; ++i) Put(expected, kTfBool, uint16_t(100 + i), settings[i]);
    Put(expected, kTfInt, 105, 2);
    SetTotal(expected);
    EXPECT_EQ(Bytes(r), expected);

    SavedDigitsInput in;
    in.statistic[3] = 1, in.useDigitFont = 1, in.timeNotation = 6, in.showRun = 0;
    TaggedFile ir;
    ASSERT_EQ(ir.Create(0, false), 0);
    // With no formats and a count of 0 the record ends after the plain fields.
    ASSERT_EQ(WriteDigitsInput(ir, in, nullptr, 0), 0);
    std::vector<uint8_t> inputBytes = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) Put(inputBytes, kTfBool, uint16_t(1001 + i), i == 3);
    Put(inputBytes, kTfBool, 1007, 1);
    Put(inputBytes, kTfBool, 1008, 0);
    // The fields are not in tag order: 1016 comes before 1010 to 1014. Comparing bytes fixes this
    // order, which a reader looking up tags would not notice.
    Put(inputBytes, kTfInt, 1016, 6);
    const int shows[] = {1, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i) Put(inputBytes, kTfBool, uint16_t(1010 + i), shows[i]);
    SetTotal(inputBytes);
    EXPECT_EQ(Bytes(ir), inputBytes);
}

TEST(DigitsStateRecord, FormatsRoundTripOnePerMeasurement) {
    SavedDigitsInput in;
    in.formats[0].SetNotation(NotationScientific);
    in.formats[1].SetNotation(NotationFixed);
    in.formats[1].SetDecimalPlaces(4);
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    ASSERT_EQ(WriteDigitsInput(r, in, in.formats, 2), 0);
    SavedDigitsInput back;
    ReadDigitsInput(r, back);
    EXPECT_FALSE(back.fromDecimals);
    EXPECT_TRUE(back.formatRead[0] && back.formatRead[1]);
    // Only two formats were written, so the third flag stays clear and its format counts as not
    // read.
    EXPECT_FALSE(back.formatRead[2]);
    EXPECT_EQ(back.formats[0].GetNotation(), NotationScientific);
    EXPECT_EQ(back.formats[1].GetDecimalPlaces(), 4);
}

TEST(DigitsStateRecord, OlderDecimalsGiveFixedFormatsAndOtherLengthsAreIgnored) {
    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    const double decimals[10] = {3, 2.7, 0, 1, 1, 1, 1, 1, 1, 1};
    r.WriteDoubleArray(kDigitsDecimalsTag, 10, decimals);
    SavedDigitsInput in;
    // Starting from scientific shows that the fixed notation below comes from the decimals.
    in.formats[0].SetNotation(NotationScientific);
    ReadDigitsInput(r, in);
    EXPECT_TRUE(in.fromDecimals);
    EXPECT_EQ(in.formats[0].GetNotation(), NotationFixed);
    EXPECT_EQ(in.formats[0].GetDecimalPlaces(), 3);
    EXPECT_EQ(in.formats[1].GetDecimalPlaces(), 2);  // truncated

    TaggedFile shorter;
    ASSERT_EQ(shorter.Create(0, false), 0);
    // Three values instead of ten do not count as older decimals, so the format saved after them
    // is read instead.
    shorter.WriteDoubleArray(kDigitsDecimalsTag, 3, decimals);
    NumberFormat saved;
    saved.SetNotation(NotationScientific);
    saved.Save(shorter);
    SavedDigitsInput other;
    ReadDigitsInput(shorter, other);
    EXPECT_FALSE(other.fromDecimals);
    EXPECT_TRUE(other.formatRead[0]);
    EXPECT_EQ(other.formats[0].GetNotation(), NotationScientific);
}

TEST(DigitsStateRecord, ReaderKeepsValuesForMissingAndOutOfRangeFields) {
    TaggedFile empty;
    ASSERT_EQ(empty.Create(0, false), 0);
    SavedDigitsDisplay d;
    d.buttonHost = 1;
    // Starts true so that the false below must come from the reader, which found no active
    // position.
    bool active = true;
    ReadDigitsDisplay(empty, d, &active);
    EXPECT_FALSE(active);
    EXPECT_EQ(d.buttonHost, 1);

    TaggedFile r;
    ASSERT_EQ(r.Create(0, false), 0);
    // An out-of-range value is replaced by 0, whereas a missing one would have left the 3 set
    // below.
    r.WriteInt(1016, 9);
    // Tags 1002 and 1004 stand for statistics 1 and 3. The first one found stays, and the preset
    // statistic 0 is cleared.
    r.WriteBool(1002, true);
    r.WriteBool(1004, true);
    r.WriteBool(1014, false);
    SavedDigitsInput in;
    in.timeNotation = 3;
    in.statistic[0] = 1;
    ReadDigitsInput(r, in);
    EXPECT_EQ(in.timeNotation, 0);  // beyond the seven notations
    const uint8_t statistic[5] = {0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(in.statistic, statistic, 5), 0);  // one statistic at most
    EXPECT_EQ(in.showUnits, 0);
    EXPECT_EQ(in.showNames, 1);
}

}  // namespace
