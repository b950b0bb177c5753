/*
 * Compiles formulas from postfix text into flat token programs and runs them on a small value
 * stack. CompileFormula turns the text into tokens, asks the host to resolve variables and to
 * build data sets for data functions, and accepts the result only if CheckProgram finds it
 * balanced. ExpressionProgram keeps a checked copy and evaluates it at one x or per sample,
 * leaving operators other than plus, minus and times to ApplyFunction. Because the check bounds
 * the stack depth, evaluation does no stack tests. Random state and output hooks live in the
 * process context, so evaluating can advance the one and trigger the other.
 */
#include "datamodel/calculator/FormulaProgram.h"

#include <cmath>

#include "datamodel/calculator/CalculatorConstant.h"
#include "platform/context.h"

const double DegreesPerRadian = 1.0 / kRadiansPerDegree;

namespace {

// Stands in for zero where a divisor, base or logarithm argument of zero would give no finite
// result.
constexpr double kEpsilon = 2.220446049250313e-16;    // 2^-52
constexpr double kRandScale = 3.051850947599719e-05;  // 1 / 32767

// The calculator's output hooks and random state: process context state.
struct CalcHookState {
    CalcOutputHooks* hooks = nullptr;
    uint32_t random = 1;
};
CalcHookState& CalcHooks() {
    // Only the address is used: it identifies this state in the context.
    static const char key = 0;
    return platform::ContextState<CalcHookState>(&key);
}

// A value that is not a number counts as 0 in the zero tests of the functions.
inline bool IsZeroLike(double v) { return v == 0.0 || std::isnan(v); }

// Inline calculations may name further inline calculations; a cycle among them must end.
thread_local int gInlineDepth = 0;
constexpr int kMaxInlineDepth = 32;

}  // namespace

// The pointer is stored without taking ownership; null turns the output calls off.
void SetCalcOutputHooks(CalcOutputHooks* hooks) { CalcHooks().hooks = hooks; }
CalcOutputHooks* GetCalcOutputHooks() { return CalcHooks().hooks; }

void SeedCalcRandom(uint32_t seed) { CalcHooks().random = seed; }

int CalcRand() {
    // Relies on unsigned wraparound. From the initial state 1 the next state is 2745024, and the
    // shift by 16 then yields 41.
    CalcHooks().random = CalcHooks().random * 214013u + 2531011u;
    return static_cast<int>((CalcHooks().random >> 16) & 0x7FFF);
}

// Tells how many values an operator takes from the stack; -1 marks any other code, which
// CheckProgram then rejects.
int ProgramOperandCount(int code) {
    switch (code) {
        case CalcPlus:
        case CalcMinus:
        case CalcTimes:
        case CalcDivide:
        case CalcPower:
        case CalcPow:
        case CalcMod:
        case CalcAnd:
        case CalcOr:
        case CalcGreater:
        case CalcLess: return 2;
        case CalcSin:
        case CalcCos:
        case CalcTan:
        case CalcExp:
        case CalcLn:
        case CalcLog:
        case CalcSqrt:
        case CalcAbs:
        case CalcNeg:
        case CalcArcsin:
        case CalcArccos:
        case CalcArctan:
        case CalcNot:
        case CalcOutputSwitch:
        case CalcOutputVoltage: return 1;
        case CalcLimit:
        case CalcInrange:
        case CalcOutputState: return 3;
        case CalcRandom: return 0;
        default: return -1;
    }
}

