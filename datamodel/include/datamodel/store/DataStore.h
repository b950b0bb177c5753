// DataStore: one data set, the samples of one run of one publisher. Only a few pages of samples live
// in memory (the write slots at the tail and a small cache of recently read pages, the cache from one
// private page heap that all stores share); full pages go to a temporary page file of the store's own,
// kPagesPerWrite at a time (the file system handles one large write far more cheaply than as many small
// ones); a page not yet written is written as soon as anything reads or changes the page file. The store keeps
// running statistics of every dimension and of a selection, its drawing style, and saves and loads
// itself as a nested tagged record. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/DiskFile.h"
#include "base/WString.h"
#include "datamodel/store/MinMaxSummary.h"
#include "datamodel/store/Records.h"

class TaggedFile;
class MathModel;

class DataStore {
public:
    // Result codes.
    static constexpr int kOk = 0;
    static constexpr int kHeapFailed = 100;      // creating the private heap failed
    static constexpr int kTempFileFailed = 101;  // creating or opening a temporary file failed
    static constexpr int kPageWriteFailed = 102;
    static constexpr int kSeekFailed = 103;      // positioning the page file failed
    static constexpr int kPageReadFailed = 104;  // reading a page (or writing it back) failed
    static constexpr int kWriteBufferFailed = 105;
    static constexpr int kReadBufferFailed = 106;
    static constexpr int kWrongValueCount = 107;  // value count differs from the dimension count
    static constexpr int kIndexBeyondEnd = 108;
    static constexpr int kEmpty = 111;
    static constexpr int kFailed = -1;

    // Full pages gathered in memory before they go to the page file in one write.
    static constexpr uint32_t kPagesPerWrite = 4;

    // Selection modes.
    static constexpr int kSelectNone = 0;
    static constexpr int kSelectBox = 1;
    static constexpr int kSelectRange = 2;

    // The colour table and the symbol letters of AssignStyle.
    static constexpr int kColourCount = 9;
    static constexpr int kLetterCount = 14;
    static const COLORREF kColourTable[kColourCount];
    static constexpr const char16_t* kSymbolLetters = u"ABCDEFGHIJKLMN";

    DataStore(uint32_t runNumber, int dimensionCount);
    ~DataStore();
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    // Life cycle and style.
    int Open(bool enabled, const DataSetStyle* style);
    void AssignStyle(const DataSetStyle* style);
    static int SaveStyleCounters(TaggedFile* file);
    static int LoadStyleCounters(TaggedFile* file);
    void SetName(const WString& name);
    WString GetName() const;

    // Samples.
    void Reset(bool full);
    // Only stores the sample (inline while it fits the write page); statistics, order and summary
    // follow in blocks.
    int AppendSample(const SampleRecord* sample) {
        if (sample && sample->valueCount == dimensionCount && writeBuffer &&
            writePos + static_cast<uint32_t>(dimensionCount) < valuesPerPage) {
            PutSample(sample);
            return kOk;
        }
        return AppendAtPageEnd(sample);
    }
    // count samples of a two-dimension store given as two columns (X of sample i at xs[i], Y at ys[i]),
    // laid straight into the pages: the same store as count AppendSample calls. 0, or the code of the
    // first refusal (the samples before it stay).
    int AppendColumns(const double* xs, const double* ys, uint32_t count);
    // extra (optional): its second 32-bit word is set to 0. Inline while the sample is in the write page
    // or in the cached page read last.
    int GetSample(uint32_t index, SampleRecord* out, int32_t* extra = nullptr) {
        if (const double* p = HeldSample(index)) {
            for (int d = 0; d < dimensionCount; ++d) out->values[d] = p[d];
            out->valueCount = dimensionCount;
            if (extra) extra[1] = 0;
            return kOk;
        }
        return GetSampleRead(index, out, extra);
    }
    int SetSample(uint32_t index, const SampleRecord* sample);
    // Copies count samples from first on into values (dimension count doubles each, packed): one
    // call for callers that walk ranges. 0, 108 when the range passes the last sample, or a page
    // read code.
    int GetSamples(uint32_t first, uint32_t count, double* values) { return CopySamples(first, count, values, true); }
    // Inserts n copies of the sample behind the sample at. Options bit 0: copies go to index 0 when at
    // lies before the last sample (the display services pass 0).
    int InsertDataPoints(uint32_t at, uint32_t n, const SampleRecord* sample, int options);
    int DeleteDataPoints(uint32_t first, uint32_t last);
    int DeleteCurrentSelection();
    int DeleteBefore(double t);
    int AddOffsets(const SampleRecord* offsets);
    // The selection count when a selection exists, else the sample count.
    uint32_t GetCount() const;

