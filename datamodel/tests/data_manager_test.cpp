// The data manager's tables, runs, publishers and closing an experiment.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/TimeStamp.h"
#include "datamodel/manager/ExperimentObjects.h"
#include "testsupport/DataManagerDoubles.h"
#include "VeltrixTexts.h"

using namespace testsupport;

namespace {

// Stands in for the calculator, curve-fit and calibration parts: opaque objects that are only counted.
class CountingObjects : public ExperimentObjects {
public:
    // Holds each address handed out by Make until Drop takes it back, so an empty set shows that
    // the manager returned everything it had obtained.
    std::set<void*> alive;
    // While this is nonzero, Make returns it before allocating: *out stays as it was and alive
    // does not grow.
    int initResult = 0;

    // Allocates one byte only to get a distinct heap address and passes it off as a T. The pointer
    // may be compared, stored and handed back, but never dereferenced as a T.
    template <typename T>
    int Make(T** out) {
        if (initResult != 0) return initResult;
        void* p = new char(0);
        alive.insert(p);
        *out = reinterpret_cast<T*>(p);
        return 0;
    }
    // The pointer is deleted as char because Make created it with new char; deleting it through
    // its apparent type would not match the allocation.
    void Drop(void* p) {
        alive.erase(p);
        delete static_cast<char*>(p);
    }
    int NewCalculation(int, Calculation** out) override { return Make(out); }
    int NewCurveFit(CurveFit** out) override { return Make(out); }
    int NewConstant(CalculatorConstant** out) override { return Make(out); }
    int NewCalibration(CalibrationTransform** out) override { return Make(out); }
    void DeleteCalculation(Calculation* c) override { Drop(c); }
    void DeleteCurveFit(CurveFit* c) override { Drop(c); }
    void DeleteConstant(CalculatorConstant* c) override { Drop(c); }
    void DeleteCalibration(CalibrationTransform* c) override { Drop(c); }
    // Tests fill this to tie an opaque calculation to the publisher it is said to feed. Nothing is
    // owned here, and Drop leaves the entry in place.
    std::map<void*, Publisher*> outputs;
    Publisher* CalculationPublisher(Calculation* c) override {
        auto it = outputs.find(c);
        return it == outputs.end() ? nullptr : it->second;
    }
};

class DataManagerTest : public ::testing::Test {
protected:
    // The scripted UI goes in through a global setter, so whatever asks a question during a test
    // is answered from its script. The manager must have its object factory before a test creates
    // calculations, fits, constants or calibrations.
    void SetUp() override {
        SetUiServices(&ui);
        dm.SetObjects(&objects);
    }
    // The global pointer has to be cleared because ui dies with the fixture. TearDown runs before
    // the members are destroyed, so the manager's destructor already runs with no UI services set.
    void TearDown() override { SetUiServices(nullptr); }

    // Returns a registered publisher with the given source key and variable name, or null when
    // Register refuses it, as it does once the table is full. The refused object is deleted here,
    // so a caller has nothing to clean up.
    Publisher* NewPublisher(int key, const char16_t* variable) {
        auto* p = new DataPublisher();
        if (p->Register() != 0) {
            delete p;
            return nullptr;
        }
        ChannelSensorInfo info{};
        // The description is read, changed in two fields and written back whole, which preserves
        // the other fields the publisher already had.
        p->GetDescription(&info);
        info.sourceKey = key;
        CopyText(info.variableName, 32, variable);
        p->SetDescription(&info);
        return p;
    }
    // Opens a data set for the run and adds n pairs (i, 10 * i); n = 3 gives (0, 0), (1, 10), (2,
    // 20). It returns void because the ASSERT macros need that, and a failed assertion leaves only
    // this helper, not the calling test.
    void AddSamples(Publisher* p, uint32_t run, int n) {
        DataStore* ds = nullptr;
        ASSERT_EQ(p->BeginDataSet(run, &ds, nullptr), 0);
        for (int i = 0; i < n; ++i) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = i;
            s.values[1] = 10 * i;
            ASSERT_EQ(p->AddDataPoint(&s), 0);
        }
    }

    // Members are destroyed in reverse order of declaration, so dm goes first and ui last. Keep dm
    // at the end when adding members it may refer to.
    ScriptedUi ui;
    CountingObjects objects;  // outlives the data manager
    DataManager dm;
};

