// The data source base: the host services (IZarvoDataServices) that a source and its driver plug-in
// call, on top of the data manager's tables and run control.
#include "datamodel/publishers/DataSource.h"

#include "base/TimeStamp.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/ShellHooks.h"

namespace {
void FlagExperimentChanged() {
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(kChangeExperiment);
}

// What a source does by itself when it finds a sensor (the measurement described, its default display opened)
// is part of finding it, not a change of the experiment: the modified flag stays as it was, so that closing an
// experiment nobody changed asks nothing.
class SourceFindingScope {
public:
    explicit SourceFindingScope(DataManager* dm) : dm_(dm), was_(dm && dm->IsModified()) {}
    ~SourceFindingScope() {
        // Runs on every way out of the scope, early returns included. An experiment that was
        // already modified on entry stays modified.
        if (dm_ && !was_) dm_->ClearModified();
    }
    SourceFindingScope(const SourceFindingScope&) = delete;
    SourceFindingScope& operator=(const SourceFindingScope&) = delete;

private:
    DataManager* dm_;
    bool was_;
};
}  // namespace

DataSource::DataSource() = default;

DataSource::~DataSource() = default;

// Null means either an index out of range or a slot emptied by RemoveMeasurement, so one null test
// in the callers covers both.
Publisher* DataSource::GetMeasurement(int index) const {
    if (index < 0 || index >= static_cast<int>(measurements.size())) return nullptr;
    return measurements[static_cast<size_t>(index)];
}

// Both lookups come before the first change, so a source that refuses the id leaves the publisher
// as it was. A failure in SetDimension comes later, when the new description is already set.
int DataSource::ApplyDescription(DataPublisher* publisher, bool setDimensionCount) {
    const int id = publisher->GetMeasurementId();
    ChannelSensorInfo info{};
    if (GetMeasurementInfo(id, &info) != 0) return -1;
    ChannelMeasurementInfo x{}, y{};
    if (GetMeasurementAxes(id, &x, &y) != 0) return -1;
    publisher->SetDescription(&info);
    if (setDimensionCount) publisher->SetDimensionCount(2);
    if (publisher->SetDimension(0, &x) != 0) return -1;
    if (publisher->SetDimension(1, &y) != 0) return -1;
    return 0;
}

// Registers a publisher for the measurement, or reuses one, describes it and returns its slot
// through index. The index is written only on success.
int32_t DataSource::AddMeasurement(int32_t measurementId, int32_t* index) {
    if (!index) return -1;
    DataManager* dm = DataManager::Get();
    ChannelSensorInfo info{};
    // A source that does not know the id refuses it before any publisher exists.
    if (GetMeasurementInfo(measurementId, &info) != 0) return -1;

    DataPublisher* publisher = nullptr;
    bool created = false;
    if (info.sourceKey == SourceKey::SignalOutput && dm) {
        // The classic signal output keeps one publisher however often it is announced.
        publisher =
            dynamic_cast<DataPublisher*>(dm->FindPublisher(SourceKey::SignalOutput, WString(info.variableName)));
        if (publisher) publisher->Activate();
    }
    if (!publisher) {
        publisher = new DataPublisher();
        created = true;
        // A publisher that cannot register is deleted here, before any slot refers to it.
        if (publisher->Register() != 0) {
            delete publisher;
            return -1;
        }
    }
    // Must come before ApplyDescription, which reads the id back from the publisher to ask for the
    // info and axes.
    publisher->SetMeasurementId(measurementId);
    {
        // Describing a measurement the source announces is part of making it.
        SourceFindingScope finding(dm);
        if (ApplyDescription(publisher, true) != 0) {
            // Leave no publisher behind that no source indexes.
            if (created) delete publisher;
            return -1;
        }
    }
    if (dm) dm->ShowFirstMeasurementHint();
    // Slots are emptied on removal instead of erased, so indexes a driver already holds stay valid
    // and the new one is the last position.
    measurements.push_back(publisher);
    *index = static_cast<int32_t>(measurements.size() - 1);
    return 0;
}

