// The FFT display's settings dialog, answered by a script: cancel changes nothing, apply-to-all, the
// input list and its check box follow the page, a cleared tool-bar check box rebuilds the bar, the
// per-type defaults; the pages as PNGs.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/TaggedFile.h"
#include "display/SettingsTabs.h"
#include "fft_test_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/testing.h"

namespace fft_test {
namespace {

namespace gui = platform::gui;

// Two inputs are added and a modal dialog hook stands in for the user. Controls 249, 259 and 266
// belong to the dialog frame and are reached through d; the option and limit fields lie on the
// current page and are reached through Page(d).
class FftDialog : public FFTFixture {
protected:
    void SetUp() override {
        FFTFixture::SetUp();
        ASSERT_EQ(Add(a), 0);
        ASSERT_EQ(Add(b), 1);
        // Adding an input makes it the active one, so the first is activated again; the tests that
        // edit a single input expect the change in inputs[0].
        fft->SetActiveInput(fft->inputs[0]);
    }
    void TearDown() override {
        // The hooks capture the test body's locals by reference, and those are gone by now, so the
        // hook is cleared before the base class tears down.
        gui::SetModalDialogHook(nullptr);
        FFTFixture::TearDown();
    }
    // Walks the direct children and returns the last one that is itself a dialog, or null when
    // there is none. The tests ask again after each change of tab instead of keeping the pointer.
    static gui::Dialog* Page(gui::Dialog& d) {
        gui::Dialog* page = nullptr;
        for (gui::Window* w = d.GetWindow(gui::GW_CHILD); w; w = w->GetWindow(gui::GW_HWNDNEXT))
            if (auto* dd = dynamic_cast<gui::Dialog*>(w)) page = dd;
        return page;
    }
    // The control must exist on the dialog passed in, since its handle is taken without a check; a
    // page's control needs the page here, not the frame.
    static void Command(gui::Window* dialog, int id, uint32_t code) {
        dialog->Send(gui::WM_COMMAND, gui::MAKEWPARAM(id, code), gui::LPARAM(dialog->GetDlgItem(id)->Handle()));
    }
    // The state is set before the notification because setting it does not announce a click; the
    // handler then finds the new value.
    static void Click(gui::Dialog* page, int id, bool on) {
        page->CheckDlgButton(uint32_t(id), on ? 1 : 0);
        Command(page, id, gui::BN_CLICKED);
    }
    // Selecting a tab from code sends no TCN_SELCHANGE, so the notification is sent by hand;
    // without it the page would not change.
    static void Tab(gui::Dialog& d, int index) {
        static_cast<gui::TabControl*>(d.Item(249))->SetCurSel(index);
        gui::NMHDR hdr{};
        hdr.idFrom = 249;
        hdr.code = gui::TCN_SELCHANGE;
        d.Send(gui::WM_NOTIFY, 249, gui::LPARAM(&hdr));
    }
    Source a{u"A", kTime, kVoltage, Sampled(512, 2500, Tone)};
    Source b{u"B", kTime, kVoltage, Sampled(512, 2500, Tone)};
};

TEST_F(FftDialog, CancelChangesNothingAfterEditsAndAnInputChange) {
    const double maximum = fft->frequency.maximum;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(Page(d), 216, true);  // bars
        Click(Page(d), 208, false);
        // Moves to the second input while edits to the first are pending, so cancel has to drop
        // edits made on both sides of the change.
        d.SendDlgItemMessage(259, gui::CB_SETCURSEL, 1);
        Command(&d, 259, gui::CBN_SELCHANGE);
        Click(Page(d), 202, false);
        Tab(d, 1);
        Page(d)->SetDlgItemText(242, u"77");
        Command(Page(d), 242, gui::EN_CHANGE);
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    // The hook runs inside this call, which returns once the script has pressed a button: 4 after
    // cancel, 0 after OK.
    EXPECT_EQ(fft->EditSettings(0), 4);
    EXPECT_TRUE(fft->showGrid);
    EXPECT_EQ(fft->inputs[0].options[kConnectPoints], 1);
    EXPECT_EQ(fft->inputs[1].options[kShowSourceName], 1);
    EXPECT_EQ(fft->frequency.maximum, maximum);
    EXPECT_EQ(fft->CurrentDialog(), 0);
}

TEST_F(FftDialog, OkWritesToOneInputOrToAllAndTakesTypedRanges) {
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        // The box is set without a click notification, so the dialog must read its state by the
        // time OK writes the options.
        d.CheckDlgButton(266, 0);  // this input only
        Click(Page(d), 216, true);
        Tab(d, 1);
        Page(d)->SetDlgItemText(242, u"600");
        Command(Page(d), 242, gui::EN_CHANGE);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(fft->EditSettings(0), 0);
    EXPECT_EQ(fft->inputs[0].options[kConnectPoints], 0);
    // Still 1 although inputs[0] went to 0: with box 266 cleared, only the active input is
    // written.
    EXPECT_EQ(fft->inputs[1].options[kConnectPoints], 1);
    EXPECT_FALSE(fft->applyToAll);
    EXPECT_EQ(fft->frequency.maximum, 600);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        d.CheckDlgButton(266, 1);
        Click(Page(d), 204, true);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(fft->EditSettings(0), 0);
    EXPECT_EQ(fft->inputs[0].options[kShowRunName], 1);
    EXPECT_EQ(fft->inputs[1].options[kShowRunName], 1);
    EXPECT_TRUE(fft->applyToAll);
}

// The axis limits, typed key by key, are judged as a whole: a text that is no finite number is refused
// when the field is left and again at OK, a minimum not below its maximum at OK; each refusal is a message
// naming the limit, the text stays and no limit changes. A minimum typed above the old maximum is taken
// once the maximum typed after it is above it.
TEST_F(FftDialog, AxisLimitsAreJudgedAsAWholeAndRefusedWithAMessage) {
    // Fields 242 and 243 hold the frequency maximum and minimum, 236 and 237 the amplitude ones.
    // With limits 0 to 1000, a minimum of 1200 alone gives one message, and so does 1000, as equal
    // limits are refused; "abc" gives two.
    struct Case {
        std::vector<std::pair<int, std::u16string_view>> typed;
        bool accepted;
        size_t messages;
        double frequencyMin, frequencyMax, amplitudeMin, amplitudeMax;  // after the dialog
    } cases[] = {
        {{{242, u"900"}}, true, 0, 0, 900, 0, 1},
        {{{242, u"1,5"}}, false, 2, 0, 1000, 0, 1},
        {{{242, u"1e999"}}, false, 2, 0, 1000, 0, 1},
        {{{242, u"abc"}}, false, 2, 0, 1000, 0, 1},
        {{{243, u""}}, false, 2, 0, 1000, 0, 1},
        {{{243, u"-inf"}}, false, 2, 0, 1000, 0, 1},
        {{{236, u"2e308"}}, false, 2, 0, 1000, 0, 1},
        {{{237, u"-0"}}, true, 0, 0, 1000, 0, 1},
        {{{243, u"1200"}}, false, 1, 0, 1000, 0, 1},
        {{{243, u"1000"}}, false, 1, 0, 1000, 0, 1},
        {{{243, u"1200"}, {242, u"1500"}}, true, 0, 1200, 1500, 0, 1},
        {{{237, u"2"}}, false, 1, 0, 1000, 0, 1},
        {{{237, u"-0.25"}}, true, 0, 0, 1000, -0.25, 1},
    };
    for (const Case& c : cases) {
        const int first = c.typed[0].first;
        SCOPED_TRACE(WString(c.typed[0].second).ToUtf8() + " in " + std::to_string(first));
        // An accepted case changes the limits, the first one leaving a maximum of 900, so each
        // case starts again from the same four values.
        fft->frequency.minimum = 0, fft->frequency.maximum = 1000;
        fft->amplitude.minimum = 0, fft->amplitude.maximum = 1;
        const display_test::TypedNumber r = display_test::TypeNumbers([&] { fft->EditSettings(0); }, 1, c.typed);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(fft->frequency.minimum, c.frequencyMin);
        EXPECT_EQ(fft->frequency.maximum, c.frequencyMax);
        EXPECT_EQ(fft->amplitude.minimum, c.amplitudeMin);
        EXPECT_EQ(fft->amplitude.maximum, c.amplitudeMax);
        ASSERT_EQ(r.messages.size(), c.messages);
        if (c.accepted) continue;
        EXPECT_EQ(r.textKept, c.typed.back().second);
        // The first typed field alone decides the expected axis and limit. That holds because each
        // refused case types just one field; a refused case with two would need its own rule.
        const std::u16string axis(first == 242 || first == 243 ? fft->frequencyInfo.name : fft->amplitudeInfo.name);
        const std::u16string label(first == 242 || first == 236 ? u"Max\"" : u"Min\"");
        for (const std::u16string& m : r.messages) EXPECT_NE(m.find(u"\"" + axis + u" " + label), std::u16string::npos);
    }
}

TEST_F(FftDialog, TheListFollowsThePageAndAClearedButtonRebuildsTheBar) {
    std::vector<bool> enabled;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        EXPECT_EQ(static_cast<gui::TabControl*>(d.Item(249))->GetItemCount(), 3);
        const int contexts[3] = {18, 28, 16};
        // Page 0 is visited twice to show that the list and the check box are enabled again on
        // return; its second picture overwrites the first.
        for (int i : {0, 1, 2, 0}) {
            Tab(d, i);
            gui::testing::RunUntilIdle();
            enabled.push_back(d.Item(259)->IsEnabled());
            enabled.push_back(d.Item(266)->IsEnabled());
            EXPECT_EQ(fft->CurrentDialog(), contexts[i]);
            gui::testing::SaveWindowPng(
                &d, std::string(VX_FFT_TEST_OUT) + "/fft_settings_page" + std::to_string(i) + ".png");
        }
        // The loop ended on page 0, and control 211 is on page 2.
        Tab(d, 2);
        Click(Page(d), 211, false);  // the delete button
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(fft->EditSettings(0), 0);
    // Two values per visit, list then check box: both enabled on page 0, both disabled on pages 1
    // and 2.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false, false, false, true, true}));
    std::vector<int> keys;
    for (const auto& button : services.buttons) keys.push_back(button.record.key);
    EXPECT_EQ(keys, (std::vector<int>{10, 11, 12, 0, 19}));
}

TEST_F(FftDialog, PreferencesEditTheDefaultsAndCancelAnswers4) {
    TaggedFile defaults;
    ASSERT_EQ(defaults.Create(0, false), 0);
    // Starts as true so that the check below also fails if the hook never ran.
    bool listShown = true;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        listShown = d.Item(259)->IsVisible();
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    TestFFT prefs;
    display_test::RecordingServices stub{nullptr};
    EXPECT_EQ(prefs.EditPreferences(&defaults, &stub), 4);
    EXPECT_FALSE(listShown);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(Page(d), 208, false);
        Click(Page(d), 216, true);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(prefs.EditPreferences(&defaults, &stub), 0);
    // A display initialized with these defaults starts from them.
    gui::SetModalDialogHook(nullptr);
    // A fresh display, so the edited values can reach it only through the defaults, not through
    // the object that edited them.
    TestFFT made;
    platform::Rect area{0, 0, 480, 300};
    ASSERT_EQ(made.Initialize(&stub, &GetAppearanceManager(), &area, window.get(), &defaults, 3), 0);
    EXPECT_FALSE(made.showGrid);
    EXPECT_EQ(made.templateInput.options[kConnectPoints], 0);
    EXPECT_EQ(made.inputs[0].options[kConnectPoints], 0);
}

}  // namespace
}  // namespace fft_test

namespace fft_test {
namespace {

TEST_F(FftDialog, TheOptionsButtonAndDoubleClicksOpenItAtTheirPage) {
    std::vector<int> pages;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        // Each opening adds one entry before it is cancelled, so the list shows both how often the
        // dialog opened and where. Four actions leave three entries, 0, 1, 0, because the call
        // with 0x40 must add none.
        pages.push_back(static_cast<gui::TabControl*>(d.Item(249))->GetCurSel());
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    fft->ToolBarCommand(19, 0);
    const platform::Rect& fa = fft->frequency.area;
    fft->MouseDoubleClick(0, (fa.left + fa.right) / 2, fa.top + 2);  // the frequency axis line
    const platform::Point plot = DisplayBase::RectCenter(fft->plotArea);
    fft->MouseDoubleClick(0x40, plot.x, plot.y);  // the second click of a double click: nothing
    fft->MouseDoubleClick(0, plot.x, plot.y);
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 0}));
}

}  // namespace
}  // namespace fft_test
