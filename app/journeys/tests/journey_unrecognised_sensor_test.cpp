// A sensor that answers present but does not say which it is (a loose plug, a damaged sensor) while a run
// records: the second interface is plugged again with such sensors. For the next five seconds every click
// on the menu bar opens its menu within half a second of the program's time, the help window says the
// sensor is not recognised, and the other sensor keeps recording; once the sensor answers it is taken in.
#include <optional>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "app/MainFrame.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/clock.h"
#include "platform/gui/menu.h"

namespace journeys {
namespace {

class JourneyUnrecognisedSensor : public SetupJourney {
protected:
    void TearDown() override { platform::gui::SetTrackMenuHook(nullptr); }
};

TEST_F(JourneyUnrecognisedSensor, MenusOpenAtOnceAndTheRunRecordsWhileAPluggedSensorCannotBeIdentified) {
    std::vector<std::string> devices = kTemperatureSensor;
    devices.push_back("plug 1 product=5");
    devices.push_back("sensor 1 0 image=$STAGE/datasheets/Voltage.sds size=2 values=ramp:10");
    devices.push_back("sensor 1 1 present=0");
    Publisher* temperature = StartWithSensor(devices);
    ASSERT_NE(temperature, nullptr);
    auto* plugAndPlay = dynamic_cast<PlindoManager*>(driver.Dm()->GetPlugAndPlay());
    ASSERT_NE(plugAndPlay, nullptr);
    ASSERT_TRUE(driver.WaitUntil([&] { return plugAndPlay->InterfaceCount() == 2; })) << Shown();
    ASSERT_NE(StartRunning(temperature, 4000, 3), nullptr);

    // The second interface is plugged again, its sensors there but not answering which they are.
    bool ok = false;
    driver.Devices().Send("unplug 1", &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(driver.WaitUntil([&] {
        driver.Advance(50);
        return plugAndPlay->InterfaceCount() == 1;
    })) << Shown();
    driver.Devices().Send("plug 1 product=5", &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(driver.WaitUntil([&] {
        driver.Advance(50);
        return plugAndPlay->InterfaceCount() == 2;
    })) << Shown();
    ASSERT_EQ(driver.Dm()->GetRunState(), kRunRecording) << Shown();
    const uint32_t recordedBefore = temperature->GetCurrentDataSet()->GetSampleCount();

    // The person clicks the menu bar's first menu again and again; each opens, then is closed.
    // How long each menu took to open is the program's own time since the click (ProcessorChance): the
    // program's clock follows real time here, and a loaded machine that keeps the program from running would
    // count in it.
    bool opened = false;
    std::optional<testsupport::ProcessorChance> sinceClick;
    uint64_t openedAfterMs = 0;
    platform::gui::SetTrackMenuHook([&](platform::gui::MenuTracker& tracker) {
        opened = true;
        openedAfterMs = sinceClick->Sample();
        tracker.Cancel();
    });
    CMainFrame* frame = driver.Frame();
    const platform::Rect file = frame->MenuBarItemRect(0);
    ASSERT_FALSE(file.IsEmpty());
    const platform::Point at{(file.left + file.right) / 2, (file.top + file.bottom) / 2};
    const uint32_t start = platform::TickCount();
    // Five seconds of the program's time, and ten clicks at least however few fit in them on a loaded machine.
    for (int clicks = 0; clicks < 10 || platform::TicksSince(start, platform::TickCount()) < 5000; ++clicks) {
        opened = false;
        sinceClick.emplace();
        JourneyDriver::Click(frame, at);
        // The program's time moves on in small steps (its timers, the scan and the tries run) until the menu
        // is up.
        ASSERT_TRUE(driver.WaitUntil([&] {
            if (!opened) driver.Advance(10);
            return opened;
        })) << "click "
            << clicks << "; " << Shown();
        EXPECT_LT(openedAfterMs, 500u) << "click " << clicks << ": " << sinceClick->Said();
        driver.Advance(240);
    }
    platform::gui::SetTrackMenuHook(nullptr);

    // The person is told which ports hold sensors that are not recognised (both of the plugged interface's);
    // the run goes on recording.
    EXPECT_TRUE(driver.HelpWindowShows(veltrix_texts::kTextSensorsNotRecognised))
        << WString(std::u16string_view(driver.HelpWindowText())).ToUtf8() << "; " << Shown();
    driver.SavePng(frame, "journey_unrecognised_sensor");
    EXPECT_EQ(driver.Dm()->GetRunState(), kRunRecording);
    EXPECT_GE(temperature->GetCurrentDataSet()->GetSampleCount(), recordedBefore + 4) << Shown();

    // The sensor starts answering: it is taken in.
    driver.Devices().Send("sensor 1 0 image=" + (JourneyDriver::StageFolder() / "datasheets/Voltage.sds").string() +
                              " size=2 values=ramp:10",
                          &ok);
    ASSERT_TRUE(ok);
    PlindoInterface* second = nullptr;
    EXPECT_TRUE(driver.WaitUntil([&] {
        driver.Advance(50);
        for (int i = 0; i < plugAndPlay->InterfaceCount(); ++i)
            if (plugAndPlay->InterfaceAt(i)->DeviceIndex() == 1) second = plugAndPlay->InterfaceAt(i);
        return second && second->PortSensorId(0) != 0;
    })) << Shown();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->IsSensorUnrecognised(0));
    ASSERT_TRUE(driver.Menu(cmd::kStop));
}

// Started with a sensor on port 2 that is there but does not say which it is: the notice of a start
// without sensors and the help window say the same, naming the port and the interface.
TEST_F(JourneyUnrecognisedSensor, AtTheStartTheNoticeAndTheHelpWindowAgreeOnPortAndInterface) {
    StartDevices({"plug 0 product=5", "sensor 0 0 present=0"});
    driver.MarkStartedBefore();
    driver.SetStartupDialog(false, kStartNone);
    RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);
    ASSERT_TRUE(driver.Start({u"/newexp"}));
    WString told;
    told.FormatId(veltrix_texts::kTextSensorNotRecognised, 2,
                  LoadResString(veltrix_texts::kTextInterfaceNameVoltvane).c_str());
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.FindMessage(veltrix_texts::kTextSensorNotRecognised); }))
        << Shown();
    EXPECT_EQ(driver.FindMessage(veltrix_texts::kTextSensorNotRecognised)->text, told.ToU16());
    EXPECT_EQ(driver.HelpWindowText(), told.ToU16());
    EXPECT_FALSE(driver.Asked(veltrix_texts::kTextNoSensorFound)) << Shown();
}

