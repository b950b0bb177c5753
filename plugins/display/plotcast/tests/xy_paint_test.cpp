// The data path and painting, in-process: the replayed window drawn pixel for pixel like every sample,
// the segment rule of the nine cells, in-range bounds, strokes, the waiting marker, Render, the legend
// with statistics, fill under a selection, error bars, markers and labels. Each painting case leaves a
// picture in the build tree.
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "display/PlacementCheck.h"
#include "platform/gui/dc.h"
#include "platform/gui/testing.h"
#include "plotcast_test_support.h"

namespace plotcast_test {
namespace {

using platform::Rect;
namespace gui = platform::gui;

std::vector<std::pair<double, double>> Tone(int n, double noise = 0.1) {
    std::mt19937 rng(11);
    std::normal_distribution<double> d(0, noise);
    std::vector<std::pair<double, double>> v;
    v.reserve(n);
    for (int i = 0; i < n; ++i) v.push_back({i / 48000.0, std::sin(2 * M_PI * 1000 * i / 48000.0) + d(rng)});
    return v;
}

class XyPaint : public GraphFixture {
protected:
    gui::Bitmap Paint(const std::string& name = {}) {
        Rect all{0, 0, 550, 300};
        graph->Draw(&all);
        gui::testing::RunUntilIdle();
        if (!name.empty()) {
            EXPECT_TRUE(
                gui::testing::SaveWindowPng(window.get(), std::string(VX_PLOTCAST_TEST_OUT) + "/xy_" + name + ".png"));
        }
        return window->GetBackingImage();
    }
    static int Differences(const gui::Bitmap& a, const gui::Bitmap& b, const Rect& area, Rect* bounds = nullptr) {
        int n = 0;
        if (bounds) *bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int y = area.top; y <= area.bottom; ++y)
            for (int x = area.left; x <= area.right; ++x)
                if (a.GetPixel(x, y) != b.GetPixel(x, y)) {
                    ++n;
                    if (bounds)
                        *bounds = {std::min(bounds->left, x), std::min(bounds->top, y), std::max(bounds->right, x),
                                   std::max(bounds->bottom, y)};
                }
        return n;
    }
    static int CountColour(const gui::Bitmap& b, const Rect& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) n += b.GetPixel(x, y) == c;
        return n;
    }
    // The window's picture before and after one sample starts a stroke with markers on.
    std::pair<gui::Bitmap, gui::Bitmap> MarkOneSample(PlotInput& in, double x, double y) {
        Paint();
        gui::Bitmap before = window->GetBackingImage();
        in.lineSettings.markersShown = 1;
        graph->LockDC();
        graph->ResetPreviousPoint(in);
        graph->PlotSample(x, y, in);
        graph->UnlockDC();
        return {before, window->GetBackingImage()};
    }
    // Lines only, no decorations.
    static void Plain(PlotInput& in) {
        in.lineSettings.markersShown = 0;
        in.lineSettings.valueLabelsShown = 0;
        in.lineSettings.errorBarsShown = 0;
        in.options.legendShown = 0;
    }
    // A curve fit of input 0 with one parameter, its value and uncertainty shown in its box; added as input
    // 1, drawn without lines.
    void AddFit(Source& fit, std::u16string name, std::u16string label, double value, double uncertainty) {
        CurveFitInfo info{};
        info.inputId = 0;
        std::copy(name.begin(), name.end(), info.name);
        std::copy(label.begin(), label.end(), info.lines[0].label);
        info.lines[0].value = value, info.lines[0].uncertainty = uncertainty, info.lines[0].showUncertainty = 1;
        info.lineCount = 1, info.succeeded = 1;
        services.fits[&fit.handle] = info;
        ASSERT_EQ(Add(fit), 1);
        Plain(graph->inputs[1]);
        graph->inputs[1].lineSettings.linesShown = 0;
    }
    static constexpr Rect kAll{0, 0, 549, 299};
    static std::string ReadFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The mean column of one colour's pixels on a printed sheet, away from the item's edges (the titles).
    static double InkCentreX(const display_test::PrintedDisplay& p, COLORREF c) {
        double sum = 0;
        int n = 0;
        const int inset = p.area.Width() / 5;
        for (int y = p.area.top; y < p.area.bottom; ++y)
            for (int x = p.area.left + inset; x < p.area.right - inset; ++x)
                if (p.page.GetPixel(x, y) == c) sum += x, ++n;
        return n ? sum / n : -1;
    }
};

TEST_F(XyPaint, TheColumnWalkDrawsLikeEverySample) {
    Source s(u"Tone", kTime, {u"Voltage", u"V"}, Tone(100000));
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    graph->AutoScale(in);
    ASSERT_TRUE(s.store->WindowByColumns(in.xAxis.min, in.xAxis.max, in.xAxis.span / 400));
    for (int width : {1, 3})
        for (int fill : {0, 1}) {
            SCOPED_TRACE("width " + std::to_string(width) + " fill " + std::to_string(fill));
            in.lineSettings.lineWidth = width;
            in.areaFill = uint8_t(fill);
            services.resendEverySample = false;
            services.resentSamples = 0;
            const auto walk = Paint("walk_w" + std::to_string(width) + "_f" + std::to_string(fill));
            const uint64_t walked = services.resentSamples;
            services.resendEverySample = true;
            services.resentSamples = 0;
            const auto every = Paint();
            EXPECT_EQ(services.resentSamples, uint64_t(100000) * (fill ? 2 : 1));
            EXPECT_LT(walked, 4 * 5 * uint64_t(in.plotArea.right - in.plotArea.left) * (fill ? 2 : 1));
            EXPECT_EQ(Differences(walk, every, kAll), 0);
            EXPECT_GT(CountColour(walk, in.plotArea, in.runPens.color), 500);
        }
}

TEST_F(XyPaint, SegmentsOutsideTheRangesByTheNineCells) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    graph->AutoScale(in);
    const double xm = (in.xAxis.min + in.xAxis.max) / 2, ym = (in.yAxis.min + in.yAxis.max) / 2;
    const double far = 1e6;
    struct Case {
        const char* name;
        double x0, y0, x1, y1;
        bool joined;
    } cases[] = {
        {"above to below", xm, far, xm, -far, true},
        {"left to right", -far, ym, far, ym, true},
        {"above-left to below-right", -far, far, far, -far, false},
        {"above to left", xm, far, -far, ym, false},
        {"below to right", xm, -far, far, ym, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Paint();
        graph->LockDC();
        graph->SetClipRect(in.plotArea);
        graph->ResetPreviousPoint(in);
        graph->PlotSample(c.x0, c.y0, in);
        graph->PlotSample(c.x1, c.y1, in);
        graph->UnlockDC();
        const auto after = window->GetBackingImage();
        EXPECT_EQ(Differences(before, after, in.plotArea) > 0, c.joined);
    }
}

