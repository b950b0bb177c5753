// PlindoSensor: the measurement manager of one plug-and-play sensor. Built from the sensor's
// datasheet, it knows its port and sample period, and turns the raw bytes its interface reads from
// the device into published values.
#pragma once

#include <array>
#include <cstdint>

#include "acquisition/sources/MeasurementManager.h"

class DataSheetFolder;
class PlindoDriver;
class SensorDataSheet;

// The rate as the user sees it: unit 0 Hz, 1 seconds, 2 minutes, 3 hours.
struct SamplingSetting {
    uint16_t sensorId = 0;
    uint16_t second = 0xFFFF;
    uint8_t flag = 0;
    uint8_t spare1 = 0;
    uint8_t unit = 0;
    uint8_t spare2 = 0;
    uint16_t value = 0;
};

class PlindoSensor : public MeasurementManager {
public:
    // Sensor ids with their own rules.
    static constexpr int kSkipZerosSensor = 207;
    static constexpr int kAnalogAdapter = 221;
    static constexpr int kDropTimer = 1128;
    static constexpr int kDigitalAdapter = 1129;
    static constexpr int kOstroInternalA = 2001;
    static constexpr int kOstroInternalB = 2003;
    static constexpr int kPhotogateMode = 128;

    PlindoSensor(IZarvoDataServices* services, int port, int id);

    bool DrawIcon(IconImage* image, bool large) override;
    bool IsReady() override { return port != -1; }

    void SetPort(int newPort);
    bool LoadFromDataSheet(const SensorDataSheet& sheet);
    void LookupIcon(const DataSheetFolder& folder);
    // Decodes whole records: 704 without a sampled measurement, -1 when progress reports a cancel.
    int ProcessSamples(const uint8_t* bytes, int length, int* progress, int extra);
    int ProcessLogRecords(const uint8_t* bytes, int length, double time);
    int ReadNow(PlindoDriver* driver, int measurementId, double* out);
    void ZeroNow(PlindoDriver* driver);
    void ResetForRun(bool clearOffsets);
    void SetZeroAtStart(bool on);
    void SetSamplePeriod(double seconds);
    double GetSamplePeriod() const { return samplePeriod; }
    void SetRate(const SamplingSetting& setting);
    void GetRate(SamplingSetting* out) const { *out = samplingSetting; }
    bool SendRate(PlindoDriver* driver);
    void SetMode(int newMode, PlindoDriver* driver);
    void SetGateEnable(PlindoDriver* driver, int gate, bool disable);
    bool ReadDigitalState(PlindoDriver* driver);
    int NextDigitalChange(int* out);
    bool IsGateHigh(int gate) const { return (digitalState & (16 << gate)) != 0; }

    int GetPort() const { return port; }
    int GetSensorId() const { return sensorId; }
    void SetSensorId(int value) { sensorId = value; }
    int GetRateGroup() const { return rateGroup; }
    int GetMode() const { return mode; }
    // For the adapters 221 and 1129: the type of the classic sensor used through it, 0 when unknown.
    int GetTimerLink() const { return timerLink; }
    void SetTimerLink(int type) { timerLink = type; }
    int GetGateMask() const { return gateMask; }
    bool IsEventCapable() const { return eventCapable != 0; }
    bool HasEventRegister() const { return hasEventRegister != 0; }
    bool IsTimerCapable() const { return timerCapable != 0; }
    bool IsContinueCapable() const { return continueCapable != 0; }
    bool GetZeroAtStart() const { return zeroAtStart != 0; }
    bool HasRateParameter() const { return rateParameter != 0; }
    double GetFastestPeriod() const { return fastestPeriod; }
    double GetSlowestPeriod() const { return slowestPeriod; }
    double GetRunTime() const { return runTime; }
    void SetRunTime(double seconds) { runTime = seconds; }
    // A state taken from a log file: the current one becomes the previous one.
    void SetDigitalState(int state) {
        previousDigitalState = digitalState;
        digitalState = state;
    }
    double GetStartOffset() const { return startOffset; }
    void SetStartOffset(double seconds) { startOffset = seconds; }
    int GetDecimation() const { return decimation; }
    void SetDecimation(int n) { decimation = n; }
    const std::array<uint8_t, 32>& Icon() const { return icon; }

private:
    int port;
    int sensorId = 0;
    uint32_t spareWord = 0;
    int rateGroup = 0;
    std::array<uint8_t, 32> icon{};
    uint8_t eventCapable = 0;
    uint8_t statePrimed = 0;
    int previousDigitalState = 0;
    int digitalState = 0;
    uint8_t hasEventRegister = 0;
    uint8_t eventRegister = 0;
    uint8_t rateParameter = 0;
    uint8_t sensor1129 = 0;
    int mode = 0;
    int timerLink = 0;
    int gateMask = 0;
    uint8_t timerCapable = 0;
    double samplePeriod = 0.0;
    double fastestPeriod = 0.0;
    double slowestPeriod = 99999999.0;
    double runTime = 0.0;
    double startOffset = 0.0;
    int decimation = 0;
    int decimationCountdown = 0;
    SamplingSetting samplingSetting;
    uint8_t continueCapable = 0;
    uint8_t zeroAtStart = 0;
};
