// The application object's own handling: Home with its hot keys, contrast and back light, Start/Stop and
// the sensor manager, chords typed as characters, the start-up event's snapshot question, the idle
// power-off and power requests; and the whole firmware booted headless, its settings kept over a restart.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "fw/measurement/signal_generator.h"
#include "fw/ui/popup.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/app.h"
#include "fw/ui/settings.h"
#include "fw/ui/status_bar.h"
#include "platform/context.h"
#include "testsupport/TempFolder.h"
#include "measurement_fixture.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

// The sensor manager as far as Start/Stop reaches it.
class FakeSensors : public SamplingControl {
public:
    // Zero lets StartSampling succeed and raise the shared samplingActive flag, as a real start
    // would; another value is returned with the flag untouched.
    int startResult = 0;
    int starts = 0, stops = 0, processed = 0, polls = 0;
    bool slow = false;
    int StartSampling() override {
        ++starts;
        if (startResult == 0) Sampling().samplingActive.store(1);
        return startResult;
    }
    void StopSampling() override {
        ++stops;
        Sampling().samplingActive.store(0);
    }
    void ProcessSampling() override { ++processed; }
    void Poll() override { ++polls; }
    bool IsSlowMode() override { return slow; }
    int SamplingMode() override { return 1; }
    uint16_t CurrentRun() override { return 1; }
    // The number of sensors reported as plugged in; the display tests set it for each case.
    int active = 1;
    int ActiveSensorCount() override { return active; }
    void CloseRunState() override {}
    void SnapshotAll() override {}
    void StoreAll() override {}
};

// Every test starts a fresh firmware: the application object, its settings and the registered windows.
struct FreshFirmware {
    platform::ProcessContext context;
};

// FreshFirmware comes first among the bases, so its context is built before the UI fixture and
// destroyed after it.
class FwAppCoreEvents : public FreshFirmware, public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto* menu = new GuiMenu;
        menu->AddItem(50, u"Own");
        ShowBase(menu);
        // Showing the base window posts events such as the repaint; they are removed here so that
        // a test sees only its own.
        Drain();
    }
    void TearDown() override {
        // The fake sensor managers are locals of the test bodies and are gone by now, so the hook
        // must be cleared before the rest of the teardown runs.
        Hooks().sensors = nullptr;
        Sampling().samplingActive.store(0);
        Sampling().stopSamplingRequest.store(0);
        UiTest::TearDown();
    }
    // Posts the events and handles them (and what they post in turn); the menu commands that reached the
    // window come back.
    std::vector<uint16_t> Run(const std::vector<GuiEvent>& events) {
        for (const GuiEvent& e : events) Post(e.type, e.code, e.extra);
        App().PumpEvents();
        std::vector<uint16_t> out;
        // Swapping also empties the window's list, so each call returns just the commands of its
        // own events.
        out.swap(base.menuCommands);
        return out;
    }
    // Power-downs are recorded here instead of handled; the unit goes idle after two seconds.
    void RecordPowerDowns() {
        // The handler captures the fixture, and it does not clear powerDownPending; tests that
        // need a second request reset that flag themselves.
        App().powerDown = [this](uint16_t code, uint16_t) {
            powerDowns.push_back(code);
            return int16_t(kIdleMayRun);
        };
        App().autoOffSeconds = 2;
    }
    std::vector<uint16_t> powerDowns;
    static GuiEvent Down(uint16_t k) { return {kEventKeyDown, k, 0}; }
    static GuiEvent Up(uint16_t k) { return {kEventKeyUp, k, 0}; }
    // The keys pressed in order and let go in reverse.
    static std::vector<GuiEvent> Chord(std::initializer_list<uint16_t> keys) {
        std::vector<GuiEvent> out;
        for (uint16_t k : keys) out.push_back(Down(k));
        // Chord({Home, F1}) gives Home down, F1 down, F1 up, Home up, so the first key is held for
        // the whole of the second's press.
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) out.push_back(Up(*k));
        return out;
    }
};

// Small application windows registered by type, as the applications register theirs.
class AppWindow : public fwtest::RecordingWindow {
public:
    // Keeps its application type so that Shown can tell which registered window is current, and
    // records the keys and output events that reach it.
    explicit AppWindow(int t) : type(t) {}
    int type;
    std::vector<uint16_t> keysDown, outputEvents;
    void OnOutputEvent(uint16_t code) override { outputEvents.push_back(code); }
    bool awake = false;
    bool KeepsAwake() override { return awake; }
    bool OnKeyDown(uint16_t k, uint16_t) override {
        keysDown.push_back(k);
        return true;
    }
};
// The registered factory takes no argument, so the type is fixed as a template parameter and each
// application gets a function of its own.
template <int Type>
GuiWindow* MakeAppWindow() {
    return new AppWindow(Type);
}

