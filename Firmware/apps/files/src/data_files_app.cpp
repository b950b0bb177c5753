// The Data Files window: the volume row, the status line and the list of experiment files, their
// navigation, menus, copies and moves, renames, deletes, opening and saving.
#include <algorithm>
#include <cstring>

#include "fw/apps/data_files.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/file_save.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/usb_spectrometer.h"
#include "fw/ui/app.h"
#include "fw/ui/chords.h"
#include "fw/ui/experiment.h"
#include "fw/ui/popup.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {
constexpr uint16_t kBackupIcon = 1199;
constexpr uint16_t kRenameStyle = kEditFramed | kEditSingleLine;  // 9
constexpr int16_t kRenameFont = 1;
constexpr uint16_t kArabic = 3073;
constexpr int kItemIndent = 15;
constexpr int kIconWidth = 16;
constexpr int kIconTextInset = 18;
// Set in an icon number to draw the glyph that AddUserGlyph stored under that number; see DrawRow.
constexpr uint16_t kUserGlyphBit = 0x8000;

bool Arabic() { return LanguageId() == kArabic; }

// Grows a rectangle by n pixels on each side: {10, 10, 20, 20} by 1 becomes {9, 9, 22, 22}. The
// frames are drawn this way so that they lie outside the content.
GuiRect Outset(const GuiRect& r, int n) {
    return {int16_t(r.x - n), int16_t(r.y - n), int16_t(r.width + 2 * n), int16_t(r.height + 2 * n)};
}

// Run after an experiment has been opened or started, when a spectrometer that is still connected
// needs its sensor in the new experiment.
void ReattachSpectrometer() {
    if (UsbSpectrometer* s = CurrentSpectrometer()) s->AttachSensor();
}
}  // namespace

DataFilesApp::DataFilesApp() { focusMode = 2; }

DataFilesApp::~DataFilesApp() {
    if (renameEditor) DeleteTextEdit(renameEditor);
    renameEditor = nullptr;
    // The menus are the window's own members; the base must not delete the one it shows.
    menu = nullptr;
}

// Builds two menus, the normal one and the OK/Cancel pair for choosing a destination, and shows
// one of them through `menu`. The Files submenu starts empty; UpdateMenus fills it to suit the
// selection.
bool DataFilesApp::OnCreate() {
    mainMenu = std::make_unique<GuiMenu>();
    mainMenu->AddItem(kFilesOpen, GetUiText(texts::kTextOpen));
    mainMenu->AddItem(kFilesSave, GetUiText(texts::kTextSave));
    mainMenu->AddItem(kFilesDelete, GetUiText(texts::kTextDelete));
    mainMenu->AddSubmenu(kFilesMenu, GetUiText(texts::kTextFiles), new GuiMenu);
    copyMoveMenu = std::make_unique<GuiMenu>();
    copyMoveMenu->AddItem(kFilesOk, GetUiText(texts::kTextOk));
    copyMoveMenu->AddItem(kFilesCancel, GetUiText(texts::kTextCancel));
    menu = mainMenu.get();
    // The factory creates the window on its rectangle without a SetRect.
    SetRect(rect);
    return true;
}

// The order matters: the file list is read from the selected volume, and the row is chosen from
// that list. UpdateMenus is called again because SelectRow returns early when the list is empty
// and would leave the old menu standing.
bool DataFilesApp::OnActivate() {
    RebuildVolumeList();
    RebuildFileList();
    SelectRow(0, false);
    UpdateMenus();
    return true;
}

bool DataFilesApp::OnDeactivate() {
    const bool leaves = GuiWindow::OnDeactivate();
    // A hidden window hears of no stick going: it keeps no file open and no volume until it is shown again.
    if (leaves) {
        // The entries go first, since they refer to the volumes and may hold files open on them.
        // OnActivate builds both lists anew.
        entries.clear();
        volumes.clear();
    }
    return leaves;
}

// Stacks the volume row, the status line and the list, and cuts the list to whole rows. With a
// 12-pixel font and a client height of 240, the status line starts at 36, the list at 58, and the
// 178 pixels left hold 14 rows, so the list is 168 high.
void DataFilesApp::SetRect(const GuiRect& r) {
    GuiWindow::SetRect(r);
    const int w = client.width, h = client.height;
    const int fh = canvas.GetFontHeight();
    // The row height is a divisor here and in VisibleRowCount, so it must not be 0.
    rowHeight = std::max<int>(1, ScreenCanvas().GetFontHeight());
    volumeRect = {4, 4, int16_t(w - 8), int16_t(fh + 19)};
    statusRect = {4, int16_t(4 + (fh + 19) + 1), int16_t(w - 8), int16_t(fh + 10)};
    const int listY = statusRect.y + statusRect.height;
    const int rows = std::max(0, (4 + (h - 8) - listY) / rowHeight);
    listRect = {4, int16_t(listY), int16_t(w - 8), int16_t(rowHeight * rows)};
}

// Posts an event instead of drawing, so the picture changes once the current handler is done. Code
// that blocks must draw by itself, as ShowStatus does.
void DataFilesApp::Repaint() { Kernel().events.Post(kEventRepaint, 0, 0); }

// The index can be -1 or point past a list that has become shorter; both give null, which callers
// have to expect.
Volume* DataFilesApp::SelectedVolume() const {
    return selectedVolume >= 0 && size_t(selectedVolume) < volumes.size() ? volumes[size_t(selectedVolume)] : nullptr;
}

// ---- geometry

int DataFilesApp::VisibleRowCount() const { return listRect.height / rowHeight; }

// Returns a row by position, even one below the last entry, so callers check it with IsValid. The
// hit area is as high as the font, and a gap between rows belongs to none.
int DataFilesApp::RowAtPoint(int x, int y) const {
    const int fh = canvas.GetFontHeight();
    for (int row = topRow; row <= LastVisibleRow(); ++row) {
        const int top = listRect.y + (row - topRow) * rowHeight;
        if (x >= listRect.x && x < listRect.x + listRect.width && y >= top && y < top + fh) return row;
    }
    return -1;
}

int DataFilesApp::VolumeAtPoint(int x, int y) const {
    const std::vector<GuiRect> cells = GetVolumeCells();
    for (size_t i = 0; i < cells.size(); ++i)
        if (Inside(cells[i], x, y)) return int(i);
    return -1;
}

