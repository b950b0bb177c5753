// The samples a display needs to redraw a window of a data set, found through the summary tree.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <queue>
#include <vector>

#include "datamodel/store/DataStore.h"

namespace {
constexpr uint32_t kLeaf = MinMaxSummary::kLeafSamples;

// A leaf's samples where the page file lies mapped (read in place, before any other code runs: the
// mapping holds until the store changes), else two runs of up to four leaves of samples read from the
// pages, all dimensions: a walk that goes on leaf by leaf reads four at a time, one that jumps reads the
// leaf it needs. Leaves that reach `mappedBelow` or past it never come from the mapping.
class LeafCache {
public:
    static constexpr uint32_t kRun = 4;
    LeafCache(DataStore& store, uint32_t count, uint32_t mappedBelow = UINT32_MAX)
        : store_(store), count_(count), dims_(store.GetDimensionCount()), mappedBelow_(mappedBelow) {
        for (auto& s : slots_) s.values.resize(size_t(kLeaf) * kRun * dims_);
    }
    // The values of the leaf's first sample, or null when it cannot be read.
    const double* Leaf(uint32_t leaf, int* error) {
        const bool mapped = uint64_t(leaf + 1) * kLeaf <= mappedBelow_;
        if (const uint64_t at = uint64_t(leaf) * kLeaf; mapped && at < count_) {
            if (const double* p = store_.MappedSamples(uint32_t(at), std::min(kLeaf, count_ - uint32_t(at)))) return p;
        }
        for (auto& s : slots_)
            if (s.leaves != 0 && leaf >= s.leaf && leaf < s.leaf + s.leaves) {
                s.used = ++stamp_;
                return s.values.data() + size_t(leaf - s.leaf) * kLeaf * dims_;
            }
        Slot& s = slots_[0].used <= slots_[1].used ? slots_[0] : slots_[1];
        // A leaf right behind the last read one starts a run; one elsewhere comes alone.
        const uint32_t first = leaf * kLeaf, run = leaf == next_ ? kRun : 1;
        const uint32_t n = uint32_t(std::min<uint64_t>(uint64_t(kLeaf) * run, count_ - first));
        s.leaves = 0;
        if (int r = store_.ReadUncached(first, n, s.values.data(), mapped); r != DataStore::kOk) {
            *error = r;
            return nullptr;
        }
        s.leaf = leaf;
        s.leaves = (n + kLeaf - 1) / kLeaf;
        s.used = ++stamp_;
        next_ = leaf + s.leaves;
        return s.values.data();
    }
    const double* Sample(uint32_t index, int* error) {
        const double* leaf = Leaf(index / kLeaf, error);
        return leaf ? leaf + size_t(index % kLeaf) * dims_ : nullptr;
    }

private:
    struct Slot {
        uint32_t leaf = 0;
        uint32_t leaves = 0;
        uint32_t used = 0;
        std::vector<double> values;
    };
    DataStore& store_;
    uint32_t count_;
    int dims_;
    uint32_t mappedBelow_;
    Slot slots_[2];
    uint32_t stamp_ = 0;
    uint32_t next_ = UINT32_MAX;
};

// The samples a walk passes, gathered into runs for its sink: flushed when full and when the walk
// ends, so the sink sees them in the walk's order.
class RunOut {
public:
    static constexpr uint32_t kRun = 2048;
    static_assert(kRun >= kLeaf, "a leaf's samples fit one run");
    RunOut(DataStore::WindowSink sink, void* context, int dims)
        : sink_(sink), context_(context), dims_(dims), values_(size_t(kRun) * dims) {}
    ~RunOut() { Flush(); }
    // The sample is copied before the sink runs (it may lie in a mapping).
    void Add(uint32_t index, const double* v) {
        if (n_ == kRun) {
            double held[kMaxDimensions];
            std::copy_n(v, dims_, held);
            Flush();
            Put(index, held);
            return;
        }
        Put(index, v);
    }
    void Flush() {
        if (n_ != 0) sink_(context_, indexes_, values_.data(), n_, dims_);
        n_ = 0;
    }
    // Room for `count` more samples written in place behind those waiting (which are flushed when
    // there is not), then Commit with how many of them were kept.
    void Reserve(uint32_t count) {
        if (n_ + count > kRun) Flush();
    }
    uint32_t* FreeIndexes() { return indexes_ + n_; }
    double* FreeValues() { return values_.data() + size_t(n_) * dims_; }
    void Commit(uint32_t count) { n_ += count; }

private:
    void Put(uint32_t index, const double* v) {
        indexes_[n_] = index;
        double* to = values_.data() + size_t(n_) * dims_;
        if (dims_ == 2)
            to[0] = v[0], to[1] = v[1];
        else
            std::copy_n(v, dims_, to);
        ++n_;
    }
    DataStore::WindowSink sink_;
    void* context_;
    int dims_;
    uint32_t n_ = 0;
    uint32_t indexes_[kRun];
    std::vector<double> values_;
};
}  // namespace

