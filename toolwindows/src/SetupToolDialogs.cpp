// The setup window's dialogs as the data model reaches them.
#include "toolwindows/SetupToolDialogs.h"

#include "toolwindows/InterfaceChooser.h"
#include "toolwindows/SensorChooser.h"

bool SetupToolDialogs::ChooseInterface(const std::function<void()>& beforeConnecting) {
    return ::ChooseInterface(beforeConnecting);
}

// A result of 0 from the chooser means that nothing was chosen: sensorType is then left as it was.
// The chooser is handed a heap copy, so the caller's list stays apart.
bool SetupToolDialogs::ChooseSensor(const SensorList& sensors, int& sensorType) {
    const int chosen = ::ChooseSensor(new SensorList(sensors));
    if (!chosen) return false;
    sensorType = chosen;
    return true;
}

SetupToolDialogs& GetSetupToolDialogs() {
    static SetupToolDialogs dialogs;
    return dialogs;
}