class FwAppCoreApps : public FwAppCoreEvents {
protected:
    void SetUp() override {
        // Calls UiTest::SetUp directly and skips the parent's, so no base window is shown and the
        // first window comes from a switch command.
        UiTest::SetUp();
        RegisterAppWindow(kAppHome, {MakeAppWindow<kAppHome>});
        RegisterAppWindow(kAppGraph, {MakeAppWindow<kAppGraph>});
        RegisterAppWindow(kAppTable, {MakeAppWindow<kAppTable>});
        RegisterAppWindow(kAppCalculator, {MakeAppWindow<kAppCalculator>});
        RegisterAppWindow(kAppSensors, {MakeAppWindow<kAppSensors>});
        RegisterAppWindow(kAppOutput, {MakeAppWindow<kAppOutput>});
        RegisterAppWindow(kAppDigits, {MakeAppWindow<kAppDigits>});
        RegisterAppWindow(kAppStopwatch, {MakeAppWindow<kAppStopwatch>});
    }
    void TearDown() override {
        // The current window is remembered before the kept ones are dropped and is then deleted
        // separately; its destructor clears CurrentWindow. Deleting null is harmless when no
        // window was shown.
        GuiWindow* current = CurrentWindow();
        App().DropKeptWindows();
        delete current;
        FwAppCoreEvents::TearDown();
    }
    // Gives -1 when no window is current or when it is not one of the registered ones, a message
    // box for instance.
    static int Shown() {
        auto* w = dynamic_cast<AppWindow*>(CurrentWindow());
        return w ? w->type : -1;
    }
    // Like Run, but without collecting menu commands, since the base window is not on show in
    // these tests.
    static void Switch(const std::vector<GuiEvent>& events) {
        for (const GuiEvent& e : events) Post(e.type, e.code, e.extra);
        App().PumpEvents();
    }
};

TEST_F(FwAppCoreApps, HomeAndItsHotKeysSwitchApplications) {
    LoggerApp& app = App();
    Switch({{kEventMenuCommand, kCommandOpenHome, 0}});
    EXPECT_EQ(Shown(), kAppHome) << "the start-up's command";

    Switch(Chord({kKeyHome}));
    EXPECT_EQ(Shown(), kAppHome) << "Home alone, Home shown";
    Switch(Chord({kKeyHome, kKeyMenu1}));
    EXPECT_EQ(Shown(), kAppGraph) << "Home + F1 opens Graph, and Home is not opened on release";
    Switch(Chord({kKeyHome, uint16_t(kKeyMenu1 + 1)}));
    EXPECT_EQ(Shown(), kAppTable);
    Switch(Chord({kKeyHome}));
    EXPECT_EQ(Shown(), kAppHome) << "Home alone";
    // Table was opened from Graph, and then Home was shown. Left from Home brings Table back
    // rather than Graph, which stays in the history as the next step back.
    Switch(Chord({kKeyHome, kKeyLeft}));
    EXPECT_EQ(Shown(), kAppTable) << "back from Home";
    EXPECT_TRUE(app.forwardHistory.empty()) << "Home never enters the history";
    EXPECT_EQ(app.backHistory, (std::vector<int>{kAppGraph}));

    GuiWindow* table = CurrentWindow();
    Switch({{kEventMenuCommand, uint16_t(kCommandFirstApp + kAppTable), 0}});
    // Comparing the pointers, not just the types, shows that the window was not made anew.
    EXPECT_EQ(CurrentWindow(), table) << "the shown type again changes nothing";
    EXPECT_EQ(app.backHistory, (std::vector<int>{kAppGraph}));

    Switch(Chord({kKeyHome, uint16_t(kKeyMenu1 + 3)}));
    EXPECT_EQ(Shown(), kAppSensors) << "Home + F4";
    Switch(Chord({kKeyHome, uint16_t(kKeyMenu1 + 2)}));
    EXPECT_EQ(Shown(), kAppCalculator) << "Home + F3";
    EXPECT_TRUE(static_cast<AppWindow*>(CurrentWindow())->keysDown.empty()) << "hot keys never reach a window";
}

