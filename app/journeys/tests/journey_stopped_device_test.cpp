// A device that stops answering in the middle of a run (devicesim stopped, as a hung box or a stopped
// peer): within three seconds the person is told in the help window that the interface stopped sending,
// the run has stopped, the interface is removed, and the samples recorded so far stay in the experiment.
#include <signal.h>

#include <algorithm>
#include <string>

#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoManager.h"
#include "app/HelpWindow.h"
#include "app/MainFrame.h"
#include "base/LanguageResources.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/clock.h"

namespace journeys {
namespace {

// The most samples any data set of the experiment holds.
uint32_t MostSamples(DataManager* dm) {
    uint32_t most = 0;
    for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p; p = dm->NextPublisher(p, SourceKey::Any))
        for (int i = 0; i < p->GetDataSetCount(); ++i)
            if (DataStore* ds = p->GetDataSet(i)) most = std::max(most, ds->GetSampleCount());
    return most;
}

class JourneyStoppedDevice : public Journey {};

TEST_F(JourneyStoppedDevice, ADeviceThatStopsAnsweringMidRunIsToldWithinThreeSecondsAndItsSamplesStay) {
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    driver.Advance(4000);
    ASSERT_TRUE(driver.WaitUntil([&] {
        DataStore* ds = sensor->GetCurrentDataSet();
        return ds && ds->GetSampleCount() >= 3;
    }));
    ASSERT_EQ(driver.Dm()->GetRunState(), kRunRecording);
    const uint32_t recorded = sensor->GetCurrentDataSet()->GetSampleCount();

    // The program's messages of this kind go to its help window.
    auto* ui = dynamic_cast<UiServicesImpl*>(GetUiServices());
    ASSERT_NE(ui, nullptr);
    // It names the interface and where it is, and says the samples before were kept.
    WString stopped;
    stopped.FormatId(veltrix_texts::kTextDeviceStreamFailed, u"Plindo Voltvane", u"USB");
    const int pid = driver.Devices().Pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const testing::AssertionResult told = driver.WaitUntil([&] { return ui->LastHelpText().View() == stopped.View(); });
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(told) << "the help window says: " << ui->LastHelpText().ToUtf8();
    // The window showing it lies wholly inside the workbook area, tall enough for every wrapped line.
    HelpWindowFrame* help = FindHelpWindowFrame(*driver.Frame());
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->IsVisible());
    platform::gui::Window* client = driver.Frame()->MDIClient();
    const platform::Rect area = client->GetClientRect();
    const platform::Rect placed = client->ScreenToClient(help->GetWindowRect());
    EXPECT_TRUE(placed.left >= area.left && placed.top >= area.top && placed.right <= area.right &&
                placed.bottom <= area.bottom)
        << "help window (" << placed.left << ", " << placed.top << ", " << placed.right << ", " << placed.bottom
        << ") outside the workbook area (" << area.right << " x " << area.bottom << ")";
    HelpWindowView* helpView = help->GetView();
    ASSERT_NE(helpView, nullptr);
    EXPECT_EQ(helpView->text.View(), stopped.View());
    EXPECT_LE(helpView->HeightForText(helpView->GetClientRect().Width()), helpView->GetClientRect().Height());
    driver.SavePng(driver.Frame(), "journey_stopped_device_told");

    // The run stopped and the interface went with the next scan; what was recorded stays.
    auto* plugAndPlay = dynamic_cast<PlindoManager*>(driver.Dm()->GetPlugAndPlay());
    ASSERT_NE(plugAndPlay, nullptr);
    EXPECT_TRUE(driver.WaitUntil([&] { return plugAndPlay->InterfaceCount() == 0; }));
    EXPECT_EQ(driver.Dm()->GetRunState(), kRunStopped);
    EXPECT_GE(MostSamples(driver.Dm()), recorded);
    driver.SavePng(driver.Frame(), "journey_stopped_device");
}

// A Scope paces a monitored run (it asks for the next sweep when one is full): a stream that breaks off ends
// the monitoring all the same, on the program's own clock while no device time passes, whether the interface
// was pulled or its device stopped answering.
class JourneyScopeStream : public Journey, public ::testing::WithParamInterface<bool> {};

TEST_P(JourneyScopeStream, AStreamThatBreaksOffWhileAScopeMonitorsEndsTheMonitoringWithItsMessage) {
    const bool pulled = GetParam();
    Publisher* sensor = StartWithSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_NE(OpenDisplay(u"Scope"), nullptr);
    ASSERT_TRUE(driver.Menu(cmd::kStart));
    ASSERT_TRUE(driver.Dm()->InSamplingDisplayMode());
    driver.Advance(1000);
    ASSERT_EQ(driver.Dm()->GetRunState(), kRunRecording);

    auto* ui = dynamic_cast<UiServicesImpl*>(GetUiServices());
    ASSERT_NE(ui, nullptr);
    WString stopped;
    stopped.FormatId(veltrix_texts::kTextDeviceStreamFailedMonitoring, u"Plindo Voltvane", u"USB");
    const int pid = driver.Devices().Pid();
    if (pulled) {
        bool ok = false;
        driver.Devices().Send("unplug 0", &ok);
        ASSERT_TRUE(ok);
    } else {
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    }
    const uint32_t from = platform::TickCount();
    const testing::AssertionResult ended = driver.WaitUntil(
        [&] { return driver.Dm()->GetRunState() == kRunStopped && ui->LastHelpText().View() == stopped.View(); });
    if (!pulled) {
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
    }
    EXPECT_TRUE(ended) << "run state " << driver.Dm()->GetRunState()
                       << ", the help window says: " << ui->LastHelpText().ToUtf8();
    EXPECT_LT(platform::TicksSince(from, platform::TickCount()), 3000u) << "told within three seconds of its time";
}

INSTANTIATE_TEST_SUITE_P(PulledOrStopped, JourneyScopeStream, ::testing::Bool());

}  // namespace
}  // namespace journeys
