// ScsiProbe: finds a classic interface box on the SCSI bus by its INQUIRY answer: vendor "VEDOVoza"
// and a product identification beginning with the model's product text. Searches through the SCSI
// ports (pass-through) and through the ASPI layer; it only detects, the drivers talk to the box.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/devices/scsi.h"

class ScsiProbe {
public:
    // FindDevice's methods.
    static constexpr int kAspi = 1;
    static constexpr int kPassThrough = 2;
    static constexpr int kPassThroughThenAspi = 4096;
    static constexpr uint32_t kInquiryDataSize = 2048;
    static constexpr int kMaxBuses = 20;
    static constexpr int kMaxDevicesPerBus = 20;

    ScsiProbe() { Init(); }
    ~ScsiProbe() { Close(); }
    ScsiProbe(const ScsiProbe&) = delete;
    ScsiProbe& operator=(const ScsiProbe&) = delete;

    void Init();
    // True when a device of the vendor with that product prefix (null: any product) answers. The probe
    // then keeps the open port or the loaded ASPI layer with the device's adapter and target.
    // The product is compared without regard to ASCII case.
    bool FindDevice(const char* product, int method);
    void Close();
    // 2 while the SCSI port is open, 1 while the ASPI layer is loaded, else 0.
    int AccessMethod() const;
    // Directions of ExecCommand's data phase.
    static constexpr int kNoData = 0, kDataIn = 1, kDataOut = 2;
    // One command (a 6- or 10-byte block) with its data phase on the device found; true on success
    // (completed with good status).
    bool ExecCommand(const uint8_t* block, int blockLength, int direction, void* data, unsigned length);

    // The devices of a port's inquiry data whose stored inquiry has the vendor: (path id, target id).
    // Walks at most 20 buses of at most 20 entries; entries outside the answer are ignored.
    static std::vector<std::pair<uint8_t, uint8_t>> VendorDevices(const uint8_t* data, uint32_t size);
    // Vendor at bytes 8..15 and product (bytes 16..31) beginning with product.
    static bool Matches(const uint8_t* inquiry, uint32_t size, const char* product);

    platform::devices::ScsiHandle handle = platform::devices::kInvalidScsi;
    uint8_t pathId = 0;
    const platform::devices::AspiLibrary* library = nullptr;
    uint8_t aspiAvailable = 0;
    uint16_t adapter = 0;  // the ASPI host adapter
    int16_t target = 0;

private:
    bool FindByPassThrough(const char* product);
    bool FindByAspi(const char* product);
};
