// What the readout apps ask of the application core and the sensor manager: the fresh-experiment flag,
// the default data source, the data-source and alternative-unit choosers, a live reading of every active
// sensor, and the print job. The core and the manager fill these in; an empty entry answers "nothing" (not fresh, no
// source, dismissed, no reading).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace fw {

class LoggerDataSource;

struct DataSourceChoice {
    enum Kind : uint8_t { kDismissed, kCleared, kChosen };
    Kind kind = kDismissed;
    LoggerDataSource* source = nullptr;
};

struct ReadoutServices {
    std::function<bool()> freshExperiment;
    // The first visible measurement's source of the attached sensors that is not in `shown`.
    std::function<LoggerDataSource*(const std::vector<LoggerDataSource*>& shown)> findDefaultSource;
    // The data-source list at a control; `offerClear` adds "Clear Input" (kCleared).
    std::function<DataSourceChoice(uint16_t controlId, LoggerDataSource* current, bool offerClear)> chooseDataSource;
    // The same quantity in other units; null when dismissed.
    std::function<LoggerDataSource*(uint16_t controlId, LoggerDataSource* source)> chooseAlternativeUnit;
    // Stands in for the sensor manager's live reading (ReadLiveSensorValues) when set.
    std::function<void(bool startSensors)> readLiveValues;
    // Prints the current window (the print job hands it the printer canvas, then gives the screen back).
    std::function<void(bool currentOnly)> createPrintJob;
};

// The current firmware's entries.
ReadoutServices& Readouts();

// Fills the empty entries from the application core: the untitled experiment is fresh, the default source
// and the choosers are the core's, and printing runs the print job on the current window.
void ConnectReadoutServices();

// Reads the current value of every active sensor through the sensor manager, starting them first when
// asked; nothing while a run samples or without a manager.
void ReadLiveSensorValues(bool startSensors);

// The run that stands for a sensor's latest live value.
inline constexpr uint16_t kLiveRun = 0xFFFF;

}  // namespace fw
