// The Calibrate Sensors dialog on simulated force sensors: the three calibration methods, points read from
// the live value, "all similar", what OK writes into the measurement and what the engine then reads, a
// sensor unplugged while the dialog is open, and points that define no line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fw/apps/sensors.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/platform/kernel.h"
#include "fw/ui/popup.h"
#include "sensors_fixture.h"

namespace fwtest {
namespace {

using fw::CalibrateSensorsDialog;

constexpr uint16_t kForce = 1;  // the force sensor's calibrated measurement; its raw one is 0

// The tests act on the open dialog through steps given to Calibrate, then compare the sensor's
// stored constants once the dialog has returned.
class FwCalibrateDialog : public SensorsTest {
protected:
    void SetUp() override {
        SensorsTest::SetUp();
        ShowBase();
    }
    // The stored points (calibrated, raw) of a measurement.
    static void SetPoints(fw::Sensor* s, uint16_t id, double cal1, double raw1, double cal2, double raw2) {
        fw::SensorMeasurement* m = s->FindMeasurement(id);
        ASSERT_NE(m, nullptr);
        // Each point is stored raw first and calibrated second, the reverse of the parameter
        // order. The points (0, 1.0) and (10, 3.0) become the constants 1, 0, 3, 10.
        m->constants[0] = float(raw1);
        m->constants[1] = float(cal1);
        m->constants[2] = float(raw2);
        m->constants[3] = float(cal2);
        // The constants are written past the sensor's own code, so what is derived from them has
        // to be recomputed before anything reads the measurement.
        s->RecomputeCalibration(true);
    }
    // Swaps the stored order back, so a result reads cal1, raw1, cal2, raw2. The constants are
    // floats, which is why expected values are cast to float before an exact comparison.
    static std::vector<float> Points(fw::Sensor* s, uint16_t id) {
        const fw::SensorMeasurement* m = s->FindMeasurement(id);
        return {m->constants[1], m->constants[0], m->constants[3], m->constants[2]};
    }
    // Valid only inside a step while the dialog is the current window, not under a message box and
    // not after the dialog has closed.
    static CalibrateSensorsDialog& Dialog() {
        auto* d = dynamic_cast<CalibrateSensorsDialog*>(fw::CurrentWindow());
        EXPECT_NE(d, nullptr);
        return *d;
    }
    // Sets a row's bound value as the form list does, then tells the dialog.
    template <class T>
    static void Set(CalibrateSensorsDialog& d, uint16_t id, T value) {
        // The row's target is untyped, so T has to be the exact type behind it: int32_t for the
        // choice rows, double for the point values. A missing row ends this helper but not the
        // step that called it.
        fw::FormItem* row = d.list->FindItem(id);
        ASSERT_NE(row, nullptr) << "row " << id;
        *static_cast<T*>(row->target) = value;
        // Writing through the target does not reach the dialog's own logic. This call does, and
        // the tests read the recomputed row directly after it.
        d.OnFormItemChanged(id);
    }
    // Lets half a second of the tick pass so that the next idle pass reads the sensor.
    static void Tick() { fw::Kernel().millisecondCounter += CalibrateSensorsDialog::kReadIntervalMs; }
    // Asks the manager instead of the dialog, which gives the tests a reading that does not depend
    // on the dialog's averaging.
    double Live(fw::Sensor* s, uint16_t id) {
        double v = 0;
        EXPECT_EQ(manager->ReadLiveValue(s, id, &v, false), 0);
        return v;
    }
    // The answer of the latest dialog run. The tests expect true after an accepted OK, and false
    // after Cancel, after an unplugged sensor and when there was nothing to calibrate.
    bool result = false;
    // Returns only when the dialog has ended, so steps may capture the caller's locals by
    // reference. The steps have to bring that end about, by a posted button or by taking the
    // sensor away.
    void Calibrate(std::vector<fw::Sensor*> sensors, fw::Sensor* initial, std::vector<std::function<void()>> steps) {
        RunModal([&] { result = fw::RunCalibrateSensorsDialog(sensors, initial); }, std::move(steps));
    }
};

TEST_F(FwCalibrateDialog, OnePointMethodsKeepTheInterceptOrTheSlope) {
    fw::Sensor* s = Plug(0, "Force");
    ASSERT_NE(s, nullptr);
    const struct {
        int32_t type;
        uint16_t row;  // the point value typed
        // The line is raw = intercept + slope * calibrated. The starting points (0, 1.0) and (10,
        // 3.0) give slope (3.0 - 1.0) / 10 = 0.2 and intercept 1.0; with raw 5.0 at 10 the slope
        // is (5.0 - 1.0) / 10 = 0.4.
        double cal1, raw1, cal2, raw2, slope, intercept;
    } cases[] = {
        // "1 Point Slope": raw 5.0 at 10 keeps the raw reading 1.0 at calibrated 0.
        {2, CalibrateSensorsDialog::kRowRaw2, 0, 1.0, 10, 5.0, 0.4, 1.0},
        // "1 Point Offset": a new point 1 at 20 with raw 6.0 keeps the slope 0.2.
        {3, CalibrateSensorsDialog::kRowRaw1, 20, 6.0, 10, 4.0, 0.2, 2.0},
    };
    for (const auto& c : cases) {
        // The OK of the previous case has changed the stored points, so each case starts again
        // from slope 0.2 and intercept 1.0.
        SetPoints(s, kForce, 0, 1.0, 10, 3.0);
        fw::CalibrationRow row;
        Calibrate({s}, s,
                  {[&] {
                       CalibrateSensorsDialog& d = Dialog();
                       // The method is chosen before a value is typed, because it decides which of
                       // the other values follow the typed one.
                       Set<int32_t>(d, CalibrateSensorsDialog::kRowType, c.type);
                       // The offset method needs both halves of its new point. With 20 and raw 6.0
                       // the intercept becomes 6.0 - 0.2 * 20 = 2.0, and the second point, still
                       // at 10, moves to raw 2.0 + 0.2 * 10 = 4.0.
                       if (c.type == 3) Set<double>(d, CalibrateSensorsDialog::kRowCal1, 20.0);
                       Set<double>(d, c.row, c.row == CalibrateSensorsDialog::kRowRaw2 ? 5.0 : 6.0);
                       // Copied while the dialog is open, since the row belongs to it and the
                       // comparisons come after it has closed.
                       row = *d.SelectedRow();
                   },
                   [] { Post(fw::kEventMenuCommand, fw::kButtonOk); }});
        EXPECT_TRUE(result);
        EXPECT_DOUBLE_EQ(row.cal1, c.cal1) << c.type;
        EXPECT_DOUBLE_EQ(row.raw1, c.raw1) << c.type;
        EXPECT_DOUBLE_EQ(row.cal2, c.cal2) << c.type;
        // This value, the slope and the intercept can be results of arithmetic and get a small
        // tolerance; the three above are typed or kept and have to match exactly.
        EXPECT_NEAR(row.raw2, c.raw2, 1e-12) << c.type;
        EXPECT_NEAR(row.slope, c.slope, 1e-12) << c.type;
        EXPECT_NEAR(row.intercept, c.intercept, 1e-12) << c.type;
        EXPECT_EQ(Points(s, kForce), (std::vector<float>{float(c.cal1), float(c.raw1), float(c.cal2), float(c.raw2)}));
    }
}

TEST_F(FwCalibrateDialog, ReadPointTakesTheLiveMeanAndOkChangesWhatTheEngineReads) {
    fw::Sensor* s = Plug(0, "Force", "const:3000");
    ASSERT_NE(s, nullptr);
    SetPoints(s, kForce, 0, 0.0, 10, 1.0);
    const double raw = Live(s, 0);
    // The first point has raw 0. A live value of 0 would put both points at the same raw value,
    // and they would define no line.
    ASSERT_NE(raw, 0.0);
    // Both flags start as the opposite of what is expected after OK, so the checks at the end show
    // that OK itself changed them.
    fw::App().experimentModified = false;
    fw::App().experimentUntitled = true;
    double average = 0;
    Calibrate({s}, nullptr,
              {[&] {
                   CalibrateSensorsDialog& d = Dialog();
                   EXPECT_EQ(d.menu->FindItem(CalibrateSensorsDialog::kReadPoint2)->text,
                             std::u16string(fw::GetUiText(fw::texts::kTextReadPt2)));
                   // Only the calibrated half is typed. Reading the point then supplies the raw
                   // half from the sensor, pairing 25 with the live mean.
                   Set<double>(d, CalibrateSensorsDialog::kRowCal2, 25.0);
                   // The clock moves at the end of this step, so the sensor is read and an average
                   // stands ready when the next step looks.
                   Tick();
               },
               [&] {
                   average = Dialog().liveAverage;
                   EXPECT_TRUE(Dialog().readoutShown);
                   Post(fw::kEventMenuCommand, CalibrateSensorsDialog::kReadPoint2);
               },
               [] { Post(fw::kEventMenuCommand, fw::kButtonOk); }});
    EXPECT_TRUE(result);
    // The simulated input is constant, so the mean of the readings equals the single value read
    // before the dialog opened.
    EXPECT_NEAR(average, raw, 1e-9);
    EXPECT_EQ(Points(s, kForce), (std::vector<float>{0, 0, 25, float(raw)}));
    EXPECT_NEAR(Live(s, kForce), 25.0, 1e-3) << "the measurement now reads 25 at this raw value";
    EXPECT_TRUE(fw::App().experimentModified);
    EXPECT_FALSE(fw::App().experimentUntitled);
}

TEST_F(FwCalibrateDialog, AllSimilarGivesEverySensorTheStandardAndItsOwnReading) {
    fw::Sensor* a = Plug(0, "Force", "const:2000");
    fw::Sensor* b = Plug(1, "Force", "const:4000");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SetPoints(a, kForce, 0, 0.0, 10, 1.0);
    SetPoints(b, kForce, 0, 0.0, 10, 1.0);
    const double rawA = Live(a, 0), rawB = Live(b, 0);
    // The two raw values have to differ; otherwise one sensor's reading given to both would go
    // unnoticed.
    ASSERT_NE(rawA, rawB);
    Calibrate({a, b}, a,
              {[&] {
                   CalibrateSensorsDialog& d = Dialog();
                   ASSERT_EQ(d.groups.size(), 2u);
                   // Switched on before the standard is typed, so that the 50.0 typed once counts
                   // for both sensors while each keeps its own raw reading.
                   Set<int32_t>(d, CalibrateSensorsDialog::kRowSimilar, 1);
                   Set<double>(d, CalibrateSensorsDialog::kRowCal2, 50.0);
                   Tick();
               },
               [] { Post(fw::kEventMenuCommand, CalibrateSensorsDialog::kReadPoint2); },
               [] { Post(fw::kEventMenuCommand, fw::kButtonOk); }});
    EXPECT_TRUE(result);
    EXPECT_EQ(Points(a, kForce), (std::vector<float>{0, 0, 50, float(rawA)}));
    EXPECT_EQ(Points(b, kForce), (std::vector<float>{0, 0, 50, float(rawB)}));
}

TEST_F(FwCalibrateDialog, UnpluggingASensorEndsTheDialogWithoutChange) {
    // Kept detached in a saved experiment; in an untitled one the manager deletes it at once.
    for (const bool untitled : {false, true}) {
        fw::Sensor* s = Plug(0, "Force");
        ASSERT_NE(s, nullptr);
        SetPoints(s, kForce, 0, 0.0, 10, 1.0);
        fw::App().experimentUntitled = untitled;
        Calibrate({s}, s, {[&] {
                      // Typed but never confirmed with OK, so 99 must not appear in the stored
                      // points afterwards.
                      Set<double>(Dialog(), CalibrateSensorsDialog::kRowCal2, 99.0);
                      Tick();
                      device_->SetSensor(0, devicesim::SensorModel{}, false);
                      // The poll is what notices the empty port. It runs inside the dialog's modal
                      // loop, and since no button is posted, the dialog has to end by itself.
                      manager->Poll();
                  }});
        EXPECT_FALSE(result);
        if (untitled) {
            // Looked up by id and not through s, because the sensor s pointed to is expected to be
            // deleted in this case.
            EXPECT_EQ(manager->FindSensorById(124), nullptr);
        } else {
            ASSERT_EQ(manager->FindSensorById(124), s);
            EXPECT_EQ(Points(s, kForce), (std::vector<float>{0, 0, 10, 1}));
            // The detached sensor is taken out so that the untitled round starts without it.
            manager->RemoveSensor(s);
        }
    }
}

TEST_F(FwCalibrateDialog, AnAdapterWithTwoCalibratedMeasurementsOpensOnItsSecond) {
    // Plugged in first so that the adapter's group is not the first one; a dialog that ignored the
    // initial sensor would open on group 0.
    fw::Sensor* force = Plug(0, "Force");
    fw::Sensor* adapter = Plug(1, "AnalogAdapter");
    ASSERT_NE(force, nullptr);
    ASSERT_NE(adapter, nullptr);
    // Two of the adapter's measurements calibrated by two points, as a classic sensor behind it may have.
    int made = 0;
    for (fw::SensorMeasurement* m = adapter->measurements; m && made < 2; m = m->next)
        if (m->sourceCount > 0) {
            m->dataType = 7;
            ++made;
        }
    // With fewer than two measurements that have sources, measurement 2 is given the same type so
    // that there is a second one to open on.
    if (made < 2) adapter->FindMeasurement(2)->dataType = 7;
    // Neither -1 is an expected index, so a step that never ran cannot pass the checks.
    int32_t group = -1, row = -1;
    Calibrate({force, adapter}, adapter, {[&] {
                  group = Dialog().selectedGroup;
                  row = Dialog().selectedRow;
                  Post(fw::kEventMenuCommand, fw::kButtonCancel);
              }});
    // Both indexes count from 0: the force sensor is group 0 and the adapter group 1, and row 1 is
    // the second of its measurements.
    EXPECT_EQ(group, 1);
    EXPECT_EQ(row, 1);
}

TEST_F(FwCalibrateDialog, EqualPointsAreRefusedAndTheOldOnesKept) {
    fw::Sensor* s = Plug(0, "Force");
    ASSERT_NE(s, nullptr);
    SetPoints(s, kForce, 0, 0.0, 10, 1.0);
    const struct {
        uint16_t row;
        // Against the stored points (0, 0.0) and (10, 1.0), cal2 = 0 leaves no calibrated distance
        // to divide by, and raw2 = 0 gives slope 0, from which no calibrated value can be computed
        // back.
        double value;
    } cases[] = {{CalibrateSensorsDialog::kRowCal2, 0.0}, {CalibrateSensorsDialog::kRowRaw2, 0.0}};
    for (const auto& c : cases) {
        // Both flags start as the opposite of the expected result, so a step that did not run
        // shows up as a failure.
        bool messaged = false;
        bool defined = true;
        Calibrate({s}, s,
                  {[&] {
                       Set<double>(Dialog(), c.row, c.value);
                       defined = Dialog().SelectedRow()->Defined();
                       EXPECT_TRUE(std::isfinite(Dialog().SelectedRow()->slope));
                       Tick();
                   },
                   [&] {
                       // The readout has no calibrated value to show for points that define no line.
                       if (c.row == CalibrateSensorsDialog::kRowCal2) {
                           EXPECT_TRUE(Golden("calibrate", "equal_points"));
                       }
                       Post(fw::kEventMenuCommand, fw::kButtonOk);
                   },
                   [&] {
                       messaged = dynamic_cast<fw::MessagePopup*>(fw::CurrentWindow()) != nullptr;
                       // This OK answers the message box, not the dialog below it.
                       Post(fw::kEventMenuCommand, fw::kButtonOk);
                   }});
        EXPECT_FALSE(defined);
        EXPECT_TRUE(messaged) << "a message names the refused measurement";
        EXPECT_EQ(Points(s, kForce), (std::vector<float>{0, 0, 10, 1})) << c.row;
        EXPECT_TRUE(std::isfinite(s->FindMeasurement(kForce)->calScale));
    }
}

// A sensor without a two-point calibration (the temperature probe's are fixed lines): no empty form, a box
// saying why, naming the selected sensor; beside a sensor that has one the dialog opens as usual.
TEST_F(FwCalibrateDialog, NothingToCalibrateIsSaidInsteadOfAnEmptyForm) {
    fw::Sensor* probe = Plug(0, "Temperature");
    ASSERT_NE(probe, nullptr);
    // An empty name would reduce the expected sentence to its fixed part, and the check would no
    // longer show that the sensor is named.
    ASSERT_FALSE(probe->name.IsEmpty());
    const std::u16string named = std::u16string(probe->name.View()) + u" has no measurement that can be calibrated.";
    struct Case {
        bool withForce;
        bool initial;
        std::u16string said;  // empty: the dialog opens
    };
    // The case with a force sensor comes last, because a sensor plugged in here stays plugged in
    // for the rounds after it.
    for (const Case& c : {Case{false, true, named},
                          Case{false, false,
                               u"No sensor has a measurement that can be "
                               u"calibrated."},
                          Case{true, true, u""}}) {
        std::vector<fw::Sensor*> sensors{probe};
        if (c.withForce) {
            fw::Sensor* force = Plug(1, "Force");
            ASSERT_NE(force, nullptr);
            sensors.push_back(force);
        }
        std::u16string said;
        bool dialog = false;
        Calibrate(sensors, c.initial ? probe : nullptr, {[&] {
                      if (auto* m = dynamic_cast<fw::MessagePopup*>(fw::CurrentWindow())) said = m->message.c_str();
                      dialog = dynamic_cast<CalibrateSensorsDialog*>(fw::CurrentWindow()) != nullptr;
                      // One step serves both outcomes: the dialog is left with Cancel, a message
                      // with OK. The result is therefore false in all three cases.
                      Post(fw::kEventMenuCommand, dialog ? fw::kButtonCancel : fw::kButtonOk);
                  }});
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(dialog, c.said.empty());
        EXPECT_FALSE(result);
    }
}

}  // namespace
}  // namespace fwtest
