// Pixel rules of the device context: end points, edges, pens, raster operations, clipping, mapping.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/gui/dc.h"

using namespace platform::gui;
using platform::Point;
using platform::Rect;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A 32-bit bitmap with a device context that draws on it. Tests draw through dc but read back
// through bmp, so clipping, mapping and layout set on dc do not affect what At, Count and BoxOf
// see. bmp must stay declared before dc, because members are built in that order and dc is made
// from bmp.
struct Canvas {
    Bitmap bmp;
    DeviceContext dc;
    explicit Canvas(int w = 40, int h = 40, COLORREF fill = kWhite)
        : bmp(Bitmap::Create(w, h, 32)), dc(DeviceContext::ForBitmap(bmp)) {
        dc.FillRect({0, 0, w, h}, Brush::CreateSolid(fill));
    }
    COLORREF At(int x, int y) const { return bmp.GetPixel(x, y); }
    // Number of pixels of colour c.
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x) n += bmp.GetPixel(x, y) == c;
        return n;
    }
    // The smallest rectangle around the pixels of colour c, with right and bottom excluded: a
    // single pixel at 3,4 gives {3,4,4,5}. If no pixel matches, the start value {1000,1000,-1,-1}
    // comes back, which can satisfy one-sided bounds; tests that use such bounds also check a
    // count.
    Rect BoxOf(COLORREF c) const {
        Rect r{1000, 1000, -1, -1};
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x)
                if (bmp.GetPixel(x, y) == c)
                    r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
        return r;
    }
};

// A copy of the whole picture, row by row, so that two states can be compared with ==.
std::vector<COLORREF> Pixels(const Bitmap& b) {
    std::vector<COLORREF> v;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) v.push_back(b.GetPixel(x, y));
    return v;
}

}  // namespace

TEST(GuiLines, EndPointIsExcluded) {
    // Lines in both horizontal directions, straight down and along two diagonals. lastIn is the
    // last pixel painted and firstOut is the end point itself, so the rule is checked whichever
    // way a line runs.
    struct Case {
        Point a, b, lastIn, firstOut;
    } cases[] = {
        {{2, 5}, {10, 5}, {9, 5}, {10, 5}},   {{10, 5}, {2, 5}, {3, 5}, {2, 5}},
        {{5, 2}, {5, 12}, {5, 11}, {5, 12}},  {{2, 2}, {12, 12}, {11, 11}, {12, 12}},
        {{12, 2}, {2, 12}, {3, 11}, {2, 12}},
    };
    for (const Case& c : cases) {
        Canvas cv;
        cv.dc.MoveTo(c.a.x, c.a.y);
        cv.dc.LineTo(c.b.x, c.b.y);
        EXPECT_EQ(cv.At(c.a.x, c.a.y), kBlack);
        EXPECT_EQ(cv.At(c.lastIn.x, c.lastIn.y), kBlack) << c.b.x << "," << c.b.y;
        EXPECT_EQ(cv.At(c.firstOut.x, c.firstOut.y), kWhite) << c.b.x << "," << c.b.y;
        // The position moves to the end point although that pixel is not painted; the next LineTo
        // starts there and paints it.
        EXPECT_EQ(cv.dc.GetCurrentPosition(), c.b);
    }
}

TEST(GuiLines, DiagonalAndPolylineShareNoVertexTwice) {
    Canvas cv;
    // On a white canvas a white XOR pen makes visible how often a pixel was written: an odd number
    // of times gives black, an even number gives white.
    cv.dc.SetROP2(R2_XORPEN);
    cv.dc.SelectPen(Pen::Create(PS_SOLID, 1, kWhite));
    Point pts[] = {{5, 5}, {20, 5}, {20, 20}, {5, 20}, {5, 5}};
    cv.dc.Polyline(pts);
    // Each corner is written once: XOR with white turns it black, none stays white from a double write.
    for (Point p : {Point{5, 5}, Point{20, 5}, Point{20, 20}, Point{5, 20}}) EXPECT_EQ(cv.At(p.x, p.y), kBlack);
    // Four sides of 15 pixels each. Every side paints its start and leaves out its end, so the
    // last side stops short of 5,5, which the first one has already painted.
    EXPECT_EQ(cv.Count(kBlack), 60);
}

