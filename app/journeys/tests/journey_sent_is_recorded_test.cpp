// What a device sent is what the run holds: for each source (the plug-and-play temperature, voltage, motion
// and heart-rate sensors; a voltage, a temperature and a motion sensor on the Dorvix and on the Corvix box; the
// balance and the spectrophotometer beside the plug-and-play interface and beside each classic box) and each
// display mode (none; a Scope open, which monitors; an FFT open), a run started and stopped as a person does
// is compared with devicesim's record of what its devices sent: every stored value is the sent one after the
// sensor's calibration (within the measurement's resolution), at the time it was sent in the run; or, when
// no run is kept, the program says so on screen.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/MeasurementManager.h"
#include "acquisition/sources/OhausBalance.h"
#include "acquisition/link/RingBuffer.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "app/MainFrame.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "journey_fixture.h"
#include "platform/clock.h"
#include "toolwindows/InterfaceChooser.h"

namespace journeys {
namespace {

enum class Source {
    PnpTemperature,
    PnpVoltage,
    PnpMotion,
    PnpHeartRate,
    Dorvix,
    Corvix,
    Balance,
    Spectrophotometer,
    InstrumentsBesideDorvix,
    InstrumentsBesideCorvix
};
enum class Mode { NoDisplay, Monitor, Fft };

const char* SourceName(Source s) {
    switch (s) {
        case Source::PnpTemperature: return "PnpTemperature";
        case Source::PnpVoltage: return "PnpVoltage";
        case Source::PnpMotion: return "PnpMotion";
        case Source::PnpHeartRate: return "PnpHeartRate";
        case Source::Dorvix: return "Dorvix";
        case Source::Corvix: return "Corvix";
        case Source::Balance: return "Balance";
        case Source::Spectrophotometer: return "Spectrophotometer";
        case Source::InstrumentsBesideDorvix: return "InstrumentsBesideDorvix";
        case Source::InstrumentsBesideCorvix: return "InstrumentsBesideCorvix";
    }
    return "?";
}
const char* ModeName(Mode m) { return m == Mode::NoDisplay ? "NoDisplay" : m == Mode::Monitor ? "Scope" : "Fft"; }

// The record's values carry ten significant digits.
constexpr double kRecordDigits = 1e-9;
// The spectrophotometer's request period (seconds): a reading is stamped with its request's deadline.
constexpr double kRequestPeriod = 0.5;
// How long (program's milliseconds) a run with instruments goes: long enough that requests spaced a little
// more than a period apart, stamped a period apart, fall more than a period behind their stamps.
constexpr uint32_t kInstrumentRunMs = 12000;

// Where the program's clock stood while devicesim's clock read some time: each turn of the journey's loop
// asks devicesim its time (whole milliseconds) while the program's tick stands, so that an event devicesim
// recorded is placed between two ticks of the program's. Both clocks are read at events; neither is assumed
// to keep pace with the other.
struct ClockPairs {
    struct Pair {
        uint64_t devicesimUs;  // devicesim's time, its milliseconds in microseconds
        uint32_t tick;         // the program's tick meanwhile
    };
    std::vector<Pair> pairs;

