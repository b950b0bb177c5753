#include "datamodel/store/DataStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/manager/DataModelHost.h"
#include "platform/file.h"
#include "testsupport/FaultLoop.h"
#include "testsupport/Golden.h"
#include "testsupport/OstroRunRecord.h"
#include "platform/path.h"
#include "testsupport/TempFolder.h"

namespace {

SampleRecord S2(double t, double y) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = t;
    s.values[1] = y;
    return s;
}

// Remembers the error texts the store shows.
class RecordingHost : public DataModelHost {
public:
    void ShowError(const WString& text, bool) override { errors.push_back(text.ToUtf8()); }
    bool IsLoading() override { return loading; }
    std::vector<std::string> errors;
    bool loading = false;
};

class DataStoreTest : public ::testing::Test {
protected:
    void SetUp() override { SetDataModelHost(&host); }
    void TearDown() override {
        platform::InjectFault(0);
        SetDataModelHost(nullptr);
    }
    std::unique_ptr<DataStore> Make(int dims = 2, uint32_t run = 1) {
        auto s = std::make_unique<DataStore>(run, dims);
        EXPECT_EQ(s->Open(true, nullptr), 0);
        return s;
    }
    // Fills a two-dimensional store with (i, 10 i) for i in [0, n).
    static void Fill(DataStore& s, uint32_t n, uint32_t from = 0) {
        for (uint32_t i = from; i < from + n; ++i) {
            SampleRecord r = S2(i, 10.0 * i);
            ASSERT_EQ(s.AppendSample(&r), 0);
        }
    }
    static std::vector<double> Firsts(DataStore& s) {
        std::vector<double> v;
        SampleRecord r{};
        for (uint32_t i = 0; i < s.GetSampleCount(); ++i) {
            EXPECT_EQ(s.GetSample(i, &r), 0) << i;
            v.push_back(r.values[0]);
        }
        return v;
    }
    RecordingHost host;
};

TEST_F(DataStoreTest, PageGeometryAndFirstFlush) {
    auto s = Make();
    EXPECT_EQ(DataStore::GetSystemPageSize(), 4096u);
    EXPECT_EQ(s->GetSamplesPerPage(), 1024u);
    EXPECT_EQ(s->GetValuesPerPage(), 2048u);
    EXPECT_EQ(s->GetBytesPerPage(), 16384u);
    Fill(*s, 1023);
    EXPECT_EQ(s->GetPageFileSize(), 0);
    Fill(*s, 1, 1023);  // the 1024th sample writes the first page
    EXPECT_EQ(s->GetPageFileSize(), 16384);
    SampleRecord r{};
    EXPECT_FALSE(s->IsInReadPage(0));
    ASSERT_EQ(s->GetSample(0, &r), 0);
    EXPECT_TRUE(s->IsInReadPage(0));
    EXPECT_EQ(r.valueCount, 2);
    EXPECT_EQ(r.values[1], 0.0);

    // Other dimension counts divide the page in whole samples.
    auto three = Make(3);
    EXPECT_EQ(three->GetSamplesPerPage(), 682u);
    EXPECT_EQ(three->GetBytesPerPage(), 682u * 3 * 8);
}

TEST_F(DataStoreTest, RefusesWrongValueCountAndReadsPastEnd) {
    auto s = Make();
    Fill(*s, 3);
    SampleRecord bad{};
    bad.valueCount = 3;
    EXPECT_EQ(s->AppendSample(&bad), DataStore::kWrongValueCount);
    EXPECT_EQ(s->GetSampleCount(), 3u);
    DataStatistics st{};
    s->GetStatistics(0, false, &st);
    EXPECT_EQ(st.count, 3u);
    EXPECT_EQ(st.maximum, 2.0);

    SampleRecord r{};
    int32_t extra[2] = {7, 7};
    EXPECT_EQ(s->GetSample(3, &r), DataStore::kIndexBeyondEnd);
    EXPECT_EQ(s->GetSample(2, &r, extra), 0);
    EXPECT_EQ(extra[0], 7);
    EXPECT_EQ(extra[1], 0);

    auto empty = Make();
    uint32_t idx = 0;
    int iidx = 0;
    double out = 0;
    SampleRecord p = S2(0, 0);
    EXPECT_EQ(empty->FindByValue(0, 1.0, &r, &idx, 0), DataStore::kEmpty);
    EXPECT_EQ(empty->FindNearest(&p, 1.0, &r, &iidx), DataStore::kEmpty);
    EXPECT_EQ(empty->Interpolate(0, 1.0, 1, &out, nullptr), DataStore::kEmpty);
}

// Random edits against a plain vector: the paged store must always read back the same sequence.
TEST_F(DataStoreTest, EditsMatchAReferenceModel) {
    auto s = Make();
    std::vector<double> model;
    std::mt19937 rng(7);
    double next = 0;
    auto append = [&](int n) {
        for (int i = 0; i < n; ++i) {
            SampleRecord r = S2(next, -next);
            ASSERT_EQ(s->AppendSample(&r), 0);
            model.push_back(next++);
        }
    };
    append(3000);
    for (int step = 0; step < 60; ++step) {
        const uint32_t count = static_cast<uint32_t>(model.size());
        switch (rng() % 4) {
            case 0: append(static_cast<int>(rng() % 1500)); break;
            case 1: {  // insert copies behind a random sample
                if (count == 0) break;
                uint32_t at = rng() % count, n = 1 + rng() % 900;
                SampleRecord r = S2(next, -next);
                ASSERT_EQ(s->InsertDataPoints(at, n, &r, 0), 0);
                if (at >= count - 1)
                    model.insert(model.end(), n, next);
                else
                    model.insert(model.begin() + at + 1, n, next);
                ++next;
                break;
            }
            case 2: {  // delete a random range
                if (count == 0) break;
                uint32_t a = rng() % count, b = a + rng() % 2000;
                ASSERT_EQ(s->DeleteDataPoints(a, b), 0);
                model.erase(model.begin() + a, model.begin() + std::min<size_t>(b + 1, model.size()));
                break;
            }
            case 3: {  // overwrite one sample
                if (count == 0) break;
                uint32_t i = rng() % count;
                SampleRecord r = S2(next, -next);
                ASSERT_EQ(s->SetSample(i, &r), 0);
                model[i] = next++;
                break;
            }
        }
        ASSERT_EQ(s->GetSampleCount(), model.size()) << "step " << step;
        ASSERT_EQ(s->GetPageFileSize(), static_cast<int64_t>(model.size() / 1024 * 16384)) << "step " << step;
    }
    EXPECT_EQ(Firsts(*s), model);
    SampleRecord r{};
    for (uint32_t i = 0; i < model.size(); i += 97) {
        ASSERT_EQ(s->GetSample(i, &r), 0);
        EXPECT_EQ(r.values[1], -r.values[0]);
    }
}

TEST_F(DataStoreTest, DeleteToExactPageMultipleThenAppend) {
    auto s = Make();
    Fill(*s, 2500);
    // Leaves 2048 samples: two full pages, and the next append starts page 2.
    ASSERT_EQ(s->DeleteDataPoints(100, 551), 0);
    EXPECT_EQ(s->GetSampleCount(), 2048u);
    EXPECT_EQ(s->GetPageFileSize(), 2 * 16384);
    Fill(*s, 5, 9000);
    SampleRecord r{};
    ASSERT_EQ(s->GetSample(0, &r), 0);
    EXPECT_EQ(r.values[0], 0.0);
    ASSERT_EQ(s->GetSample(100, &r), 0);
    EXPECT_EQ(r.values[0], 552.0);
    ASSERT_EQ(s->GetSample(2048, &r), 0);
    EXPECT_EQ(r.values[0], 9000.0);
    EXPECT_EQ(s->GetSampleCount(), 2053u);
}

TEST_F(DataStoreTest, DeleteAllResetsAndTruncates) {
    auto s = Make();
    Fill(*s, 3000);
    ASSERT_EQ(s->DeleteDataPoints(0, 99999), 0);
    EXPECT_EQ(s->GetSampleCount(), 0u);
    EXPECT_EQ(s->GetPageFileSize(), 0);
    Fill(*s, 2);
    EXPECT_EQ(Firsts(*s), (std::vector<double>{0, 1}));
    // Nothing happens for an inverted range or on an empty store.
    EXPECT_EQ(s->DeleteDataPoints(1, 0), 0);
    EXPECT_EQ(s->GetSampleCount(), 2u);
}

