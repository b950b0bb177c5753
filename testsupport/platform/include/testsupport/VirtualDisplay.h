// A virtual X display of a test's own (Xvfb), for programs a test starts as processes and uses as a person
// does: it clicks at screen positions there (xdotool), finds a program's shown windows with their titles and
// places, and reads a window's picture back (xwd), as a person looks at the screen. The test's own process
// keeps its window system; only the programs given Environment() show their windows on the display.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testsupport {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    static constexpr int kWidth = 1280, kHeight = 1024;

    // Starts Xvfb on a free display number, which it names once it accepts clients. False with *error.
    bool Start(std::string* error) {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "xwininfo"})
            if (OnPath(tool).empty())
                return Fail(error, std::string(tool) + " is not installed (scripts/deps.sh installs it)");
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(error, "no pipe for the display's number");
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        const platform::Result started =
            platform::Process::Start(OnPath("Xvfb"), {"-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp"}, {},
                                     {{fds[1], 3}, {Null(), 2}}, &server_);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (started && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (number.empty()) {
            Stop();
            return Fail(error, started ? "Xvfb named no display" : started.message());
        }
        name_ = ":" + number;
        return true;
    }

    // Ends the server as asked (it removes its socket and lock file).
    void Stop() {
        if (server_.Pid() <= 0) return;
        ::kill(server_.Pid(), SIGTERM);
        server_.Wait(0xFFFFFFFFu);
        server_ = platform::Process();
    }

    const std::string& Name() const { return name_; }
    // The last X tool that failed, with its exit and messages (for a failure's message).
    const std::string& Said() const { return said_; }
    // What a program started for this display adds to its environment.
    std::vector<std::string> Environment() const { return {"DISPLAY=" + name_, "QT_QPA_PLATFORM=xcb"}; }

    struct ShownWindow {
        uint64_t id = 0;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The shown top-level windows of a process, with their titles and places on the screen.
    std::vector<ShownWindow> Windows(int pid) const {
        std::vector<ShownWindow> found;
        std::string ids;
        if (!Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, &ids)) return found;
        std::istringstream in(ids);
        for (uint64_t id = 0; in >> id;) {
            std::string shell;
            ShownWindow w;
            w.id = id;
            if (!Run({"xdotool", "getwindowname", std::to_string(id)}, &w.title) ||
                !Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(id)}, &shell))
                continue;
            if (!w.title.empty() && w.title.back() == '\n') w.title.pop_back();
            std::istringstream lines(shell);
            for (std::string line; std::getline(lines, line);) {
                const size_t eq = line.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = line.substr(0, eq);
                const int value = std::atoi(line.c_str() + eq + 1);
                if (key == "X") w.x = value;
                if (key == "Y") w.y = value;
                if (key == "WIDTH") w.width = value;
                if (key == "HEIGHT") w.height = value;
            }
            found.push_back(w);
        }
        return found;
    }

    // The top-level windows of every program on the display, the topmost first (as the server stacks them;
    // shown or not: compare with Windows()). Empty when the server cannot be asked.
    std::vector<uint64_t> Stacking() const {
        std::vector<uint64_t> ids;
        std::string tree;
        if (!Run({"xwininfo", "-root", "-children"}, &tree)) return ids;
        // One line per child, topmost first: "     0x400015 "title": (...)  WxH+X+Y  +X+Y".
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find_first_not_of(' ');
            if (at == std::string::npos || line.compare(at, 2, "0x") != 0) continue;
            ids.push_back(std::stoull(line.substr(at), nullptr, 16));
        }
        return ids;
    }

    // The window that has the keyboard's focus (0 when none can be named).
    uint64_t Focus() const {
        std::string id;
        if (!Run({"xdotool", "getwindowfocus"}, &id)) return 0;
        return std::strtoull(id.c_str(), nullptr, 10);
    }

    // Keys pressed and released where the keyboard's focus is, as xdotool names them ("alt+f", "x").
    bool Keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> args{"xdotool", "key"};
        args.insert(args.end(), keys.begin(), keys.end());
        return Run(args, nullptr);
    }

    // Keys pressed and released in one window, whatever has the focus (a program's own window on a display
    // without a window manager). Not for a key that closes that window (Return in a dialog): its release comes
    // once the window may be gone and fails (X's BadWindow); such a key is pressed where the keyboard is (Keys).
    bool KeysTo(uint64_t window, const std::vector<std::string>& keys) const {
        std::vector<std::string> args{"xdotool", "key", "--window", std::to_string(window)};
        args.insert(args.end(), keys.begin(), keys.end());
        return Run(args, nullptr);
    }
    // Text typed into one window, a key for each character.
    bool TypeTo(uint64_t window, const std::string& text) const {
        return Run({"xdotool", "type", "--window", std::to_string(window), text}, nullptr);
    }

    // A click of the left button at a screen position: what is there takes it.
    bool Click(int x, int y) const {
        return Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}, nullptr);
    }

    // A window's picture as the display holds it: 0x00RRGGBB pixels, row by row.
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    // Empty when the window is gone or its picture is not a 24-bit true-colour one.
    Picture Capture(uint64_t window) const {
        std::string xwd;
        Picture p;
        if (!Run({"xwd", "-silent", "-id", std::to_string(window)}, &xwd) || xwd.size() < 100) return p;
        // The dump's header: 25 big-endian 32-bit fields, the window's name, the colour map, then the pixels.
        auto field = [&](size_t i) {
            const auto* b = reinterpret_cast<const uint8_t*>(xwd.data()) + 4 * i;
            return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        };
        const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5),
                       byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const size_t start = size_t(headerSize) + size_t(colours) * 12;
        if (format != 2 || bitsPerPixel != 32 || xwd.size() < start + size_t(bytesPerLine) * height) return p;
        p.width = int(width);
        p.height = int(height);
        p.pixels.resize(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const auto* b = reinterpret_cast<const uint8_t*>(xwd.data()) + start + size_t(y) * bytesPerLine + 4 * x;
                const uint32_t v = byteOrder == 0 ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16
                                                  : uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16;
                p.pixels[size_t(y) * width + x] = v & 0xFFFFFF;
            }
        return p;
    }