// Works in place: top points at the last value pushed, the operands lie in push order up to it,
// and the returned pointer is the new top. A failed operation clears ok but still leaves a
// substitute value there. The caller must have made sure that enough operands exist.
double* ApplyFunction(int code, double* top, int angleUnit, char* ok) {
    *ok = 1;
    const bool degrees = angleUnit != kAngleRadians;
    const double x = top[0];
    switch (code) {
        case CalcPlus: top[-1] += x; return top - 1;
        case CalcMinus: top[-1] -= x; return top - 1;
        case CalcTimes: top[-1] *= x; return top - 1;
        case CalcDivide: {
            const double a = top[-1];
            // 0 / 0 counts as a good 0, while 1 / 0 yields 2^52 = 4503599627370496 and clears ok.
            if (IsZeroLike(x)) {
                if (IsZeroLike(a)) {
                    top[-1] = 0.0;
                } else {
                    top[-1] = a / kEpsilon;
                    *ok = 0;
                }
            } else {
                top[-1] = a / x;
            }
            return top - 1;
        }
        case CalcPower:
        case CalcPow: {
            const double a = top[-1];
            // Zero to a negative power would be infinite; 0 to the power -1 gives 2^52 instead,
            // with ok cleared.
            if (IsZeroLike(a) && x < 0) {
                top[-1] = std::pow(kEpsilon, x);
                *ok = 0;
            } else {
                top[-1] = std::pow(a, x);
            }
            return top - 1;
        }
        case CalcSin: top[0] = std::sin(degrees ? x * kRadiansPerDegree : x); return top;
        case CalcCos: top[0] = std::cos(degrees ? x * kRadiansPerDegree : x); return top;
        case CalcTan: top[0] = std::tan(degrees ? x * kRadiansPerDegree : x); return top;
        case CalcExp: top[0] = std::exp(x); return top;
        case CalcLn:
        case CalcLog:
            // Arguments that are not positive give the logarithm of kEpsilon, about -36.04 for ln
            // and -15.65 for log10, and fail.
            if (IsZeroLike(x) || x < 0) {
                top[0] = code == CalcLn ? std::log(kEpsilon) : std::log10(kEpsilon);
                *ok = 0;
            } else {
                top[0] = code == CalcLn ? std::log(x) : std::log10(x);
            }
            return top;
        case CalcSqrt:
            // The root of zero is zero; only negative values (and values that are no number) fail.
            if (std::isnan(x) || x < 0) {
                top[0] = 0.0;
                *ok = 0;
            } else {
                top[0] = std::sqrt(x);
            }
            return top;
        case CalcAbs: top[0] = std::fabs(x); return top;
        case CalcNeg: top[0] = -x; return top;
        case CalcArcsin:
        case CalcArccos:
            // Outside -1 to 1 there is no real result. Inside, arcsin of 1 becomes 90 in degrees.
            if (std::isnan(x) || x > 1 || x < -1) {
                top[0] = 0.0;
                *ok = 0;
            } else {
                const double r = code == CalcArcsin ? std::asin(x) : std::acos(x);
                top[0] = degrees ? r * DegreesPerRadian : r;
            }
            return top;
        case CalcArctan: {
            const double r = std::atan(x);
            top[0] = degrees ? r * DegreesPerRadian : r;
            return top;
        }
        case CalcLimit: {
            const double lo = top[-2], hi = top[-1];
            // The operands are low, high, value. The upper limit is tested first, so with low 5,
            // high 3 and value 4 the result is 3. A NaN value fails the comparisons and becomes
            // low.
            top[-2] = x > hi ? hi : (lo <= x && x <= hi ? x : lo);
            return top - 2;
        }
        // Takes no operand, so it writes one slot above top and the stack grows.
        case CalcRandom: top[1] = CalcRand() * kRandScale; return top + 1;
        case CalcInrange: {
            const double lo = top[-2], hi = top[-1];
            top[-2] = (lo <= x && x <= hi) ? 1.0 : 0.0;
            return top - 2;
        }
        case CalcMod: {
            double b = x;
            if (IsZeroLike(b)) {
                b = kEpsilon;
                *ok = 0;
            }
            top[-1] = std::fmod(top[-1], b);
            return top - 1;
        }
        case CalcAnd: top[-1] = (!IsZeroLike(top[-1]) && !IsZeroLike(x)) ? 1.0 : 0.0; return top - 1;
        case CalcOr: top[-1] = (!IsZeroLike(top[-1]) || !IsZeroLike(x)) ? 1.0 : 0.0; return top - 1;
        case CalcNot: top[0] = IsZeroLike(x) ? 1.0 : 0.0; return top;
        case CalcGreater: {
            const double a = top[-1];
            // NaN on either side makes greater true, while less below is false for it.
            top[-1] = (std::isnan(a) || std::isnan(x) || a > x) ? 1.0 : 0.0;
            return top - 1;
        }
        case CalcLess: {
            const double a = top[-1];
            top[-1] = (!std::isnan(a) && !std::isnan(x) && a < x) ? 1.0 : 0.0;
            return top - 1;
        }
        case CalcOutputSwitch: {
            const bool on = x != 0;
            // The hooks are called only during an active run; the result on the stack is the same
            // either way.
            if (CalcHooks().hooks && CalcHooks().hooks->IsRunActive()) CalcHooks().hooks->OutputSwitch(on);
            top[0] = on ? 1.0 : 0.0;
            return top;
        }
        case CalcOutputVoltage:
            if (CalcHooks().hooks && CalcHooks().hooks->IsRunActive()) CalcHooks().hooks->OutputVoltage(x);
            return top;
        case CalcOutputState: {
            // The operands are interface, output, state. The bounds below also keep the int casts
            // in range: output 2.9 becomes 2, while 0.9 or 3 is ignored.
            const double iface = top[-2], output = top[-1];
            const bool on = x != 0;
            if (CalcHooks().hooks && CalcHooks().hooks->IsRunActive()) {
                // Truncated toward zero; numbers that name no interface or output do nothing.
                if (iface >= 1 && iface < 1e6 && output >= 1 && output < 3)
                    CalcHooks().hooks->OutputState(static_cast<int>(iface), static_cast<int>(output), on);
            }
            top[-2] = on ? 1.0 : 0.0;
            return top - 2;
        }
        default: return top;
    }
}