// Cells stand in the order of `volumes`, so a cell's index is the volume's index. In Arabic the
// first one lies at the right edge and the others follow to its left.
std::vector<GuiRect> DataFilesApp::GetVolumeCells() const {
    std::vector<GuiRect> cells;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const int x =
            Arabic() ? volumeRect.x + volumeRect.width - kCellWidth * int(i + 1) : volumeRect.x + kCellWidth * int(i);
        cells.push_back({int16_t(x), volumeRect.y, int16_t(kCellWidth), volumeRect.height});
    }
    return cells;
}

// The order of the columns is the same in both directions, and just their places are mirrored, so
// callers use index 0 for the name everywhere. A file row of 232 pixels splits into 116, 34 and
// 81, rounded down; an item row is indented by 15 and has two halves of 101.
std::vector<GuiRect> DataFilesApp::GetRowColumns(int kind, const GuiRect& r) const {
    const bool arabic = Arabic();
    if (kind == 1) {
        const int wn = int(r.width * 0.5), ws = int(r.width * 0.15), wd = int(r.width * 0.35);
        if (!arabic)
            return {{r.x, r.y, int16_t(wn), r.height},
                    {int16_t(r.x + wn), r.y, int16_t(ws), r.height},
                    {int16_t(r.x + wn + ws), r.y, int16_t(wd), r.height}};
        const int right = r.x + r.width;
        return {{int16_t(right - wn), r.y, int16_t(wn), r.height},
                {int16_t(right - wn - ws), r.y, int16_t(ws), r.height},
                {int16_t(right - wn - ws - wd), r.y, int16_t(wd), r.height}};
    }
    const int half = r.width / 2 - kItemIndent;
    if (!arabic)
        return {{int16_t(r.x + kItemIndent), r.y, int16_t(half), r.height},
                {int16_t(r.x + kItemIndent + half), r.y, int16_t(half), r.height}};
    return {{int16_t(r.x + r.width - kItemIndent - half), r.y, int16_t(half), r.height},
            {r.x, r.y, int16_t(half), r.height}};
}

GuiRect DataFilesApp::GetSelectedRowRect() const {
    // Without a selection the height is 0, so nothing drawn into this rectangle shows.
    if (selectedRow < 0) return {listRect.x, listRect.y, listRect.width, 0};
    return {listRect.x, int16_t(listRect.y + (selectedRow - topRow) * rowHeight), listRect.width, int16_t(rowHeight)};
}

uint16_t DataFilesApp::GetModeIcon() const {
    switch (mode) {
        case kCopyModeMoveOne: return 1067;
        case kCopyModeMoveAll: return 1066;
        case kCopyModeCopyOne: return 1064;
        case kCopyModeCopyAll: return 1065;
        default: return 0;
    }
}

WString DataFilesApp::GetModePrompt() const {
    switch (mode) {
        case kCopyModeMoveOne: return WString(GetUiText(texts::kTextSelectADestinationTo));
        case kCopyModeMoveAll: return WString(GetUiText(texts::kTextSelectADestinationTo429));
        case kCopyModeCopyOne: return WString(GetUiText(texts::kTextSelectADestinationTo430));
        case kCopyModeCopyAll: return WString(GetUiText(texts::kTextSelectADestinationTo431));
        default: return WString();
    }
}

// ---- lists

void DataFilesApp::RebuildVolumeList() {
    // Indexes into the old list mean nothing in the new one, so the selection returns to the first
    // volume and the destination is cleared.
    volumes = Volumes();
    selectedVolume = 0;
    destination = -1;
}

// Reads the selected volume's experiments into `entries`. A FAT volume is searched with its
// subfolders, others just in the one folder. On volume 0 the open experiment is left out of the
// search and put in front afterwards, so it is row 0 there whether saved or not; SaveAs,
// OnMenuCommand and RefreshCurrentExperiment count on that.
void DataFilesApp::RebuildFileList() {
    entries.clear();
    Volume* v = SelectedVolume();
    if (v && v->GetKind() == kVolumeKindFat) {
        ShowStatus(WString(GetUiText(texts::kTextBuildingExperimentList)), true);
        FileStream root;
        if (root.Open((u"\\\\" + v->GetName() + GetExperimentsFolder(false, v)).c_str())) ScanUsbFolder(root, true);
        ShowStatus(WString(), true);
    } else if (v) {
        FileStream folder;
        const WString prefix = u"\\\\" + v->GetName() + GetExperimentsFolder(false);
        if (folder.Open(prefix.c_str())) {
            VolumeFindState state;
            while (folder.FindNext(&state)) {
                if (selectedVolume == 0 && state.name.Compare(App().GetExperimentName().c_str()) == 0) continue;
                // New entries go in at the front, so the list runs opposite to the folder's order.
                // The entry is opened after the insertion, in its final place.
                entries.insert(entries.begin(), FileBrowser(false, this));
                entries.front().Open(v, prefix + u"\\" + state.name);
            }
        }
    }
    if (v && selectedVolume == 0) {
        entries.insert(entries.begin(), FileBrowser(true, this));
        FileBrowser& current = entries.front();
        if (!current.Open(v, GetExperimentsFolder(true) + App().GetExperimentName())) {
            // Not saved yet: the entry still belongs to the RAM volume.
            current.file->Open((u"\\\\" + v->GetName()).c_str());
            current.file->Close();
        }
    }
    // Chooses the first row without touching the menus or the screen. Callers that want no
    // selection have to set it to -1 after this call.
    topRow = 0;
    selectedRow = entries.empty() ? -1 : 0;
}

