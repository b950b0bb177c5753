// The sound analyzer on a workbook page: created from its registered module, given the (simulated)
// microphone as its input, its start/stop button starts a run of the microphone and stops it again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "acquisition/sources/Microphone.h"
#include "widgets/DataDropRecords.h"
#include "app/DisplayItem.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/devices/sound.h"
#include "platform/gui/testing.h"
#include "placed_display.h"
#include "workbook_fixture.h"

namespace {

using workbook_test::Workbook;

class TonelensItem : public Workbook {
protected:
    void SetUp() override {
        sim.SetDevices(true, {{u"Microphone", 0xFFF, 1}});
        sim.SetSignal([](uint64_t frame, uint32_t) {
            return int32_t(std::lround(2500 * std::sin(2 * M_PI * 1000 * double(frame) / 44100)));
        });
        platform::devices::SetSoundBackend(&sim);
        Workbook::SetUp();
        SetWorkbookItemFactory(&displays);
        page = NewWorkbook();
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        if (mic) {
            Dm()->SetDataSources(Dm()->GetSignalInterface(), Dm()->GetPlugAndPlay(), nullptr);
            mic.reset();
        }
        Workbook::TearDown();
        platform::devices::SetSoundBackend(nullptr);
    }
    // The centre of the start/stop button's picture (green triangle or red square) as the page shows it.
    bool FindRunButton(DisplayItem* item, platform::gui::COLORREF colour, int* x, int* y) {
        return display_item_test::FindColourOnPage(page, item, colour, x, y);
    }
    void Click(DisplayItem* item, int x, int y) {
        MouseEvent click{x, y, int(platform::gui::MK_LBUTTON)};
        item->OnButtonDown(click);
        item->OnButtonUp(click);
        platform::gui::testing::RunUntilIdle();
    }

    platform::devices::SimulatedSound sim;
    std::unique_ptr<CMicrophone> mic;
    DisplayItemFactory displays{&factory};
    DisplayContainer* page = nullptr;
};

TEST_F(TonelensItem, ItsStartStopButtonStartsAndStopsAMicrophoneRun) {
    DisplayItem* item = nullptr;
    ASSERT_NO_FATAL_FAILURE(display_item_test::OpenDisplay(page, VX_TONELENS_MODULE, u"Tonelens", u"7",
                                                           u"{253B66AF-F5D7-11D3-8D10-0050DAC7C2BB}", &item));

    // The sound card as the program's microphone source.
    if (!Dm()->GetMicrophone()) {
        mic = std::make_unique<CMicrophone>();
        Dm()->SetDataSources(Dm()->GetSignalInterface(), Dm()->GetPlugAndPlay(), mic.get());
    }
    DataSource* card = Dm()->GetMicrophone();
    ASSERT_NE(card, nullptr);
    Dm()->SetSourceConnected(card, true);
    card->Connect(0);
    Publisher* sound = nullptr;
    for (int i = 0; i < 50 && !sound; ++i) {
        card->Poll();
        for (int m = 0; m < card->MeasurementCount() && !sound; ++m) sound = card->GetMeasurement(m);
    }
    ASSERT_NE(sound, nullptr);
    int x = 0, y = 0;
    EXPECT_FALSE(FindRunButton(item, 0x00A000, &x, &y));  // hidden until the input comes
    ASSERT_EQ(item->AddInputData(MakeDataDropRecord(3, u"", sound, nullptr)), 0);
    ASSERT_TRUE(FindRunButton(item, 0x00A000, &x, &y));

    Click(item, x, y);
    EXPECT_NE(Dm()->GetRunState(), 0);
    sim.Advance(8820);
    platform::gui::testing::RunUntilIdle();
    int sx = 0, sy = 0;
    EXPECT_TRUE(FindRunButton(item, 0x0000C8, &sx, &sy));  // the button shows the run: the stop square
    Click(item, x, y);
    EXPECT_EQ(Dm()->GetRunState(), 0);
    EXPECT_TRUE(FindRunButton(item, 0x00A000, &x, &y));
}

}  // namespace
