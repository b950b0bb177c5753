// The Scope's layout and painting, looked at as PNGs and checked by pixels: traces in time and XY mode,
// panels of 60 and 78 pixels, a display too narrow for its trace area, the trigger mark, and cursors
// that leave nothing behind when they go.
#include <cmath>
#include <string>
#include <vector>

#include "scope_test_support.h"

namespace scope_test {
namespace {

namespace gui = platform::gui;
using platform::Rect;

class ScopeDraw : public ScopeFixture {
protected:
    // One sweep of a sine (amplitude 2 V) on input id, ended by the rate the host answers.
    void Sweep(int id, double amplitude, double phase = 0) {
        for (int i = 0; i <= 125; ++i) {
            const double t = i / 2500.0;
            Receive(id, t, amplitude * std::sin(2 * M_PI * 40 * t + phase));
        }
    }
    static int CountColour(const gui::Bitmap& b, const Rect& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) n += b.GetPixel(x, y) == c;
        return n;
    }
    static bool SamePixels(const gui::Bitmap& a, const gui::Bitmap& b, const Rect& r) {
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x)
                if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
        return true;
    }
    COLORREF Colour(int slot) const { return scope->inputs[slot].colour.color; }

    Source a{u"Probe", kTime, kVoltage};
    Source b{u"Second", kTime, kCurrent};
};

TEST_F(ScopeDraw, TwoTracesInTimeModeWithTheTriggerMark) {
    services.answerRates = true;
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    Record();
    scope->SetActiveInput(scope->inputs[0]);
    services.triggerAccepted = 1;
    scope->ApplyTrigger(true, 1.0, 1);
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i <= 125; ++i) {
            const double t = i / 2500.0;
            Receive(1, t, 1.5 * std::cos(2 * M_PI * 40 * t));
            Receive(0, t, 3 * std::sin(2 * M_PI * 40 * t));
        }
    }
    const gui::Bitmap img = Picture("time_mode");
    const Rect& t = scope->traceArea;
    // Both traces are there in their own colours; two 60-pixel panels to the right.
    EXPECT_GT(CountColour(img, t, Colour(0)), 200);
    EXPECT_GT(CountColour(img, t, Colour(1)), 150);
    EXPECT_EQ(scope->inputs[0].panel.bottom - scope->inputs[0].panel.top, 60);
    EXPECT_EQ(scope->inputs[1].panel.top, scope->inputs[0].panel.bottom + 3);
    // The trigger mark: filled in the active input's colour inside the trigger strip at 1 V.
    EXPECT_GT(CountColour(img, scope->triggerStrip, Colour(0)), 10);
    const int y = scope->YToPixel(1.0, scope->inputs[0]);
    EXPECT_EQ(img.GetPixel(scope->triggerStrip.left + 1, y), 0x000000u);
    // The grid's centre lines are grey, the others light grey.
    const int xc = scope->XToPixel(scope->xStart + 5 * scope->SecondsPerDivision());
    EXPECT_EQ(img.GetPixel(xc, t.top + 3), 0x646464u);
    const int x1 = scope->XToPixel(scope->xStart + scope->SecondsPerDivision());
    EXPECT_EQ(img.GetPixel(x1, t.top + 3), 0xC8C8C8u);
    // A trace drawn sample by sample: a stored sweep of three samples gives two segments through all three.
    ScopeInput& in = scope->inputs[0];
    in.bufferA[0] = {0, 0}, in.bufferA[1] = {0.02, 2}, in.bufferA[2] = {0.04, 0};
    in.countA = 3, in.fillIsB = true, in.countB = 0;
    scope->inputCount = 1;
    const gui::Bitmap three = Picture("three_samples");
    // (The line's last pixel is left out, as every line end is; between samples a line may round to the pixel
    // above or below.)
    const double xs[] = {0.0, 0.01, 0.02, 0.03}, ys[] = {0, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        const int x = scope->XToPixel(xs[i]), y = scope->YToPixel(ys[i], in);
        const bool sample = i % 2 == 0;
        EXPECT_TRUE(three.GetPixel(x, y) == Colour(0) ||
                    (!sample && (three.GetPixel(x, y - 1) == Colour(0) || three.GetPixel(x, y + 1) == Colour(0))))
            << xs[i];
    }
    scope->inputCount = 2;
}