// Goes through a folder and its subfolders. Files need an experiment extension, except those
// directly in a folder named "experiments". Names that begin with a dot are skipped, as are
// folders that begin with an underscore or have "OstroBackup" in their name.
void DataFilesApp::ScanUsbFolder(FileStream& folder, bool extensionRequired, int depth) {
    // Each level keeps its folder open while the next is read, so the limit bounds both the stack
    // and the open streams.
    if (depth > kMaxFolderDepth) return;
    const WString prefix = folder.GetVolume() ? folder.GetName(true, true) + u"\\" : WString(u"\\\\");
    // The root's full name is the bare backslash: no second separator.
    const WString base = prefix.GetLength() > 1 && prefix[prefix.GetLength() - 2] == u'\\'
                             ? prefix.Left(prefix.GetLength() - 1)
                             : prefix;
    VolumeFindState state;
    while (folder.FindNext(&state)) {
        const WString name = state.name;
        if (name.GetLength() > 0 && name[0] == u'.') continue;
        if (state.type == kEntryTypeFolder) {
            if (name.Find(u"OstroBackup") >= 0 || (name.GetLength() > 0 && name[0] == u'_')) continue;
            FileStream sub;
            // The name test is made anew for each subfolder: a folder below "experiments" asks for
            // the extension again unless it has that name too.
            if (sub.Open((base + name).c_str())) ScanUsbFolder(sub, name.Compare(u"experiments") != 0, depth + 1);
            continue;
        }
        if (extensionRequired && !HasExperimentExtension(name)) continue;
        if (selectedVolume == 0 && name.Compare(App().GetExperimentName().c_str()) == 0) continue;
        entries.insert(entries.begin(), FileBrowser(false, this));
        entries.front().Open(SelectedVolume(), base + name);
    }
}

// ---- selection

void DataFilesApp::SelectRow(int i, bool repaint) {
    // A negative index clears the selection and hands the focus to the volume row, so stepping up
    // from row 0 leaves the list and stepping down from -1 enters it. An index past the end
    // changes nothing, not even the menus.
    FileListRows rows(entries, selectedRow);
    if (i < 0) {
        selectedRow = -1;
        focusArea = 0;
        topRow = 0;
    } else if (rows.IsValid(i)) {
        focusArea = 1;
        selectedRow = i;
        if (topRow >= i) topRow = i;
        // Scrolls just far enough. With 14 visible rows from 0 to 13, choosing row 14 sets topRow
        // to 14 - 14 + 1 = 1, which puts it on the last line.
        if (LastVisibleRow() < i) topRow = i - VisibleRowCount() + 1;
    } else {
        return;
    }
    if (repaint) Repaint();
    UpdateMenus();
}

void DataFilesApp::SelectVolume(int i, bool repaint) {
    if (i == selectedVolume) return;
    const int count = int(volumes.size());
    // The empty list is handled apart because clamp needs an upper bound that is not below the
    // lower one.
    i = count == 0 ? -1 : std::clamp(i, 0, count - 1);
    selectedVolume = i;
    focusArea = 0;
    RebuildFileList();
    // RebuildFileList has just chosen row 0. The focus stays in the volume row here, so that
    // choice is taken back before the menus are built.
    selectedRow = -1;
    topRow = 0;
    UpdateMenus();
    if (repaint) Repaint();
}

void DataFilesApp::SelectDestination(int i) {
    if (i == destination) return;
    const int count = int(volumes.size());
    i = count == 0 ? -1 : std::clamp(i, 0, count - 1);
    destination = i;
    Repaint();
}

// With `pause` the line is drawn at once and kept up for a moment. Callers use this before long
// work, during which a posted repaint would not be handled. Without it the text is stored and
// appears at the next drawing.
void DataFilesApp::ShowStatus(const WString& text, bool pause) {
    statusText = text;
    if (!pause) return;
    if (CurrentWindow() == this) {
        DrawStatusLine();
        DrawFocusFrame();
    }
    SleepMs(kStatusPauseMs);
}

// ---- menus

void DataFilesApp::UpdateMenus() {
    // Rebuilds the Files submenu for what is selected: nothing (kind 0), a file (1) or an item
    // inside a file (2). It starts from an empty submenu and cleared flags, so nothing is left
    // from the last selection. Anything that changes the selection, the entries or the volumes has
    // to be followed by this call.
    if (!mainMenu) return;
    GuiMenu* files = mainMenu->FindSubmenu(kFilesMenu);
    if (!files) return;
    files->Clear();
    FileListRows rows(entries, selectedRow);
    const char16_t* toPc = GetUiText(texts::kTextCopyToDiskSimulator);
    const char16_t* fromPc = GetUiText(texts::kTextCopyFromDiskSimulator);
    const int kind = rows.GetKind();
    // Without a selection the command applies to the whole list, as DeleteSelection does for the
    // same kind, so the label has to say so.
    mainMenu->SetItemText(kFilesDelete, GetUiText(kind == 0 ? texts::kTextDeleteAll : texts::kTextDelete));
    mainMenu->ClearItemFlags(kFilesSave, kItemDisabled);
    mainMenu->ClearItemFlags(kFilesDelete, kItemDisabled);
    files->AddItem(kFilesNew, GetUiText(texts::kTextNewFile));
    if (kind == 0) {
        mainMenu->SetItemFlags(kFilesOpen, kItemDisabled);
        if (std::any_of(entries.begin(), entries.end(), [](FileBrowser& e) { return e.IsSaved(); })) {
            files->AddItem(kFilesMoveAll, GetUiText(texts::kTextMoveAllFiles));
            files->AddItem(kFilesCopyAll, GetUiText(texts::kTextCopyAllFiles));
            files->AddItem(kFilesToPc, toPc);
        }
        files->AddItem(kFilesFromPc, fromPc);
    } else if (kind == 1) {
        FileBrowser& entry = rows.GetEntry();
        Volume* v = SelectedVolume();
        const bool local = v && (v->GetKind() == kVolumeKindRam || v->GetKind() == kVolumeKindFlash);
        // Files can be opened from the RAM and flash volumes; for other kinds the command is
        // disabled and the file has to be copied first.
        if (local)
            mainMenu->ClearItemFlags(kFilesOpen, kItemDisabled);
        else
            mainMenu->SetItemFlags(kFilesOpen, kItemDisabled);
        if (entry.IsCurrent()) {
            files->AddItem(kFilesSaveAs, GetUiText(texts::kTextSaveAs));
            // An experiment that was never saved has no file to copy, so the command waits for the
            // first save.
            if (entry.IsSaved()) files->AddItem(kFilesCopy, GetUiText(texts::kTextCopyFile));
            files->AddItem(kFilesRename, GetUiText(texts::kTextRename));
        } else {
            files->AddItem(kFilesMove, GetUiText(texts::kTextMoveFile));
            files->AddItem(kFilesCopy, GetUiText(texts::kTextCopyFile));
            if (selectedVolume == 0) files->AddItem(kFilesRename, GetUiText(texts::kTextRename));
        }
        if (entry.IsSaved()) files->AddItem(kFilesToPc, toPc);
        files->AddItem(kFilesFromPc, fromPc);
    } else {
        mainMenu->SetItemFlags(kFilesOpen, kItemDisabled);
        FileBrowser& entry = rows.GetEntry();
        const int itemKind = rows.GetItemKind();
        if (!entry.CanDeleteItem(uint32_t(itemKind))) mainMenu->SetItemFlags(kFilesDelete, kItemDisabled);
        if (entry.CanRenameItem(uint32_t(itemKind))) files->AddItem(kFilesRename, GetUiText(texts::kTextRename));
        files->AddItem(kFilesFromPc, fromPc);
    }
    // The drive is looked up at each rebuild, so the attach and detach handlers bring these
    // commands in and out. The upgrade also needs the OstroFirmware folder on the drive.
    if (Volume* drive = GetUsbDriveVolume(0)) {
        files->AddItem(kFilesBackup, GetUiText(texts::kTextBackupOstro), kBackupIcon);
        files->AddItem(kFilesRestore, GetUiText(texts::kTextRestoreOstro), kBackupIcon);
        if (PathExists((u"\\\\" + drive->GetName() + u"\\OstroFirmware").c_str()))
            files->AddItem(kFilesUpgrade, GetUiText(texts::kTextUpgradeOstroFirmware467));
    }
    if (CurrentWindow() == this) App().RedrawSoftKeyBar();
}

