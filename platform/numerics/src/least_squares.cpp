#include "platform/numerics/least_squares.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace platform::numerics {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Columns of the scaled Jacobian whose pivot falls below this fraction of the first count as dependent:
// well above the error of a finite-difference Jacobian, far below the conditioning of real fits.
constexpr double kRankTolerance = 1e-9;
// The same decision on the normal equations (squared, and above their rounding): a singular-value
// ratio of 1e-7.
constexpr double kGramPivotTolerance = 1e-14;
// Refinement stops once the Gauss-Newton step is this small relative to x (scaled).
constexpr double kRefinementTolerance = 1e-12;
// A refinement step may raise the sum of squares by this fraction: with residuals far smaller than the
// data, the sum's own rounding reaches that size, and the steps must still shrink to be taken.
constexpr double kRefinementNoise = 1e-10;
// A refinement step this short (relative, scaled) ends refinement without a new Jacobian.
constexpr double kJacobianReuseTolerance = 1e-10;

// Statuses our callbacks hand through GSL's iteration (outside GSL's own range of codes).
constexpr int kStatusAbort = 10001;
constexpr int kStatusEvaluationLimit = 10002;
constexpr int kStatusJacobian = 10003;

// GSL's default error handler aborts the process; every caller of this layer wants the status instead.
void QuietGsl() {
    static std::once_flag once;
    std::call_once(once, [] { gsl_set_error_handler_off(); });
}

struct GslVector {
    gsl_vector* v = nullptr;
    explicit GslVector(std::size_t n) : v(gsl_vector_alloc(n)) {
        if (!v) throw std::bad_alloc();
    }
    ~GslVector() { gsl_vector_free(v); }
    GslVector(const GslVector&) = delete;
    GslVector& operator=(const GslVector&) = delete;
};

struct WorkspaceDeleter {
    void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};

// The Euclidean norm: a plain sum of squares, rescaled only when that overflows or underflows.
double Norm(const double* x, std::size_t m, std::size_t stride = 1) {
    double sum = 0;
    for (std::size_t i = 0; i < m; ++i) sum += x[i * stride] * x[i * stride];
    if (std::isfinite(sum) && sum > 1e-300) return std::sqrt(sum);
    double big = 0;
    for (std::size_t i = 0; i < m; ++i) big = std::max(big, std::fabs(x[i * stride]));
    if (big == 0 || !std::isfinite(big)) return big;
    const double inv = 1.0 / big;
    sum = 0;
    for (std::size_t i = 0; i < m; ++i) sum += (x[i * stride] * inv) * (x[i * stride] * inv);
    return big * std::sqrt(sum);
}

double Norm(const gsl_vector* v) { return Norm(v->data, v->size, v->stride); }

double HalfSumOfSquares(const gsl_vector* r) {
    const double norm = Norm(r);
    return 0.5 * norm * norm;
}

// The problem as GSL's callbacks see it: the caller's residuals, counting, a one-point cache (GSL asks
// again for residuals that we already have) and the finite-difference Jacobian.
class Problem {
public:
    Problem(std::size_t n, std::size_t p, const ResidualFunction& fn, int maxEvaluations)
        : n_(n), p_(p), fn_(fn), maxEvaluations_(maxEvaluations), x_(p), cacheX_(p), cacheR_(n), shifted_(n),
          shifted2_(n) {}

    Evaluation Call(const double* x, double* r) {
        ++residualCalls;
        Evaluation e = fn_(std::span<const double>(x, p_), std::span<double>(r, n_));
        if (e == Evaluation::Ok) {
            double poison = 0;  // stays 0 unless some residual is infinite or not a number
            for (std::size_t i = 0; i < n_; ++i) poison += r[i] * 0.0;
            if (poison != 0 || std::isnan(poison)) return Evaluation::OutsideDomain;
        }
        return e;
    }

    // Counted evaluation at a new point (the start or a trial step).
    int Residuals(const gsl_vector* x, gsl_vector* f) {
        Load(x);
        if (cacheValid_ && std::memcmp(x_.data(), cacheX_.data(), p_ * sizeof(double)) == 0) {
            Store(f);
            return GSL_SUCCESS;
        }
        if (functionEvaluations >= maxEvaluations_) return kStatusEvaluationLimit;
        ++functionEvaluations;
        const Evaluation e = Call(x_.data(), cacheR_.data());
        if (e == Evaluation::Abort) {
            cacheValid_ = false;
            return kStatusAbort;
        }
        if (e == Evaluation::OutsideDomain) {
            // A residual vector longer than the current one makes the trust region reject the step and
            // shrink; it is never cached, so it can never become the accepted point's residuals.
            cacheValid_ = false;
            gsl_vector_set_all(f, outsideFill);
            return GSL_SUCCESS;
        }
        cacheX_ = x_;
        cacheValid_ = true;
        Store(f);
        return GSL_SUCCESS;
    }

