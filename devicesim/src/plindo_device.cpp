/*
 * Models a USB sensor interface whose time moves only when Advance is called. Control takes the
 * driver's control codes; vendor requests go on to Vendor, which offers them first to an attached
 * firmware target and then to the handler found in requests_. Advance turns elapsed time into
 * sample bytes in stream_, and ReadStream takes them out again. config_ holds what the device is
 * and which sensors it has, while ports_ holds the running state under the same port index. A port
 * must get its period and size from ConfigurePort before StartStream will make it produce samples.
 */
#include "devicesim/plindo_device.h"
#include "scenario_fields.h"

#include "devicesim/serial_instruments.h"
#include "devicesim/usb_device_model.h"
#include "platform/bytes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace devicesim {

namespace dev = platform::devices;

// Gives the device at least one port and sizes ports_ to match config_.ports, so an index checked
// against one vector is valid in the other. The table maps a vendor request code to its handler; a
// code that is in neither the table nor the attached firmware is refused by Vendor.
PlindoDevice::PlindoDevice(DeviceConfig config) : config_(std::move(config)) {
    if (config_.ports.empty()) config_.ports.resize(1);
    ports_.resize(config_.ports.size());
    requests_ = {
        {1, &PlindoDevice::ReadSensorMemory},
        {33, &PlindoDevice::ReadSample},
        {129, &PlindoDevice::ConfigurePort},
        {130, &PlindoDevice::StartStream},
        {131, &PlindoDevice::StopStream},
        {132, &PlindoDevice::InterfaceInfo},
        {241, &PlindoDevice::Status},
        {242, &PlindoDevice::VersionBlock},
        {2, &PlindoDevice::WriteSensorMemory},
        {195, &PlindoDevice::SensorRegion},
        {198, &PlindoDevice::SensorCommand},
        {133, &PlindoDevice::LogFileCounts},
        {134, &PlindoDevice::LogFileSize},
        {135, &PlindoDevice::LogFilePosition},
        {136, &PlindoDevice::ReadLogFile},
        {137, &PlindoDevice::DeleteLogFile},
        {138, &PlindoDevice::HostConnected},
        {139, &PlindoDevice::Clock},
        {140, &PlindoDevice::Regional},
        {141, &PlindoDevice::CalibrationRecord},
        {142, &PlindoDevice::CalibrationValues},
        {144, &PlindoDevice::FileSystem},
        {160, &PlindoDevice::ControllerMemory},
        {251, &PlindoDevice::Loader},
    };
}

// The presence list may be shorter than the port list: a port past its end counts as having a
// sensor, so a configuration that says nothing about presence has them all plugged in.
bool PlindoDevice::SensorAt(uint16_t port) const {
    if (port >= config_.ports.size()) return false;
    return port >= config_.sensorPresent.size() || config_.sensorPresent[port];
}

// Swaps the sensor model while leaving the port's running state alone, so a running stream goes on
// with the new sensor from its next sample.
bool PlindoDevice::SetSensor(size_t port, const SensorModel& sensor, bool present) {
    if (port >= config_.ports.size()) return false;
    config_.ports[port] = sensor;
    // Growing with true keeps the meaning of the missing entries; filling with false would unplug
    // the other ports that were present only by default.
    if (config_.sensorPresent.size() < config_.ports.size()) config_.sensorPresent.resize(config_.ports.size(), true);
    config_.sensorPresent[port] = present;
    return true;
}

// Returns null for a port out of range, and also for a port without a script when create is false.
// The script is shared, so the sensor copies made for each sample see the steps a caller adds
// later.
std::shared_ptr<GateScript> PlindoDevice::GateScriptOf(size_t port, bool create) {
    if (port >= config_.ports.size()) return nullptr;
    if (!config_.ports[port].gates && create) config_.ports[port].gates = std::make_shared<GateScript>();
    return config_.ports[port].gates;
}

// A sample's bytes as the record keeps them: the unsigned little-endian number of its first four bytes, or a
// photogate record's gate bits.
void PlindoDevice::RecordSample(uint16_t port, DeviceRecord::What what, uint64_t atUs, const SensorModel& sensor,
                                const std::vector<uint8_t>& bytes) const {
    if (!record_.record) return;
    // A gate record carries its bits in byte 4; a sample too short to have that byte is recorded
    // as 0.
    if (sensor.gates) {
        record_.Value(std::to_string(port), what, atUs, bytes.size() > 4 ? bytes[4] : 0, "gates");
        return;
    }
    uint32_t v = 0;
    // Shorter samples are zero-extended: the two bytes 34 12 are recorded as 0x1234. Bytes after
    // the fourth are left out.
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) v |= uint32_t(bytes[i]) << (8 * i);
    record_.Value(std::to_string(port), what, atUs, v, "raw");
}

