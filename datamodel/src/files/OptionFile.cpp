#include "datamodel/files/OptionFile.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "base/DiskFile.h"
#include "base/FilePath.h"
#include "base/Registry.h"
#include "datamodel/files/OpenProblem.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/UiServices.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "VeltrixTexts.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

constexpr const char16_t* kOptionsKey = u"Software\\Zarvo Scientific\\Veltrix\\Options";
constexpr const char16_t* kAskKey = u"Software\\Zarvo Scientific\\Veltrix\\Ask";
constexpr const char16_t* kUnableToOpen = u"Unable to open file.";
constexpr int kTextRoom = 260;

// Record kinds of the option file.
constexpr uint8_t kKindFolders = 1, kKindDisplay = 2, kKindWindow = 3, kKindSensors = 4, kKindStart = 5;
// The tags of the tool bar's group flags 0..7 in record 3.
constexpr uint16_t kGroupTag[8] = {0, 1, 2, 8, 9, 3, 4, 5};
// Record 3 writes the group flags in tag order.
constexpr int kGroupWriteOrder[8] = {0, 1, 2, 5, 6, 7, 3, 4};

// A decimal text as a number the way the registry values are read: leading blanks, a sign, digits;
// anything else ends the number (nothing at all gives 0).
int32_t ToNumber(const WString& text) {
    int i = 0;
    const int n = text.GetLength();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t v = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i] - u'0');
        if (v > INT32_MAX) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

WString JoinFolder(const WString& folder, const char16_t* name) {
    WString out(folder);
    if (!out.IsEmpty() && out[out.GetLength() - 1] != u'/' && out[out.GetLength() - 1] != u'\\') out += u'/';
    out += name;
    return out;
}

WString MasterPath() {
    WString folder;
    GetUserPath(folder);
    return JoinFolder(folder, kMasterOptionFile);
}

void ShowText(const WString& text, int kind) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessage(text, kind, nullptr, nullptr);
}

void ChangeFlag2() {
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(2);
}

// Writes SHOW_DISPLAY = "1" under every display plug-in; false when the key cannot be opened.
bool OfferEveryDisplay() {
    reg::Key display;
    if (reg::Key::Open(reg::Root::CurrentUser, kDisplayPluginsKey, &display) != reg::Status::Ok) return false;
    std::u16string name;
    for (uint32_t i = 0; display.EnumKey(i, &name) == reg::Status::Ok; ++i) {
        reg::Key sub;
        // Only a key that cannot be opened fails the offer; a plug-in whose value cannot be written is
        // passed over, as one whose key cannot be opened.
        if (display.OpenSubKey(name, &sub) == reg::Status::Ok) static_cast<void>(sub.SetString(u"SHOW_DISPLAY", u"1"));
    }
    return true;
}

// Makes the file writable by its owner (the option file's read-only attribute is taken off); never the
// file a link another user planted in a shared folder points to.
void MakeWritable(const WString& path) {
    std::error_code ec;
    const fs::path p(path.ToU16());
    if (!platform::RefuseUntrusted(p)) return;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::is_regular_file(st)) return;
    if ((st.permissions() & fs::perms::owner_write) == fs::perms::none)
        fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
}

}  // namespace

void TellAnswered(const WString& text) {
    UiServices* ui = GetUiServices();
    if (!ui) return;
    MessageOptions options{};
    CopyText(options.button1, LoadResString(veltrix_texts::kTextOk).c_str());
    options.answer = 1;
    ui->ShowMessage(text, kMessageError, &options, nullptr);
}

WString& GetUserPath(WString& out) {
    out.Empty();
    if (RegistryReadString(kOptionsKey, out, kWholePathRoom, u"UserPath", HKEY_LOCAL_MACHINE) != 0 || out.IsEmpty())
        GetDefaultPath(out);
    return out;
}

