// The plug-and-play source's window side: the log retrieval question answered by script, and a
// sensor's datasheet icon with the not-ready mark, saved as PNG.
#include <gtest/gtest.h>

#include <filesystem>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/ui/LogRetrievalDialog.h"
#include "acquisition/ui/SensorIcons.h"
#include "dmui_test_support.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"

namespace {

namespace gui = platform::gui;

// Each test loads the English language module first. TearDown clears the modal hook because the
// scripted answers capture locals of the test by reference, and a dialog opened after that test
// would otherwise run a lambda whose captures are gone.
class PlindoUi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dmui_test::LoadEnglishModule()); }
    void TearDown() override { gui::SetModalDialogHook(nullptr); }
    dmui_test::SettingsFolder settings;
};

TEST_F(PlindoUi, TheRetrievalQuestionStartsCheckedAndOkWritesTheOptions) {
    acquisition_ui::InstallLogRetrievalDialog();
    bool bothChecked = false;
    gui::SetModalDialogHook([&](gui::Dialog& dlg) {
        bothChecked =
            dlg.IsDlgButtonChecked(205) == gui::BST_CHECKED && dlg.IsDlgButtonChecked(207) == gui::BST_CHECKED;
        dlg.CheckDlgButton(207, gui::BST_UNCHECKED);
        dlg.SendDlgItemMessage(gui::IDOK, gui::BM_CLICK);
    });
    // The 9s are markers, so each compared byte is known to have been written by the dialog. Box
    // 205 stays checked and box 207 is cleared by the script, and the expected bytes are 1, 0, 1.
    uint8_t options[3] = {9, 9, 9};
    EXPECT_TRUE(AskLogRetrieval(options));
    EXPECT_TRUE(bothChecked);
    EXPECT_EQ(options[0], 1);
    EXPECT_EQ(options[1], 0);
    EXPECT_EQ(options[2], 1);

    // This hook replaces the first one. On Cancel the call must return false and leave the
    // caller's array alone, which the 7s show.
    gui::SetModalDialogHook([](gui::Dialog& dlg) { dlg.SendDlgItemMessage(gui::IDCANCEL, gui::BM_CLICK); });
    uint8_t untouched[3] = {7, 7, 7};
    EXPECT_FALSE(AskLogRetrieval(untouched));
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(untouched[2], 7);
    // The installed asker outlives the fixture, so it is taken out again before other tests run.
    SetLogRetrievalAsker(nullptr);
}

TEST_F(PlindoUi, ADatasheetIconOnWhiteWithTheNotReadyMark) {
    acquisition_ui::InstallSensorIconPainter();
    SensorDataSheet sheet;
    sheet.sensorId = 124;
    sheet.name = u"Force Sensor";
    for (int row = 0; row < 16; ++row) {  // a frame around the icon and a diagonal
        // The high bit is the leftmost pixel. Row 5, for example, is 0x8001 | 0x0400 = 0x8401:
        // both frame edges plus the diagonal at column 5. It is stored high byte first as 0x84,
        // 0x01, two bytes a row.
        const unsigned word = row == 0 || row == 15 ? 0xFFFF : (0x8001u | (0x8000u >> row));
        sheet.icon[size_t(2 * row)] = uint8_t(word >> 8);
        sheet.icon[size_t(2 * row + 1)] = uint8_t(word);
    }
    PlindoSensor sensor(nullptr, -1, 1000);
    sensor.LoadFromDataSheet(sheet);
    // The size is passed in and changed: 2 asks for the large picture, and 0 comes back together
    // with a bitmap 32 pixels wide.
    int size = 2;
    // GetIcon hands over an untyped pointer that the caller must delete, hence the cast into a
    // unique_ptr.
    std::unique_ptr<gui::Bitmap> ready(static_cast<gui::Bitmap*>(sensor.GetIcon(&size, true)));
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ready->Width(), 32);
    const gui::COLORREF white = gui::RGB(255, 255, 255), black = gui::RGB(0, 0, 0);
    // Not plugged in: icon 371 over the picture; its corner is drawn, the sheet's frame starts at (8, 8).
    EXPECT_NE(ready->GetPixel(0, 0), white);
    // The 16 x 16 picture is centred in 32 x 32, so y 13 is sheet row 5. There x 8 and x 23 are
    // frame columns 0 and 15, while x 10 is column 2, which is clear because the diagonal is at x
    // 13.
    EXPECT_EQ(ready->GetPixel(8, 13), black);
    EXPECT_EQ(ready->GetPixel(23, 13), black);
    EXPECT_EQ(ready->GetPixel(10, 13), white);
    const std::string png = (settings.Root() / "plindo_icon_32.png").string();
    ASSERT_TRUE(gui::testing::SaveBitmapPng(*ready, png));
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    if (const char* out = std::getenv("VX_TEST_ARTIFACTS"))
        gui::testing::SaveBitmapPng(*ready, std::string(out) + "/plindo_icon_32.png");

    // Size 1 gives a 16 pixel bitmap without the margin, so the frame's left column is now at x 0.
    size = 1;
    std::unique_ptr<gui::Bitmap> small(static_cast<gui::Bitmap*>(sensor.GetIcon(&size, true)));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->Width(), 16);
    EXPECT_EQ(small->GetPixel(0, 8), black);
    SetManagerIconPainter(nullptr);
}

}  // namespace
