// Change notification: the data model ORs change flags as it goes, and the application's idle handler
// delivers them once to every registered observer (DataManager::DispatchChanges).
#pragma once
#include <cstdint>

enum DataManagerChangeFlags : uint8_t {
    kChangeExperiment = 1,   // publishers, data sets, runs, names, calculations
    kChangeDisplayList = 2,  // workbook pages, display plug-ins and their preferences
    kChangeSampleRate = 4,   // the sampling rate of the connected source
    kChangeRunState = 8,     // run started, stopped or aborted, sensors removed
};

// The observer mix-in of the windows that follow the experiment. Construction registers the object
// with the data manager (the first free of its 50 places; none free: not registered, no notices);
// destruction frees the place.
class DataManagerSlave {
public:
    DataManagerSlave();
    DataManagerSlave(const DataManagerSlave&) = delete;
    DataManagerSlave& operator=(const DataManagerSlave&) = delete;

    virtual void ExperimentChanged() {}
    virtual void DisplayListChanged() {}
    virtual void SampleRateChanged(double /*hz*/) {}
    virtual void RunStateChanged() {}
    // Enters what the person typed in the window and did not yet enter (a table cell, a formula left without
    // Enter), so that a save writes it and the question whether to save counts it.
    virtual void TakeEditsInProgress() {}

    virtual ~DataManagerSlave();
};
