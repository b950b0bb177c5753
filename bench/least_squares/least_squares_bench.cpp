// A five-parameter damped sine, y = A exp(-B t) sin(C t + D) + E, fitted to 100,000 points from one start:
//   - through the curve fit (a user formula, as a user enters it), which is how the program fits;
//   - our solver alone on the compiled model;
//   - GSL's gsl_multifit_nlinear (trust region, Levenberg-Marquardt, More scaling) on the compiled model;
//   - cminpack's lmder on the compiled model.
// All solvers get the Jacobian by forward differences of the same residuals (the references through
// their callbacks, as our solver does), and each ends with the parameters' covariance. Goal: ours no
// slower than the faster reference.
#include <benchmark/benchmark.h>
#include <cminpack.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "measurement.h"
#include "platform/numerics/least_squares.h"

namespace {

namespace ls = platform::numerics;

constexpr std::size_t kPoints = 100000;
constexpr double kStart[5] = {1.5, 0.2, 5.2, 0.3, 0.0};  // A, B, C, D, E
constexpr double kFrequency = 5.0265;                    // C of the generating curve

struct Data {
    std::vector<double> t, y;
    Data() {
        uint32_t seed = 12345;
        for (std::size_t i = 0; i < kPoints; ++i) {
            const double ti = 10.0 * static_cast<double>(i) / static_cast<double>(kPoints);
            seed = seed * 1664525u + 1013904223u;  // small deterministic noise
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
            t.push_back(ti);
            y.push_back(2.0 * std::exp(-0.3 * ti) * std::sin(kFrequency * ti + 0.5) + 0.1 + noise);
        }
    }
    void Residuals(const double* p, double* r) const {
        for (std::size_t i = 0; i < t.size(); ++i)
            r[i] = p[0] * std::exp(-p[1] * t[i]) * std::sin(p[2] * t[i] + p[3]) + p[4] - y[i];
    }
};

const Data& SharedData() {
    static const Data data;
    return data;
}

void Check(benchmark::State& state, bool ok, double frequency) {
    if (!ok || std::fabs(frequency - kFrequency) > 1e-3) state.SkipWithError("the fit missed the generating values");
}

// Through the engine: the samples in a data set, the user formula, the curve written back.
void BM_Ours_CurveFitEngine(benchmark::State& state) {
    // The same samples as Data: the same noise sequence on the same curve.
    auto source = vxbench::Measurement(static_cast<uint32_t>(kPoints), 10.0, [](double t) {
        return 2.0 * std::exp(-0.3 * t) * std::sin(kFrequency * t + 0.5) + 0.1;
    });
    CurveFit fit;
    fit.SetModel(kModelUserFormula);
    if (fit.SetUserFormula(WString(u"a*exp(-k*x)*sin(w*x+p)+c"), 2) != 0) {
        state.SkipWithError("formula");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 5; ++i) fit.SetParameterValue(i, kStart[i]);
        state.ResumeTiming();
        if (fit.GetInputPublisher())
            fit.Fit();
        else
            fit.SetInput(source.get(), nullptr);
    }
    Check(state, fit.Succeeded() && fit.UncertaintiesValid(), fit.Parameter(2).fittedValue);
    state.counters["result"] = fit.GetLastResult();
}
BENCHMARK(BM_Ours_CurveFitEngine)->Unit(benchmark::kMillisecond);

// Our solver on the compiled model, with the settings the curve fit uses.
void BM_Ours_Solver(benchmark::State& state) {
    const Data& data = SharedData();
    const ls::ResidualFunction residuals = [&](std::span<const double> p, std::span<double> r) {
        data.Residuals(p.data(), r.data());
        return ls::Evaluation::Ok;
    };
    ls::Settings settings = ls::RegressionDefaults();
    settings.SetIV(18, 1000);
    settings.SetIV(17, 100000);
    settings.SetIV(15, -3);
    settings.SetV(32, 1e-10);
    ls::Result result;
    for (auto _ : state) {
        result = ls::Solve(data.t.size(), kStart, residuals, settings);
        benchmark::DoNotOptimize(result.parameters.data());
    }
    Check(state, ls::IsConvergence(result.code) && result.covarianceValid, result.parameters[2]);
    state.counters["code"] = result.code;
    state.counters["iterations"] = result.iterations;
    state.counters["evaluations"] = result.residualCalls;
    state.counters["jacobians"] = result.jacobianEvaluations;
    state.counters["trials"] = result.functionEvaluations;
}
BENCHMARK(BM_Ours_Solver)->Unit(benchmark::kMillisecond);

