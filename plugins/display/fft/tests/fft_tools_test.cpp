// The FFT display's tool bar and commands, the spectrum as data, the saved state, the export, Render,
// keys and drops.
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "base/TaggedFile.h"
#include "display/HelpTarget.h"
#include "fft_test_support.h"
#include "platform/gui/dc.h"
#include "testsupport/TempFolder.h"

namespace fft_test {
namespace {

namespace ft = fft_texts;

// Commands, keys and drops are passed straight to the display's handlers, and their effect is read
// from its public fields and from what the recording services collected: buttons, menu entries and
// checks, generated data sets and logged requests. The services answer nothing by themselves, so a
// logged rate request leaves the display's own rate index where it was. State is saved from one
// display and restored into a second one with the same sources, added in the same order. Export
// and Render are checked by their output and by what they leave unchanged.
class FftToolBar : public FFTFixture {};

TEST_F(FftToolBar, ButtonsAndEntriesInTheirOrderAndABarThatIsFull) {
    // The buttons were recorded while SetUp initialized the display, so no call is needed here.
    std::vector<int> keys;
    for (const auto& b : services.buttons) keys.push_back(b.record.key);
    EXPECT_EQ(keys, (std::vector<int>{10, 11, 12, 0, 13, 19}));
    EXPECT_EQ(services.buttons[1].record.type, 2);
    EXPECT_EQ(services.buttons[3].record.type, 3);
    EXPECT_EQ(services.buttons[5].record.type, 1);
    std::vector<int> ids;
    for (const auto& [key, entry] : services.menuItems) {
        // Every entry hangs on the button with key 19. The entries with id -1 are separators.
        EXPECT_EQ(key, 19);
        ids.push_back(entry.itemId);
    }
    EXPECT_EQ(ids, (std::vector<int>{1903, 1902, -1, 1901, -1, 1904, 1905, 1906, -1, 1907}));
    // A separator carries the text of the entry before it.
    EXPECT_EQ(std::u16string(services.menuItems[2].second.text), std::u16string(services.menuItems[1].second.text));
    // A bar that takes two buttons: the rest are not tried, the entries still come.
    services.ClearToolBarRecord();
    services.buttonLimit = 2;
    fft->AddToolBarButtons();
    EXPECT_EQ(services.buttons.size(), 2u);
    // The ten entries come even though button 19 itself found no room.
    EXPECT_EQ(services.menuItems.size(), 10u);
    // Without any flag, nothing.
    services.ClearToolBarRecord();
    // The loop needs a reference, or it would clear copies and leave the flags set.
    for (bool& b : fft->toolBar) b = false;
    fft->AddToolBarButtons();
    EXPECT_TRUE(services.buttons.empty());
    EXPECT_TRUE(services.menuItems.empty());
}

// The commands used here: 1904 to 1906 select line widths 1 to 3, 1907 switches whether a width
// goes to all inputs, 1903 doubles the transform length and 1901 switches relative mode.
TEST_F(FftToolBar, LineWidthsTransformLengthAndRelativeMode) {
    Source a{u"A", kTime, kVoltage, Sampled(5000, 2500, Tone)};
    Source b{u"B", kTime, kVoltage, Sampled(5000, 2500, Tone)};
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    ASSERT_EQ(fft->ToolBarCommand(1905, 0), 0);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // argument at the comma inside the braces.
    EXPECT_EQ((services.menuChecks[{19, 1905}]), 1);
    EXPECT_EQ((services.menuChecks[{19, 1904}]), 0);
    EXPECT_EQ((services.menuChecks[{19, 1906}]), 0);
    EXPECT_EQ((services.menuChecks[{19, 1907}]), 1);
    EXPECT_EQ(fft->inputs[0].lineWidth, 2);  // applied to all
    fft->ToolBarCommand(1907, 0);
    fft->ToolBarCommand(1906, 0);
    // With 1907 switched off, the width reaches the active input alone, which is the one added
    // last.
    EXPECT_EQ(fft->inputs[1].lineWidth, 3);
    EXPECT_EQ(fft->inputs[0].lineWidth, 2);
    // Three steps lead from 512 to 4096 and the fourth stays there. The 5000 samples of each
    // source can fill that length.
    for (int i = 0; i < 4; ++i) fft->ToolBarCommand(1903, 0);
    EXPECT_EQ(fft->fftSize, 4096);
    EXPECT_EQ(fft->inputs[1].ShownCount(), 4096);
    fft->ToolBarCommand(1901, 0);
    EXPECT_FALSE(fft->RelativeMode());
    EXPECT_EQ((services.menuChecks[{19, 1901}]), 0);
    EXPECT_EQ(WString(fft->amplitudeInfo.name), DisplayBase::LoadText(ft::kTextAmplitude));
}

TEST_F(FftToolBar, TheSpectrumAsANewDataSet) {
    // Ten samples are below the minimum of 16, so this input has no spectrum to hand over.
    Source few{u"Few", kTime, kVoltage, Sampled(10, 2500, Tone)};
    ASSERT_EQ(Add(few), 0);
    fft->ToolBarCommand(12, 0);
    ASSERT_EQ(services.generated.size(), 1u);
    EXPECT_EQ(services.generated[0]->store->GetSampleCount(), 0u);  // an empty set of the input's shape
    Source tone{u"Tone", kTime, kVoltage, Sampled(512, 2500, Tone)};
    // Adding the tone also makes it active, and the command works on the active input.
    ASSERT_EQ(Add(tone), 1);
    fft->ToolBarCommand(12, 0);
    ASSERT_EQ(services.generated.size(), 2u);
    DataStore* made = services.generated[1]->store;
    ASSERT_EQ(made->GetSampleCount(), 256u);
    // The new set's first dimension is of the kind that the fixture's own frequency axis carries.
    EXPECT_EQ(services.generated[1]->publisher->Dimension(0).kind, 3);
    double highest = 0;
    SampleRecord s{};
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(made->GetSample(i, &s), 0);
        // Point i is at i * 2500 / 512 Hz: point 10 at 48.83 Hz, and the last, point 255, at about
        // 1245 Hz. The point at half the rate is left out.
        EXPECT_NEAR(s.values[0], i * 2500.0 / 512, 1e-9);
        highest = std::max(highest, s.values[1]);
    }
    // In absolute terms the peak would be 0.8, so a 1 shows that the values are divided by the
    // highest one.
    EXPECT_DOUBLE_EQ(highest, 1.0);  // relative: the peak is 1
}

class FftState : public FFTFixture {};

TEST_F(FftState, SavedAndRestoredKeepsSettingsAndEveryPoint) {
    Source a{u"A", kTime, kVoltage, Sampled(512, 2500, Tone)};
    Source b{u"B", kTime, kVoltage, Sampled(300, 100, Tone)};
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    // From here on settings are moved away from their initial values, so that one which is not
    // saved or not restored shows up as a difference.
    fft->inputs[0].offset = 0.3;
    fft->inputs[1].lineWidth = 3;
    fft->inputs[1].options[kConnectPoints] = 0;
    fft->showGrid = false;
    fft->toolBar[3] = false;
    fft->sampleRateIndex = 14;
    fft->SetTransformLength(-1);  // 256
    fft->SetAmplitudeMode(false);
    fft->amplitude.maximum = 0.9;
    // Input b was added last and would be active; choosing input 0 makes the restored choice
    // visible.
    fft->SetActiveInput(fft->inputs[0]);
    TaggedFile record;
    ASSERT_EQ(record.Create(0, false), 0);
    ASSERT_EQ(fft->SaveState(&record), 0);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);