    // Searching: 111 on an empty store, -1 when a page cannot be read.
    int FindByValue(int dimension, double v, SampleRecord* out, uint32_t* index, int option);
    int FindNearest(const SampleRecord* point, double scale, SampleRecord* out, int* index);
    int Interpolate(int keyDimension, double x, int valueDimension, double* out, uint32_t* position);

    // The samples a display needs to draw the window xFrom..xTo, yFrom..yTo with one pixel's worth
    // xStep of X and yTolerance of Y, in index order, each passed to `sink` (index, sample). With X
    // never decreasing and every value a finite number: per column of one xStep from xFrom, the first,
    // lowest, highest and last sample of the column (by index), and the samples just outside the X
    // window on either side; the Y window then only limits nothing, so lines drawn through the result
    // cover the pixels of lines through every sample. Otherwise the display services' rule: inside
    // samples closer than one step in X and Y to the last passed one are skipped, a sample before an
    // inside run and one after a passed inside sample are passed too; blocks the rule would skip
    // whole are skipped through the summary. The samples go to `sink` in runs: indexes[k] with its
    // `dims` values at values + k * dims. 0, or a page read code (what was found before it is passed).
    using WindowSink = void (*)(void* context, const uint32_t* indexes, const double* values, uint32_t count,
                                int32_t dims);
    int ResendWindow(double xFrom, double xTo, double xStep, double yFrom, double yTo, double yTolerance,
                     WindowSink sink, void* context);
    // Which way ResendWindow goes for these arguments.
    bool WindowByColumns(double xFrom, double xTo, double xStep) const;
    // GetSamples for walks that touch a few samples of each page once: samples of one page that are
    // neither in the write page nor in a cached page come in one positioned read, without caching it.
    // mapped false: the page file's samples come through the system's read, never from its mapping.
    int ReadUncached(uint32_t first, uint32_t count, double* values, bool mapped = true);
    // The values of samples first.. (count of them) where the page file lies mapped, without a copy; null
    // when any of them is not in the file yet, or the file is not mapped there. The pointer holds until
    // the store cuts its file (an edit, a reset): a caller runs no other code while it reads through it.
    const double* MappedSamples(uint32_t first, uint32_t count);
    const MinMaxSummary& Summary() const {
        Settle();
        return summary;
    }

    // Selection and statistics.
    void SelectByValue(const SampleRecord* low, const SampleRecord* high);
    void SetSelection(uint32_t first, uint32_t last);
    bool GetSelection(SampleRecord* low, SampleRecord* high, uint32_t* first, uint32_t* last);
    int NextSelectedSample(int i, SampleRecord* out);
    // Whether the sample at `index` is in the selection: any row of a range selection, empty cells and all;
    // for a box, every value within the box's bounds (an empty cell only in a dimension the box leaves
    // open). Copy and delete both ask this.
    bool IsSelected(uint32_t index);
    void ApplySelection(bool selection);
    void GetStatistics(int dimension, bool selectionOnly, DataStatistics* out);
    void ClearSelection();

