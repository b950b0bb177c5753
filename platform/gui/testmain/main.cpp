#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gui/application.h"

int main(int argc, char** argv) {
    // Pixel tests always run on the offscreen platform (also when run by hand or listed).
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::gui::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
