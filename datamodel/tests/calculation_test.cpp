// Calculations: applying formulas over measurements (live and over stored data), constants, direct
// evaluation and range tables, the errors of name resolution and compiling, and the item bodies.
#include <cmath>

#include "base/TaggedFile.h"
#include "calculation_fixture.h"
#include "datamodel/calculator/ExpressionTransform.h"

using namespace calc2;

namespace {

// Each test drives a Calculation the way the program does: make measurements, begin a run on them,
// apply a formula, and feed samples either before or after it. Read turns a data set into a list
// of points that can be compared directly.
class CalculationTest : public CalcFixture {
protected:
    static Points Result(Calculation* c) { return Read(c->GetCurrentDataSet()); }

    // a: 10 samples at 0.1 s (values 0..9), b: 3 samples at 0.5 s (values 0, 50, 100), fed in time
    // order as a data source would deliver them.
    void FeedTwoRates(DataPublisher* a, DataPublisher* b) {
        // At i = 0 and i = 5 both inputs have a sample for the same moment, and b's goes in first.
        // The values of b therefore lie on a straight line, 10 more for each 0.1 s.
        for (int i = 0; i < 10; ++i) {
            if (i % 5 == 0) Add(b, i * 0.1, i * 10.0);
            Add(a, i * 0.1, i);
        }
        // This sample closes the stretch after 0.5 s. Without it the samples of a from 0.6 to 0.9
        // would have no later value of b to interpolate towards.
        Add(b, 1.0, 100.0);
    }

    // The caller holds the buffer because the file is opened over memory. Callers declare bytes
    // before in, so the buffer is destroyed after the file that was opened on it. A null result
    // stands for a failure of either step, which the caller can assert on; this function returns a
    // value and so cannot use ASSERT itself.
    static TaggedFile* RoundTrip(TaggedFile& written, std::unique_ptr<uint8_t[]>& bytes, TaggedFile& in) {
        uint32_t size = 0;
        bytes = written.ReadAll(&size);
        if (!bytes || in.OpenMemory(bytes.get(), size) != 0) return nullptr;
        return &in;
    }
};

// The first calculation gets its formula before any sample exists, so its points come one by one
// from the live path. The second gets it after four samples and is filled from the stored data.
// Both must give the same points, for example 2*3 + 1 = 7 at 1.5 s.
TEST_F(CalculationTest, OneMeasurementLiveAndRecomputedAgree) {
    DataPublisher* a = Measurement(u"a");
    Begin(a, 1);
    Calculation* live = NewCalculation(u"L");
    ASSERT_EQ(live->SetFormula(WString(u"y = 2*a + 1")), 0) << Msg(live);
    EXPECT_EQ(Message(live), u"Measured.");
    // The text left of the equals sign becomes the name of the result, and only the right side is
    // kept as the formula.
    EXPECT_EQ(std::u16string(live->Description().name), u"y");
    EXPECT_EQ(live->GetFormula().ToU16(), u"2*a + 1");
    EXPECT_FALSE(live->IsDirectlyEvaluable());
    for (int i = 0; i < 4; ++i) Add(a, i * 0.5, i);
    EXPECT_EQ(Result(live), (Points{{0, 1}, {0.5, 3}, {1, 5}, {1.5, 7}}));

    Calculation* later = NewCalculation(u"R");
    ASSERT_EQ(later->SetFormula(WString(u"z = 2*a + 1")), 0);
    EXPECT_EQ(Result(later), Result(live));
    // The result takes over the run number of its input.
    EXPECT_EQ(later->GetCurrentDataSet()->GetRunNumber(), 1u);
}

TEST_F(CalculationTest, TwoInputsAtDifferentRatesAreAlignedByTime) {
    DataPublisher* a = Measurement(u"a");
    DataPublisher* b = Measurement(u"b");
    Begin(a, 1);
    Begin(b, 1);
    Calculation* live = NewCalculation(u"L");
    ASSERT_EQ(live->SetFormula(WString(u"s = a + b")), 0) << Msg(live);
    // One aligner and one expression transform.
    ASSERT_EQ(live->GetHelperCount(), 2);
    // The aligner comes first in the chain, ahead of the expression that needs both values in one
    // sample.
    EXPECT_EQ(live->GetHelperTransform(0)->GetKind(), PublisherKind::Aligner);
    FeedTwoRates(a, b);

    Points expected;
    // The result follows the time base of a, the faster input, so it has ten points and none at
    // 1.0 s. At i = 3, a is 3 and b lies between 0 and 50 at 30, which gives 33.
    for (int i = 0; i < 10; ++i) expected.push_back({i * 0.1, i + i * 10.0});  // b interpolates to 10 t
    Points got = Result(live);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i][0], expected[i][0]) << i;
        // Interpolation may round in the last digits, so the values get a tolerance while the
        // times are compared far more tightly.
        EXPECT_NEAR(got[i][1], expected[i][1], 1e-9) << i;
    }

    // Recomputed over the stored data: the same samples, bit for bit.
    Calculation* later = NewCalculation(u"R");
    ASSERT_EQ(later->SetFormula(WString(u"s2 = a + b")), 0);
    EXPECT_EQ(Result(later), got);
    // And applying the formula again to the live one rebuilds the same.
    ASSERT_EQ(live->SetFormula(WString(u"s = a + b")), 0);
    EXPECT_EQ(Result(live), got);
}

