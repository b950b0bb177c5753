// DataManager: the one owner of the experiment. It keeps every publisher, run, calculation, constant,
// curve fit, calibration and digital timer in fixed tables, owns the three data sources, knows the
// workbook pages and the displays that drive sampling, delivers change notices to its observers from
// the idle handler, and runs the run control: start and stop conditions, timed runs, manual keeping,
// the run clock, the 10 ms acquisition poll and the 63 ms periodic service.
//
// Everything runs on the UI thread, synchronously and re-entrantly: a sample from a data source runs
// through the publishers to the data manager's own ReceiveData (the conditions) before AddSample
// returns. The shell drives it from its timers (OnAcquisitionTimer, OnServiceTimer) and its idle
// handler (DispatchChanges); no window is needed, so tests drive it with the injectable clock.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/WString.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/manager/DataModelHost.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/Records.h"
#include "datamodel/store/SetupRecords.h"

class DataSource;
class DataManagerHost;
class TimerHost;
class WorkbookPage;
class SamplingDisplayItem;
class ExperimentObjects;
class ClassicInterfaceControl;
class QXSensor;
class Calculation;
class CurveFit;
class CalculatorConstant;
class CalibrationTransform;
class PluginRegistry;
class PluginImageLists;
class SensorIconIndex;
class DataManagerOptions;
class OptionHost;
class ExperimentDocument;
class ExperimentFileHost;
class WorkbookShell;
class ToolWindowDialogs;
class InterfaceReconnector;
struct MeasurementProperties;
namespace platform {
struct Rect;
}

// Creates the three data sources at Initialize (the acquisition layer supplies it).
class DataSourceFactory {
public:
    virtual ~DataSourceFactory() = default;
    virtual DataSource* CreatePlugAndPlay() { return nullptr; }
    virtual DataSource* CreateClassicInterface() { return nullptr; }
    virtual DataSource* CreateMicrophone() { return nullptr; }
    // The classic interface's model for an interface-type identifier; 4096 lets it choose itself.
    virtual int FindInterfaceType(const WString& /*interfaceType*/) { return 4096; }
    // Sorts the classic sensor index (SensorIndexOrder.h) once its entries were read at start-up,
    // before the option file walks it.
    virtual void SortSensorIndex() {}
    // The classic sensor index the data manager builds at its start (owned by the factory); null: none.
    virtual SensorIconIndex* GetSensorIconIndex() { return nullptr; }
};

// Run states.
enum RunState : int32_t {
    kRunStopped = 0,
    kRunRecording = 1,
    kRunWaiting = 2,
    kRunIdle = 3,
};

// Start and stop condition modes.
enum ConditionMode : int32_t {
    kConditionNone = 0,
    kConditionAbove = 1,
    kConditionBelow = 2,
    kConditionRises = 3,
    kConditionFalls = 4,
    kConditionTime = 1000,
};

// Results of a data source's ProcessData that run control distinguishes.
inline constexpr int kAcquisitionOverrun = 705;

class DataManager : public Subscriber, public DataModelHost {
public:
    static constexpr int kMaxPublishers = 200;
    static constexpr int kMaxRuns = 100;
    static constexpr int kMaxCalculations = 50;
    static constexpr int kMaxConstants = 50;
    static constexpr int kMaxCurveFits = 50;
    static constexpr int kMaxCalibrations = 30;
    static constexpr int kMaxTimers = 50;
    static constexpr int kMaxSlaves = 50;
    static constexpr int kMaxPages = 20;
    static constexpr int kMaxSamplingDisplays = 19;

    // Result codes of the tables.
    static constexpr int kOutOfMemory = 2;
    static constexpr int kCalculationsFull = 300, kCalculationUnknown = 301;
    static constexpr int kConstantsFull = 400, kConstantUnknown = 401;
    static constexpr int kCalibrationsFull = 500, kCalibrationUnknown = 501;

    DataManager();
    ~DataManager() override;

    // The program's data manager, held by the process context (null when none exists).
    static DataManager* Get();

