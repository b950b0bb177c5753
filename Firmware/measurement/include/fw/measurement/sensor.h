// Sensors and their measurements: the quantities a datasheet describes (raw fields of the sample record
// and quantities derived from them), how one record is decoded into a value per measurement, and how the
// values are written into the current run's file.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "fw/measurement/calculation.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/string/wstring.h"

class QXSensorPropertyOwner;
class SensorDataSheet;
struct DataSheetMeasurement;

namespace fw {

class GuiStringList;
class RunFile;
class SensorBase;
class SensorDataSource;
class SensorMeasurement;
struct RunStatistics;

inline constexpr int32_t kSampleValid = 2;
inline constexpr int kMaxMeasurementSources = 16;

struct SensorAxis {
    WString name;
    WString units;
    double maximum = 0, minimum = 0, minimumSpan = 0, digits = 0;
    int32_t flag = 0;
    int32_t spare = 0;
};

struct SensorSample {
    int32_t kind = 0;  // kSampleValid, or 0 for none
    float time = 0;
    float value = 0;
};

struct SensorSourceSlot {
    SensorMeasurement* source = nullptr;
    int32_t kind = 0;
    float time = 0;
    float value = 0;
    int32_t spare = 0;
};

// The state one decode call shares between every decoder.
struct DecodeContext {
    const uint8_t* cursor = nullptr;
    float time = 0;
    float period = 0;
    float latestStoredTime = 0;  // the newest time in any run
    int32_t raw = 0;             // the last raw field's integer, before scaling (the trigger's raw stage)
};
DecodeContext& Decoding();
// Values reach the runs only while this is set (cleared for live reads and zeroing).
extern uint8_t StoreSamples;
// Bytes stored through every write window since start-up.
extern uint32_t StoredBytes;

class SensorMeasurement {
public:
    // A raw decoder reads the packet cursor; a derivation reads its inputs (A, B, C, ...).
    using Decoder = bool (SensorMeasurement::*)(const SensorSample* in, SensorSample& out);

    explicit SensorMeasurement(uint16_t id);
    ~SensorMeasurement();
    SensorMeasurement(const SensorMeasurement&) = delete;
    SensorMeasurement& operator=(const SensorMeasurement&) = delete;

    void Configure(const DataSheetMeasurement& m);
    // From one measurement record of a classic sensor; the caller sets type, derivation and sources.
    void ConfigureClassic(const QXSensorPropertyOwner& record);
    // The decoder for the data type, size and derivation (none when unknown); sensor 2001 reads 16-bit
    // fields signed.
    void ChooseDecoder(bool signed16);
    bool IsLinear() const { return derivation == 0 || derivation == 7; }
    bool IsLinearChild() const { return linearSource != nullptr && linearRoot != nullptr && linearRoot != this; }

    void DecodeOne();
    void CommitRun();
    // Stores {time, value} through the write window (a new window every 1024 bytes).
    void StorePoint(float time, float value);
    // Appends {time, value} to the run directly.
    void AppendPoint(float time, float value);
    void PutValue(const SensorSample& sample, int32_t a, int32_t b);
    // With a value the sample becomes the derived one.
    bool ApplyDerivation(SensorMeasurement* source, SensorSample& sample, int32_t a);
    void ResetRun();
    void ResetState(bool clearZero);
    // Attaches the trigger to this measurement's linear root, the level converted into the root's units;
    // false when the chain to the root is not consistent.
    bool SetCondition(bool on, float level, bool rising, uint32_t count);

    // Decoders of raw fields.
    bool DecodeFixed16(const SensorSample*, SensorSample& out);
    bool DecodeU8Scaled(const SensorSample*, SensorSample& out);
    bool DecodeU16Scaled(const SensorSample*, SensorSample& out);
    bool DecodeI32Scaled(const SensorSample*, SensorSample& out);
    bool DecodeU8(const SensorSample*, SensorSample& out);
    bool DecodeU16(const SensorSample*, SensorSample& out);
    bool DecodeS16(const SensorSample*, SensorSample& out);
    bool DecodeI32(const SensorSample*, SensorSample& out);
    // Derivations from the latest samples of the sources.
    bool DeriveLinear(const SensorSample* in, SensorSample& out);
    bool DeriveRate(const SensorSample* in, SensorSample& out);
    bool DeriveTimeOfFlight(const SensorSample* in, SensorSample& out);
    bool DeriveAccumulated(const SensorSample* in, SensorSample& out);
    bool DeriveDerivative(const SensorSample* in, SensorSample& out);
    bool DeriveAbsorbance(const SensorSample* in, SensorSample& out);
    bool DeriveScaled(const SensorSample* in, SensorSample& out);
    bool DeriveProduct(const SensorSample* in, SensorSample& out);
    bool DeriveMagnitude2(const SensorSample* in, SensorSample& out);
    bool DeriveMagnitude3(const SensorSample* in, SensorSample& out);
    bool DeriveFormula(const SensorSample* in, SensorSample& out);

