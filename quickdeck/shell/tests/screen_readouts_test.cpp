// The readouts and the time graph on the full-screen canvas, with the program's English module (its face
// texts and pictures): gauge geometry and labels, the fitted fonts, the sensor icon's bits, the graph's
// time spans, segments straight onto the window and the marker that a second drawing takes off.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <string>
#include <vector>

#include "QuickdeckTexts.h"
#include "base/LanguageResources.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/GraphParts.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/ScreenResources.h"
#include "quickdeck/shell/SensorPanel.h"
#include "quickdeck/shell/TimeGraph.h"
#include "testsupport/Golden.h"
#include "testsupport/LanguageModule.h"
#include "shell_test_support.h"

namespace {

using namespace platform::gui;

constexpr COLORREF kBack = RGB(214, 224, 236);  // the background picture's area colour

// An 800 × 600 window over a plain background, its back buffer and a canvas at origin (0, 0).
class ScreenReadouts : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::InstallLanguageModule(module, u"/nonexistent/quickdeck-resources");
        CreateParams p;
        p.style = WS_POPUP;
        p.rect = {0, 0, 800, 600};
        ASSERT_TRUE(window.Create(p));
        background.FillRect({0, 0, 800, 600}, Brush::CreateSolid(kBack));
    }
    void TearDown() override { LanguageResources::Instance().SetSource(nullptr); }
    COLORREF Buffer(int x, int y) const { return bufferBitmap.GetPixel(x, y); }
    COLORREF Shown(int x, int y) { return window.GetBackingImage().GetPixel(x, y); }
    // Whether any pixel of the back buffer in the rectangle is dark (text).
    bool AnyDark(const platform::Rect& r) const {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (GetRValue(Buffer(x, y)) < 10 && GetGValue(Buffer(x, y)) < 10) return true;
        return false;
    }

    qdshelltest::QuickdeckModuleSource module;
    Window window;
    Bitmap backgroundBitmap = Bitmap::Create(800, 600, 32);
    Bitmap bufferBitmap = Bitmap::Create(800, 600, 32);
    DeviceContext background = DeviceContext::ForBitmap(backgroundBitmap);
    DeviceContext buffer = DeviceContext::ForBitmap(bufferBitmap);
    ScreenCanvas canvas{&window, &buffer, &background, 0, 0};
};

TEST(ColumnGaugeLabels, DecimalsFollowTheStepByRepeatedTenths) {
    struct Case {
        double step;
        int decimals;
    } cases[] = {{0.1, 1}, {0.5, 1}, {2, 0}, {1, 0}, {0.01, 3}, {0.2, 1}, {0.05, 2}};
    for (const Case& c : cases) EXPECT_EQ(ColumnGauge::LabelDecimals(c.step), c.decimals) << c.step;
}

