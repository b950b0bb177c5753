// Digital timers: definitions, the event matching of each type, and runs recomputed from stored edges.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "acquisition/sources/AcquisitionObjects.h"
#include "acquisition/sources/DigitalTimer.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"

namespace {

struct Pt {
    double t;
    double v;
    bool operator==(const Pt& o) const { return t == o.t && v == o.v; }
};

std::vector<Pt> ReadAll(DataStore* ds) {
    std::vector<Pt> out;
    SampleRecord s{};
    for (uint32_t i = 0; ds && i < ds->GetSampleCount(); ++i) {
        EXPECT_EQ(0, ds->GetSample(i, &s));
        out.push_back({s.values[0], s.values[1]});
    }
    return out;
}

// The event measurements of plugs 0..3 (source keys 100 + plug), as a placed gate sensor gives them.
class Plugs : public DigitalTimerPlugs {
public:
    Plugs() {
        for (int plug = 0; plug < 4; ++plug) {
            auto p = std::make_unique<DataPublisher>();
            ChannelSensorInfo info{};
            info.dimensionCount = 2;
            info.enabled = 1;
            info.sourceKey = 100 + plug;
            info.variableName[0] = static_cast<char16_t>(u'0' + plug);
            std::memcpy(info.variableName + 1, u"Gate", 8);
            p->SetDescription(&info);
            ChannelMeasurementInfo axis{};
            axis.kind = DigitalTimer::kEventAxisKind;
            p->SetDimension(1, &axis);
            inputs.push_back(std::move(p));
        }
    }
    std::vector<Publisher*> PlugPublishers(int plug) override {
        if (plug == missingPlug) return {};
        return {inputs[plug].get()};
    }
    int PlugOfSourceKey(int key) override { return key >= 100 && key < 104 ? key - 100 : -1; }

    void Begin(uint32_t run) {
        for (auto& p : inputs) {
            DataStore* ds = nullptr;
            ASSERT_EQ(0, p->BeginDataSet(run, &ds, nullptr));
        }
    }
    void Edge(int plug, double t, double level) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = t;
        s.values[1] = level;
        ASSERT_EQ(0, inputs[plug]->AddDataPoint(&s));
    }

    std::vector<std::unique_ptr<DataPublisher>> inputs;
    int missingPlug = -1;
};

constexpr double H = DigitalTimer::kHigh;
constexpr double L = DigitalTimer::kLow;

struct Edge {
    int plug;
    double t;
    double level;
};

// Live edges through a timer of a type and definition; the timer's run-1 output.
std::vector<Pt> Live(int type, const char16_t* definition, const std::vector<Edge>& edges) {
    Plugs plugs;
    DigitalTimer timer(type, WString(definition), nullptr, &plugs);
    plugs.Begin(1);
    for (const Edge& e : edges) plugs.Edge(e.plug, e.t, e.level);
    return ReadAll(timer.FindDataSet(1));
}

}  // namespace

TEST(DigitalTimer, DefinitionGrammar) {
    struct Case {
        const char16_t* text;
        int events;
        bool cyclic;
    } cases[] = {
        {u"0\\0/", 2, false},   {u"0\\0/0\\", 3, true},
        {u"0/x/1\\", 1, false},  // parsing stops at the malformed pair
        {u"4/", 0, false},      {u"0/0", 1, false},
        {u"0|", 0, false},      {u"0/1/0/1/0/1/0/1/0/1/0/1/0/1/0/1/2/", 16, false},  // at most 16 events
        {u"", 0, false},
    };
    Plugs plugs;
    for (const Case& c : cases) {
        DigitalTimer timer(1, WString(c.text), nullptr, &plugs);
        EXPECT_EQ(timer.GetEventCount(), c.events) << WString(c.text).ToU16().size();
        EXPECT_EQ(timer.IsCyclic(), c.cyclic);
    }
    DigitalTimer timer(1, WString(u"2\\1/"), nullptr, &plugs);
    EXPECT_EQ(timer.GetKind(), 19);
    EXPECT_EQ(timer.GetEventPlug(0), 2);
    EXPECT_EQ(timer.GetEventLevel(0), L);
    EXPECT_EQ(timer.GetEventPlug(1), 1);
    EXPECT_EQ(timer.GetEventLevel(1), H);
    // One subscription per plug named, whatever the number of its events.
    DigitalTimer twice(1, WString(u"0/0\\0/"), nullptr, &plugs);
    EXPECT_EQ(twice.CountSubscriptions(plugs.inputs[0].get()), 1);
    EXPECT_EQ(twice.CountSubscriptions(plugs.inputs[1].get()), 0);
}

