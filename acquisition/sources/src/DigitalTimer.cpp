// Digital timers: parsing definitions, matching edge events and recomputing runs from stored edges.
#include "acquisition/sources/DigitalTimer.h"

#include <cstring>

#include "VeltrixTexts.h"
#include "datamodel/store/DataStore.h"

namespace {

// Leaves the axis kind alone, so a caller that needs one sets it afterwards. The lower limit is
// fixed at zero.
void SetAxis(ChannelMeasurementInfo& axis, unsigned name, unsigned units, double upper, double resolution) {
    CopyText(axis.name, 128, LoadResString(name).c_str());
    CopyText(axis.units, 128, LoadResString(units).c_str());
    axis.upperLimit = upper;
    axis.lowerLimit = 0.0;
    axis.resolution = resolution;
}

}  // namespace

// The timer subscribes to plug publishers and publishes its own two-dimensional results. The
// definition is applied last because it makes subscriptions, and OnSubscribed can begin data sets
// that need both axes in place.
DigitalTimer::DigitalTimer(int type, const WString& definition, const ChannelSensorInfo* description,
                           DigitalTimerPlugs* plugs)
    : Subscriber(), Publisher(1), type_(type), plugs_(plugs) {
    SetOwnPublisher(this);
    SetOwner(this);
    SetDimensionCount(2);
    ChannelMeasurementInfo axis{};
    SetAxis(axis, veltrix_texts::kTextTime, veltrix_texts::kTextSeconds, 10.0, 0.0001);
    axis.kind = 1;
    SetDimension(0, &axis);
    // Starting from an empty struct keeps the time axis's kind of 1 from carrying over to the
    // value axis.
    axis = ChannelMeasurementInfo{};
    if (type == kCount)
        SetAxis(axis, veltrix_texts::kTextTimerCount, veltrix_texts::kTextTimerCountUnits, 10.0, 1.0);
    else
        SetAxis(axis, veltrix_texts::kTextTimerValue, veltrix_texts::kTextSeconds, 1.0, 0.0001);
    SetDimension(1, &axis);
    Register();
    if (description) {
        ChannelSensorInfo info = *description;
        info.dimensionCount = 2;
        if (type == kBetweenGates || type == kFirstPlugStop) info.enabled = 1;
        SetDescription(&info);
    }
    SetDefinition(definition);
}

DigitalTimer::~DigitalTimer() { EndSubscriptions(); }

// Each used entry is blanked after unsubscribing, so a second call passes over it.
void DigitalTimer::EndSubscriptions() {
    for (DataHandle& h : handles) {
        if (!h.publisher) continue;
        h.publisher->Unsubscribe(this, &h);
        h = DataHandle{};
    }
}

// A definition is a row of two-character pairs, a plug digit 0 to 3 and an edge, where '/' means
// kHigh and '\' means kLow. For example, 0/0\0/ gives three events on plug 0, and since the first
// equals the last, cyclic_ becomes 1. Old subscriptions and results are dropped first.
void DigitalTimer::SetDefinition(const WString& definition) {
    // 1.
    definition_ = definition;
    EndSubscriptions();
    // Index 0 is asked for again after each deletion until none is left; a failed deletion ends
    // the loop, which would otherwise never finish.
    while (DataStore* ds = GetDataSet(0))
        if (DeleteDataSet(ds) != 0) break;
    // 2.
    eventCount_ = 0;
    cyclic_ = 0;
    const std::u16string_view text = definition_.View();
    position_ = 0;
    completed_ = 0;
    for (size_t i = 0; i < text.size() && eventCount_ < kMaxEvents; i += 2) {
        // A malformed pair (also a lone last character) ends the definition here.
        if (i + 1 >= text.size()) return;
        const char16_t plug = text[i];
        const char16_t edge = text[i + 1];
        if (plug < u'0' || plug > u'3' || (edge != u'/' && edge != u'\\')) return;
        AddChannel(plug - u'0');
        eventPlug_[eventCount_] = plug - u'0';
        eventLevel_[eventCount_] = edge == u'/' ? kHigh : kLow;
        ++eventCount_;
    }
    // 3.
    if (eventCount_ > 0 && eventPlug_[0] == eventPlug_[eventCount_ - 1] &&
        eventLevel_[0] == eventLevel_[eventCount_ - 1])
        cyclic_ = 1;
    // 4. Follow every stored data set of the inputs as well.
    std::vector<Publisher*> inputs;
    // The live inputs are collected first, so that handles is not walked while Subscribe may be
    // adding to it.
    for (DataHandle& h : handles)
        if (h.publisher && h.dataSet == nullptr) inputs.push_back(h.publisher);
    for (Publisher* p : inputs)
        for (int i = 0;; ++i) {
            DataStore* ds = p->GetDataSet(i);
            if (!ds) break;
            if (!FindEntry(p, ds)) Subscriber::Subscribe(p, ds);
        }
    // Subscribing to stored sets can run Recompute, which moves these counters, so they are
    // cleared again before live edges arrive.
    position_ = 0;
    completed_ = 0;
}