TEST_F(ScreenReadouts, GaugeBarStaysInsideTheColumnAndTheGridCrossesTheGauge) {
    const platform::Rect rect{20, 97, 125, 494};
    ColumnGauge gauge(&canvas, rect);
    gauge.SetPictureHidden(true);
    gauge.SetRange(-10.2, 10.2, 1.0);
    const platform::Rect col = gauge.ColumnRect();
    EXPECT_EQ(col, (platform::Rect{40, 97, 40 + 31, 477}));
    const int midX = (col.left + col.right) / 2 - 4;  // left of the ticks
    const double ppu = double(col.top - col.bottom) / 20.4;
    const int yZero = col.top - int(10.2 * ppu);

    struct Case {
        double value;
        int barTop, barBottom;  // the bar's first and last row
    } cases[] = {
        {5.0, int(5.0 * ppu) + yZero, yZero - 1},
        {-3.0, yZero, int(-3.0 * ppu) + yZero - 1},
        {50.0, col.top + 1, yZero - 1},  // above the maximum: one pixel below the top
        {-50.0, yZero, col.bottom - 2},  // below the minimum: one pixel above the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        gauge.SetValue(c.value);
        EXPECT_EQ(Buffer(midX, c.barTop), RGB(200, 0, 0));
        EXPECT_EQ(Buffer(midX, c.barBottom), RGB(200, 0, 0));
        EXPECT_NE(Buffer(midX, c.barTop - 1), RGB(200, 0, 0));
        EXPECT_NE(Buffer(midX, c.barBottom + 1), RGB(200, 0, 0));
        EXPECT_EQ(Buffer(col.left, c.barTop), RGB(0, 0, 0));  // the column's black border
        EXPECT_EQ(Buffer(col.left + 1, c.barTop), RGB(200, 0, 0));
    }
    // The grid line of value 0 runs across the whole gauge, left of the column too.
    EXPECT_EQ(Buffer(rect.left + 2, yZero), RGB(214, 214, 214));
    EXPECT_EQ(Buffer(rect.left + 2, yZero + 3), kBack);
    // Labels sit right of the column; the window shows what the buffer holds.
    EXPECT_TRUE(AnyDark({col.right + 2, yZero - 12, rect.right, yZero + 12}));
    EXPECT_EQ(Shown(midX, yZero + 3), Buffer(midX, yZero + 3));
    // A new value redraws only the column, to the very pixels a full redraw gives.
    for (double v : {7.3, -9.9, 0.0, 50.0, 2.5}) {
        SCOPED_TRACE(v);
        gauge.SetPictureHidden(v > 5);
        gauge.SetValue(v - 1);
        gauge.SetValue(v);
        const Bitmap quick = bufferBitmap.Clone();
        gauge.Redraw(true);
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                ASSERT_EQ(bufferBitmap.GetPixel(x, y), quick.GetPixel(x, y)) << x << ", " << y;
        EXPECT_EQ(Shown(midX, int(v * ppu) + yZero), Buffer(midX, int(v * ppu) + yZero));
    }
    gauge.SetPictureHidden(true);
    // Redraw(false) leaves the background alone.
    gauge.Redraw(false);
    EXPECT_EQ(Buffer(midX, yZero + 3), kBack);
    EXPECT_EQ(Shown(midX, yZero + 3), kBack);

    // The glass lies over the column from its left edge and the vertical middle; its key colour shows
    // the column through.
    gauge.SetValue(0);
    const COLORREF plain = Buffer(col.left + 5, (rect.top + rect.bottom) / 2 + 10);
    gauge.SetPictureHidden(false);
    EXPECT_NE(Buffer(col.left + 5, (rect.top + rect.bottom) / 2 + 10), plain);
    EXPECT_EQ(Buffer(col.left + 1, (rect.top + rect.bottom) / 2 + 1), RGB(255, 255, 255));
}