// Moves the device's time forward and produces the samples that fell due. A time equal to or
// before the current one is ignored, so time never runs back. Without a stream, or after an
// overrun, only the clock moves.
void PlindoDevice::Advance(uint64_t nowUs) {
    if (nowUs <= nowUs_) return;
    nowUs_ = nowUs;
    if (!streaming_ || overrun_) return;
    // With more than one port the samples share one byte stream, so each needs a header naming its
    // port; a single port sends bare samples.
    const bool framed = ports_.size() > 1;
    std::vector<uint8_t> sample;
    // Samples in time order across ports, as the device would send them.
    for (;;) {
        // Picks the streaming port with the earliest due time; ports_.size() means none is due. On
        // a tie the lower port goes first. With periods of 1000 and 400 us, both starting at 0,
        // the order is port 0 at 0, port 1 at 0, 400 and 800, then port 0 at 1000.
        size_t next = ports_.size();
        for (size_t p = 0; p < ports_.size(); ++p)
            if (ports_[p].streaming && ports_[p].nextDueUs <= nowUs_ &&
                (next == ports_.size() || ports_[p].nextDueUs < ports_[next].nextDueUs))
                next = p;
        if (next == ports_.size()) break;
        PortState& s = ports_[next];
        // The limit is tested before a sample is added, so the last one accepted may carry the
        // buffer somewhat past it but is never cut in half.
        if (stream_.size() >= kStreamLimit) {
            overrun_ = true;  // nobody reads: the device's buffer overflows
            return;
        }
        sample.clear();
        // Works on a copy because the stream's sample size, set by ConfigurePort, replaces the
        // sensor's own size below and must not change the configuration.
        SensorModel sensor = config_.ports[next];
        if (s.armed) {
            // The trigger watches the sensor's own values; the stream reports whether it fired.
            const uint64_t n = s.samples++;
            // The trigger can fire only after the pre-trigger samples have passed: armed at sample
            // 100 with pre 20, sample 120 is the first one tested. triggerAt below 0 means not
            // fired yet, so the first match is kept.
            if (s.triggerAt < 0 && n >= s.armedAt + s.pre &&
                sensor.generator.ValueAt(s.nextDueUs, sensor.StepUs(), s.periodUs) >= s.level)
                s.triggerAt = int64_t(n);
            // While armed, the stream carries no measurements: each sample is zeros with its first
            // byte set to 1 once the trigger has fired. The values themselves are fetched later
            // through command 12. These samples are not recorded.
            sample.assign(s.sampleSize, 0);
            if (!sample.empty() && TriggerFired(s)) sample[0] = 1;
        } else {
            sensor.sampleSize = s.sampleSize;
            sensor.AppendSample(s.samples++, s.nextDueUs, sample, s.periodUs);
            RecordSample(uint16_t(next), DeviceRecord::What::Sample, s.nextDueUs, sensor, sample);
        }
        if (framed) {
            // The header is a marker byte, the port and the sample's length, low byte first; a
            // 300-byte sample gives length bytes 2C 01.
            const uint8_t head[4] = {0xC3, uint8_t(next), uint8_t(sample.size()), uint8_t(sample.size() >> 8)};
            stream_.insert(stream_.end(), head, head + 4);
        }
        stream_.insert(stream_.end(), sample.begin(), sample.end());
        // The next due time is counted from the last due time and not from now, so late calls
        // cause no drift: one jump of 5 ms at a 1 ms period yields every sample in between. The
        // loop ends only because a streaming port has a nonzero period.
        s.nextDueUs += s.periodUs;
    }
}

// Returns 0 or a driver error code. The returned count starts at 0, so a path that fails early
// reports no bytes moved.
uint32_t PlindoDevice::Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                               uint32_t* returned) {
    *returned = 0;
    switch (code) {
        case dev::kIoctlGetDescriptor:
            return CopyAnswer(devicesim::UsbDeviceModel::DeviceDescriptor(0xFF, 0, 0, config_.vendor, config_.product),
                              out, returned);
        case dev::kIoctlFrameNumber: {
            // The frame number is the millisecond count in 11 bits, wrapping every 2048 ms: at
            // 3,000,000 us it is 3000 - 2048 = 952, sent as B8 03. FirstDue uses the same count to
            // place a stream's start.
            uint32_t frame = uint32_t((nowUs_ / 1000) & 0x7FF);
            return CopyAnswer({uint8_t(frame), uint8_t(frame >> 8), 0, 0}, out, returned);
        }
        case dev::kIoctlDeviceEvent:
            if (events_.empty() || out.empty()) return 0;  // nothing to report: no byte
            // Events leave in the order they were queued, one per call.
            out[0] = uint8_t(events_.front());
            events_.pop_front();
            *returned = 1;
            return 0;
        case dev::kIoctlDriverStatus: return CopyAnswer({0, 0, 0, 0}, out, returned);
        case dev::kIoctlPipeQuery: {
            if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
            uint32_t pipe = 0;
            // Only the first three input bytes choose the pipe; the fourth is not looked at. A
            // combination not listed here is an invalid parameter.
            if ((in[0] == 1 || in[0] == 0) && in[1] == 2 && in[2] == 2)
                pipe = kStreamPipe;
            else if (in[0] == 1 && in[1] == 8 && in[2] == 1)
                pipe = kAlternativePipe;
            else
                return dev::kUsbErrorInvalidParameter;
            return CopyAnswer({uint8_t(pipe), 0, 0, 0}, out, returned);
        }
        // Only checks that the pipe exists; the stream's state and its unread bytes stay as they
        // are.
        case dev::kIoctlResetPipe: {
            if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
            uint32_t pipe = platform::LoadLe32(in.data());
            if (pipe != kStreamPipe && pipe != kAlternativePipe) return dev::kUsbErrorInvalidParameter;
            return 0;
        }
        case dev::kIoctlReadStream: return ReadStream(in, out, returned);
        // Bulk data is accepted in full and dropped.
        case dev::kIoctlBulkWrite: *returned = uint32_t(out.size()); return 0;
        case dev::kIoctlVendorRequest: return Vendor(in, out, returned);
        default: return dev::kUsbErrorInvalidFunction;
    }
}

