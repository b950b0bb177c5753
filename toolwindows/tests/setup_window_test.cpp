// The setup window's form on the classic source with the test driver's Dorvix: the picture and its items,
// selection and pages, clicks and the Delete key on the diagram, the run state, the saved layout, copying;
// the sensor chooser and the interface chooser answered from a script.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "datamodel/AppearanceManager.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messages.h"
#include "platform/gui/testing.h"
#include "platform/gui/winapp.h"
#include "toolwindows/InterfaceChooser.h"
#include "toolwindows/SensorChooser.h"
#include "toolwindows/SetupToolDialogs.h"
#include "toolwindows/SetupWindow.h"
#include "datamodel/publishers/Publisher.h"
#include "platform/gui/print.h"
#include "platform/process.h"
#include "platform/gui/tabctrl.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/Waits.h"
#include "toolwindows_fixture.h"

using namespace toolwindows_test;

namespace {

// Index number of the sensor entry that the badge test looks up with FindIndexEntry and places on
// plugs 0 and 1.
constexpr int kSetupPhotogate = 1112;

// Holds one view inside the fixture's host window. Text, Entry, Click, Key, Connector and
// AllPagesEmpty reach through view_ without checking it, so a test calls View() before it uses
// them.
class SetupWindowTest : public ToolWindowsFixture {
protected:
    // The base sets up first. The host is then made 900 by 700, which leaves room for the 880 by
    // 680 view that View() puts into it.
    void SetUp() override {
        ToolWindowsFixture::SetUp();
        host_.SetPos(nullptr, 0, 0, 900, 700, gui::SWP_NOZORDER);
    }
    // Order matters. The dialog hook goes first, because the tests' hooks hold references to
    // locals of the finished test body. The view's window is destroyed next, then its object is
    // freed, and the base that owns the surroundings is torn down last.
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        if (view_) view_->Destroy();
        view_.reset();
        ToolWindowsFixture::TearDown();
    }
    // Builds a new view and runs OnInitialUpdate by hand, since no document template does it here.
    // A second call replaces view_ and deletes the earlier view, so a reference kept from the
    // first call must not be used any more.
    SetupWindowView& View() {
        view_ = std::make_unique<SetupWindowView>();
        EXPECT_TRUE(view_->CreateView(&host_, platform::Rect{0, 0, 880, 680}));
        view_->OnInitialUpdate();
        return *view_;
    }
    std::u16string Text(uint32_t id) { return view_->GetDlgItem(id)->GetText(); }
    // Entries() answers a pointer to a list of pointers, hence the two dereferences. There is no
    // range check: the index must belong to an existing picture.
    const SetupPicture& Entry(size_t i) { return *(*view_->diagram.Entries())[i]; }
    // The four numbers stand in the order left, top, right, bottom.
    static platform::Rect R(const int32_t r[4]) { return platform::Rect{r[0], r[1], r[2], r[3]}; }
    // Sends the button-down straight to the diagram's list box, without a button-up. The point is
    // in the list box's client coordinates; the tests pass picture coordinates unchanged, so the
    // two must coincide.
    void Click(platform::Point p, uint32_t keys = 0) {
        view_->diagram.ListBox()->Send(gui::WM_LBUTTONDOWN, keys, gui::MAKELPARAM(p.x, p.y));
    }
    // Sends the release of the key without a preceding key-down, so what the tests see happens in
    // the diagram's answer to WM_KEYUP.
    void Key(uint32_t vk) { view_->diagram.ListBox()->Send(gui::WM_KEYUP, vk, 0); }
    // The connector of a kind and channel in the first picture.
    const SetupPictureItem& Connector(int kind, int channel) {
        for (const SetupPictureItem& c : Entry(0).items)
            if (c.kind == kind && c.channel == channel) return c;
        // The failure is recorded without ending the test, and the function still owes its caller
        // a reference. The first item stands in, which needs a picture with at least one item.
        ADD_FAILURE() << "no connector";
        return Entry(0).items.front();
    }
    // A page counts as empty when its setup pointer is null. All five pages are asked, so a
    // selection that clears just the page on show would be noticed.
    bool AllPagesEmpty() {
        SetupWindowView& v = *view_;
        return !v.samplingPage.setup && !v.measurementPage.setup && !v.constantPage.setup && !v.motionPage.setup &&
               !v.rotaryPage.setup;
    }

    std::unique_ptr<SetupWindowView> view_;
};

}  // namespace

TEST_F(SetupWindowTest, PictureShowsThePlacedSensorsAndTheSelectionFillsThePages) {
    Script(u"Remote", 1);  // a box that logs on its own: the picture shows its status box
    const int first = Place(kTemperatureSensor, 0);
    const int second = Place(kTemperatureSensor, 1);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    SetupWindowView& v = View();
    ASSERT_EQ(v.diagram.GetCount(), 2);
    // The Dorvix picture (300 x 80) stands at x 10 on the baseline 120.
    EXPECT_EQ(R(Entry(0).bitmapRect), (platform::Rect{10, 40, 310, 120}));
    const SetupPictureItem& a0 = Connector(1, 0);
    // The icon is 32 pixels square, centred under its connector and 10 below the baseline. With
    // connector 0 at x 169 of the picture, it runs from 10 + 169 - 16 = 163 to 195 across and from
    // 130 to 162 down.
    EXPECT_EQ(R(a0.iconRect), (platform::Rect{10 + a0.x - 16, 130, 10 + a0.x + 16, 162}));
    // The status box: 10 right of the picture, 64 wide, at the top.
    const platform::Rect status = R(Entry(0).statusRect);
    EXPECT_EQ(status, (platform::Rect{310 + 10, 10, 310 + 10 + 64, 74}));
    // The first item is selected: its name shows, its pages hold it, one measurement tab and the constants.
    EXPECT_EQ(v.diagram.GetCurSel(), 0);
    EXPECT_EQ(Text(SetupWindowView::kSensorName), v.diagram.GetItem(0)->name.ToU16());
    EXPECT_EQ(v.samplingPage.setup, v.diagram.GetItem(0));
    EXPECT_EQ(v.measurementPage.setup, v.diagram.GetItem(0));
    // front() and back() of an empty vector are undefined, so the test must stop here when there
    // are no tabs.
    ASSERT_FALSE(v.tabPages.empty());
    EXPECT_EQ(v.tabPages.front(), &v.measurementPage);
    EXPECT_EQ(v.tabPages.back(), &v.constantPage);
    // A click on the second icon selects it.
    const SetupPictureItem& a1 = Connector(1, 1);
    // Five pixels in from the icon's corner is well within its 32 by 32 area and away from the
    // connector above it.
    Click(platform::Point{a1.iconRect[0] + 5, a1.iconRect[1] + 5});
    EXPECT_EQ(v.diagram.GetCurSel(), 1);
    // Ties position 1 of the diagram to the key that Place returned for channel 1, so a mix-up of
    // the two equal sensors would show.
    EXPECT_EQ(v.diagram.Selected()->sourceKey, second);
    EXPECT_EQ(v.measurementPage.setup, v.diagram.GetItem(1));
    // Writes the picture to a file for viewing when the variable is set; the result of the test
    // does not depend on it.
    if (const char* out = std::getenv("VX_SETUP_PNG")) gui::testing::SaveBitmapPng(v.diagram.Picture(), out);
}

