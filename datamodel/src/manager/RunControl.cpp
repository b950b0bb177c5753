// Run control: starting and stopping runs, start and stop conditions, timed runs, manual keeping,
// the run clock of the tool bar, the 10 ms acquisition poll and the 63 ms periodic service, and the
// sampling-rate and trigger requests of displays.
#include <cmath>
#include <limits>
#include <utility>

#include "base/TimeStamp.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/manager/ExperimentObjects.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "platform/clock.h"
#include "VeltrixTexts.h"

namespace {

// Clock modes of the tool bar's run clock.
constexpr int kClockStopped = 0, kClockRecording = 1, kClockWaitThreshold = 2, kClockWaitTime = 3, kClockTimedStop = 4,
              kClockThresholdStop = 5, kClockSamplingDisplay = 6;

constexpr double kTimeEpsilon = 1e-6;
}  // namespace

// ---- Helpers ----

void DataManager::SetAllPagesRunState(int state) {
    for (int i = 0; i < kMaxPages && pages[i]; ++i) pages[i]->SetRunState(state);
}

void DataManager::SetAllPagesSampleRate(double hz) {
    for (int i = 0; i < kMaxPages && pages[i]; ++i) pages[i]->SetSampleRate(hz);
}

void DataManager::ResetRunClock() {
    tickStart = platform::TickCount();
    latestSeen = 0.0;
    latestSampleTime = 0.0;
    lastInterval = 0.0;
}

void DataManager::ClearRunClock() {
    ResetRunClock();
    SetClock(kClockStopped, 0.0);
}

void DataManager::SetClock(int mode, double time) {
    if (!host_) return;
    host_->SetClockMode(mode);
    host_->SetClockTime(time);
}

bool DataManager::SetupClassicSignalOutput() const {
    ClassicInterfaceControl* classic = Classic();
    return classic && classic->SignalOutputEnabled();
}

void DataManager::StartAcquisitionTimer() {
    acquisitionTimerOn_ = true;
    if (timers_) timers_->StartTimer(kAcquisitionTimerId, kAcquisitionTimerPeriod);
}

void DataManager::KillAcquisitionTimer() {
    acquisitionTimerOn_ = false;
    if (timers_) timers_->KillTimer(kAcquisitionTimerId);
}

// ---- Timers driven by the shell ----

void DataManager::SetAcquisitionTimer(int mode, int monitor) {
    if (mode == 0) {
        KillAcquisitionTimer();
        StopRun();
        return;
    }
    StartRun(monitor != 0);
    StartAcquisitionTimer();
}

void DataManager::OnAcquisitionTimer() {
    // A poll may show a message whose modal loop runs this timer again: those ticks are skipped.
    if (runState == kRunStopped || polling_) return;
    if (PollAcquisition() != 0) KillAcquisitionTimer();
}

// ---- Conditions and keeping ----

void DataManager::ClearConditions() {
    Publisher* old[3] = {startPublisher, stopPublisher, keepPublisher};
    startMode = stopMode = kConditionNone;
    startPublisher = stopPublisher = keepPublisher = nullptr;
    startThreshold = stopThreshold = preTrigger = 0.0;
    keepMode = keepPrompt = 0;
    keepDataSet = nullptr;
    keepIndex = 0;
    conditionCounter = 0;
    for (Publisher* p : old) {
        if (!p || FindPublisherPlace(p) < 0) continue;
        while (DataHandle* h = FindSubscription(p, nullptr)) ChangeSubscription(h, nullptr, nullptr);
    }
}

namespace {
// The data manager's one subscription to a condition publisher, made when missing.
void EnsureSubscribed(Subscriber* self, Publisher* publisher) {
    if (publisher && !self->FindSubscription(publisher, nullptr)) self->Subscribe(publisher, nullptr);
}
}  // namespace

void DataManager::SetStartCondition(int mode, Publisher* publisher, double threshold, double preTriggerSeconds) {
    startMode = mode;
    startPublisher = publisher;
    startThreshold = threshold;
    preTrigger = preTriggerSeconds;
    if (mode != kConditionNone && mode != kConditionTime) EnsureSubscribed(this, publisher);
}

void DataManager::SetStopCondition(int mode, Publisher* publisher, double threshold) {
    stopMode = mode;
    stopPublisher = publisher;
    stopThreshold = threshold;
    if (mode != kConditionNone && mode != kConditionTime) EnsureSubscribed(this, publisher);
}