    // Persistence (a nested tagged record).
    int Save(TaggedFile* file, bool withData);
    // 0; -1 when the record is damaged (what could be read stays); 102 when the page file could not
    // take the samples (the file's error is then kIoError).
    int Load(TaggedFile* file);
    // Page writes of any store that the system refused (its page file's folder full, or the file at its
    // size limit) since the program started, and DiskFile's code for the last (7: no room left): an
    // open tells such a failure from a damaged file by the count rising.
    static uint32_t PageWriteFailures();
    static int LastPageWriteError();
    // A data list compartment of a datalogger experiment file (the compartment's storage node). 0; -1 when
    // the compartment is not a two-dimensional list; the append's code (102: the page file could not take
    // the samples) when a sample could not be kept.
    int LoadFromOstro(TaggedFile* node);

    // Accessors.
    uint32_t GetRunNumber() const { return runNumber; }
    void SetRunNumber(uint32_t run) { runNumber = run; }
    int GetDimensionCount() const { return dimensionCount; }
    uint32_t GetSampleCount() const { return sampleCount; }
    DataSetStyle& Style() { return style; }
    const DataSetStyle& Style() const { return style; }
    COLORREF GetColour() const { return style.colour; }
    void SetColour(COLORREF c) { style.colour = c; }
    char16_t GetSymbol() const { return style.symbol; }
    void SetSymbol(char16_t s) { style.symbol = s; }
    MathModel* GetModel() const { return model; }
    // Sets the model pointer and the style's model flag (null clears both).
    void SetModel(MathModel* m) {
        model = m;
        style.isModel = m != nullptr;
    }
    int GetSelectionMode() const { return selectionMode; }
    uint32_t GetSelectionCount() const { return selectionCount; }
    bool IsOpen() const { return writeBuffer != nullptr; }
    uint32_t GetSamplesPerPage() const { return samplesPerPage; }
    uint32_t GetValuesPerPage() const { return valuesPerPage; }
    uint32_t GetBytesPerPage() const { return bytesPerPage; }
    // Length of the page file in bytes: every full page, those still waiting for their write included.
    int64_t GetPageFileSize() const;
    // Whether sample index currently sits in a cached page of the page file (after a page load).
    bool IsInReadPage(uint32_t index) const;
    // True while the independent values (dimension 0) never decrease and all are numbers: searches on
    // dimension 0 then use binary search.
    bool IsIndependentNonDecreasing() const;