// Walks the program tracking only the stack depth and returns the index of the end token, or -1.
// For 2, 3, plus, end the depth goes 1, 2, 1 and the result is 3.
int CheckProgram(const ProgramToken* program, int maxTokens) {
    if (!program) return -1;
    int depth = 0;
    for (int i = 0; i < maxTokens; ++i) {
        const ProgramToken& t = program[i];
        switch (t.kind) {
            // Exactly one value must remain, as it is the result. A program of just an end token
            // has depth 0 and fails.
            case ProgramEnd: return depth == 1 ? i : -1;
            case ProgramDataInput:
                // CompileFormula takes indexes 0 to 9 from resolved variables; those from 10 up
                // are data sets built during compilation.
                if (t.index < 0 || t.index >= 10 + kMaxTransformOutputs) return -1;
                ++depth;
                break;
            case ProgramConstant:
                if (!t.constant) return -1;
                ++depth;
                break;
            case ProgramNumber:
            case ProgramIndependent:
            case ProgramCalculation: ++depth; break;
            default: {
                const int n = ProgramOperandCount(t.kind);
                if (n < 0 || depth < n) return -1;
                // An operator replaces n operands by one result: a binary one lowers the depth by
                // 1, random raises it by 1.
                depth += 1 - n;
                break;
            }
        }
        // This limit is what lets Run use a fixed array without checking for overflow.
        if (depth > kMaxEvaluationStack) return -1;
    }
    return -1;  // no end token within the limit
}

// ---------------------------------------------------------------- evaluation

ExpressionProgram::ExpressionProgram(const ProgramToken* program, int angleUnit) : angleUnit_(angleUnit) {
    const int length = CheckProgram(program);
    // A rejected program leaves tokens_ empty, which both evaluation methods treat as having no
    // program.
    if (length < 0) return;
    // The + 1 copies the end token too, because Run's loop stops on it.
    tokens_.assign(program, program + length + 1);
    for (const ProgramToken& t : tokens_)
        if (t.kind == ProgramDataInput && t.index > highestInput_) highestInput_ = t.index;
}

double ExpressionProgram::Evaluate(double x, char* ok) const {
    char dummy;
    if (!ok) ok = &dummy;
    *ok = 1;
    // Having no program is a good 0 here, whereas EvaluateSample reports it as a failure.
    if (tokens_.empty()) return 0.0;
    return Run(x, nullptr, 0, false, ok);
}

double ExpressionProgram::EvaluateSample(const double* values, int valueCount, char* ok) const {
    char dummy;
    if (!ok) ok = &dummy;
    *ok = 1;
    if (tokens_.empty() || !values || valueCount < 1) {
        *ok = 0;
        return 0.0;
    }
    // A program whose highest index is 2 needs at least three values. Checking once here lets Run
    // index the values directly.
    if (highestInput_ >= valueCount) {  // the sample lacks an input the program reads
        *ok = 0;
        return 0.0;
    }
    return Run(values[0], values, valueCount, true, ok);
}