    // Finite-difference Jacobian at x, forward or central. The residuals at x come from the cache (the
    // accepted point was just evaluated) or are computed afresh as part of the Jacobian.
    int Jacobian(const gsl_vector* x, gsl_matrix* J, bool central) {
        Load(x);
        if (!cacheValid_ || std::memcmp(x_.data(), cacheX_.data(), p_ * sizeof(double)) != 0) {
            const Evaluation e = Call(x_.data(), cacheR_.data());
            if (e == Evaluation::Abort) return kStatusAbort;
            if (e == Evaluation::OutsideDomain) return kStatusJacobian;
            cacheX_ = x_;
            cacheValid_ = true;
        }
        ++jacobianEvaluations;
        columns_.resize(n_ * p_);
        columnsValid_ = false;
        std::vector<double> xs = x_;
        for (std::size_t j = 0; j < p_; ++j) {
            const double xj = x_[j];
            const double scale = xj != 0 ? std::fabs(xj) : 1.0;
            const double h = (central ? std::cbrt(kEps) : std::sqrt(kEps)) * scale;
            // The divisors below are the differences of the rounded points, so they are exact.
            const double up = xj + h, down = xj - h;
            auto side = [&](double at, std::vector<double>& out) {
                xs[j] = at;
                const Evaluation e = Call(xs.data(), out.data());
                xs[j] = xj;
                return e;
            };
            // A difference that overflows is no derivative: fall back to one side, then the other.
            auto fill = [&](const std::vector<double>& a, const std::vector<double>& b, double d) {
                const double inv = 1.0 / d;
                double poison = 0;  // stays 0 unless some entry is infinite or not a number
                double* out = &columns_[j * n_];
                for (std::size_t i = 0; i < n_; ++i) {
                    const double v = (a[i] - b[i]) * inv;
                    poison += v * 0.0;
                    out[i] = v;
                }
                return poison == 0;
            };
            const Evaluation eu = side(up, shifted_);
            if (eu == Evaluation::Abort) return kStatusAbort;
            bool haveDown = false;
            Evaluation ed = Evaluation::OutsideDomain;
            if (central) {
                ed = side(down, shifted2_);
                haveDown = true;
                if (ed == Evaluation::Abort) return kStatusAbort;
                if (eu == Evaluation::Ok && ed == Evaluation::Ok && fill(shifted_, shifted2_, up - down)) continue;
            }
            if (eu == Evaluation::Ok && fill(shifted_, cacheR_, up - xj)) continue;
            if (!haveDown) {
                ed = side(down, shifted2_);
                if (ed == Evaluation::Abort) return kStatusAbort;
            }
            if (ed == Evaluation::Ok && fill(shifted2_, cacheR_, down - xj)) continue;
            return kStatusJacobian;
        }
        // Columns were built contiguously; J is stored by rows.
        for (std::size_t i = 0; i < n_; ++i) {
            double* row = J->data + i * J->tda;
            for (std::size_t j = 0; j < p_; ++j) row[j] = columns_[j * n_ + i];
        }
        columnsX_ = x_;
        columnsValid_ = true;
        return GSL_SUCCESS;
    }

    // The last finite-difference Jacobian stored by columns, when it was taken at x; the caller may use
    // the buffer up (it is scratch until the next Jacobian).
    std::vector<double>* ColumnsAt(const gsl_vector* x) {
        if (!columnsValid_) return nullptr;
        for (std::size_t j = 0; j < p_; ++j)
            if (gsl_vector_get(x, j) != columnsX_[j]) return nullptr;
        columnsValid_ = false;
        return &columns_;
    }

    void Seed(const std::vector<double>& x, const std::vector<double>& r) {
        cacheX_ = x;
        cacheR_ = r;
        cacheValid_ = true;
    }

