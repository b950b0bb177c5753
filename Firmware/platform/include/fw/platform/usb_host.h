// The USB host: the co-processor's two serial interface engines (SIEs) behind its host port, the link
// control commands posted through its mailbox, and the device tree that enumeration builds with a class
// driver for every interface. Transfers reach devices through a UsbTransport; without one every transfer
// fails.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "fw/string/wstring.h"

namespace fw {

class UsbSie;
class UsbDevice;
class UsbPortOwner;

// The co-processor's host port: 16-bit words at an address, and the mailbox for a command code.
class UsbCoprocessorPort {
public:
    virtual ~UsbCoprocessorPort() = default;
    virtual void Write(uint16_t address, uint16_t value) = 0;
    virtual uint16_t Read(uint16_t address) = 0;
    virtual void PostMailbox(uint16_t code) = 0;
};

// Where transfers go: the device is named by its SIE and its route (the ports from the SIE down, three
// bits each, the first port lowest; 0 for the device on the SIE itself). Answers the transfer's status
// (UsbTransfer's) with the bytes moved in *count, or -1 when no transfer could be made at all.
class UsbTransport {
public:
    virtual ~UsbTransport() = default;
    virtual int Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                         uint32_t length, uint32_t* count) = 0;
};

// Installs the port and the transport of the current firmware (nullptr: plain words, no transport). The
// caller keeps them.
void SetUsbCoprocessorPort(UsbCoprocessorPort* port);
void SetUsbTransport(UsbTransport* transport);
UsbCoprocessorPort& CoprocessorPort();

// The host's debug log (the newest 32 lines), for the service screens and the tests.
void UsbLogLine(const WString& line);
const std::deque<WString>& UsbDebugLog();

struct UsbTransfer {
    enum Status : uint8_t { kOk = 0, kStall = 2, kError = 3, kSequence = 4, kTimeout = 5, kOverflow = 6 };
    uint8_t* data = nullptr;
    uint16_t length = 0;
    uint8_t status = kOk;
    std::vector<uint8_t> owned;  // the buffer when the transfer made its own
};

class UsbPipe {
public:
    UsbPipe(UsbDevice& device, uint8_t endpoint, uint8_t type, uint16_t maxPacket, uint8_t interval)
        : device_(device), endpoint_(endpoint), type_(type), maxPacket_(maxPacket), interval_(interval) {}

    // A time-out of 0 submits without waiting: a non-empty answer (not a transfer to use) says it was
    // taken, and the completed transfer comes from TakeCompleted. Otherwise the completed transfer.
    std::unique_ptr<UsbTransfer> Write(const uint8_t* data, uint16_t length, const uint8_t* setup, uint32_t timeoutMs);
    std::unique_ptr<UsbTransfer> Read(uint8_t* buffer, uint16_t length, const uint8_t* setup, uint32_t timeoutMs);
    std::unique_ptr<UsbTransfer> TakeCompleted();
    void Cancel() { completed_.clear(); }

    uint8_t endpoint() const { return endpoint_; }
    uint8_t type() const { return type_; }
    uint16_t maxPacket() const { return maxPacket_; }
    void SetMaxPacket(uint16_t n) { maxPacket_ = n; }
    uint8_t interval() const { return interval_; }
    int dataToggle = -1;

private:
    std::unique_ptr<UsbTransfer> Run(uint8_t* data, uint16_t length, const uint8_t* setup, bool in, bool owned,
                                     uint32_t timeoutMs);

    UsbDevice& device_;
    uint8_t endpoint_, type_;
    uint16_t maxPacket_;
    uint8_t interval_;
    std::deque<std::unique_ptr<UsbTransfer>> completed_;
};

class UsbDevice {
public:
    static constexpr uint32_t kRequestTimeoutMs = 2000;
    enum PipeType : uint8_t { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

    UsbDevice() = default;
    virtual ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    virtual void Poll() {}
    virtual void Detach() {}
    virtual void Start() {}
    // The device was pulled out (its hub port went empty): its driver writes nothing more to it.
    virtual void MarkGone() { gone_ = true; }
    bool Gone() const { return gone_; }
    // Adds this device's lines at `depth` (0..10; deeper adds nothing).
    virtual void Describe(std::vector<WString>& lines, int depth);

