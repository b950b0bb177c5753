/*
 * Plays the application around one display component, so that a test can create it, feed it
 * samples, send it mouse and key input, print it and check what it asked of its host. DisplayHost
 * creates the display through COM and turns messages of its window into display calls. The display
 * calls back into RecordingServices, which logs requests and answers from data handles or from
 * values the test has set. A LiveSource sends samples through its publisher to HostedInput, which
 * hands them to the display. HostRunControl connects a data manager, whose run state and sample
 * rate reach the display through a page. Forwarding calls do nothing until Create has succeeded.
 */
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DisplayInputData.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "display/DisplayRecords.h"
#include "display/DisplayTestHost.h"
#include "platform/com.h"
#include "platform/gui/print.h"
#include "platform/gui/testing.h"
#include "platform/module.h"
#include "platform/registry.h"

using namespace platform::gui;
using platform::Rect;

namespace display_test {

namespace {
const char16_t* kLanguagesKey = u"Software\\Zarvo Scientific\\Veltrix\\Languages";

// A null pointer is written as "(null)", so the log tells a missing text from an empty one.
std::string Str(const char16_t* text) { return text ? WString(text).ToUtf8() : std::string("(null)"); }
}  // namespace

// ---------------------------------------------------------------- settings

void SetLanguageFolder(const std::filesystem::path& folder) {
    // The stored path ends in a slash, so a file name can be appended directly: "/tmp/lang" is
    // written as "/tmp/lang/".
    std::u16string path = folder.u16string() + u"/";
    RegistryWriteString(kLanguagesKey, path.c_str(), u"Path", HKEY_LOCAL_MACHINE);
}

// Uses the same key as the folder but the current user's hive, so the language is a per-user
// setting while the folder holds for the machine.
void SetUserLanguage(const char16_t* code) {
    RegistryWriteString(kLanguagesKey, code, u"ProgramLanguageName", HKEY_CURRENT_USER);
}

namespace {
// Always the one file, whatever folder and language the settings name.
class FixedSource final : public ResourceModuleSource {
public:
    explicit FixedSource(std::filesystem::path file) : file_(std::move(file)) {}
    // The name asked for is ignored; each load opens file_, which is what makes the result
    // independent of the registry settings.
    ResourceModule* Load(const WString&) override {
        return Platform().Load(WString(std::u16string_view(file_.u16string())));
    }
    void Free(ResourceModule* module) override { Platform().Free(module); }
    WString ModuleName(ResourceModule*) override { return WString(std::u16string_view(file_.stem().u16string())); }
    int LoadString(ResourceModule* module, unsigned id, char16_t* buffer, int size) override {
        return Platform().LoadString(module, id, buffer, size);
    }
    std::span<const uint8_t> LoadBitmap(ResourceModule* module, unsigned id) override {
        return Platform().LoadBitmap(module, id);
    }

private:
    std::filesystem::path file_;
};
}  // namespace

// Returns true at once if a language module is already loaded, whichever file it came from. The
// static source is built on the first call and keeps that call's path, so passing another file
// later does not change what is opened.
bool LoadProgramLanguageModule(const std::filesystem::path& file) {
    static FixedSource* source = new FixedSource(file);  // never destroyed: contexts may refer to it
    LanguageResources& res = LanguageResources::Instance();
    if (res.GetLanguageModule()) return true;
    res.SetSource(source);
    // The language code only satisfies the interface here: FixedSource::Load ignores the name it
    // is given and opens its own file.
    return res.Load(nullptr, u"enu") != nullptr;
}

// ---------------------------------------------------------------- services

using HRESULT = platform::com::HRESULT;

HRESULT RecordingServices::GetSourceInfo(DataHandle* h, ChannelSensorInfo* out) {
    Log("GetSourceInfo");
    if (!h || !h->publisher || !out) return -1;
    h->publisher->GetDescription(out);
    return 0;
}
HRESULT RecordingServices::GetMeasurementCount(DataHandle* h, int32_t* count) {
    Log("GetMeasurementCount");
    if (!h || !h->publisher) return -1;
    if (count) *count = h->publisher->GetDimensionCount();
    return 0;
}
// Statistics come from the stored samples if there are any. Without samples the caller still gets
// success, with the measurement's lower and upper limits as minimum and maximum, so an empty input
// with limits -1 and 1 reports that range. An m outside the publisher's dimensions leaves the
// record at its defaults.
HRESULT RecordingServices::GetStatistics(DataHandle* h, int32_t m, int32_t selectionOnly, DataStatistics* out) {
    Log("GetStatistics");
    if (!h || !h->publisher || !out) return -1;
    if (h->dataSet && h->dataSet->GetCount() > 0) {
        h->dataSet->GetStatistics(m, selectionOnly != 0, out);
        return 0;
    }
    *out = DataStatistics{};
    if (m >= 0 && m < h->publisher->GetDimensionCount()) {
        out->minimum = h->publisher->Dimension(m).lowerLimit;
        out->maximum = h->publisher->Dimension(m).upperLimit;
    }
    return 0;
}
// The search writes into locals first, so out and index keep their old contents when it fails; its
// nonzero result is passed on unchanged. Either output may be null.
HRESULT RecordingServices::FindSampleByValue(DataHandle* h, int32_t m, double value, SampleRecord* out, int32_t* index,
                                             int32_t option) {
    Log("FindSampleByValue");
    if (!h || !h->dataSet) return -1;
    SampleRecord found{};
    uint32_t at = 0;
    const int r = h->dataSet->FindByValue(m, value, &found, &at, option);
    if (r != 0) return r;
    if (out) *out = found;
    if (index) *index = int32_t(at);
    return 0;
}
// Wraps the point in a two-value record, since the data set searches by record. The caller must
// supply at least two doubles, x first and then y. As in FindSampleByValue, the outputs are
// written only after a successful search.
HRESULT RecordingServices::FindNearestSample(DataHandle* h, const double* point, double scale, int32_t* index,
                                             SampleRecord* out, int32_t) {
    Log("FindNearestSample");
    if (!h || !h->dataSet) return -1;
    if (!point) return -1;
    SampleRecord p{};
    p.valueCount = 2;
    p.values[0] = point[0], p.values[1] = point[1];
    SampleRecord found{};
    int at = 0;
    const int r = h->dataSet->FindNearest(&p, scale, &found, &at);
    if (r != 0) return r;
    if (out) *out = found;
    if (index) *index = at;
    return 0;
}
HRESULT RecordingServices::GetMeasurementInfo(DataHandle* h, int32_t m, ChannelMeasurementInfo* out) {
    Log("GetMeasurementInfo");
    if (!h || !h->publisher || !out) return -1;
    return h->publisher->GetDimension(m, out) == 0 ? 0 : -1;
}
HRESULT RecordingServices::GetSample(DataHandle* h, int32_t index, SampleRecord* out, int32_t* extra) {
    // Single reads are logged only on request, because a display that reads a whole data set would
    // bury the other calls.
    if (logSampleReads) Log("GetSample");
    if (!h || !h->dataSet) return -1;
    // Valid indexes run from 0 to GetCount() - 1: with 5 samples, index 5 yields 108. This differs
    // from the -1 for a missing handle or data set, so callers can tell the two cases apart.
    if (index < 0 || uint32_t(index) >= h->dataSet->GetCount()) return 108;
    return h->dataSet->GetSample(uint32_t(index), out, extra);
}
// The one way by which stored samples go back to the display one at a time. It needs a valid
// handle once a display is set, because the input id comes from it. resentSamples counts only
// samples that were really handed over; without a display nothing is counted.
void RecordingServices::PassSample(DataHandle* h, const SampleRecord& sample, int32_t index) {
    if (!display) return;
    // The display receives the address of a copy, so anything it writes there does not reach the
    // caller's record.
    SampleRecord copy = sample;
    ++resentSamples;
    display->ReceiveData(h->inputId, &copy, index);
}
HRESULT RecordingServices::ResendSample(DataHandle* h, int32_t index) {
    Log("ResendSample(" + std::to_string(index) + ")");
    return display_inputs::ResendStoredSample(h, index,
                                              [this, h](const SampleRecord& s, int32_t at) { PassSample(h, s, at); });
}
// Sends stored samples back through PassSample in one of two ways. With resendEverySample set,
// each readable sample goes out and the window, steps and tolerance are ignored. Otherwise the
// data set picks the samples and delivers them in runs, which the sink below takes apart. Without
// a display there is nobody to send to, and the call still succeeds.
HRESULT RecordingServices::ResendRange(DataHandle* h, double xFrom, double xTo, double xStep, double yFrom, double yTo,
                                       double yTolerance) {
    Log("ResendRange");
    if (!h || !h->dataSet) return -1;
    if (!display) return 0;
    // The sink captures nothing, so the services and the handle travel through its context
    // pointer. The struct lives on this stack frame and is valid only until ResendRange returns.
    struct Target {
        RecordingServices* self;
        DataHandle* handle;
    } target{this, h};
    if (resendEverySample) {
        SampleRecord r{};
        for (uint32_t i = 0; i < h->dataSet->GetSampleCount(); ++i)
            if (h->dataSet->GetSample(i, &r) == 0) PassSample(h, r, int32_t(i));
        return 0;
    }
    auto sink = [](void* c, const uint32_t* indexes, const double* values, uint32_t count, int32_t dims) {
        auto* t = static_cast<Target*>(c);
        SampleRecord r{};
        r.valueCount = dims;
        // Values lie packed, dims doubles for each sample, so the pointer moves on by dims per
        // step. With dims 2 and count 3 there are six doubles, and sample k = 1 takes values[2]
        // and values[3]. Positions in the data set come from indexes, as a run need not be
        // contiguous.
        for (uint32_t k = 0; k < count; ++k, values += dims) {
            std::copy_n(values, dims, r.values);
            t->self->PassSample(t->handle, r, int32_t(indexes[k]));
        }
    };
    h->dataSet->ResendWindow(xFrom, xTo, xStep, yFrom, yTo, yTolerance, sink, &target);
    return 0;
}
// The bulk form of ResendRange: runs go straight to the caller's sink instead of being split into
// ReceiveData calls. It is logged under the same name, so a log reads alike whichever of the two
// forms the display uses.
HRESULT RecordingServices::ResendRangeInRuns(DataHandle* h, double xFrom, double xTo, double xStep, double yFrom,
                                             double yTo, double yTolerance, RunSink sink, void* context) {
    // Runs cannot be used when each sample must be sent singly. Refusing before the log entry
    // means that a caller which then turns to ResendRange leaves one entry, not two.
    if (resendEverySample) return platform::com::E_NOTIMPL;
    Log("ResendRange");
    if (!h || !h->dataSet || !sink) return -1;
    // Counted on the way, as PassSample counts.
    struct Counted {
        RunSink sink;
        void* context;
        uint64_t* count;
    } counted{sink, context, &resentSamples};
    // Stands between the data set and the caller's sink: it adds the run's length to resentSamples
    // and then passes the run on with the caller's own context. A run of 40 samples counts 40, the
    // same as 40 PassSample calls.
    auto count = [](void* c, const uint32_t* indexes, const double* values, uint32_t n, int32_t dims) {
        auto* t = static_cast<Counted*>(c);
        *t->count += n;
        t->sink(t->context, indexes, values, n, dims);
    };
    h->dataSet->ResendWindow(xFrom, xTo, xStep, yFrom, yTo, yTolerance, count, &counted);
    return 0;
}
HRESULT RecordingServices::QueryInterface(platform::com::REFIID iid, void** object) {
    // The pointer is cast to the requested interface before it is stored as void*, because with
    // several base classes its address can differ from that of the object. The added reference
    // belongs to the caller, who must release it. Other ids go to the base class.
    if (object && iid == IID_IZarvoResendRuns) {
        *object = static_cast<IZarvoResendRuns*>(this);
        AddRef();
        return platform::com::S_OK;
    }
    return HostServiceObject::QueryInterface(iid, object);
}
HRESULT RecordingServices::GetSampleCount(DataHandle* h, int32_t* count) {
    Log("GetSampleCount");
    // A missing handle or count also returns 0 and leaves the caller's variable untouched, so the
    // return value alone does not show that a count was written.
    if (!h || !count) return 0;
    *count = h->dataSet ? int32_t(h->dataSet->GetCount()) : 0;
    return 0;
}
HRESULT RecordingServices::GetRunInfo(DataHandle* h, RunHeader* out) {
    Log("GetRunInfo");
    if (!out) return 0;
    // An existing data set supplies its own style. Otherwise a default header is built, and
    // isModel is 1 only if the publisher's source key is that of a curve fit.
    if (h && h->dataSet) {
        *out = h->dataSet->Style();
        return 0;
    }
    *out = RunHeader{};
    out->symbol = 64;
    out->isModel = (h && h->publisher && h->publisher->GetSourceKey() == SourceKey::CurveFit) ? 1 : 0;
    return 0;
}
// Each message is kept in the messages list, with a null text stored as empty. If UI services are
// installed they receive the message and the options; only without them is scriptedAnswer written
// as the user's reply, so a test that relies on it must run without UI services.
HRESULT RecordingServices::ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, int32_t) {
    Log("ShowMessage(" + std::to_string(kind) + "," + Str(text) + ")");
    messages.emplace_back(kind, std::u16string(text ? text : u""));
    if (UiServices* ui = GetUiServices()) {
        ui->ShowMessage(WString(text ? text : u""), kind, options, nullptr);
        return 0;
    }
    if (options) options->answer = scriptedAnswer;
    return 0;
}
HRESULT RecordingServices::ShowHelp(const char16_t* file, int32_t context) {
    Log("ShowHelp(" + Str(file) + "," + std::to_string(context) + ")");
    return 0;
}
HRESULT RecordingServices::RemoveInputData(DataHandle* h) {
    Log("RemoveInputData");
    // The item ends the subscription; the display then loses the input.
    if (h && display && endSubscriptions) display->RemoveInput(h->inputId);
    return 0;
}
HRESULT RecordingServices::SetInputID(DataHandle* h, int32_t id) {
    Log("SetInputID(" + std::to_string(id) + ")");
    if (h) h->inputId = id;
    return 0;
}
HRESULT RecordingServices::AddInputData(DataDropRecord r) {
    Log("AddInputData(" + std::to_string(r.kind) + ")");
    return 0;
}
HRESULT RecordingServices::ReplaceInputData(DataHandle* h, DataDropRecord) {
    Log("ReplaceInputData");
    return h ? 0 : -1;
}
HRESULT RecordingServices::SetIndependentData(DataHandle* h, DataDropRecord) {
    Log("SetIndependentData");
    return h ? 0 : -1;
}
// The log line is built before the checks, so refused requests show up too, with 0 in place of the
// values of a missing bound. A selection is made only when both bounds are given.
HRESULT RecordingServices::SelectByValue(DataHandle* h, SampleRecord* low, SampleRecord* high, int32_t reason) {
    std::ostringstream s;
    s << "SelectByValue(" << (low ? low->values[0] : 0) << "," << (low ? low->values[1] : 0) << ","
      << (high ? high->values[0] : 0) << "," << (high ? high->values[1] : 0) << "," << reason << ")";
    Log(s.str());
    if (!h || !h->dataSet) return -1;
    if (low && high) h->dataSet->SelectByValue(low, high);
    return 0;
}
HRESULT RecordingServices::SelectByIndex(DataHandle* h, int32_t, int32_t, int32_t) {
    Log("SelectByIndex");
    return h ? 0 : -1;
}
// Tells handles this object owns from those of other sources. Addresses are compared, not
// contents, so another handle on the same publisher and data set does not count as generated.
bool RecordingServices::IsGenerated(const DataHandle* h) const {
    for (const auto& g : generated)
        if (&g->handle == h) return true;
    for (const auto& e : editable)
        if (e.get() == h) return true;
    return false;
}
// Makes the data behind an input editable. A null handle asks for a new data set, which becomes an
// input of the display; otherwise the input is switched to the copy that MakeEditableData made. If
// that helper succeeds without making a publisher, there is nothing to switch and the display is
// not notified.
HRESULT RecordingServices::CreateEditableData(DataHandle* h) {
    Log("CreateEditableData");
    Publisher* made = nullptr;
    DataStore* set = nullptr;
    if (display_inputs::MakeEditableData(h, &made, &set) != 0) return -1;
    if (!made) return 0;  // editable already
    if (!h) {
        // The new data set becomes an input of the display, as the item subscribes it.
        editable.push_back(std::make_unique<DataHandle>(DataHandle{made, set, 0}));
        int32_t id = -1;
        // The id is stored only if the display accepted the input; after a refusal the handle
        // keeps id 0 and stays in the list.
        if (display && display->AddInput(editable.back().get(), &id, 0) == 0) editable.back()->inputId = id;
        return 0;
    }
    // The input changes over to the copy: a handle of the host's own directly, a live source's (and
    // every other subscriber's of that data set) as the item moves them all.
    if (IsGenerated(h)) {
        h->publisher = made;
        h->dataSet = set;
    } else {
        h->publisher->MoveSubscribers(h->dataSet, made, set);
    }
    if (display) display->DataHasChanged(h->inputId, 2);
    return 0;
}
HRESULT RecordingServices::SetSample(DataHandle* h, int32_t index, SampleRecord* sample) {
    Log("SetSample");
    if (!h || !h->dataSet || !sample || index < 0) return -1;
    h->dataSet->SetSample(uint32_t(index), sample);
    if (display) display->DataHasChanged(h->inputId, 1);
    return 0;
}
HRESULT RecordingServices::InsertSamples(DataHandle* h, int32_t index, int32_t count, SampleRecord* samples,
                                         int32_t option) {
    Log("InsertSamples(" + std::to_string(index) + "," + std::to_string(count) + ")");
    if (display_inputs::InsertStoredSamples(h, index, count, samples, option) != 0) return -1;
    if (display) display->DataHasChanged(h->inputId, 1);
    return 0;
}
// An existing selection takes precedence over the range passed in: with samples 2 to 4 selected, a
// call for 7 to 9 deletes the selected ones. The range becomes the selection only when nothing is
// selected and last is not below first.
HRESULT RecordingServices::DeleteSamples(DataHandle* h, int32_t first, int32_t last) {
    Log("DeleteSamples");
    if (!h || !h->dataSet) return -1;
    if (h->dataSet->GetSelectionCount() == 0 && last >= first)
        h->dataSet->SetSelection(uint32_t(first), uint32_t(last));
    h->dataSet->DeleteCurrentSelection();
    if (display) display->DataHasChanged(h->inputId, 1);
    return 0;
}
HRESULT RecordingServices::SetActiveInput(DataHandle* h) {
    Log("SetActiveInput");
    activeInput = h;
    return 0;
}
HRESULT RecordingServices::IsInputComplete(DataHandle* h, int32_t* complete) {
    Log("IsInputComplete");
    if (!h) return -1;
    if (complete) *complete = inputComplete;
    return 0;
}
HRESULT RecordingServices::ClearToolBar() {
    Log("ClearToolBar");
    return ClearToolBarRecord();
}
// Empties the lists of buttons and menu items but leaves buttonStates and menuChecks as they were,
// so the last known states can still be read after the tool bar is cleared.
HRESULT RecordingServices::ClearToolBarRecord() {
    buttons.clear();
    menuItems.clear();
    return 0;
}
HRESULT RecordingServices::AddToolBarButton(ToolBarButtonRecord b) {
    Log("AddToolBarButton(" + std::to_string(b.key) + ")");
    // The button takes the images, also a refused one; the recording keeps only whether there was one.
    if (int(buttons.size()) >= buttonLimit) {
        delete b.normalImage;
        delete b.disabledImage;
        return kToolBarFull;
    }
    buttons.push_back({b, b.normalImage != nullptr});
    delete b.normalImage;
    delete b.disabledImage;
    // Both images have just been deleted, and the recorded button still holds their addresses.
    // Clearing them keeps later readers from using freed memory; whether there was an image is
    // told by the flag stored beside the record.
    buttons.back().record.normalImage = buttons.back().record.disabledImage = nullptr;
    buttonStates[b.key] = b.state;
    return 0;
}
HRESULT RecordingServices::SetToolBarButtonState(int32_t key, int32_t state) {
    Log("SetToolBarButtonState(" + std::to_string(key) + "," + std::to_string(state) + ")");
    // The state is recorded even though the call returns -1; tests should look at buttonStates,
    // not at the result.
    buttonStates[key] = state;
    return -1;
}
HRESULT RecordingServices::ToolBarReserved1(int32_t, int32_t) {
    Log("ToolBarReserved1");
    return -1;
}
HRESULT RecordingServices::EnableToolBarButton(int32_t key, int32_t*) {
    Log("EnableToolBarButton(" + std::to_string(key) + ")");
    return -1;
}
HRESULT RecordingServices::AddToolBarMenuItem(int32_t key, ToolBarMenuItemRecord entry) {
    Log("AddToolBarMenuItem(" + std::to_string(key) + ")");
    menuItems.emplace_back(key, entry);
    // Check marks are kept under button key and item id together, since two buttons may use the
    // same item id. CheckToolBarMenuItem later updates this entry, while the record in menuItems
    // keeps its initial mark.
    menuChecks[{key, entry.itemId}] = entry.checked;
    return -1;
}
HRESULT RecordingServices::CheckToolBarMenuItem(int32_t key, int32_t item, int32_t checked) {
    Log("CheckToolBarMenuItem");
    menuChecks[{key, item}] = checked;
    return -1;
}
HRESULT RecordingServices::ToolBarReserved2(int32_t, int32_t, int32_t) {
    Log("ToolBarReserved2");
    return -1;
}
HRESULT RecordingServices::ToolBarReserved3(int32_t, int32_t, int32_t) {
    Log("ToolBarReserved3");
    return 0;
}
HRESULT RecordingServices::ShowCalculation(DataHandle*) {
    Log("ShowCalculation");
    return -1;
}
HRESULT RecordingServices::ShowCurveFit(DataHandle*) {
    Log("ShowCurveFit");
    return -1;
}
HRESULT RecordingServices::GetCurveFitInfo(DataHandle* h, CurveFitInfo* out) {
    Log("GetCurveFitInfo");
    auto it = fits.find(h);
    if (!h || it == fits.end() || !out) return -1;
    *out = it->second;
    return 0;
}
HRESULT RecordingServices::SetSampleRate(double rate) {
    std::ostringstream s;
    s << "SetSampleRate(" << rate << ")";
    Log(s.str());
    // Set before the request goes out, because HostRunControl::Page::SetSampleRate clears it when
    // the rate is announced. Set afterwards, it would stay true if the announcement came during
    // RequestSampleRate.
    rateRequested = true;
    if (DataManager* dm = DataManager::Get()) dm->RequestSampleRate(rate);
    return 0;
}
HRESULT RecordingServices::SetTrigger(DataHandle* source, double level, int32_t slope, int32_t* accepted) {
    std::ostringstream s;
    s << "SetTrigger(" << (source == kNoTriggerSource ? "none" : "input") << "," << level << "," << slope << ")";
    Log(s.str());
    // Starts as refused, so a call without a source leaves 0 here and records no trigger. Once the
    // trigger is recorded, the test's triggerAccepted decides the answer.
    if (accepted) *accepted = 0;
    if (!source) return -1;
    triggers.push_back({source, level, slope});
    if (accepted) *accepted = triggerAccepted;
    return 0;
}
// Builds a publisher and an empty data set for data the display wants to create, and keeps both in
// generated. measurements must hold at least as many entries as the final count. The new source
// becomes the target of AddGeneratedSample, which writes to the last one in the list.
HRESULT RecordingServices::CreateDataSource(ChannelSensorInfo* description, ChannelMeasurementInfo* measurements) {
    Log("CreateDataSource(" + std::to_string(description ? description->dimensionCount : 0) + ")");
    if (!description || !measurements) return -1;
    // A negative count asks the item to show the new data too; below -100 the default name stays.
    int count = description->dimensionCount;
    // The sign must be read before the count is normalized below. A count of -3 means 3 dimensions
    // and an input; -102 gives 102 - 100 = 2 dimensions, also with an input; 3 creates the data
    // without adding an input.
    const bool subscribe = count < 0;
    if (count < -100)
        count = -count - 100;
    else if (count < 0)
        count = -count;
    // Zero becomes 1 and large counts are cut to kMaxDimensions, so at least one measurement is
    // read.
    count = std::clamp(count, 1, kMaxDimensions);
    auto g = std::make_unique<Generated>();
    g->publisher = std::make_unique<DataPublisher>();
    ChannelSensorInfo info = *description;
    info.dimensionCount = count;
    info.enabled = 1;
    info.sourceKey = SourceKey::EnteredData;
    info.editable = 1;
    g->publisher->SetDescription(&info);
    g->publisher->SetDimensionCount(count);
    for (int d = 0; d < count; ++d) {
        ChannelMeasurementInfo m = measurements[d];
        // The caller's number format pointer is not carried over, so the new publisher does not
        // depend on how long that object lives.
        m.numberFormat = nullptr;
        g->publisher->SetDimension(d, &m);
    }
    if (g->publisher->BeginDataSet(1, &g->store, nullptr) != 0 || !g->store) return -1;
    // The handle sits inside the Generated object, which is held by pointer; moving that pointer
    // into the list does not change the handle's address. The display can therefore be given it in
    // AddInput.
    g->handle = DataHandle{g->publisher.get(), g->store, 0};
    generated.push_back(std::move(g));
    if (subscribe && display) {
        int32_t id = -1;
        Generated& made = *generated.back();
        if (display->AddInput(&made.handle, &id, 0) == 0) made.handle.inputId = id;
    }
    return 0;
}
HRESULT RecordingServices::AddGeneratedSample(SampleRecord* sample) {
    Log("AddGeneratedSample");
    if (generated.empty() || !sample) return -1;
    return generated.back()->publisher->AddDataPoint(sample);
}
HRESULT RecordingServices::InputRequest(int32_t type, void* record) {
    Log("InputRequest(" + std::to_string(type) + ")");
    auto* move = static_cast<InputRequestMove*>(record);
    // Only request type 2 is served, and only while moveEntries is on. The entry then takes over
    // the target's publisher and data set but keeps its own input id, so the display goes on
    // knowing it by the same number.
    if (type != 2 || !moveEntries || !move || !move->entry || !move->target) return -1;
    move->entry->publisher = move->target->publisher;
    move->entry->dataSet = move->target->dataSet;
    return 0;
}
HRESULT RecordingServices::GetRunTimes(DataHandle* h, char16_t* start32, char16_t* stop32) {
    Log("GetRunTimes");
    return display_inputs::CopyRunTimes(h, start32, stop32);
}

