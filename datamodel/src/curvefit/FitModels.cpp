// The curve fit's model catalogue: the model functions, names, parameters and defaults, changing the
// model and its terms, the user formula on a calculation, and the starting values of the sine models.
#include <cfloat>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "datamodel/calculator/Calculation.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/curvefit/FrequencyAnalysis.h"
#include "VeltrixTexts.h"

namespace {

// The sine models use this rounded constant, not the full 2 pi.
constexpr double kTwoPi = 6.283185308;

// A whole number here is finite and equal to its own floor, so -3.0 passes while 2.5, an infinity
// and a NaN do not. PowerDefined needs this to let a negative x take a whole power.
bool IsWhole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// Every model function ends here: a value that is not a finite number is not a value.
double Done(double y, char* valid) {
    if (!std::isfinite(y)) {
        *valid = 0;
        // The 0.0 is a filler that keeps a NaN or an infinity out of later arithmetic. It is also
        // a legitimate result, so a caller has to look at valid and not at the number.
        return 0.0;
    }
    *valid = 1;
    return y;
}

// For arguments that a model rules out before computing. It leaves the same state as Done does for
// a non-finite result, so a caller meets one form of invalid point.
double Invalid(char* valid) {
    *valid = 0;
    return 0.0;
}

double Proportional(double x, const ModelParameters* b, char* valid) { return Done(b->values[0] * x, valid); }

double Linear(double x, const ModelParameters* b, char* valid) {
    // A slope of DBL_MAX marks the vertical line, and values[1] then holds its x position instead
    // of the intercept. The returned plus or minus DBL_MAX tells the side of the line, with x = P1
    // on the upper side. Because valid is 0, it does not count as a function value.
    if (b->values[0] >= DBL_MAX) {  // vertical line at x = P1
        *valid = 0;
        return x >= b->values[1] ? DBL_MAX : -DBL_MAX;
    }
    return Done(b->values[0] * x + b->values[1], valid);
}

double Quadratic(double x, const ModelParameters* b, char* valid) {
    return Done(b->values[0] * x * x + b->values[1] * x + b->values[2], valid);
}

double Polynomial(double x, const ModelParameters* b, char* valid) {
    double y = 0.0;
    // Horner's scheme from the highest coefficient down, so values[i] belongs to x to the power i.
    // With values 1, 2, 3 and x = 2, y becomes 3, then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17, the
    // same as 1 + 4 + 12. A count of 0 gives 0.
    for (int i = b->count - 1; i >= 0; --i) y = y * x + b->values[i];
    return Done(y, valid);
}

// x^p where the model allows it: not at 0 with a negative power, not below 0 with a fractional one.
bool PowerDefined(double x, double p) {
    // Here pow would give an infinity, as for 0 to the power -1. The next test covers the NaN
    // case, such as -8 to the power 0.5, while -2 to the power 3 stays allowed.
    if (x == 0.0 && p < 0.0) return false;
    if (x < 0.0 && !IsWhole(p)) return false;
    return true;
}

double Power(double x, const ModelParameters* b, char* valid) {
    if (!PowerDefined(x, b->values[1])) return Invalid(valid);
    return Done(b->values[0] * std::pow(x, b->values[1]) + b->values[2], valid);
}

double Inverse(double x, const ModelParameters* b, char* valid) {
    if (x == 0.0) return Invalid(valid);
    return Done(b->values[0] / x + b->values[1], valid);
}

double InverseSquare(double x, const ModelParameters* b, char* valid) {
    if (x == 0.0) return Invalid(valid);
    // x * x can underflow to 0 although x is not 0, for example at x = 1e-200. The quotient is
    // then not finite and Done refuses it.
    return Done(b->values[0] / (x * x) + b->values[1], valid);
}

double InversePower(double x, const ModelParameters* b, char* valid) {
    // The test for 0 is needed besides PowerDefined, which accepts x = 0 with a positive power.
    // There pow gives 0 and the division has no value.
    if (x == 0.0 || !PowerDefined(x, b->values[1])) return Invalid(valid);
    return Done(b->values[0] / std::pow(x, b->values[1]) + b->values[2], valid);
}

double NaturalExponent(double x, const ModelParameters* b, char* valid) {
    const double e = std::exp(-b->values[2] * x);
    // The exponential overflows once its exponent passes about 709, for instance with values[2] =
    // -1 at x = 800. The point is then invalid even with a factor of 0. Underflow to 0 is
    // accepted: the curve lies on values[1] there.
    if (!std::isfinite(e)) return Invalid(valid);
    return Done(b->values[0] * e + b->values[1], valid);
}

double NaturalLog(double x, const ModelParameters* b, char* valid) {
    const double a = b->values[1] * x;
    // The product is tested, not x alone, so x = -3 with values[1] = -2 is valid and gives ln 6.
    // The negated comparison also turns away a NaN, which a plain a <= 0.0 would let through.
    if (!(a > 0.0)) return Invalid(valid);
    return Done(b->values[0] * std::log(a), valid);
}

double PowerOfTen(double x, const ModelParameters* b, char* valid) {
    const double e = std::pow(10.0, b->values[1] * x);
    if (!std::isfinite(e)) return Invalid(valid);
    return Done(b->values[0] * e, valid);
}

double Log10(double x, const ModelParameters* b, char* valid) {
    const double a = b->values[1] * x;
    if (!(a > 0.0)) return Invalid(valid);
    return Done(b->values[0] * std::log10(a), valid);
}

double InverseExponent(double x, const ModelParameters* b, char* valid) {
    const double e = std::exp(-b->values[2] * x);
    if (!std::isfinite(e)) return Invalid(valid);
    // The curve starts at values[1] for x = 0 and, with a positive values[2], approaches values[0]
    // + values[1]. With 4, 1 and 1 it runs from 1 towards 5. A values[2] of 0 makes it flat at
    // values[1].
    return Done(b->values[0] * (1.0 - e) + b->values[1], valid);
}

double Sine(double x, const ModelParameters* b, char* valid) {
    // values[2] is an x position, not an angle: there the sine passes through the offset
    // values[3]. With amplitude 2, period 4, phase 1 and offset 5, x = 2 is a quarter period on
    // and gives about 7. A period of 0 makes the argument infinite or NaN, the sine NaN, and Done
    // marks the point invalid.
    return Done(b->values[0] * std::sin(kTwoPi * (x - b->values[2]) / b->values[1]) + b->values[3], valid);
}

double SineSeries(double x, const ModelParameters* b, char* valid) {
    // The block holds three values per term and the offset last. Counts of 4, 7 and 10 give 1, 2
    // and 3 terms: for 7 it is 8 / 3 = 2, with the offset at index 6.
    const int terms = (b->count + 1) / 3;
    if (b->count < 1 || b->count > 10) return Invalid(valid);
    double y = b->values[b->count - 1];
    // The second condition keeps a term from reading the offset or beyond it when the count fits
    // no whole number of terms. With a count of 5, terms is 2, but the second term would need
    // index 5 and is left out.
    for (int k = 0; k < terms && 3 * k + 2 < b->count; ++k)
        y += b->values[3 * k] * std::sin(kTwoPi * (x - b->values[3 * k + 2]) / b->values[3 * k + 1]);
    return Done(y, valid);
}

// The user formula: the fit has written the block's values into the calculation's parameter
// variables (CurveFit::WriteCalculationValues), so the calculation alone gives the value.
double UserFormula(double x, const ModelParameters* b, char* valid) {
    if (!b->calculation) return Invalid(valid);
    char ok = 1;
    const double y = b->calculation->Evaluate(x, &ok);
    // The calculation reports its own failure through ok, and Done still checks the number, so a
    // formula that yields an infinity without reporting it is refused too.
    if (!ok) return Invalid(valid);
    return Done(y, valid);
}

// One fixed parameter of a model: text ids for its name and unit, and the default that SetModel
// also takes as start value and fitted value.
struct ParameterDef {
    unsigned name;
    unsigned unit;  // 0: no unit
    double value;
};

// One row of the catalogue, tying the model number and its command to the text, function and
// defaults. A count of 0 marks the models whose parameters SetModel or SetUserFormula builds
// instead. Four parameter slots are enough for the largest fixed model, the sine.
struct ModelDef {
    int model;
    unsigned nameText;
    unsigned command;
    CurveFitFunction function;
    int count;
    ParameterDef parameters[4];
    bool xOffset;
};

// The tables name many texts: the module's names read best unqualified here.
using namespace veltrix_texts;

// Rows are found by searching for the model or command number, not by index, so the gap at 16 does
// no harm. The order of a row's parameters must match the indices its function reads: for the sine
// they are amplitude, period, phase and offset.
const ModelDef kModels[] = {
    {1,
     kTextFitProportional,
     15932,
     &Proportional,
     1,
     {{kTextFitProportionalSlope, kTextFitProportionalSlopeUnit, 1}},
     false},
    {2,
     kTextFitLinear,
     15933,
     &Linear,
     2,
     {{kTextFitLinearSlope, kTextFitLinearSlopeUnit, 1}, {kTextFitLinearIntercept, kTextFitLinearInterceptUnit, 0}},
     false},
    {3,
     kTextFitQuadratic,
     15934,
     &Quadratic,
     3,
     {{kTextFitQuadraticA, 0, 1}, {kTextFitQuadraticB, 0, 1}, {kTextFitQuadraticC, 0, 0}},
     true},
    {4, kTextFitPolynomial, 15935, &Polynomial, 0, {}, false},
    {5,
     kTextFitPower,
     15936,
     &Power,
     3,
     {{kTextFitPowerA, kTextFitPowerAUnit, 0},
      {kTextFitPowerB, kTextFitPowerBUnit, 0},
      {kTextFitPowerC, kTextFitPowerCUnit, 0}},
     false},
    {6,
     kTextFitInverse,
     15937,
     &Inverse,
     2,
     {{kTextFitInverseA, kTextFitInverseAUnit, 1}, {kTextFitInverseB, kTextFitInverseBUnit, 0}},
     false},
    {7,
     kTextFitInverseSquare,
     15938,
     &InverseSquare,
     2,
     {{kTextFitInverseA, kTextFitInverseSquareAUnit, 1}, {kTextFitInverseB, kTextFitInverseBUnit, 0}},
     false},
    {8,
     kTextFitInversePower,
     15939,
     &InversePower,
     3,
     {{kTextFitInversePowerA, kTextFitInversePowerAUnit, 1},
      {kTextFitInversePowerB, kTextFitInversePowerBUnit, 2},
      {kTextFitInversePowerC, kTextFitInversePowerCUnit, 0}},
     false},
    {9,
     kTextFitNaturalExponent,
     15940,
     &NaturalExponent,
     3,
     {{kTextFitNaturalExponentA, kTextFitNaturalExponentAUnit, 1},
      {kTextFitNaturalExponentB, kTextFitNaturalExponentBUnit, 0},
      {kTextFitNaturalExponentC, kTextFitNaturalExponentCUnit, 0}},
     true},
    {10,
     kTextFitNaturalLog,
     15941,
     &NaturalLog,
     2,
     {{kTextFitNaturalLogA, kTextFitNaturalLogAUnit, 1}, {kTextFitNaturalLogB, 0, 1}},
     false},
    {11,
     kTextFitPowerOfTen,
     15942,
     &PowerOfTen,
     2,
     {{kTextFitPowerOfTenA, kTextFitPowerOfTenAUnit, 1}, {kTextFitPowerOfTenB, kTextFitPowerOfTenBUnit, 1}},
     false},
    {12, kTextFitLog10, 15943, &Log10, 2, {{kTextFitLog10A, kTextFitLog10AUnit, 1}, {kTextFitLog10B, 0, 1}}, false},
    {13,
     kTextFitInverseExponent,
     15944,
     &InverseExponent,
     3,
     {{kTextFitInverseExponentA, kTextFitInverseExponentAUnit, 1},
      {kTextFitInverseExponentB, kTextFitInverseExponentBUnit, 0},
      {kTextFitInverseExponentC, kTextFitInverseExponentCUnit, 1}},
     true},
    {14,
     kTextFitSine,
     15945,
     &Sine,
     4,
     {{kTextFitSineAmplitude, kTextFitAmplitudeUnit, 1},
      {kTextFitSinePeriod, kTextFitPeriodUnit, 1},
      {kTextFitSinePhase, kTextFitSinePhaseUnit, 0},
      {kTextFitOffset, kTextFitOffsetUnit, 0}},
     false},
    {15, kTextFitSineSeries, 15946, &SineSeries, 0, {}, false},
    {17, kTextFitUserFormula, 15947, &UserFormula, 0, {}, false},
};

// The pointer leads into the constant table, so nobody frees it. Null means that the number is no
// model, and the callers below test for it.
const ModelDef* FindModel(int model) {
    for (const ModelDef& m : kModels)
        if (m.model == model) return &m;
    return nullptr;
}

// Ten names match the ten terms that SetModel allows a polynomial. AddTerm indexes the array with
// the former term count, which is at most 9.
constexpr unsigned kPolynomialNames[10] = {
    kTextFitPolynomialP0, kTextFitPolynomialP1, kTextFitPolynomialP2, kTextFitPolynomialP3, kTextFitPolynomialP4,
    kTextFitPolynomialP5, kTextFitPolynomialP6, kTextFitPolynomialP7, kTextFitPolynomialP8, kTextFitPolynomialP9};
// These and the units below are indexed by the place within a term, in the order SineSeries reads
// it: 0 amplitude, 1 period, 2 phase.
constexpr unsigned kTermNames[3] = {kTextFitTermA, kTextFitTermB, kTextFitTermC};
constexpr unsigned kTermUnits[3] = {kTextFitAmplitudeUnit, kTextFitPeriodUnit, kTextFitSinePhaseUnit};
constexpr unsigned kNoDataCommand = 15948;

WString Text(unsigned id) { return id ? LoadResString(id) : WString(); }

}  // namespace

