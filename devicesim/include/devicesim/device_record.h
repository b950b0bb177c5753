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

// The values of a stream a device has queued to send but whose bytes have not reached the host yet: each is
// recorded once the last byte that carries it has been handed over (read by the host, put in a SCSI answer or
// on a pseudo-terminal), never when the device loses it first (pulled out, its queue flushed, silenced).
// A device makes its bytes in batches: each value is carried by a stretch of its batch (Carried), the batch is
// given to the way to the host (Given), and the way tells, in order, how many of the bytes given reached the
// host (HandedOver) or were lost (Lost).
class HeldRecord {
public:
    void SetSink(RecordSink sink) { sink_ = std::move(sink); }
    // A value the next bytes placed carry.
    void Value(std::string channel, DeviceRecord::What what, uint64_t timeUs, double value, std::string unit) {
        batch_.push_back({std::move(channel), std::move(unit), what, timeUs, value, 0, 0, false});
    }
    // The values given since the last call are carried by the bytes [begin, end) of the batch being made.
    void Carried(size_t begin, size_t end) {
        for (auto it = batch_.rbegin(); it != batch_.rend() && !it->placed; ++it) {
            it->startByte = begin;
            it->endByte = end;
            it->placed = true;
        }
    }
    // The batch made goes out `bytes` long after `lostFront` bytes were cut off its front: the values of a
    // stretch those bytes began are lost with them (a batch that goes out empty loses all of its values).
    void Given(size_t bytes, size_t lostFront = 0) {
        for (Held& h : batch_) {
            if (!h.placed || h.startByte < lostFront) continue;
            h.startByte = given_ + h.startByte - lostFront;
            h.endByte = given_ + h.endByte - lostFront;
            held_.push_back(std::move(h));
        }
        batch_.clear();
        given_ += bytes;
    }
    // The next `bytes` bytes given reached the host, or were lost on the way (and with them every value they
    // carried a part of).
    void HandedOver(size_t bytes) { Pass(bytes, true); }
    void Lost(size_t bytes) { Pass(bytes, false); }
    size_t HeldValues() const { return held_.size(); }

private:
    struct Held {
        std::string channel, unit;
        DeviceRecord::What what;
        uint64_t timeUs;
        double value;
        uint64_t startByte, endByte;
        bool placed;
    };
    void Pass(size_t bytes, bool handed) {
        passed_ += bytes;
        while (!held_.empty() && (handed ? held_.front().endByte <= passed_ : held_.front().startByte < passed_)) {
            const Held& h = held_.front();
            if (handed) sink_.Value(h.channel, h.what, h.timeUs, h.value, h.unit);
            held_.pop_front();
        }
    }
    RecordSink sink_;
    std::deque<Held> batch_, held_;
    uint64_t given_ = 0, passed_ = 0;
};

}  // namespace devicesim
