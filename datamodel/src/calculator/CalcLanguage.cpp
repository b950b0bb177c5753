/*
 * Translates calculator formulas from infix notation into blank-separated postfix text, in a plain
 * or a localized notation. Parse drives the work: it pulls tokens from NextToken, checks each
 * against the one before, holds pending operators and parentheses on a TokenStack and follows open
 * function calls on a CallStack. Function names, argument counts and argument kinds come from one
 * constant table, which is copied on first use into a shared heap table for name lookup.
 * Translated names are cached per thread and read again when the language texts change.
 */
#include "datamodel/calculator/CalcLanguage.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/LanguageResources.h"
#include "VeltrixTexts.h"
#include "platform/locale.h"

namespace {

// One row of the function table. The length of args is the argument count and each digit is a
// kind, so "332" means three arguments of kinds 3, 3 and 2. A row with code 0 ends the table.
struct FunctionDef {
    int32_t code;
    const char16_t* name;
    // 0 means that there is no translated name; TranslatedFunctions skips such rows.
    unsigned localText;
    const char* args;  // argument kinds as digits, "" for none
};

// The tables name many texts: the module's names read best unqualified here.
using namespace veltrix_texts;

// Table order matters: names are matched in this order.
const FunctionDef kFunctions[kFunctionTableSize] = {
    {1, u"+", kTextSymbolPlus, "22"},
    {2, u"-", kTextSymbolMinus, "22"},
    {3, u"*", kTextSymbolTimes, "22"},
    {4, u"/", kTextSymbolDivide, "22"},
    {5, u"^", kTextSymbolPower, "22"},
    {10, u"sin", kTextFunctionSin, "2"},
    {11, u"cos", kTextFunctionCos, "2"},
    {12, u"tan", kTextFunctionTan, "2"},
    {13, u"exp", kTextFunctionExp, "2"},
    {14, u"ln", kTextFunctionLn, "2"},
    {15, u"log", kTextFunctionLog, "2"},
    {16, u"sqrt", kTextFunctionSqrt, "2"},
    {17, u"pow", kTextFunctionPow, "22"},
    {18, u"abs", kTextFunctionAbs, "2"},
    {19, u"neg", kTextFunctionNeg, "2"},
    {20, u"arcsin", kTextFunctionArcsin, "2"},
    {21, u"arccos", kTextFunctionArccos, "2"},
    {22, u"arctan", kTextFunctionArctan, "2"},
    {101, u"min", kTextFunctionMin, "1"},
    {102, u"max", kTextFunctionMax, "1"},
    {103, u"avg", kTextFunctionAvg, "1"},
    {104, u"stddev", kTextFunctionStddev, "1"},
    {105, u"count", kTextFunctionCount, "1"},
    {106, u"sum", kTextFunctionSum, "1"},
    {201, u"integral", kTextFunctionIntegral, "1"},
    {202, u"derivative", kTextFunctionDerivative, "31"},
    {203, u"smooth", kTextFunctionSmooth, "31"},
    {204, u"timeof", kTextFunctionTimeof, "1"},
    {205, u"last", kTextFunctionLast, "31"},
    {206, u"period", kTextFunctionPeriod, "3331"},
    {207, u"amplitude", kTextFunctionAmplitude, "3331"},
    {208, u"limit", kTextFunctionLimit, "332"},
    {209, u"filter", kTextFunctionFilter, "331"},
    {210, u"random", kTextFunctionRandom, ""},
    {301, u"pi", kTextFunctionPi, ""},
    {211, u"peakamp", 0, "31"},
    {212, u"inrange", 0, "332"},
    {213, u"mod", 0, "22"},
    {214, u"chgfilter", 0, "31"},
    {215, u"timefilter", 0, "31"},
    {216, u"first", 0, "1"},
    {217, u"avgfilter", 0, "31"},
    {218, u"and", 0, "22"},
    {219, u"or", 0, "22"},
    {220, u"not", 0, "2"},
    {221, u">", 0, "22"},
    {222, u"<", 0, "22"},
    {223, u"outputswitch", 0, "2"},
    {224, u"outputvoltage", 0, "2"},
    {226, u"outputstate", 0, "222"},
    {304, u"e", 0, ""},
    {0, u"", 0, ""},
};

// Pointers handed out by FunctionTable point into this array and dangle once FreeFunctionTable has
// run.
std::unique_ptr<FunctionTableEntry[]> gTable;

// Linear search by code. Code 0 is refused first because the end row carries it and would
// otherwise be found as a function.
const FunctionDef* FindDef(int code) {
    if (code == 0) return nullptr;
    for (const FunctionDef& d : kFunctions)
        if (d.code == code) return &d;
    return nullptr;
}

// Changes a to z only, so "e" (101) becomes "E" (69). Any other letter comes back unchanged and
// then matches nothing but itself.
char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Indexed by the CalcSymbolSet constants, in parallel with kSymbolTexts: an entry added or moved
// in one array must be added or moved in the other.
const char16_t* const kPlainSymbols[CalcSymbolSet::Count] = {u".", u"=", u",", u"(", u")", u"^",
                                                             u"-", u"+", u"-", u"*", u"/", u"E"};
// The first entry is 0 because the decimal separator comes from the user's locale and not from a
// language text.
const unsigned kSymbolTexts[CalcSymbolSet::Count] = {
    0,
    kTextSymbolAssign,
    kTextSymbolSeparator,
    kTextSymbolOpen,
    kTextSymbolClose,
    kTextSymbolPower,
    kTextSymbolExponentMinus,
    kTextSymbolPlus,
    kTextSymbolMinus,
    kTextSymbolTimes,
    kTextSymbolDivide,
    kTextSymbolExponent,
};

// The range test rests on the numeric order of the token constants: a new kind placed between Plus
// and Less would count as an operator. The separator is taken out because it is never pushed as
// one; unary minus gets its own test in Parse.
bool IsOperatorKind(uint8_t k) { return (k >= CalcTokenPlus && k <= CalcTokenLess && k != CalcTokenSeparator); }

}  // namespace

