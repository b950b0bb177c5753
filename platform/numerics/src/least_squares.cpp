#include "platform/numerics/least_squares.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace platform::numerics {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// A trial step is taken when it achieves this fraction of the reduction its model predicted.
constexpr double kAcceptRatio = 1e-4;
// The radius grows after a step on its boundary that achieved this fraction, and twice as fast above
// kVeryGoodRatio; it shrinks after a step below kPoorRatio.
constexpr double kGoodRatio = 0.75;
constexpr double kVeryGoodRatio = 0.95;
constexpr double kPoorRatio = 0.25;
// After a rejected step the radius becomes a fraction of the step, from a quadratic fit along it,
// kept within these bounds.
constexpr double kShrinkMin = 0.1;
constexpr double kShrinkMax = 0.5;
// Relative step of the second try at a finite-difference column that came out exactly zero.
constexpr double kCoarseStep = 1e-3;
// A step that left the residuals' domain: the next radius is this fraction of it.
constexpr double kOutsideShrink = 0.25;
// The scales d_j follow the Jacobian's column norms but decay no faster than this factor per iteration,
// so one flat iteration does not rescale the whole problem.
constexpr double kScaleMemory = 0.6;
// First radius, and the radius of the singular-convergence test, relative to |D x|.
constexpr double kInitialRadius = 1.0;
constexpr double kSingularRadius = 1.0;
// Singular values of the Jacobian with unit columns below this fraction of the largest count as zero:
// above the error of finite differences for a well-posed fit, far below the conditioning of real ones.
constexpr double kRankTolerance = 1e-9;
// Jacobians whose columns at unit length are conditioned better than this are factored through their
// Gram matrix (one pass over J, about cond^2 * eps relative error in the model); worse ones by
// Householder QR.
constexpr double kGramCondition = 1e4;
// Smallest relative step that updates S, on forward and on central differences (about a hundred times
// their relative error).
constexpr double kSecantStep[2] = {1e-6, 1e-8};
// The augmented model's Hessian counts as singular below this ratio of its eigenvalues.
constexpr double kAugmentedTolerance = 1e-14;
// The secular equation of the trust-region step is solved to this relative accuracy of the radius.
constexpr double kHookTolerance = 1e-3;
// After convergence: full steps go on while each is at most kSettleRate of the one before, until one is
// below kSettledStep relative to x, at most kMaxSettleSteps of them.
// Trial-loop outcome: switch to central differences and test again.
constexpr int kRetryCentral = -1;
// Settling goes on with central differences when their first step moves x by more than this (relative).
constexpr double kCentralSettledStep = 1e-9;
// Outcome of the central confirmation: keep settling.
constexpr int kKeepSettling = -3;
// The final step on central differences is kept while f rises by no more than this fraction.
constexpr double kFinalStepNoise = 1e-10;
// The caller asked to stop (inside a helper that answers codes).
constexpr int kStopNow = -2;
constexpr double kSettleRate = 0.5;
constexpr double kSettledStep = 1e-13;
constexpr int kMaxSettleSteps = 10;
// An accepted step that met this fraction of its prediction counts for the x test.
constexpr double kXTestRatio = 0.5;

// GSL's default error handler aborts the process; this layer wants the status instead.
void QuietGsl() {
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

double SumOfSquares(const double* x, std::size_t m) {
    double sum = 0;
    for (std::size_t i = 0; i < m; ++i) sum += x[i] * x[i];
    return sum;
}

// The Euclidean norm: a plain sum of squares, rescaled only when that overflows or underflows.
double Norm(const double* x, std::size_t m) {
    const double sum = SumOfSquares(x, m);
    if (std::isfinite(sum) && sum > 1e-300) return std::sqrt(sum);
    double big = 0;
    for (std::size_t i = 0; i < m; ++i) big = std::max(big, std::fabs(x[i]));
    if (big == 0 || !std::isfinite(big)) return big;
    const double inv = 1.0 / big;
    double s = 0;
    for (std::size_t i = 0; i < m; ++i) s += (x[i] * inv) * (x[i] * inv);
    return big * std::sqrt(s);
}
double Norm(const std::vector<double>& v) { return Norm(v.data(), v.size()); }

double Dot(const double* a, const double* b, std::size_t m) {
    double s = 0;
    for (std::size_t i = 0; i < m; ++i) s += a[i] * b[i];
    return s;
}

struct GslMatrix {
    gsl_matrix* m = nullptr;
    GslMatrix(std::size_t r, std::size_t c) : m(gsl_matrix_alloc(r, c)) {
        if (!m) throw std::bad_alloc();
    }
    ~GslMatrix() { gsl_matrix_free(m); }
    GslMatrix(const GslMatrix&) = delete;
    GslMatrix& operator=(const GslMatrix&) = delete;
};
struct GslVector {
    gsl_vector* v = nullptr;
    explicit GslVector(std::size_t n) : v(gsl_vector_alloc(n)) {
        if (!v) throw std::bad_alloc();
    }
    ~GslVector() { gsl_vector_free(v); }
    GslVector(const GslVector&) = delete;
    GslVector& operator=(const GslVector&) = delete;
};

// Column j of J (stored by columns) is exactly zero.
bool ZeroColumn(const std::vector<double>& J, std::size_t j, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (J[j * n + i] != 0) return false;
    return true;
}

// The caller's residuals with the counting the classic driver does: counted evaluations at new points,
// uncounted ones for finite differences, and every call.
class Problem {
public:
    Problem(std::size_t n, std::size_t p, const ResidualFunction& fn) : n(n), p(p), fn_(fn) {}

    Evaluation Call(const double* x, double* r) {
        ++residualCalls;
        const Evaluation e = fn_(std::span<const double>(x, p), std::span<double>(r, n));
        if (e == Evaluation::Ok) {
            double poison = 0;  // stays 0 unless some residual is infinite or not a number
            for (std::size_t i = 0; i < n; ++i) poison += r[i] * 0.0;
            if (poison != 0 || std::isnan(poison)) return Evaluation::OutsideDomain;
        }
        return e;
    }

    // Finite-difference Jacobian at x (residuals r there), stored by columns. Forward differences, or
    // central ones; a side outside the domain, or a difference that overflows, falls back to the other.
    // Ok, Abort, or OutsideDomain when a column cannot be had at all.
    Evaluation Jacobian(const std::vector<double>& x, const std::vector<double>& r, bool central,
                        std::vector<double>& J) {
        ++jacobianEvaluations;
        J.resize(n * p);
        up_.resize(n);
        down_.resize(n);
        std::vector<double> xs = x;
        for (std::size_t j = 0; j < p; ++j) {
            const double xj = x[j];
            const double scale = xj != 0 ? std::fabs(xj) : 1.0;
            double h = (central ? std::cbrt(kEps) : std::sqrt(kEps)) * scale;
            // The divisors are the differences of the rounded points, so they are exact.
            double at[2] = {xj + h, xj - h};
            auto side = [&](int k, std::vector<double>& out) {
                xs[j] = at[k];
                const Evaluation e = Call(xs.data(), out.data());
                xs[j] = xj;
                return e;
            };
            auto fill = [&](const std::vector<double>& a, const double* b, double d) {
                const double inv = 1.0 / d;
                double poison = 0;
                double* col = &J[j * n];
                for (std::size_t i = 0; i < n; ++i) {
                    const double v = (a[i] - b[i]) * inv;
                    poison += v * 0.0;
                    col[i] = v;
                }
                return poison == 0;
            };
            // A column that comes out exactly zero may only lie below the resolution of the residuals:
            // it is taken once more with a step a hundred thousand times longer.
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (attempt == 1) {
                    if (!ZeroColumn(J, j, n)) break;
                    h = kCoarseStep * scale;
                    at[0] = xj + h;
                    at[1] = xj - h;
                }
                const Evaluation eu = side(0, up_);
                if (eu == Evaluation::Abort) return eu;
                bool haveDown = false;
                Evaluation ed = Evaluation::OutsideDomain;
                if (central) {
                    ed = side(1, down_);
                    haveDown = true;
                    if (ed == Evaluation::Abort) return ed;
                    if (eu == Evaluation::Ok && ed == Evaluation::Ok && fill(up_, down_.data(), at[0] - at[1]))
                        continue;
                }
                if (eu == Evaluation::Ok && fill(up_, r.data(), at[0] - xj)) continue;
                if (!haveDown) {
                    ed = side(1, down_);
                    if (ed == Evaluation::Abort) return ed;
                }
                if (ed == Evaluation::Ok && fill(down_, r.data(), at[1] - xj)) continue;
                if (attempt == 0) return Evaluation::OutsideDomain;
                // The long step left the domain: the zero column stands.
                std::fill(J.begin() + static_cast<std::ptrdiff_t>(j * n),
                          J.begin() + static_cast<std::ptrdiff_t>((j + 1) * n), 0.0);
            }
        }
        return Evaluation::Ok;
    }

    const std::size_t n, p;
    int functionEvaluations = 0;
    int jacobianEvaluations = 0;
    int residualCalls = 0;

private:
    const ResidualFunction& fn_;
    std::vector<double> up_, down_;
};

