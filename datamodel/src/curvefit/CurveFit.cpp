// The curve fit: the object and its subscription, the fit procedure around the least-squares solver
// and the closed-form straight line, the result texts and records, and the item body of the
// experiment file.
#include "datamodel/curvefit/CurveFit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelHost.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/manager/UiServices.h"
#include "FitEvaluator.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/numerics/least_squares.h"
#include "VeltrixTexts.h"

namespace {

namespace ls = platform::numerics;

// Process-wide, as every fit shares the one progress display: fits do not nest, and a cancel stops
// whichever fit is running.
// The running fit, its abort request, limit and observer: process context state.
struct FitRunState {
    bool running = false;
    bool abort = false;
    std::size_t workspaceLimit = 0;
    CurveFitObserver* observer = nullptr;
};
// The address of key identifies this state within the context; its value does not matter.
FitRunState& FitRun() {
    static const char key = 0;
    return platform::ContextState<FitRunState>(&key);
}

// The progress display is polled once per this many samples (and at the end of every pass): each
// poll may pump the program's messages, which per sample would cost more than the fit itself.
constexpr uint32_t kPollStride = 1024;

// Throttling of refits that data trigger.
constexpr uint32_t kLiveRefitGap = 500;
// Notify waits for twice the last fit's duration, but at least kNoticeRefitGap: after a fit of 20
// ticks it waits 100, after one of 80 it waits 160. A fit longer than kNoticeRefitLongest turns
// these refits off until a shorter one has run.
constexpr uint32_t kNoticeRefitGap = 100;
constexpr uint32_t kNoticeRefitLongest = 333;
constexpr int kNoticeKeptValue = 3;

// Item body of the experiment file.
constexpr uint16_t kFitTagMode = 1;
constexpr uint16_t kFitTagModel = 2;
constexpr uint16_t kFitTagTerms = 3;
constexpr uint16_t kFitTagFormula = 4;
constexpr uint16_t kFitTagSourceKey = 5;
constexpr uint16_t kFitTagSourceName = 6;
constexpr uint16_t kFitTagRun = 7;
constexpr uint16_t kFitTagXOffset = 8;
constexpr uint16_t kFitTagShowUncertainties = 9;
// The start value, manual and shown tags repeat once per parameter. Load finds them by position,
// so the k-th occurrence of each must belong to the k-th parameter.
constexpr uint16_t kFitTagStartValue = 1000;
constexpr uint16_t kFitTagAngleUnit = 1002;
constexpr uint16_t kFitTagVariableName = 1003;
constexpr uint16_t kFitTagManual = 1004;
constexpr uint16_t kFitTagShown = 1005;

// Fit has many early returns; the destructor clears the running flag on each of them, without
// which later fits would be refused.
struct FitFlag {
    FitFlag() { FitRun().running = true; }
    ~FitFlag() { FitRun().running = false; }
};

// Ends the display on whichever path leaves the scope. Without UI services nothing is shown and
// Step answers false, so the work runs to its end.
class Progress {
public:
    Progress(unsigned textId, int low, int high) : ui_(GetUiServices()) {
        if (ui_) ui_->BeginProgress(LoadResString(textId), low, high, &depth_);
    }
    ~Progress() {
        if (ui_) ui_->EndProgress();
    }
    // True when the user cancelled.
    bool Step(int position) { return ui_ && ui_->StepProgress(position, 0) != 0; }

private:
    UiServices* ui_;
    int depth_ = 0;
};

// Steps the display already open to position 0. The caller needs just the cancel answer, and false
// also stands for missing UI services.
bool PollCancelled() {
    UiServices* ui = GetUiServices();
    return ui && ui->StepProgress(0, 0) != 0;
}

// Null for a code without a name; SetResultText then shows no message.
const char16_t* ResultName(int result) {
    switch (result) {
        case 1: return u"NLFIT_FALSE_CONVERGENCE";
        case 2: return u"NLFIT_SINGULAR_CONVERGENCE";
        case 3: return u"NLFIT_ABSOLUTE_FUNCTION_CONVERGENCE";
        case 4: return u"NLFIT_RELATIVE_FUNCTION_CONVERGENCE";
        case 5: return u"NLFIT_X_CONVERGENCE";
        case 6: return u"NLFIT_X__AND_RELATIVE_CONVERGENCE";
        case -1: return u"NLFIT_ITERATION_LIMIT_REACHED";
        case -2: return u"NLFIT_CANT_COMPUTE_FUNCTION";
        case -3: return u"NLFIT_BAD_PARAMETER_VALUES";
        case -4: return u"NLFIT_CANT_COMPUTE_JACOBIAN";
        case -6: return u"NLFIT_MAXIMUM_FUNCTION_CALLS";
        case -9: return u"NLFIT_INSUFFICIENT_MEMORY";
        default: return nullptr;
    }
}

// The solver's return code as the fit reports it.
int MapSolverCode(int code) {
    // Positive codes mean that the solver converged in some form, negative ones that it failed.
    // Fit relies on that sign when it decides on success.
    switch (code) {
        case ls::kXConvergence: return 5;
        case ls::kRelativeFunctionConvergence: return 4;
        case ls::kXAndRelativeFunctionConvergence: return 6;
        case ls::kAbsoluteFunctionConvergence: return 3;
        case ls::kSingularConvergence: return 2;
        case ls::kFalseConvergence: return 1;
        case ls::kFunctionEvaluationLimit: return -6;
        case ls::kIterationLimit: return -1;
        case ls::kBadInitialPoint: return -2;
        case ls::kJacobianNotComputable: return -4;
        case ls::kInsufficientMemory: return -9;
        default: return -3;  // a cancel (11) and bad settings (14) among them
    }
}

void SetSignificant(NumberFormat* format) {
    if (!format) return;
    format->SetNotation(NotationSignificant);
    format->SetSignificantDigits(3);
}

}  // namespace

// The observer is called near the end of Fit, once the curve has its points but before subscribers
// are notified. Null removes it.
void SetCurveFitObserver(CurveFitObserver* observer) { FitRun().observer = observer; }
// Counted in doubles and compared with the solver's workspace need; 0 means no limit.
void CurveFit::SetWorkspaceLimit(std::size_t doubles) { FitRun().workspaceLimit = doubles; }

