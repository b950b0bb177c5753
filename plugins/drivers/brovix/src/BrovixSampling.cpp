// The Brovix driver's channels and live sampling: the channel records and their texts, the bytes that
// program a run, the record stream turned into samples, the keep-alive, single readings and the trigger.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "brovix/BrovixInterface.h"
#include "BrovixTexts.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "drivers/ByteText.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"

namespace bt = brovix_texts;

// ---------------------------------------------------------------- channel records

void BrovixInterface::FillAxes(ChannelRecord& r, unsigned axisName, unsigned axisUnits, double hi, double lo,
                               double res, int flag) {
    SetTimeAxis(r);
    channel_record::SetAxis(r.axis2, axisName, axisUnits, hi, lo, res, flag);
}

int32_t BrovixInterface::AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) {
    return ModelDriver::AddAnalogSensor(channel, std::max(gain, 1), info);  // the run divides by the gain
}

int32_t BrovixInterface::AddDigitalSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 1) return DriverResult::OutOfRange;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Counter, plug, &isNew);
    if (id < 0) return -1;
    ChannelRecord& r = table_.records[id];
    // A repeated call may bring new info, so it is stored before the check; a known record is then
    // updated instead of announced a second time.
    if (info) r.info = *info;
    if (!isNew) return table_.Update(id, services_);
    channel_record::SetNames(r, plug == 0 ? bt::kTextCounterPlug1 : bt::kTextCounterPlug2,
                             plug == 0 ? bt::kTextCounterPlug1Description : bt::kTextCounterPlug2Description);
    digitalMask_ |= 1 << plug;
    FillAxes(r, bt::kTextCount, bt::kTextCounts, 65535, 0, 1, 0);
    return table_.Announce(id, services_);
}

int32_t BrovixInterface::AddTimerSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 1) return DriverResult::OutOfRange;
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::Timer, plug, info, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    channel_record::SetNames(r, plug == 0 ? bt::kTextTimerPlug1 : bt::kTextTimerPlug2,
                             plug == 0 ? bt::kTextTimerPlug1Description : bt::kTextTimerPlug2Description);
    CopyDriverText(r.info.variableName, int(std::size(r.info.variableName)), plug == 0 ? u"0" : u"1");
    // PrepareRun finds the record through this id, and the parser takes a negative index as no
    // timer on that plug.
    timerId_[plug] = id;
    timerMask_ |= 1 << plug;
    FillAxes(r, bt::kTextVoltage, bt::kTextVolts, 5, 0, 1, 4);
    return table_.Announce(id, services_);
}

int32_t BrovixInterface::AddRateSensor(int32_t channel, double rate, const ChannelSensorInfo* info) {
    if (channel != 0) return DriverResult::OutOfRange;
    echoPresent_ = 1;
    // Written this way round so that NaN becomes 1 as well. The limits keep the period within 16
    // bits: rate 1 gives 10000, 50 gives 200 and 120 gives 83. A repeated call still changes the
    // period, because this comes before the check for a new record.
    if (!(rate >= 1)) rate = 1;
    rate = std::min(rate, 120.0);
    echoPeriod_ = uint16_t(std::trunc(10000.0 / rate));
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::Rate, channel, info, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    echoId_ = id;
    FillAxes(r, bt::kTextEchoTime, bt::kTextSeconds, 0.05, 0, 0.000001, 0);
    return table_.Announce(id, services_);
}

int32_t BrovixInterface::AddDualPlugSensor(int32_t channel, int32_t value, const ChannelSensorInfo* info) {
    if (channel != 0) return DriverResult::OutOfRange;
    dualPlugValue_ = value;
    dualPlugMode_ = 3;
    // Both counters are needed, since the one value delivered is the second count minus the first;
    // that is also why the axis below reaches into negative numbers.
    digitalMask_ |= 3;
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::DualPlug, channel, info, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    channel_record::SetNames(r, bt::kTextDualPlug, bt::kTextDualPlugDescription);
    r.info.enabled = 0;
    dualId_ = id;
    FillAxes(r, bt::kTextCount, bt::kTextCounts, 32000, -32000, 1, 0);
    return table_.Announce(id, services_);
}