TEST_F(CalculationTest, ByIndexAlignmentPairsSamples) {
    DataPublisher* a = Measurement(u"a");
    DataPublisher* b = Measurement(u"b");
    Begin(a, 1);
    Begin(b, 1);
    FeedTwoRates(a, b);
    Calculation* c = NewCalculation();
    // By index, the first sample of a goes with the first of b, the second with the second, and
    // the times of b play no part. The second point is 1 + 50 = 51 at a's time 0.1. The result
    // ends with the shorter input, after three points. The mode is chosen before the formula is
    // applied.
    c->SetAlignmentMode(Calculation::kAlignByIndex);
    ASSERT_EQ(c->SetFormula(WString(u"a + b")), 0) << Msg(c);
    EXPECT_EQ(Result(c), (Points{{0, 0}, {0.1, 51}, {0.2, 102}}));
}

// Inputs bound to chosen runs give one result that belongs to no run.
TEST_F(CalculationTest, InputsBoundToRunsGiveARunIndependentResult) {
    DataPublisher* a = Measurement(u"a");
    DataPublisher* b = Measurement(u"b");
    Begin(a, 1);
    Begin(b, 1);
    // The values differ enough to tell the pairings apart. Run 1 of a with run 2 of b gives 1 - 7
    // = -6 and 2 - 9 = -7, while staying within run 1 would give -99 and -98, and within run 2 it
    // would give 3 and 11.
    Add(a, 0, 1);
    Add(a, 1, 2);
    Add(b, 0, 100);
    Add(b, 1, 100);
    Begin(a, 2);
    Begin(b, 2);
    Add(a, 0, 10);
    Add(a, 1, 20);
    Add(b, 0, 7);
    Add(b, 1, 9);
    Calculation* c = NewCalculation();
    // This first pass is there to create and resolve the variables. The loop below relies on it,
    // because it reads the publisher out of each variable to find the data set.
    c->SetFormula(WString(u"a - b"));
    for (const char16_t* name : {u"a", u"b"}) {
        CalcVariableInfo v;
        int i = c->FindVariable(WString(name));
        ASSERT_EQ(c->GetVariable(i, &v), 0);
        v.dataSet = v.publisher->FindDataSet(name[0] == u'a' ? 1 : 2);
        ASSERT_EQ(c->SetVariable(i, &v), 0);
    }
    // The formula is applied again after the variables were edited, and this pass builds the
    // result from the chosen runs.
    ASSERT_EQ(c->SetFormula(WString(u"a - b")), 0) << Msg(c);
    // Although both inputs hold two runs, there is a single result and none per run.
    ASSERT_EQ(c->GetDataSetCount(), 1);
    EXPECT_EQ(c->GetDataSet(0)->GetRunNumber(), RunNumber::RunIndependent);
    EXPECT_EQ(Read(c->GetDataSet(0)), (Points{{0, -6}, {1, -7}}));
}