// The command without data has no row in the table, so it is answered before the search. A command
// that is neither this one nor in the table gives 0.
int CurveFitModelFromCommand(unsigned command) {
    if (command == kNoDataCommand) return kModelNone;
    for (const ModelDef& m : kModels)
        if (m.command == command) return m.model;
    return 0;
}

// A command that is not known leaves out as it was, so the caller decides what stands there in
// that case.
void CurveFitModelName(unsigned command, WString& out) {
    if (command == kNoDataCommand) {
        out.LoadString(kTextFitNoInput);
        return;
    }
    for (const ModelDef& m : kModels)
        if (m.command == command) {
            out.LoadString(m.nameText);
            return;
        }
}

WString CurveFit::GetModelName(int m) {
    const ModelDef* def = FindModel(m);
    return def ? Text(def->nameText) : WString();
}

CurveFitFunction CurveFit::ModelFunction(int m) {
    const ModelDef* def = FindModel(m);
    return def ? def->function : nullptr;
}

// Builds the unit from a pattern in which {x} and {y} stand for the units of the two axes. With y
// in m and x in s, "{y}/{x}" becomes "m/s".
WString CurveFit::ParameterUnit(int i) const {
    if (i < 0 || i >= parameterCount) return WString();
    const std::u16string_view pattern = parameters[i].unit.View();
    const std::u16string_view x(Dimension(0).units), y(Dimension(1).units);
    std::u16string out;
    for (size_t at = 0; at < pattern.size(); ++at) {
        const std::u16string_view rest = pattern.substr(at);
        const bool isX = rest.starts_with(u"{x}"), isY = rest.starts_with(u"{y}");
        if (!isX && !isY) {
            out += pattern[at];
            continue;
        }
        const std::u16string_view unit = isX ? x : y;
        // One missing axis unit empties the whole result, since a rest such as "m/" would be no
        // unit.
        if (unit.empty()) return WString();
        out += unit;
        // The loop's own step adds the third character, so the whole three-character placeholder
        // is passed.
        at += 2;
    }
    return WString(out.c_str());
}

