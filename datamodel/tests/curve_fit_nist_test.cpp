// Every NIST StRD nonlinear regression problem, fitted through the curve fit with its formula written in
// the calculator language (the user formula model), from both certified starting points: the fitted
// parameters, their uncertainties and the residual sum of squares against the certified values. The
// exponential and rational models also start from 10x and 0.1x the first start, where a fit that does
// not reach the certified minimum must say so or stop where the gradient is zero.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "VeltrixTexts.h"
#include "curve_fit_fixture.h"
#include "nist_strd_reader.h"

namespace cftest {
namespace {

namespace fs = std::filesystem;

using nist_strd::Canonical;
using nist_strd::DataDir;
using nist_strd::DeviationBound;
using nist_strd::kParameterBound;
using nist_strd::Ordering;
using nist_strd::Problem;
using nist_strd::ReadProblem;
using nist_strd::SumOfSquaresBound;

// The models in the calculator language. The language gives a unary minus precedence over a power
// (-(x-b4)^2 is the square of -(x-b4)), so the Gauss terms square by products; negative powers are
// written as divisions. Nelson (two independent variables, log y) cannot be a curve fit of y = f(x)
// and is not in the table.
const std::map<std::string, std::u16string>& Formulas() {
    static const std::map<std::string, std::u16string> formulas = {
        {"Chwirut1", u"exp(-b1*x)/(b2+b3*x)"},
        {"Chwirut2", u"exp(-b1*x)/(b2+b3*x)"},
        {"DanWood", u"b1*x^b2"},
        {"ENSO",
         u"b1+b2*cos(2*pi*x/12)+b3*sin(2*pi*x/12)+b5*cos(2*pi*x/b4)+b6*sin(2*pi*x/b4)+b8*cos(2*pi*x/b7)+"
         u"b9*sin(2*pi*x/b7)"},
        {"Gauss1", u"b1*exp(-b2*x)+b3*exp(-(x-b4)*(x-b4)/(b5*b5))+b6*exp(-(x-b7)*(x-b7)/(b8*b8))"},
        {"Gauss2", u"b1*exp(-b2*x)+b3*exp(-(x-b4)*(x-b4)/(b5*b5))+b6*exp(-(x-b7)*(x-b7)/(b8*b8))"},
        {"Gauss3", u"b1*exp(-b2*x)+b3*exp(-(x-b4)*(x-b4)/(b5*b5))+b6*exp(-(x-b7)*(x-b7)/(b8*b8))"},
        {"Kirby2", u"(b1+b2*x+b3*x*x)/(1+b4*x+b5*x*x)"},
        {"Lanczos1", u"b1*exp(-b2*x)+b3*exp(-b4*x)+b5*exp(-b6*x)"},
        {"Lanczos2", u"b1*exp(-b2*x)+b3*exp(-b4*x)+b5*exp(-b6*x)"},
        {"Lanczos3", u"b1*exp(-b2*x)+b3*exp(-b4*x)+b5*exp(-b6*x)"},
        {"MGH09", u"b1*(x*x+x*b2)/(x*x+x*b3+b4)"},
        {"MGH17", u"b1+b2*exp(-x*b4)+b3*exp(-x*b5)"},
        {"Misra1a", u"b1*(1-exp(-b2*x))"},
        {"Misra1b", u"b1*(1-1/((1+b2*x/2)*(1+b2*x/2)))"},
        {"Misra1c", u"b1*(1-1/sqrt(1+2*b2*x))"},
        {"Misra1d", u"b1*b2*x/(1+b2*x)"},
        {"Rat42", u"b1/(1+exp(b2-b3*x))"},
        {"Roszman1", u"b1-b2*x-arctan(b3/(x-b4))/pi"},
    };
    return formulas;
}

struct Case {
    std::string name;
    int start;
    double factor;  // every parameter of the start times this (hard starts: 10 and 0.1)
};

// Both certified starts of every problem, and 10x and 0.1x the first start for the exponential and
// rational models.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const auto& [name, formula] : Formulas()) {
        cases.push_back({name, 1, 1.0});
        cases.push_back({name, 2, 1.0});
        Problem problem;
        std::string error;
        if (!ReadProblem(DataDir() / (name + ".dat"), problem, error)) continue;
        if (problem.modelClass == "Exponential" || problem.modelClass == "Rational") {
            cases.push_back({name, 1, 10.0});
            cases.push_back({name, 1, 0.1});
        }
    }
    return cases;
}

