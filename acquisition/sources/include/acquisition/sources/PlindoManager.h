// PlindoManager: the plug-and-play data source. It is the data source the data manager drives for
// the Plindo devices and, at the same time, the interface manager that holds their sensors, timers,
// balances and spectrophotometers. Its periodic service scans the link's device indexes once a
// second, makes an interface for each device that arrives and drops it when it leaves, offers
// firmware upgrades, fetches logged data and sets the devices' clocks. It keeps its sensors in the
// experiment file and answers the setup window for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/InterfaceManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/DigitalOutputControl.h"

class DiskFile;
class MeasurementDefinition;
class OstroCompartment;
class Publisher;
class TaggedFile;
class PlindoInterface;
class PlindoSensor;

// What other parts of the program supply to the manager: the firmware upgrade, the datalogger
// transfer dialog, the retrieval of logged data, the firmware image versions, the timer chooser and
// the sequence dialog. Any may be empty: the manager then goes on without it.
struct PlindoManagerServices {
    // Upgrades the device at that index.
    std::function<void(int deviceIndex)> upgradeFirmware;
    // The datalogger transfer dialog, modal; true with the path of an experiment file to open.
    std::function<bool(PlindoInterface* device, WString* experimentPath)> transferDialog;
    // Fetches the logged data of a device with the retrieval dialog's options (empty: the device's own
    // retrieval).
    std::function<void(PlindoInterface* device, const uint8_t options[3])> retrieveLogData;
    // The version (major × 65536 + minor) of a firmware image in the datasheet folder, 0 when missing.
    std::function<int(const WString& folder, const char16_t* imageName)> imageVersion;
    // The timer chooser on a sensor list of that kind (6 or 7): the chosen timer kind, 0 for none.
    std::function<int(int listKind)> chooseTimer;
    // The sequence dialog on a learning timer; true when kept.
    std::function<bool(MeasurementManager* timer)> learnSequence;
};

class PlindoManager : public DataSource, public InterfaceManager, public DigitalOutputControl {
public:
    static constexpr const char16_t* kInterfaceType = u"{A4CAA30B-6AED-4188-8663-0333188ACA08}";
    static constexpr const char16_t* kOtherInterfaceType = u"{F23F68A9-7AFE-11D3-9DC6-0050DA1A92B6}";
    static constexpr uint32_t kScanMask = 0xF301;
    static constexpr int kFirstKey = 1000;
    static constexpr uint32_t kScanIntervalMs = 1000;
    // Load keeps these limits (159 sensors, 31 of each other kind).
    static constexpr int kMaxLoadedSensors = 159;
    static constexpr int kMaxLoadedOthers = 31;
    // The firmware images in the datasheet folder, in the order their versions are kept.
    static constexpr int kImageCount = 7;
    static const char16_t* const kImageNames[kImageCount];

    PlindoManager();
    explicit PlindoManager(const PlindoManagerServices& services);
    ~PlindoManager() override;

