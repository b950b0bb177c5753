// Nonlinear least squares with a finite-difference Jacobian: the driver the curve fit calls.
//
// The interface follows the classic adaptive regression driver (the caller supplies only the residuals,
// the Jacobian comes from finite differences): regression defaults, the same limits and tolerances,
// the same return codes 3-15 and a covariance packed as a lower triangle.
//
// The method is the adaptive one. Each iteration takes a trust-region step (the locally constrained
// optimum of a quadratic model in variables scaled by the Jacobian's column norms) on one of two models:
// Gauss-Newton, with Hessian J^T J, or the augmented model J^T J + S, where S approximates the
// second-order part sum r_i H_i by a structured secant update, sized down before each update when it
// overstates the curvature seen along the step. After a step that its model predicted poorly, the model
// whose prediction came closer leads the next iteration; a rejected step first tries the other model at
// the same radius. A step after which a parameter that moved the residuals has no effect at all (a
// plateau, where no local model sees anything) is refused like one outside the domain.
//
// The Jacobian comes from forward differences (a column that comes out exactly zero is taken again with
// a longer step, in case it only lay below the residuals' resolution). Once the tests below hold, full
// steps go on while they keep shrinking (a slowly converging large-residual fit still moves in its fifth
// digit where the relative test stops), then the Jacobian is taken by central differences
// (Settings::centralDifferences): the tests must hold again on it, and its model's full step settles the
// point; otherwise the iterations go on with central differences. A stall on forward differences is
// retried on central ones before it is called false convergence.
//
// Return codes (Result::code):
//   3  x-convergence: the last step was the model's own minimiser, achieved at least half its predicted
//      reduction, and its relative size (max d_j |s_j| / max d_j (|x_j| + |x_j + s_j|)) is at most
//      xTolerance.
//   4  relative function convergence: the current model's Hessian is positive definite and well
//      conditioned, and the reduction its full step predicts is at most relativeFunctionTolerance times f.
//   5  both 3 and 4.
//   6  absolute function convergence: f, half the sum of squares, is at most absoluteFunctionTolerance.
//   7  singular convergence: none of 3-5, the model has no proper minimiser (singular Hessian, or a
//      minimiser beyond a radius the size of x itself), and no step within that radius promises a
//      reduction above relativeFunctionTolerance times f under either model.
//   8  false convergence: the trust region shrank below a relative step of falseConvergenceTolerance
//      without an acceptable step, while none of 3-7 holds.
//   9  function-evaluation limit (maxFunctionEvaluations; evaluations for finite differences are not
//      counted, as in the classic driver).
//   10 iteration limit (maxIterations; 0 evaluates the residuals at the start and returns 10).
//   11 stopped by the caller: the iteration hook asked to stop or the residual callback answered Abort.
//      (The classic driver leaves an evaluation request pending instead; callers that map its codes
//      treat both as "any other value".)
//   13 the residuals cannot be computed at the starting point (OutsideDomain there).
//   14 bad parameters: n or p out of range (p < 1, n < p), a starting value that is not finite, no
//      residual function, or a setting out of range (negative limit, tolerance not finite or negative).
//   15 the Jacobian cannot be computed: the residuals are outside the domain (or the differences
//      overflow) on both sides of a finite-difference step at an accepted point.
//   kInsufficientMemory (-9): the workspace cannot be allocated; the parameters are the start. Sizes
//      that overflow or exceed Settings::workspaceLimit are refused before any evaluation.
//
// The covariance is computed, when requested, for the convergence codes 3-8 and a Jacobian of full rank:
// sigma^2 (J^T J)^-1 with sigma^2 = 2 f / max(1, N - P), J taken by central differences at the final
// point (Settings::centralDifferences). Its diagonal's square roots are the parameters' standard errors,
// as a regression reports them.
//
// One solve runs on the calling thread and keeps no state between calls; the GSL error handler is
// switched off process-wide on first use (its default aborts).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace platform::numerics {

// The residual callback's answer (the classic NF count: > 0 computed, 0 outside the domain, < 0 abort).
enum class Evaluation {
    Ok,             // every residual was written
    OutsideDomain,  // no residuals at this x: the solver shortens its step
    Abort,          // stop now; the solve ends with code 11
};

// r[i] = model(x_i; parameters) - y_i, for all N residuals. Non-finite residuals count as OutsideDomain.
using ResidualFunction = std::function<Evaluation(std::span<const double> parameters, std::span<double> residuals)>;

