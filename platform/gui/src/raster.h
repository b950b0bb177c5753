// Internal: span rasterisation with per-pixel raster operations. Every primitive reaches the surface as
// horizontal spans; primitives whose parts could overlap (wide strokes, styled lines with both colours)
// first collect a coverage mask so each pixel is written exactly once.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "surface.h"

namespace platform::gui::detail {

// Where colour comes from: a solid colour or a tiled pattern.
struct Paint {
    uint32_t color = kBlack;
    const Surface* pattern = nullptr;
    bool patternMono = false;  // 0 bits → fg, 1 bits → bg
    uint32_t fg = kBlack, bg = kWhite;
    int orgX = 0, orgY = 0;
    bool monoTarget = false;
    bool skipBg = false;  // hatch gaps in transparent mode are left alone

    bool Skips(int x, int y) const {
        if (!skipBg || !pattern || pattern->width <= 0 || pattern->height <= 0) return false;
        int px = (x - orgX) % pattern->width, py = (y - orgY) % pattern->height;
        if (px < 0) px += pattern->width;
        if (py < 0) py += pattern->height;
        return (pattern->Row(py)[px] & 0xFFFFFFu) != 0;
    }

    uint32_t At(int x, int y) const {
        uint32_t v = color;
        if (pattern && pattern->width > 0 && pattern->height > 0) {
            int px = (x - orgX) % pattern->width;
            int py = (y - orgY) % pattern->height;
            if (px < 0) px += pattern->width;
            if (py < 0) py += pattern->height;
            v = pattern->Row(py)[px];
            if (patternMono) v = (v & 0xFFFFFFu) ? bg : fg;
        }
        return monoTarget ? ToMono(v) : v;
    }
};

class Raster {
public:
    // clip: device rectangles that do not overlap (a region's bands), already inside the surface.
    Raster(Surface& s, std::span<const Rect> clip, int rop2) : s_(s), clip_(clip), rop_(rop2) {}
    void Span(int y, int x0, int x1, const Paint& p);
    void Pixel(int x, int y, const Paint& p) { Span(y, x, x + 1, p); }
    // The pixels WalkLine(a, b) visits, each written as Pixel() writes it, for a paint without a pattern:
    // the part inside each clip rectangle is found from the line's equation and walked without a test
    // per pixel. Long plots are mostly such lines.
    void ThinLine(Point a, Point b, const Paint& p);
    // Union of the device pixels written.
    const Rect& Dirty() const { return dirty_; }
    Rect ClipBounds() const;
    Surface& surface() { return s_; }

private:
    Surface& s_;
    std::span<const Rect> clip_;
    int rop_;
    Rect dirty_{};
};

// Per-primitive coverage: 0 = untouched, 1 = foreground paint, 2 = background (gaps of styled lines).
class Coverage {
public:
    explicit Coverage(const Rect& box);
    void Set(int x, int y, uint8_t k) {
        if (x < box_.left || x >= box_.right || y < box_.top || y >= box_.bottom) return;
        uint8_t& v = v_[size_t(y - box_.top) * w_ + (x - box_.left)];
        if (v == 0 || k == 1) v = k;
    }
    void Span(int y, int x0, int x1, uint8_t k);
    void Flush(Raster& r, const Paint& fg, const Paint* bg) const;
    const Rect& Box() const { return box_; }

private:
    Rect box_;
    int w_ = 0;
    std::vector<uint8_t> v_;
};

struct PointF {
    double x = 0, y = 0;
};

using SpanFn = std::function<void(int y, int x0, int x1)>;

// Pixel centres inside the polygon(s) (ALTERNATE or WINDING), rows limited to [rowTop, rowBottom).
void ScanPolygon(std::span<const std::vector<PointF>> contours, int fillMode, int rowTop, int rowBottom,
                 const SpanFn& span);
// Pixel centres within radius r of c.
void ScanDisk(PointF c, double r, int rowTop, int rowBottom, const SpanFn& span);

// Bresenham from a to b with b excluded; fn(x, y, stepIndex). Ties step the minor axis only when walking
// towards smaller coordinates on the major axis.
template <class Fn>
void WalkLine(Point a, Point b, Fn&& fn) {
    int64_t dx = a.x < b.x ? int64_t(b.x) - a.x : int64_t(a.x) - b.x;
    int64_t dy = a.y < b.y ? int64_t(b.y) - a.y : int64_t(a.y) - b.y;
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int x = a.x, y = a.y;
    if (dx >= dy) {
        int64_t err = 2 * dy - dx;
        for (int64_t i = 0; i < dx; ++i) {
            fn(x, y, int(i));
            if (err > 0 || (err == 0 && sx < 0)) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x += sx;
        }
    } else {
        int64_t err = 2 * dx - dy;
        for (int64_t i = 0; i < dy; ++i) {
            fn(x, y, int(i));
            if (err > 0 || (err == 0 && sy < 0)) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            y += sy;
        }
    }
}

// Dash pattern of a cosmetic pen style (empty for solid), in pixels on/off alternately.
std::span<const int> DashPattern(uint32_t style);
// Whether pixel number i of a styled line is "on".
bool DashOn(std::span<const int> dashes, int i);

// Wide stroke of a path given in device pixel coordinates (points are pixel centres), rows limited to
// [rowTop, rowBottom): the spans of its segments, joins and caps, which overlap.
void StrokeWide(std::span<const Point> path, bool closed, int width, uint32_t penStyle, int rowTop, int rowBottom,
                const SpanFn& put);
// The same into a coverage mask, each pixel once.
void StrokeWide(Coverage& cov, std::span<const Point> path, bool closed, int width, uint32_t penStyle);

// Whether writing a pixel twice with the raster operation leaves what writing it once does (the pen's
// colour at a pixel never changes), so overlapping spans need no coverage mask.
constexpr bool Rop2Idempotent(int rop) {
    return rop == R2_BLACK || rop == R2_MASKNOTPEN || rop == R2_NOTCOPYPEN || rop == R2_MASKPEN || rop == R2_NOP ||
           rop == R2_MERGENOTPEN || rop == R2_COPYPEN || rop == R2_MERGEPEN || rop == R2_WHITE;
}

// Closed shapes inside a box [l, r) × [t, b): rectangle (kind 0), ellipse (1), rounded rectangle (2, with
// corner ellipse ew × eh). Returns false for rows outside the shape; else the row's span [x0, x1).
bool ShapeRow(int kind, const Rect& box, int ew, int eh, int y, int* x0, int* x1);

}  // namespace platform::gui::detail
