// The start-up, miscellaneous, sensor and folder pages of the preferences and the tool-bar groups
// dialog. Each copies its values out of the options and the windows when it opens and back on OK.
#include "VeltrixTexts.h"
#include "acquisition/sources/QXSensor.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/BrowseForFolder.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "toolwindows/Preferences.h"

namespace gui = platform::gui;

namespace {

// Dialog templates of the four pages built here and of the tool-bar groups dialog, looked up in
// the module that PrefsModule returns.
constexpr uint32_t kStartupTemplate = 1537, kMiscTemplate = 264, kSensorTemplate = 266, kDirectoryTemplate = 263,
                   kActivityTemplate = 342;
// The position in this array is the index into StartupPreference::checks: 0 data entry, 1 open
// file, 2 reconnect, 3 calculation, 4 ask at start. Reordering the ids would store the choices
// under the wrong option.
constexpr uint32_t kStartupChecks[5] = {1369, 1370, 1368, 1379, 1380};
constexpr uint32_t kMiscMainStyle = 1561, kMiscDataStyle = 1560, kMiscDisplayStyle = 1559, kMiscTips = 1360,
                   kMiscQuestions = 1361, kMiscExperimentBar = 1381;
// 1367 appears twice, as the sensor list and as the browse button for the open folder. The two
// controls sit on different page templates, and each page handles its own commands, so the ids do
// not meet.
constexpr uint32_t kSensorList = 1367, kSaveFolder = 1348, kOpenFolder = 1349, kBrowseSave = 1366, kBrowseOpen = 1367;
constexpr uint32_t kPageHelp = 1324;
constexpr const char16_t* kPrefsAskKey = u"Software\\Zarvo Scientific\\Veltrix\\Ask";
// Longest folder text, in UTF-16 units, that DirectoryPreferences::OnOK stores.
constexpr int kFolderChars = 258;

const platform::modules::Module* PrefsModule() { return LanguageResources::Instance().GetLanguageModule(); }

// Refills one style box and selects the entry whose value equals current. The style travels as
// item data, so PrefsStyleOf can read it back whatever the text or position of the line. If no
// entry matches, the box stays without a selection and PrefsStyleOf gives its fallback.
void PrefsFillStyle(gui::Window* page, uint32_t id, int current, bool withNone) {
    gui::SendDlgItemMessage(page, id, gui::CB_RESETCONTENT);
    const struct {
        unsigned text;
        int value;
    } items[3] = {{veltrix_texts::kTextPrefsStyleLarge, 2},
                  {veltrix_texts::kTextPrefsStyleSmall, 1},
                  {veltrix_texts::kTextSkyvaneNoPort, 0}};
    // The entry with value 0 stands last in the table so that leaving it out is just a shorter
    // loop: two rounds offer 2 and 1, three rounds add 0.
    for (int i = 0; i < (withNone ? 3 : 2); ++i) {
        const WString text = LoadResString(items[i].text);
        const auto at =
            gui::SendDlgItemMessage(page, id, gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(text.c_str()));
        // The value is attached at the index the box returned for the new line, not at i, because
        // a sorting box may place the line elsewhere.
        gui::SendDlgItemMessage(page, id, gui::CB_SETITEMDATA, gui::WPARAM(at), items[i].value);
        if (items[i].value == current) gui::SendDlgItemMessage(page, id, gui::CB_SETCURSEL, gui::WPARAM(at));
    }
}

// Returns the style stored with the selected line. CB_GETCURSEL answers -1 when nothing is
// selected; the caller's fallback is returned then, so the error code never reaches CB_GETITEMDATA
// as an index.
int PrefsStyleOf(gui::Window* page, uint32_t id, int fallback) {
    const auto sel = gui::SendDlgItemMessage(page, id, gui::CB_GETCURSEL);
    return sel < 0 ? fallback : int(gui::SendDlgItemMessage(page, id, gui::CB_GETITEMDATA, gui::WPARAM(sel)));
}

WString PrefsText(int value) {
    WString text;
    text.Format(u"%d", value);
    return text;
}

}  // namespace

