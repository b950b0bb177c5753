#include "drivers/ModelDriver.h"

int32_t ModelDriver::AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) {
    if (channel < 0 || channel >= facts_.analogChannels) return DriverResult::OutOfRange;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Analog, channel, &isNew);
    if (id < 0) return -1;
    ChannelRecord& r = table_.records[id];
    if (info) r.info = *info;
    gains_[channel] = gain;
    if (!isNew) {
        channel_record::SetAnalogRange(r.axis2, gain);
        return table_.Update(id, services_);
    }
    channel_record::SetNames(r, facts_.texts.channelA + unsigned(channel),
                             facts_.texts.channelADescription + unsigned(channel));
    analogMask_ |= 1 << channel;
    SetTimeAxis(r);
    SetVoltageAxis(r, gain);
    return table_.Announce(id, services_);
}

int32_t ModelDriver::RemoveAnalogChannel(int32_t channel) {
    if (channel < 0 || channel >= facts_.analogChannels) return DriverResult::OutOfRange;
    analogMask_ &= ~(1 << channel);
    return table_.Remove(DriverChannelKind::Analog, channel, services_) ? 0 : -1;
}

int32_t ModelDriver::SetGain(int32_t channel, int32_t gain) {
    if (channel < 0 || channel >= facts_.gainChannels) return DriverResult::OutOfRange;
    gains_[channel] = gain;
    return 0;
}

void ModelDriver::SetTimeAxis(ChannelRecord& r, int kind) const {
    channel_record::SetTimeAxis(r, facts_.texts.time, facts_.texts.seconds, kind);
}

void ModelDriver::SetVoltageAxis(ChannelRecord& r, int gain) const {
    channel_record::SetAxis(r.axis2, facts_.texts.voltage, facts_.texts.volts, 0, 0, 0, 0);
    channel_record::SetAnalogRange(r.axis2, gain);
}
