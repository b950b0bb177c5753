// The older text experiment: groups of records that place classic sensors, set gains, rates and
// calibrations, restore the signal generator and the tool windows, keep-mode data, recorded runs (a
// hexadecimal data block), displays with their data, calculations and entered data. Every count
// read from the file only bounds how many lines are looked at; channels outside the interface's are
// skipped; negative sizes and skips are refused.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ImportRuns.h"
#include "app/import/ExperimentImport.h"
#include "app/import/LegacyText.h"
#include "base/DiskFile.h"
#include "base/LanguageResources.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/files/OpenProblem.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/store/DataStore.h"
#include "VeltrixTexts.h"

using namespace legacytext;

namespace {

// These ids also stand in kLegacySensors, except 1133, which no name there carries: it is placed
// only as the second part of the time-of-flight combinations in Sensors.
constexpr int kMotionSensor = 1130;
constexpr int kRotationalSensor = 1131;
constexpr int kPhotogate = 1128;
constexpr int kPhotogateTimer = 1133;

// One row of the name table. Several names may lead to the same id, so the table can be searched
// from name to id but not back.
struct LegacySensorName {
    const char* name;
    int id;
};
// The classic product's sensor names and the sensor types they became; a negative id places a
// combination of photogates, 0 has no counterpart.
constexpr LegacySensorName kLegacySensors[] = {
    {"Voltage Sensor", 128},
    {"Power Amplifier", 129},
    {"New Force Sensor", 130},
    {"Acceleration Sensor", 131},
    {"Light Sensor", 132},
    {"New Sound Sensor", 133},
    {"Magnetic Field Sensor", 134},
    {"Current Sensor", 135},
    {"Temperature Sensor", 136},
    {"Temperature Sensor (Type K)", 137},
    {"Temperature Sensor (RTD)", 138},
    {"pH Sensor", 139},
    {"Dissolved Oxygen Sensor", 140},
    {"Colorimeter", 142},
    {"Pressure Sensor (Absolute)", 143},
    {"Pressure Sensor (Differential)", 144},
    {"Low Pressure Sensor (Differential)", 145},
    {"Barometer", 146},
    {"EKG Sensor", 147},
    {"Heart Rate Sensor", 148},
    {"Respiration Sensor", 149},
    {"Conductivity Sensor", 141},
    {"Humidity Sensor", 153},
    {"Ion Selective Electrode", 155},
    {"User-Defined Sensor", 165},
    {"Force Sensor", 150},
    {"Rotational Dynamics Apparatus", 1137},
    {"Flow Rate Sensor", 1138},
    {"Sound Sensor", 128},
    {"IR Sensor", 160},
    {"UV Sensor", 164},
    {"Charge Sensor", 161},
    {"Depth Sensor", 162},
    {"Electrometer (Basic)", 163},
    {"Motion Sensor", 1130},
    {"Smart Pulley (Linear)", 1129},
    {"Photogate & Picket Fence", 1228},
    {"Photogate & Solid Object", 1128},
    {"Two Photogates", -2},
    {"Three Photogates", -3},
    {"Four Photogates", -4},
    {"Photogate Collision", 1128},
    {"Two Photogate Collision", -2},
    {"Rotational Sensor", 1131},
    {"Smart Pulley  (Rotational)", 1129},
    {"High Cap Rotational Dynamics", 1137},
    {"High Cap Geiger Counter", 1132},
    {"Drop Counter", 1139},
    {"Laser Switch & Solid Object", 1135},
    {"Free Fall Adapter", 1134},
    {"Photogate & Pendulum", 1128},
    {"Time Of Flight", -5},
    {"Time Of Flight (Two Photogates)", -6},
    {"Four-To-One Adapter", 1136},
    {"Geiger Counter", 1132},
    {"Logic Probe", 0},
};

// -1 for a name the table does not hold.
int LegacySensorId(std::string_view name) {
    // The comparison is exact, including case and spacing: "Smart Pulley  (Rotational)" has two
    // blanks before the bracket and matches only when the file has them too. The first matching
    // row wins.
    for (const LegacySensorName& s : kLegacySensors)
        if (name == s.name) return s.id;
    // The combinations start at -2 so that -1 stays free to mean an unknown name; Sensors tells
    // the two apart by that value.
    return -1;
}

// Turns the number in a display group's header into the class id text that FindDisplayPluginName
// is asked for. A null result makes Display step over the whole group. The numbers 520, 570 and
// 590 also decide which data blocks Display accepts.
const char16_t* LegacyDisplayClass(int id) {
    switch (id) {
        case 500: return u"{E306A375-7893-11D1-8169-00609730B9EA}";
        case 510: return u"{D04A0CF7-0631-11D2-9200-006008C60881}";
        case 520: return u"{9F5096D9-3082-11D2-83C7-006097DF6F3A}";
        case 540: return u"{1D3D2003-AD5E-11D1-918B-006008C60881}";
        case 570: return u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
        case 590: return u"{7B14A451-5C69-11D2-83DF-006097DF6F3A}";
        default: return nullptr;
    }
}

// The classic waveform codes and the signal generator's numbers.
constexpr int kWaveformMap[9] = {8, 0, 1, 2, 3, 4, 5, 6, 7};

// Widens byte by byte, so a byte keeps its value as a character: 0xB0 becomes U+00B0. The cast to
// unsigned char matters, since a negative char would otherwise be sign-extended to 0xFFB0. Text
// beyond `limit` is cut, and a zero byte ends the result early because the string is built from
// c_str().
WString Wide(std::string_view text, size_t limit = 1000) {
    std::u16string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i) out.push_back(static_cast<unsigned char>(text[i]));
    return WString(out.c_str());
}

// `room` counts the terminator and must be at least 1, or room - 1 would wrap to a huge size. With
// a room of 128, a text of 200 bytes is cut to 127 and dst[127] gets the zero.
void CopyCut(char16_t* dst, size_t room, std::string_view text) {
    size_t n = std::min(text.size(), room - 1);
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(text[i]);
    dst[n] = 0;
}

// A text into a 128-character field, cut to 127.
void Put(char16_t* dst, const WString& text) {
    const size_t n = std::min<size_t>(127, static_cast<size_t>(text.GetLength()));
    text.View().copy(dst, n);
    dst[n] = 0;
}

// Changes only the units of dimension `d`: the description is fetched, altered and handed back
// whole, so the name and limits already set there survive.
void SetUnits(Publisher* p, int d, const WString& units) {
    ChannelMeasurementInfo info = p->Dimension(d);
    info.numberFormat = nullptr;
    Put(info.units, units);
    p->SetDimension(d, &info);
}

