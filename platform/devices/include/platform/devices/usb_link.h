// The USB link driver port: devices "\\.\zvusb-0" ... "\\.\zvusb-8", each reached through synchronous
// I/O controls (code, input, output, bytes returned; a Windows error number on failure).
//
// Back ends:
// - in-process device models (UsbLinkModelBackend), for unit tests of one layer;
// - device servers on Unix sockets (the default): the folder named by $ZARVO_USBLINK_DIR holds one
//   socket per plugged device, "zvusb-<index>"; a device comes and goes with its socket. Only servers of
//   this user are spoken to, and every frame is checked for size and form (usb_link_wire.h).
// There is no back end for real hardware: devices here are simulated, and frame numbers and device
// events have no form outside the link driver.
//
// Calls on one handle may run concurrently (a stream read on one thread, requests on another); closing
// a handle ends its pending calls at once (they fail with kUsbErrorOperationAborted).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::devices {

// Windows error numbers the link answers.
enum : uint32_t {
    kUsbErrorInvalidFunction = 1,
    kUsbErrorFileNotFound = 2,
    kUsbErrorInvalidHandle = 6,
    kUsbErrorGenFailure = 31,  // the device refused the request (a stall)
    kUsbErrorInvalidParameter = 87,
    kUsbErrorSemTimeout = 121,
    kUsbErrorOperationAborted = 995,     // the handle was closed during the call
    kUsbErrorDeviceNotConnected = 1167,  // the device went away
};

// The I/O controls of the link driver.
enum : uint32_t {
    kIoctlGetDescriptor = 0x222004,
    kIoctlResetPipe = 0x222035,
    kIoctlReadStream = 0x22204E,
    kIoctlBulkWrite = 0x222051,
    kIoctlFrameNumber = 0x222054,
    kIoctlVendorRequest = 0x222059,
    kIoctlDriverStatus = 0x22205C,
    kIoctlPipeQuery = 0x222084,
    kIoctlDeviceEvent = 0x222088,
};
// Codes whose output buffer carries data to the device (the in-direct transfer method): an out vendor
// request's data, a bulk write's bytes. For all others the output buffer only receives.
constexpr bool UsbIoctlSendsOutput(uint32_t code) { return (code & 3u) == 1u; }

constexpr int kUsbLinkDeviceCount = 9;  // indexes 0..8
// How long a call waits for a device's answer; a device silent for longer is taken as gone: the call and
// every later call on its handles fail with kUsbErrorDeviceNotConnected, and opening it finds nothing
// plugged until its server makes its socket anew.
constexpr int kUsbLinkReplyLimitMs = 2000;
constexpr uint32_t kUsbLinkMaxData = 65536;

using UsbLinkHandle = intptr_t;
constexpr UsbLinkHandle kInvalidUsbLink = -1;

// One open device as a back end serves it.
class UsbLinkChannel {
public:
    virtual ~UsbLinkChannel() = default;
    // Synchronous I/O control; 0 or a Windows error. *returned is the count of bytes moved.
    virtual uint32_t IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                               uint32_t* returned) = 0;
    // Ends pending calls at once; later calls fail with kUsbErrorOperationAborted.
    virtual void Cancel() = 0;
    // While a simulated device owes its host an answer (UsbDeviceModel::OwesAnswer, or a stream read's
    // data on its way to the caller), waits; *heldMs: how long. False when nothing is owed.
    virtual bool WaitWhileAnswerOwed(uint32_t* heldMs) {
        *heldMs = 0;
        return false;
    }
};

class UsbLinkBackend {
public:
    virtual ~UsbLinkBackend() = default;
    // Opens device `index` (0..8); 0 or a Windows error (kUsbErrorFileNotFound: nothing plugged there).
    virtual uint32_t Open(int index, std::shared_ptr<UsbLinkChannel>* out) = 0;
};

// The index of a device path "\\.\zvusb-N" (N 0..8, "/" accepted for "\"), or -1.
int UsbLinkIndexFromPath(std::u16string_view path);

uint32_t UsbLinkOpen(std::u16string_view path, UsbLinkHandle* handle);
uint32_t UsbLinkIoControl(UsbLinkHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                          uint32_t outLength, uint32_t* returned);
void UsbLinkClose(UsbLinkHandle handle);
// A host's time-out on a simulated device's answer runs only once the device has answered: this waits
// while the device behind `handle` owes one (a hung device is waited for 30 s at most). False when
// nothing is owed (every device without a model of its own that says so).
bool UsbLinkWaitWhileAnswerOwed(UsbLinkHandle handle, uint32_t* heldMs);
// The handles this process holds open on device `index`, in the order they were opened.
std::vector<UsbLinkHandle> UsbLinkHandlesOf(int index);

// Installs a back end for the handles opened from now on; nullptr restores the socket back end. The
// caller keeps ownership.
void SetUsbLinkBackend(UsbLinkBackend* backend);
// The socket back end (folder from $ZARVO_USBLINK_DIR at each open).
UsbLinkBackend& UsbLinkSocketBackend();
// The connections this process's socket back end has made to device sockets; a call on a device taken
// as gone makes none (it fails without waiting).
uint64_t UsbLinkDeviceConnections();
// Environment variable naming the device socket folder.
constexpr const char* kUsbLinkDirVariable = "ZARVO_USBLINK_DIR";

// What a simulated device answers; models implement it (devicesim), the model back end and the device
// server call it. Calls come from one thread at a time per model.
class UsbDeviceModel {
public:
    virtual ~UsbDeviceModel() = default;
    // Answers one I/O control. `out` holds the caller's output buffer (for codes that send it, its
    // bytes); the model writes at most out.size() bytes into it and sets *returned.
    // kUsbErrorSemTimeout from a stream read means "nothing yet": the server retries it as time passes.
    virtual uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                             uint32_t* returned) = 0;
    // Whether the device owes its host bytes: what it was sent and has not answered yet, or an answer it
    // has not handed out. The device server publishes it, so that a host's read counts no time while an
    // answer is owed (UsbLinkWaitWhileAnswerOwed), however long the server waits for a processor.
    virtual bool OwesAnswer() { return false; }
};

// In-process devices: a model plugged at an index serves every handle opened on it; unplugging ends
// those handles' pending and later calls with kUsbErrorDeviceNotConnected. Stream reads without data
// answer 0 bytes at once (the models' time is stepped by the test).
class UsbLinkModelBackend : public UsbLinkBackend {
public:
    ~UsbLinkModelBackend() override;
    void Plug(int index, std::shared_ptr<UsbDeviceModel> model);
    void Unplug(int index);
    uint32_t Open(int index, std::shared_ptr<UsbLinkChannel>* out) override;
    // Runs `step` on the model plugged at `index` between two of its calls (a test moving the model's
    // clock while a stream reader runs); false when nothing is plugged there.
    bool WithModel(int index, const std::function<void(UsbDeviceModel&)>& step);

private:
    struct Slot;
    std::mutex mutex_;
    std::shared_ptr<Slot> slots_[kUsbLinkDeviceCount];
};

}  // namespace platform::devices