// A value beyond the scale says so: a white triangle inside the column's end it lies beyond, pointing out
// of it, over the bar that stops short of that end. On the scale (its ends included) or without a value,
// no mark.
TEST_F(ScreenReadouts, GaugeMarksAValueBeyondItsScaleAtThatEnd) {
    const platform::Rect rect{20, 97, 125, 494};
    ColumnGauge gauge(&canvas, rect);
    gauge.SetPictureHidden(true);
    gauge.SetRange(20, 40, 5);
    const platform::Rect col = gauge.ColumnRect();
    const int mid = (col.left + col.right) / 2;
    // Inside each end's mark: its middle, a few rows in from the tip.
    const int topMark = col.top + 12, bottomMark = col.bottom - 13;
    struct Case {
        double value;
        int side;
        COLORREF top, bottom;  // at the middle of each end's mark
    } cases[] = {
        {43.8, 1, RGB(255, 255, 255), RGB(200, 0, 0)},      {40.0, 0, RGB(200, 0, 0), RGB(200, 0, 0)},
        {30.0, 0, RGB(255, 255, 255), RGB(200, 0, 0)},      {19.0, -1, RGB(255, 255, 255), RGB(255, 255, 255)},
        {-5.0, -1, RGB(255, 255, 255), RGB(255, 255, 255)}, {std::nan(""), 0, RGB(255, 255, 255), RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        gauge.SetValue(c.value);
        EXPECT_EQ(gauge.OffScale(), c.side);
        EXPECT_EQ(Buffer(mid, topMark), c.top);
        EXPECT_EQ(Buffer(mid, bottomMark), c.bottom);
        // The mark's black edge at its tip, and the column just beyond the tip as it would be without it.
        EXPECT_EQ(Buffer(mid, col.top + 4) == RGB(0, 0, 0), c.side > 0);
        EXPECT_EQ(Buffer(mid, col.bottom - 5) == RGB(0, 0, 0), c.side < 0);
        EXPECT_NE(Buffer(mid, col.top + 2), RGB(0, 0, 0));
        // Drawn whole, the gauge gives the very pixels of the quick redraw of the column.
        const Bitmap quick = bufferBitmap.Clone();
        gauge.Redraw(true);
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                ASSERT_EQ(bufferBitmap.GetPixel(x, y), quick.GetPixel(x, y)) << x << ", " << y;
    }
}

TEST_F(ScreenReadouts, DigitsFitTheirRectangleDownToOnePoint) {
    struct Case {
        platform::Rect rect;
        double min, max;
        int decimals;
        const char16_t* units;
    } cases[] = {
        {{20, 520, 402, 580}, -10.2, 10.2, 0, u"V"},
        {{20, 520, 402, 580}, -1000000, 1000000, 3, u"Newtons"},
        {{20, 520, 40, 580}, -1000000, 1000000, 3, u"Newtons"},  // never fits: 1 point
    };
    DeviceContext display = DeviceContext::CreateDisplay();
    for (const Case& c : cases) {
        DigitsReadout digits(&canvas, c.rect);
        digits.SetDecimals(c.decimals);
        digits.SetUnits(WString(c.units));
        digits.SetRange(c.min, c.max);
        const int most = (c.rect.Height() - 4) * 72 / 96;
        EXPECT_LE(digits.FontPoints(), most);
        EXPECT_GE(digits.FontPoints(), 1);
        if (c.rect.Width() < 100) {
            EXPECT_EQ(digits.FontPoints(), 1);
        }
        // The fitted size fits, one point more would not (unless the height limits it).
        for (int points : {digits.FontPoints(), digits.FontPoints() + 1}) {
            LogFont lf;
            lf.height = -((points * 10 * 96 + 360) / 720);
            lf.faceName = u"Liberation Sans";
            display.SelectFont(Font::Create(lf));
            const int width = std::max(display.GetTextExtent(digits.Text(c.max).View()).cx,
                                       display.GetTextExtent(digits.Text(c.min).View()).cx);
            if (points == digits.FontPoints() && points > 1) {
                EXPECT_LE(width, c.rect.Width() - 4);
            }
            if (points > digits.FontPoints() && points <= most) {
                EXPECT_GT(width, c.rect.Width() - 4);
            }
        }
    }
    // One readout taken through texts it has fitted before (as each open sets units, range and decimals
    // again) keeps fitting as a fresh one does, its font of the fitted size.
    DigitsReadout reused(&canvas, {20, 520, 402, 580});
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            if (c.rect.Width() < 100) continue;
            SCOPED_TRACE(testing::Message() << "round " << round << " max " << c.max);
            reused.SetDecimals(c.decimals);
            reused.SetUnits(WString(c.units));
            reused.SetRange(c.min, c.max);
            DigitsReadout fresh(&canvas, c.rect);
            fresh.SetDecimals(c.decimals);
            fresh.SetUnits(WString(c.units));
            fresh.SetRange(c.min, c.max);
            EXPECT_EQ(reused.FontPoints(), fresh.FontPoints());
        }
    DigitsReadout digits(&canvas, {20, 520, 402, 580});
    digits.SetUnits(WString(u"V"));
    digits.SetDecimals(2);
    EXPECT_EQ(digits.Text(3.25).View(), u"3.25 V");
    digits.SetValue(3.25);
    // Right-aligned on an opaque (white) background, nothing in the left half.
    EXPECT_TRUE(AnyDark({300, 520, 402, 580}));
    EXPECT_FALSE(AnyDark({20, 520, 200, 580}));
}

