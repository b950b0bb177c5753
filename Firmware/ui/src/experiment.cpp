// The experiment: starting a new one, the experiment file's record tree (written in place into the file
// being saved, read back record by record), the snapshot, the run list and its operations, and the memory
// check before a run.
#include "fw/ui/experiment.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/date_time.h"
#include "fw/platform/file_save.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/run_file.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"
#include "platform/context.h"

namespace fw {

namespace {
// The address of this constant is the key under which ExperimentHooks finds its state, so it needs
// a place of its own in memory.
const char kServicesKey = 0;
constexpr uint32_t kExperimentFileType = 5;
constexpr char16_t kNewFileSavePath[] = u"\\settings\\NewFileSave";
constexpr char16_t kRunDataFolder[] = u"\\rundata";
constexpr uint32_t kRunEntryKind = 3, kRunEntryIcon = 1060;
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kMemoryReserve = 65536, kMemoryCeiling = 0x400000;
constexpr uint16_t kOpenGraphCommand = 0xFFEF;
constexpr int kDataPropertiesCancel = 8, kDataPropertiesGraph = 100;

// Top-level tags.
enum : int16_t {
    // These numbers are stored in the file: changing or reusing one changes what existing
    // experiments mean.
    kTagVersion = 0,
    kTagHighestRun = 1,
    kTagAppType = 2,
    kTagSensors = 3,
    kTagData = 4,
    kTagDevice = 5,
    kTagGraphState = 6,
    kTagTableState = 7,
    kTagDigitsState = 8,
    kTagNotesState = 9,
    kTagCalculatorState = 10,
    kTagOutputState = 11,
    kTagMeterState = 13,
    kTagTimeZone = 14,
    kTagDaylight = 15
};
// Tags of the experiment data record.
enum : int16_t {
    // These numbers start at 0 again because they are looked up inside the kTagData record, apart
    // from the top-level tags.
    kTagEntryCount = 0,
    kTagEntry = 1,
    kTagSensorCount = 2,
    kTagSensorKey = 3,
    kTagSensorColumn = 4,
    kTagUserCount = 5,
    kTagUserColumn = 6,
    kTagCalcCount = 7,
    kTagCalcColumn = 8,
    kTagKeyboard = 9
};

// The applications whose state the experiment holds, in the file's order, with their record tags.
struct AppStateRecord {
    uint16_t type;
    int16_t tag;
};
// Both WriteExperiment and ReadExperiment walk this table, so a new row is saved and loaded
// without further code.
constexpr AppStateRecord kAppStateRecords[] = {
    {kAppGraph, kTagGraphState}, {kAppTable, kTagTableState},           {kAppDigits, kTagDigitsState},
    {kAppNotes, kTagNotesState}, {kAppCalculator, kTagCalculatorState}, {kAppOutput, kTagOutputState},
    {kAppMeter, kTagMeterState},
};

bool NotFound(int code) { return FirmwareTaggedFile::IsNotFound(code); }

// A read whose field is missing is no error: the file is older, or the writer left it out.
void ClearIfMissing(FirmwareTaggedFile* f, int code) {
    // Only the not-found code is cleared. Any other error stays on the file, where a later
    // GetError reports it.
    if (NotFound(code)) f->SetError(0);
}

// Opens the given occurrence of a child record, counted from 1. Null can mean a missing record or
// a failed read: the first leaves no error on the parent, the second does, so callers check
// GetError once they are done.
std::unique_ptr<RecordSink> Nested(FirmwareTaggedFile* f, int16_t tag, uint32_t occurrence) {
    FirmwareTaggedFile* raw = nullptr;
    const int code = f->ReadRecord(tag, &raw, occurrence);
    if (code != 0 || !raw) {
        delete raw;
        ClearIfMissing(f, code);
        return nullptr;
    }
    return std::make_unique<RecordSink>(raw);
}

// Writes a child record through `save`; a writer that declines leaves the record out. A record that could
// not be written (its file failed) fails the parent: a save must never report a short file as written.
template <class Save>
int WriteChild(RecordSink& sink, int16_t tag, Save save) {
    FirmwareTaggedFile* parent = sink.GetStore();
    if (!parent) return -1;
    RecordSink child;
    if (!child.GetStore()) {
        parent->SetError(FirmwareTaggedFile::kStreamError);
        return parent->GetError();
    }
    if (save(child) != 0) {
        // A nonzero result with no error on the child means the writer declined, and the parent's
        // error stays as it was.
        if (const int error = child.GetError(); error != 0) parent->SetError(error);
        return parent->GetError();
    }
    return sink.WriteNested(tag, child);
}

// A stamp shorter than 14 characters, such as the empty one of a run without a time, gives 0 and
// is not parsed.
uint32_t StampSeconds(const WString& stamp) {
    if (stamp.GetLength() < 14) return 0;
    DateTime d;
    d.ParseStamp(stamp.c_str());
    return d.ToSeconds();
}

// A file that cannot be opened counts as 0 bytes, so an experiment that was never saved adds
// nothing in CheckSampleMemory.
uint32_t FileSize(const char16_t* path) {
    FileStream s;
    return s.Open(path) ? s.GetSize() : 0;
}

// Adds up the files directly in the folder. Subfolders are skipped and their contents are not
// counted.
uint32_t FolderSize(const char16_t* path) {
    FileStream folder;
    if (!folder.Open(path)) return 0;
    uint32_t total = 0;
    VolumeFindState state;
    while (folder.FindNext(&state))
        if (state.type != kEntryTypeFolder) total += state.size;
    return total;
}

// The downcast relies on the kind filter: only sources listed as kSourceSensor are treated as
// SensorDataSource.
std::vector<SensorDataSource*> SensorColumns() {
    std::vector<SensorDataSource*> out;
    for (LoggerDataSource* s : LoggerDataSource::ListByKind(kSourceSensor))
        out.push_back(static_cast<SensorDataSource*>(s));
    return out;
}
}  // namespace

ExperimentServices& ExperimentHooks() { return platform::ContextState<ExperimentServices>(&kServicesKey); }

WString GetExperimentsFolder(bool withSeparator) {
    return WString(withSeparator ? u"\\experiments\\" : u"\\experiments");
}

// A free base name is returned unchanged. Otherwise n counts up from 1, and each try is formatted
// from the base rather than from the last candidate, so the numbers do not pile up.
WString MakeUniqueExperimentName(const WString& base) {
    WString candidate = base;
    for (int n = 1; VolumeHasPath(RamDisk(), (GetExperimentsFolder(true) + candidate).c_str()); ++n)
        candidate.Format(GetUiText(texts::kTextSymbol440), base.c_str(), n);
    return candidate;
}

WString MakeUntitledExperimentName() { return MakeUniqueExperimentName(WString(GetUiText(texts::kTextUntitled))); }

// Works out how many bytes a new run may take. With 1000000 free, 200000 of run data and a 100000
// byte experiment: free drops to 934464 after the reserve, half the sum is 617232, the second
// reserve leaves 551696, and less the run data the budget is 351696. On refusal the budget stays
// 0.
bool SampleMemoryBudget(uint32_t experimentBytes, uint32_t runBytes, uint32_t freeBytes, uint32_t* budget) {
    *budget = 0;
    if (freeBytes < kMemoryReserve) return false;
    freeBytes -= kMemoryReserve;
    // The sum is made in 64 bits because three 32-bit sizes can exceed 32 bits; the ceiling then
    // brings it back into range.
    uint64_t d = (uint64_t(freeBytes) + runBytes + experimentBytes) / 2;
    d = std::min<uint64_t>(d, kMemoryCeiling);
    if (d < kMemoryReserve) return false;
    d -= kMemoryReserve;
    // Existing run data above the share refuses the run, and it also keeps the unsigned
    // subtraction below from wrapping.
    if (d < runBytes) return false;
    *budget = uint32_t(std::min<uint64_t>(d - runBytes, freeBytes));
    return true;
}

// The result depends on snapshotMode, so SaveExperiment and OpenExperiment set the mode before
// asking for the path and clear it before they return.
WString LoggerApp::ExperimentPath() const {
    if (snapshotMode) return WString(kSnapshotPath);
    return GetExperimentsFolder(true) + experimentName;
}

// Changes are tracked in two places: the experiment's own flag and the modified mark of each
// application window, kept or current.
bool LoggerApp::IsExperimentModified() {
    if (experimentModified) return true;
    std::vector<GuiWindow*> windows;
    CollectAppWindows(windows);
    return std::any_of(windows.begin(), windows.end(), [](GuiWindow* w) { return w->modified != 0; });
}

// Replaces everything in memory with an empty, untitled experiment. Cancel returns before anything
// is touched; with ask false no question is put, as when OpenExperiment clears up after a failed
// read.
bool LoggerApp::NewExperiment(bool ask) {
    if (ask && IsExperimentModified()) {
        const int16_t answer = ShowMessageYesNoCancelF(GetUiText(texts::kTextSaveChangesToThe), experimentName.c_str());
        if (answer == kButtonCancel) return false;
        if (answer == kButtonYes) SaveExperiment(false);
    }
    experimentName = MakeUntitledExperimentName();
    experimentUntitled = true;
    // The bar names the fresh experiment, as at start-up, instead of falling back to the unit's name.
    if (statusBar) statusBar->SetTitle(experimentName);
    runEntries.clear();

    // The Data Files window stays; any other current window is rebuilt fresh at the end.
    GuiWindow* current = CurrentWindow();
    const uint16_t previousType = currentAppType;
    const bool rebuild = current && !current->modal && currentAppType != kAppNone && currentAppType != kAppDataFiles;
    // The kept windows go while the current one is still current: a kept current window is deleted once,
    // below, not also with the others.
    DropKeptWindows();
    // The window goes before the columns: a view deletes the groups it made, which are in the list too.
    if (rebuild) {
        current->Hide();
        // The current pointer is cleared before the delete, so code run by the destructor does not
        // find a half-destroyed window there.
        if (CurrentWindow() == current) CurrentWindow() = nullptr;
        delete current;
    }

    if (SignalGenerator* generator = CurrentSignalGenerator(); generator && generator->route() == kRouteAmplifier)
        generator->SetOutputRoute(kRouteSpeaker);
    LoggerCalculation::DeleteAll();
    // The sensors go first: each deletes the columns of its measurements, which must not be gone already.
    if (ExperimentHooks().removeAll) ExperimentHooks().removeAll();
    while (!DataSourceList().empty()) delete DataSourceList().back();
    // The keyboard source is one of the columns the loop above deleted, so the pointer must not be
    // kept.
    keyboardSource = nullptr;
    // The notes start with one empty entry, not with an empty list.
    notes.assign(1, WString());

    if (rebuild) {
        // The old window is gone, so no application counts as current until SwitchToApp brings the
        // previous one back.
        currentAppType = kAppNone;
        SwitchToApp(previousType);
    }
    const DeviceSettings& settings = Settings();
    experimentTimeZone = settings.timeZone;
    experimentDaylightSaving = settings.daylightSaving;
    // Cleared near the end, so that a mark set during the teardown or the rebuild does not make
    // the fresh experiment look changed.
    experimentModified = false;
    return true;
}

// Settles the name first, then writes the file, and updates the flags only after the write
// succeeded. A snapshot skips the name check because its path is fixed.
bool LoggerApp::SaveExperiment(bool toSnapshot, bool askBeforeReplacing) {
    if (!toSnapshot && experimentUntitled && VolumeHasPath(RamDisk(), ExperimentPath().c_str())) {
        // The name is another experiment's (this one was neither opened from nor saved to that file): a save
        // asked for by the user asks before replacing it; any other save takes a fresh name.
        if (askBeforeReplacing) {
            if (ShowMessageF(GetUiText(texts::kTextReplaceTheFileNamed), experimentName.c_str()) != kButtonOk)
                return false;
        } else {
            SetExperimentName(MakeUniqueExperimentName(experimentName));
        }
    }
    // Must be set before ExperimentPath is called and stay set during the write: WriteExperiment
    // also reads it, to decide about the time zone.
    snapshotMode = toSnapshot;
    const WString path = ExperimentPath();
    // The whole file goes to a temporary file first: a failed save keeps the old experiment.
    const bool saved = SaveWholeFile(path.c_str(), kExperimentFileType, [&](FileStream& stream) {
        FirmwareTaggedFile record;
        if (record.Attach(&stream, FirmwareTaggedFile::kModeWrite, 0) != 0) return false;
        SetSharedOutputFile(&stream);
        RecordSink sink(&record);
        // The record is a local object, so the sink must not delete it.
        sink.SetOwner(false);
        const int result = WriteExperiment(sink);
        // The header is finished and the shared output file released even when the write failed.
        // Both results must be 0 for the file to count as saved.
        const int finished = record.FinishHeader();
        SetSharedOutputFile(nullptr);
        return result == 0 && finished == 0;
    });
    powerDownRecord.experimentSaved = saved;
    if (!saved) {
        snapshotMode = false;
        ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredSaving), path.c_str());
        return false;
    }
    Settings().lastExperimentPath = path;
    snapshotDue = false;
    // Only a save to the experiment's own file makes the snapshot obsolete and clears the flags.
    // After a snapshot save the experiment still counts as modified, and as untitled if it was.
    if (!toSnapshot) {
        DeletePath(kSnapshotPath);
        experimentModified = false;
        experimentUntitled = false;
    }
    FileStream marker;
    // The result is not checked: the experiment is already written, so a marker that cannot be
    // created does not fail the save.
    marker.Create(kNewFileSavePath, kSettingsFileType, 0, false);
    snapshotMode = false;
    return true;
}

