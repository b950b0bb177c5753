/*
 * Exercises a byte ring buffer through its public calls alone: a full buffer, arrival order across
 * the wrap, reads cut to whole units, reset, and a buffer without storage. The tests build their
 * own small buffers, so no state passes between them. Block reads whose content matters go through
 * one helper, which checks success and returns just the bytes delivered.
 */
#include "acquisition/link/RingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The vector is one byte longer than asked, so it has storage even for length 0, and is then cut
// to the reported count. A Read that left the count at -1 would make the resize throw.
std::vector<uint8_t> Drain(RingBuffer& b, int length, int unit = 1) {
    std::vector<uint8_t> out(size_t(length) + 1, 0xEE);
    int got = -1;
    EXPECT_TRUE(b.Read(out.data(), length, &got, unit));
    out.resize(size_t(got));
    return out;
}

TEST(RingBufferTest, FullBufferHoldsEveryByteAndRefusesMore) {
    RingBuffer b(4);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    int written = -1;
    EXPECT_TRUE(b.Write(bytes, 4, &written));
    EXPECT_EQ(written, 4);
    EXPECT_TRUE(b.IsFull());
    EXPECT_FALSE(b.Put(9));
    EXPECT_EQ(b.GetCount(), 4);
    EXPECT_EQ(Drain(b, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    // A write that does not fit stores what fits, in order, and says how much.
    EXPECT_FALSE(b.Write(bytes, 6, &written));
    EXPECT_EQ(written, 4);
    EXPECT_EQ(Drain(b, 10), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(b.Write(bytes, 0, &written));
    EXPECT_EQ(written, 0);
}

TEST(RingBufferTest, WrapKeepsArrivalOrder) {
    RingBuffer b(4);
    const uint8_t first[] = {1, 2, 3}, second[] = {4, 5, 6};
    ASSERT_TRUE(b.Write(first, 3));
    // One byte, 3, stays behind, so the next three fill the buffer to exactly 4.
    EXPECT_EQ(Drain(b, 2), (std::vector<uint8_t>{1, 2}));
    ASSERT_TRUE(b.Write(second, 3));  // wraps the write position
    EXPECT_EQ(Drain(b, 4), (std::vector<uint8_t>{3, 4, 5, 6}));
    EXPECT_TRUE(b.IsEmpty());
    // Put and Get wrap the same way.
    for (uint8_t i = 10; i < 13; ++i) ASSERT_TRUE(b.Put(i));
    uint8_t x = 0;
    ASSERT_TRUE(b.Get(&x));
    EXPECT_EQ(x, 10);
    // Two bytes are still held here, so the refusal comes from the null pointer, not from
    // emptiness.
    EXPECT_FALSE(b.Get(nullptr));
}

TEST(RingBufferTest, ReadsTakeWholeUnitsOnly) {
    struct Case {
        int held, length, unit, expected;
    } cases[] = {
        {8, 10, 3, 6},  // 2 bytes of an incomplete unit stay
        {3, 10, 4, 0},  // less than one unit: nothing, still success
        {8, 5, 2, 4},   // the length also cuts to whole units
        {0, 4, 1, 0},   // empty
    };
    // First case: 8 held, 10 asked, unit 3 gives 8 - 8 % 3 = 6 delivered, 2 kept.
    for (const Case& c : cases) {
        RingBuffer b(16);
        for (int i = 0; i < c.held; ++i) ASSERT_TRUE(b.Put(uint8_t(i)));
        std::vector<uint8_t> got = Drain(b, c.length, c.unit);
        EXPECT_EQ(int(got.size()), c.expected) << c.held << "/" << c.length << "/" << c.unit;
        EXPECT_EQ(b.GetCount(), c.held - c.expected);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
    }
    RingBuffer b(4);
    ASSERT_TRUE(b.Put(1));
    int got = -1;
    EXPECT_FALSE(b.Read(nullptr, 1, &got, 1));  // a null destination takes nothing
    EXPECT_EQ(got, 0);
    EXPECT_EQ(b.GetCount(), 1);
    EXPECT_FALSE(b.Read(nullptr, 1, &got, 0));  // no unit of 0
}

TEST(RingBufferTest, ResetEmptiesAFullBuffer) {
    RingBuffer b(4);
    const uint8_t bytes[] = {1, 2, 3, 4};
    ASSERT_TRUE(b.Write(bytes, 4));
    EXPECT_EQ(b.Reset(), 0);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_FALSE(b.IsFull());
    EXPECT_TRUE(b.Write(bytes, 4));
}

TEST(RingBufferTest, FailedAllocationIsReportedAndNeverUsed) {
    // A negative capacity stands for storage that could not be had.
    RingBuffer b(-1);
    EXPECT_FALSE(b.IsAllocated());
    EXPECT_EQ(b.GetCapacity(), 0);
    const uint8_t byte = 1;
    int written = -1;
    EXPECT_FALSE(b.Write(&byte, 1, &written));
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(b.Put(1));
    EXPECT_TRUE(RingBuffer(262144).IsAllocated());
}

}  // namespace