// ---------------------------------------------------------------- live source

void HostedInput::Attach(Publisher* publisher, DataStore* dataSet) {
    Subscribe(publisher, dataSet);
    handle_ = FindEntry(publisher, dataSet);
}

void HostedInput::Detach() {
    // Clearing handle_ afterwards makes a second Detach harmless.
    if (handle_ && handle_->publisher) handle_->publisher->Unsubscribe(this, handle_);
    handle_ = nullptr;
}

// Passes a published sample on to the display with the index it has in the data set. The handle's
// own data set is used if it has one, otherwise the publisher's current one; without either the
// index is 0.
void HostedInput::ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) {
    if (!display_ || !handle || !sample) return;
    const DataStore* store = handle->dataSet ? handle->dataSet : handle->publisher->GetCurrentDataSet();
    int32_t index = store ? int32_t(store->GetSampleCount()) : 0;
    // A recorded sample is already part of the count, so its index is one less; a monitored one is
    // not stored and takes the next free place. With 5 samples in the store, a recorded sample
    // gets index 4 and a monitored one 5.
    if (!monitorOnly && index > 0) --index;
    SampleRecord copy = *sample;
    ++delivered;
    display_->ReceiveData(handle->inputId, &copy, index);
}

// Sets up a source with two measurements, x at index 0 and y at index 1, and subscribes to it. The
// order matters: the dimensions are described before the data set is begun, and BeginDataSet
// supplies the store_ that Attach needs.
LiveSource::LiveSource(const char16_t* name, const char16_t* xName, const char16_t* xUnits, const char16_t* yName,
                       const char16_t* yUnits) {
    ChannelSensorInfo info{};
    WString(name).CopyTo(info.name, 128);
    info.enabled = 1;
    info.dimensionCount = 2;
    publisher_.SetDescription(&info);
    publisher_.SetDimensionCount(2);
    for (int d = 0; d < 2; ++d) {
        ChannelMeasurementInfo m{};
        WString(d == 0 ? xName : yName).CopyTo(m.name, 128);
        WString(d == 0 ? xUnits : yUnits).CopyTo(m.units, 128);
        m.upperLimit = 1, m.lowerLimit = -1;
        m.resolution = 0.0001;
        m.kind = d == 0 ? 1 : 0;
        publisher_.SetDimension(d, &m);
    }
    publisher_.BeginDataSet(1, &store_, nullptr);
    Attach(&publisher_, store_);
}

