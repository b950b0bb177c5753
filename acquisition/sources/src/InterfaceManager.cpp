// The interface manager: the lists of measuring things, their runs, look-ups by key, unique names and
// the datasheet store.
#include "acquisition/sources/InterfaceManager.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/OhausBalance.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "acquisition/sources/Spectronic20D.h"
#include "base/LanguageResources.h"
#include "base/DiskFile.h"
#include "base/Registry.h"
#include "datamodel/files/OpenProblem.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/search.h"
#include "SourcesShared.h"
#include "VeltrixTexts.h"

using namespace sources_shared;

namespace {

// The limit given to ReadWholeFile. ReadSheetFile words the InvalidArgument that may come back as
// a sheet that is too large.
constexpr uint64_t kMaxSheetFile = 65536;

// The walk positions shared by every walk of their kind.
int g_sensorCursor = 0;
int g_timerCursor = 0;

LogRetrievalAsker g_logRetrievalAsker = nullptr;

std::filesystem::path NativePath(const WString& path) {
    // The bytes go in as char8_t so that the path is built from UTF-8 whatever the locale; as
    // plain char they would be read in the platform's narrow encoding.
    return std::filesystem::path(reinterpret_cast<const char8_t*>(path.ToUtf8().c_str()));
}

// The sheet in the file; null (with why, when asked) when it cannot be read or is no datasheet.
std::unique_ptr<SensorDataSheet> ReadSheetFile(const WString& path, WString* why = nullptr) {
    std::string bytes;
    const std::filesystem::path native = NativePath(path);
    if (const platform::Result read = platform::ReadWholeFile(native, kMaxSheetFile, &bytes, platform::Trust::Own);
        !read) {
        if (why)
            *why = read.code() == platform::FileError::InvalidArgument
                       ? LoadResString(veltrix_texts::kTextSheetTooLarge)
                       : OpenFailureReason(DiskFile::FailureOf(read, native));
        return nullptr;
    }
    auto sheet = std::make_unique<SensorDataSheet>();
    if (!sheet->Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        if (why) *why = LoadResString(veltrix_texts::kTextNotDataSheet);
        return nullptr;
    }
    return sheet;
}

}  // namespace

void SetLogRetrievalAsker(LogRetrievalAsker asker) { g_logRetrievalAsker = asker; }
// Without a registered asker the answer is false and options stays untouched.
bool AskLogRetrieval(uint8_t options[3]) { return g_logRetrievalAsker && g_logRetrievalAsker(options); }

// ---- The datasheet folder ------------------------------------------------------------------------

void DataSheetFolder::Scan(const WString& folder) {
    entries_.clear();
    unread_.clear();
    position_ = 0;
    scanned_ = folder;
    const std::filesystem::path native = NativePath(folder);
    for (const platform::FoundFile& f : platform::FindFiles(native, u"*.sds", platform::SearchFiles)) {
        WString path = folder;
        path += WString(std::u16string_view(f.name));
        WString why;
        std::unique_ptr<SensorDataSheet> sheet = ReadSheetFile(path, &why);
        if (!sheet) {
            WString line;
            line.Format(u"%s: %s", path.c_str(), why.c_str());
            unread_.push_back(std::move(line));
        }
        if (!sheet || sheet->name.IsEmpty()) continue;
        // The low ten bits of a language identifier are the primary language, so regional variants
        // match: 0x0407 and 0x0C07 both give 0x07. Texts are loaded when the program speaks
        // neither English nor the sheet's own language.
        const unsigned program = GetPrimaryLanguageId() & 0x3FFu;
        if (program != kEnglish && program != (sheet->textLanguage & 0x3FFu)) LoadDataSheetTexts(*sheet);
        // A throwaway sensor without an owner turns the sheet into the name a real sensor would
        // get from it, and the entry keeps that name.
        PlindoSensor sensor(nullptr, -1, 0);
        sensor.LoadFromDataSheet(*sheet);
        entries_.push_back({sheet->sensorId, sensor.GetName(), path, WString()});
    }
    // Icon modules: resource modules of the folder; the last one found serves every entry.
    for (const platform::FoundFile& f : platform::FindFiles(native, u"*.so", platform::SearchFiles)) {
        WString path = folder;
        path += WString(std::u16string_view(f.name));
        for (DataSheetEntry& e : entries_) e.iconModule = path;
    }
}

// When two sheets carry the same id, the one scanned first wins. out is optional and stays as it
// was when nothing is found.
bool DataSheetFolder::Find(int sensorId, DataSheetEntry* out) const {
    for (const DataSheetEntry& e : entries_)
        if (e.sensorId == sensorId) {
            if (out) *out = e;
            return true;
        }
    return false;
}

