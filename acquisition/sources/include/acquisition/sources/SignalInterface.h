// SignalInterface: the data source of the classic interface boxes (Dorvix, Corvix, Brovix, Ardix).
// It finds which boxes are present, creates the driver plug-in of the chosen model, asking for
// IUnknown only, and drives it through the slots of IZarvoInterfaceDriver. The driver calls back
// through this object's IZarvoDataServices.
#pragma once
#include <cstdint>

#include "acquisition/sources/ClassicBoxSearch.h"
#include "acquisition/sources/DigitalTimer.h"
#include "acquisition/sources/QXSensor.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/publishers/DataSource.h"

class IZarvoInterfaceDriver;
class DataPublisher;
class Publisher;
class SignalInterface;

// The windows the classic source opens: the signal generator and the timer editor. The shell supplies
// them; without any the source works on without windows.
class ClassicSourceWindows {
public:
    virtual ~ClassicSourceWindows() = default;
    virtual void ShowSignalGenerator(bool /*show*/) {}
    virtual void HideSignalGenerator() {}
    // The output scale the signal generator applies to its amplitude.
    virtual void SetSignalOutputScale(double /*scale*/) {}
    // The timer editor, modal, on a timer (null: a new one).
    virtual void EditTimers(SignalInterface& /*source*/, Publisher* /*timer*/) {}
};

class SignalInterface : public DataSource, public ClassicInterfaceControl, public DigitalTimerPlugs {
public:
    // Model numbers; the bit asks Connect to choose the model itself.
    static constexpr int kNoModel = 0, kDorvix = 1, kCorvix = 2, kBrovix = 3, kArdix = 4;
    static constexpr int kAutomatic = 0x1000;
    static constexpr int kUnknownModel = 4096;
    // Presence of a model.
    static constexpr int kAbsent = 0, kPossible = 1, kDetected = 2, kPreferred = 3;
    // Source keys.
    static constexpr int kOutputKey = 99;
    static constexpr int kUserTimerKey = 4;
    static constexpr int kFirstKeyCounter = 100;
    // Highest rate without a driver.
    static constexpr double kRateWithoutDriver = 1000.0;
    // USB link identities of the boxes' links.
    static constexpr uint16_t kUsbVendor = 0x0945;
    static constexpr uint16_t kUsbSerialLinkProduct = 0x0100;
    static constexpr uint16_t kUsbDorvixProduct = 0x0101;

    SignalInterface();
    ~SignalInterface() override;

    // The class identifier text of a model (empty for 0 and out of range).
    static const char16_t* ModelClassId(int model);
    // The presence table (index 1..4) and the key counter are process-wide.
    static int GetPresence(int model);
    static void SetPresence(int model, int presence);
    static void ResetProcessState();
    static int NextKey();
    static int GetKeyCounter();
    static void SetKeyCounter(int value);