// Reads into the objects that exist and does not empty them first; OpenExperimentByName does that
// through NewExperiment.
bool LoggerApp::OpenExperiment(bool fromSnapshot) {
    snapshotMode = fromSnapshot;
    const WString path = ExperimentPath();
    FileStream stream;
    FirmwareTaggedFile record;
    bool opened = stream.Open(path.c_str()) && record.Attach(&stream, FirmwareTaggedFile::kModeRead, 0) == 0;
    if (opened) {
        RecordSink sink(&record);
        sink.SetOwner(false);
        opened = ReadExperiment(sink) == 0;
    }
    snapshotMode = false;
    if (!opened) {
        ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredOpening), experimentName.c_str());
        // A failed read may have loaded part of the file, so everything is reset, without asking
        // about changes.
        NewExperiment(false);
        return false;
    }
    experimentUntitled = false;
    Settings().lastExperimentPath = path;
    experimentModified = false;
    return true;
}

bool LoggerApp::OpenExperimentByName(const WString& name) {
    if (!NewExperiment(true)) return false;
    // The name is set after NewExperiment, which would overwrite it with an untitled one, and
    // before OpenExperiment, which builds the path from it.
    SetExperimentName(name);
    return OpenExperiment(false);
}

// Single results are not checked here. The outcome is read once from the file at the end, which
// works because WriteChild copies a child's error to its parent.
int LoggerApp::WriteExperiment(RecordSink& sink) {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    ExperimentServices& sensors = ExperimentHooks();
    f->WriteHandle(kTagVersion, kFormatVersion);
    f->WriteHandle(kTagHighestRun, sensors.highestRun ? sensors.highestRun() : 0);
    f->WriteLong(kTagAppType, int32_t(currentAppType));
    WriteChild(sink, kTagSensors, [&](RecordSink& child) { return sensors.save ? sensors.save(child) : 0; });
    WriteChild(sink, kTagData, [&](RecordSink& child) { return WriteExperimentData(child); });
    WriteChild(sink, kTagDevice, [&](RecordSink& child) { return Settings().Save(child); });
    // An application without a window, or whose window has no saveState, gets no record;
    // ReadExperiment skips the missing tag.
    for (const AppStateRecord& r : kAppStateRecords)
        if (GuiWindow* w = AppStateWindow(r.type); w && w->saveState)
            WriteChild(sink, r.tag, [&](RecordSink& child) { return w->SaveState(child); });
    // A normal save takes over the device's current zone, unless that is -1. A snapshot keeps the
    // zone the experiment already had.
    if (!snapshotMode && Settings().timeZone != -1) {
        experimentTimeZone = Settings().timeZone;
        experimentDaylightSaving = Settings().daylightSaving;
    }
    f->WriteInt(kTagTimeZone, experimentTimeZone);
    f->WriteInt(kTagDaylight, experimentDaylightSaving);
    return f->GetError();
}

