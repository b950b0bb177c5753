// The display item as its plug-in's IZarvoDisplayServices: descriptions and samples of the inputs,
// statistics and searches, re-delivery of samples, inputs added, replaced and plotted against other
// data, selections and editing, data the display generates, sampling rate and trigger, and the tool-bar
// slots (which go to the item's own strip, or to the frame's bar in a display window).
#include <algorithm>
#include <cmath>

#include "VeltrixTexts.h"
#include "app/ChildFrame.h"
#include "widgets/DataDropRecords.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DisplayInputData.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/calculator/MathModel.h"
#include "platform/gui/menu.h"

using namespace platform::gui;
using platform::Point;
namespace com = platform::com;

namespace {

// Below this step a function-backed data set is walked as stored samples.
constexpr double kSmallestFunctionStep = 2.220446049250313e-15;
// Compared with the answer in CreateEditableData; any other answer, including the 0 used when
// there are no UI services, moves just the one input.
constexpr int kCopyForAllAnswer = 1;

// Gives the input's own data set, or null without an input or set. The selection and
// sample-editing calls below use it, while the reading calls go through
// display_inputs::ShownDataSet.
DataStore* StoreOf(DataHandle* input) { return input ? input->dataSet : nullptr; }

// Goes by the publisher's kind, while GetCurveFitInfo, ShowCurveFit and GetRunInfo go by its
// source key. A null publisher is simply not a fit.
bool IsCurveFit(Publisher* p) { return p && p->GetKind() == PublisherKind::CurveFit; }
// Recognises the aligned copies by the source key that SetIndependentData writes into their
// description, so that key must stay in step with this test.
bool IsAligner(Publisher* p) { return p && p->GetSourceKey() == SourceKey::AlignedCopy; }

// Cuts the text to room - 1 characters and adds the closing zero: 40 characters into room 32 keep
// 31. The room must be at least 1, as room - 1 is unsigned. Characters after the zero keep their
// old content.
void CopyText(char16_t* to, size_t room, std::u16string_view text) {
    const size_t n = std::min(text.size(), room - 1);
    std::copy_n(text.data(), n, to);
    to[n] = 0;
}

// Carries the item and the input through the untyped context pointer of DataStore::ResendWindow.
// It owns neither of them.
struct ResendContext {
    DisplayItem* item;
    DataHandle* input;
};

// Turns a batch of stored samples back into single PassSample calls. The values are packed row by
// row: with dims 2 and count 3, the samples are values 0-1, 2-3 and 4-5, and indexes[k] is the
// place of row k in the store. One record serves the whole batch, so dims must fit its values
// array.
void ResendSink(void* context, const uint32_t* indexes, const double* values, uint32_t count, int32_t dims) {
    auto* c = static_cast<ResendContext*>(context);
    SampleRecord r{};
    r.valueCount = dims;
    for (uint32_t k = 0; k < count; ++k, values += dims) {
        std::copy_n(values, dims, r.values);
        c->item->PassSample(c->input, r, static_cast<int>(indexes[k]));
    }
}

}  // namespace

bool DisplayItem::IsLiveDrop(const DataDropRecord& record) { return IsLiveDataDrop(record); }

// ---- IUnknown ----