TEST_F(CalculationTest, ConstantsAreBoundAndReadAtEachEvaluation) {
    DataPublisher* a = Measurement(u"a");
    Begin(a, 1);
    CalculatorConstant* k = NewConstant(u"k", 3.0);
    Calculation* c = NewCalculation();
    ASSERT_EQ(c->SetFormula(WString(u"k*a")), 0) << Msg(c);
    CalcVariableInfo v;
    ASSERT_EQ(c->GetVariable(c->FindVariable(WString(u"k")), &v), 0);
    EXPECT_EQ(v.kind, CalcVarConstant);
    EXPECT_EQ(v.constant, k);
    Add(a, 0, 2);
    // The constant changes between two samples. The stored point stays 3*2 = 6 and the next one
    // becomes 4*2 = 8, so a new value acts on later evaluations and does not rewrite earlier
    // results.
    k->SetValue(4.0);
    Add(a, 1, 2);
    EXPECT_EQ(Result(c), (Points{{0, 6}, {1, 8}}));

    // Numbers and constants only: one value at x = 0, owned by the calculation.
    Calculation* d = NewCalculation(u"D");
    // k is 4 by now, so the single value is 2*4 + 1 = 9.
    ASSERT_EQ(d->SetFormula(WString(u"v = 2*k + 1")), 0) << Msg(d);
    EXPECT_TRUE(d->IsDirectlyEvaluable());
    EXPECT_EQ(Message(d).substr(0, 4), u"v = ");
    DataStore* table = d->FindDataSet(RunNumber::RunIndependent);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Read(table), (Points{{0, 9}}));
    EXPECT_EQ(table->GetModel(), static_cast<MathModel*>(d));
    char ok = 0;
    // The formula does not mention x, so any argument gives the same value. The flag starts at 0,
    // which makes the 1 below proof that Evaluate set it.
    EXPECT_EQ(d->Evaluate(5.0, &ok), 9.0);
    EXPECT_EQ(ok, 1);
}

TEST_F(CalculationTest, FormulaErrorsReportTheirTexts) {
    // Only a exists, which leaves q in the second case without anything to bind to.
    Measurement(u"a");
    struct Case {
        const char16_t* text;
        int result;
        std::u16string message;
    } cases[] = {
        {u"y = 2*", 1, u"Incomplete."},
        {u"y = 2*q + a", 1, u"Unbound: q"},
        {u"y = 2 $ a", 1, u"Invalid: $"},
        {u"y = 2*SELF", 1, u"Self: SELF"},  // the calculation's own variable name
    };
    // Every case uses a new calculation with the same variable name SELF and deletes it at the
    // end, so that the name belongs to one calculation at a time when the last case looks it up.
    for (const Case& k : cases) {
        Calculation* c = NewCalculation(u"SELF");
        EXPECT_EQ(c->SetFormula(WString(k.text)), k.result) << std::string(WString(k.text).ToUtf8());
        EXPECT_EQ(Message(c), k.message) << std::string(WString(k.text).ToUtf8());
        // A refused formula leaves no half-built chain behind.
        EXPECT_EQ(c->GetHelperCount(), 0);
        dm.DeleteCalculation(c);
    }
}