int32_t DataSource::AddSample(int32_t index, const SampleRecord* sample) {
    // Samples for a disabled source are dropped with success, so the driver sees no error.
    if (!enabled) return 0;
    Publisher* publisher = GetMeasurement(index);
    if (!publisher || !sample) return -1;
    // A driver's record is outside input: a count beyond the record would be read past its end.
    if (sample->valueCount < 1 || sample->valueCount > kMaxDimensions) return -1;
    // The time in values[0] is changed below, so the work is done on a copy and the caller's
    // record stays untouched.
    SampleRecord copy;
    CopySample(&copy, *sample);
    // The first sample after a restart sets the shift that lets times run on. With 5.0 delivered
    // last, a period of 0.1 and a new time of 0.0, the shift is 5.1 and the sample lands at 5.1.
    // If nothing was delivered yet, the shift stays as it is; either way the pending period is
    // used up.
    if (restartPeriod_ > 0.0) {
        if (anyDelivered_) restartShift_ = lastDelivered_ + restartPeriod_ - copy.values[0];
        restartPeriod_ = 0.0;
    }
    copy.values[0] += restartShift_;
    // Keeps the latest time, so a sample arriving out of order does not set it back. It is taken
    // before the origin is subtracted, which keeps it on the scale the restart shift needs.
    if (!anyDelivered_ || copy.values[0] > lastDelivered_) lastDelivered_ = copy.values[0];
    anyDelivered_ = true;
    copy.values[0] -= timeOrigin;
    DataManager* dm = DataManager::Get();
    // Without a manager there is no run clock or stop condition, so the sample goes straight to
    // its publisher.
    if (!dm) {
        publisher->AddDataPoint(&copy);
        return 0;
    }
    // A sample later than a stop already met is not of the run.
    if (dm->PastRunEnd(copy.values[0])) return 0;
    // A stop this sample meets (a run time, a stop condition) ends the run once the sample has reached every
    // display and every measurement made of it, or, inside a poll, once the poll has delivered the other
    // samples of its time.
    dm->BeginDelivery();
    const double before = timeOrigin;
    dm->AdvanceRunClock(copy.values[0], true);
    if (timeOrigin != before) copy.values[0] -= timeOrigin;  // a timed start moved the origin
    publisher->AddDataPoint(&copy);
    // Pairs with BeginDelivery above; a return added between the two would leave the delivery
    // open.
    dm->EndDelivery();
    return 0;
}

int32_t DataSource::UpdateMeasurement(int32_t index) {
    auto* publisher = dynamic_cast<DataPublisher*>(GetMeasurement(index));
    if (!publisher) return -1;
    // Passing false refreshes the description and both axes but leaves the publisher's dimension
    // count alone.
    return ApplyDescription(publisher, false);
}

// What happens to the publisher depends on its key and data: a classic sensor is detached through
// the manager, one with data sets lives on without a source, and one without data is deleted. In
// each case the slot ends up null.
int32_t DataSource::RemoveMeasurement(int32_t index) {
    Publisher* publisher = GetMeasurement(index);
    if (!publisher) return -1;
    publisher->Deactivate();
    const int key = publisher->GetSourceKey();
    DataManager* dm = DataManager::Get();
    if (key >= SourceKey::FirstClassicSensor && key <= SourceKey::LastClassicSensor) {
        // Measurements sharing this classic key go together: every slot with the key is emptied
        // here, and the manager then detaches the key in one call.
        for (Publisher*& entry : measurements)
            if (entry && entry->GetSourceKey() == key) entry = nullptr;
        if (dm) dm->DetachSource(key);
    } else if (publisher->GetDataSetCount() > 0) {
        ChannelSensorInfo info{};
        publisher->GetDescription(&info);
        const bool wasEnabled = info.enabled != 0;
        // The publisher keeps its data sets but no longer counts as coming from this kind of
        // source.
        info.sourceKey = SourceKey::None;
        publisher->SetDescription(&info);
        // The state was read before the description changed; a publisher that was disabled is
        // enabled here, so the kept data does not stay with a disabled publisher.
        if (!wasEnabled) publisher->SetEnabled(1);
    } else {
        delete publisher;
    }
    FlagExperimentChanged();
    // The publisher may be deleted by now, so the slot must not keep pointing at it.
    measurements[static_cast<size_t>(index)] = nullptr;
    return 0;
}

int32_t DataSource::ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options,
                                const void* helpReference) {
    // With no UI services the message is dropped and the driver still gets success.
    if (UiServices* ui = GetUiServices()) ui->ShowMessage(WString(text), kind, options, helpReference);
    return 0;
}

int32_t DataSource::SetMonitorOnly(int32_t index, int32_t on) {
    Publisher* publisher = GetMeasurement(index);
    if (!publisher) return -1;
    DataManager* dm = DataManager::Get();
    // Manual keeping switches monitoring itself; a driver must not undo it.
    if (dm && dm->GetKeepMode() && !dm->InSamplingDisplayMode()) return 0;
    publisher->SetMonitorOnly(on);
    return 0;
}

int32_t DataSource::ShowHelp(const char16_t* helpFile, int32_t context) {
    if (UiServices* ui = GetUiServices()) return ui->ShowHelp(WString(helpFile), context);
    return 0;
}

