// The calculator language: the keyword table, the scanner, the infix-to-postfix parser with its checks
// and messages, the compiler to a token program, and the evaluators.
#include "fw/measurement/calc_language.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "measurement_state.h"
#include "platform/text.h"

namespace fw {

using namespace texts;

namespace {

// LookupFunction walks this table until the entry with code 0, so that entry must stay last.
// Keywords are compared with a lower-cased name, so they must be written in lower case. The
// operators are listed too, because the compiler finds "+" or ">" in the postfix text by the same
// lookup. Codes need not be in order.
const LoggerFunction kTable[kLoggerFunctionCount] = {
    {1, u"+", 0},
    {2, u"-", 0},
    {3, u"*", 0},
    {4, u"/", 0},
    {5, u"^", 0},
    {10, u"sin", 0},
    {11, u"cos", 0},
    {12, u"tan", 0},
    {13, u"exp", 0},
    {14, u"ln", 0},
    {15, u"log", 0},
    {16, u"sqrt", 0},
    {17, u"pow", 0},
    {18, u"abs", 0},
    {19, u"neg", 0},
    {20, u"arcsin", 0},
    {21, u"arccos", 0},
    {22, u"arctan", 0},
    {101, u"min", 0},
    {102, u"max", 0},
    {103, u"avg", 0},
    {104, u"stddev", 0},
    {105, u"count", 0},
    {106, u"sum", 0},
    {201, u"integral", 0},
    {202, u"derivative", 0},
    {203, u"smooth", 0},
    {204, u"timeof", 0},
    {205, u"last", 0},
    {206, u"period", 0},
    {207, u"amplitude", 0},
    {208, u"limit", 0},
    {209, u"filter", 0},
    {210, u"random", 0},
    {301, u"pi", 0},
    {302, u"\u03c0", 0},
    {304, u"e", 0},
    {211, u"peakamp", 0},
    {212, u"inrange", 0},
    {213, u"mod", 0},
    {214, u"chgfilter", 0},
    {215, u"timefilter", 0},
    {216, u"first", 0},
    {217, u"avgfilter", 0},
    {223, u"outputswitch", 0},
    {218, u"and", 0},
    {219, u"or", 0},
    {220, u"not", 0},
    {221, u">", 0},
    {222, u"<", 0},
    {224, u"outputvolume", 0},
    {226, u"outputstate", 0},
    {225, u"outputfreq", 0},
    {227, u"xy", 0},
    {0, u"", 0},
};

constexpr float kPi = 3.14159274f;
constexpr double kPiDouble = 3.14159265358979323846;
constexpr float kE = 2.71828183f;
// Stands in for a zero divisor: 1/0 gives 1/1.1920929e-7, about 8.39 million, together with an
// error code.
constexpr float kSingular = 1.1920929e-7f;
// Stands in for an argument that a function cannot take, such as the zero or negative argument of
// a logarithm.
constexpr double kTiny = 2.220446e-16;
constexpr double kDegree = 0.017453292;

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsNameChar(char16_t c) { return platform::IsAlpha(c) || platform::IsDigit(c); }

// A name or data reference as looked up: without its brackets.
std::u16string LookupText(const std::u16string& token) {
    // Drops brackets wherever they stand, so "[Force]" becomes "Force". A name starting with "@"
    // keeps that sign.
    std::u16string out;
    for (char16_t ch : token)
        if (ch != u'[' && ch != u']') out.push_back(ch);
    return out;
}

}  // namespace

// The table carries no length for the caller; the entry with code 0 marks its end.
const LoggerFunction* LoggerFunctionTable() { return kTable; }

namespace {
// A number or named constant token's value: pi for every pi code, e, or the decimal text.
float ConstantValue(const std::u16string& token, char16_t decimal) {
    // The named constants have to be recognised first, since strtod would read "pi" or "e" as 0.
    const int32_t code = LookupFunction(token);
    if (code >= 301 && code <= 303) return kPi;
    if (code == 304) return kE;
    std::string ascii;
    // A number token holds digits, the decimal mark, exponent letters and "-", so narrowing to
    // char loses nothing. With a comma as decimal mark "3,5" becomes "3.5" for strtod.
    for (char16_t ch : token) ascii.push_back(ch == decimal ? '.' : char(ch));
    return float(std::strtod(ascii.c_str(), nullptr));
}
}  // namespace

// Scans one token from p and returns the position behind it, or null with kTokenEnd when nothing
// but spaces is left. The parser uses it on the formula, the compiler and EvaluateConstant on the
// postfix text, so whatever the parser writes must scan back to the same tokens.
const char16_t* NextToken(const char16_t* p, int& kind, std::u16string& token, char16_t decimal) {
    token.clear();
    kind = kTokenEnd;
    if (!p) return nullptr;
    while (*p && platform::IsSpace(*p)) ++p;
    if (!*p) return nullptr;
    bool tooLong = false;
    // Characters past the limit are dropped while the scan goes on to the token's end. The kind is
    // replaced by kTokenTooLong after the branches, so it overrides whatever they chose.
    auto add = [&](char16_t c) {
        if (token.size() >= kMaxTokenChars)
            tooLong = true;
        else
            token.push_back(c);
    };
    const char16_t c = *p;
    if (IsAsciiDigit(c) || c == decimal) {
        kind = kTokenNumber;
        int points = 0, exponents = 0;
        for (; *p; ++p) {
            const char16_t d = *p;
            if (IsAsciiDigit(d)) {
                add(d);
            } else if (d == decimal) {
                // The kind changes only while it is still kTokenNumber, so the first fault found
                // is the one reported. Scanning continues, which lets the message show the whole
                // text, such as "1.2.3".
                if (++points > 1 && kind == kTokenNumber) kind = kTokenTwoPoints;
                add(d);
            } else if (d == u'E' || d == u'e') {
                if (++exponents > 1 && kind == kTokenNumber) kind = kTokenIllegal;
                add(d);
                // A minus directly behind the exponent letter belongs to the number: "1e-3" is one
                // token, not a subtraction.
                if (p[1] == u'-') add(*++p);
            } else {
                break;
            }
        }
    } else if (platform::IsAlpha(c)) {
        while (*p && IsNameChar(*p)) add(*p++);
        // The whole run of letters and digits is looked up at once: "sin" is a function, "pi"
        // counts as a number, and anything unknown, such as "pi2", is a name.
        const int32_t code = LookupFunction(token);
        kind = code == 0 ? kTokenName : (code >= 301 && code <= 304 ? kTokenNumber : kTokenFunction);
    } else if (c == u'[') {
        // A bracketed name takes everything up to the first "]", including spaces, parentheses and
        // operators, so "[Time (s)]" is one token. Without a closing bracket it runs to the end of
        // the text. The brackets stay in the token.
        while (*p) {
            add(*p);
            if (*p++ == u']') break;
        }
        kind = kTokenName;
    } else if (c == u'@') {
        add(*p++);
        while (*p && (IsNameChar(*p) || *p == decimal)) add(*p++);
        kind = kTokenName;
    } else {
        // The character is added before it is judged, so an illegal one can be named in the
        // message.
        add(*p++);
        switch (c) {
            case u'+': kind = kTokenPlus; break;
            case u'-': kind = kTokenMinus; break;
            case u'*': kind = kTokenTimes; break;
            case u'/': kind = kTokenDivide; break;
            case u'^': kind = kTokenPower; break;
            case u'>': kind = kTokenGreater; break;
            case u'<': kind = kTokenLess; break;
            case u'(': kind = kTokenOpen; break;
            case u')': kind = kTokenClose; break;
            case u',': kind = kTokenComma; break;
            default: kind = kTokenIllegal; break;
        }
    }
    if (tooLong) kind = kTokenTooLong;
    return p;
}

// Gives the code of a keyword or operator regardless of case, or 0 when it is unknown, empty or
// longer than 127 characters. Callers take 0 to mean "not a word of the language".
int32_t LookupFunction(std::u16string_view name) {
    if (name.size() > 127 || name.empty()) return 0;
    std::u16string lower(name);
    for (char16_t& ch : lower) {
        // ASCII and Greek capitals both lie 32 below their small letters, so U+03A0 becomes U+03C0
        // and a capital pi is found as well.
        if (ch >= u'A' && ch <= u'Z')
            ch = char16_t(ch + 32);
        else if (ch >= 0x391 && ch <= 0x3A9)
            ch = char16_t(ch + 32);  // Greek capitals
    }
    for (const LoggerFunction* f = kTable; f->code; ++f)
        if (lower == f->keyword) return f->code;
    return 0;
}

// Returns the number of arguments and fills that many entries of kinds; the rest stay untouched.
// Kind 3 marks an argument that the parser accepts only as a plain number. The parser's argument
// check, ProgramStackDepth and ApplyCode's popping all rest on this count, so a changed entry must
// match the evaluation of that code.
int ArgumentKinds(int32_t code, int kinds[4]) {
    auto set = [&](std::initializer_list<int> k) {
        int n = 0;
        for (int v : k) kinds[n++] = v;
        return n;
    };
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 17:
        case 213:
        case 218:
        case 219:
        case 221:
        case 222:
        case 223:
        case 225: return set({2, 2});
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 220:
        case 224: return set({2});
        case 101:
        case 102:
        case 103:
        case 104:
        case 105:
        case 106:
        case 201:
        case 204:
        case 216: return set({1});
        case 202:
        case 203:
        case 205:
        case 211:
        case 214:
        case 215:
        case 217: return set({3, 1});
        case 206:
        case 207: return set({3, 3, 3, 1});
        case 208:
        case 212: return set({3, 3, 2});
        case 209: return set({3, 3, 1});
        case 226: return set({2, 2, 2});
        case 227: return set({1, 1});
        // Covers random, which takes no arguments, as well as the constants and unknown codes.
        default: return 0;
    }
}

