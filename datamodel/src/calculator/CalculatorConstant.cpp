/*
 * Sets up a calculator constant as an enabled, one-dimensional channel with its own number format
 * and a settable name.
 */
#include "datamodel/calculator/CalculatorConstant.h"

#include <iterator>

#include "base/WString.h"

CalculatorConstant::CalculatorConstant() : format_(std::make_unique<NumberFormat>()) {
    description.enabled = 1;
    description.dimensionCount = 1;
    // Borrowed pointer: format_ keeps the ownership.
    dimension.numberFormat = format_.get();
}

CalculatorConstant::~CalculatorConstant() = default;

void CalculatorConstant::SetVariableName(const char16_t* name) {
    CopyText(description.variableName, static_cast<int>(std::size(description.variableName)), name ? name : u"");
}