TEST_F(CalculationTest, AFailedFormulaKeepsItsVariablesAndDropsTheUnused) {
    Measurement(u"a");
    Calculation* c = NewCalculation();
    // Nothing is called b, so the formula fails, yet both variables stay. This is what lets a
    // caller bind b by hand and apply the formula again.
    ASSERT_EQ(c->SetFormula(WString(u"y = a + b")), 1);
    EXPECT_EQ(c->GetVariableCount(), 2);
    EXPECT_EQ(c->SetFormula(WString(u"y = a*2")), 0) << Msg(c);
    // The new formula no longer mentions b, and a successful pass removes it.
    ASSERT_EQ(c->GetVariableCount(), 1);
    CalcVariableInfo v;
    c->GetVariable(0, &v);
    EXPECT_EQ(v.name.ToU16(), u"a");
    EXPECT_EQ(v.kind, CalcVarMeasurement);
}

// Renaming by editing the formula line keeps what each variable was defined as.
TEST_F(CalculationTest, RenamingByTheFormulaLineKeepsTheVariables) {
    DataPublisher* t = Measurement(u"Temperature");
    Begin(t, 1);
    for (int i = 0; i < 12; ++i) Add(t, i * 0.5, 20.0 + i);
    Calculation* c = NewCalculation();
    // No measurement is called x, so this pass fails but leaves a variable x to be bound below.
    ASSERT_EQ(c->SetFormula(WString(u"dTdt = derivative(5,x)")), 1);
    CalcVariableInfo v;
    ASSERT_EQ(c->GetVariable(c->FindVariable(WString(u"x")), &v), 0);
    v.kind = CalcVarMeasurement;
    v.publisher = t;
    v.bound = 1;
    c->SetVariable(c->FindVariable(WString(u"x")), &v);
    ASSERT_EQ(c->SetFormula(WString(u"dTdt = derivative(5,x)")), 0) << Msg(c);
    const Points before = Result(c);
    // Two empty results would compare equal and make the last check meaningless.
    ASSERT_FALSE(before.empty());
    // Only the name on the left changes. Looking x up by name again would find nothing, so success
    // here means that the binding set by hand was carried over.
    ASSERT_EQ(c->SetFormula(WString(u"rate = derivative(5,x)")), 0) << Msg(c);
    EXPECT_EQ(std::u16string(c->Description().name), u"rate");
    ASSERT_EQ(c->GetVariable(c->FindVariable(WString(u"x")), &v), 0);
    EXPECT_EQ(v.kind, CalcVarMeasurement);
    EXPECT_EQ(v.publisher, t);
    EXPECT_EQ(Result(c), before);
}

// A sample holds ten values: the time and nine measurements. Ten measured variables need eleven, so
// such a formula is refused with its own message instead of losing a value.
TEST_F(CalculationTest, TenMeasuredInputsAreRefused) {
    // Builds m0+m1+...+m9, with a measurement in run 1 behind each name.
    std::u16string formula;
    for (int i = 0; i < 10; ++i) {
        WString name;
        name.Format(u"m%d", i);
        Begin(Measurement(name.c_str()), 1);
        if (i) formula += u"+";
        formula += name.ToU16();
    }
    Calculation* c = NewCalculation();
    EXPECT_EQ(c->SetFormula(WString(formula.c_str())), 1);
    EXPECT_EQ(Message(c), u"Too many inputs.");
    EXPECT_EQ(c->GetHelperCount(), 0);
    // Nine are fine.
    formula = formula.substr(0, formula.rfind(u'+'));
    EXPECT_EQ(c->SetFormula(WString(formula.c_str())), 0) << Msg(c);
}

