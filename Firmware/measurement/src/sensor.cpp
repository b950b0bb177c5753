// Sensors: configuring measurements from a datasheet, linking derived measurements to their sources,
// the decode order of a record, runs, live reads, zeroing, modes and digital I/O.
#include "fw/measurement/sensor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "acquisition/link/QXSensorDatabase.h"
#include "acquisition/link/SensorDataSheet.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/run_file.h"

namespace fw {

namespace {

// Turns a datasheet into a linked list of measurements, works out how they depend on one another,
// and decodes sensor records through them. Configuration adds the measurements; linking then
// resolves source IDs to pointers, lays out the raw record, composes linear calibrations and fixes
// the decode order. Runs, live reads and zeroing walk that order and share time, period and cursor
// through Decoding(). A changed source ID or list therefore needs another Link, and changed
// constants or zero offsets need RecomputeCalibration. The sensor owns its measurements and their
// data sources; linear children use their root's run list.
constexpr int kMaxDecodePasses = 100;
constexpr int kMaxChainSteps = 64;
constexpr int kMaxSensorName = 63;
constexpr uint16_t kClassicAdapterId = 221;
constexpr uint16_t kFastVoltageId = 235;
constexpr uint16_t kHighSpeedVoltageId = 243;
constexpr uint16_t kTimerInputsId = 1128;
constexpr uint16_t kDigitalAdapterId = 1129;
constexpr uint16_t kMotionId = 1130;
constexpr uint16_t kRotaryId = 1131;
constexpr uint16_t kDelayedId = 207;
constexpr uint16_t kSignedLoggerId = 2001;
constexpr uint32_t kIconFlag = 0x8000;
constexpr uint32_t kSubSensorIcon = 1077;
constexpr uint32_t kClassicIcon = 1076;
constexpr uint16_t kClassicOutputId = 4;
constexpr uint32_t kPortIcons[2] = {1026, 1027};
constexpr uint8_t kOptionStateRead = 64;
constexpr uint8_t kOptionRateParameter = 65;
constexpr int32_t kTwoRanges = 0x01010101;
constexpr uint32_t kBitSeconds = 0x80000000u;

bool IsInternalPort(int32_t port) { return port == 4 || port == 5; }

// The localized text wins when there is one; an empty one falls back to the sheet's own text.
WString FromSheet(const ::WString& own, const ::WString& localized) {
    return WString(localized.IsEmpty() ? own.View() : localized.View());
}

// The sensor number fills the upper 16 bits and the measurement ID the lower: sensor 2 with ID 5
// gives 0x20005.
uint32_t Key(int32_t sensor, uint16_t id) { return (static_cast<uint32_t>(sensor) << 16) | id; }

}  // namespace

// By default the sensor's port answers.
SensorPortIo& PortIo() {
    // Built on the first call and returned by reference, so an entry replaced by a caller stays in
    // force for later calls.
    static SensorPortIo io = [] {
        SensorPortIo ports;
        ports.readValue = [](int32_t port, uint8_t* out, int32_t bytes) {
            SensorPort* p = GetSensorPort(port);
            // The int32_t array gives the port an aligned buffer whatever the alignment of out,
            // and the caller's bytes change only after a successful read.
            int32_t words[kMaxRecordBytes / 4] = {};
            if (!p || bytes <= 0 || bytes > kMaxRecordBytes || !p->ReadValue(words, static_cast<uint16_t>(bytes)))
                return false;
            std::memcpy(out, words, static_cast<size_t>(bytes));
            return true;
        };
        ports.sendParameter = [](int32_t port, uint32_t value) {
            SensorPort* p = GetSensorPort(port);
            return p && p->SendParameter(value);
        };
        ports.readDigitalState = [](int32_t port, uint8_t* state, int32_t bytes) {
            SensorPort* p = GetSensorPort(port);
            return p && bytes > 0 && p->ReadDigitalState(state, static_cast<uint16_t>(bytes));
        };
        return ports;
    }();
    return io;
}

// ---------------------------------------------------------------- measurements from a datasheet

void SensorMeasurement::Configure(const DataSheetMeasurement& m) {
    id = m.id;
    preferredDisplay = m.displayKind;
    name = FromSheet(m.name, m.localizedName);
    axis[1].name = name;
    axis[1].units = FromSheet(m.units, m.localizedUnits);

    const DataSheetParams& p = m.parameters;
    dataType = m.type;
    size = static_cast<int32_t>(p.rawSize);
    // A raw size of 0 means the measurement takes no bytes from the record and has to be computed
    // from others.
    hasRawField = size != 0;
    // -1 stands for no derivation; the switch below replaces it for the derived data types.
    derivation = -1;
    sourceCount = 0;

    visible = m.flags[0] ? 1 : 0;
    hidden = m.flags[1] ? 1 : 0;
    flagBit2 = m.flags[2] ? 1 : 0;
    flagBit3 = m.flags[3] ? 1 : 0;
    // Flag 4 becomes bit 0 and flag 5 bit 1. Link asks only whether either is set, to choose the
    // visible member of a group.
    flagBits45 = static_cast<uint8_t>((m.flags[4] ? 1 : 0) | (m.flags[5] ? 2 : 0));
    continueAtStart = m.flags[6] ? 1 : 0;
    zeroOnDemand = m.flags[7] ? 1 : 0;
    axis[1].maximum = m.upperLimit;
    axis[1].minimum = m.lowerLimit;
    axis[1].minimumSpan = m.resolution;
    axis[1].digits = m.decimals;
    axis[1].flag = 0;
    axis[0] = {WString(GetUiText(texts::kTextTime540)), WString(GetUiText(texts::kTextS)), 10.0, 0.0, 1e-4, 4, 1, 0};

    switch (dataType) {
        case 4:
        case 8: derivation = static_cast<int32_t>(p.subtype); break;
        case 7:
            for (size_t i = 0; i < 4; ++i) type7Flags[i] = p.type7Flags[i] ? 1 : 0;
            derivation = 0;
            break;
        case 3: derivation = 0; break;
        case 6:
            // Which measurements a formula reads is not known yet; CompileFormulas fills in the
            // sources from the compiled text.
            derivation = 11;
            formulaText = WString(p.text.View());
            break;
        default: break;
    }
    if (dataType == 3 || dataType == 4 || dataType == 7 || dataType == 8) {
        // Clamped because the count indexes fixed arrays here and again in Link.
        sourceCount = std::clamp(p.sourceCount, 0, kMaxMeasurementSources);
        for (int i = 0; i < sourceCount; ++i) sourceIds[static_cast<size_t>(i)] = p.sourceIds[static_cast<size_t>(i)];
        for (size_t i = 0; i < constants.size(); ++i) constants[i] = static_cast<float>(p.constants[i]);
        // One hundredth of the resolution: a resolution of 0.1 gives a threshold of 0.001.
        offsetThreshold = static_cast<float>(0.01 * axis[1].minimumSpan);
        delayEnabled = 1;
        delayModes[0] = delayModes[1] = 0;
    }
    // Comes after the type and size are set. If it leaves no decoder, Link keeps the raw field out
    // of the record layout.
    ChooseDecoder(false);
}

// ---------------------------------------------------------------- SensorBase

SensorBase::~SensorBase() { DeleteMeasurements(); }

SensorMeasurement* SensorBase::FindMeasurement(uint16_t id) const {
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (m->id == id) return m;
    return nullptr;
}

// The ID of any member leads to the head of its group. The group chains exist only once Link has
// built them.
SensorMeasurement* SensorBase::FindGroup(uint16_t id) const {
    for (SensorMeasurement* head = measurements; head; head = head->nextGroup)
        for (SensorMeasurement* m = head; m; m = m->alternateNext)
            if (m->id == id) return head;
    return nullptr;
}

SensorDataSource* SensorBase::GetMeasurementSource(uint16_t id) const {
    SensorMeasurement* m = FindMeasurement(id);
    return m ? m->dataSource : nullptr;
}

SensorMeasurement* SensorBase::FindMeasurementByLabel(const WString& label) const {
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (m->label.View() == label.View()) return m;
    return nullptr;
}

bool SensorBase::FindMeasurement(const WString& label, uint32_t& id) {
    SensorMeasurement* m = FindMeasurementByLabel(label);
    if (!m) return false;
    id = m->id;
    return true;
}

// Takes ownership: DeleteMeasurements deletes the object later. New measurements go to the tail,
// because Link lays out the raw fields in list order. An empty label becomes the ID, such as #5,
// so that the measurement can be found by label.
void SensorBase::AddMeasurement(SensorMeasurement* m) {
    m->sensorNumber = sensorNumber;
    m->owner = this;
    if (m->label.IsEmpty()) m->label.Format(u"#%d", static_cast<int>(m->id));
    m->next = nullptr;
    SensorMeasurement** at = &measurements;
    while (*at) at = &(*at)->next;
    *at = m;
}

// Rebuilds the relations from scratch, so it can be called again after a change. The steps build
// on one another: sources before linear roots, roots before calibration, and roots and back links
// before the decode order. The result is false when some measurement could not be placed in that
// order.
bool SensorBase::Link() {
    firstRaw = nullptr;
    recordSize = 0;
    SensorMeasurement** rawTail = &firstRaw;
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // Back links from an earlier Link are cleared first, as the loop below enters them anew.
        m->dependents.fill(nullptr);
        m->nextRaw = nullptr;
        // A field the system cannot decode is no part of the record layout.
        if (m->hasRawField && m->size > 0 && m->decoder) {
            *rawTail = m;
            rawTail = &m->nextRaw;
            recordSize += m->size;
        }
    }
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        for (int i = 0; i < kMaxMeasurementSources; ++i) m->slots[static_cast<size_t>(i)].source = nullptr;
        for (int i = 0; i < m->sourceCount; ++i) {
            SensorMeasurement* source = FindMeasurement(static_cast<uint16_t>(m->sourceIds[static_cast<size_t>(i)]));
            // An ID that matches no measurement leaves the slot null, and a measurement with a
            // null slot is not ready by way of its sources.
            m->slots[static_cast<size_t>(i)].source = source;
            if (!source) continue;
            // The back link goes into the first free place; BuildDecodeOrder uses it to see who
            // reads this source.
            auto free = std::find(source->dependents.begin(), source->dependents.end(), nullptr);
            if (free != source->dependents.end()) *free = m;
        }
    }
    // Alternate groups: measurements of equal names, chained in list order behind the first.
    SensorMeasurement* lastHead = nullptr;
    for (SensorMeasurement* m = measurements; m; m = m->next) m->alternateNext = m->nextGroup = nullptr;
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // Looks for an earlier head of the same name. With names A, B, A the first two become
        // heads joined by nextGroup, and the third is chained behind the first A by alternateNext.
        // The loop ends at m itself for the first measurement and at null when the name is new.
        SensorMeasurement* head = measurements;
        for (; head != m; head = head->nextGroup)
            if (!head || head->name.View() == m->name.View()) break;
        if (head && head != m) {
            SensorMeasurement* tail = head;
            while (tail->alternateNext) tail = tail->alternateNext;
            tail->alternateNext = m;
        } else {
            if (lastHead) lastHead->nextGroup = m;
            lastHead = m;
        }
    }
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        if (!m->flagBits45) continue;
        // Hides the whole group first, then shows the flagged member alone. If several members of
        // a group are flagged, the last in list order stays visible.
        for (SensorMeasurement* other = FindGroup(m->id); other; other = other->alternateNext) other->visible = 0;
        m->visible = 1;
    }
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        m->linearSource = m->IsLinear() && m->sourceCount > 0 ? m->slots[0].source : nullptr;
        m->linearRoot = m;
    }
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // Follows linear sources up to the measurement that has none: with C from B and B from A,
        // the root of B and C is A. The step limit ends the walk when the links form a circle.
        SensorMeasurement* root = m;
        int steps = 0;
        while (root->linearSource && steps++ < kMaxChainSteps) root = root->linearSource;
        if (root->linearSource) {
            // A cycle of linear measurements: none of them has a root, none decodes.
            m->linearSource = nullptr;
            root = m;
        }
        m->linearRoot = root;
    }
    // Needs the linear sources and roots set above. It also uses ready as its own mark, so it has
    // to come before BuildDecodeOrder, which sets ready anew.
    RecomputeCalibration(true);
    return BuildDecodeOrder();
}

