// Quickdeck's screen when the sensor of a run goes: the interface pulled and plugged in again with a sensor
// it cannot recognise, or the sensor pulled and another one put in. The run stops and keeps what was
// recorded before; the screen says why, shows no reading of a sensor that is gone, and records nothing from
// the port as the old sensor.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "QuickdeckTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/sources/MeasurementManager.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "datamodel/store/DataStore.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/shell/QuickdeckGenericFrame.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/SensorPanel.h"
#include "devicesim_screen_fixture.h"

namespace {

namespace qt = quickdeck_texts;

class QuickdeckSensorChange : public qdshelltest::ScreenOnDevices<QuickdeckGenericFrame> {
protected:
    // The sensor shown, a run started and holding four samples: the run (null when it did not start).
    void StartARunOfFour(RunSeries** run) {
        ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
        frame->DoAction(QuickdeckFrame::kStartStop);
        *run = frame->Session().CurrentRun();
        ASSERT_NE(*run, nullptr);
        StepUntil(**run, 4);
        ASSERT_GE((*run)->Count(), 4);
    }
};

WString ScreenString(unsigned id) {
    WString t;
    t.LoadString(id);
    return t;
}

// What the sensor check says of a sensor on that port (from 1) of the interface that does not say which it is.
WString NotRecognisedOnPort(int port) {
    WString t;
    t.FormatId(qt::kTextSensorNotRecognisedOnPort, port, ScreenString(qt::kTextInterfaceNameVoltvane).c_str());
    return t;
}

// The run's values are those of devicesim's ramp: each sample one step above the one before.
void ExpectOneRamp(RunSeries& run) {
    ASSERT_GE(run.Count(), 3);
    const double step = run.ValueAt(1) - run.ValueAt(0);
    EXPECT_GT(step, 0);
    for (int i = 1; i < run.Count(); ++i) EXPECT_NEAR(run.ValueAt(i) - run.ValueAt(i - 1), step, 1e-6) << i;
}

TEST_F(QuickdeckSensorChange, AnUnrecognisedSensorAfterThePulledInterfaceIsNeitherShownNorRecorded) {
    ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
    const WString told = NotRecognisedOnPort(1);
    ASSERT_NE(told.ToUtf8().find("port 1 of the"), std::string::npos) << told.ToUtf8();
    RunSeries* run = PullDuringARunAndPlugAnUnrecognisedSensor(4, told);
    ASSERT_NE(run, nullptr);
    ExpectOneRamp(*run);
    const int kept = run->Count();

    // No reading of the sensor that went: the digits and the gauge show none, the panel the sensor not ready.
    EXPECT_TRUE(std::isnan(frame->Digits().Value())) << frame->Digits().Value();
    EXPECT_TRUE(std::isnan(frame->Gauge().Value())) << frame->Gauge().Value();
    EXPECT_FALSE(frame->Gauge().IsPictureHidden());
    ASSERT_NE(frame->Session().CurrentSensor(), nullptr);
    EXPECT_FALSE(frame->Session().CurrentSensor()->IsReady());

    // Start records nothing from the port as the old sensor.
    frame->DoAction(QuickdeckFrame::kStartStop);
    EXPECT_FALSE(frame->Session().IsRunning());
    Tick();
    ASSERT_EQ(frame->Session().Records().size(), 1u);
    EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 1u);
    EXPECT_EQ(run->Count(), kept);

    // Once the sensor says which it is, it is the sensor again and records a run of its own.
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("Temperature.sds") + " size=2 values=ramp:100");
    ASSERT_TRUE(TimerTicksUntil(
        [&] {
            return frame->Session().CurrentSensor() && frame->Session().CurrentSensor()->IsReady() &&
                   frame->Message().Text().IsEmpty();
        },
        60000))
        << frame->Message().Text().ToUtf8();
    dynamic_cast<PlindoSensor*>(frame->Session().CurrentSensor())->SetSamplePeriod(0.1);
    ASSERT_NO_FATAL_FAILURE(RecordRun(3));
    EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 2u);
    EXPECT_EQ(run->Count(), kept);
}