bool DataStore::WindowByColumns(double xFrom, double xTo, double xStep) const {
    Settle();
    return dimensionCount >= 2 && summary.Count() == sampleCount && IsIndependentNonDecreasing() &&
           summary.NonFiniteCount() == 0 && std::isfinite(xFrom) && std::isfinite(xTo) && xFrom <= xTo &&
           std::isfinite(xStep) && xStep > 0 && (xTo - xFrom) / xStep < 1e7;
}

int DataStore::ResendWindow(double xFrom, double xTo, double xStep, double yFrom, double yTo, double yTolerance,
                            WindowSink sink, void* context) {
    Settle();
    if (!sink || sampleCount == 0) return kOk;
    if (WindowByColumns(xFrom, xTo, xStep)) return ResendColumns(xFrom, xTo, xStep, sink, context);
    return ResendGreedy(xFrom, xTo, xStep, yFrom, yTo, yTolerance, sink, context);
}

// X never decreases: the window is the index range [i0, i1), cut into columns of one step. The walk is
// kept per window: drawing the same window again passes the kept samples, and samples appended since
// only carry the walk on from its last column.
int DataStore::ResendColumns(double xFrom, double xTo, double xStep, WindowSink sink, void* context) {
    const uint64_t generation = summary.Generation();
    ColumnLevel* level = nullptr;
    bool resume = false;
    for (ColumnLevel& l : columnLevels)
        if (!l.busy && l.xFrom == xFrom && l.xTo == xTo && l.xStep == xStep && l.generation == generation &&
            l.count != 0 && l.count <= sampleCount) {
            level = &l;
            resume = true;
            break;
        }
    if (!level) {
        // The least recently used place not being passed, else a walk of this call alone.
        for (ColumnLevel& l : columnLevels)
            if (!l.busy && (!level || l.used < level->used)) level = &l;
    }
    ColumnLevel alone;
    if (!level) level = &alone;
    level->used = ++columnStamp;
    int result = kOk;
    if (!resume || level->count != sampleCount) {
        if (!resume) {
            level->xFrom = xFrom, level->xTo = xTo, level->xStep = xStep;
            level->generation = generation;
        }
        result = WalkColumns(*level, resume);
    }
    // Kept only when whole and small; kept or not, what was found is passed.
    const int dims = dimensionCount;
    const bool keep =
        result == kOk && level->indexes.size() * (sizeof(uint32_t) + sizeof(double) * size_t(dims)) <= kLevelBytes;
    level->busy = true;
    for (size_t k = 0; k < level->indexes.size(); k += RunOut::kRun) {
        const uint32_t n = uint32_t(std::min<size_t>(RunOut::kRun, level->indexes.size() - k));
        sink(context, level->indexes.data() + k, level->values.data() + k * size_t(dims), n, dims);
    }
    level->busy = false;
    if (!keep) {
        level->count = 0;
        std::vector<uint32_t>().swap(level->indexes);
        std::vector<double>().swap(level->values);
    }
    return result;
}

