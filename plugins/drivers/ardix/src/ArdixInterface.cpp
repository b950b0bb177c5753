/*
 * Finds a three-channel analog box behind a USB-serial adapter or on a serial port, runs its
 * sampling stream and hands scaled samples to the host. Connect searches for a box that answers
 * the identify command; StartSampling lets PrepareRun work out the run, then sends period,
 * channels and start in that order. ProcessData polls the line and passes the bytes to
 * ParseStream, which keeps the unparsed rest in receive_ for the next call. sampling_, parsing_
 * and lastRecordDue_ tell these methods and StopSampling whether the newest record may still be
 * delivered. The placement methods share candidate_ with the picture.
 */
#include "ardix/ArdixInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "ArdixTexts.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "drivers/BoxSearch.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"

namespace dev = platform::devices;
namespace at = ardix_texts;

// Indexed by channel, in picture coordinates. Each rectangle measures 29 x 34 (88 - 59, 68 - 34),
// the size of the highlight bitmaps that ArdixPicture.cpp draws into it.
const platform::Rect ArdixInterface::kConnectorRects[3] = {{59, 34, 88, 68}, {96, 34, 125, 68}, {132, 34, 161, 68}};
const platform::Point ArdixInterface::kConnectionPoints[3] = {{74, 50}, {111, 50}, {147, 50}};

namespace ardix {

// The box runs at just these five periods; -1 for another one makes StartSampling refuse the run
// before a byte is sent.
int PeriodByte(int64_t periodUs) {
    switch (periodUs) {
        case 5000: return 0x3B;
        case 10000: return 0x33;
        case 20000: return 0x2B;
        case 50000: return 0x23;
        case 100000: return 0x1B;
        default: return -1;
    }
}

// Bit 0x02 is set even with an empty mask. A and B each have one bit for a gain below 2 and
// another for higher gains; C has a single bit and no gain. Mask 0b101 with gainA 10 gives 0x02 |
// 0x10 | 0x80 = 0x92.
uint8_t ChannelByte(int mask, int gainA, int gainB) {
    uint8_t b = 0x02;
    if (mask & 1) b |= gainA < 2 ? 0x08 : 0x10;
    if (mask & 2) b |= gainB < 2 ? 0x20 : 0x40;
    if (mask & 4) b |= 0x80;
    return b;
}

// Rates from 1 up are samples per second, negative ones whole seconds per sample. Period 0 means
// the rate is unusable, and PeriodByte then answers -1.
void PeriodForRate(double rate, int64_t* periodUs, int* decimation) {
    int64_t p = 0;
    if (rate > 0 && rate < 1) {
        p = int64_t(std::trunc(1.0 / rate)) * 1000000;  // a slow positive rate is a whole period
    } else {
        // The fraction is dropped first, so -0.05 becomes zero and ends as period 0.
        const double r = std::trunc(rate);
        // Catches NaN and infinity, and keeps the integer conversion and the product below in
        // range: 1e9 seconds are 1e15 microseconds.
        if (!std::isfinite(r) || std::fabs(r) > 1e9) {
            p = 0;
        } else if (r > 0) {
            p = 1000000 / int64_t(r);
        } else {
            p = int64_t(-r) * 1000000;
        }
    }
    int s = 1;
    // A longer period is made by using one record in s at the longest period. Rate 3 wants 333333
    // us: s = 333333 / 100000 = 3, so samples come every 300 ms, as the division drops the rest.
    if (p > int64_t(kLongestPeriodUs)) {
        s = int(p / kLongestPeriodUs);
        p = kLongestPeriodUs;
    }
    *periodUs = p;
    *decimation = s;
}

}  // namespace ardix

// Twice the read size leaves room for a full read behind the carried bytes.
ArdixInterface::ArdixInterface() : receive_(size_t(kReceiveSize) * 2) {
    facts_ = {.analogChannels = 3,
              .longestPeriodUs = ardix::kLongestPeriodUs,
              .noRecord = ardix::kNoRecord,
              .gainChannels = 2,
              .texts = {.name = at::kTextModelName,
                        .description = at::kTextModelDescription,
                        .channelA = at::kTextChannelA,
                        .channelADescription = at::kTextChannelADescription,
                        .time = at::kTextTime,
                        .seconds = at::kTextSeconds,
                        .voltage = at::kTextVoltage,
                        .volts = at::kTextVolts},
              .picture = {}};
}

ArdixInterface::~ArdixInterface() { line_.CloseLink(); }

namespace {
// Constant initialization runs before the dynamic initializer in ArdixPicture.cpp that installs
// the drawer, so this null can't overwrite it. Without the window side it stays null and
// DrawInterface answers -1.
ArdixInterface::PictureDrawer g_drawer = nullptr;
}

