// The aligner: one output sample per sample of the first input, the other inputs matched to it by
// time or by index. The stored path assembles output samples from the inputs' stored data rather than
// from the incoming sample, so inputs may arrive in any order and a rebuild from stored data gives
// the same samples as the live run did.
#include "datamodel/calculator/AlignerTransform.h"

#include <memory>

#include "base/TaggedFile.h"
#include "base/WString.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/manager/UiServices.h"
#include "VeltrixTexts.h"

namespace {
constexpr uint32_t kManualKeepRun = RunNumber::ManualKeep;  // -2: values prepared for keeping

// Item body tags.
constexpr uint16_t kAlignerTagName = 1;
constexpr uint16_t kTagInputName = 2;
constexpr uint16_t kTagInputKey = 3;
constexpr uint16_t kTagInputRun = 4;
constexpr uint16_t kTagMode = 5;
}  // namespace

AlignerTransform::AlignerTransform(int withTime, int alignMode) : Transform(0) {
    timeColumn = withTime ? 1 : 0;
    mode = alignMode;
    CopyText(description.name, 128, u"Aligner");
    description.dimensionCount = timeColumn ? 1 : 0;
    SetFollowAll(false);
    Reset();
}

AlignerTransform::~AlignerTransform() = default;

void AlignerTransform::SetFollowAll(bool on) {
    Subscriber::active = on ? 1 : 0;
    Publisher::active = on ? 1 : 0;
}

Publisher* AlignerTransform::GetInputPublisher(int i) const {
    if (i < 0 || i >= inputCount || !inputs[i].handle) return nullptr;
    return inputs[i].handle->publisher;
}

DataStore* AlignerTransform::GetInputDataSet(int i) const {
    if (i < 0 || i >= inputCount || !inputs[i].handle) return nullptr;
    return inputs[i].handle->dataSet;
}

DataStore* AlignerTransform::SpecialDataSet(Publisher* input) {
    for (int n = 0; n < Publisher::kMaxDataSets; ++n) {
        DataStore* ds = input->GetDataSet(n);
        if (!ds) break;
        uint32_t run = ds->GetRunNumber();
        if (run >= RunNumber::SpecialBase && run != kManualKeepRun) return ds;
    }
    return nullptr;
}

// The dimension of input i: a copy of the input's value dimension named with the input's name.
void AlignerTransform::CopyInputDimension(int i) {
    Publisher* input = GetInputPublisher(i);
    if (!input) return;
    ChannelMeasurementInfo info{};
    if (input->GetDimension(1, &info) != 0) info = ChannelMeasurementInfo{};
    CopyText(info.name, 128, input->Description().name);
    info.numberFormat = input->GetFormat(1);
    SetDimension(i + (timeColumn ? 1 : 0), &info);
}

void AlignerTransform::RebuildName() {
    WString join = LoadResString(veltrix_texts::kTextAlignerNameJoin);
    WString name;
    for (int i = inputCount - 1; i >= 0; --i) {
        Publisher* input = GetInputPublisher(i);
        if (!input) continue;
        if (!name.IsEmpty()) name += join;
        name += input->Description().name;
    }
    if (name.IsEmpty()) name = u"Aligner";
    SetName(name);
}

int AlignerTransform::SubscribeAll(Publisher* input, DataStore* dataSet) { return AddInput(input, dataSet, false); }

