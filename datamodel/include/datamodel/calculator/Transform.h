// Transform: derives one data set from another as the samples arrive. It subscribes to an input
// publisher like a display does, computes, and publishes its own samples like a sensor does, so
// further transforms, calculations and displays can follow it in turn. Every new input run starts an
// output data set of the same run number; a changed input data set is recomputed from its stored
// samples through the same per-sample code, so live and recomputed outputs agree. UI thread only.
#pragma once

#include <cstdint>

#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/Records.h"
#include "datamodel/publishers/Subscriber.h"

class Transform : public Subscriber, public Publisher {
public:
    // One history entry: newest first.
    struct HistoryEntry {
        double time;
        double value;
    };

    // historyCapacity 0: no history.
    explicit Transform(unsigned historyCapacity);
    ~Transform() override;

    // Both bases have members of these names; keep both usable without qualification.
    using Publisher::CountSubscriptions;
    using Publisher::NextSubscription;
    using Publisher::Subscribe;
    using Subscriber::CountSubscriptions;
    using Subscriber::NextSubscription;
    using Subscriber::Subscribe;

    // ---- Subscriber side ----
    // Registers the publisher part with the data manager.
    int Initialize() override;
    int OnSubscribed(DataHandle* handle) override;
    void DataSetChanged(DataHandle* handle) override;
    void OnSubscriptionChanged(DataHandle* handle) override;
    // Without a data set: follow every data set of the input (both active flags set); with one:
    // only that data set (both cleared). Then subscribes.
    virtual int SubscribeAll(Publisher* input, DataStore* dataSet);
    // Empties the history; function transforms also return their fields to the initial values.
    virtual void Reset();

    // Rebuilds the output data set of the handle's run from the stored input. 0, or -1 when the
    // output data set cannot be begun.
    int Recompute(DataHandle* handle);

    // ---- History ----
    // Inline: the function transforms take it on every sample.
    void AddToHistory(const SampleRecord* sample) {
        if (historyCapacity == 0 || sample == nullptr) return;
        // Kept as a ring: entry 1 (the newest) sits at historyHead, and again one capacity further on,
        // so that the newest entries lie in a row before it (HistoryAt needs no wrap test).
        historyHead = historyHead + 1 == historyCapacity ? 0 : historyHead + 1;
        const HistoryEntry e{sample->values[0], sample->values[1]};
        history[historyHead] = e;
        history[historyHead + historyCapacity] = e;
        if (historyCount < historyCapacity) ++historyCount;
    }
    // k = 1 is the newest. False without history, for k 0, or when fewer than k entries are held;
    // otherwise out is (time, value).
    bool GetHistory(unsigned k, SampleRecord* out) const;
    unsigned GetHistoryCapacity() const { return historyCapacity; }
    unsigned GetHistoryCount() const { return historyCount; }

    // Follows every data set of its input.
    bool FollowsAll() const { return Subscriber::active != 0; }

protected:
    // AddDataPoint on the own publisher part.
    int Publish(const SampleRecord* sample) { return AddDataPoint(sample); }
    void ClearHistory() { historyCount = 0; }
    // Entry k (1 = newest, k <= historyCount).
    const HistoryEntry& HistoryAt(unsigned k) const { return history[historyHead + historyCapacity + 1 - k]; }

    // The ring twice over (2 x historyCapacity entries): entry k at historyHead + historyCapacity + 1 - k.
    HistoryEntry* history = nullptr;
    uint32_t historyCapacity = 0;
    uint32_t historyCount = 0;

private:
    void FollowLiveRun(Publisher* input);

    uint32_t historyHead = 0;
    bool takingUpRuns = false;  // inside OnSubscribed's walk over the input's data sets
};

// The function transforms the calculator's data functions make, by function code:
// 101 min, 102 max, 103 avg, 104 stddev, 105 count, 106 sum, 201 integral, 202 derivative(n),
// 203 smooth(n), 204 timeof, 205 last(n), 206 period(a, b, w), 207 amplitude(a, b, w),
// 209 filter(lo, hi), 211 peakamp(w), 214 chgfilter(d), 215 timefilter(t), 216 first,
// 217 avgfilter(n). `constants` are the formula's constant arguments in argument order.
// Number of constant arguments a code takes beyond its data (-1: not a data function).
int FunctionTransformArgumentCount(int code);
// A new, not yet initialised transform; null for an unknown code or too few constants.
Transform* CreateFunctionTransform(int code, const double* constants, int constantCount);
