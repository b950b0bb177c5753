/*
 * Keeps a measuring session: the sensors plugged in, what they recorded, and which sensor,
 * measurement and run the screen shows. CheckSensors polls the USB devices and has the interfaces
 * detect their sensors, whose measurements are registered through AddMeasurement and get slots.
 * Between Start and Stop, Poll makes the interface deliver samples, and AddSample leads them by
 * slot to the measurement's current run and to the observer. A new run or series is added to all
 * measurements of a sensor together, so one index fits them all. Save and Load carry the records
 * to and from a file.
 */
#include "quickdeck/QuickdeckSession.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "QuickdeckTexts.h"
#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/MeasurementManager.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/NumberFormat.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/Records.h"
#include "platform/clock.h"

namespace {

// A key that a stored sensor key can become: measurement keys carry it in their high 16 bits.
constexpr int kLargestSensorKey = 0x7FFF;

PlindoSensor* AsPlindoSensor(MeasurementManager* m) { return dynamic_cast<PlindoSensor*>(m); }

// 0 stands for no sensor or for a manager of another kind; AddMeasurement registers nothing under
// that id.
int SensorIdOf(const MeasurementManager* m) {
    const auto* s = dynamic_cast<const PlindoSensor*>(m);
    return s ? s->GetSensorId() : 0;
}

// The measurement a sensor's record shows by default: its first recorded one carrying the flag. Both a
// sensor registering live and one rebuilt from a file select this one, so a saved file reopens to the
// measurement it was saved with.
const MeasurementDefinition* FirstShownDefinition(const MeasurementManager* sensor) {
    for (const MeasurementDefinition* d = sensor->FirstDefinition(); d; d = d->next)
        if (d->shownByDefault && !d->hidden) return d;
    return nullptr;
}

std::unique_ptr<DataStore> EmptyRunStore(const WString& name) {
    auto store = std::make_unique<DataStore>(0, 2);
    store->Open(true, nullptr);
    store->SetName(name);
    return store;
}

}  // namespace

// ---- RunSeries ----------------------------------------------------------------------------------

RunSeries::RunSeries(const WString& name) : store_(EmptyRunStore(name)) {}
RunSeries::RunSeries(std::unique_ptr<DataStore> store) : store_(std::move(store)) {}
RunSeries::~RunSeries() = default;

int RunSeries::Count() const { return static_cast<int>(store_->GetSampleCount()); }

// A sample holds the time in values[0] and the measured value in values[1], the order in which Add
// writes them. An index outside the run, or a read that fails, gives 0, which looks like a
// recorded 0; check Count first where that matters.
double RunSeries::TimeAt(int i) const {
    SampleRecord s{};
    if (i < 0 || i >= Count() || store_->GetSample(static_cast<uint32_t>(i), &s) != DataStore::kOk) return 0;
    return s.values[0];
}

double RunSeries::ValueAt(int i) const {
    SampleRecord s{};
    if (i < 0 || i >= Count() || store_->GetSample(static_cast<uint32_t>(i), &s) != DataStore::kOk) return 0;
    return s.values[1];
}

void RunSeries::Add(double time, double value) {
    SampleRecord s;
    s.valueCount = 2;
    s.values[0] = time;
    s.values[1] = value;
    store_->AppendSample(&s);
}

// Returns false for a run without a usable value and then leaves both outputs untouched.
bool RunSeries::ValueRange(double* lowest, double* highest) const {
    const uint32_t n = store_->GetSampleCount();
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    bool any = false;
    const MinMaxSummary& summary = store_->Summary();
    MinMaxSummary::Node all{};
    // The summary replaces a full scan only if it covers all n samples and met no non-finite
    // value. A single NaN or infinity, or samples it has not taken in, sends the call to the
    // slower loop.
    if (summary.Count() == n && summary.NonFiniteCount() == 0 && summary.Leaves(0, summary.LeafCount(), all)) {
        lo = all.minY, hi = all.maxY, any = n > 0;
    } else {
        constexpr uint32_t kBlock = 4096;
        // Samples are read as pairs of time and value, so value k sits at 2k + 1: sample 3 of a
        // block at index 7. A run of 10000 samples takes three reads, of 4096, 4096 and 1808. NaN
        // is skipped, but an infinity takes part in the range.
        std::vector<double> block(size_t(kBlock) * 2);
        for (uint32_t i = 0; i < n; i += kBlock) {
            const uint32_t count = std::min(kBlock, n - i);
            if (store_->GetSamples(i, count, block.data()) != DataStore::kOk) break;
            for (uint32_t k = 0; k < count; ++k) {
                const double v = block[2 * k + 1];
                if (std::isnan(v)) continue;
                lo = std::min(lo, v), hi = std::max(hi, v), any = true;
            }
        }
    }
    if (!any) return false;
    *lowest = lo, *highest = hi;
    return true;
}

WString RunSeries::Name() const { return store_->GetName(); }

// ---- Construction, IUnknown ---------------------------------------------------------------------

QuickdeckSession::QuickdeckSession(SessionObserver* observer, int sensorFilter)
    : sensorFilter_(sensorFilter), observer_(observer), noSensorName_(u"No Sensor") {
    SetOwner(this);
    WString folder;
    GetDatasheetsFolder(folder);
    if (!folder.IsEmpty()) Folder().Scan(folder);
    SetUsbDeviceMask(kUsbDeviceMask);
}

// The final form of the reset does not set the USB device mask again, as no further polling
// follows.
QuickdeckSession::~QuickdeckSession() { Reset(true); }

platform::com::HRESULT QuickdeckSession::QueryInterface(platform::com::REFIID iid, void** object) {
    if (!object) return platform::com::E_POINTER;
    if (iid == platform::com::IID_IUnknown || iid == IID_IZarvoDataServices) {
        *object = static_cast<IZarvoDataServices*>(this);
        AddRef();
        return platform::com::S_OK;
    }
    *object = nullptr;
    return platform::com::E_NOINTERFACE;
}

