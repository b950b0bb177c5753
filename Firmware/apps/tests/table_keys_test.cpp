// The table's keys and header commands: browsing stops one empty row past the end, held keys step faster
// the longer they are held, following jumps at most once per 500 ms, Lock Run Selection, Show Time and
// Clear Column; every row of the longest of columns of unequal length can be reached, and a slower column's
// last sample shows in the row nearest after it.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fw/ui/choosers.h"
#include "fw/ui/list_popup.h"
#include "table_fixture.h"

namespace {

// A measured column that lists its runs (as run choosers show them: the run number as the row's value).
class RunsSource : public fwtest::FilledSource {
public:
    using FilledSource::FilledSource;
    bool ListRuns(fw::GuiStringList& list) override {
        for (const auto& [run, rows] : runs) list.AddRow(GetRunLabel(1, run).c_str(), 0, run);
        return true;
    }
};

// A column read row by row rather than aligned by time (a typed-in or counted series).
class RowsSource : public fwtest::FilledSource {
public:
    using FilledSource::FilledSource;
    bool IsTimeBased(uint16_t) override { return false; }
};

class FwTableKeys : public fwtest::TableTest {
protected:
    // Presses a header button while the host picks row `row` of the list it opens.
    void PickFromButton(uint16_t id, int row) {
        host.onIdle = [row] {
            auto* list = dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow());
            if (!list) return true;
            list->Choose(row < 0 ? list->rowCount + row : row);
            return false;
        };
        app->OnCommand(id);
        host.onIdle = nullptr;
        fw::CurrentWindow() = app.get();
    }
    // `n` columns, each on a source of its own (values 100 × column + row).
    std::vector<fwtest::FilledSource*> FillColumns(int n) {
        View().SetColumnCount(uint16_t(n));
        std::vector<fwtest::FilledSource*> out;
        for (int j = 0; j < n; ++j) {
            out.push_back(Source(u"M", u"u", 10, float(j * 100)));
            Bind(j, out.back());
        }
        return out;
    }
    std::vector<std::unique_ptr<RunsSource>> runSources;
};

TEST_F(FwTableKeys, BrowsingStopsWithOneEmptyRowPastTheEnd) {
    Bind(0, Source(u"Temperature", u"°C", 20));
    fw::TableView& v = View();
    const int visible = v.visibleRows;
    for (int i = 0; i < 40; ++i) app->OnKeyDown(fw::kKeyDown, 0);
    EXPECT_EQ(v.topRow, uint32_t(20 - visible + 1));
    app->OnKeyDown(fw::kKeyLeft, 0);
    EXPECT_EQ(v.topRow, 0u);
    app->OnKeyDown(fw::kKeyUp, 0);
    EXPECT_EQ(v.topRow, 0u);
    app->OnKeyDown(fw::kKeyRight, 0);
    EXPECT_EQ(v.topRow, uint32_t(20 - visible));
    EXPECT_EQ(v.following, 0);  // not sampling
}

TEST_F(FwTableKeys, HeldKeysStepByHowLongTheyAreHeld) {
    constexpr int kRows = 100000;
    Bind(0, Source(u"Temperature", u"°C", kRows));
    fw::TableView& v = View();
    const int span = kRows - v.visibleRows;
    struct Case {
        uint16_t ms;
        int step;
    } cases[] = {{0, 10}, {2999, 10}, {3000, 100}, {6999, 100}, {7000, span / 20}, {8000, span / 20}};
    for (const Case& c : cases) {
        v.topRow = 1000;
        app->OnKeyHeld(fw::kKeyDown, c.ms);
        EXPECT_EQ(v.topRow, uint32_t(1000 + c.step)) << c.ms;
    }
    // The ends hold: no step past the last screen or before the first row.
    v.topRow = uint32_t(span - 3);
    app->OnKeyHeld(fw::kKeyDown, 8000);
    EXPECT_EQ(v.topRow, uint32_t(span));
    v.topRow = 50;
    app->OnKeyHeld(fw::kKeyUp, 3000);
    EXPECT_EQ(v.topRow, 0u);
}

