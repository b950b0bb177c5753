/*
 * Computes a model's value and validity flag for arrays of samples, block by block for suitable
 * user formulas and with one function call per sample otherwise. The constructor walks the
 * formula's tokens once, tracking only stack depth, and its verdict decides how later calls run.
 * All makes one Range call or spreads several over threads that write disjoint stretches of the
 * output, and Range hands the work to RunProgram or the model function. The batched path reads
 * parameters from the calculation's variables while it runs, so these must not change until the
 * call returns.
 */
#include "FitEvaluator.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/ExpressionTransform.h"

namespace {

constexpr uint32_t kBlock = 256;              // samples per column
constexpr uint32_t kParallelMinimum = 20000;  // fewer samples are not worth a thread
constexpr unsigned kMaxWorkers = 4;

// Codes whose rule is plain arithmetic on their operands (no generator, no output, no data).
bool IsPureCode(int code) {
    // Codes listed here may run on several threads at once through ApplyFunction, so add one only
    // if its rule touches nothing but its operands.
    switch (code) {
        case CalcPlus:
        case CalcMinus:
        case CalcTimes:
        case CalcDivide:
        case CalcPower:
        case CalcPow:
        case CalcSin:
        case CalcCos:
        case CalcTan:
        case CalcExp:
        case CalcLn:
        case CalcLog:
        case CalcSqrt:
        case CalcAbs:
        case CalcNeg:
        case CalcArcsin:
        case CalcArccos:
        case CalcArctan:
        case CalcLimit: return true;
        default: return false;
    }
}

unsigned Workers() {
    // hardware_concurrency may return 0 when the count is unknown; that becomes 1, which keeps
    // Parallel false. 16 cores give 4.
    const unsigned hw = std::thread::hardware_concurrency();
    return std::max(1u, std::min(hw, kMaxWorkers));
}

}  // namespace

FitEvaluator::FitEvaluator(CurveFitFunction function, Calculation* calculation) : function_(function) {
    if (!calculation || function != CurveFit::ModelFunction(kModelUserFormula)) return;
    // From here each early return leaves the formula on the per-sample path and on the calling
    // thread; only passing every check below sets both flags.
    pure_ = false;
    if (!calculation->IsDirectlyEvaluable() || !calculation->GetFinalTransform()) return;
    const ExpressionProgram& program = calculation->GetFinalTransform()->GetProgram();
    if (!program.HasProgram()) return;
    CalculationLink* self = calculation;
    int depth = 0, deepest = 0;
    for (const ProgramToken& t : program.GetTokens()) {
        if (t.kind == ProgramEnd) break;
        switch (t.kind) {
            case ProgramNumber:
            case ProgramIndependent:
            case ProgramConstant: ++depth; break;
            case ProgramCalculation:
                // Only the calculation's own variables are accepted; a token that reads another
                // calculation, or the inline index, rejects the program.
                if (t.calculation != self || t.index == kCalcInlineIndex) return;
                ++depth;
                break;
            default: {
                if (!IsPureCode(t.kind)) return;
                const int operands = ProgramOperandCount(t.kind);
                // An operator may not take more values than the stack holds. It replaces its
                // operands with one result, so two pushes and a plus give depths 1, 2, 1.
                if (operands < 1 || operands > 3 || operands > depth) return;
                depth -= operands - 1;
                break;
            }
        }
        deepest = std::max(deepest, depth);
    }
    // RunProgram relies on both conditions: it reads the answer from column 0 and has a fixed
    // number of columns, with no checks of its own.
    if (depth != 1 || deepest > kMaxEvaluationStack) return;
    tokens_ = program.GetTokens();
    angleUnit_ = program.GetAngleUnit();
    depth_ = deepest;
    batched_ = true;
    pure_ = true;
}

// Models other than user formulas keep pure_ at its default of true, so they can be split too,
// although they run per sample.
bool FitEvaluator::Parallel(uint32_t n) const { return pure_ && n >= kParallelMinimum && Workers() > 1; }

