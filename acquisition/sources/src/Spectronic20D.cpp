// The Spectronic 20D: the driver's three worker threads (connect, request, read) with the shared port
// and queue locks, and the manager that turns reply lines into samples.
#include "acquisition/sources/Spectronic20D.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "VeltrixTexts.h"
#include "base/NumberFormat.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace vt = veltrix_texts;

namespace {

constexpr uint32_t kProbeLimitMs = 750;
constexpr int kProbeByteTimeoutMs = 5;
constexpr size_t kProbeKeep = 255;
// How long the request thread sleeps at most before it looks at the line watch again, and how long one
// read of the read thread waits for bytes while it holds the port lock.
constexpr int kPaceStepMs = 10;
constexpr int kReadSliceMs = 20;
// Reads that the stop makes at most to take in what the port holds (an instrument that never pauses).
constexpr int kStopReads = 64;
constexpr double kOverRange = 1999.0, kUnderRange = -1999.0;

// Waits that end early when the quit flag is raised (the threads' own waits, real time).
void PauseUnlessQuit(const std::atomic<bool>& quit, int ms) {
    for (int waited = 0; waited < ms && !quit.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, ms - waited)));
}

// A decimal number in text (spaces around it allowed); false when there is none.
bool ParseDecimal(std::string_view text, double* out) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    double v = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || text.empty() || !std::isfinite(v)) return false;
    *out = negative ? -v : v;
    return true;
}

}  // namespace

// ---- The driver ----------------------------------------------------------------------------------

Spec20DDriver::Spec20DDriver() {
    connectThread.Start([this] { ConnectThread(); });
    requestThread.Start([this] { RequestThread(); });
    readThread.Start([this] { ReadThread(); });
}

Spec20DDriver::~Spec20DDriver() {
    quitConnect = quitRequest = quitRead = true;
    connectEvent.Set();
    requestEvent.Set();
    readEvent.Set();
    // Every thread has ended before anything it uses goes: each wait and read it makes is bounded.
    connectThread.Join();
    requestThread.Join();
    readThread.Join();
    receiveQueue.clear();
    port.Close();
}

int Spec20DDriver::Tick() {
    int state = linkState.load();
    switch (state) {
        case kDisconnected:
            // The first tick asks at once, later ones every 500 ms.
            if (!connectWatch.IsRunning() || connectWatch.ElapsedMs() > uint32_t(kPeriodMs)) {
                connectEvent.Set();
                connectWatch.Start();
            }
            break;
        case kJustConnected: linkState.compare_exchange_strong(state, kConnected); break;
        case kJustDisconnected: linkState.compare_exchange_strong(state, kDisconnected); break;
        default: break;
    }
    return state;
}

bool Spec20DDriver::IsConnected() const {
    const int s = linkState.load();
    return s == kJustConnected || s == kConnected;
}

bool Spec20DDriver::SetMode(int mode) {
    static const char kLetters[] = "TACF";
    if (mode < 0 || mode > 3) return false;
    if (!IsConnected() || !platform::Acquired(portLock.Lock(kLockWaitMs))) return false;
    const bool ok = port.Write(&kLetters[mode], 1);
    portLock.Unlock();
    return ok;
}

bool Spec20DDriver::StartSampling(int mode, Spec20DSampler* handler) {
    if (!IsConnected() || sampling.load()) return sampling.load() != 0;
    lineHandler = handler;
    samplingMode = mode;
    requestsSent = 0;
    lineNumber = 0;
    // The read thread uses the line buffer and the open requests under the port lock.
    if (platform::Acquired(portLock.Lock(kLockWaitMs))) {
        lineCount = 0;
        openRequests.clear();
        port.PurgeInput();
        portLock.Unlock();
    }
    if (platform::Acquired(queueLock.Lock(kLockWaitMs))) {
        receiveQueue.clear();
        queueLock.Unlock();
    }
    ++runNumber;
    lineWatch.Start();
    sampling = 1;
    if (mode == 1)
        requestEvent.Set();
    else
        readEvent.Set();
    return true;
}

void Spec20DDriver::StopSampling() {
    const bool was = sampling.exchange(0) != 0;
    requestEvent.Reset();
    readEvent.Reset();
    if (!was) return;
    // The readings answered before the stop belong to the run: what the port holds now is taken in (no
    // request follows: the request thread writes only while sampling, under the port lock), and every
    // queued line is delivered.
    if (platform::Acquired(portLock.Lock(kLockWaitMs))) {
        bool stuck = false;
        for (int n = 0; n < kStopReads && ReadLines(0, &stuck) && !stuck; ++n) {
        }
        portLock.Unlock();
    }
    DeliverQueued();
}

void Spec20DDriver::Deliver() {
    if (sampling.load()) DeliverQueued();
}

