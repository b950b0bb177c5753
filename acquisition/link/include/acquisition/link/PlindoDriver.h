// The request protocol of the Plindo devices (links, sensor interfaces, dataloggers) over one open
// USB link device, and the receiving side of its data stream: a reader thread splits the stream into
// one RingBuffer per port, from which the UI thread takes whole samples.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/link/RingBuffer.h"
#include "acquisition/link/ZarvoUSBDriver.h"

class SensorDataSheet;
class WString;

namespace platform {
class Event;
class Mutex;
class Thread;
}  // namespace platform

constexpr int kPlindoMaxPorts = 10;
constexpr int kPlindoRingBufferSize = 262144;
constexpr int kPlindoReadBlock = 4096;
constexpr int kPlindoFileRecordSize = 540;
constexpr int kPlindoFilePathChars = 255;  // the record's 256th unit is always 0

// Stream errors (any other non-zero value is byte 0 of the device status).
enum : int32_t {
    kPlindoStreamOverrun = 2,
    kPlindoStreamNoStatus = -1,
    kPlindoStreamLostSync = -2,
    kPlindoStreamBadPort = -3,
};

// Decoded interface information (request 132).
struct PlindoInterfaceInfo {
    uint16_t portCount = 0;
    uint16_t shortestPeriod = 0;
    bool periodInMilliseconds = false;
    bool calibrationRecords = false;
    bool flag6 = false;
    bool logFiles = false;
    bool clock = false;
    bool flag9 = false;
    uint16_t deviceType = 0;
    bool datalogger = false;

    // From the reply's first 10 bytes.
    static PlindoInterfaceInfo Decode(const uint8_t bytes[10], uint16_t deviceType);
};

// The 540-byte file record of the datalogger's file system (request 144).
struct PlindoFileRecord {
    uint32_t parameter1 = 0;
    uint32_t parameter2 = 0;
    uint32_t size = 0;
    uint32_t write = 0;
    char16_t name[kPlindoFilePathChars + 1] = {};

    // Writes the whole record; the name is cut to 255 units and always ends with a 0 unit.
    void Encode(uint8_t out[kPlindoFileRecordSize]) const;
    // Reads the first `length` bytes of a record (missing bytes count as 0); the name ends at its
    // first 0 unit or at 255 units.
    static PlindoFileRecord Decode(const uint8_t* bytes, size_t length);
    int NameLength() const;
    // What an open request sends: the 28-byte head and the name with its 0 unit.
    uint32_t OpenRequestLength() const { return 28 + 2 * uint32_t(NameLength() + 1); }
};

// The 8-byte port configuration (request 129).
void EncodePlindoPortConfiguration(uint16_t period, uint16_t sampleSize, bool alternativePipe, bool startByte,
                                   bool periodInMilliseconds, uint8_t further, uint8_t out[8]);
// The clock block {time, 0, 2, 0xFFFFFFFF} (request 139).
void EncodePlindoClockBlock(uint32_t time, uint8_t out[12]);
// The regional settings of a locale (request 140): decimal, time and date separators, date order,
// time format from the user's locale; defaults '.' ':' '/' 0 0 where the locale gives nothing.
void BuildPlindoRegionalSettings(uint16_t out[5]);

// Splits a framed multi-port stream into the port buffers. Its state carries over from one block to
// the next, so frames may be cut anywhere. Pure: the caller owns the buffers and the lock.
class PlindoFrameParser {
public:
    enum : int32_t { kPayload = 0, kLengthHigh = 1, kLengthLow = 2, kPort = 3, kSync = 4 };

    void Reset() {
        state = kSync;
        remaining = 0;
        port = 0;
    }
    // Takes bytes while no error is set. Writes go through `write` (port, bytes, count), which
    // answers 0 or the stream error to set. Answers the stream error (0: none).
    template <typename Write>
    int32_t Parse(const uint8_t* bytes, int count, int channelCount, RingBuffer* const* buffers, Write&& write);

    int32_t state = kSync;
    int32_t remaining = 0;
    uint8_t port = 0;
};

// The program-wide counter of file opens (request 144 sub-code 1): 1..65535, never 0.
uint16_t NextPlindoOpenCounter();
uint16_t PeekPlindoOpenCounter();
void SetPlindoOpenCounterForTests(uint16_t value);

class PlindoDriver : public ZarvoUSBDriver {
public:
    explicit PlindoDriver(bool withThread);
    ~PlindoDriver() override;

    // Sensor memory and samples.
    bool ReadSensorMemory(int port, void* data, uint32_t length);
    bool WriteSensorMemory(int port, const void* image, uint32_t length, uint16_t sensorId = 0,
                           uint16_t largestSize = 0);
    bool ReadSample(int port, void* data, uint32_t length);
    bool ReadSensorRegion(int port, uint16_t region, void* data, uint32_t length);
    // One read of the sensor's id: 0 when the port answers none or an invalid one. Neither read waits
    // or retries: callers retry on their own schedule (a timer tick each), never by sleeping.
    uint16_t ReadSensorId(int port);
    // One read of the sensor's datasheet, or null; *message keeps the failure's text.
    std::unique_ptr<SensorDataSheet> ReadSensorDataSheet(int port, uint16_t* sensorId, WString& message);

