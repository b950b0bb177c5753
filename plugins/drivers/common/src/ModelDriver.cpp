/*
 * Runs the channel side of a box whose limits, texts and connector picture come from facts_.
 * Sensors are added and removed through table_, which passes each change on to services_, while
 * gains_ and analogMask_ keep the driver's own state per channel. Placing a sensor is a small
 * state machine: a Begin call sets the mode and proposes a free connector as candidate_,
 * TrackPlacement moves that candidate under the pointer, and EndPlacement clears both. The hit
 * tests fall back on candidate_, so they belong between Begin and End.
 */
#include "drivers/ModelDriver.h"

// A channel that already has a record only gets the new info and range and is sent on as an
// update. A new one also gets names, mask bit and both axes before it is announced.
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
    // One bit per channel: channel 3 sets 0x8. RemoveAnalogChannel clears the same bit.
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

// Only stores the gain. The voltage axis of an existing record keeps its range until
// AddAnalogSensor is called for that channel.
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
    // Must follow SetAxis, which has just written zero limits; the gain then gives the real range.
    channel_record::SetAnalogRange(r.axis2, gain);
}

int32_t ModelDriver::BeginAnalogPlacement() {
    placementMode_ = 2;
    candidate_ = -1;
    // Stops at the first channel without a record: with 0 and 1 in use the candidate is 2. With
    // none free it stays -1.
    for (int c = 0; c < facts_.analogChannels && candidate_ < 0; ++c)
        if (table_.Find(DriverChannelKind::Analog, c) < 0) candidate_ = c;
    return 0;
}

int32_t ModelDriver::BeginDigitalPlacement() {
    placementMode_ = 1;
    candidate_ = -1;
    for (int p = 0; p < facts_.picture.digitalConnectors && candidate_ < 0; ++p)
        if (!plugTaken_[p]) candidate_ = p;
    return 0;
}

int32_t ModelDriver::EndPlacement() {
    placementMode_ = 0;
    candidate_ = -1;
    return 0;
}

int32_t ModelDriver::TrackPlacement(int32_t x, int32_t y) {
    const ModelPicture& p = facts_.picture;
    const platform::Rect* rects = placementMode_ == 1 ? p.digitalRects : placementMode_ == 2 ? p.analogRects : nullptr;
    const int n = placementMode_ == 1 ? p.digitalConnectors : facts_.analogChannels;
    if (!rects) return 0;
    for (int i = 0; i < n; ++i) {
        // The redraw code is returned only when the candidate changes. Off all connectors the last
        // candidate stays.
        if (InsideConnector(rects[i], x, y) && i != candidate_) {
            candidate_ = i;
            return p.redraw;
        }
    }
    return 0;
}

namespace {
// The connector (of n) under a point, else the candidate; -1 when that is none of them.
int ConnectorAt(const platform::Rect* rects, int n, platform::Point at, int candidate) {
    int hit = -1;
    for (int c = 0; c < n && hit < 0; ++c)
        if (InsideConnector(rects[c], at.x, at.y)) hit = c;
    if (hit < 0) hit = candidate;
    // Only the candidate can fail this check, since a connector found by the loop is already
    // within 0 to n-1.
    return hit >= 0 && hit < n ? hit : -1;
}
}  // namespace

int32_t ModelDriver::HitTestAnalogChannel(platform::Point* point, int32_t* channel) {
    const ModelPicture& p = facts_.picture;
    const int hit = ConnectorAt(p.analogRects, p.analogConnectors, *point, candidate_);
    if (hit < 0) return p.noConnector;
    *channel = hit;
    *point = p.analogPoints[hit];
    return 0;
}

int32_t ModelDriver::HitTestDigitalChannel(platform::Point* point, platform::Point* second, int32_t* plug) {
    const ModelPicture& p = facts_.picture;
    const int hit = ConnectorAt(p.digitalRects, p.digitalConnectors, *point, candidate_);
    if (hit < 0) return p.noConnector;
    *plug = hit;
    *point = p.digitalPoints[hit];
    // The last plug has no neighbour, so *second is then left as the caller set it.
    if (hit + 1 < p.digitalConnectors && second) *second = p.digitalPoints[hit + 1];
    return 0;
}

int32_t ModelDriver::GetAnalogChannelPosition(int32_t channel, platform::Point* out) {
    if (channel < 0 || channel >= facts_.analogChannels) return -1;
    *out = facts_.picture.analogPoints[channel];
    return 0;
}

int32_t ModelDriver::GetDigitalChannelPosition(int32_t plug, platform::Point* out) {
    if (plug < 0 || plug >= facts_.picture.digitalConnectors) return DriverResult::OutOfRange;
    *out = facts_.picture.digitalPoints[plug];
    return 0;
}

int32_t ModelDriver::SetDigitalChannelShared(int32_t plug, int32_t flag) {
    if (plug < 0 || plug >= facts_.picture.digitalConnectors) return DriverResult::OutOfRange;
    // BeginDigitalPlacement skips plugs marked here.
    plugTaken_[plug] = flag != 0;
    return 0;
}