// Executes the tokens in order and stops at the first failure. x is the requested point or, per
// sample, values[0].
double ExpressionProgram::Run(double x, const double* values, int /*valueCount*/, bool perSample, char* ok) const {
    // Slot 0 is a floor below the first value: the program was checked, so no operator reaches below it.
    double stack[kMaxEvaluationStack + 2];
    stack[0] = 0.0;
    double* top = stack;
    for (const ProgramToken* t = tokens_.data(); t->kind != ProgramEnd; ++t) {
        switch (t->kind) {
            case ProgramDataInput:
                if (!perSample) {  // no sample to read from: the value cannot be computed
                    *ok = 0;
                    return 0.0;
                }
                *++top = values[t->index];
                break;
            case ProgramNumber: *++top = t->number; break;
            // The value is asked for at each run, not frozen at compile time.
            case ProgramConstant: *++top = t->constant->GetValue(); break;
            case ProgramIndependent: *++top = x; break;
            case ProgramCalculation: {
                double v = 0.0;
                // A token with no calculation set pushes 0 and does not fail.
                if (t->calculation) {
                    if (t->index == kCalcInlineIndex) {
                        char inner = 1;
                        // The counter is shared by all nested runs on this thread. At a depth of
                        // 32 the inner value counts as failed instead of being evaluated, which
                        // ends a cycle.
                        if (gInlineDepth >= kMaxInlineDepth) {
                            inner = 0;
                        } else {
                            ++gInlineDepth;
                            v = t->calculation->EvaluateInline(x, &inner);
                            --gInlineDepth;
                        }
                        if (!inner) {
                            *++top = v;
                            *ok = 0;
                            return v;
                        }
                    } else {
                        v = t->calculation->GetVariableNumber(t->index);
                    }
                }
                *++top = v;
                break;
            }
            // Plus, minus and times never report failure, so they are done in place without a call
            // or an ok test.
            case CalcPlus:
                top[-1] += top[0];
                --top;
                break;
            case CalcMinus:
                top[-1] -= top[0];
                --top;
                break;
            case CalcTimes:
                top[-1] *= top[0];
                --top;
                break;
            default:
                top = ApplyFunction(t->kind, top, angleUnit_, ok);
                // ApplyFunction sets ok back to 1 on each call, so going on after a failure could
                // lose it. 1 / 0 + 5 therefore returns 2^52, and the 5 is not added.
                if (!*ok) return *top;
                break;
        }
    }
    return *top;
}

// ---------------------------------------------------------------- compilation

namespace {

constexpr int kMaxBuildStack = 4 * kMaxProgramTokens;

int OperatorCode(uint8_t kind) {
    switch (kind) {
        case CalcTokenPlus: return CalcPlus;
        case CalcTokenMinus: return CalcMinus;
        case CalcTokenTimes: return CalcTimes;
        case CalcTokenDivide: return CalcDivide;
        case CalcTokenPower: return CalcPower;
        case CalcTokenGreater: return CalcGreater;
        case CalcTokenLess: return CalcLess;
        default: return 0;
    }
}

}  // namespace

