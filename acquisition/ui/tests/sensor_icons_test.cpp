// The microphone's sensor icon from the English language module.
#include <gtest/gtest.h>

#include "acquisition/ui/SensorIcons.h"
#include "platform/gui/dc.h"

namespace {

namespace gui = platform::gui;

TEST(SensorIcons, IconOnWhiteWithTheNotReadyMarkOverIt) {
    std::string error;
    const platform::modules::Module* module = platform::modules::LoadModule(VELTRIX_ENU, &error);
    ASSERT_NE(module, nullptr) << error;
    const gui::COLORREF white = gui::RGB(255, 255, 255);
    for (int size : {16, 32}) {
        gui::Bitmap plain = acquisition_ui::DrawSensorIcon(module, size, 405, 0);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain.Width(), size);
        EXPECT_EQ(plain.GetPixel(0, 0), white);                       // clear corner: the white ground
        EXPECT_NE(plain.GetPixel(size / 2, size * 35 / 100), white);  // the microphone's head
        gui::Bitmap marked = acquisition_ui::DrawSensorIcon(module, size, 405, 371);
        EXPECT_NE(marked.GetPixel(0, 0), white);  // the cross reaches the corner
        EXPECT_EQ(plain.GetPixel(size - 1, 0), white);
    }
    EXPECT_FALSE(acquisition_ui::DrawSensorIcon(module, 16, 9999, 0));
}

}  // namespace
