// Making and reading the program's drag record ("TarvoldType"): the record of dragged data or displays
// that the experiment window writes and the windows of the program read. The record never leaves the
// process, so its pointers are native; before a reader uses them they are checked against the live
// objects of the experiment (a record may outlive what it names).
#pragma once
#include <string_view>
#include <vector>

#include "display/DisplayRecords.h"
#include "platform/gui/clipboard.h"

class Publisher;
class DataStore;

// The drag format's name.
inline constexpr const char16_t* kTarvoldTypeFormat = u"TarvoldType";

// The record's byte positions that every reader relies on.
static_assert(offsetof(DataDropRecord, kind) == 0);
static_assert(offsetof(DataDropRecord, text) == 4);
static_assert(offsetof(DataDropRecord, publisher) >= 260);

// A zeroed record of that kind; the text is cut to 127 characters.
DataDropRecord MakeDataDropRecord(int kind, std::u16string_view text, Publisher* publisher, void* target);
// The record as one block of the drag format.
platform::gui::Block DataDropBlock(const DataDropRecord& record);
// Every whole record the data object carries in the drag format, in order, each with its text ended.
std::vector<DataDropRecord> ReadDataDropRecords(const platform::gui::DataObject& data);
// Whether the record's publisher is one of the experiment's publishers and its data set (when it names
// one) one of that publisher's data sets.
bool IsLiveDataDrop(const DataDropRecord& record);
