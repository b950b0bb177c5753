// The program's symbol font: each character draws its own shape, centred on the baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/dc.h"
#include "platform/gui/testing.h"

using namespace platform::gui;

namespace {

constexpr int kCell = 40;  // one shape per cell, its baseline across the middle
constexpr COLORREF kInk = RGB(0, 0, 0);

// The shapes of a text drawn one character per cell, baseline at the cell's middle, from a font `size`
// pixels high in cells of `cell` pixels (32 in 40 unless told).
struct SymbolStrip {
    std::u16string text;
    int cell;
    Bitmap bmp;
    explicit SymbolStrip(std::u16string t, int size = 32, int cellSize = kCell)
        : text(std::move(t)), cell(cellSize), bmp(Bitmap::Create(cell * int(text.size()), cell, 32)) {
        DeviceContext dc = DeviceContext::ForBitmap(bmp);
        dc.FillRect({0, 0, bmp.Width(), cell}, Brush::Stock(WHITE_BRUSH));
        LogFont lf;
        lf.faceName = u"VeltrixSymbol";
        lf.height = -size;
        lf.charSet = 2;
        dc.SelectFont(Font::Create(lf));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kInk);
        dc.SetTextAlign(TA_BASELINE | TA_CENTER);
        for (size_t i = 0; i < text.size(); ++i) dc.TextOut(int(i) * cell + cell / 2, cell / 2, text.substr(i, 1));
    }
    bool InkAt(int x, int y) const { return bmp.GetPixel(x, y) == kInk; }
    // The box around a cell's ink (inclusive edges).
    platform::Rect Box(size_t at) const {
        platform::Rect r{100000, 100000, -1, -1};
        for (int y = 0; y < cell; ++y)
            for (int x = int(at) * cell; x < int(at + 1) * cell; ++x)
                if (InkAt(x, y))
                    r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x), std::max(r.bottom, y)};
        return r;
    }
    // The cell's pixels as text, to tell shapes apart.
    std::string Pixels(size_t at) const {
        std::string s;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) s += bmp.GetPixel(int(at) * cell + x, y) == kInk ? '#' : '.';
        return s;
    }
};

}  // namespace

// Where in a shape's box a probe looks.
enum Where { Centre, TopLeft, TopRight, BottomLeft, BottomRight, TopMid, BottomMid, LeftMid };

