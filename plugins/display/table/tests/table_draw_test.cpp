// The Table display's layout and painting: unit widths, decimal alignment, the last sample shown
// past the data, statistics in the time column's slot, the grip of a column without header lines, the
// scroll bar, right-to-left layout and the headings' name lines. The pictures are saved as PNGs.
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/dc.h"
#include "platform/gui/testing.h"
#include "table_test_support.h"

namespace table_test {
namespace {

class TableDraw : public TableFixture {
protected:
    // Pixels of a colour inside a rectangle of the window as it shows it.
    int Ink(const platform::Rect& r, COLORREF colour) const {
        const platform::gui::Bitmap b = window->GetBackingImage();
        int n = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) n += b.GetPixel(x, y) == colour;
        return n;
    }
};

TEST_F(TableDraw, ColumnsShareTheWidthByTheirUnits) {
    ASSERT_NO_FATAL_FAILURE(CloseWindow());
    ASSERT_NO_FATAL_FAILURE(Open(500, 300));
    table->options.showScrollBar = 0;
    Source a(u"A", {kTemperature, kHeight}, {{1, 2}}), b(u"B", {kTemperature, kHeight, kPressure}, {{1, 2, 3}});
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    platform::Rect r{0, 0, 500, 300};
    table->SetRect(&r);
    // (500 - 2) / 5 = 99 pixels a unit: columns of 198 and 297 pixels, 2 apart, each shrunk by 1.
    const TableColumn &c0 = table->columns[0], &c1 = table->columns[1];
    EXPECT_EQ(c0.rect.right - c0.rect.left, 198 - 2);
    EXPECT_EQ(c1.rect.right - c1.rect.left, 297 - 2);
    EXPECT_EQ(c1.rect.left - c0.rect.left, 198 + 2);
    PaintAll();
    EXPECT_TRUE(Save("table_units.png"));

    // Right to left: the last column comes first.
    table->rightToLeft = 1;
    table->SetRect(&r);
    EXPECT_LT(c1.rect.left, c0.rect.left);
    PaintAll();
    EXPECT_TRUE(Save("table_right_to_left.png"));
}

TEST_F(TableDraw, DecimalPointsLineUpAndTheBlockIsCentred) {
    Source s(u"Heights", {kTime, kHeight}, {{0, 1.5}, {1, 12.25}, {2, 123.125}, {3, -0.5}});
    ASSERT_EQ(Add(s), 0);
    TableColumn& c = table->columns[0];
    c.settings.alignment = 1;
    c.formats[1].SetNotation(NotationFixed);
    c.formats[1].SetDigits(3);
    PaintAll();
    EXPECT_TRUE(Save("table_decimal_points.png"));
    table->LockDC();
    table->ApplyAppearance(15);
    std::vector<int> points;
    for (double v : {1.5, 12.25, 123.125, -0.5}) {
        WString text;
        table->CellText(c, 1, v, text);
        const int at = int(text.View().find(TableDisplay::GetDecimalSeparator()));
        points.push_back(table->CellX(c, 1, text) + table->GetTextWidth(text.Left(at)));
    }
    table->UnlockDC();
    for (int x : points) EXPECT_EQ(x, points[0]);
    const platform::Rect& d = c.sub[1].data;
    EXPECT_NEAR(points[0], d.left + (d.right - d.left) / 2, 20);
}

// Four runs side by side leave each column too narrow for its numbers: a cell whose number does not fit
// shows a row of overflow marks inside its sub-column, never a number cut at either side; numbers that
// fit are shown whole.
TEST_F(TableDraw, ANumberWiderThanItsColumnShowsOverflowMarksNeverACutNumber) {
    ASSERT_NO_FATAL_FAILURE(CloseWindow());
    ASSERT_NO_FATAL_FAILURE(Open(300, 200));
    std::vector<std::unique_ptr<Source>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<Source>(u"Run", std::vector<display_test::Axis>{kTime, kHeight},
                                                std::vector<std::vector<double>>{{0.0004, 0.0009}, {1, 2}}));
        ASSERT_EQ(Add(*runs.back()), i);
    }
    PaintAll();
    EXPECT_TRUE(Save("table_overflow.png"));
    table->LockDC();
    table->ApplyAppearance(15);
    int marked = 0;
    for (int col = 0; col < 4; ++col) {
        TableColumn& c = table->columns[col];
        for (int m = 0; m < 2; ++m) {
            const platform::Rect& d = c.sub[m].data;
            for (double v : {0.0004, 0.0009, 123456789.125, 2.0}) {
                SCOPED_TRACE(testing::Message() << "column " << col << " sub-column " << m << " value " << v);
                WString text, cell;
                table->CellText(c, m, v, text);
                cell = text;
                const int x = table->PlaceCellText(c, m, cell);
                const int w = table->GetTextWidth(cell);
                EXPECT_GE(x, d.left + 1);
                EXPECT_LE(x + w, d.right - 1);
                if (cell != text) {
                    ++marked;
                    EXPECT_EQ(cell.View().find_first_not_of(u'#'), std::u16string_view::npos);
                    EXPECT_GT(table->GetTextWidth(text), d.right - d.left - 2);
                }
            }
        }
    }
    // A narrow column that holds a short number keeps it.
    TableColumn& c = table->columns[0];
    WString small(u"2");
    table->PlaceCellText(c, 1, small);
    EXPECT_EQ(small, WString(u"2"));
    table->UnlockDC();
    EXPECT_GT(marked, 0);  // the columns are narrow enough that the long numbers are marked
}

