// The calculator language: tokens, function lookup, the postfix text and the parser's errors, in the
// plain and the localized symbol set.
#include <gtest/gtest.h>

#include <string>

#include "base/LanguageResources.h"
#include "calc_test_support.h"
#include "VeltrixTexts.h"

using namespace calctest;

namespace {

// std::ostream has no output for UTF-16 strings, so texts pass through UTF-8 before they are
// compared or streamed into a failure message.
std::string U8(const std::u16string& s) { return WString(std::u16string_view(s)).ToUtf8(); }

class CalcLanguageTest : public ::testing::Test {
protected:
    // Module() is one static object shared by the tests. InstallModule refills its texts, so
    // entries a previous test edited or erased are back before the next one starts.
    void SetUp() override {
        InstallModule();
        SetDecimal(u".");
    }
    // SetDecimal changes the user locale for the whole process, so it is undone here. Texts need
    // no such step because SetUp refills them.
    void TearDown() override { platform::ResetLocales(); }

    struct Result {
        int rc;
        std::u16string postfix;
        unsigned error;
        std::u16string message;
    };
    // Without a list of its own, a call collects names in a local one that is dropped. A caller
    // that passes the same list twice keeps the names of the first parse, which the variable limit
    // test relies on. The error starts at 0, so a parse that reports nothing reads as 0.
    static Result Parse(const CalcSyntax& syntax, const char16_t* formula, NameList* names = nullptr) {
        NameList local;
        WString program, message;
        unsigned error = 0;
        int rc = syntax.Parse(WString(formula), program, message, names ? names : &local, &error);
        return {rc, program.ToU16(), error, message.ToU16()};
    }
};

// Each token in the expected text is followed by one space, the last one included. A formula
// argument kept as a group stands in parentheses before its function, as in "(2 x * )integral ".
struct PostfixCase {
    const char16_t* formula;
    const char16_t* postfix;
};

TEST_F(CalcLanguageTest, PostfixOfThePlainSet) {
    CalcSyntax plain(false);
    // Rows fix the binding order. Powers group from the left: 2^3^2 is (2^3)^2 = 64, not 512. A
    // minus sign binds tighter than a power, so -2^2 is (-2)^2 = 4. Comparisons bind tighter than
    // plus and times: x>3+1 is (x>3)+1, and 2*x>3 is 2*(x>3). Adjacent operands multiply, but x2
    // stays one name. A comma and a semicolon separate arguments alike.
    const PostfixCase cases[] = {
        {u"2^3^2", u"2 3 ^ 2 ^ "},
        {u"-2^2", u"2 neg 2 ^ "},
        {u"2x+sin(t)", u"2 x * t sin + "},
        {u"2*x>3", u"2 x 3 > * "},
        {u"x>3+1", u"x 3 > 1 + "},
        {u"derivative(5, x)", u"5 x derivative "},
        {u"integral(2*x)", u"(2 x * )integral "},
        {u"-pi", u"pi neg "},
        {u"random()", u"random "},
        {u"2(x+1)", u"2 x 1 + * "},
        {u"x y", u"x y * "},
        {u"2 3", u"2 3 * "},
        {u"x2", u"x2 "},
        {u"SIN(x)", u"x SIN "},
        {u"2E-3", u"2E-3 "},
        {u"[Time (s)]*2", u"[Time (s)] 2 * "},
        {u"derivative(-3, x)", u"3 neg x derivative "},
        {u"smooth(3, 2*x)", u"3 (2 x * )smooth "},
        {u"smooth(3, integral(2*x))", u"3 ((2 x * )integral )smooth "},
        {u"pow(sin(x), 2)", u"x sin 2 pow "},
        {u"-sin(x)", u"x sin neg "},
        {u"sin(x)^2", u"x sin 2 ^ "},
        {u"--x", u"x neg neg "},
        {u"a-b-c", u"a b - c - "},
        {u"2*-3", u"2 3 neg * "},
        {u"period(10, 20, 3, v)", u"10 20 3 v period "},
        {u"limit(-1, 1, x*2)", u"1 neg 1 x 2 * limit "},
        {u"pow(2,3)", u"2 3 pow "},
        {u"pow(2;3)", u"2 3 pow "},
        {u"@v.1+1", u"@v.1 1 + "},
        {u"max(x)-min(x)", u"x max x min - "},
        // A comparison before a unary minus or a function keeps its right operand.
        {u"x>-1", u"x 1 neg > "},
        {u"x>sin(y)", u"x y sin > "},
        {u"2*x>-1", u"2 x 1 neg > * "},
        {u"x<-y+1", u"x y neg < 1 + "},
        // The exponent may carry a plus sign.
        {u"2E+3", u"2E+3 "},
        {u"2e+3*x", u"2e+3 x * "},
        // An exponent letter without digits leaves the mantissa; a plus without digits is the operator.
        {u"2E", u"2E "},
        {u"2e*x", u"2e x * "},
        {u"2e+x", u"2e x + "},
    };
    // EXPECT lets the loop go on after a failing row, and the formula in the message tells which
    // row it was.
    for (const auto& c : cases) {
        Result r = Parse(plain, c.formula);
        EXPECT_EQ(r.rc, 0) << U8(c.formula) << ": " << U8(r.message);
        EXPECT_EQ(U8(r.postfix), U8(c.postfix)) << U8(c.formula);
    }
}

// An error of 0 with an empty message stands for a blank formula: it is refused, yet no error text
// belongs to it.
struct ErrorCase {
    const char16_t* formula;
    unsigned error;
    const char16_t* message;  // null: not checked
};

TEST_F(CalcLanguageTest, ErrorsOfThePlainSet) {
    CalcSyntax plain(false);
    // The message names the token where parsing stopped: "sin x" reports x, because a function
    // needs its parenthesis. A product may be left out in 2(x+1), but not between two
    // parenthesized terms. The first argument of derivative must be a plain number, at most with a
    // minus sign: -3 passes in the postfix table, while n, -n and 2*3 are refused here.
    const ErrorCase cases[] = {
        {u"", 0, u""},
        {u"   \t", 0, u""},
        {u"sin x", veltrix_texts::kTextFormulaSyntax, u"Syntax: x"},
        {u"sin", veltrix_texts::kTextFormulaFunctionAtEnd, u"Function at end."},
        {u"foo(2)", veltrix_texts::kTextFormulaNotFunction, u"Not a function: foo"},
        {u"pow(2)", veltrix_texts::kTextFormulaArgumentCount, nullptr},
        {u"sin(1, 2)", veltrix_texts::kTextFormulaArgumentCount, nullptr},
        {u"random(1)", veltrix_texts::kTextFormulaArgumentCount, nullptr},
        {u"(x+1)(x-1)", veltrix_texts::kTextFormulaSyntax, u"Syntax: ("},
        {u"1.2.3", veltrix_texts::kTextFormulaSecondSeparator, u"Second separator: 1.2."},
        {u"derivative(n, x)", veltrix_texts::kTextFormulaNotNumber, u"Not a number: n"},
        {u"derivative(2*3, x)", veltrix_texts::kTextFormulaNotNumber, nullptr},
        {u"derivative(-n, x)", veltrix_texts::kTextFormulaNotNumber, nullptr},
        {u"2+", veltrix_texts::kTextFormulaIncomplete, u"Incomplete."},
        {u"2*-", veltrix_texts::kTextFormulaIncomplete, nullptr},
        {u"(2", veltrix_texts::kTextFormulaUnclosedOpen, u"Unclosed."},
        {u"(", veltrix_texts::kTextFormulaUnclosedOpen, nullptr},
        {u"sin(", veltrix_texts::kTextFormulaUnclosedOpen, nullptr},
        {u"2)", veltrix_texts::kTextFormulaUnmatchedClose, u"Unmatched: )"},
        {u"x,y", veltrix_texts::kTextFormulaSyntax, nullptr},
        {u"(x,y)", veltrix_texts::kTextFormulaSyntax, nullptr},
        {u"2#", veltrix_texts::kTextFormulaInvalidCharacter, u"Invalid: #"},
        {u"a=2*b", veltrix_texts::kTextFormulaInvalidCharacter, nullptr},
        {u"*2", veltrix_texts::kTextFormulaSyntax, nullptr},
        {u"2**3", veltrix_texts::kTextFormulaSyntax, nullptr},
        {u"sin*2", veltrix_texts::kTextFormulaSyntax, nullptr},
        {u"3exp(1)", veltrix_texts::kTextFormulaNotFunction, nullptr},
        {u".", veltrix_texts::kTextFormulaInvalidCharacter, nullptr},
        {u"2E3E4", veltrix_texts::kTextFormulaInvalidCharacter, nullptr},
    };
    for (const auto& c : cases) {
        Result r = Parse(plain, c.formula);
        // The return code is what marks a failure; the error number cannot, since it stays 0 for
        // blank formulas.
        EXPECT_EQ(r.rc, 1) << U8(c.formula);
        EXPECT_EQ(r.error, c.error) << U8(c.formula) << ": " << U8(r.message);
        // U8 would build a string from the pointer, which must not be null.
        if (c.message) {
            EXPECT_EQ(U8(r.message), U8(c.message)) << U8(c.formula);
        }
        // A failed parse hands back no partial program. "2+" has already read an operand when it
        // fails, and its postfix text is still empty.
        EXPECT_TRUE(r.postfix.empty()) << U8(c.formula);
    }
}

TEST_F(CalcLanguageTest, ErrorTextsAreFormattedOnlyWithOneStringPlaceholder) {
    WString message;
    CalcSyntax::FormatError(veltrix_texts::kTextFormulaSyntax, WString(u"x"), message);
    EXPECT_EQ(message.ToUtf8(), "Syntax: x");
    // With no token to insert, the text comes back unformatted and its placeholder stays visible.
    CalcSyntax::FormatError(veltrix_texts::kTextFormulaSyntax, WString(), message);
    EXPECT_EQ(message.ToUtf8(), "Syntax: %s");
    // A module text with other or further conversions is shown as it stands, never formatted.
    Module().texts[veltrix_texts::kTextFormulaSyntax] = u"Syntax %d: %s";
    // Only one string is there to insert, so a %d would misread it and a second %s would have no
    // argument. The edited text takes effect at once, without loading the module again.
    CalcSyntax::FormatError(veltrix_texts::kTextFormulaSyntax, WString(u"x"), message);
    EXPECT_EQ(message.ToUtf8(), "Syntax %d: %s");
    Module().texts[veltrix_texts::kTextFormulaSyntax] = u"Syntax: %s %s";
    CalcSyntax::FormatError(veltrix_texts::kTextFormulaSyntax, WString(u"x"), message);
    EXPECT_EQ(message.ToUtf8(), "Syntax: %s %s");
    Module().texts[veltrix_texts::kTextFormulaSyntax] = u"100%% wrong";
    // A doubled percent sign is no conversion, so it needs no argument, but it is still reduced to
    // one sign.
    CalcSyntax::FormatError(veltrix_texts::kTextFormulaSyntax, WString(u"x"), message);
    EXPECT_EQ(message.ToUtf8(), "100% wrong");
}

TEST_F(CalcLanguageTest, VariablesAreEnteredOnceAndAtMostTen) {
    CalcSyntax plain(false);
    NameList names;
    Result r = Parse(plain, u"a+b*a+[Time (s)]+@x_1+[abc", &names);
    ASSERT_EQ(r.rc, 0) << U8(r.message);
    // Names stand in the order of their first use. The second a is met by AddVariable as a known
    // name, which succeeds without a new entry.
    EXPECT_EQ(names.names, (std::vector<std::u16string>{u"a", u"b", u"[Time (s)]", u"@x_1", u"[abc"}));
    // The name left open runs to the end; the postfix text closes it so the operators stay apart.
    EXPECT_EQ(U8(r.postfix), "a b a * + [Time (s)] + @x_1 + [abc] + ");

    // The list is kept for both parses. The first fills it with ten names; in the second those ten
    // count as known, and k, the eleventh, is refused. The fifth name is e1 because a bare e is a
    // constant.
    NameList full;
    EXPECT_EQ(Parse(plain, u"a+b+c+d+e1+f+g+h+i+j", &full).rc, 0);
    Result over = Parse(plain, u"a+b+c+d+e1+f+g+h+i+j+k", &full);
    EXPECT_EQ(over.error, veltrix_texts::kTextFormulaTooManyVariables);
    EXPECT_EQ(U8(over.message), "Too many: k");
}

TEST_F(CalcLanguageTest, Tokens) {
    CalcSyntax plain(false);
    struct T {
        uint8_t kind;
        std::u16string text;
    };
    // Splits a whole text into tokens. NextToken returns the position to go on from, or null at
    // the end, and the trailing blank in the text below yields no token. The string w must live as
    // long as the loop, since p points into it.
    auto tokens = [&](const char16_t* s) {
        std::vector<T> out;
        WString w(s), text;
        uint8_t kind;
        for (const char16_t* p = w.c_str(); (p = plain.NextToken(p, kind, text)) != nullptr;)
            out.push_back({kind, text.ToU16()});
        return out;
    };
    auto t = tokens(u" 1.5e-3 pi E Sin ( ) , ; > < @a.b [x y] ");
    // ASSERT, because the checks below index up to element 11.
    ASSERT_EQ(t.size(), 12u);
    // Numbers and the constants pi and E share kind 12, the comma and the semicolon share 6, and
    // both ways to write a variable, @a.b and [x y], share 14.
    const uint8_t kinds[] = {12, 12, 12, 13, 10, 11, 6, 6, 8, 9, 14, 14};
    for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(t[i].kind, kinds[i]) << i;
    EXPECT_EQ(U8(t[0].text), "1.5e-3");
    EXPECT_EQ(U8(t[3].text), "Sin");
    EXPECT_EQ(U8(t[10].text), "@a.b");
    EXPECT_EQ(U8(t[11].text), "[x y]");
    auto bad = tokens(u"1.2.3");
    // The bad token ends with the second point, leaving the 3 out; this is the text the parser
    // shows in its second separator error.
    EXPECT_EQ(bad[0].kind, 254);
    EXPECT_EQ(U8(bad[0].text), "1.2.");
}

TEST_F(CalcLanguageTest, FunctionLookup) {
    // Built-in names match in any letter case. Constants and operators have codes in the same
    // lookup, and 0 means not found, also for a name of 128 characters.
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"SQRT")), 16);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"outputstate")), 226);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"e")), 304);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"^")), 5);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"nothing")), 0);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(std::u16string(128, u's').c_str())), 0);
    // Localized names are found too, as the language module loaded last has them: exactly as written or
    // in lower case.
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"Sinus")), 0);
    // Changing the text is not enough: lookup sees localized names only after the language is
    // loaded again.
    Module().texts[veltrix_texts::kTextFunctionSin] = u"sinus";
    LanguageResources::Instance().LoadLanguageDll(nullptr);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"Sinus")), 10);
    Module().texts[veltrix_texts::kTextFunctionSin] = u"Sinus";
    LanguageResources::Instance().LoadLanguageDll(nullptr);
    // With the text "Sinus", the typed name has to match as written, or its lower case form has
    // to. For "SINUS" that form is "sinus", which differs from the text, so it is not found.
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"Sinus")), 10);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"sinus")), 0);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"SINUS")), 0);
    LanguageResources::Instance().FreeLibraries();
    // Freeing the libraries drops the localized names, while built-in ones such as SIN remain.
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"Sinus")), 0);
    EXPECT_EQ(CalcSyntax::LookupFunction(WString(u"SIN")), 10);
    uint8_t kinds[18];
    // Returns the number of arguments and writes a kind for each into the caller's array, in
    // argument order.
    EXPECT_EQ(FunctionArity(206, kinds), 4);
    EXPECT_EQ(kinds[0], 3);
    EXPECT_EQ(kinds[3], 1);
    EXPECT_EQ(FunctionArity(210, kinds), 0);
    EXPECT_EQ(FunctionArity(225, kinds), 0);
    const FunctionTableEntry* table = FunctionTable();
    int n = 0;
    while (table[n].code != 0) ++n;
    // The entry with code 0 ends the table and is counted in kFunctionTableSize.
    EXPECT_EQ(n + 1, kFunctionTableSize);
}