// A kept window wins over the current one. Null means the application has no window to save from
// or load into.
GuiWindow* LoggerApp::AppStateWindow(uint16_t type) const {
    if (GuiWindow* kept = KeptWindow(type)) return kept;
    return currentAppType == type ? CurrentWindow() : nullptr;
}

int LoggerApp::WriteExperimentData(RecordSink& sink) {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    f->WriteLong(kTagEntryCount, int32_t(runEntries.size()));
    for (const RunEntry& entry : runEntries) {
        WriteChild(sink, kTagEntry, [&](RecordSink& child) {
            ObjectHeader header;
            header.version = kRunEntryKind;
            header.name = entry.name;
            // The label is only for the record's header. ReadExperimentData restores the run from
            // the four numbered fields below, so a missing status bar loses no run data.
            if (statusBar) header.label = statusBar->FormatDateTime(StampSeconds(entry.startText), 0);
            header.classId = kRunEntryIcon;
            child.WriteObjectHeader(header);
            FirmwareTaggedFile* c = child.GetStore();
            c->WriteHandle(0, entry.run);
            c->WriteString(1, entry.name);
            c->WriteString(2, entry.startText);
            c->WriteString(3, entry.stopText);
            return c->GetError();
        });
    }
    const std::vector<SensorDataSource*> columns = SensorColumns();
    f->WriteLong(kTagSensorCount, int32_t(columns.size()));
    // Each column by its key (sensor number and measurement id), which the sensor manager's load restores.
    for (SensorDataSource* column : columns) f->WriteLong(kTagSensorKey, int32_t(column->key()));
    for (SensorDataSource* column : columns)
        WriteChild(sink, kTagSensorColumn, [&](RecordSink& child) { return column->Save(child); });
    const std::vector<LoggerDataSource*> users = LoggerDataSource::ListByKind(kSourceUser);
    f->WriteLong(kTagUserCount, int32_t(users.size()));
    // The keyboard column is stored by its handle, with 0 for none, and is looked up again once
    // the user columns are loaded.
    f->WriteLong(kTagKeyboard, keyboardSource ? int32_t(keyboardSource->handle()) : 0);
    for (LoggerDataSource* user : users)
        WriteChild(sink, kTagUserColumn,
                   [&](RecordSink& child) { return static_cast<UserDataSource*>(user)->Save(child); });
    const std::vector<LoggerCalculation*> formulas = LoggerCalculation::Formulas();
    f->WriteLong(kTagCalcCount, int32_t(formulas.size()));
    for (LoggerCalculation* formula : formulas)
        WriteChild(sink, kTagCalcColumn, [&](RecordSink& child) { return formula->Save(child); });
    return f->GetError();
}