void Spec20DDriver::DeliverQueued() {
    if (!platform::Acquired(queueLock.Lock(kLockWaitMs))) return;
    while (!receiveQueue.empty()) {
        const Spec20DLine line = receiveQueue.front();
        queueLock.Unlock();
        // A requested reading is taken when its request reaches the instrument: its request's time (n x
        // period on the line watch while none is missed); a line that answers no request known, and every
        // line the instrument sends by itself, at its arrival.
        const double time = samplingMode == 1 && line.requestTime >= 0.0 ? line.requestTime : line.receiveTime;
        if (lineHandler) lineHandler->OnLine(time, line.text);
        // The queue is changed only under its lock; without it the line stays for the next delivery.
        if (!platform::Acquired(queueLock.Lock(kLockWaitMs))) return;
        if (!receiveQueue.empty()) receiveQueue.pop_front();
    }
    queueLock.Unlock();
}

void Spec20DDriver::Disconnect() {
    if (!IsConnected() || !platform::Acquired(portLock.Lock(kLockWaitMs))) return;
    port.Close();
    linkState = kJustDisconnected;
    portLock.Unlock();
}

int Spec20DDriver::QueuedLines() {
    if (!platform::Acquired(queueLock.Lock(kLockWaitMs))) return -1;
    const int n = int(receiveQueue.size());
    queueLock.Unlock();
    return n;
}

bool Spec20DDriver::IdentifiesInstrument(const std::string& line) {
    if (line.size() != size_t(kLineLength) || line[3] != 'N' || line[4] != 'M') return false;
    const char mode = line[13];
    return mode == 'A' || mode == 'T' || mode == 'C' || mode == 'F';
}

void Spec20DDriver::ConnectThread() {
    while (!quitConnect.load()) {
        if (connectEvent.Wait(kThreadWaitMs) != platform::WaitResult::Signaled || quitConnect.load()) continue;
        if (!platform::Acquired(portLock.Lock(kLockWaitMs))) continue;
        // Taken before the search: a wake-up that comes while it runs starts another.
        connectEvent.Reset();
        if (linkState.load() == kDisconnected) Probe();
        portLock.Unlock();
    }
}

bool Spec20DDriver::ReadProbeLine(std::string* line) {
    return port.ReadLine(line, kProbeKeep, kProbeLimitMs, kProbeByteTimeoutMs, quitConnect);
}

bool Spec20DDriver::Probe() {
    std::vector<int> ports;
    SerialPort::ListPorts(ports);
    for (int p : ports) {
        if (quitConnect.load()) return false;
        const SerialPort::ProbeTurn turn(p, SerialPort::ProbeTurn::kSearchWaitMs, quitConnect);
        if (!turn.Held() || !port.Open(p, kBaud, 0, 8, 1)) continue;
        port.PurgeInput();
        std::string reply;
        if (port.Write("P", 1) && ReadProbeLine(&reply) && IdentifiesInstrument(reply)) {
            linkState = kJustConnected;
            return true;
        }
        port.Close();
    }
    return false;
}

bool Spec20DDriver::NeedsRequests(int run) const {
    return !quitRequest.load() && sampling.load() && samplingMode == 1 && runNumber.load() == run;
}

void Spec20DDriver::RequestThread() {
    while (!quitRequest.load()) {
        if (requestEvent.Wait(kThreadWaitMs) != platform::WaitResult::Signaled) continue;
        // Cleared before the run's requests: a start made meanwhile sets it again for its own run.
        requestEvent.Reset();
        const int run = runNumber.load();
        // Requests go on the deadlines n x period of the line watch, not a period after the one before (the
        // time a request takes would stretch every spacing); deadlines that passed while the thread could not
        // send are skipped, so each request keeps the time it went at.
        uint32_t due = 0;
        while (NeedsRequests(run)) {
            const uint32_t now = lineWatch.ElapsedMs();
            if (now < due) {
                PauseUnlessQuit(quitRequest, int(std::min<uint32_t>(due - now, kPaceStepMs)));
                continue;
            }
            if (platform::Acquired(portLock.Lock(kLockWaitMs))) {
                const uint32_t sentAt = lineWatch.ElapsedMs();
                due = sentAt - (sentAt - due) % uint32_t(period);
                if (NeedsRequests(run) && port.Write("P", 1)) {
                    ++requestsSent;
                    openRequests.push_back(due);
                }
                portLock.Unlock();
                readEvent.Set();
                due += uint32_t(period);
            }
            // Without the lock the deadline stays: the next try sends for the latest one reached.
        }
    }
}

