// The classic interface source's item of the experiment file: writing the placed sensors with their
// constants, calibrations and gains, the output and the user timers; reading them back; comparing a
// saved item with the present set-up; and turning the rotary counters of an old file into counts.
#include <cmath>
#include <memory>

#include "VeltrixTexts.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/TaggedFile.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "datamodel/publishers/Publisher.h"

namespace vt = veltrix_texts;

namespace {

// Tags of the saved fields; a changed number would leave items already written unreadable. Tags 1
// to 7 and the 2000s lie in the item itself. Tag 1000 holds one nested record per sensor with its
// type, channel, key, constants and gain, and inside it 1007 nests one more record per calibration
// with 1008 and 1009. Repeated fields belong together by occurrence: the third constant name goes
// with the third constant value, and the second timer name with the second definition. Save never
// writes the legacy gains; only Load reads them.
enum : uint16_t {
    kTagKeyCounter = 1,
    kTagLegacyGains = 2,
    kTagSampleRate = 3,
    kTagMotionRate = 4,
    kTagOutputEnabled = 5,
    kTagOutputVoltage = 6,
    kTagOutputCurrent = 7,
    kTagSetupSensor = 1000,
    kTagType = 1001,
    kTagChannel = 1002,
    kTagKey = 1004,
    kTagConstantName = 1005,
    kTagConstantValue = 1006,
    kTagCalibration = 1007,
    kTagCalibrationName = 1008,
    kTagCalibrationPoints = 1009,
    kTagGain = 1010,
    kTagTimerName = 2000,
    kTagTimerDefinition = 2001,
};

// A missing field is no error of the item.
bool ReadNumber(TaggedFile& record, uint16_t tag, int32_t* value, int occurrence = 1) {
    int r = record.ReadLong(tag, value, occurrence);
    // Save writes the type and key as longs but the channel, gain and output fields as ints, so a
    // type mismatch leads to a second try as an int. The mismatch is cleared first so that it does
    // not linger on the record.
    if (r == TaggedFile::kTypeMismatch) {
        record.SetError(0);
        r = record.ReadInt(tag, value, occurrence);
    }
    // Only errors that are not sticky are cleared. A sticky one stays on the record, while the
    // caller just gets false, so callers set their default beforehand and ask for the file error
    // separately where it matters.
    if (r != TaggedFile::kOk && !TaggedFile::IsSticky(r)) record.SetError(0);
    return r == TaggedFile::kOk;
}

bool ReadDouble(TaggedFile& record, uint16_t tag, double* value, int occurrence = 1) {
    const int r = record.ReadDouble(tag, value, occurrence);
    if (r != TaggedFile::kOk && !TaggedFile::IsSticky(r)) record.SetError(0);
    return r == TaggedFile::kOk;
}

// The buffer holds 32 characters and the NUL. It is emptied before the read and terminated after
// it, so it is a valid string even when the field is missing.
bool ReadName(TaggedFile& record, uint16_t tag, char16_t (&buffer)[33], int occurrence) {
    buffer[0] = 0;
    const int r = record.ReadText(tag, buffer, 33, occurrence);
    if (r != TaggedFile::kOk && !TaggedFile::IsSticky(r)) record.SetError(0);
    buffer[32] = 0;
    return r == TaggedFile::kOk;
}

// Returns the nested record, owned by the caller, or nullptr both past the last occurrence and on
// a failed read. The callers count occurrences up from 1 and take nullptr as the end of the
// series; a sticky error remains on the outer record.
std::unique_ptr<TaggedFile> Nested(TaggedFile& record, uint16_t tag, int occurrence) {
    TaggedFile* raw = nullptr;
    const int r = record.ReadRecord(tag, &raw, occurrence);
    if (r != TaggedFile::kOk || !raw) {
        if (!TaggedFile::IsSticky(r)) record.SetError(0);
        delete raw;
        return nullptr;
    }
    return std::unique_ptr<TaggedFile>(raw);
}

CalibrationTransform* FindCalibration(DataManager* dm, int key, std::u16string_view variableName) {
    for (CalibrationTransform* t = dm->NextCalibration(nullptr, key); t; t = dm->NextCalibration(t, key))
        if (variableName == std::u16string_view(t->Description().variableName)) return t;
    return nullptr;
}

}  // namespace