    // A new display with the same inputs, restored.
    std::vector<std::string> log2;
    display_test::RecordingServices services2{&log2};
    // It is declared after services2 and therefore destroyed before it, so the services outlive
    // the display that uses them. In the same way log2 outlives services2.
    TestFFT other;
    platform::Rect area{0, 0, 480, 300};
    ASSERT_EQ(other.Initialize(&services2, &GetAppearanceManager(), &area, window.get(), nullptr, 3), 0);
    int32_t id = -1;
    // Option 1 adds without merging. Both inputs have to be there before RestoreState, in the
    // saved order, since their settings and spectra go to inputs 0 and 1.
    ASSERT_EQ(other.AddInput(&a.handle, &id, 1), 0);
    ASSERT_EQ(other.AddInput(&b.handle, &id, 1), 0);
    TaggedFile back;
    ASSERT_EQ(back.OpenMemory(bytes.get(), size), 0);
    ASSERT_EQ(other.RestoreState(&back), 0);
    EXPECT_FALSE(other.showGrid);
    EXPECT_FALSE(other.toolBar[3]);
    EXPECT_EQ(other.fftSize, 256);
    EXPECT_EQ(other.sampleRateIndex, 14);
    EXPECT_FALSE(other.RelativeMode());
    EXPECT_EQ(other.amplitude.maximum, 0.9);
    EXPECT_EQ(other.activeInput, &other.inputs[0]);
    EXPECT_EQ(other.inputs[0].offset, 0.3);
    EXPECT_EQ(other.inputs[1].lineWidth, 3);
    EXPECT_EQ(other.inputs[1].options[kConnectPoints], 0);
    for (int i = 0; i < 2; ++i) {
        const FFTInput &was = fft->inputs[i], &now = other.inputs[i];
        ASSERT_EQ(now.binCount, was.binCount);
        EXPECT_EQ(now.spectrumRate, was.spectrumRate);
        // Every point, the last included.
        for (int e = 0; e <= int(was.binCount); ++e) ASSERT_EQ(now.Shown()->element[e], was.Shown()->element[e]) << e;
    }
    // The host is asked for the table rate and the bar is built again.
    int asked = 0;
    for (const std::string& e : log2) asked += e == "svc:SetSampleRate(10000)";
    // Index 14 of the rate table is 10000 Hz. The request must come once, not once per input.
    EXPECT_EQ(asked, 1);
    // Six buttons were made at first; with toolBar[3] cleared, five are left after the rebuild.
    EXPECT_EQ(services2.buttons.size(), 5u);
}