// Changes the name, unit and default and leaves the start and fitted values alone. SetModel copies
// the default to them afterwards, and AddTerm does so for the start value of a polynomial
// coefficient.
void CurveFit::SetParameter(int index, unsigned nameText, unsigned unitText, double def) {
    FitParameter& p = parameters[index];
    p.name = Text(nameText);
    p.unit = Text(unitText);
    p.defaultValue = def;
}

void CurveFit::SetTermParameter(int index, int term, int which) {
    FitParameter& p = parameters[index];
    p.name.FormatId(kTermNames[which], term);
    p.unit = Text(kTermUnits[which]);
    p.defaultValue = 0.0;
}

void CurveFit::SetOffsetParameter(int index) { SetParameter(index, kTextFitOffset, kTextFitOffsetUnit, 0.0); }

void CurveFit::SetModel(int newModel) {
    // Choosing the current model again keeps its parameters, terms and formula. The reset below is
    // meant for a real change.
    if (newModel == model) return;
    const ModelDef* def = FindModel(newModel);
    if (!def) return;  // 16, 18, 19 and the rest are no models

    // 1, 2.
    xOffset = 0.0;
    mode = kCurveFitAuto;
    model = newModel;
    // With both limits at 0, AddTerm and RemoveTerm do nothing for models without terms, because 0
    // >= 0 and 0 <= 0 return at once.
    termCount = minTerms = maxTerms = 0;
    useXOffset = 0;
    // The calculation belongs to the fit and serves the user formula alone. The pointer is cleared
    // because UserFormula, WriteCalculationValues and SetUserFormula take a null as having no
    // calculation.
    if (calculation) {
        delete calculation;
        calculation = nullptr;
    }
    independentIndex = -1;
    formulaError = 0;
    writtenCount = -1;

    // 3, 4.
    if (newModel == kModelPolynomial) {
        termCount = 4;
        minTerms = 1;
        maxTerms = 10;
        parameterCount = 4;
        for (int i = 0; i < parameterCount; ++i) SetParameter(i, kPolynomialNames[i], 0, i == 0 ? 0.0 : 1.0);
    } else if (newModel == kModelSineSeries) {
        termCount = 2;
        minTerms = 1;
        maxTerms = 3;
        // Two terms of three parameters plus the offset make 7, so the terms fill indices 0 to 5
        // and the offset takes 6.
        parameterCount = 7;
        for (int k = 0; k < 2; ++k)
            for (int w = 0; w < 3; ++w) SetTermParameter(3 * k + w, k, w);
        SetOffsetParameter(6);
    } else if (newModel == kModelUserFormula) {
        parameterCount = 0;
        userFormula.LoadString(kTextFitIndependentName);
        if (userFormula.IsEmpty()) userFormula = u"x";
        Calculation* c = new (std::nothrow) Calculation(1);
        if (!c) {
            // The model number is already the user formula's here, so this call does not end at
            // the first test and replaces the half-made state by a complete line model. The status
            // text is set after it.
            SetModel(kModelLinear);
            status.LoadString(kTextFitNoCalculation);
            return;
        }
        calculation = c;
        calculation->SetSourceKey(SourceKey::CurveFit);
    } else {
        parameterCount = def->count;
        for (int i = 0; i < def->count; ++i)
            SetParameter(i, def->parameters[i].name, def->parameters[i].unit, def->parameters[i].value);
    }
    useXOffset = def->xOffset ? 1 : 0;

    // 5.
    for (int i = 0; i < parameterCount; ++i) {
        FitParameter& p = parameters[i];
        // Start, fitted and default value agree until a fit or a person changes them. With manual
        // at 0, ComputeStartValues may replace the start value.
        p.startValue = p.fittedValue = p.defaultValue;
        p.uncertainty = 0.0;
        p.shown = 1;
        p.manual = 0;
        p.variableIndex = -1;
    }
    uncertaintiesValid = 0;
}