TEST_F(FwAppCoreApps, APluggedSensorShowsItsDataUnlessDataShowsAlready) {
    FakeSensors sensors;
    Hooks().sensors = &sensors;
    // Only the address is used here, as a non-null data source. Being static, it can be named in
    // the lambda without a capture.
    static int column;
    Hooks().defaultDataSource = [] { return reinterpret_cast<LoggerDataSource*>(&column); };
    LoggerApp& app = App();
    const struct {
        const char* what;
        int from;
        int display, active, autoDisplay;
        int want;
    } cases[] = {
        {"at Home, one sensor: Graph", kAppHome, kAppGraph, 1, 1, kAppGraph},
        {"at Home, one sensor: Digits", kAppHome, kAppDigits, 1, 1, kAppDigits},
        {"two sensors: stays", kAppHome, kAppGraph, 2, 1, kAppHome},
        {"auto display off: stays", kAppHome, kAppGraph, 1, 0, kAppHome},
        {"Table shows data already", kAppTable, kAppGraph, 1, 1, kAppTable},
        {"Calculator is not a data application", kAppCalculator, kAppDigits, 1, 1, kAppDigits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case begins by switching to its own starting application, so the result of the
        // case before does not matter.
        Switch({{kEventMenuCommand, uint16_t(kCommandFirstApp + c.from), 0}});
        sensors.active = c.active;
        Settings().sensorAutoDisplay = c.autoDisplay;
        app.OnSensorAttached(c.display);
        EXPECT_EQ(Shown(), c.want);
    }
    Hooks().defaultDataSource = nullptr;
}

// What the sensor manager asks the application: the timing type chosen in the Timing application (told
// whether the sensor has event mode), the experiment's state, a message, whether the unit may sleep.
TEST_F(FwAppCoreApps, TheSensorManagersQuestionsAreAnsweredByTheApplication) {
    InstallAppHooks();
    MeasurementHooks& m = Hooks();
    // The fourth entry answers the timing question. It adds the event mode flag to 5, so the two
    // results below show that the flag arrived: 5 without event mode, 6 with it.
    RegisterAppWindow(kAppTiming, {MakeAppWindow<kAppTiming>, nullptr, nullptr,
                                   [](GuiWindow*, int eventMode) { return 5 + eventMode; }, nullptr});
    EXPECT_EQ(m.runTimingSetup(false), 5);
    EXPECT_EQ(m.runTimingSetup(true), 6);
    EXPECT_EQ(Shown(), kAppTiming);

    LoggerApp& app = App();
    for (bool on : {true, false}) {
        app.experimentUntitled = on;
        app.connectedMode = on;
        EXPECT_EQ(m.isUntitled(), on);
        EXPECT_EQ(m.connectedMode(), on);
    }

    std::u16string shown;
    // Runs while showMessage waits in its own loop: it reads the text out of the box and presses
    // Enter to close it. shown changes only when child 100 is found, so an idle pass without the
    // box does not overwrite it.
    host.onIdle = [&] {
        auto* box = CurrentWindow() ? CurrentWindow()->children.FindById(100) : nullptr;
        if (box) shown = static_cast<TextEditControl*>(box)->GetText();
        Press(kKeyEnter);
        return false;
    };
    m.showMessage(texts::kTextAvailableMemoryIsToo);
    EXPECT_EQ(shown, std::u16string(GetUiText(texts::kTextAvailableMemoryIsToo)));
    // Once the box has ended, the window beneath it is current again.
    EXPECT_EQ(Shown(), kAppTiming);

    // Sleeping between slow samples is vetoed while the unit charges on its adapter.
    BatteryManager& battery = Kernel().battery;
    for (auto [state, sleeps] : {std::pair{0, false}, {1, true}, {2, true}}) {
        battery.chargeState = state;
        EXPECT_EQ(m.maySleep(), sleeps) << state;
    }
}

TEST_F(FwAppCoreApps, OutputEventsReachTheOutputWindowShownOrKept) {
    Switch({{kEventMenuCommand, kCommandOpenHome, 0}, {kEventOutput, 5, 0}});
    EXPECT_EQ(Shown(), kAppHome) << "no Output window yet: nobody hears it";
    Switch({{kEventMenuCommand, uint16_t(kCommandFirstApp + kAppOutput), 0}, {kEventOutput, 6, 0}});
    auto* output = static_cast<AppWindow*>(CurrentWindow());
    ASSERT_EQ(output->type, kAppOutput);
    // Without saved state the window would not outlive the switch to Home, and the pointer used
    // below would dangle.
    output->SetSaveState(true);  // holds state, so it is kept while another application shows
    Switch({{kEventMenuCommand, kCommandOpenHome, 0}, {kEventOutput, 7, 0}});
    EXPECT_EQ(Shown(), kAppHome);
    // Event 5 came before the window existed and is not delivered later; 7 arrived while Home was
    // in front.
    EXPECT_EQ(output->outputEvents, (std::vector<uint16_t>{6, 7})) << "kept while Home shows";
    EXPECT_TRUE(static_cast<AppWindow*>(CurrentWindow())->outputEvents.empty());
}

TEST_F(FwAppCoreApps, ARunningStopwatchKeepsTheUnitAwakeShownOrKept) {
    LoggerApp& app = App();
    RecordPowerDowns();
    Switch({{kEventMenuCommand, uint16_t(kCommandFirstApp + kAppStopwatch), 0}});
    // KeptWindow finds the window while it is still the one shown, so the same pointer serves
    // before and after the switch.
    auto* stopwatch = dynamic_cast<AppWindow*>(app.KeptWindow(kAppStopwatch));
    ASSERT_NE(stopwatch, nullptr);
    stopwatch->awake = true;
    stopwatch->saveState = 1;  // as the Stopwatch's own window: kept when another is shown
    // 3.5 s is well past the two-second limit set by RecordPowerDowns, so a unit that was not held
    // awake would have reported a power-down here, and again after the switch below.
    app.RunEventLoopFor(3500);
    Switch({{kEventMenuCommand, uint16_t(kCommandFirstApp + kAppGraph), 0}});
    ASSERT_EQ(Shown(), kAppGraph);
    app.RunEventLoopFor(3500);
    EXPECT_TRUE(powerDowns.empty()) << "kept behind the Graph, it still runs";
    stopwatch->awake = false;
    // Once the stopwatch lets go, the idle count runs again and passes two seconds within this
    // wait.
    app.RunEventLoopFor(2500);
    EXPECT_EQ(powerDowns, (std::vector<uint16_t>{kPowerDownIdle}));
    // Removes the handler, which refers to this fixture.
    app.powerDown = nullptr;
}

TEST_F(FwAppCoreEvents, DuringARunTheOutputFormulasActOnEachNewRow) {
    fwtest::RecordingOutputs outputs;
    Hooks().outputs = &outputs;
    FakeSensors sensors;
    Hooks().sensors = &sensors;
    fwtest::TableSource v(u"V", {{0, 100}, {1, 200}});
    // Not deleted by the test itself; LoggerCalculation::DeleteAll at the end frees it while the
    // table and the outputs it uses still exist.
    auto* f = new LoggerCalculation(false, true);
    f->SetText(fw::WString(u"outputfreq(2,[V])"));
    ASSERT_TRUE(f->drivesOutputs());
    App().NotifyMeasurementsChanged(0);
    EXPECT_TRUE(outputs.frequencies.empty()) << "no run: the outputs stay as they are";

    // The run is started by hand: the flag marks it active and OnSamplingStarted tells the
    // application, without going through the fake's StartSampling.
    Sampling().samplingActive.store(1);
    App().OnSamplingStarted();
    App().NotifyMeasurementsChanged(0);
    // The first notice of the run handles both rows present already: 100 is recorded as 10100 and
    // 200 as 10200.
    EXPECT_EQ(outputs.frequencies, (std::vector<float>{10100, 10200}));
    v.rows.push_back({2, 300});
    App().NotifyMeasurementsChanged(0);
    // A pass that began again at the first row would repeat 10100 and 10200 in the list.
    EXPECT_EQ(outputs.frequencies, (std::vector<float>{10100, 10200, 10300})) << "only the new row";

    Sampling().samplingActive.store(0);
    LoggerCalculation::DeleteAll();
    Hooks().sensors = nullptr;
    Hooks().outputs = nullptr;
}

TEST_F(FwAppCoreEvents, ThePointerIsDrawnIntoTheOverlayTheShellShows) {
    LoggerApp& app = App();
    // Returns the offset of the first non-zero byte of the overlay, or -1 for an empty page. The
    // offset modulo the stride gives the byte column.
    auto inked = [] {
        const uint8_t* page = PointerLayer();
        int first = -1;
        for (uint32_t i = 0; i < kPointerLayerBytes; ++i)
            if (page[i]) {
                first = int(i);
                break;
            }
        return first;
    };
    app.HidePointer();
    Post(kEventPointerMove, 100, 50);
    app.PumpEvents();
    EXPECT_EQ(inked(), -1) << "hidden: an empty page";
    app.ShowPointer();
    int16_t hotX = 0, hotY = 0;
    LoggerApp::GetPointerHotSpot(kDefaultPointerIcon, &hotX, &hotY);
    // The overlay carries its row separately: the pointer's y less the hot spot's, so that the hot
    // spot, not the icon's corner, lies on the pointer.
    EXPECT_EQ(Kernel().inputs.pointerLayerRow.load(), 50 - hotY);
    const int at = inked();
    ASSERT_GE(at, 0) << "the arrow is drawn";
    // A byte holds four pixels across. With a hot spot at x = 0, pointer column 100 would begin in
    // byte 100 / 4 = 25.
    EXPECT_EQ(at % int(kLcdStride), (100 - hotX) / 4) << "from the pointer's column";
    Post(kEventPointerMove, 200, 120);
    app.PumpEvents();
    EXPECT_EQ(Kernel().inputs.pointerLayerRow.load(), 120 - hotY);
    EXPECT_EQ(inked() % int(kLcdStride), (200 - hotX) / 4) << "moved with it";
    app.HidePointer();
    EXPECT_EQ(inked(), -1);
}

TEST_F(FwAppCoreEvents, HomeWithUpDownAndEnterSetsContrastAndBackLight) {
    LoggerApp& app = App();
    DeviceSettings& s = Settings();
    // Start value, key, number of presses, expected value. From 29, three presses up stop at 30;
    // from -29, two presses down stop at -30.
    const struct {
        int from;
        uint16_t key;
        int presses;
        int want;
    } cases[] = {
        {0, kKeyUp, 1, 1}, {29, kKeyUp, 3, 30}, {30, kKeyUp, 1, 30}, {-29, kKeyDown, 2, -30}, {5, kKeyDown, 1, 4}};
    for (const auto& c : cases) {
        s.contrast = c.from;
        app.ApplySetting(kSettingContrast);
        // Home goes down once and stays down through all the presses, so this also covers repeated
        // steps within one hold.
        std::vector<GuiEvent> events = {Down(kKeyHome)};
        for (int i = 0; i < c.presses; ++i) {
            events.push_back(Down(c.key));
            events.push_back(Up(c.key));
        }
        events.push_back(Up(kKeyHome));
        Run(events);
        EXPECT_EQ(s.contrast, c.want) << c.from;
        EXPECT_EQ(app.contrastSteps, c.want) << c.from;
        EXPECT_EQ(Kernel().inputs.contrast.load(), c.want) << c.from << ": the greys the shell paints";
    }
    EXPECT_EQ(GetStatusFlags() & kStatusContrast, kStatusContrast) << "every pulse ends with the line high";

    // Setting 1 is off and 2 is on; Home with Enter changes between them, and the status flag has
    // to follow both ways.
    s.backLight = 1;
    app.ApplySetting(kSettingBackLight);
    EXPECT_EQ(GetStatusFlags() & kStatusBackLight, 0u);
    Run({Down(kKeyHome), Down(kKeyEnter), Up(kKeyEnter), Up(kKeyHome)});
    EXPECT_EQ(s.backLight, 2);
    EXPECT_EQ(GetStatusFlags() & kStatusBackLight, kStatusBackLight);
    Run({Down(kKeyHome), Down(kKeyEnter), Up(kKeyEnter), Up(kKeyHome)});
    EXPECT_EQ(s.backLight, 1);
    EXPECT_EQ(GetStatusFlags() & kStatusBackLight, 0u);
}

TEST_F(FwAppCoreEvents, ContrastStepsStayInRangeWhateverTheSettingSays) {
    LoggerApp& app = App();
    // The limit applies to the steps sent to the display: 500 ends as 30 and -500 as -30.
    Settings().contrast = 500;  // as a damaged settings file might hold
    app.ApplySetting(kSettingContrast);
    EXPECT_EQ(app.contrastSteps, 30);
    Settings().contrast = -500;
    app.ApplySetting(kSettingContrast);
    EXPECT_EQ(app.contrastSteps, -30);
}

TEST_F(FwAppCoreEvents, BackLightOnKeypressGoesOutAfterItsTimeout) {
    // Setting 3 lights up at once and goes out 10 s after the last key.
    Settings().backLight = 3;
    App().ApplySetting(kSettingBackLight);
    EXPECT_EQ(GetStatusFlags() & kStatusBackLight, kStatusBackLight);
    App().RunEventLoopFor(9000);
    Run({Down(kKeyDown), Up(kKeyDown)});  // a key press starts the 10 s again
    // 18 s after the start but only 9 s after the key, so the light must still be on. The 1.2 s
    // that follow make it 10.2 s and put it out.
    App().RunEventLoopFor(9000);
    EXPECT_EQ(GetStatusFlags() & kStatusBackLight, kStatusBackLight);
    App().RunEventLoopFor(1200);
    EXPECT_EQ(GetStatusFlags() & kStatusBackLight, 0u);
    // Back to the off setting.
    Settings().backLight = 1;
}

TEST_F(FwAppCoreEvents, StartStopStartsAndStopsTheRun) {
    FakeSensors sensors;
    Hooks().sensors = &sensors;
    Run({Down(kKeyStartStop), Up(kKeyStartStop)});
    EXPECT_EQ(sensors.starts, 1);
    EXPECT_TRUE(App().IsSampling());
    App().RunEventLoopFor(300);
    EXPECT_GT(sensors.processed, 0) << "the idle pass lets the sensor manager decode";

    Run({Down(kKeyStartStop), Up(kKeyStartStop)});
    // The key raises a request and the run continues; the stop itself happens during the event
    // loop below, which also clears the request.
    EXPECT_EQ(Sampling().stopSamplingRequest.load(), 1) << "the key only asks";
    App().RunEventLoopFor(100);
    EXPECT_EQ(sensors.stops, 1);
    EXPECT_FALSE(App().IsSampling());
    EXPECT_EQ(Sampling().stopSamplingRequest.load(), 0);
    // Counts from here, so polls made earlier do not help. 1100 ms has room for two polls at 500
    // ms intervals.
    const int polls = sensors.polls;
    App().RunEventLoopFor(1100);
    EXPECT_GE(sensors.polls - polls, 2) << "plug detection every 500 ms while idle";
    // Start/Stop was handled by the application and did not reach the window as a soft key.
    EXPECT_TRUE(base.softKeysDown.empty());
}

// Start/Stop during a short counted recording waits for the count to complete; longer, hardware or level
// recordings stop at once.
TEST_F(FwAppCoreEvents, AStopDuringAShortCountedRecordingWaitsForTheCount) {
    FakeSensors sensors;
    Hooks().sensors = &sensors;
    struct Case {
        int32_t kind, period, count;
        uint8_t hardware, recording;
        bool deferred, rearm;
    } cases[] = {
        {LevelTest::kCount, 1000, 1999, 0, 1, true, false},   // 1.999 s
        {LevelTest::kCount, 100, 10, 0, 1, true, true},       // re-arming
        {LevelTest::kCount, 1000, 2000, 0, 1, false, false},  // 2 s is not short
        {LevelTest::kCount, 100, 10, 1, 1, false, false},     // the sensor records in hardware
        {LevelTest::kRising, 100, 10, 0, 1, false, false},    // no count
        {LevelTest::kCount, 100, 10, 0, 0, false, false},     // waiting for the trigger
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.period << " x " << c.count);
        TriggerState& t = Trigger();
        // Starts from a clean trigger so that no field, stopDeferred and done among them, carries
        // over from the row before.
        t = TriggerState{};
        t.inUse = 1;
        t.count.Set(LevelTest::kTypeInt, c.kind, c.count);
        t.period = c.period;
        t.hardware = c.hardware;
        t.recording = c.recording;
        Sampling().samplingActive.store(1);
        // The fake counts over all rows, so each row compares against the count at its own start.
        const int stops = sensors.stops;
        Run({Down(kKeyStartStop), Up(kKeyStartStop)});
        App().RunEventLoopFor(200);
        EXPECT_EQ(sensors.stops - stops, c.deferred ? 0 : 1);
        EXPECT_EQ(App().IsSampling(), c.deferred);
        EXPECT_EQ(t.stopDeferred, c.deferred ? 1 : 0);
        if (!c.deferred) continue;
        App().RunEventLoopFor(500);
        EXPECT_EQ(sensors.stops, stops) << "still recording";
        // The count completes: a single recording is done; a re-arming one ends without re-arming.
        t.recording = 0;
        t.done = c.rearm ? 0 : 1;
        App().RunEventLoopFor(200);
        EXPECT_EQ(sensors.stops - stops, 1);
        EXPECT_FALSE(App().IsSampling());
        EXPECT_EQ(t.stopDeferred, 0);
        // The stop also clears the done mark and the request, so neither can end the next run.
        EXPECT_EQ(t.done, 0);
        EXPECT_EQ(Sampling().stopSamplingRequest.load(), 0);
    }
    Trigger() = TriggerState{};
}

