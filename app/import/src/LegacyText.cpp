// Lines, records, values and the data block of the older text experiment.
#include "app/import/LegacyText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/DiskFile.h"

namespace legacytext {

// ---------------------------------------------------------------- lines

bool LineReader::Fill() {
    // Get asks for a refill only once the buffer is used up, so the reset of at_ below loses no
    // unread byte. After the end or an error the file is not read again.
    if (ended_ || failed_) return false;
    uint32_t got = 0;
    const int r = file_.Read(buffer_, sizeof buffer_, &got);
    if (r != DiskFile::kOk && r != DiskFile::kEndOfFile) {
        failed_ = true;
        return false;
    }
    // A short read is the end of the file (the file's end state is sticky: no further read).
    if (r == DiskFile::kEndOfFile) ended_ = true;
    at_ = 0;
    size_ = got;
    // Zero bytes count as the end even when the read reported success. Returning true here would
    // let Get take a stale byte from an empty buffer.
    if (got == 0) {
        ended_ = true;
        return false;
    }
    // All earlier bytes are consumed by now, so position_ is the offset at which this buffer
    // starts, and the sum is the offset read up to.
    if (onRefill) onRefill(position_ + got);
    return true;
}

int LineReader::Get() {
    if (at_ == size_ && !Fill()) return -1;
    ++position_;
    // The cast keeps a 0xFF byte at 255; as a signed char it would look like the -1 that marks the
    // end.
    return static_cast<unsigned char>(buffer_[at_++]);
}

bool LineReader::Next(std::string& line) {
    line.clear();
    if (damaged_) return false;
    for (;;) {
        const int c = Get();
        // A last line without a carriage return still counts as a line. After a read error the
        // part read so far is refused.
        if (c < 0) return !line.empty() && !failed_;
        // The flag outlives the call that returned at the carriage return, so the line feed of
        // "A\r\nB" is dropped here at the start of the next line. A line feed anywhere else stays
        // in the line as a character.
        if (c == '\n' && afterCr_ && line.empty()) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = false;
        if (c == '\r') {
            afterCr_ = true;
            return true;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != 0x1A) {
            // Text of an experiment never holds such a byte: what follows is not read as records.
            damaged_ = failed_ = true;
            // Get has already counted the byte, hence the step back by one.
            damagedAt_ = position_ - 1;
            return false;
        }
        line.push_back(static_cast<char>(c));
        if (line.size() == kMaxLine) return true;
    }
}

// out grows only as bytes arrive, so a huge count costs no more memory than the file has bytes. On
// false it holds what was there.
bool LineReader::ReadBytes(size_t count, std::string& out) {
    out.clear();
    // Bytes are taken raw here, and the flag must not make Next drop a line feed that follows the
    // block.
    afterCr_ = false;
    while (out.size() < count) {
        const int c = Get();
        if (c < 0) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Goes through Get rather than seeking, so position_ and onRefill stay right, and a count beyond
// the file stops at its end.
bool LineReader::Skip(uint64_t count) {
    afterCr_ = false;
    for (uint64_t i = 0; i < count; ++i)
        if (Get() < 0) return false;
    return true;
}

// ---------------------------------------------------------------- records and values

namespace {

// -1 for any other character. ParseRecord and ParseHexByte stop there, while DecodeHexLine takes
// it as 0.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value as a terminated string for the C conversions (bounded by the line length).
std::string Text(std::string_view v) { return std::string(v.substr(0, kMaxLine)); }

// A decimal integer; as scanf does, a value out of the target's range wraps into its width.
bool ParseSigned(std::string_view v, long long* out) {
    const std::string s = Text(v);
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    const long long x = std::strtoll(p, &end, 10);
    // No digit was found. Text behind the digits is ignored: "12ab" gives 12.
    if (end == p) return false;
    *out = x;
    return true;
}

}  // namespace

// The character at index 4 separates tag and value and is not checked: "0806 100" gives tag 0x0806
// and value "100". A line of four or five characters has an empty value.
bool ParseRecord(std::string_view line, uint16_t* tag, std::string_view* value) {
    if (line.size() < 4) return false;
    unsigned t = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexDigit(line[static_cast<size_t>(i)]);
        if (d < 0) break;  // "%04hX" stops at the first character that is no digit
        t = t * 16 + static_cast<unsigned>(d);
    }
    *tag = static_cast<uint16_t>(t);
    *value = line.size() > 5 ? line.substr(5) : std::string_view();
    return true;
}

// "40000" wraps to -25536 (40000 - 65536).
bool ParseShort(std::string_view v, int16_t* out) {
    long long x = 0;
    if (!ParseSigned(v, &x)) return false;
    *out = static_cast<int16_t>(x);
    return true;
}

bool ParseLong(std::string_view v, int32_t* out) {
    long long x = 0;
    if (!ParseSigned(v, &x)) return false;
    *out = static_cast<int32_t>(x);
    return true;
}

// The wider parse holds the whole unsigned range; "-1" wraps to 4294967295.
bool ParseULong(std::string_view v, uint32_t* out) {
    long long x = 0;
    if (!ParseSigned(v, &x)) return false;
    *out = static_cast<uint32_t>(x);
    return true;
}

bool ParseDouble(std::string_view v, double* out) {
    const std::string s = Text(v);
    char* end = nullptr;
    const double x = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return false;
    *out = x;
    return true;
}

// The second number is read from where the first one ended. With only one number the result is
// false, yet a has already been set.
bool ParsePair(std::string_view v, double* a, double* b) {
    const std::string s = Text(v);
    char* end = nullptr;
    const double x = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return false;
    char* end2 = nullptr;
    const double y = std::strtod(end, &end2);
    *a = x;
    if (end2 == end) return false;
    *b = y;
    return true;
}

// Only the first character counts, and blanks are not skipped: "01" is false, " 0" is true.
bool ParseFlag(std::string_view v, bool* out) {
    if (v.empty()) return false;
    *out = v[0] != '0';
    return true;
}

// Reads one or two digits after leading spaces: "A" gives 0x0A, "1F3" gives 0x1F, "5G" gives 5.
bool ParseHexByte(std::string_view v, uint8_t* out) {
    size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    unsigned x = 0;
    int digits = 0;
    for (; i < v.size() && digits < 2; ++i, ++digits) {
        const int d = HexDigit(v[i]);
        if (d < 0) break;
        x = x * 16 + static_cast<unsigned>(d);
    }
    if (digits == 0) return false;
    *out = static_cast<uint8_t>(x);
    return true;
}

bool ParseVersion(std::string_view v, int* major, int* minor, int* patch) {
    size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // The third part is optional: "2.1" succeeds and leaves patch as it was, so the caller
            // must preset it. "2" fails, though major is already set. Six digits at most per part
            // keep x within an int.
            if (i >= v.size() || v[i] != '.') return k >= 2;
            ++i;
        }
        const size_t start = i;
        int x = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9' && i - start < 6) x = x * 10 + (v[i++] - '0');
        if (i == start) return false;
        if (k == 0) *major = x;
        if (k == 1) *minor = x;
        if (k == 2) *patch = x;
    }
    return true;
}