TEST_F(CalculationTest, TimeInSquareBracketsReadsTheSampleTime) {
    DataPublisher* a = Measurement(u"a");
    Begin(a, 1);
    Calculation* c = NewCalculation();
    ASSERT_EQ(c->SetFormula(WString(u"a*[Time (s)]")), 0) << Msg(c);
    CalcVariableInfo v;
    c->GetVariable(c->FindVariable(WString(u"[Time (s)]")), &v);
    EXPECT_EQ(v.kind, CalcVarMeasurement);
    // Time counts as a measurement without a publisher. Code that walks the measured variables
    // must expect this null.
    EXPECT_EQ(v.publisher, nullptr);
    Add(a, 2, 3);
    EXPECT_EQ(Result(c), (Points{{2, 6}}));
    // Time alone follows the first live measurement's time base.
    Calculation* d = NewCalculation(u"D");
    // The sample at 2 s is already stored when the formula is applied and the one at 4 s arrives
    // later, so the two points cover both paths. The measured values 3 and 0 do not enter the
    // result.
    ASSERT_EQ(d->SetFormula(WString(u"2*[Time (s)]")), 0) << Msg(d);
    EXPECT_FALSE(d->IsDirectlyEvaluable());
    Add(a, 4, 0);
    EXPECT_EQ(Result(d), (Points{{2, 4}, {4, 8}}));
}

TEST_F(CalculationTest, AngleUnitReachesTheFunctions) {
    Calculation* c = NewCalculation();
    c->SetAngleUnit(Calculation::kAngleDegrees);
    ASSERT_EQ(c->SetFormula(WString(u"sin(90)")), 0) << Msg(c);
    // Without measurements the result is a table with one row, and its second column holds the
    // value. Taken as radians, sin(90) would be about 0.894, so the unit must have reached the
    // function.
    EXPECT_NEAR(Read(c->FindDataSet(RunNumber::RunIndependent))[0][1], 1.0, 1e-9);
    c->SetAngleUnit(Calculation::kAngleRadians);
    // The unit was changed, so a formula is applied again before the table is read. Taken as
    // degrees, sin(pi/2) would be about 0.027.
    ASSERT_EQ(c->SetFormula(WString(u"sin(pi/2)")), 0);
    EXPECT_NEAR(Read(c->FindDataSet(RunNumber::RunIndependent))[0][1], 1.0, 1e-9);
}

// Adds the two-pass way of filling a table from a range to what the calculation tests offer.
class RangeTest : public CalculationTest {
protected:
    // Binds x of "y = <formula>" to a range and applies the formula again.
    Points Range(const char16_t* formula, double from, double to, uint32_t count) {
        // Each call makes its own calculation, so a test can compare several ranges without one
        // affecting the next.
        Calculation* c = NewCalculation();
        c->SetFormula(WString(formula));  // x is not bound yet
        CalcVariableInfo v;
        // EXPECT is used throughout because the function returns a value, which ASSERT does not
        // allow.
        EXPECT_EQ(c->GetVariable(c->FindVariable(WString(u"x")), &v), 0);
        v.kind = CalcVarRange;
        v.rangeFrom = from;
        v.rangeTo = to;
        // The count is the number of steps, not of points: 50 steps give 51 points.
        v.rangeCount = count;
        EXPECT_EQ(c->SetVariable(c->FindVariable(WString(u"x")), &v), 0);
        EXPECT_EQ(c->SetFormula(WString(formula)), 0) << std::string(c->GetMessage().ToUtf8());
        // The message is the same when the range yields no points at all, as from 5 to 1, so an
        // empty table is not an error.
        EXPECT_EQ(Message(c), u"Range filled.");
        return Read(c->FindDataSet(RunNumber::RunIndependent));
    }
};

// The points are from + i * step and the last one is exactly the end of the range: adding the step
// up fifty times would end slightly off 10 (and could lose the last point altogether).
TEST_F(RangeTest, PointsAreExactMultiplesOfTheStepAndEndOnTheRange) {
    Points p = Range(u"y = x*x", 0, 10, 50);
    ASSERT_EQ(p.size(), 51u);
    // The comparison is exact on purpose. With a step of 0.2, point 3 must be the very double that
    // 3 * 0.2 gives.
    for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i][0], i == 50 ? 10.0 : i * 0.2) << i;
    EXPECT_EQ(p.back()[1], 100.0);
    // Neither 0.1 nor 0.7 has an exact binary form, so an end reached by arithmetic could miss 0.7
    // in the last bit.
    p = Range(u"y = x", 0.1, 0.7, 6);
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p.back()[0], 0.7);
}