// ---------------------------------------------------------------- function table

void InitFunctionTable() {
    if (gTable) return;
    // The end row with code 0 is copied as well; the loops in LookupFunction and
    // TranslatedFunctions stop at it.
    gTable = std::make_unique<FunctionTableEntry[]>(kFunctionTableSize);
    for (int i = 0; i < kFunctionTableSize; ++i) {
        gTable[i].code = kFunctions[i].code;
        gTable[i].name = kFunctions[i].name;
        // Only the text number is stored here. The name behind it depends on the language module
        // and is loaded by TranslatedFunctions.
        gTable[i].localText = kFunctions[i].localText;
    }
}

// A later call to FunctionTable builds the table again.
void FreeFunctionTable() { gTable.reset(); }

const FunctionTableEntry* FunctionTable() {
    InitFunctionTable();
    return gTable.get();
}

// Returns the argument count and, if kinds is not null, writes one kind per argument. Code 202 has
// "31", so the result is 2 and kinds starts with 3, 1. The buffer needs room for the longest row,
// which is four entries. An unknown code gives 0 and leaves kinds untouched.
int FunctionArity(int code, uint8_t* kinds) {
    const FunctionDef* d = FindDef(code);
    if (!d) return 0;
    int n = static_cast<int>(std::strlen(d->args));
    if (kinds)
        for (int i = 0; i < n; ++i) kinds[i] = static_cast<uint8_t>(d->args[i] - '0');
    return n;
}

// These are exactly the codes whose argument string in kFunctions contains a 1. The ranges are
// written out by hand, so a new row with such an argument needs a change here too; 208 with "332"
// is left out for that reason.
bool IsDataFunction(int code) {
    return (code >= 101 && code <= 106) || (code >= 201 && code <= 207) || code == 209 || code == 211 ||
           (code >= 214 && code <= 217);
}

// ---------------------------------------------------------------- symbol set

void CalcSymbolSet::SetPlain() {
    for (int i = 0; i < Count; ++i) symbols[i] = kPlainSymbols[i];
}

void CalcSymbolSet::SetLocalized() {
    for (int i = 0; i < Count; ++i) {
        WString text;
        if (kSymbolTexts[i]) text = LoadResString(kSymbolTexts[i]);
        // A missing text, or one that starts with a blank (never seen by the tokenizer), keeps the plain form.
        if (text.IsEmpty() || IsSpaceChar(text.GetAt(0)))
            symbols[i] = kPlainSymbols[i];
        else
            symbols[i] = text;
    }
    // Has to follow the loop, which writes a plain form or a text into every entry, the decimal
    // separator included.
    ReadDecimalSeparator();
}

void CalcSymbolSet::ReadDecimalSeparator() {
    // Only the first character of the locale's separator is used, since the tokenizer compares
    // single characters. A blank would be skipped between tokens, so it is replaced by "." just
    // like an empty separator.
    const std::u16string& sep = platform::UserLocale().decimalSeparator;
    if (sep.empty() || sep[0] == 0 || IsSpaceChar(sep[0]))
        symbols[DecimalSeparator] = u".";
    else
        symbols[DecimalSeparator] = sep[0];
}

