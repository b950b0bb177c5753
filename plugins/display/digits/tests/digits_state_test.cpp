// The Digits display's saved state, its defaults (preferences) and its settings dialog, scripted.
#include <cstring>
#include <memory>
#include <vector>

#include "base/TaggedFile.h"
#include "digits_test_support.h"
#include "display/HelpTarget.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"

namespace digits_test {
namespace {

namespace gui = platform::gui;

// Returns the whole record for comparison, or an empty vector when ReadAll gives null. The
// unique_ptr frees the buffer that ReadAll hands over.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}

// Sends the dialog the message a control sends its parent: the id and the notification code packed
// into WPARAM, the control's handle in LPARAM. The control must exist, since its pointer is used
// unchecked.
void Command(gui::Window* dialog, int id, uint32_t code) {
    dialog->Send(gui::WM_COMMAND, gui::MAKEWPARAM(id, code), gui::LPARAM(dialog->GetDlgItem(id)->Handle()));
}

// Fixture for tests that script modal dialogs. Each sets a hook that is called with the open
// dialog, works its controls and ends it, so that EditSettings or EditPreferences can return.
class DigitsState : public DigitsFixture {
protected:
    void TearDown() override {
        // The hooks capture locals of the test by reference, so one left in place would reach dead
        // variables when a later test opens a dialog.
        gui::SetModalDialogHook(nullptr);
        DigitsFixture::TearDown();
    }
};

TEST_F(DigitsState, SavedBytesAreTheTagsInTheirOrderAndRestoreGivesThemBack) {
    Source a(u"A", kTime, kTemperature, {{0, 1}}), b(u"B", kTime, kPressure, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    // The second input gets settings that differ from the first, so mixing up the two child
    // records would show in the bytes.
    digits->inputs[1].options.useDigitFont = 1;
    digits->inputs[1].options.showRun = 0;
    digits->inputs[1].statistic[DigitStatistic::Mean] = 1;
    digits->inputs[1].options.showSensorLine = 1;  // not saved
    digits->stackVertically = 0;
    TaggedFile saved;
    ASSERT_EQ(saved.Create(0, false), 0);
    ASSERT_EQ(digits->SaveState(&saved), 0);

    // The same record made tag by tag.
    TaggedFile hand;
    ASSERT_EQ(hand.Create(0, false), 0);
    // The first five values go to tags 2 to 6, the other five to tags 100 to 104. The 0 at index 5
    // is stackVertically, cleared above.
    const int display[] = {0, 0, 0, 1, 1, 0, 1, 1, 1, 0};
    for (int i = 0; i < 5; ++i) hand.WriteBool(uint16_t(2 + i), display[i]);
    for (int i = 0; i < 5; ++i) hand.WriteBool(uint16_t(100 + i), display[5 + i]);
    hand.WriteInt(105, 1);  // the active input: the last added
    // Both inputs are written under the same tag, 1000, so their order alone tells which record
    // belongs to which input.
    for (int k = 0; k < 2; ++k) {
        const DigitInput& in = digits->inputs[k];
        TaggedFile child;
        // An input's record is created with the second argument true, unlike the outer records,
        // because it is nested in another one.
        ASSERT_EQ(child.Create(0, true), 0);
        // Only the second input has a statistic: Mean is index 2 and so lands at tag 1003.
        for (int i = 0; i < 5; ++i) child.WriteBool(uint16_t(1001 + i), k == 1 && i == 2);
        child.WriteBool(1007, k == 1);
        child.WriteBool(1008, false);
        child.WriteInt(1016, 0);
        const bool shows[5] = {true, true, k == 0, true, true};
        for (int i = 0; i < 5; ++i) child.WriteBool(uint16_t(1010 + i), shows[i]);
        // One format for each measurement follows the plain fields, here the time and the value.
        in.formats[0].Save(child);
        in.formats[1].Save(child);
        hand.WriteRecord(1000, child);
    }
    const std::vector<uint8_t> got = Bytes(saved), want = Bytes(hand);
    // The sizes are compared first so that the loop never indexes past the end of want; the loop
    // then names the first differing byte.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;

    // Into a display with the same inputs: the same settings, the same bytes.
    TestDigits other;
    platform::Rect r{0, 0, 450, 175};
    display_test::RecordingServices otherServices(nullptr);
    ASSERT_EQ(other.Initialize(&otherServices, &GetAppearanceManager(), &r, window.get(), nullptr, 0), 0);
    Source a2(u"A", kTime, kTemperature, {{0, 1}}), b2(u"B", kTime, kPressure, {{0, 2}});
    int32_t id = 0;
    // The inputs are added before RestoreState, which applies the saved settings to inputs that
    // already exist.
    ASSERT_EQ(other.AddInput(&a2.handle, &id, 0), 0);
    ASSERT_EQ(other.AddInput(&b2.handle, &id, 0), 0);
    ASSERT_EQ(other.RestoreState(&saved), 0);
    EXPECT_EQ(other.inputs[1].options.useDigitFont, 1);
    // The font is a pointer into the display that owns it. Restoring has to set it to the new
    // display's digitFont, not to that of the display that was saved.
    EXPECT_EQ(other.inputs[1].options.valueFont, &other.digitFont);
    EXPECT_EQ(other.inputs[1].options.showSensorLine, 0);
    EXPECT_EQ(other.stackVertically, 0);
    // Saving once more also catches a setting that was restored wrongly but is not checked by name
    // above.
    TaggedFile again;
    ASSERT_EQ(again.Create(0, false), 0);
    ASSERT_EQ(other.SaveState(&again), 0);
    EXPECT_EQ(Bytes(again), Bytes(saved));
}

TEST_F(DigitsState, OlderDecimalsAndAnActivePositionBeyondTheInputs) {
    Source a(u"A", kTime, kTemperature), b(u"B", kTime, kPressure);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    // Position 7 is far beyond the two inputs. The last added input was active until now, so
    // falling back to the first is a visible change.
    record.WriteInt(105, 7);
    TaggedFile child;
    ASSERT_EQ(child.Create(0, true), 0);
    const double decimals[10] = {1, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    // Ten doubles under tag 1015 are the older form of the decimals, one for each measurement: 1
    // for the time and 4 for the value.
    child.WriteDoubleArray(1015, 10, decimals);
    // There is one child record for two inputs, and it applies to the first.
    record.WriteRecord(1000, child);
    ASSERT_EQ(digits->RestoreState(&record), 0);
    EXPECT_EQ(digits->activeInput, &digits->inputs[0]);  // position 7 of two inputs
    EXPECT_EQ(digits->inputs[0].formats[1].GetNotation(), NotationFixed);
    EXPECT_EQ(digits->inputs[0].formats[1].GetDecimalPlaces(), 4);
    EXPECT_EQ(digits->inputs[0].formats[0].GetDecimalPlaces(), 1);
    // The tool bar was cleared and built again.
    EXPECT_EQ(Count("svc:ClearToolBar"), 1);
}

// The settings dialog's Help opens the Digits page at its settings; F1 in the display opens the page.
TEST_F(DigitsState, SettingsHelpOpensTheSettingsSectionAndF1ThePage) {
    Source a(u"A", kTime, kTemperature, {{0, 1}});
    ASSERT_EQ(Add(a), 0);
    log.clear();
    // The hook presses Help while the dialog is open and then cancels, since Help does not close
    // it.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Command(&d, 273, gui::BN_CLICKED);
        d.EndDialog(gui::IDCANCEL);
    });
    // The call returns only after the hook has ended the dialog, so the log can be read straight
    // after it.
    digits->ToolBarCommand(17, 0);
    EXPECT_EQ(Count("svc:ShowHelp(Digits.hlp,31)"), 1);
    EXPECT_EQ(display_test::HelpTarget("Digits.hlp", 31), "digits.html#settings");
    log.clear();
    digits->KeyDown(gui::VK_HELP, 0, 0);
    EXPECT_EQ(Count("svc:ShowHelp(Digits.hlp,0)"), 1);
    EXPECT_EQ(display_test::HelpTarget("Digits.hlp", 0), "digits.html");
}

TEST_F(DigitsState, PreferencesCancelledAnswer4AndOkWritesTheDefaults) {
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    record.WriteBool(5, false);  // no remove button
    // The states are copied out inside the hook because the dialog and its controls are there only
    // while it runs.
    bool hidden259 = false, hidden266 = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        hidden259 = !d.Item(259)->IsVisible();
        hidden266 = !d.Item(266)->IsVisible();
        // Box 211 shows the remove button setting, which the record holds as false under tag 5.
        EXPECT_EQ(d.IsDlgButtonChecked(211), 0u);
        EXPECT_EQ(digits->CurrentDialog(), 31);
        d.EndDialog(gui::IDCANCEL);
    });
    EXPECT_EQ(digits->EditPreferences(&record, nullptr), 4);
    EXPECT_TRUE(hidden259 && hidden266);
    // CurrentDialog names the dialog only while it is open and goes back to 0 even when it was
    // cancelled.
    EXPECT_EQ(digits->CurrentDialog(), 0);

