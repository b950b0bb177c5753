// qdheartrate: the full-screen program for the heart-rate sensor: its screen frame in the
// full-screen programs' application.
#include <memory>

#include "qdheartrate/QdHeartRateFrame.h"
#include "quickdeck/shell/QuickdeckApp.h"

int main(int argc, char** argv) {
    return QuickdeckMain(argc, argv, u"QdHeartRate", [] { return std::make_unique<QdHeartRateFrame>(); });
}
