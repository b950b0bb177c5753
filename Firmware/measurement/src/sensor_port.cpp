// Sensor ports: the sample FIFO on the RAM disk's sector areas and the simulated motion sensor.
#include "fw/measurement/sensor_port.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "fw/platform/address_space.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/system_lock.h"
#include "fw/platform/volume.h"
#include "platform/context.h"

namespace fw {

namespace {

constexpr uint32_t kSimulationSamples = 256;
constexpr uint32_t kSimulationBytes = 2 * kSimulationSamples;

struct PortState {
    PortState() {
        for (int i = 0; i < kSensorPortCount; ++i) ports[size_t(i)].Init(uint16_t(i));
    }
    SamplingFlags flags;
    std::array<SensorPort, kSensorPortCount> ports;
};
const char kPortStateKey = 0;
PortState& Ports() { return platform::ContextState<PortState>(&kPortStateKey); }

uint8_t* Area(uint32_t block) { return block ? Memory().At(block, kFifoBlockBytes) : nullptr; }

// Echo times of a damped oscillation around 4 m: the first 9001, 10151, 11027, 11424, 11248.
std::array<uint8_t, kSimulationBytes> MakeSimulationTable() {
    std::array<uint8_t, kSimulationBytes> table{};
    for (uint32_t i = 0; i < kSimulationSamples; ++i) {
        const long double li = i;
        const long double x =
            (0.08L * std::sin(0.4908734375L * li) * std::exp(-0.001L * li) - 5.0L + 1.0L) * 2000000000.0L;
        const auto low = uint32_t(uint64_t(int64_t(x)));
        table[2 * i] = uint8_t(low >> 16);
        table[2 * i + 1] = uint8_t(low >> 24);
    }
    return table;
}

}  // namespace

SamplingFlags& Sampling() { return Ports().flags; }

SensorPort* GetSensorPort(int port) {
    return port >= 0 && port < kSensorPortCount ? &Ports().ports[size_t(port)] : nullptr;
}

void ServiceSensorPorts() {
    for (auto& p : Ports().ports) p.Append(nullptr, 0);
}

void InstallSensorPortHooks() {
    PlatformHooks& hooks = Kernel().hooks;
    hooks.portsSampling = [] { return Sampling().samplingActive.load() != 0; };
    hooks.servicePorts = ServiceSensorPorts;
}

const uint8_t* SensorPort::SimulationTable() {
    static const std::array<uint8_t, kSimulationBytes> table = MakeSimulationTable();
    return table.data();
}

void SensorPort::Init(uint16_t port) {
    number_ = port;
    present_ = 0;
    sensorId_ = 0;
    recordSize_ = 0;
    period_ = 0;
    writeBlock_ = writeOffset_ = readBlock_ = readOffset_ = 0;
    byteCount_ = 0;
    simulated_ = false;
    simulationCursor_ = simulationPeriod_ = 0;
    ticksPerPush_ = recordsPerPush_ = 0;
    lastError_ = nullptr;
}

void SensorPort::SetPresence(bool present, uint16_t id) {
    present_ = present;
    sensorId_ = present ? id : 0;
}

void SensorPort::ReadSimulated(uint8_t* out, uint32_t n) {
    const uint8_t* table = SimulationTable();
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = table[simulationCursor_];
        simulationCursor_ = (simulationCursor_ + 1) % kSimulationBytes;
    }
}

void SensorPort::Append(const uint8_t* source, uint16_t length) {
    if (recordSize_ == 0 || !writeBlock_) return;
    SamplingFlags& flags = Sampling();
    const bool fromTable = number_ == 0 && simulated_ && flags.simulationActive && !source;
    uint32_t n = 0;
    if (fromTable) {
        if (++flags.simulationPace != ticksPerPush_) return;
        n = uint32_t(recordsPerPush_) * recordSize_;
        flags.simulationPace = 0;
    } else if (source) {
        n = length;
    } else if (number_ < kPortLinkPorts) {
        // Only the bytes that arrived count: the link's buffer never overruns.
        uint32_t received = 0;
        if (!PortLinks().ReadChannelData(number_, linkInput_, kLinkReadBytes, &received)) return;
        n = std::min<uint32_t>(received, kLinkReadBytes);
        source = linkInput_;
    }
    while (n > 0) {
        if (writeOffset_ == kFifoBlockBytes) {
            RamVolume* pool = RamDisk();
            const uint32_t block = pool ? pool->AllocSectorData() : 0;
            if (!block) {
                flags.stopSamplingRequest = 1;
                return;
            }
            SystemLockScope lock;
            RamVolume::ChainAppend(block, &writeBlock_);
            writeOffset_ = 0;
        }
        const uint32_t piece = std::min<uint32_t>(n, kFifoBlockBytes - writeOffset_);
        uint8_t* to = Area(writeBlock_) + writeOffset_;
        if (fromTable)
            ReadSimulated(to, piece);
        else {
            std::memcpy(to, source, piece);
            source += piece;
        }
        writeOffset_ += piece;
        byteCount_ += int32_t(piece);
        n -= piece;
    }
}