TEST(GuiShapes, RectangleExcludesRightAndBottomEdges) {
    Canvas cv;
    // Without a brush the inside stays white, so the count below is that of the outline alone.
    cv.dc.SelectBrush(Brush::Stock(NULL_BRUSH));
    cv.dc.Rectangle(10, 10, 20, 20);
    EXPECT_EQ(cv.BoxOf(kBlack), (Rect{10, 10, 20, 20}));
    // The outline of a 10 by 10 square: 4 × 10 less the 4 corners that would be counted twice.
    EXPECT_EQ(cv.Count(kBlack), 36);

    Canvas filled;
    filled.dc.SelectPen(Pen::Stock(NULL_PEN));
    filled.dc.SelectBrush(Brush::Stock(BLACK_BRUSH));
    filled.dc.Rectangle(10, 10, 20, 20);
    // Without a pen the interior is one pixel smaller.
    EXPECT_EQ(filled.BoxOf(kBlack), (Rect{10, 10, 19, 19}));

    Canvas fr;
    fr.dc.FillRect({10, 10, 20, 20}, Brush::Stock(BLACK_BRUSH));
    EXPECT_EQ(fr.BoxOf(kBlack), (Rect{10, 10, 20, 20}));
    // Inclusive rectangles pass right + 1 and bottom + 1: FillRect(10,10,20,20 inclusive) is 11 × 11.
    Canvas inc;
    inc.dc.FillRect({10, 10, 21, 21}, Brush::Stock(BLACK_BRUSH));
    EXPECT_EQ(inc.Count(kBlack), 121);
}

TEST(GuiShapes, PenWidthsAndInsideFrame) {
    Canvas wide;
    wide.dc.SelectPen(Pen::Create(PS_SOLID, 3, kBlack));
    wide.dc.SelectBrush(Brush::Stock(NULL_BRUSH));
    wide.dc.Rectangle(10, 10, 30, 30);
    // The outline runs through pixels 10 to 29. A pen of width 3 is centred on it and adds one
    // pixel on either side, giving 9 to 30, with 31 as the excluded edge.
    EXPECT_EQ(wide.BoxOf(kBlack), (Rect{9, 9, 31, 31}));

    Canvas inside;
    inside.dc.SelectPen(Pen::Create(PS_INSIDEFRAME, 3, kBlack));
    inside.dc.SelectBrush(Brush::Stock(NULL_BRUSH));
    inside.dc.Rectangle(10, 10, 30, 30);
    // The same pen with PS_INSIDEFRAME grows inwards only: the left side takes columns 10, 11 and
    // 12, so 13 is the first white one.
    EXPECT_EQ(inside.BoxOf(kBlack), (Rect{10, 10, 30, 30}));
    EXPECT_EQ(inside.At(12, 20), kBlack);
    EXPECT_EQ(inside.At(13, 20), kWhite);

    Canvas line;
    line.dc.SelectPen(Pen::Create(PS_SOLID, 3, kBlack));
    line.dc.MoveTo(10, 20);
    line.dc.LineTo(30, 20);
    // Width 3 around row 20 covers rows 19 to 21, and row 22 stays white.
    EXPECT_EQ(line.At(20, 19), kBlack);
    EXPECT_EQ(line.At(20, 21), kBlack);
    EXPECT_EQ(line.At(20, 22), kWhite);

    Canvas square;
    square.dc.SelectPen(Pen::CreateGeometric(PS_SOLID | PS_ENDCAP_SQUARE, 8, Brush::CreateSolid(kBlack)));
    square.dc.MoveTo(10, 20);
    square.dc.LineTo(30, 20);
    Rect b = square.BoxOf(kBlack);
    EXPECT_EQ(b.left, 6);  // square ends reach half the width past each end
    EXPECT_EQ(b.Height(), 8);
}

