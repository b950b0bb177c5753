// The Ohaus balance: the driver's worker thread that searches the ports, the commands with their gap,
// auto printing and the lines it brings, and the manager that turns them into grams and ounces.
#include "acquisition/sources/OhausBalance.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "VeltrixTexts.h"
#include "base/NumberFormat.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "platform/clock.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace vt = veltrix_texts;

namespace {

constexpr uint32_t kIdentifyLineMs = 500;
constexpr uint32_t kSettleMs = 500;
constexpr int kByteTimeoutMs = 10;
constexpr double kGramsToOunces = 0.03527396;
constexpr int kTokenMask = 0x7FF;  // frame numbers count 11 bits of milliseconds

}  // namespace

// ---- The driver ----------------------------------------------------------------------------------

OhausBalanceDriver::OhausBalanceDriver() {
    worker.Start([this] { Worker(); });
    reader.Start([this] { Reader(); });
}

OhausBalanceDriver::~OhausBalanceDriver() {
    stop = true;
    wakeEvent.Set();
    readerWake.Set();
    // The threads end before anything they use goes: each of their waits and reads is bounded.
    worker.Join();
    reader.Join();
    port.Close();
}

bool OhausBalanceDriver::Lock() { return platform::Acquired(portLock.Lock(kLockWaitMs)); }
void OhausBalanceDriver::Unlock() { portLock.Unlock(); }

void OhausBalanceDriver::Worker() {
    while (!stop.load()) {
        if (wakeEvent.Wait(kWorkerWaitMs) != platform::WaitResult::Signaled || stop.load()) continue;
        if (!Lock()) continue;
        // Taken before the search: a wake-up that comes while it runs starts another.
        wakeEvent.Reset();
        if (state.load() == kSearching) Probe();
        Unlock();
    }
}

// While the balance prints, its lines are taken from the port as they come, so that each keeps the time it
// came however late the UI thread gets to it.
void OhausBalanceDriver::Reader() {
    while (!stop.load()) {
        if (!autoPrint.load() || !IsConnected()) {
            readerWake.Wait(kWorkerWaitMs);
            continue;
        }
        if (!Lock()) continue;
        // Looked at again under the lock: the stop of auto printing may have come between.
        if (autoPrint.load() && IsConnected()) TakeLines(kReadSliceMs);
        Unlock();
        // A pause with the lock free gives commands and polls their turn.
        readerWake.Wait(kReadSliceMs);
    }
}

bool OhausBalanceDriver::TakeLines(int timeoutMs) {
    // The wait is for one byte (a read of many would wait for all of them), then what is there comes with it.
    uint8_t bytes[kLineBuffer];
    unsigned count = 1;
    if (!port.Read(bytes, &count, timeoutMs) || count == 0) return false;
    unsigned more = sizeof bytes - 1;
    if (port.Read(bytes + 1, &more, 0)) count += more;
    const uint32_t tick = platform::TickCount();
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\n') {
            // A line that ran past the buffer is dropped whole: a cut line could read as a mass.
            if (!lineTooLong) {
                ArrivedLine l{WString(), tick};
                for (int k = 0; k < lineFill; ++k) l.text += char16_t(line[k]);
                l.text += u'\n';
                arrivedLock.Enter();
                arrived.push_back(std::move(l));
                arrivedLock.Leave();
            }
            lineFill = 0;
            lineTooLong = false;
        } else if (lineFill < kLineBuffer - 1) {
            line[lineFill++] = b;
        } else {
            lineTooLong = true;
        }
    }
    return true;
}

int OhausBalanceDriver::ArrivedLines() {
    arrivedLock.Enter();
    const int n = int(arrived.size());
    arrivedLock.Leave();
    return n;
}

