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
    ++generation_;
    count_ = 0;
    levels_.clear();
    bad_.clear();
    blocks_ = 0;
    places_.clear();
}

void MinMaxSummary::SetBlockPlaces(uint32_t block, uint32_t low, uint32_t high) {
    const uint32_t v = low | (high << 6);
    const size_t at = size_t(block >> 1) * 3;
    if (block & 1) {
        places_[at + 1] = uint8_t((places_[at + 1] & 0x0F) | ((v & 0x0F) << 4));
        places_[at + 2] = uint8_t(v >> 4);
    } else {
        places_[at] = uint8_t(v);
        places_[at + 1] = uint8_t((places_[at + 1] & 0xF0) | (v >> 8));
    }
}

namespace {
bool Finite(double v) { return std::fabs(v) <= DBL_MAX; }
}  // namespace

void MinMaxSummary::Append(double x, double y) { AppendBlock(&x, &y, 1, 1); }

#if defined(__SSE2__)
namespace {
// Scan of packed (X, Y) pairs: the extremes of the finite values lane by lane, then the first sample that
// holds the lowest and the highest Y (the one the strict comparison keeps).
MinMaxSummary::Node ScanPairsMasked(const double* v, uint32_t count, uint32_t base, uint32_t* bad) {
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

// The index of the first of count packed pairs whose value at lane `lane` equals value.
uint32_t FirstEqual(const double* v, uint32_t count, int lane, double value) {
    for (uint32_t i = 0; i < count; ++i)
        if (v[size_t(i) * 2 + lane] == value) return i;
    return 0;
}

// The first of count packed pairs whose Y equals low and the first whose Y equals high (both are there),
// two samples at a time in one pass.
void FirstLowAndHigh(const double* v, uint32_t count, double low, double high, uint32_t* lowAt, uint32_t* highAt) {
    const __m128d lo = _mm_set1_pd(low), hi = _mm_set1_pd(high);
    bool needLow = true, needHigh = true;
    uint32_t i = 0;
    for (; i + 2 <= count && (needLow || needHigh); i += 2) {
        const __m128d y = _mm_unpackhi_pd(_mm_loadu_pd(v + size_t(i) * 2), _mm_loadu_pd(v + size_t(i) * 2 + 2));
        if (const int m = _mm_movemask_pd(_mm_cmpeq_pd(y, lo)); needLow && m != 0) {
            *lowAt = i + ((m & 1) ? 0 : 1);
            needLow = false;
        }
        if (const int m = _mm_movemask_pd(_mm_cmpeq_pd(y, hi)); needHigh && m != 0) {
            *highAt = i + ((m & 1) ? 0 : 1);
            needHigh = false;
        }
    }
    if (needLow) *lowAt = i + FirstEqual(v + size_t(i) * 2, count - i, 1, low);
    if (needHigh) *highAt = i + FirstEqual(v + size_t(i) * 2, count - i, 1, high);
}

// ScanPairsMasked where every value is finite (the usual case): four chains of plain extremes side by side,
// with a check that no value is a NaN or infinite (else the masked scan answers). Values come from the
// samples that hold them first, so a zero keeps the sign the one-by-one scan keeps.
MinMaxSummary::Node ScanPairs(const double* v, uint32_t count, uint32_t base, uint32_t* bad) {
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d big = _mm_set1_pd(DBL_MAX), small = _mm_set1_pd(-DBL_MAX);
    __m128d mn0 = big, mn1 = big, mn2 = big, mn3 = big, mx0 = small, mx1 = small, mx2 = small, mx3 = small;
    __m128d odd = _mm_setzero_pd();
    auto take = [&](const double* at, __m128d& mn, __m128d& mx) {
        const __m128d p = _mm_loadu_pd(at);
        odd = _mm_or_pd(odd, _mm_cmpnle_pd(_mm_and_pd(p, absMask), big));  // NaN or infinite
        mn = _mm_min_pd(p, mn);
        mx = _mm_max_pd(p, mx);
    };
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double* at = v + size_t(i) * 2;
        take(at, mn0, mx0), take(at + 2, mn1, mx1), take(at + 4, mn2, mx2), take(at + 6, mn3, mx3);
    }
    for (; i < count; ++i) take(v + size_t(i) * 2, mn0, mx0);
    if (_mm_movemask_pd(odd) != 0) return ScanPairsMasked(v, count, base, bad);
    const __m128d mn = _mm_min_pd(_mm_min_pd(mn0, mn1), _mm_min_pd(mn2, mn3));
    const __m128d mx = _mm_max_pd(_mm_max_pd(mx0, mx1), _mm_max_pd(mx2, mx3));
    MinMaxSummary::Node n = MinMaxSummary::Empty();
    double lowX, lowY, highX, highY;
    _mm_storel_pd(&lowX, mn), _mm_storeh_pd(&lowY, mn);
    _mm_storel_pd(&highX, mx), _mm_storeh_pd(&highY, mx);
    // The largest number itself as the lowest (or its negative as the highest) never replaced the empty
    // node's; a zero comes from its first sample.
    if (lowX != DBL_MAX) n.minX = lowX == 0 ? v[size_t(FirstEqual(v, count, 0, 0.0)) * 2] : lowX;
    if (highX != -DBL_MAX) n.maxX = highX == 0 ? v[size_t(FirstEqual(v, count, 0, 0.0)) * 2] : highX;
    uint32_t lowAt = 0, highAt = 0;
    FirstLowAndHigh(v, count, lowY, highY, &lowAt, &highAt);
    if (lowY != DBL_MAX) n.minY = v[size_t(lowAt) * 2 + 1], n.minYAt = base + lowAt;
    if (highY != -DBL_MAX) n.maxY = v[size_t(highAt) * 2 + 1], n.maxYAt = base + highAt;
    *bad = 0;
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
        const Node part = ScanBlocks(xs, ys, n, stride, base, &bad);
        count_ += n;
        AddToPath(base / kLeafSamples, part, bad);
        xs += size_t(n) * stride;
        if (ys) ys += size_t(n) * stride;
        count -= n;
    }
}