int LoggerApp::ReadExperiment(RecordSink& sink) {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    ExperimentServices& sensors = ExperimentHooks();
    uint32_t value = 0;
    ClearIfMissing(f, f->ReadHandle(kTagVersion, &value));
    // The run counter is set only when the file holds one; a missing field leaves it alone.
    if (const int code = f->ReadHandle(kTagHighestRun, &value); code == 0) {
        if (sensors.setHighestRun) sensors.setHighestRun(value);
    } else {
        ClearIfMissing(f, code);
    }
    int32_t appType = 0;
    ClearIfMissing(f, f->ReadLong(kTagAppType, &appType));
    // Missing fields were cleared above, so an error here is a real one, and reading stops before
    // any sensor or column is loaded.
    if (f->GetError() != 0) return f->GetError();
    // Every reader must succeed: a record read short would be written back short by the next save.
    if (auto child = Nested(f, kTagSensors, 1); child && sensors.load)
        if (const int code = sensors.load(*child); code != 0) return code;
    // Must come after the sensors: the data record names its sensor columns by key, and
    // SensorDataSource::FindByKey finds only columns that already exist.
    if (auto child = Nested(f, kTagData, 1))
        if (const int code = ReadExperimentData(*child); code != 0) return code;
    for (const AppStateRecord& r : kAppStateRecords) {
        auto child = Nested(f, r.tag, 1);
        if (!child) continue;
        GuiWindow* w = AppStateWindow(r.type);
        // An application that is not on screen gets a kept window to hold its state, where
        // AppStateWindow will find it at the next save.
        if (!w) w = EnsureKeptWindow(r.type);
        if (!w) continue;  // the application is not in this firmware
        if (const int code = w->LoadState(*child); code != 0) return code;
    }
    // Nested also returns null when a read failed, and the loop passes over that as if the record
    // were missing. This check is what catches it.
    if (f->GetError() != 0) return f->GetError();
    // The device settings stored with the experiment stay the device's own.
    experimentTimeZone = -1;
    // The values for a file without these fields. They are replaced only when a read succeeds, so
    // a missing field cannot bring in the other one's number.
    experimentDaylightSaving = 2;
    int32_t number = 0;
    if (const int code = f->ReadInt(kTagTimeZone, &number); code == 0)
        experimentTimeZone = number;
    else
        ClearIfMissing(f, code);
    if (const int code = f->ReadInt(kTagDaylight, &number); code == 0)
        experimentDaylightSaving = number;
    else
        ClearIfMissing(f, code);
    return f->GetError();
}

