// Application windows by registered type: the back/forward history, kept and released windows, a window
// that refuses to go, unregistered types, and the shortcuts that switch and then call the application.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "acquisition/link/QXSensorDatabase.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// A small application window that counts what happens to it.
class AppWin : public GuiWindow {
public:
    // Shared by all windows: constructors add one and destructors take one away, so the tests can
    // tell a window that was kept from one that was destroyed without touching a pointer that may
    // be gone.
    static inline int alive = 0;
    uint16_t type = 0;
    bool refuseHide = false;
    int samplingStarted = 0;
    DigitsRange shownRange;
    AppWin() { ++alive; }
    ~AppWin() override { --alive; }
    // Returning false here is how a window refuses to go; SwitchToApp then fails and leaves it on
    // screen.
    bool OnDeactivate() override { return !refuseHide; }
    void OnSamplingStarted() override { ++samplingStarted; }
};

// One plain function is generated per type, so its address can be stored as the create hook, and
// the window carries T for ShownType to read back.
template <uint16_t T>
GuiWindow* Make() {
    auto* w = new AppWin;
    w->type = T;
    return w;
}

// The cast is unchecked, so the window must come from Make. A PopupWindow is not an AppWin and
// must not be passed here.
AppWin* AsApp(GuiWindow* w) { return static_cast<AppWin*>(w); }

// Answers the questions the switching code asks from plain fields, so a test can change mode
// halfway, and counts the requests to mark the experiment as modified.
class Apps : public AppSwitching {
public:
    bool connected = false, sampling = false;
    int modifiedMarks = 0;

protected:
    bool IsConnectedMode() const override { return connected; }
    bool IsSamplingActive() const override { return sampling; }
    void MarkExperimentModified() override { ++modifiedMarks; }
};

class FwAppCore : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        AppWin::alive = 0;
        Register<kAppHome>();
        Register<kAppGraph>();
        Register<kAppTable>();
        Register<kAppDigits>();
        Register<kAppMeter>();
        Register<kAppCalculator>();
        Register<kAppStopwatch>();
        Register<kAppSettings>();
        Register<kAppSensors>();
        Register<kAppTiming>();
        Register<kAppDataFiles>();
        Register<kAppNotes>();
        Register<kAppConnected>();
        // Output (12) stays unregistered: its window cannot be made.
    }
    void TearDown() override {
        GuiWindow* current = CurrentWindow();
        // The shown window is fetched first and deleted separately below, which relies on
        // DropKeptWindows leaving it alive even when it is of a kept type.
        apps.DropKeptWindows();
        if (current) {
            // The shown window may also be in the kept list, so the list is emptied before the
            // delete to leave no pointer to a freed window behind.
            apps.ForgetKeptWindows();
            delete current;
        }
        EXPECT_EQ(AppWin::alive, 0) << "no window outlives the test";
        UiTest::TearDown();
    }
    // Only create is filled in; the other hooks stay as passed. A test can therefore register a
    // type again with extra hooks and give nullptr for create.
    template <uint16_t T>
    static void Register(AppWindowClass cls = {}) {
        cls.create = &Make<T>;
        RegisterAppWindow(T, cls);
    }
    // Gives 0 when no window is current. Valid only while the current window is an AppWin, so the
    // popup test compares pointers instead.
    uint16_t ShownType() const {
        GuiWindow* w = CurrentWindow();
        return w ? AsApp(w)->type : 0;
    }
    Apps apps;
};

