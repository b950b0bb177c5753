// A run's edges through the running program: for each source (the Dorvix with a temperature sensor on A and its
// output connector; a plug-and-play temperature sensor) and each way a run stops (the Stop key, a run time, a
// count of samples, a data condition), runs that start in each way (at once; after a delay; on a data condition
// already true, or met later; the last three also keeping data from before the start; at once while Experiment >
// Monitor shows the data) are compared with
// devicesim's record: every measurement holds exactly the samples the device sent from the run's start to its
// stop, at their times since the start, and the measurements of one channel hold the same times. A run time that
// falls between two samples ends the run at the first sample at or after it, which the run keeps with every
// sample of its time.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "VeltrixTexts.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/calculator/Calculation.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/propsheet.h"
#include "toolwindows/CalculatorWindow.h"
#include "widgets/ToolbarTimer.h"

namespace journeys {
// A namespace of its own: the unity batches put other journeys' names beside these.
namespace run_edges {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kSamplingOptions = 32846, kMonitor = 32818;
constexpr uint32_t kStartKey = gui::VK_F1 + 8, kStopKey = gui::VK_F1 + 9;  // F9 and F10
// The start and stop pages' controls.
constexpr uint32_t kStartNone = 1148, kStartDelay = 1149, kStartData = 1150, kStartList = 1152, kStartCondition = 1153,
                   kKeepBefore = 1156;
constexpr uint32_t kStopNone = 1158, kStopTime = 1159, kStopData = 1160, kStopList = 1162, kStopCondition = 1163;

enum class Source { Dorvix, PlugAndPlay };
enum class Stop { Key, RunTime, RunTimeBetweenSamples, SampleCount, DataCondition };
enum class Start { AtOnce, Delay, AlreadyTrue, MetLater, FromMonitor };

const char* SourceName(Source s) { return s == Source::Dorvix ? "Dorvix" : "PlugAndPlay"; }
const char* StopName(Stop s) {
    switch (s) {
        case Stop::Key: return "StopKey";
        case Stop::RunTime: return "RunTime";
        case Stop::RunTimeBetweenSamples: return "RunTimeBetweenSamples";
        case Stop::SampleCount: return "SampleCount";
        case Stop::DataCondition: return "DataCondition";
    }
    return "?";
}
const char* StartName(Start s) {
    switch (s) {
        case Start::AtOnce: return "at once";
        case Start::Delay: return "after a delay";
        case Start::AlreadyTrue: return "on a condition already true";
        case Start::MetLater: return "on a condition met later";
        case Start::FromMonitor: return "while monitoring";
    }
    return "?";
}

struct StartKind {
    Start start;
    bool keepBefore;
};
constexpr StartKind kStarts[] = {{Start::AtOnce, false},      {Start::Delay, false},      {Start::Delay, true},
                                 {Start::AlreadyTrue, false}, {Start::AlreadyTrue, true}, {Start::MetLater, false},
                                 {Start::MetLater, true},     {Start::FromMonitor, false}};

// The levels, times and counts a source's runs use: its signal crosses the levels, the counts are reached within
// a few of its cycles.
struct Settings {
    double below;        // a level the condition's measurement is always above
    double middle;       // the level its signal rises and falls through
    double delay;        // seconds
    double keepBefore;   // seconds of data kept from before the start
    double runTime;      // seconds, a whole number of periods
    double betweenTime;  // seconds, between two samples
    double count;        // the sample count the run stops after
    size_t keyAfter;     // samples the run holds after its start when the Stop key is pressed
};

// A measurement the run holds, the stream of devicesim's record it comes from and its value from the sent one.
struct Measured {
    Publisher* publisher = nullptr;
    std::string stream;
    std::function<double(double)> value;
};

// The data conditions as the run applies them: one count of samples in a row for both.
struct ConditionTest {
    int mode = 0;
    double level = 0;
    unsigned counter = 0;
    bool Fires(double v) {
        switch (mode) {
            case kConditionAbove: return v > level;
            case kConditionBelow: return v < level;
            case kConditionRises:
            case kConditionFalls: {
                const bool before = mode == kConditionRises ? v < level : v > level;
                if (counter >= 3 && !before) return true;
                counter = before ? std::min(counter + 1, 3u) : 0;
                return false;
            }
            default: return false;
        }
    }
};

class JourneyRunEdges : public SetupJourney, public ::testing::WithParamInterface<std::tuple<Source, Stop>> {
protected:
    Source source() const { return std::get<0>(GetParam()); }
    Stop stop() const { return std::get<1>(GetParam()); }

