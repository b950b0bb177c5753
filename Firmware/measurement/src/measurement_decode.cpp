// Decoding one sample record: the raw field decoders, the derivations that turn sources' values into a
// measurement's value, averaging, and storing points through the run's write window.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fw/measurement/calculation.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/run_file.h"
#include "platform/bytes.h"

#include "measurement_state.h"

namespace fw {

namespace {

// The datalogger's scale constants, single precision as the hardware computes them.
constexpr float kEchoTick = 5e-7f;
// A single sample below this within a gate makes DeriveRate report zero for that gate.
constexpr float kLowCount = 3.0f;
// Stored points take 8 bytes, so a window holds exactly 128 of them and no point straddles two
// windows.
constexpr uint32_t kWindowBytes = 1024;
// The one error code for which DeriveFormula drops its result; with other codes the returned value
// is still used.
constexpr int32_t kFormulaError = 4;
// Deeper than any chain of the 32 measurements a datasheet can hold.
constexpr int kMaxPutDepth = 40;

// One context shared by all measurements: the raw decoders read at its cursor and move it on, so
// fields must be decoded in the order they lie in the record.
DecodeContext gDecode;

}  // namespace

// Zero keeps points out of the run in DecodeOne and PutValue, while latest goes on updating for
// dependents.
uint8_t StoreSamples = 1;
// Grows only in StorePoint; points added through AppendPoint are not counted here.
uint32_t StoredBytes = 0;

DecodeContext& Decoding() { return gDecode; }

SensorMeasurement::SensorMeasurement(uint16_t measurementId) : id(measurementId) {}

// The measurement owns its formula.
SensorMeasurement::~SensorMeasurement() { delete formula; }

// ---- raw fields: the cursor moves on by the field's bytes whatever the value

namespace {

// Keeps the unscaled integer in the context because DecodeOne's start condition tests that, not
// the scaled value. A divisor of 0 means no scaling.
bool RawValue(SensorSample& out, int32_t raw, float divisor, int bytes) {
    gDecode.cursor += bytes;
    gDecode.raw = raw;
    out.time = gDecode.time;
    out.value = divisor != 0 ? static_cast<float>(raw) / divisor : static_cast<float>(raw);
    out.kind = kSampleValid;
    return true;
}

}  // namespace

bool SensorMeasurement::DecodeFixed16(const SensorSample*, SensorSample& out) {
    return RawValue(out, platform::LoadLeI32(gDecode.cursor), kFixedDivisor, 4);
}
// The shift brings a byte to the range that shares kScaledDivisor with the wider fields: 255
// becomes 534773760, which still fits a positive int32.
bool SensorMeasurement::DecodeU8Scaled(const SensorSample*, SensorSample& out) {
    return RawValue(out, static_cast<int32_t>(uint32_t(gDecode.cursor[0]) << 21), kScaledDivisor, 1);
}
// The largest input, 65535, shifts to 2147450880, just inside int32, so the cast never turns
// negative.
bool SensorMeasurement::DecodeU16Scaled(const SensorSample*, SensorSample& out) {
    return RawValue(out, static_cast<int32_t>(uint32_t(platform::LoadLe16(gDecode.cursor)) << 15), kScaledDivisor, 2);
}
bool SensorMeasurement::DecodeI32Scaled(const SensorSample*, SensorSample& out) {
    return RawValue(out, platform::LoadLeI32(gDecode.cursor), kScaledDivisor, 4);
}
bool SensorMeasurement::DecodeU8(const SensorSample*, SensorSample& out) {
    return RawValue(out, gDecode.cursor[0], 0, 1);
}
bool SensorMeasurement::DecodeU16(const SensorSample*, SensorSample& out) {
    return RawValue(out, platform::LoadLe16(gDecode.cursor), 0, 2);
}
// Sensor 2001's fields of any size: the first two bytes (one for a 1-byte field) as signed 16-bit.
bool SensorMeasurement::DecodeS16(const SensorSample*, SensorSample& out) {
    // The clamp bounds the cursor step to 1 to 4 bytes. A 4-byte field is read from its low two
    // bytes but still skips four, and a single byte is not sign-extended: 200 stays 200.
    const int bytes = std::clamp(size, 1, 4);
    return RawValue(out, bytes == 1 ? int32_t(gDecode.cursor[0]) : platform::LoadLeI16(gDecode.cursor), 0, bytes);
}
bool SensorMeasurement::DecodeI32(const SensorSample*, SensorSample& out) {
    return RawValue(out, platform::LoadLeI32(gDecode.cursor), 0, 4);
}

// ---- derivations: in[0..2] are the latest samples of sources 1..3

bool SensorMeasurement::DeriveLinear(const SensorSample* in, SensorSample& out) {
    // With this delay on, the first sample after a reset is only remembered and gives no value;
    // later ones pass through.
    if (delayEnabled && delayModes[0] && !havePrevious) {
        previous = in[0];
        havePrevious = 1;
        return false;
    }
    // The own map's offset before the zero offset, which the caller subtracts.
    const float b = calOffset + zeroOffset;
    out.time = in[0].time;
    // The combined offset counts only when its size exceeds the threshold. With calOffset 0.5,
    // zeroOffset 0.2 and threshold 0.1, 0.7 is added here and the caller takes off 0.2, leaving
    // 0.5.
    out.value = in[0].value * calScale + (std::fabs(b) > offsetThreshold ? b : 0.0f);
    return true;
}

// Sums samples until constants[0] of time has passed and returns false until then, so one value
// comes out per gate. The result amounts to constants[1] / (period * mean sample): gate 1,
// constants[1] 60, period 0.25 and four samples of 4 give 60 / (0.0625 * 16) = 60.
bool SensorMeasurement::DeriveRate(const SensorSample* in, SensorSample& out) {
    gateElapsed += gDecode.period;
    gateSum += in[0].value;
    // One low sample marks the whole gate, which also keeps a zero sum from reaching the division
    // below.
    if (in[0].value < kLowCount) lowCount = 1;
    if (gateElapsed < constants[0]) return false;
    out.time = in[0].time;
    if (lowCount) {
        out.value = 0;
        lowCount = 0;
    } else {
        out.value = constants[0] * constants[1] / (gDecode.period * gDecode.period * gateSum);
    }
    gateElapsed = 0;
    gateSum = 0;
    return true;
}

bool SensorMeasurement::DeriveTimeOfFlight(const SensorSample* in, SensorSample& out) {
    const float flight = in[0].value * kEchoTick;
    // The sample is stamped later by the flight time: 2000 ticks give a flight of 0.001, added to
    // the time and scaled by constants[0] for the value.
    out.time = in[0].time + flight;
    out.value = constants[0] * flight;
    return true;
}

bool SensorMeasurement::DeriveAccumulated(const SensorSample* in, SensorSample& out) {
    // With this delay on, zero readings after the first are skipped; they would only repeat the
    // running total. The first reading is reported even when it is zero.
    if (delayEnabled && delayModes[1] && havePrevious && in[0].value == 0.0f) return false;
    havePrevious = 1;
    accumulated += in[0].value * constants[0] / constants[1];
    out.time = in[0].time;
    out.value = accumulated;
    return true;
}

bool SensorMeasurement::DeriveDerivative(const SensorSample* in, SensorSample& out) {
    // The old sample must be copied before previous is overwritten. The slope is placed midway
    // between the two times: (1.0, 2) then (1.5, 5) gives 6 at 1.25.
    const SensorSample before = previous;
    const bool had = havePrevious != 0;
    previous = in[0];
    havePrevious = 1;
    if (!had) return false;
    out.value = (in[0].value - before.value) / (in[0].time - before.time);
    out.time = (in[0].time + before.time) / 2;
    return true;
}

bool SensorMeasurement::DeriveAbsorbance(const SensorSample* in, SensorSample& out) {
    out.time = in[0].time;
    // The clamp keeps the logarithm away from zero and negative input and limits the result to 0
    // to 3: 100 gives 0, 10 gives 1, and 0.1 or less gives 3.
    out.value = 2.0f - std::log10(std::clamp(in[0].value, 0.1f, 100.0f));
    return true;
}

bool SensorMeasurement::DeriveScaled(const SensorSample* in, SensorSample& out) {
    out.time = in[0].time;
    out.value = constants[0] * in[0].value + constants[1];
    return true;
}

bool SensorMeasurement::DeriveProduct(const SensorSample* in, SensorSample& out) {
    if (sourceCount < 2) return false;
    const float a = in[0].value, b = in[1].value;
    // constants[1] weighs the first source and constants[2] the second. With constants 1, 2, 3 and
    // inputs 2 and 5 this is 10 + 15 + 4 = 29.
    const float v = constants[0] * a * b + constants[2] * b + constants[1] * a;
    out.time = in[0].time;
    // constants[3] is a switch, not a term: above zero it selects the absolute value.
    out.value = constants[3] > 0 ? std::fabs(v) : v;
    return true;
}

bool SensorMeasurement::DeriveMagnitude2(const SensorSample* in, SensorSample& out) {
    if (sourceCount < 2) return false;
    out.time = in[0].time;
    out.value = std::sqrt(in[0].value * in[0].value + in[1].value * in[1].value);
    return true;
}

bool SensorMeasurement::DeriveMagnitude3(const SensorSample* in, SensorSample& out) {
    // The callers fill only as many inputs as there are sources, so in[2] must not be read with
    // fewer than three.
    if (sourceCount < 3) return false;
    out.time = in[0].time;
    out.value = std::sqrt(in[0].value * in[0].value + in[1].value * in[1].value + in[2].value * in[2].value);
    return true;
}

bool SensorMeasurement::DeriveFormula(const SensorSample* in, SensorSample& out) {
    if (!formula) return false;
    float row[kMaxMeasurementSources + 1];
    // Column 0 is the first source's time, and source i's value sits in column i + 1.
    row[0] = in[0].time;
    for (int i = 0; i < sourceCount; ++i) row[i + 1] = in[i].value;
    int32_t error = 0;
    const float v = formula->Evaluate(row, &error, nullptr);
    if (error == kFormulaError) return false;
    out.time = in[0].time;
    out.value = v;
    return true;
}

void SensorMeasurement::ChooseDecoder(bool signed16) {
    // Cleared first so that a type, size or derivation without a match leaves null, which
    // DecodeOne takes as no value for a raw field.
    decoder = nullptr;
    switch (dataType) {
        case 0:
            if (size == 4) decoder = &SensorMeasurement::DecodeFixed16;
            break;
        case 1:
            if (size == 1) decoder = &SensorMeasurement::DecodeU8Scaled;
            if (size == 2) decoder = &SensorMeasurement::DecodeU16Scaled;
            if (size == 4) decoder = &SensorMeasurement::DecodeI32Scaled;
            break;
        case 2:
            // The signed request wins over the plain decoders for the same sizes.
            if (signed16 && (size == 1 || size == 2 || size == 4))
                decoder = &SensorMeasurement::DecodeS16;
            else if (size == 1)
                decoder = &SensorMeasurement::DecodeU8;
            else if (size == 2)
                decoder = &SensorMeasurement::DecodeU16;
            else if (size == 4)
                decoder = &SensorMeasurement::DecodeI32;
            break;
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
            switch (derivation) {
                case 0: decoder = &SensorMeasurement::DeriveLinear; break;
                case 2: decoder = &SensorMeasurement::DeriveRate; break;
                case 3: decoder = &SensorMeasurement::DeriveTimeOfFlight; break;
                case 4: decoder = &SensorMeasurement::DeriveAccumulated; break;
                case 5: decoder = &SensorMeasurement::DeriveDerivative; break;
                case 6: decoder = &SensorMeasurement::DeriveAbsorbance; break;
                case 7: decoder = &SensorMeasurement::DeriveScaled; break;
                case 8: decoder = &SensorMeasurement::DeriveProduct; break;
                case 9: decoder = &SensorMeasurement::DeriveMagnitude2; break;
                case 10: decoder = &SensorMeasurement::DeriveMagnitude3; break;
                case 11: decoder = &SensorMeasurement::DeriveFormula; break;
                default: break;
            }
            break;
        default: break;
    }
}

// ---- one record

void SensorMeasurement::DecodeOne() {
    // Cleared before anything can return early, so dependents see that this record gave no value.
    // Sources must therefore be decoded before the measurements that use them.
    decoded = 0;
    SensorSample s;
    if (IsLinearChild()) {
        if (!linearRoot->decoded) return;
        // A linear child reuses its root's result and reads no bytes of its own; its zeroOffset is
        // not applied.
        s = {kSampleValid, linearRoot->latest.time, scale * linearRoot->latest.value + offset};
    } else if (hasRawField) {
        // The decoder runs before the start condition is tested, so the cursor passes the field
        // even when the sample is then rejected.
        if (!decoder || !(this->*decoder)(nullptr, s)) return;
        if (startCondition && !static_cast<TriggerState*>(startCondition)->Test(gDecode.raw)) return;
        // While a trigger is in use, times count from the trigger.
        if (const TriggerState& t = Trigger(); t.inUse) s.time -= t.triggerTime;
        s.value -= zeroOffset;
    } else {
        SensorSample in[kMaxMeasurementSources];
        const int n = std::clamp(sourceCount, 0, kMaxMeasurementSources);
        if (n == 0) return;
        for (int i = 0; i < n; ++i) {
            const SensorMeasurement* source = slots[static_cast<size_t>(i)].source;
            // One source without a value in this record is enough to skip the derivation.
            if (!source || !source->decoded) return;
            in[i] = source->latest;
        }
        if (!Derive(in, s)) return;
        s.value -= zeroOffset;
    }
    bool store = true;
    if (stopCondition) {
        TriggerState& t = *static_cast<TriggerState*>(stopCondition);
        // Returning here leaves decoded at 0 and latest unchanged, so dependents get nothing from
        // this record either.
        if (!t.TestValue(s.value)) return;
    }
    // While a trigger is in use nothing before the trigger time is stored.
    if (const TriggerState& t = Trigger(); t.inUse) store = t.recording || s.time >= 0;
    decoded = 1;
    s.kind = kSampleValid;
    latest = s;
    // Past this point only storage is affected: latest already holds the unaveraged sample that
    // dependents use.
    if (!run || !store) return;

    if (averagingCount > 0) {
        // A group becomes one point at the middle of its first and last times. With a count of 4,
        // values 2, 4, 6, 8 at times 0 to 3 store 5 at 1.5.
        if (averagingCounter == 0) averageFirstTime = s.time;
        averageSum += s.value;
        if (++averagingCounter < averagingCount) return;
        s.value = averageSum / static_cast<float>(averagingCount);
        s.time = (averageFirstTime + s.time) / 2;
        averagingCounter = 0;
        averageSum = 0;
    }
    if (StoreSamples) StorePoint(s.time, s.value);
}

void UpdateStatistics(RunStatistics& st, float t, float v) {
    st.minTime = std::min(st.minTime, t);
    st.maxTime = std::max(st.maxTime, t);
    st.minValue = std::min(st.minValue, v);
    st.maxValue = std::max(st.maxValue, v);
    st.sumTime += t;
    st.sumValue += v;
    st.sumTime2 += t * t;
    st.sumValue2 += v * v;
    st.sumTimeValue += t * v;
    // Trapezoid rule, starting with the second point: (0, 2) then (2, 4) adds 2 * 6 / 2 = 6. The
    // absolute width makes a step back in time add area too.
    if (st.count > 0) st.area += std::fabs(t - st.previousTime) * (st.previousValue + v) / 2;
    st.count += 1;
    st.previousTime = t;
    st.previousValue = v;
}

void SensorMeasurement::StorePoint(float time, float value) {
    if (!run) return;
    // At bytesWritten 1016 the last slot of the window is filled; the next point arrives at 1024,
    // giving 0 and so a new window.
    const uint32_t within = static_cast<uint32_t>(bytesWritten) % kWindowBytes;
    if (within == 0 || !writeWindow) {
        // The run's size is brought up to date only when a window is mapped, so it lags behind
        // bytesWritten in between.
        run->SetSize(static_cast<uint32_t>(bytesWritten));
        writeWindow = static_cast<uint8_t*>(run->GetWritePointer());
        if (!writeWindow) return;  // the RAM disk is full: the point is lost, not misplaced
        writeEnd = writeWindow + kWindowBytes;
    }
    const float point[2] = {time, value};
    std::memcpy(writeWindow + within, point, sizeof point);
    StoredBytes += sizeof point;
    if (statistics) UpdateStatistics(*statistics, time, value);
    bytesWritten += static_cast<int32_t>(sizeof point);
    gDecode.latestStoredTime = std::max(gDecode.latestStoredTime, time);
}

void SensorMeasurement::AppendPoint(float time, float value) {
    if (!run) return;
    // The run must first learn of points written straight into the window, or the append would not
    // start from their end.
    run->SetSize(static_cast<uint32_t>(bytesWritten));
    const float point[2] = {time, value};
    // A failed write leaves the statistics and bytesWritten as they were.
    if (!run->WriteSample(point, -1)) return;
    if (statistics) UpdateStatistics(*statistics, time, value);
    bytesWritten += static_cast<int32_t>(sizeof point);
    // The next stored point maps its window again: the append may have added an area.
    writeWindow = nullptr;
}

void SensorMeasurement::CommitRun() {
    // Makes the run's size cover the points stored since the last window was mapped.
    if (run) run->SetSize(static_cast<uint32_t>(bytesWritten));
}

void SensorMeasurement::ResetRun() {
    if (run) run->Reset();
    bytesWritten = 0;
    // Dropping the window forces the next StorePoint to map a new one instead of writing through a
    // pointer from before the reset.
    writeWindow = writeEnd = nullptr;
}

void SensorMeasurement::PutValue(const SensorSample& sample, int32_t a, int32_t) {
    // Dependents form a tree unless a datasheet makes measurements derive from each other: such a cycle
    // ends here instead of recursing without end.
    static int depth = 0;
    if (depth > kMaxPutDepth) return;
    // Lowers the depth again on every way out of the function.
    struct Nest {
        Nest() { ++depth; }
        ~Nest() { --depth; }
    } nest;
    SensorSample s = sample;
    s.value -= zeroOffset;
    if (run && StoreSamples) AppendPoint(s.time, s.value);
    latest = s;
    for (SensorMeasurement* d : dependents) {
        // The first null entry ends the list of dependents.
        if (!d) break;
        // ApplyDerivation overwrites the sample it is given, so each dependent needs its own copy
        // of this value.
        SensorSample copy = s;
        // Values are pushed depth first: a dependent that gets a result stores it and passes it on
        // before the next one is tried.
        if (d->ApplyDerivation(this, copy, a)) d->PutValue(copy, a, 0);
    }
}

bool SensorMeasurement::ApplyDerivation(SensorMeasurement* source, SensorSample& sample, int32_t) {
    SensorSample in[kMaxMeasurementSources];
    const int n = std::clamp(sourceCount, 0, kMaxMeasurementSources);
    if (n == 0) return false;
    if (n == 1) {
        // A single source has nothing to wait for, so the slots are bypassed.
        in[0] = sample;
    } else {
        for (int i = 0; i < n; ++i) {
            SensorSourceSlot& slot = slots[static_cast<size_t>(i)];
            // The loop does not stop at a match, so a source used in two slots fills both.
            if (slot.source == source) {
                slot.kind = sample.kind;
                slot.time = sample.time;
                slot.value = sample.value;
            }
        }
        for (int i = 0; i < n; ++i) {
            const SensorSourceSlot& slot = slots[static_cast<size_t>(i)];
            // Results wait until every slot holds a valid value with exactly the same time. If
            // source 1 arrives at 2.0 while source 2 is still at 1.5, nothing is derived until
            // source 2 also reaches 2.0.
            if (slot.kind != kSampleValid || slot.time != slots[0].time) return false;
            in[i] = {slot.kind, slot.time, slot.value};
        }
    }
    SensorSample out;
    if (!Derive(in, out)) return false;
    out.kind = kSampleValid;
    sample = out;
    return true;
}

// Clears what the derivations and averaging carry between samples; the run and its write position
// are left to ResetRun.
void SensorMeasurement::ResetState(bool clearZero) {
    latest = {};
    previous = {};
    havePrevious = 0;
    gateElapsed = gateSum = 0;
    lowCount = 0;
    accumulated = 0;
    averagingCounter = 0;
    averageSum = 0;
    for (SensorSourceSlot& slot : slots) {
        slot.kind = 0;
        slot.time = slot.value = 0;
    }
    // The zero offset survives a reset unless the caller asks otherwise.
    if (clearZero) zeroOffset = 0;
    if (formula) formula->ClearHistory();
    decoded = 0;
}

}  // namespace fw