void ArdixInterface::SetPictureDrawer(PictureDrawer drawer) { g_drawer = drawer; }

int32_t ArdixInterface::DrawInterface(platform::gui::DeviceContext* dc) {
    return g_drawer ? g_drawer(dc, candidate_) : -1;
}

// ---------------------------------------------------------------- connection

int32_t ArdixInterface::Connect(int32_t mode, int32_t) {
    if (mode < 0) return -1;
    if (mode == 2) return 0;  // nothing to load
    if (mode > 2) return -1;
    if (services_) services_->ShowMessage(driver_module::Text(at::kTextSearching).c_str(), 1, nullptr, nullptr);
    driver_module::KeepModuleMapped();
    return Search();
}

// The serial ports are tried only when no box answers on USB, so a failure reported here is the
// serial search's.
int ArdixInterface::Search() {
    int r = SearchUsb();
    if (r == 0) return 0;
    return SearchSerial();
}

// The length must match exactly, but only the first 8 bytes are compared; the 4 after them are the
// revision, which may differ from box to box.
bool ArdixInterface::IsIdentity(const uint8_t* reply, int count) {
    return count == ardix::kIdentityLength && std::memcmp(reply, ardix::kIdentity, 8) == 0;
}

void ArdixInterface::TakeIdentity(const uint8_t* reply) {
    std::memcpy(deviceName_, reply, 8);
    deviceName_[8] = 0;
    std::memcpy(revision_, reply + 8, 4);
    revision_[4] = 0;
}

int ArdixInterface::SearchUsb() {
    // Cleared before both searches, since SearchSerial only ever sets it.
    connected_ = 0;
    const bool found = box_search::OnUsb(line_, [this](UsbSerialPort& port) {
        port.SetFlowControl(0, 0);
        port.SetRtsState(1);
        port.SetBrgDivisor(78);
        port.ResetPort();
        if (!AnswersIdentity()) return false;
        CopyDriverText(connectionName_, 33, u"USB");
        connected_ = 1;
        port.ResetPort();
        return true;
    });
    return found ? 0 : ardix::kNoBox;
}

bool ArdixInterface::AnswersIdentity() {
    // Larger than an identity, so that a reply with extra bytes shows its real count and is
    // refused instead of being cut to a fitting length.
    uint8_t reply[255];
    int count = sizeof reply;
    if (line_.SendCommand(ardix::kIdentify) != 0 || line_.ReadTimed(reply, &count, 400) != 0 ||
        !IsIdentity(reply, count))
        return false;
    TakeIdentity(reply);
    return true;
}

int ArdixInterface::SearchSerial() {
    const box_search::SerialSetup setup{"baud=9600 parity=N data=8 stop=2", dev::DtrControl::Disable,
                                        dev::RtsControl::Disable, false};
    // The port's name is stored only after the identity matched, so a failed search doesn't leave
    // the name of a port that was merely tried.
    const int r = box_search::OnSerial(line_, setup, ardix::kNoBox, ardix::kPortRefused, [this](const char16_t* name) {
        if (!AnswersIdentity()) return int(ardix::kNoBox);
        CopyDriverText(connectionName_, 33, name);
        return 0;
    });
    if (r == 0) connected_ = 1;
    return r;
}

// ---------------------------------------------------------------- model facts

int32_t ArdixInterface::GetMinSamplePeriod(uint32_t* microseconds) {
    // Counts the channels in use from the mask bits: A and C (0b101) make 2, which doubles the
    // shortest period to 10000 us.
    const int used = (analogMask_ & 1) + (analogMask_ >> 1 & 1) + (analogMask_ >> 2 & 1);
    *microseconds = used < 2 ? 5000 : 10000;
    return 0;
}

int32_t ArdixInterface::GetMaxGain(int32_t channel, int32_t* out) {
    *out = channel == 0 || channel == 1 ? 10 : 1;
    return 0;
}

// ---------------------------------------------------------------- channel records

int32_t ArdixInterface::AddAnalogSensor(int32_t channel, int32_t gain, const ChannelSensorInfo* info) {
    if (channel < 0 || channel > 2) return -1;  // this model answers a wrong channel with -1
    return ModelDriver::AddAnalogSensor(channel, gain, info);
}

// ---------------------------------------------------------------- sampling

int ArdixInterface::PrepareRun() {
    expectedSequence_ = 0;
    ardix::PeriodForRate(sampleRate_, &periodUs_, &decimation_);
    channelCount_ = (analogMask_ & 1) + (analogMask_ >> 1 & 1) + (analogMask_ >> 2 & 1);
    recordLength_ = 2 * channelCount_;
    carryCount_ = 0;
    activeCount_ = 0;
    for (int c = 0; c < 3; ++c) {
        const int id = table_.Find(DriverChannelKind::Analog, c);
        // Filled in rising channel order, the order of the words in a record, so active_[ch]
        // belongs to word ch. With A and C in use, word 1 is C.
        if (id >= 0) active_[activeCount_++] = {id, gains_[c]};
    }
    currentTime_ = 0;
    // Starting at the full count makes the first record due at once. With a decimation of 3,
    // records 1, 4 and 7 become samples.
    decimationCounter_ = decimation_;
    period_ = double(decimation_) * double(periodUs_) * 0.000001;
    return ardix::PeriodByte(periodUs_);
}

