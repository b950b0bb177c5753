// The 64-record channel table: find or take by (kind, channel).
#include <gtest/gtest.h>

#include "drivers/ChannelTable.h"
#include "recording_services.h"

// Records are told apart by kind and channel together, so (1, 2) and (2, 2) get different ids
// while a repeated pair gets its old one back.
TEST(ChannelTable, FindOrTakeReusesThePairAndFillsUp) {
    ChannelTable t;
    bool isNew = false;
    EXPECT_EQ(t.FindOrTake(1, 2, &isNew), 0);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(t.FindOrTake(2, 2, &isNew), 1);
    EXPECT_EQ(t.FindOrTake(1, 2, &isNew), 0);
    EXPECT_FALSE(isNew);
    // Asking takes nothing.
    EXPECT_EQ(t.Find(3, 0), -1);
    EXPECT_EQ(t.FindOrTake(3, 0, &isNew), 2);
    t.Free(1);
    EXPECT_EQ(t.Get(1), nullptr);
    EXPECT_EQ(t.FindOrTake(4, 0, &isNew), 1);  // the first free record
    // Records 0, 1 and 2 are in use, so 61 more make 64.
    for (int i = 0; i < 61; ++i) ASSERT_GE(t.FindOrTake(5, i, &isNew), 0);
    EXPECT_EQ(t.FindOrTake(5, 100, &isNew), -1);  // all 64 used
    EXPECT_EQ(t.Get(64), nullptr);
    EXPECT_EQ(t.Get(-7), nullptr);
}

TEST(ChannelTable, CopyDriverTextCuts) {
    // Filled with x so that a missing terminator would show: size 3 leaves room for two characters
    // and the end.
    char16_t out[3] = {u'x', u'x', u'x'};
    CopyDriverText(out, 3, u"Ardix");
    EXPECT_EQ(std::u16string(out), u"Ar");
}

TEST(ChannelTable, TheHostHearsOfNewChangedAndRemovedRecords) {
    ChannelTable t;
    driver_test::RecordingServices host;
    bool isNew = false;
    const int id = t.FindOrTake(DriverChannelKind::Counter, 1, &isNew);
    EXPECT_EQ(t.Announce(id, &host), 0);
    // The index the host gave in answer to Add is kept in the record; the later Update and Remove
    // calls name the record by it, here 100 and not 0.
    EXPECT_EQ(t.records[id].hostIndex, 100 + id);
    EXPECT_EQ(t.Update(id, &host), 0);
    EXPECT_TRUE(t.Remove(DriverChannelKind::Counter, 1, &host));
    EXPECT_FALSE(t.Remove(DriverChannelKind::Counter, 1, &host));  // gone: nobody told twice
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Add 0", "Update 100", "Remove 100"}));
    EXPECT_EQ(t.Get(id), nullptr);
    // Without services nothing is told and nothing fails.
    const int again = t.FindOrTake(DriverChannelKind::Analog, 0, &isNew);
    EXPECT_EQ(t.Announce(again, nullptr), 0);
    // -1 marks a record the host does not know.
    EXPECT_EQ(t.records[again].hostIndex, -1);
    EXPECT_TRUE(t.Remove(DriverChannelKind::Analog, 0, nullptr));
}

TEST(ChannelRecord, AxesAndAnalogRanges) {
    ChannelRecord r;
    channel_record::SetTimeAxis(r, 0, 0);
    EXPECT_EQ(r.axis1.upperLimit, 10.0);
    EXPECT_EQ(r.axis1.lowerLimit, 0.0);
    EXPECT_EQ(r.axis1.resolution, 0.0001);
    // Kind 1 is what SetTimeAxis uses when the caller passes none.
    EXPECT_EQ(r.axis1.kind, 1);
    channel_record::SetAxis(r.axis2, 0, 0, 32000, -32000, 1, 4);
    EXPECT_EQ(r.axis2.upperLimit, 32000.0);
    EXPECT_EQ(r.axis2.lowerLimit, -32000.0);
    EXPECT_EQ(r.axis2.kind, 4);
    // +-10 V over the gain in 5 mV steps over the gain; below 1 the gain is 1.
    const struct {
        int gain;
        double upper, lower, resolution;
    } cases[] = {
        {1, 10, -10, 0.005}, {10, 1, -1, 0.0005}, {100, 0.1, -0.1, 0.00005}, {0, 10, -10, 0.005}, {-3, 10, -10, 0.005}};
    for (const auto& c : cases) {
        // One axis is used for all the cases, so each call must overwrite the limits of the one
        // before. Gain 10 gives 10 / 10 = 1 V and 0.005 / 10 = 0.0005 V; gains 0 and -3 count as
        // 1.
        channel_record::SetAnalogRange(r.axis2, c.gain);
        EXPECT_DOUBLE_EQ(r.axis2.upperLimit, c.upper) << c.gain;
        EXPECT_DOUBLE_EQ(r.axis2.lowerLimit, c.lower) << c.gain;
        EXPECT_DOUBLE_EQ(r.axis2.resolution, c.resolution) << c.gain;
        // Still the 4 given to SetAxis above.
        EXPECT_EQ(r.axis2.kind, 4) << c.gain;  // the range leaves the kind alone
    }
}

// Byte 0xE9 becomes U+00E9 directly, with no multi-byte decoding. Size 6 keeps five characters and
// the terminator, so the text ends after the first 1.
TEST(ChannelTable, CopyBoxTextTakesEachByteAsACharacter) {
    char16_t out[6] = {};
    CopyBoxText(out, 6, "QX\xE9-1190");
    EXPECT_EQ(std::u16string(out), std::u16string(u"QX\u00E9-1"));
}
