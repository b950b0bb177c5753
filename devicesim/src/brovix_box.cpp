// The Brovix box: its read-only program, the patch and RAM program it takes, and the RAM program's
// commands, stream, memories and logging.
#include "devicesim/brovix_box.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace devicesim {

namespace {

// Turns the host's bytes into commands and answers them, and makes a timed stream of records,
// edges and echoes. Receive collects bytes in input_, cuts off whole commands by CommandLength and
// hands them to Execute, whose replies go back through Send. Commands 0x02 and 0x03 load and start
// a program; until ramRunning_ is set, only the read-only program's commands have an effect. The
// settings taken by 0x11, 0x12 and 0x14 shape what Record builds and what Advance finds due, and
// 0x21 must start the stream before Advance gives anything. Command and SetOption change the same
// state from a script.
constexpr char kBrovixIdentity[] = "QK-1170 ";

void PutBe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t GetBe(const uint8_t* b, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}
uint8_t BrovixSum(const uint8_t* b, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i) s = uint8_t(s + b[i]);
    return s;
}

}  // namespace

BrovixBox::BrovixBox(std::string version) : version_(std::move(version)) {
    // Padded or cut to four characters, so that the built-in identity is 12 characters long, or 15
    // with the RAM suffix.
    version_.resize(4, ' ');
    for (ValueGenerator& g : analog_) {
        g.kind = ValueGenerator::Kind::Ramp;
        g.a = 16;
    }
    for (int p = 0; p < 2; ++p) {
        counts_[p].kind = ValueGenerator::Kind::Ramp;
        counts_[p].a = 3 + p;
    }
    echo_.kind = ValueGenerator::Kind::Const;
    echo_.a = 5000;
}

bool BrovixBox::SetOption(std::string_view key, std::string_view value, std::string* error) {
    if (key == "version" && value.size() == 4) {
        version_ = std::string(value);
        return true;
    }
    if (key == "identity") {
        // A cold box straight from the factory: its read-only program answers with its own name.
        if (value.size() < 12 || value.size() > 16 || value.rfind("Brovix", 0) != 0) {
            *error = "identity takes 12 to 16 characters beginning \"Brovix\"";
            return false;
        }
        identity_ = std::string(value);
        return true;
    }
    ValueGenerator g;
    if (key == "a" || key == "b" || key == "c" || key == "d1" || key == "d2" || key == "echo") {
        if (!ValueGenerator::Parse(value, &g)) {
            *error = std::string(key) + " takes const:<v>, ramp[:<step>] or sine:<amplitude>:<samples>";
            return false;
        }
        if (key.size() == 1 && key != "d")
            analog_[key[0] - 'a'] = g;
        else if (key == "d1" || key == "d2")
            counts_[key[1] - '1'] = g;
        else
            echo_ = g;
        return true;
    }
    if (key == "toggle") {
        uint32_t ms = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        // The whole text must be a number, so "50ms" is refused. Advance takes a zero period as no
        // toggling at all.
        if (ec != std::errc() || end != value.data() + value.size() || ms == 0 || ms > 3600000) {
            *error = "toggle takes a period of 1 to 3600000 ms";
            return false;
        }
        toggleMs_ = ms;
        return true;
    }
    *error = "unknown Brovix option \"" + std::string(key) + "\" (version, a, b, c, d1, d2, echo, toggle)";
    return false;
}

bool BrovixBox::Command(const std::vector<std::string_view>& w, uint64_t, std::string* error) {
    if (w.empty()) return false;
    if (w[0] == "corrupt-read")
        corruptRead_ = true;
    else if (w[0] == "refuse-program")
        refuseProgram_ = true;
    else if (w[0] == "pause")
        paused_ = true;
    else if (w[0] == "overflow")
        inserts_.push_back(0x62);
    else if (w[0] == "trigger")
        inserts_.push_back(0x68);
    else if (w[0] == "log") {
        uint32_t n = 0;
        const std::string_view count = w.size() > 1 ? w[1] : "";
        auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
        if (w.size() < 2 || w.size() > 3 || ec != std::errc() || end != count.data() + count.size() ||
            (w.size() == 3 && w[2] != "edge")) {
            *error = "log takes a record count and optionally \"edge\"";
            return false;
        }
        if (!logging_) {
            *error = "the Brovix box is not logging";
            return false;
        }
        std::vector<uint8_t> run;
        for (uint32_t i = 0; i < n; ++i) {
            const std::vector<uint8_t> r = Record(logRecords_++);
            run.insert(run.end(), r.begin(), r.end());
        }
        if (w.size() == 3) {
            levels_ ^= 1;
            run.push_back(uint8_t(0x20 | levels_));
            // The edge's time in units of 100 us: 10 records at a count of 100 and a prescale of
            // 10 are 10000 us, giving 100.
            PutBe32(run, uint32_t(logRecords_ * uint64_t(periodCount_) * prescale_ / 100));
        }
        run.push_back(0x68);
        if (log_.size() + run.size() > kLogMemory) {
            *error = "the Brovix log memory is full";
            return false;
        }
        log_.insert(log_.end(), run.begin(), run.end());
        ++runs_;
        logRecords_ = 0;
    } else {
        return false;
    }
    return true;
}