TEST(GuiShapes, EllipseIsSymmetricInsideItsBox) {
    Canvas cv;
    cv.dc.SelectBrush(Brush::Stock(BLACK_BRUSH));
    cv.dc.Ellipse(5, 5, 25, 17);
    Rect b = cv.BoxOf(kBlack);
    EXPECT_GE(b.left, 5);
    EXPECT_LE(b.right, 25);
    EXPECT_GE(b.top, 5);
    EXPECT_LE(b.bottom, 17);
    // Compares each pixel with the one opposite it through the centre. Columns run from 5 to 24
    // and rows from 5 to 16, so 29 - x and 21 - y swap first and last, for example 5,5 with 24,16.
    for (int y = 5; y < 17; ++y)
        for (int x = 5; x < 25; ++x) EXPECT_EQ(cv.At(x, y), cv.At(29 - x, 21 - y)) << x << "," << y;
}

TEST(GuiShapes, ArcRunsCounterClockwise) {
    Canvas cv;
    // From the right-hand radial to the top one: the upper-right quarter only.
    cv.dc.Arc(0, 0, 40, 40, 40, 20, 20, 0);
    Rect b = cv.BoxOf(kBlack);
    // The quarter lies right of and above the centre 20,20; both bounds leave one pixel for
    // rounding. An arc drawn the other way round would cover the other three quarters and break
    // them.
    EXPECT_GE(b.left, 19);
    EXPECT_LE(b.bottom, 21);
    // An empty canvas would pass both bounds above, as its box has left 1000 and bottom -1, so
    // this makes sure that something was drawn.
    EXPECT_GT(cv.Count(kBlack), 20);
}

TEST(GuiShapes, PolygonFillModesAndClipping) {
    // A five-point star: the centre is empty with ALTERNATE and filled with WINDING.
    Point star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    for (int mode : {ALTERNATE, WINDING}) {
        Canvas cv;
        cv.dc.SelectPen(Pen::Stock(NULL_PEN));
        cv.dc.SelectBrush(Brush::Stock(BLACK_BRUSH));
        cv.dc.SetPolyFillMode(mode);
        cv.dc.Polygon(star);
        // The sides of the star go round the centre twice. ALTERNATE counts an even number of
        // crossings there and leaves it out; WINDING fills wherever the count is not zero.
        EXPECT_EQ(cv.At(20, 20), mode == WINDING ? kBlack : kWhite);
        // The tip is enclosed only once, so both modes fill it.
        EXPECT_EQ(cv.At(20, 6), kBlack);
    }
    Canvas clipped;
    // The left half of the canvas, columns 0 to 19, which is why the right edge of the box may be
    // at most 20.
    Region clip({0, 0, 20, 40});
    clipped.dc.SelectClipRgn(&clip);
    clipped.dc.SelectBrush(Brush::Stock(BLACK_BRUSH));
    clipped.dc.Polygon(star);
    EXPECT_LE(clipped.BoxOf(kBlack).right, 20);
    // Needed because an empty box, with right at -1, would also meet the limit above.
    EXPECT_GT(clipped.Count(kBlack), 50);
}