TEST_F(XyPaint, BoundsStrokesAndTheFirstSample) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    graph->AutoScale(in);
    const auto blank = Paint();
    graph->LockDC();
    graph->ResetPreviousPoint(in);
    // A point exactly on X max and Y max is in range.
    graph->PlotSample(in.xAxis.max, in.yAxis.max, in);
    EXPECT_EQ(in.previous.inRange, 1);
    graph->PlotSample(in.xAxis.max + 1e-9 * in.xAxis.span, in.yAxis.max, in);
    EXPECT_EQ(in.previous.inRange, 0);
    // A sample that is not a number ends the stroke: the next one starts afresh.
    graph->PlotSample(NAN, 5, in);
    EXPECT_EQ(in.previous.has, 0);
    graph->UnlockDC();

    // The first sample of a stroke draws only its marker.
    const auto [clean, marked] = MarkOneSample(in, 5, 5);
    Rect changed;
    ASSERT_GT(Differences(clean, marked, kAll, &changed), 0);
    const int px = graph->XToPixel(5, in), py = graph->YToPixel(5, in);
    EXPECT_LE(changed.right - changed.left, 2 * graph->MarkerHalfWidth() + 4);
    EXPECT_LE(changed.bottom, py + 6);
    EXPECT_GE(changed.left, px - graph->MarkerHalfWidth() - 2);
    (void)blank;
}

// A sample's marker is the symbol font's round dot, centred on the sample's pixel: not a letter standing on
// the baseline.
TEST_F(XyPaint, MarkersAreRoundDotsCentredOnTheirSamples) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    in.lineSettings.linesShown = 0;
    graph->AutoScale(in);
    const auto [clean, marked] = MarkOneSample(in, 5, 5);
    EXPECT_TRUE(gui::testing::SaveBitmapPng(marked, std::string(VX_PLOTCAST_TEST_OUT) + "/xy_marker_dot.png"));
    Rect ink;
    const int changed = Differences(clean, marked, kAll, &ink);
    const int px = graph->XToPixel(5, in), py = graph->YToPixel(5, in);
    EXPECT_GE(changed, 12);
    EXPECT_LE(ink.right - ink.left, 6);
    EXPECT_LE(ink.bottom - ink.top, 6);
    EXPECT_EQ(ink.left + ink.right, 2 * px);
    EXPECT_EQ(ink.top + ink.bottom, 2 * py);
    // Filled in the middle, round at the corners of its box.
    EXPECT_NE(marked.GetPixel(px, py), clean.GetPixel(px, py));
    for (auto [x, y] :
         {std::pair{ink.left, ink.top}, {ink.right, ink.top}, {ink.left, ink.bottom}, {ink.right, ink.bottom}})
        EXPECT_EQ(marked.GetPixel(x, y), clean.GetPixel(x, y)) << x << "," << y;
}

TEST_F(XyPaint, TheWaitingMarkerLeavesNoTrace) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    in.options.legendShown = 0;
    graph->AutoScale(in);
    const auto before = Paint();
    ASSERT_EQ(graph->SetRunState(2), 0);
    SampleRecord r{};
    r.valueCount = 2;
    for (double v : {2.0, 4.0, 6.0, 8.0}) {
        r.values[0] = v, r.values[1] = v;
        ASSERT_EQ(graph->ReceiveData(0, &r, 0), 0);
    }
    Rect changed;
    ASSERT_GT(Differences(before, window->GetBackingImage(), kAll, &changed), 0);
    // Only the newest marker shows, inside its saved square.
    const Rect& mark = in.savedBackgrounds[SavedSlot::WaitingMarker].area;
    EXPECT_GE(changed.left, mark.left);
    EXPECT_LE(changed.right, mark.right);
    EXPECT_GE(changed.top, mark.top);
    EXPECT_LE(changed.bottom, mark.bottom);
}

TEST_F(XyPaint, ReceiveDataChecksItsInputAndRaisesTheCount) {
    Source s(u"A", {u"Length", u"m"}, kTemperature, {{0, 0}, {10, 10}});
    ASSERT_EQ(Add(s), 0);
    SampleRecord r{};
    r.valueCount = 2;
    EXPECT_EQ(graph->ReceiveData(3, &r, 0), -1);
    EXPECT_EQ(Count("svc:ShowMessage(5,Plotcast::ReceiveData, bad inputID)"), 1);
    EXPECT_EQ(graph->ReceiveData(0, &r, 7), 0);
    EXPECT_EQ(graph->inputs[0].sampleCount, 8);
    EXPECT_EQ(graph->ReceiveData(0, &r, 3), 0);
    EXPECT_EQ(graph->inputs[0].sampleCount, 8);
    EXPECT_EQ(graph->ReceiveData(0, &r, -1), 0);  // unsigned: beyond every count
    EXPECT_EQ(graph->inputs[0].sampleCount, 0);
    EXPECT_EQ(graph->SelectionHasChanged(4, &r, &r, 0, 0, 1, 3), -1);
    EXPECT_EQ(Count("svc:ShowMessage(5,Graph::SelectionHasChanged, bad inputID)"), 1);
    graph->settings.fastDrawing = 1;
    EXPECT_EQ(graph->SelectionHasChanged(4, &r, &r, 0, 0, 1, 2), 0);  // ignored before the id is looked at
}

// A monitor run that a Scope paces: the host tells the new rate after every sweep. The samples drawn live
// are stored nowhere, so the graph keeps them on screen instead of painting itself again from the store.
TEST_F(XyPaint, TheRateToldDuringARunLeavesTheLiveSamplesOnScreen) {
    Source s(u"A", kTime, kTemperature);
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    Paint();
    graph->SetRunState(1);
    for (int i = 0; i <= 20; ++i) {
        SampleRecord r{};
        r.valueCount = 2;
        r.values[0] = i * 0.25, r.values[1] = 20 + i;
        ASSERT_EQ(graph->ReceiveData(0, &r, 0), 0);  // monitored: nothing is stored
    }
    gui::testing::RunUntilIdle();
    const int drawn = CountColour(window->GetBackingImage(), in.plotArea, in.runPens.color);
    ASSERT_GT(drawn, 50);
    EXPECT_EQ(graph->SampleRateChanged(50), 0);
    Rect pending{};
    EXPECT_FALSE(window->GetUpdateRect(&pending)) << "the graph is to be painted again from the store";
    gui::testing::RunUntilIdle();
    EXPECT_EQ(CountColour(window->GetBackingImage(), in.plotArea, in.runPens.color), drawn);
    // Once stopped, a new rate paints the graph again.
    graph->SetRunState(0);
    EXPECT_EQ(graph->SampleRateChanged(50), 0);
    EXPECT_TRUE(window->GetUpdateRect(&pending));
}

