// Compiled formulas: the program of tokens that a calculation's postfix text becomes, the numeric rule
// of every operator and function (ApplyFunction), the checked evaluator (ExpressionProgram, which the
// expression transform holds) and the compiler from postfix text to programs (CompileFormula), which
// leaves the making of transforms to its host (the calculation).
#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "datamodel/calculator/CalcLanguage.h"

class CalculatorConstant;

// What a program token of kind 1005 reads: another calculation evaluated inline, or one of its
// variables' numbers (curve-fit parameters). The calculation implements it.
class CalculationLink {
public:
    // The calculation's value at x; *ok cleared when it cannot be computed.
    virtual double EvaluateInline(double x, char* ok) = 0;
    // The number of the variable with that index (0 when it has none).
    virtual double GetVariableNumber(int index) = 0;

protected:
    ~CalculationLink() = default;
};

// Token kinds of a program besides the function codes.
enum ProgramTokenKind : int32_t {
    ProgramEnd = 0,
    ProgramGroupMark = -1,      // only while compiling: the start of a wrapped group
    ProgramDataInput = 1001,    // index: the sample's value of that number; 0 is the sample's time
    ProgramNumber = 1002,       // number
    ProgramConstant = 1003,     // constant: its current value
    ProgramIndependent = 1004,  // x
    ProgramCalculation = 1005,  // calculation and index (9999: its value at x)
};

constexpr int kCalcInlineIndex = 9999;
constexpr int kMaxProgramTokens = 300;  // the end token included
constexpr int kMaxEvaluationStack = 62;
constexpr int kMaxTransformOutputs = 64;
constexpr int kAngleRadians = 2;

struct ProgramToken {
    int32_t kind = ProgramEnd;
    int32_t index = 0;  // data input number, calculation variable index
    union {
        double number;
        const CalculatorConstant* constant;
        CalculationLink* calculation;
    };
    ProgramToken() : number(0) {}
    static ProgramToken Code(int32_t code) {
        ProgramToken t;
        t.kind = code;
        return t;
    }
    static ProgramToken Number(double v) {
        ProgramToken t;
        t.kind = ProgramNumber;
        t.number = v;
        return t;
    }
    static ProgramToken Input(int32_t n) {
        ProgramToken t;
        t.kind = ProgramDataInput;
        t.index = n;
        return t;
    }
    static ProgramToken Independent() {
        ProgramToken t;
        t.kind = ProgramIndependent;
        return t;
    }
    static ProgramToken Constant(const CalculatorConstant* c) {
        ProgramToken t;
        t.kind = ProgramConstant;
        t.constant = c;
        return t;
    }
    static ProgramToken Calculation(CalculationLink* c, int32_t index) {
        ProgramToken t;
        t.kind = ProgramCalculation;
        t.calculation = c;
        t.index = index;
        return t;
    }
};

// 1 / 0.01745329252: results of the inverse functions in degrees.
extern const double DegreesPerRadian;
constexpr double kRadiansPerDegree = 0.01745329252;
constexpr double kCalcPi = 3.141592654;
constexpr double kCalcE = 2.718281828459045;

// The signal output and digital outputs that the output functions drive. The data manager installs
// one; the functions act on it only while a run records or waits for its start condition.
class CalcOutputHooks {
public:
    virtual ~CalcOutputHooks() = default;
    virtual bool IsRunActive() = 0;                // run state 1 or 2
    virtual void OutputSwitch(bool on) = 0;        // start or stop the signal generator's output
    virtual void OutputVoltage(double value) = 0;  // the signal generator's output value
    virtual void OutputState(int interfaceNumber, int output, bool on) = 0;  // interface from 1, output 1 or 2
};
void SetCalcOutputHooks(CalcOutputHooks* hooks);  // null: the output functions only compute their values
CalcOutputHooks* GetCalcOutputHooks();

// The generator behind random: 15 bits, so that rand() / 32767 spans 0 to 1 on every platform.
void SeedCalcRandom(uint32_t seed);
int CalcRand();

// Values a code takes from the stack (0 for codes no program may hold, and -1 for unknown codes).
int ProgramOperandCount(int code);
// Applies one code to the values on top of the stack: top points at the topmost value. Returns the
// new top. *ok is set on entry and cleared by a domain error. The caller makes sure the stack holds
// ProgramOperandCount(code) values and room for one more.
double* ApplyFunction(int code, double* top, int angleUnit, char* ok);

// Checks a program (ended by its end token, within maxTokens): every code known and no data function,
// no operator short of operands, at most 62 values on the stack, exactly one value at the end, input
// numbers below 10 + kMaxTransformOutputs. Returns the program's length without the end token, or -1.
int CheckProgram(const ProgramToken* program, int maxTokens = kMaxProgramTokens);

// A checked program and its angle unit: what an expression transform evaluates.
class ExpressionProgram {
public:
    ExpressionProgram() = default;
    // Copies the program up to its end token; a program that fails CheckProgram is not taken.
    ExpressionProgram(const ProgramToken* program, int angleUnit);

    bool HasProgram() const { return !tokens_.empty(); }
    int GetAngleUnit() const { return angleUnit_; }
    const std::vector<ProgramToken>& GetTokens() const { return tokens_; }
    // Data input numbers 1..n and 0 (time) are what the program reads from a sample.
    int HighestInput() const { return highestInput_; }

    // The value at x (data inputs give nothing); *ok cleared by a failing function, whose value on
    // top of the stack is then answered. Without a program: 0.
    double Evaluate(double x, char* ok) const;
    // The value for one sample: values[0] is its time, values[1..] its inputs. *ok cleared when the
    // sample is to be dropped (a failing function or inline calculation, an input the sample lacks).
    double EvaluateSample(const double* values, int valueCount, char* ok) const;

private:
    double Run(double x, const double* values, int valueCount, bool perSample, char* ok) const;

    std::vector<ProgramToken> tokens_;  // with the end token
    int angleUnit_ = kAngleRadians;
    int highestInput_ = -1;
};

// What the compiler asks of the calculation whose formula it compiles.
class CalcCompileHost {
public:
    enum VariableUse { AddToken = 1, AddNothing = 0, Unbound = -1 };
    // The token that a variable of the postfix text stands for (kinds 3, 4, 5, 6, 8, 9), nothing
    // (kinds 2 and 7), or Unbound (kind 1, or a name the calculation does not know).
    virtual VariableUse ResolveVariable(const WString& name, ProgramToken& token) = 0;
    // Makes the expression transform of a wrapped group (program with its end token, checked) and
    // answers the data input number of its output (10 + k), or -1 on failure.
    virtual int BuildGroup(const ProgramToken* program, WString& message) = 0;
    // Makes the function transform of a data function with its constant arguments in argument order
    // over data input dataInput; answers the data input number of its output (10 + k), or -1. The
    // constants are as typed: any double, NaN and infinities included, to be range-checked before use.
    virtual int BuildFunction(int code, const double* constants, int constantCount, int dataInput,
                              WString& message) = 0;

protected:
    ~CalcCompileHost() = default;
};

// Compiles a postfix text (CalcSyntax::Parse) into the final program (with its end token, checked).
// 0 on success; 1 on failure (message is the host's, or empty). usesIndependent tells whether the
// program reads x: such a formula is evaluated directly and may not also read measured inputs.
int CompileFormula(const CalcSyntax& syntax, const WString& postfix, CalcCompileHost& host,
                   std::vector<ProgramToken>& program, WString& message, bool* usesIndependent = nullptr);
