// Sensor measurement columns: runs kept as run files, queries answered through a one-run cache, the live
// sample while sampling, and the sample period set from the applications.
#include "fw/measurement/sensor_data_source.h"

#include <cmath>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/spectrometer_sensor.h"
#include "fw/measurement/triggers.h"
#include "base/NumberFormat.h"
#include "fw/platform/run_file.h"

namespace fw {

namespace {

// Run number reserved for a single file per list: CreateRunFile empties and reuses the one already
// there instead of adding a second, and names it "-" rather than by number.
constexpr uint16_t kKeptPointsRun = 0xFFFF;
// Wavelength limits GetRange reports while the spectrometer has no wavelength table to read them
// from.
constexpr float kNoWavelengthsMin = 100, kNoWavelengthsMax = 1000;

}  // namespace

// The flag is tested first, so the cast is tried just for sensors the constructor recognised by
// id. Null for the rest, and callers use that as their test for a spectrometer.
SpectrometerSensor* SensorDataSource::Spectrometer() const {
    return spectrometer_ ? dynamic_cast<SpectrometerSensor*>(sensor_) : nullptr;
}

// True while column 0 holds wavelengths. A spectrometer outside scope mode records kinetics, one
// wavelength followed over time, and so counts as time based.
bool SensorDataSource::HoldsSpectrum() const {
    const SpectrometerSensor* s = Spectrometer();
    return s && s->scopeMode;
}

SensorDataSource::SensorDataSource(SensorBase* sensor, SensorMeasurement* measurement, uint32_t key)
    : measurement_(measurement), sensor_(sensor), key_(key) {
    kind_ = kSourceSensor;
    if (auto* s = dynamic_cast<Sensor*>(sensor)) spectrometer_ = s->sensorId == kSensorIdSpectrometer ? 1 : 0;
    if (measurement) {
        // The base version names this source alone; the override would pass the name on to the
        // whole linked group.
        LoggerDataSource::SetName(measurement->name);
        SetUnits(measurement->axis[1].units);
    }
}

// A borrowed list is left alone, since its files and the vector belong to the source that made
// them. That owner has to outlive the sources sharing its list.
SensorDataSource::~SensorDataSource() {
    if (ownsRunList_ && runs_) {
        DeleteRuns(*runs_);
        delete runs_;
    }
}

// Does nothing when a list is already owned. A borrowed list is just let go, not deleted, because
// its owner still uses it.
void SensorDataSource::OwnNewRunList() {
    if (ownsRunList_ && runs_) return;
    runs_ = new std::vector<RunFile*>();
    ownsRunList_ = 1;
}

// Borrows the root's list, so runs added or deleted there show up here too. Sharing with itself,
// or with a root that has no list yet, changes nothing.
void SensorDataSource::ShareRunList(SensorDataSource& root) {
    if (&root == this || !root.runs_) return;
    if (ownsRunList_ && runs_) {
        DeleteRuns(*runs_);
        delete runs_;
    }
    runs_ = root.runs_;
    ownsRunList_ = 0;
    // The cached pointer may refer to a file just deleted with the old list, so it has to go
    // before the next CachedRun.
    cachedRun_ = nullptr;
    cachedRunNumber_ = 0;
}

// Returns null when there is no list or the file can't be made. A returned file belongs to the
// list, so callers must not delete it.
RunFile* SensorDataSource::CreateRunFile(uint16_t run, bool variant) {
    if (!runs_) return nullptr;
    if (run == kKeptPointsRun) {
        if (RunFile* kept = FindRunData(run)) {
            kept->Reset();
            return kept;
        }
    }
    auto* file = new RunFile();
    if (run == kKeptPointsRun)
        file->name = u"-";
    else
        file->name.Format(GetUiText(texts::kTextRun), static_cast<int>(run));
    // A kinetics run names the wavelength it follows.
    if (const SpectrometerSensor* s = Spectrometer(); s && !s->scopeMode) {
        ::NumberFormat format;
        format.SetDecimalPlaces(1);
        ::WString wavelength;
        format.FormatValue(wavelength, s->kineticsWavelength);
        file->name += u" - ";
        file->name += wavelength.c_str();
        file->name += GetUiText(texts::kTextNm);
    }
    file->runNumber = run;
    file->key = key_;
    // With variant set, an existing file is opened first and a new one is created when that fails;
    // otherwise a new one is created straight away.
    const bool made = variant ? (file->OpenFile() || file->CreateFile()) : file->CreateFile();
    if (!made) {
        delete file;
        return nullptr;
    }
    // Added after the file is made, so a failed one never enters the list. Being last also makes
    // it the run GetCurrentRun reports.
    runs_->push_back(file);
    return file;
}

RunFile* SensorDataSource::FindRunData(uint16_t run) const {
    if (!runs_) return nullptr;
    for (RunFile* r : *runs_)
        if (r->runNumber == run) return r;
    return nullptr;
}

// Run 0 stands for the current run and is turned into its real number before the comparison. With
// run 3 cached and run 4 just added, a request for 0 becomes 4, misses the cache and finds the new
// file.
RunFile* SensorDataSource::CachedRun(uint16_t run) {
    if (run == 0) run = GetCurrentRun();
    if (cachedRun_ && cachedRunNumber_ == run) return cachedRun_;
    cachedRun_ = FindRunData(run);
    // A miss is stored as number 0, so the next request searches again and can find a run created
    // in the meantime.
    cachedRunNumber_ = cachedRun_ ? run : 0;
    return cachedRun_;
}

uint16_t SensorDataSource::GetMeasurementId() const { return measurement_ ? measurement_->id : 0xFFFF; }

SensorDataSource* SensorDataSource::FindByKey(uint32_t key) {
    for (LoggerDataSource* s : ListByKind(kSourceSensor)) {
        // The cast relies on sources of this kind being SensorDataSource objects; the constructor
        // sets the kind.
        auto* sensor = static_cast<SensorDataSource*>(s);
        if (sensor->key_ == key) return sensor;
    }
    return nullptr;
}

// The current run is the last one in the list, not the one with the highest number. 0 means there
// are no runs.
uint16_t SensorDataSource::GetCurrentRun() { return runs_ && !runs_->empty() ? runs_->back()->runNumber : 0; }

void SensorDataSource::DeleteRun(uint16_t run) {
    LoggerDataSource::DeleteRun(run);
    // Cleared before the file is freed below, or the next CachedRun for this number would hand out
    // a dead pointer.
    if (cachedRunNumber_ == run) {
        cachedRun_ = nullptr;
        cachedRunNumber_ = 0;
    }
    if (!runs_) return;
    // The measurements that recorded into a deleted file let go of it: a later stop commits every kept
    // sensor's run, and would set the size of whatever file took the deleted one's memory.
    if (sensor_)
        for (const RunFile* r : *runs_)
            if (r->runNumber == run) sensor_->ReleaseRunFile(r);
    DeleteRuns(*runs_, run);
}

// An empty list still returns true, with no rows added; false means there is no list at all.
bool SensorDataSource::ListRuns(GuiStringList& list) {
    if (!runs_) return false;
    for (RunFile* r : *runs_) list.AddRow(r->name.c_str(), r->runNumber, r->runNumber);
    return true;
}

// Linked sources share one name, so a rename goes to the whole group. The base SetName is called
// on each, as the override would list the group again and recurse without end. This source itself
// is renamed here through its own entry in that list.
void SensorDataSource::SetName(const WString& name) {
    GuiStringList linked;
    if (ListLinkedSources(1, linked) && linked.GetCount() > 0) {
        for (int i = 0; i < linked.GetCount(); ++i)
            if (auto* s = reinterpret_cast<LoggerDataSource*>(linked.GetRowValue(i, 0)))
                s->LoggerDataSource::SetName(name);
        return;
    }
    LoggerDataSource::SetName(name);
}

WString SensorDataSource::GetRunLabel(uint16_t, uint16_t run) {
    RunFile* r = CachedRun(run);
    return r ? r->name : WString(GetUiText(texts::kTextNoData));
}

WString SensorDataSource::GetColumnName(uint16_t column, uint16_t) {
    if (column == 0 && HoldsSpectrum()) return WString(GetUiText(texts::kTextWavelength));
    if (column == 0) return measurement_ ? measurement_->axis[0].name : WString();
    if (column == 1) return GetName();
    return WString();
}

WString SensorDataSource::GetColumnUnits(uint16_t column, uint16_t) {
    if (column == 0 && HoldsSpectrum()) return WString(GetUiText(texts::kTextNm));
    if (column == 0) return measurement_ ? measurement_->axis[0].units : WString();
    if (column == 1) return GetUnits();
    return WString();
}

bool SensorDataSource::ListLinkedSources(uint16_t column, GuiStringList& list) {
    if (column != 1 || !sensor_ || !measurement_) return false;
    return sensor_->ListGroup(list, measurement_->id);
}

// For a spectrometer the mode decides and the axis flag is ignored, because the same measurement
// can hold a spectrum or a kinetics run.
bool SensorDataSource::IsTimeBased(uint16_t) {
    if (Spectrometer()) return !HoldsSpectrum();
    return measurement_ && measurement_->axis[0].flag == 1;
}

bool SensorDataSource::IsAlignmentExcluded() { return measurement_ && measurement_->axis[1].flag == 1; }

// Kept as a float, so whole numbers are exact up to 16777216; 16777217 would be stored as
// 16777216. An unknown run is ignored.
void SensorDataSource::SetRunValue(uint16_t run, int32_t value) {
    if (RunFile* r = CachedRun(run)) r->reserved = static_cast<float>(value);
}

// Rows are pairs of floats, so the buffer needs twice count: 10 rows take 20 floats. The position
// goes in by pointer for ReadSamples to update, and got is 0 on every failure.
bool SensorDataSource::ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) {
    got = 0;
    RunFile* r = CachedRun(run);
    if (!r || !rows) return false;
    if (!r->ReadSamples(GetMeasurementId(), &position, reinterpret_cast<float(*)[2]>(rows), count, &got)) {
        got = 0;
        return false;
    }
    return true;
}