com::HRESULT DisplayItem::QueryInterface(const com::IID& iid, void** object) {
    if (!object) return com::E_POINTER;
    // The item carries more than one interface, so the cast to a definite one comes before the
    // pointer is stored as void*; a plain this could point to the wrong part of the object.
    if (iid == com::IID_IUnknown) {
        *object = static_cast<IZarvoDisplayServices*>(this);
        // A successful query hands the caller a reference of its own, to be given back with
        // Release.
        AddRef();
        return com::S_OK;
    }
    // Offers the batch form of resending, ResendRangeInRuns, to a plug-in that asks for it.
    if (iid == IID_IZarvoResendRuns) {
        *object = static_cast<IZarvoResendRuns*>(this);
        AddRef();
        return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
}

uint32_t DisplayItem::AddRef() { return static_cast<uint32_t>(++refCount); }
// The item lives as long as its page: never freed through the services.
uint32_t DisplayItem::Release() { return static_cast<uint32_t>(--refCount); }

// ---- Descriptions and samples ----

com::HRESULT DisplayItem::GetSourceInfo(DataHandle* input, ChannelSensorInfo* out) {
    if (!input || !input->publisher || !out) return -1;
    input->publisher->GetDescription(out);
    return 0;
}

com::HRESULT DisplayItem::GetMeasurementCount(DataHandle* input, int32_t* count) {
    if (!input || !input->publisher || !count) return -1;
    *count = input->publisher->GetDimensionCount();
    return 0;
}

// Takes the figures from the shown data set when it holds samples. Otherwise the measurement's
// lower and upper limits stand in as minimum and maximum, so a display without data still gets a
// range; a measurement out of range then leaves the default record. All these cases return 0.
com::HRESULT DisplayItem::GetStatistics(DataHandle* input, int32_t measurement, int32_t selectionOnly,
                                        DataStatistics* out) {
    if (!input || !input->publisher || !out) return -1;
    DataStore* store = display_inputs::ShownDataSet(input);
    if (store && store->GetSampleCount() > 0) {
        store->GetStatistics(measurement, selectionOnly != 0, out);
        return 0;
    }
    *out = DataStatistics{};
    if (measurement >= 0 && measurement < input->publisher->GetDimensionCount()) {
        const ChannelMeasurementInfo& m = input->publisher->Dimension(measurement);
        out->minimum = m.lowerLimit;
        out->maximum = m.upperLimit;
    }
    return 0;
}

com::HRESULT DisplayItem::FindSampleByValue(DataHandle* input, int32_t measurement, double value, SampleRecord* out,
                                            int32_t* index, int32_t option) {
    DataStore* store = display_inputs::ShownDataSet(input);
    if (!store) return -1;
    uint32_t at = 0;
    const int r = store->FindByValue(measurement, value, out, &at, option);
    // The position is written whatever the search returned, and is 0 if the store did not set it,
    // so a caller has to look at the result code first.
    if (index) *index = static_cast<int32_t>(at);
    return r;
}

com::HRESULT DisplayItem::FindNearestSample(DataHandle* input, const double* point, double scale, int32_t* index,
                                            SampleRecord* out, int32_t /*option*/) {
    DataStore* store = display_inputs::ShownDataSet(input);
    if (!store || !point) return -1;
    SampleRecord p{};
    p.valueCount = store->GetDimensionCount();
    // The caller's array must hold one value for each dimension of the data set. The second bound
    // keeps the copy inside the record.
    for (int i = 0; i < p.valueCount && i < kMaxDimensions; ++i) p.values[i] = point[i];
    int at = 0;
    const int r = store->FindNearest(&p, scale, out, &at);
    if (index) *index = at;
    return r;
}

com::HRESULT DisplayItem::GetMeasurementInfo(DataHandle* input, int32_t measurement, ChannelMeasurementInfo* out) {
    if (!input || !input->publisher || !out) return -1;
    // Valid measurements run from 0 to the dimension count minus 1; with two dimensions, 2 is
    // already refused.
    if (measurement < 0 || measurement >= input->publisher->GetDimensionCount()) return -1;
    return input->publisher->GetDimension(measurement, out);
}

com::HRESULT DisplayItem::GetSample(DataHandle* input, int32_t index, SampleRecord* out, int32_t* extra) {
    DataStore* store = display_inputs::ShownDataSet(input);
    // A negative index is refused before the cast, since -1 would turn into 4294967295. The upper
    // end is left to the store.
    if (!store || !out || index < 0) return -1;
    return store->GetSample(static_cast<uint32_t>(index), out, extra);
}

com::HRESULT DisplayItem::ResendSample(DataHandle* input, int32_t index) {
    // The helper hands the stored sample to the lambda, so a single sample reaches the plug-in by
    // the same PassSample call as those of ResendRange.
    return display_inputs::ResendStoredSample(
        input, index, [this, input](const SampleRecord& s, int32_t at) { PassSample(input, s, at); });
}

// Sends the samples of a window to the plug-in again in one of two ways: a data set with a model
// is evaluated at each step, any other is walked in the store and comes back through ResendSink.
// Both ways end in PassSample.
com::HRESULT DisplayItem::ResendRange(DataHandle* input, double xFrom, double xTo, double xStep, double yFrom,
                                      double yTo, double yTolerance) {
    DataStore* store = display_inputs::ShownDataSet(input);
    if (!store) return -1;
    MathModel* model = store->GetModel();
    if (model && xStep > kSmallestFunctionStep) {
        // A calculated curve: evaluated along the window.
        int index = 0;
        const int count = input->publisher->GetDimensionCount();
        // With xFrom 0, xTo 1 and xStep 0.25 the model is evaluated at five points, both ends
        // included. The y limits and the tolerance play no part on this path.
        for (double x = xFrom; x <= xTo; x += xStep) {
            char valid = 0;
            const double y = model->Evaluate(x, &valid);
            // A point where the model has no valid value is left out and uses up no index: if the
            // third of five points is invalid, the other four are still passed as 0 to 3.
            if (!valid) continue;
            SampleRecord s{};
            s.valueCount = count;
            s.values[0] = x;
            s.values[1] = y;
            PassSample(input, s, index++);
        }
        return 0;
    }
    DataManager* dm = DataManager::Get();
    // While a run is waiting, the stored samples of the data set with the latest run number are
    // not sent; the call still counts as done.
    if (dm && dm->GetRunState() == kRunWaiting && store->GetRunNumber() == dm->GetLastRunNumber()) return 0;
    // The context lives on this stack frame, so it serves only the sink calls made before
    // ResendWindow returns.
    ResendContext context{this, input};
    store->ResendWindow(xFrom, xTo, xStep, yFrom, yTo, yTolerance, &ResendSink, &context);
    return 0;
}

// Does the stored-sample half of ResendRange, but hands the batches straight to the caller's sink,
// so PassSample is not called for each sample.
com::HRESULT DisplayItem::ResendRangeInRuns(DataHandle* input, double xFrom, double xTo, double xStep, double yFrom,
                                            double yTo, double yTolerance, RunSink sink, void* context) {
    DataStore* store = display_inputs::ShownDataSet(input);
    if (!store || !sink) return -1;
    MathModel* model = store->GetModel();
    // Calculated curves, and inputs under time control that are not recording, have no batch form.
    // E_NOTIMPL sets this apart from the -1 for a missing data set or sink; ResendRange handles
    // these inputs one sample at a time.
    if ((model && xStep > kSmallestFunctionStep) || (timeControlled && !IsRecordingInput(input))) return com::E_NOTIMPL;
    DataManager* dm = DataManager::Get();
    if (dm && dm->GetRunState() == kRunWaiting && store->GetRunNumber() == dm->GetLastRunNumber()) return 0;
    store->ResendWindow(xFrom, xTo, xStep, yFrom, yTo, yTolerance, sink, context);
    return 0;
}

com::HRESULT DisplayItem::GetSampleCount(DataHandle* input, int32_t* count) {
    if (!input || !count) return 0;
    DataStore* store = display_inputs::ShownDataSet(input);
    if (!store) {
        *count = 0;
        return 0;
    }
    // Under time control the display is told only of the samples up to controlTime. An input that
    // is recording is left out of this and reports its full count.
    if (timeControlled && !IsRecordingInput(input)) {
        // The leading samples not later than the control time.
        const uint32_t n = store->GetSampleCount();
        uint32_t lo = 0, hi = n;
        // Binary search for the first sample later than controlTime: all before lo are not later,
        // and all from hi on are later or unreadable. For x values 0, 1, 2, 3 and control time
        // 1.5, mid 2 sets hi to 2, mid 1 sets lo to 2, and the count is 2. This holds only while
        // the x values never decrease.
        if (store->IsIndependentNonDecreasing()) {
            while (lo < hi) {
                // Written this way because lo + hi could overflow 32 bits with very large counts.
                const uint32_t mid = lo + (hi - lo) / 2;
                SampleRecord s{};
                if (store->GetSample(mid, &s) != 0 || s.values[0] > controlTime)
                    hi = mid;
                else
                    lo = mid + 1;
            }
        } else {
            // Unordered x values are walked from the start, and the first later one ends the
            // count, even if earlier times follow: 0, 2, 1 with control time 1.5 gives 1. The
            // count thus always describes an unbroken run of leading indexes.
            for (; lo < n; ++lo) {
                SampleRecord s{};
                if (store->GetSample(lo, &s) != 0 || s.values[0] > controlTime) break;
            }
        }
        *count = static_cast<int32_t>(lo);
        return 0;
    }
    *count = static_cast<int32_t>(store->GetSampleCount());
    return 0;
}

com::HRESULT DisplayItem::GetRunInfo(DataHandle* input, RunHeader* out) {
    if (!out) return 0;
    // An input tied to one data set answers with that set's own header. Without a set, the header
    // built below stands for all data sets of the publisher.
    if (DataStore* store = StoreOf(input)) {
        *out = store->Style();
        return 0;
    }
    *out = RunHeader{};
    out->colour = 0;
    out->symbol = 64;
    CopyText(out->name, 128, LoadResString(veltrix_texts::kTextAllDataSets).View());
    // Without a data set to ask, the publisher's source key decides whether the header is marked
    // as a model.
    out->isModel = input && input->publisher && input->publisher->GetSourceKey() == SourceKey::CurveFit ? 1 : 0;
    return 0;
}

com::HRESULT DisplayItem::ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, int32_t) {
    // Null text is shown as an empty message. The call returns 0 even without UI services, whereas
    // ShowHelp then returns -1.
    if (UiServices* ui = GetUiServices()) ui->ShowMessage(WString(text ? text : u""), kind, options, nullptr);
    return 0;
}