// Reads the file once, front to back, straight into the data manager. Run takes the group headers
// and Group hands each one to a method that reads records until Line returns false. A group method
// must therefore consume its group to the end, or the rest would be taken for new headers. What
// one group learns for another travels through the members rate_ and motionMask_ and through the
// sensors placed on the port, so sensors have to come before the runs and displays that use them.
class LegacyReader {
public:
    // The manager and the file are held by reference and must outlive the reader. `port` is used
    // without a test for null, so the caller has to make sure of it; `pages` may be null, and the
    // window actions are then left out.
    LegacyReader(DataManager& dm, LegacyClassicPort* port, ImportPageHost* pages, DiskFile& file)
        : dm_(dm), port_(port), pages_(pages), in_(file) {}
    int Run(UiServices* ui);
    // Where the file turned out damaged (a byte no experiment text has), or -1.
    int64_t DamagedAt() const { return in_.Damaged() ? static_cast<int64_t>(in_.DamagedAt()) : -1; }

private:
    bool Line(uint16_t* tag, std::string_view* value);  // false at a group end, the end or an error
    void SkipGroup();
    void Group(uint16_t tag, const std::string& value);
    void Sensors();
    void Window(int kind);
    void KeepData();
    void RecordedRun();
    void Display(int id);
    void Calculations();
    void EnteredData();
    void Message(unsigned id, int kind);
    Publisher* FirstRaw(int key);
    Publisher* FirstOf(int key, bool (*accept)(Publisher*));
    Publisher* SignalOutput(char16_t unitsInitial);
    void PlaceOne(int sensorType, int kind, int channel, int* key, int* type);
    // Reads up to `count` lines of "%Lf %Lf" into the data set.
    void ReadPairs(DataStore* set, int64_t count);

    DataManager& dm_;
    LegacyClassicPort* port_;
    ImportPageHost* pages_;
    LineReader in_;
    // The one line buffer that the group methods share. The views that Line hands out refer to its
    // text, so a value has to be parsed or copied before the next line is read.
    std::string line_;
    // Samples per second, set by record 0x1002 in Calculations and used by Display to space
    // oscilloscope and FFT points. It stays 1.0 for displays that stand before that record.
    double rate_ = 1.0;
    // One bit for each digital channel on which a motion sensor was placed. RecordedRun only asks
    // whether it is non-zero, to set up the decoder.
    uint8_t motionMask_ = 0;
};

// Without UI services the message is dropped and the import goes on; no caller depends on it
// having been shown.
void LegacyReader::Message(unsigned id, int kind) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessageById(id, kind, nullptr, nullptr);
}

// The false result does not say why the group is over. Run finds out afterwards by asking
// in_.Failed().
bool LegacyReader::Line(uint16_t* tag, std::string_view* value) {
    if (!in_.Next(line_)) return false;
    return ParseRecord(line_, tag, value);
}

void LegacyReader::SkipGroup() {
    uint16_t tag = 0;
    std::string_view value;
    // The loop has no body because reading the records is all that is needed: it leaves the reader
    // at the next group header.
    while (Line(&tag, &value)) {
    }
}

// Walks the publishers under `key` in the manager's order and returns the first that `accept`
// takes. Key 0 means that no sensor is placed, so it is answered at once. `accept` is a plain
// function pointer, so a lambda passed here cannot capture anything.
Publisher* LegacyReader::FirstOf(int key, bool (*accept)(Publisher*)) {
    if (key == 0) return nullptr;
    for (Publisher* p = dm_.NextPublisher(nullptr, key); p; p = dm_.NextPublisher(p, key))
        if (accept(p)) return p;
    return nullptr;
}

// The raw data publisher of a placed sensor. It passes on the key 0 of an empty channel, so
// callers can give it the result of SensorKey unchecked.
Publisher* LegacyReader::FirstRaw(int key) {
    return FirstOf(key, [](Publisher* p) { return p->GetKind() == PublisherKind::RawData; });
}

// Finds the output by the first letter of the units on its value axis, in either case. `initial`
// must be a capital from A to Z: for 'V' the arithmetic gives 'v', so units of "V" and "volts"
// both match.
Publisher* LegacyReader::SignalOutput(char16_t initial) {
    const char16_t lower = static_cast<char16_t>(initial - u'A' + u'a');
    for (Publisher* p = dm_.NextPublisher(nullptr, SourceKey::SignalOutput); p;
         p = dm_.NextPublisher(p, SourceKey::SignalOutput)) {
        const char16_t c = p->Dimension(1).units[0];
        if (c == initial || c == lower) return p;
    }
    return nullptr;
}

// A line counts whether or not it parses, and also when `set` is null, so the reader stays in step
// with the file. With a count of 3 and an unreadable second line, three lines are consumed and two
// samples appended.
void LegacyReader::ReadPairs(DataStore* set, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        // A count larger than the file costs nothing: the loop ends at the first line that cannot
        // be read.
        if (!in_.Next(line_)) return;
        SampleRecord s{};
        s.valueCount = 2;
        if (ParsePair(line_, &s.values[0], &s.values[1]) && set) set->AppendSample(&s);
    }
}

// Places one sensor and reports the result to the caller. `key` and `type` may be null, as they
// are for the parts of a combination.
void LegacyReader::PlaceOne(int sensorType, int kind, int channel, int* key, int* type) {
    const int placed = port_->PlaceSensor(sensorType, kind, channel);
    if (key) *key = placed;
    // After a failed placement both key and type are 0, so the parameter and calibration records
    // that follow find no sensor to change.
    if (type) *type = placed ? sensorType : 0;
    if (placed && sensorType == kMotionSensor && kind == LegacyClassicPort::kDigital)
        motionMask_ |= static_cast<uint8_t>(1u << channel);
}

