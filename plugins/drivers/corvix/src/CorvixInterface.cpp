/*
 * Drives a sampling box with SCSI commands, from finding it to delivering its readings to the
 * host. Connecting identifies the box and loads its program if that is not running; every later
 * command goes through ExecuteCommand, which needs the probe that Search leaves behind. Adding and
 * removing sensors changes the channel table and the plug masks, and StartSampling turns both into
 * a box configuration and a record layout. ProcessData then collects raw bytes in receive_, and
 * ParseRecords cuts them up by that layout and sends time and value pairs to the host. Single
 * readings and the signal output use the same command path.
 */
#include "corvix/CorvixInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "CorvixTexts.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "drivers/ByteText.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace ct = corvix_texts;
using corvix::Cdb;
using corvix::MakeCdb;

// Indexed by analog channel: 0 to 2 are the inputs and 3 is the output, whose point
// GetOutputConnector hands out. Each point lies inside the rectangle with the same index, so the
// two tables must change together.
const platform::Rect CorvixInterface::kAnalogRects[4] = {
    {169, 75, 197, 108}, {198, 75, 226, 108}, {226, 75, 254, 108}, {266, 75, 315, 107}};
const platform::Point CorvixInterface::kAnalogPoints[4] = {{183, 91}, {212, 91}, {240, 91}, {291, 106}};
// Indexed by plug number, with the same pairing of rectangle and point as the analog tables.
const platform::Rect CorvixInterface::kDigitalRects[4] = {
    {46, 83, 71, 112}, {71, 83, 96, 112}, {96, 83, 121, 112}, {120, 83, 145, 112}};
const platform::Point CorvixInterface::kDigitalPoints[4] = {{58, 99}, {84, 99}, {108, 98}, {133, 98}};

namespace {

// Does nothing when called; DownloadFirmware takes its address as a place inside this module.
void CorvixAnchor() {}

constexpr int kDirNone = ScsiProbe::kNoData, kDirIn = ScsiProbe::kDataIn, kDirOut = ScsiProbe::kDataOut;

// Counts bits 0 to 3 and ignores higher ones, which is enough for a mask of four channels.
int BitCount(int mask) { return (mask & 1) + (mask >> 1 & 1) + (mask >> 2 & 1) + (mask >> 3 & 1); }

// These hooks and the firmware folder are shared by all driver objects in the process, not held
// per object.
CorvixInterface::PictureDrawer g_corvixDrawer = nullptr;
CorvixInterface::Beeper g_corvixBeeper = nullptr;
std::u16string g_firmwareFolder;
bool g_firmwareFolderSet = false;

// Texts of the digital kinds, per plug: (name, description).
constexpr unsigned kCounterTexts[4][2] = {{3014, 3015}, {3016, 3017}, {3020, 3021}, {3022, 3029}};
constexpr unsigned kTimerTexts[4][2] = {{3007, 3008}, {3009, 3010}, {3019, 3025}, {3026, 3027}};

}  // namespace

namespace corvix {
// Checks that a format text takes exactly the given conversions in that order, before it is used
// with arguments of fixed types. For "d", the text "Box %2d" passes, while "Box %s", "Box" and "%d
// %d" are refused.
bool FormatTakes(const std::u16string& format, std::string_view conversions) {
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') continue;
        // A doubled percent sign is literal text and uses up no conversion.
        if (++i < format.size() && format[i] == u'%') continue;
        // Skips flags and width digits. Precision dots and length letters are not skipped, so
        // "%.2d" or "%ld" is refused by the comparison below.
        while (i < format.size() && (format[i] == u'-' || format[i] == u'+' || format[i] == u' ' || format[i] == u'0' ||
                                     (format[i] >= u'1' && format[i] <= u'9')))
            ++i;
        // Also refuses a text that ends in the middle of a conversion, or that has more
        // conversions than expected.
        if (i >= format.size() || next >= conversions.size() || format[i] != char16_t(conversions[next])) return false;
        ++next;
    }
    // Too few conversions is a mismatch as well.
    return next == conversions.size();
}

}  // namespace corvix

void CorvixInterface::SetPictureDrawer(PictureDrawer drawer) { g_corvixDrawer = drawer; }
void CorvixInterface::SetBeeper(Beeper beeper) { g_corvixBeeper = beeper; }
// An empty folder withdraws the setting, and DownloadFirmware goes back to the folder of this
// module.
void CorvixInterface::SetFirmwareFolder(const std::u16string& folder) {
    g_firmwareFolder = folder;
    g_firmwareFolderSet = !folder.empty();
}

// The buffer has room for a trailer beyond kReceiveSize, because ProcessData may fill the data
// part completely and the box's trailer still follows it.
CorvixInterface::CorvixInterface() : receive_(size_t(corvix::kReceiveSize) + corvix::kTrailerLength) {
    // Three analog channels are declared although the picture has four analog connectors: channel
    // 3 is the output's readback and is added by EnableSignalOutput, not as an input.
    facts_ = {.analogChannels = 3,
              .digitalChannels = 4,
              .capability = 1,
              .outputVoltage = 1,
              .longestPeriodUs = corvix::kLongestPeriodUs,
              .texts = {.name = ct::kTextModelName,
                        .description = ct::kTextModelDescription,
                        .channelA = ct::kTextChannelA,
                        .channelADescription = ct::kTextChannelADescription,
                        .time = ct::kTextTime,
                        .seconds = ct::kTextSeconds,
                        .voltage = ct::kTextVoltage,
                        .volts = ct::kTextVolts},
              .picture = {.analogRects = kAnalogRects,
                          .analogPoints = kAnalogPoints,
                          .analogConnectors = 4,  // the inputs and the output's readback
                          .digitalRects = kDigitalRects,
                          .digitalPoints = kDigitalPoints,
                          .digitalConnectors = 4,
                          .redraw = corvix::kRedraw,
                          .noConnector = corvix::kNoConnector}};
}

