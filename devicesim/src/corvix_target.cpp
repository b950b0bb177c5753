// The Corvix box's SCSI target: its RAM program, runs, records, single readings and output.
#include "devicesim/corvix_target.h"
#include "scenario_fields.h"

#include <charconv>

#include "devicesim/classic_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace devicesim {

namespace dev = platform::devices;

namespace {

// Answers a host's SCSI commands as a sampling box would and makes its records out of elapsed
// time. Execute first lets Fill put the records due so far into buffer_, then decodes the command;
// 0xD1 hands the records out. Commands beyond INQUIRY and program loading need running_. 0xC1
// starts a run and sets the times Fill works from. Now, Fill, Push, InquiryBytes and OutputVolts
// take no lock and rely on the caller holding mutex_. ExecuteCorvix makes the boxes from script
// lines.
constexpr uint8_t kCorvixGood = 0, kCorvixCheckCondition = 2;
constexpr uint64_t kCorvixNever = std::numeric_limits<uint64_t>::max();

uint16_t CorvixBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t CorvixBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void CorvixPutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void CorvixPutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Full scale is 10 V at 32767, so 5 V becomes 16384 after rounding. The clamp comes before the
// cast, since converting a double outside the range of int16_t is undefined.
int16_t CorvixVoltsToCount(double v) {
    const double c = std::round(v * 32767.0 / 10.0);
    return int16_t(std::clamp(c, -32767.0, 32767.0));
}

}  // namespace

CorvixTarget::CorvixTarget(const Config& config) : config_(config), running_(config.running) {}

void CorvixTarget::SetRecord(RecordSink sink) {
    std::lock_guard lock(mutex_);
    record_ = std::move(sink);
}

