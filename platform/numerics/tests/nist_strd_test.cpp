// Fits every NIST StRD nonlinear regression problem from both of its starting points and compares the
// parameters and their standard deviations with the certified values.
#include "platform/numerics/least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "nist_strd_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::numerics;

using nist_strd::Canonical;
using nist_strd::DataDir;
using nist_strd::DeviationBound;
using nist_strd::kParameterBound;
using nist_strd::Ordering;
using nist_strd::Problem;
using nist_strd::ReadProblem;
using nist_strd::SumOfSquaresBound;

using Model = double (*)(const double* b, const std::vector<double>& row);
constexpr double kPi = 3.14159265358979323846;

// In these models b counts from zero, so the file's b1 is b[0]. row[0] holds the response, so the
// predictors start at r[1].
double Chwirut(const double* b, const std::vector<double>& r) { return std::exp(-b[0] * r[1]) / (b[1] + b[2] * r[1]); }
// b[4] and b[7] enter only as squares, and swapping (b[2], b[3], b[4]) with (b[5], b[6], b[7])
// leaves the value unchanged. SymmetryOf lists these same indices, so renumbering the parameters
// here means changing them there too.
double Gauss(const double* b, const std::vector<double>& r) {
    const double x = r[1];
    return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) +
           b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7]));
}
// The amplitude and rate pairs (0,1), (2,3) and (4,5) can trade places freely, which gives
// Ordering 3! = 6 arrangements to try.
double Lanczos(const double* b, const std::vector<double>& r) {
    const double x = r[1];
    return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x);
}

// The models, written out from the files' own descriptions; Nelson's response is log(y).
const std::map<std::string, Model>& Models() {
    // Each key does several jobs: Fit appends ".dat" to it to find the data, the file check
    // compares it with file stems, and the symmetries and error bounds are looked up by it. The
    // lambdas capture nothing, which is what lets them convert to the plain function pointer
    // Model.
    static const std::map<std::string, Model> models = {
        {"Chwirut1", &Chwirut},
        {"Chwirut2", &Chwirut},
        {"DanWood", [](const double* b, const std::vector<double>& r) { return b[0] * std::pow(r[1], b[1]); }},
        {"ENSO",
         [](const double* b, const std::vector<double>& r) {
             const double x = r[1];
             // The cycle of fixed period 12 has no period parameter and takes no part in the
             // symmetry. The other two are interchangeable as (3,4,5) and (6,7,8), and their
             // periods b[3] and b[6] are divisors, so neither may be zero.
             return b[0] + b[1] * std::cos(2 * kPi * x / 12) + b[2] * std::sin(2 * kPi * x / 12) +
                    b[4] * std::cos(2 * kPi * x / b[3]) + b[5] * std::sin(2 * kPi * x / b[3]) +
                    b[7] * std::cos(2 * kPi * x / b[6]) + b[8] * std::sin(2 * kPi * x / b[6]);
         }},
        {"Gauss1", &Gauss},
        {"Gauss2", &Gauss},
        {"Gauss3", &Gauss},
        {"Kirby2",
         [](const double* b, const std::vector<double>& r) {
             const double x = r[1];
             // The constant 1 in the denominator fixes the scale; with a free parameter there,
             // multiplying numerator and denominator by the same factor would give the same curve
             // and no unique minimum.
             return (b[0] + b[1] * x + b[2] * x * x) / (1 + b[3] * x + b[4] * x * x);
         }},
        {"Lanczos1", &Lanczos},
        {"Lanczos2", &Lanczos},
        {"Lanczos3", &Lanczos},
        {"MGH09",
         [](const double* b, const std::vector<double>& r) {
             const double x = r[1];
             return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]);
         }},
        {"MGH17",
         [](const double* b, const std::vector<double>& r) {
             // Amplitudes and rates are not neighbours here: b[1] goes with b[3] and b[2] with
             // b[4], hence the groups {1,3} and {2,4} in SymmetryOf.
             return b[0] + b[1] * std::exp(-r[1] * b[3]) + b[2] * std::exp(-r[1] * b[4]);
         }},
        {"Misra1a", [](const double* b, const std::vector<double>& r) { return b[0] * (1 - std::exp(-b[1] * r[1])); }},
        {"Misra1b",
         [](const double* b, const std::vector<double>& r) { return b[0] * (1 - std::pow(1 + b[1] * r[1] / 2, -2)); }},
        {"Misra1c", [](const double* b,
                       const std::vector<double>& r) { return b[0] * (1 - std::pow(1 + 2 * b[1] * r[1], -0.5)); }},
        {"Misra1d",
         [](const double* b, const std::vector<double>& r) { return b[0] * b[1] * r[1] / (1 + b[1] * r[1]); }},
        {"Nelson",
         [](const double* b, const std::vector<double>& r) { return b[0] - b[1] * r[1] * std::exp(-b[2] * r[2]); }},
        {"Rat42",
         [](const double* b, const std::vector<double>& r) { return b[0] / (1 + std::exp(b[1] - b[2] * r[1])); }},
        {"Roszman1",
         [](const double* b, const std::vector<double>& r) {
             // The quotient grows without bound as r[1] nears b[3], but atan divided by pi keeps
             // this term between -0.5 and 0.5. Its sign flips as b[3] crosses a data point.
             return b[0] - b[1] * r[1] - std::atan(b[2] / (r[1] - b[3])) / kPi;
         }},
    };
    return models;
}