int AlignerTransform::AddInput(Publisher* input, DataStore* dataSet, bool replaceFirst) {
    if (!input) return -1;
    // One output sample is assembled as the time followed by one value per input; a sample holds ten
    // values, so more than nine inputs cannot be carried and are refused here rather than truncated.
    if (!replaceFirst && inputCount >= MaxInputs()) return -1;
    if (!dataSet) dataSet = SpecialDataSet(input);

    DataHandle* handle = nullptr;
    if (replaceFirst) {
        if (inputCount == 0) return -1;
        Publisher* old = GetInputPublisher(0);
        if (old && !inputs[0].specific) {
            // The old follow-all input's further subscriptions go with it.
            for (int h = 0; h < kMaxHandles; ++h) {
                if (handles[h].publisher == old && &handles[h] != inputs[0].handle)
                    Subscriber::ChangeSubscription(&handles[h], nullptr, nullptr);
            }
        }
        inputs[0].specific = dataSet ? 1 : 0;
        if (!inputs[0].handle || ChangeSubscription(inputs[0].handle, input, dataSet) != 0) return -1;
        handle = inputs[0].handle;
    } else {
        // Subscribe takes the first free handle: remember which one that is, since the same
        // publisher may already be subscribed with the same data set.
        int slot = -1;
        for (int h = 0; h < kMaxHandles; ++h) {
            if (!handles[h].publisher) {
                slot = h;
                break;
            }
        }
        if (slot < 0) return -1;
        if (Subscriber::Subscribe(input, dataSet) != 0) return -1;
        if (handles[slot].publisher != input) return -1;
        handle = &handles[slot];
        Input& in = inputs[inputCount];
        in = Input{};
        in.handle = handle;
        in.specific = dataSet ? 1 : 0;
        ++inputCount;
    }

    // Dimensions before any output data set can be begun, so that stores get the right width.
    SetDimensionCount(inputCount + (timeColumn ? 1 : 0));
    int index = replaceFirst ? 0 : inputCount - 1;
    CopyInputDimension(index);
    if (timeColumn && index == 0) {
        ChannelMeasurementInfo time{};
        if (input->GetDimension(0, &time) == 0) {
            time.numberFormat = input->GetFormat(0);
            SetDimension(0, &time);
        }
    }
    RebuildName();

    if (!dataSet) {
        SetFollowAll(true);
        for (int n = 0; n < Publisher::kMaxDataSets; ++n) {
            DataStore* ds = input->GetDataSet(n);
            if (!ds) break;
            if (!FindEntry(input, ds)) Subscriber::Subscribe(input, ds);
        }
    }
    if (replaceFirst) return RecomputeAll(true);
    return 0;
}

int AlignerTransform::ReplaceFirstInput(Publisher* input, DataStore* dataSet) {
    if (inputCount == 0) return -1;
    return AddInput(input, dataSet, true);
}

int AlignerTransform::FindInputByHandle(const DataHandle* handle) const {
    for (int i = 0; i < inputCount; ++i)
        if (inputs[i].handle == handle) return i;
    return -1;
}

bool AlignerTransform::AllFollowingHaveRun(uint32_t run) const {
    bool any = false;
    for (int i = 0; i < inputCount; ++i) {
        if (inputs[i].specific) continue;
        Publisher* p = GetInputPublisher(i);
        if (!p || !p->FindDataSet(run)) return false;
        any = true;
    }
    return any;
}

// A new subscription of a follow-all input: the input takes it, and once every follow-all input has
// a data set of that run the aligner begins its own.
void AlignerTransform::TakeHandle(DataHandle* handle) {
    bool taken = false;
    for (int i = 0; i < inputCount; ++i) {
        if (inputs[i].specific || !inputs[i].handle) continue;
        if (inputs[i].handle->publisher != handle->publisher) continue;
        inputs[i].handle = handle;
        taken = true;
    }
    if (!taken || !handle->dataSet) return;
    uint32_t run = handle->dataSet->GetRunNumber();
    if (!AllFollowingHaveRun(run) || FindDataSet(run)) return;
    DataStore* out = nullptr;
    if (BeginDataSet(run, &out, nullptr) == 0 && out) NotifyDataSetChanged(out, nullptr);
}

int AlignerTransform::OnSubscribed(DataHandle* handle) {
    if (!handle || !handle->publisher) return -1;
    TakeHandle(handle);
    return 0;
}

void AlignerTransform::DataSetChanged(DataHandle* handle) {
    if (!handle) return;
    if (!handle->dataSet) {
        // The input's run ended.
        BeginDataSet(RunNumber::None, nullptr, nullptr);
        return;
    }
    if (handle->publisher) TakeHandle(handle);
    int i = FindInputByHandle(handle);
    if (i >= 0 && inputs[i].specific)
        RecomputeAll(false);
    else
        RebuildOrBegin(handle->dataSet->GetRunNumber(), nullptr);
}