    static std::string Units(Publisher* p) {
        ChannelMeasurementInfo axis{};
        return p->GetDimension(1, &axis) == 0 ? WString(axis.units).ToUtf8() : "?";
    }
    static std::string Name(Publisher* p) { return WString(p->Description().name).ToUtf8(); }
    static double Resolution(Publisher* p) {
        ChannelMeasurementInfo axis{};
        return p->GetDimension(1, &axis) == 0 ? axis.resolution : 0.0;
    }
    std::vector<Publisher*> OfKey(int key) const {
        std::vector<Publisher*> out;
        for (Publisher* p : Publishers())
            if (p->GetSourceKey() == key) out.push_back(p);
        return out;
    }

    // The Dorvix (its channels a sine of its own time) chosen in the setup window, a temperature sensor placed on
    // A, the output connector clicked (the generator follows the run): Channel A in volts, the temperature in °C
    // and K, and the output's readback. The conditions test Channel A.
    void SetUpDorvix() {
        ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0"}, {.wall = true}));
        ASSERT_TRUE(StartPlain());
        ASSERT_TRUE(ShowSetup());
        ASSERT_TRUE(ChooseClassicBox(ChooseIfaceDlg::kDorvix)) << Shown();
        const std::vector<Publisher*> temperature =
            AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Temperature Sensor", driver.Dm()->GetSignalInterface());
        ASSERT_FALSE(temperature.empty()) << Shown();
        ASSERT_TRUE(ClickOutputConnector()) << Shown();
        // The sensor amplifies ten times: its channel's volts are the word's over 10, and the database's
        // calibration makes -10 °C of 0 V and 110 °C of 5 V.
        for (Publisher* p : OfKey(temperature[0]->GetSourceKey())) {
            const std::string units = Units(p);
            if (units == "V") {
                measured.push_back({p, "dorvix:usb0/A", [](double w) { return w / 10; }});
                condition = p;
            } else if (units == "\u00b0C") {
                measured.push_back({p, "dorvix:usb0/A", [](double w) { return -10 + 24 * w / 10; }});
            } else if (units == "K") {
                measured.push_back({p, "dorvix:usb0/A", [](double w) { return -10 + 24 * w / 10 + 273.15; }});
            }
        }
        for (Publisher* p : Publishers(driver.Dm()->GetSignalInterface()))
            if (p->GetSourceKey() == SourceKey::SignalOutput)
                measured.push_back({p, "dorvix:usb0/out", [](double w) { return w; }});
        ASSERT_NE(condition, nullptr) << "no Channel A";
        ASSERT_EQ(measured.size(), 4u) << "Channel A, the temperature in °C and K, and the output";
        settings = {-1.0, 0.0, 0.5, 0.3, 1.0, 0.993, 80, 50};
    }

    // devicesim's plug-and-play interface with a temperature sensor whose raw count is a sine of 20 of its
    // half-second periods: °C and °F. The conditions test °C.
    void SetUpPlugAndPlay() {
        Publisher* first = StartWithSensor({"plug 0 product=5",
                                            "sensor 0 0 image=$STAGE/datasheets/Temperature.sds size=2 "
                                            "values=sine:2884:20 period=500",
                                            "sensor 0 1 present=0"});
        ASSERT_NE(first, nullptr) << Shown();
        // A signed 16-bit count as conversion 1 reads it: the full range is ±20 V.
        const auto volts = [](double raw) { return double(int16_t(uint16_t(raw))) * 20.0 / 65536.0; };
        for (Publisher* p : OfKey(first->GetSourceKey())) {
            const std::string units = Units(p);
            if (units == "\u00b0C") {
                measured.push_back({p, "usb0/0", [volts](double raw) { return 25.0 * volts(raw); }});
                condition = p;
            } else if (units == "\u00b0F") {
                measured.push_back({p, "usb0/0", [volts](double raw) { return 45.0 * volts(raw) + 32.0; }});
            }
        }
        ASSERT_NE(condition, nullptr) << "no temperature in °C";
        settings = {-10.0, 22.0, 2.0, 1.5, 4.0, 3.8, 8, 6};
    }