// Each operation tried here undoes itself: for XOR, (d ^ p) ^ p is d again. The second drawing
// must therefore touch exactly the same pixels with the same colours as the first, and any
// difference in shape, dash phase or clipping between the two runs is left on the canvas. Entries
// run under every operation, both clipped and unclipped.
TEST(GuiRasterOps, DrawingTwiceRestoresEveryPixel) {
    // A busy background so that every raster operation changes something visible.
    Bitmap pattern = Bitmap::Create(8, 8, 1);
    for (int i = 0; i < 8; ++i) pattern.SetPixel(i, i, kWhite);
    Brush patBrush = Brush::CreatePattern(pattern);
    Bitmap src = Bitmap::Create(20, 20, 32);
    // The factor 12 keeps the largest value, 19 × 12 = 228, within one colour byte.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) src.SetPixel(x, y, RGB(x * 12, y * 12, 77));
    DeviceContext srcDc = DeviceContext::ForBitmap(src);

    using Draw = std::function<void(DeviceContext&)>;
    // Each entry draws one primitive inside the state set up by once below. An entry that selects
    // no pen gets the thin coloured one chosen there, and whatever an entry changes is undone
    // afterwards. The entries that capture by reference use patBrush and srcDc, which must outlive
    // this list.
    std::vector<std::pair<const char*, Draw>> prims = {
        {"line",
         [](DeviceContext& d) {
             d.MoveTo(3, 4);
             d.LineTo(57, 41);
         }},
        {"wide line",
         [](DeviceContext& d) {
             d.SelectPen(Pen::Create(PS_SOLID, 7, RGB(10, 200, 30)));
             d.MoveTo(3, 50);
             d.LineTo(57, 8);
         }},
        {"dot opaque",
         [](DeviceContext& d) {
             d.SelectPen(Pen::Create(PS_DOT, 1, RGB(255, 0, 0)));
             d.MoveTo(0, 30);
             d.LineTo(60, 33);
         }},
        {"dot transparent",
         [](DeviceContext& d) {
             // With a transparent background the gaps between dots are not painted, unlike in the
             // entry before, so the two cover different sets of pixels.
             d.SetBkMode(TRANSPARENT);
             d.SelectPen(Pen::Create(PS_DOT, 1, RGB(255, 0, 0)));
             d.MoveTo(0, 30);
             d.LineTo(60, 33);
         }},
        {"polyline",
         [](DeviceContext& d) {
             // The path crosses itself. A crossing may be written more than once in one run, but
             // the second run repeats the same writes, so the total still cancels out.
             Point p[] = {{2, 2}, {50, 40}, {50, 2}, {2, 40}, {30, 55}};
             d.Polyline(p);
         }},
        {"wide polyline",
         [](DeviceContext& d) {
             d.SelectPen(Pen::Create(PS_SOLID, 5, RGB(0, 0, 255)));
             Point p[] = {{2, 2}, {50, 40}, {50, 2}, {2, 40}};
             d.Polyline(p);
         }},
        {"polygon",
         [](DeviceContext& d) {
             d.SetPolyFillMode(WINDING);
             Point p[] = {{30, 1}, {45, 55}, {2, 20}, {58, 20}, {15, 55}};
             d.Polygon(p);
         }},
        {"rectangle",
         [](DeviceContext& d) {
             d.SelectBrush(Brush::CreateSolid(RGB(1, 2, 3)));
             d.Rectangle(5, 6, 50, 45);
         }},
        {"dotted rectangle",
         [](DeviceContext& d) {
             d.SelectPen(Pen::Create(PS_DOT, 1, 0));
             d.SelectBrush(Brush::Stock(NULL_BRUSH));
             d.Rectangle(5, 6, 50, 45);
         }},
        {"inside frame",
         [](DeviceContext& d) {
             d.SelectPen(Pen::Create(PS_INSIDEFRAME, 3, RGB(9, 9, 9)));
             d.Rectangle(5, 6, 50, 45);
         }},
        {"round rect",
         [](DeviceContext& d) {
             d.SelectPen(Pen::Create(PS_SOLID, 2, 0));
             d.RoundRect(4, 4, 55, 50, 12, 9);
         }},
        {"ellipse", [](DeviceContext& d) { d.Ellipse(3, 7, 58, 53); }},
        {"arc", [](DeviceContext& d) { d.Arc(3, 7, 58, 53, 58, 30, 3, 30); }},
        {"pie", [](DeviceContext& d) { d.Pie(3, 7, 58, 53, 58, 30, 30, 7); }},
        {"pattern pen",
         [&](DeviceContext& d) {
             d.SelectPen(Pen::CreateGeometric(PS_GEOMETRIC | PS_ENDCAP_SQUARE, 8, patBrush));
             Point p[] = {{8, 8}, {50, 8}, {50, 50}};
             d.Polyline(p);
         }},
        {"focus rect",
         [](DeviceContext& d) {
             // The raster operation is put back to plain copying to show that the focus rectangle
             // inverts by itself and does not depend on the one set by the loop.
             d.SetROP2(R2_COPYPEN);
             d.DrawFocusRect({4, 5, 50, 44});
         }},
        {"invert rect",
         [](DeviceContext& d) {
             d.InvertRect({4, 5, 50, 44});
         }},
        {"patinvert",
         [&](DeviceContext& d) {
             d.SelectBrush(patBrush);
             // PATINVERT, like SRCINVERT and DSTINVERT in the next entries, brings its own
             // operation. DSTINVERT only reads the destination, so that entry passes no source.
             d.PatBlt(3, 3, 50, 40, PATINVERT);
         }},
        {"srcinvert", [&](DeviceContext& d) { d.BitBlt(30, 30, 20, 20, &srcDc, 0, 0, SRCINVERT); }},
        {"dstinvert", [&](DeviceContext& d) { d.BitBlt(10, 30, 20, 20, nullptr, 0, 0, DSTINVERT); }},
    };
    for (int rop : {R2_NOT, R2_XORPEN, R2_NOTXORPEN}) {
        for (bool clipped : {false, true}) {
            for (auto& prim : prims) {
                const char* name = prim.first;
                const Draw& draw = prim.second;
                // A new canvas for every combination, so a failure in one cannot spoil the next.
                Canvas cv(60, 60);
                // The colours vary in all three channels and stay within a byte: 59 × 4 = 236, and
                // x ^ y is at most 63, giving 252.
                for (int y = 0; y < 60; ++y)
                    for (int x = 0; x < 60; ++x) cv.bmp.SetPixel(x, y, RGB(x * 4, y * 4, (x ^ y) * 4));
                std::vector<COLORREF> before = Pixels(cv.bmp);
                // One complete run. Saving and restoring around it gives the second run the same
                // starting position, pen, brush, background mode and clip as the first; a
                // selection left over from draw would make the two runs differ.
                auto once = [&] {
                    cv.dc.SaveDC();
                    cv.dc.SetROP2(rop);
                    cv.dc.SelectPen(Pen::Create(PS_SOLID, 1, RGB(200, 100, 50)));
                    if (clipped) {
                        // Two separate rectangles with a gap from column 25 to 34, so many shapes
                        // are cut into pieces. Every primitive must still reach at least one of
                        // them, or the check that something was drawn fails; "srcinvert", for
                        // instance, meets only the second one.
                        Region a({0, 0, 25, 60}), b({35, 10, 60, 40}), both;
                        both.Combine(a, b, RGN_OR);
                        cv.dc.SelectClipRgn(&both);
                    }
                    draw(cv.dc);
                    cv.dc.RestoreDC(-1);
                };
                once();
                // Without this, a primitive that paints nothing would pass the comparison after
                // the second run.
                EXPECT_NE(Pixels(cv.bmp), before) << name << " rop " << rop << " drew nothing";
                once();
                EXPECT_EQ(Pixels(cv.bmp), before) << name << " rop " << rop << (clipped ? " clipped" : "");
            }
        }
    }
}