    int functionEvaluations = 0;
    int jacobianEvaluations = 0;
    int residualCalls = 0;
    double outsideFill = 1e150;

private:
    void Store(gsl_vector* f) const {
        for (std::size_t i = 0; i < n_; ++i) f->data[i * f->stride] = cacheR_[i];
    }
    void Load(const gsl_vector* x) {
        for (std::size_t j = 0; j < p_; ++j) x_[j] = gsl_vector_get(x, j);
    }

    std::size_t n_, p_;
    const ResidualFunction& fn_;
    int maxEvaluations_;
    std::vector<double> x_, cacheX_, cacheR_, shifted_, shifted2_, columns_, columnsX_;
    bool cacheValid_ = false;
    bool columnsValid_ = false;
};

int GslResiduals(const gsl_vector* x, void* params, gsl_vector* f) {
    return static_cast<Problem*>(params)->Residuals(x, f);
}

int GslJacobian(const gsl_vector* x, void* params, gsl_matrix* J) {
    return static_cast<Problem*>(params)->Jacobian(x, J, false);
}

// A column-pivoted Householder QR of the Jacobian with its columns scaled to unit length first, so that
// the rank decision does not depend on the units of the parameters. The columns are copied into
// contiguous storage: Jacobians of many residuals stay cheap to factor. Q^T is applied to an optional
// right-hand side along the way.
struct ScaledQr {
    ScaledQr(const gsl_matrix* J, const gsl_vector* rhs = nullptr)
        : n(J->size1), p(J->size2), scale(p, 1.0), column(p), r(p * p, 0.0), qtb(p, 0.0) {
        std::vector<double> a(n * p);
        for (std::size_t i = 0; i < n; ++i) {
            const double* row = J->data + i * J->tda;
            for (std::size_t j = 0; j < p; ++j) a[j * n + i] = row[j];
        }
        Factor(a, rhs);
    }
    // From J already stored by columns; the buffer is used up.
    ScaledQr(std::vector<double>& columns, std::size_t rows, std::size_t cols, const gsl_vector* rhs)
        : n(rows), p(cols), scale(p, 1.0), column(p), r(p * p, 0.0), qtb(p, 0.0) {
        Factor(columns, rhs);
    }

    void Factor(std::vector<double>& a, const gsl_vector* rhs) {
        for (std::size_t j = 0; j < p; ++j) {
            column[j] = j;
            const double d = Norm(&a[j * n], n);
            if (d > 0 && std::isfinite(d)) {
                scale[j] = d;
                const double inv = 1.0 / d;
                for (std::size_t i = 0; i < n; ++i) a[j * n + i] *= inv;
            }
        }
        std::vector<double> b;
        if (rhs) {
            b.resize(n);
            for (std::size_t i = 0; i < n; ++i) b[i] = gsl_vector_get(rhs, i);
        }
        // Squared norms of the remaining parts of the columns, downdated as rows are eliminated and
        // recomputed when cancellation makes the downdate unreliable.
        std::vector<double> rest(p), full(p);
        for (std::size_t j = 0; j < p; ++j) rest[j] = full[j] = SumOfSquares(&a[j * n], n);
        for (std::size_t k = 0; k < p; ++k) {
            std::size_t best = k;
            for (std::size_t j = k + 1; j < p; ++j)
                if (rest[j] > rest[best]) best = j;
            if (best != k) {
                std::swap_ranges(a.begin() + k * n, a.begin() + (k + 1) * n, a.begin() + best * n);
                std::swap(column[k], column[best]);
                std::swap(rest[k], rest[best]);
                std::swap(full[k], full[best]);
                for (std::size_t i = 0; i < k; ++i) std::swap(r[i * p + k], r[i * p + best]);
            }
            double* v = &a[k * n + k];
            const std::size_t m = n - k;
            const double norm = std::sqrt(SumOfSquares(v, m));
            const double alpha = v[0] > 0 ? -norm : norm;
            r[k * p + k] = alpha;
            if (norm == 0 || !std::isfinite(norm)) continue;
            // v = x - alpha e1; H = I - 2 v v^T / (v^T v), v^T v = 2 (norm^2 - alpha x0).
            const double vtv = 2 * (norm * norm - alpha * v[0]);
            v[0] -= alpha;
            auto reflect = [&](double* y) {
                double dot = 0;
                for (std::size_t i = 0; i < m; ++i) dot += v[i] * y[i];
                const double f = 2 * dot / vtv;
                for (std::size_t i = 0; i < m; ++i) y[i] -= f * v[i];
            };
            for (std::size_t j = k + 1; j < p; ++j) {
                double* y = &a[j * n + k];
                reflect(y);
                r[k * p + j] = y[0];
                rest[j] -= y[0] * y[0];
                if (rest[j] <= 1e-6 * full[j]) rest[j] = full[j] = SumOfSquares(y + 1, m - 1);
            }
            if (rhs) reflect(&b[k]);
        }
        const double r00 = std::fabs(r[0]);
        while (rank < p && std::fabs(r[rank * p + rank]) > kRankTolerance * r00) ++rank;
        if (rhs)
            for (std::size_t k = 0; k < p; ++k) qtb[k] = b[k];
    }
    double R(std::size_t i, std::size_t j) const { return r[i * p + j]; }
    std::size_t Column(std::size_t k) const { return column[k]; }