void DataManager::SetKeepMode(bool on, bool prompt, Publisher* publisher) {
    keepMode = on ? 1 : 0;
    keepPrompt = prompt ? 1 : 0;
    keepPublisher = on ? publisher : nullptr;
    if (!on) keepDataSet = nullptr;
}

void DataManager::BeginKeepDataSet(uint32_t runNumber) {
    if (!keepPublisher) return;
    keepDataSet = nullptr;
    keepPublisher->BeginDataSet(runNumber, &keepDataSet, nullptr);
    if (!keepDataSet) return;
    if (DataStore* prepared = keepPublisher->FindDataSet(RunNumber::ManualKeep)) {
        SampleRecord sample{};
        for (uint32_t i = 0; i < prepared->GetCount(); ++i)
            if (prepared->GetSample(i, &sample) == 0) keepDataSet->AppendSample(&sample);
    }
    keepPublisher->NotifyDataSetChanged(keepDataSet, nullptr);
}

// ---- Starting and stopping ----

bool DataManager::HasLiveSensorPublishers() {
    ClassicInterfaceControl* classic = Classic();
    if (classic && FirstConnectedSource() == signalInterface && signalInterface && !classic->HardwareAnswered())
        return false;
    for (Publisher* p : publishers)
        if (p && p->IsActive() && p->GetKind() == PublisherKind::RawData &&
            p->GetSourceKey() >= SourceKey::FirstLiveSensor)
            return true;
    return false;
}

bool DataManager::FromSwitchedOffSource(Publisher* p) const {
    // (The plug-and-play manager's instruments, a balance and a spectrophotometer, record beside any
    // interface.)
    for (DataSource* s : {signalInterface, microphone})
        if (s && !s->sourceActive_ && !s->IsConnected() && s->OwnsPublisher(p)) return true;
    return false;
}

int DataManager::BeginRunDataSets(uint32_t runNumber) {
    if (runNumber == 0 && !samplingDisplayMode) {
        int made = 0;
        if (NewRun(&made, WString(), WString()) == 0) runNumber = static_cast<uint32_t>(made);
    }
    // The measurements of a switched-off source keep the runs they have, but a run of the interface in use
    // begins none in them.
    for (int i = 0; i < kMaxPublishers; ++i) {
        Publisher* p = publishers[i];
        if (!p || !p->IsActive() || p->GetKind() != PublisherKind::RawData || FromSwitchedOffSource(p)) continue;
        if (runNumber == 0 && samplingDisplayMode)
            p->BeginMonitoring();
        else
            p->BeginDataSet(runNumber, nullptr, nullptr);
    }
    if (objects_)
        for (CurveFit* fit : curveFits)
            if (fit) objects_->BindCurveFitToCurrent(fit);
    SetChangeFlags(kChangeExperiment);
    return 0;
}