    // Control transfers on endpoint 0: the byte count, or -1 on failure.
    int ControlOut(uint8_t requestType, uint8_t request, uint32_t timeoutMs, uint16_t value, uint16_t index,
                   const uint8_t* data, uint16_t length);
    int ControlIn(uint8_t requestType, uint8_t request, uint32_t timeoutMs, uint16_t value, uint16_t index,
                  uint8_t* buffer, uint16_t length);
    int GetDeviceDescriptor(uint8_t* buffer, uint16_t length);
    int GetConfigDescriptor(uint8_t index, uint8_t* buffer, uint16_t length);
    bool GetStringDescriptor(uint8_t index, WString& text);
    bool ClearHalt(uint8_t endpoint);
    UsbPipe* AddPipe(uint8_t endpoint, uint8_t type, uint16_t maxPacket, uint8_t interval);
    // The first pipe of this type and direction (bit 7 of `in`'s endpoint), or none.
    UsbPipe* FindPipe(uint8_t type, bool in) const;
    UsbPipe* PipeFor(uint8_t endpoint) const;
    void DeletePipes();
    UsbPipe* defaultPipe() const { return defaultPipe_; }

    uint16_t vendor = 0, product = 0, deviceClass = 0, subclass = 0, protocol = 0, interfaceNumber = 0;
    uint8_t address = 0;
    uint32_t route = 0;
    UsbSie* controller = nullptr;
    UsbPortOwner* parent = nullptr;
    int port = -1;
    WString manufacturer, productName, interfaceName;

protected:
    std::vector<std::unique_ptr<UsbPipe>> pipes_;
    UsbPipe* defaultPipe_ = nullptr;
    bool gone_ = false;
};

class UsbPortOwner : public UsbDevice {
public:
    ~UsbPortOwner() override;
    void Poll() override;
    void Detach() override;
    void MarkGone() override;
    void Describe(std::vector<WString>& lines, int depth) override;
    // Into an existing empty slot (port >= 0) or appended (port -1).
    bool AddChild(std::unique_ptr<UsbDevice> device, int port);
    void AddSlot() { children_.emplace_back(); }
    // Detaches and deletes the device in a slot (the slot stays).
    void RemoveChild(int port);
    UsbDevice* Child(int port) const;
    int SlotCount() const { return static_cast<int>(children_.size()); }

protected:
    std::vector<std::unique_ptr<UsbDevice>> children_;
};

class UsbCompositeDevice : public UsbDevice {
public:
    static constexpr uint32_t kMaxConfigBytes = 256;
    static constexpr int kTries = 5;
    static constexpr uint32_t kTryDelayMs = 1000;
    UsbCompositeDevice();
    // Reads the descriptors of the device behind this enumerator and builds its drivers; none on failure.
    std::unique_ptr<UsbDevice> Enumerate();
    std::unique_ptr<UsbDevice> CreateInterfaceDrivers();
    const std::vector<uint8_t>& config() const { return config_; }

private:
    std::vector<uint8_t> config_;
};

// The driver for an interface (class fields already chosen); a plain device when none fits.
std::unique_ptr<UsbDevice> MakeUsbDriver(uint16_t deviceClass, uint16_t subclass, uint16_t protocol, uint16_t vendor,
                                         uint16_t product);

// Stands in for the co-processor's peripheral transfers where the computer is simulated: what the
// firmware sends on an endpoint arrives here whole, and the endpoint is free again at once.
class UsbEndpointSink {
public:
    virtual ~UsbEndpointSink() = default;
    virtual void OnEndpointData(int endpoint, const uint8_t* data, uint32_t length) = 0;
};

class UsbSie {
public:
    enum Mode : uint8_t { kIdle = 0, kHost = 3, kPeripheral = 4 };
    static constexpr uint32_t kLcpTimeoutTicks = 2000;
    static constexpr uint32_t kEndpointWaitMs = 2000;