// The place is kept in position_, and just the id of the entry passed in is looked at: 0 starts
// from the first entry, another id goes on. One folder object therefore serves one walk at a time,
// and a Scan puts it back to the start. At the end the entry keeps its last content.
bool DataSheetFolder::Next(DataSheetEntry* entry) {
    if (entry->sensorId == 0) position_ = 0;
    if (position_ >= entries_.size()) return false;
    *entry = entries_[position_++];
    return true;
}

// ---- The manager ---------------------------------------------------------------------------------

InterfaceManager::InterfaceManager() = default;

InterfaceManager::~InterfaceManager() {
    // Interfaces first: their sensors may go into the stored list while they go.
    while (!interfaces_.empty()) interfaces_.pop_back();
    stored_.clear();
}

PlindoSensor* InterfaceManager::SensorPlugged(int) { return nullptr; }
int InterfaceManager::NextManagerKey() { return 0; }
void InterfaceManager::Notify(int, MeasurementManager*, int) {}
bool InterfaceManager::ConfirmNewSensor(MeasurementManager*) { return true; }
bool InterfaceManager::NewSensorMustWait(int) { return false; }
// A key of 0 asks NextManagerKey for one. The plain pointer is taken before the move, which leaves
// the unique pointer empty. The timer joins timers_ before its name is settled; MakeUniqueName
// passes over the timer itself, so it does not collide with its own name.
MeasurementManager* InterfaceManager::AddTimer(int kind, PlindoSensor* sensor, int gate, int key, int) {
    auto timer = std::make_unique<PlindoTimer>(kind, owner_, key ? key : NextManagerKey());
    if (sensor) timer->AddInput(sensor, gate);
    PlindoTimer* result = timer.get();
    timers_.push_back(std::move(timer));
    MakeUniqueName(result, timers_);
    result->AssignDisplays();
    return result;
}

MeasurementManager* InterfaceManager::AddBalance(int key) {
    auto balance = std::make_unique<OhausBalance>(owner_, key ? key : NextManagerKey());
    OhausBalance* result = balance.get();
    // The start, poll and stop of the instruments cast the entries of this list to OhausBalance
    // unchecked, so nothing of another type may be put into it.
    balances_.push_back(std::move(balance));
    MakeUniqueName(result, balances_);
    result->AssignDisplays();
    return result;
}

void InterfaceManager::RemoveBalance(MeasurementManager* balance) {
    // Erasing destroys the balance, so the caller's pointer is dead afterwards. A pointer that is
    // not in the list changes nothing.
    std::erase_if(balances_, [&](const auto& b) { return b.get() == balance; });
}

MeasurementManager* InterfaceManager::AddSpectrophotometer(int model, int key) {
    auto spectrophotometer = std::make_unique<Spectronic20D>(owner_, key ? key : NextManagerKey(), model);
    Spectronic20D* result = spectrophotometer.get();
    // As with the balances, the entries are later cast to Spectronic20D unchecked.
    spectrophotometers_.push_back(std::move(spectrophotometer));
    MakeUniqueName(result, spectrophotometers_);
    result->AssignDisplays();
    return result;
}

void InterfaceManager::RemoveSpectrophotometer(MeasurementManager* spectrophotometer) {
    std::erase_if(spectrophotometers_, [&](const auto& s) { return s.get() == spectrophotometer; });
}

MeasurementManager* InterfaceManager::BalanceAt(int i) const {
    return i >= 0 && i < BalanceCount() ? balances_[size_t(i)].get() : nullptr;
}

MeasurementManager* InterfaceManager::SpectrophotometerAt(int i) const {
    return i >= 0 && i < SpectrophotometerCount() ? spectrophotometers_[size_t(i)].get() : nullptr;
}

void InterfaceManager::ResetTimers() {
    for (auto& t : timers_)
        if (auto* timer = dynamic_cast<PlindoTimer*>(t.get())) timer->Reset();
}

// Two passes, so that an unfinished timer is served before a ready one gets a further input: first
// a timer that is not ready yet, then one that can still take an input. A kind of 0 accepts all
// kinds. Null means that no timer fits.
MeasurementManager* InterfaceManager::FindTimerForInput(int kind) {
    for (auto& t : timers_)
        if (auto* timer = dynamic_cast<PlindoTimer*>(t.get());
            timer && (kind == 0 || timer->GetKind() == kind) && !timer->IsReady())
            return timer;
    for (auto& t : timers_)
        if (auto* timer = dynamic_cast<PlindoTimer*>(t.get());
            timer && (kind == 0 || timer->GetKind() == kind) && timer->CanTakeInput())
            return timer;
    return nullptr;
}

void InterfaceManager::ResetText(const WString&) {}

void InterfaceManager::RemoveTimer(MeasurementManager* timer) {
    std::erase_if(timers_, [&](const auto& t) { return t.get() == timer; });
}

