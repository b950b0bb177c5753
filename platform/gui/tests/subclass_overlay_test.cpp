// Window additions: a per-window message filter in front of a control's own handling (subclassing), and
// an overlay that draws over a window's children by exclusive or.
#include <gtest/gtest.h>

#include "frames_support.h"
#include "platform/gui/controls.h"
#include "platform/text.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Rect;

namespace {

class Parent : public Window {
public:
    std::vector<uint32_t> commands;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_COMMAND) commands.push_back(uint32_t(wp));
        return Window::WindowProc(msg, wp, lp);
    }
    bool Make() {
        static WindowClass cls{u"OverlayTest", 0, Cursor(), Brush::CreateSolid(RGB(0, 128, 255)), Icon()};
        CreateParams cp;
        cp.windowClass = &cls;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = {10, 10, 210, 160};
        return Create(cp);
    }
};

TEST(GuiSubclass, FilterConsumesOrPassesEachMessage) {
    Parent p;
    ASSERT_TRUE(p.Make());
    Control* edit = CreateControl(u"Edit", &p, 100, u"", WS_VISIBLE | WS_BORDER, 0, {10, 10, 150, 30});
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    std::vector<uint32_t> seen;
    // Digits are refused; Escape is answered by the filter; the rest reaches the edit control.
    edit->SetMessageFilter([&](uint32_t msg, WPARAM wp, LPARAM, LRESULT* r) {
        seen.push_back(msg);
        if (msg == WM_CHAR && wp >= u'0' && wp <= u'9') return true;
        if (msg == WM_GETDLGCODE) {
            *r = DLGC_WANTALLKEYS;
            return true;
        }
        return false;
    });
    for (char16_t c : std::u16string(u"a1b2")) gt::InjectChar(c);
    gt::RunUntilIdle();
    EXPECT_EQ(edit->GetText(), u"ab");
    EXPECT_EQ(edit->Send(WM_GETDLGCODE), LRESULT(DLGC_WANTALLKEYS));
    EXPECT_NE(std::count(seen.begin(), seen.end(), WM_CHAR), 0);
    // Removing the filter restores the control's own handling.
    auto old = edit->SetMessageFilter(nullptr);
    EXPECT_TRUE(bool(old));
    gt::InjectChar(u'3');
    gt::RunUntilIdle();
    EXPECT_EQ(edit->GetText(), u"ab3");
    p.Destroy();
    ResetLoop();
}

// A control made wider shows what one made at that width shows: wrapped text laid out again, a bar
// drawn whole (only the uncovered strip was repainted, leaving a line of the old layout beside the new).
TEST(GuiControlResize, AWiderControlIsDrawnWholeAtItsNewSize) {
    for (const char16_t* cls : {u"Static", u"msctls_progress32"}) {
        Parent p;
        ASSERT_TRUE(p.Make());
        const char16_t* text = u"Ostro Versions:  Firmware 1.44, Core 1.00, Pwr Mgr 1.03";
        Control* grown = CreateControl(cls, &p, 101, text, WS_VISIBLE, 0, {5, 5, 105, 45});
        ASSERT_NE(grown, nullptr);
        gt::RunUntilIdle();
        grown->SetPos(nullptr, 5, 5, 180, 40, SWP_NOZORDER | SWP_NOACTIVATE);
        Control* fresh = CreateControl(cls, &p, 102, text, WS_VISIBLE, 0, {5, 50, 185, 90});
        ASSERT_NE(fresh, nullptr);
        gt::RunUntilIdle();
        const Bitmap a = grown->Capture(), b = fresh->Capture();
        ASSERT_EQ(a.Width(), b.Width());
        int diff = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) diff += a.GetPixel(x, y) != b.GetPixel(x, y);
        EXPECT_EQ(diff, 0) << platform::Utf16ToUtf8(cls);
        p.Destroy();
    }
}

TEST(GuiOverlay, XorLinesOverChildrenRestoreEveryPixel) {
    Parent p;
    ASSERT_TRUE(p.Make());
    Control* label = CreateControl(u"Static", &p, 101, u"Child text", WS_VISIBLE, 0, {20, 20, 180, 60});
    ASSERT_NE(label, nullptr);
    gt::RunUntilIdle();
    Bitmap before = p.Capture();
    auto drawTracker = [&] {
        DeviceContext dc = p.GetOverlayDC();
        dc.SetROP2(R2_NOT);
        dc.MoveTo(5, 40);
        dc.LineTo(195, 40);  // across the child
        dc.SetROP2(R2_XORPEN);
        Pen pen = Pen::Create(PS_SOLID, 1, RGB(255, 255, 0));
        dc.SelectPen(pen);
        dc.MoveTo(100, 5);
        dc.LineTo(100, 145);
    };
    drawTracker();
    gt::RunUntilIdle();
    Bitmap during = p.Capture();
    // Over the child: inverted; over the parent's own area: xor-ed with the pen.
    COLORREF under = before.GetPixel(30, 40);
    EXPECT_EQ(during.GetPixel(30, 40), RGB(255 - GetRValue(under), 255 - GetGValue(under), 255 - GetBValue(under)));
    COLORREF bg = before.GetPixel(100, 10);
    EXPECT_EQ(during.GetPixel(100, 10), RGB(GetRValue(bg) ^ 255, GetGValue(bg) ^ 255, GetBValue(bg)));
    EXPECT_EQ(during.GetPixel(60, 100), before.GetPixel(60, 100));
    EXPECT_TRUE(gt::SaveBitmapPng(during, std::string(VX_GUI_TEST_OUT) + "/overlay.png"));
    drawTracker();
    gt::RunUntilIdle();
    Bitmap after = p.Capture();
    ASSERT_EQ(after.Width(), before.Width());
    int diff = 0;
    for (int y = 0; y < after.Height(); ++y)
        for (int x = 0; x < after.Width(); ++x) diff += after.GetPixel(x, y) != before.GetPixel(x, y);
    EXPECT_EQ(diff, 0);
    p.ClearOverlay();
    p.Destroy();
    ResetLoop();
}

}  // namespace