// Bits 0-1, bits 2-3 and bit 4 each stand for one channel, so 0x07 counts as two. The groups must
// match the masks in Record.
int BrovixBox::AnalogCount() const {
    return ((analogBits_ & 0x03) ? 1 : 0) + ((analogBits_ & 0x0C) ? 1 : 0) + ((analogBits_ & 0x10) ? 1 : 0);
}

int BrovixBox::DigitalCount() const {
    if (dualMode_) return 2;
    return ((digitalBits_ & 0x10) ? 1 : 0) + ((digitalBits_ & 0x20) ? 1 : 0);
}

// A head byte with the levels, then 16-bit words, high byte first: the enabled analog channels,
// then the counts. Dual mode sends both counts whatever digitalBits_ says. Outside it, analogBits_
// 0x11 and digitalBits_ 0x10 make a record of 1 + 4 + 2 = 7 bytes.
std::vector<uint8_t> BrovixBox::Record(uint64_t n) const {
    std::vector<uint8_t> r{uint8_t(0x10 | levels_)};
    const uint8_t masks[3] = {0x03, 0x0C, 0x10};
    for (int c = 0; c < 3; ++c)
        if (analogBits_ & masks[c]) PutBe16(r, uint16_t(int16_t(analog_[c].Value(n))));
    if (dualMode_) {
        PutBe16(r, counts_[0].Value(n));
        PutBe16(r, counts_[1].Value(n));
    } else {
        for (int p = 0; p < 2; ++p)
            if (digitalBits_ & (0x10 << p)) PutBe16(r, counts_[p].Value(n));
    }
    return r;
}

// Spoils one checksum and then clears the flag, so a repeated read is answered correctly. The XOR
// with a nonzero value makes the result differ from the true sum for certain.
uint8_t BrovixBox::Corrupt(uint8_t sum) {
    if (!corruptRead_) return sum;
    corruptRead_ = false;
    return uint8_t(sum ^ 0x5A);
}

// Needs at least one byte in the buffer. A result of 0 means that the length bytes have not
// arrived yet. With the RAM program running, 0x15 00 10 gives 3 + 16 = 19 bytes.
size_t BrovixBox::CommandLength(const std::vector<uint8_t>& in) const {
    const uint8_t c = in[0];
    if (c == 0x02) return in.size() < 2 ? 0 : size_t(in[1]) + 2;
    if (!ramRunning_) return 1;  // the read-only program knows 0x01, 0x02, 0x03 and 0x22
    switch (c) {
        case 0x11: return 3;
        case 0x12: return 12;
        case 0x13: return 5;
        case 0x14: return 2;
        case 0x28: return 2;
        case 0x2D: return 5;
        case 0x15: return in.size() < 3 ? 0 : 3 + GetBe(&in[1], 2);
        default: return 1;
    }
}

// The host may split a command anywhere: an incomplete one stays in input_ for the next call. A
// command's length is worked out only after the command before it has run, because 0x03 can start
// the RAM program and so change how the following bytes are cut.
std::vector<uint8_t> BrovixBox::Receive(std::span<const uint8_t> bytes, uint64_t nowUs) {
    std::vector<uint8_t> out;
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    while (!input_.empty()) {
        const size_t n = CommandLength(input_);
        if (n == 0 || input_.size() < n) break;
        std::vector<uint8_t> c(input_.begin(), input_.begin() + long(n));
        input_.erase(input_.begin(), input_.begin() + long(n));
        Execute(c.data(), nowUs, out);
    }
    return Send(std::move(out));
}

