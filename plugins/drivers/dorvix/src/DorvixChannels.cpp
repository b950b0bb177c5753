// The Dorvix channel table: the adding slots fill records (names, descriptions, axes) and leave the
// per-channel settings for the next set-up; records are freed with the host told; the constant slots.
#include <cmath>

#include "datamodel/publishers/ZarvoDataServices.h"
#include "DorvixTexts.h"
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"

namespace dt = dorvix_texts;

namespace {

void SetDorvixText(char16_t* out, int size, unsigned id) { CopyDriverText(out, size, driver_module::Text(id).c_str()); }

struct KindTexts {
    unsigned name, description;
};
// Record name and description per plug, kinds 2 (counter) and 3 (state).
constexpr KindTexts kCounterTexts[4] = {{dt::kTextCounter0, dt::kTextCounter0Description},
                                        {dt::kTextCounter1, dt::kTextCounter1Description},
                                        {dt::kTextCounter2, dt::kTextCounter2Description},
                                        {dt::kTextCounter3, dt::kTextCounter3Description}};
constexpr KindTexts kStateTexts[4] = {{dt::kTextState0, dt::kTextState0Description},
                                      {dt::kTextState1, dt::kTextState1Description},
                                      {dt::kTextState2, dt::kTextState2Description},
                                      {dt::kTextState3, dt::kTextState3Description}};

void SetAxis2(ChannelRecord& r, unsigned name, unsigned units, double upper, double lower, double resolution,
              int kind) {
    SetDorvixText(r.axis2.name, 128, name);
    SetDorvixText(r.axis2.units, 128, units);
    r.axis2.upperLimit = upper;
    r.axis2.lowerLimit = lower;
    r.axis2.resolution = resolution;
    r.axis2.kind = kind;
}

void SetAnalogRange(ChannelRecord& r, int gain) {
    const double g = gain < 1 ? 1.0 : double(gain);  // the host's gains are at least 1
    r.axis2.upperLimit = 10.0 / g;
    r.axis2.lowerLimit = -10.0 / g;
    r.axis2.resolution = 0.005 / g;
}

}  // namespace

void DorvixInterface::FillTimeAxis(ChannelRecord& r) {
    SetDorvixText(r.axis1.name, 128, dt::kTextTime);
    SetDorvixText(r.axis1.units, 128, dt::kTextSeconds);
    r.axis1.upperLimit = 10.0;
    r.axis1.lowerLimit = 0.0;
    r.axis1.resolution = 0.0001;
    r.axis1.kind = 1;
}

int DorvixInterface::AddRecord(int id) {
    return services_ ? services_->AddMeasurement(id, &table_.records[id].hostIndex) : 0;
}

int32_t DorvixInterface::AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) {
    if (channel < 0 || channel > 2) return -1;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Analog, channel, &isNew);
    if (id < 0) return -1;
    ChannelRecord& r = table_.records[id];
    if (info) r.info = *info;
    setup_.gains[channel] = gain;
    if (!isNew) {
        SetAnalogRange(r, gain);
        return services_ ? services_->UpdateMeasurement(r.hostIndex) : 0;
    }
    SetDorvixText(r.info.name, 128, dt::kTextChannelA + unsigned(channel));
    SetDorvixText(r.info.description, 512, dt::kTextChannelADescription + unsigned(channel));
    setup_.analogMask |= uint8_t(1 << channel);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextVoltage, dt::kTextVolts, 0, 0, 0, 0);
    SetAnalogRange(r, gain);
    return AddRecord(id);
}

int32_t DorvixInterface::AddDigitalSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 3) return -1;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Counter, plug, &isNew);
    if (id < 0) return -1;
    ChannelRecord& r = table_.records[id];
    if (!isNew) return services_ ? services_->UpdateMeasurement(r.hostIndex) : 0;
    if (info) r.info = *info;
    SetDorvixText(r.info.name, 128, kCounterTexts[plug].name);
    SetDorvixText(r.info.description, 512, kCounterTexts[plug].description);
    setup_.counterMask |= uint8_t(1 << plug);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextCount, dt::kTextCountUnits, 65535, 0, 1, 0);
    return AddRecord(id);
}

int32_t DorvixInterface::AddTimerSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 3) return DriverResult::OutOfRange;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Timer, plug, &isNew);
    if (id < 0 || !isNew) return -1;
    ChannelRecord& r = table_.records[id];
    stateRecord_[plug] = id;
    if (info) r.info = *info;
    const char16_t name[2] = {char16_t(u'0' + plug), 0};
    CopyDriverText(r.info.variableName, 32, name);
    SetDorvixText(r.info.name, 128, kStateTexts[plug].name);
    SetDorvixText(r.info.description, 512, kStateTexts[plug].description);
    setup_.stateMask |= uint8_t(1 << plug);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextVoltage, dt::kTextVolts, 5, 0, 1, 4);
    return AddRecord(id);
}

int32_t DorvixInterface::AddRateSensor(int32_t plug, double rate, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 2) return -1;
    setup_.echoMask |= uint8_t(1 << plug);
    setup_.echoTriggerPeriod = dorvix::EchoTriggerPeriod(rate);
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Rate, plug, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    echoRecord_[plug] = id;
    if (info) r.info = *info;
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextEchoTime, dt::kTextTime, 0.05, 0, 0.000001, 0);
    return AddRecord(id);
}

