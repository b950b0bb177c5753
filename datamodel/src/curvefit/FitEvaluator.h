// Evaluating a curve fit's model over many samples at once: the solver asks for every residual at each
// parameter set, tens of times per fit. A user formula whose program holds only pure arithmetic is
// run column by column (each token over a block of samples) instead of token by token per sample, and
// large data sets are split over a few worker threads. Both give the values and validity of the
// per-sample evaluation exactly: the same operations in the same order on each sample.
#pragma once

#include <cstdint>
#include <vector>

#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/calculator/FormulaProgram.h"

class Calculation;

class FitEvaluator {
public:
    // A user formula is taken over only when its program is pure; otherwise (and for other models)
    // the model function runs per sample.
    FitEvaluator(CurveFitFunction function, Calculation* calculation);

    // out[i] = f(x[i] - x0) and valid[i] for i in [from, to). The block's values must already be in
    // the calculation's variables for a user formula.
    void Range(const double* x, double x0, const ModelParameters& block, uint32_t from, uint32_t to, double* out,
               char* valid) const;
    // The same over [0, n), split over worker threads when n is large and the evaluation is pure.
    void All(const double* x, double x0, const ModelParameters& block, uint32_t n, double* out, char* valid) const;
    // Whether All may use worker threads for n samples.
    bool Parallel(uint32_t n) const;
    bool IsBatched() const { return batched_; }

private:
    void RunProgram(const double* x, double x0, uint32_t count, double* out, char* valid) const;

    CurveFitFunction function_;
    bool pure_ = true;      // the evaluation touches no shared state
    bool batched_ = false;  // the user formula runs column by column
    std::vector<ProgramToken> tokens_;
    int angleUnit_ = kAngleRadians;
    int depth_ = 0;  // deepest stack of the program
};