// ---------------------------------------------------------------- stacks

bool TokenStack::Push(uint8_t kind, const WString& text) {
    // An entry is stored as its kind, its characters and a closing zero, so "neg" takes five
    // places. The text must not contain a zero itself, because Pop and PeekKind find the start of
    // an entry by searching back for the previous zero.
    int n = text.GetLength();
    // Kind 0 is refused because it would look like a closing zero and is also the result for an
    // empty stack. A refused push leaves the stack as it was.
    if (kind == 0 || top_ + n + 2 > kSize) return false;
    buffer_[top_++] = kind;
    for (int i = 0; i < n; ++i) buffer_[top_++] = text.GetAt(i);
    buffer_[top_++] = 0;
    ++count_;
    return true;
}

// Takes the top entry off and returns its kind, or 0 with an empty text when the stack is empty.
uint8_t TokenStack::Pop(WString& text) {
    text.Empty();
    if (count_ == 0 || top_ < 2) return 0;
    int i = top_ - 2;  // the last character before the entry's zero
    while (i > 0 && buffer_[i - 1] != 0) --i;
    uint8_t kind = static_cast<uint8_t>(buffer_[i]);
    // With "neg" as the sole entry top_ is 5 and i ends at 0, so the 3 characters behind the kind
    // are copied. An entry without text has top_ - 2 equal to i and copies nothing.
    if (top_ - 2 > i) text.AssignN(buffer_ + i + 1, top_ - 2 - i);
    top_ = i;
    --count_;
    return kind;
}

// Same backward search as in Pop, but nothing is removed. The 0 for an empty stack ends the
// precedence loop in Parse.
uint8_t TokenStack::PeekKind() const {
    if (count_ == 0 || top_ < 2) return 0;
    int i = top_ - 2;
    while (i > 0 && buffer_[i - 1] != 0) --i;
    return static_cast<uint8_t>(buffer_[i]);
}

bool CallStack::Push(int code) {
    if (top_ >= kMaxFrames) return false;
    CallFrame& f = frames_[top_++];
    // Slots are reused, so the counters left by an earlier call at this depth must be cleared
    // before the new call is followed.
    f = CallFrame();
    f.expected = static_cast<int16_t>(FunctionArity(code, f.kinds));
    return true;
}

void CallStack::Pop() {
    if (top_ > 0) --top_;
}

// begun counts from 1, hence the index begun - 1. Surplus arguments give 0 here and so get no kind
// check; "sin(1,2)" is refused later, when the closing parenthesis compares 2 begun with 1
// expected.
uint8_t CallStack::CurrentArgumentKind() const {
    if (top_ == 0) return 0;
    const CallFrame& f = frames_[top_ - 1];
    if (f.begun < 1 || f.begun > f.expected) return 0;
    return f.kinds[f.begun - 1];
}

// ---------------------------------------------------------------- syntax

CalcSyntax::CalcSyntax(bool localized) : localized_(localized) {
    if (localized)
        symbols_.SetLocalized();
    else
        symbols_.SetPlain();
}

// Only the decimal separator is read again; the other localized symbols keep the texts loaded by
// the constructor. A plain syntax stays with ".".
void CalcSyntax::RefreshLocale() {
    if (localized_) symbols_.ReadDecimalSeparator();
}