int32_t ArdixInterface::StartSampling() {
    const int periodByte = PrepareRun();
    if (periodByte < 0) return -1;
    if (line_.SendCommand(uint8_t(periodByte)) != 0) return -1;
    if (line_.SendCommand(ardix::ChannelByte(analogMask_, gains_[0], gains_[1])) != 0) return -1;
    // Old input has to go before the start command: ParseStream expects the first byte to open a
    // record with sequence 0.
    line_.FlushInput();
    line_.ClearLineErrors();
    if (line_.SendCommand(ardix::kStart) != 0) return -1;
    // The silence limit in ProcessData counts from here until the first bytes arrive.
    lastDataTick_ = platform::TickCount();
    sampling_ = true;
    return 0;
}

int32_t ArdixInterface::StopSampling() {
    // A stop from outside the delivery takes in and delivers what the box sent before it took the stop
    // (the flush below would throw it away); a stop from inside a sample (a stop condition) ends there.
    const bool takeRest = std::exchange(sampling_, false) && !parsing_;
    if (line_.SendCommand(ardix::kStop) != 0) return -1;
    lastRecordDue_ = takeRest;
    for (int taken = 0; takeRest && taken < SerialLine::kRestLimit;) {
        int count = kReceiveSize;
        // The parse comes before the test for count == 0, so a read that succeeds without bytes
        // still delivers the record held back by the last poll.
        if (line_.ReadTimed(receive_.data() + carryCount_, &count, SerialLine::kQuietAfterStopMs) != 0 ||
            ParseStream(nullptr, count) != 0 || count == 0 || driver_module::StopFlag() != 0)
            break;  // the line went quiet, or a sample so delivered stopped the run
        taken += count;
    }
    lastRecordDue_ = false;
    // Ends a ParseStream that is still running further up the call stack. It is set after the loop
    // because ParseStream clears the flag on entry.
    driver_module::StopFlag() = 1;
    line_.FlushInput();
    line_.ClearLineErrors();
    return 0;
}

int32_t ArdixInterface::ProcessData() {
    int count = kReceiveSize;
    // A line that failed or went quiet brings no next record: the newest one, which waited for it, is the box's
    // last and is delivered before the run ends (a box pulled out sent it before it went).
    const auto deliverLast = [this] {
        // parsing_ is set as well, so a StopSampling called from this last sample doesn't start
        // reading the rest itself.
        lastRecordDue_ = parsing_ = true;
        ParseStream(nullptr, 0);
        lastRecordDue_ = parsing_ = false;
    };
    if (line_.ReadAvailable(receive_.data() + carryCount_, &count) != 0) {
        deliverLast();
        return -1;
    }
    if (count == 0) {
        // In milliseconds: a period of 50000 us gives 3 + 1000 = 1003, and the run ends only once
        // more than that has passed.
        const uint32_t limit = uint32_t(periodUs_ / 15000) + 1000;
        if (platform::TicksSince(lastDataTick_, platform::TickCount()) <= limit) return 0;
        deliverLast();
        sampling_ = false;  // a silent box gives nothing more at the stop
        return ardix::kNoData;
    }
    lastDataTick_ = platform::TickCount();
    parsing_ = true;
    const int r = ParseStream(nullptr, count);
    parsing_ = false;
    if (r != 0) sampling_ = false;  // a stream out of step gives nothing more at the stop
    return r;
}

