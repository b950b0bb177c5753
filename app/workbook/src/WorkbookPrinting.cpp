// Printing a workbook window: one page per sheet, scaled to the paper in points with its proportions kept,
// with the optional header (file name, title, date and time) and, for windows of several pages, the page
// number at the foot. Items render themselves into the printer's context; an item zoomed to the page is
// printed at its normal rectangle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "VeltrixTexts.h"
#include "app/DisplayContainer.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "platform/clock.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"

namespace gui = platform::gui;
using platform::Point;
using platform::Rect;

namespace {

// Preparing sets the page range and adds a header check box to the print dialog through a hook;
// OnPrint then draws one sheet per call. It sets up a mapping in points first, because the header,
// the footer and the items are all placed in those units. The window's client area is fitted into
// the space the header leaves, and the items render into rectangles scaled by one common factor.
// The header choice is a static value shared by the hook and OnPrint, so it lasts from one print
// to the next.
constexpr int kMarginX = 45, kMarginY = 30;
constexpr uint32_t kHeaderCheckBox = 1033;

// The paper in points (the window extent while printing).
platform::Size PaperPoints(const gui::DeviceContext& dc) {
    // The capabilities are in millimetres, and 720 / 254 is 72 points over 25.4 mm. Paper of 210
    // by 297 mm gives 595 by 841; multiplying first keeps the integer division from losing more
    // than the fraction.
    return {dc.GetDeviceCaps(gui::HORZSIZE) * 720 / 254, dc.GetDeviceCaps(gui::VERTSIZE) * 720 / 254};
}

void SelectHeaderFont(gui::DeviceContext& dc) {
    gui::Font font;
    // When no font is available the context keeps the one it has, and the text is still drawn.
    if (GetAppearanceManager().GetFont(1, &font) == 0 && !font.IsNull()) dc.SelectFont(font);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextAlign(gui::TA_LEFT | gui::TA_TOP);
}

void BlackLine(gui::DeviceContext& dc, int x0, int x1, int y) {
    // In GDI a pen of width 0 is one device pixel wide whatever the mapping, so the line stays
    // thin at the printer's scale.
    const gui::Pen old = dc.SelectPen(gui::Pen::Create(gui::PS_SOLID, 0, gui::RGB(0, 0, 0)));
    dc.MoveTo(x0, y);
    dc.LineTo(x1, y);
    // The old pen goes back before the new one is released at the end of its use.
    dc.SelectPen(old);
}

}  // namespace

// Returns a reference, so that the dialog hook can assign to the setting as well as read it.
bool& CTarvoldView::PrintHeaderSetting() {
    static bool on = true;
    return on;
}

uintptr_t CTarvoldView::PrintDialogHook(gui::Window* dialog, uint32_t msg, gui::WPARAM wParam, gui::LPARAM) {
    if (!dialog) return 0;
    if (msg == gui::WM_INITDIALOG) {
        gui::Window* below = dialog->GetDlgItem(gui::kPrintToFile);
        Rect r = below ? dialog->ScreenToClient(below->GetWindowRect()) : Rect{0, 0, 100, 16};
        // The box takes the rectangle of the print-to-file control moved up by its own height: a
        // control from 120 to 132 puts the box at 108 to 120.
        r.Offset(0, -r.Height());
        const WString text = LoadResString(veltrix_texts::kTextPrintHeader);
        if (gui::Control* box = gui::CreateControl(u"BUTTON", dialog, kHeaderCheckBox, text.View(),
                                                   gui::WS_CHILD | gui::WS_VISIBLE | gui::BS_AUTOCHECKBOX, 0, r)) {
            box->SetFont(gui::Font::Stock(gui::DEFAULT_GUI_FONT));
            gui::CheckDlgButton(dialog, kHeaderCheckBox, PrintHeaderSetting() ? gui::BST_CHECKED : gui::BST_UNCHECKED);
        }
    } else if (msg == gui::WM_PAINT) {
        if (gui::Window* box = dialog->GetDlgItem(kHeaderCheckBox)) box->Invalidate(true);
    } else if (msg == gui::WM_COMMAND && gui::LOWORD(wParam) == gui::IDOK) {
        // Read on OK alone, so cancelling the dialog keeps the earlier setting. Without the box
        // the setting also stays.
        if (dialog->GetDlgItem(kHeaderCheckBox))
            PrintHeaderSetting() = gui::IsDlgButtonChecked(dialog, kHeaderCheckBox) == gui::BST_CHECKED;
    }
    return 0;
}