void SensorBase::RecomputeOne(SensorMeasurement* m, bool recompute) {
    if (m->ready) return;
    // Marked before the recursion, so a source shared by several children is computed once and the
    // recursion cannot run in a circle.
    m->ready = 1;
    if (recompute) {
        float k = 1, b = 0;
        const auto& c = m->constants;
        if (m->derivation == 0) {
            // Line through two points, held as (c[0], c[1]) and (c[2], c[3]). For 0, 10, 4, 30 the
            // slope is 20 / 4 = 5 and the offset (40 - 5 * 4) / 2 = 10, which maps 0 to 10 and 4
            // to 30.
            k = (c[3] - c[1]) / (c[2] - c[0]);
            b = ((c[3] + c[1]) - k * (c[2] + c[0])) / 2;
        } else if (m->derivation == 7) {
            k = c[0];
            b = c[1];
        }
        m->calScale = k;
        // The zero offset is in output units and is subtracted after scaling: an offset of 10 with
        // a zero offset of 2 leaves 8.
        m->calOffset = b - m->zeroOffset;
    }
    // A root is its own reference, so scale and offset are the identity; its own calibration stays
    // in calScale and calOffset.
    if (!m->linearSource || m->linearRoot == m) {
        m->scale = 1;
        m->offset = 0;
        return;
    }
    RecomputeOne(m->linearSource, recompute);
    // Composes this step with the source's, so that scale and offset lead straight from the root's
    // value. A source with scale 2 and offset 1 and a step of 3 and 4 give 6 and 7: root value 5
    // becomes 11, then 37, and 6 * 5 + 7 is 37 too.
    m->scale = m->linearSource->scale * m->calScale;
    m->offset = m->calScale * m->linearSource->offset + m->calOffset;
}

