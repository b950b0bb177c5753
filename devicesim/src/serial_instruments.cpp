/*
 * Models two serial instruments, a balance and a spectrophotometer, runs them on pseudo-terminals,
 * and builds timed gate records from a script. SerialInstruments::Execute creates an instrument or
 * changes its settings from the words of a command. Serve then moves the bytes: it passes what the
 * pty received to the model's Receive, writes back the answer, and lets a balance print whatever
 * its clock makes due. The models do no input or output themselves; they return bytes, and note
 * readings in the shared record. GateScript stands apart and turns a sorted list of changes into
 * fixed-layout records.
 */
#include "devicesim/serial_instruments.h"
#include "scenario_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/devices/serial_port.h"

namespace devicesim {

namespace dev = platform::devices;

namespace {

constexpr double kGramsToOunces = 0.03527396;
constexpr size_t kMaxCommand = 64;

}  // namespace

// ---- Balance ---------------------------------------------------------------------------------------

std::string BalanceModel::PrintedLine() const {
    // A fixed text replaces the reading altogether, so mass and unit have no effect while it is
    // set.
    if (!printText_.empty()) return printText_ + "\r\n";
    char text[64];
    // Mass is held in grams and converted only here: 500 g prints as "   500.00 g", or as "
    // 17.6370 oz" in unit 1.
    if (unit_ == 1)
        std::snprintf(text, sizeof text, "%9.4f oz\r\n", grams_ * kGramsToOunces);
    else
        std::snprintf(text, sizeof text, "%9.2f g\r\n", grams_);
    return text;
}

// Accepts one to four digits followed by a single letter. "5A" prints every 5 seconds, "0A" stops
// that, "0M" selects grams and "1M" ounces. Anything else, such as "5M", "12" or "A", falls
// through to the ES answer; accepted commands are answered with nothing.
void BalanceModel::Command(const std::string& text, std::vector<uint8_t>& out) {
    commands_.push_back({nowUs_, text});
    const size_t digits = text.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && digits + 1 == text.size() && digits <= 4) {
        const int n = std::atoi(text.c_str());
        if (text.back() == 'A') {
            // Only a change between stopped and running is an event: "5A" followed by "10A" alters
            // the interval but records one Start.
            if ((autoSeconds_ > 0) != (n > 0))
                record_.Event("", n > 0 ? DeviceRecord::What::Start : DeviceRecord::What::Stop, nowUs_);
            autoSeconds_ = n;
            // The first line comes a full interval later, counted from nowUs_, the time of the
            // last Advance, because Receive is given no time of its own.
            nextPrintUs_ = nowUs_ + uint64_t(n) * 1000000;
            return;
        }
        if (text.back() == 'M' && (n == 0 || n == 1)) {
            unit_ = n;
            return;
        }
    }
    const char* answer = "ES\r\n";
    out.insert(out.end(), answer, answer + 4);
}

// Bytes collect in pending_ across calls, so a command may arrive split over several reads. CR and
// LF both end it; in a CR LF pair the LF finds pending_ empty and does nothing. A silent balance
// still consumes its input, so old commands do not run when it speaks again.
std::vector<uint8_t> BalanceModel::Receive(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        if (b == '\r' || b == '\n') {
            if (!pending_.empty() && !silent_) Command(pending_, out);
            // Bytes beyond kMaxCommand are dropped until the line ends, which bounds the memory a
            // sender without line ends can use.
            pending_.clear();
        } else if (pending_.size() < kMaxCommand) {
            pending_ += char(b);
        }
    }
    return out;
}

std::vector<uint8_t> BalanceModel::Advance(uint64_t nowUs) {
    std::vector<uint8_t> out;
    // Time only moves forward; a repeated or older time prints nothing, so Serve may be called
    // again at the same time.
    if (nowUs <= nowUs_) return out;
    nowUs_ = nowUs;
    // This also protects the loop below, which would never end with an interval of zero.
    if (autoSeconds_ <= 0) return out;
    // Catches up on every line due, each recorded at its scheduled time. With an interval of 5 s
    // and the next print at 5 s, advancing to 12 s prints for 5 s and 10 s and leaves 15 s next.
    while (nextPrintUs_ <= nowUs_) {
        if (!silent_) {
            const std::string line = PrintedLine();
            out.insert(out.end(), line.begin(), line.end());
            // The number as printed (a fixed text prints no reading).
            if (printText_.empty())
                record_.Value("", DeviceRecord::What::Sample, nextPrintUs_, std::strtod(line.c_str(), nullptr),
                              unit_ == 1 ? "oz" : "g");
        }
        // The schedule moves on while silent too, so those lines are lost, not delayed.
        nextPrintUs_ += uint64_t(autoSeconds_) * 1000000;
    }
    return out;
}