uint32_t QuickdeckSession::AddRef() { return ++refCount_; }

// The count satisfies the COM interface, but reaching 0 deletes nothing: the session's lifetime
// belongs to whoever created it, and a pointer from QueryInterface does not prolong it. The count
// stops at 0 instead of wrapping round.
uint32_t QuickdeckSession::Release() {
    if (refCount_ > 0) --refCount_;
    return refCount_;
}

// ---- Records and slots --------------------------------------------------------------------------

SensorRecord* QuickdeckSession::FindRecord(int sensorId) const {
    for (const auto& r : records_)
        if (r->sensorId == sensorId) return r.get();
    return nullptr;
}

const ChannelSlot* QuickdeckSession::SlotAt(int slot) const {
    return slot >= 0 && slot < kSlotCount ? slots_[static_cast<size_t>(slot)].get() : nullptr;
}

// Registers a measurement and gives it a slot for its samples. The key carries the sensor's key in
// the high 16 bits and the measurement's in the low ones: 0x00030002 is measurement 2 of sensor 3.
// The sensor is looked up on the interface being serviced or, with none in service, is the one
// being restored from a file. The return value is 0 in each case; slotOut tells the outcome, and
// is not written when the sensor or a visible measurement is not found.
int32_t QuickdeckSession::AddMeasurement(int32_t measurementKey, int32_t* slotOut) {
    MeasurementManager* sensor =
        servicedInterface_ ? servicedInterface_->FindMeasurementManager(measurementKey >> 16) : restoringSensor_;
    const int sensorId = SensorIdOf(sensor);
    if (!sensor || sensorId == 0) return 0;
    SensorRecord* record = FindRecord(sensorId);
    if (!record) {
        record = records_.emplace_back(std::make_unique<SensorRecord>()).get();
        record->sensorId = sensorId;
    }
    const MeasurementDefinition* d = sensor->FindMeasurement(static_cast<uint16_t>(measurementKey & 0xFFFF));
    if (!d || d->hidden) return 0;

    int position = -1;
    // A measurement of this id with key -1 waits for its sensor: it was read from a file, or its
    // sensor was unplugged. Giving it the new key joins the sensor to the runs already there.
    for (size_t i = 0; i < record->measurements.size(); ++i)
        if (record->measurements[i]->measurementId == d->id && record->measurements[i]->measurementKey == -1) {
            record->measurements[i]->measurementKey = measurementKey;
            position = static_cast<int>(i);
            break;
        }
    if (position < 0) {
        auto m = std::make_unique<MeasurementRecord>();
        m->measurementKey = measurementKey;
        m->measurementId = d->id;
        // Empty runs and series named like the first measurement's keep run indexes in line.
        if (!record->measurements.empty()) {
            const MeasurementRecord& first = *record->measurements.front();
            for (const auto& run : first.runs) m->runs.push_back(std::make_unique<RunSeries>(run->Name()));
            for (const auto& s : first.series) {
                auto series = std::make_unique<KeyedSeries>();
                series->name = s->name;
                series->index = static_cast<int>(m->series.size());
                m->series.push_back(std::move(series));
            }
        }
        position = static_cast<int>(record->measurements.size());
        record->measurements.push_back(std::move(m));
    }
    // The position is compared by definition, so the order in which measurements register does not
    // decide which one is shown.
    if (d == FirstShownDefinition(sensor)) record->selectedMeasurement = position;

    // The lowest free slot is taken. With all of them in use slotOut becomes -1: the measurement
    // stays in the record, but AddSample finds no channel for it.
    for (int i = 0; i < kSlotCount; ++i) {
        if (slots_[static_cast<size_t>(i)]) continue;
        slots_[static_cast<size_t>(i)] = std::make_unique<ChannelSlot>(ChannelSlot{sensorId, d->id, measurementKey});
        if (slotOut) *slotOut = i;
        return 0;
    }
    if (slotOut) *slotOut = -1;
    return 0;
}

int32_t QuickdeckSession::AddSample(int32_t slot, const SampleRecord* sample) {
    if (!acceptingSamples_ || !sample) return 0;
    const ChannelSlot* channel = SlotAt(slot);
    if (!channel) return 0;
    // The caller's sample stays as it is; the copy gets time 0 while the sensor settles. Such
    // samples reach the observer but no run, and they do not mark the session unsaved.
    SampleRecord taken = *sample;
    if (SensorRecord* record = FindRecord(channel->sensorId)) {
        if (running_ && settling_) {
            taken.values[0] = 0;
        } else {
            unsaved_ = true;
            for (const auto& m : record->measurements)
                if (m->measurementId == channel->measurementId) {
                    if (m->currentRun) m->currentRun->Add(taken.values[0], taken.values[1]);
                    break;
                }
        }
    }
    // The pointer is to a local copy, so the observer must copy what it wants to keep. A call to
    // Stop may come from inside this one, which is why Stop looks at polling_.
    if (observer_) observer_->OnSample(channel->measurementId, &taken);
    return 0;
}

int32_t QuickdeckSession::ShowMessage(const char16_t* text, int32_t kind, MessageOptions*, const void*) {
    // Other kinds of message are dropped. A later text replaces an earlier one that TakeWarning
    // has not fetched.
    if (text && (kind == kMessageWarning || kind == kMessageError)) warning_ = WString(text);
    return 0;
}

// Fetching the text clears it, so a warning is handed out once. Poll takes an empty warning_ as
// the sign that no reason has been given yet.
WString QuickdeckSession::TakeWarning() { return std::exchange(warning_, WString()); }