void InterfaceManager::DeleteAllTimers() { timers_.clear(); }
void InterfaceManager::DeleteAllBalances() { balances_.clear(); }
void InterfaceManager::DeleteAllSpectrophotometers() { spectrophotometers_.clear(); }

// A type out of range gives 0, and SetImageVersion ignores one. The firmware upgrade compares
// these numbers with the device's, so 0 there means nothing newer to write.
int InterfaceManager::ImageVersion(int deviceType) const {
    return deviceType >= 0 && deviceType < kDeviceKinds ? imageVersions_[deviceType] : 0;
}

void InterfaceManager::SetImageVersion(int deviceType, int version) {
    if (deviceType >= 0 && deviceType < kDeviceKinds) imageVersions_[deviceType] = version;
}

PlindoSensor* InterfaceManager::AddSensor(int sensorId, IZarvoDataServices* owner, int key) {
    // The two internal Ostro sensors stand in for each other: when either is present it is
    // returned, even if the other was asked for. Otherwise the id is first set on the internal
    // port of the dataloggers. The search moves the shared cursor of NextSensor, so a caller in
    // the middle of such a walk loses its place.
    if (sensorId == PlindoSensor::kOstroInternalA || sensorId == PlindoSensor::kOstroInternalB) {
        for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s))
            if (s->GetSensorId() == PlindoSensor::kOstroInternalA || s->GetSensorId() == PlindoSensor::kOstroInternalB)
                return s;
        for (auto& device : interfaces_)
            if (device->Info().datalogger)
                device->SetPortSamplePeriod(PlindoInterface::kOstroInternalPort, 0, sensorId, false);
    }
    auto sensor = std::make_unique<PlindoSensor>(owner, -1, key);
    std::unique_ptr<SensorDataSheet> sheet = ReadDataSheet(sensorId);
    // Without a sheet nothing is stored, and the new sensor goes with its unique pointer.
    if (!sheet) return nullptr;
    LocalizeDataSheet(*sheet);
    sensor->LoadFromDataSheet(*sheet);
    sensor->LookupIcon(folder_);
    PlindoSensor* result = sensor.get();
    // StoreSensor wraps the plain pointer in a new owner, so this one must let go first or the
    // sensor would be deleted twice.
    StoreSensor(sensor.release());
    return result;
}

// Takes ownership and keeps stored_ sorted by rising id: the sensor goes before the first larger
// id, so with 3, 5 and 9 in the list a further 5 lands between 5 and 9. NextSensor walks the
// stored sensors in this order.
void InterfaceManager::StoreSensor(PlindoSensor* sensor) {
    auto at = std::find_if(stored_.begin(), stored_.end(), [&](const auto& s) { return s->GetId() > sensor->GetId(); });
    stored_.insert(at, std::unique_ptr<PlindoSensor>(sensor));
}

// The sensor leaves the list and belongs to the caller from then on. release() must come before
// erase(), as erasing a slot that is still filled would delete the sensor. Of several with the
// same sensor id, the first in the list is taken.
PlindoSensor* InterfaceManager::TakeStoredSensor(int sensorId) {
    for (auto it = stored_.begin(); it != stored_.end(); ++it)
        if ((*it)->GetSensorId() == sensorId) {
            PlindoSensor* s = it->release();
            stored_.erase(it);
            return s;
        }
    return nullptr;
}

void InterfaceManager::DeleteStoredSensor(PlindoSensor* sensor) {
    std::erase_if(stored_, [&](const auto& s) { return s.get() == sensor; });
}

void InterfaceManager::DeleteAllStoredSensors() { stored_.clear(); }

void InterfaceManager::AddInterface(std::unique_ptr<PlindoInterface> device) {
    interfaces_.push_back(std::move(device));
}

// The interface is destroyed here, so device must not be used afterwards.
void InterfaceManager::RemoveInterface(PlindoInterface* device) {
    std::erase_if(interfaces_, [&](const auto& d) { return d.get() == device; });
    // A sensor it could not recognise went with it.
    if (unrecognisedShown_) ShowUnrecognisedSensors();
}

// The port handed back counts from 0, while the texts for the person count from 1. When nothing is
// found, port is left as it was.
PlindoInterface* InterfaceManager::FirstUnrecognisedSensor(int* port) const {
    for (const auto& d : interfaces_)
        for (int p = 0; p < d->Info().portCount && p < PlindoInterface::kPortIds; ++p)
            if (d->IsSensorUnrecognised(p)) {
                if (port) *port = p;
                return d.get();
            }
    return nullptr;
}

