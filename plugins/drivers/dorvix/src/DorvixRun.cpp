// Dorvix sampling: the set-up block and the box's timing, starting and stopping a run, collecting the
// stream on the link in use and handing its samples to the host, and single readings through a
// temporary set-up.
#include <cstring>

#include "acquisition/link/ScsiProbe.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "DorvixTexts.h"
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"
#include "drivers/SampleRate.h"
#include "platform/clock.h"

namespace dt = dorvix_texts;

namespace {

// Writes the same four-byte header that Parse reads from a SCSI block: a zero end flag and a
// 24-bit count, high byte first. USB and serial data can then go through the same parser.
void PutCount(uint8_t* area, int count) {
    area[0] = 0;
    area[1] = uint8_t(count >> 16);
    area[2] = uint8_t(count >> 8);
    area[3] = uint8_t(count);
}

}  // namespace

void dorvix::HostSampleSink::Sample(int32_t target, double time, double value) {
    // Signals without a host record carry target -1 and are dropped here.
    if (!services_ || target < 0) return;
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = time;
    s.values[1] = value;
    services_->AddSample(target, &s);
}

// Only stored; ComputeTiming turns it into periods at the next start, reading a negative rate as
// seconds per frame.
int32_t DorvixInterface::SetSampleRate(double rate) {
    setup_.rate = driver_rate::SlowRateAsPeriod(rate);
    return 0;
}

// Only a USB serial adapter is asked, by its CTS line, and a failed query counts as not ready. On
// the other links the answer is always 1.
int DorvixInterface::IsInterfaceReady() {
    UsbSerialPort* adapter = line_.Usb();
    if (!adapter) return 1;
    int cts = 0;
    return adapter->GetRtsCtsState(nullptr, &cts) && cts ? 1 : 0;
}

// Sends the block for the given setup, which may be a temporary one, but takes the dual-plug bits
// from the channel table. It builds the block in io_, so whatever that buffer held is lost.
int DorvixInterface::SendSamplingSetup(const dorvix::SamplingSetup& setup) {
    uint8_t dual = 0;
    for (int plug = 0; plug < 3; ++plug)
        if (table_.Find(DriverChannelKind::DualPlug, plug) >= 0) dual |= uint8_t(1 << plug);
    dorvix::BuildSetupBlock(setup, dual, io_);
    const dorvix::Block b = dorvix::LengthBlock(dorvix::kOpWrite, dorvix::kModeSetup, 32);
    return ExecuteCommand(b.bytes, dorvix::kDataOut, io_, 32) == 0 ? 0 : -1;
}