TEST_F(DataStoreTest, InsertVariants) {
    auto s = Make();
    Fill(*s, 10);
    SampleRecord c = S2(-1, -1);
    // At or beyond the last index: appended.
    ASSERT_EQ(s->InsertDataPoints(50, 2, &c, 0), 0);
    EXPECT_EQ(Firsts(*s), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}));
    // Inside the write page: behind the sample at.
    ASSERT_EQ(s->InsertDataPoints(1, 1, &c, 0), 0);
    EXPECT_EQ(Firsts(*s)[2], -1);
    // Option bit 0 puts the copies at index 0.
    SampleRecord z = S2(-5, 0);
    ASSERT_EQ(s->InsertDataPoints(3, 1, &z, 1), 0);
    EXPECT_EQ(Firsts(*s)[0], -5);
    EXPECT_EQ(s->GetSampleCount(), 14u);
    // A wrong value count changes nothing.
    SampleRecord bad{};
    bad.valueCount = 1;
    EXPECT_EQ(s->InsertDataPoints(3, 1, &bad, 0), -1);
    EXPECT_EQ(s->GetSampleCount(), 14u);
}

TEST_F(DataStoreTest, StatisticsAreaAndNotANumber) {
    auto s = Make();
    // y = 2 on [0, 4]: area 8; a NaN value stays out of the totals and counts as 0 in the area.
    for (int i = 0; i <= 4; ++i) {
        SampleRecord r = S2(i, 2.0);
        ASSERT_EQ(s->AppendSample(&r), 0);
    }
    DataStatistics st{};
    s->GetStatistics(1, false, &st);
    EXPECT_EQ(st.count, 5u);
    EXPECT_DOUBLE_EQ(st.mean, 2.0);
    EXPECT_DOUBLE_EQ(st.standardDeviation, 0.0);
    EXPECT_DOUBLE_EQ(st.area, 8.0);
    s->GetStatistics(0, false, &st);
    EXPECT_DOUBLE_EQ(st.standardDeviation, std::sqrt(2.5));
    EXPECT_EQ(st.minimum, 0.0);
    EXPECT_EQ(st.maximum, 4.0);

    SampleRecord n = S2(5, NAN);
    ASSERT_EQ(s->AppendSample(&n), 0);
    s->GetStatistics(1, false, &st);
    EXPECT_EQ(st.maximum, 2.0);
    EXPECT_DOUBLE_EQ(st.area, 9.0);  // (2 + 0) / 2 over the last second
    // The full recomputation agrees with the running totals.
    DataStatistics again{};
    s->ApplySelection(false);
    s->GetStatistics(1, false, &again);
    EXPECT_EQ(again.maximum, st.maximum);
    EXPECT_DOUBLE_EQ(again.area, st.area);
    EXPECT_DOUBLE_EQ(again.mean, st.mean);

    s->GetStatistics(2, false, &st);  // beyond the dimensions
    EXPECT_EQ(st.count, 0u);
}

// A dimension's statistics are of the values it has: a sample holding no number there is in no count, mean,
// deviation or extreme of it, whether the totals were kept as the samples came, recomputed, changed by an edit
// or taken over a selection; a dimension without any value has a count of 0 and zeros.
TEST_F(DataStoreTest, StatisticsAreOfTheValuesEachDimensionHas) {
    const double none = NAN;
    // (6, -), (7, 3.5), (8, 5), (-, 4.25), and a third dimension (when there is one) that holds nothing.
    const double rows[4][3] = {{6, none, none}, {7, 3.5, none}, {8, 5, none}, {none, 4.25, none}};
    struct Expected {
        uint32_t count;
        double minimum, maximum, mean, deviation;
    };
    const Expected kX{3, 6, 8, 7, 1}, kY{3, 3.5, 5, 4.25, 0.75}, kBlank{0, 0, 0, 0, 0};
    auto check = [](DataStore& s, int d, bool selection, const Expected& e) {
        SCOPED_TRACE(testing::Message() << "dimension " << d << (selection ? ", selected" : ""));
        DataStatistics st{};
        s.GetStatistics(d, selection, &st);
        EXPECT_EQ(st.count, e.count);
        EXPECT_DOUBLE_EQ(st.minimum, e.minimum);
        EXPECT_DOUBLE_EQ(st.maximum, e.maximum);
        EXPECT_DOUBLE_EQ(st.mean, e.mean);
        EXPECT_NEAR(st.standardDeviation, e.deviation, 1e-12);
    };
    for (int dims : {2, 3}) {
        SCOPED_TRACE(testing::Message() << dims << " dimensions");
        auto s = Make(dims);
        for (const auto& row : rows) {
            SampleRecord r{};
            r.valueCount = dims;
            std::copy(row, row + dims, r.values);
            ASSERT_EQ(s->AppendSample(&r), 0);
        }
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass == 0 ? "kept as the samples came" : pass == 1 ? "recomputed" : "a selection of all");
            if (pass == 1) s->ApplySelection(false);
            if (pass == 2) s->SetSelection(0, 3);
            check(*s, 0, pass == 2, kX);
            check(*s, 1, pass == 2, kY);
            if (dims == 3) check(*s, 2, pass == 2, kBlank);
        }
    }
    // Edits: the empty cell of Y filled, then a value of X emptied.
    auto s = Make(2);
    for (const auto& row : rows) {
        SampleRecord r = S2(row[0], row[1]);
        ASSERT_EQ(s->AppendSample(&r), 0);
    }
    SampleRecord filled = S2(6, 2);
    ASSERT_EQ(s->SetSample(0, &filled), 0);
    check(*s, 1, false,
          {4, 2, 5, 3.6875, std::sqrt((1.6875 * 1.6875 + 0.1875 * 0.1875 + 1.3125 * 1.3125 + 0.5625 * 0.5625) / 3)});
    SampleRecord emptied = S2(none, 3.5);
    ASSERT_EQ(s->SetSample(1, &emptied), 0);
    check(*s, 0, false, {2, 6, 8, 7, std::sqrt(2.0)});
}

