// qdmotion: the full-screen program for the motion sensor: its screen frame in the
// full-screen programs' application.
#include <memory>

#include "qdmotion/QdMotionFrame.h"
#include "quickdeck/shell/QuickdeckApp.h"

int main(int argc, char** argv) {
    return QuickdeckMain(argc, argv, u"QdMotion", [] { return std::make_unique<QdMotionFrame>(); });
}
