// DorvixUsbDevice: the Dorvix box on its own USB port (vendor 0x0945, product 0x0101). A command block
// becomes a vendor request (request = op, value = b1 + 256 b2, index = b3 + 256 b4); a reader thread
// collects the sample stream from the stream pipe into a 262144-byte queue, which stream reads
// (op 08, byte 1 = 0) are served from without asking the box. It waits 10 ms between transfers while
// streaming, except after a full 2048-byte transfer: one transfer per 10 ms would carry only 204,800
// bytes a second, fewer than the box sends above about 68,000 samples a second.
//
// Two threads touch the device: the host's UI thread (commands, ReadStreamQueue) and the reader. The
// queue is guarded by a mutex both wait at most 1000 ms for. When the queue would fill up, or a block
// has to be dropped because the mutex was not had, streaming ends and the queue ends in the overflow
// frame (fifteen bytes 0x62), which the stream parser reports; nothing is dropped silently. After a stop
// the reader goes on reading until the box answers no more, so what it sent before the stop is queued too.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/link/RingBuffer.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/sync.h"

class DorvixUsbDevice : public ZarvoUSBDriver {
public:
    static constexpr uint16_t kVendor = 0x0945, kProduct = 0x0101;
    static constexpr int kQueueSize = 262144;
    static constexpr int kTransferSize = 2048;
    static constexpr int kQueueMargin = 20;
    static constexpr uint32_t kMutexWaitMs = 1000;
    static constexpr uint32_t kStreamingWaitMs = 10, kIdleWaitMs = 5000;
    static constexpr uint8_t kRequestReadMemory = 7;
    static constexpr uint32_t kVariantAddress = 0x300000;

    explicit DorvixUsbDevice(bool threaded);
    // Stops the reader, closes the device (ending a stream read in progress) and joins the reader
    // before anything it uses is freed.
    ~DorvixUsbDevice() override;

    // One command; non-zero on success. dataOut: the data phase goes to the box.
    int Execute(const uint8_t block[6], int dataOut, uint8_t* data, unsigned length, int* transferred = nullptr);
    // Up to length bytes out of the receive queue; 1 when bytes came or streaming is still on, else 0.
    int ReadStreamQueue(uint8_t* buffer, int length, int* count);
    // Request 7: the address's four bytes most significant first in value and index.
    int ReadMemory(uint32_t address, uint8_t* buffer, unsigned length);
    // Bit 6 of the byte at 0x300000 (0 when it cannot be read).
    int IsSecondHardwareVariant();

    bool Streaming() const { return streaming_ != 0; }
    // After the stop command: waits until the reader has queued what the box sent before it stopped (the
    // box answers no more), at most kRestLimitMs.
    void TakeInRest();
    static constexpr uint32_t kRestLimitMs = 3000;
    int QueuedBytes();
    // For tests: the queue's mutex (held by a test, the reader cannot keep a block).
    platform::Mutex* QueueMutex() { return queueMutex_.get(); }

private:
    void ReaderLoop();
    void AppendUnderLock(const uint8_t* bytes, int count);
    void AppendOverflowFrameUnderLock();

    std::atomic<int> streaming_{0};
    int threaded_ = 0;
    RingBuffer queue_{kQueueSize};
    std::unique_ptr<platform::Mutex> queueMutex_;
    std::unique_ptr<platform::Event> wake_;       // manual-reset
    std::unique_ptr<platform::Event> done_;       // manual-reset
    std::unique_ptr<platform::Event> restTaken_;  // manual-reset: the reader read the stream to its end
    std::atomic<int> stop_{0};
    std::atomic<int> stopRequested_{0};
    std::atomic<int32_t> streamPipe_{-1};
    std::atomic<int> framePending_{0};  // a block was dropped: the overflow frame still has to go in
    platform::Thread reader_;
};
