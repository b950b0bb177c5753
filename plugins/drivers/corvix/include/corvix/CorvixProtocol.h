// The Corvix box's SCSI protocol, free of any transport: the vendor command blocks (10 bytes,
// zero-filled, big-endian numbers), the read-data trailer, the data records, the output's level,
// amplitude and tuning-word codes, the echo timing, the eight waveform tables and the firmware's
// S-record text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvix {

// Opcodes.
enum : uint8_t {
    kInquiry = 0x12,
    kStartSampling = 0xC1,
    kStopSampling = 0xC2,
    kStartOutput = 0xC3,
    kStopOutput = 0xC4,
    kFirmware = 0xC7,
    kReadData = 0xD1,
    kSingleReading = 0xD3,
    kOutputLevel = 0xD4,
    kEchoControl = 0xD5,
    kTiming = 0xE1,
    kGains = 0xE2,
    kWaveformTable = 0xE4,
    kOutputFrequency = 0xE5,
    kOutputAmplitude = 0xE6,
    kEchoTiming = 0xE7,
    kChannelConfiguration = 0xE9,
    kDualPlugMode = 0xEA,
};
// C7's sub-commands.
inline constexpr uint8_t kFirmwareLoadRecord = 1, kFirmwareStartProgram = 2;

inline constexpr char kVendor[] = "VEDOVoza";
inline constexpr char kProduct[] = "QX-1180";
inline constexpr int kInquiryLength = 36;
inline constexpr int kTrailerLength = 5;
inline constexpr int kWaveformLength = 4096;
inline constexpr int kWaveformCount = 8;
inline constexpr size_t kFirmwareMaxBytes = 51200;
inline constexpr int kFirmwareLineSize = 256;

// A command block: 6 bytes for INQUIRY, 10 for the vendor commands.
struct Cdb {
    uint8_t bytes[10] = {};
    int length = 10;
};
Cdb InquiryCdb();
// The opcode followed by up to nine bytes.
Cdb MakeCdb(uint8_t opcode, std::initializer_list<uint8_t> rest = {});
Cdb ReadDataCdb(uint16_t length);
Cdb OutputLevelCdb(uint16_t code);
// E1: P, S and the flag byte (StartSampling sends 1 when S is not 0).
Cdb TimingCdb(uint32_t p, uint32_t s, bool flag);
Cdb FrequencyCdb(uint32_t tuningWord);

// The 5 bytes behind a D1 transfer's data.
struct Trailer {
    uint16_t valid = 0;    // valid data bytes in this transfer
    uint16_t held = 0;     // bytes the box still holds
    uint8_t overflow = 0;  // non-zero: the box's buffer overflowed
};
Trailer ReadTrailer(const uint8_t* bytes);
void WriteTrailer(uint8_t* bytes, const Trailer& trailer);

// Data records: the high nibble of the first byte is the type.
enum : uint8_t { kRecordSamples = 0x10, kRecordLevels = 0x20, kRecordEcho = 0x30, kRecordFill = 0x40 };
inline constexpr int kLevelsRecordLength = 5, kEchoRecordLength = 3, kFillRecordLength = 1;

// The output's level code for scaled volts: v = volts x 256 / 255 held to -5..5, then the bitwise
// complement of trunc((v + 5) x 6553.5), low 16 bits.
uint16_t LevelCode(double scaledVolts);
// The amplitude byte: scaled volts held to 0..5, trunc(v x 51).
uint8_t AmplitudeByte(double scaledVolts);
// The phase step of the box's 32-bit accumulator at 100 kHz: trunc(hz x 42949.67296), low 32 bits.
uint32_t TuningWord(double hz);
// The volts a level code stands for (the box's side of LevelCode).
double LevelVolts(uint16_t code);

// E7's timing bytes for an echo rate (held to 5..150): d = 4000 / rate in 250 µs steps, as A + 4 B.
struct EchoTiming {
    uint8_t a = 0, b = 0;
};
EchoTiming EchoTimingFor(double rate);

// The 4096-byte table of a waveform code 0..7; false for other codes.
bool WaveformTable(int code, uint8_t* out);

// One S2 record as the box takes it: C7 01 count, then count bytes (address, data, checksum).
struct FirmwareRecord {
    std::vector<uint8_t> bytes;
    int line = 0;
};
// Firmware text results.
inline constexpr int kFirmwareNoBuffer = -1, kFirmwareReadFailed = -2, kFirmwareNoText = -3, kFirmwareBadRecord = -4,
                     kFirmwareBadLine = -5, kFirmwareRefused = -6;
// Parses the whole text before anything is sent: S0, S5 and S8 lines are skipped, S2 lines become
// records; a line not starting with 'S' is -5, any other type, an S2 line whose count runs past the
// line, a non-hex digit or a bad checksum is -4. *badLine gets the 1-based line of a failure.
int ParseFirmwareText(const char* text, std::vector<FirmwareRecord>* records, int* badLine);
// Whether the record bytes (address, data, checksum) sum with their count to 0xFF.
bool FirmwareChecksumGood(uint8_t count, const uint8_t* bytes);

}  // namespace corvix