// Both pipes drain the same buffer, so bytes read through one are gone for the other.
uint32_t PlindoDevice::ReadStream(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t* returned) {
    if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
    uint32_t pipe = platform::LoadLe32(in.data());
    if (pipe != kStreamPipe && pipe != kAlternativePipe) return dev::kUsbErrorInvalidParameter;
    if (overrun_) return dev::kUsbErrorGenFailure;  // the pipe failed: the host asks for the status
    // Held until data comes (or the driver's time-out); a stopped stream's end is a short transfer at once.
    if (stream_.empty()) return streaming_ ? dev::kUsbErrorSemTimeout : 0;
    // A read takes what is there, up to the host's buffer, and may end in the middle of a sample
    // or header; the rest waits for the next read. With 10 bytes waiting, a 64-byte read returns
    // 10, and a 4-byte read leaves 6.
    size_t n = std::min(stream_.size(), out.size());
    std::copy_n(stream_.begin(), n, out.begin());
    stream_.erase(stream_.begin(), stream_.begin() + ptrdiff_t(n));
    *returned = uint32_t(n);
    return 0;
}

// Unpacks the 10-byte request block: byte 0 is the direction (1 reads from the device), byte 4 the
// request code, bytes 6-7 the value and bytes 8-9 the index, both low byte first. Bytes 3 and 5
// are not checked.
uint32_t PlindoDevice::Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned) {
    if (block.size() != 10 || block[1] != 2 || block[2] != 2 || block[0] > 1) return dev::kUsbErrorInvalidParameter;
    // The request hands on the caller's data buffer: it holds the payload of a write and receives
    // the answer of a read.
    Request r{block[0] == 1, block[4], platform::LoadLe16(&block[6]), platform::LoadLe16(&block[8]), data, returned};
    // An attached firmware target sees each request first; its result counts only when it says it
    // served the request, otherwise the table below decides.
    if (uint32_t result = 0; firmware_ && firmware_->Serve(r.in, r.code, r.value, r.index, data, returned, &result))
        return result;
    auto it = requests_.find(r.code);
    if (it == requests_.end()) return dev::kUsbErrorGenFailure;  // the device stalls what it does not know
    return (this->*it->second)(r);
}

uint32_t PlindoDevice::ReadSensorMemory(Request& r) {
    if (!r.in || !SensorAt(r.index)) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> bytes = config_.ports[r.index].memory;
    // The padding makes the answer fill the whole request: a 128-byte image read with 256 bytes
    // gets 128 bytes of 0xFF after it.
    bytes.resize(std::max(bytes.size(), r.data.size()), 0xFF);  // unwritten memory reads as erased
    return CopyAnswer(bytes, r.data, r.moved);
}

uint32_t PlindoDevice::ReadSample(Request& r) {
    if (!r.in || !SensorAt(r.index)) return dev::kUsbErrorGenFailure;
    SensorModel sensor = config_.ports[r.index];
    // A size set by ConfigurePort overrides the sensor's own, and the host must ask for exactly
    // that many bytes.
    if (ports_[r.index].sampleSize) sensor.sampleSize = ports_[r.index].sampleSize;
    if (r.data.size() != sensor.sampleSize) return dev::kUsbErrorGenFailure;
    // The sensor's signal at this moment, as a stream would send it now.
    std::vector<uint8_t> bytes;
    // The sample number comes from the clock, not from the port's counter, so single readings do
    // not disturb a stream's numbering. With a step of 10,000 us, a reading at 25,000 us is sample
    // 2.
    sensor.AppendSample(nowUs_ / sensor.StepUs(), nowUs_, bytes, sensor.StepUs());
    RecordSample(r.index, DeviceRecord::What::Reading, nowUs_, sensor, bytes);
    return CopyAnswer(bytes, r.data, r.moved);
}

// Sets a port's period and sample size from an 8-byte block. It is refused during a stream because
// Advance uses both values for every sample. Zero is refused for either, which keeps a streaming
// port's due time moving forward.
uint32_t PlindoDevice::ConfigurePort(Request& r) {
    if (r.in || r.index >= ports_.size() || r.data.size() != 8 || streaming_) return dev::kUsbErrorGenFailure;
    const uint8_t* c = r.data.data();
    uint16_t period = platform::LoadLe16(c), size = platform::LoadLe16(c + 2);
    if (period == 0 || size == 0) return dev::kUsbErrorGenFailure;
    // Byte 6 chooses the unit: a period of 10 is 10,000 us when the byte is nonzero and 10 us when
    // it is 0.
    ports_[r.index].periodUs = c[6] ? uint32_t(period) * 1000 : period;
    ports_[r.index].sampleSize = size;
    *r.moved = 8;
    return 0;
}

// The first instant at or after now whose millisecond frame number (11 bits) is the start frame.
uint64_t PlindoDevice::FirstDue(uint16_t startFrame) const {
    // Rounds up to a whole millisecond, then waits for the frame modulo 2048. At 5,000,400 us the
    // next millisecond is 5001, frame 905: start frame 905 gives 5,001,000 us, while frame 900 has
    // just passed and gives 5001 + 2043 = 7044 ms.
    uint64_t nowMs = (nowUs_ + 999) / 1000;
    uint64_t wait = (uint64_t(startFrame & 0x7FF) - (nowMs & 0x7FF)) & 0x7FF;
    return (nowMs + wait) * 1000;
}