    // ---- DataSource ----
    bool Detect() override;
    bool AcceptsInterfaceType(const char16_t* typeId) override;
    void Connect(int interfaceKind) override;
    int StartSampling() override;
    int ProcessData() override;
    int StopSampling() override;
    int StartInstruments() override;
    int PollInstruments() override;
    int StopInstruments() override;
    int LimitSampleRate(double* hz) override;
    int ReadValue(int key, SampleRecord* out) override;
    // With refresh: the sensor's settings are sent (or the sensor reset) before the reading.
    int ReadValue(int key, SampleRecord* out, bool refresh);
    double GetSampleRate() override;
    int Poll() override;
    int Save(TaggedFile* record) override;
    int Load(TaggedFile* record) override;
    int RemoveAllSensors() override;
    int DescribeSource(ChannelSensorInfo* out) override;
    int GetMeasurementInfo(int key, ChannelSensorInfo* out) override;
    int GetMeasurementAxes(int key, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override;
    int GetSensorPicture(int key, SensorIconInfo* out, bool flag) override;
    void BuildSetupPicture(SetupPictureList* list) override;
    void CollectCalibratableSensors(SensorSetupRecordList* list) override;
    SensorSetupRecord* CreateSensorSetup(int key) override;
    void SampleRateChanged(SensorSetupRecord* record, int what) override;
    SensorList* ListSensors(int kind) override;
    int AddSensor(int type, SetupPictureItem* item) override;
    using InterfaceManager::AddSensor;
    void RemoveSensor(int key) override;
    bool HasSensors() override;

    // ---- InterfaceManager ----
    PlindoSensor* SensorPlugged(int sensorId) override;
    int NextManagerKey() override;
    void Notify(int event, MeasurementManager* manager, int extra) override;
    bool ConfirmNewSensor(MeasurementManager* manager) override;
    bool NewSensorMustWait(int sensorId) override;
    MeasurementManager* AddTimer(int kind, PlindoSensor* sensor, int input, int key, int extra) override;
    MeasurementManager* AddBalance(int key) override;
    MeasurementManager* AddSpectrophotometer(int model, int key) override;
    void ResetText(const WString& text) override;

    // ---- DigitalOutputControl ----
    int SetDigitalOutput(int interfaceNumber, int output, int on) override;

    // ---- Own operations ----
    using InterfaceManager::AddInterface;
    using InterfaceManager::RemoveInterface;
    PlindoInterface* AddInterface(int deviceIndex, LinkHandle handle, int deviceType);
    int RemoveInterface(int deviceIndex, bool ask);
    void ShowStatus(const char16_t* text);
    bool ShowTransferDialog(PlindoInterface* device);
    void RefreshMeasurementManagers(MeasurementManager* manager);
    void ReleaseTimerInputs(PlindoSensor* sensor, int input);
    void SwitchMeasurement(PlindoSensor* sensor, MeasurementDefinition* definition, bool on);
    void LearnTimerSequence(MeasurementManager* timer);
    int SaveSensor(PlindoSensor* sensor, TaggedFile& parent);
    int LoadSensor(TaggedFile& record);
    // The datasheets folder; true when it is known.
    bool GetDataSheetFolder(WString& out);
    // Scans the datasheet folder and tells the user which sheets in it could not be read.
    void ScanDataSheets(const WString& folder);
    // The timer, balance and spectrophotometer records of the experiment file.
    int SaveTimer(MeasurementManager* timer, TaggedFile& parent);
    int LoadTimer(TaggedFile& record);
    int SaveBalance(MeasurementManager* balance, TaggedFile& parent);
    int LoadBalance(TaggedFile& record);
    int SaveSpectrophotometer(MeasurementManager* spectrophotometer, TaggedFile& parent);
    int LoadSpectrophotometer(TaggedFile& record);
    // A datalogger experiment file's compartments (the shell calls them: every sensor, every timer,
    // then the data once its runs exist). Sensors: 0, the node's error or -1; timers: the node's
    // error (0 fine); data: 0.
    int ImportOstroSensors(OstroCompartment* sensor);
    int ImportOstroTimers(OstroCompartment* timer);
    int ImportOstroData(OstroCompartment* data);
    // The publisher of an adapter's classic sensor that a file's measurement id names, or null.
    Publisher* FindAccessoryPublisher(int sensorKey, int measurementId);
    // Copies the datalogger's settings file into a new temporary file kept until the next Ostro.
    void SaveDataloggerSettings(PlindoInterface* device);
    // Brings the device's firmware up to the installed images (acquisition/sources/FirmwareUpgrade.h);
    // handle -1 opens the device. 1 when the sequence ended or the user declined, 0 after a failure.
    int UpgradeFirmware(int deviceIndex, LinkHandle handle);
    // The device scan with the service's throttle put aside (tests and the benchmark).
    void ScanDevices();
    // Removes an interface the scan found gone. One a run samples from takes the run with it: its message
    // of a stream that broke off is shown, and the next poll stops the run.
    void RemoveGoneInterface(int deviceIndex);

    PlindoInterface* FindInterface(int deviceIndex) const;
    PlindoManagerServices& Services() { return services_; }
    int GetNextKey() const { return nextKey; }
    bool KeepsUnplugged() const { return keepUnplugged != 0; }
    void SetKeepUnplugged(bool on) { keepUnplugged = on ? 1 : 0; }
    bool IsScanning() const { return scanning != 0; }
    bool IsScanSuspended() const { return scanSuspended != 0; }
    int GetPendingDetach() const { return pendingDetach; }
    DiskFile* GetSavedSettings() const { return savedSettings.get(); }
    // The records a Load left out beyond its limits (reported to the user).
    int GetLastLoadSkipped() const { return lastLoadSkipped_; }

private:
    void ConstructCommon();
    void ReadImageVersions();
    void SetClocks();
    void AskFirmwareOutdated(PlindoInterface* device);
    void DeviceArrived(int index, uint16_t vendor, uint16_t product);
    void ChangeFlag(int flags);
    void ShowQuestion(const char16_t* text, int kind, unsigned button1, unsigned button2, int* answer);
    void ReportSkippedRecords(int skipped);
    void DigitalStateChanged(PlindoSensor* sensor);
    void AttachAnalogAdapter(PlindoSensor* sensor);
    // Input n of a sensor appeared: a timer of that kind (0 any) takes it, or a new one is made.
    void GiveInputToTimers(PlindoSensor* sensor, int input, int wantedKind);
    void TakeClassicMeasurement(PlindoSensor* sensor, int classicKey, int type);
    // What the manager needs to know of timers and instruments.
    bool IsTimer(MeasurementManager* m);
    bool IsBalance(MeasurementManager* m);
    int TimerKindOf(MeasurementManager* timer);
    void FillTimerConstants(MeasurementManager* timer, SensorSetupRecord* record);
    void ApplyTimerConstants(MeasurementManager* timer, const SensorSetupRecord& record);
    int SpectrophotometerModel(MeasurementManager* m);
    int SpectrophotometerMode(MeasurementManager* m);
    void SetSpectrophotometerMode(MeasurementManager* m, int mode);
    // Services a balance or spectrophotometer; true when it reports a change.
    bool ServiceInstrument(MeasurementManager* m);

    PlindoManagerServices services_;
    std::unique_ptr<DiskFile> savedSettings;
    int nextKey = kFirstKey;
    uint8_t keepUnplugged = 0;
    uint8_t scanning = 0;
    uint8_t clockPending = 0;
    uint8_t noSensorNoticePending = 0;
    uint8_t scanSuspended = 0;
    int pendingDetach = 0;
    bool serviceBusy_ = false;
    bool runInterfaceGone_ = false;  // the scan removed an interface the run samples from
    WString goneRunText_;            // and its message, shown if the run stops for it
    uint32_t lastScanTick_ = 0;
    bool scannedOnce_ = false;
    bool refreshRequest_ = false;
    int lastLoadSkipped_ = 0;
};