TEST_F(FwTableKeys, FollowingJumpsToTheEndOncePer500Ms) {
    fwtest::FilledSource* s = Source(u"Temperature", u"°C", 5);
    Bind(0, s);
    fw::TableView& v = View();
    v.following = 1;
    v.nextFollow = fw::Now() + fw::kTableFollowMs;
    int jumps = 0;
    uint32_t lastTop = v.topRow;
    for (int step = 0; step < 40; ++step) {  // 2 s of samples every 50 ms
        for (int k = 0; k < 3; ++k) s->Add(1, 0, 0);
        Step(50);
        app->OnMeasurementsChanged(1);
        if (v.topRow != lastTop) ++jumps;
        lastTop = v.topRow;
    }
    EXPECT_EQ(jumps, 4);
    EXPECT_EQ(int(v.topRow), v.GetRowCount() - v.visibleRows);
}

TEST_F(FwTableKeys, LockRunSelectionSetsEveryColumnsRun) {
    for (const char16_t* name : {u"Temperature", u"Pressure"}) {
        runSources.push_back(std::make_unique<RunsSource>(name, u"u"));
        for (uint16_t run : {1, 2})
            for (int i = 0; i < 10; ++i) runSources.back()->Add(run, float(i), float(run * 100 + i));
    }
    Bind(0, runSources[0].get());
    Bind(1, runSources[1].get());
    fw::TableView& v = View();
    ASSERT_TRUE(v.lockRuns);
    ASSERT_TRUE(app->menu->FindItem(fw::kTableLockRuns)->flags & fw::kItemChecked);
    PickFromButton(fw::kTableRunButton + 1, 1);  // "Run #2" on the second column
    EXPECT_EQ(v.group->GetMemberRun(0), 2);
    EXPECT_EQ(v.group->GetMemberRun(1), 2);
    EXPECT_EQ(v.columns[0].run, fw::WString(u"Run #2"));

    app->OnMenuCommand(fw::kTableLockRuns, false);
    EXPECT_FALSE(v.lockRuns);
    EXPECT_FALSE(app->menu->FindItem(fw::kTableLockRuns)->flags & fw::kItemChecked);
    PickFromButton(fw::kTableRunButton + 0, 0);  // "Run #1" on the first column only
    EXPECT_EQ(v.group->GetMemberRun(0), 1);
    EXPECT_EQ(v.group->GetMemberRun(1), 2);
}

TEST_F(FwTableKeys, ShowTimeOverwritesTheLastOfFourColumnsAndAgainRemovesIt) {
    fw::TableView& v = View();
    const std::vector<fwtest::FilledSource*> s = FillColumns(4);
    app->OnMenuCommand(fw::kTableShowTime, false);
    EXPECT_TRUE(v.columns[0].IsTime());
    for (int j = 1; j < 4; ++j) EXPECT_EQ(v.group->GetMember(v.columns[j].memberIndex), s[j - 1]) << j;
    EXPECT_EQ(v.group->memberCount(), 3);  // the fourth source left the group
    EXPECT_TRUE(app->menu->FindItem(fw::kTableShowTime)->flags & fw::kItemChecked);

    app->OnMenuCommand(fw::kTableShowTime, false);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v.group->GetMember(v.columns[j].memberIndex), s[j]) << j;
    EXPECT_TRUE(v.columns[3].IsEmpty());
    EXPECT_EQ(v.columnCount, 4);
    EXPECT_FALSE(app->menu->FindItem(fw::kTableShowTime)->flags & fw::kItemChecked);
}