// ---- Spectrophotometer -----------------------------------------------------------------------------

std::string Spec20DModel::Line() const {
    char text[64];
    // The fields take 3 + 2 + 8 + 1 = 14 characters, as in "500NM    45.2T"; the modulo keeps the
    // wavelength to three digits.
    std::snprintf(text, sizeof text, "%3dNM%8.1f%c", wavelength_ % 1000, value_, mode_);
    std::string line(text);
    const size_t body = size_t(std::max(0, lineLength_ - 2));
    // The configured length includes CR LF, so 16 fits the text exactly, 20 adds four spaces and a
    // smaller one cuts it off.
    line.resize(body, ' ');
    return line + "\r\n";
}

// Each byte is a command by itself, with no line end. They run in order, so "AP" answers in mode
// A; unknown bytes are ignored.
std::vector<uint8_t> Spec20DModel::Receive(std::span<const uint8_t> bytes, uint64_t nowUs) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        if (b == 'P') {
            // Counted before the silent check, so Status shows requests that got no answer.
            ++requests_;
            if (silent_) continue;
            const std::string line = Line();
            out.insert(out.end(), line.begin(), line.end());
            // What the line says: the wavelength and the reading as printed.
            record_.Value("nm", DeviceRecord::What::Reading, nowUs, wavelength_ % 1000, "nm");
            if (line.size() > 5)
                record_.Value("value", DeviceRecord::What::Reading, nowUs, std::strtod(line.c_str() + 5, nullptr),
                              std::string(1, mode_));
        } else if (!silent_ && (b == 'T' || b == 'A' || b == 'C' || b == 'F')) {
            mode_ = char(b);
        }
    }
    return out;
}

// ---- Gate script -----------------------------------------------------------------------------------

void GateScript::Add(const Change& change) {
    // Keeps the list sorted, as AppendRecord needs. A change with the same time goes after the
    // earlier one and so overrides it.
    auto at = std::upper_bound(changes_.begin(), changes_.end(), change.timeUs,
                               [](uint64_t t, const Change& c) { return t < c.timeUs; });
    changes_.insert(at, change);
}

// Record n shows the last change at or before n * periodUs, so a change holds until the next one.
void GateScript::AppendRecord(uint64_t n, uint32_t periodUs, uint16_t size, std::vector<uint8_t>& out) const {
    const uint64_t timeUs = n * periodUs;
    Change now{0, 0x0F, 0, 0};  // every gate clear before the first change
    for (const Change& c : changes_) {
        if (c.timeUs > timeUs) break;
        now = c;
    }
    // The clock counts units of 2 µs, low byte first, and wraps at 32 bits. Record 3 at a period
    // of 1000 µs gives 1500 ticks, sent as DC 05 00 00.
    const uint32_t ticks = uint32_t(timeUs / 2);
    const uint8_t record[7] = {
        uint8_t(ticks), uint8_t(ticks >> 8), uint8_t(ticks >> 16), uint8_t(ticks >> 24), now.bits,
        now.count1,     now.count0};
    // A size below 7 cuts the record short; a larger one is filled with zeros.
    for (uint16_t i = 0; i < size; ++i) out.push_back(i < 7 ? record[i] : 0);
}

// ---- Instruments on ptys ---------------------------------------------------------------------------

struct SerialInstruments::Instrument {
    std::string port;
    dev::PseudoTerminal pty;
    std::unique_ptr<BalanceModel> balance;
    std::unique_ptr<Spec20DModel> spec;
};

SerialInstruments::SerialInstruments() = default;
// Defined here because destroying the owned instruments needs the complete Instrument type.
SerialInstruments::~SerialInstruments() = default;

SerialInstruments::Instrument* SerialInstruments::Find(std::string_view port) {
    for (auto& i : instruments_)
        if (i->port == port) return i.get();
    return nullptr;
}

std::vector<int> SerialInstruments::PtyFds() const {
    std::vector<int> fds;
    for (auto& i : instruments_) fds.push_back(i->pty.MasterFd());
    return fds;
}