int BrovixInterface::RemoveRecord(int32_t kind, int32_t channel) {
    return table_.Remove(kind, channel, services_) ? 0 : -1;
}

// Clears whatever uses the plug. The echo and dual-plug sensors are not tied to one plug here, so
// they go whichever plug is named.
int32_t BrovixInterface::RemoveDigitalChannel(int32_t plug) {
    if (plug < 0 || plug > 1) return DriverResult::OutOfRange;
    if (digitalMask_ & (1 << plug)) {
        digitalMask_ &= ~(1 << plug);
        // With a dual plug the mask bit can be set without a counter record; the removal then
        // finds nothing, and its result is not looked at.
        RemoveRecord(DriverChannelKind::Counter, plug);
    }
    if (timerMask_ & (1 << plug)) {
        timerMask_ &= ~(1 << plug);
        // Without this PrepareRun would go on looking up the host index of a removed record.
        timerId_[plug] = -1;
        RemoveRecord(DriverChannelKind::Timer, plug);
    }
    if (echoPresent_) {
        echoPresent_ = 0;
        echoPeriod_ = 0;
        echoId_ = -1;
        RemoveRecord(DriverChannelKind::Rate, 0);
        timerMask_ &= ~2;
    }
    if (dualPlugMode_) {
        dualPlugMode_ = 0;
        dualId_ = -1;
        RemoveRecord(DriverChannelKind::DualPlug, 0);
        digitalMask_ &= ~3;
    }
    return 0;
}

int32_t BrovixInterface::GetMaxGain(int32_t channel, int32_t* out) {
    if (channel == 0 || channel == 1) {
        *out = 10;
        return 0;
    }
    if (channel == 2) {
        *out = 1;
        return DriverResult::OutOfRange;
    }
    return DriverResult::OutOfRange;
}

int32_t BrovixInterface::GetMinSamplePeriod(uint32_t* microseconds) {
    // Counts the analog inputs in use: mask 5 has two, so the period may not go below 100
    // microseconds; with one or none it is 50.
    const int used = (analogMask_ & 1) + (analogMask_ >> 1 & 1) + (analogMask_ >> 2 & 1);
    *microseconds = used < 2 ? 50 : 100;
    return 0;
}

// Merely stores the settings. They reach the box in StartSampling, so a change during a run has no
// effect until the next start.
int32_t BrovixInterface::SetTrigger(int32_t source, int32_t channel, double level, int32_t condition) {
    triggerSource_ = source;
    triggerChannel_ = channel;
    triggerLevel_ = level;
    triggerCondition_ = condition;
    return 0;
}

// ---------------------------------------------------------------- a run

void BrovixInterface::PrepareRun(bool forUpload) {
    // Timer records carry stamps in units of 100 microseconds, so a timer or echo sensor forces
    // the timing onto that tick.
    const bool tick = timerMask_ != 0 || echoPresent_;
    timing_ = brovix::TimingFor(sampleRate_, tick, analogMask_ != 0 || digitalMask_ != 0);
    brovix::StreamLayout l;
    triggerPosition_ = 0;
    // The parser gives the i-th value of a record to the i-th entry, so the entries follow the
    // input number and not the order in which sensors were added.
    for (int c = 0; c < 3; ++c) {
        const int id = table_.Find(DriverChannelKind::Analog, c);
        if (id < 0) continue;
        l.analogIndex[l.analogCount] = table_.records[id].hostIndex;
        l.analogGain[l.analogCount] = gains_[c];
        ++l.analogCount;
        // The trigger position counts the inputs in use from 1: with inputs 0 and 2 present, a
        // trigger on input 2 gives 2. It stays 0 when the trigger input has no record.
        if (!forUpload && triggerSource_ == 1 && triggerChannel_ == c) triggerPosition_ = l.analogCount;
    }
    // In a live run both plugs feed the one dual-plug record, so two values are counted even
    // without counter records. An upload uses the counter records instead.
    if (dualPlugMode_ && !forUpload) {
        l.dualPlug = true;
        l.digitalCount = 2;
        l.dualIndex = dualId_ >= 0 ? table_.records[dualId_].hostIndex : -1;
    } else {
        for (int p = 0; p < 2; ++p) {
            const int id = table_.Find(DriverChannelKind::Counter, p);
            if (id >= 0) l.digitalIndex[l.digitalCount++] = table_.records[id].hostIndex;
        }
    }
    l.echo = echoPresent_ != 0 && echoId_ >= 0;
    l.echoIndex = l.echo ? table_.records[echoId_].hostIndex : -1;
    for (int p = 0; p < 2; ++p) l.timerIndex[p] = timerId_[p] >= 0 ? table_.records[timerId_[p]].hostIndex : -1;
    l.periodCount = timing_.periodCount;
    // In seconds: 100 * 50 * 0.000001 is 0.005. The parser adds this to its clock for each sample
    // record.
    l.period = double(timing_.periodCount) * double(timing_.prescale) * 0.000001;
    l.upload = forUpload;
    layout_ = l;
    // Clock, levels and carried bytes of an earlier run must not leak into this one. Callers that
    // need other starting levels have to set them after this call.
    stream_ = {};
    carryCount_ = 0;
}

