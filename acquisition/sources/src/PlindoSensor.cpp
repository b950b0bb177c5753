// The Plindo sensor: loading from a datasheet, sample decoding, zeroing, rates, modes, gates and the
// datasheet icon.
#include "acquisition/sources/PlindoSensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/InterfaceManager.h"
#include "datamodel/publishers/ZarvoDataServices.h"

namespace {

// Length in char16_t units of the stack buffer that receives the sensor's localized name; the same
// number is passed to PickLocalizedText as the limit, so the two stay in step.
constexpr int kMaxName = 128;

// A rate word: bit 31 set gives whole seconds in bits 0-30, else hertz. 0 when the word says nothing.
double PeriodOfRateWord(uint32_t word) {
    // Clearing bit 31 leaves the count, and the zero test keeps the hertz branch from dividing by
    // zero. Word 0x80000005 gives 5.0 seconds, word 0x00000005 gives 1/5 = 0.2 seconds.
    const uint32_t n = word & 0x7FFFFFFFu;
    if (n == 0) return 0.0;
    return (word & 0x80000000u) ? double(n) : 1.0 / double(n);
}

// Builds the word least significant byte first, so the result depends neither on the host's byte
// order nor on the alignment of p. Bytes 01 02 00 00 give 513. Each byte is widened before its
// shift, since shifting a plain int by 24 could reach the sign bit.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

PlindoSensor::PlindoSensor(IZarvoDataServices* services, int port, int id)
    : MeasurementManager(services, id), port(port) {}

// A port of -1 means not plugged in. The active state changes here only when the sensor crosses
// between -1 and a real port; a move from port 1 to port 2 leaves it alone, and a sensor with an
// event register is not activated by being plugged in.
void PlindoSensor::SetPort(int newPort) {
    if (newPort == -1 && port != -1)
        SetActive(false);
    else if (newPort != -1 && port == -1 && !hasEventRegister)
        SetActive(true);
    // Stored after the tests above, which compare the old port with the new one. Clearing the
    // digital state below makes the next event-register read prime itself again instead of
    // comparing with the former port's bits.
    port = newPort;
    statePrimed = 0;
    previousDigitalState = 0;
    digitalState = 0;
}

// Can run again on a sensor that is already loaded: definitions found by id are kept and only
// their flags and some constants are refreshed, and a sample period other than zero is not
// replaced.
bool PlindoSensor::LoadFromDataSheet(const SensorDataSheet& sheet) {
    // Must be read before sensorId is assigned further down, because an id of 0 is what marks a
    // sensor that has not been loaded yet.
    const bool firstLoad = sensorId == 0;
    uint8_t value = 0;
    // The value stored under key 64 is the command number ReadDigitalState later sends to fetch
    // the input state. Without that pair the register is 0 and the state comes from a sample
    // record instead.
    hasEventRegister = eventCapable = sheet.LookupPair(64, &value) ? 1 : 0;
    eventRegister = hasEventRegister ? value : 0;
    rateParameter = sheet.LookupPair(65) ? 1 : 0;

    const int id = sheet.sensorId;
    if (id == kAnalogAdapter) mode = 1;
    // Overrides whatever pair 64 said: clearing hasEventRegister sends ReadDigitalState down its
    // sample-record path and makes NextDigitalChange report gates instead of measurements.
    if (id == kDropTimer) {
        timerCapable = 1;
        eventCapable = 1;
        hasEventRegister = 0;
    }
    if (id == kDigitalAdapter) {
        sensor1129 = 1;
        mode = 1;
        timerCapable = 1;
    }

    spareWord = sheet.spareWord1;
    rateGroup = sheet.rateGroup;
    sensorId = id;
    samplingSetting.sensorId = static_cast<uint16_t>(id);
    char16_t text[kMaxName];
    PickLocalizedText(sheet.name, sheet.localizedName, text, kMaxName);
    name = text;
    icon = sheet.icon;
    code = sheet.code;

    // Only a period of zero takes the sheet's default, so a rate chosen earlier survives a reload.
    if (samplePeriod == 0.0) {
        const uint32_t word = sheet.defaultRate;
        const uint32_t n = word & 0x7FFFFFFFu;
        if (n != 0) {
            // Same encoding as in PeriodOfRateWord, but the setting's unit must be filled too: 1
            // for seconds, 0 for hertz. In the hertz branch bit 31 is clear, so word and n are
            // equal.
            if (word & 0x80000000u) {
                samplePeriod = double(n);
                samplingSetting.value = static_cast<uint16_t>(n);
                samplingSetting.unit = 1;
            } else {
                samplePeriod = 1.0 / double(word);
                // The small addition guards the floor: if the double reciprocal of 50 Hz came out
                // a hair under 50, a bare floor would store 49.
                samplingSetting.value = static_cast<uint16_t>(std::floor(1.0 / samplePeriod + 0.000001));
                samplingSetting.unit = 0;
            }
        }
        samplingSetting.flag = 0;
    }
    fastestPeriod = PeriodOfRateWord(sheet.fastestPeriod);
    slowestPeriod = PeriodOfRateWord(sheet.slowestPeriod);

    // The sheet's entries are gathered as pointers, with null ones skipped, and sorted so that
    // definitions are created in ascending id order whatever order the sheet uses. The pointers
    // belong to the sheet and are not kept past this call.
    std::vector<const DataSheetMeasurement*> sheetMeasurements;
    for (int i = 0; i < sheet.measurementCount && i < kMaxDataSheetMeasurements; ++i)
        if (const DataSheetMeasurement* m = sheet.MeasurementAt(i)) sheetMeasurements.push_back(m);
    std::stable_sort(sheetMeasurements.begin(), sheetMeasurements.end(),
                     [](const DataSheetMeasurement* a, const DataSheetMeasurement* b) { return a->id < b->id; });
    for (const DataSheetMeasurement* m : sheetMeasurements) {
        MeasurementDefinition* d = FindMeasurement(m->id);
        if (!d) {
            d = new MeasurementDefinition();
            d->InitFromDataSheet(*m);
            // These per-sensor adjustments touch only definitions created in this pass; a reload
            // does not apply them again to existing ones.
            if (id == kSkipZerosSensor) {
                if (d->function == 4) d->skipZeros = 1;
                if (d->function == 0) d->delay = 1;
            }
            AddMeasurement(d);
            if (id == kAnalogAdapter || id == kDropTimer || id == kDigitalAdapter) d->hidden = 1;
            if (id == kOstroInternalA && d->conversion == 2) d->conversion = 9;
        } else if (d->conversion == 3 && m->type == 3) {
            // On a reload, constants are copied only where both the definition's conversion and
            // the sheet's type are 3. The count comes from the sheet, so it is clamped: -2 copies
            // nothing and 40 copies 16.
            const DataSheetParams& p = m->parameters;
            const int k = std::clamp(p.constantCount, 0, 16);
            for (int i = 0; i < k; ++i) d->constants[size_t(i)] = p.constants[size_t(i)];
        }
        d->continueRuns = m->flags[6];
        d->zeroAtStart = m->flags[7];
        // Limited to the first load so that a later SetZeroAtStart(false) is not undone by reading
        // the sheet again. Either flag on a single measurement is enough to set both sensor-wide
        // settings.
        if (firstLoad && (m->flags[6] || m->flags[7])) {
            continueCapable = 1;
            zeroAtStart = 1;
        }
    }
    LinkDefinitions();
    return true;
}

// Needs sensorId, so it belongs after LoadFromDataSheet. When the folder has no entry, iconId
// stays 0 and iconModule keeps its former value.
void PlindoSensor::LookupIcon(const DataSheetFolder& folder) {
    iconId = 0;
    DataSheetEntry entry;
    if (folder.Find(sensorId, &entry)) {
        iconId = sensorId;
        iconModule = entry.iconModule;
    }
}

// Cuts the buffer into records of sampleSize bytes and leaves an incomplete tail undecoded.
// Returns 704 when there is nothing to decode with, -1 when the progress callback cancels, and 0
// otherwise, including when acquisition is being stopped.
int PlindoSensor::ProcessSamples(const uint8_t* bytes, int length, int* progress, int extra) {
    if (!firstSampled || sampleSize <= 0) return 704;
    for (int offset = 0; length - offset >= sampleSize && !IsAcquisitionStopping(); offset += sampleSize) {
        const uint8_t* record = bytes + offset;
        bool use = true;
        // Uses one record out of every `decimation`. ResetForRun sets the countdown to 1, so with
        // a decimation of 3 the first record is used and the countdown becomes 3, the next two are
        // skipped as it falls to 1, and the fourth is used.
        if (decimation > 0) {
            if (decimationCountdown >= 2) {
                --decimationCountdown;
                use = false;
            } else {
                decimationCountdown = decimation;
            }
        }
        if (use) {
            // runTime advances only for records that are used, so samplePeriod is the spacing of
            // the kept samples, not of the raw ones.
            const double time = startOffset + runTime;
            if (sensorId == kDigitalAdapter && sampleSize >= 4) {
                SampleRecord s{};
                s.valueCount = 2;
                s.values[0] = time;
                // In mode 2 the word is unsigned and scaled by a millionth, so 2500000 becomes
                // 2.5. In the other modes it is a signed count with its sign turned round: FF FF
                // FF FF is -1 and is published as 1.
                s.values[1] = mode == 2 ? double(U32(record)) * 0.000001 : -double(int32_t(U32(record)));
                firstSampled->Publish(s, samplePeriod, services);
            } else {
                firstSampled->DecodeRaw(record, size_t(sampleSize), time, samplePeriod, services);
            }
            runTime += samplePeriod;
        }
        // Progress counts bytes, and it counts skipped records too, so it can reach the buffer's
        // full length under decimation.
        if (progress) {
            *progress += sampleSize;
            if (services && services->StepProgress(*progress, extra) == -1) return -1;
        }
    }
    return 0;
}

// Byte 0 selects the value format: 1 for 4-byte floats, 2 for 8-byte doubles. After it come
// entries of a little-endian 16-bit id and a value, 6 or 10 bytes each, so a 13-byte block of kind
// 1 holds two. Values go straight to the services without DecodeRaw, all stamped with the same
// time.
int PlindoSensor::ProcessLogRecords(const uint8_t* bytes, int length, double time) {
    if (length < 1) return -1;
    const int kind = bytes[0];
    if (kind != 1 && kind != 2) return -1;
    const int valueSize = kind == 1 ? 4 : 8;
    for (int offset = 1; length - offset >= 2 + valueSize; offset += 2 + valueSize) {
        const uint16_t definitionId = uint16_t(bytes[offset] | bytes[offset + 1] << 8);
        double value = 0.0;
        if (kind == 1) {
            // Copied with memcpy because the value follows a 1-byte header and a 2-byte id, so its
            // address may not be aligned for a float.
            float f;
            std::memcpy(&f, bytes + offset + 2, 4);
            value = f;
        } else {
            std::memcpy(&value, bytes + offset + 2, 8);
        }
        MeasurementDefinition* d = FindMeasurement(definitionId);
        // An entry with an unknown id, or whose definition has index -1, is passed over; the loop
        // still advances by a whole entry, so the ones after it are read correctly.
        if (!d || d->index == -1 || !services) continue;
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = time;
        s.values[1] = value;
        services->AddSample(d->index, &s);
    }
    runTime = time;
    return 0;
}

// Takes one record from the driver and returns the value it gives for a single measurement. *out
// is written only when 0 is returned.
int PlindoSensor::ReadNow(PlindoDriver* driver, int measurementId, double* out) {
    if (!driver || !IsReady() || !firstSampled || sampleSize <= 0) return -1;
    std::vector<uint8_t> record(static_cast<size_t>(sampleSize), 0);
    if (!driver->ConfigurePort(port, 10, uint16_t(sampleSize), false, false, true, 0)) return -1;
    if (!driver->ReadSample(port, record.data(), uint32_t(sampleSize))) return -1;
    std::vector<uint8_t> computed;
    // The computed flags are cleared for this one decode and restored afterwards in the same list
    // order, so the definition list must not change between the two loops.
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) {
        computed.push_back(d->computed);
        d->computed = 0;
    }
    firstSampled->DecodeRaw(record.data(), record.size(), 0.0, samplePeriod, nullptr);
    size_t i = 0;
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) d->computed = computed[i++];
    MeasurementDefinition* d = FindMeasurement(uint16_t(measurementId));
    if (!d || d->latestSample.valueCount < 2) return -1;
    *out = d->latestSample.values[1];
    return 0;
}

