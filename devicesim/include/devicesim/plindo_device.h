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
#include <memory>
#include <vector>

#include "devicesim/datalogger_files.h"
#include "devicesim/device_record.h"
#include "devicesim/firmware_target.h"
#include "devicesim/sensor.h"
#include "platform/devices/usb_link.h"

namespace devicesim {

struct DeviceConfig {
    uint16_t vendor = 0x0945;
    uint16_t product = 6;
    std::vector<uint8_t> versionBlock = {1, 0, 'F'};  // reply of request 242
    uint16_t shortestPeriod = 1;                      // in milliseconds (interface information)
    std::vector<SensorModel> ports = std::vector<SensorModel>(1);
    std::vector<bool> sensorPresent;  // empty: a sensor on every port
    // Interface information flags: calibration records, log files, clock and regional settings.
    bool calibrationRecords = false;
    bool logFiles = false;
    bool clock = false;
    // Firmware, FPGA, power manager (major in the high byte): those of the images the stage ships (1.44,
    // 1.00, 1.03), so a simulated unit is up to date and Veltrix offers it no upgrade unless a test says so.
    uint16_t componentVersions[3] = {0x012C, 0x0100, 0x0103};
    uint16_t hardwareVersion = 1;  // loader sub-command 0x22, parameter 0

    // What a device of that product is like: Cordvane 2, Wayvin 3, Voltvane 5, Ostro 6, Portlet 256.
    static DeviceConfig ForProduct(uint16_t product);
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
    // Log files: datasheet files answer handles 0x1000 + n, data files 0x2000 + n (n from 1).
    void AddLogFile(bool dataSheet, std::vector<uint8_t> bytes);
    bool HostConnected() const { return hostConnected_; }
    DataloggerFiles& Files() { return files_; }
    const std::vector<uint8_t>& RegionalSettings() const { return regional_; }
    // The clock block last set (empty when never), and the frame it was set at.
    const std::vector<uint8_t>& ClockBlock() const { return clockBlock_; }
    // The frame the clock was last set for (-1: never set).
    int ClockFrame() const { return clockFrame_; }
    uint8_t LoaderByte(uint32_t address) const;
    uint8_t ControllerByte(uint32_t address) const;
    // Sensor commands received (port, command: the request's value, or the first byte of a raw command),
    // in order.
    const std::vector<std::pair<uint16_t, uint16_t>>& SensorCommands() const { return commands_; }
    size_t StreamBytesWaiting() const { return stream_.size(); }
    size_t PortCount() const { return ports_.size(); }
    // The gate script of a port's sensor (made when asked to); null for a port the device lacks.
    std::shared_ptr<GateScript> GateScriptOf(size_t port, bool create);
    // The period a port was configured with (microseconds; 0 when never).
    uint32_t PortPeriodUs(size_t port) const { return port < ports_.size() ? ports_[port].periodUs : 0; }

    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override;

