/*
 * Turns raw sensor bytes into time-stamped samples and pushes them through a graph of computed
 * measurements. InitFromDataSheet fills a definition from a data sheet entry, and LinkSources then
 * ties it to the definitions it is computed from. DecodeRaw converts the fields of one raw record;
 * Publish passes a value to the data services and on to the dependents, whose Compute either makes
 * a new value to publish in turn or reports that there is none yet. Linking has to come before
 * decoding, because computed values are reached through the dependents slots. The stopping flag in
 * the platform context cuts decoding and publishing short.
 */
#include "acquisition/sources/MeasurementDefinition.h"

#include <cmath>
#include <cstring>

#include "acquisition/link/SensorDataSheet.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "platform/bytes.h"
#include "platform/context.h"
#include "VeltrixTexts.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace {

// Whether acquisition is stopping: process context state.
struct StoppingState {
    bool on = false;
};
// The address of the static is the key under which the context keeps the state; its value plays no
// part.
StoppingState& Stopping() {
    static const char key = 0;
    return platform::ContextState<StoppingState>(&key);
}

constexpr double kTwentyFullScale = 107374182.4;  // 2^31 / 20: the signed range onto ±20

// The value of one raw field; false when the conversion gives none for this size.
bool ConvertRaw(int conversion, int size, const uint8_t* p, double& v) {
    switch (conversion) {
        // 16.16 fixed point: a raw 98304 gives 1.5. The size is not checked here because DecodeRaw
        // sets it to 4 for this conversion.
        case 0: v = platform::LoadLeI32(p) / 65536.0; return true;
        // Narrower fields are shifted up before the division, so each size covers its own range:
        // four bytes reach ±20, two bytes ±10 (16384 gives 5.0) and one unsigned byte 0 to about
        // 4.98.
        case 1:
            if (size == 1)
                v = p[0] * 2097152.0 / kTwentyFullScale;
            else if (size == 2)
                v = platform::LoadLeI16(p) * 32768.0 / kTwentyFullScale;
            else if (size == 4)
                v = platform::LoadLeI32(p) / kTwentyFullScale;
            else
                return false;
            return true;
        // One and two bytes are read as unsigned, four bytes as signed: 0xFFFF gives 65535, but
        // 0xFFFFFFFF gives -1.
        case 2:
            if (size == 1)
                v = p[0];
            else if (size == 2)
                v = static_cast<uint16_t>(platform::LoadLeI16(p));
            else if (size == 4)
                v = platform::LoadLeI32(p);
            else
                return false;
            return true;
        // Signed at each size, but only the two-byte form is scaled: 12345 gives 1.2345.
        case 9:
            if (size == 1)
                v = static_cast<int8_t>(p[0]);
            else if (size == 2)
                v = platform::LoadLeI16(p) * 0.0001;
            else if (size == 4)
                v = platform::LoadLeI32(p);
            else
                return false;
            return true;
        default: return false;
    }
}

}  // namespace

void SetAcquisitionStopping(bool on) { Stopping().on = on; }
bool IsAcquisitionStopping() { return Stopping().on; }

MeasurementDefinition::MeasurementDefinition() = default;

// Only the number formats are freed here. Definitions reached through the link pointers belong to
// the list that MeasurementManager::ReleaseDefinitions deletes.
MeasurementDefinition::~MeasurementDefinition() {
    delete xAxis.numberFormat;
    delete yAxis.numberFormat;
}

