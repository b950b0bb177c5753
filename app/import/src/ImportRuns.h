// The run record of a data set that an importer fills: made when the run table has none, so that no
// data set is left without its run.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/WString.h"
#include "datamodel/manager/DataManager.h"

inline void EnsureImportedRun(DataManager& dm, uint32_t run) {
    if (run == 0 || dm.FindRunRecord(run)) return;
    const uint32_t last = dm.GetLastRunNumber();
    dm.SetLastRunNumber(run - 1);
    int made = 0;
    dm.NewRun(&made, WString(), WString());
    dm.SetLastRunNumber(std::max(last, run));
}