// Five samples give 4. Both an empty run and a run of one sample give 0, so GetCount is needed to
// tell them apart.
int32_t SensorDataSource::GetLastIndex(uint16_t run) {
    RunFile* r = CachedRun(run);
    const uint32_t n = r ? r->GetSampleCount() : 0;
    return n ? static_cast<int32_t>(n - 1) : 0;
}

int32_t SensorDataSource::FindIndex(uint16_t run, float x) { return FindIndexEx(run, x, 0, 0); }

// The two search bounds are ignored. A missing run gives 0, which is also the index of the first
// sample.
int32_t SensorDataSource::FindIndexEx(uint16_t run, float x, int32_t, int32_t) {
    RunFile* r = CachedRun(run);
    return r ? static_cast<int32_t>(r->FindSampleIndex(x, 0)) : 0;
}

int32_t SensorDataSource::GetCount(uint16_t run) {
    RunFile* r = FindRunData(run == 0 ? GetCurrentRun() : run);
    return r ? static_cast<int32_t>(r->GetSampleCount()) : 0;
}

// Sources are tried in order: the wavelength table for a spectrum, the full scale for a
// spectrometer without a run, the run's statistics, then the axis defaults. Only a column above 1
// returns false.
bool SensorDataSource::GetRange(uint16_t column, uint16_t run, float& min, float& max) {
    if (column > 1) return false;
    const SensorAxis* axis = measurement_ ? &measurement_->axis[column] : nullptr;
    RunFile* r = FindRunData(run == 0 ? GetCurrentRun() : run);
    if (const SpectrometerSensor* s = Spectrometer()) {
        const float* wavelengths = s->Wavelengths();
        // Has to come before the statistics, whose column 0 limits are times, not wavelengths. The
        // ends of the table are taken as the limits, so it is expected in ascending order.
        if (column == 0 && HoldsSpectrum()) {
            min = wavelengths ? wavelengths[0] : kNoWavelengthsMin;
            max = wavelengths ? wavelengths[s->pixelCount - 1] : kNoWavelengthsMax;
            return true;
        }
        if (column == 1 && !r && GetMeasurementId() <= 1) {
            min = 0;
            max = static_cast<float>(s->FullScale());
            return true;
        }
    }
    RunStatistics st;
    if (r) r->GetStatistics(GetMeasurementId(), &st);
    if (r && st.count > 0) {
        min = column == 0 ? st.minTime : st.minValue;
        max = column == 0 ? st.maxTime : st.maxValue;
        // A nearly flat run is widened about its centre so that it doesn't fill the whole scale
        // with noise. With a required span of 1, values from 20 to 20.4 have their centre at 20.2
        // and are reported as 19.7 to 20.7.
        const double span = (axis ? axis->minimumSpan : 0) * minimumSpanFactor();
        if (span > static_cast<double>(max) - min) {
            const double centre = min + (static_cast<double>(max) - min) / 2;
            min = static_cast<float>(centre - span / 2);
            max = static_cast<float>(centre + span / 2);
        }
        return true;
    }
    // No samples to go by: the axis limits stand in, or 0 to 0 without a measurement.
    min = axis ? static_cast<float>(axis->minimum) : 0.0f;
    max = axis ? static_cast<float>(axis->maximum) : 0.0f;
    return true;
}