int DataStore::WalkColumns(ColumnLevel& level, bool resume) {
    const double xFrom = level.xFrom, xTo = level.xTo, xStep = level.xStep;
    const int dims = dimensionCount;
    const uint32_t leaves = summary.LeafCount();
    // The columns read a few pieces of most leaves. Leaves no walk has read yet (a long run just filled)
    // come through the system's read: mapping a page costs more the first time than reading its bytes;
    // from the second walk on they are read in place from the mapping, which then costs nothing.
    LeafCache cache(*this, sampleCount, walked);
    int error = kOk;
    // The first index whose X passes the test, from index `from` on (sampleCount when none).
    auto firstWhere = [&](uint32_t from, auto&& passes) -> uint32_t {
        uint32_t lo = from / kLeaf, hi = leaves;
        // Leaves are in X order: the first leaf whose highest X passes holds the answer.
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (passes(summary.Leaf(mid).maxX))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo >= leaves) return sampleCount;
        const double* v = cache.Leaf(lo, &error);
        if (!v) return sampleCount;
        const uint32_t base = lo * kLeaf, n = std::min(kLeaf, sampleCount - base);
        // X never decreases and `passes` never turns false again: halving inside the leaf.
        uint32_t a = std::max(from, base) - base, b = n;
        while (a < b) {
            const uint32_t mid = a + (b - a) / 2;
            if (passes(v[size_t(mid) * dims]))
                b = mid;
            else
                a = mid + 1;
        }
        return a < n ? base + a : sampleCount;
    };
    auto pass = [&](uint32_t index) -> bool {
        const double* v = cache.Sample(index, &error);
        if (!v) return false;
        level.indexes.push_back(index);
        level.values.insert(level.values.end(), v, v + dims);
        return true;
    };
    // The samples seen: a walk that stops early is never carried on.
    level.count = sampleCount;
    uint32_t cur = 0;
    if (resume) {
        // Nothing appended can fall into a window that ended before the last sample seen.
        if (level.resumeAt == kNoResume) return kOk;
        cur = level.resumeAt;
        level.indexes.resize(level.resumeLength);
        level.values.resize(level.resumeLength * size_t(dims));
    } else {
        level.indexes.clear();
        level.values.clear();
        level.first = firstWhere(0, [&](double x) { return x >= xFrom; });
        if (error != kOk) return error;
        cur = level.first;
    }
    level.resumeAt = kNoResume;
    const uint32_t i0 = level.first;
    const uint32_t i1 = firstWhere(cur, [&](double x) { return x > xTo; });
    if (error != kOk) return error;
    if (i0 >= i1) {
        // An empty window: samples appended may fall into it, it is walked anew each time.
        level.count = 0;
        return kOk;
    }
    auto column = [&](double x) { return std::floor((x - xFrom) / xStep); };
    if (!resume && i0 > 0 && !pass(i0 - 1)) return error;
    constexpr uint32_t kBlock = MinMaxSummary::kBlockSamples;
    while (cur < i1) {
        const double* v = cache.Sample(cur, &error);
        if (!v) return error;
        const double c = column(v[0]);
        const uint32_t e = std::min(i1, firstWhere(cur, [&](double x) { return column(x) > c; }));
        if (error != kOk) return error;
        // A column that reaches the last sample may grow with the next appended ones.
        if (e == sampleCount) level.resumeAt = cur, level.resumeLength = level.indexes.size();
        // Lowest and highest Y of [cur, e), in index order with strict comparisons (ties keep the earlier
        // sample): ragged block ends sample by sample, whole blocks through the two samples the summary
        // names, whole leaves from the tree.
        MinMaxSummary::Node m = MinMaxSummary::Empty();
        auto scan = [&](uint32_t a, uint32_t b) -> bool {
            for (uint32_t i = a; i < b;) {
                const double* leaf = cache.Leaf(i / kLeaf, &error);
                if (!leaf) return false;
                const uint32_t base = i / kLeaf * kLeaf, end = std::min(b, base + kLeaf);
                double lo = m.minY, hi = m.maxY;
                uint32_t loAt = m.minYAt, hiAt = m.maxYAt;
                const double* y = leaf + size_t(i - base) * dims + 1;
                for (; i < end; ++i, y += dims) {
                    const bool lower = *y<lo, higher = *y> hi;
                    lo = lower ? *y : lo;
                    loAt = lower ? i : loAt;
                    hi = higher ? *y : hi;
                    hiAt = higher ? i : hiAt;
                }
                m.minY = lo, m.minYAt = loAt, m.maxY = hi, m.maxYAt = hiAt;
            }
            return true;
        };
        auto blocks = [&](uint32_t first, uint32_t last) -> bool {
            for (uint32_t k = first; k < last; ++k) {
                const double* leaf = cache.Leaf(k * kBlock / kLeaf, &error);
                if (!leaf) return false;
                const uint32_t base = k * kBlock / kLeaf * kLeaf;
                const uint32_t loAt = summary.BlockLowAt(k), hiAt = summary.BlockHighAt(k);
                const double lo = leaf[size_t(loAt - base) * dims + 1], hi = leaf[size_t(hiAt - base) * dims + 1];
                if (lo < m.minY) m.minY = lo, m.minYAt = loAt;
                if (hi > m.maxY) m.maxY = hi, m.maxYAt = hiAt;
            }
            return true;
        };
        const uint32_t blockFirst = (cur + kBlock - 1) / kBlock, blockLast = e / kBlock;
        if (blockFirst >= blockLast) {
            if (!scan(cur, e)) return error;
        } else {
            if (!scan(cur, blockFirst * kBlock)) return error;
            const uint32_t perLeaf = kLeaf / kBlock;
            const uint32_t fullFirst = (blockFirst + perLeaf - 1) / perLeaf, fullLast = blockLast / perLeaf;
            if (fullFirst >= fullLast) {
                if (!blocks(blockFirst, blockLast)) return error;
            } else {
                if (!blocks(blockFirst, fullFirst * perLeaf)) return error;
                MinMaxSummary::Node mid;
                if (summary.Leaves(fullFirst, fullLast, mid)) MinMaxSummary::Merge(m, mid);
                if (!blocks(fullLast * perLeaf, blockLast)) return error;
            }
            if (!scan(blockLast * kBlock, e)) return error;
        }
        uint32_t picks[4] = {cur, std::min(m.minYAt, m.maxYAt), std::max(m.minYAt, m.maxYAt), e - 1};
        for (int k = 0; k < 4; ++k) {
            if (k > 0 && picks[k] <= picks[k - 1]) continue;
            if (picks[k] < cur || picks[k] >= e) continue;
            if (!pass(picks[k])) return error;
        }
        // A column with the lowest before the first (cannot happen) or a repeated index passes once.
        cur = e;
    }
    if (i1 < sampleCount && !pass(i1)) return error;
    if (i0 <= walked) walked = std::max(walked, i1);
    return kOk;
}

