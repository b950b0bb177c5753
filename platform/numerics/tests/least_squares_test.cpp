#include "platform/numerics/least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace platform::numerics;

// y = a * exp(-b x) sampled without noise at x = 0 .. n-1, plus an optional alternating disturbance.
struct Decay {
    std::vector<double> x, y;
    Decay(double a, double b, int n, double noise = 0) {
        for (int i = 0; i < n; ++i) {
            x.push_back(i);
            y.push_back(a * std::exp(-b * i) + (i % 2 ? noise : -noise));
        }
    }
    ResidualFunction Residuals(int* outsideAnswers = nullptr) const {
        return [this, outsideAnswers](std::span<const double> p, std::span<double> r) {
            if (p[1] < 0) {  // the model is only defined for a decay
                if (outsideAnswers) ++*outsideAnswers;
                return Evaluation::OutsideDomain;
            }
            for (std::size_t i = 0; i < x.size(); ++i) r[i] = p[0] * std::exp(-p[1] * x[i]) - y[i];
            return Evaluation::Ok;
        };
    }
};

Settings EngineSettings() {
    // What the curve fit sets: 1000 iterations, 16000 evaluations, covariance -3, no printing,
    // relative tolerance 1e-10, absolute tolerance the smaller of its default and 1e-10.
    Settings s = RegressionDefaults();
    EXPECT_TRUE(s.SetIV(18, 1000));
    EXPECT_TRUE(s.SetIV(17, 16000));
    EXPECT_TRUE(s.SetIV(15, -3));
    for (int index : {14, 19, 20, 22, 23, 24}) EXPECT_TRUE(s.SetIV(index, 0));
    EXPECT_TRUE(s.SetV(32, 1e-10));
    EXPECT_TRUE(s.SetV(31, std::min(s.V(31), 1e-10)));
    return s;
}

TEST(LeastSquaresSettings, RegressionDefaultsAndSlots) {
    const Settings d = RegressionDefaults();
    EXPECT_EQ(d.maxIterations, 150);
    EXPECT_EQ(d.maxFunctionEvaluations, 200);
    EXPECT_EQ(d.covarianceRequest, 1);
    EXPECT_DOUBLE_EQ(d.V(31), 1e-20);
    EXPECT_DOUBLE_EQ(d.V(32), 1e-10);
    EXPECT_DOUBLE_EQ(d.V(33), std::sqrt(std::numeric_limits<double>::epsilon()));
    EXPECT_DOUBLE_EQ(d.V(34), 100 * std::numeric_limits<double>::epsilon());

    const Settings s = EngineSettings();
    EXPECT_EQ(s.maxIterations, 1000);
    EXPECT_EQ(s.maxFunctionEvaluations, 16000);
    EXPECT_EQ(s.covarianceRequest, -3);
    EXPECT_DOUBLE_EQ(s.absoluteFunctionTolerance, 1e-20);
    for (int v : s.printSettings) EXPECT_EQ(v, 0);

    Settings t;
    EXPECT_FALSE(t.SetIV(1, 5));
    EXPECT_FALSE(t.SetIV(26, 5));
    EXPECT_FALSE(t.SetV(10, 1.0));
    EXPECT_EQ(t.V(10), 0.0);
}

TEST(LeastSquaresSettings, ClassicWorkspaceSizes) {
    const auto w = ClassicWorkspace(100, 3);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->v, 3u * (100 + 6 + 21) + 200 + 200);
    EXPECT_EQ(w->iv, 4u * 3 + 100);
    EXPECT_FALSE(ClassicWorkspace(std::numeric_limits<std::size_t>::max() / 2, 3));
    EXPECT_FALSE(ClassicWorkspace(10, std::numeric_limits<std::size_t>::max() / 8));
}