// The values must follow the order of the measurements set in the constructor. The publisher's
// result is returned unchanged.
int LiveSource::AddSample(double x, double y) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = x, s.values[1] = y;
    return publisher_.AddDataPoint(&s);
}

// ---------------------------------------------------------------- the display item

class DisplayHost::Container final : public Window {
public:
    explicit Container(DisplayHost* host) : host_(host) {}
    LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
        switch (msg) {
            case WM_PAINT: {
                // BeginPaint supplies the invalid rectangle and marks it as painted; without the
                // pair, Windows would keep sending WM_PAINT.
                PaintStruct ps;
                BeginPaint(&ps);
                host_->Paint(ps.rcPaint);
                EndPaint(ps);
                return 0;
            }
            case WM_LBUTTONDOWN: host_->ButtonDown(uint32_t(w), GET_X_LPARAM(l), GET_Y_LPARAM(l)); return 0;
            case WM_LBUTTONUP: host_->ButtonUp(uint32_t(w), GET_X_LPARAM(l), GET_Y_LPARAM(l)); return 0;
            case WM_MOUSEMOVE: host_->MouseMove(uint32_t(w), GET_X_LPARAM(l), GET_Y_LPARAM(l)); return 0;
            case WM_CHAR:
                // Control characters such as Tab (9) or Backspace (8) are left out here, since
                // they already came as virtual keys through WM_KEYDOWN.
                if (w >= 32 && w <= 126) host_->KeyDown(0, char16_t(w));
                return 0;
            case WM_KEYDOWN: {
                // Keys that make a printable character arrive through WM_CHAR.
                bool printable = w == VK_SPACE || (w >= 0x30 && w <= 0x5A) || (w >= 0xBA && w <= 0xDF);
                if (!printable) host_->KeyDown(uint32_t(w), 0);
                return 0;
            }
            default: return Window::WindowProc(msg, w, l);
        }
    }

