// qdtemperature: the full-screen program for the temperature sensor: its screen frame in the
// full-screen programs' application.
#include <memory>

#include "qdtemperature/QdTemperatureFrame.h"
#include "quickdeck/shell/QuickdeckApp.h"

int main(int argc, char** argv) {
    return QuickdeckMain(argc, argv, u"QdTemperature", [] { return std::make_unique<QdTemperatureFrame>(); });
}
