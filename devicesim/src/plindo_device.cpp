#include "devicesim/plindo_device.h"

#include <algorithm>
#include <cstring>

namespace devicesim {

namespace dev = platform::devices;

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | (uint32_t(Get16(p + 2)) << 16); }

// Fills the start of out with bytes (as many as fit) and reports the count.
uint32_t Answer(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out, uint32_t* returned) {
    size_t n = std::min(bytes.size(), out.size());
    std::copy_n(bytes.begin(), n, out.begin());
    *returned = uint32_t(n);
    return 0;
}

}  // namespace

PlindoDevice::PlindoDevice(DeviceConfig config) : config_(std::move(config)) {
    if (config_.ports.empty()) config_.ports.resize(1);
    ports_.resize(config_.ports.size());
    requests_ = {
        {1, &PlindoDevice::ReadSensorMemory}, {33, &PlindoDevice::ReadSample},
        {129, &PlindoDevice::ConfigurePort},  {130, &PlindoDevice::StartStream},
        {131, &PlindoDevice::StopStream},     {132, &PlindoDevice::InterfaceInfo},
        {241, &PlindoDevice::Status},         {242, &PlindoDevice::VersionBlock},
    };
}

bool PlindoDevice::SensorAt(uint16_t port) const {
    if (port >= config_.ports.size()) return false;
    return port >= config_.sensorPresent.size() || config_.sensorPresent[port];
}

bool PlindoDevice::SetSensor(size_t port, const SensorModel& sensor, bool present) {
    if (port >= config_.ports.size()) return false;
    config_.ports[port] = sensor;
    if (config_.sensorPresent.size() < config_.ports.size()) config_.sensorPresent.resize(config_.ports.size(), true);
    config_.sensorPresent[port] = present;
    return true;
}

void PlindoDevice::Advance(uint64_t nowUs) {
    if (nowUs <= nowUs_) return;
    nowUs_ = nowUs;
    if (!streaming_ || overrun_) return;
    const bool framed = ports_.size() > 1;
    std::vector<uint8_t> sample;
    // Samples in time order across ports, as the device would send them.
    for (;;) {
        size_t next = ports_.size();
        for (size_t p = 0; p < ports_.size(); ++p)
            if (ports_[p].streaming && ports_[p].nextDueUs <= nowUs_ &&
                (next == ports_.size() || ports_[p].nextDueUs < ports_[next].nextDueUs))
                next = p;
        if (next == ports_.size()) break;
        PortState& s = ports_[next];
        if (stream_.size() >= kStreamLimit) {
            overrun_ = true;  // nobody reads: the device's buffer overflows
            return;
        }
        sample.clear();
        SensorModel sensor = config_.ports[next];
        sensor.sampleSize = s.sampleSize;
        sensor.AppendSample(s.samples++, sample);
        if (framed) {
            const uint8_t head[4] = {0xC3, uint8_t(next), uint8_t(sample.size()), uint8_t(sample.size() >> 8)};
            stream_.insert(stream_.end(), head, head + 4);
        }
        stream_.insert(stream_.end(), sample.begin(), sample.end());
        s.nextDueUs += s.periodUs;
    }
}

uint32_t PlindoDevice::Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                               uint32_t* returned) {
    *returned = 0;
    switch (code) {
    case dev::kIoctlGetDescriptor: {
        const std::vector<uint8_t> d = {18, 1, 0x10, 0x01, 0xFF, 0, 0, 64, uint8_t(config_.vendor),
                                        uint8_t(config_.vendor >> 8), uint8_t(config_.product),
                                        uint8_t(config_.product >> 8), 0x00, 0x01, 1, 2, 0, 1};
        return Answer(d, out, returned);
    }
    case dev::kIoctlFrameNumber: {
        uint32_t frame = uint32_t((nowUs_ / 1000) & 0x7FF);
        return Answer({uint8_t(frame), uint8_t(frame >> 8), 0, 0}, out, returned);
    }
    case dev::kIoctlDeviceEvent:
        if (events_.empty() || out.empty()) return 0;  // nothing to report: no byte
        out[0] = uint8_t(events_.front());
        events_.pop_front();
        *returned = 1;
        return 0;
    case dev::kIoctlDriverStatus: return Answer({0, 0, 0, 0}, out, returned);
    case dev::kIoctlPipeQuery: {
        if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
        uint32_t pipe = 0;
        if ((in[0] == 1 || in[0] == 0) && in[1] == 2 && in[2] == 2) pipe = kStreamPipe;
        else if (in[0] == 1 && in[1] == 8 && in[2] == 1) pipe = kAlternativePipe;
        else return dev::kUsbErrorInvalidParameter;
        return Answer({uint8_t(pipe), 0, 0, 0}, out, returned);
    }
    case dev::kIoctlResetPipe: {
        if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
        uint32_t pipe = Get32(in.data());
        if (pipe != kStreamPipe && pipe != kAlternativePipe) return dev::kUsbErrorInvalidParameter;
        return 0;
    }
    case dev::kIoctlReadStream: return ReadStream(in, out, returned);
    case dev::kIoctlBulkWrite: *returned = uint32_t(out.size()); return 0;
    case dev::kIoctlVendorRequest: return Vendor(in, out, returned);
    default: return dev::kUsbErrorInvalidFunction;
    }
}

