// The data source base and its host services: slot order, IUnknown, measurements, samples and runs.
#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/DataManagerDoubles.h"

using namespace testsupport;

namespace {

// The vtable slot of a virtual member function (Itanium C++ ABI: the pointer holds 1 + byte offset).
template <typename F>
size_t SlotOf(F f) {
    // The copy below reads exactly two words, so a member pointer of another size must stop the
    // build here, not yield a wrong slot.
    static_assert(sizeof(F) == 2 * sizeof(void*));
    uintptr_t raw[2];
    std::memcpy(raw, &f, sizeof raw);
    // Taking off the 1 leaves the byte offset. With 8-byte pointers a raw word of 17 means offset
    // 16, slot 2. This holds for virtual functions only; for others the word is a code address.
    return (raw[0] - 1) / sizeof(void*);
}

TEST(DataServicesLayout, SlotsFollowTheInterfaceOrder) {
    using I = IZarvoDataServices;
    EXPECT_EQ(SlotOf(&platform::com::IUnknown::QueryInterface), 0u);
    EXPECT_EQ(SlotOf(&platform::com::IUnknown::AddRef), 1u);
    EXPECT_EQ(SlotOf(&platform::com::IUnknown::Release), 2u);
    // The order of this list is the expected vtable order, so an operation inserted or moved in
    // the interface must be changed here at the same position.
    const size_t slots[] = {
        SlotOf(&I::AddMeasurement),
        SlotOf(&I::AddSample),
        SlotOf(&I::UpdateMeasurement),
        SlotOf(&I::RemoveMeasurement),
        SlotOf(&I::ShowMessage),
        SlotOf(&I::SetMonitorOnly),
        SlotOf(&I::ShowHelp),
        SlotOf(&I::SetMeasurementEnabled),
        SlotOf(&I::IsMeasurementEnabled),
        SlotOf(&I::SetMeasurementActive),
        SlotOf(&I::ShowMeasurement),
        SlotOf(&I::BeginDataSet),
        SlotOf(&I::MoveRunStart),
        SlotOf(&I::SetRunStopTime),
        SlotOf(&I::HasData),
        SlotOf(&I::RemoteCommand),
        SlotOf(&I::BeginProgress),
        SlotOf(&I::StepProgress),
        SlotOf(&I::EndProgress),
        SlotOf(&I::HideHelpWindow),
        SlotOf(&I::GetRunInfo),
        SlotOf(&I::ReplaceMeasurement),
        SlotOf(&I::SetTimeOrigin),
        SlotOf(&I::ShowSetupWindow),
    };
    // The three IUnknown slots come first, hence the 3: entry 0 must sit in slot 3 and the last,
    // entry 23, in slot 26, the bound used below.
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], i + 3) << "operation " << i;
    // The source's own operations come after the interface.
    EXPECT_GT(SlotOf(&DataSource::Detect), 26u);
}

class DataServicesTest : public ::testing::Test {
protected:
    // 1001 is the key under which measurements register unless a test sets keyOverride. The source
    // goes to dm as a raw pointer, and the fixture itself never deletes it.
    void SetUp() override {
        SetUiServices(&ui);
        source = new TestSource(1001);
        dm.SetDataSources(nullptr, source, nullptr);
    }
    // Runs before the members are destroyed, so the global services pointer is cleared while ui
    // still exists.
    void TearDown() override { SetUiServices(nullptr); }

    // Starting at -1 keeps a call that never writes the index from passing for index 0. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    int Add(int id) {
        int32_t index = -1;
        EXPECT_EQ(source->AddMeasurement(id, &index), 0);
        return index;
    }
    SampleRecord Sample(double t, double v) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = t;
        s.values[1] = v;
        return s;
    }

    // Declared before dm and therefore destroyed after it.
    ScriptedUi ui;
    DataManager dm;
    TestSource* source = nullptr;
};

TEST_F(DataServicesTest, QueryInterfaceAnswersIUnknownOnlyAndCountsWithoutDeleting) {
    IZarvoDataServices* services = source;
    // A value that is neither null nor the source, so the first query has to write the pointer
    // itself.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(services->QueryInterface(platform::com::IID_IUnknown, &out), platform::com::S_OK);
    EXPECT_EQ(out, static_cast<platform::com::IUnknown*>(source));
    // A refused query must also clear the pointer, which still holds the source from the query
    // before, and must add no reference.
    EXPECT_EQ(services->QueryInterface(platform::com::IID_IClassFactory, &out), platform::com::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(services->AddRef(), 2u);  // one from QueryInterface
    EXPECT_EQ(services->Release(), 1u);
    EXPECT_EQ(services->Release(), 0u);
    EXPECT_EQ(services->Release(), 0u);  // never below 0, never deleted
}

TEST_F(DataServicesTest, AddMeasurementRegistersADescribedPublisher) {
    const int index = Add(7);
    EXPECT_EQ(index, 0);
    Publisher* p = source->GetMeasurement(index);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetKind(), PublisherKind::RawData);
    EXPECT_EQ(p->GetSourceKey(), 1001);
    EXPECT_EQ(p->GetDimensionCount(), 2);
    EXPECT_EQ(std::u16string_view(p->Dimension(1).units), u"V");
    // The same publisher has to be reachable both ways: through the manager by source key and
    // name, and through the source by measurement id.
    EXPECT_EQ(dm.FindPublisher(1001, WString(u"VAR7")), p);
    EXPECT_EQ(source->FindPublisherByMeasurementId(7), p);
}

