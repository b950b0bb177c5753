// The 64-record channel table: find or take by (kind, channel).
#include <gtest/gtest.h>

#include "drivers/ChannelTable.h"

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
    for (int i = 0; i < 61; ++i) ASSERT_GE(t.FindOrTake(5, i, &isNew), 0);
    EXPECT_EQ(t.FindOrTake(5, 100, &isNew), -1);  // all 64 used
    EXPECT_EQ(t.Get(64), nullptr);
    EXPECT_EQ(t.Get(-7), nullptr);
}

TEST(ChannelTable, CopyDriverTextCuts) {
    char16_t out[3] = {u'x', u'x', u'x'};
    CopyDriverText(out, 3, u"Ardix");
    EXPECT_EQ(std::u16string(out), u"Ar");
}