// Builds the layout, reads the present plug levels, and only then sends the run's set-up and the
// start command. That order matters because the reading loads a temporary set-up into the box. A
// failed step leads to one more full attempt after 200 ms, and the last error is returned.
int32_t DorvixInterface::StartSampling() {
    if (!IsInterfaceReady()) return -1;
    int result = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) platform::Sleep(200);
        if (OnSerialLink()) FlushInput(true);
        dorvix::ComputeTiming(&setup_);

        dorvix::StreamLayout layout;
        setup_.triggerPosition = 0;
        // Ascending channel order has to match the order in which BuildSetupBlock lists the
        // signals, because the frames carry no channel numbers.
        for (int ch = 0; ch < 5; ++ch) {
            const int id = table_.Find(DriverChannelKind::Analog, ch);
            if (id < 0) continue;
            // The box is told the trigger's place among the sampled signals, not its channel. With
            // channels 0 and 2 in use and the trigger on 2, the position is 1.
            if ((setup_.triggerSource == 1 && setup_.triggerChannel == ch) || (setup_.triggerSource == 3 && ch == 4))
                setup_.triggerPosition = layout.analogCount;
            layout.analog[layout.analogCount++] = {table_.records[id].hostIndex, ch, dorvix::SignalGain(setup_, ch)};
        }
        for (int plug = 0; plug < 4; ++plug) {
            int id = table_.Find(DriverChannelKind::Counter, plug);
            if (id >= 0) {
                layout.digital[layout.digitalCount++] = {table_.records[id].hostIndex, false};
                continue;
            }
            id = table_.Find(DriverChannelKind::DualPlug, plug);
            if (id < 0) continue;
            // A two-plug sensor takes two words per frame. The first has no target and is only
            // kept, to be subtracted from the second.
            layout.digital[layout.digitalCount++] = {-1, true};
            layout.digital[layout.digitalCount++] = {table_.records[id].hostIndex, false};
        }
        // Both factors together give seconds: 200 counts of 100 microseconds are 0.02 s.
        layout.framePeriod = double(setup_.periodCount) * double(setup_.basePeriod) * 0.000001;
        layout.basePeriod = setup_.basePeriod;
        layout.stateMask = setup_.stateMask;
        // State and echo frames name their plug, so these targets are indexed by plug, with -1
        // where no record exists.
        for (int plug = 0; plug < 4; ++plug) {
            const int id = table_.Find(DriverChannelKind::Timer, plug);
            layout.stateTarget[plug] = id >= 0 ? table_.records[id].hostIndex : -1;
        }
        for (int plug = 0; plug < 3; ++plug) {
            const int id = table_.Find(DriverChannelKind::Rate, plug);
            layout.echoTarget[plug] = id >= 0 ? table_.records[id].hostIndex : -1;
        }

        SampleRecord levels{};
        // The levels before the start seed the parser, so the first state frame reports only plugs
        // that have really changed.
        if ((result = ReadValueOf(-2, &levels)) != 0) continue;
        uint8_t state = 0;
        for (int plug = 0; plug < 4; ++plug)
            if (levels.values[plug] != 0.0) state |= uint8_t(1 << plug);
        parser_.Start(layout, state);
        if ((result = SendSamplingSetup(setup_)) != 0) continue;
        if ((result = SendCommand(dorvix::kOpStart)) != 0) continue;
        // Set only after the box has taken the start, since ProcessData drops or skips data while
        // this is 0.
        sampling_ = 1;
        lastDataTime_ = platform::TickCount();
        return 0;
    }
    return result;
}

int32_t DorvixInterface::StopSampling() {
    // A stop from inside a sample (a stop condition) ends delivery at once, also when the box does not take
    // the command: it sees neither the rest of the block nor the frames the USB reader queued before the box
    // stopped. A stop from outside first takes in and delivers what the box sent before it took the stop.
    const bool takeRest = sampling_ && !parsing_;
    // Stops the parser in mid-block and marks the run as over; it does no harm when called twice.
    auto endDelivery = [this] {
        driver_module::StopFlag() = 1;
        sampling_ = 0;
    };
    if (!takeRest) endDelivery();
    if (!IsInterfaceReady()) {
        endDelivery();
        return -1;
    }
    if (int r = SendCommand(dorvix::kOpStop)) {
        endDelivery();
        return r;
    }
    platform::Sleep(1);
    const bool comPort = !line_.Usb() && line_.Serial().IsOpen();
    // On a COM port the stop is repeated five times, 1 ms apart, and the answers are ignored.
    if (comPort) {
        for (int i = 0; i < 5; ++i) {
            platform::Sleep(1);
            SendCommand(dorvix::kOpStop);
        }
    }
    // Has to come before endDelivery, because the remaining data is delivered only while sampling_
    // is set.
    if (takeRest) TakeRest();
    endDelivery();
    if (OnSerialLink()) {
        FlushInput(true);
        if (comPort) line_.ClearLineErrors();
    }
    return 0;
}

