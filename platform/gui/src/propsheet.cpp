// Property sheets: the sheet is a dialog made from a template built here (tab control and buttons); the
// pages are child dialogs placed over the tab control's display area, created on first activation.
#include "platform/gui/propsheet.h"

#include <algorithm>

#include "platform/gui/commonctrls.h"

namespace platform::gui {

// ---- Pages ----

PropertyPage::PropertyPage(const modules::Module* module, uint32_t templateId, std::u16string_view caption)
    : Dialog(module, templateId), caption_(caption) {
    // A caption given here takes the place of the template's; without the flag, TabText falls back
    // to the template.
    if (!caption_.empty()) flags_ |= PSP_USETITLE;
}

// The derived part is already gone here, so an override in a derived page can no longer run.
// RemovePage suits this: it sends the leaving page no notice, only destroys its window and unlinks
// it.
PropertyPage::~PropertyPage() {
    // A page that goes before its sheet leaves it, so that the sheet never calls a dead page.
    if (sheet_) sheet_->RemovePage(sheet_->GetPageIndex(this));
}

// Works before the page has a window, since tabs are labelled before their pages are created. A
// page with neither caption nor template gets an empty tab.
std::u16string PropertyPage::TabText() {
    if ((flags_ & PSP_USETITLE) && !caption_.empty()) return caption_;
    modules::DialogTemplate* t = Template();
    return t ? t->caption : std::u16string();
}

// Does nothing until the sheet has a window, so a call made while the pages are still being set up
// leaves no trace.
void PropertyPage::SetModified(bool changed) {
    if (sheet_ && sheet_->IsWindow()) sheet_->Send(changed ? PSM_CHANGED : PSM_UNCHANGED, WPARAM(Handle()), 0);
}

bool PropertyPage::OnSetActive() { return true; }
// UpdateData(true) moves the controls' values into the page's members. If that fails the page
// stays active, and since ApplyAll sends this notice first, OK and Apply stop too.
bool PropertyPage::OnKillActive() { return UpdateData(true); }
bool PropertyPage::OnApply() {
    OnOK();
    return true;
}
void PropertyPage::OnReset() { OnCancel(); }
bool PropertyPage::OnQueryCancel() { return true; }
// Reached through OnApply for both OK and Apply, so an override must leave the page usable: after
// Apply the sheet stays open.
void PropertyPage::OnOK() {}
void PropertyPage::OnCancel() {}

// Turns the sheet's notices into the virtual calls and their bool answers into result codes. The
// code for refusal differs: -1 for PSN_SETACTIVE, 1 for PSN_KILLACTIVE and PSN_QUERYCANCEL.
bool PropertyPage::OnNotify(NMHDR* hdr, LRESULT* result) {
    // Only the sheet's own notices; a control's notices with the same codes are not for us.
    if (!hdr || !sheet_ || hdr->hwndFrom != sheet_->Handle()) return Dialog::OnNotify(hdr, result);
    switch (hdr->code) {
        case PSN_SETACTIVE: *result = OnSetActive() ? 0 : -1; return true;
        case PSN_KILLACTIVE: *result = OnKillActive() ? 0 : 1; return true;
        // A false answer stops ApplyAll without bringing this page forward. A page that wants to
        // be shown must answer PSNRET_INVALID itself.
        case PSN_APPLY: *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; return true;
        case PSN_RESET:
            OnReset();
            *result = 0;
            return true;
        case PSN_QUERYCANCEL: *result = OnQueryCancel() ? 0 : 1; return true;
        default: return Dialog::OnNotify(hdr, result);
    }
}

// ---- The sheet ----

namespace {

modules::DialogTemplate SheetTemplate(std::u16string_view caption) {
    modules::DialogTemplate t;
    t.caption = std::u16string(caption);
    t.fontName = u"MS Sans Serif";
    t.fontSize = 8;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | DS_3DLOOK;
    // Provisional size and positions: Layout later fits the sheet to its pages and moves the
    // buttons that are in use.
    t.cx = 212;
    t.cy = 188;
    auto add = [&](const char16_t* cls, uint32_t id, const char16_t* text, uint32_t style, int16_t x, int16_t y,
                   int16_t cx, int16_t cy) {
        modules::DialogControl c;
        c.className = cls;
        c.id = id;
        c.text = text;
        c.style = WS_CHILD | WS_VISIBLE | style;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        t.controls.push_back(c);
    };
    // The pages are siblings of the tab control and lie over it, so WS_CLIPSIBLINGS keeps it from
    // painting across them.
    add(WC_TABCONTROL, kSheetTabId, u"", WS_TABSTOP | WS_CLIPSIBLINGS, 4, 4, 204, 160);
    add(u"Button", IDOK, u"OK", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 4, 170, 50, 14);
    add(u"Button", IDCANCEL, u"Cancel", WS_TABSTOP, 58, 170, 50, 14);
    // Starts disabled; PSM_CHANGED enables it and a completed ApplyAll disables it again.
    add(u"Button", ID_APPLY_NOW, u"&Apply", WS_TABSTOP | WS_DISABLED, 112, 170, 50, 14);
    add(u"Button", IDHELP, u"Help", WS_TABSTOP, 166, 170, 50, 14);
    return t;
}

}  // namespace

PropertySheet::PropertySheet(std::u16string_view caption, Window* owner, int startPage)
    : Dialog(SheetTemplate(caption)), owner_(owner), start_(startPage) {
    RegisterCommonControls();
}

// Pages are borrowed, not deleted. Clearing their back pointers keeps a page that outlives the
// sheet from calling it in its own destructor.
PropertySheet::~PropertySheet() {
    for (PropertyPage* p : pages_)
        if (p && p->sheet_ == this) p->sheet_ = nullptr;
}

// Before the window exists the caption goes into the template, from which the window will be made.
void PropertySheet::SetTitle(std::u16string_view caption) {
    if (IsWindow())
        SetText(caption);
    else if (modules::DialogTemplate* t = Template())
        t->caption = std::u16string(caption);
}

// Null pages and duplicates are ignored. The sheet keeps the bare pointer, so the caller owns the
// page.
void PropertySheet::AddPage(PropertyPage* page) {
    if (!page || GetPageIndex(page) >= 0) return;
    page->sheet_ = this;
    pages_.push_back(page);
    // Grows in step with pages_, as both are indexed by page number; RemovePage erases from both.
    created_.push_back(false);
    // On a live sheet the new tab goes last, so tab and page numbers stay equal, and the layout is
    // redone in case the page is the largest. Before that, OnInitDialog adds the tabs.
    if (TabControl* tab = GetTabControl()) {
        tab->InsertItem(tab->GetItemCount(), page->TabText());
        Layout();
    }
}

bool PropertySheet::RemovePage(int index) {
    if (index < 0 || index >= int(pages_.size())) return false;
    PropertyPage* p = pages_[size_t(index)];
    if (index == active_) {
        // Another page takes over first, so that the sheet never shows none.
        int other = index + 1 < int(pages_.size()) ? index + 1 : index - 1;
        // The next page is preferred, and the last page hands over to the one before it. The
        // leaving page gets no PSN_KILLACTIVE, so it cannot veto its removal. A lone page has no
        // successor.
        if (other >= 0) Activate(other);
    }
    if (p->IsWindow()) p->Destroy();
    p->sheet_ = nullptr;
    pages_.erase(pages_.begin() + index);
    created_.erase(created_.begin() + index);
    // Pages behind the removed one move down by one. Removing active page 1 of three first
    // activates page 2, which then becomes number 1. If no other page took over, active_ becomes
    // -1.
    if (active_ > index)
        --active_;
    else if (active_ == index)
        active_ = -1;
    if (TabControl* tab = GetTabControl()) {
        tab->DeleteItem(index);
        if (active_ >= 0) tab->SetCurSel(active_);
    }
    return true;
}

// Any number out of range gives null, so active_ at -1 simply means no active page.
PropertyPage* PropertySheet::GetPage(int index) const {
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : int(it - pages_.begin());
}

PropertyPage* PropertySheet::GetActivePage() const { return GetPage(active_); }

// Null when the sheet has no window, which the callers use as their test for a live sheet.
TabControl* PropertySheet::GetTabControl() const {
    return IsWindow() ? dynamic_cast<TabControl*>(GetDlgItem(kSheetTabId)) : nullptr;
}

// The notice lives on the stack, which is enough because Send returns only after the page has
// answered. A page without a window answers 0, which callers read as consent, or for PSN_HELP as
// not handled.
LRESULT PropertySheet::NotifyPage(PropertyPage* page, uint32_t code, LPARAM lParam) {
    if (!page || !page->IsWindow()) return 0;
    PSHNOTIFY n;
    n.hdr.hwndFrom = Handle();
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = lParam;
    return page->Send(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Makes the page's window on first need and leaves it hidden. A missing template or failed
// creation returns false, which Activate passes on as a refusal.
bool PropertySheet::EnsureCreated(int index) {
    PropertyPage* p = GetPage(index);
    if (!p) return false;
    if (p->IsWindow()) return true;
    modules::DialogTemplate* t = p->Template();
    if (!t) return false;
    // Pages are child dialogs whatever their template says; they are placed and shown by the sheet.
    t->style =
        (t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | DS_MODALFRAME | DS_CENTER)) |
        WS_CHILD | DS_CONTROL;
    t->x = t->y = 0;
    p->sheet_ = this;
    if (!p->CreateModeless(this)) return false;
    created_[size_t(index)] = true;
    // Only the origin is set; the page keeps the size its own template and font gave it.
    p->Move({pageRect_.left, pageRect_.top, pageRect_.left + p->GetWindowRect().Width(),
             pageRect_.top + p->GetWindowRect().Height()});
    p->Show(SW_HIDE);
    return true;
}

// The page is created and asked before anything visible changes, so a refusal leaves the old page
// shown and active_ as it was. The old page is not asked here: callers send PSN_KILLACTIVE where
// it is due.
bool PropertySheet::Activate(int index) {
    if (!EnsureCreated(index)) return false;
    PropertyPage* p = pages_[size_t(index)];
    if (NotifyPage(p, PSN_SETACTIVE) == -1) return false;
    // The page's handler may have closed the sheet or destroyed the page, so both are tested
    // again.
    if (!IsWindow() || !p->IsWindow()) return false;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (int(i) != index && pages_[i]->IsWindow() && pages_[i]->IsVisible()) pages_[i]->Show(SW_HIDE);
    active_ = index;
    if (TabControl* tab = GetTabControl()) tab->SetCurSel(index);
    p->Show(SW_SHOW);
    // The tab control covers the same area, so the page has to come above it.
    p->BringToTop();
    return true;
}

// Before the window exists this only records the start page. On a live sheet the current page must
// agree to leave and then the new one to come; choosing the active page again succeeds without
// notices.
bool PropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= int(pages_.size())) return false;
    if (!IsWindow()) {
        start_ = index;
        return true;
    }
    if (index == active_) return true;
    // A page that calls back here from its own notice during a switch gets false, which prevents
    // nested switches.
    if (changing_) return false;
    changing_ = true;
    bool ok = false;
    PropertyPage* cur = GetActivePage();
    if (!cur || NotifyPage(cur, PSN_KILLACTIVE) == 0) {
        if (Activate(index))
            ok = true;
        else if (cur && cur->IsWindow()) {
            // The new page refused: the old one comes back.
            NotifyPage(cur, PSN_SETACTIVE);
            if (TabControl* tab = GetTabControl()) tab->SetCurSel(active_);
        }
    } else if (TabControl* tab = GetTabControl()) {
        // The current page would not leave, so the tab selection is set back to match it.
        tab->SetCurSel(active_);
    }
    changing_ = false;
    return ok;
}

