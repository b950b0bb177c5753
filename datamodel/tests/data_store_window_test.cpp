// The window a display redraws: the summary tree kept in step with every edit, the per-column walk
// of never-decreasing X, and the sample-by-sample rule otherwise, each against a plain recomputation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <limits>
#include <cmath>
#include <random>
#include <vector>

#include "datamodel/manager/DataModelHost.h"
#include "datamodel/store/ChunkedArray.h"
#include "datamodel/store/DataStore.h"

namespace {

SampleRecord WindowSample(double x, double y) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = x;
    s.values[1] = y;
    return s;
}

class QuietHost : public DataModelHost {
public:
    void ShowError(const WString&, bool) override {}
};

struct Passed {
    uint32_t index;
    double x, y;
    bool operator==(const Passed& o) const {
        return index == o.index && (x == o.x || (std::isnan(x) && std::isnan(o.x))) &&
               (y == o.y || (std::isnan(y) && std::isnan(o.y)));
    }
};

std::vector<Passed> Window(DataStore& s, double x0, double x1, double xs, double y0, double y1, double ys) {
    std::vector<Passed> out;
    auto sink = [](void* c, const uint32_t* at, const double* v, uint32_t n, int32_t dims) {
        for (uint32_t k = 0; k < n; ++k, v += dims)
            static_cast<std::vector<Passed>*>(c)->push_back({at[k], v[0], dims > 1 ? v[1] : 0.0});
    };
    EXPECT_EQ(s.ResendWindow(x0, x1, xs, y0, y1, ys, sink, &out), 0);
    return out;
}

std::vector<std::pair<double, double>> All(DataStore& s) {
    std::vector<std::pair<double, double>> v;
    SampleRecord r{};
    for (uint32_t i = 0; i < s.GetSampleCount(); ++i) {
        EXPECT_EQ(s.GetSample(i, &r), 0);
        v.push_back({r.values[0], r.values[1]});
    }
    return v;
}

// The display services' rule, sample by sample.
std::vector<Passed> GreedyReference(const std::vector<std::pair<double, double>>& v, double x0, double x1, double xs,
                                    double y0, double y1, double ys) {
    std::vector<Passed> out;
    bool passed = false, prevInside = false, prevPassedInside = false, havePrev = false;
    double lx = 0, ly = 0;
    for (uint32_t i = 0; i < v.size(); ++i) {
        const auto [x, y] = v[i];
        const bool inside = x0 <= x && x <= x1 && y0 <= y && y <= y1;
        if (inside) {
            if (passed && std::fabs(x - lx) < xs && std::fabs(y - ly) < ys) {
                prevPassedInside = false;
            } else {
                if (havePrev && !prevInside) out.push_back({i - 1, v[i - 1].first, v[i - 1].second});
                out.push_back({i, x, y});
                passed = true;
                lx = x, ly = y;
                prevPassedInside = true;
            }
        } else {
            if (prevInside && prevPassedInside && passed) out.push_back({i, x, y});
            prevPassedInside = false;
        }
        prevInside = inside;
        havePrev = true;
    }
    return out;
}

// Per column of one step: first, lowest, highest, last by index, and the neighbours of the X window.
std::vector<Passed> ColumnReference(const std::vector<std::pair<double, double>>& v, double x0, double x1, double xs) {
    std::vector<uint32_t> picks;
    uint32_t i = 0;
    while (i < v.size() && v[i].first < x0) ++i;
    if (i > 0 && i < v.size() && v[i].first <= x1) picks.push_back(i - 1);
    while (i < v.size() && v[i].first <= x1) {
        const double c = std::floor((v[i].first - x0) / xs);
        uint32_t e = i, lo = i, hi = i;
        while (e < v.size() && v[e].first <= x1 && std::floor((v[e].first - x0) / xs) == c) {
            if (v[e].second < v[lo].second) lo = e;
            if (v[e].second > v[hi].second) hi = e;
            ++e;
        }
        for (uint32_t k : {i, std::min(lo, hi), std::max(lo, hi), e - 1})
            if (picks.empty() || k > picks.back()) picks.push_back(k);
        i = e;
        if (i < v.size() && v[i].first > x1) picks.push_back(i);
    }
    std::vector<Passed> out;
    for (uint32_t k : picks) out.push_back({k, v[k].first, v[k].second});
    return out;
}

MinMaxSummary Recomputed(DataStore& s) {
    MinMaxSummary m;
    for (auto [x, y] : All(s)) m.Append(x, y);
    return m;
}

