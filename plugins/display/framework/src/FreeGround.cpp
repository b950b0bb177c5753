// Keeping boxes off the drawn data: the per-band notes of what a paint drew and the choice of a free place.
#include "display/FreeGround.h"

#include <algorithm>
#include <climits>
#include <utility>

using platform::Rect;

namespace {
// The band of a column counted from the area's left edge (columns left of it in negative bands).
int GroundBandOf(int dx) {
    return dx >= 0 ? dx / FreeGround::kBand : -((FreeGround::kBand - 1 - dx) / FreeGround::kBand);
}
}  // namespace

void FreeGround::Begin(const Rect& area) {
    area_ = area;
    const size_t w = size_t(std::max(0, area.right - area.left + kBand) / kBand);
    bands_ = int(w);
    top_.assign(w + kRoom, INT32_MAX);
    bottom_.assign(w + kRoom, INT32_MIN);
    texts_.clear();
}

void FreeGround::Forget() {
    area_ = {kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    bands_ = 0;
    top_.clear();
    bottom_.clear();
    texts_.clear();
}

void FreeGround::Mark(int x0, int y0, int x1, int y1) {
    const Rect& a = area_;
    if (bands_ == 0 || a.left == kNotPlaced) return;
    if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1);
    int32_t* top = top_.data();
    int32_t* bottom = bottom_.data();
    const int last = bands_ - 1;
    const int first = GroundBandOf(x0 - a.left), lastBand = GroundBandOf(x1 - a.left);
    // A dense run draws most of its segments within one band: no arithmetic beyond the ends.
    if (first == lastBand) {
        if (first < 0 || first > last) return;
        top[first] = std::min(top[first], std::min(y0, y1));
        bottom[first] = std::max(bottom[first], std::max(y0, y1));
        return;
    }
    const int from = std::max(first, 0), to = std::min(lastBand, last);
    if (from > to) return;
    // The rows noted below all lie between the ends' rows: a segment inside what its bands already hold (most
    // of a dense run's) changes nothing, found with loads and compares only.
    const int low = std::min(y0, y1), high = std::max(y0, y1);
    int beyond = 0;
    if (to - from < kRoom) {
        // A fixed count of bands, those past the segment's masked (the notes have that many bands of room
        // past the last): no branch on the segment's length.
        for (int k = 0; k < kRoom; ++k)
            beyond |= (int(top[from + k] > low) | int(bottom[from + k] < high)) & int(k <= to - from);
    } else {
        for (int b = from; b <= to; ++b) beyond |= int(top[b] > low) | int(bottom[b] < high);
    }
    if (!beyond) return;
    // The rows the segment crosses within a band lie between its row at the band's left edge and its row at
    // the right edge (half a pixel left of each band's first column); its end bands reach its ends. The edge
    // row is stepped along in fixed point (16 bits of fraction).
    constexpr int kFraction = 16;
    constexpr int64_t kOne = int64_t(1) << kFraction;
    const int64_t perColumn = (int64_t(y1 - y0) * kOne) / int64_t(x1 - x0), step = perColumn * kBand;
    const auto mark = [&](int b, int64_t ya, int64_t yb) {
        const int64_t low = std::min(ya, yb), high = std::max(ya, yb);
        top[b] = std::min(top[b], int32_t(low >> kFraction));
        bottom[b] = std::max(bottom[b], int32_t((high + kOne - 1) >> kFraction));
    };
    // The row at band b's left edge.
    const auto edgeAt = [&](int b) {
        return int64_t(y0) * kOne + (int64_t(a.left + b * kBand - x0) * 2 - 1) * perColumn / 2;
    };
    int b = from;
    if (b == first) {
        mark(b, int64_t(y0) * kOne, edgeAt(b + 1));
        ++b;
    }
    const int end = std::min(to, lastBand - 1);
    int64_t edge = edgeAt(b);
    for (; b <= end; ++b, edge += step) mark(b, edge, edge + step);
    if (b == lastBand && b <= to) mark(b, edgeAt(b), int64_t(y1) * kOne);
}