// Writes each placed sensor as its own record, filled before it is added to the item. The nested
// records' errors are returned as they occur, the item's own only at the end, so a failing save
// can leave the item partly written.
int SignalInterface::Save(TaggedFile* item) {
    if (!item) return -1;
    DataManager* dm = DataManager::Get();
    item->WriteLong(kTagKeyCounter, GetKeyCounter());
    item->WriteDouble(kTagSampleRate, sampleRate);
    item->WriteDouble(kTagMotionRate, motionRate);
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) {
        TaggedFile record;
        if (record.Create(0, true) != 0) return -1;
        record.WriteLong(kTagType, s->sensorType);
        record.WriteInt(kTagChannel, s->channel);
        record.WriteLong(kTagKey, s->key);
        // Without a data manager the sensors are still saved, with type, channel, key and gain but
        // no constants or calibrations.
        if (dm) {
            for (CalculatorConstant* c = dm->NextConstant(nullptr, s->key); c; c = dm->NextConstant(c, s->key)) {
                record.WriteText(kTagConstantName, c->GetVariableName());
                record.WriteDouble(kTagConstantValue, c->GetValue());
            }
            for (CalibrationTransform* t = dm->NextCalibration(nullptr, s->key); t;
                 t = dm->NextCalibration(t, s->key)) {
                TaggedFile calibration;
                if (calibration.Create(0, true) != 0) return -1;
                CalibrationTransform::Point points[2]{};
                t->GetPoints(points);
                // The order is x and y of the first point, then x and y of the second: (0, 10) and
                // (5, 100) become 0, 10, 5, 100. Load and CompareSetupItem take the four values
                // apart in the same order.
                const double values[4] = {points[0].x, points[0].y, points[1].x, points[1].y};
                calibration.WriteText(kTagCalibrationName, t->Description().variableName);
                calibration.WriteDoubleArray(kTagCalibrationPoints, 4, values);
                record.WriteRecord(kTagCalibration, calibration);
                if (const int e = calibration.GetFileError()) return e;
            }
        }
        if (QXAnalogSensor* a = ToQXAnalogSensor(s)) record.WriteInt(kTagGain, a->gain);
        item->WriteRecord(kTagSetupSensor, record);
        if (const int e = record.GetFileError()) return e;
    }
    item->WriteInt(kTagOutputEnabled, outputEnabled);
    item->WriteInt(kTagOutputVoltage, outputVoltage);
    item->WriteInt(kTagOutputCurrent, outputCurrent);
    for (Publisher* p = NextUserTimer(nullptr); p; p = NextUserTimer(p)) {
        auto* timer = dynamic_cast<DigitalTimer*>(p);
        // Skipping another kind of timer leaves out both its name and its definition, which keeps
        // the two series in step.
        if (!timer) continue;
        item->WriteText(kTagTimerName, timer->Description().variableName);
        item->WriteText(kTagTimerDefinition, timer->GetDefinition().c_str());
    }
    return item->GetFileError();
}