    // Tools > Calculator: a new calculation counting the samples of the condition's measurement; its column.
    void AddSampleCount() {
        ASSERT_TRUE(driver.Menu(cmd::kCalculator));
        gui::FrameWnd* frame = driver.Frame()->ShowCalculator(false);
        ASSERT_NE(frame, nullptr);
        auto* calc = dynamic_cast<CalculatorView*>(frame->GetActiveView());
        ASSERT_NE(calc, nullptr);
        ASSERT_NE(calc->current, nullptr);
        gui::Window* formula = calc->GetDlgItem(CalculatorView::kFormula);
        ASSERT_NE(formula, nullptr);
        formula->SetText(u"n = count([" + WString(condition->Description().name).ToU16() + u"])");
        JourneyDriver::ClickControl(calc, CalculatorView::kAccept);
        driver.Pump();
        counted = calc->current;
        ASSERT_NE(counted, nullptr) << WString(gui::GetDlgItemText(calc, CalculatorView::kStatus)).ToUtf8();
        frame->Send(gui::WM_CLOSE);
        driver.Pump();
    }

    // The entry of a measurement in the sampling options' lists: its name with its units, without empty
    // brackets for data without units (the count).
    static std::u16string ListEntry(Publisher* p) {
        ChannelMeasurementInfo axis{};
        p->GetDimension(1, &axis);
        if (!axis.units[0]) return WString(p->Description().name).ToU16();
        WString text;
        text.FormatId(veltrix_texts::kTextDisplayNameUnits, static_cast<const char16_t*>(p->Description().name),
                      static_cast<const char16_t*>(axis.units));
        return text.ToU16();
    }
    static std::u16string Number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return WString(text).ToU16();
    }

    // Experiment > Sampling Options...: the start and the stop typed and chosen as the person does.
    void SetConditions(const StartKind& start) {
        bool done = false;
        driver.OnDialog<CSamplingOptions>([&](CSamplingOptions& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(1));
            gui::Window* page = sheet.GetActivePage();
            switch (start.start) {
                case Start::AtOnce:
                case Start::FromMonitor:
                    JourneyDriver::ClickControl(page, kStartNone);
                    driver.Pump();
                    break;
                case Start::Delay:
                    JourneyDriver::ClickControl(page, kStartDelay);
                    driver.Pump();
                    driver.Type(Number(settings.delay));
                    break;
                case Start::AlreadyTrue:
                case Start::MetLater: {
                    const bool now = start.start == Start::AlreadyTrue;
                    ASSERT_TRUE(JourneyDriver::SelectLine(page, kStartList, ListEntry(condition)));
                    ASSERT_TRUE(JourneyDriver::SelectLine(
                        page, kStartCondition,
                        LoadResString(now ? veltrix_texts::kTextConditionAbove : veltrix_texts::kTextConditionRisesTo)
                            .ToU16()));
                    JourneyDriver::ClickControl(page, kStartData);
                    driver.Pump();
                    driver.Type(Number(now ? settings.below : settings.middle));
                    break;
                }
            }
            if (start.start != Start::AtOnce && start.start != Start::FromMonitor) {
                if (gui::IsDlgButtonChecked(page, kKeepBefore) == gui::BST_CHECKED) {
                    JourneyDriver::ClickControl(page, kKeepBefore);
                    driver.Pump();
                }
                if (start.keepBefore) {
                    JourneyDriver::ClickControl(page, kKeepBefore);
                    driver.Pump();
                    driver.Type(Number(settings.keepBefore));
                }
            }
            ASSERT_TRUE(sheet.SetActivePage(2));
            page = sheet.GetActivePage();
            switch (stop()) {
                case Stop::Key:
                    JourneyDriver::ClickControl(page, kStopNone);
                    driver.Pump();
                    break;
                case Stop::RunTime:
                case Stop::RunTimeBetweenSamples:
                    JourneyDriver::ClickControl(page, kStopTime);
                    driver.Pump();
                    driver.Type(Number(RunTime()));
                    break;
                case Stop::SampleCount:
                case Stop::DataCondition: {
                    const bool count = stop() == Stop::SampleCount;
                    ASSERT_TRUE(JourneyDriver::SelectLine(page, kStopList, ListEntry(count ? counted : condition)));
                    ASSERT_TRUE(JourneyDriver::SelectLine(
                        page, kStopCondition,
                        LoadResString(count ? veltrix_texts::kTextConditionAbove : veltrix_texts::kTextConditionFallsTo)
                            .ToU16()));
                    JourneyDriver::ClickControl(page, kStopData);
                    driver.Pump();
                    driver.Type(Number(count ? settings.count : settings.middle));
                    break;
                }
            }
            sheet.PressButton(gui::PSBTN_OK);
            done = true;
        });
        ASSERT_TRUE(driver.Menu(kSamplingOptions));
        ASSERT_TRUE(done);
        DataManager* dm = driver.Dm();
        const int startModes[] = {kConditionNone, kConditionTime, kConditionAbove, kConditionRises, kConditionNone};
        ASSERT_EQ(dm->GetStartMode(), startModes[int(start.start)]) << Shown();
        ASSERT_EQ(dm->GetPreTrigger(), start.keepBefore ? settings.keepBefore : 0.0);
        if (Timed()) {
            ASSERT_EQ(dm->GetStopThreshold(), RunTime());
        }
    }

