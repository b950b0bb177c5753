#include "datamodel/publishers/Publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/manager/DataModelHost.h"
#include "datamodel/store/DataStore.h"
#include "platform/file.h"

namespace {

SampleRecord PublisherSample(double t, double y) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = t;
    s.values[1] = y;
    return s;
}

// A host with a real publisher table, for the rename walk.
class TableHost : public DataModelHost {
public:
    int AddPublisher(Publisher* p) override {
        if (table.size() >= 200) return -1;
        table.push_back(p);
        return 0;
    }
    int RemovePublisher(Publisher* p) override {
        auto it = std::find(table.begin(), table.end(), p);
        if (it == table.end()) return -1;
        table.erase(it);
        return 0;
    }
    Publisher* NextPublisher(Publisher* after) override {
        if (!after) return table.empty() ? nullptr : table.front();
        auto it = std::find(table.begin(), table.end(), after);
        return (it == table.end() || ++it == table.end()) ? nullptr : *it;
    }
    void SetChangeFlags(int f) override { flags |= f; }
    std::vector<Publisher*> table;
    int flags = 0;
};

// A subscriber that records what it is told and runs optional hooks from inside the notices.
class Probe : public Subscriber {
public:
    explicit Probe(std::string n = "") : name(std::move(n)) {}
    int OnSubscribed(DataHandle*) override { return refuse ? -1 : 0; }
    void ReceiveData(DataHandle* h, const SampleRecord* s, bool monitor) override {
        received.push_back(s->values[0]);
        lastMonitor = monitor;
        if (onReceive) onReceive(h, s);
    }
    void DataSetChanged(DataHandle* h) override {
        changed.push_back(h->dataSet);
        if (onChanged) onChanged(h);
    }
    void OnSubscriptionChanged(DataHandle*) override { ++subscriptionChanges; }
    void Notify(DataHandle*, int code) override { codes.push_back(code); }
    void MonitorOnlyChanged(DataHandle* h, int on) override {
        monitorCalls.push_back(on);
        Subscriber::MonitorOnlyChanged(h, on);
    }
    std::string name;
    bool refuse = false;
    bool lastMonitor = false;
    std::vector<double> received;
    std::vector<DataStore*> changed;
    std::vector<int> codes;
    std::vector<int> monitorCalls;
    int subscriptionChanges = 0;
    std::function<void(DataHandle*, const SampleRecord*)> onReceive;
    std::function<void(DataHandle*)> onChanged;
};

// A transform that doubles the value and publishes it on.
class Doubler : public Subscriber, public Publisher {
public:
    Doubler() : Publisher(1) {
        SetOwnPublisher(this);
        SetOwner(this);
    }
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle*, const SampleRecord* s, bool) override {
        SampleRecord r = *s;
        r.values[1] *= 2;
        AddDataPoint(&r);
    }
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
    int GetKind() override { return 3; }
};

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override { SetDataModelHost(&host); }
    void TearDown() override {
        platform::InjectFault(0);
        SetDataModelHost(nullptr);
    }
    TableHost host;
};

TEST_F(PublisherTest, NextDataSetHandleReceivesLiveSamplesAndIsBound) {
    DataPublisher pub;
    EXPECT_EQ(pub.GetKind(), PublisherKind::RawData);
    Probe probe;
    ASSERT_EQ(probe.Subscribe(&pub, nullptr), 0);
    SampleRecord s = PublisherSample(1, 2);
    EXPECT_EQ(pub.AddDataPoint(&s), 0);
    EXPECT_EQ(probe.received, (std::vector<double>{1}));

    DataStore* ds = nullptr;
    ASSERT_EQ(pub.BeginDataSet(1, &ds, nullptr), 0);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(probe.GetHandle(0)->dataSet, ds);
    EXPECT_EQ(probe.changed, (std::vector<DataStore*>{ds}));
    EXPECT_EQ(probe.CountSubscriptions(&pub), 1);
    s = PublisherSample(2, 3);
    EXPECT_EQ(pub.AddDataPoint(&s), 0);
    EXPECT_EQ(ds->GetSampleCount(), 1u);
    EXPECT_EQ(probe.received, (std::vector<double>{1, 2}));
    EXPECT_TRUE(host.flags & 1);

    // A sample the store refuses reaches nobody.
    SampleRecord bad{};
    bad.valueCount = 3;
    EXPECT_EQ(pub.AddDataPoint(&bad), -1);
    EXPECT_EQ(probe.received.size(), 2u);
}

TEST_F(PublisherTest, FixedTableCapacities) {
    DataPublisher pub;
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 150; ++i) {
        probes.push_back(std::make_unique<Probe>());
        ASSERT_EQ(probes.back()->Subscribe(&pub, nullptr), 0) << i;
    }
    Probe extra;
    EXPECT_EQ(extra.Subscribe(&pub, nullptr), -1);
    EXPECT_EQ(extra.CountSubscriptions(nullptr), 0);
    probes.clear();
    EXPECT_EQ(pub.CountSubscriptions(), 0);

    for (uint32_t run = 1; run <= 100; ++run) ASSERT_EQ(pub.BeginDataSet(run, nullptr, nullptr), 0);
    EXPECT_EQ(pub.BeginDataSet(101, nullptr, nullptr), -1);
    EXPECT_EQ(pub.GetDataSetCount(), 100);

    // A subscriber's own table holds 100 handles.
    Probe many;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(many.Subscribe(&pub, pub.GetDataSet(i)), 0);
    DataPublisher other;
    EXPECT_EQ(many.Subscribe(&other, nullptr), -1);
    // A handle naming another publisher's data set is refused.
    Probe p2;
    EXPECT_EQ(p2.Subscribe(&other, pub.GetDataSet(0)), -1);
}

