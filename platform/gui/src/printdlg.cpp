// The print dialog and print set-up as the layer's own modal dialogs, built from a template in code with
// the control numbers programs address (1040 print to file, 1152/1153 page range, 1154 copies, ...), so a
// program's hook can add controls and tests answer the dialog through the modal-dialog hook.
#include <algorithm>

#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/print.h"

namespace platform::gui {
namespace {

// Builds the print and set-up dialogs in memory and carries a program's print choices through them
// and back. PrintDlgW turns the caller's PrintDlg into a PrintSetup with its ranges put in order,
// asks the user unless PD_RETURNDEFAULT is set, then writes the answers back. The window works
// straight on the caller's PrintSetup: OnInitDialog fills the controls from it, and OnOK stores
// into it only after the checks that can refuse. A cancelled dialog therefore leaves both
// structures as they were.
constexpr uint32_t kLabel = 0xFFFF;
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

modules::DialogTemplate PrintTemplate(bool setupOnly) {
    modules::DialogTemplate t;
    t.caption = setupOnly ? u"Print Setup" : u"Print";
    t.fontName = u"MS Sans Serif";
    t.fontSize = 8;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    // Positions and sizes are dialog units, narrowed to 16 bits for the template. The order of the
    // calls is the order of the controls, so a label with a mnemonic comes directly before the
    // edit field it leads to.
    auto add = [&](std::u16string cls, uint32_t id, std::u16string text, int x, int y, int cx, int cy, uint32_t style) {
        t.controls.push_back({std::move(cls), id, std::move(text), 0, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy),
                              kChild | style, 0});
    };
    add(u"Static", kLabel, u"Printer:", 7, 9, 36, 8, SS_LEFT);
    add(u"Static", kPrintPrinterName, kPdfPrinterName, 46, 9, 120, 8, SS_LEFT | SS_NOPREFIX);
    if (setupOnly) {
        t.cx = 180;
        t.cy = 86;
        add(u"Button", kLabel, u"Orientation", 7, 24, 110, 40, BS_GROUPBOX);
        // WS_GROUP on the first radio button opens the group, and the next control with WS_GROUP
        // closes it. A control put in between without that style would join the group.
        add(u"Button", kPrintPortrait, u"P&ortrait", 14, 36, 90, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP);
        add(u"Button", kPrintLandscape, u"L&andscape", 14, 49, 90, 10, BS_AUTORADIOBUTTON);
        add(u"Button", IDOK, u"OK", 123, 28, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP);
        add(u"Button", IDCANCEL, u"Cancel", 123, 46, 50, 14, WS_TABSTOP);
        return t;
    }
    t.cx = 236;
    t.cy = 150;
    add(u"Button", kPrintRangeGroup, u"Print range", 7, 22, 130, 64, BS_GROUPBOX);
    add(u"Button", kPrintAllPages, u"&All", 14, 34, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP);
    add(u"Button", kPrintSelection, u"S&election", 14, 46, 60, 10, BS_AUTORADIOBUTTON);
    add(u"Button", kPrintPageNums, u"&Pages", 14, 58, 60, 10, BS_AUTORADIOBUTTON);
    add(u"Static", kLabel, u"&from:", 24, 72, 20, 8, SS_LEFT);
    add(u"Edit", kPrintFromPage, u"", 44, 70, 26, 12, WS_BORDER | ES_NUMBER | WS_GROUP | WS_TABSTOP);
    add(u"Static", kLabel, u"&to:", 76, 72, 14, 8, SS_LEFT);
    add(u"Edit", kPrintToPage, u"", 92, 70, 26, 12, WS_BORDER | ES_NUMBER | WS_TABSTOP);
    add(u"Static", kLabel, u"&Copies:", 146, 34, 34, 8, SS_LEFT);
    add(u"Edit", kPrintCopies, u"", 182, 32, 30, 12, WS_BORDER | ES_NUMBER | WS_GROUP | WS_TABSTOP);
    // Room is left above "Print to file" for a control a program's hook adds there.
    add(u"Button", kPrintToFile, u"Print to fi&le", 7, 108, 100, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP);
    add(u"Static", kLabel, u"Output &file:", 112, 96, 60, 8, SS_LEFT);
    add(u"Edit", kPrintFileName, u"", 112, 106, 117, 12, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP);
    add(u"Button", IDOK, u"OK", 125, 129, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP);
    add(u"Button", IDCANCEL, u"Cancel", 179, 129, 50, 14, WS_TABSTOP);
    return t;
}

class PrintDialogWindow final : public Dialog {
public:
    // The request is copied but the set-up is only borrowed, so it must be non-null and outlive
    // the window.
    PrintDialogWindow(const PrintDialogRequest& r, PrintSetup* s)
        : Dialog(PrintTemplate(r.setupOnly)), req_(r), s_(s) {}

