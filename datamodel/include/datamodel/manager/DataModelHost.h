// What the publishers and data stores need of the one data manager and of the UI services:
// the publisher table, change flags, run records, variable names, the loading state, error
// messages and progress. The data manager installs its implementation with SetDataModelHost; until
// then (and in tests) a neutral default answers: every table has room, nothing is loading, errors
// and progress go nowhere.
#pragma once

#include <cstdint>

#include "base/WString.h"
#include "datamodel/store/Records.h"

class Publisher;

class DataModelHost {
public:
    virtual ~DataModelHost() = default;

    // The publisher table: 0, or -1 when full. RemovePublisher: 0 or -1 when absent.
    virtual int AddPublisher(Publisher* publisher);
    virtual int RemovePublisher(Publisher* publisher);
    // Walks the table: the first registered publisher after `after` (null: from the start).
    virtual Publisher* NextPublisher(Publisher* after);

    // ORs change flags (1 experiment, 2 display list, 4 sample rate, 8 run state).
    virtual void SetChangeFlags(int flags);
    // Marks the experiment modified.
    virtual void SetModified();
    // True while an experiment file is being read.
    virtual bool IsLoading();
    // A fresh variable name ("DMVAR%ld").
    virtual void NewVariableName(WString& out);
    // The record of a run, or null.
    virtual const RunRecord* FindRunRecord(uint32_t runNumber);

    // The program's error box (with its help button when withButton).
    virtual void ShowError(const WString& text, bool withButton);
    // The progress step: 0, or -1 when the user cancelled.
    virtual int StepProgress(int position, int pumpOnly);
};

// The host in use; never null (the neutral default when none is installed).
DataModelHost* GetDataModelHost();
// Installs a host; null restores the neutral default. The caller keeps ownership.
void SetDataModelHost(DataModelHost* host);
