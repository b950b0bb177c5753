// The Corvix box as a SCSI target: INQUIRY names "VEDOVoza" / "QX-1180" with 'R' at byte 31 once its
// RAM program runs (C7 02 after S2 records whose checksums are good, or from the start). A run (E9,
// E2, E1, C1) fills a 32 KB buffer with records: samples of the analog generators, the output readback
// and the plug counters every P x S µs; plug level changes (scripted, and the echo plug's pulses) as
// 0x2_ records with a 100 µs stamp; echo times as 0x3_ records, readable in blocks of 10 ms of run
// time. D1 hands out whole records with the
// trailer (valid, still held, overflow); the overflow flag is raised once when the buffer was full.
// The output holds the D4 level until C3 plays the E4 table at the E5 tuning word and E6 amplitude,
// and C4 stops it; channel 3 measures what the output does. Every command block is logged.
//
// Records: 0x10 then 2 bytes per analog channel (A, B, C, readback in mask order, signed big-endian)
// and per counter (unsigned big-endian; a dual-plug pair gives the next plug's count, then its own);
// 0x2L with the levels L then a u32 big-endian stamp; 0x30 then a u16 big-endian echo time in µs.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devicesim/device_record.h"
#include "devicesim/sensor.h"
#include "platform/devices/scsi.h"

namespace devicesim {

class CorvixTarget : public platform::devices::ScsiTargetModel {
public:
    static constexpr size_t kBufferSize = 32768;
    static constexpr uint64_t kBlockUs = 10000;  // records are handed over in blocks of this much run time
    // The analog generators are signals of the box's time (sensor.h) that step every 100 ms: a ramp counts
    // up by its step at 10 samples a second.
    static constexpr uint32_t kGeneratorStepUs = 100000;

    struct Config {
        bool running = false;  // the RAM program runs from the start
        std::string revision = "1.00";
        ValueGenerator analog[3];               // A, B, C: the signal's value as a signed 16-bit count
        uint32_t echoUs = 1000;                 // the echo time of every echo pulse
        uint16_t counts[4] = {10, 20, 30, 40};  // counts per sample period of each plug
    };

    explicit CorvixTarget(const Config& config);
    std::vector<uint8_t> Inquiry() override;
    uint8_t Execute(platform::devices::ScsiCommand& command) override;

    // Time: a clock (µs) the target asks at every command, or the time Advance last gave.
    void SetClock(std::function<uint64_t()> clock);
    void Advance(uint64_t nowUs);
    // A level change of the plugs (bit i = plug i) this long after a run starts.
    void AddPlugLevels(uint64_t afterStartUs, uint8_t levels);

    bool Running();
    int LoadedRecords();
    // Every command block received (the block's bytes), oldest first; the last E4 table.
    std::vector<std::vector<uint8_t>> Log();
    std::vector<uint8_t> Table();
    void ClearLog();
    // The output's volts at a time (µs) and now.
    double OutputVolts(uint64_t atUs);
    // Where the records' values (channels "A", "B", "C" and "out" in volts, "plug<i>" counts, "plugs" levels,
    // "echo" in microseconds), the runs' starts and stops, the single readings and the output ("output"
    // level in volts, "amplitude" volts, "frequency" hertz; the table's play as a start and stop of "output")
    // are recorded, on the box's time.
    void SetRecord(RecordSink sink);
    std::string Status();

private:
    void Fill(uint64_t nowUs);
    void Push(const uint8_t* record, size_t length);
    int16_t AnalogCount(int channel, uint64_t atUs);
    uint64_t Now() const;
    std::vector<uint8_t> InquiryBytes() const;

    std::mutex mutex_;
    Config config_;
    std::function<uint64_t()> clock_;
    uint64_t nowUs_ = 0;
    bool running_;
    int loadedRecords_ = 0;
    std::vector<std::vector<uint8_t>> log_;
    // Run set-up.
    uint8_t analogMask_ = 0, timerEchoMask_ = 0, echoActive_ = 0, counterMask_ = 0;
    uint8_t gains_[2] = {1, 1};
    uint32_t p_ = 0, s_ = 0;
    uint8_t dualPairs_ = 0;  // bit p: plugs p and p + 1 count as a pair
    uint8_t echoMask_ = 0, echoA_ = 0, echoB_ = 0;
    // Run.
    bool sampling_ = false;
    uint64_t runStart_ = 0, nextSample_ = 0, nextEcho_ = 0, echoFall_ = 0;
    bool echoHigh_ = false;
    size_t scriptIndex_ = 0;
    uint8_t scriptLevels_ = 0;
    std::vector<std::pair<uint64_t, uint8_t>> script_;
    std::deque<uint8_t> buffer_;
    std::deque<uint16_t> recordLengths_;
    uint8_t overflow_ = 0;
    // Output.
    uint16_t levelCode_ = 0x8000;
    uint8_t amplitude_ = 0;
    uint32_t tuningWord_ = 0;
    bool playing_ = false;
    uint64_t playStart_ = 0;
    std::vector<uint8_t> table_ = std::vector<uint8_t>(4096, 128);
    RecordSink record_;
};

}  // namespace devicesim
