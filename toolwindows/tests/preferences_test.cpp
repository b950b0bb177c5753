// The preference sheet and its pages run through the options' calls and answered by script: the files
// they write, the start-up and tool-bar choices, and the display defaults of the real XY graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/com.h"
#include "platform/module.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/propsheet.h"
#include "toolwindows/Preferences.h"
#include "toolwindows_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace gui = platform::gui;
using toolwindows_test::ToolWindowsFixture;

// Drives the preference sheet and its dialogs without a user. A modal-dialog hook receives each
// dialog as it opens and sets checks and presses buttons through window messages; the test then
// compares what reached the options, the host, the registry and the files. The host stands in for
// the windows around the options and leads back to the real sheet and list, so a call runs from
// the options through the host to a dialog and from there into the hook. The hook must be set
// before the call that opens a dialog, and the tear-down clears it.
std::vector<char> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::u16string RegText(const std::u16string& key, const char16_t* value) {
    WString out;
    if (RegistryReadString(key.c_str(), out, 260, value, HKEY_CURRENT_USER) != 0) return u"<none>";
    return out.ToU16();
}

// The windows the pages read from and write to.
class PrefsHost : public OptionHost {
public:
    // Flags 0, 1, 2, 5 and 7 start set. Tests that expect the reconnect choice to change the
    // groups first turn the affected flags the other way, since a flag that already has its final
    // value would prove nothing.
    bool groups[8] = {true, true, true, false, false, true, false, true};
    // Counted so that a test can tell flags handed over once on OK from flags written while the
    // sheet is still open.
    int setGroupsCalls = 0;
    bool bar = true;
    // Handed to the option-set dialog, which calls it with its list window to get the lines. A
    // test that needs lines must set it before the dialog runs.
    std::function<void(gui::Window*)> fill;
    DataManagerOptions* options = nullptr;
    bool GetToolbarGroups(bool flags[8]) override {
        std::copy(groups, groups + 8, flags);
        return true;
    }
    void SetToolbarGroups(const bool flags[8]) override {
        std::copy(flags, flags + 8, groups);
        ++setGroupsCalls;
    }
    void ShowExperimentBar(bool show) override { bar = show; }
    // While this is false the Misc page shows 1 for both list styles whatever the two fields below
    // say, and no command arrives; the third case of the Misc page test relies on it.
    bool window = false;
    int dataStyle = 1, displayStyle = 1;
    // Kept in order of arrival and compared as a whole vector, so a swapped pair of commands fails
    // a test as much as a wrong one.
    std::vector<int> commands;
    bool switches[5] = {true, true, true, true, true};
    bool HasExperimentWindow() override { return window; }
    int GetDataListStyle() override { return dataStyle; }
    int GetDisplayListStyle() override { return displayStyle; }
    void ExperimentWindowCommand(int command) override { commands.push_back(command); }
    // The kind is used directly as the index, so it has to be 0 to 4.
    bool GetMessageSwitch(int kind) override { return switches[kind]; }
    void SetMessageSwitch(int kind, bool on) override { switches[kind] = on; }
    bool ChooseOptionSet(WString& path) override { return RunLoadDefaultPreference(path, fill); }
    // The sheet gets this same object as its host, so what its pages read and write are the fields
    // above.
    bool RunPreferences(DataManagerOptions& o, WString& set) override { return RunPreferenceSheet(o, *this, set); }
};

class Preferences : public ToolWindowsFixture {
protected:
    // The base set-up comes first because the user folder is created below the root of its
    // settings.
    void SetUp() override {
        ToolWindowsFixture::SetUp();
        user = settings_.Root() / "user";
        fs::create_directories(user);
        const std::u16string folder = user.u16string() + u"/";
        // Written before any dialog runs: Master.opt and the named sets are expected in this
        // folder. It goes to the machine branch, while the choices that the tests read back with
        // RegText are in the current user's branch.
        RegistryWriteString(u"Software\\Zarvo Scientific\\Veltrix\\Options", folder.c_str(), u"UserPath",
                            HKEY_LOCAL_MACHINE);
        host.options = &options;
    }
    // The hook holds lambdas that refer to local variables of the finished test body, so it is
    // removed before the base class tears down and anything else could open a dialog.
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        ToolWindowsFixture::TearDown();
    }
    // Answers the sheet with `onSheet` and any other dialog (the name dialog, a plug-in's) with `onOther`.
    void Answer(std::function<void(PreferenceSheet&)> onSheet, std::function<void(gui::Dialog&)> onOther = {}) {
        // Both callbacks are captured by value, because the hook is called long after Answer has
        // returned and its parameters are gone.
        gui::SetModalDialogHook([onSheet, onOther](gui::Dialog& d) {
            // Dialogs opened from within the sheet come through this same hook while onSheet is
            // still running, so the type of the dialog decides who answers. Without a second
            // callback they are cancelled, which keeps an unexpected dialog from waiting for
            // input.
            if (auto* sheet = dynamic_cast<PreferenceSheet*>(&d))
                onSheet(*sheet);
            else if (onOther)
                onOther(d);
            else
                d.EndDialog(gui::IDCANCEL);
        });
    }
    // Tries the pages in order and makes the first one of the wanted type active before returning
    // it, so that its window and controls exist for the messages that follow. With no such page
    // the result is null and the active page stays as it was.
    template <class Page>
    static Page* PageOf(PreferenceSheet& sheet) {
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            if (auto* p = dynamic_cast<Page*>(sheet.GetPage(i))) {
                sheet.SetActivePage(i);
                return p;
            }
        return nullptr;
    }
    // Sends only the notification that a button gives its parent; the check state does not change.
    // A caller that wants a box marked and its handler run therefore calls CheckDlgButton first
    // and Click after it.
    static void Click(gui::Window* w, uint32_t id) {
        w->Send(gui::WM_COMMAND, gui::MAKEWPARAM(int(id), int(gui::BN_CLICKED)),
                reinterpret_cast<gui::LPARAM>(w->GetDlgItem(id)));
    }

    fs::path user;
    PrefsHost host;
    // Declared after the host, whose address it takes: members are built in order of declaration
    // and destroyed in reverse, so the options never outlive their host.
    DataManagerOptions options{&host};
};

