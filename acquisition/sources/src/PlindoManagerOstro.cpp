// A datalogger experiment file (".ostro") rebuilt for the plug-and-play source: its sensor
// compartments become stored sensors (the sheet from the store or from the file), its timer
// compartments timers, and its experiment data fills the measurements' data sets run by run, with the
// measurements the file derives by a scale and an offset. Every field is read by the type stored in
// the file, since the datalogger's firmware chose them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/files/OstroCompartment.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/SetupRecords.h"

namespace {

// Turns the compartments of an experiment file into live objects: sensors and timers take the
// number stored in the file as their key, and data finds its way back to them by that number in
// the upper half of each measurement key. Sensors therefore have to be imported before the data
// that belongs to them. Data import makes two passes, first copying the stored runs and noting
// which measurements derive from them, then computing those derived runs. It finishes by taking
// the adapters out of the stored sensors, so it has to come last.
constexpr unsigned kOstroEnglish = 9;
constexpr int kOstroAccessory1131 = 1131;
constexpr int kOstroLinearMeasurement = 107;
// Keys carry the number in their upper 16 bits.
constexpr int64_t kOstroMaxNumber = 0x7FFF;
// More measurements or lists than this are not in a file the datalogger writes.
constexpr int64_t kOstroMaxCount = 65536;

// A stored count bounded, and capped by the records of itemTag the node holds: a count only says how
// many occurrences to look for, so a lying one costs nothing.
int64_t HeldCount(TaggedFile* node, int64_t count, uint16_t itemTag) {
    // Clamping comes first, so a negative count gives 0 without asking the node. A claim of 100000
    // with 3 records held becomes 65536 and then 3.
    count = std::clamp<int64_t>(count, 0, kOstroMaxCount);
    return count == 0 ? 0 : std::min<int64_t>(count, static_cast<int64_t>(node->CountFields(itemTag)));
}

// An integer field whatever integer type the firmware wrote; false (value unchanged) when missing.
bool OstroInt(TaggedFile* node, uint16_t tag, int64_t* value, int occurrence = 1) {
    int64_t v = 0;
    // Occurrences count from 1. A null node is treated like a missing field, so the caller's
    // preset value survives in both cases.
    if (!node || node->ReadInteger(tag, &v, occurrence) != 0) return false;
    *value = v;
    return true;
}

// A nested record opened into a compartment of the kind the caller gives; false when it does not open.
bool OpenOstro(TaggedFile* parent, uint16_t tag, int occurrence, OstroCompartment& into) {
    TaggedFile* child = nullptr;
    if (!parent || parent->ReadRecord(tag, &child, occurrence) != 0 || !child) {
        // A failed read may still have set child, so it is deleted on this path too; deleting null
        // does nothing.
        delete child;
        return false;
    }
    // On success the child is handed to the compartment and is no longer deleted here.
    into.SetNode(child);
    return true;
}

// For an adapter 1129 with an accessory the file numbers measurements in swapped ranges.
int SwapAccessoryId(int id) { return id < 100 ? id + 100 : id - 100; }

// One derived measurement as value × scale + offset. The defaults of 1 and 0 would pass the values
// through unchanged.
struct OstroTriple {
    int key = 0;
    double scale = 1.0;
    double offset = 0.0;
};
// Work kept from the first pass for the second. The store is borrowed: it comes from BeginDataSet
// or from the vector loose, so loose must outlive the use of these entries.
struct OstroDerived {
    Publisher* publisher = nullptr;
    DataStore* store = nullptr;
    uint32_t run = 0;
    std::vector<OstroTriple> triples;
};

}  // namespace

// Finds the publisher of the classic sensor behind an adapter by its position among the publishers
// with that key, since the file gives a number and no name. Returns null when the key is no sensor
// here, has no accessory link, or has too few named publishers.
Publisher* PlindoManager::FindAccessoryPublisher(int sensorKey, int measurementId) {
    auto* sensor = dynamic_cast<PlindoSensor*>(FindManager(sensorKey));
    DataManager* dm = DataManager::Get();
    if (!sensor || sensor->GetTimerLink() == 0 || !dm) return nullptr;
    int index = measurementId >= 100 ? measurementId - 100 : measurementId;
    if (sensor->GetTimerLink() == kOstroAccessory1131) {
        // The table turns the index for this accessory into a position: id 107 gives index 7,
        // hence position 8. An index outside the table finds nothing.
        static constexpr int kMap[] = {99, 5, 6, 7, 2, 3, 4, 8, 9, 10};
        if (index < 0 || index >= int(std::size(kMap))) return nullptr;
        index = kMap[index];
    }
    // For an analog adapter the count starts at 4, so id 4 or 104 is the first named publisher and
    // id 5 the second. Ids below 4 match nothing there.
    int count = sensor->GetSensorId() == PlindoSensor::kAnalogAdapter ? 4 : 0;
    for (Publisher* p = dm->NextPublisher(nullptr, sensorKey); p; p = dm->NextPublisher(p, sensorKey)) {
        // A publisher without a variable name takes up no position.
        if (p->Description().variableName[0] == 0) continue;
        if (count == index) return p;
        ++count;
    }
    return nullptr;
}