// Starts the ports together. A one-port device takes its start frame from the request value and no
// data; a device with more ports takes one 16-bit frame per port in the data, where 0xFFFF leaves
// a port out.
uint32_t PlindoDevice::StartStream(Request& r) {
    if (r.in || streaming_) return dev::kUsbErrorGenFailure;
    std::vector<uint16_t> starts(ports_.size(), 0xFFFF);
    if (ports_.size() == 1) {
        if (!r.data.empty()) return dev::kUsbErrorGenFailure;
        starts[0] = r.value & 0x7FF;
    } else {
        if (r.data.size() != 2 * ports_.size()) return dev::kUsbErrorGenFailure;
        for (size_t p = 0; p < ports_.size(); ++p) starts[p] = platform::LoadLe16(&r.data[2 * p]);
    }
    // The last check comes before any state changes, so a refused start leaves the earlier buffer
    // and port state untouched.
    for (size_t p = 0; p < ports_.size(); ++p)
        if (starts[p] != 0xFFFF && ports_[p].periodUs != 0 && !SensorAt(uint16_t(p))) return dev::kUsbErrorGenFailure;
    // Drops what the host did not read of the last stream; otherwise old samples would appear at
    // the head of the new one.
    stream_.clear();
    bool any = false;
    for (size_t p = 0; p < ports_.size(); ++p) {
        PortState& s = ports_[p];
        // A channel given a start frame but never set up (no period) stays idle, as on the device: the
        // datalogger's firmware starts every channel of a link, the unused ones at frame 0x7FF.
        s.streaming = starts[p] != 0xFFFF && s.periodUs != 0;
        s.samples = 0;
        if (s.streaming) {
            // firstDueUs stays fixed while nextDueUs moves on; the read-back in RawSensorAnswer
            // needs it to work out the time of any sample.
            s.nextDueUs = s.firstDueUs = FirstDue(starts[p]);
            record_.Event(std::to_string(p), DeviceRecord::What::Start, nowUs_);
        }
        any = any || s.streaming;
    }
    // A start that sets no port going still succeeds, but reads then end at once with no data
    // instead of being held.
    streaming_ = any;
    *r.moved = uint32_t(r.data.size());
    return 0;
}

// Succeeds even when nothing is streaming. Periods and sizes are kept, so the next start needs no
// new ConfigurePort.
uint32_t PlindoDevice::StopStream(Request&) {
    streaming_ = false;
    for (size_t p = 0; p < ports_.size(); ++p) {
        if (ports_[p].streaming) record_.Event(std::to_string(p), DeviceRecord::What::Stop, nowUs_);
        ports_[p].streaming = false;
    }
    // What the device already sent stays on its way to the host; the next start begins a new stream.
    return 0;
}

uint32_t PlindoDevice::InterfaceInfo(Request& r) {
    if (!r.in) return dev::kUsbErrorGenFailure;
    // Bytes not set below stay 0 in the 64-byte block; two-byte numbers are low byte first, so
    // four ports read 04 00.
    std::vector<uint8_t> info(64, 0);
    info[0] = uint8_t(ports_.size());
    info[1] = uint8_t(ports_.size() >> 8);
    info[2] = uint8_t(config_.shortestPeriod);
    info[3] = uint8_t(config_.shortestPeriod >> 8);
    info[4] = 1;  // the period is in milliseconds
    info[5] = config_.calibrationRecords ? 1 : 0;
    info[7] = config_.logFiles ? 1 : 0;
    info[8] = config_.clock ? 1 : 0;
    return CopyAnswer(info, r.data, r.moved);
}

// This is where the host learns why a stream read failed: byte 0 is 2 after an overrun. An index
// past the last port is no error here and simply reports no sensor.
uint32_t PlindoDevice::Status(Request& r) {
    if (!r.in) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> status(16, 0);
    status[0] = overrun_ ? 2 : 0;
    // Presence in byte 10, and in byte 1 as the firmware's own readers expect it.
    status[10] = status[1] = SensorAt(r.index) ? 1 : 0;
    return CopyAnswer(status, r.data, r.moved);
}

uint32_t PlindoDevice::VersionBlock(Request& r) {
    if (!r.in) return dev::kUsbErrorGenFailure;
    return CopyAnswer(config_.versionBlock, r.data, r.moved);
}

// Builds the configuration for a known product number. An unknown one is still accepted and keeps
// the default fields with that number.
DeviceConfig DeviceConfig::ForProduct(uint16_t product) {
    DeviceConfig c;
    c.product = product;
    // The block is two version bytes, the text and a closing zero, so "Voltvane" with version 1.1
    // takes 11 bytes.
    auto version = [](uint8_t major, uint8_t minor, std::string_view text) {
        std::vector<uint8_t> v = {major, minor};
        v.insert(v.end(), text.begin(), text.end());
        v.push_back(0);
        return v;
    };
    switch (product) {
        case 2: c.versionBlock = version(2, 0, "F Cordvane"); break;
        case 256: c.versionBlock = version(1, 2, "F Portlet"); break;
        case 5:
            c.versionBlock = version(1, 1, "Voltvane");
            c.ports.resize(2);
            c.calibrationRecords = true;
            break;
        case 3:
            c.versionBlock = version(1, 0, "Wayvin");
            c.ports.resize(4);
            c.calibrationRecords = c.logFiles = c.clock = true;
            break;
        case 6:
            c.versionBlock = version(1, 0, "GWayvin Ostro");  // the model letter first, as the firmware sends it
            c.ports.resize(4);
            c.calibrationRecords = c.logFiles = c.clock = true;
            break;
        default: break;
    }
    return c;
}