int LoggerApp::ReadExperimentData(RecordSink& sink) {
    FirmwareTaggedFile* f = sink.GetStore();
    if (!f) return -1;
    int32_t count = 0;
    // The stored count does not limit the loop below, which goes on until a record is missing. The
    // user and calculated columns are read the same way; only the sensor count drives its loop.
    ClearIfMissing(f, f->ReadLong(kTagEntryCount, &count));
    runEntries.clear();
    for (uint32_t occurrence = 1;; ++occurrence) {
        auto child = Nested(f, kTagEntry, occurrence);
        if (!child) break;
        FirmwareTaggedFile* c = child->GetStore();
        RunEntry entry;
        uint32_t run = 0;
        c->ReadHandle(0, &run);
        entry.run = uint16_t(run);
        c->ReadString(1, &entry.name);
        c->ReadString(2, &entry.startText);
        c->ReadString(3, &entry.stopText);
        // A run may lack some of its fields and then keeps the defaults, but any other error ends
        // the load.
        if (c->GetError() != 0 && !NotFound(c->GetError())) return c->GetError();
        entry.made = true;
        runEntries.push_back(entry);
    }
    int32_t n = 0;
    ClearIfMissing(f, f->ReadLong(kTagSensorCount, &n));
    for (int32_t i = 0; i < n; ++i) {
        int32_t key = 0;
        // Occurrences count from 1, so i = 0 reads the first key. The column record below uses the
        // same number, which keeps the pairs aligned when a key has no matching column and is
        // skipped.
        if (const int code = f->ReadLong(kTagSensorKey, &key, uint32_t(i + 1)); code != 0) {
            ClearIfMissing(f, code);
            // No later key can follow a missing one: a damaged count ends with the keys the file holds. A
            // failed stream fails every later read at once, so it ends the count too.
            if (NotFound(code)) break;
            if (FirmwareTaggedFile::IsSticky(code)) return code;
            continue;
        }
        SensorDataSource* column = SensorDataSource::FindByKey(uint32_t(key));
        if (!column) continue;
        auto child = Nested(f, kTagSensorColumn, uint32_t(i + 1));
        if (!child) continue;
        if (const int code = column->Load(*child); code != 0) return code;
    }
    int32_t m = 0;
    ClearIfMissing(f, f->ReadLong(kTagUserCount, &m));
    keyboardSource = nullptr;
    int32_t keyboard = 0;
    ClearIfMissing(f, f->ReadLong(kTagKeyboard, &keyboard));
    for (uint32_t occurrence = 1;; ++occurrence) {
        auto child = Nested(f, kTagUserColumn, occurrence);
        if (!child) break;
        auto* user = new UserDataSource;
        // A loaded column is not stored here; it is reached later through
        // LoggerDataSource::ListByKind. One that fails to load is deleted, so no half-read column
        // stays behind.
        if (const int code = user->Load(*child); code != 0) {
            delete user;
            return code;
        }
    }
    // Looked up only now, because the handles come with the loaded columns. If none matches, the
    // source stays null and EnsureKeyboardData makes a new one when asked.
    if (keyboard != 0) {
        for (LoggerDataSource* s : LoggerDataSource::ListByKind(kSourceUser))
            if (s->handle() == uint32_t(keyboard)) keyboardSource = static_cast<UserDataSource*>(s);
    }
    int32_t k = 0;
    ClearIfMissing(f, f->ReadLong(kTagCalcCount, &k));
    for (uint32_t occurrence = 1;; ++occurrence) {
        auto child = Nested(f, kTagCalcColumn, occurrence);
        if (!child) break;
        auto* formula = new LoggerCalculation(false, true);
        if (const int code = formula->Load(*child); code != 0) {
            delete formula;
            return code;
        }
    }
    // Compiled once all columns and formulas are in, so the result does not depend on their order
    // in the file.
    LoggerCalculation::RecompileAll();
    return f->GetError();
}