    bool Timed() const { return stop() == Stop::RunTime || stop() == Stop::RunTimeBetweenSamples; }
    double RunTime() const { return stop() == Stop::RunTimeBetweenSamples ? settings.betweenTime : settings.runTime; }

    // Time moves for the devices as for the program until `done` holds.
    testing::AssertionResult After(const std::function<bool()>& done) {
        return driver.WaitUntil([&] {
            driver.Advance(JourneyDriver::kStepMs);
            return done();
        });
    }

    // F9 (from Monitor once the device streams to it); the run until it stops by itself, or until it holds the
    // samples the Stop key waits for, then F10.
    void RunOnce(const StartKind& start) {
        DataManager* dm = driver.Dm();
        const int runsBefore = condition->GetDataSetCount();
        const uint32_t numberBefore = dm->GetLastRunNumber();
        if (start.start == Start::FromMonitor) {
            ASSERT_TRUE(driver.Menu(kMonitor));
            const std::string stream = std::find_if(measured.begin(), measured.end(), [&](const Measured& m) {
                                           return m.publisher == condition;
                                       })->stream;
            ASSERT_TRUE(After([&] {
                testsupport::DevicesimRecord record;
                return dm->InSamplingDisplayMode() && driver.Devices().Record(&record, nullptr) &&
                       record.LatestStream(stream).size() >= 3;
            })) << "the monitor's stream; "
                << Shown();
            ASSERT_EQ(condition->GetDataSetCount(), runsBefore) << "the monitor kept a run";
        }
        driver.Key(kStartKey);
        ASSERT_EQ(condition->GetDataSetCount(), runsBefore + 1) << "F9 began no run; " << Shown();
        ASSERT_EQ(dm->GetLastRunNumber(), numberBefore + 1) << "the run's number";
        ASSERT_FALSE(dm->InSamplingDisplayMode()) << "F9 left the monitor going";
        if (stop() == Stop::Key) {
            ASSERT_TRUE(After([&] {
                DataStore* run = condition->GetCurrentDataSet();
                if (dm->GetRunState() != kRunRecording || !run) return false;
                // Samples from the start on (those kept from before it lie before 0).
                SampleRecord last{};
                return run->GetSampleCount() > 0 && run->GetSample(run->GetSampleCount() - 1, &last) == 0 &&
                       last.values[0] >= double(settings.keyAfter) * Period();
            })) << Shown();
            driver.Key(kStopKey);
        }
        ASSERT_TRUE(After([&] { return dm->GetRunState() == kRunStopped; })) << Shown();
    }
    // The period of the condition's measurement, from what it holds.
    double Period() const {
        DataStore* run = condition->GetCurrentDataSet();
        SampleRecord a{}, b{};
        if (!run || run->GetSampleCount() < 2 || run->GetSample(0, &a) != 0 || run->GetSample(1, &b) != 0) return 1e9;
        return b.values[0] - a.values[0];
    }

