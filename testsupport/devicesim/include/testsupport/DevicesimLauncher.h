// One devicesim process for a test, a benchmark or a journey: its USB link folder (named by
// $ZARVO_USBLINK_DIR while it runs), its clock (wall, or stepped by the caller), its settings folder (so
// that the serial ports it lists are seen by the caller), scenario lines run at start, and a clean end
// (quit through its control socket, a bounded wait, then a kill).
// Its SCSI folder, when it has one, is named by $ZARVO_SCSI_DIR while it runs. What its devices sent is read
// back with Record (devicesim/README.md, "What the devices sent").
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/scsi_socket.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/file.h"
#include "platform/process.h"
#include "testsupport/ChildProcesses.h"

namespace testsupport {

struct DevicesimOptions {
    std::filesystem::path folder;      // the USB link folder (made when missing)
    bool steppedClock = false;         // false: wall clock; true: time moves only by Step
    std::filesystem::path settings;    // the settings folder it shares; empty: its own default
    std::filesystem::path scsiFolder;  // SCSI targets served there; empty: none
    std::vector<std::string> lines;    // scenario lines run before it serves (-c)
    bool exportFolder = true;          // sets $ZARVO_USBLINK_DIR (and $ZARVO_SCSI_DIR) while it runs

    // On the stepped clock, serving in `folder`, sharing `settings` (empty: its own).
    static DevicesimOptions Stepped(std::filesystem::path folder, std::filesystem::path settings = {}) {
        DevicesimOptions options;
        options.folder = std::move(folder);
        options.steppedClock = true;
        options.settings = std::move(settings);
        return options;
    }
};

// One line of devicesim's record: a value a device sent (what "sample", "reading" or "output") or a stream's
// start or stop, at a time on that device's own clock.
struct RecordedLine {
    uint64_t timeUs = 0;
    std::string source;  // "usb0/0", "dorvix:usb1/A", "corvix:0:0:3/echo", "balance:COM5", "spec20d:COM4/value"
    std::string what;
    double value = 0;
    std::string unit;  // "raw", "V", "count", "us", "g" ...; empty for a start or stop
};

// What devicesim's devices sent, in the order they sent it.
struct DevicesimRecord {
    std::vector<RecordedLine> lines;

    // The lines of one source of one kind, in order.
    std::vector<RecordedLine> Of(std::string_view source, std::string_view what = "sample") const {
        std::vector<RecordedLine> out;
        for (const RecordedLine& l : lines)
            if (l.source == source && l.what == what) out.push_back(l);
        return out;
    }
    // The samples of a source since the last start of that source or of its device (a start of "dorvix:usb1"
    // starts "dorvix:usb1/A" too): the samples of its latest stream.
    std::vector<RecordedLine> LatestStream(std::string_view source) const {
        std::vector<RecordedLine> out;
        for (const RecordedLine& l : lines) {
            const bool covers =
                l.source == source || (source.size() > l.source.size() &&
                                       source.substr(0, l.source.size()) == l.source && source[l.source.size()] == '/');
            if (l.what == "start" && covers) out.clear();
            if (l.what == "sample" && l.source == source) out.push_back(l);
        }
        return out;
    }
    // The text form devicesim writes; false with *error naming the first line it cannot read.
    static bool Parse(std::string_view text, DevicesimRecord* out, std::string* error = nullptr) {
        out->lines.clear();
        std::istringstream in{std::string(text)};
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            fields.imbue(std::locale::classic());
            RecordedLine l;
            std::string rest;
            const bool event = (fields >> l.timeUs >> l.source >> l.what) && (l.what == "start" || l.what == "stop");
            const bool value = !event && fields && (fields >> l.value >> l.unit);
            if ((!event && !value) || (fields >> rest)) {
                if (error) *error = "record line " + std::to_string(number) + ": \"" + line + "\"";
                return false;
            }
            out->lines.push_back(std::move(l));
        }
        return true;
    }
};

// How long one look for a device server's control socket waits; the server is waited for as long as it
// works (testsupport::WaitForChild).
inline constexpr uint32_t kServerPollMs = 250;
// How long a control command's answer may take: only a server that hangs takes that long, however loaded
// the machine.
inline constexpr uint32_t kControlBoundMs = 60000;

// Waits until a device server the test started (devicesim, ostro-unit) serves: its control socket `control`
// in its link folder, for as long as the process works; false with *error when it ended or is stuck first.
inline bool WaitForServerOf(platform::Process& server, const std::string& what, const std::filesystem::path& folder,
                            std::string_view control = platform::devices::UsbLinkServer::kControlName,
                            std::string* error = nullptr) {
    std::string why;
    const bool serves = WaitForChild(
        server, what,
        [&] { return platform::devices::UsbLinkServer::WaitForServer(folder.string(), kServerPollMs, control); }, &why);
    if (!serves && error) *error = why;
    return serves;
}

