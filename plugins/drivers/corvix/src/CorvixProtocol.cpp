// The Corvix box's command blocks, codes, tables and firmware text.
#include "corvix/CorvixProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drivers/ByteText.h"

namespace corvix {

// This block is six bytes long, while the blocks MakeCdb builds keep the ten-byte default; byte 4
// tells the box how many identification bytes may come back.
Cdb InquiryCdb() {
    Cdb c;
    c.bytes[0] = kInquiry;
    c.bytes[4] = kInquiryLength;
    c.length = 6;
    return c;
}

Cdb MakeCdb(uint8_t opcode, std::initializer_list<uint8_t> rest) {
    Cdb c;
    c.bytes[0] = opcode;
    int i = 1;
    for (uint8_t b : rest)
        if (i < 10) c.bytes[i++] = b;
    return c;
}

Cdb ReadDataCdb(uint16_t length) {
    Cdb c = MakeCdb(kReadData);
    PutU16BigEndian(c.bytes + 1, length);
    return c;
}

Cdb OutputLevelCdb(uint16_t code) {
    Cdb c = MakeCdb(kOutputLevel);
    PutU16BigEndian(c.bytes + 1, code);
    return c;
}

// The two 32-bit values fill bytes 1-4 and 5-8 and the flag byte 9, so the block is full: (1000,
// 1, true) gives E1 00 00 03 E8 00 00 00 01 01.
Cdb TimingCdb(uint32_t p, uint32_t s, bool flag) {
    Cdb c = MakeCdb(kTiming);
    PutU32BigEndian(c.bytes + 1, p);
    PutU32BigEndian(c.bytes + 5, s);
    c.bytes[9] = flag ? 1 : 0;
    return c;
}

Cdb FrequencyCdb(uint32_t tuningWord) {
    Cdb c = MakeCdb(kOutputFrequency);
    PutU32BigEndian(c.bytes + 1, tuningWord);
    return c;
}

// Needs five readable bytes: two big-endian 16-bit counts, then the overflow byte. WriteTrailer
// lays them out the same way.
Trailer ReadTrailer(const uint8_t* bytes) { return {GetU16BigEndian(bytes), GetU16BigEndian(bytes + 2), bytes[4]}; }

void WriteTrailer(uint8_t* bytes, const Trailer& t) {
    PutU16BigEndian(bytes, t.valid);
    PutU16BigEndian(bytes + 2, t.held);
    bytes[4] = t.overflow;
}

namespace {
// NaN counts as the lower end.
double Held(double v, double lo, double hi) { return v >= lo ? std::min(v, hi) : lo; }
}  // namespace

// The code runs backwards: the highest voltage is 0x0000 and the lowest 0xFFFF. For 2.5 the
// stretched value is 2.5098, (2.5098 + 5) * 6553.5 truncates to 49215 (0xC03F), and its complement
// is 0x3FC0. Holding to -5..5 comes after the 256/255 stretch and keeps the result within 16 bits.
uint16_t LevelCode(double scaledVolts) {
    const double v = Held(scaledVolts * 256.0 / 255.0, -5.0, 5.0);
    const auto t = uint32_t(std::trunc((v + 5.0) * 6553.5));
    return uint16_t(~t & 0xFFFF);
}

double LevelVolts(uint16_t code) {
    const double v = double(uint16_t(~code)) / 6553.5 - 5.0;
    return v * 255.0 / 256.0;
}

// The hold comes before the cast, so the product stays in 0..255: 2 V becomes 102 (0x66), and 7 V
// becomes 255.
uint8_t AmplitudeByte(double scaledVolts) { return uint8_t(std::trunc(Held(scaledVolts, 0.0, 5.0) * 51.0)); }

// The factor is 2^32 / 100000, so 1000 Hz gives 42949672 (0x028F5C28) and 100000 Hz wraps to 0.
uint32_t TuningWord(double hz) {
    const double t = std::trunc(hz * 42949.67296);
    if (!std::isfinite(t)) return 0;
    // The value is reduced modulo 2^32 while still a double, since casting an out-of-range double
    // to uint32_t is undefined. fmod keeps the sign, so negative remainders are moved up by one
    // full turn.
    double low = std::fmod(t, 4294967296.0);
    if (low < 0) low += 4294967296.0;
    return uint32_t(low);
}

// The period in units of 0.25 ms is split over two bytes: up to 255 units go in a, and the rest,
// counted in fours and rounded up, in b. Rate 10 gives 400 units, so a = 255 and b = ceil(145 / 4)
// = 37. The lowest rate, 5, gives 800 units and b = 137, which still fits a byte.
EchoTiming EchoTimingFor(double rate) {
    const double d = 4000.0 / Held(rate, 5.0, 150.0);
    EchoTiming e;
    if (d > 255) {
        e.a = 255;
        e.b = uint8_t(std::ceil((d - 255) * 0.25));
    } else {
        e.a = uint8_t(std::ceil(d));
    }
    return e;
}

// The caller provides room for 4096 bytes. An unknown code returns false and leaves the buffer
// untouched.
bool WaveformTable(int code, uint8_t* out) {
    switch (code) {
        case 0: {
            const double step = 2 * 3.1415926535 / 4096;  // 0.001533980787841797
            // One quarter of the sine is computed and mirrored into the other three. The half-step
            // offset places the samples evenly around the peak and the zero crossing, so entries
            // 1023 and 1024 are equal and entries 0 and 2048 are 128 and 127.
            for (int k = 0; k < 1024; ++k) {
                const auto q = uint8_t(std::trunc(std::sin((k + 0.5) * step) * 127 + 128));
                out[k] = q;
                out[2047 - k] = q;
                out[2048 + k] = uint8_t(255 - q);
                out[4095 - k] = uint8_t(255 - q);
            }
            return true;
        }
        case 1:
            std::memset(out, 255, 2048);
            std::memset(out + 2048, 0, 2048);
            return true;
        case 2:
            for (int i = 0; i < 2048; ++i) out[i] = uint8_t(i >> 3);
            for (int k = 0; k < 2048; ++k) out[2048 + k] = uint8_t((2047 - k) >> 3);
            return true;
        case 3:
            for (int i = 0; i < 4096; ++i) out[i] = uint8_t(i >> 4);
            return true;
        case 4:
            for (int i = 0; i < 4096; ++i) out[i] = uint8_t((4095 - i) >> 4);
            return true;
        case 5:
            std::memset(out, 128, 2048);
            std::memset(out + 2048, 0, 2048);
            return true;
        case 6:
            for (int i = 0; i < 4096; ++i) out[i] = uint8_t((4095 - i) >> 5);
            return true;
        case 7:
            for (int i = 0; i < 4096; ++i) out[i] = uint8_t(i >> 5);
            return true;
        default: return false;
    }
}

// The bytes include the record's own checksum, which makes the low byte of the sum 0xFF: for
// S20801000001020304EC, 8 + 1 + 1 + 2 + 3 + 4 + 0xEC = 255.
bool FirmwareChecksumGood(uint8_t count, const uint8_t* bytes) {
    unsigned sum = count;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    return (sum & 0xFF) == 0xFF;
}

namespace {
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
}  // namespace

// On failure badLine holds the 1-based number of the offending line and records keeps what was
// parsed before it, so the result must be checked before the records are used.
int ParseFirmwareText(const char* text, std::vector<FirmwareRecord>* records, int* badLine) {
    records->clear();
    *badLine = 0;
    char line[kFirmwareLineSize];
    int number = 0;
    for (const char* next = ReadTextLine(line, sizeof line, text); next; next = ReadTextLine(line, sizeof line, next)) {
        ++number;
        *badLine = number;
        // A blank line has the terminator in its first place and fails here too.
        if (line[0] != 'S') return kFirmwareBadLine;
        const char type = line[1];
        // These lines are skipped by type alone; their counts and checksums are not examined.
        if (type == '0' || type == '5' || type == '8') continue;
        // The order matters: a lone "S" has the terminator as its type and is refused before the
        // characters after it are read.
        if (type != '2' || !IsHex(line[2]) || !IsHex(line[3])) return kFirmwareBadRecord;
        const uint8_t count = HexPairToByte(line + 2);
        // The count's pairs must lie within the line: nothing from beyond it goes to the box.
        const size_t length = std::strlen(line);
        // The count covers three address bytes, the data and the checksum, so 4 is the least. A
        // count of 8 needs 4 + 16 = 20 characters; anything after them on the line is ignored.
        if (count < 4 || 4 + size_t(count) * 2 > length) return kFirmwareBadRecord;
        FirmwareRecord r;
        r.line = number;
        r.bytes.resize(count);
        for (int i = 0; i < count; ++i) {
            const char* pair = line + 4 + 2 * i;
            if (!IsHex(pair[0]) || !IsHex(pair[1])) return kFirmwareBadRecord;
            r.bytes[size_t(i)] = HexPairToByte(pair);
        }
        if (!FirmwareChecksumGood(count, r.bytes.data())) return kFirmwareBadRecord;
        records->push_back(std::move(r));
    }
    *badLine = 0;
    return 0;
}

}  // namespace corvix