// Restores the set-up in steps that build on each other: sensors first, since constants,
// calibrations, gains and the motion rate need them in place. A returned error leaves whatever was
// restored before it.
int SignalInterface::Load(TaggedFile* item) {
    if (!item) return -1;
    DataManager* dm = DataManager::Get();
    // 1. The counter only within the classic keys, so that new keys stay among them.
    int32_t counter = 0;
    if (ReadNumber(*item, kTagKeyCounter, &counter) && counter >= SourceKey::FirstClassicSensor &&
        counter < SourceKey::LastClassicSensor)
        SetKeyCounter(counter);
    // Remembered for step 5, because the motion rate is applied only after all sensors are placed.
    // With several motion sensors the last one counts.
    int motionChannel = -1;
    for (int n = 1;; ++n) {
        std::unique_ptr<TaggedFile> record = Nested(*item, kTagSetupSensor, n);
        if (!record) break;
        int32_t type = 0, channel = -1, key = 0;
        ReadNumber(*record, kTagType, &type);
        const QXSensorIndexEntry* entry = FindIndexEntry(type);
        // An unknown type costs only this sensor: the user is told and the loop goes on with the
        // next record.
        if (!entry) {
            Say(vt::kTextSensorNotInDatabase, 3, false);
            continue;
        }
        ReadNumber(*record, kTagChannel, &channel);
        if (channel == kQXNoChannel) channel = -1;
        ReadNumber(*record, kTagKey, &key);
        // Both files are asked before anything is placed, so that a failed read does not place a
        // sensor from the default values.
        if (const int e = record->GetFileError()) return e;
        if (const int e = item->GetFileError()) return e;
        // A key outside the classic keys, or one already placed, would mix the sensor with another.
        if (key < SourceKey::FirstClassicSensor || key > SourceKey::LastClassicSensor || FindSensorById(key)) key = 0;
        QXSensor* sensor = nullptr;
        // From here on sensor->key is used instead of the saved key, which may have been refused
        // and replaced by 0 above.
        if (PlaceSensor(*entry, channel, &sensor, key) != 0 || !sensor) return -1;
        if (sensor->sensorType == kQXTypeMotion) motionChannel = sensor->channel;
        char16_t name[33];
        for (int k = 1; dm && ReadName(*record, kTagConstantName, name, k); ++k) {
            double value = 0.0;
            // A name without a readable value is passed over, as is a name the placed sensor does
            // not have. Its constant then keeps the value it got at placing.
            if (!ReadDouble(*record, kTagConstantValue, &value, k)) continue;
            if (CalculatorConstant* c = dm->FindConstant(sensor->key, WString(name))) c->SetValue(value);
        }
        for (int k = 1; dm; ++k) {
            std::unique_ptr<TaggedFile> calibration = Nested(*record, kTagCalibration, k);
            if (!calibration) break;
            double points[4] = {};
            // A calibration that lacks its name or points is skipped; only a missing record ends
            // the loop.
            if (!ReadName(*calibration, kTagCalibrationName, name, 1)) continue;
            if (calibration->ReadDoubleArray(kTagCalibrationPoints, points, 4) != TaggedFile::kOk) {
                calibration->SetError(0);
                continue;
            }
            if (CalibrationTransform* t = FindCalibration(dm, sensor->key, name))
                t->SetPoints({points[0], points[1]}, {points[2], points[3]});
        }
        int32_t g = 0;
        if (QXAnalogSensor* a = ToQXAnalogSensor(sensor); a && ReadNumber(*record, kTagGain, &g)) {
            a->gain = g;
            // The gain array covers channels 0 to 4. For a sensor outside that range only its own
            // gain is set, and the driver is not told.
            if (sensor->channel >= 0 && sensor->channel < 5) {
                gain[sensor->channel] = g;
                if (driver) driver->SetGain(sensor->channel, g);
            }
        }
    }
    // 2.
    int32_t enable = 0, voltage = 0, current = 0;
    ReadNumber(*item, kTagOutputEnabled, &enable);
    ReadNumber(*item, kTagOutputVoltage, &voltage);
    ReadNumber(*item, kTagOutputCurrent, &current);
    int32_t hasVoltage = 0, hasCurrent = 0;
    // Both capabilities start at 0, so without a driver a saved output is treated as unsupported.
    if (driver) driver->GetOutputCapabilities(&hasVoltage, &hasCurrent);
    if (enable) {
        if (hasVoltage) {
            // A missing current output does not stop the voltage: a saved voltage of 5 with a
            // current of 20 is enabled as 5 and 0.
            if (current && !hasCurrent) {
                Say(vt::kTextNoCurrentOutput, 2, true);
                current = 0;
            }
            EnableOutput(voltage, current, false);
        } else {
            outputEnabled = outputVoltage = outputCurrent = 0;
            Say(vt::kTextNoVoltageOutput, 2, true);
        }
    }
    // 3.
    WString definition;
    for (int n = 1; item->ReadString(kTagTimerDefinition, definition, n) == TaggedFile::kOk; ++n) {
        Publisher* timer = CreateUserTimer(definition);
        char16_t name[33];
        if (timer && ReadName(*item, kTagTimerName, name, n)) {
            ChannelSensorInfo info{};
            // The description is fetched, given the saved name and set again, so that its other
            // fields keep what CreateUserTimer gave them.
            timer->GetDescription(&info);
            CopyText(info.variableName, 32, name);
            timer->SetDescription(&info);
        }
    }
    // The timer loop ends on a failed read, which is its normal end, so that error must not stay
    // on the item.
    if (!TaggedFile::IsSticky(item->GetError())) item->SetError(0);
    // 4. Gains as earlier versions wrote them.
    int32_t gains[5] = {};
    // Applied after the sensor records, so where both are present these five gains win in the
    // array, the driver and the sensors.
    if (item->ReadIntArray(kTagLegacyGains, gains, 5) == TaggedFile::kOk) {
        for (int c = 0; c < 5; ++c) {
            gain[c] = gains[c];
            if (driver) driver->SetGain(c, gains[c]);
            if (QXAnalogSensor* a = ToQXAnalogSensor(FindSensor(kQXAnalog, c))) a->gain = gains[c];
        }
    } else if (!TaggedFile::IsSticky(item->GetError())) {
        item->SetError(0);
    }
    // 5. Rates that are no rates are left as they are.
    double rate = 0.0;
    // The saved rate is capped: 1000 with a highest rate of 500 sets 500.
    if (ReadDouble(*item, kTagSampleRate, &rate) && std::isfinite(rate) && rate != 0.0)
        SetSampleRate(std::min(rate, HighestRate()));
    if (ReadDouble(*item, kTagMotionRate, &rate) && std::isfinite(rate) && rate > 0.0) {
        motionRate = rate;
        // The driver is told the rate only when a motion sensor with a channel was placed from
        // this item; motionRate is kept either way.
        if (motionChannel >= 0 && driver) driver->AddRateSensor(motionChannel, motionRate, nullptr);
    }
    // 6.
    return item->GetFileError();
}

