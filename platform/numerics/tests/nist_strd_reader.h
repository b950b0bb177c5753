// Reading the NIST StRD nonlinear regression files (public domain) that the solver's tests and the
// curve fit's tests check against: starting values, certified values and deviations, the residual sum
// of squares and the data, plus the bounds both hold the results to.
#pragma once

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace nist_strd {

// Relative error bounds against the certified values: parameters and the residual sum of squares 1e-6,
// standard deviations 1e-5 (all problems but one reach about 1e-7 or better in both).
inline constexpr double kParameterBound = 1e-6;
inline constexpr double kDeviationBound = 1e-5;

// Lanczos1's residuals (about 8e-14) lie at the rounding of its data: evaluating the model in double
// precision moves each by a few 1e-16, so the sum of squares, and the deviations that scale with its root,
// are reproducible only to a few parts in 1e3 (the parameters themselves still meet 1e-6).
inline double SumOfSquaresBound(const std::string& name) { return name == "Lanczos1" ? 5e-3 : kParameterBound; }
inline double DeviationBound(const std::string& name) { return name == "Lanczos1" ? 5e-3 : kDeviationBound; }

struct Problem {
    std::string modelClass;  // "Exponential", "Rational", "Miscellaneous", from the file's model line
    std::vector<double> start1, start2, certified, deviation;
    double residualSumOfSquares = 0;
    std::vector<std::vector<double>> rows;  // y, x1[, x2]
};

// The folder of the reference files (kept beside the solver's tests, so every checkout checks them).
inline std::filesystem::path DataDir() { return VX_NIST_STRD_DIR; }

// Reads a StRD file: the data line range from its header, the parameter table, the residual sum of squares.
inline bool ReadProblem(const std::filesystem::path& file, Problem& out, std::string& error) {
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
    const std::regex model(R"(^Model:\s*(\w+) Class)");
    std::size_t first = 0, last = 0;
    std::smatch m;
    for (const std::string& line : lines) {
        if (out.modelClass.empty() && std::regex_search(line, m, model)) {
            out.modelClass = m[1];
        } else if (first == 0 && std::regex_search(line, m, range)) {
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

}  // namespace nist_strd
