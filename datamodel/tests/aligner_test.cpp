// The aligner: matching inputs by time and by index, live and rebuilt, with and without the time
// column, its limits and its item body.
#include "base/TaggedFile.h"
#include "calculation_fixture.h"

using namespace calc2;

namespace {

// The tests feed inputs through Measurement, Begin and Add and compare whole output rows. A row
// holds the time first, if the aligner was made with the time column, and then one value for each
// input in the order of subscription.
class AlignerTest : public CalcFixture {
protected:
    // An aligner registered with the data manager (which deletes it at the end).
    AlignerTransform* NewAligner(int timeColumn, int mode) {
        auto* a = new AlignerTransform(timeColumn, mode);
        EXPECT_EQ(a->Initialize(), 0);
        return a;
    }
    // A display-like subscriber is not needed: the aligner stores its own output.
    static Points Output(AlignerTransform* a) { return Read(a->GetCurrentDataSet()); }
};

TEST_F(AlignerTest, SameInstantsGiveTheSameValuesInBothModes) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    Begin(x, 1);
    Begin(y, 1);
    for (int i = 0; i < 5; ++i) {
        Add(x, i * 0.5, i);
        Add(y, i * 0.5, 10.0 * i);
    }
    Points results[2];
    for (int mode : {1, 2}) {
        AlignerTransform* a = NewAligner(1, mode);
        ASSERT_EQ(a->SubscribeAll(x, nullptr), 0);
        ASSERT_EQ(a->SubscribeAll(y, nullptr), 0);
        ASSERT_EQ(a->RecomputeAll(true), 0);
        // Modes 1 and 2 land in slots 0 and 1, so the two outputs can be compared below.
        results[mode - 1] = Output(a);
    }
    ASSERT_EQ(results[0].size(), 5u);
    EXPECT_EQ(results[0], results[1]);
    // Sample 3 was added at 3 * 0.5 = 1.5 s with x = 3 and y = 10 * 3.
    EXPECT_EQ(results[0][3], (std::vector<double>{1.5, 3.0, 30.0}));
}

TEST_F(AlignerTest, InterpolatesASlowerInputAndWaitsUntilItReachesEachTime) {
    DataPublisher* fast = Measurement(u"fast");
    DataPublisher* slow = Measurement(u"slow");
    Begin(fast, 1);
    Begin(slow, 1);
    AlignerTransform* a = NewAligner(1, AlignerTransform::kInterpolate);
    ASSERT_EQ(a->SubscribeAll(fast, nullptr), 0);
    ASSERT_EQ(a->SubscribeAll(slow, nullptr), 0);
    // Run before any sample exists, so that the aligner has a data set for run 1 and the rows
    // below come from live arrivals.
    a->RecomputeAll(true);
    ASSERT_NE(a->GetCurrentDataSet(), nullptr);
    EXPECT_EQ(a->GetCurrentDataSet()->GetRunNumber(), 1u);

    // slow: 0 at t = 0, 10 at t = 1; fast every 0.25 s.
    Add(slow, 0.0, 0.0);
    // Both inputs now have a sample at t = 0, so this row needs no later one.
    Add(fast, 0.0, 100.0);
    EXPECT_EQ(Output(a).size(), 1u);
    Add(fast, 0.25, 101.0);
    Add(fast, 0.5, 102.0);
    Add(fast, 0.75, 103.0);
    EXPECT_EQ(Output(a).size(), 1u) << "the slow input does not reach t = 0.25 yet";
    Add(slow, 1.0, 10.0);
    // Every waiting sample is completed at once, not one per later arrival.
    Points out = Output(a);
    ASSERT_EQ(out.size(), 4u);
    // A quarter of the way from 0 at t = 0 to 10 at t = 1 gives 2.5; the next two rows follow the
    // same line.
    EXPECT_EQ(out[1], (std::vector<double>{0.25, 101.0, 2.5}));
    EXPECT_EQ(out[2], (std::vector<double>{0.5, 102.0, 5.0}));
    EXPECT_EQ(out[3], (std::vector<double>{0.75, 103.0, 7.5}));
    // At t = 1 the slow input has a sample of its own, which makes the fifth row. The sample at
    // 1.25 lies past its last one and has to wait, so the count stays at 5.
    Add(fast, 1.0, 104.0);
    Add(fast, 1.25, 105.0);
    EXPECT_EQ(Output(a).size(), 5u);

    // A rebuild from the stored data gives what the live run gave.
    Points live = Output(a);
    ASSERT_EQ(a->RecomputeAll(true), 0);
    EXPECT_EQ(Output(a), live);
}