int32_t QuickdeckSession::RemoveMeasurement(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount) return 0;
    // The sensor that registered it is gone: its measurement waits, with its runs, for the next sensor of
    // that kind to register it (as one read from a file does), rather than that sensor getting a second
    // measurement of the same id whose runs the samples never reach.
    if (const ChannelSlot* channel = slots_[static_cast<size_t>(slot)].get())
        if (SensorRecord* record = FindRecord(channel->sensorId))
            for (const auto& m : record->measurements)
                if (m->measurementKey == channel->measurementKey) m->measurementKey = -1;
    // Freed last, since channel above points into this slot.
    slots_[static_cast<size_t>(slot)].reset();
    return 0;
}

// Answers for the current sensor alone; another key gives 0. A run counts as soon as it exists,
// even without samples.
int32_t QuickdeckSession::HasData(int32_t key, int32_t* out) {
    int32_t has = 0;
    if (currentSensor_ && currentSensor_->GetId() == key)
        if (const SensorRecord* record = FindRecord(SensorIdOf(currentSensor_)))
            for (const auto& m : record->measurements)
                if (!m->runs.empty() || !m->series.empty()) has = 1;
    if (out) *out = has;
    return 0;
}

// ---- The interface manager's side ---------------------------------------------------------------

PlindoSensor* QuickdeckSession::SensorPlugged(int) { return nullptr; }

int QuickdeckSession::NextManagerKey() { return nextSensorKey_++; }

bool QuickdeckSession::ConfirmNewSensor(MeasurementManager*) { return true; }

void QuickdeckSession::Notify(int event, MeasurementManager* manager, int) {
    auto* sensor = AsPlindoSensor(manager);
    PlindoInterface* device = servicedInterface_;
    // The interface being serviced is the first guess. If there is none, or it does not hold the
    // sensor, the owner is searched for, so an event raised outside a CheckSensors round still
    // finds its device.
    if (sensor && (!device || !device->FindSensor(sensor->GetSensorId()))) device = FindInterfaceOf(sensor);
    switch (event) {
        case 1:
            // Losing a sensor that is not current changes nothing while another one is; with none
            // current the interfaces are searched again.
            if (manager == currentSensor_ || !currentSensor_) OnSensorRemoved();
            break;
        case 3:
            if (device && sensor && (sensorFilter_ == -1 || sensorFilter_ == sensor->GetSensorId()))
                SelectInterface(device);
            break;
        case 4:
            if (manager == currentSensor_) SelectInterface(manager->IsReady() ? device : nullptr);
            break;
        default: break;
    }
}

void QuickdeckSession::OnSensorRemoved() {
    // Clearing first lets a stored sensor that matches the filter become current, so its runs can
    // still be shown if no plugged sensor passes the filter.
    SelectInterface(nullptr);
    for (int i = 0; i < InterfaceCount(); ++i)
        if (PlindoInterface* d = InterfaceAt(i); d && SensorPassingFilter(d)) {
            SelectInterface(d);
            return;
        }
}

bool QuickdeckSession::PassesFilter(const MeasurementManager* sensor) const {
    return sensor && (sensorFilter_ == -1 || SensorIdOf(sensor) == sensorFilter_);
}

// Without a filter the interface's first sensor is taken; with one, the sensor of that id or null.
MeasurementManager* QuickdeckSession::SensorPassingFilter(PlindoInterface* device) const {
    if (!device) return nullptr;
    return sensorFilter_ == -1 ? device->FirstSensor() : device->FindSensor(sensorFilter_);
}

// The device index is the number that PollUsbDevice is asked about, not a position in the
// interface list: with device 2 alone present, its interface is at position 0.
PlindoInterface* QuickdeckSession::InterfaceOfIndex(int deviceIndex) const {
    for (int i = 0; i < InterfaceCount(); ++i)
        if (InterfaceAt(i)->DeviceIndex() == deviceIndex) return InterfaceAt(i);
    return nullptr;
}

// Its sensors leave first, while the interface list is whole, so that the events they raise see a sound
// list; an interface left current without a sensor is forgotten before it goes.
void QuickdeckSession::DropInterface(PlindoInterface* device) {
    if (!device) return;
    device->RemoveAllSensors(false);
    if (currentInterface_ == device) {
        currentInterface_ = nullptr;
        currentSensor_ = nullptr;
    }
    // Both session pointers are cleared before the interface leaves the list, so neither goes on
    // naming a removed one.
    if (servicedInterface_ == device) servicedInterface_ = nullptr;
    RemoveInterface(device);
}

// ---- Selection ----------------------------------------------------------------------------------

int QuickdeckSession::SelectInterface(PlindoInterface* device) {
    // Returns 1 when the new current sensor has a measurement selected, 0 when something is
    // missing for that, and -1 when the selection was cleared and no filter is set. A device
    // without a passing sensor still becomes current, with a null sensor beside it.
    if (device) {
        currentInterface_ = device;
        currentSensor_ = SensorPassingFilter(device);
        if (!currentSensor_) return 0;
    } else {
        currentInterface_ = nullptr;
        currentSensor_ = nullptr;
        if (sensorFilter_ == -1) return -1;
        for (int i = 0; i < StoredSensorCount(); ++i)
            if (StoredSensorAt(i)->GetSensorId() == sensorFilter_) {
                currentSensor_ = StoredSensorAt(i);
                break;
            }
        if (!currentSensor_) return 0;
    }
    SensorRecord* record = FindRecord(SensorIdOf(currentSensor_));
    if (!record) return 0;
    // A choice made earlier is kept; a record without one falls back to its first measurement.
    if (record->selectedMeasurement >= 0) return 1;
    if (record->measurements.empty()) return 0;
    record->selectedMeasurement = 0;
    return 1;
}

