// The data store's summary tree of X and Y extremes.
#include "datamodel/store/MinMaxSummary.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

MinMaxSummary::Node MinMaxSummary::Empty() { return Node{DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, 0, 0}; }

void MinMaxSummary::Merge(Node& into, const Node& from) {
    if (from.minX < into.minX) into.minX = from.minX;
    if (from.maxX > into.maxX) into.maxX = from.maxX;
    // Ties keep the earlier sample: nodes are merged in index order.
    if (from.minY < into.minY) into.minY = from.minY, into.minYAt = from.minYAt;
    if (from.maxY > into.maxY) into.maxY = from.maxY, into.maxYAt = from.maxYAt;
}

void MinMaxSummary::Clear() {
    count_ = 0;
    levels_.clear();
    bad_.clear();
}

namespace {
bool Finite(double v) { return std::fabs(v) <= DBL_MAX; }
}  // namespace

void MinMaxSummary::Append(double x, double y) { AppendBlock(&x, &y, 1, 1); }

#if defined(__SSE2__)
namespace {
// Scan of packed (X, Y) pairs: the extremes of the finite values lane by lane, then the first sample that
// holds the lowest and the highest Y (the one the strict comparison keeps).
MinMaxSummary::Node ScanPairs(const double* v, uint32_t count, uint32_t base, uint32_t* bad) {
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d big = _mm_set1_pd(DBL_MAX), small = _mm_set1_pd(-DBL_MAX);
    __m128d mn = big, mx = small;
    uint32_t nonFinite = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const __m128d p = _mm_loadu_pd(v + size_t(i) * 2);
        const __m128d finite = _mm_cmple_pd(_mm_and_pd(p, absMask), big);  // false for NaN and infinities
        nonFinite += _mm_movemask_pd(finite) != 3 ? 1u : 0u;
        // A value that is not finite stands in as the extreme itself, which the strict comparison keeps.
        mn = _mm_min_pd(_mm_or_pd(_mm_and_pd(finite, p), _mm_andnot_pd(finite, big)), mn);
        mx = _mm_max_pd(_mm_or_pd(_mm_and_pd(finite, p), _mm_andnot_pd(finite, small)), mx);
    }
    MinMaxSummary::Node n = MinMaxSummary::Empty();
    _mm_storel_pd(&n.minX, mn), _mm_storeh_pd(&n.minY, mn);
    _mm_storel_pd(&n.maxX, mx), _mm_storeh_pd(&n.maxY, mx);
    // DBL_MAX as the lowest (or -DBL_MAX as the highest) never replaced the empty node's.
    if (n.minY != DBL_MAX)
        for (uint32_t i = 0; i < count; ++i)
            if (v[size_t(i) * 2 + 1] == n.minY) {
                n.minYAt = base + i;
                break;
            }
    if (n.maxY != -DBL_MAX)
        for (uint32_t i = 0; i < count; ++i)
            if (v[size_t(i) * 2 + 1] == n.maxY) {
                n.maxYAt = base + i;
                break;
            }
    *bad = nonFinite;
    return n;
}
}  // namespace
#endif

MinMaxSummary::Node MinMaxSummary::Scan(const double* xs, const double* ys, uint32_t count, uint32_t stride,
                                        uint32_t base, uint32_t* bad) {
#if defined(__SSE2__)
    if (stride == 2 && ys == xs + 1) return ScanPairs(xs, count, base, bad);
#endif
    Node n = Empty();
    uint32_t nonFinite = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = xs[size_t(i) * stride], y = ys ? ys[size_t(i) * stride] : 0.0;
        const bool fx = Finite(x), fy = Finite(y);
        nonFinite += (fx && fy) ? 0 : 1;
        n.minX = fx && x < n.minX ? x : n.minX;
        n.maxX = fx && x > n.maxX ? x : n.maxX;
        // Strict: ties keep the earlier sample.
        const bool lower = fy && y < n.minY, higher = fy && y > n.maxY;
        n.minY = lower ? y : n.minY;
        n.minYAt = lower ? base + i : n.minYAt;
        n.maxY = higher ? y : n.maxY;
        n.maxYAt = higher ? base + i : n.maxYAt;
    }
    *bad = nonFinite;
    return n;
}