void FreeGround::MarkBox(const Rect& box) {
    if (bands_ == 0 || area_.left == kNotPlaced || box.right < box.left || box.bottom < box.top) return;
    const int last = bands_ - 1;
    const int from = std::max(GroundBandOf(box.left - area_.left), 0);
    const int to = std::min(GroundBandOf(box.right - area_.left), last);
    for (int b = from; b <= to; ++b) {
        top_[size_t(b)] = std::min(top_[size_t(b)], box.top);
        bottom_[size_t(b)] = std::max(bottom_[size_t(b)], box.bottom);
    }
}

bool FreeGround::Meets(const Rect& box, int margin) const {
    if (bands_ == 0 || area_.left == kNotPlaced) return false;
    const int last = bands_ - 1;
    const int from = std::max(GroundBandOf(box.left - margin - area_.left), 0);
    const int to = std::min(GroundBandOf(box.right + margin - area_.left), last);
    for (int c = from; c <= to; ++c)
        if (top_[size_t(c)] <= box.bottom + margin && bottom_[size_t(c)] >= box.top - margin) return true;
    return false;
}

void FreeGround::NoteText(const Rect& box) {
    if (box.left != kNotPlaced && box.right >= box.left && box.bottom >= box.top) texts_.push_back(box);
}

bool FreeGround::PlaceFree(const std::vector<Rect>& candidates, Rect* out) const {
    bool free = false;
    const Rect r = FreePlace(
        candidates, texts_, [this](const Rect& b) { return Meets(b); }, &free);
    if (free && out) *out = r;
    return free;
}

bool FreeGround::BoxesMeet(const Rect& a, const Rect& b) {
    return a.left != kNotPlaced && b.left != kNotPlaced && a.left <= b.right + kMargin && b.left <= a.right + kMargin &&
           a.top <= b.bottom + kMargin && b.top <= a.bottom + kMargin;
}

Rect FreeGround::FreePlace(const std::vector<Rect>& candidates, const std::vector<Rect>& avoid,
                           const std::function<bool(const Rect&)>& meetsData, bool* free) {
    auto meetsBox = [&](const Rect& r) {
        return std::any_of(avoid.begin(), avoid.end(), [&](const Rect& b) { return BoxesMeet(r, b); });
    };
    if (free) *free = false;
    if (candidates.empty()) return Rect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};
    for (const Rect& r : candidates)
        if (!meetsBox(r) && !meetsData(r)) {
            if (free) *free = true;
            return r;
        }
    for (const Rect& r : candidates)
        if (!meetsBox(r)) return r;
    return candidates.front();
}

std::vector<Rect> FreeGround::CornerPlaces(const Rect& area, int width, int height, const Rect* first) {
    std::vector<Rect> out;
    if (first) out.push_back(*first);
    const int dx = int(0.1 * (area.right - area.left)), dy = int(0.1 * (area.bottom - area.top));
    const int left = area.left + dx, right = area.right - dx, top = area.top + dy, bottom = area.bottom - dy;
    const Rect corners[4] = {{right - width, top, right, top + height},
                             {left, top, left + width, top + height},
                             {right - width, bottom - height, right, bottom},
                             {left, bottom - height, left + width, bottom}};
    for (Rect r : corners) {
        DisplayBase::MoveRectInside(r, area);
        if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
    // Across the area: at most about 600 places, half a box (at least 8 pixels) apart.
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (width <= 0 || height <= 0 || width > w || height > h) return out;
    int stepX = std::max(8, width / 2), stepY = std::max(8, height / 2);
    while ((w / stepX + 1) * (h / stepY + 1) > 600) stepX += stepX / 2, stepY += stepY / 2;
    for (int y = area.top; y + height <= area.bottom; y += stepY)
        for (int x = area.right - width; x >= area.left; x -= stepX) {
            const Rect r{x, y, x + width, y + height};
            if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        }
    return out;
}
