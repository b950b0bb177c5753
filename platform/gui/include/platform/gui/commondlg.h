// The message box and the common dialogs (file open/save, folder chooser, colour chooser, print set-up).
// Every one of them goes through one provider (CommonDialogProvider): the default shows real dialogs; tests
// install a scripted provider so that nothing ever waits for a person. Rules that do not depend on the
// person (default extension, overwrite prompt, filter parsing) are applied here, around the provider.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/messages.h"

namespace platform::gui {

class Window;

// ---- Message box ----
inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF;
inline constexpr uint32_t MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                          MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00;
inline constexpr uint32_t MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_HELP = 0x4000,
                          MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;

struct MessageBoxRequest {
    Window* owner = nullptr;
    std::u16string text;
    std::u16string caption;  // empty: "Error"
    uint32_t type = MB_OK;   // buttons | icon | default button
};
// The buttons (IDOK, IDCANCEL, ...) a box of this type shows, in order.
std::vector<int> MessageBoxButtons(uint32_t type);
// Shows a message box; answers the id of the button chosen (IDCANCEL/IDNO for Escape where the box has
// Cancel, 0 when it could not be shown).
int MessageBox(Window* owner, std::u16string_view text, std::u16string_view caption, uint32_t type);
// Ends the newest message box shown for owner with this text that is still up (the layer's own boxes), as if
// the person had chosen answer: a notice whose matter is over goes by itself. False when none is up.
bool EndMessageBox(Window* owner, std::u16string_view text, int answer);

// ---- File dialogs ----
inline constexpr uint32_t OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                          OFN_SHOWHELP = 0x10, OFN_NOVALIDATE = 0x100, OFN_ALLOWMULTISELECT = 0x200,
                          OFN_EXTENSIONDIFFERENT = 0x400, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
                          OFN_CREATEPROMPT = 0x2000, OFN_NOREADONLYRETURN = 0x8000, OFN_EXPLORER = 0x80000;

struct FileFilter {
    std::u16string name;                   // "Experiments (*.ostro)"
    std::vector<std::u16string> patterns;  // {"*.ostro"}
};
// Parses "Name|*.a;*.b|Name2|*.c|" (a trailing "|" and a final "||" are allowed). A name without
// patterns is dropped.
std::vector<FileFilter> ParseFileFilter(std::u16string_view filter);
// The lines the file dialog's type list shows: each name followed by its patterns in brackets, unless the
// name already ends with them ("Experiments (*.vx)" stays as it is).
std::vector<std::u16string> FileFilterLines(std::u16string_view filter);

struct FileDialogRequest {
    Window* owner = nullptr;
    bool save = false;
    std::u16string title;
    std::u16string filter;      // "Name|*.ext|..."
    int filterIndex = 1;        // 1-based; the chosen one on return
    std::u16string defaultExt;  // without the dot; added when the chosen name has no extension
    std::u16string initialDir;
    std::u16string fileName;  // initial name
    uint32_t flags = 0;       // OFN_*
};
struct FileDialogResult {
    std::vector<std::u16string> paths;  // full paths; several only with OFN_ALLOWMULTISELECT
    int filterIndex = 1;
    bool readOnly = false;
};
// Open: false on cancel. With OFN_FILEMUSTEXIST a missing file is refused (the person is told and asked
// again). Save: the default extension is added, and with OFN_OVERWRITEPROMPT an existing file is only
// taken after a Yes to "<name> already exists.\nDo you want to replace it?".
bool GetOpenFileName(const FileDialogRequest& request, FileDialogResult* result);
bool GetSaveFileName(const FileDialogRequest& request, FileDialogResult* result);

// ---- Folder chooser ----
struct FolderDialogRequest {
    Window* owner = nullptr;
    std::u16string title;
    std::u16string startFolder;  // selected at start
};
// The chosen folder (at most 260 characters are accepted); false on cancel.
bool BrowseForFolder(const FolderDialogRequest& request, std::u16string* folder);

// ---- Colour chooser ----
struct ColorDialogRequest {
    Window* owner = nullptr;
    COLORREF initial = 0;
    // 16 custom colours, kept by the caller across calls and updated by the chooser.
    COLORREF* customColors = nullptr;
    bool fullOpen = false;
};
bool ChooseColor(const ColorDialogRequest& request, COLORREF* chosen);

// ---- Print set-up ----
struct PrintSetup {
    std::u16string printerName;  // "" for the default printer
    bool landscape = false;
    int copies = 1;
    int fromPage = 1, toPage = 1;  // chosen range
    int minPage = 1, maxPage = 1;  // allowed range
    bool allPages = true;
    bool selection = false;  // the selection rather than pages
    bool printToFile = false;
    std::u16string fileName;  // with printToFile (the PDF printer's output)
};
inline constexpr uint32_t PD_ALLPAGES = 0x0, PD_SELECTION = 0x1, PD_PAGENUMS = 0x2, PD_NOSELECTION = 0x4,
                          PD_NOPAGENUMS = 0x8, PD_PRINTTOFILE = 0x20, PD_PRINTSETUP = 0x40, PD_RETURNDC = 0x100,
                          PD_RETURNIC = 0x200, PD_RETURNDEFAULT = 0x400, PD_ENABLEPRINTHOOK = 0x1000,
                          PD_USEDEVMODECOPIESANDCOLLATE = 0x40000, PD_DISABLEPRINTTOFILE = 0x80000,
                          PD_HIDEPRINTTOFILE = 0x100000;
// The print dialog's controls, by the numbers programs address them.
inline constexpr uint32_t kPrintAllPages = 1056, kPrintSelection = 1057, kPrintPageNums = 1058, kPrintFromPage = 1152,
                          kPrintToPage = 1153, kPrintCopies = 1154, kPrintToFile = 1040, kPrintFileName = 1155,
                          kPrintPrinterName = 1093, kPrintRangeGroup = 1072, kPrintPortrait = 1056,
                          kPrintLandscape = 1057;
// The print dialog's hook: sees the dialog's messages first (WM_INITDIALOG with lParam = the PrintDlg*,
// WM_PAINT, WM_COMMAND with IDOK/IDCANCEL, ...). A non-zero answer consumes a message (WM_INITDIALOG
// always continues).
using PrintHookProc = uintptr_t (*)(Window* dialog, uint32_t msg, WPARAM wParam, LPARAM lParam);
struct PrintDialogRequest {
    Window* owner = nullptr;
    bool setupOnly = false;        // page set-up rather than the print dialog
    uint32_t flags = 0;            // PD_*: which parts show and start checked
    PrintHookProc hook = nullptr;  // with PD_ENABLEPRINTHOOK
    LPARAM hookParam = 0;          // the WM_INITDIALOG lParam for the hook
};
// setup holds the initial values and receives the chosen ones; false on cancel.
bool PrintDialog(const PrintDialogRequest& request, PrintSetup* setup);

// The print dialog as programs call it: pages, copies and flags in and out; with PD_RETURNDC the PDF
// printer's context (output file set for StartDoc through PrintOutputFile).
struct PrintDlg {
    Window* hwndOwner = nullptr;
    uint32_t Flags = 0;
    uint16_t nFromPage = 1, nToPage = 1, nMinPage = 1, nMaxPage = 1;
    uint16_t nCopies = 1;
    uint16_t dmCopies = 1;  // the copies with PD_USEDEVMODECOPIESANDCOLLATE (nCopies stays 1)
    bool landscape = false;
    std::u16string outputFile;     // the PDF file the chosen printer writes
    DeviceContext* hDC = nullptr;  // receives the printer context with PD_RETURNDC/PD_RETURNIC (caller's)
    LPARAM lCustData = 0;
    PrintHookProc lpfnPrintHook = nullptr;
};
bool PrintDlgW(PrintDlg* pd);
// The layer's own print dialog (what the default provider shows).
bool ShowLayerPrintDialog(const PrintDialogRequest& request, PrintSetup* setup);

// ---- The provider ----
// Each call answers as the person would: false / IDCANCEL for a cancel.
class CommonDialogProvider {
public:
    virtual ~CommonDialogProvider() = default;
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    // One pass of the file dialog: the names chosen (full paths), no checks applied.
    virtual bool FileDialog(const FileDialogRequest& request, FileDialogResult* result) = 0;
    virtual bool BrowseForFolder(const FolderDialogRequest& request, std::u16string* folder) = 0;
    virtual bool ChooseColor(const ColorDialogRequest& request, COLORREF* chosen) = 0;
    virtual bool PrintDialog(const PrintDialogRequest& request, PrintSetup* setup) = 0;
};
// The default provider: message boxes as the layer's own modal dialogs, the other dialogs from Qt.
CommonDialogProvider& DefaultCommonDialogProvider();
// Installs a provider (nullptr: the default). The caller keeps it alive while installed.
void SetCommonDialogProvider(CommonDialogProvider* provider);
CommonDialogProvider& GetCommonDialogProvider();

}  // namespace platform::gui
