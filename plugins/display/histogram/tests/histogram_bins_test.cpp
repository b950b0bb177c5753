// The histogram's bins: origins, growth, the limits of 1001 bins, live counting, counting again from the
// stored samples, and the inputs that own the bins.
#include <algorithm>
#include <cmath>
#include <limits>

#include "histogram_test_support.h"

namespace histogram_test {
namespace {

namespace ht = histogram_texts;
using HistogramBins = HistogramFixture;

TEST_F(HistogramBins, FirstValuesPlaceTheOriginAndGrowTheBinsDownwards) {
    struct Case {
        double first;
        bool wholeNumbers;
        double origin;  // after the first value was counted
        int lastBin;
        int bin;
    } cases[] = {
        {3.7, false, 2.5, 1, 1},  // trunc(3.7) - 0.5; 3.7 lies in [3.5, 4.5)
        {3.7, true, 3.0, 0, 0},
        {-0.3, true, -1.0, 1, 0},  // origin 0 by trunc, then one bin grown below for the value itself
        {2.5, false, 1.5, 1, 1},   // on a lower edge: that bin
    };
    for (const Case& c : cases) {
        HistogramInput in;
        in.binWidth = 1;
        in.settings.wholeNumberBins = c.wholeNumbers;
        HistogramDisplay::EmptyBins(in);
        HistogramDisplay::PlaceOrigin(in, c.first);
        EXPECT_EQ(histogram->FindBin(in, c.first), c.bin) << c.first;
        EXPECT_DOUBLE_EQ(in.binOrigin, c.origin) << c.first;
        EXPECT_EQ(in.lastBin, c.lastBin) << c.first;
    }
    HistogramInput in;
    in.binOrigin = 4, in.binWidth = 0.5;
    EXPECT_EQ(histogram->FindBin(in, 4.0), 0);  // exactly at the origin
}

TEST_F(HistogramBins, BinsBeyondTheThousandAndFirstCountAtTheEndsWithOneWarningPerRun) {
    HistogramInput& in = histogram->inputs[0];
    in.binOrigin = 0, in.binWidth = 1, in.lastBin = 989;
    in.binCounts[0] = 7;
    EXPECT_EQ(histogram->FindBin(in, -10.5), 0);  // 11 bins below: refused
    EXPECT_EQ(in.lastBin, 989);
    EXPECT_DOUBLE_EQ(in.binOrigin, 0);
    EXPECT_EQ(Messages(ht::kTextBinOverflow), 1);
    EXPECT_EQ(histogram->FindBin(in, -9.5), 0);  // 10 bins below: accepted
    EXPECT_EQ(in.lastBin, 999);
    EXPECT_DOUBLE_EQ(in.binOrigin, -10);
    EXPECT_DOUBLE_EQ(in.binCounts[10], 7);
    EXPECT_EQ(histogram->FindBin(in, 990.5), kTopBin);  // index 1000: the last bin in use grows to it
    EXPECT_EQ(in.lastBin, kTopBin);
    EXPECT_EQ(histogram->FindBin(in, 2000), kTopBin);  // beyond: shown in the last bin in use
    EXPECT_EQ(Messages(ht::kTextBinOverflow), 1);      // once per run
    histogram->SetRunState(1);
    EXPECT_EQ(histogram->FindBin(in, 5000), kTopBin);
    EXPECT_EQ(Messages(ht::kTextBinOverflow), 2);
}

TEST_F(HistogramBins, ValuesThatAreNoNumbersOrLieFarAwayNeverLeaveTheBins) {
    Source s(u"Probe", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    HistogramInput& in = histogram->inputs[0];
    in.binWidth = 1;
    HistogramDisplay::EmptyBins(in);
    histogram->SetRunState(1);
    const double inf = std::numeric_limits<double>::infinity();
    ASSERT_EQ(Receive(0, std::nan(""), 0), 0);
    EXPECT_FALSE(in.hasBins);  // not counted, the origin not placed from it
    ASSERT_EQ(Receive(0, inf, 1), 0);
    EXPECT_EQ(HistogramDisplay::BinCount(in, in.lastBin), 1);  // shown in the last bin in use
    ASSERT_EQ(Receive(0, 3.7, 2), 0);
    ASSERT_EQ(Receive(0, 1e300, 3), 0);
    ASSERT_EQ(Receive(0, -1e300, 4), 0);
    ASSERT_EQ(Receive(0, -inf, 5), 0);
    EXPECT_EQ(in.farAbove, 2);
    EXPECT_EQ(in.farBelow, 2);
    EXPECT_LE(in.lastBin, kTopBin);
    EXPECT_GE(HistogramDisplay::BinCount(in, 0), 2);
    EXPECT_GE(HistogramDisplay::BinCount(in, in.lastBin), 2);
    double total = 0;
    for (int i = 0; i <= in.lastBin; ++i) total += HistogramDisplay::BinCount(in, i);
    EXPECT_EQ(total, 5);
    // The axes follow the bars that show the far values, never the values themselves.
    EXPECT_TRUE(std::isfinite(in.xMin) && std::isfinite(in.xMax) && in.xMax - in.xMin < 1e4);
    // An id outside the inputs in use is answered -1 and changes nothing.
    EXPECT_EQ(Receive(1, 3.7, 6), -1);
    EXPECT_EQ(Receive(-1, 3.7, 6), -1);
    EXPECT_EQ(in.sampleCount, 6);
}

TEST_F(HistogramBins, LiveValuesGrowTheBinsAroundTheFirst) {
    Source s(u"Probe", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    HistogramInput& in = histogram->inputs[0];
    in.binWidth = 1;
    HistogramDisplay::EmptyBins(in);
    // Stopped: live samples are ignored.
    ASSERT_EQ(Receive(0, 3.7, 0), 0);
    EXPECT_FALSE(in.hasBins);
    histogram->SetRunState(1);
    for (double v : {3.7, 4.2, -0.3}) ASSERT_EQ(Receive(0, v, 0), 0);
    EXPECT_DOUBLE_EQ(in.binOrigin, -0.5);
    EXPECT_EQ(in.lastBin, 4);
    EXPECT_EQ(std::vector<double>(in.binCounts, in.binCounts + 5), (std::vector<double>{1, 0, 0, 0, 2}));
    // Waiting for the start condition: nothing is counted.
    histogram->SetRunState(2);
    ASSERT_EQ(Receive(0, 1.2, 3), 0);
    EXPECT_EQ(std::vector<double>(in.binCounts, in.binCounts + 5), (std::vector<double>{1, 0, 0, 0, 2}));
}

// A display that drives sampling asks for the rate after every sweep: the counts of a monitored run (its
// samples are not stored) stay through it, drawn as well; the next run counts anew.
TEST_F(HistogramBins, AMonitoredRunKeepsItsCountsThroughTheRateAskedAfterEverySweep) {
    Source a(u"Probe", kTime, kTemperature);
    ASSERT_EQ(Add(a), 0);
    HistogramInput& in = histogram->inputs[0];
    in.settings.autoOrigin = false;
    in.binOrigin = 0;
    in.binWidth = 1;
    HistogramDisplay::EmptyBins(in);
    histogram->SetRunState(1);
    const std::vector<double> expected{0, 2, 1, 1};
    for (double v : {1.2, 1.4}) ASSERT_EQ(Receive(0, v, 0), 0);  // monitored: the index is the stored count
    EXPECT_EQ(histogram->SampleRateChanged(50), 0);
    for (double v : {2.9, 3.1}) ASSERT_EQ(Receive(0, v, 0), 0);
    EXPECT_EQ(histogram->SampleRateChanged(50), 0);
    Paint();
    ASSERT_TRUE(in.hasBins);
    EXPECT_EQ(std::vector<double>(in.binCounts, in.binCounts + 4), expected);
    // Stopped, and a new run: the rate at its start throws the old counts away.
    histogram->SetRunState(0);
    histogram->SetRunState(1);
    EXPECT_EQ(histogram->SampleRateChanged(50), 0);
    EXPECT_FALSE(in.hasBins);
    histogram->SetRunState(0);
}

TEST_F(HistogramBins, AfterARateChangeTheNextDrawCountsTheStoredSamplesAgain) {
    Source a(u"Probe", kTime, kTemperature);
    Source b(u"Probe", kTime, kPressure);
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    for (int i = 0; i < 2; ++i) {
        histogram->inputs[i].binWidth = 0.5;
        histogram->inputs[i].settings.autoOrigin = true;
        HistogramDisplay::EmptyBins(histogram->inputs[i]);
    }
    histogram->SetRunState(1);
    const double values[] = {1.2, 1.4, 2.9, -0.6, 1.3, 7.25};
    for (int k = 0; k < 6; ++k)
        for (Source* s : {&a, &b}) {
            SampleRecord r{};
            r.valueCount = 2;
            r.values[0] = k, r.values[1] = values[k] * (s == &a ? 1 : 2);
            s->publisher.AddDataPoint(&r);
            ASSERT_EQ(histogram->ReceiveData(s->handle.inputId, &r, k), 0);
        }
    histogram->SetRunState(0);
    HistogramInput live[2] = {histogram->inputs[0], histogram->inputs[1]};
    EXPECT_EQ(histogram->SampleRateChanged(100), 0);
    EXPECT_FALSE(histogram->inputs[0].hasBins);
    EXPECT_FALSE(histogram->inputs[1].hasBins);
    Paint();
    for (int i = 0; i < 2; ++i) {
        const HistogramInput& in = histogram->inputs[i];
        ASSERT_TRUE(in.hasBins);
        EXPECT_DOUBLE_EQ(in.binOrigin, live[i].binOrigin);
        EXPECT_EQ(in.lastBin, live[i].lastBin);
        EXPECT_EQ(std::vector<double>(in.binCounts, in.binCounts + kBinSlots),
                  std::vector<double>(live[i].binCounts, live[i].binCounts + kBinSlots));
    }
}

TEST_F(HistogramBins, InputsJoinPanesByOverlayModeAndRenumberWhenRemoved) {
    Source a(u"Probe", kTime, kTemperature, {{0, 1}});
    Source b(u"Probe", kTime, kTemperature, {{0, 2}});
    Source c(u"Other", kTime, kTemperature, {{0, 3}});
    Source d(u"Probe", kTime, kPressure, {{0, 4}});
    for (Source* s : {&a, &b, &c, &d}) ASSERT_GE(Add(*s), 0);
    struct Case {
        int overlayMode;
        int panes;
        int paneOf[4];
    } cases[] = {{1, 3, {0, 0, 1, 2}}, {2, 2, {0, 0, 0, 1}}, {0, 4, {0, 1, 2, 3}}};
    for (const Case& k : cases) {
        histogram->overlayMode = k.overlayMode;
        histogram->GroupPanes();
        EXPECT_EQ(histogram->paneCount, k.panes) << k.overlayMode;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(histogram->inputs[i].paneNumber, k.paneOf[i]) << k.overlayMode;
    }
    log.clear();
    EXPECT_EQ(histogram->RemoveInput(4), -1);  // no such input: nothing changes
    EXPECT_EQ(histogram->inputCount, 4);
    ASSERT_EQ(histogram->RemoveInput(1), 0);
    EXPECT_EQ(histogram->inputCount, 3);
    EXPECT_EQ(histogram->inputs[1].dataHandle, &c.handle);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("svc:SetInputID", 0) == 0; }),
        2);
    for (int id : {2, 1, 0}) ASSERT_EQ(histogram->RemoveInput(id), 0);
    // The last removal leaves the empty input 0 with one pane; the next data set reuses it.
    EXPECT_EQ(histogram->inputCount, 1);
    EXPECT_EQ(histogram->paneCount, 1);
    EXPECT_EQ(Add(a), 0);
    EXPECT_EQ(histogram->inputCount, 1);
}

TEST_F(HistogramBins, DataDroppedOnTheDisplayIsAskedForAsANewInput) {
    DataDropRecord record{};
    record.kind = DataDropKind::Data;
    for (int phase : {DragPhase::Enter, DragPhase::Over, DragPhase::Leave}) histogram->DragDrop(20, 20, phase, &record);
    EXPECT_EQ(std::count(log.begin(), log.end(), "svc:AddInputData(3)"), 0);
    histogram->DragDrop(20, 20, DragPhase::Drop, &record);
    EXPECT_EQ(std::count(log.begin(), log.end(), "svc:AddInputData(3)"), 1);
}

TEST_F(HistogramBins, TheTwentyFirstDataSetIsRefusedAndAMatchingOneReplacesWithoutKeepingRuns) {
    std::vector<std::unique_ptr<Source>> sources;
    for (int i = 0; i < 21; ++i) sources.push_back(std::make_unique<Source>(u"Probe", kTime, kTemperature));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Add(*sources[i]), i);
    int32_t id = 77;
    EXPECT_EQ(histogram->AddInput(&sources[20]->handle, &id, 0), -1);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(Messages(ht::kTextTooManyInputs), 1);
    EXPECT_EQ(histogram->inputCount, 20);

    TearDown();
    SetUp();
    histogram->keepAllRuns = 0;
    Source a(u"Probe", kTime, kTemperature, {{0, 1}}), b(u"Probe", kTime, kTemperature, {{0, 2}});
    Source other(u"Other", kTime, kTemperature, {{0, 2}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(other), 1);
    log.clear();
    EXPECT_EQ(histogram->AddInput(&b.handle, &id, 0), -1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "svc:InputRequest(2)"), 1);
    EXPECT_EQ(histogram->inputCount, 2);
    EXPECT_FALSE(histogram->busy);
}

}  // namespace
}  // namespace histogram_test