void PropertySheet::Layout() {
    TabControl* tab = GetTabControl();
    if (!tab) return;
    // The display area holds the largest page; the tab control and the sheet are sized around it.
    int w = 0, h = 0;
    for (PropertyPage* p : pages_) {
        modules::DialogTemplate* t = p->Template();
        if (!t) continue;
        // Sizes are converted with the sheet's font, an estimate that serves pages not created
        // yet.
        Rect r = MapDialogRect({0, 0, t->cx, t->cy});
        // A page that exists knows its size in its own font.
        if (p->IsWindow()) r = {0, 0, p->GetWindowRect().Width(), p->GetWindowRect().Height()};
        w = std::max(w, r.Width());
        h = std::max(h, r.Height());
    }
    Rect margin = MapDialogRect({0, 0, 4, 4});
    Rect button = MapDialogRect({0, 0, 50, 14});
    Rect gap = MapDialogRect({0, 0, 4, 6});
    Rect area{0, 0, w, h};
    // With true, AdjustRect grows a display area to the whole control; with false, further down,
    // it turns the control's rectangle back into the display area.
    tab->AdjustRect(true, &area);
    Rect tabRc{margin.right, margin.bottom, margin.right + area.Width(), margin.bottom + area.Height()};
    tab->Move(tabRc);
    pageRect_ = {0, 0, tabRc.Width(), tabRc.Height()};
    tab->AdjustRect(false, &pageRect_);
    // The display area was worked out from the control's corner; the offset turns it into sheet
    // coordinates, which the pages need as children of the sheet.
    pageRect_.Offset(tabRc.left, tabRc.top);
    // Buttons right-aligned under the tab control: OK, Cancel, [Apply], [Help].
    std::vector<uint32_t> ids{IDOK, IDCANCEL};
    if (Window* a = GetDlgItem(ID_APPLY_NOW); a && a->IsVisible()) ids.push_back(ID_APPLY_NOW);
    if (flags_ & PSH_HASHELP) ids.push_back(IDHELP);
    int clientW = tabRc.right + margin.right;
    // Small pages must not squeeze the buttons. With buttons 50 wide and gaps of 4, three buttons
    // need 3 * 54 + 4 = 166.
    int minW = int(ids.size()) * (button.right + gap.right) + gap.right;
    clientW = std::max(clientW, minW);
    int y = tabRc.bottom + gap.bottom;
    int x = clientW - margin.right - button.right;
    // Placed from the right end backwards. With a width of 200, margin 4, buttons 50 and gap 4,
    // Apply lands at 146, Cancel at 92 and OK at 38.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (Window* b = GetDlgItem(*it)) b->Move({x, y, x + button.right, y + button.bottom});
        x -= button.right + gap.right;
    }
    int clientH = y + button.bottom + margin.bottom + 2;
    Rect win = GetWindowRect();
    Rect cl = GetClientRect();
    // SetPos takes the outer size, so the frame and caption are measured and added to the client
    // size.
    int fw = win.Width() - cl.Width(), fh = win.Height() - cl.Height();
    int nw = clientW + fw, nh = clientH + fh;
    // Keep the sheet centred where it was.
    int cx = win.left + win.Width() / 2, cy = win.top + win.Height() / 2;
    SetPos(nullptr, cx - nw / 2, cy - nh / 2, nw, nh, SWP_NOZORDER | SWP_NOACTIVATE);
    for (PropertyPage* p : pages_)
        if (p->IsWindow())
            p->Move({pageRect_.left, pageRect_.top, pageRect_.left + p->GetWindowRect().Width(),
                     pageRect_.top + p->GetWindowRect().Height()});
}

