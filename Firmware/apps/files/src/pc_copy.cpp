// The simulator's copies of experiment files to and from the computer, through the host's file dialogs.
//
// A computer file is written as a whole new file that replaces the old one only once complete (a failed
// copy keeps the old file and is reported), and the folder copy asks before it replaces a file. A copy
// from the computer goes to a temporary entry first and replaces the destination only once it has been
// checked to be an experiment file.
#include <algorithm>

#include "fw/apps/data_files.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/host.h"
#include "fw/ui/popup.h"
#include "platform/context.h"
#include "platform/file.h"

namespace fw {

namespace {
constexpr uint16_t kPcPieceBytes = 1024;
constexpr int kPcPathChars = 512;
constexpr const char16_t* kPcFilter = u"Ostro Files (*.ostro)|*.ostro|";
constexpr const char16_t* kPcExtension = u"ostro";
constexpr int16_t kExperimentVersionTag = 0;
// The checked copy is made under this name in the destination's folder.
constexpr const char16_t* kCheckedCopyName = u"~incoming";
const char kFolderKey = 0;
constexpr uint32_t kRecordHeaderBytes = 5;

// The folder chosen last for copying every file, for the whole run of the program.
std::u16string& RememberedFolder() { return platform::ContextState<std::u16string>(&kFolderKey); }

std::filesystem::path PcPath(const std::u16string& text) {
    return std::filesystem::path(text.substr(0, kPcPathChars - 1));
}
}  // namespace

ExperimentCheck CheckExperimentFile(FileStream& file) {
    file.Seek(0, false);
    FirmwareTaggedFile reader;
    // Only a file too short for a record header goes without a word; any other that is no record is
    // named as not an experiment.
    if (reader.Attach(&file, FirmwareTaggedFile::kModeRead, 0) != 0) {
        const bool tooShort = file.GetSize() < kRecordHeaderBytes;
        file.Seek(0, false);
        return tooShort ? ExperimentCheck::TooShort : ExperimentCheck::NotExperiment;
    }
    uint32_t version = 0;
    const bool valid = reader.ReadHandle(kExperimentVersionTag, &version) == 0;
    file.Seek(0, false);
    return valid ? ExperimentCheck::Valid : ExperimentCheck::NotExperiment;
}

bool FileBrowser::CopyToPcFile(const std::filesystem::path& path) {
    EnsureOpen();
    if (!file->GetHandle()) {
        status = kEntryNotAvailable;
        return false;
    }
    platform::Result result;
    platform::AtomicFile out = platform::AtomicFile::Create(path, &result);
    if (!out.IsOpen()) {
        status = kEntryNotAvailable;
        return false;
    }
    uint8_t buffer[kPcPieceBytes];
    uint32_t at = 0;
    for (;;) {
        uint16_t got = 0;
        if (!file->ReadAt(buffer, kPcPieceBytes, &at, &got)) {
            status = kEntryPcReadFailed;
            return false;
        }
        if (got && out.Stream().Write(buffer, got) != got) {
            status = kEntryPcReadFailed + kEntryPcStreamError;
            return false;
        }
        if (got < kPcPieceBytes) break;
    }
    if (!out.Commit().ok()) {
        status = kEntryPcReadFailed + kEntryPcStreamError;
        return false;
    }
    status = kEntryDone;
    return true;
}

void DataFilesApp::CopyExperimentToPc() {
    FileListRows rows(entries, selectedRow);
    FirmwareHost& host = Host();
    if (rows.GetKind() != 0) {
        FileBrowser& entry = rows.GetEntry();
        std::u16string name = entry.GetName().ToU16();
        if (!host.ChoosePcFile(true, GetUiText(texts::kTextCopyToDiskSimulator), kPcFilter, kPcExtension, &name))
            return;
        if (!entry.CopyToPcFile(PcPath(name)) && entry.status > 255)
            ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredCopying), entry.GetName().c_str());
        return;
    }
    if (!SelectedVolume()) return;
    std::u16string folder = RememberedFolder();
    if (!host.ChoosePcFolder(GetUiText(texts::kTextSelectAFolderTo), &folder)) return;
    folder = folder.substr(0, kPcPathChars - 1);
    RememberedFolder() = folder;
    for (FileBrowser& entry : entries) {
        const WString fileName = entry.GetName() + u".ostro";
        const std::filesystem::path path = PcPath(folder) / std::filesystem::path(fileName.ToU16());
        if (!entry.IsSaved()) {
            entry.status = kEntryNotAvailable;
            continue;
        }
        std::error_code ec;
        if (std::filesystem::exists(path, ec) &&
            ShowMessageF(GetUiText(texts::kTextReplaceTheFileNamed), fileName.c_str()) != kButtonOk)
            continue;
        if (!entry.CopyToPcFile(path) && entry.status > 255)
            ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredCopying), entry.GetName().c_str());
    }
}