TEST_F(XyPaint, RenderKeepsTheLayout) {
    Source s(u"Tone", kTime, {u"Voltage", u"V"}, Tone(2000));
    ASSERT_EQ(Add(s), 0);
    graph->AutoScale(graph->inputs[0]);
    Paint();
    const Rect area = graph->displayArea, plot = graph->inputs[0].plotArea;
    auto screen = gui::DeviceContext::CreateDisplay();
    gui::Bitmap bmp = gui::CreateCompatibleBitmap(screen, 300, 200);
    auto mem = gui::DeviceContext::CreateMemory();
    mem.SelectBitmap(bmp);
    ASSERT_EQ(graph->Render(&mem, 0, 0, 299, 199), 0);
    EXPECT_EQ(graph->displayArea, area);
    EXPECT_EQ(graph->inputs[0].plotArea, plot);
    EXPECT_EQ(graph->rendering, 0);
    int coloured = 0;
    for (int y = 0; y < 200; y += 2)
        for (int x = 0; x < 300; x += 2) coloured += bmp.GetPixel(x, y) == graph->inputs[0].runPens.color;
    EXPECT_GT(coloured, 20);
    EXPECT_TRUE(gui::testing::SaveBitmapPng(bmp, std::string(VX_PLOTCAST_TEST_OUT) + "/xy_render.png"));
}

// Printed the way the workbook prints a page: the graph's data, axes and legend land inside the item's place
// on the sheet, at the printer's scale, and nothing outside it.
TEST_F(XyPaint, PrintedGraphHasItsInkInsideItsPlace) {
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i <= 100; ++i) v.push_back({i * 0.1, 1 + i * 0.08});
    Source s(u"Probe", kTime, kTemperature, v);
    ASSERT_EQ(Add(s), 0);
    graph->AutoScale(graph->inputs[0]);
    const Rect area = graph->displayArea;
    const display_test::PrintedDisplay printed = display_test::PrintDisplay(*graph, area);
    ASSERT_FALSE(printed.page.IsNull());
    EXPECT_TRUE(gui::testing::SaveBitmapPng(printed.page, std::string(VX_PLOTCAST_TEST_OUT) + "/xy_printed.png"));
    EXPECT_FALSE(graph->MappedOutput());
    EXPECT_EQ(graph->displayArea, area);
    // The curve in its run colour, some hundreds of printer pixels long; axes, labels and legend in black.
    EXPECT_GT(printed.InkInside(int(graph->inputs[0].runPens.color)), printed.area.Width());
    EXPECT_GT(printed.InkInside(0x000000), printed.area.Width());
    EXPECT_EQ(printed.InkOutside(), 0);
}

// Printed markers are centred on their samples in the printer's font, not the screen's: two markers on a
// level line have the centre of the line between them.
TEST_F(XyPaint, PrintedMarkersAreCentredOnTheirSamples) {
    Source s(u"Probe", kTime, kTemperature, {{3, 5}, {7, 5}});
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    in.options.legendShown = 0;
    in.xAxis.min = 0, in.xAxis.max = 10, in.xAxis.span = 10;
    in.yAxis.min = 0, in.yAxis.max = 10, in.yAxis.span = 10;
    graph->RecomputeAxes(in);
    const Rect area = graph->displayArea;
    in.lineSettings.linesShown = 1, in.lineSettings.markersShown = 0;
    const double lineX = InkCentreX(display_test::PrintDisplay(*graph, area), in.runPens.color);
    in.lineSettings.linesShown = 0, in.lineSettings.markersShown = 1;
    const display_test::PrintedDisplay markers = display_test::PrintDisplay(*graph, area);
    EXPECT_TRUE(
        gui::testing::SaveBitmapPng(markers.page, std::string(VX_PLOTCAST_TEST_OUT) + "/xy_printed_markers.png"));
    EXPECT_NEAR(InkCentreX(markers, in.runPens.color), lineX, 4.0);
}

// Rendered into a mapped context (a printer's page in points), the graph clips in device units: the whole
// scaled graph shows, not only the part whose logical numbers fall inside the device's first pixels.
TEST_F(XyPaint, RenderIntoAMappedContextFillsTheScaledArea) {
    Source s(u"Tone", kTime, {u"Voltage", u"V"}, Tone(2000));
    ASSERT_EQ(Add(s), 0);
    graph->AutoScale(graph->inputs[0]);
    Paint();
    auto screen = gui::DeviceContext::CreateDisplay();
    gui::Bitmap bmp = gui::CreateCompatibleBitmap(screen, 600, 400);
    auto mem = gui::DeviceContext::CreateMemory();
    mem.SelectBitmap(bmp);
    mem.SetMapMode(gui::MM_ISOTROPIC);
    mem.SetWindowExt({300, 200});
    mem.SetViewportExt({600, 400});
    ASSERT_EQ(graph->Render(&mem, 0, 0, 299, 199), 0);
    int right = 0, bottom = 0;
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x < 600; x += 2)
            if (bmp.GetPixel(x, y) == graph->inputs[0].runPens.color) {
                right += x >= 320;
                bottom += y >= 220;
            }
    EXPECT_GT(right, 20);
    EXPECT_GT(bottom, 20);
}