private:
    // The program `tool` as PATH finds it; empty when it is not there.
    static std::string OnPath(const std::string& tool) { return platform::FindProgramOnPath(tool).string(); }
    // Where the tools' and the server's errors go.
    static int Null() {
        static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        return null;
    }
    static bool Fail(std::string* error, const std::string& what) {
        if (error) *error = what;
        return false;
    }
    // Runs an X tool against this display; its standard output into *out. True when it ended with 0. A tool
    // run for what it does (no *out) has its messages kept, and a failed one is named in Said().
    bool Run(std::vector<std::string> args, std::string* out) const {
        std::string command;
        for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
        const std::string tool = OnPath(args[0]);
        args.erase(args.begin());
        int fds[2];
        if (tool.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return ToolFailed(command, "not started");
        platform::Process child;
        const platform::Result started = platform::Process::Start(tool, args, {"DISPLAY=" + name_},
                                                                  {{fds[1], 1}, {out ? Null() : fds[1], 2}}, &child);
        ::close(fds[1]);
        std::string messages;
        char buffer[65536];
        for (ssize_t n; started && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            (out ? *out : messages).append(buffer, size_t(n));
        ::close(fds[0]);
        if (!started) return ToolFailed(command, started.message());
        int code = -1;
        if (!child.Wait(0xFFFFFFFFu, &code)) return ToolFailed(command, "not waited for");
        if (code != 0)
            return ToolFailed(command, "exit " + std::to_string(code) + (messages.empty() ? "" : ": " + messages));
        return true;
    }
    bool ToolFailed(const std::string& command, const std::string& what) const {
        said_ = command + " (" + what + ")";
        return false;
    }

    platform::Process server_;
    std::string name_;
    mutable std::string said_;
};

}  // namespace testsupport
