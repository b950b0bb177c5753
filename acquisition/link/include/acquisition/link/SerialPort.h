// A "COMn" port of the serial instruments (balance, spectrophotometer): opened with a line setting,
// reads with a per-call time-out, writes with a fixed one.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/serial_port.h"

class SerialPort {
public:
    SerialPort() = default;
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Parity 0 none, 1 even, 2 odd; any other value counts as none.
    bool Open(int port, int baud, int parity, int dataBits, int stopBits);
    void Close();
    bool IsOpen() const { return port_.IsOpen(); }
    // The port last opened ("COM4"), kept after it closes so that a message can name it; empty before.
    std::string Name() const { return number_ > 0 ? "COM" + std::to_string(number_) : std::string(); }
    // Reads at most *count bytes within timeoutMs (0: only what is there); *count gets the number read.
    bool Read(void* buffer, unsigned* count, int timeoutMs);
    // Reads one line up to its '\n' into *line (cleared first), keeping its first `keep` bytes. limitMs
    // bounds the waiting only, in steps of stepMs with `quit` looked at between them: once it has passed,
    // the bytes already there are still taken, so an answer that came in time is not lost because this
    // thread was kept from running. True when the line ended; false at the limit, on quit or a failed read.
    bool ReadLine(std::string* line, size_t keep, uint32_t limitMs, int stepMs, const std::atomic<bool>& quit);
    bool Write(const char* data, int length);
    void PurgeInput();
    void PurgeOutput();
    void ClearErrors();

    static void ListPorts(std::vector<int>& ports);
    // "COM1: baud=2400 parity=N data=7 stop=2".
    static std::string ModeText(int port, int baud, int parity, int dataBits, int stopBits);

    // A search's turn at one port of this program: while one instrument's search tries a port (opens it,
    // asks, closes it), another's waits here for that port instead of finding it busy and passing it by;
    // two searches that pass each other's ports by could keep meeting there for ever. Waits up to waitMs,
    // in steps that look at `quit`; Held() is false when the turn did not come (the port is then passed
    // by as before). A port left open by a search that found its instrument is busy to the others once
    // the turn ends, as it is to other programs.
    class ProbeTurn {
    public:
        // What an instrument's search waits at most: longer than another search takes at one port.
        static constexpr uint32_t kSearchWaitMs = 5000;
        ProbeTurn(int port, uint32_t waitMs, const std::atomic<bool>& quit);
        ~ProbeTurn();
        ProbeTurn(const ProbeTurn&) = delete;
        ProbeTurn& operator=(const ProbeTurn&) = delete;
        bool Held() const { return held_; }

    private:
        int port_;
        bool held_ = false;
    };

private:
    platform::devices::CommPort port_;
    int number_ = 0;
};