// Fit and StationarityAt both subtract this value, so they work on the same residuals. For Nelson
// the sum of squares is therefore in log units, and the responses must be positive.
double Response(const std::string& name, const std::vector<double>& row) {
    return name == "Nelson" ? std::log(row[0]) : row[0];
}

struct Fitted {
    Problem problem;
    Result result;
};

// Reads a problem and fits it from the given start with the settings the curve fit uses.
Fitted Fit(const std::string& name, int start, double factor = 1.0) {
    Fitted out;
    std::string error;
    const fs::path file = DataDir() / (name + ".dat");
    // ADD_FAILURE records the error without returning, because the ASSERT macros only work in
    // functions returning void. The caller then gets a default result and has to check before
    // indexing into it.
    if (!ReadProblem(file, out.problem, error)) {
        ADD_FAILURE() << error;
        return out;
    }
    const Problem& problem = out.problem;
    const Model model = Models().at(name);
    // ReadProblem accepts only a non-empty set of rows of equal width, so looking at the first row
    // is enough. Nelson reads r[2] and needs a third value.
    EXPECT_GE(problem.rows.front().size(), name == "Nelson" ? 3u : 2u) << file;
    const ResidualFunction residuals = [&](std::span<const double> b, std::span<double> r) {
        for (std::size_t i = 0; i < problem.rows.size(); ++i)
            r[i] = model(b.data(), problem.rows[i]) - Response(name, problem.rows[i]);
        return Evaluation::Ok;
    };
    Settings settings;
    settings.maxIterations = 1000;
    settings.maxFunctionEvaluations = 100000;
    // With a request of 0 the solver computes no covariance, and the deviations could not be
    // compared.
    settings.covarianceRequest = -3;
    std::vector<double> x = start == 1 ? problem.start1 : problem.start2;
    // Scaling keeps each sign, and a start value of zero stays zero whatever the factor.
    for (double& v : x) v *= factor;
    out.result = Solve(problem.rows.size(), x, residuals, settings);
    return out;
}

struct Case {
    std::string name;
    int start;
};

// Every entry of the model table yields both of its starts, so a newly added model is tested
// without a change here.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const auto& [name, model] : Models()) {
        cases.push_back({name, 1});
        cases.push_back({name, 2});
    }
    return cases;
}

class NistStrd : public ::testing::TestWithParam<Case> {};

