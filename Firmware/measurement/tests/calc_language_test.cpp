// The calculator language: precedences, implicit multiplication, functions and their fallbacks, and the
// messages of every check, through formulas compiled as the calculator compiles them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/calc_language.h"
#include "measurement_fixture.h"

namespace {

using fwtest::MeasurementTest;
using fwtest::Text;

// Feeds text to the calculator language at three depths. The function table and NextToken are
// called directly, whole formulas are compiled through Make, and compiled formulas are run on a
// hand-built row with Evaluate. Setting the text compiles it, so a test can ask for failed(),
// constant() or the message straight after Make. A formula that does not depend on x is folded to
// a value while compiling; the others need a row, whose first float is x. The case tables are
// looped over, with the formula printed on failure to tell the cases apart.
class FwCalcLanguage : public MeasurementTest {
protected:
    // The angle mode goes in before the text because SetText compiles at once and folds constants:
    // "arcsin(1)" becomes 90 in mode 1 and would be fixed in radians if the mode came later. The
    // object is made with new and handed out by reference; no test in this suite deletes it.
    fw::LoggerCalculation& Make(const std::u16string& text, int angleMode = 2) {
        auto* f = new fw::LoggerCalculation(false, true);
        f->SetAngleMode(angleMode);
        // Without "=", a text that could be a name would become the name.
        const std::u16string full = text.find(u'=') == std::u16string::npos ? u"y=" + text : text;
        // "sin" is compiled as "y=sin" and "z = z+1" goes in unchanged. An empty text turns into
        // "y=", a name with nothing behind it, which gives the message about the missing
        // expression.
        f->SetText(fw::WString(full.c_str()));
        return *f;
    }
    static std::u16string Message(const fw::LoggerCalculation& f) {
        fw::WString m;
        f.GetMessage(m);
        return Text(m);
    }
};

TEST_F(FwCalcLanguage, TableKeepsItsOrderAndKeywordsAreCaseInsensitive) {
    const fw::LoggerFunction* t = fw::LoggerFunctionTable();
    // A zero code ends the table. kLoggerFunctionCount counts that closing entry too, hence n + 1
    // below.
    int n = 0;
    while (t[n].code) ++n;
    EXPECT_EQ(n + 1, fw::kLoggerFunctionCount);
    // These entries are pinned by position as well as by code, so a row inserted or sorted in
    // before them fails here even if lookup by keyword still works.
    EXPECT_EQ(t[34].code, 301);
    EXPECT_EQ(t[35].code, 302);
    EXPECT_EQ(std::u16string(t[35].keyword), u"\u03c0");
    EXPECT_EQ(t[44].code, 223);
    EXPECT_EQ(t[53].code, 227);
    EXPECT_EQ(fw::LookupFunction(u"SIN"), 10);
    EXPECT_EQ(fw::LookupFunction(u"E"), 304);
    EXPECT_EQ(fw::LookupFunction(u"neg"), 19);
    // Zero is the code that ends the table, so it cannot belong to a function and serves as the
    // answer for a word that is not found, here one of 128 letters.
    EXPECT_EQ(fw::LookupFunction(std::u16string(128, u'a')), 0);
}

// The scanner skips leading blanks and stops before the first character that cannot belong to the
// token. In "  12.5E-3+" the minus belongs to the exponent and the plus ends the number. Malformed
// numbers such as "1.2.3" are taken whole, so that a message can quote them.
TEST_F(FwCalcLanguage, ScannerKinds) {
    struct Case {
        const char16_t* text;
        int kind;
        const char16_t* token;
    } cases[] = {
        {u"  12.5E-3+", fw::kTokenNumber, u"12.5E-3"},
        {u"1.2.3", fw::kTokenTwoPoints, u"1.2.3"},
        {u"1e2e3", fw::kTokenIllegal, u"1e2e3"},
        {u"pi", fw::kTokenNumber, u"pi"},
        {u"\u03c0", fw::kTokenNumber, u"\u03c0"},
        {u"sqrt(", fw::kTokenFunction, u"sqrt"},
        {u"abc1 x", fw::kTokenName, u"abc1"},
        {u"[Time (s)]*2", fw::kTokenName, u"[Time (s)]"},
        {u"[open", fw::kTokenName, u"[open"},
        {u"@a.b+", fw::kTokenName, u"@a.b"},
        {u"#", fw::kTokenIllegal, u"#"},
        {u">", fw::kTokenGreater, u">"},
    };
    for (const Case& c : cases) {
        // Both results start afresh for each case, so a value left by the case before cannot pass
        // for this one.
        int kind = -1;
        std::u16string token;
        fw::NextToken(c.text, kind, token);
        EXPECT_EQ(kind, c.kind) << fwtest::Narrow(c.text);
        EXPECT_EQ(token, c.token);
    }
    int kind;
    std::u16string token;
    // Text without a token is reported by the null return alone. Kind has no value yet at this
    // point, so it is not looked at.
    EXPECT_EQ(fw::NextToken(u"   ", kind, token), nullptr);
    fw::NextToken(u"1,5", kind, token, u',');
    EXPECT_EQ(token, u"1,5");  // the locale's decimal separator
    // An overlong token gets a kind of its own instead of being cut to a shorter number that would
    // compile.
    fw::NextToken(std::u16string(300, u'7').c_str(), kind, token);
    EXPECT_EQ(kind, fw::kTokenTooLong);
}

// The values fix the grouping. Minus binds tighter than the power, so -2^2 is (-2)^2 = 4, and
// powers group from the left, so 2^3^2 is 8^2 = 64 and not 2^9 = 512. limit(low,high,v) keeps v
// between its first two arguments: limit(1,10,-3) gives 1. 0/0 is defined as 0 and does not fail.
TEST_F(FwCalcLanguage, Values) {
    struct Case {
        const char16_t* text;
        int angleMode;
        float value;
    } cases[] = {
        {u"(1+2)(3+4)", 2, 21},
        {u"2(3)", 2, 6},
        {u"-2^2", 2, 4},
        {u"2^-2", 2, 0.25f},
        {u"2^3^2", 2, 64},
        {u"e^sin(0)", 2, 1},
        {u"SIN(PI/2)", 2, 1},
        {u"arcsin(1)", 1, 90},
        {u"arctan(1)", 1, 45},
        {u"limit(1,10,15)", 2, 10},
        {u"limit(1,10,-3)", 2, 1},
        {u"limit(-1,10,5)", 2, 5},
        {u"inrange(1,2,1.5)", 2, 1},
        {u"0/0", 2, 0},
        {u"sqrt(0)", 2, 0},
        {u"7-2-1", 2, 4},
        {u"8/2/2", 2, 2},
        {u"1+2*3", 2, 7},
        {u"2>1", 2, 1},
        {u"mod(7,3)", 2, 1},
        {u"and(1,0)+or(1,0)+not(0)", 2, 2},
        {u"-sin(0)+abs(-3)", 2, 3},
        {u"ln(e)", 2, 1},
        {u"log(1000)", 2, 3},
        {u"pow(2,10)", 2, 1024},
        {u"2pi", 2, 6.28318548f},
        {u"cos(180)", 1, -1},
    };
    for (const Case& c : cases) {
        fw::LoggerCalculation& f = Make(c.text, c.angleMode);
        EXPECT_FALSE(f.failed()) << fwtest::Narrow(c.text) << " " << fwtest::Narrow(Message(f));
        // None of these formulas uses x, so the value must be ready after compiling, with no row
        // evaluated.
        EXPECT_TRUE(f.constant());
        EXPECT_NEAR(f.constantValue(), c.value, 1e-5) << fwtest::Narrow(c.text);
        EXPECT_EQ(Message(f), u"Calculation is complete.");
    }
}

// A name directly before a bracket is read as a call, so q(2) is an unknown function and not q
// times 2. The first arguments of limit must be plain numbers; 2x starts with one and is still
// refused. Derivative and smooth may appear once in a formula, and even the same one twice is an
// invalid combination.
TEST_F(FwCalcLanguage, Messages) {
    struct Case {
        const char16_t* text;
        const char16_t* message;
    } cases[] = {
        {u"", u"This calculation has no expression."},
        {u"1.2.3", u"There are two decimal points in \u20181.2.3\u2019."},
        {u"2#", u"\u2018#\u2019 is an illegal character."},
        {u"sin(1,2)", u"Wrong number of arguments to function."},
        {u"limit(x,10,5)", u"This function requires a number here."},
        {u"limit(2x,10,5)", u"This function requires a number here."},
        {u"1+*2", u"\u2018*\u2019  is invalid in this location."},
        {u"1+", u"This formula is incomplete."},
        {u"(1+2", u"This formula is missing a \u2018)\u2019."},
        {u"1+2)", u"This formula is missing a \u2018(\u2019."},
        {u"sin", u"A \u2018(\u2019 is required here."},
        {u"sin 2", u"\u20182\u2019  is invalid in this location."},
        {u"q(2)", u"The function \u2018q\u2019 is not recognized."},
        {u"1,2", u"\u2018,\u2019  is invalid in this location."},
        {u"derivative(1,x)", u"Argument out of range"},
        {u"derivative(25,x)", u"Argument out of range"},
        {u"derivative(3,x)+smooth(3,x)", u"Invalid Function Combination"},
        {u"derivative(3,x)*derivative(3,x)", u"Invalid Function Combination"},
        {u"z = z+1", u"This formula references itself through \u2018z\u2019."},
        // Statistics are parsed by the language but not evaluated here: refused where they stand, not
        // "complete" and not "not recognized".
        {u"2*min(x)", u"\u2018min\u2019  is invalid in this location."},
        {u"avg([x])", u"\u2018avg\u2019  is invalid in this location."},
        {u"integral(x)", u"\u2018integral\u2019  is invalid in this location."},
    };
    for (const Case& c : cases) {
        fw::LoggerCalculation& f = Make(c.text);
        EXPECT_TRUE(f.failed()) << fwtest::Narrow(c.text);
        EXPECT_EQ(Message(f), c.message) << fwtest::Narrow(c.text);
        // A failed compile leaves no half-built program behind that a later evaluation could run.
        EXPECT_TRUE(f.program().empty());
    }
}

TEST_F(FwCalcLanguage, FormulasBeyondTheStacksFailWithCompilationFailed) {
    std::u16string nested;
    // Each "1+(" leaves its 1 waiting for a sum that cannot be done until the brackets close at
    // the very end. Seventy of them and the innermost 1 make 71 values held at once.
    for (int i = 0; i < 70; ++i) nested += u"1+(";
    nested += u"1" + std::u16string(70, u')');
    std::u16string calls;
    for (int i = 0; i < 17; ++i) calls += u"sin(";
    calls += u"1" + std::u16string(17, u')');
    const std::u16string cases[] = {
        nested,                                                        // 71 values on the row stack
        std::u16string(300, u'(') + u"1" + std::u16string(300, u')'),  // the operator stack
        calls,                                                         // 17 nested calls
        std::u16string(257, u'1'),                                     // the token buffer
    };
    for (const std::u16string& text : cases) {
        fw::LoggerCalculation& f = Make(text);
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(Message(f), u"Compilation failed.");
    }
    // One level less of each still compiles.
    std::u16string sixteen;
    // Sixteen nested calls are accepted and seventeen, above, are not.
    for (int i = 0; i < 16; ++i) sixteen += u"sin(";
    sixteen += u"0" + std::u16string(16, u')');
    EXPECT_FALSE(Make(sixteen).failed());
    std::u16string deep;
    // 62 waiting values and the inner 1 make 63 on the row stack.
    for (int i = 0; i < 62; ++i) deep += u"1+(";
    deep += u"1" + std::u16string(62, u')');
    EXPECT_FALSE(Make(deep).failed());
}

// "a" has no formula, so it takes the value of x. The formula therefore counts as neither constant
// nor defined, but it compiles and can be evaluated.
TEST_F(FwCalcLanguage, UndefinedNamesStandForX) {
    fw::LoggerCalculation& y = Make(u"y = a*x");
    EXPECT_FALSE(y.failed());
    EXPECT_FALSE(y.constant());
    EXPECT_FALSE(y.defined());
    EXPECT_EQ(y.input(), nullptr);  // a model
    // With x = 3 and "a" standing for x, a*x is 3*3 = 9.
    const float row[2] = {3, 0};
    int32_t error = 0;
    EXPECT_FLOAT_EQ(y.Evaluate(row, &error, nullptr), 9);
    EXPECT_EQ(error, 0);
}

// A bad operand does not stop the evaluation: a substitute value comes back together with an error
// code. 1/x at 0 divides by 1.1920929e-7 and reports 2, while x/x at 0 is plainly 0 without an
// error. A window function has no neighbours in a single row, so smooth returns 0 with code 4.
TEST_F(FwCalcLanguage, RowFallbacksAndErrors) {
    // y over x: the error code and the value for one row.
    struct Case {
        const char16_t* text;
        float x;
        int32_t error;
        float value;
    } cases[] = {
        {u"1/x", 0, 2, 1 / 1.1920929e-7f},
        {u"x/x", 0, 0, 0},
        {u"sqrt(x)", 0, 0, 0},
        {u"sqrt(x)", -1, 1, 0},
        {u"ln(x)", 0, 2, float(std::log(2.220446e-16))},
        {u"x^-1", 0, 1, float(std::pow(2.220446e-16, -1))},
        {u"arcsin(x)", 2, 1, 0},
        {u"mod(5,x)", 0, 2, float(std::fmod(5.0, 2.220446e-16))},
        {u"smooth(3,x)", 1, 4, 0},
    };
    for (const Case& c : cases) {
        fw::LoggerCalculation& f = Make(c.text);
        // A failed formula has an empty program, so the test stops here instead of evaluating it.
        ASSERT_FALSE(f.failed()) << fwtest::Narrow(c.text);
        const float row[2] = {c.x, 0};
        int32_t error = 0;
        const float v = f.Evaluate(row, &error, nullptr);
        EXPECT_EQ(error, c.error) << fwtest::Narrow(c.text);
        // The tolerance grows with the expected value, since 1/x at 0 gives about 8388608 and
        // allows an error near 84. The added 1e-6 keeps it above zero where 0 is expected.
        EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-5 + 1e-6) << fwtest::Narrow(c.text);
    }
}

