// A sensor pulled out of the plug-and-play interface during a run, and another put in (or one put in
// place of it at once): the run stops with a message naming the port and the interface, and keeps what
// the first sensor sent before; the port is read again, the new sensor shows in the data tree and the
// setup window, and the next run records it under its own measurement, not the old one's.
#include <algorithm>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "app/ExperimentWindow.h"
#include "journey_fixture.h"

namespace journeys {
namespace {

class JourneySensorChange : public SetupJourney {
protected:
    // The data tree's top-level entries as the person reads them.
    std::vector<std::string> DataTreeEntries() {
        driver.Pump();
        std::vector<std::string> out;
        ExpFrameWindow* experiment = driver.Frame()->experimentWindow.frame.get();
        ExpWindowTreeCtrl* tree = experiment ? experiment->sections[0].tree : nullptr;
        if (!tree) return out;
        for (auto item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item))
            out.push_back(WString(std::u16string_view(tree->GetItemText(item))).ToUtf8());
        return out;
    }
    // A plug-and-play sensor's publisher (keys from 1000 on) other than `old`'s; null while there is none.
    Publisher* OtherSensor(const Publisher* old) {
        for (Publisher* p = driver.Dm()->NextPublisher(nullptr, SourceKey::Any); p;
             p = driver.Dm()->NextPublisher(p, SourceKey::Any))
            if (p->GetSourceKey() >= 1000 && p->GetSourceKey() != old->GetSourceKey()) return p;
        return nullptr;
    }
    void ChangeDuringARun(bool pulledFirst);
};

// The journey of both changes: the sensor pulled (and seen gone) before the probe is put in, or the probe
// put in its place at once.
void JourneySensorChange::ChangeDuringARun(bool pulledFirst) {
    Publisher* temperature = StartWithSensor();
    DataStore* run = StartRunning(temperature, 3000, 5);
    ASSERT_NE(run, nullptr);
    // devicesim's clock stands while the program's moves on (it steps only with Advance): the run holds
    // what the temperature sensor sent, and nothing comes after the change until the run has stopped.
    const std::vector<double> before = SamplesOf(run);

    const std::string probe = "sensor 0 0 image=" + (JourneyDriver::StageFolder() / "datasheets/Voltage.sds").string() +
                              " size=2 values=ramp:10";
    bool ok = false;
    if (pulledFirst) {
        driver.Devices().Send("sensor 0 0 present=0", &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(driver.WaitUntil([&] { return driver.Dm()->GetRunState() != kRunRecording; })) << Shown();
        driver.Devices().Send(probe, &ok);
    } else {
        driver.Devices().Send(probe, &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(driver.WaitUntil([&] { return driver.Dm()->GetRunState() != kRunRecording; })) << Shown();
    }
    ASSERT_TRUE(ok);

    // Why: the port and the interface, in the help window.
    WString reason;
    reason.FormatId(veltrix_texts::kTextSensorChangedDuringRun, 1,
                    LoadResString(veltrix_texts::kTextInterfaceNameVoltvane).c_str());
    EXPECT_EQ(driver.HelpWindowText(), reason.ToU16()) << Shown();
    // The samples before are kept, as they were sent.
    EXPECT_EQ(temperature->GetCurrentDataSet(), run);
    EXPECT_EQ(SamplesOf(run), before);

    // The port is read again: the voltage probe comes in as a sensor of its own.
    Publisher* voltage = nullptr;
    ASSERT_TRUE(driver.WaitUntil([&] { return (voltage = OtherSensor(temperature)) != nullptr; })) << Shown();
    const std::string voltageName = WString(voltage->Description().name).ToUtf8();
    EXPECT_NE(voltageName.find("Voltage"), std::string::npos) << voltageName;
    const std::vector<std::string> tree = DataTreeEntries();
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(),
                            [](const std::string& e) { return e.find("Voltage") != std::string::npos; }),
              1)
        << testing::PrintToString(tree);
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(),
                            [](const std::string& e) { return e.find("Temperature") != std::string::npos; }),
              1)
        << testing::PrintToString(tree);
    // The setup window shows it on the interface.
    ASSERT_TRUE(ShowSetup());
    bool drawn = false;
    if (const SetupPictureList* entries = view->diagram.Entries())
        for (SetupPicture* e : *entries)
            for (const SetupPictureItem& c : e->items)
                if (c.sourceKey == voltage->GetSourceKey()) {
                    drawn = true;
                    JourneyDriver::Click(view->diagram.ListBox(),
                                         {(c.iconRect[0] + c.iconRect[2]) / 2, (c.iconRect[1] + c.iconRect[3]) / 2});
                    driver.Pump();
                }
    ASSERT_TRUE(drawn) << Shown();
    platform::gui::Window* nameLabel = view->GetDlgItem(SetupWindowView::kSensorName);
    ASSERT_NE(nameLabel, nullptr);
    const std::string shownName = WString(std::u16string_view(nameLabel->GetText())).ToUtf8();
    EXPECT_NE(shownName.find("Voltage"), std::string::npos) << shownName;

    // The next run records the probe under its own measurement; the temperature sensor records nothing.
    DataStore* next = RecordRun(voltage, 2000, 3);
    ASSERT_NE(next, nullptr);
    const std::vector<double> volts = SamplesOf(next);
    ASSERT_GE(volts.size(), 6u);
    // The probe's ramp: never falling, and rising over the run.
    for (size_t i = 3; i < volts.size(); i += 2) EXPECT_GE(volts[i], volts[i - 2]) << i;
    EXPECT_GT(volts.back(), volts[1]);
    for (int i = 0; i < temperature->GetDataSetCount(); ++i)
        if (temperature->GetDataSet(i) != run) {
            EXPECT_EQ(temperature->GetDataSet(i)->GetSampleCount(), 0u) << i;
        }
    EXPECT_EQ(SamplesOf(run), before);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << Shown();
}

// Pulled while a Scope monitors it: the monitoring stops, and the message says nothing of it was kept (none
// of it was) rather than that what was recorded is.
TEST_F(JourneySensorChange, ASensorPulledWhileMonitoredSaysNothingWasKept) {
    Publisher* temperature = StartWithSensor();
    ASSERT_NE(temperature, nullptr) << Shown();
    ASSERT_NE(OpenDisplay(u"Scope"), nullptr) << Shown();
    const int runsBefore = temperature->GetDataSetCount();
    ASSERT_TRUE(driver.Menu(cmd::kStart)) << Shown();
    ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode()) << Shown();
    driver.Advance(1000);
    bool ok = false;
    driver.Devices().Send("sensor 0 0 present=0", &ok);
    ASSERT_TRUE(ok);
    driver.Advance(1000);
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.Dm()->GetRunState() != kRunRecording; })) << Shown();

    WString reason;
    reason.FormatId(veltrix_texts::kTextSensorChangedDuringMonitoring, 1,
                    LoadResString(veltrix_texts::kTextInterfaceNameVoltvane).c_str());
    EXPECT_EQ(driver.HelpWindowText(), reason.ToU16()) << Shown();
    EXPECT_EQ(temperature->GetDataSetCount(), runsBefore) << "a monitored run is not kept";
}

TEST_F(JourneySensorChange, ASensorPulledAndAnotherPutInStopsTheRunAndIsRecordedUnderItsOwnMeasurement) {
    ChangeDuringARun(true);
}

TEST_F(JourneySensorChange, ASensorSwappedAtOnceStopsTheRunAndIsRecordedUnderItsOwnMeasurement) {
    ChangeDuringARun(false);
}

}  // namespace
}  // namespace journeys