uint32_t PlindoDevice::ReadStream(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t* returned) {
    if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
    uint32_t pipe = Get32(in.data());
    if (pipe != kStreamPipe && pipe != kAlternativePipe) return dev::kUsbErrorInvalidParameter;
    if (overrun_) return dev::kUsbErrorGenFailure;  // the pipe failed: the host asks for the status
    if (stream_.empty()) return dev::kUsbErrorSemTimeout;  // held until data comes (or the driver's time-out)
    size_t n = std::min(stream_.size(), out.size());
    std::copy_n(stream_.begin(), n, out.begin());
    stream_.erase(stream_.begin(), stream_.begin() + ptrdiff_t(n));
    *returned = uint32_t(n);
    return 0;
}

uint32_t PlindoDevice::Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned) {
    if (block.size() != 10 || block[1] != 2 || block[2] != 2 || block[0] > 1) return dev::kUsbErrorInvalidParameter;
    Request r{block[0] == 1, block[4], Get16(&block[6]), Get16(&block[8]), data, returned};
    auto it = requests_.find(r.code);
    if (it == requests_.end()) return dev::kUsbErrorGenFailure;  // the device stalls what it does not know
    return (this->*it->second)(r);
}

uint32_t PlindoDevice::ReadSensorMemory(Request& r) {
    if (!r.in || !SensorAt(r.index)) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> bytes = config_.ports[r.index].memory;
    bytes.resize(std::max(bytes.size(), r.data.size()), 0xFF);  // unwritten memory reads as erased
    return Answer(bytes, r.data, r.moved);
}

uint32_t PlindoDevice::ReadSample(Request& r) {
    if (!r.in || !SensorAt(r.index)) return dev::kUsbErrorGenFailure;
    SensorModel sensor = config_.ports[r.index];
    if (ports_[r.index].sampleSize) sensor.sampleSize = ports_[r.index].sampleSize;
    if (r.data.size() != sensor.sampleSize) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> bytes;
    sensor.AppendSample(nowUs_ / 1000, bytes);
    return Answer(bytes, r.data, r.moved);
}

uint32_t PlindoDevice::ConfigurePort(Request& r) {
    if (r.in || r.index >= ports_.size() || r.data.size() != 8 || streaming_) return dev::kUsbErrorGenFailure;
    const uint8_t* c = r.data.data();
    uint16_t period = Get16(c), size = Get16(c + 2);
    if (period == 0 || size == 0) return dev::kUsbErrorGenFailure;
    ports_[r.index].periodUs = c[6] ? uint32_t(period) * 1000 : period;
    ports_[r.index].sampleSize = size;
    *r.moved = 8;
    return 0;
}

// The first instant at or after now whose millisecond frame number (11 bits) is the start frame.
uint64_t PlindoDevice::FirstDue(uint16_t startFrame) const {
    uint64_t nowMs = (nowUs_ + 999) / 1000;
    uint64_t wait = (uint64_t(startFrame & 0x7FF) - (nowMs & 0x7FF)) & 0x7FF;
    return (nowMs + wait) * 1000;
}

uint32_t PlindoDevice::StartStream(Request& r) {
    if (r.in || streaming_) return dev::kUsbErrorGenFailure;
    std::vector<uint16_t> starts(ports_.size(), 0xFFFF);
    if (ports_.size() == 1) {
        if (!r.data.empty()) return dev::kUsbErrorGenFailure;
        starts[0] = r.value & 0x7FF;
    } else {
        if (r.data.size() != 2 * ports_.size()) return dev::kUsbErrorGenFailure;
        for (size_t p = 0; p < ports_.size(); ++p) starts[p] = Get16(&r.data[2 * p]);
    }
    for (size_t p = 0; p < ports_.size(); ++p)
        if (starts[p] != 0xFFFF && (ports_[p].periodUs == 0 || !SensorAt(uint16_t(p)))) return dev::kUsbErrorGenFailure;
    stream_.clear();
    bool any = false;
    for (size_t p = 0; p < ports_.size(); ++p) {
        PortState& s = ports_[p];
        s.streaming = starts[p] != 0xFFFF;
        s.samples = 0;
        if (s.streaming) s.nextDueUs = FirstDue(starts[p]);
        any = any || s.streaming;
    }
    streaming_ = any;
    *r.moved = uint32_t(r.data.size());
    return 0;
}

uint32_t PlindoDevice::StopStream(Request&) {
    streaming_ = false;
    for (PortState& s : ports_) s.streaming = false;
    stream_.clear();
    return 0;
}

uint32_t PlindoDevice::InterfaceInfo(Request& r) {
    if (!r.in) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> info(64, 0);
    info[0] = uint8_t(ports_.size());
    info[1] = uint8_t(ports_.size() >> 8);
    info[2] = uint8_t(config_.shortestPeriod);
    info[3] = uint8_t(config_.shortestPeriod >> 8);
    info[4] = 1;  // the period is in milliseconds
    return Answer(info, r.data, r.moved);
}

uint32_t PlindoDevice::Status(Request& r) {
    if (!r.in) return dev::kUsbErrorGenFailure;
    std::vector<uint8_t> status(16, 0);
    status[0] = overrun_ ? 2 : 0;
    status[10] = SensorAt(r.index) ? 1 : 0;
    return Answer(status, r.data, r.moved);
}

uint32_t PlindoDevice::VersionBlock(Request& r) {
    if (!r.in) return dev::kUsbErrorGenFailure;
    return Answer(config_.versionBlock, r.data, r.moved);
}

}  // namespace devicesim
