#include "acquisition/link/RingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

RingBuffer::RingBuffer(int capacity) {
    // A failed allocation leaves a buffer of capacity 0 that refuses every byte, never a dangling one.
    if (capacity > 0) storage_ = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
    capacity_ = storage_ ? capacity : 0;
    end_ = storage_ ? storage_ + capacity_ : nullptr;
    Reset();
}

RingBuffer::~RingBuffer() { delete[] storage_; }

int RingBuffer::Reset() {
    write_ = storage_;
    read_ = storage_;
    count_ = 0;
    return 0;
}

bool RingBuffer::Put(uint8_t byte) {
    if (count_ >= capacity_) return false;
    *write_ = byte;
    if (++write_ == end_) write_ = storage_;
    ++count_;
    return true;
}

bool RingBuffer::Get(uint8_t* byte) {
    if (!byte || count_ == 0) return false;
    *byte = *read_;
    if (++read_ == end_) read_ = storage_;
    --count_;
    return true;
}

// Write and Read move the bytes in at most two runs (up to the storage end, then from its start): the
// same bytes in the same order as one Put or Get per byte, without the per-byte cost.
bool RingBuffer::Write(const uint8_t* bytes, int length, int* written) {
    int local = 0;
    int& done = written ? *written : local;
    done = 0;
    if (length <= 0) return true;
    if (!bytes) return false;
    int n = std::min(length, capacity_ - count_);
    while (done < n) {
        int run = std::min<int>(n - done, static_cast<int>(end_ - write_));
        std::memcpy(write_, bytes + done, static_cast<size_t>(run));
        write_ += run;
        if (write_ == end_) write_ = storage_;
        count_ += run;
        done += run;
    }
    return n == length;
}

bool RingBuffer::Read(uint8_t* destination, int length, int* read, int unit) {
    int local = 0;
    int& done = read ? *read : local;
    done = 0;
    if (unit < 1) return false;
    int n = std::min(std::max(length, 0), count_);
    n -= n % unit;
    if (n == 0) return true;
    if (!destination) return false;
    while (done < n) {
        int run = std::min<int>(n - done, static_cast<int>(end_ - read_));
        std::memcpy(destination + done, read_, static_cast<size_t>(run));
        read_ += run;
        if (read_ == end_) read_ = storage_;
        count_ -= run;
        done += run;
    }
    return true;
}