// A quadratic model of f in the scaled variables u = D s, held in the eigenbasis of its Hessian:
// m(u) = f + c^T a + a^T diag(lambda) a / 2 with u = W a.
struct Quadratic {
    std::size_t p = 0;
    std::vector<double> lambda;  // eigenvalues, ascending
    std::vector<double> w;       // eigenvector k at w[k * p ...]
    std::vector<double> c;       // W^T g_s
    bool nonsingular = false;    // the Hessian is positive definite and well conditioned

    double Lowest() const { return lambda.front(); }
    double Highest() const { return std::max(std::fabs(lambda.front()), std::fabs(lambda.back())); }
    // The reduction that the full step predicts, when the Hessian is positive definite.
    double NewtonReduction() const {
        double s = 0;
        for (std::size_t k = 0; k < p; ++k)
            if (lambda[k] > 0) s += 0.5 * c[k] * c[k] / lambda[k];
        return s;
    }
};

struct Step {
    std::vector<double> u;  // the scaled step D s
    double length = 0;      // |u|
    double predicted = 0;   // the model's reduction of f
    bool full = false;      // the model's own minimiser, inside the radius
};

// The locally constrained optimal step: the minimiser of the model within |u| <= radius. With
// (Lambda + mu I) a = -c, mu >= max(0, -lambda_min) solves |a(mu)| = radius unless the full step
// fits; the hard case (no gradient along the lowest eigenvector) adds a move along that vector.
Step TrustStep(const Quadratic& q, double radius) {
    const std::size_t p = q.p;
    Step st;
    std::vector<double> a(p, 0.0);
    const double top = std::max(q.Highest(), std::numeric_limits<double>::min());
    const double tiny = kEps * static_cast<double>(p) * top;
    const double lowest = q.Lowest();
    const double gnorm = Norm(q.c);
    auto finish = [&] {
        st.u.assign(p, 0.0);
        double pred = 0;
        for (std::size_t k = 0; k < p; ++k) {
            pred -= q.c[k] * a[k] + 0.5 * q.lambda[k] * a[k] * a[k];
            for (std::size_t i = 0; i < p; ++i) st.u[i] += a[k] * q.w[k * p + i];
        }
        st.length = Norm(a);
        st.predicted = pred;
        return st;
    };
    if (lowest > tiny) {
        for (std::size_t k = 0; k < p; ++k) a[k] = -q.c[k] / q.lambda[k];
        if (Norm(a) <= radius) {
            st.full = true;
            return finish();
        }
    }
    if (gnorm == 0) {
        // A stationary point: only negative curvature can lower the model.
        if (lowest < -tiny) a[0] = radius;
        return finish();
    }
    const double lo0 = std::max(0.0, -lowest);
    // |a(mu)| for mu above the lowest pole; infinite at a pole with a gradient component.
    auto length = [&](double mu) {
        for (std::size_t k = 0; k < p; ++k) {
            const double den = q.lambda[k] + mu;
            if (den > tiny)
                a[k] = -q.c[k] / den;
            else if (std::fabs(q.c[k]) <= kEps * gnorm)
                a[k] = 0;
            else
                return std::numeric_limits<double>::infinity();
        }
        return Norm(a);
    };
    // The hard case: at mu = -lambda_min the step is still short of the radius.
    if (lowest <= tiny) {
        const double len = length(lo0);
        if (len <= radius) {
            const double extra = std::sqrt(std::max(0.0, radius * radius - len * len));
            a[0] += extra;
            return finish();
        }
    }
    double lo = lo0, hi = gnorm / radius + lo0;
    double mu = hi;
    for (int it = 0; it < 200; ++it) {
        const double len = length(mu);
        if (std::fabs(len - radius) <= kHookTolerance * radius) break;
        if (len > radius)
            lo = mu;
        else
            hi = mu;
        // Newton on 1/|a| - 1/radius, which is nearly linear in mu; bisection when it leaves the bracket.
        double next = std::nan("");
        if (std::isfinite(len)) {
            double d = 0;
            for (std::size_t k = 0; k < p; ++k) d += a[k] * a[k] / (q.lambda[k] + mu);
            if (d > 0) next = mu + (len - radius) / radius * len * len / d;
        }
        if (!(next > lo && next < hi)) next = lo > 0 ? std::sqrt(lo * hi) : 1e-3 * hi;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (next == mu) break;
        mu = next;
    }
    length(mu);
    if (!std::isfinite(Norm(a))) length(hi);
    return finish();
}