int DataManager::StartRun(bool monitor) {
    // Start while only monitoring: the monitor ends (it kept nothing) and the run starts afresh, its source
    // started anew, rather than a run begun on top of the monitor's that stores nothing.
    if (!monitor && samplingDisplayMode && runState == kRunRecording) StopRun();
    // A run already going or waiting to start (F9 reaches Start while it is greyed) is not begun again on top.
    if (!samplingDisplayMode && (runState == kRunRecording || runState == kRunWaiting)) return -1;
    // The classic box chosen but not answering: nothing would feed the run, so it is not begun.
    if (signalInterface && signalInterface->sourceActive_ && !signalInterface->IsConnected() &&
        !FirstConnectedSource()) {
        Message(veltrix_texts::kTextInterfaceNoAnswer, kMessageWarning);
        return -1;
    }
    if (!HasLiveSensorPublishers()) {
        Message(veltrix_texts::kTextNoSensors, kMessageWarning);
        return -1;
    }
    modified = 1;
    samplingDisplays[0] = nullptr;
    monitorDisplayName = WString();
    bool anySampling = false;
    for (int i = 0; i < kMaxPages && pages[i]; ++i)
        if (pages[i]->RegisterSamplingDisplays()) anySampling = true;
    samplingDisplayMode = (anySampling || monitor) ? 1 : 0;

    for (Publisher* p = NextPublisher(nullptr, SourceKey::Any); p; p = NextPublisher(p, SourceKey::Any)) {
        if (p->GetDataSetCount() >= Publisher::kMaxDataSets) {
            Ask(veltrix_texts::kTextTooManyRuns, kMessageQuestion, veltrix_texts::kTextOk, 0, 0, 0);
            samplingDisplayMode = 0;
            startingRun = 0;
            return -1;
        }
    }

    // A new run has no end yet.
    stopDue_ = timedStopDue_ = false;
    runEndsAt_ = std::numeric_limits<double>::infinity();
    startingRun = samplingDisplayMode;
    const uint32_t runBefore = lastRunNumber;
    BeginRunDataSets(0);
    startingRun = 0;
    const bool madeRun = lastRunNumber != runBefore;

    if (samplingDisplayMode) {
        for (Publisher* p : publishers)
            if (p && p->IsActive() && p->GetKind() == PublisherKind::RawData) p->SetMonitorOnly(1);
        ResetRunClock();
        runState = kRunRecording;
        if (host_) host_->SetClockMonitor(monitorDisplayName);
        SetClock(kClockSamplingDisplay, 0.0);
    } else {
        if (keepMode && keepPublisher) {
            keepIndex = 0;
            keepDataSet = nullptr;
            keepPublisher->BeginDataSet(lastRunNumber, &keepDataSet, nullptr);
        }
        ResetRunClock();
        conditionCounter = 0;
        if (startMode != kConditionNone) {
            runState = kRunWaiting;
            if (startMode == kConditionTime)
                SetClock(kClockWaitTime, startThreshold);
            else
                SetClock(kClockWaitThreshold, 0.0);
        } else {
            ChangeRunState(kRunRecording, nullptr);
        }
    }

    runStarting = 1;
    if (host_) host_->ShowRunState(runState);
    SetAllPagesRunState(runState);
    SetChangeFlags(kChangeRunState);

    if (!samplingDisplayMode && keepMode) {
        for (Publisher* p : publishers)
            if (p) p->SetMonitorOnly(1);
        lastKeepRefresh = -10.0;
    }

    if (SetupClassicSignalOutput() && signalOutputWithRun && (startMode == kConditionNone || signalOutputAtStart)) {
        outputRefusedAtStart_ = false;
        if ((shell_ || host_) && SignalGeneratorRunStarted() != 0) {
            // The box refused the output: it is gone, or back on a connection it was not connected on.
            if (outputRefusedAtStart_ && signalInterface && FirstConnectedSource() == signalInterface)
                return StartRefused(signalInterface, -1, madeRun, monitor);
            // Without the generator window the run cannot follow it: leave a stopped run, not a
            // half-started one.
            runStarting = 0;
            StopRun();
            return -1;
        }
    }

    // Each run's times begin at the sources' own.
    for (DataSource* s : {signalInterface, plugAndPlay, microphone})
        if (s) s->MarkRunTimes();
    if (DataSource* source = FirstConnectedSource()) {
        // The displays that drive this run show the rate they asked for: a source that did not take it while
        // stopped takes it now, before it starts, so the run goes at that rate from its first sample (and the
        // box is started once). The person's rate is given back at the run's end (kept once: a start tried
        // again after the box was connected anew finds the displays' rate already set).
        if (samplingDisplayMode && !reconnectingForStart_) personRate_ = source->GetSampleRate();
        if (samplingDisplayMode && samplingDisplays[0] && displayRate_ > 0 && displayRate_ != source->GetSampleRate()) {
            double asked = displayRate_;
            source->LimitSampleRate(&asked);
        }
        if (const int refused = source->StartSampling(); refused != 0)
            return StartRefused(source, refused, madeRun, monitor);
        SetAllPagesSampleRate(source->GetSampleRate());
        // The serial instruments run beside a classic box as beside the plug-and-play interface.
        if (source != plugAndPlay && plugAndPlay) plugAndPlay->StartInstruments();
    }
    runStarting = 0;
    if (UiServices* ui = GetUiServices()) ui->HideHelpWindow();
    return 0;
}

int DataManager::StartRefused(DataSource* source, int refused, bool madeRun, bool monitor) {
    // Nothing would feed the run: it is stopped and its empty run goes, rather than stay as a recording that
    // holds nothing.
    runStarting = 0;
    StopRun();
    if (madeRun && lastRunNumber > 0) {
        const uint32_t empty = lastRunNumber;
        --lastRunNumber;
        DeleteRun(nullptr, static_cast<int>(empty), false);
    }
    if (source == signalInterface) {
        // Pulled out and plugged in again while no run went, it answers once connected anew: it is connected
        // at once and the start goes on (a second refusal is told by that start).
        if (!reconnectingForStart_) {
            reconnectingForStart_ = true;
            const bool back = ConnectClassicAnew();
            const int started = back ? StartRun(monitor) : -1;
            reconnectingForStart_ = false;
            if (back) return started;
        }
        ClassicBoxGone();
    } else if (refused != DataSource::kStartRefusedAndTold) {
        Message(veltrix_texts::kTextSamplingNotStarted, kMessageWarning);
    }
    return -1;
}