int32_t DataSource::SetMeasurementEnabled(int32_t index, int32_t on) {
    Publisher* publisher = GetMeasurement(index);
    if (!publisher) return -1;
    publisher->SetEnabled(on);
    FlagExperimentChanged();
    return 0;
}

int32_t DataSource::IsMeasurementEnabled(int32_t index, int32_t* out) {
    Publisher* publisher = GetMeasurement(index);
    if (!publisher || !out) return -1;
    *out = publisher->IsEnabled();
    return 0;
}

int32_t DataSource::SetMeasurementActive(int32_t index, int32_t on) {
    Publisher* publisher = GetMeasurement(index);
    if (!publisher) return -1;
    if (on)
        publisher->Activate();
    else
        publisher->Deactivate();
    FlagExperimentChanged();
    return 0;
}

// Opens a display for the measurement; a null or empty class id selects the XY graph.
int32_t DataSource::ShowMeasurement(int32_t index, const char16_t* displayClassId) {
    Publisher* publisher = GetMeasurement(index);
    if (!publisher) return -1;
    DataManager* dm = DataManager::Get();
    if (!dm) return -1;
    const char16_t* classId = (displayClassId && displayClassId[0]) ? displayClassId : kXYGraphDisplayClassId;
    // The display a sensor asks for when it is found opens by itself.
    SourceFindingScope finding(dm);
    return dm->ShowMeasurement(WString(classId), publisher);
}

// runNumber works both ways: 0 asks for a new run, whose number is written back, and another value
// joins that run. A driver can pass 0 for its first measurement, get 3 back, and pass 3 for the
// others so that all land in run 3.
int32_t DataSource::BeginDataSet(int32_t index, int32_t* runNumber, const char16_t* runName, double startTime) {
    Publisher* publisher = GetMeasurement(index);
    if (!publisher || !runNumber) return -1;
    DataManager* dm = DataManager::Get();
    if (*runNumber == 0) {
        if (!dm) return -1;
        WString stamp;
        // A start time that cannot be formatted does not stop the run; it is created with an empty
        // stamp.
        if (!FormatTimeStamp(startTime, stamp)) stamp.Empty();
        int run = 0;
        if (dm->NewRun(&run, stamp, WString(runName)) != 0) return -1;
        *runNumber = run;
        if (dm->GetKeepMode() && !dm->InSamplingDisplayMode()) dm->BeginKeepDataSet(static_cast<uint32_t>(run));
    }
    DataStore* out = nullptr;
    if (publisher->BeginDataSet(static_cast<uint32_t>(*runNumber), &out, nullptr) != 0) return -1;
    FlagExperimentChanged();
    return 0;
}

int32_t DataSource::MoveRunStart(int32_t runNumber, double time) {
    DataManager* dm = DataManager::Get();
    return dm ? dm->MoveRunStart(runNumber, time) : -1;
}

int32_t DataSource::SetRunStopTime(int32_t runNumber, double time) {
    DataManager* dm = DataManager::Get();
    if (!dm) return -1;
    WString stamp;
    // Here a time that cannot be formatted is an error, unlike the start time in BeginDataSet.
    if (!FormatTimeStamp(time, stamp)) return -1;
    return dm->SetRunStopTime(runNumber, stamp);
}

// Looks only at this source's own slots and skips emptied ones. The answer is 0 when nothing
// matches, and that still counts as success.
int32_t DataSource::HasData(int32_t sourceKey, int32_t* out) {
    if (!out) return -1;
    *out = 0;
    for (Publisher* p : measurements)
        if (p && p->GetSourceKey() == sourceKey && p->GetDataSetCount() > 0) *out = 1;
    return 0;
}

// Type 1 toggles acquisition, type 2 keeps a sample, and other types are ignored with success. A
// run still waiting counts as running, so type 1 then passes 0 to the timer just as it does while
// recording.
int32_t DataSource::RemoteCommand(int32_t type) {
    DataManager* dm = DataManager::Get();
    if (!dm) return 0;
    const int state = dm->GetRunState();
    const bool running = state == kRunRecording || state == kRunWaiting;
    if (type == 1) {
        dm->SetAcquisitionTimer(running ? 0 : 1, 0);
    } else if (type == 2) {
        if (running && dm->GetKeepMode() && !dm->InSamplingDisplayMode()) dm->KeepSample();
    }
    return 0;
}

int32_t DataSource::BeginProgress(const char16_t* text, int32_t low, int32_t high, int32_t* depth) {
    // Without UI services depth is not written, though the call succeeds.
    if (UiServices* ui = GetUiServices()) ui->BeginProgress(WString(text), low, high, depth);
    return 0;
}