    WString name;
    uint8_t visible = 0;
    int32_t sensorNumber = 0;
    WString label;
    SensorAxis axis[2];
    uint8_t preferredDisplay = 0;
    uint8_t hidden = 0;
    uint8_t flagBit2 = 0, flagBit3 = 0, flagBits45 = 0;
    uint8_t continueAtStart = 0;
    uint8_t zeroOnDemand = 0;
    uint16_t id = 0;
    int32_t deviceChannel = -1;
    uint8_t recorded = 1;
    uint8_t hasRawField = 0;
    uint32_t dataType = 0;
    int32_t size = 0;
    SensorSample latest;
    float snapshotTime = 0, snapshotValue = 0;
    uint8_t storeLatest = 1;
    int32_t averagingCount = 0, averagingCounter = 0;
    float averageSum = 0, averageFirstTime = 0;
    SensorMeasurement* next = nullptr;
    SensorMeasurement* nextRaw = nullptr;
    SensorMeasurement* alternateNext = nullptr;
    SensorMeasurement* nextGroup = nullptr;
    SensorMeasurement* linearSource = nullptr;
    SensorMeasurement* linearRoot = nullptr;
    std::array<SensorMeasurement*, kMaxMeasurementSources> dependents{};
    int32_t derivation = -1;
    int32_t sourceCount = 0;
    std::array<int32_t, kMaxMeasurementSources> sourceIds{};
    std::array<SensorSourceSlot, kMaxMeasurementSources> slots{};
    std::array<float, 16> constants{};
    float scale = 1, offset = 0;
    float offsetThreshold = 0;
    float calScale = 1, calOffset = 0;
    LoggerCalculation* formula = nullptr;
    WString formulaText;  // a formula's text until the sensor compiles it
    SensorSample previous;
    uint8_t havePrevious = 0;
    float gateElapsed = 0, gateSum = 0;
    uint8_t lowCount = 0;
    float accumulated = 0;  // derivation 4
    // [0]: derivation 0 skips the first sample; [1]: derivation 4 skips zero increments. They act while
    // delayEnabled is set.
    std::array<uint8_t, 3> delayModes{};
    uint8_t delayEnabled = 0;
    std::array<uint8_t, 4> type7Flags{};  // a type-7 block's flags, kept
    float zeroOffset = 0;
    SensorDataSource* dataSource = nullptr;
    RunFile* run = nullptr;
    uint8_t ready = 0;
    uint8_t decoded = 0;
    uint8_t* writeWindow = nullptr;
    uint8_t* writeEnd = nullptr;
    int32_t bytesWritten = 0;
    RunStatistics* statistics = nullptr;
    void* startCondition = nullptr;
    void* stopCondition = nullptr;
    Decoder decoder = nullptr;
    // The sensor this measurement belongs to (set by SensorBase::AddMeasurement).
    SensorBase* owner = nullptr;

private:
    bool Derive(const SensorSample* in, SensorSample& out) { return decoder && (this->*decoder)(in, out); }
};

// The port side of live reads, zeroing and digital I/O; the sensor-port layer fills it, an empty entry
// answers failure.
struct SensorPortIo {
    std::function<bool(int32_t port, uint8_t* out, int32_t bytes)> readValue;
    std::function<bool(int32_t port, uint8_t mode, int32_t channel)> sendMode;
    std::function<bool(int32_t port, uint32_t value)> sendParameter;
    std::function<bool(int32_t port, uint8_t* state, int32_t bytes)> readDigitalState;
};
SensorPortIo& PortIo();

class SensorBase : public CalcSensorContext {
public:
    explicit SensorBase(int32_t number) : sensorNumber(number) {}
    ~SensorBase() override;
    SensorBase(const SensorBase&) = delete;
    SensorBase& operator=(const SensorBase&) = delete;

    virtual bool IsActive() { return false; }
    virtual void EnableMeasurement(uint16_t, bool) {}
    virtual void LinkMeasurements(uint16_t, uint16_t) {}