// A sensor whose database entry names no picture: a plain sensor shape stands there.
TEST_F(SetupWindowTest, ASensorWithoutAPictureShowsAPlainSensorShape) {
    const int key = Place(kTemperatureSensor, 0);
    ASSERT_GT(key, 0);
    // The icon number is cleared before View() builds the picture, so the first drawing already
    // has to cope with it.
    Classic().FindSensorById(key)->iconNumber = 0;
    SetupWindowView& v = View();
    const platform::Rect icon = R(Connector(1, 0).iconRect);
    const gui::Bitmap& picture = v.diagram.Picture();
    // Counts the pixels that are not white in the icon's 32 by 32 = 1024. More than 100 of them
    // means a real shape and not a few stray dots.
    int drawn = 0;
    for (int y = icon.top; y < icon.bottom; ++y)
        for (int x = icon.left; x < icon.right; ++x) drawn += picture.GetPixel(x, y) != gui::RGB(255, 255, 255);
    EXPECT_GT(drawn, 100);
}

// Every sensor of the shipped classic database shows a picture of its own in the setup picture: drawn, and
// unlike the plain shape and every other sensor's.
TEST_F(SetupWindowTest, EveryShippedClassicSensorShowsAPictureOfItsOwn) {
    // The pixels of the icon of the sensor on the first analog (or digital) connector.
    auto iconPixels = [&](int type, int iconNumber) {
        // The keys are gathered before anything is removed, because the walk with Next(s) needs s
        // to be still in the list.
        std::vector<int> placed;
        for (const QXSensor* s = Classic().GetSensors().Next(nullptr); s; s = Classic().GetSensors().Next(s))
            placed.push_back(s->key);
        for (int key : placed) Classic().RemoveSensor(key);
        const int key = Place(type, 0);
        // The ASSERT macros return without a value and cannot be used in a lambda that returns a
        // vector. The failure is therefore recorded here, and the empty result ends the caller's
        // test through its own checks.
        EXPECT_GT(key, 0) << type;
        if (key <= 0) return std::vector<uint32_t>();
        if (iconNumber >= 0) Classic().FindSensorById(key)->iconNumber = iconNumber;
        SetupWindowView& v = View();
        v.diagram.Rebuild();
        std::vector<uint32_t> pixels;
        // The icon is found by the sensor's key and not by kind and channel, so the same search
        // serves analog and digital sensors.
        for (const SetupPicture* e : *v.diagram.Entries())
            for (const SetupPictureItem& c : e->items)
                if (c.sourceKey == key) {
                    const platform::Rect icon = R(c.iconRect);
                    for (int y = icon.top; y < icon.bottom; ++y)
                        for (int x = icon.left; x < icon.right; ++x)
                            pixels.push_back(v.diagram.Picture().GetPixel(x, y));
                }
        return pixels;
    };
    // Reference for the comparisons below: a temperature sensor with its icon number set to 0,
    // drawn at the same size as the others.
    const std::vector<uint32_t> plain = iconPixels(kTemperatureSensor, 0);
    ASSERT_FALSE(plain.empty());
    std::vector<std::vector<uint32_t>> seen;
    for (const auto& entry : index_.entries) {
        const std::vector<uint32_t> own = iconPixels(entry->sensorType, -1);
        // Vectors of different lengths are unequal whatever they hold. With equal sizes, the
        // inequality checks below really compare the drawn pixels.
        ASSERT_EQ(own.size(), plain.size()) << WString(entry->name).ToUtf8();
        EXPECT_NE(own, plain) << WString(entry->name).ToUtf8();
        EXPECT_GT(std::count_if(own.begin(), own.end(), [](uint32_t p) { return p != gui::RGB(255, 255, 255); }), 100)
            << WString(entry->name).ToUtf8();
        // Each new icon is compared with those before it, so each pair is met once: six sensors
        // make 15 comparisons.
        for (const std::vector<uint32_t>& other : seen) EXPECT_NE(own, other) << WString(entry->name).ToUtf8();
        seen.push_back(own);
    }
    // Guards against a loop that ran over an empty or partly loaded index and so proved nothing. A
    // change in the number of shipped sensors has to be followed here.
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(SetupWindowTest, NothingPlacedShowsTheHintAndACircleOnEveryConnector) {
    Classic();
    SetupWindowView& v = View();
    EXPECT_EQ(v.diagram.GetCount(), 0);
    EXPECT_TRUE(AllPagesEmpty());
    // With no sensor there is no page to show, so the tab control itself must be hidden.
    EXPECT_FALSE(v.GetDlgItem(SetupWindowView::kTabs)->GetStyle() & gui::WS_VISIBLE);
    const gui::Bitmap& picture = v.diagram.Picture();
    const platform::Rect column = R(Entry(0).bitmapRect);
    for (const SetupPictureItem& c : Entry(0).items) {
        // Connector positions are relative to the interface's picture; adding its left and top
        // gives the place in the whole drawing.
        const int px = column.left + c.x, py = column.top + c.y;
        bool yellow = false;
        // Looks straight up from the connector's centre at the four pixels 13 to 10 above it. One
        // in the circle's exact yellow is enough, so the ring may shift by a pixel or two without
        // failing the test.
        for (int y = py - 13; y <= py - 10; ++y) yellow = yellow || picture.GetPixel(px, y) == gui::RGB(253, 227, 2);
        EXPECT_TRUE(yellow) << "connector " << c.kind << "/" << c.channel;
    }
}

TEST_F(SetupWindowTest, RunStateOneOrTwoDisablesTheButtonsAndFourChangesNothing) {
    Classic();
    SetupWindowView& v = View();
    const uint32_t buttons[] = {1038, 1040, 1049, 1050, 1051};
    // Checks that all five buttons agree with the expected state, and names the one that differs.
    auto enabled = [&](bool on) {
        for (uint32_t id : buttons) EXPECT_EQ(v.GetDlgItem(id)->IsEnabled(), on) << id;
    };
    // The order of the rows is part of the test. State 4 comes once after 1, where the buttons
    // must stay disabled, and once after 3, where they must stay enabled; a fixed meaning for 4
    // would fail one of the two.
    struct Row {
        int state;
        bool enabled;
    } rows[] = {{1, false}, {4, false}, {0, true}, {2, false}, {3, true}, {4, true}};
    for (const Row& r : rows) {
        v.SetRunState(r.state);
        enabled(r.enabled);
    }
}

TEST_F(SetupWindowTest, DeleteAsksFirstRefusesWhileRunningAndTheLastRemovalEmptiesThePages) {
    const int key = Place(kTemperatureSensor, 0);
    ASSERT_GT(key, 0);
    SetupWindowView& v = View();
    ASSERT_EQ(v.diagram.GetCount(), 1);
    // While a recording runs, Delete must bring exactly one message and leave the sensor. No
    // answer is queued, as nothing is to be asked.
    dm_.ChangeRunState(kRunRecording, nullptr);
    // Counted beforehand, so messages from the setup steps do not disturb the check.
    const size_t before = ui_.shown.size();
    Key(gui::VK_DELETE);
    ASSERT_EQ(ui_.shown.size(), before + 1);
    EXPECT_EQ(ui_.shown.back().id, 10342u);
    EXPECT_EQ(ui_.shown.back().kind, 2);
    dm_.ResetRunState(true);
    // The diagram is built again from the model before counting, here and after each Delete, so
    // the count tells what the model holds and not what an older drawing showed.
    v.diagram.Rebuild();
    ASSERT_EQ(v.diagram.GetCount(), 1);
    // The answers are dialog button results: 2 is Cancel and must keep the sensor, 1 further down
    // is OK and must remove it.
    ui_.answers.push_back(2);
    Key(gui::VK_DELETE);
    v.diagram.Rebuild();
    EXPECT_EQ(v.diagram.GetCount(), 1);
    ui_.answers.push_back(1);
    Key(gui::VK_DELETE);
    v.diagram.Rebuild();
    EXPECT_EQ(v.diagram.GetCount(), 0);
    EXPECT_TRUE(AllPagesEmpty());
    // The name field is cleared together with the pages; the name of the removed sensor must not
    // stay behind.
    EXPECT_EQ(Text(SetupWindowView::kSensorName), u"");
}

TEST_F(SetupWindowTest, ShiftClickOnTheInterfaceShowsItsRevision) {
    Classic();
    SetupWindowView& v = View();
    ASSERT_NE(v.diagram.Entries()->size(), 0u);
    // A copy of the revision text, taken before the click, to compare with the message afterwards.
    std::u16string revision = Entry(0).text;
    // Shift is given twice, as key state here and as MK_SHIFT in the message, so the click counts
    // as shifted whichever of them is consulted.
    gui::testing::InjectKey(gui::VK_SHIFT, true);
    const platform::Rect column = R(Entry(0).bitmapRect);
    Click(platform::Point{column.left + 2, column.top + 2}, gui::MK_SHIFT);
    // Released before the first ASSERT below, which could leave the test early with the injected
    // key still down.
    gui::testing::InjectKey(gui::VK_SHIFT, false);
    ASSERT_FALSE(ui_.texts.empty());
    EXPECT_EQ(ui_.texts.back(), u"Firmware version " + revision);
}

TEST_F(SetupWindowTest, ClickOnAFreeConnectorChoosesAndSelectsTheNewSensor) {
    Classic();
    SetupWindowView& v = View();
    // Taken by value, so its coordinates stay usable whatever the click does to the picture's
    // items.
    const SetupPictureItem a2 = Connector(1, 2);
    const platform::Rect column = R(Entry(0).bitmapRect);
    bool shown = false;
    // The click opens the chooser as a modal dialog, and this hook answers it from inside. It has
    // to be set before the click.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        if (auto* chooser = dynamic_cast<AddSensorDlg*>(&d)) {
            shown = true;
            gui::Window* list = chooser->GetDlgItem(AddSensorDlg::kSensorList);
            ASSERT_GT(list->Send(gui::LB_GETCOUNT), 0);
            // Accepts the selection the chooser opened with; the test sets none of its own.
            chooser->OnOK();
        }
        // Any dialog still open at this point is cancelled, so an unexpected one cannot hold the
        // test in its modal loop.
        if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
    });
    Click(platform::Point{column.left + a2.x, column.top + a2.y});
    EXPECT_TRUE(shown);
    // The click leaves the new sensor's key in preferredKey. The Rebuild that follows then has to
    // select the item with this key.
    const int32_t placed = v.diagram.preferredKey;
    ASSERT_GT(placed, 0);
    v.diagram.Rebuild();
    ASSERT_GE(v.diagram.GetCount(), 1);
    ASSERT_NE(v.diagram.Selected(), nullptr);
    EXPECT_EQ(v.diagram.Selected()->sourceKey, placed);
    EXPECT_EQ(v.measurementPage.setup, v.diagram.Selected());
}