// The fitted samples, read once in order: the solver evaluates them many times. The buffers are
// process-wide scratch that the next fit reuses (fits never nest), so that a refit of a large data set
// does not fault in fresh pages every time.
struct CurveFit::Samples {
    double* x = nullptr;
    double* y = nullptr;
    uint32_t n = 0;

    static std::vector<double>& ScratchX() {
        static std::vector<double> v;
        return v;
    }
    static std::vector<double>& ScratchY() {
        static std::vector<double> v;
        return v;
    }
    // False when the memory is not there.
    bool Reserve(uint32_t count) {
        // The buffers grow and do not shrink after a smaller fit. A resize can move them, so x and
        // y hold only until the next Reserve. If memory runs out, both are replaced by empty
        // vectors to give back what they held.
        try {
            if (ScratchX().size() < count) ScratchX().resize(count);
            if (ScratchY().size() < count) ScratchY().resize(count);
        } catch (const std::bad_alloc&) {
            ScratchX() = std::vector<double>();
            ScratchY() = std::vector<double>();
            return false;
        }
        x = ScratchX().data();
        y = ScratchY().data();
        return true;
    }
};

// ---------------------------------------------------------------- life cycle

CurveFit::CurveFit() : Subscriber(), Publisher(1) {
    SetOwnPublisher(this);
    SetOwner(this);
    // Set for all slots, not just those of the first model, so a model with more parameters also
    // starts with them shown.
    for (FitParameter& p : parameters) p.shown = 1;
    SetModel(kModelLinear);
    description.sourceKey = SourceKey::CurveFit;
    Deactivate();
    SetDimensionCount(2);
    AssignVariableName();
    independentName.LoadString(veltrix_texts::kTextFitIndependentName);
    if (independentName.IsEmpty()) independentName = u"x";
    ApplyFormats();
}

CurveFit::~CurveFit() {
    // No refits while the bases take the subscriptions down.
    for (DataHandle& h : handles) {
        // Done here because, once this destructor has finished, virtual calls from the base
        // classes no longer reach CurveFit. Clearing each handle leaves the bases no subscription
        // to end.
        if (!h.publisher) continue;
        Publisher* p = h.publisher;
        p->Unsubscribe(this, &h);
        h = DataHandle{};
    }
    delete calculation;
    calculation = nullptr;
}

int CurveFit::Initialize() { return Publisher::Register(); }

// Called again after the source's dimensions have been copied in, so that both axes keep three
// significant digits.
void CurveFit::ApplyFormats() {
    SetSignificant(GetFormat(0));
    SetSignificant(GetFormat(1));
}

DataHandle* CurveFit::FirstHandle() { return Subscriber::NextSubscription(nullptr); }

DataStore* CurveFit::GetInputDataSet() {
    DataHandle* h = FirstHandle();
    return h ? h->dataSet : nullptr;
}

Publisher* CurveFit::GetInputPublisher() {
    DataHandle* h = FirstHandle();
    return h ? h->publisher : nullptr;
}

void CurveFit::DeleteFirstDataSet() {
    if (DataStore* d = GetDataSet(0)) {
        // The pointer is dropped before the data set is deleted, as it would otherwise dangle.
        if (d == curveDataSet) curveDataSet = nullptr;
        DeleteDataSet(d);
    }
}

// The fit has one input: the first call subscribes, later ones change that subscription. Without a
// data set the source's first one is taken, so following all runs needs a source that has none
// yet.
int CurveFit::SetInput(Publisher* source, DataStore* dataSet) {
    if (source && !dataSet) dataSet = source->GetDataSet(0);
    DataHandle* h = FirstHandle();
    if (!h) return Subscriber::Subscribe(source, dataSet);
    DataStore* noted = dataSet != h->dataSet ? GetDataSet(0) : nullptr;
    // The refit below may begin its curve in the noted data set (same run): that one must stay.
    curveDataSet = nullptr;
    const int r = Subscriber::ChangeSubscription(h, source, dataSet);
    // Moving from run 3 to run 5 makes the refit begin a curve for run 5, and the noted curve of
    // run 3 goes. HasDataSet comes first because the change of subscription may already have
    // deleted it.
    if (noted && noted != curveDataSet && HasDataSet(noted)) DeleteDataSet(noted);
    return r;
}

// Whatever is not kCurveFitManual counts as automatic. The manual flags of the parameters in use
// are overwritten, and no refit is started.
void CurveFit::SetMode(int m) {
    mode = m == kCurveFitManual ? kCurveFitManual : kCurveFitAuto;
    for (int i = 0; i < parameterCount; ++i) parameters[i].manual = mode == kCurveFitManual ? 1 : 0;
}

int CurveFit::GetParameter(int index, FitParameter* out) const {
    if (index < 0 || index >= parameterCount || !out) return -1;
    *out = parameters[index];
    return 0;
}

int CurveFit::SetParameterValue(int index, double value) {
    if (index < 0 || index >= parameterCount) return -1;
    // Both values are set, so Evaluate uses the new one at once and the next manual fit starts
    // from it. No refit is started here.
    parameters[index].startValue = parameters[index].fittedValue = value;
    if (model == kModelUserFormula && calculation && parameters[index].variableIndex >= 0) {
        CalcVariableInfo v;
        if (calculation->GetVariable(parameters[index].variableIndex, &v) == 0) {
            v.number.value = value;
            calculation->SetVariable(parameters[index].variableIndex, &v);
        }
        // The formula's variable was changed without WriteCalculationValues, so its record of what
        // was last written no longer holds.
        writtenCount = -1;
    }
    return 0;
}

int CurveFit::SetParameterShown(int index, int shown) {
    if (index < 0 || index >= parameterCount) return -1;
    parameters[index].shown = shown ? 1 : 0;
    return 0;
}

// Applies only while the fit follows a publisher without being bound to a run; an existing binding
// is left as it is.
void CurveFit::BindToCurrent() {
    DataHandle* h = FirstHandle();
    if (!h || !h->publisher || h->dataSet) return;
    if (DataStore* current = h->publisher->GetCurrentDataSet()) SetInput(h->publisher, current);
}