// A noisy loop X against Y, many samples to a pixel, with repeats, a stroke broken by a sample that is not a
// number and a stretch beyond the ranges: the replay that joins segments, collapses samples inside
// one pixel, leaves out segments over pixels already of the line's colour and stamps a marker once per
// pixel paints the picture of the same samples drawn one by one,
// pixel for pixel (the two PNGs are the same bytes), with every sample resent and with the host's rule;
// for lines, markers, both, a wide pen and a marker colour that differs from the line colour.
TEST_F(XyPaint, TheFastReplayPaintsThePlainPicture) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.08);
    std::vector<std::pair<double, double>> v{{-3, -2}, {3, 2}};
    for (int i = 0; i < 40000; ++i) {
        const double a = 2 * M_PI * 2 * i / 40000.0;
        v.push_back({std::cos(a) + noise(rng), std::sin(a) + noise(rng)});
        if (i % 97 == 0) v.push_back(v.back());  // the same pixel again
        if (i == 12000) v.push_back({NAN, 0});
        if (i == 20000) v.push_back({3.5, -2.5}), v.push_back({-3.5, 2.5});  // beyond the corners
    }
    Source s(u"Loop", {u"Length", u"m"}, kTemperature, v);
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    graph->AutoScale(in);
    struct Case {
        const char* name;
        int lines, markers, width;
        bool otherLineColour;
    } cases[] = {
        {"lines", 1, 0, 1, false},
        {"markers", 0, 1, 1, false},
        {"lines_markers", 1, 1, 1, false},
        {"wide_lines_markers", 1, 1, 2, false},
        {"line_colour_differs", 1, 1, 1, true},
    };
    const COLORREF ownColour = in.colour->color, otherColour = 0x0080FF;
    for (const Case& c : cases) {
        in.lineSettings.linesShown = uint8_t(c.lines);
        in.lineSettings.markersShown = uint8_t(c.markers);
        in.lineSettings.lineWidth = c.width;
        in.lineStyle.pen = c.otherLineColour ? gui::Pen::Create(gui::PS_SOLID, 1, otherColour) : in.colour->pens[0];
        for (bool every : {true, false}) {
            const std::string name = std::string(c.name) + (every ? "_every" : "_rule");
            SCOPED_TRACE(name);
            services.resendEverySample = every;
            const std::string fastPng = std::string(VX_PLOTCAST_TEST_OUT) + "/xy_fast_" + name + ".png";
            const std::string plainPng = std::string(VX_PLOTCAST_TEST_OUT) + "/xy_plain_" + name + ".png";
            graph->plainReplay = false;
            graph->cover.skipped = 0;
            const auto fast = Paint();
            // Lines alone: segments over pixels already of the line's colour are left out.
            if (!c.markers) {
                EXPECT_GT(graph->cover.skipped, 1000u);
            }
            ASSERT_TRUE(gui::testing::SaveWindowPng(window.get(), fastPng));
            graph->plainReplay = true;
            const auto plain = Paint();
            ASSERT_TRUE(gui::testing::SaveWindowPng(window.get(), plainPng));
            EXPECT_EQ(Differences(fast, plain, kAll), 0);
            EXPECT_TRUE(ReadFile(fastPng) == ReadFile(plainPng));
            if (c.markers) {
                EXPECT_GT(CountColour(plain, in.plotArea, ownColour), 300);
            }
            if (c.lines) {
                EXPECT_GT(CountColour(plain, in.plotArea, c.otherLineColour ? otherColour : ownColour), 300);
            }
        }
    }
    in.lineStyle.pen = in.colour->pens[0];
    graph->plainReplay = false;
}

// A noisy tone X against Y, a few dozen pixels between samples: the long segments whose whole box the short
// ones found drawn are left out (of a run handed over by the host's rule), and the picture is still the one
// of every segment drawn (the PNGs are the same bytes), with every sample resent and with the host's rule.
TEST_F(XyPaint, LongSegmentsOverDrawnPixelsAreLeftOut) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < 30000; ++i) {
        const double w = 2 * M_PI * i / 48.0;
        v.push_back({std::sin(w) + noise(rng), std::sin(w + 1.0) + noise(rng)});
    }
    Source s(u"Tone", {u"Voltage", u"V"}, kTemperature, v);
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    graph->AutoScale(in);
    for (bool every : {true, false}) {
        const std::string name = every ? "every" : "rule";
        SCOPED_TRACE(name);
        services.resendEverySample = every;
        const std::string fastPng = std::string(VX_PLOTCAST_TEST_OUT) + "/xy_fast_long_" + name + ".png";
        const std::string plainPng = std::string(VX_PLOTCAST_TEST_OUT) + "/xy_plain_long_" + name + ".png";
        graph->plainReplay = false;
        graph->cover.skippedWide = 0;
        const auto fast = Paint();
        // The host's rule hands the samples over in runs, where long segments are looked up.
        if (!every) {
            EXPECT_GT(graph->cover.skippedWide, 1000u);
        }
        ASSERT_TRUE(gui::testing::SaveWindowPng(window.get(), fastPng));
        graph->plainReplay = true;
        const auto plain = Paint();
        ASSERT_TRUE(gui::testing::SaveWindowPng(window.get(), plainPng));
        EXPECT_EQ(Differences(fast, plain, kAll), 0);
        EXPECT_TRUE(ReadFile(fastPng) == ReadFile(plainPng));
        EXPECT_GT(CountColour(plain, in.plotArea, in.colour->color), 300);
    }
    graph->plainReplay = false;
}

// Stamped markers, plain and highlighted under a selection and cut by the plot's edges, equal the glyph
// drawn as text pixel for pixel.
TEST_F(XyPaint, StampedMarkersEqualTheTextDraw) {
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i <= 60; ++i) v.push_back({i * 0.25, 5 + 4 * std::sin(i * 0.37)});
    Source s(u"Probe", kTime, kTemperature, v);
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    Plain(in);
    in.lineSettings.markersShown = 1;
    graph->AutoScale(in);
    SampleRecord lo{}, hi{};
    lo.valueCount = hi.valueCount = 2;
    lo.values[0] = 3, lo.values[1] = -100, hi.values[0] = 8, hi.values[1] = 100;
    ASSERT_EQ(graph->SelectionHasChanged(0, &lo, &hi, 0, 0, 1, 3), 0);
    for (int lines : {1, 0}) {
        SCOPED_TRACE("lines " + std::to_string(lines));
        in.lineSettings.linesShown = uint8_t(lines);
        graph->markerStampsOff = false;
        const auto stamped = Paint(lines ? "markers_stamped" : "");
        EXPECT_FALSE(graph->markerStamps.empty());
        graph->markerStampsOff = true;
        const auto text = Paint();
        EXPECT_EQ(Differences(stamped, text, kAll), 0);
        EXPECT_GT(CountColour(text, in.plotArea, 0x00FFFF), 30);  // highlighted markers
    }
}