// Looks up each saved sensor, constant, calibration and timer in the present set-up and returns 0
// when all agree, -1 at the first difference. Numbers are compared exactly, and a missing rate
// counts as a difference. The set-up itself is not changed.
int SignalInterface::CompareSetupItem(TaggedFile* item) {
    if (!item) return -1;
    DataManager* dm = DataManager::Get();
    double rate = 0.0;
    if (!ReadDouble(*item, kTagSampleRate, &rate) || rate != sampleRate) return -1;
    if (!ReadDouble(*item, kTagMotionRate, &rate) || rate != motionRate) return -1;
    for (int n = 1;; ++n) {
        std::unique_ptr<TaggedFile> record = Nested(*item, kTagSetupSensor, n);
        if (!record) break;
        int32_t type = 0, channel = -1;
        ReadNumber(*record, kTagType, &type);
        ReadNumber(*record, kTagChannel, &channel);
        QXSensor* sensor = nullptr;
        // Matched by type and channel, not by key, since Load may place a sensor under another key
        // than the saved one.
        for (QXSensor* s = sensors.Next(nullptr); s && !sensor; s = sensors.Next(s))
            if (s->sensorType == type && s->channel == channel) sensor = s;
        if (!sensor) return -1;
        int32_t g = 0;
        // A record without a gain is no difference; only a gain that was read can disagree.
        if (QXAnalogSensor* a = ToQXAnalogSensor(sensor); a && ReadNumber(*record, kTagGain, &g) && g != a->gain)
            return -1;
        char16_t name[33];
        for (int k = 1; ReadName(*record, kTagConstantName, name, k); ++k) {
            double value = 0.0;
            // Without a data manager no constant can be found, so any saved constant makes the
            // item differ.
            CalculatorConstant* c = dm ? dm->FindConstant(sensor->key, WString(name)) : nullptr;
            if (!c || !ReadDouble(*record, kTagConstantValue, &value, k) || c->GetValue() != value) return -1;
        }
        for (int k = 1;; ++k) {
            std::unique_ptr<TaggedFile> calibration = Nested(*record, kTagCalibration, k);
            if (!calibration) break;
            double points[4] = {};
            if (!ReadName(*calibration, kTagCalibrationName, name, 1) ||
                calibration->ReadDoubleArray(kTagCalibrationPoints, points, 4) != TaggedFile::kOk)
                return -1;
            CalibrationTransform* t = dm ? FindCalibration(dm, sensor->key, name) : nullptr;
            if (!t) return -1;
            CalibrationTransform::Point now[2]{};
            t->GetPoints(now);
            if (now[0].x != points[0] || now[0].y != points[1] || now[1].x != points[2] || now[1].y != points[3])
                return -1;
        }
    }
    WString definition;
    for (int n = 1; item->ReadString(kTagTimerDefinition, definition, n) == TaggedFile::kOk; ++n) {
        char16_t name[33];
        if (!ReadName(*item, kTagTimerName, name, n)) return -1;
        bool found = false;
        // The order of the timers does not matter, but name and definition must match in the same
        // timer.
        for (Publisher* p = NextUserTimer(nullptr); p && !found; p = NextUserTimer(p))
            if (auto* t = dynamic_cast<DigitalTimer*>(p))
                found = std::u16string_view(name) == std::u16string_view(t->Description().variableName) &&
                        t->GetDefinition().View() == definition.View();
        if (!found) return -1;
    }
    if (!TaggedFile::IsSticky(item->GetError())) item->SetError(0);
    return 0;
}