void SensorBase::RecomputeCalibration(bool recompute) {
    // The marks of an earlier pass have to go first, or RecomputeOne would return at once.
    for (SensorMeasurement* m = measurements; m; m = m->next) m->ready = 0;
    for (SensorMeasurement* m = measurements; m; m = m->next) RecomputeOne(m, recompute);
}

// Puts sources ahead of the measurements that read them. A source may stand later in the list than
// its reader, so the list is walked again until nothing is left waiting. If a source is missing or
// the sources form a circle, the pass limit ends the search and the result is false.
bool SensorBase::BuildDecodeOrder() {
    decodeOrder.clear();
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        m->ready = m->sourceCount == 0 ? 1 : 0;
        if (m->ready) decodeOrder.push_back(m);
    }
    for (int pass = 0; pass < kMaxDecodePasses; ++pass) {
        bool complete = true;
        for (SensorMeasurement* m = measurements; m; m = m->next) {
            if (m->ready) continue;
            if (m->IsLinearChild()) {
                // A linear child can be computed from its root's samples by scale and offset, so
                // it needs no decoding of its own unless a measurement outside its linear family
                // reads it.
                bool feedsOutside = false;
                for (SensorMeasurement* d : m->dependents)
                    if (d && !(d->IsLinearChild() && d->linearRoot == m->linearRoot)) feedsOutside = true;
                if (!feedsOutside) {
                    m->ready = 1;  // read through its root's run
                    continue;
                }
            }
            bool sourcesReady = true;
            for (int i = 0; i < std::min(m->sourceCount, kMaxMeasurementSources); ++i) {
                const SensorMeasurement* s = m->slots[static_cast<size_t>(i)].source;
                if (!s || !s->ready) sourcesReady = false;
            }
            if (sourcesReady) {
                // Marked ready within the pass, so readers further down the list can follow in the
                // same pass.
                decodeOrder.push_back(m);
                m->ready = 1;
            } else {
                complete = false;
            }
        }
        if (complete) return true;
    }
    return false;
}

bool SensorBase::DecodeSamples(const uint8_t* data, int32_t bytes, float period) {
    DecodeContext& c = Decoding();
    c.period = period;
    // Computed anew from the sample index for each block, so rounding from adding the period does
    // not carry over into the next: index 200 at 0.05 s with start time 0 gives 10 s.
    c.time = static_cast<float>(sampleIndex) * period + startTime;
    c.cursor = data;
    // A sensor without raw fields has no records (and nothing to divide by).
    const int32_t records = recordSize > 0 && bytes > 0 ? bytes / recordSize : 0;
    if (!data || records == 0) return false;
    for (int32_t r = 0; r < records; ++r) {
        const uint8_t* record = data + static_cast<size_t>(r) * static_cast<size_t>(recordSize);
        c.cursor = record;
        for (SensorMeasurement* m : decodeOrder) m->DecodeOne();
        c.time += period;
        sampleIndex += 1;
    }
    // Runs are committed once per block, after its records, and not per sample.
    for (SensorMeasurement* m : decodeOrder) m->CommitRun();
    return true;
}

void SensorBase::ResetMeasurements(bool clearZero) {
    for (SensorMeasurement* m = measurements; m; m = m->next) m->ResetState(clearZero);
    // The latest time lives in the shared decode context and not in a measurement, so resetting
    // the list does not reach it.
    Decoding().latestStoredTime = 0;
}

// Works in two passes, because a child may stand before its root in the list and needs the root's
// run file to be open.
bool SensorBase::OpenRuns(uint16_t run, int32_t) {
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        m->averagingCount = static_cast<int32_t>(averagingCount);
        m->averagingCounter = 0;
        m->averageSum = 0;
        // Cleared ahead of the checks below, so a measurement that is not recorded this time keeps
        // no pointer into an earlier run.
        m->run = nullptr;
        m->statistics = nullptr;
        m->bytesWritten = 0;
        m->writeWindow = m->writeEnd = nullptr;
        if (!m->recorded || m->IsLinearChild() || !m->dataSource) continue;
        m->run = m->dataSource->CreateRunFile(run, false);
        if (!m->run) continue;  // memory short: nothing is recorded for this run
        m->statistics = &m->run->Statistics();
        // A run file that already holds samples is continued behind them.
        m->bytesWritten = static_cast<int32_t>(m->run->GetSampleCount() * RunFile::kSampleBytes);
    }
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        if (!m->IsLinearChild() || !m->linearRoot->run) continue;
        RunFile* r = m->linearRoot->run;
        float scale = 1, offset = 0;
        // Children get no run file; the root's run keeps the scale and offset that lead to them. A
        // map already present is left alone, so a continued run keeps the mapping it began with.
        if (!r->FindMap(m->id, &scale, &offset)) r->AddMap(m->id, m->scale, m->offset);
    }
    return true;
}

void SensorBase::ReleaseRunFile(const RunFile* file) {
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // The check for null matters: measurements that are not recording have a null run and
        // would otherwise match.
        if (!file || m->run != file) continue;
        m->run = nullptr;
        m->statistics = nullptr;
        m->bytesWritten = 0;
        m->writeWindow = m->writeEnd = nullptr;
    }
}