// A sample delivered here may itself call StopSampling. That call finds parsing_ set and clears
// sampling_, which ends the loops below.
void DorvixInterface::TakeRest() {
    // As many polls as the link's queue holds, at most.
    constexpr int kRounds = DorvixUsbDevice::kQueueSize / dorvix::kSerialPollBytes + 1;
    // A quiet line this long after the stop has nothing more of the run.
    constexpr uint32_t kQuietLineMs = 50;
    if (usb_) {
        usb_->TakeInRest();
        for (int i = 0; i < kRounds && sampling_ && usb_->QueuedBytes() > 0; ++i)
            if (ProcessData() != 0) break;
    } else if (scsi_) {
        ProcessData();
    } else {
        for (int i = 0; i < kRounds && sampling_; ++i) {
            int count = 0;
            if (ParseSerialStream(kQuietLineMs, &count) != 0 || count == 0) break;
        }
    }
}

// Takes one poll from the link in use and passes it to the parser. A frame cut off by the previous
// poll still lies at the start of the stream area, so USB and serial data are read in behind it
// and the request is shortened by its length.
int32_t DorvixInterface::ProcessData() {
    const int leftover = parser_.Leftover();
    uint8_t* const stream = io_ + dorvix::kStreamOffset;
    if (usb_) {
        int count = 0;
        if (!usb_->ReadStreamQueue(stream + leftover, dorvix::kUsbPollBytes - leftover, &count)) return -1;
        if (!sampling_) return 0;  // frames queued before the box took the stop are dropped
        PutCount(io_, count + leftover);
        return ParseStream(1);
    }
    if (scsi_) {
        // Bytes 2 to 4 form the length field, here 00 08 00 or 2048 bytes.
        const dorvix::Block b = dorvix::MakeBlock(dorvix::kOpRead, dorvix::kReadStream, 0, 0x08, 0, 0);
        if (int r = ExecuteCommand(b.bytes, dorvix::kDataIn, io_, dorvix::kScsiBlockSize)) return r;
        return ParseStream(0);
    }
    if (!sampling_) return 0;
    int count = 0;
    const int r = ParseSerialStream(0, &count);
    if (r == -2) return -1;
    const uint32_t now = platform::TickCount();
    // Silence means a lost box only when frames are due. With a trigger set, or with a period
    // count of 0, where only plug events are sent, it is normal and the clock is just moved on.
    if (count == 0 && setup_.triggerSource == 0) {
        if (setup_.periodCount != 0) {
            // The frame period in milliseconds plus 3 seconds of grace: 100 microseconds times 200
            // gives 3020 ms. The 64-bit product cannot overflow.
            const uint64_t limit = uint64_t(setup_.basePeriod) * setup_.periodCount / 1000 + 3000;
            if (platform::TicksSince(lastDataTime_, now) > limit) return -1;
        } else {
            lastDataTime_ = now;
        }
    } else {
        lastDataTime_ = now;
    }
    return r;
}

// On return *count holds only the newly read bytes, so 0 means a quiet line even if a partial
// frame is waiting. A timeout of 0 takes what has already arrived; a failed read gives -2.
int DorvixInterface::ParseSerialStream(uint32_t timeoutMs, int* count) {
    const int leftover = parser_.Leftover();
    *count = dorvix::kSerialPollBytes - leftover;
    uint8_t* const stream = io_ + dorvix::kStreamOffset;
    if ((timeoutMs ? ReadTimed(timeoutMs, stream + leftover, count) : ReadAvailable(stream + leftover, count)) != 0)
        return -2;
    PutCount(io_, *count + leftover);
    return ParseStream(1);
}

int DorvixInterface::ParseStream(int partialAllowed) {
    dorvix::HostSampleSink sink(services_);
    // Lets StopSampling recognise a call made from inside a sample, when it must not parse the
    // same buffer again.
    parsing_ = true;
    const int r = parser_.Parse(io_, partialAllowed != 0, sink, driver_module::StopFlag());
    parsing_ = false;
    // The user is told about a damaged stream, and the code still goes back to the caller.
    if (r == dorvix::kBadStream && services_) {
        MessageOptions options{};
        CopyDriverText(options.button1, 128, driver_module::Text(dt::kTextOk).c_str());
        options.answer = 1;
        services_->ShowMessage(driver_module::Text(dt::kTextBadStream).c_str(), 3, &options, nullptr);
    }
    return r;
}