TEST(GuiSymbolFont, ShapesNotLettersCentredOnTheBaseline) {
    ASSERT_TRUE(Application::SymbolFontLoaded());
    SymbolStrip s(u"@ABCDEFGHIJKLMN");
    platform::gui::testing::SaveBitmapPng(s.bmp, VX_GUI_TEST_OUT "/symbol_font.png");
    struct Probe {
        char16_t c;
        std::vector<Where> ink, blank;
    };
    const Probe probes[] = {
        {u'@', {Centre, TopMid, BottomMid, LeftMid}, {TopLeft, TopRight, BottomLeft, BottomRight}},  // round dot
        {u'A', {Centre, TopMid, BottomMid, LeftMid}, {TopLeft, TopRight, BottomLeft, BottomRight}},  // circle
        {u'B', {Centre, TopLeft, TopRight, BottomLeft, BottomRight}, {}},                            // square
        {u'C', {Centre, TopMid, BottomLeft, BottomRight}, {TopLeft, TopRight}},                      // triangle up
        {u'D', {Centre, TopMid, LeftMid}, {TopLeft, TopRight, BottomLeft, BottomRight}},             // diamond
        {u'E', {Centre, BottomMid, TopLeft, TopRight}, {BottomLeft, BottomRight}},                   // triangle down
        {u'F', {TopMid, LeftMid}, {Centre, TopLeft, BottomRight}},                                   // open circle
        {u'G', {TopLeft, BottomRight, TopMid}, {Centre}},                                            // open square
        {u'H', {TopMid, BottomLeft}, {Centre, TopLeft}},                                             // open triangle up
        {u'I', {TopMid, LeftMid}, {Centre, TopLeft, BottomRight}},                                   // open diamond
        {u'J', {BottomMid, TopLeft}, {Centre, BottomLeft}},         // open triangle down
        {u'K', {Centre}, {TopMid, LeftMid, BottomMid}},             // diagonal cross
        {u'L', {Centre, TopMid, LeftMid}, {TopLeft, BottomRight}},  // plus
        {u'M', {Centre, TopMid, LeftMid}, {TopLeft, BottomRight}},  // asterisk
        {u'N', {Centre}, {TopLeft, TopRight, BottomMid, LeftMid}},  // star
    };
    for (size_t cell = 0; cell < s.text.size(); ++cell) {
        const Probe& p = probes[cell];
        ASSERT_EQ(p.c, s.text[cell]);
        const platform::Rect b = s.Box(cell);
        ASSERT_GE(b.right, b.left) << char(p.c);
        // Centred on the point the text was drawn at: the middle of the cell and the baseline.
        EXPECT_LE(std::abs((b.left + b.right) / 2 - (int(cell) * kCell + kCell / 2)), 1) << char(p.c);
        EXPECT_LE(std::abs((b.top + b.bottom) / 2 - kCell / 2), 1) << char(p.c);
        auto at = [&](Where w) {
            const int mx = (b.left + b.right) / 2, my = (b.top + b.bottom) / 2;
            switch (w) {
                case Centre: return s.InkAt(mx, my);
                case TopLeft: return s.InkAt(b.left, b.top);
                case TopRight: return s.InkAt(b.right, b.top);
                case BottomLeft: return s.InkAt(b.left, b.bottom);
                case BottomRight: return s.InkAt(b.right, b.bottom);
                case TopMid: return s.InkAt(mx, b.top);
                case BottomMid: return s.InkAt(mx, b.bottom);
                case LeftMid: return s.InkAt(b.left, my);
            }
            return false;
        };
        for (Where w : p.ink) EXPECT_TRUE(at(w)) << char(p.c) << " probe " << w;
        for (Where w : p.blank) EXPECT_FALSE(at(w)) << char(p.c) << " probe " << w;
    }
    // The marker is a small dot beside the run shapes.
    EXPECT_LE(3 * (s.Box(0).right - s.Box(0).left), 2 * (s.Box(1).right - s.Box(1).left));
    // Every character has a shape of its own.
    std::set<std::string> shapes;
    for (size_t i = 0; i < s.text.size(); ++i) shapes.insert(s.Pixels(i));
    EXPECT_EQ(shapes.size(), s.text.size());
}

TEST(GuiSymbolFont, CellIsCentredOnTheBaselineAndTurns) {
    LogFont lf;
    lf.faceName = u"VeltrixSymbol";
    lf.height = -16;
    Font upright = Font::Create(lf);
    lf.escapement = lf.orientation = 900;
    Font turned = Font::Create(lf);
    Bitmap bmp = Bitmap::Create(16, 16, 32);
    DeviceContext dc = DeviceContext::ForBitmap(bmp);
    dc.SelectFont(upright);
    TextMetrics tm;
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.ascent, 8);
    EXPECT_EQ(tm.descent, 8);
    // A glyph drawn from the cell's top (the experiment tree's 16-pixel glyphs) lies wholly inside it.
    dc.FillRect({0, 0, 16, 16}, Brush::Stock(WHITE_BRUSH));
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(0, 0, u"A");
    int inked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) inked += bmp.GetPixel(x, y) == kInk;
    EXPECT_GT(inked, 40);
    for (int x = 0; x < 16; ++x) {
        EXPECT_NE(bmp.GetPixel(x, 0), kInk);
        EXPECT_NE(bmp.GetPixel(x, 15), kInk);
    }
    // The turned font (key boxes) draws the shape too.
    dc.FillRect({0, 0, 16, 16}, Brush::Stock(WHITE_BRUSH));
    dc.SelectFont(turned);
    dc.TextOut(0, 16, u"B");
    inked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) inked += bmp.GetPixel(x, y) == kInk;
    EXPECT_GT(inked, 40);
}