int32_t DorvixInterface::AddDualPlugSensor(int32_t plug, int32_t value, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 2) return DriverResult::OutOfRange;
    setup_.counterMask |= uint8_t(3 << plug);
    setup_.twoPlugValues[plug] = value;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::DualPlug, plug, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    if (info) r.info = *info;
    r.info.enabled = 0;
    SetDorvixText(r.info.name, 128, dt::kTextTwoPlugCount);
    SetDorvixText(r.info.description, 512, dt::kTextTwoPlugCountDescription);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextCount, dt::kTextCountUnits, 32000, -32000, 1, 0);
    return AddRecord(id);
}

int DorvixInterface::FreeChannel(int32_t kind, int32_t channel) {
    const int id = table_.Find(kind, channel);
    if (id < 0) return -1;
    table_.records[id].kind = DriverChannelKind::Free;  // the rest of the record stays as it was
    if (services_) services_->RemoveMeasurement(table_.records[id].hostIndex);
    return 0;
}

int32_t DorvixInterface::RemoveAnalogChannel(int32_t channel) {
    if (channel < 0 || channel > 2) return DriverResult::OutOfRange;
    setup_.analogMask &= uint8_t(~(1 << channel));
    return FreeChannel(DriverChannelKind::Analog, channel);
}

int32_t DorvixInterface::RemoveDigitalChannel(int32_t plug) {
    if (plug < 0 || plug > 3) return 0;
    const uint8_t bit = uint8_t(1 << plug);
    if (setup_.counterMask & bit) {
        setup_.counterMask &= uint8_t(~bit);
        FreeChannel(DriverChannelKind::Counter, plug);
        if (FreeChannel(DriverChannelKind::DualPlug, plug) == 0) setup_.counterMask &= uint8_t(~(bit << 1));
    }
    if (setup_.stateMask & bit) {
        setup_.stateMask &= uint8_t(~bit);
        FreeChannel(DriverChannelKind::Timer, plug);
    }
    if (setup_.echoMask & bit) {
        setup_.echoMask &= uint8_t(~bit);
        FreeChannel(DriverChannelKind::Rate, plug);
    }
    return 0;
}

int32_t DorvixInterface::SetDigitalChannelShared(int32_t plug, int32_t flag) {
    if (plug < 0 || plug > 3) return DriverResult::OutOfRange;
    plugShared_[plug] = flag;
    return 0;
}

int32_t DorvixInterface::SetGain(int32_t channel, int32_t gain) {
    if (channel < 0 || channel > 2) return DriverResult::OutOfRange;
    setup_.gains[channel] = gain == 10 || gain == 100 ? gain : 1;
    return 0;
}

int32_t DorvixInterface::GetMeasurementInfo(int32_t id, ChannelSensorInfo* out) {
    const ChannelRecord* r = table_.Get(id);
    if (!r || !out) return -1;
    *out = r->info;
    return 0;
}

int32_t DorvixInterface::GetMeasurementAxes(int32_t id, ChannelMeasurementInfo* axis1, ChannelMeasurementInfo* axis2) {
    const ChannelRecord* r = table_.Get(id);
    if (!r) return -1;
    if (axis1) *axis1 = r->axis1;
    if (axis2) *axis2 = r->axis2;
    return 0;
}

int32_t DorvixInterface::GetDescription(char16_t* buffer) {
    if (!buffer) return -1;
    SetDorvixText(buffer, 128, dt::kTextModelName);
    SetDorvixText(buffer + 128, 256, dt::kTextModelDescription);
    return 0;
}

// ---------------------------------------------------------------- constant slots

int32_t DorvixInterface::GetMinSamplePeriod(uint32_t* out) {
    int n = (setup_.analogMask & 1) + (setup_.analogMask >> 1 & 1) + (setup_.analogMask >> 2 & 1);
    n += setup_.voltageReadback ? 1 : 0;
    n += setup_.currentReadback ? 1 : 0;
    if (out) *out = n <= 1 ? 4 : n <= 3 ? 10 : 20;
    return 0;
}

int32_t DorvixInterface::GetAnalogChannelCount(int32_t* out) {
    if (out) *out = 3;
    return 0;
}

int32_t DorvixInterface::GetDigitalChannelCount(int32_t* out) {
    if (out) *out = 4;
    return 0;
}

int32_t DorvixInterface::GetMaxGain(int32_t, int32_t* out) {
    if (out) *out = 100;
    return 0;
}

int32_t DorvixInterface::GetMaxSamplePeriod(uint32_t* out) {
    if (out) *out = 1000000;
    return 0;
}

int32_t DorvixInterface::GetCapabilityFlag(int32_t* out) {
    if (out) *out = 1;
    return 0;
}

int32_t DorvixInterface::SupportsRemoteLogging(int32_t* out) {
    if (out) *out = 0;
    return 0;
}

int32_t DorvixInterface::GetRemoteSetupSize(int32_t* out) {
    if (out) *out = 0;
    return kNotSupported;
}

int32_t DorvixInterface::WriteRemoteSetup(const void*, int32_t) { return kNotSupported; }
int32_t DorvixInterface::ReadRemoteSetup(void*, int32_t*) { return kNotSupported; }
int32_t DorvixInterface::GetRemoteDataInfo(int32_t*, int32_t*) { return kNotSupported; }
int32_t DorvixInterface::StartRemoteLogging() { return kNotSupported; }
int32_t DorvixInterface::UploadRemoteData() { return kNotSupported; }