TEST_F(RangeTest, EdgesOfTheRange) {
    EXPECT_EQ(Range(u"y = x + 1", 3, 3, 50), (Points{{3, 4}}));  // from = to: one point
    EXPECT_TRUE(Range(u"y = x", 5, 1, 50).empty());              // to below from: none
    // sqrt fails for negative x: a point is kept only where the evaluation succeeds.
    Points p = Range(u"y = sqrt(x)", -1, 1, 4);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0][0], 0.0);
    EXPECT_EQ(p[2], (std::vector<double>{1.0, 1.0}));
}

TEST_F(CalculationTest, ItemBodyRoundTrip) {
    DataPublisher* a = Measurement(u"a");
    Begin(a, 1);
    CalculatorConstant* k = NewConstant(u"k", 2.5);
    Calculation* c = NewCalculation(u"SAVED");
    // Both settings are changed before saving so that the loaded object has something to show for
    // them.
    c->SetAngleUnit(Calculation::kAngleDegrees);
    c->SetAlignmentMode(Calculation::kAlignByIndex);
    ASSERT_EQ(c->SetFormula(WString(u"y = k*a + [Time (s)]")), 0) << Msg(c);

    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(c->Save(&out), 0);
    std::unique_ptr<uint8_t[]> bytes;
    TaggedFile in;
    ASSERT_NE(RoundTrip(out, bytes, in), nullptr);

    // The target has another variable name, so finding SAVED afterwards proves that the name came
    // from the file.
    Calculation* d = NewCalculation(u"OTHER");
    ASSERT_EQ(d->Load(&in), 0);
    EXPECT_EQ(std::u16string(d->Description().variableName), u"SAVED");
    EXPECT_EQ(d->GetFormula().ToU16(), u"k*a + [Time (s)]");
    EXPECT_EQ(d->GetAngleUnit(), Calculation::kAngleDegrees);
    EXPECT_EQ(d->GetAlignmentMode(), Calculation::kAlignByIndex);
    // Load brings the variables back already linked to the existing constant and measurement. No
    // formula is applied between loading and these checks.
    ASSERT_EQ(d->GetVariableCount(), 3);
    CalcVariableInfo v;
    d->GetVariable(d->FindVariable(WString(u"k")), &v);
    EXPECT_EQ(v.constant, k);
    d->GetVariable(d->FindVariable(WString(u"a")), &v);
    EXPECT_EQ(v.publisher, a);
    d->GetVariable(d->FindVariable(WString(u"[Time (s)]")), &v);
    EXPECT_EQ(v.kind, CalcVarMeasurement);
    EXPECT_EQ(v.publisher, nullptr);  // time

    // Without the formula field the body is refused.
    TaggedFile empty;
    ASSERT_EQ(empty.Create(0, false), 0);
    // The body holds one field, but not the formula, so it is neither unreadable nor quite empty.
    // Load must report -1 for it.
    empty.WriteInt(1015, 2);
    std::unique_ptr<uint8_t[]> bytes2;
    TaggedFile in2;
    ASSERT_NE(RoundTrip(empty, bytes2, in2), nullptr);
    EXPECT_EQ(d->Load(&in2), -1);
}

