// The Data Files app: the file manager for experiment files on the RAM and flash disks, USB drives and
// connected units, with copies and moves between volumes, whole-device backup and restore on a USB
// drive, firmware and datasheet updates from one, and copies to and from the computer.
//
// `FileBrowser` is one experiment file of the list (its open file travels with it when the list grows),
// with its expandable summary; `FileListRows` flattens the entries and their summaries into rows.
// `DataFilesApp` is the window: a row of volume cells, a status line and the list.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "fw/string/wstring.h"
#include "fw/ui/experiment.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

namespace fw {

class DataFilesApp;
class ProgressPopup;
class TextEditControl;

// Entry statuses: above 255 is a failure the app reports.
inline constexpr uint32_t kEntryDone = 0, kEntryOwnVolume = 2, kEntryNotAvailable = 257, kEntryCopyFailed = 512,
                          kEntryDeleteFailed = 512, kEntryPcReadFailed = 0x1000, kEntryPcStreamError = 0x20;
// Summary item kinds.
inline constexpr uint32_t kItemSensor = 0, kItemUserData = 1, kItemCalculation = 2, kItemRun = 3;
// The file type of experiment files.
inline constexpr uint32_t kExperimentEntryType = 5;
// How deep a walk over a drive goes (scan, copy, size, tree): a file system with a loop in its folders
// (a damaged stick) ends there instead of recursing without end.
inline constexpr int kMaxFolderDepth = 16;

// "%d KB" under 1000 KB (1 for less than one), else "%s MB" with one decimal.
WString FormatFileSize(uint32_t bytes);
// "\" on USB storage, else the experiments folder of the RAM and flash disks (with its separator when asked).
WString GetExperimentsFolder(bool withSeparator, Volume* volume);
// The text after the last "." is "ostro" in any case.
bool HasExperimentExtension(const WString& name);
void StripExperimentExtension(WString& name);

// What a file is, read from its first byte: an experiment (it starts with the version field every saved
// experiment starts with), too short to be a tagged record, or a record that is no experiment.
enum class ExperimentCheck { Valid, TooShort, NotExperiment };
ExperimentCheck CheckExperimentFile(FileStream& file);

class FileBrowser {
public:
    FileBrowser(bool current, DataFilesApp* owner);
    FileBrowser(FileBrowser&&) noexcept;
    FileBrowser& operator=(FileBrowser&&) noexcept;
    ~FileBrowser();

    bool Open(Volume* volume, const WString& path);
    void EnsureOpen();
    bool IsSaved();
    bool IsCurrent() const { return current; }
    WString GetName();
    WString GetSizeText();
    WString GetDateText();
    uint16_t GetIcon() const;
    uint32_t GetSize();
    bool Delete();
    bool CopyTo(Volume* destination);
    bool MoveTo(Volume* destination);
    // False when the name is taken or the volume refused it (the user has been told).
    bool Rename(const WString& newName);
    // A reader on the file from its first byte (the caller owns it); none for a closed or short file.
    std::unique_ptr<FirmwareTaggedFile> OpenTaggedFile();
    void SetExpanded(bool on);
    bool IsExpanded() const { return expanded; }
    void RefreshSummary();
    bool CanRenameItem(uint32_t kind) const;
    bool CanDeleteItem(uint32_t kind) const;
    bool RenameItem(int index, const WString& newName);
    bool DeleteItem(int index);
    int GetItemCount() const { return int(summary.size()); }
    bool GetItem(int index, ObjectHeader& out) const;
    // Writes the file into a computer file (platform::AtomicFile underneath: a failure keeps the old one).
    bool CopyToPcFile(const std::filesystem::path& path);
    Volume* GetVolume() const { return file->GetVolume(); }
    FileStream& Stream() { return *file; }

    bool expanded = false;
    std::vector<ObjectHeader> summary;
    std::unique_ptr<FileStream> file;
    bool current = false;
    uint32_t status = kEntryDone;
    DataFilesApp* owner = nullptr;
};

class FileListRows {
public:
    FileListRows(std::vector<FileBrowser>& entries, int start);

    int GetCount() const { return int(rows_.size()); }
    bool IsValid(int i) const { return i >= 0 && i < GetCount(); }
    void Select(int i) {
        if (IsValid(i)) current_ = i;
    }
    int GetCurrent() const { return current_; }
    // 0 no current row, 1 file row, 2 item row.
    int GetKind() const;
    int GetEntryIndex() const { return IsValid(current_) ? rows_[size_t(current_)].first : -1; }
    int GetItemIndex() const { return IsValid(current_) ? rows_[size_t(current_)].second : -1; }
    FileBrowser& GetEntry();
    bool GetItem(ObjectHeader& out);
    int GetItemKind();

private:
    std::vector<std::pair<int, int>> rows_;
    int current_ = -1;
    std::vector<FileBrowser>& entries_;
};

// The versions the installed FPGA core and firmware have (1.00 and 1.44 as major x 256 + minor), and the
// battery level an upgrade needs off the mains.
inline constexpr int kInstalledFpgaVersion = 256, kInstalledFirmwareVersion = 300, kUpgradeBatteryLevel = 7400;

// Menu ids of the window.
enum : uint16_t {
    kFilesOpen = 1,
    kFilesSave = 2,
    kFilesDelete = 3,
    kFilesMenu = 4,
    kFilesNew = 5,
    kFilesSaveAs = 6,
    kFilesCopy = 7,
    kFilesMove = 8,
    kFilesRename = 9,
    kFilesMoveAll = 10,
    kFilesCopyAll = 11,
    kFilesBackup = 12,
    kFilesRestore = 13,
    kFilesUpgrade = 14,
    kFilesToPc = 15,
    kFilesFromPc = 16,
    kFilesOk = 17,
    kFilesCancel = 18,
};
enum : int {
    kCopyModeNone = 0,
    kCopyModeMoveOne = 1,
    kCopyModeMoveAll = 2,
    kCopyModeCopyOne = 3,
    kCopyModeCopyAll = 4
};

class DataFilesApp : public GuiWindow {
public:
    static constexpr int kCellWidth = 64;
    static constexpr uint16_t kRenameEditorId = 10;
    static constexpr uint32_t kStatusPauseMs = 300;

