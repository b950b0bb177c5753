// The Dorvix box's signal output as a teacher uses it: the output connector clicked in the setup window opens
// the signal generator (a sine of 5 V at 1 Hz, Automatic ticked) and gives "Output voltage"; a run records
// the output's readback, which is what devicesim's box put out and the generator's sine, whether the output
// follows the run (Automatic) or was switched on by hand, and the generator shows On while the output runs.
// Two runs in a row with a start delay and a run time, the second after the output was switched on by hand,
// each hold their whole series.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "journey_fixture.h"
#include "platform/gui/propsheet.h"
#include "acquisition/sources/SignalInterface.h"
#include "toolwindows/SignalGenerator.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kSamplingOptions = 32846;
constexpr int kOutputKey = 99;                 // the signal output's measurements
constexpr double kWordVolts = 10.0 / 32767.0;  // one step of the box's words

class JourneySignalOutput : public SetupJourney {
protected:
    // The box (its channels a sine of 1 V at 1 Hz), the interface chosen, a voltage sensor on A and the output
    // connector clicked: the generator's window and the output's measurement.
    void SetUpTheBox() {
        ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0"}, {.wall = true}));
        ASSERT_TRUE(StartPlain());
        ASSERT_TRUE(ShowSetup());
        ASSERT_TRUE(ChooseClassicBox(ChooseIfaceDlg::kDorvix)) << Shown();
        const std::vector<Publisher*> added =
            AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor", driver.Dm()->GetSignalInterface());
        ASSERT_EQ(added.size(), 1u) << Shown();
        voltage = added[0];
        ASSERT_TRUE(ClickOutputConnector()) << Shown();
        for (gui::MDIChildWnd* child : driver.Frame()->Children())
            if (auto* frame = dynamic_cast<SignalGeneratorFrame*>(child))
                generator = dynamic_cast<SignalGeneratorView*>(frame->GetActiveView());
        ASSERT_NE(generator, nullptr) << "no signal generator window";
        for (Publisher* p : Publishers(driver.Dm()->GetSignalInterface()))
            if (p->GetSourceKey() == kOutputKey && WString(p->Description().variableName).ToUtf8() == "outVoltage")
                output = p;
        ASSERT_NE(output, nullptr) << "no Output voltage measurement";
    }
    bool Ticked(uint32_t id) { return gui::IsDlgButtonChecked(generator, id) == gui::BST_CHECKED; }
    // The generator's Automatic unticked and On clicked, as the person switches the output on by hand.
    void SwitchOnByHand() {
        if (Ticked(SignalGeneratorView::kAutomatic)) {
            JourneyDriver::ClickControl(generator, SignalGeneratorView::kAutomatic);
            driver.Pump();
        }
        JourneyDriver::ClickControl(generator, SignalGeneratorView::kOn);
        driver.Pump();
    }
    // The run's Output voltage against devicesim's record of what the box sent on its output readback (the
    // same words, sample by sample) and against a sine of 5 V at 1 Hz: three samples 10 ms apart keep the
    // sine's recurrence (to a few of the words' steps), and its peaks reach 5 V.
    void OutputIsTheSine(DataStore* run) {
        const std::vector<double> samples = SamplesOf(run);
        ASSERT_GE(samples.size(), 2 * 150u);
        testsupport::DevicesimRecord record;
        std::string error;
        ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
        const std::vector<testsupport::RecordedLine> sent = record.LatestStream("dorvix:usb0/out");
        ASSERT_GE(sent.size(), samples.size() / 2);
        for (size_t k = 0; k < samples.size() / 2; ++k)
            ASSERT_NEAR(samples[2 * k + 1], sent[k].value, 1e-9) << "sample " << k;
        const std::vector<testsupport::RecordedLine> amplitude = record.Of("dorvix:usb0/amplitude", "output");
        const std::vector<testsupport::RecordedLine> hertz = record.Of("dorvix:usb0/frequency", "output");
        ASSERT_FALSE(amplitude.empty());
        ASSERT_FALSE(hertz.empty());
        EXPECT_DOUBLE_EQ(amplitude.back().value, 5.0);
        EXPECT_DOUBLE_EQ(hertz.back().value, 1.0);
        const double cosine = std::cos(2 * M_PI * 0.01);
        double peak = 0;
        for (size_t k = 1; k + 1 < samples.size() / 2; ++k) {
            ASSERT_NEAR(samples[2 * k + 2] - samples[2 * k], 0.01, 1e-9) << k;
            ASSERT_NEAR(samples[2 * k - 1] + samples[2 * k + 3], 2 * cosine * samples[2 * k + 1], 4 * kWordVolts) << k;
            peak = std::max(peak, std::fabs(samples[2 * k + 1]));
        }
        EXPECT_NEAR(peak, 5.0, 0.01);
    }
    // Start, until the output's measurement holds `samples`, Stop; the run's Output voltage. The generator's
    // On and Off boxes as they showed during the run.
    DataStore* RecordOutput(uint32_t samples, bool* onWhileRunning, bool* offWhileRunning) {
        if (!driver.Menu(cmd::kStart)) return nullptr;
        EXPECT_TRUE(driver.WaitUntil([&] {
            DataStore* ds = output->GetCurrentDataSet();
            return ds && ds->GetSampleCount() >= samples;
        })) << Shown();
        *onWhileRunning = Ticked(SignalGeneratorView::kOn);
        *offWhileRunning = Ticked(SignalGeneratorView::kOff);
        driver.Menu(cmd::kStop);
        return output->GetCurrentDataSet();
    }