bool CTarvoldView::OnPreparePrinting(gui::PrintInfo* info) {
    // At least one page, also when there is no container or it reports none.
    info->SetMaxPage(uint32_t(std::max(1, container ? container->pageCount : 1)));
    // The flag makes the dialog call the hook. Both fields must be set before DoPreparePrinting,
    // which shows the dialog.
    info->pd.Flags |= gui::PD_ENABLEPRINTHOOK;
    info->pd.lpfnPrintHook = PrintDialogHook;
    printing = DoPreparePrinting(info);
    return printing;
}

void CTarvoldView::OnBeginPrinting(gui::DeviceContext&, gui::PrintInfo*) {}

// Returns the y at which the space below the header begins. With top 30 and a text height of 12,
// the line is at 56 and the result is 58.
int CTarvoldView::PrintHeader(gui::DeviceContext& dc, int left, int top) {
    const int W = PaperPoints(dc).cx;
    SelectHeaderFont(dc);
    std::u16string path;
    if (DataManager* dm = DataManager::Get()) path = dm->GetExperimentPath().ToU16();
    const size_t cut = path.find_last_of(u"\\/");
    // The name is what follows the last separator of either kind; a path without a separator
    // prints no name.
    if (cut != std::u16string::npos) dc.TextOut(left, top, std::u16string_view(path).substr(cut + 1));
    const std::u16string title = GetDocument() ? GetDocument()->GetTitle() : std::u16string();
    // A blank is measured in place of an empty title, so that the line still has a height and the
    // layout below does not collapse.
    const platform::Size titleSize = dc.GetTextExtent(title.empty() ? std::u16string_view(u" ") : title);
    const int t = titleSize.cy;
    dc.TextOut((W - dc.GetTextExtent(title).cx) / 2, top + t, title);
    const platform::LocalTime now = platform::LocalNow();
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: June 2030 is stored as 130 and 5.
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %I:%M %p", &tm);
    const std::u16string when(stamp, stamp + std::char_traits<char>::length(stamp));
    dc.TextOut(W - 50 - dc.GetTextExtent(when).cx, top, when);
    BlackLine(dc, left, W - left, top + t + 14);
    return top + t + 16;
}

void CTarvoldView::PrintFooter(gui::DeviceContext& dc, int left, int top, int number) {
    const int W = PaperPoints(dc).cx;
    const Point device = dc.LPtoDP(Point{left, top});
    // Mirrors the margin point to the foot: in device pixels its distance from the top is taken
    // off the vertical resolution, then converted back to points. This relies on the mapping that
    // OnPrint has already set.
    const Point mirrored =
        dc.DPtoLP(Point{dc.GetDeviceCaps(gui::HORZRES) - device.x, dc.GetDeviceCaps(gui::VERTRES) - device.y});
    BlackLine(dc, left, W - left, mirrored.y);
    SelectHeaderFont(dc);
    char text[32];
    std::snprintf(text, sizeof text, "- %d -", number);
    const std::u16string footer(text, text + std::char_traits<char>::length(text));
    const platform::Size size = dc.GetTextExtent(footer);
    dc.TextOut((W - size.cx) / 2, mirrored.y + size.cy, footer);
}