// Needs count to be at most kBlock, which Range ensures, and tokens the constructor has accepted.
void FitEvaluator::RunProgram(const double* x, double x0, uint32_t count, double* out, char* valid) const {
    // Column k of the stack lives at stack[k * kBlock].
    double stack[(kMaxEvaluationStack + 1) * kBlock];
    char ok[kBlock];
    std::fill(ok, ok + count, 1);
    int top = -1;
    const bool radians = angleUnit_ == kAngleRadians;
    for (const ProgramToken& t : tokens_) {
        if (t.kind == ProgramEnd) break;
        double* c = stack + static_cast<std::size_t>(top + 1) * kBlock;            // a new column
        // Before the first push top is -1, and the clamp keeps this pointer inside the array.
        double* a = stack + static_cast<std::size_t>(top < 0 ? 0 : top) * kBlock;  // the top column
        // In this switch, continue means the token is finished, while break falls through to the
        // general rule below it.
        switch (t.kind) {
            case ProgramNumber:
                std::fill(c, c + count, t.number);
                ++top;
                continue;
            case ProgramConstant:
                std::fill(c, c + count, t.constant->GetValue());
                ++top;
                continue;
            case ProgramCalculation:
                std::fill(c, c + count, t.calculation->GetVariableNumber(t.index));
                ++top;
                continue;
            case ProgramIndependent:
                for (uint32_t i = 0; i < count; ++i) c[i] = x[i] - x0;
                ++top;
                continue;
            case CalcPlus: {
                // The left operand is the column under the top; it receives the result, and the
                // old top column is dropped.
                double* b = a - kBlock;
                for (uint32_t i = 0; i < count; ++i) b[i] += a[i];
                --top;
                continue;
            }
            case CalcMinus: {
                double* b = a - kBlock;
                for (uint32_t i = 0; i < count; ++i) b[i] -= a[i];
                --top;
                continue;
            }
            case CalcTimes: {
                double* b = a - kBlock;
                for (uint32_t i = 0; i < count; ++i) b[i] *= a[i];
                --top;
                continue;
            }
            case CalcNeg:
                for (uint32_t i = 0; i < count; ++i) a[i] = -a[i];
                continue;
            case CalcExp:
                for (uint32_t i = 0; i < count; ++i) a[i] = std::exp(a[i]);
                continue;
            case CalcSin:
                // Other angle units go to ApplyFunction, which is given the unit.
                if (!radians) break;
                for (uint32_t i = 0; i < count; ++i) a[i] = std::sin(a[i]);
                continue;
            case CalcCos:
                if (!radians) break;
                for (uint32_t i = 0; i < count; ++i) a[i] = std::cos(a[i]);
                continue;
            default: break;
        }
        // Everything else by the language's own rule, one sample at a time.
        const int operands = ProgramOperandCount(t.kind);
        // Column of the leftmost operand, where the result also goes: with top 2 and two operands
        // it is column 1, and top then becomes 1.
        double* first = stack + static_cast<std::size_t>(top - operands + 1) * kBlock;
        for (uint32_t i = 0; i < count; ++i) {
            double mini[4] = {0.0, 0.0, 0.0, 0.0};
            // Gathers one sample's operands, which lie kBlock apart, into adjacent slots from 1
            // up, so mini + operands points at the last one.
            for (int k = 0; k < operands; ++k) mini[1 + k] = first[k * kBlock + i];
            char good = 1;
            const double* result = ApplyFunction(t.kind, mini + operands, angleUnit_, &good);
            first[i] = *result;
            // The flag is only ever cleared, so a failure in one token marks the sample invalid
            // even if later tokens yield a finite number.
            if (!good) ok[i] = 0;
        }
        top -= operands - 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const double y = stack[i];
        // The fast loops above set no flag, so an overflow in exp, for instance, is caught here if
        // it leaves the final value infinite or NaN.
        const bool good = ok[i] && std::isfinite(y);
        out[i] = good ? y : 0.0;
        valid[i] = good ? 1 : 0;
    }
}

void FitEvaluator::Range(const double* x, double x0, const ModelParameters& block, uint32_t from, uint32_t to,
                         double* out, char* valid) const {
    if (batched_) {
        for (uint32_t at = from; at < to; at += kBlock) {
            // The last block may be short: 600 samples run as 256, 256 and 88.
            const uint32_t count = std::min(kBlock, to - at);
            RunProgram(x + at, x0, count, out + at, valid + at);
        }
        return;
    }
    for (uint32_t i = from; i < to; ++i) {
        // Reset for each sample, so one counts as valid only if the model function sets the flag.
        char ok = 0;
        out[i] = function_(x[i] - x0, &block, &ok);
        valid[i] = ok;
    }
}

void FitEvaluator::All(const double* x, double x0, const ModelParameters& block, uint32_t n, double* out,
                       char* valid) const {
    if (!Parallel(n)) {
        Range(x, x0, block, 0, n, out, valid);
        return;
    }
    const unsigned workers = Workers();
    // Pieces on block boundaries, the first one for the calling thread.
    const uint32_t part = ((n / workers + kBlock - 1) / kBlock) * kBlock;
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) {
        // 64-bit because the end of a piece can pass the 32-bit range: with n = 4294967295 and 4
        // workers, the last piece would end at 4294967296 and wrap to 0.
        const uint64_t from = static_cast<uint64_t>(w) * part;
        if (from >= n) break;
        const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(n, from + part));
        threads.emplace_back([=, &block, this] { Range(x, x0, block, static_cast<uint32_t>(from), to, out, valid); });
    }
    Range(x, x0, block, 0, std::min(n, part), out, valid);
    // The threads use the caller's arrays and hold block by reference, so they must finish before
    // returning; destroying an unjoined thread would also end the program.
    for (std::thread& t : threads) t.join();
}
