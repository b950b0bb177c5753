// The preference sheet, its option-set name dialog and the option-set choice. OK saves the options to
// "Master.opt" of the user folder, or, after the save-as button, to "<name>.opt" beside it.
#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/UiServices.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/dialog.h"
#include "toolwindows/Preferences.h"

namespace gui = platform::gui;

namespace {

// The help id equals the id the preference pages test for help in their OnCommand, so the sheet
// can pass the command on unchanged.
constexpr uint32_t kSaveSetButton = 1054, kSheetHelpButton = 1324;
constexpr uint32_t kNameTemplate = 341, kNameEdit = 1551, kNameBitmap = 218;
constexpr uint32_t kChoiceTemplate = 322, kChoiceList = 1376, kChoiceBitmap = 216;

// Creates a push button on the sheet at r, given in the sheet's client coordinates. Returns null
// if the control cannot be created.
gui::Control* SheetButton(gui::Window* sheet, uint32_t id, unsigned text, const platform::Rect& r) {
    gui::Control* b = gui::CreateControl(u"Button", sheet, id, LoadResString(text).View(),
                                         gui::WS_CHILD | gui::WS_VISIBLE | gui::WS_TABSTOP, 0, r);
    // A control made at run time starts with the system font, so it is given the sheet's font to
    // match the template's buttons. The final 1 asks for an immediate redraw.
    if (b) b->Send(gui::WM_SETFONT, sheet->Send(gui::WM_GETFONT), 1);
    return b;
}

// Draws a heading for the small dialogs, wrapped at words and ended with dots if it does not fit.
// If the appearance manager supplies no font, the one already selected in dc is used.
void PrefsHeaderText(gui::DeviceContext& dc, unsigned text, int fontType, const platform::Rect& r0) {
    gui::Font font;
    GetAppearanceManager().GetFont(fontType, &font);
    if (!font.IsNull()) dc.SelectFont(font);
    // The text background takes the dialog's own colour so that no differently coloured box shows
    // behind the letters.
    dc.SetBkColor(ToolSmallDialog::kBackground);
    // DrawText receives a pointer to the rectangle, so it works on a copy and the caller's
    // constant one stays as it is.
    platform::Rect r = r0;
    dc.DrawText(LoadResString(text).View(), &r,
                gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_END_ELLIPSIS);
}

}  // namespace

// Tells whether a typed name cannot serve as a file name directly in the user folder. Refused are
// the empty name, "." and "..", either slash, and control characters. "lab.run" passes and becomes
// "lab.run.opt", while "lab/run" is refused because it would name a file in a subfolder.
bool IsBadOptionSetName(const WString& name) {
    const std::u16string text = name.ToU16();
    if (text.empty() || text == u"." || text == u"..") return true;
    for (char16_t c : text)
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return true;
    return false;
}

// ---- The sheet -------------------------------------------------------------------------------------

PreferenceSheet::PreferenceSheet() : PropertySheet(LoadResString(veltrix_texts::kTextPreferences).View()) {
    // There is no Apply button, so pages hand over their values on OK alone, and the save-as
    // button can end the sheet by pressing OK.
    Flags() |= gui::PSH_NOAPPLYNOW | gui::PSH_HASHELP;
}

bool PreferenceSheet::OnInitDialog() {
    // The base call comes first: the OK and help buttons looked up below have to exist and stand
    // in their final places.
    PropertySheet::OnInitDialog();
    gui::Window* ok = GetDlgItem(gui::IDOK);
    if (ok) {
        ok->SetText(LoadResString(veltrix_texts::kTextPrefsOk).View());
        // GetWindowRect answers in screen coordinates, while a child control is placed in client
        // coordinates.
        platform::Rect r = ScreenToClient(ok->GetWindowRect());
        // Moves the OK button's rectangle left by its width plus a gap of 14. With OK from 200 to
        // 275 the shift is 89, and the new button runs from 111 to 186.
        const int shift = r.Width() + 14;
        SheetButton(this, kSaveSetButton, veltrix_texts::kTextPrefsSaveSet,
                    {r.left - shift, r.top, r.right - shift, r.bottom});
    }
    // The sheet's own help button is hidden and one with the pages' help id takes its exact place,
    // so a click arrives in OnCommand as an ordinary command.
    if (gui::Window* help = GetDlgItem(gui::IDHELP)) {
        const platform::Rect r = ScreenToClient(help->GetWindowRect());
        help->Show(gui::SW_HIDE);
        SheetButton(this, kSheetHelpButton, veltrix_texts::kTextHelpTitle, r);
    }
    return true;
}

