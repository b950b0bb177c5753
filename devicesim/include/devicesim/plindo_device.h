// A simulated Plindo device on the USB link: descriptor, frame number, events, driver status, pipes,
// and the vendor requests served so far. Pure: it answers I/O controls from its state and the time it is
// given (Advance), so tests drive it with byte strings; the transport (socket server or in-process back
// end) lives elsewhere.
//
// Adding a request: write a member `uint32_t Name(Request&)` and list it in the table in the constructor.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "devicesim/sensor.h"
#include "platform/devices/usb_link.h"

namespace devicesim {

struct DeviceConfig {
    uint16_t vendor = 0x0945;
    uint16_t product = 6;
    std::vector<uint8_t> versionBlock = {1, 0, 'F'};  // reply of request 242
    uint16_t shortestPeriod = 1;                        // in milliseconds (interface information)
    std::vector<SensorModel> ports = std::vector<SensorModel>(1);
    std::vector<bool> sensorPresent;                    // empty: a sensor on every port
};

class PlindoDevice final : public platform::devices::UsbDeviceModel {
public:
    explicit PlindoDevice(DeviceConfig config);

    // Moves the device's time on (microseconds since the simulation started; never backwards) and
    // produces the stream samples that fall due.
    void Advance(uint64_t nowUs);
    uint64_t NowUs() const { return nowUs_; }
    void QueueEvent(int8_t code) { events_.push_back(code); }
    // Overrun on: the status says so and stream reads fail.
    void SetOverrun(bool on) { overrun_ = on; }
    // Puts a sensor on a port (or takes it off); false for a port the device does not have.
    bool SetSensor(size_t port, const SensorModel& sensor, bool present);
    bool Streaming() const { return streaming_; }
    size_t StreamBytesWaiting() const { return stream_.size(); }

    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override;

    // Stream bytes held before the device reports an overrun (nobody reads).
    static constexpr size_t kStreamLimit = 1 << 20;
    static constexpr uint32_t kStreamPipe = 1;
    static constexpr uint32_t kAlternativePipe = 2;

private:
    struct Request {
        bool in = false;
        uint8_t code = 0;
        uint16_t value = 0;
        uint16_t index = 0;
        std::vector<uint8_t>& data;  // the transfer's buffer, both directions
        uint32_t* moved;
    };
    struct PortState {
        uint32_t periodUs = 0;  // 0: not configured
        uint16_t sampleSize = 0;
        bool streaming = false;
        uint64_t nextDueUs = 0;
        uint64_t samples = 0;
    };

    uint32_t Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned);
    uint32_t ReadSensorMemory(Request& r);
    uint32_t ReadSample(Request& r);
    uint32_t ConfigurePort(Request& r);
    uint32_t StartStream(Request& r);
    uint32_t StopStream(Request& r);
    uint32_t InterfaceInfo(Request& r);
    uint32_t Status(Request& r);
    uint32_t VersionBlock(Request& r);
    uint32_t ReadStream(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t* returned);
    bool SensorAt(uint16_t port) const;
    uint64_t FirstDue(uint16_t startFrame) const;

    DeviceConfig config_;
    std::map<uint8_t, uint32_t (PlindoDevice::*)(Request&)> requests_;
    std::vector<PortState> ports_;
    std::deque<int8_t> events_;
    std::deque<uint8_t> stream_;
    uint64_t nowUs_ = 0;
    bool streaming_ = false;
    bool overrun_ = false;
};

}  // namespace devicesim
