// DataModelObjects: the data model's own maker of the objects that the data manager keeps in its
// tables: calculations, curve fits, calculator constants and calibrations. The shell installs one instance with
// DataManager::SetObjects; tests do the same.
#pragma once

#include "datamodel/manager/ExperimentObjects.h"

class DataModelObjects : public ExperimentObjects {
public:
    // A calculation with the localized symbol set when kind is non-zero (the user's, files',
    // importers'), else the plain one; initialised (registered as a publisher).
    int NewCalculation(int kind, Calculation** out) override;
    int NewCurveFit(CurveFit** out) override;
    int NewConstant(CalculatorConstant** out) override;
    int NewCalibration(CalibrationTransform** out) override;

    void DeleteCalculation(Calculation* calculation) override;
    void DeleteCurveFit(CurveFit* fit) override;
    void DeleteConstant(CalculatorConstant* constant) override;
    void DeleteCalibration(CalibrationTransform* calibration) override;

    Publisher* CalculationPublisher(Calculation* calculation) override;
    Publisher* CurveFitPublisher(CurveFit* fit) override;
    Publisher* CalibrationPublisher(CalibrationTransform* calibration) override;
    Publisher* CurveFitInput(CurveFit* fit, DataStore** dataSet) override;
    int ConstantSourceKey(CalculatorConstant* constant) override;
    bool ConstantHasName(CalculatorConstant* constant, const char16_t* name) override;

    void BindCurveFitToCurrent(CurveFit* fit) override;
    void RefitCurveFitForRun(CurveFit* fit, uint32_t run) override;
};