void CurveFit::AddTerm() {
    if (termCount >= maxTerms) return;
    const int former = termCount++;
    if (model == kModelPolynomial) {
        FitParameter& p = parameters[former];
        // former is both the old count and the index of the new coefficient. Going from 4 to 5
        // terms adds index 4, the coefficient of x to the fourth power.
        SetParameter(former, kPolynomialNames[former], 0, 1.0);
        p.startValue = p.defaultValue;
        parameterCount = former + 1;
    } else if (model == kModelSineSeries) {
        // The offset must stay last, because SineSeries reads it there. With 7 parameters the new
        // term takes indices 6 to 8, the count becomes 10 and the offset is described anew at 9.
        const int at = parameterCount - 1;  // where the offset stood
        for (int w = 0; w < 3; ++w) SetTermParameter(at + w, former, w);
        parameterCount += 3;
        SetOffsetParameter(parameterCount - 1);
    }
}

void CurveFit::RemoveTerm() {
    if (termCount <= minTerms) return;
    --termCount;
    if (model == kModelPolynomial) {
        --parameterCount;
    } else if (model == kModelSineSeries) {
        parameterCount -= 3;
        // The slot that is last now belonged to the removed term, so it has to be described as the
        // offset again. From 10 parameters the count falls to 7, and index 6 was the third
        // amplitude.
        SetOffsetParameter(parameterCount - 1);
    }
}

