// Simulated serial instruments as byte streams (pure: no port, no clock; the pty transport feeds them):
// the Ohaus balance, the Spectronic 20D spectrophotometer, and the gate event script of a photogate
// sensor that streams event records.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devicesim/device_record.h"
#include "platform/devices/pty.h"

namespace devicesim {

// A balance: commands end with a carriage return. "<n>A" prints a reading every n seconds (0: off),
// "<n>M" selects the unit (0 grams, 1 ounces), anything else is answered "ES". A silent balance
// takes bytes but prints and answers nothing (unplugged).
class BalanceModel {
public:
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes);
    // Moves time on (microseconds); returns the printed lines that fall due.
    std::vector<uint8_t> Advance(uint64_t nowUs);

    void SetMass(double grams) { grams_ = grams; }
    void SetSilent(bool silent) { silent_ = silent; }
    // A fixed text printed in place of the reading (without its line end); empty: the reading.
    void SetPrintText(std::string text) { printText_ = std::move(text); }
    int Unit() const { return unit_; }
    int AutoPrintSeconds() const { return autoSeconds_; }
    // Every command received, with the time it was complete (µs).
    const std::vector<std::pair<uint64_t, std::string>>& Commands() const { return commands_; }
    // The line printed now, with its line end.
    std::string PrintedLine() const;
    // Where the printed readings (in grams "g" or ounces "oz", at their print time) and the automatic
    // printing's start and stop are recorded.
    void SetRecord(RecordSink sink) { record_ = std::move(sink); }

private:
    void Command(const std::string& text, std::vector<uint8_t>& out);

    double grams_ = 12.34;
    bool silent_ = false;
    std::string printText_;
    int unit_ = 0;
    int autoSeconds_ = 0;
    uint64_t nowUs_ = 0;
    uint64_t nextPrintUs_ = 0;
    std::string pending_;
    std::vector<std::pair<uint64_t, std::string>> commands_;
    RecordSink record_;
};

// The spectrophotometer: "P" is answered with a 16-character line in the current mode; "T", "A",
// "C" and "F" switch the mode. A reading of 1999 or -1999 is sent as it stands (out of range). A silent
// instrument answers nothing (requests are still counted).
class Spec20DModel {
public:
    // nowUs: the time the bytes came (for the record).
    std::vector<uint8_t> Receive(std::span<const uint8_t> bytes, uint64_t nowUs = 0);
    // Where the readings sent are recorded: "value" in the mode's unit ("A", "T", "C" or "F") and "nm".
    void SetRecord(RecordSink sink) { record_ = std::move(sink); }

    void SetWavelength(int nm) { wavelength_ = nm; }
    void SetValue(double value) { value_ = value; }
    void SetSilent(bool silent) { silent_ = silent; }
    // Replies of another length (a broken instrument): the line is cut or padded before its line end.
    void SetLineLength(int length) { lineLength_ = length; }
    char Mode() const { return mode_; }
    int Requests() const { return requests_; }
    std::string Line() const;

private:
    int wavelength_ = 540;
    double value_ = 50.0;
    char mode_ = 'T';
    bool silent_ = false;
    int lineLength_ = 16;
    int requests_ = 0;
    RecordSink record_;
};

// The gate sequence a photogate sensor streams: changes at given times; every record (one per sample
// period) carries the gate bits in force and the counts of the latest change.
class GateScript {
public:
    struct Change {
        uint64_t timeUs;
        uint8_t bits;
        uint8_t count0, count1;
    };
    void Add(const Change& change);
    // The record of sample n of a stream with that period: [ticks of 2 µs (4), bits, count of gate 1,
    // count of gate 0], then zeros up to size.
    void AppendRecord(uint64_t n, uint32_t periodUs, uint16_t size, std::vector<uint8_t>& out) const;

private:
    std::vector<Change> changes_;  // in time order
};

// The instruments of a devicesim process on pseudo-terminals, listed under SERIALCOMM.
//   balance <COMn> [mass=<grams>]          spec20d <COMn> [nm=<n>] [value=<v>]
//   balance-set <COMn> mass=<grams>|silent=0|1
//   spec20d-set <COMn> nm=<n>|value=<v>|silent=0|1|length=<n>
class SerialInstruments {
public:
    SerialInstruments();
    ~SerialInstruments();
    // One command; false when the command is not one of these (*handled false) or is bad (*answer the
    // reason).
    bool Execute(const std::vector<std::string_view>& words, std::string* answer, bool* handled);
    std::vector<int> PtyFds() const;
    void Serve(uint64_t nowUs);
    std::string Status() const;
    // The record the instruments made from now on write to ("balance:COMn", "spec20d:COMn").
    void SetRecord(DeviceRecord* record) { record_ = record; }

private:
    struct Instrument;
    Instrument* Find(std::string_view port);
    std::vector<std::unique_ptr<Instrument>> instruments_;
    DeviceRecord* record_ = nullptr;
};

}  // namespace devicesim
