// The staged module draws the Ardix picture with its connector highlights.
#include <gtest/gtest.h>

#include "ardix_test_support.h"
#include "platform/com.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

namespace com = platform::com;
namespace gui = platform::gui;

namespace {

// Registers the staged driver in process, creates one object and has it draw twice into the same
// 240 x 120 bitmap, checking single pixels each time. The first pass expects the idle picture. The
// second follows AddAnalogSensor and BeginAnalogPlacement, so the connector pixels change colour
// while the body stays grey.
TEST(ArdixPicture, TheBoxAndItsHighlights) {
    testsupport::SettingsSandbox sandbox;
    ardix_test::UseLanguageFolder(VX_STAGE_LANG);
    ASSERT_EQ(com::CallModuleRegistration(std::filesystem::path(VX_DRIVER_PLUGINS) / "ArdixInterface.so", false),
              com::S_OK);
    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(
        com::CoCreateInstance(CLSID_ArdixInterface, nullptr, 1, com::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
        com::S_OK);
    // A plain cast instead of QueryInterface: the test relies on the driver interface starting at
    // the same address as IUnknown.
    auto* driver = static_cast<IZarvoInterfaceDriver*>(unknown);
    gui::Bitmap target = gui::Bitmap::Create(240, 120, 32);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(target);
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    const gui::COLORREF grey = gui::RGB(190, 190, 190), connector = gui::RGB(40, 40, 40);
    EXPECT_EQ(target.GetPixel(20, 20), grey);
    EXPECT_EQ(target.GetPixel(70, 50), connector);
    EXPECT_EQ(target.GetPixel(230, 50), gui::RGB(0, 0, 0));  // outside 218 x 107: untouched

    // Placing: B is the candidate (A and C drawn as the others).
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->BeginAnalogPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    EXPECT_EQ(target.GetPixel(110, 50), gui::RGB(220, 0, 0));
    EXPECT_EQ(target.GetPixel(70, 50), gui::RGB(40, 120, 200));
    EXPECT_EQ(target.GetPixel(145, 50), gui::RGB(40, 120, 200));
    EXPECT_EQ(target.GetPixel(20, 20), grey);
    // The object must go first, because a module with a live object stays loaded.
    unknown->Release();
    com::CoFreeUnusedLibraries();
}

}  // namespace
