// Property sheets (pages in order, start page, help, no Apply, pages that refuse to be shown or left,
// OK and Cancel) and tab pages made from templates inside a dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/propsheet.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"
#include "platform/module.h"

#include "cc_resources.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;
namespace gt = platform::gui::testing;

namespace {

// A page that logs what the sheet asks of it and can refuse to be shown or left.
class LogPage : public PropertyPage {
public:
    LogPage(uint32_t id, std::vector<std::string>* log, const char* name)
        : PropertyPage(CcResources(), id), log_(log), name_(name) {}
    bool refuseShow = false;
    bool refuseLeave = false;
    bool OnSetActive() override {
        log_->push_back(name_ + (refuseShow ? " set-active refused" : " set-active"));
        return !refuseShow;
    }
    bool OnKillActive() override {
        log_->push_back(name_ + (refuseLeave ? " kill-active refused" : " kill-active"));
        return !refuseLeave && PropertyPage::OnKillActive();
    }
    void OnOK() override { log_->push_back(name_ + " ok"); }
    void OnCancel() override { log_->push_back(name_ + " cancel"); }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Clicks a tab of the sheet as the user does.
void ClickTab(PropertySheet& sheet, int index) {
    TabControl* tab = sheet.GetTabControl();
    ASSERT_NE(tab, nullptr);
    Rect r;
    ASSERT_TRUE(tab->GetItemRect(index, &r));
    Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    tab->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    tab->Send(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

class Sheets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(CcResources(), nullptr); }
    void TearDown() override { SetModalDialogHook(nullptr); }
};

}  // namespace

TEST_F(Sheets, PagesInOrderRefusalsAndOk) {
    std::vector<std::string> log;
    LogPage keep(301, &log, "keep"), start(302, &log, "start"), stop(303, &log, "stop");
    PropertySheet sheet(u"Sampling Options", nullptr, 0);
    sheet.Flags() |= PSH_NOAPPLYNOW | PSH_HASHELP;
    sheet.AddPage(&keep);
    sheet.AddPage(&start);
    sheet.AddPage(&stop);
    start.refuseShow = true;  // as the start page does while keep mode is on
    keep.refuseLeave = true;
    bool ran = false;
    SetModalDialogHook([&](Dialog& d) {
        ran = true;
        auto* s = dynamic_cast<PropertySheet*>(&d);
        ASSERT_EQ(s, &sheet);
        // Tabs in the order the pages were added, texts from the templates' captions.
        TabControl* tab = s->GetTabControl();
        ASSERT_EQ(tab->GetItemCount(), 3);
        EXPECT_EQ(tab->GetItemText(0), u"Keep");
        EXPECT_EQ(tab->GetItemText(2), u"Stop");
        EXPECT_EQ(s->GetActivePage(), &keep);
        EXPECT_TRUE(keep.IsVisible());
        // No Apply button; a Help button.
        EXPECT_EQ(s->GetDlgItem(ID_APPLY_NOW), nullptr);
        ASSERT_NE(s->GetDlgItem(IDHELP), nullptr);
        EXPECT_TRUE(s->GetDlgItem(IDHELP)->IsVisible());
        ASSERT_NE(s->GetDlgItem(IDOK), nullptr);
        // The page lies inside the tab control's display area.
        Rect area = tab->GetClientRect();
        tab->AdjustRect(false, &area);
        Rect pageInSheet = s->ScreenToClient(keep.GetWindowRect());
        Rect tabInSheet = s->ScreenToClient(tab->GetWindowRect());
        EXPECT_EQ(pageInSheet.left, tabInSheet.left + area.left);
        EXPECT_EQ(pageInSheet.top, tabInSheet.top + area.top);
        EXPECT_LE(pageInSheet.bottom, tabInSheet.top + area.bottom);

        // The keep page refuses to be left: the tab stays.
        log.clear();
        ClickTab(*s, 2);
        EXPECT_EQ(s->GetActivePage(), &keep);
        EXPECT_EQ(tab->GetCurSel(), 0);
        EXPECT_EQ(log, (std::vector<std::string>{"keep kill-active refused"}));
        keep.refuseLeave = false;
        // The start page refuses to be shown: the keep page comes back.
        log.clear();
        ClickTab(*s, 1);
        EXPECT_EQ(s->GetActivePage(), &keep);
        EXPECT_EQ(tab->GetCurSel(), 0);
        EXPECT_FALSE(start.IsWindow() && start.IsVisible());
        EXPECT_EQ(log, (std::vector<std::string>{"keep kill-active", "start set-active refused", "keep set-active"}));
        // The stop page agrees.
        log.clear();
        ClickTab(*s, 2);
        EXPECT_EQ(s->GetActivePage(), &stop);
        EXPECT_TRUE(stop.IsVisible());
        EXPECT_FALSE(keep.IsVisible());
        // OK: the shown page is left, then every page that was made applies, in order.
        log.clear();
        EXPECT_TRUE(s->PressButton(PSBTN_OK));
    });
    intptr_t result = sheet.DoModal();
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"stop kill-active", "keep ok", "start ok", "stop ok"}));
    EXPECT_FALSE(sheet.IsWindow());
}