// The model pieces at one point: the scaled Jacobian's QR and SVD (Gauss-Newton model) and, when S is
// in use, the eigen-decomposition of the augmented Hessian.
class LocalModels {
public:
    explicit LocalModels(std::size_t p)
        : p_(p), rmat_(p, p), v_(p, p), sv_(p), h_(p, p), evec_(p, p), eval_(p), eig_(gsl_eigen_symmv_alloc(p)) {
        if (!eig_) throw std::bad_alloc();
    }
    ~LocalModels() { gsl_eigen_symmv_free(eig_); }
    LocalModels(const LocalModels&) = delete;
    LocalModels& operator=(const LocalModels&) = delete;

    // J by columns (n x p), residuals r, scales d. Fills the Gauss-Newton model, g and the rank.
    void Build(const std::vector<double>& J, std::optional<std::reference_wrapper<const std::vector<double>>> r,
               const std::vector<double>& d, std::size_t n) {
        const std::size_t p = p_;
        if (!GramFactor(J, r, d, n)) HouseholderFactor(J, r, d, n);
        // SVD of R: R = U Sigma V^T; the model's Hessian R^T R = V Sigma^2 V^T.
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j) gsl_matrix_set(rmat_.m, i, j, R_[i * p + j]);
        gsl_linalg_SV_decomp_jacobi(rmat_.m, v_.m, sv_.v);
        gnReduction = FillGaussNewton(gn);
        // The rank on the Jacobian with unit columns: R diag(d_j / |J_j|).
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j)
                gsl_matrix_set(rmat_.m, i, j, cols_[j] > 0 ? R_[i * p + j] * d[j] / cols_[j] : 0.0);
        gsl_linalg_SV_decomp_jacobi(rmat_.m, v_.m, sv_.v);
        FillGaussNewton(unit);
        unitScale = cols_;
        const double smax = gsl_vector_get(sv_.v, 0), smin = gsl_vector_get(sv_.v, p - 1);
        fullRank = smax > 0 && smin > kRankTolerance * smax;
        condition = smin > 0 ? smax / smin : std::numeric_limits<double>::infinity();
        for (double c : cols_) fullRank = fullRank && c > 0 && std::isfinite(c);
        gn.nonsingular = fullRank;
    }

private:
    // R of J D^-1 from the Cholesky factor of its Gram matrix, made in one pass over J and r together
    // with the column norms and D^-1 J^T r; Q^T r follows from R^T (Q^T r) = D^-1 J^T r. Squaring the
    // condition number costs digits: false (and nothing kept) when the columns at unit length are
    // conditioned worse than kGramCondition, or the Gram matrix is not positive definite.
    bool GramFactor(const std::vector<double>& J, std::optional<std::reference_wrapper<const std::vector<double>>> r,
                    const std::vector<double>& d, std::size_t n) {
        const std::size_t p = p_, q = p + 1;
        std::vector<double> G(q * q, 0.0);
        const double* rv = r ? r->get().data() : nullptr;
        constexpr std::size_t kBlock = 512;  // rows per block: the columns' pieces stay in cache
        for (std::size_t from = 0; from < n; from += kBlock) {
            const std::size_t to = std::min(n, from + kBlock);
            for (std::size_t a = 0; a < p; ++a) {
                const double* ca = &J[a * n];
                for (std::size_t b = a; b < p; ++b) G[a * q + b] += Dot(ca + from, &J[b * n] + from, to - from);
                if (rv) G[a * q + p] += Dot(ca + from, rv + from, to - from);
            }
        }
        cols_.assign(p, 0.0);
        for (std::size_t a = 0; a < p; ++a) {
            if (!std::isfinite(G[a * q + p]) || !std::isfinite(G[a * q + a])) return false;
            cols_[a] = std::sqrt(G[a * q + a]);
            if (!(cols_[a] > 0)) return false;
        }
        // Cholesky of the Gram matrix of J with unit columns; its pivots bound the conditioning.
        std::vector<double> U(p * p, 0.0);
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = a; b < p; ++b) U[a * p + b] = G[a * q + b] / (cols_[a] * cols_[b]);
        for (std::size_t k = 0; k < p; ++k) {
            double diag = U[k * p + k];
            for (std::size_t i = 0; i < k; ++i) diag -= U[i * p + k] * U[i * p + k];
            // A pivot below 1/kGramCondition^2 of a unit diagonal: too ill-conditioned for this path.
            if (!(diag > 1.0 / (kGramCondition * kGramCondition))) return false;
            const double rkk = std::sqrt(diag);
            U[k * p + k] = rkk;
            for (std::size_t b = k + 1; b < p; ++b) {
                double v = U[k * p + b];
                for (std::size_t i = 0; i < k; ++i) v -= U[i * p + k] * U[i * p + b];
                U[k * p + b] = v / rkk;
            }
            for (std::size_t i = 0; i < k; ++i) U[k * p + i] = 0;
        }
        // R of J D^-1 = U diag(|J_j| / d_j); g_s = D^-1 J^T r; R^T qtr = g_s.
        R_.assign(p * p, 0.0);
        for (std::size_t a = 0; a < p; ++a)
            for (std::size_t b = a; b < p; ++b) R_[a * p + b] = U[a * p + b] * cols_[b] / d[b];
        gs_.assign(p, 0.0);
        for (std::size_t j = 0; j < p; ++j) gs_[j] = G[j * q + p] / d[j];
        qtr_.assign(p, 0.0);
        for (std::size_t j = 0; j < p; ++j) {
            double v = gs_[j];
            for (std::size_t i = 0; i < j; ++i) v -= R_[i * p + j] * qtr_[i];
            qtr_[j] = v / R_[j * p + j];
        }
        return true;
    }

    // Householder QR of J D^-1, column by column, applied to r as well, in a copy (scratch_).
    void HouseholderFactor(const std::vector<double>& J,
                           std::optional<std::reference_wrapper<const std::vector<double>>> r,
                           const std::vector<double>& d, std::size_t n) {
        const std::size_t p = p_;
        cols_.assign(p, 0.0);
        for (std::size_t j = 0; j < p; ++j) cols_[j] = Norm(&J[j * n], n);
        std::vector<double>& a_ = scratch_;
        a_.resize(n * p);
        for (std::size_t j = 0; j < p; ++j) {
            const double inv = 1.0 / d[j];
            for (std::size_t i = 0; i < n; ++i) a_[j * n + i] = J[j * n + i] * inv;
        }
        if (r)
            b_ = r->get();
        else
            b_.assign(p, 0.0);  // no right-hand side: only its first p entries are read, all zero
        R_.assign(p * p, 0.0);
        for (std::size_t k = 0; k < p; ++k) {
            double* v = &a_[k * n + k];
            const std::size_t m = n - k;
            const double norm = Norm(v, m);
            const double alpha = v[0] > 0 ? -norm : norm;
            R_[k * p + k] = alpha;
            if (norm == 0) continue;
            const double vtv = 2 * (norm * norm - alpha * v[0]);
            v[0] -= alpha;
            auto reflect = [&](double* y) {
                const double f = 2 * Dot(v, y, m) / vtv;
                for (std::size_t i = 0; i < m; ++i) y[i] -= f * v[i];
            };
            for (std::size_t j = k + 1; j < p; ++j) {
                double* y = &a_[j * n + k];
                reflect(y);
                R_[k * p + j] = y[0];
            }
            if (r) reflect(&b_[k]);
        }
        qtr_.assign(b_.begin(), b_.begin() + static_cast<std::ptrdiff_t>(p));
        // g_s = D^-1 J^T r = R^T Q^T r.
        gs_.assign(p, 0.0);
        for (std::size_t j = 0; j < p; ++j)
            for (std::size_t i = 0; i <= j; ++i) gs_[j] += R_[i * p + j] * qtr_[i];
    }