TEST_P(NistStrd, ReachesCertifiedValues) {
    const Case& c = GetParam();
    const Fitted fit = Fit(c.name, c.start);
    const Problem& problem = fit.problem;
    const Result& result = fit.result;
    const std::size_t p = problem.certified.size();
    // Stops here when the file gave no parameters, since the checks below would otherwise pass
    // without comparing anything.
    ASSERT_GT(p, 0u);

    EXPECT_TRUE(IsConvergence(result.code)) << "code " << result.code;
    ASSERT_EQ(result.parameters.size(), p);
    // order[j] is the fitted index to hold against certified parameter j. If MGH17 comes out with
    // its exponentials swapped, the order is {0, 2, 1, 4, 3}, so certified b[1] is compared with
    // fitted b[2]. The deviations below must use this same order.
    const std::vector<std::size_t> order = Ordering(c.name, result.parameters, problem.certified);
    for (std::size_t j = 0; j < p; ++j) {
        // Only widths that enter squared lose their sign. Ordering compares magnitudes, so a wrong
        // sign elsewhere is caught here: -3 against a certified 3 gives |-1 - 1| = 2, far over the
        // bound.
        const double v = Canonical(c.name, result.parameters[order[j]], j);
        EXPECT_LE(std::fabs(v / problem.certified[j] - 1), kParameterBound)
            << "b" << j + 1 << " = " << v << ", certified " << problem.certified[j];
    }
    // functionValue is half the sum of squares, hence the factor 2.
    EXPECT_LE(std::fabs(2 * result.functionValue / problem.residualSumOfSquares - 1), SumOfSquaresBound(c.name))
        << "sum of squares " << 2 * result.functionValue;
    ASSERT_TRUE(result.covarianceValid);
    for (std::size_t j = 0; j < p; ++j) {
        const double sd = result.standardErrors[order[j]];
        EXPECT_LE(std::fabs(sd / problem.deviation[j] - 1), DeviationBound(c.name))
            << "sd(b" << j + 1 << ") = " << sd << ", certified " << problem.deviation[j];
    }
}

INSTANTIATE_TEST_SUITE_P(AllProblems, NistStrd, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and needs them unique; the start number separates the two
                             // cases of a problem, as in Misra1a_Start2.
                             return info.param.name + "_Start" + std::to_string(info.param.start);
                         });

// The largest |cos| between a column of the Jacobian and the residuals at b, by central differences of
// their own (independent of the solver's): near 0 at a stationary point. Columns that vanish (the
// parameter has no effect at all there) are left out and counted.
struct Stationarity {
    // Stays 0 if every column is flat, so such a point counts as stationary and only flatColumns
    // tells it from a true minimum.
    double worstCosine = 0;
    int flatColumns = 0;
};
Stationarity StationarityAt(const std::string& name, const Problem& problem, std::vector<double> b) {
    const Model model = Models().at(name);
    const std::size_t n = problem.rows.size();
    std::vector<double> r(n), up(n), down(n);
    // Reads b by reference at the moment of the call, so the shifted parameter must be in place
    // before each evaluation.
    auto eval = [&](std::vector<double>& out) {
        for (std::size_t i = 0; i < n; ++i) out[i] = model(b.data(), problem.rows[i]) - Response(name, problem.rows[i]);
    };
    eval(r);
    double rnorm = 0;
    for (double v : r) rnorm += v * v;
    rnorm = std::sqrt(rnorm);
    Stationarity st;
    for (std::size_t j = 0; j < b.size(); ++j) {
        // The step is relative, with a floor that keeps it above zero: b = 5 gives h = 5e-6, and b
        // = 0 gives h = 1e-12.
        const double bj = b[j], h = 1e-6 * std::max(std::fabs(bj), 1e-6);
        b[j] = bj + h;
        eval(up);
        b[j] = bj - h;
        eval(down);
        // Restored from the saved value instead of by adding h back, so no rounding error carries
        // over into the next columns.
        b[j] = bj;
        double dot = 0, norm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double c = (up[i] - down[i]) / (2 * h);
            dot += c * r[i];
            norm += c * c;
        }
        if (!(norm > 0)) {
            ++st.flatColumns;
            continue;
        }
        // dot is one component of the gradient of half the sum of squares. Dividing by both norms
        // removes the units of parameter and response, so one threshold serves every problem.
        st.worstCosine = std::max(st.worstCosine, std::fabs(dot) / (std::sqrt(norm) * rnorm));
    }
    return st;
}