TEST_F(Sheets, StartPageCancelAndAFailedApply) {
    std::vector<std::string> log;
    LogPage keep(301, &log, "keep"), start(302, &log, "start"), stop(303, &log, "stop");
    PropertySheet sheet(u"Options", nullptr, 2);
    sheet.Flags() |= PSH_NOAPPLYNOW;
    sheet.AddPage(&keep);
    sheet.AddPage(&start);
    sheet.AddPage(&stop);
    SetModalDialogHook([&](Dialog& d) {
        auto& s = dynamic_cast<PropertySheet&>(d);
        EXPECT_EQ(s.GetActivePage(), &stop);  // the caller's start page
        EXPECT_FALSE(keep.IsWindow());        // pages are made when first shown
        EXPECT_FALSE(s.GetDlgItem(IDHELP) && s.GetDlgItem(IDHELP)->IsVisible());
        log.clear();
        s.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), 2);
    // Only the page that was made hears of the cancel.
    EXPECT_EQ(log, (std::vector<std::string>{"stop cancel"}));

    // A page whose apply fails keeps the sheet open on it.
    class Stubborn : public LogPage {
    public:
        using LogPage::LogPage;
        int fails = 1;
        bool OnApply() override { return fails-- <= 0 && LogPage::OnApply(); }
    };
    std::vector<std::string> log2;
    Stubborn first(301, &log2, "first");
    LogPage second(302, &log2, "second");
    PropertySheet again(u"Options", nullptr, 0);
    again.AddPage(&first);
    again.AddPage(&second);
    int presses = 0;
    SetModalDialogHook([&](Dialog& d) {
        auto& s = dynamic_cast<PropertySheet&>(d);
        s.SetActivePage(1);
        EXPECT_EQ(s.GetActivePage(), &second);
        s.PressButton(PSBTN_OK);
        ++presses;
        EXPECT_TRUE(s.IsWindow());
        EXPECT_FALSE(s.IsEnded());
        s.PressButton(PSBTN_OK);
        ++presses;
    });
    EXPECT_EQ(again.DoModal(), 1);
    EXPECT_EQ(presses, 2);
}

// ---- Tab pages made from templates inside a dialog ----

namespace {

// The settings dialog pattern: each page's template is created hidden to read its caption and size,
// destroyed, then the shown page is re-created inside the tab control's display area on every change.
class TabbedSettings : public Dialog {
public:
    TabbedSettings() : Dialog(CcResources(), 200) {}
    const uint32_t pageIds[2] = {211, 212};
    std::unique_ptr<Dialog> page;
    int pageIndex = -1;
    Rect pageRect{};
    int created = 0;
    int grew = 0;