private:
    DisplayHost* host_;
};

DisplayHost::DisplayHost(Rect area) : displayRect_(area) {
    window_ = std::make_unique<Container>(this);
    CreateParams p;
    p.style = WS_POPUP | WS_VISIBLE;
    // The window is at least 600 by 400, even for a smaller display: an area ending at 300, 500
    // gives a window of 600 by 500.
    p.rect = {0, 0, std::max(area.right, 600), std::max(area.bottom, 400)};
    p.title = u"Display host";
    window_->Create(p);
}

DisplayHost::~DisplayHost() {
    // The display was given this window as its parent in Create, so it is released before the
    // window goes.
    if (display_) Destroy();
    if (window_) window_->Destroy();
}

AppearanceManager& DisplayHost::appearance() { return GetAppearanceManager(); }

// Brings the display up in a fixed order: create, initialize, ask for its preferred size, then set
// that size. Only a failed creation is reported; the class id must name a display, because the
// cast below is not checked at run time.
HRESULT DisplayHost::Create(const platform::com::CLSID& clsid, TaggedFile* typeSettings, int32_t runState) {
    void* object = nullptr;
    HRESULT hr = platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                                 platform::com::IID_IUnknown, &object);
    log_.push_back("host:CoCreateInstance");
    if (platform::com::FAILED(hr)) return hr;
    // The object was requested as IUnknown, so the void pointer must first be turned back into
    // exactly that type before it is cast to the display interface.
    display_ = static_cast<IZarvoDisplay*>(static_cast<platform::com::IUnknown*>(object));
    // Set before Initialize, so that services which the display calls while it is starting up can
    // already reach it.
    services_.display = display_;
    log_.push_back("host:Initialize");
    display_->Initialize(&services_, &appearance(), &displayRect_, window_.get(), typeSettings, runState);
    Rect minimum{};
    log_.push_back("host:GetDefaultSize");
    // displayRect_ is passed in and may be changed by the display. The result is the area later
    // used for clipping and hit tests.
    display_->GetDefaultSize(&displayRect_, &minimum);
    // The item lays itself out with the preferred size.
    log_.push_back("host:SetRect");
    display_->SetRect(&displayRect_);
    return hr;
}