// A null only takes in all interfaces. The text has one line for each interface concerned and is
// empty when there is nothing to tell, which ShowUnrecognisedSensors takes as the sign to withdraw
// its message.
WString InterfaceManager::UnrecognisedSensorText(const PlindoInterface* only) const {
    // Every port of every interface: a sensor the person is not told of is a sensor forgotten.
    WString text;
    for (const auto& d : interfaces_) {
        if (only && d.get() != only) continue;
        std::vector<int> ports;
        // Ports are shown counted from 1: unrecognised sensors at 0 and 2 give the list "1, 3" and
        // the plural text, a single one gives the singular text.
        for (int p = 0; p < d->Info().portCount && p < PlindoInterface::kPortIds; ++p)
            if (d->IsSensorUnrecognised(p)) ports.push_back(p + 1);
        if (ports.empty()) continue;
        WString one;
        if (ports.size() == 1) {
            one.FormatId(veltrix_texts::kTextSensorNotRecognised, ports[0], d->Name().c_str());
        } else {
            WString list;
            for (int port : ports) {
                WString number;
                number.Format(list.IsEmpty() ? u"%d" : u", %d", port);
                list += number;
            }
            one.FormatId(veltrix_texts::kTextSensorsNotRecognised, list.c_str(), d->Name().c_str());
        }
        if (!text.IsEmpty()) text += u"\n";
        text += one;
    }
    return text;
}

bool InterfaceManager::IdentifyingSensors() const {
    for (const auto& d : interfaces_)
        if (d->IsIdentifying()) return true;
    return false;
}

void InterfaceManager::ShowUnrecognisedSensors() {
    // The setup picture says so too, where it asks for sensors.
    sources_shared::ChangeFlags(sources_shared::kRunStateChanged);
    const WString text = UnrecognisedSensorText();
    if (!text.IsEmpty()) {
        unrecognisedShown_ = true;
        if (owner_) owner_->ShowMessage(text.c_str(), kMessageWarning, nullptr, nullptr);
    } else if (unrecognisedShown_) {
        // The flag remembers that this manager put the message up. The help window is thus hidden
        // once, when the last such sensor is gone, and not on later calls that find nothing.
        unrecognisedShown_ = false;
        if (owner_) owner_->HideHelpWindow();
    }
}

PlindoInterface* InterfaceManager::InterfaceAt(int i) const {
    return i >= 0 && i < InterfaceCount() ? interfaces_[size_t(i)].get() : nullptr;
}

// A null previous starts the walk; otherwise it just means "go on", and the shared cursor moves by
// one. That position runs through the interfaces' sensors and then the stored ones: with two
// interfaces holding 2 and 1 sensors, position 3 is the first stored sensor. Adding or removing a
// sensor during a walk shifts the positions, so one can be skipped or met twice, and two sensor
// walks must not overlap.
PlindoSensor* InterfaceManager::NextSensor(PlindoSensor* previous) {
    g_sensorCursor = previous ? g_sensorCursor + 1 : 0;
    int n = g_sensorCursor;
    for (auto& device : interfaces_) {
        const auto& list = device->Sensors();
        if (n < int(list.size())) return list[size_t(n)];
        n -= int(list.size());
    }
    return n < int(stored_.size()) ? stored_[size_t(n)].get() : nullptr;
}

// The same scheme as NextSensor but with its own cursor, so a timer walk may run inside a sensor
// walk.
MeasurementManager* InterfaceManager::NextTimer(MeasurementManager* previous) {
    g_timerCursor = previous ? g_timerCursor + 1 : 0;
    return g_timerCursor < int(timers_.size()) ? timers_[size_t(g_timerCursor)].get() : nullptr;
}

// Searches the interfaces and then the stored sensors; timers, balances and spectrophotometers are
// not covered. A stored sensor comes back with device set to null, since no interface holds it.
MeasurementManager* InterfaceManager::FindManager(int managerId, PlindoInterface** device) {
    for (auto& d : interfaces_)
        if (MeasurementManager* m = d->FindMeasurementManager(managerId)) {
            if (device) *device = d.get();
            return m;
        }
    if (device) *device = nullptr;
    for (auto& s : stored_)
        if (s->GetId() == managerId) return s.get();
    return nullptr;
}

// A key holds the manager's id in its upper 16 bits and the measurement's in the lower 16:
// 0x00050002 is measurement 2 of manager 5. A stored sensor must have that measurement to count as
// found.
MeasurementManager* InterfaceManager::FindManagerOfMeasurement(int key, PlindoInterface** device) {
    for (auto& d : interfaces_)
        if (MeasurementManager* m = d->FindMeasurementManagerByKey(key)) {
            if (device) *device = d.get();
            return m;
        }
    if (device) *device = nullptr;
    for (auto& s : stored_)
        if (s->GetId() == (key >> 16) && s->FindMeasurement(uint16_t(key & 0xFFFF))) return s.get();
    return nullptr;
}