TEST_F(DataManagerTest, PublisherTableHoldsTwoHundredAndFindsTheLastPlace) {
    Publisher* last = nullptr;
    for (int i = 0; i < DataManager::kMaxPublishers; ++i) {
        WString name;
        name.Format(u"P%d", i);
        // Overwritten on each pass, so after the loop it is the publisher named P199, in the
        // table's final place.
        last = NewPublisher(3, name.c_str());
        ASSERT_NE(last, nullptr) << i;
    }
    EXPECT_EQ(dm.FindPublisher(3, WString(u"P199")), last);
    Publisher* walk = nullptr;
    int count = 0;
    // Each call receives the previous result and null starts the walk. The loop must reach the
    // 200th entry, which an end check one place short would miss.
    for (Publisher* p = dm.NextPublisher(nullptr, 3); p; p = dm.NextPublisher(p, 3)) walk = p, ++count;
    EXPECT_EQ(walk, last);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(NewPublisher(3, u"extra"), nullptr);
    EXPECT_EQ(dm.CountPublishers(false), 200);
    delete last;  // leaves its place
    // Searching under any key rules out a mere key mismatch as the reason for finding nothing.
    EXPECT_EQ(dm.FindPublisher(SourceKey::Any, WString(u"P199")), nullptr);
    EXPECT_NE(NewPublisher(3, u"extra"), nullptr);
}

// Each table is filled to its limit, asked for one more to get its "full" code, and in most cases
// told to delete something it does not hold to get its "unknown" code. The steps build on each
// other: the last checks rely on which tables are still full.
TEST_F(DataManagerTest, ObjectTablesHaveTheirCapacitiesAndCodes) {
    // Calculations and curve fits: 50, full 300, unknown 301.
    Calculation* calc = nullptr;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(dm.NewCalculation(&calc, 0), 0);
    // Saved before the call that must fail, because a failing call may overwrite the out
    // parameter; the constants below show it being set to null.
    Calculation* lastCalc = calc;
    EXPECT_EQ(dm.NewCalculation(&calc, 0), DataManager::kCalculationsFull);
    Calculation* walked = nullptr;
    for (Calculation* c = dm.NextCalculation(nullptr, SourceKey::Any); c; c = dm.NextCalculation(c, SourceKey::Any))
        walked = c;
    EXPECT_EQ(walked, lastCalc);
    EXPECT_EQ(dm.DeleteCalculation(lastCalc), 0);
    // The object is gone by now, so the pointer serves only as a value to look up in the table.
    EXPECT_EQ(dm.DeleteCalculation(lastCalc), DataManager::kCalculationUnknown);

    CurveFit* fit = nullptr;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(dm.NewCurveFit(&fit), 0);
    EXPECT_FALSE(dm.HasFreeCurveFitSlot());
    // Curve fits have their own 50 places, since the calculations did not use them up, but they
    // share the calculations' "full" code.
    EXPECT_EQ(dm.NewCurveFit(&fit), DataManager::kCalculationsFull);

    // Constants: 50, full 400, unknown 401.
    CalculatorConstant* constant = nullptr;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(dm.NewConstant(&constant), 0);
    CalculatorConstant* lastConstant = constant;
    EXPECT_EQ(dm.NewConstant(&constant), DataManager::kConstantsFull);
    EXPECT_EQ(constant, nullptr);
    EXPECT_EQ(dm.DeleteConstant(lastConstant), 0);
    EXPECT_EQ(dm.DeleteConstant(lastConstant), DataManager::kConstantUnknown);
    EXPECT_TRUE(dm.HasFreeConstantSlot());

    // Calibrations: 30, full 500, unknown 501; the 30th is walked.
    CalibrationTransform* cal = nullptr;
    for (int i = 0; i < 30; ++i) ASSERT_EQ(dm.NewCalibration(&cal), 0);
    CalibrationTransform* lastCal = cal;
    EXPECT_EQ(dm.NewCalibration(&cal), DataManager::kCalibrationsFull);
    CalibrationTransform* walkedCal = nullptr;
    for (auto* c = dm.NextCalibration(nullptr, SourceKey::Any); c; c = dm.NextCalibration(c, SourceKey::Any))
        walkedCal = c;
    EXPECT_EQ(walkedCal, lastCal);
    // The address of a local variable was never in the table, so it must be rejected by comparing
    // addresses alone, without touching what it points to.
    EXPECT_EQ(dm.DeleteCalibration(reinterpret_cast<CalibrationTransform*>(&cal)), DataManager::kCalibrationUnknown);

    // A failing initialisation passes its result on and takes no place.
    objects.initResult = 17;
    // All 30 places are still taken, so the answer is the "full" code and not 17: the capacity
    // check comes before the factory is called.
    EXPECT_EQ(dm.NewCalibration(&cal), DataManager::kCalibrationsFull);
    // One calculation was deleted above, so there is a free place, the factory is reached and its
    // 17 comes back unchanged.
    EXPECT_EQ(dm.NewCalculation(&calc, 0), 17);
}