// The display services' rule sample by sample, with whole blocks skipped where the rule would skip
// every sample of them.
int DataStore::ResendGreedy(double xFrom, double xTo, double xStep, double yFrom, double yTo, double yTolerance,
                            WindowSink sink, void* context) {
    const int dims = dimensionCount;
    const bool useSummary = summary.Count() == sampleCount && dims >= 2;
    LeafCache cache(*this, sampleCount);
    int error = kOk;
    bool passedAny = false;
    double lastX = 0, lastY = 0;
    // The sample before the current one: none, outside, inside and passed, inside and skipped.
    enum { None, Outside, InsidePassed, InsideSkipped } before = None;
    uint32_t beforeIndex = 0;
    auto inside = [&](double x, double y) { return xFrom <= x && x <= xTo && yFrom <= y && y <= yTo; };
    // Only inside samples become the last passed one; the outside neighbours are passed for the lines.
    // A leaf passes at most two samples for each of its own (one outside sample before an inside one,
    // and that one).
    RunOut out(sink, context, dims);
    std::vector<uint32_t> picks(2 * size_t(kLeaf));
    uint32_t i = 0;
    while (i < sampleCount) {
        if (useSummary && i % kLeaf == 0) {
            int level = 0;
            uint32_t node = 0;
            summary.LargestBlock(i / kLeaf, summary.LeafCount(), &level, &node);
            // From the largest block down to one leaf: the first that the rule skips whole.
            bool skipped = false;
            for (; level >= 0 && !skipped; --level, node = node * MinMaxSummary::kFanOut) {
                const MinMaxSummary::Node& n = summary.At(level, node);
                if (summary.NonFiniteAt(level, node) != 0) continue;
                uint64_t span = kLeaf;
                for (int l = 0; l < level; ++l) span *= MinMaxSummary::kFanOut;
                const uint32_t end = uint32_t(std::min<uint64_t>(sampleCount, uint64_t(i) + span));
                const bool allInside = xFrom <= n.minX && n.maxX <= xTo && yFrom <= n.minY && n.maxY <= yTo;
                if (allInside && passedAny && n.maxX - lastX < xStep && lastX - n.minX < xStep &&
                    n.maxY - lastY < yTolerance && lastY - n.minY < yTolerance) {
                    before = InsideSkipped;
                    i = end;
                    skipped = true;
                } else if ((n.maxX < xFrom || n.minX > xTo || n.maxY < yFrom || n.minY > yTo) &&
                           before != InsidePassed) {
                    // Nothing of it is inside and its first sample follows no passed inside sample.
                    before = Outside;
                    beforeIndex = end - 1;
                    i = end;
                    skipped = true;
                }
            }
            if (skipped) continue;
        }
        // The rest of this leaf sample by sample, from its values in the cache: first which samples
        // pass (no call in the loop, so its state stays in registers), then each handed to the sink in
        // that order.
        const uint32_t leaf = i / kLeaf, base = leaf * kLeaf, end = std::min(sampleCount, base + kLeaf);
        uint32_t n = 0;
        // Every sample of the leaf inside the window and a number (a noisy run whose samples each move
        // by about a step): once one has passed, only the step decides, without a branch per sample.
        const bool leafInside = useSummary && summary.LeafNonFinite(leaf) == 0 && [&] {
            const MinMaxSummary::Node& l = summary.Leaf(leaf);
            return xFrom <= l.minX && l.maxX <= xTo && yFrom <= l.minY && l.maxY <= yTo;
        }();
        auto byStep = [&] { return leafInside && passedAny && before != Outside; };
        // A leaf the step decides from its start needs no copy of its values (below).
        const double* values = nullptr;
        if (i < end && !byStep()) {
            values = cache.Leaf(leaf, &error);
            if (!values) return error;
        }
        for (; i < end && !byStep(); ++i) {
            const double* v = values + size_t(i - base) * dims;
            const double x = v[0], y = dims >= 2 ? v[1] : 0.0;
            if (inside(x, y)) {
                if (passedAny && std::fabs(x - lastX) < xStep && std::fabs(y - lastY) < yTolerance) {
                    before = InsideSkipped;
                    continue;
                }
                // The outside sample before an inside run goes first, for the line into the window.
                if (before == Outside) picks[n++] = beforeIndex;
                picks[n++] = i;
                passedAny = true;
                lastX = x, lastY = y;
                before = InsidePassed;
            } else {
                if (before == InsidePassed && passedAny) picks[n++] = i;
                before = Outside;
                beforeIndex = i;
            }
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t index = picks[k];
            if (index >= base) {
                out.Add(index, values + size_t(index - base) * dims);
                continue;
            }
            // One from an earlier leaf: copied out before the leaf is looked up again (the cache may
            // have turned over).
            const double* p = cache.Sample(index, &error);
            if (!p) return error;
            out.Add(index, p);
            values = cache.Leaf(leaf, &error);
            if (!values) return error;
        }
        if (i < end) {
            // The rest of the leaf goes straight into the sink's run: each sample is written to the
            // next free place, which only a passing sample keeps. From the page file where it lies
            // mapped (no code runs from here to the end of the leaf, so the mapping stays), else from
            // the cache.
            out.Reserve(end - i);
            values = MappedSamples(base, end - base);
            if (!values) values = cache.Leaf(leaf, &error);
            if (!values) return error;
            uint32_t* const to = out.FreeIndexes();
            double* const tv = out.FreeValues();
            double lx = lastX, ly = lastY;
            bool passed = before == InsidePassed;
            uint32_t m = 0;
            const double* v = values + size_t(i - base) * dims;
            for (; i < end; ++i, v += dims) {
                const double x = v[0], y = v[1];
                passed = !(std::fabs(x - lx) < xStep) | !(std::fabs(y - ly) < yTolerance);
                to[m] = i;
                if (dims == 2)
                    tv[2 * size_t(m)] = x, tv[2 * size_t(m) + 1] = y;
                else
                    std::copy_n(v, dims, tv + size_t(m) * dims);
                m += passed;
                lx = passed ? x : lx;
                ly = passed ? y : ly;
            }
            out.Commit(m);
            lastX = lx, lastY = ly;
            before = passed ? InsidePassed : InsideSkipped;
        }
    }
    return kOk;
}

