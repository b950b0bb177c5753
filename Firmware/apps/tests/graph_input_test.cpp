// The graph page's trigger and scope set-up as the sensors receive it, the Trigger tool's keys and dialog,
// the keys, pointer and interaction modes, and the note marker commands with the Coordinate Marker dialog.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fw/apps/graph_dialogs.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/port_links.h"
#include "fw/ui/control.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/popup.h"
#include "graph_fixture.h"

namespace {

using fw::GraphView;

// A source that answers like a sensor measurement and keeps what the view asked of it.
class CaptureSource : public fwtest::FilledSource {
public:
    // The arguments of one ConfigureSampling call. They are filled by position, so the members
    // must keep the order of that call. The period is in microseconds; post and pre are sample
    // counts after and before the trigger.
    struct Setup {
        bool first, enabled;
        float level;
        bool rising;
        uint32_t period, post, pre;
    };
    int32_t period = 20;
    int32_t burstRate = 0, burstPoints = 0;  // a burst sensor when the rate is set
    // Grows with each call. Tests read the last entry for the current state, or clear the list
    // first to see what one action sends.
    std::vector<Setup> setups;

    bool ConfigureSampling(bool first, bool enabled, float level, bool rising, uint32_t p, uint32_t post,
                           uint32_t pre) override {
        setups.push_back({first, enabled, level, rising, p, post, pre});
        // A requested period becomes the one reported by GetPeriodMicros, as if the sensor had
        // taken it over; 0 leaves the period alone.
        if (p) period = int32_t(p);
        return true;
    }
    int32_t GetPeriodMicros() override { return period; }
    // Without a burst rate the outputs stay untouched and the answer is false, so the view has to
    // plan with the ordinary sample period.
    bool GetRateInfo(int32_t* rate, int32_t* count) override {
        if (!burstRate) return false;
        *rate = burstRate;
        *count = burstPoints;
        return true;
    }
};

// One open sensor link of a chosen product on port 0: the product decides the fastest sample period.
class OneLink : public fw::SensorLinkTransport {
public:
    uint16_t product = 1;
    bool IsOpen(int) override { return true; }
    uint16_t ProductId(int) override { return product; }
    // Transfers fail and no channel data arrives, so the points in these tests come from Add
    // alone.
    bool VendorIn(int, uint8_t, uint16_t, uint16_t, uint8_t*, uint32_t, uint32_t*) override { return false; }
    bool VendorOut(int, uint8_t, uint16_t, uint16_t, const uint8_t*, uint32_t) override { return false; }
    int32_t FrameNumber(int) override { return 0; }
    bool StartStreaming(int, const uint16_t*, int) override { return true; }
    bool StopStreaming(int, int, uint16_t) override { return true; }
    bool ReadChannelData(int, int, uint8_t*, uint32_t, uint32_t*) override { return false; }
};

class GraphInputTest : public fwtest::GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // These are the items whose text, icon or check mark the page's commands change; the tests
        // look them up again by number.
        menu = new fw::GuiMenu;
        menu->AddItem(55, u"Scale/Move");
        menu->AddItem(63, u"Zoom");
        menu->AddItem(59, u"Scope Mode");
        menu->AddItem(60, u"Data Cursor");
        base.menu = menu;
        host.SetSensorLinks(&link);
        fw::PortLinks().BindLink(0, 1);
    }
    // Undoes the set-up in reverse. The link belongs to this fixture, so the host must drop its
    // pointer before the fixture is destroyed. The view goes in GraphTest::TearDown while the
    // source member still exists, which is why Plot can leave it attached.
    void TearDown() override {
        fw::PortLinks().UnbindLink(0);
        host.SetSensorLinks(nullptr);
        GraphTest::TearDown();
    }
    // A run of n points y = i over x = i / 100 s, plotted.
    void Plot(int n) {
        // With y equal to the index and x a hundredth of it, a test can tell a point from either
        // coordinate: x = 0.5 is index 50 and y = 50.
        for (int i = 0; i < n; ++i) source.Add(1, float(i) / 100.0f, float(i));
        view->SetPaneSource(0, view->panes[0].yAxis, &source, false);
        view->AutoScale(true);
        // Plotting happens in idle steps, so without this wait a test would meet a half-drawn
        // graph.
        IdleUntilDone();
    }
    // Runs `act` with the first modal popup answered by `key` and tells what the popup showed.
    std::u16string Answer(uint16_t key, const std::function<void()>& act) {
        // Stays empty when no popup opens; tests compare with an empty string to show that nothing
        // was asked.
        std::u16string seen;
        // The action blocks inside the popup, so the key has to come from the idle hook. While the
        // base window is still current there is nothing to answer yet.
        host.onIdle = [&] {
            fw::GuiWindow* w = fw::CurrentWindow();
            if (!w || w == &base) return true;
            seen = w->title.c_str();
            // A message box carries its message in a text control, so that text replaces the
            // title; a dialog without such a control is known by its title.
            for (fw::GuiControl* c : w->children.items)
                if (c->kind == fw::kKindTextEdit) seen = static_cast<fw::TextEditControl*>(c)->GetText();
            Press(key);
            return false;
        };
        act();
        // The hook refers to locals of this call and must not outlive it.
        host.onIdle = nullptr;
        Drain();
        return seen;
    }
    fw::GuiMenuItem* Item(uint16_t id) { return menu->FindItem(id); }

    fw::GuiMenu* menu = nullptr;
    OneLink link;
    CaptureSource source;
};

// ---- trigger and scope

class FwGraphTrigger : public GraphInputTest {};

