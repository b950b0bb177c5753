// ExpressionTransform: evaluates a compiled formula program for every incoming sample and publishes
// (time, value); a sample that meets a domain error is dropped. A calculation's final transform, and
// the transform of every sub-expression that a data function takes as its data. Evaluated at x it is
// also the calculation's y = f(x). UI thread only.
#pragma once

#include "datamodel/calculator/FormulaProgram.h"
#include "datamodel/calculator/Transform.h"

class ExpressionTransform : public Transform {
public:
    // Copies the program (ended by its end token); a program that fails the check is not taken and
    // the transform then publishes nothing and evaluates to 0.
    ExpressionTransform(const ProgramToken* program, int angleUnit);
    ~ExpressionTransform() override;

    // The program's value at x (data inputs give nothing); *ok cleared by a failing function.
    double Evaluate(double x, char* ok) const;
    const ExpressionProgram& GetProgram() const { return program; }

    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    // The program keeps no state between samples.
    void Reset() override {}
    int GetKind() override { return PublisherKind::Expression; }

private:
    ExpressionProgram program;
};
