// The application object's life: construction, start-up with the settings files, settings applied to the
// device, shut-down, the pointer's hot spots, the notifications from the measurement side and the hook
// tables that let the platform and the measurement side reach the object.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "platform/context.h"
#include "fw/platform/file_save.h"
#include "fw/platform/host.h"
#include "fw/platform/info_memory.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/calculator_app.h"
#include "fw/ui/experiment.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"

namespace fw {

namespace {
// Hot spots of the pointer icons 1200..1209.
constexpr int16_t kHotSpots[kPointerIconCount][2] = {{0, 0}, {7, 7}, {7, 3}, {7, 0}, {7, 7},
                                                     {7, 7}, {7, 0}, {7, 7}, {7, 7}, {0, 0}};
constexpr uint32_t kBackLightShortMs = 10000, kBackLightLongMs = 30000;
constexpr uint16_t kLanguageWithIndicDigits = 3073;
constexpr uint32_t kExternalPowerOffSeconds = 3600;
constexpr int kHomeMenuTexts[4] = {texts::kTextGraph, texts::kTextTable, texts::kTextCalculator, texts::kTextSensors};

SamplingControl* Sensors() { return Hooks().sensors; }
}  // namespace

LoggerApp::LoggerApp() {
    BuildHomeMenu();
    snapshotDeadline = Now() + kSnapshotPeriodMs;
    autoOffSeconds = kExternalPowerOffSeconds;
}

void LoggerApp::BuildHomeMenu() {
    homeMenu.Clear();
    for (int i = 0; i < 4; ++i) homeMenu.AddItem(kHomeMenuCommands[i], GetUiText(unsigned(kHomeMenuTexts[i])));
}

void LoggerApp::GetPointerHotSpot(uint16_t id, int16_t* x, int16_t* y) {
    const bool known = id >= kDefaultPointerIcon && id < kDefaultPointerIcon + kPointerIconCount;
    if (x) *x = known ? kHotSpots[id - kDefaultPointerIcon][0] : 0;
    if (y) *y = known ? kHotSpots[id - kDefaultPointerIcon][1] : 0;
}

void LoggerApp::SetPointerIcon(uint16_t id) {
    pointerIcon = id ? id : kDefaultPointerIcon;
    if (pointerShown) RedrawPointerOverlay();
}

void LoggerApp::ShowPointer() {
    if (pointerShown) return;
    pointerShown = true;
    RedrawPointerOverlay();
}

void LoggerApp::HidePointer() {
    if (!pointerShown) return;
    pointerShown = false;
    RedrawPointerOverlay();
}

void LoggerApp::RedrawPointerOverlay() {
    GuiCanvas overlay;
    overlay.Attach(pointerPage, kLcdWidth, kPointerLayerRows);
    overlay.SetClipRect({0, 0, int16_t(kLcdWidth), int16_t(kPointerLayerRows)});
    std::memset(pointerPage, 0, sizeof pointerPage);
    int16_t hotX = 0, hotY = 0;
    GetPointerHotSpot(pointerIcon, &hotX, &hotY);
    if (pointerShown && pointerIcon) overlay.DrawBitmap(pointerIcon, lastPointer[0] - hotX, 0, false, false, 3);
    // The page drawn becomes the one shown; the shell reads it with its row.
    if (uint8_t* shown = PointerLayer()) std::memcpy(shown, pointerPage, sizeof pointerPage);
    Kernel().inputs.pointerLayerRow.store(int16_t(lastPointer[1] - hotY), std::memory_order_relaxed);
}

void LoggerApp::WarpPointer(int16_t x, int16_t y) {
    GuiWindow* w = CurrentWindow();
    if (!w) return;
    w->ClientToScreen(x, y);
    lastPointer[0] = x;
    lastPointer[1] = y;
    RedrawPointerOverlay();
    Kernel().events.Post(kEventPointerMove, uint16_t(x), uint16_t(y));
}

bool LoggerApp::GetPointerInClient(int16_t* x, int16_t* y) const {
    const GuiWindow* w = CurrentWindow();
    if (!w) return false;
    int16_t px = lastPointer[0], py = lastPointer[1];
    w->ScreenToClient(px, py);
    if (x) *x = px;
    if (y) *y = py;
    return true;
}

void LoggerApp::GetPointerIconSize(int16_t* width, int16_t* height) const {
    const uint8_t* bitmap = FindBitmap(pointerIcon);
    // The record's width and height words (after id, 0 and depth).
    const int16_t w = bitmap ? int16_t(bitmap[6] | bitmap[7] << 8) : 0;
    const int16_t h = bitmap ? int16_t(bitmap[8] | bitmap[9] << 8) : 0;
    if (width) *width = w;
    if (height) *height = h;
}

void LoggerApp::SetExperimentName(const WString& name) {
    experimentName = name;
    if (statusBar) statusBar->SetTitle(name);
}

bool LoggerApp::GeneratorState(uint32_t& word) {
    // Without a signal generator the bar shows no output.
    const SignalGenerator* generator = CurrentSignalGenerator();
    if (!generator) return false;
    word = generator->state();
    return true;
}

int LoggerApp::SamplingMode() {
    SamplingControl* sensors = Sensors();
    return IsSampling() && sensors ? sensors->SamplingMode() : 0;
}

StatusBarSource::PowerCounters LoggerApp::GetPowerCounters() {
    return {idleSeconds, maxIdleSeconds, autoOffSeconds, powerDownPending};
}

void LoggerApp::NewExperimentFromBar() {
    if (experiment.newExperiment) experiment.newExperiment(true);
}

void LoggerApp::SaveExperimentFromBar() {
    if (experiment.saveExperiment) SaveExperiment(false, true);
}

void LoggerApp::MarkModified(bool snapshotToo) {
    experimentModified = true;
    if (snapshotToo) snapshotDue = true;
}

bool LoggerApp::IsSampling() const { return Sampling().samplingActive.load() != 0; }

// A kept sample that replaces a table row asks nothing of the keyboard column.
int32_t LoggerApp::KeepRowWord() { return KeepTargetRow(); }

void LoggerApp::InitMainWindow() {
    ClearUserGlyphs();
    statusBar = std::make_unique<StatusBar>(GuiRect{0, 0, kLcdWidth, int16_t(StatusBar::GetHeight())}, *this);
    SetPointerIcon(kDefaultPointerIcon);
    ShowPointer();

    lastPowerDown = std::make_unique<PowerDownRecord>();
    lastPowerDown->reason = 0;
    LoadPowerDownFile(kPowerDownPath, *lastPowerDown);
    DeletePath(kPowerDownPath);
    // The settings as a restore reads them again (the power-down record, read first, does not touch them).
    LoadSettings();
}

void LoggerApp::LoadSettings() {
    DeviceSettings& settings = Settings();
    const int contrast = Info().GetDefaultContrast();
    if (contrast >= -kContrastLimit && contrast <= kContrastLimit) settings.contrast = contrast;
    LoadSettingsFile(kSettingsPath, settings);
    ApplySetting(kSettingBackLight);
    ApplySetting(kSettingContrast);
    experimentModified = false;
    ApplySetting(kSettingLanguage);
    ApplySetting(kSettingAutoOff);
}

bool LoggerApp::ApplySetting(uint16_t which) {
    DeviceSettings& settings = Settings();
    switch (which) {
        case kSettingAutoOff:
            autoOffSeconds =
                Kernel().battery.IsOnAcPower() ? kExternalPowerOffSeconds : uint32_t(settings.autoPowerOffSeconds);
            return true;
        case kSettingBackLight:
            if (settings.backLight == 1) {
                ClearStatusFlags(kStatusBackLight);
                backLightTimeout = 0;
            } else if (settings.backLight == 2) {
                SetStatusFlags(kStatusBackLight);
                backLightTimeout = 0;
            } else if (settings.backLight == 3 || settings.backLight == 4) {
                SetStatusFlags(kStatusBackLight);
                backLightTimeout = settings.backLight == 3 ? kBackLightShortMs : kBackLightLongMs;
                backLightDeadline = Now() + backLightTimeout;
            }
            return true;
        case kSettingContrast: {
            // The display steps only within its range, whatever the settings file held.
            const int target = std::clamp(int(settings.contrast), -kContrastLimit, kContrastLimit);
            while (contrastSteps < target) ContrastUp();
            while (contrastSteps > target) ContrastDown();
            return true;
        }
        case kSettingLanguage: {
            if (experiment.newExperiment && !experiment.newExperiment(true)) {
                settings.language = settings.previousLanguage;
                return false;
            }
            settings.previousLanguage = LanguageId();
            const uint16_t lcid = uint16_t(settings.language);
            SelectLanguage(lcid);
            SetLanguageId(lcid);
            if (lcid != kLanguageWithIndicDigits) settings.numberFormat = 1;
            SetNumberFormat(uint8_t(settings.numberFormat));
            // A fresh name: "Untitled" may be a saved experiment's, which a save would then replace.
            SetExperimentName(MakeUntitledExperimentName());
            ScreenCanvas().SelectFont(1);
            LoadQXSensorDatabase();
            BuildMultiTapTables();
            BuildHomeMenu();
            if (statusBar) {
                statusBar->Relayout();
                statusBar->Draw();
            }
            softKeyBar.Redraw();
            Kernel().events.Post(kEventMenuCommand, kCommandOpenHome, 0);
            return true;
        }
        default: return true;
    }
}

// One pulse on the contrast line: the line low, then high again. The display's greys follow the steps it
// was sent (the shell paints the LCD in them).
static void ContrastPulse(int steps) {
    ClearStatusFlags(kStatusContrast);
    SetStatusFlags(kStatusContrast);
    Kernel().inputs.contrast.store(steps, std::memory_order_relaxed);
}

void LoggerApp::ContrastUp() {
    if (contrastSteps >= kContrastLimit) return;
    ++contrastSteps;
    ContrastPulse(contrastSteps);
}

void LoggerApp::ContrastDown() {
    if (contrastSteps <= -kContrastLimit) return;
    --contrastSteps;
    ContrastPulse(contrastSteps);
}

void LoggerApp::SaveSettingsFiles() {
    if (!SaveSettingsFile(kSettingsPath, Settings()))
        Host().ReportFailure("The device settings could not be saved; the previous settings are kept.");
    if (!SavePowerDownFile(kPowerDownPath, powerDownRecord))
        Host().ReportFailure("The power-down record could not be saved.");
}

void LoggerApp::SaveState() {
    // A run still going (the loop ended without a power-down, which stops it first) stops before its sensors
    // and the disks its ports fill go: the tick would go on writing into freed blocks.
    if (IsSampling()) StopSamplingNow();
    SaveSettingsFiles();

    homeMenu.Clear();
    softKeyBar.menu = nullptr;
    statusBar.reset();
    // The application windows go; a popup's window is its owner's.
    GuiWindow* current = CurrentWindow();
    DropKeptWindows();
    if (current && currentAppType != kAppNone && !current->modal) delete current;
    currentAppType = kAppNone;
    lastPowerDown.reset();

    LoggerCalculation::DeleteAll();
    // The sensors own their measurements' columns: the sensor manager frees them before the rest go.
    EndSensorManager();
    while (!DataSourceList().empty()) delete DataSourceList().back();

    if (Sampling().simulationActive.load())
        if (SensorPort* port = GetSensorPort(0)) port->Close();

    const bool named = experiment.experimentExists && experiment.experimentExists(experimentName);
    const WString last = named ? experimentName : WString();
    SaveWholeFile(kLastExperimentPath, kSettingsFileType, [&](FileStream& s) { return s.WriteText(last.c_str()); });
    // An orderly shut-down leaves no snapshot.
    DeletePath(kSnapshotPath);
}

void LoggerApp::NotifyAllWindows(const std::function<void(GuiWindow&)>& call) {
    std::vector<GuiWindow*> windows;
    CollectAppWindows(windows);
    for (GuiWindow* w : windows) call(*w);
}

void LoggerApp::OnSamplingStarted() {
    RunEntry entry;
    entry.run = Sensors() ? Sensors()->CurrentRun() : 0;
    for (LoggerDataSource* source : DataSourceList()) {
        if (!source->HasRun(entry.run)) continue;
        const WString name = source->GetRunLabel(0, entry.run);
        if (!name.IsEmpty()) {
            entry.name = name;
            break;
        }
    }
    entry.startText = StatusBar::FormatTimeStamp();
    entry.made = true;
    runEntries.push_back(entry);
    if (GuiWindow* w = CurrentWindow()) w->OnSamplingStarted();
    // The formulas that drive outputs are collected anew for this run.
    LoggerCalculation::RunOutputs(true);
    MarkModified(true);
}

void LoggerApp::OnSamplingStopped() {
    if (!runEntries.empty()) runEntries.back().stopText = StatusBar::FormatTimeStamp();
    if (GuiWindow* w = CurrentWindow()) w->OnSamplingStopped();
    if (Sensors()) Sensors()->CloseRunState();
    MarkModified(true);
}

void LoggerApp::NotifyRecordingStarted() {
    if (GuiWindow* w = CurrentWindow()) w->OnRecordingStarted();
}

void LoggerApp::NotifyRecordingStopped() {
    if (GuiWindow* w = CurrentWindow()) w->OnRecordingStopped();
}

void LoggerApp::OnStorageAttached() {
    if (GuiWindow* w = CurrentWindow()) w->OnStorageAttached();
    // A stick an upgrade marked: Data Files restores from it once, then the mark goes.
    Volume* usb = GetUsbDriveVolume(0);
    if (!usb) return;
    const WString marker = u"\\\\" + usb->GetName() + u"\\AutoRestore";
    FileStream file;
    if (!file.Open(marker.c_str())) return;
    uint32_t stamp = 0;
    file.ReadU32(&stamp);
    file.Close();
    if (!SwitchToApp(kAppDataFiles)) return;
    const AppWindowClass* cls = FindAppWindowClass(kAppDataFiles);
    if (cls && cls->updateFromStick) cls->updateFromStick(CurrentWindow());
    DeletePath(marker.c_str());
    usb->Flush();
}

void LoggerApp::OnStorageDetached() {
    if (GuiWindow* w = CurrentWindow()) w->OnStorageDetached();
}

void LoggerApp::OnSensorAttached(int display) {
    ResetIdleCounter();
    LoggerCalculation::RecompileAll();
    // One sensor plugged in while no data application shows: its data comes up by itself.
    const bool showingData = (currentAppType >= kAppGraph && currentAppType <= kAppMeter) ||
                             (currentAppType >= kAppSensors && currentAppType <= kAppOutput);
    GuiWindow* w = CurrentWindow();
    SamplingControl* sensors = Sensors();
    if (!showingData && !(w && w->modal) && Settings().sensorAutoDisplay == 1 && sensors &&
        sensors->ActiveSensorCount() == 1 && Hooks().defaultDataSource && Hooks().defaultDataSource()) {
        if (display == kAppGraph && !KeptWindow(kAppGraph)) SwitchToApp(kAppGraph);
        if (display == kAppDigits && !KeptWindow(kAppDigits)) SwitchToApp(kAppDigits);
    }
    NotifyAllWindows([](GuiWindow& w) { w.OnSensorAttached(); });
}

void LoggerApp::OnSensorDetached(int arg) {
    ResetIdleCounter();
    LoggerCalculation::RecompileAll();
    // A run that no column holds any more leaves the experiment's list.
    std::erase_if(runEntries, [](const RunEntry& e) {
        return std::none_of(DataSourceList().begin(), DataSourceList().end(),
                            [&](LoggerDataSource* s) { return s->HasRun(e.run); });
    });
    NotifyAllWindows([arg](GuiWindow& w) { w.OnSensorDetached(uint32_t(arg)); });
}

void LoggerApp::NotifyRunsChanged() {
    NotifyAllWindows([](GuiWindow& w) { w.OnRunsChanged(); });
    MarkModified(true);
}

void LoggerApp::NotifyMeasurementsChanged(int arg) {
    if (GuiWindow* w = CurrentWindow()) w->OnMeasurementsChanged(uint32_t(arg));
    // During a run the output formulas act on the rows that just came.
    if (IsSampling()) LoggerCalculation::RunOutputs(false);
    experimentModified = true;
}

int LoggerApp::StartSampling() {
    snapshotDeadline = Now() + 3000;
    // Without a sensor manager no sensor can start: the unit answers as one with nothing plugged in.
    const int result = Sensors() ? Sensors()->StartSampling() : 1;
    if (result != 0) {
        GuiWindow* w = CurrentWindow();
        if (!w || w->CanLeaveFocus())
            ShowMessageOkF(u"%s", GetUiText(result == 7 ? texts::kTextAvailableMemoryIsToo : texts::kTextYouMustHaveA));
    }
    return result;
}

void LoggerApp::StopSamplingNow() {
    Sampling().samplingActive.store(0);
    Sampling().stopSamplingRequest.store(0);
    if (Sensors()) Sensors()->StopSampling();
}

void LoggerApp::RequestShutdown(bool immediate) {
    if (immediate) {
        Kernel().events.Post(kEventPowerDown, kPowerDownImmediate, 0);
        return;
    }
    if (powerDownPending) return;
    powerDownPending = true;
    Kernel().events.Post(kEventPowerDown, kPowerDownBattery, 0);
}

void LoggerApp::SetExternalPower(bool on) {
    ResetIdleCounter();
    autoOffSeconds = on ? kExternalPowerOffSeconds : uint32_t(Settings().autoPowerOffSeconds);
    GuiWindow* w = CurrentWindow();
    // The power-down countdown closes without shutting down.
    if (on && powerDownPending && w && w->modal) w->OnMenuCommand(8, false);
}

void LoggerApp::PostComputerConnectionEvent(uint8_t code) { Kernel().events.Post(kEventComputerConnection, code, 0); }

namespace {

// The device's one signal generator, made at start-up once the disks are there (its sounds live on them).
const char kGeneratorKey = 0;
std::unique_ptr<SignalGenerator>& TheGenerator() {
    return platform::ContextState<std::unique_ptr<SignalGenerator>>(&kGeneratorKey);
}

}  // namespace

void InstallAppHooks() {
    if (!FindAppWindowClass(kAppCalculator)) RegisterCalculatorApp();
    // The experiment file and the power-down screens behind the application object's seams.
    App().InstallExperiment();
    App().InstallPowerDown();
    PlatformHooks& p = Kernel().hooks;
    // The sensor manager comes after the disks (it fills the datasheet store) and goes after the last save;
    // so does the signal generator, which starts from the device settings.
    p.initMainWindow = [] {
        StartSensorManager(nullptr);
        TheGenerator() = std::make_unique<SignalGenerator>();
        InstallSignalGeneratorHooks(TheGenerator().get());
        App().InitMainWindow();
        TheGenerator()->ApplySavedSettings();
    };
    p.runEventLoop = [] { App().RunEventLoop(); };
    p.saveState = [] {
        App().SaveState();
        if (TheGenerator()) {
            TheGenerator()->StopSound();
            InstallSignalGeneratorHooks(nullptr);
            TheGenerator().reset();
        }
        EndSensorManager();
    };
    p.setExternalPower = [](bool on) { App().SetExternalPower(on); };
    p.requestShutdown = [] { App().RequestShutdown(false); };
    p.storageAttached = [](Volume*) { App().OnStorageAttached(); };
    p.storageDetached = [](Volume*) { App().OnStorageDetached(); };
    p.showPointer = [](bool shown) { shown ? App().ShowPointer() : App().HidePointer(); };
    // The computer link starts and stops runs through the sensor manager, as the Start/Stop key does.
    p.isSampling = [] { return App().IsSampling(); };
    p.startSampling = [] {
        if (Sensors()) Sensors()->StartSampling();
    };
    p.stopSampling = [] { App().StopSamplingNow(); };
    InstallPopupHooks();
    InstallSensorPortHooks();
    InstallSignalGeneratorPopups();

    MeasurementHooks& m = Hooks();
    m.isSampling = [] { return App().IsSampling(); };
    m.samplingRun = [] { return Sensors() ? Sensors()->CurrentRun() : uint16_t(0); };
    m.isGraphViewActive = [] { return App().IsGraphViewActive(); };
    AppNotifications& n = m.app;
    n.samplingStarted = [] { App().OnSamplingStarted(); };
    n.samplingStopped = [] { App().OnSamplingStopped(); };
    n.recordingStarted = [] { App().NotifyRecordingStarted(); };
    n.recordingStopped = [] { App().NotifyRecordingStopped(); };
    n.sensorAttached = [](int display) { App().OnSensorAttached(display); };
    n.sensorDetached = [](int arg) { App().OnSensorDetached(arg); };
    n.runsChanged = [] { App().NotifyRunsChanged(); };
    n.measurementsChanged = [](int arg) { App().NotifyMeasurementsChanged(arg); };
    n.startSampling = [] { return App().StartSampling(); };
    // A run's timing type comes from the Timing application's setup (0 when none was chosen or it is
    // missing); a run in connected mode keeps its points for the computer.
    m.runTimingSetup = [](bool eventMode) { return int32_t(App().RunTimingSetup(eventMode ? 1 : 0)); };
    m.isUntitled = [] { return App().experimentUntitled; };
    // What a formula on time alone reads, and what a sensor plugged in at Home shows.
    m.defaultDataSource = [] { return App().FindDefaultDataSource(nullptr, nullptr, false); };
    m.connectedMode = [] { return App().connectedMode; };
    m.showMessage = [](uint32_t textId) {
        GuiWindow* w = CurrentWindow();
        if (!w || w->CanLeaveFocus()) ShowMessageOkF(u"%s", GetUiText(uint16_t(textId)));
    };
    m.showSensorMessage = [](uint32_t textId, const char16_t* sensorName, int32_t portNumber) {
        GuiWindow* w = CurrentWindow();
        if (!w || w->CanLeaveFocus()) ShowMessageOkF(GetUiText(uint16_t(textId)), sensorName, int(portNumber));
    };
    // The unit sleeps between slow samples except while it charges on its adapter.
    m.maySleep = [] {
        const BatteryManager& b = Kernel().battery;
        return !(b.IsOnAcPower() && b.chargeState == 0);
    };
    // The signal generator and the note recorder start from the device settings and store back into them.
    m.audioSettings = [](AudioSettings& a) {
        const DeviceSettings& d = Settings();
        a = {d.audioRoute, d.audioMono, d.outputVolume, d.inputGain, d.audioSampleRate, d.audioBits};
    };
    m.storeDeviceSetting = [](uint16_t tag, int32_t value) {
        DeviceSettings& d = Settings();
        if (tag == 11)
            d.audioSampleRate = value;
        else if (tag == 12)
            d.audioBits = value;
        else if (tag == 13)
            d.inputGain = value;
    };
}

void LoggerFirmwareMain() {
    InstallAppHooks();
    FirmwareMain();
}

}  // namespace fw
