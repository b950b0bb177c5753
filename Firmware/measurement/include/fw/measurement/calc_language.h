// The calculator language: keyword table, scanner, infix-to-postfix parser, compiler to a token program,
// and the evaluator of one row.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw/string/wstring.h"

namespace fw {

class LoggerCalculation;

struct LoggerFunction {
    int32_t code;
    const char16_t* keyword;
    int32_t descriptionId;
};
inline constexpr int kLoggerFunctionCount = 55;
// The table in its order, ended by code 0 with an empty keyword.
const LoggerFunction* LoggerFunctionTable();

enum CalcTokenKind : int {
    kTokenEnd = 0,
    kTokenPlus = 1,
    kTokenMinus = 2,
    kTokenTimes = 3,
    kTokenDivide = 4,
    kTokenPower = 5,
    kTokenComma = 6,
    kTokenNegate = 7,
    kTokenGreater = 8,
    kTokenLess = 9,
    kTokenOpen = 10,
    kTokenClose = 11,
    kTokenNumber = 12,
    kTokenFunction = 13,
    kTokenName = 14,
    kTokenTooLong = 253,  // longer than the token buffer
    kTokenTwoPoints = 254,
    kTokenIllegal = 255,
};

inline constexpr size_t kMaxTokenChars = 256;

// Token program entries: inputs, constants, formula references; any other type is a table code.
enum : uint32_t { kTypeInput = 1001, kTypeConstant = 1002, kTypeFormula = 1003 };

struct CalcToken {
    uint32_t type = 0;
    uint32_t value = 0;  // input index or float bits
    LoggerCalculation* formula = nullptr;
    std::vector<float> history;  // derivative, smooth and period
};

// Reads one token from `pos`; null at the end of the text (kind 0).
const char16_t* NextToken(const char16_t* pos, int& kind, std::u16string& token, char16_t decimal = u'.');
int32_t LookupFunction(std::u16string_view name);
// Number of arguments of the code and their kinds (1 data, 2 any value, 3 a number); 0 for others.
int ArgumentKinds(int32_t code, int kinds[4]);
int OperatorPrecedence(int kind);
// Codes the parser accepts but this build does not evaluate.
bool IsUnevaluatedFunction(int32_t code);
// The text of a firmware message id with the token put in for "%ls".
WString FormatMessage(unsigned id, std::u16string_view token);

// Stack limits: the parser's operator stack (characters of entries), nested calls, and the evaluators'
// value stacks.
inline constexpr size_t kOperatorStackChars = 512;
inline constexpr int kMaxFunctionFrames = 16;
inline constexpr int kRowStackValues = 64;
inline constexpr int kConstantStackValues = 100;

// Seeds the 15-bit generator behind "random".
void SeedCalculatorRandom(uint32_t seed);

}  // namespace fw
