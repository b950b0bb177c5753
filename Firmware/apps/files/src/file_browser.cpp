// One experiment file of the Data Files list, the list's rows, and the naming and size rules of
// experiment files.
#include <utility>

#include "base/NumberFormat.h"
#include "fw/apps/data_files.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/date_time.h"
#include "fw/platform/ram_volume.h"
#include "fw/ui/app.h"
#include "fw/ui/experiment.h"
#include "fw/ui/popup.h"
#include "fw/ui/settings.h"

namespace fw {

namespace {
constexpr uint16_t kFileIcon = 1013, kCurrentIcon = 1063;
constexpr int kFatNameChars = 255;  // a long name on a FAT drive
}  // namespace

// Sizes are counted in whole kilobytes, rounded down but shown as at least 1, so 500 bytes and an
// empty file both read 1. From 1000 KB on the text changes to megabytes with one decimal, which
// keeps the kilobyte figure to three digits: 1,572,864 bytes are 1536 KB and read 1.5.
WString FormatFileSize(uint32_t bytes) {
    const uint32_t kb = bytes / 1024;
    WString out;
    if (kb < 1000) {
        out.Format(GetUiText(texts::kTextKb), kb == 0 ? 1 : int(kb));
        return out;
    }
    ::NumberFormat format;
    format.SetNotation(NotationFixed);
    format.SetAutoScientific(false);
    format.SetDigits(1);
    format.SetValue(double(kb) / 1024.0);
    const std::u16string megabytes = format.FormatText();
    out.Format(GetUiText(texts::kTextMb), megabytes.c_str());
    return out;
}

// On a FAT drive experiments lie in the root, and the lone backslash comes back whatever
// withSeparator says. Any other volume, and a null one, takes the one-argument overload's folder.
WString GetExperimentsFolder(bool withSeparator, Volume* volume) {
    if (volume && volume->GetKind() == kVolumeKindFat) return WString(u"\\");
    return GetExperimentsFolder(withSeparator);
}

// Only what follows the last point counts, in any letter case: "a.OSTRO" matches and "a.ostro.bak"
// does not.
bool HasExperimentExtension(const WString& name) {
    const int dot = name.ReverseFindChar(u'.');
    return dot >= 0 && name.MidToEnd(dot + 1).CompareNoCase(u"ostro") == 0;
}

// Cuts at the last point whatever follows it, so "Run 1.5" would become "Run 1". GetName and
// CopyTo therefore test for the experiment extension before they call this.
void StripExperimentExtension(WString& name) {
    const int dot = name.ReverseFindChar(u'.');
    if (dot >= 0) name = name.Left(dot);
}

// ---- FileBrowser

FileBrowser::FileBrowser(bool isCurrent, DataFilesApp* app)
    : file(std::make_unique<FileStream>()), current(isCurrent), owner(app) {}
// Being noexcept lets a std::vector of entries move them when it grows. A moved-from entry has
// lost its stream, and its methods must not be called.
FileBrowser::FileBrowser(FileBrowser&&) noexcept = default;
FileBrowser& FileBrowser::operator=(FileBrowser&&) noexcept = default;
FileBrowser::~FileBrowser() = default;

// The path "\a" on a volume named X is opened as "\\X\a". With no volume the path goes to the
// stream unqualified.
bool FileBrowser::Open(Volume* volume, const WString& path) {
    // A volume-qualified path names its volume itself; a plain one is taken on this volume.
    const WString full = path.GetLength() > 1 && path[0] == u'\\' && path[1] == u'\\'
                             ? path
                             : (volume ? u"\\\\" + volume->GetName() : WString()) + path;
    return file->Open(full.c_str());
}

// Only the current experiment is opened late, because it may be listed before it was ever saved. A
// stream that already has a handle is left alone, and the result of Open is dropped, so callers
// test the handle themselves.
void FileBrowser::EnsureOpen() {
    if (!current || file->GetHandle()) return;
    Volume* v = file->GetVolume();
    Open(v, GetExperimentsFolder(true, v) + App().GetExperimentName());
}

bool FileBrowser::IsSaved() {
    EnsureOpen();
    return file->GetHandle() != 0;
}

WString FileBrowser::GetName() {
    // The running application supplies this name, so an experiment without a file has one too.
    if (current) return App().GetExperimentName();
    WString name = file->GetPathPart(true);
    if (HasExperimentExtension(name)) StripExperimentExtension(name);
    return name;
}

uint32_t FileBrowser::GetSize() {
    EnsureOpen();
    return file->GetSize();
}

WString FileBrowser::GetSizeText() {
    EnsureOpen();
    return file->GetHandle() ? FormatFileSize(file->GetSize()) : WString();
}

// The checks go by rank: no file at all comes before unsaved changes, and only a stored,
// unmodified experiment shows its date.
WString FileBrowser::GetDateText() {
    EnsureOpen();
    if (!file->GetHandle()) return WString(GetUiText(texts::kTextNotSaved));
    if (current && App().IsExperimentModified()) return WString(GetUiText(texts::kTextModified));
    DateTime d;
    d.FromSeconds(file->GetTime());
    // The year is held within the range DateTime gives before 2000 is taken off for the two-digit
    // form, so 2024 prints as 24.
    int year = d.year;
    if (year < d.firstYear) year = d.firstYear;
    if (year > d.lastYear) year = d.lastYear;
    year -= 2000;
    WString out;
    // For 5 March 2024 the three settings give 05/03/24, 03/05/24 and 24/03/05. Any other setting
    // leaves the text empty.
    switch (Settings().dateFormat) {
        case 1: out.Format(u"%02d/%02d/%02d", int(d.day), int(d.month), year); break;
        case 2: out.Format(u"%02d/%02d/%02d", int(d.month), int(d.day), year); break;
        case 3: out.Format(u"%02d/%02d/%02d", year, int(d.month), int(d.day)); break;
        default: break;
    }
    return out;
}

uint16_t FileBrowser::GetIcon() const { return current ? kCurrentIcon : kFileIcon; }

bool FileBrowser::Delete() {
    EnsureOpen();
    status = kEntryDone;
    if (file->Delete(false)) return true;
    // The file's own status is added to the failure base, so this one number tells both that the
    // delete failed and why. Narrowing it to 16 bits bounds what is added to 65535.
    status = kEntryDeleteFailed + uint32_t(uint16_t(file->GetStatus()));
    return false;
}

// Copies the stored file, so changes to the current experiment that are not yet saved are not in
// the copy. Every exit sets status, which callers read for the reason.
bool FileBrowser::CopyTo(Volume* destination) {
    EnsureOpen();
    if (!destination || destination->IsWriteProtected()) {
        status = kEntryCopyFailed;
        return false;
    }
    if (!file->GetHandle()) {
        status = kEntryNotAvailable;
        return false;
    }
    const WString source = file->GetName(true, true);
    const WString folder = u"\\\\" + destination->GetName() + GetExperimentsFolder(true, destination);
    const WString stored = file->GetPathPart(true);
    WString name = stored;
    // A copy on the same volume must get a new name: first the plain "copy of" text, then numbered
    // ones from 2 up until one is free. The other branches look for no clash, as CopyTree itself
    // asks before it replaces a file.
    if (destination == file->GetVolume()) {
        name.Format(GetUiText(texts::kTextCopyOf), stored.c_str());
        for (int n = 2; PathExists((folder + name).c_str()); ++n)
            name.Format(GetUiText(texts::kTextCopyOf409), n, stored.c_str());
    } else if (destination->GetKind() == kVolumeKindFat) {
        // The extension exists only on FAT drives: "Run 1.5" is stored there as "Run 1.5.ostro",
        // and the branch below takes the ending off again on the way back.
        if (!HasExperimentExtension(name)) name += u".ostro";
    } else if (HasExperimentExtension(name)) {
        StripExperimentExtension(name);
    }
    // CopyTree also returns false when the user declines to replace a file or the progress popup
    // stops the copy, so those end as kEntryCopyFailed too. An entry without an owner cannot copy.
    if (owner && owner->CopyTree(folder + name, source, false)) {
        status = kEntryDone;
        return true;
    }
    status = kEntryCopyFailed;
    return false;
}

bool FileBrowser::MoveTo(Volume* destination) {
    if (destination == file->GetVolume()) {
        status = kEntryOwnVolume;
        return false;
    }
    EnsureOpen();
    if (!file->GetHandle()) {
        status = kEntryNotAvailable;
        return false;
    }
    // The original is deleted only after CopyTo reports a whole copy. On failure the status CopyTo
    // set stays as the reason.
    if (!CopyTo(destination)) return false;
    Delete();
    status = kEntryDone;
    return true;
}

bool FileBrowser::Rename(const WString& newName) {
    WString folder;
    if (current) {
        EnsureOpen();
        folder = GetExperimentsFolder(true);
    } else {
        const WString full = file->GetName(true, false);
        // The +1 keeps the closing backslash, so the new name can be appended directly: "\a\b"
        // gives "\a\".
        folder = full.Left(full.ReverseFindChar(u'\\') + 1);
    }
    if (VolumeHasPath(file->GetVolume(), (folder + newName).c_str())) {
        ShowMessageOkF(GetUiText(texts::kTextAFileWithThe), newName.c_str());
        return false;
    }
    // A saved file keeps its experiment's name: a name the volume cannot hold whole (it would cut it) or
    // refuses changes neither, and the user hears why.
    Volume* v = file->GetVolume();
    const int limit = v && v->GetKind() == kVolumeKindFat ? kFatNameChars : kMaxNameChars;
    // The tests run left to right, so the file is asked to rename itself only after the name
    // passed the length limits. A current experiment without a file skips that step and changes
    // its name in the application alone.
    if (newName.IsEmpty() || newName.GetLength() > limit || (file->GetHandle() && !file->Rename(newName.c_str()))) {
        ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredSaving), newName.c_str());
        return false;
    }
    // Done last, once the file has its new name, because EnsureOpen builds the path from the
    // application's name.
    if (current) App().SetExperimentName(newName);
    return true;
}