    bool OnInitDialog() override {
        bool focus = Dialog::OnInitDialog();
        const uint32_t f = req_.flags;
        if (req_.setupOnly) {
            CheckRadioButton(kPrintPortrait, kPrintLandscape, s_->landscape ? kPrintLandscape : kPrintPortrait);
        } else {
            uint32_t range = kPrintAllPages;
            // Selection wins over page numbers, and page numbers over all pages; a choice the
            // flags forbid is passed over. PD_PAGENUMS together with PD_NOPAGENUMS, and no
            // PD_SELECTION, ends at all pages.
            if ((f & PD_SELECTION) && !(f & PD_NOSELECTION))
                range = kPrintSelection;
            else if (((f & PD_PAGENUMS) || !s_->allPages) && !(f & PD_NOPAGENUMS))
                range = kPrintPageNums;
            // The first and last numbers bound the group that is cleared, so the three range
            // buttons need numbers within those bounds.
            CheckRadioButton(kPrintAllPages, kPrintPageNums, range);
            EnableDlgItem(kPrintSelection, !(f & PD_NOSELECTION));
            for (uint32_t id : {kPrintPageNums, kPrintFromPage, kPrintToPage}) EnableDlgItem(id, !(f & PD_NOPAGENUMS));
            SetDlgItemInt(kPrintFromPage, s_->fromPage);
            SetDlgItemInt(kPrintToPage, s_->toPage);
            SetDlgItemInt(kPrintCopies, std::max(1, s_->copies));
            CheckDlgButton(kPrintToFile, s_->printToFile ? BST_CHECKED : BST_UNCHECKED);
            // Hiding or disabling the box leaves its check mark alone, and OnOK still reads it
            // back.
            if (f & PD_HIDEPRINTTOFILE) ShowDlgItem(kPrintToFile, SW_HIDE);
            if (f & PD_DISABLEPRINTTOFILE) EnableDlgItem(kPrintToFile, false);
            SetDlgItemText(kPrintFileName, s_->fileName);
        }
        // Called last, so the hook can change what was just filled in. Its answer is ignored here;
        // the base class's result decides the focus.
        if (req_.hook) req_.hook(this, WM_INITDIALOG, 0, req_.hookParam);
        return focus;
    }

    // A non-zero answer from the hook ends the message and becomes its result; zero lets the
    // dialog handle it.
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override {
        // The hook sees everything first, except WM_INITDIALOG, which reaches it after the dialog filled
        // its controls (OnInitDialog).
        if (req_.hook && msg != WM_INITDIALOG && msg != WM_NCDESTROY)
            if (uintptr_t r = req_.hook(this, msg, wp, lp)) return LRESULT(r);
        return Dialog::WindowProc(msg, wp, lp);
    }

    // The checks that can refuse come before the first store, so a refused OK keeps the dialog
    // open with the set-up untouched. Set-up mode stores the orientation alone.
    void OnOK() override {
        if (req_.setupOnly) {
            s_->landscape = IsDlgButtonChecked(kPrintLandscape) == BST_CHECKED;
            EndDialog(IDOK);
            return;
        }
        std::u16string file = GetDlgItemText(kPrintFileName);
        if (file.empty()) {
            MessageBox(this, u"Enter the name of the PDF file to print to.", u"Print", MB_OK | MB_ICONEXCLAMATION);
            GotoDlgCtrl(GetDlgItem(kPrintFileName));
            return;
        }
        // A maximum below the minimum shrinks the range to one page: minimum 3 and maximum 1 allow
        // page 3 only.
        const int lo = s_->minPage, hi = std::max(s_->minPage, s_->maxPage);
        bool pages = IsDlgButtonChecked(kPrintPageNums) == BST_CHECKED;
        if (pages) {
            bool okFrom = false, okTo = false;
            int from = GetDlgItemInt(kPrintFromPage, &okFrom, false);
            int to = GetDlgItemInt(kPrintToPage, &okTo, false);
            // Testing from against the lower limit and to against the upper is enough, because
            // from > to catches the rest: with limits 1 to 10, 12 to 5 fails on the order.
            if (!okFrom || !okTo || from < lo || to > hi || from > to) {
                std::u16string lim = u"This value is not within the page range.\nEnter a number between " + Number(lo) +
                                     u" and " + Number(hi) + u".";
                MessageBox(this, lim, u"Print", MB_OK | MB_ICONEXCLAMATION);
                // The focus goes to the field at fault. With limits 1 to 10, 4 to 12 selects the
                // second field, and so does 6 to 3, where each number is valid but the order is
                // not.
                GotoDlgCtrl(GetDlgItem(okFrom && from >= lo && from <= hi ? kPrintToPage : kPrintFromPage));
                return;
            }
            s_->fromPage = from;
            s_->toPage = to;
        }
        bool okCopies = false;
        int copies = GetDlgItemInt(kPrintCopies, &okCopies, false);
        // Copies never refuse the OK: an unreadable entry or 0 becomes 1, and 1500 becomes 999.
        s_->copies = okCopies ? std::clamp(copies, 1, 999) : 1;
        // When both this and selection end up false, the answer is the page range stored above.
        s_->allPages = IsDlgButtonChecked(kPrintAllPages) == BST_CHECKED;
        s_->selection = IsDlgButtonChecked(kPrintSelection) == BST_CHECKED;
        s_->printToFile = IsDlgButtonChecked(kPrintToFile) == BST_CHECKED;
        s_->fileName = file;
        EndDialog(IDOK);
    }

private:
    // Decimal digits and the minus sign are ASCII, so widening each char gives the right UTF-16.
    static std::u16string Number(int v) {
        std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    }
    PrintDialogRequest req_;
    PrintSetup* s_;
};

}  // namespace