// ---------------------------------------------------------------- user formula

int CurveFit::SetUserFormula(const WString& formula, int angleUnit) {
    if (model != kModelUserFormula || !calculation) return 0;
    // 2.
    formulaError = 0;
    calculation->SetAngleUnit(angleUnit);
    userFormula = formula;
    writtenCount = -1;
    // 3. The first application finds the formula's variables.
    calculation->SetFormula(formula);
    // 4.
    parameterCount = 0;
    independentIndex = -1;
    WString upper;
    if (!independentName.IsEmpty()) {
        // The independent variable may appear under its full name or as its capital first letter:
        // with the name "time", both time and T are taken as x.
        upper = WString(independentName[0]);
        upper.MakeUpper();
    }
    const int n = calculation->GetVariableCount();
    for (int i = 0; i < n; ++i) {
        CalcVariableInfo v;
        if (calculation->GetVariable(i, &v) != 0) break;
        if ((!independentName.IsEmpty() && v.name == independentName) || (!upper.IsEmpty() && v.name == upper)) {
            v.kind = CalcVarFitX;
            calculation->SetVariable(i, &v);
            independentIndex = i;
            continue;
        }
        if (parameterCount >= kMaxParameters) break;
        FitParameter& p = parameters[parameterCount];
        // A variable not bound to anything becomes a fit parameter starting at 0. One that is no
        // longer unbound keeps the start value standing in its slot.
        if (v.kind == CalcVarUnbound) {
            v.kind = CalcVarFitParameter;
            v.number.value = 0.0;
            calculation->SetVariable(i, &v);
            p.startValue = p.fittedValue = 0.0;
            p.shown = 1;
        }
        p.name = v.name;
        p.unit.Empty();
        // This link lets WriteCalculationValues put parameter k into the right variable. The two
        // indices differ as soon as x comes before a parameter in the calculation's list.
        p.variableIndex = i;
        ++parameterCount;
    }
    // 5. Again, now with the kinds set.
    if (calculation->SetFormula(formula) != 0) {
        status = calculation->GetMessage();
    } else if (independentIndex >= 0) {
        return 0;
    } else {
        status.LoadString(kTextFitNoIndependent);
    }
    // 6. The fit made with the formula before is gone with it: the fit says so, not the old statistics,
    // and the displays showing it learn at once.
    formulaError = 1;
    succeeded = 0;
    uncertaintiesValid = 0;
    // The data set may have been removed since the last fit, so its presence is checked before it
    // is used.
    if (curveDataSet && HasDataSet(curveDataSet)) NotifyDataSetChanged(curveDataSet, nullptr);
    return -1;
}