// Takes the plug's first publisher that has an event axis and a variable name starting with the
// plug's digit. A null data set marks the live subscription, and a plug named twice in the
// definition is subscribed only once.
void DigitalTimer::AddChannel(int plug) {
    if (!plugs_ || plug < 0 || plug > 3) return;
    const char16_t digit = static_cast<char16_t>(u'0' + plug);
    for (Publisher* p : plugs_->PlugPublishers(plug)) {
        if (!p || p->GetDimensionCount() < 2 || p->Dimension(1).kind != kEventAxisKind) continue;
        if (p->Description().variableName[0] != digit) continue;
        if (FindEntry(p, nullptr) == nullptr) Subscriber::Subscribe(p, nullptr);
        return;
    }
}

// The plug number stored here is what Event compares with the definition. A stored data set also
// triggers a recomputation of its run.
int DigitalTimer::OnSubscribed(DataHandle* handle) {
    if (!handle || !handle->publisher) return -1;
    handle->inputId = plugs_ ? plugs_->PlugOfSourceKey(handle->publisher->GetSourceKey()) : -1;
    if (handle->dataSet) Recompute(handle->dataSet->GetRunNumber());
    return 0;
}

void DigitalTimer::ReceiveData(DataHandle* handle, const SampleRecord* sample, bool /*monitorOnly*/) {
    if (!handle || !sample || sample->valueCount < 2) return;
    // Live edges go only to the running data set; recomputation feeds stored edges itself.
    if (!recomputing_ && handle->dataSet && handle->publisher &&
        handle->dataSet != handle->publisher->GetCurrentDataSet())
        return;
    Event(handle->inputId, sample->values[0], sample->values[1]);
}

void DigitalTimer::Event(int plug, double t, double v) {
    if (eventCount_ == 0) return;
    // Levels are not looked at here. The first event from another plug starts the time, further
    // ones are ignored, and the definition's first plug stops it: a start at 1.0 and a stop at 1.4
    // publish 0.4 at 1.2.
    if (type_ == kFirstPlugStop) {
        if (plug != eventPlug_[0]) {
            if (position_ == 0) {
                start_ = t;
                position_ = 1;
            }
        } else if (position_ != 0) {
            ++completed_;
            const double d = t - start_;
            PublishValue(t - d * 0.5, d);
            position_ = 0;
        }
        return;
    }
    if (type_ != kInterval && type_ != kCount && type_ != kBetweenGates) return;
    // 1.
    if (type_ != kBetweenGates && plug != eventPlug_[position_]) return;
    // For kBetweenGates only the level has to match; the plug check above is left out for it.
    if (v != eventLevel_[position_]) return;
    // 2.
    if (position_ == 0) start_ = t;
    if (++position_ < eventCount_) return;
    // 3.
    ++completed_;
    if (type_ == kCount) {
        // The value is the running total since the counter was last cleared, stamped with the
        // completing event's own time rather than a midpoint.
        PublishValue(t, completed_);
    } else {
        const double d = t - start_;
        PublishValue(t - d * 0.5, d);
    }
    // 4. The completing event may also begin the next sequence.
    position_ = 0;
    // With 0/0\0/ and edges at 1, 2 and 3 s, the edge at 3 ends one period and starts the next.
    // Single-event definitions are kept out because position_ would then point past their last
    // event.
    if (eventCount_ > 1 && (type_ == kBetweenGates || plug == eventPlug_[0]) && v == eventLevel_[0]) {
        start_ = t;
        position_ = 1;
    }
}

void DigitalTimer::PublishValue(double time, double value) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = time;
    s.values[1] = value;
    AddDataPoint(&s);
}