void CurveFit::RefitForRun(uint32_t run) {
    DataHandle* h = FirstHandle();
    if (h && h->dataSet && h->dataSet->GetRunNumber() == run) DataSetChanged(h);
}

// ---------------------------------------------------------------- subscriber slots

void CurveFit::FitFromSubscription(DataHandle* handle) {
    // The curve takes over the source's first two dimensions before fitting. A dimension the
    // source cannot give leaves the fit's own one in place.
    Publisher* source = handle->publisher;
    for (int d = 0; d < 2; ++d) {
        ChannelMeasurementInfo info{};
        if (source->GetDimension(d, &info) == 0) SetDimension(d, &info);
    }
    ApplyFormats();
    ChannelSensorInfo own{};
    GetDescription(&own);
    SetDescription(&own);
    Fit();
}

// Answers 0 even when the fit fails: the subscription stands, and the outcome is found in
// succeeded and status.
int CurveFit::OnSubscribed(DataHandle* handle) {
    if (handle && handle->publisher) FitFromSubscription(handle);
    return 0;
}

void CurveFit::OnSubscriptionChanged(DataHandle* handle) {
    if (!handle) return;
    // A subscription without a run has nothing to draw, so the old curve goes. If a publisher
    // remains, its dimensions are still taken over and Fit then reports that there is no data.
    if (!handle->dataSet) DeleteFirstDataSet();
    if (!handle->publisher) return;
    FitFromSubscription(handle);
}

void CurveFit::DataSetChanged(DataHandle* handle) {
    if (handle && handle->dataSet)
        Fit();
    else
        DeleteFirstDataSet();
}

// A kept value refits at once; other notices are throttled by the time the last fit took.
void CurveFit::Notify(DataHandle*, int code) {
    if (code == kNoticeKeptValue) {
        Fit();
        return;
    }
    const uint32_t since = platform::TicksSince(lastFitEnd, platform::TickCount());
    if (lastFitDuration <= kNoticeRefitLongest && since >= 2 * lastFitDuration && since >= kNoticeRefitGap) Fit();
}

void CurveFit::ReceiveData(DataHandle* handle, const SampleRecord*, bool) {
    // The sample itself is not used, since Fit reads the whole input again. With a selection in
    // place new samples do not trigger a refit, nor do they once the user has cancelled the
    // drawing of a curve, which clears liveRefit.
    if (!handle || !handle->dataSet || handle->dataSet->GetSelectionMode() != DataStore::kSelectNone || !liveRefit)
        return;
    const uint32_t since = platform::TicksSince(lastFitEnd, platform::TickCount());
    // After a fit of 50 ticks the next waits 500, after one of 400 it waits 800, so fitting takes
    // up at most about a third of the time.
    if (since >= 2 * lastFitDuration && since >= kLiveRefitGap) Fit();
}

int CurveFit::IsActive() {
    DataHandle* h = FirstHandle();
    return h && !h->dataSet ? 1 : 0;
}

// ---------------------------------------------------------------- the fit