// Decides what was loaded by the seven characters at 0x200. Addresses never written read as 0, so
// empty memory matches neither signature. A patch only picks the baud rate; the RAM program
// switches ramRunning_ on and announces itself with the identity.
void BrovixBox::StartProgram(std::vector<uint8_t>& out) {
    auto at = [&](uint32_t a) {
        auto it = memory_.find(a);
        return it == memory_.end() ? uint8_t(0) : it->second;
    };
    char signature[8] = {};
    for (int i = 0; i < 7; ++i) signature[i] = char(at(0x200 + uint32_t(i)));
    if (std::strcmp(signature, "BRVXPAT") == 0) {
        baud_ = at(0x223) == 0x03 ? kFastBaud : kSlowBaud;
    } else if (std::strcmp(signature, "BRVXRAM") == 0) {
        ramRunning_ = true;
        const std::string id = kBrovixIdentity + version_ + "RAM";
        out.insert(out.end(), id.begin(), id.end());
    }
    memory_.clear();
}

void BrovixBox::EndLoggedRun() {
    logging_ = false;
    if (logRecords_ > 0 && log_.size() < kLogMemory) {
        log_.push_back(0x68);
        ++runs_;
    }
    logRecords_ = 0;
}

void BrovixBox::Execute(const uint8_t* c, uint64_t nowUs, std::vector<uint8_t>& out) {
    // Done before the command runs, so a 0x26 or 0x2D that ends the logging already sees the
    // closed log.
    if (logging_ && c[0] != 0x2B) EndLoggedRun();  // the host is back
    switch (c[0]) {
        case 0x01: {
            if (!identity_.empty() && !ramRunning_) {
                out.insert(out.end(), identity_.begin(), identity_.end());
                return;
            }
            std::string id = kBrovixIdentity + version_;
            if (ramRunning_) id += "RAM";
            out.insert(out.end(), id.begin(), id.end());
            return;
        }
        case 0x02: {
            // The count covers three address bytes, the data and the checksum: with a count of 6,
            // c[2] to c[4] are the address, c[5] and c[6] the data and c[7] the checksum. The
            // answer is the checksum sent back, or its complement when refusing; a count of 0
            // echoes its own zero byte and is not refused.
            const uint8_t count = c[1];
            if (count >= 4) {
                const uint32_t address = GetBe(c + 2, 3);
                for (int i = 0; i < count - 4; ++i) memory_[address + uint32_t(i)] = c[5 + i];
            }
            const uint8_t checksum = c[1 + count];
            out.push_back(refuseProgram_ && count > 0 ? uint8_t(~checksum) : checksum);
            return;
        }
        case 0x03: StartProgram(out); return;
        case 0x22:
            if (streaming_) record_.Event("", DeviceRecord::What::Stop, nowUs);
            streaming_ = false;
            return;
        default: break;
    }
    if (!ramRunning_) return;
    switch (c[0]) {
        case 0x11:
            analogBits_ = c[1];
            digitalBits_ = c[2];
            return;
        case 0x12:
            // The first two fields multiply to the record period in microseconds; the third is the
            // echo period in units of 100 us. The last of the 12 bytes is not used.
            periodCount_ = GetBe(c + 1, 4);
            prescale_ = GetBe(c + 5, 4);
            echoPeriod_ = uint16_t(GetBe(c + 9, 2));
            return;
        case 0x13: std::memcpy(trigger_, c + 1, 4); return;
        case 0x14: dualMode_ = c[1]; return;
        case 0x15: {
            const size_t length = GetBe(c + 1, 2);
            // Too long a block is answered with 0 and leaves setup_ unchanged. Otherwise the
            // answer is the complement of the sum: bytes 1, 2 and 3 give 249.
            if (length > kSetupMemory) {
                out.push_back(0);
                return;
            }
            setup_.assign(c + 3, c + 3 + length);
            out.push_back(uint8_t(255 - BrovixSum(setup_.data(), setup_.size())));
            return;
        }
        case 0x16: {
            PutBe16(out, uint32_t(setup_.size()));
            out.insert(out.end(), setup_.begin(), setup_.end());
            const uint8_t sum = uint8_t((setup_.size() >> 8) + setup_.size() + BrovixSum(setup_.data(), setup_.size()));
            out.push_back(Corrupt(sum));
            return;
        }
        case 0x21:
            streaming_ = true;
            paused_ = false;
            runStartUs_ = nowUs;
            record_.Event("", DeviceRecord::What::Start, nowUs);
            records_ = echoes_ = 0;
            nextRecordUs_ = nowUs + uint64_t(periodCount_) * prescale_;
            nextEchoUs_ = nowUs + uint64_t(echoPeriod_) * 100;
            nextToggleUs_ = nowUs + uint64_t(toggleMs_) * 1000;
            return;
        case 0x25:
            log_.clear();
            runs_ = 0;
            return;
        case 0x26:
            PutBe16(out, uint32_t(log_.size()));
            out.push_back(uint8_t(runs_));
            return;
        case 0x27: {
            if (digitalBits_ & 0x80) {
                out.push_back(uint8_t(0x10 | levels_));
                out.push_back(0x50);
                PutBe16(out, echo_.Value(echoes_));
                PutBe32(out, 0);
                return;
            }
            const std::vector<uint8_t> r = Record(records_);
            out.insert(out.end(), r.begin(), r.end());
            return;
        }
        case 0x2A: paused_ = false; return;
        case 0x2B:
            logging_ = true;
            logRecords_ = 0;
            return;
        case 0x2D: {
            // The range is half open: 10 to 20 gives ten bytes and their checksum, and an empty
            // range gives just the checksum byte.
            const uint32_t start = GetBe(c + 1, 2), end = GetBe(c + 3, 2);
            if (start > end || end > log_.size()) return;  // nothing: the host times out and retries
            out.insert(out.end(), log_.begin() + start, log_.begin() + end);
            out.push_back(Corrupt(BrovixSum(log_.data() + start, end - start)));
            return;
        }
        default: return;
    }
}