class DataStoreWindow : public ::testing::Test {
protected:
    void SetUp() override { SetDataModelHost(&host); }
    void TearDown() override { SetDataModelHost(nullptr); }
    QuietHost host;
};

TEST_F(DataStoreWindow, GreedyModeEqualsTheRuleAcrossPagesAndEdits) {
    DataStore s(1, 2);
    ASSERT_EQ(s.Open(true, nullptr), 0);
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0, 0.05);
    std::uniform_real_distribution<double> u(0, 1);
    // A random walk in X and Y with jumps: X goes back and forth, blocks cluster.
    double x = 0, y = 0;
    for (int i = 0; i < 20000; ++i) {
        x += step(rng);
        y += step(rng);
        if (u(rng) < 0.002) x = u(rng) * 20 - 10, y = u(rng) * 20 - 10;
        SampleRecord r = WindowSample(x, y);
        ASSERT_EQ(s.AppendSample(&r), 0);
    }
    ASSERT_GT(s.GetSampleCount(), 2 * s.GetSamplesPerPage());
    // The walk reads leaves where the page file lies mapped, without a copy, as well as from the cache.
    EXPECT_NE(s.MappedSamples(0, 1024), nullptr);
    EXPECT_EQ(s.MappedSamples(s.GetSampleCount() - 1, 1), nullptr) << "the last sample is in the write page";
    struct Edit {
        const char* name;
        std::function<void(DataStore&)> apply;
    };
    const std::vector<Edit> edits = {
        {"none", [](DataStore&) {}},
        {"insert",
         [](DataStore& d) {
             SampleRecord r = WindowSample(3, 3);
             ASSERT_EQ(d.InsertDataPoints(700, 300, &r, 0), 0);
         }},
        {"delete", [](DataStore& d) { ASSERT_EQ(d.DeleteDataPoints(1500, 4100), 0); }},
        {"set",
         [](DataStore& d) {
             SampleRecord r = WindowSample(-1, 8);
             ASSERT_EQ(d.SetSample(9000, &r), 0);
         }},
        {"set-nan",
         [](DataStore& d) {
             SampleRecord r = WindowSample(2, NAN);
             ASSERT_EQ(d.SetSample(12000, &r), 0);
         }},
        {"offset",
         [](DataStore& d) {
             SampleRecord r = WindowSample(0.5, -0.25);
             ASSERT_EQ(d.AddOffsets(&r), 0);
         }},
        {"append",
         [](DataStore& d) {
             for (int i = 0; i < 700; ++i) {
                 SampleRecord r = WindowSample(i * 0.001, 1);
                 ASSERT_EQ(d.AppendSample(&r), 0);
             }
         }},
    };
    const double windows[][6] = {{-2, 2, 0.01, -2, 2, 0.01},
                                 {-2, 2, 0.2, -2, 2, 0.2},
                                 {-100, 100, 1, -100, 100, 1},
                                 // Every leaf inside, about as many samples passed as skipped.
                                 {-100, 100, 0.06, -100, 100, 0.06},
                                 {0, 1, 0.001, -DBL_MAX, DBL_MAX, 0.5},
                                 {50, 60, 0.1, 50, 60, 0.1}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        e.apply(s);
        EXPECT_TRUE(s.Summary() == Recomputed(s));
        const auto all = All(s);
        ASSERT_FALSE(s.WindowByColumns(-2, 2, 0.01));
        for (const auto& w : windows)
            EXPECT_EQ(Window(s, w[0], w[1], w[2], w[3], w[4], w[5]),
                      GreedyReference(all, w[0], w[1], w[2], w[3], w[4], w[5]))
                << w[0] << ".." << w[1] << " step " << w[2];
    }
}

// A store of three values per sample: the rule looks at the first two, and every value of a passed
// sample reaches the display, also where whole leaves are decided by the step alone.
TEST_F(DataStoreWindow, GreedyModePassesEveryValueOfAWiderSample) {
    DataStore s(1, 3);
    ASSERT_EQ(s.Open(true, nullptr), 0);
    std::mt19937 rng(3);
    std::normal_distribution<double> step(0, 0.05);
    std::vector<std::pair<double, double>> xy;
    std::vector<double> z;
    double x = 0, y = 0;
    for (int i = 0; i < 5000; ++i) {
        x += step(rng), y += step(rng);
        SampleRecord r{};
        r.valueCount = 3;
        r.values[0] = x, r.values[1] = y, r.values[2] = i * 0.5;
        ASSERT_EQ(s.AppendSample(&r), 0);
        xy.push_back({x, y});
        z.push_back(i * 0.5);
    }
    std::vector<std::pair<uint32_t, std::vector<double>>> got;
    auto sink = [](void* c, const uint32_t* at, const double* v, uint32_t n, int32_t dims) {
        for (uint32_t k = 0; k < n; ++k, v += dims)
            static_cast<decltype(got)*>(c)->push_back({at[k], std::vector<double>(v, v + dims)});
    };
    ASSERT_EQ(s.ResendWindow(-100, 100, 0.06, -100, 100, 0.06, sink, &got), 0);
    const auto want = GreedyReference(xy, -100, 100, 0.06, -100, 100, 0.06);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        const uint32_t i = want[k].index;
        ASSERT_EQ(got[k].first, i);
        EXPECT_EQ(got[k].second, (std::vector<double>{xy[i].first, xy[i].second, z[i]})) << "sample " << i;
    }
}