    // Columns of unit length cannot overflow a plain sum of squares.
    static double SumOfSquares(const double* x, std::size_t m) {
        double sum = 0;
        for (std::size_t i = 0; i < m; ++i) sum += x[i] * x[i];
        return sum;
    }

    std::size_t n, p;
    std::vector<double> scale;        // the column norms of J
    std::vector<std::size_t> column;  // pivot k is column column[k] of J
    std::vector<double> r;            // R, p x p row-major (of the scaled, pivoted J)
    std::vector<double> qtb;          // the first p entries of Q^T rhs
    std::size_t rank = 0;
};

// The Gauss-Newton model at a point.
struct Model {
    std::size_t rank = 0;
    double predictedReduction = 0;  // in half-sum-of-squares units, for the full Gauss-Newton step
    double relativeStep = 0;        // scaled size of that step relative to x
    std::vector<double> step;       // the Gauss-Newton step within the rank
    std::vector<double> scale;      // the column norms of J
};

// Relative size of a step as the classic driver measures it, with the column norms as scales.
double RelativeStep(const std::vector<double>& step, const std::vector<double>& scale, const gsl_vector* x) {
    double num = 0, den = 0;
    for (std::size_t j = 0; j < step.size(); ++j) {
        const double xj = gsl_vector_get(x, j);
        num = std::max(num, scale[j] * std::fabs(step[j]));
        den = std::max(den, scale[j] * (std::fabs(xj) + std::fabs(xj + step[j])));
    }
    const double rel = den > 0 ? num / den : (num > 0 ? 1.0 : 0.0);
    return std::isfinite(rel) ? rel : 1.0;
}

// The model from a QR of J whose right-hand side was r: accurate, for refinement and the final point.
Model QrModel(const ScaledQr& q, const gsl_vector* x) {
    const std::size_t p = q.p;
    Model m;
    m.rank = q.rank;
    for (std::size_t k = 0; k < m.rank; ++k) m.predictedReduction += 0.5 * q.qtb[k] * q.qtb[k];
    // Basic Gauss-Newton step within the rank: R y = -Q^T r, then undo the pivoting and the scaling.
    std::vector<double> y(p, 0.0);
    m.step.assign(p, 0.0);
    for (std::size_t k = m.rank; k-- > 0;) {
        double s = -q.qtb[k];
        for (std::size_t c = k + 1; c < m.rank; ++c) s -= q.R(k, c) * y[c];
        y[k] = s / q.R(k, k);
    }
    for (std::size_t k = 0; k < p; ++k) m.step[q.Column(k)] = y[k] / q.scale[q.Column(k)];
    m.relativeStep = RelativeStep(m.step, q.scale, x);
    m.scale = q.scale;
    return m;
}

// The model from the normal equations, in one pass over J: cheap enough for the tests of every
// iteration, and accurate enough for them (the pivot tolerance sits above the normal equations' rounding).
// J^T J (lower triangle, into g) and J^T r; the sizes that fits use get accumulators of their own.
template <std::size_t P>
void GramSums(const gsl_matrix* J, const gsl_vector* r, double* g, double* b) {
    std::array<double, P*(P + 1) / 2> acc{};
    std::array<double, P> jr{};
    for (std::size_t i = 0; i < J->size1; ++i) {
        const double* row = J->data + i * J->tda;
        const double ri = r->data[i * r->stride];
        std::size_t t = 0;
        for (std::size_t a = 0; a < P; ++a) {
            const double ra = row[a];
            jr[a] += ra * ri;
            for (std::size_t c = 0; c <= a; ++c) acc[t++] += ra * row[c];
        }
    }
    std::size_t t = 0;
    for (std::size_t a = 0; a < P; ++a) {
        b[a] = jr[a];
        for (std::size_t c = 0; c <= a; ++c) g[a * P + c] = acc[t++];
    }
}

