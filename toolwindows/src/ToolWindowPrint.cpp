// The printouts of the calculator and the curve-fit window: the shared page, and each view's print
// steps with its print cursor.
#include "toolwindows/ToolWindowPrint.h"

#include <algorithm>

#include "VeltrixTexts.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "platform/clock.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/CurveFitWindow.h"

namespace gui = platform::gui;
namespace vt = veltrix_texts;
using platform::Rect;
using platform::Size;

namespace {

// Whoever listens to the printouts (tests); none in the program.
ToolPrintListener* printListener = nullptr;

// Measuring and drawing share these flags; otherwise the measured height could differ from the
// drawn one. DT_NOPREFIX prints an ampersand as it is.
constexpr uint32_t kPrintItemFormat = gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_END_ELLIPSIS;

std::u16string PrintStamp() {
    const platform::LocalTime t = platform::LocalNow();
    // Hour 0 and hour 12 both give 12, and 13 gives 1; AM or PM below comes from the 24-hour
    // value.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d %s", t.month, t.day, t.year, hour12, t.minute,
                  t.hour < 12 ? "AM" : "PM");
    // The text is plain ASCII, so widening it char by char gives correct UTF-16.
    const std::string s(text);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

void SetToolPrintListener(ToolPrintListener* listener) { printListener = listener; }
ToolPrintListener* GetToolPrintListener() { return printListener; }

ToolPrintPage::ToolPrintPage(gui::DeviceContext& dc, const gui::PrintInfo& info, const std::u16string& title)
    : dc_(dc) {
    // Page set-up: logical units are points.
    const int pxW = dc.GetDeviceCaps(gui::HORZRES), pxH = dc.GetDeviceCaps(gui::VERTRES);
    // At least 1, since both values are divisors below.
    const int dpiX = std::max(1, dc.GetDeviceCaps(gui::LOGPIXELSX)),
              dpiY = std::max(1, dc.GetDeviceCaps(gui::LOGPIXELSY));
    // A point is 1/72 inch: 5100 pixels at 600 dpi make 5100 * 72 / 600 = 612 points.
    const int ptW = std::max(1, pxW * 72 / dpiX), ptH = std::max(1, pxH * 72 / dpiY);
    dc.SetViewportOrg(platform::Point{0, 0});
    // The mode has to be set before the extents, which GDI ignores in its fixed mapping modes.
    // Together the extents map the page in points onto the same page in pixels.
    dc.SetMapMode(gui::MM_ANISOTROPIC);
    dc.SetWindowExt(Size{ptW, ptH});
    dc.SetViewportExt(Size{std::max(1, pxW), std::max(1, pxH)});
    right = ptW - kMargin;
    bottom = ptH - kMargin;
    // Header.
    gui::Font font;
    // If no font is found, the context keeps its current one.
    if (GetAppearanceManager().GetFont(14, &font) == 0 && !font.IsNull()) dc.SelectFont(font);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextAlign(gui::TA_LEFT | gui::TA_TOP);
    std::u16string file;
    if (DataManager* dm = DataManager::Get()) file = dm->GetExperimentPath().ToU16();
    // Leaves the file name alone; a path without a separator is printed whole.
    if (const size_t cut = file.find_last_of(u"\\/"); cut != std::u16string::npos) file.erase(0, cut + 1);
    dc.TextOut(kMargin, kMargin, file);
    // An empty title is measured as a space, so there is still a line height to place the rule by.
    const Size titleSize = dc.GetTextExtent(title.empty() ? u" " : title);
    dc.TextOut(kMargin + (right - kMargin - dc.GetTextExtent(title).cx) / 2, kMargin + titleSize.cy, title);
    const std::u16string stamp = PrintStamp();
    dc.TextOut(right - 5 - dc.GetTextExtent(stamp).cx, kMargin, stamp);
    const int rule = kMargin + titleSize.cy + 14;
    // Width 0 gives a line one device pixel wide whatever the mapping.
    const gui::Pen old = dc.SelectPen(gui::Pen::Create(gui::PS_SOLID, 0, gui::RGB(0, 0, 0)));
    dc.MoveTo(kMargin, rule);
    dc.LineTo(right, rule);
    dc.SelectPen(old);
    std::string number = "- " + std::to_string(info.curPage) + " -";
    const std::u16string page(number.begin(), number.end());
    // Centred between the margins and below bottom, where the body does not reach.
    dc.TextOut(kMargin + (right - kMargin - dc.GetTextExtent(page).cx) / 2, bottom + dc.GetTextExtent(page).cy, page);
    bodyTop = y = rule + 2;
}

// With checkRoom, a heading that would touch the bottom margin is refused and y stays put, so the
// caller can retry on the next page. empty_ is left alone: a page holding only a heading still
// counts as empty for Item.
bool ToolPrintPage::Heading(const std::u16string& text, bool checkRoom) {
    const int h = dc_.GetTextExtent(u"X").cy;
    if (checkRoom && y + h >= bottom) return false;
    dc_.TextOut(kMargin, y + 4, text);
    y += h + kGap;
    placed.push_back(text);
    return true;
}

// Returns false with nothing drawn and y unchanged when the text must wait for the next page; the
// caller then offers the same item again.
bool ToolPrintPage::Item(const std::u16string& text) {
    Rect measure{kMargin + kIndent, y, right, y + 1};
    // DT_CALCRECT only measures, wrapping at the given width, and may alter the rectangle, so
    // drawing uses a fresh one.
    const int h = dc_.DrawText(text, &measure, kPrintItemFormat | gui::DT_CALCRECT);
    if (y + h >= bottom) {
        // Only an item that could never fit is placed here, cut at the bottom margin; the rest waits.
        if (!empty_) return false;
        Rect cut{kMargin + kIndent, y, right, bottom};
        // Saved so that the clipping ends with this item.
        const int saved = dc_.SaveDC();
        dc_.IntersectClipRect(cut);
        dc_.DrawText(text, &cut, kPrintItemFormat);
        dc_.RestoreDC(saved);
        // Leaves no room, so the next item is refused and starts a new page.
        y = bottom;
        empty_ = false;
        placed.push_back(text);
        return true;
    }
    Rect r{kMargin + kIndent, y, right, y + h};
    dc_.DrawText(text, &r, kPrintItemFormat);
    y += h + kGap;
    empty_ = false;
    placed.push_back(text);
    return true;
}

// ---- Calculator ----------------------------------------------------------------------------------------

void CalculatorView::ResetPrintCursor() {
    DataManager* dm = DataManager::Get();
    // Passing null asks for the first entry. Without a data manager both cursors are null and
    // PrintPage places nothing.
    printCalculation = dm ? dm->NextCalculation(nullptr, SourceKey::Calculation) : nullptr;
    printConstant = dm ? dm->NextConstant(nullptr, 0) : nullptr;
    calculationsHeadingDone = constantsHeadingDone = false;
}

void CalculatorView::PrintPage(ToolPrintPage& page) {
    DataManager* dm = DataManager::Get();
    // The flag outlasts the page, so the heading is not repeated when the list continues on
    // another one.
    if (printCalculation && !calculationsHeadingDone) {
        page.Heading(LoadResString(vt::kTextPrintCalculationsHeading).ToU16(), false);
        calculationsHeadingDone = true;
    }
    while (printCalculation) {
        WString text;
        printCalculation->Describe(text);
        // The cursor still points at the refused calculation, so the next page begins with it.
        if (!page.Item(text.ToU16())) return;
        printCalculation = dm ? dm->NextCalculation(printCalculation, SourceKey::Calculation) : nullptr;
        // The constants begin from the first one once the last calculation is placed, and follow
        // on the same page if there is room.
        if (!printCalculation) printConstant = dm ? dm->NextConstant(nullptr, 0) : nullptr;
    }
    if (printConstant && !constantsHeadingDone) {
        // This heading can fall mid-page, hence the room check. If refused, its flag stays false
        // and the next page tries again.
        if (!page.Heading(LoadResString(vt::kTextPrintConstantsHeading).ToU16(), true)) return;
        constantsHeadingDone = true;
    }
    while (printConstant) {
        WString value;
        printConstant->GetFormat().FormatValue(value, printConstant->GetValue());
        WString text;
        text.FormatId(vt::kTextPrintConstantLine, printConstant->description.name, value.c_str(),
                      printConstant->dimension.units);
        // The description is optional; when present it goes on a second line of the same item, so
        // a page break does not part the two.
        if (printConstant->description.description[0]) {
            text += u"\r\n";
            text += WString(printConstant->description.description);
        }
        if (!page.Item(text.ToU16())) return;
        printConstant = dm ? dm->NextConstant(printConstant, 0) : nullptr;
    }
}

// ---- Curve fit -----------------------------------------------------------------------------------------

void CurveFitView::ResetPrintCursor() {
    DataManager* dm = DataManager::Get();
    printFit = dm ? dm->NextCurveFit(nullptr, SourceKey::Any) : nullptr;
}

void CurveFitView::PrintPage(ToolPrintPage& page) {
    DataManager* dm = DataManager::Get();
    // Unlike the calculator's headings, this one is repeated on each page, and it comes first, so
    // it needs no room check.
    page.Heading(LoadResString(vt::kTextPrintFitHeading).ToU16(), false);
    while (printFit) {
        WString text;
        printFit->FormatResults(text);
        // As in the calculator, returning before the cursor moves carries this fit over to the
        // next page.
        if (!page.Item(text.ToU16())) return;
        printFit = dm ? dm->NextCurveFit(printFit, SourceKey::Any) : nullptr;
    }
}