class CurveFitNist : public FitFixture, public ::testing::WithParamInterface<Case> {
protected:
    // The largest |cos| between the residuals of the fitted curve and the change of the curve with
    // each parameter (central differences through the fit's own evaluation); near 0 at a stationary
    // point. Parameters without any effect are skipped. Leaves the fitted values in place.
    double WorstCosine(CurveFit* fit, const Problem& problem) {
        const std::size_t n = problem.rows.size();
        auto residuals = [&](std::vector<double>& out) {
            out.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                char valid = 0;
                out[i] = fit->Evaluate(problem.rows[i][1], &valid) - problem.rows[i][0];
            }
        };
        std::vector<double> r, up, down;
        residuals(r);
        double rnorm = 0;
        for (double v : r) rnorm += v * v;
        rnorm = std::sqrt(rnorm);
        double worst = 0;
        for (int k = 0; k < fit->GetParameterCount(); ++k) {
            const double v = fit->Parameter(k).fittedValue, h = 1e-6 * std::max(std::fabs(v), 1e-6);
            fit->SetParameterValue(k, v + h);
            residuals(up);
            fit->SetParameterValue(k, v - h);
            residuals(down);
            fit->SetParameterValue(k, v);
            double dot = 0, norm = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double c = (up[i] - down[i]) / (2 * h);
                dot += c * r[i];
                norm += c * c;
            }
            if (norm > 0) worst = std::max(worst, std::fabs(dot) / (std::sqrt(norm) * rnorm));
        }
        return worst;
    }
};

TEST_P(CurveFitNist, ReachesCertifiedValues) {
    const Case& c = GetParam();
    const fs::path file = DataDir() / (c.name + ".dat");
    ASSERT_TRUE(fs::exists(file)) << file << " is missing";
    Problem problem;
    std::string error;
    ASSERT_TRUE(ReadProblem(file, problem, error)) << error;
    const std::size_t p = problem.certified.size();

    DataPublisher* m = Measurement(u"NIST");
    Begin(m, 1);
    for (const auto& row : problem.rows) Add(m, row[1], row[0]);

    CurveFit* fit = NewFit();
    fit->SetModel(kModelUserFormula);
    ASSERT_EQ(fit->SetUserFormula(WString(Formulas().at(c.name).c_str()), 2), 0) << Utf8(fit->GetStatus());
    ASSERT_EQ(static_cast<std::size_t>(fit->GetParameterCount()), p);
    // The parameters come in the formula's order of first mention: find each by its name.
    std::vector<int> index(p, -1);
    for (int i = 0; i < fit->GetParameterCount(); ++i) {
        const std::string name = Utf8(fit->Parameter(i).name);
        ASSERT_EQ(name[0], 'b');
        index[std::stoul(name.substr(1)) - 1] = i;
    }
    const std::vector<double>& start = c.start == 1 ? problem.start1 : problem.start2;
    for (std::size_t k = 0; k < p; ++k) ASSERT_EQ(fit->SetParameterValue(index[k], c.factor * start[k]), 0);

    ASSERT_EQ(fit->SetInput(m, nullptr), 0);
    const int result = fit->GetLastResult();
    const double rss = fit->GetMeanSquareError() * static_cast<double>(problem.rows.size());
    EXPECT_EQ(fit->GetDataSet(0)->GetSampleCount(), problem.rows.size());
    if (c.factor != 1.0) {
        // From a hard start: the certified minimum, a reported failure, a stall (result 1, which the
        // fit reports as a failure), or a convergence at a point where the gradient is zero (another
        // local minimum, or a plateau).
        if (rss <= problem.residualSumOfSquares * (1 + SumOfSquaresBound(c.name))) return;
        if (result <= 1) {
            EXPECT_FALSE(fit->Succeeded()) << c.name << " x" << c.factor << ": result " << result
                                           << " ended short of the minimum but counts as a fitted curve";
            EXPECT_EQ(Utf8(fit->GetStatus()), Utf8(LoadResString(veltrix_texts::kTextFitFailed)));
            return;
        }
        EXPECT_LE(WorstCosine(fit, problem), 1e-6)
            << c.name << " x" << c.factor << ": result " << result << " at a sum of squares " << rss << ", certified "
            << problem.residualSumOfSquares << ", where the gradient is not zero";
        return;
    }
    ASSERT_TRUE(fit->Succeeded()) << c.name << " start " << c.start << ": result " << result << ", "
                                  << Utf8(fit->GetStatus());
    ASSERT_TRUE(fit->UncertaintiesValid());
    std::vector<double> fitted(p);
    for (std::size_t k = 0; k < p; ++k) fitted[k] = fit->Parameter(index[k]).fittedValue;
    const std::vector<std::size_t> order = Ordering(c.name, fitted, problem.certified);
    for (std::size_t k = 0; k < p; ++k) {
        const FitParameter& q = fit->Parameter(index[order[k]]);
        EXPECT_NEAR(Canonical(c.name, q.fittedValue, k), problem.certified[k],
                    kParameterBound * std::fabs(problem.certified[k]))
            << c.name << " start " << c.start << " b" << k + 1;
        EXPECT_NEAR(q.uncertainty, problem.deviation[k], DeviationBound(c.name) * std::fabs(problem.deviation[k]))
            << c.name << " start " << c.start << " sd(b" << k + 1 << ")";
    }
    EXPECT_NEAR(rss, problem.residualSumOfSquares, SumOfSquaresBound(c.name) * problem.residualSumOfSquares)
        << c.name << " start " << c.start;
}

INSTANTIATE_TEST_SUITE_P(AllProblems, CurveFitNist, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             if (info.param.factor != 1.0)
                                 return info.param.name + (info.param.factor > 1 ? "_start1x10" : "_start1x0_1");
                             return info.param.name + "_start" + std::to_string(info.param.start);
                         });

}  // namespace
}  // namespace cftest