bool PropertySheet::OnInitDialog() {
    TabControl* tab = GetTabControl();
    if (!tab) return false;
    // Apply is destroyed, so later lookups give null, which their users test for; Help is only
    // hidden.
    if (flags_ & PSH_NOAPPLYNOW)
        if (Window* a = GetDlgItem(ID_APPLY_NOW)) a->Destroy();
    if (!(flags_ & PSH_HASHELP))
        if (Window* hb = GetDlgItem(IDHELP)) hb->Show(SW_HIDE);
    for (PropertyPage* p : pages_) tab->InsertItem(tab->GetItemCount(), p->TabText());
    Layout();
    // The start page, or the first page after it that agrees to be shown.
    int n = int(pages_.size());
    // The inner max keeps the bounds ordered for a sheet without pages. Start page 5 of three
    // pages becomes 2.
    int start = std::clamp(start_, 0, std::max(0, n - 1));
    bool shown = false;
    // Wraps round: from page 1 of three it tries 1, 2, 0. The loop also ends if a page closes the
    // sheet while being asked.
    for (int k = 0; k < n && !shown && IsWindow(); ++k) shown = Activate((start + k) % n);
    if (!shown && n > 0 && IsWindow() && EnsureCreated(start)) {
        // Every page refused: the start page is shown anyway rather than an empty sheet.
        active_ = start;
        tab->SetCurSel(start);
        pages_[size_t(start)]->Show(SW_SHOW);
    }
    if (PropertyPage* p = GetActivePage())
        if (Window* f = p->GetNextDlgTabItem(nullptr, false)) {
            // The focus has been placed on the page's first control, and false tells the dialog
            // code not to set its own.
            GotoDlgCtrl(f);
            return false;
        }
    return true;
}