TEST_F(PublisherTest, ReusedRunIsEmptiedAndToldExceptSpecialRuns) {
    DataPublisher pub;
    Probe probe;
    probe.SetFollowsCurrent(1);
    ASSERT_EQ(probe.Subscribe(&pub, nullptr), 0);
    struct Case {
        uint32_t run;
        bool told;
    } cases[] = {{1, true}, {0x0FFFFFFF, true}, {0x10000001, false}, {0xFFFFFFFE, false}, {0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        DataStore* ds = nullptr;
        ASSERT_EQ(pub.BeginDataSet(c.run, &ds, nullptr), 0);
        SampleRecord s = PublisherSample(1, 1);
        pub.AddDataPoint(&s);
        EXPECT_EQ(ds->GetSampleCount(), 1u);
        probe.changed.clear();
        DataStore* again = nullptr;
        ASSERT_EQ(pub.BeginDataSet(c.run, &again, nullptr), 0);
        EXPECT_EQ(again, ds);
        EXPECT_EQ(ds->GetSampleCount(), 0u);
        EXPECT_EQ(probe.changed.size(), c.told ? 1u : 0u) << std::hex << c.run;
    }
}

TEST_F(PublisherTest, DisplayGetsEachRunWhileFollowerMoves) {
    DataPublisher pub;
    Probe display, manager;
    manager.SetFollowsCurrent(1);
    DataStore* run1 = nullptr;
    ASSERT_EQ(pub.BeginDataSet(1, &run1, nullptr), 0);
    ASSERT_EQ(display.Subscribe(&pub, run1), 0);
    ASSERT_EQ(manager.Subscribe(&pub, run1), 0);
    DataStore* run2 = nullptr;
    ASSERT_EQ(pub.BeginDataSet(2, &run2, nullptr), 0);
    EXPECT_EQ(display.CountSubscriptions(&pub), 2);
    EXPECT_NE(display.FindEntry(&pub, run1), nullptr);
    EXPECT_NE(display.FindEntry(&pub, run2), nullptr);
    EXPECT_EQ(manager.CountSubscriptions(&pub), 1);
    EXPECT_EQ(manager.GetHandle(0)->dataSet, run2);
    SampleRecord s = PublisherSample(5, 5);
    pub.AddDataPoint(&s);
    EXPECT_EQ(display.received.size(), 1u);
    EXPECT_EQ(manager.received.size(), 1u);

    // Ending the data set: the follower waits for the next one, the display gets a new handle.
    ASSERT_EQ(pub.BeginDataSet(0, nullptr, nullptr), 0);
    EXPECT_EQ(pub.GetCurrentDataSet(), nullptr);
    EXPECT_EQ(manager.GetHandle(0)->dataSet, nullptr);
    EXPECT_NE(display.FindEntry(&pub, nullptr), nullptr);
    EXPECT_EQ(display.CountSubscriptions(&pub), 3);
}

// A monitoring run takes what it changed back at its end: the follower returns to Run 1, the display's input
// of the monitored samples goes (its Run 1 input stays), the input already waiting for the next run is told
// again (a display drops what it drew of the monitored samples), so is an input of the monitored samples
// made while the monitoring went on (a display opened meanwhile). A display that drove the run keeps what it
// made of it only on an input that waited for the next run: beside Run 1 its input of the monitored samples
// goes, and following Run 1 it shows Run 1 again (an FFT that showed Run 2 showed an empty plot).
TEST_F(PublisherTest, MonitoringTakesItsChangesBackAtItsEnd) {
    DataPublisher pub;
    Probe display, follower, waiting, driving, drivingFollower, drivingWaiting, opened;
    follower.SetFollowsCurrent(1);
    drivingFollower.SetFollowsCurrent(1);
    DataStore* run1 = nullptr;
    ASSERT_EQ(pub.BeginDataSet(1, &run1, nullptr), 0);
    ASSERT_EQ(display.Subscribe(&pub, run1), 0);
    ASSERT_EQ(follower.Subscribe(&pub, run1), 0);
    ASSERT_EQ(waiting.Subscribe(&pub, nullptr), 0);
    ASSERT_EQ(driving.Subscribe(&pub, run1), 0);
    ASSERT_EQ(drivingFollower.Subscribe(&pub, run1), 0);
    ASSERT_EQ(drivingWaiting.Subscribe(&pub, nullptr), 0);

    pub.BeginMonitoring();
    EXPECT_EQ(pub.GetCurrentDataSet(), nullptr);
    EXPECT_EQ(follower.GetHandle(0)->dataSet, nullptr);
    EXPECT_EQ(display.CountSubscriptions(&pub), 2);
    pub.SetMonitorOnly(1);
    SampleRecord s = PublisherSample(0.5, 7);
    pub.AddDataPoint(&s);
    EXPECT_EQ(run1->GetSampleCount(), 0u);
    EXPECT_EQ(display.received.size(), 1u);
    ASSERT_EQ(opened.Subscribe(&pub, nullptr), 0);
    pub.AddDataPoint(&s);
    EXPECT_EQ(opened.received.size(), 1u);
    pub.SetMonitorOnly(0);
    for (Probe* p : {&display, &follower, &waiting, &driving, &drivingFollower, &drivingWaiting, &opened})
        p->changed.clear();

    Subscriber* keepers[] = {&driving, &drivingFollower, &drivingWaiting};
    pub.EndMonitoring(keepers, 3);
    EXPECT_EQ(pub.GetCurrentDataSet(), run1);
    EXPECT_EQ(follower.GetHandle(0)->dataSet, run1);
    EXPECT_EQ(follower.changed, (std::vector<DataStore*>{run1}));
    EXPECT_EQ(display.CountSubscriptions(&pub), 1);
    EXPECT_NE(display.FindEntry(&pub, run1), nullptr);
    EXPECT_EQ(waiting.changed, (std::vector<DataStore*>{nullptr}));
    EXPECT_EQ(opened.changed, (std::vector<DataStore*>{nullptr}));
    EXPECT_EQ(driving.CountSubscriptions(&pub), 1);
    EXPECT_NE(driving.FindEntry(&pub, run1), nullptr);
    EXPECT_EQ(drivingFollower.GetHandle(0)->dataSet, run1);
    EXPECT_EQ(drivingFollower.changed, (std::vector<DataStore*>{run1}));
    EXPECT_EQ(drivingWaiting.CountSubscriptions(&pub), 1);
    EXPECT_TRUE(drivingWaiting.changed.empty());
    // A second end changes nothing.
    pub.EndMonitoring(nullptr, 0);
    EXPECT_EQ(driving.CountSubscriptions(&pub), 1);
    EXPECT_TRUE(drivingWaiting.changed.empty());
}

// The monitored samples have a data set of their own while the monitoring lasts: readable as a run's
// (a display draws them again from it), in no list of runs, kept before any subscriber hears of the sample,
// and gone before anyone is told the monitoring ended.
TEST_F(PublisherTest, MonitoredSamplesAreKeptApartUntilTheMonitoringEnds) {
    DataPublisher pub;
    Probe display;
    DataStore* run1 = nullptr;
    ASSERT_EQ(pub.BeginDataSet(1, &run1, nullptr), 0);
    SampleRecord kept = PublisherSample(0.25, 3);
    pub.AddDataPoint(&kept);
    ASSERT_EQ(display.Subscribe(&pub, nullptr), 0);
    EXPECT_EQ(pub.GetMonitoredDataSet(), nullptr);

    pub.BeginMonitoring();
    pub.SetMonitorOnly(1);
    DataStore* monitored = pub.GetMonitoredDataSet();
    ASSERT_NE(monitored, nullptr);
    std::vector<uint32_t> countsHeard;
    display.onReceive = [&](DataHandle*, const SampleRecord*) { countsHeard.push_back(monitored->GetSampleCount()); };
    for (int i = 0; i < 3; ++i) {
        SampleRecord s = PublisherSample(i * 0.5, 20 + i);
        ASSERT_EQ(pub.AddDataPoint(&s), 0);
    }
    EXPECT_EQ(countsHeard, (std::vector<uint32_t>{1, 2, 3}));
    SampleRecord second{};
    ASSERT_EQ(monitored->GetSample(1, &second), 0);
    EXPECT_EQ(second.values[0], 0.5);
    EXPECT_EQ(second.values[1], 21);
    EXPECT_EQ(pub.GetDataSetCount(), 1);
    EXPECT_EQ(pub.FindDataSet(RunNumber::None), nullptr);
    EXPECT_EQ(run1->GetSampleCount(), 1u);
    EXPECT_EQ(monitored->GetColour(), 0u);  // a run's colour is not used up

    pub.SetMonitorOnly(0);
    display.onReceive = nullptr;
    DataStore* seenAtTheEnd = monitored;
    display.onChanged = [&](DataHandle*) { seenAtTheEnd = pub.GetMonitoredDataSet(); };
    pub.EndMonitoring(nullptr, 0);
    EXPECT_EQ(seenAtTheEnd, nullptr);
    EXPECT_EQ(pub.GetMonitoredDataSet(), nullptr);
    EXPECT_EQ(run1->GetSampleCount(), 1u);
    // A recording after it stores as before and keeps nothing apart.
    DataStore* run2 = nullptr;
    ASSERT_EQ(pub.BeginDataSet(2, &run2, nullptr), 0);
    SampleRecord s = PublisherSample(1, 1);
    pub.AddDataPoint(&s);
    EXPECT_EQ(run2->GetSampleCount(), 1u);
    EXPECT_EQ(pub.GetMonitoredDataSet(), nullptr);
}

// A monitor left running keeps a bounded number of samples: past the bound the older half goes and the
// displays showing them are told, so they draw what is left.
TEST_F(PublisherTest, MonitoredSamplesPastTheBoundDropTheirOlderHalf) {
    struct SmallBound : DataPublisher {
        SmallBound() { maxMonitoredValues_ = 16; }  // eight samples of two values
    } pub;
    Probe display;
    ASSERT_EQ(display.Subscribe(&pub, nullptr), 0);
    pub.BeginMonitoring();
    pub.SetMonitorOnly(1);
    display.changed.clear();
    for (int i = 0; i < 8; ++i) {
        SampleRecord s = PublisherSample(i, i);
        pub.AddDataPoint(&s);
    }
    DataStore* monitored = pub.GetMonitoredDataSet();
    ASSERT_NE(monitored, nullptr);
    EXPECT_EQ(monitored->GetSampleCount(), 8u);
    EXPECT_TRUE(display.changed.empty());
    SampleRecord ninth = PublisherSample(8, 8);
    pub.AddDataPoint(&ninth);
    EXPECT_EQ(display.changed, (std::vector<DataStore*>{nullptr}));
    ASSERT_EQ(monitored->GetSampleCount(), 5u);
    std::vector<double> times;
    for (uint32_t i = 0; i < 5; ++i) {
        SampleRecord r{};
        ASSERT_EQ(monitored->GetSample(i, &r), 0);
        times.push_back(r.values[0]);
    }
    EXPECT_EQ(times, (std::vector<double>{4, 5, 6, 7, 8}));
    EXPECT_EQ(display.received.size(), 9u);
    pub.SetMonitorOnly(0);
    pub.EndMonitoring(nullptr, 0);
}

TEST_F(PublisherTest, MonitorOnlyAndKeepLatest) {
    DataPublisher pub;
    ChannelMeasurementInfo x{};
    x.kind = 1;
    ASSERT_EQ(pub.SetDimension(0, &x), 0);
    Probe probe;
    DataStore* ds = nullptr;
    ASSERT_EQ(pub.BeginDataSet(1, &ds, nullptr), 0);
    ASSERT_EQ(probe.Subscribe(&pub, ds), 0);
    pub.SetMonitorOnly(1);
    EXPECT_EQ(probe.monitorCalls, (std::vector<int>{1}));
    for (int i = 0; i < 3; ++i) {
        SampleRecord s = PublisherSample(i, 7);
        pub.AddDataPoint(&s);
    }
    EXPECT_TRUE(probe.lastMonitor);
    EXPECT_EQ(ds->GetSampleCount(), 0u);
    probe.monitorCalls.clear();
    pub.KeepLatestSample(42.0);
    EXPECT_EQ(ds->GetSampleCount(), 1u);
    SampleRecord r{};
    ASSERT_EQ(ds->GetSample(0, &r), 0);
    EXPECT_EQ(r.values[0], 42.0);  // stamped with the keep time
    EXPECT_EQ(r.values[1], 7.0);
    EXPECT_EQ(probe.monitorCalls, (std::vector<int>{0, 1}));
}

TEST_F(PublisherTest, UnsubscribeHeadKeepsOtherSubscriptions) {
    DataPublisher pub;
    DataStore *a = nullptr, *b = nullptr;
    pub.BeginDataSet(1, &a, nullptr);
    pub.BeginDataSet(2, &b, nullptr);
    Probe first, probe;
    ASSERT_EQ(first.Subscribe(&pub, a), 0);
    ASSERT_EQ(probe.Subscribe(&pub, a), 0);
    ASSERT_EQ(probe.Subscribe(&pub, b), 0);
    ASSERT_EQ(probe.Subscribe(&pub, nullptr), 0);
    DataHandle* head = probe.FindEntry(&pub, a);
    ASSERT_EQ(pub.Unsubscribe(&probe, head), 0);
    EXPECT_EQ(pub.CountSubscriptions(), 3);
    // The chain still holds first, then probe with its two remaining subscriptions.
    auto* e = pub.NextSubscriber(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subscriber, &first);
    e = pub.NextSubscriber(e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subscriber, &probe);
    EXPECT_EQ(e->handle->dataSet, b);
    ASSERT_NE(pub.NextSubscription(e), nullptr);
    EXPECT_EQ(pub.NextSubscription(e)->handle->dataSet, nullptr);
    EXPECT_EQ(pub.NextSubscriber(e), nullptr);
    // Samples go to the current data set (b) only.
    SampleRecord s = PublisherSample(1, 1);
    pub.AddDataPoint(&s);
    EXPECT_EQ(probe.received.size(), 1u);
    EXPECT_EQ(first.received.size(), 0u);
    EXPECT_EQ(pub.Unsubscribe(&probe, head), -1);  // gone already
    EXPECT_EQ(pub.Unsubscribe(&probe, nullptr), 0);
    EXPECT_EQ(pub.CountSubscriptions(), 1);
}

TEST_F(PublisherTest, DeleteMiddleDataSetClosesTheGap) {
    DataPublisher pub;
    DataStore *a = nullptr, *b = nullptr, *c = nullptr;
    pub.BeginDataSet(1, &a, nullptr);
    pub.BeginDataSet(2, &b, nullptr);
    pub.BeginDataSet(3, &c, nullptr);
    Probe probe;
    ASSERT_EQ(probe.Subscribe(&pub, b), 0);
    ASSERT_EQ(pub.DeleteDataSet(b), 0);
    EXPECT_EQ(pub.GetDataSet(0), a);
    EXPECT_EQ(pub.GetDataSet(1), c);
    EXPECT_EQ(pub.GetDataSet(2), nullptr);
    EXPECT_EQ(pub.GetDataSetCount(), 2);
    EXPECT_EQ(probe.GetHandle(0)->publisher, &pub);
    EXPECT_EQ(probe.GetHandle(0)->dataSet, nullptr);  // moved to the next data set
    EXPECT_EQ(pub.DeleteDataSet(b), -1);
    EXPECT_EQ(pub.DeleteDataSet(c), 0);
    EXPECT_EQ(pub.GetCurrentDataSet(), nullptr);
}

TEST_F(PublisherTest, SampleRunsDownAChainOfTransforms) {
    DataPublisher raw;
    Doubler d1, d2;
    Probe end;
    ASSERT_EQ(d1.Subscriber::Subscribe(&raw, nullptr), 0);
    ASSERT_EQ(d2.Subscriber::Subscribe(&d1, nullptr), 0);
    ASSERT_EQ(end.Subscribe(&d2, nullptr), 0);
    std::vector<double> seen;
    end.onReceive = [&](DataHandle*, const SampleRecord* s) { seen.push_back(s->values[1]); };
    SampleRecord s = PublisherSample(1, 3);
    EXPECT_EQ(raw.AddDataPoint(&s), 0);
    EXPECT_EQ(seen, (std::vector<double>{12}));  // delivered before AddDataPoint returned
    // Activation follows the chain through the transforms' own publishers.
    raw.Deactivate();
    EXPECT_FALSE(d1.Publisher::IsActive());
    EXPECT_FALSE(d2.Publisher::IsActive());
    raw.Activate();
    EXPECT_TRUE(d2.Publisher::IsActive());
    // Monitor-only follows too.
    raw.SetMonitorOnly(1);
    EXPECT_TRUE(d2.IsMonitorOnly());
    EXPECT_TRUE(d2.DependsOn(&d1, true));
    EXPECT_FALSE(d1.DependsOn(&d2, true));
}

// A run moved under a sample on its way (a start the sample met): a listener told so during the walk has taken
// the sample in from the run and is not handed it again; one told before its turn, or not told, gets it as
// always, and so does every listener of a sample the run does not hold (monitor-only).
TEST_F(PublisherTest, AListenerToldDuringTheWalkThatTheRunChangedIsNotHandedTheSampleAgain) {
    DataPublisher pub;
    Probe early("early"), mover("mover"), rebuilt("rebuilt"), untold("untold");
    for (Probe* p : {&early, &mover, &rebuilt, &untold}) {
        p->SetFollowsCurrent(1);
        ASSERT_EQ(p->Subscribe(&pub, nullptr), 0);
    }
    DataStore* ds = nullptr;
    ASSERT_EQ(pub.BeginDataSet(1, &ds, nullptr), 0);
    rebuilt.changed.clear();
    mover.onReceive = [&](DataHandle*, const SampleRecord* s) {
        if (s->values[0] != 2) {
            pub.NotifyDataSetChanged(ds, &early);
            pub.NotifyDataSetChanged(ds, &rebuilt);
        }
    };
    for (double t : {1.0, 2.0}) {
        SampleRecord s = PublisherSample(t, 0);
        ASSERT_EQ(pub.AddDataPoint(&s), 0);
    }
    EXPECT_EQ(early.received, (std::vector<double>{1, 2}));
    EXPECT_EQ(rebuilt.received, (std::vector<double>{2}));
    EXPECT_EQ(rebuilt.changed.size(), 1u);
    EXPECT_EQ(untold.received, (std::vector<double>{1, 2}));
    pub.SetMonitorOnly(1);
    SampleRecord s = PublisherSample(3, 0);
    ASSERT_EQ(pub.AddDataPoint(&s), 0);
    EXPECT_EQ(ds->GetSampleCount(), 2u);
    EXPECT_EQ(rebuilt.received, (std::vector<double>{2, 3}));
}

// Notices may subscribe and unsubscribe while a walk is under way.
TEST_F(PublisherTest, ReentrantChangesDuringTheSampleWalk) {
    DataPublisher pub;
    Probe a("a"), b("b"), c("c"), late("late");
    ASSERT_EQ(a.Subscribe(&pub, nullptr), 0);
    ASSERT_EQ(b.Subscribe(&pub, nullptr), 0);
    ASSERT_EQ(c.Subscribe(&pub, nullptr), 0);
    a.onReceive = [&](DataHandle*, const SampleRecord* s) {
        if (s->values[0] != 1) return;
        pub.Unsubscribe(&b, nullptr);  // b is not told any more
        b.GetHandle(0)->publisher = nullptr;
        late.Subscribe(&pub, nullptr);  // late is told from the next sample on
        SampleRecord inner = PublisherSample(100, 0);
        pub.AddDataPoint(&inner);  // a nested sample runs its own walk
    };
    SampleRecord s = PublisherSample(1, 0);
    ASSERT_EQ(pub.AddDataPoint(&s), 0);
    EXPECT_EQ(a.received, (std::vector<double>{1, 100}));
    EXPECT_TRUE(b.received.empty());
    EXPECT_EQ(c.received, (std::vector<double>{100, 1}));
    EXPECT_EQ(late.received, (std::vector<double>{100}));
    s = PublisherSample(2, 0);
    pub.AddDataPoint(&s);
    EXPECT_EQ(late.received, (std::vector<double>{100, 2}));
    EXPECT_TRUE(b.received.empty());
}

TEST_F(PublisherTest, ReentrantChangesDuringDataSetNotices) {
    DataPublisher pub, other;
    Probe a, b, c;
    for (Probe* p : {&a, &b, &c}) {
        p->SetFollowsCurrent(1);
        ASSERT_EQ(p->Subscribe(&pub, nullptr), 0);
    }
    // a drops b, subscribes itself elsewhere and deletes nothing; the walk goes on with c.
    a.onChanged = [&](DataHandle*) {
        pub.Unsubscribe(&b, nullptr);
        b.GetHandle(0)->publisher = nullptr;
        a.Subscribe(&other, nullptr);
        a.onChanged = nullptr;
    };
    DataStore* ds = nullptr;
    ASSERT_EQ(pub.BeginDataSet(1, &ds, nullptr), 0);
    EXPECT_EQ(a.changed.size(), 1u);
    EXPECT_TRUE(b.changed.empty());
    EXPECT_EQ(c.changed, (std::vector<DataStore*>{ds}));
    EXPECT_EQ(a.CountSubscriptions(&other), 1);
    // A notice that deletes the data set it is told about.
    c.onChanged = [&](DataHandle* h) {
        if (h->dataSet) pub.DeleteDataSet(h->dataSet);
        c.onChanged = nullptr;
    };
    pub.NotifyDataSetChanged(ds, nullptr);
    EXPECT_EQ(pub.GetDataSetCount(), 0);
    EXPECT_EQ(a.GetHandle(0)->dataSet, nullptr);
    SampleRecord s = PublisherSample(9, 9);
    EXPECT_EQ(pub.AddDataPoint(&s), 0);  // no current data set: the waiting handles hear it
    EXPECT_EQ(c.received, (std::vector<double>{9}));
}

TEST_F(PublisherTest, SubscriberDestroyedOrPublisherDeletedMidWalk) {
    auto pub = std::make_unique<DataPublisher>();
    auto doomed = std::make_unique<Probe>("doomed");
    Probe killer("killer"), after("after");
    ASSERT_EQ(killer.Subscribe(pub.get(), nullptr), 0);
    ASSERT_EQ(doomed->Subscribe(pub.get(), nullptr), 0);
    ASSERT_EQ(after.Subscribe(pub.get(), nullptr), 0);
    killer.onReceive = [&](DataHandle*, const SampleRecord*) { doomed.reset(); };
    SampleRecord s = PublisherSample(1, 0);
    pub->AddDataPoint(&s);
    EXPECT_EQ(after.received.size(), 1u);
    EXPECT_EQ(pub->CountSubscriptions(), 2);

    // A subscriber deletes the publisher from inside its notice: the walk stops and the remaining
    // subscriber's handle is freed by the publisher's destructor.
    killer.onReceive = [&](DataHandle*, const SampleRecord*) { pub.reset(); };
    s = PublisherSample(2, 0);
    DataPublisher* raw = pub.get();
    raw->AddDataPoint(&s);
    EXPECT_EQ(pub, nullptr);
    EXPECT_EQ(after.received.size(), 1u);
    EXPECT_EQ(after.CountSubscriptions(nullptr), 0);
    EXPECT_GE(after.subscriptionChanges, 1);

    // The same for a data set notice.
    auto pub2 = std::make_unique<DataPublisher>();
    Probe k2, other;
    ASSERT_EQ(k2.Subscribe(pub2.get(), nullptr), 0);
    ASSERT_EQ(other.Subscribe(pub2.get(), nullptr), 0);
    k2.onChanged = [&](DataHandle*) { pub2.reset(); };
    pub2->BeginDataSet(1, nullptr, nullptr);
    EXPECT_EQ(pub2, nullptr);
    EXPECT_EQ(other.CountSubscriptions(nullptr), 0);
}

TEST_F(PublisherTest, RefusedSubscriptionIsUndone) {
    DataPublisher pub;
    Probe picky;
    picky.refuse = true;
    EXPECT_EQ(picky.Subscribe(&pub, nullptr), -1);
    EXPECT_EQ(pub.CountSubscriptions(), 0);
    EXPECT_EQ(picky.CountSubscriptions(nullptr), 0);
}

TEST_F(PublisherTest, DescriptionKeepsDimensionCountAndRenamesSiblings) {
    DataPublisher a, b, c;
    for (DataPublisher* p : {&a, &b, &c}) {
        ASSERT_EQ(p->Register(), 0);
        ChannelSensorInfo info{};
        p->GetDescription(&info);
        info.sourceKey = 1001;
        std::u16string n = u"Temperature";
        std::copy(n.begin(), n.end(), info.name);
        p->SetDescription(&info);
        p->AssignVariableName();
    }
    EXPECT_NE(std::u16string(a.Description().variableName), std::u16string(b.Description().variableName));
    // First rename only records the first name.
    a.SetName(WString(u"Temperature"));
    b.SetName(WString(u"Temperature"));
    c.SetName(WString(u"Temperature"));
    a.SetName(WString(u"Inside"));
    EXPECT_EQ(std::u16string(b.Description().name), u"Inside");
    EXPECT_EQ(std::u16string(c.Description().name), u"Inside");

    ChannelSensorInfo info{};
    a.GetDescription(&info);
    info.dimensionCount = 7;
    a.SetDescription(&info);
    EXPECT_EQ(a.GetDimensionCount(), 2);
    ChannelMeasurementInfo dim{};
    EXPECT_EQ(a.GetDimension(2, &dim), -1);
    ASSERT_EQ(a.GetDimension(1, &dim), 0);
    EXPECT_EQ(dim.numberFormat, a.GetFormat(1));
    // The display name carries the units of dimension 1.
    std::u16string units = u"°C";
    std::copy(units.begin(), units.end(), dim.units);
    dim.numberFormat = nullptr;
    ASSERT_EQ(a.SetDimension(1, &dim), 0);
    WString shown;
    a.GetDisplayName(shown);
    EXPECT_NE(shown.View().find(u"°C"), std::u16string_view::npos);
    EXPECT_EQ(host.table.size(), 3u);
}

// Publishers whose names were in place before any rename (a sensor's measurements): the first rename of one is
// passed on to the others of its measurement, later ones too, and a measurement of another name keeps its own.
TEST_F(PublisherTest, TheFirstRenameOfAPublisherMadeWithItsNameRenamesItsSiblings) {
    DataPublisher a, b, other;
    for (DataPublisher* p : {&a, &b, &other}) {
        ASSERT_EQ(p->Register(), 0);
        ChannelSensorInfo info{};
        p->GetDescription(&info);
        info.sourceKey = 1001;
        const std::u16string n = p == &other ? u"Pressure" : u"Temperature";
        std::copy(n.begin(), n.end(), info.name);
        p->SetDescription(&info);
        p->AssignVariableName();
    }
    a.SetName(WString(u"Water"));
    EXPECT_EQ(std::u16string(b.Description().name), u"Water");
    EXPECT_EQ(std::u16string(other.Description().name), u"Pressure");
    b.SetName(WString(u"Tank"));
    EXPECT_EQ(std::u16string(a.Description().name), u"Tank");
    EXPECT_EQ(std::u16string(other.Description().name), u"Pressure");
    EXPECT_EQ(a.GetFirstName().View(), b.GetFirstName().View());
}

TEST_F(PublisherTest, BorrowAndRelease) {
    DataPublisher source;
    DataStore *r1 = nullptr, *r2 = nullptr;
    source.BeginDataSet(1, &r1, nullptr);
    source.BeginDataSet(2, &r2, nullptr);
    DataPublisher calc;
    calc.SetBorrowing(1);
    EXPECT_EQ(calc.OwnsDataSets(), 0);
    ASSERT_EQ(calc.BorrowDataSets(&source, nullptr, nullptr), 0);
    EXPECT_EQ(calc.GetDataSet(1), r2);
    Probe probe;
    ASSERT_EQ(probe.Subscribe(&calc, r2), 0);
    ASSERT_EQ(calc.ReleaseParent(), 0);
    EXPECT_EQ(calc.GetDataSetCount(), 0);
    EXPECT_EQ(probe.GetHandle(0)->dataSet, nullptr);
    probe.changed.clear();
    ASSERT_EQ(calc.BorrowDataSets(&source, nullptr, nullptr), 0);
    EXPECT_EQ(probe.GetHandle(0)->dataSet, r2);  // the remembered run comes back
    EXPECT_EQ(probe.changed, (std::vector<DataStore*>{r2}));
    // Deleting the data set at the source takes it from the borrower too.
    ASSERT_EQ(source.DeleteDataSet(r2), 0);
    EXPECT_EQ(calc.GetDataSetCount(), 1);
    EXPECT_EQ(probe.GetHandle(0)->dataSet, nullptr);
    EXPECT_EQ(calc.BorrowDataSets(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(source.BorrowDataSets(&calc, nullptr, nullptr), -1);  // owns its data sets
}

TEST_F(PublisherTest, MoveSubscribersAndCounts) {
    DataPublisher from, to;
    DataStore *f1 = nullptr, *t1 = nullptr;
    from.BeginDataSet(1, &f1, nullptr);
    to.BeginDataSet(1, &t1, nullptr);
    Probe display;
    Doubler transform;
    ASSERT_EQ(display.Subscribe(&from, f1), 0);
    ASSERT_EQ(transform.Subscriber::Subscribe(&from, f1), 0);
    EXPECT_EQ(from.CountEndSubscriptions(f1), 1);
    from.MoveSubscribers(nullptr, &to, nullptr);
    EXPECT_EQ(display.GetHandle(0)->publisher, &to);
    EXPECT_EQ(display.GetHandle(0)->dataSet, t1);                   // same run number
    EXPECT_EQ(transform.Subscriber::CountSubscriptions(&from), 1);  // transforms stay
    from.NotifySubscribers(f1, 3);
    to.NotifySubscribers(t1, 3);
    EXPECT_EQ(display.codes, (std::vector<int>{3}));
}

// A data set whose page file cannot take its samples fails the publisher's load with the I/O error, so the
// open leaves the item out rather than taking a run cut short for the file's.
TEST_F(PublisherTest, ADataSetThatCannotTakeItsSamplesFailsTheLoad) {
    DataPublisher pub;
    DataStore* a = nullptr;
    pub.BeginDataSet(1, &a, nullptr);
    const uint32_t count = DataStore::kPagesPerWrite * a->GetSamplesPerPage() + 100;
    for (uint32_t i = 0; i < count; ++i) {
        SampleRecord s = PublisherSample(i, i * 0.5);
        pub.AddDataPoint(&s);
    }
    ASSERT_EQ(a->GetSampleCount(), count);
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(pub.Save(&out, true), 0);
    uint32_t size = 0;
    auto bytes = out.ReadAll(&size);
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.get(), size), 0);
    DataPublisher back;
    platform::InjectFault(1);  // the first batch of pages finds the disk full
    EXPECT_EQ(back.Load(&in, true), TaggedFile::kIoError);
    EXPECT_TRUE(platform::FaultFired());
    EXPECT_EQ(in.GetError(), TaggedFile::kIoError);
}

TEST_F(PublisherTest, SaveAndLoadRoundTrip) {
    DataPublisher pub;
    ChannelSensorInfo info{};
    pub.GetDescription(&info);
    std::u16string n = u"Voltage";
    std::copy(n.begin(), n.end(), info.name);
    info.editable = 1;
    pub.SetDescription(&info);
    ChannelMeasurementInfo dim{};
    std::u16string u = u"V";
    std::copy(u.begin(), u.end(), dim.units);
    dim.upperLimit = 5;
    dim.lowerLimit = -5;
    dim.resolution = 0.01;
    ASSERT_EQ(pub.SetDimension(1, &dim), 0);
    pub.GetFormat(1)->SetDecimalPlaces(4);
    DataStore *a = nullptr, *b = nullptr;
    pub.BeginDataSet(1, &a, nullptr);
    for (int i = 0; i < 5; ++i) {
        SampleRecord s = PublisherSample(i, i * 0.5);
        pub.AddDataPoint(&s);
    }
    pub.BeginDataSet(0x10000003, &b, nullptr);
    pub.SetOwnColour(true, 0x123456);

    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(pub.Save(&out, true), 0);
    uint32_t size = 0;
    auto bytes = out.ReadAll(&size);
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.get(), size), 0);
    DataPublisher back;
    ASSERT_EQ(back.Load(&in, true), 0);
    EXPECT_EQ(std::u16string(back.Description().name), u"Voltage");
    EXPECT_EQ(back.Description().editable, 1);
    EXPECT_EQ(std::u16string(back.Dimension(1).units), u"V");
    EXPECT_EQ(back.Dimension(1).upperLimit, 5.0);
    EXPECT_EQ(back.GetFormat(1)->GetDecimalPlaces(), 4);
    ASSERT_EQ(back.GetDataSetCount(), 2);
    ASSERT_NE(back.FindDataSet(1), nullptr);
    EXPECT_EQ(back.FindDataSet(1)->GetSampleCount(), 5u);
    EXPECT_NE(back.FindDataSet(0x10000003), nullptr);
    EXPECT_TRUE(back.HasOwnColour());
    EXPECT_EQ(back.GetOwnColour(), 0x123456u);
}