TEST_F(DataStoreTest, SelectionsAndTheirStatistics) {
    auto s = Make();
    Fill(*s, 2000);
    SampleRecord lo = S2(-INFINITY, 100), hi = S2(INFINITY, 100);
    s->SelectByValue(&lo, &hi);  // low equal to high: no selection
    EXPECT_FALSE(s->GetSelection(nullptr, nullptr, nullptr, nullptr));
    s->SetSelection(5, 3);
    EXPECT_FALSE(s->GetSelection(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(s->GetCount(), 2000u);

    // Box over y in [100, 200]: samples 10..20, across no page boundary.
    lo = S2(-INFINITY, 100);
    hi = S2(INFINITY, 200);
    s->SelectByValue(&lo, &hi);
    uint32_t first = 0, last = 0;
    ASSERT_TRUE(s->GetSelection(nullptr, nullptr, &first, &last));
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 20u);
    EXPECT_EQ(s->GetCount(), 11u);
    DataStatistics st{};
    s->GetStatistics(1, true, &st);
    EXPECT_EQ(st.count, 11u);
    EXPECT_DOUBLE_EQ(st.mean, 150.0);
    SampleRecord r{};
    ASSERT_EQ(s->NextSelectedSample(0, &r), 0);
    EXPECT_EQ(r.values[0], 10.0);
    ASSERT_EQ(s->NextSelectedSample(1, &r), 0);
    EXPECT_EQ(r.values[0], 11.0);

    // A box beyond the data clears the selection.
    lo = S2(-INFINITY, 1e9);
    hi = S2(INFINITY, 2e9);
    s->SelectByValue(&lo, &hi);
    EXPECT_FALSE(s->GetSelection(nullptr, nullptr, nullptr, nullptr));

    // Index range across the first page boundary; the box becomes its minimum and maximum.
    s->SetSelection(1000, 1100);
    SampleRecord bl{}, bh{};
    ASSERT_TRUE(s->GetSelection(&bl, &bh, nullptr, nullptr));
    EXPECT_EQ(bl.values[0], 1000.0);
    EXPECT_EQ(bh.values[1], 11000.0);
    ASSERT_EQ(s->DeleteCurrentSelection(), 0);
    EXPECT_EQ(s->GetSampleCount(), 1899u);
    EXPECT_FALSE(s->GetSelection(nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(s->GetSample(1000, &r), 0);
    EXPECT_EQ(r.values[0], 1101.0);

    // Box deletion keeps samples outside the box and those with values that are not finite.
    SampleRecord inf = S2(1500, INFINITY);
    ASSERT_EQ(s->SetSample(5, &inf), 0);
    lo = S2(-INFINITY, -1);
    hi = S2(INFINITY, 50000);
    s->SelectByValue(&lo, &hi);
    ASSERT_EQ(s->DeleteCurrentSelection(), 0);
    ASSERT_EQ(s->GetSampleCount(), 1u);
    ASSERT_EQ(s->GetSample(0, &r), 0);
    EXPECT_EQ(r.values[0], 1500.0);
}

// An entered row with an empty cell (NaN): a range of rows (a Table's selection) takes it whole; a box (drawn
// on a graph) takes only rows whose point lies in it, so an empty cell in a dimension the box bounds leaves
// the row out, and only a dimension the box leaves open lets one by. Testing a row, copying (the selected
// samples one by one) and deleting take the same rows.
TEST_F(DataStoreTest, ARowWithAnEmptyCellIsSelectedWholeByARangeAndOnlyWhereItsPointLiesByABox) {
    const double nan = NAN;
    const std::vector<SampleRecord> rows = {S2(5, 1), S2(6, nan), S2(7, 3.5), S2(nan, 4.25), S2(9, 9)};
    const struct {
        const char* what;
        bool box;
        SampleRecord low, high;        // the box
        uint32_t first, last;          // the range
        std::vector<double> selected;  // the second values of the selected rows (NaN compared as text)
    } cases[] = {
        {"range over the empty cells", false, {}, {}, 1, 3, {nan, 3.5, 4.25}},
        {"box around the drawn points", true, S2(4, 0), S2(8, 5), 0, 0, {1, 3.5}},
        {"box over an empty cell's other value", true, S2(5.5, 2), S2(8, 5), 0, 0, {3.5}},
        {"box cutting at the largest numbers", true, S2(-DBL_MAX, -DBL_MAX), S2(6.5, DBL_MAX), 0, 0, {1}},
        {"box open in y", true, S2(5.5, -INFINITY), S2(6.5, INFINITY), 0, 0, {nan}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Make();
        for (SampleRecord r : rows) ASSERT_EQ(s->AppendSample(&r), 0);
        if (c.box) {
            SampleRecord lo = c.low, hi = c.high;
            s->SelectByValue(&lo, &hi);
        } else {
            s->SetSelection(c.first, c.last);
        }
        auto text = [](double v) { return std::isnan(v) ? std::string("nan") : std::to_string(v); };
        std::vector<std::string> want, tested, walked;
        for (double v : c.selected) want.push_back(text(v));
        SampleRecord r{};
        for (uint32_t i = 0; i < s->GetSampleCount(); ++i)
            if (s->IsSelected(i) && s->GetSample(i, &r) == 0) tested.push_back(text(r.values[1]));
        for (int i = 0; s->NextSelectedSample(i, &r) == 0; ++i) walked.push_back(text(r.values[1]));
        EXPECT_EQ(tested, want);
        EXPECT_EQ(walked, want);
        ASSERT_EQ(s->DeleteCurrentSelection(), 0);
        EXPECT_EQ(s->GetSampleCount(), rows.size() - want.size());
    }
}

TEST_F(DataStoreTest, SearchingAndInterpolation) {
    auto s = Make();
    Fill(*s, 3000);  // (i, 10 i)
    SampleRecord r{};
    uint32_t idx = 0;
    ASSERT_EQ(s->FindByValue(0, 1500.5, &r, &idx, 0), 0);  // equal distance: the later one
    EXPECT_EQ(idx, 1501u);
    ASSERT_EQ(s->FindByValue(0, -7, &r, &idx, 0), 0);
    EXPECT_EQ(idx, 0u);
    ASSERT_EQ(s->FindByValue(1, 24.0, &r, &idx, 0), 0);
    EXPECT_EQ(idx, 2u);
    ASSERT_EQ(s->FindByValue(1, 25.0, &r, &idx, 0), 0);  // equal distance: the one above
    EXPECT_EQ(idx, 3u);
    ASSERT_EQ(s->FindByValue(1, 1e9, &r, &idx, 0), 0);
    EXPECT_EQ(idx, 2999u);

    int near = -1;
    SampleRecord p = S2(2000.2, 20000);
    ASSERT_EQ(s->FindNearest(&p, 10.0, &r, &near), 0);
    EXPECT_EQ(near, 2000);

    double v = 0;
    uint32_t pos = 0;
    ASSERT_EQ(s->Interpolate(0, 2500.25, 1, &v, &pos), 0);
    EXPECT_DOUBLE_EQ(v, 25002.5);
    EXPECT_EQ(pos, 2501u);
    // A remembered position behind x does not hide the answer.
    ASSERT_EQ(s->Interpolate(0, 10.5, 1, &v, &pos), 0);
    EXPECT_DOUBLE_EQ(v, 105.0);
    ASSERT_EQ(s->Interpolate(0, -2, 1, &v, nullptr), 0);  // extrapolated through samples 0 and 1
    EXPECT_DOUBLE_EQ(v, -20.0);
    EXPECT_EQ(s->Interpolate(0, 1e6, 1, &v, nullptr), -1);
    ASSERT_EQ(s->Interpolate(1, 55.0, 0, &v, nullptr), 0);
    EXPECT_DOUBLE_EQ(v, 5.5);
}

TEST_F(DataStoreTest, OffsetsAndDeleteBefore) {
    auto s = Make();
    Fill(*s, 2500);
    SampleRecord off = S2(-100, 1);
    ASSERT_EQ(s->AddOffsets(&off), 0);
    SampleRecord r{};
    ASSERT_EQ(s->GetSample(0, &r), 0);
    EXPECT_EQ(r.values[0], -100.0);
    EXPECT_EQ(r.values[1], 1.0);
    ASSERT_EQ(s->GetSample(2499, &r), 0);
    EXPECT_EQ(r.values[0], 2399.0);
    DataStatistics st{};
    s->GetStatistics(0, false, &st);
    EXPECT_EQ(st.minimum, -100.0);

    ASSERT_EQ(s->DeleteBefore(0.0), 0);  // sample with value 0 is kept
    ASSERT_EQ(s->GetSample(0, &r), 0);
    EXPECT_EQ(r.values[0], 0.0);
    ASSERT_EQ(s->DeleteBefore(9.6), 0);  // 10, the nearest, lies after 9.6 and stays
    ASSERT_EQ(s->GetSample(0, &r), 0);
    EXPECT_EQ(r.values[0], 10.0);
    ASSERT_EQ(s->DeleteBefore(-50.0), 0);  // nothing before it
    ASSERT_EQ(s->GetSample(0, &r), 0);
    EXPECT_EQ(r.values[0], 10.0);
    ASSERT_EQ(s->DeleteBefore(1e9), 0);  // everything before it
    EXPECT_EQ(s->GetSampleCount(), 0u);
}

// Full pages go to the page file kPagesPerWrite at a time. A write that fails leaves the sample counted
// in the full write page and every waiting page in memory; the next append writes them first and
// refuses its sample while they cannot be written, never writing past the page.
TEST_F(DataStoreTest, FailedPageWriteNeverOverrunsThePage) {
    constexpr uint32_t kBatch = DataStore::kPagesPerWrite * 1024;
    auto s = Make();
    Fill(*s, kBatch - 1);
    platform::InjectFault(1);  // the next page write finds the disk full
    SampleRecord r = S2(kBatch - 1, 10.0 * (kBatch - 1));
    EXPECT_EQ(s->AppendSample(&r), DataStore::kPageWriteFailed);
    EXPECT_EQ(s->GetSampleCount(), kBatch);
    EXPECT_EQ(s->GetPageFileSize(), (DataStore::kPagesPerWrite - 1) * 16384);  // the waiting pages only

    platform::InjectFault(1);  // the next page write finds the disk full
    r = S2(kBatch, 10.0 * kBatch);
    EXPECT_EQ(s->AppendSample(&r), DataStore::kPageWriteFailed);
    EXPECT_EQ(s->GetSampleCount(), kBatch);  // refused

    Fill(*s, 1100, kBatch);  // the retry succeeds
    EXPECT_EQ(s->GetSampleCount(), kBatch + 1100);
    EXPECT_EQ(s->GetPageFileSize(), (DataStore::kPagesPerWrite + 1) * 16384);
    std::vector<double> expect(kBatch + 1100);
    for (size_t i = 0; i < expect.size(); ++i) expect[i] = static_cast<double>(i);
    EXPECT_EQ(Firsts(*s), expect);
}

// Columns laid into the pages make the same store as the samples appended one by one: samples, page
// file, summary, statistics and the order of time, from any place in a page and across page ends and
// batches of waiting pages (a value that is not a number and a step back in time included).
TEST_F(DataStoreTest, AppendedColumnsMakeTheStoreOfAppendedSamples) {
    struct Case {
        uint32_t before, count;
    } cases[] = {{0, 0}, {0, 1023}, {0, 1024}, {1023, 1}, {100, 5000}, {1024, 9000}, {700, 2 * 4096 + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " + " << c.count);
        std::vector<double> xs, ys;
        for (uint32_t i = 0; i < c.before + c.count; ++i) {
            xs.push_back(i == 3000 ? 2990.5 : i * 0.5);
            ys.push_back(i == 1500 ? NAN : std::sin(i * 0.01) * 40 + (i % 7));
        }
        auto byColumns = Make(), bySamples = Make();
        for (uint32_t i = 0; i < xs.size(); ++i) {
            SampleRecord r = S2(xs[i], ys[i]);
            ASSERT_EQ(bySamples->AppendSample(&r), 0);
            if (i < c.before) {
                ASSERT_EQ(byColumns->AppendSample(&r), 0);
            }
        }
        ASSERT_EQ(byColumns->AppendColumns(xs.data() + c.before, ys.data() + c.before, c.count), 0);
        const uint32_t n = bySamples->GetSampleCount();
        ASSERT_EQ(byColumns->GetSampleCount(), n);
        EXPECT_EQ(byColumns->GetPageFileSize(), bySamples->GetPageFileSize());
        std::vector<double> a(2 * size_t(n) + 1, -1), b(2 * size_t(n) + 1, -1);
        if (n > 0) {
            ASSERT_EQ(byColumns->GetSamples(0, n, a.data()), 0);
            ASSERT_EQ(bySamples->GetSamples(0, n, b.data()), 0);
        }
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
        EXPECT_TRUE(byColumns->Summary() == bySamples->Summary());
        EXPECT_EQ(byColumns->IsIndependentNonDecreasing(), bySamples->IsIndependentNonDecreasing());
        for (int d = 0; d < 2; ++d) {
            DataStatistics sa{}, sb{};
            byColumns->GetStatistics(d, false, &sa);
            bySamples->GetStatistics(d, false, &sb);
            EXPECT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0) << d;
        }
    }
    // Only a two-dimensional store takes columns.
    const double one = 1;
    EXPECT_EQ(Make(3)->AppendColumns(&one, &one, 1), DataStore::kWrongValueCount);
}

// A page write that fails stops the columns at the sample that filled the batch (it stays, as with
// AppendSample); the rest appended after goes out behind it.
TEST_F(DataStoreTest, AppendedColumnsStopAtAFailedPageWrite) {
    constexpr uint32_t kBatch = DataStore::kPagesPerWrite * 1024;
    std::vector<double> xs(kBatch + 1100), ys(kBatch + 1100);
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = double(i), ys[i] = 10.0 * double(i);
    auto s = Make();
    platform::InjectFault(1);  // the first batch's write finds the disk full
    EXPECT_EQ(s->AppendColumns(xs.data(), ys.data(), uint32_t(xs.size())), DataStore::kPageWriteFailed);
    EXPECT_EQ(s->GetSampleCount(), kBatch);
    ASSERT_EQ(s->AppendColumns(xs.data() + kBatch, ys.data() + kBatch, 1100), 0);
    EXPECT_EQ(s->GetPageFileSize(), (DataStore::kPagesPerWrite + 1) * 16384);
    EXPECT_EQ(Firsts(*s), xs);
}

// A long run's page file is closed in the background when its store goes, but only a few ever wait:
// stores made and dropped one after another leave no pile of open files, whenever the closer runs.
TEST_F(DataStoreTest, DroppedStoresLeaveFewPageFilesOpen) {
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    const auto before = openFiles();
    std::vector<double> xs(70000), ys(70000, 1.0);
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = double(i);
    for (int k = 0; k < 24; ++k) {
        auto s = Make();
        ASSERT_EQ(s->AppendColumns(xs.data(), ys.data(), uint32_t(xs.size())), 0);
        ASSERT_GE(s->GetPageFileSize(), 1 << 20);
    }
    EXPECT_LE(openFiles(), before + 8);
}

// A read that needs a waiting page writes it first; when that write fails the read reports it, the
// page stays in memory and the next try finds every sample.
TEST_F(DataStoreTest, AReadOfAWaitingPageWritesItFirst) {
    auto s = Make();
    Fill(*s, 2500);  // two full pages wait, the third is the write page
    platform::InjectFault(1);
    SampleRecord r{};
    EXPECT_NE(s->GetSample(5, &r), 0);
    std::vector<double> expect(2500);
    for (size_t i = 0; i < expect.size(); ++i) expect[i] = static_cast<double>(i);
    EXPECT_EQ(Firsts(*s), expect);
    std::vector<double> block(2 * 2500);
    ASSERT_EQ(s->GetSamples(0, 2500, block.data()), 0);
    EXPECT_EQ(block[2 * 2047 + 1], 20470.0);
    r = S2(1, -1);
    ASSERT_EQ(s->SetSample(1500, &r), 0);
    Fill(*s, 4000, 2500);  // the waiting slots fill and go out behind what is in the file
    ASSERT_EQ(s->GetSample(1500, &r), 0);
    EXPECT_EQ(r.values[1], -1.0);
    ASSERT_EQ(s->GetSample(6499, &r), 0);
    EXPECT_EQ(r.values[0], 6499.0);
    EXPECT_EQ(s->GetPageFileSize(), 6 * 16384);
}

TEST_F(DataStoreTest, FailedRebuildKeepsTheOldPages) {
    auto s = Make();
    Fill(*s, 3000);
    platform::InjectFault(1);  // the next page write finds the disk full
    EXPECT_EQ(s->DeleteDataPoints(10, 20), DataStore::kPageWriteFailed);
    ASSERT_FALSE(host.errors.empty());
    EXPECT_EQ(host.errors.back(), "DeleteDataPoints: Temporary pageFile write failed");
    EXPECT_EQ(s->GetSampleCount(), 3000u);
    std::vector<double> expect(3000);
    for (size_t i = 0; i < expect.size(); ++i) expect[i] = static_cast<double>(i);
    EXPECT_EQ(Firsts(*s), expect);
}

// The page heap outlives its last store: what the next stores take from it, after more than its first
// chunk was in use, is whole and their own.
TEST_F(DataStoreTest, PagesServeTheNextStoresAfterTheLastWent) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<DataStore>> stores;
        for (int i = 0; i < 6; ++i) {
            stores.push_back(Make());
            Fill(*stores.back(), 3000 + 500 * static_cast<uint32_t>(i), static_cast<uint32_t>(round));
        }
        for (int i = 0; i < 6; ++i) {
            std::vector<double> expect(3000 + 500 * static_cast<size_t>(i));
            for (size_t k = 0; k < expect.size(); ++k) expect[k] = static_cast<double>(k + static_cast<size_t>(round));
            EXPECT_EQ(Firsts(*stores[static_cast<size_t>(i)]), expect) << round << " " << i;
        }
        stores.clear();
        EXPECT_EQ(DataStore::GetOpenStoreCount(), 0);
        auto fresh = Make();
        EXPECT_EQ(fresh->GetSampleCount(), 0u);
    }
}

TEST_F(DataStoreTest, StyleCountersAndNames) {
    {
        std::vector<std::unique_ptr<DataStore>> stores;
        for (int i = 0; i < 10; ++i) stores.push_back(Make());
        EXPECT_EQ(stores[9]->Style().colourIndex, 0);
        EXPECT_EQ(stores[9]->GetSymbol(), u'J');
        EXPECT_EQ(stores[3]->GetColour(), 0x3366FFu);
        auto off = std::make_unique<DataStore>(2, 2);
        ASSERT_EQ(off->Open(false, nullptr), 0);
        EXPECT_EQ(off->GetSymbol(), u' ');
        EXPECT_EQ(off->GetColour(), 0u);
        EXPECT_EQ(DataStore::GetLetterCounter(), 10);
    }
    EXPECT_EQ(DataStore::GetOpenStoreCount(), 0);
    auto s = Make();
    EXPECT_EQ(s->GetColour(), 0x0000DEu);
    EXPECT_EQ(s->GetSymbol(), u'A');

    // Run numbers compare unsigned: -1 and -2 take the data set name, not the run name.
    DataStore run(5, 2), special(0xFFFFFFFFu, 2);
    EXPECT_NE(run.GetName().ToUtf8(), special.GetName().ToUtf8());
    EXPECT_EQ(DataStore(0xFFFFFFFEu, 2).GetName().ToUtf8(), special.GetName().ToUtf8());
    s->SetName(WString(std::u16string(300, u'x')));
    EXPECT_EQ(s->GetName().GetLength(), 127);
}

std::unique_ptr<TaggedFile> Reopen(TaggedFile& written) {
    uint32_t size = 0;
    auto bytes = written.ReadAll(&size);
    auto in = std::make_unique<TaggedFile>();
    EXPECT_EQ(in->OpenMemory(bytes.get(), size), 0);
    return in;
}

TEST_F(DataStoreTest, SaveAndLoadRoundTrip) {
    auto s = Make(2, 3);
    Fill(*s, 1500);
    s->SetName(WString(u"Run three"));
    s->SetSelection(10, 19);
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(s->Save(&out, true), 0);
    auto in = Reopen(out);
    auto t = Make(2, 3);
    ASSERT_EQ(t->Load(in.get()), 0);
    EXPECT_EQ(t->GetName().ToUtf8(), "Run three");
    EXPECT_EQ(t->GetColour(), s->GetColour());
    EXPECT_EQ(t->GetSymbol(), s->GetSymbol());
    EXPECT_EQ(Firsts(*t), Firsts(*s));
    uint32_t first = 0, last = 0;
    ASSERT_TRUE(t->GetSelection(nullptr, nullptr, &first, &last));
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 19u);
    EXPECT_EQ(t->GetCount(), 10u);
}