TEST(DigitalTimer, EventMatchingByType) {
    // Fall at 1.00 s, rise at 1.25 s: 0.25 at the interval's midpoint.
    EXPECT_EQ(Live(1, u"0\\0/", {{0, 1.0, L}, {0, 1.25, H}}), (std::vector<Pt>{{1.125, 0.25}}));
    // Cyclic: the second fall completes the first period and starts the next.
    EXPECT_EQ(Live(1, u"0\\0/0\\", {{0, 1, L}, {0, 1.5, H}, {0, 2, L}, {0, 2.5, H}, {0, 3, L}}),
              (std::vector<Pt>{{1.5, 1.0}, {2.5, 1.0}}));
    // A level other than the expected one is ignored and keeps the position; so is another plug.
    EXPECT_EQ(Live(1, u"0\\0/", {{0, 1, L}, {0, 1.1, L}, {1, 1.2, H}, {0, 1.5, H}}), (std::vector<Pt>{{1.25, 0.5}}));
    // Count: 1, 2, 3 at each completion.
    EXPECT_EQ(Live(2, u"0/0\\", {{0, 1, H}, {0, 2, L}, {0, 3, H}, {0, 4, L}}), (std::vector<Pt>{{2, 1}, {4, 2}}));
    // Between gates: the sequence's events come from any plug.
    EXPECT_EQ(Live(3, u"0\\1\\", {{1, 1, L}, {0, 3, L}}), (std::vector<Pt>{{2, 2}}));
    // First-plug stop: an event on plug 0 before any start is ignored; levels do not matter.
    EXPECT_EQ(Live(5, u"0/1/", {{0, 0.5, H}, {1, 1, H}, {1, 1.5, L}, {0, 2, L}}), (std::vector<Pt>{{1.5, 1.0}}));
    // Other types publish nothing.
    EXPECT_TRUE(Live(4, u"0\\0/", {{0, 1, L}, {0, 2, H}}).empty());
}

TEST(DigitalTimer, AxesAndDescription) {
    Plugs plugs;
    ChannelSensorInfo info{};
    std::memcpy(info.name, u"Gate time", 20);
    DigitalTimer count(2, WString(u"0/"), &info, &plugs);
    EXPECT_EQ(count.GetDimensionCount(), 2);
    EXPECT_EQ(count.Dimension(1).resolution, 1.0);
    EXPECT_EQ(count.IsEnabled(), 0);
    DigitalTimer gates(3, WString(u"0/"), &info, &plugs);
    EXPECT_EQ(gates.Dimension(1).resolution, 0.0001);
    EXPECT_EQ(gates.Dimension(1).upperLimit, 1.0);
    EXPECT_EQ(gates.IsEnabled(), 1);
    EXPECT_EQ(std::u16string(gates.Description().name), u"Gate time");
}

