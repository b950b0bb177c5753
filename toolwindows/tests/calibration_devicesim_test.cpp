// The calibration dialog on the plug-and-play source against devicesim: three force sensors of the
// two-point datasheet on one Voltvane; two points taken at two generator values, OK, and the sensor's
// calibration holds the references at those raw values; Cancel leaves the sensors as they were.
#include <cmath>

#include "dmui_test_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/testing.h"
#include "plindo_manager_fixture.h"
#include "testsupport/TypedNumbers.h"
#include "toolwindows/CommonCalDlg.h"

namespace {

namespace gui = platform::gui;

class DevicesimCalibration : public plindomanagertest::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        // The dialog's template comes from the English module itself.
        LanguageResources::Instance().SetSource(nullptr);
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        StartSimulator();
        manager_ = MakeManager(true);
        Control("plug 0 product=5 ports=3");
        for (int port = 0; port < 3; ++port) Generator(port, 1000);
        Service();
        Service();
        ASSERT_EQ(manager_->InterfaceCount(), 1);
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        ManagerFixture::TearDown();
    }
    // The raw counts the sensor on a port answers.
    void Generator(int port, int counts) {
        Control("sensor 0 " + std::to_string(port) + " image=" + Staged("Force.sds") +
                " size=2 values=const:" + std::to_string(counts));
    }
    void Run(std::function<void(CommonCalDlg&)> answer) {
        bool answered = false;
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            if (auto* dlg = dynamic_cast<CommonCalDlg*>(&d)) {
                answered = true;
                answer(*dlg);
            }
            if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
        });
        CommonCalDlg::RunCalibrationDialog();
        EXPECT_TRUE(answered);
    }
    // The calibrated force of a sensor read once now.
    double Force(int sensorKey) {
        SampleRecord s{};
        EXPECT_EQ(manager_->ReadValue(sensorKey * 65536 + 1, &s), 0);
        return s.values[0];
    }
};

TEST_F(DevicesimCalibration, PointsTakenAtTwoGeneratorValuesCalibrateTheForce) {
    int key = 0;
    double low = 0.0, high = 0.0;
    Run([&](CommonCalDlg& d) {
        ASSERT_EQ(d.SendDlgItemMessage(1043, gui::CB_GETCOUNT), 3);
        ASSERT_NE(d.currentEntry, nullptr);
        key = d.currentSetup->sourceKey;
        EXPECT_EQ(d.currentEntry->units.ToU16(), u"N");
        d.SendDlgItemMessage(1049, gui::BM_CLICK);  // two points (the sheet offers the slope only)
        // Sixteen readings per 500 ms of the clock.
        gui::testing::RunFor(CommonCalDlg::kTimerPeriod * 15);
        EXPECT_EQ(d.GetDlgItemText(1698), u"");
        gui::testing::RunFor(CommonCalDlg::kTimerPeriod);
        EXPECT_NE(d.GetDlgItemText(1698), u"");
        low = d.lastReading;
        d.SendDlgItemMessage(1704, gui::BM_CLICK);
        testsupport::TypeIntoField(d, 1700, u"0");
        Generator(0, 3000);
        gui::testing::RunFor(500);
        high = d.lastReading;
        EXPECT_GT(high, low);
        d.SendDlgItemMessage(1139, gui::BM_CLICK);
        testsupport::TypeIntoField(d, 1138, u"20");
        EXPECT_NE(d.GetDlgItemText(1140), u"");
        d.SendDlgItemMessage(gui::IDOK, gui::BM_CLICK);
        EXPECT_TRUE(d.IsEnded());
    });
    // The sensor's calibration now holds the references at the raw readings taken.
    ASSERT_NE(key, 0);
    std::unique_ptr<SensorSetupRecord> r(manager_->CreateSensorSetup(key));
    ASSERT_EQ(r->calibrations.size(), 1u);
    const std::vector<CalibrationPoint>& points = r->calibrations[0].points;
    EXPECT_EQ(points[0].raw, low);
    EXPECT_EQ(points[0].value, 0.0);
    EXPECT_EQ(points[1].raw, high);
    EXPECT_EQ(points[1].value, 20.0);
    // A reading at the generator's high value now gives the reference taken there.
    EXPECT_NEAR(Force(key), 20.0, 0.2);
}

TEST_F(DevicesimCalibration, CancelLeavesTheSensorsCalibrations) {
    std::unique_ptr<SensorSetupRecordList> list(dm_.NewCalibratableSensorList());
    ASSERT_EQ(list->size(), 3u);
    std::vector<double> before;
    for (SensorSetupRecord* r : *list) before.push_back(Force(r->sourceKey));
    Run([&](CommonCalDlg& d) {
        testsupport::TypeIntoField(d, 1700, u"3");
        testsupport::TypeIntoField(d, 1138, u"7");
        d.SendDlgItemMessage(1039, gui::BM_CLICK);
        gui::testing::RunFor(500);
        d.SendDlgItemMessage(1139, gui::BM_CLICK);
        gui::testing::RunFor(1000);
        d.SendDlgItemMessage(gui::IDCANCEL, gui::BM_CLICK);
    });
    for (size_t i = 0; i < list->size(); ++i) EXPECT_EQ(Force((*list)[i]->sourceKey), before[i]) << i;
}

}  // namespace