    // Wiring done by the shell (tests wire their own). None is owned except the data sources.
    void SetHost(DataManagerHost* host) { host_ = host; }
    void SetTimerHost(TimerHost* timers) { timers_ = timers; }
    void SetObjects(ExperimentObjects* objects) { objects_ = objects; }
    void SetDataSourceFactory(DataSourceFactory* factory) { sourceFactory_ = factory; }
    DataManagerHost* GetHost() const { return host_; }
    ExperimentObjects* GetObjects() const { return objects_; }
    // Takes ownership of the sources (any may be null).
    void SetDataSources(DataSource* classic, DataSource* plugAndPlay, DataSource* microphone);

    // ---- Start-up services ----
    // Makes the data manager own its plug-in registry, its option set and the experiment document, on
    // those hosts (none owned; any may be null). From then on Initialize rebuilds the plug-in lists and
    // reads the option file, and saving, opening, the save question and re-reading the option file go
    // to them. Without this call the data manager leaves all of it to the shell's host.
    void SetStartupServices(OptionHost* optionHost, PluginImageLists* lists, SensorIconIndex* sensors,
                            ExperimentFileHost* fileHost);
    bool HasStartupServices() const { return options_ != nullptr; }
    PluginRegistry* GetPluginRegistry() const { return plugins_.get(); }
    // The classic sensor index (not owned); SetStartupServices sets it too.
    void SetSensorIndex(SensorIconIndex* index) { sensorIndex_ = index; }
    SensorIconIndex* GetSensorIndex() const { return sensorIndex_; }
    // Walks the sensor index with one cursor for all callers: from the first entry, or (next) from the
    // one after the previous result; with an id, only entries of that sensor type. The entry's number,
    // or -1 at the end.
    int NextSensorIndexEntry(bool next, int id);
    DataManagerOptions* GetOptions() const { return options_.get(); }
    ExperimentDocument* GetDocument() const { return document_.get(); }
    // The start action the option file chose (0 without start-up services).
    int GetStartAction() const;
    // Saving, opening and the save question of the experiment (0 go on / written / loaded, -1 not).
    int SaveExperiment();
    int LoadExperiment(const WString& path);
    // The same for data another program handed over: a changed experiment is asked about with
    // `question`, which names them.
    int LoadHandedExperiment(const WString& path, const WString& question);
    int QuerySave();
    // Reads the option file again.
    void ReadOptionFile();

    // The shell's windows and the tool windows' dialogs (not owned; null: none).
    void SetWorkbookShell(WorkbookShell* shell) { shell_ = shell; }
    void SetToolWindows(ToolWindowDialogs* dialogs) { dialogs_ = dialogs; }
    ToolWindowDialogs* GetToolWindows() const { return dialogs_; }

    // ---- Pages and displays ----
    // A new page with a display of that class (empty: none); null when the class identifier is not
    // valid or the workbook template is missing. A page beyond the 20 places is shown but not listed.
    WorkbookPage* NewWorkbookPage(const WString& classId, const WString& title, int displayId,
                                  const platform::Rect* rect, bool visible);
    // A page with the registered display plug-in of that class; titled with its name unless a title
    // is given.
    WorkbookPage* OpenDisplayPage(const WString& classId, const WString* title);
    // A page with the display plug-in registered under that name (empty: an empty page), showing the
    // publisher's data set or all its runs. 0, or -1 when the plug-in is not registered.
    int CreateDisplay(const WString& displayName, Publisher* publisher, DataStore* dataSet, const platform::Rect* rect,
                      WorkbookPage** page);
    // A display of the registered plug-in of that class on a new page, showing the publisher's data set
    // or all its runs. 0, or -1 without a main window or a registered plug-in of that class.
    int OpenDisplayOf(const WString& classId, Publisher* publisher, DataStore* dataSet);
    // A Table on a new page showing the publisher's data set (an imported file's columns), in the left
    // quarter of the main window. 0, or -1 without a main window or a registered table.
    int OpenTableOf(Publisher* publisher, DataStore* dataSet);
    // The display plug-in dialog. 0 chosen, -1 cancelled.
    int ChooseDisplayPlugin(WString& classId, int& displayId, WString& name);
    // Main-window command 32843.
    void NewDisplayPage();