// The row receives two floats, x then value. Live samples are preferred, and the base class
// answers when none is held.
bool SensorDataSource::GetLastPoint(uint16_t run, float* row) {
    const bool sampling = Hooks().isSampling && Hooks().isSampling();
    if (sampling && measurement_ && (run == 0 || run == GetCurrentRun())) {
        if (RunFile* r = CachedRun(run)) {
            const SensorMeasurement* root = measurement_->linearRoot;
            float scale = 1, offset = 0;
            // The scale and offset come from the run file's own map, so the live value matches how
            // this run is stored. With scale 1.8 and offset 32, a root value of 25 gives 77.
            if (measurement_->IsLinearChild() && r->FindMap(measurement_->id, &scale, &offset)) {
                row[0] = root->latest.time - r->timeOffset;
                row[1] = scale * root->latest.value + offset;
            } else {
                row[0] = measurement_->latest.time;
                row[1] = measurement_->latest.value;
            }
            return true;
        }
    }
    if (measurement_ && measurement_->latest.kind == kSampleValid) {
        row[0] = measurement_->latest.time;
        row[1] = measurement_->latest.value;
        return true;
    }
    // A linear child is not decoded on its own: its live value follows its root's latest one.
    if (measurement_ && measurement_->IsLinearChild() && measurement_->linearRoot->latest.kind == kSampleValid) {
        const SensorMeasurement* root = measurement_->linearRoot;
        row[0] = root->latest.time;
        row[1] = measurement_->scale * root->latest.value + measurement_->offset;
        return true;
    }
    return LoggerDataSource::GetLastPoint(run, row);
}