void GramSums(const gsl_matrix* J, const gsl_vector* r, double* g, double* b) {
    const std::size_t p = J->size2;
    switch (p) {
        case 1: return GramSums<1>(J, r, g, b);
        case 2: return GramSums<2>(J, r, g, b);
        case 3: return GramSums<3>(J, r, g, b);
        case 4: return GramSums<4>(J, r, g, b);
        case 5: return GramSums<5>(J, r, g, b);
        case 6: return GramSums<6>(J, r, g, b);
        case 7: return GramSums<7>(J, r, g, b);
        case 8: return GramSums<8>(J, r, g, b);
        case 9: return GramSums<9>(J, r, g, b);
        case 10: return GramSums<10>(J, r, g, b);
        default: break;
    }
    std::fill(g, g + p * p, 0.0);
    std::fill(b, b + p, 0.0);
    for (std::size_t i = 0; i < J->size1; ++i) {
        const double* row = J->data + i * J->tda;
        const double ri = r->data[i * r->stride];
        for (std::size_t a = 0; a < p; ++a) {
            b[a] += row[a] * ri;
            for (std::size_t c = 0; c <= a; ++c) g[a * p + c] += row[a] * row[c];
        }
    }
}

Model GramModel(const gsl_matrix* J, const gsl_vector* r, const gsl_vector* x) {
    const std::size_t p = J->size2;
    std::vector<double> g(p * p, 0.0), b(p, 0.0);
    GramSums(J, r, g.data(), b.data());
    std::vector<double> scale(p, 1.0);
    for (std::size_t a = 0; a < p; ++a) {
        const double d = std::sqrt(g[a * p + a]);
        if (d > 0 && std::isfinite(d)) scale[a] = d;
    }
    for (std::size_t a = 0; a < p; ++a) {
        b[a] /= scale[a];
        for (std::size_t c = 0; c <= a; ++c) g[a * p + c] /= scale[a] * scale[c];
    }
    // Cholesky with symmetric pivoting on the lower triangle.
    std::vector<std::size_t> order(p);
    for (std::size_t a = 0; a < p; ++a) order[a] = a;
    auto at = [&](std::size_t i, std::size_t j) -> double& { return i >= j ? g[i * p + j] : g[j * p + i]; };
    Model m;
    for (std::size_t k = 0; k < p; ++k) {
        std::size_t best = k;
        for (std::size_t j = k + 1; j < p; ++j)
            if (at(order[j], order[j]) > at(order[best], order[best])) best = j;
        std::swap(order[k], order[best]);
        const double pivot = at(order[k], order[k]);
        if (!(pivot > kGramPivotTolerance)) break;
        const double l = std::sqrt(pivot);
        at(order[k], order[k]) = l;
        for (std::size_t j = k + 1; j < p; ++j) at(order[j], order[k]) /= l;
        for (std::size_t j = k + 1; j < p; ++j)
            for (std::size_t c = k + 1; c <= j; ++c)
                at(order[j], order[c]) -= at(order[j], order[k]) * at(order[c], order[k]);
        ++m.rank;
    }
    // L z = -b (permuted), then L^T y = z; the predicted reduction is |z|^2 / 2.
    std::vector<double> z(m.rank), y(m.rank);
    for (std::size_t k = 0; k < m.rank; ++k) {
        double s = -b[order[k]];
        for (std::size_t c = 0; c < k; ++c) s -= at(order[k], order[c]) * z[c];
        z[k] = s / at(order[k], order[k]);
        m.predictedReduction += 0.5 * z[k] * z[k];
    }
    for (std::size_t k = m.rank; k-- > 0;) {
        double s = z[k];
        for (std::size_t c = k + 1; c < m.rank; ++c) s -= at(order[c], order[k]) * y[c];
        y[k] = s / at(order[k], order[k]);
    }
    m.step.assign(p, 0.0);
    for (std::size_t k = 0; k < m.rank; ++k) m.step[order[k]] = y[k] / scale[order[k]];
    m.relativeStep = RelativeStep(m.step, scale, x);
    m.scale = std::move(scale);
    return m;
}

