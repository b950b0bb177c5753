// Compiled formulas: programs from postfix text, the transforms asked of the calculation, the checks
// that refuse malformed programs, and the numeric rule of each function.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "calc_test_support.h"
#include "datamodel/calculator/CalculatorConstant.h"

using namespace calctest;

namespace {

// Turns UTF-16 text into UTF-8 so that failure messages can print the formula.
std::string FormulaU8(const std::u16string& s) { return WString(std::u16string_view(s)).ToUtf8(); }

// Takes a formula the whole way: CalcSyntax parses it to postfix text, CompileFormula turns that
// into tokens in program_ with names looked up in host_, and ExpressionProgram evaluates the
// tokens. Tests change host_.variables before compiling to bind further names, and look at host_
// afterwards to see which transforms were asked for.
class FormulaProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallModule();
        SetDecimal(u".");
        // The input numbers are positions in a sample: a reads sample[1] and b reads sample[2].
        // Position 0 is left for the tests that bind it themselves.
        host_.variables[u"x"] = ProgramToken::Independent();
        host_.variables[u"a"] = ProgramToken::Input(1);
        host_.variables[u"b"] = ProgramToken::Input(2);
        host_.variables[u"k"] = ProgramToken::Number(4.0);
        host_.variables[u"nothing"] = ProgramToken();  // a kind that adds nothing
    }
    void TearDown() override {
        platform::ResetLocales();
        // The hooks are a global pointer to an object local to a test, so they must not stay set
        // for the next one.
        SetCalcOutputHooks(nullptr);
    }

    // Parses and compiles; rc 0 leaves the program in program_.
    int Compile(const char16_t* formula, const CalcSyntax& syntax) {
        WString postfix, message;
        NameList names;
        // A parse failure gives 2, apart from the compiler's own results, so a test that expects 1
        // also proves that the formula got through the parser.
        if (syntax.Parse(WString(formula), postfix, message, &names) != 0) return 2;
        return CompileFormula(syntax, postfix, host_, program_, message, &usesX_);
    }
    int Compile(const char16_t* formula) { return Compile(formula, plain_); }

    // The formula's value at x; ok reports whether it could be computed.
    double Value(const char16_t* formula, double x, char* ok = nullptr, int angleUnit = kAngleRadians) {
        int rc = Compile(formula);
        EXPECT_EQ(rc, 0) << FormulaU8(formula);
        // NaN equals nothing, so the caller's comparison fails too instead of passing by chance on
        // a leftover number. ok stays untouched on this path.
        if (rc != 0) return std::numeric_limits<double>::quiet_NaN();
        ExpressionProgram p(program_.data(), angleUnit);
        EXPECT_TRUE(p.HasProgram());
        return p.Evaluate(x, ok);
    }

    CalcSyntax plain_{false};
    Host host_;
    std::vector<ProgramToken> program_;
    bool usesX_ = false;
};

// value is compared even where ok is false, because a failed evaluation is expected to return a
// definite number too.
struct ValueCase {
    const char16_t* formula;
    double x;
    double value;
    bool ok;
};

