/*
 * Applies a compiled formula to single numbers or to incoming samples; each good sample result is
 * published as a pair of the first input value and the computed one.
 */
#include "datamodel/calculator/ExpressionTransform.h"

#include "base/WString.h"

ExpressionTransform::ExpressionTransform(const ProgramToken* code, int angleUnit)
    : Transform(0), program(code, angleUnit) {
    CopyText(description.name, 128, u"Expression");
}

ExpressionTransform::~ExpressionTransform() = default;

double ExpressionTransform::Evaluate(double x, char* ok) const {
    if (ok) *ok = 1;
    if (!program.HasProgram()) return 0.0;
    char dummy = 1;
    return program.Evaluate(x, ok ? ok : &dummy);
}

void ExpressionTransform::ReceiveData(DataHandle*, const SampleRecord* sample, bool) {
    if (!sample || !program.HasProgram() || sample->valueCount < 1 || sample->valueCount > kMaxDimensions) return;
    char ok = 1;
    const double value = program.EvaluateSample(sample->values, sample->valueCount, &ok);
    // A failed evaluation publishes nothing, so subscribers may receive fewer samples than came
    // in.
    if (!ok) return;
    SampleRecord out{};
    out.valueCount = 2;
    out.values[0] = sample->values[0];
    out.values[1] = value;
    Publish(&out);
}