// Refuses a call that asks for nothing, and a sensor the manager doesn't know by its number. A
// period of 0 leaves the present rate alone.
bool SensorDataSource::ConfigureSampling(bool trigger, bool levelOn, float level, bool rising, uint32_t periodMicros,
                                         uint32_t count, uint32_t preCount) {
    if (!measurement_ || !sensor_ || (!trigger && periodMicros == 0 && count == 0)) return false;
    SensorManager* manager = TheSensorManager();
    if (!manager || !manager->FindSensorByNumber(sensor_->sensorNumber)) return false;
    auto* sensor = dynamic_cast<Sensor*>(sensor_);
    if (periodMicros > 0 && sensor) {
        // The sensor keeps its period in seconds and the port takes microseconds: 20000 becomes
        // 0.02 here and is passed on unchanged below.
        sensor->SetSamplePeriod(periodMicros * 1e-6);
        if (SensorPort* port = GetSensorPort(sensor->port)) {
            port->SetPeriod(periodMicros);
            port->Start(true);
        }
    }
    if (!trigger) return true;
    TriggerState& t = Trigger();
    // A linear child is not in the raw data itself, so the channel is that of its root. The
    // channel is the root's place in the raw list, counted from 0: the third entry gives 2. The
    // count stops at 16.
    const SensorMeasurement* root = measurement_->linearRoot ? measurement_->linearRoot : measurement_;
    int32_t position = 0;
    for (const SensorMeasurement* m = sensor_->firstRaw; m && m != root && position < 16; m = m->nextRaw) ++position;
    t.channel = position;
    t.measurement = measurement_;
    t.sensor = sensor_;
    t.source = this;
    t.period = static_cast<int32_t>(periodMicros);
    t.preTriggerCount = static_cast<int32_t>(preCount);
    t.stopDeferred = 0;
    // The trigger state is filled in before the condition is set, and the result of setting it is
    // what the caller gets.
    return measurement_->SetCondition(levelOn, level, rising, count);
}

// Seconds to microseconds, so 0.5 gives 500000. A sensor that isn't a Sensor reports 0.
int32_t SensorDataSource::GetPeriodMicros() {
    auto* sensor = dynamic_cast<Sensor*>(sensor_);
    return sensor ? static_cast<int32_t>(sensor->samplePeriod * 1000000.0) : 0;
}

int32_t SensorDataSource::GetMinPeriodMicros() {
    auto* sensor = dynamic_cast<Sensor*>(sensor_);
    return sensor ? static_cast<int32_t>(sensor->fastestPeriod * 1000000.0) : 0;
}

// Either pointer may be null when that value isn't wanted. Without a burst count both are left
// untouched and the result is false; a burst period of 0 gives rate 0 instead of a division by
// zero.
bool SensorDataSource::GetRateInfo(int32_t* rate, int32_t* count) {
    auto* sensor = dynamic_cast<Sensor*>(sensor_);
    if (!sensor || sensor->burstCount == 0) return false;
    // Rounded: 1 / 1e-5 is 99999.99999999999 in double, and truncating it would report 99999 per second.
    if (rate) *rate = sensor->burstPeriod != 0 ? static_cast<int32_t>(std::lround(1 / sensor->burstPeriod)) : 0;
    if (count) *count = sensor->burstCount;
    return true;
}

}  // namespace fw