    // ---- Start-up actions, interface, hints, title ----
    // The end of the start-up, after Initialize: the stored start action 2, 3 or 4 (reconnect, data
    // entry with both pages, calculation); the others are the shell's (opening a file, the start-up
    // dialog). The action carried out, or 0.
    int RunStartAction();
    int StartDataEntry(bool arrange);
    int StartCalculation();
    void ReconnectLastInterface();
    // Nonzero when done, 0 when the user cancelled.
    int ChangeInterface();
    void ShowFirstMeasurementHint();
    void ShowNoRunNotice();
    void UpdateWindowTitle();

    // ---- Dialogs ----
    int EditSamplingOptions();
    bool EditMeasurementProperties(MeasurementProperties* record);
    Publisher* ShowPublisherList(DataStore** dataSet, int excludedSourceKey, Publisher* excluded);
    CalculatorConstant* ChooseConstant();
    bool PromptForValue(Publisher* keepPublisher, double* value, int fromStored);
    void PrintSetupWindow();

    // ---- Signal generator ----
    int SignalGeneratorRunStarted();
    int SignalGeneratorRunStopped();
    // The classic box connected (again): an open generator gives it the output it shows.
    void SignalGeneratorBoxConnected();
    int SetSignalOutputValue(double value);

    // ---- Start and end ----
    int Initialize() override;
    // 0, or -1 when the save question or the progress was cancelled.
    int CloseExperiment(bool ask, bool showSetup, bool withProgress);

    // ---- Publisher table ----
    int AddPublisher(Publisher* publisher) override;
    int RemovePublisher(Publisher* publisher) override;
    Publisher* NextPublisher(Publisher* after) override { return NextPublisher(after, SourceKey::Any); }
    Publisher* NextPublisher(Publisher* after, int sourceKey);
    int RemoveDigitalTimer(Publisher* timer);
    Publisher* NextDigitalTimer(Publisher* after);
    Publisher* FindPublisher(int sourceKey, const WString& variableName);
    Publisher* FindPublisherByImportId(int id);
    int CountPublishers(bool enabledOnly);
    Publisher* FindSourcePublisher(Publisher* publisher);

    // ---- Other tables ----
    int NewCalculation(Calculation** out, int kind);
    int DeleteCalculation(Calculation* calculation);
    Calculation* NextCalculation(Calculation* after, int sourceKey);
    int NewCurveFit(CurveFit** out);
    int DeleteCurveFit(CurveFit* fit);
    CurveFit* NextCurveFit(CurveFit* after, int sourceKey);
    bool HasFreeCurveFitSlot() const;
    int NewConstant(CalculatorConstant** out);
    int DeleteConstant(CalculatorConstant* constant);
    CalculatorConstant* NextConstant(CalculatorConstant* after, int sourceKey);
    CalculatorConstant* FindConstant(int sourceKey, const WString& name);
    bool HasFreeConstantSlot() const;
    int NewCalibration(CalibrationTransform** out);
    int DeleteCalibration(CalibrationTransform* calibration);
    CalibrationTransform* NextCalibration(CalibrationTransform* after, int sourceKey);

    // ---- Pages and sampling displays ----
    // Adds a workbook page at the end (-1 when all 20 places are used); change flag 2.
    int AddDisplayContainer(WorkbookPage* page);
    WorkbookPage* NextDisplayContainer(int key, WorkbookPage* after);
    int RemoveDisplayContainer(WorkbookPage* page);
    // `name`: the display's window title (the first one registered is the one the clock names).
    void AddSamplingDisplay(SamplingDisplayItem* item, const WString& name = WString());
    void RemoveSamplingDisplay(SamplingDisplayItem* item);
    int CountSamplingDisplays() const;

    // ---- Runs ----
    int NewRun(int* runNumber, const WString& startTime, const WString& name);
    int MoveRunStart(int runNumber, double time);
    int SetRunStopTime(int runNumber, const WString& time);
    int GetRun(int runNumber, RunRecord* out);
    int GetRunByIndex(int n, RunRecord* out);
    bool IsRunVisible(int runNumber);
    int SetRunVisible(int runNumber, int visible);
    void RenameRun(Publisher* publisher, DataStore* dataSet, const WString& name);
    int DeleteRun(Publisher* publisher, int runNumber, bool ask);
    void DeleteLastRun();
    void DeleteAllRuns();
    uint32_t GetLastRunNumber() const { return lastRunNumber; }
    uint32_t GetNextSpecialNumber() const { return nextSpecialNumber; }
    // Hands out the next number for a data set that belongs to no run.
    uint32_t NewSpecialNumber() { return ++nextSpecialNumber; }
    // Manual keeping, when a data source begins a new run: the keep publisher begins its data set of
    // that run and receives a copy of every prepared value.
    void BeginKeepDataSet(uint32_t runNumber);