// The legend is measured before it is painted: the box measured on an unpainted graph is the one the paint
// frames (one legend per axis), it grows with a title and with statistics, and a position beyond the plot is moved
// inside it.
TEST_F(XyPaint, MeasuredLegendIsTheBoxThePaintFrames) {
    // Falling data leave the legend's usual corner free.
    Source s(u"Probe", kTime, kTemperature, {{0, 9}, {10, 1}}), t(u"Other", kTime, kPressure, {{0, 6}, {10, 5}});
    ASSERT_EQ(Add(s), 0);
    ASSERT_EQ(Add(t), 1);
    graph->SelectActiveInput(graph->inputs[0]);
    PlotInput& in = graph->inputs[0];
    struct Case {
        const char* name;
        int title, statistics;
        double legendX;
    };
    const Case cases[] = {{"plain", 0, 0, 0.9}, {"title", 1, 0, 0.9}, {"statistics", 0, 1, 0.9}, {"left", 0, 0, 0.05}};
    Rect plain{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        in.options.legendFlags[0] = uint8_t(c.title);
        in.options.flag16 = uint8_t(c.statistics);
        in.options.legendX = c.legendX;
        graph->ShareOptions(in);
        in.options.legendBox = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        Plotcast::LegendLayout layout;
        graph->LockDC();
        const bool measured = graph->MeasureLegend(in, layout);
        graph->UnlockDC();
        ASSERT_TRUE(measured);
        const Rect box = in.options.legendBox;
        ASSERT_NE(box.left, kNotPlaced);
        EXPECT_GE(box.left, in.plotArea.left);
        EXPECT_LE(box.right, in.plotArea.right);
        EXPECT_EQ(box.top, in.plotArea.top + int(0.1 * (in.plotArea.bottom - in.plotArea.top)));
        EXPECT_EQ(layout.lines.size(), 1u);  // the other input has an axis of its own
        const auto img = Paint(std::string("legend_") + c.name);
        EXPECT_EQ(in.options.legendBox, box);
        EXPECT_EQ(img.GetPixel(box.left, box.top + 3), 0x000000u);      // the frame's left edge
        EXPECT_EQ(img.GetPixel(box.right, box.bottom - 3), 0x000000u);  // and its right edge
        if (c.title == 0 && c.statistics == 0 && c.legendX > 0.5) plain = box;
        if (c.title) {
            EXPECT_GT(box.Height(), plain.Height());
        }
        if (c.statistics) {
            EXPECT_GT(box.Width(), plain.Width());
            EXPECT_GT(box.Height(), plain.Height());
        }
    }
}

// A graph opened while a sensor is monitored shows the whole sensor: its legend names the monitored samples
// while they are shown. Once the monitor run is gone (not kept), nothing of it is named: the legend is not
// drawn. An input of a data set of its own keeps its line even while empty.
TEST_F(XyPaint, AMonitorRunNotKeptLeavesNoLegendLine) {
    Source live(u"Probe", kTime, kTemperature), entered(u"Entered", kTime, kPressure);
    live.handle.dataSet = nullptr;  // the whole sensor, as a display opened while monitoring has it
    ASSERT_EQ(Add(live), 0);
    PlotInput& in = graph->inputs[0];
    in.options.legendShown = 1;
    graph->ShareOptions(in);
    graph->SetRunState(1);
    for (int i = 0; i <= 20; ++i) {
        SampleRecord r{};
        r.valueCount = 2;
        r.values[0] = i * 0.5, r.values[1] = 20 + i % 3;
        ASSERT_EQ(graph->ReceiveData(0, &r, i), 0);
    }
    Plotcast::LegendLayout layout;
    auto measured = [&](PlotInput& p) {
        graph->LockDC();
        const bool drawn = graph->MeasureLegend(p, layout);
        graph->UnlockDC();
        return drawn;
    };
    ASSERT_TRUE(measured(in)) << "no legend while monitoring";
    graph->SetRunState(0);
    ASSERT_EQ(graph->DataHasChanged(0, 3), 0);  // nothing of the run was kept
    const gui::Bitmap after = Paint("legend_after_monitor_not_kept");
    EXPECT_FALSE(measured(in));
    const Rect box = in.options.legendBox;
    if (box.left != kNotPlaced) {
        EXPECT_NE(after.GetPixel(box.left, box.top + 3), 0x000000u);
    }

    // An entered data set still empty is named.
    ASSERT_EQ(Add(entered), 1);
    PlotInput& own = graph->inputs[1];
    own.options.legendShown = 1;
    ASSERT_TRUE(measured(own));
    EXPECT_EQ(layout.lines.size(), 1u);
}