    // Replaces the first hook, so the second call of EditPreferences is answered with OK.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        d.CheckDlgButton(210, 1), d.CheckDlgButton(209, 0);  // side by side
        d.CheckDlgButton(205, 0);                            // no units
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    EXPECT_EQ(digits->EditPreferences(&record, nullptr), 0);
    // EditPreferences writes its result into the record it was given, so the same record is read
    // back here.
    SavedDigitsDisplay d;
    ReadDigitsDisplay(record, d);
    EXPECT_EQ(d.stackVertically, 0);
    // This was set in the record beforehand and not touched in the dialog; OK must carry it over.
    EXPECT_EQ(d.buttonRemove, 0);
    TaggedFile* first = nullptr;
    // ReadRecord hands out a separate TaggedFile that the caller has to delete, hence the
    // unique_ptr below.
    ASSERT_EQ(record.ReadRecord(1000, &first, 1), 0);
    std::unique_ptr<TaggedFile> owned(first);
    SavedDigitsInput in;
    ReadDigitsInput(*owned, in);
    EXPECT_EQ(in.showUnits, 0);

    // A new display starts from these defaults.
    TestDigits fresh;
    platform::Rect r{0, 0, 450, 175};
    display_test::RecordingServices freshServices(nullptr);
    ASSERT_EQ(fresh.Initialize(&freshServices, &GetAppearanceManager(), &r, window.get(), &record, 0), 0);
    EXPECT_EQ(fresh.stackVertically, 0);
    // No data has been added, so inputs[0] is the placeholder; it takes the default options too.
    EXPECT_EQ(fresh.inputs[0].options.showUnits, 0);
    EXPECT_TRUE(freshServices.buttons.empty() || freshServices.buttons[0].record.key != 16);
}