CorvixInterface::~CorvixInterface() = default;

// Passes on the placement state that BeginOutputPlacement and GetOutputConnector set; with no
// drawer registered the answer is -1.
int32_t CorvixInterface::DrawInterface(platform::gui::DeviceContext* dc) {
    return g_corvixDrawer ? g_corvixDrawer(dc, placementMode_, candidate_) : -1;
}

// Reduces the outcome of a transfer to 0 or -1. Without a probe, before a search or after a failed
// one, commands fail here instead of reaching a null pointer.
int CorvixInterface::ExecuteCommand(const Cdb& cdb, int direction, void* data, unsigned length) {
    if (!probe_) return -1;
    return probe_->ExecCommand(cdb.bytes, cdb.length, direction, data, length) ? 0 : -1;
}

// ---------------------------------------------------------------- connection and firmware

int32_t CorvixInterface::Connect(int32_t mode, int32_t) {
    // Modes 0 and 1 both search, 0 with a message first. Mode 2 makes sure the program is loaded
    // on a box already found; without one its commands fail and the answer is kNoProgram.
    switch (mode) {
        case 0:
            if (services_) services_->ShowMessage(driver_module::Text(ct::kTextSearching).c_str(), 1, nullptr, nullptr);
            return Search();
        case 1: return Search();
        case 2: {
            if (programLoaded_) return 0;
            bool running = false;
            // A finished download is not enough: the box must identify itself again and report
            // that the program runs.
            if (DownloadFirmware() == 0 && Identify(&running) == 1 && running) return 0;
            return corvix::kNoProgram;
        }
        default: return -1;
    }
}

// Starts with a fresh probe, and keeps it only if the box is found with its program running or can
// be brought to that state.
int CorvixInterface::Search() {
    probe_ = std::make_unique<ScsiProbe>();
    // Holding A or S during the search forces one access method; otherwise pass-through comes
    // first and ASPI second.
    const int method = driver_module::IsKeyDown('A')   ? ScsiProbe::kAspi
                       : driver_module::IsKeyDown('S') ? ScsiProbe::kPassThrough
                                                       : ScsiProbe::kPassThroughThenAspi;
    bool found = false;
    if (probe_->FindDevice("qx-1180", method)) {
        bool running = false;
        if (Identify(&running) == 1) {
            // A box that already runs its program is taken as it is, which saves the download.
            found = running || (DownloadFirmware() == 0 && Identify(&running) == 1 && running);
        }
    }
    if (!found) {
        // Dropping the probe makes later commands fail at once in ExecuteCommand.
        probe_.reset();
        connected_ = 0;
        return corvix::kNoBox;
    }
    const std::u16string format = driver_module::Text(ct::kTextConnectionFormat).ToU16();
    std::u16string text;
    // The format is a text resource, so it is checked first. If it does not take exactly one
    // integer, the bare adapter number stands in for it.
    if (corvix::FormatTakes(format, "d")) {
        WString name;
        name.Format(format.c_str(), int(probe_->adapter));
        text = name.ToU16();
    } else {
        for (char c : std::to_string(probe_->adapter)) text.push_back(char16_t(c));
    }
    // The last letter tells the access method: with the bare number, adapter 2 gives "2a" over
    // ASPI and "2s" over pass-through.
    text.push_back(probe_->AccessMethod() == ScsiProbe::kAspi ? u'a' : u's');
    CopyDriverText(connectionName_, 33, text.c_str());
    connected_ = 1;
    return 0;
}

// Returns 1 for the expected box and 0 for a failed command or another device. It writes running
// only when it returns 1, so callers set it beforehand.
int CorvixInterface::Identify(bool* running) {
    uint8_t inquiry[corvix::kInquiryLength] = {};
    if (ExecuteCommand(corvix::InquiryCdb(), kDirIn, inquiry, sizeof inquiry) != 0) return 0;
    // In standard SCSI inquiry data the vendor starts at byte 8, the product at byte 16 and the
    // revision at byte 32. Byte 31, the last of the product field, is an 'R' while the program
    // runs.
    if (std::memcmp(inquiry + 8, corvix::kVendor, 8) != 0 || std::memcmp(inquiry + 16, corvix::kProduct, 7) != 0)
        return 0;
    std::memcpy(deviceName_, corvix::kProduct, 8);
    std::memcpy(revision_, inquiry + 32, 4);
    // The four revision bytes carry no terminator of their own.
    revision_[4] = 0;
    *running = inquiry[31] == 'R';
    return 1;
}

