// The contract's fixed answers of a model (its channels, capabilities, output, trigger and longest
// period), given once as the model's facts: a driver states what its box offers and no more. The
// measurements' records live in the channel table here, and their names and axes are read from it.
#pragma once
#include <cstdint>

#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "drivers/ChannelTable.h"

// Unnamed facts are 0 (none, not supported).
struct ModelFacts {
    int32_t analogChannels = 0, digitalChannels = 0, capability = 0;
    int32_t remoteLogging = 0, remoteSetupSize = 0;  // size 0: no remote setup (the size is not supported)
    int32_t outputVoltage = 0, outputCurrent = 0;
    int32_t trigger = 0, secondTrigger = 0;
    uint32_t longestPeriodUs = 0;
    int32_t noRecord = -1;  // the answer for a measurement id without a record
};

class ModelDriver : public IZarvoInterfaceDriver {
public:
    int32_t GetAnalogChannelCount(int32_t* out) override { return Answer(out, facts_.analogChannels); }
    int32_t GetDigitalChannelCount(int32_t* out) override { return Answer(out, facts_.digitalChannels); }
    int32_t GetCapabilityFlag(int32_t* out) override { return Answer(out, facts_.capability); }
    int32_t SupportsRemoteLogging(int32_t* out) override { return Answer(out, facts_.remoteLogging); }
    int32_t GetRemoteSetupSize(int32_t* out) override {
        Answer(out, facts_.remoteSetupSize);
        return facts_.remoteSetupSize ? 0 : DriverResult::NotSupported;
    }
    int32_t GetOutputCapabilities(int32_t* voltage, int32_t* current) override {
        Answer(voltage, facts_.outputVoltage);
        return Answer(current, facts_.outputCurrent);
    }
    int32_t GetTriggerSupport(int32_t* supported, int32_t* second) override {
        Answer(supported, facts_.trigger);
        return Answer(second, facts_.secondTrigger);
    }
    int32_t GetMaxSamplePeriod(uint32_t* microseconds) override { return Answer(microseconds, facts_.longestPeriodUs); }

    int32_t GetMeasurementInfo(int32_t measurementId, ChannelSensorInfo* out) override {
        const ChannelRecord* r = table_.Get(measurementId);
        if (!r) return facts_.noRecord;
        *out = r->info;
        return 0;
    }
    int32_t GetMeasurementAxes(int32_t measurementId, ChannelMeasurementInfo* axis1,
                               ChannelMeasurementInfo* axis2) override {
        const ChannelRecord* r = table_.Get(measurementId);
        if (!r) return facts_.noRecord;
        if (axis1) *axis1 = r->axis1;
        if (axis2) *axis2 = r->axis2;
        return 0;
    }

protected:
    ModelFacts facts_;  // set by the model's constructor
    ChannelTable table_;

private:
    template <typename T>
    static int32_t Answer(T* out, T value) {
        if (out) *out = value;
        return 0;
    }
};
