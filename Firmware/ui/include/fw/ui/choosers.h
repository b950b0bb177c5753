// What the data-source and run choosers need from outside the toolkit: the sensor manager's sensors and
// the experiment's run operations. Empty entries: the sensor manager's sensors, and run commands that
// change nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "fw/string/wstring.h"

namespace fw {

class GuiStringList;
class SensorBase;
class LoggerDataSource;

// Reserved chooser values beside data-source pointers.
inline constexpr intptr_t kChoiceNone = 32513;
inline constexpr intptr_t kChoiceProperties = 32514;
inline constexpr intptr_t kChoiceNoData = 32515;
// Reserved run-list values beside run numbers (0 is "No Data").
inline constexpr int kRunDelete = -2, kRunRename = -3, kRunDeleteAll = -4;
// Row icons (a row's id is its icon).
inline constexpr uint16_t kIconKeyboardColumn = 1007, kIconColumn = 1020, kIconCalculated = 1019, kIconTime = 1001;
// ListDataSources flags: a "Time" row, else a "Wavelength" row.
enum : uint8_t { kListTimeRow = 0x1, kListWavelengthRow = 0x2 };

struct SensorListing {
    // The attached sensors and the timing sensors, in the sensor manager's order (empty: the sensor
    // manager's own lists).
    std::function<std::vector<SensorBase*>()> attached, timing;
    std::function<bool(SensorBase*)> isHidden;
    // The measurement rows of the lists; when empty, every attached sensor that is not hidden lists its
    // measurements.
    std::function<void(GuiStringList&)> addRows;
    // The user chose a measurement, or a run of a column, to look at.
    std::function<void(LoggerDataSource*)> markShown;
    std::function<void(LoggerDataSource*, uint16_t run)> markRunShown;
};

// The experiment's run operations and the data-properties dialog.
struct RunCommands {
    // Deletes the run from every column; answers the run shown in its place.
    std::function<uint16_t(uint16_t run)> deleteRunEverywhere;
    std::function<void()> deleteAllRuns;
    std::function<void(uint16_t run, const WString& name)> renameRun;
    // Runs the data-properties dialog on a column; true when it ended with OK.
    std::function<bool(LoggerDataSource*)> editDataProperties;
};

// A chooser's row whose first value is `value` (-1 when none), and a row marked as the current one.
int FindChooserRow(const GuiStringList& list, intptr_t value);
void MarkChooserRow(GuiStringList& list, int row);

// Whether the pointer is still a listed column; for a calculated column also its input column, and false
// when it has none.
std::pair<bool, LoggerDataSource*> IsDataSourceValid(LoggerDataSource* source);

}  // namespace fw