// The steps build on each other: the second run creates Lab.opt, which the last step then chooses
// as the default set.
TEST_F(Preferences, OkWritesMasterAndANamedSetIsTheSameFileAsSaveOptions) {
    Answer([](PreferenceSheet& s) { s.PressButton(gui::PSBTN_OK); });
    ASSERT_EQ(options.EditPreferences(), 0);
    EXPECT_TRUE(fs::exists(user / "Master.opt"));

    // Save as "Lab": a name that leaves the folder is refused first and the name dialog stays.
    std::vector<bool> stayed;
    // No sheet button is pressed after 1054, yet EditPreferences returns 0 below: a completed save
    // under a name also closes the sheet as accepted.
    Answer([](PreferenceSheet& s) { Click(&s, 1054); },
           [&](gui::Dialog& d) {
               // The user folder lies directly below the root, so "../x" would end up as x.opt in
               // the root, which is checked further down. Each refusal must leave the dialog's
               // window alive, or the next name would have no edit field to go to.
               for (const char16_t* bad : {u"../x", u"", u".."}) {
                   gui::SetDlgItemText(&d, 1551, bad);
                   Click(&d, gui::IDOK);
                   stayed.push_back(d.IsWindow());
               }
               gui::SetDlgItemText(&d, 1551, u"Lab");
               Click(&d, gui::IDOK);
           });
    ASSERT_EQ(options.EditPreferences(), 0);
    EXPECT_EQ(stayed, (std::vector<bool>{true, true, true}));
    // One message for each of the three refused names, and none for "Lab".
    EXPECT_EQ(ui_.texts.size(), 3u);
    EXPECT_FALSE(fs::exists(settings_.Root() / "x.opt"));
    ASSERT_TRUE(fs::exists(user / "Lab.opt"));
    ASSERT_EQ(options.SaveOptions(WString((settings_.Root() / "same.opt").u16string().c_str())), 0);
    EXPECT_EQ(FileBytes(user / "Lab.opt"), FileBytes(settings_.Root() / "same.opt"));

    // Cancel of the name dialog keeps the sheet open; its Cancel then writes nothing.
    fs::remove(user / "Master.opt");
    // The first run left a Master.opt behind; with it removed, its absence afterwards shows that
    // Cancel wrote nothing.
    Answer(
        [](PreferenceSheet& s) {
            Click(&s, 1054);
            EXPECT_TRUE(s.IsWindow());
            s.PressButton(gui::PSBTN_CANCEL);
        },
        [](gui::Dialog& d) { d.EndDialog(gui::IDCANCEL); });
    EXPECT_EQ(options.EditPreferences(), -1);
    EXPECT_FALSE(fs::exists(user / "Master.opt"));

    // Choosing "Lab" as the default makes "Master.opt" the same file.
    host.fill = [](gui::Window* list) {
        gui::SendDlgItemMessage(gui::DialogOf(list), 1376, gui::LB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(u"Lab"));
    };
    // This dialog is the option-set list and not the sheet, so the hook is set directly. The first
    // line is expected to be selected already, and OK without a choice takes it.
    gui::SetModalDialogHook([](gui::Dialog& d) {
        EXPECT_EQ(gui::SendDlgItemMessage(&d, 1376, gui::LB_GETCURSEL), 0);
        Click(&d, gui::IDOK);
    });
    ASSERT_EQ(options.LoadPreferenceFile(), 0);
    // Master.opt was removed above and the cancelled sheet did not write it again, so the file
    // compared here comes from choosing the set.
    EXPECT_EQ(FileBytes(user / "Master.opt"), FileBytes(user / "Lab.opt"));
}