com::HRESULT DisplayItem::ShowHelp(const char16_t* helpFile, int32_t context) {
    UiServices* ui = GetUiServices();
    return ui ? ui->ShowHelp(WString(helpFile ? helpFile : u""), context) : -1;
}

// ---- Inputs ----

com::HRESULT DisplayItem::RemoveInputData(DataHandle* input) {
    if (!input || !input->publisher) return 0;
    // The fits go first, because they are looked up by the publisher and data set that the input
    // is about to lose.
    RemoveCurveFitsOf(input->publisher, input->dataSet);
    // The publisher is read again because RemoveCurveFitsOf has run since the first test. Passing
    // null for both publisher and set is how an input is dropped.
    if (input->publisher) ChangeSubscription(input, nullptr, nullptr);
    MarkChanged();
    return 0;
}

com::HRESULT DisplayItem::SetInputID(DataHandle* input, int32_t inputId) {
    if (input) input->inputId = inputId;
    return 0;
}

// Lets the user pick a publisher from a pop-up menu. A result of 0 means nothing was chosen;
// otherwise chosen holds the publisher, or stays null when the time entry was picked, so callers
// offering time must look at both.
int DisplayItem::DataSourceMenu(Publisher* current, bool withTime, Publisher** chosen) {
    *chosen = nullptr;
    DataManager* dm = DataManager::Get();
    if (!dm) return 0;
    std::vector<Publisher*> listed;
    Menu menu = Menu::CreatePopupMenu();
    for (Publisher* p = dm->NextPublisher(nullptr); p; p = dm->NextPublisher(p)) {
        // Disabled publishers, aligned copies and curve fits are not offered.
        if (!p->Description().enabled || IsAligner(p) || IsCurveFit(p)) continue;
        // Added to the list before its menu entry, so the list size serves as the command number:
        // the first publisher is 1, and 0 stays free for a dismissed menu.
        listed.push_back(p);
        menu.AppendMenu(MF_STRING | (p == current ? MF_CHECKED : 0), static_cast<uint32_t>(listed.size()),
                        WString(p->Description().name).View());
    }
    // Lies beyond the publishers' numbers: with three publishers they take 1 to 3 and time takes
    // 5.
    const uint32_t timeCommand = static_cast<uint32_t>(listed.size() + 2);
    if (withTime) {
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING | (current ? 0 : MF_CHECKED), timeCommand,
                        LoadResString(veltrix_texts::kTextTime).View());
    }
    Point at{lastMouse.x, lastMouse.y};
    // The last mouse position is relative to the container's window, while the menu is placed in
    // screen coordinates.
    if (container && container->IsWindow()) at = container->ClientToScreen(at);
    const uint32_t command = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD, at.x, at.y, container);
    // Tested before the range check below, which would turn the time command away as too large.
    if (withTime && command == timeCommand) return static_cast<int>(command);
    if (command < 1 || command > listed.size()) return 0;
    // The current publisher counts as no choice.
    if (listed[command - 1] == current) return 0;
    *chosen = listed[command - 1];
    return static_cast<int>(command);
}