// ---------------------------------------------------------------- single readings

int DorvixInterface::TakeReading(const dorvix::SamplingSetup& setup, int expectedNibble) {
    if (SendSamplingSetup(setup) != 0) return -1;
    // A lost or short answer must not pass for the last reading.
    std::memset(io_, 0, 32);
    const dorvix::Block b = dorvix::LengthBlock(dorvix::kOpRead, dorvix::kReadReadings, 32);
    if (ExecuteCommand(b.bytes, dorvix::kDataIn, io_, 32) != 0) return -1;
    return (io_[0] >> 4) == expectedNibble ? 0 : dorvix::kBadStream;
}

int32_t DorvixInterface::ReadValue(int32_t id, SampleRecord* out) {
    if (!out) return -1;
    return ReadValueOf(id, out);
}

// Takes one reading outside a run. Ids from 0 up are channel records, while negative ids select
// plug levels, the current readback or internal signals. It works on its own SamplingSetup and
// leaves setup_ alone, but the box and io_ hold the temporary data afterwards.
int DorvixInterface::ReadValueOf(int32_t id, SampleRecord* out) {
    out->valueCount = 1;
    out->values[0] = 0.0;
    dorvix::SamplingSetup t;
    t.rate = 0;
    t.gain3 = 0;
    t.outputScale = 0;
    t.basePeriod = 10000;
    t.periodCount = 1;
    const double volts = 10.0 / 32767.0;
    // The value sits in bytes 1 and 2 of the answer, high byte first and signed.
    auto signedValue = [this] { return double(int16_t(uint16_t(io_[1] << 8 | io_[2]))); };
    int gain = 1;
    switch (id) {
        case -1: t.internal6 = 1; break;
        // The plug levels come in the low four bits of a sample frame's first byte. Analog channel
        // 0 is sampled only so that such a frame is sent.
        case -2: {
            t.analogMask = 1;
            t.gains[0] = setup_.gains[0];
            if (int r = TakeReading(t, 1)) return r;
            for (int k = 0; k < 4; ++k) out->values[k] = (io_[0] >> k & 1) ? 1.0 : 0.0;
            return 0;
        }
        case -3: t.internal7 = 1; break;
        case -4:
        case -6: t.internal3 = 1; break;
        case -5: t.currentReadback = 1; break;
        default: {
            const ChannelRecord* r = table_.Get(id);
            if (!r) return -1;
            if (r->kind == DriverChannelKind::Rate && r->channel >= 0 && r->channel <= 2) {
                t.basePeriod = 100;
                t.periodCount = 0;
                t.echoMask = uint8_t(1 << r->channel);
                t.echoTriggerPeriod = setup_.echoTriggerPeriod;
                if (int e = TakeReading(t, 5)) return e;
                // The echo time arrives in microseconds and is handed on in seconds.
                out->values[0] = double(io_[1] << 8 | io_[2]) * 0.000001;
                return 0;
            }
            // Other digital kinds succeed with the value 0 without asking the box.
            if (r->kind != DriverChannelKind::Analog) return 0;
            if (r->channel > 2) return -1;
            t.analogMask = uint8_t(1 << r->channel);
            gain = setup_.gains[r->channel];
            t.gains[r->channel] = gain;
            break;
        }
    }
    if (int r = TakeReading(t, 1)) return r;
    double v = signedValue() * volts;
    // Undoes the input amplifier: a raw 16384 is about 5 V, and at gain 10 about 0.5 V at the
    // input.
    if (gain >= 2) v /= gain;
    out->values[0] = v;
    return 0;
}
