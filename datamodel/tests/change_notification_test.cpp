// Change notices to the observers of the experiment, the aligned-copy clean-up and the editable copy
// of a measurement's description.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datamodel/store/MeasurementProperties.h"
#include "testsupport/DataManagerDoubles.h"

using namespace testsupport;

namespace {

// Records each notice as two characters, the observer's tag and a letter for the kind, so that one
// shared string shows who was told what and in which order. The tests never register an observer
// explicitly: constructing one is enough to join, and destroying it is enough to leave.
struct Observer : DataManagerSlave {
    explicit Observer(std::string* log, char tag) : log_(log), tag_(tag) {}
    void ExperimentChanged() override { Note('E'); }
    void DisplayListChanged() override { Note('D'); }
    void SampleRateChanged(double hz) override {
        Note('S');
        rate = hz;
    }
    void RunStateChanged() override {
        Note('R');
        // This must stay the last statement. The callback may delete the observer it is called on,
        // after which no member can be touched.
        if (onRunState) onRunState(this);
    }
    void Note(char what) {
        *log_ += tag_;
        *log_ += what;
    }
    std::string* log_;
    char tag_;
    double rate = 0.0;
    std::function<void(Observer*)> onRunState;
};

// The observers are locals of the tests, so they are gone before the data manager and the log they
// write to.
class ChangeNotificationTest : public ::testing::Test {
protected:
    DataManager dm;
    std::string log;
};

TEST_F(ChangeNotificationTest, FlagsAccumulateAndAreDeliveredOncePerIdleCallInSlotOrder) {
    Observer a(&log, 'a'), b(&log, 'b');
    dm.SetChangeFlags(kChangeExperiment);
    dm.SetChangeFlags(kChangeRunState);
    // Both flags are set already. Setting them again adds no second notice.
    dm.SetChangeFlags(kChangeExperiment | kChangeRunState);
    EXPECT_EQ(log, "");  // nothing is delivered inside the operation that set the flag
    dm.DispatchChanges();
    // One observer gets all its notices before the next one gets any. Run state comes before
    // experiment although the experiment flag was set first: the order is fixed and does not
    // follow the calls.
    EXPECT_EQ(log, "aRaEbRbE");
    EXPECT_EQ(dm.GetChangeFlags(), 0);
    dm.DispatchChanges();
    EXPECT_EQ(log, "aRaEbRbE");

    log.clear();
    dm.SetChangeFlags(kChangeDisplayList | kChangeExperiment | kChangeRunState);
    dm.DispatchChanges();
    // The display list comes last, after the experiment.
    EXPECT_EQ(log, "aRaEaDbRbEbD");
}

TEST_F(ChangeNotificationTest, SampleRateGoesOnlyWithAConnectedSourceAndIsClearedAnyway) {
    auto* source = new TestSource();
    source->SetConnected(false);
    source->rate = 25.0;
    dm.SetDataSources(nullptr, source, nullptr);
    Observer a(&log, 'a');
    dm.SetChangeFlags(kChangeSampleRate);
    dm.DispatchChanges();
    // The source is not connected, so nobody is told, and the flag is gone all the same. The
    // change is not kept for later, which is why the flag is set again once the source is
    // connected.
    EXPECT_EQ(log, "");
    EXPECT_EQ(dm.GetChangeFlags(), 0);

    source->SetConnected(true);
    dm.SetChangeFlags(kChangeSampleRate);
    dm.DispatchChanges();
    EXPECT_EQ(log, "aS");
    EXPECT_DOUBLE_EQ(a.rate, 25.0);
}

TEST_F(ChangeNotificationTest, ObserversMayLeaveOrJoinDuringDelivery) {
    auto a = std::make_unique<Observer>(&log, 'a');
    auto b = std::make_unique<Observer>(&log, 'b');
    auto c = std::make_unique<Observer>(&log, 'c');
    // a leaves while notified; b deletes c, which was still to come.
    a->onRunState = [&](Observer*) { a.reset(); };
    // b goes on receiving after it has deleted its neighbour, so the delivery loop has to look at
    // each place afresh and not hold on to a list made beforehand.
    b->onRunState = [&](Observer*) {
        c.reset();
        dm.SetChangeFlags(kChangeDisplayList);  // set during delivery: cleared with the rest
    };
    dm.SetChangeFlags(kChangeRunState | kChangeExperiment);
    dm.DispatchChanges();
    // a hears of the run state and leaves before its experiment notice. b gets both. c is deleted
    // before its turn and gets none.
    EXPECT_EQ(log, "aRbRbE");  // the flag set during delivery is dropped with the rest
    EXPECT_EQ(dm.GetChangeFlags(), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(c, nullptr);

    // The freed places are reused.
    log.clear();
    Observer d(&log, 'd');
    dm.SetChangeFlags(kChangeExperiment);
    dm.DispatchChanges();
    // d is created after b but is told first, because it took the place that a had left ahead of
    // b.
    EXPECT_EQ(log, "dEbE");
}

TEST_F(ChangeNotificationTest, TheFiftyFirstObserverIsNotRegistered) {
    std::vector<std::unique_ptr<Observer>> many;
    // There are 50 places. The last observer has its own tag so that its absence can be seen in
    // the log.
    for (int i = 0; i < 51; ++i) many.push_back(std::make_unique<Observer>(&log, i == 50 ? 'z' : '.'));
    dm.SetChangeFlags(kChangeExperiment);
    dm.DispatchChanges();
    EXPECT_EQ(log.find('z'), std::string::npos);
    // 50 observers with two characters each.
    EXPECT_EQ(log.size(), 100u);
    many[3].reset();  // a place frees up, but the late one does not move in by itself
    log.clear();
    dm.SetChangeFlags(kChangeExperiment);
    dm.DispatchChanges();
    // 49 observers are left in the list, which gives 98 characters. Had the late one moved in,
    // there would be 100 again.
    EXPECT_EQ(log.size(), 98u);
}

TEST_F(ChangeNotificationTest, ObserverWithoutDataManagerIsHarmless) {
    DataManager* gone = new DataManager();
    delete gone;  // leaves no data manager installed
    // The fixture's data manager still exists but is no longer the installed one, so the observer
    // below is constructed and destroyed with none to be found.
    ASSERT_EQ(DataManager::Get(), nullptr);
    Observer lonely(&log, 'x');  // registers nowhere, leaves nowhere
    SUCCEED();
}

// Ignores everything it is sent and serves only to hold a subscription.
struct Follower : Subscriber {
    int OnSubscribed(DataHandle*) override { return 0; }
    void ReceiveData(DataHandle*, const SampleRecord*, bool) override {}
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
};

// Reads the description, changes the key and writes it back, so the other fields keep their
// values. The publisher is registered first, which makes it count in the data manager.
Publisher* NewKeyed(int key) {
    auto* p = new DataPublisher();
    EXPECT_EQ(p->Register(), 0);
    ChannelSensorInfo info{};
    p->GetDescription(&info);
    info.sourceKey = key;
    p->SetDescription(&info);
    return p;
}

TEST_F(ChangeNotificationTest, AlignedCopiesWithoutSubscribersGoAtTheNextIdleCall) {
    Publisher* orphan = NewKeyed(SourceKey::AlignedCopy);
    Publisher* followed = NewKeyed(SourceKey::AlignedCopy);
    Publisher* other = NewKeyed(SourceKey::EnteredData);
    Follower follower;
    // A subscription without a data set is enough to keep a copy alive.
    ASSERT_EQ(follower.Subscribe(followed, nullptr), 0);

    dm.DispatchChanges();  // without the mark nothing is removed
    EXPECT_EQ(dm.CountPublishers(false), 3);

    dm.SetAlignerCleanupMark();
    dm.DispatchChanges();
    // Only orphan goes. followed has a subscriber, and other has none but carries a different key.
    // The pointer orphan must not be used from here on.
    EXPECT_EQ(dm.CountPublishers(false), 2);
    EXPECT_EQ(dm.NextPublisher(nullptr, SourceKey::AlignedCopy), followed);
    EXPECT_EQ(dm.NextPublisher(nullptr, SourceKey::EnteredData), other);
    (void)orphan;
}

TEST_F(ChangeNotificationTest, MeasurementPropertiesCopyAPublisher) {
    auto* p = new DataPublisher();
    ASSERT_EQ(p->Register(), 0);
    p->SetName(WString(u"Voltage"));
    p->SetDimensionCount(2);
    ChannelMeasurementInfo y{};
    CopyText(y.units, 128, u"V");
    y.resolution = 0.01;
    p->SetDimension(1, &y);
    DataStore* run1 = nullptr;
    ASSERT_EQ(p->BeginDataSet(1, &run1, nullptr), 0);
    DataStore* run2 = nullptr;
    ASSERT_EQ(p->BeginDataSet(2, &run2, nullptr), 0);

    MeasurementProperties props;
    props.LoadFromPublisher(p, false, run2);
    // The flag was false, so the run passed along is ignored and 0 stands for no selection. With
    // true, further down, its number 2 is taken.
    EXPECT_EQ(props.selectedRun, 0u);
    EXPECT_EQ(props.publisher, p);
    EXPECT_EQ(props.dimensionCount, 2);
    EXPECT_EQ(std::u16string_view(props.description.name), u"Voltage");
    EXPECT_EQ(std::u16string_view(props.dimensions[1].units), u"V");
    EXPECT_EQ(props.dataSetCount, 2);
    EXPECT_EQ(props.dataSetRuns[0], 1u);
    EXPECT_EQ(props.dataSetRuns[1], 2u);
    EXPECT_EQ(props.formats[1]->GetDecimalPlaces(), p->GetFormat(1)->GetDecimalPlaces());

    props.LoadFromPublisher(p, true, run2);
    EXPECT_EQ(props.selectedRun, 2u);
    props.LoadFromPublisher(nullptr, true, run2);
    EXPECT_EQ(props.dimensionCount, 0);
    // Without a publisher there are no dimensions, yet the last format is still there.
    EXPECT_NE(props.formats[9], nullptr);
}

}  // namespace

#include "datamodel/publishers/SensorIndexOrder.h"

namespace {
TEST(SensorIndexOrder, TypesBelowTenThousandComeFirstEachGroupByNameIgnoringCase) {
    struct Entry {
        int type;
        const char16_t* name;
    };
    std::vector<Entry> index = {
        {20000, u"Alpha"}, {15, u"zeta"}, {1130, u"Motion"}, {10000, u"beta"}, {3, u"motion b"}};
    // The sort knows nothing of the entry type and gets the type number and the name through the
    // two functions.
    SortSensorIndex(
        index, [](const Entry& e) { return e.type; }, [](const Entry& e) { return e.name; });
    std::vector<std::u16string> names;
    for (const Entry& e : index) names.emplace_back(e.name);
    // The number decides only the group. Within the first group 1130 comes before 3 because Motion
    // sorts before motion b. 10000 itself already belongs to the second group.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Motion", u"motion b", u"zeta", u"Alpha", u"beta"}));
}
}  // namespace
