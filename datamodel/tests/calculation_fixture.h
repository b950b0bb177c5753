// Shared by the calculation and aligner tests: a language module with the texts they show, a data
// manager whose objects are made here, raw measurements with data sets, and helpers to feed samples
// and read data sets back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/WString.h"
#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/manager/ExperimentObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "testsupport/LanguageModule.h"
#include "VeltrixTexts.h"

namespace calc2 {

// The texts the calculations and aligners show, as the program's language module.
inline void InstallTexts() {
    using namespace veltrix_texts;
    // Static, so the table is built once and outlives this call; later calls install the same
    // object again.
    static testsupport::TextTable texts({
        {kTextFormulaSelfReference, u"Self: %s"},
        {kTextFormulaIncomplete, u"Incomplete."},
        {kTextFormulaInvalidCharacter, u"Invalid: %s"},
        {kTextFormulaTooManyVariables, u"Too many: %s"},
        {kTextFormulaUnbound, u"Unbound: %s"},
        {kTextFormulaSyntax, u"Syntax: %s"},
        {kTextFromMeasurements, u"Measured."},
        {kTextVariableAll, u"%s = %s (all)"},
        {kTextCompileFailed, u"No compile."},
        {kTextTooManyInputs, u"Too many inputs."},
        {kTextNoResultDataSet, u"No data set."},
        {kTextRangeFilled, u"Range filled."},
        {kTextComputed, u"computed"},
    });
    testsupport::InstallLanguageModule(texts, u"/nonexistent-calc2-test/");
}

// Makes the calculations and constants the data manager keeps.
class Objects : public ExperimentObjects {
public:
    // The result is written only after Initialize succeeds. On failure the object is deleted here,
    // its code is passed on and the caller's pointer keeps its old value.
    int NewCalculation(int kind, Calculation** out) override {
        auto* c = new Calculation(kind);
        int r = c->Initialize();
        if (r != 0) {
            delete c;
            return r;
        }
        *out = c;
        return 0;
    }
    void DeleteCalculation(Calculation* c) override { delete c; }
    // A Calculation is itself a Publisher, so this is the same object under its base type and must
    // not be deleted separately.
    Publisher* CalculationPublisher(Calculation* c) override { return c; }
    int NewConstant(CalculatorConstant** out) override {
        *out = new CalculatorConstant();
        return 0;
    }
    void DeleteConstant(CalculatorConstant* c) override { delete c; }
    int ConstantSourceKey(CalculatorConstant* c) override { return c->GetSourceKey(); }
    bool ConstantHasName(CalculatorConstant* c, const char16_t* name) override {
        // Both names are wrapped in views so that their characters are compared; comparing the raw
        // pointers would compare addresses.
        return std::u16string_view(c->GetVariableName()) == std::u16string_view(name);
    }
};

using Points = std::vector<std::vector<double>>;

// Gives one inner vector per sample, holding the values that sample reports as used. A null store
// reads as empty. Reading stops at the first sample that fails, so a test sees this as a result
// shorter than the sample count.
inline Points Read(DataStore* ds) {
    Points out;
    if (!ds) return out;
    for (uint32_t i = 0; i < ds->GetSampleCount(); ++i) {
        SampleRecord s{};
        if (ds->GetSample(i, &s) != 0) break;
        out.emplace_back(s.values, s.values + s.valueCount);
    }
    return out;
}

// Tests build on this by making measurements and calculations, feeding samples with Begin and Add,
// and comparing what Read returns.
class CalcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTexts();
        dm.SetObjects(&objects);
    }

    // A raw measurement of source key 1001 named and called `var` in formulas, registered.
    DataPublisher* Measurement(const char16_t* var) {
        auto* p = new DataPublisher();
        ChannelSensorInfo info{};
        // The numbers are the capacities of the target fields, and the variable name has the
        // smaller one, 32.
        CopyText(info.name, 128, var);
        CopyText(info.variableName, 32, var);
        info.enabled = 1;
        // Each measurement made here has this same key, so two of them in one test differ only by
        // name.
        info.sourceKey = 1001;
        info.dimensionCount = 2;
        p->SetDescription(&info);
        p->SetDimensionCount(2);
        // Registered last, once the description and both dimension settings are in place.
        EXPECT_EQ(p->Register(), 0);
        return p;
    }

    static DataStore* Begin(Publisher* p, uint32_t run) {
        DataStore* ds = nullptr;
        // A failed EXPECT does not end the test, so the caller may get null here, which Read
        // accepts.
        EXPECT_EQ(p->BeginDataSet(run, &ds, nullptr), 0);
        return ds;
    }

    static void Add(Publisher* p, double t, double v) {
        SampleRecord s{};
        // Time and value fill the two dimensions that Measurement declares.
        s.valueCount = 2;
        s.values[0] = t;
        s.values[1] = v;
        EXPECT_EQ(p->AddDataPoint(&s), 0);
    }

    // A user's calculation (source key 2, plain symbols).
    Calculation* NewCalculation(const char16_t* variableName = u"CALC") {
        Calculation* c = nullptr;
        EXPECT_EQ(dm.NewCalculation(&c, 0), 0);
        // Null is returned when the manager made nothing; the failed check above is already
        // recorded.
        if (!c) return nullptr;
        ChannelSensorInfo info{};
        // The description is read first, so that writing it back changes only the source key and
        // the variable name.
        c->GetDescription(&info);
        info.sourceKey = SourceKey::Calculation;
        CopyText(info.variableName, 32, variableName);
        c->SetDescription(&info);
        return c;
    }

    CalculatorConstant* NewConstant(const char16_t* name, double value) {
        CalculatorConstant* c = nullptr;
        EXPECT_EQ(dm.NewConstant(&c), 0);
        c->SetVariableName(name);
        c->SetValue(value);
        return c;
    }

    static std::u16string Message(const Calculation* c) { return c->GetMessage().ToU16(); }
    // The UTF-8 form is for checks against plain literals and for readable failure output.
    static std::string Msg(const Calculation* c) { return c->GetMessage().ToUtf8(); }

    // Declared before dm on purpose: members are destroyed in reverse order, so the manager goes
    // first, while the objects it was given a pointer to in SetUp still exist.
    Objects objects;
    DataManager dm;
};

}  // namespace calc2