TEST_F(ScopeDraw, XYModeAndPanelsOfBothHeights) {
    ASSERT_EQ(Add(a), 0);
    ASSERT_EQ(Add(b), 1);
    // The strip drop: XY mode with the window of slot 0.
    DataDropRecord record{};
    record.kind = DataDropKind::Data;
    const Rect strip = scope->stripArea;
    scope->DragDrop((strip.left + strip.right) / 2 - 40, (strip.top + strip.bottom) / 2, DragPhase::Drop, &record);
    ASSERT_FALSE(scope->timeMode);
    EXPECT_EQ(Count("svc:SetIndependentData"), 2);
    EXPECT_DOUBLE_EQ(scope->xEnd, 5);
    EXPECT_DOUBLE_EQ(scope->xStart, -5);
    ScopeInput& in = scope->inputs[0];
    scope->SizeSweepBuffers(in);
    for (int i = 0; i < 100; ++i) {
        const double p = 2 * M_PI * i / 99;
        in.Fill()[size_t(i)] = {3 * std::cos(p), 2 * std::sin(2 * p)};
    }
    in.FillCount() = 100;
    scope->SwapSweepBuffers(in);
    in.showRun = true;
    WString(u"Run 7").CopyTo(in.runHeader.name, 128);
    scope->Layout();
    EXPECT_EQ(in.panel.bottom - in.panel.top, 78);
    EXPECT_EQ(scope->inputs[1].panel.bottom - scope->inputs[1].panel.top, 78);
    const gui::Bitmap img = Picture("xy_mode");
    EXPECT_GT(CountColour(img, scope->traceArea, Colour(0)), 200);
    // In XY mode the vertical grid lines start at x end and step left by the horizontal scale.
    EXPECT_EQ(img.GetPixel(scope->XToPixel(scope->xEnd - 5 * kScaleTable[scope->horizontalScaleIndex]),
                           scope->traceArea.top + 2),
              0x646464u);
    // The XY strip offers the horizontal controls.
    EXPECT_NE(scope->stripControls[6].left, kNotPlaced);
}

// Two panels of one source name (one data set shown twice, a file imported twice) read "Level" in both: the
// later panel names its source apart ("Level2"); a panel of another name keeps it.
TEST_F(ScopeDraw, PanelsThatWouldReadAlikeAreNamedApart) {
    Source level1{u"Level", kTime, kVoltage}, level2{u"Level", kTime, kVoltage};
    ASSERT_EQ(Add(level1), 0);
    ASSERT_EQ(Add(a), 1);
    ASSERT_EQ(Add(level2), 2);
    scope->Layout();
    std::vector<std::u16string> names;
    for (int k = 0; k < 3; ++k) names.push_back(scope->PanelName(scope->inputs[k]));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Level", u"Probe", u"Level2"}));
    Picture("panels_named_apart");
}

TEST_F(ScopeDraw, AReducedTraceCoversTheSamePixelsAsEverySample) {
    ASSERT_EQ(Add(a), 0);
    ScopeInput& in = scope->inputs[0];
    // 10^5 samples of a noisy tone over the sweep, some beyond the window's top and bottom.
    constexpr int kSamples = 100000;
    in.bufferA.assign(kSamples, {});
    in.bufferB.assign(kSamples, {});
    in.capacity = kSamples;
    uint32_t noise = 1;
    for (int i = 0; i < kSamples; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = scope->xEnd * i / kSamples;
        in.bufferA[size_t(i)] = {t, 6 * std::sin(2 * M_PI * 60 * t) + (noise >> 16) / 65536.0 - 0.5};
    }
    in.countA = kSamples, in.fillIsB = true, in.countB = 0;
    scope->wholeSweep = true;
    for (int width = 1; width <= 3; ++width) {
        in.lineWidth = width;
        scope->drawEverySample = true;
        const gui::Bitmap every = Picture("every_sample_" + std::to_string(width));
        scope->drawEverySample = false;
        const gui::Bitmap reduced = Picture("reduced_" + std::to_string(width));
        EXPECT_TRUE(SamePixels(every, reduced, GrownRect(scope->traceArea, 1))) << width;
        EXPECT_GT(CountColour(reduced, scope->traceArea, Colour(0)), 1000);
    }
}

