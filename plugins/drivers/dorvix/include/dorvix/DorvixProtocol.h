// The Dorvix box's command language, without any link: the 6-byte command block, the identification
// answer, memory records, and the readers of the firmware texts the driver loads into the box (program
// images as S3 records, FPGA images as bit text) and the eight waveform tables of its generator.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvix {

// Operations (byte 0 of a block).
enum : uint8_t {
    kOpStart = 0x02,
    kOpStop = 0x05,
    kOpRead = 0x08,
    kOpWrite = 0x0A,
    kOpFrequency = 0x0D,
    kOpAmplitude = 0x0E,
    kOpWaveform = 0x0F,
    kOpStopOutput = 0x10,
    kOpLevel = 0x11,
    kOpIdentify = 0x12,
    kOpModel0 = 0x13,
    kOpStoreTable = 0x14,
    kOpModel2 = 0x15,
    kOpModel1 = 0x16,
    kOpFastRate = 0x17,
    kOpDiagnostic = 0x19,
};
// Byte 1 of a write (kOpWrite): which memory the record goes to.
enum : uint8_t { kModeLoader = 0x00, kModeFirmware = 0x20, kModeFpga = 0x40, kModeWaveform = 0x60, kModeSetup = 0x80 };
// Byte 1 of a read (kOpRead).
enum : uint8_t { kReadStream = 0x00, kReadReadings = 0x20 };
// Data phase of a command.
enum : int { kNoData = 0, kDataIn = 1, kDataOut = 2 };
// Single bytes of the serial boot loader and of the serial identification.
enum : uint8_t { kSerialIdentify = 0x01, kLoaderRecord = 0x02, kLoaderRun = 0x03 };

// Driver results of this model.
inline constexpr int32_t kNoBox = 702, kNoAnswer = 704, kOverflow = 705, kPortRefused = 709;

inline constexpr int kIdentificationSize = 36;
inline constexpr char kVendor[] = "VEDOVoza";
inline constexpr char kProduct[] = "Dorvix          ";  // 16 characters
inline constexpr char kSerialRevision[] = "D26 ";
// The boot loader's answer to 0x01.
inline constexpr char kLoaderAnswer[] = "Dorvix  ";

// Program images accepted as files are at most this long; FPGA images at most this many bytes (the slot
// less its length word).
inline constexpr size_t kMaxImageText = 64000;
inline constexpr size_t kMaxFpgaBytes = 8190;
inline constexpr uint32_t kFpgaSlotSize = 8192;

// The overflow status frame the USB reader leaves when its queue is full: fifteen bytes 0x62.
inline constexpr int kOverflowFrameSize = 15;
inline constexpr uint8_t kOverflowByte = 0x62;

struct Block {
    uint8_t bytes[6] = {};
};
// [op, b1, b2, b3, b4, b5].
Block MakeBlock(uint8_t op, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0, uint8_t b4 = 0, uint8_t b5 = 0);
// [op, b1, length as 24 bits big-endian, 0].
Block LengthBlock(uint8_t op, uint8_t b1, uint32_t length);
// The length a block carries in bytes 2..4.
uint32_t BlockLength(const uint8_t block[6]);

// The three texts of a 36-byte identification answer.
struct Identification {
    char vendor[9] = {};
    char product[17] = {};
    char revision[5] = {};
};
// False when fewer than 36 bytes came.
bool ParseIdentification(const uint8_t* answer, int count, Identification* out);
// Vendor and product compared in full.
bool IsDorvix(const Identification& id);
// On the USB link: "U", two digits, blank, the number at least 5 (second hardware variant) or 3;
// on every other link exactly "D26 ".
bool IsCurrentRevision(const char* revision, bool usbLink, bool secondVariant);

// The S-record checksum: ones' complement of the 8-bit sum of the bytes.
uint8_t RecordChecksum(const uint8_t* bytes, int count);
// One memory record: 4-byte address MSB first, the data, the checksum over the length byte L
// (= count + 5), the address and the data.
std::vector<uint8_t> MemoryRecord(uint32_t address, const uint8_t* data, int count);
// The data bytes the next record of a block carries when `remaining` bytes are left (L - 5).
inline int RecordDataCount(uint32_t remaining) { return remaining < 250 ? int(remaining) : 250; }

// Where a firmware text went wrong: the 1-based line and what was wrong with it.
struct ImageError {
    int line = 0;
    std::string reason;
};

// One S3 record: its count byte and the count bytes after it (address, data, checksum).
struct SRecord {
    uint8_t count = 0;
    std::vector<uint8_t> bytes;
};
// Reads a program image: types 0, 5 and 7 are skipped, type 3 is kept; every S3 record is checked
// (hex digits, a count from minCount to maxCount that the line holds, the checksum) before any is
// taken. False with *error naming the first bad line (a line that is not S0/S3/S5/S7 is bad too).
bool ParseProgramImage(std::string_view text, int minCount, int maxCount, std::vector<SRecord>* records,
                       ImageError* error);

// An FPGA image: seven header lines skipped, then each '0'/'1' is a bit, most significant first, the
// last byte filled with 1-bits; other characters are ignored. False when there are no bits or more
// than kMaxFpgaBytes bytes.
bool PackFpgaBits(std::string_view text, std::vector<uint8_t>* bytes, ImageError* error);

// The waveform tables: 8192 samples each, table 1..8.
inline constexpr int kTableSamples = 8192;
inline constexpr int kTableBytes = 2 * kTableSamples;
inline constexpr double kSineStep = 0.0007673650840254031;
int16_t WaveformSample(int table, int i);
// The table as the box takes it: samples most significant byte first.
void FillWaveformTable(int table, uint8_t out[kTableBytes]);
// Command bytes 1 and 2 of the store command after table 1..8.
void TableStoreBytes(int table, uint8_t* b1, uint8_t* b2);

}  // namespace dorvix