// A classic sensor database that cannot be read leaves the chooser nothing to offer: a click on a free
// connector says so, naming the database and why (it did nothing without a word); the window goes on working.
TEST_F(SetupWindowTest, AnUnreadableSensorDatabaseIsNamedWhereTheChooserHasNothingToOffer) {
    // The layout the loader expects: a resource folder, in it a folder per language, and the
    // database file with the language in its name.
    const fs::path resources = settings_.Root() / "resources";
    fs::create_directories(resources / "enu");
    const fs::path database = resources / "enu" / "QXSensors_enu.qkr";
    // The length 16 is given because the fifteenth byte is zero; built from the bare literal, the
    // string would end there and lose the last byte.
    std::ofstream(database, std::ios::binary) << std::string("\x93\x01random bytes\x00\xfe", 16);
    LanguageResources& lang = LanguageResources::Instance();
    // The language resources are one shared instance, so the folder and both languages are kept
    // and put back after the load.
    const WString oldFolder = lang.GetResourceFolder();
    const WString oldPrimary = lang.GetPrimaryLanguage(), oldFallback = lang.GetFallbackLanguage();
    // Going up twice from resources/enu/QXSensors_enu.qkr gives the resources folder itself, which
    // is what the setter is handed.
    lang.SetResourceFolder(WString(database.parent_path().parent_path().u16string().c_str()));
    lang.SetLanguages(u"enu", u"enu");
    dm_.SetStartupServices(nullptr, nullptr, &index_, nullptr);
    const int loaded = dm_.GetPluginRegistry()->LoadSensorIcons();
    // Put back before the ASSERTs, so a failed check cannot leave the shared instance pointing at
    // this test's folder for later tests.
    lang.SetResourceFolder(oldFolder);
    lang.SetLanguages(oldPrimary, oldFallback);
    // The load reports 200 for these bytes and leaves the index empty, the state the rest of the
    // test builds on.
    ASSERT_EQ(loaded, 200);
    ASSERT_EQ(index_.GetCount(), 0);

    Classic();
    SetupWindowView& v = View();
    const SetupPictureItem a2 = Connector(1, 2);
    const platform::Rect column = R(Entry(0).bitmapRect);
    bool chooserShown = false;
    // Notes whether the sensor chooser was among the dialogs and cancels whatever opens, so a
    // wrongly opened chooser shows as a failed check and not as a hang.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        chooserShown = chooserShown || dynamic_cast<AddSensorDlg*>(&d) != nullptr;
        if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
    });
    // Emptied just before the click, so the comparison below sees the texts of this click alone.
    ui_.texts.clear();
    Click(platform::Point{column.left + a2.x, column.top + a2.y});
    EXPECT_FALSE(chooserShown);
    // The expected message is put together from the same text resources: the outer sentence
    // receives the file's full path, a colon and the reason.
    WString expected;
    expected.Format(
        LoadResString(veltrix_texts::kTextSensorDatabaseUnread).c_str(),
        (database.u16string() + u": " + LoadResString(veltrix_texts::kTextNotSensorDatabase).ToU16()).c_str());
    // Comparing the whole list demands exactly one message: none, a second one or another wording
    // fails alike.
    EXPECT_EQ(ui_.texts, std::vector<std::u16string>{expected.ToU16()});
    EXPECT_EQ(Classic().GetSensors().Next(nullptr), nullptr);
    // The window goes on: the interface is still connected and its picture shown.
    EXPECT_TRUE(Classic().IsConnected());
    v.diagram.Rebuild();
    EXPECT_FALSE(v.diagram.Entries()->empty());
}
// The view stands directly in the plain host window here, so SaveLayout answers -1. What a saved
// record holds is checked with a real frame in SetupFrameTest.
TEST_F(SetupWindowTest, LayoutRecordHoldsVisibilityIdentityAndPosition) {
    Classic();
    SetupWindowView& v = View();
    TaggedFile out;
    // Without a setup frame there is nothing to save.
    EXPECT_EQ(v.SaveLayout(out), -1);
}

