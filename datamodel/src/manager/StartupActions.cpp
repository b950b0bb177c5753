/*
 * Chooses which data source to connect when the program starts, and handles the settings and
 * notices around the start of sampling. The reconnector looks up the interface name kept in the
 * registry, asks the sources whether they accept it, and remembers between calls what its first
 * call detected. Sampling options travel through a plain struct: they are filled from the manager,
 * settled so that the two ways of sampling do not mix, and applied by comparing the state before
 * with the state after. The two notices appear only while the last run number is zero and UI
 * services are present.
 */
#include "datamodel/manager/StartupActions.h"

#include "base/FilePath.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "VeltrixTexts.h"

namespace {
constexpr const char16_t* kAskKey = u"Software\\Zarvo Scientific\\Veltrix\\Ask";
constexpr int kInterfaceRoom = 260;

// A help reference: a 256-byte block that starts with the topic number as wide text.
struct HelpReference {
    char16_t text[128] = {};
    explicit HelpReference(const char16_t* topic) { CopyText(text, 128, topic); }
};
static_assert(sizeof(HelpReference) == 256);

}  // namespace

// Connecting a source sets its connected and active flags before its Connect slot runs (the plug-and-play source scans
// only while the flag is set); disconnecting clears it and calls Connect(0).
void InterfaceReconnector::Connect(DataSource* source, int type) {
    // A null source is skipped, so the reconnector can pass its sources here without checking them
    // first.
    if (!source) return;
    source->connected = 1;
    source->sourceActive_ = true;
    source->Connect(type);
}

void InterfaceReconnector::Disconnect(DataSource* source) {
    if (!source) return;
    source->connected = 0;
    source->sourceActive_ = false;
    source->Connect(0);
}

// The result is either the stored name or an empty string; whatever a failed read left in the
// buffer is cleared, because ReconnectLastInterface treats empty as no remembered interface.
void GetLastInterface(WString& out) {
    out.Empty();
    if (RegistryReadString(kLastInterfaceKey, out, kInterfaceRoom, nullptr, HKEY_CURRENT_USER) != 0) out.Empty();
}

// Both values sit under one key, the first without a value name and the second as "action". A
// failed first write skips the second, while a failed second write leaves the first in place; both
// cases return -1.
int WriteAskValues(bool askAtStart, int startAction) {
    WString ask, action;
    ask.Format(u"%d", askAtStart ? 1 : 0);
    action.Format(u"%d", startAction);
    if (RegistryWriteString(kAskKey, ask.c_str(), nullptr, HKEY_CURRENT_USER) != 0) return -1;
    return RegistryWriteString(kAskKey, action.c_str(), u"action", HKEY_CURRENT_USER) == 0 ? 0 : -1;
}

WString MakeWindowTitle(const WString& experimentPath) {
    WString title = LoadResString(veltrix_texts::kTextMainTitle);
    if (!experimentPath.IsEmpty()) {
        title += u" - ";
        title += FilePath(experimentPath).GetFileName(true);
    }
    return title;
}

// Either output may be null. With a client area from 10 to 410, q is 100, so the table spans 10 to
// 110 and the graph 110 to 410. The graph also takes what the integer division drops.
void DataEntryRectangles(const platform::Rect& client, platform::Rect* table, platform::Rect* graph) {
    // The quarter is measured from the client area's own left edge, so that the two pages meet
    // exactly whatever the area's offset.
    const int32_t q = (client.right - client.left) / 4;
    if (table) *table = {client.left, client.top, client.left + q, client.bottom};
    if (graph) *graph = {client.left + q, client.top, client.right, client.bottom};
}

// The microphone is tried first, then the remembered name decides between the other two sources.
// An empty name, or one that plug-and-play accepts, ends at plug-and-play unless the first call
// detected only the classic interface.
void InterfaceReconnector::ReconnectLastInterface(DataSource* plugAndPlay, DataSource* classic,
                                                  DataSource* microphone) {
    // Detection runs once per reconnector; later calls reuse these results, even if hardware has
    // changed since.
    if (firstCall_) {
        plugAndPlayDetected_ = plugAndPlay && plugAndPlay->Detect();
        classicDetected_ = classic && classic->Detect();
    }
    const bool first = firstCall_;
    firstCall_ = false;  // every way out clears it

    WString last;
    GetLastInterface(last);

    if (microphone && microphone->AcceptsInterfaceType(last.c_str())) {
        Disconnect(classic);
        Disconnect(plugAndPlay);
        Connect(microphone, 0);
        return;
    }
    Disconnect(microphone);

    const bool plugAndPlayAccepts = plugAndPlay && plugAndPlay->AcceptsInterfaceType(last.c_str());
    if (!last.IsEmpty() && !plugAndPlayAccepts) {
        const bool classicAccepts = classic && classic->AcceptsInterfaceType(last.c_str());
        if (!classicAccepts) {
            // A remembered name that no source accepts connects nothing; the choice is handed to
            // the callback, if one is set.
            if (chooseInterface_) chooseInterface_();
            return;
        }
        // The remembered classic interface gives way in one case only: the first call, with
        // plug-and-play detected and classic not. On later calls the remembered name wins whatever
        // was detected.
        if (classicDetected_ || !plugAndPlayDetected_ || !first) {
            Connect(classic, findModel_ ? findModel_(last) : kAutomaticModel);
            return;
        }
        Connect(plugAndPlay, 0);
        return;
    }
    if (first && !plugAndPlayDetected_ && classicDetected_) {
        Connect(classic, kAutomaticModel);
        return;
    }
    Connect(plugAndPlay, 0);
}