TEST_F(ScreenReadouts, MessageLabelAlignsItsLine) {
    struct Case {
        int alignment;
        bool left, middle, right;
    } cases[] = {{MessageLabel::kLeft, true, false, false},
                 {MessageLabel::kCentred, false, true, false},
                 {MessageLabel::kRight, false, false, true},
                 {7, true, false, false}};
    const platform::Rect rect{150, 60, 651, 80};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        MessageLabel label(&canvas, rect, c.alignment);
        label.SetText(WString(u"Sensor"));
        EXPECT_EQ(AnyDark({150, 60, 250, 80}), c.left);
        EXPECT_EQ(AnyDark({360, 60, 440, 80}), c.middle);
        EXPECT_EQ(AnyDark({551, 60, 651, 80}), c.right);
    }
}

TEST_F(ScreenReadouts, MessageLabelWrapsALongTextIntoItsAreaToBeReadWhole) {
    const platform::Rect line{150, 60, 651, 80}, area{150, 50, 651, 96};
    const std::u16string reason =
        u"The sensor on port 1 of the plug-and-play interface was unplugged or changed during the run, so the "
        u"run was stopped. What was recorded before is kept. The sensor plugged in now is read again.";
    std::u16string tooLong;
    for (int i = 0; i < 5; ++i) tooLong += reason + u" ";
    struct Case {
        const char* what;
        std::u16string text;
        const char16_t* joinedBy;  // null: the text is not expected whole (it ends in an ellipsis)
        bool wraps;
    } cases[] = {{"short", u"Press Start to begin", u" ", false},
                 {"the stop's reason", reason, u" ", true},
                 {"one unbroken word", std::u16string(90, u'W'), u"", true},
                 {"more than the area holds", tooLong, nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer.FillRect(area, Brush::CreateSolid(kBack));
        MessageLabel label(&canvas, line, MessageLabel::kLeft);
        label.SetWrapArea(area);
        label.SetText(WString(c.text));
        const auto& lines = label.DrawnLines();
        ASSERT_FALSE(lines.empty());
        if (!c.wraps) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rect, line);
            EXPECT_EQ(label.DrawnPoints(), 12);
        } else {
            EXPECT_GT(lines.size(), 1u);
        }
        // Each line lies in the area, no wider than it in the font it was drawn in, and shows ink.
        const Font font = CreateScreenFont(nullptr, label.DrawnPoints() * 10, quickdeck_texts::kTextFaceWidgets);
        const Font old = buffer.SelectFont(font);
        std::u16string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i].text.ToUtf8());
            EXPECT_EQ(platform::Rect::Intersect(lines[i].rect, area), lines[i].rect);
            EXPECT_LE(buffer.GetTextExtent(lines[i].text.View()).cx, area.Width());
            EXPECT_TRUE(AnyDark(lines[i].rect));
            if (i > 0 && c.joinedBy) joined += c.joinedBy;
            joined += lines[i].text.View();
        }
        buffer.SelectFont(old);
        if (c.joinedBy)
            EXPECT_EQ(platform::Utf16ToUtf8(joined), platform::Utf16ToUtf8(c.text));
        else
            EXPECT_EQ(joined.back(), u'\u2026');
        // A short text after it takes the extra lines off: nothing of them stays above or below its line.
        label.SetText(WString(u"Sensor"));
        EXPECT_FALSE(AnyDark({area.left, area.top, area.right, line.top}));
        EXPECT_FALSE(AnyDark({area.left, line.bottom, area.right, area.bottom}));
    }
}