TEST_F(FwAppCoreEvents, CharactersTypedWhileEscIsHeldJoinTheChord) {
    struct ChordWindow : fwtest::RecordingWindow {
        std::vector<uint16_t> chord;
        bool OnKeyChord(uint16_t a, uint16_t b, uint16_t c) override {
            chord = {a, b, c};
            return true;
        }
    } w;
    w.Create({0, 0, 320, 200}, false);
    w.Show();
    Run({Down(kKeyEsc),
         {kEventCharacter, u'7', 0},
         {kEventCharacter, u'+', 0},
         {kEventCharacter, u'x', 0},
         Up(kKeyEsc)});
    // The newest key comes first: x has no place in a chord and gives 0, then plus, then the 7
    // that was typed first.
    EXPECT_EQ(w.chord, (std::vector<uint16_t>{0, kKeyPlus, kKeyDigit0 + 7}));
    // The window is a local, so it must stop being current before it goes; Hide leaves no current
    // window, and the base is shown again for the teardown.
    w.Hide();
    base.Show();
}

TEST_F(FwAppCoreEvents, DigitKeysTypeTextThroughMultiTap) {
    struct TextWindow : fwtest::RecordingWindow {
        std::u16string typed;
        bool OnChar(char16_t c, bool replace) override {
            // A replacing character takes the place of the last one, as a text editor would do it.
            if (replace && !typed.empty()) typed.pop_back();
            typed += c;
            return true;
        }
    } w;
    w.Create({0, 0, 320, 200}, false);
    w.Show();
    const uint16_t two = kKeyDigit0 + 2, three = kKeyDigit0 + 3;
    Run(Chord({two}));
    Run(Chord({two}));
    Run(Chord({two}));
    // Three presses leave a single character, because the second and third arrive with replace
    // set.
    EXPECT_EQ(w.typed, u"v") << "each press within 1500 ms replaces the character typed";
    Run(Chord({three}));
    EXPECT_EQ(w.typed, u"vw") << "another key commits it";
    EXPECT_NE(App().tapDeadline, 0u);
    // 1600 ms is just over the 1500 ms limit, so the deadline passes and is cleared to 0.
    App().RunEventLoopFor(1600);
    EXPECT_EQ(App().tapDeadline, 0u) << "the pause commits the pending character";
    Run(Chord({three}));
    // The same key after the pause appends a new w; within the limit it would have replaced the
    // one before.
    EXPECT_EQ(w.typed, u"vww");
    w.Hide();
    base.Show();
}