    // How far a stored value may lie from the one worked out of the record: the measurement's resolution, or the
    // record's ten digits carried through the sensor's calibration.
    static double Tolerance(const Measured& m, double word) {
        const double value = m.value(word);
        return std::max(
            {Resolution(m.publisher), 1e-9 * std::abs(value), 2 * std::abs(m.value(word * (1 + 1e-9)) - value)});
    }

    // The run just made against devicesim's record.
    void CheckRun(const StartKind& start) {
        testsupport::DevicesimRecord record;
        std::string error;
        ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
        const Measured& tested = *std::find_if(measured.begin(), measured.end(),
                                               [&](const Measured& m) { return m.publisher == condition; });
        const std::vector<testsupport::RecordedLine> sent = record.LatestStream(tested.stream);
        ASSERT_GE(sent.size(), 3u) << "the stream of " << tested.stream;
        const auto at = [&](size_t n) { return double(sent[n].timeUs - sent[0].timeUs) * 1e-6; };
        const auto value = [&](size_t n) { return tested.value(sent[n].value); };

        // Where the run starts: the sample that met the start (its time the run's 0), less what it keeps before.
        size_t origin = 0;
        ConditionTest test;
        if (start.start == Start::Delay) {
            while (origin < sent.size() && at(origin) < settings.delay - 1e-6) ++origin;
        } else if (start.start == Start::AlreadyTrue || start.start == Start::MetLater) {
            test.mode = start.start == Start::AlreadyTrue ? kConditionAbove : kConditionRises;
            test.level = start.start == Start::AlreadyTrue ? settings.below : settings.middle;
            while (origin < sent.size() && !test.Fires(value(origin))) ++origin;
        }
        ASSERT_LT(origin, sent.size()) << "the start was never met in what the device sent";
        size_t first = origin;
        if (start.keepBefore)
            while (first > 0 && at(first - 1) >= at(origin) - settings.keepBefore - 1e-6) --first;
        // Where it stops: the sample that met the stop, or the last one sent before the Stop key.
        size_t last = sent.size() - 1;
        if (Timed()) {
            // The first sample at or after the run time ends the run and is its last.
            last = origin;
            while (last < sent.size() && at(last) - at(origin) < RunTime() - 1e-6) ++last;
            if (stop() == Stop::RunTimeBetweenSamples && last < sent.size()) {
                ASSERT_GT(at(last) - at(origin), RunTime() + 1e-6) << "the run time is a sample's time";
            }
        } else if (stop() == Stop::DataCondition) {
            ConditionTest fall{kConditionFalls, settings.middle};
            last = origin;
            while (last < sent.size() && !fall.Fires(value(last))) ++last;
        } else if (stop() == Stop::SampleCount) {
            // The count's own column says where it passed the count: the run's sample with that time.
            const std::vector<double> counts = SamplesOf(counted->GetCurrentDataSet());
            size_t k = 0;
            while (2 * k + 1 < counts.size() && !(counts[2 * k + 1] > settings.count)) ++k;
            ASSERT_LT(2 * k + 1, counts.size()) << "the count never passed " << settings.count;
            last = first;
            while (last < sent.size() && at(last) - at(origin) < counts[2 * k] - 1e-6) ++last;
        }
        ASSERT_LT(last, sent.size()) << "the stop was never met in what the device sent";

        std::vector<double> times;
        for (const Measured& m : measured) {
            SCOPED_TRACE(Name(m.publisher) + " (" + Units(m.publisher) + ")");
            const std::vector<testsupport::RecordedLine> itsSent = record.LatestStream(m.stream);
            ASSERT_EQ(itsSent.size(), sent.size()) << m.stream << " and " << tested.stream << " in one stream";
            const std::vector<double> stored = SamplesOf(m.publisher->GetCurrentDataSet());
            const size_t count = stored.size() / 2;
            EXPECT_EQ(count, last - first + 1)
                << "sent from the start (" << first << ", " << at(first) - at(origin) << " s) to the stop (" << last
                << ", " << at(last) - at(origin) << " s); held from " << (count ? stored[0] : 0.0) << " s to "
                << (count ? stored[stored.size() - 2] : 0.0) << " s";
            // The first sample held unlike the one sent says it all.
            for (size_t k = 0; k < count && first + k < sent.size(); ++k) {
                const double word = itsSent[first + k].value;
                const bool same = std::abs(stored[2 * k] - (at(first + k) - at(origin))) < 1e-6 &&
                                  std::abs(stored[2 * k + 1] - m.value(word)) <= Tolerance(m, word);
                if (same) continue;
                ADD_FAILURE() << "sample " << k << " held (" << stored[2 * k] << " s, " << stored[2 * k + 1]
                              << "), sent (" << at(first + k) - at(origin) << " s, " << m.value(word) << ")";
                break;
            }
            // The measurements of one channel hold the same times.
            std::vector<double> own;
            for (size_t k = 0; k < count; ++k) own.push_back(stored[2 * k]);
            if (times.empty()) times = own;
            EXPECT_EQ(own, times) << "times unlike the run's other measurements";
        }
        // The count stops the run at its sample past the count: it counted every sample the run holds.
        if (stop() == Stop::SampleCount) {
            const std::vector<double> counts = SamplesOf(counted->GetCurrentDataSet());
            std::vector<double> countTimes;
            for (size_t k = 0; 2 * k + 1 < counts.size(); ++k) countTimes.push_back(counts[2 * k]);
            EXPECT_EQ(countTimes, times) << "the count's times unlike the run's";
            ASSERT_FALSE(counts.empty());
            EXPECT_EQ(counts.back(), settings.count + 1);
        }
    }