    // ---- Publishers ----
    Publisher* NewDataPublisher(Publisher* templ, DataStore* dataSet, DataStore** out, int dimensions, bool ask,
                                bool editable, bool copy, bool copyStyles);
    Publisher* NewManualDataPublisher(bool ask);
    void DeletePublisher(Publisher* publisher);
    // Removes a publisher without asking, with the calculation or curve fit that owns it; a source's
    // own measurement only loses its data. For the parts of a damaged file that could not be read.
    void DropPublisher(Publisher* publisher, bool keepSourceMeasurement = true);
    void DetachSource(int sourceKey);
    void NewVariableName(WString& out) override;
    // A measurement's request for its default display: nothing (0) while loading or when a display
    // already shows the publisher; else the first page whose display is of that class takes it (0), or a
    // display of that class opens on a new page with it (-1).
    int ShowMeasurement(const WString& displayClassId, Publisher* publisher);

    // ---- Sources ----
    DataSource* GetSignalInterface() const { return signalInterface; }
    DataSource* GetPlugAndPlay() const { return plugAndPlay; }
    DataSource* GetMicrophone() const { return microphone; }
    // The first of the classic interface, the plug-and-play manager and the sound card that is connected.
    DataSource* FirstConnectedSource() const;
    int GetSensorPicture(int sourceKey, SensorIconInfo* out, bool flag);
    SetupPictureList* NewSetupPictureList();
    SensorSetupRecordList* NewCalibratableSensorList();
    bool HasVoltageOutput();
    // The classic interface's placed sensor on a channel of a kind, or of a key; null without one.
    QXSensor* FindQXSensor(int kind, int channel);
    QXSensor* FindQXSensorById(int id);
    // Output 1 or 2 of plug-and-play interface number interfaceNumber (from 1): 0, or -1 without a
    // connected plug-and-play source or for other numbers.
    int SetDigitalOutput(int interfaceNumber, int output, int on);
    // The timer set-up: the classic interface's with a timer or while it holds a gate sensor, otherwise
    // the connected plug-and-play source's (its setup window, where its timers are made).
    void ShowTimerSetup(Publisher* timer);

    // ---- Change notification ----
    int AddSlave(DataManagerSlave* slave);
    void RemoveSlave(DataManagerSlave* slave);
    void SetChangeFlags(int flags) override { changeFlags |= static_cast<uint8_t>(flags); }
    int GetChangeFlags() const { return changeFlags; }
    // The idle handler's call: removes orphaned aligned copies and delivers the pending flags.
    void DispatchChanges();
    // Every window enters what is typed in it and not yet entered (asked before a save and before the save
    // question).
    void TakeEditsInProgress();
    // Set by the aligner when an aligned output loses its last subscriber.
    void SetAlignerCleanupMark() { alignerCleanup = 1; }

    // ---- DataModelHost ----
    void SetModified() override { modified = 1; }
    bool IsModified() const { return modified != 0; }
    void ClearModified() { modified = 0; }
    bool IsLoading() override { return loading != 0; }
    void SetLoading(bool on) { loading = on ? 1 : 0; }
    const RunRecord* FindRunRecord(uint32_t runNumber) override;
    void ShowError(const WString& text, bool withButton) override;
    int StepProgress(int position, int pumpOnly) override;

    // ---- Run control ----
    // The main frame's start/stop: modes 1 and 2 start a run and (re)start the 10 ms acquisition
    // timer whatever StartRun answered; 0 kills the timer and stops the run.
    void SetAcquisitionTimer(int mode, int monitor);
    // The acquisition timer's handler: polls while the run state is not 0, skipping ticks while a poll
    // is running (a poll may show a message whose loop runs timers); kills the timer on a failure.
    void OnAcquisitionTimer();
    // The 63 ms service timer's handler.
    void OnServiceTimer() { PeriodicService(); }
    bool IsPolling() const { return polling_; }