    void Add(uint64_t devicesimUs, uint32_t tick) { pairs.push_back({devicesimUs, tick}); }
    // The program's tick when a line devicesim sent or read at `us` went over the wire (it went after the
    // pair before the last one devicesim answered before `us`, and before the first one devicesim answered
    // at or after it): the earliest and latest it can be. False outside the pairs.
    bool Bracket(uint64_t us, uint32_t* earliest, uint32_t* latest) const {
        size_t before = pairs.size(), after = pairs.size();
        for (size_t k = 0; k < pairs.size(); ++k) {
            if (pairs[k].devicesimUs + 999 < us) before = k;
            if (after == pairs.size() && pairs[k].devicesimUs >= us) after = k;
        }
        if (before == pairs.size() || after == pairs.size()) return false;
        *earliest = pairs[before > 0 ? before - 1 : 0].tick;
        *latest = pairs[after].tick;
        return true;
    }
};

// A signed 16-bit raw count as conversion 1 reads it: the full range is ±20 V.
double PlugAndPlayVolts(double raw) { return double(int16_t(uint16_t(raw))) * 20.0 / 65536.0; }

// How one stored measurement follows from what a device sent: the record's source (its latest stream, or
// the readings and prints sent while the run went) and the value after the sensor's calibration.
struct Expectation {
    Publisher* publisher = nullptr;
    std::string source;
    bool instrument = false;  // readings at the program's request or at the instrument's pace: matched by time
    std::function<double(const testsupport::RecordedLine&)> value;
    double timeResolution = 1e-6;  // of the times on the wire (the Corvix stamps its echoes in 100 us)
    bool atShownRate = true;       // sampled at the interface's rate (an echo comes at the motion rate)
    // How much later than the sample the value is stamped (a distance: when the sound met the object).
    std::function<double(const testsupport::RecordedLine&)> stampedLater = nullptr;
};

// How far a stored value may lie from the one worked out of the record: the measurement's resolution, or else
// the record's ten digits carried through the conversion (a steep calibration widens them).
double ValueTolerance(const Expectation& e, const testsupport::RecordedLine& line, double resolution) {
    const double value = e.value(line);
    testsupport::RecordedLine rounded = line;
    rounded.value = line.value * (1 + kRecordDigits);
    return std::max({resolution, kRecordDigits * std::abs(value), 2 * std::abs(e.value(rounded) - value)});
}

// The plug-and-play motion sensor's echo time (microseconds): the distance at 343 m/s, half the way there
// and back, stamped half the echo after the sample began.
double EchoDistance(const testsupport::RecordedLine& l) { return 343.0 * double(int32_t(l.value)) * 1e-6 / 2; }
double HalfEcho(const testsupport::RecordedLine& l) { return double(int32_t(l.value)) * 1e-6 / 2; }

// The plug-and-play interface (product 5) with one sensor on its first port.
std::vector<std::string> PlugAndPlay(const std::string& sheet, int size, const std::string& values, int periodMs) {
    return {"plug 0 product=5",
            "sensor 0 0 image=$STAGE/datasheets/" + sheet + " size=" + std::to_string(size) + " values=" + values +
                " period=" + std::to_string(periodMs),
            "sensor 0 1 present=0"};
}

const char* const kBalance = "balance COM5 mass=12.5";
const char* const kSpectrophotometer = "spec20d COM4 nm=620 value=0.5";
// The Dorvix on its own USB port, its sine at 0.37 Hz (no rate divides it), an echo of about a metre.
const std::vector<std::string> kDorvixBox = {"dorvix usb0 hz=0.37", "dorvix-echo usb0 5831"};
// The Corvix on the SCSI bus: a sine on A, a ramp on B, an echo of about a metre.
const std::vector<std::string> kCorvixBox = {"corvix 0 0 3 a=sine:3000:20 b=ramp:40 echo=5831"};

class JourneySentIsRecorded : public SetupJourney, public ::testing::WithParamInterface<std::tuple<Source, Mode>> {
protected:
    Source source() const { return std::get<0>(GetParam()); }
    Mode mode() const { return std::get<1>(GetParam()); }

    // The publishers a source's sensor (of that key) made.
    std::vector<Publisher*> OfKey(int key) const {
        std::vector<Publisher*> out;
        for (Publisher* p : Publishers())
            if (p->GetSourceKey() == key) out.push_back(p);
        return out;
    }
    static std::string Units(Publisher* p) {
        ChannelMeasurementInfo axis{};
        if (p->GetDimension(1, &axis) != 0) return "?";
        return WString(axis.units).ToUtf8();
    }
    static std::string Name(Publisher* p) { return WString(p->Description().name).ToUtf8(); }
    static double Resolution(Publisher* p) {
        ChannelMeasurementInfo axis{};
        return p->GetDimension(1, &axis) == 0 ? axis.resolution : 0.0;
    }