TEST_F(QuickdeckSensorChange, ASensorSwappedDuringARunStopsItWithTheReason) {
    RunSeries* run = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartARunOfFour(&run));

    // Pulled, and a voltage probe put in: devicesim sends nothing more until its clock steps, so the run
    // holds what the temperature sensor sent.
    Control("sensor 0 0 present=0");
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("Voltage.sds") + " size=2 values=ramp:10");
    ASSERT_TRUE(TimerTicksUntil([&] { return !frame->Session().IsRunning(); }, 60000));
    WString reason;
    reason.FormatId(qt::kTextSensorChangedDuringRun, 1, ScreenString(qt::kTextInterfaceNameVoltvane).c_str());
    EXPECT_EQ(frame->Message().Text(), reason);
    ExpectOneRamp(*run);

    // The probe is not the session's temperature sensor: it is not taken for it, and nothing is recorded. The
    // reason stays through the checks that find it until the person acts.
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->LastSensorStatus() == -5; }, 60000));
    EXPECT_EQ(frame->Message().Text(), reason);
    frame->Send(platform::gui::WM_KEYDOWN, kAnyKey, 0);
    // Then the screen names the probe plugged in and the temperature sensor its runs keep to.
    const MeasurementManager* probe = frame->Session().SensorNotTaken();
    ASSERT_NE(probe, nullptr);
    WString other;
    other.FormatId(qt::kTextOtherSensorKind, probe->GetName().c_str(),
                   frame->Session().CurrentSensor()->GetName().c_str());
    EXPECT_EQ(frame->Message().Text(), other);
    EXPECT_NE(other.ToUtf8().find("Voltage"), std::string::npos) << other.ToUtf8();
    EXPECT_EQ(frame->Panel().Name(), WString(u"Temperature Sensor"));
    EXPECT_TRUE(std::isnan(frame->Digits().Value()));
    frame->DoAction(QuickdeckFrame::kStartStop);
    EXPECT_FALSE(frame->Session().IsRunning());
    EXPECT_EQ(frame->Session().Records()[0]->measurements[0]->runs.size(), 1u);
}

// Pulled with nothing put in while its port streams on (what an empty port reads): the run stops at the
// first of those bytes and holds the temperature sensor's ramp alone.
TEST_F(QuickdeckSensorChange, ASensorPulledDuringARunKeepsNothingOfItsEmptyPort) {
    RunSeries* run = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartARunOfFour(&run));

    Control("sensor 0 0 present=0");
    Control("step 1000");
    ASSERT_TRUE(TickUntil([&] { return !frame->Session().IsRunning(); }));
    ExpectOneRamp(*run);
}

TEST_F(QuickdeckSensorChange, APulledSensorsReasonStaysUntilThePersonActs) {
    // The port found is the second: devicesim's bare port answers present without saying which sensor it is.
    PulledSensorsReasonStaysUntilThePersonActs(ScreenString(qt::kTextNoSensor), NotRecognisedOnPort(2));
}

// The motion sensor as devicesim plugs it: echo times of about 1.00 m and 1.20 m in turn.
std::string MotionSensor() {
    return "sensor 0 0 image=" + qdshelltest::StagedSheet("MotionSensor.sds") + " size=4 values=list:5831,6997";
}

// A run holds what the device sent: one sample for each sent, at the times they were sent, and each value
// the one sent (the sensor's conversion of the raw value sent is linear for both sensors here).
void ExpectTheRunHoldsWhatWasSent(RunSeries& run, const std::vector<testsupport::RecordedLine>& sent) {
    ASSERT_GE(sent.size(), 2u);
    ASSERT_EQ(run.Count(), int(sent.size()));
    size_t other = 1;
    while (other < sent.size() && sent[other].value == sent[0].value) ++other;
    ASSERT_LT(other, sent.size()) << "the device sent one value only";
    const double slope = (run.ValueAt(int(other)) - run.ValueAt(0)) / (sent[other].value - sent[0].value);
    for (size_t i = 0; i < sent.size(); ++i) {
        const int k = int(i);
        EXPECT_NEAR(run.ValueAt(k), run.ValueAt(0) + slope * (sent[i].value - sent[0].value), 1e-6) << i;
        // An echo's time is half its own length later than the sample's: at most 0.6 ms apart here.
        EXPECT_NEAR(run.TimeAt(k) - run.TimeAt(0), double(sent[i].timeUs - sent[0].timeUs) * 1e-6, 1e-3) << i;
    }
}