// The reader works on this entry's own stream, which the entry keeps owning, so it must not
// outlive the entry. Nothing is opened here: an entry without a handle gives null, as does a
// failed Attach.
std::unique_ptr<FirmwareTaggedFile> FileBrowser::OpenTaggedFile() {
    if (!file->GetHandle()) return nullptr;
    file->Seek(0, false);
    auto reader = std::make_unique<FirmwareTaggedFile>();
    if (reader->Attach(file.get(), FirmwareTaggedFile::kModeRead, 0) != 0) return nullptr;
    return reader;
}

void FileBrowser::SetExpanded(bool on) {
    Volume* v = file->GetVolume();
    if (!v) return;
    const uint32_t kind = v->GetKind();
    if (kind != kVolumeKindRam && kind != kVolumeKindFlash && kind != kVolumeKindFat) return;
    // Headers are read only into an empty summary, so collapsing and expanding again costs no
    // second read. If reading yields nothing, the entry is still marked expanded and the next call
    // tries again.
    if (on && summary.empty()) {
        if (current) {
            // The switch acts outside this object, so it is on just for this write and goes off
            // before the result is looked at; left on, it would also affect later saves.
            SetHeadersOnlySave(true);
            RecordSink sink;
            const int result = sink.GetStore() ? App().WriteExperiment(sink) : -1;
            SetHeadersOnlySave(false);
            if (result == 0) {
                // The store is read back from its start.
                FirmwareTaggedFile* store = sink.GetStore();
                FileStream* stream = store->GetStream();
                store->FinishHeader();
                const uint32_t at = store->GetHeaderOffset();
                stream->Seek(at, false);
                auto reader = std::make_unique<FirmwareTaggedFile>();
                if (reader->Attach(stream, FirmwareTaggedFile::kModeRead, 0) == 0) {
                    // release() ends this function's ownership of the reader, which is the sink's
                    // from here on.
                    RecordSink readSink(reader.release());
                    readSink.CollectObjectHeaders(summary);
                }
            }
        } else if (std::unique_ptr<FirmwareTaggedFile> reader = OpenTaggedFile()) {
            RecordSink sink(reader.release());
            sink.CollectObjectHeaders(summary);
            file->Seek(0, false);
        }
    }
    expanded = on;
}