// The canvas byte 0x33 (00110011) and the pen byte 0x0F (00001111) together contain all four
// pairings of a canvas bit with a pen bit, so one byte shows the full table of an operation. XOR
// gives 0x3C, AND 0x03, OR 0x3F, and inverting the canvas 0xCC.
TEST(GuiRasterOps, Rop2TruthTable) {
    struct Case {
        int rop;
        COLORREF expect;
    } cases[] = {{R2_BLACK, 0x000000},    {R2_WHITE, 0xFFFFFF},  {R2_COPYPEN, 0x0F0F0F},   {R2_NOTCOPYPEN, 0xF0F0F0},
                 {R2_NOT, 0xCCCCCC},      {R2_XORPEN, 0x3C3C3C}, {R2_NOTXORPEN, 0xC3C3C3}, {R2_MASKPEN, 0x030303},
                 {R2_MERGEPEN, 0x3F3F3F}, {R2_NOP, 0x333333}};
    for (const Case& c : cases) {
        Canvas cv(4, 4, 0x333333);
        cv.dc.SetROP2(c.rop);
        cv.dc.SelectPen(Pen::Create(PS_SOLID, 1, 0x0F0F0F));
        cv.dc.MoveTo(0, 1);
        cv.dc.LineTo(4, 1);
        EXPECT_EQ(cv.At(2, 1), c.expect) << "rop " << c.rop;
    }
}