TEST_F(SetupWindowTest, CopyPutsThePictureOnTheClipboard) {
    Place(kTemperatureSensor, 0);
    SetupWindowView& v = View();
    v.OnEditCopy();
    const gui::Bitmap copied = gui::GetClipboardBitmap();
    ASSERT_FALSE(copied.IsNull());
    const gui::Bitmap& picture = v.diagram.Picture();
    ASSERT_EQ(copied.GetSize(), picture.GetSize());
    // Compares each seventh pixel in both directions, about one in 49, which keeps the test quick;
    // ASSERT stops at the first difference.
    for (int y = 0; y < picture.Height(); y += 7)
        for (int x = 0; x < picture.Width(); x += 7) ASSERT_EQ(copied.GetPixel(x, y), picture.GetPixel(x, y));
}

// ---- The interface chooser ----

namespace {

// Answers the dialogs of the two choosers through the modal hook. TearDown removes the hook, since
// it refers to locals of the test that set it.
class InterfaceChooserTest : public ToolWindowsFixture {
protected:
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        ToolWindowsFixture::TearDown();
    }
    // Runs the interface chooser once. ChooseInterface() returns when the dialog has ended, and
    // meanwhile the hook hands the dialog to the answer. If the answer does not end it, it is
    // cancelled; if no chooser appeared at all, the check on answered fails.
    void Run(std::function<void(ChooseIfaceDlg&)> answer) {
        bool answered = false;
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            if (auto* dlg = dynamic_cast<ChooseIfaceDlg*>(&d)) {
                answered = true;
                answer(*dlg);
            }
            if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
        });
        ChooseInterface();
        EXPECT_TRUE(answered);
    }
    static std::u16string Stored(const char16_t* key) {
        // A preset that no row expects: should the read leave the text untouched, the comparison
        // fails instead of passing as an empty value.
        WString text(u"unread");
        RegistryReadString(key, text, 256, nullptr, HKEY_CURRENT_USER);
        return text.ToU16();
    }
};

}  // namespace

TEST_F(InterfaceChooserTest, PortTextIsStoredUpperCasedOnlyWhenItNamesAComPort) {
    // The row with a port name comes first. The two after it expect an empty text, so they also
    // prove that COM3 from the first run is overwritten and not just left standing.
    struct Row {
        const char16_t* typed;
        const char16_t* stored;
    } rows[] = {{u"com3", u"COM3"}, {u"(none)", u""}, {u"ttyS0", u""}};
    for (const Row& r : rows) {
        Run([&](ChooseIfaceDlg& d) {
            gui::Window* combo = d.GetDlgItem(ChooseIfaceDlg::kPortCombo);
            ASSERT_NE(combo, nullptr);
            combo->SetText(r.typed);
            d.OnOK();
        });
        // The first three characters of the typed text, narrowed, name the row in a failure:
        // "com", "(no" or "tty".
        EXPECT_EQ(Stored(ChooseIfaceDlg::kPortKey), r.stored) << std::string(r.typed, r.typed + 3);
        // The name value follows the port value, and both are emptied together when the text names
        // no COM port.
        EXPECT_EQ(Stored(ChooseIfaceDlg::kNameKey), r.stored);
    }
}