TEST_F(FwAppCoreEvents, IdlePowerOffAndPowerRequests) {
    LoggerApp& app = App();
    RecordPowerDowns();
    App().RunEventLoopFor(2500);
    EXPECT_EQ(powerDowns, (std::vector<uint16_t>{kPowerDownIdle}));
    EXPECT_TRUE(app.powerDownPending);
    // Still idle for another 1.5 s, yet the pending flag holds back a second event.
    App().RunEventLoopFor(1500);
    EXPECT_EQ(powerDowns.size(), 1u) << "posted once while pending";

    app.RequestShutdown(false);
    EXPECT_TRUE(Drain().empty()) << "a power-down is already pending";
    // Cleared by hand, because the recording handler does not really switch off.
    app.powerDownPending = false;
    app.RequestShutdown(false);
    app.RequestShutdown(false);
    app.RequestShutdown(true);
    app.RequestShutdown(true);
    // The two ordinary requests give one event, since the first sets the pending flag. Both
    // immediate ones get through in spite of it.
    EXPECT_EQ(Drain(), (std::vector<GuiEvent>{{kEventPowerDown, kPowerDownBattery, 0},
                                              {kEventPowerDown, kPowerDownImmediate, 0},
                                              {kEventPowerDown, kPowerDownImmediate, 0}}));

    // Sampling keeps the unit awake; a key resets the idle count.
    app.powerDownPending = false;
    // Starts the count afresh so that the 3.5 s below are measured from zero.
    app.idleSeconds = 0;
    FakeSensors sensors;
    Hooks().sensors = &sensors;
    Sampling().samplingActive.store(1);
    App().RunEventLoopFor(3500);
    EXPECT_EQ(powerDowns.size(), 1u);
    EXPECT_EQ(app.idleSeconds, 0u);
    app.powerDown = nullptr;
    app.SetExternalPower(false);
    // On battery the user's setting applies again in place of the test's two seconds; on external
    // power the limit is 3600 s.
    EXPECT_EQ(app.autoOffSeconds, uint32_t(Settings().autoPowerOffSeconds));
    app.SetExternalPower(true);
    EXPECT_EQ(app.autoOffSeconds, 3600u);
}