bool DataFilesApp::OnMenuCommand(uint16_t id, bool) {
    switch (id) {
        case kFilesOpen: OpenSelection(); break;
        case kFilesSave:
            // Drawn with a pause, because the save blocks and the message would otherwise not show
            // before it is over.
            ShowStatus(WString(GetUiText(texts::kTextSavingTheCurrentExperiment)), true);
            App().SaveExperiment(false, true);
            ShowStatus(WString(), false);
            // The entries are opened again: the save put a new file in the old one's place, whose size and
            // date the list shows.
            RebuildFileList();
            SelectRow(0, false);
            UpdateMenus();
            Repaint();
            break;
        case kFilesDelete: DeleteSelection(); break;
        case kFilesNew: NewExperiment(true); break;
        case kFilesSaveAs: SaveAs(); break;
        case kFilesCopy: BeginCopyMove(kCopyModeCopyOne); break;
        case kFilesMove: BeginCopyMove(kCopyModeMoveOne); break;
        case kFilesRename: BeginRename(); break;
        case kFilesMoveAll: BeginCopyMove(kCopyModeMoveAll); break;
        case kFilesCopyAll: BeginCopyMove(kCopyModeCopyAll); break;
        case kFilesBackup: BackupToUsb(true); break;
        case kFilesRestore: RestoreFromUsb(true); break;
        case kFilesUpgrade: UpgradeFirmwareFromUsb(false); break;
        case kFilesToPc: CopyExperimentToPc(); break;
        case kFilesFromPc: CopyExperimentFromPc(); break;
        case kFilesOk: FinishCopyMove(true); break;
        case kFilesCancel: FinishCopyMove(false); break;
        default: break;
    }
    return true;
}

// ---- drawing

void DataFilesApp::Draw() {
    // The focus frame comes last: it shares its innermost line with the thin frames around the
    // volume row and the list, which would otherwise be drawn over it.
    GuiWindow::Draw();
    DrawVolumeRow();
    DrawStatusLine();
    DrawFileList();
    DrawFocusFrame();
}

void DataFilesApp::DrawVolumeRow() {
    canvas.SetBackColor(0);
    canvas.EraseRect(volumeRect);
    const std::vector<GuiRect> cells = GetVolumeCells();
    const int fh = canvas.GetFontHeight();
    for (size_t i = 0; i < cells.size(); ++i) {
        const GuiRect& c = cells[i];
        const bool selected = int(i) == selectedVolume;
        // The name is shown filled while the volume row has the focus. When the list has it, the
        // selected volume gets just an outline, so the user still sees whose files are listed.
        const bool highlighted = selected && focusArea == 0;
        canvas.SetPenColor(3);
        canvas.SetTextColor(highlighted ? 0 : 3);
        canvas.SetBackColor(highlighted ? 2 : 0);
        Volume* v = volumes[i];
        const int iconX = c.x + c.width / 2 - 8, iconY = c.y + 1;
        if (v) canvas.DrawBitmap(uint16_t(v->GetVolumeId()), iconX, iconY, false, false, 3);
        const WString name = v ? v->GetDisplayName() : WString(u"****");
        const int tw = canvas.TextWidth(name.c_str());
        const GuiRect box = {int16_t(c.x + c.width / 2 - tw / 2), int16_t(c.y + 17), int16_t(tw), int16_t(fh)};
        canvas.DrawText(name.c_str(), box, kTextErase);
        if (selected && focusArea == 1) canvas.DrawRect(Outset(box, 1));
        // While a destination is being chosen, its icon is framed and the sign for the copy or
        // move stands beside it. Otherwise the destination is -1 and no cell matches.
        if (int(i) == destination) {
            const GuiRect icon = {int16_t(iconX), int16_t(iconY), kIconWidth, kIconWidth};
            canvas.DrawRect(icon);
            canvas.DrawBitmap(GetModeIcon(), icon.x + icon.width, icon.y, false, false, 3);
        }
    }
    canvas.SetBackColor(0);
    canvas.SetPenColor(2);
    canvas.DrawRect(Outset(volumeRect, 1));
}

void DataFilesApp::DrawStatusLine() {
    canvas.SetBackColor(1);
    canvas.SetTextColor(3);
    // A message takes the place of the size display, so clearing statusText is enough to bring the
    // volume's sizes back.
    WString text = statusText;
    if (text.IsEmpty() && selectedVolume >= 0 && size_t(selectedVolume) < volumes.size()) {
        if (Volume* v = volumes[size_t(selectedVolume)]) {
            const WString total = FormatFileSize(v->TotalKB() * 1024), free = FormatFileSize(v->FreeKB() * 1024);
            text.Format(GetUiText(texts::kTextSizeFree), v->GetDisplayName().c_str(), total.c_str(), free.c_str());
        } else {
            text = u"****";
        }
    }
    canvas.EraseRect(statusRect);
    if (!text.IsEmpty())
        canvas.DrawText(text.c_str(),
                        {int16_t(statusRect.x + 1), statusRect.y, int16_t(statusRect.width - 2), statusRect.height},
                        kTextLeft | kTextClip);
    canvas.SetBackColor(0);
}

