// What a display's host does with the stored data of the display's inputs on the display's behalf, one
// copy for Veltrix's display item and the display test host: a stored sample delivered again, samples
// inserted, the run's times and the making of editable data. The hosts add what is theirs (passing a
// sample on, subscriptions, the experiment's changed mark).
#pragma once
#include <cstdint>
#include <functional>

#include "datamodel/store/Records.h"

class Publisher;
class DataStore;

namespace display_inputs {

// The data set whose samples a display reads for the input: its own, or, while the input waits for the
// next data set of a publisher that monitors, the monitored samples. Null when there is none.
DataStore* ShownDataSet(const DataHandle* input);

// ResendSample: the stored sample at `index` handed to `pass` with its index; nothing while the run waits
// for its start condition or when there is no such sample. -1 without a data set or for a negative index.
int ResendStoredSample(DataHandle* input, int32_t index, const std::function<void(const SampleRecord&, int32_t)>& pass);

// InsertSamples: `count` samples put into the input's data set at `index`; the publisher tells its
// subscribers. -1 without a data set or samples, or for a negative index or count.
int InsertStoredSamples(DataHandle* input, int32_t index, int32_t count, SampleRecord* samples, int32_t option);

// GetRunTimes: the start and stop texts (32 characters each, either may be null) of the run of the
// input's data set. -1 without a data set, a data manager or that run.
int CopyRunTimes(DataHandle* input, char16_t* start32, char16_t* stop32);

// CreateEditableData's data: with no input a new editable data set of two measurements holding one empty
// sample (no numbers); for an input that is not editable (after the user agreed) its editable copy. The made
// publisher and data set come back in *made and *madeSet; both stay null for an input that is editable
// already. -1 when the user refused or nothing could be made (no data manager, no publisher).
int MakeEditableData(DataHandle* input, Publisher** made, DataStore** madeSet);

}  // namespace display_inputs