void SensorBase::CreateDataSources() {
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // Measurements that have a source keep it, so the method can be called again after more
        // have been added.
        if (m->dataSource) continue;
        auto* source = new SensorDataSource(this, m, Key(sensorNumber, m->id));
        ::NumberFormat format = source->GetNumberFormat(1);
        format.SetNotation(1);
        format.SetDecimalPlaces(static_cast<int>(m->axis[1].digits));
        // The zero band is a thousandth of the resolution: 0.1 gives 0.0001.
        format.SetZeroBand(0.001 * m->axis[1].minimumSpan);
        format.SetZeroSnap(true);
        source->SetNumberFormat(format, 1);
        m->dataSource = source;
        if (!m->IsLinearChild()) source->OwnNewRunList();
    }
    // Sharing waits until the first loop is done, because a root may come after its child and its
    // run list has to exist.
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (m->IsLinearChild() && m->dataSource && m->linearRoot->dataSource)
            m->dataSource->ShareRunList(*m->linearRoot->dataSource);
}

void SensorBase::DeleteMeasurements() {
    // Sources of linear children share their roots' run lists: they go first.
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (m->IsLinearChild()) {
            delete m->dataSource;
            m->dataSource = nullptr;
        }
    while (measurements) {
        SensorMeasurement* m = measurements;
        // The head moves on before the delete, since next is read from the object about to go.
        measurements = m->next;
        delete m->dataSource;
        delete m;
    }
    firstRaw = nullptr;
    decodeOrder.clear();
    recordSize = 0;
}

void SensorBase::ResetUpdated(SensorMeasurement* m, uint8_t on) {
    // A linear child has no samples of its own, so the mark is passed to the root whose run holds
    // them.
    m->storeLatest = on;
    if (m->linearRoot) m->linearRoot->storeLatest = on;
}

// Key 0 addresses all of this sensor's measurements; another key has to match both sensor number
// and ID.
void SensorBase::SetUpdated(uint32_t key, uint8_t on) {
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (key == 0 || Key(sensorNumber, m->id) == key) ResetUpdated(m, on);
}

void SensorBase::MarkUpdated(uint32_t key) { SetUpdated(key, 1); }
void SensorBase::ClearUpdated(uint32_t key) { SetUpdated(key, 0); }

// Freezes the latest values for StoreLatest, which writes these snapshots and so has to be called
// afterwards. The shared time rises to the newest valid sample and, as it sits in the decode
// context, also covers sensors handled before this one.
void SensorBase::SnapshotLatest() {
    DecodeContext& c = Decoding();
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        m->snapshotTime = m->latest.time;
        m->snapshotValue = m->latest.value;
        if (m->latest.kind == kSampleValid) c.latestStoredTime = std::max(c.latestStoredTime, m->latest.time);
    }
}

void SensorBase::StoreLatest(int32_t index) {
    const float time = Decoding().latestStoredTime;
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // The shared time replaces the measurement's own, so the points of one step get the same
        // time.
        m->snapshotTime = time;
        if (!m->run) continue;
        // A negative index adds a new point; any other index changes the value of an existing one.
        if (index < 0) {
            if (!m->storeLatest) {
                // As a float these bits are a NaN, which marks a measurement that is not marked
                // for storing; the row is still added.
                const uint32_t noValue = 0xFFFFFFFFu;
                std::memcpy(&m->snapshotValue, &noValue, sizeof noValue);
            }
            if (decodeOrder.empty())
                m->AppendPoint(m->snapshotTime, m->snapshotValue);
            else if (m->decoded)
                m->StorePoint(m->snapshotTime, m->snapshotValue);
            m->CommitRun();
        } else if (m->storeLatest) {
            float row[2] = {0, 0};
            uint32_t at = static_cast<uint32_t>(index) * RunFile::kSampleBytes;
            uint16_t got = 0;
            if (!m->run->Stream().ReadAt(row, sizeof row, &at, &got) || got != sizeof row) continue;
            // The row was read back to keep its stored time, and the value alone is replaced.
            row[1] = m->snapshotValue;
            m->run->WriteSample(row, index);
        }
    }
}

// Gives a group one row: its first visible member or, if none is visible, its head in the submenu.
// Groups with a hidden head are left out.
bool SensorBase::ListMeasurements(GuiStringList& list) {
    auto more = std::make_unique<GuiStringList>();
    for (SensorMeasurement* head = measurements; head; head = head->nextGroup) {
        if (head->hidden) continue;
        SensorMeasurement* shown = head;
        while (shown && !shown->visible) shown = shown->alternateNext;
        GuiStringList& target = shown ? list : *more;
        SensorMeasurement* m = shown ? shown : head;
        if (!m->dataSource) continue;
        target.AddRow(m->dataSource->GetName().c_str(), 0, reinterpret_cast<intptr_t>(m->dataSource), iconNumber, 0);
    }
    // The submenu is released because its address is stored in the row and has to stay valid after
    // this method. With nothing in it the unique_ptr frees it.
    if (more->GetCount() > 0)
        list.AddRow(GetUiText(texts::kTextMore), 0, reinterpret_cast<intptr_t>(more.release()), iconNumber, 1);
    return true;
}

bool SensorBase::ListGroup(GuiStringList& list, uint16_t id) {
    for (SensorMeasurement* m = FindGroup(id); m && m->linearRoot; m = m->alternateNext)
        if (m->dataSource)
            list.AddRow(m->dataSource->GetName().c_str(), 0, reinterpret_cast<intptr_t>(m->dataSource), iconNumber, 0);
    // Counts the rows of the whole list, including those a caller had put in before.
    return list.GetCount() > 0;
}

SensorDataSource* SensorBase::FirstOtherSource(const SensorDataSource* excluded,
                                               const std::vector<SensorDataSource*>* taken) const {
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        if (!m->visible || m->hidden || !m->dataSource || m->dataSource == excluded) continue;
        if (taken && std::find(taken->begin(), taken->end(), m->dataSource) != taken->end()) continue;
        return m->dataSource;
    }
    return nullptr;
}

int32_t SensorBase::GetMeasurementTexts(uint16_t id, SensorAxis* time, SensorAxis* value) const {
    const SensorMeasurement* m = FindMeasurement(id);
    if (!m) return -1;
    if (time) *time = m->axis[0];
    if (value) *value = m->axis[1];
    return 0;
}

// ---------------------------------------------------------------- Sensor

Sensor::Sensor(void* ownerInterface, int32_t onPort, int32_t number) : SensorBase(number), port(onPort) {
    owner = ownerInterface;
}