    // A plug-and-play sensor: devicesim's interface with it, the program started on it; what each of its
    // measurements is of the raw count sent.
    void StartPlugAndPlay(const std::vector<std::string>& extra = {}, DeviceClock clock = {}) {
        std::vector<std::string> lines;
        switch (source()) {
            case Source::PnpVoltage: lines = PlugAndPlay("Voltage.sds", 2, "sine:8000:40", 50); break;
            case Source::PnpMotion: lines = PlugAndPlay("MotionSensor.sds", 4, "list:5831,6997", 50); break;
            case Source::PnpHeartRate: lines = PlugAndPlay("HeartRate.sds", 2, "pulse:72", 20); break;
            default: lines = PlugAndPlay("Temperature.sds", 2, "sine:2884:600", 500); break;
        }
        lines.insert(lines.end(), extra.begin(), extra.end());
        steppedDevices = !clock.wall;
        Publisher* first = StartWithSensor(lines, clock);
        ASSERT_NE(first, nullptr) << Shown();
        if (!extra.empty()) return;  // only the instruments beside it are compared
        for (Publisher* p : OfKey(first->GetSourceKey())) {
            const std::string units = Units(p);
            Expectation e{p, "usb0/0", false, nullptr};
            if (units == "\u00b0C")
                e.value = [](const testsupport::RecordedLine& l) { return 25.0 * PlugAndPlayVolts(l.value); };
            else if (units == "\u00b0F")
                e.value = [](const testsupport::RecordedLine& l) { return 45.0 * PlugAndPlayVolts(l.value) + 32.0; };
            else if (units == "V")
                e.value = [](const testsupport::RecordedLine& l) { return PlugAndPlayVolts(l.value); };
            else if (units == "m") {
                e.value = EchoDistance;
                e.stampedLater = HalfEcho;
            } else if (units == "m/s") {
                velocity = p;
            } else if (units.empty() && Name(p).find("Pulse signal") != std::string::npos)
                e.value = [](const testsupport::RecordedLine& l) { return l.value; };
            if (e.value) expected.push_back(e);
        }
    }

    // A classic box chosen in the setup window, a voltage sensor, a temperature sensor and a motion sensor
    // placed from the sensor chooser (or none, when only the instruments beside it are compared).
    void StartClassic(bool dorvix, bool sensors, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> lines = dorvix ? kDorvixBox : kCorvixBox;
        lines.insert(lines.end(), extra.begin(), extra.end());
        // The instruments talk on the wall clock while the program waits for their lines; the Dorvix sends what
        // is due by the wall clock whichever devicesim runs on.
        steppedDevices = extra.empty() && !dorvix;
        ASSERT_NO_FATAL_FAILURE(StartDevices(lines, {.wall = !extra.empty(), .scsi = !dorvix}));
        ASSERT_TRUE(StartPlain());
        ASSERT_TRUE(ShowSetup());
        ChooseInterface(dorvix ? ChooseIfaceDlg::kDorvix : ChooseIfaceDlg::kCorvix);
        ASSERT_TRUE(driver.WaitUntil([&] {
            DataSource* classic = driver.Dm()->GetSignalInterface();
            return classic && classic->IsConnected();
        })) << Shown();
        const std::string box = dorvix ? "dorvix:usb0/" : "corvix:0:0:3/";
        // The voltage sensor on A is the one a run needs when only instruments are compared.
        const std::vector<Publisher*> voltage =
            AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor", driver.Dm()->GetSignalInterface());
        ASSERT_FALSE(voltage.empty()) << Shown();
        if (!sensors) return;
        const std::vector<Publisher*> temperature =
            AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor", driver.Dm()->GetSignalInterface());
        ASSERT_FALSE(temperature.empty()) << Shown();
        const std::vector<Publisher*> motion =
            AddSensor(veltrix_texts::kTextSensorKindDigital, u"Motion Sensor", driver.Dm()->GetSignalInterface());
        ASSERT_FALSE(motion.empty()) << Shown();
        const auto word = [](const testsupport::RecordedLine& l) { return l.value; };
        for (Publisher* p : OfKey(voltage[0]->GetSourceKey()))
            if (Units(p) == "V") expected.push_back({p, box + "A", false, word});
        // The temperature sensor amplifies ten times: its channel's volts are the word's over 10, and the
        // database's calibration makes -10 °C of 0 V and 110 °C of 5 V.
        for (Publisher* p : OfKey(temperature[0]->GetSourceKey())) {
            const std::string units = Units(p);
            if (units == "V") expected.push_back({p, box + "B", false, [](const auto& l) { return l.value / 10; }});
            if (units == "\u00b0C")
                expected.push_back({p, box + "B", false, [](const auto& l) { return -10 + 24 * l.value / 10; }});
            if (units == "K")
                expected.push_back(
                    {p, box + "B", false, [](const auto& l) { return -10 + 24 * l.value / 10 + 273.15; }});
        }
        // The motion sensor: the echo time in seconds, and the position at the database's 343 m/s.
        // Both boxes stamp echoes in 100 us (the Dorvix in ticks of its 100 us base period).
        bool echo = false, position = false;
        for (Publisher* p : OfKey(motion[0]->GetSourceKey())) {
            const std::string units = Units(p);
            if (units == "s") {
                echo = true;
                expected.push_back({p, box + "echo", false, [](const auto& l) { return l.value * 1e-6; }, 1e-4, false});
            }
            if (units == "m") {
                position = true;
                expected.push_back(
                    {p, box + "echo", false, [](const auto& l) { return 343.0 * l.value * 1e-6 / 2; }, 1e-4, false});
            }
        }
        EXPECT_TRUE(echo && position) << "the motion sensor's measurements: " << Described(motion[0]);
    }