// The grouping differs from common usage. Powers group from the left, so 2^3^2 is (2^3)^2 = 64 and
// not 512. A leading minus binds tighter than the power, so -2^2 is 4. Comparisons bind tighter
// than both times and plus: 2*x>3 at x = 4 is 2 * 1 = 2.
TEST_F(FormulaProgramTest, ValuesOfFormulas) {
    // In the failing cases a zero divisor, logarithm argument or base counts as
    // 2.220446049250313e-16, so 1/0 gives a huge finite number with ok false, yet zero over zero
    // is 0 and succeeds. mod takes the sign of its first argument, and inrange includes its upper
    // bound. At x = 1 the and/or/not case adds 1, 10 and 0 to 11; at x = 0 only the last term
    // counts, 100. pi has ten digits while e has full double precision, so the expected value for
    // pi must not be replaced by a more exact one.
    const ValueCase cases[] = {
        {u"2^3^2", 0, 64, true},
        {u"-2^2", 0, 4, true},
        {u"2x+3", 5, 13, true},
        {u"2*x>3", 2, 0, true},  // 2 * (x > 3)
        {u"2*x>3", 4, 2, true},
        {u"x>3+1", 4, 2, true},  // (x > 3) + 1
        {u"x>-1", 0, 1, true},
        {u"x>-1", -2, 0, true},
        {u"2*x>-1", 0, 2, true},
        {u"x<sin(x)+1", 0, 1, true},
        {u"2E+3", 0, 2000, true},
        {u"2E-3*x", 1000, 2, true},
        {u"1.5e2", 0, 150, true},
        {u"2(x+1)", 2, 6, true},
        {u"x x", 3, 9, true},
        {u"k*x", 2, 8, true},
        {u"0/0", 0, 0, true},
        {u"x/0", 0, 0, true},
        {u"1/0", 0, 1 / 2.220446049250313e-16, false},
        {u"sqrt(0)", 0, 0, true},
        {u"sqrt(4)", 0, 2, true},
        {u"sqrt(-1)", 0, 0, false},
        {u"ln(0)", 0, std::log(2.220446049250313e-16), false},
        {u"log(1000)", 0, 3, true},
        {u"exp(0)+abs(-2)", 0, 3, true},
        {u"0^-1", 0, std::pow(2.220446049250313e-16, -1), false},
        {u"pow(2, 10)", 0, 1024, true},
        {u"mod(7, 3)", 0, 1, true},
        {u"mod(-7, 3)", 0, -1, true},
        {u"mod(1, 0)", 0, 0, false},
        {u"limit(0, 10, x)", -5, 0, true},
        {u"limit(0, 10, x)", 15, 10, true},
        {u"limit(0, 10, x)", 5, 5, true},
        {u"inrange(0, 10, x)", 10, 1, true},
        {u"inrange(0, 10, x)", 11, 0, true},
        {u"and(x, 2)+or(x, 0)*10+not(x)*100", 0, 100, true},
        {u"and(x, 2)+or(x, 0)*10+not(x)*100", 1, 11, true},
        {u"arcsin(2)", 0, 0, false},
        {u"pi", 0, 3.141592654, true},
        {u"-pi", 0, -3.141592654, true},
        {u"e", 0, 2.718281828459045, true},
        {u"x-x-x", 1, -1, true},
    };
    for (const auto& c : cases) {
        // Starting nonzero makes the failing cases prove that the evaluation really writes a zero.
        char ok = 9;
        double v = Value(c.formula, c.x, &ok);
        EXPECT_DOUBLE_EQ(v, c.value) << FormulaU8(c.formula) << " at " << c.x;
        EXPECT_EQ(ok != 0, c.ok) << FormulaU8(c.formula) << " at " << c.x;
    }
}

TEST_F(FormulaProgramTest, AngleUnits) {
    char ok;
    EXPECT_NEAR(Value(u"sin(90)", 0, &ok, 1), 1.0, 1e-12);
    // The tolerance is wider than for sin(90) because the conversion factor is rounded, as the
    // last check shows: 90 degrees comes out off by about 3e-10. Near its peak a sine hardly feels
    // such an error.
    EXPECT_NEAR(Value(u"arcsin(1)", 0, &ok, 1), 90.0, 1e-8);
    EXPECT_NEAR(Value(u"arctan(1)", 0, &ok, 1), 45.0, 1e-8);
    EXPECT_NEAR(Value(u"cos(180)", 0, &ok, 0), -1.0, 1e-12);
    EXPECT_NEAR(Value(u"sin(pi/2)", 0, &ok), 1.0, 1e-15);
    // The result is the full double value; the ten-digit pi of the formulas would miss it by about
    // 4e-10.
    EXPECT_NEAR(Value(u"arccos(-1)", 0, &ok), 3.141592653589793, 1e-15);
    EXPECT_NEAR(Value(u"tan(x)", 0.5, &ok), std::tan(0.5), 1e-15);
    EXPECT_DOUBLE_EQ(DegreesPerRadian, 1 / 0.01745329252);
}