void Sensor::SetPort(int32_t newPort) {
    // The member still holds the old port here: leaving an internal port for -1 restores the
    // sensor's own icon, whereas -1 from another port changes nothing but the port.
    if (newPort == -1 && IsInternalPort(port)) {
        fastestPeriod = 0.1;
        iconNumber = sensorId | kIconFlag;
    } else if (IsInternalPort(newPort)) {
        fastestPeriod = 0.005;
        iconNumber = kPortIcons[newPort - 4];
    }
    port = newPort;
}

namespace {

// A rate word: bit 31 set gives whole seconds in bits 0..30, else samples per second.
double PeriodOf(uint32_t word) {
    if (word & kBitSeconds) return static_cast<double>(word & ~kBitSeconds);
    return word ? 1.0 / word : 0.0;
}

}  // namespace

void Sensor::PeriodsFromHeader(const SensorDataSheet& sheet) {
    const uint32_t r = sheet.defaultRate;
    // The sheet's default applies only while no period is set, so a period chosen earlier
    // survives. A word of 0x80000002 gives 2 s with unit 1, and 20 gives 0.05 s with unit 0 and 20
    // to display.
    if (samplePeriod == 0 && r != 0) {
        samplePeriod = PeriodOf(r);
        periodUnit = (r & kBitSeconds) ? 1 : 0;
        periodDisplayValue = static_cast<int32_t>(r & ~kBitSeconds);
    }
    fastestPeriod = IsInternalPort(port) ? 0.005 : PeriodOf(sheet.fastestPeriod);
    slowestPeriod = PeriodOf(sheet.slowestPeriod);
}

void Sensor::ConfigureMeasurements(const SensorDataSheet& sheet, bool keepOwn) {
    bool displaySet = false;
    for (int i = 0; i < sheet.measurementCount && i < kMaxDataSheetMeasurements; ++i) {
        const DataSheetMeasurement* dm = sheet.MeasurementAt(i);
        if (!dm) continue;
        // A measurement already in the list stays as it is, so pointers to it remain valid; just
        // the constants of data type 3 are taken over from the sheet.
        if (SensorMeasurement* old = FindMeasurement(dm->id)) {
            if (old->dataType == 3)
                for (size_t k = 0; k < old->constants.size(); ++k)
                    old->constants[k] = static_cast<float>(dm->parameters.constants[k]);
            continue;
        }
        auto m = std::make_unique<SensorMeasurement>(dm->id);
        m->Configure(*dm);
        // Kind 1 counts only while nothing has been chosen, while kind 2 takes over in any case.
        if (!displaySet && m->preferredDisplay == 1) {
            preferredDisplay = 4;
            displaySet = true;
        } else if (m->preferredDisplay == 2) {
            preferredDisplay = 2;
            displaySet = true;
        }
        if (sensorId == kDelayedId) m->delayModes[0] = m->delayModes[1] = 1;
        if (sensorId == kSignedLoggerId) m->ChooseDecoder(true);
        if (m->continueAtStart || m->zeroOnDemand) hasZeroMeasurements = 1;
        if (m->zeroOnDemand && !m->continueAtStart) keepZero = 1;
        // Without keepOwn only hidden measurements are added and the others are freed by the
        // unique_ptr. They have still taken part in choosing the display and the zero flags above.
        if (!keepOwn && !m->hidden) continue;
        AddMeasurement(m.release());
    }
    CompileFormulas();
}

// Formulas name measurements that may come later in the sheet: compiled once all are in.
void Sensor::CompileFormulas() {
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // Formulas compiled in an earlier call are passed over, so this can run again after more
        // measurements have been added.
        if (m->derivation != 11 || m->formula || m->formulaText.IsEmpty()) continue;
        auto* calc = new LoggerCalculation(false, false, this);
        m->formula = calc;
        calc->SetText(m->formulaText);
        calc->Compile();
        const auto& ids = calc->measurementIds();
        // The compiled formula names the measurements it reads, and they become the sources. Link
        // has to follow, as it turns these IDs into pointers.
        m->sourceCount = static_cast<int32_t>(std::min<size_t>(ids.size(), kMaxMeasurementSources));
        for (int k = 0; k < m->sourceCount; ++k)
            m->sourceIds[static_cast<size_t>(k)] = static_cast<int32_t>(ids[static_cast<size_t>(k)]);
    }
}

bool Sensor::ConfigureFromDataSheet(const SensorDataSheet& sheet, int32_t mode, int32_t value) {
    // The datasheet exchange may have set the ID from the port before the first configuration.
    const bool first = sensorId == 0 || !configured_;
    configured_ = 1;
    // After the first configuration the sensor keeps its ID, whatever the sheet says.
    const uint16_t id = first ? sheet.sensorId : sensorId;
    uint8_t count = 0;
    if (sheet.LookupPair(kOptionStateRead, &count)) {
        polledInputs = 1;
        stateRead = 1;
        stateReadBytes = count;
    }
    if (sheet.LookupPair(kOptionRateParameter)) rateParameter = 1;
    if (id == kFastVoltageId || id == kHighSpeedVoltageId) {
        rangeFlag = 1;
        // Holds range 1 in each byte; SetMode takes the lowest byte for channel 0 and the next for
        // channel 1.
        if (first) modeValue = kTwoRanges;
    }
    if (id == kClassicAdapterId && (first || value != 0)) modeValue = value ? value : 1;
    if (id == kTimerInputsId) {
        eventMode = 1;
        polledInputs = 1;
        stateRead = 0;
    }
    if (id == kDigitalAdapterId) {
        digitalOutputsAllowed = 1;
        if (first) {
            modeValue = 1;
            eventMode = 1;
        }
    }
    if (first) {
        sensorId = sheet.sensorId;
        rateWord4 = sheet.spareWord1;
        headerWord4 = sheet.rateGroup;
        WString n = FromSheet(sheet.name, sheet.localizedName);
        name = n.GetLength() > kMaxSensorName ? n.Left(kMaxSensorName) : n;
        // Cleared before the copy, so that entries beyond a shorter pair table are 0.
        options.fill(0);
        std::copy_n(sheet.pairTable.begin(), std::min<size_t>(sheet.pairTable.size(), options.size()), options.begin());
        iconNumber = sensorId | kIconFlag;
    }
    if (IsInternalPort(port)) iconNumber = kPortIcons[port - 4];
    PeriodsFromHeader(sheet);
    if (sensorId == kFastVoltageId || sensorId == kHighSpeedVoltageId) {
        burstPeriod = sensorId == kFastVoltageId ? 1e-5 : 1e-6;
        burstCount = 512;
    } else {
        burstPeriod = 0;
        burstCount = 0;
    }
    // For these two IDs only the sheet's hidden measurements are added.
    ConfigureMeasurements(sheet, sensorId != kTimerInputsId && sensorId != kDigitalAdapterId);
    // Runs after the sensor's own measurements are in the list, because the sub-sensor's
    // measurements take them as sources.
    if (first && (sensorId == kClassicAdapterId || mode != 0)) {
        LoadSubSensor(mode);
        // Loading a sub-sensor sets a mode of its own, so the caller's value is put in afterwards.
        if (value != 0) modeValue = value;
    }
    return Link();
}