// Adds one data set when the record names one, otherwise every set of the publisher not yet shown.
// A record without a publisher brings up the menu first.
com::HRESULT DisplayItem::AddInputData(DataDropRecord record) {
    Publisher* publisher = record.publisher;
    auto* set = static_cast<DataStore*>(record.target);
    if (!publisher) {
        if (DataSourceMenu(nullptr, false, &publisher) == 0 || !publisher) return 0;
        // The choice from the menu is a whole publisher, so a target that came with the record
        // does not apply to it.
        set = nullptr;
    } else if (!IsLiveDrop(record)) {
        // The record carries bare pointers, so a drop that is no longer live is turned away before
        // they are followed.
        return -1;
    }
    if (set) {
        MarkChanged();
        return SubscribeInput(publisher, set);
    }
    // A publisher that has no data yet is still subscribed, with no data set.
    if (publisher->GetDataSetCount() == 0) return SubscribeInput(publisher, nullptr);
    for (int i = 0; i < publisher->GetDataSetCount(); ++i) {
        DataStore* s = publisher->GetDataSet(i);
        // Sets already among the inputs are passed over, so adding the same publisher twice gives
        // no duplicates.
        if (FindEntry(publisher, s)) continue;
        // The first refusal ends the loop; the sets added so far stay, and the call still returns
        // 0.
        if (SubscribeInput(publisher, s) != 0) break;
    }
    MarkChanged();
    return 0;
}

// Puts other data in the place of an input. With a publisher in the record the subscription
// changes here; without one the user's menu choice goes to the plug-in as a drop, and this call
// changes nothing itself.
com::HRESULT DisplayItem::ReplaceInputData(DataHandle* input, DataDropRecord record) {
    if (!input || !input->publisher) return -1;
    if (!record.publisher) {
        Publisher* chosen = nullptr;
        if (DataSourceMenu(input->publisher, false, &chosen) == 0 || !chosen) return 0;
        record.publisher = chosen;
        record.target = nullptr;
        // The plug-in gets the choice as if it had been dropped at the last mouse position, so
        // menu and drag take the same road through it.
        if (plugin) plugin->DragDrop(lastMouse.x, lastMouse.y, DragPhase::Drop, &record);
        return 0;
    }
    if (!IsLiveDrop(record)) return -1;
    if (IsCurveFit(record.publisher)) return 0;
    // Has to come before the subscription changes: the fits to remove are those of the old
    // publisher and set.
    RemoveCurveFitsOf(input->publisher, input->dataSet);
    auto* set = static_cast<DataStore*>(record.target);
    MarkChanged();
    if (set || record.publisher->GetDataSetCount() == 0) return ChangeSubscription(input, record.publisher, set);
    Publisher* publisher = record.publisher;
    // The input itself takes the first set, and the loop adds the others as new inputs. With three
    // sets, set 0 replaces the old data and sets 1 and 2 are added unless already shown.
    if (ChangeSubscription(input, publisher, publisher->GetDataSet(0)) != 0) return -1;
    for (int i = 1; i < publisher->GetDataSetCount(); ++i) {
        DataStore* s = publisher->GetDataSet(i);
        if (FindEntry(publisher, s)) continue;
        if (SubscribeInput(publisher, s) != 0) break;
    }
    return 0;
}