// False means only that the user cancelled. Answering No gives true and leaves the experiment and
// its modified marks as they are.
bool LoggerApp::QuerySaveChanges() {
    if (!IsExperimentModified()) return true;
    // Set before the question appears, so the power-down record already shows unsaved changes
    // while the message waits for an answer.
    powerDownRecord.experimentDirty = true;
    const int16_t answer = ShowMessageYesNoCancelF(GetUiText(texts::kTextSaveChangesToThe), experimentName.c_str());
    if (answer == kButtonCancel) return false;
    if (answer == kButtonYes) SaveExperiment(false);
    return true;
}

WString LoggerApp::FormatRunStartTime(uint16_t run, float offset) {
    for (const RunEntry& e : runEntries)
        if (e.run == run)
            return StatusBar::FormatDateTimeOf(StampSeconds(e.startText), offset, DateFormat(), TimeFormat());
    return WString();
}

// 0 stands both for an unknown run and for one whose start stamp is too short to read.
uint32_t LoggerApp::GetRunStartSeconds(uint16_t run) {
    for (const RunEntry& e : runEntries)
        if (e.run == run) return StampSeconds(e.startText);
    return 0;
}

// Removes the run from every column, lowers the run counter to the highest run left, and returns
// the run to show next. With runs 1, 2 and 3, deleting 2 returns 3 and deleting 3 returns 2; 0
// means no run is left or the run was not listed.
uint16_t LoggerApp::DeleteRunEverywhere(uint16_t run) {
    for (LoggerDataSource* s : DataSourceList()) s->DeleteRun(run);
    uint16_t highest = 0;
    for (LoggerDataSource* s : DataSourceList())
        for (RunData* r : s->Runs()) highest = std::max(highest, r->run());
    // For a sensor column the length of its run list counts as its highest run number, so a list
    // of 5 keeps the counter at 5 or more.
    for (SensorDataSource* s : SensorColumns())
        if (const auto* list = s->runList()) highest = std::max(highest, uint16_t(list->size()));
    if (ExperimentHooks().setHighestRun) ExperimentHooks().setHighestRun(highest);
    const auto it =
        std::find_if(runEntries.begin(), runEntries.end(), [run](const RunEntry& e) { return e.run == run; });
    if (it == runEntries.end()) return 0;
    const size_t at = size_t(it - runEntries.begin());
    runEntries.erase(it);
    // After the erase this position holds the run that followed; when the last one was deleted,
    // the one before it is taken.
    if (at < runEntries.size()) return runEntries[at].run;
    return at > 0 ? runEntries[at - 1].run : 0;
}