void CurveFit::GetUserFormula(WString& out, int* angleUnit) const {
    if (model != kModelUserFormula) {
        out.Empty();
        return;
    }
    out = userFormula;
    if (angleUnit && calculation) *angleUnit = calculation->GetAngleUnit();
}

// Brings the calculation's variables to the values the fit is about to evaluate. A write is
// skipped when both the variable itself and the remembered value agree, so a variable changed
// elsewhere is written again. Setting writtenCount to -1 forces a full write, as after a new
// formula.
void CurveFit::WriteCalculationValues(const double* values, int count) {
    if (!calculation) return;
    if (count > kMaxParameters) count = kMaxParameters;
    for (int k = 0; k < count; ++k) {
        const int index = parameters[k].variableIndex;
        if (index < 0) continue;
        // Only a changed value is written: the record copy is far dearer than the comparison.
        if (writtenCount > k && calculation->GetVariableNumber(index) == values[k] && writtenValues[k] == values[k])
            continue;
        CalcVariableInfo v;
        if (calculation->GetVariable(index, &v) != 0) continue;
        v.number.value = values[k];
        calculation->SetVariable(index, &v);
        writtenValues[k] = values[k];
    }
    writtenCount = count;
}

// ---------------------------------------------------------------- starting values of the sine models

namespace {
// Walks the samples for the first rise through mid after at least four samples below it; the rising
// sample's x reduced by whole periods. False when there is none or no usable period.
bool PhaseFromCrossing(const double* x, const double* y, uint32_t n, double mid, double period, double x0,
                       double* phase) {
    // The negated comparison also refuses a NaN period, and an infinite one could not reduce
    // anything.
    if (!(period > 0.0) || !std::isfinite(period)) return false;
    int below = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (y[i] < mid) {
            ++below;
            continue;
        }
        // Four samples below mid in a row are asked for, so that noise around the middle does not
        // pass as a rise. A shorter run is dropped by the reset below and counting starts again.
        if (below >= 4) {
            double xc = x[i] - x0;
            if (xc >= period) {
                // Whole periods at once: subtracting one at a time may never end for a short period.
                xc -= std::floor(xc / period) * period;
                while (xc >= period) xc -= period;
                // Rounding in the subtraction can leave a tiny negative rest. As an example of the
                // reduction, xc = 7.5 with period 2 loses floor(3.75) = 3 periods and gives 1.5.
                if (xc < 0.0) xc = 0.0;
            }
            *phase = xc;
            return true;
        }
        below = 0;
    }
    return false;
}
}  // namespace