TEST_F(DataManagerTest, RunsAreNumberedFromOneAndStampedNow) {
    platform::ManualClock clock(0, 1118145600000);  // 2005-06-07 12:00:00 UTC
    platform::SetClock(&clock);
    int run = 0;
    ASSERT_EQ(dm.NewRun(&run, WString(), WString()), 0);
    EXPECT_EQ(run, 1);
    RunRecord record{};
    ASSERT_EQ(dm.GetRun(1, &record), 0);
    const std::u16string start(record.startTime);
    // The stamp is month, day, year, hour, minute, second and three further digits. The clock's
    // 12:00 UTC appears as 14:00, so the expected text assumes a local time two hours ahead of
    // UTC.
    EXPECT_EQ(start, u"06072005140000000");
    EXPECT_EQ(record.stopTime[0], 0);
    EXPECT_EQ(record.visible, 1);

    // A stop time earlier than the stored one keeps the stored one.
    ASSERT_EQ(dm.SetRunStopTime(1, WString(u"06072005150000000")), 0);
    ASSERT_EQ(dm.SetRunStopTime(1, WString(u"06072005143000000")), 0);
    dm.GetRun(1, &record);
    EXPECT_EQ(std::u16string(record.stopTime), u"06072005150000000");
    // There is no run 7, so the call fails whatever the time text is.
    EXPECT_EQ(dm.SetRunStopTime(7, WString()), -1);

    // Moving the start later changes nothing; an unknown run answers -1.
    double start2000 = 0.0;
    ASSERT_TRUE(ParseTimeStamp(record.startTime, start2000));
    // The result 0 means that the run was found, not that its start was moved.
    EXPECT_EQ(dm.MoveRunStart(1, start2000 + 10), 0);
    dm.GetRun(1, &record);
    EXPECT_EQ(std::u16string(record.startTime), start);
    EXPECT_EQ(dm.MoveRunStart(9, 0.0), -1);
    // The parsed value counts in seconds: 60 less turns 14:00:00 into 13:59:00, and an earlier
    // start is accepted.
    EXPECT_EQ(dm.MoveRunStart(1, start2000 - 60), 0);
    dm.GetRun(1, &record);
    EXPECT_EQ(std::u16string(record.startTime), u"06072005135900000");

    EXPECT_TRUE(dm.IsRunVisible(1));
    EXPECT_EQ(dm.SetRunVisible(1, 0), 0);
    EXPECT_FALSE(dm.IsRunVisible(1));
    // A run number that does not exist counts as visible.
    EXPECT_TRUE(dm.IsRunVisible(42));
    // The clock is a local variable, so the global pointer to it must be reset before the test
    // returns.
    platform::SetClock(nullptr);
}

TEST_F(DataManagerTest, RunsAndPagesHaveFixedCapacities) {
    int run = 0;
    for (int i = 0; i < DataManager::kMaxRuns; ++i) ASSERT_EQ(dm.NewRun(&run, WString(), WString(u"r")), 0);
    EXPECT_EQ(run, 100);
    EXPECT_EQ(dm.NewRun(&run, WString(), WString()), -1);
    RunRecord record{};
    // Indexes start at 0 and run numbers at 1, so index 99 holds run 100 and index 100 is out of
    // range.
    EXPECT_EQ(dm.GetRunByIndex(99, &record), 0);
    EXPECT_EQ(record.runNumber, 100);
    EXPECT_EQ(dm.GetRunByIndex(100, &record), -1);

    // One page more than the table takes, so that the last one can be refused first and added
    // later.
    TestPage pages[21];
    for (int i = 0; i < DataManager::kMaxPages; ++i) ASSERT_EQ(dm.AddDisplayContainer(&pages[i]), 0);
    EXPECT_EQ(dm.AddDisplayContainer(&pages[20]), -1);
    // Removing closes the gap.
    EXPECT_EQ(dm.RemoveDisplayContainer(&pages[0]), 0);
    EXPECT_EQ(dm.NextDisplayContainer(0, nullptr), &pages[1]);
    // With the first page removed, pages[19] is the final entry, and nothing may follow it, not
    // even a leftover from closing the gap.
    EXPECT_EQ(dm.NextDisplayContainer(0, &pages[19]), nullptr);
    EXPECT_EQ(dm.AddDisplayContainer(&pages[20]), 0);
    // The new page goes to the end of the list, not into the front place that was given up.
    EXPECT_EQ(dm.NextDisplayContainer(0, &pages[19]), &pages[20]);
    EXPECT_EQ(dm.RemoveDisplayContainer(&pages[0]), -1);
}

