// The raster layer's fast line paths against the general ones they stand for: the same bytes and the
// same changed rectangle for every line of a table (all octants, ties, lengths across the two-walker
// limit, clipped by one rectangle, by bands, not at all). One-pixel lines: every raster operation and a
// monochrome target. Wide lines (2 and 3 pixels, every cap and join) written span by span without the
// coverage mask: the raster operations for which that holds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../src/raster.h"

using namespace platform::gui;
using namespace platform::gui::detail;
using platform::Point;
using platform::Rect;

namespace {

constexpr int kSize = 64;

// A surface of noise, so that every raster operation leaves a trace of the destination.
Surface Noise(unsigned seed) {
    Surface s(kSize, kSize, false);
    std::mt19937 rng(seed);
    for (uint32_t& p : s.px) p = kOpaque | (rng() & 0xFFFFFFu);
    return s;
}

struct Line {
    Point a, b;
};

// Every end point within 9 pixels of a centre, then long lines in all octants that cross the clip edges
// and the surface's middle, ending on and beyond the edges.
std::vector<Line> Lines() {
    std::vector<Line> lines;
    for (int dy = -9; dy <= 9; ++dy)
        for (int dx = -9; dx <= 9; ++dx) lines.push_back({{30, 31}, {30 + dx, 31 + dy}});
    const Point ends[] = {{0, 0},   {63, 63}, {63, 0},  {0, 63}, {3, 40},  {60, 22}, {17, 2},
                          {45, 61}, {31, 0},  {31, 63}, {0, 31}, {63, 31}, {5, 8},   {58, 12}};
    for (Point a : ends)
        for (Point b : ends)
            if (!(a == b)) lines.push_back({a, b});
    // Ties on the error term (M = 2m, M = 4m) in both directions, lengths at the two-walker limit.
    for (Point d : {Point{32, 16}, Point{32, 8}, Point{16, 8}, Point{15, 15}, Point{16, 4}, Point{17, 3}}) {
        for (int sx : {1, -1})
            for (int sy : {1, -1}) {
                lines.push_back({{32, 32}, {32 + sx * d.x, 32 + sy * d.y}});
                lines.push_back({{32, 32}, {32 + sy * d.y, 32 + sx * d.x}});
            }
    }
    return lines;
}

struct ClipCase {
    const char* name;
    std::vector<Rect> rects;
};

std::vector<ClipCase> Clips() {
    return {
        {"whole surface", {{0, 0, kSize, kSize}}},
        {"one rectangle", {{9, 14, 41, 47}}},
        // Bands as a region gives them: a ring around a hole, and a few disjoint cells.
        {"bands",
         {{4, 4, 60, 20}, {4, 20, 20, 36}, {44, 20, 60, 36}, {4, 36, 60, 50}, {10, 55, 11, 56}, {30, 55, 40, 60}}},
        {"away from the lines", {{62, 1, 64, 2}}},
        {"nothing", {}},
    };
}

}  // namespace

TEST(RasterThinLine, EqualsThePixelWalk) {
    const std::vector<Line> lines = Lines();
    for (const ClipCase& clip : Clips()) {
        for (int rop = R2_BLACK; rop <= R2_WHITE; ++rop) {
            for (bool mono : {false, true}) {
                SCOPED_TRACE(::testing::Message() << clip.name << ", rop " << rop << (mono ? ", mono" : ""));
                Surface fast = Noise(unsigned(rop)), general = fast;
                Paint paint;
                paint.color = mono ? ToMono(0xFF3C7A19u) : 0xFF3C7A19u;
                paint.monoTarget = mono;
                for (const Line& l : lines) {
                    Raster rf(fast, clip.rects, rop), rg(general, clip.rects, rop);
                    rf.ThinLine(l.a, l.b, paint);
                    WalkLine(l.a, l.b, [&](int x, int y, int) { rg.Pixel(x, y, paint); });
                    ASSERT_EQ(rf.Dirty(), rg.Dirty())
                        << "line " << l.a.x << "," << l.a.y << " to " << l.b.x << "," << l.b.y;
                    ASSERT_EQ(0, std::memcmp(fast.px.data(), general.px.data(), fast.px.size() * 4))
                        << "line " << l.a.x << "," << l.a.y << " to " << l.b.x << "," << l.b.y;
                }
            }
        }
    }
}