// Decodes one live record and makes its values the zero offsets of the measurements flagged
// zeroAtStart. If the driver cannot deliver the record, the method stops after the reset, before
// any new offset is stored.
void PlindoSensor::ZeroNow(PlindoDriver* driver) {
    if (!driver || !IsReady() || !firstSampled || sampleSize <= 0) return;
    ResetForRun(true);
    if (mode == 3 || mode == 4) SetMode(mode, driver);
    std::vector<uint8_t> record(static_cast<size_t>(sampleSize), 0);
    if (!driver->ReadSample(port, record.data(), uint32_t(sampleSize))) return;
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
        if (d->continueRuns) d->zeroOffset = 0.0;
    // The stop flag is lowered just for this decode and then put back, so a stop that was already
    // requested still holds afterwards.
    const bool stopping = IsAcquisitionStopping();
    SetAcquisitionStopping(false);
    firstSampled->DecodeRaw(record.data(), record.size(), 0.0, samplePeriod, nullptr);
    SetAcquisitionStopping(stopping);
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
        if (d->zeroAtStart) d->zeroOffset = d->latestSample.valueCount >= 2 ? d->latestSample.values[1] : 0.0;
}

// For measurements that continue across runs, the last value is stored negated: a run that ended
// at 12.5 leaves an offset of -12.5. ZeroNow stores its reading with the sign unchanged. The
// values are picked up before ResetRunState is called.
void PlindoSensor::ResetForRun(bool clearOffsets) {
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
        if (d->continueRuns) d->zeroOffset = d->latestSample.valueCount >= 2 ? -d->latestSample.values[1] : 0.0;
    // The argument is false only for a sensor that can continue, has zeroing switched off, and
    // whose caller did not ask for the offsets to be cleared.
    ResetRunState(!continueCapable || zeroAtStart || clearOffsets);
    runTime = 0.0;
    decimationCountdown = 1;
    runNumber = 0;
}