    // DataSource.
    bool Detect() override;
    bool AcceptsInterfaceType(const char16_t* typeId) override;
    void Connect(int model) override;
    int ConnectHardware() override;
    int StartRemoteLogging() override;
    int StartSampling() override;
    int ProcessData() override;
    int StopSampling() override;
    // The periodic service: while the chosen box does not answer, a look for it runs off the window
    // thread; when a look finds it again after it was missed, one connection attempt follows.
    int Poll() override;
    int LimitSampleRate(double* hz) override;
    int ReadValue(int measurementId, SampleRecord* out) override;
    double GetSampleRate() override { return sampleRate; }
    int DescribeSource(ChannelSensorInfo* out) override;
    int GetMeasurementInfo(int measurementId, ChannelSensorInfo* out) override;
    int GetMeasurementAxes(int measurementId, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override;
    int GetSensorPicture(int sourceKey, SensorIconInfo* out, bool flag) override;
    int Save(TaggedFile* item) override;
    int Load(TaggedFile* item) override;
    int RemoveAllSensors() override;
    void BuildSetupPicture(SetupPictureList* list) override;
    // The records of the placed sensors on a real channel that have calibrations.
    void CollectCalibratableSensors(SensorSetupRecordList* list) override;
    SensorSetupRecord* CreateSensorSetup(int key) override;
    void SampleRateChanged(SensorSetupRecord* record, int what) override;
    // The database sensors of a kind (0 all, 1 analog, 2 digital) that may be placed.
    SensorList* ListSensors(int kind) override;
    // Places the database sensor of a type on the target's connector: its key (99 for the output), 0 on
    // failure.
    int AddSensor(int sensorType, SetupPictureItem* target) override;
    void RemoveSensor(int key) override;
    bool HasSensors() override { return sensors.GetCount() > 0; }

    // ClassicInterfaceControl.
    bool HardwareAnswered() override { return connected != 0; }
    void ClearHardwareAnswered() override { connected = 0; }
    // The box's name and its connection in the text of a run stopped by its loss; kept for the message of
    // the reconnection.
    WString RunStoppedByDisconnection(bool monitored) override;
    bool SignalOutputEnabled() override { return outputEnabled != 0; }
    void ReturnToSampleRate(double hz) override { SetSampleRate(hz); }
    bool HasDriver() override { return driver != nullptr; }
    int GetTriggerSupport(int* supported, int* other) override;
    int SetTriggerParameters(int kind, int channel, double level, int condition) override;
    bool FindPlacedSensor(int sourceKey, bool* analog, int* channel) override;
    bool HasVoltageOutput() override;
    QXSensor* FindQXSensor(int kind, int channel) override { return FindSensor(kind, channel); }
    QXSensor* FindQXSensorById(int key) override { return FindSensorById(key); }
    bool CompareSetup(TaggedFile* stored) override { return CompareSetupItem(stored) == 0; }
    // Remote logging, answered by the driver (-1 without one).
    int SupportsRemoteLogging(int* out) override;
    int GetRemoteSetupSize(int* out) override;
    int WriteRemoteSetup(const uint8_t* block, int length) override;
    int ReadRemoteSetup(uint8_t* block, int* length) override;
    int GetRemoteDataInfo(int* amount, int* runs) override;
    int UploadRemoteData() override;

    // DigitalTimerPlugs.
    std::vector<Publisher*> PlugPublishers(int plug) override;
    int PlugOfSourceKey(int sourceKey) override;

    // Placement. PlaceSensor: 0 or 600..607, -1 while a run records or waits; key 0 takes a new key.
    int PlaceSensor(const QXSensorIndexEntry& entry, int channel, QXSensor** out, int key);
    // Hands a placed sensor over to another data source under its key (channel 100).
    QXSensor* AttachSensor(int kind, int key, bool ask);
    QXSensor* FindSensorById(int key);
    QXSensor* FindSensor(int kind, int channel);
    bool HasTimingSensors() override;
    void ShowTimerSetup(Publisher* timer) override;
    // User timers (source key 4).
    Publisher* CreateUserTimer(const WString& definition);
    Publisher* NextUserTimer(Publisher* after);
    DigitalTimer* FindDigitalTimer(int type, const WString& variableName);
    // 0 when the saved item describes the present set-up, else -1.
    int CompareSetupItem(TaggedFile* item);
    void ConvertRotaryCounters(int key);
    // The database entry of a sensor type, null when the index has none.
    const QXSensorIndexEntry* FindIndexEntry(int sensorType);
    static void ResetUserTimerCounter();

    // 1..4 for a model's class identifier, 4096 otherwise; null gives the current model.
    int FindInterfaceType(const char16_t* classId);
    int SetSampleRate(double rate);
    double HighestRate();
    double NextSampleRateUp(double x);
    double NextSampleRateDown(double x);
    int EnableOutput(int voltage, int current, bool show);
    int DisableOutput();

    // Set by the data manager before it calls Connect.
    void SetSourceActive(bool on) { sourceActive_ = on; }
    void SetWindows(ClassicSourceWindows* windows) { windows_ = windows; }
    double GetMotionRate() const { return motionRate; }
    int GetGain(int channel) const { return channel >= 0 && channel < 5 ? gain[channel] : 0; }
    int IsAnalogUsed(int channel) const { return channel >= 0 && channel < 5 ? analogUsed[channel] : 0; }
    int GetDigitalUse(int plug) const { return plug >= 0 && plug < 4 ? digitalUsed[plug] : 0; }
    void SetOutputWaveform(int waveform) { outputWaveform = waveform; }
    // The signal generator's output list: whether the voltage and the current output are enabled.
    int GetOutputVoltage() const { return outputVoltage; }
    int GetOutputCurrent() const { return outputCurrent; }
    void SetOutputChannels(int voltage, int current) {
        outputVoltage = voltage;
        outputCurrent = current;
    }
    const QXSensorList& GetSensors() const { return sensors; }
    int GetModel() const { return model; }
    IZarvoInterfaceDriver* GetDriver() const { return driver; }
    int GetAnalogCount() const { return analogCount; }
    int GetDigitalCount() const { return digitalCount; }
    // Logged data found while a file was being opened: the upload waits until the opening ends.
    bool IsUploadPending() const { return uploadPending_; }
    void ClearUploadPending() { uploadPending_ = false; }

protected:
    IZarvoInterfaceDriver* driver = nullptr;
    int model = kNoModel;
    int analogCount = 3;
    int digitalCount = 4;
    int analogUsed[5] = {};
    int gain[5] = {1, 1, 1, 1, 1};
    int digitalUsed[4] = {};
    int digitalSensor[4] = {};
    double motionRate = 10.0;
    double sampleRate = 1.0;
    int outputEnabled = 0;
    int outputVoltage = 0;
    int outputCurrent = 0;
    int outputWaveform = 0;
    QXSensorList sensors;

private:
    void ReleaseDriver();
    void Say(unsigned textId, int kind, bool okButton);
    void FreeChannels(QXSensor* sensor);
    void DropPlaceholders(int key);
    int PlaceAnalog(QXAnalogSensor* sensor, int channel, int key);
    int PlaceDigital(QXDigitalSensor* sensor, int channel, int key, bool* gateSensor, bool* gateTimerCreated);
    void AddPlaceholder(QXSensor* sensor, int key);
    void PrepareRotarySensors();
    ClassicSourceWindows* windows_ = nullptr;
    bool uploadPending_ = false;
    ClassicBoxSearch search_;
    uint32_t looksSeen_ = 0;
    bool missedBox_ = true;  // a look since the box stopped answering did not find it
    bool reconnecting_ = false;
    WString lostRunReason_;     // why the last run stopped, while the box has not answered again
    bool boxSampling_ = false;  // the driver took a start of sampling and no stop since
};