// A key below 0x10000 is first taken as a plain manager id, which gives the manager's first
// definition. Failing that, it becomes a full key for measurement 0: 7 turns into 0x00070000. In
// that form the look-up can go on to the timers and instruments, which FindManager does not
// search.
MeasurementManager* InterfaceManager::FindMeasurement(int key, MeasurementDefinition** definition) {
    if (definition) *definition = nullptr;
    if (key >= 0 && key < 0x10000) {
        if (MeasurementManager* m = FindManager(key)) {
            if (definition) *definition = m->FirstDefinition();
            return m;
        }
        key <<= 16;
    }
    if (MeasurementManager* m = FindManagerOfMeasurement(key)) {
        if (definition) *definition = m->FindMeasurement(uint16_t(key & 0xFFFF));
        return m;
    }
    // Here the manager's id alone decides: the manager is returned even when it has no such
    // measurement, so a caller that needs the definition must check it for null.
    for (auto* list : {&timers_, &balances_, &spectrophotometers_})
        for (auto& m : *list)
            if (m->GetId() == (key >> 16)) {
                if (definition) *definition = m->FindMeasurement(uint16_t(key & 0xFFFF));
                return m.get();
            }
    return nullptr;
}

PlindoInterface* InterfaceManager::FindInterfaceOf(const PlindoSensor* sensor) const {
    for (auto& d : interfaces_)
        for (PlindoSensor* s : d->Sensors())
            if (s == sensor) return d.get();
    return nullptr;
}

namespace {

// The first of the name, name2, name3, ... that `taken` does not refuse. Numbering goes on as far
// as it must, so two managers never share a name.
WString UniqueName(const WString& name, const auto& taken) {
    // The number is added to the whole name, digits and all: with Timer2 taken, the next try for
    // it is Timer22.
    if (!taken(name)) return name;
    for (int i = 2;; ++i) {
        WString candidate = name;
        WString number;
        number.Format(u"%d", i);
        candidate += number;
        if (!taken(candidate)) return candidate;
    }
}

void ApplyUniqueName(MeasurementManager* manager, const WString& chosen) {
    const WString& name = manager->GetName();
    if (chosen.Compare(name.c_str()) == 0) return;
    // UniqueName adds at the end, so what chosen has beyond the old length is the suffix: Force
    // has 5 letters, and Force2 leaves 2.
    manager->AppendNameSuffix(chosen.MidToEnd(name.GetLength()), true);
}

}  // namespace

void InterfaceManager::MakeUniqueName(PlindoSensor* sensor) {
    // Connected and stored sensors share one set of names, so a stored sensor cannot be given the
    // name of a connected one. The sensor itself is passed over, whether or not it is already in a
    // list.
    std::vector<MeasurementManager*> others;
    for (auto& d : interfaces_)
        for (PlindoSensor* s : d->Sensors()) others.push_back(s);
    for (auto& s : stored_) others.push_back(s.get());
    auto taken = [&](const WString& candidate) {
        for (MeasurementManager* m : others)
            if (m != sensor && m->GetName().Compare(candidate.c_str()) == 0) return true;
        return false;
    };
    ApplyUniqueName(sensor, UniqueName(sensor->GetName(), taken));
}

// Names are compared within the list passed in, so a timer and a balance may still carry the same
// one.
void InterfaceManager::MakeUniqueName(MeasurementManager* manager,
                                      const std::vector<std::unique_ptr<MeasurementManager>>& kind) {
    auto taken = [&](const WString& candidate) {
        for (auto& m : kind)
            if (m.get() != manager && m->GetName().Compare(candidate.c_str()) == 0) return true;
        return false;
    };
    ApplyUniqueName(manager, UniqueName(manager->GetName(), taken));
}

// An interface without a first sensor counts as not capable.
bool InterfaceManager::IsTimerCapableInterface(PlindoInterface* device) const {
    PlindoSensor* first = device->FirstSensor();
    return first && first->IsTimerCapable();
}

