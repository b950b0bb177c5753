// The Corvix picture's slots: placement modes and candidates, tracking, hit tests and connector points.
#include "corvix_test_support.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace {

using corvix_test::CorvixFixture;
using CorvixSlots = CorvixFixture;

// The steps share one driver and build on each other: the plugs and channels taken decide the
// first candidate, and tracking then moves it. The hit tests use their point both ways, taking the
// mouse position in and giving the connector's position back.
TEST_F(CorvixSlots, PlacementTracksAndHits) {
    platform::Point p{}, second{};
    int32_t which = -1;
    // Digital: plugs 1 and 2 taken, plug 3 the candidate.
    driver->SetDigitalChannelShared(0, 1);
    driver->SetDigitalChannelShared(1, 1);
    // Plugs run from 0 to 3, so 4 is refused.
    EXPECT_EQ(driver->SetDigitalChannelShared(4, 1), 606);
    driver->BeginDigitalPlacement();
    p = {1, 1};
    ASSERT_EQ(driver->HitTestDigitalChannel(&p, &second, &which), 0);
    // The point lies away from the plug, yet the candidate is returned, the first plug still free.
    EXPECT_EQ(which, 2);
    EXPECT_EQ(p.x, 108);
    // The next plug's connector, 25 to the right, for sensors that need two plugs.
    EXPECT_EQ(second.x, 133);
    EXPECT_EQ(driver->TrackPlacement(130, 100), corvix::kRedraw);  // plug 4
    // A redraw is asked for only when the candidate changes, so the same point again gives 0.
    EXPECT_EQ(driver->TrackPlacement(130, 100), 0);
    EXPECT_EQ(driver->TrackPlacement(71, 100), 0);  // on the border of plugs 1 and 2: neither
    second = {-1, -1};
    p = {130, 100};
    ASSERT_EQ(driver->HitTestDigitalChannel(&p, &second, &which), 0);
    EXPECT_EQ(which, 3);
    EXPECT_EQ(second.x, -1);  // plug 4 has no next plug
    // Analog: A taken, B the candidate; the output rectangle hits as index 3.
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->BeginAnalogPlacement();
    p = {0, 0};
    ASSERT_EQ(driver->HitTestAnalogChannel(&p, &which), 0);
    EXPECT_EQ(which, 1);
    p = {300, 90};
    ASSERT_EQ(driver->HitTestAnalogChannel(&p, &which), 0);
    // A point on the output wins over the candidate B and is answered with the output's own
    // connector.
    EXPECT_EQ(which, 3);
    EXPECT_EQ(p.x, 291);
    EXPECT_EQ(p.y, 106);
    EXPECT_EQ(driver->TrackPlacement(300, 90), 0);  // the output is not an analog candidate
    // This point is on channel C, so the candidate moves on from B.
    EXPECT_EQ(driver->TrackPlacement(240, 90), corvix::kRedraw);
    ASSERT_EQ(driver->GetOutputConnector(&p, &which), 0);
    EXPECT_EQ(which, 3);
    p = {0, 0};
    // The same point gave the candidate earlier. With no placement under way there is none to fall
    // back on.
    EXPECT_EQ(driver->HitTestAnalogChannel(&p, &which), corvix::kNoConnector);  // placement ended
    EXPECT_EQ(driver->GetAnalogChannelPosition(2, &p), 0);
    EXPECT_EQ(p.x, 240);
    // The positions can be asked for outside a placement. An index out of range is answered with
    // -1 for analog and 606 for digital.
    EXPECT_EQ(driver->GetAnalogChannelPosition(3, &p), -1);
    EXPECT_EQ(driver->GetDigitalChannelPosition(3, &p), 0);
    EXPECT_EQ(p.y, 98);
    EXPECT_EQ(driver->GetDigitalChannelPosition(4, &p), 606);
}

TEST_F(CorvixSlots, TheModelsAnswers) {
    char16_t text[kDriverDescriptionChars] = {};
    ASSERT_EQ(driver->GetDescription(text), 0);
    EXPECT_EQ(std::u16string(text), u"Corvix");
    // The buffer holds two texts, each ending in its own zero: the name at 0 and a longer
    // description at 128. Only the first 17 characters of the second are compared.
    EXPECT_EQ(std::u16string(text + 128).substr(0, 17), u"Corvix interface:");
    int32_t n = -1;
    driver->GetAnalogChannelCount(&n);
    EXPECT_EQ(n, 3);
    driver->GetDigitalChannelCount(&n);
    EXPECT_EQ(n, 4);
    driver->GetCapabilityFlag(&n);
    EXPECT_EQ(n, 1);
    driver->SupportsRemoteLogging(&n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(driver->GetRemoteSetupSize(&n), 3);
    EXPECT_EQ(n, 0);
    int32_t v = -1, c = -1;
    driver->GetOutputCapabilities(&v, &c);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(c, 0);
    // 3 is the answer to calls this model does not offer.
    EXPECT_EQ(driver->StartRemoteLogging(), 3);
    EXPECT_EQ(driver->SendModelCommand1(0), 3);
    EXPECT_EQ(driver->SendModelCommand0(), 3);
}

TEST(CorvixModule, RegistersUnderItsModelKey) {
    namespace reg = platform::registry;
    // Stands before the registration, which writes keys under the current user.
    testsupport::SettingsSandbox sandbox;
    corvix_test::UseLanguageFolder(VX_STAGE_LANG);
    const std::filesystem::path module = std::filesystem::path(VX_DRIVER_PLUGINS) / "CorvixInterface.so";
    // The last argument chooses the direction: false registers the module, true takes the
    // registration back, after which the key can no longer be opened.
    ASSERT_EQ(platform::com::CallModuleRegistration(module, false), platform::com::S_OK);
    const std::u16string key = u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Interface\\Corvix";
    reg::Key k;
    std::u16string value;
    ASSERT_EQ(reg::Key::Open(reg::Root::CurrentUser, key, &k), reg::Status::Ok);
    ASSERT_EQ(k.GetString(u"", &value), reg::Status::Ok);
    EXPECT_EQ(value, u"Version 1.0");
    ASSERT_EQ(reg::Key::Open(reg::Root::CurrentUser, key + u"\\CLSID", &k), reg::Status::Ok);
    ASSERT_EQ(k.GetString(u"", &value), reg::Status::Ok);
    EXPECT_EQ(value, kCorvixDriverClsid);
    EXPECT_EQ(platform::com::CallModuleRegistration(module, true), platform::com::S_OK);
    EXPECT_NE(reg::Key::Open(reg::Root::CurrentUser, key, &k), reg::Status::Ok);
    platform::com::CoFreeUnusedLibraries();
}

// A text passes only if its conversions are exactly the expected ones in the same order, since a
// formatting call would otherwise read arguments that are absent or of another type. %02d counts
// as d and %% as none. A lone % at the end is refused, and so is a text without the expected
// conversion.
TEST(CorvixFormats, OnlyTheExpectedConversions) {
    struct Case {
        const char16_t* format;
        const char* conversions;
        bool ok;
    } cases[] = {
        {u"SCSI %d", "d", true}, {u"Host %02d (100%%)", "d", true},  {u"SCSI %s", "d", false}, {u"SCSI", "d", false},
        {u"%d %d", "d", false},  {u"%s, line %d (%d)", "sdd", true}, {u"50%", "d", false},     {u"%n", "d", false},
    };
    for (const Case& c : cases) EXPECT_EQ(corvix::FormatTakes(c.format, c.conversions), c.ok) << c.conversions;
}

}  // namespace
