// The Brovix box on a serial line. It starts in its read-only program at 19200 baud: 0x01 answers
// "QK-1170 " and its version, 0x02 takes an S2 record (acknowledged with the record's checksum byte),
// 0x03 starts what was loaded: the patch ("BRVXPAT" at 0x000200) sets the line rate from its byte at
// 0x000223 (0x19: 19200, 0x03: the adapter's fast rate, 124800), the RAM program ("BRVXRAM") runs and
// announces itself ("QK-1170 <version>RAM"). The RAM program measures: channel, timing, trigger and
// dual-plug commands, live records from the channel generators (analog A..C, plug counters), level
// records of plug 1 toggled by a script, echo records, single readings, the keep-alive, a 3072-byte
// set-up memory, logging on its own (up to 51200 bytes) and the upload of what it logged.
//
// Options: version=<4 chars> a=/b=/c=<gen> d1=/d2=<gen> (plug counts) echo=<gen> (µs) toggle=<ms> (plug 1).
// Commands (box <port> ...): corrupt-read (the next set-up or block reply has a wrong checksum),
// refuse-program (RAM records are acknowledged wrongly), pause (the stream stops until 0x2A),
// overflow (0x62 in the stream), trigger (0x68 in the stream; the time base restarts), log <records>
// [edge] (while logging: a run of that many records, an optional plug-1 edge, then 0x68).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/sensor.h"
#include "devicesim/serial_boxes.h"

namespace devicesim {

class BrovixBox : public SerialBox {
public:
    static constexpr uint32_t kSlowBaud = 19200, kFastBaud = 124800;
    static constexpr size_t kSetupMemory = 3072, kLogMemory = 51200;

    explicit BrovixBox(std::string version = "1.00");
    bool SetOption(std::string_view key, std::string_view value, std::string* error);
    // A command of "box <port> ..." from its second word; false with *error.
    bool Command(const std::vector<std::string_view>& words, uint64_t nowUs, std::string* error);

    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes, uint64_t nowUs) override;
    std::vector<uint8_t> Advance(uint64_t nowUs) override;
    uint32_t Baud() const override { return baud_; }

    bool Streaming() const { return streaming_; }
    bool Logging() const { return logging_; }
    bool RamRunning() const { return ramRunning_; }
    size_t LoggedBytes() const { return log_.size(); }
    // The bytes of one live record (record n of the run) for the programmed channels.
    std::vector<uint8_t> Record(uint64_t n) const;

private:
    size_t CommandLength(const std::vector<uint8_t>& in) const;
    void Execute(const uint8_t* c, uint64_t nowUs, std::vector<uint8_t>& out);
    void StartProgram(std::vector<uint8_t>& out);
    void EndLoggedRun();
    int AnalogCount() const;
    int DigitalCount() const;
    uint8_t Corrupt(uint8_t sum);

    std::string version_;
    std::string identity_;  // a cold box's own answer to 0x01 (empty: the usual one)
    uint32_t baud_ = kSlowBaud;
    bool ramRunning_ = false;
    std::map<uint32_t, uint8_t> memory_;
    std::vector<uint8_t> input_;
    ValueGenerator analog_[3], counts_[2], echo_;
    uint32_t toggleMs_ = 0;
    // Programmed by the host.
    uint8_t analogBits_ = 0, digitalBits_ = 0, dualMode_ = 0;
    uint32_t periodCount_ = 0, prescale_ = 0;
    uint16_t echoPeriod_ = 0;
    uint8_t trigger_[4] = {};
    // Live run.
    bool streaming_ = false, paused_ = false;
    uint64_t runStartUs_ = 0, nextRecordUs_ = 0, nextEchoUs_ = 0, nextToggleUs_ = 0;
    uint64_t records_ = 0, echoes_ = 0;
    uint8_t levels_ = 0;
    std::vector<uint8_t> inserts_;  // overflow and trigger bytes waiting for the stream
    // Memories.
    std::vector<uint8_t> setup_;
    std::vector<uint8_t> log_;
    int runs_ = 0;
    bool logging_ = false;
    uint64_t logRecords_ = 0;
    // Faults.
    bool corruptRead_ = false, refuseProgram_ = false;
};

}  // namespace devicesim
