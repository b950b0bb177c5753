// Sensor ports: the sample FIFO on the RAM disk's sector areas and the simulated motion sensor.
#include "fw/measurement/sensor_port.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "fw/measurement/datasheet_store.h"
#include "fw/platform/address_space.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/system_lock.h"
#include "fw/platform/volume.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {

constexpr uint32_t kSimulationSamples = 256;
constexpr uint32_t kSimulationBytes = 2 * kSimulationSamples;

// Everything the ports share within one context. Start, Stop and ReadValue reach outside signal
// sources through the callbacks in generators, while the flags carry requests such as
// stopSamplingRequest from the FIFO code to whoever runs the sampling. The constructor gives each
// port its array index as its number, and much of SensorPort branches on that number.
struct PortState {
    PortState() {
        for (int i = 0; i < kSensorPortCount; ++i) ports[size_t(i)].Init(uint16_t(i));
    }
    SamplingFlags flags;
    SamplingHardwareBlock hardware;
    OutputMonitor monitor;
    PortGenerators generators;
    std::array<SensorPort, kSensorPortCount> ports;
};
// The address of this object identifies the state; its value plays no part.
const char kPortStateKey = 0;
PortState& Ports() { return platform::ContextState<PortState>(&kPortStateKey); }

// Block number 0 stands for "no block" throughout the FIFO code, so it maps to null instead of to
// an address.
uint8_t* Area(uint32_t block) { return block ? Memory().At(block, kFifoBlockBytes) : nullptr; }

// Echo times of a damped oscillation around 4 m: the first 9001, 10151, 11027, 11424, 11248.
std::array<uint8_t, kSimulationBytes> MakeSimulationTable() {
    std::array<uint8_t, kSimulationBytes> table{};
    for (uint32_t i = 0; i < kSimulationSamples; ++i) {
        const long double li = i;
        // The angle step times 256 is almost exactly twenty full turns, so the wave keeps its
        // phase when the reader wraps from the last sample to the first. At i = 0 the sine is 0
        // and x is -8,000,000,000.
        const long double x =
            (0.08L * std::sin(0.4908734375L * li) * std::exp(-0.001L * li) - 5.0L + 1.0L) * 2000000000.0L;
        // The value does not fit in 32 bits, so it goes through int64_t and is then cut modulo
        // 2^32. For -8,000,000,000 that leaves 589,934,592, whose upper 16 bits are 9001. Those
        // two bytes are stored low byte first.
        const auto low = uint32_t(uint64_t(int64_t(x)));
        table[2 * i] = uint8_t(low >> 16);
        table[2 * i + 1] = uint8_t(low >> 24);
    }
    return table;
}

}  // namespace

SamplingFlags& Sampling() { return Ports().flags; }
SamplingHardwareBlock& SamplingHardware() { return Ports().hardware; }
OutputMonitor& PortOutputMonitor() { return Ports().monitor; }
PortGenerators& Generators() { return Ports().generators; }

void SamplingHardwareBlock::StartHardware() {
    // The divisor is written before the mode word, so it is already in place when the mode changes
    // to run.
    words[2] = kTickDivisor;
    words[0] = kModeRun;
}

void SamplingHardwareBlock::StopHardware() { words[0] = kModeStop; }

SensorPort* GetSensorPort(int port) {
    return port >= 0 && port < kSensorPortCount ? &Ports().ports[size_t(port)] : nullptr;
}

void ServiceSensorPorts() {
    PortState& state = Ports();
    // A null source tells Append to fetch data itself, from the simulation table or from the
    // port's link. Ports without a link return at once, since their data comes in through PutWord
    // or a generator.
    for (auto& p : state.ports) p.Append(nullptr, 0);
    if (state.generators.tick) state.generators.tick();
}

