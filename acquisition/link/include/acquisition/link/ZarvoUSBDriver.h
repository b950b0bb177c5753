// One open Plindo device through the USB link driver ("\\.\zvusb-0" ... "-8"), or the Skyvane serial
// link at index 9; the accept table and device mask; the presence table of the periodic device scan.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/devices/usb_link.h"

class WString;

// Handle of an open device: a USB link handle, or for index 9 the serial link's port handle.
using LinkHandle = intptr_t;
constexpr LinkHandle kInvalidLinkHandle = -1;

constexpr int kSerialLinkIndex = 9;
constexpr int kLinkDeviceIndexes = 10;  // every scan walks 0 to 9

// The 10-byte input of a vendor request (I/O control 0x222059), little-endian.
struct UsbRequestBlock {
    uint8_t direction = 0;  // 1 device to host (in), 0 host to device (out)
    uint8_t fixed1 = 2;
    uint8_t fixed2 = 2;
    uint8_t zero1 = 0;
    uint8_t request = 0;
    uint8_t zero2 = 0;
    uint16_t value = 0;
    uint16_t index = 0;

    static constexpr uint32_t kSize = 10;
    void Encode(uint8_t out[kSize]) const;
    static UsbRequestBlock Decode(const uint8_t in[kSize]);
};

class ZarvoUSBDriver {
public:
    ZarvoUSBDriver() = default;
    virtual ~ZarvoUSBDriver();
    ZarvoUSBDriver(const ZarvoUSBDriver&) = delete;
    ZarvoUSBDriver& operator=(const ZarvoUSBDriver&) = delete;

    bool Open(int index);
    void Close();
    void Attach(int index, LinkHandle handle);
    uint32_t GetLastErrorCode() const { return lastError_; }
    LinkHandle GetHandle() const { return handle_; }
    int GetIndex() const { return index_; }

    bool IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength, uint32_t* returned);
    bool GetDeviceDescriptor(uint8_t* buffer);  // 18 bytes
    bool GetVendorProduct(uint16_t* vendor, uint16_t* product);
    bool VendorRequestIn(uint8_t request, uint16_t value, uint16_t index, void* data, uint32_t length,
                         uint32_t* transferred = nullptr);
    bool VendorRequestOut(uint8_t request, uint16_t value, uint16_t index, const void* data, uint32_t length);
    bool ReadStream(int32_t pipe, void* buffer, uint32_t length, uint32_t* read);
    int32_t PipeQuery(uint8_t a, uint8_t b, uint8_t c);
    bool ResetPipe(int32_t pipe);
    // A bulk write through a pipe of the device handle (I/O control 0x222051, the pipe as the 4-byte
    // input, the data as the transfer buffer); *written (may be null) gets the bytes taken. On failure
    // the error is kept for GetLastErrorCode.
    bool WriteStream(LinkHandle device, int32_t pipe, const void* data, uint32_t length, uint32_t* written);
    int32_t GetFrameNumber();
    int32_t GetDeviceEvent();
    // The driver's status word (0x22205C): 0x12345678 when nothing was answered, kDeviceGoneStatus once
    // the device has vanished.
    uint32_t GetDriverError();
    // A device that went away fails its calls with error 31 (the device does not function) and answers
    // this status, as the maker's driver does for a device pulled while open.
    static constexpr uint32_t kDeviceGoneStatus = 0xC0000005u;
    static constexpr uint32_t kDeviceGoneError = 31;
    // Whether a call has found the device gone since it was opened (a device plugged in again at the same
    // index is another one: this handle never reaches it).
    bool IsGone() const { return gone_; }

protected:
    // Atomic: a stream reader thread uses the handle while the owner may close it.
    std::atomic<LinkHandle> handle_{kInvalidLinkHandle};
    int32_t index_ = 0;
    std::atomic<uint32_t> lastError_{0};
    std::atomic<bool> gone_{false};

private:
    void RecordError(uint32_t error);
};

// "\\.\zvusb-<index>".
void UsbDevicePath(int index, WString& out);

bool QueryUsbDevice(int index, bool readIds, uint16_t* vendor = nullptr, uint16_t* product = nullptr);
// The vendor and product of the USB device at an index (0 to 8) whatever the device mask accepts, without
// touching the mask or the presence table: safe beside the window thread's scans. False when none answers.
bool ReadUsbDeviceIds(int index, uint16_t* vendor, uint16_t* product);
// -1 arrived, -2 removed, 1 still present, 0 still absent.
int PollUsbDevice(int index, uint16_t* vendor = nullptr, uint16_t* product = nullptr);
void ResetUsbDeviceTable();
// Forgets that a device is present, so that the next poll reports it as newly arrived.
void MarkUsbDeviceAbsent(int index);
bool IsAcceptedUsbDevice(uint16_t vendor, uint16_t product);
void SetUsbDeviceMask(uint32_t mask);
uint32_t GetUsbDeviceMask();
void ResetSerialLink(bool close);

// The serial link's failures (replaced by each new one).
const WString& LinkErrorText();
// The message text of the calling thread's last system error.
void SystemErrorText(WString& out);
// The calling thread's last system error (what SystemErrorText describes).
uint32_t GetLastSystemError();
void SetLastSystemError(uint32_t error);

// Back to the state at program start: mask 0xFFFF, no device present, the serial link closed and
// cleared, no error text. For tests.
void ResetLinkStateForTests();