// Gets the firmware text from a file or, if there is none, from the built-in resource, parses it
// into records, sends them one by one and starts the program. The first failure skips the
// remaining steps; 0 means the start command was accepted.
int CorvixInterface::DownloadFirmware() {
    if (services_) services_->ShowMessage(driver_module::Text(ct::kTextLoadingProgram).c_str(), 2, nullptr, nullptr);
    const void* self = reinterpret_cast<const void*>(&CorvixAnchor);
    const std::u16string folder = g_firmwareFolderSet ? g_firmwareFolder : driver_module::ModuleFolder(self);
    const std::filesystem::path path = std::filesystem::path(folder) / u"CorvixRAM.S28";
    std::string text, source;
    std::error_code ec;
    int result = 0;
    // A file in the folder takes precedence over the built-in text. If it exists but cannot be
    // read, the download fails rather than falling back to the resource.
    if (!folder.empty() && std::filesystem::exists(path, ec)) {
        source = path.string();
        if (g_corvixBeeper) g_corvixBeeper();
        // Only a regular file is read, and it is read whole: a longer one is refused, not cut.
        if (!std::filesystem::is_regular_file(path, ec)) {
            result = corvix::kFirmwareReadFailed;
        } else {
            if (!platform::ReadWholeFile(path, corvix::kFirmwareMaxBytes, &text) || text.empty()) {
                result = corvix::kFirmwareReadFailed;
                text.clear();
            }
            text.assign(text.c_str());  // the text ends at a NUL, as the built-in one does
        }
    } else if (!driver_module::LoadFirmwareText(u"", u"", 201, corvix::kFirmwareMaxBytes, self, &text)) {
        result = corvix::kFirmwareNoText;
    } else {
        source = "CorvixRAM.S28 (RCDATA 201)";
    }
    std::vector<corvix::FirmwareRecord> records;
    int line = 0;
    // The whole text is parsed before the first record is sent, so a malformed text leaves the box
    // untouched.
    if (result == 0) result = corvix::ParseFirmwareText(text.c_str(), &records, &line);
    if (result == 0) {
        for (const corvix::FirmwareRecord& r : records) {
            const Cdb cdb = MakeCdb(corvix::kFirmware, {corvix::kFirmwareLoadRecord, uint8_t(r.bytes.size())});
            // The cast is needed because one data pointer serves both directions; this transfer
            // goes out to the box.
            if (ExecuteCommand(cdb, kDirOut, const_cast<uint8_t*>(r.bytes.data()), unsigned(r.bytes.size())) != 0) {
                result = corvix::kFirmwareRefused;
                // Keeps the text line of the refused record for the message below.
                line = r.line;
                break;
            }
        }
    }
    if (result == 0) {
        result = ExecuteCommand(MakeCdb(corvix::kFirmware, {corvix::kFirmwareStartProgram}), kDirNone, nullptr, 0);
        // Lets a later Connect in mode 2 return at once without loading again.
        if (result == 0) programLoaded_ = 1;
        return result;
    }
    // The source is still empty when no text was found at all, so that case is reported by the
    // return code alone.
    if (services_ && !source.empty()) {
        const std::u16string file(source.begin(), source.end());
        const std::u16string format = driver_module::Text(ct::kTextFirmwareRefused).ToU16();
        WString message;
        // If the format does not take a name and two integers, the message is just the file name.
        if (corvix::FormatTakes(format, "sdd"))
            message.Format(format.c_str(), file.c_str(), line, result);
        else
            message = std::u16string_view(file);
        services_->ShowMessage(message.c_str(), 3, nullptr, nullptr);
    }
    return result;
}

int32_t CorvixInterface::SendModelCommand2(int32_t plugMask, int32_t flags) {
    // Flag bit 0x80 asks for a timing command ahead of the control command. The caller gets the
    // result of the control command.
    if (flags & 0x80) ExecuteCommand(MakeCdb(corvix::kEchoTiming, {uint8_t(plugMask), 0, 0, 0}), kDirNone, nullptr, 0);
    return ExecuteCommand(MakeCdb(corvix::kEchoControl, {uint8_t(plugMask), uint8_t(flags)}), kDirNone, nullptr, 0);
}

// ---------------------------------------------------------------- model facts

int32_t CorvixInterface::GetMinSamplePeriod(uint32_t* microseconds) {
    // Counts the output's readback too, since it is bit 3 of the same mask. One input plus the
    // output, mask 9, counts as two channels and gives 20 microseconds.
    const int used = BitCount(analogMask_);
    *microseconds = used <= 1 ? 10 : used == 2 ? 20 : 50;
    return 0;
}

// Inputs 0 and 1 are the ones with an adjustable gain, which matches the two gains StartSampling
// sends.
int32_t CorvixInterface::GetMaxGain(int32_t channel, int32_t* out) {
    *out = channel == 0 || channel == 1 ? 100 : 1;
    return 0;
}

// ---------------------------------------------------------------- channel records

void CorvixInterface::FillTimeAxis(ChannelRecord& r, int kind) {
    SetTimeAxis(r, kind == DriverChannelKind::Rate ? 0 : 1);
}

// Takes a counter record for the plug and sets its mask bit, which later puts a count word into
// each sample record.
int32_t CorvixInterface::AddDigitalSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 3) return DriverResult::OutOfRange;
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Counter, plug, &isNew);
    if (id < 0) return -1;
    // A plug that already counts keeps its record and settings; the host is only brought up to
    // date.
    if (!isNew) return table_.Update(id, services_);
    ChannelRecord& r = table_.records[id];
    if (info) r.info = *info;
    channel_record::SetNames(r, kCounterTexts[plug][0], kCounterTexts[plug][1]);
    FillTimeAxis(r, DriverChannelKind::Counter);
    // The axis ends at 65535 because the count arrives as an unsigned 16-bit word.
    channel_record::SetAxis(r.axis2, ct::kTextCount, ct::kTextCounts, 65535, 0, 1, 0);
    counterMask_ |= 1 << plug;
    return table_.Announce(id, services_);
}