// Sensor memory: request 2 stores an image that later reads give back.
uint32_t PlindoDevice::WriteSensorMemory(Request& r) {
    if (r.in || !SensorAt(r.index) || r.data.size() < 8 || r.data.size() > 8200) return dev::kUsbErrorGenFailure;
    // The image replaces the old one as a whole: after a shorter write, the bytes past its end
    // read as erased. Its first two bytes also serve as the id in CalibrationRecord.
    config_.ports[r.index].memory = r.data;
    *r.moved = uint32_t(r.data.size());
    return 0;
}

// Region 1: per measurement four 16.16 coefficients, here 0, 1, 0, 0 (the raw value unchanged).
uint32_t PlindoDevice::SensorRegion(Request& r) {
    if (!r.in || !SensorAt(r.index) || r.value != 1) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> bytes(r.data.size(), 0);
    // Each measurement takes 16 bytes. The second coefficient fills bytes 4-7, and 0x00010000 low
    // byte first is 00 00 01 00, so only byte 6 is nonzero.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (i % 16 == 6) bytes[i] = 1;  // the second coefficient, 0x00010000
    return CopyAnswer(bytes, r.data, r.moved);
}

// Handles two forms of sensor command. Value 0 means the command bytes travel in the data, and
// goes to the raw functions; any other value carries the command itself.
uint32_t PlindoDevice::SensorCommand(Request& r) {
    if (!SensorAt(r.index)) return dev::kUsbErrorGenFailure;
    PortState& p = ports_[r.index];
    // A value above 0xFF holds the command in its high byte and the argument in its low byte:
    // 0x0901 is command 9 with argument 1. A plain 0x0009 is also command 9, with the argument
    // taken from the first data byte, or 0 if there is none.
    uint8_t command = r.value > 0xFF ? uint8_t(r.value >> 8) : uint8_t(r.value);
    if (r.value == 0 && r.in) {
        const std::vector<uint8_t> answer = RawSensorAnswer(r.index);
        // With no raw read pending, the request goes on to the register read below as command 0.
        if (!answer.empty()) return CopyAnswer(answer, r.data, r.moved);
    } else if (r.value == 0) {
        RawSensorCommand(r.index, r.data);
        *r.moved = uint32_t(r.data.size());
        return 0;
    }
    // Raw writes have returned by now; RawSensorCommand enters them in this list itself, under
    // their first byte.
    commands_.emplace_back(r.index, r.value);
    if (r.in) {
        // The register read: a register given to the sensor answers under whatever number its sheet names.
        const int32_t value = config_.ports[r.index].eventRegister;
        if (value >= 0) return CopyAnswer({uint8_t(value), 0, 0, 0}, r.data, r.moved);
        // Without a given register, only command 64 can be read, and it returns the mode that
        // command 9 set.
        if (command != 64) return dev::kUsbErrorGenFailure;
        return CopyAnswer({p.mode, 0, 0, 0}, r.data, r.moved);
    }
    switch (command) {
        case 7: ++p.startBytes; break;
        case 9: p.mode = r.value > 0xFF ? uint8_t(r.value) : (r.data.empty() ? 0 : r.data[0]); break;
        case 65: p.rate = r.data; break;
        // Commands not listed are accepted without effect; they are still in commands_.
        default: break;
    }
    *r.moved = uint32_t(r.data.size());
    return 0;
}

// Takes command bytes written with value 0. Command 10 comes in two writes: the command, then a
// block whose first byte must not be taken for a command, which awaitingTriggerBlock keeps track
// of.
void PlindoDevice::RawSensorCommand(uint16_t port, const std::vector<uint8_t>& bytes) {
    PortState& p = ports_[port];
    if (p.awaitingTriggerBlock) {  // the block that follows command 10
        // Cleared before the length check, so a block that is too short is dropped and the next
        // write is read as a command again.
        p.awaitingTriggerBlock = false;
        if (bytes.size() < 10) return;
        p.level = platform::LoadLe16(bytes.data());
        p.pre = platform::LoadLe16(bytes.data() + 2);
        p.post = platform::LoadLe16(bytes.data() + 4);
        p.flags = platform::LoadLe16(bytes.data() + 8);
        // A block with zero flags disarms the trigger, and the stream goes back to real samples.
        // Arming counts from the current sample, and -1 marks the trigger as not fired.
        p.armed = p.flags != 0;
        p.armedAt = p.samples;
        p.triggerAt = -1;
        return;
    }
    if (bytes.empty()) return;
    commands_.emplace_back(port, bytes[0]);
    switch (bytes[0]) {
        case 9: p.mode = bytes.size() > 1 ? bytes[1] : 0; break;
        case 10: p.awaitingTriggerBlock = true; break;
        // Commands 11 and 12 only note what the next read should return; there is one slot, so a
        // later one replaces an earlier one.
        case 11: p.pendingRead = 11; break;
        case 12:
            if (bytes.size() < 5) break;
            p.pendingRead = 12;
            // The start is signed, so the host can ask for bytes before the position: F0 FF means
            // 16 bytes back.
            p.readBackStart = int16_t(platform::LoadLe16(bytes.data() + 1));
            p.readBackLength = platform::LoadLe16(bytes.data() + 3);
            break;
        default: break;
    }
}

