// The staged module draws the Corvix picture with the highlights of each placement.
#include <gtest/gtest.h>

#include "corvix_test_support.h"
#include "platform/com.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

namespace com = platform::com;
namespace gui = platform::gui;

namespace {

TEST(CorvixPicture, TheBoxAndItsPlacements) {
    testsupport::SettingsSandbox sandbox;
    corvix_test::UseLanguageFolder(VX_STAGE_LANG);
    ASSERT_EQ(com::CallModuleRegistration(std::filesystem::path(VX_DRIVER_PLUGINS) / "CorvixInterface.so", false),
              com::S_OK);
    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(
        com::CoCreateInstance(CLSID_CorvixInterface, nullptr, 1, com::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
        com::S_OK);
    auto* driver = static_cast<IZarvoInterfaceDriver*>(unknown);
    gui::Bitmap target = gui::Bitmap::Create(330, 150, 32);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(target);
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    const gui::COLORREF grey = gui::RGB(190, 180, 170), connector = gui::RGB(40, 40, 40);
    const gui::COLORREF candidate = gui::RGB(220, 0, 0), other = gui::RGB(40, 120, 200);
    EXPECT_EQ(target.GetPixel(20, 20), grey);
    EXPECT_EQ(target.GetPixel(58, 99), connector);
    EXPECT_EQ(target.GetPixel(183, 91), connector);
    EXPECT_EQ(target.GetPixel(320, 50), gui::RGB(0, 0, 0));  // outside 315 x 140: untouched

    // Digital placement with plug 1 taken: plug 2 is the candidate.
    driver->SetDigitalChannelShared(0, 1);
    driver->BeginDigitalPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    EXPECT_EQ(target.GetPixel(84, 99), candidate);
    EXPECT_EQ(target.GetPixel(58, 99), other);
    EXPECT_EQ(target.GetPixel(133, 98), other);
    EXPECT_EQ(target.GetPixel(183, 91), connector);
    // Analog placement: A is the candidate; the plugs go back to the plain picture.
    driver->BeginAnalogPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    EXPECT_EQ(target.GetPixel(183, 91), candidate);
    EXPECT_EQ(target.GetPixel(212, 91), other);
    EXPECT_EQ(target.GetPixel(58, 99), connector);
    // The output.
    driver->BeginOutputPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    EXPECT_EQ(target.GetPixel(291, 90), gui::RGB(60, 160, 0));
    unknown->Release();
    com::CoFreeUnusedLibraries();
}

}  // namespace