TEST_F(TableDraw, PastTheDataTheLastSampleIsShownInSilverUnderlined) {
    Source s(u"S", {kTime, kHeight}, Ramp(5));
    ASSERT_EQ(Add(s), 0);
    TableColumn& c = table->columns[0];
    table->options.linkRows = 1;
    c.firstVisibleRow = 8, c.lastVisibleRow = 8 + c.visibleRows - 1;
    log.clear();
    PaintAll();
    EXPECT_EQ(Entries("svc:ResendSample"), (std::vector<std::string>{"svc:ResendSample(4)"}));
    const platform::Rect& d = c.sub[1].data;
    const platform::Rect top{d.left, d.top, d.right, d.top + table->rowHeight};
    EXPECT_GT(Ink(top, DisplayBase::lightGray.color), 20);  // the digits and the underline
    EXPECT_EQ(Ink({d.left + 1, d.top + table->rowHeight + 2, d.right - 2, d.bottom - 1}, 0), 0);  // nothing else
    EXPECT_TRUE(Save("table_past_the_data.png"));

    // In view again: exactly the visible rows are asked for.
    c.firstVisibleRow = 1, c.lastVisibleRow = 1 + c.visibleRows - 1;
    log.clear();
    PaintAll();
    EXPECT_EQ(Count("svc:ResendSample"), 4);
}

TEST_F(TableDraw, StatisticsShareTheTimeColumnsSlotAndAColumnWithoutHeaderKeepsAGrip) {
    Source s(u"S", {kTime, kHeight, kPressure}, {{0, 1, 5}, {1, 2, 6}, {2, 4, 7}});
    ASSERT_EQ(Add(s), 0);
    table->ToolBarCommand(11, 0);  // statistics on
    TableColumn& c = table->columns[0];
    EXPECT_EQ(c.sub[0].statistics.left, kNotPlaced);  // the time column shows labels, no values
    EXPECT_NE(c.sub[1].statistics.left, kNotPlaced);
    EXPECT_EQ(c.labelSlotLeft, c.sub[0].data.left);
    PaintAll();
    EXPECT_TRUE(Save("table_statistics.png"));
    // The run colour writes the statistics values.
    EXPECT_GT(Ink(c.sub[1].statistics, c.run.colour), 10);

    c.settings.showSymbol = c.settings.showSourceName = c.settings.showRunName = 0;
    table->ToolBarCommand(11, 0);
    EXPECT_EQ(c.sourceName.bottom - c.sourceName.top, 6);
    EXPECT_EQ(c.sourceName.top, c.rect.top);
    PaintAll();
    EXPECT_TRUE(Save("table_no_header.png"));
}

// Statistics are of the values each column has: an empty cell (no number) is in no count, mean or extreme
// of its column, and a column without a value shows no minimum, maximum, mean or deviation, only its count.
TEST_F(TableDraw, StatisticsAreOfTheValuesEachColumnHas) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const Axis x{u"X", u""}, y{u"Y", u""};
    Source entered(u"Entered", {x, y}, {{6, none}, {7, 3.5}, {8, 5}, {none, 4.25}});
    Source blank(u"Blank", {x, y}, {{1, none}, {2, none}});
    ASSERT_EQ(Add(entered), 0);
    ASSERT_EQ(Add(blank), 1);
    table->ToolBarCommand(11, 0);  // statistics on
    PaintAll();
    EXPECT_TRUE(Save("table_statistics_of_values.png"));
    struct Case {
        int column, m;
        std::optional<std::array<double, 4>> values;  // minimum, maximum, mean, deviation; none: no value
        const char16_t* count;
    };
    const Case cases[] = {
        {0, 0, std::array<double, 4>{6, 8, 7, 1}, u"3"},
        {0, 1, std::array<double, 4>{3.5, 5, 4.25, 0.75}, u"3"},
        {1, 0, std::array<double, 4>{1, 2, 1.5, std::sqrt(0.5)}, u"2"},
        {1, 1, std::nullopt, u"0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "column " << k.column << ", measurement " << k.m);
        TableColumn& c = table->columns[k.column];
        for (int row = 0; row < 4; ++row) {
            WString shown, expected;
            table->StatisticText(c, k.m, row, shown);
            if (k.values) table->CellText(c, k.m, (*k.values)[size_t(row)], expected);
            EXPECT_EQ(shown.ToU16(), expected.ToU16()) << "row " << row;
        }
        WString count;
        table->StatisticText(c, k.m, 4, count);
        EXPECT_EQ(count.ToU16(), k.count);
    }
}