bool PreferenceSheet::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kSheetHelpButton) {
        // The active page receives the command as if the button were its own and chooses the help
        // topic. The code 0 in the high word is BN_CLICKED.
        if (gui::PropertyPage* page = GetActivePage())
            page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(kSheetHelpButton), 0), 0);
        return true;
    }
    // Saving as a named set asks for the name first and then runs the normal OK. Cancelling the
    // name dialog returns to the open sheet with nothing changed.
    if (id == kSaveSetButton && code == gui::BN_CLICKED) {
        FileNameDlg dlg;
        if (dlg.DoModal(this) != gui::IDOK) return true;
        WString folder;
        GetUserPath(folder);
        WString path = folder;
        // A separator is added if the folder does not end in one: "/data/user" and "lab" give
        // "/data/user/lab.opt". The IsEmpty test comes first because an empty text has no last
        // character to look at.
        if (!path.IsEmpty() && path[path.GetLength() - 1] != u'/' && path[path.GetLength() - 1] != u'\\') path += u'/';
        path += dlg.name;
        path += u".opt";
        // Set before OK is pressed, since that may end the sheet; RunPreferenceSheet picks the
        // path up afterwards.
        optionSetPath = path;
        PressButton(gui::PSBTN_OK);
        return true;
    }
    return PropertySheet::OnCommand(id, code, ctl);
}

// A help request from the system takes the same way as the help button, so both open the topic of
// the active page.
bool PreferenceSheet::OnHelp(const gui::HelpInfo&) {
    if (gui::PropertyPage* page = GetActivePage())
        page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(kSheetHelpButton), 0), 0);
    return true;
}

// Builds the pages on the stack, links them and runs the sheet. Returns false on Cancel and leaves
// optionSetPath alone. After OK it hands over the sheet's path, which the save-as button sets;
// writing the option file is left to the caller.
bool RunPreferenceSheet(DataManagerOptions& options, OptionHost& host, WString& optionSetPath) {
    PreferenceSheet sheet;
    StartupPreference startup(options, host);
    MiscPreferences misc(options, host);
    DisplayPreferences displays(options);
    SensorPreferences sensors;
    DirectoryPreferences folders(options);
    for (gui::PropertyPage* page :
         std::initializer_list<gui::PropertyPage*>{&startup, &misc, &displays, &sensors, &folders}) {
        // Set on a page before it is added, so that the sheet knows the page offers help.
        page->Flags() |= gui::PSP_HASHELP;
        sheet.AddPage(page);
    }
    // Needs the finished Misc page, whose constructor has loaded the groups, and has to precede
    // DoModal because the start page shows its checks when it opens.
    startup.LoadFromOptions(&misc);
    if (sheet.DoModal() != gui::IDOK) return false;
    optionSetPath = sheet.optionSetPath;
    return true;
}

// ---- The option-set name ---------------------------------------------------------------------------

FileNameDlg::FileNameDlg() : ToolSmallDialog(kNameTemplate, kNameBitmap, {5, 5}) {}

bool FileNameDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The field starts with whatever name holds, so a caller can suggest one before opening the
    // dialog.
    gui::SetDlgItemText(this, kNameEdit, name.View());
    return true;
}