    // The firmware side (RAM download, loaders, flash, JTAG; devicesim/firmware_target.h), served
    // before the requests of the table; null until attached.
    FirmwareTarget* AttachFirmware(const FirmwareTarget::Options& options);
    FirmwareTarget* Firmware() const { return firmware_.get(); }
    // What the device is now (a started program changes its identity).
    const DeviceConfig& Config() const { return config_; }
    // Where its ports' samples, readings and stream starts and stops are recorded (source "usb<index>",
    // channel the port; values the sample's bytes as an unsigned little-endian number, unit "raw").
    void SetRecord(RecordSink sink) { record_ = std::move(sink); }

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
        uint64_t firstDueUs = 0;  // the stream's first sample
        uint64_t nextDueUs = 0;
        uint64_t samples = 0;
        std::vector<uint8_t> calibrationRecord;                      // 10 bytes once written
        std::map<uint16_t, std::vector<uint8_t>> calibrationValues;  // per measurement
        uint8_t mode = 0;                                            // sensor command 9
        std::vector<uint8_t> rate;                                   // sensor command 65
        uint32_t startBytes = 0;                                     // sensor command 7
        // The hardware trigger (sensor commands 10 to 12, sent as raw bytes with value 0): armed by a
        // block with non-zero flags, it fires at the first sample at or above the level once `pre` samples
        // have passed, and the capture ends `post` samples later. While armed the stream carries status
        // bytes (bit 0: fired) instead of samples.
        bool awaitingTriggerBlock = false;
        bool armed = false;
        uint16_t level = 0, pre = 0, post = 0, flags = 0;
        uint64_t armedAt = 0;
        int64_t triggerAt = -1;
        uint8_t pendingRead = 0;  // the command whose answer the next raw read gives (11 or 12)
        int16_t readBackStart = 0;
        uint16_t readBackLength = 0;
    };
    bool TriggerFired(const PortState& p) const {
        return p.triggerAt >= 0 && p.samples >= uint64_t(p.triggerAt) + p.post;
    }
    // A raw command to the sensor (request 198, value 0): its first byte is the command.
    void RawSensorCommand(uint16_t port, const std::vector<uint8_t>& bytes);
    // The answer of a raw read after command 11 or 12; empty when none is due.
    std::vector<uint8_t> RawSensorAnswer(uint16_t port);

    uint32_t Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned);
    uint32_t ReadSensorMemory(Request& r);
    uint32_t ReadSample(Request& r);
    uint32_t ConfigurePort(Request& r);
    uint32_t StartStream(Request& r);
    uint32_t StopStream(Request& r);
    uint32_t InterfaceInfo(Request& r);
    uint32_t Status(Request& r);
    uint32_t VersionBlock(Request& r);
    uint32_t WriteSensorMemory(Request& r);
    uint32_t SensorRegion(Request& r);
    uint32_t SensorCommand(Request& r);
    uint32_t LogFileCounts(Request& r);
    uint32_t LogFileSize(Request& r);
    uint32_t LogFilePosition(Request& r);
    uint32_t ReadLogFile(Request& r);
    uint32_t DeleteLogFile(Request& r);
    uint32_t HostConnected(Request& r);
    uint32_t Clock(Request& r);
    uint32_t Regional(Request& r);
    uint32_t CalibrationRecord(Request& r);
    uint32_t CalibrationValues(Request& r);
    uint32_t FileSystem(Request& r);
    uint32_t ControllerMemory(Request& r);
    uint32_t Loader(Request& r);
    struct LogFile {
        bool dataSheet = false;
        std::vector<uint8_t> bytes;
        size_t position = 0;
    };
    LogFile* FindLog(uint16_t handle);
    uint32_t ReadStream(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t* returned);
    bool SensorAt(uint16_t port) const;
    void RecordSample(uint16_t port, DeviceRecord::What what, uint64_t atUs, const SensorModel& sensor,
                      const std::vector<uint8_t>& bytes) const;
    uint64_t FirstDue(uint16_t startFrame) const;

    DeviceConfig config_;
    std::map<uint8_t, uint32_t (PlindoDevice::*)(Request&)> requests_;
    std::vector<PortState> ports_;
    std::deque<int8_t> events_;
    std::deque<uint8_t> stream_;
    uint64_t nowUs_ = 0;
    bool streaming_ = false;
    bool overrun_ = false;
    bool hostConnected_ = false;
    std::vector<LogFile> logs_;
    DataloggerFiles files_;
    std::vector<uint8_t> regional_;
    std::vector<uint8_t> clockBlock_;
    uint64_t clockSetUs_ = 0;
    int clockFrame_ = -1;
    std::map<uint32_t, uint8_t> loaderMemory_;      // unwritten bytes read 0xFF
    std::map<uint32_t, uint8_t> controllerMemory_;  // unwritten bytes read 0xFF
    std::vector<std::pair<uint16_t, uint16_t>> commands_;
    std::unique_ptr<FirmwareTarget> firmware_;
    RecordSink record_;
};

}  // namespace devicesim