int QuickdeckSession::SelectSensor(MeasurementManager* sensor) {
    currentSensor_ = sensor;
    SensorRecord* record = sensor ? FindRecord(SensorIdOf(sensor)) : nullptr;
    if (!record) return 0;
    if (const MeasurementDefinition* d = FirstShownDefinition(sensor))
        for (size_t i = 0; i < record->measurements.size(); ++i)
            if (record->measurements[i]->measurementId == d->id) {
                record->selectedMeasurement = static_cast<int>(i);
                break;
            }
    // Stepping moves on by one, so a second call for the same sensor goes to its next run and
    // series.
    StepRunSelection(record);
    StepSeriesSelection(record);
    return 1;
}

MeasurementRecord* QuickdeckSession::SelectedMeasurement(SensorRecord* record) const {
    if (!record || record->selectedMeasurement < 0 ||
        record->selectedMeasurement >= static_cast<int>(record->measurements.size()))
        return nullptr;
    return record->measurements[static_cast<size_t>(record->selectedMeasurement)].get();
}

namespace {

// The selection of a run (or series) index of a sensor record, stepped once: the next index, back to 0
// past the first measurement's count; every measurement that has that index makes it current.
template <class Item>
void StepSelection(SensorRecord* record, int& selected, std::vector<std::unique_ptr<Item>> MeasurementRecord::*items,
                   Item* MeasurementRecord::*current) {
    // The first measurement's count stands for all, as a new run or series is added to each of
    // them. With 3 runs, index 1 goes to 2 and index 2 back to 0; with none the index becomes 0. A
    // measurement that lacks the index keeps its former current item.
    const size_t n = record->measurements.empty() ? 0 : (record->measurements.front().get()->*items).size();
    int next = selected + 1;
    if (next < 0 || static_cast<size_t>(next) >= n) next = 0;
    selected = next;
    for (const auto& m : record->measurements)
        if (static_cast<size_t>(next) < (m.get()->*items).size())
            m.get()->*current = (m.get()->*items)[static_cast<size_t>(next)].get();
}

}  // namespace

void QuickdeckSession::StepRunSelection(SensorRecord* record) {
    StepSelection(record, record->selectedRun, &MeasurementRecord::runs, &MeasurementRecord::currentRun);
}

void QuickdeckSession::StepSeriesSelection(SensorRecord* record) {
    StepSelection(record, record->selectedSeries, &MeasurementRecord::series, &MeasurementRecord::currentSeries);
}

void QuickdeckSession::SelectNewest(SensorRecord* record) {
    if (record->measurements.empty()) return;
    const MeasurementRecord& first = *record->measurements.front();
    const size_t n = seriesMode_ == 0 ? first.runs.size() : first.series.size();
    int& selected = seriesMode_ == 0 ? record->selectedRun : record->selectedSeries;
    // Stepped even when the index is already the newest: a record read from a file without runs (or
    // series) has index 0 selected and nothing current, and the first new one must become current.
    if (n == 0) return;
    // Set one before the newest so that the step lands on it: 3 runs give 1, stepped to 2; a
    // single run gives -1, stepped to 0.
    selected = static_cast<int>(n) - 2;
    if (seriesMode_ == 0)
        StepRunSelection(record);
    else
        StepSeriesSelection(record);
}

bool QuickdeckSession::NextRun() {
    // Refused during a run, because the step changes currentRun and AddSample would write the
    // remaining samples elsewhere. The result says whether the index moved: a single run wraps to
    // itself and gives false.
    SensorRecord* record = running_ || !currentSensor_ ? nullptr : FindRecord(SensorIdOf(currentSensor_));
    if (!record) return false;
    const int before = seriesMode_ == 0 ? record->selectedRun : record->selectedSeries;
    if (seriesMode_ == 0) {
        StepRunSelection(record);
        return record->selectedRun != before;
    }
    StepSeriesSelection(record);
    return record->selectedSeries != before;
}

// Allowed during a run, since samples find their run by the slot's measurement id and not by the
// selection. A lone measurement wraps to itself and gives false.
bool QuickdeckSession::NextMeasurement() {
    SensorRecord* record = currentSensor_ ? FindRecord(SensorIdOf(currentSensor_)) : nullptr;
    if (!record || record->measurements.empty()) return false;
    const int before = record->selectedMeasurement;
    int next = before + 1;
    if (next < 0 || next >= static_cast<int>(record->measurements.size())) next = 0;
    record->selectedMeasurement = next;
    return next != before;
}

bool QuickdeckSession::SelectMeasurement(int measurementId) {
    SensorRecord* record = currentSensor_ ? FindRecord(SensorIdOf(currentSensor_)) : nullptr;
    if (!record) return false;
    for (size_t i = 0; i < record->measurements.size(); ++i)
        if (record->measurements[i]->measurementId == measurementId) {
            record->selectedMeasurement = static_cast<int>(i);
            return true;
        }
    return false;
}

bool QuickdeckSession::SetSeriesMode(int mode) {
    // Mode 0 records streamed runs, mode 1 series of single points. Stop goes by the mode in force
    // when it is called, so a change during a run could leave a started stream unstopped.
    if (running_) return false;
    seriesMode_ = mode;
    return true;
}

KeyedSeries* QuickdeckSession::CurrentKeyedSeries() {
    if (seriesMode_ != 1 || !currentSensor_) return nullptr;
    MeasurementRecord* m = SelectedMeasurement(FindRecord(SensorIdOf(currentSensor_)));
    return m ? m->currentSeries : nullptr;
}