TEST_F(TableDraw, TheScrollBarShowsAThumbOnlyWhenTheDataDoNotFit) {
    Source few(u"Few", {kTime, kHeight}, Ramp(3));
    ASSERT_EQ(Add(few), 0);
    EXPECT_EQ(table->scroll.thumbShown, 0);
    Source many(u"Many", {kTime, kHeight}, Ramp(200));
    ASSERT_EQ(Add(many), 1);
    EXPECT_EQ(table->scroll.thumbShown, 1);
    const TableScrollBar& bar = table->scroll;
    EXPECT_EQ(bar.bar.right - bar.bar.left, kTableScrollBarWidth);
    EXPECT_GE(bar.thumbHeight, table->rowHeight);
    const int top = bar.thumb.top;
    Key(platform::gui::VK_END);
    EXPECT_GT(table->scroll.thumb.top, top);
    EXPECT_EQ(table->columns[1].lastVisibleRow, 199u);
    PaintAll();
    EXPECT_TRUE(Save("table_scroll_bar.png"));
    // The thumb is white inside, not filled with the run colour; the arrows are outlined in black.
    const platform::Rect& t = table->scroll.thumb;
    const platform::Rect inside{t.left + 3, t.top + 3, t.right - 3, t.bottom - 3};
    const int area = (inside.right - inside.left + 1) * (inside.bottom - inside.top + 1);
    EXPECT_EQ(Ink(inside, table->columns[1].runColor.color), 0);
    EXPECT_EQ(Ink(inside, platform::gui::RGB(255, 255, 255)), area);
    EXPECT_GT(Ink(table->scroll.up, platform::gui::RGB(0, 0, 0)), 4);
}

TEST_F(TableDraw, PrintedThroughRenderInsideTheItemAndTheWindowKeepsItsLayout) {
    Source a(u"A", {kTime, kHeight}, Ramp(12)), b(u"B", {kTime, kPressure}, Ramp(12));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    platform::Rect whole{0, 0, 311, 350};
    table->SetRect(&whole);  // as the item gives it: shrunk by 1 for two columns
    PaintAll();
    const platform::Rect shown = table->area, column = table->columns[1].rect;
    EXPECT_EQ(shown, (platform::Rect{1, 1, 310, 349}));
    const display_test::PrintedDisplay printed = display_test::PrintDisplay(*table, {0, 0, 311, 350});
    EXPECT_GT(printed.InkInside(0), 500);  // the rows, re-sent into the page
    EXPECT_EQ(printed.InkOutside(), 0);
    EXPECT_EQ(table->area, shown);
    EXPECT_EQ(table->columns[1].rect, column);
    EXPECT_FALSE(table->rendering);
}

// Printed or copied, the table shows its data without the screen's scroll bar and current-column frame.
TEST_F(TableDraw, RenderedTheScrollBarAndTheCurrentColumnsFrameAreLeftOut) {
    Source a(u"A", {kTime, kHeight}, Ramp(40)), b(u"B", {kTime, kPressure}, Ramp(40));
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    PaintAll();
    const platform::Rect bar = table->scroll.bar, column = table->current->rect;
    ASSERT_EQ(bar.left, 311 - 15);
    // The frame of the current column lies one pixel outside its rectangle, in the gap beside it.
    const platform::Rect frame{column.left - 1, column.top + 10, column.left - 1, column.bottom - 10};
    ASSERT_GT(Ink(bar, platform::gui::RGB(0, 0, 0)), 4);
    ASSERT_GT(Ink(frame, platform::gui::RGB(0, 0, 0)), 10);
    platform::gui::DeviceContext paper = platform::gui::DeviceContext::CreateMemory();
    const platform::gui::Bitmap sheet = platform::gui::Bitmap::Create(311, 350, 32);
    const platform::gui::Bitmap old = paper.SelectBitmap(sheet);
    paper.FillRect({0, 0, 311, 350}, platform::gui::Brush::CreateSolid(platform::gui::RGB(255, 255, 255)));
    EXPECT_EQ(table->Render(&paper, 0, 0, 311, 350), 0);
    paper.SelectBitmap(old);
    int barInk = 0, frameInk = 0, rows = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 311; ++x) {
            const bool ink = sheet.GetPixel(x, y) != platform::gui::RGB(255, 255, 255);
            barInk += ink && x >= bar.left && y >= bar.top && y < bar.bottom;
            frameInk += ink && x == frame.left && y >= frame.top && y < frame.bottom;
            rows += ink;
        }
    EXPECT_EQ(barInk, 0);
    EXPECT_EQ(frameInk, 0);
    EXPECT_GT(rows, 500);
}