// Plots an input against other data. An AlignerTransform is built with the new independent data as
// its first input and the old publisher as its second, and the display's subscriptions to the old
// publisher move over to it. An input that is already aligned just gets a new first input.
com::HRESULT DisplayItem::SetIndependentData(DataHandle* input, DataDropRecord record) {
    if (!input || !input->publisher) return -1;
    if (!record.publisher) {
        Publisher* current = nullptr;
        Publisher* timeChoice = input->publisher;
        // For aligned data the menu ticks the aligner's first input, the present independent data.
        // The time choice leads back to the second input, the data that were aligned.
        if (IsAligner(input->publisher)) {
            auto* aligner = dynamic_cast<AlignerTransform*>(input->publisher);
            current = aligner ? aligner->GetInputPublisher(0) : nullptr;
            timeChoice = aligner ? aligner->GetInputPublisher(1) : nullptr;
        }
        Publisher* chosen = nullptr;
        const int command = DataSourceMenu(current, true, &chosen);
        if (command == 0) return 0;
        // Cleared in full, as CopyText leaves whatever follows its closing zero.
        std::fill(std::begin(record.text), std::end(record.text), u'\0');
        // A command without a publisher can only be the time entry here, as 0 has already
        // returned.
        if (!chosen) {
            CopyText(record.text, 128, kDropTextTime);
            record.publisher = timeChoice;
        } else {
            CopyText(record.text, 128, kDropTextPublisher);
            record.publisher = chosen;
        }
        record.target = nullptr;
        if (plugin) plugin->DragDrop(lastMouse.x, lastMouse.y, DragPhase::Drop, &record);
        return 0;
    }
    if (!IsLiveDrop(record)) return -1;
    // Aligned copies and fits are not accepted as independent data; the call returns 0 and changes
    // nothing.
    if (IsAligner(record.publisher) || IsCurveFit(record.publisher)) return 0;
    MarkChanged();
    Publisher* publisher = record.publisher;
    auto* set = static_cast<DataStore*>(record.target);
    // Can change both pointers, so the publisher is tested again afterwards and only these values
    // are used from here on.
    MapToRawSignal(&publisher, &set);
    if (!publisher) return -1;
    if (IsAligner(input->publisher)) {
        auto* aligner = dynamic_cast<AlignerTransform*>(input->publisher);
        if (aligner) aligner->ReplaceFirstInput(publisher, set);
        return 0;
    }
    DataManager* dm = DataManager::Get();
    int mode = AlignerTransform::kByIndex;
    // Samples are paired by index during live monitoring. Otherwise they are interpolated, but
    // only when the first measurement of both publishers has kind 1; if one of them differs,
    // pairing is by index again.
    if (!LiveMonitoring()) {
        const bool timeBoth = publisher->Dimension(0).kind == 1 && input->publisher->Dimension(0).kind == 1;
        mode = timeBoth ? AlignerTransform::kInterpolate : AlignerTransform::kByIndex;
    }
    auto* aligner = new AlignerTransform(0, mode);
    // Until AddPublisher takes it over, the aligner belongs to this function, so each failure
    // before that point deletes it.
    if (aligner->Initialize() != 0) {
        delete aligner;
        return -1;
    }
    if (LiveMonitoring()) aligner->SetMonitorOnly(1);
    aligner->SetEnabled(1);
    ChannelSensorInfo info = aligner->Description();
    info.sourceKey = SourceKey::AlignedCopy;
    aligner->SetDescription(&info);
    aligner->AssignVariableName();
    // Passes a data set on only if its run number is SpecialBase or above and not ManualKeep. For
    // any other set the aligner gets null in place of a particular set.
    auto keepSet = [](DataStore* s) {
        return s && !(s->GetRunNumber() < RunNumber::SpecialBase || s->GetRunNumber() == RunNumber::ManualKeep)
                   ? s
                   : nullptr;
    };
    // The order matters: the independent data must be the first input and the old data the second,
    // since ReplaceFirstInput and the menu code above count on it. The first failing step skips
    // the rest.
    if (aligner->SubscribeAll(publisher, keepSet(set)) != 0 ||
        aligner->SubscribeAll(input->publisher, keepSet(input->dataSet)) != 0 || aligner->RecomputeAll(false) != 0) {
        delete aligner;
        return -1;
    }
    if (dm) dm->AddPublisher(aligner);
    Publisher* old = input->publisher;
    RemoveCurveFitsOf(old, input->dataSet);
    // The walk goes on from an input that has just moved to the aligner, so it depends on
    // FindSubscription carrying on from that input's place in the list.
    for (DataHandle* h = FindSubscription(old, nullptr); h; h = FindSubscription(old, h)) {
        // Each input goes to the aligned set of the same run number; when there is none, or the
        // input had no set, it takes the aligner's first set.
        DataStore* target = h->dataSet ? aligner->FindDataSet(h->dataSet->GetRunNumber()) : nullptr;
        if (!target) target = aligner->GetDataSet(0);
        ChangeSubscription(h, aligner, target);
    }
    return 0;
}

// ---- Selections and editing ----

com::HRESULT DisplayItem::SelectByValue(DataHandle* input, SampleRecord* low, SampleRecord* high, int32_t reason) {
    DataStore* store = StoreOf(input);
    if (!input) return -1;
    if (!store) {
        MarkChanged();
        return -1;
    }
    store->SelectByValue(low, high);
    // The selection lives in the data set, so the publisher's other subscribers are told of it
    // too, with the caller's reason passed on.
    input->publisher->NotifySubscribers(store, reason);
    return 0;
}

com::HRESULT DisplayItem::SelectByIndex(DataHandle* input, int32_t first, int32_t last, int32_t reason) {
    DataStore* store = StoreOf(input);
    if (!store) return -1;
    // Negative ends become 0 before the cast; otherwise -1 would select up to 4294967295.
    store->SetSelection(static_cast<uint32_t>(std::max(first, 0)), static_cast<uint32_t>(std::max(last, 0)));
    input->publisher->NotifySubscribers(store, reason);
    return 0;
}

// Gives the input an editable copy of its data. If others use the same set, the user decides
// whether they all move to the copy or just this input. A null input adds the new editable data as
// a further input.
com::HRESULT DisplayItem::CreateEditableData(DataHandle* input) {
    Publisher* copy = nullptr;
    DataStore* copySet = nullptr;
    if (display_inputs::MakeEditableData(input, &copy, &copySet) != 0) return -1;
    if (!copy) return 0;  // editable already
    if (!input) {
        SubscribeInput(copy, copySet);
        MarkChanged();
        return 0;
    }
    UiServices* ui = GetUiServices();
    RemoveCurveFitsOf(input->publisher, input->dataSet);
    DataStore* set = input->dataSet;
    // With no set, or fewer than two end subscriptions to it, nobody else is affected and no
    // question is needed.
    if (!set || input->publisher->CountEndSubscriptions(set) < 2) {
        ChangeSubscription(input, copy, copySet);
    } else {
        MessageOptions options{};
        CopyText(options.detail, 256, LoadResString(veltrix_texts::kTextEditableCopyTitle).View());
        CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextYes).View());
        CopyText(options.button2, 128, LoadResString(veltrix_texts::kTextNo).View());
        const int answer = ui ? ui->ShowMessageById(veltrix_texts::kTextCopyForAllQuestion, 4, &options, nullptr) : 0;
        // On yes, the set's subscribers move to the copy together. On any other answer this input
        // moves alone and the others keep the original data.
        if (answer == kCopyForAllAnswer)
            input->publisher->MoveSubscribers(set, copy, copySet);
        else
            ChangeSubscription(input, copy, copySet);
    }
    MarkChanged();
    return 0;
}

