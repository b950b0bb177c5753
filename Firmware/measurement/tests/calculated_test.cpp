// Calculated columns: inputs and groups, windows, models and their ranges, names, dependents, binding
// after loading, and the output functions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fw/measurement/hooks.h"
#include "measurement_fixture.h"

namespace {

using fwtest::MeasurementTest;
using fwtest::ReadAll;
using fwtest::RecordingOutputs;
using fwtest::Rows;
using fwtest::TableSource;
using fwtest::Text;

// Follows rows from in-memory TableSource columns into formulas and out again as points. A formula
// looks up its bracketed columns and the formulas it names when its text is compiled, so the
// sources are made before the formulas that read them. One column becomes the input itself,
// several are joined in a DataSourceGroup, and without a column the formula is a model that makes
// its own x. Formulas depend on each other through their names, and edits and deletions travel
// along those links. Hooks() is shared by the whole process, so each test that sets a hook clears
// it again.
class FwCalculated : public MeasurementTest {
protected:
    // The text is passed on untouched, so a formula without "=" stays unnamed. The object comes
    // from new, which is why a test may delete one through its address.
    fw::LoggerCalculation& Make(const char16_t* text) {
        auto* f = new fw::LoggerCalculation(false, true);
        f->SetText(fw::WString(text));
        return *f;
    }
};

TEST_F(FwCalculated, WindowOfFiveOnHundredRowsGivesNinetySixPoints) {
    TableSource v(u"V", Rows(100, [](int i) { return 3.0 * i; }));
    fw::LoggerCalculation& d = Make(u"derivative(5,[V])");
    ASSERT_FALSE(d.failed());
    EXPECT_EQ(d.input(), &v);
    // The window is the number of rows needed beyond the one being computed: 5 - 1 = 4, which
    // leaves 100 - 4 = 96 points.
    EXPECT_EQ(d.GetWindow(), 4);
    EXPECT_EQ(d.GetCount(1), 96);
    // Reading ten points at a time makes windows cross from one read to the next, and the slope
    // must stay 3 there as well.
    const auto points = ReadAll(d, 10);
    ASSERT_EQ(points.size(), 96u);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].second, 3, 1e-4);
        EXPECT_FLOAT_EQ(points[i].first, float(i) + 2);  // middle of the window
    }
    // Every call of count c asks its input for c + 4 rows.
    for (size_t i = 0; i + 1 < v.requests.size(); ++i) EXPECT_EQ(v.requests[i], 14);
}

TEST_F(FwCalculated, ModelRanges) {
    fw::LoggerCalculation& y = Make(u"y=2*x+3");
    EXPECT_EQ(Text(y.GetName()), u"y");
    EXPECT_EQ(Text(y.GetExpression()), u"2*x+3");
    EXPECT_EQ(y.GetCount(0), 2000);
    auto points = ReadAll(y);
    ASSERT_EQ(points.size(), 2000u);
    // The model starts at x = 0 with a step of 0.005, so its second point is 2*0.005 + 3 = 3.01.
    EXPECT_FLOAT_EQ(points[1].first, 0.005f);
    EXPECT_FLOAT_EQ(points[1].second, 3.01f);
    EXPECT_EQ(Text(y.GetColumnName(0, 0)), u"x");
    EXPECT_EQ(Text(y.GetRunLabel(1, 0)), u"Model");
    // A range of all zeros gives 1000 points with a step of 0.01. The last x is then 9.99 and not
    // 10, which makes the upper end of the range 2*9.99 + 3 = 22.98.
    y.SetXRange(0, 0, 0, 0);
    EXPECT_EQ(y.GetCount(0), 1000);
    EXPECT_FLOAT_EQ(y.GetXRange().step, 0.01f);
    float lo, hi;
    EXPECT_TRUE(y.GetRange(1, 0, lo, hi));
    EXPECT_FLOAT_EQ(lo, 3);
    EXPECT_NEAR(hi, 22.98f, 1e-3);

    // Without a name the expression itself is used as the column name.
    fw::LoggerCalculation& unnamed = Make(u"2*x");
    EXPECT_TRUE(unnamed.GetName().IsEmpty());
    EXPECT_EQ(Text(unnamed.GetExpression()), u"2*x");
    EXPECT_EQ(Text(unnamed.GetColumnName(1, 0)), u"2*x");

    auto* s = new fw::LoggerCalculation(false, true);
    // The mode has to be set before the text here too: the x range of a sine in mode 1 reaches
    // 1000.
    s->SetAngleMode(1);
    s->SetText(fw::WString(u"s = sin(x)"));
    EXPECT_FLOAT_EQ(s->GetXRange().max, 1000.0f);
}