TEST_F(FftState, ExportInRelativeModeAndRenderKeepsTheLayout) {
    Source a{u"Probe", kTime, kVoltage, Sampled(512, 2500, Tone)};
    ASSERT_EQ(Add(a), 0);
    testsupport::TempFolder folder;
    const std::string path = (folder.path() / "fft.txt").string();
    ASSERT_EQ(fft->ExportData(WString(std::u16string(path.begin(), path.end())).c_str()), 0);
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 256u);
    // getline removes the line feed and leaves the carriage return, so the expected texts end in
    // one.
    EXPECT_EQ(lines[0], "Probe\r");
    EXPECT_EQ(lines[1], "Frequency (Hz)\tRelative amplitude\r");
    double peak = 0;
    // The amplitude is the second column. stod stops at the carriage return, so it need not be cut
    // off.
    for (size_t i = 2; i < lines.size(); ++i)
        peak = std::max(peak, std::stod(lines[i].substr(lines[i].find('\t') + 1)));
    EXPECT_EQ(peak, 1.0);
    // Without an active input there is nothing to write, and the export reports -1.
    fft->activeInput = nullptr;
    EXPECT_EQ(fft->ExportData(u"/nowhere.txt"), -1);
    fft->SetActiveInput(fft->inputs[0]);

    // The page of 900 by 600 is larger than the window's 480 by 300, so Render has to lay the
    // display out anew. Its plot area must be back afterwards, or the window would be drawn with
    // the page's layout.
    const platform::Rect before = fft->plotArea;
    platform::gui::Bitmap page = platform::gui::Bitmap::Create(900, 600, 32);
    platform::gui::DeviceContext target = platform::gui::DeviceContext::ForBitmap(page);
    ASSERT_EQ(fft->Render(&target, 0, 0, 899, 599), 0);
    EXPECT_EQ(fft->plotArea, before);
}

class FftKeys : public FFTFixture {};