    int StartRun(bool monitor);
    int StopRun();
    // Delivers what the connected source already holds before its stream stops or restarts (outside the
    // poll only); false when a sample so delivered ended the run.
    bool TakeHeldSamples();
    void AbortRun(DataSource* source);
    // A classic box that refused a command while no run went may have been pulled out and plugged in again:
    // it is connected anew (shown as not connected meanwhile). True when it answers.
    bool ConnectClassicAnew();
    // The rate the displays that pace runs asked for while no run went, as the source can take it: the next
    // run they pace goes at it. 0 when none asked.
    double PacedRate() const { return displayRate_; }
    // A classic box that does not answer while no run goes: shown as not connected, and said.
    void ClassicBoxGone();
    // The box refused the signal output as a run started (pulled out, perhaps plugged in again): the start
    // connects it anew and begins again, as when the box refuses to start sampling.
    void OutputRefusedAtStart() { outputRefusedAtStart_ = true; }
    void ChangeRunState(int state, SampleRecord* trigger);
    void ResetRunState(bool stopped) { runState = stopped ? kRunStopped : kRunIdle; }
    // The run clock at a time seen: a time that reaches the timed stop ends the run there (at the end of the
    // delivery under way, as a stop condition does).
    void AdvanceRunClock(double time, bool fromSample);
    // A delivery of samples (a poll of the sources, a source's stop or restart, one sample handed in): a stop
    // that a sample meets inside it is due at that sample's time. Every sample of that time still goes into
    // the run, any later one does not, and the run stops when the outermost delivery ends.
    void BeginDelivery() { ++deliveries_; }
    void EndDelivery();
    // Whether a sample of that run time lies past the end of the run (a stop met at an earlier time).
    bool PastRunEnd(double time) const;
    // Recording or waiting, with no stop due: a source restarted at another rate starts sampling again.
    bool RunGoesOn() const { return (runState == kRunRecording || runState == kRunWaiting) && !stopDue_; }
    // One poll of the sources. What it delivers comes from inside it: a stop a sample meets ends the run
    // where it is, and a rate asked for meanwhile is applied once the poll is done.
    int PollAcquisition();
    void PeriodicService();
    void KeepSample();
    // A display's rate request (-1 starts a run, 0 stops it); the rate the pages were told, 0 when none.
    double RequestSampleRate(double rate);
    // A display's trigger request for the classic interface: the publisher (null: off), the level in
    // volts and the slope, passed to the driver unchanged.
    int SetHardwareTrigger(Publisher* publisher, double level, int slope, int* accepted);
    void SetTimeOrigin(double time);
    void SampleRateChanged(SensorSetupRecord* record, int code);
    int BeginRunDataSets(uint32_t runNumber);
    bool HasLiveSensorPublishers();
    // A measurement of a classic box or a sound card switched off (another interface chosen while the
    // experiment was kept): it keeps its runs but records no more.
    bool FromSwitchedOffSource(Publisher* p) const;
    // Remote logging of the classic interface: writes the experiment's set-up into the box, and reads
    // back what the box logged while it was disconnected. 0 or -1.
    int SendRemoteSetup(DataSource* classicInterface);
    int UploadRemoteData(DataSource* source);
    const WString& GetExperimentPath() const { return experimentPath; }
    void SetExperimentPath(const WString& path) { experimentPath = path; }