    // Whether devicesim's record says the box's output plays: its last word on the output a waveform started,
    // not a stop or a level of 0 V.
    bool BoxOutputPlays() {
        testsupport::DevicesimRecord record;
        std::string error;
        EXPECT_TRUE(driver.Devices().Record(&record, &error)) << error;
        bool plays = false;
        for (const testsupport::RecordedLine& l : record.lines) {
            if (l.source == "dorvix:usb0/waveform" && l.what == "output") plays = true;
            if (l.source == "dorvix:usb0/output" && l.what == "stop") plays = false;
            if (l.source == "dorvix:usb0/output" && l.what == "output") plays = l.value != 0.0;
        }
        return plays;
    }

    Publisher* voltage = nullptr;
    Publisher* output = nullptr;
    SignalGeneratorView* generator = nullptr;
};

TEST_F(JourneySignalOutput, WithAutomaticTheRunRecordsTheGeneratorsSine) {
    ASSERT_NO_FATAL_FAILURE(SetUpTheBox());
    EXPECT_TRUE(Ticked(SignalGeneratorView::kAutomatic));
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOff));
    bool on = false, off = true;
    DataStore* run = RecordOutput(150, &on, &off);
    ASSERT_NE(run, nullptr) << Shown();
    EXPECT_TRUE(on) << "the generator did not show On while the output ran";
    EXPECT_FALSE(off);
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOff)) << "the output stopped with the run";
    driver.SavePng(driver.Frame(), "journey_signal_output_automatic");
    OutputIsTheSine(run);
}

TEST_F(JourneySignalOutput, SwitchedOnByHandTheRunRecordsTheGeneratorsSine) {
    ASSERT_NO_FATAL_FAILURE(SetUpTheBox());
    SwitchOnByHand();
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOn));
    bool on = false, off = true;
    DataStore* run = RecordOutput(150, &on, &off);
    ASSERT_NE(run, nullptr) << Shown();
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOn)) << "the output switched on by hand stays on after the run";
    OutputIsTheSine(run);
}

// The output switched on by hand, then File > Save As: the save stops the output, and the generator says Off
// (it said On with the output stopped); a run after it records the readback the box sent, the generator's
// On and Off agreeing with devicesim's record at every step.
TEST_F(JourneySignalOutput, ASaveStopsTheOutputAndTheGeneratorSaysSo) {
    ASSERT_NO_FATAL_FAILURE(SetUpTheBox());
    SwitchOnByHand();
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOn));
    EXPECT_TRUE(BoxOutputPlays()) << "switched on by hand";

    const std::filesystem::path file = driver.UserFolder() / "output.vx";
    driver.ChooseFile(file);
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(BoxOutputPlays()) << "the save stops the output";
    EXPECT_FALSE(Ticked(SignalGeneratorView::kOn)) << "the generator says On with the output stopped";
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOff));
    driver.SavePng(driver.Frame(), "journey_signal_output_after_save");

    bool on = true, off = false;
    DataStore* run = RecordOutput(150, &on, &off);
    ASSERT_NE(run, nullptr) << Shown();
    EXPECT_EQ(on, BoxOutputPlays()) << "the generator during the run";
    EXPECT_EQ(off, !BoxOutputPlays());
    const std::vector<double> samples = SamplesOf(run);
    testsupport::DevicesimRecord record;
    std::string error;
    ASSERT_TRUE(driver.Devices().Record(&record, &error)) << error;
    const std::vector<testsupport::RecordedLine> sent = record.LatestStream("dorvix:usb0/out");
    ASSERT_GE(sent.size(), samples.size() / 2);
    for (size_t k = 0; k < samples.size() / 2; ++k) {
        ASSERT_NEAR(samples[2 * k + 1], sent[k].value, 1e-9) << "sample " << k;
        ASSERT_NEAR(samples[2 * k + 1], 0.0, 2 * kWordVolts) << "sample " << k << ": the output was stopped";
    }

    // On by hand again: the output plays, and the generator says so.
    SwitchOnByHand();
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOn));
    EXPECT_TRUE(BoxOutputPlays());
}