// The ranges a monitor run grew (or scrolled) to go with its samples when nothing of it is kept, whether the
// host tells of the loss before or after the stop: the graph shows its empty ranges again, not 500 K.
TEST_F(XyPaint, AMonitorRunNotKeptLeavesNoScaleBehind) {
    enum Loss { kStopThenTold, kToldThenStop, kInputRemoved, kBackToTheKeptRun };
    const struct {
        const char* name;
        Loss loss;
        uint8_t growByExtending;
        bool keptRunShown;  // a stored run of the sensor shown beside the monitored samples
    } cases[] = {
        {"stop_then_told", kStopThenTold, 1, false},
        {"told_then_stop", kToldThenStop, 1, false},
        {"scrolled_stop_then_told", kStopThenTold, 0, false},
        {"scrolled_told_then_stop", kToldThenStop, 0, false},
        {"removed_beside_a_kept_run", kInputRemoved, 1, true},
        {"back_to_the_kept_run", kBackToTheKeptRun, 1, true},
        {"scrolled_back_to_the_kept_run", kBackToTheKeptRun, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source kept(u"Probe", kTime, kTemperature, {{0, 21.5}, {1, 22}, {2, 22.75}});
        Source live(u"Probe", kTime, kTemperature);
        live.handle.dataSet = nullptr;  // the whole sensor, as a display opened while monitoring has it
        // The kept run's input goes on to the monitored samples and comes back to the kept run after them,
        // or the monitored samples have an input of their own.
        const bool ownInput = c.loss != kBackToTheKeptRun;
        if (c.keptRunShown) ASSERT_EQ(Add(kept), 0);
        const int id = ownInput ? Add(live) : 0;
        ASSERT_EQ(id, c.keptRunShown && ownInput ? 1 : 0);
        PlotInput& in = graph->inputs[0];
        in.options.growByExtending = c.growByExtending;
        graph->ShareOptions(in);
        const AxisState shownX = in.xAxis, shownY = in.yAxis;
        graph->SetRunState(1);
        for (int i = 0; i <= 40; ++i) {
            SampleRecord r{};
            r.valueCount = 2;
            r.values[0] = i * 2.0, r.values[1] = 500 + i % 3;
            ASSERT_EQ(graph->ReceiveData(id, &r, ownInput ? i : 3 + i), 0);
        }
        ASSERT_NE(in.yAxis.max, shownY.max) << "the monitor run moved the ranges";
        if (c.loss == kToldThenStop) ASSERT_EQ(graph->DataHasChanged(id, 3), 0);  // nothing of the run was kept
        graph->SetRunState(0);
        if (c.loss == kStopThenTold || c.loss == kBackToTheKeptRun) ASSERT_EQ(graph->DataHasChanged(id, 3), 0);
        if (c.loss == kInputRemoved) ASSERT_EQ(graph->RemoveInput(id), 0);  // the monitored samples' input goes
        Paint(std::string("monitor_not_kept_") + c.name);
        // The ranges of what is shown (the label margin may differ by a part of a pixel).
        const double dx = (shownX.max - shownX.min) / 100, dy = (shownY.max - shownY.min) / 100;
        EXPECT_NEAR(in.xAxis.min, shownX.min, dx);
        EXPECT_NEAR(in.xAxis.max, shownX.max, dx);
        EXPECT_NEAR(in.yAxis.min, shownY.min, dy);
        EXPECT_NEAR(in.yAxis.max, shownY.max, dy);
        while (graph->inputCount > 0 && graph->inputs[0].handle) ASSERT_EQ(graph->RemoveInput(0), 0);
    }
}

// A legend the user has not moved goes to the first corner (the usual one first) where it covers no drawn
// point; with every corner covered it stays at its usual place. A fit box keeps off the legend and, where
// there is room, off the data.
TEST_F(XyPaint, LegendAndFitBoxKeepOffTheDataAndEachOther) {
    enum Corner { kTopRight, kTopLeft, kUsual };
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> (*shape)();
        Corner legend;
    };
    // Low for the first 60 % of the run, then swinging over the whole height: both right corners covered.
    auto swingsAtTheEnd = [] {
        std::vector<std::pair<double, double>> v;
        for (int i = 0; i <= 100; ++i) v.push_back({i * 0.1, i < 60 ? 20.0 : (i % 2 ? 20.0 : 30.0)});
        return v;
    };
    auto falls = [] {
        std::vector<std::pair<double, double>> v;
        for (int i = 0; i <= 100; ++i) v.push_back({i * 0.1, 30.0 - i * 0.1});
        return v;
    };
    auto swingsThroughout = [] {
        std::vector<std::pair<double, double>> v;
        for (int i = 0; i <= 200; ++i) v.push_back({i * 0.05, i % 2 ? 20.0 : 30.0});
        return v;
    };
    const Case cases[] = {{"last points under the usual corner", +swingsAtTheEnd, kTopLeft},
                          {"usual corner free", +falls, kTopRight},
                          {"every corner covered", +swingsThroughout, kUsual}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Source s(u"Probe", kTime, kTemperature, c.shape());
        ASSERT_EQ(Add(s), 0);
        PlotInput& in = graph->inputs[0];
        Plain(in);
        in.options.legendShown = 0;
        const gui::Bitmap bare = Paint();
        in.options.legendShown = 1;
        in.options.legendBox = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
        Plotcast::LegendLayout unpainted;
        graph->placedLegends.clear();
        graph->LockDC();
        in.drawn.Forget();
        ASSERT_TRUE(graph->MeasureLegend(in, unpainted));
        graph->UnlockDC();
        const Rect usual = in.options.legendBox;
        Paint(std::string("legend_free_") + std::to_string(int(&c - cases)));
        const Rect box = in.options.legendBox;
        const Rect& plot = in.plotArea;
        EXPECT_EQ(box.Width(), usual.Width());
        EXPECT_TRUE(box.left >= plot.left && box.right <= plot.right && box.top >= plot.top &&
                    box.bottom <= plot.bottom);
        const COLORREF run = in.colour->color & 0xFFFFFF;
        switch (c.legend) {
            case kTopRight: EXPECT_EQ(box, usual); break;
            case kTopLeft:
                EXPECT_GT(CountColour(bare, usual, run), 0);  // the usual place covers the last points
                EXPECT_LT(box.right, (plot.left + plot.right) / 2);
                EXPECT_EQ(box.top, usual.top);
                break;
            case kUsual: EXPECT_EQ(box, usual); break;
        }
        if (c.legend != kUsual) {
            EXPECT_EQ(CountColour(bare, box, run), 0);
        }

        // A fit of the run: its box meets neither the legend nor, where a corner is free, the data.
        Source fit(u"Linear fit", kTime, kTemperature, {{0, 20}, {10, 30}}, SourceKey::CurveFit);
        ASSERT_NO_FATAL_FAILURE(AddFit(fit, u"Linear fit", u"Slope (C/s)", 1.25, 0.0123));
        Paint(std::string("fit_free_") + std::to_string(int(&c - cases)));
        ASSERT_NE(graph->inputs[1].fitNote, nullptr);
        const Rect note = graph->inputs[1].fitNote->box;
        const Rect legend = in.options.legendBox;
        EXPECT_FALSE(FreeGround::BoxesMeet(note, legend))
            << note.left << "," << note.top << " " << legend.left << "," << legend.top;
        EXPECT_TRUE(note.left >= plot.left && note.right <= plot.right && note.top >= plot.top &&
                    note.bottom <= plot.bottom);
        if (c.legend == kTopLeft) {
            EXPECT_EQ(CountColour(bare, note, run), 0);
        }
    }
}

// On paper the fit box is placed again by the page's own legend and data, at the item's shape on the sheet
// (the window's, and a wide strip): it covers neither the printed legend nor the printed run.
TEST_F(XyPaint, PrintedFitBoxKeepsOffThePrintedLegend) {
    const Rect shapes[] = {kAll, {0, 0, 1019, 309}};
    for (const Rect& shape : shapes) {
        SCOPED_TRACE(shape.Width());
        TearDown();
        SetUp();
        // Rising across the plot: its top left and bottom right corners are free.
        std::vector<std::pair<double, double>> v;
        for (int i = 0; i <= 100; ++i) v.push_back({i * 0.1, 20.0 + i * 0.1});
        Source s(u"Probe", kTime, kTemperature, v);
        ASSERT_EQ(Add(s), 0);
        Plain(graph->inputs[0]);
        graph->inputs[0].options.legendShown = 1;
        Source fit(u"Linear fit", kTime, kTemperature, {{0, 20}, {10, 30}}, SourceKey::CurveFit);
        ASSERT_NO_FATAL_FAILURE(AddFit(fit, u"Linear fit", u"Slope (C/s)", 1.25, 0.0123));
        Paint();
        ASSERT_NE(graph->inputs[1].fitNote, nullptr);
        // Painted again, the box stays put (a box that moved at each paint asked for the next one, for ever).
        const Rect placed = graph->inputs[1].fitNote->box;
        Paint();
        EXPECT_EQ(graph->inputs[1].fitNote->box, placed);

        const display_test::PrintedDisplay printed = display_test::PrintDisplay(*graph, shape);
        ASSERT_FALSE(printed.page.IsNull());
        EXPECT_TRUE(gui::testing::SaveBitmapPng(printed.page, std::string(VX_PLOTCAST_TEST_OUT) + "/xy_printed_fit_" +
                                                                  std::to_string(shape.Width()) + ".png"));
        // The page's own boxes, in its units: one fit box, one legend, apart, and the fit box off the lines the
        // page drew (the page's plot keeps its record of them until the next paint).
        ASSERT_EQ(graph->pageFitNotes.size(), 1u);
        ASSERT_EQ(graph->placedLegends.size(), 1u);
        const Rect note = graph->pageFitNotes[0], legend = graph->placedLegends[0].second;
        EXPECT_FALSE(graph->MeetsDrawn(note, graph->inputs[0].drawn.Area()));
        EXPECT_FALSE(FreeGround::BoxesMeet(note, legend))
            << note.left << "," << note.top << "," << note.right << "," << note.bottom << " / " << legend.left << ","
            << legend.top << "," << legend.right << "," << legend.bottom;
    }
}