// The summary must be emptied first, since SetExpanded skips one that has content. A collapsed
// entry is only emptied and gets read at its next expansion.
void FileBrowser::RefreshSummary() {
    if (!current) return;
    if (expanded || !summary.empty()) {
        summary.clear();
        if (expanded) SetExpanded(true);
    }
}

// Items can be changed only in the current experiment, because RenameItem and DeleteItem work
// through the application, not on a stored file.
bool FileBrowser::CanRenameItem(uint32_t kind) const { return current && kind == kItemRun; }
bool FileBrowser::CanDeleteItem(uint32_t kind) const { return current && (kind == kItemRun || kind == kItemUserData); }

bool FileBrowser::RenameItem(int index, const WString& newName) {
    // The header's version field carries the item's kind here, as it does in DeleteItem and
    // GetItemKind.
    if (index < 0 || index >= GetItemCount() || !CanRenameItem(summary[size_t(index)].version)) return false;
    ObjectHeader& item = summary[size_t(index)];
    if (!App().RenameRunByName(int(item.version), item.name, newName)) return false;
    item.name = newName;
    return true;
}

bool FileBrowser::DeleteItem(int index) {
    if (index < 0 || index >= GetItemCount() || !CanDeleteItem(summary[size_t(index)].version)) return false;
    const uint32_t kind = summary[size_t(index)].version;
    // Kind and name are copied out because the row is looked up by them again after the deletion.
    // Only the first match is erased, and nothing is if the row has already gone.
    const WString name = summary[size_t(index)].name;
    if (!App().DeleteByName(int(kind), name)) return false;
    for (auto it = summary.begin(); it != summary.end(); ++it)
        if (it->version == kind && it->name.Compare(name.c_str()) == 0) {
            summary.erase(it);
            break;
        }
    return true;
}