TEST_F(DataManagerTest, DeletingTheOnlyRunStartsNumberingAgain) {
    Publisher* p = NewPublisher(3, u"A");
    int run = 0;
    ASSERT_EQ(dm.NewRun(&run, WString(), WString()), 0);
    AddSamples(p, 1, 3);
    // The script holds a single answer. The first deletion uses it up and is refused with -1; the
    // second finds the script empty and goes through.
    ui.answers = {2};  // "no"
    EXPECT_EQ(dm.DeleteRun(nullptr, 1, true), -1);
    EXPECT_EQ(p->GetDataSetCount(), 1);
    EXPECT_EQ(dm.DeleteRun(nullptr, 1, true), 0);
    EXPECT_EQ(p->GetDataSetCount(), 0);
    // With no run left the last number falls back to 0, which is why the next new run is number 1
    // again.
    EXPECT_EQ(dm.GetLastRunNumber(), 0u);
    RunRecord record{};
    EXPECT_EQ(dm.GetRun(1, &record), -1);
    ASSERT_EQ(dm.NewRun(&run, WString(), WString()), 0);
    EXPECT_EQ(run, 1);
}

TEST_F(DataManagerTest, DetachSourceKeepsTheDataOfEnabledMeasurementsOnly) {
    Publisher* enabled = NewPublisher(150, u"E");
    Publisher* disabled = NewPublisher(150, u"D");
    AddSamples(enabled, 1, 4);
    AddSamples(disabled, 1, 4);
    // Disabled only after its samples are in, so both publishers hold the same amount of data and
    // differ in nothing but this flag and their names.
    disabled->SetEnabled(0);
    dm.DetachSource(150);
    EXPECT_EQ(dm.NextPublisher(nullptr, 150), nullptr);
    ASSERT_EQ(dm.CountPublishers(false), 1);
    Publisher* copy = dm.NextPublisher(nullptr, SourceKey::Any);
    // The surviving data no longer belongs to source 150, which is why the walk over that key
    // above finds nothing.
    EXPECT_EQ(copy->GetSourceKey(), SourceKey::None);
    ASSERT_EQ(copy->GetDataSetCount(), 1);
    EXPECT_EQ(copy->GetDataSet(0)->GetCount(), 4u);
    // The data set was recorded as run 1 and is moved to a number above SpecialBase, outside the
    // range of ordinary runs.
    EXPECT_GT(copy->GetDataSet(0)->GetRunNumber(), RunNumber::SpecialBase);
    EXPECT_EQ(copy->IsActive(), 0);
}

TEST_F(DataManagerTest, NewVariableNamesCountUpAndRestartWithANewExperiment) {
    WString a, b;
    dm.NewVariableName(a);
    dm.NewVariableName(b);
    EXPECT_EQ(a.View(), u"DMVAR1");
    EXPECT_EQ(b.View(), u"DMVAR2");
    // Closing resets the name counter. With these flags it neither puts the save question to the
    // host nor can be cancelled from the progress display.
    ASSERT_EQ(dm.CloseExperiment(false, false, false), 0);
    dm.NewVariableName(a);
    EXPECT_EQ(a.View(), u"DMVAR1");
}

TEST_F(DataManagerTest, DeletePublisherAsksAndTheNegativeAnswerKeepsIt) {
    Publisher* p = NewPublisher(3, u"A");
    // A number above SpecialBase lets the publisher hold data without any run having been created.
    AddSamples(p, RunNumber::SpecialBase + 1, 2);
    ui.answers = {2};
    dm.DeletePublisher(p);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextDeletePublisher));
    EXPECT_EQ(dm.CountPublishers(false), 1);
    dm.DeletePublisher(p);
    EXPECT_EQ(dm.CountPublishers(false), 0);
}

