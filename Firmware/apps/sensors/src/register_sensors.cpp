// The Sensors and Timing screens in the application core's factory, the classic-sensor and timing-type
// choices the core asks them for, and the Data Properties dialog behind the core's choosers and its new
// keyboard column.
#include <memory>

#include "acquisition/link/QXSensorDatabase.h"
#include "fw/apps/sensors.h"
#include "fw/measurement/group.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/experiment.h"
#include "fw/ui/popup.h"

namespace fw {

void RegisterSensorsApps() {
    AppWindowClass sensors;
    sensors.create = []() -> GuiWindow* { return new SensorsApp; };
    sensors.startSelection = [](GuiWindow* w) -> std::unique_ptr<QXSensor> {
        auto* app = dynamic_cast<SensorsApp*>(w);
        return app ? app->ChooseQXSensor() : nullptr;
    };
    RegisterAppWindow(kAppSensors, sensors);

    AppWindowClass timing;
    timing.create = []() -> GuiWindow* { return new TimingApp; };
    timing.runSetup = [](GuiWindow* w, int withMotionSensors) -> int {
        auto* app = dynamic_cast<TimingApp*>(w);
        return app ? app->ChooseTimingType(withMotionSensors != 0) : 0;
    };
    RegisterAppWindow(kAppTiming, timing);

    App().runCommands.editDataProperties = [](LoggerDataSource* source) {
        return EditDataProperties(source, false) == kButtonOk;
    };
    // A new "Keyboard Data" column: "No Data" drops it, "Graph" keeps it and opens the Graph app.
    ExperimentHooks().editDataProperties = [](UserDataSource* source) -> int {
        return EditDataProperties(source, true);
    };
}

}  // namespace fw