void InstallSensorPortHooks() {
    PlatformHooks& hooks = Kernel().hooks;
    // The lambdas capture nothing and look the state up on each call, so they act on the context
    // that is current when the hook runs, not on the one that installed it.
    hooks.portsSampling = [] { return Sampling().samplingActive.load() != 0; };
    hooks.servicePorts = ServiceSensorPorts;
    hooks.sensorPresent = [](int port) { return GetSensorPort(port)->IsSensorPresent(); };
}

const uint8_t* SensorPort::SimulationTable() {
    static const std::array<uint8_t, kSimulationBytes> table = MakeSimulationTable();
    return table.data();
}

// A non-null registerPointer_ is the mark of a port served by PortLinks, and the other methods
// test it to choose their path. The block numbers are overwritten without being freed, so a port
// that holds a FIFO has to go through ReleaseFifo first.
void SensorPort::Init(uint16_t port) {
    for (uint32_t& r : registers_) r = 0;
    registerPointer_ = port < kPortLinkPorts ? registers_ : nullptr;
    eventFlag_ = outputActive_ = triggerMode_ = triggerSeen_ = 0;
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

// The cursor counts bytes and persists between calls, so when Push splits a record at a block end,
// the next call carries on with the very next byte, even in the middle of a sample.
void SensorPort::ReadSimulated(uint8_t* out, uint32_t n) {
    const uint8_t* table = SimulationTable();
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = table[simulationCursor_];
        simulationCursor_ = (simulationCursor_ + 1) % kSimulationBytes;
    }
}

void SensorPort::Append(const uint8_t* source, uint16_t length) {
    // Nothing is stored until a record size is set and ResetFifo has supplied a block. A port
    // without a link accepts only bytes handed to it.
    if ((!registerPointer_ && !source) || recordSize_ == 0 || !writeBlock_) return;
    SamplingFlags& flags = Sampling();
    const bool fromTable = number_ == 0 && simulated_ && flags.simulationActive && !source;
    uint32_t n = 0;
    if (fromTable) {
        // Only every ticksPerPush_-th call delivers data. With ticksPerPush_ at 50, 49 calls just
        // count, and the 50th pushes recordsPerPush_ records and sets the pace back to 0.
        if (++flags.simulationPace != ticksPerPush_) return;
        n = uint32_t(recordsPerPush_) * recordSize_;
        flags.simulationPace = 0;
    } else if (source) {
        n = length;
    } else {
        // Only the bytes that arrived count: the link's buffer never overruns.
        uint32_t received = 0;
        if (!PortLinks().ReadChannelData(number_, linkInput_, kLinkReadBytes, &received)) return;
        registers_[2] = std::min<uint32_t>(received, kLinkReadBytes);
        n = registers_[2];
        registers_[2] = 0;
        source = linkInput_;
        // Only bytes from the link are treated as status. Bytes passed in by the caller, as
        // ReadBack does, are stored as samples even in trigger mode.
        if (triggerMode_) {
            // Trigger status bytes: any with bit 0 set reports the trigger; none of them is a sample.
            for (uint32_t i = n; i-- > 0;)
                if (linkInput_[i] & 1) triggerSeen_ = 1;
            n = 0;
        }
    }
    Push(source, n, fromTable);
}

