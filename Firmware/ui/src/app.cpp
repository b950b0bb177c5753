// The event loop and its dispatch to the current window, the idle calls the toolkit relies on (held keys,
// the inactivity time-out), the soft keys' keys and the key-entry state.
#include "fw/ui/app.h"
#include "fw/measurement/signal_generator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/date_time.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/volume.h"
#include "fw/ui/popup.h"
#include "fw/ui/text_edit.h"
#include "fw/ui/window.h"
#include "platform/context.h"

namespace fw {

namespace {
// Only the address of this object is passed to ContextState, so its value carries no meaning; the
// state is found by the address.
const char kUiKey = 0;

// The current window and the application object live together here. CurrentWindow() and App() hand
// out references into this object, so a caller can replace the current window by assigning to the
// result.
struct UiState {
    GuiWindow* current = nullptr;
    LoggerApp app;
};

UiState& Ui() { return platform::ContextState<UiState>(&kUiKey); }

// Tests for the four soft keys by range, which relies on their codes following one another from
// kKeyMenu1.
bool IsSoftKey(uint16_t key) { return key >= kKeyMenu1 && key < kKeyMenu1 + 4; }

// A stop asked for while a short counted recording runs waits for the count, so the recording ends whole;
// once the count is complete the stop is asked for again. A re-arming trigger does not re-arm while a stop
// waits, so its recording ending without `done` completes the count as well. With the stop value set, a
// count that ran out and re-arms nothing ends the run.
void DeferStopDuringRecording(bool stopAtValue) {
    TriggerState& t = Trigger();
    if (!t.inUse) return;
    std::atomic<uint8_t>& request = Sampling().stopSamplingRequest;
    constexpr int64_t kShortRecordingUs = 2000000;
    // The estimated length is period times count, in microseconds. A period of 1000 with a count
    // of 500 gives 500000 and the stop waits; 10000 times 200 gives exactly 2000000, which is not
    // below the limit, so the stop goes through at once.
    if (t.recording && request.load() && t.count.kind == LevelTest::kCount && !t.hardware &&
        int64_t(t.period) * t.count.level < kShortRecordingUs) {
        // OnIdle tests the request right after this function, so it has to be taken back here or
        // sampling would stop in the same pass. stopDeferred remembers that a stop is owed.
        request.store(0);
        t.stopDeferred = 1;
    }
    // Pays the owed stop once the count is complete or the recording is over. Clearing `done`
    // consumes the completed count, so the stop-value test below does not act on it too.
    if (t.stopDeferred && (t.done || !t.recording)) {
        t.stopDeferred = 0;
        t.done = 0;
        request.store(1);
    }
    if (stopAtValue && t.done && !t.rearm) request.store(1);
}
constexpr uint32_t kSimulatedSensorPeriodMs = 100;
constexpr uint16_t kEventLanguageChanged = 16;
constexpr int kDeviceSie = 1;  // the controller's side that faces the computer

// A character typed while Esc is held, as the key that types it.
uint16_t ChordKeyOf(char16_t c) {
    // Digits map by offset, so '7' gives kKeyDigit0 + 7. A character outside the table gives 0,
    // which still takes up one byte of chordKeys.
    if (c >= u'0' && c <= u'9') return uint16_t(kKeyDigit0 + (c - u'0'));
    switch (c) {
        case u'*': return kKeyMultiply;
        case u'/': return kKeyDivide;
        case u'+': return kKeyPlus;
        case u'-': return kKeyMinus;
        case u'=': return kKeyEquals;
        case u'.': return kKeyPoint;
        default: return 0;
    }
}
}  // namespace

GuiWindow*& CurrentWindow() { return Ui().current; }
LoggerApp& App() { return Ui().app; }
// A relaxed load is enough because only the number is wanted, not an ordering with other data. The
// 32-bit value wraps after about 49.7 days, so intervals are computed as unsigned differences such
// as Now() - start, which stay right across the wrap.
uint32_t Now() { return Kernel().millisecondCounter.load(std::memory_order_relaxed); }

int LoggerApp::StatusBarHeight() { return ScreenCanvas().GetFontHeight() + 1; }

// The window's idle call comes first, and OnIdle then looks up the current window afresh in case
// that call changed it. Counting the queue after both calls means an event posted by the idle work
// is handled without a sleep in between.
void LoggerApp::IdlePass(bool wait) {
    if (GuiWindow* w = CurrentWindow()) w->OnIdle();
    OnIdle();
    // Nothing to do until the next tick: the firmware thread gives way instead of spinning.
    if (wait && Kernel().events.count() == 0) {
        Host().OnFirmwareIdle();
        SleepMs(1);
    }
}

// An untimed loop ends only when a handler answers kLeaveLoop. A timed one also ends after `ms`,
// but the time is checked between events, so a slow handler can overrun it; with `ms` 0 it returns
// before taking an event.
int16_t LoggerApp::Loop(bool timed, uint16_t ms) {
    EventQueue& q = Kernel().events;
    const uint32_t start = Now();
    while (!timed || Now() - start < ms) {
        GuiEvent e;
        if (!q.Get(e)) {
            IdlePass(true);
            continue;
        }
        const int16_t r = HandleEvent(e);
        if (r == kLeaveLoop) return r;
        // An idle pass after a dispatched event keeps the timed work going under a steady stream
        // of input. It must not wait here, since more events may be queued.
        if (r == kIdleMayRun) IdlePass(false);
    }
    return kIdleMayRun;
}

int16_t LoggerApp::RunEventLoop() { return Loop(false, 0); }

void LoggerApp::RunEventLoopFor(uint16_t ms) { Loop(true, ms); }

// Handles events until the queue is empty, including those the handlers post meanwhile, without
// running idle work. At the first kLeaveLoop it answers false and leaves the rest of the queue
// untouched.
bool LoggerApp::PumpEvents() {
    EventQueue& q = Kernel().events;
    GuiEvent e;
    while (q.Get(e))
        if (HandleEvent(e) == kLeaveLoop) return false;
    return true;
}

// The maximum is updated before the count is zeroed; otherwise the stretch that just ended would
// be lost.
void LoggerApp::ResetIdleCounter() {
    maxIdleSeconds = std::max(maxIdleSeconds, idleSeconds);
    idleSeconds = 0;
}

// Answers true when the event is used up here, with `result` telling the loop what to do next.
// While connected, that is every event: the two forwarded keys and the disconnection have an
// effect, and the others are dropped before a window or a pre-translation sees them.
bool LoggerApp::HandleConnection(const GuiEvent& e, int16_t* result) {
    EventQueue& q = Kernel().events;
    *result = kNextEvent;
    if (connectedMode) {
        if (e.type == kEventKeyDown && (e.code == kKeyStartStop || e.code == kKeyNote)) {
            // One byte to the computer on the device side's endpoint 1, unless it is still busy.
            static const uint8_t kStartStopByte = 8, kNoteByte = 9;
            // The bytes are static because their address is handed to the endpoint; it stays valid
            // after this function returns.
            const uint8_t* byte = e.code == kKeyStartStop ? &kStartStopByte : &kNoteByte;
            UsbSie& device = UsbController::Sie(kDeviceSie);
            if (!device.IsEndpointBusy(1)) device.SendOnEndpoint(1, byte, 1);
            ResetIdleCounter();
        } else if (e.type == kEventComputerConnection && e.code == 0) {
            // Leaving connected mode only requests the stop; if sampling runs, a later idle pass
            // carries it out.
            connectedMode = false;
            Sampling().stopSamplingRequest.store(1);
            if (experiment.newExperiment) experiment.newExperiment(false);
            SwitchToApp(kAppHome);
        }
        return true;
    }
    if (e.type != kEventComputerConnection || e.code != 1) return false;
    GuiWindow* w = CurrentWindow();
    // Connecting goes one obstacle at a time, and the event is posted again after each so that the
    // loops in between can unwind. With two stacked popups that Esc closes and sampling running,
    // the event is posted again three times, and its fourth handling makes the switch.
    if (w && w->modal) {
        w->OnKeyDown(kKeyEsc, 0);
        w->OnKeyUp(kKeyEsc);
        q.Post(e.type, e.code, e.extra);
    } else if (IsSampling()) {
        if (Hooks().sensors) Hooks().sensors->StopSampling();
        q.Post(e.type, e.code, e.extra);
    } else {
        // Saving must come before newExperiment, which replaces the experiment. connectedMode is
        // set last because from then on this function swallows the events.
        if (experimentModified && experiment.saveExperiment) experiment.saveExperiment(false);
        if (experiment.newExperiment) experiment.newExperiment(false);
        SwitchToApp(kAppConnected);
        connectedMode = true;
    }
    return true;
}

void LoggerApp::HandleStartup() {
    // Without the hook every name counts as free.
    const auto exists = [this](const WString& name) {
        return experiment.experimentExists && experiment.experimentExists(name);
    };
    if (PathExists(kSnapshotPath)) {
        // An answer other than Yes ends the start-up work here: the run data file is not deleted
        // and the last experiment is not opened.
        if (ShowMessageYesNoF(
                u"An unsaved experiment snapshot was found.  Would you like to recover the experiment?") != kButtonYes)
            return;
        WString name;
        // Takes the first free name: with Recovered(1) and Recovered(2) present it stops at
        // Recovered(3). If all 99 exist, the last one tried is kept.
        for (int n = 1; n <= 99; ++n) {
            name.Format(u"%s(%d)", u"Recovered", n);
            if (!exists(name)) break;
        }
        if (experiment.newExperiment) experiment.newExperiment(true);
        if (experiment.openExperiment) experiment.openExperiment(true);
        SetExperimentName(name);
        MarkModified(true);
        // Cleared after MarkModified, so OnIdle writes no new snapshot until something sets the
        // flag again.
        snapshotDue = false;
        return;
    }
    FileStream runData;
    if (runData.Open(u"\\rundata")) runData.Delete(true);
    const DeviceSettings& settings = Settings();
    if (settings.startupAction != 1 || settings.lastExperimentPath.IsEmpty()) return;
    // The open hook receives no path, so the experiment's name has to be set before the call. The
    // earlier name is kept to put back when the hook is missing or the opening fails.
    const WString previous = experimentName;
    SetExperimentName(settings.lastExperimentPath);
    if (!experiment.openExperiment || !experiment.openExperiment(false)) SetExperimentName(previous);
}

// An event passes through stages: the computer connection, the application's own handling, the two
// events that need no window, and then the current window. A stage that uses the event up answers
// kNextEvent, which skips the idle pass; an event that gets as far as the window stage answers
// kIdleMayRun.
int16_t LoggerApp::HandleEvent(const GuiEvent& e) {
    if (int16_t result = 0; HandleConnection(e, &result)) return result;
    // Every event but a connection notice postpones the time-out, repaints included. With a
    // time-out of 0 the deadline has no effect, because OnIdle tests the time-out first.
    if (e.type != kEventComputerConnection) inactivityDeadline = Now() + inactivityTimeout;
    switch (e.type) {
        case kEventVirtualMotionSensor:
            ResetIdleCounter();
            if (SensorPort* port = GetSensorPort(0)) {
                if (e.code) {
                    port->StartSimulation(kSimulatedSensorPeriodMs);
                } else {
                    // Read before Close(), so that closing the port cannot change the answer.
                    const bool simulated = Sampling().simulationActive != 0;
                    port->Close();
                    // The simulated sensor goes with its simulation: a link's sensor that took the port
                    // answers at once, and the next poll attaches it only to an empty port.
                    SensorManager* manager = TheSensorManager();
                    if (simulated && manager && !IsSampling()) manager->RemoveSensorsAt(0, kSimulatedMotionSensorId);
                }
            }
            return kNextEvent;
        case kEventLanguageChanged: ApplySetting(kSettingLanguage); return kNextEvent;
        case kEventSnapshotRecovery: HandleStartup(); return kNextEvent;
        case kEventMenuCommand:
            if (PreTranslateMenuCommand(e.code, e.extra != 0)) return kNextEvent;
            break;
        case kEventKeyDown:
            if (PreTranslateKeyDown(e.code, e.extra)) return kNextEvent;
            break;
        case kEventKeyUp:
            if (PreTranslateKeyUp(e.code)) return kNextEvent;
            break;
        case kEventKeyChord:
            if (HandleDebugKeyChord(uint8_t(e.code), uint8_t(e.code >> 8), uint8_t(e.extra))) return kNextEvent;
            break;
        case kEventCharacter:
            // While Esc is held, characters join the chord instead of being typed into the window.
            if (chordMode) {
                chordKeys = chordKeys << 8 | ChordKeyOf(char16_t(e.code));
                return kNextEvent;
            }
            break;
        case kEventPenDown:
        case kEventPenUp:
        case kEventPointerMove:
            if (e.type != kEventPointerMove) pointerDown = e.type == kEventPenDown;
            if (lastPointer[0] != int16_t(e.code) || lastPointer[1] != int16_t(e.extra)) {
                lastPointer[0] = int16_t(e.code);
                lastPointer[1] = int16_t(e.extra);
                RedrawPointerOverlay();
            }
            break;
        default: break;
    }
    // A power-down needs no window: the unit goes off even when no application could be shown. Nor does
    // the end of a modal loop, whose popup may have had no window behind it.
    if (e.type == kEventPowerDown) return powerDown ? powerDown(e.code, e.extra) : int16_t(kLeaveLoop);
    if (e.type == kEventEndLoop) return kLeaveLoop;
    GuiWindow* w = CurrentWindow();
    if (!w) return kNextEvent;
    // The casts restore the sign of coordinates: 0xFFFD becomes -3.
    int16_t x = int16_t(e.code), y = int16_t(e.extra);
    switch (e.type) {
        case kEventKeyDown:
            ResetIdleCounter();
            w->OnKeyDown(e.code, e.extra);
            break;
        case kEventKeyUp:
            ResetIdleCounter();
            w->OnKeyUp(e.code);
            break;
        case kEventCharacter:
            ResetIdleCounter();
            w->OnChar(char16_t(e.code), e.extra != 0);
            break;
        case kEventMenuCommand:
            ResetIdleCounter();
            w->OnMenuCommand(e.code, e.extra != 0);
            break;
        case kEventPenDown:
            ResetIdleCounter();
            // Both bars are tested in screen coordinates, so this must come before ScreenToClient
            // changes x and y. A window that refuses to let its focus go makes the press on a bar
            // have no effect.
            if (softKeyBar.HitTest(x, y)) {
                if (w->CanLeaveFocus()) softKeyBar.OnPointerDown(x, y);
            } else if (statusBar && statusBar->HitTest(x, y)) {
                if (w->CanLeaveFocus()) statusBar->OnPointerDown(x, y);
            } else {
                w->ScreenToClient(x, y);
                w->OnPointerDown(x, y, 1);
            }
            break;
        case kEventPenUp:
            ResetIdleCounter();
            if (softKeyBar.HitTest(x, y)) {
                softKeyBar.OnPointerUp(x, y);
            } else if (statusBar && statusBar->HitTest(x, y)) {
                statusBar->OnPointerUp(x, y);
            } else {
                w->ScreenToClient(x, y);
                w->OnPointerUp(x, y);
            }
            break;
        case kEventPointerMove:
            ResetIdleCounter();
            w->ScreenToClient(x, y);
            w->OnPointerMove(x, y);
            break;
        case kEventCommand:
            ResetIdleCounter();
            w->OnCommand(e.code);
            break;
        // Repaints, chords and output events leave the idle counter alone, unlike the input cases
        // above.
        case kEventRepaint: w->Draw(); break;
        case kEventKeyChord: w->OnKeyChord(e.code & 0xFF, e.code >> 8, e.extra & 0xFF); break;
        case kEventOutput: {
            // The Output application hears it wherever its window is, shown or kept.
            GuiWindow* output = KeptWindow(kAppOutput);
            if (!output && currentAppType == kAppOutput) output = w;
            if (output) output->OnOutputEvent(e.code);
            break;
        }
        default: break;
    }
    return kIdleMayRun;
}

// Turns a command into an application number by its distance from kCommandFirstApp: the first plus
// 2 switches to application 2. Under a modal window the command is left for that window, so
// applications cannot change beneath a popup.
bool LoggerApp::PreTranslateMenuCommand(uint16_t id, bool) {
    GuiWindow* w = CurrentWindow();
    if (w && w->modal) return false;
    if (id < kCommandFirstApp || id > kCommandLastApp) return false;
    SwitchToApp(uint16_t(id - kCommandFirstApp));
    return true;
}

bool LoggerApp::HomeModeKey(uint16_t key) {
    DeviceSettings& settings = Settings();
    EventQueue& q = Kernel().events;
    // Marks Home as used in a combination, so its release does not open the Home screen as well.
    homeUsed = true;
    switch (key) {
        case kKeyLeft: q.Post(kEventMenuCommand, kCommandBack, 0); break;
        case kKeyRight: q.Post(kEventMenuCommand, kCommandForward, 0); break;
        case kKeyUp:
            // The clamp here and in the Down case keeps the contrast within -kContrastLimit to
            // kContrastLimit; a press at the limit just applies the same value again.
            settings.contrast = std::min(settings.contrast + 1, kContrastLimit);
            ApplySetting(kSettingContrast);
            break;
        case kKeyDown:
            settings.contrast = std::max(settings.contrast - 1, -kContrastLimit);
            ApplySetting(kSettingContrast);
            break;
        case kKeyEnter:
            // Toggles between 2 and 1; from any other mode, such as 3 or 4, the first press gives
            // 2.
            settings.backLight = settings.backLight == 2 ? 1 : 2;
            ApplySetting(kSettingBackLight);
            break;
        case kKeyPlus: {
            FileStream s;
            // The zeroed buffer is one longer than the 256 characters asked for, so the name stays
            // terminated even when the read fills all of them.
            char16_t name[257] = {};
            if (s.Open(kLastExperimentPath) && s.ReadText(name, 256) && name[0] && experiment.openByName)
                experiment.openByName(WString(name));
            break;
        }
        default:
            // Press and release are done together because homeUsed makes PreTranslateKeyUp swallow
            // the real release before it reaches ReleaseKey.
            if (IsSoftKey(key)) {
                softKeyBar.PressKey(key);
                softKeyBar.ReleaseKey(key);
            }
            break;
    }
    return true;
}

// Answers true when the key is used up and the window must not see it. The bookkeeping and the
// window's soft-key notice come first, so they happen even for keys that are then used up.
bool LoggerApp::PreTranslateKeyDown(uint16_t key, uint16_t) {
    // The guard keeps the index in range; codes from 32 up are not recorded, so AnyKeyPressed does
    // not report them.
    if (key < 32) keysDown[key] = 1;
    heldKey = key;
    heldSince = Now();
    GuiWindow* w = CurrentWindow();
    const bool modal = w && w->modal;
    if (IsSoftKey(key) && w) w->OnSoftKeyDown(key);
    const DeviceSettings& settings = Settings();
    if (settings.backLight == 3 || settings.backLight == 4) ApplySetting(kSettingBackLight);
    // Esc opens a chord and still reaches the window, so a plain Esc keeps working.
    if (key == kKeyEsc) {
        chordMode = true;
        chordKeys = 0;
        return false;
    }
    if (key == kKeyHome) {
        // Under a modal window Home starts no combination, and its release then opens nothing.
        if (!modal) {
            homeMode = true;
            homeUsed = false;
            softKeyBar.SetMenu(&homeMenu);
        }
        return false;
    }
    if (key == kKeyNote) {
        if (TextEditControl* editor = GetActiveTextEdit()) {
            editor->OnKeyDown(kKeyNote, 0);
            return true;
        }
        SamplingControl* sensors = Hooks().sensors;
        // In manual sampling the Note key keeps a reading. The snapshot is taken before the
        // prompt, so what is stored dates from the key press and not from the answer.
        if (IsSampling() && sensors && sensors->SamplingMode() == 2) {
            if (!modal && w && w->CanLeaveFocus()) {
                sensors->SnapshotAll();
                if (RunKeepPrompt()) sensors->StoreAll();
            }
            return false;
        }
        if (w) w->StartSoundNote();
        return true;
    }
    // A chord key is recorded and then goes on through the tests below. An ordinary key clears
    // homeUsed, which outlives the release of Home; otherwise PreTranslateKeyUp would swallow this
    // key's release too.
    if (chordMode)
        chordKeys = chordKeys << 8 | key;
    else if (homeMode)
        return HomeModeKey(key);
    else
        homeUsed = false;
    // Starting happens at once, while stopping only sets the request that OnIdle carries out, so a
    // short counted recording can still finish.
    if (key == kKeyStartStop) {
        if (modal) return false;
        if (IsSampling())
            Sampling().stopSamplingRequest.store(1);
        else
            StartSampling();
        return true;
    }
    if (IsSoftKey(key)) {
        if (!w || !w->CanLeaveFocus()) return false;
        softKeyBar.PressKey(key);
        return true;
    }
    // A key of a chord reaches the window as itself: typed as text it would join the chord a second time.
    return !chordMode && MultiTapKey(key);
}

bool LoggerApp::PreTranslateKeyUp(uint16_t key) {
    if (key < 32) keysDown[key] = 0;
    // Just the newest key is tracked as held, and any release ends the holding, even if another
    // key is still down.
    heldKey = 0;
    heldSince = 0;
    GuiWindow* w = CurrentWindow();
    if (IsSoftKey(key) && w) w->OnSoftKeyUp(key);
    if (key == kKeyEsc) {
        if (!chordMode) return false;
        chordMode = false;
        if (chordKeys == 0) return false;
        // Each key was shifted in as the low byte, so the window gets the latest key first. For
        // Esc with A and then B, the code is A << 8 | B and OnKeyChord receives (B, A, 0).
        Kernel().events.Post(kEventKeyChord, uint16_t(chordKeys), uint16_t(chordKeys >> 16));
        return true;
    }
    if (key == kKeyHome) {
        if (w && !w->modal && w->menu) softKeyBar.SetMenu(w->menu);
        // Home opens the Home screen on release, and only when it was pressed alone and another
        // application is showing.
        if (homeMode && !homeUsed && currentAppType != kAppHome)
            Kernel().events.Post(kEventMenuCommand, kCommandOpenHome, 0);
        homeMode = false;
        return false;
    }
    if (homeUsed || chordMode) return true;
    if (key == kKeyNote) {
        // This case and manual sampling below match those of the key press, which began no sound
        // note there, so there is none to stop.
        if (GetActiveTextEdit()) return true;
        SamplingControl* sensors = Hooks().sensors;
        if (IsSampling() && sensors && sensors->SamplingMode() == 2) return false;
        if (w) w->StopSoundNote();
        return true;
    }
    if (IsSoftKey(key)) {
        softKeyBar.ReleaseKey(key);
        return true;
    }
    return false;
}

// Runs on every idle pass, so the timed tasks each keep their own deadline or last time and do
// nothing until due; the services without one run in every pass.
void LoggerApp::OnIdle() {
    KernelState& k = Kernel();
    const uint32_t now = Now();
    if (k.hourFlag.load(std::memory_order_relaxed)) {
        SyncClockWithPc();
        k.hourFlag.store(0, std::memory_order_relaxed);
    }
    if (snapshotDeadline != 0 && Passed(now, snapshotDeadline)) {
        // The deadline moves on whether or not a snapshot is written. When a window defers it,
        // snapshotDue stays set and the next try comes a full period later.
        snapshotDeadline = now + kSnapshotPeriodMs;
        bool deferred = false;
        NotifyAllWindows([&deferred](GuiWindow& window) { deferred = deferred || window.DefersSnapshot(); });
        if (snapshotDue && !deferred && experiment.saveExperiment) experiment.saveExperiment(true);
    }
    SamplingControl* sensors = Hooks().sensors;
    GuiWindow* w = CurrentWindow();
    if (now - lastSecond > 1000) {
        // Each step takes at least 1001 ms and starts from the actual time, so the count runs
        // slightly slow: 300 idle seconds last at least 300.3 s.
        lastSecond = now;
        ++idleSeconds;
        MeasurementOutputs* outputs = Hooks().outputs;
        // Slow sampling on battery does not count as busy, so the idle count grows during it; the
        // automatic power-down at the end tests slow mode separately.
        const bool busy = (w && w->printing) ||
                          (IsSampling() && (!sensors || !sensors->IsSlowMode() || k.battery.IsOnAcPower())) ||
                          (outputs && (outputs->IsChannelOn(0) || outputs->IsChannelOn(1))) || StopwatchRuns();
        if (busy) ResetIdleCounter();
        if (statusBar) statusBar->Refresh(0);
    }
    // The simulator's millisecond counter moves in steps of its 100 ms timer: "100 ms or more" keeps the
    // activity icon's frames 100 ms apart there as on the device.
    if (now - lastBarRefresh >= 100) {
        lastBarRefresh = now;
        if (statusBar) statusBar->Refresh(1);
    }
    CheckTapTimeout(now);
    // After the initial delay the window is called repeatedly with the time held beyond that
    // delay: 50 ms past it passes 50. The release sets heldKey to 0 and ends the calls.
    if (w && heldKey != 0 && now - heldSince > kHeldKeyDelayMs && now - lastHeldCall > kHeldKeyPeriodMs) {
        ResetIdleCounter();
        w->OnKeyHeld(heldKey, uint16_t(now - heldSince - kHeldKeyDelayMs));
        lastHeldCall = now;
    }
    if (inactivityTimeout != 0 && Passed(now, inactivityDeadline)) {
        // The open popup closes; a window in the default focus mode drops its focus.
        k.events.Post(kEventKeyDown, kKeyEsc, 0);
        k.events.Post(kEventKeyUp, kKeyEsc, 0);
        // Makes the time-out fire once. The posted Esc events move the deadline again, but nothing
        // happens until SetInactivityTimeout gives a new time.
        inactivityTimeout = 0;
    }
    if (backLightTimeout != 0 && Passed(now, backLightDeadline)) {
        ClearStatusFlags(kStatusBackLight);
        backLightTimeout = 0;
    }
    BlinkCaret();
    powerDownRecord.SampleVoltage(now);
    if (IsSampling()) {
        // Must come before the request is tested, as it may take the request back or issue the
        // owed one; the test below then acts on the outcome in the same pass.
        DeferStopDuringRecording(stopAtValue);
        if (Sampling().stopSamplingRequest.load()) StopSamplingNow();
        if (sensors) sensors->ProcessSampling();
    } else if (now - lastPoll > 500) {
        lastPoll = now;
        if (sensors) sensors->Poll();
    }
    // A recording's blocks go to its file, and a calibration the service menu asked for runs.
    if (SignalGenerator* generator = CurrentSignalGenerator()) generator->ServiceSound();
    // The attached devices' drivers (hub, keyboard, mouse, GPS) run here, whatever the SIE's mode: the
    // simulator's attach command hangs the real unit's device on SIE 2 without starting its host mode.
    UsbController::DetachDeviceOfAGoneUnit();
    for (int i = 0; i < 2; ++i) {
        UsbSie& sie = UsbController::Sie(i);
        if (sie.attached() && sie.pollsAttached()) sie.attached()->Poll();
    }
    // The loop walks its own copy of the list from the last volume to the first, so changes to the
    // original list do not disturb the index; an empty list skips it.
    const std::vector<Volume*> volumes = Volumes();
    for (size_t i = volumes.size(); i-- > 0;) volumes[i]->Service();
    // An autoOffSeconds of 0 turns this off. powerDownPending keeps the event from being posted
    // again on each following pass.
    if (autoOffSeconds != 0 && idleSeconds >= autoOffSeconds && !powerDownPending &&
        !(sensors && sensors->IsSlowMode())) {
        powerDownPending = true;
        k.events.Post(kEventPowerDown, kPowerDownIdle, 0);
    }
}

// Starts the time anew from now; 0 switches the time-out off.
void LoggerApp::SetInactivityTimeout(uint32_t ms) {
    inactivityTimeout = ms;
    inactivityDeadline = Now() + ms;
}

bool LoggerApp::AnyKeyPressed() const {
    return std::any_of(std::begin(keysDown), std::end(keysDown), [](uint8_t k) { return k != 0; });
}

void LoggerApp::SetSoftKeyMenu(GuiMenu* m) {
    // A null menu leaves the present one in place.
    if (m) softKeyBar.SetMenu(m);
}

// Bit 0x1 is the shift state and bit 0x2 marks it as temporary. Mode 2 inverts the state for a
// while: 0 becomes 3 and 1 becomes 2. The next call ends that: with mode 2 again, 3 returns to 0
// and 2 to 1, while mode 0 or 1 sets the state directly.
void LoggerApp::SetShiftMode(int mode, ShiftOwner* owner) {
    if (shiftFlags & 0x2) {
        shiftFlags = mode == 2 ? ((shiftFlags & 0x1) ? 0u : 1u) : uint32_t(mode);
        // The stored owner is cleared before it is told, so OnShiftEnded can call SetShiftMode and
        // register an owner without having it wiped afterwards.
        ShiftOwner* told = shiftOwner;
        shiftOwner = nullptr;
        if (told) told->OnShiftEnded();
        return;
    }
    if (mode != 2) {
        shiftFlags = uint32_t(mode);
        return;
    }
    shiftFlags = (shiftFlags & 0x1) ? 2u : 3u;
    shiftOwner = owner;
}

}  // namespace fw