    // The balance and the spectrophotometer added in the setup window beside the interface in use.
    void AddInstruments(bool balance, bool spectrophotometer) {
        if (balance) {
            const std::vector<Publisher*> mass = AddSensor(veltrix_texts::kTextSensorKindInstruments,
                                                           LoadResString(veltrix_texts::kTextBalance).ToU16());
            ASSERT_FALSE(mass.empty()) << Shown();
            for (Publisher* p : mass) {
                if (Units(p) == "g")
                    expected.push_back({p, "balance:COM5", true, [](const auto& l) { return l.value; }});
                if (Units(p) == "oz")
                    expected.push_back({p, "balance:COM5", true, [](const auto& l) { return l.value / 28.349523125; }});
            }
        }
        if (spectrophotometer) {
            const std::vector<Publisher*> light = AddSensor(veltrix_texts::kTextSensorKindInstruments,
                                                            LoadResString(veltrix_texts::kTextSpectronic20D).ToU16());
            ASSERT_FALSE(light.empty()) << Shown();
            for (Publisher* p : light) {
                const std::string name = Name(p);
                // The reading is sent in the mode the program chose: absorbance, or transmittance in percent.
                const auto absorbance = [](const testsupport::RecordedLine& l) {
                    return l.unit == "A" ? l.value : 2 - std::log10(l.value);
                };
                if (name.find("Absorbance") != std::string::npos)
                    expected.push_back({p, "spec20d:COM4/value", true, absorbance});
                else if (name.find("Transmittance") != std::string::npos)
                    expected.push_back({p, "spec20d:COM4/value", true,
                                        [absorbance](const auto& l) { return 100 * std::pow(10.0, -absorbance(l)); }});
                else if (name.find("Wavelength") != std::string::npos)
                    expected.push_back({p, "spec20d:COM4/nm", true, [](const auto& l) { return l.value; }});
            }
        }
        // Each is found on its port by its driver, then taken by the program's periodic service.
        auto* manager = dynamic_cast<PlindoManager*>(driver.Dm()->GetPlugAndPlay());
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(driver.WaitUntil(
            [&] {
                driver.Advance(JourneyDriver::kStepMs);
                // A balance found on its port is taken (its measurements made active) by the next service.
                for (auto& b : manager->Balances())
                    if (auto* balance = dynamic_cast<OhausBalance*>(b.get());
                        !balance || !balance->Driver().IsConnected())
                        return false;
                for (auto& s : manager->Spectrophotometers())
                    if (!s->IsReady()) return false;
                return manager->Balances().size() == size_t(balance) &&
                       manager->Spectrophotometers().size() == size_t(spectrophotometer);
            },
            30000))
            << Shown() << "; devicesim: " << driver.Devices().Send("status");
    }

    std::string Described(Publisher* any) const {
        std::string out;
        for (Publisher* p : OfKey(any->GetSourceKey())) out += " [" + Name(p) + " (" + Units(p) + ")]";
        return out;
    }