// A higher rank binds tighter. Greater and less share the rank of plus and minus, so 1+2>2 goes
// left to right and compares 3 with 2. Unary minus ranks above the power, so -2^2 is (-2)^2 = 4.
// Kinds that are not operators get 0.
int OperatorPrecedence(int kind) {
    switch (kind) {
        case kTokenPlus:
        case kTokenMinus:
        case kTokenGreater:
        case kTokenLess: return 1;
        case kTokenTimes:
        case kTokenDivide: return 2;
        case kTokenFunction: return 3;
        case kTokenPower: return 4;
        case kTokenNegate: return 5;
        default: return 0;
    }
}

// Lists the functions that have a keyword and an argument count but no case in ApplyCode, which
// would push 0 for them. The parser refuses them by this test, so a function that gains a case
// there must be taken out here.
bool IsUnevaluatedFunction(int32_t code) {
    return (code >= 101 && code <= 106) || code == 201 || code == 204 || code == 205 || code == 207 || code == 209 ||
           code == 211 || (code >= 214 && code <= 217);
}

// Puts the token in place of the first "%ls" by plain replacement, so a percent sign inside the
// token is not read as a format. With an empty token the text stays as it is.
WString FormatMessage(unsigned id, std::u16string_view token) {
    std::u16string text = GetUiText(id);
    const size_t at = text.find(u"%ls");
    if (at != std::u16string::npos && !token.empty()) text.replace(at, 3, token);
    return WString(text.c_str());
}

// The state is shared by every calculation, so the same seed repeats the sequence only if the
// random calls come in the same order.
void SeedCalculatorRandom(uint32_t seed) { Measurement().randomSeed = seed; }