// A balance's column: the source line "Mass" stands over the time and the mass, so the mass's own
// heading says "Mass" above "(g)"; a measurement named as its source shows no name of its own where the
// source line stands over it alone (the time hidden), and that repeated name asks for no width: in a
// column too narrow for it whole, the source line alone names the sub-column (no name cut to "…"). The
// heading texts are read back from where they were written: each placed line as wide as its text, inked,
// inside its sub-column.
TEST_F(TableDraw, TheBalancesMassColumnIsHeadedByItsName) {
    const Axis kMass{u"Mass", u"g"}, kLongName{u"Mass on the balance", u"g"};
    struct Case {
        const char16_t* source;
        const Axis& measured;
        bool showTime, showSourceName;
        const char16_t* massName;  // the mass's name line, null when it has none
        int width = 311;
    };
    for (const Case& k : {Case{u"Mass", kMass, true, true, u"Mass"}, Case{u"Mass", kMass, false, true, nullptr},
                          Case{u"Mass", kMass, true, false, u"Mass"}, Case{u"Balance", kMass, false, true, u"Mass"},
                          Case{u"Mass on the balance", kLongName, true, true, u"Mass on the balance", 200}}) {
        SCOPED_TRACE(testing::Message() << WString(k.source).ToUtf8() << ", time " << k.showTime << ", source line "
                                        << k.showSourceName);
        ASSERT_NO_FATAL_FAILURE(CloseWindow());
        ASSERT_NO_FATAL_FAILURE(Open(k.width, 350));
        platform::Rect preferred{}, minimum{};
        table->GetDefaultSize(&preferred, &minimum);
        Source s(k.source, {kTime, k.measured}, {{1, 12.5}, {2, 12.5}});
        ASSERT_EQ(Add(s), 0);
        TableColumn& c = table->columns[0];
        c.settings.showIndependent = k.showTime;
        c.settings.showSourceName = k.showSourceName;
        table->RefreshColumn(c);
        table->UpdateAggregates();
        table->Layout();
        PaintAll();
        const SubColumn& mass = c.sub[1];
        table->LockDC();
        table->SelectFont15(c, false);
        // The whole text, or where its sub-column is too narrow for it, the text cut to the margins.
        const auto readsAs = [&](const platform::Rect& line, const char16_t* text) {
            const int room = mass.data.right - mass.data.left, whole = table->GetTextWidth(WString(text));
            const int width =
                whole <= room - 4 ? whole : table->GetTextWidth(table->FitTextToWidth(WString(text), room - 16));
            return line.left != kNotPlaced && line.right - line.left == width && line.left >= mass.data.left &&
                   line.right <= mass.data.right && Ink(line, 0) > 0;
        };
        const bool repeated = k.showSourceName && WString(k.source) == WString(k.measured.name);
        const int massRoom = mass.data.right - mass.data.left;
        if (k.massName && repeated && table->GetTextWidth(WString(k.massName)) > massRoom - 4) {
            EXPECT_EQ(mass.name.left, kNotPlaced) << "a repeated name cut";
        } else if (k.massName) {
            EXPECT_TRUE(readsAs(mass.name, k.massName));
        } else {
            EXPECT_EQ(mass.name.left, kNotPlaced);
        }
        EXPECT_TRUE(readsAs(mass.units, u"(g)"));
        table->UnlockDC();
        if (k.showTime) {
            EXPECT_NE(c.sub[0].name.left, kNotPlaced) << "the time keeps its name";
        }
        platform::Rect asked{};
        table->GetDefaultSize(&asked, &minimum);
        EXPECT_EQ(asked.right, preferred.right) << "no width asked for a name";
        if (k.showTime && k.showSourceName) {
            EXPECT_TRUE(Save("table_balance_mass.png"));
        }
    }
}

// A temperature sensor's column beside an imported data set: the temperature's sub-column is headed by its
// name above its units, not by "(°C)" alone, where it fits whole between narrower margins; where it does not
// (the default width), the source line "Temperature" alone names it, no name cut to "Tempe…".
TEST_F(TableDraw, BesideASecondDataSetTheTemperatureIsHeadedByItsName) {
    const Axis kCelsius{u"Temperature", u"\u00B0C"}, kLevel{u"Level", u""};
    for (const int width : {340, 311}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(CloseWindow());
        ASSERT_NO_FATAL_FAILURE(Open(width, 350));
        Source sensor(u"Temperature", {kTime, kCelsius}, {{0, 6.1}, {0.5, 6.2}});
        Source level(u"Level", {kTime, kLevel}, {{0, 3.25}, {1, 3.5}});
        ASSERT_EQ(Add(sensor), 0);
        ASSERT_EQ(Add(level), 1);
        PaintAll();
        if (width == 340) {
            EXPECT_TRUE(Save("table_temperature_beside_level.png"));
        }
        TableColumn& c = table->columns[0];
        const SubColumn& temperature = c.sub[1];
        table->LockDC();
        table->SelectFont15(c, false);
        const platform::Rect& name = temperature.name;
        const int whole = table->GetTextWidth(WString(u"Temperature"));
        const int room = temperature.data.right - temperature.data.left;
        ASSERT_GT(whole + 16, room) << "the column is wide enough for the name with its margins";
        if (whole > room - 4) {
            EXPECT_EQ(width, 311);
            EXPECT_EQ(name.left, kNotPlaced) << "a name cut";
            EXPECT_NE(temperature.units.left, kNotPlaced);
            EXPECT_NE(c.sourceName.left, kNotPlaced);
            table->UnlockDC();
            continue;
        }
        ASSERT_NE(name.left, kNotPlaced) << "no name over the units";
        EXPECT_EQ(name.right - name.left, whole);
        EXPECT_GE(name.left, temperature.data.left);
        EXPECT_LE(name.right, temperature.data.right);
        EXPECT_GT(Ink(name, 0), 0);
        EXPECT_LE(name.bottom, temperature.units.top + 1) << "the name stands above the units";
        table->UnlockDC();
    }
}

