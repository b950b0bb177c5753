// The settings dialog (the page a double click opens, Cancel, marker flags that change the shown model)
// and the saved state: a model saved shown comes back with its markers and button down, and Cancel on the
// preferences page leaves the defaults record as it was.
#include <memory>

#include "base/TaggedFile.h"
#include "platform/gui/controls.h"
#include "platform/gui/tabctrl.h"
#include "tonelens_test_support.h"

namespace {

namespace gui = platform::gui;
using tonelens_test::TonelensFixture;
using TonelensSettingsDialog = TonelensFixture;
using TonelensSavedState = TonelensFixture;

// Runs the settings and preferences dialogs without a user: a modal hook receives the dialog,
// clicks controls on its shown page and ends it with OK or Cancel, and the test then looks at
// options and controls. The hook has to be set before the call that opens the dialog. Saved state
// goes into records whose whole contents are copied out as bytes, so that two records can be
// compared exactly and a new display can be restored from the copy.
std::vector<uint8_t> Bytes(TaggedFile& f) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
    return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
}
// Sets the check mark before sending the click, so that a handler reading the box finds the new
// state.
void Click(gui::Dialog* page, int id, bool on) {
    page->CheckDlgButton(uint32_t(id), on ? 1 : 0);
    display_test::SendCommand(page, id, gui::BN_CLICKED);
}

TEST_F(TonelensSettingsDialog, ADoubleClickOpensThePageOfThePlotUnderIt) {
    int tab = -1, help = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        // Read while the dialog is still open: the help topic is 2029 only during that time and
        // 2039 again after it.
        tab = static_cast<gui::TabControl*>(d.Item(202))->GetCurSel();
        help = lens->HelpTopic();
        d.EndDialog(gui::IDCANCEL);
    });
    const platform::Rect w = lens->WaveformRect(), s = lens->SpectrumRect();
    // The point decides the page: the waveform's centre gives tab 1, the spectrum's centre tab 2,
    // and (2, 2), close to the display's corner, tab 0.
    const struct {
        int x, y, tab;
    } cases[] = {{(w.left + w.right) / 2, (w.top + w.bottom) / 2, 1},
                 {(s.left + s.right) / 2, (s.top + s.bottom) / 2, 2},
                 {2, 2, 0}};
    for (const auto& c : cases) {
        lens->MouseDoubleClick(0, c.x, c.y);
        EXPECT_EQ(tab, c.tab);
        EXPECT_EQ(help, 2029);
        EXPECT_EQ(lens->HelpTopic(), 2039);
    }
}

TEST_F(TonelensSettingsDialog, CancelKeepsEverythingAndOkRemakesTheMarkersAndGroups) {
    // Shown first so that the amplitude marker exists, and its pointer can tell whether Cancel
    // kept it and OK removed it.
    lens->ShowModel(true);
    const TonelensOptions before = lens->Options();
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(display_test::ShownPage(d), 217, true);   // phase marker
        Click(display_test::ShownPage(d), 216, false);  // amplitude marker
        Click(display_test::ShownPage(d), 207, false);  // time range buttons
        display_test::SendCommand(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    EXPECT_EQ(lens->EditSettings(1), 4);
    EXPECT_EQ(lens->Options(), before);
    EXPECT_NE(lens->AmplitudeMarker(), nullptr);
    EXPECT_EQ(lens->PhaseMarker(), nullptr);

    // The same three clicks, now ended with OK, so the ending alone explains the different result.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(display_test::ShownPage(d), 217, true);
        Click(display_test::ShownPage(d), 216, false);
        Click(display_test::ShownPage(d), 207, false);
        display_test::SendCommand(&d, gui::IDOK, gui::BN_CLICKED);
    });
    EXPECT_EQ(lens->EditSettings(1), 0);
    EXPECT_EQ(lens->Options().showPhaseMarker, 1);
    EXPECT_NE(lens->PhaseMarker(), nullptr);
    EXPECT_EQ(lens->AmplitudeMarker(), nullptr);
    EXPECT_EQ(lens->TimeRangeButton(0), nullptr);
    EXPECT_NE(lens->FrequencyRangeButton(0), nullptr);
}

