/*
 * Runs a set of simulated devices from text commands, given singly to Execute or as a file to
 * RunScenario. The simulator owns one clock, nowUs_, moved by SetWallTime or, in stepped mode, by
 * the "step" command; each move goes through AdvanceAll, which brings the devices to the new time
 * and sends what they produce. ServePtys answers incoming serial bytes without moving the clock,
 * and ServeEjects completes ejects that "eject" only begins. Devices are reached through the link
 * server, which may be null, and they all write to one shared record.
 */
#include "devicesim/simulator.h"
#include "scenario_fields.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/bytes.h"
#include "platform/devices/link_watch.h"
#include "platform/devices/serial_port.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace devicesim {

namespace dev = platform::devices;

// One Skyvane link and the pty it speaks through. Entries join serials_ with link already set, so
// the serving code uses it unchecked.
struct Simulator::Serial {
    std::u16string port;
    dev::PseudoTerminal pty;
    std::unique_ptr<SkyvaneLink> link;
};

namespace {

// Splits at spaces, tabs and CR, so lines with CR LF ends work. The words are views into the line
// and must not outlive it; empty words never occur.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Reads decimal or 0x hexadecimal with an optional leading minus, so "-0x10" is -16. The text must
// be a number to its very end: "12ms", "+5", "0x" and an empty text all fail. On failure out keeps
// its value.
bool ParseInt(std::string_view text, int64_t lo, int64_t hi, int64_t* out) {
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // Limiting v to INT64_MAX keeps the negation below from overflowing; the price is that the
    // lowest int64_t value is refused.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || v > uint64_t(INT64_MAX))
        return false;
    int64_t value = negative ? -int64_t(v) : int64_t(v);
    if (value < lo || value > hi) return false;
    *out = value;
    return true;
}

// key=value options after the positional words; every key must be known.
class Options {
public:
    // Values are copied, so they do not depend on the command line staying alive. A repeated key
    // keeps its last value.
    bool Parse(const std::vector<std::string_view>& words, size_t first, std::initializer_list<std::string_view> known,
               std::string* error) {
        for (size_t i = first; i < words.size(); ++i) {
            // Splits at the first "=", so a value may itself contain one. A known key without "="
            // is refused as well.
            size_t eq = words[i].find('=');
            std::string_view key = words[i].substr(0, eq);
            if (eq == std::string_view::npos || std::find(known.begin(), known.end(), key) == known.end()) {
                *error = "unknown option \"" + std::string(words[i]) + "\"";
                return false;
            }
            values_[std::string(key)] = std::string(words[i].substr(eq + 1));
        }
        return true;
    }
    bool Has(const char* key) const { return values_.count(key) != 0; }
    // Throws when the key is absent, so ask Has first.
    const std::string& Text(const char* key) const { return values_.at(key); }
    // An absent option succeeds and leaves out alone: callers put the default there first, and
    // that default is not range-checked.
    bool Int(const char* key, int64_t lo, int64_t hi, int64_t* out, std::string* error) const {
        if (!Has(key)) return true;
        if (!ParseInt(Text(key), lo, hi, out)) {
            *error = std::string(key) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        return true;
    }

private:
    std::map<std::string, std::string> values_;
};

// An image file is taken as this user's own: another user's file (or link) where others can write is refused,
// as a settings file there would be.
bool ReadImage(const std::filesystem::path& path, std::vector<uint8_t>* out, std::string* error) {
    std::string bytes;
    // At most 64 KiB is read, and out is replaced only after the whole read succeeds.
    if (const platform::Result read = platform::ReadWholeFile(path, 65536, &bytes, platform::Trust::Own); !read) {
        // The refusal names the file (or the link or folder on its way) and says why.
        *error = read.code() == platform::FileError::InvalidArgument
                     ? "image file " + path.string() + " is larger than 64 KiB"
                     : "cannot read the image file " + read.message();
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// Why a sensor's memory image is not one a sensor holds (its datasheet: sensor id, largest size, size,
// extension size as little-endian 16-bit numbers first, then the sheet, whose last four bytes are the
// complement of the sum of the bytes before them); empty for a sound one.
std::string SensorImageProblem(const std::vector<uint8_t>& image) {
    // The head is four 16-bit numbers; with the 4-byte checksum the smallest possible datasheet is
    // 12 bytes.
    constexpr size_t kHead = 8, kLargest = 8192;
    if (image.size() < kHead + 4)
        return "it holds " + std::to_string(image.size()) + " bytes, too few for a sensor's datasheet";
    const size_t largest = platform::LoadLe16(image.data() + 2), size = platform::LoadLe16(image.data() + 4);
    // The size comes from the file, so it is checked here and against the image's length below
    // before it is used as an offset. The lower limit keeps size - 4 from wrapping.
    if (size < kHead + 4 || size > kLargest || size > largest)
        return "its datasheet's size (" + std::to_string(size) + " bytes, at most " + std::to_string(largest) +
               ") is not one a sensor holds";
    if (image.size() < size)
        return "it holds " + std::to_string(image.size()) + " bytes, but its datasheet says " + std::to_string(size);
    uint32_t sum = 0;
    // Stops short of the last four bytes, which hold the checksum. If the bytes before them add up
    // to 0x0234, those four must be CB FD FF FF. Bytes beyond the datasheet's size are not looked
    // at.
    for (size_t i = 0; i + 4 < size; ++i) sum += image[i];
    if (platform::LoadLe32(image.data() + size - 4) != ~sum)
        return "its datasheet's checksum does not match its bytes (the datasheet is damaged)";
    return {};
}

// The sensor options shared by "sensor" and "skyvane".
bool SensorOptions(const Options& o, const std::filesystem::path& base, SensorModel* s, std::string* error) {
    int64_t v = 0;
    if (o.Has("image")) {
        std::filesystem::path p = o.Text("image");
        // A relative path counts from base, the scenario's folder, so a scenario can be run from
        // anywhere; with an empty base it counts from the working directory.
        if (p.is_relative() && !base.empty()) p = base / p;
        if (!ReadImage(p, &s->memory, error)) return false;
        if (const std::string problem = SensorImageProblem(s->memory); !problem.empty()) {
            *error = "image file " + p.string() + " is not a sensor image: " + problem;
            return false;
        }
    }
    // The present value is the default, because Int leaves v alone when the option is missing.
    v = s->sampleSize;
    if (!o.Int("size", 1, 64, &v, error)) return false;
    s->sampleSize = uint16_t(v);
    v = s->periodMs;
    if (!o.Int("period", 1, 65535, &v, error)) return false;
    s->periodMs = uint32_t(v);
    if (o.Has("values") && !ValueGenerator::Parse(o.Text("values"), &s->generator)) {
        *error =
            "values must be const:<v>, ramp[:<step>], sine:<amplitude>:<samples>, list:<v>,<v>,... or pulse:<beats per "
            "minute>";
        return false;
    }
    return true;
}

}  // namespace

// The record is handed over before any command can run, since SerialInstruments passes its pointer
// on to each model it makes. The stepped flag decides whether SetWallTime or "step" moves the
// clock.
Simulator::Simulator(dev::UsbLinkServer* server, bool stepped) : server_(server), stepped_(stepped) {
    classic_.SetRecord(&record_);
    instruments_.SetRecord(&record_);
    dorvix_.SetRecord(&record_);
    serialBoxes_.SetRecord(&record_);
}
Simulator::~Simulator() = default;

// Returns null for an empty index. The caller shares ownership, so the device outlives an unplug
// while it is in use.
std::shared_ptr<PlindoDevice> Simulator::Device(int index) const {
    auto it = devices_.find(index);
    return it == devices_.end() ? nullptr : it->second;
}

void Simulator::SetWallTime(uint64_t nowUs) {
    // In stepped mode real time is ignored, which keeps runs repeatable; otherwise the clock never
    // goes back.
    if (stepped_ || nowUs <= nowUs_) return;
    nowUs_ = nowUs;
    AdvanceAll();
}

// Asks the serial boxes alone; a balance's next print, for one, is not reflected here.
uint64_t Simulator::NextEventUs() const { return serialBoxes_.NextEventUs(); }

// Brings everything to nowUs_, which the caller has already moved.
void Simulator::AdvanceAll() {
    for (auto& [index, d] : devices_) d->Advance(nowUs_);
    serialBoxes_.Advance(nowUs_);
    dorvix_.Advance(nowUs_, server_);
    classic_.Advance(nowUs_);
    for (auto& s : serials_) {
        std::vector<uint8_t> out = s->link->Advance(nowUs_);
        if (!out.empty()) s->pty.Write(out.data(), out.size());
    }
    // Serve reads as well as advances, so balance commands waiting on a pty are also taken here.
    instruments_.Serve(nowUs_);
}

// Built afresh on each call. A list taken before a command adds a port lacks that port, so ask
// again after commands.
std::vector<int> Simulator::PtyFds() const {
    std::vector<int> fds;
    for (auto& s : serials_) fds.push_back(s->pty.MasterFd());
    for (int fd : instruments_.PtyFds()) fds.push_back(fd);
    for (int fd : serialBoxes_.PtyFds()) fds.push_back(fd);
    for (int fd : dorvix_.PtyFds()) fds.push_back(fd);
    return fds;
}

void Simulator::ServePtys() {
    for (auto& s : serials_) {
        uint8_t buf[512];
        // Drains the pty in pieces of up to 512 bytes, writing each answer before the next read.
        while (size_t n = s->pty.Read(buf, sizeof buf)) {
            std::vector<uint8_t> out = s->link->Receive(std::span<const uint8_t>(buf, n));
            if (!out.empty()) s->pty.Write(out.data(), out.size());
        }
    }
    // The clock has not moved since the last AdvanceAll, and a balance ignores an unchanged time,
    // so this only answers input.
    instruments_.Serve(nowUs_);
    serialBoxes_.ServePtys(nowUs_);
    dorvix_.ServePtys(nowUs_);
}

// Settles each pending eject in one of three ways: with connections open and time left it waits;
// with none open the device goes; when the time runs out first, the device stays plugged and only
// the marker is removed. It must be called repeatedly for an eject to finish.
void Simulator::ServeEjects() {
    // The wait runs on real time even in stepped mode, because it depends on other programs
    // closing their connections.
    const auto now = std::chrono::steady_clock::now();
    for (auto it = ejecting_.begin(); it != ejecting_.end();) {
        const int index = it->first;
        const bool free = !server_ || server_->OpenConnections(index) == 0;
        if (!free && now < it->second) {
            ++it;
            continue;
        }
        // Gone first, then the marker, so that a watcher sees the removal while the marker stands.
        if (free) {
            if (server_) server_->Unplug(index);
            devices_.erase(index);
        }
        if (server_) {
            // Removal is best effort: the eject is settled even if the marker is already gone or
            // cannot be deleted.
            std::error_code ignored;
            std::filesystem::remove(
                std::filesystem::path(server_->Folder()) / platform::devices::LinkEjectMarkerName(index), ignored);
        }
        // Erasing invalidates the iterator, so the loop continues from the one returned.
        it = ejecting_.erase(it);
    }
}

// Runs one command. On success answer holds its result, which may be empty; on false it holds the
// reason. Blank and comment-only lines succeed with an empty answer.
bool Simulator::Execute(std::string_view line, std::string* answer, const std::filesystem::path& base) {
    answer->clear();
    // A "#" starts a comment anywhere, even inside an option's value, so a file name containing
    // one cannot be given.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> w = Words(line);
    if (w.empty()) return true;
    // These two claim their own commands first; a word either of them handles never reaches the
    // branches below.
    if (serialBoxes_.Handles(w)) return serialBoxes_.Execute(w, answer, server_, nowUs_);
    if (dorvix_.Handles(w)) return dorvix_.Execute(w, answer, server_, classic_.Targets(), nowUs_);
    std::string_view cmd = w[0];
    // The same string as answer, so writing error sets the answer.
    std::string& error = *answer;
    int64_t index = 0;
    // The count includes the command word: "sensor 0 1" needs 3. It also fills index, so it must
    // run before plugged, which reads it.
    auto needIndex = [&](size_t count) {
        if (w.size() < count || !ParseInt(w[1], 0, dev::kUsbLinkDeviceCount - 1, &index)) {
            error = std::string(cmd) + ": device index must be 0 to 8";
            return false;
        }
        return true;
    };
    // Sets the error itself when nothing is there, so callers just return false.
    auto plugged = [&]() -> std::shared_ptr<PlindoDevice> {
        auto d = Device(int(index));
        if (!d) error = "no device plugged at " + std::to_string(index);
        return d;
    };

    if (cmd == "plug") {
        if (!needIndex(2)) return false;
        Options o;
        if (!o.Parse(w, 2, {"vendor", "product", "version", "ports"}, &error)) return false;
        // The product is read first because it selects the configuration whose values then serve
        // as defaults for the other options.
        int64_t v = DeviceConfig().product;
        if (!o.Int("product", 0, 0xFFFF, &v, &error)) return false;
        // A plug without a product keeps the plain one-port device.
        DeviceConfig config = o.Has("product") ? DeviceConfig::ForProduct(uint16_t(v)) : DeviceConfig();
        v = config.vendor;
        if (!o.Int("vendor", 0, 0xFFFF, &v, &error)) return false;
        config.vendor = uint16_t(v);
        v = int64_t(config.ports.size());
        if (!o.Int("ports", 1, 10, &v, &error)) return false;
        // Every port gets a default SensorModel, whatever the product's configuration held; only
        // the number of ports comes from it when "ports" is absent.
        config.ports.assign(size_t(v), SensorModel{});
        if (o.Has("version")) {
            const std::string& text = o.Text("version");
            size_t dot = text.find('.'), colon = text.find(':');
            int64_t major = 0, minor = 0;
            // The dot has to come before the first colon, so a dot inside the text does not count
            // as the separator.
            if (dot == std::string::npos || colon == std::string::npos || dot > colon ||
                !ParseInt(std::string_view(text).substr(0, dot), -128, 127, &major) ||
                !ParseInt(std::string_view(text).substr(dot + 1, colon - dot - 1), -128, 127, &minor) ||
                text.size() - colon - 1 > 60) {
                error = "version must be <major>.<minor>:<text of at most 60 characters>";
                return false;
            }
            // Two signed bytes, the text, then a zero: "1.5:abc" becomes 01 05 'a' 'b' 'c' 00.
            config.versionBlock = {uint8_t(major), uint8_t(minor)};
            config.versionBlock.insert(config.versionBlock.end(), text.begin() + ptrdiff_t(colon) + 1, text.end());
            config.versionBlock.push_back(0);
        }
        auto device = std::make_shared<PlindoDevice>(config);
        device->SetRecord({&record_, "usb" + std::to_string(index)});
        // Brings the device to the current time before the server can offer it to anyone.
        device->Advance(nowUs_);
        // A refusal by the server returns before devices_ changes, so the two do not disagree
        // about what is plugged.
        if (server_ && !server_->Plug(int(index), device, &error)) return false;
        devices_[int(index)] = device;
        *answer = "plugged " + std::to_string(index);
        return true;
    }
    if (cmd == "firmware" || cmd == "firmware-save") {
        if (!needIndex(2)) return false;
        auto d = plugged();
        return d && FirmwareCommand(*d, w, answer);
    }
    if (cmd == "unplug") {
        if (!needIndex(2) || !plugged()) return false;
        if (server_) server_->Unplug(int(index));
        devices_.erase(int(index));
        *answer = "unplugged " + std::to_string(index);
        return true;
    }
    if (cmd == "eject") {
        if (!needIndex(2) || !plugged()) return false;
        Options o;
        if (!o.Parse(w, 2, {"wait"}, &error)) return false;
        int64_t waitMs = kEjectWaitMs;
        if (!o.Int("wait", 0, 60000, &waitMs, &error)) return false;
        if (!server_) {
            error = "eject needs the link folder";
            return false;
        }
        const std::filesystem::path marker =
            std::filesystem::path(server_->Folder()) / platform::devices::LinkEjectMarkerName(int(index));
        if (!std::ofstream(marker)) {
            error = "cannot write " + marker.string();
            return false;
        }
        // The command returns at once and ServeEjects does the rest. A second eject of the same
        // index restarts the wait.
        ejecting_[int(index)] = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        *answer = "ejecting " + std::to_string(index);
        return true;
    }
    if (cmd == "sensor") {
        if (!needIndex(3)) return false;
        auto d = plugged();
        if (!d) return false;
        int64_t port = 0;
        if (!ParseInt(w[2], 0, 9, &port)) {
            error = "sensor: port must be 0 to 9";
            return false;
        }
        Options o;
        if (!o.Parse(w, 3, {"image", "size", "period", "values", "present", "register"}, &error)) return false;
        // Starts from defaults, not from the port's present sensor, so each "sensor" command must
        // repeat every option it wants kept.
        SensorModel s;
        if (!SensorOptions(o, base, &s, &error)) return false;
        // Without "register" the value stays -1, which lies outside the range a user can give.
        int64_t present = 1, eventRegister = -1;
        if (!o.Int("present", 0, 1, &present, &error) || !o.Int("register", 0, 255, &eventRegister, &error))
            return false;
        s.eventRegister = int32_t(eventRegister);
        if (!d->SetSensor(size_t(port), s, present != 0)) {
            error = "device " + std::to_string(index) + " has no port " + std::to_string(port);
            return false;
        }
        return true;
    }
    if (cmd == "file" || cmd == "logfile") {
        if (!needIndex(3)) return false;
        auto d = plugged();
        if (!d) return false;
        Options o;
        if (!o.Parse(w, 3, {"image"}, &error)) return false;
        // Without "image" the file is added empty.
        std::vector<uint8_t> bytes;
        if (o.Has("image")) {
            std::filesystem::path p = o.Text("image");
            if (p.is_relative() && !base.empty()) p = base / p;
            if (!ReadImage(p, &bytes, &error)) return false;
        }
        if (cmd == "logfile") {
            if (w[2] != "datasheet" && w[2] != "data") {
                error = "logfile takes datasheet or data";
                return false;
            }
            d->AddLogFile(w[2] == "datasheet", std::move(bytes));
            return true;
        }
        // The name is widened byte by byte, which suits ASCII names only.
        if (!d->Files().AddFile(std::u16string(w[2].begin(), w[2].end()), std::move(bytes))) {
            error = "file: no folder for " + std::string(w[2]);
            return false;
        }
        return true;
    }
    if (cmd == "event") {
        int64_t code = 0;
        if (!needIndex(3)) return false;
        auto d = plugged();
        if (!d) return false;
        if (!ParseInt(w[2], -128, 127, &code)) {
            error = "event code must be -128 to 127";
            return false;
        }
        d->QueueEvent(int8_t(code));
        return true;
    }
    if (cmd == "overrun") {
        if (!needIndex(3)) return false;
        auto d = plugged();
        if (!d) return false;
        if (w[2] != "on" && w[2] != "off") {
            error = "overrun takes on or off";
            return false;
        }
        d->SetOverrun(w[2] == "on");
        return true;
    }
    if (cmd == "step") {
        int64_t ms = 0;
        if (!stepped_) {
            error = "step needs the stepped clock (--clock stepped)";
            return false;
        }
        // The limit of 2^40 ms keeps the conversion to microseconds far inside 64 bits.
        if (w.size() != 2 || !ParseInt(w[1], 0, int64_t(1) << 40, &ms)) {
            error = "step takes a number of milliseconds";
            return false;
        }
        // Everything sees a single jump: "step 250" adds 250000 µs and advances once, and models
        // with several things due must catch up themselves.
        nowUs_ += uint64_t(ms) * 1000;
        AdvanceAll();
        *answer = "time " + std::to_string(nowUs_ / 1000);
        return true;
    }
    if (cmd == "skyvane") {
        if (w.size() < 2 || w[1].size() < 4 || w[1].size() > 6 || w[1].substr(0, 3) != "COM" ||
            w[1].find_first_not_of("0123456789", 3) != std::string_view::npos) {
            error = "skyvane needs a port name COM1 to COM999";
            return false;
        }
        Options o;
        if (!o.Parse(w, 2, {"version", "size", "period", "values", "image", "set-port"}, &error)) return false;
        SensorModel s;
        if (!SensorOptions(o, base, &s, &error)) return false;
        int64_t version = 64, setPort = 0;
        if (!o.Int("version", 0, 255, &version, &error) || !o.Int("set-port", 0, 1, &setPort, &error)) return false;
        // The link enters serials_ at the very end, so a failure at the pty, the port listing or
        // the registry drops it again.
        auto serial = std::make_unique<Serial>();
        serial->port = std::u16string(w[1].begin(), w[1].end());
        if (!serial->pty.Open(&error)) return false;
        namespace reg = platform::registry;
        // A store that cannot be used (damaged, or another user's where others can write) is named with why.
        const auto because = [](const reg::Status status) {
            // The store's own message is fetched only for StoreError; other failures add nothing.
            return status == reg::Status::StoreError ? ": " + reg::LastStoreError() : std::string();
        };
        // An empty text means the port was listed; otherwise it is already the error to return.
        error = ListSerialPort(w[1], serial->pty.SlavePath());
        if (!error.empty()) return false;
        // The registry is written only on request, so a second link can be added without changing
        // which port is stored.
        if (setPort) {
            reg::Key key;
            reg::Status status =
                reg::Key::Create(reg::Root::CurrentUser, u"Software\\Zarvo Scientific\\Veltrix\\SkyvanePort", &key);
            if (status == reg::Status::Ok) status = key.SetString(u"", serial->port);
            if (status != reg::Status::Ok) {
                error = "cannot write SkyvanePort" + because(status);
                return false;
            }
        }
        serial->link = std::make_unique<SkyvaneLink>(uint8_t(version), s);
        *answer = std::string(w[1]) + " " + serial->pty.SlavePath();
        serials_.push_back(std::move(serial));
        return true;
    }
    if (cmd == "skyvane-silent") {
        // The link stops answering (a pulled cable, a flat battery) or answers again.
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off")) {
            error = "skyvane-silent takes a port name and on or off";
            return false;
        }
        for (auto& serial : serials_)
            if (serial->port == std::u16string(w[1].begin(), w[1].end())) {
                serial->link->SetSilent(w[2] == "on");
                return true;
            }
        error = "no Skyvane link on " + std::string(w[1]);
        return false;
    }
    if (cmd == "status") {
        std::ostringstream text;
        text << "time " << nowUs_ / 1000;
        for (auto& [i, d] : devices_) {
            // Periods are given in microseconds, separated by commas in port order; the Skyvane
            // period below is multiplied by 1000 to match.
            text << "; device " << i << (d->Streaming() ? " streaming" : "") << " periods";
            for (size_t p = 0; p < d->PortCount(); ++p) text << (p ? "," : " ") << d->PortPeriodUs(p);
            // A negative frame means there is none to show, and the part is left out.
            if (d->ClockFrame() >= 0) text << " clock frame " << d->ClockFrame();
        }
        for (auto& s : serials_)
            text << "; skyvane " << std::string(s->port.begin(), s->port.end()) << " period "
                 << s->link->PeriodMs() * 1000;
        text << classic_.Status() << instruments_.Status() << serialBoxes_.Status() << dorvix_.Status();
        *answer = text.str();
        return true;
    }
    if (cmd == "record") {
        // Clearing needs no link folder; only saving does, since the file is written there.
        if (w.size() == 2 && w[1] == "clear") {
            record_.Clear();
            *answer = "record cleared";
            return true;
        }
        if (w.size() != 1 || !server_) {
            error = w.size() != 1 ? "record takes nothing or clear" : "record needs the link folder";
            return false;
        }
        const std::filesystem::path file = std::filesystem::path(server_->Folder()) / kRecordFile;
        // Atomic saving means a reader finds either the old record or the whole new one; mode 0600
        // limits it to the owner.
        if (const platform::Result saved = platform::SaveFileAtomically(file, record_.Text(), 0600); !saved) {
            error = saved.message();
            return false;
        }
        *answer = file.string();
        return true;
    }
    if (cmd == "scsi" || cmd == "scsi-remove") return classic_.Execute(w, answer);
    if (cmd == "corvix" || cmd == "corvix-plug") return classic_.Execute(w, answer);
    if (cmd == "gates") {
        if (!needIndex(5)) return false;
        auto d = plugged();
        if (!d) return false;
        int64_t port = 0, ms = 0, bits = 0, c0 = 0, c1 = 0;
        // The two counts are optional and default to 0: "gates 0 1 250 3" sets bits 3 on port 1
        // from 250 ms on, with both counts 0.
        if (!ParseInt(w[2], 0, 9, &port) || !ParseInt(w[3], 0, int64_t(1) << 40, &ms) ||
            !ParseInt(w[4], 0, 15, &bits) || (w.size() > 5 && !ParseInt(w[5], 0, 255, &c0)) ||
            (w.size() > 6 && !ParseInt(w[6], 0, 255, &c1)) || w.size() > 7) {
            error = "gates takes <index> <port> <ms> <bits 0-15> [<count0> <count1>]";
            return false;
        }
        // Null means the device lacks that port, so this check must come before the script is
        // used.
        if (!d->GateScriptOf(size_t(port), true)) {
            error = "device " + std::to_string(index) + " has no port " + std::to_string(port);
            return false;
        }
        d->GateScriptOf(size_t(port), true)->Add({uint64_t(ms) * 1000, uint8_t(bits), uint8_t(c0), uint8_t(c1)});
        return true;
    }
    // Only a handled command ends here, with its own result; an unhandled one leaves answer alone
    // and goes on to the tests below.
    if (bool handled = false; !instruments_.Execute(w, answer, &handled) && handled)
        return false;
    else if (handled)
        return true;
    if (cmd == "quit") {
        // Only sets a flag; the rest of a running scenario is still executed.
        quit_ = true;
        return true;
    }
    error = "unknown command \"" + std::string(cmd) + "\"";
    return false;
}

// Stops at the first failing line and reports it as file:line: reason. What the earlier lines did
// stays in effect, and the answers of successful lines are dropped.
bool Simulator::RunScenario(const std::filesystem::path& file, std::string* error) {
    std::string text;
    if (const platform::Result read = platform::ReadWholeFile(file, 1u << 20, &text); !read) {
        *error = "cannot read the scenario " + read.message();
        return false;
    }
    std::istringstream in(text);
    std::string line, answer;
    for (int number = 1; std::getline(in, line); ++number) {
        // The scenario's folder becomes the base for relative image paths.
        if (!Execute(line, &answer, file.parent_path())) {
            *error = file.string() + ":" + std::to_string(number) + ": " + answer;
            return false;
        }
    }
    return true;
}

}  // namespace devicesim