void DataManager::ChangeRunState(int state, SampleRecord* trigger) {
    if (state != runState) {
        const int previous = runState;
        runState = state;
        if (previous == kRunWaiting && state == kRunRecording) {
            // Samples far apart while the tick count ran ahead: the trigger lies at the tick time.
            double origin = latestSampleTime;
            if (lastInterval > 0.5 && latestSeen - latestSampleTime > 0.5) origin = latestSeen;
            // The sound card's times too: else its run would begin at the trigger's time and a run time end
            // it at once.
            for (DataSource* s : {signalInterface, plugAndPlay, microphone})
                if (s) s->SetTimeOrigin(origin, preTrigger);
            if (objects_)
                for (int t = 0; t < kMaxTimers && timers[t]; ++t)
                    objects_->ShiftDigitalTimer(timers[t], origin, preTrigger);
            if (trigger) trigger->values[0] -= origin;
        }
        if (SetupClassicSignalOutput() && signalOutputWithRun && !signalOutputAtStart) SignalGeneratorRunStarted();
    }
    SetAllPagesRunState(runState);
    ResetRunClock();
    conditionCounter = 0;
    if (stopMode == kConditionNone)
        SetClock(kClockRecording, 0.0);
    else if (stopMode == kConditionTime)
        SetClock(kClockTimedStop, stopThreshold);
    else
        SetClock(kClockThresholdStop, 0.0);
}

bool DataManager::TakeHeldSamples() {
    // From outside the poll only (the person's Stop, a save or close while recording, a restart at another
    // rate): what the source already holds, sent before and not yet polled, goes into the run; the source's
    // stop then takes in what its link still holds. A stop from inside the poll (a condition, a timed stop,
    // a failed stream) ends the run where it is. A failed source (an aborted run) gives nothing more, what a
    // sampling display only monitors is not kept, and the sound card hands over its blocks on its own ticks.
    if (polling_ || samplingDisplayMode || (runState != kRunRecording && runState != kRunWaiting)) return true;
    DataSource* source = FirstConnectedSource();
    if (!source || source == microphone) return true;
    polling_ = true;
    BeginDelivery();
    source->ProcessData();
    polling_ = false;
    EndDelivery();
    // A sample so delivered may have ended the run itself.
    return runState != kRunStopped;
}