TEST_F(TonelensSavedState, AModelSavedShownComesBackWithItsMarkersAndFrames) {
    Feed(0, 5000, Tone);
    ClickAt(lens->ModelButton()->Area());
    lens->Settings().modelFrequency = 1000;
    lens->SetTimeWindow(0.01);
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    ASSERT_EQ(lens->SaveState(&record), 0);
    const std::vector<uint8_t> saved = Bytes(record);
    // Taken now because Make below replaces this display; the restored one has to show the same
    // values.
    const int points = lens->ShownWaveformCount();
    const double peak = lens->ShownSpectrum()[0];

    Make();
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(saved.data(), uint32_t(saved.size())), 0);
    EXPECT_EQ(lens->RestoreState(&back), 0);
    EXPECT_TRUE(lens->Settings().showModel);
    EXPECT_TRUE(lens->ModelButton()->IsDown());
    EXPECT_NE(lens->PeriodMarker(), nullptr);
    EXPECT_NE(lens->AmplitudeMarker(), nullptr);
    EXPECT_EQ(lens->Settings().modelFrequency, 1000);
    EXPECT_EQ(lens->TimeAxis().maximum, 0.01);
    // No range button was clicked on the restored display, so button 2 can be down only through
    // the restore.
    EXPECT_TRUE(lens->TimeRangeButton(2)->IsDown());
    EXPECT_EQ(lens->ShownWaveformCount(), points);
    EXPECT_EQ(lens->ShownSpectrum()[0], peak);
    // Saved again: the same bytes (before a paint sets the spectrum's frequency 0 to 0).
    TaggedFile again;
    ASSERT_EQ(again.Create(0, false), 0);
    ASSERT_EQ(lens->SaveState(&again), 0);
    EXPECT_EQ(Bytes(again), saved);
    Paint();
    ASSERT_NO_FATAL_FAILURE(SavePng("tonelens_restored_model.png"));
}

TEST_F(TonelensSavedState, CancelOnThePreferencesPageLeavesTheDefaultsRecord) {
    TaggedFile defaults;
    ASSERT_EQ(defaults.Create(0, false), 0);
    // One option is set before any dialog opens, to show further down that an OK which changes
    // showWaveform keeps it.
    TonelensSettings s;
    s.options.normalizeSpectrum = 1;
    ASSERT_EQ(WriteTonelensState(defaults, s, nullptr, 0, nullptr, 0), 0);
    const std::vector<uint8_t> before = Bytes(defaults);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(display_test::ShownPage(d), 204, false);
        display_test::SendCommand(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    // Initialize is not called on this display: EditPreferences works from the record and the
    // services passed to it.
    auto other = std::make_unique<tonelens_test::TestTonelens>();
    EXPECT_EQ(other->EditPreferences(&defaults, &services), 4);
    EXPECT_EQ(Bytes(defaults), before);
    // OK writes the record anew with the change; a new display starts from it with the standard ranges.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Click(display_test::ShownPage(d), 204, false);
        display_test::SendCommand(&d, gui::IDOK, gui::BN_CLICKED);
    });
    EXPECT_EQ(other->EditPreferences(&defaults, &services), 0);
    gui::SetModalDialogHook(nullptr);
    Make(&defaults);
    EXPECT_EQ(lens->Options().showWaveform, 0);
    EXPECT_EQ(lens->Options().normalizeSpectrum, 1);
    EXPECT_EQ(lens->MagnitudeAxis().maximum, 1);
}

// RestoreState answers the record's error: a damaged record is not reported as restored.
TEST_F(TonelensSavedState, RestoreReportsTheRecordsError) {
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    ASSERT_EQ(lens->SaveState(&record), 0);
    const std::vector<uint8_t> saved = Bytes(record);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(saved.data(), uint32_t(saved.size())), 0);
    // The bytes are intact and open without an error. The error is set by hand, so the -3 must
    // come from the record's own error state.
    back.SetError(-3);
    EXPECT_EQ(lens->RestoreState(&back), -3);
}

}  // namespace
