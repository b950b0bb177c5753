// DigitalTimer: timing values from the edge events of the digital plugs of a classic interface box.
// It follows the event measurements of the plugs its definition names and publishes one value per
// completed sequence of events: an interval, a count, the time between gates, or a first-plug stop.
// A definition is a series of events of two characters: a plug '0'..'3' and '/' (the level rises to
// 5.0) or '\' (it falls to 0.0), at most 16 events.
#pragma once
#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/Records.h"
#include "datamodel/publishers/Subscriber.h"

// What a timer asks of the classic interface source: the publishers of the sensor on a plug, and
// the plug of the sensor that has a source key.
class DigitalTimerPlugs {
public:
    virtual ~DigitalTimerPlugs() = default;
    virtual std::vector<Publisher*> PlugPublishers(int plug) = 0;
    // -1 when no placed sensor has that key.
    virtual int PlugOfSourceKey(int sourceKey) = 0;
};

class DigitalTimer : public Subscriber, public Publisher {
public:
    static constexpr int kMaxEvents = 16;
    static constexpr double kHigh = 5.0;
    static constexpr double kLow = 0.0;
    // Timer types.
    static constexpr int kInterval = 1, kCount = 2, kBetweenGates = 3, kFirstPlugStop = 5;
    // The axis kind of an event measurement's value.
    static constexpr int kEventAxisKind = 4;

    using Publisher::CountSubscriptions;
    using Publisher::NextSubscription;
    using Publisher::Subscribe;
    using Subscriber::CountSubscriptions;
    using Subscriber::NextSubscription;
    using Subscriber::Subscribe;

    DigitalTimer(int type, const WString& definition, const ChannelSensorInfo* description, DigitalTimerPlugs* plugs);
    ~DigitalTimer() override;

    int GetKind() override { return PublisherKind::DigitalTimer; }
    void SetDefinition(const WString& definition);
    void AddChannel(int plug);
    void ShiftTimeBase(double time, double origin);

    int OnSubscribed(DataHandle* handle) override;
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void DataSetChanged(DataHandle* handle) override;
    void OnSubscriptionChanged(DataHandle* handle) override;

    // Recomputes the timer's data set of a run from the stored inputs; false when an input has no
    // samples of that run.
    bool Recompute(uint32_t run);

    const WString& GetDefinition() const { return definition_; }
    int GetType() const { return type_; }
    int GetEventCount() const { return eventCount_; }
    int GetEventPlug(int i) const { return eventPlug_[i]; }
    double GetEventLevel(int i) const { return eventLevel_[i]; }
    bool IsCyclic() const { return cyclic_ != 0; }
    int GetCompleted() const { return completed_; }

private:
    void Event(int plug, double time, double value);
    void PublishValue(double time, double value);
    void EndSubscriptions();

    WString definition_;
    int type_;
    int eventCount_ = 0;
    int eventPlug_[kMaxEvents] = {};
    double eventLevel_[kMaxEvents] = {};
    uint8_t cyclic_ = 0;
    int position_ = 0;
    int completed_ = 0;
    double start_ = 0.0;
    DigitalTimerPlugs* plugs_;
    bool recomputing_ = false;
};