// Replaces the two counter publishers of one sensor by a single count, run by run. It does nothing
// unless both counters and the target publisher exist under the key.
void SignalInterface::ConvertRotaryCounters(int key) {
    DataManager* dm = DataManager::Get();
    if (!dm) return;
    Publisher* first = dm->FindPublisher(key, WString(u"firstChannelCounter"));
    Publisher* second = dm->FindPublisher(key, WString(u"secondChannelCounter"));
    Publisher* counts = dm->FindPublisher(key, WString(u"rotationCounts"));
    if (!first || !second || !counts) return;
    // Collected beforehand because the loop below deletes data sets from the first publisher while
    // it runs.
    std::vector<DataStore*> sets;
    for (int i = 0; i < first->GetDataSetCount(); ++i)
        if (DataStore* ds = first->GetDataSet(i)) sets.push_back(ds);
    for (DataStore* a : sets) {
        const uint32_t run = a->GetRunNumber();
        DataStore* b = second->FindDataSet(run);
        if (!b) return;
        DataStore* out = nullptr;
        if (counts->BeginDataSet(run, &out, nullptr) != 0 || !out) return;
        for (uint32_t i = 0; i < a->GetSampleCount(); ++i) {
            SampleRecord sa{}, sb{};
            if (a->GetSample(i, &sa) != 0 || b->GetSample(i, &sb) != 0) return;
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = sb.values[0];
            // The count is the second counter minus the first: 120 and 100 give 20. The first
            // value is carried over from the second counter's sample.
            s.values[1] = sb.values[1] - sa.values[1];
            out->AppendSample(&s);
        }
        // A run's counters are deleted only after all its samples are converted, so an early
        // return above keeps them. Runs finished before that return stay converted.
        first->DeleteDataSet(a);
        second->DeleteDataSet(b);
    }
    // Reached only when every run was converted. This interface lets go of each publisher before
    // the data manager drops it.
    for (Publisher* p : {first, second}) {
        ForgetPublisher(p);
        dm->DropPublisher(p, false);
    }
}