    void SetUpSource() {
        switch (source()) {
            case Source::PnpTemperature:
            case Source::PnpVoltage:
            case Source::PnpMotion:
            case Source::PnpHeartRate: ASSERT_NO_FATAL_FAILURE(StartPlugAndPlay()); break;
            case Source::Dorvix: ASSERT_NO_FATAL_FAILURE(StartClassic(true, true)); break;
            case Source::Corvix: ASSERT_NO_FATAL_FAILURE(StartClassic(false, true)); break;
            case Source::Balance:
            case Source::Spectrophotometer: {
                const bool balance = source() == Source::Balance;
                ASSERT_NO_FATAL_FAILURE(StartPlugAndPlay({balance ? kBalance : kSpectrophotometer}, {.wall = true}));
                ASSERT_TRUE(ShowSetup());
                ASSERT_NO_FATAL_FAILURE(AddInstruments(balance, !balance));
                break;
            }
            case Source::InstrumentsBesideDorvix:
            case Source::InstrumentsBesideCorvix:
                ASSERT_NO_FATAL_FAILURE(
                    StartClassic(source() == Source::InstrumentsBesideDorvix, false, {kBalance, kSpectrophotometer}));
                ASSERT_NO_FATAL_FAILURE(AddInstruments(true, true));
                break;
        }
        ASSERT_FALSE(expected.empty()) << "nothing to compare; " << Shown();
    }

    // devicesim's time now, in microseconds (its "status" answer begins "time <ms>").
    uint64_t DevicesimNowUs() {
        const std::string status = driver.Devices().Send("status");
        return uint64_t(std::strtoull(status.c_str() + 5, nullptr, 10)) * 1000;
    }