bool OhausBalanceDriver::SendCommand(const char* command) {
    // The balance needs 200 ms between commands.
    if (commandSent) {
        const uint32_t since = commandWatch.ElapsedMs();
        if (since < kCommandGapMs) platform::Sleep(kCommandGapMs - since);
    }
    std::string text = command;
    text += '\r';
    const bool ok = port.Write(text.data(), int(text.size()));
    commandWatch.Start();
    commandSent = true;
    return ok;
}

bool OhausBalanceDriver::Probe() {
    std::vector<int> ports;
    SerialPort::ListPorts(ports);
    for (int p : ports) {
        if (stop.load()) return false;
        const SerialPort::ProbeTurn turn(p, SerialPort::ProbeTurn::kSearchWaitMs, stop);
        if (!turn.Held() || !port.Open(p, 2400, 0, 7, 2)) continue;
        SendCommand("0A");
        platform::Sleep(kSettleMs);
        port.PurgeInput();
        std::string reply;
        if (SendCommand("XYZ")) {
            port.ReadLine(&reply, kLineBuffer - 1, kIdentifyLineMs, kByteTimeoutMs, stop);
            if (reply.find("ES") == std::string::npos && !reply.empty())
                port.ReadLine(&reply, kLineBuffer - 1, kIdentifyLineMs, kByteTimeoutMs, stop);
        }
        if (reply.find("ES") != std::string::npos) {
            lineFill = 0;
            lineTooLong = false;
            state = kFound;
            return true;
        }
        port.Close();
    }
    return false;
}

int OhausBalanceDriver::PollState() {
    int before = state.load();
    switch (before) {
        case kSearching:
            // The first connection poll asks at once, later ones every 500 ms.
            if (!searchWatch.IsRunning() || searchWatch.ElapsedMs() > kWorkerWaitMs) {
                wakeEvent.Set();
                searchWatch.Start();
            }
            break;
        case kFound: state.compare_exchange_strong(before, kConnected); break;
        case kLost: state.compare_exchange_strong(before, kSearching); break;
        default: break;
    }
    return before;
}

bool OhausBalanceDriver::SetUnit(int flag) {
    if (!IsConnected() || !Lock()) return false;
    char command[16];
    std::snprintf(command, sizeof command, "%dM", flag);
    const bool ok = SendCommand(command);
    Unlock();
    return ok;
}

bool OhausBalanceDriver::StartAutoPrint(int seconds, OhausAutoSampler* receiver) {
    if (!IsConnected() || !Lock()) return false;
    autoPrint = 1;
    interval = seconds;
    port.PurgeInput();
    lineFill = 0;
    lineTooLong = false;
    arrivedLock.Enter();
    arrived.clear();
    arrivedLock.Leave();
    char command[16];
    std::snprintf(command, sizeof command, "%dA", seconds);
    SendCommand(command);
    sink = receiver;
    lineCount = 0;
    Unlock();
    readerWake.Set();
    return true;
}

bool OhausBalanceDriver::StopAutoPrint() {
    bool sent = false;
    if (IsConnected() && Lock()) {
        sent = SendCommand("0A");
        searchWatch.Start();
        Unlock();
    }
    autoPrint = 0;
    return sent;
}

void OhausBalanceDriver::ReadPending() {
    if (!autoPrint.load() || !IsConnected()) return;
    // What the port holds now and the reader thread has not taken yet comes in first, dated now.
    if (Lock()) {
        TakeLines(0);
        Unlock();
    }
    for (int lines = 0; lines < kMaxLinesPerRead; ++lines) {
        arrivedLock.Enter();
        if (arrived.empty()) {
            arrivedLock.Leave();
            break;
        }
        ArrivedLine l = std::move(arrived.front());
        arrived.pop_front();
        arrivedLock.Leave();
        if (sink) {
            sink->OnReading(l.text, l.tick);
            ++lineCount;
        }
    }
}

void OhausBalanceDriver::Disconnect() {
    int connected = kConnected;
    state.compare_exchange_strong(connected, kLost);
    autoPrint = 0;
    if (Lock()) {
        port.Close();
        Unlock();
    }
}