TEST_F(Preferences, StartupChoicesAndTheToolBarGroups) {
    // With asking at start set, the page is expected to show none of the four actions marked, even
    // though the reconnect option is set too.
    options.askAtStart = 1;
    options.startReconnect = 1;
    bool allClear = false, flippedAtOnce = false;
    int setsWhileOpen = -1;
    Answer([&](PreferenceSheet& s) {
        StartupPreference* startup = PageOf<StartupPreference>(s);
        ASSERT_NE(startup, nullptr);
        allClear = !gui::IsDlgButtonChecked(startup, 1369) && !gui::IsDlgButtonChecked(startup, 1370) &&
                   !gui::IsDlgButtonChecked(startup, 1368) && !gui::IsDlgButtonChecked(startup, 1379);
        // Visiting the Misc page gives it the controls that are read below; the start-up page is
        // made active again before its box is clicked.
        MiscPreferences* misc = PageOf<MiscPreferences>(s);
        s.SetActivePage(0);
        gui::CheckDlgButton(startup, 1368, 1);
        Click(startup, 1368);
        // Marking reconnect changes the group boxes on the other page at once: 1356 to 1358 become
        // marked, 1377 and 1378 clear.
        flippedAtOnce = gui::IsDlgButtonChecked(misc, 1356) && gui::IsDlgButtonChecked(misc, 1357) &&
                        gui::IsDlgButtonChecked(misc, 1358) && !gui::IsDlgButtonChecked(misc, 1377) &&
                        !gui::IsDlgButtonChecked(misc, 1378);
        // Taken while the sheet is open and expected to be 0: the boxes have changed, but the host
        // hears of the groups only on OK.
        setsWhileOpen = host.setGroupsCalls;
        // Ask at start stays set: the action written is 0.
        gui::CheckDlgButton(startup, 1368, 0);
        gui::CheckDlgButton(misc, 1381, 0);
        s.PressButton(gui::PSBTN_OK);
    });
    // The hook above runs only inside EditPreferences, so these lines still come before the sheet
    // opens. They hold the opposite of what reconnect sets, so that the change is visible.
    host.groups[3] = host.groups[4] = true;
    host.groups[1] = false;
    ASSERT_EQ(options.EditPreferences(), 0);
    EXPECT_TRUE(allClear);
    EXPECT_TRUE(flippedAtOnce);
    EXPECT_EQ(setsWhileOpen, 0);
    EXPECT_EQ(host.setGroupsCalls, 1);
    // Clearing 1368 by CheckDlgButton alone sent no click, so the group boxes kept their flipped
    // state and OK wrote that.
    EXPECT_TRUE(host.groups[1]);
    EXPECT_FALSE(host.groups[3]);
    // The cleared box 1381 reaches two places, the host's experiment bar and the option checked on
    // the next line.
    EXPECT_FALSE(host.bar);
    EXPECT_EQ(options.showExperimentWindow, 0);
    EXPECT_EQ(RegText(u"Software\\Zarvo Scientific\\Veltrix\\Ask", nullptr), u"1");
    EXPECT_EQ(RegText(u"Software\\Zarvo Scientific\\Veltrix\\Ask", u"action"), u"0");
    EXPECT_EQ(options.GetStartAction(), 0);
}

