/*
 * Carries a driver's bytes over either a USB serial port or an ordinary serial port. Once SetUsb
 * has handed over a port, the transfers go there; otherwise they need serial_ to be open. Both
 * ways are reduced to 0 for success and -1 for failure, and the serial way also collects the line
 * errors after each transfer.
 */
#include "drivers/SerialLine.h"

#include "platform/clock.h"

namespace dev = platform::devices;

SerialLine::~SerialLine() { CloseLink(); }

void SerialLine::SetUsb(std::unique_ptr<UsbSerialPort> port) { usb_ = std::move(port); }

int SerialLine::SendCommand(uint8_t byte) { return WriteBlock(&byte, 1); }

int SerialLine::WriteBlock(const void* data, int count) {
    if (usb_) {
        int ok = usb_->Write(data, count, 0);
        int pending = 0;
        // Polls at most ten times for the transmitter to run empty. The outcome does not change
        // the result, which is that of the write alone.
        for (int i = 0; i < 10 && usb_->GetTransmitStatus(nullptr, &pending) && pending != 0; ++i) {
        }
        return ok ? 0 : -1;
    }
    if (!serial_.IsOpen()) return -1;
    uint32_t written = 0;
    dev::CommError e = serial_.Write(data, uint32_t(count), &written);
    uint32_t errors = 0;
    serial_.ClearErrors(&errors);
    // A short write counts as a failure even without an error: 3 of 5 bytes gives -1.
    return e == dev::CommError::None && errors == 0 && written == uint32_t(count) ? 0 : -1;
}

int SerialLine::ReadTimed(void* buffer, int* count, int timeoutMs, int* framingError) {
    if (usb_) {
        int got = 0;
        int ok = usb_->Read(buffer, *count, &got, timeoutMs);
        *count = got;
        return ok ? 0 : -1;
    }
    const int wanted = *count;
    *count = 0;
    if (!serial_.IsOpen()) return -1;
    dev::CommTimeouts saved;
    serial_.GetTimeouts(&saved);
    dev::CommTimeouts t;
    t.readTotalConstant = uint32_t(timeoutMs);
    serial_.SetTimeouts(t);
    uint32_t got = 0;
    dev::CommError e = serial_.Read(buffer, uint32_t(wanted), &got);
    // The port's own time-outs are put back before the result is looked at, so a failed read
    // restores them too.
    serial_.SetTimeouts(saved);
    *count = int(got);
    uint32_t errors = 0;
    serial_.ClearErrors(&errors);
    // The flag is only ever raised, so the caller has to clear it beforehand.
    if (errors & dev::kCommFrame && framingError) *framingError = 1;
    return e == dev::CommError::None && errors == 0 ? 0 : -1;
}

int SerialLine::ReadByte(int timeoutMs, uint8_t* byte) {
    int count = 1;
    // A read that times out can succeed with no bytes, hence the check of the count.
    if (ReadTimed(byte, &count, timeoutMs) != 0 || count != 1) return -1;
    return 0;
}

int SerialLine::ReadAvailable(void* buffer, int* count) {
    if (usb_) return ReadTimed(buffer, count, 0);
    const int wanted = *count;
    *count = 0;
    if (!serial_.IsOpen()) return -1;
    uint32_t got = 0;
    // Time-outs are not touched here, so those already set on the port decide how long this waits.
    dev::CommError e = serial_.Read(buffer, uint32_t(wanted), &got);
    *count = int(got);
    uint32_t errors = 0;
    serial_.ClearErrors(&errors);
    return e == dev::CommError::None && errors == 0 ? 0 : -1;
}

int SerialLine::FlushInput() {
    if (usb_) return usb_->FlushLocalQueue() ? 0 : -1;
    if (!serial_.IsOpen()) return -1;
    platform::Sleep(20);
    serial_.Purge(dev::kPurgeRxClear);
    uint32_t errors = 0;
    serial_.ClearErrors(&errors);
    return 0;
}

int SerialLine::FlushOutput() {
    if (usb_ || !serial_.IsOpen()) return 0;
    serial_.Purge(dev::kPurgeTxClear);
    uint32_t errors = 0;
    serial_.ClearErrors(&errors);
    return 0;
}

uint32_t SerialLine::ClearLineErrors() {
    if (usb_ || !serial_.IsOpen()) return 0;
    uint32_t errors = 0;
    serial_.ClearErrors(&errors);
    return errors;
}

void SerialLine::CloseLink() {
    if (usb_) {
        FlushInput();
        usb_->Close();
        usb_.reset();
    }
    // usb_ is already released here; while it is set, both flushes would pass the serial port by.
    if (serial_.IsOpen()) {
        FlushInput();
        FlushOutput();
        serial_.Close();
    }
}