int32_t DataSource::StepProgress(int32_t position, int32_t flag) {
    // Only -1 from the UI is passed on to the driver; other results become 0.
    if (UiServices* ui = GetUiServices()) return ui->StepProgress(position, flag) == -1 ? -1 : 0;
    return 0;
}

int32_t DataSource::EndProgress() {
    if (UiServices* ui = GetUiServices()) ui->EndProgress();
    return 0;
}

int32_t DataSource::HideHelpWindow() {
    if (UiServices* ui = GetUiServices()) ui->HideHelpWindow();
    return 0;
}

int32_t DataSource::GetRunInfo(int32_t n, RunRecord* out, int32_t* sourceKeys) {
    DataManager* dm = DataManager::Get();
    if (!dm || !out) return -1;
    RunRecord run{};
    // Read into a local record first, so the caller's record is unchanged when the run does not
    // exist.
    if (dm->GetRunByIndex(n, &run) != 0) return -1;
    *out = run;
    if (sourceKeys) {
        int count = 0;
        const uint32_t number = static_cast<uint32_t>(run.runNumber);
        // Walks the publishers of every source and lists each key once among those with data in
        // this run, ending with 0. Publishers with keys 5, 5 and 7 give 5, 7, 0.
        for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p; p = dm->NextPublisher(p, SourceKey::Any)) {
            if (!p->FindDataSet(number)) continue;
            const int32_t key = p->GetSourceKey();
            bool seen = false;
            for (int i = 0; i < count; ++i) seen = seen || sourceKeys[i] == key;
            if (!seen) sourceKeys[count++] = key;
        }
        sourceKeys[count] = 0;
    }
    return 0;
}

// Hands the old measurement's subscribers to the new one. The old publisher is only disabled: it
// keeps its slot and index.
int32_t DataSource::ReplaceMeasurement(int32_t index, int32_t oldIndex) {
    Publisher* fresh = GetMeasurement(index);
    Publisher* old = GetMeasurement(oldIndex);
    if (!fresh || !old) return -1;
    old->SetEnabled(0);
    fresh->SetEnabled(1);
    old->MoveSubscribers(nullptr, fresh, nullptr);
    FlagExperimentChanged();
    return 0;
}

// Passes the request to the manager; the overload with two arguments is the one that changes this
// source's data and origin.
int32_t DataSource::SetTimeOrigin(double time) {
    if (DataManager* dm = DataManager::Get()) dm->SetTimeOrigin(time);
    return 0;
}

int32_t DataSource::ShowSetupWindow() {
    DataManager* dm = DataManager::Get();
    if (dm && dm->GetHost()) dm->GetHost()->BringSetupWindowBack();
    return 0;
}

bool DataSource::OwnsPublisher(Publisher* publisher) const {
    // Needed because emptied slots hold null: without this test, a null argument would match a
    // removed measurement.
    if (!publisher) return false;
    for (Publisher* p : measurements)
        if (p == publisher) return true;
    return false;
}

DataPublisher* DataSource::FindPublisherByMeasurementId(int id) const {
    for (Publisher* p : measurements) {
        auto* dp = dynamic_cast<DataPublisher*>(p);
        if (dp && dp->GetMeasurementId() == id) return dp;
    }
    return nullptr;
}

// Rebases the current data sets first, then stores the origin that AddSample subtracts from later
// samples, so points already held and points still to come share one scale.
void DataSource::SetTimeOrigin(double origin, double keep) {
    for (Publisher* p : measurements)
        if (p) p->RebaseCurrentDataSet(origin, keep);
    timeOrigin = origin;
}

// Forgets the shift, the last time and any pending restart, so the next sample is taken with the
// source's own time.
void DataSource::MarkRunTimes() {
    restartShift_ = 0.0;
    lastDelivered_ = 0.0;
    anyDelivered_ = false;
    restartPeriod_ = 0.0;
}

// Only notes the gap to leave; the next enabled sample turns it into a shift in AddSample. A rate
// of 20 gives 0.05, one sample period. A rate of zero or less changes nothing, which also avoids
// the division.
void DataSource::ContinueTimesAfterRestart(double rate) {
    if (rate > 0.0) restartPeriod_ = 1.0 / rate;
}

// Passes the shift to each remaining measurement; emptied slots are skipped.
void DataSource::ShiftRun(int runNumber, double shift) {
    for (Publisher* p : measurements)
        if (p) p->ShiftDataSet(static_cast<uint32_t>(runNumber), shift);
}