int CurveFit::Fit() {
    // 1.
    if (FitRun().running) return 0;
    // Held until Fit returns. The progress display pumps messages, and these can bring in samples
    // or notices that call Fit again; such a call returns 0 at the check above, before it could
    // touch the shared sample buffers.
    FitFlag running;
    // 2.
    succeeded = 0;
    // Cleared before the checks, so each early return below leaves a fit marked as failed and
    // without uncertainties.
    uncertaintiesValid = 0;
    const uint32_t start = platform::TickCount();

    // 3.
    DataHandle* h = FirstHandle();
    DataStore* input = h ? h->dataSet : nullptr;
    if (!input || input->GetCount() == 0) {
        status.LoadString(veltrix_texts::kTextFitNoData);
        return -1;
    }
    if (input->GetCount() == 1) {
        status.LoadString(veltrix_texts::kTextFitOneSample);
        return -1;
    }
    Publisher* source = h->publisher;
    // Publisher and data set are both checked, because x is read from values[0] and y from
    // values[1].
    if (!source || source->GetDimensionCount() < 2 || input->GetDimensionCount() < 2) {
        status.LoadString(veltrix_texts::kTextFitOneDimension);
        return -1;
    }

    Samples data;
    const uint32_t count = input->GetCount();
    if (!data.Reserve(count)) {
        GetDataModelHost()->ShowError(LoadResString(veltrix_texts::kTextFitNoMemory), true);
        status.LoadString(veltrix_texts::kTextFitNoMemory);
        return -1;
    }
    {
        SampleRecord s{};
        for (uint32_t i = 0; i < count; ++i) {
            if (input->NextSelectedSample(static_cast<int>(i), &s) != DataStore::kOk) break;
            data.x[i] = s.values[0];
            data.y[i] = s.values[1];
            data.n = i + 1;
        }
    }
    // The checks above counted the whole data set; a selection can still leave fewer than two
    // samples.
    if (data.n < 2) {
        status.LoadString(data.n == 0 ? veltrix_texts::kTextFitNoData : veltrix_texts::kTextFitOneSample);
        return -1;
    }
    // With a selection that begins at x = 12.5 the model sees 0 for that sample and 2 for x =
    // 14.5. Without a selection the offset is 0. The stored x stay unshifted, so each evaluation
    // has to subtract x0 itself.
    const double x0 = (useXOffset && input->GetSelectionMode() != DataStore::kSelectNone) ? data.x[0] : 0.0;
    // Read now, because messages handled during the fit may remove the input; the steps after the
    // solver use this number and no longer the input.
    const uint32_t run = input->GetRunNumber();

    // 4.
    if (mode != kCurveFitManual) ComputeStartValues(input, data.x, data.y, data.n, x0);
    if (model == kModelUserFormula && (!calculation || formulaError)) return -1;
    const CurveFitFunction function = ModelFunction(model);
    if (!function) return -1;

    // 5.
    ModelParameters block;
    block.count = parameterCount;
    for (int i = 0; i < parameterCount && i < kMaxParameters; ++i) block.values[i] = parameters[i].startValue;
    block.xOffset = x0;
    // Kept for Evaluate, which needs the same offset as the fitted parameters.
    xOffset = x0;
    block.calculation = calculation;

    double uncertainties[kMaxParameters] = {};
    bool vertical = false;
    int result;
    if (model == kModelLinear) {
        // 6.
        result = FitLine(data, block, uncertainties, &vertical);
        // Both names are set each time, so a normal line after a vertical one gets its intercept
        // label and unit back.
        if (result == kResultLine) {
            parameters[1].name.LoadString(vertical ? veltrix_texts::kTextFitVerticalX
                                                   : veltrix_texts::kTextFitLinearIntercept);
            parameters[1].unit.LoadString(vertical ? veltrix_texts::kTextFitVerticalXUnit
                                                   : veltrix_texts::kTextFitLinearInterceptUnit);
            succeeded = 1;
            uncertaintiesValid = mode == kCurveFitAuto ? 1 : 0;
        }
    } else {
        // 7.
        bool valid = false;
        {
            Progress progress(veltrix_texts::kTextFitting, 0, static_cast<int>(input->GetSampleCount()));
            // Without this, a cancel left from an earlier fit would stop the solver at its first
            // evaluation.
            FitRun().abort = false;
            result = RunSolver(data, block, kSolverIterations, uncertainties, &valid);
        }
        uncertaintiesValid = valid ? 1 : 0;
        // False convergence is the solver saying it stalled short of a minimum: the fit keeps the result
        // code and its name, but it is a failure, not a fitted curve. A formula without parameters also
        // answers 1 and has nothing to fit, which is success.
        const bool stalled = result == kResultFalseConvergence && parameterCount > 0;
        succeeded = result > 0 && !stalled ? 1 : 0;
        if (stalled) uncertaintiesValid = 0;
    }
    lastResult = result;

    // 8.
    SetResultText(result, succeeded != 0);

    // 9.
    for (int i = 0; i < parameterCount && i < kMaxParameters; ++i) {
        // The start value is kept apart from the result. After a failed fit the block still holds
        // the start values or the last ones the solver gave, and these are stored too.
        parameters[i].fittedValue = block.values[i];
        parameters[i].uncertainty = uncertaintiesValid ? uncertainties[i] : 0.0;
    }
    // The solver left its last trial values in the calculation, and these need not be the result.
    // The result is written back before the curve is drawn with the same calculation.
    if (model == kModelUserFormula) WriteCalculationValues(block.values, parameterCount);

    // Message handling inside the progress display may have ended the subscription meanwhile.
    h = FirstHandle();
    // The old source is only compared here, not used, as it may be gone. From here on it is known
    // to be still subscribed.
    if (!h || h->publisher != source) {
        status.LoadString(veltrix_texts::kTextFitNoData);
        return -1;
    }

    // 10. The curve's data sets take the styles of the source's.
    auto styles = std::make_unique<DataSetStyleTable>();
    styles->count = 0;
    for (int n = 0; n < kMaxDataSets && styles->count < 100; ++n) {
        DataStore* ds = source->GetDataSet(n);
        if (!ds) break;
        // Run number and style share an index, so the two arrays must be filled together.
        styles->runNumbers[styles->count] = ds->GetRunNumber();
        styles->styles[styles->count] = ds->Style();
        ++styles->count;
    }
    DataStore* curve = nullptr;
    // The curve gets the run number of the data it was fitted to, which ties the two together and
    // lets a refit of that run go to the same run.
    if (BeginDataSet(run, &curve, styles.get()) != 0 || !curve) {
        status.LoadString(veltrix_texts::kTextFitNoCurve);
        return -1;
    }
    curve->SetModel(this);
    curveDataSet = curve;

    // 11. One point per fitted sample where the model is defined, at the sample's own x. The curve
    // has two dimensions whatever the source carries.
    {
        Progress progress(veltrix_texts::kTextFitDrawing, 0, static_cast<int>(data.n));
        const FitEvaluator evaluator(function, model == kModelUserFormula ? calculation : nullptr);
        double values[kPollStride];
        char valid[kPollStride];
        SampleRecord s{};
        s.valueCount = 2;
        bool full = false;
        // A vertical line has no y for a given x, so its curve data set stays empty. The blocks of
        // kPollStride samples match the size of the two local arrays.
        for (uint32_t from = 0; from < data.n && !vertical && !full; from += kPollStride) {
            // A cancel keeps the points drawn so far and also stops the refits that new samples
            // would trigger, or the display would soon return.
            if (progress.Step(static_cast<int>(from))) {
                liveRefit = 0;
                break;
            }
            if (!HasDataSet(curve)) break;  // deleted from inside the progress display
            const uint32_t to = std::min(data.n, from + kPollStride);
            // The x pointer is moved to the start of the block and the range begins at 0, so
            // values and valid are indexed from 0 in each block.
            evaluator.Range(data.x + from, x0, block, 0, to - from, values, valid);
            for (uint32_t i = from; i < to; ++i) {
                // Samples where the model is undefined are left out, so the curve can have fewer
                // points than there were samples.
                if (!valid[i - from]) continue;
                s.values[0] = data.x[i];
                s.values[1] = values[i - from];
                if (curve->AppendSample(&s) != DataStore::kOk) {
                    full = true;
                    break;
                }
            }
        }
    }

    // 12.
    if (FitRun().observer) FitRun().observer->OnDataChanged(this);
    // The progress display or the observer may have let the curve be deleted; the pointer is then
    // cleared instead of being used.
    if (HasDataSet(curve))
        NotifyDataSetChanged(curve, nullptr);
    else
        curveDataSet = nullptr;

    // 13.
    const uint32_t end = platform::TickCount();
    lastFitEnd = end;
    // The duration covers solving and drawing, and the throttles in Notify and ReceiveData depend
    // on it. Early returns leave the former times in place.
    lastFitDuration = platform::TicksSince(start, end);
    return 0;
}