void CTarvoldView::OnPrint(gui::DeviceContext& dc, gui::PrintInfo* info) {
    DisplayContainer* page = container;
    if (!page || !info) return;
    // curPage counts from 1 and the pages array from 0.
    const int p = int(info->curPage) - 1;
    if (p < 0 || p >= kMaxWorkbookPages || !page->pages[p]) return;
    // 1. The paper in points, isotropic.
    const platform::Size paper = PaperPoints(dc);
    const int W = paper.cx, H = paper.cy;
    dc.SetMapMode(gui::MM_ISOTROPIC);
    dc.SetViewportOrg(Point{0, 0});
    // The window extent goes before the viewport extent, because isotropic mode adjusts the
    // viewport to the proportions of the window extent already set.
    dc.SetWindowExt(paper);
    dc.SetViewportExt(platform::Size{dc.GetDeviceCaps(gui::HORZRES), dc.GetDeviceCaps(gui::VERTRES)});
    // 2.
    int h = 0;
    if (PrintHeaderSetting()) h = PrintHeader(dc, kMarginX, kMarginY);
    if (page->pageCount > 1) PrintFooter(dc, kMarginX, kMarginY, p + 1);
    // 3. The page fitted, proportions kept.
    const int cw = std::max(1, page->clientRect.Width()), ch = std::max(1, page->clientRect.Height());
    // Both sides were raised to at least 1, so an empty client area cannot lead to a division by
    // zero here or in the scale.
    const double a = double(cw) / double(ch);
    int w = W - 2 * kMarginX;
    int v = int(std::floor(w / a));
    // The full width is tried first. On 595 by 841 with h 58, an 800 by 600 window gets w 505 and
    // v 378, which fits in the 753 left. A 400 by 800 window would need 1010, so v becomes 753 and
    // w 376.
    if (H - h - kMarginY < v) {
        w = int(std::floor((H - h - kMarginY) * a));
        v = H - h - kMarginY;
    }
    // Centred between the foot of the header and the bottom margin: the 800 by 600 window above
    // gets x0 45 and y0 245, leaving 187 above it and 188 below.
    const int x0 = (W - w) / 2, y0 = (H + h - v - kMarginY) / 2;
    // The address goes to BeginPrint below, so the items are scaled with the value that s has
    // after that call.
    double s = double(w) / double(cw);
    // 4.
    GetAppearanceManager().BeginPrint(1, &dc, &s);
    // 5. The background page's items first, then the page's own.
    std::vector<WorkbookItem*> items;
    auto add = [&items](WorkbookPageRecord* list) {
        for (int i = 0; list && i < list->count; ++i) items.push_back(list->items[i]);
    };
    if (page->pages[p]->showBackground && page->backgroundPage) add(page->backgroundPage);
    add(page->pages[p]);
    for (WorkbookItem* item : items) {
        const bool zoomed = item->savedRect.left != 0 || item->savedRect.top != 0 || item->savedRect.right != 0 ||
                            item->savedRect.bottom != 0;
        Rect shown{};
        if (zoomed) {
            shown = item->rect;
            // The normal rectangle is swapped in and savedRect cleared, so the item is in its
            // unzoomed state while it renders. OnResized must follow both swaps to keep its layout
            // in step with rect.
            item->rect = item->savedRect;
            item->savedRect = Rect{};
            item->OnResized();
        }
        const Rect r = item->rect;
        const int left = int(s * r.left + x0), top = int(s * r.top + y0);
        // With s 0.63125, x0 45 and y0 245, an item at 100, 40, 300, 140 prints at 108, 270, 234,
        // 333.
        const Rect target{left, top, left + int(r.Width() * s), top + int(r.Height() * s)};
        item->RenderTo(&dc, target);
        if (zoomed) {
            item->savedRect = item->rect;
            item->rect = shown;
            item->OnResized();
        }
        // Drops a clip region that an item may have left, which would otherwise cut off the items
        // after it.
        dc.SelectClipRgn(nullptr);
    }
    // 6.
    GetAppearanceManager().EndPrint(0);
    for (WorkbookItem* item : items) item->OnMoved();
    printing = false;
}

void CTarvoldView::OnEndPrinting(gui::DeviceContext&, gui::PrintInfo*) {
    printing = false;
    if (IsWindow()) Invalidate(true);
}