// Lists the photogates, checks the sensors, prepares and starts the interfaces, resets the timers
// and starts the instruments last. The result is 0 when all came up, -1 when there is nothing to
// start or a part failed, and kStartRefusedAndTold when a sensor changed.
int InterfaceManager::StartSampling() {
    int counters[10] = {};
    int next[10] = {};
    // Two loops, because the counts must cover all interfaces before the first one is staggered by
    // them. next is carried on from interface to interface.
    for (auto& d : interfaces_) d->CountRateGroups(counters, 10);
    for (auto& d : interfaces_) d->StaggerRateGroups(counters, next, 10);
    if (interfaces_.empty() && balances_.empty() && spectrophotometers_.empty()) return -1;

    photogateInterfaces_.clear();
    photogateSensors_.clear();
    for (auto& d : interfaces_)
        for (PlindoSensor* s : d->Sensors())
            if (s->IsReady() && s->GetSensorId() == PlindoSensor::kDigitalAdapter &&
                s->GetMode() == PlindoSensor::kPhotogateMode && int(photogateSensors_.size()) < kMaxPhotogates) {
                // The two lists grow together, so one index gives a photogate and its interface;
                // SetPhotogateGate depends on that. Adapters beyond kMaxPhotogates are not listed.
                photogateInterfaces_.push_back(d.get());
                photogateSensors_.push_back(s);
            }

    // A sensor swapped since the scan's last look would record as the one it replaced: the run does not
    // start, and the next detection finds the sensor that is there now.
    // The user is told of the first changed port only; the start says no more.
    bool unchanged = true;
    // The loop goes on after a change, so the later interfaces are checked as well; the argument
    // says whether the person still has to be told.
    for (auto& d : interfaces_)
        if (RunsIn(d.get()) && !d->CheckSensorsBeforeRun(unchanged)) unchanged = false;
    if (!unchanged) return DataSource::kStartRefusedAndTold;
    // A loop of its own, so that all interfaces are prepared before the first one starts.
    for (auto& d : interfaces_)
        if (RunsIn(d.get())) d->PrepareSampling();
    // Every device that takes part is started; one that does not start makes the whole start fail, so the
    // run is stopped rather than recording without it.
    int result = 0;
    const int n = InterfaceCount();
    int firstFrame = -1;
    uint32_t firstFrameTick = 0;
    for (int i = 0; i < n && i < 10; ++i) {
        PlindoInterface* d = interfaces_[size_t(i)].get();
        // The start frame lies ahead of the interface's present one by 70 for each interface there
        // is. The number is cut to 11 bits and so wraps at 2048: with two interfaces, frame 2040
        // gives 2180, which is sent as 132.
        const int frame = d->GetFrameNumber() + 70 * n;
        if (i == 0) {
            firstFrame = frame & 0x7FF;
            firstFrameTick = platform::TickCount();
        }
        if (RunsIn(d) && d->StartSampling(uint16_t(frame & 0x7FF)) != 0) result = -1;
    }
    ResetTimers();
    // Without interfaces firstFrame is still -1 here, and the instruments start with no frame to
    // go by.
    if (StartInstrumentsAt(firstFrame, firstFrameTick) != 0) result = -1;
    return result;
}

// Instruments that are not ready are passed over. A balance that fails to start spoils the result
// just while its driver is connected; a spectrophotometer's failure counts either way.
int InterfaceManager::StartInstrumentsAt(int firstFrame, uint32_t frameTick) {
    int result = 0;
    for (auto& b : balances_) {
        auto* balance = static_cast<OhausBalance*>(b.get());
        // A balance found but not yet taken by the service has no active measurements: it takes no part yet.
        if (balance->IsReady() && balance->StartSampling(firstFrame, frameTick) != 0 && balance->Driver().IsConnected())
            result = -1;
    }
    for (auto& s : spectrophotometers_)
        if (s->IsReady() && static_cast<Spectronic20D*>(s.get())->StartSampling() != 0) result = -1;
    return result;
}

// note hears the result of a poll, 0 included, before a failing instrument is stopped and
// disconnected. A balance that does not print on its own is not polled, nor is a spectrophotometer
// that is not sampling.
void InterfaceManager::PollInstrumentsAt(int frame, uint32_t frameTick, const std::function<void(int)>& note) {
    for (auto& m : balances_) {
        auto* b = static_cast<OhausBalance*>(m.get());
        if (!b->IsReady() || !b->IsAutoPrinting()) continue;
        const int result = b->Poll(frame, frameTick);
        note(result);
        if (result != 0) {
            b->StopSampling(frame, frameTick);
            b->Disconnect();
        }
    }
    for (auto& m : spectrophotometers_) {
        auto* s = static_cast<Spectronic20D*>(m.get());
        if (!s->IsReady() || !s->IsSampling()) continue;
        const int result = s->Poll();
        note(result);
        if (result != 0) {
            s->StopSampling();
            s->Disconnect();
        }
    }
}

void InterfaceManager::StopInstrumentsAt(int frame, uint32_t frameTick) {
    // The readings an instrument still holds at the stop were taken during the run: they are delivered,
    // whatever the interfaces' stopping flag says, and the flag is left as it was.
    const bool stopping = IsAcquisitionStopping();
    SetAcquisitionStopping(false);
    for (auto& b : balances_) static_cast<OhausBalance*>(b.get())->StopSampling(frame, frameTick);
    for (auto& s : spectrophotometers_) static_cast<Spectronic20D*>(s.get())->StopSampling();
    SetAcquisitionStopping(stopping);
}

// delivering_ marks that a delivery is under way. If it leads back here, the inner call returns at
// once, so one delivery does not start inside another. Poll and StopSampling heed the same flag.
void InterfaceManager::DeliverHeldOf(PlindoInterface* device) {
    if (delivering_) return;
    delivering_ = true;
    device->DeliverHeld();
    delivering_ = false;
}

