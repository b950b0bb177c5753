// The Digits display through Digits.so in the test host, as the display item drives it: registration,
// the tool bar, and a live source followed five times a second.
#include <cmath>
#include <memory>

#include "digits_test_support.h"
#include "display/DisplayTestFixture.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace com = platform::com;
namespace reg = platform::registry;

namespace digits_test {
namespace {

class DigitsHosted : public display_test::HostedDisplayFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHost(VX_DIGITS_MODULE, VX_STAGE_LANG, CLSID_DigitDisplay, {0, 0, 450, 175}));
    }
};

TEST_F(DigitsHosted, RegisteredUnderItsNameWithoutAThreadingModel) {
    ExpectRegistered({u"Digits", u"{E306A375-7893-11D1-8169-00609730B9EA}", u"DigitDisplay Class",
                      u"DigitDisplay.DigitDisplay.1", nullptr});
    // The default bar: remove and options; size and export as the host asks.
    ASSERT_EQ(host->services().buttons.size(), 2u);
    EXPECT_EQ(host->services().buttons[0].record.key, 16);
    platform::Rect preferred{}, minimum{};
    host->display()->GetDefaultSize(&preferred, &minimum);
    EXPECT_EQ(preferred, (platform::Rect{0, 0, 450, 175}));
    EXPECT_EQ(minimum, (platform::Rect{0, 0, 60, 20}));
    EXPECT_EQ(host->display()->ExportData(u"x.txt"), kExportByHost);
    EXPECT_EQ(host->display()->ReservedQuery(0, 0), 3);
}

TEST_F(DigitsHosted, ALiveSourceIsRedrawnFiveTimesASecond) {
    display_test::LiveSource live(u"Thermometer", u"Time", u"s", u"Temperature", u"C");
    ASSERT_NO_FATAL_FAILURE(StartLive(live));
    const int hostPaints = Count("host:Draw");
    EXPECT_EQ(RedrawsInOneSecond(live, [](int i) { return 20 + i * 0.37; }), 5);
    platform::gui::testing::RunUntilIdle();
    EXPECT_EQ(Count("host:Draw"), hostPaints);  // live samples draw without the host
    EXPECT_TRUE(host->SavePng(std::string(VX_DIGITS_TEST_OUT) + "/digits_live.png"));
    host->display()->SetRunState(0);
}

}  // namespace
}  // namespace digits_test