void LoggerApp::DeleteAllRuns() {
    for (LoggerDataSource* s : DataSourceList())
        for (RunData* r : s->Runs()) s->DeleteRun(r->run());
    for (SensorDataSource* s : SensorColumns())
        while (s->runList() && !s->runList()->empty()) {
            const size_t before = s->runList()->size();
            // Runs go from the last to the first, the list length serving as the run number: a
            // list of 3 deletes 3, then 2, then 1.
            s->DeleteRun(uint16_t(before));
            // A run that could not be deleted leaves the length unchanged, and without this exit
            // the loop would not end.
            if (s->runList()->size() == before) break;
        }
    runEntries.clear();
}

// The name is held in the run list and in each sensor column's run file, and both are changed so
// that they agree. An unknown run changes nothing.
bool LoggerApp::RenameRun(uint16_t run, const WString& newName) {
    const auto it =
        std::find_if(runEntries.begin(), runEntries.end(), [run](const RunEntry& e) { return e.run == run; });
    if (it == runEntries.end()) return false;
    it->name = newName;
    for (SensorDataSource* s : SensorColumns())
        if (RunFile* file = s->FindRunData(run)) file->name = newName;
    experimentModified = true;
    return true;
}

bool LoggerApp::RenameRunByName(int kind, const WString& name, const WString& newName) {
    if (kind != 3) return false;
    // Only the first run with this name is renamed, unlike DeleteByName, which removes all that
    // match.
    for (const RunEntry& e : runEntries)
        if (e.name == name) return RenameRun(e.run, newName);
    return false;
}