void MeasurementDefinition::InitFromDataSheet(const DataSheetMeasurement& m) {
    id = m.id;
    displayKind = m.displayKind;

    PickLocalizedText(m.name, m.localizedName, description.name, kMaxDefinitionText);
    PickLocalizedText(m.name, m.localizedName, yAxis.name, kMaxDefinitionText);
    PickLocalizedText(m.units, m.localizedUnits, yAxis.units, kMaxDefinitionText);

    yAxis.kind = 0;
    // The sheet's type is also the conversion code of ConvertRaw. Types 3, 4, 7 and 8 have no
    // conversion there and select a Compute function below instead.
    conversion = m.type;
    rawSize = static_cast<int>(m.parameters.rawSize);
    sampled = rawSize != 0;
    // -1 marks a measurement that is not computed; LinkSources returns at once on it.
    function = -1;
    sourceCount = 0;

    const DataSheetParams& p = m.parameters;
    if (m.type == 3 || m.type == 4 || m.type == 7 || m.type == 8) {
        // Types 3 and 7 mean function 0, the line through two points. Types 4 and 8 take their
        // subtype as the case in Compute, where an unknown one lets the value pass through.
        function = (m.type == 3 || m.type == 7) ? 0 : static_cast<int>(p.subtype);
        if (m.type == 7)
            for (size_t i = 0; i < 4; ++i) type7Flags[i] = static_cast<uint8_t>(p.type7Flags[i]);
        // The count comes from the sheet and is clamped so that the loops over sourceIds, sources
        // and sourceSamples stay inside their arrays.
        sourceCount = p.sourceCount < 0                        ? 0
                      : p.sourceCount > kMaxMeasurementSources ? kMaxMeasurementSources
                                                               : p.sourceCount;
        for (int i = 0; i < sourceCount; ++i) sourceIds[static_cast<size_t>(i)] = p.sourceIds[static_cast<size_t>(i)];
        int k = p.constantCount < 0 ? 0 : p.constantCount > 16 ? 16 : p.constantCount;
        for (int i = 0; i < k; ++i) constants[static_cast<size_t>(i)] = p.constants[static_cast<size_t>(i)];
        computed = 1;
        skipZeros = 0;
        delay = 0;
    }

    description.enabled = m.flags[0] ? 1 : 0;
    yAxis.resolution = m.resolution;
    yAxis.upperLimit = m.upperLimit;
    yAxis.lowerLimit = m.lowerLimit;
    // Frees the format of an earlier call; on the first one the pointer may be null, which delete
    // accepts.
    delete yAxis.numberFormat;
    yAxis.numberFormat = new NumberFormat(0.0, NotationFixed, m.decimals);
    yAxis.numberFormat->SetLimits(m.lowerLimit, m.upperLimit);
    yAxis.numberFormat->SetZeroBand(m.resolution * 0.001);
    yAxis.numberFormat->SetZeroSnap(true);

    hidden = m.flags[1];
    shownByDefault = m.flags[2];
    bit3 = m.flags[3];
    // Either of these two flags makes LinkDefinitions enable one member of a namesake group and
    // disable the others.
    preferredBit5 = m.flags[5];
    preferredBit4 = m.flags[4];
    continueRuns = m.flags[6];
    zeroAtStart = m.flags[7];

    description.dimensionCount = 2;
    description.editable = 0;
    CopyText(xAxis.name, kMaxDefinitionText, LoadResString(veltrix_texts::kTextTime).c_str());
    CopyText(xAxis.units, kMaxDefinitionText, LoadResString(veltrix_texts::kTextSeconds).c_str());
    xAxis.upperLimit = 10.0;
    xAxis.lowerLimit = 0.0;
    xAxis.resolution = 0.0001;
    xAxis.kind = 1;
    CopyText(description.description, 512, LoadResString(veltrix_texts::kTextPlugAndPlayDescription).c_str());
}

// Resolves sourceIds to pointers by searching the list from first, and enters this definition in
// the dependents of each source found. The caller must have cleared the dependents beforehand, or
// a repeated call would enter it twice. Returns the function number, -1 for a measurement that is
// not computed.
int MeasurementDefinition::LinkSources(MeasurementDefinition* first) {
    if (function == -1) return function;
    for (int i = 0; i < sourceCount && i < kMaxMeasurementSources; ++i) {
        MeasurementDefinition* source = first;
        while (source && source->id != sourceIds[static_cast<size_t>(i)]) source = source->next;
        // An id that is not found leaves null at its position, so positions keep matching
        // sourceIds. With several sources that slot then receives no sample and Compute yields
        // nothing.
        sources[static_cast<size_t>(i)] = source;
        if (!source) continue;
        // Slots fill from the front without gaps; Publish and SetPublishing rely on this and stop
        // at the first empty one.
        for (auto& slot : source->dependents) {
            if (!slot) {
                slot = this;
                break;
            }
        }
    }
    return function;
}