bool QuickdeckSession::RecordManualPoint(int16_t x, int16_t y, double* value) {
    PlindoSensor* sensor = AsPlindoSensor(currentSensor_);
    SensorRecord* record = sensor ? FindRecord(sensor->GetSensorId()) : nullptr;
    if (!running_ || seriesMode_ != 1 || !currentInterface_ || !sensor || !record) return false;
    // All readings first: a failure part of the way would leave the series of different lengths, and
    // later spots and their removal would no longer line up across the measurements.
    std::vector<double> readings(record->measurements.size(), 0.0);
    // A reading can come back through AddSample as well; with this off it reaches neither a run
    // nor the observer. It must be on again before the method returns, or later runs would stay
    // empty.
    acceptingSamples_ = false;
    bool read = true;
    for (size_t i = 0; i < readings.size() && read; ++i)
        read =
            currentInterface_->ReadSensorValue(sensor, record->measurements[i]->measurementId, &readings[i], true) == 0;
    acceptingSamples_ = true;
    if (!read) return false;
    for (size_t i = 0; i < readings.size(); ++i) {
        unsaved_ = true;
        if (KeyedSeries* series = record->measurements[i]->currentSeries) series->points.push_back({x, y, readings[i]});
        // Only the selected measurement's reading is handed back; the caller's value stays
        // untouched if none is selected.
        if (static_cast<int>(i) == record->selectedMeasurement && value) *value = readings[i];
    }
    return true;
}

bool QuickdeckSession::RemoveLastPoint() {
    SensorRecord* record = currentSensor_ ? FindRecord(SensorIdOf(currentSensor_)) : nullptr;
    if (seriesMode_ != 1 || !running_ || !currentInterface_ || !record) return false;
    // The last point is taken from each measurement's current series alike, which keeps the spots
    // lined up as RecordManualPoint left them.
    for (const auto& m : record->measurements)
        if (m->currentSeries && !m->currentSeries->points.empty()) m->currentSeries->points.pop_back();
    unsaved_ = true;
    return false;
}

RunSeries* QuickdeckSession::CurrentRun() {
    if (seriesMode_ != 0 || !currentSensor_) return nullptr;
    MeasurementRecord* m = SelectedMeasurement(FindRecord(SensorIdOf(currentSensor_)));
    // A measurement with key -1 has no registered sensor behind it, so its run is not given out as
    // the current one. RunOfMeasurement does without this check and finds such runs too.
    return m && m->measurementKey != -1 ? m->currentRun : nullptr;
}

RunSeries* QuickdeckSession::RunOfMeasurement(int measurementId) {
    if (seriesMode_ != 0 || !currentSensor_) return nullptr;
    const SensorRecord* record = FindRecord(SensorIdOf(currentSensor_));
    if (!record) return nullptr;
    for (const auto& m : record->measurements)
        if (m->measurementId == measurementId) return m->currentRun;
    return nullptr;
}

uint32_t QuickdeckSession::SettlingLeft() const {
    if (!running_ || !settling_) return 0;
    // A settling time of 2000 ms with 500 gone leaves 1500. The comparison before the subtraction
    // keeps the unsigned result from wrapping when Poll has not yet ended the settling.
    const uint32_t gone = platform::TicksSince(startTick_, platform::TickCount());
    return gone < settlingTime_ ? settlingTime_ - gone : 0;
}

// ---- What the screen shows ----------------------------------------------------------------------

WString QuickdeckSession::SensorName() const { return currentSensor_ ? currentSensor_->GetName() : noSensorName_; }

SessionIcon QuickdeckSession::MakeSensorIcon() const {
    SessionIcon icon;
    if (currentSensor_) {
        int size = 2;
        icon.bitmap = currentSensor_->GetIcon(&size, true);
        icon.width = icon.height = 32;
    } else {
        // These bytes stay in the session, so the icon must not be used after the session is gone.
        icon.monochrome = blankIcon_.data();
    }
    return icon;
}

// The getters below for id, name, units, limits, resolution and decimal places all ask here, and
// turn a null into -1, an empty text or 0. Null means no current sensor, nothing selected, or a
// measurement with key -1. The low 16 bits of the key find the definition within the sensor.
const MeasurementDefinition* QuickdeckSession::CurrentDefinition() const {
    if (!currentSensor_) return nullptr;
    const MeasurementRecord* m = SelectedMeasurement(FindRecord(SensorIdOf(currentSensor_)));
    if (!m || m->measurementKey == -1) return nullptr;
    return currentSensor_->FindMeasurement(static_cast<uint16_t>(m->measurementKey & 0xFFFF));
}

int QuickdeckSession::CurrentMeasurementId() const {
    const MeasurementDefinition* d = CurrentDefinition();
    return d ? d->id : -1;
}

WString QuickdeckSession::MeasurementName() const {
    const MeasurementDefinition* d = CurrentDefinition();
    return d ? WString(d->description.name) : WString();
}

WString QuickdeckSession::MeasurementUnits() const {
    const MeasurementDefinition* d = CurrentDefinition();
    return d ? WString(d->yAxis.units) : WString();
}

double QuickdeckSession::TypicalMinimum() const {
    const MeasurementDefinition* d = CurrentDefinition();
    return d ? d->yAxis.lowerLimit : 0;
}

double QuickdeckSession::TypicalMaximum() const {
    const MeasurementDefinition* d = CurrentDefinition();
    return d ? d->yAxis.upperLimit : 0;
}

double QuickdeckSession::Resolution() const {
    const MeasurementDefinition* d = CurrentDefinition();
    return d ? d->yAxis.resolution : 0;
}

int QuickdeckSession::DecimalPlaces() const {
    const MeasurementDefinition* d = CurrentDefinition();
    return d && d->yAxis.numberFormat ? d->yAxis.numberFormat->GetDecimalPlaces() : 0;
}

// ---- Sensors and runs ---------------------------------------------------------------------------

