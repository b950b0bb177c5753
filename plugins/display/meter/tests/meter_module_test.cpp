// The Meter display through Meter.so in the test host, as the display item drives it: registration, the
// tool bar, and a live source followed five times a second.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MeterDisplay.h"
#include "display/DisplayTestFixture.h"
#include "platform/com.h"

namespace com = platform::com;

namespace meter_test {
namespace {

class MeterHosted : public display_test::HostedDisplayFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHost(VX_METER_MODULE, VX_STAGE_LANG, CLSID_MeterDisplay, {0, 0, 230, 270}));
    }
};

TEST_F(MeterHosted, RegisteredUnderItsNameWithItsToolBar) {
    ExpectRegistered(
        {u"Meter", u"{D04A0CF7-0631-11D2-9200-006008C60881}", u"MeterDisplay Class", u"MeterDisplay.MeterDisplay.1"});
    // The default bar: automatic scale, remove and options, the options menu without the digits entries.
    const auto& buttons = host->services().buttons;
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].record.key, 10);
    EXPECT_EQ(buttons[1].record.key, 16);
    EXPECT_EQ(buttons[2].record.key, 17);
    for (const auto& item : host->services().menuItems)
        EXPECT_FALSE(item.second.itemId >= 1703 && item.second.itemId <= 1705);
    platform::Rect preferred{}, minimum{};
    host->display()->GetDefaultSize(&preferred, &minimum);
    EXPECT_EQ(preferred, (platform::Rect{0, 0, 230, 270}));
    EXPECT_EQ(minimum, (platform::Rect{0, 0, 60, 20}));
    EXPECT_EQ(host->display()->ExportData(u"x.txt"), kExportByHost);
    EXPECT_EQ(host->display()->ReservedQuery(0, 0), 3);
}

TEST_F(MeterHosted, ALiveSourceMovesTheNeedleAtMostFiveTimesASecond) {
    // Across the scale (-1..1): the needle moves only on a redraw.
    display_test::LiveSource live(u"Thermometer", u"Time", u"s", u"Temperature", u"C");
    ASSERT_NO_FATAL_FAILURE(StartLive(live));
    EXPECT_EQ(RedrawsInOneSecond(live, [](int i) { return -1 + i * 0.02; }), 5);
    EXPECT_TRUE(host->SavePng(std::string(VX_METER_TEST_OUT) + "/meter_live.png"));
    host->display()->SetRunState(0);
}

}  // namespace
}  // namespace meter_test