// With no data dropped there is nothing to choose: no chooser, no all-inputs box; OK still takes the options.
TEST_F(DigitsState, TheDialogWithoutDataShowsNoChooser) {
    // Both start true, so the false expected below can only come from a hook that ran.
    bool chooser = true, all = true;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        chooser = d.Item(259)->IsVisible();
        all = d.Item(266)->IsVisible();
        d.CheckDlgButton(211, 0);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(digits->EditSettings(0), 0);
    EXPECT_FALSE(chooser);
    EXPECT_FALSE(all);
    EXPECT_EQ(digits->buttonRemove, 0);
}

// The chooser names each input by its source, units and run; data without units (entered, imported) show
// no empty brackets.
TEST_F(DigitsState, TheChooserLeavesOutTheBracketsOfDataWithoutUnits) {
    // The axis has an empty units string, the case that would otherwise read as a pair of empty
    // brackets.
    Source entered(u"Entered data", kTime, {u"Level", u"", 0.01, 0}, {{0, 1}});
    Source probe(u"Probe", kTime, kTemperature, {{0, 2}});
    ASSERT_EQ(Add(entered), 0);
    ASSERT_EQ(Add(probe), 1);
    std::vector<std::u16string> lines;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        const int n = int(d.SendDlgItemMessage(259, gui::CB_GETCOUNT));
        for (int i = 0; i < n; ++i) {
            char16_t text[300] = {};
            // The text is copied into the zeroed buffer and then into lines, as the list is gone
            // once the dialog closes.
            d.SendDlgItemMessage(259, gui::CB_GETLBTEXT, gui::WPARAM(i), gui::LPARAM(text));
            lines.emplace_back(text);
        }
        d.EndDialog(gui::IDCANCEL);
    });
    digits->EditSettings(0);  // cancelled
    ASSERT_EQ(lines.size(), 2u);
    // The run's name is taken from the data set itself, so the test does not depend on how runs
    // are named.
    const std::u16string run(entered.handle.dataSet->GetName().View());
    EXPECT_EQ(lines[0], u"Entered data " + run);
    EXPECT_EQ(lines[1], u"Probe (C) " + std::u16string(probe.handle.dataSet->GetName().View()));
}

