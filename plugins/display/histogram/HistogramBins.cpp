// The histogram's bins: placing the origin, finding and growing the bin of a value, counting live samples,
// counting again from the stored samples, replays through the host, and new bin settings.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "HistogramDisplay.h"
#include "HistogramTexts.h"

namespace ht = histogram_texts;

namespace {

// How finite values spread over 1024 equal spans between two hints (the store's smallest and largest
// value; values beyond them count in the end spans). It shows without sorting that no value lies far
// from the middle half: the quartiles lie in known spans, which bound the middle half's width from below.
class ValueSpread {
public:
    ValueSpread(double lowHint, double highHint) : origin_(lowHint), span_((highHint - lowHint) / kSpans) {}
    // False when the hints give no spans to count in (no values, or infinite ones).
    bool Usable() const { return std::isfinite(origin_) && std::isfinite(span_) && span_ >= 0; }
    void Add(double v) {
        low = std::min(low, v), high = std::max(high, v);
        ++count;
        const double place = span_ > 0 ? (v - origin_) / span_ : 0;
        ++spans_[place > 0 ? size_t(std::min(place, double(kSpans - 1))) : 0];
    }
    // True when every value added lies within a hundred times the middle half's width (at least
    // leastWidth) of the middle half, as StoredBulk judges; low and high are then the range's ends.
    bool AllOrdinary(double leastWidth) const {
        if (count == 0) return false;
        const int q1 = SpanOfRank(count / 4), q3 = SpanOfRank(3 * count / 4);
        // A span either side covers the rounding of a value's place; the last factor that of the sums.
        const double middleAtLeast = std::max(0, q3 - q1 - 3) * span_;
        return 100 * std::max(middleAtLeast, leastWidth) >= 1.000001 * (high - low);
    }
    double low = DBL_MAX, high = -DBL_MAX;
    uint64_t count = 0;

private:
    static constexpr int kSpans = 1024;
    int SpanOfRank(uint64_t rank) const {
        uint64_t seen = 0;
        for (int k = 0; k < kSpans; ++k)
            if (rank < (seen += spans_[size_t(k)])) return k;
        return kSpans - 1;
    }
    double origin_, span_;
    std::array<uint32_t, kSpans> spans_{};
};

}  // namespace

void HistogramDisplay::EmptyBins(HistogramInput& in) {
    std::fill(std::begin(in.binCounts), std::end(in.binCounts), 0.0);
    in.lastBin = 0;
    in.farBelow = in.farAbove = 0;
    in.hasBins = false;
    in.liveCounts = false;
    in.bulk = {};
}

void HistogramDisplay::PlaceOrigin(HistogramInput& in, double v) {
    const double w = in.binWidth;
    const double origin = w * std::trunc(v / w);
    // A value without a finite origin (infinite, or too large for its bin edge) leaves the origin alone.
    if (!std::isfinite(origin)) return;
    in.binOrigin = in.settings.wholeNumberBins ? origin : origin - w / 2;
}

void HistogramDisplay::WarnOverflow() {
    if (holdOverflow) {
        heldOverflow = true;
        return;
    }
    if (!overflowWarning) return;
    overflowWarning = false;
    ShowMessageById(ht::kTextBinOverflow, 1, nullptr, 0);
}

int HistogramDisplay::FindBin(HistogramInput& in, double v, int* far) {
    if (far) *far = 0;
    const double w = in.binWidth;
    if (v < in.binOrigin) {
        // Compared as doubles: a value far below (or -inf) never reaches an int conversion.
        const double needed = std::ceil((in.binOrigin - v) / w);
        if (!(needed < double(kTopBin - in.lastBin))) {
            WarnOverflow();
            if (far) *far = -1;
            return 0;
        }
        const int n = int(needed);
        for (int k = in.lastBin; k >= 0; --k) in.binCounts[k + n] = in.binCounts[k];
        std::fill(in.binCounts, in.binCounts + n, 0.0);
        in.lastBin += n;
        in.binOrigin -= n * w;
    }
    const double place = std::floor((v - in.binOrigin) / w);
    // Rounding after a growth may put v a hair below the new origin: it belongs to bin 0.
    if (!(place > 0)) return 0;
    if (place <= in.lastBin) return int(place);
    if (place > kTopBin) {
        // No bin of its own: the outermost bin in use shows it, wherever the bins grow later.
        WarnOverflow();
        if (far) *far = 1;
        return in.lastBin;
    }
    in.lastBin = int(place);
    return in.lastBin;
}