// A run that begins again empties the inputs: the output of that run starts again too.
TEST_F(AlignerTest, ARestartedRunStartsItsOutputAgain) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    Begin(x, 1);
    Begin(y, 1);
    AlignerTransform* a = NewAligner(1, AlignerTransform::kInterpolate);
    a->SubscribeAll(x, nullptr);
    a->SubscribeAll(y, nullptr);
    a->RecomputeAll(true);
    Add(x, 0, 1);
    Add(y, 0, 2);
    ASSERT_EQ(Output(a).size(), 1u);
    // The run number is the same as before, so the restart has to be noticed from the new
    // beginning and not from a changed number.
    Begin(x, 1);
    Begin(y, 1);
    // Checked before new samples arrive: the beginning itself must empty the output.
    EXPECT_TRUE(Output(a).empty());
    Add(x, 0, 3);
    Add(y, 0, 4);
    EXPECT_EQ(Output(a), (Points{{0, 3, 4}}));
}

TEST_F(AlignerTest, ByIndexStopsAtTheShortestInput) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    Begin(x, 1);
    Begin(y, 1);
    for (int i = 0; i < 6; ++i) Add(x, i, i);
    for (int i = 0; i < 4; ++i) Add(y, i * 7.0, -i);  // other times: index decides
    AlignerTransform* a = NewAligner(1, AlignerTransform::kByIndex);
    a->SubscribeAll(x, nullptr);
    a->SubscribeAll(y, nullptr);
    a->RecomputeAll(true);
    Points out = Output(a);
    ASSERT_EQ(out.size(), 4u);
    // The time column follows the first input: row 3 has x's time 3, not the 21 at which y was
    // sampled.
    EXPECT_EQ(out[3], (std::vector<double>{3.0, 3.0, -3.0}));
}

TEST_F(AlignerTest, WithoutTheTimeColumnTheFirstInputIsValueZero) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    Begin(x, 1);
    Begin(y, 1);
    Add(x, 0, 5);
    Add(y, 0, 6);
    Add(x, 1, 7);
    Add(y, 1, 8);
    AlignerTransform* a = NewAligner(0, AlignerTransform::kInterpolate);
    a->SubscribeAll(x, nullptr);
    a->SubscribeAll(y, nullptr);
    a->RecomputeAll(true);
    // Only the two inputs count as dimensions. The times 0 and 1 still pair the samples but do not
    // appear in the rows.
    EXPECT_EQ(a->GetDimensionCount(), 2);
    EXPECT_EQ(Output(a), (Points{{5, 6}, {7, 8}}));
}

TEST_F(AlignerTest, ThreeInputsNameAndDimensions) {
    DataPublisher* p1 = Measurement(u"one");
    DataPublisher* p2 = Measurement(u"two");
    DataPublisher* p3 = Measurement(u"three");
    AlignerTransform* a = NewAligner(1, AlignerTransform::kInterpolate);
    a->SubscribeAll(p1, nullptr);
    a->SubscribeAll(p2, nullptr);
    a->SubscribeAll(p3, nullptr);
    // The name lists the latest input first, while the dimensions keep the order of subscription.
    // With the time at 0, the second input is dimension 2.
    EXPECT_EQ(std::u16string(a->Description().name), u"three & two & one");
    ASSERT_EQ(a->GetDimensionCount(), 4);
    EXPECT_EQ(std::u16string(a->Dimension(2).name), u"two");
    EXPECT_EQ(a->GetKind(), PublisherKind::Aligner);
}

// One sample holds ten values: the time and nine inputs. A tenth input is refused, not truncated.
TEST_F(AlignerTest, RefusesMoreInputsThanASampleCarries) {
    AlignerTransform* a = NewAligner(1, AlignerTransform::kInterpolate);
    for (int i = 0; i < 9; ++i) {
        WString name;
        name.Format(u"m%d", i);
        EXPECT_EQ(a->SubscribeAll(Measurement(name.c_str()), nullptr), 0) << i;
    }
    // The refusal must leave the aligner as it was, so both counts are checked again afterwards.
    EXPECT_EQ(a->SubscribeAll(Measurement(u"m9"), nullptr), -1);
    EXPECT_EQ(a->GetInputCount(), 9);
    EXPECT_EQ(a->GetDimensionCount(), 10);
}

TEST_F(AlignerTest, MonitorOnlySamplesAreCombinedAsTheyArrive) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    Begin(x, 1);
    Begin(y, 1);
    AlignerTransform* a = NewAligner(1, AlignerTransform::kInterpolate);
    a->SubscribeAll(x, nullptr);
    a->SubscribeAll(y, nullptr);
    a->RecomputeAll(true);
    // The inputs switch only after the aligner has subscribed, so it has to follow a change made
    // while it is connected.
    x->SetMonitorOnly(1);
    y->SetMonitorOnly(1);
    ASSERT_TRUE(a->IsMonitorOnly());
    Add(x, 2.0, 1.0);
    // The times differ by 0.1 s, yet nothing waits or is interpolated: the row takes y's newest
    // value as it is and keeps x's time of 2.0.
    Add(y, 2.1, 4.0);
    SampleRecord latest = a->GetLatest();
    ASSERT_EQ(latest.valueCount, 3);
    EXPECT_EQ(latest.values[0], 2.0);
    EXPECT_EQ(latest.values[2], 4.0);
    // The combined row is available only as the latest sample; the data set stays empty.
    EXPECT_EQ(a->GetCurrentDataSet()->GetSampleCount(), 0u);
}