// Switching off clears the stored offsets at once; switching on only sets the flag, and the
// offsets are taken when ZeroNow runs.
void PlindoSensor::SetZeroAtStart(bool on) {
    zeroAtStart = on ? 1 : 0;
    if (!on)
        for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
            if (d->zeroAtStart) d->zeroOffset = 0.0;
}

namespace {
// A sampling setting's 16-bit value; periods from saved files can be anything, so the value saturates.
uint16_t SettingValue(double v) {
    // Written as a negated comparison so that NaN also ends up here, along with zero and negative
    // values. The cap in the next line matters because converting an out-of-range double to an
    // integer is undefined.
    if (!(v > 0.0)) return 0;
    return v >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(v);
}
}  // namespace

// Keeps the exact period in samplePeriod and a whole-number form in samplingSetting, whose unit is
// 0 for hertz, 1 seconds, 2 minutes, 3 hours. 0.5 becomes 2 Hz, 90 becomes 1 minute though the
// period stays 90, and 7200 becomes 2 hours.
void PlindoSensor::SetSamplePeriod(double p) {
    samplePeriod = p;
    samplingSetting.sensorId = static_cast<uint16_t>(sensorId);
    samplingSetting.second = 0;
    samplingSetting.flag = 0;
    // Exactly one second still counts as hertz, value 1. Periods under a microsecond, zero and
    // negatives fall to the seconds branch and get value 0.
    if (p >= 0.000001 && p <= 1.0) {
        samplingSetting.unit = 0;
        samplingSetting.value = SettingValue(std::floor(1.0 / p + 0.000001));
    } else if (p <= 60.0) {
        samplingSetting.unit = 1;
        samplingSetting.value = SettingValue(std::floor(p));
    } else if (p > 3600.0) {
        samplingSetting.unit = 3;
        samplingSetting.value = SettingValue(std::floor(p / 3600.0));
    } else {
        samplingSetting.unit = 2;
        samplingSetting.value = SettingValue(std::floor(p / 60.0));
    }
}

