// The PDF printer: a printer device context whose pages are drawn by the screen's own rasteriser (A4 at
// 300 dots per inch) and written losslessly into a PDF file when the document ends.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/dc.h"

namespace platform::gui {

inline constexpr int kPrinterDpi = 300;
inline constexpr int SP_ERROR = -1;
inline constexpr char16_t kPdfPrinterName[] = u"PDF";

// A printer context for the PDF printer; A4 portrait or landscape.
DeviceContext CreatePrinterDC(bool landscape = false);
// An information context: "DISPLAY" answers as the screen, the PDF printer's name as the printer; a null
// context for anything else.
DeviceContext CreateInformationContext(std::u16string_view driver);
std::vector<std::u16string> EnumPrinters();

struct DocInfo {
    std::u16string docName;
    std::u16string output;  // the PDF file to write
};

// Each answers a positive number on success and SP_ERROR (or 0) on failure. EndDoc writes the file through a
// temporary file and a rename, so a failed write leaves no half-written file (and any old file intact).
int StartDoc(DeviceContext& dc, const DocInfo& info);
int StartPage(DeviceContext& dc);
int EndPage(DeviceContext& dc);
int EndDoc(DeviceContext& dc);
int AbortDoc(DeviceContext& dc);
// Why the last of these calls failed ("" after a success).
std::string PrintError(const DeviceContext& dc);

// Where the PDF printer writes when a program prints without asking (the last file chosen in the print
// dialog; at first "print.pdf" in the program's default folder, else in the home folder).
std::u16string DefaultPrintOutput();
void SetDefaultPrintOutput(std::u16string path);
// The program's folder for its files (asked each time, as the user may change it), where "print.pdf" goes
// until a file is chosen; empty answers or none: the home folder.
void SetDefaultPrintFolder(std::function<std::u16string()> folder);
// That folder now ("" when the program set none).
std::u16string ProgramFileFolder();

// Print preview: the current page of a printer context as a bitmap; the page is then blank again.
Bitmap TakePrinterPage(DeviceContext& dc);

}  // namespace platform::gui