TEST_F(CalcLanguageTest, LocalizedSetWithDecimalComma) {
    SetDecimal(u",");
    CalcSyntax local(true);
    EXPECT_EQ(local.Symbols().Char(CalcSymbolSet::DecimalSeparator), u',');
    // Decimal and argument separator are both ",": a comma between digits with no further one is decimal.
    EXPECT_EQ(Parse(local, u"pow(2,3)").error, veltrix_texts::kTextFormulaArgumentCount);
    // In pow(2,3) above, 2,3 is one number, so an argument is missing. The blank after the comma
    // makes it a separator.
    EXPECT_EQ(U8(Parse(local, u"pow(2, 3)").postfix), "2 3 pow ");
    // "2,5," is no decimal: a further comma follows in the run.
    EXPECT_EQ(Parse(local, u"pow(2,5, 3)").error, veltrix_texts::kTextFormulaArgumentCount);
    EXPECT_EQ(U8(Parse(local, u"pow(2,5; 3)").postfix), "2,5 3 pow ");
    // The first comma has another one after it in the run and so separates; the second is decimal.
    // The arguments are 2 and 3,4. In "1,2,3" below, the same rule puts a separator outside a
    // call, which is a syntax error.
    EXPECT_EQ(U8(Parse(local, u"pow(2,3,4)").postfix), "2 3,4 pow ");
    EXPECT_EQ(U8(Parse(local, u"2,5*x").postfix), "2,5 x * ");
    EXPECT_EQ(Parse(local, u"1,2,3").error, veltrix_texts::kTextFormulaSyntax);
    EXPECT_DOUBLE_EQ(local.NumberValue(WString(u"2,5")), 2.5);
    EXPECT_DOUBLE_EQ(local.NumberValue(WString(u"2,5E-1")), 0.25);

    // The plain set keeps "." whatever the locale says.
    CalcSyntax plain(false);
    // The locale still has a decimal comma here, yet the plain set reads two arguments.
    EXPECT_EQ(U8(Parse(plain, u"pow(2,3)").postfix), "2 3 pow ");
    EXPECT_DOUBLE_EQ(plain.NumberValue(WString(u"2.5")), 2.5);
    // An exponent without digits is ignored, so the value is that of the mantissa.
    EXPECT_DOUBLE_EQ(plain.NumberValue(WString(u"2E")), 2.0);
    EXPECT_DOUBLE_EQ(plain.NumberValue(WString(u"2e-")), 2.0);
    EXPECT_EQ(Parse(plain, u"2,5").error, veltrix_texts::kTextFormulaSyntax);
}