// Reads one token at p, sets its kind and text, and returns the position behind it, or null with
// kind End when nothing is left. The order of the tests matters: numbers come first because they
// may begin with the decimal separator, which can be the same character as the argument separator.
const char16_t* CalcSyntax::NextToken(const char16_t* p, uint8_t& kind, WString& text) const {
    text.Empty();
    kind = CalcTokenEnd;
    if (!p) return nullptr;
    while (*p && IsSpaceChar(*p)) ++p;
    if (!*p) return nullptr;

    const char16_t dec = symbols_.Char(CalcSymbolSet::DecimalSeparator);
    const char16_t argSep = symbols_.Char(CalcSymbolSet::ArgumentSeparator);
    const char16_t expLetter = UpperAscii(symbols_.Char(CalcSymbolSet::ExponentLetter));
    const char16_t expMinus = symbols_.Char(CalcSymbolSet::ExponentMinus);
    const char16_t plus = symbols_.Char(CalcSymbolSet::Plus);
    const char16_t c = *p;

    if (IsDigitChar(c) || c == dec) {
        const char16_t* start = p;
        bool separator = false, exponent = false, mantissaDigits = false;
        kind = CalcTokenNumber;
        for (;;) {
            const char16_t ch = *p;
            if (IsDigitChar(ch)) {
                // Digits on either side of the separator count, so ".5" is a number while ".E5" is
                // not.
                if (!exponent) mantissaDigits = true;
                ++p;
            } else if (ch != 0 && ch == dec) {
                if (dec == argSep) {
                    // Shared with the argument separator: a decimal separator only between digits and
                    // when no further one follows in the same run ("2,3" one number, "2,3,4" two).
                    bool decimal = IsDigitChar(p[1]);
                    // Looks through the whole run of digits and separators. In "2,3,4" the first
                    // comma finds a second one behind it and is no decimal separator; the second
                    // comma finds none, so "3,4" is read as one number.
                    for (const char16_t* q = p + 1; decimal && (IsDigitChar(*q) || *q == dec); ++q)
                        if (*q == dec) decimal = false;
                    if (!decimal) {
                        // At the start of the token the character is the separator itself.
                        // Otherwise the number ends before it and the next call arrives here with
                        // it as the first character.
                        if (p == start) {
                            kind = CalcTokenSeparator;
                            text = ch;
                            return p + 1;
                        }
                        break;
                    }
                }
                // Stepping over the character before the checks puts it into the error token:
                // "1.2.3" is reported as "1.2.".
                ++p;
                if (separator) {
                    kind = CalcTokenBadNumber;
                    break;
                }
                if (exponent) {  // a separator inside the exponent
                    kind = CalcTokenInvalid;
                    break;
                }
                separator = true;
            } else if (ch != 0 && UpperAscii(ch) == expLetter) {
                ++p;
                if (exponent) {  // a second exponent letter
                    kind = CalcTokenInvalid;
                    break;
                }
                exponent = true;
                // The exponent's minus is always taken. A plus only when digits follow: "2E+3" is 2000,
                // not 2 followed by "+3", while "2e+x" stays 2 + x. An exponent without digits ("2E")
                // leaves the mantissa: stored formulas rely on it.
                if (*p != 0 && *p == expMinus)
                    ++p;
                else if (*p != 0 && (*p == u'+' || *p == plus) && IsDigitChar(p[1]))
                    ++p;
            } else {
                break;
            }
        }
        text.AssignN(start, static_cast<int>(p - start));
        if (kind == CalcTokenNumber && !mantissaDigits) kind = CalcTokenInvalid;  // a separator alone
        return p;
    }

    if (IsAlphaChar(c)) {
        // The longest run of identifier characters is taken before the lookup, so a function name
        // at the beginning of a longer name is not recognized.
        const char16_t* start = p++;
        while (*p && IsIdentifierChar(*p)) ++p;
        text.AssignN(start, static_cast<int>(p - start));
        int code = LookupFunction(text);
        // Codes 301 to 304 hold the constants pi and e. As numbers they open no call, may stand as
        // a constant argument and reach the postfix text by name.
        if (code == 0)
            kind = CalcTokenVariable;
        else if (code >= 301 && code <= 304)
            kind = CalcTokenNumber;
        else
            kind = CalcTokenFunction;
        return p;
    }
    // The decimal separator may be part of such a name, so "@a.b" is one variable when the
    // separator is ".".
    if (c == u'@') {
        const char16_t* start = p++;
        while (*p && (IsIdentifierChar(*p) || *p == dec)) ++p;
        text.AssignN(start, static_cast<int>(p - start));
        kind = CalcTokenVariable;
        return p;
    }
    // Everything up to the bracket belongs to the name, blanks and operators included: "[a + b]"
    // is one variable. Without a closing bracket the name runs to the end of the formula.
    if (c == u'[') {
        const char16_t* start = p++;
        while (*p && *p != u']') ++p;
        if (*p == u']') ++p;
        text.AssignN(start, static_cast<int>(p - start));
        kind = CalcTokenVariable;
        return p;
    }

    text = c;
    // These characters are accepted in every notation. They are tested before the localized
    // symbols, so a symbol text that uses one of them does not change its meaning here.
    switch (c) {
        case u'*': kind = CalcTokenTimes; return p + 1;
        case u'+': kind = CalcTokenPlus; return p + 1;
        case u'-': kind = CalcTokenMinus; return p + 1;
        case u'/': kind = CalcTokenDivide; return p + 1;
        case u'^': kind = CalcTokenPower; return p + 1;
        case u';': kind = CalcTokenSeparator; return p + 1;
        case u'>': kind = CalcTokenGreater; return p + 1;
        case u'<': kind = CalcTokenLess; return p + 1;
        default: break;
    }
    if (c == symbols_.Char(CalcSymbolSet::OpenParen))
        kind = CalcTokenOpen;
    else if (c == symbols_.Char(CalcSymbolSet::CloseParen))
        kind = CalcTokenClose;
    else if (c == argSep)
        kind = CalcTokenSeparator;
    else if (c == plus)
        kind = CalcTokenPlus;
    else if (c == symbols_.Char(CalcSymbolSet::Minus))
        kind = CalcTokenMinus;
    else if (c == symbols_.Char(CalcSymbolSet::Times))
        kind = CalcTokenTimes;
    else if (c == symbols_.Char(CalcSymbolSet::Divide))
        kind = CalcTokenDivide;
    else if (c == symbols_.Char(CalcSymbolSet::Power))
        kind = CalcTokenPower;
    else
        kind = CalcTokenInvalid;
    // An unknown character is stepped over too, and text holds it for the error message.
    return p + 1;
}