int DataManager::StopRun() {
    if (!TakeHeldSamples()) return 0;
    const bool wasWaiting = runState == kRunWaiting;
    const bool wasMonitoring = samplingDisplayMode != 0;
    const bool wasRecording = runState == kRunRecording && !wasMonitoring;
    // The run never started: what streamed while it waited (held for data from before a start) goes before the
    // displays leave the waiting state, so none of it is drawn as the run's data, not even behind the question
    // whether to keep the empty run; what the source's stop still hands over is not of it either.
    if (wasWaiting) runEndsAt_ = -std::numeric_limits<double>::infinity();
    if (wasWaiting && lastRunNumber > 0) {
        for (Publisher* p : publishers) {
            DataStore* d = p ? p->FindDataSet(lastRunNumber) : nullptr;
            if (!d || d->GetSampleCount() == 0) continue;
            d->DeleteDataPoints(0, d->GetSampleCount() - 1);
            p->NotifyDataSetChanged(d, nullptr);
        }
    }
    samplingDisplayMode = 0;
    runState = kRunStopped;
    SetAllPagesRunState(kRunStopped);
    if (DataSource* source = FirstConnectedSource()) {
        source->StopSampling();
        if (source != plugAndPlay && plugAndPlay) plugAndPlay->StopInstruments();
        // The displays that paced the run keep what they showed; the box goes back to the person's rate.
        if (wasMonitoring && source == signalInterface && personRate_ != 0.0 && source->GetSampleRate() != personRate_)
            if (ClassicInterfaceControl* classic = Classic()) classic->ReturnToSampleRate(personRate_);
    }
    if (wasWaiting) runEndsAt_ = std::numeric_limits<double>::infinity();
    if (wasMonitoring) personRate_ = 0.0;
    if (host_) host_->ShowRunState(kRunStopped);
    // The clock says "stopped" and keeps showing how long the run lasted: the source's stop may have handed
    // over the samples it still held, which count too, and the running clock's last repaint may lag.
    if (host_) {
        host_->SetClockMode(kClockStopped);
        if (wasRecording) host_->SetClockTime(stopMode == kConditionTime ? stopThreshold - latestSeen : latestSeen);
        // A run that never started lasted nothing: the time waited is not its run time.
        if (wasWaiting) host_->SetClockTime(0.0);
    }
    for (Publisher* p : publishers)
        if (p) p->SetMonitorOnly(0);
    // What was only monitored is not kept: the displays show what they showed before it, except those that
    // drove the run and showed no kept run, which keep what they made of it (a spectrum, a sweep) on screen.
    if (wasMonitoring) {
        Subscriber* keepers[kMaxSamplingDisplays];
        int keeperCount = 0;
        for (int i = 0; i < kMaxSamplingDisplays && samplingDisplays[i]; ++i)
            if (auto* s = dynamic_cast<Subscriber*>(samplingDisplays[i])) keepers[keeperCount++] = s;
        for (int i = 0; i < kMaxPublishers; ++i)
            if (publishers[i]) publishers[i]->EndMonitoring(keepers, keeperCount);
    }
    if (signalOutputWithRun) SignalGeneratorRunStopped();

    // A monitor kept nothing: the last kept run ended before it and keeps its own stop time.
    if (wasMonitoring) {
        // nothing to end
    } else if (wasWaiting && lastRunNumber > 0) {
        if (Ask(veltrix_texts::kTextStopWaitingRun, kMessageQuestion, veltrix_texts::kTextYes, veltrix_texts::kTextNo,
                0, 0) == 2) {
            const uint32_t old = lastRunNumber;
            --lastRunNumber;
            DeleteRunWithFits(nullptr, old, false, false);
        } else {
            // Kept empty (emptied above).
            SetRunStopTime(static_cast<int>(lastRunNumber), WString());
        }
    } else if (lastRunNumber > 0) {
        SetRunStopTime(static_cast<int>(lastRunNumber), WString());
    }
    if (objects_)
        for (CurveFit* fit : curveFits)
            if (fit) objects_->RefitCurveFitForRun(fit, lastRunNumber);
    SetChangeFlags(kChangeRunState);
    return 0;
}

bool DataManager::ConnectClassicAnew() {
    if (!signalInterface) return false;
    runState = kRunIdle;
    if (ClassicInterfaceControl* classic = Classic()) classic->ClearHardwareAnswered();
    return signalInterface->ConnectHardware() == 0 && signalInterface->IsConnected();
}

void DataManager::ClassicBoxGone() {
    runState = kRunIdle;
    if (ClassicInterfaceControl* classic = Classic()) classic->ClearHardwareAnswered();
    SetChangeFlags(kChangeRunState);
    if (host_) {
        host_->RedrawSetupWindow();
        host_->RecalcToolbarLayout();
    }
    Message(veltrix_texts::kTextInterfaceNoAnswer, kMessageWarning);
}

void DataManager::AbortRun(DataSource* /*source*/) {
    const bool monitored = samplingDisplayMode != 0;
    // A failed source gives nothing more: the run stops as from inside a poll, without taking what it holds.
    const bool wasPolling = polling_;
    polling_ = true;
    StopRun();
    polling_ = wasPolling;
    runState = kRunIdle;
    WString reason;
    if (ClassicInterfaceControl* classic = Classic()) {
        classic->ClearHardwareAnswered();
        reason = classic->RunStoppedByDisconnection(monitored);
    }
    SetChangeFlags(kChangeRunState);
    if (host_) {
        host_->ShowSetupWindow(true);
        host_->RedrawSetupWindow();
        host_->RecalcToolbarLayout();
    }
    if (reason.IsEmpty())
        Message(veltrix_texts::kTextRunAborted, kMessageWarning);
    else if (UiServices* ui = GetUiServices())
        ui->ShowMessage(reason, kMessageWarning, nullptr, nullptr);
}

// ---- The run clock ----