// Must be called on the first definition of the sampled chain. The fields lie back to back in
// nextSampled order: sizes 2, 4 and 1 are read at offsets 0, 2 and 6.
void MeasurementDefinition::DecodeRaw(const uint8_t* raw, size_t length, double time, double x,
                                      IZarvoDataServices* services) {
    size_t offset = 0;
    for (MeasurementDefinition* d = this; d; d = d->nextSampled) {
        if (Stopping().on) return;
        size_t size = d->conversion == 0 ? 4 : static_cast<size_t>(d->rawSize < 0 ? 0 : d->rawSize);
        // offset never exceeds length, so the unsigned subtraction cannot wrap. A record cut short
        // still publishes the fields that are complete.
        if (size > length - offset) return;
        double v = 0.0;
        bool hasValue = ConvertRaw(d->conversion, static_cast<int>(size), raw + offset, v);
        // Advanced before the test below, so a field without a value does not shift the ones after
        // it.
        offset += size;
        if (!hasValue) continue;
        SampleRecord record{};
        record.valueCount = 2;
        record.values[0] = time;
        record.values[1] = v;
        d->Publish(record, x, services);
    }
}

// Goes depth first through the dependents. busy_ ends cycles: a definition reached again while its
// own dependents are being served returns at once.
void MeasurementDefinition::Publish(SampleRecord& record, double x, IZarvoDataServices* services) {
    if (Stopping().on || busy_) return;
    // Subtracted in the record itself, so the services, latestSample and the dependents all see
    // the zeroed value: 2.5 with an offset of 0.5 becomes 2.0.
    record.values[1] -= zeroOffset;
    // A definition that is unregistered (index -1) or not publishing is skipped here only; its
    // dependents still get the value.
    if (services && index != -1 && publishing == 1) services->AddSample(index, &record);
    latestSample = record;
    busy_ = true;
    for (MeasurementDefinition* dependent : dependents) {
        if (!dependent) break;
        // Compute rewrites the record it is given, so each dependent starts from its own copy of
        // this value.
        SampleRecord copy = record;
        if (dependent->Compute(this, copy, x)) dependent->Publish(copy, x, services);
        // Leaves the loop rather than the method, so that busy_ is still cleared.
        if (Stopping().on) break;
    }
    busy_ = false;
}

