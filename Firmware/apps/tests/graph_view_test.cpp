// The graph view: layout and label controls, modes, and the plotting step with its goldens.
#include <cmath>
#include <functional>

#include "fw/measurement/group.h"
#include "fw/ui/control.h"
#include "graph_fixture.h"

namespace {

using fw::GraphView;

// The row height is font 1's once a view is attached; the layout rules are checked with 11, the height
// before the first attachment.
class FwGraphLayout : public fwtest::GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        EXPECT_EQ(GraphView::RowHeight(), fw::GetFontHeightById(1));
        GraphView::RowHeight() = 11;
        view->Layout(base.GetClientRect());
    }
};

TEST_F(FwGraphLayout, BandsAndReadoutRows) {
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    const fw::GuiRect client = base.GetClientRect();
    EXPECT_EQ(x.labelBand.height, 24);
    EXPECT_EQ(y.labelBand.width, 24);
    EXPECT_EQ(x.pixelStart, 22 + 2);
    EXPECT_EQ(x.pixelLength, client.width - 22 - 2);
    EXPECT_EQ(y.pixelLength, client.height - 22 - 2);
    const int full = y.pixelLength;

    view->showXTickLabels = false;
    view->Layout(client);
    EXPECT_EQ(x.labelBand.height, 13);
    view->showXTickLabels = true;

    struct Case {
        int32_t tool;
        int rows;
    };
    const Case cases[] = {{fw::kToolLinearFit, 2}, {fw::kToolStatistics, 1}, {fw::kToolSlope, 1},
                          {fw::kToolArea, 1},      {fw::kToolDerivative, 1}, {26, 0},
                          {fw::kToolNone, 0}};
    for (const Case& c : cases) {
        view->active->tool = c.tool;
        view->Layout(client);
        EXPECT_EQ(y.pixelLength, full - 11 * c.rows) << c.tool;
    }
}

TEST_F(FwGraphLayout, ModesSplitTheArea) {
    const fw::GuiRect client = base.GetClientRect();
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    const fw::GraphAxis& y2 = *view->panes[1].yAxis;
    const int h = client.height - 22 - 2;

    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    EXPECT_EQ(view->mode, fw::kGraphTwoGraphs);
    EXPECT_EQ(y.pixelLength, h / 2);
    EXPECT_EQ(y2.pixelStart, y.pixelStart + y.pixelLength + 2);
    EXPECT_EQ(y2.pixelStart + y2.pixelLength, h);
    EXPECT_EQ(x.labelBand.y, h);
    // The same mode again returns to the single graph.
    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    EXPECT_EQ(view->mode, fw::kGraphSingle);
    EXPECT_EQ(y.pixelLength, h);

    view->SetGraphMode(fw::kGraphTwoMeasurements, false, false);
    EXPECT_EQ(x.pixelLength, client.width - 2 * 22 - 2);
    EXPECT_EQ(y2.labelBand.x, client.width - 22);
    EXPECT_EQ(y2.pixelLength, y.pixelLength);
    // The spectrum panel's mode stays when chosen again and has no X title row.
    view->SetGraphMode(fw::kGraphSpectrum, false, false);
    view->SetGraphMode(fw::kGraphSpectrum, false, false);
    EXPECT_EQ(view->mode, fw::kGraphSpectrum);
    EXPECT_FALSE(view->showXTitle);
}

TEST_F(FwGraphLayout, DefaultsOfPagesAndTheCalculator) {
    EXPECT_TRUE(view->title.IsEmpty());
    EXPECT_TRUE(view->showDataCursor);
    fw::GraphView calculator(false);
    EXPECT_EQ(calculator.title.ToUtf8(), "Calculator Graph");
    EXPECT_FALSE(calculator.showDataCursor);
    const fw::GraphAxis& x = *calculator.panes[0].xAxis;
    const fw::GraphAxis& y2 = *calculator.panes[1].yAxis;
    EXPECT_EQ(calculator.panes[1].xAxis, &x);  // pane 1 shares pane 0's X axis
    EXPECT_FLOAT_EQ(x.minimum, -1);
    EXPECT_FLOAT_EQ(x.span, 10);
    EXPECT_TRUE(x.timeAxis);
    EXPECT_EQ(x.unitState, fw::kUnitSeconds);
    EXPECT_FLOAT_EQ(y2.minimum, -0.5f);
    EXPECT_FLOAT_EQ(y2.span, 3);
    EXPECT_EQ(x.title.ToUtf8(), "X");
    EXPECT_EQ(y2.title.ToUtf8(), "Y2");
    EXPECT_EQ(calculator.gridStyle, 1);
    EXPECT_EQ(calculator.readoutFormat.GetSignificantDigits(), 3);
}