SamplingOptions FillSamplingOptions(const DataManager& manager) {
    SamplingOptions o;
    o.startMode = manager.GetStartMode();
    o.startPublisher = manager.GetStartPublisher();
    o.startThreshold = manager.GetStartThreshold();
    o.preTrigger = manager.GetPreTrigger();
    o.stopMode = manager.GetStopMode();
    o.stopPublisher = manager.GetStopPublisher();
    o.stopThreshold = manager.GetStopThreshold();
    // Keep mode counts only outside sampling display mode, so the struct can hold 0 while the
    // manager's own flag is set.
    o.keepMode = (!manager.InSamplingDisplayMode() && manager.GetKeepMode()) ? 1 : 0;
    o.keepPublisher = manager.GetKeepPublisher();
    o.keepPrompt = manager.GetKeepPrompt() ? 1 : 0;
    o.signalOutputAtStart = manager.GetSignalOutputAtStart() ? 1 : 0;
    o.createdCount = 0;
    return o;
}

// A start condition takes precedence over a stop condition; with neither, the manual page opens,
// also in keep mode once the options are settled.
int SamplingStartPage(const SamplingOptions& options) {
    if (options.startMode != 0) return kStartPage;
    if (options.stopMode != 0) return kStopPage;
    return kManualPage;
}

// Keeping by hand and start or stop conditions exclude each other. With keepMode 1, a startMode of
// 2 and a preTrigger of 0.5 both become 0; with keepMode 0, only the keep publisher and prompt are
// cleared.
void SettleSamplingOptions(SamplingOptions& options) {
    if (options.keepMode) {
        options.startMode = options.stopMode = 0;
        options.startPublisher = options.stopPublisher = nullptr;
        options.startThreshold = options.stopThreshold = options.preTrigger = 0.0;
        options.signalOutputAtStart = 0;
    } else {
        options.keepPublisher = nullptr;
        options.keepPrompt = 0;
    }
}

// Only publishers that enter or leave the start and stop conditions have their subscriptions
// touched. Going from start A, stop B to start B, stop C changes A's subscription to null, leaves
// B alone and subscribes C.
void ApplySamplingOptions(DataManager& manager, const SamplingOptions& before, const SamplingOptions& after) {
    manager.SetModified();
    for (Publisher* old : {before.startPublisher, before.stopPublisher}) {
        if (!old || old == after.startPublisher || old == after.stopPublisher) continue;
        if (DataHandle* h = manager.FindSubscription(old, nullptr)) manager.ChangeSubscription(h, nullptr, nullptr);
    }
    for (Publisher* now : {after.startPublisher, after.stopPublisher}) {
        if (!now || now == before.startPublisher || now == before.stopPublisher) continue;
        // One publisher can serve both conditions and so come up twice in this loop; the lookup
        // keeps it from being subscribed again.
        if (!manager.FindSubscription(now, nullptr)) manager.Subscribe(now, nullptr);
    }
    manager.SetStartCondition(after.startMode, after.startPublisher, after.startThreshold, after.preTrigger);
    manager.SetStopCondition(after.stopMode, after.stopPublisher, after.stopThreshold);
    manager.SetKeepMode(after.keepMode != 0, after.keepPrompt != 0, after.keepPublisher);
    manager.SetSignalOutputAtStart(after.signalOutputAtStart != 0);
}

bool ShowFirstMeasurementHint(DataManager& manager) {
    if (manager.IsLoading()) return false;
    DataSource* classic = manager.GetSignalInterface();
    if (!classic && !manager.GetPlugAndPlay()) return false;
    // When a classic interface exists it decides alone: it must have answered and have sensors,
    // even if a plug-and-play source is present too.
    if (classic) {
        auto* control = dynamic_cast<ClassicInterfaceControl*>(classic);
        if (!control || !control->HardwareAnswered() || !classic->HasSensors()) return false;
    }
    if (manager.GetLastRunNumber() != 0 || manager.NextDisplayContainer(0, nullptr)) return false;
    UiServices* ui = GetUiServices();
    if (!ui) return false;
    // The block is local, so the pointer passed on is valid only until the call returns.
    const HelpReference topic(u"68");
    ui->ShowMessageById(veltrix_texts::kTextFirstMeasurementHint, kMessageTip, nullptr, &topic);
    return true;
}

bool ShowNoRunNotice(DataManager& manager) {
    if (!manager.HasLiveSensorPublishers() || manager.GetLastRunNumber() != 0) return false;
    UiServices* ui = GetUiServices();
    if (!ui) return false;
    const HelpReference topic(u"13");
    ui->ShowMessageById(veltrix_texts::kTextNoRunNotice, kMessageTip, nullptr, &topic);
    return true;
}

int ReadDisplayPluginEntry(const WString& displayName, WString& classId, int& displayId) {
    // A backslash in the name would make the key path reach into a deeper subkey, so such names
    // are refused along with empty ones.
    if (displayName.IsEmpty() || displayName.FindChar(u'\\') >= 0) return -1;
    WString key(kDisplayPluginsKey);
    key += u'\\';
    key += displayName;
    WString id;
    if (!ReadDisplayPluginClsid(displayName, classId)) return -1;
    if (RegistryReadString(key.c_str(), id, 16, u"ID", HKEY_CURRENT_USER) != 0 || id.IsEmpty()) return -1;
    int value = 0;
    for (int i = 0; i < id.GetLength(); ++i) {
        // Only decimal digits pass, so a sign or a space fails. The limit is tested before
        // multiplying: 100000000 may still take one digit, giving at most 1000000009, which fits a
        // 32-bit int.
        if (id[i] < u'0' || id[i] > u'9' || value > 100000000) return -1;
        value = value * 10 + (id[i] - u'0');
    }
    // Written only after the whole text has parsed; on failure the caller's displayId keeps its
    // value.
    displayId = value;
    return 0;
}
