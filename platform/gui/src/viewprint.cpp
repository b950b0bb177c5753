// The view printing steps (prepare with the print dialog, begin, per page prepare and print, end), printing
// without the dialog, and the preview window, which runs the same steps into a printer context and shows
// each page as an image.
#include <algorithm>

#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/docview.h"
#include "platform/gui/print.h"
#include "platform/text.h"
#include "surface.h"

namespace platform::gui {

// 0xFFFF as the last page means that the page count is unknown. OnPrepareDC and
// PrintPreview::PageExists both test for that value, so a view that knows its count has to replace
// nMaxPage.
PrintInfo::PrintInfo() {
    pd.nMinPage = 1;
    pd.nMaxPage = 0xFFFF;
    pd.nFromPage = 1;
    pd.nToPage = 0xFFFF;
}

// Hook for a view to set its page range in info->pd before DoPreparePrinting clamps the range and
// asks for the printer.
bool View::OnPreparePrinting(PrintInfo* info) { return DoPreparePrinting(info); }

// Gets a printer context into info->dc and reports whether there is one. Direct printing and
// preview take the default printer through PD_RETURNDEFAULT.
bool View::DoPreparePrinting(PrintInfo* info) {
    if (!info) return false;
    PrintDlg& pd = info->pd;
    pd.hwndOwner = GetTopLevel();
    pd.Flags |= PD_RETURNDC;
    // std::clamp needs its low bound not above its high one, so the maximum is raised first. With
    // pages 1 to 10, a request from 12 to 3 becomes 10 to 10: the start is clamped to 10, then the
    // end to the range 10 to 10.
    if (pd.nMaxPage < pd.nMinPage) pd.nMaxPage = pd.nMinPage;
    pd.nFromPage = std::clamp(pd.nFromPage, pd.nMinPage, pd.nMaxPage);
    pd.nToPage = std::clamp(pd.nToPage, pd.nFromPage, pd.nMaxPage);
    if (info->direct || info->preview) pd.Flags |= PD_RETURNDEFAULT;
    DeviceContext dc;
    pd.hDC = &dc;
    bool ok = PrintDlgW(&pd);
    // The field points at the local dc, so it has to be cleared before this function returns.
    pd.hDC = nullptr;
    pd.Flags &= ~PD_RETURNDEFAULT;
    if (!ok || !dc) return false;
    info->dc = std::move(dc);
    return true;
}

void View::OnBeginPrinting(DeviceContext&, PrintInfo*) {}

void View::OnPrepareDC(DeviceContext&, PrintInfo* info) {
    // With no known last page only the first one prints, unless the view's own OnPrepareDC says more.
    if (info && info->GetMaxPage() == 0xFFFF) info->continuePrinting = info->curPage == 1;
}

// By default a page is drawn by the same OnDraw as the view, so a view with more than one page has
// to choose the content by info->curPage, here or in OnPrepareDC.
void View::OnPrint(DeviceContext& dc, PrintInfo*) { OnDraw(dc); }

void View::OnEndPrinting(DeviceContext&, PrintInfo*) {}

bool View::OnFilePrint(bool direct) {
    PrintInfo info;
    info.direct = direct;
    if (!OnPreparePrinting(&info)) return false;
    DeviceContext& dc = info.dc;
    DocInfo di;
    di.docName = GetDocument() ? GetDocument()->GetTitle() : GetText();
    di.output = info.pd.outputFile;
    // Reads the printer's error text before AbortDoc. The argument says whether a job is open and
    // has to be aborted; a failed StartDoc or EndDoc passes false.
    auto fail = [&](bool started) {
        std::string why = PrintError(dc);
        if (started) AbortDoc(dc);
        std::u16string text = u"The document could not be printed.";
        if (!why.empty()) text += u"\n" + ToWide(why, 65001);
        MessageBox(GetTopLevel(), text, u"Print", MB_OK | MB_ICONEXCLAMATION);
        return false;
    };
    if (StartDoc(dc, di) <= 0) {
        fail(false);
        OnEndPrinting(dc, &info);
        return false;
    }
    OnBeginPrinting(dc, &info);
    uint32_t first = info.GetMinPage(), last = info.GetMaxPage();
    // The dialog's from and to pages count only when PD_PAGENUMS is set; otherwise the view's
    // whole range prints.
    if (info.pd.Flags & PD_PAGENUMS) {
        first = info.GetFromPage();
        last = info.GetToPage();
    }
    // A count of 0 still prints one copy. The loop below repeats the whole range, so pages 1 to 3
    // in two copies go out as 1 2 3 1 2 3.
    const int copies =
        std::max<int>(1, (info.pd.Flags & PD_USEDEVMODECOPIESANDCOLLATE) ? info.pd.dmCopies : info.pd.nCopies);
    bool ok = true;
    for (int copy = 0; copy < copies && ok; ++copy) {
        info.continuePrinting = true;
        for (uint32_t page = first; page <= last && ok; ++page) {
            info.curPage = page;
            // Comes before StartPage, so a view that clears continuePrinting ends this copy
            // without sending a blank page. ok stays true then, and the job finishes through
            // EndDoc.
            OnPrepareDC(dc, &info);
            if (!info.continuePrinting) break;
            if (StartPage(dc) <= 0) {
                ok = false;
                break;
            }
            // Set after OnPrepareDC, so a rectDraw stored there is replaced by the full printable
            // area in device pixels.
            info.rectDraw = {0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES)};
            OnPrint(dc, &info);
            if (EndPage(dc) <= 0) ok = false;
            if (page == 0xFFFF) break;
        }
    }
    if (!ok) {
        fail(true);
        OnEndPrinting(dc, &info);
        return false;
    }
    if (EndDoc(dc) <= 0) {
        fail(false);
        OnEndPrinting(dc, &info);
        return false;
    }
    OnEndPrinting(dc, &info);
    return true;
}

