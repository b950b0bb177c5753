/*
 * Puts USB devices and the serial link behind one interface, chosen by device index:
 * kSerialLinkIndex leads to the serial link's functions, lower indexes to the platform's USB link.
 * Open obtains a handle, and apart from WriteStream the requests pass through IoControl, which
 * picks the route and records failures. Errors are kept per driver object and per thread. The
 * device list on top opens devices briefly, filters them by a mask and compares them with a table
 * of present devices to report arrivals and departures; mask and table are shared through the
 * process context.
 */
#include "acquisition/link/ZarvoUSBDriver.h"

#include <cstring>
#include <vector>

#include "acquisition/link/SkyvaneSerialLink.h"
#include "base/WString.h"
#include "LinkInternal.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace dev = platform::devices;

namespace {

// Kept per thread, so an error has to be read on the thread whose call failed.
thread_local uint32_t t_lastError = 0;

// The device mask, the present devices and the last link error: process context state.
struct LinkTableState {
    // Each bit admits a device kind in IsAcceptedUsbDevice; 0x8000 also gates the serial link.
    uint32_t deviceMask = 0x0000FFFF;
    bool present[kLinkDeviceIndexes] = {};
    WString errorText;
};
LinkTableState& LinkTable() {
    static const char key = 0;
    return platform::ContextState<LinkTableState>(&key);
}

// Fills in the four variable fields; the fixed and zero bytes keep the defaults of
// UsbRequestBlock.
void RequestBlock(uint8_t direction, uint8_t request, uint16_t value, uint16_t index, uint8_t* out) {
    UsbRequestBlock b;
    b.direction = direction;
    b.request = request;
    b.value = value;
    b.index = index;
    b.Encode(out);
}

}  // namespace

// Error state and texts.

uint32_t GetLastSystemError() { return t_lastError; }
void SetLastSystemError(uint32_t error) { t_lastError = error; }

void SystemErrorText(WString& out) {
    switch (t_lastError) {
        case 0: out = u"No error."; break;
        case dev::kUsbErrorInvalidFunction: out = u"The function is not valid for this device."; break;
        case dev::kUsbErrorFileNotFound: out = u"The device or file does not exist."; break;
        case 5: out = u"Access to the device is denied (it may be in use)."; break;
        case dev::kUsbErrorInvalidHandle: out = u"The handle is not valid."; break;
        case dev::kUsbErrorGenFailure: out = u"The device does not work."; break;
        case 50: out = u"The request is not supported."; break;
        case dev::kUsbErrorInvalidParameter: out = u"A parameter is not valid."; break;
        case dev::kUsbErrorSemTimeout: out = u"The time-out period has passed."; break;
        case 123: out = u"The name is not valid."; break;
        case dev::kUsbErrorOperationAborted: out = u"The operation was aborted."; break;
        case 1117: out = u"An input/output error of the device."; break;
        case dev::kUsbErrorDeviceNotConnected: out = u"The device is not connected."; break;
        default: out.Format(u"System error %u.", t_lastError); break;
    }
}

// Refers to the shared text, which the next SetLinkErrorText changes; copy it to keep it.
const WString& LinkErrorText() { return LinkTable().errorText; }

void SetLinkErrorText(const WString& text) { LinkTable().errorText = text; }

// Request block.

void UsbRequestBlock::Encode(uint8_t out[kSize]) const {
    out[0] = direction;
    out[1] = fixed1;
    out[2] = fixed2;
    out[3] = zero1;
    out[4] = request;
    out[5] = zero2;
    // Value and index go low byte first, so 0x1234 is stored as 0x34, 0x12; Decode reads them back
    // the same way.
    out[6] = uint8_t(value);
    out[7] = uint8_t(value >> 8);
    out[8] = uint8_t(index);
    out[9] = uint8_t(index >> 8);
}

// Takes the fixed and zero bytes as they come, without checking them.
UsbRequestBlock UsbRequestBlock::Decode(const uint8_t in[kSize]) {
    UsbRequestBlock b;
    b.direction = in[0];
    b.fixed1 = in[1];
    b.fixed2 = in[2];
    b.zero1 = in[3];
    b.request = in[4];
    b.zero2 = in[5];
    b.value = platform::LoadLe16(in + 6);
    b.index = platform::LoadLe16(in + 8);
    return b;
}