void DataFilesApp::DrawFileList() {
    canvas.SetBackColor(0);
    canvas.EraseRect(listRect);
    FileListRows rows(entries, -1);
    for (int row = topRow; row <= LastVisibleRow() && row < rows.GetCount(); ++row) {
        const GuiRect r = {listRect.x, int16_t(listRect.y + (row - topRow) * rowHeight), listRect.width,
                           int16_t(rowHeight)};
        DrawRow(row, r, rows);
    }
    // Drawn after the rows, since the row under it would cover it otherwise.
    if (renameEditor) renameEditor->Draw();
    canvas.SetBackColor(0);
    canvas.SetPenColor(2);
    canvas.DrawRect(Outset(listRect, 1));
}

void DataFilesApp::DrawRow(int row, const GuiRect& r, FileListRows& rows) {
    const bool selected = row == selectedRow;
    canvas.SetPenColor(selected ? 3 : 2);
    canvas.SetTextColor(selected ? 0 : mode != kCopyModeNone ? 2 : 3);
    canvas.SetBackColor(selected ? 2 : 0);
    // Moves the cursor of the shared `rows` object; the kind, entry and item read below belong to
    // this row only after this call.
    rows.Select(row);
    FileBrowser& entry = rows.GetEntry();
    const bool arabic = Arabic();
    if (rows.GetKind() == 1) {
        if (selected) canvas.FillRect(r);
        const std::vector<GuiRect> columns = GetRowColumns(1, r);
        // While the selected row is being renamed, its icon, name and marker are left out, and the
        // edit box stands in their place.
        if (!(renameEditor && selected)) {
            // The icon at the column's edge (inverted on the selected row), the name 18 pixels in.
            const GuiRect& c = columns[0];
            canvas.DrawBitmap(entry.GetIcon(), arabic ? c.x + c.width - kIconWidth : c.x, c.y, selected, false, 3);
            const GuiRect name = {int16_t(arabic ? c.x : c.x + kIconTextInset), c.y,
                                  int16_t(std::max(0, c.width - kIconTextInset)), c.height};
            canvas.DrawText(entry.GetName().c_str(), name, kTextClip | kTextTransparent);
            if (entry.IsCurrent()) {
                const char16_t* marker = GetUiText(texts::kTextOpen421);
                const int width = canvas.TextWidth(marker) + 1;
                const GuiRect box = {int16_t(arabic ? columns[0].x : columns[0].x + columns[0].width - width), r.y,
                                     int16_t(width), r.height};
                canvas.DrawText(marker, box, kTextErase | kTextLeft);
            }
        }
        canvas.DrawText(entry.GetSizeText().c_str(), columns[1], kTextRight | kTextClip | kTextTransparent);
        canvas.DrawText(entry.GetDateText().c_str(), columns[2], kTextRight | kTextClip | kTextTransparent);
        return;
    }
    const GuiRect indented = {int16_t(r.x + kItemIndent), r.y, int16_t(r.width - kItemIndent), r.height};
    if (selected) canvas.FillRect(indented);
    ObjectHeader item;
    // An item that cannot be read leaves its row without text; the rows after it are still drawn.
    if (!rows.GetItem(item)) return;
    const std::vector<GuiRect> columns = GetRowColumns(2, r);
    uint16_t icon = uint16_t(item.classId);
    if (item.hasExtra) {
        uint16_t glyph[16];
        // Two bytes make one 16-bit line of the glyph, high byte first: 0x12 and 0x34 become
        // 0x1234. The 16 lines use 32 bytes.
        for (int i = 0; i < 16; ++i) glyph[i] = uint16_t(item.extra[2 * i] << 8 | item.extra[2 * i + 1]);
        AddUserGlyph(icon, glyph);
        icon = uint16_t(icon | kUserGlyphBit);
    }
    canvas.DrawBitmap(icon, columns[0].x, columns[0].y, selected, false, 3);
    const GuiRect name = {int16_t(columns[0].x + 17), columns[0].y, int16_t(std::max(0, columns[0].width - 17)),
                          columns[0].height};
    canvas.DrawText(item.name.c_str(), name, kTextClip | kTextTransparent);
    canvas.DrawText(item.label.c_str(), columns[1], kTextClip | kTextTransparent);
}

void DataFilesApp::DrawFocusFrame() {
    canvas.SetPenColor(2);
    const GuiRect& area = focusArea == 1 ? listRect : volumeRect;
    for (int n = 3; n >= 1; --n) canvas.DrawRect(Outset(area, n));
}

// ---- keys and pointer

void DataFilesApp::Expand(FileBrowser& entry, bool on) {
    // Expanding has to summarize the file, which takes time, so the status is shown first;
    // collapsing needs no message.
    if (on) {
        ShowStatus(WString(GetUiText(entry.IsCurrent() ? texts::kTextSummarizingTheCurrentExperiment
                                                       : texts::kTextSummarizingTheSelectedFile)),
                   true);
        entry.SetExpanded(true);
        ShowStatus(WString(), false);
    } else {
        entry.SetExpanded(false);
    }
    Repaint();
}

bool DataFilesApp::OnKeyDown(uint16_t key, uint16_t repeat) {
    // While a name is being edited the keys belong to the editor, so arrows move in the text and
    // not in the list.
    if (renameEditor) return renameEditor->OnKeyDown(key, repeat);
    // In Arabic the volumes run from right to left, so Left and Right change places for the volume
    // steps and for expanding too.
    const int d = Arabic() ? -1 : 1;
    const bool escHeld = App().WasKeyPressed(kKeyEsc);
    FileListRows rows(entries, selectedRow);
    switch (key) {
        case kKeyLeft:
        case kKeyRight: {
            const int step = key == kKeyRight ? d : -d;
            if (focusArea == 1) {
                if (rows.GetKind() == 1) {
                    FileBrowser& entry = rows.GetEntry();
                    const bool expand = step > 0;
                    // Just a real change is carried out, so pressing Right on an open file does
                    // not summarize it again.
                    if (expand != entry.IsExpanded()) Expand(entry, expand);
                }
            } else if (mode != kCopyModeNone) {
                SelectDestination(destination + step);
            } else {
                SelectVolume(selectedVolume + step, true);
            }
            break;
        }
        case kKeyUp:
            if (mode != kCopyModeNone) break;
            // With Esc held the list moves by a page less one row: from row 20 with 14 visible
            // rows it goes to 20 - 14 + 1 = 7. A negative result clears the selection.
            SelectRow(escHeld ? selectedRow - VisibleRowCount() + 1 : selectedRow - 1, true);
            break;
        case kKeyDown:
            if (mode != kCopyModeNone) break;
            if (!escHeld) {
                SelectRow(selectedRow + 1, true);
            } else if (selectedRow < 0) {
                SelectRow(0, true);
            } else {
                const int target = selectedRow + VisibleRowCount() - 1;
                // A page that would run past the end stops at the last row, because SelectRow
                // ignores an index that is not valid.
                SelectRow(rows.IsValid(target) ? target : rows.GetCount() - 1, true);
            }
            break;
        default: break;
    }
    return false;
}