// Answers the read prepared by command 11 or 12. The pending mark is cleared first, so each
// command gives one answer; an empty result tells SensorCommand that nothing was pending.
std::vector<uint8_t> PlindoDevice::RawSensorAnswer(uint16_t port) {
    PortState& p = ports_[port];
    const uint8_t pending = p.pendingRead;
    p.pendingRead = 0;
    const bool fired = TriggerFired(p);
    // Position: the sample at which the capture ended (the trigger and its post samples), or the newest.
    const uint64_t position = fired ? uint64_t(p.triggerAt) + p.post : p.samples;
    if (pending == 11) {
        std::vector<uint8_t> info(12, 0);
        platform::StoreLe16(info.data() + 4, p.post);
        // The position is split into two 16-bit halves, low half first: 70,000 is stored as 0x1170
        // and 1.
        platform::StoreLe16(info.data() + 6, uint16_t(position));
        platform::StoreLe16(info.data() + 8, uint16_t(position >> 16));
        // The low four bits repeat the flags the trigger was armed with; 0x20 says that it has
        // fired.
        info[10] = uint8_t((p.flags & 0x0F) | (fired ? 0x20 : 0));
        return info;
    }
    if (pending == 12) {
        // The sensor's own records around the position, from `start` bytes before or after it.
        const SensorModel& sensor = config_.ports[port];
        // At least 1, because the size divides the byte offset below.
        const int64_t size = std::max<int64_t>(sensor.sampleSize, 1);
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> record;
        // Walks the samples as one long run of bytes. With position 100, size 2, start -20 and
        // length 20 it covers bytes 180 to 199, which are samples 90 to 99.
        for (int64_t at = int64_t(position) * size + p.readBackStart, end = at + p.readBackLength; at < end; ++at) {
            // Bytes before the first sample read as 0, so the answer keeps the requested length.
            if (at < 0) {
                bytes.push_back(0);
                continue;
            }
            record.clear();
            const uint64_t n = uint64_t(at / size);
            // No history is kept: the sample is computed again from its number and its due time,
            // which is firstDueUs plus n periods. The record is cleared for each byte because
            // AppendSample adds to its end.
            sensor.AppendSample(n, p.firstDueUs + n * p.periodUs, record, p.periodUs);
            bytes.push_back(record[size_t(at % size)]);
        }
        return bytes;
    }
    return {};
}

// Finds a log file by handle, or returns null. The pointer leads into logs_, so adding or deleting
// a file makes it invalid.
PlindoDevice::LogFile* PlindoDevice::FindLog(uint16_t handle) {
    bool dataSheet = (handle & 0xF000) == 0x1000;
    if (!dataSheet && (handle & 0xF000) != 0x2000) return nullptr;
    // File n of a kind (counting from 1) answers 0x1000 + n or 0x2000 + n.
    uint16_t n = handle & 0x0FFF;
    if (n-- == 0) return nullptr;
    // n counts down only on files of the wanted kind, because the kind is compared first. With a
    // sheet, a data file and a sheet stored, 0x1002 starts with n at 1, passes the first sheet and
    // returns the third file.
    for (LogFile& f : logs_)
        if (f.dataSheet == dataSheet && n-- == 0) return &f;
    return nullptr;
}

// A device that holds log files reports that it keeps them (interface information byte 7).
void PlindoDevice::AddLogFile(bool dataSheet, std::vector<uint8_t> bytes) {
    config_.logFiles = true;
    // A new file goes to the end with its read position at 0, so the handles of the files already
    // there do not change.
    logs_.push_back({dataSheet, std::move(bytes), 0});
}

// The counts tell the host which handles exist: two data sheets mean 0x1001 and 0x1002.
uint32_t PlindoDevice::LogFileCounts(Request& r) {
    if (!r.in || !config_.logFiles) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> reply(32, 0);
    uint16_t sheets = uint16_t(std::count_if(logs_.begin(), logs_.end(), [](const LogFile& f) { return f.dataSheet; }));
    uint16_t data = uint16_t(logs_.size() - sheets);
    reply[0] = uint8_t(sheets);
    reply[1] = uint8_t(sheets >> 8);
    reply[2] = uint8_t(data);
    reply[3] = uint8_t(data >> 8);
    return CopyAnswer(reply, r.data, r.moved);
}

uint32_t PlindoDevice::LogFileSize(Request& r) {
    LogFile* f = r.in ? FindLog(r.value) : nullptr;
    if (!f) return dev::kUsbErrorGenFailure;
    uint32_t size = uint32_t(f->bytes.size());
    return CopyAnswer({uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)}, r.data, r.moved);
}

uint32_t PlindoDevice::LogFilePosition(Request& r) {
    LogFile* f = r.in ? nullptr : FindLog(r.value);
    if (!f || r.data.size() != 4) return dev::kUsbErrorGenFailure;
    // Positions past the end are held at the file's size; ReadLogFile subtracts the position from
    // that size and would wrap around otherwise.
    f->position = std::min<size_t>(platform::LoadLe32(r.data.data()), f->bytes.size());
    *r.moved = 4;
    return 0;
}

