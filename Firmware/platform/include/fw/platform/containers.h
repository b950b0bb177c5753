// Small containers of the firmware: a 16-bucket hash table and a key-ordered list of (key, pointer)
// pairs with their iterators, a cursor for packing binary records into a fixed block, and a double view
// of a float member for the record readers. The containers own their nodes and pairs, never the values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fw/string/wstring.h"

namespace fw {

struct ContainerPair {
    void* value = nullptr;
    uint32_t key = 0;
};

// A new or reset iterator stands before the first entry; Next moves on and says whether there is one.
class ContainerIterator {
public:
    virtual ~ContainerIterator() = default;
    virtual ContainerPair* Current() = 0;
    virtual bool Next() = 0;
    virtual void Reset() = 0;
    virtual uint32_t Key();
    virtual void* Value();
};

struct ContainerNode {
    ContainerNode* next = nullptr;
    ContainerNode* prev = nullptr;
    ContainerPair pair;
};

// Keys map to bucket key & 15; each bucket keeps its entries in insertion order.
class HashTable {
public:
    static constexpr int kBuckets = 16;

    HashTable() = default;
    virtual ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    virtual void Clear();
    virtual uint32_t GetCount() const { return count_; }
    // Iterates bucket 0 to 15, each bucket in list order.
    virtual std::unique_ptr<ContainerIterator> NewIterator();
    // False when the key is present or memory is short; else appended to the end of its bucket.
    virtual bool Insert(uint32_t key, void* value);
    virtual void* Remove(uint32_t key);
    virtual void* Find(uint32_t key);
    virtual bool KeyEquals(uint32_t a, uint32_t b) { return a == b; }

    static int BucketOf(uint32_t key) { return static_cast<int>(key & (kBuckets - 1)); }
    ContainerNode* BucketHead(int bucket) const { return buckets_[bucket]; }

private:
    ContainerNode* FindNode(uint32_t key);

    ContainerNode* buckets_[kBuckets] = {};
    uint32_t count_ = 0;
};

class SortedListIterator;

// Pairs in ascending unsigned key order; equal keys keep their insertion order.
class SortedList {
public:
    SortedList() = default;
    // Every (key, value) the iterator yields from where it stands.
    explicit SortedList(ContainerIterator& source);
    virtual ~SortedList();
    SortedList(const SortedList&) = delete;
    SortedList& operator=(const SortedList&) = delete;

    virtual void Clear();
    virtual uint32_t GetCount() const { return count_; }
    virtual std::unique_ptr<SortedListIterator> NewIterator();
    // Placed before the first entry with a greater key; false when memory is short.
    virtual bool Insert(uint32_t key, void* value);
    // The first entry with that key.
    virtual void* Remove(uint32_t key);
    // The value of the first entry whose key is greater.
    virtual void* FindAbove(uint32_t key);
    virtual int Compare(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
    // Unlinks the node that holds this pair (a pair from this list's iterator).
    void RemovePair(ContainerPair* pair);

    ContainerNode* Head() const { return head_; }
    ContainerNode* Tail() const { return tail_; }

private:
    void Unlink(ContainerNode* node);

    uint32_t count_ = 0;
    ContainerNode* head_ = nullptr;
    ContainerNode* tail_ = nullptr;
};

class SortedListIterator : public ContainerIterator {
public:
    explicit SortedListIterator(const SortedList& list) : list_(list) {}
    ContainerPair* Current() override;
    bool Next() override;
    void Reset() override;
    bool Prev();
    // Move to the head or the tail, only while the iterator has a current entry.
    bool First();
    bool Last();
    // The next Next gives the first entry whose key is greater than `key`; without one Next reports the
    // end and Prev gives the tail.
    void SeekAfter(uint32_t key);

private:
    enum class Place : uint8_t { kBefore, kAt, kAfter };
    const SortedList& list_;
    Place place_ = Place::kBefore;
    ContainerNode* node_ = nullptr;
};

// A cursor over a caller's block; values little-endian, unaligned. An operation that does not fit sets
// the overflow flag: a number is then neither written nor read (a read gives 0), text operations keep
// what they moved before.
class PackBuffer {
public:
    PackBuffer() = default;
    PackBuffer(void* block, uint32_t length) { Init(block, length); }
    void Init(void* block, uint32_t length);

    void PutU8(uint8_t v);
    // at >= 0: written at start + at, the cursor stays.
    void PutU16(uint16_t v, int32_t at = -1);
    void PutU32(uint32_t v, int32_t at = -1);
    void PutFixed16(double v);
    // The characters and a NUL; with max > 0 at most max - 1 characters fit.
    void PutText8(const char* text, int max = 0);
    void PutText(const char16_t* text, int max = 0);
    void PutString8(const WString& text);
    void PutString(const WString& text);
    void PutBytes(const void* data, uint32_t n);

    uint8_t GetU8();
    uint16_t GetU16();
    uint32_t GetU32();
    double GetFixed16();
    // Copies until a NUL or max - 1 characters, then skips one more byte (the NUL or the character that
    // did not fit); the output is NUL-terminated; max 0 copies nothing.
    void GetText8(char* buffer, int max);
    void GetText(char16_t* buffer, int max);
    void GetString8(WString& text);
    void GetString(WString& text);
    void GetBytes(void* destination, uint32_t n);

    bool IsOverflow() const { return overflow_; }
    uint32_t GetOffset() const { return static_cast<uint32_t>(cursor_ - start_); }
    uint32_t GetRemaining() const { return static_cast<uint32_t>(end_ - cursor_); }

private:
    bool Room(size_t n) const { return static_cast<size_t>(end_ - cursor_) >= n; }
    uint8_t* Place(int32_t at, uint32_t n);
    const uint8_t* Take(uint32_t n);

    uint8_t* start_ = nullptr;
    uint8_t* cursor_ = nullptr;
    uint8_t* end_ = nullptr;
    bool overflow_ = false;
};

// Reads a double field into a float member: Value() goes to the reader, the destructor stores it back.
class FloatAsDouble {
public:
    explicit FloatAsDouble(float& target) : target_(target), value_(static_cast<double>(target)) {}
    ~FloatAsDouble() { target_ = static_cast<float>(value_); }
    FloatAsDouble(const FloatAsDouble&) = delete;
    FloatAsDouble& operator=(const FloatAsDouble&) = delete;
    double* Value() { return &value_; }

private:
    float& target_;
    double value_;
};

}  // namespace fw