TEST_F(FwCalculated, OneColumnIsTheInputAndTwoMakeAGroup) {
    TableSource a(u"A", Rows(5, [](int i) { return i; }), false);
    TableSource b(u"B", Rows(4, [](int i) { return 10 * i; }), false, u"N");
    fw::LoggerCalculation& one = Make(u"[A]*2");
    EXPECT_EQ(one.input(), &a);
    fw::LoggerCalculation& two = Make(u"[A]+[B (N)]");
    // input() returns the base type, so the cast is what proves that two columns were joined in a
    // group.
    auto* group = dynamic_cast<fw::DataSourceGroup*>(two.input());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->memberCount(), 2);
    EXPECT_TRUE(group->GetSharedX());
    const auto points = ReadAll(two);
    ASSERT_EQ(points.size(), 4u);  // the shorter member ends the rows
    // Row 3 adds 3 from A and 3*10 from B.
    EXPECT_FLOAT_EQ(points[3].second, 33);
}

TEST_F(FwCalculated, TimeAloneReadsTheDefaultSource) {
    TableSource v(u"V", Rows(4, [](int i) { return i; }));
    fw::LoggerCalculation& before = Make(u"[Time (s)]*2");
    EXPECT_EQ(before.input(), nullptr);  // no default source: a model of x
    // The hook captures the local source by reference, so it has to be cleared before v goes out
    // of scope.
    fw::Hooks().defaultDataSource = [&v]() -> fw::LoggerDataSource* { return &v; };
    fw::LoggerCalculation& f = Make(u"[Time (s)]*2");
    EXPECT_EQ(f.input(), &v);
    EXPECT_FLOAT_EQ(ReadAll(f)[3].second, 6);
    fw::Hooks().defaultDataSource = nullptr;
}

TEST_F(FwCalculated, RowErrorsDropOnlyTheirPointAndAreNotReadTwice) {
    TableSource v(u"V", {{0, 0}, {1, 1}, {2, 0}, {3, 4}, {4, -1}});
    fw::LoggerCalculation& inv = Make(u"1/[V]");
    // The zeros in rows 0 and 2 are dropped, leaving x = 1, 3 and 4. Asking for two points at a
    // time makes the read resume after dropped rows, where a wrong position would repeat or lose a
    // point.
    auto points = ReadAll(inv, 2);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_FLOAT_EQ(points[0].first, 1);
    EXPECT_FLOAT_EQ(points[1].first, 3);
    EXPECT_FLOAT_EQ(points[2].second, -1);
    // sqrt(0) is a point; only negatives are dropped.
    fw::LoggerCalculation& root = Make(u"sqrt([V])");
    // The values 0, 1, 0 and 4 have roots and stay; -1 is dropped, so four of the five rows
    // remain.
    points = ReadAll(root);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_FLOAT_EQ(points[0].second, 0);
    EXPECT_FLOAT_EQ(points[3].second, 2);
}