void SerialInstruments::Serve(uint64_t nowUs) {
    for (auto& i : instruments_) {
        uint8_t buf[256];
        // Reads until the pty has nothing more, answering each piece before taking the next.
        while (size_t n = i->pty.Read(buf, sizeof buf)) {
            std::vector<uint8_t> out = i->balance ? i->balance->Receive(std::span<const uint8_t>(buf, n))
                                                  : i->spec->Receive(std::span<const uint8_t>(buf, n), nowUs);
            if (!out.empty()) i->pty.Write(out.data(), out.size());
        }
        // Only the balance sends unasked; the spectrophotometer speaks on request alone.
        if (i->balance) {
            std::vector<uint8_t> out = i->balance->Advance(nowUs);
            if (!out.empty()) i->pty.Write(out.data(), out.size());
        }
    }
}

std::string SerialInstruments::Status() const {
    std::string text;
    for (auto& i : instruments_) {
        if (i->balance)
            text += "; balance " + i->port + " unit " + std::to_string(i->balance->Unit()) + " print " +
                    std::to_string(i->balance->AutoPrintSeconds());
        else
            text += "; spec20d " + i->port + " mode " + std::string(1, i->spec->Mode()) + " requests " +
                    std::to_string(i->spec->Requests());
    }
    return text;
}

// A false result with handled false means the command belongs to someone else and answer is
// untouched; with handled true it failed and answer says why.
bool SerialInstruments::Execute(const std::vector<std::string_view>& w, std::string* answer, bool* handled) {
    *handled = false;
    if (w.empty()) return false;
    const std::string_view cmd = w[0];
    const bool add = cmd == "balance" || cmd == "spec20d";
    const bool set = cmd == "balance-set" || cmd == "spec20d-set";
    if (!add && !set) return false;
    *handled = true;
    if (w.size() < 2 || w[1].size() < 4 || w[1].size() > 6 || w[1].substr(0, 3) != "COM" ||
        w[1].find_first_not_of("0123456789", 3) != std::string_view::npos) {
        *answer = std::string(cmd) + " needs a port name COM1 to COM999";
        return false;
    }
    Instrument* target = Find(w[1]);
    if (add) {
        if (target) {
            *answer = std::string(w[1]) + " is taken";
            return false;
        }
        auto made = std::make_unique<Instrument>();
        made->port = std::string(w[1]);
        if (cmd == "balance") {
            made->balance = std::make_unique<BalanceModel>();
            made->balance->SetRecord({record_, "balance:" + made->port});
        } else {
            made->spec = std::make_unique<Spec20DModel>();
            made->spec->SetRecord({record_, "spec20d:" + made->port});
        }
        // The instrument joins the list only once its pty is open and its port listed, so a
        // failure up to there discards it whole.
        if (!made->pty.Open(answer)) return false;
        made->pty.HoldReadersWhileAnswering();  // answered before the driver's time-out runs, however busy
        *answer = ListSerialPort(w[1], made->pty.SlavePath());
        if (!answer->empty()) return false;
        target = made.get();
        instruments_.push_back(std::move(made));
    } else if (!target || (cmd == "balance-set") != bool(target->balance)) {
        *answer = "no " + std::string(cmd.substr(0, cmd.find('-'))) + " at " + std::string(w[1]);
        return false;
    }
    std::map<std::string, double> options;
    for (size_t k = 2; k < w.size(); ++k) {
        const size_t eq = w[k].find('=');
        double v = 0;
        const std::string key(w[k].substr(0, eq));
        const bool known = target->balance ? (key == "mass" || key == "silent")
                                           : (key == "nm" || key == "value" || key == "silent" || key == "length");
        // The test for a missing "=" comes first, since eq + 1 would otherwise wrap to 0 and parse
        // the whole word.
        if (eq == std::string_view::npos || !known || !ScenarioReal(w[k].substr(eq + 1), &v)) {
            *answer = "bad option \"" + std::string(w[k]) + "\"";
            return false;
        }
        // Options are collected before any is applied, so a bad one changes no setting; a repeated
        // key keeps its last value.
        options[key] = v;
    }
    if (target->balance) {
        if (options.count("mass")) target->balance->SetMass(options["mass"]);
        if (options.count("silent")) target->balance->SetSilent(options["silent"] != 0);
    } else {
        Spec20DModel& s = *target->spec;
        if (options.count("nm")) s.SetWavelength(int(options["nm"]));
        if (options.count("value")) s.SetValue(options["value"]);
        if (options.count("silent")) s.SetSilent(options["silent"] != 0);
        // The lower limit of 2 leaves room for CR LF alone.
        if (options.count("length")) s.SetLineLength(std::clamp(int(options["length"]), 2, 40));
    }
    *answer = std::string(w[1]) + " " + target->pty.SlavePath();
    return true;
}

}  // namespace devicesim