bool Spec20DDriver::ReadLines(int timeoutMs, bool* stuck) {
    *stuck = false;
    unsigned count = unsigned(kLineLength - lineCount);
    if (count > 0 && port.IsOpen()) {
        if (!port.Read(lineBuffer + lineCount, &count, timeoutMs)) count = 0;
        lineCount += int(count);
    } else {
        count = 0;
    }
    if (lineCount > 0 && lineBuffer[lineCount - 1] == '\n') {
        Spec20DLine line;
        for (int i = 0; i < lineCount; ++i) line.text += char16_t(lineBuffer[i]);
        line.receiveTime = lineWatch.ElapsedSeconds();
        // The instrument answers its requests in order: a line answers the oldest request still open.
        if (!openRequests.empty()) line.requestTime = double(openRequests.front()) * 0.001;
        // A complete line whose queue lock is not taken is kept and queued on the next pass.
        if (!platform::Acquired(queueLock.Lock(kLockWaitMs))) {
            *stuck = true;
            return count > 0;
        }
        line.lineNumber = lineNumber++;
        receiveQueue.push_back(std::move(line));
        queueLock.Unlock();
        lineCount = 0;
        if (!openRequests.empty()) openRequests.pop_front();
        return true;
    }
    if (lineCount >= kLineLength) lineCount = 0;  // 16 bytes without a line end never complete: discarded
    return count > 0;
}

void Spec20DDriver::ReadThread() {
    while (!quitRead.load()) {
        if (readEvent.Wait(kThreadWaitMs) != platform::WaitResult::Signaled || quitRead.load()) continue;
        if (!sampling.load()) {
            readEvent.Reset();
            continue;
        }
        // In request mode the thread reads once per request: the event is cleared before the pass, so that a
        // request made during it wakes the next one.
        const bool requested = samplingMode == 1;
        if (requested) readEvent.Reset();
        // A pass waits 0.9 x period for a line, in short reads so that the port lock is free between them;
        // once a line is in, it takes only what is already there (answers that came while a line waited).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(period * 9 / 10);
        bool lineIn = false, anyBytes = false;
        size_t openAtStart = 0;
        for (bool first = true; !quitRead.load() && sampling.load(); first = false) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            const int leftMs = int(std::max<int64_t>(left.count(), 0));
            if (!platform::Acquired(portLock.Lock(kLockWaitMs))) break;
            if (first) openAtStart = openRequests.size();
            const int before = lineNumber;
            bool stuck = false;
            const bool progress = ReadLines(lineIn ? 0 : std::min(leftMs, kReadSliceMs), &stuck);
            lineIn = lineIn || lineNumber != before;
            anyBytes = anyBytes || progress || lineCount > 0;
            // Nothing at all for a whole pass: the requests open when it began were not answered.
            const bool silent = requested && leftMs == 0 && !anyBytes;
            if (silent)
                for (; openAtStart > 0 && !openRequests.empty(); --openAtStart) openRequests.pop_front();
            portLock.Unlock();
            if (stuck || silent || leftMs == 0 || (lineIn && !progress)) break;
        }
    }
}

// ---- The manager ---------------------------------------------------------------------------------

Spectronic20D::Spectronic20D(IZarvoDataServices* owner, int key, int model)
    : MeasurementManager(owner, key), driver(std::make_unique<Spec20DDriver>()), model(model) {
    if (model == 0)
        name = u"Spectronic20D";
    else if (model == 1)
        name = u"Spectronic20D+";
    iconId = int(kIcon);
    struct Spec {
        int id;
        unsigned name, units;
        double lower, upper, resolution, xResolution;
        bool enabled;
    };
    const Spec specs[] = {
        {0, vt::kTextWavelength, vt::kTextNanometres, 339, 950, 2.5, 0.1, true},
        {1, vt::kTextAbsorbance, 0, 0, 2, 0.02, 0.01, true},
        {2, vt::kTextTransmittance, vt::kTextPercent, 0, 100, 2, 0.1, false},
    };
    const WString time = LoadResString(vt::kTextTime), seconds = LoadResString(vt::kTextSecondsShort);
    for (const Spec& s : specs) {
        auto* d = new MeasurementDefinition();
        d->id = uint16_t(s.id);
        const WString label = LoadResString(s.name);
        CopyText(d->description.name, kMaxText, label.c_str());
        d->description.enabled = s.enabled ? 1 : 0;
        d->description.dimensionCount = 2;
        d->shownByDefault = s.enabled ? 1 : 0;
        d->displayKind = 1;
        SetAxis(d->yAxis, label, s.units ? LoadResString(s.units) : WString(), s.upper, s.lower, s.resolution, 0);
        d->yAxis.numberFormat = new NumberFormat(0.0, NotationFixed, s.resolution < 0.1 ? 2 : 1);
        SetAxis(d->xAxis, time, seconds, 30, 0, s.xResolution, 1);
        AddMeasurement(d);
    }
    LinkDefinitions();
}

Spectronic20D::~Spectronic20D() { driver.reset(); }

