// The line to a box that talks over a serial line: a serial port ("COM1".."COM4") or the USB-serial
// adapter. Every primitive takes the adapter when one is attached, else the serial port. Results are
// 0 for success and -1 for failure.
#pragma once
#include <cstdint>
#include <memory>

#include "drivers/UsbSerialPort.h"
#include "platform/devices/serial_port.h"

class SerialLine {
public:
    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // The adapter port object (replacing any earlier one); null deletes it.
    void SetUsb(std::unique_ptr<UsbSerialPort> port);
    UsbSerialPort* Usb() { return usb_.get(); }
    platform::devices::CommPort& Serial() { return serial_; }
    bool IsOpen() const { return usb_ ? usb_->IsConnected() : serial_.IsOpen(); }

    int SendCommand(uint8_t byte);
    // Adapter: write, then poll the transmit status while it answers bytes pending (at most 10 times);
    // the result is the write's. Serial: a line error or a short write is a failure.
    int WriteBlock(const void* data, int count);
    // *count bytes wanted in, bytes read out, within timeoutMs. A time-out with fewer bytes is a
    // success. Serial: a line error after the read is a failure; framing (8) sets *framingError.
    int ReadTimed(void* buffer, int* count, int timeoutMs, int* framingError = nullptr);
    int ReadByte(int timeoutMs, uint8_t* byte);
    // What has arrived, without waiting.
    int ReadAvailable(void* buffer, int* count);
    // After a box took the stop, what it sent before is still on the line: a line quiet this long has
    // nothing more of the run.
    static constexpr int kQuietAfterStopMs = 50;
    // Reads after a stop (each read waits for the line to go quiet) hold at most this many bytes in all.
    static constexpr int kRestLimit = 262144;
    int FlushInput();
    int FlushOutput();
    // The line's error bits (serial), cleared; 0 on the adapter.
    uint32_t ClearLineErrors();
    // Flushes both ways; closes and deletes the adapter port, or closes the serial port.
    void CloseLink();

private:
    std::unique_ptr<UsbSerialPort> usb_;
    platform::devices::CommPort serial_;
};
