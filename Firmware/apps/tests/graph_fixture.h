// What the graph tests share: a data source whose runs the test fills (appending samples as the tick
// advances, as a sampling sensor would), and a view attached to the toolkit fixture's base window.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fw/apps/graph_view.h"
#include "fw/measurement/data_source.h"
#include "fw/platform/kernel.h"
#include "ui_fixture.h"

namespace fwtest {

// Supplies graph tests with data held in memory and with a live view to plot it. A test adds
// points to numbered runs; the view reads them through the source's virtual methods in blocks,
// keeping its own position, so points added later are picked up where it stopped. What the view
// reports back as its visible window is stored for the test to inspect. The fixture builds the
// view on a shown base window, and tests drive plotting by idle steps until nothing is left to
// draw.
class FilledSource : public fw::LoggerDataSource {
public:
    explicit FilledSource(const char16_t* name = u"Temperature", const char16_t* units = u"°C") {
        kind_ = fw::kSourceSensor;
        yName = name;
        yUnits = units;
    }
    // Points stay in the order they were added. FindIndex searches by halves, so x must not
    // decrease within a run.
    std::map<uint16_t, std::vector<std::pair<float, float>>> runs;
    uint16_t current = 1;
    std::u16string yName, yUnits;
    // Minimum, maximum, step and count of the latest SetXRange call; empty until there is one.
    std::vector<float> visibleWindow;

    void Add(uint16_t run, float x, float y) { runs[run].push_back({x, y}); }

    uint16_t GetCurrentRun() override { return current; }
    bool IsSampled() override { return true; }
    bool HasRun(uint16_t run) override { return runs.count(run) != 0; }
    void SetXRange(float min, float max, float step, int32_t count) override {
        visibleWindow = {min, max, step, float(count)};
    }
    fw::XRange GetXRange() override { return {}; }
    bool ListRuns(fw::GuiStringList&) override { return false; }
    fw::WString GetRunLabel(uint16_t, uint16_t run) override {
        fw::WString s;
        s.Format(u"Run #%d", int(run));
        return s;
    }
    fw::WString GetColumnName(uint16_t column, uint16_t) override {
        return column == 0 ? fw::WString(u"Time") : fw::WString(yName.c_str());
    }
    fw::WString GetColumnUnits(uint16_t column, uint16_t) override {
        return column == 0 ? fw::WString(u"s") : fw::WString(yUnits.c_str());
    }
    bool ListLinkedSources(uint16_t, fw::GuiStringList&) override { return false; }
    bool IsTimeBased(uint16_t) override { return true; }
    // Writes x and y alternately, so rows needs room for 2 * count floats. With 100 points and a
    // count of 64 the calls give 64, then 36, then false with got at 0.
    bool ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) override {
        got = 0;
        auto it = runs.find(run);
        if (it == runs.end()) return false;
        while (got < count && position < it->second.size()) {
            rows[2 * got] = it->second[position].first;
            rows[2 * got + 1] = it->second[position].second;
            ++got;
            ++position;
        }
        return got != 0;
    }
    // An empty or unknown run also gives 0; GetCount tells it from a run of one point.
    int32_t GetLastIndex(uint16_t run) override { return std::max(0, GetCount(run) - 1); }
    // Finds the first point at or after x, not the nearest: for x values 0, 0.01 and 0.02, asking
    // for 0.011 gives 2. Beyond the end it gives the last point.
    int32_t FindIndex(uint16_t run, float x) override {
        auto it = runs.find(run);
        if (it == runs.end() || it->second.empty()) return 0;
        const auto& v = it->second;
        auto at = std::lower_bound(v.begin(), v.end(), x, [](const auto& p, float value) { return p.first < value; });
        return int32_t(std::min<size_t>(size_t(at - v.begin()), v.size() - 1));
    }
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t run) override {
        auto it = runs.find(run);
        return it == runs.end() ? 0 : int32_t(it->second.size());
    }
    bool GetRange(uint16_t column, uint16_t run, float& min, float& max) override {
        auto it = runs.find(run);
        if (it == runs.end() || it->second.empty()) return false;
        // Seeded from the first point, since starting at 0 would put a false maximum on negative
        // data.
        min = max = column == 0 ? it->second[0].first : it->second[0].second;
        for (const auto& p : it->second) {
            const float v = column == 0 ? p.first : p.second;
            min = std::min(min, v);
            max = std::max(max, v);
        }
        return true;
    }
};

class GraphTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        view = std::make_unique<fw::GraphView>(true);
        view->Attach(&base);
        view->CreateLayers(view->rect);
        view->OnActivate();
    }
    // The view is attached to the base window, so it goes before the toolkit fixture is torn down.
    void TearDown() override {
        view.reset();
        UiTest::TearDown();
    }
    // Idle steps until the view has nothing left to plot; the number of steps that plotted points.
    int IdleUntilDone(int limit = 10000) {
        int steps = 0;
        for (int i = 0; i < limit; ++i) {
            // Both panes count, so a step that plots in either one shows up as progress.
            const uint32_t before = view->panes[0].nextIndex + view->panes[1].nextIndex;
            view->OnIdle();
            if (view->panes[0].nextIndex + view->panes[1].nextIndex != before) ++steps;
            if (!view->IsBusy()) break;
        }
        view->OnIdle();
        return steps;
    }
    ::testing::AssertionResult GraphMatches(const std::string& name) {
        return testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                          "Firmware/apps/tests/golden/graph/" + name + ".png");
    }

    std::unique_ptr<fw::GraphView> view;
};

}  // namespace fwtest