// Sends everything that came due up to nowUs, so outside a pause a late call catches up on its
// records. Queued bytes go first, even during a pause.
std::vector<uint8_t> BrovixBox::Advance(uint64_t nowUs) {
    std::vector<uint8_t> out;
    if (!streaming_) return out;
    if (!inserts_.empty()) {
        out.insert(out.end(), inserts_.begin(), inserts_.end());
        for (uint8_t b : inserts_) {
            if (b == 0x68) {  // the trigger fired: the time base starts again
                runStartUs_ = nowUs;
                records_ = echoes_ = 0;
                nextRecordUs_ = nowUs + uint64_t(periodCount_) * prescale_;
                nextEchoUs_ = nowUs + uint64_t(echoPeriod_) * 100;
                nextToggleUs_ = nowUs + uint64_t(toggleMs_) * 1000;
            }
        }
        inserts_.clear();
    }
    if (paused_) {
        // Keeps moving the due time along, so that resuming does not bring a burst of the records
        // skipped in the pause.
        nextRecordUs_ = std::max(nextRecordUs_, nowUs);
        return SendStream(std::move(out));
    }
    const uint64_t recordUs = uint64_t(periodCount_) * prescale_;
    // A zero period would never move nextRecordUs_ on, and the loop below would not end.
    const bool records = recordUs > 0 && (AnalogCount() + DigitalCount()) > 0;
    // Edges, echoes and records in time order.
    for (;;) {
        // Each pass takes the earliest event due. With now at 3000, an edge at 1500 goes before a
        // record at 2000; at equal times the strict comparisons put the record first, then the
        // edge, then the echo.
        uint64_t due = UINT64_MAX;
        int which = -1;
        if (records && nextRecordUs_ <= nowUs && nextRecordUs_ < due) due = nextRecordUs_, which = 0;
        if (toggleMs_ && (digitalBits_ & 0x04) && nextToggleUs_ <= nowUs && nextToggleUs_ < due)
            due = nextToggleUs_, which = 1;
        if (echoPeriod_ && (digitalBits_ & 0x80) && nextEchoUs_ <= nowUs && nextEchoUs_ < due)
            due = nextEchoUs_, which = 2;
        if (which < 0) break;
        const uint64_t since = due - runStartUs_;
        if (which == 0) {
            const uint8_t masks[3] = {0x03, 0x0C, 0x10};
            const size_t begin = out.size();
            // These calls must see records_ before the increment below, so that the words noted
            // are those in the record.
            for (int c = 0; c < 3; ++c)
                if (analogBits_ & masks[c]) RecordWord(c, due, int16_t(analog_[c].Value(records_)));
            const std::vector<uint8_t> r = Record(records_++);
            out.insert(out.end(), r.begin(), r.end());
            Carried(begin, out.size());
            nextRecordUs_ += recordUs;
        } else if (which == 1) {
            levels_ ^= 1;
            out.push_back(uint8_t(0x20 | levels_));
            PutBe32(out, uint32_t(since / 100));
            nextToggleUs_ += uint64_t(toggleMs_) * 1000;
        } else {
            out.push_back(0x50);
            PutBe16(out, echo_.Value(echoes_++));
            // Unlike an edge's time, this one counts in steps of periodCount_ microseconds:
            // 1000000 us at 500 gives 2000.
            PutBe32(out, uint32_t(periodCount_ ? since / periodCount_ : 0));
            nextEchoUs_ += uint64_t(echoPeriod_) * 100;
        }
    }
    return SendStream(std::move(out));
}

}  // namespace devicesim
