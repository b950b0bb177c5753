// Spectronic20D: the Spectronic 20D (and 20D+) spectrophotometer on a serial port as one measurement
// manager of the plug-and-play data source. Spec20DDriver finds the instrument on COM1 to COM5, switches
// its mode, requests readings and collects the reply lines on three worker threads (connect, request,
// read); the manager turns each line into wavelength, absorbance and transmittance samples.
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
#include "platform/sync.h"

// One complete reply line.
struct Spec20DLine {
    WString text;  // including its line end
    int lineNumber = 0;
    double receiveTime = 0.0;   // seconds of the line watch
    double requestTime = -1.0;  // seconds of the line watch: the request it answers (-1: none)
};

// The receiver of complete lines.
class Spec20DSampler {
public:
    virtual ~Spec20DSampler() = default;
    virtual void OnLine(double time, const WString& line) = 0;
};

// A parsed reply line: mode 0 T, 1 A, 2 C, 3 F, -1 none.
struct Spec20DReading {
    int wavelength = 0;
    double value = 0.0;
    int mode = -1;
};

class Spec20DDriver {
public:
    static constexpr int kLineLength = 16;
    static constexpr int kBaud = 1200;
    static constexpr uint32_t kLockWaitMs = 750;
    static constexpr uint32_t kThreadWaitMs = 500;
    static constexpr int kPeriodMs = 500;
    static constexpr const char16_t* kPortLockName = u"Spec20D Port Access";
    static constexpr const char16_t* kQueueLockName = u"Spec20DDriver Receive Queue";
    // Link states.
    static constexpr int kDisconnected = 0, kJustConnected = 1, kConnected = 2, kJustDisconnected = 3;

    Spec20DDriver();
    virtual ~Spec20DDriver();
    Spec20DDriver(const Spec20DDriver&) = delete;
    Spec20DDriver& operator=(const Spec20DDriver&) = delete;

    int Tick();
    bool IsConnected() const;
    bool SetMode(int mode);
    bool StartSampling(int mode, Spec20DSampler* handler);
    void StopSampling();
    void Deliver();
    void Disconnect();
    bool IsSampling() const { return sampling.load() != 0; }
    int LinkState() const { return linkState.load(); }
    int QueuedLines();
    // The port the instrument was found on ("COM5"), for messages.
    std::string PortName() const { return port.Name(); }

    // Whether a reply of the probe identifies the instrument (16 characters, N M at 3 and 4, a mode
    // letter at 13).
    static bool IdentifiesInstrument(const std::string& line);

private:
    void ConnectThread();
    void RequestThread();
    void ReadThread();
    bool Probe();
    bool ReadProbeLine(std::string* line);
    bool NeedsRequests(int run) const;
    // One read into the line buffer within timeoutMs (0: what is there); a line it completes is queued.
    // Under the port lock. True when bytes came or a line was queued; *stuck: a complete line waits for
    // the queue lock.
    bool ReadLines(int timeoutMs, bool* stuck);
    void DeliverQueued();

    SerialPort port;
    std::atomic<int> linkState{kDisconnected};
    StopWatch connectWatch;
    Spec20DSampler* lineHandler = nullptr;
    std::atomic<uint8_t> sampling{0};
    int samplingMode = 1;
    StopWatch lineWatch;
    int period = kPeriodMs;
    std::atomic<int> requestsSent{0};
    uint8_t lineBuffer[kLineLength] = {};
    int lineCount = 0;
    int lineNumber = 0;
    // The line-watch times (ms) of the requests not yet answered, oldest first; under the port lock.
    std::deque<uint32_t> openRequests;
    std::atomic<int> runNumber{0};  // counts the starts: a request loop of an earlier run ends
    std::deque<Spec20DLine> receiveQueue;
    platform::NamedMutex portLock{kPortLockName};
    platform::NamedMutex queueLock{kQueueLockName};
    platform::Event connectEvent{true}, requestEvent{true}, readEvent{true};
    std::atomic<bool> quitConnect{false}, quitRequest{false}, quitRead{false};
    platform::Thread connectThread, requestThread, readThread;
};

class Spectronic20D : public MeasurementManager, public Spec20DSampler {
public:
    static constexpr unsigned kIcon = 3001;
    static constexpr double kLineTimeoutSeconds = 2.75;

    Spectronic20D(IZarvoDataServices* owner, int key, int model);
    ~Spectronic20D() override;

    bool IsReady() override;
    int EnableMeasurement(int id, bool on) override;
    int LinkMeasurements(int a, int b) override;

    int Service();
    int StartSampling();
    int Poll();
    void StopSampling();
    void Disconnect();
    bool IsSampling() const;
    void OnLine(double time, const WString& line) override;

    // Characters 0-2 wavelength, 5-12 the reading, 13 the mode letter; other lengths give zeros.
    static Spec20DReading ParseLine(const std::u16string& line);
    // Absorbance and transmittance (percent) of a reading; over- and under-range marks replaced.
    static void Convert(const Spec20DReading& reading, double* absorbance, double* transmittance);

    Spec20DDriver& Driver() { return *driver; }
    int Model() const { return model; }
    // 1: a request every period; other values: the instrument sends by itself (the 20D+ can).
    int SamplingMode() const { return samplingMode; }
    void SetSamplingMode(int mode) { samplingMode = mode; }

private:
    void SendModeFor(int measurementId);

    std::unique_ptr<Spec20DDriver> driver;
    StopWatch lineTimeout;
    int samplingMode = 1;
    int model;
};
