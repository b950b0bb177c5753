// What the user does with the Scope, and what it keeps: the strip's arrows, the trigger drag, the
// cursors' corner press, keys, drops, the tool bar and its commands, the saved state and its restored
// sweep, the text export, and the settings dialog and preferences scripted through the dialog hook.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/TaggedFile.h"
#include "display/SettingsTabs.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "scope_test_support.h"

namespace scope_test {
namespace {

namespace gui = platform::gui;
namespace st = scope_texts;
using platform::Point;
using platform::Rect;

constexpr int VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_HOME = 0x24;

Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class ScopeTools : public ScopeFixture {
protected:
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        ScopeFixture::TearDown();
    }
    void Click(Point p) {
        scope->MouseButton(1, 1, 0, p.x, p.y);
        scope->MouseButton(1, 0, 0, p.x, p.y);
    }
    static gui::Dialog* Page(gui::Dialog& d) { return display_test::ShownPage(d); }
    static void Command(gui::Window* dialog, int id, uint32_t code) { display_test::SendCommand(dialog, id, code); }
    static void Tab(gui::Dialog& d, int index) { display_test::ChooseTab(d, index); }
    std::vector<int> ButtonKeys() const {
        std::vector<int> keys;
        for (const auto& b : services.buttons) keys.push_back(b.record.key);
        return keys;
    }