// block carries the start values in and the result out. uncertainties are written only when the
// solver has a valid covariance, and valid tells the caller so.
int CurveFit::RunSolver(Samples& data, ModelParameters& block, int iterations, double* uncertainties, bool* valid) {
    *valid = false;
    const uint32_t n = data.n;
    const int p = parameterCount < kMaxParameters ? parameterCount : kMaxParameters;
    const CurveFitFunction function = ModelFunction(model);
    const double x0 = block.xOffset;
    // With no iterations the solver only works out the error at the given values.
    if (mode == kCurveFitManual) iterations = 0;

    // A formula without parameters has nothing to fit: only its error over the samples where it is
    // defined. Defined at none, it has no error to give and no curve: the function cannot be computed.
    if (p == 0) {
        double sum = 0.0;
        uint32_t used = 0;
        for (uint32_t i = 0; i < n; ++i) {
            char ok = 0;
            const double r = function(data.x[i] - x0, &block, &ok) - data.y[i];
            if (!ok || !std::isfinite(r)) continue;
            sum += r * r;
            ++used;
        }
        if (used == 0) {
            meanSquareError = 0.0;
            return kResultCantComputeFunction;
        }
        // Divided by the samples used, not by n: residuals 3 and 1 with a third sample undefined
        // give 10 / 2 = 5.
        meanSquareError = sum / used;
        return kResultFalseConvergence;  // in manual mode too
    }

    const auto workspace = ls::ClassicWorkspace(n, static_cast<std::size_t>(p));
    // The need is worked out before anything large is allocated, so a fit that is too big ends
    // with a message instead of a failed allocation.
    if (!workspace || (FitRun().workspaceLimit && workspace->v > FitRun().workspaceLimit)) {
        GetDataModelHost()->ShowError(LoadResString(veltrix_texts::kTextFitNoMemory), true);
        return kResultInsufficientMemory;
    }

    ls::Settings settings = ls::RegressionDefaults();
    settings.SetIV(18, iterations);
    // From 200 iterations on the slot gets 100 per iteration, so 300 give 30000. Below that it
    // gets 16000, which also covers the 0 iterations of manual mode.
    settings.SetIV(17, 100 * iterations >= 20000 ? 100 * iterations : 16000);
    settings.SetIV(15, -3);
    for (int slot : {14, 19, 20, 22, 23, 24}) settings.SetIV(slot, 0);
    settings.SetV(32, 1e-10);
    // Only ever tightens: a default below 1e-10 stays, a larger one is cut to 1e-10.
    settings.SetV(31, std::fmin(settings.V(31), 1e-10));
    settings.workspaceLimit = FitRun().workspaceLimit;

    const bool user = model == kModelUserFormula;
    const double* xs = data.x;
    const double* ys = data.y;
    // The solver reads its start values straight from block, so trial values go into a copy that
    // keeps the offset and the calculation.
    ModelParameters trial = block;
    const FitEvaluator evaluator(function, user ? calculation : nullptr);
    std::vector<char> validity;
    try {
        validity.resize(n);
    } catch (const std::bad_alloc&) {
        GetDataModelHost()->ShowError(LoadResString(veltrix_texts::kTextFitNoMemory), true);
        return kResultInsufficientMemory;
    }
    char* flags = validity.data();
    const bool parallel = evaluator.Parallel(n);
    const ls::ResidualFunction residuals = [&](std::span<const double> x, std::span<double> r) {
        if (FitRun().abort) return ls::Evaluation::Abort;
        for (int k = 0; k < p; ++k) trial.values[k] = x[k];
        // A formula reads its parameters from the calculation's variables, so they must be written
        // before the samples are evaluated.
        if (user) WriteCalculationValues(trial.values, p);
        double* out = r.data();
        // The parallel path evaluates all samples in one go and can poll for a cancel only
        // afterwards; the serial path also polls between blocks.
        if (parallel) {
            evaluator.All(xs, x0, trial, n, out, flags);
            for (uint32_t i = 0; i < n; ++i) {
                // One undefined or non-finite sample rejects the whole trial. Leaving the sample
                // out would make errors of different trials cover different samples.
                if (!flags[i]) return ls::Evaluation::OutsideDomain;
                out[i] -= ys[i];
                if (!std::isfinite(out[i])) return ls::Evaluation::OutsideDomain;
            }
        } else {
            for (uint32_t from = 0; from < n; from += kPollStride) {
                const uint32_t to = std::min(n, from + kPollStride);
                evaluator.Range(xs, x0, trial, from, to, out, flags);
                for (uint32_t i = from; i < to; ++i) {
                    if (!flags[i]) return ls::Evaluation::OutsideDomain;
                    out[i] -= ys[i];
                    if (!std::isfinite(out[i])) return ls::Evaluation::OutsideDomain;
                }
                // The last block is left to the poll below, so n = 2048 polls once after 1024
                // samples and once at the end.
                if (to < n && PollCancelled()) {
                    // Remembered, so that the next evaluation or iteration stops at once without
                    // asking the user again.
                    FitRun().abort = true;
                    return ls::Evaluation::Abort;
                }
            }
        }
        if (PollCancelled()) {
            FitRun().abort = true;
            return ls::Evaluation::Abort;
        }
        return ls::Evaluation::Ok;
    };
    const ls::IterationHook hook = [](const ls::IterationReport&) {
        if (FitRun().abort) return false;
        if (PollCancelled()) {
            FitRun().abort = true;
            return false;
        }
        return true;
    };

    const std::span<const double> start(block.values, static_cast<std::size_t>(p));
    const ls::Result solved = ls::Solve(n, start, residuals, settings, hook);
    if (solved.code == ls::kInsufficientMemory)
        GetDataModelHost()->ShowError(LoadResString(veltrix_texts::kTextFitNoMemory), true);

    // A solver that gave up early may return no parameters; block then keeps its start values.
    if (solved.parameters.size() == static_cast<std::size_t>(p))
        for (int k = 0; k < p; ++k) block.values[k] = solved.parameters[k];
    if (solved.covarianceValid && solved.standardErrors.size() == static_cast<std::size_t>(p)) {
        for (int k = 0; k < p; ++k) uncertainties[k] = solved.standardErrors[k];
        *valid = true;
    }
    int result = MapSolverCode(solved.code);
    // The solver's function value is half the sum of squares: a value of 6 over 4 samples gives a
    // mean square error of 3.
    meanSquareError = 2.0 * solved.functionValue / n;
    // The solver's own code says nothing useful after zero iterations, so a fixed code replaces
    // it, and entered values have no uncertainties.
    if (mode == kCurveFitManual) {
        result = kResultManual;
        *valid = false;
    }
    return result;
}