// The records work as a running state: a channel record sets the channel for what follows, a
// sensor record sets the sensor that later parameters and calibrations apply to. In the file's
// numbering 0 to 3 are the digital channels, 4 to 6 the analog ones, and 7 and 8 the voltage and
// current outputs.
void LegacyReader::Sensors() {
    int16_t channel = 0, parameter = 0;
    int key = 0, type = 0, placedChannel = 0;
    double points[4] = {};
    std::string units;
    uint16_t tag = 0;
    std::string_view value;
    auto validChannel = [&] { return channel >= 0 && channel <= 8; };
    while (Line(&tag, &value)) {
        switch (tag) {
            case 0x0101: ParseShort(value, &channel); break;
            case 0x0102: {
                if (channel != 7 && channel != 8) break;
                bool canVoltage = false, canCurrent = false, onVoltage = false, onCurrent = false;
                port_->GetOutputCapabilities(&canVoltage, &canCurrent);
                // The present state is read first so that switching on one output hands the other
                // back unchanged: for channel 7 the call is EnableOutput(true, onCurrent).
                port_->GetOutputState(&onVoltage, &onCurrent);
                if (channel == 7 ? canVoltage : canCurrent)
                    port_->EnableOutput(channel == 7 ? true : onVoltage, channel == 8 ? true : onCurrent);
                else
                    Message(veltrix_texts::kTextNoVoltageOutput, kMessageError);
                break;
            }
            case 0x0121:
            case 0x0141: {
                const bool digital = tag == 0x0121;
                // Analog channels are counted from 4 in the file and from 0 on the port, so
                // channel 5 becomes analog channel 1.
                const int ch = digital ? channel : channel - 4;
                const int kind = digital ? LegacyClassicPort::kDigital : LegacyClassicPort::kAnalog;
                // The range after the shift has to be tested as well: channel 7 is valid in
                // itself, but as an analog channel it becomes 3, above the last one, 2.
                if (!validChannel() || ch < 0 || ch > (digital ? 3 : 2)) break;
                const int id = LegacySensorId(value);
                // Forgets the previous sensor before the new one is tried. Otherwise, after an
                // unknown name, the following parameters would still change the sensor placed
                // before it.
                key = type = 0;
                if (id == 0 || id == -1) {
                    Message(veltrix_texts::kTextLegacyUnknownSensor, kMessageError);
                } else if (id > 0) {
                    PlaceOne(id, kind, ch, &key, &type);
                    // Kept for SetMotionRate, which addresses the sensor by its port channel,
                    // while the constants and calibrations go by `key`.
                    placedChannel = ch;
                } else if (id >= -4) {
                    // An id of -3 on digital channel 1 places photogates on channels 1, 2 and 3.
                    // No key is kept for a combination, so parameter records after it have no
                    // effect.
                    for (int i = 0; i < -id; ++i) PlaceOne(kPhotogate, kind, ch + i, nullptr, nullptr);
                } else if (id == -5) {
                    // Time of flight with one photogate: the gate on the named channel and the
                    // timer on the next.
                    PlaceOne(kPhotogate, kind, ch, nullptr, nullptr);
                    PlaceOne(kPhotogateTimer, kind, ch + 1, nullptr, nullptr);
                } else {
                    // What remains here is -6, the lowest id in the table: two photogates on
                    // neighbouring channels and the timer on the third.
                    PlaceOne(kPhotogate, kind, ch, nullptr, nullptr);
                    PlaceOne(kPhotogate, kind, ch + 1, nullptr, nullptr);
                    PlaceOne(kPhotogateTimer, kind, ch + 2, nullptr, nullptr);
                }
                break;
            }
            // Chooses which parameter the next 0x0123 record sets, so it has to come before that
            // record.
            case 0x0122: ParseShort(value, &parameter); break;
            case 0x0123: {
                double v = 0;
                // Needs a sensor placed by an earlier record of this group; without a key there is
                // nothing whose constant could be looked up.
                if (!key || !ParseDouble(value, &v)) break;
                const char16_t* constant = nullptr;
                if (type == kMotionSensor) {
                    // The rate is a setting of the port, not a calculator constant, so it goes
                    // there directly and `constant` stays null.
                    if (parameter == 0) port_->SetMotionRate(placedChannel, v);
                    if (parameter == 1) constant = u"speedOfSound";
                    if (parameter == 2) constant = u"calibrationDistance";
                } else if (type == kRotationalSensor) {
                    if (parameter == 0) constant = u"divisions";
                    // The comma keeps both assignments under the one condition: a file value of 50
                    // is stored as 0.5, and only for this parameter.
                    if (parameter == 1) constant = u"linearCalDistance", v *= 0.01;  // centimetres to metres
                    if (parameter == 2) constant = u"linearCalDivisions";
                }
                if (constant)
                    if (CalculatorConstant* c = dm_.FindConstant(key, WString(constant))) c->SetValue(v);
                break;
            }
            case 0x0142: {
                int16_t gain = 0;
                // Gains exist for the analog channels alone, so after the shift by 4 only the
                // file's channels 4 to 6 get through.
                if (validChannel() && channel - 4 >= 0 && channel - 4 <= 2 && ParseShort(value, &gain))
                    port_->SetGain(channel - 4, gain);
                break;
            }
            case 0x0143:
            case 0x0144:
            case 0x0145:
            // The tag itself gives the index: 0x0143 fills points[0] and 0x0146 fills points[3].
            case 0x0146: ParseDouble(value, &points[tag - 0x0143]); break;
            case 0x0147: units.assign(value); break;
            // This record closes a calibration and applies what the records before it collected,
            // so the four point values and the units must already have been read. Its own value is
            // the name, given to both the sensor description and the value axis.
            case 0x0148: {
                if (!key) break;
                // Only the first calibration under the key is changed. The four numbers are handed
                // over as two pairs, the first from 0x0143 and 0x0144, the second from 0x0145 and
                // 0x0146.
                if (CalibrationTransform* cal = dm_.NextCalibration(nullptr, key))
                    cal->SetPoints({points[0], points[1]}, {points[2], points[3]});
                if (Publisher* p = FirstRaw(key)) {
                    ChannelSensorInfo info = p->Description();
                    CopyCut(info.name, 128, value);
                    p->SetDescription(&info);
                    ChannelMeasurementInfo axis = p->Dimension(1);
                    axis.numberFormat = nullptr;
                    CopyCut(axis.name, 128, value);
                    CopyCut(axis.units, 128, units);
                    p->SetDimension(1, &axis);
                }
                break;
            }
            default: break;
        }
    }
}

// Handles the tool windows with one loop, since they share their tags: 800 is the signal
// generator, 820 a text window, 850 the setup and 900 the calculator. The cases test `kind`, so a
// record that belongs to another window is ignored. For any other kind the group is still read to
// its end.
void LegacyReader::Window(int kind) {
    int waveform = 0;
    double amplitude = 0, a = 0, b = 0;
    int16_t textSize = 0;
    int32_t skip = 0;
    uint16_t tag = 0;
    std::string_view value;
    while (Line(&tag, &value)) {
        switch (tag) {
            case 0x0205: {
                bool show = false;
                // A flag that does not parse leaves the window as it is instead of counting as
                // "hide".
                if (!ParseFlag(value, &show) || !pages_) break;
                if (kind == 800) {
                    bool canVoltage = false, canCurrent = false;
                    port_->GetOutputCapabilities(&canVoltage, &canCurrent);
                    // Only showing needs a voltage output. A request to hide passes without a
                    // message, and a refused request to show becomes a hide.
                    if (show && !canVoltage) {
                        Message(veltrix_texts::kTextNoVoltageOutput, kMessageError);
                        show = false;
                    }
                    pages_->ShowSignalGenerator(show);
                } else if (kind == 850) {
                    pages_->ShowSetupWindow(show);
                } else if (kind == 900) {
                    pages_->ShowCalculator(show);
                }
                break;
            }
            case 0x0401: {
                int16_t code = 0;
                // The range test guards the array index. Code 0 becomes waveform 8 and each code
                // from 1 to 8 becomes the number one lower, such as 3 to 2.
                if (kind == 800 && ParseShort(value, &code) && code >= 0 && code <= 8) waveform = kWaveformMap[code];
                break;
            }
            case 0x0402: {
                int16_t code = 0;
                // The amplitude is stored here in steps of 1/51: 255 gives 5.0 and 102 gives 2.0.
                // Record 0x0406 holds it as a plain number instead; if a file has both, the later
                // one counts.
                if (kind == 800 && ParseShort(value, &code)) amplitude = code / 51.0;
                break;
            }
            case 0x0406:
                if (kind == 800) ParseDouble(value, &amplitude);
                break;
            case 0x0403:
                if (kind == 800) ParseDouble(value, &a);
                break;
            case 0x0404:
                if (kind == 800) ParseDouble(value, &b);
                break;
            // The on/off record is what sends the settings to the generator, so waveform,
            // amplitude and the other two values must come before it. Whatever did not come keeps
            // its initial zero.
            case 0x0405: {
                bool on = false;
                if (kind == 800 && ParseFlag(value, &on) && pages_)
                    pages_->LoadSignalGeneratorLegacy(waveform, amplitude, a, b, on);
                break;
            }
            case 0x0501:
                if (kind == 820) ParseShort(value, &textSize);
                break;
            case 0x0502: {
                // The text follows this record as raw bytes, and its length comes from the earlier
                // 0x0501 record. A missing, zero or negative length is refused before the cast to
                // size_t, which would turn a negative one into a huge size.
                if (kind != 820 || textSize <= 0) break;
                std::string text;
                if (!in_.ReadBytes(static_cast<size_t>(textSize), text)) break;
                // back() is allowed because at least one byte was asked for and read. If the text
                // does not end in a carriage return, one more byte is taken, so that the next
                // record starts where it should.
                if (text.back() != '\r') {
                    std::string cr;
                    in_.ReadBytes(1, cr);
                }
                WorkbookPage* page = nullptr;
                dm_.CreateDisplay(WString(), nullptr, nullptr, nullptr, &page);
                // The full length is passed as the limit, since the default would cut the text at
                // 1000 characters. If no page came about, the bytes have been consumed all the
                // same and the following records are read normally.
                if (page && pages_) pages_->AddTextItem(page, Wide(text, text.size()), 5, 5, 150, 50);
                break;
            }
            case 0x0509:
                if (kind == 820) ParseLong(value, &skip);
                break;
            case 0x050A:
                // The length comes from the earlier 0x0509 record. Only a positive one is used, as
                // the cast would make an enormous distance of a negative one.
                if (kind == 820 && skip > 0) in_.Skip(static_cast<uint64_t>(skip));
                break;
            default: break;
        }
    }
}

