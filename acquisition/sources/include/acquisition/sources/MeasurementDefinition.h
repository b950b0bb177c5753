// MeasurementDefinition: one measurement of a measurement manager (a plug-and-play sensor, a timer, the
// balance, the spectrophotometer). It carries the measurement's description and axes for the data
// model, the rule that turns raw sample bytes into a value, and the state of the functions that derive
// one measurement from others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "datamodel/store/Records.h"

class IZarvoDataServices;
struct DataSheetMeasurement;

// The acquisition layer's stopping flag: set by the interface manager's stop, cleared at the start of
// each poll. While set, decoding and publishing return at once.
void SetAcquisitionStopping(bool on);
bool IsAcquisitionStopping();

inline constexpr int kMaxMeasurementSources = 16;
inline constexpr int kMaxMeasurementDependents = 16;

class MeasurementDefinition {
public:
    MeasurementDefinition();
    ~MeasurementDefinition();
    MeasurementDefinition(const MeasurementDefinition&) = delete;
    MeasurementDefinition& operator=(const MeasurementDefinition&) = delete;

    void InitFromDataSheet(const DataSheetMeasurement& m);
    // Resolves the sources within the manager's chain (from first) and registers this definition as
    // their dependent; answers the function code.
    int LinkSources(MeasurementDefinition* first);
    // Decodes one raw sample record for this and every following sampled definition; a field that
    // does not fit in length bytes ends the record.
    void DecodeRaw(const uint8_t* raw, size_t length, double time, double x, IZarvoDataServices* services);
    // Subtracts the zero offset (in the caller's record), hands the record to the data model and
    // computes the dependents.
    void Publish(SampleRecord& record, double x, IZarvoDataServices* services);
    // Applies the function to a record from source; answers whether a value results.
    bool Compute(MeasurementDefinition* source, SampleRecord& record, double x);
    void SetPublishing(bool on);

    ChannelSensorInfo description{};
    ChannelMeasurementInfo xAxis{};
    ChannelMeasurementInfo yAxis{};  // owns its NumberFormat
    uint8_t displayKind = 0;
    int hidden = 0;
    int shownByDefault = 0;
    int bit3 = 0;
    int preferredBit5 = 0;
    int preferredBit4 = 0;
    int continueRuns = 0;
    int zeroAtStart = 0;
    uint16_t id = 0;
    int index = -1;
    uint8_t publishing = 1;
    uint8_t sampled = 0;
    int conversion = 0;
    int rawSize = 0;
    SampleRecord latestSample{};
    MeasurementDefinition* next = nullptr;
    MeasurementDefinition* nextSampled = nullptr;
    MeasurementDefinition* nextNamesake = nullptr;
    MeasurementDefinition* nextGroup = nullptr;
    std::array<MeasurementDefinition*, kMaxMeasurementDependents> dependents{};
    int function = -1;
    int sourceCount = 0;
    std::array<int, kMaxMeasurementSources> sourceIds{};
    std::array<MeasurementDefinition*, kMaxMeasurementSources> sources{};
    std::array<double, 16> constants{};
    std::array<uint8_t, 4> type7Flags{};
    SampleRecord storedSample{};
    uint8_t stored = 0;
    double accumulatedX = 0.0;
    double accumulatedValue = 0.0;
    uint8_t low = 0;
    uint8_t computed = 0;
    uint8_t skipZeros = 0;
    uint8_t delay = 0;
    std::array<SampleRecord, kMaxMeasurementSources> sourceSamples{};
    double zeroOffset = 0.0;

private:
    // Set while this definition publishes or propagates, so that measurements naming each other as
    // sources cannot recurse without end.
    bool busy_ = false;
};
