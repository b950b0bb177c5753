// The calibration dialog run modally and answered from the test: three temperature sensors of the
// classic source (their readings scripted in the test driver) calibrated by two points, alone and
// linked; the slope-only type; coinciding points; Cancel.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/WString.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "platform/gui/controls.h"
#include "testsupport/TypedNumbers.h"
#include "toolwindows/CommonCalDlg.h"
#include "toolwindows_fixture.h"

using namespace toolwindows_test;

namespace {

class CalibrationDialogTest : public ToolWindowsFixture {
protected:
    void SetUp() override {
        ToolWindowsFixture::SetUp();
        for (int c = 0; c < 3; ++c) {
            keys_[c] = Place(kTemperatureSensor, c);
            ASSERT_GT(keys_[c], 0);
        }
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        ToolWindowsFixture::TearDown();
    }
    CalibrationTransform* Calibration(int sensor) { return dm_.NextCalibration(nullptr, keys_[sensor]); }
    static std::pair<CalibrationTransform::Point, CalibrationTransform::Point> Points(CalibrationTransform* t) {
        CalibrationTransform::Point p[2]{};
        t->GetPoints(p);
        return {p[0], p[1]};
    }
    // Runs the dialog; `answer` acts on it once it is up.
    void Run(std::function<void(CommonCalDlg&)> answer) {
        bool answered = false;
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            if (auto* dlg = dynamic_cast<CommonCalDlg*>(&d)) {
                answered = true;
                answer(*dlg);
            }
            if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
        });
        EXPECT_EQ(CommonCalDlg::RunCalibrationDialog(), 1);
        EXPECT_TRUE(answered);
    }
    // Typed key by key, then the field left: the number is taken whole.
    static void Type(CommonCalDlg& d, uint32_t id, const char16_t* text) {
        ASSERT_TRUE(testsupport::TypeIntoField(d, id, text));
    }
    static void Click(CommonCalDlg& d, uint32_t id) { d.SendDlgItemMessage(id, gui::BM_CLICK); }

    int keys_[3] = {};
};

}  // namespace

TEST_F(CalibrationDialogTest, TwoPointsTakenLiveThenLinkedToTheOtherSensors) {
    const auto before = Points(Calibration(0));
    Run([&](CommonCalDlg& d) {
        EXPECT_EQ(d.SendDlgItemMessage(1043, gui::CB_GETCOUNT), 3);
        ASSERT_NE(d.currentEntry, nullptr);
        EXPECT_EQ(d.GetDlgItemText(1699), u"V");
        EXPECT_TRUE(d.timerRunning);
        // Sixteen readings every 500 ms make one average.
        ScriptText(u"Reading", u"1.5");
        gui::testing::RunFor(CommonCalDlg::kTimerPeriod * 15);
        EXPECT_EQ(d.GetDlgItemText(1698), u"");
        gui::testing::RunFor(CommonCalDlg::kTimerPeriod);
        EXPECT_EQ(d.lastReading, 1.5);
        EXPECT_EQ(d.GetDlgItemText(1698), u"1.5000");
        Click(d, 1704);
        Type(d, 1700, u"20");
        ScriptText(u"Reading", u"2.5");
        gui::testing::RunFor(500);
        Click(d, 1139);
        Type(d, 1138, u"70");
        EXPECT_EQ(d.currentEntry->points[0].raw, 1.5);
        EXPECT_EQ(d.currentEntry->points[1].raw, 2.5);
        EXPECT_EQ(d.GetDlgItemText(1140), u"0.020000");
        // The live value is the reference where the sensor reads a point's raw reading.
        gui::testing::RunFor(500);
        EXPECT_EQ(d.GetDlgItemText(1696), u"70.000");

        // Linked: the other two sensors take point 2 in turn ("2", "3"), then reading returns.
        Click(d, 1039);
        ScriptText(u"Reading", u"2.25");
        gui::testing::RunFor(500);
        Click(d, 1139);
        EXPECT_EQ(d.GetDlgItemText(1698), u"2");
        ASSERT_EQ(d.linkedEntries.size(), 2u);
        gui::testing::RunFor(500);
        EXPECT_EQ(d.GetDlgItemText(1698), u"3");
        gui::testing::RunFor(500);
        EXPECT_EQ(d.GetDlgItemText(1698), u"");
        EXPECT_EQ(d.sweepIndex, -1);
        for (SensorCalibrationDef* e : d.linkedEntries) {
            EXPECT_EQ(e->points[1].value, 70.0);
            EXPECT_EQ(e->points[1].raw, 2.25);
        }
        // Nothing reached the sensors yet.
        EXPECT_EQ(Points(Calibration(0)).first.x, before.first.x);
        Click(d, gui::IDOK);
        EXPECT_TRUE(d.IsEnded());
    });
    auto [p1, p2] = Points(Calibration(0));
    EXPECT_EQ(p1.x, 1.5);
    EXPECT_EQ(p1.y, 20.0);
    EXPECT_EQ(p2.x, 2.25);
    EXPECT_EQ(p2.y, 70.0);
    for (int s : {1, 2}) {
        EXPECT_EQ(Points(Calibration(s)).second.x, 2.25);
        EXPECT_EQ(Points(Calibration(s)).second.y, 70.0);
    }
}

