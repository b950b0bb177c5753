// Quickdeck's screen when the sensor of a run goes: the interface pulled and plugged in again with a sensor
// it cannot recognise, or the sensor pulled and another one put in. The run stops and keeps what was
// recorded before; the screen says why, shows no reading of a sensor that is gone, and records nothing from
// the port as the old sensor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QuickdeckTexts.h"
#include "acquisition/sources/PlindoSensor.h"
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
    EXPECT_EQ(frame->Message().Text(), ScreenString(qt::kTextNoMeasurement));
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

}  // namespace