// Pins down what NaN does in each function: on either side of > it gives 1, on the left of < it
// gives 0, limit returns the lower bound, inrange says no, and dividing it by zero gives 0 with ok
// true. sqrt and arcsin report failure instead.
TEST_F(FormulaProgramTest, NumbersThatAreNoNumber) {
    // The token is made from the constant's address and the value is read at evaluation, so the
    // object must outlive the programs that use it.
    CalculatorConstant nan;
    nan.SetValue(std::numeric_limits<double>::quiet_NaN());
    host_.variables[u"c"] = ProgramToken::Constant(&nan);
    char ok;
    EXPECT_EQ(Value(u"c>1", 0, &ok), 1.0);
    EXPECT_EQ(Value(u"1>c", 0, &ok), 1.0);
    EXPECT_EQ(Value(u"c<1", 0, &ok), 0.0);
    EXPECT_EQ(Value(u"limit(1, 2, c)", 0, &ok), 1.0);
    EXPECT_EQ(Value(u"inrange(1, 2, c)", 0, &ok), 0.0);
    EXPECT_EQ(Value(u"not(c)+and(c, 1)", 0, &ok), 1.0);
    EXPECT_EQ(Value(u"c/0", 0, &ok), 0.0);
    EXPECT_TRUE(ok);
    Value(u"sqrt(c)", 0, &ok);
    EXPECT_FALSE(ok);
    Value(u"arcsin(c)", 0, &ok);
    EXPECT_FALSE(ok);
    // A constant is read at each evaluation.
    CalculatorConstant g;
    g.SetVariableName(u"g");
    EXPECT_EQ(FormulaU8(std::u16string(g.GetVariableName())), "g");
    host_.variables[u"g"] = ProgramToken::Constant(&g);
    // Compiled once, before g has its value: the same program then gives 9.81 * 2 = 19.62 and,
    // after the change, 1 * 2 = 2.
    ASSERT_EQ(Compile(u"g*2"), 0);
    ExpressionProgram p(program_.data(), kAngleRadians);
    g.SetValue(9.81);
    EXPECT_DOUBLE_EQ(p.Evaluate(0, &ok), 19.62);
    g.SetValue(1);
    EXPECT_DOUBLE_EQ(p.Evaluate(0, &ok), 2);
}

TEST_F(FormulaProgramTest, LocalizedNumbersCompile) {
    SetDecimal(u",");
    CalcSyntax local(true);
    // With a decimal comma the arguments are separated by a semicolon, so this is 2.5 squared,
    // 6.25, plus 1.5E1, 15.
    ASSERT_EQ(Compile(u"pow(2,5; 2)+1,5E1", local), 0);
    ExpressionProgram p(program_.data(), kAngleRadians);
    EXPECT_DOUBLE_EQ(p.Evaluate(0, nullptr), 6.25 + 15);
}

TEST_F(FormulaProgramTest, RandomIsFromZeroToOne) {
    SeedCalcRandom(7);
    ASSERT_EQ(Compile(u"random()"), 0);
    ExpressionProgram p(program_.data(), kAngleRadians);
    // Both start at the opposite end of the range, so the first draws pull them in. The last check
    // then demands a spread above 0.9, which a constant or narrow generator would not reach.
    double lo = 1, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        double v = p.Evaluate(0, nullptr);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, 1.0);
    EXPECT_GT(hi - lo, 0.9);
}

// Writes each call as a short entry: v3; is a voltage cut to a whole number, and s121; is input 1,
// output 2, on. Comparing the whole log also checks the order and that nothing ran twice.
struct Outputs : CalcOutputHooks {
    bool IsRunActive() override { return active; }
    void OutputSwitch(bool on) override { log += on ? "on;" : "off;"; }
    void OutputVoltage(double v) override { log += "v" + std::to_string(static_cast<int>(v)) + ";"; }
    void OutputState(int i, int o, bool on) override {
        log += "s" + std::to_string(i) + std::to_string(o) + (on ? "1;" : "0;");
    }
    bool active = false;
    std::string log;
};

