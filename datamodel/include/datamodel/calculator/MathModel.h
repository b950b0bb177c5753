// y = f(x): what a calculation and a curve fit offer so that a display can evaluate the model
// between the points of a data set (through the data set's model pointer).
#pragma once

class MathModel {
public:
    // The model at x; *valid (when given) is set nonzero when the value could be computed.
    virtual double Evaluate(double x, char* valid) = 0;

protected:
    ~MathModel() = default;
};