// The desktop calculator's vectors (datamodel's formula table) for the rules both builds share: the
// value at x, and whether the row gives a point.
TEST_F(FwCalcLanguage, DesktopVectorsBothAgreeOn) {
    // angleMode stands last with a default, so the rows that leave it out run in mode 2. The
    // weights in and(x, 2)+or(x, 0)*10+not(x)*100 show three functions in one number: x = 0 gives
    // 100, and x = 1 gives 1 + 10 = 11.
    struct Case {
        const char16_t* text;
        float x;
        double value;
        bool point;
        int angleMode = 2;
    } cases[] = {
        {u"2^3^2", 0, 64, true},
        {u"-2^2", 0, 4, true},
        {u"2x+3", 5, 13, true},
        {u"x>-1", 0, 1, true},
        {u"x>-1", -2, 0, true},
        {u"x<sin(x)+1", 0, 1, true},
        {u"2E-3*x", 1000, 2, true},
        {u"1.5e2", 0, 150, true},
        {u"2(x+1)", 2, 6, true},
        {u"x x", 3, 9, true},
        {u"0/0", 0, 0, true},
        {u"x/0", 0, 0, true},
        {u"sqrt(0)", 0, 0, true},
        {u"sqrt(4)", 0, 2, true},
        {u"sqrt(x)", -1, 0, false},
        {u"ln(x)", 0, std::log(2.220446e-16), false},
        {u"log(1000)", 0, 3, true},
        {u"exp(0)+abs(-2)", 0, 3, true},
        {u"x^-1", 0, std::pow(2.220446e-16, -1), false},
        {u"pow(2, 10)", 0, 1024, true},
        {u"mod(7, 3)", 0, 1, true},
        {u"mod(-7, 3)", 0, -1, true},
        {u"limit(0, 10, x)", -5, 0, true},
        {u"limit(0, 10, x)", 15, 10, true},
        {u"limit(0, 10, x)", 5, 5, true},
        {u"inrange(0, 10, x)", 10, 1, true},
        {u"inrange(0, 10, x)", 11, 0, true},
        {u"and(x, 2)+or(x, 0)*10+not(x)*100", 0, 100, true},
        {u"and(x, 2)+or(x, 0)*10+not(x)*100", 1, 11, true},
        {u"arcsin(2*x)", 1, 0, false},
        {u"pi", 0, 3.141592654, true},
        {u"-pi", 0, -3.141592654, true},
        {u"e", 0, 2.718281828459045, true},
        {u"x-x-x", 1, -1, true},
        {u"sin(90)", 0, 1, true, 1},
        {u"arctan(1)", 0, 45, true, 1},
        {u"arccos(-1)", 0, 3.141592653589793, true},
        {u"tan(x)", 0.5f, std::tan(0.5), true},
    };
    for (const Case& c : cases) {
        fw::LoggerCalculation& f = Make(c.text, c.angleMode);
        ASSERT_FALSE(f.failed()) << fwtest::Narrow(c.text);
        const float row[2] = {c.x, 0};
        int32_t error = 0;
        // A constant is read without a row, so error stays 0 and the case counts as giving a
        // point.
        const float v = f.constant() ? f.constantValue() : f.Evaluate(row, &error, nullptr);
        EXPECT_EQ(error == 0, c.point) << fwtest::Narrow(c.text);
        EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-6 + 1e-6) << fwtest::Narrow(c.text);
    }
}

// Seeding restarts the sequence, so the first draw after the same seed repeats, while the second
// draw differs from the first.
TEST_F(FwCalcLanguage, RandomComesFromTheSeededGenerator) {
    fw::LoggerCalculation& f = Make(u"random()+0*x");
    const float row[2] = {0, 0};
    fw::SeedCalculatorRandom(7);
    // The two initialisers run from left to right, so a is the first draw after seeding and b the
    // second. Evaluate accepts null for the error when the caller does not want it.
    const float a = f.Evaluate(row, nullptr, nullptr), b = f.Evaluate(row, nullptr, nullptr);
    fw::SeedCalculatorRandom(7);
    EXPECT_EQ(f.Evaluate(row, nullptr, nullptr), a);
    EXPECT_NE(a, b);
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 1);
}

}  // namespace