    // Sensor commands (request 198).
    bool SensorCommand(int port, uint8_t command);
    bool SensorCommandOut(int port, uint8_t command, const void* data, uint32_t length);
    bool SensorCommandOut2(int port, uint8_t first, uint8_t second, const void* data, uint32_t length);
    bool SensorCommandIn(int port, uint8_t command, void* data, uint32_t length);

    // Ports and streaming.
    bool ConfigurePort(int port, uint16_t period, uint16_t sampleSize, bool alternativePipe, bool startByte,
                       bool periodInMilliseconds, uint8_t further);
    bool GetInterfaceInfo(PlindoInterfaceInfo* info, uint16_t deviceType, bool allocateBuffers);
    bool AllocateChannelBuffers(int count);
    void QueryPipes();
    bool StartStreaming(const uint16_t* startFrames);
    bool StopStreaming(int port, uint16_t stopFrame);
    // The stop without the end of the stream: the device stops sending, the reader still takes in what
    // it already sent. TakeInRest then waits until the reader has read the stream to its end (the device
    // answers no more) and has split it into the port buffers; EndStreaming ends the stream after it.
    bool RequestStop(int port, uint16_t stopFrame);
    void TakeInRest();
    void EndStreaming();
    bool ReadChannelData(int port, uint8_t* buffer, int length, int unit, int* count);
    // The bytes a port's buffer holds.
    int HeldBytes(int port);
    // The sensor a run's port holds (0: none watched). While it is watched the reader looks at the port each
    // time bytes came and confirms those that came before a look that found that sensor: a sensor swapped
    // between two reads of the program leaves its own last bytes confirmed and none of the new sensor's.
    void WatchPortSensor(int port, uint16_t sensorId);
    // The port's bytes confirmed and not yet read; negative when bytes beyond the confirmed ones were read.
    int64_t ConfirmedBytes(int port);
    bool GetStatus(int port, uint8_t status[16]);
    bool GetVersionBlock(int8_t* major, int8_t* minor, char* text, int textLength);
    bool IsProgramMemoryBlank(bool* blank);

    // Log files (requests 133-138).
    bool GetLogFileCounts(uint16_t* dataSheetFiles, uint16_t* dataFiles);
    bool GetLogFileSize(uint16_t handle, uint32_t* size);
    bool SetLogFilePosition(uint16_t handle, uint32_t position);
    // The bytes read; *failed (when given) tells a failed request from an empty answer.
    uint32_t ReadLogFile(uint16_t handle, void* buffer, uint32_t length, bool* failed = nullptr);
    bool DeleteLogFile(uint16_t handle);
    bool SetHostConnected(bool connected);

    // Clock, regional settings, calibration.
    bool GetClock(uint32_t* time, uint16_t* word6 = nullptr, uint32_t* word8 = nullptr);
    bool SetClock(uint16_t frame, uint32_t time);
    bool SetRegionalSettings(const uint16_t* record);
    bool ReadCalibrationRecord(int port, uint8_t* record);  // 10 bytes
    bool WriteCalibrationRecord(int port, const uint8_t* record);
    bool ReadCalibrationValues(int port, uint16_t measurement, double* values, int count);
    bool WriteCalibrationValues(int port, uint16_t measurement, const double* values, int count);

    // The datalogger's file system (request 144).
    uint16_t FileOpen(const char16_t* path, uint32_t parameter1, uint32_t parameter2, bool write);
    bool FileClose(uint16_t handle);
    bool FileRead(uint16_t handle, void* buffer, uint32_t length, uint32_t* count);
    bool FileWrite(uint16_t handle, const void* bytes, uint32_t length);
    bool FileDelete(const char16_t* path);
    uint16_t NextDirectoryEntry(uint16_t directoryHandle);
    bool FindFile(uint16_t entryHandle, uint8_t* record);  // 540 bytes
    bool CheckNewFileMarker(bool remove);

    // The link's controller, JTAG port and boot loader.
    bool ReadMemory(uint32_t length, uint32_t address, void* data);
    bool WriteMemory(uint32_t length, uint32_t address, const void* data);
    bool HoldController(bool hold);
    bool JtagClock(bool tms, bool tdi, bool* tdo);
    bool JtagShift(int clocks, const uint8_t* first, const uint8_t* second, uint8_t* capture);
    // Request 251 with a sub-command: value = address bits 0-15, index = sub × 256 + bits 16-23.
    bool LoaderRequestIn(uint8_t sub, uint32_t address, void* data, uint32_t length, uint32_t* moved = nullptr);
    bool LoaderRequestOut(uint8_t sub, uint32_t address, const void* data, uint32_t length);
    bool LoaderControl(uint8_t byte);
    bool LoaderWrite(uint16_t address, uint8_t bank, const void* data, uint32_t length);
    bool LoaderQuery(uint16_t* value, void* buffer, uint32_t length, uint32_t* count);
    bool GetComponentVersions(uint32_t* firmware, uint32_t* fpga, uint32_t* powerManager);
    bool RestartIntoLoader();
    bool ReadLoaderNumber(uint16_t parameter, uint16_t* number);  // sub-command 0x22

