// The Meter display's tool bar and its commands: statistics and their selectors, the readout button and
// the options menu that follows it, and the degree circle chosen from the bar.
#include <algorithm>
#include <cmath>
#include <limits>

#include "meter_test_support.h"

namespace meter_test {
namespace {

class MeterCommands : public MeterFixture {
protected:
    std::vector<int> Keys() const {
        std::vector<int> keys;
        for (const auto& b : services.buttons) keys.push_back(b.record.key);
        return keys;
    }
    bool Offers(int key, int id) const {
        const std::vector<int> ids = Entries(key);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    std::vector<int> Entries(int key) const {
        std::vector<int> ids;
        for (const auto& [k, e] : services.menuItems)
            if (k == key) ids.push_back(e.itemId);
        return ids;
    }
    Source a{u"Thermometer", kTime, kTemperature, {{0, 1}, {1, 5}, {2, 3}}};
    Source b{u"Barometer", kTime, kPressure, {{0, 2}, {1, 4}}};
};

TEST_F(MeterCommands, StatisticSelectorsTurnTheModeOnAndOff) {
    meter->buttonStatistics = 1;
    services.ClearToolBar();
    meter->BuildToolBar();
    EXPECT_EQ(Keys(), (std::vector<int>{10, 12, 16, 17}));
    EXPECT_EQ(Entries(12), (std::vector<int>{1200, 1201, 1202, 1203, 1206, 1207}));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    MeterInput &in0 = meter->inputs[0], &in1 = meter->inputs[1];
    // The button alone: statistics on with the maximum, for every input (one statistic for all).
    meter->ToolBarCommand(12, 0);
    EXPECT_EQ(meter->statisticsMode, 1);
    EXPECT_EQ(in1.SelectedStatistic(), MeterStatistic::Maximum);
    EXPECT_EQ(in0.SelectedStatistic(), MeterStatistic::Maximum);
    EXPECT_EQ(services.buttonStates[12], 1);
    EXPECT_EQ((services.menuChecks[{12, 1201}]), 1);
    EXPECT_EQ(in1.statLabel.ToUtf8(), "Maximum");
    meter->ToolBarCommand(12, 0);
    EXPECT_EQ(meter->statisticsMode, 0);
    // A selector chosen twice: on (the others cleared), then off with the mode.
    const struct {
        int command, mode, selected;
    } steps[] = {{1200, 1, MeterStatistic::Minimum},
                 {1202, 1, MeterStatistic::Mean},
                 {1202, 0, -1},
                 {1203, 1, MeterStatistic::Deviation},
                 {1206, 0, -1}};
    for (auto s : steps) {
        meter->ToolBarCommand(s.command, 0);
        EXPECT_EQ(meter->statisticsMode, s.mode) << s.command;
        EXPECT_EQ(in1.SelectedStatistic(), s.selected) << s.command;
        EXPECT_EQ(in0.SelectedStatistic(), s.selected) << s.command;
    }
    // Not for all: the other input keeps its own.
    meter->ToolBarCommand(1207, 0);
    EXPECT_EQ(meter->statisticForAll, 0);
    meter->ToolBarCommand(1200, 0);
    EXPECT_EQ(in1.SelectedStatistic(), MeterStatistic::Minimum);
    EXPECT_EQ(in0.SelectedStatistic(), -1);
    // The needle of input 1 shows the minimum of its data.
    PaintAll();
    WString text;
    EXPECT_DOUBLE_EQ(meter->StatisticValue(in1, 1, text), 2);
    EXPECT_TRUE(Save("meter_statistic.png"));
}

// A statistic is of the values a measurement has; without any value the readout is the dashes and the
// needle rests as for a sample without a number.
TEST_F(MeterCommands, AStatisticIsOfTheValuesTheMeasurementHas) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    Source half{u"Half", kTime, kPressure, {{0, 2}, {1, none}, {2, 5}}};
    Source blank{u"Blank", kTime, kPressure, {{0, none}, {1, none}}};
    ASSERT_EQ(Add(half), 0);
    ASSERT_EQ(Add(blank), 1);
    meter->ToolBarCommand(1202, 0);  // the mean, for every input
    ASSERT_EQ(meter->statisticsMode, 1);
    WString text, dashes;
    EXPECT_DOUBLE_EQ(meter->StatisticValue(meter->inputs[0], 1, text), 3.5);
    EXPECT_TRUE(std::isnan(meter->StatisticValue(meter->inputs[1], 1, text)));
    meter->DashText(meter->inputs[1], 1, dashes);
    EXPECT_EQ(text.ToU16(), dashes.ToU16());
    PaintAll();
    EXPECT_TRUE(Save("meter_statistic_without_values.png"));
}

TEST_F(MeterCommands, TheReadoutButtonRebuildsTheBarWithTheDigitsEntries) {
    meter->buttonReadout = 1;
    services.ClearToolBar();
    meter->BuildToolBar();
    ASSERT_EQ(Add(a), 0);
    EXPECT_EQ(Keys(), (std::vector<int>{10, 11, 16, 17}));
    EXPECT_FALSE(Offers(17, 1703));
    log.clear();
    meter->ToolBarCommand(11, 0);
    EXPECT_EQ(meter->inputs[0].options.showReadout, 1);
    EXPECT_EQ(Count("svc:ClearToolBar"), 1);
    const std::vector<int> options = Entries(17);
    EXPECT_EQ(options, (std::vector<int>{1701, -1, 1703, 1704, 1705, 1706, 1707, 1708, 1709, 1710, 1711, 2000}));
    EXPECT_EQ(services.buttonStates[11], 1);
    meter->ToolBarCommand(11, 0);
    EXPECT_EQ(meter->inputs[0].options.showReadout, 0);
    EXPECT_FALSE(Offers(17, 1703));
}

TEST_F(MeterCommands, TheDegreeCircleRunsFrom0To360ForEveryInput) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    meter->inputs[0].scales[1].low = -5, meter->inputs[0].scales[1].high = 7;
    meter->ToolBarCommand(1709, 0);
    for (int k = 0; k < 2; ++k) {
        const MeterInput& in = meter->inputs[k];
        EXPECT_EQ(in.options.dialStyle, DialStyle::DegreeCircle) << k;
        EXPECT_EQ(in.scales[1].low, 0) << k;
        EXPECT_EQ(in.scales[1].high, 360) << k;
        // Needle and numbers agree: 90 lies a quarter turn from 0.
        EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(0, in, 1), 360);
        EXPECT_DOUBLE_EQ(MeterDisplay::ValueToAngle(90, in, 1), 270);
    }
    EXPECT_EQ((services.menuChecks[{17, 1709}]), 1);
}

}  // namespace
}  // namespace meter_test
