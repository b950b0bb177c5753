/*
 * Turns lines, polygons, disks, wide strokes and simple closed shapes into horizontal pixel spans
 * and writes them through a clip list with a raster operation. The scan functions only compute
 * spans and hand them to a callback, or return one row at a time; pixels change in Raster::Span
 * and in Raster::ThinLine, which walks the surface memory directly. Both also widen the dirty
 * rectangle. Coverage sits between the two halves: overlapping spans are gathered in it first,
 * then Flush sends each run to Raster once. Coordinates are half-open throughout, and a pixel
 * belongs to a polygon or disk according to where its centre, at +0.5, falls.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace platform::gui::detail {

// Cuts the span against each clip rectangle in turn. Because the rectangles do not overlap, no
// pixel is written twice, which matters for operations such as R2_NOT where a second write would
// undo the first.
void Raster::Span(int y, int x0, int x1, const Paint& p) {
    if (x0 >= x1) return;
    for (const Rect& c : clip_) {
        if (y < c.top || y >= c.bottom) continue;
        int a = std::max(x0, c.left), b = std::min(x1, c.right);
        if (a >= b) continue;
        uint32_t* row = s_.Row(y);
        if (rop_ == R2_COPYPEN && !p.pattern) {
            // Without a pattern At() ignores its coordinates, so one value serves the whole run.
            std::fill(row + a, row + b, p.At(0, y));
        } else if (rop_ == R2_NOT) {
            // Inverting the whole word also flips the kOpaque bits, so they are set again.
            for (int x = a; x < b; ++x) row[x] = ~row[x] | kOpaque;
        } else if (p.skipBg) {
            for (int x = a; x < b; ++x)
                if (!p.Skips(x, y)) row[x] = Rop2(rop_, p.At(x, y), row[x]);
        } else {
            for (int x = a; x < b; ++x) row[x] = Rop2(rop_, p.At(x, y), row[x]);
        }
        // Grows by the whole clipped run, including pixels that Skips() left alone, so the dirty
        // rectangle is a bound and not an exact set.
        dirty_ = Rect::Union(dirty_, Rect{a, y, b, y + 1});
    }
}

namespace {

// WalkLine by major-axis step i (major and minor lengths M ≥ 1 and m ≤ M): the minor steps taken before
// step i are k(i) = ceil((2m·i − M) / 2M), or floor((2m·i + M) / 2M) where ties step; the error term at
// step i is 2m − M + 2m·i − 2M·k(i). Lengths stay below 2^30, so no product overflows.
struct LineSteps {
    // Example with M = 5, m = 2 and no tie stepping: Minor gives (4i + 4) / 10, so steps 0 to 4
    // have taken 0, 0, 1, 1, 2 minor steps, the same as WalkLine.
    int64_t M, m;
    bool tieSteps;

    // Adding M − 1 before the floor division turns it into the ceiling form; adding M lets an
    // exact tie count as a step.
    int64_t Minor(int64_t i) const { return (2 * m * i + (tieSteps ? M : M - 1)) / (2 * M); }
    int64_t Error(int64_t i, int64_t k) const { return 2 * m - M + 2 * m * i - 2 * M * k; }
    // The first step whose k(i) ≥ K; M when none.
    int64_t FirstAtLeast(int64_t K) const {
        // The early returns also protect the division below: a line with m = 0 leaves through one
        // of them for any K.
        if (K <= 0) return 0;
        if (K > m) return M;
        const int64_t num = 2 * M * K - M;
        // Solves 2m·i ≥ num where ties step, and 2m·i > num where they do not. With M = 5, m = 2,
        // K = 2 and no tie stepping, num is 15 and the result 15 / 4 + 1 = 4, the first step with
        // k = 2.
        return std::min(M, tieSteps ? (num + 2 * m - 1) / (2 * m) : num / (2 * m) + 1);
    }
};

// One walker along a line: the pixel, the error term biased so that a minor step is due when it is not
// negative, and the minor steps taken.
struct Walker {
    uint32_t* p;
    int64_t e;
    int64_t k;
};

// One step of a walker, without a branch: the minor steps of a sloped line come in no pattern a branch
// predictor learns.
struct WalkSteps {
    // Pointer offsets in pixels, where diagonal is major plus minor; errDiagonal is 2m − 2M, the
    // error change when both axes step.
    ptrdiff_t major, diagonal, minor;
    int64_t twoM, errDiagonal;

    void Advance(Walker& w) const {
        // Relies on the right shift of a negative value copying the sign bit. A negative error
        // gives −1, which cancels the minor offset, adds 2M back so the error grows by just 2m,
        // and leaves k unchanged.
        const int64_t stay = w.e >> 63;  // all ones: a major step only
        w.p += diagonal - (minor & stay);
        w.e = (w.e + errDiagonal) + (twoM & stay);
        w.k += 1 + stay;
    }
};

// Lines shorter than this take one walker: the second one's start costs a division.
constexpr int64_t kTwoWalkers = 16;

// Writes the pixels of walker a (count of them) and of walker b (count or count + 1) in turns, so the
// two error terms advance side by side; returns b's minor steps at its last pixel.
template <class Op>
int64_t WalkTwo(Walker a, Walker b, int64_t count, bool bLonger, const WalkSteps& s, Op op) {
    for (int64_t i = 0;;) {
        op(*a.p);
        op(*b.p);
        // Leaves before advancing, so neither walker's pointer moves past its last pixel.
        if (++i == count) break;
        s.Advance(a);
        s.Advance(b);
    }
    if (bLonger) {
        s.Advance(b);
        op(*b.p);
    }
    return b.k;
}

}  // namespace

// For each clip rectangle, solves for the range of steps [i0, i1) that lies inside it, starts a
// walker at i0 with the exact error term WalkLine would have there, and walks without further
// tests. Any change to WalkLine's tie rule or error term must be mirrored here and in LineSteps,
// or clipped lines would differ from unclipped ones.
void Raster::ThinLine(Point a, Point b, const Paint& p) {
    const int64_t dx = a.x < b.x ? int64_t(b.x) - a.x : int64_t(a.x) - b.x;
    const int64_t dy = a.y < b.y ? int64_t(b.y) - a.y : int64_t(a.y) - b.y;
    const bool xMajor = dx >= dy;
    const int64_t M = xMajor ? dx : dy, m = xMajor ? dy : dx;
    // The end point is excluded, so a line whose ends coincide draws nothing.
    if (M == 0) return;
    // A pattern needs the colour looked up per pixel, and longer lines would break the 2^30 bound
    // LineSteps depends on; both take the slow route through Pixel().
    if (p.pattern || M >= (int64_t(1) << 30)) {
        WalkLine(a, b, [&](int x, int y, int) { Pixel(x, y, p); });
        return;
    }
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const int sMaj = xMajor ? sx : sy, sMin = xMajor ? sy : sx;
    const int aMaj = xMajor ? a.x : a.y, aMin = xMajor ? a.y : a.x;
    const LineSteps steps{M, m, sMaj < 0};
    const uint32_t v = p.At(0, 0);
    // Moving by this stride assumes that consecutive rows lie exactly width pixels apart in
    // memory.
    const ptrdiff_t stride = s_.width;
    const ptrdiff_t majorStep = xMajor ? sx : sy * stride, minorStep = xMajor ? sy * stride : sx;
    const WalkSteps walk{majorStep, majorStep + minorStep, minorStep, 2 * M, 2 * m - 2 * M};
    // WalkLine steps on error > 0, or on error = 0 where ties step. Subtracting 1 in the first
    // case lets the walker test only the sign.
    const int64_t bias = steps.tieSteps ? 0 : 1;  // a minor step is due when the error term exceeds bias − 1
    for (const Rect& c : clip_) {
        const int loMaj = xMajor ? c.left : c.top, hiMaj = xMajor ? c.right : c.bottom;
        const int loMin = xMajor ? c.top : c.left, hiMin = xMajor ? c.bottom : c.right;
        // Steps whose major coordinate lies inside, then those whose minor coordinate does.
        int64_t i0 = sMaj > 0 ? int64_t(loMaj) - aMaj : int64_t(aMaj) - hiMaj + 1;
        // i1 is exclusive. Walking down from 10 through a clip of [2, 8), i0 = 10 − 8 + 1 = 3
        // lands on 7 and i1 = 10 − 2 + 1 = 9 makes 2 the last coordinate.
        int64_t i1 = sMaj > 0 ? int64_t(hiMaj) - aMaj : int64_t(aMaj) - loMaj + 1;
        i0 = std::max<int64_t>(i0, 0);
        i1 = std::min(i1, M);
        if (i0 >= i1) continue;
        const int64_t kLo = sMin > 0 ? int64_t(loMin) - aMin : int64_t(aMin) - hiMin + 1;
        const int64_t kHi = sMin > 0 ? int64_t(hiMin) - aMin : int64_t(aMin) - loMin + 1;
        // The minor coordinate never turns back, so its range [kLo, kHi) of minor steps also maps
        // to one unbroken range of major steps.
        i0 = std::max(i0, steps.FirstAtLeast(kLo));
        i1 = std::min(i1, steps.FirstAtLeast(kHi));
        if (i0 >= i1) continue;
        const int64_t k0 = i0 == 0 ? 0 : steps.Minor(i0);
        const int maj0 = aMaj + sMaj * int(i0), min0 = aMin + sMin * int(k0);
        const int x0 = xMajor ? maj0 : min0, y0 = xMajor ? min0 : maj0;
        const int64_t n = i1 - i0;
        Walker first{s_.Row(y0) + x0, steps.Error(i0, k0) - bias, k0};
        int64_t k = k0;
        // Instantiated once per operation below, so the choice of operation is made outside the
        // pixel loop.
        auto walkFrom = [&](auto op) {
            if (n < kTwoWalkers) {
                for (int64_t i = 0;;) {
                    op(*first.p);
                    if (++i == n) break;
                    walk.Advance(first);
                }
                k = first.k;
                return;
            }
            // The second walker starts half way.
            const int64_t half = n / 2, kMid = steps.Minor(i0 + half);
            // Starts from the closed formulas, not from the first walker's result, so the two are
            // independent. They never touch the same pixel, since each step has its own major
            // coordinate, and so their interleaving cannot change the outcome.
            const Walker middle{first.p + half * majorStep + (kMid - k0) * minorStep,
                                steps.Error(i0 + half, kMid) - bias, kMid};
            k = WalkTwo(first, middle, half, n - half > half, walk, op);
        };
        if (rop_ == R2_COPYPEN)
            walkFrom([v](uint32_t& d) { d = v; });
        else if (rop_ == R2_NOT)
            walkFrom([](uint32_t& d) { d = ~d | kOpaque; });
        else if (rop_ == R2_XORPEN)
            walkFrom([v](uint32_t& d) { d = (v ^ d) | kOpaque; });
        else
            walkFrom([v, rop = rop_](uint32_t& d) { d = Rop2(rop, v, d); });
        k -= k0;
        // A line is monotone in both axes, so its first and last pixels in this rectangle bound
        // everything written there.
        const int maj1 = maj0 + sMaj * int(n - 1), min1 = min0 + sMin * int(k);
        const int x1 = xMajor ? maj1 : min1, y1 = xMajor ? min1 : maj1;
        dirty_ =
            Rect::Union(dirty_, Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1});
    }
}

Rect Raster::ClipBounds() const {
    Rect r{};
    for (const Rect& c : clip_) r = Rect::Union(r, c);
    return r;
}

// An empty box is reset so that the width and the buffer size agree with each other. The product
// is formed in size_t, which keeps a large box from overflowing int.
Coverage::Coverage(const Rect& box) : box_(box) {
    if (box_.IsEmpty()) box_ = {};
    w_ = box_.Width();
    v_.assign(size_t(std::max(0, box_.Width())) * std::max(0, box_.Height()), 0);
}

void Coverage::Span(int y, int x0, int x1, uint8_t k) {
    if (y < box_.top || y >= box_.bottom) return;
    x0 = std::max(x0, box_.left);
    x1 = std::min(x1, box_.right);
    uint8_t* row = v_.data() + size_t(y - box_.top) * w_;
    for (int x = x0; x < x1; ++x) {
        uint8_t& v = row[x - box_.left];
        // Foreground replaces anything, background fills only untouched pixels, so the order in
        // which dashes and gaps arrive does not matter.
        if (v == 0 || k == 1) v = k;
    }
}

// Joins equal neighbours in a row into one Span call. Gaps of value 2 are dropped when bg is null,
// and untouched pixels are skipped.
void Coverage::Flush(Raster& r, const Paint& fg, const Paint* bg) const {
    for (int y = box_.top; y < box_.bottom; ++y) {
        const uint8_t* row = v_.data() + size_t(y - box_.top) * w_;
        int x = 0;
        while (x < w_) {
            uint8_t k = row[x];
            int s = x;
            while (x < w_ && row[x] == k) ++x;
            if (k == 1)
                r.Span(y, box_.left + s, box_.left + x, fg);
            else if (k == 2 && bg)
                r.Span(y, box_.left + s, box_.left + x, *bg);
        }
    }
}

// Finds, for each row, where the line through the pixel centres crosses the edges, sorts the
// crossings by x and emits the intervals the fill mode calls inside. Contours are closed
// implicitly, and all of them share one crossing list, so one contour can cut a hole in another.
void ScanPolygon(std::span<const std::vector<PointF>> contours, int fillMode, int rowTop, int rowBottom,
                 const SpanFn& span) {
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    double ymin = 1e300, ymax = -1e300;
    for (const auto& c : contours) {
        size_t n = c.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            PointF a = c[i], b = c[(i + 1) % n];
            // Horizontal edges cannot cross a row's centre line in a countable way and would
            // divide by zero in the crossing formula.
            if (a.y == b.y) continue;
            // Edges are stored with y0 < y1; dir keeps the original direction for the winding
            // count.
            if (a.y < b.y)
                edges.push_back({a.x, a.y, b.x, b.y, 1});
            else
                edges.push_back({b.x, b.y, a.x, a.y, -1});
            ymin = std::min({ymin, a.y, b.y});
            ymax = std::max({ymax, a.y, b.y});
        }
    }
    if (edges.empty()) return;
    int y0 = std::max(rowTop, int(std::floor(ymin - 0.5)));
    int y1 = std::min(rowBottom, int(std::ceil(ymax + 0.5)));
    struct X {
        double x;
        int dir;
    };
    std::vector<X> xs;
    for (int y = y0; y < y1; ++y) {
        double yc = y + 0.5;
        xs.clear();
        for (const Edge& e : edges) {
            // Half-open in y, so a vertex shared by two edges of a descending chain is counted
            // once, not twice.
            if (yc < e.y0 || yc >= e.y1) continue;
            xs.push_back({e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir});
        }
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end(), [](const X& a, const X& b) { return a.x < b.x; });
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            bool inside;
            if (fillMode == WINDING) {
                wind += xs[i].dir;
                inside = wind != 0;
            } else {
                inside = (i % 2) == 0;
            }
            if (!inside) continue;
            // Takes pixels whose centre lies in [left, right). Crossings at 2.3 and 5.5 give a = 2
            // and b = 5, so pixels 2 to 4. Shapes that share an edge therefore neither overlap nor
            // leave a gap along it.
            int a = int(std::ceil(xs[i].x - 0.5));
            int b = int(std::ceil(xs[i + 1].x - 0.5));
            if (a < b) span(y, a, b);
        }
    }
}

// Uses the same centre rule as ScanPolygon: half the chord at each row's centre line is sqrt(r² −
// dy²). The row range is padded by one, and rows that miss the disk drop out on the negative d2.
void ScanDisk(PointF c, double r, int rowTop, int rowBottom, const SpanFn& span) {
    if (r <= 0) return;
    int y0 = std::max(rowTop, int(std::floor(c.y - r - 1)));
    int y1 = std::min(rowBottom, int(std::ceil(c.y + r + 1)));
    for (int y = y0; y < y1; ++y) {
        double dy = y + 0.5 - c.y;
        double d2 = r * r - dy * dy;
        if (d2 < 0) continue;
        double dx = std::sqrt(d2);
        int a = int(std::ceil(c.x - dx - 0.5));
        int b = int(std::ceil(c.x + dx - 0.5));
        if (a < b) span(y, a, b);
    }
}

std::span<const int> DashPattern(uint32_t style) {
    // Static storage keeps the returned spans valid after the call. Even entries are on, odd
    // entries off.
    static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6}, dashdotdot[] = {9, 3, 3, 3, 3, 3},
                     alternate[] = {1, 1};
    switch (style & PS_STYLE_MASK) {
        case PS_DASH: return dash;
        case PS_DOT: return dot;
        case PS_DASHDOT: return dashdot;
        case PS_DASHDOTDOT: return dashdotdot;
        case PS_ALTERNATE: return alternate;
        default: return {};
    }
}

// Expects i ≥ 0 and a pattern whose lengths add up to more than zero. With {18, 6}, pixel 20
// passes the 18 and lands in entry 1, so it is off; pixel 24 wraps to 0 and is on.
bool DashOn(std::span<const int> dashes, int i) {
    if (dashes.empty()) return true;
    int total = 0;
    for (int d : dashes) total += d;
    int pos = i % total;
    for (size_t k = 0; k < dashes.size(); ++k) {
        if (pos < dashes[k]) return (k % 2) == 0;
        pos -= dashes[k];
    }
    return true;
}

// The mask's box limits the rows, and Coverage::Span trims the columns. All spans write 1, so
// overlaps merge.
void StrokeWide(Coverage& cov, std::span<const Point> path, bool closed, int width, uint32_t penStyle) {
    StrokeWide(path, closed, width, penStyle, cov.Box().top, cov.Box().bottom,
               [&](int y, int x0, int x1) { cov.Span(y, x0, x1, 1); });
}

// Builds the stroke from a rectangle per segment plus shapes at the vertices, each scanned
// separately. put can receive the same pixel several times, so a caller that writes directly needs
// an operation for which Rop2Idempotent holds; others go through the mask.
void StrokeWide(std::span<const Point> path, bool closed, int width, uint32_t penStyle, int rowTop, int rowBottom,
                const SpanFn& put) {
    const double h = width / 2.0;
    auto centre = [](Point p) { return PointF{p.x + 0.5, p.y + 0.5}; };
    uint32_t cap = penStyle & PS_ENDCAP_MASK;
    uint32_t join = penStyle & PS_JOIN_MASK;
    size_t n = path.size();
    if (n == 0) return;
    // A repeated closing point would add a zero-length segment, because the wrap-around already
    // closes the path.
    if (closed && n > 1 && path[0] == path[n - 1]) --n;
    auto squareAt = [&](PointF c) {
        std::vector<PointF> sq{{c.x - h, c.y - h}, {c.x + h, c.y - h}, {c.x + h, c.y + h}, {c.x - h, c.y + h}};
        std::vector<PointF> one[1] = {sq};
        ScanPolygon(one, WINDING, rowTop, rowBottom, put);
    };
    bool allSame = true;
    for (size_t i = 1; i < n; ++i) allSame = allSame && path[i] == path[0];
    // With no direction to follow, only the cap shape can be drawn; a cap that is neither square
    // nor round leaves nothing. Past this point n is at least 2.
    if (allSame) {
        if (cap == PS_ENDCAP_SQUARE)
            squareAt(centre(path[0]));
        else if (cap == PS_ENDCAP_ROUND)
            ScanDisk(centre(path[0]), h, rowTop, rowBottom, put);
        return;
    }
    size_t segs = closed ? n : n - 1;
    std::vector<PointF> normals(segs), dirs(segs);
    for (size_t i = 0; i < segs; ++i) {
        PointF a = centre(path[i]), b = centre(path[(i + 1) % n]);
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        // Repeated points would give 0 / 0; the zero direction marks the segment to be skipped
        // below.
        if (len == 0) {
            dirs[i] = {0, 0};
            normals[i] = {0, 0};
            continue;
        }
        dirs[i] = {dx / len, dy / len};
        // The direction turned by 90° and scaled to half the width: a horizontal segment of width
        // 4 has normal (0, 2).
        normals[i] = {-dy / len * h, dx / len * h};
    }
    for (size_t i = 0; i < segs; ++i) {
        if (dirs[i].x == 0 && dirs[i].y == 0) continue;
        PointF a = centre(path[i]), b = centre(path[(i + 1) % n]);
        if (!closed && cap == PS_ENDCAP_SQUARE) {
            if (i == 0) a = {a.x - dirs[i].x * h, a.y - dirs[i].y * h};
            if (i == segs - 1) b = {b.x + dirs[i].x * h, b.y + dirs[i].y * h};
        }
        PointF nn = normals[i];
        std::vector<PointF> quad{
            {a.x + nn.x, a.y + nn.y}, {b.x + nn.x, b.y + nn.y}, {b.x - nn.x, b.y - nn.y}, {a.x - nn.x, a.y - nn.y}};
        std::vector<PointF> one[1] = {quad};
        ScanPolygon(one, WINDING, rowTop, rowBottom, put);
    }
    // Joins at the inner vertices (and all vertices of a closed path).
    for (size_t v = 0; v < n; ++v) {
        bool end = !closed && (v == 0 || v == n - 1);
        PointF c = centre(path[v]);
        if (end) {
            if (cap == PS_ENDCAP_ROUND) ScanDisk(c, h, rowTop, rowBottom, put);
            continue;
        }
        if (join == PS_JOIN_ROUND) {
            ScanDisk(c, h, rowTop, rowBottom, put);
        } else {
            // Segment v leaves vertex v and segment v − 1 enters it; the modulo wraps vertex 0 of
            // a closed path to the last segment.
            size_t in = (v + segs - 1) % segs, out = v % segs;
            PointF n1 = normals[in], n2 = normals[out];
            // Two segment rectangles leave an open wedge on the outside of a turn. Filling the
            // triangle on both sides avoids working out which way the path bends.
            for (int sgn : {1, -1}) {
                std::vector<PointF> tri{c, {c.x + sgn * n1.x, c.y + sgn * n1.y}, {c.x + sgn * n2.x, c.y + sgn * n2.y}};
                std::vector<PointF> one[1] = {tri};
                ScanPolygon(one, WINDING, rowTop, rowBottom, put);
            }
        }
    }
}

// Kind 0 is the rectangle, 1 the ellipse, and any other value takes the rounded rectangle path. x0
// and x1 are written only when the result is true.
bool ShapeRow(int kind, const Rect& box, int ew, int eh, int y, int* x0, int* x1) {
    if (box.IsEmpty() || y < box.top || y >= box.bottom) return false;
    if (kind == 0) {
        *x0 = box.left;
        *x1 = box.right;
        return true;
    }
    double yc = y + 0.5;
    if (kind == 1) {
        double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
        double a = box.Width() / 2.0, b = box.Height() / 2.0;
        double t = (yc - cy) / b;
        if (t * t > 1) return false;
        double half = a * std::sqrt(1 - t * t);
        // The right side uses floor + 1, so a centre exactly on the outline counts on both sides.
        // For a 4 × 4 box at the origin, row 0 has half ≈ 1.32, giving l = 1 and r = 3.
        int l = int(std::ceil(cx - half - 0.5)), r = int(std::floor(cx + half - 0.5)) + 1;
        // Keep the row symmetric about the centre and never empty in the middle rows.
        if (l >= r) return false;
        *x0 = l;
        *x1 = r;
        return true;
    }
    // Radii are capped at half the box, so oversized corners meet in the middle instead of
    // crossing.
    double rx = std::min(std::abs(ew), box.Width()) / 2.0, ry = std::min(std::abs(eh), box.Height()) / 2.0;
    if (rx <= 0 || ry <= 0) {
        *x0 = box.left;
        *x1 = box.right;
        return true;
    }
    double cy;
    // Picks the centre line of the upper or lower corner ellipses; rows between them have straight
    // sides and span the full width.
    if (yc < box.top + ry)
        cy = box.top + ry;
    else if (yc > box.bottom - ry)
        cy = box.bottom - ry;
    else {
        *x0 = box.left;
        *x1 = box.right;
        return true;
    }
    double t = (yc - cy) / ry;
    if (t * t > 1) return false;
    double dx = rx * std::sqrt(1 - t * t);
    // In a 10 × 10 box at the origin with 4 × 4 corners, row 0 has dx ≈ 1.32, so the edges are
    // about 0.68 and 9.32 and the span is [1, 9).
    double lc = box.left + rx - dx, rc = box.right - rx + dx;
    int l = int(std::ceil(lc - 0.5)), r = int(std::floor(rc - 0.5)) + 1;
    if (l >= r) return false;
    *x0 = l;
    *x1 = r;
    return true;
}

}  // namespace platform::gui::detail