TEST_F(AlignerTest, ItemBodyRoundTripKeepsEachInputsRun) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    Begin(x, 1);
    Begin(y, 1);
    Add(x, 0, 1);
    Add(y, 0, 2);
    Begin(x, 2);
    Begin(y, 2);
    Add(x, 0, 3);
    Add(y, 0, 4);
    AlignerTransform* a = NewAligner(0, AlignerTransform::kByIndex);
    // No data set is named here, so this input is not tied to one run; IsInputSpecific tells the
    // two kinds apart after loading.
    a->SubscribeAll(x, nullptr);
    a->SubscribeAll(y, y->FindDataSet(1));  // the second input is bound to run 1

    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(a->Save(&out), 0);
    uint32_t size = 0;
    auto bytes = out.ReadAll(&size);
    ASSERT_TRUE(bytes);
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.get(), size), 0);

    // Made with the other mode on purpose, so that the mode check below passes only if Load has
    // restored it.
    AlignerTransform* b = NewAligner(0, AlignerTransform::kInterpolate);
    ASSERT_EQ(b->Load(&in), 0);
    EXPECT_EQ(b->GetMode(), AlignerTransform::kByIndex);
    EXPECT_EQ(b->GetSourceKey(), SourceKey::AlignedCopy);
    ASSERT_EQ(b->GetInputCount(), 2);
    EXPECT_FALSE(b->IsInputSpecific(0));
    EXPECT_TRUE(b->IsInputSpecific(1));
    // The saved body leads back to the same live publisher, not to a copy. No RecomputeAll is
    // called on b, so its rows must come from loading alone.
    EXPECT_EQ(b->GetInputPublisher(1), y);
    EXPECT_EQ(b->GetInputDataSet(1), y->FindDataSet(1));
    // Run 2 of x with run 1 of y.
    EXPECT_EQ(Read(b->FindDataSet(2)), (Points{{3, 2}}));
}

TEST_F(AlignerTest, ReplacingTheFirstInputRebuildsTheOutput) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    DataPublisher* z = Measurement(u"z");
    for (DataPublisher* p : {x, y, z}) Begin(p, 1);
    for (int i = 0; i < 3; ++i) {
        Add(x, i, i);
        Add(y, i, 10 + i);
        Add(z, i, 20 + i);
    }
    AlignerTransform* a = NewAligner(0, AlignerTransform::kInterpolate);
    a->SubscribeAll(x, nullptr);
    a->SubscribeAll(y, nullptr);
    a->RecomputeAll(true);
    EXPECT_EQ(Output(a), (Points{{0, 10}, {1, 11}, {2, 12}}));
    // The new input takes over position 0, so each row changes in its first value only: {0, 10}
    // becomes {20, 10}. In the name z moves to the end, where the first input stands.
    ASSERT_EQ(a->ReplaceFirstInput(z, nullptr), 0);
    EXPECT_EQ(a->GetInputPublisher(0), z);
    EXPECT_EQ(a->CountSubscriptions(x), 0);
    EXPECT_EQ(std::u16string(a->Dimension(0).name), u"z");
    EXPECT_EQ(std::u16string(a->Description().name), u"y & z");
    EXPECT_EQ(Output(a), (Points{{20, 10}, {21, 11}, {22, 12}}));
    // An aligner without inputs has no first one to replace.
    EXPECT_EQ(NewAligner(0, 1)->ReplaceFirstInput(z, nullptr), -1);
}

TEST_F(AlignerTest, RunEndAndVanishingInputs) {
    DataPublisher* x = Measurement(u"x");
    DataPublisher* y = Measurement(u"y");
    Begin(x, 1);
    Begin(y, 1);
    AlignerTransform* a = NewAligner(1, AlignerTransform::kInterpolate);
    a->SubscribeAll(x, nullptr);
    a->SubscribeAll(y, nullptr);
    a->RecomputeAll(true);
    ASSERT_NE(a->GetCurrentDataSet(), nullptr);
    // The run ends: so does the aligner's current data set.
    DataStore* none = nullptr;
    // Beginning with no run number ends x's run. y's run is still open, but the end of one input's
    // run is enough to close the aligner's data set.
    x->BeginDataSet(RunNumber::None, &none, nullptr);
    EXPECT_EQ(a->GetCurrentDataSet(), nullptr);

    // Something follows the aligner; when an input goes away that subscription ends.
    AlignerTransform* follower = NewAligner(1, AlignerTransform::kInterpolate);
    ASSERT_EQ(follower->SubscribeAll(a, nullptr), 0);
    // The qualified call takes the base class's count without an argument, which covers the
    // subscriptions others hold on the aligner. The form with an argument used above looks at its
    // inputs.
    ASSERT_GT(a->Publisher::CountSubscriptions(), 0);
    // The aligner itself outlives its input; only what follows it is cut off.
    delete y;
    EXPECT_EQ(a->Publisher::CountSubscriptions(), 0);
}

}  // namespace