bool ReadOptionRecords(const WString& path, const std::function<void(TaggedFile&)>& each, WString* error,
                       DiskFile::Trust trust) {
    DiskFile file;
    if (file.Open(path, false, false, kEncodingUtf16LE, trust) != DiskFile::kOk) {
        if (error)
            error->Format(LoadResString(veltrix_texts::kTextUnableToOpenNamed).c_str(),
                          DescribeOpenFailure(path, file.LastOpenFailure()).c_str());
        return false;
    }
    bool first = true;
    const uint64_t size = file.GetSize();
    int64_t pos = file.Position();
    while (pos >= 0 && static_cast<uint64_t>(pos) < size) {
        // Each record: its own mark (FF FE), u32 total length, u8 kind; checked against the file first.
        uint8_t head[6] = {};
        const uint64_t left = size - static_cast<uint64_t>(pos);
        const uint32_t peek = left < sizeof head ? static_cast<uint32_t>(left) : uint32_t(sizeof head);
        uint32_t got = 0;
        file.Read(head, peek, &got);
        const uint32_t mark = (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) ? 2 : 0;
        uint8_t len[4] = {};
        bool ok = false;
        uint64_t total = 0;
        if (left >= mark + 5u) {
            file.Seek(pos + mark, DiskFile::Begin);
            ok = file.Read(len, 4, &got) == DiskFile::kOk && got == 4;
            total = uint64_t(len[0]) | uint64_t(len[1]) << 8 | uint64_t(len[2]) << 16 | uint64_t(len[3]) << 24;
            ok = ok && total >= 5 && mark + total <= left;
        }
        TaggedFile record;
        if (ok) {
            file.Seek(pos, DiskFile::Begin);
            ok = record.OpenNested(file) == TaggedFile::kOk;
        }
        if (!ok) {
            if (error && first)
                error->Format(u"%s: %s", path.c_str(), LoadResString(veltrix_texts::kTextNotOptionFile).c_str());
            else if (error)
                error->Format(LoadResString(veltrix_texts::kTextDamagedOptionRecord).c_str(), path.c_str(), int(pos));
            return false;
        }
        first = false;
        each(record);
        pos = pos + static_cast<int64_t>(mark + total);
        if (file.Seek(pos, DiskFile::Begin) != pos) break;
    }
    return true;
}

DataManagerOptions::DataManagerOptions(OptionHost* host) : host_(host ? host : &noHost_) {}

DataManagerOptions::~DataManagerOptions() = default;

void DataManagerOptions::Tip(unsigned id) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessageById(id, kMessageTip, nullptr, nullptr);
}

void DataManagerOptions::ApplyToolbarGroups() { host_->SetToolbarGroups(toolbarGroups); }

void DataManagerOptions::SetDataListStyle(int style) {
    if (style < 0 || style > 2) return;
    host_->ExperimentWindowCommand(kDataListStyleCommands[style]);
}

void DataManagerOptions::SetDisplayListStyle(int style) {
    if (style < 0 || style > 2) return;
    host_->ExperimentWindowCommand(kDisplayListStyleCommands[style]);
}

// ---- Display-settings list ----