TEST_F(FwCalculated, TwentyColumnsFitTheRowBufferAndTwentyOneAreRefused) {
    // The sources are held by pointer because formulas keep their addresses, which must not change
    // when the vector grows.
    std::vector<std::unique_ptr<TableSource>> columns;
    std::u16string sum;
    for (int k = 1; k <= 21; ++k) {
        const std::u16string name = u"C" + std::u16string(1, char16_t(u'A' + k - 1));
        columns.push_back(
            std::make_unique<TableSource>(name.c_str(), Rows(150, [k](int i) { return k + 0.0 * i; }), false));
        // The 21st column, CU, exists but stays out of the sum, so that it can be added below to
        // cross the limit.
        if (k <= 20) sum += (sum.empty() ? u"[" : u"+[") + name + u"]";
    }
    fw::LoggerCalculation& f = Make(sum.c_str());
    ASSERT_FALSE(f.failed());
    // Twenty columns and the shared x.
    EXPECT_EQ(f.input()->GetColumnCount(), 21);
    float out[200];
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(f.ReadPoints(position, 1, out, 100, got));
    EXPECT_EQ(got, 100);
    // Points are stored as x, y pairs, so index 199 is the y of the hundredth point: 1 + 2 + ... +
    // 20 = 210.
    EXPECT_FLOAT_EQ(out[199], 210);
    fw::LoggerCalculation& more = Make((sum + u"+[CU]").c_str());
    EXPECT_TRUE(more.failed());
    fw::WString m;
    more.GetMessage(m);
    EXPECT_EQ(Text(m), u"Too many variables.");
}

// c depends on "a" directly and again through b. One edit of "a" reaches it by both ways and must
// still compile it once.
TEST_F(FwCalculated, EditingRecompilesEachDependentOnce) {
    fw::LoggerCalculation& a = Make(u"a = x+1");
    fw::LoggerCalculation& b = Make(u"b = a*2");
    fw::LoggerCalculation& c = Make(u"c = b+a");
    const uint32_t bBefore = b.compileCount(), cBefore = c.compileCount();
    a.SetText(fw::WString(u"a = x+5"));
    EXPECT_EQ(b.compileCount(), bBefore + 1);
    EXPECT_EQ(c.compileCount(), cBefore + 1);
    const float row[2] = {1, 0};
    // At x = 1, a = 1 + 5 = 6 and b = 12, so c = 18.
    EXPECT_FLOAT_EQ(c.Evaluate(row, nullptr, nullptr), 18);
}

TEST_F(FwCalculated, LoadedFormulasBindInEitherOrder) {
    TableSource v(u"V", Rows(3, [](int i) { return i + 1; }));
    // The flag swaps the order in which the two objects are created. The text of b is set first in
    // both passes, when no formula is called "a" yet.
    for (bool dependentFirst : {true, false}) {
        // As loading leaves them: texts set, nothing bound, then one recompile of all.
        auto* first = new fw::LoggerCalculation(false, true);
        auto* second = new fw::LoggerCalculation(false, true);
        fw::LoggerCalculation* a = dependentFirst ? second : first;
        fw::LoggerCalculation* b = dependentFirst ? first : second;
        b->SetText(fw::WString(u"b = a*2"));
        a->SetText(fw::WString(u"a = [V]"));
        fw::LoggerCalculation::RecompileAll();
        EXPECT_EQ(b->input(), a) << dependentFirst;
        const auto points = ReadAll(*b);
        ASSERT_EQ(points.size(), 3u);
        EXPECT_FLOAT_EQ(points[2].second, 6);
        // Clears both formulas, so that the next pass does not meet a second "a" and "b".
        fw::LoggerCalculation::DeleteAll();
    }
}

// A refused text is reported by a nonzero return, and the formula keeps no input, although [V]
// alone would have been a valid one.
TEST_F(FwCalculated, CyclesThroughColumnsAreRefused) {
    TableSource v(u"V", Rows(3, [](int i) { return i; }));
    fw::LoggerCalculation& a = Make(u"a = [V]");
    fw::LoggerCalculation& b = Make(u"b = a*2");
    ASSERT_EQ(b.input(), &a);
    // b is a column that reads a: a reading b would evaluate itself without end.
    EXPECT_NE(a.SetText(fw::WString(u"a = b+[V]")), 0u);
    fw::WString m;
    a.GetMessage(m);
    EXPECT_EQ(Text(m), u"This formula references itself through \u2018b\u2019.");
    EXPECT_EQ(a.input(), nullptr);
}