// File > Save As with the file dialog cancelled: nothing is saved, and the output switched on by hand plays on,
// the generator saying On; the run after it records the sine (the cancelled save had stopped the output).
TEST_F(JourneySignalOutput, ACancelledSaveLeavesTheOutputPlaying) {
    ASSERT_NO_FATAL_FAILURE(SetUpTheBox());
    SwitchOnByHand();
    EXPECT_TRUE(BoxOutputPlays()) << "switched on by hand";
    ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
    EXPECT_TRUE(driver.Dm()->GetExperimentPath().IsEmpty()) << "the save was cancelled";
    EXPECT_TRUE(BoxOutputPlays()) << "a cancelled save stopped the output";
    EXPECT_TRUE(Ticked(SignalGeneratorView::kOn));
    bool on = false, off = true;
    DataStore* run = RecordOutput(150, &on, &off);
    ASSERT_NE(run, nullptr) << Shown();
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    OutputIsTheSine(run);
}

// The box pulled out and plugged in again while no run went, the output switched on by hand after the replug
// and then before it: the generator's On and Off agree with devicesim's record at every step, no message says a
// run stopped (none ran), and the run after it records the sine the box put out, equal to the record (it
// recorded 0 V, the window saying On).
TEST_F(JourneySignalOutput, ABoxRepluggedWhileIdleTakesTheOutputTheGeneratorShows) {
    ASSERT_NO_FATAL_FAILURE(SetUpTheBox());
    const auto replug = [&] {
        bool ok = false;
        driver.Devices().Send("unplug 0", &ok);
        ASSERT_TRUE(ok);
        driver.Devices().Send("dorvix usb0", &ok);
        ASSERT_TRUE(ok);
        driver.Advance(JourneyDriver::kStepMs);
        // The box plugged in again is a new one, its output stopped: the record starts with it.
        ASSERT_TRUE(driver.Devices().ClearRecord());
    };
    for (const bool onFirst : {false, true}) {
        SCOPED_TRACE(onFirst ? "on by hand, then the replug" : "the replug, then on by hand");
        const size_t shownBefore = driver.Messages().size();
        if (onFirst) {
            SwitchOnByHand();
            EXPECT_TRUE(BoxOutputPlays());
            ASSERT_NO_FATAL_FAILURE(replug());
        } else {
            ASSERT_NO_FATAL_FAILURE(replug());
            SwitchOnByHand();
            EXPECT_TRUE(Ticked(SignalGeneratorView::kOn));
            EXPECT_TRUE(BoxOutputPlays()) << "the generator says On";
        }
        EXPECT_FALSE(driver.HelpWindowShows(veltrix_texts::kTextRunAborted)) << Shown();
        EXPECT_FALSE(driver.HelpWindowShows(veltrix_texts::kTextInterfaceLostDuringRun)) << Shown();

        bool on = false, off = true;
        DataStore* run = RecordOutput(150, &on, &off);
        ASSERT_NE(run, nullptr) << Shown();
        EXPECT_TRUE(on);
        EXPECT_FALSE(off);
        EXPECT_TRUE(BoxOutputPlays()) << "the output switched on by hand stays on after the run";
        EXPECT_TRUE(Ticked(SignalGeneratorView::kOn));
        EXPECT_EQ(driver.Messages().size(), shownBefore) << Shown();
        EXPECT_FALSE(driver.HelpWindowShows(veltrix_texts::kTextRunAborted)) << Shown();
        OutputIsTheSine(run);

        JourneyDriver::ClickControl(generator, SignalGeneratorView::kOff);
        driver.Pump();
        EXPECT_FALSE(BoxOutputPlays());
    }
    EXPECT_EQ(output->GetDataSetCount(), 2);
}