bool LoggerApp::DeleteByName(int kind, const WString& name) {
    bool deleted = false;
    if (kind == 1) {
        for (LoggerDataSource* s : LoggerDataSource::ListByKind(kSourceUser)) {
            if (s->GetName() != name) continue;
            // The pointer is cleared before the delete, so the notification below does not meet a
            // deleted keyboard source.
            if (s == keyboardSource) keyboardSource = nullptr;
            delete s;
            deleted = true;
            NotifyRunsChanged();
        }
    } else if (kind == 3) {
        for (;;) {
            // The search starts again after each deletion, because DeleteRunEverywhere erases from
            // this list and makes the iterator invalid. Each pass removes an entry, so the loop
            // ends.
            const auto it =
                std::find_if(runEntries.begin(), runEntries.end(), [&](const RunEntry& e) { return e.name == name; });
            if (it == runEntries.end()) break;
            DeleteRunEverywhere(it->run);
            deleted = true;
        }
    }
    if (deleted) experimentModified = true;
    return deleted;
}

// Cancel also returns true, so the result does not tell whether a source exists; check
// keyboardSource for that.
bool LoggerApp::EnsureKeyboardData() {
    if (keyboardSource) return true;
    auto* source = new UserDataSource;
    source->SetName(WString(GetUiText(texts::kTextKeyboardData)));
    // Without a properties dialog the result is 1, which is not Cancel, so the new source is kept
    // under its default name.
    const int result = ExperimentHooks().editDataProperties ? ExperimentHooks().editDataProperties(source) : 1;
    if (result == kDataPropertiesCancel) {
        delete source;
        return true;
    }
    keyboardSource = source;
    if (result == kDataPropertiesGraph) Kernel().events.Post(kEventMenuCommand, kOpenGraphCommand, 0);
    return true;
}

bool LoggerApp::CheckSampleMemory(uint32_t* budget) {
    uint32_t unused = 0;
    // A caller that wants only the yes or no may pass null.
    if (!budget) budget = &unused;
    *budget = 0;
    const uint32_t experimentBytes = FileSize((GetExperimentsFolder(true) + experimentName).c_str());
    const uint32_t runBytes = FolderSize(kRunDataFolder);
    RamVolume* ram = RamDisk();
    // The product is made in 64 bits and capped for the 32-bit parameter: 4194304 KB is 4294967296
    // bytes, one more than fits. Without a RAM disk the free size is 0 and the check refuses.
    const uint64_t freeBytes = ram ? uint64_t(ram->FreeKB()) * 1024 : 0;
    return SampleMemoryBudget(experimentBytes, runBytes, uint32_t(std::min<uint64_t>(freeBytes, 0xFFFFFFFFu)), budget);
}

// Connects the experiment code to the hooks through which other parts call it. Many of these
// functions hold this application's pointer, so it must outlive them.
void LoggerApp::InstallExperiment() {
    // The sensor manager's record and run counter, when the firmware has a manager.
    ExperimentServices& services = ExperimentHooks();
    // The manager is looked up at each call, so it may be created after this runs. Without one,
    // saving and loading report 0, which counts as success.
    services.save = [](RecordSink& sink) { return TheSensorManager() ? TheSensorManager()->Save(sink) : 0; };
    services.load = [](RecordSink& sink) { return TheSensorManager() ? TheSensorManager()->Load(sink) : 0; };
    services.removeAll = [] {
        if (TheSensorManager()) TheSensorManager()->RemoveAll();
    };
    services.highestRun = [] { return SensorManagerState().runNumber; };
    services.setHighestRun = [](uint32_t run) { SensorManagerState().runNumber = run; };
    MeasurementHooks& m = Hooks();
    m.checkSampleMemory = [this](uint32_t* budget) { return CheckSampleMemory(budget); };
    m.saveExperiment = [this] { SaveExperiment(false); };
    runCommands.deleteRunEverywhere = [this](uint16_t run) { return DeleteRunEverywhere(run); };
    runCommands.deleteAllRuns = [this] { DeleteAllRuns(); };
    runCommands.renameRun = [this](uint16_t run, const WString& name) { RenameRun(run, name); };
    experiment.newExperiment = [this](bool ask) { return NewExperiment(ask); };
    experiment.openExperiment = [this](bool fromSnapshot) { return OpenExperiment(fromSnapshot); };
    experiment.saveExperiment = [this](bool toSnapshot) { return SaveExperiment(toSnapshot); };
    experiment.openByName = [this](const WString& name) { return OpenExperimentByName(name); };
    experiment.experimentExists = [](const WString& name) {
        // An empty name is refused first, because the path would then be the experiments folder
        // itself.
        return !name.IsEmpty() && PathExists((GetExperimentsFolder(true) + name).c_str());
    };
}

}  // namespace fw