    // Process-wide state.
    static int GetOpenStoreCount();
    static int GetColourCounter();
    static int GetLetterCounter();
    // The system page size the page geometry is built on.
    static uint32_t GetSystemPageSize();

private:
    struct CachedPage {
        double* values = nullptr;
        uint32_t first = 0;  // the sample range it holds
        uint32_t last = 0;
        bool valid = false;
        uint32_t used = 0;  // use stamp: the least recently used page is replaced
    };
    static constexpr int kCachedPages = 4;
    int FlushPage();
    // Writes the full pages still waiting in the write slots; 0 or 102 (they stay for another try).
    int WriteWaitingPages();
    // Moves the write page from the heap into the write slots, taken when the first page is full.
    void TakeWriteSlots();
    // AppendSample for the last sample of a page and for refusals.
    int AppendAtPageEnd(const SampleRecord* sample);
    // count samples of dimensionCount values each, packed: the same store as count AppendSample calls,
    // laid into the pages a page's worth at a time. 0, or the code of the first refusal.
    int AppendPacked(const double* values, uint32_t count);
    // The sample behind the last one in the write page, which has room for it.
    void PutSample(const SampleRecord* sample) {
        double* dst = writeBuffer + writePos;
        for (int d = 0; d < dimensionCount; ++d) dst[d] = sample->values[d];
        writeValid = true;
        writeLast = sampleCount == 0 ? 0 : writeLast + 1;
        ++sampleCount;
        writePos += static_cast<uint32_t>(dimensionCount);
    }
    CachedPage* CachedPageOf(uint32_t index);
    // The sample's values when it is in the write page or in the cached page found last; else null.
    const double* HeldSample(uint32_t index) {
        if (index >= sampleCount) return nullptr;
        const uint32_t dims = static_cast<uint32_t>(dimensionCount);
        if (writeValid && index >= writeFirst && index <= writeLast) return writeBuffer + (index - writeFirst) * dims;
        CachedPage& c = cache[lastFound];
        if (!c.valid || index < c.first || index > c.last) return nullptr;
        c.used = ++useStamp;
        return c.values + (index - c.first) * dims;
    }
    int GetSampleRead(uint32_t index, SampleRecord* out, int32_t* extra);
    // GetSamples; mapped: whole pages of the page file copied from its mapping where it lies mapped.
    int CopySamples(uint32_t first, uint32_t count, double* values, bool mapped);
    int LoadPage(uint32_t index, CachedPage** page = nullptr);
    void DropCachedPages();
    // First index from `from` on whose independent value is above v (strict) or at least v; the
    // count when none. Needs a never-decreasing dimension 0. -1 in *error when a page cannot be read.
    uint32_t FirstIndexFrom(uint32_t from, double v, bool strict, int* error);
    bool UpdateTotalsForChange(uint32_t index, const double* before, const double* after);
    // Folds the samples appended since the last call (all in the write page) into the statistics, the
    // order of dimension 0 and the summary: appending only stores, this keeps them in blocks.
    void Settle() const;
    void SettleTotals(const double* v, uint32_t count, uint32_t index) const;
    int ReadValues(uint32_t index, double* out);
    const double* SamplePtr(uint32_t index);
    int WritePageAt(int64_t offset, const void* data, uint32_t bytes);
    // mapped: a block read, copied from the page file's mapped part where the system maps it (walks read
    // the same pages again and again); single pages for the cache come through the system's read.
    int ReadPageAt(int64_t offset, void* data, uint32_t bytes, uint32_t* got, bool mapped = false);
    int OpenPageFile(std::unique_ptr<DiskFile>& file);
    void RebuildWriteState(uint32_t count);
    struct RebuildTexts {
        const char16_t* create;
        const char16_t* init;
        const char16_t* write;
        const char16_t* read;
    };
    int Rebuild(uint32_t keepPages, const std::function<int(double*)>& next, const RebuildTexts& texts);
    void ClearStatistics();
    bool InBox(const double* v) const;
    static bool IsInsideLimits(double v);
    int NearestInDimension(int dimension, double v, uint32_t* below, uint32_t* above, bool* exact);

    // What a column walk of one window passes, kept so that drawing the same window again reads as many
    // samples as it passes, not the run: valid for the summary's generation it was made at, and extended
    // by the samples appended since (from the walk's last column, the only one they can change).
    struct ColumnLevel {
        double xFrom = 0, xTo = 0, xStep = 0;
        uint64_t generation = 0;
        uint32_t count = 0;  // the samples the walk saw
        uint32_t first = 0;  // the first index inside the window
        // The first index of the last column when that column reached the walk's last sample (appends
        // go on with it), else kNoResume; and how many passed samples came before it.
        uint32_t resumeAt = 0;
        size_t resumeLength = 0;
        uint32_t used = 0;
        bool busy = false;  // its samples are being passed to a sink
        std::vector<uint32_t> indexes;
        std::vector<double> values;
    };
    static constexpr uint32_t kNoResume = UINT32_MAX;
    // Windows kept at once (a data set in several graphs), and the bytes a kept walk may hold.
    static constexpr size_t kColumnLevels = 4;
    static constexpr size_t kLevelBytes = size_t(1) << 20;
    int ResendColumns(double xFrom, double xTo, double xStep, WindowSink sink, void* context);
    // The walk of the window into the level: the whole window when `resume` is false, else the level's
    // walk carried on over the samples appended since. kOk or a page read code.
    int WalkColumns(ColumnLevel& level, bool resume);
    int ResendGreedy(double xFrom, double xTo, double xStep, double yFrom, double yTo, double yTolerance,
                     WindowSink sink, void* context);
    void RefreshSummaryLeaf(uint32_t index);
    // FindNearest on two dimensions through the summary: nodes nearest first, a node left out when no
    // sample of it can be nearer than the best so far. The same answer as the scan of every sample
    // (lowest index among equal distances). -1 when the summary is not in step (the caller scans).
    int NearestThroughSummary(double x, double y, double scale, double* best, uint32_t* bestIndex);