TEST_F(ScreenReadouts, SensorIconSwapsRowBytesAndAndsOntoTheScreen) {
    std::vector<uint8_t> bits(32, 0);
    bits[1] = 0x80;   // row 0: its first byte is stored second, so this is the leftmost pixel
    bits[30] = 0x01;  // row 15: the rightmost pixel
    SensorIcon icon(&window);
    ASSERT_TRUE(icon.FromMonochrome16(bits, 32, 32));
    const Bitmap& b = icon.GetBitmap();
    EXPECT_EQ(b.GetPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(b.GetPixel(1, 1), RGB(0, 0, 0));
    EXPECT_EQ(b.GetPixel(2, 0), RGB(255, 255, 255));
    EXPECT_EQ(b.GetPixel(31, 31), RGB(0, 0, 0));
    EXPECT_EQ(b.GetPixel(29, 31), RGB(255, 255, 255));
    EXPECT_FALSE(icon.FromMonochrome16(std::span<const uint8_t>(bits.data(), 31), 32, 32));

    // On the panel: black where set, the background elsewhere; all-zero bits draw nothing.
    SensorPanel panel(&canvas, {619, 518, 784, 586});
    auto* drawn = new SensorIcon(&window);
    ASSERT_TRUE(drawn->FromMonochrome16(bits, 32, 32));
    panel.SetSensor(WString(u"Voltage"), drawn);
    const int x = 619 + (165 - 32) / 2, y = 518 + 9;
    EXPECT_EQ(Buffer(x, y), RGB(0, 0, 0));
    EXPECT_EQ(Buffer(x + 5, y), kBack);
    EXPECT_EQ(Shown(x, y), RGB(0, 0, 0));
    auto* blank = new SensorIcon(&window);
    ASSERT_TRUE(blank->FromMonochrome16(std::vector<uint8_t>(32, 0), 32, 32));
    panel.SetSensor(WString(u"Voltage"), blank);
    EXPECT_EQ(Buffer(x, y), kBack);
    EXPECT_TRUE(AnyDark({619, 560, 784, 586}));  // the name along the bottom
}

TEST_F(ScreenReadouts, SensorPanelFontShrinksToTheName) {
    struct Case {
        const char16_t* name;
        int most, least;
    } cases[] = {{u"No Sensor", 10, 10},
                 {u"Differential Voltage Sensor 10 V", 9, 2},
                 {u"An exceptionally long sensor name that can never fit inside the panel at all, not even "
                  u"at the smallest size a font comes in, however narrow its letters are drawn",
                  1, 1}};
    for (const Case& c : cases) {
        SensorPanel panel(&canvas, {619, 518, 784, 586});
        panel.SetSensor(WString(c.name), nullptr);
        EXPECT_LE(panel.FontPoints(), c.most) << std::string(c.name, c.name + 5);
        EXPECT_GE(panel.FontPoints(), c.least);
    }
    // One panel shown one sensor after another, and the same one again, fits each name as a fresh one.
    SensorPanel reused(&canvas, {619, 518, 784, 586});
    for (const Case& c : {cases[1], cases[1], cases[0], cases[2], cases[0]}) {
        reused.SetSensor(WString(c.name), nullptr);
        SensorPanel fresh(&canvas, {619, 518, 784, 586});
        fresh.SetSensor(WString(c.name), nullptr);
        EXPECT_EQ(reused.FontPoints(), fresh.FontPoints()) << std::string(c.name, c.name + 5);
    }
}

TEST_F(ScreenReadouts, GraphTakesTheFirstSpanThatHoldsTheLastTime) {
    struct Case {
        std::vector<double> times;
        double span, axis;
    } cases[] = {
        {{}, 10, 10.4},
        {{0, 10.0}, 10, 10.4},
        {{0, 10.01}, 20, 20.8},
        {{0, 59}, 60, 64},
        {{0, 7200}, 7200, 7200 + 0.8 * 480},
        {{0, 9000}, 7200, 7200 + 0.8 * 480},  // stays on the longest
    };
    TimeGraph graph(&canvas, {126, 97, 788, 494});
    graph.Draw();
    EXPECT_TRUE(graph.TimeDecimals());
    for (const Case& c : cases) {
        RunSeries run(WString(u"Run 1"));
        for (double t : c.times) run.Add(t, 1.0);
        graph.SetRun(&run);
        EXPECT_EQ(graph.Scale().span, c.span) << c.times.size();
        EXPECT_DOUBLE_EQ(graph.AxisSeconds(), c.axis);
        EXPECT_EQ(graph.TimeDecimals(), c.span == 10);
        graph.SetRun(nullptr);
    }
}

// A run drawn whole (each pixel column from its first, lowest, highest and last sample) covers the very
// pixels a line through every sample covers: long noisy runs with spikes, steps at one time, short runs.
TEST_F(ScreenReadouts, GraphDrawsTheSamePixelsAsALineThroughEverySample) {
    struct Case {
        const char* name;
        int samples;
        double seconds;
        bool steps;  // pairs of samples at one time
    } cases[] = {{"two hours", 200000, 7200, false}, {"ten seconds", 50, 9.8, false}, {"steps", 30000, 590, true}};
    const platform::Rect rect{126, 97, 788, 494};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSeries run(WString(u"Run 1"));
        uint32_t noise = 12345;
        for (int i = 0; i < c.samples; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double t = c.steps ? (i / 2) * c.seconds / (c.samples / 2) : i * c.seconds / c.samples;
            double v = 6 * std::sin(t / 300) + double(noise >> 16 & 1023) / 512 - 1;
            if (noise % 9973 == 0) v += 30;  // a spike beyond the range
            run.Add(t, v);
        }
        TimeGraph graph(&canvas, rect);
        graph.SetRange(-10.2, 10.2, 1.0);
        graph.SetRun(&run);
        std::vector<COLORREF> drawn;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) drawn.push_back(Buffer(x, y));
        // The same graph over a run of the last sample alone (the same time span, no line), then a line
        // through every sample onto the buffer, segment by segment.
        RunSeries last(WString(u"Run 1"));
        last.Add(run.TimeAt(run.Count() - 1), 0);
        graph.SetRun(&last);
        platform::Rect clip = graph.PlotRect();
        clip.Inflate(-1, -1);
        const Pen dataPen = Pen::Create(PS_SOLID, 3, RGB(255, 0, 0));
        auto at = [&](int i) {
            const platform::Point p = graph.PointOf(run.TimeAt(i), run.ValueAt(i));
            return platform::Point{p.x - 1, p.y - 1};
        };
        for (int i = 1; i < run.Count(); ++i)
            graph_parts::DrawClippedLine(nullptr, &buffer, clip, dataPen, at(i - 1), at(i));
        size_t differ = 0, red = 0;
        for (int y = rect.top, k = 0; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x, ++k) {
                differ += drawn[size_t(k)] != Buffer(x, y);
                red += drawn[size_t(k)] == RGB(255, 0, 0);
            }
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(red, 100u);
    }
}

