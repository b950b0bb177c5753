// CurveFit: fits a model y = f(x) to one data set of one measurement and publishes the fitted curve as
// a measurement of its own. It is at once a Subscriber (its one subscription is the data to fit), a
// Publisher (the fitted curve) and a MathModel (displays evaluate the fitted function between the
// points through the curve data set's model pointer). Fifteen fixed models and a user formula in the
// calculator language; every model but the straight line goes through the nonlinear least-squares
// solver. UI thread only; the fit polls the progress display and can be cancelled from it.
#pragma once

#include <cstdint>
#include <cstddef>

#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/calculator/MathModel.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/publishers/Subscriber.h"

class Calculation;
class TaggedFile;
class CurveFit;

enum CurveFitMode : int32_t {
    kCurveFitAuto = 1,    // the solver adjusts the parameters
    kCurveFitManual = 2,  // the parameters keep the user's values; only the error is computed
};

enum CurveFitModel : int32_t {
    kModelProportional = 1,
    kModelLinear = 2,
    kModelQuadratic = 3,
    kModelPolynomial = 4,
    kModelPower = 5,
    kModelInverse = 6,
    kModelInverseSquare = 7,
    kModelInversePower = 8,
    kModelNaturalExponent = 9,
    kModelNaturalLog = 10,
    kModelPowerOfTen = 11,
    kModelLog10 = 12,
    kModelInverseExponent = 13,
    kModelSine = 14,
    kModelSineSeries = 15,
    kModelUserFormula = 17,
    kModelNone = 19,  // the menu's "no data" entry; not a model a fit can take
};

// One parameter of the model.
struct FitParameter {
    WString name;
    WString unit;
    double defaultValue = 0.0;
    double startValue = 0.0;
    double fittedValue = 0.0;
    double uncertainty = 0.0;
    uint8_t manual = 0;
    uint8_t shown = 1;
    int32_t variableIndex = -1;  // user formula: the calculation's variable of this parameter
};

// The block handed to a model function.
struct ModelParameters {
    int32_t count = 0;
    double values[10] = {};
    double xOffset = 0.0;
    Calculation* calculation = nullptr;
};

// A model function: y at x (already x - x0); *valid set to 1, or to 0 where the model is not defined.
using CurveFitFunction = double (*)(double x, const ModelParameters* block, char* valid);

// The description of a fit that the display services hand to a display plug-in (result box on a graph).
struct CurveFitInfoLine {
    char16_t label[128];
    double value;
    double uncertainty;
    uint8_t showUncertainty;
};
struct CurveFitInfo {
    int32_t inputId;  // filled by the display services; GetInfo leaves it alone
    int32_t reserved;
    char16_t name[128];
    int32_t lineCount;
    CurveFitInfoLine lines[16];
    uint8_t succeeded;
    char16_t status[128];
    NumberFormat* format;
};
static_assert(offsetof(CurveFitInfoLine, value) == 256);
static_assert(offsetof(CurveFitInfoLine, showUncertainty) == 272);
static_assert(sizeof(CurveFitInfoLine) == 280);
static_assert(offsetof(CurveFitInfo, name) == 8);
static_assert(offsetof(CurveFitInfo, lineCount) == 264);
static_assert(offsetof(CurveFitInfo, lines) == 272);
static_assert(offsetof(CurveFitInfo, succeeded) == 272 + 16 * 280);

// The curve-fit window's view as the fit sees it: told after every fit (the shell installs it).
class CurveFitObserver {
public:
    virtual void OnDataChanged(CurveFit* fit) = 0;

protected:
    ~CurveFitObserver() = default;
};
void SetCurveFitObserver(CurveFitObserver* observer);

// The model number of a menu command (15932 .. 15948), 0 for any other command.
int CurveFitModelFromCommand(unsigned command);
// The model's name for a menu command; any other command leaves out unchanged.
void CurveFitModelName(unsigned command, WString& out);

class CurveFit : public Subscriber, public Publisher, public MathModel {
public:
    static constexpr int kMaxParameters = 10;
    static constexpr int kParameterRecords = 11;
    static constexpr int kSolverIterations = 1000;

    // Results of a solver run (also handed to the result text).
    static constexpr int kResultFalseConvergence = 1;
    static constexpr int kResultSingularConvergence = 2;
    static constexpr int kResultAbsoluteConvergence = 3;
    static constexpr int kResultRelativeConvergence = 4;
    static constexpr int kResultXConvergence = 5;
    static constexpr int kResultXAndRelativeConvergence = 6;
    static constexpr int kResultManual = 7;
    static constexpr int kResultLine = 0;
    static constexpr int kResultIterationLimit = -1;
    static constexpr int kResultCantComputeFunction = -2;
    static constexpr int kResultBadParameters = -3;
    static constexpr int kResultCantComputeJacobian = -4;
    static constexpr int kResultMaximumFunctionCalls = -6;
    static constexpr int kResultInsufficientMemory = -9;

    CurveFit();
    ~CurveFit() override;

    using Publisher::CountSubscriptions;
    using Publisher::NextSubscription;
    using Publisher::Subscribe;
    using Subscriber::CountSubscriptions;
    using Subscriber::IsActive;
    using Subscriber::NextSubscription;
    using Subscriber::Subscribe;