    SensorMeasurement* FindMeasurement(uint16_t id) const;
    SensorMeasurement* FindGroup(uint16_t id) const;
    SensorDataSource* GetMeasurementSource(uint16_t id) const;
    SensorMeasurement* FindMeasurementByLabel(const WString& label) const;
    // The sensor's formulas name its measurements by label.
    bool FindMeasurement(const WString& label, uint32_t& id) override;
    void AddMeasurement(SensorMeasurement* m);
    bool Link();
    bool BuildDecodeOrder();
    bool DecodeSamples(const uint8_t* data, int32_t bytes, float period);
    void ResetMeasurements(bool clearZero);
    bool OpenRuns(uint16_t run, int32_t value);
    // A run file about to be deleted: the measurements that record into it let go of it.
    void ReleaseRunFile(const RunFile* file);
    void CreateDataSources();
    void DeleteMeasurements();
    void MarkUpdated(uint32_t key);
    void ClearUpdated(uint32_t key);
    void SnapshotLatest();
    void StoreLatest(int32_t index);
    void RecomputeCalibration(bool recompute);
    bool ListMeasurements(GuiStringList& list);
    bool ListGroup(GuiStringList& list, uint16_t id);
    // The trigger's conditions on this sensor's measurements, and the held flag with them.
    void ClearConditions();
    bool HasConditions() const;
    // The column of the first visible, not hidden measurement that is neither `excluded` nor in `taken`.
    SensorDataSource* FirstOtherSource(const SensorDataSource* excluded,
                                       const std::vector<SensorDataSource*>* taken) const;
    // Copies of the measurement's two axes; -1 when the id is unknown.
    int32_t GetMeasurementTexts(uint16_t id, SensorAxis* time, SensorAxis* value) const;
    // Whether a top-level measurement's column holds a recorded run (sensors and timing setups alike).
    bool HasData() const;

    int32_t sensorNumber;
    SensorMeasurement* measurements = nullptr;
    SensorMeasurement* firstRaw = nullptr;
    int32_t recordSize = 0;
    uint32_t runTimeBase = 0;
    std::vector<SensorMeasurement*> decodeOrder;
    uint32_t averagingCount = 0;
    int32_t sampleIndex = 0;
    uint8_t held = 0;
    float startTime = 0;
    WString name;
    uint32_t iconNumber = 0;
    void* owner = nullptr;

private:
    void RecomputeOne(SensorMeasurement* m, bool recompute);
    static void ResetUpdated(SensorMeasurement* m, uint8_t on);
    void SetUpdated(uint32_t key, uint8_t on);
};

class Sensor : public SensorBase, public DataSheetSensor {
public:
    Sensor(void* ownerInterface, int32_t port, int32_t number);

    bool IsActive() override { return port != -1; }
    // What the datasheet exchange with the plugged-in sensor asks of it.
    int32_t Port() const override { return port; }
    uint16_t SensorId() const override { return sensorId; }
    void SetSensorId(uint16_t id) override { sensorId = id; }

    void SetPort(int32_t newPort);
    bool ConfigureFromDataSheet(const SensorDataSheet& sheet, int32_t mode, int32_t value) override;
    bool LoadSubSensor(int32_t number);
    bool SetMode(int32_t mode, int32_t onPort);
    void SetSamplePeriod(double seconds);
    double GetSamplePeriod() const { return samplePeriod; }
    void SetPeriodDisplay(uint32_t value, uint32_t unit);
    void Start(bool keepZero);
    bool SetKeepZero(bool on);
    bool Zero();
    int32_t ReadLive(int32_t onPort, uint16_t id, double* out);
    bool OnSampleData(const uint8_t* data, int32_t bytes);
    bool SendPeriod(int32_t onPort);
    void SetDigitalOutputs(int32_t onPort, int32_t output, bool off);
    bool PollDigitalInputs(int32_t onPort);
    int32_t NextDigitalChange(uint32_t* which);
    bool HasDigitalInput(int32_t channel) const;

    int32_t port;
    uint16_t sensorId = 0;
    uint32_t rateWord4 = 0;
    uint16_t headerWord4 = 0;
    std::array<uint8_t, 32> options{};
    double samplePeriod = 0, fastestPeriod = 0, slowestPeriod = 0, burstPeriod = 0;
    int32_t burstCount = 0;
    int32_t preferredDisplay = 2;
    uint8_t eventMode = 0;
    uint8_t outputsMask = 0;
    uint8_t inputState = 0, previousInputState = 0;
    uint8_t firstPoll = 1;
    uint8_t rangeFlag = 0;
    uint8_t polledInputs = 0;
    uint8_t stateRead = 0, stateReadBytes = 0;
    uint8_t rateParameter = 0;
    int32_t modeValue = 0;
    uint16_t subSensorId = 0;
    uint8_t periodUnit = 0;
    int32_t periodDisplayValue = 0;
    uint8_t hasZeroMeasurements = 0;
    uint8_t keepZero = 0;
    uint8_t digitalOutputsAllowed = 0;

private:
    uint8_t configured_ = 0;

    void ConfigureMeasurements(const SensorDataSheet& sheet, bool keepOwn);
    void PeriodsFromHeader(const SensorDataSheet& sheet);
    bool LoadClassicSensor(int32_t number);
    void CompileFormulas();
    void SelectSource(uint16_t output, uint16_t source);
    bool DecodeLive(const uint8_t* record, float time);
};

}  // namespace fw