TEST_F(FwGraphTrigger, ScopeSweepFillsTheXAxis) {
    struct Case {
        const char* name;
        uint16_t product;
        float xMinimum;
        int32_t burstRate, burstPoints;
        uint32_t period, post, pre;
    };
    // The samples after the trigger are those of the sweep plus ten: 30000 / 200 = 150 gives 160,
    // 30000 / 1000 = 30 gives 40, and 30000 / 100 = 300 gives 310. The pre-trigger case keeps 160,
    // as the span itself is unchanged.
    const Case cases[] = {
        // 30000 µs / 290 = 103 → 10·10 → 20·10 = 200 µs; the link allows 20 µs.
        {"fast link", fw::kOstroProduct, 0, 0, 0, 200, 160, 0},
        // The same on a link whose fastest period is 1000 µs.
        {"slow link", 1, 0, 0, 0, 1000, 40, 0},
        // A tenth of a sweep left of the trigger: 0.01 s / 200 µs before it.
        {"pre-trigger", fw::kOstroProduct, -0.01f, 0, 0, 200, 160, 50},
        // Bursts of 512 at 100 kHz: 30000 / 502 = 59 → 100 µs (bursts skip 25 and 40).
        {"burst", 1, 0, 100000, 512, 100, 310, 0},
    };
    Plot(10);
    for (const Case& c : cases) {
        link.product = c.product;
        // Set again on each pass, because the previous set-up overwrote it with the period it
        // asked for.
        source.period = 20;
        source.burstRate = c.burstRate;
        source.burstPoints = c.burstPoints;
        view->SetScopeMode(true);
        // Comes after the switch to scope mode, which sets a sweep range of its own and would
        // replace this one.
        view->panes[0].xAxis->SetRange(c.xMinimum, 0.03f);
        view->panes[0].tool = fw::kToolTrigger;
        // Switching the mode may have configured the sensor already; clearing makes the single
        // entry below belong to the explicit call.
        source.setups.clear();
        view->ConfigureTriggerSampling();
        ASSERT_EQ(source.setups.size(), 1u) << c.name;
        const CaptureSource::Setup& s = source.setups[0];
        EXPECT_TRUE(s.first) << c.name;
        EXPECT_EQ(s.period, c.period) << c.name;
        EXPECT_EQ(s.post, c.post) << c.name;
        EXPECT_EQ(s.pre, c.pre) << c.name;
        view->SetScopeMode(false);
    }
}

TEST_F(FwGraphTrigger, ScopeModeSwitchesAndGivesThePeriodBack) {
    Plot(10);
    source.period = 10000;
    link.product = fw::kOstroProduct;
    // A range that is no sweep and starts below 0, so the checks below show that scope mode
    // replaced both its start and its span.
    view->panes[0].xAxis->SetRange(-1, 9);
    EXPECT_TRUE(view->OnCommand(59, 0));
    EXPECT_TRUE(view->scopeMode);
    EXPECT_EQ(view->panes[0].tool, fw::kToolTrigger);
    EXPECT_FLOAT_EQ(view->panes[0].xAxis->minimum, 0);
    EXPECT_FLOAT_EQ(view->panes[0].xAxis->span, 0.03f);
    EXPECT_TRUE(Item(59)->flags & fw::kItemChecked);
    ASSERT_FALSE(source.setups.empty());
    // The sensor's 10 ms is slower than a sweep needs, so it stays.
    EXPECT_EQ(source.setups.back().period, 10000u);

    // A burst sensor samples faster for the sweep (100 kHz bursts: 100 µs) ...
    source.burstRate = 100000;
    source.burstPoints = 512;
    // Writing the burst fields tells the view nothing; the new period is worked out when the
    // sampling is configured again.
    view->ConfigureTriggerSampling();
    EXPECT_EQ(source.setups.back().period, 100u);
    // Cleared so that entry 0 is the first set-up sent on leaving scope mode.
    source.setups.clear();
    // The same command switches the mode off again and puts the Trigger tool away with it.
    EXPECT_TRUE(view->OnCommand(59, 0));
    EXPECT_FALSE(view->scopeMode);
    EXPECT_EQ(view->panes[0].tool, fw::kToolNone);
    EXPECT_FALSE(Item(59)->flags & fw::kItemChecked);
    ASSERT_FALSE(source.setups.empty());
    // ... and gets its own 10 ms back afterwards.
    EXPECT_EQ(source.setups[0].period, 10000u);
    // The restored period must reach the source itself, not merely the view's own record.
    EXPECT_EQ(source.period, 10000);
}

TEST_F(FwGraphTrigger, StopConditionOutsideScopeCountsFromTheNominalPeriod) {
    Plot(10);
    source.period = 10000;
    view->OnCommand(fw::kToolTrigger, 0);
    view->stopCondition = fw::kStopAtValue;
    // 2 s at 10000 µs are 200 samples. The ten extra samples of a scope sweep are not added here.
    view->stopValue = 2;
    source.setups.clear();
    view->ConfigureTriggerSampling();
    ASSERT_EQ(source.setups.size(), 1u);
    EXPECT_EQ(source.setups[0].period, 10000u);
    EXPECT_EQ(source.setups[0].post, 200u);
    EXPECT_EQ(source.setups[0].pre, 0u);
    // The application keeps its own flag for the stop condition, which has to follow the view's.
    EXPECT_TRUE(fw::App().stopAtValue);
}

TEST_F(FwGraphTrigger, RightCyclesTheTriggerAndAnotherToolDisarmsIt) {
    Plot(10);
    view->OnCommand(fw::kToolTrigger, 0);
    struct State {
        bool enabled, rising;
    };
    // Right goes from off to rising edge, falling edge and off again. The trigger starts disabled,
    // so the first press arms it.
    const State steps[] = {{true, true}, {true, false}, {false, false}};
    for (const State& s : steps) {
        EXPECT_TRUE(view->OnKeyDown(fw::kKeyRight, 0));
        EXPECT_EQ(view->triggerEnabled, s.enabled);
        EXPECT_EQ(view->risingEdge, s.rising);
        // Each press is sent to the sensor at once and is also remembered as the confirmed state
        // that the dialog offers later.
        EXPECT_EQ(source.setups.back().enabled, s.enabled);
        EXPECT_EQ(view->savedEnabled, s.enabled);
        EXPECT_TRUE(view->triggerTextsShown);
    }
    // Enabled, then another tool and the Trigger again: disabled until the dialog is confirmed.
    view->OnKeyDown(fw::kKeyRight, 0);
    // The fourth press starts the cycle over, so the trigger is armed on the rising edge when the
    // tool is changed.
    ASSERT_TRUE(view->triggerEnabled);
    view->OnCommand(fw::kToolStatistics, 0);
    view->OnCommand(fw::kToolTrigger, 0);
    EXPECT_FALSE(view->triggerEnabled);
    // Left opens the dialog, and the first soft key confirms it. The trigger comes back armed
    // although it was disabled a moment ago, because the dialog starts from the saved values.
    EXPECT_EQ(Answer(fw::kKeyMenu1, [&] { view->OnKeyDown(fw::kKeyLeft, 0); }), u"Trigger Settings");
    EXPECT_TRUE(view->triggerEnabled) << "the dialog offers the last confirmed values";
    EXPECT_TRUE(view->risingEdge);
}