void DataManager::AdvanceRunClock(double time, bool fromSample) {
    if (fromSample && samplingDisplayMode) return;
    bool newSample = false;
    if (fromSample && time > latestSampleTime) {
        lastInterval = time - latestSampleTime;
        latestSampleTime = time;
        newSample = true;
    }
    if (time > latestSeen) latestSeen = time;

    if (runState == kRunRecording && stopMode == kConditionTime) {
        double reference;
        const bool sparse = (lastInterval > 0.5 || lastInterval == 0.0) && latestSeen - latestSampleTime > 0.5;
        if (sparse)
            reference = latestSeen;
        else if (newSample)
            reference = latestSampleTime;
        else
            return;
        if (stopThreshold - reference < kTimeEpsilon) {
            // The sample that reaches the stop time is the run's last, with every sample of its time; when the
            // tick count reached it, the run ends at the stop time.
            StopDueAt(sparse ? stopThreshold : latestSampleTime, true);
        } else if (host_) {
            host_->SetClockTime(stopThreshold - latestSeen);
        }
        return;
    }
    if (runState == kRunWaiting && startMode == kConditionTime) {
        double reference;
        if (lastInterval > 0.5 && latestSeen - latestSampleTime > 0.5)
            reference = latestSeen;
        else if (newSample)
            reference = latestSampleTime;
        else
            return;
        if (startThreshold - reference < kTimeEpsilon)
            ChangeRunState(kRunRecording, nullptr);
        else if (host_)
            host_->SetClockTime(startThreshold - latestSeen);
        return;
    }
    if ((runState == kRunRecording || runState == kRunWaiting) && host_) host_->SetClockTime(latestSeen);
}

// ---- The run's end ----

void DataManager::StopDueAt(double time, bool timed) {
    if (time < runEndsAt_) runEndsAt_ = time;
    if (!stopDue_) {
        stopDue_ = true;
        timedStopDue_ = timed;
    }
    if (deliveries_ == 0) EndRunAtDueStop();
}

void DataManager::EndDelivery() {
    if (deliveries_ > 0) --deliveries_;
    if (deliveries_ == 0 && stopDue_) EndRunAtDueStop();
}

bool DataManager::PastRunEnd(double time) const { return time > runEndsAt_ + 1e-9; }

void DataManager::EndRunAtDueStop() {
    const bool timed = timedStopDue_;
    stopDue_ = timedStopDue_ = false;
    if (runState == kRunRecording) {
        // The run ends where its stop was met: nothing more is taken in first, and what the source's stop
        // still delivers lies past the run's end.
        const bool wasPolling = polling_;
        polling_ = true;
        StopRun();
        polling_ = wasPolling;
        if (timed && host_) host_->SetClockTime(stopThreshold);
    }
    // The source has stopped: whatever comes later is not of this run.
    runEndsAt_ = std::numeric_limits<double>::infinity();
}

// ---- Conditions on samples ----

bool DataManager::TestCondition(int mode, double threshold, double v) {
    switch (mode) {
        case kConditionAbove: return v > threshold;
        case kConditionBelow: return v < threshold;
        case kConditionRises:
        case kConditionFalls: {
            const bool before = mode == kConditionRises ? v < threshold : v > threshold;
            if (conditionCounter >= 3 && !before) return true;
            if (before) {
                if (conditionCounter < 3) ++conditionCounter;
            } else {
                conditionCounter = 0;
            }
            return false;
        }
        default: return false;
    }
}

void DataManager::ReceiveData(DataHandle* handle, const SampleRecord* sample, bool /*monitorOnly*/) {
    if (samplingDisplayMode || !handle || !sample) return;
    const double v = sample->values[1];
    if (runState == kRunWaiting && handle->publisher == startPublisher && startPublisher &&
        TestCondition(startMode, startThreshold, v)) {
        // The trigger sample is the data source's own copy: its time moves with the origin, so the
        // listeners after this one see it in the new time base.
        ChangeRunState(kRunRecording, const_cast<SampleRecord*>(sample));
    }
    // Once met, the stop is due at the sample's time: the samples of that time from the other measurements
    // still go into the run.
    if (runState == kRunRecording && !stopDue_ && handle->publisher == stopPublisher && stopPublisher &&
        TestCondition(stopMode, stopThreshold, v))
        StopDueAt(sample->values[0], false);
}

void DataManager::OnSubscriptionChanged(DataHandle*) {
    if (startPublisher && FindPublisherPlace(startPublisher) < 0) {
        startPublisher = nullptr;
        startMode = kConditionNone;
    }
    if (stopPublisher && FindPublisherPlace(stopPublisher) < 0) {
        stopPublisher = nullptr;
        stopMode = kConditionNone;
    }
    if (keepPublisher && FindPublisherPlace(keepPublisher) < 0) {
        keepPublisher = nullptr;
        keepMode = 0;
        keepPrompt = 0;
    }
}