void DataStore::RefreshSummaryLeaf(uint32_t index) {
    Settle();
    if (summary.Count() != sampleCount || dimensionCount < 2) return;
    const uint32_t leaf = index / kLeaf;
    const uint32_t first = leaf * kLeaf, n = std::min(kLeaf, sampleCount - first);
    std::vector<double> values(size_t(n) * dimensionCount);
    if (GetSamples(first, n, values.data()) != kOk) {
        ApplySelection(false);  // rebuilds the summary from the pages
        return;
    }
    summary.RebuildLeaf(leaf, values.data(), n, uint32_t(dimensionCount));
}

const double* DataStore::MappedSamples(uint32_t first, uint32_t count) {
    if (!pageFile || count == 0 || first >= sampleCount || count > sampleCount - first) return nullptr;
    // The file holds the pages before those waiting in the write slots and the write page.
    if (pageNumber < int32_t(waiting) ||
        uint64_t(first) + count > uint64_t(pageNumber - int32_t(waiting)) * samplesPerPage)
        return nullptr;
    const uint64_t bytes = uint64_t(dimensionCount) * 8;
    if (uint64_t(count) * bytes > UINT32_MAX) return nullptr;
    const uint8_t* p = pageFile->MappedBytes(int64_t(first * bytes), uint32_t(count * bytes));
    return reinterpret_cast<const double*>(p);
}