// ---- The balance ---------------------------------------------------------------------------------

OhausBalance::OhausBalance(IZarvoDataServices* owner, int key)
    : MeasurementManager(owner, key), driver(std::make_unique<OhausBalanceDriver>()) {
    name = LoadResString(vt::kTextBalance);
    iconId = int(kIcon);
    const WString time = LoadResString(vt::kTextTime), seconds = LoadResString(vt::kTextSecondsShort);
    const WString mass = LoadResString(vt::kTextBalanceMass);
    for (int id = 0; id < 2; ++id) {
        auto* d = new MeasurementDefinition();
        d->id = uint16_t(id);
        const double scale = id == 0 ? 1.0 : kGramsToOunces;
        CopyText(d->description.name, kMaxText, mass.c_str());
        d->description.enabled = id == 0 ? 1 : 0;
        d->description.dimensionCount = 2;
        d->shownByDefault = d->description.enabled;
        d->displayKind = 2;
        SetAxis(d->yAxis, mass, LoadResString(id == 0 ? vt::kTextGrams : vt::kTextOunces), 400.0 * scale, 0.0,
                0.01 * scale, 0);
        d->yAxis.numberFormat = new NumberFormat(0.0, NotationFixed, id == 0 ? 2 : 4);
        SetAxis(d->xAxis, time, seconds, 30, 0, 0.5, 1);
        AddMeasurement(d);
    }
    LinkDefinitions();
}

OhausBalance::~OhausBalance() {
    Disconnect();
    readings.clear();
    driver.reset();
}

bool OhausBalance::IsReady() {
    const int s = driver->State();
    return s == OhausBalanceDriver::kFound || s == OhausBalanceDriver::kConnected;
}

void OhausBalance::SendUnitFor(int measurementId) { driver->SetUnit(measurementId == 1 ? 1 : 0); }

int OhausBalance::EnableMeasurement(int id, bool on) {
    const int r = MeasurementManager::EnableMeasurement(id, on);
    if (on && IsReady()) SendUnitFor(id);
    return r;
}

int OhausBalance::LinkMeasurements(int a, int b) {
    const int r = MeasurementManager::LinkMeasurements(a, b);
    if (r && IsReady()) SendUnitFor(a);
    return r;
}

bool OhausBalance::PollConnection() {
    const int before = driver->PollState();
    if (before == OhausBalanceDriver::kFound) {
        for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
            if (d->description.enabled) {
                SendUnitFor(d->id);
                break;
            }
        SetActive(true);
        return true;
    }
    if (before == OhausBalanceDriver::kLost) {
        SetActive(false);
        return true;
    }
    return false;
}

int OhausBalance::StartSampling(int token, uint32_t tick) {
    if (!driver->StartAutoPrint(interval, this)) return -1;
    readings.clear();
    sinceReading.Start();
    sinceStart.Start();
    startToken = currentToken = token;
    tokenTick = tick;
    tokenMs = 0;
    tokensAdvanced = false;
    return 0;
}

void OhausBalance::AdvanceToken(int token, uint32_t tick) {
    if (startToken < 0 || token < 0) return;
    // Frame numbers wrap every 2.048 s: the 11-bit differences between polls are summed, signed, because
    // the interfaces start a few frames after the start token and polls before then lie behind it.
    int32_t step = int32_t(uint32_t(token - currentToken) & kTokenMask);
    if (step > kTokenMask / 2) step -= kTokenMask + 1;
    // Polls further apart than half a wrap (a busy or stalled program) would lose whole wraps, and every
    // later reading would lie seconds early: the ticks between the two frames tell how many went by. They are
    // asked at every poll, not only past half a wrap: for polls about a second apart the ticks and the frames
    // can lie on either side of half a wrap. Each frame goes with the tick it was read at, not the poll's: the
    // program may be held between the two, and a hold of half a wrap would count a wrap that never was.
    const int64_t elapsed = int64_t(platform::TicksSince(tokenTick, tick));
    if (step || tokensAdvanced) {
        const int64_t wrap = kTokenMask + 1;
        step += int32_t((elapsed - step + wrap / 2) / wrap * wrap);
    }
    tokenTick = tick;
    if (step) tokensAdvanced = true;
    tokenMs += step;
    currentToken = token;
}

