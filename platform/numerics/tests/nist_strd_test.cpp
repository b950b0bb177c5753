// Fits every NIST StRD nonlinear regression problem from both of its starting points and compares the
// parameters and their standard deviations with the certified values.
#include "platform/numerics/least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "nist_strd_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::numerics;

using nist_strd::DataDir;
using nist_strd::DeviationBound;
using nist_strd::kParameterBound;
using nist_strd::Problem;
using nist_strd::ReadProblem;
using nist_strd::SumOfSquaresBound;

using Model = double (*)(const double* b, const std::vector<double>& row);
constexpr double kPi = 3.14159265358979323846;

double Chwirut(const double* b, const std::vector<double>& r) { return std::exp(-b[0] * r[1]) / (b[1] + b[2] * r[1]); }
double Gauss(const double* b, const std::vector<double>& r) {
    const double x = r[1];
    return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-(x - b[3]) * (x - b[3]) / (b[4] * b[4])) +
           b[5] * std::exp(-(x - b[6]) * (x - b[6]) / (b[7] * b[7]));
}
double Lanczos(const double* b, const std::vector<double>& r) {
    const double x = r[1];
    return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x);
}

// The models, written out from the files' own descriptions; Nelson's response is log(y).
const std::map<std::string, Model>& Models() {
    static const std::map<std::string, Model> models = {
        {"Chwirut1", &Chwirut},
        {"Chwirut2", &Chwirut},
        {"DanWood", [](const double* b, const std::vector<double>& r) { return b[0] * std::pow(r[1], b[1]); }},
        {"ENSO",
         [](const double* b, const std::vector<double>& r) {
             const double x = r[1];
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
             return b[0] + b[1] * std::exp(-r[1] * b[3]) + b[2] * std::exp(-r[1] * b[4]);
         }},
        {"Misra1a", [](const double* b, const std::vector<double>& r) { return b[0] * (1 - std::exp(-b[1] * r[1])); }},
        {"Misra1b",
         [](const double* b, const std::vector<double>& r) { return b[0] * (1 - std::pow(1 + b[1] * r[1] / 2, -2)); }},
        {"Misra1c",
         [](const double* b, const std::vector<double>& r) {
             return b[0] * (1 - std::pow(1 + 2 * b[1] * r[1], -0.5));
         }},
        {"Misra1d",
         [](const double* b, const std::vector<double>& r) { return b[0] * b[1] * r[1] / (1 + b[1] * r[1]); }},
        {"Nelson",
         [](const double* b, const std::vector<double>& r) { return b[0] - b[1] * r[1] * std::exp(-b[2] * r[2]); }},
        {"Rat42",
         [](const double* b, const std::vector<double>& r) { return b[0] / (1 + std::exp(b[1] - b[2] * r[1])); }},
        {"Roszman1",
         [](const double* b, const std::vector<double>& r) {
             return b[0] - b[1] * r[1] - std::atan(b[2] / (r[1] - b[3])) / kPi;
         }},
    };
    return models;
}

double Response(const std::string& name, const std::vector<double>& row) {
    return name == "Nelson" ? std::log(row[0]) : row[0];
}

struct Case {
    std::string name;
    int start;
};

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
    const fs::path file = DataDir() / (c.name + ".dat");
    ASSERT_TRUE(fs::exists(file)) << file << " is missing";
    Problem problem;
    std::string error;
    ASSERT_TRUE(ReadProblem(file, problem, error)) << error;
    const Model model = Models().at(c.name);
    ASSERT_GE(problem.rows.front().size(), c.name == "Nelson" ? 3u : 2u) << file;
    const std::size_t p = problem.certified.size();

    const ResidualFunction residuals = [&](std::span<const double> b, std::span<double> r) {
        for (std::size_t i = 0; i < problem.rows.size(); ++i)
            r[i] = model(b.data(), problem.rows[i]) - Response(c.name, problem.rows[i]);
        return Evaluation::Ok;
    };
    Settings settings;
    settings.maxIterations = 1000;
    settings.maxFunctionEvaluations = 100000;
    settings.covarianceRequest = -3;
    const Result result =
        Solve(problem.rows.size(), c.start == 1 ? problem.start1 : problem.start2, residuals, settings);

    EXPECT_TRUE(IsConvergence(result.code)) << "code " << result.code;
    ASSERT_EQ(result.parameters.size(), p);
    for (std::size_t j = 0; j < p; ++j) {
        EXPECT_LE(std::fabs(result.parameters[j] / problem.certified[j] - 1), kParameterBound)
            << "b" << j + 1 << " = " << result.parameters[j] << ", certified " << problem.certified[j];
    }
    EXPECT_LE(std::fabs(2 * result.functionValue / problem.residualSumOfSquares - 1), SumOfSquaresBound(c.name))
        << "sum of squares " << 2 * result.functionValue;
    ASSERT_TRUE(result.covarianceValid);
    for (std::size_t j = 0; j < p; ++j) {
        EXPECT_LE(std::fabs(result.standardErrors[j] / problem.deviation[j] - 1), DeviationBound(c.name))
            << "sd(b" << j + 1 << ") = " << result.standardErrors[j] << ", certified " << problem.deviation[j];
    }
    double worstParameter = 0, worstDeviation = 0;
    for (std::size_t j = 0; j < p; ++j) {
        worstParameter = std::max(worstParameter, std::fabs(result.parameters[j] / problem.certified[j] - 1));
        worstDeviation = std::max(worstDeviation, std::fabs(result.standardErrors[j] / problem.deviation[j] - 1));
    }
    std::printf("%-9s start %d: code %d, %3d iterations, %4d evaluations, worst relative error %.1e (parameters) "
                "%.1e (deviations)\n",
                c.name.c_str(), c.start, result.code, result.iterations, result.functionEvaluations, worstParameter,
                worstDeviation);
}

INSTANTIATE_TEST_SUITE_P(AllProblems, NistStrd, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name + "_Start" + std::to_string(info.param.start);
                         });

// A new reference file without a model here must not go unnoticed.
TEST(NistStrdFiles, EveryFileHasAModel) {
    const fs::path dir = DataDir();
    ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing";
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".dat") continue;
        EXPECT_TRUE(Models().count(entry.path().stem().string())) << entry.path() << " has no model";
    }
}

}  // namespace