// A page file that cannot take the samples (a full temporary folder) fails the load with the file's I/O
// error: the samples that went in are never taken for the whole run.
TEST_F(DataStoreTest, ALoadWhosePageFileCannotTakeTheSamplesFails) {
    constexpr uint32_t kBatch = DataStore::kPagesPerWrite * 1024;
    auto s = Make();
    Fill(*s, kBatch + 1500);
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(s->Save(&out, true), 0);
    auto in = Reopen(out);
    auto t = Make();
    platform::InjectFault(1);  // the first batch's write finds the disk full
    EXPECT_EQ(t->Load(in.get()), DataStore::kPageWriteFailed);
    EXPECT_TRUE(platform::FaultFired());
    EXPECT_EQ(in->GetError(), TaggedFile::kIoError);
    EXPECT_LT(t->GetSampleCount(), s->GetSampleCount());
}

TEST_F(DataStoreTest, LoadTakesColourIndexModuloNine) {
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    out.WriteInt(3, 12);
    out.WriteText(4, u"Q");  // a symbol stored as text
    auto in = Reopen(out);
    auto s = Make();
    ASSERT_EQ(s->Load(in.get()), 0);
    EXPECT_EQ(s->Style().colourIndex, 3);
    EXPECT_EQ(s->GetColour(), 0x3366FFu);
    EXPECT_EQ(s->GetSymbol(), u'Q');
    EXPECT_EQ(s->GetSampleCount(), 0u);
}