TEST_F(ScreenReadouts, GraphAddsSegmentsOntoTheWindowAndStopsBeyondTheLongestSpan) {
    TimeGraph graph(&canvas, {126, 97, 788, 494});
    graph.SetRange(-10.2, 10.2, 1.0);
    RunSeries run(WString(u"Run 1"));
    run.Add(0, 0);
    graph.SetRun(&run);
    // The time axis runs along value 0 with the caption above it.
    const int yZero = graph.YOfZero();
    EXPECT_EQ(Buffer(graph.PlotRect().left + 5, yZero - 1), RGB(127, 127, 127));

    run.Add(4, 5);
    EXPECT_EQ(graph.AddPoint(4, 5), 1);
    const platform::Point a = graph.PointOf(0, 0), b = graph.PointOf(4, 5);
    const int mx = (a.x + b.x) / 2 - 1, my = (a.y + b.y) / 2 - 1;
    EXPECT_EQ(Shown(mx, my), RGB(255, 0, 0));
    EXPECT_NE(Buffer(mx, my), RGB(255, 0, 0));  // the back buffer has it only after a redraw
    graph.Draw();
    EXPECT_EQ(Buffer(mx, my), RGB(255, 0, 0));

    // A longer span redraws; beyond the longest span the caller is told to stop.
    run.Add(15, 1);
    EXPECT_EQ(graph.AddPoint(15, 1), 1);
    EXPECT_EQ(graph.Scale().span, 20);
    run.Add(7200, 1);
    EXPECT_EQ(graph.AddPoint(7200, 1), 1);
    EXPECT_EQ(graph.Scale().span, 7200);
    EXPECT_EQ(graph.AddPoint(7200.5, 1), 0);

    // A range whose zero lies at the plot's bottom draws no time axis.
    graph.SetRange(0, 10, 1);
    EXPECT_EQ(graph.YOfZero(), graph.PlotRect().bottom);
    EXPECT_NE(Buffer(graph.PlotRect().left + 5, graph.PlotRect().bottom - 2), RGB(127, 127, 127));
}

