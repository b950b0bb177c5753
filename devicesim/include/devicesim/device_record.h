// What the simulated devices sent, as a test reads it back: every value a device put on its wire, with the
// time on that device's own clock, and the moments its streams started and stopped and its output was set.
// One record per devicesim process; the models write into it when given one (null: nothing is kept).
//
// Text form (the "record" command writes it; devicesim/README.md describes it), one line each:
//   # devicesim record: <time us> <source> <what> [<value> <unit>]
//   [# <n> older lines dropped]
//   <time us> <source> sample|reading|output <value> <unit>
//   <time us> <source> start|stop
// Values are printed with "%.10g"; times are whole microseconds.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim {

class DeviceRecord {
public:
    // A value of a stream (at its sample's time), a single reading answered, a level an output was set to.
    enum class What : uint8_t { Sample, Reading, Output, Start, Stop };

    void Value(std::string_view source, What what, uint64_t timeUs, double value, std::string_view unit);
    void Event(std::string_view source, What what, uint64_t timeUs);
    void Clear();
    // The text form above.
    std::string Text() const;
    size_t Size() const;

    // Older lines go once this many are kept (a long run of the run command at a fast rate).
    static constexpr size_t kMaxLines = 1000000;

private:
    struct Line {
        uint64_t timeUs;
        uint32_t source;
        uint32_t unit;
        What what;
        double value;
    };
    uint32_t Name(std::string_view text);
    void Add(const Line& line);

    mutable std::mutex mutex_;
    std::vector<std::string> names_;  // sources and units, by number
    std::deque<Line> lines_;
    uint64_t dropped_ = 0;
};

// A model's place in the record: the record and the source name its lines carry ("usb0/1", "dorvix:usb1/A").
struct RecordSink {
    DeviceRecord* record = nullptr;
    std::string source;

    void Value(std::string_view channel, DeviceRecord::What what, uint64_t timeUs, double value,
               std::string_view unit) const {
        if (record) record->Value(Source(channel), what, timeUs, value, unit);
    }
    void Event(std::string_view channel, DeviceRecord::What what, uint64_t timeUs) const {
        if (record) record->Event(Source(channel), what, timeUs);
    }
    // The source with a channel after a "/" (none: the source alone).
    std::string Source(std::string_view channel) const {
        return channel.empty() ? source : source + "/" + std::string(channel);
    }
};

}  // namespace devicesim