// A table too narrow for its columns' texts: every heading line (the source name, each measurement's name
// and units) stays inside its own place, cut at its end with "…", and shows on screen.
TEST_F(TableDraw, ANarrowColumnsHeadingsAreCutWithAnEllipsisInsideTheirPlaces) {
    ASSERT_NO_FATAL_FAILURE(CloseWindow());
    ASSERT_NO_FATAL_FAILURE(Open(260, 200));
    const Axis kBath{u"Temperature of the water bath", u"degrees Celsius"};
    Source left(u"Thermometer on the left bench", {kTime, kBath}, {{1, 22.5}, {2, 22.6}});
    Source right(u"Thermometer on the right bench", {kTime, kBath}, {{1, 21.5}, {2, 21.7}});
    ASSERT_EQ(Add(left), 0);
    ASSERT_EQ(Add(right), 1);
    PaintAll();
    EXPECT_TRUE(Save("table_narrow_headings.png"));
    table->LockDC();
    for (int col = 0; col < 2; ++col) {
        TableColumn& c = table->columns[col];
        const SubColumn& bath = c.sub[1];
        table->SelectFont15(c, false);
        // The source name's place also holds its symbol: it starts inside the column, and shows.
        EXPECT_GE(c.sourceName.left, c.rect.left) << "column " << col;
        EXPECT_LT(c.sourceName.right - c.sourceName.left, table->GetTextWidth(WString(c.source.name)) + 20);
        EXPECT_GT(Ink(c.sourceName, c.runColor.color), 0) << "column " << col;
        const struct {
            const char* what;
            platform::Rect line;
            WString whole;
        } lines[] = {{"name", bath.name, WString(kBath.name)}, {"units", bath.units, WString(u"(degrees Celsius)")}};
        for (const auto& k : lines) {
            SCOPED_TRACE(testing::Message() << "column " << col << " " << k.what);
            ASSERT_NE(k.line.left, kNotPlaced);
            EXPECT_GE(k.line.left, bath.data.left);
            EXPECT_LE(k.line.right, bath.data.right);
            EXPECT_LT(k.line.right - k.line.left, table->GetTextWidth(k.whole)) << "the whole text would fit";
            EXPECT_EQ(k.line.right - k.line.left,
                      table->GetTextWidth(table->FitTextToWidth(k.whole, k.line.right - k.line.left)));
            EXPECT_GT(Ink(k.line, 0), 0) << "nothing shows";
        }
    }
    WString cut = table->FitTextToWidth(WString(kBath.name), 40);
    EXPECT_EQ(cut.View().back(), u'\u2026');
    EXPECT_LE(table->GetTextWidth(cut), 40);
    table->UnlockDC();
}

// The table asks for the width it had without inputs, or more: as wide as its columns need to show the
// source and run names, the headings and the numbers whole. At that width nothing is cut.
TEST_F(TableDraw, ItAsksForAWidthThatShowsEveryColumnsTextsWhole) {
    platform::Rect preferred{}, minimum{};
    table->GetDefaultSize(&preferred, &minimum);
    EXPECT_EQ(preferred, (platform::Rect{0, 0, 311, 350}));
    struct Case {
        int runs;
        bool statistics;
        bool wider;  // more than the width without inputs
    };
    std::vector<std::unique_ptr<Source>> runs;
    for (const Case& k : {Case{1, false, false}, Case{4, false, true}, Case{6, true, true}}) {
        SCOPED_TRACE(testing::Message() << k.runs << " runs, statistics " << k.statistics);
        ASSERT_NO_FATAL_FAILURE(CloseWindow());
        ASSERT_NO_FATAL_FAILURE(Open(311, 350));
        table->options.showStatistics = k.statistics;
        for (int i = 0; i < k.runs; ++i) {
            std::vector<std::vector<double>> samples;
            for (int t = 0; t < 10; ++t) samples.push_back({t * 0.5, 24.3 + t * 1.25});
            runs.push_back(std::make_unique<Source>(u"Temperature", std::vector<Axis>{kTime, kTemperature}, samples));
            ASSERT_EQ(Add(*runs.back()), i);
        }
        table->GetDefaultSize(&preferred, &minimum);
        EXPECT_EQ(preferred.right > 311, k.wider) << preferred.right;
        platform::Rect r{0, 0, preferred.right, 350};
        table->SetRect(&r);
        PaintAll();
        for (int col = 0; col < k.runs; ++col) {
            const TableColumn& c = table->columns[col];
            const auto inside = [&](const platform::Rect& text, int left, int right) {
                return text.left == kNotPlaced || (text.left >= left && text.right <= right);
            };
            EXPECT_TRUE(inside(c.sourceName, c.rect.left, c.rect.right)) << "column " << col;
            EXPECT_TRUE(inside(c.runName, c.rect.left, c.rect.right)) << "column " << col;
            for (int m = c.FirstShown(); m < c.measurementCount; ++m) {
                const SubColumn& sc = c.sub[m];
                SCOPED_TRACE(testing::Message() << "column " << col << " sub-column " << m);
                EXPECT_TRUE(inside(sc.name, sc.data.left, sc.data.right));
                EXPECT_TRUE(inside(sc.units, sc.data.left, sc.data.right));
                EXPECT_GE(sc.data.right - sc.data.left, sc.widest + 16);
            }
        }
    }
}