TEST_F(FwTableKeys, ClearColumnRenumbersLaterMembers) {
    fw::TableView& v = View();
    const std::vector<fwtest::FilledSource*> s = FillColumns(3);
    // "Clear Column", the last row of the name button's list.
    fw::App().sensorListing.addRows = [](fw::GuiStringList&) {};
    PickFromButton(fw::kTableNameButton + 0, -1);
    fw::App().sensorListing.addRows = nullptr;
    EXPECT_TRUE(v.columns[0].IsEmpty());
    EXPECT_EQ(v.columns[1].memberIndex, 0);
    EXPECT_EQ(v.columns[1].valueIndex, 1);
    EXPECT_EQ(v.columns[2].memberIndex, 1);
    EXPECT_EQ(v.columns[2].valueIndex, 2);
    EXPECT_EQ(v.group->GetMember(0), s[1]);
    EXPECT_EQ(v.group->GetMember(1), s[2]);
    // The grid reads the later columns' values at their new places.
    float row[3];
    uint32_t at = 4;
    uint16_t got = 0;
    ASSERT_TRUE(v.group->ReadPoints(at, 0, row, 1, got));
    EXPECT_EQ(row[v.columns[1].valueIndex], 104.0f);
    EXPECT_EQ(row[v.columns[2].valueIndex], 204.0f);
}

// Temperature (18 samples a second apart) and motion (180, a tenth of a second apart) recorded together,
// in one run or in two: the grid runs to the motion's last row, the temperature's cells past its end empty.
struct LongestCase {
    const char* what;
    bool timeBased;
    uint16_t motionRun;
    bool motionFirst;
};

class FwTableLongest : public FwTableKeys, public ::testing::WithParamInterface<LongestCase> {};

TEST_P(FwTableLongest, EveryRowOfTheLongerColumnIsReached) {
    const LongestCase& c = GetParam();
    fw::TableView& v = View();
    v.lockRuns = 0;
    auto make = [&](const char16_t* name) -> fwtest::FilledSource* {
        if (c.timeBased) return Source(name, u"u", 0);
        sources.push_back(std::make_unique<RowsSource>(name, u"u"));
        return sources.back().get();
    };
    fwtest::FilledSource* temperature = make(u"Temperature");
    fwtest::FilledSource* motion = make(u"Position");
    for (int i = 0; i < 18; ++i) temperature->Add(1, float(i), 20.0f + float(i));
    for (int i = 0; i < 180; ++i) motion->Add(c.motionRun, float(i) / 10.0f, 1000.0f + float(i));
    if (c.motionFirst) {
        Bind(0, motion, c.motionRun);
        Bind(1, temperature, 1);
    } else {
        Bind(0, temperature, 1);
        Bind(1, motion, c.motionRun);
    }
    const int tc = c.motionFirst ? 1 : 0, mc = 1 - tc;

    ASSERT_EQ(v.GetRowCount(), 180);
    app->OnKeyDown(fw::kKeyRight, 0);
    EXPECT_EQ(int(v.topRow), 180 - v.visibleRows);
    for (int i = 0; i < 5; ++i) app->OnKeyDown(fw::kKeyDown, 0);
    EXPECT_EQ(int(v.topRow), 180 - v.visibleRows + 1);  // the last row, then one empty row

    auto row = [&](uint32_t n, float* out) {
        uint32_t at = n;
        uint16_t got = 0;
        return v.group->ReadPoints(at, 0, out, 1, got) && got == 1;
    };
    float r[3];
    ASSERT_TRUE(row(179, r));
    EXPECT_EQ(r[v.columns[mc].valueIndex], 1179.0f);
    EXPECT_TRUE(std::isnan(r[v.columns[tc].valueIndex]));
    EXPECT_FALSE(row(180, r));
    // The temperature's own rows keep their values: at its time 5 s aligned by time, at row 5 row by row.
    ASSERT_TRUE(row(c.timeBased ? 50 : 5, r));
    EXPECT_FLOAT_EQ(r[v.columns[tc].valueIndex], 25.0f);
    EXPECT_EQ(r[v.columns[mc].valueIndex], c.timeBased ? 1050.0f : 1005.0f);
    ASSERT_TRUE(row(17, r));
    EXPECT_FLOAT_EQ(r[v.columns[tc].valueIndex], c.timeBased ? 21.7f : 37.0f);
    // A sample the shorter column gains later comes at its own row, not after the longer one's end.
    temperature->Add(1, 18.0f, 38.0f);
    EXPECT_EQ(v.GetRowCount(), 180);
    ASSERT_TRUE(row(c.timeBased ? 175 : 18, r));
    EXPECT_FLOAT_EQ(r[v.columns[tc].valueIndex], c.timeBased ? 37.5f : 38.0f);
}

