/*
 * Makes a USB device look like a serial port with a receive queue. Commands and writes go over
 * controlLink_, while a reader thread keeps reading dataLink_ and puts the bytes into queue_ under
 * queueMutex_. Read takes from that queue: it leaves the number of bytes it needs in wantedCount_
 * and waits on dataReady_, which the reader sets when enough has come or a block was dropped. Open
 * and Write set wake_ to get an idle reader going. Without StartReader, writes and commands still
 * work but Read fails.
 */
#include "drivers/UsbSerialPort.h"

#include <algorithm>
#include <vector>

#include "drivers/DriverTrace.h"
#include "platform/devices/usb_link.h"

namespace {
DriverTrace& Trace() { return DriverTrace::Instance(); }
}  // namespace

UsbSerialPort::UsbSerialPort(bool startReader) {
    if (startReader) StartReader();
}

UsbSerialPort::~UsbSerialPort() {
    // Set before the wake, so that a reader coming out of its wait finds the flag at the next
    // check and leaves.
    stopRequested_ = 1;
    if (wake_) wake_->Set();
    Close();
    // Closing the data link ends a bulk read the reader may be waiting in; only then is it safe to
    // free what the thread uses.
    dataLink_.Close();
    if (readerStarted_) reader_.Join();
}

// A second call changes nothing. The mutex and the events are created before the thread starts
// because ReaderLoop uses them without a check. The mutex also marks that a reader exists: Read
// and FlushLocalQueue test it.
int UsbSerialPort::StartReader() {
    if (readerStarted_) return 1;
    queueMutex_ = std::make_unique<platform::Mutex>();
    dataReady_ = std::make_unique<platform::Event>(false);
    wake_ = std::make_unique<platform::Event>(true);
    readerDone_ = std::make_unique<platform::Event>(true);
    readerStarted_ = 1;
    reader_.Start([this] { ReaderLoop(); }, platform::ThreadPriority::AboveNormal);
    return 1;
}

int UsbSerialPort::Open(int deviceIndex) {
    int ok = controlLink_.Open(deviceIndex) ? 1 : 0;
    // The data link is tried only after the control link has opened, and connected_ needs both.
    if (ok) ok = dataLink_.Open(deviceIndex) ? 1 : 0;
    connected_ = ok;
    // Until now the reader was waiting because connected_ was 0.
    if (ok && wake_) wake_->Set();
    return ok;
}

void UsbSerialPort::Close() {
    // The reset request needs the control link, so it goes out before the links close. connected_
    // is 0 afterwards, which keeps a repeated Close from sending it again.
    if (connected_ && readerStarted_) {
        Trace().Line("Close send connection\n");
        controlLink_.VendorRequestOut(kRequestReset, 0, 0, nullptr, 0);
    }
    connected_ = 0;
    dataLink_.Close();
    controlLink_.Close();
}

// A pipe number is asked for only while it is -1 and then kept; ResetPort sets both back to -1 to
// have them asked for again.
void UsbSerialPort::AskPipes() {
    if (inPipe_ == -1) inPipe_ = controlLink_.PipeQuery(1, 2, 2);
    if (outPipe_ == -1) outPipe_ = controlLink_.PipeQuery(0, 2, 2);
}

void UsbSerialPort::ResetPipes() {
    controlLink_.ResetPipe(inPipe_);
    controlLink_.ResetPipe(outPipe_);
}

// Both codes have to match; a failure with only one of them leaves the connection open.
bool UsbSerialPort::Gone(ZarvoUSBDriver& link) {
    return link.GetLastErrorCode() == ZarvoUSBDriver::kDeviceGoneError &&
           link.GetDriverError() == ZarvoUSBDriver::kDeviceGoneStatus;
}

int UsbSerialPort::ResetPort() {
    Trace().Line("Reset com port\n");
    inPipe_ = -1;
    outPipe_ = -1;
    FlushLocalQueue();
    AskPipes();
    return controlLink_.VendorRequestOut(kRequestReset, 0, 0, nullptr, 0) ? 1 : 0;
}

int UsbSerialPort::FlushLocalQueue() {
    Trace().Line("Flush Local Queue\n");
    if (queueMutex_ && queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
        queue_.Reset();
        queueMutex_->Unlock();
    } else if (!queueMutex_) {
        // With no reader there is no second thread on the queue and no lock to take.
        queue_.Reset();
    }
    return 1;
}

int UsbSerialPort::SetBaudRate(int baud) {
    Trace().Line("Set Baud Rate: %d\n", baud);
    return controlLink_.VendorRequestOut(kRequestBaudRate, uint16_t(baud), 0, nullptr, 0) ? 1 : 0;
}