TEST_F(DataManagerTest, CloseExperimentEmptiesEverything) {
    // The source outlives the close: the last check of this test still calls it.
    auto* source = new TestSource(1001);
    dm.SetDataSources(nullptr, source, nullptr);
    int32_t index = -1;
    ASSERT_EQ(source->AddMeasurement(1, &index), 0);
    Publisher* entered = NewPublisher(3, u"E");
    int run = 0;
    dm.NewRun(&run, WString(), WString());
    AddSamples(entered, 1, 2);
    Calculation* calc = nullptr;
    ASSERT_EQ(dm.NewCalculation(&calc, 0), 0);
    CalculatorConstant* constant = nullptr;
    ASSERT_EQ(dm.NewConstant(&constant), 0);
    // The condition refers to a publisher that closing deletes, so closing must also drop the
    // condition; the stop mode is checked for that below.
    dm.SetStopCondition(kConditionAbove, entered, 1.0);
    // Delivers the changes piled up by the setup, so the exact set of flags compared after closing
    // comes from the close itself.
    dm.DispatchChanges();

    ASSERT_EQ(dm.CloseExperiment(false, false, false), 0);
    EXPECT_EQ(dm.CountPublishers(false), 0);
    EXPECT_TRUE(objects.alive.empty());
    EXPECT_EQ(dm.GetLastRunNumber(), 0u);
    EXPECT_EQ(dm.GetNextSpecialNumber(), RunNumber::SpecialBase);
    EXPECT_EQ(dm.GetRunState(), kRunStopped);
    EXPECT_EQ(dm.GetStopMode(), kConditionNone);
    EXPECT_FALSE(dm.IsModified());
    EXPECT_EQ(dm.GetChangeFlags(), kChangeExperiment | kChangeDisplayList | kChangeRunState);
    // The source forgot the deleted publisher: its index is gone, not dangling.
    SampleRecord s{};
    // The sample is filled in as for a normal call, leaving the index as the reason for the -1.
    s.valueCount = 2;
    EXPECT_EQ(source->AddSample(index, &s), -1);
}

TEST_F(DataManagerTest, CancellingCloseBeforeClearingLeavesTheExperimentWhole) {
    Publisher* p = NewPublisher(3, u"E");
    int run = 0;
    dm.NewRun(&run, WString(), WString());
    AddSamples(p, 1, 2);
    // One answer is used per progress step, so -1 at the first step cancels before anything has
    // been cleared.
    ui.progressAnswers = {-1};
    EXPECT_EQ(dm.CloseExperiment(false, false, true), -1);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextCloseCancelled));
    EXPECT_EQ(dm.CountPublishers(false), 1);
    EXPECT_EQ(dm.GetLastRunNumber(), 1u);
    // What the close opened in the UI must be closed again on the cancelled path as well as on the
    // successful one.
    EXPECT_EQ(ui.depth, 0);

    // Once clearing has begun a cancel no longer stops it half way.
    ui.progressAnswers = {0, 0, 0, -1, -1, -1, -1, -1, -1};
    // The first three steps answer 0 and let the close get as far as clearing; each later -1 is
    // ignored, and the result is 0.
    EXPECT_EQ(dm.CloseExperiment(false, false, true), 0);
    EXPECT_EQ(dm.CountPublishers(false), 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 0u);
    // The last reported position is 9, so the display ran to its end despite the cancels.
    EXPECT_EQ(ui.progressPositions.back(), 9);
    EXPECT_EQ(ui.depth, 0);
}

TEST_F(DataManagerTest, TheSaveQuestionMayCancelClosing) {
    // The host's -1 stands for cancelling the save question, and CloseExperiment passes it on with
    // the experiment untouched.
    struct CancellingHost : DataManagerHost {
        int QuerySave() override { return -1; }
    } host;
    dm.SetHost(&host);
    NewPublisher(3, u"E");
    EXPECT_EQ(dm.CloseExperiment(true, false, false), -1);
    EXPECT_EQ(dm.CountPublishers(false), 1);
    // The host is local to this test while the manager lives on in the fixture, so it has to be
    // detached here.
    dm.SetHost(nullptr);
}