TEST_F(CalcLanguageTest, LocalizedSymbolsFromTheModuleAndLocaleChanges) {
    // The symbols are read when the CalcSyntax is constructed, so the texts are set first.
    Module().texts[veltrix_texts::kTextSymbolSeparator] = u";";
    Module().texts[veltrix_texts::kTextSymbolTimes] = u"\u00d7";
    Module().texts[veltrix_texts::kTextSymbolExponent] = u"e";
    SetDecimal(u".");
    CalcSyntax local(true);
    // The localized times sign also appears in the postfix text; it is not turned back into "*".
    EXPECT_EQ(U8(Parse(local, u"pow(2.5;3)\u00d7x").postfix), "2.5 3 pow x \u00d7 ");
    // The exponent symbol is a small e, but a capital E is read as well: 1.5E2 is 150.
    EXPECT_DOUBLE_EQ(local.NumberValue(WString(u"1.5E2")), 150.0);
    // The decimal separator is read again before each parse of a localized calculation.
    SetDecimal(u",");
    local.RefreshLocale();
    Result r = Parse(local, u"pow(2,5;3)");
    EXPECT_EQ(U8(r.postfix), "2,5 3 pow ");
    // Once the comma is the decimal separator, a point is no longer part of a number.
    EXPECT_EQ(U8(Parse(local, u"1.5").message), "Invalid: .");
    // A missing text is reported and keeps the plain symbol.
    Module().texts.erase(veltrix_texts::kTextSymbolOpen);
    // Static, so that the lambda can set it without a capture.
    static unsigned reported = 0;
    MissingTextHandler previous = SetMissingTextHandler([](unsigned id) { reported = id; });
    CalcSyntax missing(true);
    // The handler is needed only while the constructor reads the symbols, and the previous one is
    // put back straight after.
    SetMissingTextHandler(previous);
    EXPECT_EQ(reported, veltrix_texts::kTextSymbolOpen);
    EXPECT_EQ(missing.Symbols().Char(CalcSymbolSet::OpenParen), u'(');
}