class DevicesimLauncher {
public:
    // After quit: a clean end, or a kill (a stopped server does not read its socket).
    static constexpr uint32_t kEndBoundMs = 5000;

    DevicesimLauncher() = default;
    DevicesimLauncher(const DevicesimLauncher&) = delete;
    DevicesimLauncher& operator=(const DevicesimLauncher&) = delete;
    ~DevicesimLauncher() { Stop(); }

    // Starts the program and waits (bounded) until it serves; false with *error when it did not.
    bool Start(const std::filesystem::path& program, const DevicesimOptions& options, std::string* error = nullptr) {
        auto fail = [&](const std::string& why) {
            if (error) *error = why;
            return false;
        };
        if (running_) return fail("devicesim already runs");
        options_ = options;
        std::error_code ec;
        std::filesystem::create_directories(options.folder, ec);
        std::vector<std::string> args{"--dir", options.folder.string(), "--clock",
                                      options.steppedClock ? "stepped" : "wall"};
        if (!options.settings.empty()) args.insert(args.end(), {"--settings", options.settings.string()});
        if (!options.scsiFolder.empty()) args.insert(args.end(), {"--scsi-dir", options.scsiFolder.string()});
        for (const std::string& line : options.lines) args.insert(args.end(), {"-c", line});
        auto p = platform::Process::Start(program, args);
        if (!p) return fail("cannot start " + program.string());
        process_ = std::move(*p);
        running_ = true;
        std::string why;
        if (!WaitForServerOf(process_, "devicesim", options.folder, platform::devices::UsbLinkServer::kControlName,
                             &why)) {
            Stop();
            return fail(why);
        }
        if (options.exportFolder) {
            ::setenv(platform::devices::kUsbLinkDirVariable, options.folder.c_str(), 1);
            if (!options.scsiFolder.empty())
                ::setenv(platform::devices::kScsiDirVariable, options.scsiFolder.c_str(), 1);
        }
        return true;
    }

    // A control command; its answer, *ok false when it was refused or could not be sent.
    std::string Send(const std::string& command, bool* ok = nullptr) {
        std::string answer;
        const bool done = running_ && platform::devices::UsbLinkServer::SendControl(options_.folder.string(), command,
                                                                                    &answer, kControlBoundMs);
        if (ok) *ok = done;
        return answer;
    }
    // A control command that has to be taken: false when it was refused or could not be sent (*answer, when
    // given, holds the answer either way).
    bool Command(const std::string& command, std::string* answer = nullptr) {
        bool ok = false;
        const std::string said = Send(command, &ok);
        if (answer) *answer = said;
        return ok;
    }
    // What its devices sent so far; false with *error when it could not be read.
    bool Record(DevicesimRecord* out, std::string* error = nullptr) {
        std::string file;
        if (!Command("record", &file)) {
            if (error) *error = "devicesim's record: " + file;
            return false;
        }
        std::string text;
        if (const platform::Result read = platform::ReadWholeFile(file, uint64_t(1) << 30, &text); !read) {
            if (error) *error = read.message();
            return false;
        }
        return DevicesimRecord::Parse(text, out, error);
    }
    // Empties the record (what follows is what the devices send from now on).
    bool ClearRecord() { return Command("record clear"); }

    // Moves the stepped clock on; false when refused (wall clock, or not running).
    bool Step(uint32_t ms) {
        bool ok = false;
        Send("step " + std::to_string(ms), &ok);
        return ok;
    }

    // Ends it: quit, a bounded wait, a kill when it does not end. Answers its exit status (-1: not running).
    int Stop() {
        if (!running_) return -1;
        running_ = false;
        std::string answer;
        platform::devices::UsbLinkServer::SendControl(options_.folder.string(), "quit", &answer);
        int code = -1;
        if (!process_.Wait(kEndBoundMs, &code)) {
            process_.Kill();
            process_.Wait(kEndBoundMs, &code);
        }
        if (options_.exportFolder) {
            ::unsetenv(platform::devices::kUsbLinkDirVariable);
            if (!options_.scsiFolder.empty()) ::unsetenv(platform::devices::kScsiDirVariable);
        }
        return code;
    }

    bool Running() const { return running_; }
    // Its process id (signals: a stopped or continued device server).
    int Pid() const { return process_.Pid(); }
    const std::filesystem::path& Folder() const { return options_.folder; }

private:
    DevicesimOptions options_;
    platform::Process process_;
    bool running_ = false;
};

}  // namespace testsupport
