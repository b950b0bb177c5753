// The readout apps' entries into the application core and the sensor manager.
#include "fw/apps/readout_services.h"

#include "fw/measurement/sensor_manager.h"
#include "platform/context.h"

namespace fw {

namespace {
const char kServicesKey = 0;
}  // namespace

ReadoutServices& Readouts() { return platform::ContextState<ReadoutServices>(&kServicesKey); }

void ReadLiveSensorValues(bool startSensors) {
    if (const auto& read = Readouts().readLiveValues) {
        read(startSensors);
        return;
    }
    if (SensorManager* manager = TheSensorManager()) manager->ReadLiveValue(nullptr, 0, nullptr, startSensors);
}

}  // namespace fw