// Both kinds of datalogger point lists take the time offset off the first value, as the datalogger
// itself does when it reads its runs.
TEST_F(DataStoreTest, LoadFromOstroBothPointLists) {
    TaggedFile doubles;
    ASSERT_EQ(doubles.Create(0, false), 0);
    doubles.WriteText(0, u"Temp");
    doubles.WriteDouble(4, 10.0);
    doubles.WriteULong(8, 3);
    doubles.WriteULong(9, 2);
    for (int i = 0; i < 3; ++i) {
        double p[2] = {10.0 + i, 20.0 + i};
        doubles.WriteDoubleArray(10, 2, p);
    }
    auto in = Reopen(doubles);
    auto s = Make();
    ASSERT_EQ(s->LoadFromOstro(in.get()), 0);
    EXPECT_EQ(s->GetName().ToUtf8(), "Temp");
    EXPECT_EQ(Firsts(*s), (std::vector<double>{0, 1, 2}));

    TaggedFile floats;
    ASSERT_EQ(floats.Create(0, false), 0);
    floats.WriteDouble(4, 10.0);
    floats.WriteULong(8, 3);
    floats.WriteULong(9, 2);
    floats.WriteULong(11, 4);  // blocks of 4 values: t0 y0 t1 y1 | t2 y2
    float b1[4] = {10, 1, 11, 2}, b2[2] = {12, 3};
    floats.WriteBytes(12, sizeof b1, b1);
    floats.WriteBytes(12, sizeof b2, b2);
    in = Reopen(floats);
    auto t = Make();
    ASSERT_EQ(t->LoadFromOstro(in.get()), 0);
    EXPECT_EQ(Firsts(*t), (std::vector<double>{0, 1, 2}));
    SampleRecord r{};
    ASSERT_EQ(t->GetSample(2, &r), 0);
    EXPECT_EQ(r.values[1], 3.0);

    TaggedFile three;
    ASSERT_EQ(three.Create(0, false), 0);
    three.WriteULong(9, 3);
    in = Reopen(three);
    EXPECT_EQ(Make()->LoadFromOstro(in.get()), -1);
}

// A datalogger point list whose samples the page file cannot take (a full temporary folder) fails its load
// with the page file's code, for both kinds of list: the samples that went in never pass for the run.
TEST_F(DataStoreTest, ALoadFromOstroWhosePageFileCannotTakeTheSamplesFails) {
    constexpr uint32_t kPoints = DataStore::kPagesPerWrite * 1024 + 1500;
    TaggedFile doubles;
    ASSERT_EQ(doubles.Create(0, false), 0);
    doubles.WriteULong(8, kPoints);
    doubles.WriteULong(9, 2);
    for (uint32_t i = 0; i < kPoints; ++i) {
        double p[2] = {double(i), 2.0 * i};
        doubles.WriteDoubleArray(10, 2, p);
    }
    TaggedFile floats;
    ASSERT_EQ(floats.Create(0, false), 0);
    floats.WriteULong(8, kPoints);
    floats.WriteULong(9, 2);
    floats.WriteULong(11, 2048);
    std::vector<float> values(size_t(kPoints) * 2);
    for (uint32_t i = 0; i < kPoints; ++i) values[2 * i] = float(i), values[2 * i + 1] = float(2 * i);
    for (size_t at = 0; at < values.size(); at += 2048)
        floats.WriteBytes(12, uint32_t(std::min<size_t>(2048, values.size() - at) * 4), values.data() + at);
    for (TaggedFile* list : {&doubles, &floats}) {
        auto in = Reopen(*list);
        auto whole = Make();
        ASSERT_EQ(whole->LoadFromOstro(in.get()), 0);
        ASSERT_EQ(whole->GetSampleCount(), kPoints);
        in = Reopen(*list);
        auto cut = Make();
        platform::InjectFault(1);  // the first batch's write finds the disk full
        EXPECT_EQ(cut->LoadFromOstro(in.get()), DataStore::kPageWriteFailed);
        EXPECT_TRUE(platform::FaultFired());
        platform::InjectFault(0);
    }
}