int QuickdeckSession::CheckSensors() {
    // Compares the selection before and after one round of polling: kSame or kChanged while both
    // an interface and a sensor are current, otherwise a code that says what is lacking. The
    // selection itself moves through Notify, which the events of the round reach.
    PlindoInterface* const previousInterface = currentInterface_;
    MeasurementManager* const previousSensor = currentSensor_;
    // A sensor swapped for another within one check (no empty port seen between) is a new object, which
    // may take the old one's place in memory: its key, handed out once per sensor, tells them apart.
    const int previousKey = currentSensor_ ? currentSensor_->GetId() : -1;
    const int previousId = SensorIdOf(currentSensor_);
    // Of the poll's answers, -1 leads to a new interface, -2 drops the one at this index, and 1
    // has the existing one checked for a device that went.
    for (int index = 0; index < kLinkDeviceIndexes; ++index) {
        switch (PollUsbDevice(index)) {
            case -2: DropInterface(InterfaceOfIndex(index)); break;
            case 1:
                // Pulled and plugged again between two checks: its handle reaches nothing, so it goes, and
                // the next check finds the device arrived.
                if (PlindoInterface* device = InterfaceOfIndex(index); device && device->CheckDeviceGone()) {
                    DropInterface(device);
                    MarkUsbDeviceAbsent(index);
                }
                break;
            case -1: {
                // One that does not come up is tried again only after it went and came back.
                auto device = std::make_unique<PlindoInterface>(this, this);
                // The list takes ownership only after a successful start; otherwise the object is
                // destroyed at the end of this case.
                if (device->Initialize(index, kInvalidLinkHandle, 0)) AddInterface(std::move(device));
                break;
            }
            default: break;
        }
    }
    for (int i = 0; i < InterfaceCount(); ++i) {
        // AddMeasurement and Notify find the sensor through this pointer while detection runs.
        // Left null, a new sensor's measurements would not be registered; left set afterwards,
        // those of a sensor being restored would be looked up on this interface.
        servicedInterface_ = InterfaceAt(i);
        servicedInterface_->DetectSensors(false);
        // A sensor that did not answer its id yet is tried again here, never by waiting.
        servicedInterface_->ServiceIdentification(false);
        servicedInterface_ = nullptr;
    }
    if (currentInterface_ && currentSensor_)
        return currentInterface_ == previousInterface && currentSensor_ == previousSensor &&
                       currentSensor_->GetId() == previousKey && SensorIdOf(currentSensor_) == previousId
                   ? kSame
                   : kChanged;
    if (InterfaceCount() == 0 || currentInterface_) return kNoInterface;
    // Sensors are there but none is current, for instance because the filter wants another id;
    // SensorNotTaken finds such a one.
    for (int i = 0; i < InterfaceCount(); ++i)
        if (!InterfaceAt(i)->Sensors().empty()) return kNoneCurrent;
    // A sensor that is there but does not say which it is: no sensor to plug in, one to plug in firmly.
    if (!UnrecognisedSensorText().IsEmpty()) return kSensorNotRecognised;
    return kNoSensorPlugged;
}

bool QuickdeckSession::Start(uint32_t settlingMs) {
    // A second Start during a run reports success and adds no run.
    if (running_) return true;
    SensorRecord* record = currentSensor_ ? FindRecord(SensorIdOf(currentSensor_)) : nullptr;
    const MeasurementRecord* selected = SelectedMeasurement(record);
    // A run needs a live interface and a selected measurement that a sensor has registered. A
    // sensor rebuilt from a file has no interface, so its runs can be looked at but not added to.
    if (!currentInterface_ || !currentSensor_ || !selected || selected->measurementKey == -1) {
        running_ = false;
        return false;
    }
    if (seriesMode_ == 0) {
        // Nothing to stream (no ready sensor, a period the port refuses) is a start that failed.
        if (currentInterface_->PrepareSampling() == 0) {
            // The start lies kStartDelayFrames after the frame read here. The cast keeps the low
            // 16 bits, so the count wraps: at frame 65530 a delay of 10 would give 4.
            const int32_t clock = currentInterface_->GetFrameNumber();
            running_ = currentInterface_->StartSampling(static_cast<uint16_t>(clock + kStartDelayFrames)) == 0;
        }
        if (running_) {
            streamFailed_ = false;
            settlingTime_ = settlingMs;
            startTick_ = lastPollTick_ = lastWatchTick_ = platform::TickCount();
            settling_ = settlingMs != 0;
        }
    } else {
        running_ = true;
    }
    if (!running_) return false;
    if (!record) return true;

    WString name;
    // The number is one above the runs counted so far: 1 for the first, 4 after three.
    name.FormatId(quickdeck_texts::kTextSessionRunName, runCounter_ + 1);
    // Each measurement gets the new entry, not just the selected one, so that indexes stay in line
    // and the samples of all of them have a place to go.
    for (const auto& m : record->measurements) {
        if (seriesMode_ == 0) {
            m->runs.push_back(std::make_unique<RunSeries>(name));
        } else {
            auto series = std::make_unique<KeyedSeries>();
            series->name = name;
            series->index = static_cast<int>(m->series.size());
            m->series.push_back(std::move(series));
        }
    }
    // Makes the entry just added current in each measurement; without this AddSample would go on
    // writing into the previous run.
    SelectNewest(record);
    // The first run keeps the session to this kind of sensor.
    if (runCounter_++ == 0 && sensorFilter_ == -1) sensorFilter_ = SensorIdOf(currentSensor_);
    unsaved_ = true;
    return true;
}

bool QuickdeckSession::Stop() {
    // Tells whether the device accepted the stop; the run ends here either way. Mode 1 has no
    // stream, so there only the flags change.
    bool result = true;
    if (running_ && currentInterface_ && seriesMode_ == 0) {
        const int32_t clock = currentInterface_->GetFrameNumber();
        // A stop from outside the delivery (the person's Stop): the device stops sending, and everything it
        // already sent, held or still on its way, goes into the run before the stream ends. A sample so
        // delivered may end the run itself (a match's end): then it is ended.
        if (!polling_ && !streamFailed_) {
            // Marks that samples are being delivered. If one of them leads to another Stop, that
            // inner call sees the mark, skips the draining, stops the device and clears running_;
            // the outer call then finds the run ended and returns.
            polling_ = true;
            currentInterface_->TakeRestBeforeStop(static_cast<uint16_t>(clock + kStartDelayFrames));
            polling_ = false;
            if (!running_) return true;
        }
        lastPollTick_ = platform::TickCount();
        result = currentInterface_->StopSampling(static_cast<uint16_t>(clock + kStartDelayFrames)) == 0;
    }
    running_ = false;
    settling_ = false;
    return result;
}

