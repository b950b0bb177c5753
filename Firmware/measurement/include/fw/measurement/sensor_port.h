// The eleven sensor ports and their sample FIFOs: the tick appends raw bytes into a chain of 1024-byte
// sector areas borrowed from the RAM disk's pool, the firmware thread takes whole records out of it. Port 0
// also carries the built-in simulated motion sensor.
#pragma once
#include <atomic>
#include <cstdint>

namespace fw {

inline constexpr int kSensorPortCount = 11;
inline constexpr uint16_t kFifoBlockBytes = 1024;
// The largest record a datasheet can declare (32 measurements of 4 bytes): a record straddling two
// blocks is put together in a buffer of this size.
inline constexpr uint16_t kMaxRecordBytes = 128;
inline constexpr uint16_t kSimulatedMotionSensorId = 1130;
inline constexpr uint16_t kLinkReadBytes = 64;
inline constexpr uint16_t kNoStartTick = 0xFFFF;
inline constexpr int kPortRegisterWords = 6;

// Sensor commands (the first byte of a request-198 transfer to a sensor on ports 0..3).
enum : uint8_t {
    kSensorCommandMode = 9,
    kSensorCommandTrigger = 10,
    kSensorCommandTriggerInfo = 11,
    kSensorCommandReadBack = 12,
};

// The sampling flags the tick and the firmware thread share.
struct SamplingFlags {
    std::atomic<uint8_t> samplingActive{0};
    std::atomic<uint8_t> stopSamplingRequest{0};
    std::atomic<uint8_t> simulationActive{0};
    std::atomic<uint32_t> simulationPace{0};
};
SamplingFlags& Sampling();

// The sampling hardware's registers shared by every port: word 0 the mode (9 run, 8 stop; bit 0x100 gates
// the periodic port command), word 2 the tick divisor, the u16 at byte 4 the current tick, words 8..11 the
// start ticks of ports 0..3, word 12 that of the internal ports, word 13 port 7's start tick minus one.
// Only the ports write it here.
class SamplingHardwareBlock {
public:
    static constexpr int kWords = 14;
    static constexpr uint32_t kModeRun = 9, kModeStop = 8, kTickDivisor = 1000;
    void StartHardware();
    void StopHardware();
    uint16_t CurrentTick() const { return uint16_t(words[1]); }
    uint32_t words[kWords] = {};
};
SamplingHardwareBlock& SamplingHardware();

// The timing of the signal output's monitor (ports 6 and 10); no source feeds it here.
struct OutputMonitor {
    uint32_t step = 0;          // microseconds
    int32_t decimation = 0;     // negative: samples dropped between two kept
    uint32_t count = 0;         // port 10's period in steps
    uint32_t outputPeriod = 0;  // the signal generator's output period in microseconds
};
OutputMonitor& PortOutputMonitor();

// What ports 7 to 9 start, stop and read, filled in at start by the signal generator that owns them; an
// empty entry does nothing (a read answers false).
struct PortGenerators {
    // Port 7: the measurement stream (ticks per sample, 16-bit samples) or the pulse stream at a rate.
    void (*startMeasurement)(uint32_t ticksPerSample) = nullptr;
    void (*startPulseStream)(float rate) = nullptr;
    void (*stopMeasurement)() = nullptr;
    // Port 8: the amplifier's generator re-rated to a period (phase 0), and one sample read now.
    void (*rateAmplifier)(uint32_t micros) = nullptr;
    bool (*readAmplifier)(uint32_t* sample) = nullptr;
    // Port 9: the periodic command armed with its reload (milliseconds) or disarmed, and its word.
    void (*armPeriodicCommand)(uint32_t reloadMillis) = nullptr;
    void (*disarmPeriodicCommand)() = nullptr;
    bool (*periodicCommandWord)(uint32_t* word) = nullptr;
    // The signal output's period in microseconds, which the monitor takes when port 6 starts.
    uint32_t (*outputPeriod)() = nullptr;
    // The generators' share of the tick, after the ports appended their bytes.
    void (*tick)() = nullptr;
};
PortGenerators& Generators();

// The simulated motion sensor's datasheet image (sensor 1130), built from its readable description.
extern const uint8_t kSimulatedMotionDataSheet[];
extern const uint16_t kSimulatedMotionDataSheetBytes;

class SensorPort {
public:
    void Init(uint16_t port);
    uint16_t Number() const { return number_; }

    void SetPresence(bool present, uint16_t id);
    bool IsPresent() const { return present_ != 0; }
    uint16_t SensorId() const { return sensorId_; }
    // Bytes per record; sizes above kMaxRecordBytes are refused and leave the port unconfigured (0).
    void SetRecordSize(uint16_t size) { recordSize_ = size <= kMaxRecordBytes ? size : 0; }
    uint16_t RecordSize() const { return recordSize_; }
    void SetPeriod(uint32_t micros) { period_ = micros; }
    uint32_t Period() const { return period_; }
    // Port 0 while the simulation runs: present; ports 4..10: the stored flag; ports 0..3: the link's answer.
    bool IsSensorPresent();
    // Writes the port's start tick into the sampling hardware; output active unless kNoStartTick.
    void SetStartTick(uint16_t tick);
    bool OutputActive() const { return outputActive_ != 0; }
    void SetEventFlag(bool on) { eventFlag_ = on; }
    // Trigger mode: the link streams trigger status bytes, not samples; any with bit 0 set is a trigger.
    void SetTriggerMode(bool on) { triggerMode_ = on; }
    bool TriggerMode() const { return triggerMode_ != 0; }
    bool TriggerSeen() const { return triggerSeen_ != 0; }
    void ClearTriggerSeen() { triggerSeen_ = 0; }
    // The control registers of ports 0..3 (null above): word 0 control code, 2 link byte count, 3 record
    // size, 4 rate divider.
    const uint32_t* Registers() const { return registers_; }