// Rebuilds one sensor: key, data sheet, storing, attaching, then the settings of its measurements.
// Returns 0, the compartment's error, or -1 when the number or the sheet is unusable; all of these
// failures come before the sensor is stored, so they leave no half-built sensor behind.
int PlindoManager::ImportOstroSensors(OstroCompartment* compartment) {
    TaggedFile* node = compartment ? compartment->GetNode() : nullptr;
    if (!node) return -1;
    int64_t number = 0, sensorId = 0;
    double period = 0.0;
    OstroInt(node, 0, &number);
    OstroInt(node, 1, &sensorId);
    node->ReadDouble(3, &period);
    // The three fields above are required, so an error here ends the import, unlike the optional
    // ones below whose errors are cleared.
    if (compartment->GetError() != 0) return compartment->GetError();
    // Numbers become keys (number × 65536 + id): one outside 1..32767 cannot be a key.
    if (number < 1 || number > kOstroMaxNumber) return -1;
    // Keeps keys handed out later by NextManagerKey clear of the file's numbers: number 12 raises
    // nextKey to at least 13.
    nextKey = std::max(nextKey, int(number) + 1);
    int64_t accessory = 0, mode = 0;
    OstroInt(node, 9, &accessory);
    OstroInt(node, 10, &mode);
    // A missing accessory or mode simply stays 0. Without clearing, its error would be mistaken
    // for a failed sheet read further down.
    compartment->ClearError();

    auto sensor = std::make_unique<PlindoSensor>(this, -1, int(number));
    // A missing, zero, negative or non-finite period leaves the sensor with the period it was
    // built with.
    if (std::isfinite(period) && period > 0.0) sensor->SetSamplePeriod(period);

    std::unique_ptr<SensorDataSheet> sheet = ReadDataSheet(int(sensorId));
    if (!sheet) {
        int64_t length = 0;
        OstroInt(node, 4, &length);
        compartment->ClearError();
        if (length > 0) {
            // A sheet never exceeds the buffer: a longer claim drops the sensor, nothing is read past it.
            if (length > int64_t(kMaxDataSheetSize)) return -1;
            std::vector<uint8_t> buffer(kMaxDataSheetSize);
            node->ReadBlock(5, buffer.data(), uint32_t(length));
            if (compartment->GetError() != 0) return compartment->GetError();
            sheet = std::make_unique<SensorDataSheet>();
            if (!sheet->Parse(buffer.data(), size_t(length))) return -1;
            WriteDataSheet(nullptr, sheet.get());
            WString folder;
            if (GetDataSheetFolder(folder)) ScanDataSheets(folder);
        }
    }
    if (!sheet) return -1;

    // A language id holds the primary language in its low 10 bits and the sublanguage above them:
    // 0x0409 splits into 9 and 1.
    const unsigned programPrimary = GetPrimaryLanguageId() & 0x3FFu;
    const unsigned programSub = GetSubLanguageId();
    const unsigned sheetPrimary = sheet->textLanguage & 0x3FFu;
    const unsigned sheetSub = unsigned(sheet->textLanguage) >> 10;
    if (programPrimary == kOstroEnglish) {
        // A sheet with language 0 is left as it is; one in another language loses its localized
        // texts under an English program.
        if (sheet->textLanguage != 0 && sheetPrimary != kOstroEnglish) sheet->ResetLocalizedTexts();
    } else if (programPrimary != sheetPrimary && programSub != sheetSub) {
        LoadDataSheetTexts(*sheet);
    }
    if (!sensor->LoadFromDataSheet(*sheet)) return -1;
    sheet.reset();

    int64_t zero = 0;
    OstroInt(node, 6, &zero);
    compartment->ClearError();
    sensor->SetZeroAtStart(zero != 0);
    // Ownership leaves the unique_ptr here. The sensor has to be stored before the notifications,
    // because the handlers and FindAccessoryPublisher look it up by key.
    PlindoSensor* s = sensor.release();
    StoreSensor(s);
    s->LookupIcon(Folder());
    Notify(2, s, 0);
    s->AssignDisplays();
    // Notify 3 attaches the classic sensor behind an adapter by this link.
    s->SetTimerLink(int(accessory));
    // The driver is null because the sensor is only stored, not plugged in. The mode has to be set
    // before Notify 3, since AttachAnalogAdapter copies it to the classic sensor's gain.
    s->SetMode(int(mode), nullptr);
    Notify(3, s, 0);

    // ImportOstroData applies the same swap under the same condition; the two must stay alike.
    // File id 7 becomes 107 here, and 107 becomes 7.
    const bool swapped = s->GetSensorId() == PlindoSensor::kDigitalAdapter && accessory != 0;
    int64_t infos = 0;
    OstroInt(node, 7, &infos);
    infos = HeldCount(node, infos, 8);
    for (int k = 1; k <= infos; ++k) {
        OstroMeasurementInfoCompartment info;
        if (!OpenOstro(node, 8, k, info)) continue;
        TaggedFile* in = info.GetNode();
        int64_t id = 0, enabled = 0, count = 0;
        OstroInt(in, 0, &id);
        OstroInt(in, 1, &enabled);
        OstroInt(in, 2, &count);
        // Ids fill the lower 16 bits of a key and are cast to uint16_t below, so a larger one
        // would turn into a different measurement.
        if (id < 0 || id > 0xFFFF) continue;
        const int measurementId = swapped ? SwapAccessoryId(int(id)) : int(id);
        if (MeasurementDefinition* d = s->FindMeasurement(uint16_t(measurementId))) {
            d->description.enabled = enabled != 0 ? 1 : 0;
            // The definition's own number of constants is the limit, so a larger count in the file
            // writes nothing beyond the array.
            const int n = int(std::clamp<int64_t>(count, 0, int64_t(d->constants.size())));
            for (int i = 0; i < n; ++i) in->ReadDouble(3, &d->constants[size_t(i)], i + 1);
        } else if (s->GetSensorId() == PlindoSensor::kAnalogAdapter) {
            Publisher* p = FindAccessoryPublisher(s->GetId(), measurementId);
            if (!p) continue;
            p->SetEnabled(enabled != 0);
            if (auto* calibration = dynamic_cast<CalibrationTransform*>(p)) {
                double v[4] = {};
                bool all = true;
                // The read stands before "&& all" so that each of the four values is read even
                // after one has failed. The calibration changes only if all four arrived, never by
                // half.
                for (int i = 0; i < 4; ++i) all = in->ReadDouble(3, &v[i], i + 1) == 0 && all;
                if (all) calibration->SetPoints({v[0], v[1]}, {v[2], v[3]});
            }
        } else if (s->GetSensorId() == PlindoSensor::kDigitalAdapter) {
            Publisher* p = FindAccessoryPublisher(s->GetId(), measurementId);
            if (p) p->SetEnabled(enabled != 0);
            // Enabling is finished for the other measurements at this point; only the linear one
            // of this accessory also carries a distance and divisions.
            if (accessory != kOstroAccessory1131 || measurementId != kOstroLinearMeasurement) continue;
            DataManager* dm = DataManager::Get();
            auto* classic = dm ? dynamic_cast<SignalInterface*>(dm->GetSignalInterface()) : nullptr;
            std::unique_ptr<SensorSetupRecord> record(classic ? classic->CreateSensorSetup(s->GetId()) : nullptr);
            if (!record) continue;
            double distance = 0.0;
            if (in->ReadDouble(3, &distance, 1) == 0) record->calibrationDistance = distance;
            // Mode 4 becomes 1440 divisions and other modes 360, which matches the split at 360
            // that SampleRateChanged uses to get back from divisions to a mode.
            record->divisions = mode == 4 ? 1440 : 360;
            dm->SampleRateChanged(record.get(), 4);
        }
    }
    // Settings missing from the file do not make the import fail, as the sensor is already in
    // place.
    compartment->ClearError();
    return 0;
}

