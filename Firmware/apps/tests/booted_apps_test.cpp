// The whole firmware booted headless with every application registered and nothing set by hand: the
// simulated motion sensor plugged in at Home brings up the Graph by itself, a run recorded from it is
// what a formula on time alone reads, and the arrow keys move the Graph's data cursor over the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

#include "fw/apps/digits_app.h"
#include "fw/apps/graph_app.h"
#include "fw/apps/graph_view.h"
#include "fw/apps/register_apps.h"
#include "fw/apps/table_app.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/calculator_app.h"
#include "platform/context.h"
#include "testsupport/TempFolder.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// Only queues the two events; nothing reacts until the firmware's event loop runs again, so a
// script has to return and look at the effect in a later idle wait.
void PressKey(uint16_t key) {
    Kernel().events.Post(kEventKeyDown, key, 0);
    Kernel().events.Post(kEventKeyUp, key, 0);
}

// One life of the firmware: after start-up `script` has its turn at every idle wait until it answers false;
// then the unit is switched off (a question on the way is answered No).
void RunBooted(const std::function<bool()>& script) {
    // Locals go in reverse order: the host first, then the folder it files into, and last the
    // context both were made under.
    platform::ProcessContext life;
    testsupport::TempFolder folder;
    fwtest::ScriptHost host;
    host.SetFileFolder(folder.path());
    RegisterApps();
    bool ended = false;
    GuiWindow* answered = nullptr;
    // The callback holds references to the locals here and to the script's captures, so all of
    // them must outlive the run. Once the script has answered false it is not called again; from
    // then on idle waits only deal with questions on the way to power-off.
    host.onIdle = [&] {
        if (App().currentAppType == 0) return true;  // still starting
        if (!ended && script()) return true;
        if (!ended) Kernel().events.Post(kEventPowerDown, kPowerDownUser, 0);
        ended = true;
        // The window already answered is remembered, because it may still be on top at the next
        // idle wait; without that the second menu key would be posted again for the same question.
        if (GuiWindow* w = CurrentWindow(); w && w->modal && w != answered) {
            answered = w;
            PressKey(uint16_t(kKeyMenu1 + 1));
        }
        return true;
    };
    // A failed assertion leaves only this function, not the test that called it; the caller's
    // expectations still run, on their starting values.
    ASSERT_TRUE(host.Start(LoggerFirmwareMain));
    EXPECT_EQ(fwtest::EndOf(host), 0u);
}

// Null whenever another window is on top, a modal message included, so callers test the result
// before use.
GraphApp* ShownGraph() { return dynamic_cast<GraphApp*>(CurrentWindow()); }