// The start action written on OK: the first marked choice in the order data entry, open a file,
// reconnect, calculation; none marked is 0.
TEST_F(Preferences, StartupPageWritesTheFirstMarkedAction) {
    // The last two rows mark several choices in another order than the page ranks them. For 1379,
    // 1368 and 1369 the result is 3, because 1369 ranks first; for 1379 and 1370 it is 1.
    const struct {
        std::vector<uint32_t> marked;
        const char16_t* action;
        int value;
    } cases[] = {
        {{1369}, u"3", 3},       {{1370}, u"1", 1}, {{1368}, u"2", 2}, {{1379}, u"4", 4}, {{1379, 1368, 1369}, u"3", 3},
        {{1379, 1370}, u"1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.action).ToUtf8());
        options.askAtStart = 0;
        Answer([&](PreferenceSheet& s) {
            StartupPreference* startup = PageOf<StartupPreference>(s);
            ASSERT_NE(startup, nullptr);
            // All boxes are cleared first, so the outcome depends on the row's marks alone. Box
            // 1380 is among them because asking at start would make the written action 0 whatever
            // else is marked.
            for (uint32_t id : {1369u, 1370u, 1368u, 1379u, 1380u}) gui::CheckDlgButton(startup, id, 0);
            for (uint32_t id : c.marked) gui::CheckDlgButton(startup, id, 1);
            s.PressButton(gui::PSBTN_OK);
        });
        ASSERT_EQ(options.EditPreferences(), 0);
        EXPECT_EQ(RegText(u"Software\\Zarvo Scientific\\Veltrix\\Ask", nullptr), u"0");
        EXPECT_EQ(RegText(u"Software\\Zarvo Scientific\\Veltrix\\Ask", u"action"), c.action);
        EXPECT_EQ(options.GetStartAction(), c.value);
        EXPECT_EQ(options.askAtStart, 0);
    }
}

// Runs the groups dialog by itself, without the sheet or the host. The array is both input and
// output: flag 0 goes from set to clear and flag 7 from clear to set. Control ids do not follow
// the flag numbers, as 1355 is group 0 and 1358 is group 7.
TEST_F(Preferences, GroupsDialogMapsItsChecksToTheFlags) {
    bool flags[8] = {true, false, false, false, false, false, false, false};
    gui::SetModalDialogHook([](gui::Dialog& d) {
        EXPECT_EQ(gui::IsDlgButtonChecked(&d, 1355), 1);  // group 0
        EXPECT_EQ(gui::IsDlgButtonChecked(&d, 1354), 0);
        gui::CheckDlgButton(&d, 1355, 0);
        gui::CheckDlgButton(&d, 1358, 1);  // group 7
        Click(&d, gui::IDOK);
    });
    ASSERT_TRUE(RunActivityOptions(flags));
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(flags[7]);
}

// The option-set list: a double-click chooses the line as OK does, the help key opens its topic, and an
// empty list chooses nothing.
TEST_F(Preferences, OptionSetListDoubleClickAndHelp) {
    struct HelpUi : toolwindows_test::RecordingUi {
        std::vector<int> topics;
        int ShowHelp(const WString&, int context) override {
            topics.push_back(context);
            return 0;
        }
    } helpUi;
    // The services now point to a local object, so the fixture's own are put back at the end of
    // the test, before that object is destroyed.
    SetUiServices(&helpUi);
    // Builds a fill callback that owns a copy of the lines, since it is called only when the
    // dialog opens, after this lambda has returned.
    auto names = [](std::vector<const char16_t*> lines) {
        return [lines](gui::Window* list) {
            for (const char16_t* line : lines) list->Send(gui::LB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(line));
        };
    };
    gui::SetModalDialogHook([](gui::Dialog& d) {
        gui::HelpInfo help;
        d.Send(gui::WM_HELP, 0, reinterpret_cast<gui::LPARAM>(&help));
        gui::SendDlgItemMessage(&d, 1376, gui::LB_SETCURSEL, 1);
        d.Send(gui::WM_COMMAND, gui::MAKEWPARAM(1376, int(gui::LBN_DBLCLK)),
               reinterpret_cast<gui::LPARAM>(d.GetDlgItem(1376)));
    });
    WString path;
    EXPECT_TRUE(RunLoadDefaultPreference(path, names({u"Lab", u"Field"})));
    // The chosen line is a bare name; the dialog turns it into a path by adding the user folder
    // and ".opt".
    EXPECT_EQ(path.ToU16(), (user / "Field.opt").u16string());
    EXPECT_EQ(helpUi.topics, std::vector<int>{39});

    gui::SetModalDialogHook([](gui::Dialog& d) { Click(&d, gui::IDOK); });
    // The path starts with a text of its own to show that an OK on an empty list returns false and
    // leaves the caller's path alone.
    path = WString(u"unchanged");
    EXPECT_FALSE(RunLoadDefaultPreference(path, names({})));
    EXPECT_EQ(path.ToU16(), u"unchanged");
    SetUiServices(&ui_);
}

// The Misc page's three view choices: each list offers "large" (2) and "small" (1), the experiment
// window's two also "none" (0); OK turns the window's choices into its list-style commands, and without
// an experiment window they show 1 and command nothing. The message switches follow their checks.
TEST_F(Preferences, MiscPageViewChoicesBecomeTheWindowsCommands) {
    // In the first row the page opens with 2, 2 and 0, the main style and the host's two list
    // styles. Picking 1, 0 and 2 then sends two commands and leaves the main style at 1. In the
    // third row there is no window, so both lists show 1, the picks send nothing and the main
    // style stays 2.
    struct Case {
        bool window;
        int dataStyle, displayStyle;
        int pickMain, pickData, pickDisplay;  // values chosen; -1 leaves the shown one
        std::vector<int> shown;               // 1561, 1560, 1559 as opened
        std::vector<int> commands;
        int mainStyle;
    } cases[] = {
        {true, 2, 0, 1, 0, 2, {2, 2, 0}, {1038, 1037}, 1},
        {true, 1, 1, -1, 2, 1, {2, 1, 1}, {1039, 1035}, 2},
        {false, 2, 0, -1, 0, 0, {2, 1, 1}, {}, 2},
    };
    // Compares the number attached to the chosen line and not its position, as the two need not
    // agree. With nothing selected the result is -1.
    auto value = [](gui::Window* page, uint32_t id) {
        const auto sel = gui::SendDlgItemMessage(page, id, gui::CB_GETCURSEL);
        return sel < 0 ? -1 : int(gui::SendDlgItemMessage(page, id, gui::CB_GETITEMDATA, gui::WPARAM(sel)));
    };
    // Finds the line by its attached number. A number the list does not offer leaves the selection
    // as it was.
    auto pick = [](gui::Window* page, uint32_t id, int wanted) {
        const int n = int(gui::SendDlgItemMessage(page, id, gui::CB_GETCOUNT));
        for (int i = 0; i < n; ++i)
            if (gui::SendDlgItemMessage(page, id, gui::CB_GETITEMDATA, gui::WPARAM(i)) == wanted)
                gui::SendDlgItemMessage(page, id, gui::CB_SETCURSEL, gui::WPARAM(i));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.size());
        host.window = c.window;
        host.dataStyle = c.dataStyle;
        host.displayStyle = c.displayStyle;
        // The host and the options live through all the cases, so the recorded commands and the
        // main style are reset before each round.
        host.commands.clear();
        options.mainWindowStyle = 2;
        std::vector<int> shown, counts;
        Answer([&](PreferenceSheet& s) {
            auto* misc = PageOf<MiscPreferences>(s);
            ASSERT_NE(misc, nullptr);
            for (uint32_t id : {1561u, 1560u, 1559u}) {
                shown.push_back(value(misc, id));
                counts.push_back(int(gui::SendDlgItemMessage(misc, id, gui::CB_GETCOUNT)));
            }
            if (c.pickMain >= 0) pick(misc, 1561, c.pickMain);
            pick(misc, 1560, c.pickData);
            pick(misc, 1559, c.pickDisplay);
            // Box 1360 belongs to message switch 1 and box 1361 to switch 4, as the two checks on
            // the host's switches show.
            gui::CheckDlgButton(misc, 1360, 0);  // tips off
            gui::CheckDlgButton(misc, 1361, 1);
            s.PressButton(gui::PSBTN_OK);
        });
        ASSERT_EQ(options.EditPreferences(), 0);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(counts, (std::vector<int>{2, 3, 3}));
        EXPECT_EQ(host.commands, c.commands);
        EXPECT_EQ(options.mainWindowStyle, c.mainStyle);
        EXPECT_FALSE(host.switches[1]);
        EXPECT_TRUE(host.switches[4]);
        // Set again for the next round; otherwise the switch would still be off from this one and
        // the check would pass without the page doing anything.
        host.switches[1] = true;
    }
}

