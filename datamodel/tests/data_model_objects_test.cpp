// The data model's maker of table objects, through the data manager's tables: what a new object
// looks like, and that deleting it takes its publisher out of the publisher table.
#include <gtest/gtest.h>

#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"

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

}  // namespace
