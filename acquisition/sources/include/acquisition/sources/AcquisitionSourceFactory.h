// The acquisition layer's factory of the data manager's three data sources: the plug-and-play
// manager, the classic interface and the sound card. The program installs it in its data manager
// before Initialize.
#pragma once

#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "datamodel/manager/DataManager.h"

class AcquisitionSourceFactory : public DataSourceFactory {
public:
    DataSource* CreatePlugAndPlay() override;
    DataSource* CreateClassicInterface() override;
    DataSource* CreateMicrophone() override;
    // The classic interface's model for an interface-type identifier (4096: it chooses itself).
    int FindInterfaceType(const WString& interfaceType) override;
    // Sorts the data manager's classic sensor index when it is the classic source's own.
    void SortSensorIndex() override;
    SensorIconIndex* GetSensorIconIndex() override { return &sensorIndex; }

    // Handed to every plug-and-play manager this factory makes.
    PlindoManagerServices plindoServices;
    // The windows every classic interface source it makes opens (not owned; null: none).
    ClassicSourceWindows* classicWindows = nullptr;
    // The classic sensor database's index, built from the language folder's database at start.
    QXSensorIconIndex sensorIndex;
};
