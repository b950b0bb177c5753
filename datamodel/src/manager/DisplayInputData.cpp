/*
 * Serves a display's data handle: finds the data set to show, passes stored samples to a callback,
 * inserts samples, copies a run's times, and makes data that can be typed into. Showing falls back
 * to the publisher's monitored set, while inserting and run times need the handle's own data set.
 * No state is kept here; run state, run records and new publishers come from DataManager::Get(),
 * which is tested for null before use.
 */
#include "datamodel/manager/DisplayInputData.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "VeltrixTexts.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"

namespace display_inputs {

namespace {
// A run's time text (a field of `room` characters, terminated within it or not) into a field as wide.
void CopyRunText(char16_t* to, const char16_t* text, size_t room) {
    // One place is kept for the terminator: with a room of 32 at most 31 characters are copied,
    // and a text without an end is read no further.
    size_t n = 0;
    while (n + 1 < room && text[n]) ++n;
    std::copy_n(text, n, to);
    to[n] = 0;
}
}  // namespace

DataStore* ShownDataSet(const DataHandle* input) {
    if (!input) return nullptr;
    if (input->dataSet) return input->dataSet;
    return input->publisher ? input->publisher->GetMonitoredDataSet() : nullptr;
}

int ResendStoredSample(DataHandle* input, int32_t index,
                       const std::function<void(const SampleRecord&, int32_t)>& pass) {
    DataStore* store = ShownDataSet(input);
    if (!store || index < 0) return -1;
    DataManager* dm = DataManager::Get();
    // The run waiting for its start shows nothing of the wait; earlier runs show their data meanwhile.
    if (dm && dm->GetRunState() == kRunWaiting && store->GetRunNumber() == dm->GetLastRunNumber()) return 0;
    SampleRecord s{};
    // An index with no sample behind it is no error: pass is not called and the answer is still 0.
    if (store->GetSample(static_cast<uint32_t>(index), &s) != 0) return 0;
    pass(s, index);
    return 0;
}

int InsertStoredSamples(DataHandle* input, int32_t index, int32_t count, SampleRecord* samples, int32_t option) {
    DataStore* store = input ? input->dataSet : nullptr;
    if (!store || !samples || index < 0 || count < 0) return -1;
    store->InsertDataPoints(static_cast<uint32_t>(index), static_cast<uint32_t>(count), samples, option);
    // Told after the insertion, so that subscribers who read the set again find the new samples.
    input->publisher->NotifyDataSetChanged(store, nullptr);
    return 0;
}

int CopyRunTimes(DataHandle* input, char16_t* start32, char16_t* stop32) {
    DataStore* store = input ? input->dataSet : nullptr;
    DataManager* dm = DataManager::Get();
    if (!store || !dm) return -1;
    RunRecord run{};
    if (dm->GetRun(static_cast<int>(store->GetRunNumber()), &run) != 0) return -1;
    if (start32) CopyRunText(start32, run.startTime, 32);
    if (stop32) CopyRunText(stop32, run.stopTime, 32);
    return 0;
}

// An answer of 0 has two meanings: with *made null the input's data is editable already, otherwise
// *made and *madeSet are the new data to use. -1 means a refusal or a failure.
int MakeEditableData(DataHandle* input, Publisher** made, DataStore** madeSet) {
    *made = nullptr;
    *madeSet = nullptr;
    DataManager* dm = DataManager::Get();
    if (!dm) return -1;
    if (!input) {
        DataStore* set = nullptr;
        Publisher* p = dm->NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
        if (!p) return -1;
        // The first row to type into: its cells empty (no number) until values are entered.
        SampleRecord empty{};
        empty.valueCount = p->GetDimensionCount();
        std::fill(std::begin(empty.values), std::end(empty.values), std::numeric_limits<double>::quiet_NaN());
        p->AddDataPoint(&empty);
        *made = p;
        *madeSet = set;
        return 0;
    }
    if (!input->publisher) return -1;
    if (input->publisher->Description().editable) return 0;
    UiServices* ui = GetUiServices();
    // Only the answer 1 allows the copy; without a user interface it is made unasked.
    if (ui && ui->ShowMessageById(veltrix_texts::kTextMakeEditableQuestion, 4, nullptr, nullptr) != 1) return -1;
    DataStore* copySet = nullptr;
    Publisher* copy = dm->NewDataPublisher(input->publisher, input->dataSet, &copySet,
                                           input->publisher->GetDimensionCount(), false, true, true, true);
    if (!copy) return -1;
    *made = copy;
    *madeSet = copySet;
    return 0;
}

}  // namespace display_inputs