// The inverse of SetSamplePeriod: a value of 5 in unit 2 gives 300 seconds. The sensor id inside
// the setting stays this sensor's own, whatever the caller passed. Zero hertz or an unknown unit
// leaves the period as it was.
void PlindoSensor::SetRate(const SamplingSetting& setting) {
    const uint16_t keepId = samplingSetting.sensorId;
    samplingSetting = setting;
    samplingSetting.sensorId = keepId;
    samplingSetting.flag = 0;
    const double v = setting.value;
    switch (setting.unit) {
        case 0:
            if (v != 0) samplePeriod = 1.0 / v;
            break;
        case 1: samplePeriod = v; break;
        case 2: samplePeriod = v * 60.0; break;
        case 3: samplePeriod = v * 3600.0; break;
        default: break;
    }
}

// Returns true without sending when the datasheet had no pair 65, so callers need not treat such a
// sensor as a failure. The rate goes out as whole hertz, low byte first: a period of 0.5 sends 02
// 00 00 00, and one second or longer sends zero.
bool PlindoSensor::SendRate(PlindoDriver* driver) {
    if (!rateParameter) return true;
    if (!IsReady() || !driver) return false;
    const uint32_t hz = samplePeriod < 1.0 && samplePeriod > 0.0 ? uint32_t(std::floor(1.0 / samplePeriod)) : 0;
    const uint8_t bytes[4] = {uint8_t(hz), uint8_t(hz >> 8), uint8_t(hz >> 16), uint8_t(hz >> 24)};
    return driver->SensorCommandOut(port, 65, bytes, 4);
}