class FwAppCoreDisks : public FwAppCoreEvents {
protected:
    void SetUp() override {
        // The disk has to exist and be formatted before the application fixture starts, and it is
        // freed after that fixture has ended.
        ASSERT_TRUE(CreateRamDisk());
        RamDisk()->Format();
        FwAppCoreEvents::SetUp();
    }
    void TearDown() override {
        FwAppCoreEvents::TearDown();
        FreeDisks();
    }
    static void Make(const char16_t* path, uint32_t type = 5) {
        FileStream s;
        ASSERT_TRUE(s.Create(path, type, 0, true));
    }
};

TEST_F(FwAppCoreDisks, TheStartupEventAsksForASnapshotAndCleansRunFilesOtherwise) {
    Make(u"\\rundata\\RunS1M1R1");
    Make(kSnapshotPath);
    // The question is declined: the snapshot and the run files stay.
    int asked = 0;
    // While the base window is current the loop waits until the question has come up once and then
    // ends. Any other window is taken for the question and gets Esc, so asked also shows that it
    // came up just once.
    host.onIdle = [&] {
        if (CurrentWindow() == &base) return asked == 0;
        ++asked;
        Press(kKeyEsc);
        return true;
    };
    Post(kEventSnapshotRecovery, 0);
    RunLoop();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(PathExists(kSnapshotPath));
    EXPECT_TRUE(PathExists(u"\\rundata\\RunS1M1R1"));

    // Without a snapshot the run files of the last session go, and the last experiment opens when asked to.
    DeletePath(kSnapshotPath);
    std::vector<std::u16string> opened;
    // Notes the name in force when the open is tried and then reports failure, which leads to the
    // old name being restored.
    App().experiment.openExperiment = [&](bool fromSnapshot) {
        opened.push_back(std::u16string(App().experimentName.View()) + (fromSnapshot ? u"+snapshot" : u""));
        return false;
    };
    Settings().startupAction = 1;
    Settings().lastExperimentPath = u"\\experiments\\Lab";
    App().SetExperimentName(u"Untitled");
    Run({{kEventSnapshotRecovery, 0, 0}});
    EXPECT_FALSE(PathExists(u"\\rundata\\RunS1M1R1"));
    EXPECT_FALSE(PathExists(u"\\rundata"));
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"\\experiments\\Lab"}));
    EXPECT_EQ(std::u16string(App().experimentName.View()), u"Untitled") << "a failed open puts the name back";
    // The callback refers to the local list, so it is removed before the list goes.
    App().experiment = {};
    Settings() = DeviceSettings{};
}