namespace {
// The functions' translated names in table order (those the language module has), read once per
// language module rather than for every name of every formula. One table per thread: the texts are
// read through the thread's own language resources.
struct TranslatedFunctionNames {
    // Identifies the language texts that names was filled from; a different current stamp makes
    // the list stale.
    uint64_t stamp = 0;
    std::vector<std::pair<WString, int>> names;
};

// The reference points into the calling thread's cache, and a later call on that thread may refill
// it when the language has changed.
const std::vector<std::pair<WString, int>>& TranslatedFunctions(const FunctionTableEntry* table) {
    thread_local TranslatedFunctionNames cache;
    const uint64_t stamp = LanguageResources::Instance().TextsStamp();
    if (cache.stamp != stamp) {
        cache.names.clear();
        for (const FunctionTableEntry* e = table; e->code != 0; ++e) {
            if (!e->localText) continue;
            WString local = LoadResString(e->localText);
            if (!local.IsEmpty()) cache.names.emplace_back(std::move(local), e->code);
        }
        // Set after the list is complete, so if loading throws, the next call with this stamp
        // reads the names again.
        cache.stamp = stamp;
    }
    return cache.names;
}
}  // namespace

// Returns the function's code, or 0 for an empty, unknown or more than 127 characters long name.
// Built-in names are searched first, so they work in every language and win over a translation
// that is spelled the same.
int CalcSyntax::LookupFunction(const WString& name) {
    const int n = name.GetLength();
    if (n == 0 || n > 127) return 0;
    WString lower(name);
    lower.MakeLower();
    const FunctionTableEntry* table = FunctionTable();
    for (const FunctionTableEntry* e = table; e->code != 0; ++e)
        if (e->name.View() == lower.View()) return e->code;
    // The name is compared as typed and in lower case. A translation stored as "summe" therefore
    // matches "SUMME", but one stored as "Summe" matches that spelling alone.
    for (const auto& [local, code] : TranslatedFunctions(table))
        if (local.View() == name.View() || local.View() == lower.View()) return code;
    return 0;
}

// A higher number binds tighter. Unary minus ranks above the power, so "-2^2" becomes "2 neg 2 ^",
// which is 4. Comparisons rank above times and plus. The 0 for other kinds includes the open
// parenthesis.
int CalcSyntax::OperatorPrecedence(uint8_t kind) {
    switch (kind) {
        case CalcTokenPlus:
        case CalcTokenMinus: return 1;
        case CalcTokenTimes:
        case CalcTokenDivide: return 2;
        case CalcTokenPower: return 3;
        case CalcTokenUnaryMinus:
        case CalcTokenGreater:
        case CalcTokenLess:
        case CalcTokenFunction: return 4;
        default: return 0;
    }
}

void CalcSyntax::FormatError(unsigned textNumber, const WString& token, WString& message) {
    WString text = LoadResString(textNumber);
    message.Empty();
    if (token.IsEmpty()) {
        message = text;
        return;
    }
    // The text comes from the language module: format it only when it holds exactly one string
    // placeholder, so that a module text can never make the formatter read an argument not passed.
    FormatSpecScanner scanner(text.c_str());
    FormatSpec spec;
    int conversions = 0, strings = 0;
    while (scanner.Next(spec)) {
        ++conversions;
        if (spec.type == FormatSpec::ks) ++strings;
    }
    // Two placeholders, or a single one of another type, lead to the last branch: the text is
    // shown unformatted and the token is left out.
    if (conversions == 1 && strings == 1)
        message.Format(text.c_str(), token.c_str());
    else if (conversions == 0)
        message.Format(text.c_str());
    else
        message = text;
}