uint32_t PlindoDevice::ReadLogFile(Request& r) {
    LogFile* f = r.in ? FindLog(r.value) : nullptr;
    if (!f) return dev::kUsbErrorGenFailure;
    // Reading moves the position on, so repeated reads walk through the file: 100 bytes read in
    // blocks of 64 give 64, 36 and then 0. The end of the file is a success with no bytes.
    size_t n = std::min(f->bytes.size() - f->position, r.data.size());
    std::copy_n(f->bytes.begin() + ptrdiff_t(f->position), n, r.data.begin());
    f->position += n;
    *r.moved = uint32_t(n);
    return 0;
}

// A delete closes the gap: the later files of that kind move down one handle.
uint32_t PlindoDevice::DeleteLogFile(Request& r) {
    LogFile* f = r.in ? FindLog(r.value) : nullptr;
    if (!f) return dev::kUsbErrorGenFailure;
    // The pointer difference gives the index to erase. Each remaining file keeps its own read
    // position although its handle may change.
    logs_.erase(logs_.begin() + (f - logs_.data()));
    return 0;
}

// The state comes in the request value; although the direction is a read, no data goes back.
uint32_t PlindoDevice::HostConnected(Request& r) {
    if (!r.in) return dev::kUsbErrorGenFailure;
    hostConnected_ = r.value != 0;
    return 0;
}

// The clock keeps running from the time it was set; the block's other words are given back.
uint32_t PlindoDevice::Clock(Request& r) {
    // Sets or reads the clock, whose 12-byte block starts with a count of seconds, low byte first.
    // The time of setting is kept in device time, so a stepped simulation moves this clock too.
    if (!config_.clock) return dev::kUsbErrorGenFailure;
    if (!r.in) {
        if (r.data.size() != 12) return dev::kUsbErrorGenFailure;
        clockBlock_ = r.data;
        clockSetUs_ = nowUs_;
        clockFrame_ = r.value;
        *r.moved = 12;
        return 0;
    }
    std::vector<uint8_t> block = clockBlock_.empty() ? std::vector<uint8_t>(12, 0) : clockBlock_;
    // Only whole seconds are added: a clock set to 1000 at 5 s reads 1007 at 12.5 s. The stored
    // block is not changed, so rounding does not build up over repeated reads.
    uint32_t time = platform::LoadLe32(block.data()) + uint32_t((nowUs_ - clockSetUs_) / 1000000);
    for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(time >> (8 * i));
    return CopyAnswer(block, r.data, r.moved);
}

uint32_t PlindoDevice::Regional(Request& r) {
    if (r.in || !config_.clock || r.data.size() != 10) return dev::kUsbErrorGenFailure;
    regional_ = r.data;
    *r.moved = 10;
    return 0;
}

// Calibration record: the sensor id first; before any write, the id and zeros.
uint32_t PlindoDevice::CalibrationRecord(Request& r) {
    if (!config_.calibrationRecords || !SensorAt(r.index) || r.data.size() != 10) return dev::kUsbErrorGenFailure;
    PortState& p = ports_[r.index];
    if (!r.in) {
        p.calibrationRecord = r.data;
        *r.moved = 10;
        return 0;
    }
    std::vector<uint8_t> record = p.calibrationRecord;
    if (record.empty()) {
        record.assign(10, 0);
        const std::vector<uint8_t>& memory = config_.ports[r.index].memory;
        // The id is the first two bytes of the sensor's memory, or zeros if the memory is shorter.
        // This default is not stored, so it follows a later change of sensor until the host writes
        // a record.
        if (memory.size() >= 2) std::copy_n(memory.begin(), 2, record.begin());
    }
    return CopyAnswer(record, r.data, r.moved);
}

// Keeps one block of values per request value for each port; lengths must be a nonzero multiple of
// 4, for reads and writes alike.
uint32_t PlindoDevice::CalibrationValues(Request& r) {
    if (!config_.calibrationRecords || !SensorAt(r.index) || r.data.empty() || r.data.size() % 4)
        return dev::kUsbErrorGenFailure;
    PortState& p = ports_[r.index];
    if (!r.in) {
        p.calibrationValues[r.value] = r.data;
        *r.moved = uint32_t(r.data.size());
        return 0;
    }
    // A block that was never written starts empty, and the resize below fills the missing bytes
    // with zeros. It is a copy, so a read of another length does not change the stored block.
    std::vector<uint8_t> values = p.calibrationValues[r.value];
    values.resize(r.data.size(), 0);
    return CopyAnswer(values, r.data, r.moved);
}

// Serves files only for products 3 and 6. The request value picks the operation, and each one
// works in a single direction; the wrong direction fails. Opening takes two requests: 1 sends the
// data and 14 fetches the result.
uint32_t PlindoDevice::FileSystem(Request& r) {
    if (config_.product != 6 && config_.product != 3) return dev::kUsbErrorGenFailure;
    switch (r.value) {
        case 1: return r.in ? dev::kUsbErrorGenFailure : files_.Open(r.index, r.data);
        case 14: return r.in ? files_.OpenResult(r.index, r.data, r.moved) : dev::kUsbErrorGenFailure;
        case 2: return r.in ? dev::kUsbErrorGenFailure : files_.Close(r.index);
        case 4: return r.in ? files_.Read(r.index, r.data, r.moved) : dev::kUsbErrorGenFailure;
        case 5: {
            if (r.in) return dev::kUsbErrorGenFailure;
            uint32_t e = files_.Write(r.index, r.data);
            // The count is set only after a successful write, so a failed one reports no bytes
            // moved.
            if (!e) *r.moved = uint32_t(r.data.size());
            return e;
        }
        case 9: return r.in ? files_.Entry(r.index, r.data, r.moved) : dev::kUsbErrorGenFailure;
        case 10: return r.in ? files_.NextEntry(r.index, r.data, r.moved) : dev::kUsbErrorGenFailure;
        case 15: return r.in ? dev::kUsbErrorGenFailure : files_.Delete(r.data);
        default: return dev::kUsbErrorGenFailure;
    }
}

