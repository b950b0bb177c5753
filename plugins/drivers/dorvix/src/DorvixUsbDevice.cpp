#include "dorvix/DorvixUsbDevice.h"

#include <vector>

#include "dorvix/DorvixProtocol.h"
#include "drivers/DriverTrace.h"

DorvixUsbDevice::DorvixUsbDevice(bool threaded) : threaded_(threaded ? 1 : 0) {
    if (!threaded_) return;
    queueMutex_ = std::make_unique<platform::Mutex>();
    wake_ = std::make_unique<platform::Event>(true);
    done_ = std::make_unique<platform::Event>(true);
    restTaken_ = std::make_unique<platform::Event>(true);
    reader_.Start([this] { ReaderLoop(); }, platform::ThreadPriority::AboveNormal);
}

DorvixUsbDevice::~DorvixUsbDevice() {
    stop_ = 1;
    if (wake_) wake_->Set();
    Close();  // ends a stream read the reader may be waiting in
    if (threaded_) reader_.Join();
}

int DorvixUsbDevice::Execute(const uint8_t block[6], int dataOut, uint8_t* data, unsigned length, int* transferred) {
    const uint8_t request = block[0];
    const uint16_t value = uint16_t(block[1] + 256 * block[2]);
    const uint16_t index = uint16_t(block[3] + 256 * block[4]);
    if (transferred) *transferred = 0;
    if (!dataOut && length != 0) {
        if (request == dorvix::kOpRead && block[1] == dorvix::kReadStream) {
            int count = 0;
            const int ok = ReadStreamQueue(data, int(length), &count);
            if (transferred) *transferred = count;
            return ok;
        }
        uint32_t got = 0;
        const bool ok = VendorRequestIn(request, value, index, data, length, &got);
        if (transferred) *transferred = int(got);
        return ok ? 1 : 0;
    }
    if (request == dorvix::kOpStart) {
        if (streamPipe_ == -1) streamPipe_ = PipeQuery(1, 2, 2);
        if (queueMutex_ && queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
            queue_.Reset();
            framePending_ = 0;
            queueMutex_->Unlock();
        }
        ResetPipe(streamPipe_);
        if (!VendorRequestOut(request, value, index, data, length)) return 0;
        stopRequested_ = 0;  // a stop the reader has not seen yet must not end this run
        streaming_ = 1;
        if (wake_) wake_->Set();
        return 1;
    }
    if (request == dorvix::kOpStop) {
        if (restTaken_) restTaken_->Reset();
        stopRequested_ = 1;
        if (wake_) wake_->Set();
    }
    return VendorRequestOut(request, value, index, data, length) ? 1 : 0;
}

void DorvixUsbDevice::TakeInRest() {
    if (restTaken_ && stopRequested_) restTaken_->Wait(kRestLimitMs);
}

int DorvixUsbDevice::QueuedBytes() {
    if (!queueMutex_ || queueMutex_->Lock(kMutexWaitMs) != platform::WaitResult::Signaled) return 0;
    const int n = queue_.GetCount();
    queueMutex_->Unlock();
    return n;
}

int DorvixUsbDevice::ReadStreamQueue(uint8_t* buffer, int length, int* count) {
    *count = 0;
    if (queueMutex_ && queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
        int moved = 0;
        queue_.Read(buffer, length, &moved, 1);
        *count = moved;
        queueMutex_->Unlock();
    }
    return *count > 0 || streaming_ ? 1 : 0;
}

int DorvixUsbDevice::ReadMemory(uint32_t address, uint8_t* buffer, unsigned length) {
    const uint16_t value = uint16_t((address >> 24) + 256 * ((address >> 16) & 255));
    const uint16_t index = uint16_t(((address >> 8) & 255) + 256 * (address & 255));
    return VendorRequestIn(kRequestReadMemory, value, index, buffer, length) ? 1 : 0;
}

int DorvixUsbDevice::IsSecondHardwareVariant() {
    uint8_t byte = 0;
    if (!ReadMemory(kVariantAddress, &byte, 1)) return 0;
    return (byte & 0x40) ? 1 : 0;
}

// With the mutex held: the overflow frame (streaming ends).
void DorvixUsbDevice::AppendOverflowFrameUnderLock() {
    static const uint8_t frame[dorvix::kOverflowFrameSize] = {0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62,
                                                              0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62};
    streaming_ = 0;
    queue_.Write(frame, dorvix::kOverflowFrameSize);
}

// With the mutex held: the bytes, or, when they would leave less than the margin free, the overflow
// frame in their place.
void DorvixUsbDevice::AppendUnderLock(const uint8_t* bytes, int count) {
    if (queue_.GetCount() + count + kQueueMargin >= kQueueSize)
        AppendOverflowFrameUnderLock();
    else
        queue_.Write(bytes, count);
}

void DorvixUsbDevice::ReaderLoop() {
    std::vector<uint8_t> transfer(kTransferSize);
    bool full = false;  // the last transfer came back full: the box holds more, so no wait before the next
    // The stop was asked for: reads go on without a pause until the box answers no more.
    auto restTaken = [this] {
        streaming_ = 0;
        if (stopRequested_.exchange(0)) restTaken_->Set();
    };
    while (!stop_) {
        if (!(full && streaming_) && !stopRequested_) {
            wake_->Wait(streaming_ || framePending_ ? kStreamingWaitMs : kIdleWaitMs);
            wake_->Reset();
        }
        full = false;
        if (stop_) break;
        const bool stopping = stopRequested_ != 0;
        if (stopping && !streaming_) restTaken();
        if (framePending_ && queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
            // Earlier appends left at least the margin free: the frame always fits.
            AppendOverflowFrameUnderLock();
            framePending_ = 0;
            queueMutex_->Unlock();
        }
        if (!streaming_) continue;
        uint32_t got = 0;
        if (!ReadStream(streamPipe_, transfer.data(), kTransferSize, &got)) {
            streaming_ = 0;
            if (stopping) restTaken();
            if (!stop_) ResetPipe(streamPipe_);
            continue;
        }
        if (got == 0) {
            if (stopping) restTaken();
            continue;
        }
        full = got == uint32_t(kTransferSize);
        if (queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
            AppendUnderLock(transfer.data(), int(got));
            queueMutex_->Unlock();
        } else {
            // The block cannot be kept: the run ends with the overflow frame as soon as the queue is free.
            DriverTrace::Instance().Line("Dorvix USB: block of %u bytes dropped\n", got);
            streaming_ = 0;
            framePending_ = 1;
        }
    }
    restTaken_->Set();
    done_->Set();
}