// The first experiment after start-up, left idle until the unit's simulated automatic shut-down saved it:
// it is still the fresh "Untitled" one, so Digits and the Table opened afterwards show the plugged sensor
// (they fill their empty boxes and columns only in a fresh experiment).
TEST(FwBootedApps, AfterTheSimulatedShutDownDigitsAndTableStillShowThePluggedSensor) {
    // The script is a state machine: each idle wait does at most one step and returns, which lets
    // the firmware work through the events just posted. Waits are measured from the time kept in
    // `at`.
    enum { kHome, kPlugged, kSampling, kStopped, kShutDown, kDigits, kTable, kDone } phase = kHome;
    uint32_t at = 0;
    bool untitled = false, modified = false;
    // Copies are kept outside the script since the firmware's objects are read during the run but
    // checked after it. A run that gives up early leaves them empty and the flags false, so the
    // expectations fail.
    std::u16string name, digitsName, tableColumn;
    RunBooted([&] {
        switch (phase) {
            case kHome:
                Kernel().events.Post(kEventVirtualMotionSensor, 1, 0);
                at = Now();
                phase = kPlugged;
                return true;
            case kPlugged:
                // Waits up to five seconds for the Graph to be both the current application and
                // the window on top. After that the comma expression sets kDone and yields false,
                // which ends the run.
                if (App().currentAppType != kAppGraph || !ShownGraph())
                    return Now() - at < 5000 || (phase = kDone, false);
                PressKey(kKeyStartStop);
                at = Now();
                phase = kSampling;
                return true;
            case kSampling:
                if (Now() - at < 1000) return true;
                PressKey(kKeyStartStop);
                phase = kStopped;
                return true;
            case kStopped:
                if (App().IsSampling()) return true;
                // Left idle: the shut-down comes, its countdown one second long.
                Kernel().events.Post(kEventPowerDown, kPowerDownIdle, 1);
                at = Now();
                phase = kShutDown;
                return true;
            case kShutDown:
                // The countdown runs out by itself; the message after it is answered.
                if (GuiWindow* w = CurrentWindow(); w && w->modal) {
                    // While the countdown is pending, and for at most 1.5 seconds, the window is
                    // left alone, as Enter would answer the countdown instead of letting it run
                    // out. Later modal windows get Enter at each idle wait.
                    if (!App().powerDownPending || Now() - at > 1500) PressKey(kKeyEnter);
                    return true;
                }
                // No window is up. The minimum of 1.5 seconds matters because the pending flag is
                // also clear before the posted event has been handled; the wait is abandoned at
                // ten seconds.
                if (App().powerDownPending || Now() - at < 1500) return Now() - at < 10000 || (phase = kDone, false);
                // Read before the switch to Digits, so that what is checked is the state the
                // shut-down left.
                untitled = App().experimentUntitled;
                modified = App().IsExperimentModified() && App().powerDownRecord.experimentDirty;
                name = App().experimentName.c_str();
                App().SwitchToApp(kAppDigits);
                at = Now();
                phase = kDigits;
                return true;
            case kDigits:
                // Gives the switch time to finish and the box time to take its source; if Digits
                // is not on top by then, the name stays empty.
                if (Now() - at < 1500) return true;
                if (auto* digits = dynamic_cast<DigitsApp*>(CurrentWindow()))
                    digitsName = digits->boxes[0].name.c_str();
                App().SwitchToApp(kAppTable);
                at = Now();
                phase = kTable;
                return true;
            case kTable:
                if (Now() - at < 500) return true;
                if (auto* table = dynamic_cast<TableApp*>(CurrentWindow()); table && table->view)
                    tableColumn = table->view->columns[0].IsEmpty() ? u"" : u"filled";
                phase = kDone;
                return false;
            case kDone: return false;
        }
        return false;
    });
    EXPECT_TRUE(untitled) << "the save on the way to the shut-down left a fresh experiment";
    EXPECT_TRUE(modified) << "saved on the way, and still to be saved";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "Untitled" passes with or without something after it.
    EXPECT_EQ(name.rfind(u"Untitled", 0), 0u);
    EXPECT_EQ(digitsName, u"Position");
    EXPECT_EQ(tableColumn, u"filled");
}

TEST(FwBootedApps, TheMotionSensorAtHomeOpensTheGraphAndTimeAloneReadsItsRun) {
    enum { kHome, kPlugged, kSampling, kStopped, kCursor, kDone } phase = kHome;
    uint32_t at = 0, plugged = 0, graphAfter = 0;
    int homeType = 0, cursorSteps = 0;
    // Both counts start at -1 and would compare equal if nothing was read; the separate check for
    // more than 10 points rules that out.
    int32_t runPoints = -1, formulaPoints = -1;
    uint32_t cursorAfterUp = 0, cursorAfterRights = 0;
    bool modifiedAfter = false;
    std::u16string shownName;
    RunBooted([&] {
        switch (phase) {
            case kHome:
                homeType = App().currentAppType;
                Kernel().events.Post(kEventVirtualMotionSensor, 1, 0);
                plugged = Now();
                phase = kPlugged;
                return true;
            case kPlugged:
                if (App().currentAppType == kAppGraph && ShownGraph()) {
                    graphAfter = Now() - plugged;
                    PressKey(kKeyStartStop);
                    at = Now();
                    phase = kSampling;
                    return true;
                }
                // Giving up leaves graphAfter at 0, which the check for a value above 0 turns into
                // a failure.
                if (Now() - plugged > 5000) phase = kDone;
                return true;
            case kSampling:
                if (Now() - at < 3000) return true;
                PressKey(kKeyStartStop);
                at = Now();
                phase = kStopped;
                return true;
            case kStopped: {
                // The stop key is only queued at first, so the script waits for sampling to end
                // and for half a second after the key before reading the run.
                if (App().IsSampling() || Now() - at < 500) return true;
                GraphApp* graph = ShownGraph();
                if (!graph || !graph->current) {
                    phase = kDone;
                    return true;
                }
                LoggerDataSource* shown = graph->current->panes[0].source;
                if (shown) {
                    runPoints = shown->GetCount(shown->GetCurrentRun());
                    shownName = shown->GetName().c_str();
                }
                auto* f = new LoggerCalculation(false, true);
                f->SetText(fw::WString(u"[Time (s)]*2"));
                // The text names no measured column, so the formula must have found an input by
                // itself; without one the count stays -1 and differs from the run's.
                if (f->input()) formulaPoints = f->GetCount(f->GetCurrentRun());
                // Cleared after the formula is made and before the first cursor key, so that a
                // mark found at the end comes from the cursor keys.
                graph->SetModified(false);
                PressKey(kKeyUp);
                phase = kCursor;
                return true;
            }
            case kCursor: {
                GraphApp* graph = ShownGraph();
                if (!graph || !graph->current) {
                    phase = kDone;
                    return true;
                }
                const uint32_t index = graph->current->panes[0].cursorA.index;
                if (cursorSteps == 0) cursorAfterUp = index;
                // The index is read before each key, so it shows the effect of the previous one.
                // The first pass records the result of Up, passes one to three post a Right each,
                // and the fourth reads the final index: 0 after Up gives 3.
                if (cursorSteps < 3) {
                    ++cursorSteps;
                    PressKey(kKeyRight);
                    return true;
                }
                cursorAfterRights = index;
                modifiedAfter = graph->modified != 0;
                phase = kDone;
                return false;
            }
            case kDone: return false;
        }
        return false;
    });
    EXPECT_EQ(homeType, kAppHome) << "the firmware starts at Home";
    EXPECT_GT(graphAfter, 0u);
    EXPECT_LE(graphAfter, 1000u) << "the Graph within a second of the sensor";
    EXPECT_EQ(shownName, u"Position") << "the first measurement the choosers list, not the raw echo time";
    EXPECT_GT(runPoints, 10) << "the run holds the sensor's samples";
    EXPECT_EQ(formulaPoints, runPoints) << "a formula on time alone reads the default column";
    EXPECT_EQ(cursorAfterUp, 0u) << "Up puts the cursor on the first visible point";
    EXPECT_EQ(cursorAfterRights, cursorAfterUp + 3) << "each Right one point on";
    EXPECT_TRUE(modifiedAfter) << "a cursor moved by keys changes the page";
}

