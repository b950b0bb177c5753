// The Dorvix channel table: the adding slots fill records (names, descriptions, axes) and leave the
// per-channel settings for the next set-up; records are freed with the host told; the constant slots.
#include <cmath>

#include "datamodel/publishers/ZarvoDataServices.h"
#include "DorvixTexts.h"
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"

namespace dt = dorvix_texts;

namespace {

// A pair of text ids for one record. The tables below are indexed directly by plug number, so the
// order of their rows is the plug order 0..3.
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

// Fills the value axis of a record; the time axis has its own helper. The upper bound comes before
// the lower one, so a 16-bit count is passed as 65535, 0.
void SetAxis2(ChannelRecord& r, unsigned name, unsigned units, double upper, double lower, double resolution,
              int kind) {
    channel_record::SetAxis(r.axis2, name, units, upper, lower, resolution, kind);
}

}  // namespace

void DorvixInterface::FillTimeAxis(ChannelRecord& r) {
    channel_record::SetTimeAxis(r, dt::kTextTime, dt::kTextSeconds);
}

// The adding methods call this last, once names, axes and masks are filled in, and return its
// result as their own.
int DorvixInterface::AddRecord(int id) { return table_.Announce(id, services_); }

// Places a sensor on analog channel 0..2, or changes the gain of one already placed. The gain and
// the mask bit are only stored in setup_ here; no command goes to the box.
int32_t DorvixInterface::AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) {
    if (channel < 0 || channel > 2) return -1;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Analog, channel, &isNew);
    if (id < 0) return -1;
    ChannelRecord& r = table_.records[id];
    // Done before the new and existing cases part, so a repeated call also replaces the sensor
    // info. A null info leaves the record's info as it is.
    if (info) r.info = *info;
    setup_.gains[channel] = gain;
    // An existing record keeps its names, time axis and mask bit. Only the voltage range depends
    // on the gain, so it is recomputed and the host is sent an update instead of a second
    // announcement.
    if (!isNew) {
        channel_record::SetAnalogRange(r.axis2, gain);
        return table_.Update(id, services_);
    }
    // The channel number is added to the first text id, so the ids for the three channels must
    // stay consecutive, for names and descriptions alike.
    channel_record::SetNames(r, dt::kTextChannelA + unsigned(channel),
                             dt::kTextChannelADescription + unsigned(channel));
    setup_.analogMask |= uint8_t(1 << channel);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextVoltage, dt::kTextVolts, 0, 0, 0, 0);
    channel_record::SetAnalogRange(r.axis2, gain);
    return AddRecord(id);
}

int32_t DorvixInterface::AddDigitalSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 3) return -1;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Counter, plug, &isNew);
    if (id < 0) return -1;
    ChannelRecord& r = table_.records[id];
    // A plug that already has a counter needs no second announcement; its mask bit was set when
    // the record was new.
    if (!isNew) return table_.Update(id, services_);
    if (info) r.info = *info;
    channel_record::SetNames(r, kCounterTexts[plug].name, kCounterTexts[plug].description);
    setup_.counterMask |= uint8_t(1 << plug);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextCount, dt::kTextCountUnits, 65535, 0, 1, 0);
    return AddRecord(id);
}

int32_t DorvixInterface::AddTimerSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 3) return DriverResult::OutOfRange;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Timer, plug, &isNew);
    // Unlike the analog and counter cases, a second call for the same plug is refused with -1.
    if (id < 0 || !isNew) return -1;
    ChannelRecord& r = table_.records[id];
    stateRecord_[plug] = id;
    if (info) r.info = *info;
    // The variable name becomes the plug's digit, so plug 2 gives "2". This must follow the copy
    // of info, which would otherwise overwrite it.
    const char16_t name[2] = {char16_t(u'0' + plug), 0};
    CopyDriverText(r.info.variableName, 32, name);
    channel_record::SetNames(r, kStateTexts[plug].name, kStateTexts[plug].description);
    setup_.stateMask |= uint8_t(1 << plug);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextVoltage, dt::kTextVolts, 5, 0, 1, 4);
    return AddRecord(id);
}

int32_t DorvixInterface::AddRateSensor(int32_t plug, double rate, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 2) return -1;
    setup_.echoMask |= uint8_t(1 << plug);
    // One trigger period serves all echo plugs, so the latest call sets it, even when the plug
    // already has a record. A rate of 20 gives 5000 / 20 = 250; rates above 120 count as 120 and
    // give 41.
    setup_.echoTriggerPeriod = dorvix::EchoTriggerPeriod(rate);
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::Rate, plug, info, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    echoRecord_[plug] = id;
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextEchoTime, dt::kTextSeconds, 0.05, 0, 0.000001, 0);
    return AddRecord(id);
}