TEST_F(CalcLanguageTest, StacksAreBounded) {
    CalcSyntax plain(false);
    // 16 open calls fit, a 17th is refused.
    std::u16string nested;
    for (int i = 0; i < 16; ++i) nested += u"sin(";
    nested += u"x";
    nested += std::u16string(16, u')');
    EXPECT_EQ(Parse(plain, nested.c_str()).rc, 0);
    Result deep = Parse(plain, (u"sin(" + nested + u")").c_str());
    EXPECT_EQ(deep.rc, 1);
    EXPECT_EQ(deep.error, static_cast<unsigned>(veltrix_texts::kTextFormulaSyntax));
    // Pending operators beyond 512 characters are refused, not written past the stack.
    std::u16string parens(400, u'(');
    // At x there are 400 parentheses pending, fewer than 512, but a stack entry takes more room
    // than its own text.
    parens += u"x";
    parens += std::u16string(400, u')');
    EXPECT_EQ(Parse(plain, parens.c_str()).rc, 1);
    std::u16string longName = u"x>" + std::u16string(600, u'q');
    // The error is about the unknown function, not about room on the stack. Below, a variable of
    // 600 characters passes, since operands do not wait among the pending operators.
    EXPECT_EQ(Parse(plain, (u"2^" + std::u16string(600, u'a') + u"(1)").c_str()).error,
              veltrix_texts::kTextFormulaNotFunction);
    EXPECT_EQ(Parse(plain, longName.c_str()).rc, 0);

    TokenStack stack;
    WString text;
    // Pop gives 0 on an empty stack, so 0 cannot serve as a token kind.
    EXPECT_EQ(stack.Pop(text), 0);
    EXPECT_TRUE(stack.Push(13, WString(u"sin")));
    EXPECT_TRUE(stack.Push(10, WString(u"(")));
    // An entry may have an empty text; its kind alone is kept.
    EXPECT_TRUE(stack.Push(7, WString()));
    EXPECT_EQ(stack.PeekKind(), 7);
    EXPECT_EQ(stack.Pop(text), 7);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(stack.Pop(text), 10);
    EXPECT_EQ(stack.Pop(text), 13);
    EXPECT_EQ(U8(text.ToU16()), "sin");
    // The stack is empty again here. 510 characters fit and 511 do not, so an entry costs two more
    // than its text: 510 + 2 = 512. The refused push leaves the stack as it was, and after the
    // next one not even a "+" fits.
    EXPECT_FALSE(stack.Push(13, WString(std::u16string(511, u'a').c_str())));
    EXPECT_TRUE(stack.Push(13, WString(std::u16string(510, u'a').c_str())));
    EXPECT_FALSE(stack.Push(1, WString(u"+")));
}

}  // namespace