TEST_F(XyPaint, LegendStatisticsFillSelectionErrorBarsMarkersAndLabels) {
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i <= 40; ++i) v.push_back({i * 0.25, 5 + 4 * std::sin(i * 0.3)});
    Source s(u"Probe", kTime, kTemperature, v);
    ASSERT_EQ(Add(s), 0);
    PlotInput& in = graph->inputs[0];
    in.options.flag16 = 1;          // statistics box
    in.options.legendFlags[0] = 1;  // title
    in.options.legendFlags[3] = 1;  // source name
    in.lineSettings.errorBarsShown = 1;
    in.errorBars.yErrorBars = 1, in.errorBars.yErrorKind = 2, in.errorBars.yMinus = -0.4, in.errorBars.yPlus = 0.4;
    in.errorBars.xErrorBars = 1, in.errorBars.xErrorKind = 1, in.errorBars.xMinus = -2, in.errorBars.xPlus = 2;
    in.lineSettings.valueLabelsShown = 1;
    in.areaFill = 1;
    graph->AutoScale(in);
    // A selection from x 3 to 6 over every y.
    SampleRecord lo{}, hi{};
    lo.valueCount = hi.valueCount = 2;
    lo.values[0] = 3, lo.values[1] = -100, hi.values[0] = 6, hi.values[1] = 100;
    ASSERT_EQ(graph->SelectionHasChanged(0, &lo, &hi, 0, 0, 1, 3), 0);
    const auto img = Paint("legend_fill_selection");
    const Rect& box = in.options.legendBox;
    ASSERT_NE(box.left, kNotPlaced);
    EXPECT_GT(box.right - box.left, 100);
    // The legend sits with its right edge at 0.9 of the plot width and its top at 0.1 of its height.
    const int plotW = in.plotArea.right - in.plotArea.left, plotH = in.plotArea.bottom - in.plotArea.top;
    EXPECT_EQ(box.right, std::min(in.plotArea.right, in.plotArea.left + int(0.9 * plotW)));
    EXPECT_EQ(box.top, in.plotArea.top + int(0.1 * plotH));
    EXPECT_GT(Count("svc:GetStatistics"), 0);
    EXPECT_GT(CountColour(img, box, 0x404040), 10);  // the headings in dark grey
    // The fill lies only under the selected part.
    const int inside = graph->XToPixel(4.5, in), outside = graph->XToPixel(8, in);
    const Rect colIn{inside, in.plotArea.top, inside, in.plotArea.bottom};
    const Rect colOut{outside, in.plotArea.top, outside, in.plotArea.bottom};
    EXPECT_GT(CountColour(img, colIn, 0xC8C8C8), 10);
    EXPECT_EQ(CountColour(img, colOut, 0xC8C8C8), 0);
    // The selected segments under their yellow highlight, the error bars in their grey.
    EXPECT_GT(CountColour(img, in.plotArea, 0x00FFFF), 30);
    EXPECT_GT(CountColour(img, in.plotArea, 0x646464), 30);
}

// A fit whose line leaves the plot (far steeper than its run, through the top and the bottom) is cut at the
// plot's edges like the runs' own lines: alone, and in the lower of two stacked plots, under the other's axis.
TEST_F(XyPaint, AFitLineLeavingThePlotStaysInsideIt) {
    std::vector<std::pair<double, double>> v, steep;
    for (int i = 0; i <= 100; ++i) {
        v.push_back({i * 0.1, 20.0 + i * 0.1});
        steep.push_back({i * 0.1, -40.0 + i * 1.2});
    }
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked ? "stacked" : "alone");
        TearDown();
        SetUp();
        Source s(u"Probe", kTime, kTemperature, v), other(u"Probe2", kTime, kPressure, v);
        ASSERT_EQ(Add(s), 0);
        Plain(graph->inputs[0]);
        if (stacked) {
            ASSERT_EQ(Add(other), 1);
            Plain(graph->inputs[1]);
        }
        const int fitted = stacked ? 1 : 0;
        Source fit(u"Linear fit", kTime, stacked ? kPressure : kTemperature, steep, SourceKey::CurveFit);
        CurveFitInfo info{};
        info.inputId = fitted;
        std::u16string name = u"Linear fit";
        std::copy(name.begin(), name.end(), info.name);
        info.succeeded = 1;
        services.fits[&fit.handle] = info;
        ASSERT_EQ(Add(fit), fitted + 1);
        PlotInput& f = graph->inputs[fitted + 1];
        f.options.notesShown = 0;
        const gui::Bitmap shown = Paint(stacked ? "fit_leaves_lower_plot" : "fit_leaves_plot");
        const COLORREF c = f.colour->color & 0xFFFFFF;
        const Rect& plot = f.plotArea;
        ASSERT_EQ(plot, graph->inputs[fitted].plotArea);
        int inside = 0, outside = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 550; ++x)
                if ((shown.GetPixel(x, y) & 0xFFFFFF) == c)
                    ++(x >= plot.left && x <= plot.right && y >= plot.top && y <= plot.bottom ? inside : outside);
        EXPECT_GT(inside, 2 * (plot.bottom - plot.top));  // the line crosses the plot from bottom to top
        EXPECT_EQ(outside, 0);
    }
}