TEST_F(FwGraphTrigger, DialogStopConditionSnapsTheStopValueAndCancelKeepsAll) {
    Plot(10);
    view->OnCommand(fw::kToolTrigger, 0);
    const fw::GraphAxis& X = *view->panes[0].xAxis;
    // Copied now, since X is a reference to the live axis and would show later changes.
    const float right = X.minimum + X.span;
    // "Stop Condition" set to "On", then OK (the first soft key).
    host.onIdle = [&] {
        // The cast gives null for other windows, so the hook waits until the dialog itself is
        // current.
        auto* d = dynamic_cast<fw::TriggerSettingsDialog*>(fw::CurrentWindow());
        if (!d) return true;
        EXPECT_EQ(d->list->FindItem(5)->label.ToUtf8(), "Stop Condition");
        // Sets the choice straight in the dialog instead of walking its rows by key; OK then takes
        // it over like a typed one.
        d->stop = 1;
        Press(fw::kKeyMenu1);
        return false;
    };
    view->ShowTriggerSettings();
    host.onIdle = nullptr;
    Drain();
    EXPECT_EQ(view->stopCondition, fw::kStopAtValue);
    // Switching the condition on without a value places it on a tick near the right end: left of
    // the edge, by no more than one tick step, and not below 0.
    EXPECT_LT(view->stopValue, right);
    EXPECT_GE(view->stopValue, right - X.tickStep);
    EXPECT_GE(view->stopValue, 0);

    const float stop = view->stopValue;
    Answer(fw::kKeyEsc, [&] { view->ShowTriggerSettings(); });
    EXPECT_EQ(view->stopCondition, fw::kStopAtValue);
    EXPECT_FLOAT_EQ(view->stopValue, stop);

    // Not while sampling outside scope mode.
    view->sampling = true;
    // The empty answer means that no dialog opened.
    EXPECT_EQ(Answer(fw::kKeyEsc, [&] { view->ShowTriggerSettings(); }), u"");
}

TEST_F(FwGraphTrigger, MarksWithTheirTexts) {
    // Set before plotting, so that the texts in the compared picture carry this unit.
    source.yUnits = u"V";
    Plot(200);
    view->OnCommand(fw::kToolTrigger, 0);
    view->OnKeyDown(fw::kKeyRight, 0);
    view->OnKeyDown(fw::kKeyUp, 0);
    view->stopCondition = fw::kStopAtValue;
    view->stopValue = 1.0f;
    // The stop fields above were written directly, past the code that handles keys. So the five
    // seconds are restarted and the marks invalidated by hand; otherwise the picture could be
    // taken with old marks.
    view->RestartTriggerDeadline();
    view->InvalidateTools(true);
    IdleUntilDone();
    EXPECT_TRUE(GraphMatches("trigger_marks"));
    // After five seconds the texts go.
    fw::Kernel().millisecondCounter += 5000;
    // The clock was moved on by hand, so one idle step is enough to notice that the time is up.
    view->OnIdle();
    EXPECT_FALSE(view->triggerTextsShown);
}

TEST_F(FwGraphTrigger, DraggingTheMarks) {
    Plot(100);
    view->OnCommand(fw::kToolTrigger, 0);
    view->stopCondition = fw::kStopAtValue;
    view->stopValue = 0.5f;
    const fw::GraphAxis& X = *view->panes[0].xAxis;
    const fw::GraphAxis& Y = *view->panes[0].yAxis;
    const fw::GuiRect level = view->TriggerMarkRect();
    // Eight pixels in from the corner is inside the mark, so the press takes hold of it and not of
    // the data behind.
    view->OnPointerDown(int16_t(level.x + 8), int16_t(level.y + 8), 1);
    EXPECT_EQ(view->interactionMode, fw::kModeDragLevel);
    const int y = Y.ValueToPixel(60);
    view->OnPointerMove(int16_t(level.x + 8), int16_t(y), 1);
    view->OnPointerUp(int16_t(level.x + 8), int16_t(y));
    // Compared with the value of the pixel, not with 60: turning 60 into a whole pixel already
    // lost a fraction.
    EXPECT_FLOAT_EQ(view->triggerLevel, Y.PixelToValue(y));
    // A dragged level counts as confirmed and goes to the sensor, like one set by key.
    EXPECT_FLOAT_EQ(view->savedLevel, view->triggerLevel);
    EXPECT_FLOAT_EQ(source.setups.back().level, view->triggerLevel);

    const fw::GuiRect stop = view->StopMarkRect();
    view->OnPointerDown(int16_t(stop.x + 8), int16_t(stop.y + 8), 1);
    EXPECT_EQ(view->interactionMode, fw::kModeDragStop);
    // Twenty pixels left of the axis start would be a time before the trigger; the stop value is
    // held at 0. The button stays down, so the next move continues the same drag.
    view->OnPointerMove(int16_t(X.pixelStart - 20), int16_t(stop.y + 8), 1);
    EXPECT_FLOAT_EQ(view->stopValue, 0) << "not below 0";
    view->OnPointerMove(int16_t(X.ValueToPixel(0.7f)), int16_t(stop.y + 8), 1);
    view->OnPointerUp(int16_t(X.ValueToPixel(0.7f)), int16_t(stop.y + 8));
    // One pixel's worth of seconds is the best a drag can resolve.
    EXPECT_NEAR(view->stopValue, 0.7f, X.span / float(X.pixelLength));
    EXPECT_EQ(view->interactionMode, 0u);
}

// ---- input