com::HRESULT DisplayItem::SetSample(DataHandle* input, int32_t index, SampleRecord* sample) {
    DataStore* store = StoreOf(input);
    if (!store || !sample || index < 0) return -1;
    store->SetSample(static_cast<uint32_t>(index), sample);
    // Sent after the store holds the new value, so subscribers that read it back get the edited
    // sample.
    input->publisher->NotifyDataSetChanged(store, nullptr);
    MarkChanged();
    return 0;
}

com::HRESULT DisplayItem::InsertSamples(DataHandle* input, int32_t index, int32_t count, SampleRecord* samples,
                                        int32_t option) {
    if (display_inputs::InsertStoredSamples(input, index, count, samples, option) != 0) return -1;
    MarkChanged();
    return 0;
}

com::HRESULT DisplayItem::DeleteSamples(DataHandle* input, int32_t first, int32_t last) {
    DataStore* store = StoreOf(input);
    if (!store) return -1;
    // The given range counts only when nothing is selected. If samples 5 to 9 are selected, a call
    // for 0 to 2 deletes 5 to 9.
    if (store->GetSelectionMode() == DataStore::kSelectNone && last >= first && first >= 0)
        store->SetSelection(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    store->DeleteCurrentSelection();
    // Both messages follow the deletion: the first tells of the changed data, the second goes to
    // the subscribers with a reason code.
    input->publisher->NotifyDataSetChanged(store, nullptr);
    input->publisher->NotifySubscribers(store, 3);
    MarkChanged();
    return 0;
}

com::HRESULT DisplayItem::SetActiveInput(DataHandle* input) {
    activeInput = input;
    return 0;
}

// An input without a data set counts as complete. While recording in sampling display mode an
// input with a set is incomplete; at other times it is complete only if its set has the latest run
// number.
com::HRESULT DisplayItem::IsInputComplete(DataHandle* input, int32_t* complete) {
    if (!input || !complete) return -1;
    if (!input->dataSet) {
        *complete = 1;
        return 0;
    }
    DataManager* dm = DataManager::Get();
    if (dm && dm->InSamplingDisplayMode() && dm->GetRunState() == kRunRecording) {
        *complete = 0;
        return 0;
    }
    *complete = dm && input->dataSet->GetRunNumber() == dm->GetLastRunNumber() ? 1 : 0;
    return 0;
}

// ---- Tool bar ----

com::HRESULT DisplayItem::ClearToolBar() {
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame()) frame->displayToolbar.Clear();
    } else {
        toolBar.Clear();
    }
    // Back to 0, so that the next button added counts as the first and brings on a new layout.
    buttonCount = 0;
    OnResized();
    return 0;
}

com::HRESULT DisplayItem::AddToolBarButton(ToolBarButtonRecord button) {
    // The name goes to the menus of buttons; the strip's own answer goes back, 0 when the button was added.
    size_t n = 0;
    while (n < 64 && button.name[n]) ++n;
    // The count stops at 64, so a name that fills the field without a closing zero is still read
    // within bounds.
    const WString name(std::u16string_view(button.name, n));
    // Stays the answer when the item is in a display window whose container has no frame to hold
    // the button.
    int r = Toolbar::kNoWindow;
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame()) r = frame->displayToolbar.AddButton(button, name);
    } else {
        r = toolBar.AddButton(button, name);
    }
    if (r != Toolbar::kDone) return r;
    // Refused buttons are not counted, and only the first accepted one calls for a new layout.
    if (++buttonCount == 1) OnResized();
    return 0;
}

com::HRESULT DisplayItem::SetToolBarButtonState(int32_t key, int32_t state) {
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame())
            frame->displayToolbar.buttons.SetButtonState(key, state, true);
    } else {
        toolBar.SetButtonState(key, state, true);
    }
    return -1;
}

com::HRESULT DisplayItem::ToolBarReserved1(int32_t, int32_t) { return -1; }

com::HRESULT DisplayItem::EnableToolBarButton(int32_t key, int32_t* enable) {
    // A null pointer counts as off.
    const bool on = enable && *enable;
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame()) frame->displayToolbar.buttons.EnableButton(key, on);
    } else {
        toolBar.EnableButton(key, on);
    }
    return -1;
}

com::HRESULT DisplayItem::AddToolBarMenuItem(int32_t key, ToolBarMenuItemRecord entry) {
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame()) frame->displayToolbar.buttons.AddMenuItem(key, entry);
    } else {
        toolBar.AddMenuItem(key, entry);
    }
    return -1;
}

com::HRESULT DisplayItem::CheckToolBarMenuItem(int32_t key, int32_t itemId, int32_t checked) {
    if (InDisplayWindow()) {
        if (CChildFrame* frame = container->GetChildFrame())
            frame->displayToolbar.buttons.CheckMenuItem(key, itemId, checked);
    } else {
        toolBar.CheckMenuItem(key, itemId, checked);
    }
    return -1;
}

com::HRESULT DisplayItem::ToolBarReserved2(int32_t, int32_t, int32_t) { return -1; }
com::HRESULT DisplayItem::ToolBarReserved3(int32_t, int32_t, int32_t) { return 0; }

