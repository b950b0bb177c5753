// The calculator language: the function table, the symbol sets, the tokenizer and the checking parser
// that rewrites a formula into postfix text ("2*x+1" -> "2 x * 1 + "). A calculation owns one
// CalcSyntax (its symbol set) and hands it its formula; compiling the postfix text into a program is
// FormulaProgram.h.
#pragma once

#include <cstdint>

#include "base/WString.h"

// Kinds of the arguments of a function.
enum CalcArgumentKind : uint8_t {
    CalcArgData = 1,      // a data set: a single variable, or an expression wrapped into a data set of its own
    CalcArgAny = 2,       // any expression, evaluated per sample
    CalcArgConstant = 3,  // a number literal, pi or e, optionally with a unary minus, alone
};

// Token kinds of the tokenizer (one byte).
enum CalcTokenKind : uint8_t {
    CalcTokenEnd = 0,
    CalcTokenPlus = 1,
    CalcTokenMinus = 2,
    CalcTokenTimes = 3,
    CalcTokenDivide = 4,
    CalcTokenPower = 5,
    CalcTokenSeparator = 6,
    CalcTokenUnaryMinus = 7,  // made by the parser only
    CalcTokenGreater = 8,
    CalcTokenLess = 9,
    CalcTokenOpen = 10,
    CalcTokenClose = 11,
    CalcTokenNumber = 12,
    CalcTokenFunction = 13,
    CalcTokenVariable = 14,
    CalcTokenBadNumber = 254,  // a number with a second decimal separator
    CalcTokenInvalid = 255,    // a character outside the language, or a malformed number
};

// Function codes of the table that the compiler and evaluator name directly.
enum CalcFunctionCode : int32_t {
    CalcPlus = 1,
    CalcMinus = 2,
    CalcTimes = 3,
    CalcDivide = 4,
    CalcPower = 5,
    CalcSin = 10,
    CalcCos = 11,
    CalcTan = 12,
    CalcExp = 13,
    CalcLn = 14,
    CalcLog = 15,
    CalcSqrt = 16,
    CalcPow = 17,
    CalcAbs = 18,
    CalcNeg = 19,
    CalcArcsin = 20,
    CalcArccos = 21,
    CalcArctan = 22,
    CalcMin = 101,
    CalcMax = 102,
    CalcAvg = 103,
    CalcStddev = 104,
    CalcCount = 105,
    CalcSum = 106,
    CalcIntegral = 201,
    CalcDerivative = 202,
    CalcSmooth = 203,
    CalcTimeof = 204,
    CalcLast = 205,
    CalcPeriod = 206,
    CalcAmplitude = 207,
    CalcLimit = 208,
    CalcFilter = 209,
    CalcRandom = 210,
    CalcPeakamp = 211,
    CalcInrange = 212,
    CalcMod = 213,
    CalcChgfilter = 214,
    CalcTimefilter = 215,
    CalcFirst = 216,
    CalcAvgfilter = 217,
    CalcAnd = 218,
    CalcOr = 219,
    CalcNot = 220,
    CalcGreater = 221,
    CalcLess = 222,
    CalcOutputSwitch = 223,
    CalcOutputVoltage = 224,
    CalcOutputState = 226,
    CalcPi = 301,
    CalcE = 304,
};

struct FunctionTableEntry {
    int32_t code;
    WString name;        // lower case
    unsigned localText;  // number of the localized name in the language module, 0 for none
};

// The function table: 52 entries, the last one (code 0, empty name) ends it. InitFunctionTable fills it
// (the first use does so too); FreeFunctionTable releases it at exit.
void InitFunctionTable();
void FreeFunctionTable();
const FunctionTableEntry* FunctionTable();
constexpr int kFunctionTableSize = 52;

// Number of arguments of a function and each argument's CalcArgumentKind (kinds has room for 18).
int FunctionArity(int code, uint8_t* kinds);
// True for the data functions (statistics, derivative, ...), which become transforms, not program tokens.
bool IsDataFunction(int code);