// The datalogger's own run record (written by its firmware code into the shared test data) reads back
// sample for sample, the time offset taken off.
TEST_F(DataStoreTest, LoadFromOstroGoldenRunRecord) {
    using G = testsupport::OstroRunRecord;
    const std::string bytes = testsupport::ReadFile(testsupport::SourcePath(G::kPath));
    ASSERT_FALSE(bytes.empty());
    TaggedFile in;
    ASSERT_EQ(in.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    auto s = Make();
    ASSERT_EQ(s->LoadFromOstro(&in), 0);
    EXPECT_EQ(s->GetName().ToUtf8(), "Run #1");
    ASSERT_EQ(s->GetSampleCount(), G::kSamples);
    SampleRecord r{};
    for (uint32_t i = 0; i < G::kSamples; ++i) {
        ASSERT_EQ(s->GetSample(i, &r), 0);
        ASSERT_EQ(r.values[0], static_cast<double>(G::Time(i)) - G::kTimeOffset) << i;
        ASSERT_EQ(r.values[1], static_cast<double>(G::Value(i))) << i;
    }
}

// Records from outside with wrong types, odd sizes or counts that promise more than they hold.
TEST_F(DataStoreTest, DamagedRecordsLoadSafely) {
    {
        TaggedFile f;
        ASSERT_EQ(f.Create(0, false), 0);
        double one[1] = {1};
        f.WriteDoubleArray(11, 1, one);  // a sample of the wrong width
        auto in = Reopen(f);
        auto s = Make();
        EXPECT_EQ(s->Load(in.get()), -1);
        EXPECT_EQ(s->GetSampleCount(), 0u);
    }
    {
        TaggedFile f;
        ASSERT_EQ(f.Create(0, false), 0);
        f.WriteInt(6, 2);
        f.WriteText(9, u"x");  // range bounds that are not numbers: no selection
        f.WriteText(10, u"y");
        double p[2] = {1, 2};
        f.WriteDoubleArray(11, 2, p);
        auto in = Reopen(f);
        auto s = Make();
        EXPECT_EQ(s->Load(in.get()), 0);
        EXPECT_EQ(s->GetSampleCount(), 1u);
        EXPECT_FALSE(s->GetSelection(nullptr, nullptr, nullptr, nullptr));
    }
    {
        TaggedFile f;
        ASSERT_EQ(f.Create(0, false), 0);
        f.WriteULong(8, 0xFFFFFFFFu);  // far more points than stored
        f.WriteULong(9, 2);
        f.WriteULong(11, 3);
        uint8_t odd[7] = {0, 0, 128, 63, 0, 0, 0};  // one float and three stray bytes
        f.WriteBytes(12, sizeof odd, odd);
        f.WriteBytes(12, 40, std::vector<uint8_t>(40).data());  // longer than the block size
        auto in = Reopen(f);
        auto s = Make();
        EXPECT_EQ(s->LoadFromOstro(in.get()), 0);
        EXPECT_EQ(s->GetSampleCount(), 0u);
    }
}

// The store's record, byte for byte: the experiment file carries it.
TEST_F(DataStoreTest, SavedRecordBytes) {
    DataStore s(1, 2);
    ASSERT_EQ(s.Open(true, nullptr), 0);  // colour index 0, 0x0000DE, "A"
    s.SetName(WString(u"R1"));
    SampleRecord a = S2(1, 2), b = S2(3, 4);
    ASSERT_EQ(s.AppendSample(&a), 0);
    ASSERT_EQ(s.AppendSample(&b), 0);
    TaggedFile out;
    ASSERT_EQ(out.Create(0, false), 0);
    ASSERT_EQ(s.Save(&out, true), 0);
    uint32_t size = 0;
    auto bytes = out.ReadAll(&size);
    std::vector<uint8_t> got(bytes.get(), bytes.get() + size);

    std::vector<uint8_t> fields;
    auto u16 = [](std::vector<uint8_t>& v, uint16_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        u16(v, static_cast<uint16_t>(x));
        u16(v, static_cast<uint16_t>(x >> 16));
    };
    auto field = [&](uint16_t type, uint16_t tag, const std::vector<uint8_t>& data) {
        u32(fields, static_cast<uint32_t>(data.size()));
        u16(fields, type);
        u16(fields, tag);
        fields.insert(fields.end(), data.begin(), data.end());
    };
    auto le32 = [&](uint32_t x) {
        std::vector<uint8_t> v;
        u32(v, x);
        return v;
    };
    auto doubles = [&](double x, double y) {
        std::vector<uint8_t> v(16);
        std::memcpy(v.data(), &x, 8);
        std::memcpy(v.data() + 8, &y, 8);
        return v;
    };
    field(2, 3, le32(0));                    // colour index
    field(4, 4, le32(u'A'));                 // symbol
    field(10, 5, {u'R', 0, u'1', 0, 0, 0});  // name
    field(17, 7, doubles(0, 0));             // box low
    field(17, 8, doubles(0, 0));             // box high
    field(6, 9, le32(0));                    // first index
    field(6, 10, le32(0));                   // last index
    field(2, 6, le32(0));                    // selection mode
    field(2, 12, le32(0xDE));                // red
    field(2, 13, le32(0));                   // green
    field(2, 14, le32(0));                   // blue
    field(17, 11, doubles(1, 2));            // the samples
    field(17, 11, doubles(3, 4));
    std::vector<uint8_t> expect;
    u32(expect, static_cast<uint32_t>(5 + fields.size()));
    expect.push_back(0);
    expect.insert(expect.end(), fields.begin(), fields.end());
    EXPECT_EQ(got, expect);
}

}  // namespace