// Creates the timer under the file's number, then overwrites its parameters and, for kind 9, its
// learned sequence. Returns -1 for a bad number or kind, otherwise the compartment's error.
int PlindoManager::ImportOstroTimers(OstroCompartment* compartment) {
    TaggedFile* node = compartment ? compartment->GetNode() : nullptr;
    if (!node) return -1;
    int64_t number = 0, kind = 0;
    OstroInt(node, 0, &number);
    if (number < 1 || number > kOstroMaxNumber) return -1;
    nextKey = std::max(nextKey, int(number) + 1);
    OstroInt(node, 1, &kind);
    // Kind 0 would ask the user which timer to make: the file must name one.
    if (kind < 1 || kind > PlindoTimer::kKinds) return -1;
    auto* timer = dynamic_cast<PlindoTimer*>(AddTimer(int(kind), nullptr, -1, int(number), 0));
    if (!timer) return compartment->GetError();
    for (int i = 0; i < timer->ParameterCount(); ++i) node->ReadDouble(3, &timer->ParameterAt(i)->value, i + 1);
    if (kind == 9) {
        int64_t count = 0;
        OstroInt(node, 4, &count);
        count = std::clamp<int64_t>(count, 0, kOstroMaxCount);
        TimingPattern steps;
        for (int i = 1; i <= count; ++i) {
            int64_t state = 0, input = 0;
            OstroInt(node, 5, &state, i);
            OstroInt(node, 6, &input, i);
            steps.push_back({int(state), TimingStep::kGivenInput, nullptr, int(std::clamp<int64_t>(input, 0, 3))});
        }
        if (!steps.empty()) timer->SetLearnedSequence(steps);
        int64_t required = 0;
        // The number of required inputs is optional: when absent it stays 0 and its error is
        // cleared, so it does not become the result.
        if (!OstroInt(node, 7, &required)) compartment->ClearError();
        timer->SetInputsRequired(int(std::clamp<int64_t>(required, 0, 4)));
    }
    return compartment->GetError();
}

