#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/application.h"

int main(int argc, char** argv) {
    // Pixel tests always run on the offscreen platform (also when run by hand or listed).
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef VX_TEST_SCREEN_WIDTH
    // Programs that need a larger screen than the platform's 800 × 600.
    if (!platform::gui::Application::UseOffscreenScreen(VX_TEST_SCREEN_WIDTH, VX_TEST_SCREEN_HEIGHT)) return 1;
#endif
    platform::gui::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