// y, =, 2, *, x, = on the keypad: the calculator starts with Num Lock on (digits), the letters come with
// it off (3 steps through w, x, y).
TEST(FwBootedApps, TheKeypadTypesANamedFormulaIntoTheCalculator) {
    constexpr uint16_t kNumLock = 0;  // the calculator's Num Lock menu item instead of a key
    const uint16_t three = uint16_t(kKeyDigit0 + 3), two = uint16_t(kKeyDigit0 + 2);
    // Num Lock toggles between digits and letters: off, three presses step w, x, y; on, then = and
    // 2 and *; off, two presses stop at x; on again for the closing =, which ends the entry and
    // adds nothing to the first line.
    const uint16_t keys[] = {kNumLock,     three,    three, three, kNumLock, kKeyEquals, two,
                             kKeyMultiply, kNumLock, three, three, kNumLock, kKeyEquals};
    size_t next = 0;
    bool opened = false;
    std::u16string line;
    std::u16string name, expression;
    bool failed = true;
    RunBooted([&] {
        // The menu command is posted once only; the following idle waits pass until the calculator
        // is the current application.
        if (!opened) {
            Kernel().events.Post(kEventMenuCommand, uint16_t(kCommandFirstApp + kAppCalculator), 0);
            opened = true;
            return true;
        }
        if (App().currentAppType != kAppCalculator) return true;
        // One entry per idle wait, so a Num Lock change has been handled before the next key is
        // interpreted.
        if (next < std::size(keys)) {
            if (keys[next] == kNumLock)
                Kernel().events.Post(kEventMenuCommand, 8, 0);
            else
                PressKey(keys[next]);
            ++next;
            return true;
        }
        // The line table holds start and end offsets into the whole text, so the length is their
        // difference: "y = 2*x" runs from 0 to 7.
        auto* editor = dynamic_cast<CalculatorEditor*>(CurrentWindow()->children.FindById(kCalculatorEditorId));
        if (editor && !editor->lineTable.empty()) {
            const std::u16string text = editor->GetText();
            line = text.substr(editor->lineTable[0].first, editor->lineTable[0].end - editor->lineTable[0].first);
        }
        // With no formula made, `failed` keeps its starting value of true and the name stays
        // empty, so the test cannot pass by default.
        if (!LoggerCalculation::Formulas().empty()) {
            LoggerCalculation* f = LoggerCalculation::Formulas()[0];
            name = f->GetName().c_str();
            expression = f->GetExpression().c_str();
            failed = f->failed() != 0;
        }
        return false;
    });
    EXPECT_EQ(line, u"y = 2*x");
    EXPECT_EQ(name, u"y");
    EXPECT_EQ(expression, u"2*x");
    EXPECT_FALSE(failed) << "compiled";
}

}  // namespace