int32_t BrovixInterface::StartSampling() {
    if (UsbSerialPort* usb = line_.Usb()) usb->FlushHardwareQueue(1, 0);
    line_.FlushInput();
    // Clears a trigger left from an earlier run before the input state is read.
    const uint8_t triggerOff[5] = {brovix::kCmdTrigger, 0, 0, 0, 0};
    line_.WriteBlock(triggerOff, 5);
    double first = 0, second = 0;
    // Has to come before the run's channel command below, because the reading sends a channel
    // command of its own that selects nothing.
    if (ReadInputState(&first, &second) != 0) return -1;
    uploadMode_ = 0;
    PrepareRun(false);
    // The levels just read are the starting point, so the first level record yields samples for
    // real changes alone. The two values come as 128 and 1, hence the tests against 0.
    stream_.lastLevels = uint8_t((first != 0 ? 1 : 0) | (second != 0 ? 2 : 0));
    const uint8_t channels[3] = {brovix::kCmdChannels, brovix::AnalogBits(analogMask_, gains_),
                                 brovix::DigitalBits(timerMask_, digitalMask_, echoPresent_ && echoPeriod_ != 0)};
    line_.WriteBlock(channels, 3);
    uint8_t timing[12];
    brovix::TimingCommand(timing, timing_, echoPeriod_);
    if (line_.WriteBlock(timing, 12) != 0) return -1;
    // 0 means no dual plug; otherwise a stored value of 0 is sent as 1 and other values as 2.
    const uint8_t dual[2] = {brovix::kCmdDualPlug, uint8_t(dualPlugMode_ == 0 ? 0 : dualPlugValue_ == 0 ? 1 : 2)};
    if (line_.WriteBlock(dual, 2) != 0) return -1;
    line_.ClearLineErrors();
    keepAliveSent_ = 0;
    uint8_t trigger[5] = {brovix::kCmdTrigger, 0, 0, 0, 0};
    if (triggerSource_ == 1) {
        // Keeps the index into gains_ in range whatever channel the host gave.
        const int c = std::clamp(triggerChannel_, 0, 2);
        trigger[1] = uint8_t(triggerPosition_);
        trigger[2] = uint8_t(triggerCondition_);
        // The box compares amplified counts, so the level is multiplied by the gain: 0.5 V at gain
        // 10 counts as 5 V and is sent as 16383.
        PutU16BigEndian(trigger + 3, brovix::LevelCount(gains_[c] * triggerLevel_));
    } else if (triggerSource_ == 2) {
        trigger[1] = triggerChannel_ == 0 ? 4 : 5;
        trigger[2] = uint8_t(triggerCondition_);
        PutU16BigEndian(trigger + 3, brovix::LevelCount(triggerLevel_));
    }
    // Without a trigger source this sends zeros, which leaves the trigger off.
    line_.WriteBlock(trigger, 5);
    if (line_.SendCommand(brovix::kCmdStart) != 0) return -1;
    lastDataTick_ = platform::TickCount();
    sampling_ = true;
    return 0;
}

