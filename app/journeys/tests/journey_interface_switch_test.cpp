// Switching interfaces in the setup window while the experiment is kept: the sound card's measurement
// stays in the experiment with what it recorded, but a run of the Dorvix chosen after it records only the
// Dorvix's sensors.
#include <vector>

#include "VeltrixTexts.h"
#include "journey_fixture.h"
#include "toolwindows/InterfaceChooser.h"

namespace journeys {
namespace {

class JourneyInterfaceSwitch : public SoundCardJourney {};

TEST_F(JourneyInterfaceSwitch, TheSoundCardsMeasurementGetsNoRunOfTheDorvix) {
    ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0"}));
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(ShowSetup());
    ChooseInterface(ChooseIfaceDlg::kSoundCard);
    ASSERT_TRUE(driver.WaitUntil([&] { return Microphone() != nullptr; })) << Shown();
    Publisher* sound = Microphone();
    // A graph page, so that the interface's change keeps the experiment (not saved; kept).
    ASSERT_TRUE(NewDisplay(u"XY Graph")) << Shown();
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);
    ASSERT_TRUE(ShowSetup());
    ASSERT_TRUE(ChooseClassicBox(ChooseIfaceDlg::kDorvix)) << Shown();
    const std::vector<Publisher*> all = Publishers();
    ASSERT_NE(std::find(all.begin(), all.end(), sound), all.end()) << "the sound measurement was not kept";
    const std::vector<Publisher*> voltage =
        AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor", driver.Dm()->GetSignalInterface());
    ASSERT_EQ(voltage.size(), 1u) << Shown();
    ASSERT_NE(RecordRun(voltage[0], 1000, 10), nullptr) << Shown();
    EXPECT_EQ(voltage[0]->GetDataSetCount(), 1);
    EXPECT_EQ(sound->GetDataSetCount(), 0) << "the switched-off sound card got a run";
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