    DataFilesApp();
    ~DataFilesApp() override;

    bool OnCreate() override;
    bool OnActivate() override;
    bool OnDeactivate() override;
    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnKeyChord(uint16_t last, uint16_t previous, uint16_t first) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool CanLeaveFocus() override;
    void OnSamplingStarted() override { RefreshCurrentExperiment(); }
    void OnRunsChanged() override { RefreshCurrentExperiment(); }
    void OnSensorAttached() override { RefreshCurrentExperiment(); }
    void OnSensorDetached(uint32_t) override { RefreshCurrentExperiment(); }
    bool OnStorageAttached() override;
    bool OnStorageDetached() override;
    void SetRect(const GuiRect& r) override;

    void RebuildVolumeList();
    void RebuildFileList();
    void ScanUsbFolder(FileStream& folder, bool extensionRequired, int depth = 0);
    void SelectVolume(int i, bool repaint);
    void SelectRow(int i, bool repaint);
    void SelectDestination(int i);
    void UpdateMenus();
    void ShowStatus(const WString& text, bool pause);
    void BeginCopyMove(int mode);
    void FinishCopyMove(bool ok);
    void BeginRename();
    void FinishRename(bool accept);
    void DeleteSelection();
    void OpenSelection();
    void SaveAs();
    void NewExperiment(bool ask);
    void RefreshCurrentExperiment();

    // Copies a file, or a folder's tree when recursive, asking before it replaces a file; the progress
    // popup advances and its cancel ends the copy. True only when everything was copied.
    bool CopyTree(const WString& destination, const WString& source, bool recursive, int depth = 0);
    // The bytes of every file under the path; 0 when it does not open.
    uint32_t FolderSize(const WString& path, int depth = 0);

    bool BackupToUsb(bool ask);
    bool RestoreFromUsb(bool ask);
    bool UpgradeFirmwareFromUsb(bool force);
    bool UpdateDatasheetsFromUsb();
    void CopyExperimentToPc();
    void CopyExperimentFromPc();

    // Geometry.
    int VisibleRowCount() const;
    int LastVisibleRow() const { return topRow + VisibleRowCount() - 1; }
    int RowAtPoint(int x, int y) const;
    int VolumeAtPoint(int x, int y) const;
    std::vector<GuiRect> GetVolumeCells() const;
    // Row kind 1 file (three columns), 2 item (two).
    std::vector<GuiRect> GetRowColumns(int kind, const GuiRect& row) const;
    GuiRect GetSelectedRowRect() const;
    uint16_t GetModeIcon() const;
    WString GetModePrompt() const;

    // The firmware upgrade table the boot loader takes the loaded images from: each loaded image's four
    // descriptor words at 16 (power manager), 32 (FPGA core) and 48 (firmware), the upgrade stamp at 80.
    static constexpr int kUpgradeTableBytes = 84;
    uint8_t upgradeTable[kUpgradeTableBytes] = {};

    std::unique_ptr<GuiMenu> mainMenu;
    int32_t focusArea = 1;  // 1 the list, 0 the volume row
    WString statusText;
    int32_t mode = kCopyModeNone;
    GuiRect volumeRect;
    std::vector<Volume*> volumes;
    int selectedVolume = 0;
    int destination = -1;
    GuiRect statusRect;
    int topRow = 0;
    int selectedRow = 0;
    GuiRect listRect;
    std::vector<FileBrowser> entries;
    TextEditControl* renameEditor = nullptr;
    std::unique_ptr<GuiMenu> copyMoveMenu;
    bool opening = false;
    ProgressPopup* progress = nullptr;
    int rowHeight = 16;

private:
    void Repaint();
    void DrawVolumeRow();
    void DrawStatusLine();
    void DrawFileList();
    void DrawRow(int row, const GuiRect& r, FileListRows& rows);
    void DrawFocusFrame();
    void Expand(FileBrowser& entry, bool on);
    Volume* SelectedVolume() const;
    // Runs a copy or move over the entries with its popup; false when the popup could not be made.
    bool RunCopyMove();
    bool CopyTreeAt(const WString& destination, const WString& source, bool recursive, int depth);
};

// The data-files tree of every volume in a list popup (a service chord).
void ListFileTree(FileStream& folder, int depth, GuiStringList& list);
void ShowFileTree();

// Registers the window and its services with the application core.
void RegisterDataFilesApp();

}  // namespace fw