namespace {
// A linear congruential generator whose unsigned arithmetic wraps at 2^32. Bits 16 to 30 form the
// result, 0 to 32767. From seed 0 the state becomes 2531011 and the first number is 38.
int NextRandom() {
    uint32_t& s = Measurement().randomSeed;
    s = s * 214013u + 2531011u;
    return int((s >> 16) & 0x7FFF);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Parser

struct CalcParser {
    // An operator, function or "(" waiting on the stack. The text is kept because it is what goes
    // to the postfix output.
    struct Entry {
        int kind;
        std::u16string text;
    };
    // One function call whose closing parenthesis has not come yet. It is pushed at the function's
    // name with depth 0; the call's own "(" makes the depth 1, and parentheses inside the
    // arguments raise it further. Commas and argument counting apply at depth 1.
    struct Frame {
        int depth = 0;
        int argsSeen = 0;
        int count = 0;
        int kinds[4] = {0, 0, 0, 0};
        bool expectArgument = false;
        int numberState = 0;  // 1 "-" or a number, 2 a number, 3 ")" or ","
    };

    // The parser writes straight into the calculation: its reference lists and its defined and
    // constant flags change while names are resolved, even if parsing fails later.
    LoggerCalculation& calc;
    WString& postfix;
    WString& message;
    std::vector<Entry> stack;
    // The characters the stack entries take up by Push's reckoning; Pop must give back exactly
    // what Push added.
    size_t stackChars = 0;
    std::vector<Frame> frames;
    std::u16string out;

    // Returns true because Run and Resolve report failure as true, which lets a caller set the
    // message and leave in one statement.
    bool Fail(unsigned id, std::u16string_view token = {}) {
        message = FormatMessage(id, token);
        return true;
    }
    // The limit counts characters, not entries: "(" costs 3 and "sin" costs 5. False means there
    // is no room, and nothing has been pushed.
    bool Push(int kind, const std::u16string& text) {
        const size_t cost = text.size() + 2;  // kind, text, terminator
        if (stackChars + cost > kOperatorStackChars) return false;
        stackChars += cost;
        stack.push_back({kind, text});
        return true;
    }
    // The stack must not be empty; the callers test that first.
    Entry Pop() {
        Entry e = std::move(stack.back());
        stack.pop_back();
        stackChars -= e.text.size() + 2;
        return e;
    }
    // The space keeps neighbours apart when the text is scanned again: "1 2 +" would otherwise
    // read as 12 and a plus.
    void Output(const std::u16string& text) {
        if (!out.empty()) out += u' ';
        out += text;
    }
    // A unary minus still carries the text "-", which would scan back as a subtraction taking two
    // values. Written as "neg" it is function 19 with one.
    void OutputTop() {
        Entry e = Pop();
        Output(e.kind == kTokenNegate ? std::u16string(u"neg") : e.text);
    }

    // True on failure.
    bool Resolve(const std::u16string& token);
    bool Run();
};

// Decides what a name stands for, in a fixed order: the time, a measurement of the calculation's
// own sensor, a sampled column, and last another formula. Anything that varies from sample to
// sample clears constant_.
bool CalcParser::Resolve(const std::u16string& token) {
    const std::u16string lookup = LookupText(token);
    const WString name(lookup.c_str());
    if (lookup == u"Time (s)") {
        calc.constant_ = 0;
        return false;
    }
    // With a sensor set, columns and formulas are not considered. An id is listed once, and its
    // place in the list later gives the row column that the compiler uses.
    if (calc.sensor_) {
        uint32_t id = 0;
        if (calc.sensor_->FindMeasurement(name, id) &&
            std::find(calc.measurementIds_.begin(), calc.measurementIds_.end(), id) == calc.measurementIds_.end())
            calc.measurementIds_.push_back(id);
        calc.constant_ = 0;
        return false;
    }
    LoggerDataSource* source = LoggerDataSource::FindByLabel(name);
    if (source && source->IsSampled()) {
        // A column that is this formula, or reads it, would evaluate itself without end.
        auto* other = dynamic_cast<LoggerCalculation*>(source);
        if (other == &calc || (other && other->DependsOn(&calc))) return Fail(kTextThisFormulaReferencesItself, lookup);
        auto& sources = calc.referencedSources_;
        if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
        calc.constant_ = 0;
        return false;
    }
    // Whatever is not a column is taken as a formula's name, so an unknown name may create one.
    LoggerCalculation* r = calc.FindOrCreateFormula(name);
    if (r == &calc) return Fail(kTextThisFormulaReferencesItself, lookup);
    // An undefined or failed formula does not stop the parse: the message is set and defined_
    // cleared, but the postfix is still produced. A later failure replaces the message.
    if (!r->defined_ || r->failed_) {
        message = FormatMessage(kTextPleaseDefineTheVariable, lookup);
        calc.defined_ = 0;
    }
    if (!r->constant_) calc.constant_ = 0;
    auto& formulas = calc.referencedFormulas_;
    if (std::find(formulas.begin(), formulas.end(), r) == formulas.end()) formulas.push_back(r);
    // Catches the longer loop, where this formula reads one that itself depends on this one. The
    // list already holds r when this fails.
    if (r->DependsOn(&calc)) return Fail(kTextThisFormulaReferencesItself, lookup);
    return false;
}

// Turns infix into postfix with an operator stack. Each round fetches a token, checks it against
// the one before, checks the arguments of the innermost call, then outputs or stacks it. With
// 2+3*4 the "*" outranks the waiting "+", which gives "2 3 4 * +". The postfix is set only on
// success.
bool CalcParser::Run() {
    const WString& expression = calc.expression_;
    if (expression.IsEmpty()) return Fail(kTextThisCalculationHasNo);
    const char16_t decimal = calc.Decimal();
    const char16_t* pos = expression.c_str();
    // kTokenEnd as the previous kind means that nothing has been read yet.
    int prev = kTokenEnd;
    std::u16string prevText;
    bool pending = false;
    int kind = kTokenEnd;
    std::u16string token;
    for (;;) {
        // At the end NextToken returns null; pos keeps its place and the kind becomes kTokenEnd,
        // which the checks below treat like any other token.
        if (!pending) {
            const char16_t* next = NextToken(pos, kind, token, decimal);
            if (next)
                pos = next;
            else
                kind = kTokenEnd;
        }
        pending = false;
        if (kind == kTokenTooLong) return Fail(kTextCompilationFailed);
        if (kind == kTokenTwoPoints) return Fail(kTextThereAreTwoDecimal, token);
        if (kind == kTokenIllegal) return Fail(kTextIsAnIllegalCharacter, token);
        if (kind > 127) {
            WString m;
            m.Format(GetUiText(kTextUnknownTokenNumber), short(kind));
            message = m;
            return true;
        }

        // A function counts as an operand because a value starts with it, so 2sin(x) multiplies.
        const bool operand = kind == kTokenNumber || kind == kTokenFunction || kind == kTokenName;
        // The range test needs the kinds from kTokenPlus to kTokenPower to stay next to each other
        // in their enum, with no other kind between them.
        const bool binary = (kind >= kTokenPlus && kind <= kTokenPower) || kind == kTokenGreater || kind == kTokenLess;
        const bool follows = binary || kind == kTokenComma || kind == kTokenClose || kind == kTokenEnd;
        // Set when two values meet without an operator. For 2(3) the "(" is held back, "*" is
        // handled in this round, and the next round takes the "(" with "*" as its predecessor.
        bool times = false;
        switch (prev) {
            case kTokenClose:  // (1+2)(3+4) multiplies too
            case kTokenNumber:
                if (operand || kind == kTokenOpen)
                    times = true;
                else if (!follows)
                    return Fail(kTextIsInvalidInThis, token);
                break;
            // Unlike a number, a name before "(" is not multiplied: it reads as a call of a
            // function that does not exist, and the message names it.
            case kTokenName:
                if (operand)
                    times = true;
                else if (kind == kTokenOpen)
                    return Fail(kTextTheFunctionIsNot, prevText);
                else if (!follows)
                    return Fail(kTextIsInvalidInThis, token);
                break;
            // The parentheses are required even without arguments, as in random(); "sin x" is
            // refused.
            case kTokenFunction:
                if (kind == kTokenEnd) return Fail(kTextAIsRequiredHere);
                if (kind != kTokenOpen) return Fail(kTextIsInvalidInThis, token);
                break;
            // A value is expected here, so a minus is a sign: in 5--3 the second one becomes
            // kTokenNegate. An empty "()" passes for the sake of random(); for sin() the argument
            // count refuses it at the ")".
            default:  // start, "(", an operator, "," or unary minus
                if (kind == kTokenMinus) {
                    kind = kTokenNegate;
                } else if (kind == kTokenClose && prev == kTokenOpen) {
                } else if (kind == kTokenEnd) {
                    // The text held nothing but spaces; this fails with the message left empty.
                    if (prev == kTokenEnd) return true;
                    return Fail(prev == kTokenOpen ? kTextThisFormulaIsMissing35 : kTextThisFormulaIsIncomplete);
                } else if (!operand && kind != kTokenOpen) {
                    return Fail(kTextIsInvalidInThis, token);
                }
                break;
        }
        if (times) {
            // The token waits while the implied "*" goes first.
            pending = true;
        }
        const int current = times ? int(kTokenTimes) : kind;
        const std::u16string currentText = times ? std::u16string(u"*") : token;

        // Arguments of the innermost call: counting, and kind-3 arguments that must be plain numbers.
        if (!frames.empty() && frames.back().depth == 1) {
            Frame& f = frames.back();
            // The first token behind "(" or "," starts an argument. A ")" does not, so an empty
            // pair counts none.
            if (f.expectArgument && current != kTokenClose) {
                f.expectArgument = false;
                ++f.argsSeen;
                if (f.argsSeen <= f.count && f.kinds[f.argsSeen - 1] == 3) f.numberState = 1;
            }
            // Traces a plain-number argument: in derivative(5, [v]) the 5 moves the state from 1
            // to 3 and the comma clears it. In derivative(2+3, [v]) the "+" arrives in state 3 and
            // is refused.
            if (f.numberState) {
                bool ok = false;
                if (f.numberState == 1 && current == kTokenNegate)
                    f.numberState = 2, ok = true;
                else if (f.numberState <= 2 && current == kTokenNumber)
                    f.numberState = 3, ok = true;
                else if (f.numberState == 3 && (current == kTokenClose || current == kTokenComma))
                    f.numberState = 0, ok = true;
                if (!ok) return Fail(kTextThisFunctionRequiresA);
            }
        }

        switch (current) {
            case kTokenEnd:
                while (!stack.empty()) {
                    // An opening parenthesis still on the stack at the end was not closed.
                    if (stack.back().kind == kTokenOpen) return Fail(kTextThisFormulaIsMissing35);
                    OutputTop();
                }
                postfix = WString(out.c_str());
                return false;
            case kTokenOpen:
                if (!Push(kTokenOpen, currentText)) return Fail(kTextCompilationFailed);
                // The first "(" after a function's name opens its argument list; deeper ones only
                // group.
                if (!frames.empty() && ++frames.back().depth == 1) frames.back().expectArgument = true;
                break;
            // Writes out the operators back to the matching "(" and drops that. The function below
            // it stays stacked until a later token or the end takes it off: sin(2)+1 gives "2 sin
            // 1 +".
            case kTokenClose: {
                while (!stack.empty() && stack.back().kind != kTokenOpen) OutputTop();
                if (stack.empty()) return Fail(kTextThisFormulaIsMissing);
                Pop();
                // Depth 0 means that the call itself has closed, so the count is final: sin(1,2)
                // has seen 2 arguments where 1 is due.
                if (!frames.empty() && --frames.back().depth == 0) {
                    if (frames.back().argsSeen != frames.back().count) return Fail(kTextWrongNumberOfArguments);
                    frames.pop_back();
                }
                break;
            }
            case kTokenComma:
                // A comma must stand directly in a call; one inside grouping parentheses, at depth
                // 2, is refused.
                if (frames.empty() || frames.back().depth != 1) return Fail(kTextIsInvalidInThis, currentText);
                while (!stack.empty() && stack.back().kind != kTokenOpen) OutputTop();
                frames.back().expectArgument = true;
                break;
            case kTokenNumber: Output(currentText); break;
            case kTokenName:
                if (Resolve(currentText)) return true;
                Output(currentText);
                break;
            case kTokenFunction: {
                const int32_t code = LookupFunction(currentText);
                // A function of the language that this unit does not evaluate: refused where it stands rather
                // than reported complete with the value of its argument.
                if (IsUnevaluatedFunction(code)) return Fail(kTextIsInvalidInThis, currentText);
                // A call's frame goes at its ")", so this limits how deeply calls are nested, not
                // how many a formula has.
                if (int(frames.size()) >= kMaxFunctionFrames) return Fail(kTextCompilationFailed);
                Frame f;
                f.count = ArgumentKinds(code, f.kinds);
                frames.push_back(f);
                if (!Push(kTokenFunction, currentText)) return Fail(kTextCompilationFailed);
                break;
            }
            default: {  // binary operators and unary minus
                const int p = OperatorPrecedence(current);
                // Equal ranks leave the stack first, so operators group from the left: 2^3^2 is
                // (2^3)^2 = 64. Two unary minuses are the exception: the first has no value yet,
                // and --3 must become "3 neg neg".
                while (!stack.empty() && stack.back().kind != kTokenOpen &&
                       OperatorPrecedence(stack.back().kind) >= p &&
                       !(stack.back().kind == kTokenNegate && current == kTokenNegate))
                    OutputTop();
                if (!Push(current, currentText)) return Fail(kTextCompilationFailed);
                break;
            }
        }
        // After an implied "*" this records the "*", so the waiting token is checked as an operand
        // behind an operator.
        prev = current;
        prevText = currentText;
    }
}

// Returns true on failure. Both flags start at 1 and are only cleared while names are resolved, so
// the resets must come before Run. Success alone does not mean the formula can be used: with an
// undefined variable this returns false, but the message is set and defined_ is 0.
bool Parse(LoggerCalculation& calc, WString& postfix, WString& message) {
    calc.referencedFormulas_.clear();
    calc.referencedSources_.clear();
    calc.measurementIds_.clear();
    calc.defined_ = 1;
    calc.constant_ = 1;
    postfix.Empty();
    message.Empty();
    CalcParser parser{calc, postfix, message, {}, 0, {}, {}};
    return parser.Run();
}

// ---------------------------------------------------------------------------------------------------
// Evaluation

struct CalcEval {
    // 1 means degrees; any other value leaves angles in radians.
    int32_t angleMode;
    // The row's first value, which derivative, smooth and period use as the time of the sample.
    float x;
    // The output functions act on the outputs only when this is set; they return their value
    // either way.
    bool armed;
};

namespace {

// NaN counts as true, since it compares unequal to 0.
bool Truth(float v) { return v != 0.0f; }

// Pops the token's arguments from `stack` (depth values) and pushes its result.
void ApplyCode(CalcToken& token, float* stack, int& depth, const CalcEval& ctx, int32_t* error, float* xOut) {
    // The stack must hold at least as many values as the code takes. Compiled programs are checked
    // for this beforehand by ProgramStackDepth; EvaluateConstant tests it before each call.
    int kinds[4];
    const int n = ArgumentKinds(int32_t(token.type), kinds);
    // The values lie in the order they were written, so a is the first argument. Those the
    // function does not have read as 0.
    float a = n > 0 ? stack[depth - n] : 0, b = n > 1 ? stack[depth - n + 1] : 0;
    float c = n > 2 ? stack[depth - n + 2] : 0, d = n > 3 ? stack[depth - n + 3] : 0;
    depth -= n;
    const bool degrees = ctx.angleMode == 1;
    double r = 0;
    // Codes 1 and 2 report an argument that could not be used as given, while r holds a substitute
    // result. Code 4 means that there is no value yet.
    int32_t err = 0;
    auto radians = [&](double v) { return degrees ? v * kDegree : v; };
    switch (token.type) {
        case 1: r = double(a) + b; break;
        case 2: r = double(a) - b; break;
        case 3: r = double(a) * b; break;
        case 4:
            // 0/0 is 0 without an error. Any other number over 0 is divided by kSingular, so the
            // sign is kept: 3/0 gives 25165824 with code 2.
            if (b == 0) {
                if (a == 0) {
                    r = 0;
                    break;
                }
                b = kSingular;
                err = 2;
            }
            r = double(a) / b;
            break;
        case 5:
        case 17: {
            double base = a;
            // Zero to a negative power would be infinite; with the tiny base 0^-1 gives about
            // 4.5e15 and code 1.
            if (a == 0 && b < 0) base = kTiny, err = 1;
            // A float squared is exact in double: the same value as pow, without its cost.
            r = b == 2.0f ? base * base : std::pow(base, double(b));
            break;
        }
        case 10: r = std::sin(radians(a)); break;
        case 11: r = std::cos(radians(a)); break;
        case 12: {
            double angle = radians(a);
            if (std::cos(angle) == 0.0) angle -= kTiny, err = 2;
            r = std::tan(angle);
            break;
        }
        case 13: r = std::exp(double(a)); break;
        case 14:
        case 15: {
            double v = a;
            // Zero and negatives share one result: ln(0) and ln(-5) both give about -36.04 with
            // code 2.
            if (v <= 0) v = kTiny, err = 2;
            r = token.type == 14 ? std::log(v) : std::log10(v);
            break;
        }
        case 16:
            // sqrt(0) is a value like any other; only negatives are refused.
            if (a >= 0)
                r = std::sqrt(double(a));
            else
                r = 0, err = 1;
            break;
        case 18: r = std::fabs(a); break;
        case 19: r = -a; break;
        case 20:
        case 21:
            if (a < -1 || a > 1) {
                r = 0, err = 1;
            } else {
                r = token.type == 20 ? std::asin(double(a)) : std::acos(double(a));
                if (degrees) r = r * 180.0 / kPiDouble;
            }
            break;
        case 22:
            r = std::atan2(double(a), 1.0);
            if (degrees) r = r * 180.0 / kPiDouble;
            break;
        // The arguments are low, high, value: limit(0, 10, 12) gives 10. The upper bound is tested
        // first, so it wins if the two are swapped.
        case 208: r = c > b ? b : (c < a ? a : c); break;
        // Both ends belong to the range.
        case 212: r = (a <= c && c <= b) ? 1 : 0; break;
        case 213: {
            double m = b;
            if (b == 0) m = kTiny, err = 2;
            // The result takes the sign of the first argument: mod(-7, 3) is -1.
            r = std::fmod(double(a), m);
            break;
        }
        case 218: r = Truth(a) && Truth(b); break;
        case 219: r = Truth(a) || Truth(b); break;
        case 220: r = !Truth(a); break;
        case 221: r = a > b; break;
        case 222: r = a < b; break;
        // Both 0 and 1 can occur, since the largest number drawn is 32767.
        case 210: r = NextRandom() / 32767.0; break;
        case 227:
            // The result is the second argument; the first goes out separately as the x of the
            // point.
            r = b;
            if (xOut) *xOut = a;
            break;
        case 202:
        case 203: {  // derivative, smooth: (n, v) over a history of n - 1 pairs
            // With 3 points the first two samples fill the history and give 0 with code 4. Values
            // 0, 1, 4 at times 0, 1, 2 then give a derivative of (4-0)/(2-0) = 2 and a smoothed
            // value of 5/3.
            const int window = std::clamp(int(a), 2, 64);
            auto& h = token.history;
            const float x = ctx.x;
            if (int(h.size() / 2) < window - 1) {
                h.push_back(x);
                h.push_back(b);
                r = 0, err = 4;
                break;
            }
            const float x0 = h[0], v0 = h[1];
            if (token.type == 203) {
                double sum = b;
                for (size_t i = 1; i < h.size(); i += 2) sum += h[i];
                r = sum / window;
            } else if (window > 4) {
                // Above 4 points the slope is that of the least-squares line. The deviations from
                // the mean time add up to 0, so the mean of the values need not be subtracted.
                double mean = x;
                for (size_t i = 0; i < h.size(); i += 2) mean += h[i];
                mean /= window;
                double num = (x - mean) * b, den = (x - mean) * (x - mean);
                for (size_t i = 0; i < h.size(); i += 2) {
                    num += (h[i] - mean) * h[i + 1];
                    den += (h[i] - mean) * (h[i] - mean);
                }
                if (den == 0) den = kSingular, err = 2;
                r = num / den;
            } else {
                double dx = double(x) - x0;
                if (dx == 0) dx = kSingular, err = 2;
                r = (double(b) - v0) / dx;
            }
            // The result belongs to the middle of the window: with times 0 to 2 it is reported at
            // 1.
            if (xOut) *xOut = float((double(x) + x0) / 2);
            // The oldest pair makes room for the newest, so the history keeps its length.
            // Evaluating one sample twice would store it twice and shift the later results.
            h.erase(h.begin(), h.begin() + 2);
            h.push_back(x);
            h.push_back(b);
            break;
        }
        case 206: {  // period (p, q, t, v)
            // The history's slots are: 0 the start of the current span, 1 and 2 the upper and
            // lower thresholds, 3 and 4 the highest and lowest value of the span, 5 the value at
            // the last threshold passed, 6 the time of the last rise.
            auto& h = token.history;
            const float x = ctx.x, v = d, t = c;
            if (h.size() != 7) h = {0, 0, 0, v, v, FLT_MAX, 0};
            h[3] = std::max(h[3], v);
            h[4] = std::min(h[4], v);
            // After t the thresholds are set from the span just ended, and a new one starts. With
            // extremes 10 and 0 and p = q = 20 they are 8 and 2.
            if (x - h[0] >= t) {
                const float span = h[3] - h[4];
                h[1] = h[3] - span * a * 0.01f;
                h[2] = h[4] + span * b * 0.01f;
                h[3] = h[4] = v;
                h[0] = x;
            }
            r = 0, err = 4;
            if (x >= t) {
                // The signal has to fall below the lower threshold before a rise to the upper one
                // counts, so noise around one level gives no extra periods. Slot 5 starts at
                // FLT_MAX and thus waits for a fall. Rises at 3.0 and 5.5 give 2.5; the first rise
                // only stores its time.
                if (h[5] > h[2]) {
                    if (v < h[2]) h[5] = v;
                } else if (v >= h[1]) {
                    if (h[6] >= t) r = double(x) - h[6], err = 0;
                    h[6] = x;
                    h[5] = v;
                }
            }
            break;
        }
        case 223: {  // outputswitch (n, v)
            r = b;
            MeasurementOutputs* o = Hooks().outputs;
            if (ctx.armed && o) {
                // The present state is compared first, so an output is switched only when it
                // changes, not at every sample.
                const bool want = b != 0;
                const int channel = a == 2 ? 1 : 0;
                if (o->OutputRoute() == 3) {
                    if (want != o->IsAmplifierOutputOn()) o->SetAmplifierOutputOn(want);
                } else if (want != o->IsChannelOn(channel)) {
                    o->SetChannelOn(channel, want);
                }
            }
            break;
        }
        case 224: {  // outputvolume (v)
            MeasurementOutputs* o = Hooks().outputs;
            const bool amplifier = o && o->OutputRoute() == 3;
            // Negative values down to -10 are let through only for the amplifier with waveform 4;
            // otherwise the range is 0 to 10. On the other route 0 to 10 is scaled to 0 to 1, so 5
            // becomes 0.5.
            const float low = amplifier && o->AmplifierWaveform() == 4 ? -10.0f : 0.0f;
            const float v = std::clamp(a, low, 10.0f);
            r = v;
            if (ctx.armed && o) {
                if (amplifier)
                    o->SetAmplifierAmplitude(v);
                else
                    o->ApplyVolume(v * 0.1f);
            }
            break;
        }
        case 225: {  // outputfreq (n, f)
            // The cap of 5000 applies in every case, the floor of 60 only when a channel is really
            // driven. The result is the limited frequency: 20 stays 20 without arming and becomes
            // 60 on an armed channel.
            float f = std::min(b, 5000.0f);
            MeasurementOutputs* o = Hooks().outputs;
            if (ctx.armed && o) {
                if (o->OutputRoute() == 3) {
                    o->SetAmplifierFrequency(f);
                } else {
                    f = std::max(f, 60.0f);
                    o->SetChannelFrequency(a == 2 ? 1 : 0, f);
                }
            }
            r = f;
            break;
        }
        case 226: {  // outputstate (n, m, v)
            r = c;
            MeasurementOutputs* o = Hooks().outputs;
            if (ctx.armed && o) {
                // Any first argument other than 1 to 4 selects port 1, and any second one other
                // than 2 selects 1.
                const int port = (a == 1 || a == 2 || a == 3 || a == 4) ? int(a) : 1;
                o->SetDigitalOutput(port, b == 2 ? 2 : 1, c != 0);
            }
            break;
        }
        default: break;
    }
    stack[depth++] = float(r);
    if (err && error) *error = err;
}

}  // namespace

// The value stack a token program needs at most, or -1 when it would pop what is not there.
int ProgramStackDepth(const std::vector<CalcToken>& program) {
    // Runs the program on counts alone, using the argument counts that ApplyCode pops by. "1 2 +"
    // needs 2 places. Exactly one value must remain, so an empty program and "1 2" both give -1.
    int depth = 0, most = 0;
    for (const CalcToken& t : program) {
        if (t.type == kTypeInput || t.type == kTypeConstant || t.type == kTypeFormula) {
            ++depth;
        } else {
            int kinds[4];
            const int n = ArgumentKinds(int32_t(t.type), kinds);
            if (depth < n) return -1;
            depth = depth - n + 1;
        }
        most = std::max(most, depth);
    }
    return depth == 1 ? most : -1;
}

float EvaluateProgram(LoggerCalculation& calc, std::vector<CalcToken>& program, const float* row, int32_t* error,
                      float* xOut, bool armed) {
    // Pushes below are not checked against the size; CompileTokens has refused programs that need
    // more. The row must reach up to the calculation's maxInput_, with the time in place 0.
    float stack[kRowStackValues];
    int depth = 0;
    const CalcEval ctx{calc.angleMode(), row[0], armed};
    for (CalcToken& t : program) {
        switch (t.type) {
            case kTypeInput: stack[depth++] = row[t.value]; break;
            case kTypeConstant: stack[depth++] = std::bit_cast<float>(t.value); break;
            case kTypeFormula: {
                LoggerCalculation* f = t.formula;
                MeasurementState& m = Measurement();
                // A constant formula's value is taken ready-made. Others are evaluated on the same
                // row, with a shared counter that bounds the nesting; at 32 levels the time is
                // pushed instead. Their errors are ignored, and they cannot change the x of this
                // result.
                if (f->constant()) {
                    stack[depth++] = f->constantValue();
                } else if (m.evaluationDepth < 32) {
                    ++m.evaluationDepth;
                    int32_t ignored = 0;
                    stack[depth++] = f->Evaluate(row, &ignored, nullptr);
                    --m.evaluationDepth;
                } else {
                    stack[depth++] = row[0];
                }
                break;
            }
            default: {
                int32_t err = 0;
                ApplyCode(t, stack, depth, ctx, &err, xOut);
                // An error ends the evaluation with the substitute value, and the rest of the
                // program is skipped: 1/x+5 at x = 0 gives 8388608, without the 5.
                if (err) {
                    if (error) *error = err;
                    return stack[depth - 1];
                }
                break;
            }
        }
    }
    // An empty program, as a refused compilation leaves behind, yields the time.
    return depth ? stack[depth - 1] : row[0];
}

// Evaluates the postfix text directly, without a row or a compiled program. The time is 0 and
// nothing is armed, so the output functions give their value without touching an output. No depth
// check has been made beforehand, so the limits are tested here.
float EvaluateConstant(LoggerCalculation& calc, const WString& postfix) {
    float stack[kConstantStackValues];
    int depth = 0;
    const char16_t decimal = calc.Decimal();
    const CalcEval ctx{calc.angleMode(), 0, false};
    const char16_t* pos = postfix.c_str();
    int kind;
    std::u16string token;
    std::vector<CalcToken> scratch;
    while ((pos = NextToken(pos, kind, token, decimal)) != nullptr) {
        float value = 0;
        if (kind == kTokenOpen || kind == kTokenClose) continue;
        if (kind == kTokenNumber) {
            value = ConstantValue(token, decimal);
        } else if (kind == kTokenName) {
            const std::u16string lookup = LookupText(token);
            LoggerCalculation* found = nullptr;
            // The first formula of that name is kept if several match; without one the whole
            // result is 0.
            for (LoggerCalculation* f : LoggerCalculation::Formulas())
                if (f->GetName().View() == lookup) found = found ? found : f;
            if (!found) return 0;
            value = found->constantValue();
        } else {
            const int32_t code = LookupFunction(token);
            int kinds[4];
            const int n = ArgumentKinds(code, kinds);
            // With no arguments to pop, a function adds a value, so the room is tested as well as
            // the number of values present.
            if (code == 0 || depth < n || depth - n + 1 > kConstantStackValues) return depth ? stack[depth - 1] : 0;
            // A fresh token has an empty history, so derivative and smooth end here with 0 and
            // code 4.
            scratch.emplace_back();
            scratch.back().type = uint32_t(code);
            int32_t err = 0;
            ApplyCode(scratch.back(), stack, depth, ctx, &err, nullptr);
            if (err) return stack[depth - 1];
            continue;
        }
        if (depth >= kConstantStackValues) return stack[depth - 1];
        stack[depth++] = value;
    }
    return depth ? stack[depth - 1] : 0;
}

// ---------------------------------------------------------------------------------------------------
// Compiler

int CompileTokens(LoggerCalculation& calc, const WString& postfix, WString& message) {
    // Returns 0 on success and 1 on failure, where the message is set only for some causes. The
    // old inputs are released before the program and the flags are rebuilt.
    calc.ReleaseInputs();
    // Parsing listed the columns; the group is rebuilt from them below.
    calc.referencedSources_.clear();
    std::vector<CalcToken>& program = calc.program_;
    program.clear();
    calc.window_ = 0;
    calc.xColumn_ = 0;
    calc.xy_ = false;
    calc.drivesOutputs_ = 0;
    calc.maxInput_ = 0;
    bool angles = false, readsTime = false;
    // Counts derivative, smooth and xy. Each of them sets the x of the result, so a formula may
    // hold only one.
    int specials = 0;
    float lastConstant = 0;
    bool haveConstant = false;
    // The row columns of the last two inputs read, the newer one in place 1. In xy([a],[b]) they
    // are x and y when the function is reached.
    int inputs[2] = {-1, -1};
    const char16_t decimal = calc.Decimal();

    // Tokens come from our own postfix text; names were resolved by the parser.
    std::vector<std::pair<int, std::u16string>> tokens;
    {
        const char16_t* pos = postfix.c_str();
        int kind;
        std::u16string token;
        while ((pos = NextToken(pos, kind, token, decimal)) != nullptr) tokens.emplace_back(kind, token);
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto& [kind, token] = tokens[i];
        CalcToken t;
        if (kind == kTokenOpen || kind == kTokenClose) continue;
        if (kind == kTokenNumber) {
            float value = ConstantValue(token, decimal);
            // Folds a number followed by "neg" into one negative constant. That also gives the
            // sign to lastConstant, so a negative point count fails the range test below.
            if (i + 1 < tokens.size() && tokens[i + 1].first == kTokenFunction &&
                LookupFunction(tokens[i + 1].second) == 19) {
                value = -value;
                ++i;
            }
            t.type = kTypeConstant;
            t.value = std::bit_cast<uint32_t>(value);
            lastConstant = value;
            haveConstant = true;
        } else if (kind == kTokenName) {
            const std::u16string lookup = LookupText(token);
            const WString name(lookup.c_str());
            t.type = kTypeInput;
            if (lookup == u"Time (s)") {
                t.value = 0;
                readsTime = true;
            } else if (calc.sensor_) {
                uint32_t id = 0;
                t.value = 0;
                if (calc.sensor_->FindMeasurement(name, id)) {
                    auto& ids = calc.measurementIds_;
                    auto it = std::find(ids.begin(), ids.end(), id);
                    // The place in the list plus 1 is the row column, since column 0 is the time.
                    if (it != ids.end()) t.value = uint32_t(it - ids.begin()) + 1;
                }
            } else if (LoggerDataSource* s = LoggerDataSource::FindByLabel(name); s && s->IsSampled()) {
                auto& sources = calc.referencedSources_;
                auto it = std::find(sources.begin(), sources.end(), s);
                // Columns are numbered by first use: a formula reading b, a, b gets columns 1, 2,
                // 1.
                if (it == sources.end()) {
                    sources.push_back(s);
                    it = sources.end() - 1;
                }
                t.value = uint32_t(it - sources.begin()) + 1;
            } else {
                t.type = kTypeFormula;
                t.formula = calc.FindOrCreateFormula(name);
            }
            if (t.type == kTypeInput) {
                inputs[0] = inputs[1];
                inputs[1] = int(t.value);
                calc.maxInput_ = std::max(calc.maxInput_, t.value);
            }
        } else {
            const int32_t code = LookupFunction(token);
            // The operators arrive here as well and are found by their text, "+" as code 1.
            if (code == 0) return 1;
            t.type = uint32_t(code);
            if ((code >= 10 && code <= 12) || (code >= 20 && code <= 22)) angles = true;
            if (code >= 223 && code <= 226) calc.drivesOutputs_ = 1;
            if (code == 202 || code == 203 || code == 227) {
                if (++specials > 1) {
                    message = FormatMessage(kTextInvalidFunctionCombination, {});
                    return 1;
                }
            }
            if (code == 202 || code == 203) {
                // For derivative(5, [v]) the last constant is 5 and window_ becomes 4, the number
                // of earlier samples needed. Counts from 2 to 20 are accepted; without a constant
                // w is 0 and is refused.
                const float w = haveConstant ? lastConstant - 1 : 0;
                if (!(w >= 1 && w <= 19)) {
                    message = FormatMessage(kTextArgumentOutOfRange, {});
                    return 1;
                }
                calc.window_ = int32_t(w);
            }
            if (code == 227) {
                calc.xy_ = true;
                // Without an earlier input column the x falls back to column 0, the time.
                calc.xColumn_ = inputs[0] > 0 ? uint32_t(inputs[0]) : 0;
            }
        }
        program.push_back(std::move(t));
    }
    // Programs that would overflow the evaluator's stack are refused, not cut short.
    if (const int depth = ProgramStackDepth(program); depth < 0 || depth > kRowStackValues) {
        program.clear();
        return 1;
    }
    calc.defaultRange_.min = 0;
    // A formula using angle functions in degrees starts with a range up to 1000, any other with
    // 10.
    calc.defaultRange_.max = angles && calc.angleMode() == 1 ? 1000.0f : 10.0f;
    auto& sources = calc.referencedSources_;
    // A formula of time alone names no column that could supply samples, so the default data
    // source, if there is one, provides the rows.
    if (readsTime && sources.empty() && Hooks().defaultDataSource) {
        if (LoggerDataSource* d = Hooks().defaultDataSource()) sources.push_back(d);
    }
    // A single column is the input itself; several are joined in a group so that one row carries
    // them all.
    if (sources.size() == 1) {
        calc.input_ = sources[0];
    } else if (sources.size() > 1) {
        if (sources.size() > size_t(kMaxGroupMembers)) {
            message = FormatMessage(kTextTooManyVariables, {});
            program.clear();
            return 1;
        }
        auto* group = new DataSourceGroup(kMaxGroupMembers);
        // The members go in by the order of the list, from which the tokens' column numbers were
        // taken; another order would make them read the wrong column.
        for (LoggerDataSource* s : sources) group->SetMember(-2, s, 1, 0);
        calc.ownGroup_ = group;
        calc.input_ = group;
    }
    return 0;
}

}  // namespace fw