int32_t CorvixInterface::AddTimerSensor(int32_t plug, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 3) return DriverResult::OutOfRange;
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::Timer, plug, info, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    channel_record::SetNames(r, kTimerTexts[plug][0], kTimerTexts[plug][1]);
    FillTimeAxis(r, DriverChannelKind::Timer);
    // The range of 0 to 5 matches the two values ParseRecords sends for a low and a high plug.
    channel_record::SetAxis(r.axis2, ct::kTextVoltage, ct::kTextVolts, 5, 0, 1, 4);
    // ParseRecords reports level changes for the plugs in this mask only.
    stateMask_ |= 1 << plug;
    return table_.Announce(id, services_);
}

int32_t CorvixInterface::AddRateSensor(int32_t plug, double rate, const ChannelSensorInfo* info) {
    // Plug 3 is refused because an echo sensor also uses the plug after its own.
    if (plug < 0 || plug > 2) return DriverResult::OutOfRange;
    echoMask_ |= 1 << plug;
    // The rate is kept between 1 and 120, and a rate that is not a number becomes 1. Mask and rate
    // are set before the table is asked, so a repeated call changes the rate of an existing
    // sensor.
    echoRate_ = rate >= 1 ? std::min(rate, 120.0) : 1.0;
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::Rate, plug, info, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    FillTimeAxis(r, DriverChannelKind::Rate);
    channel_record::SetAxis(r.axis2, ct::kTextEchoTime, ct::kTextSeconds, 0.05, 0, 0.000001, 0);
    return table_.Announce(id, services_);
}

