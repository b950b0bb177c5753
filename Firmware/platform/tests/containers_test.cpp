// The hash table, sorted list, their iterators and the packing buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fw/platform/containers.h"

namespace fw {
namespace {

void* V(uintptr_t n) { return reinterpret_cast<void*>(n); }

// Reads from the iterator's present position to the end and leaves it exhausted, so a second
// listing needs Reset or a new iterator.
std::vector<uint32_t> Keys(ContainerIterator& it) {
    std::vector<uint32_t> keys;
    while (it.Next()) keys.push_back(it.Key());
    return keys;
}

TEST(FwContainers, HashTableBucketsAndOrder) {
    HashTable t;
    ASSERT_TRUE(t.Insert(17, V(170)));
    ASSERT_TRUE(t.Insert(1, V(10)));
    ASSERT_TRUE(t.Insert(2, V(20)));
    ASSERT_TRUE(t.Insert(33, V(330)));
    // Keys 1, 17 and 33 share bucket 1, which gives the order and removal checks below a chain of
    // three.
    EXPECT_EQ(HashTable::BucketOf(1), HashTable::BucketOf(17));
    EXPECT_EQ(t.Find(1), V(10));
    EXPECT_EQ(t.Find(17), V(170));
    // A duplicate key is refused: the first value stays and the count remains 4.
    EXPECT_FALSE(t.Insert(17, V(999)));
    EXPECT_EQ(t.GetCount(), 4u);
    EXPECT_EQ(t.Find(17), V(170));
    // Bucket by bucket, each bucket in insertion order.
    auto it = t.NewIterator();
    // A new iterator stands before the first entry, so Next has to succeed before Key or Value is
    // read.
    EXPECT_EQ(it->Current(), nullptr);
    EXPECT_EQ(Keys(*it), (std::vector<uint32_t>{17, 1, 33, 2}));
    EXPECT_FALSE(it->Next());
    it->Reset();
    ASSERT_TRUE(it->Next());
    EXPECT_EQ(it->Value(), V(170));

    EXPECT_EQ(t.Remove(5), nullptr);
    EXPECT_EQ(t.Remove(1), V(10));  // the middle of bucket 1
    EXPECT_EQ(t.Remove(2), V(20));  // the only entry of bucket 2
    EXPECT_EQ(t.BucketHead(2), nullptr);
    EXPECT_EQ(t.GetCount(), 2u);
    // The old iterator stands on 17, so listing with it would start at 33. The new one shows that
    // 17 and 33 stayed linked after 1 was taken from between them.
    it = t.NewIterator();
    EXPECT_EQ(Keys(*it), (std::vector<uint32_t>{17, 33}));
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0u);
    EXPECT_EQ(t.Find(17), nullptr);
}

// A subclass may compare keys its own way (the run table does).
struct LowByteTable : HashTable {
    // 0x101, 0x201 and 0x301 all have low byte 1, so they count as one key. Both Insert's
    // duplicate check and Find have to go through this override. BucketOf is static and unaffected
    // by it, so keys meant to be equal must also share a bucket.
    bool KeyEquals(uint32_t a, uint32_t b) override { return (a & 0xFF) == (b & 0xFF); }
};

TEST(FwContainers, HashTableSubclassKeyEquals) {
    LowByteTable t;
    ASSERT_TRUE(t.Insert(0x101, V(1)));
    EXPECT_FALSE(t.Insert(0x201, V(2)));
    EXPECT_EQ(t.Find(0x301), V(1));
}

TEST(FwContainers, SortedListOrderFindAndRemove) {
    SortedList l;
    // Unlike the hash table, the list takes equal keys. Values 51 and 52 show that they keep
    // insertion order.
    for (auto [k, v] : std::vector<std::pair<uint32_t, uintptr_t>>{{5, 51}, {3, 30}, {5, 52}, {1, 10}})
        ASSERT_TRUE(l.Insert(k, V(v)));
    auto it = l.NewIterator();
    std::vector<void*> values;
    while (it->Next()) values.push_back(it->Value());
    EXPECT_EQ(values, (std::vector<void*>{V(10), V(30), V(51), V(52)}));

    // FindAbove is strictly greater: 3 skips its own entry and gives the first 5, and 5 finds
    // nothing although two entries hold that key.
    EXPECT_EQ(l.FindAbove(3), V(51));
    EXPECT_EQ(l.FindAbove(0), V(10));
    EXPECT_EQ(l.FindAbove(5), nullptr);
    EXPECT_EQ(l.Remove(5), V(51));  // the first of the two
    EXPECT_EQ(l.Remove(4), nullptr);
    it = l.NewIterator();
    ASSERT_TRUE(it->Next());
    ASSERT_TRUE(it->Next());
    l.RemovePair(it->Current());  // key 3
    it = l.NewIterator();
    EXPECT_EQ(Keys(*it), (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(l.GetCount(), 2u);
    // Unsigned order.
    ASSERT_TRUE(l.Insert(0x80000000u, V(8)));
    // Compared as signed, 0x80000000 would be negative and sort ahead of key 1 instead of at the
    // tail.
    EXPECT_EQ(l.Tail()->pair.key, 0x80000000u);
}

TEST(FwContainers, SortedListIteratorMoves) {
    SortedList l;
    for (uint32_t k : {10u, 20u, 20u, 30u}) ASSERT_TRUE(l.Insert(k, V(k)));
    auto it = l.NewIterator();
    // First and Last only with a current entry.
    EXPECT_FALSE(it->First());
    EXPECT_FALSE(it->Last());
    EXPECT_FALSE(it->Prev());
    ASSERT_TRUE(it->Next());
    ASSERT_TRUE(it->Last());
    EXPECT_EQ(it->Key(), 30u);
    ASSERT_TRUE(it->Prev());
    EXPECT_EQ(it->Key(), 20u);
    ASSERT_TRUE(it->First());
    EXPECT_EQ(it->Key(), 10u);
    // Stepping back from the first entry fails and also clears the current entry, leaving the
    // iterator as it was when new.
    EXPECT_FALSE(it->Prev());
    EXPECT_EQ(it->Current(), nullptr);

    struct Seek {
        uint32_t key;
        bool hasNext;
        uint32_t next;  // the key the following Next gives
    };
    // One iterator serves every case, so SeekAfter must not depend on where the last Next left it,
    // even at the end of the list. Seeking 15 makes the first 20 next; seeking 5 puts it before
    // 10.
    for (const Seek& s :
         {Seek{15, true, 20}, Seek{20, true, 20}, Seek{5, true, 10}, Seek{30, false, 0}, Seek{31, false, 0}}) {
        SCOPED_TRACE(s.key);
        it->SeekAfter(s.key);
        ASSERT_EQ(it->Next(), s.hasNext);
        if (s.hasNext) {
            EXPECT_EQ(it->Key(), s.next);
        }
    }
    // SeekAfter(20) stands on the first 20: the next entry is the second 20, then 30.
    it->SeekAfter(20);
    ASSERT_TRUE(it->Next());
    ASSERT_TRUE(it->Next());
    EXPECT_EQ(it->Key(), 30u);
    // Past every key: Prev gives the tail.
    it->SeekAfter(99);
    // Had the seek stopped on the tail itself, Prev would give 20.
    ASSERT_TRUE(it->Prev());
    EXPECT_EQ(it->Key(), 30u);
}

TEST(FwContainers, SortedListFromIterator) {
    HashTable t;
    for (uint32_t k : {33u, 2u, 17u, 1u}) t.Insert(k, V(k));
    auto source = t.NewIterator();
    // The table yields 33, 17, 1, 2 (bucket 1 in insertion order, then bucket 2), so the ascending
    // result comes from the list's own sorting.
    SortedList l(*source);
    auto it = l.NewIterator();
    EXPECT_EQ(Keys(*it), (std::vector<uint32_t>{1, 2, 17, 33}));
    EXPECT_EQ(l.FindAbove(2), V(17));
}

TEST(FwContainers, PackBufferNumbers) {
    uint8_t block[12] = {};
    PackBuffer p(block, sizeof block);
    p.PutU8(0xAB);
    p.PutU16(0x1234);
    p.PutU32(0xDEADBEEF);
    p.PutU16(0x5678, 9);  // at an offset: the cursor stays
    EXPECT_EQ(p.GetOffset(), 7u);
    // -1.5 × 65536 is -98304, or 0xFFFE8000, stored low byte first at 7 to 10. It overwrites the
    // 0x5678 put at 9, which is why that value is absent from the expected bytes.
    p.PutFixed16(-1.5);
    EXPECT_FALSE(p.IsOverflow());
    const uint8_t expected[12] = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x00, 0x80, 0xFE, 0xFF, 0x00};
    EXPECT_EQ(std::memcmp(block, expected, 12), 0);
    p.PutU8(1);  // 1 byte left
    EXPECT_FALSE(p.IsOverflow());

    // PutU32 with 3 bytes left: overflow, the cursor and the bytes stay; a later operation still checks
    // its own room.
    uint8_t small[7] = {};
    PackBuffer q(small, sizeof small);
    q.PutU32(1);
    q.PutU32(0xFFFFFFFF);
    EXPECT_TRUE(q.IsOverflow());
    EXPECT_EQ(q.GetOffset(), 4u);
    EXPECT_EQ(small[4], 0);
    // The overflow flag is already set, yet two bytes fit at 4, so this write goes through and
    // moves the cursor.
    q.PutU16(0x0102);
    EXPECT_EQ(q.GetOffset(), 6u);
    q.PutU16(1, 6);  // at 6 needs 8 bytes
    EXPECT_EQ(small[6], 0);

    PackBuffer r(block, sizeof block);
    EXPECT_EQ(r.GetU8(), 0xAB);
    EXPECT_EQ(r.GetU16(), 0x1234);
    EXPECT_EQ(r.GetU32(), 0xDEADBEEFu);
    EXPECT_DOUBLE_EQ(r.GetFixed16(), -1.5);
    EXPECT_FALSE(r.IsOverflow());
    // Four bytes are wanted and one is left. The cursor stays at 11, so the GetU8 below still
    // reads the final 1.
    EXPECT_EQ(r.GetU32(), 0u);  // a failed read gives 0
    EXPECT_TRUE(r.IsOverflow());
    EXPECT_EQ(r.GetU8(), 1);
    uint8_t none = 7;
    r.GetBytes(&none, 0);
    EXPECT_EQ(none, 7);
}

TEST(FwContainers, PackBufferTexts) {
    struct Put {
        const char* text;
        // Counts the terminator; 0 means no limit but the room. Both limits report overflow and
        // leave no terminator, but they cut differently: "abc" with max 3 writes two characters,
        // with room 3 all three.
        int max;
        uint32_t room;
        std::vector<uint8_t> bytes;
        bool overflow;
    };
    for (const Put& c : {Put{"abc", 0, 8, {'a', 'b', 'c', 0}, false}, Put{"abc", 3, 8, {'a', 'b'}, true},
                         Put{"abc", 4, 8, {'a', 'b', 'c', 0}, false}, Put{"abc", 0, 3, {'a', 'b', 'c'}, true},
                         Put{"", 0, 1, {0}, false}}) {
        SCOPED_TRACE(c.text + std::to_string(c.max) + "/" + std::to_string(c.room));
        // The nonzero fill makes a terminator that was never written show up in the comparison.
        std::vector<uint8_t> block(c.room, 0xEE);
        PackBuffer p(block.data(), c.room);
        p.PutText8(c.text, c.max);
        EXPECT_EQ(p.IsOverflow(), c.overflow);
        EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + p.GetOffset()), c.bytes);
    }