// Automatic mode takes three passes: sums, deviations about the mean, error. Manual mode runs only
// the third, with the given slope and intercept. Slope is parameter 0, intercept parameter 1.
int CurveFit::FitLine(Samples& data, ModelParameters& block, double* uncertainties, bool* vertical) {
    *vertical = false;
    const uint32_t n = data.n;
    const double nd = static_cast<double>(n);
    const double x0 = block.xOffset;
    const double* xs = data.x;
    const double* ys = data.y;
    // Three passes over n samples can exceed 32 bits, so positions are counted in 64 bits and cut
    // to INT32_MAX for the display.
    const uint64_t total = 3ull * n;
    Progress progress(veltrix_texts::kTextFitting, 0, static_cast<int>(total > INT32_MAX ? INT32_MAX : total));
    // Each pass runs in blocks of kPollStride samples with a progress poll before each block; false
    // when the user cancelled (the block's first position is reported). The sums run four-wide, so
    // that the additions of neighbouring samples do not wait for each other.
    auto pass = [&](uint64_t base, auto&& body) {
        for (uint32_t from = 0; from < n; from += kPollStride) {
            const uint64_t position = base + from + 1;
            if (progress.Step(static_cast<int>(position > INT32_MAX ? INT32_MAX : position))) return false;
            const uint32_t to = n - from > kPollStride ? from + kPollStride : n;
            uint32_t i = from;
            // For n = 10, samples 0 to 7 go to the four lanes in two rounds and samples 8 and 9
            // both to lane 0. The body must therefore only add to its lane.
            for (; i + 4 <= to; i += 4) {
                body(i, 0);
                body(i + 1, 1);
                body(i + 2, 2);
                body(i + 3, 3);
            }
            for (; i < to; ++i) body(i, 0);
        }
        return true;
    };
    auto sum4 = [](const double(&lanes)[4]) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); };

    // The closed form works on x - x0, as the error sum and the drawn curve do.
    double m = block.values[0], b = block.values[1];
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, dxx = 0, dxy = 0;
    if (mode == kCurveFitAuto) {
        // 1. Pass one: the sums.
        double lx[4] = {}, ly[4] = {}, lxx[4] = {}, lyy[4] = {}, lxy[4] = {};
        const bool whole = pass(0, [&](uint32_t i, int k) {
            const double x = xs[i] - x0, y = ys[i];
            lx[k] += x;
            ly[k] += y;
            lxx[k] += x * x;
            lyy[k] += y * y;
            lxy[k] += x * y;
        });
        if (!whole) return kResultBadParameters;
        sx = sum4(lx), sy = sum4(ly), sxx = sum4(lxx), syy = sum4(lyy), sxy = sum4(lxy);
        // Pass two: about the mean.
        const double mean = sx / nd;
        double ldxx[4] = {}, ldxy[4] = {};
        if (!pass(n, [&](uint32_t i, int k) {
                // Deviations keep the digits that squares of large x would lose: x = 1000001,
                // 1000002, 1000003 give d = -1, 0, 1 and dxx = 2.
                const double d = xs[i] - x0 - mean;
                ldxx[k] += d * d;
                // The deviations sum to zero, so the mean of y need not be subtracted.
                ldxy[k] += d * ys[i];
            }))
            return kResultBadParameters;
        dxx = sum4(ldxx), dxy = sum4(ldxy);
        if (dxx == 0.0) {
            // 5. All x equal: a vertical line at that x.
            *vertical = true;
            // DBL_MAX stands for the infinite slope. The intercept's place carries the x of the
            // line, relative to x0, and Fit renames that parameter to match.
            block.values[0] = DBL_MAX;
            block.values[1] = xs[0] - x0;
            uncertainties[0] = uncertainties[1] = 0.0;
            meanSquareError = 0.0;
            correlation = 1.0;
            return kResultLine;
        }
        // For (0,1), (1,3), (2,5) the mean x is 1, dxx = 2 and dxy = -1 + 0 + 5 = 4, so m = 2 and
        // b = (9 - 2 * 3) / 3 = 1. dxx is not zero here, as that case has returned above.
        m = dxy / dxx;
        b = (sy - m * sx) / nd;
    }

    // 2. Pass three: the error sum (a cancel only shortens it).
    double lsse[4] = {};
    pass(2ull * n, [&](uint32_t i, int k) {
        const double r = ys[i] - b - m * (xs[i] - x0);
        lsse[k] += r * r;
    });
    const double sse = sum4(lsse);
    meanSquareError = sse / nd;
    if (mode != kCurveFitAuto) return kResultLine;  // 3.

    // 4.
    const double sigma = n >= 3 ? std::sqrt(sse / (nd - 2.0)) : 0.0;
    // With sx = 3, dxx = 2 and n = 3 the intercept gets sigma * sqrt(2.5 / 3), about 0.91 sigma,
    // and the slope about 0.71 sigma.
    uncertainties[1] = sigma * std::sqrt((1.0 + sx * sx / (nd * dxx)) / nd);
    uncertainties[0] = sigma * std::sqrt(1.0 / dxx);
    const double big = (nd * syy - sy * sy) * (nd * sxx - sx * sx);
    // Equal y values make the product 0, and rounding can push it below; root is then 0 and the
    // correlation is given as 1 instead of dividing by zero.
    const double root = big > 0.0 ? std::sqrt(big) : 0.0;
    correlation = root != 0.0 ? (nd * sxy - sx * sy) / root : 1.0;
    // 6.
    block.values[0] = m;
    block.values[1] = b;
    return kResultLine;
}

// ---------------------------------------------------------------- results