int32_t CorvixInterface::AddDualPlugSensor(int32_t plug, int32_t value, const ChannelSensorInfo* info) {
    if (plug < 0 || plug > 2) return DriverResult::OutOfRange;
    // The sensor takes two neighbouring plugs: plug 1 sets bits 1 and 2, mask 6.
    counterMask_ |= 3 << plug;
    // StartSampling sends mode 1 for a zero value here and mode 2 for any other.
    twoPlugValue_[plug] = value;
    bool isNew = false;
    const int id = table_.Take(DriverChannelKind::DualPlug, plug, info, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    channel_record::SetNames(r, ct::kTextDualPlug, ct::kTextDualPlugDescription);
    r.info.enabled = 0;
    FillTimeAxis(r, DriverChannelKind::DualPlug);
    // The axis reaches below zero because the delivered value is the difference of two counts.
    channel_record::SetAxis(r.axis2, ct::kTextCount, ct::kTextCounts, 32000, -32000, 1, 0);
    return table_.Announce(id, services_);
}

// Channel 3, the output's readback, is refused here as well; EnableSignalOutput takes it away.
int32_t CorvixInterface::RemoveAnalogChannel(int32_t channel) {
    if (channel < 0 || channel > 2) return -1;  // this model answers a wrong channel with -1
    return ModelDriver::RemoveAnalogChannel(channel);
}

// Releases whatever use the plug has: counter, dual plug, echo or timer. A plug without a use
// still gives 0.
int32_t CorvixInterface::RemoveDigitalChannel(int32_t plug) {
    if (plug < 0 || plug > 3) return DriverResult::OutOfRange;
    const int bit = 1 << plug;
    if (counterMask_ & bit) {
        counterMask_ &= ~bit;
        table_.Remove(DriverChannelKind::Counter, plug, services_);
        // A dual-plug sensor also set the bit of the next plug, so that goes with it: for plug 1
        // the mask goes from 6 to 4 and then to 0.
        if (table_.Remove(DriverChannelKind::DualPlug, plug, services_)) counterMask_ &= ~(bit << 1);
    }
    if (echoMask_ & bit) {
        echoMask_ &= ~bit;
        table_.Remove(DriverChannelKind::Rate, plug, services_);
    }
    if (stateMask_ & bit) {
        stateMask_ &= ~bit;
        table_.Remove(DriverChannelKind::Timer, plug, services_);
    }
    return 0;
}

// ---------------------------------------------------------------- sampling

void CorvixInterface::PrepareRun() {
    // Whole rates; a positive rate below 1 is a period of whole(1 / rate) s, and no rate is a
    // period of 1 s (either would divide by zero).
    double r = std::trunc(sampleRate_);
    // A negative r stands for a period in whole seconds: a rate of 0.25 becomes -4, one sample
    // every 4 s.
    if (sampleRate_ > 0 && sampleRate_ < 1) r = -std::trunc(1.0 / sampleRate_);
    if (!std::isfinite(r) || r == 0) r = -1;
    // The lower limit keeps the multiplication by 10000 below within 32 bits: 400000 * 10000 is
    // 4000000000. The upper limit keeps 1000000 / r at 1 or more.
    r = std::clamp(r, -400000.0, 1000000.0);
    const bool plugs = stateMask_ || echoMask_ || counterMask_;
    const bool analog = (analogMask_ & 15) != 0;
    if (!plugs) {
        if (!analog) {
            p_ = s_ = 0;
        } else if (r > 0) {
            // For analog channels alone p_ is the whole period in microseconds: a rate of 1000
            // gives p_ = 1000 and s_ = 1.
            s_ = 1;
            p_ = uint32_t(1000000 / int64_t(r));
        } else {
            // For slow rates p_ is one second and s_ counts the seconds.
            p_ = 1000000;
            s_ = uint32_t(-r);
        }
    } else {
        // With a plug in use the base tick is 100 microseconds, and s_ counts ticks per sample. A
        // rate of 100 gives s_ = 100, so period_ becomes 0.01 s.
        p_ = 100;
        // Timers and echoes arrive as records of their own, so without analog channels and
        // counters no sample records are needed.
        if (!analog && !counterMask_)
            s_ = 0;
        else
            s_ = r > 0 ? uint32_t(10000 / int64_t(r)) : uint32_t(-r * 10000);
    }
    analogCount_ = 0;
    // The order of this list is the order in which ParseRecords takes the analog words, and gains
    // are copied so that the run keeps the ones it started with.
    for (int c = 0; c < 4; ++c) {
        const int id = table_.Find(DriverChannelKind::Analog, c);
        if (id >= 0) analog_[analogCount_++] = {id, c, gains_[c]};
    }
    digitalCount_ = 0;
    for (int plug = 0; plug < 4; ++plug) {
        // A counter on the plug takes precedence over a dual-plug record there.
        const int id = table_.Find(DriverChannelKind::Counter, plug);
        if (id >= 0) {
            digital_[digitalCount_++] = id;
            continue;
        }
        const int dual = table_.Find(DriverChannelKind::DualPlug, plug);
        if (dual >= 0) {
            // The -1 marks the word of the first plug of a pair. It has no channel of its own;
            // ParseRecords subtracts it from the next word.
            digital_[digitalCount_++] = -1;
            digital_[digitalCount_++] = dual;
        }
    }
    for (int plug = 0; plug < 4; ++plug) {
        timerIds_[plug] = table_.Find(DriverChannelKind::Timer, plug);
        // Plug 3 has no echo, and SendSample ignores an id of -1.
        echoIds_[plug] = plug < 3 ? table_.Find(DriverChannelKind::Rate, plug) : -1;
    }
    // One head byte plus two bytes per word: two analog channels and one dual-plug sensor, which
    // takes two words, make 2 * (2 + 2) + 1 = 9.
    recordLength_ = 2 * (analogCount_ + digitalCount_) + 1;
    currentTime_ = 0;
    period_ = double(p_) * double(s_) * 0.000001;
    armedEcho_ = -1;
}

// Sends both commands even if the first fails, and returns the first error.
int CorvixInterface::EchoSetup(int mask, double rate) {
    const corvix::EchoTiming e = corvix::EchoTimingFor(rate);
    int r = ExecuteCommand(MakeCdb(corvix::kEchoTiming, {0, uint8_t(mask), e.a, e.b}), kDirNone, nullptr, 0);
    const int control = ExecuteCommand(MakeCdb(corvix::kEchoControl, {uint8_t(mask), 0}), kDirNone, nullptr, 0);
    return r != 0 ? r : control;
}

int32_t CorvixInterface::StartSampling() {
    lastLevels_ = 0;
    uint8_t levels = 0;
    // The levels before the start are the base for finding changes; without them a plug already
    // high would count as changed in the first level record. A failed read leaves the base at 0.
    if (InputState(&levels) == 0) lastLevels_ = levels & 0x0F;
    // Must come before the timing command, which uses the p_ and s_ worked out here.
    PrepareRun();
    for (int plug = 0; plug < 3; ++plug) {
        // Applies the same precedence as PrepareRun, so the mode is sent just for pairs that will
        // be delivered as such.
        if (table_.Find(DriverChannelKind::Counter, plug) < 0 && table_.Find(DriverChannelKind::DualPlug, plug) >= 0) {
            const uint8_t mode = uint8_t(1 + (twoPlugValue_[plug] != 0));
            ExecuteCommand(MakeCdb(corvix::kDualPlugMode, {uint8_t(3 << plug), mode}), kDirNone, nullptr, 0);
        }
    }
    if (echoMask_) {
        EchoSetup(echoMask_, echoRate_);
        echoActive_ = 1;
    } else {
        echoActive_ = 0;
    }
    // An echo sensor occupies its plug and the next one: echo mask 1 adds bits 0 and 1, value 3.
    const uint8_t t = uint8_t(stateMask_ | echoMask_ | (echoMask_ << 1));
    const Cdb config = MakeCdb(corvix::kChannelConfiguration, {uint8_t(analogMask_), t, echoActive_,
                                                               uint8_t(counterMask_), uint8_t(counterMask_ | t)});
    if (int r = ExecuteCommand(config, kDirNone, nullptr, 0)) return r;
    // Gains matter for inputs 0 and 1 alone, so the command is skipped when neither is in use.
    if (analogMask_ & 3) {
        const Cdb gains = MakeCdb(corvix::kGains, {uint8_t(gains_[0]), uint8_t(gains_[1])});
        if (int r = ExecuteCommand(gains, kDirNone, nullptr, 0)) return r;
    }
    if (ExecuteCommand(corvix::TimingCdb(p_, s_, s_ != 0), kDirNone, nullptr, 0) != 0) return -1;
    const int r = ExecuteCommand(MakeCdb(corvix::kStartSampling, {0}), kDirNone, nullptr, 0);
    // StopSampling reads the remaining data only if this was set by a successful start.
    sampling_ = r == 0;
    return r;
}

int32_t CorvixInterface::StopSampling() {
    // A stop from outside the delivery reads and delivers what the box holds once it stopped sampling (the
    // records it made up to the stop); a stop from inside a sample (a stop condition) ends the run there.
    const bool takeRest = std::exchange(sampling_, false) && !parsing_;
    ExecuteCommand(MakeCdb(corvix::kStopSampling), kDirNone, nullptr, 0);
    if (takeRest) ProcessData();
    ExecuteCommand(MakeCdb(corvix::kEchoTiming, {0, 0, 0, 0}), kDirNone, nullptr, 0);
    // Must follow ProcessData, because ParseRecords clears the flag when it begins. If the stop
    // came from inside a sample, the parse still running sees the flag as soon as SendSample
    // returns.
    driver_module::StopFlag() = 1;
    return 0;
}

// Reads block after block until the box has nothing more, then parses everything in one go,
// because a record may be split between two blocks.
int32_t CorvixInterface::ProcessData() {
    int held = 0;
    int request = corvix::kFirstRequest;
    uint8_t overflow = 0;
    // A box that failed gives nothing more at the stop.
    auto failed = [this](int code) {
        sampling_ = false;
        return code;
    };
    for (;;) {
        request = std::min(request, corvix::kLargestRequest);
        // Checked before the transfer, so a block and its trailer always fit in the buffer.
        if (request > corvix::kReceiveSize - held) return failed(corvix::kTooMuchData);
        // Each block starts right behind the valid bytes so far and overwrites the unused tail and
        // trailer of the previous one.
        uint8_t* at = receive_.data() + held;
        if (ExecuteCommand(corvix::ReadDataCdb(uint16_t(request)), kDirIn, at,
                           unsigned(request + corvix::kTrailerLength)) != 0)
            return failed(corvix::kNoData);
        // The trailer follows the requested length, not the valid length, even when the box had
        // fewer bytes to give.
        const corvix::Trailer t = corvix::ReadTrailer(at + request);
        overflow = t.overflow;
        // More valid bytes than were asked for: the transfer cannot be trusted.
        if (t.valid > request) return failed(corvix::kNoData);
        if (t.valid == 0) break;
        held += t.valid;
        // The next request asks for the amount the trailer reports as held; the loop start limits
        // it to kLargestRequest.
        request = t.held;
        if (request <= 0) break;
    }
    // Tells StopSampling that it is being called from inside a delivery and must not start another
    // read.
    parsing_ = true;
    const int r = ParseRecords(receive_.data(), held);
    parsing_ = false;
    // A parse error outranks a reported overflow.
    if (r != 0) return r;
    return overflow ? corvix::kOverflow : 0;
}

void CorvixInterface::SendSample(int id, double t, double v) {
    // An id of -1 means the channel has no record, and its value is dropped.
    if (!services_ || id < 0) return;
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = t;
    s.values[1] = v;
    services_->AddSample(table_.records[id].hostIndex, &s);
}

// Walks through the records; the upper four bits of the first byte give the type, which decides
// the length. A host callback can set the stop flag, so it is tested after samples are sent, and
// the rest of the data is then left undelivered.
int32_t CorvixInterface::ParseRecords(const uint8_t* bytes, int count) {
    std::atomic<int>& stop = driver_module::StopFlag();
    stop = 0;
    armedEcho_ = -1;
    int pos = 0;
    while (pos < count) {
        const uint8_t* b = bytes + pos;
        const int left = count - pos;
        switch (b[0] & 0xF0) {
            case corvix::kRecordSamples: {
                // A record cut off by the end of the data ends the parse without an error.
                if (left < recordLength_) return 0;
                // The time is taken before it advances, so the first sample record of a run is at
                // 0.
                const double t = currentTime_;
                currentTime_ += period_;
                const uint8_t* word = b + 1;
                for (int i = 0; i < analogCount_; ++i, word += 2) {
                    // Full scale is 10 V: a word of 32767 gives 10.0 and -32767 gives -10.0.
                    double v = int16_t(GetU16BigEndian(word)) * 10.0 / 32767.0;
                    const int g = analog_[i].gain;
                    // The output's readback is multiplied by its scale, undoing the division
                    // applied on output, while an amplified input is divided by its gain. With a
                    // factor of 10, 1 V read becomes 10 V on the output and 0.1 V on an input.
                    if (analog_[i].channel == 3) {
                        if (g > 1) v *= g;
                    } else if (g > 1) {
                        v /= g;
                    }
                    SendSample(analog_[i].id, t, v);
                    if (stop) return 0;
                }
                bool afterMarker = false;
                int markerCount = 0;
                for (int i = 0; i < digitalCount_; ++i, word += 2) {
                    const int c = GetU16BigEndian(word);
                    if (digital_[i] == -1) {
                        afterMarker = true;
                        // Holds the first count of a pair until the next word arrives.
                        markerCount = c;
                        continue;
                    }
                    if (afterMarker) {
                        // Both counts are widened to int first, so the difference can be negative:
                        // 7 then 10 gives 3, and 10 then 7 gives -3.
                        SendSample(digital_[i], t, double(c - markerCount));
                        afterMarker = false;
                    } else if (t > 0) {
                        // A plain counter delivers nothing at time 0; a pair does.
                        SendSample(digital_[i], t, double(c));
                    } else {
                        continue;
                    }
                    if (stop) return 0;
                }
                pos += recordLength_;
                break;
            }
            case corvix::kRecordLevels: {
                if (left < corvix::kLevelsRecordLength) return 0;
                const uint8_t levels = b[0] & 0x0F;
                // Bits that differ from the previous levels: from 0001 to 0011 leaves 0010, so
                // just plug 1 changed.
                const uint8_t changed = levels ^ lastLevels_;
                lastLevels_ = levels;
                lastStamp_ = GetU32BigEndian(b + 1);
                const int echoPlugs = echoMask_ << 1;
                // The echo line is the plug after the sensor's own. A change there with an echo
                // line high selects the sensor the next echo record belongs to: bit 1 means sensor
                // 0, bit 2 sensor 1, otherwise sensor 2.
                if ((changed & echoPlugs) && (levels & echoPlugs))
                    armedEcho_ = changed & 0x02 ? 0 : changed & 0x04 ? 1 : 2;
                for (int plug = 0; plug < 4; ++plug) {
                    const int bit = 1 << plug;
                    if (!(stateMask_ & changed & bit)) continue;
                    // Stamps count tenths of a millisecond: 12345 is 1.2345 s.
                    SendSample(timerIds_[plug], lastStamp_ * 0.0001, levels & bit ? 5.0 : 0.0);
                    if (stop) return 0;
                }
                pos += corvix::kLevelsRecordLength;
                break;
            }
            case corvix::kRecordEcho: {
                if (left < corvix::kEchoRecordLength) return 0;
                // An echo without a preceding level change has no sensor to go to and is skipped.
                // Its time is the stamp of that level record.
                if (armedEcho_ >= 0) {
                    // The count is unsigned: echoes beyond 32.767 ms stay right.
                    SendSample(echoIds_[armedEcho_], lastStamp_ * 0.0001, GetU16BigEndian(b + 1) * 0.000001);
                    // One level change admits one echo.
                    armedEcho_ = -1;
                    if (stop) return 0;
                }
                pos += corvix::kEchoRecordLength;
                break;
            }
            case corvix::kRecordFill: pos += corvix::kFillRecordLength; break;
            default:
                if (services_)
                    services_->ShowMessage(driver_module::Text(ct::kTextBadRecord).c_str(), 3, nullptr, nullptr);
                // The length of an unknown record is not known, so there is no way to find the
                // next one.
                return corvix::kNoData;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- single readings

int CorvixInterface::AnalogReading(int mask, int gain, double* value) {
    *value = 0.0;
    // Both adjustable inputs get the same gain, and the mask in the next command picks the
    // channel. StartSampling sends the stored gains again for a run that uses them.
    if (int r = ExecuteCommand(MakeCdb(corvix::kGains, {uint8_t(gain), uint8_t(gain)}), kDirNone, nullptr, 0)) return r;
    uint8_t reply[2] = {};
    if (int r = ExecuteCommand(MakeCdb(corvix::kSingleReading, {uint8_t(mask), 0}), kDirIn, reply, sizeof reply))
        return r;
    *value = int16_t(GetU16BigEndian(reply)) * 10.0 / 32767.0 / (gain > 1 ? gain : 1);
    return 0;
}

int CorvixInterface::InputState(uint8_t* levels) {
    *levels = 0;
    // Asks for no analog channel and all four plugs; the reply is one byte with a bit per plug.
    return ExecuteCommand(MakeCdb(corvix::kSingleReading, {0, 15}), kDirIn, levels, 1);
}

int CorvixInterface::EchoReading(int mask, double* value) {
    *value = 0.0;
    // The echo comes in on the plug after the sensor's own: sensor 0, mask 1, listens on mask 2.
    const uint8_t m = uint8_t(mask << 1);
    // Makes a short run of its own: configure, set timing and echo rate, start, wait, stop and
    // read one block. This replaces the channel configuration in the box, which StartSampling
    // sends afresh.
    if (int r = ExecuteCommand(MakeCdb(corvix::kChannelConfiguration, {0, m, 1, 0, m}), kDirNone, nullptr, 0)) return r;
    if (int r = ExecuteCommand(corvix::TimingCdb(100, 1, false), kDirNone, nullptr, 0)) return r;
    if (int r = EchoSetup(mask, 5)) return r;
    if (int r = ExecuteCommand(MakeCdb(corvix::kStartSampling, {1}), kDirNone, nullptr, 0)) return r;
    platform::Sleep(corvix::kEchoReadingWaitMs);
    ExecuteCommand(MakeCdb(corvix::kStopSampling), kDirNone, nullptr, 0);
    // Borrows the buffer of ProcessData, which is large enough for a block and its trailer.
    uint8_t* area = receive_.data();
    if (ExecuteCommand(corvix::ReadDataCdb(corvix::kFirstRequest), kDirIn, area,
                       corvix::kFirstRequest + corvix::kTrailerLength) != 0)
        return corvix::kNoData;
    const corvix::Trailer t = corvix::ReadTrailer(area + corvix::kFirstRequest);
    if (t.valid > corvix::kFirstRequest) return corvix::kNoData;
    int echoes = 0;
    for (int pos = 0; pos < t.valid;) {
        const int type = area[pos] & 0xF0, left = t.valid - pos;
        if (type == corvix::kRecordLevels) {
            // A level record cut short moves pos past the valid data, and the loop ends.
            pos += corvix::kLevelsRecordLength;
        } else if (type == corvix::kRecordEcho) {
            if (left < corvix::kEchoRecordLength) break;
            *value = GetU16BigEndian(area + pos + 1) * 0.000001;
            // The second echo is the one returned; the first serves only if no second arrives.
            if (++echoes == 2) return 0;
            pos += corvix::kEchoRecordLength;
        } else {
            *value = 0.0;
            return -1;
        }
    }
    // A record cut by the end of the data leaves the echo found so far; none at all is no reading.
    if (echoes == 0) return -1;
    return 0;
}

int32_t CorvixInterface::ReadValue(int32_t measurementId, SampleRecord* out) {
    out->valueCount = 1;
    out->values[0] = 0.0;
    double v = 0.0;
    // Two fixed ids are not in the table: -6 reads the output back and -2 gives the four plug
    // levels as 0 or 1. Other ids are looked up as channel records.
    if (measurementId == -6) {
        if (AnalogReading(8, 1, &v) != 0) return corvix::kNoData;
        out->values[0] = v;
        return 0;
    }
    if (measurementId == -2) {
        uint8_t levels = 0;
        // Set before the read, so that a failure still leaves four defined zeros.
        out->valueCount = 4;
        for (int i = 0; i < 4; ++i) out->values[i] = 0.0;
        if (InputState(&levels) != 0) return corvix::kNoData;
        for (int i = 0; i < 4; ++i) out->values[i] = levels & (1 << i) ? 1.0 : 0.0;
        return 0;
    }
    const ChannelRecord* r = table_.Get(measurementId);
    if (!r) return -1;
    int result = 0;
    if (r->kind == DriverChannelKind::Analog) {
        // Channel 3 is refused here, as the output has its own id above.
        if (r->channel < 0 || r->channel > 2) return -1;
        result = AnalogReading(1 << r->channel, gains_[r->channel], &v);
    } else if (r->kind == DriverChannelKind::Rate) {
        if (r->channel < 0 || r->channel > 2) return -1;
        result = EchoReading(1 << r->channel, &v);
    } else {
        // Counter, timer and dual-plug channels have no single reading; the caller gets 0.0 and
        // success.
        return 0;
    }
    if (result != 0) return corvix::kNoData;
    out->values[0] = v;
    return 0;
}

// ---------------------------------------------------------------- output

int32_t CorvixInterface::EnableSignalOutput(int32_t voltage, int32_t) {
    // The voltage acts as a switch: 0 removes the readback channel and any other value adds it.
    if (voltage == 0) {
        table_.Remove(DriverChannelKind::Analog, 3, services_);
        analogMask_ &= ~8;
        return 0;
    }
    bool isNew = false;
    const int id = table_.FindOrTake(DriverChannelKind::Analog, 3, &isNew);
    if (id < 0) return -1;
    if (!isNew) return 0;
    ChannelRecord& r = table_.records[id];
    channel_record::SetNames(r, ct::kTextOutput, ct::kTextOutputDescription);
    r.info.enabled = 1;
    r.info.sourceKey = 99;
    CopyDriverText(r.info.variableName, 32, u"outVoltage");
    r.info.dimensionCount = 0;
    FillTimeAxis(r, DriverChannelKind::Analog);
    SetVoltageAxis(r, 1);
    // From now on the readback counts as an analog channel for the shortest period, the record
    // layout and the configuration.
    analogMask_ |= 8;
    return table_.Announce(id, services_);
}

// Sends the level first and then amplitude 255, so an amplitude left from an earlier waveform does
// not stay in force.
int32_t CorvixInterface::SetOutputLevel(double volts) {
    const uint16_t code = corvix::LevelCode(Scaled(volts));
    if (ExecuteCommand(corvix::OutputLevelCdb(code), kDirNone, nullptr, 0) != 0) return corvix::kOutputFailed;
    return OutputResult(ExecuteCommand(MakeCdb(corvix::kOutputAmplitude, {255}), kDirNone, nullptr, 0));
}

int32_t CorvixInterface::SetOutputAmplitude(double volts) {
    const uint8_t a = corvix::AmplitudeByte(Scaled(volts));
    return OutputResult(ExecuteCommand(MakeCdb(corvix::kOutputAmplitude, {a}), kDirNone, nullptr, 0));
}

// Starts the output after setting the frequency, with the waveform and amplitude set before.
int32_t CorvixInterface::SetOutputFrequency(double hz) {
    if (ExecuteCommand(corvix::FrequencyCdb(corvix::TuningWord(hz)), kDirNone, nullptr, 0) != 0)
        return corvix::kOutputFailed;
    return OutputResult(ExecuteCommand(MakeCdb(corvix::kStartOutput), kDirNone, nullptr, 0));
}

int32_t CorvixInterface::SetOutputWaveform(int32_t code, double hz, double volts) {
    uint8_t table[corvix::kWaveformLength];
    // An unknown waveform code is refused before anything is sent, so the output in progress stays
    // as it is.
    if (!corvix::WaveformTable(code, table)) return DriverResult::OutOfRange;
    // Table, frequency and amplitude go out in this order, and the first failure ends the chain
    // before the start command.
    if (ExecuteCommand(MakeCdb(corvix::kWaveformTable), kDirOut, table, sizeof table) != 0 ||
        ExecuteCommand(corvix::FrequencyCdb(corvix::TuningWord(hz)), kDirNone, nullptr, 0) != 0 ||
        ExecuteCommand(MakeCdb(corvix::kOutputAmplitude, {corvix::AmplitudeByte(Scaled(volts))}), kDirNone, nullptr,
                       0) != 0)
        return corvix::kOutputFailed;
    return OutputResult(ExecuteCommand(MakeCdb(corvix::kStartOutput), kDirNone, nullptr, 0));
}

int32_t CorvixInterface::StopOutput() {
    return OutputResult(ExecuteCommand(MakeCdb(corvix::kStopOutput), kDirNone, nullptr, 0));
}

int32_t CorvixInterface::SetOutputScale(double factor) {
    // Below 1 (or not a number) the scale is 1: it divides every output volt.
    const double t = std::trunc(factor);
    // The cap keeps the conversion to int in range. A factor of 2.7 gives a scale of 2, used for
    // later output volts and for the readback in the next run.
    gains_[3] = t >= 1 ? int(std::min(t, 1000000.0)) : 1;
    return 0;
}

// ---------------------------------------------------------------- picture

int32_t CorvixInterface::BeginOutputPlacement() {
    // Preselects the output's connector, index 3, for DrawInterface until GetOutputConnector ends
    // the placement.
    placementMode_ = 3;
    candidate_ = 3;
    return 0;
}

int32_t CorvixInterface::GetOutputConnector(platform::Point* point, int32_t* kind) {
    // Ends the placement; the position is fixed, since the box has a single output connector.
    placementMode_ = 0;
    candidate_ = -1;
    *kind = 3;
    *point = kAnalogPoints[3];
    return 0;
}
