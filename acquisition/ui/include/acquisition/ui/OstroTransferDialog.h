// The datalogger's file transfer (template 406 of the language module): the experiment folders of the
// RAM and flash disks as a tree, opening a datalogger file in Veltrix, saving a file or a folder to the
// PC, copying PC files to the datalogger and deleting files or folders there. Every device access goes
// through the datalogger's file requests; nothing stays open between actions.
//
// Names come from the device: one that is empty, ".", "..", or holds "\", "/" or a control character is
// refused before it joins a PC path. Copies to the PC are written beside their target and put in place
// only when complete, so a failed copy leaves no partial file.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/WString.h"
#include "platform/gui/dialog.h"
#include "platform/gui/treeview.h"

class PlindoInterface;
struct PlindoManagerServices;

namespace acquisition_ui {

// Device folders and limits.
inline constexpr const char16_t* kRamExperiments = u"\\\\__ram\\experiments";
inline constexpr const char16_t* kFlashExperiments = u"\\\\__flash\\experiments";
inline constexpr int kMaxTransferEntries = 200;
inline constexpr uint32_t kMaxDeviceFileBytes = 0x4000000;
inline constexpr uint32_t kTransferPiece = 1024;
inline constexpr size_t kMultiSelectChars = 4096;

// Whether a name the datalogger reports may become part of a PC path.
bool IsSafeDeviceName(std::u16string_view name);

class OstroTransferDlg : public platform::gui::Dialog {
public:
    static constexpr uint32_t kTemplate = 406;
    static constexpr uint32_t kTree = 1719, kSave = 1720, kCopyTo = 1721, kDelete = 1722, kOpen = 1723;

    explicit OstroTransferDlg(PlindoInterface* device);

    bool OnInitDialog() override;
    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

    // Lists both folders again (at most 200 entries each), keeping whether each root was expanded.
    void FillTree();
    // The device path of an item: a root gives its folder, a file folder + "\" + name.
    WString BuildItemPath(platform::gui::HTREEITEM item);
    // Copies the file behind an entry or file handle to the PC: into a temporary copy (toTemp; the path
    // is stored in target), to the name a save dialog gives (target empty), or into the folder target
    // (ending in a separator) as name + extension. False after a report or a cancel.
    bool CopyFromDevice(uint16_t entry, WString& target, bool toTemp);

    // Empty unless the dialog ended with "open": the PC copy to open.
    const WString& ResultPath() const { return resultPath; }
    platform::gui::TreeView* Tree() const { return tree; }
    platform::gui::HTREEITEM RamRoot() const { return ramRoot; }
    platform::gui::HTREEITEM FlashRoot() const { return flashRoot; }

private:
    void SelectionChanged();
    void OnOpen();
    void OnSave();
    void OnCopyToDevice();
    void OnDelete();
    bool IsRoot(platform::gui::HTREEITEM item) const { return item && (item == ramRoot || item == flashRoot); }
    void Report(const std::u16string& text);
    bool Ask(const std::u16string& text);

    PlindoInterface* device;
    platform::gui::TreeView* tree = nullptr;
    WString resultPath;
    platform::gui::HTREEITEM ramRoot = nullptr;
    platform::gui::HTREEITEM flashRoot = nullptr;
};

// Runs the dialog on a datalogger; true with the path of the copy to open.
bool RunTransferDialog(PlindoInterface* device, WString* experimentPath);

// Makes the plug-and-play manager use this dialog for its datalogger transfers.
void InstallTransferDialog(PlindoManagerServices& services);

}  // namespace acquisition_ui