TEST_F(FwGraphLayout, LabelControlsFollowThePanes) {
    auto field = [&](uint16_t id) { return static_cast<fw::TextField*>(base.children.FindById(id)); };
    // Without a source: "X" and "Y" titles, no legend.
    EXPECT_EQ(field(fw::kLabelRun0), nullptr);
    ASSERT_NE(field(fw::kLabelXTitle), nullptr);
    EXPECT_EQ(std::u16string(field(fw::kLabelXTitle)->GetText()), u"X");
    EXPECT_EQ(std::u16string(field(fw::kLabelYTitle)->GetText()), u"Y");

    fwtest::FilledSource s;
    s.Add(1, 0, 1);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    ASSERT_NE(field(fw::kLabelRun0), nullptr);
    EXPECT_EQ(std::u16string(field(fw::kLabelRun0)->GetText()), u"Run #1");
    EXPECT_EQ(field(fw::kLabelRun1), nullptr);
    EXPECT_EQ(std::u16string(field(fw::kLabelYTitle)->GetText()), u"Temperature");
    EXPECT_EQ(std::u16string(field(fw::kLabelYUnits)->GetText()), u"(°C)");
    EXPECT_EQ(std::u16string(field(fw::kLabelXUnits)->GetText()), u"(s)");
    EXPECT_FALSE(field(fw::kLabelXUnits)->focusable);  // only a chosen X measurement is focusable
    // The legend sits at the top right of the data area.
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GuiRect r = field(fw::kLabelRun0)->rect;
    EXPECT_EQ(r.x + r.width + 2, x.pixelStart + x.pixelLength);
    EXPECT_EQ(r.y, view->panes[0].yAxis->pixelStart + 2);

    // The run going away turns the legend into "No Data".
    s.runs.clear();
    view->ValidateSources();
    EXPECT_EQ(std::u16string(field(fw::kLabelRun0)->GetText()), u"No Data");
    // The source going away removes it.
    view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
    EXPECT_EQ(field(fw::kLabelRun0), nullptr);
}

class FwGraphPlot : public fwtest::GraphTest {
protected:
    // A sine of `n` points over 0..n-1 s in run 1.
    static void FillSine(fwtest::FilledSource& s, uint16_t run, int n, float amplitude, float offset) {
        for (int i = 0; i < n; ++i) s.Add(run, float(i), offset + amplitude * std::sin(float(i) * 0.02f));
    }
};

TEST_F(FwGraphPlot, ThirtyTwoPointsPerIdleStep) {
    fwtest::FilledSource s;
    FillSine(s, 1, 1000, 20, 25);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    GraphView::RowHeight() = 11;
    view->Layout({0, 0, 314, base.GetClientRect().height});  // an X axis of 290 pixels
    ASSERT_EQ(view->panes[0].xAxis->pixelLength, 290);
    view->AutoScale(true);
    std::vector<uint32_t> indices;
    for (int i = 0; i < 40 && view->IsBusy(); ++i) {
        view->OnIdle();
        indices.push_back(view->panes[0].nextIndex);
    }
    ASSERT_EQ(indices.size(), 33u);  // 31 × 32 + 8 points, then one step that finds no more
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(indices[i], 32 * (i + 1));
    EXPECT_EQ(indices[31], 1000u);
    EXPECT_FALSE(view->IsBusy());
    // Points closer than one pixel were skipped: fewer drawn than read, but every column reached.
    EXPECT_LT(view->points.size(), 1000u);
    EXPECT_GT(view->points.size(), 280u);
}