// The convergence code at the current point, or 0 when none of the tests holds.
int ConvergenceCode(const Settings& s, const Model& m, double f, std::size_t p) {
    if (f <= s.absoluteFunctionTolerance) return kAbsoluteFunctionConvergence;
    const bool relative = m.predictedReduction <= s.relativeFunctionTolerance * f;
    if (m.rank < p) return relative ? kSingularConvergence : 0;
    const bool xconv = m.relativeStep <= s.xTolerance;
    if (relative && xconv) return kXAndRelativeFunctionConvergence;
    if (relative) return kRelativeFunctionConvergence;
    if (xconv) return kXConvergence;
    return 0;
}

// sigma^2 (J^T J)^-1 packed as a lower triangle; false when J is rank deficient.
bool Covariance(const ScaledQr& q, double variance, std::vector<double>& packed) {
    const std::size_t p = q.p;
    if (q.rank < p) return false;
    // Rinv, upper triangular, by back substitution column by column.
    std::vector<double> rinv(p * p, 0.0);
    for (std::size_t c = 0; c < p; ++c) {
        rinv[c * p + c] = 1.0 / q.R(c, c);
        for (std::size_t k = c; k-- > 0;) {
            double s = 0;
            for (std::size_t m = k + 1; m <= c; ++m) s += q.R(k, m) * rinv[m * p + c];
            rinv[k * p + c] = -s / q.R(k, k);
        }
    }
    // (J^T J)^-1 = D^-1 P Rinv Rinv^T P^T D^-1, D the column scales.
    std::vector<double> full(p * p, 0.0);
    for (std::size_t a = 0; a < p; ++a)
        for (std::size_t b = 0; b <= a; ++b) {
            double s = 0;
            for (std::size_t k = std::max(a, b); k < p; ++k) s += rinv[a * p + k] * rinv[b * p + k];
            const std::size_t ia = q.Column(a), ib = q.Column(b);
            full[ia * p + ib] = full[ib * p + ia] = s * variance / (q.scale[ia] * q.scale[ib]);
        }
    packed.clear();
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j <= i; ++j) packed.push_back(full[i * p + j]);
    return true;
}

bool ValidSettings(const Settings& s) {
    auto tol = [](double v) { return std::isfinite(v) && v >= 0; };
    return s.maxIterations >= 0 && s.maxFunctionEvaluations >= 0 && s.refinementSteps >= 0 &&
           tol(s.absoluteFunctionTolerance) && tol(s.relativeFunctionTolerance) && tol(s.xTolerance) &&
           tol(s.falseConvergenceTolerance);
}

