// The one Qt application of a window benchmark, on the offscreen platform. Never destroyed: Qt's font
// cache cannot be torn down from the exit handlers.
#pragma once
#include <cstdlib>

#include "platform/gui/application.h"

namespace bench {

inline void StartOffscreenApplication() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static auto* qt = new platform::gui::Application(argc, argv);
    (void)qt;
}

}  // namespace bench