// A stream that breaks off during a run (the interface pulled, or its buffer overflowing while nothing read it)
// stops the run, and the screen says so and why, as it does for a sensor that went; the run keeps its samples.
TEST_F(QuickdeckSensorChange, AStreamThatBreaksOffStopsTheRunWithTheReason) {
    struct Case {
        const char* what;
        std::vector<std::string> commands;
        unsigned text;
        std::vector<std::string> after;  // what leaves the interface pulled for the next case
    };
    const Case cases[] = {
        {"the interface pulled", {"unplug 0"}, qt::kTextDeviceStreamFailed, {}},
        {"the device's buffer overflowed",
         {"overrun 0 on", "step 100"},
         qt::kTextStreamOverran,
         {"overrun 0 off", "unplug 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSeries* run = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartARunOfFour(&run));
        const int kept = run->Count();
        for (const std::string& command : c.commands) Control(command);
        ASSERT_TRUE(TickUntil([&] { return !frame->Session().IsRunning(); }, 60000)) << "the run did not stop";
        WString told;
        if (c.text == qt::kTextDeviceStreamFailed)
            told.FormatId(c.text, ScreenString(qt::kTextInterfaceNameVoltvane).c_str(), u"USB");
        else
            told.FormatId(c.text, ScreenString(qt::kTextInterfaceNameVoltvane).c_str());
        EXPECT_EQ(frame->Message().Text().ToUtf8(), told.ToUtf8());
        EXPECT_EQ(run->Count(), kept);
        // The next case starts from a fresh interface.
        frame->Send(platform::gui::WM_KEYDOWN, kAnyKey, 0);
        for (const std::string& command : c.after) Control(command);
        ASSERT_TRUE(TimerTicksUntil([&] { return frame->LastSensorStatus() == QuickdeckSession::kNoInterface; }));
    }
}

class QuickdeckSensorJourney : public QuickdeckSensorChange {
protected:
    // A click on the screen's button of that action, where a person clicks it.
    void ClickButton(int action) {
        for (int i = 0; i < QuickdeckFrame::kMaxButtons; ++i)
            if (const ScreenButton* b = frame->Button(i); b && b->Action() == action) {
                const platform::Rect r = b->GetRect();
                const auto at = platform::gui::MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                frame->Send(platform::gui::WM_LBUTTONDOWN, platform::gui::MK_LBUTTON, at);
                frame->Send(platform::gui::WM_LBUTTONUP, 0, at);
                return;
            }
        ADD_FAILURE() << "no button of action " << action;
    }
    // Checks until the panel names that sensor and the check found it there and read (status 0).
    ::testing::AssertionResult ShowsTheSensor(const WString& name) {
        return TimerTicksUntil([&] { return frame->Panel().Name() == name && frame->LastSensorStatus() == 0; }, 60000);
    }
    // The screen shows the current sensor's measurement: its name over the graph, its units on the digits.
    void ExpectTheMeasurementShown() {
        EXPECT_FALSE(frame->Session().MeasurementName().IsEmpty());
        EXPECT_EQ(frame->Graph().Title(), frame->Session().MeasurementName());
        EXPECT_EQ(frame->Graph().Units(), frame->Session().MeasurementUnits());
        EXPECT_EQ(frame->Digits().Units(), frame->Session().MeasurementUnits());
        EXPECT_TRUE(frame->Message().Text().IsEmpty()) << frame->Message().Text().ToUtf8();
    }
    // A run of n samples started and stopped by clicks: what devicesim sent for it.
    std::vector<testsupport::RecordedLine> ClickARun(int n) {
        dynamic_cast<PlindoSensor*>(frame->Session().CurrentSensor())->SetSamplePeriod(0.1);
        ClickButton(QuickdeckFrame::kStartStop);
        EXPECT_TRUE(frame->Session().IsRunning());
        RunSeries* run = frame->Session().CurrentRun();
        if (!run) return {};
        EXPECT_EQ(frame->Graph().Run(), run);  // the graph draws the run that is recorded
        StepUntil(*run, n);
        ClickButton(QuickdeckFrame::kStartStop);
        EXPECT_FALSE(frame->Session().IsRunning());
        return Sent();
    }
    std::vector<testsupport::RecordedLine> Sent() {
        testsupport::DevicesimRecord record;
        std::string error;
        EXPECT_TRUE(sim.Record(&record, &error)) << error;
        return record.LatestStream("usb0/0");
    }
};

// A sensor swapped for another with no empty port between, right after its last sample reached the program
// and before the program read it: that sample is in the run with every other the old sensor sent, and none
// of what the new sensor sent after the swap is.
TEST_F(QuickdeckSensorJourney, ASwapRightAfterASampleCameKeepsThatSampleAndNoneOfTheNewSensors) {
    RunSeries* run = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartARunOfFour(&run));
    const int port = dynamic_cast<PlindoSensor*>(frame->Session().CurrentSensor())->GetPort();
    PlindoDriver& driver = frame->Session().CurrentInterface()->Driver();
    ASSERT_TRUE(TickUntil([&] { return run->Count() == int(Sent().size()); }, kStepSampleMs));

    // One more sample, taken in by the link and looked at with its sensor, not yet read by the program.
    Control("step 100");
    ASSERT_TRUE(testsupport::WaitFor("the link to confirm the last sample as the temperature sensor's",
                                     [&] { return driver.ConfirmedBytes(port) > 0; }));
    const std::vector<testsupport::RecordedLine> before = Sent();
    ASSERT_EQ(int(before.size()), run->Count() + 1);

    // Swapped at once, and the new sensor's samples streaming before the program's next read.
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("Voltage.sds") + " size=2 values=ramp:10");
    Control("step 300");
    ASSERT_TRUE(TickUntil([&] { return !frame->Session().IsRunning(); }, 60000));
    EXPECT_GT(Sent().size(), before.size()) << "the new sensor sent nothing during the run";
    WString reason;
    reason.FormatId(qt::kTextSensorChangedDuringRun, 1, ScreenString(qt::kTextInterfaceNameVoltvane).c_str());
    EXPECT_EQ(frame->Message().Text(), reason);
    ExpectTheRunHoldsWhatWasSent(*run, before);
}