// The readouts' digit font: seven-segment figures, each its own, centred on the baseline like the shapes, and
// the mark of a number too wide for its cell ('<'), a shape of its own (no figure reads as it).
TEST(GuiSymbolFont, FiguresAreSevenSegmentDigits) {
    ASSERT_TRUE(Application::SymbolFontLoaded());
    SymbolStrip s(u"0123456789-e.:<");
    platform::gui::testing::SaveBitmapPng(s.bmp, VX_GUI_TEST_OUT "/symbol_font_figures.png");
    std::set<std::string> shapes;
    for (size_t i = 0; i < s.text.size(); ++i) {
        const platform::Rect b = s.Box(i);
        ASSERT_GE(b.right, b.left) << char(s.text[i]);
        shapes.insert(s.Pixels(i));
    }
    EXPECT_EQ(shapes.size(), s.text.size());
    // The too-wide mark points left: ink at its left tip on the baseline, none at its right end there.
    const platform::Rect less = s.Box(14);
    EXPECT_TRUE(s.InkAt(less.left + 1, kCell / 2));
    EXPECT_FALSE(s.InkAt(less.right - 1, kCell / 2));
    EXPECT_LE(std::abs((less.top + less.bottom) / 2 - kCell / 2), 1);
    // The middle segment: lit in 8, dark in 0; a figure stands as high above the baseline as below it.
    const platform::Rect eight = s.Box(8), zero = s.Box(0);
    EXPECT_TRUE(s.InkAt((eight.left + eight.right) / 2, (eight.top + eight.bottom) / 2));
    EXPECT_FALSE(s.InkAt((zero.left + zero.right) / 2, (zero.top + zero.bottom) / 2));
    EXPECT_LE(std::abs((eight.top + eight.bottom) / 2 - kCell / 2), 1);
    // 1 is the right-hand segments alone; the point sits at the foot.
    const platform::Rect one = s.Box(1), point = s.Box(12);
    EXPECT_LT(one.right - one.left, (eight.right - eight.left) / 2);
    EXPECT_GT(point.top, kCell / 2);
}

// The digit font's plus (the exponent's sign of a readout) is a plain cross at every size a readout takes:
// its upright stroke runs unbroken through the bar and its four arms are alike. Arms cut off from the bar
// read as a division sign.
TEST(GuiSymbolFont, PlusIsAPlainCrossAtEverySize) {
    ASSERT_TRUE(Application::SymbolFontLoaded());
    for (int size : {16, 24, 32, 48, 72, 120}) {
        SCOPED_TRACE(size);
        SymbolStrip s(u"+", size, size * 2);
        platform::gui::testing::SaveBitmapPng(s.bmp,
                                              VX_GUI_TEST_OUT "/symbol_font_plus_" + std::to_string(size) + ".png");
        const platform::Rect b = s.Box(0);
        ASSERT_GE(b.right, b.left);
        const int mx = (b.left + b.right) / 2, my = (b.top + b.bottom) / 2;
        // Unbroken through the middle, up and down and across (the stroke's middle pixel, give or take one).
        auto inked = [&](int x, int y) { return s.InkAt(x - 1, y) || s.InkAt(x, y) || s.InkAt(x + 1, y); };
        for (int y = b.top; y <= b.bottom; ++y) EXPECT_TRUE(inked(mx, y)) << "upright stroke broken at row " << y;
        for (int x = b.left; x <= b.right; ++x)
            EXPECT_TRUE(s.InkAt(x, my - 1) || s.InkAt(x, my) || s.InkAt(x, my + 1)) << "bar broken at column " << x;
        // As high as wide, and centred on the baseline (shapes sit a 32nd of the size below it).
        EXPECT_LE(std::abs((b.bottom - b.top) - (b.right - b.left)), std::max(1, size / 16));
        EXPECT_LE(std::abs(my - s.cell / 2), 1 + size / 32);
        // No ink in the corners between the arms.
        const int q = (b.right - b.left) / 4;
        for (auto [x, y] : {std::pair{b.left + q / 2, b.top + q / 2},
                            {b.right - q / 2, b.top + q / 2},
                            {b.left + q / 2, b.bottom - q / 2},
                            {b.right - q / 2, b.bottom - q / 2}})
            EXPECT_FALSE(s.InkAt(x, y)) << x << "," << y;
    }
}