void CurveFit::ComputeStartValues(DataStore* dataSet, const double* x, const double* y, uint32_t n, double x0) {
    if (!dataSet || (model != kModelSine && model != kModelSineSeries)) return;
    // Keeps values a person set by hand and ignores indices outside the model as well as numbers
    // that are not finite, so the callers below need not test for these.
    auto set = [this](int i, double v) {
        if (i >= 0 && i < parameterCount && !parameters[i].manual && std::isfinite(v)) parameters[i].startValue = v;
    };
    const bool selection = dataSet->GetSelectionMode() != DataStore::kSelectNone;
    DataStatistics stats{};
    dataSet->GetStatistics(1, selection, &stats);
    const double mid = (stats.maximum + stats.minimum) / 2.0;

    FrequencyAnalysis analysis(dataSet);
    double period = 0.0;  // of the strongest peak
    if (model == kModelSine) {
        if (analysis.GetStatus() == 0) {
            double f = 0.0, a = 0.0;
            if (analysis.FindPeaks(&f, &a, 1) == 0 && f > 0.0) {
                period = 1.0 / f;
                set(1, period);
            }
        }
        set(0, (stats.maximum - stats.minimum) / 2.0);
        set(3, mid);
        // Without a spectrum the period's start value stands in for the period.
        if (!(period > 0.0)) period = parameters[1].startValue;
        double phase = 0.0;
        if (PhaseFromCrossing(x, y, n, mid, period, x0, &phase)) set(2, phase);
        return;
    }

    // The spectrum arrays hold three entries, so the count is held between 1 and 3 before it is
    // used as their length.
    const int terms = termCount < 1 ? 1 : (termCount > 3 ? 3 : termCount);
    if (analysis.GetStatus() == 0) {
        double f[3] = {}, a[3] = {};
        if (analysis.FindPeaks(f, a, terms) == 0) {
            for (int k = 0; k < terms; ++k) {
                set(3 * k, a[k]);
                if (f[k] > 0.0) set(3 * k + 1, 1.0 / f[k]);
            }
            if (f[0] > 0.0) period = 1.0 / f[0];
        }
    }
    set(parameterCount - 1, mid);
    // Without a peak the first term's start value serves as the period. If that is 0 too,
    // PhaseFromCrossing returns false and the phases stay as they are.
    if (!(period > 0.0)) period = parameters[1].startValue;
    double phase = 0.0;
    if (PhaseFromCrossing(x, y, n, mid, period, x0, &phase))
        for (int k = 0; k < terms; ++k) set(3 * k + 2, phase);
}
