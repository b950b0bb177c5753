// The Transform base: history, follow-all subscriptions and recomputation from stored input.
#include "datamodel/calculator/Transform.h"

#include <cstdlib>
#include <cstring>

#include "base/WString.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelHost.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/manager/UiServices.h"
#include "VeltrixTexts.h"

namespace {
// Recomputing steps the progress display only every so many samples: stepping pumps messages.
constexpr uint32_t kProgressStride = 1024;
}  // namespace

// A capacity of 0, or a failed allocation, leaves a transform without history: it still works, and
// GetHistory then answers false for each k.
Transform::Transform(unsigned capacity) : Subscriber(), Publisher(1) {
    // Set the fields directly: SetName would mark the experiment modified.
    static const char16_t kName[] = u"Function";
    std::memset(description.name, 0, sizeof(description.name));
    std::memcpy(description.name, kName, sizeof(kName));
    description.enabled = 0;
    SetOwnPublisher(this);
    SetOwner(this);
    if (capacity != 0) {
        // The zeroed block holds twice as many entries as historyCapacity states, so capacity 50
        // allocates 100 entries and records 50.
        history = static_cast<HistoryEntry*>(std::calloc(size_t(2) * capacity, sizeof(HistoryEntry)));
        historyCapacity = history != nullptr ? capacity : 0;
    }
    dimensions[0].kind = 1;
    Subscriber::active = 0;
    Publisher::active = 0;
}

Transform::~Transform() {
    std::free(history);
    history = nullptr;
    historyCapacity = 0;
    historyCount = 0;
}

int Transform::Initialize() { return Register(); }

// A null dataSet means following all runs of the input, which both base classes note in their own
// active flag. The flags are set before Subscribe runs, so callbacks made from there already see
// the new state.
int Transform::SubscribeAll(Publisher* input, DataStore* dataSet) {
    const int all = dataSet == nullptr ? 1 : 0;
    Subscriber::active = all;
    Publisher::active = all;
    return static_cast<Subscriber*>(this)->Subscribe(input, dataSet);
}

void Transform::Reset() { ClearHistory(); }

int Transform::OnSubscribed(DataHandle* handle) {
    if (handle == nullptr || handle->publisher == nullptr) return -1;
    if (handle->dataSet == nullptr) {
        // Following all: take up the input's existing runs too, unless a run is being started (the
        // new run's data sets are then handed out by BeginDataSet).
        DataManager* manager = DataManager::Get();
        if (manager != nullptr && manager->IsStartingRun()) return 0;
        Publisher* input = handle->publisher;
        // While takingUpRuns is set, Recompute does not go back to the live run after each run
        // taken up. The call that set the flag clears it and does this once for all; a nested call
        // leaves it alone.
        const bool outer = !takingUpRuns;
        takingUpRuns = true;
        int result = 0;
        for (int i = 0;; ++i) {
            DataStore* ds = input->GetDataSet(i);
            if (ds == nullptr) break;
            // A run that already has an entry is skipped, so it is not subscribed twice.
            if (FindEntry(input, ds) != nullptr) continue;
            if (static_cast<Subscriber*>(this)->Subscribe(input, ds) != 0) {
                result = -1;
                break;
            }
        }
        if (outer) {
            takingUpRuns = false;
            if (result == 0) FollowLiveRun(input);
        }
        return result;
    }
    return Recompute(handle) == 0 ? 0 : -1;
}

// A changed run is recalculated from its stored samples. Without a data set there is nothing to
// replay, so the state is cleared and an output without a run number is begun.
void Transform::DataSetChanged(DataHandle* handle) {
    if (handle == nullptr) return;
    if (handle->dataSet != nullptr) {
        Recompute(handle);
        return;
    }
    Reset();
    DataStore* out = nullptr;
    BeginDataSet(RunNumber::None, &out, nullptr);
}

void Transform::OnSubscriptionChanged(DataHandle* handle) {
    if (handle == nullptr || handle->publisher == nullptr) return;
    if (handle->dataSet != nullptr) {
        OnSubscribed(handle);
        return;
    }
    Publisher* input = handle->publisher;
    // Other follow-all entries for the same input are released, while the changed handle and the
    // entries bound to a single run stay.
    for (int i = 0; i < kMaxHandles; ++i) {
        DataHandle* h = &handles[i];
        if (h == handle || h->publisher != input || h->dataSet != nullptr) continue;
        ChangeSubscription(h, nullptr, nullptr);
    }
}

// Replays the stored samples through ReceiveData as if they arrived live. State is cleared after
// the output is begun and before the first sample, so nothing from another run leaks into the
// result. An empty input still gets its output, but no change notice.
int Transform::Recompute(DataHandle* handle) {
    if (handle == nullptr || handle->dataSet == nullptr) return -1;
    DataStore* input = handle->dataSet;
    DataStore* out = nullptr;
    if (BeginDataSet(input->GetRunNumber(), &out, nullptr) != 0 || out == nullptr) return -1;
    Reset();
    const uint32_t n = input->GetSampleCount();
    if (n != 0) {
        // monitorOnly is switched off for the replay only and gets its former value back even
        // after a cancel.
        const int32_t wasMonitorOnly = monitorOnly;
        monitorOnly = 0;
        UiServices* ui = GetUiServices();
        if (ui != nullptr) {
            WString text;
            text.LoadString(veltrix_texts::kTextRecomputeProgress);
            int depth = 0;
            ui->BeginProgress(text, 0, static_cast<int>(n), &depth);
        }
        SampleRecord sample{};
        for (uint32_t i = 0; i < n; ++i) {
            if (input->GetSample(i, &sample) != 0) break;
            ReceiveData(handle, &sample, false);
            // With n = 2500 the display steps at 1024, 2048 and 2500. A cancel ends the loop, and
            // the samples calculated so far stay in the output and are announced.
            if (ui != nullptr && ((i + 1) % kProgressStride == 0 || i + 1 == n) &&
                ui->StepProgress(static_cast<int>(i + 1), 0) != 0)
                break;
        }
        monitorOnly = wasMonitorOnly;
        if (ui != nullptr) ui->EndProgress();
        NotifyDataSetChanged(out, nullptr);
    }

    if (!takingUpRuns) FollowLiveRun(handle->publisher);
    return 0;
}

// A finished run recomputed while the input records another: live samples of the recording run must
// go on into that run's output, from that run's state, so that run is rebuilt too.
void Transform::FollowLiveRun(Publisher* input) {
    DataStore* live = input != nullptr ? input->GetCurrentDataSet() : nullptr;
    if (live == nullptr) return;
    DataStore* mine = GetCurrentDataSet();
    // Equal run numbers mean the current output already belongs to the live run. This also ends
    // the recursion, since Recompute calls back here.
    if (mine != nullptr && mine->GetRunNumber() == live->GetRunNumber()) return;
    DataHandle* liveHandle = FindEntry(input, live);
    if (liveHandle != nullptr) Recompute(liveHandle);
}

// k counts from 1 up to historyCount; the answer holds the time in values[0] and the value in
// values[1].
bool Transform::GetHistory(unsigned k, SampleRecord* out) const {
    if (historyCapacity == 0 || k == 0 || k > historyCount || out == nullptr) return false;
    const HistoryEntry& e = HistoryAt(k);
    out->valueCount = 2;
    out->values[0] = e.time;
    out->values[1] = e.value;
    return true;
}