// Values up to ±1e308 beside ordinary ones, in displays down to 425 x 110: numbers that would crowd are left
// out, so that no two texts the paint wrote meet or touch (in a window of 425 x 185 the Y numbers of ±1e308
// at the axis's ends, moved inside it, touched their neighbours).
TEST_F(XyPaint, InSmallWindowsNoTwoNumbersOfTheLargestValuesMeet) {
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> rows;
    } sets[] = {
        {"huge_y", {{0, 1e308}, {1, -1e308}, {2, 123456.789}, {3, 22.5}, {5, -0.000012}}},
        {"huge_x", {{1e308, 1}, {-1e308, 2}, {0, 3}, {22.5, 4}}},
        {"ordinary", {{0, 21.5}, {10, 22.5}, {20, 24}}},
    };
    const Rect shapes[] = {{0, 0, 550, 300}, {0, 0, 425, 185}, {0, 0, 425, 140},
                           {0, 0, 425, 125}, {0, 0, 425, 110}, {0, 0, 300, 200}};
    for (const Rect& shape : shapes)
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(set.name) + " " + std::to_string(shape.Width()) + " x " +
                         std::to_string(shape.Height()));
            TearDown();
            ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_PLOTCAST_TESTLANG, shape.Width(), shape.Height()));
            graph = std::make_unique<TestPlotcast>();
            Rect area = shape;
            ASSERT_EQ(graph->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, 0), 0);
            services.display = graph.get();
            Source s(u"Entered", {u"X", u""}, {u"Y", u""}, set.rows);
            ASSERT_EQ(Add(s), 0);
            graph->Draw(&area);
            gui::testing::RunUntilIdle();
            EXPECT_TRUE(gui::testing::SaveWindowPng(window.get(), std::string(VX_PLOTCAST_TEST_OUT) + "/xy_small_" +
                                                                      set.name + "_" + std::to_string(shape.Width()) +
                                                                      "x" + std::to_string(shape.Height()) + ".png"));
            const std::vector<Rect>& texts = graph->written.Texts();
            EXPECT_GE(texts.size(), 4u);
            for (size_t i = 0; i < texts.size(); ++i)
                for (size_t k = 0; k < i; ++k) {
                    const Rect &p = texts[i], &q = texts[k];
                    EXPECT_FALSE(p.left <= q.right && q.left <= p.right && p.top <= q.bottom && q.top <= p.bottom)
                        << i << " (" << p.left << "," << p.top << "," << p.right << "," << p.bottom << ") touches " << k
                        << " (" << q.left << "," << q.top << "," << q.right << "," << q.bottom << ")";
                }
        }
}

// A recorded run (warming up, then level) with its fit box and legend, at three window shapes, on screen
// and on paper: the numbers, titles, legend and fit box read back from the paint keep off the plotted
// points and off each other, the turned title is written whole, and the fit box's values keep inside its
// border.
TEST_F(XyPaint, NumbersTitlesLegendAndFitBoxKeepOffThePointsOnScreenAndOnPaper) {
    std::vector<std::pair<double, double>> run;
    for (int i = 0; i <= 120; ++i) run.push_back({i * 0.1, 22 + 8 * (1 - std::exp(-i * 0.1 / 2.5))});
    const Rect shapes[] = {{0, 0, 550, 300}, {0, 0, 300, 450}, {0, 0, 1020, 310}};
    for (const Rect& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.Width()) + " x " + std::to_string(shape.Height()));
        TearDown();
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_PLOTCAST_TESTLANG, shape.Width(), shape.Height()));
        graph = std::make_unique<TestPlotcast>();
        Rect area = shape;
        ASSERT_EQ(graph->Initialize(&services, &GetAppearanceManager(), &area, window.get(), nullptr, 0), 0);
        services.display = graph.get();
        Source s(u"Probe", kTime, {u"Temperature", u"\u00B0C"}, run);
        ASSERT_EQ(Add(s), 0);
        Plain(graph->inputs[0]);
        graph->inputs[0].options.legendShown = 1;
        Source fit(u"Exponential fit", kTime, {u"Temperature", u"\u00B0C"}, {{0, 22}, {12, 30}}, SourceKey::CurveFit);
        ASSERT_NO_FATAL_FAILURE(AddFit(fit, u"Exponential fit", u"Final (\u00B0C)", 30.02, 0.0123));
        for (const bool paper : {false, true}) {
            SCOPED_TRACE(paper ? "on paper" : "on screen");
            display_test::DrawnLayout drawn;
            Rect item = shape;
            gui::Bitmap img;
            if (paper) {
                const display_test::PrintedDisplay printed = display_test::PrintDisplay(*graph, shape);
                ASSERT_FALSE(printed.page.IsNull());
                item = printed.target;
                EXPECT_TRUE(gui::testing::SaveBitmapPng(printed.page, std::string(VX_PLOTCAST_TEST_OUT) +
                                                                          "/xy_placed_printed_" +
                                                                          std::to_string(shape.Width()) + ".png"));
            } else {
                graph->Draw(&area);
                gui::testing::RunUntilIdle();
                EXPECT_TRUE(gui::testing::SaveWindowPng(
                    window.get(),
                    std::string(VX_PLOTCAST_TEST_OUT) + "/xy_placed_" + std::to_string(shape.Width()) + ".png"));
                img = window->GetBackingImage();
                const PlotInput& in = graph->inputs[0];
                for (const auto& [x, y] : run) drawn.AddPoint(graph->XToPixel(x, in), graph->YToPixel(y, in));
            }
            // The lines between the points as the paint (or the page) noted them.
            drawn.meetsData = [&](const Rect& r) { return graph->inputs[0].drawn.Meets(r, 0); };
            for (const Rect& box : graph->written.Texts()) drawn.AddText("text", box);
            EXPECT_GT(drawn.texts.size(), 8u);  // numbers on both axes, two titles, the legend, the fit box
            for (const std::string& fault : display_test::PlacementFaults(drawn)) ADD_FAILURE() << fault;
            const Rect title = graph->inputs[0].yAxis.titleRect;
            EXPECT_TRUE(title.top >= item.top && title.bottom <= item.bottom)
                << title.top << ".." << title.bottom << " in " << item.top << ".." << item.bottom;
            if (!paper) {
                // No ink of the fit box's text in the three columns inside its right border (rows that
                // a line crosses aside).
                const Rect box = graph->inputs[1].fitNote->box;
                int touching = 0;
                for (int y = box.top + 2; y < box.bottom - 1; ++y) {
                    if (img.GetPixel(box.left + 2, y) != 0xFFFFFFu) continue;
                    for (int x = box.right - 3; x < box.right; ++x) touching += img.GetPixel(x, y) != 0xFFFFFFu;
                }
                EXPECT_EQ(touching, 0);
            }
        }
    }
}

}  // namespace
}  // namespace plotcast_test
