// Histograms of recorded runs as a user meets them: made after the run from its stored samples, with
// infinite and huge values, and with values far beyond the last bin.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "histogram_test_support.h"

namespace histogram_test {
namespace {

class HistogramRealData : public HistogramFixture {
protected:
    std::string Export(const char* name) {
        const std::string path = (sandbox->dir() / name).string();
        if (histogram->ExportData(WString(path.c_str()).c_str()) != 0) return "<export failed>";
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

// A run of n samples spread like a bell around 20 (a sum of three uniform steps), then the odd values.
std::vector<std::pair<double, double>> RecordedRun(int n, std::vector<double> odd) {
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < n; ++i) {
        const double v = 20 + 0.7 * ((i * 37 % 101) + (i * 53 % 97) + (i * 71 % 89) - 141) / 141.0;
        samples.push_back({i * 0.01, v});
    }
    for (double v : odd) samples.push_back({double(samples.size()) * 0.01, v});
    return samples;
}

TEST_F(HistogramRealData, ARecordedRunIsScaledToItsBarsAndOddValuesStayVisible) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int samples;
        std::vector<double> odd;
        bool outermostCounted;  // a value far above the bins is shown in the last bin in use
        double width = 0;       // bins of this width set afterwards (0: as the data set was added)
        bool oddFirst = false;  // the odd values lead the run instead of ending it
    } cases[] = {
        {"2000 stored samples", 2000, {}, false},
        {"plus infinity", 200, {inf}, true},
        {"minus and plus 1e308", 200, {-1e308, 1e308}, true},
        {"200, plus and minus 1e308 and no number", 196, {200, 1e308, -1e308, std::nan("")}, true},
        {"plus 1e308 alone", 200, {1e308}, false},
        {"minus infinity", 200, {-inf}, false},
        {"an outlier 5000 bins up", 200, {20 + 5000 * 0.05}, true, 0.05},
        {"no number", 200, {std::nan("")}, false},
        {"1e308 ahead of the run", 200, {1e308}, false, 0, true},
        {"minus infinity and no number ahead of the run", 200, {std::nan(""), -inf}, false, 0, true},
        {"an outlier 5000 bins down ahead of the run", 200, {20 - 5000 * 0.05}, false, 0.05, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(SetUp());
        auto samples = RecordedRun(c.samples, c.odd);
        if (c.oddFirst) std::rotate(samples.begin(), samples.end() - long(c.odd.size()), samples.end());
        Source s(u"Probe", kTime, kTemperature, samples);
        ASSERT_EQ(Add(s), 0);
        HistogramInput& in = histogram->inputs[0];
        if (c.width > 0) {
            // New bins as the width commands set them, then the Autoscale button.
            in.binWidth = c.width;
            histogram->ApplyBinSettings(in);
            histogram->ToolBarCommand(1, 0);
        }
        Paint();
        ASSERT_TRUE(in.hasBins);
        for (double v : {in.xMin, in.xMax, in.yMin, in.yMax, in.binOrigin, in.binWidth})
            EXPECT_TRUE(std::isfinite(v)) << in.xMin << " " << in.xMax << " " << in.yMin << " " << in.yMax << " "
                                          << in.binOrigin << " " << in.binWidth;
        EXPECT_GT(in.binWidth, 0);
        EXPECT_GT(in.xScale, 0);
        EXPECT_GT(in.yScale, 0);
        EXPECT_GT(in.xTicks.count, 0);
        EXPECT_GT(in.yTicks.count, 0);

        // Every value that is a number is counted once, in a bar the plot shows, and the tallest bar ends
        // inside the plot.
        double total = 0, tallest = 0, shown = 0;
        for (int i = 0; i <= in.lastBin; ++i) {
            const double count = HistogramDisplay::BinCount(in, i);
            total += count, tallest = std::max(tallest, count);
            platform::Rect bar;
            const platform::Rect& plot = in.plotRect;
            if (histogram->BarRect(in, i, bar) && bar.right > plot.left && bar.left < plot.right) shown += count;
        }
        const int numbers =
            c.samples + int(std::count_if(c.odd.begin(), c.odd.end(), [](double v) { return !std::isnan(v); }));
        EXPECT_EQ(total, numbers);
        EXPECT_EQ(shown, numbers);
        EXPECT_LE(tallest, in.yMax);
        EXPECT_GE(histogram->YPixel(in, tallest), in.plotRect.top);
        if (c.samples == 2000) {  // the count axis reaches far beyond its default
            EXPECT_GT(tallest, 50);
        }

        if (c.outermostCounted) {
            EXPECT_GE(in.farAbove, 1);
            EXPECT_GE(HistogramDisplay::BinCount(in, in.lastBin), in.farAbove + 1);
        }
        // The axes come from the run's bulk (near 20): far values neither stretch them nor set the width.
        EXPECT_GT(in.xMin, 15);
        EXPECT_LT(in.xMax, 25);
        if (c.width == 0) {
            EXPECT_LE(in.binWidth, in.minXRange);
        }

        const std::string text = Export("export.txt");
        EXPECT_EQ(text.find("NAN"), std::string::npos);
        EXPECT_EQ(text.find("nan"), std::string::npos);
        EXPECT_EQ(text.find("INF"), std::string::npos);
        EXPECT_EQ(text.find("inf"), std::string::npos);
        const auto lines = std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(lines, 2 + in.lastBin + 1);  // header, column names, one line per bin
        if (c.outermostCounted) {
            const std::string last = text.substr(text.rfind('\t', text.size() - 3) + 1);
            EXPECT_EQ(last, std::to_string(int(HistogramDisplay::BinCount(in, in.lastBin))) + "\r\n");
        }

        // Make Data: one sample per bin, the outermost one with its count.
        const size_t made = services.generated.size();
        histogram->ToolBarCommand(9, 0);
        ASSERT_EQ(services.generated.size(), made + 1);
        DataStore* store = services.generated.back()->store;
        ASSERT_EQ(store->GetCount(), uint32_t(in.lastBin + 1));
        SampleRecord last{};
        ASSERT_EQ(store->GetSample(uint32_t(in.lastBin), &last), 0);
        EXPECT_TRUE(std::isfinite(last.values[0]));
        EXPECT_EQ(last.values[1], HistogramDisplay::BinCount(in, in.lastBin));
    }
}

// The ordinary range found from one reading's spread is the one the sorted values give, whatever the
// run's shape (a far value makes the spread give way to sorting).
TEST_F(HistogramRealData, TheSpreadOfOneReadingFindsTheSameOrdinaryRangeAsSorting) {
    struct Case {
        const char* name;
        std::vector<double> values;
    };
    std::vector<double> bell, tail, clusters, steps, pairs;
    for (const auto& sample : RecordedRun(3000, {})) bell.push_back(sample.second);
    for (int i = 0; i < 3000; ++i) {
        tail.push_back(1.0 / (1 + i % 997) * ((i % 2) ? 1 : -1));
        clusters.push_back((i % 3 ? 5 : -5) + 0.001 * (i % 7));
        steps.push_back(1e6 + 0.5 * (i % 4));
    }
    pairs = {3, 3, 3, 3, 3, 3, 3, 4};
    std::vector<double> withFar = bell;
    withFar.push_back(20 + 1e4);
    Case cases[] = {
        {"a bell", bell},           {"a bell and a far value", withFar},   {"a heavy tail", tail},
        {"two clusters", clusters}, {"a few steps near a million", steps}, {"one value mostly", pairs},
        {"a single value", {7.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(SetUp());
        std::vector<std::pair<double, double>> samples;
        for (double v : c.values) samples.push_back({double(samples.size()), v});
        Source s(u"Probe", kTime, kTemperature, samples);
        ASSERT_EQ(Add(s), 0);
        HistogramInput& in = histogram->inputs[0];
        for (double least : {in.minXRange, 0.0, 1e-3}) {
            in.minXRange = least;
            double low = 0, high = 0, sortedLow = 0, sortedHigh = 0;
            ASSERT_TRUE(histogram->FindStoredBulk(in, low, high, true));
            ASSERT_TRUE(histogram->FindStoredBulk(in, sortedLow, sortedHigh, false));
            EXPECT_EQ(low, sortedLow) << least;
            EXPECT_EQ(high, sortedHigh) << least;
        }
    }
}

// A typed column holding the largest doubles and a value that is no number among ordinary values: the bars
// spread over the ordinary values, every number is counted and the x title names the column.
TEST_F(HistogramRealData, FarValuesOfATypedColumnLeaveTheOrdinaryValuesSpreadAndTheColumnNamed) {
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < 40; ++i) samples.push_back({double(i), 10 + (i % 10)});
    for (double v : {1e308, -1e308, std::nan("")}) samples.push_back({double(samples.size()), v});
    Source s(u"Heights", kTime, {u"Y", u"cm", 0.001}, samples);
    ChannelSensorInfo typed{};
    s.publisher.GetDescription(&typed);
    typed.editable = 1;
    s.publisher.SetDescription(&typed);
    ASSERT_EQ(Add(s), 0);
    HistogramInput& in = histogram->inputs[0];
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as added" : "after Autoscale");
        if (pass == 1) histogram->ToolBarCommand(1, 0);
        Paint();
        EXPECT_GT(in.xMin, 5);
        EXPECT_LT(in.xMax, 25);
        EXPECT_LT(in.binWidth, 1);
        int bars = 0;
        double total = 0;
        for (int i = 0; i <= in.lastBin; ++i) {
            const double count = HistogramDisplay::BinCount(in, i);
            total += count, bars += count >= 4;
        }
        EXPECT_EQ(bars, 10);   // each ordinary value (10 .. 19, four times each) in its own bin
        EXPECT_EQ(total, 42);  // and the two far values shown in the outermost bins
        EXPECT_EQ(in.farBelow + in.farAbove, 2);
    }
    EXPECT_EQ(HistogramDisplay::ColumnName(in), WString(u"Heights"));
    typed.editable = 0;
    s.publisher.SetDescription(&typed);
    histogram->DataHasChanged(0, 0);
    EXPECT_EQ(HistogramDisplay::ColumnName(in), WString(u"Y"));
}

}  // namespace
}  // namespace histogram_test
