// The datalogger file transfer dialog.
#include "acquisition/ui/OstroTransferDialog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "base/LanguageResources.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/gui/commondlg.h"

namespace acquisition_ui {

namespace gui = platform::gui;
namespace vt = veltrix_texts;

namespace {

// Copies experiment files between the PC and a datalogger and deletes them on the device, driven
// by the selection in a two-level tree. FillTree lists the device, SelectionChanged enables the
// buttons that suit the selection, and the handlers turn the selected item back into a device path
// with BuildItemPath. Both root handles are shared by all of these and are replaced on each fill.
// Copies to the PC go through CopyFromDevice, which works on a handle or entry from its caller and
// never closes it. Opening a file stores resultPath and ends the dialog, and RunTransferDialog
// passes that path on.
constexpr uint32_t kReadMode = 0;
constexpr uint32_t kTransferWriteParameter = 100;  // the size hint of a created datalogger file

std::u16string Text(unsigned id) { return LoadResString(id).ToU16(); }

std::u16string Formatted(unsigned id, std::u16string_view argument) {
    // A view need not end in a terminator, so the argument is copied into a string whose c_str()
    // the format can read.
    const std::u16string format = Text(id);
    const std::u16string arg(argument);
    WString out;
    out.Format(format.c_str(), arg.c_str());
    return out.ToU16();
}

std::filesystem::path Native(std::u16string_view path) { return std::filesystem::path(std::u16string(path)); }

// The default extension of the file dialogs: the extension text without its dot.
std::u16string DialogExtension() {
    std::u16string ext = Text(vt::kTextOstroFileExtension);
    if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
    return ext;
}

// Accepts both separators, so "a/b\c.x" gives "c.x". A path without a separator comes back whole,
// and one that ends in a separator gives an empty name.
std::u16string FileNameOf(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"/\\");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Cuts at the last dot only: "run.1.dat" becomes "run.1". A leading dot is kept, because cutting
// there would leave an empty name.
std::u16string WithoutExtension(std::u16string name) {
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

// Used in both directions: on names the device reports before they join a PC path, and on PC file
// names before they join a device path.
bool IsSafeDeviceName(std::u16string_view name) {
    // Joined to a folder, the dot names would mean that folder or its parent instead of a file in
    // it.
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c < 0x20 || c == 0x7F) return false;
    return true;
}

OstroTransferDlg::OstroTransferDlg(PlindoInterface* d)
    : Dialog(LanguageResources::Instance().GetLanguageModule(), kTemplate), device(d) {}

void OstroTransferDlg::Report(const std::u16string& text) { gui::MessageBox(this, text, u"Veltrix", gui::MB_OK); }

bool OstroTransferDlg::Ask(const std::u16string& text) {
    return gui::MessageBox(this, text, u"Veltrix", gui::MB_YESNO | gui::MB_ICONQUESTION) == gui::IDYES;
}

bool OstroTransferDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetText(Text(vt::kTextTransferTitle));
    SetDlgItemText(kOpen, Text(vt::kTextTransferOpen));
    SetDlgItemText(kSave, Text(vt::kTextTransferSaveFile));
    SetDlgItemText(kCopyTo, Text(vt::kTextTransferCopyToDevice));
    SetDlgItemText(kDelete, Text(vt::kTextTransferDeleteFile));
    // The OK button serves as the close button, so IDOK alone does not mean that a file was
    // opened; RunTransferDialog also checks the result path.
    SetDlgItemText(gui::IDOK, Text(vt::kTextTransferClose));
    // The button handlers use tree and device without null checks. If either is missing, FillTree
    // returns early and the buttons stay disabled as set here.
    for (uint32_t id : {kOpen, kSave, kCopyTo, kDelete}) EnableDlgItem(id, false);
    // The cast gives null when the control is missing or of another type, and OnInitDialog then
    // returns false.
    tree = dynamic_cast<gui::TreeView*>(Item(kTree));
    FillTree();
    return device && tree;
}

void OstroTransferDlg::FillTree() {
    if (!tree || !device) return;
    // These values serve the first fill, when there are no roots to ask yet. On later fills the
    // state has to be read before DeleteAllItems, which makes the old root handles invalid.
    bool ramExpanded = true, flashExpanded = false;
    if (ramRoot && flashRoot) {
        ramExpanded = (tree->GetItemState(ramRoot, gui::TVIS_EXPANDED) & gui::TVIS_EXPANDED) != 0;
        flashExpanded = (tree->GetItemState(flashRoot, gui::TVIS_EXPANDED) & gui::TVIS_EXPANDED) != 0;
    }
    tree->DeleteAllItems();
    PlindoDriver& driver = device->Driver();
    auto fill = [&](unsigned label, const char16_t* folder, bool expanded) {
        gui::TVINSERTSTRUCT ins;
        ins.hParent = gui::TVI_ROOT;
        ins.hInsertAfter = gui::TVI_LAST;
        std::u16string text = Text(label);
        ins.item.mask = gui::TVIF_TEXT | gui::TVIF_CHILDREN;
        ins.item.pszText = text.data();
        // Declares children before any exist, so the root is shown as expandable even if the
        // folder turns out empty or cannot be opened.
        ins.item.cChildren = 1;
        gui::HTREEITEM root = tree->InsertItem(ins);
        // A handle of 0 means the folder did not open. Its root is still added, just without
        // children, and SelectionChanged then keeps save and delete disabled for it.
        if (const uint16_t dir = driver.FileOpen(folder, kReadMode, kReadMode, false); dir != 0) {
            // The bound also ends the listing if the device never answers with entry 0.
            for (int listed = 0; listed < kMaxTransferEntries; ++listed) {
                const uint16_t entry = driver.NextDirectoryEntry(dir);
                if (entry == 0) break;
                uint8_t bytes[kPlindoFileRecordSize] = {};
                if (!driver.FindFile(entry, bytes)) break;
                const PlindoFileRecord record = PlindoFileRecord::Decode(bytes, sizeof bytes);
                // The name's length comes from the record, so the text is not read up to a
                // terminator.
                gui::HTREEITEM item =
                    tree->InsertItem(std::u16string_view(record.name, size_t(record.NameLength())), root);
                tree->SetItemData(item, gui::LPARAM(entry));
            }
            driver.FileClose(dir);
        }
        // Expanding has to wait until the files are inserted, since a node without children has
        // nothing to expand.
        if (expanded) tree->Expand(root, gui::TVE_EXPAND);
        return root;
    };
    ramRoot = fill(vt::kTextTransferRamFolder, kRamExperiments, ramExpanded);
    flashRoot = fill(vt::kTextTransferFlashFolder, kFlashExperiments, flashExpanded);
    // Deleting the items dropped the old selection, so the buttons have to be set again for the
    // new tree.
    SelectionChanged();
}

// Climbs from the item to its root, putting each name in front of the path so far. The root's own
// text is a display label and is left out; its handle picks the device folder instead. A file
// "run1" under flashRoot gives "\run1" and then "\\__flash\experiments\run1", while the root
// itself gives just the folder.
WString OstroTransferDlg::BuildItemPath(gui::HTREEITEM item) {
    std::u16string path;
    gui::HTREEITEM at = item;
    while (at) {
        gui::HTREEITEM parent = tree->GetParentItem(at);
        if (!parent) break;
        path = u"\\" + tree->GetItemText(at) + path;
        at = parent;
    }
    // Anything not under flashRoot, a null item included, resolves to the RAM folder.
    const char16_t* folder = at == flashRoot ? kFlashExperiments : kRamExperiments;
    return WString(std::u16string_view(std::u16string(folder) + path));
}

bool OstroTransferDlg::OnNotify(gui::NMHDR* hdr, gui::LRESULT* result) {
    // The tree control may send this notification in its wide or its ANSI form, so both codes are
    // accepted.
    if (hdr && hdr->idFrom == kTree && (hdr->code == gui::TVN_SELCHANGEDW || hdr->code == gui::TVN_SELCHANGEDA)) {
        SelectionChanged();
        *result = 0;
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

void OstroTransferDlg::SelectionChanged() {
    gui::HTREEITEM selected = tree ? tree->GetSelectedItem() : nullptr;
    if (!selected) {
        for (uint32_t id : {kOpen, kSave, kCopyTo, kDelete}) EnableDlgItem(id, false);
        SetDlgItemText(kOpen, Text(vt::kTextTransferOpen));
        SetDlgItemText(kSave, Text(vt::kTextTransferSaveFile));
        SetDlgItemText(kCopyTo, Text(vt::kTextTransferCopyToDevice));
        SetDlgItemText(kDelete, Text(vt::kTextTransferDeleteFile));
        return;
    }
    // Copying to the device needs just a folder, and a selected file stands for the folder it lies
    // in, so any selection will do.
    EnableDlgItem(kCopyTo, true);
    if (!IsRoot(selected)) {
        EnableDlgItem(kOpen, true);
        SetDlgItemText(kSave, Text(vt::kTextTransferSaveFile));
        SetDlgItemText(kDelete, Text(vt::kTextTransferDeleteFile));
        EnableDlgItem(kSave, true);
        EnableDlgItem(kDelete, true);
        return;
    }
    // Looks at the children really inserted, not at the count declared in FillTree, which is 1
    // even for an empty folder.
    const bool hasFiles = tree->GetChildItem(selected) != nullptr;
    EnableDlgItem(kOpen, false);
    SetDlgItemText(kSave, Text(vt::kTextTransferSaveFolder));
    SetDlgItemText(kDelete, Text(vt::kTextTransferDeleteFolder));
    EnableDlgItem(kSave, hasFiles);
    EnableDlgItem(kDelete, hasFiles);
}

bool OstroTransferDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (code == gui::BN_CLICKED) {
        switch (id) {
            case kOpen: OnOpen(); return true;
            case kSave: OnSave(); return true;
            case kCopyTo: OnCopyToDevice(); return true;
            case kDelete: OnDelete(); return true;
            default: break;
        }
    }
    return Dialog::OnCommand(id, code, ctl);
}

// The file's record is read first because it supplies both the name and the size that drives the
// copy loop. The entry must stay open during the call, and the caller closes what it opened,
// whatever the result.
bool OstroTransferDlg::CopyFromDevice(uint16_t entry, WString& target, bool toTemp) {
    PlindoDriver& driver = device->Driver();
    uint8_t bytes[kPlindoFileRecordSize] = {};
    if (!driver.FindFile(entry, bytes)) {
        Report(Text(vt::kTextTransferNoRecord));
        return false;
    }
    const PlindoFileRecord record = PlindoFileRecord::Decode(bytes, sizeof bytes);
    const std::u16string name(record.name, size_t(record.NameLength()));
    // The size comes from the device and decides how much is written to the PC, so it is limited
    // before any file is created: 0x4000000 is 67,108,864 bytes, or 64 MiB.
    if (record.size == 0 || record.size > kMaxDeviceFileBytes) {
        Report(Formatted(vt::kTextTransferBadSize, name));
        return false;
    }
    // The name may come from a corrupt or hostile device: it never joins a PC path unchecked.
    if (!IsSafeDeviceName(name)) {
        Report(Formatted(vt::kTextTransferCannotOpen, name));
        return false;
    }
    const std::u16string extension = Text(vt::kTextOstroFileExtension);
    std::u16string path;
    if (toTemp) {
        // The time in seconds, as eight hex digits, makes the name: 255 would give 000000ff. Two
        // copies within one second get the same name and meet the existing-file check below.
        const uint32_t seconds = uint32_t(platform::clock().UnixMillis() / 1000);
        WString temp;
        temp.Format(u"%s%s%08x%s", platform::TempFolder().u16string().c_str(), Text(vt::kTextOstroTempPrefix).c_str(),
                    seconds, extension.c_str());
        path = temp.ToU16();
        // Set before anything is copied, so a caller may use target only when the result is true.
        target = WString(std::u16string_view(path));
    } else if (target.IsEmpty()) {
        gui::FileDialogRequest request;
        request.owner = this;
        request.save = true;
        request.defaultExt = DialogExtension();
        request.fileName = name;
        request.filter = Text(vt::kTextOstroFileFilter);
        request.flags = gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY;
        gui::FileDialogResult chosen;
        // A cancelled dialog returns false without a message. The chosen path stays local and
        // target remains empty.
        if (!gui::GetSaveFileName(request, &chosen) || chosen.paths.empty()) return false;
        path = chosen.paths.front();
    } else {
        // Nothing is put between folder and name, so the folder must already end in a separator,
        // as OnSave ensures.
        path = target.ToU16() + name + extension;
    }
    const std::filesystem::path native = Native(path);
    if (platform::PathEntryExists(native)) {
        // The temporary copy's name is predictable: replace only a plain file of this user, never a link.
        if (toTemp && !platform::IsOwnRegularFile(native)) {
            Report(Formatted(vt::kTextTransferCannotCreate, path));
            return false;
        }
        if (!Ask(Formatted(vt::kTextTransferReplace, path))) return false;
    }
    platform::Result created;
    platform::AtomicFile out = platform::AtomicFile::Create(native, &created);
    if (!out.IsOpen()) {
        Report(Formatted(vt::kTextTransferCannotCreate, path));
        return false;
    }
    std::vector<uint8_t> piece(kTransferPiece);
    // Reads full pieces and then the rest: a size of 2500 goes as 1024, 1024 and 452 bytes.
    for (uint32_t remaining = record.size; remaining > 0;) {
        const uint32_t want = std::min(remaining, kTransferPiece);
        uint32_t got = 0;
        // A short read counts as a failure even if the driver reports success; otherwise old bytes
        // from the buffer would be written as file data.
        if (!driver.FileRead(entry, piece.data(), want, &got) || got != want) {
            Report(Formatted(vt::kTextTransferReadFailed, name));
            return false;  // the unfinished copy goes with `out`
        }
        if (out.Stream().Write(piece.data(), want) != int64_t(want)) {
            Report(Formatted(vt::kTextTransferCannotCreate, path));
            return false;
        }
        remaining -= want;
    }
    // The target gets its new content only here, so a failed commit has to be reported like a
    // failed write.
    if (!out.Commit().ok()) {
        Report(Formatted(vt::kTextTransferCannotCreate, path));
        return false;
    }
    return true;
}

void OstroTransferDlg::OnOpen() {
    gui::HTREEITEM selected = tree->GetSelectedItem();
    if (!selected || IsRoot(selected)) return;
    PlindoDriver& driver = device->Driver();
    const WString path = BuildItemPath(selected);
    const uint16_t handle = driver.FileOpen(path.c_str(), kReadMode, kReadMode, false);
    if (handle == 0) {
        Report(Formatted(vt::kTextTransferCannotOpen, path.View()));
        return;
    }
    WString copy;
    const bool copied = CopyFromDevice(handle, copy, true);
    // Closed before the result is looked at, so the handle is released on success and failure
    // alike.
    driver.FileClose(handle);
    if (!copied) {
        resultPath.Empty();
        return;
    }
    // Must be stored before the dialog ends, because RunTransferDialog takes IDOK with an empty
    // path as a plain close.
    resultPath = copy;
    EndDialog(gui::IDOK);
}

void OstroTransferDlg::OnSave() {
    gui::HTREEITEM selected = tree->GetSelectedItem();
    if (!selected) return;
    PlindoDriver& driver = device->Driver();
    const WString path = BuildItemPath(selected);
    if (!IsRoot(selected)) {
        const uint16_t handle = driver.FileOpen(path.c_str(), kReadMode, kReadMode, false);
        if (handle == 0) {
            Report(Formatted(vt::kTextTransferCannotOpen, path.View()));
            return;
        }
        // The empty target makes CopyFromDevice ask for a file name. It also reports its own
        // errors, so the result is not needed here.
        WString target;
        CopyFromDevice(handle, target, false);
        driver.FileClose(handle);
        return;
    }
    // The folder is opened before the user picks a destination, so one that cannot be opened is
    // reported without asking first.
    const uint16_t dir = driver.FileOpen(path.c_str(), kReadMode, kReadMode, false);
    if (dir == 0) {
        Report(Formatted(vt::kTextTransferCannotOpen, path.View()));
        return;
    }
    gui::FolderDialogRequest request;
    request.owner = this;
    request.title = Text(vt::kTextTransferChooseFolder);
    std::u16string folder;
    if (gui::BrowseForFolder(request, &folder)) {
        // CopyFromDevice appends the name directly, so "C:/data" has to become "C:/data/".
        if (folder.empty() || folder.back() != u'/') folder += u'/';
        WString target{std::u16string_view(folder)};
        for (int n = 0; n < kMaxTransferEntries; ++n) {
            const uint16_t entry = driver.NextDirectoryEntry(dir);
            if (entry == 0) break;
            // The question comes only after a file was not copied, and answering no ends the loop.
            // Declining to replace an existing file also counts as not copied.
            if (!CopyFromDevice(entry, target, false) && !Ask(Text(vt::kTextTransferGoOn))) break;
        }
    }
    driver.FileClose(dir);
}

void OstroTransferDlg::OnCopyToDevice() {
    gui::HTREEITEM selected = tree->GetSelectedItem();
    if (!selected) return;
    // With a file selected, the copy goes into the folder that holds it.
    gui::HTREEITEM folderItem = IsRoot(selected) ? selected : tree->GetParentItem(selected);
    const WString folder = BuildItemPath(folderItem);
    const bool toFlash = folderItem == flashRoot;

    gui::FileDialogRequest request;
    request.owner = this;
    request.defaultExt = DialogExtension();
    request.filter = Text(vt::kTextOstroFileFilter);
    request.flags = gui::OFN_ALLOWMULTISELECT | gui::OFN_NOCHANGEDIR | gui::OFN_EXPLORER | gui::OFN_HIDEREADONLY;
    gui::FileDialogResult chosen;
    if (!gui::GetOpenFileName(request, &chosen) || chosen.paths.empty()) return;
    // The choice must fit the 4096-character buffer: the folder, then each name with its terminator.
    size_t chars = 1;
    for (const std::u16string& p : chosen.paths) chars += FileNameOf(p).size() + 1;
    // Adds the folder part once, taken from the first path, since a multiple selection comes from
    // one folder. For "C:/d/a.x" and "C:/d/b.x" the sum is 1 + 4 + 4 + 5 = 14.
    chars += chosen.paths.front().size() - FileNameOf(chosen.paths.front()).size();
    if (chars > kMultiSelectChars) return;

    PlindoDriver& driver = device->Driver();
    std::vector<uint8_t> piece(kTransferPiece);
    for (const std::u16string& pcPath : chosen.paths) {
        // Files lie on the datalogger without the extension, which CopyFromDevice adds again on
        // the way back.
        const std::u16string name = WithoutExtension(FileNameOf(pcPath));
        // The datalogger takes plain names only (no separators, control characters or dot names).
        if (!IsSafeDeviceName(name)) {
            Report(Formatted(vt::kTextTransferCannotOpen, name));
            continue;
        }
        const std::u16string devicePath = folder.ToU16() + u"\\" + name;
        // Opening for reading serves as the test for an existing file. That handle is closed at
        // once, before the file may be deleted or opened for writing.
        if (const uint16_t existing = driver.FileOpen(devicePath.c_str(), kReadMode, kReadMode, false); existing != 0) {
            driver.FileClose(existing);
            if (!Ask(Formatted(vt::kTextTransferReplace, name))) continue;
            // An existing flash file is deleted before the new one is created; in RAM the creating
            // open below gets the old file as it is.
            if (toFlash) driver.FileDelete(devicePath.c_str());
        }
        const uint16_t handle =
            driver.FileOpen(devicePath.c_str(), kTransferWriteParameter, kTransferWriteParameter, true);
        if (handle == 0) {
            Report(Formatted(vt::kTextTransferCannotOpen, name));
            continue;
        }
        // Other programs may go on reading the PC file during the copy, but may not open it for
        // writing.
        platform::File in = platform::File::Open(Native(pcPath), platform::FileAccess::Read,
                                                 platform::FileDisposition::OpenExisting, platform::ShareRead);
        if (!in.IsOpen()) {
            driver.FileClose(handle);
            Report(Formatted(vt::kTextTransferCannotCreate, pcPath));
            continue;
        }
        for (;;) {
            const int64_t n = in.Read(piece.data(), kTransferPiece);
            if (n <= 0) break;
            // Passes on the count just read, so the last piece may be shorter: 1500 bytes go as
            // 1024 and 476.
            if (!driver.FileWrite(handle, piece.data(), uint32_t(n))) {
                Report(Formatted(vt::kTextTransferWriteFailed, name));
                break;
            }
        }
        driver.FileClose(handle);
    }
    FillTree();
    // Has to follow FillTree, which rebuilt the tree and gave flashRoot a new handle.
    tree->SelectItem(flashRoot);
    tree->Expand(flashRoot, gui::TVE_EXPAND);
}

void OstroTransferDlg::OnDelete() {
    gui::HTREEITEM selected = tree->GetSelectedItem();
    if (!selected) return;
    // For a root this is the experiment folder itself, so the delete request then names the whole
    // folder. The question is worded to match.
    const WString path = BuildItemPath(selected);
    const std::u16string question = IsRoot(selected)
                                        ? Formatted(vt::kTextTransferDeleteFolderQuestion, tree->GetItemText(selected))
                                        : Formatted(vt::kTextTransferDeleteFileQuestion, tree->GetItemText(selected));
    if (!Ask(question)) return;
    device->Driver().FileDelete(path.c_str());
    // The tree is read from the device again instead of dropping the item, so it shows what is
    // really left after the request.
    FillTree();
}

bool RunTransferDialog(PlindoInterface* device, WString* experimentPath) {
    OstroTransferDlg dialog(device);
    // Both the close button and a successful open end with IDOK; a non-empty path tells them
    // apart. The caller's string is left alone unless there is a copy to open.
    const bool ok = dialog.DoModal(nullptr) == gui::IDOK && !dialog.ResultPath().IsEmpty();
    if (ok && experimentPath) *experimentPath = dialog.ResultPath();
    return ok;
}

void InstallTransferDialog(PlindoManagerServices& services) { services.transferDialog = RunTransferDialog; }

}  // namespace acquisition_ui