// The summary's chunked arrays read back what a vector would, across the first chunk (which grows) and
// the whole ones after it, and compare by content alone.
TEST(ChunkedArray, ReadsBackAsAVector) {
    ChunkedArray<uint32_t, 2> a, b;  // chunks of four
    std::vector<uint32_t> v;
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 17u}) {
        SCOPED_TRACE(n);
        a.clear(), v.clear();
        for (uint32_t i = 0; i < n; ++i) a.push_back(i * 7), v.push_back(i * 7);
        a.resize(n + 6, 99), v.resize(n + 6, 99);
        a[n + 2] = 5, v[n + 2] = 5;
        ASSERT_EQ(a.size(), v.size());
        for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(a[i], v[i]) << i;
        EXPECT_GE(a.capacity(), a.size());
    }
    for (uint32_t x : v) b.push_back(x);
    EXPECT_TRUE(a == b);
    b[3] = 0;
    EXPECT_FALSE(a == b);
    b.clear();
    EXPECT_TRUE(b.empty());
}

// Leaves folded a block at a time hold what folding one sample at a time gives: ties keep the earliest
// index, a zero keeps its first sign, values that are not finite stay out and are counted, and the
// extreme numbers themselves.
TEST(MinMaxSummaryBlocks, EqualSampleBySample) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<std::vector<std::pair<double, double>>> cases = {
        {{1, 2}, {3, 2}, {0, 5}, {3, 5}, {-1, 2}},
        {{0.0, -0.0}, {-0.0, 0.0}, {0.0, -0.0}},
        {{nan, 1}, {2, inf}, {-inf, -3}, {4, nan}, {1, -3}},
        {{nan, nan}, {inf, -inf}},
        {{DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX}, {DBL_MAX, -DBL_MAX}},
        {{DBL_MAX, DBL_MAX}, {DBL_MAX, DBL_MAX}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<double> packed;
        MinMaxSummary one, block;
        for (int copy = 0; copy < 700; ++copy)  // over a leaf's end
            for (auto [x, y] : cases[k]) {
                packed.push_back(x), packed.push_back(y);
                one.Append(x, y);
            }
        block.AppendBlock(packed.data(), packed.data() + 1, uint32_t(packed.size() / 2), 2);
        EXPECT_TRUE(one == block);
        for (uint32_t leaf = 0; leaf < one.LeafCount(); ++leaf) {
            EXPECT_EQ(std::signbit(one.Leaf(leaf).minY), std::signbit(block.Leaf(leaf).minY));
            EXPECT_EQ(std::signbit(one.Leaf(leaf).maxX), std::signbit(block.Leaf(leaf).maxX));
        }
    }
}

