// The Brovix box's byte protocol, free of any line: command bytes, the identity reply, the channel and
// timing bytes of a run, trigger levels, S2 firmware records, and the record stream the box sends while
// sampling or uploading its log. Multi-byte numbers are big-endian.
#pragma once
#include <atomic>
#include <cstdint>

#include "datamodel/publishers/ZarvoDataServices.h"

namespace brovix {

// Commands.
inline constexpr uint8_t kCmdIdentify = 0x01, kCmdRecord = 0x02, kCmdRunProgram = 0x03, kCmdChannels = 0x11,
                         kCmdTiming = 0x12, kCmdTrigger = 0x13, kCmdDualPlug = 0x14, kCmdWriteSetup = 0x15,
                         kCmdReadSetup = 0x16, kCmdStart = 0x21, kCmdStop = 0x22, kCmdUploadDone = 0x25,
                         kCmdDataInfo = 0x26, kCmdSingle = 0x27, kCmdModel = 0x28, kCmdKeepAlive = 0x2A,
                         kCmdStartLogging = 0x2B, kCmdConnected = 0x2C, kCmdBlock = 0x2D;

// The model's identity: eight characters, then a four-character version, then "RAM" once the RAM
// program runs.
inline constexpr char kIdentity[] = "QK-1170 ";

// Driver results of this model.
inline constexpr int32_t kRedraw = 700, kNoConnector = 701, kNoBox = 702, kFirmwareFailed = 703, kNoData = 704,
                         kOverflow = 705, kPortRefused = 709, kInvalidData = 711, kRestarted = 716;

inline constexpr int kSetupSize = 3072;
inline constexpr int kLogSize = 51200;        // logged bytes, and the largest firmware text
inline constexpr int kAreaSize = 20000;       // receive and carry-over areas
inline constexpr int kPollBytes = 10000;      // new bytes per poll
inline constexpr int kBlockSize = 512;        // upload block
inline constexpr int kRecordBufferSize = 27;  // a parsed S2 record: count, then up to 26 bytes

// What an identity reply says.
struct IdentityReply {
    int answered = 0;
    int needsRam = 0;
    int needsPatch = 0;
    char model[9] = {};
    char version[5] = {};
};
// Judges the bytes read after 0x01 (count of them; the read failed; a framing error was seen).
IdentityReply JudgeIdentity(const uint8_t* reply, int count, bool readFailed, bool framingError);

// The 0x11 bytes: analog bits (A 1 or 2, B 4 or 8 by gain, C 0x10) and digital bits (timer plugs 0x04
// and 0x08, counting plugs 0x10 and 0x20, echo 0x80).
uint8_t AnalogBits(int analogMask, const int gains[3]);
uint8_t DigitalBits(int timerMask, int digitalMask, bool echo);

// Period count P (µs per tick) and prescale count S (ticks per sample) for a rate (positive: per second,
// else one sample every -rate s; whole parts). With a timer plug or echo sensor the tick is 100 µs.
struct Timing {
    uint32_t periodCount = 0;
    uint32_t prescale = 0;
};
Timing TimingFor(double rate, bool hundredMicroTick, bool anyChannel);
// The 0x12 command: the byte, P, S, the echo period and a zero (12 bytes).
void TimingCommand(uint8_t out[12], const Timing& t, uint16_t echoPeriod);

// A trigger level in counts: whole(value × 3276.7), held to 16 bits.
uint16_t LevelCount(double value);
// The 0x28 command's byte.
uint8_t ModelCommandByte(int a, int b);
uint8_t Sum8(const uint8_t* bytes, int count);

// The set-up read's reply: the bytes that follow the two count bytes (count + 1, the checksum last), or
// -1 when the count is negative or above 3072.
int SetupReplyLength(const uint8_t countBytes[2]);
// The set-up checksum: the two count bytes and the first n - 1 bytes, kept to 8 bits.
uint8_t SetupChecksum(const uint8_t countBytes[2], const uint8_t* bytes, int n);
// An upload block reply: exactly n data bytes and their 8-bit sum.
bool BlockReplyOk(const uint8_t* bytes, int got, int n);

// An S-record line into out (room for kRecordBufferSize): out[0] the count (address, data and checksum
// bytes), then those bytes; count 0 = nothing to send (S0, S5, S8). 0 for a line that is not a usable
// record: not 'S', another type, a count outside 5..26, a pair that is not hexadecimal, a line shorter
// than its count, or a checksum that does not match.
int ParseS2Record(uint8_t* out, const char* line);
// In a parsed record, puts rateCode in place of the rate byte 0x19 at address xx0223; the checksum stays.
// True when the byte was replaced.
bool PatchRateByte(uint8_t* record, uint8_t rateCode);

// The record stream, parsed into samples for the host.
struct StreamLayout {
    int analogCount = 0;
    int32_t analogIndex[3] = {};  // host indexes, in channel order
    int analogGain[3] = {1, 1, 1};
    int digitalCount = 0;  // 2 with a dual-plug sensor
    int32_t digitalIndex[2] = {};
    bool dualPlug = false;
    int32_t dualIndex = -1;
    bool echo = false;
    int32_t echoIndex = -1;
    int32_t timerIndex[2] = {-1, -1};  // -1: no timer on that plug
    double period = 0;                 // seconds per 0x1_ record
    uint32_t periodCount = 0;          // µs per echo stamp
    bool upload = false;               // a restart ends the pass with 716
};
struct StreamState {
    double currentTime = 0;
    uint8_t lastLevels = 0;
};
struct ParseOutcome {
    int used = 0;    // bytes parsed; the rest (an unfinished record) waits for the next pass
    int result = 0;  // 0, 705, 711 or 716
    bool restarted = false;
    bool invalid = false;  // an unknown record type (nothing is kept)
    bool stopped = false;  // the stop flag ended the pass (the rest is dropped)
};
int RecordLength(const StreamLayout& layout);
// Parses whole records from bytes; stopFlag is read after each sample.
ParseOutcome ParseRecords(const uint8_t* bytes, int count, const StreamLayout& layout, StreamState& state,
                          IZarvoDataServices* services, const std::atomic<int>* stopFlag);

}  // namespace brovix