// A classic sensor left unmarked on the Sensor page is no longer offered for placing; the marks start
// from the database index.
TEST_F(Preferences, SensorPageOffersOnlyTheMarkedSensors) {
    // Asks for a new list at each call, which the unique_ptr frees, so the answer reflects the
    // marks as they are at that moment.
    auto offered = [&](int type) {
        std::unique_ptr<SensorList> list(Classic().ListSensors(0));
        return std::any_of(list->begin(), list->end(), [type](const auto& e) { return e.sensorType == type; });
    };
    ASSERT_TRUE(offered(toolwindows_test::kTemperatureSensor));
    // Both start at -1, which no count or check mark gives, so a sheet callback that ended early
    // cannot pass for a result.
    int lines = -1, marked = -1;
    Answer([&](PreferenceSheet& s) {
        auto* page = PageOf<SensorPreferences>(s);
        ASSERT_NE(page, nullptr);
        lines = int(gui::SendDlgItemMessage(page, 1367, gui::LB_GETCOUNT));
        // The line is found by the sensor type attached to it, so the test does not depend on the
        // order of the list. The mark is read before it is cleared, to show that it started set.
        for (int i = 0; i < lines; ++i)
            if (gui::SendDlgItemMessage(page, 1367, gui::LB_GETITEMDATA, gui::WPARAM(i)) ==
                toolwindows_test::kTemperatureSensor) {
                marked = page->list.GetCheck(i);
                page->list.SetCheck(i, 0);
            }
        s.PressButton(gui::PSBTN_OK);
    });
    ASSERT_EQ(options.EditPreferences(), 0);
    EXPECT_EQ(lines, index_.GetCount());
    EXPECT_EQ(marked, 1);
    EXPECT_FALSE(offered(toolwindows_test::kTemperatureSensor));
    // The mark is kept in the index entry itself, which is looked up by sensor type; the entry
    // stays in the index and only its flag becomes 0.
    EXPECT_EQ(index_.entries[size_t(dm_.NextSensorIndexEntry(false, toolwindows_test::kTemperatureSensor))]->offered,
              0);
}

// The Folder page: browsing starts in the edit's folder (without its trailing separator) under the
// button's title, a chosen folder replaces the text, a cancelled one leaves it, and OK keeps at most
// 258 characters of each folder.
class FolderAnswer : public gui::CommonDialogProvider {
public:
    std::vector<gui::FolderDialogRequest> asked;
    std::vector<std::u16string> answers;  // "" answers Cancel
    int MessageBox(const gui::MessageBoxRequest&) override { return gui::IDOK; }
    bool FileDialog(const gui::FileDialogRequest&, gui::FileDialogResult*) override { return false; }
    bool BrowseForFolder(const gui::FolderDialogRequest& request, std::u16string* folder) override {
        // The request is recorded before it is answered, so a cancelled one is counted as well.
        asked.push_back(request);
        // The answer is a copy because the next line erases the element it came from. Once the
        // prepared answers are used up, further requests are cancelled.
        const std::u16string answer = answers.empty() ? u"" : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        if (answer.empty()) return false;
        *folder = answer;
        return true;
    }
    bool ChooseColor(const gui::ColorDialogRequest&, gui::COLORREF*) override { return false; }
    bool PrintDialog(const gui::PrintDialogRequest&, gui::PrintSetup*) override { return false; }
};

TEST_F(Preferences, FolderPageBrowsesFromTheShownFolderAndKeepsTheChosenOnes) {
    options.saveFolder = WString(u"/lab/save/");
    options.openFolder = WString(u"/lab/open");
    FolderAnswer answer;
    answer.answers = {u"/chosen/save", u""};
    // The provider is a local object, so it has to be taken out again before the test ends.
    gui::SetCommonDialogProvider(&answer);
    // The slash and 300 letters make 301 characters; OK keeps the first 258, the slash and 257
    // letters.
    const std::u16string longFolder = u"/" + std::u16string(300, u'd');
    std::u16string shownSave, shownOpen, afterBrowse, afterCancel;
    Answer([&](PreferenceSheet& s) {
        auto* page = PageOf<DirectoryPreferences>(s);
        ASSERT_NE(page, nullptr);
        shownSave = gui::GetDlgItemText(page, 1348);
        shownOpen = gui::GetDlgItemText(page, 1349);
        // Button 1366 browses for the save folder and takes the first answer. Button 1367 browses
        // for the open folder and takes the empty second one, which is a Cancel.
        Click(page, 1366);
        afterBrowse = gui::GetDlgItemText(page, 1348);
        Click(page, 1367);
        afterCancel = gui::GetDlgItemText(page, 1349);
        gui::SetDlgItemText(page, 1349, longFolder);
        s.PressButton(gui::PSBTN_OK);
    });
    // The result is kept and checked only after the provider is removed, since a failing ASSERT
    // leaves the function at once and would leave a pointer to the dead object behind.
    const int result = options.EditPreferences();
    gui::SetCommonDialogProvider(nullptr);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(shownSave, u"/lab/save/");
    EXPECT_EQ(shownOpen, u"/lab/open");
    ASSERT_EQ(answer.asked.size(), 2u);
    // The separator at the end of "/lab/save/" is dropped for the dialog only; the edit field
    // still shows it. "/lab/open" has none and goes through unchanged.
    EXPECT_EQ(answer.asked[0].startFolder, u"/lab/save");
    EXPECT_EQ(answer.asked[0].title, LoadResString(veltrix_texts::kTextPrefsSaveFolderTitle).ToU16());
    EXPECT_EQ(answer.asked[1].startFolder, u"/lab/open");
    EXPECT_EQ(answer.asked[1].title, LoadResString(veltrix_texts::kTextPrefsOpenFolderTitle).ToU16());
    EXPECT_EQ(afterBrowse, u"/chosen/save");
    EXPECT_EQ(afterCancel, u"/lab/open");
    EXPECT_EQ(options.saveFolder.ToU16(), u"/chosen/save");
    EXPECT_EQ(options.openFolder.ToU16(), longFolder.substr(0, 258));
}