TEST_F(CalculationTest, ConstantItemBodyRoundTrip) {
    CalculatorConstant* k = NewConstant(u"g", 9.81);
    CopyText(k->description.name, 128, u"Gravity");
    CopyText(k->dimension.units, 128, u"m/s2");
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    EXPECT_EQ(SaveCalculatorConstant(k, &out), 0);
    std::unique_ptr<uint8_t[]> bytes;
    TaggedFile in;
    ASSERT_NE(RoundTrip(out, bytes, in), nullptr);
    CalculatorConstant* back = nullptr;
    ASSERT_EQ(LoadCalculatorConstant(&in, &back), 0);
    ASSERT_NE(back, nullptr);
    // Loading makes a new object and does not hand back the existing constant of the same name.
    EXPECT_NE(back, k);
    EXPECT_EQ(std::u16string(back->GetVariableName()), u"g");
    EXPECT_EQ(std::u16string(back->description.name), u"Gravity");
    EXPECT_EQ(std::u16string(back->dimension.units), u"m/s2");
    // The value must survive saving without any rounding, hence no tolerance.
    EXPECT_EQ(back->GetValue(), 9.81);
}

TEST_F(CalculationTest, ANewRunOfTheInputsStartsANewResultDataSet) {
    DataPublisher* a = Measurement(u"a");
    DataPublisher* b = Measurement(u"b");
    Begin(a, 1);
    Begin(b, 1);
    Calculation* c = NewCalculation();
    ASSERT_EQ(c->SetFormula(WString(u"a - b")), 0) << Msg(c);
    Add(a, 0, 5);
    Add(b, 0, 1);
    // Both inputs move on to run 2 while the formula stays in force. The samples of the two runs
    // share the time 0, so only the run keeps 5 - 1 = 4 apart from 7 - 2 = 5.
    Begin(a, 2);
    Begin(b, 2);
    Add(a, 0, 7);
    Add(b, 0, 2);
    EXPECT_EQ(Read(c->FindDataSet(1)), (Points{{0, 4}}));
    EXPECT_EQ(Read(c->FindDataSet(2)), (Points{{0, 5}}));
    // The current data set moves on with the newest run.
    EXPECT_EQ(c->GetCurrentDataSet(), c->FindDataSet(2));
}

// A display-like consumer of a calculation.
class Watcher : public Subscriber {
public:
    int OnSubscribed(DataHandle*) override { return 0; }
    // values[0] is the time, and only the result in values[1] is kept. Just the samples that are
    // delivered live show up in this list.
    void ReceiveData(DataHandle*, const SampleRecord* s, bool) override { values.push_back(s->values[1]); }
    void DataSetChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle*) override {}
    std::vector<double> values;
};

TEST_F(CalculationTest, CalculationsChainAndDirectOnesAreEvaluatedInline) {
    DataPublisher* a = Measurement(u"a");
    Begin(a, 1);
    Calculation* s = NewCalculation(u"s");
    // s depends on a measurement and v is a plain number, which is why t treats them differently.
    // For the first sample s is 1*10 = 10 and t is 10 + 0.5 = 10.5.
    ASSERT_EQ(s->SetFormula(WString(u"s = a*10")), 0) << Msg(s);
    Calculation* v = NewCalculation(u"v");
    ASSERT_EQ(v->SetFormula(WString(u"v = 0.5")), 0) << Msg(v);
    Calculation* t = NewCalculation(u"t");
    ASSERT_EQ(t->SetFormula(WString(u"t = s + v")), 0) << Msg(t);
    // s is followed, v is evaluated inside t's program: no aligner.
    EXPECT_EQ(t->GetHelperCount(), 1);
    Add(a, 0, 1);
    Add(a, 1, 2);
    EXPECT_EQ(Result(t), (Points{{0, 10.5}, {1, 20.5}}));
    // t reads s: s may not read t.
    EXPECT_EQ(s->SetFormula(WString(u"s = a*t")), 1);
    // The check looks through other calculations, and the message names the variable that would
    // close the circle.
    EXPECT_EQ(Message(s), u"Self: t");
}