    // The source set up, then each start in turn with this stop.
    void EveryStart() {
        ASSERT_NO_FATAL_FAILURE(source() == Source::Dorvix ? SetUpDorvix() : SetUpPlugAndPlay());
        if (stop() == Stop::SampleCount) {
            ASSERT_NO_FATAL_FAILURE(AddSampleCount());
        }
        for (const StartKind& start : kStarts) {
            SCOPED_TRACE(std::string("a run started ") + StartName(start.start) +
                         (start.keepBefore ? ", keeping data from before" : ""));
            ASSERT_NO_FATAL_FAILURE(SetConditions(start));
            ASSERT_NO_FATAL_FAILURE(RunOnce(start));
            ASSERT_NO_FATAL_FAILURE(CheckRun(start));
        }
        EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
        EXPECT_FALSE(driver.Asked(veltrix_texts::kTextSamplingNotStarted));
    }

    std::vector<Measured> measured;
    Publisher* condition = nullptr;  // the measurement the data conditions test
    Publisher* counted = nullptr;    // the calculation that counts its samples
    Settings settings{};
};

TEST_P(JourneyRunEdges, EveryMeasurementHoldsWhatWasSentFromTheStartToTheStop) { EveryStart(); }

INSTANTIATE_TEST_SUITE_P(EverySourceAndStop, JourneyRunEdges,
                         ::testing::Combine(::testing::Values(Source::Dorvix, Source::PlugAndPlay),
                                            ::testing::Values(Stop::Key, Stop::RunTime, Stop::RunTimeBetweenSamples,
                                                              Stop::SampleCount, Stop::DataCondition)),
                         [](const ::testing::TestParamInfo<std::tuple<Source, Stop>>& info) {
                             return std::string(SourceName(std::get<0>(info.param))) + "_" +
                                    StopName(std::get<1>(info.param));
                         });