int64_t TrailingNumber(std::string_view v) {
    size_t end = v.size();
    size_t start = end;
    while (start > 0 && v[start - 1] >= '0' && v[start - 1] <= '9') --start;
    if (start == end) return -1;
    int64_t x = 0;
    // The bound stops the loop before x can overflow; in a very long number the last digits are
    // left out.
    for (size_t i = start; i < end && x < (int64_t{1} << 40); ++i) x = x * 10 + (v[i] - '0');
    return x;
}

// out must have room for kMaxHexBytes. An odd last digit becomes the high half of its byte: "ABC"
// gives 0xAB, 0xC0.
size_t DecodeHexLine(std::string_view line, uint8_t* out) {
    const size_t chars = std::min(line.size(), kMaxHexLine);
    const size_t bytes = std::min((chars + 1) / 2, kMaxHexBytes);
    for (size_t i = 0; i < bytes; ++i) {
        const int hi = HexDigit(line[2 * i]);
        const int lo = 2 * i + 1 < chars ? HexDigit(line[2 * i + 1]) : 0;
        out[i] = static_cast<uint8_t>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
    }
    return bytes;
}

// ---------------------------------------------------------------- the data block

namespace {
// Packet numbers have their high byte first. Neither helper checks a length; Feed does so before
// each call.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
}  // namespace