// Reads the data of keep mode into one new manual publisher. The run number applies to the next
// data block, so 0x0705 has to stand before its 0x0704.
void LegacyReader::KeepData() {
    Publisher* keep = dm_.NewManualDataPublisher(false);
    // Without a publisher the group is still read through, or its records would be taken for group
    // headers.
    if (!keep) {
        SkipGroup();
        return;
    }
    // Switches keep mode on for the new publisher and hands back the prompt already in use, so
    // that one does not change.
    dm_.SetKeepMode(true, dm_.GetKeepPrompt(), keep);
    int64_t run = 0;
    uint16_t tag = 0;
    std::string_view value;
    while (Line(&tag, &value)) {
        switch (tag) {
            case 0x0701: keep->SetName(Wide(value, 127)); break;
            case 0x0702: {
                SetUnits(keep, 1, Wide(value, 127));
                break;
            }
            case 0x0705: run = TrailingNumber(value); break;
            case 0x0704: {
                int32_t count = 0;
                if (!ParseLong(value, &count) || count < 0) break;
                DataStore* set = nullptr;
                // With no valid run number `set` stays null, and ReadPairs then reads the lines
                // without storing them.
                if (run > 0 && run <= RunNumber::LastRun) keep->BeginDataSet(static_cast<uint32_t>(run), &set, nullptr);
                ReadPairs(set, count);
                // Listeners are told once, after the whole block, rather than for each sample.
                if (set) keep->NotifyDataSetChanged(set, nullptr);
                break;
            }
            default: break;
        }
    }
}