// The driver.

ZarvoUSBDriver::~ZarvoUSBDriver() { Close(); }

void UsbDevicePath(int index, WString& out) { out.Format(u"\\\\.\\zvusb-%d", index); }

// A lost connection is remembered in gone_ and reported as kDeviceGoneError. GetDriverError then
// answers without asking the device, until Open clears the flag.
void ZarvoUSBDriver::RecordError(uint32_t error) {
    if (error == dev::kUsbErrorDeviceNotConnected) {
        gone_ = true;
        error = kDeviceGoneError;
    }
    lastError_ = t_lastError = error;
}

bool ZarvoUSBDriver::Open(int index) {
    Close();
    index_ = index;
    gone_ = false;
    if (index == kSerialLinkIndex) {
        if (!(LinkTable().deviceMask & 0x8000)) return false;  // no such device, no error code
        // Not forced, so after a failed attempt the link's latch can refuse at once until
        // ReconnectSerialLink or a reset clears it.
        LinkHandle h = OpenSerialLink(false);
        if (h == kInvalidLinkHandle) {
            // The latch refuses without setting an error code, so a code is supplied when there is
            // none.
            lastError_ = t_lastError ? t_lastError : uint32_t(dev::kUsbErrorFileNotFound);
            return false;
        }
        handle_ = h;
        return true;
    }
    if (index < 0 || index >= kSerialLinkIndex) {
        lastError_ = t_lastError = dev::kUsbErrorFileNotFound;
        return false;
    }
    WString path;
    UsbDevicePath(index, path);
    dev::UsbLinkHandle h = dev::kInvalidUsbLink;
    uint32_t e = dev::UsbLinkOpen(path.View(), &h);
    if (e != 0) {
        lastError_ = t_lastError = e;
        return false;
    }
    handle_ = h;
    return true;
}

void ZarvoUSBDriver::Close() {
    // The serial link's port belongs to the link, not to this object.
    LinkHandle h = handle_.exchange(kInvalidLinkHandle);
    if (h != kInvalidLinkHandle && index_ != kSerialLinkIndex) dev::UsbLinkClose(h);
}

// Takes the handle over without closing one already held. For an index other than the serial
// link's, Close and the destructor will release it.
void ZarvoUSBDriver::Attach(int index, LinkHandle handle) {
    index_ = index;
    handle_ = handle;
}

bool ZarvoUSBDriver::IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                               uint32_t* returned) {
    uint32_t local = 0;
    if (!returned) returned = &local;
    *returned = 0;
    if (index_ == kSerialLinkIndex) {
        // Cleared first, so that a code found after the call comes from this call; a failure
        // without one is reported as a general failure.
        t_lastError = 0;
        if (SerialLinkIoControl(code, in, inLength, out, outLength, returned)) return true;
        lastError_ = t_lastError ? t_lastError : uint32_t(dev::kUsbErrorGenFailure);
        return false;
    }
    uint32_t e = dev::UsbLinkIoControl(handle_, code, in, inLength, out, outLength, returned);
    if (e != 0) {
        RecordError(e);
        return false;
    }
    return true;
}

// Writes to the handle passed in, not to handle_, and goes straight to the USB link without the
// serial route. Null data is sent as an empty block.
bool ZarvoUSBDriver::WriteStream(LinkHandle device, int32_t pipe, const void* data, uint32_t length,
                                 uint32_t* written) {
    uint32_t local = 0;
    if (!written) written = &local;
    *written = 0;
    // The transfer buffer carries the bytes out; a copy keeps the caller's block read-only.
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(bytes, bytes + (data ? length : 0));
    uint32_t e =
        dev::UsbLinkIoControl(device, dev::kIoctlBulkWrite, &pipe, 4, copy.data(), uint32_t(copy.size()), written);
    if (e != 0) {
        RecordError(e);
        return false;
    }
    return true;
}