TEST(LeastSquares, FitsAndReportsCovariancePackedRowByRow) {
    // A straight line y = a + b x through noisy points: the covariance must equal the closed form
    // sigma^2 (X^T X)^-1, with sigma^2 = SSE / (N - 2).
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> y = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0, 12.8, 15.2};
    const ResidualFunction line = [&](std::span<const double> p, std::span<double> r) {
        for (std::size_t i = 0; i < x.size(); ++i) r[i] = p[0] + p[1] * x[i] - y[i];
        return Evaluation::Ok;
    };
    const std::vector<double> start = {0, 0};
    const Result res = Solve(x.size(), start, line, EngineSettings());
    ASSERT_TRUE(IsConvergence(res.code)) << res.code;

    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double det = n * sxx - sx * sx;
    const double b = (n * sxy - sx * sy) / det, a = (sy - b * sx) / n;
    EXPECT_NEAR(res.parameters[0], a, 1e-10);
    EXPECT_NEAR(res.parameters[1], b, 1e-10);
    double sse = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sse += (a + b * x[i] - y[i]) * (a + b * x[i] - y[i]);
    EXPECT_NEAR(res.functionValue, sse / 2, 1e-12);
    const double s2 = sse / (n - 2);
    EXPECT_NEAR(res.residualVariance, s2, 1e-12);
    ASSERT_TRUE(res.covarianceValid);
    ASSERT_EQ(res.covariance.size(), 3u);
    EXPECT_NEAR(res.covariance[0], s2 * sxx / det, 1e-9);  // (0,0)
    EXPECT_NEAR(res.covariance[1], -s2 * sx / det, 1e-9);  // (1,0)
    EXPECT_NEAR(res.covariance[2], s2 * n / det, 1e-9);    // (1,1)
    EXPECT_DOUBLE_EQ(res.Covariance(0, 1), res.covariance[1]);
    EXPECT_NEAR(res.standardErrors[1], std::sqrt(s2 * n / det), 1e-9);
    EXPECT_GT(res.iterations, 0);
    EXPECT_GT(res.functionEvaluations, 0);
    EXPECT_GT(res.jacobianEvaluations, 0);
    EXPECT_GE(res.residualCalls, res.functionEvaluations);

    Settings none = EngineSettings();
    none.SetIV(15, 0);
    const Result plain = Solve(x.size(), start, line, none);
    EXPECT_TRUE(IsConvergence(plain.code));
    EXPECT_FALSE(plain.covarianceValid);
    EXPECT_TRUE(plain.covariance.empty());
}

TEST(LeastSquares, ConvergenceCodes) {
    // Exact data: with the other tests off, the sum of squares falls below the absolute tolerance.
    Decay exact(3, 0.2, 30);
    Settings s = EngineSettings();
    s.SetV(32, 0);
    s.SetV(33, 0);
    const std::vector<double> start = {1, 0.1};
    Result r = Solve(exact.x.size(), start, exact.Residuals(), s);
    EXPECT_EQ(r.code, kAbsoluteFunctionConvergence);
    EXPECT_LE(r.functionValue, 1e-20);
    EXPECT_NEAR(r.parameters[0], 3, 1e-9);
    EXPECT_NEAR(r.parameters[1], 0.2, 1e-9);

    // Noisy data: one of the relative / x tests.
    s = EngineSettings();
    Decay noisy(3, 0.2, 30, 0.01);
    r = Solve(noisy.x.size(), start, noisy.Residuals(), s);
    EXPECT_TRUE(r.code == kXConvergence || r.code == kRelativeFunctionConvergence ||
                r.code == kXAndRelativeFunctionConvergence)
        << r.code;
    EXPECT_TRUE(r.covarianceValid);

    // y = (a + b) x: the Jacobian has rank 1 everywhere.
    const ResidualFunction twin = [&](std::span<const double> p, std::span<double> res) {
        for (std::size_t i = 0; i < noisy.x.size(); ++i) res[i] = (p[0] + p[1]) * noisy.x[i] - noisy.y[i];
        return Evaluation::Ok;
    };
    r = Solve(noisy.x.size(), start, twin, s);
    EXPECT_EQ(r.code, kSingularConvergence);
    EXPECT_FALSE(r.covarianceValid);
}

TEST(LeastSquares, OutsideDomainShortensTheStep) {
    // Starting with a slow decay guess far off, full steps overshoot into b < 0, which the model refuses.
    Decay data(5, 0.05, 40, 0.001);
    int outside = 0;
    const std::vector<double> start = {1, 1.5};
    const Result r = Solve(data.x.size(), start, data.Residuals(&outside), EngineSettings());
    EXPECT_TRUE(IsConvergence(r.code)) << r.code;
    EXPECT_NEAR(r.parameters[0], 5, 1e-3);
    EXPECT_NEAR(r.parameters[1], 0.05, 1e-4);
    EXPECT_GT(outside, 0);
}