    std::vector<Expectation> expected;
    Publisher* velocity = nullptr;  // the plug-and-play motion sensor's, from the distances it derives
    bool steppedDevices = true;     // devicesim's clock moves only with the program's (else: the wall clock)
};

TEST_P(JourneySentIsRecorded, TheStoredRunIsWhatTheDeviceSent) {
    ASSERT_NO_FATAL_FAILURE(SetUpSource());
    switch (mode()) {
        case Mode::NoDisplay: break;
        case Mode::Monitor: ASSERT_NE(OpenDisplay(u"Scope"), nullptr) << Shown(); break;
        case Mode::Fft: ASSERT_NE(OpenDisplay(u"FFT"), nullptr) << Shown(); break;
    }
    std::vector<int> runsBefore;
    for (const Expectation& e : expected) runsBefore.push_back(e.publisher->GetDataSetCount());

    // A kept run with instruments: their readings are placed on the program's clock.
    const bool instruments =
        mode() == Mode::NoDisplay &&
        std::any_of(expected.begin(), expected.end(), [](const Expectation& e) { return e.instrument; });
    ClockPairs pairs;
    const uint64_t startUs = DevicesimNowUs();
    const uint32_t startTick = platform::TickCount();
    pairs.Add(startUs, startTick);
    ASSERT_TRUE(driver.Menu(cmd::kStart)) << Shown();
    // The run's clocks start during the Start's command, while the program's tick stands.
    const uint32_t startedTick = platform::TickCount();
    const ToolbarTimer& clock = driver.Frame()->toolbar.clock;
    const std::u16string clockText = clock.GetText();
    DataSource* running = driver.Dm()->FirstConnectedSource();
    const double shownRate = running ? running->GetSampleRate() : 0.0;
    if (instruments) {
        // The instruments talk on devicesim's wall clock: each turn of the loop pairs its time with the tick.
        EXPECT_TRUE(driver.WaitUntil([&] {
            pairs.Add(DevicesimNowUs(), platform::TickCount());
            return platform::TicksSince(startedTick, platform::TickCount()) >= kInstrumentRunMs;
        })) << Shown();
    } else {
        driver.Advance(3000);
    }
    const bool monitoring = driver.Dm()->InSamplingDisplayMode();
    testsupport::DevicesimRecord record;
    std::string error;
    if (!monitoring) {
        // On devicesim's stepped clock nothing more is sent until time moves: the run holds it all once the
        // program has read it. On the wall clock (the Dorvix, the instruments) it keeps coming: a few samples.
        // The record is asked for only when a stream needs it: the program's clock stands still meanwhile
        // while the instruments' clock goes on.
        const bool streamed = steppedDevices && std::any_of(expected.begin(), expected.end(),
                                                            [](const Expectation& e) { return !e.instrument; });
        if (streamed) {
            ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
        }
        EXPECT_TRUE(driver.WaitUntil([&] {
            if (instruments) pairs.Add(DevicesimNowUs(), platform::TickCount());
            return std::all_of(expected.begin(), expected.end(), [&](const Expectation& e) {
                DataStore* ds = e.publisher->GetCurrentDataSet();
                const size_t want = steppedDevices && !e.instrument ? record.LatestStream(e.source).size() : 2;
                return ds && ds->GetSampleCount() >= std::max<size_t>(want, 2);
            });
        })) << Shown();
    }
    const std::u16string clockWhileRunning = clock.GetText();
    driver.SavePng(driver.Frame(), std::string("journey_sent_") + SourceName(source()) + "_" + ModeName(mode()));
    const uint64_t beforeStopUs = DevicesimNowUs();
    pairs.Add(beforeStopUs, platform::TickCount());
    ASSERT_TRUE(driver.Menu(cmd::kStop)) << Shown();
    const uint32_t stopTick = platform::TickCount();
    const uint64_t stopUs = DevicesimNowUs();
    pairs.Add(stopUs, stopTick);

    // A display that paces the run itself (the Scope, the FFT) makes it a monitor: nothing is kept, and the
    // clock says so while it goes.
    if (mode() != Mode::NoDisplay) {
        EXPECT_TRUE(monitoring);
        EXPECT_EQ(clockWhileRunning, u"Monitoring,\nnot kept") << WString(clockText).ToUtf8();
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(expected[i].publisher->GetDataSetCount(), runsBefore[i]) << Name(expected[i].publisher);
        return;
    }
    ASSERT_FALSE(monitoring) << Shown();
    EXPECT_EQ(clockText, u"Recording\nand kept");

    ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
    for (const Expectation& e : expected) {
        const std::string what = Name(e.publisher) + " (" + Units(e.publisher) + ") from " + e.source;
        SCOPED_TRACE(what);
        ASSERT_EQ(e.publisher->GetDataSetCount(), runsBefore[&e - expected.data()] + 1) << "no run kept";
        const std::vector<double> stored = SamplesOf(e.publisher->GetCurrentDataSet());
        ASSERT_GE(stored.size(), 4u) << Shown();
        const size_t count = stored.size() / 2;
        // Within the measurement's resolution, or the record's ten digits where it gives none.
        const double tolerance = std::max(Resolution(e.publisher), 1e-9);
        if (e.instrument) {
            // Sent while the run went (on devicesim's clock, from the Start to the Stop): each stored reading is
            // one of them, in order, and every one answered before the Stop was picked is stored. An
            // instrument's line carries no time: the program stamps it by its own clock, within the run.
            std::vector<testsupport::RecordedLine> sent;
            size_t settled = 0;
            for (const auto& l : record.lines)
                if (l.source == e.source && (l.what == "sample" || l.what == "reading") && l.timeUs >= startUs &&
                    l.timeUs <= stopUs) {
                    sent.push_back(l);
                    if (l.timeUs < beforeStopUs) ++settled;
                }
            ASSERT_GE(sent.size(), count) << "stored readings the instrument never sent";
            EXPECT_GE(count, settled) << "readings answered before the Stop that the run lost";
            // On the program's clock (the spectrophotometer's stamps) or the interface's (the balance's, by its
            // frames): no later than the run lasted on either.
            const double runLength =
                std::max(double(platform::TicksSince(startTick, stopTick)) * 1e-3, double(stopUs - startUs) * 1e-6) +
                1e-3;
            const bool requested = e.source.rfind("spec20d:", 0) == 0;
            for (size_t n = 0; n < count; ++n) {
                const double value = e.value(sent[n]);
                EXPECT_NEAR(stored[2 * n + 1], value, ValueTolerance(e, sent[n], tolerance)) << n;
                EXPECT_GE(stored[2 * n], n ? stored[2 * n - 2] : 0.0) << n;
                EXPECT_LE(stored[2 * n], runLength) << n << ": stored later than the run's length on its clock";
                if (!requested) continue;
                // A requested reading is stamped with its request's deadline: a whole number of periods, after
                // the one before, and the request went at or after its deadline and before the next one. The
                // record says when devicesim read the request; the pairs place that between two program ticks.
                const double stamp = stored[2 * n];
                const double periods = stamp / kRequestPeriod;
                EXPECT_NEAR(periods, std::round(periods), 1e-6) << n << " at " << stamp;
                if (n > 0) EXPECT_GT(stamp, stored[2 * n - 2]) << n;
                uint32_t earliest = 0, latest = 0;
                ASSERT_TRUE(pairs.Bracket(sent[n].timeUs, &earliest, &latest)) << n;
                const double wentFrom = double(int32_t(earliest - startedTick)) * 1e-3;
                const double wentBy = double(platform::TicksSince(startTick, latest)) * 1e-3;
                EXPECT_LE(stamp, wentBy + 1e-9)
                    << n << ": stamped " << stamp << " s, its request went by " << wentBy << " s on the run's clock";
                EXPECT_GT(stamp + kRequestPeriod, wentFrom)
                    << n << ": stamped " << stamp << " s, its request went after " << wentFrom
                    << " s on the run's clock (a period or more after its stamp)";
            }
            continue;
        }
        // The stream the run started: its samples in order, each stored at its time since the first one, at
        // the rate the program shows.
        const std::vector<testsupport::RecordedLine> sent = record.LatestStream(e.source);
        ASSERT_GE(sent.size(), count) << "stored samples the device never sent";
        // The sample's own time: the stored one less how much later the value is stamped.
        const auto sampleTime = [&](size_t n) {
            return stored[2 * n] - (e.stampedLater ? e.stampedLater(sent[n]) : 0);
        };
        const double period = sampleTime(1) - sampleTime(0);
        if (steppedDevices) {
            EXPECT_EQ(sent.size(), count) << "samples sent during the run that it does not hold";
        } else {
            EXPECT_LE(sent.size() - count, size_t(0.3 / std::max(period, 0.001)) + 2)
                << "samples sent during the run that it does not hold";
        }
        EXPECT_LT(sampleTime(0), period + 1e-6) << "the run lost its first samples";
        if (e.atShownRate) {
            EXPECT_NEAR(period, 1 / shownRate, 1e-6) << "the rate shown is " << shownRate;
        }
        for (size_t n = 0; n < count; ++n) {
            const double value = e.value(sent[n]);
            EXPECT_NEAR(stored[2 * n + 1], value, ValueTolerance(e, sent[n], tolerance))
                << n << " sent " << sent[n].value;
            EXPECT_NEAR(sampleTime(n) - sampleTime(0), double(sent[n].timeUs - sent[0].timeUs) * 1e-6, e.timeResolution)
                << n;
        }
    }
    // The motion sensor's velocity, when the run holds it, follows the distances sent: each the slope
    // between two neighbours, at their middle time, within its resolution.
    if (velocity && velocity->GetCurrentDataSet()) {
        SCOPED_TRACE(Name(velocity));
        const std::vector<testsupport::RecordedLine> sent = record.LatestStream("usb0/0");
        const std::vector<double> stored = SamplesOf(velocity->GetCurrentDataSet());
        ASSERT_GE(stored.size(), 4u) << Shown();
        const size_t count = stored.size() / 2;
        ASSERT_GE(sent.size(), count + 1);
        const auto at = [&](size_t n) { return double(sent[n].timeUs - sent[0].timeUs) * 1e-6 + HalfEcho(sent[n]); };
        for (size_t n = 0; n < count; ++n) {
            const double slope = (EchoDistance(sent[n + 1]) - EchoDistance(sent[n])) / (at(n + 1) - at(n));
            EXPECT_NEAR(stored[2 * n + 1], slope, Resolution(velocity)) << n;
            EXPECT_NEAR(stored[2 * n] - stored[0], (at(n) + at(n + 1)) / 2 - (at(0) + at(1)) / 2, 1e-6) << n;
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

INSTANTIATE_TEST_SUITE_P(
    EverySourceAndMode, JourneySentIsRecorded,
    ::testing::Combine(::testing::Values(Source::PnpTemperature, Source::PnpVoltage, Source::PnpMotion,
                                         Source::PnpHeartRate, Source::Dorvix, Source::Corvix, Source::Balance,
                                         Source::Spectrophotometer, Source::InstrumentsBesideDorvix,
                                         Source::InstrumentsBesideCorvix),
                       ::testing::Values(Mode::NoDisplay, Mode::Monitor, Mode::Fft)),
    [](const ::testing::TestParamInfo<std::tuple<Source, Mode>>& info) {
        return std::string(SourceName(std::get<0>(info.param))) + "_" + ModeName(std::get<1>(info.param));
    });

// The person's Stop between two polls: what the sensor sent since the last poll, the last sample at the very
// moment of the Stop on devicesim's stepped clock, is already in the interface and goes into the run, each
// stored value the one sent, at its time.
class JourneyStopKeepsWhatWasSent : public JourneySentIsRecorded {};

TEST_P(JourneyStopKeepsWhatWasSent, EverySampleSentBeforeTheStopIsInTheRun) {
    ASSERT_NO_FATAL_FAILURE(SetUpSource());
    ASSERT_TRUE(driver.Menu(cmd::kStart)) << Shown();
    driver.Advance(3000);
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
    const auto holdsAllSent = [&] {
        return std::all_of(expected.begin(), expected.end(), [&](const Expectation& e) {
            DataStore* ds = e.publisher->GetCurrentDataSet();
            return ds && ds->GetSampleCount() == record.LatestStream(e.source).size();
        });
    };
    ASSERT_TRUE(driver.WaitUntil(holdsAllSent)) << Shown();
    const std::vector<testsupport::RecordedLine> before = record.LatestStream("usb0/0");
    ASSERT_GE(before.size(), 2u);
    const uint64_t period = before[1].timeUs - before[0].timeUs;
    const size_t polled = before.size();

    // devicesim alone moves on to two more samples, the second due at the Stop (within its millisecond):
    // they reach the interface, and no poll of the program takes them before the Stop.
    const uint64_t lastDue = before.back().timeUs + 2 * period;
    const uint64_t now = DevicesimNowUs();
    ASSERT_LT(now, lastDue - period);
    ASSERT_TRUE(driver.Devices().Step(uint32_t((lastDue - now + 999) / 1000)));
    auto* manager = dynamic_cast<PlindoManager*>(driver.Dm()->GetPlugAndPlay());
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->InterfaceAt(0), nullptr);
    RingBuffer* held = manager->InterfaceAt(0)->Driver().GetRingBuffer(0);
    ASSERT_NE(held, nullptr);
    const size_t sampleBytes = source() == Source::PnpMotion ? 4 : 2;
    ASSERT_TRUE(testsupport::WaitFor("the two samples in the interface",
                                     [&] { return size_t(held->GetCount()) >= 2 * sampleBytes; }));
    for (const Expectation& e : expected) ASSERT_EQ(e.publisher->GetCurrentDataSet()->GetSampleCount(), polled);
    const uint64_t stopUs = DevicesimNowUs();
    ASSERT_TRUE(driver.Menu(cmd::kStop)) << Shown();

    ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
    const std::vector<testsupport::RecordedLine> sent = record.LatestStream("usb0/0");
    ASSERT_EQ(sent.size(), polled + 2);
    EXPECT_LE(stopUs - sent.back().timeUs, 10000u) << "the last sample is sent within 10 ms of the Stop";
    for (const Expectation& e : expected) {
        SCOPED_TRACE(Name(e.publisher) + " (" + Units(e.publisher) + ")");
        const std::vector<double> stored = SamplesOf(e.publisher->GetCurrentDataSet());
        ASSERT_EQ(stored.size() / 2, sent.size()) << "samples sent before the Stop that the run lost";
        const auto sampleTime = [&](size_t n) {
            return stored[2 * n] - (e.stampedLater ? e.stampedLater(sent[n]) : 0);
        };
        const double tolerance = std::max(Resolution(e.publisher), 1e-9);
        for (size_t n = 0; n < sent.size(); ++n) {
            const double value = e.value(sent[n]);
            EXPECT_NEAR(stored[2 * n + 1], value, ValueTolerance(e, sent[n], tolerance)) << n;
            EXPECT_NEAR(sampleTime(n) - sampleTime(0), double(sent[n].timeUs - sent[0].timeUs) * 1e-6, 1e-6) << n;
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

INSTANTIATE_TEST_SUITE_P(PlugAndPlaySensors, JourneyStopKeepsWhatWasSent,
                         ::testing::Combine(::testing::Values(Source::PnpTemperature, Source::PnpMotion),
                                            ::testing::Values(Mode::NoDisplay)),
                         [](const ::testing::TestParamInfo<std::tuple<Source, Mode>>& info) {
                             return std::string(SourceName(std::get<0>(info.param)));
                         });

}  // namespace
}  // namespace journeys
