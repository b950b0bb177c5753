// The data-source base, the global list, handles, runs and notes.
#include "fw/measurement/data_source.h"
#include "fw/measurement/signal_generator.h"

#include <algorithm>

#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "measurement_state.h"
#include "platform/context.h"

namespace fw {

namespace {
// Keeps the measurement data sources, the runs they hold and the notes filed in those runs. The
// shared state is one MeasurementState fetched through Measurement(): a source joins its list on
// construction and leaves it on destruction, and the lookups by handle, kind and label walk that
// list. A run owns the notes it has stored and deletes them itself. Changes are told through
// listener lists, called directly from the setter or the removal, so listeners run in the middle
// of these methods and the order of steps around each call matters.
const char kMeasurementKey = 0;

bool SameNoCase(const WString& a, const WString& b) { return a.CompareNoCase(b.c_str()) == 0; }

WString Trimmed(WString s) {
    s.TrimLeft();
    s.TrimRight();
    return s;
}
}  // namespace

MeasurementState& Measurement() { return platform::ContextState<MeasurementState>(&kMeasurementKey); }
MeasurementHooks& Hooks() { return Measurement().hooks; }
const std::vector<LoggerDataSource*>& DataSourceList() { return Measurement().sources; }
RunData& UnattachedRun() { return Measurement().unattached; }
uint16_t& NoteCounter() { return Measurement().noteCounter; }

// ---- listener lists

void ListenerList::Add(void* object, Function function) { entries_.push_back({object, function}); }

// The entry is blanked, not erased, so the index a running Notify stands on stays right when a
// listener removes itself or another. Blanked entries are skipped later.
void ListenerList::Remove(void* object, Function function) {
    for (Entry& e : entries_)
        if (e.object == object && e.function == function) e.function = nullptr;
}

void ListenerList::Notify(void* sender, void* argument) {
    // Indexes, not iterators: a listener may add or remove entries while it is told.
    for (cursor_ = 0; cursor_ < entries_.size(); ++cursor_) {
        // A copy, because the listener may add an entry and the growing vector would leave a
        // reference dangling.
        const Entry e = entries_[cursor_];
        if (e.function) e.function(e.object, sender, argument);
    }
}

// ---- notes

WString QualifyNoteSoundName(const WString& name) {
    // Leading backslashes go first so that the folder test sees the bare name: "\beep.wav" becomes
    // "sounds\beep.wav", and "\sounds\beep.wav" becomes the same without a second folder.
    const char16_t* p = name.c_str();
    while (*p == u'\\') ++p;
    WString rest(p);
    if (StartsWithName(p, u"sounds\\")) return rest;
    WString out;
    out.Format(u"%s\\%s", u"sounds", rest.c_str());
    return out;
}

DataNote::~DataNote() {
    // The note owns its sound file on the RAM disk; the file goes with the note.
    if (!soundFile_.IsEmpty()) {
        if (RamVolume* ram = RamDisk()) static_cast<Volume*>(ram)->DeletePath(soundFile_.c_str(), false);
    }
}

void DataNote::SetText(const WString& text) {
    if (text_ == text) return;
    text_ = text;
    textListeners.Notify(this, nullptr);
    changeListeners.Notify(this, nullptr);
}

void DataNote::SetSoundFile(const WString& name) {
    const char16_t* p = name.c_str();
    if (*p == u'\\') ++p;
    // An empty name or a lone backslash stays empty. Qualified, it would become the bare folder
    // "sounds\", which the destructor would hand to DeletePath.
    const WString qualified = *p ? QualifyNoteSoundName(WString(p)) : WString();
    if (qualified == soundFile_) return;
    soundFile_ = qualified;
    changeListeners.Notify(this, nullptr);
}

// Changes the note's own key but not the map of the run that holds it, so a stored note is moved
// through RunData::MoveNote.
void DataNote::SetPoint(uint32_t key, const float point[2]) {
    if (key == key_ && point[0] == x_ && point[1] == y_) return;
    key_ = key;
    x_ = point[0];
    y_ = point[1];
    pointListeners.Notify(this, nullptr);
    changeListeners.Notify(this, nullptr);
}

void DataNote::SetFlag(uint8_t flag) {
    if (flag == flag_) return;
    flag_ = flag;
    textListeners.Notify(this, nullptr);
    changeListeners.Notify(this, nullptr);
}

// ---- runs

RunData::~RunData() { RunData::Clear(); }

void RunData::AddNote(uint32_t key, DataNote* note) {
    if (!note) return;
    // The number is taken before the key is tested, so a refused note uses one up: with the
    // counter at 7 it gets 8, and the next note gets 9.
    note->number_ = ++NoteCounter();
    if (notes_.count(key)) return;  // the caller keeps a note that was not stored
    note->owner_ = this;
    // Filed under the caller's key while the note's key_ is left alone. MoveNote finds the old
    // entry through key_, so the two have to agree.
    notes_[key] = note;
    addedListeners.Notify(this, note);
}

DataNote* RunData::FindNote(uint32_t key) const {
    auto it = notes_.find(key);
    return it == notes_.end() ? nullptr : it->second;
}

void RunData::MoveNote(DataNote* note, uint32_t newKey, const float point[2]) {
    if (!note) return;
    if (newKey != note->key_) {
        auto it = notes_.find(note->key_);
        // Erased only if the entry is this very note; another note under that key stays filed.
        if (it != notes_.end() && it->second == note) notes_.erase(it);
        notes_[newKey] = note;
    }
    // Last, because it overwrites the key the lookup above needs, and because its listeners should
    // find the note under the new key.
    note->SetPoint(newKey, point);
}

void RunData::RemoveNote(uint32_t key) {
    auto it = notes_.find(key);
    if (it == notes_.end()) return;
    DataNote* note = it->second;
    // Out of the map before the listeners are told, so a lookup from one of them gives null. The
    // note lives until they have returned, and they must not keep the pointer.
    notes_.erase(it);
    // A note's sound may be playing or recording: it stops with the note.
    StopAnySound();
    note->owner_ = nullptr;
    removedListeners.Notify(this, note);
    delete note;
}

void RunData::StopAnySound() {
    if (SignalGenerator* generator = CurrentSignalGenerator()) generator->StopSound();
}

void RunData::Clear() {
    StopAnySound();
    DeleteNotes();
}

void RunData::DeleteNotes() {
    // Takes the first entry afresh each round instead of holding an iterator, since a removal
    // listener may change the map.
    while (!notes_.empty()) {
        auto it = notes_.begin();
        DataNote* note = it->second;
        notes_.erase(it);
        note->owner_ = nullptr;
        removedListeners.Notify(this, note);
        delete note;
    }
}

std::vector<DataNote*> RunData::Notes() const {
    std::vector<DataNote*> out;
    for (const auto& [key, note] : notes_) out.push_back(note);
    return out;
}

// ---- sources

LoggerDataSource::LoggerDataSource() {
    MeasurementState& m = Measurement();
    handle_ = m.nextHandle++;
    // A counter that wraps to 0 restarts at 1, so the next source does not get handle 0.
    if (m.nextHandle == 0) m.nextHandle = 1;
    formats_[0].SetNotation(NotationFixed);
    formats_[0].SetDecimalPlaces(4);
    formats_[1].SetNotation(NotationFixed);
    formats_[1].SetDecimalPlaces(3);
    m.sources.push_back(this);
}

LoggerDataSource::~LoggerDataSource() {
    // Unlisted first: listeners told of the notes' removal no longer find this source.
    std::vector<LoggerDataSource*>& list = Measurement().sources;
    // A group under destruction is no longer a DataSourceGroup here, so it must be off the list
    // before the cast in the loop below reaches the listed groups.
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
    // Groups and formulas that read this source keep no pointer to it.
    for (LoggerDataSource* s : ListByKind(kSourceGroup)) static_cast<DataSourceGroup*>(s)->DropMember(this);
    for (size_t i = 0; i < Measurement().formulas.size(); ++i) Measurement().formulas[i]->ForgetSource(this);
    for (auto& [run, data] : runs_) data->Clear();
    runs_.clear();
}

void LoggerDataSource::SetLoadedHandle(uint32_t handle) {
    handle_ = handle;
    MeasurementState& m = Measurement();
    // Moves the counter past the given handle so that later sources do not repeat it: with 5 next,
    // handle 9 makes it 10 and handle 3 leaves it. 0xFFFFFFFF is excepted because adding one would
    // wrap to 0.
    if (handle != 0xFFFFFFFFu && handle >= m.nextHandle) m.nextHandle = handle + 1;
}

::NumberFormat LoggerDataSource::GetNumberFormat(uint16_t column) { return formats_[column ? 1 : 0]; }
void LoggerDataSource::SetNumberFormat(const ::NumberFormat& format, uint16_t column) {
    // Column 0 has its own format and the other columns share one, so setting column 2 changes
    // column 1 too.
    formats_[column ? 1 : 0] = format;
}

void LoggerDataSource::DeleteRun(uint16_t run) {
    auto it = runs_.find(run);
    if (it == runs_.end()) return;
    // Taken out of the map before it is cleared, so listeners told of the notes' removal no longer
    // find the run.
    std::unique_ptr<RunData> data = std::move(it->second);
    runs_.erase(it);
    data->Clear();
}

// The base answers as a source without time axis, text or live sampling; a kind that has them
// overrides these methods.
bool LoggerDataSource::IsTimeBased(uint16_t) { return false; }
void LoggerDataSource::SetRunValue(uint16_t, int32_t) {}
int32_t LoggerDataSource::FindIndexEx(uint16_t, float, int32_t, int32_t) { return 0; }
bool LoggerDataSource::IsText(uint16_t) { return false; }
bool LoggerDataSource::ConfigureSampling(bool, bool, float, bool, uint32_t, uint32_t, uint32_t) { return false; }
bool LoggerDataSource::ResetLive() { return false; }
int32_t LoggerDataSource::GetPeriodMicros() { return 0; }
int32_t LoggerDataSource::GetMinPeriodMicros() { return 0; }
bool LoggerDataSource::IsLive() { return false; }
bool LoggerDataSource::GetRateInfo(int32_t*, int32_t*) { return false; }
bool LoggerDataSource::IsAlignmentExcluded() { return false; }

bool LoggerDataSource::GetLastPoint(uint16_t run, float* row) {
    // A local, since ReadPoints takes the position by reference and may advance it. A group
    // without rows gives last index 0, so it is the failed read that reports the empty run.
    uint32_t position = uint32_t(GetLastIndex(run));
    uint16_t got = 0;
    return ReadPoints(position, run, row, 1, got);
}

RunData* LoggerDataSource::GetRun(uint16_t run, bool create) {
    // Run 0 means the current run; a record created for it is filed under the real number.
    if (run == 0) run = GetCurrentRun();
    auto it = runs_.find(run);
    if (it != runs_.end()) return it->second.get();
    return create ? CreateRun(run) : nullptr;
}

RunData* LoggerDataSource::CreateRun(uint16_t run) {
    // Only the notes' record is made anew: a kind's own DeleteRun would take the run's samples with it.
    LoggerDataSource::DeleteRun(run);
    auto data = std::make_unique<RunData>(this, run);
    RunData* p = data.get();
    runs_[run] = std::move(data);
    return p;
}

std::vector<RunData*> LoggerDataSource::Runs() const {
    std::vector<RunData*> out;
    for (const auto& [run, data] : runs_) out.push_back(data.get());
    return out;
}

LoggerDataSource* LoggerDataSource::Lookup(uint32_t handle) {
    for (LoggerDataSource* s : DataSourceList())
        if (s->handle_ == handle) return s;
    return nullptr;
}

std::vector<LoggerDataSource*> LoggerDataSource::ListByKind(uint16_t kind) {
    std::vector<LoggerDataSource*> out;
    for (LoggerDataSource* s : DataSourceList())
        if (s->kind_ == kind) out.push_back(s);
    return out;
}

bool LoggerDataSource::IsListed(const LoggerDataSource* source) {
    const auto& list = DataSourceList();
    return source && std::find(list.begin(), list.end(), source) != list.end();
}

LoggerDataSource* LoggerDataSource::FindByLabel(const WString& label) {
    for (LoggerDataSource* s : DataSourceList())
        if (SameNoCase(s->GetName(), label)) return s;
    // The whole label was tried as a name first, so names with parentheses match as they stand.
    // Otherwise the last "(" splits it: "Temp (in) (C)" gives name "Temp (in)" and units "C".
    const int open = label.ReverseFindChar(u'(');
    if (open < 0) return nullptr;
    WString name = label.Left(open);
    name.TrimRight();
    WString units = label.MidToEnd(open + 1);
    const int close = units.FindChar(u')');
    // A missing ")" is accepted: "Force (N" still gives units "N".
    if (close >= 0) units = units.Left(close);
    units = Trimmed(units);
    for (LoggerDataSource* s : DataSourceList())
        if (SameNoCase(s->GetName(), name) && SameNoCase(s->GetUnits(), units)) return s;
    return nullptr;
}

}  // namespace fw