TEST_F(FwGraphPlot, TheDataLayerReachesTheScreenAtMostEvery100ms) {
    fwtest::FilledSource s;
    FillSine(s, 1, 3000, 20, 25);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->AutoScale(true);
    view->sampling = true;  // while sampling the later stages wait for the end
    const uint32_t start = fw::Now();
    int steps = 0;
    while (view->IsBusy() && steps < 200) {
        view->OnIdle();
        ++steps;
        for (int t = 0; t < 7; ++t) fw::SystemTick();  // 7 ms between idle calls
    }
    const uint32_t elapsed = fw::Now() - start;
    EXPECT_GT(steps, 50);
    EXPECT_GE(view->dataFlushes, 1u);
    EXPECT_LE(view->dataFlushes, elapsed / 100 + 1);
}

TEST_F(FwGraphPlot, LiveAutoscroll) {
    fwtest::FilledSource s;
    for (int i = 0; i <= 10; ++i) s.Add(1, float(i), 1);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->panes[0].xAxis->SetRange(0, 10);
    view->panes[0].yAxis->SetRange(0, 3);
    view->OnSamplingStarted();
    IdleUntilDone();
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    EXPECT_FLOAT_EQ(x.span, 10);

    // A point past the right edge: the span grows by half the old span plus the overshoot.
    s.Add(1, 12, 1);
    IdleUntilDone();
    EXPECT_FLOAT_EQ(x.minimum, 0);
    EXPECT_FLOAT_EQ(x.span, 12 + 5);
    // One below the Y minimum: the minimum moves a third of the span below it, the maximum stays.
    s.Add(1, 13, -1);
    IdleUntilDone();
    EXPECT_FLOAT_EQ(y.minimum, -1 - 1);
    EXPECT_FLOAT_EQ(y.minimum + y.span, 3);
    // One above the Y maximum: the span reaches a third beyond it.
    s.Add(1, 14, 5);
    IdleUntilDone();
    EXPECT_NEAR(y.minimum + y.span, 5 + 5.0f / 3, 1e-4);
    EXPECT_EQ(view->panes[0].lastIndex, 13u);  // the newest point plotted

    // Without autoscroll a sensor run stops at the right edge: later points cannot be visible.
    view->autoscaleWhileSampling = false;
    view->panes[0].xAxis->SetRange(0, 5);
    view->Replot(false);
    IdleUntilDone();
    EXPECT_TRUE(view->panes[0].finished);
    EXPECT_LE(view->panes[0].nextIndex, 7u);
}

// The goldens: a single graph with its legend, two measurements with sample boxes, two graphs stacked, a
// dot grid, lines only and markers only.
TEST_F(FwGraphPlot, Goldens) {
    fwtest::FilledSource temp(u"Temperature", u"°C"), light(u"Light", u"lx");
    FillSine(temp, 1, 300, 20, 25);
    for (int i = 0; i < 300; i += 3) light.Add(1, float(i), 400 + 300 * std::cos(float(i) * 0.03f));
    view->SetPaneSource(0, view->panes[0].yAxis, &temp, false);

    auto plot = [&](const char* name) {
        view->InvalidateBase();
        view->AutoScale(true);
        IdleUntilDone();
        EXPECT_TRUE(GraphMatches(name));
    };
    plot("single");

    view->SetGraphMode(fw::kGraphTwoMeasurements, false, false);
    view->SetPaneSource(1, view->panes[1].yAxis, &light, false);
    plot("two_measurements");

    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    view->SetPaneSource(1, view->panes[1].yAxis, &light, false);
    plot("two_graphs");

    // A sparse run shows the marker and line styles apart.
    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);  // back to one graph
    fwtest::FilledSource sparse(u"Pressure", u"kPa");
    for (int i = 0; i < 24; ++i) sparse.Add(1, float(i), 100 + 8 * std::sin(float(i) * 0.4f));
    view->SetPaneSource(0, view->panes[0].yAxis, &sparse, false);
    view->gridStyle = 2;
    plot("dot_grid");

    view->gridStyle = 1;
    view->markers = false;
    plot("lines_only");

    view->markers = true;
    view->lines = false;
    plot("markers_only");
}

// Typed data has no runs of its own: a column typed into the Table plots against its row numbers.
TEST_F(FwGraphPlot, ATypedColumnPlots) {
    fw::UserDataSource typed;
    const float values[] = {4, 12, 7, 3, 9};
    for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(typed.SetValue(i, values[i]));
    ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &typed, false));
    view->markers = true;
    view->AutoScale(true);
    IdleUntilDone();
    ASSERT_EQ(view->points.size(), 5u);
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    EXPECT_LE(y.minimum, 3.f);
    EXPECT_GE(y.minimum + y.span, 12.f);
    view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
}

