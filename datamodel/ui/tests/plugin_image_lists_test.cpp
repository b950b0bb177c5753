// The image lists of display plug-ins and classic sensors on the drawing layer, left to right and right
// to left, with the English module's pictures.
#include <gtest/gtest.h>

#include <string>

#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/PluginImageListsImpl.h"
#include "dmui_test_support.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "platform/resources.h"

using namespace platform::gui;

namespace {

// Builds the large and small image lists for displays and for sensors, and fills them with
// pictures from the English language module. An add call answers the index of the new image, or −1
// when it is refused, and the tests use these indexes and the image counts to check that the large
// and small lists stay in step. The lists must be created before anything is added.
class PluginImageListsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dmui_test::LoadEnglishModule()); }
    // Borrowed from the process-wide resources; it is there because SetUp has loaded it.
    platform::modules::Module* Language() { return LanguageResources::Instance().GetLanguageModule(); }
    dmui_test::SettingsFolder settings;
};

TEST_F(PluginImageListsTest, DisplayListsHoldTheirOwnIconsThenThePluginsIcons) {
    PluginImageListsImpl lists;
    EXPECT_EQ(lists.AddLanguageIcon(195), -1);  // no lists yet
    ASSERT_TRUE(lists.CreateDisplayLists());
    EXPECT_EQ(lists.DisplayLarge().GetImageSize(), (platform::Size{32, 32}));
    EXPECT_EQ(lists.DisplaySmall().GetImageSize(), (platform::Size{16, 16}));
    EXPECT_EQ(lists.DisplayLarge().GetBkColor(), 0xFFFFFFu);
    EXPECT_FALSE(lists.DisplayLarge().HasMask());
    EXPECT_EQ(lists.AddLanguageIcon(195), 0);
    EXPECT_EQ(lists.AddLanguageIcon(204), 1);
    // False chooses the display lists; the sensor test passes true for the other pair.
    EXPECT_EQ(lists.AddModuleIcon(false, Language(), 1000), 2);
    EXPECT_EQ(lists.AddModuleIcon(false, Language(), 9999), -1);  // no such icon
    EXPECT_EQ(lists.AddModuleIcon(false, nullptr, 1000), -1);
    // Five icons were offered after the lists were made and two were refused, so a count of 3 in
    // both lists shows that a refusal leaves no half-added image.
    EXPECT_EQ(lists.DisplayLarge().GetImageCount(), 3);
    EXPECT_EQ(lists.DisplaySmall().GetImageCount(), 3);
    platform::gui::testing::SaveBitmapPng(lists.DisplayLarge().GetImageBitmap(2),
                                          VX_DMUI_TEST_OUT "/display_icon_ltr.png");
}

TEST_F(PluginImageListsTest, RightToLeftDrawsTheIconOntoThePictures301And300) {
    AppearanceManager appearance;
    // Sets the direction directly, so no language settings and no Initialize are needed.
    appearance.SetRightToLeft(true);
    PluginImageListsImpl lists(&appearance);
    ASSERT_TRUE(lists.CreateDisplayLists());
    ASSERT_EQ(lists.AddModuleIcon(false, Language(), 1000), 0);
    ASSERT_EQ(lists.DisplaySmall().GetImageCount(), 1);

    // The large image is picture 301 filled with its corner colour with the icon drawn at (0, 0): it
    // equals the icon drawn over that colour.
    std::span<const uint8_t> bytes301 = LanguageResources::Instance().LoadBitmap(301);
    Bitmap b301 = Bitmap::ReadBmp(bytes301, "301");
    ASSERT_FALSE(b301.IsNull());
    Bitmap expected = Bitmap::Create(b301.Width(), b301.Height(), 32);
    {
        DeviceContext dc = DeviceContext::ForBitmap(expected);
        // The picture gives only its size and the colour of its top left pixel; the rest of its
        // content must not show through.
        dc.FillRect(platform::Rect{0, 0, b301.Width(), b301.Height()}, Brush::CreateSolid(b301.GetPixel(0, 0)));
        dc.DrawIcon(0, 0, Icon::ReadIco(platform::modules::LoadIconBytes(Language(), 1000), "1000", 32));
    }
    Bitmap got = lists.DisplayLarge().GetImageBitmap(0);
    // Counting first gives one failure with the number of wrong pixels instead of up to 1024
    // separate ones.
    int differing = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            if (got.GetPixel(x, y) != expected.GetPixel(x, y)) ++differing;
        }
    EXPECT_EQ(differing, 0);
    platform::gui::testing::SaveBitmapPng(got, VX_DMUI_TEST_OUT "/display_icon_rtl.png");

    // The language module's own icons are not redrawn.
    EXPECT_EQ(lists.AddLanguageIcon(195), 1);
}

TEST_F(PluginImageListsTest, SensorListsTakeTheBitmapPairs) {
    PluginImageListsImpl lists;
    ASSERT_TRUE(lists.CreateSensorLists(4));
    for (const auto& pair : kSensorBitmapPairs) EXPECT_GE(lists.AddSensorBitmaps(pair[0], pair[1]), 0);
    EXPECT_EQ(lists.SensorLarge().GetImageCount(), 3);
    EXPECT_EQ(lists.SensorSmall().GetImageCount(), 3);
    // One missing bitmap refuses the whole pair. The next icon then gets index 3, right after the
    // three pairs, so the failed call took no place.
    EXPECT_EQ(lists.AddSensorBitmaps(300, 9999), -1);
    EXPECT_EQ(lists.AddModuleIcon(true, Language(), 1000), 3);
    EXPECT_EQ(lists.SensorSmall().GetImageSize(), (platform::Size{16, 16}));
}

}  // namespace