class FwGraphInput : public GraphInputTest {};

TEST_F(FwGraphInput, ScaleMoveKeyCyclesAndEscEnds) {
    struct Step {
        const char16_t* text;
        uint16_t icon;
        uint32_t mode;
    };
    // The item shows the mode that is now active: the first press gives Scale, the next Move, and
    // a third returns to Scale.
    const Step steps[] = {
        {u"Scale", 1032, fw::kModeScaleAll}, {u"Move", 1031, fw::kModeMoveAll}, {u"Scale", 1032, fw::kModeScaleAll}};
    for (const Step& s : steps) {
        view->OnCommand(55, 0);
        EXPECT_EQ(view->interactionMode, s.mode);
        EXPECT_EQ(Item(55)->text, s.text);
        EXPECT_EQ(Item(55)->icon, s.icon);
        EXPECT_TRUE(Item(55)->flags & fw::kItemChecked);
        // The mode sets a time limit on the application; leaving it must bring this back to 0.
        EXPECT_EQ(fw::App().inactivityTimeout, 15000u);
    }
    // Esc acts when released, and it restores the item's text, icon and check mark together.
    EXPECT_TRUE(view->OnKeyUp(fw::kKeyEsc));
    EXPECT_EQ(view->interactionMode, 0u);
    EXPECT_EQ(Item(55)->text, u"Scale/Move");
    EXPECT_EQ(Item(55)->icon, 0);
    EXPECT_FALSE(Item(55)->flags & fw::kItemChecked);
    EXPECT_EQ(fw::App().inactivityTimeout, 0u);
}

TEST_F(FwGraphInput, ScaleAndMoveSteps) {
    fw::GraphAxis& X = *view->panes[0].xAxis;
    fw::GraphAxis& Y = *view->panes[0].yAxis;
    // X starts above 0 and Y below it, because scaling treats the two differently: a positive
    // minimum is held while the span grows.
    X.SetRange(2, 10);
    Y.SetRange(-1, 4);
    view->OnCommand(55, 0);
    view->OnKeyUp(fw::kKeyLeft);
    view->OnKeyUp(fw::kKeyLeft);
    // Left widens by 1.3 per press: 10, 13, 16.9. Up narrows Y by 0.8, from 4 to 3.2.
    EXPECT_FLOAT_EQ(X.span, 10 * 1.3f * 1.3f);
    EXPECT_FLOAT_EQ(X.minimum, 2) << "a minimum above 0 stays";
    view->OnKeyUp(fw::kKeyUp);
    EXPECT_FLOAT_EQ(Y.span, 4 * 0.8f);
    // Scaling by hand ends the automatic scaling, which would otherwise undo it with the next
    // samples.
    EXPECT_FALSE(view->autoscaleWhileSampling);

    view->OnCommand(55, 0);  // Move
    X.SetRange(2, 10);
    view->OnKeyUp(fw::kKeyRight);
    // Right moves the picture to the right, so the minimum falls by 1 from 2; the two Lefts then
    // raise it to 3. The span is not touched.
    EXPECT_FLOAT_EQ(X.minimum, 1);
    view->OnKeyUp(fw::kKeyLeft);
    view->OnKeyUp(fw::kKeyLeft);
    EXPECT_FLOAT_EQ(X.minimum, 3);
    EXPECT_FLOAT_EQ(X.span, 10);
}

TEST_F(FwGraphInput, ZoomBoxesBelowEightPixelsChangeNothing) {
    Plot(100);
    fw::GraphAxis& X = *view->panes[0].xAxis;
    fw::GraphAxis& Y = *view->panes[0].yAxis;
    // The small box runs first and must leave the ranges alone, so the second pass starts from the
    // same view.
    for (int size : {7, 30}) {
        const float xMin = X.minimum, xSpan = X.span, yMin = Y.minimum;
        view->OnCommand(63, 0);
        ASSERT_EQ(view->interactionMode, fw::kModeZoom);
        EXPECT_TRUE(Item(63)->flags & fw::kItemChecked);
        // Where the zoom starts; both box sizes below are measured from here.
        const int16_t cx = view->pointer[0], cy = view->pointer[1];
        // The application's pointer went where the zoom starts, and a move from there was posted.
        int16_t px = -1, py = -1;
        EXPECT_TRUE(fw::App().GetPointerInClient(&px, &py));
        EXPECT_EQ(px, cx);
        EXPECT_EQ(py, cy);
        // Drain hands over the queued events, which shows that the move was posted and not just
        // stored.
        const std::vector<fw::GuiEvent> posted = Drain();
        EXPECT_TRUE(std::any_of(posted.begin(), posted.end(), [](const fw::GuiEvent& e) {
            return e.type == fw::kEventPointerMove && e.code == uint16_t(fw::App().lastPointer[0]) &&
                   e.extra == uint16_t(fw::App().lastPointer[1]);
        }));
        view->OnKeyUp(fw::kKeyEnter);
        // The first Enter fixes the corner and moves the pointer 8 px both ways, so pressing Enter
        // twice without a move gives a box at the smallest size that counts.
        EXPECT_EQ(view->pointer[0], cx + 8);
        EXPECT_EQ(view->pointer[1], cy + 8);
        view->pointer[0] = int16_t(cx + size);
        view->pointer[1] = int16_t(cy + size);
        view->OnKeyUp(fw::kKeyEnter);
        EXPECT_EQ(view->interactionMode, 0u);
        EXPECT_FALSE(Item(63)->flags & fw::kItemChecked);
        EXPECT_FALSE(fw::App().pointerShown);
        if (size < 8) {
            EXPECT_FLOAT_EQ(X.minimum, xMin);
            EXPECT_FLOAT_EQ(X.span, xSpan);
            EXPECT_FLOAT_EQ(Y.minimum, yMin);
        } else {
            // A box of 30 px keeps 30 / pixelLength of the old span. Two percent of that span
            // allows for whole pixels, and the test for 0 avoids a division by zero.
            EXPECT_NEAR(X.span, xSpan * float(size) / float(X.pixelLength == 0 ? 1 : X.pixelLength) * 1.0f,
                        xSpan * 0.02f);
            EXPECT_NE(Y.minimum, yMin);
        }
    }
}