// A two-plug counter is recorded under its first plug and also uses the next one, which is why
// plug 3 is refused.
int32_t DorvixInterface::AddDualPlugSensor(int32_t plug, int32_t value, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 2) return DriverResult::OutOfRange;
    // Sets the bits of both plugs: plug 1 gives 3 << 1 = 0x06, plugs 1 and 2.
    setup_.counterMask |= uint8_t(3 << plug);
    setup_.twoPlugValues[plug] = value;
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::DualPlug, plug, info, &isNew);
    if (id < 0) return -1;
    // The mask and the value are already stored by now, so a repeated call changes the value
    // without announcing the record again.
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    r.info.enabled = 0;
    channel_record::SetNames(r, dt::kTextTwoPlugCount, dt::kTextTwoPlugCountDescription);
    FillTimeAxis(r);
    SetAxis2(r, dt::kTextCount, dt::kTextCountUnits, 32000, -32000, 1, 0);
    return AddRecord(id);
}

// Only the kind is changed, so hostIndex can still be read for the call to the host. Without data
// services the record is freed silently.
int DorvixInterface::FreeChannel(int32_t kind, int32_t channel) {
    const int id = table_.Find(kind, channel);
    if (id < 0) return -1;
    table_.records[id].kind = DriverChannelKind::Free;  // the rest of the record stays as it was
    if (services_) services_->RemoveMeasurement(table_.records[id].hostIndex);
    return 0;
}

int32_t DorvixInterface::RemoveAnalogChannel(int32_t channel) {
    if (channel < 0 || channel > 2) return DriverResult::OutOfRange;
    // The bit is cleared before the lookup, so the channel leaves the mask even when no record
    // exists and -1 is returned.
    setup_.analogMask &= uint8_t(~(1 << channel));
    return FreeChannel(DriverChannelKind::Analog, channel);
}

// The masks decide which kinds of record are looked for, and one plug may hold several. A plug out
// of range counts as nothing to remove and returns 0.
int32_t DorvixInterface::RemoveDigitalChannel(int32_t plug) {
    if (plug < 0 || plug > 3) return 0;
    const uint8_t bit = uint8_t(1 << plug);
    if (setup_.counterMask & bit) {
        setup_.counterMask &= uint8_t(~bit);
        FreeChannel(DriverChannelKind::Counter, plug);
        // A two-plug record also claimed the next plug's bit, so that goes too. For plug 1 the
        // mask runs 0x06, 0x04, 0x00.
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
    // Only 10 and 100 are kept; any other gain becomes 1, so 50 is stored as 1.
    setup_.gains[channel] = gain == 10 || gain == 100 ? gain : 1;
    return 0;
}

int32_t DorvixInterface::GetMeasurementInfo(int32_t id, ChannelSensorInfo* out) {
    const ChannelRecord* r = table_.Get(id);
    if (!r || !out) return -1;
    *out = r->info;
    return 0;
}

// Either axis pointer may be null when the caller wants just the other one.
int32_t DorvixInterface::GetMeasurementAxes(int32_t id, ChannelMeasurementInfo* axis1, ChannelMeasurementInfo* axis2) {
    const ChannelRecord* r = table_.Get(id);
    if (!r) return -1;
    if (axis1) *axis1 = r->axis1;
    if (axis2) *axis2 = r->axis2;
    return 0;
}

// The buffer holds two fields: the name from element 0 and the description from element 128, so
// the caller must provide 384 char16_t.
int32_t DorvixInterface::GetDescription(char16_t* buffer) {
    if (!buffer) return -1;
    driver_module::CopyText(buffer, 128, dt::kTextModelName);
    driver_module::CopyText(buffer + 128, 256, dt::kTextModelDescription);
    return 0;
}

// ---------------------------------------------------------------- constant slots

int32_t DorvixInterface::GetMinSamplePeriod(uint32_t* out) {
    // Counts the analog words in use: the placed channels plus the two output readbacks, five at
    // the most. Channels A and C with voltage readback make 3, which gives 10; adding current
    // readback makes 4, which gives 20.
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

// The limit is the same for every channel, so the channel number is not checked.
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

// Writes a size of 0 and still reports the call as unsupported, so a caller that ignores the
// result sees an empty set-up.
int32_t DorvixInterface::GetRemoteSetupSize(int32_t* out) {
    if (out) *out = 0;
    return kNotSupported;
}

int32_t DorvixInterface::WriteRemoteSetup(const void*, int32_t) { return kNotSupported; }
int32_t DorvixInterface::ReadRemoteSetup(void*, int32_t*) { return kNotSupported; }
int32_t DorvixInterface::GetRemoteDataInfo(int32_t*, int32_t*) { return kNotSupported; }
int32_t DorvixInterface::StartRemoteLogging() { return kNotSupported; }
int32_t DorvixInterface::UploadRemoteData() { return kNotSupported; }