TEST_F(FormulaProgramTest, OutputFunctionsActOnlyWhileARunIsActive) {
    Outputs out;
    SetCalcOutputHooks(&out);
    // The functions return their value even when no run is active: the voltage comes back as
    // given, the switch as 1 for any nonzero argument tested. Only the output itself is held back.
    EXPECT_EQ(Value(u"outputvoltage(x)", 3), 3);
    EXPECT_EQ(Value(u"outputswitch(x)", 3), 1);
    EXPECT_EQ(out.log, "");
    out.active = true;
    EXPECT_EQ(Value(u"outputvoltage(x)", 3), 3);
    EXPECT_EQ(Value(u"outputswitch(x)", 0), 0);
    // Fractions are cut off, 1.9 to 1 and 2.7 to 2, which gives the entry s121;.
    EXPECT_EQ(Value(u"outputstate(1.9, 2.7, x)", 1), 1);
    EXPECT_EQ(Value(u"outputstate(0, 1, x)", 1), 1);
    // Numbers out of range leave no entry, but the call still returns its state. 1e300 must be
    // caught before it is converted, since C++ leaves a conversion to int undefined when the value
    // does not fit.
    EXPECT_EQ(Value(u"outputstate(1, 3, x)+outputstate(1e300, 1, x)", 0), 0);
    EXPECT_EQ(out.log, "v3;off;s121;");
}

TEST_F(FormulaProgramTest, DataFunctionsBecomeTransforms) {
    // smooth(3, 2*a): an expression transform for 2*a, a smoothing transform on it, and the final
    // program reading the smoothing transform's output.
    ASSERT_EQ(Compile(u"smooth(3, 2*a)"), 0);
    ASSERT_EQ(host_.groups.size(), 1u);
    ASSERT_EQ(host_.groups[0].size(), 3u);
    // The group is 2*a in postfix order: the number, input 1, then the times.
    EXPECT_EQ(host_.groups[0][0].kind, ProgramNumber);
    EXPECT_EQ(host_.groups[0][1].kind, ProgramDataInput);
    EXPECT_EQ(host_.groups[0][1].index, 1);
    EXPECT_EQ(host_.groups[0][2].kind, CalcTimes);
    ASSERT_EQ(host_.functions.size(), 1u);
    EXPECT_EQ(host_.functions[0].code, CalcSmooth);
    EXPECT_EQ(host_.functions[0].constants, std::vector<double>{3});
    // Outputs are numbered from 10 here: the expression 2*a becomes 10, which the smoothing reads,
    // and the smoothing's own output is 11, which the final program reads. Its second token is the
    // end token.
    EXPECT_EQ(host_.functions[0].dataInput, 10);
    ASSERT_EQ(program_.size(), 2u);
    EXPECT_EQ(program_[0].kind, ProgramDataInput);
    EXPECT_EQ(program_[0].index, 11);
    EXPECT_FALSE(usesX_);

    // A new Host drops the recorded groups and functions, and with them the names bound in SetUp,
    // so a has to be bound again.
    host_ = Host();
    host_.variables[u"a"] = ProgramToken::Input(1);
    ASSERT_EQ(Compile(u"period(10, 20, -3, a)+derivative(2.7, a)+integral((a))"), 0);
    ASSERT_EQ(host_.functions.size(), 3u);
    EXPECT_EQ(host_.functions[0].constants, (std::vector<double>{10, 20, -3}));
    EXPECT_EQ(host_.functions[0].dataInput, 1);
    // The constant keeps its fraction, unlike the numbers given to outputstate.
    EXPECT_EQ(host_.functions[1].constants, std::vector<double>{2.7});
    EXPECT_TRUE(host_.groups.empty());  // a group of one data input is no transform
}