// A stored run that already has a result set is left alone. A change on the live subscription
// starts a fresh set without a run number and clears the sequence state.
void DigitalTimer::DataSetChanged(DataHandle* handle) {
    if (!handle) return;
    if (handle->dataSet) {
        const uint32_t run = handle->dataSet->GetRunNumber();
        if (FindDataSet(run)) return;
        // A run that begins now has no stored edges yet: start its data set for the live edges.
        if (!Recompute(run)) {
            position_ = 0;
            completed_ = 0;
            DataStore* out = nullptr;
            BeginDataSet(run, &out, nullptr);
        }
        return;
    }
    position_ = 0;
    completed_ = 0;
    DataStore* out = nullptr;
    BeginDataSet(RunNumber::None, &out, nullptr);
}

void DigitalTimer::OnSubscriptionChanged(DataHandle* handle) {
    if (!handle || !handle->publisher) return;
    if (handle->dataSet) {
        Recompute(handle->dataSet->GetRunNumber());
        return;
    }
    // The changed entry takes the place of other live entries of the same publisher, so that one
    // edge is not counted twice.
    for (DataHandle& h : handles) {
        if (&h == handle || h.publisher != handle->publisher || h.dataSet != nullptr) continue;
        ChangeSubscription(&h, nullptr, nullptr);
    }
}

bool DigitalTimer::Recompute(uint32_t run) {
    // 1. Every input publisher needs a data set of the run, holding samples; in subscription order.
    std::vector<DataHandle*> inputs;
    // A publisher can have several entries, one live and one for each stored set, so the distinct
    // publishers are gathered for the completeness check.
    std::vector<Publisher*> seen;
    for (DataHandle& h : handles) {
        if (!h.publisher) continue;
        bool known = false;
        for (Publisher* p : seen) known = known || p == h.publisher;
        if (!known) seen.push_back(h.publisher);
        if (h.dataSet && h.dataSet->GetRunNumber() == run) inputs.push_back(&h);
    }
    // Up to here nothing has been altered, so a false return for missing input leaves results and
    // counters intact.
    if (seen.empty()) return false;
    for (Publisher* p : seen) {
        bool has = false;
        for (DataHandle* h : inputs) has = has || (h->publisher == p && h->dataSet->GetSampleCount() > 0);
        if (!has) return false;
    }
    // 2.
    DataStore* live = GetCurrentDataSet();
    DataStore* out = nullptr;
    if (BeginDataSet(run, &out, nullptr) != 0 || !out) return false;
    position_ = 0;
    completed_ = 0;
    // 3. Merge by time; on equal times the earlier subscription first.
    std::vector<uint32_t> next(inputs.size(), 0);
    // Lets ReceiveData accept edges from sets that are not their publisher's current one.
    recomputing_ = true;
    for (;;) {
        int pick = -1;
        double best = 0.0;
        SampleRecord s{};
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (next[i] >= inputs[i]->dataSet->GetSampleCount()) continue;
            if (inputs[i]->dataSet->GetSample(next[i], &s) != 0) {
                // An unreadable sample marks its input as used up; otherwise the merge would meet
                // the same sample for ever.
                next[i] = inputs[i]->dataSet->GetSampleCount();
                continue;
            }
            // The strict comparison keeps the earlier entry on a tie. Times 1, 3 in the first
            // input and 1, 2 in the second are fed as first 1, second 1, second 2, first 3.
            if (pick < 0 || s.values[0] < best) {
                pick = static_cast<int>(i);
                best = s.values[0];
            }
        }
        if (pick < 0) break;
        // The sample is read again because s holds whichever input was looked at last; only the
        // picked input advances.
        inputs[pick]->dataSet->GetSample(next[pick]++, &s);
        ReceiveData(inputs[pick], &s, false);
    }
    recomputing_ = false;
    // 4.
    NotifyDataSetChanged(out, nullptr);
    // Puts back the set that was current before, if it still exists, so live results continue
    // there.
    if (live && live != out && HasDataSet(live)) current = live;
    return true;
}

void DigitalTimer::ShiftTimeBase(double time, double origin) {
    // An open sequence must move with the time base: a start at 12 shifted by 10 becomes 2, and an
    // edge at 2.5 on the new base still gives 0.5. With no sequence open, start_ is overwritten
    // before its next use.
    if (position_ != 0) start_ -= time;
    // The data set starts at time - origin (what lies before is dropped) and moves onto the new base.
    RebaseCurrentDataSet(time, origin);
}