// Started with sensors on ports 1 and 2 that are there but do not say which they are: the notice names both
// ports, and once it is answered the help window and the setup picture, where it asks for sensors, go on
// saying so (the notice named port 1 only, and after it nothing said a sensor was there).
TEST_F(JourneyUnrecognisedSensor, BothPortsAreNamedAndStaySaidAfterTheNotice) {
    StartDevices({"plug 0 product=5", "sensor 0 0", "sensor 0 1"});
    driver.MarkStartedBefore();
    driver.SetStartupDialog(false, kStartNone);
    RegistryWriteString(kLastInterfaceKey, kPlugAndPlayInterface, nullptr, HKEY_CURRENT_USER);
    ASSERT_TRUE(driver.Start({u"/newexp"}));
    WString told;
    told.FormatId(veltrix_texts::kTextSensorsNotRecognised, u"1, 2",
                  LoadResString(veltrix_texts::kTextInterfaceNameVoltvane).c_str());
    ASSERT_TRUE(driver.WaitUntil([&] { return driver.FindMessage(veltrix_texts::kTextSensorsNotRecognised); }))
        << Shown();
    const ShownMessage* notice = driver.FindMessage(veltrix_texts::kTextSensorsNotRecognised);
    EXPECT_EQ(notice->text, told.ToU16());
    EXPECT_EQ(notice->answer, 1) << "answered OK";
    driver.Advance(1000);
    EXPECT_EQ(driver.HelpWindowText(), told.ToU16()) << "after the notice was answered";

    ASSERT_TRUE(ShowSetup());
    driver.Pump();
    const SetupPictureList* pictures = view->diagram.Entries();
    ASSERT_NE(pictures, nullptr);
    ASSERT_EQ(pictures->size(), 1u);
    EXPECT_EQ(pictures->front()->note.ToU16(), told.ToU16()) << "what the setup picture says of the ports";
    driver.SavePng(driver.Frame(), "journey_unrecognised_sensors_setup");
}

}  // namespace
}  // namespace journeys
