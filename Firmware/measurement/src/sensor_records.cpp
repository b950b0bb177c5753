// The experiment's sensors and timing setups as records: one nested record per sensor (with its packed
// datasheet and calibrations) and per timing setup, read back into the manager's lists.
#include <algorithm>
#include <memory>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/measurement/spectrometer_sensor.h"
#include "fw/measurement/timer_sensors.h"
#include "fw/platform/tagged_record.h"

namespace fw {

namespace {

using Store = FirmwareTaggedFile;

// Saves the manager's sensors, timers, sampling mode and input gain as tagged records, and
// rebuilds them on load. Save fills a child sink per item and nests the children under one
// repeated tag, with a count written beforehand. Load asks for them by an index starting at 1 and
// stops at the first one missing. Tags number the fields within their own record, so a writer here
// and its reader must agree on both number and type. When a sensor is rebuilt, its datasheet has
// to be available first, then its measurements are made, and only then can the saved constants be
// put back.
constexpr uint16_t kTwoValueCalibration = 1131;
constexpr uint32_t kSensorClass = 1, kTimerClass = 7;
// Caps the constants taken from a record, whatever count it states: a stated 9 reads at most four.
// It equals the larger result of CalibrationCount.
constexpr int32_t kMaxCalibrationValues = 4;
constexpr int32_t kMaxPatternSteps = 64;
// Limits for a non-zero period. Zero is accepted separately in LoadSensor.
constexpr double kMinPeriod = 1e-6, kMaxPeriod = 1e6;
constexpr int32_t kMaxAveraging = 65535;

// Measurements that fail this test still get a nested record, but with a false flag and no
// constants, so loading leaves theirs as configured.
bool Calibrated(const SensorMeasurement* m) { return m->dataType == 3 && m->derivation == 0; }

// Either id alone is enough to select two constants instead of four.
int32_t CalibrationCount(const Sensor* s) {
    return s->sensorId == kTwoValueCalibration || s->subSensorId == kTwoValueCalibration ? 2 : 4;
}

// The icon number travels in the header's version field.
void Describe(RecordSink& sink, const SensorBase& item, uint32_t classId) {
    ObjectHeader h;
    h.version = item.iconNumber;
    h.name = item.name;
    h.classId = classId;
    sink.WriteObjectHeader(h);
}

// Timing sensor A is left out, and B is kept only with a non-zero sub-sensor id. Save applies this
// test both when counting and when writing, so the stored count matches the nested records.
bool Saved(const Sensor* s) {
    return s->sensorId != kTimingSensorIdA && (s->sensorId != kTimingSensorIdB || s->subSensorId);
}

// Relies on Save having checked that the sink has a store. The tags are not written in numeric
// order, because each value is found again by its tag.
int SaveSensor(RecordSink& sink, const Sensor& s) {
    Store* st = sink.GetStore();
    Describe(sink, s, kSensorClass);
    st->WriteInt(0, s.sensorNumber);
    st->WriteInt(2, static_cast<int32_t>(s.averagingCount));
    st->WriteInt(1, s.sensorId);
    st->WriteDouble(3, s.samplePeriod);
    st->WriteInt(9, s.subSensorId);
    st->WriteInt(10, s.modeValue);
    std::vector<uint8_t> packed(kMaxStoredDataSheet);
    size_t length = 0;
    std::unique_ptr<SensorDataSheet> sheet = LoadDataSheetById(s.sensorId);
    // A missing sheet, a failed serialization or an oversized result all become length 0, which
    // tells the loader that no sheet is carried. Block 5 is then not written at all.
    if (!sheet || !sheet->Serialize(packed.data(), packed.size(), &length) || length > kMaxStoredDataSheet) length = 0;
    st->WriteInt(4, static_cast<int32_t>(length));
    if (length) st->WriteBlock(5, static_cast<uint32_t>(length), packed.data());
    st->WriteBool(6, s.keepZero != 0);
    int32_t count = 0;
    for (SensorMeasurement* m = s.measurements; m; m = m->next) ++count;
    st->WriteInt(7, count);
    for (SensorMeasurement* m = s.measurements; m; m = m->next) {
        RecordSink child;
        Store* c = child.GetStore();
        if (!c) return -1;
        const bool calibrated = Calibrated(m);
        const int32_t values = calibrated ? CalibrationCount(&s) : 0;
        c->WriteUShort(0, m->id);
        c->WriteBool(1, calibrated);
        c->WriteUShort(2, static_cast<uint16_t>(values));
        // The constants repeat tag 3, and LoadSensor picks them out by position, starting at 1.
        for (int32_t i = 0; i < values; ++i) c->WriteDouble(3, m->constants[static_cast<size_t>(i)]);
        sink.WriteNested(8, child);
    }
    // Tag 11 exists only for spectrometers, and the loader treats its absence as nothing to
    // restore.
    if (const auto* spectrometer = dynamic_cast<const SpectrometerSensor*>(&s)) {
        RecordSink child;
        if (!child.GetStore()) return -1;
        spectrometer->SaveSettings(child);
        sink.WriteNested(11, child);
    }
    return sink.GetError();
}

int SaveTimer(RecordSink& sink, const TimerSensor& t) {
    Store* st = sink.GetStore();
    Describe(sink, t, kTimerClass);
    st->WriteInt(0, t.sensorNumber);
    st->WriteInt(1, t.timingType);
    st->WriteInt(2, static_cast<int32_t>(t.constants.size()));
    for (const TimingConstant& k : t.constants) st->WriteDouble(3, k.value);
    if (t.timingType == 9) {
        st->WriteInt(4, static_cast<int32_t>(t.pattern1.size()));
        // A step is split over two repeated tags: the third state under tag 5 belongs with the
        // third position under tag 6, so both must be written for each step.
        for (const PatternStep& p : t.pattern1) {
            st->WriteUShort(5, static_cast<uint16_t>(p.state));
            st->WriteUShort(6, static_cast<uint16_t>(p.inputPosition));
        }
        st->WriteInt(7, static_cast<int32_t>(t.minimumInputs));
    }
    return sink.GetError();
}

// A saved number at or above the next one moves the next past it.
void TakeNumber(int32_t number) {
    // Held by reference so the assignment changes the manager's shared counter. With next at 5,
    // number 7 makes it 8, while number 3 leaves it at 5.
    int32_t& next = SensorManagerState().nextSensorNumber;
    if (number >= next) next = number + 1;
}

}  // namespace

int SensorManager::Save(RecordSink& sink) {
    Store* st = sink.GetStore();
    if (!st) return -1;
    int32_t count = 0;
    for (const Sensor* s : sensors) count += Saved(s) ? 1 : 0;
    st->WriteInt(0, count);
    for (const Sensor* s : sensors) {
        if (!Saved(s)) continue;
        RecordSink child;
        if (!child.GetStore()) return -1;
        SaveSensor(child, *s);
        sink.WriteNested(1, child);
    }
    st->WriteInt(2, static_cast<int32_t>(timers.size()));
    for (const TimerSensor* t : timers) {
        RecordSink child;
        if (!child.GetStore()) return -1;
        SaveTimer(child, *t);
        sink.WriteNested(3, child);
    }
    st->WriteInt(4, samplingMode);
    const SignalGenerator* generator = CurrentSignalGenerator();
    // Without a current generator, the gain is stored as 0.
    st->WriteInt(5, generator ? generator->inputGain() : 0);
    return sink.GetError();
}

int SensorManager::Load(RecordSink& sink) {
    Store* st = sink.GetStore();
    if (!st) return -1;
    int32_t count = 0;
    st->ReadInt(0, &count);
    // The counts only bound the nested records actually present.
    for (uint32_t i = 1; count > 0 && i <= static_cast<uint32_t>(count); ++i) {
        std::unique_ptr<Store> child;
        if (st->ReadRecord(1, &child, i) != 0 || !child) break;
        // Ownership moves from the unique_ptr to the sink, so the record must not be used through
        // child afterwards.
        RecordSink nested(child.release());
        LoadSensor(nested);
    }
    int32_t timerCount = 0;
    st->ReadInt(2, &timerCount);
    for (uint32_t i = 1; timerCount > 0 && i <= static_cast<uint32_t>(timerCount); ++i) {
        std::unique_ptr<Store> child;
        if (st->ReadRecord(3, &child, i) != 0 || !child) break;
        RecordSink nested(child.release());
        LoadTimer(nested);
    }
    int32_t mode = 0;
    // Values other than 1 and 2, or a missing field, keep the present sampling mode.
    if (st->ReadInt(4, &mode) == 0 && (mode == 1 || mode == 2)) samplingMode = mode;
    int32_t gain = 0;
    if (SignalGenerator* generator = CurrentSignalGenerator(); generator && st->ReadInt(5, &gain) == 0)
        generator->SetInputGain(gain, generator->agcMode());
    // Fields may be absent, so an error left by one of the reads above must not make the whole
    // load count as failed.
    st->SetError(0);
    return 0;
}

int SensorManager::LoadSensor(RecordSink& sink) {
    Store* st = sink.GetStore();
    if (!st) return -1;
    int32_t number = 0, averaging = 0, id = 0, option = 0, mode = 0;
    double period = 0;
    st->ReadInt(0, &number);
    st->ReadInt(2, &averaging);
    st->ReadInt(1, &id);
    st->ReadDouble(3, &period);
    st->ReadInt(9, &option);
    st->ReadInt(10, &mode);
    // A period is 0 (the datasheet's default) or from a microsecond to a few days.
    const bool periodOk = period == 0 || (period >= kMinPeriod && period <= kMaxPeriod);
    // This comes before the number is taken or anything is created, so a refused record changes
    // nothing. The id range makes the narrowing below lossless, and a NaN period fails both
    // comparisons and is refused too.
    if (id <= 0 || id > 0xFFFF || number <= 0 || !periodOk || averaging < 0 || averaging > kMaxAveraging) return -1;
    const auto sensorId = static_cast<uint16_t>(id);
    // Option 0 for this adapter becomes 128, and a mode of 0 becomes 1 with it; a mode of 2 would
    // stay 2.
    if (sensorId == kSensorIdClassicAdapter && option == 0) {
        option = 128;
        if (mode == 0) mode = 1;
    }
    // The number is reserved before the datasheet is looked up, so it stays used even if the
    // sensor cannot be built.
    TakeNumber(number);
    const auto spectrometerSettings = [&](SpectrometerSensor& spectrometer) {
        std::unique_ptr<Store> settings;
        if (st->ReadRecord(11, &settings) == 0 && settings) spectrometer.LoadSettings(*settings);
    };
    // A spectrometer re-uses the one the list already holds.
    if (sensorId == kSensorIdSpectrometer)
        if (auto* spectrometer = dynamic_cast<SpectrometerSensor*>(FindSensorById(sensorId))) {
            // Period 0 keeps the existing sensor's own period. This path returns early, so the
            // record's sheet, zero flag and constants are not applied to it.
            if (period > 0) spectrometer->SetSamplePeriod(period);
            spectrometer->averagingCount = static_cast<uint32_t>(averaging);
            spectrometerSettings(*spectrometer);
            st->SetError(0);
            return 0;
        }

    std::unique_ptr<SensorDataSheet> sheet = LoadDataSheetById(sensorId);
    if (!sheet) {
        // The carried sheet reaches the store only when the store has none for the id, it parses and
        // it names this sensor.
        int32_t length = 0;
        st->ReadInt(4, &length);
        // The length is checked before it sizes the buffer, so a negative or huge value allocates
        // nothing.
        if (length > 0 && static_cast<uint32_t>(length) <= kMaxStoredDataSheet) {
            std::vector<uint8_t> packed(static_cast<size_t>(length));
            auto carried = std::make_unique<SensorDataSheet>();
            // Each condition runs only if the one before it held, which keeps an unparsed or
            // mismatched sheet from being written. The sheet is then loaded back from the store,
            // so both paths use a stored copy.
            if (st->ReadBlock(5, static_cast<uint32_t>(length), packed.data()) == 0 &&
                carried->Parse(packed.data(), packed.size()) && carried->sensorId == sensorId &&
                WriteDataSheetFile(nullptr, carried.get()))
                sheet = LoadDataSheetById(sensorId);
        }
    }
    if (!sheet) return -1;
    Sensor* s =
        sensorId == kSensorIdSpectrometer ? new SpectrometerSensor(owner, -1, number) : new Sensor(owner, -1, number);
    s->SetSamplePeriod(period);
    s->averagingCount = static_cast<uint32_t>(averaging);
    LocalizeDataSheet(sheet.get());
    // The sensor is not yet in the list, so on failure this branch has to release it and its
    // measurements itself.
    if (!s->ConfigureFromDataSheet(*sheet, option, mode)) {
        s->DeleteMeasurements();
        delete s;
        return -1;
    }
    // Applied again after configuring so that a saved period prevails over whatever the
    // configuration set. Zero leaves the configured one.
    if (period > 0) s->SetSamplePeriod(period);
    if (sensorId == kSensorIdFastVoltage || sensorId == kSensorIdHighSpeedVoltage) s->SetMode(mode, -1);
    if (sensorId == kSensorIdPortSevenA || sensorId == kSensorIdPortSevenB)
        if (SensorPort* p = GetSensorPort(7)) p->SetPresence(true, sensorId);
    bool keepZero = false;
    if (st->ReadBool(6, &keepZero) == 0) s->keepZero = keepZero ? 1 : 0;
    int32_t measurements = 0;
    st->ReadInt(7, &measurements);
    // Constants are matched by measurement id, not by position. A record without an id, or with
    // one the sensor lacks, is skipped, whereas a missing record ends the loop.
    for (uint32_t i = 1; measurements > 0 && i <= static_cast<uint32_t>(measurements); ++i) {
        std::unique_ptr<Store> c;
        if (st->ReadRecord(8, &c, i) != 0 || !c) break;
        uint16_t mid = 0, values = 0;
        bool calibrated = false;
        if (c->ReadUShort(0, &mid) != 0) continue;
        c->ReadBool(1, &calibrated);
        c->ReadUShort(2, &values);
        SensorMeasurement* m = s->FindMeasurement(mid);
        if (!m || !calibrated) continue;
        const int32_t n = std::min<int32_t>(values, kMaxCalibrationValues);
        for (int32_t v = 0; v < n; ++v) {
            double value = 0;
            // A list that stops short leaves the remaining constants as the datasheet configured
            // them.
            if (c->ReadDouble(3, &value, static_cast<uint32_t>(v + 1)) != 0) break;
            m->constants[static_cast<size_t>(v)] = static_cast<float>(value);
        }
    }
    // Must follow the restored constants, since it works from them.
    s->RecomputeCalibration(true);
    sensors.push_back(s);
    if (!s->eventMode) s->CreateDataSources();
    if (auto* spectrometer = dynamic_cast<SpectrometerSensor*>(s)) spectrometerSettings(*spectrometer);
    st->SetError(0);
    return 0;
}

int SensorManager::LoadTimer(RecordSink& sink) {
    Store* st = sink.GetStore();
    if (!st) return -1;
    int32_t number = 0, type = 0;
    st->ReadInt(0, &number);
    st->ReadInt(1, &type);
    // Type 0 would ask the user; a file names the type it was saved with.
    if (number <= 0 || type <= 0 || type > 14) return -1;
    TakeNumber(number);
    TimerSensor* t = CreateTimer(type, nullptr, -1, number);
    if (!t) return -1;
    int32_t constants = 0;
    st->ReadInt(2, &constants);
    // Bounded by the file's count and by what the new timer has: five stored constants for a timer
    // with three restore three.
    for (int32_t i = 0; i < constants && static_cast<size_t>(i) < t->constants.size(); ++i) {
        double value = 0;
        if (st->ReadDouble(3, &value, static_cast<uint32_t>(i + 1)) != 0) break;
        t->constants[static_cast<size_t>(i)].value = static_cast<float>(value);
    }
    if (type == 9) {
        int32_t steps = 0;
        st->ReadInt(4, &steps);
        Pattern pattern;
        // A negative count gives no steps, and one above 64 is cut to 64.
        for (int32_t i = 0; i < std::min(steps, kMaxPatternSteps); ++i) {
            uint16_t state = 0, position = 0;
            if (st->ReadUShort(5, &state, static_cast<uint32_t>(i + 1)) != 0 ||
                st->ReadUShort(6, &position, static_cast<uint32_t>(i + 1)) != 0)
                break;
            // Only state and input position are stored, so each restored step is marked as a given
            // input.
            pattern.push_back({state, PatternStep::kGivenInput, nullptr, position});
        }
        t->CopyPattern(pattern);
        int32_t minimum = 0;
        // Outside 0 to 16, the timer keeps the minimum it was created with.
        if (st->ReadInt(7, &minimum) == 0 && minimum >= 0 && minimum <= 16)
            t->minimumInputs = static_cast<uint32_t>(minimum);
    }
    st->SetError(0);
    return 0;
}

}  // namespace fw
