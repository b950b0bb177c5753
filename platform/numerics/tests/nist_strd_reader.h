// Reading the NIST StRD nonlinear regression files (public domain) that the solver's tests and the
// curve fit's tests check against: starting values, certified values and deviations, the residual sum
// of squares and the data, plus the bounds both hold the results to and the models' symmetries.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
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

// Models whose terms can trade places (two exponentials, two peaks, two cycles) have the certified
// minimum at every ordering of their terms: compare in the ordering nearest the certified one. Widths
// that enter squared may come out with either sign.
struct Symmetry {
    std::vector<std::vector<std::size_t>> groups;  // interchangeable index groups
    std::vector<std::size_t> squared;              // indices that enter the model squared
};
inline Symmetry SymmetryOf(const std::string& name) {
    if (name == "MGH17") return {{{1, 3}, {2, 4}}, {}};
    if (name.rfind("Lanczos", 0) == 0) return {{{0, 1}, {2, 3}, {4, 5}}, {}};
    if (name.rfind("Gauss", 0) == 0) return {{{2, 3, 4}, {5, 6, 7}}, {4, 7}};
    if (name == "ENSO") return {{{3, 4, 5}, {6, 7, 8}}, {}};
    return {};
}

// The parameter permutation that brings the fitted values nearest to the certified ones.
inline std::vector<std::size_t> Ordering(const std::string& name, const std::vector<double>& fitted,
                                         const std::vector<double>& certified) {
    const std::size_t p = certified.size();
    std::vector<std::size_t> identity(p);
    for (std::size_t j = 0; j < p; ++j) identity[j] = j;
    const Symmetry sym = SymmetryOf(name);
    if (sym.groups.empty() || fitted.size() != p) return identity;
    std::vector<std::size_t> order(sym.groups.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::vector<std::size_t> best = identity;
    double bestError = std::numeric_limits<double>::infinity();
    do {
        std::vector<std::size_t> perm = identity;
        for (std::size_t k = 0; k < order.size(); ++k)
            for (std::size_t m = 0; m < sym.groups[k].size(); ++m) perm[sym.groups[k][m]] = sym.groups[order[k]][m];
        double err = 0;
        for (std::size_t j = 0; j < p; ++j)
            err = std::max(err,
                           std::fabs(std::fabs(fitted[perm[j]]) - std::fabs(certified[j])) / std::fabs(certified[j]));
        if (err < bestError) {
            bestError = err;
            best = perm;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

inline double Canonical(const std::string& name, double value, std::size_t j) {
    const Symmetry sym = SymmetryOf(name);
    return std::find(sym.squared.begin(), sym.squared.end(), j) != sym.squared.end() ? std::fabs(value) : value;
}

}  // namespace nist_strd