// ---- Misc ------------------------------------------------------------------------------------------

MiscPreferences::MiscPreferences(DataManagerOptions& options, OptionHost& host)
    : PropertyPage(PrefsModule(), kMiscTemplate), options_(options), host_(host) {
    // The values are loaded here, before the page has a window, because StartupPreference may
    // change groups and call ApplyGroups on a page the user never opens.
    LoadValues();
}

// Fills the members from the options and the host, and refreshes the controls if the page is
// already open. From the constructor there is no window yet, and OnInitDialog shows the values
// later.
void MiscPreferences::LoadValues() {
    // The main window has two styles: a stored 1 stays 1 and other values become 2, so a stored 0
    // shows as 2. The box offers no entry for 0.
    mainStyle = options_.mainWindowStyle == 1 ? 1 : 2;
    const bool window = host_.HasExperimentWindow();
    dataListStyle = window ? host_.GetDataListStyle() : 1;
    displayListStyle = window ? host_.GetDisplayListStyle() : 1;
    // The host's current groups come first; the groups saved in the options serve when the host
    // reports that it has none to give.
    if (!host_.GetToolbarGroups(groups))
        for (int i = 0; i < 8; ++i) groups[i] = options_.toolbarGroups[i];
    // Switch 4 carries the questions and switch 1 the tips; OnOK writes them back under the same
    // numbers.
    questions = host_.GetMessageSwitch(4);
    tips = host_.GetMessageSwitch(1);
    experimentBar = options_.showExperimentWindow != 0;
    if (IsWindow()) ShowValues();
}

// Copies the members into the controls. It needs the page's window, so callers other than
// OnInitDialog test IsWindow first.
void MiscPreferences::ShowValues() {
    PrefsFillStyle(this, kMiscMainStyle, mainStyle, false);
    PrefsFillStyle(this, kMiscDataStyle, dataListStyle, true);
    PrefsFillStyle(this, kMiscDisplayStyle, displayListStyle, true);
    // The table pairs a check box with its group index, so the order of the boxes on the page need
    // not follow the order of the groups.
    for (const ToolbarGroupCheck& c : kToolbarGroupChecks) gui::CheckDlgButton(this, c.id, groups[c.group] ? 1 : 0);
    gui::CheckDlgButton(this, kMiscTips, tips ? 1 : 0);
    gui::CheckDlgButton(this, kMiscQuestions, questions ? 1 : 0);
    gui::CheckDlgButton(this, kMiscExperimentBar, experimentBar ? 1 : 0);
}

// The reverse of ShowValues for the check boxes. The three style boxes are left to OnOK, which
// needs a fallback for a box without a selection.
void MiscPreferences::ReadValues() {
    for (const ToolbarGroupCheck& c : kToolbarGroupChecks) groups[c.group] = gui::IsDlgButtonChecked(this, c.id) != 0;
    tips = gui::IsDlgButtonChecked(this, kMiscTips) != 0;
    questions = gui::IsDlgButtonChecked(this, kMiscQuestions) != 0;
    experimentBar = gui::IsDlgButtonChecked(this, kMiscExperimentBar) != 0;
}

bool MiscPreferences::OnInitDialog() {
    PropertyPage::OnInitDialog();
    ShowValues();
    return true;
}