// A run whose inputs hold no samples (yet, or again after the run was restarted) still gets its own,
// empty output data set, so that the samples still to come are stored from the start and not
// appended behind an earlier run's output.
int AlignerTransform::RebuildOrBegin(uint32_t run, const DataSetStyleTable* styles) {
    if (RecomputeRun(run, styles) == 0) return 0;
    if (!AllFollowingHaveRun(run)) return -1;
    DataStore* out = nullptr;
    if (BeginDataSet(run, &out, styles) != 0 || !out) return -1;
    Reset();
    NotifyDataSetChanged(out, nullptr);
    return 0;
}

int AlignerTransform::ChangeSubscription(DataHandle* handle, Publisher* newPublisher, DataStore* newDataSet) {
    if (handle) {
        Publisher* old = handle->publisher;
        int i = FindInputByHandle(handle);
        if (!newPublisher && i >= 0 && !inputs[i].specific && old) {
            // A follow-all input keeps going through another subscription to the same publisher.
            for (int h = 0; h < kMaxHandles; ++h) {
                if (&handles[h] != handle && handles[h].publisher == old) {
                    inputs[i].handle = &handles[h];
                    break;
                }
            }
        }
        if (newPublisher && !newDataSet && newPublisher == old) {
            // The specific input on this subscription now follows every data set.
            for (int k = 0; k < inputCount; ++k) {
                if (inputs[k].specific && inputs[k].handle == handle) {
                    inputs[k].specific = 0;
                    SetFollowAll(true);
                }
            }
        }
    }
    return Transform::ChangeSubscription(handle, newPublisher, newDataSet);
}

void AlignerTransform::OnSubscriptionChanged(DataHandle* handle) {
    if (!handle) return;
    if (!handle->publisher) {
        // An input disappeared: the output means nothing any more.
        if (FindInputByHandle(handle) < 0) return;
        for (int guard = 0; guard < kMaxSubscriptions && subscriberChain; ++guard) {
            SubscriptionEntry* e = subscriberChain;
            e->subscriber->ChangeSubscription(e->handle, nullptr, nullptr);
        }
        AskForCleanup();
        return;
    }
    TakeHandle(handle);
    if (!handle->dataSet) {
        for (int h = 0; h < kMaxHandles; ++h) {
            if (&handles[h] != handle && handles[h].publisher == handle->publisher && !handles[h].dataSet)
                Subscriber::ChangeSubscription(&handles[h], nullptr, nullptr);
        }
    }
}

void AlignerTransform::AskForCleanup() {
    if (DataManager* dm = DataManager::Get()) dm->SetAlignerCleanupMark();
}

int AlignerTransform::Unsubscribe(Subscriber* subscriber, DataHandle* handle) {
    int r = Transform::Unsubscribe(subscriber, handle);
    if (GetSourceKey() == SourceKey::AlignedCopy && Publisher::CountSubscriptions() == 0) AskForCleanup();
    return r;
}

void AlignerTransform::ListenersChanged(DataStore*) { Reset(); }

void AlignerTransform::Reset() {
    ClearHistory();
    readIndex = current ? current->GetSampleCount() : 0;
    for (Input& in : inputs) {
        in.received = 0;
        in.fetched = 0;
        in.searchHint = 0;
    }
}

void AlignerTransform::PublishOutput() {
    SampleRecord s = output;
    if (!timeColumn) {
        for (int v = 0; v + 1 < s.valueCount; ++v) s.values[v] = s.values[v + 1];
        --s.valueCount;
    }
    Publish(&s);
}