TEST_F(FftKeys, RateStepsAxisShiftsOffsetsAndTheReadout) {
    Source a{u"Probe", kTime, kVoltage, Sampled(512, 2500, Tone)};
    ASSERT_EQ(Add(a), 0);
    log.clear();
    fft->sampleRateIndex = 21;
    fft->KeyDown(0x21, 0, 0);  // Page Up at 250000 Hz
    EXPECT_EQ(fft->beeps, 1);
    EXPECT_EQ(Logged("svc:SetSampleRate"), 0);
    fft->KeyDown(0x22, 0, 0);
    // The refused Page Up left the index at 21, so one step down asks for the entry below 250000.
    EXPECT_EQ(Logged("svc:SetSampleRate(200000)"), 1);
    // Left and Right move by a fifth; with Shift, Right widens.
    fft->frequency.minimum = 200, fft->frequency.maximum = 700;
    // The range was written directly into the fields, so the layout has to be brought up to date
    // before the keys use it.
    fft->Layout();
    fft->KeyDown(0x27, 0, 0);
    // The range spans 500 Hz, so a fifth is 100: 200 to 700 becomes 300 to 800.
    EXPECT_DOUBLE_EQ(fft->frequency.minimum, 300);
    EXPECT_DOUBLE_EQ(fft->frequency.maximum, 800);
    fft->KeyDown(0x25, 0, 0);
    EXPECT_DOUBLE_EQ(fft->frequency.minimum, 200);
    // The 4 in the last argument is Shift. Both ends move outwards by a fifth, so 200 to 700
    // becomes 100 to 800.
    fft->KeyDown(0x27, 0, 4);
    EXPECT_DOUBLE_EQ(fft->frequency.minimum, 100);
    EXPECT_DOUBLE_EQ(fft->frequency.maximum, 800);
    // "-" goes below 0, Home puts it back, "S" shows the update rate.
    fft->KeyDown(0, u'-', 0);
    EXPECT_LT(fft->inputs[0].offset, 0);
    fft->KeyDown(0x24, 0, 0);
    EXPECT_EQ(fft->inputs[0].offset, 0);
    // Letters arrive in the second argument with a key code of 0.
    fft->KeyDown(0, u's', 0);
    EXPECT_TRUE(fft->showUpdateRate);
}

// F1 in the display opens the FFT's own page; the settings pages open their sections of it.
TEST_F(FftKeys, HelpOpensTheFftPageAndEachSettingsPageItsSection) {
    Source a{u"Probe", kTime, kVoltage, Sampled(512, 2500, Tone)};
    ASSERT_EQ(Add(a), 0);
    log.clear();
    fft->KeyDown(0x2F, 0, 0);
    EXPECT_EQ(Logged("svc:ShowHelp(FFT.hlp,0)"), 1);
    // The file name and context are those just logged, which ties the request to the page that
    // opens.
    EXPECT_EQ(display_test::HelpTarget("FFT.hlp", 0), "fft.html");
    const std::pair<uint32_t, const char*> pages[] = {
        {18, "fft.html#data"}, {28, "fft.html#axes"}, {16, "fft.html#tool-bar"}};
    for (const auto& [context, target] : pages) EXPECT_EQ(display_test::HelpTarget("FFT.hlp", context), target);
}

TEST_F(FftKeys, DropsOnALegendEntryReplaceAndElsewhereAdd) {
    Source a{u"Probe", kTime, kVoltage, Sampled(512, 2500, Tone)};
    ASSERT_EQ(Add(a), 0);
    DataDropRecord record{};
    record.kind = 3;
    // Drop positions are taken from the display's own layout, so the test does not depend on fixed
    // pixel positions.
    const platform::Point entry = DisplayBase::RectCenter(fft->inputs[0].legend);
    const platform::Point plot = DisplayBase::RectCenter(fft->plotArea);
    log.clear();
    fft->DragDrop(entry.x, entry.y, DragPhase::Enter, &record);
    fft->DragDrop(entry.x, entry.y, DragPhase::Drop, &record);
    fft->DragDrop(plot.x, plot.y, DragPhase::Drop, &record);
    // One replacement from Enter and Drop together shows that entering alone asks for nothing.
    EXPECT_EQ(Logged("svc:ReplaceInputData"), 1);
    EXPECT_EQ(Logged("svc:AddInputData(3)"), 1);
}

}  // namespace
}  // namespace fft_test