// ---- Tools ----

namespace {

// Asks whether to go on with the data of that publisher (the text names it); without UI services, yes.
bool AskAboutData(unsigned textId, Publisher* publisher) {
    UiServices* ui = GetUiServices();
    if (!ui) return true;
    WString text;
    // The resource text is the format string, so it must have exactly one string placeholder, for
    // the publisher's name.
    text.Format(LoadResString(textId).c_str(), WString(publisher->Description().name).c_str());
    return ui->ShowMessage(text, kMessageQuestion, nullptr, nullptr) == 1;
}

}  // namespace

// Opens the calculation behind the input if it is one. Otherwise it makes a new calculation, from
// the input after asking or from nothing, and subscribes this display to the result.
com::HRESULT DisplayItem::ShowCalculation(DataHandle* input) {
    DisplayToolWindows* windows = GetDisplayToolWindows();
    if (!windows) return input ? 0 : -1;
    Publisher* calculation = nullptr;
    if (input && input->publisher && input->publisher->GetSourceKey() == SourceKey::Calculation) {
        windows->ShowCalculation(input->publisher);
        return 0;
    }
    if (input && input->publisher) {
        if (!AskAboutData(veltrix_texts::kTextCalculateFromQuestion, input->publisher)) return 0;
        // Only a set with a run number of SpecialBase or above is handed over as a particular set;
        // for other runs the calculation is made from the publisher alone.
        DataStore* set =
            input->dataSet && input->dataSet->GetRunNumber() >= RunNumber::SpecialBase ? input->dataSet : nullptr;
        calculation = windows->NewCalculationFrom(input->publisher, set);
        if (!calculation) return 0;
    } else {
        calculation = windows->NewCalculationFrom(nullptr, nullptr);
        if (!calculation) return -1;
    }
    // Picks the calculated set with the input's run number, so the result appears beside the run
    // it came from. Without an input the first set is taken instead.
    DataStore* set = input && input->dataSet ? calculation->FindDataSet(input->dataSet->GetRunNumber()) : nullptr;
    if (!input) set = calculation->GetDataSet(0);
    SubscribeInput(calculation, set);
    return 0;
}

com::HRESULT DisplayItem::ShowCurveFit(DataHandle* input) {
    if (!input || !input->publisher) return -1;
    DisplayToolWindows* windows = GetDisplayToolWindows();
    if (!windows) return -1;
    // A fit is not fitted again: its window is shown, and the inputs stay as they are.
    if (input->publisher->GetSourceKey() == SourceKey::CurveFit) {
        windows->ShowFit(input->publisher);
        return 0;
    }
    if (!AskAboutData(veltrix_texts::kTextFitQuestion, input->publisher)) return 0;
    Publisher* fit = windows->FitFromDisplay(input, 2);
    if (!fit) return -1;
    SubscribeInput(fit, fit->GetDataSet(0));
    return 0;
}

com::HRESULT DisplayItem::GetCurveFitInfo(DataHandle* fitInput, CurveFitInfo* out) {
    if (!fitInput || !fitInput->publisher || !out || fitInput->publisher->GetSourceKey() != SourceKey::CurveFit)
        return -1;
    auto* fit = dynamic_cast<CurveFit*>(fitInput->publisher);
    if (!fit) return -1;
    fit->GetInfo(out);
    // Stays -1 when the fitted data are not among this display's inputs; otherwise the identifier
    // of the matching input replaces it.
    out->inputId = -1;
    if (DataHandle* fitted = FindEntry(fit->GetInputPublisher(), fit->GetInputDataSet()))
        out->inputId = fitted->inputId;
    return 0;
}

com::HRESULT DisplayItem::SetSampleRate(double rateHz) {
    // Must be set before the manager is asked, as the tests after RequestSampleRate read it to see
    // whether this request is still open.
    ratePending = 1;
    rateRequested = true;
    // A kept run goes at the rate the person set: a display that asks for another is answered with the
    // run's rate, so it paces itself by what it is given (stopping the run is still its to ask).
    if (const double kept = RunRate(true); kept > 0 && rateHz > 0) {
        // In a run kept at 50, a request for 200 is answered with 50 and never reaches the
        // manager. Zero and negative requests do not come this way.
        SetPluginSampleRate(kept);
        return 0;
    }
    if (DataManager* dm = DataManager::Get()) {
        // A display asking while its page is still being made is not among the pages told: it is told here.
        if (const double told = dm->RequestSampleRate(rateHz); told > 0 && ratePending) SetPluginSampleRate(told);
        // A start that was refused (no interface, no sensor) is told as a stop, so the display's start and
        // stop button does not go on showing a run that never began.
        if (const int state = dm->GetRunState(); rateHz < 0 && state != kRunRecording && state != kRunWaiting)
            SetPluginRunState(kRunStopped);
        // The rate in use, held until the run's other pacing displays have asked too: the run goes on at it,
        // so its samples go on reaching this display (else a Scope beside a sound display stands still).
        if (ratePending && dm->GetRunState() == kRunRecording) ratePending = 0;
    }
    return 0;
}

com::HRESULT DisplayItem::SetTrigger(DataHandle* source, double level, int32_t slope, int32_t* accepted) {
    // Cleared first, so the early returns below also report the trigger as not accepted.
    if (accepted) *accepted = 0;
    if (!source) return -1;
    DataManager* dm = DataManager::Get();
    if (!dm) return 0;
    // kNoTriggerSource is a marker, not a real input, and must not be followed; it reaches the
    // manager as a null publisher. A null source, by contrast, is an error.
    Publisher* publisher = source != kNoTriggerSource ? source->publisher : nullptr;
    dm->SetHardwareTrigger(publisher, level, slope, accepted);
    return 0;
}