namespace {

// Block reads copy exactly what sample reads give, from the page file (cached or not) and the
// write page, and refuse ranges past the last sample.
TEST_F(DataStoreTest, BlockReadsMatchSampleReads) {
    auto s = Make();
    Fill(*s, 5000);  // four full pages in the page file, 904 samples in the write page
    SampleRecord r{};
    ASSERT_EQ(s->GetSample(2100, &r), 0);  // one page cached
    struct Case {
        uint32_t first, count;
        int result;
    } cases[] = {{0, 5000, 0}, {1000, 50, 0}, {1023, 2, 0},    {2047, 1030, 0}, {3000, 2000, 0},
                 {4999, 1, 0}, {17, 0, 0},    {4990, 11, 108}, {5000, 1, 108}};
    for (const Case& c : cases) {
        std::vector<double> block(2 * static_cast<size_t>(c.count) + 2, -1);
        ASSERT_EQ(s->GetSamples(c.first, c.count, block.data()), c.result) << c.first << " " << c.count;
        if (c.result != 0) continue;
        for (uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(block[2 * i], c.first + i) << c.first << " " << i;
            ASSERT_EQ(block[2 * i + 1], 10.0 * (c.first + i));
        }
        EXPECT_EQ(block[2 * c.count], -1);  // nothing written behind the range
    }
}

// The page file read through its mapped window and through the system's reads gives the same samples:
// two stores built alike, one read each way, for ranges on and across page ends (a three-dimensional
// page ends inside a system page), after the file grew behind a read, after an overwritten sample and
// after a deletion cut the file.
TEST_F(DataStoreTest, MappedAndSystemReadsOfThePageFileGiveTheSameSamples) {
    for (int dims : {2, 3}) {
        SCOPED_TRACE(dims);
        auto value = [dims](uint32_t i, int d) { return i * 10.0 + d + 0.25 * dims; };
        std::unique_ptr<DataStore> stores[2] = {Make(dims), Make(dims)};  // mapped, read
        auto append = [&](uint32_t from, uint32_t n) {
            for (auto& st : stores)
                for (uint32_t i = from; i < from + n; ++i) {
                    SampleRecord r{};
                    r.valueCount = dims;
                    for (int d = 0; d < dims; ++d) r.values[d] = value(i, d);
                    ASSERT_EQ(st->AppendSample(&r), 0);
                }
        };
        // Reads the range from both stores, with and without mappings, by both block reads.
        auto check = [&](uint32_t first, uint32_t count, const std::vector<double>& expected) {
            SCOPED_TRACE(testing::Message() << first << " " << count);
            for (int k = 0; k < 2; ++k) {
                platform::UseFileMappings(k == 0);
                std::vector<double> block(size_t(count) * dims), uncached(size_t(count) * dims);
                ASSERT_EQ(stores[k]->GetSamples(first, count, block.data()), 0);
                ASSERT_EQ(stores[k]->ReadUncached(first, count, uncached.data()), 0);
                EXPECT_EQ(block, expected) << k;
                EXPECT_EQ(uncached, expected) << k;
            }
            platform::UseFileMappings(true);
        };
        auto expect = [&](uint32_t first, uint32_t count) {
            std::vector<double> v;
            for (uint32_t i = first; i < first + count; ++i)
                for (int d = 0; d < dims; ++d) v.push_back(value(i, d));
            return v;
        };
        const uint32_t spp = stores[0]->GetSamplesPerPage();
        append(0, 4 * spp + 100);
        const uint32_t ranges[][2] = {{0, 4 * spp + 100}, {0, 1},           {spp - 1, 2},       {spp, spp},
                                      {2 * spp - 3, 7},   {3 * spp + 1, 5}, {4 * spp - 1, 101}, {171, 3 * spp}};
        for (const auto& r : ranges) check(r[0], r[1], expect(r[0], r[1]));
        // The file grows behind the window already mapped.
        append(4 * spp + 100, 3 * spp);
        for (const auto& r : ranges) check(r[0] + 2 * spp, r[1], expect(r[0] + 2 * spp, r[1]));
        check(4 * spp - 2, 2 * spp + 5, expect(4 * spp - 2, 2 * spp + 5));
        // One sample overwritten in the page file, then read past the cache.
        SampleRecord changed{};
        changed.valueCount = dims;
        for (int d = 0; d < dims; ++d) changed.values[d] = -1.0 - d;
        for (auto& st : stores) ASSERT_EQ(st->SetSample(spp + 5, &changed), 0);
        SampleRecord any{};
        for (auto& st : stores)  // four other pages take the cache
            for (uint32_t page : {3, 4, 5, 6}) ASSERT_EQ(st->GetSample(page * spp, &any), 0);
        std::vector<double> want = expect(spp, spp);
        for (int d = 0; d < dims; ++d) want[size_t(5) * dims + d] = -1.0 - d;
        check(spp, spp, want);
        // A deletion rebuilds and cuts the page file; reads follow it.
        for (auto& st : stores) ASSERT_EQ(st->DeleteDataPoints(spp, 7 * spp + 98), 0);
        ASSERT_EQ(stores[0]->GetSampleCount(), spp + 1);
        append(spp + 1, 2 * spp);
        std::vector<double> after = expect(0, spp);
        for (int d = 0; d < dims; ++d) after.push_back(value(7 * spp + 99, d));
        const std::vector<double> grown = expect(spp + 1, 2 * spp);
        after.insert(after.end(), grown.begin(), grown.end());
        check(0, 3 * spp + 1, after);
    }
}

// The searches of the store on dimension 0, as a plain scan would answer them.
struct ScanAnswer {
    uint32_t index;
    double value;
    int result;
};
ScanAnswer ScanFindByValue(const std::vector<double>& x, double v) {
    const uint32_t n = static_cast<uint32_t>(x.size());
    uint32_t lower = 0;
    for (uint32_t i = n; i-- > 0;)
        if (x[i] <= v) {
            lower = i;
            break;
        }
    uint32_t pick = lower;
    for (uint32_t i = lower; i < n; ++i)
        if (x[i] >= v) {
            pick = std::fabs(x[i] - v) <= std::fabs(v - x[lower]) ? i : lower;
            break;
        }
    return {pick, x[pick], 0};
}
ScanAnswer ScanInterpolate(const std::vector<double>& x, const std::vector<double>& y, double at, uint32_t start) {
    const uint32_t n = static_cast<uint32_t>(x.size());
    if (start >= n || (start > 0 && x[start] > at)) start = 0;
    uint32_t found = n;
    for (uint32_t i = start; i < n; ++i)
        if (x[i] >= at) {
            found = i;
            break;
        }
    if (found == n) return {0, 0, -1};
    auto line = [&](uint32_t p, uint32_t q) {
        const double dx = x[q] - x[p];
        return dx == 0 ? y[q] : y[p] + (y[q] - y[p]) * (at - x[p]) / dx;
    };
    if (x[found] == at) return {found, y[found], 0};
    for (uint32_t i = found; i-- > 0;)
        if (x[i] <= at) return {found, line(i, found), 0};
    if (n < 2) return {found, 0, -1};
    return {found, line(0, 1), 0};
}

// On a never-decreasing dimension 0 (with plateaus across page ends) the binary searches answer
// what the scan answers; after a decrease the scan itself runs, and a repair brings the binary
// search back.
TEST_F(DataStoreTest, SearchesOnNeverDecreasingTimeMatchTheScan) {
    auto s = Make();
    std::vector<double> x, y;
    for (uint32_t i = 0; i < 3500; ++i) {
        x.push_back(std::floor(i / 7.0) * 0.5);  // plateaus of seven equal values
        y.push_back(std::sin(i * 0.01) * 100);
        SampleRecord r = S2(x.back(), y.back());
        ASSERT_EQ(s->AppendSample(&r), 0);
    }
    EXPECT_TRUE(s->IsIndependentNonDecreasing());
    const double probes[] = {-3, 0, 0.1, 0.25, 0.5, 73.0, 73.2, 146.0, 146.25, 249.5, 249.9, 260, 1e300};
    auto check = [&](const char* when) {
        for (double v : probes) {
            const ScanAnswer want = ScanFindByValue(x, v);
            SampleRecord out{};
            uint32_t index = 99999;
            ASSERT_EQ(s->FindByValue(0, v, &out, &index, 0), 0) << when << " " << v;
            EXPECT_EQ(index, want.index) << when << " " << v;
            EXPECT_EQ(out.values[0], want.value) << when << " " << v;
            for (uint32_t start : {0u, 1500u, 3499u}) {
                const ScanAnswer wantI = ScanInterpolate(x, y, v, start);
                double got = 0;
                uint32_t position = start;
                EXPECT_EQ(s->Interpolate(0, v, 1, &got, &position), wantI.result) << when << " " << v;
                if (wantI.result != 0) continue;
                EXPECT_EQ(position, wantI.index) << when << " " << v << " from " << start;
                EXPECT_DOUBLE_EQ(got, wantI.value) << when << " " << v << " from " << start;
            }
        }
    };
    check("ordered");
    SampleRecord r = S2(-1, 0);  // the first sample of the second page falls below its neighbour
    ASSERT_EQ(s->SetSample(1024, &r), 0);
    x[1024] = -1;
    y[1024] = 0;
    EXPECT_FALSE(s->IsIndependentNonDecreasing());
    check("one decrease");
    r = S2(std::floor(1024 / 7.0) * 0.5, 5);
    ASSERT_EQ(s->SetSample(1024, &r), 0);
    x[1024] = r.values[0];
    y[1024] = 5;
    EXPECT_TRUE(s->IsIndependentNonDecreasing());
    check("repaired");
    r = S2(std::nan(""), 1);
    ASSERT_EQ(s->AppendSample(&r), 0);
    EXPECT_FALSE(s->IsIndependentNonDecreasing());
    ASSERT_EQ(s->DeleteDataPoints(3500, 3500), 0);
    EXPECT_TRUE(s->IsIndependentNonDecreasing());
    check("after a delete");
}

// The pages that begin a summary leaf find their first X through the leaf: with infinities at the
// start and the end of the run (a leaf beginning with each), a leaf beginning with a blank Y, and
// changes of the first sample of such a page, the searches still answer what the scan answers, for
// one, two and three dimensions (a leaf every page, every second page, and leaves across pages).
TEST_F(DataStoreTest, SearchesThroughLeafBeginningPagesMatchTheScan) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr uint32_t kLeaf = MinMaxSummary::kLeafSamples;
    for (int dims : {1, 2, 3}) {
        auto s = Make(dims);
        std::vector<double> x, y;
        const uint32_t n = 4 * kLeaf + 300;
        for (uint32_t i = 0; i < n; ++i) {
            x.push_back(i <= kLeaf ? -kInf : i >= 3 * kLeaf ? kInf : std::floor(i / 5.0) * 0.25);
            y.push_back(i == 2 * kLeaf ? std::nan("") : std::cos(i * 0.02));
            SampleRecord r{};
            r.valueCount = dims;
            r.values[0] = x.back();
            for (int d = 1; d < dims; ++d) r.values[d] = y.back();
            ASSERT_EQ(s->AppendSample(&r), 0);
        }
        if (dims == 1) std::fill(y.begin(), y.end(), 0.0);
        const std::string tag = std::to_string(dims) + " dimensions, ";
        auto check = [&](const std::string& when) {
            ASSERT_TRUE(s->IsIndependentNonDecreasing()) << tag << when;
            for (double v :
                 {-kInf, -DBL_MAX, -1.0, 0.0, 102.25, 102.3, 204.75, 204.8, 300.0, 306.9, 307.0, DBL_MAX, kInf}) {
                const ScanAnswer want = ScanFindByValue(x, v);
                SampleRecord out{};
                uint32_t index = 99999;
                ASSERT_EQ(s->FindByValue(0, v, &out, &index, 0), 0) << tag << when << " " << v;
                EXPECT_EQ(index, want.index) << tag << when << " " << v;
                if (dims < 2) continue;
                const ScanAnswer wantI = ScanInterpolate(x, y, v, 0);
                double got = 0;
                uint32_t position = 0;
                EXPECT_EQ(s->Interpolate(0, v, 1, &got, &position), wantI.result) << tag << when << " " << v;
                if (wantI.result == 0) EXPECT_EQ(position, wantI.index) << tag << when << " " << v;
            }
        };
        check("as recorded");
        auto change = [&](uint32_t i, double value) {
            SampleRecord r{};
            ASSERT_EQ(s->GetSample(i, &r), 0);
            r.values[0] = x[i] = value;
            ASSERT_EQ(s->SetSample(i, &r), 0);
        };
        change(kLeaf, -2.0);  // the minus infinities end one sample earlier
        check("first finite X moved to a leaf's first sample");
        change(3 * kLeaf, 307.0);  // the infinities begin one sample later
        check("last leaf begins finite");
        change(3 * kLeaf, kInf);
        change(kLeaf, -kInf);
        check("changed back");
    }
}

// Statistics of all samples as a full pass computes them.
void ExpectStatisticsOf(DataStore& s, const std::vector<double>& x, const std::vector<double>& y, const char* when) {
    for (int d = 0; d < 2; ++d) {
        const std::vector<double>& v = d == 0 ? x : y;
        double mn = DBL_MAX, mx = -DBL_MAX, sum = 0, sq = 0, n = 0;  // n: the values the dimension has
        for (double a : v) {
            if (std::isnan(a)) continue;
            ++n;
            mn = std::min(mn, a);
            mx = std::max(mx, a);
            sum += a;
            sq += a * a;
        }
        double area = 0;
        auto num = [](double a) { return std::isnan(a) ? 0.0 : a; };
        for (size_t i = 1; i < x.size(); ++i)
            area += std::fabs(num(x[i]) - num(x[i - 1])) * (num(y[i - 1]) + num(y[i])) * 0.5;
        DataStatistics st{};
        s.GetStatistics(d, false, &st);
        EXPECT_EQ(st.count, uint32_t(n)) << when << " dimension " << d;
        EXPECT_EQ(st.minimum, mn) << when << " dimension " << d;
        EXPECT_EQ(st.maximum, mx) << when << " dimension " << d;
        EXPECT_NEAR(st.mean, sum / n, 1e-9 * (1 + std::fabs(sum / n))) << when << " dimension " << d;
        EXPECT_NEAR(st.standardDeviation, std::sqrt((sq - sum * sum / n) / (n - 1)), 1e-7) << when << " " << d;
        EXPECT_NEAR(st.area, area, 1e-9 * (1 + std::fabs(area))) << when;
    }
}