// Such a measurement has no bytes in the record. The caller adds type, sources and constants, and
// has to choose the decoder again after that.
void SensorMeasurement::ConfigureClassic(const QXSensorPropertyOwner& record) {
    preferredDisplay = 0;
    size = 0;
    hasRawField = 0;
    derivation = -1;
    sourceCount = 0;
    decoder = nullptr;
    name = WString(record.description.name);
    label = WString(record.description.variableName);
    visible = record.description.enabled ? 1 : 0;
    axis[1].name = name;
    axis[1].units = WString(record.axis.units);
    axis[1].maximum = record.axis.upperLimit;
    axis[1].minimum = record.axis.lowerLimit;
    axis[1].minimumSpan = record.axis.resolution;
    axis[1].digits = 0;
    axis[1].flag = 0;
    flagBit2 = flagBits45 = continueAtStart = zeroOnDemand = hidden = 0;
    flagBit3 = 1;
    axis[0] = {WString(GetUiText(texts::kTextTime540)), WString(GetUiText(texts::kTextS)), 10.0, 0.0, 5e-5, 5, 1, 0};
}

// The classic sensor of that number (or, when there is none, the general analog one) behind the adapter.
bool Sensor::LoadClassicSensor(int32_t number) {
    std::unique_ptr<QXSensor> found = number ? FindQXSensor(number) : nullptr;
    if (!found) found = FindQXSensor(kQXTypeAnalog);
    QXAnalogSensor* classic = found ? ToQXAnalogSensor(found.get()) : nullptr;
    if (!classic) return false;
    name = WString(classic->name.View());
    subSensorId = static_cast<uint16_t>(classic->sensorType);
    if (!classic->samplingRates.empty() && classic->samplingRates[0]->defaultRate > 0)
        samplePeriod = 1 / classic->samplingRates[0]->defaultRate;
    iconNumber = kClassicIcon;
    // Gains other than 10 and 100 become mode 1, the case in which SetMode selects source 1.
    modeValue = classic->gain == 10 || classic->gain == 100 ? classic->gain : 1;
    if (SensorMeasurement* output = FindMeasurement(kClassicOutputId)) {
        output->label = WString(classic->measurement.description.variableName);
        output->visible = classic->measurement.description.enabled ? 1 : 0;
    }
    // The calibrations and then the calculations are numbered from 5 upwards, behind the adapter's
    // output 4.
    uint16_t id = kClassicOutputId + 1;
    for (const auto& cal : classic->calibrations) {
        // An ID already in the list ends the loop, so measurements are not added twice under one
        // number.
        if (FindMeasurement(id)) break;
        auto* m = new SensorMeasurement(id++);
        m->ConfigureClassic(*cal);
        m->dataType = 7;
        m->derivation = 0;
        m->type7Flags.fill(1);
        m->sourceCount = 1;
        m->sourceIds[0] = kClassicOutputId;
        // The four points are in the order RecomputeOne expects for derivation 0: input and output
        // of the first point, then of the second.
        for (size_t k = 0; k < 4; ++k) m->constants[k] = static_cast<float>(cal->points[k]);
        m->offsetThreshold = static_cast<float>(0.01 * m->axis[1].minimumSpan);
        m->delayEnabled = 1;
        m->ChooseDecoder(false);
        AddMeasurement(m);
    }
    for (const auto& calc : classic->calculations) {
        if (FindMeasurement(id)) break;
        auto* m = new SensorMeasurement(id++);
        m->ConfigureClassic(*calc);
        m->dataType = 6;
        m->derivation = 11;
        m->formulaText = WString(calc->formula.View());
        m->offsetThreshold = static_cast<float>(0.01 * m->axis[1].minimumSpan);
        m->delayEnabled = 1;
        m->ChooseDecoder(false);
        AddMeasurement(m);
    }
    CompileFormulas();
    // Comes last because it links the list, and for that the formulas must have their sources.
    SetMode(modeValue, port);
    return true;
}

bool Sensor::LoadSubSensor(int32_t number) {
    if (sensorId == kClassicAdapterId) return LoadClassicSensor(number);
    if (sensorId != kDigitalAdapterId || (number != kMotionId && number != kRotaryId)) return false;
    std::unique_ptr<SensorDataSheet> sub = LoadDataSheetById(static_cast<uint16_t>(number));
    if (!sub) return false;
    LocalizeDataSheet(sub.get());
    subSensorId = static_cast<uint16_t>(number);
    modeValue = number == kMotionId ? 2 : 3;
    name = FromSheet(sub->name, sub->localizedName);
    iconNumber = kSubSensorIcon;
    // Moves the adapter's own measurements up by 100, so that the IDs of the second sheet are
    // free: a former ID 0 becomes 100.
    for (SensorMeasurement* m = measurements; m; m = m->next) m->id = static_cast<uint16_t>(m->id + 100);
    // With a period of 0, PeriodsFromHeader takes the default rate of the second sheet.
    samplePeriod = 0;
    PeriodsFromHeader(*sub);
    // Remembers the last measurement present so far; the loop after the configuration starts
    // behind it and so touches just the new ones.
    SensorMeasurement* before = measurements;
    while (before && before->next) before = before->next;
    ConfigureMeasurements(*sub, true);
    for (SensorMeasurement* m = before ? before->next : measurements; m; m = m->next) {
        if (!m->hasRawField) continue;
        // The adapter's record stays as it is, so a raw field from the second sheet becomes a
        // value derived from measurement 100. Derivation 7 makes RecomputeOne use constants 0 and
        // 1 as scale and offset.
        m->hasRawField = 0;
        m->size = 0;
        m->dataType = 4;
        m->derivation = 7;
        m->sourceCount = 1;
        m->sourceIds[0] = 100;
        m->constants[0] = modeValue == 2 ? 1.0f : -11.111111f;
        m->constants[1] = 0;
        m->delayEnabled = 1;
        m->ChooseDecoder(false);
    }
    return Link();
}

