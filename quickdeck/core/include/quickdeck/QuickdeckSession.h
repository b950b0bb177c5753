// QuickdeckSession: the measurement engine of a full-screen program. It is the interface manager the
// Plindo link layer reports to and the data-services host its sensors register with and deliver samples
// to; it finds interfaces on the USB link indexes, follows sensors being plugged in and out, keeps one
// sensor and one of its measurements current, starts and stops streaming, and keeps every run of a sensor
// in memory until a file is opened or the program ends. Everything runs on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "acquisition/sources/InterfaceManager.h"
#include "base/WString.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "quickdeck/QuickdeckFile.h"

class DataStore;
class MeasurementDefinition;
class MeasurementManager;
class PlindoInterface;
class TaggedFile;

// The frame's side: every sample the session takes (stored or not) goes through OnSample.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void OnSample(int measurementId, SampleRecord* sample) = 0;
};

// One registered measurement.
struct ChannelSlot {
    int sensorId = 0;
    int measurementId = 0;
    int measurementKey = 0;
};

// One run: (time, value) pairs in a data store of two dimensions, named after the run.
class RunSeries {
public:
    explicit RunSeries(const WString& name);
    explicit RunSeries(std::unique_ptr<DataStore> store);
    ~RunSeries();
    RunSeries(const RunSeries&) = delete;
    RunSeries& operator=(const RunSeries&) = delete;

    int Count() const;
    // 0 for an index without a sample.
    double TimeAt(int i) const;
    double ValueAt(int i) const;
    void Add(double time, double value);
    // The lowest and highest value of the run, values that are not numbers left out (infinities count);
    // false when the run holds no such value. Read from the store's summary, or its samples in blocks.
    bool ValueRange(double* lowest, double* highest) const;
    WString Name() const;
    DataStore& Store() { return *store_; }
    // The file writer takes the store for the time of a save and gives it back.
    std::unique_ptr<DataStore>& Holder() { return store_; }

private:
    std::unique_ptr<DataStore> store_;
};

using KeyedPoint = QuickdeckKeyedPoint;

struct KeyedSeries {
    virtual ~KeyedSeries() = default;
    WString name;
    std::vector<KeyedPoint> points;
    int index = 0;  // its position among the measurement's series when made
};

struct MeasurementRecord {
    virtual ~MeasurementRecord() = default;
    int measurementKey = -1;  // sensor key << 16 | measurement id; -1 until a sensor registers it
    int measurementId = 0;
    std::vector<std::unique_ptr<RunSeries>> runs;  // oldest first
    RunSeries* currentRun = nullptr;
    std::vector<std::unique_ptr<KeyedSeries>> series;
    KeyedSeries* currentSeries = nullptr;
};

struct SensorRecord {
    virtual ~SensorRecord() = default;
    int sensorId = -1;
    std::vector<std::unique_ptr<MeasurementRecord>> measurements;  // in order of registration
    int selectedMeasurement = -1;
    int selectedRun = -1;
    int selectedSeries = -1;
};

// What the sensor panel shows as the sensor's icon: the sensor's 32-pixel bitmap from the installed icon
// painter (the caller owns it; null without a painter), else the blank 16 × 16 monochrome picture.
struct SessionIcon {
    void* bitmap = nullptr;
    const uint8_t* monochrome = nullptr;  // 32 bytes, 16 × 16, when there is no sensor
    int width = 16;
    int height = 16;
};

class QuickdeckSession : public IZarvoDataServices, public InterfaceManager {
public:
    static constexpr int kSlotCount = 200;
    static constexpr uint32_t kUsbDeviceMask = 0xE301;
    static constexpr int kFirstSensorKey = 1000;
    static constexpr int kStartDelayFrames = 200;  // streaming starts this many device ticks ahead

    // CheckSensors' answers.
    static constexpr int kSame = 0;
    static constexpr int kChanged = 1;
    static constexpr int kNoInterface = -1;
    static constexpr int kSensorNotRecognised = -3;
    static constexpr int kNoSensorPlugged = -4;
    static constexpr int kNoneCurrent = -5;