// Rewrites the number into the form with "." and "E" before parsing it. With a comma as decimal
// separator "1,5E-3" becomes "1.5E-3", which is 0.0015.
double CalcSyntax::NumberValue(const WString& text) const {
    const char16_t dec = symbols_.Char(CalcSymbolSet::DecimalSeparator);
    const char16_t expLetter = UpperAscii(symbols_.Char(CalcSymbolSet::ExponentLetter));
    const char16_t expMinus = symbols_.Char(CalcSymbolSet::ExponentMinus);
    WString canonical;
    bool exponent = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        char16_t c = text.GetAt(i);
        if (IsDigitChar(c)) {
        } else if (c == dec && !exponent) {
            c = u'.';
        } else if (!exponent && UpperAscii(c) == expLetter) {
            c = u'E';
            exponent = true;
        } else if (exponent && c == expMinus) {
            c = u'-';
        } else if (exponent) {
            // In a number that NextToken read from digits, a plus sign is the one character left
            // for this branch: behind the exponent letter it accepts digits, the minus and a plus.
            c = u'+';
        }
        canonical += c;
    }
    return canonical.ParseDouble(nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- parser

namespace {

enum PrevClass { PrevStart, PrevOperator, PrevOpen, PrevClose, PrevNumber, PrevVariable, PrevFunction };

// End stands for the start of the formula, since Parse begins with it as the previous token. The
// separator falls under the operators because an operand must follow it too.
PrevClass Classify(uint8_t prev) {
    switch (prev) {
        case CalcTokenEnd: return PrevStart;
        case CalcTokenOpen: return PrevOpen;
        case CalcTokenClose: return PrevClose;
        case CalcTokenNumber: return PrevNumber;
        case CalcTokenVariable: return PrevVariable;
        case CalcTokenFunction: return PrevFunction;
        default: return PrevOperator;  // operators, separator, unary minus, > <
    }
}

}  // namespace

// Operands are written out at once and operators wait until one that binds no tighter, or the end
// of their group, releases them: "1+2*3" gives "1 2 3 * + ". Returns 0 on success and 1 on
// failure. Names and numbers are written as typed, so the program has to be read with the same
// symbols.
int CalcSyntax::Parse(const WString& formula, WString& program, WString& message, CalcVariableSink* variables,
                      unsigned* errorText) const {
    // Both results are emptied before the formula is read, so neither may be the same object as
    // formula.
    program.Empty();
    message.Empty();
    if (errorText) *errorText = 0;

    TokenStack operators;
    CallStack calls;
    const char16_t open = symbols_.Char(CalcSymbolSet::OpenParen);
    const char16_t close = symbols_.Char(CalcSymbolSet::CloseParen);

    // Kept apart from program, which is assigned only on success and so stays empty after an
    // error.
    WString output;
    WString popped;
    auto fail = [&](unsigned id, const WString& token) {
        FormatError(id, token, message);
        if (errorText) *errorText = id;
        return 1;
    };
    // The blank keeps neighbouring operands apart; without it "2" and "3" would read back as 23.
    auto emit = [&](const WString& text) {
        output += text;
        output += u' ';
    };
    auto peek = [&](const char16_t* at) {
        uint8_t k;
        WString t;
        NextToken(at, k, t);
        return k;
    };

    const char16_t* pos = formula.c_str();
    uint8_t prev = CalcTokenEnd;
    uint8_t kind = CalcTokenEnd;
    WString text;
    const char16_t* next = nullptr;
    bool reread = false;  // the current token is read again after an implicit "*"
    uint8_t savedKind = 0;
    WString savedText;

    for (;;) {
        // next still points behind the saved token, so only its kind and text need restoring.
        if (reread) {
            kind = savedKind;
            text = savedText;
            reread = false;
        } else {
            next = NextToken(pos, kind, text);
        }

        // 1. Tokens that are no part of the language.
        if (kind == CalcTokenBadNumber) return fail(kTextFormulaSecondSeparator, text);
        if (kind == CalcTokenInvalid) return fail(kTextFormulaInvalidCharacter, text);
        if (kind >= 128) return fail(kTextFormulaInvalidToken, text);

        // 2. The token against the previous one.
        const PrevClass pc = Classify(prev);
        switch (pc) {
            case PrevStart:
            case PrevOperator:
            case PrevOpen:
                if (kind == CalcTokenEnd) {
                    // An empty or blank formula returns 1 without a message and with error text 0,
                    // unlike the errors reported through fail.
                    if (pc == PrevStart) {
                        if (errorText) *errorText = 0;
                        return 1;
                    }
                    return fail(pc == PrevOperator ? kTextFormulaIncomplete : kTextFormulaUnclosedOpen, text);
                }
                // A minus where an operand is due is a sign. It is renamed to the table's "neg" so
                // that the postfix text tells it from a subtraction: "-x" gives "x neg ". This has
                // to precede the check below, which refuses a binary minus.
                if (kind == CalcTokenMinus) {
                    kind = CalcTokenUnaryMinus;
                    text = u"neg";
                }
                // A plus is not accepted as a sign. The closing parenthesis directly after an open
                // one is let through for calls without arguments, such as "random()".
                if (!(kind == CalcTokenOpen || kind == CalcTokenNumber || kind == CalcTokenFunction ||
                      kind == CalcTokenVariable || kind == CalcTokenUnaryMinus ||
                      (pc == PrevOpen && kind == CalcTokenClose)))
                    return fail(kTextFormulaSyntax, text);
                break;
            case PrevClose:
            case PrevNumber:
            case PrevVariable:
                // An open parenthesis multiplies only after a number: "2(x)" is 2 * x, but ")(" is
                // a syntax error.
                if (kind == CalcTokenNumber || kind == CalcTokenFunction || kind == CalcTokenVariable ||
                    (kind == CalcTokenOpen && pc == PrevNumber)) {
                    // Implicit multiplication: a "*" goes first, then this token is read again.
                    savedKind = kind;
                    savedText = text;
                    // For "2x" this pass pushes the "*" and the next one handles the saved x,
                    // which then follows an operator and is valid: the result is "2 x * ".
                    reread = true;
                    kind = CalcTokenTimes;
                    text = u"*";
                } else if (kind == CalcTokenOpen) {
                    return fail(kTextFormulaSyntax, text);
                }
                break;
            case PrevFunction:
                if (kind == CalcTokenEnd) return fail(kTextFormulaFunctionAtEnd, text);
                if (kind != CalcTokenOpen) return fail(kTextFormulaSyntax, text);
                break;
        }

        // 3. The end of the formula.
        if (kind == CalcTokenEnd) {
            // An unfinished call needs no check of its own, because its open parenthesis is still
            // on the stack and is found here.
            while (operators.GetCount() > 0) {
                uint8_t k = operators.Pop(popped);
                if (k == CalcTokenOpen) return fail(kTextFormulaUnclosedOpen, WString());
                emit(popped);
            }
            program = output;
            return 0;
        }

        // 4. The beginning of a function's argument.
        if (CallFrame* f = calls.Top();
            f && f->depth == 1 && ((f->begun == 0 && kind != CalcTokenClose) || prev == CalcTokenSeparator)) {
            // The separator has already released the operators of the previous argument, so this
            // parenthesis closes behind them.
            if (f->wrapOpen) {
                output += close;
                f->wrapOpen = 0;
            }
            // Must come before CurrentArgumentKind, which takes the kind from this counter.
            ++f->begun;
            const uint8_t argKind = calls.CurrentArgumentKind();
            if (argKind == CalcArgData) {
                // A data argument that is more than a lone variable keeps its parentheses in the
                // postfix text, marking where its expression begins and ends. With plain symbols
                // "x+1" is written as "(x 1 + )", while x alone is written as "x ".
                if (!(kind == CalcTokenVariable &&
                      (peek(next) == CalcTokenClose || peek(next) == CalcTokenSeparator))) {
                    output += open;
                    f->wrapOpen = 1;
                }
            } else if (argKind == CalcArgConstant) {
                // Accepts a single number with at most one minus, directly followed by a separator
                // or the closing parenthesis: "2" and "-2" pass, "1+1" and "(2)" do not.
                bool ok = false;
                if (kind == CalcTokenNumber) {
                    uint8_t k1 = peek(next);
                    ok = k1 == CalcTokenClose || k1 == CalcTokenSeparator;
                } else if (kind == CalcTokenUnaryMinus) {
                    uint8_t k1, k2;
                    WString t;
                    const char16_t* after = NextToken(next, k1, t);
                    if (k1 == CalcTokenNumber) {
                        NextToken(after, k2, t);
                        ok = k2 == CalcTokenClose || k2 == CalcTokenSeparator;
                    }
                }
                if (!ok) return fail(kTextFormulaNotNumber, text);
            }
        }

        // 5. The token itself.
        switch (kind) {
            case CalcTokenNumber: emit(text); break;
            case CalcTokenVariable: {
                // Checked here, while the name is at hand, so that the message can show it as not
                // being a function.
                if (peek(next) == CalcTokenOpen) return fail(kTextFormulaNotFunction, text);
                // Variables are reported as they are met, so the sink may already hold some when a
                // later token fails.
                if (variables && !variables->AddVariable(text)) return fail(kTextFormulaTooManyVariables, text);
                output += text;
                // A bracketed name left open at the end of the formula is closed in the postfix text, so
                // that the operators written after it are not read back as part of the name.
                if (text.GetAt(0) == u'[' && text.GetAt(text.GetLength() - 1) != u']') output += u']';
                output += u' ';
                break;
            }
            case CalcTokenOpen:
                // Nested deeper than the stacks hold (512 characters of pending operators, 16 open calls): there is
                // no text of its own, the syntax error is the closest.
                if (!operators.Push(kind, text)) return fail(kTextFormulaSyntax, text);
                // Counts the open parentheses of the innermost call, its own included; when the
                // count returns to 0 the call is complete.
                if (CallFrame* f = calls.Top()) ++f->depth;
                break;
            case CalcTokenClose: {
                bool matched = false;
                // Releases the operators of this group back to its open parenthesis, which is
                // dropped and not written.
                while (operators.GetCount() > 0) {
                    uint8_t k = operators.Pop(popped);
                    if (k == CalcTokenOpen) {
                        matched = true;
                        break;
                    }
                    emit(popped);
                }
                if (!matched) return fail(kTextFormulaUnmatchedClose, text);
                if (CallFrame* f = calls.Top()) {
                    if (--f->depth == 0) {
                        // Catches missing and surplus arguments alike: "sin()" has begun 0 of 1,
                        // while "random()" passes with 0 of 0.
                        if (f->begun != f->expected) return fail(kTextFormulaArgumentCount, text);
                        if (f->wrapOpen) output += close;
                        calls.Pop();
                    }
                }
                break;
            }
            case CalcTokenSeparator: {
                CallFrame* f = calls.Top();
                // A separator is valid only directly inside a call, so "min((x;y))" fails at depth
                // 2.
                if (!f || f->depth != 1) return fail(kTextFormulaSyntax, text);
                // The open parenthesis stays on the stack, as it also encloses the arguments still
                // to come.
                while (operators.GetCount() > 0 && operators.PeekKind() != CalcTokenOpen) {
                    operators.Pop(popped);
                    emit(popped);
                }
                break;
            }
            default: {
                if (kind == CalcTokenFunction) {
                    if (!calls.Push(LookupFunction(text))) return fail(kTextFormulaSyntax, text);
                } else if (!IsOperatorKind(kind) && kind != CalcTokenUnaryMinus) {
                    return fail(kTextFormulaInvalidToken, text);
                }
                // A prefix operator (unary minus, function name) stands where an operand is due: it binds
                // its own operand and pops nothing, so "x>-1" is x > (-1) and "2*x>sin(y)" is
                // 2 * (x > sin(y)). Popping here would put the pending comparison before its right operand.
                if (kind != CalcTokenUnaryMinus && kind != CalcTokenFunction) {
                    const int precedence = OperatorPrecedence(kind);
                    // Equal precedence releases the earlier operator, so operators group from the
                    // left: "5-3-1" gives "5 3 - 1 - " and "2^3^2" is (2^3)^2.
                    for (uint8_t top = operators.PeekKind();
                         top != 0 && top != CalcTokenOpen && OperatorPrecedence(top) >= precedence;
                         top = operators.PeekKind()) {
                        operators.Pop(popped);
                        emit(popped);
                    }
                }
                // A function name waits here until its call is over and the next operator,
                // separator, closing parenthesis or the end releases it: "sin(x)+1" gives "x sin 1
                // + ".
                if (!operators.Push(kind, text)) return fail(kTextFormulaSyntax, text);
                break;
            }
        }

        // kind may have been changed above to a unary minus or an inserted "*", and the next token
        // must be checked against that. After an inserted "*" the position stays, since the saved
        // token is still to be handled.
        prev = kind;
        if (!reread) pos = next;
    }
}
