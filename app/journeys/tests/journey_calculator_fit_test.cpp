// The calculator and the curve fit on a recorded run: a new calculation on the temperature gives twice its
// values; the curve-fit window's linear fit of the run gives the ramp's slope and intercept. A fit stays with
// its run: Experiment > Delete Last Run asks about that run by name and the fits made on it, takes them
// with it, and the next run (numbered as the deleted one) is fitted by nothing.
#include "app/MainFrame.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/curvefit/CurveFit.h"
#include "journey_fixture.h"
#include "platform/gui/controls.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/CurveFitWindow.h"
#include "toolwindows/OptionSheets.h"

namespace journeys {
namespace {

namespace gui = platform::gui;

constexpr uint32_t kPublisherTree = 1050;

class JourneyCalculatorFit : public Journey {};

TEST_F(JourneyCalculatorFit, ACalculationOnTheSensorAndALinearFitOfTheRamp) {
    Publisher* sensor = nullptr;
    DataStore* run = StartAndRecord(4000, 7, &sensor);
    ASSERT_NE(run, nullptr);
    const std::vector<double> samples = SamplesOf(run);
    const int dims = run->GetDimensionCount();
    ASSERT_GE(samples.size(), size_t(4 * dims));

    // Tools > Calculator: the window with a new calculation; the formula typed and accepted.
    ASSERT_TRUE(driver.Menu(cmd::kCalculator));
    gui::FrameWnd* calcFrame = driver.Frame()->ShowCalculator(false);
    ASSERT_NE(calcFrame, nullptr);
    EXPECT_TRUE(calcFrame->IsVisible());
    auto* calc = dynamic_cast<CalculatorView*>(calcFrame->GetActiveView());
    ASSERT_NE(calc, nullptr);
    ASSERT_NE(calc->current, nullptr);
    gui::Window* formula = calc->GetDlgItem(CalculatorView::kFormula);
    ASSERT_NE(formula, nullptr);
    formula->SetText(u"double = 2*[Temperature]");
    JourneyDriver::ClickControl(calc, CalculatorView::kAccept);
    driver.Pump();
    Calculation* doubled = calc->current;
    ASSERT_EQ(doubled->GetDataSetCount(), 1) << WString(gui::GetDlgItemText(calc, CalculatorView::kStatus)).ToUtf8();
    const std::vector<double> values = SamplesOf(doubled->GetDataSet(0));
    ASSERT_EQ(values.size(), samples.size());
    for (size_t i = 0; i < samples.size(); i += size_t(dims)) {
        EXPECT_NEAR(values[i], samples[i], 1e-9) << i;
        EXPECT_NEAR(values[i + 1], 2 * samples[i + 1], 1e-9) << i;
    }
    // Its column carries its name and the sensor's unit; renamed on the formula line, it keeps its data.
    EXPECT_EQ(WString(doubled->Dimension(1).name).ToUtf8(), "double");
    EXPECT_EQ(WString(doubled->Dimension(1).units).ToUtf8(), WString(sensor->Dimension(1).units).ToUtf8());
    std::u16string line = formula->GetText();
    ASSERT_EQ(line.find(u"double"), 0u);
    formula->SetText(u"twice" + line.substr(6));
    JourneyDriver::ClickControl(calc, CalculatorView::kAccept);
    driver.Pump();
    EXPECT_EQ(WString(doubled->Dimension(1).name).ToUtf8(), "twice");
    EXPECT_EQ(SamplesOf(doubled->GetDataSet(0)), values)
        << WString(gui::GetDlgItemText(calc, CalculatorView::kStatus)).ToUtf8();
    driver.SavePng(calcFrame, "journey_calculator_renamed");

    // Tools > Curve Fit: a new fit, the run chosen as its input, the linear model, Fit.
    ASSERT_TRUE(driver.Menu(cmd::kCurveFit));
    gui::FrameWnd* fitFrame = driver.Frame()->ShowCurveFit(false);
    ASSERT_NE(fitFrame, nullptr);
    auto* fits = dynamic_cast<CurveFitView*>(fitFrame->GetActiveView());
    ASSERT_NE(fits, nullptr);
    if (!fits->current) JourneyDriver::ClickControl(fits, CurveFitView::kNew);
    driver.Pump();
    ASSERT_NE(fits->current, nullptr);
    driver.OnDialog<PublisherListDlg>([sensor](PublisherListDlg& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kPublisherTree));
        ASSERT_NE(tree, nullptr);
        for (gui::HTREEITEM top = tree->GetRootItem(); top; top = tree->GetNextSiblingItem(top))
            if (tree->GetItemData(top) == reinterpret_cast<gui::LPARAM>(sensor))
                tree->SelectItem(tree->GetChildItem(top));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    JourneyDriver::ClickControl(fits, CurveFitView::kChooseInput);
    driver.Pump();
    ASSERT_TRUE(JourneyDriver::SelectLine(fits, CurveFitView::kModelList, u"Linear"));
    JourneyDriver::ClickControl(fits, CurveFitView::kFit);
    driver.Pump();
    CurveFit* fit = fits->current;
    ASSERT_EQ(fit->GetModel(), kModelLinear);
    ASSERT_GE(fit->GetParameterCount(), 2);
    // The ramp: the value climbs by one step each sample period.
    const double slope = (samples[dims + 1] - samples[1]) / (samples[dims] - samples[0]);
    const double intercept = samples[1] - slope * samples[0];
    EXPECT_NEAR(fit->Parameter(0).fittedValue, slope, 1e-6 * std::abs(slope) + 1e-9);
    EXPECT_NEAR(fit->Parameter(1).fittedValue, intercept, 1e-6 + 1e-6 * std::abs(intercept));
    EXPECT_LT(driver.DifferenceFromReference(fitFrame, "journey_curve_fit"), 0.03);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

TEST_F(JourneyCalculatorFit, DeletingAFittedRunTakesItsFitAndTheNextRunIsNotFitted) {
    Publisher* sensor = nullptr;
    DataStore* run = StartAndRecord(4000, 7, &sensor);
    ASSERT_NE(run, nullptr);
    const uint32_t runNumber = run->GetRunNumber();
    const std::u16string runName = run->GetName().ToU16();

    // Tools > Curve Fit: a new fit of the run.
    ASSERT_TRUE(driver.Menu(cmd::kCurveFit));
    gui::FrameWnd* fitFrame = driver.Frame()->ShowCurveFit(false);
    ASSERT_NE(fitFrame, nullptr);
    auto* fits = dynamic_cast<CurveFitView*>(fitFrame->GetActiveView());
    ASSERT_NE(fits, nullptr);
    if (!fits->current) JourneyDriver::ClickControl(fits, CurveFitView::kNew);
    driver.Pump();
    ASSERT_NE(fits->current, nullptr);
    driver.OnDialog<PublisherListDlg>([sensor](PublisherListDlg& d) {
        auto* tree = dynamic_cast<gui::TreeView*>(d.GetDlgItem(kPublisherTree));
        ASSERT_NE(tree, nullptr);
        for (gui::HTREEITEM top = tree->GetRootItem(); top; top = tree->GetNextSiblingItem(top))
            if (tree->GetItemData(top) == reinterpret_cast<gui::LPARAM>(sensor))
                tree->SelectItem(tree->GetChildItem(top));
        JourneyDriver::ClickControl(&d, gui::IDOK);
    });
    JourneyDriver::ClickControl(fits, CurveFitView::kChooseInput);
    driver.Pump();
    JourneyDriver::ClickControl(fits, CurveFitView::kFit);
    driver.Pump();
    CurveFit* fit = fits->current;
    ASSERT_EQ(fit->GetInputDataSet(), run);
    const std::u16string fitName(fit->Description().name);
    // The slope's unit is the data's: degrees per second.
    EXPECT_EQ(gui::GetDlgItemText(fits, CurveFitView::kRowName), u"Slope (\u00b0C/s)");

    // Experiment > Delete Last Run: the question names the run and the fit; OK.
    const size_t asked = driver.Messages().size();
    constexpr uint32_t kDeleteLastRun = 32837;
    ASSERT_TRUE(driver.Menu(kDeleteLastRun));
    driver.Pump();
    ASSERT_EQ(driver.Messages().size(), asked + 1);
    const ShownMessage& question = driver.Messages().back();
    EXPECT_EQ(question.text, u"Delete " + runName +
                                 u" from every measurement? The curve fits made on it are deleted with it: " + fitName +
                                 u".");
    EXPECT_EQ(question.answer, 1);
    EXPECT_EQ(sensor->FindDataSet(runNumber), nullptr);
    EXPECT_EQ(driver.Dm()->NextCurveFit(nullptr, SourceKey::Any), nullptr);
    EXPECT_EQ(fits->current, nullptr);

    // The next run takes the deleted one's number and no fit attaches to it.
    DataStore* next = RecordRun(sensor, 4000, 7);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetRunNumber(), runNumber);
    EXPECT_EQ(driver.Dm()->NextCurveFit(nullptr, SourceKey::Any), nullptr);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());
}

}  // namespace
}  // namespace journeys
