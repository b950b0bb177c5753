/*
 * Builds and checks the byte formats used with the Dorvix box: six-byte command blocks, the
 * identification answer, memory records, program and FPGA images, and waveform tables. Nothing is
 * kept between calls, and numbers wider than a byte are stored high byte first. The two image
 * readers work on text and report a failure with its line and reason through Fail. They clear
 * their output first and may leave part of it filled on failure, so the result is to be used only
 * after true.
 */
#include "dorvix/DorvixProtocol.h"

#include <cmath>
#include <cstring>

namespace dorvix {

namespace {

// Gives 0 to 15 for a digit in either case and -1 for anything else, which HexByte turns into a
// failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool HexByte(std::string_view text, size_t at, uint8_t* out) {
    // Both digits must lie inside the text; on failure *out is not written.
    if (at + 2 > text.size()) return false;
    const int hi = HexDigit(text[at]), lo = HexDigit(text[at + 1]);
    if (hi < 0 || lo < 0) return false;
    *out = uint8_t(hi * 16 + lo);
    return true;
}

// The next line of text (ended by LF, CR or CR LF) from *pos on; false at the end.
bool NextLine(std::string_view text, size_t* pos, std::string_view* line) {
    if (*pos >= text.size()) return false;
    size_t end = *pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    *line = text.substr(*pos, end - *pos);
    // CR and then LF are taken together, so CR LF ends one line. Two LF in a row still give an
    // empty line, which keeps the line numbers right.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    *pos = end;
    return true;
}

// Returns false in every case so that a caller can report and leave in one statement; error may be
// null.
bool Fail(ImageError* error, int line, std::string reason) {
    if (error) {
        error->line = line;
        error->reason = std::move(reason);
    }
    return false;
}

}  // namespace

Block MakeBlock(uint8_t op, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
    return Block{{op, b1, b2, b3, b4, b5}};
}

// The length takes 24 bits in bytes 2 to 4, so 32 becomes 00 00 20. Bits above the 24th are lost.
// BlockLength is the inverse.
Block LengthBlock(uint8_t op, uint8_t b1, uint32_t length) {
    return MakeBlock(op, b1, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0);
}

uint32_t BlockLength(const uint8_t block[6]) { return uint32_t(block[2]) << 16 | uint32_t(block[3]) << 8 | block[4]; }

// Copies the fixed-width fields at the offsets of a SCSI INQUIRY answer and adds the terminators
// they lack. A short answer returns false and leaves out untouched.
bool ParseIdentification(const uint8_t* answer, int count, Identification* out) {
    if (!answer || count < kIdentificationSize) return false;
    std::memcpy(out->vendor, answer + 8, 8);
    out->vendor[8] = 0;
    std::memcpy(out->product, answer + 16, 16);
    out->product[16] = 0;
    std::memcpy(out->revision, answer + 32, 4);
    out->revision[4] = 0;
    return true;
}

// Compares the full field widths, so the padding has to match too.
bool IsDorvix(const Identification& id) {
    return std::memcmp(id.vendor, kVendor, 8) == 0 && std::memcmp(id.product, kProduct, 16) == 0;
}

// On USB the revision must read U, two digits and a space, and the number must reach a minimum:
// U04 passes for the first variant but not for the second, which needs 5. The serial link wants an
// exact match of five bytes, one more than the four revision characters, so r must be readable up
// to its terminator.
bool IsCurrentRevision(const char* r, bool usbLink, bool secondVariant) {
    if (!usbLink) return std::memcmp(r, kSerialRevision, 5) == 0;
    if (r[0] != 'U' || r[1] < '0' || r[1] > '9' || r[2] < '0' || r[2] > '9' || r[3] != ' ') return false;
    const int number = (r[1] - '0') * 10 + (r[2] - '0');
    return number >= (secondVariant ? 5 : 3);
}

// One's complement of the byte sum modulo 256; no bytes at all give FF.
uint8_t RecordChecksum(const uint8_t* bytes, int count) {
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum = uint8_t(sum + bytes[i]);
    return uint8_t(~sum);
}

// Lays out a four-byte address, the data and a checksum. The sum starts from count + 5, the count
// byte an S3 record would carry, although that byte is not stored. For address 1000 hex and the
// single byte 41 hex, 06 + 10 + 41 is 57, so the last byte is A8.
std::vector<uint8_t> MemoryRecord(uint32_t address, const uint8_t* data, int count) {
    std::vector<uint8_t> record(size_t(count) + 5);
    record[0] = uint8_t(address >> 24);
    record[1] = uint8_t(address >> 16);
    record[2] = uint8_t(address >> 8);
    record[3] = uint8_t(address);
    if (count > 0) std::memcpy(&record[4], data, size_t(count));
    uint8_t sum = uint8_t(count + 5);
    for (int i = 0; i < count + 4; ++i) sum = uint8_t(sum + record[size_t(i)]);
    record[size_t(count) + 4] = uint8_t(~sum);
    return record;
}