    // ---- Life cycle and configuration ----
    int SetInput(Publisher* source, DataStore* dataSet);
    void SetMode(int mode);
    void SetXOffset(int on) { useXOffset = on ? 1 : 0; }
    int GetParameter(int index, FitParameter* out) const;
    int SetParameterValue(int index, double value);
    int SetParameterShown(int index, int shown);
    void SetModel(int model);
    void AddTerm();
    void RemoveTerm();
    int SetUserFormula(const WString& formula, int angleUnit);
    void GetUserFormula(WString& out, int* angleUnit) const;
    static WString GetModelName(int model);
    void SetLiveRefit(int on) { liveRefit = on ? 1 : 0; }
    void SetShowUncertainties(int on) { showUncertainties = on ? 1 : 0; }
    void SetIndependentName(const WString& name) { independentName = name; }

    // ---- Fitting and results ----
    int Fit();
    double Evaluate(double x, char* valid) override;
    void GetInfo(CurveFitInfo* out);
    void FormatResults(WString& out);
    int Save(TaggedFile* file);
    int Load(TaggedFile* file);
    using Publisher::Load;
    using Publisher::Save;

    // Run control (the data manager's objects call these): a fit waiting for the next data set is
    // bound to its publisher's current one; a fit bound to a data set of `run` fits it again.
    void BindToCurrent();
    void RefitForRun(uint32_t run);

    // ---- Accessors ----
    int GetMode() const { return mode; }
    int GetModel() const { return model; }
    int GetParameterCount() const { return parameterCount; }
    int GetTermCount() const { return termCount; }
    int GetMinTerms() const { return minTerms; }
    int GetMaxTerms() const { return maxTerms; }
    const FitParameter& Parameter(int i) const { return parameters[i]; }
    // A parameter's unit in the fitted data's own units: the unit text's "{x}" and "{y}" become the units
    // of the independent and dependent data; empty when the text names a unit the data lack.
    WString ParameterUnit(int i) const;
    double GetMeanSquareError() const { return meanSquareError; }
    double GetCorrelation() const { return correlation; }
    bool UncertaintiesValid() const { return uncertaintiesValid != 0; }
    bool GetShowUncertainties() const { return showUncertainties != 0; }
    const WString& GetStatus() const { return status; }
    bool GetUseXOffset() const { return useXOffset != 0; }
    double GetXOffset() const { return xOffset; }
    bool Succeeded() const { return succeeded != 0; }
    const WString& GetIndependentName() const { return independentName; }
    Calculation* GetCalculation() const { return calculation; }
    int GetIndependentIndex() const { return independentIndex; }
    bool HasFormulaError() const { return formulaError != 0; }
    bool GetLiveRefit() const { return liveRefit != 0; }
    uint32_t GetLastFitEnd() const { return lastFitEnd; }
    uint32_t GetLastFitDuration() const { return lastFitDuration; }
    // The result code of the last fit that ran (RunSolver's result, 0 for the straight line).
    int GetLastResult() const { return lastResult; }
    // The data set of the first subscription (null when none).
    DataStore* GetInputDataSet();
    Publisher* GetInputPublisher();

    // The model function of a model (null for numbers outside the table).
    static CurveFitFunction ModelFunction(int model);
    // Test seam: the largest solver workspace (in doubles) a fit may take; 0 for no limit.
    static void SetWorkspaceLimit(std::size_t doubles);

    // ---- Subscriber ----
    int Initialize() override;
    int OnSubscribed(DataHandle* handle) override;
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void DataSetChanged(DataHandle* handle) override;
    void Notify(DataHandle* handle, int code) override;
    void DescriptionChanged(DataHandle*) override {}
    void OnSubscriptionChanged(DataHandle* handle) override;
    int IsActive() override;

    // ---- Publisher ----
    int Register() override { return Initialize(); }
    int GetKind() override { return PublisherKind::CurveFit; }

private:
    struct Samples;
    int RunSolver(Samples& data, ModelParameters& block, int iterations, double* uncertainties, bool* valid);
    int FitLine(Samples& data, ModelParameters& block, double* uncertainties, bool* vertical);
    void ComputeStartValues(DataStore* dataSet, const double* x, const double* y, uint32_t n, double x0);
    void SetResultText(int result, bool success);
    void ApplyDefaults(int model);
    void SetTermParameter(int index, int term, int which);
    void SetOffsetParameter(int index);
    void SetParameter(int index, unsigned nameText, unsigned unitText, double def);
    void WriteCalculationValues(const double* values, int count);
    void ApplyFormats();
    void DeleteFirstDataSet();
    DataHandle* FirstHandle();
    void FitFromSubscription(DataHandle* handle);

    int32_t mode = kCurveFitAuto;
    int32_t model = 0;
    int32_t parameterCount = 0;
    int32_t termCount = 0;
    int32_t minTerms = 0;
    int32_t maxTerms = 0;
    FitParameter parameters[kParameterRecords];
    double meanSquareError = 0.0;
    double correlation = 0.0;
    uint8_t uncertaintiesValid = 0;
    uint8_t showUncertainties = 1;
    WString status;
    uint8_t useXOffset = 0;
    double xOffset = 0.0;
    uint8_t succeeded = 0;
    WString independentName;
    WString userFormula;
    Calculation* calculation = nullptr;
    int32_t independentIndex = -1;
    uint8_t formulaError = 0;
    uint8_t liveRefit = 1;
    uint32_t lastFitEnd = 0;
    uint32_t lastFitDuration = 0;

    int32_t lastResult = 0;
    // The curve data set the last fit began (to tell it apart from a curve noted for deletion).
    DataStore* curveDataSet = nullptr;
    // The values last written into the calculation's parameter variables.
    double writtenValues[kMaxParameters] = {};
    int32_t writtenCount = -1;
};