public:
    // The Gauss-Newton model from the SVD just made (U in rmat_, V in v_): its eigenvalues ascending;
    // returns the reduction of its full step.
    double FillGaussNewton(Quadratic& q) {
        const std::size_t p = p_;
        q.p = p;
        q.lambda.assign(p, 0.0);
        q.w.assign(p * p, 0.0);
        q.c.assign(p, 0.0);
        double reduction = 0;
        for (std::size_t k = 0; k < p; ++k) {
            const std::size_t s = p - 1 - k;  // GSL orders the singular values descending
            const double sigma = gsl_vector_get(sv_.v, s);
            double beta = 0;
            for (std::size_t i = 0; i < p; ++i) beta += gsl_matrix_get(rmat_.m, i, s) * qtr_[i];
            q.lambda[k] = sigma * sigma;
            q.c[k] = sigma * beta;
            if (sigma > 0) reduction += 0.5 * beta * beta;
            for (std::size_t i = 0; i < p; ++i) q.w[k * p + i] = gsl_matrix_get(v_.m, i, s);
        }
        return reduction;
    }

    // The augmented model: Hessian R^T R + D^-1 S D^-1 (S unscaled, p x p).
    void BuildAugmented(const std::vector<double>& S, const std::vector<double>& d) {
        const std::size_t p = p_;
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j <= i; ++j) {
                double s = 0;
                for (std::size_t k = 0; k <= std::min(i, j); ++k) s += R_[k * p + i] * R_[k * p + j];
                s += S[i * p + j] / (d[i] * d[j]);
                gsl_matrix_set(h_.m, i, j, s);
                gsl_matrix_set(h_.m, j, i, s);
            }
        hs_.assign(p * p, 0.0);
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j) hs_[i * p + j] = gsl_matrix_get(h_.m, i, j);
        gsl_eigen_symmv(h_.m, eval_.v, evec_.m, eig_);
        gsl_eigen_symmv_sort(eval_.v, evec_.m, GSL_EIGEN_SORT_VAL_ASC);
        aug.p = p;
        aug.lambda.assign(p, 0.0);
        aug.w.assign(p * p, 0.0);
        aug.c.assign(p, 0.0);
        for (std::size_t k = 0; k < p; ++k) {
            aug.lambda[k] = gsl_vector_get(eval_.v, k);
            for (std::size_t i = 0; i < p; ++i) {
                aug.w[k * p + i] = gsl_matrix_get(evec_.m, i, k);
                aug.c[k] += aug.w[k * p + i] * gs_[i];
            }
        }
        aug.nonsingular = aug.lambda.front() > kAugmentedTolerance * aug.Highest();
    }

    // Predicted reductions of a scaled step under the Gauss-Newton and the augmented model.
    double PredictGaussNewton(const std::vector<double>& u) const {
        double quad = 0;
        for (std::size_t i = 0; i < p_; ++i) {
            double ru = 0;
            for (std::size_t j = i; j < p_; ++j) ru += R_[i * p_ + j] * u[j];
            quad += ru * ru;
        }
        return -(Dot(gs_.data(), u.data(), p_) + 0.5 * quad);
    }
    double PredictAugmented(const std::vector<double>& u) const {
        double quad = 0;
        for (std::size_t i = 0; i < p_; ++i) quad += u[i] * Dot(&hs_[i * p_], u.data(), p_);
        return -(Dot(gs_.data(), u.data(), p_) + 0.5 * quad);
    }

    // Covariance (J^T J)^-1 scaled by the variance, packed by rows, for the J of the last Build: from
    // the SVD of J with unit columns, J N^-1 = U Sigma V^T, as N^-1 V Sigma^-2 V^T N^-1.
    bool Covariance(double variance, std::vector<double>& packed) const {
        const std::size_t p = p_;
        if (!fullRank) return false;
        packed.clear();
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j <= i; ++j) {
                double s = 0;
                for (std::size_t k = 0; k < p; ++k) s += unit.w[k * p + i] * unit.w[k * p + j] / unit.lambda[k];
                packed.push_back(s * variance / (unitScale[i] * unitScale[j]));
            }
        return true;
    }

    // gn in the iteration's scales d; unit the same model with the Jacobian's columns scaled to unit
    // length (unitScale holds their norms), for the singular-convergence test.
    Quadratic gn, aug, unit;
    std::vector<double> unitScale;
    bool fullRank = false;
    double condition = 0;  // of J with unit columns
    // Half the part of r that J can explain: the reduction of the full Gauss-Newton step.
    double gnReduction = 0;
    const std::vector<double>& ScaledGradient() const { return gs_; }