TEST(LeastSquares, FailureCodes) {
    Decay data(3, 0.2, 20, 0.01);
    const Settings s = EngineSettings();

    // No residuals at the start; non-finite residuals count as outside the domain.
    std::vector<double> start = {1, -1};
    EXPECT_EQ(Solve(data.x.size(), start, data.Residuals(), s).code, kBadInitialPoint);
    const ResidualFunction nan = [](std::span<const double>, std::span<double> r) {
        r[0] = std::nan("");
        return Evaluation::Ok;
    };
    start = {1, 1};
    EXPECT_EQ(Solve(data.x.size(), start, nan, s).code, kBadInitialPoint);

    // Bad parameters: no parameters, fewer residuals than parameters, a start that is not finite, a
    // negative tolerance.
    const std::vector<double> none;
    EXPECT_EQ(Solve(data.x.size(), none, data.Residuals(), s).code, kBadParameters);
    EXPECT_EQ(Solve(1, start, data.Residuals(), s).code, kBadParameters);
    const std::vector<double> inf = {1, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(Solve(data.x.size(), inf, data.Residuals(), s).code, kBadParameters);
    Settings bad = s;
    bad.SetV(32, -1);
    EXPECT_EQ(Solve(data.x.size(), start, data.Residuals(), bad).code, kBadParameters);

    // The workspace does not fit: the start comes back unchanged and nothing was evaluated.
    Settings tight = s;
    tight.workspaceLimit = ClassicWorkspace(data.x.size(), 2)->v - 1;
    int calls = 0;
    const ResidualFunction counted = [&](std::span<const double> p, std::span<double> r) {
        ++calls;
        return data.Residuals()(p, r);
    };
    Result r = Solve(data.x.size(), start, counted, tight);
    EXPECT_EQ(r.code, kInsufficientMemory);
    EXPECT_EQ(r.parameters, start);
    EXPECT_EQ(calls, 0);
    tight.workspaceLimit += 1;
    EXPECT_TRUE(IsConvergence(Solve(data.x.size(), start, counted, tight).code));

    // Residuals defined only at the start itself: no finite difference can be taken.
    const ResidualFunction pinhole = [&](std::span<const double> p, std::span<double> res) {
        if (p[0] != 1 || p[1] != 1) return Evaluation::OutsideDomain;
        return data.Residuals()(p, res);
    };
    EXPECT_EQ(Solve(data.x.size(), start, pinhole, s).code, kJacobianNotComputable);
}

TEST(LeastSquares, LimitsAndStops) {
    Decay data(5, 0.05, 40, 0.001);
    const std::vector<double> start = {1, 1.5};

    // No iterations: the residuals at the start are evaluated once, x stays, no covariance.
    Settings s = EngineSettings();
    s.SetIV(18, 0);
    Result r = Solve(data.x.size(), start, data.Residuals(), s);
    EXPECT_EQ(r.code, kIterationLimit);
    EXPECT_EQ(r.parameters, start);
    EXPECT_EQ(r.functionEvaluations, 1);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_FALSE(r.covarianceValid);
    double half = 0;
    for (std::size_t i = 0; i < data.x.size(); ++i) {
        const double e = start[0] * std::exp(-start[1] * data.x[i]) - data.y[i];
        half += 0.5 * e * e;
    }
    EXPECT_NEAR(r.functionValue, half, 1e-13 * half);

    s = EngineSettings();
    s.SetIV(18, 2);
    r = Solve(data.x.size(), start, data.Residuals(), s);
    EXPECT_EQ(r.code, kIterationLimit);
    EXPECT_EQ(r.iterations, 2);
    EXPECT_LT(r.functionValue, half);

    s = EngineSettings();
    s.SetIV(17, 3);
    r = Solve(data.x.size(), start, data.Residuals(), s);
    EXPECT_EQ(r.code, kFunctionEvaluationLimit);
    EXPECT_EQ(r.functionEvaluations, 3);

    // The hook sees every iteration with a falling sum of squares, and can stop the solve.
    std::vector<double> seen;
    const IterationHook hook = [&](const IterationReport& report) {
        EXPECT_EQ(report.iteration, static_cast<int>(seen.size()) + 1);
        EXPECT_EQ(report.parameters.size(), 2u);
        seen.push_back(report.functionValue);
        return report.iteration < 3;
    };
    r = Solve(data.x.size(), start, data.Residuals(), EngineSettings(), hook);
    EXPECT_EQ(r.code, kStoppedByCaller);
    EXPECT_EQ(r.iterations, 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_LE(seen[2], seen[0]);
    EXPECT_DOUBLE_EQ(r.functionValue, seen[2]);

    // The residual callback aborts at its fifth call, wherever that falls.
    int calls = 0;
    const ResidualFunction aborting = [&](std::span<const double> p, std::span<double> res) {
        if (++calls == 5) return Evaluation::Abort;
        return data.Residuals()(p, res);
    };
    r = Solve(data.x.size(), start, aborting, EngineSettings());
    EXPECT_EQ(r.code, kStoppedByCaller);
    EXPECT_EQ(calls, 5);
    calls = 0;
    const ResidualFunction abortAtStart = [&](std::span<const double>, std::span<double>) {
        ++calls;
        return Evaluation::Abort;
    };
    EXPECT_EQ(Solve(data.x.size(), start, abortAtStart, EngineSettings()).code, kStoppedByCaller);
    EXPECT_EQ(calls, 1);
}

}  // namespace