TEST(GuiPixels, SetGetAndClip) {
    Canvas cv;
    EXPECT_EQ(cv.dc.SetPixel(3, 4, RGB(200, 200, 200)), RGB(200, 200, 200));
    EXPECT_EQ(cv.dc.GetPixel(3, 4), RGB(200, 200, 200));
    EXPECT_EQ(cv.dc.GetPixel(-1, 4), CLR_INVALID);
    // Columns run from 0 to 39, so 40 is the first one outside.
    EXPECT_EQ(cv.dc.GetPixel(40, 0), CLR_INVALID);
    cv.dc.IntersectClipRect({0, 0, 10, 10});
    // A pixel outside the clip is refused: the call reports CLR_INVALID, and the bitmap, read
    // directly on the next line, is unchanged.
    EXPECT_EQ(cv.dc.SetPixel(20, 20, 0), CLR_INVALID);
    EXPECT_EQ(cv.At(20, 20), kWhite);
    Rect box;
    EXPECT_EQ(cv.dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box, (Rect{0, 0, 10, 10}));
    cv.dc.ExcludeClipRect({0, 0, 5, 5});
    // Taking a corner out of the rectangle leaves an L shape that one rectangle cannot describe,
    // so the kind of region changes.
    EXPECT_EQ(cv.dc.GetClipBox(&box), COMPLEXREGION);
    EXPECT_FALSE(cv.dc.PtVisible({2, 2}));
    EXPECT_TRUE(cv.dc.PtVisible({7, 2}));
    // Passing null removes the clip altogether, so a point outside the earlier rectangle is
    // visible again.
    cv.dc.SelectClipRgn(nullptr);
    EXPECT_TRUE(cv.dc.PtVisible({30, 30}));
}