// While dragged, the zoom box is an inverted frame: what lies inside it stays as drawn, each pixel of
// the frame is inverted once (its corners too).
TEST_F(FwGraphInput, TheZoomBoxIsAnInvertedFrameOverTheData) {
    Plot(100);
    const fw::GuiRect d = view->panes[0].dataRect;
    // Four pixels share a byte, two bits each, the leftmost in the top bits: x = 5 is in byte 1,
    // shifted down by 4.
    const auto pixel = [](int x, int y) {
        return (fw::FrameBuffer()[y * (fw::kLcdWidth / 4) + x / 4] >> (6 - 2 * (x % 4))) & 3;
    };
    // A copy, since the next drawing overwrites the frame buffer.
    const auto screen = [&] {
        std::vector<int> all;
        for (int y = 0; y < fw::kLcdHeight; ++y)
            for (int x = 0; x < fw::kLcdWidth; ++x) all.push_back(pixel(x, y));
        return all;
    };
    const auto at = [](const std::vector<int>& image, int x, int y) { return image[size_t(y * fw::kLcdWidth + x)]; };
    view->OnCommand(63, 0);
    // The pointer away from the box to be drawn, the data under the box as shown before it.
    view->OnPointerMove(int16_t(d.x + d.width - 4), int16_t(d.y + d.height - 4), 0);
    IdleUntilDone();
    const std::vector<int> before = screen();
    const int x0 = d.x + 10, y0 = d.y + 10, x1 = x0 + 60, y1 = y0 + 40;
    // Leaves room between the box with its crosshair and the place where the pointer was parked,
    // so the pointer's move does not disturb the pixels compared.
    ASSERT_LT(x1 + 12, d.x + d.width - 4);
    ASSERT_LT(y1 + 12, d.y + d.height - 4);
    // The corner is set directly because Enter would also move the pointer. Both the flag and the
    // mode bit are set, and the bit is added so that the zoom mode itself stays on.
    view->zoomCorner[0] = int16_t(x0);
    view->zoomCorner[1] = int16_t(y0);
    view->zoomCornerSet = true;
    view->interactionMode |= fw::kModeZoomCorner;
    view->OnPointerMove(int16_t(x1), int16_t(y1), 0);
    IdleUntilDone();
    const std::vector<int> after = screen();
    // Clear of the corner's square and the pointer's crosshair.
    int inverted = 0, kept = 0;
    // Inverting a two-bit level gives 3 minus it: 0 and 3 change places, as do 1 and 2. A pixel
    // inverted twice would be back at its old level and not be counted.
    for (int x = x0 + 4; x <= x1 - 12; ++x)
        for (int y : {y0, y1}) inverted += at(after, x, y) == 3 - at(before, x, y);
    for (int y = y0 + 4; y <= y1 - 12; ++y)
        for (int x : {x0, x1}) inverted += at(after, x, y) == 3 - at(before, x, y);
    for (int y = y0 + 4; y <= y1 - 12; ++y)
        for (int x = x0 + 4; x <= x1 - 12; ++x) kept += at(after, x, y) == at(before, x, y);
    // The margins leave 45 columns and 25 rows: 2 * 45 + 2 * 25 = 140 pixels of frame, and 45 * 25
    // = 1125 inside it.
    EXPECT_EQ(inverted, 2 * (x1 - 12 - x0 - 4 + 1) + 2 * (y1 - 12 - y0 - 4 + 1));
    EXPECT_EQ(kept, (x1 - 12 - x0 - 4 + 1) * (y1 - 12 - y0 - 4 + 1)) << "the data inside the box stays readable";
}

TEST_F(FwGraphInput, HeldRightAccelerates) {
    Plot(1000);
    // Cuts off the margin of autoscale at the last point, 9.99, and still shows all 1000 points;
    // the step sizes depend on that number.
    view->panes[0].xAxis->SetRange(0, 9.99f);
    fw::GraphCursor& a = view->panes[0].cursorA;
    view->PlaceCursor(a, 0);
    struct Hold {
        uint32_t ms, step;
    };
    // 1000 visible points: a fiftieth, from 2 s a twentieth, from 8 s a tenth.
    const Hold holds[] = {{150, 20}, {1999, 20}, {2000, 50}, {3000, 50}, {8000, 100}};
    for (const Hold& h : holds) {
        // The cursor is not put back between holds, so it travels 0, 20, 40, 90, 140, 240, and
        // each step is measured from where the last one ended.
        const uint32_t before = a.index;
        EXPECT_TRUE(view->OnKeyHeld(fw::kKeyRight, h.ms));
        EXPECT_EQ(a.index - before, h.step) << h.ms;
    }
    view->PlaceCursor(a, 990);
    view->OnKeyHeld(fw::kKeyRight, 3000);
    EXPECT_EQ(a.index, 999u) << "stops at the last point";
    // 5 minus 50 must stop at the first point and not wrap around to a huge index.
    view->PlaceCursor(a, 5);
    view->OnKeyHeld(fw::kKeyLeft, 3000);
    EXPECT_EQ(a.index, 0u);
}

TEST_F(FwGraphInput, CursorKeys) {
    Plot(100);
    fw::GraphCursor& a = view->panes[0].cursorA;
    view->PlaceCursor(a, 0);
    view->OnKeyDown(fw::kKeyLeft, 0);
    EXPECT_EQ(a.index, 0u);
    view->OnKeyDown(fw::kKeyRight, 0);
    EXPECT_EQ(a.index, 1u);
    // Down jumps to the last point, where Right has no further effect; Up goes to the first
    // visible point, which need not be the first of the run.
    view->OnKeyDown(fw::kKeyDown, 0);
    EXPECT_EQ(a.index, 99u);
    view->OnKeyDown(fw::kKeyRight, 0);
    EXPECT_EQ(a.index, 99u);
    view->OnKeyDown(fw::kKeyUp, 0);
    EXPECT_EQ(a.index, view->VisibleRange(view->panes[0]).first);
}

