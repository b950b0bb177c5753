// A named constant of the experiment: a measurement description whose variable name formulas use, a
// dimension with units and number format, and a value. The data manager owns the constants; a
// compiled formula reads the value at each evaluation, so a changed value takes effect at once.
#pragma once

#include <memory>

#include "base/NumberFormat.h"
#include "datamodel/store/Records.h"

class CalculatorConstant {
public:
    CalculatorConstant();
    CalculatorConstant(const CalculatorConstant&) = delete;
    CalculatorConstant& operator=(const CalculatorConstant&) = delete;
    ~CalculatorConstant();

    // The name formulas use (at most 31 characters are kept).
    const char16_t* GetVariableName() const { return description.variableName; }
    void SetVariableName(const char16_t* name);
    int32_t GetSourceKey() const { return description.sourceKey; }
    void SetSourceKey(int32_t key) { description.sourceKey = key; }
    double GetValue() const { return value; }
    void SetValue(double v) { value = v; }
    NumberFormat& GetFormat() { return *format_; }

    ChannelSensorInfo description{};     // display name, description, source key, variable name
    ChannelMeasurementInfo dimension{};  // units and number format (dimension.numberFormat is format_)
    double value = 0.0;

private:
    std::unique_ptr<NumberFormat> format_;
};
