// The print preview of the simulated printer: the page shown, copied or sent to a printer.
#include <algorithm>

#include "WayvinOstroTexts.h"
#include "ostro/SimulatorDlg.h"
#include "platform/bytes.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/print.h"
#include "platform/gui/window.h"
#include "platform/resources.h"

namespace ostro {

using namespace platform::gui;
using platform::Rect;

namespace {
constexpr int kImageX = 10, kImageY = 40;
constexpr int kExtraWidth = 27, kExtraHeight = 80;
// A page larger than any printer of the device could make is refused (the buffer's size is not known).
constexpr int kMaxPageSide = 8192;
}  // namespace

CSimPrintDlg::CSimPrintDlg(const platform::modules::Module* module, const uint8_t* page) : Dialog(module, kTemplate) {
    if (!page) return;
    const int w = platform::LoadLe16(page), h = platform::LoadLe16(page + 2);
    if (w <= 0 || h <= 0 || w > kMaxPageSide || h > kMaxPageSide) return;
    width_ = w;
    height_ = h;
    pixels_.resize(size_t(w) * size_t(h));
    UnpackPage(page + 4, w, h, pixels_.data());
}

DibInfo CSimPrintDlg::Dib() const {
    DibInfo info;
    info.width = width_;
    info.height = -height_;
    info.bitCount = 8;
    info.colors = {0xFFFFFF, 0xC3D2C3, 0x141914, 0x000000};
    return info;
}

Bitmap CSimPrintDlg::PageImage() const {
    if (pixels_.empty()) return Bitmap();
    // Rows of a DIB are padded to four bytes.
    const size_t stride = DibInfo::Stride(width_, 8);
    std::vector<uint8_t> rows(stride * size_t(height_));
    for (int y = 0; y < height_; ++y)
        std::copy_n(pixels_.data() + size_t(y) * size_t(width_), width_, rows.data() + size_t(y) * stride);
    return Bitmap::FromDib(Dib(), rows);
}

bool CSimPrintDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    const Rect r = GetWindowRect();
    const Rect client = GetClientRect();
    // The frame around the client area is kept; the client area takes the page and the margins.
    const int width = width_ + kExtraWidth + (r.Width() - client.Width());
    const int height = height_ + kExtraHeight + (r.Height() - client.Height());
    // Grown about the middle of where the template put it, then moved wholly onto the screen (its top left
    // corner on the screen when it is the larger).
    const platform::Size screen = GetScreenSize();
    const int left = std::max(0, std::min(r.left + (r.Width() - width) / 2, screen.cx - width));
    const int top = std::max(0, std::min(r.top + (r.Height() - height) / 2, screen.cy - height));
    SetPos(nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate(true);
    return true;
}

LRESULT CSimPrintDlg::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PaintStruct ps;
        DeviceContext dc = BeginPaint(&ps);
        if (const Bitmap page = PageImage()) {
            DeviceContext mem = DeviceContext::CreateMemory();
            mem.SelectBitmap(page);
            dc.BitBlt(kImageX, kImageY, width_, height_, &mem, 0, 0, SRCCOPY);
        }
        EndPaint(ps);
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

bool CSimPrintDlg::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (id == kIdCopy) {
        if (OpenClipboard(this)) {
            EmptyClipboard();
            SetClipboardBitmap(PageImage());
            CloseClipboard();
        }
        return true;
    }
    if (id == kIdPrint) {
        Print();
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

bool CSimPrintDlg::Print() {
    if (pixels_.empty()) return false;
    DeviceContext printer;
    PrintDlg pd;
    pd.hwndOwner = this;
    pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
    pd.hDC = &printer;
    if (!PrintDlgW(&pd)) return false;
    std::u16string name;
    platform::modules::GetString(TemplateModule(), ostro_texts::kTextPrintDocument, &name);
    DocInfo doc{name, pd.outputFile};
    bool ok = StartDoc(printer, doc) > 0 && StartPage(printer) > 0;
    if (ok) {
        // The page fills the printable area in one direction, centred in the other, its aspect kept.
        const int pw = printer.GetDeviceCaps(HORZRES), ph = printer.GetDeviceCaps(VERTRES);
        int x = 0, y = 0, w = pw, h = ph;
        if (int64_t(pw) * height_ > int64_t(ph) * width_) {
            w = int(int64_t(ph) * width_ / height_);
            x = (pw - w) / 2;
        } else {
            h = int(int64_t(pw) * height_ / width_);
            y = (ph - h) / 2;
        }
        const size_t stride = DibInfo::Stride(width_, 8);
        std::vector<uint8_t> rows(stride * size_t(height_));
        for (int r = 0; r < height_; ++r)
            std::copy_n(pixels_.data() + size_t(r) * size_t(width_), width_, rows.data() + size_t(r) * stride);
        printer.StretchDIBits(x, y, w, h, 0, 0, width_, height_, Dib(), rows, SRCCOPY);
        ok = EndPage(printer) > 0 && EndDoc(printer) > 0;
    }
    if (!ok) {
        AbortDoc(printer);
        std::u16string text;
        platform::modules::GetString(TemplateModule(), ostro_texts::kTextPrintFailed, &text);
        MessageBox(this, text, GetText(), MB_OK | MB_ICONSTOP);
    }
    return ok;
}

}  // namespace ostro