    QuickdeckSession(SessionObserver* observer, int sensorFilter);
    virtual ~QuickdeckSession();
    virtual bool Detect() { return false; }

    // IUnknown: the session answers for IUnknown and the data services; it is never deleted by Release.
    platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IZarvoDataServices.
    int32_t AddMeasurement(int32_t measurementKey, int32_t* slot) override;
    int32_t AddSample(int32_t slot, const SampleRecord* sample) override;
    int32_t UpdateMeasurement(int32_t) override { return 0; }
    int32_t RemoveMeasurement(int32_t slot) override;
    // A warning of the link layer (a stream that failed, a sensor that went or changed during a run) is
    // kept for the screen (TakeWarning); the session shows nothing itself.
    int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions*, const void*) override;
    int32_t SetMonitorOnly(int32_t, int32_t) override { return 0; }
    int32_t ShowHelp(const char16_t*, int32_t) override { return 0; }
    int32_t SetMeasurementEnabled(int32_t, int32_t) override { return 0; }
    int32_t IsMeasurementEnabled(int32_t, int32_t*) override { return 0; }
    int32_t SetMeasurementActive(int32_t, int32_t) override { return 0; }
    int32_t ShowMeasurement(int32_t, const char16_t*) override { return 0; }
    int32_t BeginDataSet(int32_t, int32_t*, const char16_t*, double) override { return 0; }
    int32_t MoveRunStart(int32_t, double) override { return 0; }
    int32_t SetRunStopTime(int32_t, double) override { return 0; }
    int32_t HasData(int32_t key, int32_t* out) override;
    int32_t RemoteCommand(int32_t) override { return 0; }
    int32_t BeginProgress(const char16_t*, int32_t, int32_t, int32_t*) override { return 0; }
    int32_t StepProgress(int32_t, int32_t) override { return 0; }
    int32_t EndProgress() override { return 0; }
    int32_t HideHelpWindow() override { return 0; }
    int32_t GetRunInfo(int32_t, RunRecord*, int32_t*) override { return 0; }
    int32_t ReplaceMeasurement(int32_t, int32_t) override { return 0; }
    int32_t SetTimeOrigin(double) override { return 0; }
    int32_t ShowSetupWindow() override { return 0; }

    // InterfaceManager: sensors are made only by their interfaces; keys from 1000; the manager's events
    // move the current sensor; a new sensor is always taken.
    PlindoSensor* SensorPlugged(int sensorId) override;
    int NextManagerKey() override;
    void Notify(int event, MeasurementManager* manager, int extra) override;
    bool ConfirmNewSensor(MeasurementManager* manager) override;

    void Reset(bool final);
    int CheckSensors();
    bool Start(uint32_t settlingMs);
    bool Stop();
    bool Poll();
    bool ReadLiveValue(double* out);
    // The last warning the link layer gave since the previous call (empty when none); taken once.
    WString TakeWarning();
    // ProcessData's answer for a stream whose device sent more than was taken in (samples were lost).
    static constexpr int kStreamOverran = 705;
    // A sensor plugged in that the session does not take (another kind than the one its runs fixed), or null.
    MeasurementManager* SensorNotTaken() const;
    // How often a run checks that its sensor is still the one on its port.
    static constexpr uint32_t kRunWatchMs = 1000;
    bool NextRun();
    bool NextMeasurement();
    // The current sensor's measurement with this id becomes the selected one; false without a record or
    // without such a measurement.
    bool SelectMeasurement(int measurementId);
    RunSeries* CurrentRun();
    // In timed runs, the current run of the current sensor's measurement with this id; else null.
    RunSeries* RunOfMeasurement(int measurementId);

    WString SensorName() const;
    SessionIcon MakeSensorIcon() const;
    int CurrentMeasurementId() const;
    WString MeasurementName() const;
    WString MeasurementUnits() const;
    double TypicalMinimum() const;
    double TypicalMaximum() const;
    double Resolution() const;
    int DecimalPlaces() const;

    void SetSensorFilter(int sensorId) { sensorFilter_ = sensorId; }
    int SensorFilter() const { return sensorFilter_; }
    int SelectInterface(PlindoInterface* device);
    int SelectSensor(MeasurementManager* sensor);

    // The current sensor's record as the full-screen file holds it: 0 or 4.
    int Save(TaggedFile& file, int programKind);
    // 0, 2 (another signature or program kind: nothing changed) or 3 (what was read stays).
    int Load(TaggedFile& file, int programKind);
    // The content of a file read whole (QuickdeckFile::Open) taken in, as Load takes in what it read.
    void Adopt(QuickdeckContent&& content);

    bool IsRunning() const { return running_; }
    bool IsUnsaved() const { return unsaved_; }
    // Puts the mark back after a save whose file nobody took (a hand-off that failed).
    void SetUnsaved(bool unsaved) { unsaved_ = unsaved; }
    int SeriesMode() const { return seriesMode_; }
    // 0 timed runs, 1 manual series; refused (false) while a run is active.
    bool SetSeriesMode(int mode);
    // Manual series: the selected measurement's current keyed series (null outside mode 1, without a
    // current sensor or without a selected measurement).
    KeyedSeries* CurrentKeyedSeries();
    // A spot of a manual series at (x, y): every measurement of the current sensor read afresh, then the
    // point appended to each one's current series, so that all series keep the same length; nothing is
    // appended when any reading fails (false). *value gets the selected measurement's reading.
    bool RecordManualPoint(int16_t x, int16_t y, double* value);
    // Every measurement's current series loses its last point (mode 1, a run active). Always false.
    bool RemoveLastPoint();
    int RunCounter() const { return runCounter_; }
    bool IsSettling() const { return settling_; }
    // Milliseconds of the start delay left while a run is settling, else 0.
    uint32_t SettlingLeft() const;
    PlindoInterface* CurrentInterface() const { return currentInterface_; }
    MeasurementManager* CurrentSensor() const { return currentSensor_; }
    const std::vector<std::unique_ptr<SensorRecord>>& Records() const { return records_; }
    SensorRecord* FindRecord(int sensorId) const;
    const ChannelSlot* SlotAt(int slot) const;
    uint32_t RefCount() const { return refCount_; }