// Accepts the typed name or keeps the dialog open. On a refused name the base OnOK is not called,
// name stays unchanged, and the focus goes back to the field for another try.
void FileNameDlg::OnOK() {
    const WString typed(std::u16string_view(gui::GetDlgItemText(this, kNameEdit)));
    // The name becomes a file of the user folder: one that would land elsewhere or nowhere is refused.
    if (IsBadOptionSetName(typed)) {
        WString text;
        text.Format(LoadResString(veltrix_texts::kTextPrefsBadSetName).c_str(), typed.c_str());
        // Without UI services no message appears, but the name is still refused.
        if (UiServices* ui = GetUiServices()) ui->ShowMessage(text, kMessageError, nullptr, nullptr);
        if (gui::Window* edit = GetDlgItem(kNameEdit)) edit->SetFocus();
        return;
    }
    name = typed;
    Dialog::OnOK();
}

// The heading starts at x 95 and reaches to the right edge of the client area, so its width
// follows the dialog.
void FileNameDlg::PaintHeader(gui::DeviceContext& dc) {
    PrefsHeaderText(dc, veltrix_texts::kTextPrefsSetNameHeading, 0, {95, 7, GetClientRect().right, 40});
}

// ---- The option-set choice -------------------------------------------------------------------------

LoadDefaultPreference::LoadDefaultPreference(std::function<void(gui::Window*)> fill)
    : ToolSmallDialog(kChoiceTemplate, kChoiceBitmap, {5, 30}), fill_(std::move(fill)) {}

// Has the caller's function fill the list once the control exists, then selects the first line so
// that OK works without a click. An empty list gets no selection.
bool LoadDefaultPreference::OnInitDialog() {
    Dialog::OnInitDialog();
    if (gui::Window* list = GetDlgItem(kChoiceList)) {
        if (fill_) fill_(list);
        if (gui::SendDlgItemMessage(this, kChoiceList, gui::LB_GETCOUNT) > 0)
            gui::SendDlgItemMessage(this, kChoiceList, gui::LB_SETCURSEL, 0);
    }
    return true;
}

// Turns the selected line into the full path of its option file. The list must hold bare names,
// because the folder and the ending are added here: "lab" becomes "lab.opt" in the user folder,
// the same form the sheet's save-as button builds.
void LoadDefaultPreference::OnOK() {
    const auto sel = gui::SendDlgItemMessage(this, kChoiceList, gui::LB_GETCURSEL);
    WString line;
    // Without a selection sel is -1 and line stays empty.
    if (sel >= 0) line = WString(std::u16string_view(gui::GetListText(GetDlgItem(kChoiceList), int(sel))));
    WString folder;
    GetUserPath(folder);
    chosen = folder;
    if (!chosen.IsEmpty() && chosen[chosen.GetLength() - 1] != u'/' && chosen[chosen.GetLength() - 1] != u'\\')
        chosen += u'/';
    chosen += line;
    chosen += u".opt";
    // An empty line would leave a path ending in "/.opt". Emptying chosen makes
    // RunLoadDefaultPreference report that nothing was picked.
    if (line.IsEmpty()) chosen.Empty();
    Dialog::OnOK();
}

// A double click first selects the line and then does the same as the OK button.
bool LoadDefaultPreference::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kChoiceList && code == gui::LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

bool LoadDefaultPreference::OnHelp(const gui::HelpInfo&) {
    ShowVeltrixHelp(39);
    return true;
}

void LoadDefaultPreference::PaintHeader(gui::DeviceContext& dc) {
    // Uses font type 2 where the name dialog uses 0, and a strip of 20 units in height, from 7 to
    // 27.
    PrefsHeaderText(dc, veltrix_texts::kTextPrefsChooseSetHeading, 2, {10, 7, GetClientRect().right, 27});
}

// Returns true with path set after a real choice. Cancel, or OK without a selected line, gives
// false and leaves path as the caller had it.
bool RunLoadDefaultPreference(WString& path, const std::function<void(gui::Window*)>& fill) {
    LoadDefaultPreference dlg(fill);
    if (dlg.DoModal() != gui::IDOK || dlg.chosen.IsEmpty()) return false;
    path = dlg.chosen;
    return true;
}