// Each block of the summary names its first sample holding the lowest and the highest finite Y, through
// appends in uneven pieces, a leaf rebuilt while the last block is partly filled, and appends after it.
TEST(MinMaxSummaryBlocks, NameTheFirstExtremesOfTheirSamples) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(5);
    std::vector<double> v;  // packed X, Y
    auto add = [&](MinMaxSummary& m, uint32_t n, const std::function<double()>& y) {
        const size_t from = v.size();
        for (uint32_t k = 0; k < n; ++k) v.push_back(double(v.size() / 2)), v.push_back(y());
        m.AppendBlock(v.data() + from, v.data() + from + 1, n, 2);
    };
    auto tiesAndOdd = [&] {
        const uint32_t r = rng() % 100;
        return r == 0 ? nan : r == 1 ? -inf : r == 2 ? DBL_MAX : double(r % 4);
    };
    auto check = [&](const MinMaxSummary& m) {
        const uint32_t count = uint32_t(v.size() / 2), kB = MinMaxSummary::kBlockSamples;
        for (uint32_t b = 0; b * kB < count; ++b) {
            uint32_t lo = b * kB, hi = b * kB;  // a scan with strict comparisons from an empty node
            double low = DBL_MAX, high = -DBL_MAX;
            for (uint32_t i = b * kB; i < std::min(count, b * kB + kB); ++i) {
                const double y = v[2 * size_t(i) + 1];
                if (!std::isfinite(y)) continue;
                if (y < low) low = y, lo = i;
                if (y > high) high = y, hi = i;
            }
            ASSERT_EQ(m.BlockLowAt(b), lo) << "block " << b;
            ASSERT_EQ(m.BlockHighAt(b), hi) << "block " << b;
        }
    };
    MinMaxSummary m;
    for (uint32_t n : {1u, 63u, 100u, 7u, 1024u, 900u, 17u}) add(m, n, tiesAndOdd);  // 2112: 33 whole blocks
    check(m);
    add(m, 13, [] { return 1.0; });
    // Leaf 0 anew with values beyond the last block's; the appends after still find the last block's own
    // extremes.
    for (uint32_t i = 0; i < MinMaxSummary::kLeafSamples; ++i) v[2 * size_t(i) + 1] = double(i % 11) - 5;
    m.RebuildLeaf(0, v.data(), MinMaxSummary::kLeafSamples, 2);
    add(m, 3, [] { return 0.0; });
    add(m, 3, [] { return 2.0; });
    check(m);
    add(m, 300, tiesAndOdd);
    check(m);
    MinMaxSummary fresh;
    fresh.AppendBlock(v.data(), v.data() + 1, uint32_t(v.size() / 2), 2);
    EXPECT_TRUE(m == fresh);
}

TEST_F(DataStoreWindow, ColumnModeGivesTheExtremesOfEveryColumnAndTheNeighbours) {
    DataStore s(1, 2);
    ASSERT_EQ(s.Open(true, nullptr), 0);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.1);
    for (int i = 0; i < 50000; ++i) {
        SampleRecord r = WindowSample(i / 48000.0, std::sin(2 * M_PI * 1000 * i / 48000.0) + noise(rng));
        ASSERT_EQ(s.AppendSample(&r), 0);
    }
    auto check = [&](double x0, double x1, double xs) {
        ASSERT_TRUE(s.WindowByColumns(x0, x1, xs));
        EXPECT_EQ(Window(s, x0, x1, xs, -0.5, 0.5, 0.001), ColumnReference(All(s), x0, x1, xs))
            << x0 << ".." << x1 << " step " << xs;
    };
    check(0, 50000 / 48000.0, 50000 / 48000.0 / 800);  // whole: many leaves per column
    check(0.2, 0.3, 0.1 / 700);                        // a part: neighbours on both sides
    check(0.5, 0.5005, 0.0005 / 800);                  // fewer samples than columns
    check(-1, 0.001, 1.001 / 500);                     // from before the first sample
    check(1.0, 3.0, 2.0 / 600);                        // past the last sample
    // Edits keep the summary exact and the columns right.
    SampleRecord r = WindowSample(0.25, 5);
    ASSERT_EQ(s.SetSample(12000, &r), 0);
    EXPECT_TRUE(s.Summary() == Recomputed(s));
    check(0.2, 0.3, 0.1 / 700);
    ASSERT_EQ(s.DeleteDataPoints(100, 3000), 0);
    EXPECT_TRUE(s.Summary() == Recomputed(s));
    check(0, 1, 1.0 / 800);
    SampleRecord offsets = WindowSample(1, -1);
    ASSERT_EQ(s.AddOffsets(&offsets), 0);
    EXPECT_TRUE(s.Summary() == Recomputed(s));
    check(1.0, 2.0, 1.0 / 800);
    // A value that is not a number leaves the columns to the sample-by-sample rule.
    SampleRecord bad = WindowSample(1.5, NAN);
    ASSERT_EQ(s.SetSample(30000, &bad), 0);
    EXPECT_FALSE(s.WindowByColumns(1.0, 2.0, 1.0 / 800));
}