// Rewrites record in place into this measurement's value and returns true, or returns false when
// there is nothing to publish. The constants c0 to c3 have a different role in each function.
bool MeasurementDefinition::Compute(MeasurementDefinition* source, SampleRecord& record, double x) {
    // Each source's latest sample is kept in its slot; several sources give a value only once all of
    // them delivered a sample of the same time.
    int slots = sourceCount < kMaxMeasurementSources ? sourceCount : kMaxMeasurementSources;
    for (int i = 0; i < slots; ++i)
        if (sources[static_cast<size_t>(i)] == source) sourceSamples[static_cast<size_t>(i)] = record;
    if (slots > 1) {
        for (int i = 0; i < slots; ++i) {
            const SampleRecord& s = sourceSamples[static_cast<size_t>(i)];
            // The times can be compared exactly because DecodeRaw gives all fields of one record
            // the same time. Functions 3 and 5 change the time, so their results do not line up
            // with unshifted sources.
            if (s.valueCount == 0 || s.values[0] != sourceSamples[0].values[0]) return false;
        }
    }

    double& t = record.values[0];
    double& v = record.values[1];
    const double c0 = constants[0], c1 = constants[1], c2 = constants[2], c3 = constants[3];
    switch (function) {
        case 0: {
            // The delay holds back the first sample: values 5, 6, 7 at times 1, 2, 3 leave as 5 at
            // 2 and 6 at 3, before the line is applied.
            if (computed && delay) {
                if (!stored) {
                    storedSample = record;
                    stored = 1;
                    return false;
                }
                // The output is the previous sample at the current time.
                SampleRecord current = record;
                record = storedSample;
                record.values[0] = current.values[0];
                storedSample = current;
            }
            // Two points of equal x describe no line: the value passes through.
            if (c2 == c0) break;
            // The line runs through (c0, c1) and (c2, c3). For (0, 1) and (5, 11) the slope is 2
            // and the intercept 0.5 * (12 - 2 * 5) = 1, so 2.5 becomes 6.
            double k = (c3 - c1) / (c2 - c0);
            double j = 0.5 * ((c1 + c3) - k * (c0 + c2));
            // An intercept below a hundredth of the resolution is treated as rounding residue, so
            // that an input of zero gives exactly zero.
            if (std::fabs(j) < 0.01 * yAxis.resolution) j = 0.0;
            v = k * v + j;
            break;
        }
        case 1: break;
        case 2:
            accumulatedX += x;
            accumulatedValue += v;
            // One value below 3 is enough to make the result of the whole window 0.
            if (v < 3) low = 1;
            if (accumulatedX < c0) return false;
            if (low) {
                v = 0.0;
                low = 0;
            } else {
                // x is the step of the last call, not the sum. With c0 = 1, c1 = 10 and four
                // values of 5 at x = 0.25, the sum is 20 and the result 10 / (0.0625 * 20) = 8.
                v = c0 * c1 / (x * x * accumulatedValue);
            }
            // Cleared before the finite test, so a rejected result also starts a new window.
            accumulatedX = 0.0;
            accumulatedValue = 0.0;
            // A sheet without constants (or no x) gives no rate: nothing is published.
            if (!std::isfinite(v)) return false;
            break;
        case 3:
            // The time must move first, while v still holds the incoming value: 2000 shifts it by
            // 0.001, and with c0 = 300 the value becomes 0.3.
            t += v * 5e-7;
            v = c0 * v * 5e-7;
            break;
        case 4:
            // The first sample passes even when it is zero, which gives the total a starting
            // point; later zeros are dropped.
            if (computed && skipZeros) {
                if (stored && v == 0.0) return false;
                stored = 1;
            }
            // Each value is scaled by c0 / c1 and added to a running total: with 1 and 4, inputs 8
            // and 2 give 2 and then 2.5.
            v = v / c1 * c0;
            // Without constants there is no count: nothing is published and the sum stays.
            if (!std::isfinite(v)) return false;
            accumulatedValue += v;
            v = accumulatedValue;
            break;
        case 5: {
            if (!stored) {
                storedSample = record;
                stored = 1;
                return false;
            }
            // t and v refer into record, so the sample is copied before they are overwritten; the
            // next slope needs the original.
            SampleRecord incoming = record;
            double dt = t - storedSample.values[0];
            if (dt == 0.0) {
                // No slope between two samples of one time: nothing is published for this one.
                storedSample = incoming;
                return false;
            }
            v = (v - storedSample.values[1]) / dt;
            // The slope belongs to the middle of the interval: from 10 at 1.0 to 13 at 1.5 it is 6
            // at 1.25.
            t = (storedSample.values[0] + t) / 2;
            storedSample = incoming;
            break;
        }
        case 6:
            // The limits keep the logarithm defined and the result within 0 to 3: 100 gives 0, 10
            // gives 1, and 0.1 or less gives 3.
            if (v < 0.1) v = 0.1;
            if (v > 100.0) v = 100.0;
            v = 2.0 - std::log10(v);
            break;
        case 7: v = c0 * v + c1; break;
        case 8: {
            // Works on the first two slots, whatever source triggered the call. With a = 2, b = 3
            // and constants 1, 0.5, -1 the value is 6 + 1 - 3 = 4.
            double a = sourceSamples[0].values[1], b = sourceSamples[1].values[1];
            v = c0 * a * b + c1 * a + c2 * b;
            if (c3 > 0) v = std::fabs(v);
            break;
        }
        case 9:
        case 10: {
            // Root of the sum of squares over the sources: 3 and 4 give 5, and a single source
            // gives its absolute value.
            double sum = 0.0;
            for (int i = 0; i < slots; ++i) {
                double s = sourceSamples[static_cast<size_t>(i)].values[1];
                sum += s * s;
            }
            v = std::sqrt(sum);
            break;
        }
        default: break;
    }
    return true;
}

// Switches this definition and everything computed from it. It shares busy_ with Publish, which
// ends cycles but also means that a call on a definition in the middle of publishing changes
// nothing.
void MeasurementDefinition::SetPublishing(bool on) {
    if (busy_) return;
    publishing = on ? 1 : 0;
    busy_ = true;
    for (MeasurementDefinition* dependent : dependents) {
        if (!dependent) break;
        dependent->SetPublishing(on);
    }
    busy_ = false;
}