// The buffer must hold 18 bytes, the size of a USB device descriptor; a shorter answer counts as a
// failure.
bool ZarvoUSBDriver::GetDeviceDescriptor(uint8_t* buffer) {
    if (!buffer) {
        lastError_ = dev::kUsbErrorInvalidFunction;
        return false;
    }
    uint32_t got = 0;
    if (!IoControl(dev::kIoctlGetDescriptor, nullptr, 0, buffer, 18, &got)) return false;
    if (got < 18) {
        lastError_ = dev::kUsbErrorFileNotFound;
        return false;
    }
    lastError_ = 0;
    return true;
}

bool ZarvoUSBDriver::GetVendorProduct(uint16_t* vendor, uint16_t* product) {
    uint8_t d[18] = {};
    if (!GetDeviceDescriptor(d)) return false;
    // The USB standard puts the vendor id at offset 8 and the product id at 10, low byte first.
    if (vendor) *vendor = platform::LoadLe16(d + 8);
    if (product) *product = platform::LoadLe16(d + 10);
    return true;
}

bool ZarvoUSBDriver::VendorRequestIn(uint8_t request, uint16_t value, uint16_t index, void* data, uint32_t length,
                                     uint32_t* transferred) {
    uint8_t block[UsbRequestBlock::kSize];
    RequestBlock(1, request, value, index, block);
    return IoControl(dev::kIoctlVendorRequest, block, sizeof block, data, length, transferred);
}

bool ZarvoUSBDriver::VendorRequestOut(uint8_t request, uint16_t value, uint16_t index, const void* data,
                                      uint32_t length) {
    uint8_t block[UsbRequestBlock::kSize];
    RequestBlock(0, request, value, index, block);
    // The output buffer is the data's way to the device; a copy keeps the caller's bytes read-only.
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(bytes, bytes + (data ? length : 0));
    return IoControl(dev::kIoctlVendorRequest, block, sizeof block, data ? copy.data() : nullptr, length, nullptr);
}

// The pipe number travels as the input buffer. The serial link has one stream and ignores it.
bool ZarvoUSBDriver::ReadStream(int32_t pipe, void* buffer, uint32_t length, uint32_t* read) {
    return IoControl(dev::kIoctlReadStream, &pipe, 4, buffer, length, read);
}

int32_t ZarvoUSBDriver::PipeQuery(uint8_t a, uint8_t b, uint8_t c) {
    uint8_t in[4] = {a, b, c, 0};
    // Stays -1 when the request fails.
    int32_t out = -1;
    IoControl(dev::kIoctlPipeQuery, in, 4, &out, 4, nullptr);
    return out;
}

bool ZarvoUSBDriver::ResetPipe(int32_t pipe) { return IoControl(dev::kIoctlResetPipe, &pipe, 4, nullptr, 0, nullptr); }

// Returns -1 on failure; over the serial link a successful call gives 0.
int32_t ZarvoUSBDriver::GetFrameNumber() {
    int32_t frame = 0;
    uint32_t got = 0;
    if (!IoControl(dev::kIoctlFrameNumber, nullptr, 0, &frame, 4, &got) || got != 4) return -1;
    return frame;
}

int32_t ZarvoUSBDriver::GetDeviceEvent() {
    int8_t event = 0;
    uint32_t got = 0;
    if (!IoControl(dev::kIoctlDeviceEvent, nullptr, 0, &event, 1, &got) || got != 1) return -1;
    // A byte of 0xFE comes back as -2.
    return event;  // sign-extended
}

uint32_t ZarvoUSBDriver::GetDriverError() {
    if (gone_) return kDeviceGoneStatus;
    // This value comes back when the request fails without writing a status.
    uint32_t status = 0x12345678;
    IoControl(dev::kIoctlDriverStatus, nullptr, 0, &status, 4, nullptr);
    return status;
}

// The device list.

