/*
 * Does the byte work between the driver and the box: it builds command bytes, judges replies by
 * length, text and checksum, decodes hexadecimal program records and turns the record stream into
 * samples. The line is not touched here; callers pass buffers in and do the sending and reading
 * themselves. What has to last from one piece of the stream to the next, the clock and the last
 * input levels, lives in the caller's StreamState. ParseRecords says how many bytes it used, and
 * the caller must put the rest in front of the next bytes, because a record can be split between
 * two reads.
 */
#include "brovix/BrovixProtocol.h"

#include <cmath>
#include <cstring>

#include "drivers/ByteText.h"

namespace brovix {

IdentityReply JudgeIdentity(const uint8_t* reply, int count, bool readFailed, bool framingError) {
    IdentityReply r;
    if (readFailed) {
        // A box at another speed shows itself through framing errors: it needs the patch (and then the
        // RAM program).
        if (framingError) r.answered = r.needsPatch = r.needsRam = 1;
        return r;
    }
    if (count < 12 || count > 16) return r;
    if (reply[0] != 'Q' || reply[1] != 'K') {
        r.answered = r.needsPatch = r.needsRam = 1;
        return r;
    }
    if (std::memcmp(reply, kIdentity, 8) != 0) return r;
    std::memcpy(r.model, reply, 8);
    std::memcpy(r.version, reply + 8, 4);
    r.answered = 1;
    if (count > 12) {
        // Only bytes that came count: 13 or 14 bytes cannot hold "RAM".
        r.needsRam = count >= 15 && std::memcmp(reply + 12, "RAM", 3) == 0 ? 0 : 1;
    } else {
        r.needsRam = 1;
        // Without the "RAM" mark the version decides on the patch: "1.02" has '1' first and '0'
        // third and needs it, "1.12" does not.
        r.needsPatch = r.version[0] == '1' && r.version[2] == '0' ? 1 : 0;
    }
    return r;
}

// Inputs 0 and 1 have two bits each, one for gain up to 1 and one for a higher gain; input 2 has a
// single bit and its gain is ignored. Mask 3 with gains 1 and 10 gives 0x01 | 0x08 = 0x09.
uint8_t AnalogBits(int analogMask, const int gains[3]) {
    uint8_t b = 0;
    if (analogMask & 1) b |= gains[0] <= 1 ? 0x01 : 0x02;
    if (analogMask & 2) b |= gains[1] <= 1 ? 0x04 : 0x08;
    if (analogMask & 4) b |= 0x10;
    return b;
}

uint8_t DigitalBits(int timerMask, int digitalMask, bool echo) {
    uint8_t b = 0;
    if (timerMask & 1) b |= 0x04;
    if (timerMask & 2) b |= 0x08;
    if (digitalMask & 1) b |= 0x10;
    if (digitalMask & 2) b |= 0x20;
    if (echo) b |= 0x80;
    return b;
}

// A positive rate means samples per second, a negative one seconds per sample; the period is
// periodCount * prescale microseconds. Rate 200 gives 5000 * 1, or 100 * 50 with the
// 100-microsecond tick, both 5 ms; rate -2 gives 2000000 * 1, which is 2 s. In the one-microsecond
// case slow rates are capped at the 32-bit limit, from -4295 on.
Timing TimingFor(double rate, bool hundredMicroTick, bool anyChannel) {
    Timing t;
    double r = std::trunc(rate);
    // NaN and infinity become 0 here, since converting them to an integer below would be
    // undefined.
    if (!std::isfinite(r)) r = 0;
    r = std::fmax(-4.0e5, std::fmin(r, 1.0e6));  // beyond these the counts leave 32 bits
    const int64_t whole = int64_t(r);
    if (!hundredMicroTick) {
        if (!anyChannel) return t;
        t.prescale = 1;
        if (whole > 0)
            t.periodCount = uint32_t(1000000 / whole);
        else
            t.periodCount =
                uint32_t(uint64_t(-whole) * 1000000 > 0xFFFFFFFFull ? 0xFFFFFFFFull : uint64_t(-whole) * 1000000);
        return t;
    }
    t.periodCount = 100;
    if (!anyChannel) return t;
    if (whole > 0)
        t.prescale = uint32_t(10000 / whole);
    else
        t.prescale = uint32_t(uint64_t(-whole) * 10000);
    return t;
}

void TimingCommand(uint8_t out[12], const Timing& t, uint16_t echoPeriod) {
    out[0] = kCmdTiming;
    PutU32BigEndian(out + 1, t.periodCount);
    PutU32BigEndian(out + 5, t.prescale);
    PutU16BigEndian(out + 9, echoPeriod);
    out[11] = 0;
}

// The inverse of the parser's scaling, where 32767 counts are 10 V: 2.5 V gives 8191.75 and so
// 8191. Negative levels become 0.
uint16_t LevelCount(double value) {
    const double c = std::trunc(value * 3276.7);
    if (!(c > 0)) return 0;  // NaN too
    return c >= 65535.0 ? uint16_t(65535) : uint16_t(c);
}

// The two low bits of a, inverted, land in bits 6 and 7 and those of b in bits 4 and 5; the low
// half stays 0. With a = 1 and b = 2 the result is 0xA0.
uint8_t ModelCommandByte(int a, int b) { return uint8_t(((~a) << 2 | (b & 3)) << 4); }

uint8_t Sum8(const uint8_t* bytes, int count) {
    uint8_t s = 0;
    for (int i = 0; i < count; ++i) s = uint8_t(s + bytes[i]);
    return s;
}

// The count is signed and leaves out the checksum, hence the one added: 00 10 gives 17, 00 00
// gives 1 for a lone checksum, and FF FF gives 0 and is refused.
int SetupReplyLength(const uint8_t countBytes[2]) {
    const int n = int16_t(GetU16BigEndian(countBytes)) + 1;
    return n >= 1 && n <= kSetupSize + 1 ? n : -1;
}

// Unlike the block checksum, this one takes in the two count bytes. Count 00 02 with data 05 07
// gives 14, and n is 3 there because it includes the checksum byte.
uint8_t SetupChecksum(const uint8_t countBytes[2], const uint8_t* bytes, int n) {
    return uint8_t(countBytes[0] + countBytes[1] + Sum8(bytes, n - 1));
}

bool BlockReplyOk(const uint8_t* bytes, int got, int n) { return got == n + 1 && Sum8(bytes, n) == bytes[n]; }

namespace {

bool BrovixHexPair(const char* text, uint8_t* out) {
    int v = 0;
    // A terminating zero fails as a digit, so a line cut short is not read beyond its end.
    for (int i = 0; i < 2; ++i) {
        const char c = text[i];
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v << 4 | d;
    }
    *out = uint8_t(v);
    return true;
}

}  // namespace

// Returns 1 for a usable line and 0 for a bad one; types 0, 5 and 8 are accepted but leave out[0]
// at 0, meaning no data. For "S20500000001F9" out becomes 05 00 00 00 01 F9: 5 + 1 = 6, and its
// complement is F9. With a count of up to 26, out needs 27 bytes.
int ParseS2Record(uint8_t* out, const char* line) {
    out[0] = 0;
    if (line[0] != 'S') return 0;
    const char type = line[1];
    if (type == '0' || type == '5' || type == '8') return 1;
    if (type != '2') return 0;
    uint8_t count = 0;
    if (!BrovixHexPair(line + 2, &count) || count < 5 || count > 26) return 0;
    uint8_t sum = count;
    for (int i = 0; i < count; ++i) {
        // A pair cut short or not hexadecimal spoils the record.
        if (!BrovixHexPair(line + 4 + 2 * i, &out[1 + i])) {
            out[0] = 0;
            return 0;
        }
        if (i + 1 < count) sum = uint8_t(sum + out[1 + i]);
    }
    if (uint8_t(~sum) != out[count]) {
        out[0] = 0;
        return 0;
    }
    out[0] = count;
    return 1;
}

// Expects a record as ParseS2Record leaves it. A count of at least 8 makes byte 7 a data byte and
// not the checksum. False means the record was left as it is, not that it is bad.
bool PatchRateByte(uint8_t* record, uint8_t rateCode) {
    // Address in bytes 1..3, data from byte 4; the fourth data byte is byte 7.
    if (rateCode == 0 || record[0] < 8 || record[2] != 0x02 || record[3] != 0x20 || record[7] != 0x19) return false;
    record[7] = rateCode;
    return true;
}

int RecordLength(const StreamLayout& layout) { return 2 * (layout.analogCount + layout.digitalCount) + 1; }

namespace {

void BrovixSample(IZarvoDataServices* services, int32_t index, double t, double v) {
    if (!services) return;
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = t;
    s.values[1] = v;
    services->AddSample(index, &s);
}

}  // namespace

// The upper half of a record's first byte tells its type. A record not yet complete ends the loop
// unused, so it is parsed again when the rest has come. The stop flag is looked at between samples
// because a sample's delivery can itself stop the run.
ParseOutcome ParseRecords(const uint8_t* bytes, int count, const StreamLayout& layout, StreamState& state,
                          IZarvoDataServices* services, const std::atomic<int>* stopFlag) {
    ParseOutcome o;
    int pos = 0;
    auto stopped = [&] { return stopFlag && stopFlag->load() != 0; };
    const int recordLength = RecordLength(layout);
    while (pos < count && !stopped()) {
        const uint8_t* b = bytes + pos;
        const int left = count - pos;
        const uint8_t type = b[0] >> 4;
        if (type == 0x1) {
            if (left < recordLength) break;
            // The record carries no time of its own: it gets the clock's value before the step, so
            // the first one is at 0.
            const double t = state.currentTime;
            state.currentTime += layout.period;
            int at = 1;
            for (int i = 0; i < layout.analogCount && !stopped(); ++i, at += 2) {
                double v = int16_t(GetU16BigEndian(b + at)) * 10.0 / 32767.0;
                if (layout.analogGain[i] > 1) v /= layout.analogGain[i];
                BrovixSample(services, layout.analogIndex[i], t, v);
            }
            if (layout.dualPlug) {
                const int first = GetU16BigEndian(b + at), second = GetU16BigEndian(b + at + 2);
                if (!stopped()) BrovixSample(services, layout.dualIndex, t, double(second - first));
            } else {
                // Counter values in the record at time 0 are passed over, while the dual-plug
                // difference above is delivered even then.
                for (int i = 0; i < layout.digitalCount; ++i, at += 2)
                    if (t > 0 && !stopped()) BrovixSample(services, layout.digitalIndex[i], t, GetU16BigEndian(b + at));
            }
            pos += recordLength;
        } else if (type == 0x2) {
            if (left < 5) break;
            const uint8_t levels = b[0] & 0x03;
            // Just the plugs whose level changed yield a sample. The levels are remembered even
            // when the echo sensor keeps them from being delivered.
            const uint8_t changed = levels ^ state.lastLevels;
            state.lastLevels = levels;
            const double t = GetU32BigEndian(b + 1) * 0.0001;
            if (!layout.echo) {
                for (int plug = 0; plug < 2; ++plug)
                    if ((changed >> plug & 1) && layout.timerIndex[plug] >= 0 && !stopped())
                        BrovixSample(services, layout.timerIndex[plug], t, (levels >> plug & 1) ? 5.0 : 0.0);
            }
            pos += 5;
        } else if (type == 0x5) {
            if (left < 7) break;
            // The stamp counts periods of periodCount microseconds: with 100, stamp 5000 is 0.5 s.
            // The echo itself is in microseconds, so 2900 is 0.0029 s.
            const uint16_t echo = GetU16BigEndian(b + 1);
            const uint32_t stamp = GetU32BigEndian(b + 3);
            if (layout.echo)
                BrovixSample(services, layout.echoIndex, double(layout.periodCount) * stamp * 0.000001,
                             echo * 0.000001);
            pos += 7;
        } else if (type == 0x6) {
            pos += 1;
            if (b[0] & 0x02) {
                o.used = count;  // nothing after an overflow is worth keeping
                o.result = kOverflow;
                return o;
            }
            if (b[0] & 0x08) {
                state.currentTime = 0;
                o.restarted = true;
                if (layout.upload) {
                    // Each logged run ends here: the host closes the run, the rest waits.
                    o.result = kRestarted;
                    o.used = pos;
                    return o;
                }
            }
        } else {
            // The length of an unknown record is not known, so the next one cannot be found and
            // the rest is dropped.
            o.used = count;
            o.invalid = true;
            o.result = kInvalidData;
            return o;
        }
    }
    if (stopped()) {
        o.stopped = true;
        // Counts the unread rest as used, so that nothing of a stopped run is carried over.
        o.used = count;
        return o;
    }
    o.used = pos;
    return o;
}

}  // namespace brovix
