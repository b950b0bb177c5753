// A stand-in for Veltrix's display item, for tests and the zdisplayhost tool: a private settings folder,
// an offscreen container window, a display created by class identifier and driven in the host's call
// order, input forwarded as the display item forwards it, and IZarvoDisplayServices answered from real
// data-model objects, with every call in both directions written to one log.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/publishers/HostServiceObject.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "display/IZarvoDisplay.h"
#include "display/DisplayServicesOverrides.h"
#include "display/IZarvoDisplayServices.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/Sandbox.h"

class AppearanceManager;

namespace display_test {

// Language settings in the settings store in use (a test's testsupport::SettingsSandbox):
// HKEY_LOCAL_MACHINE ...\Languages "Path", the folder that holds <language>/<module>_<language>.so ...
void SetLanguageFolder(const std::filesystem::path& folder);
// ... and HKEY_CURRENT_USER ...\Languages "ProgramLanguageName".
void SetUserLanguage(const char16_t* code);

// Entries of a log (the host's or a test's recording services') that start with `prefix`: counted, or listed
// in their order.
inline int CountLogged(const std::vector<std::string>& log, std::string_view prefix) {
    int n = 0;
    for (const std::string& e : log) n += e.rfind(prefix, 0) == 0;
    return n;
}
inline std::vector<std::string> LoggedStartingWith(const std::vector<std::string>& log, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

// Loads a language module file as the program's language module (LanguageResources::Instance()),
// whatever the folder says; the message box needs it. Once per process context.
bool LoadProgramLanguageModule(const std::filesystem::path& file);

// The services a display gets, recording every call. Data access answers from the handle's publisher
// and data set; messages go to the program's UiServices (the message box) when one is installed. The
// services are also the display's item for the data manager: a display that drives sampling is
// registered with it, and its rate requests go to DataManager::Get() (see HostRunControl).
class RecordingServices : public HostServiceObject<IZarvoDisplayServices>,
                          public IZarvoResendRuns,
                          public SamplingDisplayItem {
public:
    using HRESULT = platform::com::HRESULT;
    explicit RecordingServices(std::vector<std::string>* log) : log_(log) {}

    // IUnknown of both interfaces: the services also answer IID_IZarvoResendRuns.
    HRESULT QueryInterface(platform::com::REFIID iid, void** object) override;
    uint32_t AddRef() override { return HostServiceObject::AddRef(); }
    uint32_t Release() override { return HostServiceObject::Release(); }

    // Fit results by fit input (what GetCurveFitInfo answers); a handle not listed answers -1.
    std::map<DataHandle*, CurveFitInfo> fits;
    // Without a UiServices: the answer written into the options (when given) of every message.
    int scriptedAnswer = 1;
    DataHandle* activeInput = nullptr;
    // The display that ResendRange and the live sources deliver samples to (ReceiveData, by the
    // handle's input id), and how many samples the resends delivered.
    IZarvoDisplay* display = nullptr;
    uint64_t resentSamples = 0;
    // GetSample is logged unless cleared (benchmarks reading millions of samples).
    bool logSampleReads = true;
    // A reference for drawing tests: ResendRange passes every stored sample in order.
    bool resendEverySample = false;
    // RemoveInputData ends the subscription as the item does (the display gets RemoveInput).
    bool endSubscriptions = false;
    // InputRequest type 2 moves the entry to the target's data as the item does (the display's input then
    // shows the new data set), answering 0.
    bool moveEntries = false;
    // AddToolBarButton takes this many buttons; each further one is refused with kToolBarFull (800),
    // as the item's bar refuses its 21st.
    int buttonLimit = 20;
    // IsInputComplete's answer for a handle.
    int32_t inputComplete = 1;
    // SetTrigger's answer in *accepted, and the requests in order (source: a handle or kNoTriggerSource).
    int32_t triggerAccepted = 1;
    struct TriggerRequest {
        DataHandle* source;
        double level;
        int32_t slope;
    };
    std::vector<TriggerRequest> triggers;
    // The tool bar as the display described it: buttons in order (bitmaps freed, kept as present or
    // not), drop-down entries per button key, the last state per key and check mark per (key, item).
    struct RecordedButton {
        ToolBarButtonRecord record;
        bool hasImage;
    };
    std::vector<RecordedButton> buttons;
    std::vector<std::pair<int, ToolBarMenuItemRecord>> menuItems;
    std::map<int, int> buttonStates;
    std::map<std::pair<int, int>, int> menuChecks;
    // Data sets made by CreateDataSource (the display's sketches and shifted copies), in order.
    struct Generated {
        std::unique_ptr<DataPublisher> publisher;
        DataStore* store = nullptr;
        DataHandle handle{};
    };
    std::vector<std::unique_ptr<Generated>> generated;
    // Handles of the data sets CreateEditableData made without an input (the data manager owns them).
    std::vector<std::unique_ptr<DataHandle>> editable;
    // Every message's text and kind, in order (also when a UiServices answers).
    std::vector<std::pair<int, std::u16string>> messages;

    ZARVO_DISPLAY_SERVICES_OVERRIDES;
    // Logged as ResendRange; E_NOTIMPL while every sample is resent.
    ZARVO_RESEND_RUNS_OVERRIDES;
    // Empties the recorded tool bar as ClearToolBar does, without a log entry.
    HRESULT ClearToolBarRecord();

private:
    void Log(const std::string& entry) {
        if (log_) log_->push_back("svc:" + entry);
    }
    // A sample on its way to the display (ResendRange, ResendSample), counted.
    void PassSample(DataHandle* handle, const SampleRecord& sample, int32_t index);
    bool IsGenerated(const DataHandle* handle) const;
    std::vector<std::string>* log_;
};

// A display's subscription to a publisher's data set (its current one when none is named), as the display
// item holds it: every sample the publisher passes on goes to the display's ReceiveData with the handle's
// input id and its index in the data set, as the item hands it on.
class HostedInput : public Subscriber {
public:
    HostedInput(Publisher* publisher, DataStore* dataSet) { Attach(publisher, dataSet); }
    ~HostedInput() override { Detach(); }
    HostedInput(const HostedInput&) = delete;
    HostedInput& operator=(const HostedInput&) = delete;
    // The handle the display is given (AddInput); the display's input id is set in it.
    DataHandle* handle() { return handle_; }
    void SetDisplay(IZarvoDisplay* display) { display_ = display; }
    uint64_t delivered = 0;

    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}

protected:
    HostedInput() = default;
    void Attach(Publisher* publisher, DataStore* dataSet);
    // Ends the subscription while the publisher is still there (a derived class that owns it calls it first).
    void Detach();

private:
    DataHandle* handle_ = nullptr;
    IZarvoDisplay* display_ = nullptr;
};

// A live source of one measurement of two dimensions recording into one data set, for tests and
// benchmarks: AddSample goes to the publisher, which stores the sample and passes it to its
// subscriber, which hands it to the display with its index as the display item does.
class LiveSource final : public HostedInput {
public:
    LiveSource(const char16_t* name, const char16_t* xName, const char16_t* xUnits, const char16_t* yName,
               const char16_t* yUnits);
    ~LiveSource() override { Detach(); }
    DataStore* store() { return store_; }
    int AddSample(double x, double y);

private:
    DataPublisher publisher_;
    DataStore* store_ = nullptr;
};

// The services of a preferences page: they count references and answer E_NOINTERFACE to everything
// else; every service answers -1 and records that it was asked.
class PreferenceStubServices final : public RecordingServices {
public:
    PreferenceStubServices() : RecordingServices(nullptr) {}
    HRESULT QueryInterface(platform::com::REFIID, void** object) override {
        if (object) *object = nullptr;
        return platform::com::E_NOINTERFACE;
    }
};

// A display printed as the workbook prints a page item: on a page of the PDF printer mapped isotropically
// in points, with the appearance fonts switched to the printer at the item's scale, the item fitted across
// the paper between 45-point margins (or at the given scale, points per pixel) and drawn by the display's
// Render. Any display can be put through it.
struct PrintedDisplay {
    platform::gui::Bitmap page;  // the sheet in printer pixels
    platform::Rect area;         // where the item landed on it, in printer pixels
    platform::Rect target;       // the rectangle the display was given, in the page's points
    // Pixels of that colour (every pixel but white when colour is unset) inside the area and outside it.
    int InkInside(int colour = -1) const;
    int InkOutside(int colour = -1) const;
};
PrintedDisplay PrintDisplay(IZarvoDisplay& display, const platform::Rect& itemRect, double scale = 0);

// The display item: container window, display object and the forwarding of events.
class DisplayHost {
public:
    explicit DisplayHost(platform::Rect area = {0, 0, 550, 300});
    ~DisplayHost();
    DisplayHost(const DisplayHost&) = delete;
    DisplayHost& operator=(const DisplayHost&) = delete;