// However narrow the window, the panels keep their place and the trace gives way to them, down to no width
// (at about 250 pixels the panels were hidden); every text is written whole inside its part of the display or
// left out, and no two meet (the XY strip's "Time" was cut to "me"). In time and XY mode, from wide to narrow.
TEST_F(ScopeDraw, ANarrowDisplayKeepsItsPanelsAndWritesNoTextCut) {
    for (const bool xy : {false, true})
        for (const int width : {600, 250, 200, 150}) {
            SCOPED_TRACE((xy ? "XY mode, " : "time mode, ") + std::to_string(width));
            scope.reset();
            CloseWindow();
            ASSERT_NO_FATAL_FAILURE(Open(width, 240));
            a.handle.inputId = -1;
            ASSERT_EQ(Add(a), 0);
            if (xy) {
                DataDropRecord record{};
                record.kind = DataDropKind::Data;
                const Rect strip = scope->stripArea;
                scope->DragDrop((strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2, DragPhase::Drop,
                                &record);
                ASSERT_FALSE(scope->timeMode);
            }
            Rect area{0, 0, width, 240};
            scope->SetRect(&area);  // laid out in the display's fonts
            Picture(std::string("narrow_") + (xy ? "xy_" : "") + std::to_string(width));
            const Rect& t = scope->traceArea;
            const Rect& panel = scope->inputs[0].panel;
            EXPECT_TRUE(scope->panelsPlaced);
            ASSERT_NE(panel.left, kNotPlaced);
            EXPECT_EQ(panel.left, t.right + 8);
            EXPECT_EQ(panel.right, std::max(width - 8, t.left + 8 + ScopeDisplay::panelWidth));
            EXPECT_EQ(t.left, 21);
            EXPECT_GE(t.right, t.left);
            const std::vector<Rect>& texts = scope->textsWritten;
            EXPECT_GE(texts.size(), 4u);
            for (size_t i = 0; i < texts.size(); ++i) {
                const Rect& box = texts[i];
                EXPECT_GE(box.left, 0) << i;
                EXPECT_LE(box.right, std::max(width, panel.right + 1)) << i;
                // Two lines of one control lie a font's ascent apart: their boxes share the descent.
                for (size_t k = 0; k < i; ++k)
                    EXPECT_FALSE(box.left < texts[k].right && texts[k].left < box.right &&
                                 box.top + 3 < texts[k].bottom && texts[k].top + 3 < box.bottom)
                        << i << " meets " << k;
            }
            if (xy && width == 600) {
                // Wide, the horizontal input's name is written left of the strip's scale.
                bool named = false;
                for (const Rect& box : texts)
                    named |= box.top > scope->stripArea.top && box.right <= scope->stripControls[0].left - 4 &&
                             box.left >= scope->stripArea.left;
                EXPECT_TRUE(named);
            }
        }
    // Without the strip the trace area reaches the display's bottom less 8 and no arrows exist.
    scope->showStrip = false;
    scope->Layout();
    EXPECT_EQ(scope->traceArea.bottom, 240 - 8);
    EXPECT_EQ(scope->stripControls[0].left, kNotPlaced);
}

TEST_F(ScopeDraw, CursorsDrawnAndErasedLeaveNoTrace) {
    services.answerRates = true;
    ASSERT_EQ(Add(a), 0);
    Record();
    Sweep(0, 3);
    const gui::Bitmap before = Picture("before_cursors");
    ScopeInput& in = scope->inputs[0];
    scope->LockDC();
    scope->ShowCursors(in);
    const Rect& t = scope->traceArea;
    const platform::Point c = in.crossPoint;
    scope->ShowDeltaCursor(in, c.x + 60, c.y + 40);
    scope->UnlockDC();
    gui::testing::RunUntilIdle();
    ASSERT_TRUE(gui::testing::SaveWindowPng(window.get(), std::string(VX_SCOPE_TEST_OUT) + "/scope_cursors.png"));
    const gui::Bitmap with = window->GetBackingImage();
    EXPECT_FALSE(SamePixels(before, with, t));
    EXPECT_GT(CountColour(with, t, Colour(0)), CountColour(before, t, Colour(0)));  // the labels
    scope->LockDC();
    scope->HideCursors(in);
    scope->UnlockDC();
    gui::testing::RunUntilIdle();
    EXPECT_TRUE(SamePixels(before, window->GetBackingImage(), GrownRect(t, 1)));
    EXPECT_EQ(in.cursorOrder[0], 3);
}

// A trace beyond the trace area (a room's temperature at the default 1 per division) leaves a mark at the
// edge it lies beyond, in its colour: never an empty grid that says nothing.
TEST_F(ScopeDraw, ATraceOffScaleLeavesAMarkAtItsEdge) {
    services.answerRates = true;
    ASSERT_EQ(Add(a), 0);
    Record();
    for (const double level : {22.0, -22.0}) {
        SCOPED_TRACE(level);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i <= 125; ++i) Receive(0, i / 2500.0, level + 0.1 * std::sin(i * 0.3));
        const gui::Bitmap img = Picture(level > 0 ? "off_scale_above" : "off_scale_below");
        const Rect& t = scope->traceArea;
        const Rect above{t.left, t.top + 1, t.right, t.top + 14}, below{t.left, t.bottom - 14, t.right, t.bottom - 1};
        const Rect middle{t.left, t.top + 20, t.right, t.bottom - 20};
        EXPECT_GT(CountColour(img, level > 0 ? above : below, Colour(0)), 20);
        EXPECT_EQ(CountColour(img, level > 0 ? below : above, Colour(0)), 0);
        EXPECT_EQ(CountColour(img, middle, Colour(0)), 0);
        // No grid line runs through the mark's value: in the value's columns (right of the edge mark) the
        // mark's rows hold no grey of the grid.
        const Rect band = level > 0 ? above : below;
        int first = t.right, last = t.left, grey = 0;
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x)
                if (img.GetPixel(x, y) == Colour(0)) first = std::min(first, x), last = std::max(last, x);
        ASSERT_LT(first + 10, last);
        const int top = level > 0 ? t.top + 2 : t.bottom - 13, bottom = level > 0 ? t.top + 13 : t.bottom - 2;
        for (int y = top; y < bottom; ++y)
            for (int x = first + 9; x <= last; ++x) {
                const COLORREF c = img.GetPixel(x, y);
                const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
                grey += r == g && g == b && r > 100 && r < 250;
            }
        EXPECT_EQ(grey, 0) << "grid pixels in the mark's value";
    }
}