bool QuickdeckSession::Poll() {
    // True means that the stream goes on, false that there is none to poll or that it broke off.
    // After a break running_ is still set, so the caller has to call Stop, which skips the
    // draining because of streamFailed_.
    if (!running_ || !currentInterface_ || seriesMode_ != 0) return false;
    const uint32_t now = platform::TickCount();
    lastPollTick_ = now;
    const bool wasSettling = settling_;
    // Decided before ProcessData, because AddSample goes by it for the samples delivered below.
    settling_ = platform::TicksSince(startTick_, now) < settlingTime_;
    // The recorded times start at 0 when the settling time ends.
    if (wasSettling && !settling_)
        if (PlindoSensor* s = AsPlindoSensor(currentSensor_)) s->SetRunTime(0);
    // The run's sensor is checked as detection checks it between runs: one that went or changed ends the
    // run (ProcessData says so), rather than its port's bytes being recorded as the old sensor's.
    if (platform::TicksSince(lastWatchTick_, now) >= kRunWatchMs) {
        lastWatchTick_ = now;
        currentInterface_->WatchRunSensors();
    }
    polling_ = true;
    const int processed = currentInterface_->ProcessData();
    polling_ = false;
    if (processed == 0) return true;
    streamFailed_ = true;
    // A stream that broke off ends the run as a sensor that went does, and the screen says why (the link
    // layer tells only of the sensor that went or changed).
    if (warning_.IsEmpty()) {
        if (processed == kStreamOverran)
            warning_.FormatId(quickdeck_texts::kTextStreamOverran, currentInterface_->Name().c_str());
        else
            warning_ = currentInterface_->StreamFailedText();
    }
    return false;
}

// Asks the sensor for a single value without recording it. The output is set to 0 first, so a
// refusal before the reading leaves 0 there.
bool QuickdeckSession::ReadLiveValue(double* out) {
    *out = 0;
    PlindoSensor* sensor = AsPlindoSensor(currentSensor_);
    const MeasurementRecord* m = SelectedMeasurement(sensor ? FindRecord(sensor->GetSensorId()) : nullptr);
    if (!currentInterface_ || !sensor || !m) return false;
    sensor->ResetForRun(false);
    // The period is multiplied by a million for the port: 0.05 becomes 50000.
    currentInterface_->SetPortSamplePeriod(sensor->GetPort(), static_cast<uint32_t>(sensor->GetSamplePeriod() * 1e6),
                                           sensor->GetSampleSize(), sensor->IsEventCapable());
    // Off for the reading, as in RecordManualPoint: the value goes to the caller, not into a run
    // or to the observer.
    acceptingSamples_ = false;
    const int result = currentInterface_->ReadSensorValue(sensor, m->measurementId, out, true);
    acceptingSamples_ = true;
    if (result != 0) return false;
    // The reading decoded every measurement of the sensor; the motion sensor's answer is its echo time
    // whatever is asked, so the current measurement's own value (the distance) is taken from its definition.
    if (const MeasurementDefinition* d = sensor->FindMeasurement(static_cast<uint16_t>(m->measurementId));
        d && d->latestSample.valueCount >= 2)
        *out = d->latestSample.values[1];
    return true;
}

// Finds a plugged sensor that the filter keeps out. Without a filter all of them pass and the
// result is null.
MeasurementManager* QuickdeckSession::SensorNotTaken() const {
    for (int i = 0; i < InterfaceCount(); ++i)
        for (PlindoSensor* s : InterfaceAt(i)->Sensors())
            if (!PassesFilter(s)) return s;
    return nullptr;
}

// ---- Files --------------------------------------------------------------------------------------

int QuickdeckSession::Save(TaggedFile& file, int programKind) {
    // Writes the current sensor's record alone; without one, the content goes to the file with no
    // sensor in it.
    QuickdeckContent content;
    content.programKind = programKind;
    SensorRecord* record = currentSensor_ ? FindRecord(SensorIdOf(currentSensor_)) : nullptr;
    if (record) {
        QuickdeckSensor& sensor = content.sensors.emplace_back();
        sensor.sensorId = record->sensorId;
        // The runs' stores are lent to the writer and given back below.
        for (const auto& m : record->measurements) {
            QuickdeckMeasurement& out = sensor.measurements.emplace_back();
            out.measurementId = m->measurementId;
            // Until the stores are given back the runs hold none, and Count or Add would reach
            // through a null pointer. Nothing between here and the loop that returns them may
            // leave the method or use a run.
            for (const auto& run : m->runs) out.runs.push_back(std::move(run->Holder()));
            for (const auto& s : m->series) out.series.push_back({s->name, s->points});
        }
        if (std::unique_ptr<SensorDataSheet> sheet = ReadDataSheet(record->sensorId)) {
            QuickdeckDataSheet& stored = content.sheet.emplace();
            stored.sensorKey = currentSensor_->GetId();
            // The buffer gets the largest allowed size and is cut to the bytes produced. If
            // serializing fails, the file is written without a sheet.
            stored.bytes.resize(QuickdeckFile::kMaxDataSheetSize);
            size_t produced = 0;
            if (sheet->Serialize(stored.bytes.data(), stored.bytes.size(), &produced))
                stored.bytes.resize(produced);
            else
                content.sheet.reset();
        }
    }
    const int result = QuickdeckFile::Write(file, content);
    // Done whether or not the write succeeded. Stores are matched by position, so this relies on
    // Write leaving the measurements and runs in content in their order.
    if (record)
        for (size_t i = 0; i < record->measurements.size(); ++i) {
            const auto& m = record->measurements[i];
            for (size_t r = 0; r < m->runs.size(); ++r)
                m->runs[r]->Holder() = std::move(content.sensors.front().measurements[i].runs[r]);
        }
    // A save that failed leaves the data marked unsaved, so that quitting still asks.
    if (result == QuickdeckFile::kOk) unsaved_ = false;
    return result;
}