    // Subscriber.
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void DataSetChanged(DataHandle*) override {}
    void Notify(DataHandle*, int) override {}
    void DescriptionChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle* handle) override;

    // Conditions and keeping, as the sampling options set them. Setting a condition publisher also
    // subscribes the data manager to it.
    void SetStartCondition(int mode, Publisher* publisher, double threshold, double preTriggerSeconds);
    void SetStopCondition(int mode, Publisher* publisher, double threshold);
    void SetKeepMode(bool on, bool prompt, Publisher* publisher);
    void ClearConditions();
    int GetStartMode() const { return startMode; }
    int GetStopMode() const { return stopMode; }
    Publisher* GetStartPublisher() const { return startPublisher; }
    Publisher* GetStopPublisher() const { return stopPublisher; }
    Publisher* GetKeepPublisher() const { return keepPublisher; }
    DataStore* GetKeepDataSet() const { return keepDataSet; }
    bool GetKeepMode() const { return keepMode != 0; }
    uint32_t GetKeepIndex() const { return keepIndex; }

    int GetRunState() const { return runState; }
    bool InSamplingDisplayMode() const { return samplingDisplayMode != 0; }
    bool IsStartingRun() const { return startingRun != 0; }
    bool IsRunStarting() const { return runStarting != 0; }
    double GetLatestSeen() const { return latestSeen; }
    double GetLatestSampleTime() const { return latestSampleTime; }
    uint32_t GetServiceCount() const { return serviceCount; }
    void SetSignalOutputWithRun(bool on) { signalOutputWithRun = on ? 1 : 0; }
    bool GetSignalOutputWithRun() const { return signalOutputWithRun != 0; }
    void SetSignalOutputAtStart(bool on) { signalOutputAtStart = on ? 1 : 0; }

    // ---- What the experiment file saves and restores of the data manager's own state ----
    double GetStartThreshold() const { return startThreshold; }
    double GetPreTrigger() const { return preTrigger; }
    double GetStopThreshold() const { return stopThreshold; }
    bool GetKeepPrompt() const { return keepPrompt != 0; }
    bool GetSignalOutputAtStart() const { return signalOutputAtStart != 0; }
    int32_t GetVariableCounter() const { return variableCounter; }
    void SetVariableCounter(int32_t next) { variableCounter = next; }
    void SetLastRunNumber(uint32_t n) { lastRunNumber = n; }
    void SetNextSpecialNumber(uint32_t n) { nextSpecialNumber = n; }
    // Sets a data source's connected flag (the experiment file's interface choice); the caller then
    // calls the source's Connect slot.
    void SetSourceConnected(DataSource* source, bool connected);
    // Puts a copy of the record into run slot n (0..99); -1 when n is out of range or the slot is used.
    int RestoreRun(int n, const RunRecord& record) {
        if (n < 0 || n >= kMaxRuns || runs[n]) return -1;
        runs[n] = new RunRecord(record);
        return 0;
    }