// The mode is recorded even with no driver or with a sensor that is not ready; only the command to
// the device is left out then.
void PlindoSensor::SetMode(int newMode, PlindoDriver* driver) {
    mode = newMode;
    if (driver && IsReady()) driver->SensorCommandOut2(port, 9, uint8_t(newMode), nullptr, 0);
    if (sensorId == kDigitalAdapter) {
        timerCapable = newMode == 1 ? 1 : 0;
        zeroAtStart = (newMode == 3 || newMode == 4 || newMode == kPhotogateMode) ? 1 : 0;
        if (newMode == kPhotogateMode) gateMask = 3;
        rateGroup = newMode == 2 ? 1 : 0;
    } else if (sensorId == kAnalogAdapter) {
        // Measurement 4 takes its input from one of measurements 1 to 3. Slot 0 is where this
        // method puts it, so that slot is shifted out of all three lists before the link is made
        // again.
        for (uint16_t m = 1; m <= 3; ++m)
            if (MeasurementDefinition* d = FindMeasurement(m)) {
                std::copy(d->dependents.begin() + 1, d->dependents.end(), d->dependents.begin());
                d->dependents.back() = nullptr;
            }
        // Mode 10 selects measurement 2, mode 100 measurement 3, and any other mode measurement 1.
        MeasurementDefinition* chosen = FindMeasurement(newMode == 10 ? 2 : newMode == 100 ? 3 : 1);
        MeasurementDefinition* fourth = FindMeasurement(4);
        if (chosen && fourth) {
            // Copied from the back because source and target overlap; a forward copy would spread
            // slot 0 over the whole list. The last slot's entry drops out.
            std::copy_backward(chosen->dependents.begin(), chosen->dependents.end() - 1, chosen->dependents.end());
            chosen->dependents[0] = fourth;
            fourth->sources[0] = chosen;
            fourth->sourceIds[0] = chosen->id;
            if (fourth->sourceCount < 1) fourth->sourceCount = 1;
        }
    }
}