// A sensor at 50 samples a second paced by the Scope in a monitor run: the host answers every request for
// the next sweep without stopping the sensor (the rate is the one in use), so the run's time goes on. Each
// sweep is counted from its first sample, and the sweep that ended stays drawn until the new one has a line
// of its own: a temperature above the grid keeps its mark at the top edge at every paint.
TEST_F(ScopeDraw, SweepsOnTheRunsOwnTimeStartAtTheGridsEdgeAndKeepTheirMarkInSight) {
    services.answerRates = true;
    ASSERT_EQ(Add(a), 0);
    Record();
    scope->SampleRateChanged(50);
    ASSERT_FALSE(scope->wholeSweep) << "drawn sample by sample";
    const ScopeInput& in = scope->inputs[0];
    const Rect& t = scope->traceArea;
    const Rect above{t.left, t.top + 1, t.right, t.top + 14}, middle{t.left, t.top + 20, t.right, t.bottom - 20};
    int sweeps = 0;
    for (int i = 0; i < 40; ++i) {
        const int asked = Count("svc:SetSampleRate");
        Receive(0, 0.02 * i, 6.1);
        sweeps += Count("svc:SetSampleRate") - asked;
        // Every paint, at any sample of a sweep after the first, shows the mark.
        if (i >= 4) {
            SCOPED_TRACE(i);
            const gui::Bitmap img = Picture("run_time_sweeps");
            EXPECT_GT(CountColour(img, above, Colour(0)), 20) << "no mark at the grid's top edge";
            EXPECT_EQ(CountColour(img, middle, Colour(0)), 0);
        }
    }
    EXPECT_EQ(sweeps, 10) << "a sweep of 50 ms every four samples";
    ASSERT_EQ(in.ShownCount(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(in.Shown()[size_t(k)].x, 0.02 * k, 1e-9) << "sample " << k;
}

}  // namespace
}  // namespace scope_test