bool DataFilesApp::OnKeyUp(uint16_t key) {
    // Renames begin and end on the release of Enter. The press that opens the editor is therefore
    // over by then, and it takes another one to finish.
    if (renameEditor) {
        if (key == kKeyEnter)
            FinishRename(true);
        else if (key == kKeyEsc)
            FinishRename(false);
        else
            renameEditor->OnKeyUp(key);
        return true;
    }
    if (mode != kCopyModeNone) {
        if (key == kKeyEnter) FinishCopyMove(true);
        if (key == kKeyEsc) FinishCopyMove(false);
        return true;
    }
    // Renaming a file is offered on volume 0 alone, as in the Files menu.
    if (key == kKeyEnter && focusArea == 1 && selectedVolume == 0) BeginRename();
    if (key == kKeyBackspace && focusArea == 1) DeleteSelection();
    return true;
}

bool DataFilesApp::OnChar(char16_t ch, bool replace) { return renameEditor && renameEditor->OnChar(ch, replace); }

bool DataFilesApp::OnKeyChord(uint16_t last, uint16_t previous, uint16_t first) {
    // Esc, 9, 9: the firmware upgrade without its version checks.
    if (first == 0 && previous == kKeyDigit0 + 9 && last == kKeyDigit0 + 9) {
        UpgradeFirmwareFromUsb(true);
        return true;
    }
    return false;
}

bool DataFilesApp::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    // A pending copy or move takes the pointer before anything else: pressing a volume marks it as
    // the destination, and the list does not react.
    if (mode != kCopyModeNone) {
        if (Inside(volumeRect, x, y)) {
            const int v = VolumeAtPoint(x, y);
            if (v >= 0) SelectDestination(v);
        }
        return true;
    }
    if (renameEditor) return renameEditor->OnPointerDown(x, y, flag);
    if (Inside(listRect, x, y)) {
        const int row = RowAtPoint(x, y);
        FileListRows rows(entries, row);
        if (rows.IsValid(row)) {
            SelectRow(row, true);
            // The first 16 pixels hold the file's icon, and a press there opens or closes the file
            // besides selecting it.
            if (rows.GetKind() == 1 && x < listRect.x + kIconWidth) {
                FileBrowser& entry = rows.GetEntry();
                Expand(entry, !entry.IsExpanded());
            }
            Repaint();
        }
    } else if (Inside(volumeRect, x, y)) {
        const int v = VolumeAtPoint(x, y);
        if (v >= 0) SelectVolume(v, true);
    }
    return true;
}

// The release decides a pending copy or move. Outside the volume row it cancels; on the cell that
// was marked by the press it starts the work; elsewhere in the row nothing happens and the choice
// stays open.
bool DataFilesApp::OnPointerUp(int16_t x, int16_t y) {
    if (mode == kCopyModeNone) return true;
    if (!Inside(volumeRect, x, y)) {
        FinishCopyMove(false);
        return true;
    }
    if (VolumeAtPoint(x, y) == destination && destination >= 0) FinishCopyMove(true);
    return true;
}

bool DataFilesApp::CanLeaveFocus() {
    const bool may = GuiWindow::CanLeaveFocus();
    // A rename left unfinished is accepted, so the editor is not left behind in a window that has
    // lost the focus.
    if (may && renameEditor) FinishRename(true);
    return may;
}

// ---- copy and move

void DataFilesApp::BeginCopyMove(int m) {
    // Enters the state in which a destination is chosen; FinishCopyMove is the way out. The mode
    // is set before the prompt is asked for, since GetModePrompt depends on it. The volume being
    // shown is marked at first.
    mode = m;
    destination = selectedVolume;
    menu = copyMoveMenu.get();
    focusArea = 0;
    ShowStatus(GetModePrompt(), false);
    UpdateMenus();
    App().SetSoftKeyMenu(copyMoveMenu.get());
    Repaint();
}