TEST_F(FwAppCoreDisks, ShutDownWritesTheSettingsAndLeavesNoSnapshot) {
    Make(kSnapshotPath);
    Settings().contrast = 12;
    App().SetExperimentName(u"Lab");
    // Stands in for the experiment store, which knows just this one name.
    App().experiment.experimentExists = [](const fw::WString& name) { return std::u16string(name.View()) == u"Lab"; };
    App().SaveState();
    EXPECT_FALSE(PathExists(kSnapshotPath));
    // Read back from the file into a separate object, so the value in memory cannot make the check
    // pass.
    DeviceSettings back;
    ASSERT_TRUE(LoadSettingsFile(kSettingsPath, back));
    EXPECT_EQ(back.contrast, 12);
    FileStream last;
    ASSERT_TRUE(last.Open(kLastExperimentPath));
    char16_t name[32] = {};
    // 31 characters at most, which leaves the last of the 32 zeroed places as the NUL.
    EXPECT_TRUE(last.ReadText(name, 31));
    EXPECT_EQ(std::u16string(name), u"Lab");
    // Three letters and the NUL at two bytes each make 8.
    EXPECT_EQ(last.GetSize(), 8u) << "UTF-16 with its NUL";
    App().experiment = {};
    Settings() = DeviceSettings{};
}

// The whole firmware on the headless host, its disks kept in the archive of a folder between two runs.
class BootHost : public fwtest::ScriptHost {
public:
    explicit BootHost(const std::filesystem::path& folder) { SetFileFolder(folder); }
};

// Runs one life of the firmware: `script` has its turn at every idle wait of the running application (after
// start-up) until it answers false; then the unit is switched off.
void RunFirmware(const std::filesystem::path& folder, std::function<bool()> script) {
    // Each life has a new context, so nothing but the folder carries over. Declared before the
    // host, it also outlives it.
    platform::ProcessContext life;
    BootHost host(folder);
    bool ended = false;
    host.onIdle = [&] {
        // No application has come up while the type is 0, and the script must not run yet.
        if (App().currentAppType == 0) return true;  // still starting
        if (!ended && script()) return true;
        // Posted once, on the script's first false answer; ended then keeps the script from being
        // called again while the unit shuts down.
        if (!ended) Kernel().events.Post(kEventPowerDown, kPowerDownUser, 0);
        ended = true;
        return false;
    };
    ASSERT_TRUE(host.Start(LoggerFirmwareMain));
    EXPECT_EQ(fwtest::EndOf(host), 0u);
}

TEST(FwAppCoreBoot, StartsAtHomeAndKeepsTheContrastOverARestart) {
    testsupport::TempFolder folder;
    int step = 0;
    // A value no application would give, so a script that never ran makes the check fail.
    int bootType = -1;
    bool generatorAtStart = false;
    RunFirmware(folder.path(), [&] {
        if (step == 0) {
            bootType = App().currentAppType;
            generatorAtStart = CurrentSignalGenerator() != nullptr;
            // Home is held while Up is pressed twice, which raises the contrast from 0 to the 2
            // expected after the restart.
            const GuiEvent keys[] = {{kEventKeyDown, kKeyHome, 0}, {kEventKeyDown, kKeyUp, 0},
                                     {kEventKeyUp, kKeyUp, 0},     {kEventKeyDown, kKeyUp, 0},
                                     {kEventKeyUp, kKeyUp, 0},     {kEventKeyUp, kKeyHome, 0}};
            for (const GuiEvent& e : keys) Kernel().events.Post(e.type, e.code, e.extra);
        }
        // The keys are posted in the first turn; the turns after it give the firmware time to
        // handle them before the 20th ends this life.
        return ++step < 20;
    });
    EXPECT_EQ(bootType, 1) << "the start-up's Home command";
    EXPECT_TRUE(generatorAtStart) << "the signal generator is made at start-up";
    EXPECT_TRUE(std::filesystem::exists(folder / "OstroFileSysArchive.dat"));

    int contrast = 0, steps = 0, type = 0, barMode = -1;
    uint32_t started = 0;
    std::vector<uint8_t> bar;
    RunFirmware(folder.path(), [&] {
        // Values that start-up must have restored are taken in the first turn, before anything
        // else could change them.
        if (!started) {
            started = Now();
            contrast = Settings().contrast;
            steps = App().contrastSteps;
            type = App().currentAppType;
        }
        // The bar's clock and title are drawn by the idle pass once a second.
        if (Now() - started < 2500) return true;
        barMode = App().statusBar ? App().statusBar->mode : -1;
        const uint8_t* lcd = FrameBuffer();
        // Copied while the firmware still runs, since the comparison happens after this life has
        // ended.
        bar.assign(lcd, lcd + StatusBar::GetHeight() * kLcdStride);
        return false;
    });
    EXPECT_EQ(contrast, 2);
    EXPECT_EQ(steps, 2) << "applied to the display at start-up";
    EXPECT_EQ(type, 1);
    EXPECT_EQ(barMode, kBarClockAndDate) << "the system font leaves room for the date";
    ASSERT_FALSE(bar.empty());
    EXPECT_TRUE(testsupport::MatchesGolden(bar.data(), kLcdWidth, int(bar.size() / kLcdStride),
                                           "Firmware/ui/tests/goldens/boot-status-bar.png"));
}