// The high half of the first byte selects the packet type, the low half carries input levels or
// slot bits. A packet too short for its type is passed over with true, so it does not end the
// block.
bool RunDecoder::Feed(const uint8_t* bytes, size_t count) {
    if (count == 0) return true;
    const uint8_t type = bytes[0];
    const uint8_t* p = bytes + 1;
    const size_t left = count - 1;
    switch (type >> 4) {
        case 1: {  // analog frame
            const double t = frames_ * s_.period;
            ++frames_;
            size_t at = 0;
            // The factor, gap and count arrays have eight entries, whatever the settings say.
            const int analog = std::clamp(s_.analogSlots, 0, 8);
            const int digital = std::clamp(s_.digitalSlots, 0, 8);
            for (int i = 0; i < analog && at + 2 <= left; ++i, at += 2) {
                const auto raw = static_cast<int16_t>(Be16(p + at));
                // A full-scale raw value of 32767 becomes 10.0 before the slot's factor is
                // applied.
                sink_(Target::Analog, i, t, raw * 10.0 / 32767.0 * s_.analogFactor[i]);
            }
            for (int i = 0; i < digital && at + 2 <= left; ++i, at += 2) {
                const uint16_t c = Be16(p + at);
                // The slot before was stored earlier in this same pass, so the difference is
                // within one frame: counts 100 and 130 give 30. Other slots report their own
                // count, but not at time 0.
                if (s_.afterRotationalGap[i] && i > 0)
                    sink_(Target::Digital, i, t, static_cast<double>(c) - previousCount_[i - 1]);
                else if (t > 0)
                    sink_(Target::Digital, i, t, c);
                previousCount_[i] = c;
            }
            return true;
        }
        case 2: {  // digital state change
            if (left < 4) return true;
            const uint8_t now = type & 0x0F;
            const double t = Be32(p) * 0.0001;
            // state_ starts with all four inputs high, so the first packet shows a change only for
            // inputs that are low.
            const uint8_t changed = static_cast<uint8_t>(now ^ state_);
            state_ = now;
            lastStateTime_ = t;
            if (s_.motionSensor) {
                // A rising input 2, 3 or 4 selects motion slot 0, 1 or 2 for the next echo packet:
                // from 0x0B to 0x0F bit 2 rises, which is input 3 and slot 1. If several rise
                // together, the highest wins.
                for (int input = 2; input <= 4; ++input) {
                    const uint8_t bit = static_cast<uint8_t>(1u << (input - 1));
                    if ((changed & bit) && (now & bit)) motionSlot_ = input - 2;
                }
                return true;
            }
            for (int input = 0; input < 4; ++input) {
                const uint8_t bit = static_cast<uint8_t>(1u << input);
                if ((changed & bit) && (s_.stateMask & bit)) sink_(Target::State, input, t, (now & bit) ? 5.0 : 0.0);
            }
            return true;
        }
        case 3: {  // motion echo
            if (left < 2) return true;
            const auto echo = static_cast<int16_t>(Be16(p));
            // An echo takes the time of the last state packet, and its sign is dropped. Clearing
            // the slot lets one edge yield one sample; an echo without a pending edge is ignored.
            if (motionSlot_ >= 0) {
                sink_(Target::Motion, motionSlot_, lastStateTime_, std::fabs(static_cast<double>(echo)) * 0.000001);
                motionSlot_ = -1;
            }
            return true;
        }
        case 5: {  // timer
            if (left < 6) return true;
            const uint16_t value = Be16(p);
            const uint32_t ticks = Be32(p + 2);
            // Bit 0 overrides the others, then bit 1 goes before bit 2: type 0x54 gives slot 2,
            // 0x56 slot 1, 0x57 slot 0.
            int slot = (type & 2) ? 1 : (type & 4) ? 2 : 0;
            if (type & 1) slot = 0;
            sink_(Target::Motion, slot, ticks * s_.tickPeriod, value * 0.000001);
            return true;
        }
        // Accepted without producing samples, so that the block goes on.
        case 6: return true;
        default: return false;
    }
}

}  // namespace legacytext