int UsbSerialPort::SetBrgDivisor(int divisor) {
    Trace().Line("Set BRG Divisor: %d\n", divisor);
    return controlLink_.VendorRequestOut(kRequestBrgDivisor, uint16_t(divisor), 0, nullptr, 0) ? 1 : 0;
}

int UsbSerialPort::SetFlowControl(int rts, int cts) {
    Trace().Line("Set Flow Control: RTS=%d, CTS=%d\n", rts, cts);
    // RTS is bit 0 and CTS is bit 1, so both on gives 3 and CTS alone gives 2.
    const uint16_t value = uint16_t((rts ? 1 : 0) | (cts ? 2 : 0));
    return controlLink_.VendorRequestOut(kRequestFlowControl, value, 0, nullptr, 0) ? 1 : 0;
}

int UsbSerialPort::SetRtsState(int level) {
    Trace().Line("Set RTSState: RTS=%d\n", level);
    return controlLink_.VendorRequestOut(kRequestRts, uint16_t(level), 0, nullptr, 0) ? 1 : 0;
}

int UsbSerialPort::GetRtsCtsState(int* rts, int* cts) {
    uint8_t b[2] = {};
    uint32_t got = 0;
    if (!controlLink_.VendorRequestIn(kRequestRts, 0, 0, b, sizeof b, &got) || got != 1) return 0;
    if (rts) *rts = b[0] & 1;
    // Comes back as 0 or 2, not 0 or 1, so test it for non-zero.
    if (cts) *cts = b[0] & 2;
    Trace().Line("Get RTS/CTSState: RTS=%d, CTS=%d\n", b[0] & 1, b[0] & 2);
    return 1;
}

int UsbSerialPort::FlushHardwareQueue(int first, int second) {
    const uint16_t value = uint16_t((first ? 1 : 0) | (second ? 2 : 0));
    int ok = controlLink_.VendorRequestOut(kRequestFlushHardware, value, 0, nullptr, 0) ? 1 : 0;
    Trace().Line("Flush Hardware Queue: success=%d\n", ok);
    return ok;
}

int UsbSerialPort::GetTransmitStatus(int* first, int* pending) {
    uint16_t words[3] = {};
    uint32_t got = 0;
    // The answer is two 16-bit words, and other than exactly 4 bytes is a failure that leaves the
    // outputs untouched.
    if (!controlLink_.VendorRequestIn(kRequestTransmitStatus, 0, 0, words, 4, &got) || got != 4) return 0;
    if (first) *first = words[0];
    if (pending) *pending = words[1];
    return 1;
}

int UsbSerialPort::Write(const void* data, int length, int) {
    Trace().Line("**** Request to Write %d bytes\n", length);
    Trace().HexDump(data, length);
    AskPipes();
    if (wake_) wake_->Set();  // an answer is expected: a reader idling after empty reads polls at once
    uint32_t written = 0;
    int ok = controlLink_.WriteStream(controlLink_.GetHandle(), outPipe_, data, uint32_t(std::max(length, 0)), &written)
                 ? 1
                 : 0;
    Trace().Line("**** Write %d bytes, success=%d, err=0x%x\n", int(written), ok, controlLink_.GetLastErrorCode());
    // Closing sets connected_ to 0, which also stops the reader from reading a device that has
    // gone.
    if (!ok && Gone(controlLink_)) {
        Close();
        dataLink_.Close();
    }
    return ok;
}

int UsbSerialPort::QueuedBytes() {
    if (!queueMutex_ || queueMutex_->Lock(kMutexWaitMs) != platform::WaitResult::Signaled) return queue_.GetCount();
    int n = queue_.GetCount();
    queueMutex_->Unlock();
    return n;
}

