// quickdeck: the full-screen program for any digital sensor: its screen frame in the
// full-screen programs' application.
#include <memory>

#include "quickdeck/shell/QuickdeckGenericFrame.h"
#include "quickdeck/shell/QuickdeckApp.h"

int main(int argc, char** argv) {
    return QuickdeckMain(argc, argv, u"Quickdeck", [] { return std::make_unique<QuickdeckGenericFrame>(); });
}