// Rebuilds the sensor of a record read from a file, from the stored sheet or, without one, from
// its id. A null result leaves the record in place without a sensor.
MeasurementManager* QuickdeckSession::RestoreSensor(int sensorId, const std::optional<QuickdeckDataSheet>& stored) {
    if (sensorId == -1) return nullptr;
    PlindoSensor* sensor = nullptr;
    if (!stored) {
        sensor = AddSensor(sensorId, this, NextManagerKey());
    } else {
        // NextManagerKey hands out this number next, so the sensor gets back the key it was saved
        // with, and later sensors count on from there. The limit keeps measurement keys positive:
        // they carry this key in the high 16 bits of a signed 32-bit number, where 0x8000 would
        // set the sign.
        if (stored->sensorKey >= 0 && stored->sensorKey <= kLargestSensorKey) nextSensorKey_ = stored->sensorKey;
        SensorDataSheet sheet;
        if (!sheet.Parse(stored->bytes.data(), stored->bytes.size())) return nullptr;
        auto made = std::make_unique<PlindoSensor>(this, -1, NextManagerKey());
        made->LoadFromDataSheet(sheet);
        made->LookupIcon(Folder());
        // Ownership passes to the stored sensors, which Reset deletes.
        sensor = made.release();
        StoreSensor(sensor);
        // A sheet the store lacks joins it; one the store has is kept as it is.
        WString folder;
        GetDatasheetsFolder(folder);
        if (!folder.IsEmpty() && !ReadDataSheet(sheet.sensorId) && WriteDataSheet(nullptr, &sheet))
            Folder().Scan(folder);
    }
    if (!sensor) return nullptr;
    // AddMeasurement takes this pointer as the sensor, since no interface is in service during a
    // load. It joins the measurements to the record by id, so Adopt has to put the record in the
    // list before calling here.
    restoringSensor_ = sensor;
    sensor->AssignDisplays();
    restoringSensor_ = nullptr;
    return sensor;
}

int QuickdeckSession::Load(TaggedFile& file, int programKind) {
    QuickdeckContent content;
    const int read = QuickdeckFile::Read(file, programKind, sensorFilter_, &content);
    // Refused content leaves the session as it was. Damaged content is adopted as far as it was
    // read, and the caller learns of it from the result.
    if (read == QuickdeckFile::kRefused) return QuickdeckFile::kRefused;
    Adopt(std::move(content));
    return read == QuickdeckFile::kDamaged ? QuickdeckFile::kDamaged : QuickdeckFile::kOk;
}

// Turns the content into records and takes over its sample stores. FindRecord returns the first
// record of an id, so a record added here is reached only if the session holds no earlier one for
// the same sensor.
void QuickdeckSession::Adopt(QuickdeckContent&& content) {
    for (size_t i = 0; i < content.sensors.size(); ++i) {
        QuickdeckSensor& in = content.sensors[i];
        auto record = std::make_unique<SensorRecord>();
        record->sensorId = in.sensorId;
        for (QuickdeckMeasurement& m : in.measurements) {
            auto out = std::make_unique<MeasurementRecord>();
            out->measurementId = m.measurementId;
            for (auto& store : m.runs) out->runs.push_back(std::make_unique<RunSeries>(std::move(store)));
            for (QuickdeckKeyedSeries& s : m.series) {
                auto series = std::make_unique<KeyedSeries>();
                series->name = s.name;
                series->points = std::move(s.points);
                series->index = static_cast<int>(out->series.size());
                out->series.push_back(std::move(series));
            }
            record->measurements.push_back(std::move(out));
        }
        SensorRecord* kept = records_.emplace_back(std::move(record)).get();
        MeasurementManager* sensor = RestoreSensor(kept->sensorId, content.sheet);
        // Counting goes on from the file: with 3 runs and 1 series the counter becomes 4, and the
        // next run is named with 5.
        if (!kept->measurements.empty())
            runCounter_ =
                static_cast<int>(kept->measurements.front()->runs.size() + kept->measurements.front()->series.size());
        // The first sensor of the file becomes current, and sets the filter where there was none,
        // so sensors with another id are no longer selected.
        if (i == 0) {
            if (sensorFilter_ == -1) sensorFilter_ = kept->sensorId;
            SelectSensor(sensor);
        }
    }
}

void QuickdeckSession::Reset(bool final) {
    // The records go before the interfaces, so events raised while these are dropped find no
    // record to work on. seriesMode_, warning_ and the next sensor key are not reset.
    SelectInterface(nullptr);
    records_.clear();
    while (InterfaceCount() > 0) DropInterface(InterfaceAt(InterfaceCount() - 1));
    // The steps above may have made a stored sensor current, so the pointer is cleared before
    // those sensors are deleted.
    currentSensor_ = nullptr;
    DeleteAllStoredSensors();
    for (auto& slot : slots_) slot.reset();
    ResetUsbDeviceTable();
    ResetSerialLink(final);
    if (!final) SetUsbDeviceMask(kUsbDeviceMask);
    servicedInterface_ = currentInterface_ = nullptr;
    currentSensor_ = restoringSensor_ = nullptr;
    // From here any sensor is accepted, even where the constructor was given a filter.
    sensorFilter_ = -1;
    lastPollTick_ = startTick_ = settlingTime_ = 0;
    settling_ = false;
    running_ = false;
    runCounter_ = 0;
    unsaved_ = false;
}