private:
    std::size_t p_;
    GslMatrix rmat_, v_;
    GslVector sv_;
    GslMatrix h_, evec_;
    GslVector eval_;
    gsl_eigen_symmv_workspace* eig_;
    std::vector<double> scratch_, b_, R_, qtr_, gs_, hs_, cols_;
};

bool ValidSettings(const Settings& s) {
    auto tol = [](double v) { return std::isfinite(v) && v >= 0; };
    return s.maxIterations >= 0 && s.maxFunctionEvaluations >= 0 && tol(s.absoluteFunctionTolerance) &&
           tol(s.relativeFunctionTolerance) && tol(s.xTolerance) && tol(s.falseConvergenceTolerance);
}

// J^T v for J stored by columns.
void TransposeTimes(const std::vector<double>& J, const std::vector<double>& v, std::size_t n, std::size_t p,
                    std::vector<double>& out) {
    out.assign(p, 0.0);
    for (std::size_t j = 0; j < p; ++j) out[j] = Dot(&J[j * n], v.data(), n);
}

Result SolveImpl(std::size_t n, std::span<const double> start, const ResidualFunction& residuals,
                 const Settings& settings, const IterationHook& hook) {
    Result res;
    res.parameters.assign(start.begin(), start.end());
    const std::size_t p = start.size();
    if (p < 1 || n < p || !residuals || !ValidSettings(settings)) return res;  // kBadParameters
    for (double v : start)
        if (!std::isfinite(v)) return res;
    const auto classic = ClassicWorkspace(n, p);
    if (!classic || (settings.workspaceLimit != 0 && classic->v > settings.workspaceLimit) ||
        n > std::numeric_limits<std::size_t>::max() / sizeof(double) / (2 * p + 4)) {
        res.code = kInsufficientMemory;
        return res;
    }
    QuietGsl();

    Problem problem(n, p, residuals);
    auto finish = [&](int code) {
        res.code = code;
        res.functionEvaluations = problem.functionEvaluations;
        res.jacobianEvaluations = problem.jacobianEvaluations;
        res.residualCalls = problem.residualCalls;
        return res;
    };

    // The start: the residuals must be computable here.
    std::vector<double> x = res.parameters, r(n), xt(p), rt(n);
    ++problem.functionEvaluations;
    Evaluation e = problem.Call(x.data(), r.data());
    if (e == Evaluation::Abort) return finish(kStoppedByCaller);
    if (e == Evaluation::OutsideDomain) return finish(kBadInitialPoint);
    double f = 0.5 * SumOfSquares(r.data(), n);
    if (!std::isfinite(f)) f = 0.5 * Norm(r) * Norm(r);
    res.functionValue = f;
    if (settings.maxIterations == 0) return finish(kIterationLimit);

    std::vector<char> hadEffect(p);
    std::vector<double> J, g, gold, jtrNew, S(p * p, 0.0), d(p, 0.0), s(p), y(p), ysharp(p), ss(p);
    bool central = false;  // the kind of the Jacobians from here on
    e = problem.Jacobian(x, r, central, J);
    if (e == Evaluation::Abort) return finish(kStoppedByCaller);
    if (e != Evaluation::Ok) return finish(kJacobianNotComputable);
    for (std::size_t j = 0; j < p; ++j) {
        d[j] = Norm(&J[j * n], n);
        if (!(d[j] > 0) || !std::isfinite(d[j])) d[j] = 1.0;
    }
    LocalModels models(p);
    bool haveS = false, useAugmented = false;

    auto scaledX = [&] {
        double sum = 0, dsum = 0;
        for (std::size_t j = 0; j < p; ++j) {
            sum += d[j] * x[j] * d[j] * x[j];
            dsum += d[j] * d[j];
        }
        return sum > 0 && std::isfinite(sum) ? std::sqrt(sum) : std::sqrt(dsum);
    };
    double radius = kInitialRadius * scaledX();

    // What the x test needs of the last accepted step.
    struct LastStep {
        bool valid = false, full = false;
        double relative = 0, ratio = 0;
    } last;
    auto relativeStep = [&](const std::vector<double>& step, const std::vector<double>& from) {
        double num = 0, den = 0;
        for (std::size_t j = 0; j < p; ++j) {
            num = std::max(num, d[j] * std::fabs(step[j]));
            den = std::max(den, d[j] * (std::fabs(from[j]) + std::fabs(from[j] + step[j])));
        }
        return den > 0 ? num / den : (num > 0 ? 1.0 : 0.0);
    };

    // The models at the current point; g comes with them (D R^T Q^T r).
    auto buildGaussNewton = [&] {
        models.Build(J, std::cref(r), d, n);
        const std::vector<double>& gs = models.ScaledGradient();
        g.resize(p);
        for (std::size_t j = 0; j < p; ++j) g[j] = d[j] * gs[j];
    };
    auto build = [&] {
        buildGaussNewton();
        if (haveS) models.BuildAugmented(S, d);
        if (!haveS) useAugmented = false;
    };
    // The convergence tests at the current point: 3-7, or 0.
    auto tests = [&] {
        if (f <= settings.absoluteFunctionTolerance) return static_cast<int>(kAbsoluteFunctionConvergence);
        const Quadratic& q = useAugmented ? models.aug : models.gn;
        // The current model must see no gain, and neither may the linearisation itself: an overstated S
        // can hide a gradient that the Gauss-Newton model still sees.
        const double tol = settings.relativeFunctionTolerance * f;
        const bool rfc = q.nonsingular && q.NewtonReduction() <= tol && models.gnReduction <= tol;
        // x: the last step was the model's own and as good as predicted, or the model's minimiser lies
        // within the tolerance of x.
        bool xc = last.valid && last.full && last.ratio >= kXTestRatio && last.relative <= settings.xTolerance;
        if (!xc && q.nonsingular) {
            const Step newton = TrustStep(q, std::numeric_limits<double>::infinity());
            for (std::size_t j = 0; j < p; ++j) s[j] = newton.u[j] / d[j];
            xc = newton.full && relativeStep(s, x) <= settings.xTolerance;
        }
        if (rfc && xc) return static_cast<int>(kXAndRelativeFunctionConvergence);
        if (rfc) return static_cast<int>(kRelativeFunctionConvergence);
        if (xc) return static_cast<int>(kXConvergence);
        // Singular convergence: no step within a radius the size of x itself promises a relative
        // reduction above the tolerance, under either model, and the current one has no proper minimiser
        // there.
        // The Gauss-Newton side is judged with the columns of J at unit length, so that the scales
        // carried over from earlier iterations cannot hide a direction.
        double unitX = 0;
        for (std::size_t j = 0; j < p; ++j) unitX += models.unitScale[j] * x[j] * models.unitScale[j] * x[j];
        unitX = std::sqrt(unitX);
        if (!(unitX > 0) || !std::isfinite(unitX)) unitX = Norm(models.unitScale);
        const Step gnStep = TrustStep(models.unit, kSingularRadius * unitX);
        double best = gnStep.predicted;
        bool proper = models.gn.nonsingular && gnStep.full;
        const double wide = kSingularRadius * scaledX();
        if (haveS) {
            const Step augStep = TrustStep(models.aug, wide);
            best = std::max(best, augStep.predicted);
            if (useAugmented) proper = models.aug.nonsingular && augStep.full;
        }
        if (!proper && best <= settings.relativeFunctionTolerance * f) return static_cast<int>(kSingularConvergence);
        return 0;
    };
    auto report = [&] {
        if (!hook) return true;
        IterationReport rep;
        rep.iteration = res.iterations;
        rep.functionEvaluations = problem.functionEvaluations;
        rep.functionValue = f;
        rep.parameters = x;
        return hook(rep);
    };

    // From here on central differences: the Jacobian at x again and the models on it. 0, kStopNow, or
    // kJacobianNotComputable.
    auto switchToCentral = [&]() -> int {
        central = true;
        e = problem.Jacobian(x, r, central, J);
        if (e == Evaluation::Abort) return kStopNow;
        if (e != Evaluation::Ok) return kJacobianNotComputable;
        build();
        last.valid = false;
        return 0;
    };
    auto stopWith = [&](int c) { return finish(c == kStopNow ? static_cast<int>(kStoppedByCaller) : c); };

    // Takes the trial point (xt, rt) with half its sum of squares fn as the current one, as one more
    // iteration; false when the hook asks to stop.
    auto acceptTrial = [&](double fn) {
        x = xt;
        r.swap(rt);
        f = fn;
        res.parameters = x;
        res.functionValue = f;
        ++res.iterations;
        return report();
    };

    // Once 3-5 hold, the iteration goes on with full steps while they keep shrinking fast: the relative
    // tolerance stops where a slowly converging (large-residual) fit still moves in its fifth digit.
    int converged = 0, settleSteps = 0;
    double settleStep = std::numeric_limits<double>::infinity();
    // Forward differences leave their error in the converged point: the tests must hold again on a
    // central-difference Jacobian (which the covariance needs anyway), and the model's full step on it
    // moves the point by that error; so short a step leaves the Jacobian fit for the covariance.
    // Returns the confirmed code, 0 when the iterations go on with central differences, or kStopNow.
    auto confirmCentral = [&]() -> int {
        if (central || !settings.centralDifferences) return converged;
        if (const int c = switchToCentral(); c != 0) return c;
        const int confirmed = tests();
        if (confirmed == 0) return 0;
        const Quadratic& model = useAugmented ? models.aug : models.gn;
        const Step final = TrustStep(model, model.nonsingular ? std::numeric_limits<double>::infinity() : radius);
        if (!final.full || problem.functionEvaluations >= settings.maxFunctionEvaluations) return confirmed;
        for (std::size_t j = 0; j < p; ++j) {
            s[j] = final.u[j] / d[j];
            xt[j] = x[j] + s[j];
        }
        ++problem.functionEvaluations;
        e = problem.Call(xt.data(), rt.data());
        if (e == Evaluation::Abort) return kStopNow;
        if (e != Evaluation::Ok) return confirmed;
        const double ft = 0.5 * SumOfSquares(rt.data(), n);
        // A step whose gain lies below the rounding of f may show a rise of that size.
        if (!(ft <= f * (1 + kFinalStepNoise))) return confirmed;
        const double moved = relativeStep(s, x);
        if (!acceptTrial(ft)) return kStopNow;
        if (moved <= kCentralSettledStep) return confirmed;
        // The forward differences' error was large (an ill-conditioned fit): settle on central ones.
        e = problem.Jacobian(x, r, central, J);
        if (e == Evaluation::Abort) return kStopNow;
        if (e != Evaluation::Ok) return kJacobianNotComputable;
        build();
        return kKeepSettling;
    };

    // What follows a confirmation: kStopNow, a code to finish with, or 0 to go on (settling on central
    // differences, or iterating again when the tests no longer held).
    auto afterConfirm = [&](int confirmed) -> int {
        if (confirmed == kStopNow || confirmed > 0) return confirmed;
        if (confirmed != kKeepSettling) converged = 0;
        settleSteps = 0;
        settleStep = std::numeric_limits<double>::infinity();
        return 0;
    };

    build();
    bool jacobianAtX = true;  // J belongs to the current x (false after a final step)
    for (;;) {
        // The tests judge the point before its step, as the model there predicts; when they hold, the
        // step the model proposes is still tried, and the point it reaches is returned if it is
        // accepted (a converged model's full step only settles the last digits).
        int code = converged ? converged : tests();
        if (code == kSingularConvergence && !central && settings.centralDifferences) {
            // A singular Jacobian on forward differences may be their error alone: the test must hold
            // again on central ones, which drive the iterations from here on.
            if (const int c = switchToCentral(); c != 0) return stopWith(c);
            code = tests();
        }
        if (code >= kXConvergence && code <= kXAndRelativeFunctionConvergence) converged = code;
        if (code == 0 && res.iterations >= settings.maxIterations) return finish(kIterationLimit);

        // Trial steps until one is accepted.
        bool switched = false;
        int stop = 0;  // how the trials ended without an accepted step
        Step st;
        double fnew = 0, actual = 0;
        for (;;) {
            st = TrustStep(useAugmented ? models.aug : models.gn, radius);
            for (std::size_t j = 0; j < p; ++j) s[j] = st.u[j] / d[j];
            const double rel = relativeStep(s, x);
            if (rel <= settings.falseConvergenceTolerance || st.predicted <= 0) {
                // On forward differences the model may only be lost in their error: central ones first.
                if (!code && !central && settings.centralDifferences) {
                    stop = kRetryCentral;
                    break;
                }
                stop = code ? code : static_cast<int>(kFalseConvergence);
                break;
            }
            if (problem.functionEvaluations >= settings.maxFunctionEvaluations) {
                if (code) {
                    stop = code;
                    break;
                }
                return finish(kFunctionEvaluationLimit);
            }
            for (std::size_t j = 0; j < p; ++j) xt[j] = x[j] + s[j];
            ++problem.functionEvaluations;
            e = problem.Call(xt.data(), rt.data());
            if (e == Evaluation::Abort) return finish(kStoppedByCaller);
            if (e == Evaluation::OutsideDomain) {
                if (code) {
                    stop = code;
                    break;
                }
                radius = kOutsideShrink * st.length;
                continue;
            }
            fnew = 0.5 * SumOfSquares(rt.data(), n);
            actual = f - fnew;
            if (std::isfinite(fnew) && actual >= kAcceptRatio * st.predicted) break;
            if (code) {
                stop = code;
                break;
            }
            // The other model may have foreseen this outcome: then it takes over at the same radius.
            if (haveS && !switched) {
                const double other = useAugmented ? models.PredictGaussNewton(st.u) : models.PredictAugmented(st.u);
                if (std::isfinite(fnew) && std::fabs(other - actual) < std::fabs(st.predicted - actual)) {
                    useAugmented = !useAugmented;
                    switched = true;
                    continue;
                }
            }
            // Shrink to the minimiser of the quadratic through f, the slope along the step and f(x + s).
            double factor = kShrinkMin;
            if (std::isfinite(fnew)) {
                const double slope = Dot(models.ScaledGradient().data(), st.u.data(), p);
                const double curve = fnew - f - slope;
                if (slope < 0 && curve > 0) factor = std::clamp(-slope / (2 * curve), kShrinkMin, kShrinkMax);
            }
            radius = factor * st.length;
        }
        if (stop == kRetryCentral) {
            if (const int c = switchToCentral(); c != 0) return stopWith(c);
            useAugmented = false;
            radius = kInitialRadius * scaledX();
            continue;
        }
        if (stop && converged) {
            stop = afterConfirm(confirmCentral());
            if (stop == kStopNow) return finish(kStoppedByCaller);
            if (stop == 0) continue;
        }
        if (stop) {
            res.code = stop;
            break;
        }

        // Accepted.
        if (code && !converged) {
            res.code = code;
            jacobianAtX = false;
            if (!acceptTrial(fnew)) return finish(kStoppedByCaller);
            break;
        }
        if (converged && !central && settings.centralDifferences) {
            // Settling on forward differences (which cannot place x closer than about xTolerance): when
            // this step ends it, the next Jacobian is the central one of the confirmation, not another
            // forward one.
            const double rel = relativeStep(s, x);
            if (rel <= settings.xTolerance || rel > kSettleRate * settleStep || settleSteps + 1 >= kMaxSettleSteps ||
                res.iterations + 1 >= settings.maxIterations) {
                if (!acceptTrial(fnew)) return finish(kStoppedByCaller);
                stop = afterConfirm(confirmCentral());
                if (stop == kStopNow) return finish(kStoppedByCaller);
                if (stop == 0) continue;
                res.code = stop;
                break;
            }
        }
        // The Jacobian at the new point. A parameter that moved the residuals before and has no effect
        // at all there has put the fit on a plateau where no local model sees anything: such a step is
        // refused like one outside the domain.
        // J_old^T r_new (for the secant update) and which parameters had an effect, before J moves on.
        TransposeTimes(J, rt, n, p, jtrNew);
        for (std::size_t j = 0; j < p; ++j) hadEffect[j] = !ZeroColumn(J, j, n);
        e = problem.Jacobian(xt, rt, central, J);
        if (e == Evaluation::Abort) return finish(kStoppedByCaller);
        if (e != Evaluation::Ok) return finish(kJacobianNotComputable);
        bool plateau = false;
        for (std::size_t j = 0; j < p && !plateau; ++j) plateau = hadEffect[j] && ZeroColumn(J, j, n);
        if (plateau) {
            // Back to x: its Jacobian again (the models made from it still stand).
            e = problem.Jacobian(x, r, central, J);
            if (e == Evaluation::Abort) return finish(kStoppedByCaller);
            if (e != Evaluation::Ok) return finish(kJacobianNotComputable);
            if (converged) {
                res.code = converged;
                break;
            }
            radius = kOutsideShrink * st.length;
            continue;
        }
        ++res.iterations;
        const double ratio = actual / st.predicted;
        const bool onBoundary = !st.full;
        if (ratio < kPoorRatio)
            radius = kShrinkMax * st.length;
        else if (ratio >= kGoodRatio && onBoundary)
            radius = (ratio >= kVeryGoodRatio ? 4.0 : 2.0) * st.length;
        else if (ratio >= kGoodRatio)
            radius = std::max(radius, 2.0 * st.length);
        // Which model foresaw this step better leads the next iteration.
        const double predGn = models.PredictGaussNewton(st.u);
        const double predAug = haveS ? models.PredictAugmented(st.u) : predGn;
        last.valid = true;
        last.full = st.full;
        last.ratio = ratio;
        last.relative = relativeStep(s, x);

        x = xt;
        r.swap(rt);
        f = fnew;
        res.parameters = x;
        res.functionValue = f;
        if (!report()) return finish(kStoppedByCaller);

        gold = g;
        for (std::size_t j = 0; j < p; ++j) {
            const double c = Norm(&J[j * n], n);
            d[j] = std::max(kScaleMemory * d[j], std::isfinite(c) ? c : 0.0);
            if (!(d[j] > 0)) d[j] = 1.0;
        }
        buildGaussNewton();

        // The structured secant update of S, the second-order part of the Hessian: sized first by
        // tau = min(1, |s^T y#| / |s^T S s|), then the symmetric rank-two correction so that
        // (J^T J + S) s matches the change of the gradient, with y# = (J_new - J_old)^T r_new.
        double sy = 0, sSs = 0, sys = 0;
        for (std::size_t i = 0; i < p; ++i) {
            y[i] = g[i] - gold[i];
            ysharp[i] = g[i] - jtrNew[i];
            sy += s[i] * y[i];
            sys += s[i] * ysharp[i];
            ss[i] = Dot(&S[i * p], s.data(), p);
            sSs += s[i] * ss[i];
        }
        // Below a relative step of kSecantStep[central] the change of J is lost in the error of the
        // finite differences: such a step teaches S nothing.
        if (sy > 0 && last.relative >= kSecantStep[central ? 1 : 0]) {
            const double tau = sSs != 0 ? std::min(1.0, std::fabs(sys) / std::fabs(sSs)) : 1.0;
            std::vector<double> wv(p);
            double ws = 0;
            for (std::size_t i = 0; i < p; ++i) {
                wv[i] = ysharp[i] - tau * ss[i];
                ws += wv[i] * s[i];
            }
            for (std::size_t i = 0; i < p; ++i)
                for (std::size_t j = 0; j < p; ++j)
                    S[i * p + j] =
                        tau * S[i * p + j] + (wv[i] * y[j] + y[i] * wv[j]) / sy - ws * y[i] * y[j] / (sy * sy);
            bool finite = true;
            for (double v : S) finite = finite && std::isfinite(v);
            if (finite) {
                // The model in use keeps the lead while it predicts well; otherwise the one that came closer.
                if (!haveS)
                    useAugmented = false;
                else if (ratio < kGoodRatio || ratio > 2 - kGoodRatio)
                    useAugmented = std::fabs(predAug - actual) < std::fabs(predGn - actual);
                haveS = true;
            } else {
                std::fill(S.begin(), S.end(), 0.0);
                haveS = false;
            }
        }
        if (haveS) models.BuildAugmented(S, d);
        if (!haveS) useAugmented = false;
        if (converged) {
            // Settled (on central differences, or without them; forward settling ends above): a step at
            // the level of rounding, one that no longer shrinks fast, or enough of them.
            const bool settled = last.relative <= kSettledStep || last.relative > kSettleRate * settleStep;
            settleStep = last.relative;
            if (settled || ++settleSteps >= kMaxSettleSteps || res.iterations >= settings.maxIterations) {
                res.code = converged;
                break;
            }
        }
    }

    // Covariance at the final point, on central differences when asked for.
    const double dof = n > p ? static_cast<double>(n - p) : 1.0;
    res.residualVariance = 2.0 * res.functionValue / dof;
    if (settings.covarianceRequest != 0 && IsConvergence(res.code)) {
        if (!jacobianAtX || (settings.centralDifferences && !central)) {
            e = problem.Jacobian(x, r, settings.centralDifferences, J);
            if (e == Evaluation::Abort) return finish(kStoppedByCaller);
            if (e != Evaluation::Ok) return finish(res.code);
            models.Build(J, std::nullopt, d, n);
        }
        if (models.Covariance(res.residualVariance, res.covariance)) {
            res.covarianceValid = true;
            for (std::size_t i = 0; i < p; ++i) res.standardErrors.push_back(std::sqrt(res.Covariance(i, i)));
        } else {
            res.covariance.clear();
        }
    }
    return finish(res.code);
}

}  // namespace

