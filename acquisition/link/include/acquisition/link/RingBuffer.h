// The byte queue between a device's stream reader and the UI thread: fixed capacity, no overwrite,
// bytes out in arrival order, reads in whole units. Not locked; the owner serialises every call.
#pragma once
#include <cstdint>

class RingBuffer {
public:
    explicit RingBuffer(int capacity);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // False when the storage could not be had (the buffer then holds nothing and refuses every byte).
    bool IsAllocated() const { return storage_ != nullptr; }

    int Reset();
    bool IsEmpty() const { return count_ == 0; }
    bool IsFull() const { return count_ == capacity_; }
    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }

    bool Put(uint8_t byte);
    bool Get(uint8_t* byte);
    // Appends until the buffer is full; false when not all bytes fit (*written tells how many did).
    bool Write(const uint8_t* bytes, int length, int* written = nullptr);
    // Takes as many whole units as are held, up to length bytes. False only for a null destination
    // (or a unit below 1), having taken nothing.
    bool Read(uint8_t* destination, int length, int* read, int unit);

private:
    uint8_t* storage_ = nullptr;
    uint8_t* write_ = nullptr;
    uint8_t* read_ = nullptr;
    uint8_t* end_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};