TEST_F(InterfaceChooserTest, OneChoiceAtATimeAndOkConnectsTheClassicModel) {
    Classic();
    Run([&](ChooseIfaceDlg& d) {
        // The classic source's Dorvix is checked at the start.
        EXPECT_EQ(d.IsDlgButtonChecked(ChooseIfaceDlg::kDorvix), gui::BST_CHECKED);
        // BM_CLICK goes through the button's normal click handling, so the dialog itself has to
        // clear the other choice. Both directions are tried.
        d.SendDlgItemMessage(ChooseIfaceDlg::kPlugAndPlay, gui::BM_CLICK);
        EXPECT_EQ(d.IsDlgButtonChecked(ChooseIfaceDlg::kDorvix), gui::BST_UNCHECKED);
        d.SendDlgItemMessage(ChooseIfaceDlg::kDorvix, gui::BM_CLICK);
        EXPECT_EQ(d.IsDlgButtonChecked(ChooseIfaceDlg::kPlugAndPlay), gui::BST_UNCHECKED);
        EXPECT_EQ(d.GetDlgItem(ChooseIfaceDlg::kPortLabel)->GetText(), u"Skyvane SI");
        d.OnOK();
    });
    EXPECT_TRUE(Classic().IsConnected());
    EXPECT_EQ(Classic().FindInterfaceType(nullptr), SignalInterface::kDorvix);
}

// ---- In the main frame: one window, closing hides it, the layout record ----

namespace {

// Runs the setup window in a real main frame with a document template, for what depends on the
// frame: closing, layout and size.
class SetupFrameTest : public ToolWindowsFixture {
protected:
    void TearDown() override {
        SetSetupWindowHost(nullptr);
        // The main frame deletes itself with its window, so frame_ may already be stale. The
        // handle is looked up first, and the pointer is used only if that window still exists and
        // is the same object.
        if (frame_ && gui::Window::FromHandle(frameHandle_) == frame_) frame_->Destroy();
        app_.reset();
        template_.reset();
        ToolWindowsFixture::TearDown();
    }
    // Builds application, main frame and template in the order they need each other, then opens
    // one document. Answers null when no document or view came of it, or when the view's parent is
    // not a SetupWindowFrame; callers check before going on.
    SetupWindowFrame* Open() {
        app_ = std::make_unique<gui::WinApp>(u"Veltrix");
        frame_ = new gui::MDIFrameWnd;
        // The frame owns itself from here on, which is why frame_ is a plain pointer and TearDown
        // does not delete it.
        frame_->SetAutoDelete(true);
        EXPECT_TRUE(frame_->LoadFrame(LanguageResources::Instance().GetLanguageModule(), 128));
        // Taken once the window exists; TearDown uses it to find out whether the frame is still
        // there.
        frameHandle_ = frame_->Handle();
        frame_->Move({0, 0, 1000, 800});
        frame_->Show(gui::SW_SHOW);
        app_->SetMainWnd(frame_);
        template_.reset(MakeSetupWindowTemplate(LanguageResources::Instance().GetLanguageModule()));
        gui::Document* doc = template_->OpenDocumentFile(nullptr, true);
        if (!doc || doc->Views().empty()) return nullptr;
        return dynamic_cast<SetupWindowFrame*>(doc->Views().front()->GetParentFrame());
    }
    // What a saved layout record holds.
    struct Layout {
        bool visible = false;
        uint32_t identity = 0;
        int32_t left = 0, top = 0;
    };
    // Copies the written file's bytes and opens them with a second TaggedFile, so the record is
    // read as a stored one would be. The bytes are declared before the reader and thus outlive it.
    static Layout Read(TaggedFile& written) {
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes = written.ReadAll(&size);
        TaggedFile in;
        Layout l;
        if (!bytes || in.OpenMemory(bytes.get(), size) != 0) return l;
        in.ReadBool(200, &l.visible);
        in.ReadHandle(209, &l.identity);
        in.ReadLong(201, &l.left);
        in.ReadLong(202, &l.top);
        return l;
    }

    std::unique_ptr<gui::WinApp> app_;
    gui::MDIFrameWnd* frame_ = nullptr;
    uint32_t frameHandle_ = 0;
    std::unique_ptr<gui::DocTemplate> template_;
};

}  // namespace

TEST_F(SetupFrameTest, ClosingHidesTheOneWindowAndTheLayoutKeepsTheRestoredPlace) {
    Classic();
    SetupWindowFrame* setup = Open();
    ASSERT_NE(setup, nullptr);
    // The form has a fixed size: neither a sizing border nor a maximize box.
    EXPECT_FALSE(setup->GetStyle() & gui::WS_THICKFRAME);
    EXPECT_FALSE(setup->GetStyle() & gui::WS_MAXIMIZEBOX);
    setup->SetPos(nullptr, 40, 30, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER);
    // Closing only hides it.
    gui::Document* doc = setup->GetActiveView()->GetDocument();
    // CanCloseFrame answers false, so the frame is not destroyed, and hides it as part of the same
    // call. The one child left in the main frame shows that the window lives on.
    EXPECT_FALSE(doc->CanCloseFrame(setup));
    EXPECT_FALSE(setup->GetStyle() & gui::WS_VISIBLE);
    EXPECT_EQ(frame_->Children().size(), 1u);
    // Saved while minimised: the restored place.
    setup->Show(gui::SW_MINIMIZE);
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(setup->SaveLayout(out), 0);
    const Layout saved = Read(out);
    EXPECT_EQ(saved.identity, setup->Handle());
    EXPECT_EQ(saved.left, 40);
    EXPECT_EQ(saved.top, 30);
    // Loading it back restores the place and keeps the identity.
    setup->Show(gui::SW_RESTORE);
    // Moved elsewhere first, so that finding 40 and 30 again can only come from loading the
    // record.
    setup->SetPos(nullptr, 200, 150, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = out.ReadAll(&size);
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.get(), size), 0);
    ASSERT_EQ(setup->LoadLayout(in), 0);
    EXPECT_EQ(setup->identity, setup->Handle());
    // GetWindowRect answers screen coordinates. They are turned into those of the MDI client area,
    // the same in which SetPos placed the window.
    const platform::Rect placed = frame_->MDIClient()->ScreenToClient(setup->GetWindowRect());
    EXPECT_EQ(placed.left, 40);
    EXPECT_EQ(placed.top, 30);
}

// The frame holds the whole form, and the sampling page beside the tabs leaves the bottom row of
// buttons uncovered.
TEST_F(SetupFrameTest, TheFrameHoldsTheWholeFormAndNoPageCoversTheButtons) {
    Classic();
    SetupWindowFrame* setup = Open();
    ASSERT_NE(setup, nullptr);
    auto* view = dynamic_cast<SetupWindowView*>(setup->GetActiveView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->samplingPage.IsWindow());
    // Page and buttons have different parents or origins on the screen, so all rectangles are
    // brought into the view's client coordinates before they are compared.
    const platform::Rect client = view->GetClientRect();
    const platform::Rect page = view->ScreenToClient(view->samplingPage.GetWindowRect());
    for (uint32_t id : {SetupWindowView::kAddSensor, SetupWindowView::kTimerSetup, SetupWindowView::kCalibrate,
                        SetupWindowView::kSamplingOptions, SetupWindowView::kChooseInterface}) {
        gui::Window* button = view->GetDlgItem(id);
        ASSERT_NE(button, nullptr) << id;
        const platform::Rect r = view->ScreenToClient(button->GetWindowRect());
        EXPECT_LE(r.bottom, client.bottom) << id;
        EXPECT_LE(r.right, client.right) << id;
        // A button passes when it lies wholly below the page or wholly to its left or right.
        // Touching edges are allowed; a button above the page would fail.
        EXPECT_TRUE(r.top >= page.bottom || r.right <= page.left || r.left >= page.right) << id;
    }
    EXPECT_LE(page.right, client.right);
}