private:
    int PollSources();
    int FindPublisherPlace(const Publisher* publisher) const;
    int FindRunPlace(uint32_t runNumber) const;
    bool AnyPublisherHasRun(uint32_t runNumber) const;
    void DeleteRunDataSets(Publisher* onlyPublisher, int sourceKey, uint32_t runNumber);
    void DeleteAllDataSets(Publisher* publisher);
    void DeleteRunRecordIfUnused(uint32_t runNumber);
    int DeleteRunWithFits(Publisher* publisher, uint32_t runNumber, bool ask, bool withFits);
    void FitsOnRun(Publisher* onlyPublisher, int sourceKey, uint32_t runNumber, std::vector<CurveFit*>& out);
    WString RunNameForQuestion(Publisher* publisher, uint32_t runNumber) const;
    void SetAllPagesRunState(int state);
    void SetAllPagesSampleRate(double hz);
    void ResetRunClock();
    // The run clock back to nothing and the main clock stopped at 0 (a new experiment).
    void ClearRunClock();
    void SetClock(int mode, double time);
    void TellSignalGeneratorStarted();
    bool SetupClassicSignalOutput() const;
    ClassicInterfaceControl* Classic() const;
    bool TestCondition(int mode, double threshold, double v);
    void ClearContents();
    int ProgressStep(bool withProgress, int position);
    int Ask(unsigned textId, int kind, unsigned button1, unsigned button2, unsigned button3, int preset);
    int Ask(const WString& text, int kind, unsigned button1, unsigned button2, unsigned button3, int preset);
    int AskTitled(unsigned textId, unsigned titleId, int kind, unsigned button1, unsigned button2, unsigned button3);
    void Message(unsigned textId, int kind);
    void StartAcquisitionTimer();
    void KillAcquisitionTimer();

    DataManagerHost* host_ = nullptr;
    TimerHost* timers_ = nullptr;
    ExperimentObjects* objects_ = nullptr;
    DataSourceFactory* sourceFactory_ = nullptr;
    WorkbookShell* shell_ = nullptr;
    ToolWindowDialogs* dialogs_ = nullptr;
    std::unique_ptr<PluginRegistry> plugins_;
    std::unique_ptr<DataManagerOptions> options_;
    std::unique_ptr<ExperimentDocument> document_;
    std::unique_ptr<InterfaceReconnector> reconnector_;
    SensorIconIndex* sensorIndex_ = nullptr;
    int sensorIndexCursor_ = -1;

    Publisher* publishers[kMaxPublishers] = {};
    uint32_t lastRunNumber = 0;
    uint32_t nextSpecialNumber = RunNumber::SpecialBase;
    RunRecord* runs[kMaxRuns] = {};
    DataSource* signalInterface = nullptr;
    DataSource* plugAndPlay = nullptr;
    DataSource* microphone = nullptr;
    WorkbookPage* pages[kMaxPages + 1] = {};
    SamplingDisplayItem* samplingDisplays[kMaxSamplingDisplays + 1] = {};
    uint8_t samplingDisplayMode = 0;
    WString monitorDisplayName;  // the first sampling display registered at the start
    uint8_t startingRun = 0;
    int32_t runState = kRunIdle;
    uint8_t runStarting = 0;
    // The rate a display asked for while no run went: a source that takes a rate only while it samples
    // (the classic box) is given it when a run of the displays that drive sampling starts.
    double displayRate_ = 0.0;
    // The rate the person set, taken when a run that displays pace starts: the source goes back to it when
    // that run ends, so the next kept run records at the person's rate, not at the display's.
    double personRate_ = 0.0;
    double pendingRate_ = 0.0;  // a rate asked for during a poll, applied once the poll has delivered
    // A box that refused the start is being connected again, and the start tried once more.
    bool reconnectingForStart_ = false;
    // A source (or the box's output) that refused the start: the run goes, and a classic box is connected anew
    // and the start tried once more. Answers the start's result.
    int StartRefused(DataSource* source, int refused, bool madeRun, bool monitor);
    bool outputRefusedAtStart_ = false;
    Calculation* calculations[kMaxCalculations] = {};
    CalculatorConstant* constants[kMaxConstants] = {};
    CurveFit* curveFits[kMaxCurveFits] = {};
    CalibrationTransform* calibrations[kMaxCalibrations] = {};
    Publisher* timers[kMaxTimers + 1] = {};
    uint8_t modified = 0;
    uint8_t loading = 0;
    uint8_t signalOutputWithRun = 0;
    uint8_t signalOutputAtStart = 1;
    WString experimentPath;
    DataManagerSlave* slaves[kMaxSlaves] = {};
    uint8_t changeFlags = 0;
    uint8_t alignerCleanup = 0;
    int32_t variableCounter = 1;

    // Run control.
    int32_t startMode = kConditionNone;
    Publisher* startPublisher = nullptr;
    double startThreshold = 0.0;
    double preTrigger = 0.0;
    int32_t stopMode = kConditionNone;
    Publisher* stopPublisher = nullptr;
    double stopThreshold = 0.0;
    uint32_t conditionCounter = 0;
    uint8_t keepMode = 0;
    uint8_t keepPrompt = 0;
    Publisher* keepPublisher = nullptr;
    DataStore* keepDataSet = nullptr;
    uint32_t keepIndex = 0;
    double lastKeepRefresh = 0.0;
    uint32_t tickStart = 0;
    double latestSeen = 0.0;
    double latestSampleTime = 0.0;
    double lastInterval = 0.0;
    uint32_t serviceCount = 0;
    uint32_t previousServiceCount = 0;

    bool polling_ = false;
    // Deliveries under way, a stop due at the end of the outermost, and the run time past which the run holds
    // nothing (a stop met at that time; infinite while none was).
    int deliveries_ = 0;
    bool stopDue_ = false;
    bool timedStopDue_ = false;
    double runEndsAt_ = std::numeric_limits<double>::infinity();
    void StopDueAt(double time, bool timed);
    void EndRunAtDueStop();
    bool dispatching_ = false;
    bool acquisitionTimerOn_ = false;
};