TEST_F(FormulaProgramTest, CompilationRefusals) {
    host_.variables[u"c"] = ProgramToken::Number(1);
    const char16_t* refused[] = {
        u"unknown+1",    // unbound name
        u"integral(c)",  // a data argument that is no data input
        u"integral(x)",  // the independent variable has no samples
        u"integral(2*x)",
        u"x+a",      // the independent variable together with a measured input
        u"nothing",  // no value at all
        u"nothing+1",
    };
    for (const char16_t* f : refused) EXPECT_EQ(Compile(f), 1) << FormulaU8(f);
    // integral(a) compiles otherwise, so the 1 comes from the host refusing to build the
    // transform.
    host_.failBuild = true;
    EXPECT_EQ(Compile(u"integral(a)"), 1);

    // Postfix texts in which an operator finds too few values are refused, not evaluated.
    WString message;
    // These texts go straight to the compiler, past the parser that would not produce them.
    // Besides missing operands they cover leftovers, as in "1 2 ", which ends with two values, and
    // brackets without a partner.
    for (const char16_t* postfix : {u"x > 1 neg ", u"x > y sin ", u"+ ", u"1 2 ", u"(1 ", u"1 )", u"sin ",
                                    u"5 derivative ", u"a a derivative ", u"1 , 2 + "}) {
        // y is bound so that the second text is refused for its shape and not for an unknown name.
        host_.variables[u"y"] = ProgramToken::Independent();
        EXPECT_EQ(CompileFormula(plain_, WString(postfix), host_, program_, message), 1) << FormulaU8(postfix);
        // A refusal leaves no tokens behind, so neither half a program nor the previous one can be
        // evaluated.
        EXPECT_TRUE(program_.empty());
    }
}

TEST_F(FormulaProgramTest, ProgramLimits) {
    // 300 tokens with the end token: 150 ones and 149 pluses.
    std::u16string sum = u"1";
    for (int i = 1; i < 150; ++i) sum += u"+1";
    EXPECT_EQ(Compile(sum.c_str()), 0);
    EXPECT_EQ(program_.size(), 300u);
    // One more +1 adds two tokens, which makes 302 with the end token.
    EXPECT_EQ(Compile((sum + u"+1").c_str()), 1);

    // 62 values on the stack, not 63.
    auto nested = [](int n) {
        std::u16string f;
        for (int i = 1; i < n; ++i) f += u"1+(";
        f += u"1";
        f += std::u16string(static_cast<size_t>(n - 1), u')');
        return f;
    };
    ASSERT_EQ(Compile(nested(62).c_str()), 0);
    EXPECT_EQ(ExpressionProgram(program_.data(), 2).Evaluate(0, nullptr), 62);
    EXPECT_EQ(Compile(nested(63).c_str()), 1);

    // At most 64 transform outputs in one compilation.
    std::u16string many = u"integral(a)";
    // 64 integrals need only 128 tokens, 64 inputs, 63 pluses and the end, so the refusal of the
    // 65th cannot come from the token limit.
    for (int i = 1; i < 64; ++i) many += u"+integral(a)";
    EXPECT_EQ(Compile(many.c_str()), 0);
    host_.outputs = 0;
    EXPECT_EQ(Compile((many + u"+integral(a)").c_str()), 1);
    EXPECT_EQ(host_.outputs, 64);

    std::vector<ProgramToken> p(301, ProgramToken::Number(1));
    EXPECT_EQ(CheckProgram(p.data()), -1);  // no end token within 300
    p = {ProgramToken::Number(1), ProgramToken::Code(CalcRandom), ProgramToken::Code(CalcPlus), ProgramToken()};
    // The result is the number of tokens before the end token. The random token takes no value and
    // pushes one, which gives the plus its second operand.
    EXPECT_EQ(CheckProgram(p.data()), 3);
    // Data functions must have become transforms by this stage, so their codes are refused in a
    // finished program.
    p = {ProgramToken::Number(1), ProgramToken::Code(CalcIntegral), ProgramToken()};
    EXPECT_EQ(CheckProgram(p.data()), -1);
    // With outputs numbered from 10 and at most 64 of them, 73 is the last input a program can
    // need; 74 is the first beyond.
    p = {ProgramToken::Input(74), ProgramToken()};
    EXPECT_EQ(CheckProgram(p.data()), -1);
    ExpressionProgram none(p.data(), 2);
    // A program that fails the check is not kept, and evaluating it gives 0 instead of running its
    // tokens.
    EXPECT_FALSE(none.HasProgram());
    char ok;
    EXPECT_EQ(none.Evaluate(3, &ok), 0);
}