// A block of one colour is found so only when every pixel of it is that colour and it lies wholly in the
// surface and in one rectangle of the clip; the rectangle is in logical units.
TEST(GuiPixels, AllPixelsAreOneColour) {
    constexpr COLORREF kRed = RGB(255, 0, 0);
    Canvas cv;
    cv.dc.FillRect({10, 10, 20, 20}, Brush::CreateSolid(kRed));
    // One odd pixel in the last column of the red block, whose columns run from 10 to 19.
    cv.dc.SetPixel(19, 15, kBlack);
    struct Case {
        Rect rc;
        COLORREF c;
        bool all;
    } cases[] = {
        {{10, 10, 19, 20}, kRed, true},   // up to the odd pixel, right edge excluded
        {{10, 10, 20, 20}, kRed, false},  // takes in the odd pixel
        {{18, 14, 20, 16}, kRed, false},   {{19, 15, 20, 16}, kBlack, true},
        {{0, 0, 10, 10}, kWhite, true},    {{9, 10, 12, 12}, kRed, false},  // one column of white
        {{12, 12, 12, 18}, kRed, false},                                    // empty
        {{35, 35, 45, 38}, kWhite, false},                                  // past the surface
        {{-2, 0, 3, 3}, kWhite, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cv.dc.AllPixelsAre(c.rc, c.c), c.all)
            << c.rc.left << "," << c.rc.top << " " << c.rc.right << "," << c.rc.bottom;
    // The clip: inside it only; not across two of its rectangles.
    cv.dc.IntersectClipRect({10, 10, 15, 30});
    EXPECT_TRUE(cv.dc.AllPixelsAre({10, 10, 15, 20}, kRed));
    // Column 15 is red as well, but the clip ends before it, so the answer is no although the
    // colour matches.
    EXPECT_FALSE(cv.dc.AllPixelsAre({10, 10, 16, 20}, kRed));
    cv.dc.SelectClipRgn(nullptr);
    cv.dc.ExcludeClipRect({12, 0, 13, 15});
    // The clip now lacks column 12 in rows 0 to 14, which cuts through the upper part of this
    // rectangle; the next one starts at row 15, below the gap.
    EXPECT_FALSE(cv.dc.AllPixelsAre({10, 10, 15, 20}, kRed));
    EXPECT_TRUE(cv.dc.AllPixelsAre({10, 15, 15, 20}, kRed));
    cv.dc.SelectClipRgn(nullptr);
    // Logical units: the origin moved by the viewport.
    cv.dc.SetViewportOrg({10, 10});
    // Logical {0,0,9,10} becomes {10,10,19,20} on the bitmap, the red block without its last
    // column. One column more takes in the black pixel at 19,15.
    EXPECT_TRUE(cv.dc.AllPixelsAre({0, 0, 9, 10}, kRed));
    EXPECT_FALSE(cv.dc.AllPixelsAre({0, 0, 10, 10}, kRed));
}

TEST(GuiState, SelectReturnsOldAndSaveRestore) {
    Canvas cv;
    Pen red = Pen::Create(PS_SOLID, 1, RGB(255, 0, 0));
    Pen old = cv.dc.SelectPen(red);
    EXPECT_EQ(old, Pen::Stock(BLACK_PEN));
    int saved = cv.dc.SaveDC();
    // The first save is level 1, and this number is what RestoreDC takes to return to it.
    EXPECT_EQ(saved, 1);
    cv.dc.SelectPen(Pen::Stock(WHITE_PEN));
    cv.dc.SetROP2(R2_NOT);
    cv.dc.SetMapMode(MM_ISOTROPIC);
    EXPECT_TRUE(cv.dc.RestoreDC(saved));
    EXPECT_EQ(cv.dc.CurrentPen(), red);
    EXPECT_EQ(cv.dc.GetROP2(), R2_COPYPEN);
    EXPECT_EQ(cv.dc.GetMapMode(), MM_TEXT);
    // The only saved state was used up by the restore above, so there is nothing left to go back
    // to.
    EXPECT_FALSE(cv.dc.RestoreDC(-1));
}

TEST(GuiMapping, IsotropicKeepsUnitsSquare) {
    Canvas cv(200, 200);
    cv.dc.SetMapMode(MM_ISOTROPIC);
    cv.dc.SetWindowExt({1000, 1000});
    // The window extent is set first because the fitting is done against it: 200 / 1000 is 0.2
    // across and 100 / 1000 is 0.1 down, so the width is cut to 100 to match.
    cv.dc.SetViewportExt({200, -100});
    // The larger scale is reduced to the smaller one; signs stay.
    EXPECT_EQ(cv.dc.GetViewportExt().cx, 100);
    EXPECT_EQ(cv.dc.GetViewportExt().cy, -100);
    cv.dc.SetViewportOrg({0, 150});
    // Across: 500 × 100 / 1000 + 0 = 50. Down: 500 × -100 / 1000 + 150 = 100, as the negative
    // extent turns the axis upwards.
    EXPECT_EQ(cv.dc.LPtoDP(Point{500, 500}), (Point{50, 100}));
    EXPECT_EQ(cv.dc.DPtoLP(Point{50, 100}), (Point{500, 500}));
    // Anisotropic keeps both.
    cv.dc.SetMapMode(MM_ANISOTROPIC);
    // Set again because the isotropic mode had reduced the width to 100. Now 500 across maps to
    // 500 × 200 / 1000 = 100.
    cv.dc.SetViewportExt({200, -100});
    EXPECT_EQ(cv.dc.LPtoDP(Point{500, 500}), (Point{100, 100}));
    cv.dc.SetMapMode(MM_TEXT);
    // MM_TEXT drops the scaling to one pixel per unit but keeps the viewport origin: 5 + 150 =
    // 155.
    EXPECT_EQ(cv.dc.LPtoDP(Point{5, 5}), (Point{5, 155}));  // origins stay
}

// In this layout, logical column x lands on 9 - x in a canvas of width 10. The line from 0 to 3
// paints logical 0, 1 and 2, thus columns 9, 8 and 7; its excluded end falls on 6.
TEST(GuiMapping, MirroredLayout) {
    Canvas cv(10, 4);
    cv.dc.SetLayout(LAYOUT_RTL);
    cv.dc.MoveTo(0, 1);
    cv.dc.LineTo(3, 1);
    EXPECT_EQ(cv.At(9, 1), kBlack);
    EXPECT_EQ(cv.At(7, 1), kBlack);
    EXPECT_EQ(cv.At(6, 1), kWhite);
    // A filled rectangle must keep its excluded edge when mirrored: logical columns 0 and 1 become
    // 9 and 8, with no shift by one.
    cv.dc.FillRect({0, 2, 2, 3}, Brush::Stock(BLACK_BRUSH));
    EXPECT_EQ(cv.At(9, 2), kBlack);
    EXPECT_EQ(cv.At(8, 2), kBlack);
    EXPECT_EQ(cv.At(7, 2), kWhite);
}

TEST(GuiDeviceCaps, ScreenFigures) {
    Canvas cv;
    EXPECT_EQ(cv.dc.GetDeviceCaps(TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(cv.dc.GetDeviceCaps(LOGPIXELSY), 96);
    EXPECT_GT(cv.dc.GetDeviceCaps(HORZRES), 0);
    // The size in millimetres must agree with the width in pixels at 96 per inch and 25.4 mm per
    // inch; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(cv.dc.GetDeviceCaps(HORZSIZE), cv.dc.GetDeviceCaps(HORZRES) * 25.4 / 96, 1);
    EXPECT_TRUE(cv.dc.GetDeviceCaps(RASTERCAPS) & RC_BITBLT);
}

TEST(GuiBrushes, HatchGapsFollowTheBackgroundMode) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        // The canvas is blue so that a gap left alone can be told from one painted with the white
        // background colour.
        Canvas cv(16, 16, RGB(0, 0, 255));
        cv.dc.SetBkMode(mode);
        cv.dc.SetBkColor(kWhite);
        cv.dc.FillRect({0, 0, 16, 16}, Brush::CreateHatch(HS_HORIZONTAL, kBlack));
        EXPECT_EQ(cv.At(0, 3), kBlack);
        EXPECT_EQ(cv.At(0, 4), mode == OPAQUE ? kWhite : RGB(0, 0, 255));
    }
    // Monochrome pattern brushes use the text and background colours.
    Bitmap pat = Bitmap::Create(2, 2, 1);
    // Only this pixel of the 2 by 2 pattern is set. It takes the background colour and the others
    // the text colour; white and black themselves never appear.
    pat.SetPixel(1, 0, kWhite);
    Canvas cv(4, 4);
    cv.dc.SetTextColor(RGB(1, 1, 1));
    cv.dc.SetBkColor(RGB(2, 2, 2));
    cv.dc.FillRect({0, 0, 4, 4}, Brush::CreatePattern(pat));
    EXPECT_EQ(cv.At(0, 0), RGB(1, 1, 1));
    EXPECT_EQ(cv.At(1, 0), RGB(2, 2, 2));
    // The pattern repeats every 2 pixels, so 3,2 falls on 1,0 of the pattern, the set pixel.
    EXPECT_EQ(cv.At(3, 2), RGB(2, 2, 2));
}
