// The objects of an experiment that the data manager keeps in fixed tables but that other parts of
// the data model build: calculations, curve fits, calculator constants, calibrations and digital
// timers. The data manager owns the places, the capacities, the result codes and the order of walks;
// this interface makes, initialises and deletes the objects themselves.
#pragma once
#include <cstdint>

class Publisher;
class Calculation;
class CurveFit;
class CalculatorConstant;
class CalibrationTransform;
class DataStore;

class ExperimentObjects {
public:
    virtual ~ExperimentObjects() = default;

    // Each New* makes and initialises one object: 0 with *out set, 2 out of memory, or the object's
    // Initialize result (the object is then gone). The defaults make nothing.
    virtual int NewCalculation(int /*kind*/, Calculation** /*out*/) { return 2; }
    virtual int NewCurveFit(CurveFit** /*out*/) { return 2; }
    // A zeroed constant with source key 0, an empty name, the final flag 1 and a number format with 0 digits.
    virtual int NewConstant(CalculatorConstant** /*out*/) { return 2; }
    // A calibration named "Calibration", enabled.
    virtual int NewCalibration(CalibrationTransform** /*out*/) { return 2; }

    // Deleting: the data sets of the object's publisher one by one, then the object.
    virtual void DeleteCalculation(Calculation*) {}
    virtual void DeleteCurveFit(CurveFit*) {}
    virtual void DeleteConstant(CalculatorConstant*) {}
    virtual void DeleteCalibration(CalibrationTransform*) {}

    // The output publisher of an object (null when none); its source key is the object's.
    virtual Publisher* CalculationPublisher(Calculation*) { return nullptr; }
    virtual Publisher* CurveFitPublisher(CurveFit*) { return nullptr; }
    virtual Publisher* CalibrationPublisher(CalibrationTransform*) { return nullptr; }
    // The data a fit was made on: its input publisher (null when none) and data set (null while it waits).
    virtual Publisher* CurveFitInput(CurveFit*, DataStore** dataSet) {
        if (dataSet) *dataSet = nullptr;
        return nullptr;
    }
    virtual int ConstantSourceKey(CalculatorConstant*) { return 0; }
    virtual bool ConstantHasName(CalculatorConstant*, const char16_t* /*name*/) { return false; }

    // Run control: a fit whose first subscription follows the next data set is bound to its
    // publisher's current data set; a fit bound to a data set of `run` refits the complete data.
    virtual void BindCurveFitToCurrent(CurveFit*) {}
    virtual void RefitCurveFitForRun(CurveFit*, uint32_t /*run*/) {}
    // A digital timer shifts its time base.
    virtual void ShiftDigitalTimer(Publisher* /*timer*/, double /*origin*/, double /*keep*/) {}
};