bool SensorPort::Corrupt() {
    Sampling().stopSamplingRequest = 1;
    lastError_ = u"ERROR: Sensor FIFO is corrupt";
    return false;
}

bool SensorPort::ReadRecords(const uint8_t*& data, uint16_t& length, uint32_t& freedBlock) {
    data = nullptr;
    length = 0;
    freedBlock = 0;
    const uint32_t r = recordSize_;
    if (r == 0 || !readBlock_ || byteCount_.load() < int32_t(r)) return false;
    if (readOffset_ > kFifoBlockBytes || !Area(readBlock_)) {
        return Corrupt();
    }
    uint32_t c = std::min<uint32_t>(kFifoBlockBytes - readOffset_, uint32_t(byteCount_.load()));
    if (c < r) {
        // The record straddles the block end, or the block is used up: move on to the next block.
        if (readBlock_ == writeBlock_) {  // the count promises bytes no block holds
            return Corrupt();
        }
        std::memcpy(staging_, Area(readBlock_) + readOffset_, c);
        {
            SystemLockScope lock;
            freedBlock = RamVolume::ChainPop(&readBlock_);
            readOffset_ = 0;
        }
        if (!readBlock_ || !Area(readBlock_)) {
            return Corrupt();
        }
        if (c > 0) {
            std::memcpy(staging_ + c, Area(readBlock_), r - c);
            data = staging_;
            length = uint16_t(r);
            byteCount_ -= int32_t(r);
            readOffset_ = r - c;
            return true;
        }
        c = std::min<uint32_t>(uint32_t(byteCount_.load()), kFifoBlockBytes);
    }
    const uint32_t n = c - c % r;
    data = Area(readBlock_) + readOffset_;
    length = uint16_t(n);
    byteCount_ -= int32_t(n);
    readOffset_ += n;
    return n != 0;
}

bool SensorPort::ResetFifo() {
    ReleaseFifo();
    RamVolume* pool = RamDisk();
    const uint32_t block = pool ? pool->AllocSectorData() : 0;
    if (!block) return false;
    SystemLockScope lock;
    uint32_t tail = 0;
    RamVolume::ChainAppend(block, &tail);
    readBlock_ = writeBlock_ = block;
    readOffset_ = writeOffset_ = 0;
    return true;
}

void SensorPort::ReleaseFifo() {
    uint32_t chain = 0;
    {
        SystemLockScope lock;
        chain = readBlock_;
        readBlock_ = writeBlock_ = 0;
        readOffset_ = writeOffset_ = 0;
        byteCount_ = 0;
    }
    RamVolume* pool = RamDisk();
    for (int i = 0; i < 4000 && chain; ++i) {
        uint32_t block;
        {
            SystemLockScope lock;
            block = RamVolume::ChainPop(&chain);
        }
        if (pool) pool->FreeSectorData(block);
    }
}

bool SensorPort::SendMode(uint8_t mode, int32_t channel) {
    if (number_ >= kPortLinkPorts) return false;
    const uint8_t command[3] = {9, mode, uint8_t(channel)};
    return PortLinks().SensorCommandOut(number_, command, channel == -1 ? 2 : 3);
}

void SensorPort::StartSimulation(uint32_t periodMillis) {
    if (number_ != 0) return;
    const uint32_t p = periodMillis * 1000;
    simulationPeriod_ = p;
    if (p < 1000) {
        ticksPerPush_ = 1;
        recordsPerPush_ = uint16_t(p ? 1000 / p : 1);
    } else {
        ticksPerPush_ = uint16_t(p / 1000);
        recordsPerPush_ = 1;
    }
    simulated_ = true;
    simulationCursor_ = 0;
    Sampling().simulationActive = 1;
}

void SensorPort::Close() {
    ReleaseFifo();
    if (simulated_) Sampling().simulationActive = 0;
    simulated_ = false;
}

}  // namespace fw