    explicit UsbSie(int index) : index_(index) {}
    int index() const { return index_; }
    Mode mode() const { return mode_; }
    int deviceState() const { return deviceState_; }
    bool peripheralReady() const { return peripheralReady_; }
    UsbCompositeDevice* enumerator() const { return enumerator_.get(); }
    UsbDevice* attached() const { return attached_.get(); }
    // Whether the application's idle pass polls the attached device: a unit leaves a device on its SIE 2
    // itself to the computer, which drives it through the pipe pass-through.
    bool pollsAttached() const { return pollsAttached_; }
    void SetPollsAttached(bool polls) { pollsAttached_ = polls; }

    void StartHost();
    void StartPeripheral();
    void SetAttachedDevice(std::unique_ptr<UsbDevice> device);
    bool SendOnEndpoint(int endpoint, const uint8_t* data, uint32_t length);
    bool WaitEndpoint(int endpoint);
    void StallEndpoint(int endpoint);
    bool IsEndpointBusy(int endpoint) const { return endpoint >= 0 && endpoint <= 2 && endpoints_[endpoint].busy; }
    void Describe(std::vector<WString>& lines);
    // The sink that takes this SIE's peripheral sends (nullptr: the co-processor's memory); the caller
    // keeps it. Answers the one it replaces.
    UsbEndpointSink* SetEndpointSink(UsbEndpointSink* sink) {
        UsbEndpointSink* old = sink_;
        sink_ = sink;
        return old;
    }

    // A vendor request of this firmware acting as host of another unit (type 0xC0 IN, 0x40 OUT): to the
    // real unit when the computer has one, else handed to the firmware's own computer-link dispatcher
    // as if the computer had sent it. IN copies at most `length` reply bytes, *received their count.
    bool VendorRequestIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint16_t length,
                         uint16_t* received);
    bool VendorRequestOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, uint16_t length);

    // Completion routines of the link control commands.
    void OnPeripheralInit() { peripheralReady_ = true; }
    void OnHostInit();
    void OnPortReset();

    // Forgets everything (a fresh controller).
    void Clear();

private:
    struct EndpointState {
        const uint8_t* buffer = nullptr;
        uint32_t total = 0, done = 0, chunk = 0;
        uint32_t largest = 1024;
        bool busy = false;
        uint16_t block = 0;
    };
    void WriteBytes(uint16_t address, const uint8_t* data, uint32_t length);

    int index_;
    Mode mode_ = kIdle;
    int deviceState_ = 0;
    bool peripheralReady_ = false;
    bool pollsAttached_ = true;
    std::unique_ptr<UsbCompositeDevice> enumerator_;
    std::unique_ptr<UsbDevice> attached_;
    EndpointState endpoints_[3];
    UsbEndpointSink* sink_ = nullptr;
};

namespace UsbController {
// The co-processor's reset: both SIEs start again (SIE 1 as a peripheral when the board says so).
void Reset();
// One millisecond: the pending link command's time-out.
void Tick();
bool IsEndpointBusy(int endpoint);
UsbSie& Sie(int index);
// Link control commands: up to seven (address, value) pairs, then the completion on the SIE.
using LcpCompletion = void (UsbSie::*)();
void SubmitLcp(UsbSie& sie, std::initializer_list<std::pair<uint16_t, uint16_t>> pairs, LcpCompletion done);
int PendingLcpCount();
int FreeLcpCount();
// Fills the platform's hooks: the millisecond tick and the reset after a timed sleep.
void InstallHooks();
// The simulator's attach command: enumerates the device on SIE 2 or, when one is attached, detaches it.
void ToggleAttachedDevice();
// A device attached through the real unit is detached once that unit has gone (its volumes and pointer
// with it).
void DetachDeviceOfAGoneUnit();
}  // namespace UsbController

// The peripheral descriptors the unit answers with, byte for byte.
extern const uint8_t kUsbPeripheralDeviceDescriptor[18];
extern const uint8_t kUsbPeripheralConfigDescriptor[32];

}  // namespace fw