double OhausBalance::ReadingTime(uint32_t arrivedTick) {
    // A line taken late (the program held, or polls far apart) keeps the time it came: the run's time at the
    // last poll's frame, moved by the ticks between that frame and the line (either may come first). Tokens
    // that never move (no interface, or a link that answers frame 0) leave the stop watch, less how long the
    // line waited; a reading before the start is at the start.
    int64_t at = 0;
    if (startToken >= 0 && tokensAdvanced)
        at = tokenMs + int32_t(arrivedTick - tokenTick);
    else
        at = int64_t(sinceStart.ElapsedMs()) - platform::TicksSince(arrivedTick, platform::TickCount());
    return double(std::max<int64_t>(at, 0)) * 0.001;
}

void OhausBalance::OnReading(const WString& text, uint32_t arrivedTick) {
    const OhausReading r = ParseLine(text.ToAnsiString());
    readings.push_back({r.value, ReadingTime(arrivedTick), r.unit});
    sinceReading.Start();
}

void OhausBalance::Deliver() {
    while (!readings.empty()) {
        const Reading r = readings.front();
        for (int id = 0; id < 2; ++id) {
            MeasurementDefinition* d = FindMeasurement(uint16_t(id));
            if (!d) continue;
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = r.time;
            s.values[1] = Convert(r.value, r.unit, id == 1);
            d->Publish(s, interval, services);
        }
        readings.pop_front();
    }
}

int OhausBalance::Poll(int token, uint32_t tick) {
    if (!driver->IsAutoPrinting()) return 704;
    AdvanceToken(token, tick);
    driver->ReadPending();
    Deliver();
    if (sinceReading.ElapsedSeconds() > kSilentIntervals * interval) {
        if (services)
            services->ShowMessage(
                InstrumentStoppedText(vt::kTextBalanceSilent, vt::kTextBalanceSilentMonitoring, driver->PortName())
                    .c_str(),
                3, nullptr, nullptr);
        return 704;
    }
    return 0;
}

int OhausBalance::StopSampling(int token, uint32_t tick) {
    AdvanceToken(token, tick);
    driver->ReadPending();
    Deliver();
    sinceReading.Start();
    sinceStart.Start();
    return driver->StopAutoPrint() ? 0 : -1;
}

void OhausBalance::Disconnect() { driver->Disconnect(); }

OhausReading OhausBalance::ParseLine(const std::string& text) {
    OhausReading r;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        const bool point = text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
        if (!digit && !point) continue;
        double v = 0.0;
        std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::fixed);
        r.value = (i > 0 && text[i - 1] == '-' && digit) ? -v : v;
        break;
    }
    static const struct {
        const char* text;
        int code;
    } kUnits[] = {{"g", 0}, {"ozt", 2}, {"oz", 1}, {"lb", 5}, {"dwt", 3}, {"Pcs", 4}};
    for (const auto& u : kUnits)
        if (text.find(u.text) != std::string::npos) {
            r.unit = u.code;
            break;
        }
    return r;
}

double OhausBalance::Convert(double value, int unit, bool toOunces) {
    switch (unit) {
        case 0: return toOunces ? value * kGramsToOunces : value;
        case 1: return toOunces ? value : value * 28.349523;
        case 2: return toOunces ? value * 1.097143 : value * 31.103477;
        case 3: return toOunces ? value * 0.0548571 : value * 1.555174;
        case 5: return toOunces ? value * 16.0 : value * 453.59237;
        default: return 0.0;
    }
}
