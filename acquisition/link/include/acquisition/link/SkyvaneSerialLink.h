// The Skyvane wireless link: a radio adapter on a COM port, driven with its own 3-byte command set and
// shown to the layers above as device index 9 with the USB link's I/O controls.
#pragma once
#include <cstdint>

#include "acquisition/link/StopWatch.h"
#include "base/WString.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "platform/devices/serial_port.h"

struct UsbRequestBlock;

class SkyvaneSerialLink {
public:
    static constexpr int kPathRoom = 256;
    static constexpr int kReceiveBufferSize = 4096;

    SkyvaneSerialLink() = default;
    // At program exit a connected link is switched off (command 250 with 0) and its port closed.
    ~SkyvaneSerialLink();
    SkyvaneSerialLink(const SkyvaneSerialLink&) = delete;
    SkyvaneSerialLink& operator=(const SkyvaneSerialLink&) = delete;

    bool ReadPortName();
    // The COM port the user chose for the link ("COM3"); empty when none is set.
    static WString ConfiguredPortName();
    bool Connect();
    void ClosePort();
    bool Command(uint8_t code, uint16_t value, uint8_t* reply = nullptr);
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t msPerByte);
    bool Read(uint8_t* buffer, uint32_t count, uint32_t msPerByte);
    void PurgeInput();
    bool ReadBytes(uint8_t* buffer, uint32_t count);
    bool SendData(const uint8_t* bytes, uint32_t count);
    bool BulkRead(uint8_t* buffer, uint32_t length, uint32_t* read);
    bool GetStatus(uint8_t* status = nullptr);
    // The stream's de-framing: takes the samples of the first *count bytes (2-byte header + sampleSize
    // bytes each) into out (at most length bytes), moves an incomplete rest to the start and leaves its
    // size in *count. Returns the bytes handed out.
    static uint32_t TakeSamples(uint8_t* bytes, int32_t* count, uint16_t sampleSize, uint8_t* out, uint32_t length);

    bool IsPortOpen() const { return port_.IsOpen(); }
    LinkHandle PortHandle() const { return portHandle_; }
    const char16_t* PortPath() const { return portPath_; }
    bool IsConnected() const { return connected_; }
    bool IsOpening() const { return opening_; }
    uint8_t LinkVersion() const { return linkVersion_; }
    uint16_t SampleSize() const { return sampleSize_; }
    int32_t Pending() const { return pending_; }

private:
    friend LinkHandle OpenSerialLink(bool force);
    friend bool CloseSerialLink();
    friend void ClearSerialLinkFlags();
    friend bool SerialLinkVendorRequest(const UsbRequestBlock& block, uint8_t* data, uint32_t length,
                                        uint32_t* transferred);
    friend void ResetLinkStateForTests();

    // The status command; false (and the link dropped) when the exchange fails.
    bool StatusExchange(uint8_t* reply);
    bool SetTimeouts(uint32_t readInterval, uint32_t readTotal, uint32_t writeTotal);

    char16_t portPath_[kPathRoom] = {};
    platform::devices::CommPort port_;
    LinkHandle portHandle_ = kInvalidLinkHandle;
    uint8_t receive_[kReceiveBufferSize] = {};
    bool connected_ = false;
    bool opening_ = false;
    uint8_t linkVersion_ = 0;
    uint16_t sampleSize_ = 0;
    bool startByte_ = false;
    int32_t pending_ = 0;
    StopWatch streamWatch_;
};

// The one program-wide link.
SkyvaneSerialLink& TheSkyvaneSerialLink();

LinkHandle OpenSerialLink(bool force);
bool ReconnectSerialLink();
bool CloseSerialLink();
void ClearSerialLinkFlags();
bool SerialLinkIoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned);
bool SerialLinkVendorRequest(const UsbRequestBlock& block, uint8_t* data, uint32_t length, uint32_t* transferred);
