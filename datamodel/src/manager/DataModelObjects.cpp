// Making and deleting the calculations, constants and calibrations of the data manager's tables.
#include "datamodel/manager/DataModelObjects.h"

#include <new>
#include <string_view>

#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/publishers/Publisher.h"

namespace {
// One data set at a time through the publisher, so that its subscribers move away from each.
void DeleteDataSets(Publisher* publisher) {
    // Index 0 is taken each time because a deleted set makes the next one move up: three sets are
    // gone after three passes. A refused deletion ends the loop, since the same set would come
    // back, and the guard bounds it by kMaxDataSets.
    for (int guard = 0; guard < Publisher::kMaxDataSets && publisher->GetDataSetCount() > 0; ++guard) {
        DataStore* ds = publisher->GetDataSet(0);
        if (!ds || publisher->DeleteDataSet(ds) != 0) break;
    }
}
}  // namespace

// Answers -1 without an out pointer, 2 when memory runs out, else what Initialize returned. A
// calculation whose Initialize fails is deleted here, so *out is either null or an object that the
// caller owns and gives back through DeleteCalculation. Any kind but 0 is passed on as 1.
int DataModelObjects::NewCalculation(int kind, Calculation** out) {
    if (!out) return -1;
    *out = nullptr;
    auto* c = new (std::nothrow) Calculation(kind != 0 ? 1 : 0);
    if (!c) return 2;
    const int r = c->Initialize();
    if (r != 0) {
        delete c;
        return r;
    }
    *out = c;
    return 0;
}

int DataModelObjects::NewCurveFit(CurveFit** out) {
    if (!out) return -1;
    *out = nullptr;
    auto* fit = new (std::nothrow) CurveFit();
    if (!fit) return 2;
    const int r = fit->Initialize();
    if (r != 0) {
        delete fit;
        return r;
    }
    *out = fit;
    return 0;
}

void DataModelObjects::DeleteCurveFit(CurveFit* fit) {
    if (!fit) return;
    // Done before the delete, while the fit is still whole and its subscribers can be moved off
    // each set.
    DeleteDataSets(fit);
    delete fit;
}

// The conversion needs the complete CurveFit class, which is included here; callers that know it
// only by name can go through this call.
Publisher* DataModelObjects::CurveFitPublisher(CurveFit* fit) { return fit; }

Publisher* DataModelObjects::CurveFitInput(CurveFit* fit, DataStore** dataSet) {
    if (dataSet) *dataSet = fit ? fit->GetInputDataSet() : nullptr;
    return fit ? fit->GetInputPublisher() : nullptr;
}

void DataModelObjects::BindCurveFitToCurrent(CurveFit* fit) {
    if (fit) fit->BindToCurrent();
}

void DataModelObjects::RefitCurveFitForRun(CurveFit* fit, uint32_t run) {
    if (fit) fit->RefitForRun(run);
}

int DataModelObjects::NewConstant(CalculatorConstant** out) {
    if (!out) return -1;
    *out = nullptr;
    auto* c = new (std::nothrow) CalculatorConstant();
    if (!c) return 2;
    c->SetSourceKey(0);
    c->SetVariableName(u"");
    c->description.enabled = 1;
    c->GetFormat().SetDigits(0);
    *out = c;
    return 0;
}

int DataModelObjects::NewCalibration(CalibrationTransform** out) { return CalibrationTransform::Make(out); }

void DataModelObjects::DeleteCalculation(Calculation* calculation) {
    if (!calculation) return;
    DeleteDataSets(calculation);
    delete calculation;
}

void DataModelObjects::DeleteConstant(CalculatorConstant* constant) { delete constant; }

void DataModelObjects::DeleteCalibration(CalibrationTransform* calibration) {
    if (!calibration) return;
    DeleteDataSets(calibration);
    delete calibration;
}

Publisher* DataModelObjects::CalculationPublisher(Calculation* calculation) { return calculation; }

Publisher* DataModelObjects::CalibrationPublisher(CalibrationTransform* calibration) { return calibration; }

int DataModelObjects::ConstantSourceKey(CalculatorConstant* constant) {
    // A null constant reads like a fresh one, whose source key NewConstant sets to 0.
    return constant ? constant->GetSourceKey() : 0;
}

bool DataModelObjects::ConstantHasName(CalculatorConstant* constant, const char16_t* name) {
    if (!constant || !name) return false;
    // Compared character by character, so upper and lower case make different names.
    return std::u16string_view(constant->GetVariableName()) == std::u16string_view(name);
}
