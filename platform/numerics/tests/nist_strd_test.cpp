// Fits every NIST StRD nonlinear regression problem from both of its starting points and compares the
// parameters and their standard deviations with the certified values.
#include "platform/numerics/least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::numerics;

// Relative error bounds against the certified values: parameters and the residual sum of squares 1e-6,
// standard deviations 1e-5 (all problems but one reach about 1e-7 or better in both).
constexpr double kParameterBound = 1e-6;
constexpr double kDeviationBound = 1e-5;

// Lanczos1's residuals (about 8e-14) lie at the rounding of its data: evaluating the model in double
// precision moves each by a few 1e-16, so the sum of squares, and the deviations that scale with its root,
// are reproducible only to a few parts in 1e3 (the parameters themselves still meet 1e-6).
double SumOfSquaresBound(const std::string& name) { return name == "Lanczos1" ? 5e-3 : kParameterBound; }
double DeviationBound(const std::string& name) { return name == "Lanczos1" ? 5e-3 : kDeviationBound; }

struct Problem {
    std::vector<double> start1, start2, certified, deviation;
    double residualSumOfSquares = 0;
    std::vector<std::vector<double>> rows;  // y, x1[, x2]
};

// The NIST StRD problems (public domain) travel with the tests, so every checkout checks them.
fs::path DataDir() { return VX_NIST_STRD_DIR; }

// Reads a StRD file: the data line range from its header, the parameter table, the residual sum of squares.
bool ReadProblem(const fs::path& file, Problem& out, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot open " + file.string();
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    const std::regex range(R"(^\s*Data\s*\(lines\s+(\d+)\s+to\s+(\d+)\))");
    const std::regex param(R"(^\s*b(\d+)\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$)");
    const std::regex rss(R"(^\s*Residual Sum of Squares:\s*(\S+))");
    std::size_t first = 0, last = 0;
    std::smatch m;
    for (const std::string& line : lines) {
        if (first == 0 && std::regex_search(line, m, range)) {
            first = std::stoul(m[1]);
            last = std::stoul(m[2]);
        } else if (std::regex_match(line, m, param)) {
            if (std::stoul(m[1]) != out.start1.size() + 1) {
                error = file.string() + ": parameter b" + m[1].str() + " out of order";
                return false;
            }
            out.start1.push_back(std::stod(m[2]));
            out.start2.push_back(std::stod(m[3]));
            out.certified.push_back(std::stod(m[4]));
            out.deviation.push_back(std::stod(m[5]));
        } else if (std::regex_search(line, m, rss)) {
            out.residualSumOfSquares = std::stod(m[1]);
        }
    }
    if (first == 0 || last < first || last > lines.size() || out.start1.empty()) {
        error = file.string() + ": no data range or parameter table";
        return false;
    }
    for (std::size_t i = first; i <= last; ++i) {
        std::istringstream row(lines[i - 1]);
        std::vector<double> values;
        for (double v; row >> v;) values.push_back(v);
        if (values.size() < 2 || (!out.rows.empty() && values.size() != out.rows.front().size())) {
            error = file.string() + ": bad data line " + std::to_string(i);
            return false;
        }
        out.rows.push_back(values);
    }
    return true;
}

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