void MinMaxSummary::AppendBlock(const double* xs, const double* ys, uint32_t count, uint32_t stride) {
    while (count > 0) {
        const uint32_t base = count_;
        const uint32_t n = std::min(count, kLeafSamples - base % kLeafSamples);
        uint32_t bad = 0;
        const Node part = Scan(xs, ys, n, stride, base, &bad);
        count_ += n;
        AddToPath(base / kLeafSamples, part, bad);
        xs += size_t(n) * stride;
        if (ys) ys += size_t(n) * stride;
        count -= n;
    }
}

void MinMaxSummary::AddToPath(uint32_t leaf, const Node& part, uint32_t bad) {
    uint32_t node = leaf;
    for (size_t level = 0;; ++level) {
        if (levels_.size() <= level) {
            levels_.emplace_back();
            bad_.emplace_back();
            if (level > 0) {
                // A new top: one node over the whole level below, which already holds the samples.
                Node top = Empty();
                uint32_t total = 0;
                for (size_t c = 0; c < levels_[level - 1].size(); ++c) {
                    Merge(top, levels_[level - 1][c]);
                    total += bad_[level - 1][c];
                }
                levels_[level].push_back(top);
                bad_[level].push_back(total);
                break;
            }
        }
        auto& nodes = levels_[level];
        if (nodes.size() <= node) {
            nodes.push_back(Empty());
            bad_[level].push_back(0);
        }
        Merge(nodes[node], part);
        bad_[level][node] += bad;
        if (nodes.size() == 1) break;
        node /= kFanOut;
    }
}

void MinMaxSummary::RebuildLeaf(uint32_t leaf, const double* values, uint32_t count, uint32_t stride) {
    if (levels_.empty() || leaf >= levels_[0].size()) return;
    uint32_t bad = 0;
    levels_[0][leaf] = Scan(values, values + 1, count, stride, leaf * kLeafSamples, &bad);
    bad_[0][leaf] = bad;
    RefreshUp(leaf);
}

void MinMaxSummary::RefreshUp(uint32_t leaf) {
    uint32_t node = leaf;
    for (size_t level = 1; level < levels_.size(); ++level) {
        node /= kFanOut;
        const auto& below = levels_[level - 1];
        Node n = Empty();
        uint32_t bad = 0;
        for (uint32_t c = node * kFanOut; c < node * kFanOut + kFanOut && c < below.size(); ++c) {
            Merge(n, below[c]);
            bad += bad_[level - 1][c];
        }
        levels_[level][node] = n;
        bad_[level][node] = bad;
    }
}

bool MinMaxSummary::Leaves(uint32_t first, uint32_t last, Node& out, uint32_t* nonFinite) const {
    if (levels_.empty() || first >= last) return false;
    if (last > levels_[0].size()) last = uint32_t(levels_[0].size());
    // Bottom-up: the ragged ends of each level, then the aligned middle one level higher. Nodes are
    // taken in index order on the left and collected for the right, so ties keep the earlier index.
    Node left = Empty(), right = Empty();
    uint32_t bad = 0;
    for (size_t level = 0; first < last && level < levels_.size(); ++level) {
        while (first < last && first % kFanOut != 0) {
            Merge(left, levels_[level][first]);
            bad += bad_[level][first++];
        }
        while (first < last && last % kFanOut != 0) {
            --last;
            Node n = levels_[level][last];
            Merge(n, right);
            right = n;
            bad += bad_[level][last];
        }
        if (level + 1 == levels_.size()) {
            while (first < last) {
                Merge(left, levels_[level][first]);
                bad += bad_[level][first++];
            }
        }
        first /= kFanOut;
        last /= kFanOut;
    }
    Merge(left, right);
    out = left;
    if (nonFinite) *nonFinite += bad;
    return true;
}

void MinMaxSummary::LargestBlock(uint32_t leaf, uint32_t limit, int* level, uint32_t* node) const {
    int l = 0;
    uint32_t n = leaf;
    uint64_t span = 1;
    while (size_t(l + 1) < levels_.size() && n % kFanOut == 0 && leaf + span * kFanOut <= limit) {
        n /= kFanOut;
        span *= kFanOut;
        ++l;
    }
    *level = l;
    *node = n;
}

uint32_t MinMaxSummary::Total() const { return bad_.back().empty() ? 0 : bad_.back()[0]; }

size_t MinMaxSummary::MemoryBytes() const {
    size_t bytes = 0;
    for (const auto& l : levels_) bytes += l.capacity() * sizeof(Node);
    for (const auto& b : bad_) bytes += b.capacity() * sizeof(uint32_t);
    return bytes;
}