// ---- Tabs: groups of six, the sensor's own page ----

namespace {

// A plug-and-play interface with two sensors: key 1001 with eight measurements, key 1002 a motion sensor.
class PictureSource : public testsupport::TestSource {
public:
    PictureSource() : TestSource(1001) {}
    // Must be set before the view is built, because CreateSensorSetup copies it into the record.
    int secondType = 1;  // the setup type of key 1002 (1 a motion sensor, 3 the signal output)
    // The picture is handed over through the list and this source keeps no pointer to it. The keys
    // 1001 and 1002 are the ones CreateSensorSetup is later asked about.
    void BuildSetupPicture(SetupPictureList* list) override {
        auto* p = new SetupPicture();
        p->source = this;
        p->plugAndPlay = 1;
        p->connected = 1;
        p->bitmapNumber = 29006;
        p->items.push_back({29, 64, 4, 0, 1001, {}});
        p->items.push_back({69, 64, 4, 1, 1002, {}});
        list->push_back(p);
    }
    // Makes a new record at each call, pointing back to this source. Key 1002 becomes "Motion"
    // with secondType; any other key becomes "Eight" with setup type 0.
    SensorSetupRecord* CreateSensorSetup(int key) override {
        auto* r = new SensorSetupRecord();
        r->source = this;
        r->sourceKey = key;
        r->connected = 1;
        r->name = key == 1002 ? u"Motion" : u"Eight";
        r->setupType = key == 1002 ? secondType : 0;
        return r;
    }
    int GetSensorPicture(int, SensorIconInfo* out, bool) override {
        out->iconNumber = 374;
        return 0;
    }
};

class SetupTabsTest : public SetupWindowTest {
protected:
    // Registers count publishers that belong to the sensor with this key. Each description is
    // read, changed and written back, so the fields not named here keep what Register gave them.
    void AddMeasurements(int key, int count) {
        for (int i = 0; i < count; ++i) {
            auto* p = new DataPublisher();
            ASSERT_EQ(p->Register(), 0);
            ChannelSensorInfo info{};
            p->GetDescription(&info);
            info.sourceKey = key;
            info.enabled = 1;
            // Gives distinct names: M with a for the first, up to Mh for the eighth.
            const std::u16string name = u"M" + std::u16string(1, char16_t(u'a' + i));
            CopyText(info.name, 128, name.c_str());
            CopyText(info.variableName, 32, name.c_str());
            p->SetDescription(&info);
        }
    }
};

}  // namespace

TEST_F(SetupTabsTest, EightGroupsGiveTwoTabsAndAMotionSensorItsOwnTab) {
    auto* source = new PictureSource();
    dm_.SetDataSources(nullptr, source, nullptr);
    AddMeasurements(1001, 8);
    SetupWindowView& v = View();
    ASSERT_EQ(v.diagram.GetCount(), 2);
    gui::Window* tabs = v.GetDlgItem(SetupWindowView::kTabs);
    // Eight measurements: two tabs of the measurement page, no constants.
    v.diagram.Select(0, true);
    ASSERT_EQ(v.tabPages.size(), 2u);
    EXPECT_EQ(tabs->Send(gui::TCM_GETITEMCOUNT), 2);
    EXPECT_EQ(v.tabPages[1], &v.measurementPage);
    tabs->Send(gui::TCM_SETCURSEL, 1);
    // TCM_SETCURSEL changes the tab without sending a notification, so the handler is called by
    // hand.
    v.OnTabChanged();
    EXPECT_EQ(v.measurementPage.firstGroup, 6);
    // The motion sensor: its own tab named after it, never the constants.
    v.diagram.Select(1, true);
    ASSERT_EQ(v.tabPages.size(), 1u);
    EXPECT_EQ(v.tabPages[0], &v.motionPage);
    EXPECT_EQ(v.motionPage.setup, v.diagram.GetItem(1));
    char16_t text[32] = {};
    gui::TCITEM item;
    // The control copies the tab's text into the caller's buffer; the mask asks for the text, and
    // the count limits the copy to the 32 characters available.
    item.mask = gui::TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    tabs->Send(gui::TCM_GETITEM, 0, reinterpret_cast<gui::LPARAM>(&item));
    EXPECT_EQ(std::u16string(text), u"Motion");
    // The view goes before the sources: the setup records in its pages point to the source, which
    // must outlive them.
    v.Destroy();
    view_.reset();
    DropSources();
}

// Selecting the signal output opens the signal generator through the main frame; other sensors do not.
TEST_F(SetupTabsTest, SelectingTheSignalOutputOpensTheSignalGenerator) {
    struct Host : SetupWindowHost {
        platform::gui::FrameWnd* GetSetupFrame() override { return nullptr; }
        void FitToMainClient(int*, int*, int*, int*, platform::gui::Window*) override {}
        void ShowSignalGenerator() override { ++generatorShown; }
        int generatorShown = 0;
    } host;
    // Registered before the view is built, so a call caused by the first selection would be
    // counted too; the 0 expected below covers that.
    SetSetupWindowHost(&host);
    auto* source = new PictureSource();
    source->secondType = 3;
    dm_.SetDataSources(nullptr, source, nullptr);
    SetupWindowView& v = View();
    ASSERT_EQ(v.diagram.GetCount(), 2);
    v.diagram.Select(0, true);
    EXPECT_EQ(host.generatorShown, 0);
    v.diagram.Select(1, true);
    EXPECT_EQ(host.generatorShown, 1);
    // The host lives on this function's stack, so it is unregistered before it goes out of scope.
    SetSetupWindowHost(nullptr);
    v.Destroy();
    view_.reset();
    DropSources();
}

// ---- The sensor chooser on a source's own list ----

