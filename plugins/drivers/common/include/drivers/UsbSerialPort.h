// UsbSerialPort: the maker's USB-serial link adapter used like a serial port. Vendor requests set the
// line up; bulk writes go out through the OUT pipe; a reader thread keeps a local 65536-byte queue
// filled from the IN pipe, and Read takes from that queue with a time-out.
//
// Two threads touch a port: the caller (the host's UI thread) and the reader. The queue is guarded by
// a mutex both sides wait at most 1000 ms for; the wanted count, read error and connected flag are
// atomics. A block the reader has to drop (queue full, or the mutex not had) sets read error 2, which
// holds until a Read reports it by failing.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/link/RingBuffer.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/sync.h"

class UsbSerialPort {
public:
    static constexpr int kQueueSize = 65536;
    static constexpr int kTransferSize = 2048;
    static constexpr int kQueueMargin = 10;
    static constexpr int kIdleAfterEmptyReads = 10;
    static constexpr uint32_t kIdleWaitMs = 100;
    static constexpr uint32_t kMutexWaitMs = 1000;
    static constexpr int kReadErrorDropped = 2;

    // Vendor requests of the adapter.
    enum : uint8_t {
        kRequestReset = 16,
        kRequestBaudRate = 17,
        kRequestBrgDivisor = 18,
        kRequestRts = 19,
        kRequestFlowControl = 22,
        kRequestTransmitStatus = 23,
        kRequestFlushHardware = 25,
    };

    explicit UsbSerialPort(bool startReader);
    virtual ~UsbSerialPort();
    UsbSerialPort(const UsbSerialPort&) = delete;
    UsbSerialPort& operator=(const UsbSerialPort&) = delete;

    int StartReader();
    int Open(int deviceIndex);
    void Close();
    int ResetPort();
    int FlushLocalQueue();
    int SetBaudRate(int baud);
    int SetBrgDivisor(int divisor);
    int SetFlowControl(int rts, int cts);
    int SetRtsState(int level);
    int GetRtsCtsState(int* rts, int* cts);
    int FlushHardwareQueue(int first, int second);
    int GetTransmitStatus(int* first, int* pending);
    int Write(const void* data, int length, int ignored = 0);
    int Read(void* buffer, int length, int* count, int timeoutMs);

    bool IsConnected() const { return connected_ != 0; }
    int ReadError() const { return readError_; }
    // What the last Read failed with (kReadErrorDropped when it reported a dropped block), 0 after
    // one that did not fail: Read clears ReadError as it reports it.
    int LastReadFailure() const { return lastReadFailure_; }
    // Empty bulk reads in a row; above 10 the reader polls only every 100 ms or when a write wakes it.
    int EmptyReads() const { return emptyReads_; }
    int QueuedBytes();

private:
    void AskPipes();
    void ResetPipes();
    bool Gone(ZarvoUSBDriver& link);
    void ReaderLoop();

    ZarvoUSBDriver controlLink_;
    std::atomic<int> readerStarted_{0};
    ZarvoUSBDriver dataLink_;
    RingBuffer queue_{kQueueSize};
    std::unique_ptr<platform::Event> dataReady_;   // auto-reset
    std::unique_ptr<platform::Event> wake_;        // manual-reset
    std::unique_ptr<platform::Event> readerDone_;  // manual-reset
    std::unique_ptr<platform::Mutex> queueMutex_;
    std::atomic<int> stopRequested_{0};
    std::atomic<int> wantedCount_{0};
    std::atomic<int> connected_{0};
    std::atomic<int> inPipe_{-1};
    std::atomic<int> outPipe_{-1};
    std::atomic<int> readError_{0};
    int lastReadFailure_ = 0;  // the host's thread only
    std::atomic<int> emptyReads_{0};
    platform::Thread reader_;
};
