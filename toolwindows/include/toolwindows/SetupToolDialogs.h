// The data model's way into the tool windows' dialogs (ToolWindowDialogs) for what the setup window's
// part offers: the interface chooser and the sensor chooser on a source's own list. Dialogs that other
// parts of the tool windows own answer "cancelled" here until they are plugged in.
#pragma once
#include "datamodel/manager/ShellHooks.h"

class SetupToolDialogs : public ToolWindowDialogs {
public:
    bool ChooseDisplayPlugin(WString&, int&, WString&) override { return false; }
    bool ChooseInterface(const std::function<void()>& beforeConnecting) override;
    bool EditSamplingOptions(const WString&, int, SamplingOptions&) override { return false; }
    bool EditMeasurementProperties(const WString&, int, MeasurementProperties&) override { return false; }
    bool ChoosePublisher(int, Publisher*, Publisher*&, DataStore*&) override { return false; }
    bool ChooseConstant(CalculatorConstant*&) override { return false; }
    // The sensor chooser on a copy of the list: true with the chosen sensor's type.
    bool ChooseSensor(const SensorList& sensors, int& sensorType) override;
    bool KeyboardPrompt(Publisher*, double*, int) override { return false; }
};

// The program's one instance.
SetupToolDialogs& GetSetupToolDialogs();