    struct Get {
        std::vector<uint8_t> bytes;
        // Bytes to take at most, including the place of the terminator: with 3, "hello" gives "he"
        // while the cursor moves 3. It must not exceed the 8 bytes of out. If the data ends first
        // with no NUL, the last byte is left unread and overflow is set: "hi" gives "h", cursor 1.
        int max;
        const char* text;
        uint32_t cursor;
        bool overflow;
    };
    for (const Get& c :
         {Get{{'h', 'e', 'l', 'l', 'o'}, 3, "he", 3, false}, Get{{'h', 'i', 0, 'x'}, 8, "hi", 3, false},
          Get{{'h', 'i', 0}, 8, "hi", 3, false}, Get{{'h', 'i'}, 8, "h", 1, true}, Get{{'a', 'b'}, 0, "", 0, false}}) {
        SCOPED_TRACE(c.text);
        PackBuffer p(const_cast<uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()));
        char out[8] = {};
        p.GetText8(out, c.max);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(p.GetOffset(), c.cursor);
        EXPECT_EQ(p.IsOverflow(), c.overflow);
    }

    // UTF-16 texts and the strings round trip.
    uint8_t block[64] = {};
    PackBuffer w(block, sizeof block);
    w.PutText(u"\u00e9t\u00e9");
    w.PutString(WString(u"Kanal"));
    w.PutString8(WString(u"abc"));
    EXPECT_FALSE(w.IsOverflow());
    // Two bytes a character plus a terminator: 4 × 2 for the first text, 6 × 2 for "Kanal", then 4
    // single bytes for "abc".
    EXPECT_EQ(w.GetOffset(), 8u + 12u + 4u);
    EXPECT_EQ(block[0], 0xE9);
    PackBuffer r(block, sizeof block);
    char16_t text[3];
    r.GetText(text, 3);  // two characters fit, the third is skipped
    EXPECT_EQ(std::u16string(text), u"\u00e9t");
    EXPECT_EQ(r.GetOffset(), 6u);
    // Steps over the terminator at bytes 6 and 7 that the shortened read left, so GetString starts
    // at 8.
    r.GetU16();
    WString s;
    r.GetString(s);
    EXPECT_EQ(s, u"Kanal");
    r.GetString8(s);
    EXPECT_EQ(s, u"abc");
}

TEST(FwContainers, FloatAsDoubleStoresBack) {
    float f = 1.25f;
    {
        // The changed double reaches f only when d is destroyed, so the inner scope must close
        // before f is checked. 0.1 is rounded to float on the way back.
        FloatAsDouble d(f);
        EXPECT_EQ(*d.Value(), 1.25);
        *d.Value() = 0.1;
    }
    EXPECT_EQ(f, 0.1f);
}

}  // namespace
}  // namespace fw