// A stop while a delayed start still waits (F9 pressed again meanwhile begins no run over it) asks whether to keep
// the empty run: kept, it holds nothing of what the device streamed while it waited (with or without data kept from
// before the start); not kept, it is gone and its number is the next run's. Nothing of the wait is drawn as the
// run's data, not even behind the question, and the run clock shows the run's time, 0, not the time waited. A
// table showing the measurement's runs shows the earlier run's rows while the start waits.
class JourneyStopWhileWaiting : public JourneyRunEdges {
protected:
    // The text the view shows between two fractions of its width, once repainted: its pure black pixels, less
    // those of lines across the part (the frames and the header's rule, whose colour follows the window's focus).
    int TextPixels(gui::Window* view, double from, double to) {
        view->Invalidate(false);
        driver.Pump();
        return TextPixelsShown(view, from, to);
    }
    static int TextPixelsShown(gui::Window* view, double from, double to) {
        const gui::Bitmap picture = view->GetBackingImage();
        const int left = int(from * picture.Width()), right = int(to * picture.Width()), height = picture.Height();
        const auto black = [&](int x, int y) { return picture.GetPixel(x, y) == gui::RGB(0, 0, 0); };
        std::vector<bool> lineRow(size_t(height), false), lineColumn(size_t(std::max(right - left, 0)), false);
        for (int y = 0; y < height; ++y) {
            int n = 0;
            for (int x = left; x < right; ++x) n += black(x, y);
            lineRow[size_t(y)] = 2 * n > right - left;
        }
        for (int x = left; x < right; ++x) {
            int n = 0;
            for (int y = 0; y < height; ++y) n += black(x, y);
            lineColumn[size_t(x - left)] = 2 * n > height;
        }
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = left; x < right; ++x)
                if (black(x, y) && !lineRow[size_t(y)] && !lineColumn[size_t(x - left)]) ++n;
        return n;
    }
};

