// Enumeration: the descriptors of a newly attached device, the check of its configuration, and a class
// driver for every interface (under a composite parent when there are several).
#include <algorithm>

#include "fw/platform/kernel.h"
#include "fw/platform/usb_hid.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_hub.h"
#include "fw/platform/usb_mass_storage.h"
#include "fw/platform/usb_gps.h"
#include "fw/platform/usb_printer.h"
#include "fw/platform/usb_remote_unit.h"
#include "fw/platform/usb_spectrometer.h"
#include "platform/bytes.h"

namespace fw {

namespace {

// A USB stick: the storage driver on this interface's bulk pipes.
class UsbStorageDevice : public UsbDevice, public UsbBulkOnlyPort {
public:
    // The storage driver gets this object as its port, so its commands come back through the three
    // overrides below. Being a member, it is destroyed before the pipes of the UsbDevice base.
    UsbStorageDevice() : storage_(*this) {}
    void Start() override { storage_.Start(); }
    // Gone() tells the storage driver whether the drive has already left, which decides whether
    // its volumes are told DeviceGone before they are withdrawn.
    void Detach() override { storage_.Detach(Gone()); }

    // The return value and *status answer different questions. False means no pipe, or no transfer
    // for the first piece; a transfer that ended badly still returns true with its code in
    // *status, so callers check both. A zero length still sends one empty piece, because the loop
    // tests at its end.
    bool BulkTransfer(bool in, void* data, uint32_t length, uint32_t timeoutMs, uint32_t* count,
                      uint32_t* status) override {
        *count = 0;
        *status = 0;
        UsbPipe* pipe = FindPipe(kBulk, in);
        if (!pipe) return false;
        // A transfer's length is 16 bits: longer moves go in pieces, ending at a short or failed piece.
        auto* bytes = static_cast<uint8_t*>(data);
        // 0x8000 is the largest power of two that fits 16 bits, and a multiple of the usual bulk
        // packet sizes, so a full piece does not end in a short packet in mid-move. A length of
        // 0x12000 goes as 0x8000, 0x8000 and 0x2000.
        constexpr uint32_t kPiece = 0x8000;
        do {
            const auto piece = static_cast<uint16_t>(std::min(length - *count, kPiece));
            auto t = in ? pipe->Read(bytes + *count, piece, nullptr, timeoutMs)
                        : pipe->Write(bytes + *count, piece, nullptr, timeoutMs);
            if (!t) return *count != 0;
            *count += t->length;
            *status = t->status;
            // A short piece means the device has no more to give; asking again would take bytes
            // that belong to the next stage, such as the status reply.
            if (t->status != UsbTransfer::kOk || t->length < piece) break;
        } while (*count < length);
        return true;
    }
    bool ClearHalt(bool in) override {
        UsbPipe* pipe = FindPipe(kBulk, in);
        return pipe && UsbDevice::ClearHalt(pipe->endpoint());
    }
    // Request 0xFF of type 0x21 is the bulk-only class's reset, addressed to one interface, so the
    // interface number set at enumeration has to be right.
    bool BulkOnlyReset(uint32_t timeoutMs) override {
        return ControlOut(0x21, 0xFF, timeoutMs, 0, interfaceNumber, nullptr, 0) >= 0;
    }

private:
    UsbMassStorage storage_;
};

}  // namespace

// The order of the tests decides: an interface class match wins over a vendor and product match.
// Devices that match nothing get a plain UsbDevice, so the result is not null and
// CreateInterfaceDrivers uses it unchecked.
std::unique_ptr<UsbDevice> MakeUsbDriver(uint16_t deviceClass, uint16_t subclass, uint16_t protocol, uint16_t vendor,
                                         uint16_t product) {
    if (deviceClass == 9) return std::make_unique<UsbHub>();
    if (deviceClass == 3) return std::make_unique<UsbHidDevice>();
    // Subclass 6 is the SCSI command set and protocol 0x50 is bulk-only transport, the one
    // UsbMassStorage speaks. Storage of another kind falls through to the tests below.
    if (deviceClass == 8 && subclass == 6 && protocol == 0x50) return std::make_unique<UsbStorageDevice>();
    if (deviceClass == UsbPrinter::kInterfaceClass) return std::make_unique<UsbPrinter>();
    if (vendor == UsbRemoteUnit::kVendor && product == UsbRemoteUnit::kProduct)
        return std::make_unique<UsbRemoteUnit>();
    if (vendor == UsbSpectrometer::kVendor && UsbSpectrometer::IsProduct(product))
        return std::make_unique<UsbSpectrometer>();
    if (vendor == UsbGpsReceiver::kVendor && product == UsbGpsReceiver::kProduct)
        return std::make_unique<UsbGpsReceiver>();
    return std::make_unique<UsbDevice>();
}

UsbCompositeDevice::UsbCompositeDevice() {
    productName = u"USB Device Enumerator";
    manufacturer = u"Zarvo scientific";
}

// Runs on the controller's shared enumerator object, so what the previous device left in the
// address, identity and configuration is cleared first. The caller must have set route already,
// because the new drivers copy it. Null means that a step failed or that no interface got a
// driver.
std::unique_ptr<UsbDevice> UsbCompositeDevice::Enumerate() {
    if (!defaultPipe_) return nullptr;
    for (auto& pipe : pipes_) pipe->Cancel();
    address = 0;
    vendor = product = deviceClass = subclass = protocol = 0;
    config_.clear();

    uint8_t device[18] = {};
    for (int attempt = 1;; ++attempt) {
        // Eight bytes is the smallest packet size of a control endpoint, so the first 8 bytes of
        // the descriptor can be read before the device's own size is known; that size is in byte
        // 7.
        defaultPipe_->SetMaxPacket(8);
        if (GetDeviceDescriptor(device, 8) == 8) break;
        // The last failed attempt returns at once, without another delay.
        if (attempt == kTries) return nullptr;
        SleepMs(kTryDelayMs);
    }
    if (GetDeviceDescriptor(device, 18) < 18) return nullptr;
    deviceClass = device[4];
    subclass = device[5];
    protocol = device[6];
    vendor = platform::LoadLe16(device + 8);
    product = platform::LoadLe16(device + 10);
    const uint8_t manufacturerIndex = device[14], productIndex = device[15];

    uint8_t head[9] = {};
    // The 9-byte head is read first because its bytes 2 and 3 give the length of the whole
    // configuration, with its interface and endpoint descriptors.
    if (GetConfigDescriptor(0, head, 9) < 9) return nullptr;
    const uint16_t total = platform::LoadLe16(head + 2);
    // The length comes from the device, so it is bounded before memory is reserved for it.
    if (total > kMaxConfigBytes) return nullptr;
    std::vector<uint8_t> whole(total);
    if (GetConfigDescriptor(0, whole.data(), total) < total) return nullptr;
    // The member is set after a complete read, so a failed read leaves config_ empty and not half
    // filled.
    config_ = std::move(whole);

    WString text;
    // Index 0 means the device has no such string. An index that is given but cannot be read fails
    // the whole enumeration.
    if (manufacturerIndex) {
        if (!GetStringDescriptor(manufacturerIndex, text)) return nullptr;
        manufacturer = text;
    }
    if (productIndex) {
        if (!GetStringDescriptor(productIndex, text)) return nullptr;
        productName = text;
    }
    return CreateInterfaceDrivers();
}

std::unique_ptr<UsbDevice> UsbCompositeDevice::CreateInterfaceDrivers() {
    const size_t total = config_.size();
    // This walk checks the chain of lengths before anything is built from it. A zero length would
    // loop forever, and one past the end would read outside the buffer. The chain must land
    // exactly on the total: 9 + 9 + 7 + 7 passes for 32 bytes, while 33 would be refused. The loop
    // further down relies on this and checks only the fields it reads.
    size_t at = 0;
    while (at + 1 < total && config_[at] != 0 && at + config_[at] <= total) at += config_[at];
    if (total < 2 || at != total || config_[1] != 2) {
        UsbLogLine(u"Bad USB Config Descriptor Buffer     ");
        return nullptr;
    }

    std::unique_ptr<UsbPortOwner> composite;
    std::unique_ptr<UsbDevice> last;  // the driver made without a composite parent
    UsbDevice* current = nullptr;
    // A driver's Start looks up its pipes, so it has to wait until its endpoint descriptors have
    // been read. That is known at the next interface descriptor or at the end of the buffer.
    const auto startCurrent = [&] {
        if (current) current->Start();
    };
    for (at = 0; at < total; at += config_[at]) {
        const uint8_t* d = config_.data() + at;
        const uint8_t length = d[0], type = d[1];
        // Byte 4 is the number of interfaces. The parent is made before the first interface
        // descriptor is reached, so the drivers that follow can be added to it.
        if (type == 2 && length >= 5 && d[4] > 1 && !composite) {
            composite = std::make_unique<UsbPortOwner>();
            composite->productName = u"USB Composite Device";
            composite->manufacturer = u"Zarvo scientific";
            composite->controller = controller;
            composite->route = route;
            composite->vendor = vendor;
            composite->product = product;
            composite->deviceClass = deviceClass;
            composite->subclass = subclass;
            composite->protocol = protocol;
            composite->address = address;
        } else if (type == 4 && length >= 8) {
            startCurrent();
            current = nullptr;
            // With current left null, the endpoints that follow an alternate setting are skipped
            // too and do not end up on the previous driver.
            if (d[3] != 0) continue;  // alternate settings get no driver
            // Values of the device descriptor win where they are not zero, each on its own. A
            // stick with device class 0 and interface 8, 6, 0x50 is therefore chosen by its
            // interface.
            const uint16_t chosenClass = deviceClass ? deviceClass : d[5];
            const uint16_t chosenSubclass = subclass ? subclass : d[6];
            const uint16_t chosenProtocol = protocol ? protocol : d[7];
            auto driver = MakeUsbDriver(chosenClass, chosenSubclass, chosenProtocol, vendor, product);
            driver->controller = controller;
            driver->route = route;
            driver->vendor = vendor;
            driver->product = product;
            driver->interfaceNumber = d[2];
            driver->address = address;
            driver->deviceClass = deviceClass ? deviceClass : d[5];
            // Here subclass and protocol follow the device class as a group, unlike the choice
            // above: with a nonzero device class they are recorded from the device even when zero.
            driver->subclass = deviceClass ? subclass : d[6];
            driver->protocol = deviceClass ? protocol : d[7];
            driver->AddPipe(0, kControl, defaultPipe_->maxPacket(), 0);
            // The raw pointer stays good after the move below, since ownership changes hands but
            // the object does not move.
            current = driver.get();
            if (composite) {
                composite->AddChild(std::move(driver), -1);
            } else {
                // A second interface in a one-interface configuration replaces the first driver.
                if (last) last->Detach();
                last = std::move(driver);
            }
        } else if (type == 5 && length >= 7 && current) {
            // The low two bits of byte 3 are the transfer type, bytes 4 and 5 the packet size and
            // byte 6 the polling interval. Bit 7 of the endpoint address in byte 2 gives the
            // direction.
            current->AddPipe(d[2], d[3] & 3, platform::LoadLe16(d + 4), d[6]);
        }
    }
    // The last driver has no interface descriptor after it to start it.
    startCurrent();
    if (composite) return composite;
    return last;
}

}  // namespace fw
