/*
 * Turns sampling settings into the box's 32-byte set-up block, and the stream that comes back into
 * timed samples. For a run, ComputeTiming has to come before BuildSetupBlock, which copies the
 * periods it sets. Sample frames hold bare words, so the StreamLayout given to StreamParser must
 * list the signals in the order the block asks for them. The parser keeps its clock, the last plug
 * levels and the length of a cut frame from one Parse call to the next; Start resets them for each
 * run.
 */
#include "dorvix/DorvixSampling.h"

#include <cmath>
#include <cstring>

namespace dorvix {

namespace {

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// trunc(x) held to the 16-bit two's complement range (not a number: 0).
int16_t Clamp16(double x) {
    if (std::isnan(x)) return 0;
    const double t = std::trunc(x);
    if (t > 32767.0) return 32767;
    if (t < -32768.0) return -32768;
    return int16_t(t);
}

// trunc(rate) as a count, held so the divisions below stay defined.
int64_t WholeRate(double rate) {
    if (std::isnan(rate)) return 0;
    const double t = std::trunc(rate);
    if (t > 1e9) return 1000000000;
    if (t < -1e9) return -1000000000;
    return int64_t(t);
}

}  // namespace

// Periods are in microseconds. A positive rate is frames per second, a negative one seconds per
// frame. With analog or counter signals alone, one base period is one frame: 50 gives 20000 and -2
// gives 2000000. Plug events need a fixed base of 100, so the frame becomes a count of those: 50
// gives 200.
void ComputeTiming(SamplingSetup* s) {
    const bool framed = (s->analogMask & 7) || s->voltageReadback || s->currentReadback || s->counterMask;
    const int64_t r = WholeRate(s->rate);
    if (s->stateMask == 0 && s->echoMask == 0) {
        if (!framed) {
            s->basePeriod = 0;
            s->periodCount = 0;
            return;
        }
        s->periodCount = 1;
        // A positive rate below 1 truncates to 0: one frame a second rather than a division by zero.
        s->basePeriod = r > 0 ? uint32_t(1000000 / r) : uint32_t(r == 0 && s->rate > 0 ? 1000000 : -r * 1000000);
        return;
    }
    s->basePeriod = 100;
    if (!framed)
        s->periodCount = 0;
    else
        s->periodCount = r > 0 ? uint32_t(10000 / r) : uint32_t(r == 0 && s->rate > 0 ? 10000 : -r * 10000);
}

// Gains other than 10 and 100 count as 1.
int GainCode(int gain) { return gain == 10 ? 1 : gain == 100 ? 2 : 0; }

// The signals are numbered like the analog channels: 0 to 2 are inputs, 3 the current readback and
// 4 the voltage readback, whose factor is the output scale.
int SignalGain(const SamplingSetup& s, int signal) {
    switch (signal) {
        case 0:
        case 1:
        case 2: return s.gains[signal];
        case 3: return s.gain3;
        default: return s.outputScale;
    }
}

void BuildSetupBlock(const SamplingSetup& s, uint8_t dualPlugRecords, uint8_t out[32]) {
    std::memset(out, 0, 32);
    const bool on[8] = {bool(s.analogMask & 1), bool(s.analogMask & 2), bool(s.analogMask & 4), s.internal3 != 0,
                        s.currentReadback != 0, s.voltageReadback != 0, s.internal6 != 0,       s.internal7 != 0};
    uint32_t sequence = 0;
    int count = 0;
    // Packs the active codes as octal digits with the lowest code in the last digit. Codes 0, 2
    // and 5 give 5 * 64 + 2 * 8 + 0 = 336.
    for (int code = 7; code >= 0; --code) {
        if (!on[code]) continue;
        sequence = sequence * 8 + uint32_t(code);
        ++count;
    }
    PutU16(out, uint16_t(sequence));
    // The count is needed because code 0 adds nothing to the number: code 0 alone and no signal at
    // all both give 0.
    out[2] = uint8_t(count);
    // Two bits per input: gains 1, 10 and 100 give 0 + 4 + 32 = 36.
    out[3] = uint8_t(GainCode(s.gains[0]) | GainCode(s.gains[1]) << 2 | GainCode(s.gains[2]) << 4);
    out[4] = uint8_t((s.counterMask & 0x0F) << 4 | (s.stateMask & 0x0F));
    out[5] = uint8_t(s.echoMask & 7);
    PutU32(out + 6, s.basePeriod);
    PutU32(out + 10, s.periodCount);
    PutU16(out + 14, s.echoTriggerPeriod);
    uint8_t dual = 0;
    for (int i = 0; i < 3; ++i) {
        if (!(dualPlugRecords & (1 << i))) continue;
        dual |= uint8_t(1 << i);
        // The low bits mark the two-plug sensors, and the bits four places higher carry their
        // twoPlugValues setting.
        if (s.twoPlugValues[i] != 0) dual |= uint8_t(1 << (4 + i));
    }
    out[16] = dual;
    if (s.triggerSource == 1 || s.triggerSource == 3) {
        const int signal = s.triggerSource == 3 ? 4 : s.triggerChannel;
        const int gain = signal >= 0 && signal <= 4 ? SignalGain(s, signal) : 1;
        out[17] = uint8_t(s.triggerPosition + 1);
        out[18] = uint8_t(s.triggerCondition);
        // The level is compared with raw words, at 3276.7 counts per volt after the amplifier. An
        // input at gain 10 with a level of 0.5 V gives 16383.
        PutU16(out + 19, uint16_t(Clamp16(double(gain) * s.triggerLevel * 3276.7)));
    } else if (s.triggerSource == 2) {
        // Digital plugs use the high four bits of this byte, so plug 0 gives 16 and plug 3 gives
        // 128. Analog positions count from 1.
        out[17] = uint8_t(16u << (s.triggerChannel & 7));
        out[18] = uint8_t(s.triggerCondition);
        PutU16(out + 19, uint16_t(Clamp16(s.triggerLevel * 3276.7)));
    }
    // With this last byte included, the block sums to FF.
    uint8_t sum = 0;
    for (int i = 0; i < 31; ++i) sum = uint8_t(sum + out[i]);
    out[31] = uint8_t(~sum);
}

// Rates are held between 1 and 120 a second: 20 gives 250, and 120 gives 41.
uint16_t EchoTriggerPeriod(double rate) {
    if (!(rate <= 120.0)) rate = 120.0;  // above 120 or not a number
    if (rate < 1.0) rate = 1.0;
    return uint16_t(std::trunc(5000.0 / rate));
}

// The sign is reversed before the range check, so a positive voltage gives a negative code. The
// scaled value is held to 5 V either way, and not a number ends at the upper limit.
int16_t LevelCode(double volts, int scale) {
    double v = -(volts / double(scale < 1 ? 1 : scale));
    if (!(v <= 5.0)) v = 5.0;
    if (v < -5.0) v = -5.0;
    return int16_t(std::trunc(v * 6553.4));
}

// 5 V after scaling gives the full code 4095, and negative values give 0.
uint16_t AmplitudeCode(double volts, int scale) {
    double v = volts / double(scale < 1 ? 1 : scale);
    if (!(v <= 5.0)) v = 5.0;
    if (v < 0.0) v = 0.0;
    return uint16_t(std::trunc(v * 819.0));
}

// Zero, negative values and not a number give 0; values too large for 32 bits stop at the largest
// code.
uint32_t FrequencyMillihertz(double hertz) {
    if (!(hertz > 0.0)) return 0;
    const double f = std::trunc(hertz * 1000.0);
    return f >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(f);
}

// The high four bits of the first byte give the frame type. Only sample frames vary in length,
// with the signals in use. 0 marks an unknown type, which Parse treats as a damaged stream, since
// it cannot find the next frame.
int FrameLength(uint8_t first, int sampleFrameLength) {
    switch (first >> 4) {
        case 1: return sampleFrameLength;
        case 2: return 5;
        case 5: return 7;
        case 6: return 1;
        default: return 0;
    }
}

// ---------------------------------------------------------------- stream

void StreamParser::Start(const StreamLayout& layout, uint8_t lastDigitalState) {
    layout_ = layout;
    leftover_ = 0;
    time_ = 0;
    lastState_ = lastDigitalState;
}

// Reads the end flag and count from the header, then takes frame after frame until the data runs
// out, a receiver sets abort, or a status frame ends the stream. A frame that is cut off stays at
// the start of the area when partialAllowed is set, and the caller must read the next data in
// behind it.
int StreamParser::Parse(uint8_t* area, bool partialAllowed, SampleSink& sink, std::atomic<int>& abort) {
    int flag = area[0];
    // Cleared so that an old end flag is not seen again when the area is reused.
    area[0] = 0;
    int64_t n = int64_t(area[1]) << 16 | int64_t(area[2]) << 8 | area[3];
    // Never past the area; a SCSI block's stream ends at its own size.
    const int64_t limit = partialAllowed ? kStreamAreaSize - kStreamOffset : kScsiStreamBytes;
    if (n > limit) {
        leftover_ = 0;
        return kBadStream;
    }
    // Only a stop raised while these samples are delivered counts; an earlier one is forgotten.
    abort = 0;
    uint8_t* const start = area + kStreamOffset;
    const uint8_t* p = start;
    const int sampleLength = layout_.FrameLength();
    int result = 0;
    while (n >= 1) {
        if (abort) {
            flag = 0;
            break;
        }
        const int need = FrameLength(*p, sampleLength);
        if (need == 0) {
            leftover_ = 0;
            return kBadStream;
        }
        if (n < need) {
            if (partialAllowed) {
                // The source and target may overlap, hence memmove.
                std::memmove(start, p, size_t(n));
                leftover_ = int(n);
                return flag ? kStreamEnded : 0;
            }
            break;  // a frame cut by the end of a whole block is dropped
        }
        const uint8_t type = *p >> 4;
        bool stopped = false;
        if (type == 1) {
            // The frame gets the time before the step, so the first frame of a run is at 0.
            const double t = time_;
            time_ += layout_.framePeriod;
            const uint8_t* w = p + 1;
            for (int i = 0; i < layout_.analogCount && !stopped; ++i, w += 2) {
                const StreamLayout::Analog& a = layout_.analog[i];
                double v = int16_t(uint16_t(w[0] << 8 | w[1])) * 10.0 / 32767.0;
                // The current readback has a fixed factor, the voltage readback is multiplied by
                // the output scale, and inputs are divided by their gain.
                if (a.signal == 3)
                    v *= 0.05;
                else if (a.signal == 4) {
                    if (a.gain >= 2) v *= a.gain;
                } else if (a.gain >= 2) {
                    v /= a.gain;
                }
                sink.Sample(a.target, t, v);
                stopped = abort != 0;
            }
            uint16_t kept = 0;
            for (int i = 0; i < layout_.digitalCount && !stopped; ++i, w += 2) {
                const StreamLayout::Digital& d = layout_.digital[i];
                const uint16_t word = uint16_t(w[0] << 8 | w[1]);
                if (d.pairFirst) {
                    kept = word;
                    continue;
                }
                if (i > 0 && layout_.digital[i - 1].pairFirst) {
                    // A two-plug sensor reports the second word minus the first: 120 and then 150
                    // give 30.
                    sink.Sample(d.target, t, double(word) - double(kept));
                } else {
                    // A plain counter has no completed interval behind it at time 0, so its first
                    // word is passed over.
                    if (!(t > 0)) continue;
                    sink.Sample(d.target, t, double(word));
                }
                stopped = abort != 0;
            }
        } else if (type == 2) {
            const uint8_t levels = *p & 0x0F;
            // Changes are judged against all four plugs and the new levels are kept before
            // stateMask is applied, so unwatched plugs stay up to date as well.
            const uint8_t changed = levels ^ lastState_;
            lastState_ = levels;
            // State times count ticks of 100 microseconds, the base period ComputeTiming sets
            // whenever a plug state is watched.
            const double t = int32_t(uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4]) * 0.0001;
            for (int plug = 0; plug < 4 && !stopped; ++plug) {
                const uint8_t bit = uint8_t(1 << plug);
                if (!(changed & bit) || !(layout_.stateMask & bit)) continue;
                sink.Sample(layout_.stateTarget[plug], t, (levels & bit) ? 5.0 : 0.0);
                stopped = abort != 0;
            }
        } else if (type == 5) {
            const double v = (p[1] << 8 | p[2]) * 0.000001;
            const uint32_t ticks = uint32_t(p[3]) << 24 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 8 | p[6];
            const double t = double(ticks) * double(layout_.basePeriod) * 0.000001;
            // If several plug bits are set, the lowest one gets the value.
            const int plug = (*p & 1) ? 0 : (*p & 2) ? 1 : (*p & 4) ? 2 : -1;
            if (plug >= 0) {
                sink.Sample(layout_.echoTarget[plug], t, v);
                stopped = abort != 0;
            }
        } else if (*p & 0x02) {  // status: the stream cannot continue
            leftover_ = 0;
            return kStreamEnded;
        }
        if (stopped) {
            // A stop by the receiver drops the rest of the block and hides its end flag, so the
            // call returns 0.
            flag = 0;
            break;
        }
        p += need;
        n -= need;
    }
    leftover_ = 0;
    return flag ? kStreamEnded : result;
}

}  // namespace dorvix
