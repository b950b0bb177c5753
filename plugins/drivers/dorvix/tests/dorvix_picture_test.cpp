// The staged module draws the Dorvix picture with the highlights of the placement under way.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Registry.h"
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"
#include "platform/com.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"

namespace com = platform::com;
namespace gui = platform::gui;

namespace {

// The driver is reached through COM registration and class creation, not constructed directly, and
// its drawing is judged by single pixels. One bitmap serves all three draws, so a redraw has to
// replace the colours left by the one before.
TEST(DorvixPicture, AnalogPlacementWithAAndBPlacedHighlightsC) {
    testsupport::SettingsSandbox sandbox;
    const std::u16string lang = std::filesystem::path(VX_STAGE_LANG).u16string() + u"/";
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Languages", lang.c_str(), u"Path", HKEY_LOCAL_MACHINE);
    RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Languages", u"enu", u"ProgramLanguageName",
                        HKEY_CURRENT_USER);
    // Creating the object looks the module up by class id, so registration has to succeed first.
    ASSERT_EQ(com::CallModuleRegistration(std::filesystem::path(VX_DRIVER_PLUGINS) / "DorvixInterface.so", false),
              com::S_OK);
    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(
        com::CoCreateInstance(CLSID_DorvixInterface, nullptr, 1, com::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
        com::S_OK);
    // The cast takes no reference of its own: the single Release at the end gives up both
    // pointers.
    auto* driver = static_cast<IZarvoInterfaceDriver*>(unknown);
    // Ten columns and eleven rows larger than the picture, which leaves room to probe a pixel
    // beyond its edge.
    gui::Bitmap target = gui::Bitmap::Create(330, 120, 32);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(target);
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    const gui::COLORREF grey = gui::RGB(200, 200, 200), connector = gui::RGB(30, 30, 30);
    EXPECT_EQ(target.GetPixel(20, 20), grey);
    EXPECT_EQ(target.GetPixel(175, 60), connector);
    EXPECT_EQ(target.GetPixel(325, 60), gui::RGB(0, 0, 0));  // outside 320 x 109: untouched

    // With two sensors added, the third position is the next one offered. The pixel at 175, 60 had
    // the connector colour in the first draw and must now show the colour of the other highlights.
    driver->AddAnalogSensor(0, 1, nullptr);
    driver->AddAnalogSensor(1, 1, nullptr);
    driver->BeginAnalogPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    const gui::COLORREF candidate = gui::RGB(250, 220, 60), other = gui::RGB(170, 200, 240);
    EXPECT_EQ(target.GetPixel(233, 60), candidate);
    EXPECT_EQ(target.GetPixel(175, 60), other);
    EXPECT_EQ(target.GetPixel(204, 60), other);
    EXPECT_EQ(target.GetPixel(133, 65), connector);  // plugs are not highlighted in analog placement
    testsupport::TempFolder folder{"zdpict"};
    ASSERT_TRUE(target.SavePng((folder.path() / "dorvix.png").string()));
    EXPECT_GT(std::filesystem::file_size(folder.path() / "dorvix.png"), 0u);

    driver->BeginOutputPlacement();
    EXPECT_EQ(driver->DrawInterface(&dc), 0);
    EXPECT_EQ(target.GetPixel(276, 60), candidate);
    // The release comes before the unload call, because COM keeps a module loaded while it still
    // has live objects.
    unknown->Release();
    com::CoFreeUnusedLibraries();
}

}  // namespace