// Records before 0x0810 describe the run and how its frames are built; 0x0810 then uses them to
// decode the hexadecimal block that follows. The publishers come from the sensors already on the
// port, so the sensor group must have been read earlier.
void LegacyReader::RecordedRun() {
    int32_t bytes = 0;
    uint32_t run = 0, period = 0, multiplier = 1;
    uint8_t analogMask = 0, stateMask = 0, digitalMask = 0;
    int16_t gains[4] = {};
    uint16_t tag = 0;
    std::string_view value;
    while (Line(&tag, &value)) {
        switch (tag) {
            case 0x0802: ParseLong(value, &bytes); break;
            case 0x0804: ParseULong(value, &run); break;
            case 0x0806: ParseULong(value, &period); break;
            case 0x0807: ParseULong(value, &multiplier); break;
            case 0x0808: ParseHexByte(value, &analogMask); break;
            case 0x0809:
            case 0x080A:
            case 0x080B:
            // The gains are a packed list, not indexed by channel: 0x0809 fills gains[0], 0x080C
            // fills gains[3]. Which input a gain belongs to is settled when the slots are built
            // below.
            case 0x080C: ParseShort(value, &gains[tag - 0x0809]); break;
            case 0x080E: ParseHexByte(value, &stateMask); break;
            case 0x080F: ParseHexByte(value, &digitalMask); break;
            case 0x0810: {
                if (run == 0 || run > RunNumber::LastRun) {
                    // No run to fill: the block's lines are stepped over all the same.
                    int64_t skipped = 0;
                    uint8_t scratch[kMaxHexBytes];
                    // `bytes` counts decoded bytes, not characters or lines, so even a skipped
                    // block has to be decoded to find its end.
                    while (skipped < bytes && in_.Next(line_))
                        skipped += static_cast<int64_t>(DecodeHexLine(line_, scratch));
                    break;
                }
                EnsureImportedRun(dm_, run);
                dm_.BeginRunDataSets(run);
                RunDecoder::Settings s;
                // The file holds the period in millionths of a second. A period of 1000 with a
                // multiplier of 20 gives 0.02 s between samples, while the tick below leaves out
                // the multiplier and stays at 0.001 s.
                s.period = double(period) * double(multiplier) * 0.000001;
                s.tickPeriod = double(period) * 0.000001;
                s.stateMask = stateMask;
                s.motionSensor = motionMask_ != 0;
                // `analog` and `digital` are indexed by slot, packed in the order of the frame,
                // while `state` and `motion` are indexed by port channel and therefore start with
                // four empty entries.
                std::vector<Publisher*> analog, digital, state(4, nullptr), motion(4, nullptr);
                int gainAt = 0;
                // The order in which slots are filled has to match the frame: first the analog
                // channels in rising order, then the current output, then the voltage output. A
                // channel without a raw publisher takes up neither a slot nor a gain.
                for (int ch = 0; ch < 3; ++ch) {
                    Publisher* p = FirstRaw(port_->SensorKey(LegacyClassicPort::kAnalog, ch));
                    if (!p || analog.size() >= 8) continue;
                    const int g = gainAt < 4 ? gains[gainAt++] : 0;
                    // Sensor values are divided by their gain: 10 gives a factor of 0.1. A gain of
                    // 0 counts as 1, which also avoids dividing by zero. With sensors on channels
                    // 0 and 2 only, they use gains[0] and gains[1].
                    s.analogFactor[analog.size()] = g ? 1.0 / g : 1.0;
                    analog.push_back(p);
                }
                if (Publisher* amps = SignalOutput(u'A'); amps && analog.size() < 8) {
                    // The current output has a fixed factor and takes no gain from the list, so
                    // the voltage output after it gets the next unused one.
                    s.analogFactor[analog.size()] = 0.05;
                    analog.push_back(amps);
                }
                if (Publisher* volts = SignalOutput(u'V'); volts && analog.size() < 8) {
                    const int g = gainAt < 4 ? gains[gainAt++] : 0;
                    // Here the gain multiplies, unlike for the sensors: 10 gives a factor of 10.
                    s.analogFactor[analog.size()] = g ? g : 1.0;
                    analog.push_back(volts);
                }
                for (int ch = 0; ch < 4; ++ch) {
                    const int key = port_->SensorKey(LegacyClassicPort::kDigital, ch);
                    if (!key) continue;
                    // The publisher is stored under its channel, not appended, because the decoder
                    // reports state and motion values by that number.
                    if (port_->HasStateMeasurement(ch)) state[size_t(ch)] = FirstRaw(key);
                    if (port_->SensorType(LegacyClassicPort::kDigital, ch) == kMotionSensor)
                        motion[size_t(ch)] = FirstRaw(key);
                    const std::vector<WString> timings = port_->TimingMeasurements(ch);
                    const bool rotational = port_->SensorType(LegacyClassicPort::kDigital, ch) == kRotationalSensor;
                    for (const WString& name : timings) {
                        if (digital.size() >= 8) break;
                        // Each timing of a rotational sensor is preceded by an empty slot. For the
                        // first one in an empty list, slot 0 gets the null, afterRotationalGap[1]
                        // is set, and the publisher goes into slot 1. The limit of 7 leaves room
                        // for both entries within the 8 slots.
                        if (rotational && digital.size() < 7) {
                            digital.push_back(nullptr);
                            s.afterRotationalGap[digital.size()] = true;
                        }
                        Publisher* found = nullptr;
                        for (Publisher* p = dm_.NextPublisher(nullptr, key); p && !found; p = dm_.NextPublisher(p, key))
                            if (WString(p->Description().name) == name) found = p;
                        // Pushed even when no publisher has that name: the null holds the slot, so
                        // the measurements after it keep their numbers.
                        digital.push_back(found);
                    }
                }
                // The frame's layout follows the masks; slots without a publisher are read and dropped.
                s.analogSlots = std::popcount(analogMask);
                // The number of set bits is the number of slots: a mask of 0x05 gives 2. It may
                // differ from the size of the list built above, which is why slots are looked up
                // with a bounds test.
                s.digitalSlots = std::popcount(digitalMask);
                std::vector<Publisher*> touched;
                // Stores one decoded value. The publisher's data set for this run is begun only
                // when none exists yet, and a failure there drops the value. A null publisher
                // stands for a slot nobody reads.
                auto add = [&](Publisher* p, double t, double v) {
                    if (!p) return;
                    DataStore* set = p->FindDataSet(run);
                    if (!set && p->BeginDataSet(run, &set, nullptr) != 0) return;
                    if (!set) return;
                    SampleRecord sample{};
                    sample.valueCount = 2;
                    sample.values[0] = t;
                    sample.values[1] = v;
                    set->AppendSample(&sample);
                    // A publisher is listed once however many samples it gets, so the loop at the
                    // end of the block notifies it a single time.
                    if (std::find(touched.begin(), touched.end(), p) == touched.end()) touched.push_back(p);
                };
                // The callback captures the lists by reference and sorts each value by its target.
                // `slot` means a packed position for Analog and Digital and a port channel for
                // State and Motion.
                RunDecoder decoder(s, [&](RunDecoder::Target target, int slot, double t, double v) {
                    const auto at = [](const std::vector<Publisher*>& list, int i) {
                        return i >= 0 && size_t(i) < list.size() ? list[size_t(i)] : nullptr;
                    };
                    switch (target) {
                        case RunDecoder::Target::Analog: add(at(analog, slot), t, v); break;
                        case RunDecoder::Target::Digital: add(at(digital, slot), t, v); break;
                        case RunDecoder::Target::State:
                            if (Publisher* p = at(state, slot)) {
                                // A state measurement is enabled only when a value for it really
                                // arrives, and only if nothing subscribes to it yet.
                                if (p->CountSubscriptions() == 0) p->SetEnabled(1);
                                add(p, t, v);
                            }
                            break;
                        case RunDecoder::Target::Motion: add(at(motion, slot), t, v); break;
                    }
                });
                int64_t decoded = 0;
                uint8_t buffer[kMaxHexBytes];
                while (decoded < bytes && in_.Next(line_)) {
                    const size_t n = DecodeHexLine(line_, buffer);
                    // Progress is counted in decoded bytes, so the loop ends once the length from
                    // 0x0802 is reached. With a length of 0 no line is taken.
                    decoded += static_cast<int64_t>(n);
                    // At a packet the decoder does not know, the block ends there. The samples
                    // already stored stay, and their publishers are still notified below.
                    if (!decoder.Feed(buffer, n)) {
                        Message(veltrix_texts::kTextLegacyUnknownPacket, kMessageError);
                        break;
                    }
                }
                for (Publisher* p : touched) p->NotifyDataSetChanged(p->FindDataSet(run), nullptr);
                break;
            }
            default: break;
        }
    }
}