// Keeps the S3 records of the text and passes over S0, S5 and S7 lines unchecked. An empty line or
// another type fails the whole image. minCount has to be at least 1, since the last counted byte
// is read as the checksum.
bool ParseProgramImage(std::string_view text, int minCount, int maxCount, std::vector<SRecord>* records,
                       ImageError* error) {
    records->clear();
    size_t pos = 0;
    std::string_view line;
    for (int number = 1; NextLine(text, &pos, &line); ++number) {
        if (line.size() < 2 || line[0] != 'S') return Fail(error, number, "not an S-record");
        const char type = line[1];
        if (type == '0' || type == '5' || type == '7') continue;
        if (type != '3') return Fail(error, number, std::string("S") + type + " records are not accepted");
        uint8_t count = 0;
        if (!HexByte(line, 2, &count)) return Fail(error, number, "the count is not a hex byte");
        if (count < minCount || count > maxCount)
            return Fail(error, number,
                        "count " + std::to_string(count) + " outside " + std::to_string(minCount) + " to " +
                            std::to_string(maxCount));
        // S, the type and the count take four characters, and each counted byte two more: count 6
        // needs 16. Characters beyond that are ignored.
        if (line.size() < 4 + 2 * size_t(count)) return Fail(error, number, "the line is shorter than its count");
        SRecord r;
        r.count = count;
        r.bytes.resize(count);
        for (size_t i = 0; i < count; ++i)
            if (!HexByte(line, 4 + 2 * i, &r.bytes[i])) return Fail(error, number, "a byte is not hex");
        // The checksum covers the count, the address and the data, but not itself.
        uint8_t sum = count;
        for (size_t i = 0; i + 1 < count; ++i) sum = uint8_t(sum + r.bytes[i]);
        if (uint8_t(~sum) != r.bytes[count - 1u]) return Fail(error, number, "bad checksum");
        records->push_back(std::move(r));
    }
    return true;
}

// Skips seven header lines, then packs each 0 or 1 character, first bit highest, and ignores all
// other characters. From there only LF advances the line number used in errors.
bool PackFpgaBits(std::string_view text, std::vector<uint8_t>* bytes, ImageError* error) {
    bytes->clear();
    size_t pos = 0;
    std::string_view line;
    int number = 0;
    while (number < 7 && NextLine(text, &pos, &line)) ++number;
    int bits = 0;
    uint8_t current = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '\n') ++number;
        if (c != '0' && c != '1') continue;
        current = uint8_t(current << 1 | (c == '1'));
        if (++bits == 8) {
            if (bytes->size() == kMaxFpgaBytes)
                return Fail(error, number + 1, "more than " + std::to_string(kMaxFpgaBytes) + " bytes");
            bytes->push_back(current);
            bits = 0;
            current = 0;
        }
    }
    if (bits > 0) {
        if (bytes->size() == kMaxFpgaBytes)
            return Fail(error, number + 1, "more than " + std::to_string(kMaxFpgaBytes) + " bytes");
        // Fills the unused low bits of the last byte with ones: a remainder of 101 becomes A0 | 1F
        // = BF.
        bytes->push_back(uint8_t(current << (8 - bits) | (0xFF >> bits)));
    }
    if (bytes->empty()) return Fail(error, number + 1, "no configuration bits");
    return true;
}

// Computes sample i of a period of 8192. Table 1 builds its sine from the first quarter alone:
// read forwards, backwards from 2048, and then both again negated. An unknown table gives silence.
int16_t WaveformSample(int table, int i) {
    auto sine = [](int n, double scale) { return int16_t(std::trunc(std::sin(n * kSineStep) * scale)); };
    switch (table) {
        case 1:
            if (i < 2048) return sine(i, 32767);
            if (i < 4096) return sine(4096 - i, 32767);
            if (i < 6144) return sine(i - 4096, -32767);
            return sine(8192 - i, -32767);
        case 2: return i < 4096 ? 32767 : -32768;
        case 3: return int16_t(i < 4096 ? -32768 + 16 * i : 32767 - 16 * (i - 4096));
        case 4: return int16_t(uint16_t(32768 - 8 * i));
        case 5: return int16_t(-32767 + 8 * i);
        case 6: return i < 4096 ? -32767 : 0;
        case 7: return int16_t(-4 * i);
        case 8: return int16_t(-32767 + 4 * i);
        default: return 0;
    }
}

void FillWaveformTable(int table, uint8_t out[kTableBytes]) {
    for (int i = 0; i < kTableSamples; ++i) {
        // The cast keeps the two's complement bits, so -32768 is stored as 80 00.
        const uint16_t v = uint16_t(WaveformSample(table, i));
        out[2 * i] = uint8_t(v >> 8);
        out[2 * i + 1] = uint8_t(v);
    }
}

// Only the low two bits of table - 1 are sent, so tables 1 to 4 give 0 to 3 and table 5 gives 0
// again.
void TableStoreBytes(int table, uint8_t* b1, uint8_t* b2) {
    *b1 = 0;
    *b2 = uint8_t((table - 1) & 3);
}

}  // namespace dorvix