int DataManagerOptions::AddDisplaySettings(const WString& classId, TaggedFile* settings) {
    try {
        displaySettings.push_back({classId, std::unique_ptr<TaggedFile>(settings)});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int DataManagerOptions::SetDisplaySettings(const WString& classId, TaggedFile* settings) {
    for (DisplaySettingsEntry& e : displaySettings) {
        if (e.classId.View() != classId.View()) continue;
        if (e.settings.get() != settings) e.settings.reset(settings);
        return 0;
    }
    return AddDisplaySettings(classId, settings);
}

int DataManagerOptions::RemoveDisplaySettings(const WString& classId) {
    for (auto it = displaySettings.begin(); it != displaySettings.end(); ++it) {
        if (it->classId.View() == classId.View()) {
            displaySettings.erase(it);
            return 0;
        }
    }
    return -1;
}

void DataManagerOptions::ClearDisplaySettings() { displaySettings.clear(); }

TaggedFile* DataManagerOptions::FindDisplaySettings(const WString& classId) const {
    for (const DisplaySettingsEntry& e : displaySettings)
        if (e.classId.View() == classId.View()) return e.settings.get();
    return nullptr;
}

// ---- Start action ----

void DataManagerOptions::SetStartAction(int action, bool apply) {
    startAction = action;
    if (!apply) return;
    if (action == kStartReconnect) startReconnect = 1;
    if (action == kStartOpenFile || action == kStartReconnect || action == kStartDataEntry ||
        action == kStartCalculation) {
        host_->GetToolbarGroups(toolbarGroups);  // the tool bar's own state, when there is one
        const bool files = action == kStartOpenFile || action == kStartReconnect;
        toolbarGroups[1] = toolbarGroups[2] = toolbarGroups[7] = files;
        toolbarGroups[3] = toolbarGroups[4] = !files;
        ApplyToolbarGroups();
    }
}

void DataManagerOptions::ReadAskAction() {
    WString text;
    if (RegistryReadString(kAskKey, text, kTextRoom, u"action", HKEY_CURRENT_USER) != 0) return;
    startDataEntry = startOpenFile = startReconnect = startCalculation = 0;
    switch (ToNumber(text)) {
        case kStartOpenFile: startOpenFile = 1; break;
        case kStartReconnect: startReconnect = 1; break;
        case kStartDataEntry: startDataEntry = 1; break;
        case kStartCalculation: startCalculation = 1; break;
        default: break;
    }
}

void DataManagerOptions::ReadAskValues() {
    WString text;
    int32_t value = 0;
    if (RegistryReadString(kAskKey, text, kTextRoom, nullptr, HKEY_CURRENT_USER) == 0) {
        value = ToNumber(text);
        askAtStart = value != 0;
    }
    if (value == 0) ReadAskAction();
}

void DataManagerOptions::SetUserPath(const WString& filePath) {
    const WString folder = FilePath(filePath).GetFolder(true);
    RegistryWriteString(kOptionsKey, folder.c_str(), u"UserPath", HKEY_LOCAL_MACHINE);
}

// ---- Loading ----

void DataManagerOptions::ReadRecord(TaggedFile& record) {
    int32_t v = 0;
    switch (record.GetKind()) {
        case kKindFolders:
            Tip(veltrix_texts::kTextFolderOptions);
            record.ReadStringOpt(1, &saveFolder);
            record.SetError(0);
            record.ReadStringOpt(2, &openFolder);
            break;
        case kKindDisplay: {
            Tip(veltrix_texts::kTextFolderOptions);
            WString classId;
            int32_t show = 0;
            record.ReadString(2000, classId);
            record.SetError(0);
            record.ReadInt(1000, &show);
            record.SetError(0);
            WString name;
            if (FindDisplayPluginName(classId, name)) {
                const WString key = WString(kDisplayPluginsKey) + u"\\" + name;
                WString number;
                number.Format(u"%d", show);
                RegistryWriteString(key.c_str(), number.c_str(), u"SHOW_DISPLAY", HKEY_CURRENT_USER);
                TaggedFile* child = nullptr;
                if (record.ReadRecord(1, &child) == TaggedFile::kOk && child) {
                    std::unique_ptr<TaggedFile> nested(child);
                    auto copy = std::make_unique<TaggedFile>();
                    if (copy->CopyFrom(*nested) == TaggedFile::kOk) {
                        RegistryWriteString(key.c_str(), u"1", u"HAS_PREFERENCE", HKEY_CURRENT_USER);
                        if (AddDisplaySettings(classId, copy.get()) == 0) copy.release();
                    }
                }
            } else if (classId.View() == std::u16string_view(kWorkbookClassId)) {
                workbookFlag = show != 0;
            }
            ChangeFlag2();
            break;
        }
        case kKindWindow:
            Tip(veltrix_texts::kTextWindowOptions);
            for (int g = 0; g < 8; ++g) {
                record.SetError(0);
                if (record.ReadInt(kGroupTag[g], &v) == TaggedFile::kOk) toolbarGroups[g] = v != 0;
            }
            record.SetError(0);
            if (record.ReadInt(10, &v) == TaggedFile::kOk) showExperimentWindow = v != 0;
            ApplyToolbarGroups();
            record.SetError(0);
            if (record.ReadInt(6, &v) == TaggedFile::kOk) host_->SetMessageSwitch(kMessageQuestion, v != 0);
            record.SetError(0);
            if (record.ReadInt(7, &v) == TaggedFile::kOk) host_->SetMessageSwitch(kMessageTip, v != 0);
            {
                int32_t style = 2, data = 1, display = 1;
                record.SetError(0);
                record.ReadLong(11, &style);
                record.SetError(0);
                record.ReadLong(12, &data);
                record.SetError(0);
                record.ReadLong(13, &display);
                mainWindowStyle = style;
                SetDataListStyle(data);
                SetDisplayListStyle(display);
            }
            break;
        case kKindSensors: {
            Tip(veltrix_texts::kTextSensorOptions);
            const int n = host_->SensorCount();
            for (int i = 0; i < n; ++i) {
                bool on = false;
                record.SetError(0);
                if (record.ReadBool(host_->SensorType(i), &on) == TaggedFile::kOk) host_->SetSensorListFlag(i, on);
            }
            break;
        }
        case kKindStart: {
            uint8_t* flags[5] = {&startDataEntry, &startOpenFile, &startReconnect, &startCalculation, &askAtStart};
            for (int tag = 1; tag <= 5; ++tag) {
                record.SetError(0);
                if (record.ReadInt(static_cast<uint16_t>(tag), &v) == TaggedFile::kOk) *flags[tag - 1] = v != 0;
            }
            ReadAskValues();
            break;
        }
        default: break;
    }
}

void DataManagerOptions::LoadOptions() {
    // 1.
    const WString path = MasterPath();
    MakeWritable(path);

    // 2.
    ClearDisplaySettings();
    mainWindowStyle = 2;
    if (host_->HasExperimentWindow()) {
        SetDataListStyle(1);
        SetDisplayListStyle(1);
    }

    // 3. Without any display plug-in key nothing else is applied.
    if (!OfferEveryDisplay()) return;

    // 4.
    for (int i = 0, n = host_->SensorCount(); i < n; ++i) host_->SetSensorListFlag(i, true);

    // 5. Defaults.
    const bool groups[8] = {true, true, true, false, false, true, false, true};
    for (int g = 0; g < 8; ++g) toolbarGroups[g] = groups[g];
    ApplyToolbarGroups();
    showExperimentWindow = 1;
    saveFolder.Empty();
    openFolder.Empty();
    startDataEntry = startOpenFile = startReconnect = startCalculation = 0;
    askAtStart = 1;
    workbookFlag = 1;
    host_->SetMessageSwitch(kMessageQuestion, true);
    host_->SetMessageSwitch(kMessageTip, true);

    // 6. and 7.
    bool sawStartRecord = false, sawToolbarRecord = false;
    WString error;
    const bool read = ReadOptionRecords(
        path,
        [&](TaggedFile& record) {
            if (record.GetKind() == kKindStart) sawStartRecord = true;
            if (record.GetKind() == kKindWindow) sawToolbarRecord = true;
            ReadRecord(record);
        },
        &error, DiskFile::kOwnFile);
    WString problem;
    if (!read) {
        // A user folder without saved preferences is the usual case, not a fault: its defaults apply
        // without a word. A file that is there and cannot be read is told (below).
        std::error_code ec;
        if (fs::exists(fs::symlink_status(fs::path(path.ToU16()), ec))) problem = error;
        // A file that cannot be opened leaves the defaults; a damaged one keeps what was read before
        // the damage and goes on. Either way the start choice the person made in the start-up dialog
        // (kept in the registry, not in the file) applies, so that "do not ask" is not asked again.
    }
    if (!sawStartRecord) ReadAskValues();

    // 8.
    int action = kStartNone;
    if (startOpenFile)
        action = kStartOpenFile;
    else if (startReconnect)
        action = kStartReconnect;
    else if (startDataEntry)
        action = kStartDataEntry;
    else if (startCalculation)
        action = kStartCalculation;
    if (action == kStartNone) askAtStart = 1;
    // The tool-bar groups an option file holds are the ones the person chose when saving it: the start
    // action's groups only stand in for them when the file has none.
    SetStartAction(action, !sawToolbarRecord);
    if (UiServices* ui = GetUiServices()) {
        ui->HideHelpWindow();
        // Told after the help window is hidden, and answered, so that it is not gone before it is read; once.
        if (!problem.IsEmpty() && problem.View() != toldProblem_.View()) TellAnswered(problem);
    }
    toldProblem_ = problem;
}

// ---- Saving ----

int DataManagerOptions::SaveDisplayPreferences(DiskFile& file) {
    reg::Key display;
    if (reg::Key::Open(reg::Root::CurrentUser, kDisplayPluginsKey, &display) == reg::Status::Ok) {
        std::u16string sub;
        for (uint32_t i = 0; display.EnumKey(i, &sub) == reg::Status::Ok; ++i) {
            TaggedFile record;
            if (record.Create(kKindDisplay, false) != TaggedFile::kOk) return -1;
            const WString name{std::u16string_view(sub)};
            const WString key = WString(kDisplayPluginsKey) + u"\\" + name;
            WString show, classId;
            RegistryReadString(key.c_str(), show, kTextRoom, u"SHOW_DISPLAY", HKEY_CURRENT_USER);
            ReadDisplayPluginClsid(name, classId);  // stays empty unless it is a class identifier
            record.WriteInt(1000, ToNumber(show));
            record.WriteString(2000, classId);
            if (!classId.IsEmpty())
                if (TaggedFile* settings = FindDisplaySettings(classId)) record.WriteRecord(1, *settings);
            if (record.FinishRecord(file) != 0) return -1;
        }
    }
    TaggedFile workbook;
    if (workbook.Create(kKindDisplay, false) != TaggedFile::kOk) return -1;
    workbook.WriteInt(1000, workbookFlag);
    workbook.WriteText(2000, kWorkbookClassId);
    return workbook.FinishRecord(file) == 0 ? 0 : -1;
}

namespace {

// Why an option file could not be replaced: what the save said (a link another user planted at its name,
// another user's file there, a folder not writable, a full disk), else that it could not be.
WString ReplaceFailure(const WString& path, DiskFile::SaveFailure why) {
    if (why != DiskFile::kSaveOk && why != DiskFile::kSaveOther) return DescribeSaveFailure(path, why);
    WString text;
    text.Format(LoadResString(veltrix_texts::kTextCannotReplace).c_str(), path.c_str());
    return text;
}

}  // namespace

int DataManagerOptions::SaveOptions(const WString& path) {
    // The records go to a temporary file first; it replaces the target only when complete, so a
    // failed save leaves the old option file as it was.
    DiskFile file;
    if (path.IsEmpty() || file.Open(WString(), true, true, kEncodingUtf16LE) != DiskFile::kOk) {
        ShowText(kUnableToOpen, kMessageError);
        return -1;
    }

    TaggedFile start;
    if (start.Create(kKindStart, false) != TaggedFile::kOk) return -1;
    start.WriteInt(1, startDataEntry);
    start.WriteInt(2, startOpenFile);
    start.WriteInt(3, startReconnect);
    start.WriteInt(4, startCalculation);
    start.WriteInt(5, askAtStart);
    if (start.FinishRecord(file) != 0) return -1;

    TaggedFile window;
    if (window.Create(kKindWindow, false) != TaggedFile::kOk) return -1;
    bool groups[8];
    for (int g = 0; g < 8; ++g) groups[g] = toolbarGroups[g];
    host_->GetToolbarGroups(groups);
    for (int i = 0; i < 8; ++i) {
        const int g = kGroupWriteOrder[i];
        window.WriteInt(kGroupTag[g], groups[g] ? 1 : 0);
    }
    window.WriteInt(10, showExperimentWindow);
    window.WriteInt(6, host_->GetMessageSwitch(kMessageQuestion) ? 1 : 0);
    window.WriteInt(7, host_->GetMessageSwitch(kMessageTip) ? 1 : 0);
    window.WriteLong(11, mainWindowStyle);
    const bool hasWindow = host_->HasExperimentWindow();
    window.WriteLong(12, hasWindow ? host_->GetDataListStyle() : 1);
    window.WriteLong(13, hasWindow ? host_->GetDisplayListStyle() : 1);
    if (window.FinishRecord(file) != 0) return -1;

    if (SaveDisplayPreferences(file) != 0) return -1;

    TaggedFile sensors;
    if (sensors.Create(kKindSensors, false) != TaggedFile::kOk) return -1;
    for (int i = 0, n = host_->SensorCount(); i < n; ++i)
        sensors.WriteBool(host_->SensorType(i), host_->SensorListFlag(i));
    if (sensors.FinishRecord(file) != 0) return -1;

    TaggedFile folders;
    if (folders.Create(kKindFolders, false) != TaggedFile::kOk) return -1;
    folders.WriteString(1, saveFolder);
    folders.WriteString(2, openFolder);
    if (folders.FinishRecord(file) != 0) return -1;

    // The user's own option file is never written where another user could have put a file of theirs.
    const DiskFile::Trust trust = path.View() == MasterPath().View() ? DiskFile::kOwnFile : DiskFile::kAnyFile;
    if (file.Flush() != DiskFile::kOk || file.CopyTo(path, trust) != DiskFile::kOk) {
        ShowText(ReplaceFailure(path, file.LastSaveFailure()), kMessageError);
        return -1;
    }
    return 0;
}

// ---- Option sets ----

int DataManagerOptions::ApplyPreferenceFile(const WString& path) {
    // Only a readable option file may replace the current one, and never one another user could have put in
    // the user folder (their file, or a link of theirs, where others can write). A refusal is answered: the
    // first start's choice is followed at once by the start-up dialog.
    WString error;
    int records = 0;
    if (!ReadOptionRecords(
            path, [&](TaggedFile&) { ++records; }, &error, DiskFile::kOwnFile) ||
        records == 0) {
        if (records == 0 && error.IsEmpty())
            error.Format(u"%s: %s", path.c_str(), LoadResString(veltrix_texts::kTextNotOptionFile).c_str());
        TellAnswered(error);
        return -1;
    }
    const WString master = MasterPath();
    DiskFile source;
    if (source.Open(path, false, false, kEncodingUtf16LE, DiskFile::kOwnFile) != DiskFile::kOk) {
        WString text;
        text.Format(LoadResString(veltrix_texts::kTextUnableToOpenNamed).c_str(),
                    DescribeOpenFailure(path, source.LastOpenFailure()).c_str());
        TellAnswered(text);
        return -1;
    }
    if (source.CopyTo(master, DiskFile::kOwnFile) != DiskFile::kOk) {
        // The save refuses a link another user planted at the name; say so rather than only that it failed.
        TellAnswered(ReplaceFailure(master, source.LastSaveFailure()));
        return -1;
    }
    {
        std::error_code ec;
        fs::permissions(fs::path(master.ToU16()), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                        ec);
    }
    OfferEveryDisplay();
    LoadOptions();
    ChangeFlag2();
    host_->RecalcToolbarLayout();
    return 0;
}

int DataManagerOptions::LoadPreferenceFile() {
    if (UiServices* ui = GetUiServices()) ui->HideHelpWindow();
    WString path;
    if (!host_->ChooseOptionSet(path) || path.IsEmpty()) return -1;
    return ApplyPreferenceFile(path);
}

int DataManagerOptions::EditPreferences() {
    WString optionSet;
    if (!host_->RunPreferences(*this, optionSet)) return -1;
    return SaveOptions(optionSet.IsEmpty() ? MasterPath() : optionSet);
}