int32_t BrovixInterface::StopSampling() {
    // A stop from outside the delivery takes in and delivers what the box sent before it took the stop
    // (the flush below would throw it away); a stop from inside a sample (a stop condition) ends there.
    const bool takeRest = std::exchange(sampling_, false) && !parsing_ && !uploadMode_;
    if (line_.SendCommand(brovix::kCmdStop) != 0) return -1;
    platform::Sleep(1);
    // A wait other than 0 makes ProcessData use a timed read, so bytes still on their way are
    // caught. It has to go back to 0 afterwards, or live polling would block.
    readWaitMs_ = SerialLine::kQuietAfterStopMs;
    // Each pass adds the bytes just read, so the limit ends the loop even if the box keeps
    // sending.
    for (int taken = 0; takeRest && taken < SerialLine::kRestLimit; taken += freshRead_)
        if (ProcessData() != 0 || freshRead_ == 0 || driver_module::StopFlag() != 0)
            break;  // the line went quiet, or a sample so delivered stopped the run
    readWaitMs_ = 0;
    // Set after the loop because ProcessData clears the flag before parsing. When the stop comes
    // from inside a sample, this is what ends the parse still running.
    driver_module::StopFlag() = 1;
    if (UsbSerialPort* usb = line_.Usb()) usb->FlushHardwareQueue(1, 0);
    line_.FlushInput();
    line_.ClearLineErrors();
    return 0;
}

int32_t BrovixInterface::ProcessData() {
    // The unused tail of the last call goes in front, so a record split between two reads becomes
    // whole again.
    std::memcpy(receive_.data(), carry_.data(), size_t(carryCount_));
    int fresh = 0;
    int result = 0;
    if (uploadMode_) {
        // A carry of a block or more is parsed down first. That happens in an upload when a run's
        // end stops the parser early and the rest has to wait.
        if (carryCount_ < brovix::kBlockSize) {
            const int r = FetchBlock(&fresh);
            if (r != 0) return r;
        }
    } else {
        // Asks for no more than fits behind the carried bytes.
        fresh = std::min(brovix::kPollBytes, brovix::kAreaSize - carryCount_);
        uint8_t* const at = receive_.data() + carryCount_;
        if ((readWaitMs_ ? line_.ReadTimed(at, &fresh, readWaitMs_) : line_.ReadAvailable(at, &fresh)) != 0) {
            UsbSerialPort* usb = line_.Usb();
            freshRead_ = 0;
            sampling_ = false;  // a failed line gives nothing more at the stop
            // The read itself reported the dropped block (and cleared the adapter's error).
            return usb && usb->LastReadFailure() == UsbSerialPort::kReadErrorDropped ? brovix::kOverflow
                                                                                     : brovix::kNoData;
        }
    }
    freshRead_ = fresh;
    const uint32_t now = platform::TickCount();
    if (fresh > 0) {
        lastDataTick_ = now;
        keepAliveSent_ = 0;
    } else {
        if (!uploadMode_) {
            // After more than 3000 ticks of silence a keep-alive goes out and the clock starts
            // anew; if another 1500 pass without a byte, the box counts as lost. Uploads skip
            // this, since FetchBlock has its own retries.
            if (keepAliveSent_) {
                if (platform::TicksSince(lastDataTick_, now) > 1500) return brovix::kNoData;
            } else if (platform::TicksSince(lastDataTick_, now) > 3000) {
                line_.SendCommand(brovix::kCmdKeepAlive);
                lastDataTick_ = now;
                keepAliveSent_ = 1;
            }
        }
        // With nothing new, carried bytes are still parsed: in an upload they can hold complete
        // records of the next run.
        if (carryCount_ == 0) return 0;
    }
    const int held = carryCount_ + fresh;
    std::atomic<int>& stop = driver_module::StopFlag();
    stop = 0;
    // Tells a StopSampling called from within a sample that a parse is under way, so that it does
    // not come back in here for the rest.
    parsing_ = true;
    const brovix::ParseOutcome o = brovix::ParseRecords(receive_.data(), held, layout_, stream_, services_, &stop);
    parsing_ = false;
    if (o.restarted) lastDataTick_ = platform::TickCount();
    if (o.invalid) {
        MessageOptions options{};
        CopyDriverText(options.button1, 128, driver_module::Text(bt::kTextOk).c_str());
        options.answer = 1;
        ShowText(driver_module::Text(bt::kTextInvalidData).ToU16(), 5, &options);
    }
    // Stopped, overflowed and invalid data count as fully used, so just an incomplete record or
    // the runs after a restart are carried.
    carryCount_ = held - o.used;
    if (carryCount_ > 0) std::memcpy(carry_.data(), receive_.data() + o.used, size_t(carryCount_));
    result = o.result;
    return result;
}