// Steps 15 and 16 are back and forward, not windows. Take 1, 2, 3, 15, 15, 16: Home is not
// recorded, going from 2 to 3 makes back {2}, the first 15 shows 2 with forward {3}, the second
// finds back empty and does nothing, and 16 shows 3 again with back {2} and forward empty.
TEST_F(FwAppCore, HistoryWalksBackAndForwardWithoutHome) {
    const struct {
        const char* name;
        std::vector<uint16_t> steps;
        int current;
        // The most recently left type is at the end of back, as {2, 3} in the Home case shows.
        std::vector<int> back, forward;
    } cases[] = {
        {"back from Home to Table leaves forward empty", {1, 2, 3, 1, 15}, 3, {2}, {}},
        {"back, back stops at Graph; forward shows Table", {1, 2, 3, 15, 15, 16}, 3, {2}, {}},
        {"the first back shows Graph, the second does nothing", {1, 2, 3, 15, 15}, 2, {}, {3}},
        {"the shown type changes nothing", {2, 3, 3}, 3, {2}, {}},
        {"a new application after back clears forward", {2, 3, 15, 5}, 5, {2}, {}},
        {"Home never enters the history", {1, 2, 1, 3, 1}, 1, {2, 3}, {}},
        {"forward with nothing ahead does nothing", {2, 3, 16}, 3, {2}, {}},
    };
    for (const auto& c : cases) {
        // A new object per case starts with empty histories. TearDown only clears the fixture's
        // own apps, so each case has to release its windows itself before the next one begins.
        Apps a;
        for (uint16_t t : c.steps) a.SwitchToApp(t);
        EXPECT_EQ(a.currentAppType, c.current) << c.name;
        EXPECT_EQ(int(ShownType()), c.current) << c.name;
        EXPECT_EQ(a.backHistory, c.back) << c.name;
        EXPECT_EQ(a.forwardHistory, c.forward) << c.name;
        a.DropKeptWindows();
        delete CurrentWindow();
        a.ForgetKeptWindows();
    }
}

TEST_F(FwAppCore, ShownTypeKeepsItsWindow) {
    ASSERT_TRUE(apps.SwitchToApp(kAppSettings));
    GuiWindow* settings = CurrentWindow();
    EXPECT_TRUE(apps.SwitchToApp(kAppSettings));
    EXPECT_EQ(CurrentWindow(), settings) << "no second window for the type already shown";
    // The pointer check alone would miss an extra window created and left unshown; the count rules
    // that out.
    EXPECT_EQ(AppWin::alive, 1);
}

TEST_F(FwAppCore, WindowsWithStateAreKeptOthersDestroyed) {
    ASSERT_TRUE(apps.SwitchToApp(kAppGraph));
    GuiWindow* graph = CurrentWindow();
    // State alone is enough to keep the window; the experiment is marked only once SetModified is
    // used further down.
    graph->SetSaveState(true);
    EXPECT_EQ(graph->rect.y, LoggerApp::StatusBarHeight()) << "between the bars";
    EXPECT_EQ(graph->rect.height, 240 - LoggerApp::StatusBarHeight() - SoftKeyBar::GetHeight());

    ASSERT_TRUE(apps.SwitchToApp(kAppSettings));
    EXPECT_EQ(apps.KeptWindow(kAppGraph), graph) << "Graph with state stays";
    EXPECT_EQ(apps.modifiedMarks, 0) << "its state did not change";
    ASSERT_TRUE(apps.SwitchToApp(kAppGraph));
    EXPECT_EQ(CurrentWindow(), graph) << "the same window on the next visit";
    EXPECT_EQ(AppWin::alive, 1) << "leaving Settings destroyed it";

    graph->SetModified(true);
    ASSERT_TRUE(apps.SwitchToApp(kAppTable));
    EXPECT_EQ(apps.modifiedMarks, 1) << "leaving a changed window marks the experiment";
    GuiWindow* table = CurrentWindow();
    ASSERT_TRUE(apps.SwitchToApp(kAppHome));
    EXPECT_EQ(apps.KeptWindow(kAppTable), nullptr) << "a kept type without state is released";
    EXPECT_NE(CurrentWindow(), table);
    // The two are the kept Graph and the shown Home; Table is gone.
    EXPECT_EQ(AppWin::alive, 2);
}

// The change is reported through the experiment mark before the window goes, since Settings is not
// a kept type and is destroyed even with state. The one window left is Home.
TEST_F(FwAppCore, NotKeptWindowWithStateIsNotLost) {
    ASSERT_TRUE(apps.SwitchToApp(kAppSettings));
    CurrentWindow()->SetModified(true);
    ASSERT_TRUE(apps.SwitchToApp(kAppHome));
    EXPECT_EQ(apps.modifiedMarks, 1);
    EXPECT_EQ(AppWin::alive, 1) << "nothing could reach it again, so it went";
}

