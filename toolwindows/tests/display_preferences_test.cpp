// The display chooser of "New Display...", run through the data manager's call and answered by script.
#include <gtest/gtest.h>

#include <string>

#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"
#include "toolwindows/DisplayPreferences.h"
#include "toolwindows_fixture.h"

namespace {

namespace gui = platform::gui;
using toolwindows_test::ToolWindowsFixture;

constexpr const char16_t* kGraphClass = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
constexpr const char16_t* kMeterClass = u"{0A1B2C3D-0000-4000-8000-00000000A001}";

std::u16string DisplayKey(const char16_t* name) { return std::u16string(kDisplayPluginsKey) + u"\\" + name; }

// A display entry as the plug-ins register themselves; a null id or class leaves that value out.
void RegisterDisplay(const char16_t* name, const char16_t* id, const char16_t* classId) {
    // Name "Meter" gives kDisplayPluginsKey, a backslash, then Meter. The values SHOW_DISPLAY and
    // ID sit on that key, while the class goes into its CLSID subkey.
    const std::u16string key = DisplayKey(name);
    RegistryWriteString(key.c_str(), u"1", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
    if (id) RegistryWriteString(key.c_str(), id, u"ID", HKEY_CURRENT_USER);
    if (classId) RegistryWriteString((key + u"\\CLSID").c_str(), classId, nullptr, HKEY_CURRENT_USER);
}

// Each test registers displays, installs a modal hook that plays the user, and then calls
// ChooseDisplayPlugin. The hook runs while that call is still waiting, so anything it learns about
// the open dialog goes into locals that are checked after the call returns.
class DisplayChooser : public ToolWindowsFixture {
protected:
    void SetUp() override {
        ToolWindowsFixture::SetUp();
        // The data manager reaches the dialogs through this pointer, so it is set before a test
        // calls ChooseDisplayPlugin.
        dm_.SetToolWindows(&dialogs_);
    }
    void TearDown() override {
        // The hooks capture test locals by reference. Removing the hook here keeps a later dialog
        // from calling into a finished test.
        gui::SetModalDialogHook(nullptr);
        ToolWindowsFixture::TearDown();
    }
    static std::vector<std::u16string> Lines(gui::Dialog& d) {
        std::vector<std::u16string> out;
        gui::Window* list = d.GetDlgItem(1061);
        const int n = static_cast<int>(gui::SendDlgItemMessage(&d, 1061, gui::LB_GETCOUNT));
        for (int i = 0; i < n; ++i) out.push_back(gui::GetListText(list, i));
        return out;
    }
    static void Choose(gui::Dialog& d, const char16_t* name) {
        // The start index -1 searches the whole list from the top, and the match must be the full
        // name.
        const auto at = gui::SendDlgItemMessage(&d, 1061, gui::LB_FINDSTRINGEXACT, gui::WPARAM(-1),
                                                reinterpret_cast<gui::LPARAM>(name));
        gui::SendDlgItemMessage(&d, 1061, gui::LB_SETCURSEL, gui::WPARAM(at));
    }

    OptionSheetDialogs dialogs_;
};

TEST_F(DisplayChooser, ListsNewestFirstAndKeepsOpenWithoutAnId) {
    RegisterDisplay(u"Meter", u"3", kMeterClass);
    RegisterDisplay(u"Table", nullptr, kMeterClass);
    RegisterDisplay(u"XY Graph", u"12", kGraphClass);
    bool stayedOpen = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        // The entries were registered as Meter, Table, XY Graph, so the expected list is that
        // order reversed.
        EXPECT_EQ(Lines(d), (std::vector<std::u16string>{u"XY Graph", u"Table", u"Meter"}));
        EXPECT_EQ(gui::SendDlgItemMessage(&d, 1061, gui::LB_GETCURSEL), 0);
        Choose(d, u"Table");
        gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
        // This has to be read between the two OK clicks: the first, on the entry without an ID,
        // must leave the window alive, and the second closes it.
        stayedOpen = d.IsWindow();
        Choose(d, u"XY Graph");
        gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
    });
    WString classId, name;
    int id = 0;
    ASSERT_EQ(dm_.ChooseDisplayPlugin(classId, id, name), 0);
    EXPECT_TRUE(stayedOpen);
    // One message in total: the refused Table produced it and the accepted XY Graph added none.
    ASSERT_EQ(ui_.texts.size(), 1u);
    EXPECT_EQ(ui_.texts[0], u"RegQueryValueEx: Didn't find Display.");
    EXPECT_EQ(classId.ToU16(), kGraphClass);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(name.ToU16(), u"XY Graph");
}

TEST_F(DisplayChooser, DoubleClickChoosesAndCancelOrABadClassLeavesTheOutputs) {
    RegisterDisplay(u"Meter", u"3", kMeterClass);
    RegisterDisplay(u"Broken", u"4", u"not a class");
    // These preset values make an unwanted write visible. The first call must return -1 with them
    // intact, and the second replaces them with Meter's data.
    WString classId(u"kept"), name(u"kept");
    int id = -5;
    // A class identifier that is not one never reaches the page; the dialog stays for another choice.
    bool stayedOpen = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Choose(d, u"Broken");
        gui::SendDlgItemMessage(&d, gui::IDOK, gui::BM_CLICK);
        stayedOpen = d.IsWindow();
        gui::SendDlgItemMessage(&d, gui::IDCANCEL, gui::BM_CLICK);
    });
    EXPECT_EQ(dm_.ChooseDisplayPlugin(classId, id, name), -1);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(classId.ToU16(), u"kept");
    EXPECT_EQ(id, -5);

    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Choose(d, u"Meter");
        // The double click arrives as the list's own notification, with control id 1061 in the low
        // word and the code in the high word. No OK click follows, so the result 0 shows that this
        // alone accepts Meter.
        d.Send(gui::WM_COMMAND, gui::MAKEWPARAM(1061, int(gui::LBN_DBLCLK)),
               reinterpret_cast<gui::LPARAM>(d.GetDlgItem(1061)));
    });
    ASSERT_EQ(dm_.ChooseDisplayPlugin(classId, id, name), 0);
    EXPECT_EQ(classId.ToU16(), kMeterClass);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(name.ToU16(), u"Meter");
}

}  // namespace