TEST_F(FwGraphInput, EscHeldStepsThroughShownNotes) {
    Plot(100);
    view->BindRunNotes(0, true);
    for (uint32_t at : {10u, 30u, 50u}) {
        auto* n = new fw::DataNote(at, float(at) / 100.0f, float(at));
        view->panes[0].runNotes->AddNote(at, n);
        n->SetFlag(at == 30 ? 0 : 1);  // the note at 30 keeps its text collapsed
    }
    IdleUntilDone();
    fw::GraphCursor& a = view->panes[0].cursorA;
    view->PlaceCursor(a, 0);
    // The view looks up in the application whether Esc is held; the key call itself carries only
    // Right or Left.
    fw::App().keysDown[fw::kKeyEsc] = 1;
    // From 10 the next step skips the collapsed note at 30 and lands on 50, where a further press
    // stays.
    const uint32_t expected[] = {10, 50, 50};
    for (uint32_t at : expected) {
        view->OnKeyDown(fw::kKeyRight, 0);
        EXPECT_EQ(a.index, at);
        EXPECT_EQ(view->interactionMode, fw::kModeNoteSteps);
    }
    view->OnKeyDown(fw::kKeyLeft, 0);
    EXPECT_EQ(a.index, 10u);
    fw::App().keysDown[fw::kKeyEsc] = 0;
    // The mode lasts as long as Esc is held and ends with its release, not with the last arrow
    // key.
    view->OnKeyUp(fw::kKeyEsc);
    EXPECT_EQ(view->interactionMode, 0u);
}

TEST_F(FwGraphInput, DraggingBSwapsTheCursors) {
    Plot(100);
    view->OnCommand(fw::kToolStatistics, 0);
    fw::GraphPane& p = view->panes[0];
    view->PlaceCursor(p.cursorA, 10);
    view->PlaceCursor(p.cursorB, 50);
    const int bx = p.xAxis->ValueToPixel(p.cursorB.x), by = p.yAxis->ValueToPixel(p.cursorB.y);
    // 38 is the hit code of cursor B; the press takes hold of B only if nothing else lies above it
    // here.
    ASSERT_EQ(view->HitTest(bx, by), 38);
    view->OnPointerDown(int16_t(bx), int16_t(by), 1);
    EXPECT_EQ(view->interactionMode, fw::kModeDragB);
    const int to = p.xAxis->ValueToPixel(0.8f);
    view->OnPointerMove(int16_t(to), int16_t(by), 1);
    view->OnPointerUp(int16_t(to), int16_t(by));
    EXPECT_EQ(view->interactionMode, 0u);
    // The cursor being dragged takes over the role of A, and the former A at index 10 becomes B.
    // The expected index is asked of the view, because a whole pixel need not fall on the point at
    // 0.8.
    EXPECT_EQ(p.cursorA.index, view->NearestPointIndex(to, by)) << "the dragged cursor is A";
    EXPECT_EQ(p.cursorB.index, 10u);
}

TEST_F(FwGraphInput, ChordsActAsCommands) {
    Plot(100);
    view->OnCommand(fw::kToolStatistics, 0);
    fw::GraphPane& p = view->panes[0];
    view->PlaceCursor(p.cursorA, 10);
    view->PlaceCursor(p.cursorB, 50);
    // Backspace swaps the two cursors. With Esc as the second key the chord is not taken and
    // reports false.
    EXPECT_TRUE(view->OnKeyChord(fw::kKeyBackspace, 0, 0));
    EXPECT_EQ(p.cursorA.index, 50u);
    EXPECT_EQ(p.cursorB.index, 10u);
    EXPECT_FALSE(view->OnKeyChord(fw::kKeyBackspace, fw::kKeyEsc, 0));
}

TEST_F(FwGraphInput, NoteDragStartsBeyondFivePixels) {
    Plot(100);
    view->BindRunNotes(0, true);
    auto* note = new fw::DataNote(40, 0.4f, 40);
    view->panes[0].runNotes->AddNote(40, note);
    IdleUntilDone();
    fw::GraphNoteMarker* m = view->FindNoteMarker(fw::NoteMarkerKey(0, note->number()));
    ASSERT_NE(m, nullptr);
    // Set by hand, so that the press below finds the marker.
    m->visible = true;
    const int16_t x = int16_t(m->x + 2), y = int16_t(m->y - 4);
    // Five pixels are still a tap with a slight slip; the sixth turns it into a drag of the note.
    for (int d : {5, 6}) {
        // Moved away again before each press, so that index 40 proves the press brought it to the
        // note.
        view->PlaceCursor(view->active->cursorA, 0);
        view->OnPointerDown(x, y, 1);
        EXPECT_EQ(view->active->cursorA.index, 40u) << "cursor A goes to the note";
        view->OnPointerMove(int16_t(x + d), y, 1);
        EXPECT_EQ(view->interactionMode, d > 5 ? fw::kModeMoveNote : 0u) << d;
        EXPECT_EQ(view->movingMarker, d > 5 ? m : nullptr);
        view->OnPointerUp(int16_t(x + d), y);
        // Discards what a tap has queued, so that it cannot reach the next pass.
        Drain();
    }
}

// A marker on the point where cursor A stands (where a first tap on it put the cursor) opens its menu when
// tapped again; the cursor's icon below the marker still drags the cursor.
TEST_F(FwGraphInput, ATapOnAMarkerUnderCursorAOpensItsMenu) {
    Plot(100);
    view->BindRunNotes(0, true);
    auto* note = new fw::DataNote(40, 0.4f, 40);
    view->panes[0].runNotes->AddNote(40, note);
    IdleUntilDone();
    fw::GraphNoteMarker* m = view->FindNoteMarker(fw::NoteMarkerKey(0, note->number()));
    ASSERT_NE(m, nullptr);
    m->visible = true;
    fw::GraphPane& p = *view->active;
    view->PlaceCursor(p.cursorA, 40);
    ASSERT_TRUE(p.cursorA.visible);
    const int16_t x = int16_t(m->x + 2), y = int16_t(m->y - 4);
    // Marker and cursor overlap at this spot, and the marker has to win; otherwise a second tap
    // would just grab the cursor.
    EXPECT_EQ(view->HitTest(x, y), m->key);
    // Emptied before the tap, so that the command found below comes from it.
    Drain();
    view->OnPointerDown(x, y, 1);
    view->OnPointerUp(x, y);
    const std::vector<fw::GuiEvent> posted = Drain();
    EXPECT_NE(std::find(posted.begin(), posted.end(), fw::GuiEvent{fw::kEventCommand, m->key, 0}), posted.end())
        << "the marker's command (its menu)";
    EXPECT_EQ(view->interactionMode, 0u);
    // Below the point only the cursor is there.
    EXPECT_EQ(view->HitTest(x, int16_t(m->y + 5)), 37);
    view->OnPointerDown(x, int16_t(m->y + 5), 1);
    EXPECT_EQ(view->interactionMode, fw::kModeDragA);
    view->OnPointerUp(x, int16_t(m->y + 5));
}