// A computer that connects and goes again: the connected screen, then Home with a fresh experiment whose
// name the bar shows (not the unit's name).
TEST(FwAppCoreBoot, AfterTheComputerGoesTheBarNamesTheFreshExperiment) {
    testsupport::TempFolder folder;
    int phase = 0;
    bool wasConnected = false;
    std::u16string title, name;
    RunFirmware(folder.path(), [&] {
        // Each phase waits for the effect of the last event before posting the next: connect, wait
        // for connected mode, disconnect, then wait until Home is back.
        if (phase == 0) {
            Kernel().events.Post(kEventComputerConnection, 1, 0);
            phase = 1;
        } else if (phase == 1 && App().connectedMode) {
            wasConnected = true;
            Kernel().events.Post(kEventComputerConnection, 0, 0);
            phase = 2;
        } else if (phase == 2 && !App().connectedMode && App().currentAppType == 1) {
            // Both names are copied in the same turn, so they describe the same moment.
            title = std::u16string(App().statusBar->title.View());
            name = std::u16string(App().experimentName.View());
            return false;
        }
        return true;
    });
    EXPECT_TRUE(wasConnected);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(title, name);
}

TEST(FwAppCoreBoot, ASessionEndedWithoutItsShutDownIsRecoveredAtTheNextStart) {
    testsupport::TempFolder folder;
    // First life: a formula changes the experiment, the snapshot follows, and the firmware thread ends
    // without its orderly shut-down (the disks' archive is still written, as the simulator does).
    uint32_t started = 0;
    bool snapshotWritten = false;
    RunFirmware(folder.path(), [&] {
        if (!started) {
            started = Now();
            (new LoggerCalculation(false, true))->SetText(fw::WString(u"v = 2+3"));
            App().MarkModified(true);
        }
        // Waits for the snapshot, but no longer than 6 s, so a missing one fails the test instead
        // of hanging it.
        if (!PathExists(kSnapshotPath) && Now() - started < 6000) return true;
        // The extra 100 ms allow for the idle pass that notices the file a little after it was
        // written.
        snapshotWritten = PathExists(kSnapshotPath) && Now() - started <= 5100;
        // The snapshot holds the formula now; the abnormal end below would leave it and the sensor manager
        // in memory.
        LoggerCalculation::DeleteAll();
        EndSensorManager();
        // Without this hook the end of the loop does not save the state, and the snapshot stays
        // behind as after an abnormal end.
        Kernel().hooks.saveState = nullptr;
        // Goes into the queue ahead of the power-down that RunFirmware posts when this script
        // answers false.
        Kernel().events.Post(kEventEndLoop, 0, 0);
        return false;
    });
    ASSERT_TRUE(snapshotWritten) << "the snapshot within 5 s of the change";

    // Second life: the start-up offers the snapshot, Enter takes it as "Recovered(1)"; then the orderly
    // shut-down of an unchanged experiment.
    int asked = 0;
    std::u16string name;
    std::vector<std::u16string> formulas;
    started = 0;
    RunFirmware(folder.path(), [&] {
        if (!started) started = Now();
        // A modal window at this point is the recovery question; Enter accepts it.
        if (GuiWindow* w = CurrentWindow(); w && w->modal) {
            ++asked;
            Kernel().events.Post(kEventKeyDown, kKeyEnter, 0);
            Kernel().events.Post(kEventKeyUp, kKeyEnter, 0);
            return true;
        }
        // Without a question the script gives up after 3 s, and the count of 0 then fails the
        // test.
        if (asked == 0 && Now() - started < 3000) return true;
        name = App().experimentName.View();
        for (LoggerCalculation* f : LoggerCalculation::Formulas()) formulas.push_back(f->GetExpression().ToU16());
        // Marks the recovered experiment as unchanged for the shut-down that follows.
        App().experimentModified = false;
        return false;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(name, u"Recovered(1)");
    // The name and the equals sign of "v = 2+3" are not part of the expression.
    EXPECT_EQ(formulas, std::vector<std::u16string>{u"2+3"});

    // Third life: the orderly shut-down left no snapshot.
    bool snapshotAtStart = true;
    RunFirmware(folder.path(), [&] {
        snapshotAtStart = PathExists(kSnapshotPath);
        return false;
    });
    EXPECT_FALSE(snapshotAtStart);
}

}  // namespace