    // Sampling starts (or, with restart, a triggered start resumes the port): the FIFO emptied, the link
    // and the control registers set for the port's period, or the internal port's source started.
    void Start(bool restart);
    // Control code 10, then up to 300 ms for the busy bit; the port's source stopped; output inactive.
    void Stop(bool releaseFifo);

    // The producer (the tick, holding the system lock): `length` bytes from source, or with a null
    // source the port's own bytes: what its link delivered since the last tick (ports 0..3, at most
    // kLinkReadBytes), or the simulated sensor's table on port 0. Bytes that find no free block
    // are dropped and ask sampling to stop.
    void Append(const uint8_t* source, uint16_t length);
    // One 32-bit word appended while sampling runs: 4, or 0 without a FIFO or a free block.
    int PutWord(uint32_t word);
    // The consumer (the firmware thread): whole records, in place when they lie in one block, else one
    // record from the staging buffer. A block it has emptied comes back in freedBlock (0 for none) for
    // the caller to free. False when no whole record is queued or the chain is broken.
    bool ReadRecords(const uint8_t*& data, uint16_t& length, uint32_t& freedBlock);
    // One empty block serving as read and write block; false when the pool has none.
    bool ResetFifo();
    void ReleaseFifo();
    int32_t QueuedBytes() const { return byteCount_.load(); }
    bool HasFifo() const { return writeBlock_ != 0; }
    // The debug text of the last broken chain, or null.
    const char16_t* LastError() const { return lastError_; }

    // One reading now: port 8 the amplifier's sample, port 9 the periodic command word, ports 0..3 a 10 ms
    // one-shot reading of `length` bytes from the sensor.
    bool ReadValue(int32_t* out, uint16_t length);
    // Raw bytes to and from the sensor (request 198).
    bool WriteBytes(const void* data, uint16_t length);
    bool ReadBytes(void* out, uint16_t length);
    // The first `length` bytes of the attached sensor's datasheet: from the store by id on ports 4..10,
    // the simulated sheet on port 0 while the simulation runs, else from the sensor.
    bool ReadDataSheetBlock(void* out, uint16_t length);
    bool WriteDataSheetBlock(const void* data, uint16_t length);
    // The sensor's calibration block (request 195); `received` gets the bytes that came.
    bool ReadDeviceBlock(void* out, uint16_t length, uint32_t* received);
    bool ReadDigitalState(void* out, uint16_t length);
    bool SendParameter(uint32_t value);

    // Command 9 to the sensor on ports 0..3: the mode byte, then the channel byte unless channel is -1.
    bool SendMode(uint8_t mode, int32_t channel);
    // Command 10, then {level, pre, post, 0xFFFF, flags}; kind 0 disarms (flags 0).
    bool SetTrigger(uint8_t channel, int32_t kind, uint16_t level, uint16_t pre, uint16_t post);
    // Command 11 and its 12-byte answer; each output may be null.
    bool ReadTriggerInfo(uint32_t* position, uint8_t* fired, uint16_t* count, uint8_t* channel);
    // Command 12 with the two values; the `length` bytes read back go into the FIFO.
    bool ReadBack(int16_t start, uint16_t length);

    // The simulated motion sensor on port 0: 256 two-byte echo times, pushed every periodMillis (or, below
    // one millisecond, 1000 / period records each tick).
    void StartSimulation(uint32_t periodMillis);
    // The FIFO released, the simulation ended.
    void Close();
    static const uint8_t* SimulationTable();

private:
    // Appends n bytes from source (or the simulation table); false when no block was free.
    bool Push(const uint8_t* source, uint32_t n, bool fromTable);
    void ReadSimulated(uint8_t* out, uint32_t n);
    // A chain that does not hold what the count promises: sampling is asked to stop.
    bool Corrupt();

    uint32_t registers_[kPortRegisterWords] = {};
    uint32_t* registerPointer_ = nullptr;
    uint16_t number_ = 0;
    uint8_t present_ = 0;
    uint8_t eventFlag_ = 0;
    uint8_t outputActive_ = 0;
    uint8_t triggerMode_ = 0;
    uint8_t triggerSeen_ = 0;
    uint16_t sensorId_ = 0;
    uint16_t recordSize_ = 0;
    uint32_t period_ = 0;
    uint32_t writeBlock_ = 0, writeOffset_ = 0;
    uint32_t readBlock_ = 0, readOffset_ = 0;
    std::atomic<int32_t> byteCount_{0};
    uint8_t staging_[kMaxRecordBytes] = {};
    uint8_t linkInput_[kLinkReadBytes] = {};
    bool simulated_ = false;
    uint32_t simulationCursor_ = 0;
    uint32_t simulationPeriod_ = 0;
    uint16_t ticksPerPush_ = 0;
    uint16_t recordsPerPush_ = 0;
    const char16_t* lastError_ = nullptr;
};

// The port of that number (0..10; others give null), initialised on first use.
SensorPort* GetSensorPort(int port);
// The tick's service while sampling: each port appends its own bytes, then the generators' tick.
void ServiceSensorPorts();
// Puts the ports' service into the platform's tick, which runs it while samplingActive is set, and the
// ports' presence test into the port links.
void InstallSensorPortHooks();

}  // namespace fw
