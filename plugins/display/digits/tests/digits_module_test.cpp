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

using display_test::RegistryText;

class DigitsHosted : public display_test::DisplayModuleFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterModule(VX_DIGITS_MODULE, VX_STAGE_LANG));
        platform::SetClock(&clock);
        display_test::LoadAppearanceFonts();
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 450, 175});
        ASSERT_EQ(host->Create(CLSID_DigitDisplay), com::S_OK);
    }
    void TearDown() override {
        if (host) host->Destroy();
        host.reset();
        platform::SetClock(nullptr);
        DisplayModuleFixture::TearDown();
    }
    int Count(const std::string& prefix) const { return display_test::CountLogged(host->log(), prefix); }
    platform::ManualClock clock{5000};
    std::unique_ptr<display_test::DisplayHost> host;
};

TEST_F(DigitsHosted, RegisteredUnderItsNameWithoutAThreadingModel) {
    const std::u16string clsid = u"CLSID\\{E306A375-7893-11D1-8169-00609730B9EA}";
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, clsid), u"DigitDisplay Class");
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, clsid + u"\\ProgID"), u"DigitDisplay.DigitDisplay.1");
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, u"DigitDisplay.DigitDisplay\\CurVer"),
              u"DigitDisplay.DigitDisplay.1");
    EXPECT_EQ(RegistryText(reg::Root::ClassesRoot, clsid + u"\\InprocServer32", u"ThreadingModel"), u"<no value>");
    EXPECT_EQ(
        RegistryText(reg::Root::CurrentUser, u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Digits\\CLSID"),
        u"{E306A375-7893-11D1-8169-00609730B9EA}");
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
    live.SetDisplay(host->display());
    int32_t id = -1;
    ASSERT_EQ(host->display()->AddInput(live.handle(), &id, 0), 0);
    host->display()->SetRunState(1);
    host->Paint(host->displayRect());
    platform::gui::testing::RunUntilIdle();
    // One second at 100 samples a second, the clock moving with the samples: the window changes only
    // when the display redraws the input.
    auto picture = [&] {
        const platform::gui::Bitmap b = host->window()->GetBackingImage();
        return platform::gui::testing::PicturePrint(b, {0, 0, b.Width(), b.Height()}, 2);
    };
    int redraws = 0;
    const int hostPaints = Count("host:Draw");
    uint64_t last = picture();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(live.AddSample(i / 100.0, 20 + i * 0.37), 0);
        const uint64_t now = picture();
        if (now != last) ++redraws, last = now;
        clock.Advance(10);
    }
    EXPECT_EQ(redraws, 5);
    platform::gui::testing::RunUntilIdle();
    EXPECT_EQ(Count("host:Draw"), hostPaints);  // live samples draw without the host
    EXPECT_TRUE(host->SavePng(std::string(VX_DIGITS_TEST_OUT) + "/digits_live.png"));
    host->display()->SetRunState(0);
}

}  // namespace
}  // namespace digits_test