// Ready once the periodic service has taken the connection and switched the measurements on: a run
// started between the driver finding the instrument and that service would sample into no data set.
bool Spectronic20D::IsReady() { return driver->LinkState() == Spec20DDriver::kConnected; }

void Spectronic20D::SendModeFor(int measurementId) {
    if (measurementId == 2)
        driver->SetMode(0);
    else if (measurementId == 1)
        driver->SetMode(1);
}

int Spectronic20D::EnableMeasurement(int id, bool on) {
    const int r = MeasurementManager::EnableMeasurement(id, on);
    if (on && IsReady()) SendModeFor(id);
    return r;
}

int Spectronic20D::LinkMeasurements(int a, int b) {
    const int r = MeasurementManager::LinkMeasurements(a, b);
    if (r && IsReady()) SendModeFor(a);
    return r;
}

int Spectronic20D::Service() {
    const int state = driver->Tick();
    if (state == Spec20DDriver::kJustConnected) {
        for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
            if (d->description.enabled && d->id != 0) {
                SendModeFor(d->id);
                break;
            }
        SetActive(true);
        return 1;
    }
    if (state == Spec20DDriver::kJustDisconnected) {
        SetActive(false);
        return 1;
    }
    return 0;
}

int Spectronic20D::StartSampling() {
    if (!driver->StartSampling(samplingMode, this)) return -1;
    lineTimeout.Start();
    return 0;
}

int Spectronic20D::Poll() {
    if (!driver->IsSampling()) return 704;
    driver->Deliver();
    if (samplingMode == 1 && lineTimeout.ElapsedSeconds() > kLineTimeoutSeconds) {
        if (services)
            services->ShowMessage(InstrumentStoppedText(vt::kTextSpectrophotometerSilent,
                                                        vt::kTextSpectrophotometerSilentMonitoring, driver->PortName())
                                      .c_str(),
                                  3, nullptr, nullptr);
        return 704;
    }
    return 0;
}

void Spectronic20D::StopSampling() {
    // The driver delivers the lines answered before the stop; then the line time-out ends.
    driver->StopSampling();
    lineTimeout.Stop();
}

void Spectronic20D::Disconnect() { driver->Disconnect(); }

bool Spectronic20D::IsSampling() const { return driver->IsSampling(); }

Spec20DReading Spectronic20D::ParseLine(const std::u16string& line) {
    Spec20DReading r;
    if (line.size() != size_t(Spec20DDriver::kLineLength)) return r;
    std::string text;
    for (char16_t c : line) text += c < 0x80 ? char(c) : '?';
    double wavelength = 0.0;
    if (ParseDecimal(std::string_view(text).substr(0, 3), &wavelength)) r.wavelength = int(std::trunc(wavelength));
    ParseDecimal(std::string_view(text).substr(5, 8), &r.value);
    switch (text[13]) {
        case 'T': r.mode = 0; break;
        case 'A': r.mode = 1; break;
        case 'C': r.mode = 2; break;
        case 'F': r.mode = 3; break;
        default: break;
    }
    return r;
}

void Spectronic20D::Convert(const Spec20DReading& reading, double* absorbance, double* transmittance) {
    *absorbance = 0.0;
    *transmittance = 0.0;
    const double v = reading.value;
    if (reading.mode == 0) {
        if (v == kOverRange) {
            *transmittance = 200.0, *absorbance = 2.0;
        } else if (v == kUnderRange) {
            *transmittance = 0.0, *absorbance = -0.3;
        } else {
            *transmittance = v;
            // No light through the sample reads as the largest absorbance, not as infinity.
            *absorbance = v > 0.0 ? 2.0 - std::log10(v) : 2.0;
        }
    } else if (reading.mode == 1) {
        if (v == kOverRange) {
            *absorbance = 2.0, *transmittance = 200.0;
        } else if (v == kUnderRange) {
            *absorbance = -0.3, *transmittance = 0.0;
        } else {
            *absorbance = v;
            *transmittance = std::pow(10.0, 2.0 - v);
        }
    }
}

void Spectronic20D::OnLine(double time, const WString& line) {
    const Spec20DReading reading = ParseLine(std::u16string(line.c_str(), size_t(line.GetLength())));
    double absorbance = 0.0, transmittance = 0.0;
    Convert(reading, &absorbance, &transmittance);
    auto publish = [&](int id, double value) {
        MeasurementDefinition* d = FindMeasurement(uint16_t(id));
        if (!d) return;
        SampleRecord r{};
        r.valueCount = 2;
        r.values[0] = time;
        r.values[1] = value;
        d->Publish(r, 0.5, services);
    };
    publish(0, reading.wavelength);
    publish(2, transmittance);
    publish(1, absorbance);
    lineTimeout.Start();
}