    bool OnInitDialog() override {
        TabControl* tab = dynamic_cast<TabControl*>(GetDlgItem(202));
        if (!tab) return true;
        int maxW = 0, maxH = 0;
        for (int i = 0; i < 2; ++i) {
            Dialog probe(CcResources(), pageIds[i]);
            probe.Template()->style = 0x40C00040;  // child, caption, set-font: created hidden
            if (!probe.CreateModeless(this)) continue;
            std::u16string caption = probe.GetText();
            std::u16string text = caption;
            TCITEM item;
            item.mask = TCIF_TEXT;
            item.pszText = text.data();
            SendDlgItemMessage(202, TCM_INSERTITEMW, WPARAM(i), LPARAM(&item));
            maxW = std::max(maxW, probe.GetWindowRect().Width());
            maxH = std::max(maxH, probe.GetWindowRect().Height());
            probe.Destroy();
        }
        // Make the tab control's display area hold the largest page.
        Rect tabRc = ScreenToClient(tab->GetWindowRect());
        Rect frame{0, 0, 0, 0};
        SendDlgItemMessage(202, TCM_ADJUSTRECT, 1, LPARAM(&frame));
        int needW = maxW + frame.Width(), needH = maxH + frame.Height();
        Rect grown{tabRc.left, tabRc.top, tabRc.left + std::max(tabRc.Width(), needW),
                   tabRc.top + std::max(tabRc.Height(), needH)};
        grew = grown.Height() - tabRc.Height();
        tab->Move(grown);
        pageRect = grown;
        SendDlgItemMessage(202, TCM_ADJUSTRECT, 0, LPARAM(&pageRect));
        for (uint32_t id : {1u, 2u, 201u})
            if (Window* b = GetDlgItem(id)) {
                Rect r = ScreenToClient(b->GetWindowRect());
                r.Offset(0, grew);
                b->Move(r);
            }
        // The dialog grows with the tab control.
        Rect win = GetWindowRect();
        SetPos(nullptr, 0, 0, win.Width() + (grown.Width() - tabRc.Width()), win.Height() + grew,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SendDlgItemMessage(202, TCM_SETCURSEL, 0);
        ShowPage(0);
        return true;
    }
    void ShowPage(int i) {
        if (page && page->IsWindow()) page->Destroy();
        page = std::make_unique<Dialog>(CcResources(), pageIds[i]);
        page->Template()->style = 0x50000040;  // child, visible, set-font
        if (page->CreateModeless(this)) {
            page->Move({pageRect.left, pageRect.top, pageRect.left + page->GetWindowRect().Width(),
                        pageRect.top + page->GetWindowRect().Height()});
            page->BringToTop();
            ++created;
        }
        pageIndex = i;
    }
    bool OnNotify(NMHDR* h, LRESULT* r) override {
        if (h->idFrom == 202 && h->code == TCN_SELCHANGE) {
            ShowPage(int(SendDlgItemMessage(202, TCM_GETCURSEL)));
            *r = 0;
            return true;
        }
        return Dialog::OnNotify(h, r);
    }
};

}  // namespace

TEST_F(Sheets, TabPagesBuiltFromTemplatesInsideADialog) {
    TabbedSettings dlg;
    SetModalDialogHook([&](Dialog& d) {
        ASSERT_EQ(&d, &dlg);
        auto* tab = dynamic_cast<TabControl*>(d.GetDlgItem(202));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->GetItemCount(), 2);
        EXPECT_EQ(tab->GetItemText(0), u"General");
        EXPECT_EQ(tab->GetItemText(1), u"Waveform");
        ASSERT_TRUE(dlg.page && dlg.page->IsWindow());
        EXPECT_EQ(dlg.page->TemplateId(), 211u);
        EXPECT_NE(dlg.page->GetDlgItem(210), nullptr);
        EXPECT_TRUE(dlg.page->IsVisible());
        // The page sits at the display area; the buttons moved down by the tab control's growth.
        Rect pr = d.ScreenToClient(dlg.page->GetWindowRect());
        EXPECT_EQ(pr.left, dlg.pageRect.left);
        EXPECT_EQ(pr.top, dlg.pageRect.top);
        EXPECT_GT(dlg.grew, 0);
        Rect ok = d.ScreenToClient(d.GetDlgItem(IDOK)->GetWindowRect());
        EXPECT_GE(ok.top, d.ScreenToClient(tab->GetWindowRect()).bottom);
        // Switching tabs destroys the page and makes the other one.
        Rect r;
        tab->GetItemRect(1, &r);
        tab->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        EXPECT_EQ(dlg.pageIndex, 1);
        EXPECT_EQ(dlg.page->TemplateId(), 212u);
        EXPECT_NE(dlg.page->GetDlgItem(220), nullptr);
        EXPECT_EQ(dlg.created, 2);
        gt::RunUntilIdle();
        EXPECT_TRUE(gt::SaveWindowPng(&d, std::string(VX_GUI_TEST_OUT) + "/tab_pages.png"));
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(Sheets, ScreenshotOfASheet) {
    std::vector<std::string> log;
    LogPage keep(301, &log, "keep"), start(302, &log, "start"), stop(303, &log, "stop");
    PropertySheet sheet(u"Sampling Options", nullptr, 1);
    sheet.Flags() |= PSH_NOAPPLYNOW | PSH_HASHELP;
    sheet.AddPage(&keep);
    sheet.AddPage(&start);
    sheet.AddPage(&stop);
    SetModalDialogHook([&](Dialog& d) {
        gt::RunUntilIdle();
        EXPECT_TRUE(gt::SaveWindowPng(&d, std::string(VX_GUI_TEST_OUT) + "/property_sheet.png"));
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(Sheets, TabMovesBetweenThePageControlsAndTheSheetButtons) {
    std::vector<std::string> log;
    LogPage keep(301, &log, "keep"), start(302, &log, "start");
    PropertySheet sheet(u"Tabbing", nullptr, 0);
    sheet.AddPage(&keep);
    sheet.AddPage(&start);
    std::vector<uint32_t> order;
    SetModalDialogHook([&](Dialog& d) {
        Window* first = d.GetNextDlgTabItem(nullptr, false);
        ASSERT_NE(first, nullptr);
        first->SetFocus();
        // Once round the whole sheet: focus ids in order, pressing Tab each time.
        for (int i = 0; i < 8; ++i) {
            order.push_back(Window::GetFocus() ? Window::GetFocus()->GetDlgCtrlID() : 0);
            gt::InjectKey(VK_TAB, true);
            gt::InjectKey(VK_TAB, false);
            gt::RunUntilIdle();
        }
        // Shift+Tab from the first button goes back onto the page's control.
        d.GetDlgItem(IDOK)->SetFocus();
        gt::InjectKey(VK_LSHIFT, true);
        gt::InjectKey(VK_TAB, true);
        gt::RunUntilIdle();  // the key state is read when the key is handled
        gt::InjectKey(VK_TAB, false);
        gt::InjectKey(VK_LSHIFT, false);
        gt::RunUntilIdle();
        order.push_back(Window::GetFocus() ? Window::GetFocus()->GetDlgCtrlID() : 0);
        d.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
    // The page's check box (310) lies between the tab control and the sheet's buttons, and Shift+Tab
    // from OK comes back to it.
    ASSERT_GE(order.size(), 2u);
    auto at = std::find(order.begin(), order.end(), 310u);
    ASSERT_NE(at, order.end());
    auto ok = std::find(order.begin(), order.end(), uint32_t(IDOK));
    ASSERT_NE(ok, order.end());
    EXPECT_EQ(ok - at, 1);
    EXPECT_EQ(order.back(), 310u);
    EXPECT_EQ(std::count(order.begin(), order.end() - 1, 330u), 0);  // hidden pages are skipped
}