TEST_F(FwGraphInput, PointerIconsByRegion) {
    Plot(100);
    view->OnCommand(fw::kToolTrigger, 0);
    view->stopCondition = fw::kStopAtValue;
    view->stopValue = 0.5f;
    const fw::GraphPane& p = view->panes[0];
    const fw::GraphAxis& X = *p.xAxis;
    const fw::GraphAxis& Y = *p.yAxis;
    const fw::GuiRect trigger = view->TriggerMarkRect(), stop = view->StopMarkRect();
    const fw::GuiRect label = base.children.FindById(fw::kLabelYTitle)->rect;
    struct Case {
        const char* name;
        int x, y;
        uint16_t hit, icon;
    };
    // The lower end of the Y axis, below which the labels of X begin.
    const int bottom = Y.pixelStart + Y.pixelLength;
    const Case cases[] = {
        {"data", X.pixelStart + 100, Y.pixelStart + 30, 32, 1203},
        {"X labels", X.pixelStart + 100, bottom + 3, 34, 1205},
        {"Y labels", X.pixelStart - 5, Y.pixelStart + 60, 35, 1204},
        {"trigger mark", trigger.x + 8, trigger.y + 8, 39, 1207},
        {"stop mark", stop.x + 8, stop.y + 8, 40, 1209},
        {"label", label.x + 1, label.y + 1, fw::kLabelYTitle, 1206},
        {"nothing", 1, base.GetClientRect().height - 1, 31, 1201},
    };
    for (const Case& c : cases) {
        // Regions overlap the data area, the two marks above all, so each row also fixes which one
        // wins at its point.
        EXPECT_EQ(view->HitTest(c.x, c.y), c.hit) << c.name;
        EXPECT_EQ(view->UpdatePointerIcon(c.x, c.y), c.icon) << c.name;
        EXPECT_EQ(fw::App().pointerIcon, c.icon) << c.name;
    }
    // In a zoom the data area is the crosshair's.
    view->OnCommand(63, 0);
    // The same point showed 1203 before: the mode, not just the region, decides the icon.
    EXPECT_EQ(view->UpdatePointerIcon(X.pixelStart + 100, Y.pixelStart + 30), 1208);
    view->OnCommand(63, 0);
}

// ---- notes

class FwGraphNotesMenu : public GraphInputTest {
protected:
    // Binds the notes of the run on first use and keeps them afterwards, so several notes land in
    // one set. The coordinates follow the points of Plot.
    fw::DataNote* AddNote(uint32_t index, uint8_t flag) {
        if (!view->panes[0].runNotes) view->BindRunNotes(0, true);
        auto* n = new fw::DataNote(index, float(index) / 100.0f, float(index));
        view->panes[0].runNotes->AddNote(index, n);
        n->SetFlag(flag);
        return n;
    }
    // Looked up anew for each use by pane and note number, so no test holds on to a marker across
    // a change.
    fw::GraphNoteMarker* MarkerOf(fw::DataNote* n) { return view->FindNoteMarker(fw::NoteMarkerKey(0, n->number())); }
};

TEST_F(FwGraphNotesMenu, MenuRowsFollowTheTextStates) {
    Plot(100);
    fw::DataNote* shown = AddNote(10, 1);
    fw::DataNote* collapsed = AddNote(20, 0);
    auto commands = [&] {
        fw::GuiStringList rows;
        view->AddNoteMenuItems(MarkerOf(shown), rows);
        std::vector<intptr_t> out;
        for (int i = 0; i < rows.GetCount(); ++i) out.push_back(rows.GetRowValue(i, 1));
        return out;
    };
    // One text is shown and one collapsed, so both hiding (79) and showing (78) make sense. Once
    // both are shown, 78 drops out; with the view not shown, both go.
    EXPECT_EQ(commands(), (std::vector<intptr_t>{77, 79, 78, 80}));
    collapsed->SetFlag(1);
    EXPECT_EQ(commands(), (std::vector<intptr_t>{77, 79, 80}));
    // Hide All Text, then only Show All Text is offered.
    EXPECT_TRUE(view->OnNoteMenuCommand(MarkerOf(shown), 79, true));
    EXPECT_EQ(shown->flag(), 0);
    EXPECT_EQ(collapsed->flag(), 0);
    EXPECT_EQ(commands(), (std::vector<intptr_t>{77, 78, 80}));
    view->shown = false;
    EXPECT_EQ(commands(), (std::vector<intptr_t>{77, 80}));
}

TEST_F(FwGraphNotesMenu, DeleteAllAsksAndNoKeepsTheNotes) {
    Plot(100);
    fw::DataNote* a = AddNote(10, 0);
    AddNote(20, 0);
    std::u16string asked;
    bool handled = false;
    // Esc declines. The command still reports true, since asking the question already handled it.
    asked = Answer(fw::kKeyEsc, [&] { handled = view->OnNoteMenuCommand(MarkerOf(a), 80, true); });
    EXPECT_EQ(asked, u"Are you sure you want to delete all notes for this run?");
    EXPECT_TRUE(handled);
    EXPECT_EQ(view->panes[0].runNotes->Notes().size(), 2u);
    Answer(fw::kKeyEnter, [&] { handled = view->OnNoteMenuCommand(MarkerOf(a), 80, true); });
    EXPECT_TRUE(handled);
    EXPECT_TRUE(view->panes[0].runNotes->Notes().empty());
    // The markers have to go with their notes, or the pane would keep marks for notes that no
    // longer exist.
    EXPECT_TRUE(view->panes[0].noteMarkers.empty());
}

