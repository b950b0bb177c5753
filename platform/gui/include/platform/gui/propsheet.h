// Property sheets: a modal dialog with a tab control, one page per tab made from a dialog template, and
// OK / Cancel / Apply / Help buttons. Pages are created when first shown. The sheet talks to its pages
// with WM_NOTIFY (PSHNOTIFY, hwndFrom = the sheet): PSN_SETACTIVE (answer -1 to refuse to be shown),
// PSN_KILLACTIVE (non-zero: refuse to be left), PSN_APPLY (PSNRET_*), PSN_RESET, PSN_QUERYCANCEL
// (non-zero: keep the sheet open) and PSN_HELP. PropertyPage turns those into the virtual handlers below;
// pages that handle WM_NOTIFY themselves work too. OK ends the sheet with IDOK (1), Cancel with IDCANCEL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"

namespace platform::gui {

class PropertySheet;

// Sheet flags (PropertySheet::Flags()).
inline constexpr uint32_t PSH_DEFAULT = 0x0, PSH_PROPTITLE = 0x1, PSH_USEPSTARTPAGE = 0x40, PSH_NOAPPLYNOW = 0x80,
                          PSH_HASHELP = 0x200;
// Page flags (PropertyPage::Flags()).
inline constexpr uint32_t PSP_DEFAULT = 0x0, PSP_USETITLE = 0x8, PSP_HASHELP = 0x20;
// Notices to pages.
inline constexpr uint32_t PSN_SETACTIVE = uint32_t(-200), PSN_KILLACTIVE = uint32_t(-201), PSN_APPLY = uint32_t(-202),
                          PSN_RESET = uint32_t(-203), PSN_HELP = uint32_t(-205), PSN_QUERYCANCEL = uint32_t(-209);
inline constexpr LRESULT PSNRET_NOERROR = 0, PSNRET_INVALID = 1, PSNRET_INVALID_NOCHANGEPAGE = 2;
// Messages to the sheet.
inline constexpr uint32_t PSM_SETCURSEL = WM_USER + 101, PSM_REMOVEPAGE = WM_USER + 102, PSM_CHANGED = WM_USER + 104,
                          PSM_UNCHANGED = WM_USER + 109, PSM_PRESSBUTTON = WM_USER + 113,
                          PSM_GETTABCONTROL = WM_USER + 116, PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr int PSBTN_BACK = 0, PSBTN_NEXT = 1, PSBTN_FINISH = 2, PSBTN_OK = 3, PSBTN_APPLYNOW = 4,
                     PSBTN_CANCEL = 5, PSBTN_HELP = 6;
// Control ids inside the sheet (OK, Cancel and Help use IDOK, IDCANCEL and IDHELP).
inline constexpr uint32_t ID_APPLY_NOW = 0x3021, kSheetTabId = 0x3020;

struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam = 0;  // PSN_APPLY: 1 when the sheet closes (OK), 0 for Apply
};

class PropertyPage : public Dialog {
public:
    PropertyPage() = default;
    // From template `templateId` of module; caption (PSP_USETITLE) replaces the template's caption as the
    // tab text.
    PropertyPage(const modules::Module* module, uint32_t templateId, std::u16string_view caption = {});
    ~PropertyPage() override;

    uint32_t& Flags() { return flags_; }
    // The tab text: the caption given, else the template's caption.
    std::u16string TabText();
    // The sheet this page is in (null outside one).
    PropertySheet* GetSheet() const { return sheet_; }
    // Enables the sheet's Apply button (PSM_CHANGED / PSM_UNCHANGED).
    void SetModified(bool changed = true);

    // ---- Handlers (called through the PSN_* notices) ----
    // Answer false to refuse to become the shown page. The default answers true.
    virtual bool OnSetActive();
    // Answer false to refuse to be left (the page stays); the default reads the fields (UpdateData(true)).
    virtual bool OnKillActive();
    // OK or Apply: answer false to keep the sheet open on this page. The default calls OnOK and answers true.
    virtual bool OnApply();
    // Cancel: the default calls OnCancel.
    virtual void OnReset();
    // Answer false to keep the sheet open when Cancel is pressed.
    virtual bool OnQueryCancel();
    // The page's part of OK and Cancel. Unlike a dialog's, they do not end anything.
    void OnOK() override;
    void OnCancel() override;

    bool OnNotify(NMHDR* hdr, LRESULT* result) override;

private:
    friend class PropertySheet;
    PropertySheet* sheet_ = nullptr;
    uint32_t flags_ = PSP_DEFAULT;
    std::u16string caption_;
};

class PropertySheet : public Dialog {
public:
    // The sheet's caption, its owner for DoModal (null: the active window) and the first page to show.
    explicit PropertySheet(std::u16string_view caption, Window* owner = nullptr, int startPage = 0);
    ~PropertySheet() override;

    // PSH_* flags; set them before DoModal (e.g. Flags() |= PSH_NOAPPLYNOW | PSH_HASHELP).
    uint32_t& Flags() { return flags_; }
    void SetTitle(std::u16string_view caption);
    // Pages in tab order; they are not owned and must outlive the sheet's window.
    void AddPage(PropertyPage* page);
    bool RemovePage(int index);
    int GetPageCount() const { return int(pages_.size()); }
    PropertyPage* GetPage(int index) const;
    int GetPageIndex(const PropertyPage* page) const;
    PropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return active_; }
    // Before DoModal: the first page. While running: switches pages as a click on the tab does (the
    // current page may refuse to be left, the new one to be shown). Answers whether the page changed.
    bool SetActivePage(int index);
    bool SetActivePage(PropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
    TabControl* GetTabControl() const;
    // Presses a button as the user would (PSBTN_OK, PSBTN_CANCEL, PSBTN_APPLYNOW, PSBTN_HELP).
    bool PressButton(int button);

    // Runs the sheet; IDOK (1) after OK, IDCANCEL (2) after Cancel, -1 when it could not be shown.
    intptr_t DoModal(Window* owner = nullptr);

    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, Window* ctl) override;
    bool OnNotify(NMHDR* hdr, LRESULT* result) override;
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

protected:
    // The OK, Apply and Cancel sequences; answer whether the sheet may close (Apply: whether it applied).
    bool ApplyAll(bool closing);
    bool CancelAll();

private:
    LRESULT NotifyPage(PropertyPage* page, uint32_t code, LPARAM lParam = 0);
    bool EnsureCreated(int index);
    // Shows page index (PSN_SETACTIVE); false when it refuses.
    bool Activate(int index);
    void Layout();

    std::vector<PropertyPage*> pages_;
    std::vector<bool> created_;
    Window* owner_ = nullptr;
    uint32_t flags_ = PSH_DEFAULT;
    int start_ = 0;
    int active_ = -1;
    Rect pageRect_{};
    bool changing_ = false;
};

}  // namespace platform::gui