// Copies n bytes into the block chain, splitting them wherever a block fills up. On a failed
// allocation it asks for sampling to stop and returns false, but the pieces already copied stay in
// the FIFO and remain counted.
bool SensorPort::Push(const uint8_t* source, uint32_t n, bool fromTable) {
    while (n > 0) {
        // A new block is fetched only when more bytes are waiting, so a full last block may stay
        // the tail with writeOffset_ at kFifoBlockBytes.
        if (writeOffset_ == kFifoBlockBytes) {
            RamVolume* pool = RamDisk();
            const uint32_t block = pool ? pool->AllocSectorData() : 0;
            if (!block) {
                Sampling().stopSamplingRequest = 1;
                return false;
            }
            // Linking the block and resetting the offset form one step under the lock, which
            // ReadRecords also takes to pop blocks from the same chain.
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
        // The count goes up after the copy. ReadRecords trusts the count, so raising it earlier
        // would offer bytes that are not written yet.
        byteCount_ += int32_t(piece);
        n -= piece;
    }
    return true;
}

int SensorPort::PutWord(uint32_t word) {
    // Words count only while sampling runs and a FIFO exists; otherwise 0 is returned and nothing
    // is stored. The result is the number of bytes taken, 4 or 0.
    if (!Sampling().samplingActive || !writeBlock_) return 0;
    uint8_t bytes[4];
    platform::StoreLe32(bytes, word);
    return Push(bytes, 4, false) ? 4 : 0;
}

// Returns false in every case, so that ReadRecords can report the error and leave in a single
// statement.
bool SensorPort::Corrupt() {
    Sampling().stopSamplingRequest = 1;
    lastError_ = u"ERROR: Sensor FIFO is corrupt";
    return false;
}

// Hands out whole records without copying where possible: data points into the current block, or
// into staging_ for a record split across two blocks. A block that has been used up is only
// unlinked here and passed back in freedBlock, so returning it to the pool falls to the caller.
// freedBlock can be set even when the result is false, if the chain turns out to be broken after
// the pop.
bool SensorPort::ReadRecords(const uint8_t*& data, uint16_t& length, uint32_t& freedBlock) {
    data = nullptr;
    length = 0;
    freedBlock = 0;
    const uint32_t r = recordSize_;
    if (r == 0 || !readBlock_ || byteCount_.load() < int32_t(r)) return false;
    if (readOffset_ > kFifoBlockBytes || !Area(readBlock_)) {
        return Corrupt();
    }
    // c is the run of bytes readable without leaving this block. As the count is at least one
    // record, c < r can only mean that the block end is near.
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
        // With r = 4 and c = 3, three bytes were saved from the old block, one comes from the new
        // block, and readOffset_ becomes 1. With c = 0 nothing was split, and reading goes on at
        // the start of the new block.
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
    // Rounds down to whole records: c = 10 and r = 4 give n = 8. The other two bytes stay counted
    // and are read once their record is complete.
    const uint32_t n = c - c % r;
    data = Area(readBlock_) + readOffset_;
    length = uint16_t(n);
    byteCount_ -= int32_t(n);
    readOffset_ += n;
    return n != 0;
}

// Drops any old contents and starts with one empty block that is both head and tail. If no block
// can be had, the port is left without a FIFO, and Append, PutWord and ReadRecords then refuse to
// work.
bool SensorPort::ResetFifo() {
    ReleaseFifo();
    RamVolume* pool = RamDisk();
    const uint32_t block = pool ? pool->AllocSectorData() : 0;
    if (!block) return false;
    SystemLockScope lock;
    // The tail starts at 0 so that the block begins a chain of its own instead of being linked
    // behind an older one.
    uint32_t tail = 0;
    RamVolume::ChainAppend(block, &tail);
    readBlock_ = writeBlock_ = block;
    readOffset_ = writeOffset_ = 0;
    return true;
}

void SensorPort::ReleaseFifo() {
    uint32_t chain = 0;
    {
        // The chain is detached from the port first, in one locked step. From then on the port
        // shows no FIFO, and the blocks can be freed one at a time with the lock held only briefly
        // for each pop.
        SystemLockScope lock;
        chain = readBlock_;
        readBlock_ = writeBlock_ = 0;
        readOffset_ = writeOffset_ = 0;
        byteCount_ = 0;
    }
    RamVolume* pool = RamDisk();
    // The limit ends the loop even if damaged links never lead to 0.
    for (int i = 0; i < 4000 && chain; ++i) {
        uint32_t block;
        {
            SystemLockScope lock;
            block = RamVolume::ChainPop(&chain);
        }
        if (pool) pool->FreeSectorData(block);
    }
}

// While the simulation is active, port 0 counts as present whatever is plugged in. Ports without a
// link answer from what SetPresence stored, and the rest ask the link.
bool SensorPort::IsSensorPresent() {
    if (number_ == 0 && Sampling().simulationActive) return true;
    if (!registerPointer_) return present_ != 0;
    return PortLinks().IsPresent(number_);
}

// Linked ports have a word each from index 8 on, port 7 has word 13, and the remaining ports share
// word 12. Port 7 gets one less than the tick, so 100 is stored as 99. kNoStartTick also marks the
// output as inactive.
void SensorPort::SetStartTick(uint16_t tick) {
    uint32_t* words = SamplingHardware().words;
    if (number_ == 7)
        words[13] = uint32_t(tick) - 1;
    else if (registerPointer_)
        words[8 + number_] = tick;
    else
        words[12] = tick;
    outputActive_ = tick != kNoStartTick;
}

void SensorPort::Start(bool restart) {
    if (recordSize_ == 0) return;
    ResetFifo();
    const PortGenerators& g = Generators();
    if (registerPointer_) {
        // In trigger mode the link is set up for one-byte records with a fixed period, because
        // Append then expects status bytes and not samples.
        if (triggerMode_)
            PortLinks().ConfigureSampling(number_, 1000, 1, 1);
        else
            PortLinks().ConfigureSampling(number_, period_, recordSize_, eventFlag_);
        if (!restart) {
            registerPointer_[0] = 2;
            registerPointer_[3] = recordSize_;
        }
        uint32_t code;
        if (triggerMode_) {
            registerPointer_[4] = 199;
            registerPointer_[3] = 1;
            code = 0xFD;
        } else if (period_ > 10000) {
            registerPointer_[4] = period_ / 1000 - 1;
            code = 0x5D;
        } else {
            registerPointer_[4] = period_ / 5 - 1;
            code = 0x7D;
        }
        if (eventFlag_ && !restart) code += 0x80;
        registerPointer_[0] = code;
        return;
    }
    switch (number_) {
        case 4:
        case 5:
            // No source fills these ports' rings here; a slow run still starts with its zero word.
            if (period_ >= 1000000) PutWord(0);
            break;
        case 6: {
            OutputMonitor& m = PortOutputMonitor();
            // For periods above 50 and up to 1000000 the step stays at 50 and the decimation holds
            // the negated number of steps: a period of 1000 gives -20. Other periods are used
            // directly as the step, with decimation 1.
            if (period_ > 50 && period_ <= 1000000) {
                m.step = 50;
                m.decimation = -int32_t(period_ / 50);
            } else {
                m.step = period_;
                m.decimation = 1;
            }
            const SensorPort& port10 = *GetSensorPort(10);
            // The step is 0 when this port's period is 0, so the test also guards the division.
            // With port 10 at 10000 and a step of 50, count becomes 200.
            if (port10.IsPresent() && m.step) {
                m.count = port10.Period() / m.step;
                if (g.outputPeriod) m.outputPeriod = g.outputPeriod();
            }
            break;
        }
        case 7:
            // Sensor 2001 takes a whole number of measurements per second: a period of 20000 gives
            // 50. Other sensors, and a period of 0, use the pulse stream, whose rate may be
            // fractional and is 0 for a period of 0.
            if (sensorId_ == 2001 && period_ != 0) {
                if (g.startMeasurement) g.startMeasurement(1000000 / period_);
            } else if (g.startPulseStream) {
                g.startPulseStream(period_ ? 1e6f / float(period_) : 0.0f);
            }
            break;
        case 8:
            if (g.rateAmplifier) g.rateAmplifier(period_);
            break;
        case 9:
            if (g.armPeriodicCommand) g.armPeriodicCommand(period_ / 1000);
            break;
        default: break;
    }
}

// With releaseFifo false the samples collected so far stay in the FIFO and can still be read after
// the stop.
void SensorPort::Stop(bool releaseFifo) {
    const PortGenerators& g = Generators();
    if (registerPointer_) {
        registerPointer_[0] = 10;
        // The busy bit clears once the port's hardware has stopped; it is not waited on for long.
        const uint32_t since = Kernel().millisecondCounter;
        while ((registerPointer_[0] & 0x100) && Kernel().millisecondCounter - since < 300) SleepMs(1);
    } else if (number_ == 7) {
        if (g.stopMeasurement) g.stopMeasurement();
    } else if (number_ == 9) {
        if (g.disarmPeriodicCommand) g.disarmPeriodicCommand();
    }
    outputActive_ = 0;
    if (releaseFifo) ReleaseFifo();
}

bool SensorPort::ReadValue(int32_t* out, uint16_t length) {
    if (!out) return false;
    const PortGenerators& g = Generators();
    uint32_t word = 0;
    // Ports 8 and 9 are answered by generator callbacks, which deliver a full word whatever length
    // says. A callback that is not set counts as a failed read.
    if (number_ == 8 || number_ == 9) {
        bool (*read)(uint32_t*) = number_ == 8 ? g.readAmplifier : g.periodicCommandWord;
        if (!read || !read(&word)) return false;
        *out = int32_t(word);
        return true;
    }
    return registerPointer_ && PortLinks().ReadValue(number_, reinterpret_cast<uint8_t*>(out), length);
}

bool SensorPort::WriteBytes(const void* data, uint16_t length) {
    return registerPointer_ && PortLinks().SensorCommandOut(number_, static_cast<const uint8_t*>(data), length);
}

bool SensorPort::ReadBytes(void* out, uint16_t length) {
    return registerPointer_ && PortLinks().SensorCommandRead(number_, static_cast<uint8_t*>(out), length);
}

bool SensorPort::ReadDataSheetBlock(void* out, uint16_t length) {
    // The fw:: prefix selects the free function that looks the sheet up by sensor id; without it
    // the name would mean this member function.
    if (!registerPointer_) return fw::ReadDataSheetBlock(sensorId_, static_cast<uint8_t*>(out), length, nullptr);
    if (number_ == 0 && Sampling().simulationActive) {
        // Clearing first means that a request longer than the built-in sheet gets zeros after it.
        std::memset(out, 0, length);
        std::memcpy(out, kSimulatedMotionDataSheet, std::min(length, kSimulatedMotionDataSheetBytes));
        return true;
    }
    return PortLinks().ReadPortData(number_, static_cast<uint8_t*>(out), length);
}

bool SensorPort::WriteDataSheetBlock(const void* data, uint16_t length) {
    return registerPointer_ && PortLinks().WritePortData(number_, static_cast<const uint8_t*>(data), length);
}

bool SensorPort::ReadDeviceBlock(void* out, uint16_t length, uint32_t* received) {
    uint32_t got = 0;
    const bool ok = registerPointer_ && PortLinks().SensorCommandIn(number_, static_cast<uint8_t*>(out), length, &got);
    // A failed transfer reports 0 bytes, even if the link had already set a count.
    if (received) *received = ok ? got : 0;
    return ok;
}

bool SensorPort::ReadDigitalState(void* out, uint16_t length) {
    uint32_t word = 0;
    if (!registerPointer_ || !PortLinks().ReadSensorWord(number_, length, &word)) return false;
    uint8_t bytes[4];
    platform::StoreLe32(bytes, word);
    // At most four bytes are written; anything beyond that in a longer buffer keeps its old
    // content.
    std::memcpy(out, bytes, std::min<uint16_t>(length, 4));
    return true;
}

bool SensorPort::SendParameter(uint32_t value) {
    uint8_t bytes[4];
    platform::StoreLe32(bytes, value);
    return registerPointer_ && PortLinks().SendSensorWord(number_, bytes);
}

bool SensorPort::SendMode(uint8_t mode, int32_t channel) {
    const uint8_t command[3] = {kSensorCommandMode, mode, uint8_t(channel)};
    // A channel of -1 leaves the channel byte out and sends two bytes. The test uses the full
    // 32-bit value, so 255 is still sent as a byte.
    return WriteBytes(command, channel == -1 ? 2 : 3);
}

// Sends the command byte and then a ten-byte block, which is skipped if the command fails. Kind 0
// leaves all flags clear. Channel 2 with kind 4 gives 0x02 | 0x30 | 0x80 = 0xB2.
bool SensorPort::SetTrigger(uint8_t channel, int32_t kind, uint16_t level, uint16_t pre, uint16_t post) {
    uint16_t flags = 0;
    if (kind != 0) {
        flags = uint16_t((channel & 0x0F) | 0x10 | 0x20);
        switch (kind) {
            case 3: flags |= 0x40; break;
            case 4: flags |= 0x80; break;
            case 5: flags |= 0xC0; break;
            default: break;
        }
    }
    const uint8_t command = kSensorCommandTrigger;
    uint8_t block[10];
    platform::StoreLe16(block, level);
    platform::StoreLe16(block + 2, pre);
    platform::StoreLe16(block + 4, post);
    platform::StoreLe16(block + 6, 0xFFFF);
    platform::StoreLe16(block + 8, flags);
    return WriteBytes(&command, 1) && WriteBytes(block, sizeof block);
}

// Each output pointer may be null, and no output is touched if the exchange fails.
bool SensorPort::ReadTriggerInfo(uint32_t* position, uint8_t* fired, uint16_t* count, uint8_t* channel) {
    const uint8_t command = kSensorCommandTriggerInfo;
    uint8_t info[12] = {};
    if (!WriteBytes(&command, 1) || !ReadBytes(info, sizeof info)) return false;
    // The position is split into two little-endian halves with the low one first: 0x1234 at offset
    // 6 and 0x0001 at offset 8 give 0x00011234.
    if (position) *position = uint32_t(platform::LoadLe16(info + 8)) << 16 | platform::LoadLe16(info + 6);
    if (count) *count = platform::LoadLe16(info + 4);
    // Byte 10 holds two fields: 0x23 means fired = 1 and channel = 3.
    if (fired) *fired = (info[10] >> 5) & 1;
    if (channel) *channel = info[10] & 0x1F;
    return true;
}

// Fetches the whole stretch into a buffer before storing any of it, so a failed read adds nothing
// to the FIFO. The bytes then pass through Append in pieces of at most one block, which also keeps
// each length within its 16-bit parameter. A length of 0 only sends the command.
bool SensorPort::ReadBack(int16_t start, uint16_t length) {
    uint8_t command[5] = {kSensorCommandReadBack};
    platform::StoreLe16(command + 1, uint16_t(start));
    platform::StoreLe16(command + 3, length);
    if (!WriteBytes(command, sizeof command)) return false;
    std::vector<uint8_t> bytes(length, 0);
    if (length && !ReadBytes(bytes.data(), length)) return false;
    for (uint32_t at = 0; at < length; at += kFifoBlockBytes)
        Append(bytes.data() + at, uint16_t(std::min<uint32_t>(kFifoBlockBytes, length - at)));
    return true;
}

// Works on port 0 alone. A period of 50 ms gives p = 50000 and ticksPerPush_ = 50, with one record
// per push; a period of 0 gives one record on every servicing call.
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
    // Append needs both marks: simulated_ belongs to this port, while simulationActive is shared
    // and also affects presence and the data sheet.
    simulated_ = true;
    simulationCursor_ = 0;
    Sampling().simulationActive = 1;
}

void SensorPort::Close() {
    ReleaseFifo();
    // Only the port that started the simulation clears the shared flag, so closing another port
    // leaves it running.
    if (simulated_) Sampling().simulationActive = 0;
    simulated_ = false;
}

}  // namespace fw