// The same windows drawn again and again while the run grows and is edited: each drawing equals the
// columns of the samples as they are then (a window drawn before keeps its walk only while it holds).
TEST_F(DataStoreWindow, ColumnModeRedrawsFollowAppendsAndEdits) {
    DataStore s(1, 2);
    ASSERT_EQ(s.Open(true, nullptr), 0);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.1);
    uint32_t n = 0;
    double shift = 0;  // the offsets added to X so far: appends go on from the last sample
    auto append = [&](uint32_t count) {
        for (uint32_t k = 0; k < count; ++k, ++n) {
            SampleRecord r = WindowSample(n / 1000.0 + shift, std::sin(n * 0.01) + noise(rng));
            ASSERT_EQ(s.AppendSample(&r), 0);
        }
    };
    // More windows than the store keeps walks of: whole, a part, one the run grows into, one ending in
    // the middle of a column, and one past the end.
    const double windows[][3] = {{0, 40, 40.0 / 800}, {2, 3, 1.0 / 700},   {0, 30, 30.0 / 400},
                                 {5, 7.0003, 0.01},   {38, 39, 1.0 / 500}, {0, 40, 40.0 / 800}};
    auto drawAll = [&](const char* after) {
        for (const auto& w : windows) {
            if (!s.WindowByColumns(w[0], w[1], w[2])) continue;
            for (int again = 0; again < 2; ++again)
                ASSERT_EQ(Window(s, w[0], w[1], w[2], -2, 2, 0.001), ColumnReference(All(s), w[0], w[1], w[2]))
                    << after << ": " << w[0] << ".." << w[1];
        }
    };
    append(5000);
    drawAll("the first samples");
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"one sample appended", [&] { append(1); }},
        {"a column's worth appended", [&] { append(37); }},
        {"pages appended", [&] { append(9000); }},
        {"a sample changed",
         [&] {
             SampleRecord r = WindowSample(2.5, 7);
             ASSERT_EQ(s.SetSample(2500, &r), 0);
         }},
        {"samples deleted", [&] { ASSERT_EQ(s.DeleteDataPoints(100, 900), 0); }},
        {"offsets added",
         [&] {
             SampleRecord o = WindowSample(0.5, -0.25);
             ASSERT_EQ(s.AddOffsets(&o), 0);
             shift += 0.5;
         }},
        {"into the window past the end", [&] { append(25000); }},
    };
    for (const Step& step : steps) {
        step.act();
        drawAll(step.name);
    }
}

TEST_F(DataStoreWindow, SummaryStaysSmall) {
    DataStore s(1, 2);
    ASSERT_EQ(s.Open(true, nullptr), 0);
    for (int i = 0; i < 1 << 20; ++i) {
        SampleRecord r = WindowSample(i, i % 7);
        ASSERT_EQ(s.AppendSample(&r), 0);
    }
    // Under 10 MB per 10^8 samples, growth included.
    EXPECT_LT(s.Summary().MemoryBytes(), size_t(1 << 20) / 10);
    EXPECT_EQ(s.Summary().Leaf(0).minYAt, 0u);
    EXPECT_EQ(s.Summary().Leaf(0).maxYAt, 6u);
}

// The nearest sample through the summary is the one the scan of every sample finds: the lowest index
// among equal distances, samples that are not finite never nearest, any sign of scale, scale 0.
TEST_F(DataStoreWindow, NearestThroughTheSummaryEqualsTheScan) {
    DataStore s(1, 2);
    ASSERT_EQ(s.Open(true, nullptr), 0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::pair<double, double>> v;
    for (int i = 0; i < 9000; ++i) {
        // A noisy loop in X against Y, with repeated points (ties) and a few values that are not finite.
        double x = std::cos(i * 0.01) + 0.05 * u(rng), y = std::sin(i * 0.013) + 0.05 * u(rng);
        if (i % 500 == 7) x = v[size_t(i) - 3].first, y = v[size_t(i) - 3].second;
        if (i % 997 == 5) y = NAN;
        if (i % 1499 == 9) x = INFINITY;
        SampleRecord r = WindowSample(x, y);
        ASSERT_EQ(s.AppendSample(&r), 0);
        v.push_back({x, y});
    }
    auto scan = [&](double px, double py, double scale) {
        double best = DBL_MAX;
        int at = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            double dx = v[i].first - px, dy = v[i].second - py;
            if (scale != 0) dy /= scale;
            const double d = dx * dx + dy * dy;
            if (d < best) best = d, at = int(i);
        }
        return at;
    };
    for (double scale : {1.0, -0.3, 0.0, 7.0}) {
        for (int k = 0; k < 60; ++k) {
            // Every tenth query sits on a sample that is repeated 3 samples later.
            const size_t on = size_t(k / 10) * 500 + 4;
            const double px = k % 10 == 0 ? v[on].first : 1.5 * u(rng);
            const double py = k % 10 == 0 ? v[on].second : 1.5 * u(rng);
            SampleRecord p = WindowSample(px, py), out{};
            int at = -1;
            ASSERT_EQ(s.FindNearest(&p, scale, &out, &at), 0);
            EXPECT_EQ(at, scan(px, py, scale)) << px << " " << py << " " << scale;
        }
    }
}

}  // namespace