TEST_F(FwCalculated, DeletingAFormulaLeavesItsReadersWithoutIt) {
    TableSource v(u"V", Rows(3, [](int i) { return i; }));
    auto* a = &Make(u"a = [V]+1");
    fw::LoggerCalculation& b = Make(u"b = a*2");
    fw::LoggerCalculation& m = Make(u"m = q*3");
    // The undefined name q is represented by a formula object that m refers to, so it can be
    // deleted like any other.
    fw::LoggerCalculation* q = m.referencedFormulas()[0];
    EXPECT_EQ(b.input(), a);
    delete a;
    delete q;
    EXPECT_EQ(b.input(), nullptr);
    const float row[2] = {2, 0};
    // With its reference gone m gives x itself, 2, and not 2*3 = 6.
    EXPECT_FLOAT_EQ(m.Evaluate(row, nullptr, nullptr), 2);  // no dangling reference: x until recompiled
    EXPECT_TRUE(m.needsRecompile());
}

TEST_F(FwCalculated, LastPointIsLiveWhileSampling) {
    TableSource v(u"V", Rows(10, [](int i) { return i; }));
    fw::LoggerCalculation& smooth = Make(u"smooth(3,[V])");
    float point[2] = {};
    // Stored: the last point that the window's rows give.
    ASSERT_TRUE(smooth.GetLastPoint(1, point));
    // A window of three over rows 0 to 9 has its last middle at row 8.
    EXPECT_FLOAT_EQ(point[0], 8);
    EXPECT_FLOAT_EQ(point[1], 8);
    fw::LoggerCalculation& twice = Make(u"[V]*2");
    // While sampling, the newest row is used: x = 9 and 9*2 = 18.
    fw::Hooks().isSampling = [] { return true; };
    ASSERT_TRUE(twice.GetLastPoint(1, point));
    EXPECT_FLOAT_EQ(point[0], 9);
    EXPECT_FLOAT_EQ(point[1], 18);
    fw::Hooks().isSampling = nullptr;
}

TEST_F(FwCalculated, ColumnsThatGoAwayLeaveNoReaderPointingAtThem) {
    auto a = std::make_unique<TableSource>(u"A", Rows(3, [](int i) { return i; }), false);
    TableSource b(u"B", Rows(3, [](int i) { return i; }), false);
    fw::LoggerCalculation& one = Make(u"[A]*2");
    fw::LoggerCalculation& two = Make(u"[A]+[B]");
    fw::DataSourceGroup view(20);
    view.SetMember(-2, a.get(), 1, 0);
    view.SetMember(-2, &b, 1, 0);
    // Only A is destroyed. The second formula and the view still have a living B, yet the formula
    // loses its whole input and the view has no rows, because a row needs each of its members.
    a.reset();
    EXPECT_EQ(one.input(), nullptr);
    EXPECT_EQ(two.input(), nullptr);
    EXPECT_TRUE(one.needsRecompile());
    EXPECT_EQ(view.GetMember(0), nullptr);
    EXPECT_EQ(view.GetCount(0), 0);
    EXPECT_EQ(fwtest::ReadAll(view).size(), 0u);
}

// Plain reading computes points without touching the outputs. RunOutputs(true) comes first, and
// the RunOutputs(false) calls carry on from the row reached before.
TEST_F(FwCalculated, OutputFunctionsActOnlyWhileArmed) {
    RecordingOutputs outputs;
    fw::Hooks().outputs = &outputs;
    TableSource v(u"V", {{0, 10}, {1, 100}, {2, 9000}});
    fw::LoggerCalculation& f = Make(u"outputfreq(2,[V])");
    ASSERT_TRUE(f.drivesOutputs());
    auto points = ReadAll(f);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_FLOAT_EQ(points[2].second, 5000);
    EXPECT_TRUE(outputs.frequencies.empty());
    fw::LoggerCalculation::RunOutputs(true);
    fw::LoggerCalculation::RunOutputs(false);
    // In the recorded numbers 10, 100 and 9000 appear as 60, 100 and 5000, each on top of 10000.
    EXPECT_EQ(outputs.frequencies, (std::vector<float>{10060, 10100, 15000}));
    v.rows.push_back({3, 70});
    fw::LoggerCalculation::RunOutputs(false);  // only the new row
    EXPECT_EQ(outputs.frequencies.size(), 4u);
    // outputs is a local object, so the hook must not outlive this test.
    fw::Hooks().outputs = nullptr;
}

}  // namespace