// Prepares a publisher and a fresh data set for data the display makes itself; AddGeneratedSample
// then feeds them. An editable publisher with the same name and measurements is used again,
// otherwise a new one is registered.
com::HRESULT DisplayItem::CreateDataSource(ChannelSensorInfo* description, ChannelMeasurementInfo* measurements) {
    // Cleared before anything can fail, so after a failed call AddGeneratedSample refuses samples
    // and does not add to the earlier source.
    generatedSource = nullptr;
    generatedDataSet = nullptr;
    DataManager* dm = DataManager::Get();
    if (!dm || !description) return -1;
    int n = description->dimensionCount;
    const bool subscribe = n < 0;
    // The sign and size of the count carry options: 2 means two measurements; -2 means two and
    // subscribe this display; -102 means two, subscribe, and leave the data set's name alone.
    const bool keepName = n < -100;
    if (keepName)
        n = -n - 100;
    else if (subscribe)
        n = -n;
    if (n > kMaxDimensions) return -1;
    // Reuse a display-generated publisher of the same name and measurements.
    Publisher* found = nullptr;
    for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::EnteredData); p && !found;
         p = dm->NextPublisher(p, SourceKey::EnteredData)) {
        const ChannelSensorInfo& d = p->Description();
        if (!d.editable || WString(d.name).Compare(description->name) != 0) continue;
        bool same = true;
        // Compares the first n measurements by name and units. A publisher with fewer does not
        // match, one with more still can, and without a measurements array the name alone decides.
        for (int i = 0; i < n && same && measurements; ++i)
            same = i < p->GetDimensionCount() && WString(p->Dimension(i).name) == WString(measurements[i].name) &&
                   WString(p->Dimension(i).units) == WString(measurements[i].units);
        if (same) found = p;
    }
    if (!found) {
        auto* p = new DataPublisher();
        ChannelSensorInfo info = *description;
        std::fill(std::begin(info.reserved), std::end(info.reserved), u'\0');
        info.enabled = 1;
        info.sourceKey = SourceKey::EnteredData;
        // A publisher gets at least one measurement, even when the display asks for none.
        info.dimensionCount = std::max(n, 1);
        info.editable = 1;
        WString variable;
        dm->NewVariableName(variable);
        CopyText(info.variableName, 32, variable.View());
        p->SetDescription(&info);
        p->SetDimensionCount(std::max(n, 1));
        for (int i = 0; i < n && measurements; ++i) p->SetDimension(i, &measurements[i]);
        // If either step fails, the new publisher is still owned here and is deleted.
        if (p->Register() != 0 || dm->AddPublisher(p) != 0) {
            delete p;
            return -1;
        }
        p->Deactivate();
        found = p;
    }
    // Generated data take the next run number, as a new run would.
    dm->SetLastRunNumber(dm->GetLastRunNumber() + 1);
    DataStore* set = nullptr;
    // Takes the run number advanced just above, so that step has to come first. On failure the
    // number stays advanced, but no generated source is set.
    if (found->BeginDataSet(dm->GetLastRunNumber(), &set, nullptr) != 0 || !set) return -1;
    generatedSource = found;
    generatedDataSet = set;
    // With a positive count the display only gets its source; naming the set, the notice and the
    // subscription are left out.
    if (!subscribe) return 0;
    if (!keepName) set->SetName(LoadResString(veltrix_texts::kTextGeneratedData));
    found->NotifyDataSetChanged(set, nullptr);
    // A publisher used again may already have this set among the inputs, and a second subscription
    // would show it twice.
    if (!FindEntry(found, set)) SubscribeInput(found, set);
    return 0;
}

com::HRESULT DisplayItem::AddGeneratedSample(SampleRecord* sample) {
    if (!generatedSource || !sample) return -1;
    return generatedSource->AddDataPoint(sample);
}

// Answers two requests told apart by type, each with its own record layout: type 1 reports on a
// publisher, type 2 moves an input to the data of another.
com::HRESULT DisplayItem::InputRequest(int32_t type, void* record) {
    if (type == 1) {
        auto* r = static_cast<InputRequestPublisher*>(record);
        if (!r || !r->publisher || !*r->publisher) return -1;
        Publisher* p = *r->publisher;
        r->result = 0;
        // Bit 0 is set when the first measurement has kind 1 during live monitoring, or when there
        // is a second measurement and it has kind 1.
        if ((p->Dimension(0).kind == 1 && LiveMonitoring()) ||
            (p->GetDimensionCount() > 1 && p->Dimension(1).kind == 1))
            r->result |= 1;
        return 0;
    }
    if (type == 2) {
        auto* r = static_cast<InputRequestMove*>(record);
        if (!r || !r->entry || !r->target) return -1;
        // Set only around the change of subscription, so that code running inside it can tell a
        // move from an ordinary change. It has to be cleared straight afterwards.
        moving = 1;
        ChangeSubscription(r->entry, r->target->publisher, r->target->dataSet);
        moving = 0;
        return 0;
    }
    return -1;
}

com::HRESULT DisplayItem::GetRunTimes(DataHandle* input, char16_t* start32, char16_t* stop32) {
    return display_inputs::CopyRunTimes(input, start32, stop32);
}
