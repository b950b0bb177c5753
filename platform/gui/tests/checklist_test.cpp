// Check-list boxes (a check per line, the change notice, a comparison that appends) and thumb dragging
// in a list box's own scroll bar.
#include <gtest/gtest.h>

#include "frames_support.h"
#include "platform/gui/checklist.h"
#include "platform/gui/controls.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Point;
using platform::Rect;

namespace {

class CheckListHost : public Window {
public:
    std::vector<uint32_t> notices;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_COMMAND) notices.push_back(uint32_t(HIWORD(wp)));
        if (msg == WM_COMPAREITEM) return -1;  // a parent that would put every line first
        return Window::WindowProc(msg, wp, lp);
    }
    bool Make() {
        CreateParams cp;
        cp.style = WS_OVERLAPPED | WS_VISIBLE;
        cp.rect = {20, 20, 320, 260};
        return Create(cp);
    }
};

// As the preference pages use it: new lines always go last.
class AppendingCheckList : public CheckListBox {
public:
    int CompareItem(const CompareItemStruct&) override { return 1; }
};

TEST(GuiCheckList, ChecksNoticesAndAppendingComparison) {
    CheckListHost host;
    ASSERT_TRUE(host.Make());
    Control* lb =
        CreateControl(u"ListBox", &host, 1367, u"", WS_VISIBLE | WS_BORDER | LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED,
                      0, {10, 10, 200, 150});
    ASSERT_NE(lb, nullptr);
    AppendingCheckList list;
    ASSERT_TRUE(list.SubclassDlgItem(1367, &host));
    for (uintptr_t id : {30u, 10u, 20u}) lb->Send(LB_ADDSTRING, 0, LPARAM(id));
    // Sorted without strings, yet in the order added: the comparison appends.
    EXPECT_EQ(lb->Send(LB_GETITEMDATA, 0), 30);
    EXPECT_EQ(lb->Send(LB_GETITEMDATA, 1), 10);
    EXPECT_EQ(lb->Send(LB_GETITEMDATA, 2), 20);

    EXPECT_EQ(list.GetCheck(1), 0);
    EXPECT_TRUE(list.SetCheck(1, 1));
    EXPECT_EQ(list.GetCheck(1), 1);
    EXPECT_FALSE(list.SetCheck(7, 1));
    // A click on the box of line 0 checks it and tells the parent; a click on the text only selects.
    Rect r;
    lb->Send(LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    host.notices.clear();
    gt::InjectMouse(lb, WM_LBUTTONDOWN, {r.left + 6, r.top + r.Height() / 2});
    gt::InjectMouse(lb, WM_LBUTTONUP, {r.left + 6, r.top + r.Height() / 2});
    gt::RunUntilIdle();
    EXPECT_EQ(list.GetCheck(0), 1);
    EXPECT_NE(std::find(host.notices.begin(), host.notices.end(), CLBN_CHKCHANGE), host.notices.end());
    gt::InjectMouse(lb, WM_LBUTTONDOWN, {r.left + 60, r.top + r.Height() / 2});
    gt::InjectMouse(lb, WM_LBUTTONUP, {r.left + 60, r.top + r.Height() / 2});
    gt::RunUntilIdle();
    EXPECT_EQ(list.GetCheck(0), 1);
    // The space bar toggles the current line.
    lb->SetFocus();
    gt::InjectKey(VK_SPACE, true);
    gt::InjectKey(VK_SPACE, false);
    gt::RunUntilIdle();
    EXPECT_EQ(list.GetCheck(0), 0);
    EXPECT_TRUE(gt::SaveWindowPng(&host, std::string(VX_GUI_TEST_OUT) + "/checklist.png"));
    host.Destroy();
    ResetLoop();
}

TEST(GuiCheckList, ListBoxThumbDragsTheTopLine) {
    CheckListHost host;
    ASSERT_TRUE(host.Make());
    Control* lb = CreateControl(u"ListBox", &host, 5, u"", WS_VISIBLE | WS_BORDER | WS_VSCROLL, 0, {10, 10, 200, 110});
    ASSERT_NE(lb, nullptr);
    for (int i = 0; i < 50; ++i) {
        std::string t = "line " + std::to_string(i);
        std::u16string w(t.begin(), t.end());
        lb->Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    }
    Rect c = lb->GetClientRect();
    int sbx = c.right - 1 - GetSystemMetrics(SM_CXVSCROLL) / 2;
    int arrow = GetSystemMetrics(SM_CXVSCROLL);
    // The thumb starts just below the up arrow; drag it to the bottom end.
    gt::InjectMouse(lb, WM_LBUTTONDOWN, {sbx, 1 + arrow + 2});
    gt::RunUntilIdle();
    gt::InjectMouse(lb, WM_MOUSEMOVE, {sbx, c.bottom + 40});
    gt::RunUntilIdle();
    gt::InjectMouse(lb, WM_LBUTTONUP, {sbx, c.bottom + 40});
    gt::RunUntilIdle();
    int top = int(lb->Send(LB_GETTOPINDEX));
    Rect first;
    lb->Send(LB_GETITEMRECT, 49, reinterpret_cast<LPARAM>(&first));
    EXPECT_GT(top, 40);
    EXPECT_LE(first.bottom, c.bottom);  // the last line shows
    // Back to the top.
    gt::InjectMouse(lb, WM_LBUTTONDOWN, {sbx, c.bottom - arrow - 3});
    gt::RunUntilIdle();
    gt::InjectMouse(lb, WM_MOUSEMOVE, {sbx, -100});
    gt::RunUntilIdle();
    gt::InjectMouse(lb, WM_LBUTTONUP, {sbx, -100});
    gt::RunUntilIdle();
    EXPECT_EQ(lb->Send(LB_GETTOPINDEX), 0);
    host.Destroy();
    ResetLoop();
}

}  // namespace