// Completes the next output sample from the stored data; false when an input has to be waited for.
bool AlignerTransform::CompleteNextSample() {
    if (inputCount == 0 || !inputs[0].handle || !inputs[0].handle->dataSet) return false;
    int count = GetDimensionCount() + (timeColumn ? 0 : 1);
    if (count < 2 || count > kMaxDimensions) return false;
    if (!inputs[0].fetched) {
        SampleRecord first{};
        if (inputs[0].handle->dataSet->GetSample(readIndex, &first) != 0) return false;
        output = SampleRecord{};
        output.values[0] = first.values[0];
        output.values[1] = first.values[1];
        output.valueCount = count;
        inputs[0].fetched = 1;
    }
    for (int i = 1; i < inputCount; ++i) {
        Input& in = inputs[i];
        if (in.fetched) continue;
        DataStore* ds = in.handle ? in.handle->dataSet : nullptr;
        if (!ds) return false;
        double v = 0;
        if (mode == kByIndex) {
            SampleRecord s{};
            if (ds->GetSample(readIndex, &s) != 0) return false;
            v = s.values[1];
        } else {
            // Interpolate also answers a sample exactly at the time; it fails while the input's data
            // do not yet reach that time.
            if (ds->GetSampleCount() == 0) return false;
            SampleRecord last{};
            if (ds->GetSample(ds->GetSampleCount() - 1, &last) != 0) return false;
            if (last.values[0] < output.values[0]) return false;
            if (ds->Interpolate(0, output.values[0], 1, &v, &in.searchHint) != 0) return false;
        }
        output.values[i + 1] = v;
        in.fetched = 1;
    }
    // Advance before publishing: a subscriber may reset the aligner from inside the publish, and the
    // read index must then agree with the output count.
    for (int i = 0; i < inputCount; ++i) inputs[i].fetched = 0;
    ++readIndex;
    PublishOutput();
    return true;
}

void AlignerTransform::ReceiveMonitored(DataHandle* handle, const SampleRecord* sample) {
    int i = FindInputByHandle(handle);
    if (i < 0 || !sample || sample->valueCount < 2) return;
    int count = GetDimensionCount() + (timeColumn ? 0 : 1);
    if (count < 2 || count > kMaxDimensions) return;
    if (i == 0) {
        output.valueCount = count;
        output.values[0] = sample->values[0];
        output.values[1] = sample->values[1];
    } else {
        output.values[i + 1] = sample->values[1];
    }
    inputs[i].received = 1;
    for (int k = 0; k < inputCount; ++k)
        if (!inputs[k].received) return;
    for (int k = 0; k < inputCount; ++k) inputs[k].received = 0;
    PublishOutput();
}

void AlignerTransform::ReceiveData(DataHandle* handle, const SampleRecord* sample, bool) {
    if (inputCount == 0) return;
    // Samples not kept (kept by hand, or monitored: the input shows no data set) are matched as they come.
    if (monitorOnly || !handle || !handle->dataSet) {
        ReceiveMonitored(handle, sample);
        return;
    }
    // Complete every output sample the stored data allow: a first input faster than the others
    // leaves several samples waiting, and they must not wait for later calls that may never come.
    while (CompleteNextSample()) {
    }
}

int AlignerTransform::RecomputeRun(uint32_t run, const DataSetStyleTable* styles) {
    if (inputCount == 0) return -1;
    if (run != RunNumber::RunIndependent) {
        for (int i = 0; i < inputCount; ++i) {
            Publisher* p = GetInputPublisher(i);
            if (!p) return -1;
            if (inputs[i].specific) {
                DataStore* ds = GetInputDataSet(i);
                if (!ds || ds->GetSampleCount() == 0) return -1;
            } else {
                DataStore* ds = p->FindDataSet(run);
                if (!ds || ds->GetSampleCount() == 0) return -1;
            }
        }
        for (int i = 0; i < inputCount; ++i) {
            if (inputs[i].specific) continue;
            Publisher* p = GetInputPublisher(i);
            DataHandle* h = FindEntry(p, p->FindDataSet(run));
            if (!h) return -1;
            inputs[i].handle = h;
        }
    }
    DataStore* out = nullptr;
    if (BeginDataSet(run, &out, styles) != 0 || !out) return -1;
    Reset();

    DataHandle* firstHandle = inputs[0].handle;
    DataStore* first = firstHandle ? firstHandle->dataSet : nullptr;
    int32_t savedMonitor = monitorOnly;
    monitorOnly = 0;
    UiServices* ui = GetUiServices();
    uint32_t count = first ? first->GetSampleCount() : 0;
    int depth = 0;
    if (ui) ui->BeginProgress(LoadResString(veltrix_texts::kTextAlignProgress), 0, static_cast<int>(count), &depth);
    for (uint32_t k = 0; k < count; ++k) {
        SampleRecord s{};
        if (first->GetSample(k, &s) != 0) break;
        ReceiveData(firstHandle, &s, false);
        if (ui && ui->StepProgress(static_cast<int>(k + 1), 0) != 0) break;
    }
    monitorOnly = savedMonitor;
    if (ui) ui->EndProgress();
    NotifyDataSetChanged(out, nullptr);
    return 0;
}