// Adds the registered XY graph module to the fixture, so the Display page has a real plug-in to
// list and to open a settings dialog for.
class DisplayPrefs : public Preferences {
protected:
    void SetUp() override {
        Preferences::SetUp();
        // The graph leaves objects in the process context: its module stays loaded for the whole run.
        static platform::modules::Module* const kept = platform::modules::LoadModule(VX_PLOTCAST_MODULE);
        ASSERT_NE(kept, nullptr);
        std::string error;
        ASSERT_EQ(platform::com::CallModuleRegistration(VX_PLOTCAST_MODULE, false, &error), platform::com::S_OK)
            << error;
        graphKey = std::u16string(kDisplayPluginsKey) + u"\\XY Graph";
        // Each test starts with the display offered, so "0" after OK and "1" after Cancel both
        // tell something about the sheet.
        RegistryWriteString(graphKey.c_str(), u"1", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
        ASSERT_TRUE(ReadDisplayPluginClsid(WString(u"XY Graph"), graphClass));
    }
    // Searches the whole list, since a start of -1 means before the first line, and returns -1
    // when no line has exactly this text.
    static int Line(gui::Window* page, const char16_t* text) {
        return int(gui::SendDlgItemMessage(page, 1061, gui::LB_FINDSTRINGEXACT, gui::WPARAM(-1),
                                           reinterpret_cast<gui::LPARAM>(text)));
    }
    // LB_SETCURSEL does not notify the parent, so the selection change is sent by hand; the page
    // needs it to enable or disable its buttons for the new line.
    static void Select(gui::Window* page, int line) {
        gui::SendDlgItemMessage(page, 1061, gui::LB_SETCURSEL, gui::WPARAM(line));
        page->Send(gui::WM_COMMAND, gui::MAKEWPARAM(1061, int(gui::LBN_SELCHANGE)),
                   reinterpret_cast<gui::LPARAM>(page->GetDlgItem(1061)));
    }
    static bool Enabled(gui::Window* page, uint32_t id) { return page->GetDlgItem(id)->IsEnabled(); }

    std::u16string graphKey;
    WString graphClass;
};

TEST_F(DisplayPrefs, AcceptedDefaultsReachTheOptionsAndUnmarkingHidesTheDisplay) {
    // "Broken" has no offer flag: it is listed as offered and the displays after it stay listed.
    RegistryWriteString((std::u16string(kDisplayPluginsKey) + u"\\Broken\\CLSID").c_str(), u"nonsense", nullptr,
                        HKEY_CURRENT_USER);
    // A flag of "0" leaves the display unmarked but does not take it off the list, so "Zeta" must
    // still be found.
    RegistryWriteString((std::u16string(kDisplayPluginsKey) + u"\\Zeta").c_str(), u"0", u"SHOW_DISPLAY",
                        HKEY_CURRENT_USER);
    bool before = true, after = false, listed = false, brokenMarked = false;
    Answer(
        [&](PreferenceSheet& s) {
            auto* page = PageOf<DisplayPreferences>(s);
            ASSERT_NE(page, nullptr);
            listed = Line(page, u"Zeta") >= 0 && Line(page, u"Broken") >= 0;
            brokenMarked = page->list.GetCheck(Line(page, u"Broken")) == 1;
            const int graph = Line(page, u"XY Graph");
            Select(page, graph);
            // Button 1364 discards stored defaults, so it is disabled until the plug-in's dialog,
            // opened by 1363, has been accepted and there is something to discard.
            before = Enabled(page, 1364);
            Click(page, 1363);
            after = Enabled(page, 1364);
            page->list.SetCheck(graph, 0);
            s.PressButton(gui::PSBTN_OK);
        },
        [](gui::Dialog& d) {  // the XY graph's own settings dialog
            // The OK command is sent instead of ending the dialog directly, so that the plug-in's
            // own handler runs and produces the settings.
            d.Send(gui::WM_COMMAND, gui::MAKEWPARAM(gui::IDOK, gui::BN_CLICKED),
                   reinterpret_cast<gui::LPARAM>(d.GetDlgItem(gui::IDOK)));
        });
    ASSERT_EQ(options.EditPreferences(), 0);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(brokenMarked);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(RegText(graphKey, u"HAS_PREFERENCE"), u"1");
    EXPECT_EQ(RegText(graphKey, u"SHOW_DISPLAY"), u"0");
    TaggedFile* held = options.FindDisplaySettings(graphClass);
    ASSERT_NE(held, nullptr);
    uint32_t size = 0;
    EXPECT_TRUE(held->ReadAll(&size) != nullptr);
    EXPECT_GT(size, 5u);
    // The option file carries the record.
    ASSERT_EQ(options.SaveOptions(WString((settings_.Root() / "d.opt").u16string().c_str())), 0);
    const std::vector<char> file = FileBytes(settings_.Root() / "d.opt");
    // Looks for the first eight bytes of the class id, which are four UTF-16 characters, anywhere
    // in the saved file.
    EXPECT_NE(std::search(file.begin(), file.end(), reinterpret_cast<const char*>(graphClass.c_str()),
                          reinterpret_cast<const char*>(graphClass.c_str()) + 8),
              file.end());
}

TEST_F(DisplayPrefs, CancelWritesNothingAndACancelledPluginDialogKeepsNoRecord) {
    Answer(
        [&](PreferenceSheet& s) {
            auto* page = PageOf<DisplayPreferences>(s);
            ASSERT_NE(page, nullptr);
            const int graph = Line(page, u"XY Graph");
            Select(page, graph);
            // The second callback cancels the dialog that this click opens, so no defaults arise
            // and the discard button has to stay disabled.
            Click(page, 1363);  // the plug-in's dialog is cancelled
            EXPECT_FALSE(Enabled(page, 1364));
            page->list.SetCheck(graph, 0);
            s.PressButton(gui::PSBTN_CANCEL);
        },
        [](gui::Dialog& d) { d.EndDialog(gui::IDCANCEL); });
    EXPECT_EQ(options.EditPreferences(), -1);
    EXPECT_EQ(RegText(graphKey, u"SHOW_DISPLAY"), u"1");
    // The value is absent and not "0": Cancel leaves the registry as it was before the sheet
    // opened.
    EXPECT_EQ(RegText(graphKey, u"HAS_PREFERENCE"), u"<none>");
    EXPECT_EQ(options.FindDisplaySettings(graphClass), nullptr);
}

// Stored defaults can be discarded: OK then drops the options' record. The empty-page line carries the
// options' flag and has nothing to edit.
TEST_F(DisplayPrefs, DiscardedDefaultsLeaveTheOptionsAndTheEmptyPageLineFollowsItsFlag) {
    TaggedFile* stored = new TaggedFile();
    ASSERT_EQ(stored->Create(1, true), 0);
    stored->WriteInt(3, 0);
    ASSERT_EQ(options.AddDisplaySettings(graphClass, stored), 0);
    options.workbookFlag = 1;
    bool discardBefore = false, discardAfter = true, emptyMarked = false, emptyEditable = true;
    Answer([&](PreferenceSheet& s) {
        auto* page = PageOf<DisplayPreferences>(s);
        ASSERT_NE(page, nullptr);
        // The line of the empty page is found by its resource text, as it comes from the program
        // and not from a registered plug-in.
        const int empty = Line(page, LoadResString(veltrix_texts::kTextEmptyPage).c_str());
        ASSERT_GE(empty, 0);
        emptyMarked = page->list.GetCheck(empty) == 1;
        Select(page, empty);
        emptyEditable = Enabled(page, 1363);
        page->list.SetCheck(empty, 0);
        // The buttons follow the selected line, so the graph has to be selected before 1364 can be
        // read or clicked for its record.
        Select(page, Line(page, u"XY Graph"));
        discardBefore = Enabled(page, 1364);
        Click(page, 1364);
        // The button is disabled as soon as the defaults are discarded, while the sheet is still
        // open.
        discardAfter = Enabled(page, 1364);
        s.PressButton(gui::PSBTN_OK);
    });
    ASSERT_EQ(options.EditPreferences(), 0);
    EXPECT_TRUE(emptyMarked);
    EXPECT_FALSE(emptyEditable);
    EXPECT_TRUE(discardBefore);
    EXPECT_FALSE(discardAfter);
    EXPECT_EQ(options.FindDisplaySettings(graphClass), nullptr);
    EXPECT_EQ(options.workbookFlag, 0);
}

// Stored defaults edited in the plug-in's accepted dialog: Cancel on the sheet keeps the stored record as
// it was, OK replaces it with the edited one.
TEST_F(DisplayPrefs, CancelKeepsStoredDefaultsAnAcceptedPluginDialogEditedAndOkTakesThem) {
    // Not deleted here: the options hold this very object, as the pointer comparison after Cancel
    // shows.
    TaggedFile* stored = new TaggedFile();
    ASSERT_EQ(stored->Create(1, true), 0);
    stored->WriteInt(3, 0);
    ASSERT_EQ(options.AddDisplaySettings(graphClass, stored), 0);
    auto bytesOf = [](TaggedFile* record) {
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> all = record ? record->ReadAll(&size) : nullptr;
        return all ? std::string(reinterpret_cast<const char*>(all.get()), size) : std::string("<none>");
    };
    const std::string before = bytesOf(stored);
    // Cancel has to come first, because it leaves the stored record in place for the second round;
    // after OK there would be no original left to compare with.
    for (int button : {gui::PSBTN_CANCEL, gui::PSBTN_OK}) {
        SCOPED_TRACE(button == gui::PSBTN_OK ? "OK" : "Cancel");
        Answer(
            [&](PreferenceSheet& s) {
                auto* page = PageOf<DisplayPreferences>(s);
                ASSERT_NE(page, nullptr);
                Select(page, Line(page, u"XY Graph"));
                Click(page, 1363);
                s.PressButton(button);
            },
            [](gui::Dialog& d) {  // the XY graph's own settings dialog, accepted
                d.Send(gui::WM_COMMAND, gui::MAKEWPARAM(gui::IDOK, gui::BN_CLICKED),
                       reinterpret_cast<gui::LPARAM>(d.GetDlgItem(gui::IDOK)));
            });
        const int result = options.EditPreferences();
        TaggedFile* held = options.FindDisplaySettings(graphClass);
        if (button == gui::PSBTN_CANCEL) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(held, stored);
            // The same pointer alone would not be enough, since an edit made directly in the
            // stored record would keep it; the bytes show that the content is unchanged too.
            EXPECT_EQ(bytesOf(held), before);
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_NE(held, nullptr);
            EXPECT_NE(bytesOf(held), before);
        }
    }
}