// The table of every problem from its two starts and, for the exponential and rational models, from
// 10x and 0.1x the first start in every parameter: iterations, counted evaluations and Jacobians, and
// where the fit ended. From a hard start the fit may end elsewhere than at the certified minimum only
// with a code that is true there: a failure (no code 3-8), a convergence (3-7) at a stationary point
// (another local minimum, or a plateau where parameters have no effect: 7), or a reported stall (8).
TEST(NistStrdTable, CountsAndHardStarts) {
    std::printf("%-9s %-6s %4s %5s %6s %5s %12s %9s  %s\n", "problem", "start", "code", "iter", "evals", "jacs",
                "SSR/cert-1", "max|cos|", "outcome");
    std::map<std::string, int> outcomes;
    for (const auto& [name, model] : Models()) {
        Problem header;
        std::string error;
        ASSERT_TRUE(ReadProblem(DataDir() / (name + ".dat"), header, error)) << error;
        // The file is read here only for its model class, which decides the runs; Fit reads it
        // again for each run.
        const bool hardModel = header.modelClass == "Exponential" || header.modelClass == "Rational";
        struct Run {
            const char* label;
            int start;
            double factor;
        };
        std::vector<Run> runs = {{"1", 1, 1.0}, {"2", 2, 1.0}};
        if (hardModel) {
            runs.push_back({"10x1", 1, 10.0});
            runs.push_back({"0.1x1", 1, 0.1});
        }
        for (const Run& run : runs) {
            const Fitted fit = Fit(name, run.start, run.factor);
            const Result& r = fit.result;
            // Zero at the certified sum of squares, 1 at twice that sum; rounding can make it
            // slightly negative, which still passes as the certified minimum.
            const double excess = 2 * r.functionValue / fit.problem.residualSumOfSquares - 1;
            const Stationarity st = StationarityAt(name, fit.problem, r.parameters);
            const bool stationary = st.worstCosine <= 1e-6;
            // The first matching branch wins, so the order matters: a false convergence code at
            // the certified sum of squares still counts as the certified minimum. What reaches the
            // last branch claims convergence with too large a sum and a cosine above 1e-6.
            std::string outcome;
            if (!IsConvergence(r.code))
                outcome = "failure reported";
            else if (excess <= SumOfSquaresBound(name))
                outcome = "certified minimum";
            else if (r.code == kFalseConvergence)
                outcome = "stall reported (false convergence)";
            else if (stationary && st.flatColumns > 0)
                outcome = "plateau (parameters without effect)";
            else if (stationary)
                outcome = "another local minimum";
            else
                outcome = "FALSE CONVERGENCE CLAIM";
            std::printf("%-9s %-6s %4d %5d %6d %5d %12.1e %9.1e  %s\n", name.c_str(), run.label, r.code, r.iterations,
                        r.functionEvaluations, r.jacobianEvaluations, excess, st.worstCosine, outcome.c_str());
            // The unscaled starts are only printed here, since NistStrd already holds them to the
            // certified values. The tally and the check below cover the scaled starts alone.
            if (run.factor == 1.0) continue;
            ++outcomes[outcome];
            EXPECT_NE(outcome, "FALSE CONVERGENCE CLAIM")
                << name << " from " << run.label << ": code " << r.code << " at a sum of squares " << excess
                << " above the certified one, where the gradient is not zero";
        }
    }
    std::printf("hard starts:");
    for (const auto& [outcome, count] : outcomes) std::printf(" %s %d;", outcome.c_str(), count);
    std::printf("\n");
}

// A new reference file without a model here must not go unnoticed.
TEST(NistStrdFiles, EveryFileHasAModel) {
    const fs::path dir = DataDir();
    // Must be an assertion that ends the test, because directory_iterator throws on a missing
    // folder.
    ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing";
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".dat") continue;
        // An expectation, not an assertion, so one run names every file that lacks a model. The
        // opposite case, a model without its file, fails in the tests that read the data.
        EXPECT_TRUE(Models().count(entry.path().stem().string())) << entry.path() << " has no model";
    }
}

}  // namespace