void CurveFit::SetResultText(int result, bool success) {
    if (success) {
        status.Empty();
        const WString separator = LoadResString(veltrix_texts::kTextFitSeparator);
        // The statistics in the y format's notation and digits, never rounded to nothing: the mean square
        // error is in squared units and far below the measurement's zero band.
        NumberFormat format;
        if (const NumberFormat* y = GetFormat(1)) format = *y;
        auto add = [&](unsigned label, double value) {
            WString number, item;
            format.FormatStatistic(number, value);
            item.FormatId(veltrix_texts::kTextLabelValue, LoadResString(label).c_str(), number.c_str());
            // The separator goes between entries only, so the first one has none in front.
            if (!status.IsEmpty()) status += separator;
            status += item;
        };
        if (model == kModelLinear && mode == kCurveFitAuto) add(veltrix_texts::kTextFitCorrelation, correlation);
        add(veltrix_texts::kTextFitMeanSquareError, meanSquareError);
        add(veltrix_texts::kTextFitRootMeanSquareError, std::sqrt(meanSquareError));
        return;
    }
    status.LoadString(veltrix_texts::kTextFitFailed);
    // The code's name goes into the message alone; status keeps the general failure text that
    // GetInfo and FormatResults show.
    if (const char16_t* name = ResultName(result)) {
        WString text = status + u" : " + name;
        MessageOptions options;
        // Cleared as a whole, so that the options not set here are zero.
        std::memset(&options, 0, sizeof options);
        LoadResString(veltrix_texts::kTextYes).CopyTo(options.button1, 128);
        options.answer = 1;
        if (UiServices* ui = GetUiServices()) ui->ShowMessage(text, kMessageStatus, &options, nullptr);
    }
}

double CurveFit::Evaluate(double x, char* valid) {
    // Every answer writes valid: a caller must not take an unwritten flag for a value.
    if (valid) *valid = 0;
    // Although only the fitted values enter the result, a fit whose input is missing or empty
    // answers 0.0 with valid at 0.
    DataHandle* h = FirstHandle();
    if (!h || !h->dataSet || h->dataSet->GetSampleCount() == 0) {
        status.LoadString(veltrix_texts::kTextFitNoData);
        return 0.0;
    }
    const CurveFitFunction function = ModelFunction(model);
    if (!function) return 0.0;
    ModelParameters block;
    block.count = parameterCount;
    for (int i = 0; i < parameterCount && i < kMaxParameters; ++i) block.values[i] = parameters[i].fittedValue;
    block.xOffset = xOffset;
    block.calculation = calculation;
    if (model == kModelUserFormula) {
        if (!calculation || formulaError) return 0.0;
        // The calculation may hold other values since the last fit, so the fitted ones are written
        // before the formula is evaluated.
        WriteCalculationValues(block.values, parameterCount);
    }
    char ok = 0;
    // x is given as in the samples, without the offset; the offset of the last fit is subtracted
    // here.
    const double y = function(x - xOffset, &block, &ok);
    if (valid) *valid = ok;
    return y;
}

void CurveFit::GetInfo(CurveFitInfo* out) {
    if (!out) return;
    CopyText(out->name, 128, description.name);
    out->reserved = 0;
    out->format = GetFormat(1);
    out->lineCount = 0;
    auto line = [out](const WString& label, double value, double uncertainty, bool show) {
        // The array has 16 places; lines after that are dropped. Parameters come first, then the
        // statistics.
        if (out->lineCount >= 16) return;
        CurveFitInfoLine& l = out->lines[out->lineCount++];
        std::memset(&l, 0, sizeof l);
        label.CopyTo(l.label, 128);
        l.value = value;
        l.uncertainty = uncertainty;
        l.showUncertainty = show ? 1 : 0;
    };
    for (int i = 0; i < parameterCount; ++i) {
        const FitParameter& p = parameters[i];
        if (!p.shown) continue;
        WString label;
        const WString unit = ParameterUnit(i);
        if (unit.IsEmpty())
            label = p.name;
        else
            label.FormatId(veltrix_texts::kTextNameUnit, p.name.c_str(), unit.c_str());
        line(label, p.fittedValue, p.uncertainty, uncertaintiesValid && showUncertainties);
    }
    if (model == kModelLinear && mode == kCurveFitAuto)
        line(LoadResString(veltrix_texts::kTextFitCorrelation), correlation, 0.0, false);
    line(LoadResString(veltrix_texts::kTextFitMeanSquareError), meanSquareError, 0.0, false);
    line(LoadResString(veltrix_texts::kTextFitRootMeanSquareError), std::sqrt(meanSquareError), 0.0, false);
    out->succeeded = succeeded;
    // After a success the status text holds the same statistics that are already listed as lines,
    // so it is left empty.
    if (succeeded)
        out->status[0] = 0;
    else
        status.CopyTo(out->status, 128);
}

// Unlike GetInfo, this lists hidden parameters as well, and shows valid uncertainties whatever
// showUncertainties says. The text ends with the status: the statistics, or the reason for the
// failure.
void CurveFit::FormatResults(WString& out) {
    out = description.name;
    out += u"\r\n";
    out += GetModelName(model);
    if (model == kModelUserFormula) {
        out += u" ";
        out += userFormula;
    }
    out += u"\r\n";
    if (DataHandle* h = FirstHandle(); h && h->publisher) {
        WString name;
        h->publisher->GetDisplayName(name);
        out += name;
        if (h->dataSet) {
            out += LoadResString(veltrix_texts::kTextFitSeparator);
            out += h->dataSet->GetName();
        }
    } else {
        out += LoadResString(veltrix_texts::kTextFitNoInput);
    }
    NumberFormat* format = GetFormat(1);
    for (int i = 0; i < parameterCount; ++i) {
        const FitParameter& p = parameters[i];
        WString value;
        if (format) format->FormatValue(value, p.fittedValue);
        if (uncertaintiesValid) {
            WString u;
            if (format) format->FormatValue(u, p.uncertainty);
            value += LoadResString(veltrix_texts::kTextPlusMinus);
            value += u;
        }
        WString item;
        const WString unit = ParameterUnit(i);
        if (unit.IsEmpty())
            item.FormatId(veltrix_texts::kTextLabelValue, p.name.c_str(), value.c_str());
        else
            item.FormatId(veltrix_texts::kTextNameUnitValue, p.name.c_str(), unit.c_str(), value.c_str());
        out += u"\r\n";
        out += item;
    }
    out += u"\r\n";
    out += status;
}

// ---------------------------------------------------------------- persistence