// Reads the runs of each measurement and then computes the derived ones. It returns 0 on every
// path: a record that does not open or cannot be matched is skipped and the rest is still
// imported.
int PlindoManager::ImportOstroData(OstroCompartment* compartment) {
    TaggedFile* node = compartment ? compartment->GetNode() : nullptr;
    if (!node) return 0;
    int64_t n = 0;
    OstroInt(node, 2, &n);
    n = std::min(n, kOstroMaxCount);
    // Leaving here also skips the removal of the adapters at the end, whereas a count that
    // HeldCount brings down to 0 still reaches it.
    if (n <= 0) return 0;
    n = HeldCount(node, n, 4);
    std::vector<int64_t> keys(size_t(n), 0);
    // Keys and records are parallel: keys[i] belongs to occurrence i + 1 of field 4. A key that
    // cannot be read stays 0.
    for (int i = 0; i < n; ++i) OstroInt(node, 3, &keys[size_t(i)], i + 1);

    std::vector<OstroDerived> derived;
    std::vector<std::unique_ptr<DataStore>> loose;  // stores of no publisher, deleted at the end
    for (int i = 0; i < n; ++i) {
        OstroMeasurementDataCompartment measurement;
        if (!OpenOstro(node, 4, i + 1, measurement)) {
            compartment->ClearError();
            continue;
        }
        TaggedFile* md = measurement.GetNode();
        // The upper half is the sensor number, the lower half the measurement id: 0x0003006B gives
        // sensor 3 and id 107.
        const int number = int((keys[size_t(i)] >> 16) & 0x7FFF);
        int id = int(keys[size_t(i)] & 0xFFFF);
        auto* sensor = dynamic_cast<PlindoSensor*>(FindManager(number));
        if (sensor && sensor->GetSensorId() == PlindoSensor::kDigitalAdapter && sensor->GetTimerLink() != 0)
            id = SwapAccessoryId(id);
        const int key = number * 65536 + id;
        Publisher* publisher = FindPublisherByMeasurementId(key);
        OstroGeneralDataCompartment general;
        const bool hasGeneral = OpenOstro(md, 0, 1, general);
        if (publisher) {
            if (hasGeneral) publisher->LoadFromOstro(general.GetNode());
        } else if (sensor && (sensor->GetSensorId() != PlindoSensor::kDigitalAdapter || id > 99)) {
            if (Publisher* accessory = FindAccessoryPublisher(number, id)) {
                // The classic sensor's publisher takes just the general settings; the lists of
                // this measurement are not read.
                if (hasGeneral) accessory->LoadFromOstro(general.GetNode());
                continue;
            }
            // A measurement shown on no publisher of this side (a probe's raw voltage) may still hold the
            // runs that the shown ones are scaled from: its lists are read into stores of their own below.
        }
        MeasurementDefinition* definition = nullptr;
        FindMeasurement(key, &definition);
        if (!definition) continue;
        int64_t lists = 0;
        OstroInt(md, 3, &lists);
        lists = HeldCount(md, lists, 4);
        for (int j = 0; j < lists; ++j) {
            OstroDataListCompartment list;
            if (!OpenOstro(md, 4, j + 1, list)) continue;
            TaggedFile* ln = list.GetNode();
            int64_t runValue = 0;
            if (!OstroInt(ln, 1, &runValue) || runValue <= 0) continue;
            const uint32_t run = uint32_t(runValue);
            DataStore* store = nullptr;
            if (publisher) {
                if (publisher->BeginDataSet(run, &store, nullptr) != 0 || !store) continue;
                store->LoadFromOstro(ln);
            } else {
                // Held in loose so the pointer kept in derived stays valid until the second pass
                // has read it.
                loose.push_back(std::make_unique<DataStore>(run, 2));
                store = loose.back().get();
                store->Open(true, nullptr);
                store->LoadFromOstro(ln);
                Publisher* target = definition->index != -1 ? GetMeasurement(definition->index) : nullptr;
                DataStore* out = nullptr;
                if (sensor && sensor->GetSensorId() == PlindoSensor::kDigitalAdapter && target &&
                    target->BeginDataSet(run, &out, nullptr) == 0) {
                    for (uint32_t k = 0; k < store->GetCount(); ++k) {
                        SampleRecord s{};
                        if (store->GetSample(k, &s) != 0) break;
                        // In mode 2 the value is scaled by a millionth, so 250000 becomes 0.25; in
                        // other modes its sign is turned.
                        s.values[1] = sensor->GetMode() == 2 ? s.values[1] * 0.000001 : -s.values[1];
                        target->AddDataPoint(&s);
                    }
                }
            }
            int64_t triples = 0;
            OstroInt(ln, 6, &triples);
            triples = HeldCount(ln, triples, 7);
            if (triples <= 0) continue;
            // Derived runs wait until all measurements are read. A run the file stores directly is
            // then already in place, even if its measurement comes later in the file.
            OstroDerived entry{publisher, store, run, {}};
            for (int k = 1; k <= triples; ++k) {
                OstroScaleOffsetInfoCompartment info;
                if (!OpenOstro(ln, 7, k, info)) continue;
                int64_t derivedId = 0;
                OstroTriple t;
                OstroInt(info.GetNode(), 0, &derivedId);
                info.GetNode()->ReadDouble(1, &t.scale);
                info.GetNode()->ReadDouble(2, &t.offset);
                // Derived measurements belong to the same sensor, so its number is joined with the
                // low 16 bits of the stored id.
                t.key = number * 65536 + int(derivedId & 0xFFFF);
                entry.triples.push_back(t);
            }
            derived.push_back(std::move(entry));
        }
    }

    for (const OstroDerived& entry : derived) {
        for (const OstroTriple& t : entry.triples) {
            Publisher* p = FindPublisherByMeasurementId(t.key);
            DataStore* out = nullptr;
            // A run the target already has wins over a derived one, and of two derivations for the
            // same target and run the first is kept.
            if (!p || p->FindDataSet(entry.run) || p->BeginDataSet(entry.run, &out, nullptr) != 0) continue;
            for (uint32_t k = 0; k < entry.store->GetCount(); ++k) {
                SampleRecord s{};
                if (entry.store->GetSample(k, &s) != 0) break;
                // With scale 0.5 and offset 1, a stored 4 becomes 3. The other values of the
                // sample are copied unchanged.
                s.values[1] = s.values[1] * t.scale + t.offset;
                p->AddDataPoint(&s);
            }
        }
    }
    // Must follow the loop above, whose entries point into these stores.
    loose.clear();

    for (int sensorId : {int(PlindoSensor::kAnalogAdapter), int(PlindoSensor::kDigitalAdapter)})
        while (PlindoSensor* s = TakeStoredSensor(sensorId)) {
            // The handler still uses the sensor, its timer inputs, publisher slot and classic
            // sensor, so it has to run before the delete.
            Notify(1, s, 0);
            delete s;
        }
    // Notify 1 may have left an adapter's key here; that key no longer has a sensor.
    pendingDetach = 0;
    return 0;
}