int AlignerTransform::RecomputeAll(bool discard) {
    if (inputCount == 0) return -1;
    if (!Subscriber::active) return RecomputeRun(RunNumber::RunIndependent, nullptr);

    auto table = std::make_unique<DataSetStyleTable>();
    DataSetStyleTable* styles = table.get();
    for (int n = 0; n < kMaxDataSets; ++n) {
        DataStore* ds = GetDataSet(n);
        if (!ds) break;
        styles->runNumbers[styles->count] = ds->GetRunNumber();
        styles->styles[styles->count] = ds->Style();
        ++styles->count;
    }
    if (discard) {
        while (DataStore* ds = GetDataSet(0))
            if (DeleteDataSet(ds) != 0) break;
    }
    int result = 0;
    int following = -1;
    for (int i = 0; i < inputCount; ++i) {
        if (!inputs[i].specific && GetInputPublisher(i)) {
            following = i;
            break;
        }
    }
    if (following >= 0) {
        Publisher* p = GetInputPublisher(following);
        uint32_t runs[kMaxDataSets];
        int runCount = 0;
        for (int n = 0; n < kMaxDataSets; ++n) {
            DataStore* ds = p->GetDataSet(n);
            if (!ds) break;
            runs[runCount++] = ds->GetRunNumber();
        }
        for (int n = 0; n < runCount; ++n)
            if (RebuildOrBegin(runs[n], styles) != 0) result = -1;
    }
    return result;
}

int AlignerTransform::Save(TaggedFile* file) {
    if (!file) return -1;
    file->WriteText(kAlignerTagName, description.variableName);
    file->WriteInt(kTagMode, mode);
    for (int i = 0; i < inputCount; ++i) {
        Publisher* p = GetInputPublisher(i);
        file->WriteText(kTagInputName, p ? p->Description().variableName : u"");
        file->WriteLong(kTagInputKey, p ? p->GetSourceKey() : 0);
    }
    // One run per input, in input order, 0 for an input that follows every data set: a record with
    // fewer run fields than inputs could not say which input each one belongs to.
    for (int i = 0; i < inputCount; ++i) {
        DataStore* ds = inputs[i].specific ? GetInputDataSet(i) : nullptr;
        file->WriteHandle(kTagInputRun, ds ? ds->GetRunNumber() : 0);
    }
    return file->GetFileError();
}

int AlignerTransform::Load(TaggedFile* file) {
    if (!file) return -1;
    description.sourceKey = SourceKey::AlignedCopy;
    WString name;
    if (file->ReadString(kAlignerTagName, name) == 0) CopyText(description.variableName, 32, name.c_str());
    int32_t m = 0;
    if (file->ReadInt(kTagMode, &m) == 0) mode = m;

    int inputsSaved = 0;
    while (true) {
        WString n;
        int32_t key = 0;
        if (file->ReadString(kTagInputName, n, inputsSaved + 1) != 0) break;
        if (file->ReadLong(kTagInputKey, &key, inputsSaved + 1) != 0) break;
        ++inputsSaved;
    }
    int runsSaved = 0;
    for (uint32_t r = 0; file->ReadHandle(kTagInputRun, &r, runsSaved + 1) == 0;) ++runsSaved;

    DataManager* dm = DataManager::Get();
    for (int k = 1; k <= inputsSaved; ++k) {
        WString n;
        int32_t key = 0;
        file->ReadString(kTagInputName, n, k);
        file->ReadLong(kTagInputKey, &key, k);
        Publisher* p = dm ? dm->FindPublisher(key, n) : nullptr;
        if (!p) continue;
        // Records of this program carry one run per input; older ones only carried the runs of the
        // bound inputs, and then the first run applies to every input.
        uint32_t run = 0;
        if (runsSaved == inputsSaved)
            file->ReadHandle(kTagInputRun, &run, k);
        else if (runsSaved > 0)
            file->ReadHandle(kTagInputRun, &run, 1);
        DataStore* ds = run ? p->FindDataSet(run) : nullptr;
        SubscribeAll(p, ds);
    }
    RecomputeAll(true);
    return file->GetFileError();
}
