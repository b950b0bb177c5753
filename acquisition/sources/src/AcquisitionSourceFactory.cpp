// The factory of the three data sources.
#include "acquisition/sources/AcquisitionSourceFactory.h"

#include <memory>

#include "acquisition/sources/FirmwareUpgrade.h"
#include "acquisition/sources/Microphone.h"
#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/publishers/SensorIndexOrder.h"

namespace {

// The timer chooser: the sensor chooser of the program's tool windows on the manager's timer list.
int ChooseTimerKind(PlindoManager* manager, int listKind) {
    // Zero stands for no choice: it comes back without a data manager, dialogs or list, and when
    // the chooser returns false.
    DataManager* dm = DataManager::Get();
    ToolWindowDialogs* dialogs = dm ? dm->GetToolWindows() : nullptr;
    if (!dialogs) return 0;
    std::unique_ptr<SensorList> list(manager->ListSensors(listKind));
    int chosen = 0;
    if (!list || !dialogs->ChooseSensor(*list, chosen)) return 0;
    return chosen;
}

}  // namespace

// The manager upgrades firmware, reads the installed images' versions and chooses timers itself unless
// told otherwise.
DataSource* AcquisitionSourceFactory::CreatePlugAndPlay() {
    PlindoManagerServices services = plindoServices;
    // Defaults go into a local copy, so plindoServices stays as the caller set it. This hook needs
    // no manager and can be filled before construction.
    if (!services.imageVersion) services.imageVersion = FirmwareImageVersion;
    auto* manager = new PlindoManager(services);
    // This hook and the next capture the manager they are stored in, so they can only be installed
    // once it exists. A hook already supplied is kept.
    if (!manager->Services().upgradeFirmware)
        manager->Services().upgradeFirmware = [manager](int index) {
            manager->UpgradeFirmware(index, kInvalidLinkHandle);
        };
    if (!manager->Services().chooseTimer)
        manager->Services().chooseTimer = [manager](int listKind) { return ChooseTimerKind(manager, listKind); };
    return manager;
}

DataSource* AcquisitionSourceFactory::CreateClassicInterface() {
    auto* source = new SignalInterface();
    source->SetWindows(classicWindows);
    return source;
}

DataSource* AcquisitionSourceFactory::CreateMicrophone() { return new CMicrophone(); }

int AcquisitionSourceFactory::FindInterfaceType(const WString& interfaceType) {
    // The loop steps through consecutive integers and includes both ends, so a model is found only
    // if its number lies from kDorvix to kArdix. The first matching class id wins.
    for (int model = SignalInterface::kDorvix; model <= SignalInterface::kArdix; ++model)
        if (interfaceType.ToU16() == SignalInterface::ModelClassId(model)) return model;
    return SignalInterface::kUnknownModel;
}

void AcquisitionSourceFactory::SortSensorIndex() {
    DataManager* dm = DataManager::Get();
    // The cast gives null for an index of another type, and the sort is then skipped just as it is
    // without a data manager.
    auto* index = dm ? dynamic_cast<QXSensorIconIndex*>(dm->GetSensorIndex()) : nullptr;
    if (!index) return;
    ::SortSensorIndex(
        index->entries, [](const std::unique_ptr<QXSensorIndexEntry>& e) { return e->sensorType; },
        [](const std::unique_ptr<QXSensorIndexEntry>& e) { return static_cast<const char16_t*>(e->name); });
}