TEST_F(DataServicesTest, SignalOutputMeasurementIsSharedBetweenAnnouncements) {
    // The override must be in place before Add, since the publisher is registered under its key
    // there.
    source->keyOverride[5] = SourceKey::SignalOutput;
    const int first = Add(5);
    const int second = Add(5);
    // Each announcement gets its own index, but both indexes lead to one publisher, so the manager
    // counts 1.
    EXPECT_NE(first, second);
    EXPECT_EQ(source->GetMeasurement(first), source->GetMeasurement(second));
    EXPECT_EQ(dm.CountPublishers(false), 1);
}

TEST_F(DataServicesTest, AddSampleHonoursEnabledIndexAndTimeOrigin) {
    const int index = Add(1);
    int32_t run = 0;
    ASSERT_EQ(source->BeginDataSet(index, &run, u"", 0.0), 0);
    EXPECT_EQ(run, 1);  // the new run number comes back
    DataStore* store = source->GetMeasurement(index)->FindDataSet(1);
    ASSERT_NE(store, nullptr);

    source->SetOrigin(12.5);
    SampleRecord s = Sample(20.0, 3.0);
    EXPECT_EQ(source->AddSample(index, &s), 0);
    ASSERT_EQ(store->GetCount(), 1u);
    SampleRecord got{};
    store->GetSample(0, &got);
    // The origin is taken off the time only: 20.0 - 12.5 = 7.5.
    EXPECT_DOUBLE_EQ(got.values[0], 7.5);

    // A disabled source still answers 0 but drops the sample, so the count stays at 1 and the
    // caller sees no error.
    source->SetEnabledFlag(false);
    EXPECT_EQ(source->AddSample(index, &s), 0);
    EXPECT_EQ(store->GetCount(), 1u);
    // Enabled again so that the refusals below are tested on a source that does accept samples.
    source->SetEnabledFlag(true);

    EXPECT_EQ(source->AddSample(99, &s), -1);
    EXPECT_EQ(source->AddSample(-1, &s), -1);
    SampleRecord bad = Sample(1.0, 1.0);
    bad.valueCount = 11;  // a driver's count beyond the record
    EXPECT_EQ(source->AddSample(index, &bad), -1);
}

TEST_F(DataServicesTest, RemoveMeasurementKeepsDataUnderKeyZeroAndDeletesEmptyOnes) {
    source->keyOverride[1] = 7;
    source->keyOverride[2] = 7;
    const int withData = Add(1);
    const int empty = Add(2);
    Publisher* kept = source->GetMeasurement(withData);
    int32_t run = 0;
    ASSERT_EQ(source->BeginDataSet(withData, &run, u"", 0.0), 0);
    // Disabled first, so that the enabled state found after the removal can only come from
    // RemoveMeasurement.
    kept->SetEnabled(0);

    EXPECT_EQ(source->RemoveMeasurement(withData), 0);
    EXPECT_EQ(kept->GetSourceKey(), 0);
    EXPECT_EQ(kept->IsEnabled(), 1);
    EXPECT_EQ(source->GetMeasurement(withData), nullptr);

    // This publisher has no data set, so it is deleted and only the kept one is still counted.
    EXPECT_EQ(source->RemoveMeasurement(empty), 0);
    EXPECT_EQ(dm.CountPublishers(false), 1);
    // A removed index stays removed: later indexes do not shift.
    SampleRecord s = Sample(0, 0);
    EXPECT_EQ(source->AddSample(empty, &s), -1);
    EXPECT_EQ(source->RemoveMeasurement(empty), -1);
    // Indexes 0 and 1 were handed out and are not reused after removal, so the next one is 2.
    EXPECT_EQ(Add(3), 2);
    EXPECT_TRUE(dm.GetChangeFlags() & kChangeExperiment);
}

TEST_F(DataServicesTest, RemovingAClassicSensorDetachesItsRecordedData) {
    // Both measurements share key 101 and so belong to one sensor. Removing either removes both,
    // unlike key 7 in the test above, where the second stayed until its own removal.
    source->keyOverride[1] = 101;
    source->keyOverride[2] = 101;
    const int a = Add(1);
    const int b = Add(2);
    int32_t run = 0;
    ASSERT_EQ(source->BeginDataSet(a, &run, u"", 0.0), 0);
    SampleRecord s = Sample(1.0, 2.0);
    source->AddSample(a, &s);

    EXPECT_EQ(source->RemoveMeasurement(a), 0);
    EXPECT_EQ(source->GetMeasurement(b), nullptr);  // the sensor's other measurements go too
    EXPECT_EQ(dm.NextPublisher(nullptr, 101), nullptr);
    // The original publishers are gone from key 101, so the search moves to the key for no source.
    Publisher* copy = dm.NextPublisher(nullptr, SourceKey::None);
    ASSERT_NE(copy, nullptr);  // the recorded data lives on in a raw-data copy
    ASSERT_EQ(copy->GetDataSetCount(), 1);
    EXPECT_EQ(copy->GetDataSet(0)->GetCount(), 1u);
}