// Clicks on the boxes listed here just mark the page as changed. Nothing is stored before OnOK
// reads the controls.
bool MiscPreferences::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kPageHelp) {
        ShowVeltrixHelp(206);
        return true;
    }
    if (code == gui::BN_CLICKED && (id == 1354 || id == 1355 || id == 1356 || id == 1357 || id == 1358 || id == 1359 ||
                                    id == kMiscTips || id == kMiscQuestions)) {
        SetModified(true);
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

void MiscPreferences::OnOK() {
    // The current mainStyle is the fallback, so an empty selection keeps the style that was
    // loaded.
    mainStyle = PrefsStyleOf(this, kMiscMainStyle, mainStyle);
    options_.mainWindowStyle = mainStyle;
    if (host_.HasExperimentWindow()) {
        const int display = PrefsStyleOf(this, kMiscDisplayStyle, -1);
        const int data = PrefsStyleOf(this, kMiscDataStyle, -1);
        // The options send the window its list-style command.
        options_.SetDisplayListStyle(display);
        options_.SetDataListStyle(data);
    }
    // Must come before the lines below, which take questions, tips, experimentBar and groups from
    // the members and not from the controls.
    ReadValues();
    host_.SetMessageSwitch(4, questions);
    host_.SetMessageSwitch(1, tips);
    options_.showExperimentWindow = experimentBar ? 1 : 0;
    host_.ShowExperimentBar(experimentBar);
    ApplyGroups();
}

// Stores the groups in the options, hands them to the host and then has the layout computed for
// the new set. It works from the members alone and touches no control, so StartupPreference::OnOK
// can call it while this page has no window.
void MiscPreferences::ApplyGroups() {
    for (int i = 0; i < 8; ++i) options_.toolbarGroups[i] = groups[i];
    host_.SetToolbarGroups(groups);
    host_.RecalcToolbarLayout();
}

// ---- Startup ---------------------------------------------------------------------------------------

StartupPreference::StartupPreference(DataManagerOptions& options, OptionHost&)
    : PropertyPage(PrefsModule(), kStartupTemplate), options_(options) {}

// Takes over the stored start choices and remembers the Misc page for the link between the two
// pages. It has to run before the sheet opens, since OnInitDialog shows checks as they stand. The
// Misc page is not owned and must live as long as this page uses it; null switches the link off.
int StartupPreference::LoadFromOptions(MiscPreferences* misc) {
    misc_ = misc;
    checks[4] = options_.askAtStart ? 1 : 0;
    // With ask at start set, the four stored choices are not loaded and those checks keep the
    // values they had.
    if (!checks[4]) {
        checks[0] = options_.startDataEntry;
        checks[1] = options_.startOpenFile;
        checks[2] = options_.startReconnect;
        checks[3] = options_.startCalculation;
    }
    return 0;
}

bool StartupPreference::OnInitDialog() {
    PropertyPage::OnInitDialog();
    for (int i = 0; i < 5; ++i) gui::CheckDlgButton(this, kStartupChecks[i], checks[i] ? 1 : 0);
    return true;
}

// Brings checks up to date with the boxes as 0 or 1. Both the reconnect click and OnOK rely on it,
// because other clicks on this page do not update the array.
void StartupPreference::ReadChecks() {
    for (int i = 0; i < 5; ++i) checks[i] = gui::IsDlgButtonChecked(this, kStartupChecks[i]) ? 1 : 0;
}

bool StartupPreference::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kPageHelp) {
        ShowVeltrixHelp(6);
        return true;
    }
    // 1368 is the reconnect box, entry 2 of kStartupChecks. ReadChecks runs first so that
    // checks[2] holds the state after the click.
    if (id == 1368 && code == gui::BN_CLICKED) {
        ReadChecks();
        // Reconnecting at start wants the file groups; the tool bar itself changes on OK.
        if (misc_) {
            const bool files = checks[2] != 0;
            // Ticking reconnect turns groups 1, 2 and 7 on and groups 3 and 4 off; clearing it
            // does the reverse. Groups 0, 5 and 6 keep their state.
            misc_->groups[1] = misc_->groups[2] = misc_->groups[7] = files;
            misc_->groups[3] = misc_->groups[4] = !files;
            // An open Misc page must show the new groups at once: its OnOK reads the boxes back
            // into groups and would otherwise undo this change.
            if (misc_->IsWindow()) misc_->ShowValues();
            // Tells OnOK that groups were changed from here, in case the Misc page has no window
            // and cannot apply them itself.
            groupsChanged_ = true;
        }
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

void StartupPreference::OnOK() {
    ReadChecks();
    // The ask flag goes to the registry as text, "1" or "0", without a value name; the start
    // action follows under the name "action" in the same key.
    RegistryWriteString(kPrefsAskKey, PrefsText(checks[4]).c_str(), nullptr, HKEY_CURRENT_USER);
    // The first ticked box wins, in the order of the array. With open file and reconnect both
    // ticked the action is kStartOpenFile; with just ask at start ticked it is kStartNone.
    const int action = checks[0]   ? kStartDataEntry
                       : checks[1] ? kStartOpenFile
                       : checks[2] ? kStartReconnect
                       : checks[3] ? kStartCalculation
                                   : kStartNone;
    RegistryWriteString(kPrefsAskKey, PrefsText(action).c_str(), u"action", HKEY_CURRENT_USER);
    options_.SetStartAction(action, false);
    // The separate flags keep every box as ticked, while the action above holds a single choice.
    // LoadFromOptions reads these flags back the next time.
    options_.startDataEntry = uint8_t(checks[0]);
    options_.startOpenFile = uint8_t(checks[1]);
    options_.startReconnect = uint8_t(checks[2]);
    options_.startCalculation = uint8_t(checks[3]);
    options_.askAtStart = uint8_t(checks[4]);
    // A Misc page that was never opened gets no OK of its own: the groups chosen here still apply.
    if (groupsChanged_ && misc_ && !misc_->IsWindow()) misc_->ApplyGroups();
}

// ---- Sensors ---------------------------------------------------------------------------------------

SensorPreferences::SensorPreferences() : PropertyPage(PrefsModule(), kSensorTemplate) {}

// Lists the sensors of the data manager's index with a check mark for those on offer. Without a
// data manager, or with an index of another type, the list stays empty and the page still opens.
bool SensorPreferences::OnInitDialog() {
    PropertyPage::OnInitDialog();
    // The list is attached before the loop because SetCheck below works through it.
    list.SubclassDlgItem(kSensorList, this);
    DataManager* dm = DataManager::Get();
    // A dynamic_cast of a null pointer yields null, so one test of index covers a missing manager,
    // a missing index and an index of another class.
    auto* index = dm ? dynamic_cast<QXSensorIconIndex*>(dm->GetSensorIndex()) : nullptr;
    if (!index) return true;
    // The call with false starts the walk and the calls with true continue it until a negative
    // index comes back. No position is passed, so the manager itself keeps the place; another
    // search started inside the loop would disturb it.
    for (int i = dm->NextSensorIndexEntry(false, 0); i >= 0; i = dm->NextSensorIndexEntry(true, 0)) {
        const QXSensorIndexEntry& e = *index->entries[size_t(i)];
        const auto at =
            gui::SendDlgItemMessage(this, kSensorList, gui::LB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(e.name));
        // The sensor type is kept with the line because the line number need not equal the entry's
        // index. OnOK uses the type to find the entry again.
        gui::SendDlgItemMessage(this, kSensorList, gui::LB_SETITEMDATA, gui::WPARAM(at), e.sensorType);
        list.SetCheck(int(at), e.offered ? 1 : 0);
    }
    return true;
}

bool SensorPreferences::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kPageHelp) {
        ShowVeltrixHelp(212);
        return true;
    }
    if (id == kSensorList && (code == gui::LBN_SELCHANGE || code == gui::CLBN_CHKCHANGE)) {
        SetModified(true);
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

// Writes the check marks back into the index entries in memory, finding each entry by the type
// stored with its line.
void SensorPreferences::OnOK() {
    DataManager* dm = DataManager::Get();
    auto* index = dm ? dynamic_cast<QXSensorIconIndex*>(dm->GetSensorIndex()) : nullptr;
    if (!index) return;
    // A failed LB_GETCOUNT gives -1, and the loop then does not run.
    const int n = int(gui::SendDlgItemMessage(this, kSensorList, gui::LB_GETCOUNT));
    for (int line = 0; line < n; ++line) {
        const int type = int(gui::SendDlgItemMessage(this, kSensorList, gui::LB_GETITEMDATA, gui::WPARAM(line)));
        // Passing false starts a fresh search for this type on each round, independent of the line
        // before. A negative result means the index has no such entry now, and the line is
        // skipped.
        const int entry = dm->NextSensorIndexEntry(false, type);
        if (entry >= 0) index->entries[size_t(entry)]->offered = list.GetCheck(line) ? 1 : 0;
    }
}

// ---- Folders ---------------------------------------------------------------------------------------

DirectoryPreferences::DirectoryPreferences(DataManagerOptions& options)
    : PropertyPage(PrefsModule(), kDirectoryTemplate), options_(options) {}

bool DirectoryPreferences::OnInitDialog() {
    PropertyPage::OnInitDialog();
    gui::SetDlgItemText(this, kSaveFolder, options_.saveFolder.View());
    gui::SetDlgItemText(this, kOpenFolder, options_.openFolder.View());
    return true;
}

// The two browse buttons share one path: the button decides which edit field is read, which title
// is shown and where the result goes.
bool DirectoryPreferences::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kPageHelp) {
        ShowVeltrixHelp(213);
        return true;
    }
    if (code == gui::BN_CLICKED && (id == kBrowseSave || id == kBrowseOpen)) {
        const uint32_t edit = id == kBrowseSave ? kSaveFolder : kOpenFolder;
        // The folder picker receives the text now in the field, which may be typed and not yet
        // stored. It changes path in place, so the field and the modified mark are touched just
        // when the picker reports a choice.
        WString path(std::u16string_view(gui::GetDlgItemText(this, edit)));
        const WString title = LoadResString(id == kBrowseSave ? veltrix_texts::kTextPrefsSaveFolderTitle
                                                              : veltrix_texts::kTextPrefsOpenFolderTitle);
        if (BrowseForFolder(path, title)) {
            gui::SetDlgItemText(this, edit, path.View());
            SetModified(true);
        }
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

// Stores both folder fields in the options. The text is taken as typed; this method does not check
// that the folder exists.
void DirectoryPreferences::OnOK() {
    for (auto [id, folder] :
         {std::pair{kSaveFolder, &options_.saveFolder}, std::pair{kOpenFolder, &options_.openFolder}}) {
        std::u16string text = gui::GetDlgItemText(this, id);
        // Longer text is cut without a message: 300 characters are stored as the first 258.
        if (text.size() > size_t(kFolderChars)) text.resize(kFolderChars);
        *folder = WString(std::u16string_view(text));
    }
}

// ---- Tool-bar groups -------------------------------------------------------------------------------

ActivityOptionsDlg::ActivityOptionsDlg() : Dialog(PrefsModule(), kActivityTemplate) {}

// The entries of values follow the order of kIds, not the group numbers. RunActivityOptions
// translates between the two.
bool ActivityOptionsDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    for (int i = 0; i < 8; ++i) gui::CheckDlgButton(this, kIds[i], values[i] ? 1 : 0);
    return true;
}