// Works in two stages. Up to record 0x09FF the records set the title and describe the inputs, and
// after it come the data blocks that belong to the display itself. Sensors, calculations, entered
// data and kept data have to exist already, since inputs are searched for among the publishers
// present.
void LegacyReader::Display(int id) {
    WorkbookPage* page = nullptr;
    WString name;
    const char16_t* classId = LegacyDisplayClass(id);
    // A number without a class, a class without a plugin and a failed creation all leave `page`
    // null, and the group is then stepped over.
    if (classId && FindDisplayPluginName(WString(classId), name))
        dm_.CreateDisplay(name, nullptr, nullptr, nullptr, &page);
    if (!page) {
        SkipGroup();
        return;
    }
    // One input while its records come in. `active` says that something has been collected and not
    // yet added; `runSet` says that a run was named, which makes a further run record start a
    // second input.
    struct Pending {
        bool active = false;
        int16_t type = 0, channel = 0;
        std::string measurement, run;
        bool runSet = false;
    } in;
    Publisher* firstInput = nullptr;
    // Resolves the collected input to a publisher, and perhaps a data set, and adds it to the
    // page. Calling it with nothing pending does nothing, so the end of an input and the end of
    // the settings may both call it.
    auto addInput = [&] {
        if (!in.active) return;
        // Only the flag is cleared. Type, channel and measurement remain, so that a further run of
        // the same input can be added without repeating them.
        in.active = false;
        Publisher* p = nullptr;
        DataStore* set = nullptr;
        const int64_t runNumber = TrailingNumber(in.run);
        if (in.type == 1) {
            if (in.channel >= 0 && in.channel <= 6) {
                // Digital channels 0 to 3 keep their number and analog ones lose 4, as in Sensors:
                // channel 6 is analog channel 2.
                const bool digital = in.channel <= 3;
                const int key = port_->SensorKey(digital ? LegacyClassicPort::kDigital : LegacyClassicPort::kAnalog,
                                                 digital ? in.channel : in.channel - 4);
                // Without a measurement the raw data is accepted even while disabled; with one,
                // the first enabled publisher that is not raw data is taken.
                if (in.measurement.empty())
                    p = FirstOf(key, [](Publisher* x) {
                        return x->GetKind() == PublisherKind::RawData || x->IsEnabled() != 0;
                    });
                else
                    p = FirstOf(key, [](Publisher* x) {
                        return x->GetKind() != PublisherKind::RawData && x->IsEnabled() != 0;
                    });
            } else if (in.channel == 7 || in.channel == 8) {
                p = SignalOutput(in.channel == 7 ? u'V' : u'A');
            }
            if (p && !p->IsEnabled()) p->SetEnabled(1);
        } else if (in.type == 2) {
            // The measurement was cut to 63 characters when it was read, and the calculation's
            // axis name has to equal that text exactly.
            const WString wanted = Wide(in.measurement, 63);
            for (Publisher* x = dm_.NextPublisher(nullptr, SourceKey::Calculation); x && !p;
                 x = dm_.NextPublisher(x, SourceKey::Calculation))
                if (WString(x->Dimension(1).name) == wanted) p = x;
        } else if (in.type == 3) {
            // For entered data the run text is the name of a data set, so it is compared as a
            // whole with the names that EnteredData gave.
            const WString wanted = Wide(in.run, 127);
            for (Publisher* x = dm_.NextPublisher(nullptr, SourceKey::EnteredData); x && !p;
                 x = dm_.NextPublisher(x, SourceKey::EnteredData))
                for (int n = 0; n < x->GetDataSetCount() && !p; ++n)
                    if (DataStore* ds = x->GetDataSet(n); ds && ds->GetName() == wanted) p = x, set = ds;
            if (!p) return;
            // Added here and left at once, because the lookup by run number below does not apply
            // to a data set found by its name.
            page->AddData(p, set);
            if (!firstInput) firstInput = p;
            return;
        } else if (in.type == 4) {
            p = dm_.GetKeepPublisher();
        }
        if (!p) return;
        if (!in.run.empty()) {
            // A named run must exist in the publisher, or the input is left out altogether. Only
            // an input with no run text is added with a null data set.
            set = runNumber > 0 ? p->FindDataSet(static_cast<uint32_t>(runNumber)) : nullptr;
            if (!set) return;
        }
        page->AddData(p, set);
        // The first input is remembered because a graph's own data, further down, takes over the
        // descriptions of its axes.
        if (!firstInput) firstInput = p;
    };
    uint16_t tag = 0;
    std::string_view value;
    bool settings = true;
    while (Line(&tag, &value)) {
        if (settings) {
            switch (tag) {
                case 0x0901:
                    if (pages_) pages_->SetPageTitle(page, Wide(value, 127));
                    break;
                // A record marks the input as pending, so one that has only a type or only a
                // channel is still tried when it is closed.
                case 0x090D: in.active = true, ParseShort(value, &in.type); break;
                case 0x0908: in.active = true, ParseShort(value, &in.channel); break;
                case 0x090C: in.active = true, in.measurement.assign(value.substr(0, 63)); break;
                case 0x090B:
                    // A second run for the same input: the pending one is added first, then the
                    // record goes on with the same type, channel and measurement. For a first run
                    // nothing is added yet.
                    if (in.active && in.runSet) addInput();
                    in.active = true;
                    in.run.assign(value.substr(0, 127));
                    in.runSet = true;
                    break;
                case 0x0907:
                    addInput();
                    in = Pending{};
                    break;
                case 0x09FF:
                    addInput();
                    // From here on the same loop reads data blocks; the settings tags no longer
                    // have any meaning.
                    settings = false;
                    break;
                default: break;
            }
            continue;
        }
        int32_t count = 0;
        // The value of a data record is the number of lines after it. A negative one is refused.
        if (!ParseLong(value, &count) || count < 0) continue;
        DataStore* set = nullptr;
        Publisher* made = nullptr;
        // A block is accepted only when both its tag and the display number fit: 0x0F4D for 570,
        // 0x0D02 for 590 and 0x0C46 for 520. WalkGroups tests the same pairs and has to be changed
        // together with this.
        if (tag == 0x0F4D && id == 570) {
            made = dm_.NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
            if (!made) continue;
            made->SetName(LoadResString(veltrix_texts::kTextLegacyGraphData));
            if (firstInput) {
                // The new publisher has a time-like and a value dimension, 0 and 1; both take
                // their description from the first input, so the data is labelled like what the
                // graph shows.
                for (int d = 0; d < 2; ++d) {
                    ChannelMeasurementInfo axis = firstInput->Dimension(d);
                    axis.numberFormat = nullptr;
                    made->SetDimension(d, &axis);
                }
            }
            ReadPairs(set, count);
        } else if ((tag == 0x0D02 && id == 590) || (tag == 0x0C46 && id == 520)) {
            const bool fft = tag == 0x0D02;
            made = dm_.NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
            if (!made) continue;
            made->SetName(LoadResString(fft ? veltrix_texts::kTextLegacyFftData : veltrix_texts::kTextLegacyScopeData));
            ChannelMeasurementInfo x = made->Dimension(0), y = made->Dimension(1);
            x.numberFormat = y.numberFormat = nullptr;
            const WString xName = LoadResString(fft ? veltrix_texts::kTextFrequency : veltrix_texts::kTextTime);
            const WString xUnits = LoadResString(fft ? veltrix_texts::kTextRateUnitHertz : veltrix_texts::kTextSeconds);
            const WString yName =
                LoadResString(fft ? veltrix_texts::kTextFitAmplitudeUnit : veltrix_texts::kTextVoltage);
            const WString yUnits = fft ? WString() : LoadResString(veltrix_texts::kTextVolts);
            Put(x.name, xName);
            Put(x.units, xUnits);
            Put(y.name, yName);
            Put(y.units, yUnits);
            x.upperLimit = 10, x.lowerLimit = 0, x.resolution = 0.0001, x.kind = fft ? 3 : 1;
            y.upperLimit = fft ? 1 : 10, y.lowerLimit = fft ? 0 : -10, y.resolution = 0.001, y.kind = 0;
            made->SetDimension(0, &x);
            made->SetDimension(1, &y);
            // FFT points spread over half the sample rate: at a rate of 1000 with 500 points the
            // step is 1000 / (2 * 500) = 1. The max keeps an empty block from dividing by zero.
            // Oscilloscope points are one sample period apart, 0.001 at that rate.
            const double step = fft ? rate_ / (2.0 * std::max<int32_t>(count, 1)) : 1.0 / rate_;
            for (int32_t k = 0; k < count; ++k) {
                if (!in_.Next(line_)) break;
                SampleRecord s{};
                s.valueCount = 2;
                // The position comes from the line number, not from the samples stored, so a line
                // that does not parse leaves a gap and does not shift the later points.
                s.values[0] = k * step;
                if (fft) {
                    if (!ParseDouble(line_, &s.values[1])) continue;
                } else {
                    int16_t raw = 0;
                    if (!ParseShort(line_, &raw)) continue;
                    // Full scale of a signed 16-bit value stands for 10: 32767 gives 10.0 and
                    // -32767 gives -10.0, matching the limits set on the axis.
                    s.values[1] = raw * 10.0 / 32767.0;
                }
                if (set) set->AppendSample(&s);
            }
        } else {
            continue;
        }
        if (made && set) page->AddData(made, set);
    }
}