// Sensors replaced with no empty port seen between, pulled and put back, between runs and during one: the
// panel names the sensor in the port (the message line the one Quickdeck does not take), and every run saved
// holds what devicesim sent for it.
TEST_F(QuickdeckSensorJourney, SwapsAndReplugsBetweenAndDuringRunsKeepEveryRun) {
    ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
    const WString temperature(u"Temperature Sensor"), motion(u"Motion Sensor");
    ASSERT_TRUE(ShowsTheSensor(temperature));

    // Replaced at once by the motion sensor: its name and its measurement, not the temperature's.
    Control(MotionSensor());
    ASSERT_TRUE(ShowsTheSensor(motion)) << frame->Panel().Name().ToUtf8();
    ExpectTheMeasurementShown();
    EXPECT_EQ(frame->Digits().Units(), WString(u"m"));

    // Pulled and put back before any run: the run then records into the measurement the graph draws.
    Control("sensor 0 0 present=0");
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->LastSensorStatus() < 0; }, 60000));
    Control(MotionSensor());
    ASSERT_TRUE(ShowsTheSensor(motion));
    ExpectTheMeasurementShown();
    std::vector<std::vector<testsupport::RecordedLine>> sent;
    sent.push_back(ClickARun(5));
    {
        SCOPED_TRACE("run 1");
        ExpectTheRunHoldsWhatWasSent(*frame->Session().CurrentRun(), sent.back());
    }

    // Pulled and put back between runs.
    Control("sensor 0 0 present=0");
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->LastSensorStatus() < 0; }, 60000));
    Control(MotionSensor());
    ASSERT_TRUE(ShowsTheSensor(motion));
    sent.push_back(ClickARun(4));

    // Replaced at once by the temperature sensor during a run, its samples streaming on the port before the
    // run's once-a-second look at its sensor: the run stops with the reason and keeps the motion sensor's
    // samples, none of the temperature sensor's.
    ClickButton(QuickdeckFrame::kStartStop);
    ASSERT_TRUE(frame->Session().IsRunning());
    RunSeries* run3 = frame->Session().CurrentRun();
    ASSERT_NE(run3, nullptr);
    StepUntil(*run3, 4);
    sent.push_back(Sent());
    ASSERT_TRUE(TickUntil([&] { return run3->Count() == int(sent.back().size()); }, kStepSampleMs));
    Control("sensor 0 0 image=" + qdshelltest::StagedSheet("Temperature.sds") + " size=2 values=ramp:100");
    Control("step 500");
    ASSERT_TRUE(TimerTicksUntil([&] { return !frame->Session().IsRunning(); }, 60000));
    EXPECT_GT(Sent().size(), sent.back().size()) << "the temperature sensor sent nothing during the run";
    WString reason;
    reason.FormatId(qt::kTextSensorChangedDuringRun, 1, ScreenString(qt::kTextInterfaceNameVoltvane).c_str());
    EXPECT_EQ(frame->Message().Text(), reason);
    {
        SCOPED_TRACE("run 3");
        ExpectTheRunHoldsWhatWasSent(*run3, sent.back());
    }
    // The runs keep to the motion sensor: the temperature sensor in the port is named, and not taken.
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->LastSensorStatus() == QuickdeckSession::kNoneCurrent; }, 60000));
    frame->Send(platform::gui::WM_KEYDOWN, kAnyKey, 0);
    WString other;
    other.FormatId(qt::kTextOtherSensorKind, temperature.c_str(), motion.c_str());
    EXPECT_EQ(frame->Message().Text(), other);
    EXPECT_EQ(frame->Panel().Name(), motion);
    ClickButton(QuickdeckFrame::kStartStop);
    EXPECT_FALSE(frame->Session().IsRunning());

    // The temperature sensor pulled and the motion sensor put back: measured again.
    Control("sensor 0 0 present=0");
    ASSERT_TRUE(TimerTicksUntil([&] { return frame->LastSensorStatus() < 0; }, 60000));
    Control(MotionSensor());
    ASSERT_TRUE(ShowsTheSensor(motion));
    ExpectTheMeasurementShown();
    sent.push_back(ClickARun(3));

    // Saved by its button: every run holds what was sent for it.
    const std::filesystem::path file = dir / "journey.qd";
    dialogs.files = {file.u16string()};
    ClickButton(QuickdeckFrame::kSave);
    QuickdeckContent saved;
    ASSERT_EQ(QuickdeckFile::Load(WString(file.u16string().c_str()), QuickdeckGenericFrame::kProgramKind, -1, &saved),
              QuickdeckFile::kOk);
    ASSERT_EQ(saved.sensors.size(), 1u);
    EXPECT_EQ(saved.sensors[0].sensorId, 1130);
    QuickdeckMeasurement* shown = nullptr;
    for (QuickdeckMeasurement& m : saved.sensors[0].measurements) {
        EXPECT_NE(m.measurementId, -1);
        if (m.measurementId == frame->Session().CurrentMeasurementId()) {
            EXPECT_EQ(shown, nullptr) << "the measurement is in the file twice";
            shown = &m;
        }
    }
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->runs.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("saved run " + std::to_string(i + 1));
        RunSeries run(WString(u"saved"));
        run.Holder() = std::move(shown->runs[i]);
        ExpectTheRunHoldsWhatWasSent(run, sent[i]);
    }
}

}  // namespace
