/*
 * Independent shell helpers for the clipboard, the list of option sets and window placement; they
 * share no state. Pasted text goes through a temporary file, because the import takes a path, and
 * that file is removed whether or not the import succeeds. Copying a window captures it into a
 * bitmap and hands a cut-out to the clipboard.
 */
#include "app/ShellUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ShellFrame.h"
#include "base/DiskFile.h"
#include "base/FileSearch.h"
#include "base/FilePath.h"
#include "base/WString.h"
#include "datamodel/files/OpenProblem.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/files/TextExchange.h"
#include "datamodel/manager/DataManager.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/frame.h"
#include "platform/gui/window.h"
#include "VeltrixTexts.h"

using namespace platform::gui;
using platform::Rect;

int GetTarvoldTypeClipboardData(const DataObject* data) {
    if (!data) return 0;
    // The first block with at least four bytes decides; shorter ones are skipped. The result 0
    // also stands for no data.
    for (const Block& block : data->All(RegisterClipboardFormat(kTarvoldTypeFormat))) {
        if (block.size() < sizeof(int32_t)) continue;
        int32_t kind = 0;
        // Copying the bytes avoids reading an integer at an address that may not be aligned for
        // it.
        std::memcpy(&kind, block.data(), sizeof kind);
        return kind;
    }
    return 0;
}