TEST_F(DataManagerTest, NewDataPublisherCopiesADataSet) {
    Publisher* p = NewPublisher(1001, u"SRC");
    int run = 0;
    dm.NewRun(&run, WString(), WString());
    AddSamples(p, 1, 5);
    DataStore* copied = nullptr;
    Publisher* copy = dm.NewDataPublisher(p, p->FindDataSet(1), &copied, 0, false, true, false, true);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetRunNumber(), 1u);  // an editable version keeps the run
    EXPECT_EQ(copied->GetCount(), 5u);
    EXPECT_EQ(copy->GetSourceKey(), SourceKey::EnteredData);
    EXPECT_EQ(copy->Description().editable, 1);
    EXPECT_EQ(copy->IsActive(), 0);
    EXPECT_TRUE(dm.IsModified());

    // With no source publisher and no data set to copy, a fresh publisher with two default
    // dimensions is made. The variable copied is reused and now points to the new, empty set.
    Publisher* entered = dm.NewDataPublisher(nullptr, nullptr, &copied, 1, false, true, false, false);
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(entered->GetDimensionCount(), 2);
    EXPECT_EQ(entered->Dimension(0).kind, 2);
    EXPECT_DOUBLE_EQ(entered->Dimension(0).resolution, 1.0);
    EXPECT_EQ(std::u16string_view(entered->Dimension(1).name), u"V1");
    EXPECT_EQ(copied->GetRunNumber(), RunNumber::SpecialBase + 1);
}

// Typed values finer than the entered data's default resolution read as typed, not as zero.
TEST_F(DataManagerTest, EnteredDataShowsValuesFinerThanItsResolution) {
    DataStore* set = nullptr;
    Publisher* entered = dm.NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
    ASSERT_NE(entered, nullptr);
    Publisher* kept = dm.NewManualDataPublisher(false);
    ASSERT_NE(kept, nullptr);
    // Entered data can be created by two routes, and both must format such values the same way.
    for (Publisher* p : {entered, kept}) {
        for (int d = 0; d < 2; ++d) {
            // Rounded to a default resolution of 1.0, as the previous test finds it, each of these
            // would become 0.
            for (double v : {1.5e-8, -2.5e-8, 1e-12}) {
                WString shown;
                p->GetFormat(d)->FormatValue(shown, v);
                // The comparison is exact: the displayed text must parse back to the very same
                // double, so no digit may be lost in formatting.
                EXPECT_EQ(shown.ToDouble(nullptr), v) << "dimension " << d << ": " << shown.ToUtf8();
            }
        }
    }
}

TEST_F(DataManagerTest, DeletingACalculationsOutputDeletesTheCalculation) {
    Calculation* calc = nullptr;
    ASSERT_EQ(dm.NewCalculation(&calc, 0), 0);
    Publisher* output = NewPublisher(SourceKey::Calculation, u"C");
    // The calculation is only an opaque byte, so this entry is the link by which the manager can
    // connect it with its output publisher.
    objects.outputs[calc] = output;
    EXPECT_EQ(dm.NextCalculation(nullptr, SourceKey::Calculation), calc);
    ui.answers = {1};
    // The manager sees that the publisher is a calculation's output, asks about the calculation
    // instead, and deletes that through the factory. The publisher itself is left for the test to
    // delete.
    dm.DeletePublisher(output);
    EXPECT_TRUE(ui.WasShown(veltrix_texts::kTextDeleteCalculation));
    EXPECT_EQ(dm.NextCalculation(nullptr, SourceKey::Any), nullptr);
    EXPECT_TRUE(objects.alive.empty());
    delete output;  // the stand-in calculation does not own it
}