// SetSample keeps the statistics without a full pass where it can, and falls back to one where a
// lone minimum or maximum moves away: either way they are those of a full pass.
TEST_F(DataStoreTest, SetSampleKeepsStatisticsOfAFullPass) {
    auto s = Make();
    std::vector<double> x, y;
    for (uint32_t i = 0; i < 3000; ++i) {
        x.push_back(i * 0.1);
        y.push_back(i == 700 ? 500.0 : (i % 2 == 0 ? 40.0 : -40.0) + (i % 13));  // one lone maximum
        SampleRecord r = S2(x.back(), y.back());
        ASSERT_EQ(s->AppendSample(&r), 0);
    }
    ExpectStatisticsOf(*s, x, y, "appended");
    struct Change {
        uint32_t index;
        double y;
        const char* what;
    } changes[] = {
        {1500, 3.25, "an ordinary value"},
        {700, 12.0, "the lone maximum moves down"},
        {2999, -90.0, "the last sample becomes the lone minimum"},
        {2999, -95.0, "the lone minimum moves further down"},
        {10, -95.0, "a second holder of the minimum"},
        {2999, 0.0, "one of two minimum holders moves up"},
        {2048, std::nan(""), "a value that is not a number"},
        {2048, 7.0, "a number again"},
        {0, 52.0, "the first sample"},
        {1024, 51.0, "the first sample of a page in the page file"},
    };
    for (const Change& c : changes) {
        SampleRecord r = S2(x[c.index], c.y);
        ASSERT_EQ(s->SetSample(c.index, &r), 0) << c.what;
        y[c.index] = c.y;
        ExpectStatisticsOf(*s, x, y, c.what);
    }
    // Appends go on from the changed last sample.
    SampleRecord r = S2(300.5, 1.0);
    ASSERT_EQ(s->AppendSample(&r), 0);
    x.push_back(300.5);
    y.push_back(1.0);
    ExpectStatisticsOf(*s, x, y, "appended after the changes");
}

// Times that repeat (several samples at each time, across page ends) after the values' extremes came first:
// the lowest and the highest time are each held by several samples, and moving them away one by one keeps
// the statistics of a full pass (each case on a store of its own: the last move recomputes everything).
TEST_F(DataStoreTest, RepeatedTimesKeepTheirExtremesThroughChanges) {
    const struct {
        std::vector<uint32_t> holders;
        const char* what;
    } cases[] = {{{0, 1, 2, 3, 4}, "a holder of the lowest time moved up"},
                 {{2503, 2502, 2501}, "a holder of the highest time moved down"}};
    for (const auto& c : cases) {
        auto s = Make();
        std::vector<double> x, y;
        auto add = [&](double t, double v) {
            x.push_back(t), y.push_back(v);
            SampleRecord r = S2(t, v);
            ASSERT_EQ(s->AppendSample(&r), 0);
        };
        add(0, -100), add(0, 100);
        ExpectStatisticsOf(*s, x, y, "the values' extremes");
        for (uint32_t i = 0; i < 2502; ++i) add(std::floor(i / 3.0), double(i % 5));  // the last time three times
        ExpectStatisticsOf(*s, x, y, "appended");
        const double moved = c.holders[0] == 0 ? 0.5 : x.back() - 0.5;
        for (uint32_t index : c.holders) {
            x[index] = moved;
            SampleRecord r = S2(x[index], y[index]);
            ASSERT_EQ(s->SetSample(index, &r), 0);
            ExpectStatisticsOf(*s, x, y, c.what);
        }
    }
}

// Samples are saved and loaded a block at a time: the record holds exactly the fields a save of
// one field per sample writes, one progress step goes with each block, and every sample comes back.
TEST_F(DataStoreTest, SaveAndLoadInBlocksKeepTheBytes) {
    struct CountingHost : RecordingHost {
        int StepProgress(int, int) override { return ++steps, 0; }
        int steps = 0;
    } counting;
    SetDataModelHost(&counting);
    auto s = Make(3);
    constexpr uint32_t kCount = 20000;  // two whole blocks and part of a third
    for (uint32_t i = 0; i < kCount; ++i) {
        SampleRecord r{};
        r.valueCount = 3;
        r.values[0] = i;
        r.values[1] = i * 0.5;
        r.values[2] = -static_cast<double>(i);
        ASSERT_EQ(s->AppendSample(&r), 0);
    }
    testsupport::TempFolder folder("vx-data-store");
    const std::filesystem::path dir = folder.path();
    const WString blocks(platform::FromHostPath(dir / "blocks.vx")), single(platform::FromHostPath(dir / "single.vx"));
    {
        TaggedFile f;
        ASSERT_EQ(f.Open(blocks, true), 0);
        ASSERT_EQ(s->Save(&f, true), 0);
    }
    EXPECT_EQ(counting.steps, 3);
    {
        TaggedFile f;
        ASSERT_EQ(f.Open(single, true), 0);
        ASSERT_EQ(s->Save(&f, false), 0);
        SampleRecord r{};
        for (uint32_t i = 0; i < kCount; ++i) {
            ASSERT_EQ(s->GetSample(i, &r), 0);
            ASSERT_EQ(f.WriteDoubleArray(11, 3, r.values), 0);
        }
    }
    auto bytes = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(dir / "blocks.vx"), bytes(dir / "single.vx"));

    counting.steps = 0;
    auto back = Make(3);
    {
        TaggedFile f;
        ASSERT_EQ(f.Open(blocks, false), 0);
        ASSERT_EQ(back->Load(&f), 0);
        EXPECT_EQ(f.GetError(), 0);
    }
    EXPECT_EQ(counting.steps, 3);
    ASSERT_EQ(back->GetSampleCount(), kCount);
    std::vector<double> all(3 * kCount);
    ASSERT_EQ(back->GetSamples(0, kCount, all.data()), 0);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(all[3 * i], i);
        ASSERT_EQ(all[3 * i + 2], -static_cast<double>(i));
    }
    // Loaded a page at a time, the store is the one the appends made: its summary, its order and its
    // page file alike.
    EXPECT_TRUE(back->Summary() == s->Summary());
    EXPECT_TRUE(back->IsIndependentNonDecreasing());
    EXPECT_EQ(back->GetPageFileSize(), s->GetPageFileSize());
    for (int d = 0; d < 3; ++d) {
        DataStatistics a{}, b{};
        s->GetStatistics(d, false, &a);
        back->GetStatistics(d, false, &b);
        EXPECT_TRUE(a.count == b.count && a.minimum == b.minimum && a.maximum == b.maximum && a.mean == b.mean &&
                    a.standardDeviation == b.standardDeviation && a.area == b.area)
            << "dimension " << d;
    }
    SetDataModelHost(&host);
}

}  // namespace

// Page writes through every failure point: each failed write is reported by the append or the
// rebuild that needed it, and no page file is left in the temporary folder once the store goes.
TEST_F(DataStoreTest, EveryFailedPageWriteIsReportedAndLeavesNothing) {
    const auto temp = std::filesystem::temp_directory_path() / ("vx-ds-loop-" + std::to_string(::getpid()));
    {
        platform_test::ScopedTempFolder scoped(temp);
        auto loop = platform_test::RunFaultLoop(temp / "none", {temp}, [&] {
            auto s = std::make_unique<DataStore>(1, 2);
            if (s->Open(true, nullptr) != DataStore::kOk) return false;
            // One write of the waiting pages while appending, two pages waiting for the rebuild.
            for (uint32_t i = 0; i < DataStore::kPagesPerWrite * 1024 + 3000; ++i) {
                SampleRecord r = S2(i, 10.0 * i);
                if (s->AppendSample(&r) != DataStore::kOk) return false;
            }
            return s->DeleteDataPoints(10, 20) == DataStore::kOk;
        });
        EXPECT_TRUE(loop.finalSaveOk);
        EXPECT_GE(loop.failurePoints, 4);
    }
    std::filesystem::remove_all(temp);
}
