// The factory of the three data sources.
#include "acquisition/sources/AcquisitionSourceFactory.h"

#include "acquisition/sources/Microphone.h"
#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "datamodel/publishers/SensorIndexOrder.h"

DataSource* AcquisitionSourceFactory::CreatePlugAndPlay() { return new PlindoManager(plindoServices); }

DataSource* AcquisitionSourceFactory::CreateClassicInterface() {
    auto* source = new SignalInterface();
    source->SetWindows(classicWindows);
    return source;
}

DataSource* AcquisitionSourceFactory::CreateMicrophone() { return new CMicrophone(); }

int AcquisitionSourceFactory::FindInterfaceType(const WString& interfaceType) {
    for (int model = SignalInterface::kDorvix; model <= SignalInterface::kArdix; ++model)
        if (interfaceType.CompareNoCase(SignalInterface::ModelClassId(model)) == 0) return model;
    return SignalInterface::kUnknownModel;
}

void AcquisitionSourceFactory::SortSensorIndex() {
    DataManager* dm = DataManager::Get();
    auto* index = dm ? dynamic_cast<QXSensorIconIndex*>(dm->GetSensorIndex()) : nullptr;
    if (!index) return;
    ::SortSensorIndex(
        index->entries, [](const std::unique_ptr<QXSensorIndexEntry>& e) { return e->sensorType; },
        [](const std::unique_ptr<QXSensorIndexEntry>& e) { return static_cast<const char16_t*>(e->name); });
}