// The active page must first accept PSN_KILLACTIVE, which moves its input into its members. Then
// each created page applies in order; a page never opened has no window and is skipped.
bool PropertySheet::ApplyAll(bool closing) {
    PropertyPage* cur = GetActivePage();
    if (cur && NotifyPage(cur, PSN_KILLACTIVE) != 0) return false;
    for (size_t i = 0; i < pages_.size() && IsWindow(); ++i) {
        if (!pages_[i]->IsWindow()) continue;
        // The parameter tells a page whether the sheet is about to close: 1 for OK, 0 for Apply.
        LRESULT r = NotifyPage(pages_[i], PSN_APPLY, closing ? 1 : 0);
        // The first refusal ends the round. Pages before it have already applied and are not
        // undone.
        if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
            if (r == PSNRET_INVALID && int(i) != active_) Activate(int(i));
            return false;
        }
    }
    if (Window* a = GetDlgItem(ID_APPLY_NOW)) a->Enable(false);
    // False if a page closed the sheet while applying, so the OK branch does not end it a second
    // time.
    return IsWindow();
}

// Only the active page can refuse, and it is asked before any reset, so a refused cancel changes
// nothing. Afterwards each created page is reset.
bool PropertySheet::CancelAll() {
    PropertyPage* cur = GetActivePage();
    if (cur && NotifyPage(cur, PSN_QUERYCANCEL) != 0) return false;
    for (PropertyPage* p : pages_)
        if (p->IsWindow()) NotifyPage(p, PSN_RESET);
    return true;
}