TEST_F(TableDraw, WhileRecordingAColumnPaintsRowsAtMostTenTimesASecondAndLosesNone) {
    Source s(u"S", {kTime, kHeight});
    ASSERT_EQ(Add(s), 0);
    PaintAll();
    table->SetRunState(1);
    TableColumn& c = table->columns[0];
    const platform::Rect& d = c.sub[1].data;
    auto band = [&](int row) {
        return platform::Rect{d.left + 1, d.top + row * table->rowHeight + 2, d.right - 2,
                              d.top + (row + 1) * table->rowHeight - 3};
    };
    auto receive = [&](int row) {
        s.Add({double(row), row * 1.5 + 1});
        SampleRecord r{};
        s.store->GetSample(uint32_t(row), &r);
        return table->ReceiveData(0, &r, row);
    };
    for (int row = 0; row < 4; ++row) EXPECT_EQ(receive(row), 0);
    EXPECT_GT(Ink(band(0), 0), 5);  // painted at once
    EXPECT_EQ(Ink(band(2), 0), 0);  // held back
    EXPECT_TRUE(c.livePending);
    clock.Advance(kTableLiveRedrawMs);
    EXPECT_EQ(receive(4), 0);  // the interval is over: the column is repainted with every row
    log.clear();
    PaintAll();
    EXPECT_EQ(Count("svc:ResendSample"), 5);
    EXPECT_GT(Ink(band(2), 0), 5);
    EXPECT_FALSE(c.livePending);
    table->SetRunState(0);
}

// A monitored sample is shown and not stored: the row after the stored ones shows the newest one, alike
// when painted as it comes and when the column is painted again (rows held back, a window uncovered), in
// either run state the host gives a monitored run; once the run is over the row is gone.
TEST_F(TableDraw, AMonitorRunsNewestSampleStaysInItsRowThroughRepaintsAndGoesAfterTheRun) {
    for (const int state : {1, 2}) {
        SCOPED_TRACE(state == 1 ? "monitoring" : "monitoring a recording");
        Source s(u"S", {kTime, kHeight}, {{0, 5}, {1, 6}});
        ASSERT_EQ(Add(s), 0);
        PaintAll();
        table->SetRunState(state);
        TableColumn& c = table->columns[0];
        const COLORREF ink = state == 2 ? c.runColor.color : 0;
        const platform::Rect& d = c.sub[1].data;
        const platform::Rect row2{d.left + 1, d.top + 2 * table->rowHeight + 2, d.right - 2,
                                  d.top + 3 * table->rowHeight - 3};
        auto pixels = [&] {
            const platform::gui::Bitmap b = window->GetBackingImage();
            std::vector<COLORREF> out;
            for (int y = row2.top; y <= row2.bottom; ++y)
                for (int x = row2.left; x <= row2.right; ++x) out.push_back(b.GetPixel(x, y));
            return out;
        };
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            SampleRecord r{};
            r.valueCount = 2;
            r.values[0] = 14.38 + k, r.values[1] = 19.4 - 3 * k;
            clock.Advance(kTableLiveRedrawMs);
            ASSERT_EQ(table->ReceiveData(0, &r, 2), 0);  // the index of a monitored sample: the stored count
            platform::gui::testing::RunUntilIdle();
            const std::vector<COLORREF> live = pixels();
            EXPECT_GT(Ink(row2, ink), 5);
            PaintAll();
            EXPECT_TRUE(pixels() == live) << "the row differs after a repaint";
        }
        // Held back (within the redraw interval), then the column painted again: the newest is shown.
        SampleRecord r{};
        r.valueCount = 2;
        r.values[0] = 20, r.values[1] = 10.0;
        ASSERT_EQ(table->ReceiveData(0, &r, 2), 0);
        PaintAll();
        const std::vector<COLORREF> repainted = pixels();
        clock.Advance(kTableLiveRedrawMs);
        ASSERT_EQ(table->ReceiveData(0, &r, 2), 0);
        platform::gui::testing::RunUntilIdle();
        EXPECT_TRUE(pixels() == repainted) << "the repaint showed another sample than the newest";
        table->SetRunState(0);
        EXPECT_EQ(c.sampleCount, 2u);
        platform::gui::testing::RunUntilIdle();
        PaintAll();
        EXPECT_EQ(Ink(row2, 0) + Ink(row2, c.runColor.color), 0);
        ASSERT_EQ(table->RemoveInput(0), 0);
    }
}

