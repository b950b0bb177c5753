// The set-up record of a placed sensor: periods and their units, the step tables, the edits with the
// change each passes on, and the one-line description.
#include <gtest/gtest.h>

#include "VeltrixTexts.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/store/SetupRecords.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"

namespace {

// A source that records the changes the data manager hands it.
class SetupChangeRecorder : public testsupport::TestSource {
public:
    SetupChangeRecorder() : TestSource(1001) {}
    // The record argument is ignored because the tests compare only the codes and their order; a
    // missing, extra or misplaced change makes the whole list differ.
    void SampleRateChanged(SensorSetupRecord*, int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

class SensorSetupTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::InstallLanguageModule(texts_, u"/nonexistent-setup-test/"); }
    // Runs before the fixture's members are destroyed, so recorder_ is no longer a source of dm_
    // when either of them goes.
    void TearDown() override { dm_.SetDataSources(nullptr, nullptr, nullptr); }
    // Attaches the recorder only when a test asks for it. Edits made before this call leave
    // nothing in codes, so a test takes the recorder before the edits it counts.
    SetupChangeRecorder* Recorder() {
        dm_.SetDataSources(nullptr, &recorder_, nullptr);
        return &recorder_;
    }

    testsupport::TextTable texts_;
    SetupChangeRecorder recorder_;
    DataManager dm_;
};

}  // namespace

