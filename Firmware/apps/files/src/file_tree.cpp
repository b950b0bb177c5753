// The walkers over the file systems: copying a file or a folder's tree between volumes with the progress
// popup, adding up a tree's bytes, and the service screen that lists every volume's tree. Every walk
// stops at kMaxFolderDepth, so a damaged drive whose folders loop cannot recurse without end.
#include <algorithm>

#include "fw/apps/data_files.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"

namespace fw {

namespace {
constexpr uint16_t kCopyPieceBytes = 2048;
const GuiRect kFileTreeBox = {10, 30, 300, 180};
constexpr uint32_t kFileTreeTimeoutMs = 15000;

// The bare name after the last backslash.
WString BareName(const WString& path) { return path.MidToEnd(path.ReverseFindChar(u'\\') + 1); }
}  // namespace

bool DataFilesApp::CopyTree(const WString& destination, const WString& source, bool recursive, int depth) {
    return CopyTreeAt(destination, source, recursive, depth);
}

bool DataFilesApp::CopyTreeAt(const WString& destination, const WString& source, bool recursive, int depth) {
    if (depth > kMaxFolderDepth) return false;
    FileStream from;
    if (!from.Open(source.c_str())) return false;
    if (from.GetType() == kEntryTypeFolder) {
        if (!recursive) return true;
        VolumeFindState state;
        while (from.FindNext(&state)) {
            const WString name = state.name;
            if (!CopyTreeAt(destination + u"\\" + name, source + u"\\" + name, true, depth + 1)) return false;
        }
        return true;
    }
    if (PathExists(destination.c_str()) &&
        ShowMessageF(GetUiText(texts::kTextReplaceTheFileNamed), BareName(destination).c_str()) != kButtonOk)
        return false;
    FileStream to;
    if (!to.Create(destination.c_str(), from.GetType(), 0, true)) return false;
    uint8_t buffer[kCopyPieceBytes];
    uint32_t remaining = from.GetSize();
    while (remaining > 0) {
        const uint16_t piece = uint16_t(std::min<uint32_t>(remaining, kCopyPieceBytes));
        uint16_t got = 0;
        if (!from.Read(buffer, piece, &got) || got != piece || !to.Write(buffer, piece)) break;
        remaining -= piece;
        if (progress && !progress->SetProgress(progress->count + piece, nullptr)) break;
    }
    // The flash disk learns a file's size only when told (its entries are written once).
    if (to.GetVolume()->GetKind() == kVolumeKindFlash) to.SetSize(from.GetSize() - remaining);
    to.SetTime(from.GetTime());
    return remaining == 0;
}

uint32_t DataFilesApp::FolderSize(const WString& path, int depth) {
    if (depth > kMaxFolderDepth) return 0;
    FileStream folder;
    if (!folder.Open(path.c_str())) return 0;
    if (folder.GetType() != kEntryTypeFolder) return folder.GetSize();
    uint32_t total = 0;
    VolumeFindState state;
    while (folder.FindNext(&state))
        total += state.type == kEntryTypeFolder ? FolderSize(path + u"\\" + state.name, depth + 1) : state.size;
    return total;
}

void ListFileTree(FileStream& folder, int depth, GuiStringList& list) {
    if (depth > kMaxFolderDepth) return;
    VolumeFindState state;
    while (folder.FindNext(&state)) {
        WString row;
        for (int i = 0; i < depth; ++i) row += u"   ";
        WString entry;
        entry.Format(u"%s (%d)", state.name.c_str(), int(state.size));
        row += entry;
        list.AddRow(row.c_str(), 0);
        if (state.type != kEntryTypeFolder) continue;
        // At the top level the entries are the volumes themselves.
        const WString path =
            folder.GetVolume() ? folder.GetName(true, true) + u"\\" + state.name : u"\\\\" + state.name;
        FileStream child;
        if (child.Open(path.c_str())) ListFileTree(child, depth + 1, list);
    }
}

void ShowFileTree() {
    GuiStringList list;
    list.AddRow(u"File Tree...", 0);
    list.AddRow(u"-", 0);
    FileStream top;
    top.Open(u"\\");
    ListFileTree(top, 1, list);
    PopupMenuWindow popup;
    popup.RunList(&list, kFileTreeBox, 0, -1, kFileTreeTimeoutMs);
}

}  // namespace fw
