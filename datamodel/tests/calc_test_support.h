// Shared by the calculator tests: a language module with the formula texts (editable per test), a
// user-locale switch and a compile host that records the transforms it is asked for.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "datamodel/calculator/CalcLanguage.h"
#include "datamodel/calculator/FormulaProgram.h"
#include "platform/locale.h"
#include "testsupport/LanguageModule.h"
#include "VeltrixTexts.h"

namespace calctest {

class TextModule : public testsupport::TextTable {
public:
    // The English texts the language uses; error formats name the token.
    void SetEnglish() {
        using namespace veltrix_texts;
        texts = testsupport::EnglishTexts();
        Override({
            {kTextFormulaNotNumber, u"Not a number: %s"},
            {kTextFormulaIncomplete, u"Incomplete."},
            {kTextFormulaInvalidCharacter, u"Invalid: %s"},
            {kTextFormulaFunctionAtEnd, u"Function at end."},
            {kTextFormulaUnmatchedClose, u"Unmatched: %s"},
            {kTextFormulaUnclosedOpen, u"Unclosed."},
            {kTextFormulaArgumentCount, u"Argument count."},
            {kTextFormulaTooManyVariables, u"Too many: %s"},
            {kTextFormulaSecondSeparator, u"Second separator: %s"},
            {kTextFormulaSyntax, u"Syntax: %s"},
            {kTextFormulaNotFunction, u"Not a function: %s"},
            {kTextFormulaInvalidToken, u"Invalid sign: %s"},
        });
    }
};

inline TextModule& Module() {
    static TextModule module;
    return module;
}

// Installs the module (English texts) as the program's language module.
inline void InstallModule() {
    TextModule& m = Module();
    m.SetEnglish();
    testsupport::InstallLanguageModule(m, u"/nonexistent-calc-test/");
}

inline void SetDecimal(const char16_t* sep) {
    platform::LocaleInfo loc;
    loc.decimalSeparator = sep;
    platform::SetUserLocale(loc);
}

// Records the names a parse enters; at most ten, like a calculation.
struct NameList : CalcVariableSink {
    bool AddVariable(const WString& name) override {
        for (auto& n : names)
            if (n == name.ToU16()) return true;
        if (names.size() >= 10) return false;
        names.push_back(name.ToU16());
        return true;
    }
    std::vector<std::u16string> names;
};

// Variables by name; groups and data functions become transform outputs 10, 11, ...
struct Host : CalcCompileHost {
    VariableUse ResolveVariable(const WString& name, ProgramToken& token) override {
        auto it = variables.find(name.ToU16());
        if (it == variables.end()) return Unbound;
        if (it->second.kind == ProgramEnd) return AddNothing;
        token = it->second;
        return AddToken;
    }
    int BuildGroup(const ProgramToken* program, WString&) override {
        if (failBuild) return -1;
        std::vector<ProgramToken> g;
        for (const ProgramToken* t = program; t->kind != ProgramEnd; ++t) g.push_back(*t);
        groups.push_back(g);
        return 10 + outputs++;
    }
    int BuildFunction(int code, const double* constants, int count, int dataInput, WString&) override {
        if (failBuild) return -1;
        functions.push_back({code, std::vector<double>(constants, constants + count), dataInput});
        return 10 + outputs++;
    }

    struct Function {
        int code;
        std::vector<double> constants;
        int dataInput;
    };
    std::map<std::u16string, ProgramToken> variables;
    std::vector<std::vector<ProgramToken>> groups;
    std::vector<Function> functions;
    int outputs = 0;
    bool failBuild = false;
};

}  // namespace calctest