// The reconnect choice of the start-up page sets the tool-bar groups on OK also when the Misc page
// was never opened.
TEST_F(Preferences, ReconnectChoiceSetsTheGroupsWithoutOpeningMisc) {
    // Asking at start is set here and cleared on the page, otherwise the start action at the end
    // would be 0 and not 2.
    options.askAtStart = 1;
    Answer([&](PreferenceSheet& s) {
        StartupPreference* startup = PageOf<StartupPreference>(s);
        ASSERT_NE(startup, nullptr);
        gui::CheckDlgButton(startup, 1380, 0);
        gui::CheckDlgButton(startup, 1368, 1);
        Click(startup, 1368);
        s.PressButton(gui::PSBTN_OK);
    });
    // Each of the five flags starts opposite to what reconnect sets, so all of them have to
    // change. Flags 0, 5 and 6 are not checked.
    host.groups[3] = host.groups[4] = true;
    host.groups[1] = host.groups[2] = host.groups[7] = false;
    ASSERT_EQ(options.EditPreferences(), 0);
    EXPECT_EQ(host.setGroupsCalls, 1);
    for (int g : {1, 2, 7}) {
        // The groups must reach both the host, for the windows, and the options, which keep their
        // own copy.
        EXPECT_TRUE(host.groups[g]) << g;
        EXPECT_TRUE(options.toolbarGroups[g]) << g;
    }
    for (int g : {3, 4}) {
        EXPECT_FALSE(host.groups[g]) << g;
        EXPECT_FALSE(options.toolbarGroups[g]) << g;
    }
    EXPECT_EQ(options.GetStartAction(), 2);
}