// Builds calculations from the texts collected by 0x0601 to 0x0604 and also takes two settings of
// the whole experiment, the sample rate and the last run number.
void LegacyReader::Calculations() {
    std::string name, measurement, units, formula;
    uint16_t tag = 0;
    std::string_view value;
    while (Line(&tag, &value)) {
        switch (tag) {
            case 0x0601: name.assign(value); break;
            case 0x0602: measurement.assign(value); break;
            case 0x0603: units.assign(value); break;
            case 0x0604: formula.assign(value); break;
            // Creates the calculation, so its texts must come before it. A failed creation drops
            // just this one and reading goes on with the next record.
            case 0x06FF: {
                Calculation* c = nullptr;
                if (dm_.NewCalculation(&c, 1) != 0 || !c) break;
                // The formula uses the default limit of Wide and is cut at 1000 characters, while
                // the name is held to 127.
                c->SetFormula(Wide(formula));
                c->SetName(Wide(name, 127));
                ChannelMeasurementInfo axis = c->Dimension(1);
                axis.numberFormat = nullptr;
                CopyCut(axis.name, 128, measurement);
                CopyCut(axis.units, 128, units);
                c->SetDimension(1, &axis);
                c->SetSourceKey(SourceKey::Calculation);
                c->AssignVariableName();
                c->SetAlignmentMode(Calculation::kAlignByIndex);
                break;
            }
            case 0x1002: {
                uint32_t v = 0;
                // Zero is refused because the division below would make the rate infinite; a value
                // of 500 gives 2000. A refused record leaves both rate_ and the port as they were.
                if (!ParseULong(value, &v) || v == 0) break;
                rate_ = v > 999999 ? v * 0.000001 : 1000000.0 / v;
                port_->SetSampleRate(rate_);
                break;
            }
            case 0x1003: {
                uint32_t v = 0;
                if (ParseULong(value, &v)) dm_.SetLastRunNumber(v);
                break;
            }
            default: break;
        }
    }
}

// Record 0x2000 starts a new column, and the records after it apply to that column until the next
// one starts. Without a column they are read and have no effect.
void LegacyReader::EnteredData() {
    Publisher* column = nullptr;
    DataStore* set = nullptr;
    uint16_t tag = 0;
    std::string_view value;
    while (Line(&tag, &value)) {
        switch (tag) {
            case 0x2000:
                // Cleared first, so that after a failed creation the following pairs do not land
                // in the previous column.
                set = nullptr;
                column = dm_.NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
                if (set) set->SetName(Wide(value, 127));
                break;
            case 0x2001: {
                int32_t count = 0;
                // The lines are read even when `set` is null, which keeps the reader at the right
                // place in the file.
                if (ParseLong(value, &count) && count > 0) ReadPairs(set, count);
                if (column && set) column->NotifyDataSetChanged(set, nullptr);
                break;
            }
            case 0x2002:
                if (column) column->SetName(Wide(value, 127));
                break;
            case 0x2003:
                if (column) SetUnits(column, 1, Wide(value, 127));
                break;
            default: break;
        }
    }
}

// Sends a group to its method by the header's tag. `value` matters only for windows and displays,
// where it holds the number of the kind. Every branch reads up to the end of the group.
void LegacyReader::Group(uint16_t tag, const std::string& value) {
    switch (tag) {
        case 0x0000: {
            uint16_t t = 0;
            std::string_view v;
            // An older version gives a warning and nothing more: 2.1 warns, 2.3 does not, and the
            // import continues in both cases.
            while (Line(&t, &v)) {
                int major = 0, minor = 0, patch = 0;
                // Major and minor compare as a pair: 3.0 is newer than 2.3.
                if (t == 0x0001 && ParseVersion(v, &major, &minor, &patch) && (major < 2 || (major == 2 && minor < 3)))
                    Message(veltrix_texts::kTextLegacyOldVersion, kMessageWarning);
            }
            break;
        }
        case 0x0100: Sensors(); break;
        case 0x0200: {
            int16_t kind = 0;
            ParseShort(value, &kind);
            Window(kind);
            break;
        }
        case 0x0700: KeepData(); break;
        case 0x0800: RecordedRun(); break;
        case 0x0900: {
            int16_t id = 0;
            ParseShort(value, &id);
            Display(id);
            break;
        }
        case 0x1000: Calculations(); break;
        case 0x2000: EnteredData(); break;
        // An unknown group is read through so that its records are not mistaken for headers.
        default: SkipGroup(); break;
    }
}

// Walks the groups of an older text experiment as LegacyReader reads them (the counted lines of a data block,
// of pairs and of a display's data, the text blocks and skips of a text window), taking nothing from them, up
// to where the import would end. The file's damage is found where the import would find it, before anything
// is imported. False when a byte no experiment text has or a read error stops the walk (in.Failed()).
bool WalkGroups(LineReader& in) {
    std::string line;
    uint16_t tag = 0;
    std::string_view value;
    // The counterpart of LegacyReader::Line, with the same meaning of false. The walk is only
    // right while it consumes the same lines as the import, so a change to how a group reads its
    // data has to be made here as well.
    const auto record = [&] { return in.Next(line) && ParseRecord(line, &tag, &value); };
    // Steps over the lines that ReadPairs or the loop in Display would read.
    const auto lines = [&](int64_t count) {
        for (int64_t i = 0; i < count && in.Next(line); ++i) {
        }
    };
    while (record()) {
        // The header's tag has to be kept, because the inner loop overwrites `tag` with each
        // record.
        const uint16_t group = tag;
        int16_t header = 0;
        ParseShort(value, &header);
        // Declared inside the loop so that each group starts from fresh values, as the local
        // variables of Window and RecordedRun do.
        int16_t textSize = 0;
        int32_t skip = 0, bytes = 0;
        uint32_t run = 0;
        bool settings = true;
        while (record()) {
            int32_t count = 0;
            if (group == 0x0200 && header == 820) {
                if (tag == 0x0501) ParseShort(value, &textSize);
                if (tag == 0x0509) ParseLong(value, &skip);
                if (tag == 0x0502 && textSize > 0) {
                    std::string text;
                    // The order of the conditions matters: back() is reached only after a
                    // successful read of at least one byte. `text` may be reused for the extra
                    // byte, as its contents are not needed.
                    if (in.ReadBytes(static_cast<size_t>(textSize), text) && text.back() != '\r') in.ReadBytes(1, text);
                }
                if (tag == 0x050A && skip > 0) in.Skip(static_cast<uint64_t>(skip));
            } else if (group == 0x0700) {
                if (tag == 0x0704 && ParseLong(value, &count) && count >= 0) lines(count);
            } else if (group == 0x0800) {
                if (tag == 0x0802) ParseLong(value, &bytes);
                if (tag == 0x0804) ParseULong(value, &run);
                if (tag != 0x0810) continue;
                // A run's block ends at an unknown packet; the block of no run is stepped over whole.
                const bool decoded = run != 0 && run <= RunNumber::LastRun;
                // Default settings are enough here, because the callback throws the values away
                // and only the answer of Feed is of interest.
                RunDecoder decoder(RunDecoder::Settings{}, [](RunDecoder::Target, int, double, double) {});
                uint8_t buffer[kMaxHexBytes];
                for (int64_t taken = 0; taken < bytes && in.Next(line);) {
                    const size_t n = DecodeHexLine(line, buffer);
                    taken += static_cast<int64_t>(n);
                    // Stops where RecordedRun would stop, so both go on from the same line.
                    if (decoded && !decoder.Feed(buffer, n)) break;
                }
            } else if (group == 0x0900) {
                if (settings) {
                    settings = tag != 0x09FF;
                } else if (ParseLong(value, &count) && count >= 0 &&
                           ((tag == 0x0F4D && header == 570) || (tag == 0x0D02 && header == 590) ||
                            (tag == 0x0C46 && header == 520))) {
                    lines(count);
                }
            } else if (group == 0x2000) {
                if (tag == 0x2001 && ParseLong(value, &count) && count > 0) lines(count);
            }
        }
        // Tested after each group, since the inner loop ends in the same way at a group end and at
        // an error.
        if (in.Failed()) return false;
    }
    return !in.Failed();
}