void CorvixTarget::SetClock(std::function<uint64_t()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

// The clock function runs while the caller holds the lock. Without a clock the time is the latest
// one given to Advance.
uint64_t CorvixTarget::Now() const { return clock_ ? clock_() : nowUs_; }

void CorvixTarget::Advance(uint64_t nowUs) {
    std::lock_guard lock(mutex_);
    nowUs_ = std::max(nowUs_, nowUs);
    Fill(Now());
}

// The times count from the start of a run. Fill walks the list by index and needs it in time
// order; the stable sort keeps entries with equal times in the order they were added.
void CorvixTarget::AddPlugLevels(uint64_t afterStartUs, uint8_t levels) {
    std::lock_guard lock(mutex_);
    script_.push_back({afterStartUs, uint8_t(levels & 0x0F)});
    std::stable_sort(script_.begin(), script_.end(), [](auto& a, auto& b) { return a.first < b.first; });
}

bool CorvixTarget::Running() {
    std::lock_guard lock(mutex_);
    return running_;
}

int CorvixTarget::LoadedRecords() {
    std::lock_guard lock(mutex_);
    return loadedRecords_;
}

std::vector<std::vector<uint8_t>> CorvixTarget::Log() {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<uint8_t> CorvixTarget::Table() {
    std::lock_guard lock(mutex_);
    return table_;
}

void CorvixTarget::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::string CorvixTarget::Status() {
    std::lock_guard lock(mutex_);
    return std::string(running_ ? "running" : "waiting") + (sampling_ ? " sampling" : "") + " records " +
           std::to_string(loadedRecords_) + " held " + std::to_string(buffer_.size());
}

std::vector<uint8_t> CorvixTarget::Inquiry() {
    std::lock_guard lock(mutex_);
    return InquiryBytes();
}

// Kept apart from Inquiry because Execute needs these bytes while it already holds the lock. Byte
// 31 turns to 'R' once the RAM program runs, and the revision fills bytes 32 to 35, with spaces
// where it is shorter.
std::vector<uint8_t> CorvixTarget::InquiryBytes() const {
    std::vector<uint8_t> q(36, ' ');
    q[0] = 0x03;  // processor device
    q[2] = 0x02;
    q[3] = 0x02;
    q[4] = 31;
    std::memcpy(&q[8], "VEDOVoza", 8);
    std::memcpy(&q[16], "QX-1180", 7);
    q[31] = running_ ? 'R' : ' ';
    for (size_t i = 0; i < 4 && i < config_.revision.size(); ++i) q[32 + i] = uint8_t(config_.revision[i]);
    return q;
}

double CorvixTarget::OutputVolts(uint64_t atUs) {
    if (!playing_) {
        // The code runs backwards: 0 gives 5 V and 0xFFFF gives -5 V, both then scaled by 255/256
        // to about 4.98 V in size.
        const double v = double(uint16_t(~levelCode_)) / 6553.5 - 5.0;
        return v * 255.0 / 256.0;
    }
    // A 32-bit phase accumulator stepped at 100 kHz; its top 12 bits index the table.
    const uint64_t steps = (atUs - std::min(atUs, playStart_)) / 10;
    // The cast wraps the phase at 2^32. With a tuning word of 42949673, about 1000 Hz, 250 us are
    // 25 steps, the phase is 1073741825 and the index 1024, a quarter through the table.
    const uint32_t phase = uint32_t(steps * tuningWord_);
    const int sample = table_[phase >> 20];
    // A sample of 128 is zero volts; 192 at an amplitude of 102 gives 0.5 * 2 = 1 V.
    return (sample - 128) / 128.0 * (amplitude_ / 51.0);
}

int16_t CorvixTarget::AnalogCount(int channel, uint64_t atUs) {
    if (channel == 3) return CorvixVoltsToCount(OutputVolts(atUs));
    return int16_t(uint16_t(config_.analog[channel].ValueAt(atUs, kGeneratorStepUs)));
}

// A record is kept whole or lost whole, and its length is queued with it, so the lengths in
// recordLengths_ add up to the size of buffer_. 0xD1 relies on that to cut between records.
void CorvixTarget::Push(const uint8_t* record, size_t length) {
    if (buffer_.size() + length > kBufferSize) {
        overflow_ = 1;  // the host fell behind: the record is lost
        return;
    }
    buffer_.insert(buffer_.end(), record, record + length);
    recordLengths_.push_back(uint16_t(length));
}

// Makes the samples, scripted level changes and echoes due up to now, in time order, each worked
// out for the time it was due and not the time of the call.
void CorvixTarget::Fill(uint64_t now) {
    if (!sampling_) return;
    // Records become readable in whole blocks of run time, so a poll that drains the buffer meets an
    // empty one instead of the trickle made while it asks.
    now = runStart_ + (std::max(now, runStart_) - runStart_) / kBlockUs * kBlockUs;
    // Mask bits 0 to 2 mean plugs 1 to 3: 0x05 becomes 0x0A.
    const uint8_t echoBits = uint8_t(echoMask_ << 1) & 0x0E;
    // In microseconds: 20 and 5 give 40 * 250 = 10000.
    const uint64_t echoPeriod = uint64_t(echoA_ + 4 * echoB_) * 250;
    for (;;) {
        const uint64_t tScript = scriptIndex_ < script_.size() ? runStart_ + script_[scriptIndex_].first : kCorvixNever;
        const uint64_t tEcho = echoHigh_ ? echoFall_ : nextEcho_;
        // One event is handled per pass. At equal times the sample goes first, then the scripted
        // change, then the echo; the others are still due in the next pass.
        const uint64_t t = std::min({nextSample_, tScript, tEcho});
        if (t == kCorvixNever || t > now) break;
        const uint32_t stamp = uint32_t((t - runStart_) / 100);
        uint8_t record[1 + 2 * 8] = {};
        if (t == nextSample_) {
            static const char* const kChannels[4] = {"A", "B", "C", "out"};
            record[0] = 0x10;
            size_t n = 1;
            for (int c = 0; c < 4; ++c) {
                if (!(analogMask_ & (1 << c))) continue;
                const int16_t count = AnalogCount(c, t);
                // Writes at the old n and moves n past the two bytes. Four channels and four
                // counters fill the 17 bytes of record exactly.
                CorvixPutBe16(record + (n += 2) - 2, uint16_t(count));
                record_.Value(kChannels[c], DeviceRecord::What::Sample, t, count * 10.0 / 32767.0, "V");
            }
            const auto counter = [&](int plug) {
                CorvixPutBe16(record + (n += 2) - 2, config_.counts[plug]);
                record_.Value("plug" + std::to_string(plug), DeviceRecord::What::Sample, t, config_.counts[plug],
                              "count");
            };
            for (int p = 0; p < 4; ++p) {
                if (!(counterMask_ & (1 << p))) continue;
                // A pair sends the higher plug first and skips it afterwards, so no plug appears
                // twice: with all four enabled and just bit 0 set in dualPairs_, the order is 1,
                // 0, 2, 3.
                if ((dualPairs_ & (1 << p)) && p < 3) {
                    counter(p + 1);
                    counter(p);
                    ++p;
                    continue;
                }
                counter(p);
            }
            Push(record, n);
            nextSample_ += uint64_t(p_) * s_;
        } else if (t == tScript) {
            scriptLevels_ = script_[scriptIndex_++].second;
            record[0] = uint8_t(0x20 | ((scriptLevels_ | (echoHigh_ ? echoBits : 0)) & 0x0F));
            CorvixPutBe32(record + 1, stamp);
            Push(record, 5);
            record_.Value("plugs", DeviceRecord::What::Sample, t, record[0] & 0x0F, "levels");
        } else if (!echoHigh_) {
            echoHigh_ = true;
            record[0] = uint8_t(0x20 | ((scriptLevels_ | echoBits) & 0x0F));
            CorvixPutBe32(record + 1, stamp);
            Push(record, 5);
            record[0] = 0x30;
            const uint16_t echo = uint16_t(std::min<uint32_t>(config_.echoUs, 0xFFFF));
            CorvixPutBe16(record + 1, echo);
            Push(record, 3);
            record_.Value("echo", DeviceRecord::What::Sample, t, echo, "us");
            // At least 1 us, so the fall comes after the rise. The floor of 250 us below keeps a
            // zero period from repeating the same rise without end.
            echoFall_ = t + std::max<uint32_t>(config_.echoUs, 1);
            nextEcho_ += std::max<uint64_t>(echoPeriod, 250);
        } else {
            echoHigh_ = false;
            record[0] = uint8_t(0x20 | (scriptLevels_ & ~echoBits & 0x0F));
            CorvixPutBe32(record + 1, stamp);
            Push(record, 5);
        }
    }
}

uint8_t CorvixTarget::Execute(dev::ScsiCommand& c) {
    std::lock_guard lock(mutex_);
    const uint64_t now = Now();
    // Done before decoding, so records due before this command are made with the settings then in
    // force.
    Fill(now);
    const uint8_t* b = c.cdb;
    log_.emplace_back(b, b + c.cdbLength);
    c.transferred = 0;
    auto reply = [&](const uint8_t* data, uint32_t length) {
        if (!c.dataIn || c.dataLength < length) return kCorvixCheckCondition;
        std::memcpy(c.data, data, length);
        c.transferred = length;
        return kCorvixGood;
    };
    if (b[0] == 0x12) {
        const std::vector<uint8_t> q = InquiryBytes();
        return reply(q.data(), std::min<uint32_t>(uint32_t(q.size()), c.dataLength));
    }
    if (c.cdbLength != 10) return kCorvixCheckCondition;
    if (b[0] == 0xC7) {
        if (b[1] == 1) {
            const uint8_t count = b[2];
            if (c.dataIn || c.dataLength != count || count < 4) return kCorvixCheckCondition;
            // The count byte and the data must add up to 0xFF modulo 256: 4 with 1, 2, 3 and 0xF5
            // passes. The contents are not kept, just the number of records.
            unsigned sum = count;
            for (int i = 0; i < count; ++i) sum += c.data[i];
            if ((sum & 0xFF) != 0xFF) return kCorvixCheckCondition;  // a record with a bad checksum
            ++loadedRecords_;
            c.transferred = count;
            return kCorvixGood;
        }
        if (b[1] == 2) {
            running_ = true;
            return kCorvixGood;
        }
        return kCorvixCheckCondition;
    }
    // Everything else needs the RAM program.
    if (!running_) return kCorvixCheckCondition;
    switch (b[0]) {
        case 0xE9:
            analogMask_ = b[1] & 0x0F;
            timerEchoMask_ = b[2];
            echoActive_ = b[3];
            counterMask_ = b[4] & 0x0F;
            return kCorvixGood;
        case 0xE2:
            gains_[0] = b[1];
            gains_[1] = b[2];
            return kCorvixGood;
        case 0xE1:
            p_ = CorvixBe32(b + 1);
            s_ = CorvixBe32(b + 5);
            return kCorvixGood;
        case 0xEA:
            // 3, 6 and 12 name the neighbouring plugs 0-1, 1-2 and 2-3. Pairs add up over several
            // commands until 0xC2 clears them.
            for (int p = 0; p < 3; ++p)
                if (b[1] == uint8_t(3 << p)) dualPairs_ |= uint8_t(1 << p);
            return kCorvixGood;
        case 0xE7:
            echoMask_ = b[2] & 0x07;
            echoA_ = b[3];
            echoB_ = b[4];
            return kCorvixGood;
        case 0xD5: return kCorvixGood;
        case 0xC1:
            if (sampling_) record_.Event("", DeviceRecord::What::Stop, now);
            record_.Event("", DeviceRecord::What::Start, now);
            sampling_ = true;
            runStart_ = now;
            // The first sample is due at once. With no channel enabled or a zero period there are
            // no samples at all; a zero step would keep Fill's loop from ending.
            nextSample_ = (analogMask_ || counterMask_) && p_ && s_ ? now : kCorvixNever;
            nextEcho_ = echoActive_ && echoMask_ ? now : kCorvixNever;
            echoHigh_ = false;
            scriptIndex_ = 0;
            scriptLevels_ = 0;
            buffer_.clear();
            recordLengths_.clear();
            overflow_ = 0;
            Fill(now);
            return kCorvixGood;
        case 0xC2:
            if (sampling_) record_.Event("", DeviceRecord::What::Stop, now);
            // buffer_ stays as it is, so records already made can still be read after the stop.
            sampling_ = false;
            dualPairs_ = 0;
            return kCorvixGood;
        case 0xD1: {
            const uint16_t wanted = CorvixBe16(b + 1);
            if (!c.dataIn || c.dataLength != uint32_t(wanted) + 5) return kCorvixCheckCondition;
            uint32_t valid = 0;
            // Whole records only: with 12 bytes wanted and 5-byte records waiting, 10 are given
            // and the other two are zero. The five bytes behind them tell how many bytes are
            // valid, how many are still held and whether a record was lost.
            while (!recordLengths_.empty() && valid + recordLengths_.front() <= wanted) {
                valid += recordLengths_.front();
                recordLengths_.pop_front();
            }
            std::fill(c.data, c.data + c.dataLength, 0);
            std::copy(buffer_.begin(), buffer_.begin() + valid, c.data);
            buffer_.erase(buffer_.begin(), buffer_.begin() + valid);
            CorvixPutBe16(c.data + wanted, uint16_t(valid));
            CorvixPutBe16(c.data + wanted + 2, uint16_t(std::min<size_t>(buffer_.size(), 0xFFFF)));
            c.data[wanted + 4] = overflow_;
            overflow_ = 0;
            c.transferred = c.dataLength;
            return kCorvixGood;
        }
        case 0xD3: {
            uint8_t out[9] = {};
            uint32_t n = 0;
            static const char* const kReadChannels[4] = {"A", "B", "C", "out"};
            for (int ch = 0; ch < 4; ++ch) {
                if (!(b[1] & (1 << ch))) continue;
                const int16_t count = AnalogCount(ch, now);
                CorvixPutBe16(out + n, uint16_t(count));
                record_.Value(kReadChannels[ch], DeviceRecord::What::Reading, now, count * 10.0 / 32767.0, "V");
                n += 2;
            }
            if (b[2]) out[n++] = scriptLevels_;
            return reply(out, n);
        }
        case 0xD4:
            levelCode_ = CorvixBe16(b + 1);
            if (playing_) record_.Event("output", DeviceRecord::What::Stop, now);
            // Must be cleared before OutputVolts is asked, which would otherwise give the
            // waveform's value instead of the new level.
            playing_ = false;
            record_.Value("output", DeviceRecord::What::Output, now, OutputVolts(now), "V");
            return kCorvixGood;
        case 0xE6:
            amplitude_ = b[1];
            record_.Value("amplitude", DeviceRecord::What::Output, now, amplitude_ / 51.0, "V");
            return kCorvixGood;
        case 0xE5:
            tuningWord_ = CorvixBe32(b + 1);
            // The phase accumulator steps at 100 kHz over 2^32.
            record_.Value("frequency", DeviceRecord::What::Output, now, tuningWord_ * 100000.0 / 4294967296.0, "Hz");
            return kCorvixGood;
        case 0xE4:
            // OutputVolts indexes the table with 12 bits, so a shorter one would be read past its
            // end.
            if (c.dataIn || c.dataLength != 4096) return kCorvixCheckCondition;
            table_.assign(c.data, c.data + 4096);
            c.transferred = 4096;
            return kCorvixGood;
        case 0xC3:
            // A second start while playing keeps playStart_, so the waveform runs on without a
            // jump.
            if (!playing_) {
                playStart_ = now;
                record_.Event("output", DeviceRecord::What::Start, now);
            }
            playing_ = true;
            return kCorvixGood;
        case 0xC4:
            if (playing_) record_.Event("output", DeviceRecord::What::Stop, now);
            playing_ = false;
            return kCorvixGood;
        default: return kCorvixCheckCondition;
    }
}

// Makes a Corvix box or adds a level change to one already there. Every option is checked before
// the box is made, so a bad line attaches nothing.
bool ClassicBoxes::ExecuteCorvix(const std::vector<std::string_view>& w, std::string* answer) {
    std::string& error = *answer;
    const bool plug = w[0] == "corvix-plug";
    int64_t port = 0, path = 0, target = 0;
    if ((w[0] != "corvix" && !plug) || w.size() < (plug ? 6u : 4u) ||
        !ScenarioInteger<int64_t>(w[1], 0, dev::kScsiPortCount - 1, &port) ||
        !ScenarioInteger<int64_t>(w[2], 0, 19, &path) || !ScenarioInteger<int64_t>(w[3], 0, 19, &target)) {
        error = std::string(w[0]) + ": port 0 to 9, path and target 0 to 19" + (plug ? ", then <ms> <levels>" : "");
        return false;
    }
    const std::string id = std::to_string(port) + ":" + std::to_string(path) + ":" + std::to_string(target);
    if (plug) {
        int64_t ms = 0, levels = 0;
        auto box = corvix_.find(id);
        if (box == corvix_.end()) {
            error = "corvix-plug: no Corvix box at " + id;
            return false;
        }
        if (w.size() != 6 || !ScenarioInteger<int64_t>(w[4], 0, int64_t(1) << 32, &ms) ||
            !ScenarioInteger<int64_t>(w[5], 0, 15, &levels)) {
            error = "corvix-plug takes <ms> and <levels 0-15>";
            return false;
        }
        box->second->AddPlugLevels(uint64_t(ms) * 1000, uint8_t(levels));
        return true;
    }
    CorvixTarget::Config config;
    for (size_t i = 4; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        const std::string_view key = w[i].substr(0, eq),
                               value = eq == std::string_view::npos ? "" : w[i].substr(eq + 1);
        int64_t v = 0;
        if (key == "running" && ScenarioInteger<int64_t>(value, 0, 1, &v)) {
            config.running = v != 0;
        } else if (key == "revision" && !value.empty() && value.size() <= 4) {
            config.revision = std::string(value);
        } else if ((key == "a" || key == "b" || key == "c") &&
                   ValueGenerator::Parse(value, &config.analog[key[0] - 'a'])) {
        } else if (key == "echo" && ScenarioInteger<int64_t>(value, 1, 65535, &v)) {
            config.echoUs = uint32_t(v);
        } else if (key == "counts") {
            std::string_view rest = value;
            for (int p = 0; p < 4; ++p) {
                const size_t comma = rest.find(',');
                // A comma must follow each of the first three numbers and not the fourth, so three
                // or five numbers are refused.
                if (!ScenarioInteger<int64_t>(rest.substr(0, comma), 0, 65535, &v) ||
                    (p < 3) != (comma != std::string_view::npos)) {
                    error = "counts takes four numbers 0 to 65535, separated by commas";
                    return false;
                }
                config.counts[p] = uint16_t(v);
                rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
            }
        } else {
            error = "corvix: bad option \"" + std::string(w[i]) + "\"";
            return false;
        }
    }
    // The same box is shared by targets_ and corvix_, so later script lines and Advance reach the
    // one the host talks to. Its record sink is set before the box is attached, so that its first
    // command is already recorded.
    auto box = std::make_shared<CorvixTarget>(config);
    box->SetRecord({record_, "corvix:" + id});
    targets_.Attach(int(port), uint8_t(path), uint8_t(target), box);
    corvix_[id] = box;
    return true;
}

}  // namespace devicesim