// Sends the same command as a click, so OnCommand does the work. True means the command was sent,
// not that the pages agreed.
bool PropertySheet::PressButton(int button) {
    uint32_t id = 0;
    switch (button) {
        case PSBTN_OK: id = IDOK; break;
        case PSBTN_CANCEL: id = IDCANCEL; break;
        case PSBTN_APPLYNOW: id = ID_APPLY_NOW; break;
        case PSBTN_HELP: id = IDHELP; break;
        default: return false;
    }
    if (!IsWindow()) return false;
    Window* b = GetDlgItem(id);
    if (id == ID_APPLY_NOW && (!b || !b->IsEnabled())) return false;
    Send(WM_COMMAND, MAKEWPARAM(int(id), int(BN_CLICKED)), LPARAM(b ? b->Handle() : 0));
    return true;
}

// Controls count only when clicked; a command without a control is taken whatever its code.
bool PropertySheet::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (ctl && code != BN_CLICKED) return false;
    switch (id) {
        case IDOK:
            if (ApplyAll(true) && IsWindow()) EndDialog(IDOK);
            return true;
        case IDCANCEL:
            if (CancelAll() && IsWindow()) EndDialog(IDCANCEL);
            return true;
        case ID_APPLY_NOW: ApplyAll(false); return true;
        case IDHELP: {
            // The page answers for its help; when it does not, the sheet's own help handling runs.
            if (PropertyPage* p = GetActivePage(); p && NotifyPage(p, PSN_HELP) != 0) return true;
            HelpInfo hi;
            hi.iCtrlId = int(id);
            hi.hItemHandle = ctl ? ctl->Handle() : Handle();
            hi.MousePos = GetCursorPos();
            OnHelp(hi);
            return true;
        }
        default: return false;
    }
}

// A click on a tab takes two steps: the first notice lets the old page refuse before the selection
// moves, the second activates the new page. That is why the second sends no PSN_KILLACTIVE.
bool PropertySheet::OnNotify(NMHDR* hdr, LRESULT* result) {
    TabControl* tab = GetTabControl();
    if (hdr && tab && hdr->hwndFrom == tab->Handle()) {
        if (hdr->code == TCN_SELCHANGING) {
            // The page being left may refuse.
            PropertyPage* cur = GetActivePage();
            *result = cur && NotifyPage(cur, PSN_KILLACTIVE) != 0 ? 1 : 0;
            return true;
        }
        if (hdr->code == TCN_SELCHANGE) {
            int want = tab->GetCurSel();
            PropertyPage* old = GetActivePage();
            if (want != active_ && !Activate(want)) {
                // Refused: back to the page that was shown.
                tab->SetCurSel(active_);
                // The old page had already agreed to leave, so it is told that it is active again.
                if (old) NotifyPage(old, PSN_SETACTIVE);
            }
            *result = 0;
            return true;
        }
    }
    return Dialog::OnNotify(hdr, result);
}

intptr_t PropertySheet::DoModal(Window* owner) {
    RegisterCommonControls();
    // An owner passed here takes precedence over the one from the constructor.
    return Dialog::DoModal(owner ? owner : owner_);
}

LRESULT PropertySheet::WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case PSM_SETCURSEL:
            // A page handle in lp takes precedence over the number in wp. A handle that is no page
            // of this sheet gives -1, which SetActivePage refuses.
            return SetActivePage(lp ? GetPageIndex(dynamic_cast<PropertyPage*>(FromHandle(uint32_t(lp)))) : int(wp));
        case PSM_REMOVEPAGE: return RemovePage(int(wp));
        case PSM_CHANGED:
            if (Window* a = GetDlgItem(ID_APPLY_NOW)) a->Enable(true);
            return 0;
        // Apply stays as it is: no record is kept of which pages changed, so one page's word says
        // nothing about the others.
        case PSM_UNCHANGED: return 0;
        case PSM_PRESSBUTTON: return PressButton(int(wp));
        case PSM_GETTABCONTROL: {
            TabControl* t = GetTabControl();
            return LRESULT(t ? t->Handle() : 0);
        }
        case PSM_GETCURRENTPAGEHWND: {
            PropertyPage* p = GetActivePage();
            return LRESULT(p ? p->Handle() : 0);
        }
        default: break;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

}  // namespace platform::gui