void DataFilesApp::CopyExperimentFromPc() {
    std::u16string chosen;
    if (!Host().ChoosePcFile(false, GetUiText(texts::kTextCopyFromDiskSimulator), kPcFilter, kPcExtension, &chosen))
        return;
    platform::FileError error = platform::FileError::None;
    platform::File in = platform::File::Open(PcPath(chosen), platform::FileAccess::Read,
                                             platform::FileDisposition::OpenExisting, platform::ShareRead, &error);
    if (!in.IsOpen()) return;
    Volume* v = SelectedVolume();
    if (!v) return;
    // The file's title cut before its last point.
    WString name(std::filesystem::path(chosen).filename().u16string());
    name = name.Left(kMaxNameChars);  // the dialog's title buffer
    StripExperimentExtension(name);
    const WString folder = u"\\\\" + v->GetName() + GetExperimentsFolder(true, v);
    const WString target = folder + name;
    if (PathExists(target.c_str()) &&
        ShowMessageF(GetUiText(texts::kTextReplaceTheFileNamed), name.c_str()) != kButtonOk)
        return;

    FileStream copy;
    const WString incoming = folder + kCheckedCopyName;
    if (!copy.Create(incoming.c_str(), kExperimentEntryType, 0xFFFFFFFF, true)) return;
    uint8_t buffer[kPcPieceBytes];
    bool written = true;
    for (;;) {
        const int64_t got = in.Read(buffer, kPcPieceBytes);
        if (got < 0) {
            written = false;
            break;
        }
        if (got > 0 && !copy.Write(buffer, uint16_t(got))) {
            written = false;
            break;
        }
        if (got < kPcPieceBytes) break;
    }
    // The flash disk learns a file's size only when told.
    if (v->GetKind() == kVolumeKindFlash) copy.SetSize(copy.GetPosition());
    const ExperimentCheck check = written ? CheckExperimentFile(copy) : ExperimentCheck::NotExperiment;
    if (!written || check != ExperimentCheck::Valid) {
        copy.Close(true);
        if (!written)
            ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredCopying), name.c_str());
        else if (check == ExperimentCheck::NotExperiment)
            ShowMessageOkF(GetUiText(texts::kTextIsNotAValid), name.c_str());
        return;
    }
    // Only a checked copy replaces the destination. The flash disk renames nothing: there the checked
    // copy is copied once more under its name.
    FileStream old;
    if (old.Open(target.c_str())) old.Delete(false);
    bool placed = copy.Rename(name.c_str());
    copy.Close();
    if (!placed) {
        placed = CopyTree(target, incoming, false);
        DeletePath(incoming.c_str());
    }
    if (!placed) {
        DeletePath(target.c_str());
        ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredCopying), name.c_str());
        return;
    }
    const int row = selectedRow;
    RebuildFileList();
    SelectRow(row, true);
    Repaint();
}

}  // namespace fw