// Gate -1 means both gates, and numbers other than -1, 0 and 1 change nothing. The device is told
// only when the mask changes: disabling gate 0 with mask 3 leaves 2 and sends 0x82.
void PlindoSensor::SetGateEnable(PlindoDriver* driver, int gate, bool disable) {
    if (sensorId != kDigitalAdapter || mode != kPhotogateMode) return;
    const int before = gateMask;
    if (gate == -1)
        gateMask = disable ? 0 : 3;
    else if (gate == 0 || gate == 1)
        gateMask = disable ? (gateMask & ~(1 << gate)) : (gateMask | (1 << gate));
    if (gateMask != before && driver) driver->SensorCommandOut2(port, 9, uint8_t(0x80 | gateMask), nullptr, 0);
}

// Moves the current state to previousDigitalState and reads a new one; true tells the caller that
// NextDigitalChange has something to report.
bool PlindoSensor::ReadDigitalState(PlindoDriver* driver) {
    if (!driver) return false;
    previousDigitalState = digitalState;
    if (hasEventRegister) {
        uint8_t bytes[4] = {0, 0, 0, 0};
        if (!driver->SensorCommandIn(port, eventRegister, bytes, 4)) return false;
        int state = int(U32(bytes));
        // Bits 4 to 7 hold the gates, which NextDigitalChange tests as 16 shifted by the gate
        // number; the rest are masked so they cannot pass for a change.
        if (sensor1129) {
            digitalState = state & 0xF0;
            return digitalState != previousDigitalState;
        }
        digitalState = state;
        // On the first read the previous state is set to the complement, so every bit differs and
        // NextDigitalChange announces the starting state of each sampled measurement.
        if (!statePrimed) {
            statePrimed = 1;
            previousDigitalState = ~state;
            return true;
        }
        return digitalState != previousDigitalState;
    }
    // The gate bits are in byte 4, so a record must have at least five bytes.
    if (sampleSize <= 4) return false;
    std::vector<uint8_t> record(static_cast<size_t>(sampleSize), 0);
    if (!driver->ConfigurePort(port, 10, uint16_t(sampleSize), false, false, true, 0) ||
        !driver->ReadSample(port, record.data(), uint32_t(sampleSize)))
        return false;
    digitalState = record[4] & 0xF0;
    return digitalState != previousDigitalState;
}

// Hands out one change per call and marks it as reported in previousDigitalState; call it until it
// returns 0. With previous 0x10 and current 0x20 the calls give gate 0 with 2 (went low), gate 1
// with 1 (went high), then 0.
int PlindoSensor::NextDigitalChange(int* out) {
    if (!hasEventRegister || sensor1129) {
        for (int gate = 0; gate < 4; ++gate) {
            const int bit = 16 << gate;
            if ((digitalState & bit) == (previousDigitalState & bit)) continue;
            previousDigitalState = (previousDigitalState & ~bit) | (digitalState & bit);
            *out = gate;
            return (digitalState & bit) ? 1 : 2;
        }
        return 0;
    }
    int bit = 1;
    // Bit n belongs to the n-th measurement in the sampled list, so that list's order must match
    // the device's. The loop also ends when the bit has been shifted out of the int.
    for (MeasurementDefinition* d = firstSampled; d && bit; d = d->nextSampled, bit <<= 1) {
        if ((digitalState & bit) == (previousDigitalState & bit)) continue;
        previousDigitalState = (previousDigitalState & ~bit) | (digitalState & bit);
        const bool high = (digitalState & bit) != 0;
        d->SetPublishing(high);
        *out = d->id;
        return high ? 3 : 4;
    }
    return 0;
}

// The icon is 16 by 16 at one bit per pixel, two bytes a row, high byte first, with bit 15
// leftmost. The offset of 8 centres it in a 32-pixel square, and pixels beyond the image's size
// are skipped.
bool PlindoSensor::DrawIcon(IconImage* image, bool large) {
    const int origin = large ? 8 : 0;
    for (int row = 0; row < 16; ++row) {
        const unsigned word = unsigned(icon[size_t(2 * row)]) << 8 | icon[size_t(2 * row + 1)];
        for (int col = 0; col < 16; ++col) {
            const int x = origin + col, y = origin + row;
            if (x >= image->size || y >= image->size) continue;
            // Copied inverted: a set bit is a black pixel, a clear one white.
            image->Set(x, y, (word & (0x8000u >> col)) ? 0x000000 : 0xFFFFFF);
        }
    }
    return true;
}