    // What Settle keeps (derived from the samples, brought up to date on demand): the summary, the
    // statistics of all samples and the order of dimension 0, for the first `settled` samples.
    mutable MinMaxSummary summary;
    mutable uint32_t settled = 0;
    std::unique_ptr<DiskFile> pageFile;
    uint32_t runNumber = 0;
    DataSetStyle style{};
    MathModel* model = nullptr;
    int32_t dimensionCount = 2;
    uint32_t sampleCount = 0;
    uint32_t valuesPerPage = 0;
    uint32_t samplesPerPage = 0;
    uint32_t bytesPerPage = 0;
    // The write slots: kPagesPerWrite pages, the write page one of them; `waiting` full pages before it
    // are not yet in the page file, which holds the pages before pageNumber - waiting. Until the first
    // page is full (or when they cannot be had) the write page is a page of the heap.
    double* writeSlots = nullptr;
    uint32_t writeSlot = 0;
    uint32_t waiting = 0;
    double* writeBuffer = nullptr;
    uint32_t writePos = 0;
    bool writeValid = false;
    int32_t pageNumber = 0;
    uint32_t writeFirst = 0;
    uint32_t writeLimit = 0;
    uint32_t writeLast = 0;
    CachedPage cache[kCachedPages];
    uint32_t useStamp = 0;
    uint32_t lastFound = 0;  // the cache page found or loaded last
    mutable SampleRecord previous{};
    // Statistics of all samples, and how many samples hold each minimum and maximum.
    mutable SampleRecord minimum{}, maximum{}, sum{}, sumOfSquares{};
    mutable double area = 0;
    mutable uint32_t minHolders[kMaxDimensions]{}, maxHolders[kMaxDimensions]{};
    // How many samples hold no number in each dimension: a dimension's statistics are of the values it has.
    mutable uint32_t blanks[kMaxDimensions]{};
    // Order of dimension 0: how often it decreases (a value that is not a number counts), and the
    // first independent value of every page, so a search on it finds its page without reading. A page
    // that begins a leaf of the summary keeps none of its own (with X never decreasing the leaf's lowest
    // X is its first, unless that is infinite: counted instead, as such pages come first or last).
    mutable uint32_t descents = 0;
    mutable bool orderKnown = true;
    mutable uint32_t firstXPages = 0;        // the pages whose first value was taken
    mutable std::vector<double> pageFirstX;  // of the pages that begin no leaf
    mutable uint32_t leafPagesBelow = 0;     // leaf-beginning pages that begin with minus infinity
    mutable uint32_t leafPagesAbove = 0;     // and with infinity
    uint32_t leafPageStep = 0;               // every this many pages one begins a leaf; 0: none count
    bool IsLeafPage(uint32_t page) const { return leafPageStep != 0 && page % leafPageStep == 0; }
    void TakePageFirstX(uint32_t page, double x) const;
    void ChangePageFirstX(uint32_t page, double before, double after);
    double PageFirstX(uint32_t page) const;
    void ClearPageFirstX() const;
    // The samples from the first on that a column walk has read at least once: their pages are read in
    // place from the page file's mapping from then on (the first read of a page does not map it).
    uint32_t walked = 0;
    ColumnLevel columnLevels[kColumnLevels];
    uint32_t columnStamp = 0;
    // Selection.
    int32_t selectionMode = kSelectNone;
    SampleRecord selectionLow{}, selectionHigh{};
    uint32_t selectionFirst = 0;
    uint32_t selectionLast = 0;
    uint32_t selectionCount = 0;
    SampleRecord selMinimum{}, selMaximum{}, selSum{}, selSumOfSquares{};
    uint32_t selBlanks[kMaxDimensions]{};
    double selArea = 0;
    bool counted = false;  // counted among the open stores
};
