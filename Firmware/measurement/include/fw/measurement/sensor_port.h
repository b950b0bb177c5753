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

// The sampling flags the tick and the firmware thread share.
struct SamplingFlags {
    std::atomic<uint8_t> samplingActive{0};
    std::atomic<uint8_t> stopSamplingRequest{0};
    std::atomic<uint8_t> simulationActive{0};
    std::atomic<uint32_t> simulationPace{0};
};
SamplingFlags& Sampling();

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

    // The producer (the tick, holding the system lock): `length` bytes from source, or with a null
    // source the port's own bytes: what its link delivered since the last tick (ports 0..3, at most
    // kLinkReadBytes), or the simulated sensor's table on port 0. Bytes that find no free block
    // are dropped and ask sampling to stop.
    void Append(const uint8_t* source, uint16_t length);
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

    // Command 9 to the sensor on ports 0..3: the mode byte, then the channel byte unless channel is -1.
    bool SendMode(uint8_t mode, int32_t channel);

    // The simulated motion sensor on port 0: 256 two-byte echo times, pushed every periodMillis (or, below
    // one millisecond, 1000 / period records each tick).
    void StartSimulation(uint32_t periodMillis);
    // The FIFO released, the simulation ended.
    void Close();
    static const uint8_t* SimulationTable();

private:
    void ReadSimulated(uint8_t* out, uint32_t n);
    // A chain that does not hold what the count promises: sampling is asked to stop.
    bool Corrupt();

    uint16_t number_ = 0;
    uint8_t present_ = 0;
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
// The tick's service while sampling: each port appends its own bytes.
void ServiceSensorPorts();
// Puts the ports' service into the platform's tick, which runs it while samplingActive is set.
void InstallSensorPortHooks();

}  // namespace fw