// Returns 0 when the groups were read to their end and 1 when a read error or a damaged byte
// stopped them. What was imported before the stop stays in the data manager.
int LegacyReader::Run(UiServices* ui) {
    // Cancelling the progress has no effect: the experiment is read whole or up to a read error.
    if (ui)
        in_.onRefill = [ui](uint64_t at) { ui->StepProgress(static_cast<int>(std::min<uint64_t>(at, INT32_MAX)), 0); };
    uint16_t tag = 0;
    std::string_view value;
    // Group by group; a group end where a group header belongs ends the file.
    while (in_.Next(line_) && ParseRecord(line_, &tag, &value)) {
        // A copy is needed because the group's first read overwrites line_, to which `value`
        // refers.
        const std::string header(value);
        Group(tag, header);
        if (in_.Failed()) break;
    }
    return in_.Failed() ? 1 : 0;
}

}  // namespace

// Looks only at the first record, so it is quick but says nothing about the rest of the file.
// `problem` is set when the answer is false and left alone otherwise.
bool CheckLegacyTextFile(const WString& path, WString& problem) {
    DiskFile file;
    if (file.Open(path, false, false, kEncodingAnsi) != DiskFile::kOk) {
        problem = OpenFailureReason(file.LastOpenFailure());
        return false;
    }
    legacytext::LineReader in(file);
    std::string line;
    uint16_t tag = 0;
    std::string_view value;
    // Its four tag characters hexadecimal digits, naming a group.
    constexpr uint16_t kGroups[] = {0x0000, 0x0100, 0x0200, 0x0700, 0x0800, 0x0900, 0x1000, 0x2000};
    // The conditions depend on their order: the first four characters are examined only after
    // ParseRecord has accepted the line as a record.
    const bool header = in.Next(line) && ParseRecord(line, &tag, &value) &&
                        std::all_of(line.begin(), line.begin() + 4,
                                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
                        std::find(std::begin(kGroups), std::end(kGroups), tag) != std::end(kGroups);
    if (header) return true;
    // A damaged byte also counts as a failure of the reader, so it is singled out: such a file is
    // reported as not being of this kind, and only a true read error as unreadable.
    problem = LoadResString(in.Failed() && !in.Damaged() ? veltrix_texts::kTextLegacyReadError
                                                         : veltrix_texts::kTextNotLegacyFile);
    return false;
}

namespace {

// The read error of the older text experiment, with the file and what stopped the reading.
void TellReadError(UiServices* ui, const WString& path, const WString& why) {
    // Without a UI there is nobody to tell; the caller's return value still carries the failure.
    if (!ui) return;
    WString text;
    text.Format(u"%s\n\n%s: %s", LoadResString(veltrix_texts::kTextLegacyReadError).c_str(), path.c_str(), why.c_str());
    ui->ShowMessage(text, kMessageError, nullptr, nullptr);
}

// Why the reading stopped: the damaged byte (at >= 0) or a read error, in the text `damaged` or `unreadable`.
WString ReadErrorWhy(int64_t at, unsigned damaged, unsigned unreadable, uint64_t position) {
    // The position is turned into text first and then put into the message, so both resource texts
    // must expect a string and not a number.
    WString why, where;
    where.Format(u"%lld", static_cast<long long>(at >= 0 ? static_cast<uint64_t>(at) : position));
    why.Format(LoadResString(at >= 0 ? damaged : unreadable).c_str(), where.c_str());
    return why;
}

}  // namespace

int ImportLegacyTextExperiment(DataManager& dm, const WString& path, LegacyClassicPort* classic,
                               ImportPageHost* pages) {
    // The classic interface is selected before the connection is tested, so the choice remains in
    // the document even when the import ends for lack of an interface.
    if (ExperimentDocument* document = dm.GetDocument()) document->SelectInterfaceKind(kInterfaceClassic);
    UiServices* ui = GetUiServices();
    if (!classic || !classic->IsConnected()) {
        // A damaged file is named as damaged whichever interface is connected: its text is walked first.
        DiskFile file;
        // If the file cannot be opened here, the missing interface is what gets reported.
        if (file.Open(path, false, false, kEncodingAnsi) == DiskFile::kOk) {
            LineReader in(file);
            if (!WalkGroups(in)) {
                TellReadError(ui, path,
                              ReadErrorWhy(in.Damaged() ? static_cast<int64_t>(in.DamagedAt()) : -1,
                                           veltrix_texts::kTextLegacyDamagedAtUnopened,
                                           veltrix_texts::kTextLegacyUnreadableUnopened, in.Position()));
                // The result 1 stands for a file that could not be opened or read to its end, -1
                // for no connected classic interface, and 0 for an import that went through.
                return 1;
            }
        }
        if (ui) ui->ShowMessageById(veltrix_texts::kTextLegacyNoInterface, kMessageError, nullptr, nullptr);
        return -1;
    }
    DiskFile file;
    if (file.Open(path, false, false, kEncodingAnsi) != DiskFile::kOk) {
        TellReadError(ui, path, OpenFailureReason(file.LastOpenFailure()));
        return 1;
    }
    // The progress works with int, so the size is clamped: a file above 2 GB gets INT32_MAX as its
    // end and a negative size becomes 0. Run clamps the position in the same way, so the two stay
    // comparable.
    const int64_t size = file.GetSize();
    if (ui)
        ui->BeginProgress(LoadResString(veltrix_texts::kTextLegacyOpening), 0,
                          static_cast<int>(std::clamp<int64_t>(size, 0, INT32_MAX)), nullptr);
    // `file` is declared before the reader and so outlives it, as the reader keeps using it by
    // reference.
    LegacyReader reader(dm, classic, pages, file);
    const int r = reader.Run(ui);
    // The progress is closed before a read error is shown, so the message does not appear while it
    // is still running.
    if (ui) ui->EndProgress();
    if (r == 1)
        TellReadError(ui, path,
                      ReadErrorWhy(reader.DamagedAt(), veltrix_texts::kTextLegacyDamagedAt,
                                   veltrix_texts::kTextLegacyUnreadable, 0));
    return r;
}