// Stored edges of a finished run: a timer defined afterwards computes the run, merging the inputs in
// time order and, on equal times, in subscription order (plug 0 before plug 1 here).
TEST(DigitalTimer, RecomputesStoredRunsInTimeAndSubscriptionOrder) {
    Plugs plugs;
    plugs.Begin(1);
    plugs.Edge(1, 1.0, H);  // ignored: the sequence starts on plug 0
    plugs.Edge(1, 2.0, H);
    plugs.Edge(0, 2.0, H);
    plugs.Edge(0, 3.0, H);
    plugs.Edge(1, 3.5, H);
    DigitalTimer timer(1, WString(u"0/1/"), nullptr, &plugs);
    EXPECT_EQ(ReadAll(timer.FindDataSet(1)), (std::vector<Pt>{{2.0, 0.0}, {3.25, 0.5}}));

    // A changed definition recomputes from the same stored edges. Plug 1 now comes first: at 2.0 s
    // its edge is taken before plug 0's and is ignored, so only 1.0 s -> 2.0 s completes.
    timer.SetDefinition(WString(u"1/0/"));
    EXPECT_EQ(ReadAll(timer.FindDataSet(1)), (std::vector<Pt>{{1.5, 1.0}}));
}

TEST(DigitalTimer, MissingPlugAddsNoSubscription) {
    Plugs plugs;
    plugs.missingPlug = 1;
    DigitalTimer timer(1, WString(u"0/1/"), nullptr, &plugs);
    EXPECT_EQ(timer.CountSubscriptions(plugs.inputs[0].get()), 1);
    EXPECT_EQ(timer.CountSubscriptions(plugs.inputs[1].get()), 0);
    plugs.Begin(1);
    plugs.Edge(0, 1, H);
    plugs.Edge(1, 2, H);
    EXPECT_TRUE(ReadAll(timer.FindDataSet(1)).empty());
}

TEST(DigitalTimer, ShiftTimeBaseMovesRunningStartAndStoredValues) {
    Plugs plugs;
    DigitalTimer timer(1, WString(u"0\\0/"), nullptr, &plugs);
    plugs.Begin(1);
    plugs.Edge(0, 9.0, L);
    plugs.Edge(0, 9.5, H);  // measured before the new origin: dropped
    plugs.Edge(0, 11.0, L);
    plugs.Edge(0, 12.0, H);
    plugs.Edge(0, 13.0, L);  // a sequence runs from 13 s
    timer.ShiftTimeBase(10.0, 0.0);
    EXPECT_EQ(ReadAll(timer.FindDataSet(1)), (std::vector<Pt>{{1.5, 1.0}}));
    plugs.Edge(0, 4.0, H);  // input times on the new base
    EXPECT_EQ(ReadAll(timer.FindDataSet(1)), (std::vector<Pt>{{1.5, 1.0}, {3.5, 1.0}}));
}

// The run's new time origin with a kept stretch before it: the data set starts that long before the
// origin, and what the timer measured earlier is dropped.
TEST(DigitalTimer, ShiftTimeBaseKeepsOnlyTheStretchBeforeTheOrigin) {
    Plugs plugs;
    DigitalTimer timer(1, WString(u"0\\0/"), nullptr, &plugs);
    plugs.Begin(1);
    plugs.Edge(0, 11.0, L);
    plugs.Edge(0, 12.0, H);  // 1 s at 11.5
    plugs.Edge(0, 13.0, L);
    plugs.Edge(0, 14.0, H);  // 1 s at 13.5
    timer.ShiftTimeBase(13.0, 1.0);
    EXPECT_EQ(ReadAll(timer.FindDataSet(1)), (std::vector<Pt>{{0.5, 1.0}}));
}

// The run's time origin set in the data manager reaches the timer through the program's objects.
TEST(DigitalTimer, TheDataManagersTimeOriginMovesTheTimer) {
    DataManager dm;
    AcquisitionObjects objects;
    dm.SetObjects(&objects);
    Plugs plugs;
    DigitalTimer timer(1, WString(u"0\\0/"), nullptr, &plugs);
    plugs.Begin(1);
    plugs.Edge(0, 9.0, L);
    plugs.Edge(0, 9.5, H);  // before the origin
    plugs.Edge(0, 11.0, L);
    plugs.Edge(0, 12.0, H);  // 1 s at 11.5
    dm.SetTimeOrigin(10.0);
    EXPECT_EQ(ReadAll(timer.FindDataSet(1)), (std::vector<Pt>{{1.5, 1.0}}));
}