TEST_F(DataServicesTest, GetRunInfoListsDistinctKeysAndLeavesKeysAloneBeyondTheEnd) {
    source->keyOverride[2] = 1002;
    const int a = Add(1);
    const int b = Add(2);
    const int c = Add(3);
    int32_t run = 0;
    // run goes in as 0 and comes back as 1, and the next two calls pass that 1 on. All three data
    // sets thus join run 1, which leaves run index 1 beyond the end.
    ASSERT_EQ(source->BeginDataSet(a, &run, u"first", 0.0), 0);
    ASSERT_EQ(source->BeginDataSet(b, &run, u"", 0.0), 0);
    ASSERT_EQ(source->BeginDataSet(c, &run, u"", 0.0), 0);

    RunRecord info{};
    // The filler -5 shows which entries are written: three measurements give two distinct keys,
    // and the 0 after them is a written end mark.
    int32_t keys[8] = {-5, -5, -5, -5, -5, -5, -5, -5};
    ASSERT_EQ(source->GetRunInfo(0, &info, keys), 0);
    EXPECT_EQ(info.runNumber, 1);
    EXPECT_EQ(std::u16string_view(info.name), u"first");
    EXPECT_EQ(keys[0], 1001);
    EXPECT_EQ(keys[1], 1002);
    EXPECT_EQ(keys[2], 0);

    int32_t untouched[2] = {42, 43};
    EXPECT_EQ(source->GetRunInfo(1, &info, untouched), -1);
    EXPECT_EQ(untouched[0], 42);
    EXPECT_EQ(untouched[1], 43);
}

TEST_F(DataServicesTest, ServicesCheckTheirIndex) {
    int32_t out = 0;
    // No measurement was added, so even index 0 is out of range for each service.
    EXPECT_EQ(source->SetMonitorOnly(0, 1), -1);
    EXPECT_EQ(source->SetMeasurementEnabled(0, 1), -1);
    EXPECT_EQ(source->IsMeasurementEnabled(0, &out), -1);
    EXPECT_EQ(source->SetMeasurementActive(0, 1), -1);
    EXPECT_EQ(source->UpdateMeasurement(0), -1);
    EXPECT_EQ(source->ShowMeasurement(0, nullptr), -1);
    EXPECT_EQ(source->ReplaceMeasurement(0, 1), -1);
    int32_t run = 0;
    EXPECT_EQ(source->BeginDataSet(0, &run, u"", 0.0), -1);
    // A refused start leaves the caller's run number alone and uses up none of the manager's.
    EXPECT_EQ(run, 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 0u);
}

TEST_F(DataServicesTest, MessagesAndProgressGoToTheUiServices) {
    MessageOptions options{};
    EXPECT_EQ(source->ShowMessage(u"status", kMessageStatus, &options, nullptr), 0);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, kMessageStatus);
    EXPECT_EQ(options.answer, 1);

    int32_t depth = -1;
    EXPECT_EQ(source->BeginProgress(u"x", 0, 10, &depth), 0);
    EXPECT_EQ(depth, 0);
    // One scripted answer per step: StepProgress hands the UI's reply back to the caller, 0 for
    // the first step and -1 for the second.
    ui.progressAnswers = {0, -1};
    EXPECT_EQ(source->StepProgress(1, 0), 0);
    EXPECT_EQ(source->StepProgress(2, 0), -1);
    EXPECT_EQ(source->EndProgress(), 0);
    EXPECT_EQ(ui.depth, 0);
}

TEST_F(DataServicesTest, ReplaceMeasurementMovesTheDisplaysToTheNewPublisher) {
    const int oldIndex = Add(1);
    const int newIndex = Add(2);
    Publisher* old = source->GetMeasurement(oldIndex);
    Publisher* fresh = source->GetMeasurement(newIndex);

    // A display that ignores its data; OnSubscribed answers 0 so that the subscription below
    // succeeds.
    struct Display : Subscriber {
        int OnSubscribed(DataHandle*) override { return 0; }
        void ReceiveData(DataHandle*, const SampleRecord*, bool) override {}
        void DataSetChanged(DataHandle*) override {}
        void OnSubscriptionChanged(DataHandle*) override {}
    } display;
    ASSERT_EQ(display.Subscribe(old, nullptr), 0);

    // The new index comes first and the old one second; swapped, the displays would move the other
    // way. The old publisher is disabled, not removed, so it can still be asked for its
    // subscriptions.
    EXPECT_EQ(source->ReplaceMeasurement(newIndex, oldIndex), 0);
    EXPECT_EQ(old->IsEnabled(), 0);
    EXPECT_EQ(fresh->IsEnabled(), 1);
    EXPECT_EQ(display.CountSubscriptions(old), 0);
    EXPECT_EQ(display.CountSubscriptions(fresh), 1);
}

}  // namespace