TEST_F(CalibrationDialogTest, SlopeOnlyKeepsTheOffset) {
    Run([&](CommonCalDlg& d) {
        Type(d, 1700, u"0");
        Type(d, 1702, u"0.5");
        Type(d, 1138, u"10");
        Type(d, 1137, u"1.5");
        EXPECT_EQ(d.GetDlgItemText(1141), u"0.50000");
        Click(d, 1051);
        EXPECT_FALSE(d.GetDlgItem(1700)->IsEnabled());
        EXPECT_FALSE(d.GetDlgItem(1704)->IsEnabled());
        Type(d, 1138, u"50");
        Type(d, 1137, u"2.0");
        EXPECT_DOUBLE_EQ(d.LineOf(d.currentEntry).slope, 0.03);
        EXPECT_DOUBLE_EQ(d.LineOf(d.currentEntry).offset, 0.5);
        EXPECT_EQ(d.GetDlgItemText(1140), u"0.030000");
        EXPECT_EQ(d.GetDlgItemText(1702), u"0.50000");
        // Offset only: moving reading 1 moves reading 2 by the same amount.
        Click(d, 1050);
        Type(d, 1702, u"0.7");
        EXPECT_DOUBLE_EQ(d.currentEntry->points[1].raw, 2.2);
        EXPECT_EQ(d.GetDlgItemText(1137), u"2.2000");
        EXPECT_DOUBLE_EQ(d.LineOf(d.currentEntry).slope, 0.03);
    });
}

TEST_F(CalibrationDialogTest, CoincidingPointsRefuseOkAndCancelChangesNothing) {
    const auto before = Points(Calibration(0));
    Run([&](CommonCalDlg& d) {
        Type(d, 1700, u"5");
        Type(d, 1138, u"5");
        EXPECT_EQ(d.GetDlgItemText(1140), u"");
        EXPECT_EQ(d.GetDlgItemText(1141), u"");
        ui_.texts.clear();
        Click(d, gui::IDOK);
        EXPECT_FALSE(d.IsEnded());
        ASSERT_EQ(ui_.texts.size(), 1u);
        EXPECT_NE(ui_.texts[0].find(d.currentEntry->displayName.ToU16()), std::u16string::npos);
        Click(d, gui::IDCANCEL);
        EXPECT_TRUE(d.IsEnded());
    });
    const auto after = Points(Calibration(0));
    EXPECT_EQ(after.first.x, before.first.x);
    EXPECT_EQ(after.first.y, before.first.y);
    EXPECT_EQ(after.second.y, before.second.y);
}

TEST_F(CalibrationDialogTest, AFailedReadingStopsTheLiveValues) {
    Run([&](CommonCalDlg& d) {
        Script(u"ReadResult", 704);
        gui::testing::RunFor(100);
        EXPECT_FALSE(d.timerRunning);
        EXPECT_EQ(d.currentSetup->connected, 0);
        EXPECT_EQ(d.readEntry, nullptr);
        Script(u"ReadResult", 0);
        // Another sensor reads again.
        d.SendDlgItemMessage(1043, gui::CB_SETCURSEL, 1);
        d.SelectSensor(1);
        EXPECT_TRUE(d.timerRunning);
        // Its linked list skips the sensor that stopped answering.
        EXPECT_EQ(d.linkedEntries.size(), 1u);
    });
}

// The four point fields typed key by key: a number taken whole when the field is left (the line
// follows), anything else refused with a message naming the point, then again at OK, which keeps the
// dialog open with the text as typed and the point as it was.
TEST_F(CalibrationDialogTest, PointsTypedKeyByKeyAreTakenWholeOrRefused) {
    struct Case {
        uint32_t id;
        const char16_t* typed;
        bool taken;
        double value;
    } cases[] = {
        {1700, u"20", true, 20},   {1700, u"1,5", false, 0},   {1700, u"1e999", false, 0}, {1700, u"abc", false, 0},
        {1700, u"", false, 0},     {1702, u"-0", true, 0},     {1702, u"1,5", false, 0},   {1138, u"9e308", false, 0},
        {1138, u"-70", true, -70}, {1137, u"2.5.1", false, 0}, {1137, u"-", false, 0},
    };
    const std::pair<uint32_t, const char16_t*> names[] = {{1700, u"\"Point 1 reference\""},
                                                          {1702, u"\"Point 1 reading\""},
                                                          {1138, u"\"Point 2 reference\""},
                                                          {1137, u"\"Point 2 reading\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8() + " in " + std::to_string(c.id));
        std::u16string kept;
        bool ended = false;
        double point = 0, before = 0;
        const std::vector<std::u16string> messages = testsupport::DriveModal(
            [&] { CommonCalDlg::RunCalibrationDialog(); },
            [&](gui::Dialog& d) {
                auto& dlg = dynamic_cast<CommonCalDlg&>(d);
                ASSERT_NE(dlg.currentEntry, nullptr);
                CalibrationPoint& p = dlg.currentEntry->points[c.id == 1700 || c.id == 1702 ? 0 : 1];
                double& v = c.id == 1700 || c.id == 1138 ? p.value : p.raw;
                before = v;
                ASSERT_TRUE(testsupport::TypeIntoField(dlg, c.id, c.typed));
                point = v;
                if (!c.taken) {
                    Click(dlg, gui::IDOK);
                    ended = dlg.IsEnded();
                    kept = dlg.GetDlgItemText(c.id);
                }
                Click(dlg, gui::IDCANCEL);
            });
        EXPECT_EQ(point, c.taken ? c.value : before);
        if (c.taken) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        EXPECT_FALSE(ended);
        EXPECT_EQ(kept, c.typed);
        ASSERT_EQ(messages.size(), 2u);
        for (const auto& [id, name] : names)
            if (id == c.id) {
                EXPECT_NE(messages[0].find(name), std::u16string::npos) << WString(messages[0]).ToUtf8();
            }
    }
}