// Returns 1 even when fewer bytes came than were asked for: with 3 queued and 5 wanted, *count is
// 3 after the time-out. Callers must look at the count. 0 means a dropped block, with
// lastReadFailure_ set, or no reader. A time-out of 0 takes what is queued without waiting.
int UsbSerialPort::Read(void* buffer, int length, int* count, int timeoutMs) {
    if (count) *count = 0;
    lastReadFailure_ = 0;
    Trace().Line("+++++Request to read %d bytes; timeout=%d, queue=%d\n", length, timeoutMs, QueuedBytes());
    // A block dropped since the last read is reported here, once.
    if (readError_.exchange(0) != 0) {
        Trace().Line("-----Read failed: Err==%d\n", kReadErrorDropped);
        lastReadFailure_ = kReadErrorDropped;
        return 0;
    }
    if (length <= 0) return 1;
    if (!queueMutex_) return 0;  // no reader: nothing ever arrives
    if (QueuedBytes() < length && timeoutMs != 0) {
        // The event is reset before the wanted count is set. The other way round, a signal the
        // reader gave in between would be wiped out and the wait would run its full time.
        dataReady_->Reset();
        wantedCount_ = length;
        // A simulated device that still owes its answer when the time is up holds the time-out until it
        // has answered and the reader has queued the answer (no device of the real world holds).
        uint32_t held = 0;
        if (dataReady_->Wait(uint32_t(timeoutMs)) != platform::WaitResult::Signaled &&
            platform::devices::UsbLinkWaitWhileAnswerOwed(dataLink_.GetHandle(), &held))
            Trace().Line("+++++Held %u ms for the device's answer\n", held);
        wantedCount_ = 0;
    }
    // The reader may have dropped a block during the wait, so the error is looked at again before
    // bytes are handed out.
    if (readError_.exchange(0) != 0) {
        Trace().Line("-----Read failed: Err==%d\n", kReadErrorDropped);
        lastReadFailure_ = kReadErrorDropped;
        return 0;
    }
    if (queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
        int moved = 0;
        queue_.Read(static_cast<uint8_t*>(buffer), length, &moved, 1);
        if (count) *count = moved;
        Trace().Line("-----Read %d bytes; remaining queue=%d\n", moved, queue_.GetCount());
        Trace().HexDump(buffer, moved);
        queueMutex_->Unlock();
    }
    return 1;
}

void UsbSerialPort::ReaderLoop() {
    std::vector<uint8_t> transfer(kTransferSize);
    std::atomic<int>& emptyReads = emptyReads_;
    while (!stopRequested_) {
        // After too many empty reads in a row the reader slows to one read per wake or idle
        // period. The count falls to 0 only when bytes arrive, so after an empty poll it idles
        // again.
        if (!connected_ || emptyReads > kIdleAfterEmptyReads) {
            wake_->Wait(kIdleWaitMs);
            wake_->Reset();
        }
        if (stopRequested_) break;
        if (connected_) {
            AskPipes();
            Trace().Line(">Request to read %d bytes from USB\n", kTransferSize);
            uint32_t got = 0;
            bool ok = dataLink_.ReadStream(inPipe_, transfer.data(), kTransferSize, &got);
            if (ok) {
                emptyReads = got > 0 ? 0 : emptyReads + 1;
                int queued = 0;
                if (got > 0) {
                    if (queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
                        // A block is queued whole or not at all, and kQueueMargin bytes must still
                        // be left over; part of a block never enters the queue.
                        if (queue_.GetCount() + int(got) + kQueueMargin < kQueueSize)
                            queue_.Write(transfer.data(), int(got));
                        else
                            readError_ = kReadErrorDropped;  // dropped whole, and said so
                        queued = queue_.GetCount();
                        queueMutex_->Unlock();
                    } else {
                        // The bytes in transfer are overwritten by the next read, so a lock not
                        // gained in time loses this block as well.
                        readError_ = kReadErrorDropped;
                    }
                }
                Trace().Line("<Read %d bytes from USB; queue=%d, success=%d, err=0x%x,0x%x\n", int(got), queued, 1, 0u,
                             0u);
                Trace().HexDump(transfer.data(), int(got));
            } else if (!stopRequested_) {
                Trace().Line("<Read %d bytes from USB; queue=%d, success=%d, err=0x%x,0x%x\n", 0, 0, 0,
                             dataLink_.GetLastErrorCode(), dataLink_.GetDriverError());
                Trace().Line(">EP2 Stalled!!!\n");
                ResetPipes();
                // Failed reads count as empty ones, so a pipe that keeps failing also sends the
                // reader to its idle wait.
                ++emptyReads;
                if (Gone(dataLink_)) {
                    Trace().Line("Close recv connection\n");
                    Close();
                    dataLink_.Close();
                    connected_ = 0;
                }
            }
        } else {
            Trace().Line(">not ready to recv from USB\n");
        }
        // Checked on each turn, not just after new bytes, so a request that came in after its data
        // was queued is still answered.
        const int wanted = wantedCount_;
        if (wanted != 0 || readError_ != 0) {
            bool enough = false;
            if (queueMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
                enough = queue_.GetCount() >= wanted;
                queueMutex_->Unlock();
            }
            // A dropped block ends a waiting read at once too: it fails with the read error.
            if ((wanted != 0 && enough) || (wanted != 0 && readError_ != 0)) {
                // Cleared before the signal, so one request is answered once.
                wantedCount_ = 0;
                dataReady_->Set();
            }
        }
    }
    readerDone_->Set();
}