// One round over the interfaces and then the instruments. 0 lets the run go on, 704 or 705 ends
// it, and -1 means that nothing delivered. The results are gathered by note and weighed at the
// end, so one interface's failure does not keep the others from being served.
int InterfaceManager::Poll() {
    if (interfaces_.empty() && balances_.empty() && spectrophotometers_.empty()) return -1;
    if (delivering_) return 0;  // a stop met inside a delivery: the delivery goes no further
    SetAcquisitionStopping(false);
    // A sensor that went or changed stops the whole run: what the others record would be a run without it.
    bool succeeded = false, overran = false, failed = false, changed = false;
    bool interfaceRan = false;
    std::vector<PlindoInterface*> broken;
    int frame = -1;
    uint32_t frameTick = 0;
    auto note = [&](int result) {
        if (result == 0) succeeded = true;
        if (result == 705) overran = true;
        if (result == 704) failed = true;
        if (result == PlindoInterface::kSensorChanged) changed = true;
    };
    for (auto& d : interfaces_) {
        // A StopSampling called from inside a delivery raises this flag, and the interfaces not
        // yet served are then left out.
        if (IsAcquisitionStopping()) break;
        if (!RunsIn(d.get())) continue;
        interfaceRan = true;
        // While the flag is up, a Poll reached from inside ProcessData returns 0 and a
        // StopSampling does not take the rest.
        delivering_ = true;
        const int result = d->ProcessData();
        delivering_ = false;
        const int at = d->GetFrameNumber();
        const uint32_t atTick = platform::TickCount();
        // The instruments are timed by a frame of an interface that delivered: a pulled one answers none. The
        // frame goes with the tick it was read at: the other interfaces' deliveries and requests come before
        // the instruments' poll.
        if (result == 0 && frame < 0) {
            frame = at;
            frameTick = atTick;
        }
        note(result);
        if (result == 704) broken.push_back(d.get());
        // Whatever the reason, an interface that did not return 0 is stopped at once, at the frame
        // read just after its delivery.
        if (result != 0) d->StopSampling(uint16_t(at));
    }
    // An instrument that went silent stops the run too: it was stopped, and the run would go on without it.
    // Beside interfaces an instrument's readings are timed by their frames, so an instrument still reading
    // does not keep a run going whose interfaces all broke off: its readings would have no time.
    bool instrumentFailed = false;
    PollInstrumentsAt(frame, frameTick, [&](int result) {
        if (result == 0 && interfaceRan) return;
        note(result);
        if (result != 0) instrumentFailed = true;
    });
    int result = -1;
    // The order is the rule: a changed sensor or a failed instrument ends the run even when others
    // delivered. After that one success outweighs overruns and broken streams: 0 and 704 from two
    // interfaces give 0, while a lone 704 stays 704. An overrun comes before a broken stream, and
    // -1 is left when none of these was noted.
    if (changed || instrumentFailed)
        result = 704;
    else if (succeeded)
        result = 0;
    else if (overran)
        result = 705;
    else if (failed)
        result = 704;
    // A stream that broke off is told once the run stops for it: while another interface goes on
    // delivering, the run goes on and the message would say otherwise.
    if (result != 0)
        for (PlindoInterface* d : broken) d->ReportStreamFailed();
    return result;
}

// With takeRest the interfaces first hand over what they still hold. Inside a delivery that is
// skipped, as it would start a second one. The stopping flag is down while the rest is taken, goes
// up before the interfaces are stopped, and is still up when this returns.
int InterfaceManager::StopSampling(bool takeRest) {
    if (interfaces_.empty() && balances_.empty() && spectrophotometers_.empty()) return -1;
    if (takeRest && !delivering_) {
        SetAcquisitionStopping(false);
        delivering_ = true;
        for (auto& d : interfaces_)
            if (RunsIn(d.get())) d->TakeRestBeforeStop(uint16_t(d->GetFrameNumber()));
        delivering_ = false;
    }
    SetAcquisitionStopping(true);
    for (auto& d : interfaces_)
        if (RunsIn(d.get())) d->StopSampling(uint16_t(d->GetFrameNumber()));
    // The instruments' last readings are timed by an interface that still answers: a pulled one has no frame.
    int frame = -1;
    uint32_t frameTick = 0;
    // The first interface that answers a frame of 0 or more supplies it; a negative one leaves the
    // search open for the next. If none does, the instruments are stopped with a negative frame.
    for (auto& d : interfaces_)
        if (frame < 0 && RunsIn(d.get())) {
            frame = d->GetFrameNumber();
            frameTick = platform::TickCount();
        }
    StopInstrumentsAt(frame, frameTick);
    return 0;
}