// With bytes null, the count new bytes already lie behind the carried ones. Returns 0, also after
// a stop, or kOutOfStep.
int32_t ArdixInterface::ParseStream(const uint8_t* bytes, int count) {
    // The carried bytes are at the front; new bytes follow them (ProcessData reads them in place).
    count = std::max(0, std::min(count, kReceiveSize));
    if (bytes) std::memcpy(receive_.data() + carryCount_, bytes, size_t(count));
    std::atomic<int>& stop = driver_module::StopFlag();
    stop = 0;
    const int held = carryCount_ + count;
    if (recordLength_ == 0) {
        carryCount_ = 0;  // no channel: nothing to parse
        return 0;
    }
    // For one channel a record is 2 bytes: with 2 held nothing is parsed, with 3 or 4 the first
    // record is, and the rest is carried.
    int pos = 0;
    // The newest complete record waits for the next poll; after a stop there is none, and it is delivered.
    while ((held - pos > recordLength_ || (lastRecordDue_ && held - pos == recordLength_)) && !stop) {
        ++decimationCounter_;
        const bool sampleDue = decimationCounter_ >= decimation_;
        for (int ch = 0; ch < channelCount_; ++ch) {
            const uint8_t* b = receive_.data() + pos + 2 * ch;
            // The low nibble counts words, not records, modulo 16: three channels send 0, 1, 2,
            // then 3, 4, 5. Records skipped by decimation are checked too, or the count would lose
            // step.
            if ((b[1] & 0x0F) != expectedSequence_) {
                carryCount_ = 0;
                return ardix::kOutOfStep;
            }
            expectedSequence_ = (expectedSequence_ + 1) & 0x0F;
            // High byte first, without the sequence nibble, and signed: F3 8x gives 0xF380, which
            // is -3200.
            const int16_t word = int16_t(uint16_t(b[0] << 8 | (b[1] & 0xF0)));
            // A stop from inside AddSample ends delivery at once.
            if (sampleDue && ch < activeCount_ && !stop && services_) {
                SampleRecord s{};
                s.valueCount = 2;
                s.values[0] = currentTime_;
                s.values[1] = word * 10.0 / 32767.0 / active_[ch].gain;
                services_->AddSample(table_.records[active_[ch].id].hostIndex, &s);
            }
        }
        if (sampleDue) {
            // Time moves on only after the whole record, so its channels share one time stamp.
            decimationCounter_ = 0;
            currentTime_ += period_;
        }
        pos += recordLength_;
    }
    // After a stop the unparsed records stay in the carry too. The regions may overlap, hence
    // memmove.
    carryCount_ = held - pos;
    std::memmove(receive_.data(), receive_.data() + pos, size_t(carryCount_));
    return 0;
}

// The result is set to one value of 0.0 first, so it is filled in on the error returns as well.
int32_t ArdixInterface::ReadValue(int32_t measurementId, SampleRecord* out) {
    out->valueCount = 1;
    out->values[0] = 0.0;
    const ChannelRecord* r = table_.Get(measurementId);
    if (!r) return ardix::kNoRecord;
    if (r->kind != DriverChannelKind::Analog) return 0;
    const int c = r->channel;
    const int g = gains_[c];
    // Only this channel is selected. Passing g for both gains spares a case for A or B; C ignores
    // it.
    line_.SendCommand(ardix::ChannelByte(1 << c, g, g));
    // Leftover input would otherwise be taken for the two answer bytes.
    line_.FlushInput();
    line_.SendCommand(ardix::kSingleReading);
    uint8_t b[2] = {};
    int count = 2;
    // No answer is reported (the reading stays 0.0).
    if (line_.ReadTimed(b, &count, 100) != 0 || count < 2) return ardix::kNoData;
    const int16_t word = int16_t(uint16_t(b[0] << 8 | (b[1] & 0xF0)));
    out->values[0] = word * 10.0 / 32767.0 / g;
    return 0;
}

// ---------------------------------------------------------------- picture

int32_t ArdixInterface::BeginAnalogPlacement() {
    candidate_ = -1;
    // Proposes the lowest channel without a record; with all three taken candidate_ stays -1.
    for (int c = 0; c < 3 && candidate_ < 0; ++c)
        if (table_.Find(DriverChannelKind::Analog, c) < 0) candidate_ = c;
    return 0;
}

// Asks for a redraw only when the candidate changes. A point outside the connectors leaves the
// last candidate in place.
int32_t ArdixInterface::TrackPlacement(int32_t x, int32_t y) {
    for (int c = 0; c < 3; ++c) {
        if (InsideConnector(kConnectorRects[c], x, y) && c != candidate_) {
            candidate_ = c;
            return ardix::kRedraw;
        }
    }
    return 0;
}

int32_t ArdixInterface::EndPlacement() {
    candidate_ = -1;
    return 0;
}

// A connector under the point wins, even one already in use; otherwise the candidate is taken. The
// point snaps to the connection point, and on failure both outputs stay untouched.
int32_t ArdixInterface::HitTestAnalogChannel(platform::Point* point, int32_t* channel) {
    for (int c = 0; c < 3; ++c) {
        if (InsideConnector(kConnectorRects[c], point->x, point->y)) {
            *channel = c;
            *point = kConnectionPoints[c];
            return 0;
        }
    }
    if (candidate_ < 0) return ardix::kNoConnector;
    *channel = candidate_;
    *point = kConnectionPoints[candidate_];
    return 0;
}

int32_t ArdixInterface::GetAnalogChannelPosition(int32_t channel, platform::Point* out) {
    if (channel < 0 || channel > 2) return DriverResult::OutOfRange;
    *out = kConnectionPoints[channel];
    return 0;
}