TEST_F(SensorSetupTest, SensorSetupPeriodsUnitsAndSteps) {
    struct Case {
        double period;
        int unitClass;
        int rateIndex;
    };
    // The class borders are part of the rule: exactly 1 s still belongs to class 0, 60 s already
    // to class 2, and 3599 s stays there. Periods between steps also get an index: 0.003 s gives
    // 11, next to the 12 of 0.001 s, and 45 s gives 6, the last step of class 1.
    const Case cases[] = {
        {1.0, 0, 0},    {1.5, 1, 1},   {60.0, 2, 0}, {7200.0, 3, 2}, {0.003, 0, 11},
        {0.001, 0, 12}, {1e-7, 0, 24}, {90.0, 2, 1}, {3599.0, 2, 6}, {45.0, 1, 6},
    };
    for (const Case& c : cases) {
        SensorSetupRecord r;
        r.SetSamplePeriod(c.period);
        EXPECT_EQ(r.periodUnit, c.unitClass) << c.period;
        EXPECT_EQ(r.GetRateIndex(), c.rateIndex) << c.period;
    }
    SetupChangeRecorder* rec = Recorder();
    SensorSetupRecord r;
    // The shortest period caps the step table. Index 12 is the step of 0.001 s, so it becomes the
    // limit here, although the cases above reach index 24 for 1e-7 s.
    r.shortestPeriod = 0.001;
    r.SetSamplePeriod(0.5);
    EXPECT_EQ(r.GetRateIndexLimit(), 12);
    // Class 0 shows a rate, not a period: 1 / 0.5 s = 2.
    EXPECT_DOUBLE_EQ(r.GetDisplayValue(), 2.0);
    r.SetRateIndex(12);
    EXPECT_DOUBLE_EQ(r.period, 0.001);
    // Changing the class also picks a new period. It is 2 s rather than 1 s, because a period of 1
    // s would be sorted into class 0 when read back.
    r.SetRateUnitClass(1);
    EXPECT_DOUBLE_EQ(r.period, 2.0);
    EXPECT_EQ(r.GetRateIndexLimit(), 6);
    // A record rebuilt from 2 s keeps the class.
    SensorSetupRecord again;
    again.SetSamplePeriod(r.period);
    EXPECT_EQ(again.periodUnit, 1);
    r.SetRateUnitClass(3);
    EXPECT_DOUBLE_EQ(r.period, 3600.0);
    EXPECT_EQ(r.GetRateIndexLimit(), 4);
    r.SetRateIndex(3);
    EXPECT_DOUBLE_EQ(r.period, 10800.0);
    // Class 3 shows the period itself in hours: 10800 / 3600 = 3.
    EXPECT_EQ(r.GetDisplayValueInt(), 3);
    r.SetRateUnitClass(2);
    r.SetRateIndex(4);
    EXPECT_DOUBLE_EQ(r.period, 900.0);
    // Six codes for the three unit changes and the three index changes; the SetSamplePeriod calls,
    // on r and on again, add none.
    EXPECT_EQ(rec->codes, (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

TEST_F(SensorSetupTest, SensorSetupEditsSendTheirCodes) {
    SetupChangeRecorder* rec = Recorder();
    SensorSetupRecord r;
    r.gain = 1;
    r.SetGainIndex(2);
    EXPECT_EQ(r.gain, 100);
    EXPECT_EQ(r.GetGainIndex(), 2);
    // Toggle and command only where the sensor offers them; the toggle only when it changes.
    r.SetToggle(true);
    // With zeroAtStartOffered not yet set, neither this nor the toggle above leaves a code. The
    // same flag opens both, and of the two equal SetToggle calls after it only the first counts.
    r.SendCommand();
    r.zeroAtStartOffered = 1;
    r.SetToggle(true);
    r.SetToggle(true);
    r.SendCommand();
    EXPECT_EQ(r.zeroAtStart, 1);
    // Linear calibration: a preset within 0.0001, the custom choice starting at 0.25, then as typed.
    r.calibrationDistance = 0.07985;
    EXPECT_EQ(r.GetLinearCalIndex(), 0);
    // Choosing the custom entry from a preset ignores the 0.5 passed in and starts at 0.25. Only
    // the repeated call, with the custom choice already in force, takes the typed distance.
    r.SetLinearCalDistance(5, 0.5);
    EXPECT_DOUBLE_EQ(r.calibrationDistance, 0.25);
    r.SetLinearCalDistance(5, 0.5);
    EXPECT_DOUBLE_EQ(r.calibrationDistance, 0.5);
    // A preset index sets its own distance, so the 0.5 is ignored again.
    r.SetLinearCalDistance(3, 0.5);
    EXPECT_DOUBLE_EQ(r.calibrationDistance, 0.15);
    // The value 1000 shares index 2 with 4000 instead of being refused. Assigning the field
    // directly sends no code; only the setter below does.
    for (auto [divisions, index] : {std::pair{360, 0}, {1440, 1}, {4000, 2}, {1000, 2}}) {
        r.divisions = divisions;
        EXPECT_EQ(r.GetDivisionsIndex(), index) << divisions;
    }
    r.SetDivisionsPerRotation(1);
    EXPECT_EQ(r.divisions, 1440);
    // Constants: no constants answers 0 without a change; past the end answers the index.
    EXPECT_EQ(r.SetConstantValue(0, 1.0), 0);
    r.constants.push_back({WString(u"k"), 0, WString(u"Spring"), WString(u"N/m"), 2.0});
    EXPECT_EQ(r.SetConstantValue(3, 1.0), 3);
    EXPECT_EQ(r.SetConstantValue(0, 4.5), 0);
    EXPECT_EQ(r.constants[0].value, 4.5);
    r.SetSpeedOfSound(343.0);
    // In order: gain 2, toggle 10, command 11, three linear distances and the divisions all 4,
    // constant 5, speed of sound 3. The refused toggle, command and constant edits leave no entry.
    EXPECT_EQ(rec->codes, (std::vector<int>{2, 10, 11, 4, 4, 4, 4, 5, 3}));
}

// A setting changed through the record is a change of the experiment (a save is asked for); the command sent to
// the device is not.
TEST_F(SensorSetupTest, EverySettingEditedMarksTheExperimentModifiedAndTheDeviceCommandDoesNot) {
    SetupChangeRecorder* rec = Recorder();
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything; all
        // they work on arrives through the record.
        void (*edit)(SensorSetupRecord&);
        bool modifies;
    };
    const Case cases[] = {
        {"rate step", [](SensorSetupRecord& r) { r.SetRateIndex(2); }, true},
        {"rate unit", [](SensorSetupRecord& r) { r.SetRateUnitClass(1); }, true},
        {"gain", [](SensorSetupRecord& r) { r.SetGainIndex(1); }, true},
        {"zero at start", [](SensorSetupRecord& r) { r.SetToggle(true); }, true},
        {"speed of sound", [](SensorSetupRecord& r) { r.SetSpeedOfSound(340.0); }, true},
        {"linear scale", [](SensorSetupRecord& r) { r.SetLinearCalDistance(2, 0.0); }, true},
        {"divisions", [](SensorSetupRecord& r) { r.SetDivisionsPerRotation(2); }, true},
        {"constant", [](SensorSetupRecord& r) { r.SetConstantValue(0, 9.0); }, true},
        {"calibration points", [](SensorSetupRecord& r) { r.Changed(kSetupChangeCalibration); }, true},
        {"option chosen", [](SensorSetupRecord& r) { r.Changed(kSetupChangeChoice); }, true},
        {"command sent to the device", [](SensorSetupRecord& r) { r.SendCommand(); }, false},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps an earlier edit from turning a later one into no
        // change. The offered flag and the one constant are needed because the toggle, the command
        // and SetConstantValue(0, ...) would otherwise send nothing.
        SensorSetupRecord r;
        r.zeroAtStartOffered = 1;
        r.constants.push_back({WString(u"k"), 0, WString(u"Spring"), WString(u"N/m"), 2.0});
        // Both traces are wiped before the edit; a modified mark left by the case before would
        // make the device command look like a change.
        dm_.ClearModified();
        rec->codes.clear();
        c.edit(r);
        // The command must send its one code too, which shows that its unmodified experiment does
        // not come from an edit that did nothing.
        EXPECT_EQ(rec->codes.size(), 1u) << c.what;
        EXPECT_EQ(dm_.IsModified(), c.modifies) << c.what;
    }
}

TEST_F(SensorSetupTest, DescribeNamesTheRateAndGain) {
    SensorSetupRecord r;
    r.name = WString(u"Voltage");
    r.SetSamplePeriod(0.01);
    // The same text is passed to each call, so Describe has to replace what it holds rather than
    // append to it.
    WString text;
    r.Describe(text);
    EXPECT_EQ(text.ToU16(), u"Voltage\r\n100 Hz");
    r.highestGain = 100;
    r.gain = 10;
    r.Describe(text);
    EXPECT_EQ(text.ToU16(), u"Voltage\r\n100 Hz, gain 10");
    // A gain of 5 empties the whole second line, rate included, but the line break stays. With
    // setupType 4 below, the break goes as well.
    r.gain = 5;
    r.Describe(text);
    EXPECT_EQ(text.ToU16(), u"Voltage\r\n");
    r.setupType = 4;
    r.Describe(text);
    EXPECT_EQ(text.ToU16(), u"Voltage");
    r.setupType = 0;
    // Without a highest gain the gain is not looked at: it is still 5, yet the period is described
    // again, 120 s as 2 min.
    r.highestGain = 0;
    r.SetSamplePeriod(120.0);
    r.Describe(text);
    EXPECT_EQ(text.ToU16(), u"Voltage\r\n2 min");
}