void HistogramDisplay::AddCount(HistogramInput& in, int bin, int far) {
    (far < 0 ? in.farBelow : far > 0 ? in.farAbove : in.binCounts[bin]) += 1.0;
}

int HistogramDisplay::CountValue(HistogramInput& in, double v) {
    int far = 0;
    const int bin = FindBin(in, v, &far);
    AddCount(in, bin, far);
    return bin;
}

int HistogramDisplay::LookUpBin(const HistogramInput& in, double v) {
    if (!(v >= in.binOrigin)) return -1;
    const double place = std::floor((v - in.binOrigin) / in.binWidth);
    return place > in.lastBin ? -1 : int(place);
}

bool HistogramDisplay::InSelection(const HistogramInput& in, const SampleRecord& s) const {
    if (!in.selectionOnly) return true;
    const int n = std::clamp(in.measurementCount, 0, int(kMaxDimensions));
    for (int k = 0; k < n; ++k)
        if (!(in.selectionLow.values[k] <= s.values[k] && s.values[k] <= in.selectionHigh.values[k])) return false;
    return true;
}

HistogramDisplay::HRESULT HistogramDisplay::ReceiveData(int32_t id, SampleRecord* sample, int32_t index) {
    if (!IsInputId(id) || !sample) return -1;
    if (!runActive && !replaying) return 0;
    HistogramInput& in = inputs[id];
    if (index >= in.sampleCount) in.sampleCount = index + 1;
    if (!InSelection(in, *sample)) return 0;
    const double v = sample->values[1];
    if (std::isnan(v)) return 0;  // a value that is no number has no bin
    LockDC();
    if (runState == 2) {
        // While the run waits for its start condition nothing is counted: the run marker follows the values.
        if (runActive) MoveWaitingMarker(in, v, FindBin(in, v));
        UnlockDC();
        return 0;
    }
    if (!in.hasBins && in.settings.autoOrigin) PlaceOrigin(in, v);
    int far = 0;
    const int bin = FindBin(in, v, &far);
    platform::Rect before;
    const bool shown = BarRect(in, bin, before);
    AddCount(in, bin, far);
    in.hasBins = true;
    in.liveCounts |= runActive && !replaying;
    // A far value is followed to the bar that shows it, not to where it lies.
    if (in.settings.autoscaleOn && in.settings.followData)
        FollowData(in, far ? BinCentre(in, bin) : v, in.settings.stacked ? StackedHeight(in, bin) : BinCount(in, bin));
    if (runActive || (replaying && !quickRedraw)) {
        // A bar whose pixels did not change is not painted again, unless overlapped bars of other inputs
        // may have covered it since.
        platform::Rect after;
        const bool alone = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)][1] < 0;
        if (!(shown && BarRect(in, bin, after) && after == before && (alone || !in.settings.overlapped))) {
            DrawBar(in, bin);
            // Stacked bars above this one move up with it.
            if (in.settings.stacked && !alone) {
                const int* pane = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)];
                const double centre = in.binOrigin + bin * in.binWidth + in.binWidth / 2;
                bool above = false;
                for (int k = 0; k < kMaxHistogramInputs && pane[k] >= 0 && pane[k] < inputCount; ++k) {
                    HistogramInput& other = inputs[pane[k]];
                    if (above && other.hasBins) {
                        const int j = LookUpBin(other, centre);
                        if (j >= 0) DrawBar(other, j);
                    }
                    above |= &other == &in;
                }
            }
        }
    }
    UnlockDC();
    return 0;
}

double HistogramDisplay::StackedHeight(const HistogramInput& in, int bin) const {
    const double centre = in.binOrigin + bin * in.binWidth + in.binWidth / 2;
    double sum = 0;
    for (int k = 0; k < kMaxHistogramInputs; ++k) {
        const int id = paneTable[std::clamp(in.paneNumber, 0, kMaxHistogramInputs - 1)][k];
        if (id < 0 || id >= inputCount) break;
        const HistogramInput& other = inputs[id];
        if (&other == &in) {
            sum += BinCount(in, bin);
            continue;
        }
        if (!other.hasBins) continue;
        const int j = LookUpBin(other, centre);
        if (j >= 0) sum += BinCount(other, j);
    }
    return sum;
}

bool HistogramDisplay::StoredBulk(HistogramInput& in, double& low, double& high) {
    if (!services || !in.dataHandle) return false;
    HistogramBulk& b = in.bulk;
    if (!(b.known && b.samples == in.sampleCount && b.selectionOnly == in.selectionOnly &&
          b.minXRange == in.minXRange)) {
        b = {};
        b.found = FindStoredBulk(in, b.low, b.high, true);
        b.known = true, b.samples = in.sampleCount, b.selectionOnly = in.selectionOnly, b.minXRange = in.minXRange;
    }
    low = b.low, high = b.high;
    return b.found;
}

