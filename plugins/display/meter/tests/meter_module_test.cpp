// The Meter display through Meter.so in the test host, as the display item drives it: registration, the
// tool bar, and a live source followed five times a second.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MeterDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestHost.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/gui/testing.h"
#include "platform/gui/window.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

namespace com = platform::com;
namespace reg = platform::registry;

namespace meter_test {
namespace {

std::u16string ReadString(reg::Root root, const std::u16string& key, const char16_t* name = u"") {
    reg::Key k;
    std::u16string value;
    if (reg::Key::Open(root, key, &k) != reg::Status::Ok) return u"<no key>";
    if (k.GetString(name, &value) != reg::Status::Ok) return u"<no value>";
    return value;
}

class MeterHosted : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<testsupport::SettingsSandbox>();
        display_test::SetUserLanguage(u"enu");
        display_test::SetLanguageFolder(VX_STAGE_LANG);
        platform::SetClock(&clock);
        static const bool fonts = [] {
            GetAppearanceManager().Initialize();
            return true;
        }();
        (void)fonts;
        std::string error;
        ASSERT_EQ(com::CallModuleRegistration(VX_METER_MODULE, false, &error), com::S_OK) << error;
        host = std::make_unique<display_test::DisplayHost>(platform::Rect{0, 0, 230, 270});
        ASSERT_EQ(host->Create(CLSID_MeterDisplay), com::S_OK);
    }
    void TearDown() override {
        host->Destroy();
        host.reset();
        com::CoFreeUnusedLibraries();
        platform::SetClock(nullptr);
        sandbox.reset();
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : host->log()) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    platform::ManualClock clock{5000};
    std::unique_ptr<testsupport::SettingsSandbox> sandbox;
    std::unique_ptr<display_test::DisplayHost> host;
};

TEST_F(MeterHosted, RegisteredUnderItsNameWithItsToolBar) {
    const std::u16string clsid = u"CLSID\\{D04A0CF7-0631-11D2-9200-006008C60881}";
    EXPECT_EQ(ReadString(reg::Root::ClassesRoot, clsid), u"MeterDisplay Class");
    EXPECT_EQ(ReadString(reg::Root::ClassesRoot, clsid + u"\\ProgID"), u"MeterDisplay.MeterDisplay.1");
    EXPECT_EQ(ReadString(reg::Root::ClassesRoot, u"MeterDisplay.MeterDisplay\\CurVer"), u"MeterDisplay.MeterDisplay.1");
    EXPECT_EQ(ReadString(reg::Root::ClassesRoot, clsid + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(
        ReadString(reg::Root::CurrentUser, u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\Meter\\CLSID"),
        u"{D04A0CF7-0631-11D2-9200-006008C60881}");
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
    display_test::LiveSource live(u"Thermometer", u"Time", u"s", u"Temperature", u"C");
    live.SetDisplay(host->display());
    int32_t id = -1;
    ASSERT_EQ(host->display()->AddInput(live.handle(), &id, 0), 0);
    host->display()->SetRunState(1);
    host->Paint(host->displayRect());
    platform::gui::testing::RunUntilIdle();
    auto picture = [&] {
        const platform::gui::Bitmap b = host->window()->GetBackingImage();
        uint64_t h = 1469598103934665603ull;
        for (int y = 0; y < b.Height(); y += 2)
            for (int x = 0; x < b.Width(); ++x) h = (h ^ b.GetPixel(x, y)) * 1099511628211ull;
        return h;
    };
    // One second at 100 samples a second across the scale (-1..1): the needle moves only on a redraw.
    int redraws = 0;
    uint64_t last = picture();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(live.AddSample(i / 100.0, -1 + i * 0.02), 0);
        const uint64_t now = picture();
        if (now != last) ++redraws, last = now;
        clock.Advance(10);
    }
    EXPECT_EQ(redraws, 5);
    EXPECT_TRUE(host->SavePng(std::string(VX_METER_TEST_OUT) + "/meter_live.png"));
    host->display()->SetRunState(0);
}

}  // namespace
}  // namespace meter_test
