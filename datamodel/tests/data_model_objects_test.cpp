// The data model's maker of table objects, through the data manager's tables: what a new object
// looks like, and that deleting it takes its publisher out of the publisher table.
#include <gtest/gtest.h>

#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/store/DataStore.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/ScriptedUi.h"
#include "VeltrixTexts.h"

namespace {

class DataModelObjectsTest : public ::testing::Test {
protected:
    void SetUp() override { dm.SetObjects(&objects); }
    DataModelObjects objects;
    DataManager dm;
};

TEST_F(DataModelObjectsTest, CalculationsAreRegisteredAndLeaveTheTableWhenDeleted) {
    Calculation* localized = nullptr;
    Calculation* plain = nullptr;
    ASSERT_EQ(dm.NewCalculation(&localized, 1), 0);
    ASSERT_EQ(dm.NewCalculation(&plain, 0), 0);
    EXPECT_TRUE(localized->IsLocalized());
    EXPECT_FALSE(plain->IsLocalized());
    EXPECT_EQ(dm.CountPublishers(false), 2);
    EXPECT_EQ(objects.CalculationPublisher(plain), static_cast<Publisher*>(plain));
    ASSERT_EQ(dm.DeleteCalculation(plain), 0);
    EXPECT_EQ(dm.CountPublishers(false), 1);
    EXPECT_EQ(dm.NextCalculation(nullptr, SourceKey::Any), localized);
}

TEST_F(DataModelObjectsTest, ConstantsStartEmptyAndAreFoundByName) {
    CalculatorConstant* c = nullptr;
    ASSERT_EQ(dm.NewConstant(&c), 0);
    EXPECT_EQ(c->GetSourceKey(), 0);
    EXPECT_EQ(c->GetVariableName()[0], 0);
    EXPECT_EQ(c->description.enabled, 1);
    EXPECT_EQ(c->GetFormat().GetDigits(), 0);
    c->SetVariableName(u"g");
    c->SetSourceKey(1001);
    EXPECT_EQ(dm.FindConstant(1001, WString(u"g")), c);
    EXPECT_EQ(dm.FindConstant(1002, WString(u"g")), nullptr);
    EXPECT_EQ(dm.DeleteConstant(c), 0);
    EXPECT_EQ(dm.FindConstant(SourceKey::Any, WString(u"g")), nullptr);
}

TEST_F(DataModelObjectsTest, CalibrationsAreNamedAndEnabled) {
    CalibrationTransform* c = nullptr;
    ASSERT_EQ(dm.NewCalibration(&c), 0);
    EXPECT_EQ(std::u16string(c->Description().name), u"Calibration");
    EXPECT_EQ(c->IsEnabled(), 1);
    EXPECT_EQ(dm.CountPublishers(false), 1);
    EXPECT_EQ(dm.DeleteCalibration(c), 0);
    EXPECT_EQ(dm.CountPublishers(false), 0);
}

TEST_F(DataModelObjectsTest, CurveFitsPublishTheirCurveAndLeaveWithIt) {
    CurveFit* fit = nullptr;
    ASSERT_EQ(dm.NewCurveFit(&fit), 0);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(objects.CurveFitPublisher(fit), static_cast<Publisher*>(fit));
    EXPECT_EQ(dm.CountPublishers(false), 1);
    EXPECT_EQ(dm.DeleteCurveFit(fit), 0);
    EXPECT_EQ(dm.CountPublishers(false), 0);
}

// A fit belongs to the data it was made on: deleting that run names the run and its fits, deletes them
// with it, and the run recorded next (numbered as the deleted one) has no fit attached.
TEST_F(DataModelObjectsTest, DeletingARunNamesItAndTakesTheFitsMadeOnIt) {
    testsupport::TextTable texts;
    testsupport::InstallLanguageModule(texts, u"/nonexistent-run-fits-test/");
    testsupport::ScriptedUi ui;
    SetUiServices(&ui);
    auto* temperature = new DataPublisher();
    ASSERT_EQ(temperature->Register(), 0);
    temperature->SetDimensionCount(2);
    temperature->Activate();
    auto record = [&](int n) {
        int run = 0;
        ASSERT_EQ(dm.NewRun(&run, WString(), WString()), 0);
        DataStore* ds = nullptr;
        ASSERT_EQ(temperature->BeginDataSet(uint32_t(run), &ds, nullptr), 0);
        for (int i = 0; i < n; ++i) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = 0.5 * i;
            s.values[1] = 20.0 + run * i;
            ASSERT_EQ(temperature->AddDataPoint(&s), 0);
        }
    };
    for (int run = 1; run <= 3; ++run) record(11);
    auto fitOn = [&](uint32_t run, const char16_t* name) {
        CurveFit* fit = nullptr;
        EXPECT_EQ(dm.NewCurveFit(&fit), 0);
        fit->SetName(WString(name));
        EXPECT_EQ(fit->SetInput(temperature, temperature->FindDataSet(run)), 0);
        return fit;
    };
    fitOn(3, u"Fit 1");
    fitOn(3, u"Fit 2");
    CurveFit* other = fitOn(2, u"Fit 3");
    ASSERT_NEAR(other->Parameter(0).fittedValue, 2.0 / 0.5, 1e-9);

    ui.answers = {2};  // no: nothing goes
    dm.DeleteLastRun();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text.ToU16(),
              u"Delete Run 3 from every measurement? The curve fits made on it are deleted with it: Fit 1, Fit 2.");
    EXPECT_NE(temperature->FindDataSet(3), nullptr);
    EXPECT_EQ(dm.CountPublishers(false), 4);

    ui.answers = {1};
    dm.DeleteLastRun();
    EXPECT_EQ(temperature->FindDataSet(3), nullptr);
    EXPECT_EQ(dm.NextCurveFit(nullptr, SourceKey::Any), other);
    EXPECT_EQ(dm.NextCurveFit(other, SourceKey::Any), nullptr);

    // The next run is Run 3 again; the fit left is still on Run 2 and nothing fits the new run.
    ASSERT_EQ(dm.BeginRunDataSets(0), 0);
    EXPECT_EQ(dm.GetLastRunNumber(), 3u);
    EXPECT_NE(temperature->FindDataSet(3), nullptr);
    EXPECT_EQ(other->GetInputDataSet(), temperature->FindDataSet(2));
    EXPECT_NEAR(other->Parameter(0).fittedValue, 4.0, 1e-9);

    // One measurement's run, chosen in the experiment tree: the question names that run.
    ui.answers = {2};
    dm.DeleteRun(temperature, 1, true);
    EXPECT_EQ(ui.shown.back().text.ToU16(), u"Delete Run 1 of the measurement?");
    dm.CloseExperiment(false, false, false);
    SetUiServices(nullptr);
}

}  // namespace