bool HistogramDisplay::FindStoredBulk(HistogramInput& in, double& low, double& high, bool spreadFirst) {
    // The spread of one reading answers for the usual run; only a run with far values is sorted.
    DataStatistics hint{};
    if (spreadFirst && services->GetStatistics(in.dataHandle, 1, in.selectionOnly, &hint) == 0) {
        ValueSpread spread(hint.minimum, hint.maximum);
        if (spread.Usable()) {
            for (int i = 0; i < in.sampleCount; ++i) {
                SampleRecord s{};
                if (services->GetSample(in.dataHandle, i, &s, nullptr) != 0) continue;
                if (std::isfinite(s.values[1]) && InSelection(in, s)) spread.Add(s.values[1]);
            }
            if (spread.count == 0) return false;
            if (spread.AllOrdinary(in.minXRange)) {
                low = std::clamp(spread.low, -kFarBinValue, kFarBinValue);
                high = std::clamp(spread.high, -kFarBinValue, kFarBinValue);
                return true;
            }
        }
    }
    std::vector<double> values;
    values.reserve(size_t(std::max(in.sampleCount, 0)));
    for (int i = 0; i < in.sampleCount; ++i) {
        SampleRecord s{};
        if (services->GetSample(in.dataHandle, i, &s, nullptr) != 0) continue;
        if (std::isfinite(s.values[1]) && InSelection(in, s)) values.push_back(s.values[1]);
    }
    if (values.empty()) return false;
    // The middle half of the values decides how far is far: a hundred times its width from it (a value of
    // a bell-shaped run lies there once in far more samples than any run holds).
    const size_t n = values.size();
    std::nth_element(values.begin(), values.begin() + long(n / 4), values.end());
    const double q1 = values[n / 4];
    // The upper quartile lies at or after the lower one.
    std::nth_element(values.begin() + long(n / 4), values.begin() + long(3 * n / 4), values.end());
    const double q3 = values[3 * n / 4];
    const double reach = 100 * std::max({(q3 - q1), in.minXRange, std::fabs(q1) * 1e-9, DBL_MIN});
    const double lowFence = q1 - reach, highFence = q3 + reach;
    low = DBL_MAX, high = -DBL_MAX;
    for (double v : values)
        if (v >= lowFence && v <= highFence) low = std::min(low, v), high = std::max(high, v);
    if (low > high) low = high = q1;
    low = std::clamp(low, -kFarBinValue, kFarBinValue), high = std::clamp(high, -kFarBinValue, kFarBinValue);
    return true;
}

bool HistogramDisplay::FirstBulkValue(HistogramInput& in, double& value) {
    double low = 0, high = 0;
    if (!StoredBulk(in, low, high)) return false;
    for (int i = 0; i < in.sampleCount; ++i) {
        SampleRecord s{};
        if (services->GetSample(in.dataHandle, i, &s, nullptr) != 0) continue;
        if (s.values[1] >= low && s.values[1] <= high) {
            value = s.values[1];
            return true;
        }
    }
    return false;
}

void HistogramDisplay::CountStoredValues(HistogramInput& in) {
    double low = -DBL_MAX, high = DBL_MAX;
    if (!StoredBulk(in, low, high)) low = -DBL_MAX, high = DBL_MAX;
    for (int i = 0; i < in.sampleCount; ++i) {
        SampleRecord s{};
        // The extra words are not wanted (the store writes two of them when asked).
        if (services->GetSample(in.dataHandle, i, &s, nullptr) != 0) continue;
        const double v = s.values[1];
        if (std::isnan(v) || !InSelection(in, s)) continue;
        if (v < low || v > high) {
            WarnOverflow();
            AddCount(in, 0, v < low ? -1 : 1);
            continue;
        }
        CountValue(in, v);
    }
}