// A text column as X: the points sit at 1, 2, 3 ... and each carries its row's text below it.
TEST_F(FwGraphPlot, TextColumnAsXLabelsThePoints) {
    fw::UserDataSource days;
    fwtest::FilledSource rain(u"Rain", u"mm");
    days.SetTextMode(1);
    const char16_t* names[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri"};
    const float mm[] = {4, 12, 7, 3, 9};
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(days.SetText(i, names[i]));
        rain.Add(1, float(i), mm[i]);
    }
    view->SetPaneSource(0, view->panes[0].yAxis, &rain, false);
    ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &days, true));
    ASSERT_TRUE(view->xIsLabel);
    view->markers = true;
    view->AutoScale(true);
    IdleUntilDone();
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    ASSERT_EQ(view->points.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(view->points[i].x, x.ValueToPixel(float(i + 1))) << i;
    EXPECT_TRUE(GraphMatches("text_column_x"));
    view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
}

// "Two Runs": the active run black with plus markers, the other dark grey with diamonds; selecting the
// other pane swaps the styles after the replot.
TEST_F(FwGraphPlot, TwoRunsSwapStylesWithTheActivePane) {
    fwtest::FilledSource s;
    FillSine(s, 1, 200, 10, 20);
    FillSine(s, 2, 200, 15, 25);
    s.current = 2;
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->SetGraphMode(fw::kGraphTwoRuns, true, true);
    ASSERT_EQ(view->panes[0].run, 2);
    ASSERT_EQ(view->panes[1].run, 1);
    IdleUntilDone();
    EXPECT_TRUE(GraphMatches("two_runs"));
    ASSERT_TRUE(view->OnMenuCommand(64));  // Toggle Active Data
    EXPECT_EQ(view->active, &view->panes[1]);
    IdleUntilDone();
    EXPECT_TRUE(GraphMatches("two_runs_toggled"));
}

}  // namespace

namespace {

class FwGraphNotes : public fwtest::GraphTest {};

// A note added at the data cursor gets its marker on the point; points skipped for being closer than a
// pixel still place theirs; removing the note takes the marker away at the next notes stage.
TEST_F(FwGraphNotes, MarkersSitOnTheirPoints) {
    fwtest::FilledSource s;
    for (int i = 0; i < 40; ++i) s.Add(1, float(i), float(i % 7));
    s.Add(1, 39.0001f, 4.0001f);  // row 40: within a pixel of row 39
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->AutoScale(true);
    IdleUntilDone();

    fw::GraphCursor& a = view->panes[0].cursorA;
    ASSERT_TRUE(a.MoveTo(12, false));
    fw::DataNote* note = nullptr;
    bool made = false;
    ASSERT_TRUE(view->GetNoteAnchor(&note, &made));
    ASSERT_TRUE(made);
    EXPECT_EQ(note->key(), 12u);
    // The same place again answers the note that is there.
    fw::DataNote* again = nullptr;
    ASSERT_TRUE(view->GetNoteAnchor(&again, &made));
    EXPECT_EQ(again, note);
    EXPECT_FALSE(made);

    fw::RunData* run = s.GetRun(1, false);
    ASSERT_NE(run, nullptr);
    run->AddNote(40, new fw::DataNote(40, 39.0001f, 4.0001f));
    view->Replot(true);
    IdleUntilDone();
    const uint16_t key = fw::NoteMarkerKey(0, note->number());
    EXPECT_EQ(key & 0xF000, 0);
    fw::GraphNoteMarker* m = view->FindNoteMarker(key);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->visible);
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    EXPECT_EQ(m->x, x.ValueToPixel(12));
    EXPECT_EQ(m->y, y.ValueToPixel(5));
    EXPECT_EQ(view->NoteMarkerAt(m->x + 2, m->y - 3), key);
    EXPECT_EQ(view->NoteMarkerAt(m->x - 20, m->y), fw::kNoNoteMarker);
    fw::GraphNoteMarker* skipped = view->FindNoteMarker(fw::NoteMarkerKey(0, run->FindNote(40)->number()));
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->x, x.ValueToPixel(39.0001f));
    EXPECT_TRUE(skipped->visible);
    EXPECT_TRUE(GraphMatches("note_markers"));

    run->RemoveNote(12);
    EXPECT_EQ(view->FindNoteMarker(key), nullptr);
    EXPECT_EQ(view->CountNoteMarkers(), 1);
    view->OnIdle();
    EXPECT_FALSE(view->notesRequest);

    // A recorded sound note (kind 1) asks the window to open it.
    Drain();
    view->OnNoteRecorded(run->FindNote(40), 1);
    const std::vector<fw::GuiEvent> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, fw::kEventCommand);
    EXPECT_EQ(events[0].code, fw::NoteMarkerKey(0, run->FindNote(40)->number()));
}