// A monitored run shown in a column beside a kept run, its rows followed by the kept column (linked rows),
// is not kept: its column goes and the kept column shows its own rows again, whether the column goes before
// or after the run state returns to stopped (it was left scrolled past every kept row, its last value greyed
// in the top row, until Ctrl+Home).
TEST_F(TableDraw, AfterAMonitorRunNotKeptTheKeptColumnShowsItsRows) {
    for (const bool removedFirst : {false, true}) {
        SCOPED_TRACE(removedFirst ? "column removed, then stopped" : "stopped, then column removed");
        Source kept(u"Kept", {kTime, kHeight}, Ramp(21));
        Source monitored(u"Monitored", {kTime, kHeight});
        ASSERT_EQ(Add(kept), 0);
        ASSERT_EQ(Add(monitored), 1);
        PaintAll();
        table->SetRunState(1);
        for (int row = 0; row < 60; ++row) {
            monitored.Add({0.5 * row, 40.0 + row * 0.1});
            SampleRecord r{};
            monitored.store->GetSample(uint32_t(row), &r);
            clock.Advance(kTableLiveRedrawMs);
            ASSERT_EQ(table->ReceiveData(1, &r, row), 0);
        }
        ASSERT_GE(table->columns[0].firstVisibleRow, 21u);  // the kept column followed the monitored one
        if (!removedFirst) table->SetRunState(0);
        ASSERT_EQ(table->RemoveInput(1), 0);
        if (removedFirst) table->SetRunState(0);
        platform::gui::testing::RunUntilIdle();
        TableColumn& c = table->columns[0];
        EXPECT_LT(c.firstVisibleRow, 21u);
        EXPECT_GE(c.lastVisibleRow, 20u);
        log.clear();
        PaintAll();
        Save(std::string("table_after_monitor_") + (removedFirst ? "removed_first" : "stopped_first") + ".png");
        // The rows shown are kept rows, in black: the last one among them, none greyed above the first.
        EXPECT_EQ(Count("svc:ResendSample(20)"), 1);
        EXPECT_EQ(Count("svc:ResendSample(" + std::to_string(c.firstVisibleRow) + ")"), 1);
        const platform::Rect& d = c.sub[1].data;
        const platform::Rect top{d.left + 1, d.top + 2, d.right - 2, d.top + table->rowHeight - 3};
        EXPECT_GT(Ink(top, 0), 5);
        EXPECT_EQ(Ink(top, DisplayBase::lightGray.color), 0);
        ASSERT_EQ(table->RemoveInput(0), 0);
    }
}

// A timed run's last sample can be stored after the run stopped, or before the stop while the column held
// its rows back: either way the window shows it once the run is over, as the graph and the export do.
TEST_F(TableDraw, ALiveRunsLastSampleIsShownAfterTheStopWhicheverComesFirst) {
    for (const bool sampleAfterStop : {true, false}) {
        SCOPED_TRACE(sampleAfterStop ? "stored after the stop" : "held back, then the stop");
        Source s(u"S", {kTime, kHeight});
        ASSERT_EQ(Add(s), 0);
        PaintAll();
        table->SetRunState(1);
        TableColumn& c = table->columns[0];
        const platform::Rect& d = c.sub[1].data;
        auto band = [&](uint32_t row) {
            const int k = int(row - c.firstVisibleRow);
            return platform::Rect{d.left + 1, d.top + k * table->rowHeight + 2, d.right - 2,
                                  d.top + (k + 1) * table->rowHeight - 3};
        };
        auto store = [&](int row) { s.Add({0.5 * row, row * 1.5 + 1}); };
        auto receive = [&](int row) {
            SampleRecord r{};
            s.store->GetSample(uint32_t(row), &r);
            return table->ReceiveData(0, &r, row);
        };
        // Ten samples at 2 Hz, each painted at once.
        for (int row = 0; row < 10; ++row) {
            store(row);
            EXPECT_EQ(receive(row), 0);
            clock.Advance(500);
        }
        store(10);
        if (sampleAfterStop) {
            table->SetRunState(0);
            EXPECT_EQ(receive(10), 0);
        } else {
            clock.Advance(1);  // within the redraw interval of the row before
            c.lastLivePaint = platform::TickCount();
            EXPECT_EQ(receive(10), 0);
            EXPECT_TRUE(c.livePending);
            table->SetRunState(0);
        }
        EXPECT_EQ(c.sampleCount, 11u);
        platform::gui::testing::RunUntilIdle();
        log.clear();
        PaintAll();
        ASSERT_LE(c.firstVisibleRow, 10u);
        ASSERT_GE(c.lastVisibleRow, 10u);
        EXPECT_GT(Ink(band(10), 0), 5);
        EXPECT_EQ(Count("svc:ResendSample(10)"), 1);
        ASSERT_EQ(table->RemoveInput(0), 0);
    }
}