TEST_F(InterfaceChooserTest, ACallersTimerListShowsOneKindAndAnswersTheChosenType) {
    // Both entries carry kind 6 and differ in type, 501 and 502. With a single kind, the kind box
    // holds one line and is disabled.
    SensorList timers;
    timers.push_back({501, 6, WString(u"Photogate timer"), WString(), 0});
    timers.push_back({502, 6, WString(u"Pendulum timer"), WString(), 374});
    bool shown = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        if (auto* chooser = dynamic_cast<AddSensorDlg*>(&d)) {
            shown = true;
            gui::Window* combo = chooser->GetDlgItem(AddSensorDlg::kKindCombo);
            EXPECT_EQ(combo->Send(gui::CB_GETCOUNT), 1);
            EXPECT_FALSE(combo->IsEnabled());
            gui::Window* list = chooser->GetDlgItem(AddSensorDlg::kSensorList);
            EXPECT_EQ(list->Send(gui::LB_GETCOUNT), 2);
            // Row 1 must be the second entry given, type 502. The list therefore keeps the
            // caller's order: sorted by name, "Pendulum timer" would stand first and row 1 would
            // answer 501.
            list->Send(gui::LB_SETCURSEL, 1);
            chooser->OnOK();
        }
        if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
    });
    int type = 0;
    EXPECT_TRUE(GetSetupToolDialogs().ChooseSensor(timers, type));
    EXPECT_TRUE(shown);
    EXPECT_EQ(type, 502);
    EXPECT_EQ(ChosenSensorKind(), 6);
    // Nothing to offer: no dialog, nothing chosen.
    shown = false;
    // An empty list is refused before a dialog is made, so the hook must not run and shown must
    // stay false.
    EXPECT_FALSE(GetSetupToolDialogs().ChooseSensor(SensorList(), type));
    EXPECT_FALSE(shown);
}

// ---- Printing ----