    // Stream state, read by the UI thread.
    int32_t GetChannelCount() const { return channelCount_; }
    bool IsStreaming() const { return (stream_.load() & kStreamRunning) != 0; }
    int32_t GetStreamError() const { return int32_t(uint32_t(stream_.load())); }
    int32_t GetAlternativePipeFlag() const { return alternativePipeFlag_; }
    int32_t GetStreamPipe() const { return streamPipe_; }
    RingBuffer* GetRingBuffer(int port) const {
        return port >= 0 && port < kPlindoMaxPorts ? buffers_[port].get() : nullptr;
    }
    // The reader thread's work on one block read from the stream (public for tests and benchmarks).
    void ProcessStreamBlock(const uint8_t* bytes, int count);

private:
    void ReaderThread();
    // Moves the stream to a new generation, running or not, keeping the error or clearing it.
    void NewStreamState(bool running, bool keepError);
    // Ends the stream the reader saw as `seen` with `error`; false when a stop or start came since.
    bool EndStream(uint64_t seen, int32_t error);
    int32_t StreamPipeInUse() const { return alternativePipeFlag_ ? alternativePipe_ : streamPipe_; }
    // 0, or the stream error of a write that could not be done.
    int32_t WritePort(int port, const uint8_t* bytes, int count);
    // The reader's look at the watched ports that took in bytes since their last confirmation.
    void ConfirmWatchedPorts();

    int32_t streamPipe_ = -1;
    int32_t alternativePipe_ = -1;
    int32_t channelCount_ = 0;
    // The stream in one word, so that the reader ends only the stream it read and never one the user
    // started since: bits 0-31 the stream error, bit 32 set while it runs, the rest counts starts and stops.
    static constexpr uint64_t kStreamRunning = uint64_t(1) << 32;
    static constexpr uint64_t kStreamGeneration = uint64_t(1) << 33;
    std::atomic<uint64_t> stream_{0};
    int32_t alternativePipeFlag_ = 0;
    bool withThread_ = false;
    std::unique_ptr<platform::Mutex> bufferMutex_;
    std::unique_ptr<platform::Event> wakeEvent_;
    std::unique_ptr<platform::Event> exitEvent_;
    std::atomic<int32_t> quit_{0};
    std::atomic<int32_t> parserResetPending_{0};  // set by StartStreaming, done by the reader
    std::atomic<int32_t> takingRest_{0};          // set by TakeInRest until the reader read the stream's end
    std::unique_ptr<platform::Event> restTaken_;  // manual-reset: the reader read the stream's end
    std::unique_ptr<RingBuffer> buffers_[kPlindoMaxPorts];
    // Per port, under bufferMutex_ and counted from the stream's start: the bytes read out of the buffer, and
    // the bytes taken in before the last look that found the watched sensor.
    uint64_t readTotal_[kPlindoMaxPorts] = {};
    uint64_t confirmedTotal_[kPlindoMaxPorts] = {};
    std::atomic<uint16_t> watchedIds_[kPlindoMaxPorts] = {};
    PlindoFrameParser parser_;
    std::unique_ptr<platform::Thread> thread_;
};

template <typename Write>
int32_t PlindoFrameParser::Parse(const uint8_t* bytes, int count, int channelCount, RingBuffer* const* buffers,
                                 Write&& write) {
    int i = 0;
    while (i < count || (state == kPayload && remaining == 0)) {
        switch (state) {
            case kSync:
                if (bytes[i++] != 0xC3) return kPlindoStreamLostSync;
                state = kPort;
                break;
            case kPort:
                port = bytes[i++];
                if (port >= channelCount || port >= kPlindoMaxPorts || !buffers[port]) return kPlindoStreamBadPort;
                state = kLengthLow;
                break;
            case kLengthLow:
                remaining = bytes[i++];
                state = kLengthHigh;
                break;
            case kLengthHigh:
                remaining += int32_t(bytes[i++]) << 8;
                state = kPayload;
                break;
            default: {
                int n = remaining < count - i ? remaining : count - i;
                if (n > 0) {
                    int32_t error = write(port, bytes + i, n);
                    i += n;
                    remaining -= n;
                    if (error) {
                        if (remaining == 0) state = kSync;
                        return error;
                    }
                }
                if (remaining == 0) state = kSync;
                break;
            }
        }
    }
    return 0;
}