int MapStatus(int status) {
    switch (status) {
        case kStatusAbort: return kStoppedByCaller;
        case kStatusEvaluationLimit: return kFunctionEvaluationLimit;
        case kStatusJacobian: return kJacobianNotComputable;
        default: return 0;
    }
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
        n > std::numeric_limits<std::size_t>::max() / sizeof(double) / (p + 4)) {
        res.code = kInsufficientMemory;
        return res;
    }
    QuietGsl();

    Problem problem(n, p, residuals, std::max(settings.maxFunctionEvaluations, 1));
    auto finish = [&](int code) {
        res.code = code;
        res.functionEvaluations = problem.functionEvaluations;
        res.jacobianEvaluations = problem.jacobianEvaluations;
        res.residualCalls = problem.residualCalls;
        return res;
    };

    // The start: the residuals must be computable here.
    GslVector x(p), f(n);
    for (std::size_t j = 0; j < p; ++j) gsl_vector_set(x.v, j, start[j]);
    {
        std::vector<double> r(n);
        ++problem.functionEvaluations;
        const Evaluation e = problem.Call(res.parameters.data(), r.data());
        if (e == Evaluation::Abort) return finish(kStoppedByCaller);
        if (e == Evaluation::OutsideDomain) return finish(kBadInitialPoint);
        problem.Seed(res.parameters, r);
        for (std::size_t i = 0; i < n; ++i) gsl_vector_set(f.v, i, r[i]);
    }
    res.functionValue = HalfSumOfSquares(f.v);
    if (settings.maxIterations == 0) return finish(kIterationLimit);

    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = &GslResiduals;
    fdf.df = &GslJacobian;
    fdf.fvv = nullptr;
    fdf.n = n;
    fdf.p = p;
    fdf.params = &problem;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    params.scale = gsl_multifit_nlinear_scale_more;
    std::unique_ptr<gsl_multifit_nlinear_workspace, WorkspaceDeleter> w;

    auto current = [&] {
        gsl_vector* xw = gsl_multifit_nlinear_position(w.get());
        gsl_vector* rw = gsl_multifit_nlinear_residual(w.get());
        for (std::size_t j = 0; j < p; ++j) res.parameters[j] = gsl_vector_get(xw, j);
        const double norm = Norm(rw);
        res.functionValue = 0.5 * norm * norm;
        problem.outsideFill = std::max(1e150, 2.0 * norm);
    };
    constexpr int kNoProgress = -1;
    // The tests at the current point; with the step just taken, a step below falseConvergenceTolerance
    // that meets none of them means no progress.
    std::vector<double> previous(p), taken(p);
    auto test = [&](bool afterStep) {
        const gsl_matrix* jw = gsl_multifit_nlinear_jac(w.get());
        const gsl_vector* rw = gsl_multifit_nlinear_residual(w.get());
        const gsl_vector* xw = gsl_multifit_nlinear_position(w.get());
        const Model m = GramModel(jw, rw, xw);
        int c = ConvergenceCode(settings, m, res.functionValue, p);
        // The normal equations see a rank deficiency early; the QR confirms it or tests again.
        if (c == kSingularConvergence)
            c = ConvergenceCode(settings, QrModel(ScaledQr(jw, rw), xw), res.functionValue, p);
        if (c == 0 && afterStep) {
            for (std::size_t j = 0; j < p; ++j) taken[j] = gsl_vector_get(xw, j) - previous[j];
            GslVector from(p);
            for (std::size_t j = 0; j < p; ++j) gsl_vector_set(from.v, j, previous[j]);
            if (RelativeStep(taken, m.scale, from.v) <= settings.falseConvergenceTolerance) c = kNoProgress;
        }
        return c;
    };
    // Tells the hook where the solve stands; false when it asks to stop.
    auto report = [&] {
        if (!hook) return true;
        IterationReport r;
        r.iteration = res.iterations;
        r.functionEvaluations = problem.functionEvaluations;
        r.functionValue = res.functionValue;
        r.parameters = res.parameters;
        return hook(r);
    };
    // One run of GSL's iteration from a point: a return code, or kNoProgress when GSL stalls with none
    // of the tests satisfied.
    auto run = [&](const gsl_multifit_nlinear_solver* solver, const gsl_vector* from) {
        params.solver = solver;
        w.reset(gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, p));
        if (!w) throw std::bad_alloc();
        int status = gsl_multifit_nlinear_init(from, &fdf, w.get());
        if (status != GSL_SUCCESS) {
            const int c = MapStatus(status);
            return c ? c : kBadParameters;
        }
        current();
        int c = test(false);
        while (c == 0) {
            if (res.iterations >= settings.maxIterations) return static_cast<int>(kIterationLimit);
            previous = res.parameters;
            status = gsl_multifit_nlinear_iterate(w.get());
            if (status != GSL_SUCCESS) {
                c = MapStatus(status);
                if (c == 0) c = test(false);
                return c == 0 ? kNoProgress : c;
            }
            ++res.iterations;
            current();
            if (!report()) return static_cast<int>(kStoppedByCaller);
            c = test(true);
        }
        return c;
    };
    // Levenberg-Marquardt steps solved by the normal equations are cheap for many residuals; should they
    // stall short of convergence, one more run from the point reached solves by QR, which copes better
    // with ill-conditioned Jacobians.
    int code = run(gsl_multifit_nlinear_solver_cholesky, x.v);
    if (code == kNoProgress) {
        GslVector from(p);
        gsl_vector_memcpy(from.v, gsl_multifit_nlinear_position(w.get()));
        code = run(gsl_multifit_nlinear_solver_qr, from.v);
        if (code == kNoProgress) code = kFalseConvergence;
    }

    const double dof = n > p ? static_cast<double>(n - p) : 1.0;
    res.residualVariance = 2.0 * res.functionValue / dof;
    const bool wantCovariance = settings.covarianceRequest != 0 && IsConvergence(code);
    if (!IsConvergence(code) || (!wantCovariance && settings.refinementSteps == 0)) return finish(code);

    // Refinement: Gauss-Newton steps from the point the tests accepted, on a QR of the Jacobian: GSL's
    // forward-difference one, then (with centralDifferences) central differences. Each step on the final
    // kind of Jacobian must be shorter than the one before. Near the minimum the sum of squares changes
    // at the level of its own rounding, so a step is kept while the sum stays within that level.
    // GSL's iteration is over: its Jacobian matrix becomes the refinement's.
    gsl_matrix* J = gsl_multifit_nlinear_jac(w.get());
    GslVector xr(p), rr(n), rt(n);
    gsl_vector_memcpy(xr.v, gsl_multifit_nlinear_position(w.get()));
    gsl_vector_memcpy(rr.v, gsl_multifit_nlinear_residual(w.get()));
    // settled: J is of the final kind (GSL's forward differences already are, without central ones).
    bool settled = !settings.centralDifferences, haveJ = true;
    auto settleJacobian = [&] {
        const int st = problem.Jacobian(xr.v, J, settings.centralDifferences);
        settled = st == GSL_SUCCESS;
        haveJ = settled;
        return st;
    };
    std::optional<ScaledQr> q;  // of the current J, once settled
    auto makeQr = [&] {
        if (std::vector<double>* columns = problem.ColumnsAt(xr.v))
            q.emplace(*columns, n, p, rr.v);
        else
            q.emplace(J, rr.v);
    };
    double lastStep = std::numeric_limits<double>::infinity();
    std::vector<double> xv(p), rv(n);
    for (int k = 0; haveJ && k < settings.refinementSteps; ++k) {
        // A step on the forward-difference Jacobian is only a first move: the normal equations do.
        if (!q && settled) makeQr();
        const Model m = settled ? QrModel(*q, xr.v) : GramModel(J, rr.v, xr.v);
        if (m.relativeStep <= kRefinementTolerance) {
            if (settled) break;
            q.reset();
            if (settleJacobian() == kStatusAbort) return finish(kStoppedByCaller);
            continue;
        }
        if (m.relativeStep >= lastStep || problem.functionEvaluations >= settings.maxFunctionEvaluations) break;
        for (std::size_t j = 0; j < p; ++j) xv[j] = gsl_vector_get(xr.v, j) + m.step[j];
        ++problem.functionEvaluations;
        const Evaluation e = problem.Call(xv.data(), rv.data());
        if (e == Evaluation::Abort) return finish(kStoppedByCaller);
        double ft = 0;
        bool better = e == Evaluation::Ok;
        if (better) {
            for (std::size_t i = 0; i < n; ++i) gsl_vector_set(rt.v, i, rv[i]);
            ft = HalfSumOfSquares(rt.v);
            better = ft <= res.functionValue * (1 + kRefinementNoise);
        }
        if (!better) {
            if (settled) break;
            // The forward-difference step failed; the central Jacobian may still find the way.
            q.reset();
            if (settleJacobian() == kStatusAbort) return finish(kStoppedByCaller);
            continue;
        }
        for (std::size_t j = 0; j < p; ++j) gsl_vector_set(xr.v, j, xv[j]);
        gsl_vector_memcpy(rr.v, rt.v);
        problem.Seed(xv, rv);
        res.functionValue = ft;
        res.parameters = xv;
        if (!report()) return finish(kStoppedByCaller);
        // Forward differences settle on a slightly different point: only central steps must shrink.
        if (settled) lastStep = m.relativeStep;
        // After so short a step the Jacobian of the previous point serves the covariance.
        if (settled && m.relativeStep <= kJacobianReuseTolerance) break;
        q.reset();
        if (settleJacobian() == kStatusAbort) return finish(kStoppedByCaller);
    }
    res.residualVariance = 2.0 * res.functionValue / dof;
    if (haveJ && !settled) {
        q.reset();
        if (settleJacobian() == kStatusAbort) return finish(kStoppedByCaller);
    }
    if (haveJ) {
        if (!q) makeQr();
        // The rank as the refinement's Jacobian shows it.
        if (q->rank < p && code != kAbsoluteFunctionConvergence) code = kSingularConvergence;
        if (wantCovariance && Covariance(*q, res.residualVariance, res.covariance)) {
            res.covarianceValid = true;
            for (std::size_t i = 0; i < p; ++i) res.standardErrors.push_back(std::sqrt(res.Covariance(i, i)));
        } else {
            res.covariance.clear();
        }
    }
    return finish(code);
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

Result Solve(std::size_t n, std::span<const double> start, const ResidualFunction& residuals,
             const Settings& settings, const IterationHook& hook) {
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