int DataStore::ReadUncached(uint32_t first, uint32_t count, double* values, bool mapped) {
    if (count == 0) return kOk;
    if (first >= sampleCount || count > sampleCount - first) return kIndexBeyondEnd;
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    const uint32_t last = first + count - 1;
    if (first / samplesPerPage != last / samplesPerPage || first >= writeFirst)
        return CopySamples(first, count, values, mapped);
    if (const CachedPage* c = CachedPageOf(first); c && last <= c->last) {
        std::memcpy(values, c->values + (first - c->first) * dims, size_t(count) * dims * sizeof(double));
        return kOk;
    }
    uint32_t got = 0;
    const uint32_t bytes = count * dims * 8;
    if (ReadPageAt(static_cast<int64_t>(first) * dims * 8, values, bytes, &got, mapped) != kOk || got != bytes)
        return kPageReadFailed;
    return kOk;
}

int DataStore::NearestThroughSummary(double x, double y, double scale, double* best, uint32_t* bestIndex) {
    Settle();
    if (dimensionCount < 2 || summary.Count() != sampleCount || summary.LeafCount() == 0) return -1;
    // As the scan measures: the X difference, the Y difference divided by the scale (unless 0).
    const double ys = scale != 0 ? std::fabs(scale) : 1.0;
    auto bound = [&](const MinMaxSummary::Node& n) {
        if (n.minX > n.maxX || n.minY > n.maxY) return DBL_MAX;  // no finite sample: none can be nearest
        const double dx = x < n.minX ? n.minX - x : (x > n.maxX ? x - n.maxX : 0.0);
        const double dy = (y < n.minY ? n.minY - y : (y > n.maxY ? y - n.maxY : 0.0)) / ys;
        return dx * dx + dy * dy;
    };
    struct Entry {
        double bound;
        int level;
        uint32_t node;
        bool operator>(const Entry& o) const { return bound > o.bound || (bound == o.bound && node > o.node); }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const int top = summary.Levels() - 1;
    for (uint32_t n = 0; n < summary.NodeCount(top); ++n) open.push({bound(summary.At(top, n)), top, n});
    std::vector<double> values(size_t(kLeaf) * dimensionCount);
    const int dims = dimensionCount;
    double b = DBL_MAX;
    uint32_t bi = 0;
    bool found = false;
    while (!open.empty()) {
        const Entry e = open.top();
        open.pop();
        // A node whose bound passes the best holds no nearer sample, nor an equal one of a lower index
        // than a found one unless its bound equals the best.
        if (e.bound > b || e.bound == DBL_MAX) break;
        if (e.level > 0) {
            const uint32_t first = e.node * MinMaxSummary::kFanOut;
            const uint32_t end = std::min<uint32_t>(first + MinMaxSummary::kFanOut, summary.NodeCount(e.level - 1));
            for (uint32_t c = first; c < end; ++c) {
                const double cb = bound(summary.At(e.level - 1, c));
                if (cb <= b && cb != DBL_MAX) open.push({cb, e.level - 1, c});
            }
            continue;
        }
        const uint32_t base = e.node * kLeaf, n = std::min(kLeaf, sampleCount - base);
        if (ReadUncached(base, n, values.data()) != kOk) return kPageReadFailed;
        for (uint32_t i = 0; i < n; ++i) {
            const double* p = values.data() + size_t(i) * dims;
            double dx = p[0] - x, dy = p[1] - y;
            if (scale != 0) dy /= scale;
            const double dist = dx * dx + dy * dy;
            if (dist < b || (dist == b && found && base + i < bi)) {
                b = dist;
                bi = base + i;
                found = true;
            }
        }
    }
    // No finite distance at all: the scan's answer, the first sample.
    *best = b;
    *bestIndex = found ? bi : 0;
    return kOk;
}