// A position sampled every 0.05 s beside a temperature sampled every 0.5 s: the position's times read a
// little later than the temperature's of the same instant, a few float bits (each sample's time is its batch's
// first time plus the period once a sample: batches of three read 5.0000005 s for 5 s) or its port's few
// milliseconds. The temperature's last sample shows in the row nearest after it, the last one, as every
// other row of a shared time shows its sample; a row a position sample later is past it and stays empty.
TEST_F(FwTableKeys, TheSlowerColumnsLastSampleShowsInTheRowNearestAfterIt) {
    struct Case {
        const char* what;
        float positionStart;
    };
    for (const Case& c : {Case{"float bits", 0.0f}, Case{"the port's 3.5 ms", 0.0035f}}) {
        SCOPED_TRACE(c.what);
        fw::TableView& v = View();
        v.lockRuns = 0;
        auto batched = [](fwtest::FilledSource* s, float start, float period, int batch, int count, float base) {
            for (int index = 0; index < count;) {
                float t = start + float(index) * period;
                for (int r = 0; r < batch && index < count; ++r, ++index, t += period)
                    s->Add(1, t, base + float(index));
            }
        };
        fwtest::FilledSource* temperature = Source(u"Temperature", u"u", 0);
        fwtest::FilledSource* motion = Source(u"Position", u"u", 0);
        batched(temperature, 0.0f, 0.5f, 1, 11, 20.0f);
        batched(motion, c.positionStart, 0.05f, 3, 101, 1000.0f);
        v.SetColumnCount(2);
        Bind(0, temperature, 1);
        Bind(1, motion, 1);
        ASSERT_EQ(v.GetRowCount(), 101);
        const int tc = v.columns[0].valueIndex, mc = v.columns[1].valueIndex;
        float r[3];
        uint32_t at = 100;
        uint16_t got = 0;
        ASSERT_TRUE(v.group->ReadPoints(at, 0, r, 1, got));
        EXPECT_GT(r[0], 5.0f) << "the position's last time, past the temperature's";
        EXPECT_EQ(r[mc], 1100.0f);
        EXPECT_EQ(r[tc], 30.0f);
        // Before its last sample the temperature is read at the row's time as before.
        at = 90;
        ASSERT_TRUE(v.group->ReadPoints(at, 0, r, 1, got));
        EXPECT_NEAR(r[tc], 29.0f + (r[0] - 4.5f) * 2.0f, 1e-3f);
        // A row a position sample later is past it: that cell stays empty.
        motion->Add(1, c.positionStart + 5.05f, 1101.0f);
        ASSERT_EQ(v.GetRowCount(), 102);
        at = 101;
        ASSERT_TRUE(v.group->ReadPoints(at, 0, r, 1, got));
        EXPECT_EQ(r[mc], 1101.0f);
        EXPECT_TRUE(std::isnan(r[tc]));
        v.ClearColumn(1);
        v.ClearColumn(0);
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, FwTableLongest,
                         ::testing::Values(LongestCase{"AlignedOneRun", true, 1, false},
                                           LongestCase{"AlignedTwoRuns", true, 2, false},
                                           LongestCase{"AlignedLongerFirst", true, 1, true},
                                           LongestCase{"RowByRow", false, 1, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