// The stack here holds tokens, not values: operands and plain operators are appended as they come,
// so what is left at the end is the program itself. The postfix sequence 2, 3, plus becomes those
// three tokens and an end token. Returns 0 on success; a failure returns 1 and leaves program
// empty.
int CompileFormula(const CalcSyntax& syntax, const WString& postfix, CalcCompileHost& host,
                   std::vector<ProgramToken>& program, WString& message, bool* usesIndependent) {
    program.clear();
    message.Empty();
    if (usesIndependent) *usesIndependent = false;

    std::vector<ProgramToken> stack;
    stack.reserve(64);
    bool usesX = false, usesInput = false;
    int outputs = 0;  // transform outputs recorded in this compilation
    WString text, after;
    uint8_t kind = 0, nextKind = 0;

    for (const char16_t* p = postfix.c_str();;) {
        const char16_t* next = syntax.NextToken(p, kind, text);
        if (kind == CalcTokenEnd) break;
        if (static_cast<int>(stack.size()) >= kMaxBuildStack) return 1;

        switch (kind) {
            case CalcTokenOpen: {  // a wrapped data argument begins
                ProgramToken mark;
                mark.kind = ProgramGroupMark;
                stack.push_back(mark);
                break;
            }
            case CalcTokenClose: {  // ... and ends: it becomes a data set of its own
                size_t mark = stack.size();
                while (mark > 0 && stack[mark - 1].kind != ProgramGroupMark) --mark;
                if (mark == 0) return 1;
                std::vector<ProgramToken> group(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
                stack.resize(mark - 1);
                // A lone input is already a data set and needs no new one.
                if (group.size() == 1 && group[0].kind == ProgramDataInput) {
                    stack.push_back(group[0]);
                    break;
                }
                group.push_back(ProgramToken());
                if (CheckProgram(group.data()) < 0) return 1;
                // A data set needs samples: the independent variable has none.
                for (const ProgramToken& t : group)
                    if (t.kind == ProgramIndependent) return 1;
                // Groups and data functions draw on the same limit of outputs.
                if (++outputs > kMaxTransformOutputs) return 1;
                const int input = host.BuildGroup(group.data(), message);
                if (input < 10 || input >= 10 + kMaxTransformOutputs) return 1;
                stack.push_back(ProgramToken::Input(input));
                usesInput = true;
                break;
            }
            case CalcTokenNumber: {
                double value;
                // A number token that starts with a letter names a constant, and only the codes
                // for pi and e are accepted.
                if (IsAlphaChar(text.GetAt(0))) {
                    const int code = CalcSyntax::LookupFunction(text);
                    if (code >= 301 && code <= 303)
                        value = kCalcPi;
                    else if (code == CalcE)
                        value = kCalcE;
                    else
                        return 1;
                } else {
                    value = syntax.NumberValue(text);
                }
                // A negated number is folded into a negative constant.
                const char16_t* afterNeg = syntax.NextToken(next, nextKind, after);
                // Folding matters for data functions, whose constants must be plain number tokens:
                // 2 followed by a negation becomes the single token -2. One negation is folded; a
                // second stays an operator.
                if (nextKind == CalcTokenFunction && CalcSyntax::LookupFunction(after) == CalcNeg) {
                    value = -value;
                    next = afterNeg;
                }
                stack.push_back(ProgramToken::Number(value));
                break;
            }
            case CalcTokenVariable: {
                ProgramToken token;
                CalcCompileHost::VariableUse use = host.ResolveVariable(text, token);
                // A bracketed name that the formula left open was closed in the postfix text.
                if (use == CalcCompileHost::Unbound && text.GetLength() > 1 && text.GetAt(0) == u'[' &&
                    text.GetAt(text.GetLength() - 1) == u']') {
                    // Retries [abc] as [abc with a fresh token, since the first attempt may have
                    // written to it.
                    WString open = text.Left(text.GetLength() - 1);
                    token = ProgramToken();
                    use = host.ResolveVariable(open, token);
                }
                if (use == CalcCompileHost::Unbound) return 1;
                if (use == CalcCompileHost::AddNothing) break;
                switch (token.kind) {
                    case ProgramDataInput:
                        if (token.index < 0 || token.index >= 10) return 1;
                        usesInput = true;
                        break;
                    case ProgramIndependent: usesX = true; break;
                    case ProgramConstant:
                        if (!token.constant) return 1;
                        break;
                    case ProgramNumber:
                    case ProgramCalculation: break;
                    default: return 1;
                }
                stack.push_back(token);
                break;
            }
            case CalcTokenFunction:
            case CalcTokenPlus:
            case CalcTokenMinus:
            case CalcTokenTimes:
            case CalcTokenDivide:
            case CalcTokenPower:
            case CalcTokenGreater:
            case CalcTokenLess: {
                const int code = kind == CalcTokenFunction ? CalcSyntax::LookupFunction(text) : OperatorCode(kind);
                if (code == 0) return 1;
                if (!IsDataFunction(code)) {
                    if (ProgramOperandCount(code) < 0) return 1;
                    stack.push_back(ProgramToken::Code(code));
                    break;
                }
                // A data function: its data argument on top, its number constants below it.
                uint8_t kinds[18];
                // The arity counts the data argument, so one less remains for the number
                // constants.
                const int arity = FunctionArity(code, kinds);
                const int constantCount = arity - 1;
                if (constantCount < 0 || static_cast<int>(stack.size()) < arity) return 1;
                // The data argument must already be a single input, either a direct one or a data
                // set built earlier.
                if (stack.back().kind != ProgramDataInput) return 1;
                const int dataInput = stack.back().index;
                stack.pop_back();
                double constants[17];
                // Popping runs backwards to restore the written order: for 5, 7, data the 7 goes
                // to constants[1] and the 5 to constants[0].
                for (int i = constantCount - 1; i >= 0; --i) {
                    if (stack.back().kind != ProgramNumber) return 1;
                    constants[i] = stack.back().number;
                    stack.pop_back();
                }
                if (++outputs > kMaxTransformOutputs) return 1;
                const int input = host.BuildFunction(code, constants, constantCount, dataInput, message);
                if (input < 10 || input >= 10 + kMaxTransformOutputs) return 1;
                // The call and its arguments shrink to one input token, which can in turn be the
                // data argument of another function.
                stack.push_back(ProgramToken::Input(input));
                usesInput = true;
                break;
            }
            default: return 1;
        }
        p = next;
    }

    for (const ProgramToken& t : stack)
        if (t.kind == ProgramGroupMark) return 1;
    stack.push_back(ProgramToken());
    if (CheckProgram(stack.data()) < 0) return 1;
    // Evaluated at x, a measured input has no value; per sample, x has none.
    if (usesX && usesInput) return 1;
    program = std::move(stack);
    if (usesIndependent) *usesIndependent = usesX;
    return 0;
}
