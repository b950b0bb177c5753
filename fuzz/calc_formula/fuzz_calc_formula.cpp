// Formulas are typed by users and stored in experiment files: parse, compile and evaluate any text
// without reading or writing out of bounds, overflowing a stack or looping.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datamodel/calculator/CalcLanguage.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/FormulaProgram.h"
#include "platform/locale.h"
#include "testsupport/LanguageModule.h"
#include "VeltrixTexts.h"

namespace {

// Localized texts that differ from the plain set, and error formats (one of them malformed).
testsupport::TextTable& Texts() {
    using namespace veltrix_texts;
    static testsupport::TextTable texts({
        {kTextFormulaNotNumber, u"Not a number: %s"},
        {kTextFormulaInvalidCharacter, u"Invalid %d %s %n"},
        {kTextFormulaSyntax, u"Syntax: %s %s"},
        {kTextFormulaNotFunction, u"No function %s"},
        {kTextSymbolSeparator, u";"},
        {kTextSymbolTimes, u"\u00d7"},
        {kTextSymbolMinus, u"\u2212"},
        {kTextSymbolExponentMinus, u"\u2212"},
        {kTextSymbolExponent, u"e"},
        {kTextFunctionSin, u"sinus"},
        {kTextFunctionSqrt, u"wurzel"},
    });
    return texts;
}

// Records the names a parse enters; at most ten, like a calculation.
struct Sink : CalcVariableSink {
    bool AddVariable(const WString& name) override {
        for (auto& n : names)
            if (n == name.ToU16()) return true;
        if (names.size() >= 10) return false;
        names.push_back(name.ToU16());
        return true;
    }
    std::vector<std::u16string> names;
};

struct Link : CalculationLink {
    double EvaluateInline(double x, char* ok) override {
        if (program) return program->Evaluate(x, ok);
        *ok = 1;
        return x * 0.5;
    }
    double GetVariableNumber(int index) override { return index; }
    const ExpressionProgram* program = nullptr;
};

// Names bind by their length: inputs, x, numbers, constants, nothing, other calculations, unbound.
struct Host : CalcCompileHost {
    VariableUse ResolveVariable(const WString& name, ProgramToken& token) override {
        switch (name.GetLength() % 8) {
            case 0: token = ProgramToken::Input(name.GetLength() % 4); return AddToken;
            case 1: token = ProgramToken::Independent(); return AddToken;
            case 2: token = ProgramToken::Number(name.GetLength() * 1.5); return AddToken;
            case 3: token = ProgramToken::Constant(constant); return AddToken;
            case 4: return AddNothing;
            case 5: token = ProgramToken::Calculation(link, kCalcInlineIndex); return AddToken;
            case 6: token = ProgramToken::Calculation(link, 2); return AddToken;
            default: return Unbound;
        }
    }
    int BuildGroup(const ProgramToken* program, WString&) override {
        if (outputs >= kMaxTransformOutputs || CheckProgram(program) < 0) __builtin_trap();
        return 10 + outputs++;
    }
    int BuildFunction(int code, const double*, int count, int dataInput, WString&) override {
        if (!IsDataFunction(code) || count < 0 || count > 3 || dataInput < 0) __builtin_trap();
        if (outputs >= kMaxTransformOutputs) __builtin_trap();
        return 10 + outputs++;
    }
    const CalculatorConstant* constant = nullptr;
    Link* link = nullptr;
    int outputs = 0;
};

// Every name a data input: a formula that parses then always compiles, unless it is too big for a
// program or holds an empty pair of parentheses (which the parser lets pass and the compiler refuses).
struct InputsHost : CalcCompileHost {
    VariableUse ResolveVariable(const WString&, ProgramToken& token) override {
        token = ProgramToken::Input(1);
        return AddToken;
    }
    int BuildGroup(const ProgramToken*, WString&) override { return 10 + outputs++; }
    int BuildFunction(int, const double*, int, int, WString&) override { return 10 + outputs++; }
    int outputs = 0;
};

bool HasEmptyParentheses(const CalcSyntax& syntax, const WString& formula) {
    uint8_t kind, previous = 0;
    WString text;
    for (const char16_t* p = formula.c_str(); (p = syntax.NextToken(p, kind, text)) != nullptr; previous = kind)
        if (previous == CalcTokenOpen && kind == CalcTokenClose) return true;
    return false;
}

int CountTokens(const CalcSyntax& syntax, const WString& postfix) {
    uint8_t kind;
    WString text;
    int n = 0;
    for (const char16_t* p = postfix.c_str(); (p = syntax.NextToken(p, kind, text)) != nullptr;) ++n;
    return n;
}

const char16_t kHigh[16] = {u'\u00e4', u'\u00df', u'\u2212', u'\u00d7', u'\u00a0', u'\u0660', u'\u3000', u'\u00b2',
                            u'\u03c0', u'\uff11', u'\u00b5', u'\u2009', u'\u0416', u'\ufeff', u'\u200b', u'\u00bd'};

void Run(const CalcSyntax& syntax, const WString& text, bool asPostfix, int angleUnit) {
    static CalculatorConstant constant;
    constant.SetValue(2.5);
    Link link;
    Host host;
    host.constant = &constant;
    host.link = &link;

    WString postfix, message;
    if (asPostfix) {
        postfix = text;
    } else {
        Sink sink;
        unsigned error = 0;
        if (syntax.Parse(text, postfix, message, &sink, &error) != 0) return;
        if (sink.names.size() > 10) __builtin_trap();
        InputsHost inputs;
        std::vector<ProgramToken> check;
        WString ignored;
        if (CountTokens(syntax, postfix) < 60 && !HasEmptyParentheses(syntax, text) &&
            CompileFormula(syntax, postfix, inputs, check, ignored) != 0)
            __builtin_trap();
    }
    std::vector<ProgramToken> program;
    if (CompileFormula(syntax, postfix, host, program, message) != 0) return;
    if (program.empty() || CheckProgram(program.data()) < 0) __builtin_trap();
    ExpressionProgram expression(program.data(), angleUnit);
    if (!expression.HasProgram()) __builtin_trap();
    link.program = &expression;  // inline calculations that name themselves
    char ok;
    for (double x : {0.0, -1.0, 2.5, 1e300}) expression.Evaluate(x, &ok);
    const double sample[4] = {1.0, 0.0, -3.0, 7.0};
    for (int n = 1; n <= 4; ++n) expression.EvaluateSample(sample, n, &ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::TextTable& texts = Texts();
    static bool installed = [&texts] {
        testsupport::InstallLanguageModule(texts, u"/nonexistent-calc-fuzz/");
        return true;
    }();
    (void)installed;
    if (size == 0 || size > 4096) return 0;

    // First byte: bit 0 localized, bit 1 decimal comma, bit 2 degrees, bit 3 the text is postfix.
    const uint8_t flags = data[0];
    platform::LocaleInfo loc;
    loc.decimalSeparator = (flags & 2) ? u"," : u".";
    platform::SetUserLocale(loc);
    // The localized set takes its argument separator from the module (";") unless bit 4 asks for ","
    // like the English module, so that decimal and argument separator coincide.
    texts.texts[10105] = (flags & 16) ? u"," : u";";

    std::u16string text;
    for (size_t i = 1; i < size; ++i) text += data[i] < 0x80 ? static_cast<char16_t>(data[i]) : kHigh[data[i] & 15];
    // Embedded zeros end the text as they would in a stored string.
    CalcSyntax syntax((flags & 1) != 0);
    Run(syntax, WString(std::u16string_view(text.c_str())), (flags & 8) != 0, (flags & 4) ? 1 : 2);
    return 0;
}
