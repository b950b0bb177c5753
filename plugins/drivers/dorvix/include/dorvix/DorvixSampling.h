// The Dorvix box's sampling language, without any link: the set-up record and how a rate becomes the
// box's timing, the 32-byte set-up block, the output codes, and the parser of the sample stream (sample,
// level-change, echo-time and status frames) that hands each scaled sample to a sink.
#pragma once
#include <atomic>
#include <cstdint>

namespace dorvix {

// Results of the stream parser beside 0: the stream cannot go on (overflow status, block flag), or a
// byte that starts no frame.
inline constexpr int32_t kStreamEnded = 705, kBadStream = 711;

// The driver's I/O area: byte 0 a flag, bytes 1..3 the 24-bit byte count, the stream from byte 4.
inline constexpr int kStreamAreaSize = 8192;
inline constexpr int kStreamOffset = 4;
// Bytes a SCSI block carries, and the stream bytes inside it.
inline constexpr int kScsiBlockSize = 2048;
inline constexpr int kScsiStreamBytes = kScsiBlockSize - kStreamOffset;
// A poll of the USB queue and of a serial line takes at most this many stream bytes.
inline constexpr int kUsbPollBytes = 4092;
inline constexpr int kSerialPollBytes = 8188;

// Signal codes of the set-up block.
enum : int {
    kSignalA = 0,
    kSignalB = 1,
    kSignalC = 2,
    kSignalInternal3 = 3,
    kSignalCurrent = 4,
    kSignalVoltage = 5,
    kSignalInternal6 = 6,
    kSignalInternal7 = 7
};

struct SamplingSetup {
    double rate = 10.0;        // positive: samples per second; zero or negative: one sample every -rate seconds
    uint32_t basePeriod = 0;   // microseconds per tick
    uint32_t periodCount = 0;  // ticks per sample frame (0: no frames)
    uint8_t analogMask = 0;
    int gains[3] = {};
    int gain3 = 1;
    int outputScale = 1;
    uint8_t stateMask = 0, counterMask = 0;
    int triggerSource = 0;  // 0 off, 1 analog channel, 2 digital plug, 3 output voltage
    int triggerPosition = 0;
    int triggerChannel = 0;
    double triggerLevel = 0;
    int triggerCondition = 0;
    uint8_t echoMask = 0;
    uint16_t echoTriggerPeriod = 0;
    int twoPlugValues[3] = {};
    int internal6 = 0, internal7 = 0;
    int voltageReadback = 0, currentReadback = 0;
    int internal3 = 0;
};

// The base period and period count from the rate and the masks (integer divisions truncate).
void ComputeTiming(SamplingSetup* setup);
// 1 for gain 10, 2 for gain 100, 0 otherwise.
int GainCode(int gain);
// The gain factor of analog word `signal` (0..4: A, B, C, output current, output voltage).
int SignalGain(const SamplingSetup& setup, int signal);
// The 32-byte set-up block. `dualPlugRecords`: bit i when plug i (0..2) has a two-plug record. The
// trigger level's code is held to 16 bits.
void BuildSetupBlock(const SamplingSetup& setup, uint8_t dualPlugRecords, uint8_t out[32]);

// The echo trigger period of a rate: the rate held to 1..120 (not a number: 120), trunc(5000 / rate).
uint16_t EchoTriggerPeriod(double rate);
// Output codes: the steady level (-(V / scale) held to ±5, × 6553.4), the amplitude (V / scale held to
// 0..5, × 819.0) and the frequency in millihertz. A scale below 1 counts as 1.
int16_t LevelCode(double volts, int scale);
uint16_t AmplitudeCode(double volts, int scale);
uint32_t FrequencyMillihertz(double hertz);

// Where parsed samples go: target is the host index the driver keeps for the record.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual void Sample(int32_t target, double time, double value) = 0;
};

// The frame lists and timing of one run.
struct StreamLayout {
    struct Analog {
        int32_t target = -1;
        int signal = 0;  // 0..4 as in SignalGain
        int gain = 1;
    };
    struct Digital {
        int32_t target = -1;
        bool pairFirst = false;  // the first plug of a two-plug counter: its word is held back
    };
    Analog analog[5];
    int analogCount = 0;
    Digital digital[8];
    int digitalCount = 0;
    double framePeriod = 0;  // seconds
    uint32_t basePeriod = 0;
    uint8_t stateMask = 0;
    int32_t stateTarget[4] = {-1, -1, -1, -1};
    int32_t echoTarget[3] = {-1, -1, -1};

    int FrameLength() const { return 1 + 2 * (analogCount + digitalCount); }
};

// The parser's running state: the frame lists, the running time, the last digital levels, the bytes of
// a frame cut by the end of the last read (kept at the front of the stream area).
class StreamParser {
public:
    void Start(const StreamLayout& layout, uint8_t lastDigitalState);
    // Parses the block in `area` (kStreamAreaSize bytes; count in bytes 0..3, stream from byte 4, new
    // bytes after the leftover). With partialAllowed a cut frame is kept for the next call; without, it
    // is dropped (a SCSI block holds whole frames). The abort flag is cleared first and ends delivery
    // when a sample sets it. 0, kStreamEnded or kBadStream; nothing is allocated.
    int Parse(uint8_t* area, bool partialAllowed, SampleSink& sink, std::atomic<int>& abort);

    int Leftover() const { return leftover_; }
    uint8_t LastDigitalState() const { return lastState_; }
    void SetLastDigitalState(uint8_t state) { lastState_ = state; }
    const StreamLayout& Layout() const { return layout_; }

private:
    StreamLayout layout_;
    int leftover_ = 0;
    double time_ = 0;
    uint8_t lastState_ = 0;
};

// The frame length a first byte needs (0: not a frame type).
int FrameLength(uint8_t first, int sampleFrameLength);

}  // namespace dorvix