// ---- Timers ----

int DataManager::PollAcquisition() {
    if (polling_) return PollSources();
    polling_ = true;
    const int result = PollSources();
    polling_ = false;
    // A rate asked for while the poll delivered: the restart waits until the poll is done.
    if (const double rate = std::exchange(pendingRate_, 0.0); rate > 0 && runState != kRunStopped)
        RequestSampleRate(rate);
    return result;
}

int DataManager::PollSources() {
    if (DataSource* source = FirstConnectedSource()) {
        const double rate = source->GetSampleRate();
        // A stop that a sample meets ends the run once everything this poll delivers is in.
        BeginDelivery();
        const bool instrumentsFailed = source != plugAndPlay && plugAndPlay && plugAndPlay->PollInstruments() != 0;
        const int result = instrumentsFailed ? 0 : source->ProcessData();
        EndDelivery();
        if (instrumentsFailed) {
            StopRun();
            return -1;
        }
        if (result == kAcquisitionOverrun) {
            if (samplingDisplayMode) {
                source->StopSampling();
                source->ContinueTimesAfterRestart(rate);
                source->StartSampling();
                SetAllPagesSampleRate(rate);
            } else {
                StopRun();
                Message(veltrix_texts::kTextRestartAcquisition, kMessageWarning);
                return -1;
            }
        } else if (result != 0) {
            if (source == signalInterface)
                AbortRun(source);
            else
                StopRun();
            return -1;
        }
    }
    const double elapsed = platform::TicksSince(tickStart, platform::TickCount()) * 0.001;
    if (elapsed > latestSeen + 0.1) AdvanceRunClock(elapsed, false);

    if (!samplingDisplayMode && keepMode && keepPublisher && elapsed - lastKeepRefresh > 0.5) {
        lastKeepRefresh = elapsed;
        DataStore* prepared = keepPublisher->FindDataSet(RunNumber::ManualKeep);
        if (keepDataSet && keepDataSet->GetCount() <= keepIndex && prepared && keepIndex < prepared->GetCount()) {
            // Shows the value the next keep will use; the publisher only monitors, so nothing is stored.
            SampleRecord entry{};
            if (prepared->GetSample(keepIndex, &entry) == 0) keepPublisher->AddDataPoint(&entry);
        }
    }
    return 0;
}

void DataManager::PeriodicService() {
    for (DataSource* s : {plugAndPlay, signalInterface, microphone})
        if (s) s->Poll();
    const unsigned mask = (previousServiceCount ^ serviceCount) >> 1;
    previousServiceCount = serviceCount;
    ++serviceCount;
    for (int i = 0; i < kMaxPages && pages[i]; ++i) pages[i]->Tick(mask);
}

// ---- Manual keeping ----

void DataManager::KeepSample() {
    if (samplingDisplayMode) return;
    auto keepLatest = [&](Publisher* except) {
        for (Publisher* p : publishers)
            if (p && p != except && p->FindDataSet(lastRunNumber)) p->KeepLatestSample(latestSeen);
    };
    if (!keepPublisher || !keepDataSet) {
        keepLatest(nullptr);
        ++keepIndex;
        return;
    }
    SampleRecord entry{};
    if (keepIndex < keepDataSet->GetCount()) {
        keepDataSet->GetSample(keepIndex, &entry);
        if (keepPrompt) {
            KillAcquisitionTimer();
            if (!PromptForValue(keepPublisher, &entry.values[1], 1)) {
                StartAcquisitionTimer();
                return;
            }
        }
        keepLatest(keepPublisher);
        entry.values[0] = latestSeen;
        keepDataSet->SetSample(keepIndex, &entry);
        keepPublisher->NotifyDataSetChanged(keepDataSet, nullptr);
        keepPublisher->NotifySubscribers(keepDataSet, 3);
    } else {
        DataStore* prepared = keepPublisher->FindDataSet(RunNumber::ManualKeep);
        bool fromStored = false;
        if (prepared && keepIndex < prepared->GetCount() && prepared->GetSample(keepIndex, &entry) == 0) {
            fromStored = true;
        } else {
            entry = SampleRecord{};
            entry.valueCount = keepPublisher->GetDimensionCount();
            entry.values[1] = keepIndex;
        }
        if (keepPrompt) {
            KillAcquisitionTimer();
            if (!PromptForValue(keepPublisher, &entry.values[1], fromStored ? 1 : 0)) {
                StartAcquisitionTimer();
                return;
            }
        }
        entry.values[0] = latestSeen;
        keepPublisher->AddDataPoint(&entry);
        keepLatest(nullptr);
    }
    if (keepPrompt) StartAcquisitionTimer();
    ++keepIndex;
}