// Does the work for the mode and destination set earlier. `progress` points to the local popup
// while files are copied and is cleared before the popup goes, so nothing may keep it beyond this
// call.
bool DataFilesApp::RunCopyMove() {
    Volume* target = destination >= 0 && size_t(destination) < volumes.size() ? volumes[size_t(destination)] : nullptr;
    auto popup = std::make_unique<ProgressPopup>();
    progress = popup.get();
    FileListRows rows(entries, selectedRow);
    auto sizeOfAll = [&] {
        uint32_t total = 0;
        for (FileBrowser& e : entries) total += e.GetSize();
        return int32_t(total);
    };
    switch (mode) {
        case kCopyModeMoveOne:
            if (rows.GetKind() != 0) {
                const int index = rows.GetEntryIndex();
                FileBrowser& entry = entries[size_t(index)];
                progress->total = int32_t(entry.GetSize());
                progress->Begin(GetUiText(texts::kTextMoveFile), GetUiText(texts::kTextMovingFile));
                progress->SetProgress(0, nullptr);
                if (entry.MoveTo(target)) {
                    // When the last entry leaves, the selection steps up first, while the old rows
                    // still exist; afterwards it would point past the end. The reference to the
                    // entry is dead once it is erased.
                    if (size_t(index) + 1 == entries.size()) SelectRow(selectedRow - 1, false);
                    entries.erase(entries.begin() + index);
                    Repaint();
                } else if (entry.status > 255) {
                    progress->Close();
                    ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredMoving), entry.GetName().c_str());
                }
            }
            break;
        case kCopyModeMoveAll:
        case kCopyModeCopyAll: {
            const bool move = mode == kCopyModeMoveAll;
            progress->total = sizeOfAll();
            progress->Begin(GetUiText(move ? texts::kTextMoveAllFiles : texts::kTextCopyAllFiles),
                            GetUiText(move ? texts::kTextMovingFiles : texts::kTextCopyingFiles));
            progress->SetProgress(0, nullptr);
            // Failures are collected and shown after the popup has closed, so one bad file does
            // not hold up the others.
            std::vector<WString> failed;
            for (FileBrowser& entry : entries) {
                const bool done = move ? entry.MoveTo(target) : entry.CopyTo(target);
                if (!done && !entry.IsCurrent() && entry.status > 255) failed.push_back(entry.GetName());
            }
            progress->Close();
            for (const WString& name : failed)
                ShowMessageOkF(GetUiText(move ? texts::kTextAnErrorOccurredMoving : texts::kTextAnErrorOccurredCopying),
                               name.c_str());
            // After a move files are gone from the list, and after a copy onto the shown volume
            // there are new ones. A copy elsewhere leaves the list as it is.
            if (move || destination == selectedVolume) RebuildFileList();
            break;
        }
        case kCopyModeCopyOne:
            if (rows.GetKind() != 0) {
                FileBrowser& entry = rows.GetEntry();
                progress->total = int32_t(entry.GetSize());
                progress->Begin(GetUiText(texts::kTextCopyFile), GetUiText(texts::kTextCopyingFile));
                progress->SetProgress(0, nullptr);
                if (!entry.CopyTo(target) && entry.status > 255) {
                    progress->Close();
                    ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredCopying), entry.GetName().c_str());
                }
                if (destination == selectedVolume) RebuildFileList();
            }
            break;
        default: break;
    }
    // Flushed while the popup is still up, so it does not vanish before the target has its data.
    if (target) target->Flush();
    progress->Close();
    progress = nullptr;
    return true;
}

// The common end for OK and Cancel. The work runs first because it reads the mode and the
// destination; after that the menu, mode and focus go back to normal, whether the copy worked or
// not.
void DataFilesApp::FinishCopyMove(bool ok) {
    if (ok) {
        Volume* target =
            destination >= 0 && size_t(destination) < volumes.size() ? volumes[size_t(destination)] : nullptr;
        if (target && target->IsWriteProtected())
            ShowMessageOkF(GetUiText(texts::kTextDestinationIsWriteProtected));
        else if (target)
            RunCopyMove();
    }
    menu = mainMenu.get();
    mode = kCopyModeNone;
    destination = -1;
    focusArea = selectedRow < 0 ? 0 : 1;
    ShowStatus(WString(), false);
    App().SetSoftKeyMenu(mainMenu.get());
    UpdateMenus();
    Repaint();
}

// ---- rename

void DataFilesApp::BeginRename() {
    FileListRows rows(entries, selectedRow);
    const int kind = rows.GetKind();
    if (kind == 0) return;
    ObjectHeader item;
    // Some items have fixed names; without the permission no editor is opened, even when Enter is
    // used instead of the menu.
    if (kind == 2 && !(rows.GetItem(item) && rows.GetEntry().CanRenameItem(item.version))) return;
    const GuiRect r = GetSelectedRowRect();
    const GuiRect first = GetRowColumns(kind, r)[0];
    // The box starts 16 pixels in, to the right of the icon, and is one pixel larger on each side
    // to hold its frame.
    const GuiRect box = Outset({int16_t(first.x + 16), first.y, int16_t(first.width - 16), first.height}, 1);
    SetActiveTextEdit(nullptr);
    LoggerApp& app = App();
    // Sets the keypad up for typing names: letters before digits, several taps per key, and no
    // shift left over from earlier input.
    app.digitsFirst = false;
    app.multiTapEnabled = true;
    app.SetShiftMode(0);
    const WString text = kind == 1 ? rows.GetEntry().GetName() : item.name;
    renameEditor = new TextEditControl(box, kRenameEditorId, text.c_str(), kRenameStyle, kRenameFont, false, &canvas);
    SetActiveTextEdit(renameEditor);
    renameEditor->SetState(kStatePressed);
    renameEditor->Draw();
}

void DataFilesApp::FinishRename(bool accept) {
    if (!renameEditor) return;
    if (accept) {
        // The text is copied out before the editor is deleted below.
        const WString text(renameEditor->GetText());
        FileListRows rows(entries, selectedRow);
        if (rows.GetKind() == 1)
            rows.GetEntry().Rename(text);
        else if (rows.GetKind() == 2)
            rows.GetEntry().RenameItem(rows.GetItemIndex(), text);
    }
    // The active editor is also known outside this window, so it is deleted through the function
    // that deals with the active one. In the other case a plain delete is enough.
    if (GetActiveTextEdit() == renameEditor)
        DeleteActiveTextEdit();
    else
        delete renameEditor;
    renameEditor = nullptr;
    ShowStatus(WString(), false);
    UpdateMenus();
    Repaint();
}

// ---- delete, open, save

void DataFilesApp::DeleteSelection() {
    FileListRows rows(entries, selectedRow);
    const int kind = rows.GetKind();
    Volume* v = SelectedVolume();
    if (kind == 0) {
        const WString name = v ? v->GetDisplayName() : WString(u"****");
        if (ShowMessageF(GetUiText(texts::kTextDeleteAllOfThe), name.c_str()) != kButtonOk) return;
        for (FileBrowser& entry : entries) entry.Delete();
        RebuildFileList();
        selectedRow = -1;
        UpdateMenus();
        Repaint();
        return;
    }
    if (!entries.empty() && entries.front().GetVolume() && entries.front().GetVolume()->IsWriteProtected()) {
        ShowMessageOkF(GetUiText(texts::kTextDestinationIsWriteProtected));
        return;
    }
    if (kind == 1) {
        if (ShowMessageF(GetUiText(texts::kTextDeleteTheSelectedFile)) != kButtonOk) return;
        const int index = rows.GetEntryIndex();
        FileBrowser& entry = entries[size_t(index)];
        // Read before the deletion, because the steps after it depend on it and the entry may no
        // longer tell.
        const bool current = entry.IsCurrent();
        if (!current && size_t(index) + 1 == entries.size()) SelectRow(selectedRow - 1, false);
        entry.Delete();
        if (current) {
            // The open experiment lost its file, so a new one is started without a further
            // question. That call rebuilds the list, so there is nothing to erase here.
            NewExperiment(false);
        } else {
            entries.erase(entries.begin() + index);
            Repaint();
        }
        UpdateMenus();
        return;
    }
    if (!rows.GetEntry().CanDeleteItem(uint32_t(rows.GetItemKind()))) return;
    if (ShowMessageF(GetUiText(texts::kTextDeleteTheSelectedItem)) != kButtonOk) return;
    if (selectedRow + 1 == rows.GetCount()) SelectRow(selectedRow - 1, false);
    rows.GetEntry().DeleteItem(rows.GetItemIndex());
    UpdateMenus();
    Repaint();
}