// Changes the ID alone; the slot pointers follow when the caller runs Link.
void Sensor::SelectSource(uint16_t output, uint16_t source) {
    if (SensorMeasurement* m = FindMeasurement(output)) {
        m->sourceIds[0] = source;
        if (m->sourceCount < 1) m->sourceCount = 1;
    }
}

bool Sensor::SetMode(int32_t mode, int32_t onPort) {
    // Without an active sensor p stays null: the mode is still stored, but nothing is sent to the
    // port.
    SensorPort* p = IsActive() ? GetSensorPort(onPort) : nullptr;
    if (sensorId == kClassicAdapterId) {
        SelectSource(4, mode == 10 ? 2 : mode == 100 ? 3 : 1);
        modeValue = mode;
        Link();
        if (p) p->SendMode(static_cast<uint8_t>(mode), -1);
        return true;
    }
    if (sensorId == kFastVoltageId || sensorId == kHighSpeedVoltageId) {
        modeValue = mode;
        for (int channel = 0; channel < 2; ++channel) {
            const uint16_t k = static_cast<uint16_t>(channel * 10);
            // One byte per channel. Mode 0x0A03 on the fast voltage sensor gives channel 0 range
            // 3, which shows 6 and 7, hides 4 and 5 and is sent as 32. Channel 1 gets range 10,
            // which shows 14 and 15 and reads from source 12.
            int range = (mode >> (8 * channel)) & 0xFF;
            if (sensorId == kFastVoltageId) {
                // Ranges 0 and 3 both hide the first pair; since the second pair shows for 3
                // alone, range 0 hides all four.
                const bool wide = range == 0 || range == 3;
                auto show = [this](int id, bool on) {
                    if (SensorMeasurement* m = FindMeasurement(static_cast<uint16_t>(id))) {
                        m->visible = on ? 1 : 0;
                        m->hidden = on ? 0 : 1;
                    }
                };
                show(k + 4, !wide);
                show(k + 5, !wide);
                show(k + 6, range == 3);
                show(k + 7, range == 3);
                if (range == 3) range = 32;
            }
            const uint16_t source = range == 10 || range == 32 ? k + 2 : range == 100 ? k + 3 : k + 1;
            SelectSource(static_cast<uint16_t>(k + 4), source);
            if (p) p->SendMode(static_cast<uint8_t>(range), channel);
        }
        Link();
        return true;
    }
    if (sensorId == kDigitalAdapterId) {
        keepZero = 0;
        if (mode == 1) {
            eventMode = 1;
        } else if (mode == 3 || mode == 4) {
            keepZero = 1;
            if (measurements) measurements->constants[0] = mode == 3 ? -11.1111f : -2.7777777f;
            // The new constant has no effect until the scales are worked out again.
            RecomputeCalibration(true);
        } else if (mode == 128) {
            keepZero = 1;
            outputsMask = 3;
            if (p) p->SendMode(131, -1);
        }
        modeValue = mode;
        headerWord4 = mode == 2 ? 1 : 0;
        if (p) p->SendMode(static_cast<uint8_t>(mode), -1);
        return true;
    }
    return false;
}

// Keeps the exact period and derives a whole number for display: 0.25 s shows as 4 samples per
// second, 45 s as 45 seconds, 90 s as 1 minute and 7200 s as 2 hours. The display value is cut
// off, so it cannot always give the period back.
void Sensor::SetSamplePeriod(double seconds) {
    samplePeriod = seconds;
    if (seconds <= 1) {
        periodUnit = 0;
        periodDisplayValue = seconds > 0 ? static_cast<int32_t>(std::trunc(1 / seconds)) : 0;
    } else if (seconds <= 60) {
        periodUnit = 1;
        periodDisplayValue = static_cast<int32_t>(std::trunc(seconds));
    } else if (seconds > 3600) {
        periodUnit = 3;
        periodDisplayValue = static_cast<int32_t>(std::trunc(seconds / 3600));
    } else {
        periodUnit = 2;
        periodDisplayValue = static_cast<int32_t>(std::trunc(seconds)) / 60;
    }
}

// The way back from a display value: 5 with unit 2 gives 300 s. A rate of 0 samples per second has
// no period, so the old one is kept, and units above 3 are ignored.
void Sensor::SetPeriodDisplay(uint32_t value, uint32_t unit) {
    static constexpr double kUnitSeconds[4] = {0, 1, 60, 3600};
    if (unit > 3) return;
    periodUnit = static_cast<uint8_t>(unit);
    periodDisplayValue = static_cast<int32_t>(value);
    if (unit == 0)
        samplePeriod = value ? 1.0 / value : samplePeriod;
    else
        samplePeriod = value * kUnitSeconds[unit];
}

void Sensor::Start(bool keep) {
    // Done before the reset, while latest still holds the last reading. The sign is negative
    // because RecomputeOne subtracts the zero offset: a last value of 5 raises calOffset by 5.
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (m->continueAtStart) m->zeroOffset = m->latest.kind == kSampleValid ? -m->latest.value : 0.0f;
    ResetMeasurements(!hasZeroMeasurements || keepZero || keep);
    sampleIndex = 0;
    runTimeBase = 0;
}

bool Sensor::SetKeepZero(bool on) {
    const bool was = keepZero != 0;
    keepZero = on ? 1 : 0;
    return was;
}

bool Sensor::DecodeLive(const uint8_t* record, float time) {
    // The flag is shared beyond this sensor, so its old value is put back afterwards. While it is
    // 0 the record is decoded for its latest values and not as part of a run.
    const uint8_t store = StoreSamples;
    StoreSamples = 0;
    DecodeContext& c = Decoding();
    c.cursor = record;
    c.time = time;
    c.period = static_cast<float>(samplePeriod);
    for (SensorMeasurement* m : decodeOrder) m->DecodeOne();
    StoreSamples = store;
    return true;
}

// Needs an active sensor with raw fields. The measurements are restarted and recalibrated before
// the record is read, so a failed read returns false with that restart already done.
bool Sensor::Zero() {
    if (!IsActive() || !firstRaw || !PortIo().readValue) return false;
    Start(true);
    RecomputeCalibration(true);
    if (sensorId == kDigitalAdapterId && (modeValue == 3 || modeValue == 4)) SetMode(modeValue, port);
    uint8_t record[kMaxRecordBytes] = {};
    if (recordSize <= 0 || recordSize > kMaxRecordBytes || !PortIo().readValue(port, record, recordSize)) return false;
    bool any = false;
    for (SensorMeasurement* m = measurements; m; m = m->next) {
        // Start has just set this offset from the last reading; zeroing drops it again.
        if (m->continueAtStart) m->zeroOffset = 0;
        any = any || m->zeroOnDemand;
    }
    if (any) {
        // The time is the lowest finite float, so this reading lies before the samples of a run.
        DecodeLive(record, -FLT_MAX);
        for (SensorMeasurement* m = measurements; m; m = m->next)
            if (m->zeroOnDemand) m->zeroOffset = m->latest.kind == kSampleValid ? m->latest.value : 0.0f;
    }
    // The offsets taken above reach calOffset only here: a reading of 0.3 lowers it by 0.3, so the
    // same input then gives 0.
    RecomputeCalibration(true);
    return true;
}