struct IterationReport {
    int iteration = 0;            // iterations completed
    int functionEvaluations = 0;  // counted evaluations so far
    double functionValue = 0;     // half the sum of squares at the current point
    std::span<const double> parameters;
};
// Called after every iteration (progress polling); false asks the solver to
// stop (code 11).
using IterationHook = std::function<bool(const IterationReport&)>;

enum ReturnCode : int {
    kXConvergence = 3,
    kRelativeFunctionConvergence = 4,
    kXAndRelativeFunctionConvergence = 5,
    kAbsoluteFunctionConvergence = 6,
    kSingularConvergence = 7,
    kFalseConvergence = 8,
    kFunctionEvaluationLimit = 9,
    kIterationLimit = 10,
    kStoppedByCaller = 11,
    kBadInitialPoint = 13,
    kBadParameters = 14,
    kJacobianNotComputable = 15,
    kInsufficientMemory = -9,
};

// True for the codes that end at a (possibly singular or false) convergence: 3 to 8.
constexpr bool IsConvergence(int code) { return code >= 3 && code <= 8; }

struct Settings {
    // Regression defaults (algorithm 1 of the classic driver). Index comments give the 1-based IV/V slot.
    int maxFunctionEvaluations = 200;  // IV(17)
    int maxIterations = 150;           // IV(18)
    // IV(15): 0 no covariance; any other value asks for sigma^2 (J^T J)^-1 (see the file comment; the
    // Hessian-based variants of positive requests are not offered and give the same matrix).
    int covarianceRequest = 1;
    double absoluteFunctionTolerance = 1e-20;                  // V(31)
    double relativeFunctionTolerance = 1e-10;                  // V(32)
    double xTolerance = 1.4901161193847656e-8;                 // V(33), sqrt(machine epsilon)
    double falseConvergenceTolerance = 2.220446049250313e-14;  // V(34), 100 machine epsilon
    // Finish on a central-difference Jacobian (2P evaluations instead of P): once the tests hold on
    // forward differences they are checked again on central ones, and the covariance uses them. A large
    // fit that wants only a few digits can save the evaluations. Not a slot of the classic driver.
    bool centralDifferences = true;
    // The printing slots IV(14), IV(19), IV(20), IV(22), IV(23), IV(24): kept for the caller's sake;
    // this solver never prints.
    int printSettings[6] = {1, 1, 1, 1, 1, 1};
    // Largest workspace (in doubles of the classic V array, P(N+2P+21)+2N+200) the solve may take;
    // 0 means no limit. Beyond it the solve answers kInsufficientMemory without running.
    std::size_t workspaceLimit = 0;

    // Sets a 1-based IV slot: 14, 15, 17, 18, 19, 20, 22, 23, 24. False for any other slot.
    bool SetIV(int index, int value);
    // Sets a 1-based V slot: 31, 32, 33, 34. False for any other slot.
    bool SetV(int index, double value);
    // Reads back a V slot (31-34), 0 for others; the default of V(31) for "the smaller of its default".
    double V(int index) const;
};

// The regression defaults (the same as a default-constructed Settings).
Settings RegressionDefaults();

// The classic driver's workspace sizes; nullopt when they overflow.
struct WorkspaceSize {
    std::size_t v = 0;   // P(N + 2P + 21) + 2N + 200 doubles
    std::size_t iv = 0;  // 4P + 100 integers
};
std::optional<WorkspaceSize> ClassicWorkspace(std::size_t n, std::size_t p);

struct Result {
    int code = kBadParameters;
    std::vector<double> parameters;  // the final point (the start when nothing was computed)
    double functionValue = 0;        // V(10): half the sum of squared residuals at the final point
    int iterations = 0;              // IV(31)
    int functionEvaluations = 0;     // IV(6): residual evaluations, finite differences excluded
    int jacobianEvaluations = 0;     // IV(30): finite-difference Jacobians
    int residualCalls = 0;           // every call of the residual callback
    bool covarianceValid = false;    // the classic IV(26) > 0
    // Packed lower triangle, row by row: (0,0), (1,0), (1,1), (2,0), ... scaled by residualVariance.
    std::vector<double> covariance;
    std::vector<double> standardErrors;  // sqrt of the covariance's diagonal (empty when not valid)
    double residualVariance = 0;         // 2 f / max(1, N - P)

    // Element (i, j) of the full symmetric matrix; valid only when covarianceValid.
    double Covariance(std::size_t i, std::size_t j) const;
};

// Fits p = start.size() parameters to n residuals. The hook may be empty.
Result Solve(std::size_t n, std::span<const double> start, const ResidualFunction& residuals,
             const Settings& settings = Settings(), const IterationHook& hook = IterationHook());

}  // namespace platform::numerics