// Two runs of one sensor, each in a column of its own, printed as a workbook page prints them (at the page's
// full width, and small, where the text is shrunk to fit): every number stands whole between two row lines,
// no row line runs through one.
TEST_F(TableDraw, TwoRunsPrintTheirNumbersBetweenTheRowLines) {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({i * 0.5, 22 + 0.1 * i});
    Source one(u"Temperature", {kTime, kTemperature}, rows), two(u"Temperature", {kTime, kTemperature}, rows);
    ASSERT_EQ(Add(one), 0);
    ASSERT_EQ(Add(two), 1);
    const COLORREF grid = TestTable::GridColor().color;
    auto near = [](COLORREF a, COLORREF b) {
        auto d = [](int x, int y) { return std::abs(x - y); };
        return d(a & 0xFF, b & 0xFF) + d((a >> 8) & 0xFF, (b >> 8) & 0xFF) + d((a >> 16) & 0xFF, (b >> 16) & 0xFF) < 60;
    };
    auto dark = [](COLORREF c) { return (c & 0xFF) < 110 && ((c >> 8) & 0xFF) < 110 && ((c >> 16) & 0xFF) < 110; };
    for (const double scale : {0.0, 0.4, 0.25}) {
        SCOPED_TRACE(scale);
        const display_test::PrintedDisplay printed = display_test::PrintDisplay(*table, {0, 0, 311, 350}, scale);
        ASSERT_FALSE(printed.page.IsNull());
        EXPECT_TRUE(platform::gui::testing::SaveBitmapPng(
            printed.page,
            std::string(VX_TABLE_TEST_OUT) + "/table_two_runs_printed_" + std::to_string(int(scale * 100)) + ".png"));
        ASSERT_EQ(table->printed.size(), 2u);
        // The page's points to its pixels.
        const platform::Rect& t = printed.target;
        const platform::Rect& a = printed.area;
        auto px = [&](int x) { return a.left + int(std::lround(double(x - t.left) * a.Width() / t.Width())); };
        auto py = [&](int y) { return a.top + int(std::lround(double(y - t.top) * a.Height() / t.Height())); };
        int lines = 0, inked = 0, crossed = 0;
        for (const TestTable::PrintedColumn& p : table->printed)
            for (const platform::Rect& d : p.data) {
                const int left = px(d.left) + 3, right = px(d.right) - 3;
                for (int y = py(d.top) + 2; y < py(d.bottom) - 1; ++y) {
                    int gridRun = 0, ink = 0;
                    for (int x = left; x < right; ++x) {
                        const COLORREF c = printed.page.GetPixel(x, y);
                        gridRun += near(c, grid);
                        ink += dark(c);
                    }
                    const bool line = gridRun > (right - left) / 3;
                    lines += line, inked += ink > 0;
                    crossed += line && ink > 0;
                }
            }
        EXPECT_GT(lines, 20);
        EXPECT_GT(inked, 20);
        EXPECT_EQ(crossed, 0) << "pixel rows where a row line runs through a number";
    }
}

// A value wider than its sub-column shows the same overflow marks unselected and under the cell cursor;
// printed on a page (text in points, however small the item), the headings and numbers come out whole
// or marked, never cut, and a page that holds fewer rows than the run says which it shows.
TEST_F(TableDraw, TheOverflowMarkShowsInEveryStateAndAPrintedTableKeepsItsHeadingsWhole) {
    ASSERT_NO_FATAL_FAILURE(CloseWindow());
    ASSERT_NO_FATAL_FAILURE(Open(300, 200));
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 60; ++i) rows.push_back({i * 0.5, 22 + 0.1 * i});
    rows[1][1] = 1e308;
    std::vector<std::unique_ptr<Source>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<Source>(u"Temperature", std::vector<Axis>{kTime, kTemperature}, rows, true));
        ASSERT_EQ(Add(*runs.back()), i);
    }
    TableColumn& c = *table->current;
    ASSERT_TRUE(c.cursorOn);
    // Unselected: the marks PlaceCellText gives. Under the cursor: the same.
    table->LockDC();
    table->ApplyAppearance(15);
    WString text, marks;
    table->CellText(c, 1, 1e308, text);
    marks = text;
    table->PlaceCellText(c, 1, marks);
    table->UnlockDC();
    ASSERT_NE(marks, text);
    ASSERT_EQ(marks.View().find_first_not_of(u'#'), std::u16string_view::npos);
    ASSERT_TRUE(table->PlaceCursor(c, 1, 1));
    PaintAll();
    EXPECT_TRUE(Save("table_overflow_selected.png"));
    EXPECT_EQ(WString(c.editor.shown.c_str()), marks);

    // Printed at the page's full width and small.
    for (const double scale : {0.0, 0.4}) {
        SCOPED_TRACE(scale);
        table->printedValue = 1e308;
        const display_test::PrintedDisplay printed = display_test::PrintDisplay(*table, {0, 0, 300, 200}, scale);
        EXPECT_TRUE(platform::gui::testing::SaveBitmapPng(
            printed.page,
            std::string(VX_TABLE_TEST_OUT) + "/table_printed_" + std::to_string(int(scale * 10)) + ".png"));
        ASSERT_EQ(table->printed.size(), 4u);
        for (const TestTable::PrintedColumn& p : table->printed) {
            for (const platform::Rect& line : {p.sourceName, p.runName})
                EXPECT_TRUE(line.left >= p.rect.left && line.right <= p.rect.right)
                    << line.left << ".." << line.right << " in " << p.rect.left << ".." << p.rect.right;
            for (size_t m = 0; m < p.data.size(); ++m) {
                const auto& [shown, box] = p.value[m];
                EXPECT_TRUE(box.left > p.data[m].left && box.right < p.data[m].right)
                    << WString(shown).ToUtf8() << " " << box.left << ".." << box.right;
            }
        }
        // The page shows the first rows of 60 and says so under the columns.
        EXPECT_TRUE(table->printedNote);
    }
    EXPECT_FALSE(table->rendering);
}

}  // namespace
}  // namespace table_test