TEST_F(FwGraphNotes, NoAnchorWithoutTheDataCursor) {
    fwtest::FilledSource s;
    s.Add(1, 0, 1);
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->showDataCursor = false;
    std::u16string shown;
    host.onIdle = [&] {
        if (fw::GuiWindow* w = fw::CurrentWindow(); w && w != &base)
            for (fw::GuiControl* c : w->children.items)
                if (c->kind == fw::kKindTextEdit) shown = static_cast<fw::TextEditControl*>(c)->GetText();
        Press(fw::kKeyEnter);
        return false;
    };
    fw::DataNote* note = nullptr;
    bool made = true;
    EXPECT_FALSE(view->GetNoteAnchor(&note, &made));
    EXPECT_EQ(note, nullptr);
    EXPECT_EQ(shown, u"Please display and position data cursor first, then insert note.");
    fw::RunData* run = s.GetRun(1, false);
    EXPECT_TRUE(run == nullptr || run->GetCount() == 0);
}

}  // namespace

namespace {

class FwGraphGroups : public fwtest::GraphTest {};

// A second measurement chosen as X makes pane 0's source a group with that measurement as X; binding no X
// dissolves it and the Y measurement is plotted against time again.
TEST_F(FwGraphGroups, MeasurementAsXAndBack) {
    fwtest::FilledSource temp(u"Temperature", u"°C"), light(u"Light", u"lx");
    for (int i = 0; i < 20; ++i) {
        temp.Add(1, float(i), 20 + float(i));
        light.Add(1, float(i), 100 + 10 * float(i));
    }
    view->SetPaneSource(0, view->panes[0].yAxis, &temp, false);
    ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &light, true));
    auto* g = dynamic_cast<fw::DataSourceGroup*>(view->panes[0].source);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetMember(0), &light);
    EXPECT_EQ(g->GetMember(1), &temp);
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    EXPECT_FALSE(x.timeAxis);
    EXPECT_EQ(x.title.ToUtf8(), "Light");
    auto* units = static_cast<fw::TextField*>(base.children.FindById(fw::kLabelXUnits));
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(std::u16string(units->GetText()), u"(lx)");
    EXPECT_TRUE(units->focusable);
    view->AutoScale(true);
    IdleUntilDone();
    EXPECT_FALSE(view->points.empty());

    // "Two Graphs" shows the Y measurement against time again.
    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    EXPECT_EQ(view->panes[0].source, &temp);
    view->SetGraphMode(fw::kGraphTwoGraphs, false, false);
    ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &light, true));
    ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, nullptr, true));
    EXPECT_EQ(view->panes[0].source, &temp);
    EXPECT_TRUE(x.timeAxis);
    EXPECT_EQ(x.title.ToUtf8(), "Time");
    // Without a plotted measurement there is nothing to pair an X with.
    view->SetPaneSource(0, view->panes[0].yAxis, nullptr, false);
    EXPECT_FALSE(view->SetPaneSource(0, view->panes[0].yAxis, &light, true));
}

