// OhausBalance: an Ohaus laboratory balance on a serial port as one measurement manager of the
// plug-and-play data source, with the mass in grams and in ounces. OhausBalanceDriver owns the port
// and a worker thread that searches COM1 to COM5 for a balance; once found, the balance prints a
// reading every interval by itself, a reader thread notes when each line came (on the program's clock)
// and the UI thread drains those lines on the acquisition tick, each dated by its arrival.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "acquisition/link/SerialPort.h"
#include "acquisition/link/StopWatch.h"
#include "acquisition/sources/MeasurementManager.h"
#include "base/WString.h"
#include "platform/clock.h"
#include "platform/sync.h"

// The receiver of the balance's printed lines.
class OhausAutoSampler {
public:
    virtual ~OhausAutoSampler() = default;
    // arrivedTick: when the line came, on the program's tick (platform::TickCount).
    virtual void OnReading(const WString& line, uint32_t arrivedTick) = 0;
};

class OhausBalanceDriver {
public:
    static constexpr int kLineBuffer = 256;
    // Lines one ReadPending takes at most: a balance that prints without pause must not hold the poll.
    static constexpr int kMaxLinesPerRead = 16;
    static constexpr uint32_t kLockWaitMs = 1000;
    static constexpr uint32_t kWorkerWaitMs = 500;
    // What one read of the reader thread waits for bytes while it holds the port lock.
    static constexpr int kReadSliceMs = 10;
    static constexpr uint32_t kCommandGapMs = 200;
    static constexpr const char16_t* kPortLockName = u"Ohaus Port Access";
    // States.
    static constexpr int kSearching = 0, kFound = 1, kConnected = 2, kLost = 3;

    OhausBalanceDriver();
    virtual ~OhausBalanceDriver();
    OhausBalanceDriver(const OhausBalanceDriver&) = delete;
    OhausBalanceDriver& operator=(const OhausBalanceDriver&) = delete;

    int PollState();
    bool Probe();
    bool SetUnit(int flag);
    bool StartAutoPrint(int interval, OhausAutoSampler* sink);
    bool StopAutoPrint();
    void ReadPending();
    bool SendCommand(const char* command);
    bool IsConnected() const { return state.load() == kConnected; }
    bool IsAutoPrinting() const { return autoPrint != 0; }
    int State() const { return state.load(); }
    int LineCount() const { return lineCount; }
    // Lines come in but not yet handed to the sink.
    int ArrivedLines();
    // The port the instrument was found on ("COM5"), for messages.
    std::string PortName() const { return port.Name(); }
    bool Lock();
    void Unlock();
    void Disconnect();

private:
    struct ArrivedLine {
        WString text;
        uint32_t tick;
    };
    void Worker();
    void Reader();
    // Under the port lock: one read of the port (waiting up to timeoutMs for bytes); every line it ends is
    // queued with the tick the read came back at. False when nothing was read.
    bool TakeLines(int timeoutMs);

    uint8_t line[kLineBuffer] = {};
    int lineFill = 0;
    bool lineTooLong = false;  // the line being received ran past the buffer: discarded whole
    SerialPort port;
    std::atomic<uint8_t> autoPrint{0};
    platform::CriticalSection arrivedLock;  // the queue between the reader thread and the UI thread
    std::deque<ArrivedLine> arrived;
    OhausAutoSampler* sink = nullptr;
    int interval = 1;
    int lineCount = 0;
    std::atomic<int> state{kSearching};
    StopWatch commandWatch;
    bool commandSent = false;
    StopWatch searchWatch;
    platform::Event wakeEvent{true};
    platform::NamedMutex portLock{kPortLockName};
    platform::Event readerWake{false};
    std::atomic<bool> stop{false};
    platform::Thread worker;
    platform::Thread reader;
};

// A parsed balance line: unit codes 0 g, 1 oz, 2 ozt, 3 dwt, 4 Pcs, 5 lb, 999 none.
struct OhausReading {
    double value = 0.0;
    int unit = 999;
};

class OhausBalance : public MeasurementManager, public OhausAutoSampler {
public:
    static constexpr unsigned kIcon = 3000;
    static constexpr double kSilentIntervals = 6.5;

    OhausBalance(IZarvoDataServices* owner, int key);
    ~OhausBalance() override;

    bool IsReady() override;
    int EnableMeasurement(int id, bool on) override;
    int LinkMeasurements(int a, int b) override;

    bool PollConnection();
    // token: the run clock's frame number (-1 none), read at tick on the program's tick; without a tick, read
    // just now.
    int StartSampling(int token) { return StartSampling(token, platform::TickCount()); }
    int StartSampling(int token, uint32_t tick);
    int Poll(int token) { return Poll(token, platform::TickCount()); }
    int Poll(int token, uint32_t tick);
    int StopSampling(int token) { return StopSampling(token, platform::TickCount()); }
    int StopSampling(int token, uint32_t tick);
    void Disconnect();
    bool IsAutoPrinting() const { return driver->IsAutoPrinting(); }
    void OnReading(const WString& line, uint32_t arrivedTick) override;
    // A line that came just now.
    void OnReading(const WString& line) { OnReading(line, platform::TickCount()); }

    static OhausReading ParseLine(const std::string& line);
    // The reading in grams (toOunces false) or ounces.
    static double Convert(double value, int unit, bool toOunces);

    OhausBalanceDriver& Driver() { return *driver; }

private:
    struct Reading {
        double value;
        double time;
        int unit;
    };
    void Deliver();
    void AdvanceToken(int token, uint32_t tick);
    // The run's time of a reading that came at arrivedTick: the run's time now less how long it waited.
    double ReadingTime(uint32_t arrivedTick);
    void SendUnitFor(int measurementId);

    std::unique_ptr<OhausBalanceDriver> driver;
    StopWatch sinceReading;
    StopWatch sinceStart;
    int interval = 1;
    std::deque<Reading> readings;
    int startToken = -1;
    int currentToken = -1;
    // The run's clock from frame tokens: signed 11-bit differences summed between polls.
    int64_t tokenMs = 0;  // below 0 while the polls lie before the start token
    bool tokensAdvanced = false;
    // The program's tick when the last frame was read: the ticks between two frames tell how many wraps of the
    // frame number a long gap holds.
    uint32_t tokenTick = 0;
};