// Returns null when preparing or opening fails. A returned preview is deleted along with its
// window, so the caller must not delete it.
PrintPreview* View::OnFilePrintPreview() {
    PrintInfo info;
    info.preview = true;
    if (!OnPreparePrinting(&info)) return nullptr;
    auto* preview = new PrintPreview(this, std::move(info));
    if (!preview->Open(GetTopLevel())) {
        delete preview;
        return nullptr;
    }
    return preview;
}

void View::EnablePrintCommands() {
    OnCommand(ID_FILE_PRINT, [this] { OnFilePrint(false); });
    OnCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrint(true); });
    OnCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
}

// ---- Preview ----

namespace {
constexpr int kBarHeight = 30;
constexpr int kMargin = 12;

// The page reduced to w x h by averaging every source pixel (sampling would drop thin lines).
Bitmap Reduced(const Bitmap& page, int w, int h) {
    const auto& src = *page.surface();
    auto out = std::make_shared<detail::Surface>(w, h, false);
    for (int y = 0; y < h; ++y) {
        // Source rows y0 up to but not including y1 make output row y. Reducing 10 rows to 4 takes
        // 0-2, 2-5, 5-7 and 7-10, with no gap or overlap. The max keeps at least one row when the
        // output is larger than the source, which also keeps n above zero.
        int y0 = int(int64_t(y) * src.height / h), y1 = std::max(y0 + 1, int(int64_t(y + 1) * src.height / h));
        for (int x = 0; x < w; ++x) {
            int x0 = int(int64_t(x) * src.width / w), x1 = std::max(x0 + 1, int(int64_t(x + 1) * src.width / w));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint32_t* row = src.px.data() + size_t(sy) * size_t(src.width);
                for (int sx = x0; sx < x1; ++sx)
                    for (int k = 0; k < 4; ++k) sum[k] += (row[sx] >> (8 * k)) & 0xFF;
            }
            uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            uint32_t v = 0;
            // Adding n / 2 rounds to nearest: a channel sum of 7 over 2 pixels gives 4, not 3.
            for (int k = 0; k < 4; ++k) v |= uint32_t((sum[k] + n / 2) / n) << (8 * k);
            out->px[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    }
    return Bitmap(out);
}
}  // namespace

PrintPreview::PrintPreview(View* view, PrintInfo info) : view_(view), info_(std::move(info)) {}

// Covers a preview that goes away without Close; ended_ keeps OnEndPrinting from running twice.
PrintPreview::~PrintPreview() {
    if (!ended_ && view_ && info_.dc) view_->OnEndPrinting(info_.dc, &info_);
}

bool PrintPreview::Open(Window* owner) {
    CreateParams cp;
    cp.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    cp.title = u"Print Preview";
    Rect r = owner ? owner->GetWindowRect() : Rect{40, 40, 640, 840};
    if (r.Width() < 400 || r.Height() < 400) r = {r.left, r.top, r.left + 600, r.top + 800};
    cp.rect = r;
    cp.owner = owner;
    if (!Create(cp)) return false;
    struct Btn {
        uint32_t id;
        const char16_t* text;
    };
    int x = 6;
    for (Btn b : {Btn{kPrintButton, u"&Print..."}, Btn{kNextButton, u"&Next Page"}, Btn{kPrevButton, u"Pre&v Page"},
                  Btn{kCloseButton, u"&Close"}}) {
        CreateControl(u"Button", this, b.id, b.text, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, {x, 4, x + 84, 26});
        x += 90;
    }
    // Runs before the range is read for the first page, so a view may still set its page count in
    // OnBeginPrinting.
    view_->OnBeginPrinting(info_.dc, &info_);
    GoToPage(std::max<uint32_t>(1, info_.GetMinPage()));
    return true;
}

// With an unknown last page the view itself is asked, through OnPrepareDC on a separate PrintInfo,
// so the page and flags in info_ stay as they are. The default OnPrepareDC accepts page 1 and
// refuses page 2.
bool PrintPreview::PageExists(uint32_t page) {
    if (page < info_.GetMinPage() || page > info_.GetMaxPage()) return false;
    if (info_.GetMaxPage() != 0xFFFF) return true;
    PrintInfo probe = PrintInfo();
    probe.pd = info_.pd;
    probe.preview = true;
    probe.curPage = page;
    probe.continuePrinting = true;
    view_->OnPrepareDC(info_.dc, &probe);
    return probe.continuePrinting;
}

Bitmap PrintPreview::PageImage(uint32_t page) {
    if (!view_ || !info_.dc || !PageExists(page)) return Bitmap();
    DeviceContext& dc = info_.dc;
    TakePrinterPage(dc);  // start from blank paper
    // What the view changes in the context for this page is undone by RestoreDC on both ways out,
    // so it does not carry into the next page.
    int saved = dc.SaveDC();
    info_.curPage = page;
    info_.continuePrinting = true;
    view_->OnPrepareDC(dc, &info_);
    if (!info_.continuePrinting) {
        dc.RestoreDC(saved);
        return Bitmap();
    }
    info_.rectDraw = {0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES)};
    view_->OnPrint(dc, &info_);
    dc.RestoreDC(saved);
    return TakePrinterPage(dc);
}