private:
    bool PassesFilter(const MeasurementManager* sensor) const;
    MeasurementManager* SensorPassingFilter(PlindoInterface* device) const;
    PlindoInterface* InterfaceOfIndex(int deviceIndex) const;
    void DropInterface(PlindoInterface* device);
    MeasurementRecord* SelectedMeasurement(SensorRecord* record) const;
    const MeasurementDefinition* CurrentDefinition() const;
    void StepRunSelection(SensorRecord* record);
    void StepSeriesSelection(SensorRecord* record);
    void SelectNewest(SensorRecord* record);
    void OnSensorRemoved();
    MeasurementManager* RestoreSensor(int sensorId, const std::optional<QuickdeckDataSheet>& stored);

    PlindoInterface* servicedInterface_ = nullptr;
    PlindoInterface* currentInterface_ = nullptr;
    MeasurementManager* currentSensor_ = nullptr;
    MeasurementManager* restoringSensor_ = nullptr;
    uint32_t refCount_ = 0;
    int sensorFilter_ = -1;
    SessionObserver* observer_ = nullptr;
    std::vector<std::unique_ptr<SensorRecord>> records_;
    bool running_ = false;
    int runCounter_ = 0;
    std::array<uint8_t, 32> blankIcon_{};
    WString noSensorName_;
    bool unsaved_ = false;
    int seriesMode_ = 0;
    int nextSensorKey_ = kFirstSensorKey;
    std::array<std::unique_ptr<ChannelSlot>, kSlotCount> slots_;
    uint32_t lastPollTick_ = 0;
    uint32_t lastWatchTick_ = 0;
    WString warning_;
    uint32_t startTick_ = 0;
    uint32_t settlingTime_ = 0;
    bool settling_ = false;
    bool acceptingSamples_ = true;
    // Inside the interface's delivery (Poll): a stop from there ends the run at the sample delivered.
    bool polling_ = false;
    // The run's stream failed or its sensor went: nothing more of it is taken.
    bool streamFailed_ = false;
};