// ---------------------------------------------------------------- single readings

int BrovixInterface::ReadAnalog(int channel, int gain, double* value) {
    // The same gain fills all three places because AnalogBits picks by channel. This replaces the
    // box's channel selection, which StartSampling sends anew for a run.
    const int gains[3] = {gain, gain, gain};
    const uint8_t command[3] = {brovix::kCmdChannels, brovix::AnalogBits(1 << channel, gains), 0};
    line_.WriteBlock(command, 3);
    // Flushing between the channel command and the request drops older bytes, so the answer read
    // below belongs to this request.
    line_.FlushInput();
    line_.SendCommand(brovix::kCmdSingle);
    uint8_t b[3] = {};
    int count = 3;
    if (line_.ReadTimed(b, &count, 100) != 0 || count < 3 || (b[0] >> 4) != 1) return -1;
    *value = int16_t(GetU16BigEndian(b + 1)) * 10.0 / 32767.0 / std::max(gain, 1);
    return 0;
}

int BrovixInterface::ReadEcho(double* value) {
    const uint8_t command[3] = {brovix::kCmdChannels, 0x00, 0x80};
    line_.WriteBlock(command, 3);
    line_.FlushInput();
    line_.SendCommand(brovix::kCmdSingle);
    uint8_t b[16] = {};
    int count = 16;
    // One byte comes ahead of the seven-byte echo record, so at least 8 are needed and the type is
    // in b[1]. A reply shorter than the 16 asked for is enough.
    if (line_.ReadTimed(b, &count, 80) != 0 || count < 8 || (b[1] >> 4) != 5) return -1;
    // The echo time is unsigned: echoes beyond 32.767 ms stay positive.
    *value = GetU16BigEndian(b + 2) * 0.000001;
    return 0;
}

int BrovixInterface::ReadInputState(double* first, double* second) {
    // With no channel selected the answer is a sample record of just its first byte, whose two low
    // bits are the inputs: 0x13 gives 128 and 1.
    const uint8_t command[3] = {brovix::kCmdChannels, 0, 0};
    line_.WriteBlock(command, 3);
    line_.FlushInput();
    line_.SendCommand(brovix::kCmdSingle);
    platform::Sleep(20);
    uint8_t b[16] = {};
    int count = 16;
    if (line_.ReadAvailable(b, &count) != 0 || count == 0) {
        // The box may take a moment more to answer; wait for its first byte.
        count = 16;
        if (line_.ReadTimed(b, &count, 100) != 0 || count == 0) return brovix::kNoData;
    }
    if ((b[0] >> 4) != 1) return brovix::kInvalidData;
    *first = (b[0] & 1) ? 128 : 0;
    *second = (b[0] >> 1) & 1;
    return 0;
}

int32_t BrovixInterface::ReadValue(int32_t measurementId, SampleRecord* out) {
    out->valueCount = 1;
    out->values[0] = 0.0;
    // -2 is not a channel but asks for the state of both digital inputs.
    if (measurementId == -2) {
        double first = 0, second = 0;
        const int r = ReadInputState(&first, &second);
        out->values[0] = first;
        out->values[1] = second;
        return r;
    }
    const ChannelRecord* r = table_.Get(measurementId);
    if (!r) return -1;
    double v = 0;
    int result = 0;
    if (r->kind == DriverChannelKind::Analog)
        result = ReadAnalog(r->channel, gains_[r->channel], &v);
    else if (r->kind == DriverChannelKind::Rate)
        result = ReadEcho(&v);
    // A failed reading leaves the 0.0 set above. Channel kinds other than analog and rate are not
    // read here and return 0 with that same value.
    if (result == 0) out->values[0] = v;
    return result;
}