// Returns the reference count left after the host's own release: 0 means the display is gone, more
// means that someone still holds it. Without a display it also returns 0, so it can be called
// repeatedly.
uint32_t DisplayHost::Destroy() {
    if (!display_) return 0;
    int32_t drives = 0, raw = 0;
    log_.push_back("host:GetSamplingMode");
    display_->GetSamplingMode(&drives, &raw);
    log_.push_back("host:Release");
    uint32_t n = display_->Release();
    display_ = nullptr;
    services_.display = nullptr;
    return n;
}

void DisplayHost::Paint(const Rect& invalid) {
    if (!display_) return;
    // The intersection of the invalid area and the display. For a window repaint of
    // (0,0)-(600,400) and a display at (10,10)-(300,200), the display's own rectangle is drawn.
    Rect r{std::max(invalid.left, displayRect_.left), std::max(invalid.top, displayRect_.top),
           std::min(invalid.right, displayRect_.right), std::min(invalid.bottom, displayRect_.bottom)};
    log_.push_back("host:Draw");
    display_->Draw(&r);
}

void DisplayHost::ButtonDown(uint32_t mk, int x, int y) {
    if (!display_ || !displayRect_.Contains({x, y})) return;
    // The display has its own flag values, 2 for Ctrl and 4 for Shift, so both together give 6.
    int flags = ((mk & MK_CONTROL) ? 2 : 0) | ((mk & MK_SHIFT) ? 4 : 0);
    log_.push_back("host:MouseButton(1," + std::to_string(flags) + ")");
    display_->MouseButton(1, 1, flags, x, y);
}