TEST_F(ScreenReadouts, GraphMarkerDrawnTwiceRestoresEveryPixel) {
    TimeGraph graph(&canvas, {126, 97, 788, 494});
    graph.SetRange(-10.2, 10.2, 1.0);
    RunSeries run(WString(u"Run 1"));
    for (int i = 0; i <= 8; ++i) run.Add(i, i - 4);
    graph.SetRun(&run);
    const Bitmap before = window.GetBackingImage().Clone();
    graph.markerSample = 5;
    graph.markerLabel = WString(u"1.00 V");
    const platform::Point p = graph.PointOf(5, 1);
    graph.markerX1 = p.x;
    graph.markerY1 = graph.PlotRect().top;
    graph.markerX2 = p.x;
    graph.markerY2 = graph.PlotRect().bottom;
    graph.markerShown = true;
    graph.DrawMarker();
    const Bitmap marked = window.GetBackingImage().Clone();
    int changed = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) changed += marked.GetPixel(x, y) != before.GetPixel(x, y);
    EXPECT_GT(changed, 400);  // the line, the cross and the label
    graph.HideMarker();
    EXPECT_FALSE(graph.markerShown);
    const Bitmap after = window.GetBackingImage();
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) ASSERT_EQ(after.GetPixel(x, y), before.GetPixel(x, y)) << x << ", " << y;
}

TEST_F(ScreenReadouts, StartButtonShowsStopWhileItsPictureIsSet) {
    ScreenButton button(&canvas, {5, 5, 125, 65}, WString(u"Start"), 0);
    button.SetPicture(28910, 0, 0);
    EXPECT_EQ(Buffer(65, 35), RGB(200, 40, 40));  // the stop square in the face's middle
    EXPECT_EQ(Shown(65, 35), RGB(200, 40, 40));
    button.SetPicture(0, 0, 0);
    EXPECT_EQ(Buffer(65, 35), kBack);
}

TEST_F(ScreenReadouts, TheWidgetsTogether) {
    // The generic screen's layout at origin (0, 0): looked at as a picture.
    ColumnGauge gauge(&canvas, {20, 97, 125, 494});
    TimeGraph graph(&canvas, {126, 97, 788, 494});
    MessageLabel message(&canvas, {150, 60, 651, 80}, MessageLabel::kLeft);
    DigitsReadout digits(&canvas, {20, 520, 402, 580});
    SensorPanel panel(&canvas, {619, 518, 784, 586});
    RunSeries run(WString(u"Run 2"));
    for (int i = 0; i <= 24; ++i) run.Add(i * 0.5, 4 * ((i % 8) - 3) * 0.5);
    gauge.SetRange(-10.2, 10.2, 1.0);
    graph.SetRange(-10.2, 10.2, 1.0);
    graph.SetTitle(WString(u"Voltage"));
    graph.SetUnits(WString(u"V"));
    graph.SetRun(&run);
    gauge.SetValue(2.0);
    digits.SetUnits(WString(u"V"));
    digits.SetDecimals(2);
    digits.SetRange(-10.2, 10.2);
    digits.SetValue(2.0);
    message.SetText(WString(u"Press Start to begin"));
    std::vector<uint8_t> bits(32, 0);
    for (int r = 2; r < 14; ++r) bits[size_t(r) * 2 + 1] = 0x3C;
    auto* icon = new SensorIcon(&window);
    ASSERT_TRUE(icon->FromMonochrome16(bits, 32, 32));
    panel.SetSensor(WString(u"Voltage Sensor"), icon);
    std::vector<uint32_t> px(800 * 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const COLORREF c = Buffer(x, y);
            px[size_t(y) * 800 + x] = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
        }
    EXPECT_TRUE(testsupport::MatchesGoldenRgb(px, 800, 600, "quickdeck/shell/tests/goldens/widgets.png"));
}

}  // namespace