int CurveFit::Save(TaggedFile* file) {
    if (!file) return -1;
    char16_t name[33] = {};
    CopyText(name, 33, description.variableName);
    name[32] = 0;
    file->WriteText(kFitTagVariableName, name);
    file->WriteInt(kFitTagMode, mode);
    file->WriteInt(kFitTagModel, model);
    file->WriteBool(kFitTagXOffset, useXOffset != 0);
    file->WriteBool(kFitTagShowUncertainties, showUncertainties != 0);
    if (maxTerms > 0) file->WriteInt(kFitTagTerms, termCount);
    if (model == kModelUserFormula) file->WriteString(kFitTagFormula, userFormula);
    if (DataHandle* h = FirstHandle(); h && h->publisher) {
        file->WriteText(kFitTagSourceName, h->publisher->Description().variableName);
        file->WriteLong(kFitTagSourceKey, h->publisher->GetSourceKey());
        // Run 0 means that no run was bound; Load then passes no data set to SetInput.
        file->WriteHandle(kFitTagRun, h->dataSet ? h->dataSet->GetRunNumber() : 0);
    }
    // All three tags are written for each parameter, even when false; a skipped one would shift
    // the later ones to the wrong parameter in Load. Start values are saved, not fitted ones.
    for (int i = 0; i < parameterCount; ++i) {
        file->WriteDouble(kFitTagStartValue, parameters[i].startValue);
        file->WriteBool(kFitTagManual, parameters[i].manual != 0);
        file->WriteBool(kFitTagShown, parameters[i].shown != 0);
    }
    if (model == kModelUserFormula && calculation) file->WriteInt(kFitTagAngleUnit, calculation->GetAngleUnit());
    return file->GetFileError();
}

int CurveFit::Load(TaggedFile* file) {
    if (!file) return -1;
    // 1.
    char16_t name[32] = {};
    if (file->ReadText(kFitTagVariableName, name, 32) == 0) {
        ChannelSensorInfo info{};
        GetDescription(&info);
        CopyText(info.variableName, 32, name);
        SetDescription(&info);
    }
    // 2.
    int32_t v = 0;
    bool b = false;
    // The model comes first, since the term count, the formula and the number of parameters read
    // below depend on it.
    if (file->ReadInt(kFitTagModel, &v) == 0) SetModel(v);
    // Set directly, not through SetMode, which would overwrite the manual flag of each parameter;
    // those flags are read from the file further down.
    if (file->ReadInt(kFitTagMode, &v) == 0) mode = v == kCurveFitManual ? kCurveFitManual : kCurveFitAuto;
    if (file->ReadBool(kFitTagXOffset, &b) == 0) useXOffset = b ? 1 : 0;
    if (file->ReadBool(kFitTagShowUncertainties, &b) == 0) showUncertainties = b ? 1 : 0;
    // 3.
    if (maxTerms > 0 && file->ReadInt(kFitTagTerms, &v) == 0) {
        // Limited before the loops, which stop only when termCount reaches v.
        if (v < minTerms) v = minTerms;
        if (v > maxTerms) v = maxTerms;
        while (termCount < v) AddTerm();
        while (termCount > v) RemoveTerm();
    }
    // 4.
    int angle = Calculation::kAngleRadians;
    if (model == kModelUserFormula) {
        WString formula;
        if (file->ReadString(kFitTagFormula, formula) == 0) userFormula = formula;
        // A copy is passed, so that SetUserFormula can assign userFormula without changing its own
        // argument.
        const WString f = userFormula;
        SetUserFormula(f, Calculation::kAngleRadians);
        // A missing or unknown unit leaves radians.
        if (file->ReadInt(kFitTagAngleUnit, &v) == 0 &&
            (v == Calculation::kAngleDegrees || v == Calculation::kAngleRadians))
            angle = v;
        if (calculation) calculation->SetAngleUnit(angle);
    }
    // 5. Never more values than a model block holds; a fixed model keeps its own count.
    int most = kMaxParameters;
    if (model != kModelUserFormula && parameterCount < most) most = parameterCount;
    for (int k = 1; k <= most; ++k) {
        double value = 0.0;
        // The first missing start value ends the list, as the values are numbered from 1 without
        // gaps.
        if (file->ReadDouble(kFitTagStartValue, &value, k) != 0) break;
        FitParameter& p = parameters[k - 1];
        p.startValue = value;
        if (model == kModelUserFormula && calculation && p.variableIndex >= 0) {
            CalcVariableInfo var;
            if (calculation->GetVariable(p.variableIndex, &var) == 0) {
                var.number.value = value;
                calculation->SetVariable(p.variableIndex, &var);
            }
        }
        if (file->ReadBool(kFitTagManual, &b, k) == 0) {
            p.manual = b ? 1 : 0;
            // A manual value counts as its own result, so it is available before a fit has run.
            if (b) p.fittedValue = p.startValue;
        }
        if (file->ReadBool(kFitTagShown, &b, k) == 0) p.shown = b ? 1 : 0;
        parameterCount = k;
    }
    writtenCount = -1;
    // 6.
    if (model == kModelUserFormula) {
        // The formula is set a second time, now that the stored values are in its variables and
        // the angle unit is known.
        const WString f = userFormula;
        SetUserFormula(f, angle);
    }
    // 7.
    char16_t source[32] = {};
    if (file->ReadText(kFitTagSourceName, source, 32) == 0) {
        // Preset to 0, so a file without these tags looks the source up with key 0 and asks for no
        // run.
        int32_t key = 0;
        uint32_t run = 0;
        file->ReadLong(kFitTagSourceKey, &key);
        file->ReadHandle(kFitTagRun, &run);
        DataManager* dm = DataManager::Get();
        Publisher* publisher = dm ? dm->FindPublisher(key, WString(source)) : nullptr;
        // Done last, because subscribing starts a fit at once, and that needs the model, formula
        // and parameters in place. If the stored run is not found, SetInput takes the source's
        // first data set; if the source is not found, the input stays as it is.
        if (publisher) SetInput(publisher, run ? publisher->FindDataSet(run) : nullptr);
    }
    // 8.
    return file->GetFileError();
}