// True means OK was pressed and the set-up holds the answers; a null set-up is refused before any
// window is made.
bool ShowLayerPrintDialog(const PrintDialogRequest& request, PrintSetup* setup) {
    if (!setup) return false;
    PrintDialogWindow d(request, setup);
    return d.DoModal(request.owner) == IDOK;
}

bool PrintDlgW(PrintDlg* pd) {
    if (!pd) return false;
    PrintSetup s;
    s.minPage = pd->nMinPage;
    // The upper limit is raised to the lower one if needed, because std::clamp requires ordered
    // bounds. The end page is then clamped from the start page up: limits 1 to 5 with pages 0 to 9
    // give 1 to 5.
    s.maxPage = std::max(pd->nMinPage, pd->nMaxPage);
    s.fromPage = std::clamp<int>(pd->nFromPage, s.minPage, s.maxPage);
    s.toPage = std::clamp<int>(pd->nToPage, s.fromPage, s.maxPage);
    s.allPages = !(pd->Flags & (PD_PAGENUMS | PD_SELECTION));
    s.selection = (pd->Flags & PD_SELECTION) != 0;
    s.copies = std::max<int>(1, (pd->Flags & PD_USEDEVMODECOPIESANDCOLLATE) ? pd->dmCopies : pd->nCopies);
    s.landscape = pd->landscape;
    s.printToFile = (pd->Flags & PD_PRINTTOFILE) != 0;
    s.fileName = pd->outputFile.empty() ? DefaultPrintOutput() : pd->outputFile;
    // With PD_RETURNDEFAULT no dialog appears, but the steps below still run, so the caller gets
    // the adjusted values and any device context it asked for.
    if (!(pd->Flags & PD_RETURNDEFAULT)) {
        PrintDialogRequest r;
        r.owner = pd->hwndOwner;
        r.setupOnly = (pd->Flags & PD_PRINTSETUP) != 0;
        r.flags = pd->Flags;
        if (pd->Flags & PD_ENABLEPRINTHOOK) r.hook = pd->lpfnPrintHook;
        r.hookParam = reinterpret_cast<LPARAM>(pd);
        if (!PrintDialog(r, &s)) return false;
    }
    // The three answer bits are cleared and set anew from the set-up, while the caller's other
    // flags stay. Selection is tested first, so at most one range bit comes back.
    pd->Flags &= ~(PD_PAGENUMS | PD_SELECTION | PD_PRINTTOFILE);
    if (s.selection)
        pd->Flags |= PD_SELECTION;
    else if (!s.allPages)
        pd->Flags |= PD_PAGENUMS;
    if (s.printToFile) pd->Flags |= PD_PRINTTOFILE;
    pd->nFromPage = uint16_t(s.fromPage);
    pd->nToPage = uint16_t(s.toPage);
    // The count goes back in the field it was read from. nCopies becomes 1 in the first case, so a
    // caller that loops over it does not multiply dmCopies.
    if (pd->Flags & PD_USEDEVMODECOPIESANDCOLLATE) {
        pd->nCopies = 1;
        pd->dmCopies = uint16_t(s.copies);
    } else {
        pd->nCopies = uint16_t(s.copies);
    }
    pd->landscape = s.landscape;
    pd->outputFile = s.fileName;
    // The chosen name becomes the default, which a later call with an empty outputFile picks up
    // through DefaultPrintOutput.
    if (!s.fileName.empty()) SetDefaultPrintOutput(s.fileName);
    if (pd->hDC && (pd->Flags & PD_RETURNDC))
        *pd->hDC = CreatePrinterDC(s.landscape);
    else if (pd->hDC && (pd->Flags & PD_RETURNIC))
        *pd->hDC = CreateInformationContext(kPdfPrinterName);
    return true;
}

}  // namespace platform::gui