// Nothing changes until the new image exists, so a failed move leaves the current page showing.
bool PrintPreview::GoToPage(uint32_t page) {
    Bitmap img = PageImage(page);
    if (img.IsNull()) return false;
    page_ = page;
    shown_ = std::move(img);
    // The paint code compares only sizes, so a kept reduction would show the old page again.
    reduced_ = Bitmap();
    UpdateButtons();
    Invalidate(true);
    return true;
}

void PrintPreview::UpdateButtons() {
    if (Window* n = GetDlgItem(kNextButton)) n->Enable(PageExists(page_ + 1));
    if (Window* p = GetDlgItem(kPrevButton)) p->Enable(page_ > info_.GetMinPage());
}

// ended_ is set before the view is called, so a nested Close cannot end the printing twice.
// Destroy leads to WM_NCDESTROY, which deletes this object: touch no member after Close.
void PrintPreview::Close() {
    if (!ended_ && view_ && info_.dc) {
        ended_ = true;
        view_->OnEndPrinting(info_.dc, &info_);
    }
    if (view_) view_->Invalidate(true);
    if (IsWindow()) Destroy();
}

void PrintPreview::Layout() { Invalidate(true); }

LRESULT PrintPreview::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case kNextButton: GoToPage(page_ + 1); return 0;
                case kPrevButton:
                    if (page_ > info_.GetMinPage()) GoToPage(page_ - 1);
                    return 0;
                case kPrintButton: {
                    // Copied because the preview may be deleted by the time Close returns.
                    View* v = view_;
                    Close();
                    if (v) v->OnFilePrint(false);
                    return 0;
                }
                case kCloseButton: Close(); return 0;
                default: break;
            }
            break;
        case WM_SIZE: Layout(); break;
        case WM_PAINT: {
            PaintStruct ps;
            DeviceContext dc = BeginPaint(&ps);
            Rect rc = GetClientRect();
            dc.FillRect({0, 0, rc.right, kBarHeight}, GetSysColorBrush(COLOR_BTNFACE));
            Rect area{kMargin, kBarHeight + kMargin, rc.right - kMargin, rc.bottom - kMargin};
            dc.FillRect({0, kBarHeight, rc.right, rc.bottom}, GetSysColorBrush(COLOR_APPWORKSPACE));
            if (!shown_.IsNull() && area.Width() > 0 && area.Height() > 0) {
                Size s = shown_.GetSize();
                // The page scaled to fit, proportions kept, centred, with a shadow.
                int w = area.Width(), h = int(int64_t(w) * s.cy / s.cx);
                if (h > area.Height()) {
                    h = area.Height();
                    w = int(int64_t(h) * s.cx / s.cy);
                }
                int x = area.left + (area.Width() - w) / 2, y = area.top + (area.Height() - h) / 2;
                dc.FillRect({x + 3, y + 3, x + w + 3, y + h + 3}, Brush::CreateSolid(RGB(64, 64, 64)));
                // The averaging reads the full page image, so its result is kept and redone only
                // for a new page or a new size.
                if (reduced_.IsNull() || reduced_.GetSize() != Size{w, h}) reduced_ = Reduced(shown_, w, h);
                DeviceContext src = DeviceContext::ForBitmap(reduced_);
                dc.BitBlt(x, y, w, h, &src, 0, 0, SRCCOPY);
                dc.FrameRect({x - 1, y - 1, x + w + 1, y + h + 1}, Brush::CreateSolid(0));
            }
            EndPaint(ps);
            return 0;
        }
        case WM_CLOSE: Close(); return 0;
        case WM_NCDESTROY: {
            // Made by OnFilePrintPreview and owned by its window.
            LRESULT r = Window::WindowProc(msg, wp, lp);
            // The base handler still uses the object, so its result is taken before the delete.
            delete this;
            return r;
        }
        default: break;
    }
    return Window::WindowProc(msg, wp, lp);
}

}  // namespace platform::gui