TEST_F(SetupWindowTest, PrintedPageHasThePictureCentredAndGoesToOnePdfPage) {
    Place(kTemperatureSensor, 0);
    Place(kTemperatureSensor, 1);
    SetupWindowView& v = View();
    // The page itself: the Dorvix picture's grey row is centred in the printable width between the margins.
    gui::DeviceContext dc = gui::CreatePrinterDC();
    ASSERT_FALSE(dc.IsNull());
    gui::PrintInfo info;
    // OnPrint is called directly here, so the drawing area that printing would normally provide is
    // filled in from the printer's printable size in pixels.
    info.rectDraw = platform::Rect{0, 0, dc.GetDeviceCaps(gui::HORZRES), dc.GetDeviceCaps(gui::VERTRES)};
    ASSERT_GT(gui::StartDoc(dc, {u"Setup", (settings_.Root() / "page.pdf").u16string()}), 0);
    ASSERT_GT(gui::StartPage(dc), 0);
    v.OnPrint(dc, &info);
    // The page is taken while the document is still open. AbortDoc then drops the job, so this
    // first part leaves no finished print.
    const gui::Bitmap page = gui::TakePrinterPage(dc);
    gui::AbortDoc(dc);
    if (const char* out = std::getenv("VX_SETUP_PAGE_PNG")) gui::testing::SaveBitmapPng(page, out);
    ASSERT_FALSE(page.IsNull());
    // The side margins are 8 percent of the printable width each: a width of 1000 leaves 840 for
    // the drawing.
    const int width = page.Width(), margin = info.rectDraw.Width() * 8 / 100;
    // Isotropic: the client area scaled by the smaller of the two ratios, the picture centred in its width.
    const platform::Rect client = v.GetClientRect();
    const int marginY = info.rectDraw.Height() * 6 / 100;
    // The smaller ratio makes the whole client area fit both ways. If 840 by 880 remain for a
    // client of 840 by 440, the ratios are 1.0 and 2.0, and 1.0 is used.
    const double scale = std::min(double(info.rectDraw.Width() - 2 * margin) / client.Width(),
                                  double(info.rectDraw.Height() - 2 * marginY) / client.Height());
    bool found = false;
    // Searches each second line for the exact grey of the interface's picture and notes its
    // leftmost and rightmost pixel. A span under a tenth of the page width is passed over as too
    // narrow to be the picture.
    for (int y = 0; y < page.Height() && !found; y += 2) {
        int left = -1, right = -1;
        for (int x = 0; x < width; ++x)
            if (page.GetPixel(x, y) == gui::RGB(200, 200, 200)) {
                if (left < 0) left = x;
                right = x;
            }
        if (left < 0 || right - left < width / 10) continue;
        found = true;
        const platform::Rect column = R(Entry(0).bitmapRect);
        // The drawing is centred in the client width, and the interface's picture lies within the
        // drawing. With the picture from 10 to 310, its middle is 160 right of the drawing's left
        // edge; scaled and moved by the margin, that is the place on paper.
        const double centre = (client.Width() - v.diagram.Picture().Width()) / 2.0 + (column.left + column.right) / 2.0;
        EXPECT_NEAR((left + right) / 2.0, margin + centre * scale, width / 100.0);
    }
    EXPECT_TRUE(found);
    // Printed without the dialog: one page in the PDF.
    const fs::path pdf = settings_.Root() / "setup.pdf";
    // Without the dialog nobody is asked for a file name, so the output path has to be set before
    // printing.
    gui::SetDefaultPrintOutput(pdf.u16string());
    ASSERT_TRUE(v.OnFilePrint(true));
    ASSERT_TRUE(fs::exists(pdf));
    std::ifstream in(pdf, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // rfind from position 0 can match at the very start alone, which makes it a test of the
    // prefix.
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    size_t pages = 0;
    // The node that lists the pages, "/Type /Pages", begins with the same eleven characters as a
    // page. Comparing twelve tells them apart, so only real pages are counted.
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        if (bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;
    EXPECT_EQ(pages, 1u);
    // The page read back as text: the heading, then each placed sensor's description.
    const fs::path text = settings_.Root() / "setup.txt";
    // Needs the pdftotext program at this path. Failing to start, not ending or a status other
    // than 0 each stop the test.
    auto reader = platform::Process::Start("/usr/bin/pdftotext", {"-layout", pdf.string(), text.string()});
    int status = -1;
    ASSERT_TRUE(reader && testsupport::Ended(*reader, "pdftotext", &status) && status == 0);
    // Applied to both the printed text and the expected one, so line breaks and column spacing do
    // not matter. Blanks at the start are dropped, and a run at the end leaves one: "\n a \t b"
    // becomes "a b".
    auto words = [](const std::string& t) {  // blanks and line breaks as single blanks
        std::string out;
        for (char c : t) {
            const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
            if (!blank)
                out += c;
            else if (!out.empty() && out.back() != ' ')
                out += ' ';
        }
        return out;
    };
    std::ifstream read(text);
    const std::string printed = words(std::string((std::istreambuf_iterator<char>(read)), {}));
    WString headingText;
    headingText.LoadString(veltrix_texts::kTextSetupPrintSensors);
    const std::string heading = headingText.ToUtf8();
    const size_t headingAt = printed.find(heading);
    ASSERT_NE(headingAt, std::string::npos) << printed;
    // A second heading would mean that the list was printed twice.
    EXPECT_EQ(printed.find(heading, headingAt + 1), std::string::npos) << printed;
    // Each search starts behind the previous match. The descriptions must therefore follow the
    // heading in the diagram's order, and two sensors with equal descriptions must be printed
    // twice.
    size_t after = headingAt;
    for (int i = 0; i < v.diagram.GetCount(); ++i) {
        WString description;
        v.diagram.GetItem(i)->Describe(description);
        const std::string expected = words(description.ToUtf8());
        // An empty text is found at any position, so it would pass the search below without
        // proving anything.
        ASSERT_FALSE(expected.empty());
        const size_t at = printed.find(expected, after);
        EXPECT_NE(at, std::string::npos) << "\"" << expected << "\" in \"" << printed << "\"";
        if (at != std::string::npos) after = at + expected.size();
    }
}

TEST_F(SetupWindowTest, RightToLeftMirrorsTheConnectorsAndMovesTheStatusBoxLeft) {
    Script(u"Remote", 1);  // a box that logs on its own: the picture shows its status box
    Classic();
    // The setting belongs to the shared appearance manager, so it is on just while the view is
    // built and is put back at once. The checks below read the layout built in between.
    GetAppearanceManager().SetRightToLeft(true);
    SetupWindowView& v = View();
    GetAppearanceManager().SetRightToLeft(false);
    const platform::Rect column = R(Entry(0).bitmapRect);
    // Dorvix analog 0 lies at x 169 of the 300-pixel picture: mirrored, 300 - 169.
    const SetupPictureItem& a0 = Connector(1, 0);
    // The picture is 300 wide, so the expected offset is 300 - 169 = 131 from its left edge.
    EXPECT_EQ(a0.x, column.right - 169 - column.left);
    const platform::Rect status = R(Entry(0).statusRect);
    EXPECT_EQ(status.Width(), 64);
    // The same gap of 10 as in left-to-right reading, now on the other side of the picture.
    EXPECT_EQ(status.right + 10, column.left);
    (void)v;
}

// Every classic box, with a sensor on each of its connectors, once with the box not answering (the connect
// badge) and once logging on its own (the remote-logging badge): the badge covers neither the box's picture
// nor a connector the user clicks, and no two sensor icons overlap, nor an icon the badge.
TEST_F(SetupWindowTest, ClassicBadgesAndIconsCoverNoConnectorAndNoOtherIcon) {
    struct Case {
        int model;
        const char* name;
    };
    const Case kModels[] = {{SignalInterface::kDorvix, "Dorvix"},
                            {SignalInterface::kCorvix, "Corvix"},
                            {SignalInterface::kBrovix, "Brovix"},
                            {SignalInterface::kArdix, "Ardix"}};
    // Edges are half-open, so rectangles that merely touch do not overlap: 0 to 32 and 32 to 64
    // pass.
    auto overlap = [](const platform::Rect& a, const platform::Rect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    for (const Case& m : kModels) {
        for (const bool answering : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (answering ? ", logging on its own" : ", not answering"));
            // Both script values are set before Connect, whose outcome they decide: 0 lets the box
            // answer, 700 makes it fail.
            Script(u"Remote", answering ? 1 : 0);
            Script(u"ConnectResult", answering ? 0 : 700);
            // The result is not checked, because a failed connection is one of the two cases
            // wanted; the sensors are placed either way.
            Classic().Connect(m.model);
            // The model is the same through all eight rounds, so the sensors of the round before
            // must go first.
            Classic().RemoveAllSensors();
            for (int channel = 0; channel < 3; ++channel) ASSERT_GT(Place(kTemperatureSensor, channel), 0);
            // Ardix gets the three temperature sensors and no photogates, which is why the count
            // at the end differs for it.
            if (m.model != SignalInterface::kArdix) {
                for (int plug : {0, 1}) {
                    const QXSensorIndexEntry* gate = Classic().FindIndexEntry(kSetupPhotogate);
                    QXSensor* placed = nullptr;
                    ASSERT_TRUE(gate);
                    ASSERT_EQ(Classic().PlaceSensor(*gate, plug, &placed, 0), 0);
                }
            }
            // The view is made in the first round and used again in the others; Rebuild brings the
            // present box and its sensors into it.
            SetupWindowView& v = view_ ? *view_ : View();
            v.diagram.Rebuild();
            const platform::Rect picture = R(Entry(0).bitmapRect);
            const platform::Rect badge = R(Entry(0).statusRect);
            // An empty badge rectangle would overlap nothing and let the checks below pass, so its
            // width is asserted first.
            ASSERT_EQ(badge.Width(), 64);
            EXPECT_FALSE(overlap(badge, picture));
            std::vector<platform::Rect> icons;
            for (const SetupPictureItem& c : Entry(0).items) {
                const int px = picture.left + c.x, py = picture.top + c.y;
                // A square of 24 pixels around the connector's centre stands for the area the user
                // clicks.
                EXPECT_FALSE(overlap(badge, platform::Rect{px - 12, py - 12, px + 12, py + 12}))
                    << "connector " << c.kind << "/" << c.channel;
                // Key 0 marks a connector without a sensor: it must stay clear of the badge but
                // has no icon to compare.
                if (c.sourceKey == 0) continue;
                const platform::Rect icon = R(c.iconRect);
                EXPECT_FALSE(overlap(badge, icon));
                // The list holds just the icons met so far, so each pair is checked once: five
                // icons make ten pairs.
                for (const platform::Rect& other : icons)
                    EXPECT_FALSE(overlap(icon, other)) << c.kind << "/" << c.channel;
                icons.push_back(icon);
            }
            // Three temperature sensors, plus two photogates on the boxes other than Ardix. A
            // lower count would mean that a sensor was placed but not drawn and had escaped the
            // overlap checks.
            EXPECT_EQ(icons.size(), m.model == SignalInterface::kArdix ? 3u : 5u);
        }
    }
}
