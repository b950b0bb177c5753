// SignalInterface: the data source of the classic interface boxes (Dorvix, Corvix, Brovix, Ardix).
// It finds which boxes are present, creates the driver plug-in of the chosen model, asking for
// IUnknown only, and drives it through the slots of IZarvoInterfaceDriver. The driver calls back
// through this object's IZarvoDataServices.
#pragma once
#include <cstdint>

#include "acquisition/sources/QXSensor.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/publishers/DataSource.h"

class IZarvoInterfaceDriver;

class SignalInterface : public DataSource, public ClassicInterfaceControl {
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
    void StartSampling() override;
    int ProcessData() override;
    void StopSampling() override;
    int LimitSampleRate(double* hz) override;
    void ReadValue(int measurementId, SampleRecord* out) override;
    double GetSampleRate() override { return sampleRate; }
    void DescribeSource(ChannelSensorInfo* out) override;
    void GetMeasurementInfo(int measurementId, ChannelSensorInfo* out) override;
    void GetMeasurementAxes(int measurementId, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override;
    int GetSensorPicture(int sourceKey, SensorIconInfo* out, bool flag) override;
    SensorSetupRecord* CreateSensorSetup(int) override { return nullptr; }
    void SampleRateChanged(SensorSetupRecord*, int) override {}
    SensorList* ListSensors(int) override { return nullptr; }
    int AddSensor(int, SetupPictureItem*) override { return 0; }
    void RemoveSensor(int) override {}
    bool HasSensors() override { return sensors.GetCount() > 0; }

    // ClassicInterfaceControl.
    bool HardwareAnswered() override { return connected != 0; }
    void ClearHardwareAnswered() override { connected = 0; }
    bool SignalOutputEnabled() override { return outputEnabled != 0; }
    bool HasDriver() override { return driver != nullptr; }
    int GetTriggerSupport(int* supported, int* other) override;
    int SetTriggerParameters(int kind, int channel, int a, int b, int c) override;
    bool FindPlacedSensor(int sourceKey, bool* analog, int* channel) override;
    bool HasVoltageOutput() override;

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
    bool sourceActive_ = false;
    bool uploadPending_ = false;
};
