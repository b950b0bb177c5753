/*
 * Runs a COM port by number: opening with line settings, timed reads and writes, and turns for
 * searches that may try the same port at once. Read and Write put their own timeouts in place for
 * one call and then restore the saved ones, and ReadLine collects its text through one-byte Reads.
 * The turns share one set of port numbers under a mutex, and a waiting turn sleeps on a condition
 * variable until a port is released.
 */
#include "acquisition/link/SerialPort.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

namespace dev = platform::devices;

namespace {

std::string DeviceName(int port) {
    char name[32];
    std::snprintf(name, sizeof name, "COM%d", port);
    return name;
}

char ParityLetter(int parity) {
    switch (parity) {
        case 1: return 'E';
        case 2: return 'O';
        default: return 'N';
    }
}

// The ports a search of this program is trying now (SerialPort::ProbeTurn).
std::mutex probeMutex;
std::condition_variable probeEnded;
std::set<int>& Probing() {
    static std::set<int> ports;
    return ports;
}
// Longest single sleep of a waiting turn. Nothing here notifies probeEnded when quit is set, so
// this step bounds how long quit goes unnoticed.
constexpr auto kProbeTurnStep = std::chrono::milliseconds(50);

}  // namespace

SerialPort::ProbeTurn::ProbeTurn(int port, uint32_t waitMs, const std::atomic<bool>& quit) : port_(port) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::unique_lock lock(probeMutex);
    for (;;) {
        // A failed insert means that another turn holds the port; test and claim are one step
        // under the lock. The try comes before the time check, so waitMs 0 still gets one attempt.
        if (Probing().insert(port).second) {
            held_ = true;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (quit.load() || now >= limit) return;
        probeEnded.wait_until(lock, std::min(limit, now + kProbeTurnStep));
    }
}

SerialPort::ProbeTurn::~ProbeTurn() {
    // A turn that gave up must not erase the entry of the turn that holds the port.
    if (!held_) return;
    {
        std::lock_guard lock(probeMutex);
        Probing().erase(port_);
    }
    // Waiters may want different ports, so waking just one could miss the one that can go on.
    probeEnded.notify_all();
}

SerialPort::~SerialPort() { Close(); }

std::string SerialPort::ModeText(int port, int baud, int parity, int dataBits, int stopBits) {
    char text[128];
    std::snprintf(text, sizeof text, "%s: baud=%d parity=%c data=%d stop=%d", DeviceName(port).c_str(), baud,
                  ParityLetter(parity), dataBits, stopBits);
    return text;
}

bool SerialPort::Open(int port, int baud, int parity, int dataBits, int stopBits) {
    Close();
    std::string name = DeviceName(port);
    if (port_.Open(std::u16string(name.begin(), name.end())) != dev::CommError::None) return false;
    dev::CommSettings settings;
    if (port_.GetSettings(&settings) != dev::CommError::None ||
        !dev::BuildCommSettings(ModeText(port, baud, parity, dataBits, stopBits), &settings)) {
        port_.Close();
        return false;
    }
    // Set after the mode text is applied, so these values win over it: writes do not wait for CTS
    // or DSR.
    settings.outxCtsFlow = false;
    settings.outxDsrFlow = false;
    settings.dtrControl = dev::DtrControl::Enable;
    settings.rtsControl = dev::RtsControl::Enable;
    port_.SetSettings(settings);  // a refused setting leaves the port open, as the instruments expect
    if (port_.IsOpen()) number_ = port;
    return port_.IsOpen();
}

void SerialPort::Close() {
    if (!port_.IsOpen()) return;
    port_.Purge(dev::kPurgeRxClear);
    port_.Purge(dev::kPurgeTxClear);
    uint32_t errors = 0;
    port_.ClearErrors(&errors);
    port_.Close();
}

bool SerialPort::Read(void* buffer, unsigned* count, int timeoutMs) {
    // On entry count is the room in the buffer, on return the bytes got; it is zeroed before the
    // checks so that an early failure reports none.
    unsigned want = count ? *count : 0;
    if (count) *count = 0;
    if (!port_.IsOpen() || !count) return false;
    dev::CommTimeouts saved;
    port_.GetTimeouts(&saved);
    dev::CommTimeouts t;
    if (timeoutMs > 0) {
        t.readInterval = uint32_t(timeoutMs);
        t.readTotalConstant = uint32_t(timeoutMs);
        t.readTotalMultiplier = 1;
    } else {
        // The largest interval with no totals takes what has already arrived and returns at once.
        t.readInterval = dev::kMaxDword;
    }
    port_.SetTimeouts(t);
    uint32_t got = 0;
    bool ok = port_.Read(buffer, want, &got) == dev::CommError::None;
    port_.SetTimeouts(saved);
    *count = got;
    return ok;
}

// True means that a newline arrived. Until the limit, bytes beyond keep are read and dropped, so
// with keep 4 the input ABCDEF and a newline gives ABCD and true. On false the partial text stays
// in line. stepMs bounds how long a quit goes unnoticed.
bool SerialPort::ReadLine(std::string* line, size_t keep, uint32_t limitMs, int stepMs, const std::atomic<bool>& quit) {
    line->clear();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!quit.load()) {
        // Past the limit only what is there is taken, and no more than the line keeps: a device that
        // sends without end cannot hold the reader.
        const bool late = std::chrono::steady_clock::now() >= limit;
        if (late && line->size() >= keep) return false;
        uint8_t byte = 0;
        unsigned count = 1;
        if (!Read(&byte, &count, late ? 0 : stepMs)) return false;
        if (count == 0) {
            if (late) return false;
            continue;
        }
        if (line->size() < keep) line->push_back(char(byte));
        if (byte == '\n') return true;
    }
    return false;
}

bool SerialPort::Write(const char* data, int length) {
    // A negative length would become a huge count in the cast below.
    if (!port_.IsOpen() || length < 0) return false;
    dev::CommTimeouts saved;
    port_.GetTimeouts(&saved);
    dev::CommTimeouts t;
    t.writeTotalConstant = 5000;
    port_.SetTimeouts(t);
    uint32_t written = 0;
    bool ok = port_.Write(data, uint32_t(length), &written) == dev::CommError::None;
    port_.SetTimeouts(saved);
    return ok;
}

void SerialPort::PurgeInput() {
    if (port_.IsOpen()) port_.Purge(dev::kPurgeRxClear);
}

void SerialPort::PurgeOutput() {
    if (port_.IsOpen()) port_.Purge(dev::kPurgeTxClear);
}

void SerialPort::ClearErrors() {
    uint32_t errors = 0;
    if (port_.IsOpen()) port_.ClearErrors(&errors);
}

void SerialPort::ListPorts(std::vector<int>& ports) {
    for (int i = 1; i <= 5; ++i) ports.push_back(i);
}