TEST_F(DataManagerTest, RenamingARunRenamesItEverywhereOrOneDataSet) {
    Publisher* a = NewPublisher(3, u"A");
    Publisher* b = NewPublisher(3, u"B");
    int run = 0;
    dm.NewRun(&run, WString(), WString(u"old"));
    AddSamples(a, 1, 1);
    AddSamples(b, 1, 1);
    ui.answers = {1};  // the whole run
    dm.RenameRun(a, a->FindDataSet(1), WString(u"new"));
    // The rename was requested through a, so finding the new name in b shows that it reached every
    // publisher with data of that run.
    EXPECT_EQ(b->FindDataSet(1)->GetName().View(), u"new");
    RunRecord record{};
    dm.GetRun(1, &record);
    EXPECT_EQ(std::u16string_view(record.name), u"new");

    ui.answers = {2};  // this data set alone
    dm.RenameRun(a, a->FindDataSet(1), WString(u"mine"));
    EXPECT_EQ(a->FindDataSet(1)->GetName().View(), u"mine");
    EXPECT_EQ(b->FindDataSet(1)->GetName().View(), u"new");

    // Both ways of backing out must leave the data sets and the run record as the two renames
    // above left them.
    for (const int cancel : {3, testsupport::ScriptedUi::kEsc}) {  // Cancel, or Esc: every name stays
        ui.answers = {cancel};
        dm.RenameRun(a, a->FindDataSet(1), WString(u"gone"));
        EXPECT_EQ(a->FindDataSet(1)->GetName().View(), u"mine");
        EXPECT_EQ(b->FindDataSet(1)->GetName().View(), u"new");
        dm.GetRun(1, &record);
        EXPECT_EQ(std::u16string_view(record.name), u"new");
    }

    // A data set of no run is renamed without a question.
    AddSamples(a, RunNumber::SpecialBase + 5, 1);
    // The number of texts shown so far; if it is unchanged after the rename, no question was
    // asked.
    const size_t asked = ui.shown.size();
    dm.RenameRun(a, a->FindDataSet(RunNumber::SpecialBase + 5), WString(u"copy"));
    EXPECT_EQ(ui.shown.size(), asked);
    EXPECT_EQ(a->FindDataSet(RunNumber::SpecialBase + 5)->GetName().View(), u"copy");
}

// "This data set alone" renames the run of one measurement in each of its units (a publisher each, of one name),
// and no other measurement's.
TEST_F(DataManagerTest, RenamingOneDataSetRenamesItInTheMeasurementsOtherUnits) {
    Publisher* celsius = NewPublisher(1500, u"T1");
    Publisher* fahrenheit = NewPublisher(1500, u"T2");
    Publisher* pressure = NewPublisher(1500, u"P");
    // All three publishers share source key 1500 and have different variable names, so only this
    // common name marks the first two as one measurement.
    celsius->SetName(WString(u"Temperature"));
    fahrenheit->SetName(WString(u"Temperature"));
    pressure->SetName(WString(u"Pressure"));
    int run = 0;
    dm.NewRun(&run, WString(), WString(u"Run 1"));
    for (Publisher* p : {celsius, fahrenheit, pressure}) AddSamples(p, 1, 1);
    ui.answers = {2};  // this data set alone
    dm.RenameRun(celsius, celsius->FindDataSet(1), WString(u"Warm"));
    EXPECT_EQ(celsius->FindDataSet(1)->GetName().View(), u"Warm");
    EXPECT_EQ(fahrenheit->FindDataSet(1)->GetName().View(), u"Warm");
    // The data set took its name from the run when it was opened, and a rename limited to another
    // measurement must not change it.
    EXPECT_EQ(pressure->FindDataSet(1)->GetName().View(), u"Run 1");
    RunRecord record{};
    dm.GetRun(1, &record);
    EXPECT_EQ(std::u16string_view(record.name), u"Run 1");
}

TEST_F(DataManagerTest, FindSourcePublisherPrefersRawDataOfTheSameKey) {
    Publisher* raw = NewPublisher(1500, u"R");
    EXPECT_EQ(dm.FindSourcePublisher(raw), raw);
    // Reports a kind other than plain data, so the search has to look for a raw publisher with the
    // same source key.
    struct Derived : DataPublisher {
        int GetKind() override { return 7; }
    };
    auto* derived = new Derived();
    ASSERT_EQ(derived->Register(), 0);
    ChannelSensorInfo info{};
    derived->GetDescription(&info);
    info.sourceKey = 1500;
    derived->SetDescription(&info);
    // The raw publisher is disabled to show that the search still finds it and enables it again as
    // a side effect.
    raw->SetEnabled(0);
    EXPECT_EQ(dm.FindSourcePublisher(derived), raw);
    EXPECT_EQ(raw->IsEnabled(), 1);
    ChannelMeasurementInfo volts{};
    CopyText(volts.units, 128, u"V");
    // Both dimensions now have units that the raw publisher lacks. It no longer matches, and the
    // search falls back to the publisher it was given.
    derived->SetDimension(0, &volts);
    derived->SetDimension(1, &volts);
    EXPECT_EQ(dm.FindSourcePublisher(derived), derived);
}

}  // namespace
