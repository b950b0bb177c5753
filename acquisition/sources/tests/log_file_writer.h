// Writes the blocks of a plug-and-play interface's log data file, as the interfaces log them: the tests
// and the journeys give devicesim's interfaces these files to hold.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace logfiles {

class LogWriter {
public:
    LogWriter& Block(uint16_t tag, const std::vector<uint8_t>& data) {
        Put16(tag);
        if (tag & 0x8000)
            Put32(uint32_t(data.size()));
        else
            Put16(uint16_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    LogWriter& Name(const std::string& text) { return Block(1, {text.begin(), text.end()}); }
    LogWriter& Stamp(uint32_t seconds, uint16_t ms = 0) {
        return Block(2, {uint8_t(seconds), uint8_t(seconds >> 8), uint8_t(seconds >> 16), uint8_t(seconds >> 24),
                         uint8_t(ms), uint8_t(ms >> 8)});
    }
    LogWriter& Sensor(uint16_t id, uint8_t slot) { return Block(3, {uint8_t(id), uint8_t(id >> 8), slot}); }
    LogWriter& Period(float p) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &p, 4);
        return Block(4, b);
    }
    // Two-byte raw records with the given values.
    LogWriter& Samples(const std::vector<int16_t>& values) {
        std::vector<uint8_t> b;
        for (int16_t v : values) b.insert(b.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
        return Block(0x8001, b);
    }
    void Put16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void Put32(uint32_t v) { Put16(uint16_t(v)), Put16(uint16_t(v >> 16)); }

    std::vector<uint8_t> bytes;
};

// Logged times: seconds since 2000, in January 2019.
inline constexpr uint32_t kT0 = 600000000;

// One data set of a temperature sensor (id 136) on slot 0, sampled every 10 ms, one minute long.
inline std::vector<uint8_t> TemperatureLog(uint32_t start, const std::vector<int16_t>& values) {
    LogWriter w;
    w.Name("Set #1").Stamp(start).Sensor(136, 0).Period(0.01f).Samples(values).Stamp(start + 60);
    return w.bytes;
}

}  // namespace logfiles