TEST_F(FwGraphNotesMenu, MovesRefuseAnOccupiedPoint) {
    Plot(100);
    fw::DataNote* a = AddNote(10, 0);
    AddNote(20, 0);
    fw::GraphPane& p = view->panes[0];
    struct Case {
        const char* name;
        uint32_t to;
        const char16_t* message;
        uint32_t at;
    };
    // The rows act on one note in turn. The free point comes last because it is the one that moves
    // the note from 10.
    const Case cases[] = {
        {"occupied", 20, u"Two notes cannot occupy the same data point.", 10},
        {"own point", 10, u"", 10},
        {"free", 30, u"", 30},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(view->OnNoteMenuCommand(MarkerOf(a), 77, true)) << c.name;
        EXPECT_EQ(view->interactionMode, fw::kModeMoveNote) << c.name;
        EXPECT_TRUE(p.noteCursor.visible);
        // Stands in for steering with the arrow keys; Enter then tries to set the note down here.
        view->PlaceCursor(p.noteCursor, c.to);
        const std::u16string said = Answer(fw::kKeyEnter, [&] { view->OnKeyUp(fw::kKeyEnter); });
        EXPECT_EQ(said, c.message) << c.name;
        EXPECT_EQ(a->key(), c.at) << c.name;
        // The move ends either way: after a refusal the note is back at its point and the user
        // must start again.
        EXPECT_EQ(view->interactionMode, 0u) << c.name;
        EXPECT_FALSE(p.noteCursor.visible) << c.name;
        EXPECT_EQ(view->movingMarker, nullptr) << c.name;
    }
}

TEST_F(FwGraphNotesMenu, CoordinateMarkerDialog) {
    Plot(100);
    fw::GraphPane& p = view->panes[0];
    p.markerCursor.x = 0.25f;
    p.markerCursor.y = 7;
    // Cancelling leaves both the coordinates and the tool as they were, so no marker appears.
    EXPECT_EQ(Answer(fw::kKeyEsc, [&] { view->OnCommand(fw::kToolCoordinateMarker, 0); }), u"Coordinate Marker");
    EXPECT_FLOAT_EQ(p.markerCursor.x, 0.25f);
    EXPECT_FLOAT_EQ(p.markerCursor.y, 7);
    EXPECT_EQ(p.tool, fw::kToolNone);

    // OK: the Y row set to 12 by typing, then the tool is chosen; again puts it away without a dialog.
    host.onIdle = [&] {
        fw::GuiWindow* w = fw::CurrentWindow();
        if (!w || w == &base) return true;
        auto* d = dynamic_cast<fw::CoordinateMarkerDialog*>(w);
        // Writes the value straight into the dialog; X is left alone and must come through as
        // 0.25.
        if (d) d->y = 12;
        Press(fw::kKeyMenu1);
        return false;
    };
    view->OnCommand(fw::kToolCoordinateMarker, 0);
    host.onIdle = nullptr;
    Drain();
    EXPECT_EQ(p.tool, fw::kToolCoordinateMarker);
    EXPECT_EQ(p.markerCursor.index, 0u);
    EXPECT_FLOAT_EQ(p.markerCursor.x, 0.25f);
    EXPECT_FLOAT_EQ(p.markerCursor.y, 12);
    // With the tool already chosen the command puts it away, and the empty answer shows that no
    // dialog asked first.
    EXPECT_EQ(Answer(fw::kKeyEsc, [&] { view->OnCommand(fw::kToolCoordinateMarker, 0); }), u"");
    EXPECT_EQ(p.tool, fw::kToolNone);
}

// The marker's menu as it opens: each row's picture beside its text (its own items, then the page's).
TEST_F(FwGraphNotesMenu, TheMarkerMenuShowsAPictureOnEveryRow) {
    Plot(100);
    fw::DataNote* a = AddNote(10, 1);
    a->SetSoundFile(fw::WString(u"Note1.wav"));
    AddNote(20, 0);
    // Without this flag the test would pass even if no menu opened, as the picture is compared
    // inside the hook.
    bool seen = false;
    host.onIdle = [&] {
        if (!dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow())) return true;
        seen = true;
        EXPECT_TRUE(GraphMatches("note_menu"));
        Press(fw::kKeyEsc);
        return false;
    };
    // A marker's key doubles as a command number, the same one a tap on the marker posts.
    view->OnCommand(MarkerOf(a)->key, 0);
    host.onIdle = nullptr;
    Drain();
    EXPECT_TRUE(seen);
}

TEST_F(FwGraphNotesMenu, NoteKeyOpensTheMarkerMenuAndItsEditor) {
    Plot(100);
    fw::DataNote* a = AddNote(10, 0);
    a->SetText(fw::WString(u"first"));
    std::vector<std::u16string> windows;
    // The menu's first row is "Edit Note...": Enter chooses it; the editor that opens is cancelled.
    host.onIdle = [&] {
        fw::GuiWindow* w = fw::CurrentWindow();
        if (!w || w == &base) return true;
        // Tells the two windows apart by type; whatever is not the editor is taken for the menu.
        const bool editor = dynamic_cast<fw::NoteEditorPopup*>(w) != nullptr;
        windows.push_back(editor ? u"editor" : u"menu");
        Press(editor ? fw::kKeyEsc : fw::kKeyEnter);
        return !editor;
    };
    EXPECT_TRUE(view->OnCommand(MarkerOf(a)->key, 0));
    host.onIdle = nullptr;
    Drain();
    // The hook may meet a window more than once, so the checks use the first and last entries and
    // not an exact count.
    ASSERT_GE(windows.size(), 2u);
    EXPECT_EQ(windows.front(), u"menu");
    EXPECT_EQ(windows.back(), u"editor");
    // Cancelling the editor must leave the text as it was.
    EXPECT_EQ(a->text().ToUtf8(), "first");
}

}  // namespace
