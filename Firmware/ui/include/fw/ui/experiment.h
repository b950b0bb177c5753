// What the experiment file needs from outside the application object: the sensor manager's record and
// run counter, and the data-properties dialog of the applications. Empty entries answer as a unit with no
// sensors (an empty record, run 0) and a dialog confirmed. Also the experiments folder, the untitled
// name and the sample-memory budget the experiment code works with.
#pragma once
#include <cstdint>
#include <functional>

#include "fw/string/wstring.h"

namespace fw {

class RecordSink;
class UserDataSource;

struct ExperimentServices {
    std::function<int(RecordSink&sink)> save, load;
    std::function<void()> removeAll;
    std::function<uint32_t()> highestRun;
    std::function<void(uint32_t run)> setHighestRun;
    // 1 or 100 confirmed (100: open Graph), 8 cancelled.
    std::function<int(UserDataSource* source)> editDataProperties;
};
ExperimentServices& ExperimentHooks();

// "\experiments", with its separator when asked.
WString GetExperimentsFolder(bool withSeparator);
// The name itself, or "name (n)" with n from 1, that is not yet taken in the RAM disk's experiments.
WString MakeUniqueExperimentName(const WString& base);
// "Untitled", made unique among the experiment files: Untitled, Untitled (1), Untitled (2), ...
WString MakeUntitledExperimentName();
// The bytes a run may store, from the saved experiment's size, the run files' total and the RAM disk's
// free bytes; false when sampling cannot start.
bool SampleMemoryBudget(uint32_t experimentBytes, uint32_t runBytes, uint32_t freeBytes, uint32_t* budget);

}  // namespace fw
