// The table's grid on the screen: column widths with their remainder, the header's buttons, row numbers
// past 10000, Date/Time, the statistics rows and the mirrored Arabic layout, as goldens.
#include <memory>
#include <numeric>
#include <string>

#include "fw/graphics/canvas.h"
#include "fw/ui/list_popup.h"
#include "table_fixture.h"

namespace {

class FwTableLayout : public fwtest::TableTest {
protected:
    // A new, empty grid in place of the current one.
    void FreshGrid() {
        app = std::make_unique<fw::TableApp>();
        fw::CurrentWindow() = app.get();
        ASSERT_TRUE(app->Create(fw::AppClientRect(), false));
        app->OnActivate();
    }
    // Time, temperature and pressure over 30 rows.
    void ThreeColumns() {
        View().SetColumnCount(3);
        Bind(1, Source(u"Temperature", u"°C", 30, 20));
        Bind(2, Source(u"Pressure", u"kPa", 30, 100));
        app->OnMenuCommand(fw::kTableShowTime, false);
    }
};

TEST_F(FwTableLayout, RemainderPixelsWidenTheFirstColumns) {
    fw::TableView& v = View();
    v.SetColumnCount(4);
    for (int remainder = 0; remainder < 4; ++remainder) {
        const int free = 4 * 50 + remainder;
        v.SetRect({0, 0, int16_t(v.numberWidth + free), 200});
        int sum = 0;
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(v.columns[j].width, 50 + (j < remainder ? 1 : 0)) << "remainder " << remainder << " column " << j;
            sum += v.columns[j].width;
        }
        EXPECT_EQ(sum, free);
        // The columns follow each other after the row-number column; the last keeps its last pixel.
        EXPECT_EQ(v.CellRect(0, 0).x, v.numberWidth);
        EXPECT_EQ(v.CellRect(0, 3).x + v.CellRect(0, 3).width, v.numberWidth + free);
        EXPECT_EQ(v.CellRect(0, 1).width, v.columns[1].width - 1);
    }
}

TEST_F(FwTableLayout, RowsFitUnderTheTwoHeaderRows) {
    fw::TableView& v = View();
    const int font = fw::ScreenCanvas().GetFontHeight();
    EXPECT_EQ(v.rowHeight, font + 2);
    EXPECT_EQ(v.visibleRows, app->client.height / v.rowHeight - 2);
    const fw::GuiRect r = v.CellRect(3, -1);
    EXPECT_EQ(r.y, (3 + 2) * v.rowHeight + 1);
    EXPECT_EQ(r.height, v.rowHeight - 1);
    EXPECT_EQ(r.width, v.numberWidth - 1);
}

// The screen below the status bar as Home's Table icon opens it on a unit without sensors (the simulator's
// window shows the same picture).
TEST_F(FwTableLayout, EmptyTableAsHomeOpensIt) {
    app->Draw();
    fw::App().RedrawSoftKeyBar();
    const int top = fw::LoggerApp::StatusBarHeight() + 1;
    EXPECT_TRUE(testsupport::MatchesGolden(fw::FrameBuffer() + top * fw::kLcdStride, fw::kLcdWidth,
                                           fw::kLcdHeight - top, "Firmware/apps/tests/golden/table/empty.png"));
}

TEST_F(FwTableLayout, TimeAndTwoSensors) {
    ThreeColumns();
    // The header holds each column's run, name and units buttons; the time column has no run label.
    EXPECT_EQ(app->children.FindById(fw::kTableRunButton), nullptr);
    ASSERT_NE(app->children.FindById(fw::kTableRunButton + 1), nullptr);
    EXPECT_EQ(View().columns[0].name, fw::WString(u"Time"));
    EXPECT_EQ(View().columns[0].units, fw::WString(u"(s)"));
    EXPECT_EQ(View().columns[1].units, fw::WString(u"(°C)"));
    app->Draw();
    EXPECT_TRUE(Matches("table", "time-two-sensors"));
}