// GSL hands its finite differences a column of its Jacobian, which has a stride.
int GslResiduals(const gsl_vector* x, void* params, gsl_vector* f) {
    const Data& data = *static_cast<const Data*>(params);
    double b[5];
    for (std::size_t j = 0; j < 5; ++j) b[j] = gsl_vector_get(x, j);
    for (std::size_t i = 0; i < data.t.size(); ++i)
        f->data[i * f->stride] =
            b[0] * std::exp(-b[1] * data.t[i]) * std::sin(b[2] * data.t[i] + b[3]) + b[4] - data.y[i];
    return GSL_SUCCESS;
}

// GSL's trust-region Levenberg-Marquardt (its forward-difference Jacobian), then its covariance.
void BM_Reference_GslTrustRegionLM(benchmark::State& state) {
    gsl_set_error_handler_off();
    const Data& data = SharedData();
    const std::size_t n = data.t.size(), p = 5;
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = &GslResiduals;
    fdf.df = nullptr;  // finite differences
    fdf.n = n;
    fdf.p = p;
    fdf.params = const_cast<Data*>(&data);
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, p);
    gsl_vector* x = gsl_vector_alloc(p);
    gsl_matrix* covar = gsl_matrix_alloc(p, p);
    int status = GSL_FAILURE, info = 0;
    for (auto _ : state) {
        for (std::size_t j = 0; j < p; ++j) gsl_vector_set(x, j, kStart[j]);
        gsl_multifit_nlinear_init(x, &fdf, w);
        status = gsl_multifit_nlinear_driver(1000, 1e-8, 1e-8, 1e-8, nullptr, nullptr, &info, w);
        gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, covar);
        benchmark::DoNotOptimize(covar->data);
    }
    Check(state, status == GSL_SUCCESS, gsl_vector_get(gsl_multifit_nlinear_position(w), 2));
    state.counters["iterations"] = static_cast<double>(gsl_multifit_nlinear_niter(w));
    state.counters["evaluations"] = static_cast<double>(fdf.nevalf);
    gsl_matrix_free(covar);
    gsl_vector_free(x);
    gsl_multifit_nlinear_free(w);
}
BENCHMARK(BM_Reference_GslTrustRegionLM)->Unit(benchmark::kMillisecond);

struct MinpackProblem {
    const Data* data;
    std::vector<double> xs, shifted;
    int evaluations = 0;
};

// lmder's callback: residuals, or the Jacobian by forward differences (column-major, ldfjac rows).
int MinpackCallback(void* p, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
    auto* prob = static_cast<MinpackProblem*>(p);
    if (iflag == 1) {
        prob->data->Residuals(x, fvec);
        ++prob->evaluations;
        return 0;
    }
    if (iflag != 2) return 0;
    prob->xs.assign(x, x + n);
    prob->shifted.resize(static_cast<std::size_t>(m));
    std::vector<double> base(static_cast<std::size_t>(m));
    prob->data->Residuals(x, base.data());
    ++prob->evaluations;
    for (int j = 0; j < n; ++j) {
        const double h = 1.4901161193847656e-8 * (x[j] != 0 ? std::fabs(x[j]) : 1.0);
        prob->xs[j] = x[j] + h;
        const double d = prob->xs[j] - x[j];
        prob->data->Residuals(prob->xs.data(), prob->shifted.data());
        ++prob->evaluations;
        prob->xs[j] = x[j];
        for (int i = 0; i < m; ++i) fjac[j * ldfjac + i] = (prob->shifted[i] - base[i]) / d;
    }
    return 0;
}

// cminpack's lmder (Jacobian by forward differences in the callback), then its covariance.
void BM_Reference_CminpackLmder(benchmark::State& state) {
    const Data& data = SharedData();
    const int m = static_cast<int>(data.t.size()), n = 5;
    std::vector<double> x(n), fvec(m), fjac(static_cast<std::size_t>(m) * n), diag(n), qtf(n), wa1(n), wa2(n), wa3(n),
        wa4(m);
    std::vector<int> ipvt(n);
    MinpackProblem prob{&data, {}, {}};
    int info = 0, nfev = 0, njev = 0;
    for (auto _ : state) {
        x.assign(kStart, kStart + n);
        prob.evaluations = 0;
        info = lmder(&MinpackCallback, &prob, m, n, x.data(), fvec.data(), fjac.data(), m, 1e-10, 1e-8, 0.0, 100000,
                     diag.data(), 1, 100.0, 0, &nfev, &njev, ipvt.data(), qtf.data(), wa1.data(), wa2.data(),
                     wa3.data(), wa4.data());
        double sum = 0;
        for (double v : fvec) sum += v * v;
        covar1(m, n, sum, fjac.data(), m, ipvt.data(), 1e-14, wa1.data());
        benchmark::DoNotOptimize(fjac.data());
    }
    Check(state, info >= 1 && info <= 4, x[2]);
    state.counters["info"] = info;
    state.counters["evaluations"] = prob.evaluations;
}
BENCHMARK(BM_Reference_CminpackLmder)->Unit(benchmark::kMillisecond);

}  // namespace