bool IsAcceptedUsbDevice(uint16_t vendor, uint16_t product) {
    // The first vendor is accepted with whatever product under one mask bit. For the second each
    // listed product has its own bit: product 5 needs 0x2000, and other products are refused.
    if (vendor == 0x0547) return (LinkTable().deviceMask & 0x0001) != 0;
    if (vendor != 0x0945) return false;
    uint32_t bit = 0;
    switch (product) {
        case 2: bit = 0x0100; break;
        case 3: bit = 0x0200; break;
        case 5: bit = 0x2000; break;
        case 6: bit = 0x4000; break;
        case 7: bit = 0x8000; break;
        case 256: bit = 0x1000; break;
        case 257: bit = 0x0400; break;
        default: return false;
    }
    return (LinkTable().deviceMask & bit) != 0;
}

// Affects later queries but not the table of present devices: a USB device already marked there is
// polled without its ids and so without the mask.
void SetUsbDeviceMask(uint32_t mask) { LinkTable().deviceMask = mask; }
uint32_t GetUsbDeviceMask() { return LinkTable().deviceMask; }

// Without readIds, success means just that the device opens. With it, the ids must also pass the
// mask, and they are handed out even when the device is then refused.
bool QueryUsbDevice(int index, bool readIds, uint16_t* vendor, uint16_t* product) {
    if (index == kSerialLinkIndex && !(LinkTable().deviceMask & 0x8000)) return false;
    ZarvoUSBDriver driver;
    if (!driver.Open(index)) return false;
    if (!readIds) return true;  // the destructor closes it (never the serial link's port)
    uint16_t v = 0, p = 0;
    if (!driver.GetVendorProduct(&v, &p)) return false;
    if (vendor) *vendor = v;
    if (product) *product = p;
    driver.Close();
    return IsAcceptedUsbDevice(v, p);
}

// Reads the ids whatever the mask says, and leaves out the serial link.
bool ReadUsbDeviceIds(int index, uint16_t* vendor, uint16_t* product) {
    if (index < 0 || index >= kSerialLinkIndex) return false;
    ZarvoUSBDriver driver;
    return driver.Open(index) && driver.GetVendorProduct(vendor, product);
}

// Reports a change once: -1 when an accepted device appears, 1 while it stays, -2 when it no
// longer opens, and 0 when it is absent, refused or out of range. The ids are written with -1
// only.
int PollUsbDevice(int index, uint16_t* vendor, uint16_t* product) {
    if (index < 0 || index >= kLinkDeviceIndexes) return 0;
    if (!LinkTable().present[index]) {
        uint16_t v = 0, p = 0;
        if (!QueryUsbDevice(index, true, &v, &p)) return 0;
        LinkTable().present[index] = true;
        if (vendor) *vendor = v;
        if (product) *product = p;
        return -1;
    }
    if (QueryUsbDevice(index, false)) return 1;
    LinkTable().present[index] = false;
    return -2;
}

void ResetUsbDeviceTable() {
    for (bool& p : LinkTable().present) p = false;
}

// If the device is still there, the next PollUsbDevice reports it as new.
void MarkUsbDeviceAbsent(int index) {
    if (index >= 0 && index < kLinkDeviceIndexes) LinkTable().present[index] = false;
}

void MarkUsbDevicePresent(int index) {
    if (index >= 0 && index < kLinkDeviceIndexes) LinkTable().present[index] = true;
}

// The zero mask refuses USB devices and the serial link alike until SetUsbDeviceMask is called.
// Without close the session is merely forgotten and its port stays open.
void ResetSerialLink(bool close) {
    LinkTable().deviceMask = 0;
    if (close)
        CloseSerialLink();
    else
        ClearSerialLinkFlags();
}

void ResetLinkStateForTests() {
    // Comes first, while connected_ is still set, so that a connected device gets its closing
    // command. It does nothing on a closed port, so the fields are reset one by one below.
    CloseSerialLink();
    SkyvaneSerialLink& link = TheSkyvaneSerialLink();
    link.ClosePort();
    link.portPath_[0] = 0;
    link.connected_ = link.opening_ = link.startByte_ = false;
    link.linkVersion_ = 0;
    link.sampleSize_ = 0;
    link.pending_ = 0;
    link.streamWatch_ = StopWatch();
    LinkTable().deviceMask = 0x0000FFFF;
    ResetUsbDeviceTable();
    LinkTable().errorText.Empty();
    // Cleared last, because closing the port may set it; other threads keep their own value.
    t_lastError = 0;
}