MinMaxSummary::Node MinMaxSummary::ScanBlocks(const double* xs, const double* ys, uint32_t count, uint32_t stride,
                                              uint32_t base, uint32_t* bad) {
    Node all = Empty();
    uint32_t nonFinite = 0;
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = base + done, block = at / kBlockSamples, start = block * kBlockSamples;
        const uint32_t n = std::min(count - done, kBlockSamples - (at - start));
        uint32_t b = 0;
        const Node part =
            Scan(xs + size_t(done) * stride, ys ? ys + size_t(done) * stride : nullptr, n, stride, at, &b);
        if (blocks_ <= block) {
            blocks_ = block + 1;
            places_.resize(size_t(blocks_ + 1) / 2 * 3, 0);
        }
        uint32_t low = BlockPlaces(block) & 63, high = BlockPlaces(block) >> 6;
        if (at == start) {
            low = high = 0;
            tailLow_ = DBL_MAX, tailHigh_ = -DBL_MAX;
        }
        // Strict, as the scan: ties keep the earlier sample.
        if (part.minY < tailLow_) tailLow_ = part.minY, low = part.minYAt - start;
        if (part.maxY > tailHigh_) tailHigh_ = part.maxY, high = part.maxYAt - start;
        SetBlockPlaces(block, low, high);
        Merge(all, part);
        nonFinite += b;
        done += n;
    }
    *bad = nonFinite;
    return all;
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
    ++generation_;
    uint32_t bad = 0;
    // The last block's extremes stay unless this leaf holds it.
    const double low = tailLow_, high = tailHigh_;
    levels_[0][leaf] = ScanBlocks(values, values + 1, count, stride, leaf * kLeafSamples, &bad);
    if (leaf + 1 < levels_[0].size()) tailLow_ = low, tailHigh_ = high;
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
    bytes += places_.capacity();
    return bytes;
}