void DataFilesApp::OpenSelection() {
    FileListRows rows(entries, selectedRow);
    if (rows.GetKind() == 0) return;
    FileBrowser& entry = rows.GetEntry();
    LoggerApp& app = App();
    if (selectedVolume != 0) {
        // Another volume's file becomes an unsaved experiment on the RAM disk; the file stays as it was.
        const WString name = entry.GetName();
        FileStream source;
        std::unique_ptr<FirmwareTaggedFile> reader;
        if (source.Open(entry.Stream().GetName(true, true).c_str())) {
            reader = std::make_unique<FirmwareTaggedFile>();
            if (reader->Attach(&source, FirmwareTaggedFile::kModeRead, 0) != 0) reader.reset();
        }
        ShowStatus(WString(GetUiText(texts::kTextOpeningTheSelectedFile)), true);
        // The new experiment is started only when the file could be attached. If the user declines
        // it, nothing is read and the current experiment stays.
        if (reader && app.NewExperiment(true)) {
            // The sink takes over the reader here, while the stream it reads from is declared
            // further out and lives longer.
            RecordSink sink(reader.release());
            if (app.ReadExperiment(sink) != 0)
                ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredOpening), name.c_str());
            app.SetExperimentName(MakeUniqueExperimentName(name));
            SelectVolume(0, true);
        }
        ShowStatus(WString(), true);
    } else {
        // Keeps RefreshCurrentExperiment from asking for a repaint while the experiment is half
        // loaded.
        opening = true;
        ShowStatus(WString(GetUiText(texts::kTextOpeningTheSelectedFile)), true);
        app.OpenExperimentByName(entry.GetName());
        ShowStatus(WString(), true);
        opening = false;
        focusArea = 1;
    }
    ReattachSpectrometer();
    RebuildFileList();
    focusArea = 1;
    UpdateMenus();
    Repaint();
}

// Gives the open experiment a second file and lets the user name it. The copy is first saved under
// a unique name, and the rename that follows changes that one. Works on volume 0, where the open
// experiment is listed.
void DataFilesApp::SaveAs() {
    if (selectedVolume != 0 || !RamDisk()) return;
    LoggerApp& app = App();
    const WString name = app.GetExperimentName();
    if (!VolumeHasPath(RamDisk(), (GetExperimentsFolder(true) + name).c_str())) {
        // Never saved: saved under its own name, then named in place.
        app.SaveExperiment(false);
        SelectRow(0, true);
        BeginRename();
        UpdateMenus();
        Repaint();
        return;
    }
    const WString newName = MakeUniqueExperimentName(name);
    const WString path = u"\\\\" + RamDisk()->GetName() + GetExperimentsFolder(true) + newName;
    ShowStatus(WString(GetUiText(texts::kTextSavingTheCurrentExperiment)), true);
    // The whole file is written aside first, so a failed save leaves nothing behind.
    const bool saved = SaveWholeFile(path.c_str(), kExperimentEntryType, [&](FileStream& stream) {
        FirmwareTaggedFile record;
        if (record.Attach(&stream, FirmwareTaggedFile::kModeWrite, 0) != 0) return false;
        SetSharedOutputFile(&stream);
        RecordSink sink(&record);
        // The record lives on the stack, so the sink must not delete it.
        sink.SetOwner(false);
        const int result = app.WriteExperiment(sink);
        // The header is finished even after a failed write, and the shared output file is cleared
        // on that path too; it must not go on pointing to a stream that is about to end.
        const int finished = record.FinishHeader();
        SetSharedOutputFile(nullptr);
        return result == 0 && finished == 0;
    });
    if (!saved) {
        ShowStatus(WString(), false);
        ShowMessageOkF(GetUiText(texts::kTextAnErrorOccurredSaving), name.c_str());
        return;
    }
    // The name changes only after the save has succeeded, so a failure leaves the experiment under
    // its old name. The rebuild then puts the new file in row 0, which BeginRename works on.
    app.SetExperimentName(newName);
    RebuildFileList();
    ShowStatus(WString(GetUiText(texts::kTextEnterANameFor)), true);
    BeginRename();
    Repaint();
}

void DataFilesApp::NewExperiment(bool ask) {
    opening = true;
    LoggerApp& app = App();
    app.NewExperiment(ask);
    opening = false;
    SelectVolume(0, false);
    // SelectVolume does nothing when volume 0 is already selected, so the list is rebuilt here in
    // any case.
    RebuildFileList();
    UpdateMenus();
    Repaint();
    ReattachSpectrometer();
}

// ---- notifications

void DataFilesApp::RefreshCurrentExperiment() {
    // The open experiment appears at most once, so the search stops there. Repainting is left out
    // while another window is in front or while an experiment is being opened.
    for (FileBrowser& entry : entries)
        if (entry.IsCurrent()) {
            entry.RefreshSummary();
            break;
        }
    SelectRow(0, false);
    if (CurrentWindow() == this && !opening) Repaint();
}

bool DataFilesApp::OnStorageAttached() {
    const int n = int(volumes.size());
    RebuildVolumeList();
    // The old count is the index of the first new volume: going from 2 to 3 volumes selects index
    // 2, the stick just plugged in. If the count did not grow, the last volume is taken.
    selectedVolume = std::min(n, int(volumes.size()) - 1);
    RebuildFileList();
    SelectRow(-1, true);
    UpdateMenus();
    return true;
}

bool DataFilesApp::OnStorageDetached() {
    // The selected volume may be the one that has gone, so the window returns to the first volume
    // and reads its files again.
    RebuildVolumeList();
    RebuildFileList();
    SelectRow(-1, true);
    UpdateMenus();
    return true;
}

}  // namespace fw