// Unlike ButtonDown and MouseMove, this does not test the position, so a drag that ends outside
// the display still gets its release.
void DisplayHost::ButtonUp(uint32_t mk, int x, int y) {
    if (!display_) return;
    log_.push_back("host:MouseButton(0," + std::to_string(mk) + ")");
    display_->MouseButton(1, 0, int(mk), x, y);
}

void DisplayHost::MouseMove(uint32_t mk, int x, int y) {
    if (!display_ || !displayRect_.Contains({x, y})) return;
    log_.push_back("host:MouseMove");
    display_->MouseMove(int(mk), x, y);
}

void DisplayHost::DoubleClick(int flags, int x, int y) {
    if (!display_) return;
    log_.push_back("host:MouseDoubleClick(" + std::to_string(flags) + ")");
    display_->MouseDoubleClick(flags, x, y);
}

void DisplayHost::Drop(int x, int y, int phase, DataDropRecord* record) {
    if (!display_) return;
    log_.push_back("host:DragDrop(" + std::to_string(phase) + ")");
    display_->DragDrop(x, y, phase, record);
}

void DisplayHost::KeyDown(uint32_t vk, char16_t ch) {
    if (!display_) return;
    // Modifiers are read from the keyboard state, where a negative value means the key is down:
    // Alt adds 1, Ctrl 2 and Shift 4, so Ctrl+Shift gives 6.
    int flags = (GetKeyState(VK_MENU) < 0 ? 1 : 0) | (GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
                (GetKeyState(VK_SHIFT) < 0 ? 4 : 0);
    // A printable character takes precedence and is sent with key code 0; otherwise the key code
    // is sent with character 0. The display therefore gets one of the two, not both.
    if (ch >= 32 && ch <= 126) {
        log_.push_back("host:KeyDown(0," + std::to_string(int(ch)) + "," + std::to_string(flags) + ")");
        display_->KeyDown(0, ch, flags);
    } else {
        log_.push_back("host:KeyDown(" + std::to_string(vk) + ",0," + std::to_string(flags) + ")");
        display_->KeyDown(int32_t(vk), 0, flags);
    }
}

bool DisplayHost::SavePng(const std::string& path) const { return testing::SaveWindowPng(window_.get(), path); }

// ---------------------------------------------------------------- run control

// The host's page: its one display item is the host's services; what the data manager tells the page
// goes on to the display.
class HostRunControl::Page final : public testsupport::TestPage {
public:
    explicit Page(DisplayHost& host) : host_(host) {}
    void SetRunState(int state) override {
        TestPage::SetRunState(state);
        host_.log().push_back("host:SetRunState(" + std::to_string(state) + ")");
        if (host_.display()) host_.display()->SetRunState(state);
    }
    void SetSampleRate(double hz) override {
        TestPage::SetSampleRate(hz);
        // The announced rate answers the display's request, so the flag set by
        // RecordingServices::SetSampleRate is taken back before the display is told.
        host_.services().rateRequested = false;
        std::ostringstream s;
        s << "host:SampleRateChanged(" << hz << ")";
        host_.log().push_back(s.str());
        if (host_.display()) host_.display()->SampleRateChanged(hz);
    }
    // Asks the display anew at each registration whether it drives sampling. The list is cleared
    // first, so repeated registrations do not pile up entries, and the services object stands in
    // it for the display.
    bool RegisterSamplingDisplays() override {
        int32_t drives = 0, raw = 0;
        if (host_.display()) host_.display()->GetSamplingMode(&drives, &raw);
        samplingItems.clear();
        if (drives) samplingItems.push_back(&host_.services());
        return TestPage::RegisterSamplingDisplays();
    }

private:
    DisplayHost& host_;
};

// Wires the data manager to the shell, the timers and a page for this host, then gives it a test
// source with one measurement. The UI services are installed only if there were none, and the
// destructor undoes just that case.
HostRunControl::HostRunControl(DisplayHost& host) : page_(std::make_unique<Page>(host)) {
    previousUi_ = GetUiServices();
    if (!previousUi_) SetUiServices(&ui_);
    dm_.SetHost(&shell_);
    dm_.SetTimerHost(&timers_);
    dm_.AddDisplayContainer(page_.get());
    // Timer ids are sent to the matching data manager handler; other ids are ignored. The handler
    // captures this, so timers_ must not fire after the object is gone.
    timers_.onFire = [this](int id) {
        if (id == kAcquisitionTimerId) dm_.OnAcquisitionTimer();
        if (id == kServiceTimerId) dm_.OnServiceTimer();
    };
    timers_.StartTimer(kServiceTimerId, kServiceTimerPeriod);  // as the main window does
    source_ = new testsupport::TestSource(1001);
    dm_.SetDataSources(nullptr, source_, nullptr);  // the data manager owns it
    int32_t index = -1;
    if (source_->AddMeasurement(1, &index) == 0) measurement_ = source_->GetMeasurement(index);
}

HostRunControl::~HostRunControl() {
    // A run is stopped while the page is still registered, so that the page can follow the change;
    // the page is then removed from the data manager before page_ is destroyed.
    if (dm_.GetRunState() == kRunRecording || dm_.GetRunState() == kRunWaiting) dm_.StopRun();
    dm_.RemoveDisplayContainer(page_.get());
    if (!previousUi_) SetUiServices(nullptr);
}

const std::vector<double>& HostRunControl::rates() const { return page_->rates; }

// ---------------------------------------------------------------- printing

PrintedDisplay PrintDisplay(IZarvoDisplay& display, const Rect& itemRect, double givenScale) {
    PrintedDisplay out;
    DeviceContext dc = CreatePrinterDC(false);
    if (dc.IsNull() || itemRect.Width() <= 0 || itemRect.Height() <= 0) return out;
    TakePrinterPage(dc);  // blank paper
    // Converts millimetres to points, 72 to the inch: 210 mm gives 210 * 720 / 254 = 595 and 297
    // mm gives 841 after integer division.
    const platform::Size paper{dc.GetDeviceCaps(HORZSIZE) * 720 / 254, dc.GetDeviceCaps(VERTSIZE) * 720 / 254};
    dc.SetMapMode(MM_ISOTROPIC);
    dc.SetViewportOrg(platform::Point{0, 0});
    // In MM_ISOTROPIC the window extent must be set before the viewport extent, because the latter
    // is adjusted to keep both axes at the same scale.
    dc.SetWindowExt(paper);
    dc.SetViewportExt(platform::Size{dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES)});
    constexpr int kMargin = 45;
    // Without a given scale the item fills the width between the margins: on paper 595 wide, an
    // item of width 1010 gets (595 - 90) / 1010 = 0.5. Height plays no part in this.
    double scale = givenScale > 0 ? givenScale : double(paper.cx - 2 * kMargin) / itemRect.Width();
    const Rect target{kMargin, kMargin, kMargin + int(itemRect.Width() * scale),
                      kMargin + int(itemRect.Height() * scale)};
    out.target = target;
    // Render must lie between BeginPrint and EndPrint, which tell the appearance manager about the
    // printer context and the scale.
    GetAppearanceManager().BeginPrint(1, &dc, &scale);
    display.Render(&dc, target.left, target.top, target.right, target.bottom);
    GetAppearanceManager().EndPrint(0);
    dc.SelectClipRgn(nullptr);
    platform::Point corners[2] = {target.TopLeft(), target.BottomRight()};
    // The target is in points, but the captured page is examined pixel by pixel, so its corners
    // are converted while the mapping is still in place.
    dc.LPtoDP(corners);
    out.area = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    out.page = TakePrinterPage(dc);
    return out;
}

namespace {
// A negative colour counts each pixel that is not white; otherwise only exact matches count. The
// right and bottom edges belong to the outside, so the inside and outside counts add up to the
// whole page.
int CountInk(const Bitmap& page, const Rect& area, int colour, bool inside) {
    int n = 0;
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x) {
            if ((x >= area.left && x < area.right && y >= area.top && y < area.bottom) != inside) continue;
            const COLORREF c = page.GetPixel(x, y);
            n += colour < 0 ? c != RGB(255, 255, 255) : c == COLORREF(colour);
        }
    return n;
}
}  // namespace

int PrintedDisplay::InkInside(int colour) const { return page.IsNull() ? 0 : CountInk(page, area, colour, true); }
int PrintedDisplay::InkOutside(int colour) const { return page.IsNull() ? 0 : CountInk(page, area, colour, false); }

}  // namespace display_test