// The box pulled out while no run goes, then On by hand: the box is not there to take the output, so the
// generator says Off, the program says the interface does not answer and shows it as not connected; no
// message says a run stopped (none ran). It said On, and that the run was stopped.
TEST_F(JourneySignalOutput, AnUnpluggedBoxRefusesTheOutputAndTheGeneratorSaysOff) {
    ASSERT_NO_FATAL_FAILURE(SetUpTheBox());
    bool ok = false;
    driver.Devices().Send("unplug 0", &ok);
    ASSERT_TRUE(ok);
    driver.Advance(JourneyDriver::kStepMs);
    SwitchOnByHand();
    ASSERT_TRUE(driver.WaitUntil([&] { return Ticked(SignalGeneratorView::kOff); })) << Shown();
    EXPECT_FALSE(Ticked(SignalGeneratorView::kOn));
    EXPECT_TRUE(driver.Asked(veltrix_texts::kTextInterfaceNoAnswer) ||
                driver.HelpWindowShows(veltrix_texts::kTextInterfaceNoAnswer))
        << Shown();
    EXPECT_FALSE(driver.HelpWindowShows(veltrix_texts::kTextRunAborted)) << Shown();
    EXPECT_FALSE(driver.HelpWindowShows(veltrix_texts::kTextInterfaceLostDuringRun)) << Shown();
    EXPECT_FALSE(driver.Dm()->GetSignalInterface()->IsConnected() &&
                 static_cast<SignalInterface*>(driver.Dm()->GetSignalInterface())->HardwareAnswered())
        << "shown as connected";
}

// Sampling Options: a start delay of 2 s and a run time of 2 s, typed as the person types them. Two runs,
// each waited for until it ends by itself; the second after the output was switched on by hand. Each run
// holds its whole series: 2 s of samples 10 ms apart from 0 s on, on the voltage and the output alike.
TEST_F(JourneySignalOutput, TwoConditionedRunsInARowHoldTheirWholeSeries) {
    ASSERT_NO_FATAL_FAILURE(SetUpTheBox());
    driver.OnDialog<CSamplingOptions>([&](CSamplingOptions& sheet) {
        for (auto [page, choice] : {std::pair{1, 1149u}, std::pair{2, 1159u}}) {
            ASSERT_TRUE(sheet.SetActivePage(page));
            JourneyDriver::ClickControl(sheet.GetActivePage(), choice);
            driver.Pump();
            driver.Type(u"2");
        }
        sheet.PressButton(gui::PSBTN_OK);
    });
    ASSERT_TRUE(driver.Menu(kSamplingOptions));
    ASSERT_EQ(driver.Dm()->GetStartThreshold(), 2.0);
    ASSERT_EQ(driver.Dm()->GetStopThreshold(), 2.0);

    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n == 0 ? "the first run" : "the run after the output switched on by hand");
        if (n == 1) SwitchOnByHand();
        ASSERT_TRUE(driver.Menu(cmd::kStart));
        ASSERT_TRUE(driver.WaitUntil([&] { return driver.Dm()->GetRunState() == kRunStopped; }, 20000)) << Shown();
        for (Publisher* p : {voltage, output}) {
            SCOPED_TRACE(WString(p->Description().name).ToUtf8());
            const std::vector<double> samples = SamplesOf(p->GetCurrentDataSet());
            ASSERT_GE(samples.size(), 2 * 190u) << "the run was cut short";
            EXPECT_NEAR(samples[0], 0.0, 1e-9);
            EXPECT_NEAR(samples[samples.size() - 2], 2.0, 0.02);
            for (size_t k = 1; k < samples.size() / 2; ++k)
                ASSERT_NEAR(samples[2 * k] - samples[2 * k - 2], 0.01, 1e-6) << k;
        }
    }
    EXPECT_EQ(voltage->GetDataSetCount(), 2);
}

}  // namespace
}  // namespace journeys
