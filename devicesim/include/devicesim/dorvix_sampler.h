// The sampling side of the simulated Dorvix box: it takes the 32-byte set-up block (refused unless its
// checksum makes the byte sum 0xFF), and once started produces sample frames at the programmed timing
// (base period x period count) on the real clock (or one set for tests): the analog words in the order
// of the signal sequence (channels A..C a sine of the box's own time at the box's frequency and amplitude, 1 Hz
// and 1 V unless told, times the channel's gain: a run and a reading go on where the sine is, the output-voltage
// readback what the box's signal output puts out, the current readback 0), then one word per counting plug (its pulse
// count: one pulse a frame unless told otherwise per plug). With an analog trigger in the set-up (byte 17 the word's
// position + 1, byte 18 the condition: 1 rising, else falling, bytes 19..20 the level word) the frames start at the
// first sample whose word crosses the level that way (its time is the run's 0); until then the box sends no frames. A
// change of the scripted plug levels on a watched plug is a level frame with the time in 100 us units. With echo timing
// set up, an echo frame (the scripted echo time, default 1000 us, stamped in base-period ticks) comes every echo
// trigger period x 200 us, the first at the start. On a serial line, a stream faster than the line fills the box's
// 1024-byte send buffer: the box then sends the overflow status 0x62 and stops sampling. It answers the current
// readings (status 1 with the plug levels, or 5 with the echo time when echo timing is set up) and logs every output
// command.
//
// The signal output holds the level it was told (op 11, which also ends a waveform) or plays a waveform from
// its op 0F on (op 0E its amplitude, op 0D its frequency, both taking effect at once, the waveform going on
// where it is; op 10 ends it and the level is held again): by its number 0 sine, 1 square, 2 triangle, 3 ramp
// up, 4 ramp down, 5 positive square, 6 positive ramp up, 7 positive ramp down, each of the amplitude, the
// sine starting upwards from 0 V at the op 0F.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devicesim/device_record.h"

namespace devicesim {

class DorvixSampler {
public:
    // False (nothing changed) for a block that is not 32 bytes or whose checksum is wrong.
    bool TakeSetup(std::span<const uint8_t> block);
    void Start();
    // Volts of the channels' sine at gain 1.
    void SetAmplitude(double volts) { amplitude_ = volts; }
    // Cycles a second of the channels' sine.
    void SetFrequency(double hz) { frequency_ = hz; }
    // The pulses each counting plug (0..3) counts per frame.
    void SetPulsesPerFrame(const std::array<uint16_t, 4>& pulses) { pulses_ = pulses; }
    // The time in microseconds the sampler reads (the steady clock unless set). The box's own time counts
    // from its making on the steady clock, from 0 on a clock that is set.
    void SetClock(std::function<uint64_t()> clock) {
        clock_ = std::move(clock);
        bornUs_ = 0;
    }
    // Where the frames' values (channels "A", "B", "C", "out" and "signal<code>" in volts of the word, "plug<i>"
    // counts, "echo" in microseconds, "plugs" levels), the runs' starts and stops, the single readings and the
    // output commands ("output" level in volts, "amplitude" volts, "frequency" hertz, "waveform" number; a stop
    // of the output) are recorded, on the box's own time. A frame's values are recorded once its last byte has
    // reached the host (HandedOver): what the box still held when it went never reached the computer.
    void SetRecord(RecordSink sink) {
        record_ = sink;
        held_.SetSink(std::move(sink));
    }
    // The next `bytes` bytes of what Frames gave reached the host, or were lost on the way (a flushed queue).
    void HandedOver(size_t bytes) { held_.HandedOver(bytes); }
    void Lost(size_t bytes) { held_.Lost(bytes); }
    void Stop();
    bool Running() const { return running_; }
    static constexpr size_t kSendBuffer = 1024;
    static constexpr uint32_t kEchoUnitUs = 200;  // the echo trigger period counts these
    // The frames due since the last call, at most maxBytes (whole frames; the rest stay due).
    // lineBytesPerSecond: what the serial line carries (0 on USB and SCSI, which keep up).
    std::vector<uint8_t> Frames(size_t maxBytes, uint32_t lineBytesPerSecond = 0);
    // The 32-byte answer to op 08 / 0x20.
    std::vector<uint8_t> Reading() const;
    // Output commands (op 0D, 0E, 0F, 10, 11, 13, 15, 16): logged; op 11 sets the level held.
    void Output(const uint8_t block[6]);
    const std::vector<std::string>& OutputLog() const { return outputLog_; }
    double LevelVolts() const { return level_; }
    // What the signal output puts out at an instant of the box's own time (microseconds).
    double OutputVolts(uint64_t boxUs) const;
    int Setups() const { return setups_; }
    int BadSetups() const { return badSetups_; }
    // The plug levels (bits 0..3) the readings report; while sampling, a change on a watched plug is sent.
    void SetPlugLevels(uint8_t levels);
    // The echo time the box measures, in microseconds.
    void SetEchoMicroseconds(uint16_t us) { echoUs_ = us; }
    bool Overflowed() const { return overflowed_; }

private:
    std::vector<int> Signals() const;  // analog codes in conversion order
    double Volts(int code, double t) const;
    int Word(int code, uint64_t sample) const;
    // The sample an analog trigger fires on (0 without one); UINT64_MAX when it never fires.
    uint64_t TriggerSample() const;
    uint64_t NowUs() const;
    // The box's own time of an instant of the clock.
    uint64_t BoxUs(uint64_t clockUs) const { return clockUs - std::min(clockUs, bornUs_); }
    std::function<uint64_t()> clock_;
    uint64_t bornUs_ = NowUs();
    RecordSink record_;
    HeldRecord held_;  // the frames' values until their bytes reach the host
    uint64_t startUs_ = 0;
    double amplitude_ = 1.0;
    double frequency_ = 1.0;
    std::array<uint16_t, 4> pulses_ = {1, 1, 1, 1};
    bool running_ = false;
    uint64_t framesSent_ = 0;
    uint64_t firstSample_ = 0;  // the trigger's sample
    uint64_t echoesSent_ = 0;
    uint16_t echoUs_ = 1000;
    bool overflowed_ = false;
    std::vector<uint8_t> setup_ = std::vector<uint8_t>(32, 0);
    int setups_ = 0, badSetups_ = 0;
    double level_ = 0;
    // The waveform the output plays (-1: none, the level held), its amplitude and frequency, and its
    // phase (in cycles) at the box's time phaseUs_.
    int waveform_ = -1;
    double waveAmplitude_ = 0, waveHz_ = 0, phase_ = 0;
    uint64_t phaseUs_ = 0;
    // The phase moved on to the box's time `boxUs`, before a change of frequency.
    void CarryPhase(uint64_t boxUs);
    uint8_t plugLevels_ = 0;
    std::vector<uint8_t> levelFrames_;
    std::vector<std::string> outputLog_;
};

}  // namespace devicesim
