// The staged module draws the Brovix picture, and while a placement runs the connectors of its kind.
#include <gtest/gtest.h>

#include "brovix_test_support.h"
#include "platform/com.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

namespace com = platform::com;
namespace gui = platform::gui;

namespace {

TEST(BrovixPicture, TheBoxAndItsPlacements) {
    testsupport::SettingsSandbox sandbox;
    brovix_test::UseLanguageFolder(VX_STAGE_LANG);
    ASSERT_EQ(com::CallModuleRegistration(std::filesystem::path(VX_DRIVER_PLUGINS) / "BrovixInterface.so", false),
              com::S_OK);
    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(
        com::CoCreateInstance(CLSID_BrovixInterface, nullptr, 1, com::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
        com::S_OK);
    auto* driver = static_cast<IZarvoInterfaceDriver*>(unknown);
    gui::Bitmap target = gui::Bitmap::Create(240, 120, 32);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(target);
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    const gui::COLORREF body = gui::RGB(225, 225, 228), candidate = gui::RGB(250, 210, 40),
                        other = gui::RGB(160, 160, 170);
    EXPECT_EQ(target.GetPixel(100, 90), body);
    EXPECT_EQ(target.GetPixel(103, 34), gui::RGB(200, 200, 205));  // A's rim, no placement
    EXPECT_EQ(target.GetPixel(230, 50), gui::RGB(0, 0, 0));        // outside 215 x 107: untouched

    // Analog placement with A taken: B is the candidate, A and C the others; the plugs stay as they are.
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->BeginAnalogPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    EXPECT_EQ(target.GetPixel(133, 34), candidate);
    EXPECT_EQ(target.GetPixel(103, 34), other);
    EXPECT_EQ(target.GetPixel(162, 34), other);
    EXPECT_EQ(target.GetPixel(39, 42), gui::RGB(180, 180, 185));

    // Digital placement with plug 1 shared: plug 2 is the candidate.
    driver->EndPlacement();
    driver->SetDigitalChannelShared(0, 1);
    driver->BeginDigitalPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    EXPECT_EQ(target.GetPixel(64, 42), candidate);
    EXPECT_EQ(target.GetPixel(39, 42), other);
    unknown->Release();
    com::CoFreeUnusedLibraries();
}

}  // namespace
