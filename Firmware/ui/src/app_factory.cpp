// Application windows by type, the nine kept between visits, and the back/forward history.
#include "fw/ui/app_factory.h"

#include <algorithm>
#include <iterator>

#include "fw/measurement/datasheet_store.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/text_edit.h"
#include "platform/context.h"

namespace fw {

namespace {
// Only the address of this constant matters: it is the key under which ContextState finds the
// class table. The value is not read.
const char kClassesKey = 0;

// byType is indexed by the type number itself, so it needs kAppConnected + 1 entries for the last
// type to fall inside it.
struct AppClasses {
    AppWindowClass byType[kAppConnected + 1];
};

AppClasses& Classes() { return platform::ContextState<AppClasses>(&kClassesKey); }

// This is the bounds check for byType; RegisterAppWindow and FindAppWindowClass both make it
// before they index the table.
bool IsAppType(uint16_t type) { return type >= kAppHome && type <= kAppConnected; }

// The order in which notifications and saved states visit the kept windows.
constexpr uint16_t kCollectOrder[] = {kAppGraph,      kAppTable,  kAppDigits,    kAppNotes,
                                      kAppCalculator, kAppOutput, kAppStopwatch, kAppMeter};

// Keeps the same type from standing twice in a row. Pushing 3 on {2, 3} changes nothing, while
// pushing 3 on {3, 2} gives {3, 2, 3}.
void PushUnlessTop(std::vector<int>& stack, int type) {
    if (stack.empty() || stack.back() != type) stack.push_back(type);
}

// A new window of a registered type on the client rectangle; null when none is registered or it cannot
// be created.
GuiWindow* MakeWindow(uint16_t type) {
    const AppWindowClass* cls = FindAppWindowClass(type);
    GuiWindow* w = cls && cls->create ? cls->create() : nullptr;
    if (!w) return nullptr;
    if (!w->Create(AppClientRect(), false)) {
        // Nobody else holds the window yet, so one whose creation fails has to be freed here.
        delete w;
        return nullptr;
    }
    return w;
}
}  // namespace

// A type out of range is ignored without a report, and registering a type again replaces its
// earlier class.
void RegisterAppWindow(uint16_t type, const AppWindowClass& cls) {
    if (IsAppType(type)) Classes().byType[type] = cls;
}

// The pointer leads into the table itself, so it shows a later registration of the same type. An
// entry without a create function counts as not registered.
const AppWindowClass* FindAppWindowClass(uint16_t type) {
    if (!IsAppType(type)) return nullptr;
    const AppWindowClass& cls = Classes().byType[type];
    return cls.create ? &cls : nullptr;
}

// The room between the two bars. With a status bar of 20 pixels and a key bar of 24, it starts at
// y = 20 and is kLcdHeight - 44 high.
GuiRect AppClientRect() {
    const int top = LoggerApp::StatusBarHeight();
    return {0, int16_t(top), kLcdWidth, int16_t(kLcdHeight - top - SoftKeyBar::GetHeight())};
}

AppSwitching::~AppSwitching() = default;

bool AppSwitching::IsKeptType(uint16_t type) {
    return (type >= kAppGraph && type <= kAppStopwatch) || (type >= kAppDataFiles && type <= kAppNotes);
}

// The type is not checked here, so a caller must have asked IsKeptType first, as EnsureKeptWindow
// does.
GuiWindow*& AppSwitching::KeptSlot(uint16_t type) { return kept_[type]; }

GuiWindow* AppSwitching::KeptWindow(uint16_t type) const { return IsKeptType(type) ? kept_[type] : nullptr; }

GuiWindow* AppSwitching::EnsureKeptWindow(uint16_t type) {
    if (!IsKeptType(type)) return nullptr;
    GuiWindow*& slot = KeptSlot(type);
    // When creation fails the slot stays null, and the next call tries again.
    if (!slot) slot = CreateAppWindow(type);
    return slot;
}

GuiWindow* AppSwitching::CreateAppWindow(uint16_t type) {
    switch (type) {
        case kAppHome:
        case kAppGraph:
        case kAppTable:
        case kAppDigits:
        case kAppMeter:
        case kAppOutput:
        case kAppConnected: return MakeWindow(type);
        default: return CreateOtherAppWindow(type);
    }
}

GuiWindow* AppSwitching::CreateOtherAppWindow(uint16_t type) {
    switch (type) {
        case kAppCalculator:
        case kAppStopwatch:
        case kAppSettings:
        case kAppSensors:
        case kAppTiming:
        case kAppDataFiles:
        case kAppNotes: return MakeWindow(type);
        default: return nullptr;
    }
}

// Hides the current window, shows the target's and then releases the old one. True means that the
// target is on screen. Back and forward take their target from the history, and any other type
// adds the application being left to it.
bool AppSwitching::SwitchToApp(uint16_t type) {
    if (IsConnectedMode() && type != kAppConnected) return false;
    // A popup's loop is running (a shortcut called from an idle pass under it): hiding and releasing the
    // popup as if it were an application would free a window its owner still runs.
    if (GuiWindow* w = CurrentWindow(); w && w->modal) return false;
    int target = type;
    if (type == kAppBack || type == kAppForward) {
        // Going back and going forward are one move with the stacks exchanged. With C shown, back
        // {A, B} and forward empty, going back puts C on the forward stack, takes B as the target
        // and leaves back {A}.
        std::vector<int>& from = type == kAppBack ? backHistory : forwardHistory;
        std::vector<int>& to = type == kAppBack ? forwardHistory : backHistory;
        if (from.empty()) return false;
        if (currentAppType != kAppHome) PushUnlessTop(to, currentAppType);
        target = from.back();
        from.pop_back();
    } else {
        // A direct switch from an ordinary application starts a new branch, so the forward stack
        // is emptied. Home and connected mode are not recorded, and leaving Home keeps the forward
        // stack.
        if (currentAppType != kAppNone && currentAppType != kAppHome && currentAppType != kAppConnected) {
            forwardHistory.clear();
            PushUnlessTop(backHistory, currentAppType);
        }
        // The history never holds the application that is shown.
        if (!backHistory.empty() && backHistory.back() == target) backHistory.pop_back();
    }
    // The application is already shown, so nothing is hidden or created. On a direct switch the
    // entry just pushed for it has been popped again above.
    if (target == currentAppType) {
        currentAppType = target;
        return IsAppType(uint16_t(target));
    }

    GuiWindow* old = CurrentWindow();
    if (old && !old->Hide()) {
        // A window that refuses to go (an edit in progress) keeps the screen.
        old->visible = 1;
        CurrentWindow() = old;
        return false;
    }
    CurrentWindow() = nullptr;
    SetActiveTextEdit(nullptr);
    if (!IsAppType(uint16_t(target))) {
        CurrentWindow() = old;
        currentAppType = target;
        return false;
    }

    GuiWindow* next =
        IsKeptType(uint16_t(target)) ? EnsureKeptWindow(uint16_t(target)) : CreateAppWindow(uint16_t(target));
    if (next) {
        next->Show();
        // A window shown in the middle of a run missed the start of sampling, so it is told here.
        if (IsSamplingActive()) next->OnSamplingStarted();
    }
    // The old window goes after the new one is up. Both can be the same kept window, and releasing
    // it would free what was just shown.
    if (old != next) ReleaseWindow(old);
    currentAppType = target;
    return next != nullptr;
}

bool AppSwitching::ReleaseWindow(GuiWindow* w) {
    if (!w) return false;
    // The slot is searched by pointer because the caller passes a window without its type.
    const auto slot = std::find(std::begin(kept_), std::end(kept_), w);
    const bool isKept = slot != std::end(kept_);
    if (w->saveState) {
        if (w->modified) MarkExperimentModified();
        // Only a kept window can be found again; any other would be lost, so it goes now.
        if (isKept) return false;
    }
    // The slot is emptied before the delete, so that EnsureKeptWindow makes a new window instead
    // of returning a freed one.
    if (isKept) *slot = nullptr;
    delete w;
    return true;
}

// Appends in a fixed order. A kept type missing from kCollectOrder, such as kAppDataFiles, is
// visited only while it is the current window, which is added last unless already listed.
void AppSwitching::CollectAppWindows(std::vector<GuiWindow*>& out) const {
    for (uint16_t type : kCollectOrder)
        if (kept_[type]) out.push_back(kept_[type]);
    GuiWindow* current = CurrentWindow();
    if (current && std::find(out.begin(), out.end(), current) == out.end()) out.push_back(current);
}

void AppSwitching::DropKeptWindows() {
    for (GuiWindow*& w : kept_) {
        // The current window is spared but loses its slot, so ReleaseWindow later treats it as not
        // kept and deletes it even when it has state to save.
        if (w && w != CurrentWindow()) delete w;
        w = nullptr;
    }
}

// Deletes nothing: the caller must know that the windows are freed, or still owned, elsewhere.
void AppSwitching::ForgetKeptWindows() {
    for (GuiWindow*& w : kept_) w = nullptr;
}

void AppSwitching::ShowCalculator() { SwitchToApp(kAppCalculator); }

void AppSwitching::ShowDigits(const DigitsRange& range) {
    // The switch also succeeds when the digits are already shown, so a new range is then applied
    // to the window in place.
    if (!SwitchToApp(kAppDigits)) return;
    const AppWindowClass* cls = FindAppWindowClass(kAppDigits);
    if (cls && cls->showRange && CurrentWindow()) cls->showRange(CurrentWindow(), range);
}

std::unique_ptr<QXSensor> AppSwitching::OpenSensorsApp(int request) {
    // A sensor that is already known is returned without leaving the present application. Zero, or
    // a request not found, leads to the selection on screen.
    if (request != 0)
        if (std::unique_ptr<QXSensor> known = FindQXSensor(request)) return known;
    if (!SwitchToApp(kAppSensors) || !CurrentWindow()) return nullptr;
    GuiWindow* sensors = CurrentWindow();
    // Drawn at once, so that the sensors window is on screen before the selection starts over it.
    sensors->Draw();
    const AppWindowClass* cls = FindAppWindowClass(kAppSensors);
    return cls && cls->startSelection ? cls->startSelection(sensors) : nullptr;
}

// Gives 0 when the window cannot be shown as well as when no setup function is registered. After
// the answers 12 and 13 the switch to Home may delete the timing window, so its pointer must not
// be used from there on.
int AppSwitching::RunTimingSetup(int argument) {
    if (!SwitchToApp(kAppTiming) || !CurrentWindow()) return 0;
    GuiWindow* timing = CurrentWindow();
    timing->Draw();
    const AppWindowClass* cls = FindAppWindowClass(kAppTiming);
    const int r = cls && cls->runSetup ? cls->runSetup(timing, argument) : 0;
    if (r == 12 || r == 13) {
        SwitchToApp(kAppHome);
        if (GuiWindow* home = CurrentWindow()) home->Draw();
    }
    return r;
}

// Asks the kept window without creating one, so a graph that was not opened counts as inactive.
bool AppSwitching::IsGraphViewActive() const {
    GuiWindow* graph = KeptWindow(kAppGraph);
    const AppWindowClass* cls = FindAppWindowClass(kAppGraph);
    return graph && cls && cls->isViewActive && cls->isViewActive(graph);
}

bool AppSwitching::StopwatchRuns() const {
    GuiWindow* stopwatch = KeptWindow(kAppStopwatch);
    return stopwatch && stopwatch->KeepsAwake();
}

}  // namespace fw