// ---- Rates, triggers and the time origin ----

double DataManager::RequestSampleRate(double rate) {
    if (runStarting) return 0.0;
    if (rate < 0) {
        if (runState != kRunRecording && runState != kRunWaiting) SetAcquisitionTimer(1, 0);
        return 0.0;
    }
    if (rate == 0) {
        StopRun();
        return 0.0;
    }
    const bool running = runState == kRunRecording || runState == kRunWaiting;
    if (!running) displayRate_ = rate;
    DataSource* source = FirstConnectedSource();
    if (!source) return 0.0;
    if (rate == source->GetSampleRate()) {
        for (int i = 0; i < kMaxSamplingDisplays && samplingDisplays[i]; ++i)
            if (!samplingDisplays[i]->rateRequested) return 0.0;  // wait until every sampling display asked
    } else if (running) {
        // The source restarts at the new rate: not in the middle of a delivery, and not before what it
        // already holds is in the run.
        if (polling_) {
            pendingRate_ = rate;
            return 0.0;
        }
        // What the source holds and what its stop takes in are one delivery: a stop they meet ends the run at
        // that sample once they are in, and the source is not started again.
        BeginDelivery();
        TakeHeldSamples();
        source->LimitSampleRate(&rate);
        EndDelivery();
        SetAllPagesSampleRate(rate);
        return rate;
    }
    source->LimitSampleRate(&rate);
    if (!running) displayRate_ = rate;
    SetAllPagesSampleRate(rate);
    return rate;
}

int DataManager::SetHardwareTrigger(Publisher* publisher, double level, int slope, int* accepted) {
    if (accepted) *accepted = 0;
    ClassicInterfaceControl* classic = Classic();
    if (!classic || !signalInterface->IsConnected() || !classic->HasDriver()) return 0;
    int supported = 0, other = 0;
    if (classic->GetTriggerSupport(&supported, &other) != 0 || !supported) return 0;
    if (!publisher) {
        classic->SetTriggerParameters(0, 0, 0.0, 0);
        if (runState == kRunRecording) RequestSampleRate(signalInterface->GetSampleRate());
        return 0;
    }
    int kind = 3, channel = 0;
    if (publisher->GetSourceKey() != SourceKey::SignalOutput) {
        bool analog = false;
        if (!classic->FindPlacedSensor(publisher->GetSourceKey(), &analog, &channel)) return 0;
        kind = analog ? 1 : 2;
    }
    if (classic->SetTriggerParameters(kind, channel, level, slope) != 0) return 0;
    if (runState == kRunRecording) RequestSampleRate(signalInterface->GetSampleRate());
    if (accepted && other == 0) *accepted = 1;
    return 0;
}

void DataManager::SetTimeOrigin(double time) {
    for (DataSource* s : {signalInterface, plugAndPlay})
        if (s) s->SetTimeOrigin(time, 0.0);
    if (objects_)
        for (int t = 0; t < kMaxTimers && timers[t]; ++t) objects_->ShiftDigitalTimer(timers[t], time, 0.0);
}

void DataManager::SampleRateChanged(SensorSetupRecord* record, int code) {
    if (!record) return;
    if (record->setupType == 1 && code == 1 && record->period * 172.0 < 2.0) {
        // A motion sensor sampled too fast for its echo: say which distance it can still measure.
        double shown = record->period;
        switch (record->periodUnit) {
            case 0: shown = record->period > 0 ? 1.0 / record->period : 0.0; break;
            case 2: shown = record->period / 60.0; break;
            case 3: shown = record->period / 3600.0; break;
            default: break;
        }
        const double product = record->period * 172.0;
        WString text;
        text.FormatId(veltrix_texts::kTextMotionPeriod, static_cast<int32_t>(std::lround(shown)), product,
                      product / 2.0);
        Ask(text, kMessageWarning, veltrix_texts::kTextOk, 0, 0, 0);
    }
    for (DataSource* s : {plugAndPlay, signalInterface})
        if (s) s->SampleRateChanged(record, code);
    // A rate the person sets while displays pace a run is the one given back at its end.
    if (samplingDisplayMode && code == 1 && signalInterface) personRate_ = signalInterface->GetSampleRate();
}