bool Settings::SetIV(int index, int value) {
    switch (index) {
        case 14: printSettings[0] = value; return true;
        case 15: covarianceRequest = value; return true;
        case 17: maxFunctionEvaluations = value; return true;
        case 18: maxIterations = value; return true;
        case 19: printSettings[1] = value; return true;
        case 20: printSettings[2] = value; return true;
        case 22: printSettings[3] = value; return true;
        case 23: printSettings[4] = value; return true;
        case 24: printSettings[5] = value; return true;
        default: return false;
    }
}

bool Settings::SetV(int index, double value) {
    switch (index) {
        case 31: absoluteFunctionTolerance = value; return true;
        case 32: relativeFunctionTolerance = value; return true;
        case 33: xTolerance = value; return true;
        case 34: falseConvergenceTolerance = value; return true;
        default: return false;
    }
}

double Settings::V(int index) const {
    switch (index) {
        case 31: return absoluteFunctionTolerance;
        case 32: return relativeFunctionTolerance;
        case 33: return xTolerance;
        case 34: return falseConvergenceTolerance;
        default: return 0;
    }
}

Settings RegressionDefaults() { return Settings(); }

std::optional<WorkspaceSize> ClassicWorkspace(std::size_t n, std::size_t p) {
    // P(N + 2P + 21) + 2N + 200 and 4P + 100, refusing sizes that do not fit.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() / 4;
    if (n > kMax || p > kMax / 4) return std::nullopt;
    const std::size_t inner = n + 2 * p + 21;
    if (inner < n || (p != 0 && inner > kMax / p)) return std::nullopt;
    const std::size_t v = p * inner + 2 * n + 200;
    if (v < p * inner) return std::nullopt;
    return WorkspaceSize{v, 4 * p + 100};
}

double Result::Covariance(std::size_t i, std::size_t j) const {
    if (j > i) std::swap(i, j);
    const std::size_t k = i * (i + 1) / 2 + j;
    return k < covariance.size() ? covariance[k] : 0.0;
}

Result Solve(std::size_t n, std::span<const double> start, const ResidualFunction& residuals, const Settings& settings,
             const IterationHook& hook) {
    try {
        return SolveImpl(n, start, residuals, settings, hook);
    } catch (const std::bad_alloc&) {
        Result res;
        res.parameters.assign(start.begin(), start.end());
        res.code = kInsufficientMemory;
        return res;
    }
}

}  // namespace platform::numerics