// The same file imported three times gives inputs of one source name, units and run: the chooser's lines name
// them apart as sources of one name are named (they read "Level Stored data" each, not to be told apart).
TEST_F(DigitsState, TheChooserNamesApartInputsThatWouldReadAlike) {
    digits->mergeDuplicates = 0;
    // The counting is separate for each source name: the Level rows 0, 1 and 3 become Level,
    // Level2 and Level3, while the Probe rows 2 and 4 become Probe and Probe2. The number goes
    // after the name, before the units.
    const struct {
        const char16_t* source;
        const char16_t* units;
        const char16_t* line;
    } cases[] = {
        {u"Level", u"", u"Level Stored data"},       {u"Level", u"", u"Level2 Stored data"},
        {u"Probe", u"C", u"Probe (C) Stored data"},  {u"Level", u"", u"Level3 Stored data"},
        {u"Probe", u"C", u"Probe2 (C) Stored data"},
    };
    std::vector<std::unique_ptr<Source>> sources;
    for (const auto& c : cases) {
        // The samples' type is spelled out because make_unique cannot deduce one from a bare
        // braced list.
        sources.push_back(std::make_unique<Source>(c.source, kTime, Axis{u"Level", c.units, 0.01, 0},
                                                   std::vector<std::pair<double, double>>{{0, 1}}));
        // Every source gets the same run name, so that inputs with equal source and units would
        // read exactly alike.
        sources.back()->handle.dataSet->SetName(WString(u"Stored data"));
        ASSERT_EQ(Add(*sources.back(), 1), int(sources.size()) - 1);
    }
    std::vector<std::u16string> lines;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        const int n = int(d.SendDlgItemMessage(259, gui::CB_GETCOUNT));
        for (int i = 0; i < n; ++i) {
            char16_t text[300] = {};
            d.SendDlgItemMessage(259, gui::CB_GETLBTEXT, gui::WPARAM(i), gui::LPARAM(text));
            lines.emplace_back(text);
        }
        d.EndDialog(gui::IDCANCEL);
    });
    digits->EditSettings(0);  // cancelled
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k], std::u16string(cases[k].line)) << k;
}

TEST_F(DigitsState, TheDialogChoosesAnInputAndShowsTimeNotationsOnlyForTime) {
    Source a(u"Clock", kTime, kTemperature, {{0, 1}});
    // Force is the independent axis here, which makes this the input without a time.
    Source b(u"Balance", {u"Force", u"N", 0.01, 0}, kPressure, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    // With options for all inputs switched on, the change made to Clock could reach Balance as
    // well.
    digits->optionsForAll = 0;
    int step = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        EXPECT_TRUE(d.Item(259)->IsVisible());
        EXPECT_EQ(d.SendDlgItemMessage(259, gui::CB_GETCOUNT), 2);
        // The active input (Balance) has no time: no notations.
        EXPECT_FALSE(d.Item(206)->IsVisible());
        // Choose Clock: its options and seven notations.
        d.SendDlgItemMessage(259, gui::CB_SETCURSEL, 0);
        // Setting the selection from code sends no notification, as usual for combo boxes, so the
        // dialog learns of the choice only through this command.
        Command(&d, 259, gui::CBN_SELCHANGE);
        EXPECT_TRUE(d.Item(206)->IsVisible());
        EXPECT_EQ(d.SendDlgItemMessage(206, gui::CB_GETCOUNT), 7);
        d.SendDlgItemMessage(206, gui::CB_SETCURSEL, 3);
        Command(&d, 206, gui::CBN_SELCHANGE);
        d.CheckDlgButton(266, 0);
        d.CheckDlgButton(203, 0);  // no names
        // Pending paints are carried out first so that the saved picture shows the changed
        // controls.
        platform::gui::testing::RunUntilIdle();
        EXPECT_TRUE(platform::gui::testing::SaveWindowPng(&d, std::string(VX_DIGITS_TEST_OUT) + "/digits_dialog.png"));
        ++step;
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(digits->EditSettings(0), 0);
    // Proves that the hook ran to its end exactly once; its expectations would otherwise be
    // skipped unnoticed.
    EXPECT_EQ(step, 1);
    EXPECT_EQ(digits->inputs[0].options.timeNotation, 3u);
    EXPECT_EQ(digits->inputs[0].options.showNames, 0);
    EXPECT_EQ(digits->inputs[1].options.showNames, 1);  // only the chosen input
    EXPECT_EQ(digits->inputs[1].options.timeNotation, 0u);

    // Unchecking the remove button rebuilds the bar without it.
    log.clear();
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        d.CheckDlgButton(211, 0);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(digits->EditSettings(0), 0);
    EXPECT_EQ(Count("svc:ClearToolBar"), 1);
    for (const auto& btn : services.buttons) EXPECT_NE(btn.record.key, 16);
    // A double click opens the dialog; with 0x40 it does not.
    int opened = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ++opened;
        d.EndDialog(gui::IDCANCEL);
    });
    // The middle of a value cell is taken from the current layout, so the click lands on the input
    // wherever it was placed.
    const platform::Rect v = digits->inputs[0].cells[1].value;
    digits->MouseDoubleClick(0x40, (v.left + v.right) / 2, (v.top + v.bottom) / 2);
    EXPECT_EQ(opened, 0);
    digits->MouseDoubleClick(0, (v.left + v.right) / 2, (v.top + v.bottom) / 2);
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace digits_test
