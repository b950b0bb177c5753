// The firmware's hash table, sorted list, their iterators and the packing buffer.
#include "fw/platform/containers.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "platform/bytes.h"

namespace fw {

using platform::LoadLe16;
using platform::LoadLe32;
using platform::LoadLe64;
using platform::StoreLe16;
using platform::StoreLe32;
using platform::StoreLe64;

// Keeps key and value pairs in a chained hash table and in a list ordered by key, and packs values
// into a caller's byte block and reads them back. Both containers link the same node type and free
// their nodes but not the values in them. Their iterators start before the first entry, so Next
// must succeed before Key or Value gives more than 0 or null. Packing and unpacking share one
// cursor, and an access that does not fit sets overflow_, so a run of calls can be checked once at
// its end.
uint32_t ContainerIterator::Key() {
    ContainerPair* pair = Current();
    return pair ? pair->key : 0;
}

void* ContainerIterator::Value() {
    ContainerPair* pair = Current();
    return pair ? pair->value : nullptr;
}

namespace {

// Holds a reference to the table and a pointer to the current node, so the table must outlive it.
// Removing the entry it stands on would leave Next reading a freed node.
class HashTableIterator : public ContainerIterator {
public:
    explicit HashTableIterator(const HashTable& table) : table_(table) {}
    ContainerPair* Current() override { return node_ ? &node_->pair : nullptr; }
    bool Next() override {
        if (done_) return false;
        if (node_)
            node_ = node_->next;
        else
            bucket_ = 0, node_ = table_.BucketHead(0);
        while (!node_ && bucket_ + 1 < HashTable::kBuckets) node_ = table_.BucketHead(++bucket_);
        done_ = node_ == nullptr;
        return !done_;
    }
    void Reset() override { node_ = nullptr, bucket_ = 0, done_ = false; }

private:
    const HashTable& table_;
    ContainerNode* node_ = nullptr;
    int bucket_ = 0;
    // node_ is null both before the first Next and after the last entry, and this tells the two
    // apart. Without it, a Next after the end would start again at bucket 0.
    bool done_ = false;
};

}  // namespace

HashTable::~HashTable() { HashTable::Clear(); }

void HashTable::Clear() {
    for (ContainerNode*& head : buckets_) {
        while (head) {
            ContainerNode* next = head->next;
            delete head;
            head = next;
        }
    }
    count_ = 0;
}

std::unique_ptr<ContainerIterator> HashTable::NewIterator() { return std::make_unique<HashTableIterator>(*this); }

// Searches one chain, which works only as long as keys that KeyEquals treats as equal get the same
// BucketOf.
ContainerNode* HashTable::FindNode(uint32_t key) {
    for (ContainerNode* n = buckets_[BucketOf(key)]; n; n = n->next)
        if (KeyEquals(n->pair.key, key)) return n;
    return nullptr;
}

// The walk that looks for a duplicate also finds the tail, so a chain keeps its insertion order.
// False means either no memory or a key already present; in both cases the table is unchanged and
// the value stays with the caller.
bool HashTable::Insert(uint32_t key, void* value) {
    auto* node = new (std::nothrow) ContainerNode;
    if (!node) return false;
    node->pair = {value, key};
    ContainerNode*& head = buckets_[BucketOf(key)];
    if (!head) {
        head = node;
    } else {
        ContainerNode* last = head;
        for (ContainerNode* n = head; n; n = n->next) {
            if (KeyEquals(n->pair.key, key)) {
                delete node;
                return false;
            }
            last = n;
        }
        last->next = node;
        node->prev = last;
    }
    ++count_;
    return true;
}

// Hands the value back because the table does not free it. A null result can mean a missing key or
// a stored null.
void* HashTable::Remove(uint32_t key) {
    ContainerNode* node = FindNode(key);
    if (!node) return nullptr;
    if (node->prev)
        node->prev->next = node->next;
    else
        buckets_[BucketOf(node->pair.key)] = node->next;
    if (node->next) node->next->prev = node->prev;
    void* value = node->pair.value;
    delete node;
    --count_;
    return value;
}

void* HashTable::Find(uint32_t key) {
    ContainerNode* node = FindNode(key);
    return node ? node->pair.value : nullptr;
}

// Begins with the entry after the one the source stands on, and leaves the source at its end.
SortedList::SortedList(ContainerIterator& source) {
    while (source.Next()) Insert(source.Key(), source.Value());
}

SortedList::~SortedList() { SortedList::Clear(); }

void SortedList::Clear() {
    while (head_) {
        ContainerNode* next = head_->next;
        delete head_;
        head_ = next;
    }
    tail_ = nullptr;
    count_ = 0;
}

std::unique_ptr<SortedListIterator> SortedList::NewIterator() { return std::make_unique<SortedListIterator>(*this); }

// Equal keys are allowed, and a new one goes behind those already there: inserting 5, 3, 5 gives
// 3, 5, 5 with the later 5 last. above is the first entry with a greater key, or null when the
// node becomes the tail.
bool SortedList::Insert(uint32_t key, void* value) {
    auto* node = new (std::nothrow) ContainerNode;
    if (!node) return false;
    node->pair = {value, key};
    ContainerNode* above = head_;
    while (above && Compare(above->pair.key, key) <= 0) above = above->next;
    node->next = above;
    node->prev = above ? above->prev : tail_;
    if (node->prev)
        node->prev->next = node;
    else
        head_ = node;
    if (above)
        above->prev = node;
    else
        tail_ = node;
    ++count_;
    return true;
}

// Frees the node, so a caller that needs the value must read it first, as Remove does.
void SortedList::Unlink(ContainerNode* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail_ = node->prev;
    delete node;
    --count_;
}

void* SortedList::Remove(uint32_t key) {
    for (ContainerNode* n = head_; n; n = n->next) {
        if (Compare(n->pair.key, key) == 0) {
            void* value = n->pair.value;
            Unlink(n);
            return value;
        }
    }
    return nullptr;
}

// Strictly above: with keys 10 and 20, asking for 10 gives the value of 20, and asking for 20
// gives null.
void* SortedList::FindAbove(uint32_t key) {
    for (ContainerNode* n = head_; n; n = n->next)
        if (Compare(n->pair.key, key) > 0) return n->pair.value;
    return nullptr;
}

// Compares addresses, not keys, since several entries may share a key.
void SortedList::RemovePair(ContainerPair* pair) {
    for (ContainerNode* n = head_; n; n = n->next) {
        if (&n->pair == pair) {
            Unlink(n);
            return;
        }
    }
}

// node_ is set exactly while place_ is kAt. Before and after the list it is null, and place_
// decides whether Next starts at the head or Prev at the tail.
ContainerPair* SortedListIterator::Current() { return place_ == Place::kAt ? &node_->pair : nullptr; }

bool SortedListIterator::Next() {
    if (place_ == Place::kAfter) return false;
    node_ = place_ == Place::kBefore ? list_.Head() : node_->next;
    place_ = node_ ? Place::kAt : Place::kAfter;
    return node_ != nullptr;
}

bool SortedListIterator::Prev() {
    if (place_ == Place::kBefore) return false;
    node_ = place_ == Place::kAfter ? list_.Tail() : node_->prev;
    place_ = node_ ? Place::kAt : Place::kBefore;
    return node_ != nullptr;
}

void SortedListIterator::Reset() { place_ = Place::kBefore, node_ = nullptr; }

bool SortedListIterator::First() {
    if (place_ != Place::kAt || !list_.Head()) return false;
    node_ = list_.Head();
    return true;
}

bool SortedListIterator::Last() {
    if (place_ != Place::kAt || !list_.Tail()) return false;
    node_ = list_.Tail();
    return true;
}

// With keys 10, 20 and 30, seeking 20 stands on 20 and seeking 15 stands on 10, so Next gives 30
// and 20. Seeking 5 stands before the list, and seeking 40 stands after it, where Next fails.
void SortedListIterator::SeekAfter(uint32_t key) {
    ContainerNode* n = list_.Head();
    while (n && n->pair.key < key) n = n->next;
    if (!n) {
        place_ = Place::kAfter, node_ = nullptr;
        return;
    }
    // Stand on the entry before the one the next Next must give.
    node_ = n->pair.key > key ? n->prev : n;
    place_ = node_ ? Place::kAt : Place::kBefore;
}

void PackBuffer::Init(void* block, uint32_t length) {
    start_ = cursor_ = static_cast<uint8_t*>(block);
    end_ = start_ + length;
    overflow_ = false;
}

// A negative position appends at the cursor; any other addresses the block from its start and
// leaves the cursor alone, so an earlier field can be filled in later. In an 8-byte block, 4 bytes
// fit at position 4 but not at 5.
uint8_t* PackBuffer::Place(int32_t at, uint32_t n) {
    uint8_t* p = at >= 0 ? start_ + at : cursor_;
    if (at >= 0 ? (static_cast<size_t>(end_ - start_) < static_cast<size_t>(at) + n) : !Room(n)) {
        overflow_ = true;
        return nullptr;
    }
    if (at < 0) cursor_ += n;
    return p;
}

const uint8_t* PackBuffer::Take(uint32_t n) {
    if (!Room(n)) {
        overflow_ = true;
        return nullptr;
    }
    const uint8_t* p = cursor_;
    cursor_ += n;
    return p;
}

void PackBuffer::PutU8(uint8_t v) {
    if (uint8_t* p = Place(-1, 1)) *p = v;
}

void PackBuffer::PutU16(uint16_t v, int32_t at) {
    if (uint8_t* p = Place(at, 2)) StoreLe16(p, v);
}

void PackBuffer::PutU32(uint32_t v, int32_t at) {
    if (uint8_t* p = Place(at, 4)) StoreLe32(p, v);
}

// Drops what is left of the fraction toward zero: 1.5 is stored as 98304. NaN fails both range
// tests and is stored as 0.
void PackBuffer::PutFixed16(double v) {
    // Values past the 16.16 range saturate instead of taking an undefined conversion.
    const double scaled = v * 65536.0;
    int32_t fixed = 0;
    if (scaled >= 2147483647.0)
        fixed = INT32_MAX;
    else if (scaled <= -2147483648.0)
        fixed = INT32_MIN;
    else if (!std::isnan(scaled))
        fixed = static_cast<int32_t>(scaled);
    PutU32(static_cast<uint32_t>(fixed));
}

namespace {

template <typename Char>
size_t TextLengthOf(const Char* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

}  // namespace

// A positive max counts the NUL: with max 4, "abc" is stored whole, while a longer text stops
// after three characters with overflow_ set and no NUL written. Otherwise only the block's end
// limits it.
void PackBuffer::PutText8(const char* text, int max) {
    const size_t n = TextLengthOf(text);
    for (size_t i = 0; i <= n; ++i) {
        const bool nul = i == n;
        if ((!nul && max > 0 && i >= static_cast<size_t>(max - 1)) || !Room(1)) {
            overflow_ = true;
            return;
        }
        *cursor_++ = nul ? 0 : static_cast<uint8_t>(text[i]);
    }
}

void PackBuffer::PutText(const char16_t* text, int max) {
    const size_t n = TextLengthOf(text);
    for (size_t i = 0; i <= n; ++i) {
        const bool nul = i == n;
        if ((!nul && max > 0 && i >= static_cast<size_t>(max - 1)) || !Room(2)) {
            overflow_ = true;
            return;
        }
        StoreLe16(cursor_, nul ? 0 : static_cast<uint16_t>(text[i]));
        cursor_ += 2;
    }
}

void PackBuffer::PutString8(const WString& text) { PutText8(text.ToAnsiString().c_str()); }

void PackBuffer::PutString(const WString& text) { PutText(text.c_str(), text.GetCapacity() - 1); }

void PackBuffer::PutBytes(const void* data, uint32_t n) {
    if (n == 0) return;
    if (uint8_t* p = Place(-1, n)) std::memcpy(p, data, n);
}

uint8_t PackBuffer::GetU8() {
    const uint8_t* p = Take(1);
    return p ? *p : 0;
}

uint16_t PackBuffer::GetU16() {
    const uint8_t* p = Take(2);
    return p ? LoadLe16(p) : 0;
}

uint32_t PackBuffer::GetU32() {
    const uint8_t* p = Take(4);
    return p ? LoadLe32(p) : 0;
}

// The cast to a signed type brings back negative values: 0xFFFF8000 is -32768, which gives -0.5.
double PackBuffer::GetFixed16() { return static_cast<double>(static_cast<int32_t>(GetU32())) / 65536.0; }

// The buffer ends in a NUL whatever stops the reading, unless it is null or max is not positive,
// when nothing is touched. With max 4 and "abc" stored, the fourth byte read is the NUL, so the
// cursor ends past the text.
void PackBuffer::GetText8(char* buffer, int max) {
    if (max <= 0 || !buffer) return;
    int copied = 0;
    for (;;) {
        // A character needs room for itself and a following byte; the NUL only for itself.
        if (!Room(1)) {
            overflow_ = true;
            break;
        }
        const char c = static_cast<char>(*cursor_);
        if (c == 0 || copied == max - 1) {
            ++cursor_;
            break;
        }
        if (!Room(2)) {
            overflow_ = true;
            break;
        }
        buffer[copied++] = c;
        ++cursor_;
    }
    buffer[copied] = 0;
}

void PackBuffer::GetText(char16_t* buffer, int max) {
    if (max <= 0 || !buffer) return;
    int copied = 0;
    for (;;) {
        if (!Room(2)) {
            overflow_ = true;
            break;
        }
        const char16_t c = static_cast<char16_t>(LoadLe16(cursor_));
        if (c == 0 || copied == max - 1) {
            cursor_ += 2;
            break;
        }
        if (!Room(4)) {
            overflow_ = true;
            break;
        }
        buffer[copied++] = c;
        cursor_ += 2;
    }
    buffer[copied] = 0;
}

void PackBuffer::GetString8(WString& text) {
    char buffer[1024];
    GetText8(buffer, sizeof buffer);
    text = buffer;
}

void PackBuffer::GetString(WString& text) {
    char16_t buffer[1024];
    GetText(buffer, 1024);
    text = buffer;
}

// When the bytes do not fit, the destination keeps its old content and only overflow_ tells.
void PackBuffer::GetBytes(void* destination, uint32_t n) {
    if (n == 0) return;
    if (const uint8_t* p = Take(n)) std::memcpy(destination, p, n);
}

}  // namespace fw