TEST(DisplayServicesItemTest, AnswersOnlyHelpAndNeverDeletesItself) {
    DisplayServicesItem item;
    // Starts as a non-null pointer, so the null found after the refused query shows that the call
    // cleared it.
    void* out = &item;
    EXPECT_EQ(item.QueryInterface(platform::com::IID_IUnknown, &out), platform::com::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The item is a local variable, so a count of 0 must not delete it. The count goes 1, 0 and
    // then below zero, which reads as the largest unsigned value.
    EXPECT_EQ(item.AddRef(), 1u);
    EXPECT_EQ(item.Release(), 0u);
    EXPECT_EQ(item.Release(), uint32_t(-1));  // counts on, the object stays
    EXPECT_EQ(item.GetSampleCount(nullptr, nullptr), -1);
    EXPECT_EQ(item.SetSampleRate(10.0), -1);
    EXPECT_EQ(item.ShowHelp(u"x.hlp", 3), -1);  // no user-interface services here
    // With them, help is theirs and so is the answer.
    struct HelpAnswer : toolwindows_test::RecordingUi {
        std::u16string file;
        int context = 0;
        int ShowHelp(const WString& f, int c) override {
            file = f.ToU16();
            context = c;
            return 7;
        }
    } help;
    SetUiServices(&help);
    EXPECT_EQ(item.ShowHelp(u"graph.hlp", 12), 7);
    // This test has no fixture to restore the services, and the pointer would otherwise refer to a
    // local object that is about to go.
    SetUiServices(nullptr);
    EXPECT_EQ(help.file, u"graph.hlp");
    EXPECT_EQ(help.context, 12);
}

// The sheet's own buttons: OK relabelled, the save-as button left of it, and help sent to the shown page.
TEST_F(Preferences, SheetButtonsAndHelpGoToTheShownPage) {
    struct HelpUi : toolwindows_test::RecordingUi {
        std::vector<int> topics;
        int ShowHelp(const WString&, int context) override {
            topics.push_back(context);
            return 0;
        }
    } helpUi;
    SetUiServices(&helpUi);
    Answer([](PreferenceSheet& s) {
        gui::Window* ok = s.GetDlgItem(gui::IDOK);
        gui::Window* saveAs = s.GetDlgItem(1054);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(saveAs, nullptr);
        EXPECT_EQ(ok->GetText(), LoadResString(veltrix_texts::kTextPrefsOk).ToU16());
        // The save-as button ends 14 units to the left of where the OK button begins.
        EXPECT_EQ(saveAs->GetWindowRect().right, ok->GetWindowRect().left - 14);
        // The sheet's standard help button is hidden, and button 1324 takes its place.
        EXPECT_FALSE(s.GetDlgItem(gui::IDHELP)->IsVisible());
        ASSERT_NE(s.GetDlgItem(1324), nullptr);
        EXPECT_TRUE(s.GetDlgItem(1324)->IsVisible());
        Click(&s, 1324);  // the start-up page
        s.SetActivePage(1);
        Click(&s, 1324);  // the miscellaneous page
        s.PressButton(gui::PSBTN_CANCEL);
    });
    EXPECT_EQ(options.EditPreferences(), -1);
    SetUiServices(&ui_);
    // The same button gives topic 6 on the first page and 206 on the second, in the order of the
    // clicks, so the shown page and not the sheet decides the topic.
    EXPECT_EQ(helpUi.topics, (std::vector<int>{6, 206}));
}

}  // namespace