bool FileBrowser::GetItem(int index, ObjectHeader& out) const {
    if (index < 0 || index >= GetItemCount()) return false;
    out = summary[size_t(index)];
    return true;
}

// ---- FileListRows

FileListRows::FileListRows(std::vector<FileBrowser>& entries, int start) : entries_(entries) {
    // A row is an entry index and an item index, with -1 marking the entry's own row. Two entries,
    // the first expanded with two items, give (0,-1), (0,0), (0,1), (1,-1), so start 2 means the
    // first entry's second item. The rows are a snapshot: expanding an entry later needs a new
    // object.
    for (size_t e = 0; e < entries.size(); ++e) {
        rows_.push_back({int(e), -1});
        if (entries[e].expanded)
            for (int i = 0; i < entries[e].GetItemCount(); ++i) rows_.push_back({int(e), i});
    }
    current_ = IsValid(start) ? start : -1;
}

// 0 means no valid row, 1 an entry's row and 2 an item's row.
int FileListRows::GetKind() const {
    if (!IsValid(current_)) return 0;
    return rows_[size_t(current_)].second < 0 ? 1 : 2;
}

FileBrowser& FileListRows::GetEntry() {
    const int e = GetEntryIndex();
    if (e >= 0) return entries_[size_t(e)];
    // Stands in when no row is selected, so that a reference can be returned at all. It is one
    // shared object without owner or file; callers should test GetKind first.
    static FileBrowser empty(false, nullptr);
    return empty;
}

bool FileListRows::GetItem(ObjectHeader& out) {
    if (GetKind() != 2) return false;
    return entries_[size_t(GetEntryIndex())].GetItem(GetItemIndex(), out);
}

int FileListRows::GetItemKind() {
    ObjectHeader item;
    return GetItem(item) ? int(item.version) : -1;
}

}  // namespace fw
