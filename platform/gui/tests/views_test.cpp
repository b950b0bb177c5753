// Form views from templates, fitting the frame to a view, update ranges, and bringing a frame forward.
#include <gtest/gtest.h>

#include "frames_support.h"
#include "platform/gui/dialog.h"

using namespace platform::gui;
using namespace frametest;
namespace gt = platform::gui::testing;
using platform::Rect;
using platform::Size;
namespace modules = platform::modules;

namespace {

class Form : public FormView {
public:
    Form() : FormView(Res(), 110) {
        OnNotice(1102, BN_CLICKED, [this](Window* s) { clickedBy = s; });
    }
    Window* clickedBy = nullptr;
};

TEST(GuiViews, FormViewFromATemplateAndResizeParentToFit) {
    auto* frame = new FrameWnd;
    frame->SetAutoDelete(true);
    ASSERT_TRUE(frame->LoadFrame(Res(), 999, WS_OVERLAPPEDWINDOW));
    frame->Move({0, 0, 600, 500});
    auto* form = new Form;
    form->SetAutoDelete(true);
    ASSERT_TRUE(form->CreateView(frame, frame->GetInsideRect()));
    frame->SetActiveView(form, false);
    frame->RecalcLayout();
    // The template's controls are the view's own, addressed by number.
    ASSERT_NE(form->GetDlgItem(1101), nullptr);
    SetDlgItemText(form, 1101, u"42");
    EXPECT_EQ(GetDlgItemInt(form, 1101), 42);
    // The scroll sizes are the template's size in pixels of its font.
    Size bu = DialogBaseUnits(DialogTemplateFont([] {
        modules::DialogTemplate t;
        modules::LoadDialog(Res(), 110, &t);
        return t;
    }()));
    EXPECT_EQ(form->GetTotalSize().cx, 120 * bu.cx / 4);
    EXPECT_EQ(form->GetTotalSize().cy, 60 * bu.cy / 8);
    // A click on the form's button routes to the view's notice handler with the sender.
    form->GetDlgItem(1102)->Send(BM_CLICK);
    EXPECT_EQ(form->clickedBy, form->GetDlgItem(1102));
    // The frame shrinks so that the view just holds the form.
    form->ResizeParentToFit();
    EXPECT_EQ(form->GetClientRect().Width(), form->GetTotalSize().cx);
    EXPECT_EQ(form->GetClientRect().Height(), form->GetTotalSize().cy);
    frame->Destroy();
    ResetLoop();
}

class RangeView : public View {};

TEST(GuiViews, UpdateRangeHandlersAndForeground) {
    auto* frame = new FrameWnd;
    frame->SetAutoDelete(true);
    ASSERT_TRUE(frame->LoadFrame(Res(), 128, WS_OVERLAPPEDWINDOW));
    std::vector<uint32_t> seen;
    frame->OnUpdateCommandRange(kStart, kEmpty, [&](CmdUI& ui) {
        seen.push_back(ui.Id());
        ui.SetCheck(ui.Id() == kStop ? 1 : 0);
    });
    Menu run = frame->GetMenu().GetSubMenu(1);
    frame->UpdatePopupMenu(run);
    EXPECT_EQ(seen, (std::vector<uint32_t>{kStart, kStop, kAsk, kNothing, kEmpty}));
    EXPECT_EQ(run.GetMenuState(kStop, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(run.GetMenuState(kStart, MF_BYCOMMAND) & MF_GRAYED, 0u);  // a range handler counts as a handler

    // Brought forward: restored, shown and active.
    frame->Show(SW_SHOW);
    Window other;
    CreateParams cp;
    cp.style = WS_OVERLAPPED | WS_VISIBLE;
    cp.rect = {0, 0, 100, 100};
    ASSERT_TRUE(other.Create(cp));
    other.SetActive();
    frame->Show(SW_MINIMIZE);
    ASSERT_TRUE(frame->IsIconic());
    EXPECT_TRUE(SetForegroundWindow(frame));
    EXPECT_FALSE(frame->IsIconic());
    EXPECT_EQ(Window::GetActive(), frame);
    other.Destroy();
    frame->Destroy();
    ResetLoop();
}

}  // namespace