// With a list, fills it and returns false whatever was added. Without one, returns whether a
// usable set exists; it stops at the first unless refused is given, which needs the full scan to
// collect every message.
bool ListFilesInFolder(Window* list, std::vector<WString>* refused) {
    WString folder;
    GetUserPath(folder);
    std::vector<WString> found;
    FileSearch().FindFiles(folder, WString(u"*") + WString(kOptionSetExtension), false, found);
    bool any = false;
    for (const WString& path : found) {
        const WString name = FilePath(path).GetFileName(true);
        if (name.View() == kMasterOptionFile) continue;  // exact: "master.opt" is an option set
        // A set another user could have put there would replace the user's own options when loaded.
        DiskFile probe;
        // Only these two failures drop a file. One that cannot be opened for another reason is
        // still listed.
        if (probe.Open(path, false, false, kEncodingUtf16LE, DiskFile::kOwnFile) != DiskFile::kOk &&
            (probe.LastOpenFailure() == DiskFile::kOpenAnotherUsers ||
             probe.LastOpenFailure() == DiskFile::kOpenPlantedLink)) {
            if (refused) refused->push_back(DescribeOpenFailure(path, probe.LastOpenFailure()));
            continue;
        }
        any = true;
        if (!list && !refused) return true;
        if (!list) continue;
        // Only the last extension is cut off: "lab.one.opt" is shown as "lab.one".
        const int dot = name.ReverseFindChar(u'.');
        const std::u16string shown(dot >= 0 ? name.View().substr(0, size_t(dot)) : name.View());
        // Send returns after the list box has handled the message, so the local string lives long
        // enough.
        list->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
    return any && !list;
}

// Adjusts position and size in place, so the four pointers must not be null. Width and height are
// inner sizes; the border is measured from window if there is one and otherwise counts as 0.
// Without a main window the values stay as they are.
void FitWindowToMainClient(int* x, int* y, int* width, int* height, Window* window) {
    ShellFrame* shell = GetShellFrame();
    MDIFrameWnd* main = shell ? shell->GetShellFrameWindow() : nullptr;
    if (!main || !main->IsWindow()) return;
    int bw = 0, bh = 0;
    if (window && window->IsWindow()) {
        const Rect outer = window->GetWindowRect();
        // A frame draws its border and caption inside its window: what it holds is its inside rectangle.
        const auto* frame = dynamic_cast<const platform::gui::FrameWnd*>(window);
        const Rect inner = frame ? frame->GetInsideRect() : window->GetClientRect();
        bw = outer.Width() - inner.Width();
        bh = outer.Height() - inner.Height();
    }
    // A client area of 1000 by 600, an experiment window of 200 and a main window 650 high give
    // maxX = 800 and maxY = 1200 - 650 = 550.
    const Rect client = main->GetClientRect();
    const int maxX = client.right - shell->ShownExperimentWindowWidth();
    // The client height less the frame's non-client height.
    const int maxY = 2 * client.bottom - main->GetWindowRect().Height() - client.top;

    if (*x < client.left) *x = 0;
    if (*y < client.top) *y = 0;
    // A corner less than about 5 pixels inside the limit would leave almost nothing visible, so it
    // goes back to 0.
    if (*x + 5 >= maxX) *x = 0;
    if (*y + 5 >= maxY) *y = 0;
    // With maxX 800, width 300, border 10 and x 600, n is 490 and x becomes 487. With width 900, n
    // is negative, so x becomes 0 and the width shrinks to 787.
    if (*x + *width + bw >= maxX) {
        const int n = maxX - *width - bw;
        if (n >= 0) {
            *x = n - 3;
        } else {
            *x = 0;
            *width = maxX - bw - 3;
        }
    }
    if (*y + *height >= maxY) {
        const int n = maxY - *height - bh;
        if (n >= 0) {
            *y = n;
        } else {
            *y = 0;
            *height = maxY - bh;  // the whole border: half of it would reach past the client area
        }
    }
}

namespace {

// A new file "clip<n>.tmp" in the temporary folder, made exclusively (never an existing file or a
// link planted at the name), open for reading and writing, not shared.
platform::File CreateClipFile() {
    const std::filesystem::path folder = platform::TempFolder();
    uint32_t seed = platform::clock().TickCount();
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        char name[24];
        // The mask wraps the number: seed 0xFFFF gives clipFFFF.tmp, then clip0.tmp. The 0x10000
        // attempts thus cover each name once.
        std::snprintf(name, sizeof name, "clip%X.tmp", unsigned((seed + uint32_t(attempt)) & 0xFFFF));
        platform::FileError err = platform::FileError::None;
        platform::File f = platform::File::Open(folder / name, platform::FileAccess::ReadWrite,
                                                platform::FileDisposition::CreateNew, platform::ShareNone, &err);
        if (f.IsOpen()) return f;
        // Only a name already in use is worth another try; a different error would likely recur
        // with the next name.
        if (err != platform::FileError::AlreadyExists) break;
    }
    return {};
}

// Puts back the earlier cursor when it goes out of scope, which covers each early return of the
// paste.
class WaitCursor {
public:
    WaitCursor() : saved_(SetCursor(Cursor::System(IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(saved_); }

private:
    Cursor saved_;
};

}  // namespace

// Returns -1 if there is no text, no data manager or no complete temporary file; otherwise the
// result of ImportText.
int PasteClipboardAsDataFile(int mode, Publisher** outPublisher, DataStore** outDataSet) {
    WaitCursor wait;
    std::string bytes;
    // Unicode text is preferred, since the ANSI form can lose characters.
    if (auto unicode = GetClipboardData(CF_UNICODETEXT)) {
        const std::u16string text = TextFromBlock(CF_UNICODETEXT, *unicode);
        // The byte order mark FF FE comes first, then each unit with its low byte first: U+0041
        // becomes 41 00.
        bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
    } else if (auto ansi = GetClipboardData(CF_TEXT)) {
        // A clipboard block can be larger than its text, which ends at the first zero byte.
        const auto end = std::find(ansi->begin(), ansi->end(), uint8_t(0));
        bytes.assign(ansi->begin(), end);
    } else {
        return -1;
    }
    DataManager* dm = DataManager::Get();
    if (!dm) return -1;

    platform::File file = CreateClipFile();
    if (!file.IsOpen()) return -1;
    const std::filesystem::path path = file.Path();
    const bool written = file.Write(bytes.data(), bytes.size()) == int64_t(bytes.size());
    // The file was opened without sharing, so it must be closed before the import can open it by
    // path.
    file.Close();
    if (!written) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return -1;
    }
    // A refusal names the clipboard's text, not the file it passed through.
    const int result = ImportText(*dm, WString(std::u16string_view(path.u16string())), mode != 0, outPublisher,
                                  outDataSet, nullptr, LoadResString(veltrix_texts::kTextClipboardTextName));
    // The error_code form does not throw, so a failed removal leaves the import's result
    // unchanged.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return result;
}

int CopyWindowToClipboard(Window* window, const Rect* rect) {
    if (!window || !window->IsWindow()) return -1;
    Rect r;
    if (rect) {
        r = *rect;
    } else {
        r = window->GetClientRect();
        // Without a rectangle, 4 pixels are left off at the right and bottom: a client area of 200
        // by 100 gives a picture of 196 by 96.
        r.right -= 4;
        r.bottom -= 4;
    }
    if (r.Width() <= 0 || r.Height() <= 0) return -1;
    // What the window shows, children included, cut to the rectangle.
    const Bitmap shown = window->Capture();
    DeviceContext source = DeviceContext::CreateMemory();
    source.SelectBitmap(shown);
    DeviceContext target = DeviceContext::CreateMemory();
    Bitmap copy = CreateCompatibleBitmap(source, r.Width(), r.Height());
    if (copy.IsNull()) return -1;
    const Bitmap old = target.SelectBitmap(copy);
    target.BitBlt(0, 0, r.Width(), r.Height(), &source, r.left, r.top, SRCCOPY);
    // GDI needs the bitmap out of the device context before it goes to the clipboard.
    target.SelectBitmap(old);
    if (!OpenClipboard(window)) return -1;
    // EmptyClipboard must come first: it makes this window the owner and clears the other formats.
    // The clipboard is closed whether or not this succeeds.
    const bool put = EmptyClipboard() && SetClipboardBitmap(copy);
    CloseClipboard();
    return put ? 0 : -1;
}