    Source a{u"Probe", kTime, kVoltage};
    Source b{u"Second", kTime, kCurrent};
};

TEST_F(ScopeTools, ArrowsStepOnReleaseAndADoubleClickStepsOnceMore) {
    const Point right = Centre(scope->stripControls[0]);
    scope->MouseButton(1, 1, 0, right.x, right.y);
    EXPECT_EQ(scope->timeBaseIndex, 7);
    scope->MouseButton(1, 0, 0, right.x, right.y);
    EXPECT_EQ(scope->timeBaseIndex, 8);
    scope->MouseDoubleClick(0, right.x, right.y);
    EXPECT_EQ(scope->timeBaseIndex, 9);
    Click(Centre(scope->stripControls[1]));
    EXPECT_EQ(scope->timeBaseIndex, 8);
    // The panel's arrows: the scale down arrow steps to a larger scale... and past the table's end beeps.
    ASSERT_EQ(Add(a), 0);
    ScopeInput& in = scope->inputs[0];
    Click(Centre(in.panelControls[1]));
    EXPECT_EQ(in.scaleIndex, 8);
    EXPECT_DOUBLE_EQ(in.range, 5);
    Click(Centre(in.panelControls[2]));
    EXPECT_DOUBLE_EQ(in.offset, 0.25);
    Click(Centre(in.panelControls[4]));
    EXPECT_DOUBLE_EQ(in.offset, 0);
    in.scaleIndex = 0;
    const int beeps = scope->beeps;
    Click(Centre(in.panelControls[1]));
    EXPECT_EQ(in.scaleIndex, 0);
    EXPECT_EQ(scope->beeps, beeps + 1);
    // Stepping the time base below its first entry keeps index 0 without a beep.
    scope->timeBaseIndex = 0;
    scope->StepTimeBase(-1);
    EXPECT_EQ(scope->timeBaseIndex, 0);
    EXPECT_EQ(scope->beeps, beeps + 1);
}

TEST_F(ScopeTools, TheTriggerLevelFollowsTheDragOnlyWithinItsBounds) {
    ASSERT_EQ(Add(a), 0);
    ScopeInput& in = scope->inputs[0];
    scope->triggerLevel = 7;  // above the window's top (5)
    Paint();
    const Rect mark = scope->triggerMark;
    ASSERT_NE(mark.left, kNotPlaced);
    const Point press{(mark.left + mark.right) / 2, mark.top + 1};
    scope->MouseButton(1, 1, 0, press.x, press.y);
    ASSERT_EQ(scope->dragMode, 8);
    EXPECT_DOUBLE_EQ(scope->triggerLevel, in.top - in.offset);
    const int y = scope->YToPixel(2.0, in);
    scope->MouseMove(0, press.x + 10, y - scope->grabOffset);
    EXPECT_NEAR(scope->triggerLevel, 2.0, 1 / in.yScale);
    scope->MouseMove(0, scope->triggerStrip.right + 15, y - scope->grabOffset);
    EXPECT_NEAR(scope->triggerLevel, 2.0, 1 / in.yScale);  // still within the strip grown by 15
    scope->MouseMove(0, scope->triggerStrip.right + 16, y - scope->grabOffset);
    EXPECT_NEAR(scope->triggerLevel, 5.0, 1 / in.yScale);  // outside: back at the press's height
    scope->MouseButton(1, 0, 0, press.x, press.y);
    EXPECT_EQ(scope->dragMode, 0);
    // A press in the strip puts the level at the pointer.
    const int y1 = scope->YToPixel(-1.0, in);
    scope->MouseButton(1, 1, 0, scope->triggerStrip.left + 2, y1);
    EXPECT_NEAR(scope->triggerLevel, -1.0, 1 / in.yScale);
    EXPECT_EQ(scope->dragMode, 8);
    scope->MouseButton(1, 0, 0, scope->triggerStrip.left + 2, y1);
}

TEST_F(ScopeTools, CursorsCornerPressMakesTheDeltaPointAndKeysMoveTheFrontElement) {
    ASSERT_EQ(Add(a), 0);
    ScopeInput& in = scope->inputs[0];
    scope->ToolBarCommand(11, 0);
    ASSERT_TRUE(in.cursorsOn);
    EXPECT_EQ(services.buttonStates[11], 1);
    const Point c = in.crossPoint;
    scope->MouseButton(1, 1, 0, c.x + 7, c.y + 7);
    EXPECT_EQ(scope->hitKind, 4);
    ASSERT_TRUE(in.deltaOn);
    scope->MouseMove(0, c.x + 60, c.y + 30);
    scope->MouseButton(1, 0, 0, c.x + 60, c.y + 30);
    EXPECT_TRUE(in.deltaOn);
    EXPECT_EQ(in.deltaPoint.x, c.x + 60);
    EXPECT_EQ(in.cursorOrder[0], 2);  // the delta elements came in front
    // Arrow keys move the front element (here the delta point) by one pixel.
    scope->KeyDown(VK_LEFT, 0, 0);
    EXPECT_EQ(in.deltaPoint.x, c.x + 59);
    // Dropping the delta point back within 11 pixels of the crosshair removes it.
    scope->MouseButton(1, 1, 0, in.deltaPoint.x, in.deltaPoint.y);
    EXPECT_EQ(scope->dragMode, 4);
    scope->MouseMove(0, c.x + 5, c.y + 5);
    scope->MouseButton(1, 0, 0, c.x + 5, c.y + 5);
    EXPECT_FALSE(in.deltaOn);
    // Without a front element the arrows step the time base and the scale.
    scope->ToolBarCommand(11, 0);
    EXPECT_FALSE(in.cursorsOn);
    scope->KeyDown(VK_RIGHT, 0, 0);
    EXPECT_EQ(scope->timeBaseIndex, 8);
    scope->KeyDown(VK_UP, 0, 0);
    EXPECT_EQ(in.scaleIndex, 8);
    scope->KeyDown(VK_DOWN, 0, 0);
    EXPECT_EQ(in.scaleIndex, 9);
    // Characters: '+' adds half a division without the offset limit; 's' shows the sweep rate.
    for (int i = 0; i < 24; ++i) scope->KeyDown(0, u'+', 0);
    EXPECT_DOUBLE_EQ(in.offset, 12);
    scope->KeyDown(0, u'_', 0);
    EXPECT_DOUBLE_EQ(in.offset, 11.5);
    scope->KeyDown(VK_HOME, 0, 0);
    EXPECT_DOUBLE_EQ(in.offset, 0);
    scope->KeyDown(0, u's', 0);
    EXPECT_TRUE(scope->showSweepRate);
    // Delete asks first; answered with the first button it removes the active input.
    services.scriptedAnswer = 2;
    scope->KeyDown(VK_DELETE, 0, 0);
    EXPECT_EQ(Messages(st::kTextRemoveQuestion), 1);
    EXPECT_EQ(Count("svc:RemoveInputData"), 0);
    services.scriptedAnswer = 1;
    scope->KeyDown(VK_DELETE, 0, 0);
    EXPECT_EQ(Count("svc:RemoveInputData"), 1);
}

TEST_F(ScopeTools, DropsAddReplaceOrStartXYMode) {
    DataDropRecord record{};
    record.kind = DataDropKind::Data;
    // Without inputs anything dropped becomes a new input.
    scope->DragDrop(100, 100, DragPhase::Drop, &record);
    EXPECT_EQ(Entries("svc:AddInputData"), std::vector<std::string>{"svc:AddInputData(3)"});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    log.clear();
    const Point panel = {scope->inputs[1].panel.left + 4, scope->inputs[1].panel.top + 4};
    scope->DragDrop(panel.x, panel.y, DragPhase::Drop, &record);
    EXPECT_EQ(Count("svc:ReplaceInputData"), 1);
    scope->DragDrop(Centre(scope->traceArea).x, Centre(scope->traceArea).y, DragPhase::Drop, &record);
    EXPECT_EQ(Count("svc:AddInputData"), 1);
    // On the strip: XY mode; then on a panel: every input goes, the dropped data come, time mode again.
    const Rect strip = scope->stripArea;
    scope->DragDrop(strip.left + 3, strip.top + 3, DragPhase::Drop, &record);
    ASSERT_FALSE(scope->timeMode);
    log.clear();
    scope->DragDrop(panel.x, panel.y, DragPhase::Drop, &record);
    EXPECT_EQ(Count("svc:RemoveInputData"), 2);
    EXPECT_EQ(Count("svc:AddInputData"), 1);
    EXPECT_TRUE(scope->timeMode);
}

TEST_F(ScopeTools, TheToolBarOffersItsButtonsAndLineWidthsApplyToAll) {
    EXPECT_EQ(ButtonKeys(), (std::vector<int>{11, 12, 13, 14, 15, 19}));
    EXPECT_EQ(services.buttons[5].record.reserved[0], 1);
    EXPECT_TRUE(services.buttons[1].hasImage);
    std::vector<int> entries;
    for (const auto& [key, e] : services.menuItems) entries.push_back(key * 10000 + e.itemId);
    EXPECT_EQ(entries, (std::vector<int>{121206, 121207, 191901, 191902, 191903, 190000 - 1, 191904}));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    scope->ToolBarCommand(1903, 0);
    EXPECT_EQ(scope->inputs[0].lineWidth, 3);
    EXPECT_EQ(scope->inputs[1].lineWidth, 3);
    EXPECT_EQ((services.menuChecks[{19, 1903}]), 1);
    EXPECT_EQ((services.menuChecks[{19, 1901}]), 0);
    scope->ToolBarCommand(1904, 0);
    scope->ToolBarCommand(1901, 0);
    EXPECT_EQ(scope->inputs[1].lineWidth, 1);  // the active one
    EXPECT_EQ(scope->inputs[0].lineWidth, 3);
    // Trigger and its slopes; single sweep.
    scope->ToolBarCommand(1207, 0);
    EXPECT_TRUE(scope->triggerOn);
    EXPECT_EQ(scope->triggerSlope, 0);
    EXPECT_EQ((services.menuChecks[{12, 1207}]), 1);
    EXPECT_EQ(services.buttonStates[12], 1);
    scope->ToolBarCommand(12, 0);
    EXPECT_FALSE(scope->triggerOn);
    scope->ToolBarCommand(13, 0);
    EXPECT_EQ(services.buttonStates[13], 1);
    // The bar refusing a button ends the offering.
    services.ClearToolBarRecord();
    services.buttonLimit = 2;
    scope->AddToolBarButtons();
    EXPECT_EQ(ButtonKeys(), (std::vector<int>{11, 12}));
    EXPECT_EQ(Count("svc:AddToolBarButton(13)"), 2);
    EXPECT_EQ(Count("svc:AddToolBarButton(14)"), 1);
}

TEST_F(ScopeTools, MakingADataSetSendsTheSweepShown) {
    services.answerRates = true;
    ASSERT_EQ(Add(a), 0);
    Record();
    for (int i = 0; i <= 125; ++i) Receive(0, i / 2500.0, i);
    scope->ToolBarCommand(14, 0);
    ASSERT_EQ(services.generated.size(), 1u);
    EXPECT_EQ(services.generated[0]->store->GetCount(), 126u);
    // Named apart from its source, so that choosers tell the two data sets apart.
    ChannelSensorInfo made{};
    services.generated[0]->publisher->GetDescription(&made);
    EXPECT_EQ(WString(made.name), WString(u"Probe, scope sweep"));
}

// The cursors read the data under them: a trace drawn with an offset reads its own values, not the
// height's.
TEST_F(ScopeTools, CursorsReadTheDataWhateverTheOffset) {
    ASSERT_EQ(Add(a), 0);
    ScopeInput& in = scope->inputs[0];
    in.offset = 2;
    const int y = scope->YToPixel(3 + in.offset, in), x = scope->XToPixel(0.01);
    scope->dragMode = 1;
    scope->ShowCursors(in);
    scope->MoveCursorPoint(in, x, y);
    EXPECT_NEAR(in.crossY, 3, 1 / in.yScale);
    scope->UpdateCursorPoints(in);
    EXPECT_EQ(in.crossPoint.y, y);
    scope->dragMode = 0;
}

TEST_F(ScopeTools, SavedStateRestoresSettingsAndTheLastSweep) {
    services.answerRates = true;
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    Record();
    // A sweep of 125 samples: 124, then one at the sweep's end (50 ms).
    for (int i = 0; i < 124; ++i) Receive(0, i / 2500.0, 0.01 * i), Receive(1, i / 2500.0, -0.01 * i);
    Receive(0, 125 / 2500.0, 1.25), Receive(1, 125 / 2500.0, -1.25);
    ASSERT_EQ(scope->inputs[0].FillCountOf(), 0);  // the sweep just made is the one shown
    scope->inputs[1].lineWidth = 2;
    scope->inputs[1].offset = -1.5;
    scope->inputs[1].scaleIndex = 7;
    scope->triggerLevel = 0.75;
    scope->showGrid = false;
    scope->showButton[2] = false;
    TaggedFile saved;
    ASSERT_EQ(saved.Create(0, false), 0);
    ASSERT_EQ(scope->SaveState(&saved), 0);
    EXPECT_EQ(saved.CountFields(kScopeTagInput), 2u);

    // A new display: the host adds the inputs, then restores.
    scope.reset();
    log.clear();
    services.ClearToolBarRecord();
    Make(600, 360);
    Source a2(u"Probe", kTime, kVoltage), b2(u"Second", kTime, kCurrent);
    ASSERT_EQ(Add(a2), 0);
    ASSERT_EQ(Add(b2), 1);
    ASSERT_EQ(scope->RestoreState(&saved), 0);
    const ScopeInput& first = scope->inputs[0];
    const ScopeInput& second = scope->inputs[1];
    EXPECT_EQ(first.ShownCount(), 125);
    EXPECT_GE(first.capacity, 225);
    EXPECT_EQ(first.FillCountOf(), 0);
    EXPECT_DOUBLE_EQ(first.Shown()[124].y, 1.25);
    EXPECT_EQ(second.lineWidth, 2);
    EXPECT_DOUBLE_EQ(second.offset, -1.5);
    EXPECT_DOUBLE_EQ(second.range, 2);  // the vertical window follows the scale
    EXPECT_DOUBLE_EQ(scope->triggerLevel, 0.75);
    EXPECT_FALSE(scope->showGrid);
    EXPECT_EQ(ButtonKeys(), (std::vector<int>{11, 12, 14, 15, 19}));
    EXPECT_EQ(Count("svc:ClearToolBar"), 1);
    EXPECT_EQ(scope->activeInput, &scope->inputs[1]);
    Picture("restored");

    // Buffers the heap has no room for: message 20019, and the saved sweeps are not read.
    scope->heapLimit = 1000;
    for (int i = 0; i < 2; ++i) scope->FreeBuffers(scope->inputs[i]);
    ASSERT_EQ(scope->RestoreState(&saved), 0);
    EXPECT_EQ(first.capacity, 0);
    EXPECT_EQ(first.ShownCount() + first.FillCountOf(), 0);
    EXPECT_GE(Messages(st::kTextNoMemory), 1);
    scope->heapLimit = size_t(1) << 31;

    // An active index beyond the inputs makes slot 0 active; fewer inputs read fewer records.
    TaggedFile odd;
    ASSERT_EQ(odd.Create(0, false), 0);
    odd.WriteInt(17, 4);
    ASSERT_EQ(scope->RestoreState(&odd), 0);
    EXPECT_EQ(scope->activeInput, &scope->inputs[0]);
}

TEST_F(ScopeTools, ExportWritesTheLastCompleteSweepOfTheActiveInput) {
    services.answerRates = true;
    ASSERT_EQ(Add(a), 0);
    Record();
    for (int i = 0; i <= 125; ++i) Receive(0, i / 2500.0, i == 1 ? 0.5 : 0);
    const std::filesystem::path file = sandbox->dir() / "sweep.txt";
    ASSERT_EQ(scope->ExportData(file.u16string().c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    WString x, y;
    scope->inputs[0].formats[0].FormatValue(x, 0.0004);
    scope->inputs[0].formats[1].FormatValue(y, 0.5);
    const std::string expectedStart = "Probe\r\nTime (s)\tVoltage (V)\r\n";
    EXPECT_EQ(all.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(all.find("\r\n" + x.ToUtf8() + "\t" + y.ToUtf8() + "\r\n"), std::string::npos);
    int lines = 0;
    for (char ch : all) lines += ch == '\n';
    EXPECT_EQ(lines, 2 + 126);
    // Without a file it fails.
    EXPECT_EQ(scope->ExportData(u"/nonexistent-folder/x.txt"), -1);
}

TEST_F(ScopeTools, SettingsDialogStoresTheLevelWithoutATriggerCallAndRebuildsTheBarOnlyForButtons) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    int dialogs = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        ++dialogs;
        EXPECT_EQ(static_cast<gui::TabControl*>(d.Item(249))->GetItemCount(), 2);
        Tab(d, 1);
        gui::Dialog* page = Page(d);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(scope->CurrentDialog(), 18);
        Command(&d, 273, gui::BN_CLICKED);  // Help opens the trigger page's topic
        page->SetDlgItemText(236, u"0.35");
        Command(page, 236, gui::EN_CHANGE);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    log.clear();
    ASSERT_EQ(scope->EditSettings(0), 0);
    EXPECT_EQ(dialogs, 1);
    EXPECT_DOUBLE_EQ(scope->triggerLevel, 0.35);
    EXPECT_EQ(Count("svc:SetTrigger"), 0);
    EXPECT_EQ(Count("svc:ClearToolBar"), 0);
    EXPECT_EQ(Entries("svc:ShowHelp"), std::vector<std::string>{"svc:ShowHelp(Scope.hlp,18)"});
    EXPECT_EQ(scope->CurrentDialog(), 0);

    // Button 3 unchecked: the bar is built again without it.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        Tab(d, 1);
        gui::Dialog* page = Page(d);
        page->CheckDlgButton(212, 0);
        Command(page, 212, gui::BN_CLICKED);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(scope->EditSettings(0), 0);
    EXPECT_EQ(Count("svc:ClearToolBar"), 1);
    EXPECT_EQ(ButtonKeys(), (std::vector<int>{11, 12, 14, 15, 19}));

    // Page 0 with apply to all: the chosen input's options go to every input; Cancel changes nothing.
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Dialog* page = Page(d);
        page->CheckDlgButton(204, 1);
        Command(page, 204, gui::BN_CLICKED);
        page->CheckDlgButton(208, 0);
        Command(page, 208, gui::BN_CLICKED);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    ASSERT_EQ(scope->EditSettings(0), 0);
    EXPECT_TRUE(scope->inputs[0].showRun);
    EXPECT_TRUE(scope->inputs[1].showRun);
    EXPECT_FALSE(scope->showGrid);
    // Choosing the other input in the list shows its options on page 217; on page 221 the list is off.
    scope->inputs[1].showName = false;
    scope->SetActiveInput(scope->inputs[0]);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Dialog* page = Page(d);
        EXPECT_EQ(page->IsDlgButtonChecked(202), 1);
        d.SendDlgItemMessage(259, gui::CB_SETCURSEL, 1);
        Command(&d, 259, gui::CBN_SELCHANGE);
        EXPECT_EQ(page->IsDlgButtonChecked(202), 0);
        EXPECT_TRUE(d.Item(259)->IsEnabled());
        Tab(d, 1);
        EXPECT_FALSE(d.Item(259)->IsEnabled());
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    EXPECT_EQ(scope->EditSettings(0), 4);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Dialog* page = Page(d);
        page->CheckDlgButton(208, 1);
        Command(page, 208, gui::BN_CLICKED);
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    EXPECT_EQ(scope->EditSettings(0), 4);
    EXPECT_FALSE(scope->showGrid);
}

// The trigger level, typed key by key, is judged as a whole when the user leaves it and at OK: a text
// that is not a finite number is refused with a message naming the field, the text stays for correction
// and the level is untouched (it is what goes to the interface); no prefix of the text is ever taken.
TEST_F(ScopeTools, TheTriggerLevelIsJudgedAsAWholeWhenLeftAndAtOk) {
    ASSERT_EQ(Add(a), 0);
    struct Case {
        const char16_t* typed;
        bool accepted;
        double level;
    } cases[] = {{u"1,5", false, 0.5},
                 {u"1e999", false, 0.5},
                 {u"abc", false, 0.5},
                 {u"", false, 0.5},
                 {u"-0", true, 0.0},
                 {u"2e308", false, 0.5},
                 {u"2..5", false, 0.5},
                 {u"-", false, 0.5},
                 {u"12.75", true, 12.75},
                 {u" -1.25 ", true, -1.25},
                 {u"123456789012345678901234567890", false, 0.5},
                 {u"35", true, 35},
                 {u"-35.5", false, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8());
        scope->triggerLevel = 0.5;
        const display_test::TypedNumber r = display_test::TypeNumber([&] { scope->EditSettings(0); }, 1, 236, c.typed);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_DOUBLE_EQ(scope->triggerLevel, c.level);
        if (c.level == 0) {
            EXPECT_FALSE(std::signbit(scope->triggerLevel));
        }
        if (c.accepted) {
            EXPECT_TRUE(r.messages.empty());
            continue;
        }
        EXPECT_EQ(r.textKept, c.typed);
        ASSERT_EQ(r.messages.size(), 2u);  // on leaving the field, and again at OK
        for (const std::u16string& m : r.messages) {
            EXPECT_NE(m.find(u"\"Trigger level\""), std::u16string::npos);
            EXPECT_NE(m.find(u"from -35 to 35"), std::u16string::npos) << WString(m.c_str()).ToUtf8();
        }
    }
}

// A page whose template the language module lacks gets no tab; the tabs after it show their own pages.
TEST_F(ScopeTools, APageWithoutATemplateGetsNoTab) {
    struct Blank final : display_tabs::TabPage {
        using TabPage::TabPage;
        void Load() override {}
        void Store(int, uint32_t) override {}
    };
    static constexpr int kTemplates[3] = {217, 9999, 221};
    struct Probe final : display_tabs::TabbedDialog {
        explicit Probe(std::vector<int>& made)
            : TabbedDialog(DisplayBase::LanguageModule(), 220, {249, 259, 266, 273, kTemplates, 3, 0}), made_(made) {}
        bool OnInitDialog() override {
            HideChooser();
            StartPages(0, false);
            return true;
        }
        std::unique_ptr<display_tabs::TabPage> MakePage(int index,
                                                        const platform::modules::DialogTemplate& tpl) override {
            made_.push_back(index);
            return std::make_unique<Blank>(tpl, TemplateModule(), nullptr, 0);
        }
        void InputChosen(int) override {}
        void ShowHelp() override {}
        void Accepted(int, bool) override {}
        std::vector<int>& made_;
    };
    std::vector<int> made;
    int tabs = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        tabs = static_cast<gui::TabControl*>(d.Item(249))->GetItemCount();
        Tab(d, 1);
        EXPECT_NE(Page(d), nullptr);
        Command(&d, gui::IDCANCEL, gui::BN_CLICKED);
    });
    Probe dialog(made);
    EXPECT_EQ(dialog.DoModal(nullptr), gui::IDCANCEL);
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(made, (std::vector<int>{0, 2}));
}

TEST_F(ScopeTools, PreferencesRewriteTheDefaultsRecordForNewDisplays) {
    TaggedFile defaults;
    ASSERT_EQ(defaults.Create(0, false), 0);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        gui::Dialog* page = Page(d);
        page->CheckDlgButton(207, 0);
        Command(page, 207, gui::BN_CLICKED);
        page->CheckDlgButton(204, 1);
        Command(page, 204, gui::BN_CLICKED);
        Command(&d, gui::IDOK, gui::BN_CLICKED);
    });
    auto prefs = std::make_unique<TestScope>();
    display_test::PreferenceStubServices stub;
    ASSERT_EQ(prefs->EditPreferences(&defaults, &stub), 0);
    EXPECT_EQ(defaults.CountFields(kScopeTagInput), 1u);
    // A display made with these defaults hides its strip and shows the run of new inputs.
    scope.reset();
    Make(600, 360, 0, &defaults);
    EXPECT_FALSE(scope->showStrip);
    EXPECT_EQ(scope->stripArea.left, kNotPlaced);
    ASSERT_EQ(Add(a), 0);
    EXPECT_TRUE(scope->inputs[0].showRun);
    gui::SetModalDialogHook([&](gui::Dialog& d) { Command(&d, gui::IDCANCEL, gui::BN_CLICKED); });
    EXPECT_EQ(prefs->EditPreferences(&defaults, &stub), 4);
}

}  // namespace
// An input's line in the settings choosers names the units of its measured value, not of the time the
// values were taken at; a run of times alone names the time's.
TEST(ScopeChooserLine, NamesTheMeasuredValuesUnits) {
    ChannelMeasurementInfo m[3]{};
    std::char_traits<char16_t>::copy(m[0].units, u"s", 2);
    m[0].kind = 1;
    std::char_traits<char16_t>::copy(m[1].units, u"\u00B0C", 3);
    std::char_traits<char16_t>::copy(m[2].units, u"V", 2);
    EXPECT_EQ(std::u16string(display_tabs::MeasuredUnits(m, 3)), u"\u00B0C");
    EXPECT_EQ(std::u16string(display_tabs::MeasuredUnits(m, 1)), u"s");
    m[0].kind = 0;  // a value that is not the run's time comes first
    EXPECT_EQ(std::u16string(display_tabs::MeasuredUnits(m, 3)), u"s");
}

}  // namespace scope_test