// An X axis that is not time (a measurement chosen as X, a spectrum's wavelengths) puts its units in brackets
// once, however often the labels are laid out again (a save, a panel reopened, the window resized).
TEST_F(FwGraphGroups, XUnitsAreBracketedOnceWhateverLaysTheLabelsOut) {
    class Wavelengths : public fwtest::FilledSource {
    public:
        using FilledSource::FilledSource;
        bool IsTimeBased(uint16_t) override { return false; }
        fw::WString GetColumnUnits(uint16_t column, uint16_t run) override {
            return column == 0 ? fw::WString(u"nm") : FilledSource::GetColumnUnits(column, run);
        }
    };
    fwtest::FilledSource temp(u"Temperature", u"°C"), light(u"Light", u"lx");
    Wavelengths spectrum(u"Absorbance", u"");
    for (int i = 0; i < 20; ++i) {
        temp.Add(1, float(i), 20 + float(i));
        light.Add(1, float(i), 100 + 10 * float(i));
        spectrum.Add(1, 400 + float(i), 0.1f * float(i));
    }
    struct Case {
        const char* what;
        std::function<void()> bind;
        const char16_t* units;
        bool label;  // the spectrum shows no X title row
    } cases[] = {
        {"measurement as X",
         [&] {
             view->SetPaneSource(0, view->panes[0].yAxis, &temp, false);
             ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &light, true));
         },
         u"(lx)", true},
        {"spectrum",
         [&] {
             view->SetPaneSource(0, view->panes[0].yAxis, nullptr, true);
             view->SetGraphMode(fw::kGraphSpectrum, false, false);
             ASSERT_TRUE(view->SetPaneSource(0, view->panes[0].yAxis, &spectrum, false));
         },
         u"(nm)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.bind();
        for (int i = 0; i < 3; ++i) {
            view->UpdateLabels();
            view->Layout(view->rect);
        }
        EXPECT_EQ(std::u16string(view->panes[0].xAxis->units.c_str()), c.units);
        if (!c.label) continue;
        auto* units = static_cast<fw::TextField*>(base.children.FindById(fw::kLabelXUnits));
        ASSERT_NE(units, nullptr);
        EXPECT_EQ(std::u16string(units->GetText()), c.units);
    }
}

}  // namespace

namespace {

int PixelAt(int x, int y) { return (fw::FrameBuffer()[y * fw::kLcdStride + x / 4] >> (6 - 2 * (x & 3))) & 3; }

class FwGraphDerivative : public fwtest::GraphTest {};

// With the Derivative tool the slope is traced in dark grey on the pane's own Y scale: a line of slope 0.5
// draws a level trace at 0.5.
TEST_F(FwGraphDerivative, SlopeTraceOnTheYScale) {
    fwtest::FilledSource s;
    for (int i = 0; i <= 60; ++i) s.Add(1, float(i) * 0.1f, 0.05f * float(i));
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    ASSERT_TRUE(view->OnMenuCommand(fw::kToolDerivative));
    view->AutoScale(true);
    IdleUntilDone();
    const fw::GraphAxis& x = *view->panes[0].xAxis;
    const fw::GraphAxis& y = *view->panes[0].yAxis;
    const int row = y.ValueToPixel(0.5f);
    EXPECT_NEAR(view->derivPixel[1], row, 1);
    int grey = 0;
    for (int px = x.ValueToPixel(1); px < x.ValueToPixel(5); ++px) grey += PixelAt(px, view->derivPixel[1]) == 2;
    EXPECT_GT(grey, (x.ValueToPixel(5) - x.ValueToPixel(1)) * 3 / 4);
}

}  // namespace

namespace {

// Half a second after the other run becomes active, the note at its data cursor is selected.
TEST_F(FwGraphNotes, NoteAtTheCursorSelectedAfterAPaneChange) {
    fwtest::FilledSource s;
    for (int i = 0; i < 20; ++i) {
        s.Add(1, float(i), float(i));
        s.Add(2, float(i), float(20 - i));
    }
    s.current = 2;
    s.GetRun(1, true)->AddNote(5, new fw::DataNote(5, 5, 5));
    view->SetPaneSource(0, view->panes[0].yAxis, &s, false);
    view->SetGraphMode(fw::kGraphTwoRuns, true, true);
    IdleUntilDone();
    ASSERT_EQ(view->panes[1].run, 1);
    ASSERT_TRUE(view->panes[1].cursorA.MoveTo(5, false));
    view->SelectPane(1);
    IdleUntilDone();
    EXPECT_EQ(view->selectedMarker, nullptr);
    for (int t = 0; t < 500; ++t) fw::SystemTick();
    view->OnIdle();
    ASSERT_NE(view->selectedMarker, nullptr);
    EXPECT_EQ(view->selectedMarker->key, fw::NoteMarkerKey(1, s.GetRun(1, false)->FindNote(5)->number()));
    EXPECT_EQ(view->selectedMarker->key >> 12, 1);
}

}  // namespace