// The order of the publisher record's fields (tag, type) as the experiment file holds them.
TEST_F(PublisherTest, SavedFieldOrder) {
    DataPublisher pub;
    pub.BeginDataSet(1, nullptr, nullptr);
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(pub.Save(&out, false), 0);
    uint32_t size = 0;
    auto bytes = out.ReadAll(&size);
    std::vector<std::pair<int, int>> order;
    for (uint32_t at = 5; at + 8 <= size;) {
        uint32_t len =
            bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
        int type = bytes[at + 4] | bytes[at + 5] << 8, tag = bytes[at + 6] | bytes[at + 7] << 8;
        order.emplace_back(tag, type);
        at += 8 + len;
    }
    const std::vector<std::pair<int, int>> expect = {
        {1, 10},  {2, 10},  {3, 2},  {7, 2},  {4, 2},  {15, 0},
        {8, 10},  {9, 10},  {10, 7}, {11, 7}, {12, 7}, {14, 2},  // dimension 0
        {8, 10},  {9, 10},  {10, 7}, {11, 7}, {12, 7}, {14, 2},  // dimension 1
        {5, 18},  {6, 6},                                        // the data set and its run
        {23, 18}, {23, 18},                                      // number formats
        {16, 0},  {17, 0},  {18, 2}, {19, 2}, {20, 2}, {21, 4}};
    EXPECT_EQ(order, expect);
}

}  // namespace