void HistogramDisplay::CountStored(HistogramInput& in) {
    EmptyBins(in);
    if (!services || !in.dataHandle) return;
    in.hasBins = in.sampleCount > 0;
    if (!in.settings.autoOrigin || in.sampleCount == 0) {
        CountStoredValues(in);
        return;
    }
    // The origin follows the first value of the run's bulk, not a far value that would leave every other
    // value below the bins. Without a selection, one reading places it at the first finite value and
    // counts, while the values' spread shows that this value was an ordinary one.
    DataStatistics hint{};
    if (!in.selectionOnly && services->GetStatistics(in.dataHandle, 1, 0, &hint) == 0) {
        ValueSpread spread(hint.minimum, hint.maximum);
        const double origin = in.binOrigin;
        bool placed = false, aheadOfFirst = false;
        double first = 0;
        holdOverflow = true, heldOverflow = false;
        for (int i = 0; spread.Usable() && i < in.sampleCount; ++i) {
            SampleRecord s{};
            if (services->GetSample(in.dataHandle, i, &s, nullptr) != 0) continue;
            const double v = s.values[1];
            if (std::isnan(v)) continue;
            if (std::isfinite(v)) {
                spread.Add(v);
                if (!placed) {
                    first = v, placed = true;
                    PlaceOrigin(in, v);
                }
            } else if (!placed) {
                aheadOfFirst = true;  // an infinite value before the first finite one: counted after it
                break;
            }
            CountValue(in, v);
        }
        holdOverflow = false;
        if (spread.Usable() && !aheadOfFirst) {
            HistogramBulk& b = in.bulk;
            b.known = true, b.samples = in.sampleCount, b.selectionOnly = false, b.minXRange = in.minXRange;
            if (!placed) return;  // no finite value: nothing placed, nothing found
            if (spread.AllOrdinary(in.minXRange)) {
                b.found = true;
                b.low = std::clamp(spread.low, -kFarBinValue, kFarBinValue);
                b.high = std::clamp(spread.high, -kFarBinValue, kFarBinValue);
            } else {
                b.found = FindStoredBulk(in, b.low, b.high, false);
            }
            // The value the origin was placed at is the first of the range and no value lies outside it:
            // the counts stand.
            if (b.found && first >= b.low && first <= b.high && spread.low >= b.low && spread.high <= b.high) {
                if (heldOverflow) WarnOverflow();
                return;
            }
        }
        const HistogramBulk found = in.bulk;
        EmptyBins(in);
        in.bulk = found;
        in.hasBins = true;
        in.binOrigin = origin;
    }
    double first = 0;
    if (FirstBulkValue(in, first)) PlaceOrigin(in, first);
    CountStoredValues(in);
}

void HistogramDisplay::Replay(HistogramInput& in) {
    if (!services || !in.dataHandle) return;
    replaying = true;
    if (in.selectionOnly)
        services->ResendRange(in.dataHandle, in.selectionLow.values[0], in.selectionHigh.values[0], 0,
                              in.selectionLow.values[1], in.selectionHigh.values[1], 0);
    else
        services->ResendRange(in.dataHandle, -DBL_MAX, DBL_MAX, 0, in.xMin, in.xMax, 0);
    replaying = false;
    if (quickRedraw) DrawBars(in);
}

// The bins are counted again from the stored samples at the next draw; those counted live during a run
// stay (a display that drives sampling asks for the rate after every sweep, and monitored samples are not
// stored to be counted again).
HistogramDisplay::HRESULT HistogramDisplay::SampleRateChanged(double) {
    for (int i = 0; i < inputCount; ++i)
        if (!(runActive && inputs[i].liveCounts)) EmptyBins(inputs[i]);
    return 0;
}

void HistogramDisplay::ApplyBinSettings(HistogramInput& changed, bool fitCounts) {
    overflowWarning = true;
    if (!(changed.binWidth > DBL_EPSILON) || (changed.settings.wholeNumberBins && !(changed.binWidth > 1)))
        changed.binWidth = 1;
    for (int i = 0; i < inputCount; ++i) {
        HistogramInput& in = inputs[i];
        if (!singlePane && in.paneNumber != changed.paneNumber) continue;
        EmptyBins(in);
        in.binWidth = changed.binWidth;
        in.settings.wholeNumberBins = changed.settings.wholeNumberBins;
        if (changed.settings.autoOrigin) {
            in.settings.autoOrigin = true;
            double first = 0;
            if (in.sampleCount > 0 && FirstBulkValue(in, first))
                PlaceOrigin(in, first);
            else
                in.binOrigin = -in.binWidth / 2;
        } else {
            in.settings.autoOrigin = false;
            in.binOrigin = changed.binOrigin;
        }
        InvalidateRect(in.paneRect);
    }
    for (int i = 0; fitCounts && i < inputCount; ++i)
        if (inputs[i].isPaneMain && (singlePane || inputs[i].paneNumber == changed.paneNumber)) FitCountAxis(inputs[i]);
}