TEST_F(CalculationTest, SubscribersKeepFollowingThroughAFailedFormula) {
    DataPublisher* a = Measurement(u"a");
    Begin(a, 1);
    Add(a, 0, 1);
    Calculation* c = NewCalculation();
    ASSERT_EQ(c->SetFormula(WString(u"a + 1")), 0);
    Watcher w;
    // One subscription asks for the existing data set and one for none in particular. After the
    // failed formula exactly one is left, and it points to no data set.
    ASSERT_EQ(w.Subscribe(c, c->GetDataSet(0)), 0);
    ASSERT_EQ(w.Subscribe(c, nullptr), 0);
    EXPECT_EQ(c->SetFormula(WString(u"a + nothing")), 1);
    EXPECT_EQ(w.CountSubscriptions(c), 1);
    EXPECT_EQ(w.FindSubscription(c, nullptr)->dataSet, nullptr);
    // The failed formula removes the old result, so a subscriber still holding its data set would
    // be left with a dangling pointer.
    EXPECT_EQ(c->GetDataSetCount(), 0);
    // Corrected: the subscriber gets the result and its samples.
    ASSERT_EQ(c->SetFormula(WString(u"a + 2")), 0) << Msg(c);
    EXPECT_EQ(w.FindSubscription(c, nullptr)->dataSet, c->GetDataSet(0));
    Add(a, 1, 5);
    // Only the new sample, 5 + 2 = 7, is delivered. The point at time 0 is recomputed as 3 but is
    // not sent to the subscriber.
    EXPECT_EQ(w.values, (std::vector<double>{7}));
}

TEST_F(CalculationTest, DisplayNameAndSummary) {
    DataPublisher* a = Measurement(u"a");
    Calculation* c = NewCalculation();
    // There is no k yet, so the same text fails here and succeeds once the constant exists: names
    // are looked up again each time a formula is applied.
    ASSERT_EQ(c->SetFormula(WString(u"y = a*k")), 1);
    NewConstant(u"k", 2);
    ASSERT_EQ(c->SetFormula(WString(u"y = a*k")), 0) << Msg(c);
    WString name;
    c->GetDisplayName(name);
    EXPECT_EQ(name.ToU16(), u"y = a*k");
    WString summary;
    c->Describe(summary);
    // Nine characters cover the formula line and its line break.
    EXPECT_EQ(summary.ToU16().substr(0, 9), u"y = a*k\r\n");
    EXPECT_NE(summary.ToU16().find(u"a = a (all)"), std::u16string::npos);
    (void)a;
}

TEST_F(CalculationTest, DataloggerCalculationWithoutFormulaBecomesARangeOfX) {
    TaggedFile node;
    ASSERT_EQ(node.Create(0, false), 0);
    // The fields are known by number. 4 and 5 come back below as the angle unit 1 and the
    // alignment mode 2.
    node.WriteBool(3, false);
    node.WriteInt(4, 1);
    node.WriteLong(5, 2);  // any integer type is read
    std::unique_ptr<uint8_t[]> bytes;
    TaggedFile in;
    ASSERT_NE(RoundTrip(node, bytes, in), nullptr);
    Calculation* c = NewCalculation();
    c->SetName(WString(u"Ramp"));
    ASSERT_EQ(c->LoadFromOstro(&in), 0);
    EXPECT_EQ(c->GetFormula().ToU16(), u"x");
    EXPECT_EQ(c->GetAngleUnit(), 1);
    EXPECT_EQ(c->GetAlignmentMode(), 2);
    CalcVariableInfo v;
    ASSERT_EQ(c->GetVariable(0, &v), 0);
    EXPECT_EQ(v.kind, CalcVarRange);
    // Loading only sets up the formula and its variable. Applying the formula fills the table, and
    // its 51 points show that the loaded range has 50 steps.
    ASSERT_EQ(c->SetFormula(c->GetFormula()), 0) << Msg(c);
    EXPECT_EQ(Read(c->FindDataSet(RunNumber::RunIndependent)).size(), 51u);
}

}  // namespace