int32_t Sensor::ReadLive(int32_t onPort, uint16_t id, double* out) {
    if (!IsActive() || !firstRaw || !PortIo().readValue) return -1;
    uint8_t record[kMaxRecordBytes] = {};
    if (recordSize <= 0 || recordSize > kMaxRecordBytes || !PortIo().readValue(onPort, record, recordSize)) return -1;
    // Delays are switched off for this one record and set again after decoding for the
    // measurements that have sources.
    for (SensorMeasurement* m = measurements; m; m = m->next) m->delayEnabled = 0;
    DecodeLive(record, 0);
    for (SensorMeasurement* m = measurements; m; m = m->next) m->delayEnabled = m->sourceCount > 0 ? 1 : 0;
    const SensorMeasurement* m = FindMeasurement(id);
    // A result of 0 says that the port answered. For an unknown ID or a value that is not valid,
    // out keeps what the caller put there.
    if (!m || !out) return 0;
    // A linear child is not decoded on its own (its runs read the root's): its value comes from the root.
    if (m->IsLinearChild() && m->linearRoot->decoded)
        *out = m->scale * m->linearRoot->latest.value + m->offset;
    else if (m->decoded && m->latest.kind == kSampleValid)
        *out = m->latest.value;
    return 0;
}

bool Sensor::OnSampleData(const uint8_t* data, int32_t bytes) {
    return DecodeSamples(data, bytes, static_cast<float>(samplePeriod));
}

bool Sensor::SendPeriod(int32_t onPort) {
    if (!rateParameter || !IsActive() || !PortIo().sendParameter) return false;
    // The parameter is in whole samples per second, so 0.25 s gives 4. Periods of a second or more
    // cannot be expressed and are sent as 0.
    const uint32_t rate = samplePeriod >= 1 || samplePeriod <= 0 ? 0 : static_cast<uint32_t>(1 / samplePeriod);
    return PortIo().sendParameter(onPort, rate);
}

void Sensor::SetDigitalOutputs(int32_t onPort, int32_t output, bool off) {
    if (sensorId != kDigitalAdapterId || modeValue != 128) return;
    const uint8_t before = outputsMask;
    if (output == -1)
        outputsMask = off ? 0 : 3;
    else if (output == 0 || output == 1)
        outputsMask = off ? static_cast<uint8_t>(outputsMask & ~(1u << output))
                          : static_cast<uint8_t>(outputsMask | (1u << output));
    // The port hears of real changes only. From mask 3, switching output 0 off leaves 2 and sends
    // 0x82, bit 7 being added to the mask.
    if (outputsMask == before) return;
    if (SensorPort* p = IsActive() ? GetSensorPort(onPort) : nullptr) p->SendMode(outputsMask | 0x80, -1);
}

bool Sensor::PollDigitalInputs(int32_t onPort) {
    // Takes the last state as the reference before reading, so a failed read leaves no difference
    // behind. Changes still waiting have to be fetched with NextDigitalChange before the next
    // poll.
    previousInputState = inputState;
    if (stateRead) {
        uint8_t state[kMaxRecordBytes] = {};
        const int32_t bytes = std::clamp<int32_t>(stateReadBytes, 1, kMaxRecordBytes);
        if (!PortIo().readDigitalState || !PortIo().readDigitalState(onPort, state, bytes)) return false;
        inputState = state[0];
        if (sensorId == kDigitalAdapterId) {
            inputState &= 0xF0;
        } else if (firstPoll) {
            // On the first poll the reference is the complement of the state, so the eight bits
            // count as changed and the initial state of each input is reported.
            previousInputState = static_cast<uint8_t>(~inputState);
        }
        firstPoll = 0;
    } else {
        uint8_t record[kMaxRecordBytes] = {};
        // The state sits in the upper half of byte 7, so a record has to be at least 8 bytes long.
        if (recordSize < 8 || recordSize > kMaxRecordBytes || !PortIo().readValue ||
            !PortIo().readValue(onPort, record, recordSize))
            return false;
        inputState = record[7] & 0xF0;
    }
    return inputState != previousInputState;
}

// Returns one change per call, lowest bit first, and 0 when none is left, so callers repeat it.
// Results 1 and 2 mean on and off with a bit number, 3 and 4 the same with a measurement ID. A
// former state of 0x10 and a new one of 0x30 give bit 5 and result 1, then 0.
int32_t Sensor::NextDigitalChange(uint32_t* which) {
    const uint8_t changed = inputState ^ previousInputState;
    const bool byBit = sensorId == kDigitalAdapterId || !stateRead;
    for (int bit = byBit ? 4 : 0; bit < 8; ++bit) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        if (!(changed & mask)) continue;
        const bool high = (inputState & mask) != 0;
        // Takes over this one bit, so the next call goes on with the following change.
        previousInputState = static_cast<uint8_t>((previousInputState & ~mask) | (inputState & mask));
        if (byBit) {
            if (which) *which = static_cast<uint32_t>(bit);
            return high ? 1 : 2;
        }
        SensorMeasurement* m = firstRaw;
        // Bit n belongs to the nth raw field, counted from 0. A bit without a field is passed
        // over, having already been taken over above.
        for (int i = 0; m && i < bit; ++i) m = m->nextRaw;
        if (!m) continue;
        m->recorded = high ? 1 : 0;
        if (which) *which = m->id;
        return high ? 3 : 4;
    }
    return 0;
}

bool Sensor::HasDigitalInput(int32_t channel) const {
    // Channels 0 to 3 are bits 4 to 7 of the state.
    return channel >= 0 && channel < 4 && (inputState & (1u << (4 + channel))) != 0;
}

// Linear children are passed over, because their run list is the one of their root, which is asked
// itself.
bool SensorBase::HasData() const {
    for (SensorMeasurement* m = measurements; m; m = m->next)
        if (!m->IsLinearChild() && m->dataSource && m->dataSource->GetCurrentRun() != 0) return true;
    return false;
}

}  // namespace fw