TEST_F(FwAppCore, RefusedHideKeepsTheScreen) {
    ASSERT_TRUE(apps.SwitchToApp(kAppGraph));
    ASSERT_TRUE(apps.SwitchToApp(kAppTable));
    AppWin* table = AsApp(CurrentWindow());
    table->refuseHide = true;
    EXPECT_FALSE(apps.SwitchToApp(kAppMeter));
    EXPECT_EQ(CurrentWindow(), table);
    EXPECT_TRUE(table->visible);
    // The refusal also leaves the current type alone, unlike a target outside the table, which is
    // recorded even though the switch fails.
    EXPECT_EQ(apps.currentAppType, kAppTable);
    table->refuseHide = false;
}

TEST_F(FwAppCore, NoSwitchUnderAPopup) {
    ASSERT_TRUE(apps.SwitchToApp(kAppGraph));
    GuiWindow* graph = CurrentWindow();
    PopupWindow popup(u"Busy", 0, kButtonOk);
    // The popup becomes the current window and lives on this test's stack, so a switch that hid or
    // freed the current window would hit it instead of Graph.
    ASSERT_TRUE(popup.Create({0, 100, 320, 60}, true));
    popup.Show();
    EXPECT_FALSE(apps.SwitchToApp(kAppTable)) << "a timing set-up asked for from an idle pass under a popup";
    EXPECT_EQ(CurrentWindow(), &popup) << "the popup is neither hidden nor freed";
    EXPECT_EQ(apps.currentAppType, kAppGraph);
    EXPECT_TRUE(apps.backHistory.empty());
    popup.EndModal(kButtonOk);
    EXPECT_EQ(CurrentWindow(), graph);
    Drain();
}

// The old window is already released when creation fails, so the screen ends up empty and the
// current type still moves to the requested one.
TEST_F(FwAppCore, UnregisteredTypeShowsNothingAndReleasesTheOld) {
    ASSERT_TRUE(apps.SwitchToApp(kAppSettings));
    EXPECT_FALSE(apps.SwitchToApp(kAppOutput));
    EXPECT_EQ(CurrentWindow(), nullptr);
    EXPECT_EQ(apps.currentAppType, kAppOutput);
    EXPECT_EQ(AppWin::alive, 0);
    EXPECT_EQ(apps.CreateAppWindow(kAppOutput), nullptr);
    EXPECT_EQ(apps.CreateAppWindow(17), nullptr);
    EXPECT_EQ(apps.CreateOtherAppWindow(kAppGraph), nullptr) << "Graph is not among the others";
}

TEST_F(FwAppCore, TargetsOutsideTheTableKeepTheOldWindow) {
    ASSERT_TRUE(apps.SwitchToApp(kAppGraph));
    GuiWindow* graph = CurrentWindow();
    EXPECT_FALSE(apps.SwitchToApp(17));
    EXPECT_EQ(CurrentWindow(), graph);
    // The number is recorded although Graph stays on screen, so the current type and the shown
    // window differ here.
    EXPECT_EQ(apps.currentAppType, 17);
}

TEST_F(FwAppCore, ConnectedModeTakesOnlyTheConnectedScreen) {
    ASSERT_TRUE(apps.SwitchToApp(kAppGraph));
    apps.connected = true;
    EXPECT_FALSE(apps.SwitchToApp(kAppHome));
    EXPECT_EQ(ShownType(), kAppGraph);
    EXPECT_TRUE(apps.SwitchToApp(kAppConnected));
    EXPECT_EQ(ShownType(), kAppConnected);
    apps.connected = false;
    EXPECT_TRUE(apps.SwitchToApp(kAppHome));
    // Graph appears once, although two switches were tried from it; the refused one left no entry.
    EXPECT_EQ(apps.backHistory, (std::vector<int>{kAppGraph})) << "the connected screen is not remembered";
}

TEST_F(FwAppCore, NewWindowJoinsARunningSampling) {
    apps.sampling = true;
    ASSERT_TRUE(apps.SwitchToApp(kAppTable));
    EXPECT_EQ(AsApp(CurrentWindow())->samplingStarted, 1);
}