    // CoCreateInstance (IID_IUnknown), Initialize, GetDefaultSize, SetRect: the display area takes the
    // preferred size.
    platform::com::HRESULT Create(const platform::com::CLSID& clsid, TaggedFile* typeSettings = nullptr,
                                  int32_t runState = 0);
    // Destruction order of the display item: GetSamplingMode, then Release. Answers Release's count.
    uint32_t Destroy();

    IZarvoDisplay* display() const { return display_; }
    platform::gui::Window* window() const { return window_.get(); }
    RecordingServices& services() { return services_; }
    AppearanceManager& appearance();
    const platform::Rect& displayRect() const { return displayRect_; }
    std::vector<std::string>& log() { return log_; }

    // Forwarding as the display item does it.
    void Paint(const platform::Rect& invalid);
    void ButtonDown(uint32_t mkFlags, int x, int y);
    void ButtonUp(uint32_t mkFlags, int x, int y);
    void MouseMove(uint32_t mkFlags, int x, int y);
    void KeyDown(uint32_t virtualKey, char16_t character);
    void DoubleClick(int flags, int x, int y);
    void Drop(int x, int y, int phase, DataDropRecord* record);
    // Saves the window as the screen shows it.
    bool SavePng(const std::string& path) const;

private:
    class Container;
    std::vector<std::string> log_;
    RecordingServices services_{&log_};
    std::unique_ptr<platform::gui::Window> window_;
    IZarvoDisplay* display_ = nullptr;
    platform::Rect displayRect_;
};

// Run control as Veltrix does it, for a display that drives sampling (FFT, Scope, Tonelens): a real data
// manager on its own manual clock, with one workbook page, the host's, whose display item is the host's
// services, and a source (testsupport::TestSource, one measurement) that limits rates to 100 Hz. The
// display's SetSampleRate goes to DataManager::RequestSampleRate (-1 starts a run, 0 stops it); the
// page hands the run states (SetRunState) and rates (SampleRateChanged) to the display, and logs them as
// "host:SetRunState(n)" and "host:SampleRateChanged(hz)". Made after the host and gone before it; one at a
// time (it installs its clock and, without one, a scripted UiServices).
class HostRunControl {
public:
    explicit HostRunControl(DisplayHost& host);
    ~HostRunControl();
    HostRunControl(const HostRunControl&) = delete;
    HostRunControl& operator=(const HostRunControl&) = delete;

    DataManager& manager() { return dm_; }
    testsupport::TestSource& source() { return *source_; }
    // The source's measurement: samples queued on the source reach it while a run polls (a sampling
    // display's run shows them without storing them).
    Publisher* measurement() const { return measurement_; }
    // The rates the page handed on, in order.
    const std::vector<double>& rates() const;
    // Moves the clock; the data manager's timers fire as they fall due.
    void Advance(uint32_t ms) { timers_.Advance(ms); }

private:
    class Page;
    testsupport::InstalledClock clock_{1000};
    testsupport::ScriptedUi ui_;
    UiServices* previousUi_ = nullptr;
    testsupport::RecordingHost shell_;
    testsupport::ManualTimers timers_{clock_};
    std::unique_ptr<Page> page_;
    DataManager dm_;
    testsupport::TestSource* source_ = nullptr;
    Publisher* measurement_ = nullptr;
};

}  // namespace display_test