// Lines whose far end lies a long way off keep the pixels near the surface exact (the walk is entered part
// way), and a patterned paint takes the general path.
TEST(RasterThinLine, FarEndsAndPatterns) {
    const std::vector<Rect> clip{{0, 0, kSize, kSize}};
    const Line lines[] = {
        {{-100000, -33333}, {100000, 33335}}, {{20, 20}, {1000000, 999999}}, {{70000, 5}, {-3, 40}},
        {{5, -900001}, {40, 900000}},         {{-5, 70}, {100, -1000}},      {{63, 63}, {-2000000, -1999999}}};
    Surface pattern(3, 2, false);
    pattern.px = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu, 0xFFDDEEFFu, 0xFF102030u};
    Paint solid, patterned;
    solid.color = 0xFF804020u;
    patterned.pattern = &pattern;
    for (const Paint& paint : {solid, patterned}) {
        for (int rop : {R2_COPYPEN, R2_XORPEN, R2_MERGEPEN}) {
            Surface fast = Noise(7), general = fast;
            for (const Line& l : lines) {
                Raster rf(fast, clip, rop), rg(general, clip, rop);
                rf.ThinLine(l.a, l.b, paint);
                WalkLine(l.a, l.b, [&](int x, int y, int) {
                    if (x >= 0 && y >= 0 && x < kSize && y < kSize) rg.Pixel(x, y, paint);
                });
                EXPECT_EQ(rf.Dirty(), rg.Dirty());
            }
            EXPECT_EQ(0, std::memcmp(fast.px.data(), general.px.data(), fast.px.size() * 4)) << "rop " << rop;
        }
    }
}

TEST(RasterWideLine, SpansEqualTheCoverageMask) {
    std::vector<std::vector<Point>> paths;
    for (const Line& l : Lines()) paths.push_back({l.a, l.b});
    paths.push_back({{5, 5}, {40, 9}, {22, 50}, {60, 58}});
    paths.push_back({{10, 30}, {30, 10}, {50, 30}, {30, 50}, {10, 30}});
    paths.push_back({{30, 30}, {30, 30}});
    paths.push_back({{2, 60}, {3, 2}, {4, 60}, {62, 61}});
    const uint32_t styles[] = {PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL,
                               PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_ROUND};
    Paint paint;
    paint.color = 0xFF3C7A19u;
    for (const ClipCase& clip : Clips()) {
        Rect bounds{};
        for (const Rect& r : clip.rects) bounds = Rect::Union(bounds, r);
        for (int rop = R2_BLACK; rop <= R2_WHITE; ++rop) {
            // The pixel set is what differs between the paths: three of the operations cover it.
            if (!Rop2Idempotent(rop) || !(rop == R2_COPYPEN || rop == R2_MASKPEN || rop == R2_MERGENOTPEN)) continue;
            for (int width : {2, 3}) {
                for (uint32_t style : styles) {
                    SCOPED_TRACE(::testing::Message() << clip.name << ", rop " << rop << ", width " << width
                                                      << ", style " << std::hex << style);
                    Surface fast = Noise(unsigned(rop + width)), general = fast;
                    for (size_t i = 0; i < paths.size(); ++i) {
                        const std::vector<Point>& path = paths[i];
                        const bool closed = path.size() == 5;
                        Rect box{kSize, kSize, 0, 0};
                        for (Point p : path)
                            box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x + 1),
                                   std::max(box.bottom, p.y + 1)};
                        box.Inflate(width + 2, width + 2);
                        box = Rect::Intersect(box, bounds);
                        Raster rf(fast, clip.rects, rop), rg(general, clip.rects, rop);
                        if (!box.IsEmpty()) {
                            StrokeWide(path, closed, width, style, box.top, box.bottom,
                                       [&](int y, int x0, int x1) { rf.Span(y, x0, x1, paint); });
                            Coverage cov(box);
                            StrokeWide(cov, path, closed, width, style);
                            cov.Flush(rg, paint, nullptr);
                        }
                        ASSERT_EQ(rf.Dirty(), rg.Dirty()) << "path " << i;
                        ASSERT_EQ(0, std::memcmp(fast.px.data(), general.px.data(), fast.px.size() * 4))
                            << "path " << i;
                    }
                }
            }
        }
    }
}
