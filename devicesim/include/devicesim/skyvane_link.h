// A simulated Skyvane wireless link with one sensor, as a byte stream: the host's bytes go in, the
// link's answers and stream records come out. Pure (no port, no clock): the pty transport feeds it.
//
// Commands are 3 bytes [code, value low, value high]. Answers: 129 -> 0x81, 132 -> 0x84, 198 -> 0xC6,
// 199 -> 0xC7, 201 + count data bytes -> 0xC9, 241 -> status (bit 0 sensor present, bit 2 overrun),
// 242 -> the link version, 250 -> 0xFA; 200 count -> count bytes the sensor has to say (zeros when it has
// nothing); 1 count -> count bytes of the sensor's memory; 130 and 131 start and stop the stream without
// an answer. While streaming, each sample goes out as [0xA5, 0x5A] + sample size bytes.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "devicesim/sensor.h"

namespace devicesim {

class SkyvaneLink {
public:
    explicit SkyvaneLink(uint8_t version = 64, SensorModel sensor = {});

    // Takes bytes from the host; returns what the link answers.
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes);
    // Moves time on (microseconds, never backwards); returns the stream records that fall due.
    std::vector<uint8_t> Advance(uint64_t nowUs);

    void SetSensorPresent(bool present) { sensorPresent_ = present; }
    void SetOverrun(bool on) { overrun_ = on; }
    // A silent link takes bytes but answers nothing (a link out of radio range).
    void SetSilent(bool silent) { silent_ = silent; }
    // Blocks of command 201 are refused (answered 0xEE, with a few bytes of complaint after it).
    void SetRefuseBlocks(bool refuse) { refuseBlocks_ = refuse; }
    bool Streaming() const { return streaming_; }
    uint16_t StreamSampleSize() const { return streamSize_; }
    uint32_t PeriodMs() const { return periodMs_; }
    // Every byte the host sent, in order (tests compare them).
    const std::vector<uint8_t>& Received() const { return received_; }
    // Bytes the sensor got through commands 198, 199 and 201.
    const std::vector<uint8_t>& SensorBytes() const { return sensorBytes_; }

private:
    void Command(uint8_t code, uint16_t value, std::vector<uint8_t>& out);

    uint8_t version_;
    SensorModel sensor_;
    bool sensorPresent_ = true;
    bool overrun_ = false;
    bool silent_ = false;
    bool refuseBlocks_ = false;
    bool streaming_ = false;
    uint16_t streamSize_ = 0;
    uint32_t periodMs_;
    uint64_t nowUs_ = 0;
    uint64_t nextDueUs_ = 0;
    uint64_t samples_ = 0;
    std::vector<uint8_t> pending_;   // a command not yet complete
    uint32_t blockLeft_ = 0;         // data bytes of a 201 block still to come
    std::deque<uint8_t> sensorOut_;  // what the sensor has to say (read with 200)
    std::vector<uint8_t> received_;
    std::vector<uint8_t> sensorBytes_;
};

}  // namespace devicesim
