// Switching interfaces in the setup window while the experiment is kept: the sound card's measurement
// stays in the experiment with what it recorded, but a run of the Dorvix chosen after it records only the
// Dorvix's sensors.
#include <algorithm>
#include <utility>
#include <vector>

#include "VeltrixTexts.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "platform/gui/propsheet.h"
#include "journey_fixture.h"
#include "toolwindows/InterfaceChooser.h"

namespace journeys {
namespace {

class JourneyInterfaceSwitch : public SoundCardJourney {
protected:
    static constexpr uint32_t kSamplingOptions = 32846;
};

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

// After the switch the Sampling Options offer the Dorvix's voltage as a start and a stop condition's
// measurement, not the switched-off sound card's (a condition on it could never fire).
TEST_F(JourneyInterfaceSwitch, TheConditionsOfferNoMeasurementOfTheSwitchedOffSoundCard) {
    ASSERT_NO_FATAL_FAILURE(StartDevices({"dorvix usb0"}));
    ASSERT_TRUE(StartPlain());
    ASSERT_TRUE(ShowSetup());
    ChooseInterface(ChooseIfaceDlg::kSoundCard);
    ASSERT_TRUE(driver.WaitUntil([&] { return Microphone() != nullptr; })) << Shown();
    Publisher* sound = Microphone();
    ASSERT_TRUE(NewDisplay(u"XY Graph")) << Shown();
    driver.AnswerMessage(veltrix_texts::kTextSaveQuestion, 2);
    ASSERT_TRUE(ShowSetup());
    ASSERT_TRUE(ChooseClassicBox(ChooseIfaceDlg::kDorvix)) << Shown();
    const std::vector<Publisher*> voltage =
        AddSensor(veltrix_texts::kTextSensorKindAnalog, u"Voltage Sensor", driver.Dm()->GetSignalInterface());
    ASSERT_EQ(voltage.size(), 1u) << Shown();

    // What each condition page's measurement list offers, as the person opens it.
    std::vector<std::vector<Publisher*>> offered;
    driver.OnDialog<CSamplingOptions>([&](CSamplingOptions& sheet) {
        for (auto [page, list] : {std::pair{1, 1152u}, std::pair{2, 1162u}}) {
            ASSERT_TRUE(sheet.SetActivePage(page));
            platform::gui::PropertyPage* p = sheet.GetActivePage();
            offered.emplace_back();
            const auto count = p->SendDlgItemMessage(list, platform::gui::CB_GETCOUNT);
            for (platform::gui::LRESULT i = 0; i < count; ++i)
                offered.back().push_back(reinterpret_cast<Publisher*>(
                    p->SendDlgItemMessage(list, platform::gui::CB_GETITEMDATA, static_cast<platform::gui::WPARAM>(i))));
        }
        sheet.PressButton(platform::gui::PSBTN_CANCEL);
    });
    ASSERT_TRUE(driver.Menu(kSamplingOptions));
    ASSERT_EQ(offered.size(), 2u);
    for (const std::vector<Publisher*>& list : offered) {
        EXPECT_NE(std::find(list.begin(), list.end(), voltage[0]), list.end()) << "the Dorvix's voltage";
        EXPECT_EQ(std::find(list.begin(), list.end(), sound), list.end()) << "the switched-off sound card's";
    }
}

}  // namespace
}  // namespace journeys