TEST_F(FwAppCore, CollectsKeptWindowsInOrderThenTheCurrent) {
    // Deliberately not in the order expected below, so the result must come from a fixed visiting
    // order and not from the order of creation.
    const uint16_t made[] = {kAppMeter,  kAppStopwatch, kAppOutput, kAppCalculator, kAppNotes,
                             kAppDigits, kAppTable,     kAppGraph,  kAppDataFiles};
    Register<kAppOutput>();
    for (uint16_t t : made) ASSERT_NE(apps.EnsureKeptWindow(t), nullptr) << t;
    EXPECT_EQ(apps.EnsureKeptWindow(kAppSettings), nullptr) << "Settings is not kept";
    ASSERT_TRUE(apps.SwitchToApp(kAppSettings));
    std::vector<GuiWindow*> got;
    apps.CollectAppWindows(got);
    std::vector<uint16_t> types;
    for (GuiWindow* w : got) types.push_back(AsApp(w)->type);
    // Eight kept windows come first, then the shown Settings (8), which is not a kept type.
    EXPECT_EQ(types, (std::vector<uint16_t>{2, 3, 4, 13, 6, 12, 7, 5, 8})) << "Data Files is not visited";

    ASSERT_TRUE(apps.SwitchToApp(kAppGraph));
    got.clear();
    apps.CollectAppWindows(got);
    // Settings was destroyed on leaving and Graph is already among the eight kept windows, so nine
    // becomes eight.
    EXPECT_EQ(got.size(), 8u) << "the current Graph is listed once";
}

TEST_F(FwAppCore, ShortcutsSwitchThenCallTheApplication) {
    // Static so that the hook can read it without a capture.
    static int setupAnswer = 0;
    Register<kAppTiming>({nullptr, nullptr, nullptr, [](GuiWindow*, int arg) { return setupAnswer + arg; }, nullptr});
    Register<kAppDigits>(
        {nullptr, [](GuiWindow* w, const DigitsRange& r) { AsApp(w)->shownRange = r; }, nullptr, nullptr, nullptr});
    Register<kAppGraph>(
        {nullptr, nullptr, nullptr, nullptr, [](GuiWindow* w) { return AsApp(w)->samplingStarted > 0; }});

    // Answers 12 and 13 return to Home, while 5 leaves the Timing window up. The argument is 0, so
    // the hook's sum is the bare answer.
    const struct {
        int answer;
        uint16_t endsOn;
    } setups[] = {{12, kAppHome}, {13, kAppHome}, {5, kAppTiming}};
    for (const auto& s : setups) {
        setupAnswer = s.answer;
        EXPECT_EQ(apps.RunTimingSetup(0), s.answer);
        EXPECT_EQ(ShownType(), s.endsOn) << s.answer;
    }

    // The source is a made-up address that is only copied and compared; nothing on this path may
    // dereference it.
    const DigitsRange range{reinterpret_cast<LoggerDataSource*>(0x10), nullptr};
    apps.ShowDigits(range);
    ASSERT_EQ(ShownType(), kAppDigits);
    EXPECT_EQ(AsApp(CurrentWindow())->shownRange, range);

    apps.ShowCalculator();
    EXPECT_EQ(ShownType(), kAppCalculator);

    EXPECT_FALSE(apps.IsGraphViewActive()) << "no Graph window yet";
    // Creates Graph without showing it, so Calculator stays current. The answer then follows the
    // hook alone: false while samplingStarted is 0, true once it is set by hand.
    GuiWindow* graph = apps.EnsureKeptWindow(kAppGraph);
    EXPECT_FALSE(apps.IsGraphViewActive());
    AsApp(graph)->samplingStarted = 1;
    EXPECT_TRUE(apps.IsGraphViewActive());
}

TEST_F(FwAppCore, SensorsChooseWhenTheRequestIsUnknown) {
    static int selections = 0;
    // The return type is spelled out because a bare nullptr would otherwise give the lambda the
    // wrong type. The hook returns nothing, so the counter is what proves the user was asked.
    Register<kAppSensors>({nullptr, nullptr,
                           [](GuiWindow*) -> std::unique_ptr<QXSensor> {
                               ++selections;
                               return nullptr;
                           },
                           nullptr, nullptr});
    EXPECT_EQ(apps.OpenSensorsApp(0), nullptr);
    EXPECT_EQ(ShownType(), kAppSensors);
    EXPECT_EQ(apps.OpenSensorsApp(4242), nullptr) << "no classic database: the user is asked";
    // The second request asks again even though the Sensors window was already showing.
    EXPECT_EQ(selections, 2);
}

}  // namespace