// The twelve one-character symbols of a calculation, plain or localized. Only the first character of
// each text takes part in tokenizing.
struct CalcSymbolSet {
    enum Index {
        DecimalSeparator,
        Assignment,
        ArgumentSeparator,
        OpenParen,
        CloseParen,
        Power,
        ExponentMinus,
        Plus,
        Minus,
        Times,
        Divide,
        ExponentLetter,
        Count
    };
    WString symbols[Count];

    void SetPlain();
    // Texts from the language module; a text that is missing there keeps its plain form. The decimal
    // separator is the user locale's.
    void SetLocalized();
    // The user locale's decimal separator (it may have changed since the calculation was made).
    void ReadDecimalSeparator();
    char16_t Char(Index i) const { return symbols[i].GetAt(0); }
};

// The parser's operator stack: 512 characters of entries "kind, text, 0".
class TokenStack {
public:
    static constexpr int kSize = 512;
    // False when the entry does not fit.
    bool Push(uint8_t kind, const WString& text);
    // Kind of the entry taken off, or 0 (text empty) when the stack is empty.
    uint8_t Pop(WString& text);
    uint8_t PeekKind() const;
    uint16_t GetCount() const { return count_; }

private:
    char16_t buffer_[kSize] = {};
    int top_ = 0;  // characters in use
    uint16_t count_ = 0;
};

struct CallFrame {
    int16_t depth = 0;     // parentheses open inside the call
    int16_t begun = 0;     // arguments begun
    int16_t expected = 0;  // arguments the function takes
    uint8_t kinds[18] = {};
    int32_t wrapOpen = 0;  // a data argument is wrapped and its closing symbol is still due
};

// The parser's stack of open function calls.
class CallStack {
public:
    static constexpr int kMaxFrames = 16;
    bool Push(int code);  // false when 16 calls are open
    void Pop();
    bool IsEmpty() const { return top_ == 0; }
    CallFrame* Top() { return top_ ? &frames_[top_ - 1] : nullptr; }
    uint8_t CurrentArgumentKind() const;

private:
    CallFrame frames_[kMaxFrames];
    int top_ = 0;
};

// Where the parser enters the variable names of a formula (the calculation's variable list).
class CalcVariableSink {
public:
    // Marks the name used, entering it when new; false when the list is full.
    virtual bool AddVariable(const WString& name) = 0;

protected:
    ~CalcVariableSink() = default;
};

// A calculation's view of its language: symbol set, tokenizer, function lookup and parser.
class CalcSyntax {
public:
    explicit CalcSyntax(bool localized = false);

    bool IsLocalized() const { return localized_; }
    CalcSymbolSet& Symbols() { return symbols_; }
    const CalcSymbolSet& Symbols() const { return symbols_; }
    // Before each parse of a localized calculation: the locale's decimal separator may have changed.
    void RefreshLocale();

    // Reads one token at pos: returns the position after it, or null when the text has ended (kind 0).
    const char16_t* NextToken(const char16_t* pos, uint8_t& kind, WString& text) const;
    // The table code for a name (typed or localized, any case), 0 when none.
    static int LookupFunction(const WString& name);
    static int OperatorPrecedence(uint8_t kind);
    // The text with the token's text in its one string placeholder (just the text when token is empty).
    static void FormatError(unsigned textNumber, const WString& token, WString& message);

    // Checks the formula and writes its postfix text. 0 on success; 1 on failure with the error text
    // in message (an empty formula fails with an empty message). errorText (when given) gets the
    // number of the text, 0 for success or an empty formula.
    int Parse(const WString& formula, WString& program, WString& message, CalcVariableSink* variables,
              unsigned* errorText = nullptr) const;

    // The number text of a token made canonical ("." and "E"), as the base library reads it.
    double NumberValue(const WString& text) const;

private:
    bool localized_;
    CalcSymbolSet symbols_;
};