// Date/Time rows read the start of their own run, as the experiment keeps it (and the export writes it), plus
// the row's time: a run reopened long after it was made, or shown beside a newer one, keeps its own date.
TEST_F(FwTableLayout, DateTimeRowsReadTheStartOfTheirOwnRun) {
    auto entry = [](uint16_t run, const char16_t* start) {
        fw::RunEntry e;
        e.run = run;
        e.startText = start;
        return e;
    };
    // Run 1 started on 17 December 2025 at 20:06:00, run 2 at 20:29:49; run 3 has no start. (A 12-hour time
    // keeps two places for its hour.)
    fw::App().runEntries = {entry(1, u"12172025200600000"), entry(2, u"12172025202949000")};
    fwtest::FilledSource* temperature = Source(u"Temperature", u"°C", 30, 20);
    for (int i = 0; i < 30; ++i) temperature->Add(2, float(i) * 0.5f, 50.0f + float(i));
    for (int i = 0; i < 30; ++i) temperature->Add(3, float(i) * 0.5f, 80.0f + float(i));
    View().SetColumnCount(2);
    Bind(1, temperature, 1);
    app->OnMenuCommand(fw::kTableShowTime, false);
    app->OnMenuCommand(fw::kTableDateTime, false);
    EXPECT_EQ(View().columns[0].name, fw::WString(u"Date/Time"));
    EXPECT_TRUE(View().columns[0].units.IsEmpty());
    struct Case {
        uint16_t run;
        float time;
        const char16_t* shown;
    } cases[] = {
        {1, 0.0f, u"12/17/25  8:06:00 PM"},
        {1, 61.5f, u"12/17/25  8:07:01 PM"},
        {2, 0.0f, u"12/17/25  8:29:49 PM"},
        {2, 14.5f, u"12/17/25  8:30:03 PM"},
        {3, 1.0f, u""},
    };
    for (const Case& c : cases) {
        View().SetRun(c.run, -1);
        EXPECT_EQ(View().RowDateTime(0, c.time).ToU16(), std::u16string(c.shown)) << "run " << c.run;
    }
    View().SetRun(1, -1);
    View().LayoutHeader();
    app->Draw();
    EXPECT_TRUE(Matches("table", "date-time-run-1"));
    View().SetRun(2, -1);
    View().LayoutHeader();
    app->Draw();
    EXPECT_TRUE(Matches("table", "date-time-run-2"));

    // Three columns leave the time alone in the narrower cells.
    fw::App().runEntries.clear();
    FreshGrid();
    fw::App().runEntries = {entry(1, u"12172025200600000")};
    ThreeColumns();
    app->OnMenuCommand(fw::kTableDateTime, false);
    EXPECT_TRUE(Matches("table", "date-time"));
    fw::App().runEntries.clear();
}

TEST_F(FwTableLayout, StatisticsRowsUnderTheData) {
    ThreeColumns();
    app->OnMenuCommand(fw::kTableShowAll, false);
    while (View().statsRunning) app->OnIdle();
    EXPECT_EQ(View().visibleRows, app->client.height / View().rowHeight - 2 - 5);
    EXPECT_TRUE(Matches("table", "statistics"));
}

// The Tables menu as its key opens it: Show Time and Export All Data with their pictures.
TEST_F(FwTableLayout, TheTablesMenuShowsItsRowsPictures) {
    bool seen = false;
    host.onIdle = [&] {
        if (!dynamic_cast<fw::PopupMenuWindow*>(fw::CurrentWindow())) return true;
        seen = true;
        EXPECT_TRUE(Matches("table", "tables-menu"));
        Press(fw::kKeyEsc);
        return false;
    };
    fw::App().SetSoftKeyMenu(app->menu);
    fw::App().softKeyBar.Activate(3);
    host.onIdle = nullptr;
    fw::CurrentWindow() = app.get();
    EXPECT_TRUE(seen);
}

TEST_F(FwTableLayout, RowNumbersFrom10000ShowThousandsInTheHeader) {
    Bind(0, Source(u"Temperature", u"°C", 30000));
    for (const auto& [top, name] : {std::pair{9999u, "top-9999"}, std::pair{25000u, "top-25000"}}) {
        View().topRow = top;
        app->Draw();
        EXPECT_TRUE(Matches("table", name)) << top;
    }
}

TEST_F(FwTableLayout, ArabicMirrorsColumnsAndKeepsNumbersRightAligned) {
    fw::SetLanguageId(fw::kArabicLanguage);
    ThreeColumns();
    const fw::TableView& v = View();
    EXPECT_EQ(v.CellRect(0, -1).x, app->client.width - v.numberWidth);
    EXPECT_EQ(v.CellRect(0, 0).x + v.columns[0].width, app->client.width - v.numberWidth);
    EXPECT_EQ(v.CellRect(0, 2).x, 0);
    app->Draw();
    EXPECT_TRUE(Matches("table", "arabic"));
    fw::SetLanguageId(1033);
}

}  // namespace