// The boxes are read before the base call, which ends the dialog. After Cancel values keeps what
// the caller put in.
void ActivityOptionsDlg::OnOK() {
    for (int i = 0; i < 8; ++i) values[i] = gui::IsDlgButtonChecked(this, kIds[i]) ? 1 : 0;
    Dialog::OnOK();
}

// Shows the dialog for the caller's flags, which are indexed by group. They change after OK alone;
// on Cancel the function returns false and leaves them as they were.
bool RunActivityOptions(bool flags[8]) {
    ActivityOptionsDlg dlg;
    // Finds the group of a check box in the shared table. An id missing from the table falls to
    // group 0, so each id in kIds needs its own row there.
    auto group = [](uint32_t id) {
        for (const ToolbarGroupCheck& c : kToolbarGroupChecks)
            if (c.id == id) return c.group;
        return 0;
    };
    // If kIds[0] belonged to group 3, values[0] would be filled from flags[3]; the loop after the
    // dialog runs the same mapping backwards.
    for (int i = 0; i < 8; ++i) dlg.values[i] = flags[group(ActivityOptionsDlg::kIds[i])] ? 1 : 0;
    if (dlg.DoModal() != gui::IDOK) return false;
    for (int i = 0; i < 8; ++i) flags[group(ActivityOptionsDlg::kIds[i])] = dlg.values[i] != 0;
    return true;
}