// Cuts the bytes into records of the sensor's sample size and offers them to the timers in order.
// 15 bytes at size 7 make two records, and the odd byte at the end is left out. No sensor, or a
// size of 0, delivers nothing and returns 0.
int InterfaceManager::DeliverTimerEvents(PlindoSensor* sensor, const uint8_t* bytes, int length, int* progress,
                                         int extra) {
    const int size = sensor ? sensor->GetSampleSize() : 0;
    if (size <= 0) return 0;
    for (int offset = 0; length - offset >= size; offset += size) {
        const uint8_t* r = bytes + offset;
        // A sample shorter than the 7 bytes read below is filled up with zeros, so a 5-byte sample
        // has both counts at 0.
        auto at = [&](int i) { return i < size ? r[i] : uint8_t(0); };
        GateEventRecord record;
        // The time comes low byte first: the hex bytes 10 27 00 00 make 0x2710, or 10000 ticks. Of
        // the fifth byte the low four bits are the gates, and the rest is dropped.
        record.ticks = uint32_t(at(0)) | uint32_t(at(1)) << 8 | uint32_t(at(2)) << 16 | uint32_t(at(3)) << 24;
        record.gates = at(4) & 0x0F;
        record.count1 = at(5);
        record.count2 = at(6);
        for (auto& timer : timers_) {
            auto* target = dynamic_cast<GateEventTarget*>(timer.get());
            if (!target) continue;
            // In setup mode the events go to timers of kind 9 that are learning and to no others.
            if (timerSetupMode_ && (target->TimerKind() != 9 || !target->IsLearning())) continue;
            target->TakeGateEvent(sensor, record, extra);
        }
        if (progress) {
            *progress += size;
            // A -1 from the display breaks off the delivery. The records handed out so far stay
            // with the timers, and progress already includes their bytes. Without progress there
            // is no way to break off.
            if (owner_ && owner_->StepProgress(*progress, extra) == -1) return -1;
        }
    }
    return 0;
}

// Photogates and gates count from 1 here and from 0 below: index 1 with gate 2 reaches the first
// listed photogate and passes gate 1 on. The index refers to the lists as the last StartSampling
// filled them; one outside them, or another gate, gives -1.
int InterfaceManager::SetPhotogateGate(int index, int gate, bool disable) {
    if (index < 1 || index > int(photogateSensors_.size()) || (gate != 1 && gate != 2)) return -1;
    photogateSensors_[size_t(index - 1)]->SetGateEnable(&photogateInterfaces_[size_t(index - 1)]->Driver(), gate - 1,
                                                        disable);
    return 0;
}

// ---- The store ------------------------------------------------------------------------------------

std::unique_ptr<SensorDataSheet> InterfaceManager::ReadDataSheet(int sensorId) {
    DataSheetEntry entry;
    if (!folder_.Find(sensorId, &entry)) {
        // A manager made before the installation named its datasheet folder, or since moved to another,
        // looks at the folder as it is now before saying the store has no sheet (its caller would write a
        // second copy of one the store holds).
        WString current;
        GetDatasheetsFolder(current);
        // An unchanged folder is not scanned again, so repeated requests for an id without a sheet
        // cost no new search.
        if (current.IsEmpty() || current == folder_.Scanned()) return nullptr;
        folder_.Scan(current);
        if (!folder_.Find(sensorId, &entry)) return nullptr;
    }
    std::unique_ptr<SensorDataSheet> sheet = ReadSheetFile(entry.path);
    // The sheet remembers its file, so that WriteDataSheet, given it as existing, writes back to
    // the same place.
    if (sheet) sheet->SetFilePath(entry.path);
    return sheet;
}

// A sheet that replaces an existing one goes to that one's file, whatever its name. A new one is
// named by its id: 42 becomes Sensor42.sds, which the search in Scan matches. The list in folder_
// is not changed here.
bool InterfaceManager::WriteDataSheet(const SensorDataSheet* existing, SensorDataSheet* sheet) {
    if (!sheet) return false;
    WString path;
    if (existing && !existing->FilePath().IsEmpty()) {
        path = existing->FilePath();
    } else {
        WString folder;
        GetDatasheetsFolder(folder);
        if (folder.IsEmpty()) return false;
        WString name;
        name.Format(u"Sensor%d.sds", int(sheet->sensorId));
        path = folder;
        path += name;
    }
    uint8_t buffer[kMaxDataSheetSize];
    size_t produced = 0;
    // The sheet is built in memory first, so one that cannot be serialized fails before the stored
    // file is touched.
    if (!sheet->Serialize(buffer, sizeof buffer, &produced)) return false;
    // Replaced whole through a temporary: a crash never leaves half a sheet in the store.
    return platform::SaveFileAtomically(NativePath(path),
                                        std::string_view(reinterpret_cast<const char*>(buffer), produced))
        .ok();
}