TEST_F(FormulaProgramTest, EvaluationPerSample) {
    ASSERT_EQ(Compile(u"a*2+b-[t]"), 1);  // [t] unbound
    host_.variables[u"[t]"] = ProgramToken::Input(0);
    ASSERT_EQ(Compile(u"a*2+b-[t]"), 0);
    ExpressionProgram p(program_.data(), kAngleRadians);
    // Inputs count from 0, so a highest input of 2 means that a sample needs three values.
    EXPECT_EQ(p.HighestInput(), 2);
    const double sample[] = {1.0, 10.0, 5.0};
    char ok;
    // 10 * 2 + 5 - 1 = 24, with a and b taken from positions 1 and 2 and [t] from position 0.
    EXPECT_DOUBLE_EQ(p.EvaluateSample(sample, 3, &ok), 24.0);
    EXPECT_TRUE(ok);
    p.EvaluateSample(sample, 2, &ok);  // the sample lacks input 2
    EXPECT_FALSE(ok);
    p.Evaluate(1, &ok);  // evaluated at x, measured inputs have no value
    EXPECT_FALSE(ok);

    ASSERT_EQ(Compile(u"a/(b-5)"), 0);
    ExpressionProgram q(program_.data(), kAngleRadians);
    q.EvaluateSample(sample, 3, &ok);
    EXPECT_FALSE(ok);  // 10/0: the sample is dropped

    // An open bracketed name at the end of a formula still compiles.
    host_.variables[u"[abc"] = ProgramToken::Number(3);
    ASSERT_EQ(Compile(u"2*[abc"), 0);
    EXPECT_EQ(ExpressionProgram(program_.data(), 2).Evaluate(0, nullptr), 6);
}

// Stands in for another calculation. Without inner it returns 2x and fails below zero; with inner
// it evaluates that program, which lets a test close a loop.
struct Linked : CalculationLink {
    double EvaluateInline(double x, char* ok) override {
        ++calls;
        if (inner) return inner->Evaluate(x, ok);
        *ok = x >= 0;
        return 2 * x;
    }
    double GetVariableNumber(int index) override { return index * 10.0; }
    const ExpressionProgram* inner = nullptr;
    int calls = 0;
};

TEST_F(FormulaProgramTest, InlineCalculations) {
    Linked other;
    // kCalcInlineIndex asks for the other calculation's value at the current x through
    // EvaluateInline; another index, such as 3, fetches a number through GetVariableNumber.
    host_.variables[u"f"] = ProgramToken::Calculation(&other, kCalcInlineIndex);
    host_.variables[u"p"] = ProgramToken::Calculation(&other, 3);
    host_.variables[u"none"] = ProgramToken::Calculation(nullptr, kCalcInlineIndex);
    char ok;
    // At x = 2, f gives 4, p gives 3 * 10 = 30, and the null link adds 0 without clearing ok.
    EXPECT_EQ(Value(u"f+p+none", 2, &ok), 34);
    EXPECT_TRUE(ok);
    // The linked calculation fails at -1, and that failure must reach the ok of the formula that
    // uses it.
    Value(u"f+1", -1, &ok);
    EXPECT_FALSE(ok);
    // Calculations that name each other end at a bounded depth instead of exhausting the stack.
    ASSERT_EQ(Compile(u"f+1"), 0);
    ExpressionProgram self(program_.data(), kAngleRadians);
    // Closes the loop: self evaluates f, which calls other, which evaluates self again. calls is
    // reset next because the evaluations above counted too.
    other.inner = &self;
    other.calls = 0;
    self.Evaluate(1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_LE(other.calls, 64);
}

}  // namespace