TEST_P(JourneyStopWhileWaiting, TheRunThatDidNotStartIsKeptEmptyOrGoes) {
    ASSERT_NO_FATAL_FAILURE(source() == Source::Dorvix ? SetUpDorvix() : SetUpPlugAndPlay());
    settings.delay = 1000;  // never reached
    DataManager* dm = driver.Dm();
    const ToolbarTimer& clock = driver.Frame()->toolbar.clock;
    const std::string stream = std::find_if(measured.begin(), measured.end(), [&](const Measured& m) {
                                   return m.publisher == condition;
                               })->stream;
    // An earlier run, few rows long, in a table of the measurement's runs: its column on the left, the waiting
    // run's on the right.
    settings.keyAfter = 4;
    ASSERT_NO_FATAL_FAILURE(SetConditions({Start::AtOnce, false}));
    ASSERT_NO_FATAL_FAILURE(RunOnce({Start::AtOnce, false}));
    const uint32_t earlier = dm->GetLastRunNumber();
    ASSERT_GT(condition->FindDataSet(earlier)->GetSampleCount(), 0u);
    gui::MDIChildWnd* table = OpenDisplayWith(condition, u"Table");
    ASSERT_NE(table, nullptr) << Shown();
    gui::Window* view = table->GetActiveView();

    struct Case {
        bool keepBefore;
        int answer;  // 1 keeps the run, 2 does not
    };
    for (const Case c : {Case{false, 1}, Case{true, 1}, Case{false, 2}}) {
        SCOPED_TRACE(std::string(c.answer == 1 ? "kept" : "not kept") +
                     (c.keepBefore ? ", keeping data from before the start" : ""));
        const bool first = !c.keepBefore && c.answer == 1;
        ASSERT_NO_FATAL_FAILURE(SetConditions({Start::Delay, c.keepBefore}));
        const int runsBefore = condition->GetDataSetCount();
        const uint32_t numberBefore = dm->GetLastRunNumber();
        driver.Key(kStartKey);
        ASSERT_EQ(dm->GetRunState(), kRunWaiting) << Shown();
        ASSERT_TRUE(After([&] {
            testsupport::DevicesimRecord record;
            return driver.Devices().Record(&record, nullptr) && record.LatestStream(stream).size() >= 3 &&
                   condition->GetCurrentDataSet() && condition->GetCurrentDataSet()->GetSampleCount() >= 3;
        })) << "the device's stream while the run waits; "
            << Shown();
        // The earlier run's column while the start waits, to be compared with what it shows once the run stopped.
        const int earlierWhileWaiting = first ? TextPixels(view, 0.0, 0.4) : 0;
        if (first) driver.SavePng(table, std::string("journey_stop_waiting_") + SourceName(source()) + "_waits");
        // F9 again while it waits begins no second run over it.
        driver.Key(kStartKey);
        ASSERT_EQ(dm->GetRunState(), kRunWaiting);
        ASSERT_EQ(condition->GetDataSetCount(), runsBefore + 1) << "F9 again began a run over the waiting one";
        ASSERT_EQ(dm->GetLastRunNumber(), numberBefore + 1);
        // What the question's loop shows once it has nothing left to do: the run's data, the clock and the
        // table (looked at twice, so that it is drawn whole).
        int looks = 0;
        size_t heldWhileAsked = 0;
        double clockWhileAsked = -1;
        int waitingColumnWhileAsked = -1;
        driver.AnswerMessage(veltrix_texts::kTextStopWaitingRun, c.answer);
        driver.WhileAsking(
            veltrix_texts::kTextStopWaitingRun, [] {},
            [&] {
                heldWhileAsked = 0;
                for (const Measured& m : measured)
                    if (DataStore* run = m.publisher->FindDataSet(numberBefore + 1))
                        heldWhileAsked += run->GetSampleCount();
                clockWhileAsked = clock.time;
                waitingColumnWhileAsked = TextPixelsShown(view, 0.5, 0.95);
                if (first && looks == 1)
                    driver.SavePng(table, std::string("journey_stop_waiting_") + SourceName(source()) + "_asked");
                return ++looks >= 2;
            });
        driver.Key(kStopKey);
        ASSERT_EQ(dm->GetRunState(), kRunStopped);
        ASSERT_TRUE(driver.Asked(veltrix_texts::kTextStopWaitingRun)) << Shown();
        EXPECT_EQ(heldWhileAsked, 0u) << "what streamed while the run waited, held behind the question";
        EXPECT_EQ(clockWhileAsked, 0.0) << "the clock behind the question";
        EXPECT_EQ(clock.time, 0.0) << "the clock of a run that never started";
        if (c.answer == 2) {
            EXPECT_EQ(condition->GetDataSetCount(), runsBefore);
            EXPECT_EQ(dm->GetLastRunNumber(), numberBefore);
            continue;
        }
        ASSERT_EQ(condition->GetDataSetCount(), runsBefore + 1);
        EXPECT_EQ(dm->GetLastRunNumber(), numberBefore + 1);
        for (const Measured& m : measured) {
            DataStore* run = m.publisher->FindDataSet(dm->GetLastRunNumber());
            ASSERT_NE(run, nullptr) << Name(m.publisher);
            EXPECT_EQ(run->GetSampleCount(), 0u) << Name(m.publisher) << " (" << Units(m.publisher) << ")";
        }
        if (first) {
            // The table drew nothing of the wait behind the question: its kept empty column looks as it does now.
            driver.SavePng(table, std::string("journey_stop_waiting_") + SourceName(source()) + "_kept");
            EXPECT_EQ(waitingColumnWhileAsked, TextPixels(view, 0.5, 0.95)) << "the waiting run's column";
            EXPECT_EQ(earlierWhileWaiting, TextPixels(view, 0.0, 0.4))
                << "run " << earlier << "'s column while the start waited, and once the run stopped";
        }
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

INSTANTIATE_TEST_SUITE_P(EverySource, JourneyStopWhileWaiting,
                         ::testing::Combine(::testing::Values(Source::Dorvix, Source::PlugAndPlay),
                                            ::testing::Values(Stop::Key)),
                         [](const ::testing::TestParamInfo<std::tuple<Source, Stop>>& info) {
                             return std::string(SourceName(std::get<0>(info.param)));
                         });

}  // namespace
}  // namespace run_edges
}  // namespace journeys