namespace {

// Reads and writes of a sparse memory whose unwritten bytes read as erased (0xFF).
void ReadSparse(const std::map<uint32_t, uint8_t>& memory, uint32_t address, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < out.size(); ++i) {
        // Looks up with find, because the index operator would add an entry for every address
        // read.
        auto it = memory.find(address + uint32_t(i));
        out[i] = it == memory.end() ? 0xFF : it->second;
    }
}

void WriteSparse(std::map<uint32_t, uint8_t>& memory, uint32_t address, const std::vector<uint8_t>& bytes) {
    // A write replaces the old byte outright; no erase is needed first.
    for (size_t i = 0; i < bytes.size(); ++i) memory[address + uint32_t(i)] = bytes[i];
}

}  // namespace

// The hardware version is set before the target is built on this device's config_; a negative
// option keeps the configured one. The device owns the target, so the returned pointer is valid
// only until another one is attached or the device goes away.
FirmwareTarget* PlindoDevice::AttachFirmware(const FirmwareTarget::Options& options) {
    if (options.hardware >= 0) config_.hardwareVersion = uint16_t(options.hardware);
    firmware_ = std::make_unique<FirmwareTarget>(&config_, options);
    return firmware_.get();
}

// Looks at one byte without a request; an address not written reads as 0xFF, just as the host
// would see it.
uint8_t PlindoDevice::LoaderByte(uint32_t address) const {
    auto it = loaderMemory_.find(address);
    return it == loaderMemory_.end() ? 0xFF : it->second;
}

uint8_t PlindoDevice::ControllerByte(uint32_t address) const {
    auto it = controllerMemory_.find(address);
    return it == controllerMemory_.end() ? 0xFF : it->second;
}

uint32_t PlindoDevice::ControllerMemory(Request& r) {
    // The index is the upper half of the address here and not a port: value 0x1234 with index 2 is
    // address 0x00021234.
    uint32_t address = uint32_t(r.value) | uint32_t(r.index) << 16;
    if (r.data.size() > 4096) return dev::kUsbErrorGenFailure;
    if (r.in) {
        ReadSparse(controllerMemory_, address, r.data);
    } else {
        WriteSparse(controllerMemory_, address, r.data);
    }
    *r.moved = uint32_t(r.data.size());
    return 0;
}

// The loader's memory commands and the version queries; the firmware programmer's own commands are
// not served here.
uint32_t PlindoDevice::Loader(Request& r) {
    // The index holds the command in its high byte and address bits 16-23 in its low byte: index
    // 0x0302 with value 0x1000 is command 3 at 0x021000.
    uint8_t sub = uint8_t(r.index >> 8);
    uint32_t address = uint32_t(r.value) | uint32_t(r.index & 0xFF) << 16;
    if (r.data.size() > 65536) return dev::kUsbErrorGenFailure;
    switch (sub) {
        case 0x03:
        case 0x04:
        case 0x0C:
            if (r.in) {
                ReadSparse(loaderMemory_, address, r.data);
                *r.moved = uint32_t(r.data.size());
                return 0;
            }
            // Command 0x03 works both ways, and its write goes on into 0x05; 0x04 and 0x0C can
            // only read.
            if (sub != 0x03) return dev::kUsbErrorGenFailure;
            [[fallthrough]];
        case 0x05:
            if (r.in) return dev::kUsbErrorGenFailure;
            WriteSparse(loaderMemory_, address, r.data);
            *r.moved = uint32_t(r.data.size());
            return 0;
        case 0x06: {  // erases the 64 KiB block holding the address
            if (!r.in) return dev::kUsbErrorGenFailure;
            uint32_t start = address & ~0xFFFFu;
            // Removing the entries is the erase, since missing bytes read as 0xFF. For 0x021234
            // the range is 0x020000 to 0x02FFFF; lower_bound finds its ends even where those
            // addresses were never written.
            loaderMemory_.erase(loaderMemory_.lower_bound(start), loaderMemory_.lower_bound(start + 0x10000));
            return 0;
        }
        case 0x1E: {
            if (!r.in) return dev::kUsbErrorGenFailure;
            std::vector<uint8_t> v;
            // These versions go out low byte first, whereas the hardware version below goes out
            // high byte first.
            for (uint16_t w : config_.componentVersions) {
                v.push_back(uint8_t(w));
                v.push_back(uint8_t(w >> 8));
            }
            return CopyAnswer(v, r.data, r.moved);
        }
        case 0x22:
            if (!r.in || r.value != 0) return dev::kUsbErrorGenFailure;
            return CopyAnswer({uint8_t(config_.hardwareVersion >> 8), uint8_t(config_.hardwareVersion)}, r.data,
                              r.moved);
        default: return dev::kUsbErrorGenFailure;
    }
}

}  // namespace devicesim
