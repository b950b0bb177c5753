#include "datamodel/store/DataStore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/TaggedFile.h"
#include "datamodel/manager/DataModelHost.h"
#include "platform/context.h"
#include "platform/sync.h"
#include "VeltrixTexts.h"

const COLORREF DataStore::kColourTable[DataStore::kColourCount] = {
    0x0000DE, 0x00AB00, 0xDE0000, 0x3366FF, 0xC80096, 0x00007D, 0x005000, 0x550000, 0xE000E0,
};

namespace {

// Samples that Save and Load move per block (and per progress step).
constexpr uint32_t kSamplesPerBlock = 8192;

// The system page size the page geometry is built on. Every Linux target we build for uses 4 KiB
// pages; the geometry (four system pages per store page) is what files and tests observe.
constexpr uint32_t kSystemPageSize = 4096;

// The private page heap: fixed-size blocks of four system pages, carved from large chunks so the
// many page buffers stay out of the general heap. Shared by all stores, created at the first Open. When
// the last store goes, only its first chunk is kept (what every document's opening takes again): a
// large chunk comes from a fresh mapping of the system each time, which opening one small document after
// another would otherwise pay for again and again.
class PageHeap {
public:
    explicit PageHeap(uint32_t blockBytes) : blockBytes_(blockBytes) {}
    ~PageHeap() {
        for (void* c : chunks_) ::operator delete(c, std::align_val_t(64));
    }
    bool Reserve(uint32_t bytes) { return Grow((bytes + blockBytes_ - 1) / blockBytes_); }
    double* Allocate() {
        if (!free_ && !Grow(chunks_.empty() ? 10 : 16)) return nullptr;
        FreeBlock* b = free_;
        free_ = b->next;
        ++used_;
        std::memset(static_cast<void*>(b), 0, blockBytes_);
        return reinterpret_cast<double*>(b);
    }
    void Free(double* p) {
        if (!p) return;
        auto* b = reinterpret_cast<FreeBlock*>(p);
        b->next = free_;
        free_ = b;
        --used_;
    }
    // Gives every chunk but the first back; nothing changes while a block is still in use.
    void KeepFirstChunk() {
        if (used_ != 0 || chunks_.empty()) return;
        for (size_t i = 1; i < chunks_.size(); ++i) ::operator delete(chunks_[i], std::align_val_t(64));
        chunks_.resize(1);
        free_ = nullptr;
        Carve(chunks_[0], firstBlocks_);
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    bool Grow(uint32_t blocks) {
        if (blocks == 0) return true;
        void* chunk = ::operator new(static_cast<size_t>(blocks) * blockBytes_, std::align_val_t(64), std::nothrow);
        if (!chunk) return false;
        if (chunks_.empty()) firstBlocks_ = blocks;
        chunks_.push_back(chunk);
        Carve(chunk, blocks);
        return true;
    }
    // Puts a chunk's blocks on the free list, the lowest first.
    void Carve(void* chunk, uint32_t blocks) {
        auto* base = static_cast<uint8_t*>(chunk);
        for (uint32_t i = blocks; i-- > 0;) {
            auto* b = reinterpret_cast<FreeBlock*>(base + static_cast<size_t>(i) * blockBytes_);
            b->next = free_;
            free_ = b;
        }
    }
    uint32_t blockBytes_;
    FreeBlock* free_ = nullptr;
    std::vector<void*> chunks_;
    uint32_t firstBlocks_ = 0;  // blocks of chunks_[0]
    size_t used_ = 0;           // blocks handed out and not yet freed
};

// The page heap shared by all stores, their count, the style counters and the selection cursor:
// process context state.
struct StoreTableState {
    PageHeap* heap = nullptr;
    int openStores = 0;
    int colourCounter = 0;
    int letterCounter = 0;
    uint32_t selectedCursor = 0;     // NextSelectedSample, one for all stores
    uint32_t pageWriteFailures = 0;  // page writes the system refused, and DiskFile's code for the last
    int lastPageWriteError = 0;
    ~StoreTableState() { delete heap; }
};
StoreTableState& Stores() {
    static const char key = 0;
    return platform::ContextState<StoreTableState>(&key);
}

constexpr uint32_t kBlockBytes = 4 * kSystemPageSize;

bool IsNotNumber(double v) { return v != v; }

void ShowStoreError(const char16_t* text) { GetDataModelHost()->ShowError(WString(text), true); }

// Reads a 32-bit field by the type the file stores it with (a wrong type would be a sticky error).
int ReadU32Field(TaggedFile* file, uint16_t tag, uint32_t* value, int occurrence = 1) {
    TaggedFieldEntry entry;
    if (int r = file->FindField(tag, occurrence, &entry); r != 0) return r;
    if (entry.type == kTfBool) return TaggedFile::kNoTag;  // a store's numbers are never flags
    int64_t v = 0;
    const int r = file->ReadInteger(tag, &v, occurrence);
    if (r == 0) *value = static_cast<uint32_t>(v);
    return r;
}

// The raw bytes of a field stored as bytes, block or 32-bit array, at most size bytes; *got bytes.
int ReadRawField(TaggedFile* file, uint16_t tag, int occurrence, void* buffer, uint32_t size, uint32_t* got) {
    TaggedFieldEntry entry;
    *got = 0;
    if (int r = file->FindField(tag, occurrence, &entry); r != 0) return r;
    if (entry.length > size) return TaggedFile::kBufferTooSmall;
    int r = -1;
    switch (entry.type) {
        case kTfBytes: return file->ReadBytes(tag, buffer, size, occurrence, got);
        case kTfBlock: r = file->ReadBlock(tag, buffer, entry.length, occurrence); break;
        case kTfArray32: r = file->ReadArray32(tag, buffer, entry.length / 4, occurrence); break;
        case kTfArray21: r = file->ReadArray21(tag, buffer, entry.length / 4, occurrence); break;
        case kTfIntArray:
            r = file->ReadIntArray(tag, static_cast<int32_t*>(buffer), entry.length / 4, occurrence);
            break;
        default: return TaggedFile::kNoTag;
    }
    if (r == 0) *got = entry.length;
    return r;
}

}  // namespace

// ---- life cycle -----------------------------------------------------------------------------------

namespace {
// The page files of stores that went, closed by a thread of idle priority: closing a long run's page
// file gives all its pages back to the system, milliseconds the next document's opening would otherwise
// wait for. Small files, and any beyond a few waiting ones (so that open files never pile up while the
// closer gets no processor time), are closed at once by the caller. Never destroyed: a store may go while
// the process ends; what still waits then goes with the process (temporary files are the system's to
// remove).
class PageFileCloser {
public:
    static constexpr size_t kMostWaiting = 8;
    static constexpr int64_t kSmallestBytes = 1 << 20;

    // Closes the file now or later (the thread starts with the first file it takes).
    static void Close(std::unique_ptr<DiskFile> file) {
        // Its length (the file is going: where its position ends up does not matter).
        if (!file || !file->IsOpen() || file->Seek(0, DiskFile::End) < kSmallestBytes) return;
        static PageFileCloser* closer = new PageFileCloser;
        closer->Take(file);
    }

private:
    // The file is left to the caller when the thread could not start or enough wait already (those being
    // closed count: never more than kMostWaiting files are open for the closer).
    void Take(std::unique_ptr<DiskFile>& file) {
        std::lock_guard<std::mutex> lock(m_);
        if (!started_ || waiting_.size() + closing_ >= kMostWaiting) return;
        waiting_.push_back(std::move(file));
        cv_.notify_one();
    }
    PageFileCloser() {
        started_ = thread_.Start([this] { Run(); }, platform::ThreadPriority::Idle);
    }
    void Run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return !waiting_.empty(); });
            std::vector<std::unique_ptr<DiskFile>> batch;
            batch.swap(waiting_);
            closing_ = batch.size();
            lock.unlock();
            batch.clear();
            lock.lock();
            closing_ = 0;
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<DiskFile>> waiting_;
    size_t closing_ = 0;  // taken from waiting_ and not yet closed
    bool started_ = false;
    platform::Thread thread_;
};
}  // namespace

DataStore::DataStore(uint32_t run, int dims) : runNumber(run) {
    dimensionCount = (dims < 1) ? 1 : (dims > kMaxDimensions ? kMaxDimensions : dims);
    WString name;
    if (run < RunNumber::SpecialBase) {
        name.FormatId(veltrix_texts::kTextRunName, run);
        if (name.IsEmpty()) name.Format(u"Run %u", run);
    } else {
        name.LoadString(veltrix_texts::kTextStoredDataName);
        if (name.IsEmpty()) name = u"Stored data";
    }
    name.CopyTo(style.name, 128);
    style.symbol = u' ';
}

DataStore::~DataStore() {
    PageFileCloser::Close(std::move(pageFile));
    pageFile.reset();
    if (Stores().heap) {
        if (!writeSlots) Stores().heap->Free(writeBuffer);
        for (CachedPage& c : cache) Stores().heap->Free(c.values);
    }
    ::operator delete(writeSlots, std::align_val_t(64), std::nothrow);
    writeSlots = nullptr;
    writeBuffer = nullptr;
    for (CachedPage& c : cache) c = CachedPage{};
    if (counted) {
        counted = false;
        if (--Stores().openStores == 0) {
            Stores().colourCounter = 0;
            Stores().letterCounter = 0;
            if (Stores().heap) Stores().heap->KeepFirstChunk();
        }
    }
}

uint32_t DataStore::GetSystemPageSize() { return kSystemPageSize; }
int DataStore::GetOpenStoreCount() { return Stores().openStores; }
int DataStore::GetColourCounter() { return Stores().colourCounter; }
int DataStore::GetLetterCounter() { return Stores().letterCounter; }

int DataStore::OpenPageFile(std::unique_ptr<DiskFile>& file) {
    file = std::make_unique<DiskFile>();
    if (file->Open(WString(), true, true, kEncodingAnsi) != DiskFile::kOk) {
        file.reset();
        return kTempFileFailed;
    }
    return kOk;
}

int DataStore::Open(bool enabled, const DataSetStyle* st) {
    if (!Stores().heap) {
        Stores().heap = new (std::nothrow) PageHeap(kBlockBytes);
        if (!Stores().heap || !Stores().heap->Reserve(40 * kSystemPageSize)) {
            delete Stores().heap;
            Stores().heap = nullptr;
            return kHeapFailed;
        }
    }
    // Counted from here on, so the heap lives as long as any store holds one of its pages.
    if (!counted) {
        counted = true;
        ++Stores().openStores;
    }
    if (!writeBuffer && !(writeBuffer = Stores().heap->Allocate())) return kWriteBufferFailed;
    // The first page of the read cache; the others are taken when needed.
    if (!cache[0].values && !(cache[0].values = Stores().heap->Allocate())) return kReadBufferFailed;
    samplesPerPage = (4 * kSystemPageSize / 8) / static_cast<uint32_t>(dimensionCount);
    valuesPerPage = static_cast<uint32_t>(dimensionCount) * samplesPerPage;
    bytesPerPage = 8 * valuesPerPage;
    // The summary's leaves are rebuilt on a change only with two dimensions or more.
    leafPageStep =
        dimensionCount >= 2 ? MinMaxSummary::kLeafSamples / std::gcd(samplesPerPage, MinMaxSummary::kLeafSamples) : 0;
    if (OpenPageFile(pageFile) != kOk) {
        ShowStoreError(u"Could not create a temporary file for data.");
        return kTempFileFailed;
    }
    if (pageFile->Seek(0, DiskFile::Begin) < 0) {
        ShowStoreError(u"Could not initialize a temporary file for data.");
        pageFile.reset();
        return kTempFileFailed;
    }
    Reset(true);
    style.isModel = 0;
    model = nullptr;
    if (enabled) {
        AssignStyle(st);
    } else {
        style.colour = 0;
        style.symbol = u' ';
    }
    return kOk;
}

void DataStore::AssignStyle(const DataSetStyle* st) {
    if (st) {
        style.colour = st->colour;
        style.colourIndex = st->colourIndex;
        style.symbol = st->symbol;
        return;
    }
    style.colourIndex = Stores().colourCounter;
    style.colour = kColourTable[Stores().colourCounter];
    style.symbol = kSymbolLetters[Stores().letterCounter];
    Stores().colourCounter = (Stores().colourCounter + 1) % kColourCount;
    Stores().letterCounter = (Stores().letterCounter + 1) % kLetterCount;
}

int DataStore::SaveStyleCounters(TaggedFile* file) {
    file->WriteInt(1, Stores().colourCounter);
    file->WriteInt(2, Stores().letterCounter);
    return TaggedFile::IsSticky(file->GetError()) ? -1 : 0;
}

int DataStore::LoadStyleCounters(TaggedFile* file) {
    int32_t c = 0, l = 0;
    if (file->ReadInt(1, &c) == 0 && c >= 0) Stores().colourCounter = c % kColourCount;
    if (file->ReadInt(2, &l) == 0 && l >= 0) Stores().letterCounter = l % kLetterCount;
    return TaggedFile::IsSticky(file->GetError()) ? -1 : 0;
}

void DataStore::SetName(const WString& name) { name.CopyTo(style.name, 128); }

WString DataStore::GetName() const { return WString(style.name); }

namespace {
// Length of a page file in bytes, -1 when it cannot be found. Measured by a seek to the end (the
// position is restored): the file's size query is 32-bit, and a long run's page file passes 4 GiB.
// A file with a sticky error cannot seek; it answers its size query.
int64_t PageFileLength(DiskFile* file) {
    if (!file) return 0;
    if (file->GetError() != 0) return static_cast<int64_t>(file->GetSize());
    const int64_t keep = file->Position();
    const int64_t end = file->Seek(0, DiskFile::End);
    if (keep >= 0 && keep != end) file->Seek(keep, DiskFile::Begin);
    return end;
}
}  // namespace

int64_t DataStore::GetPageFileSize() const {
    const int64_t written = PageFileLength(pageFile.get());
    return written < 0 ? written : written + int64_t(waiting) * bytesPerPage;
}

// ---- samples --------------------------------------------------------------------------------------

void DataStore::ClearStatistics() {
    minimum = maximum = sum = sumOfSquares = SampleRecord{};
    std::fill(std::begin(blanks), std::end(blanks), 0u);
    area = 0;
    previous = SampleRecord{};
}

void DataStore::ClearSelection() {
    selectionMode = kSelectNone;
    selectionCount = 0;
    selMinimum = selMaximum = selSum = selSumOfSquares = SampleRecord{};
    std::fill(std::begin(selBlanks), std::end(selBlanks), 0u);
    selArea = 0;
}

void DataStore::Reset(bool full) {
    sampleCount = 0;
    pageNumber = 0;
    writeValid = false;
    DropCachedPages();
    writePos = 0;
    writeSlot = 0;
    waiting = 0;
    if (writeSlots) writeBuffer = writeSlots;
    writeFirst = 0;
    writeLimit = samplesPerPage ? samplesPerPage - 1 : 0;
    writeLast = 0;
    descents = 0;
    orderKnown = true;
    ClearPageFirstX();
    summary.Clear();
    settled = 0;
    walked = 0;
    // An empty page file is left as it is: cutting a file to nothing makes the file system write its
    // pages out when it is closed, which a temporary file never needs.
    if (pageFile && PageFileLength(pageFile.get()) != 0) pageFile->Truncate(0);
    if (!full && GetDataModelHost()->IsLoading()) return;
    ClearSelection();
    ClearStatistics();
}

namespace {
// One positioned write into a page file; 0, 103 when the file cannot be positioned, 102 otherwise.
int WriteAt(DiskFile* file, int64_t offset, const void* data, uint32_t bytes) {
    if (!file) return DataStore::kPageWriteFailed;
    if (offset < 0) return DataStore::kSeekFailed;
    if (const int written = file->WriteAt(offset, data, bytes); written != DiskFile::kOk) {
        ++Stores().pageWriteFailures;
        Stores().lastPageWriteError = written;
        return DataStore::kPageWriteFailed;
    }
    return DataStore::kOk;
}
}  // namespace

uint32_t DataStore::PageWriteFailures() { return Stores().pageWriteFailures; }
int DataStore::LastPageWriteError() { return Stores().lastPageWriteError; }

int DataStore::WritePageAt(int64_t offset, const void* data, uint32_t bytes) {
    if (waiting && offset + bytes > int64_t(pageNumber - int32_t(waiting)) * bytesPerPage) {
        if (int r = WriteWaitingPages(); r != kOk) return r;
    }
    return WriteAt(pageFile.get(), offset, data, bytes);
}

int DataStore::WriteWaitingPages() {
    if (waiting == 0) return kOk;
    const int64_t at = int64_t(pageNumber - int32_t(waiting)) * bytesPerPage;
    const double* first = writeSlots + size_t(writeSlot - waiting) * valuesPerPage;
    if (WriteAt(pageFile.get(), at, first, waiting * bytesPerPage) != kOk) return kPageWriteFailed;
    waiting = 0;
    return kOk;
}

void DataStore::TakeWriteSlots() {
    // A store that never fills a page keeps the one page from the heap.
    auto* slots =
        static_cast<double*>(::operator new(size_t(kPagesPerWrite) * bytesPerPage, std::align_val_t(64), std::nothrow));
    if (!slots) return;
    std::memcpy(slots, writeBuffer, bytesPerPage);
    if (Stores().heap) Stores().heap->Free(writeBuffer);
    writeSlots = writeBuffer = slots;
    writeSlot = 0;
}

int DataStore::FlushPage() {
    Settle();
    if (!writeSlots) TakeWriteSlots();  // without them, every page is written by itself
    if (writeSlots && writeSlot + 1 < kPagesPerWrite) {
        // The page waits in its slot; the write page moves to the next one.
        ++waiting;
        ++writeSlot;
        writeBuffer += valuesPerPage;
    } else {
        // The last slot is full: every waiting page and this one in one write.
        const int64_t at = int64_t(pageNumber - int32_t(waiting)) * bytesPerPage;
        const double* first = writeBuffer - size_t(waiting) * valuesPerPage;
        if (WriteAt(pageFile.get(), at, first, (waiting + 1) * bytesPerPage) != kOk) return kPageWriteFailed;
        waiting = 0;
        writeSlot = 0;
        if (writeSlots) writeBuffer = writeSlots;
    }
    ++pageNumber;
    writeValid = false;
    writePos = 0;
    // The new write page is not cleared: nothing reads a write page past its last sample, and only
    // full pages go to the file.
    writeFirst = samplesPerPage * static_cast<uint32_t>(pageNumber);
    writeLimit = writeFirst + samplesPerPage - 1;
    return kOk;
}

namespace {
// Running statistics of a store over a block of samples, one sample at a time in index order (so sums
// come out as from the full recomputation); values that are not numbers stay out. Dims is a constant
// for the usual dimension counts, so the per-dimension chains stay in registers.
struct BlockTotals {
    double mn[kMaxDimensions], mx[kMaxDimensions], sm[kMaxDimensions], sq[kMaxDimensions];
    double area, rawPrev, xp, yp;
    uint32_t falls;
    uint32_t blanks[kMaxDimensions];  // values that are not numbers
};

template <int kDims>
void FoldBlock(const double* v, uint32_t count, int runtimeDims, BlockTotals& t) {
    const int dims = kDims > 0 ? kDims : runtimeDims;
    double mn[kMaxDimensions], mx[kMaxDimensions], sm[kMaxDimensions], sq[kMaxDimensions];
    uint32_t nb[kMaxDimensions];
    for (int d = 0; d < dims; ++d)
        mn[d] = t.mn[d], mx[d] = t.mx[d], sm[d] = t.sm[d], sq[d] = t.sq[d], nb[d] = t.blanks[d];
    for (uint32_t i = 0; i < count; ++i) {
        const double* p = v + size_t(i) * dims;
        for (int d = 0; d < dims; ++d) {
            const double x = p[d];
            const double n = x == x ? x : 0.0;  // adding +0 leaves a sum as it is
            mn[d] = x < mn[d] ? x : mn[d];
            mx[d] = x > mx[d] ? x : mx[d];
            sm[d] += n;
            sq[d] += n * n;
            nb[d] += x == x ? 0u : 1u;
        }
    }
    for (int d = 0; d < dims; ++d)
        t.mn[d] = mn[d], t.mx[d] = mx[d], t.sm[d] = sm[d], t.sq[d] = sq[d], t.blanks[d] = nb[d];
}

// The area under dimension 1 and the falls of dimension 0: a pass of its own, so that its chain keeps to
// registers.
template <int kDims>
void FoldArea(const double* v, uint32_t count, int runtimeDims, bool hasPrevious, BlockTotals& t) {
    const int dims = kDims > 0 ? kDims : runtimeDims;
    double area = t.area, rawPrev = t.rawPrev, xp = t.xp, yp = t.yp;
    uint32_t falls = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double* p = v + size_t(i) * dims;
        const double x = p[0] == p[0] ? p[0] : 0.0;
        const double y = dims >= 2 && p[1] == p[1] ? p[1] : 0.0;
        if (i > 0 || hasPrevious) {
            falls += !(p[0] >= rawPrev) ? 1u : 0u;
            if (dims >= 2) area += std::fabs(x - xp) * (yp + y) * 0.5;
        }
        rawPrev = p[0];
        xp = x;
        yp = y;
    }
    t.area = area, t.rawPrev = rawPrev, t.xp = xp, t.yp = yp;
    t.falls = falls;
}

#if defined(__SSE2__)
// FoldBlock and FoldArea for two-dimensional samples in one pass, X and Y side by side in one register: lane
// by lane the same operations in the same order, the area's chain beside the sums'. kMasked false: the
// block's values are taken as numbers, and false is answered (t half folded) when one is not a number.
template <bool kMasked>
[[gnu::always_inline]] inline bool FoldPairsAs(const double* v, uint32_t count, bool hasPrevious, BlockTotals& t) {
    __m128d mn = _mm_set_pd(t.mn[1], t.mn[0]), mx = _mm_set_pd(t.mx[1], t.mx[0]);
    __m128d sm = _mm_set_pd(t.sm[1], t.sm[0]), sq = _mm_set_pd(t.sq[1], t.sq[0]);
    __m128d odd = _mm_setzero_pd();
    double area = t.area, rawPrev = t.rawPrev, xp = t.xp, yp = t.yp;
    uint32_t falls = 0;
    // A value that is not a number counts as +0, which leaves a sum as it is.
    auto number = [&](__m128d p) {
        if constexpr (kMasked) return _mm_and_pd(p, _mm_cmpeq_pd(p, p));
        odd = _mm_or_pd(odd, _mm_cmpunord_pd(p, p));
        return p;
    };
    auto scalar = [](double x) {
        if constexpr (kMasked) return x == x ? x : 0.0;
        return x;
    };
    // The first sample of a store has no segment before it.
    uint32_t i = 0;
    if (!hasPrevious && count > 0) {
        const __m128d p = _mm_loadu_pd(v);
        const __m128d n = number(p);
        mn = _mm_min_pd(p, mn), mx = _mm_max_pd(p, mx);
        sm = _mm_add_pd(sm, n), sq = _mm_add_pd(sq, _mm_mul_pd(n, n));
        rawPrev = v[0];
        xp = scalar(v[0]);
        yp = scalar(v[1]);
        i = 1;
    }
    // The sums' chains and the area's side by side, each in the order of the samples.
    for (; i < count; ++i) {
        const __m128d p = _mm_loadu_pd(v + size_t(i) * 2);
        const __m128d n = number(p);
        mn = _mm_min_pd(p, mn);  // p < mn ? p : mn
        mx = _mm_max_pd(p, mx);  // p > mx ? p : mx
        sm = _mm_add_pd(sm, n);
        sq = _mm_add_pd(sq, _mm_mul_pd(n, n));
        const double raw = v[size_t(i) * 2], rawY = v[size_t(i) * 2 + 1];
        const double x = scalar(raw), y = scalar(rawY);
        falls += !(raw >= rawPrev) ? 1u : 0u;
        area += std::fabs(x - xp) * (yp + y) * 0.5;
        rawPrev = raw;
        xp = x;
        yp = y;
    }
    if (!kMasked && _mm_movemask_pd(odd) != 0) return false;
    _mm_storel_pd(&t.mn[0], mn), _mm_storeh_pd(&t.mn[1], mn);
    _mm_storel_pd(&t.mx[0], mx), _mm_storeh_pd(&t.mx[1], mx);
    _mm_storel_pd(&t.sm[0], sm), _mm_storeh_pd(&t.sm[1], sm);
    _mm_storel_pd(&t.sq[0], sq), _mm_storeh_pd(&t.sq[1], sq);
    t.area = area, t.rawPrev = rawPrev, t.xp = xp, t.yp = yp;
    t.falls = falls;
    return true;
}

[[gnu::noinline]] void FoldPairs(const double* v, uint32_t count, bool hasPrevious, BlockTotals& t) {
    if (FoldPairsAs<false>(v, count, hasPrevious, t)) return;
    FoldPairsAs<true>(v, count, hasPrevious, t);
    // Only a block holding a value that is not a number comes here: those values are counted apart.
    for (uint32_t i = 0; i < 2 * count; ++i) t.blanks[i & 1] += v[i] == v[i] ? 0u : 1u;
}
#endif

// How many of count samples hold value v in dimension d, and the first of them (the sign of a zero).
uint32_t CountEqual(const double* v, uint32_t count, int dims, int d, double value, double* first) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) n += v[size_t(i) * dims + d] == value ? 1u : 0u;
    *first = value;
    if (value == 0) {
        for (uint32_t i = 0; i < count; ++i)
            if (v[size_t(i) * dims + d] == 0) {
                *first = v[size_t(i) * dims + d];
                break;
            }
    }
    return n;
}

#if defined(__SSE2__)
// CountEqual of two-dimensional samples for the lowest and the highest X and Y at once: one pass.
void CountPairs(const double* v, uint32_t count, const double* low, const double* high, uint32_t* lows,
                uint32_t* highs) {
    const __m128d lo = _mm_set_pd(low[1], low[0]), hi = _mm_set_pd(high[1], high[0]);
    __m128i nLo = _mm_setzero_si128(), nHi = _mm_setzero_si128();
    for (uint32_t i = 0; i < count; ++i) {
        const __m128d p = _mm_loadu_pd(v + size_t(i) * 2);
        nLo = _mm_sub_epi64(nLo, _mm_castpd_si128(_mm_cmpeq_pd(p, lo)));  // a match is -1
        nHi = _mm_sub_epi64(nHi, _mm_castpd_si128(_mm_cmpeq_pd(p, hi)));
    }
    alignas(16) uint64_t a[2], b[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), nLo);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), nHi);
    lows[0] = uint32_t(a[0]), lows[1] = uint32_t(a[1]);
    highs[0] = uint32_t(b[0]), highs[1] = uint32_t(b[1]);
}
#endif
}  // namespace

// The statistics and the order of dimension 0 over count samples (packed) from index `index` on,
// exactly as one sample at a time.
void DataStore::SettleTotals(const double* v, uint32_t count, uint32_t index) const {
    const int dims = dimensionCount;
    if (count == 0) return;
    if (index == 0) {
        for (int d = 0; d < dims; ++d) {
            minimum.values[d] = DBL_MAX;
            maximum.values[d] = -DBL_MAX;
            sum.values[d] = 0;
            sumOfSquares.values[d] = 0;
            minHolders[d] = maxHolders[d] = 0;
            blanks[d] = 0;
        }
        minimum.valueCount = maximum.valueCount = sum.valueCount = sumOfSquares.valueCount = dims;
        area = 0;
    }
    auto num = [](double x) { return IsNotNumber(x) ? 0.0 : x; };
    BlockTotals t{};
    for (int d = 0; d < dims; ++d) {
        t.mn[d] = DBL_MAX, t.mx[d] = -DBL_MAX;
        t.sm[d] = sum.values[d], t.sq[d] = sumOfSquares.values[d];
    }
    t.area = area;
    t.rawPrev = previous.values[0];
    t.xp = num(previous.values[0]);
    t.yp = dims >= 2 ? num(previous.values[1]) : 0.0;
    switch (dims) {
        case 1: FoldBlock<1>(v, count, dims, t), FoldArea<1>(v, count, dims, index > 0, t); break;
        case 2:
#if defined(__SSE2__)
            FoldPairs(v, count, index > 0, t);
#else
            FoldBlock<2>(v, count, dims, t), FoldArea<2>(v, count, dims, index > 0, t);
#endif
            break;
        case 3: FoldBlock<3>(v, count, dims, t), FoldArea<3>(v, count, dims, index > 0, t); break;
        default: FoldBlock<0>(v, count, dims, t), FoldArea<0>(v, count, dims, index > 0, t); break;
    }
    // The block's extremes join the running ones; holders are counted only where an extreme stays.
    bool lowStays[kMaxDimensions], highStays[kMaxDimensions], any = false;
    for (int d = 0; d < dims; ++d) {
        lowStays[d] = t.mn[d] <= minimum.values[d];
        highStays[d] = t.mx[d] >= maximum.values[d];
        any = any || lowStays[d] || highStays[d];
    }
    uint32_t lows[kMaxDimensions] = {}, highs[kMaxDimensions] = {};
    bool countedPairs = false;
#if defined(__SSE2__)
    if (dims == 2 && any) {
        if (!lowStays[1] && !highStays[1] && t.falls == 0) {
            // Only X keeps an extreme, and it never falls through the block (nor is it a NaN after the
            // first sample): the samples holding its lowest value lead the block, its highest end it.
            uint32_t k = 0;
            while (k < count && v[size_t(k) * 2] == t.mn[0]) ++k;
            lows[0] = k;
            for (k = 0; k < count && v[size_t(count - 1 - k) * 2] == t.mx[0];) ++k;
            highs[0] = k;
        } else {
            CountPairs(v, count, t.mn, t.mx, lows, highs);
        }
        countedPairs = true;
    }
#endif
    auto holders = [&](int d, double value, uint32_t paired, double* first) {
        if (!countedPairs) return CountEqual(v, count, dims, d, value, first);
        if (value != 0) {
            *first = value;
            return paired;
        }
        CountEqual(v, count, dims, d, value, first);  // the sign of the first zero
        return paired;
    };
    for (int d = 0; d < dims; ++d) {
        sum.values[d] = t.sm[d];
        sumOfSquares.values[d] = t.sq[d];
        blanks[d] += t.blanks[d];
        double first = 0;
        if (t.mn[d] < minimum.values[d]) {
            minHolders[d] = holders(d, t.mn[d], lows[d], &first);
            minimum.values[d] = first;
        } else if (t.mn[d] == minimum.values[d]) {
            minHolders[d] += holders(d, t.mn[d], lows[d], &first);
        }
        if (t.mx[d] > maximum.values[d]) {
            maxHolders[d] = holders(d, t.mx[d], highs[d], &first);
            maximum.values[d] = first;
        } else if (t.mx[d] == maximum.values[d]) {
            maxHolders[d] += holders(d, t.mx[d], highs[d], &first);
        }
    }
    area = t.area;
    descents += t.falls;
    for (uint32_t k = (samplesPerPage - index % samplesPerPage) % samplesPerPage; k < count; k += samplesPerPage) {
        if (firstXPages == (index + k) / samplesPerPage)
            TakePageFirstX(firstXPages, v[size_t(k) * dims]);
        else
            orderKnown = false;
    }
    previous.valueCount = dims;
    std::memcpy(previous.values, v + size_t(count - 1) * dims, size_t(dims) * sizeof(double));
}

void DataStore::Settle() const {
    if (settled >= sampleCount) return;
    // Samples not yet settled never leave the write page: FlushPage settles first.
    if (!writeValid || settled < writeFirst || sampleCount - 1 > writeLast) {
        settled = sampleCount;
        return;
    }
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    const double* v = writeBuffer + size_t(settled - writeFirst) * dims;
    const uint32_t n = sampleCount - settled;
    if (summary.Count() == settled) summary.AppendBlock(v, dims >= 2 ? v + 1 : nullptr, n, dims);
    SettleTotals(v, n, settled);
    settled = sampleCount;
}

int DataStore::AppendAtPageEnd(const SampleRecord* sample) {
    if (!sample || sample->valueCount != dimensionCount) return kWrongValueCount;
    if (!writeBuffer) return kWriteBufferFailed;
    // A page that could not be written earlier is still full: write it before taking more samples,
    // and refuse the sample when that fails again, so nothing is ever written past the page.
    if (writePos >= valuesPerPage) {
        if (int r = FlushPage(); r != kOk) return r;
    }
    PutSample(sample);
    if (writePos == valuesPerPage) return FlushPage();
    return kOk;
}

int DataStore::AppendColumns(const double* xs, const double* ys, uint32_t count) {
    if (dimensionCount != 2) return kWrongValueCount;
    if (!writeBuffer) return kWriteBufferFailed;
    for (uint32_t i = 0; i < count;) {
        // A page that could not be written earlier is still full: written first, as AppendAtPageEnd does.
        if (writePos >= valuesPerPage) {
            if (int r = FlushPage(); r != kOk) return r;
        }
        const uint32_t n = std::min((valuesPerPage - writePos) / 2, count - i);
        double* dst = writeBuffer + writePos;
        for (uint32_t k = 0; k < n; ++k) {
            dst[2 * k] = xs[i + k];
            dst[2 * k + 1] = ys[i + k];
        }
        writeValid = true;
        writeLast = sampleCount == 0 ? n - 1 : writeLast + n;
        sampleCount += n;
        writePos += 2 * n;
        i += n;
        if (writePos == valuesPerPage) {
            if (int r = FlushPage(); r != kOk) return r;
        }
    }
    return kOk;
}

int DataStore::AppendPacked(const double* values, uint32_t count) {
    if (!writeBuffer) return kWriteBufferFailed;
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    for (uint32_t i = 0; i < count;) {
        // A page that could not be written earlier is still full: written first, as AppendAtPageEnd does.
        if (writePos >= valuesPerPage) {
            if (int r = FlushPage(); r != kOk) return r;
        }
        const uint32_t n = std::min((valuesPerPage - writePos) / dims, count - i);
        std::memcpy(writeBuffer + writePos, values + size_t(i) * dims, size_t(n) * dims * sizeof(double));
        writeValid = true;
        writeLast = sampleCount == 0 ? n - 1 : writeLast + n;
        sampleCount += n;
        writePos += dims * n;
        i += n;
        if (writePos == valuesPerPage) {
            if (int r = FlushPage(); r != kOk) return r;
        }
    }
    return kOk;
}

// One positioned read of a page file; *got bytes came. 0 or 104.
int DataStore::ReadPageAt(int64_t offset, void* data, uint32_t bytes, uint32_t* got, bool mapped) {
    *got = 0;
    if (!pageFile || offset < 0) return kPageReadFailed;
    // Pages still waiting for their write are written first: every read comes from the file.
    if (waiting && offset + bytes > int64_t(pageNumber - int32_t(waiting)) * bytesPerPage && WriteWaitingPages() != kOk)
        return kPageReadFailed;
    const int r =
        mapped ? pageFile->ReadMappedAt(offset, data, bytes, got) : pageFile->ReadAt(offset, data, bytes, got);
    if (r == DiskFile::kOk || (r == DiskFile::kEndOfFile && *got > 0)) return kOk;
    *got = 0;
    return kPageReadFailed;
}

DataStore::CachedPage* DataStore::CachedPageOf(uint32_t index) {
    for (uint32_t k = 0; k < kCachedPages; ++k)
        if (CachedPage& c = cache[k]; c.valid && index >= c.first && index <= c.last) {
            lastFound = k;
            return &c;
        }
    return nullptr;
}

bool DataStore::IsIndependentNonDecreasing() const {
    Settle();
    return orderKnown && descents == 0 && samplesPerPage != 0 &&
           firstXPages == (static_cast<uint64_t>(sampleCount) + samplesPerPage - 1) / samplesPerPage &&
           (leafPageStep == 0 || summary.Count() == sampleCount);
}

void DataStore::ClearPageFirstX() const {
    pageFirstX.clear();
    firstXPages = leafPagesBelow = leafPagesAbove = 0;
}

void DataStore::TakePageFirstX(uint32_t page, double x) const {
    if (!IsLeafPage(page))
        pageFirstX.push_back(x);
    else if (x == -std::numeric_limits<double>::infinity())
        ++leafPagesBelow;
    else if (x == std::numeric_limits<double>::infinity())
        ++leafPagesAbove;
    firstXPages = page + 1;
}

void DataStore::ChangePageFirstX(uint32_t page, double before, double after) {
    if (!IsLeafPage(page)) {
        pageFirstX[page - (leafPageStep ? page / leafPageStep + 1 : 0)] = after;
        return;
    }
    constexpr double kInf = std::numeric_limits<double>::infinity();
    leafPagesBelow += (after == -kInf ? 1 : 0) - (before == -kInf ? 1 : 0);
    leafPagesAbove += (after == kInf ? 1 : 0) - (before == kInf ? 1 : 0);
}

// Holds while X never decreases (a search asks only then) and the summary is in step.
double DataStore::PageFirstX(uint32_t page) const {
    if (!IsLeafPage(page)) return pageFirstX[page - (leafPageStep ? page / leafPageStep + 1 : 0)];
    const uint32_t k = page / leafPageStep, leafPages = (firstXPages + leafPageStep - 1) / leafPageStep;
    if (k < leafPagesBelow) return -std::numeric_limits<double>::infinity();
    if (k >= leafPages - leafPagesAbove) return std::numeric_limits<double>::infinity();
    return summary.Leaf(static_cast<uint32_t>(uint64_t(page) * samplesPerPage / MinMaxSummary::kLeafSamples)).minX;
}

bool DataStore::IsInReadPage(uint32_t index) const {
    for (const CachedPage& c : cache)
        if (c.valid && index >= c.first && index <= c.last) return true;
    return false;
}

void DataStore::DropCachedPages() {
    for (CachedPage& c : cache) c.valid = false;
}

// Reads the page of a sample into the least recently used cache page (one positioned read).
int DataStore::LoadPage(uint32_t index, CachedPage** out) {
    if (!pageFile || !cache[0].values) return kPageReadFailed;
    CachedPage* slot = &cache[0];
    for (CachedPage& c : cache) {
        if (!c.values) {
            // Take another page from the heap while the cache is not full; without one, reuse.
            if ((c.values = Stores().heap ? Stores().heap->Allocate() : nullptr) == nullptr) break;
            c.valid = false;
            slot = &c;
            break;
        }
        if (!c.valid) {
            slot = &c;
            break;
        }
        if (c.used < slot->used) slot = &c;
    }
    const uint32_t page = index / samplesPerPage;
    uint32_t got = 0;
    slot->valid = false;
    if (int r = ReadPageAt(static_cast<int64_t>(page) * bytesPerPage, slot->values, bytesPerPage, &got); r != kOk)
        return r;
    const uint32_t samples = got / 8 / static_cast<uint32_t>(dimensionCount);
    if (samples == 0) return kPageReadFailed;
    slot->first = page * samplesPerPage;
    slot->last = slot->first + samples - 1;
    slot->valid = true;
    slot->used = ++useStamp;
    lastFound = static_cast<uint32_t>(slot - cache);
    if (out) *out = slot;
    return kOk;
}

const double* DataStore::SamplePtr(uint32_t index) {
    if (index >= sampleCount) return nullptr;
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    if (writeValid && index >= writeFirst && index <= writeLast) return writeBuffer + (index - writeFirst) * dims;
    CachedPage* c = CachedPageOf(index);
    if (!c && (LoadPage(index, &c) != kOk || index > c->last)) return nullptr;
    c->used = ++useStamp;
    return c->values + (index - c->first) * dims;
}

int DataStore::ReadValues(uint32_t index, double* out) {
    if (index >= sampleCount) return kIndexBeyondEnd;
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    const double* p = nullptr;
    if (writeValid && index >= writeFirst && index <= writeLast) {
        p = writeBuffer + (index - writeFirst) * dims;
    } else {
        CachedPage* c = CachedPageOf(index);
        if (!c) {
            if (int r = LoadPage(index, &c); r != kOk) return r;
            if (index > c->last) return kPageReadFailed;
        }
        c->used = ++useStamp;
        p = c->values + (index - c->first) * dims;
    }
    for (uint32_t d = 0; d < dims; ++d) out[d] = p[d];
    return kOk;
}

int DataStore::CopySamples(uint32_t first, uint32_t count, double* values, bool mapped) {
    if (count == 0) return kOk;
    if (!values || first >= sampleCount || count > sampleCount - first) return kIndexBeyondEnd;
    const uint64_t dims = static_cast<uint64_t>(dimensionCount);
    uint32_t i = first;
    const uint32_t end = first + count;
    double* out = values;
    // Samples of the page file before the write page lie back to back: whole pages in one read.
    const uint32_t fileEnd = std::min(end, writeFirst);
    while (i < fileEnd) {
        const uint32_t pageEnd = (i / samplesPerPage + 1) * samplesPerPage;
        CachedPage* c = CachedPageOf(i);
        if (c || fileEnd - i < samplesPerPage) {
            if (!c) {
                if (int r = LoadPage(i, &c); r != kOk) return r;
            }
            c->used = ++useStamp;
            const uint32_t n = std::min({fileEnd, pageEnd, c->last + 1}) - i;
            if (n == 0) return kPageReadFailed;
            std::memcpy(out, c->values + (i - c->first) * dims, n * dims * sizeof(double));
            out += n * dims;
            i += n;
            continue;
        }
        // Whole pages straight from the file, up to the next cached one.
        uint32_t n = fileEnd - i;
        for (const CachedPage& cp : cache)
            if (cp.valid && cp.first > i && cp.first - i < n) n = cp.first - i;
        n = std::min<uint32_t>(n, (1u << 30) / static_cast<uint32_t>(dims * 8));
        uint32_t got = 0;
        const int64_t offset = static_cast<int64_t>(i) * static_cast<int64_t>(dims * 8);
        if (ReadPageAt(offset, out, static_cast<uint32_t>(n * dims * 8), &got, mapped) != kOk || got != n * dims * 8)
            return kPageReadFailed;
        out += n * dims;
        i += n;
    }
    if (i < end) {
        // The rest lies in the write page.
        if (!writeValid || i < writeFirst || end - 1 > writeLast) return kPageReadFailed;
        std::memcpy(out, writeBuffer + (i - writeFirst) * dims, (end - i) * dims * sizeof(double));
    }
    return kOk;
}

int DataStore::GetSampleRead(uint32_t index, SampleRecord* out, int32_t* extra) {
    if (index >= sampleCount) return kIndexBeyondEnd;
    if (int r = ReadValues(index, out->values); r != kOk) return r;
    out->valueCount = dimensionCount;
    if (extra) extra[1] = 0;
    return kOk;
}

int DataStore::SetSample(uint32_t index, const SampleRecord* sample) {
    Settle();
    if (index >= sampleCount || !sample) return kFailed;
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    double before[kMaxDimensions];
    if (writeValid && index >= writeFirst && index <= writeLast) {
        double* p = writeBuffer + (index - writeFirst) * dims;
        std::memcpy(before, p, dims * sizeof(double));
        std::memcpy(p, sample->values, dims * sizeof(double));
    } else {
        CachedPage* c = CachedPageOf(index);
        if (!c) {
            if (int r = LoadPage(index, &c); r != kOk) return r;
        }
        double* p = c->values + (index - c->first) * dims;
        std::memcpy(before, p, dims * sizeof(double));
        std::memcpy(p, sample->values, dims * sizeof(double));
        // The page file takes the one changed sample at its place.
        const int64_t offset = static_cast<int64_t>(index) * dims * 8;
        if (int r = WritePageAt(offset, p, dims * 8); r != kOk) {
            c->valid = false;  // the cached page no longer matches the file
            return r == kSeekFailed ? kSeekFailed : kPageReadFailed;
        }
    }
    if (!UpdateTotalsForChange(index, before, sample->values))
        ApplySelection(false);
    else
        RefreshSummaryLeaf(index);
    ApplySelection(true);
    return kOk;
}

// Takes one changed sample out of the statistics of all samples and puts its new values in, with
// the area of its two neighbouring segments and the order of dimension 0. False when that cannot be
// done exactly enough (the sample held a minimum or maximum alone and moved away from it, or a
// neighbour cannot be read): the caller recomputes everything.
bool DataStore::UpdateTotalsForChange(uint32_t index, const double* before, const double* after) {
    const int dims = dimensionCount;
    double prev[kMaxDimensions], next[kMaxDimensions];
    const bool hasPrev = index > 0, hasNext = index + 1 < sampleCount;
    if ((hasPrev && ReadValues(index - 1, prev) != kOk) || (hasNext && ReadValues(index + 1, next) != kOk))
        return false;
    for (int d = 0; d < dims; ++d) {
        const double o = before[d], n = after[d];
        if (IsNotNumber(o) && blanks[d] > 0) --blanks[d];
        if (IsNotNumber(n)) ++blanks[d];
        if (!IsNotNumber(o)) {
            sum.values[d] -= o;
            sumOfSquares.values[d] -= o * o;
            if (o == minimum.values[d] && minHolders[d] > 0) --minHolders[d];
            if (o == maximum.values[d] && maxHolders[d] > 0) --maxHolders[d];
        }
        const bool lostMin = !IsNotNumber(o) && o == minimum.values[d] && minHolders[d] == 0;
        const bool lostMax = !IsNotNumber(o) && o == maximum.values[d] && maxHolders[d] == 0;
        if (IsNotNumber(n)) {
            if (lostMin || lostMax) return false;
            continue;
        }
        sum.values[d] += n;
        sumOfSquares.values[d] += n * n;
        if (lostMin) {
            if (!(n <= o)) return false;
            minimum.values[d] = n;
            minHolders[d] = 1;
        } else if (n < minimum.values[d]) {
            minimum.values[d] = n;
            minHolders[d] = 1;
        } else if (n == minimum.values[d]) {
            ++minHolders[d];
        }
        if (lostMax) {
            if (!(n >= o)) return false;
            maximum.values[d] = n;
            maxHolders[d] = 1;
        } else if (n > maximum.values[d]) {
            maximum.values[d] = n;
            maxHolders[d] = 1;
        } else if (n == maximum.values[d]) {
            ++maxHolders[d];
        }
    }
    auto num = [](double v) { return IsNotNumber(v) ? 0.0 : v; };
    auto segment = [&](const double* a, const double* b) {
        return std::fabs(num(b[0]) - num(a[0])) * (num(a[1]) + num(b[1])) * 0.5;
    };
    if (dims >= 2) {
        if (hasPrev) area += segment(prev, after) - segment(prev, before);
        if (hasNext) area += segment(after, next) - segment(before, next);
    }
    auto falls = [](double from, double to) { return !(to >= from) ? 1u : 0u; };
    uint32_t was = 0, is = 0;
    if (hasPrev) {
        was += falls(prev[0], before[0]);
        is += falls(prev[0], after[0]);
    }
    if (hasNext) {
        was += falls(before[0], next[0]);
        is += falls(after[0], next[0]);
    }
    descents = descents - was + is;
    if (index % samplesPerPage == 0 && index / samplesPerPage < firstXPages)
        ChangePageFirstX(index / samplesPerPage, before[0], after[0]);
    if (!hasNext) {
        previous.valueCount = dims;
        std::memcpy(previous.values, after, dims * sizeof(double));
    }
    return true;
}

// Sets the write state for count samples, with the last count % samplesPerPage of them in the write
// buffer (already placed there by the caller) and every full page in the page file.
void DataStore::RebuildWriteState(uint32_t count) {
    const uint32_t r = count % samplesPerPage;
    sampleCount = count;
    writePos = r * static_cast<uint32_t>(dimensionCount);
    writeValid = r > 0;
    writeFirst = count - r;
    writeLimit = writeFirst + samplesPerPage - 1;
    writeLast = count > 0 ? count - 1 : 0;
    pageNumber = static_cast<int32_t>((count - r) / samplesPerPage);
    DropCachedPages();
}

int DataStore::InsertDataPoints(uint32_t at, uint32_t n, const SampleRecord* sample, int options) {
    Settle();
    if (!sample || sample->valueCount != dimensionCount) return kFailed;
    if (n == 0) return kOk;
    if (!writeBuffer || !pageFile) return kFailed;
    if (sampleCount == 0 || at >= sampleCount - 1) {
        for (uint32_t i = 0; i < n; ++i)
            if (AppendSample(sample) != kOk) return kFailed;
        return kOk;
    }
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    const uint32_t insertAt = (options & 1) ? 0 : at + 1;
    const uint32_t inBuffer = writePos / dims;
    if (writeValid && insertAt >= writeFirst && inBuffer + n <= samplesPerPage) {
        const uint32_t rel = insertAt - writeFirst;
        std::memmove(writeBuffer + (rel + n) * dims, writeBuffer + rel * dims,
                     (inBuffer - rel) * dims * sizeof(double));
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(writeBuffer + (rel + i) * dims, sample->values, dims * sizeof(double));
        sampleCount += n;
        writeLast += n;
        writePos += n * dims;
        int result = kOk;
        if (writePos == valuesPerPage && FlushPage() != kOk) {
            ShowStoreError(u"InsertDataPoints: Could not write existing page file.");
            result = kFailed;
        }
        ApplySelection(false);
        return result;
    }

    const uint32_t oldCount = sampleCount;
    const uint32_t newCount = oldCount + n;
    if (newCount < oldCount) return kFailed;
    uint32_t src = insertAt;  // next old sample after the prefix
    uint32_t copies = 0;
    const uint32_t keepPages = insertAt / samplesPerPage;
    src = keepPages * samplesPerPage;
    uint32_t produced = keepPages * samplesPerPage;
    auto next = [&](double* out) -> int {
        if (produced >= newCount) return 1;
        if (produced >= insertAt && copies < n) {
            std::memcpy(out, sample->values, dims * sizeof(double));
            ++copies;
        } else {
            if (int r = ReadValues(src, out); r != kOk) return r;
            ++src;
        }
        ++produced;
        return 0;
    };
    int r = Rebuild(keepPages, next,
                    RebuildTexts{u"InsertDataPoints: Could not create a temporary file for data.",
                                 u"InsertDataPoints: Could not initialize a temporary file for data.",
                                 insertAt >= writeFirst ? u"InsertDataPoints: Exsiting pageFile Write Failed"
                                                        : u"InsertDataPoints: Temporary pageFile Write Failed",
                                 insertAt >= writeFirst ? u"InsertDataPoints: Exsiting pageFile Read Failed"
                                                        : u"InsertDataPoints: Existing pageFile Read Failed"});
    if (r != kOk) return kFailed;
    ApplySelection(false);
    return kOk;
}

int DataStore::Rebuild(uint32_t keepPages, const std::function<int(double*)>& next, const RebuildTexts& texts) {
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    const bool sameFile = keepPages >= static_cast<uint32_t>(pageNumber);
    if (sameFile) keepPages = static_cast<uint32_t>(pageNumber);
    if (WriteWaitingPages() != kOk) {
        ShowStoreError(texts.write);
        return kPageWriteFailed;
    }
    double* staging = Stores().heap ? Stores().heap->Allocate() : nullptr;
    if (!staging) {
        ShowStoreError(texts.create);
        return kTempFileFailed;
    }
    std::unique_ptr<DiskFile> fresh;
    DiskFile* target = pageFile.get();
    int result = kOk;
    if (!sameFile) {
        if (OpenPageFile(fresh) != kOk) {
            Stores().heap->Free(staging);
            ShowStoreError(texts.create);
            return kTempFileFailed;
        }
        if (fresh->Seek(0, DiskFile::Begin) != 0) {
            Stores().heap->Free(staging);
            ShowStoreError(texts.init);
            return kTempFileFailed;
        }
        target = fresh.get();
        // The pages before the change are copied as they are.
        for (uint32_t p = 0; p < keepPages && result == kOk; ++p) {
            uint32_t got = 0;
            result = ReadPageAt(static_cast<int64_t>(p) * bytesPerPage, staging, bytesPerPage, &got);
            if (result != kOk || got != bytesPerPage) {
                ShowStoreError(texts.read);
                result = kPageReadFailed;
                break;
            }
            if (WriteAt(target, static_cast<int64_t>(p) * bytesPerPage, staging, bytesPerPage) != kOk) {
                ShowStoreError(texts.write);
                result = kPageWriteFailed;
            }
        }
    }
    uint32_t pages = keepPages;
    uint32_t staged = 0;
    while (result == kOk) {
        int r = next(staging + staged * dims);
        if (r == 1) break;
        if (r != kOk) {
            ShowStoreError(texts.read);
            result = r;
            break;
        }
        if (++staged == samplesPerPage) {
            if (WriteAt(target, static_cast<int64_t>(pages) * bytesPerPage, staging, bytesPerPage) != kOk) {
                ShowStoreError(texts.write);
                result = kPageWriteFailed;
                break;
            }
            ++pages;
            staged = 0;
        }
    }
    if (result != kOk) {
        // The old page file stays in use; whatever was written behind its full pages is cut off.
        if (sameFile) pageFile->Truncate(static_cast<int64_t>(pageNumber) * bytesPerPage);
        Stores().heap->Free(staging);
        return result;
    }
    if (!sameFile) pageFile = std::move(fresh);
    pageFile->Truncate(static_cast<int64_t>(pages) * bytesPerPage);
    walked = sameFile ? std::min(walked, keepPages * samplesPerPage) : 0;
    std::memset(writeBuffer, 0, bytesPerPage);
    std::memcpy(writeBuffer, staging, staged * dims * sizeof(double));
    Stores().heap->Free(staging);
    RebuildWriteState(pages * samplesPerPage + staged);
    return kOk;
}

int DataStore::DeleteDataPoints(uint32_t first, uint32_t last) {
    Settle();
    if (sampleCount == 0 || last < first || first >= sampleCount) return kOk;
    if (last >= sampleCount) last = sampleCount - 1;
    if (first == 0 && last == sampleCount - 1) {
        Reset(false);
        return kOk;
    }
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    const uint32_t k = last - first + 1;
    if (writeValid && first >= writeFirst) {
        const uint32_t rel = first - writeFirst;
        const uint32_t inBuffer = writePos / dims;
        std::memmove(writeBuffer + rel * dims, writeBuffer + (rel + k) * dims,
                     (inBuffer - rel - k) * dims * sizeof(double));
        std::memset(writeBuffer + (inBuffer - k) * dims, 0, k * dims * sizeof(double));
        sampleCount -= k;
        writeLast = sampleCount > 0 ? sampleCount - 1 : 0;
        writePos -= k * dims;
        writeValid = writePos > 0;
    } else {
        const uint32_t keepPages = first / samplesPerPage;
        uint32_t src = keepPages * samplesPerPage;
        auto next = [&](double* out) -> int {
            if (src == first) src = last + 1;
            if (src >= sampleCount) return 1;
            return ReadValues(src++, out);
        };
        int r = Rebuild(keepPages, next,
                        RebuildTexts{u"DeleteDataPoints: Temporary file create Failed",
                                     u"DeleteDataPoints: Temporary file initialize Failed",
                                     u"DeleteDataPoints: Temporary pageFile write failed",
                                     u"DeleteDataPoints: Temporary pageFile write failed"});
        if (r != kOk) return r == kPageReadFailed ? kPageWriteFailed : r;
    }
    ClearSelection();
    ApplySelection(false);
    return kOk;
}

bool DataStore::IsInsideLimits(double v) { return std::fabs(v) < DBL_MAX && v > -DBL_MAX; }

bool DataStore::InBox(const double* v) const {
    // A range of rows takes each of its rows whole, empty cells (no number) and all.
    if (selectionMode == kSelectRange) return true;
    // A box takes a sample only where its point lies: an empty cell in a dimension the box bounds leaves the
    // sample out; a dimension the box leaves open (the whole number line) does not judge it.
    for (int d = 0; d < dimensionCount; ++d) {
        const double low = selectionLow.values[d], high = selectionHigh.values[d];
        if (IsNotNumber(v[d]) ? low > -INFINITY || high < INFINITY : !(low <= v[d] && v[d] <= high)) return false;
    }
    return true;
}

bool DataStore::IsSelected(uint32_t index) {
    Settle();
    if (selectionMode == kSelectNone || index >= sampleCount) return false;
    if (selectionMode == kSelectRange && (index < selectionFirst || index > selectionLast)) return false;
    const double* p = SamplePtr(index);
    return p && InBox(p);
}

int DataStore::DeleteCurrentSelection() {
    Settle();
    if (selectionMode == kSelectRange) return DeleteDataPoints(selectionFirst, selectionLast);
    if (selectionMode != kSelectBox) return kOk;
    uint32_t src = 0;
    auto next = [&](double* out) -> int {
        while (src < sampleCount) {
            if (int r = ReadValues(src++, out); r != kOk) return r;
            if (!InBox(out)) return 0;
        }
        return 1;
    };
    int r = Rebuild(0, next,
                    RebuildTexts{u"DeleteCurrentSelection: Temporary file create Failed",
                                 u"DeleteCurrentSelection: Temporary file initialize Failed",
                                 u"DeleteCurrentSelection: Temporary pageFile write failed",
                                 u"DeleteCurrentSelection: Temporary pageFile write failed"});
    if (r != kOk) return r == kPageReadFailed ? kPageWriteFailed : r;
    ClearSelection();
    ApplySelection(false);
    return kOk;
}

int DataStore::DeleteBefore(double t) {
    Settle();
    ClearSelection();
    if (sampleCount == 0) return kOk;
    // The samples earlier than t go, and only those: the sample nearest to t may lie after it (a run's data
    // kept from before its start reaches back to t, not to a sample beyond it).
    uint32_t kept = 0;
    if (IsIndependentNonDecreasing()) {
        int err = kOk;
        kept = FirstIndexFrom(0, t, false, &err);
        if (err != kOk) return kFailed;
    } else {
        // Times that go back: up to the last sample earlier than t.
        for (uint32_t i = sampleCount; i-- > 0;) {
            const double* p = SamplePtr(i);
            if (!p) return kFailed;
            if (p[0] < t) {
                kept = i + 1;
                break;
            }
        }
    }
    if (kept == 0) return kOk;
    return DeleteDataPoints(0, kept - 1) == kOk ? kOk : kFailed;
}

int DataStore::AddOffsets(const SampleRecord* offsets) {
    Settle();
    if (!offsets) return kFailed;
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    double* page = cache[0].values;
    DropCachedPages();
    for (int32_t p = 0; p < pageNumber; ++p) {
        uint32_t got = 0;
        if (!page || ReadPageAt(static_cast<int64_t>(p) * bytesPerPage, page, bytesPerPage, &got) != kOk)
            return kPageReadFailed;
        const uint32_t n = got / 8 / dims;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t d = 0; d < dims; ++d) page[i * dims + d] += offsets->values[d];
        if (int r = WritePageAt(static_cast<int64_t>(p) * bytesPerPage, page, n * dims * 8); r != kOk)
            return r == kSeekFailed ? kSeekFailed : kPageReadFailed;
    }
    const uint32_t inBuffer = writePos / dims;
    for (uint32_t i = 0; i < inBuffer; ++i)
        for (uint32_t d = 0; d < dims; ++d) writeBuffer[i * dims + d] += offsets->values[d];
    ApplySelection(false);
    ApplySelection(true);
    return kOk;
}

uint32_t DataStore::GetCount() const { return selectionMode != kSelectNone ? selectionCount : sampleCount; }

// ---- searching ------------------------------------------------------------------------------------

int DataStore::NearestInDimension(int dimension, double v, uint32_t* below, uint32_t* above, bool* exact) {
    bool haveBelow = false, haveAbove = false;
    double bestBelow = 0, bestAbove = 0;
    *exact = false;
    for (uint32_t i = 0; i < sampleCount; ++i) {
        const double* p = SamplePtr(i);
        if (!p) return kFailed;
        const double x = p[dimension];
        if (x == v) {
            *below = *above = i;
            *exact = true;
            return 0;
        }
        if (x < v && (!haveBelow || x > bestBelow)) {
            haveBelow = true;
            bestBelow = x;
            *below = i;
        } else if (x > v && (!haveAbove || x < bestAbove)) {
            haveAbove = true;
            bestAbove = x;
            *above = i;
        }
    }
    return (haveBelow ? 1 : 0) | (haveAbove ? 2 : 0) | 4;
}

uint32_t DataStore::FirstIndexFrom(uint32_t from, double v, bool strict, int* error) {
    *error = kOk;
    if (from >= sampleCount) return sampleCount;
    auto hit = [&](double x) { return strict ? x > v : x >= v; };
    // The page: the first page whose first value is a hit ends the search; the answer lies in the
    // page before it, or is that page's first sample.
    const uint32_t pages = firstXPages;
    uint32_t lo = from / samplesPerPage;  // pages before lo hold nothing from `from` on
    uint32_t hi = pages;
    {
        uint32_t a = lo + 1, b = pages;  // first page in [lo + 1, pages) whose first value is a hit
        while (a < b) {
            const uint32_t m = a + (b - a) / 2;
            if (hit(PageFirstX(m)))
                b = m;
            else
                a = m + 1;
        }
        hi = a;
    }
    // Inside page lo .. hi - 1 only the last one can hold the answer's page; search its samples.
    uint32_t first = std::max(from, (hi - 1) * samplesPerPage);
    if (hi - 1 < lo) first = from;
    uint32_t last = std::min(sampleCount, hi * samplesPerPage);  // exclusive
    while (first < last) {
        const uint32_t m = first + (last - first) / 2;
        const double* p = SamplePtr(m);
        if (!p) {
            *error = kFailed;
            return sampleCount;
        }
        if (hit(p[0]))
            last = m;
        else
            first = m + 1;
    }
    return first;
}

int DataStore::FindByValue(int dimension, double v, SampleRecord* out, uint32_t* index, int) {
    Settle();
    if (sampleCount == 0) return kEmpty;
    if (dimension < 0 || dimension >= dimensionCount) return kFailed;
    uint32_t pick = 0;
    if (dimension == 0 && IsIndependentNonDecreasing() && !IsNotNumber(v)) {
        // Last sample at most v (none: sample 0), then the first at least v from there on.
        int err = kOk;
        const uint32_t above = FirstIndexFrom(0, v, true, &err);
        if (err != kOk) return kFailed;
        const uint32_t lower = above == 0 ? 0 : above - 1;
        const uint32_t upper = FirstIndexFrom(lower, v, false, &err);
        if (err != kOk) return kFailed;
        pick = lower;
        if (upper < sampleCount) {
            double a[kMaxDimensions], b[kMaxDimensions];
            if (ReadValues(lower, a) != kOk || ReadValues(upper, b) != kOk) return kFailed;
            pick = std::fabs(b[0] - v) <= std::fabs(v - a[0]) ? upper : lower;
        }
    } else if (dimension == 0) {
        uint32_t lower = 0;
        bool found = false;
        for (uint32_t i = sampleCount; i-- > 0;) {
            const double* p = SamplePtr(i);
            if (!p) return kFailed;
            if (p[0] <= v) {
                lower = i;
                found = true;
                break;
            }
        }
        if (!found) lower = 0;
        uint32_t upper = lower;
        bool haveUpper = false;
        for (uint32_t i = lower; i < sampleCount; ++i) {
            const double* p = SamplePtr(i);
            if (!p) return kFailed;
            if (p[0] >= v) {
                upper = i;
                haveUpper = true;
                break;
            }
        }
        pick = lower;
        if (haveUpper) {
            double a[kMaxDimensions], b[kMaxDimensions];
            if (ReadValues(lower, a) != kOk || ReadValues(upper, b) != kOk) return kFailed;
            pick = std::fabs(b[0] - v) <= std::fabs(v - a[0]) ? upper : lower;
        }
    } else {
        uint32_t below = 0, above = 0;
        bool exact = false;
        int r = NearestInDimension(dimension, v, &below, &above, &exact);
        if (r == kFailed) return kFailed;
        if (exact) {
            pick = below;
        } else if ((r & 3) == 3) {
            double a[kMaxDimensions], b[kMaxDimensions];
            if (ReadValues(below, a) != kOk || ReadValues(above, b) != kOk) return kFailed;
            pick = std::fabs(b[dimension] - v) <= std::fabs(v - a[dimension]) ? above : below;
        } else if (r & 1) {
            pick = below;
        } else if (r & 2) {
            pick = above;
        } else {
            return kFailed;  // no value in that dimension is a number
        }
    }
    if (out && GetSample(pick, out) != kOk) return kFailed;
    if (index) *index = pick;
    return kOk;
}

int DataStore::FindNearest(const SampleRecord* point, double scale, SampleRecord* out, int* index) {
    Settle();
    if (sampleCount == 0) return kEmpty;
    if (!point) return kFailed;
    double best = DBL_MAX;
    uint32_t bestIndex = 0;
    const int dims = dimensionCount < point->valueCount ? dimensionCount : point->valueCount;
    if (dims == 2 && std::isfinite(point->values[0]) && std::isfinite(point->values[1]) && std::isfinite(scale)) {
        if (int r = NearestThroughSummary(point->values[0], point->values[1], scale, &best, &bestIndex); r >= 0) {
            if (r != kOk) return kFailed;
            if (out && GetSample(bestIndex, out) != kOk) return kFailed;
            if (index) *index = static_cast<int>(bestIndex);
            return kOk;
        }
    }
    for (uint32_t i = 0; i < sampleCount; ++i) {
        const double* p = SamplePtr(i);
        if (!p) return kFailed;
        double dist = 0;
        for (int d = 0; d < dims; ++d) {
            double diff = p[d] - point->values[d];
            if (d == 1 && scale != 0) diff /= scale;
            dist += diff * diff;
            if (dist > best) break;
        }
        if (dist < best) {
            best = dist;
            bestIndex = i;
        }
    }
    if (out && GetSample(bestIndex, out) != kOk) return kFailed;
    if (index) *index = static_cast<int>(bestIndex);
    return kOk;
}

int DataStore::Interpolate(int keyDimension, double x, int valueDimension, double* out, uint32_t* position) {
    Settle();
    if (sampleCount == 0) return kEmpty;
    if (keyDimension < 0 || keyDimension >= dimensionCount || valueDimension < 0 || valueDimension >= dimensionCount)
        return kFailed;
    double a[kMaxDimensions], b[kMaxDimensions];
    auto line = [&](const double* p, const double* q) {
        const double dx = q[keyDimension] - p[keyDimension];
        if (dx == 0) return q[valueDimension];
        return p[valueDimension] + (q[valueDimension] - p[valueDimension]) * (x - p[keyDimension]) / dx;
    };
    if (keyDimension == 0) {
        uint32_t start = position ? *position : 0;
        if (start >= sampleCount) start = 0;
        // A remembered position behind x would miss it: start again from the beginning.
        if (start > 0) {
            const double* p = SamplePtr(start);
            if (!p) return kFailed;
            if (p[0] > x) start = 0;
        }
        uint32_t found = sampleCount;
        if (IsIndependentNonDecreasing() && !IsNotNumber(x)) {
            int err = kOk;
            found = FirstIndexFrom(start, x, false, &err);
            if (err != kOk) return kFailed;
        } else {
            for (uint32_t i = start; i < sampleCount; ++i) {
                const double* p = SamplePtr(i);
                if (!p) return kFailed;
                if (p[0] >= x) {
                    found = i;
                    break;
                }
            }
        }
        if (found == sampleCount) return kFailed;
        if (position) *position = found;
        if (ReadValues(found, b) != kOk) return kFailed;
        if (b[0] == x) {
            *out = b[valueDimension];
            return kOk;
        }
        for (uint32_t i = found; i-- > 0;) {
            if (ReadValues(i, a) != kOk) return kFailed;
            if (a[0] <= x) {
                *out = line(a, b);
                return kOk;
            }
        }
        // x lies before the first sample: extrapolate through samples 0 and 1.
        if (sampleCount < 2) return kFailed;
        if (ReadValues(0, a) != kOk || ReadValues(1, b) != kOk) return kFailed;
        *out = line(a, b);
        return kOk;
    }
    uint32_t below = 0, above = 0;
    bool exact = false;
    int r = NearestInDimension(keyDimension, x, &below, &above, &exact);
    if (r == kFailed) return kFailed;
    if (exact) {
        if (ReadValues(below, a) != kOk) return kFailed;
        *out = a[valueDimension];
    } else if ((r & 3) == 3) {
        if (ReadValues(below, a) != kOk || ReadValues(above, b) != kOk) return kFailed;
        *out = line(a, b);
    } else if (r & 3) {
        if (ReadValues((r & 1) ? below : above, a) != kOk) return kFailed;
        *out = a[valueDimension];
    } else {
        return kFailed;
    }
    if (position) *position = (r & 1) ? below : above;
    return kOk;
}

// ---- selection and statistics ---------------------------------------------------------------------

void DataStore::SelectByValue(const SampleRecord* low, const SampleRecord* high) {
    Settle();
    if (!low || !high) return;
    selectionMode = kSelectBox;
    selectionLow = *low;
    selectionHigh = *high;
    selectionLow.valueCount = selectionHigh.valueCount = dimensionCount;
    if (sampleCount == 0) {
        ClearSelection();
        return;
    }
    for (int d = 0; d < dimensionCount; ++d) {
        const double lo = low->values[d], hi = high->values[d];
        if (!IsInsideLimits(lo) || !IsInsideLimits(hi)) continue;
        if (!(lo < hi)) {
            ClearSelection();
            return;
        }
        const double mn = minimum.values[d], mx = maximum.values[d];
        if (IsInsideLimits(mn) && IsInsideLimits(mx) && (lo > mx || hi < mn)) {
            ClearSelection();
            return;
        }
    }
    ApplySelection(true);
}

void DataStore::SetSelection(uint32_t first, uint32_t last) {
    Settle();
    selectionMode = kSelectRange;
    selectionFirst = first;
    selectionLast = last;
    if (last < first || first >= sampleCount) {
        ClearSelection();
        return;
    }
    ApplySelection(true);
}

bool DataStore::GetSelection(SampleRecord* low, SampleRecord* high, uint32_t* first, uint32_t* last) {
    if (selectionMode == kSelectNone) return false;
    if (low) *low = selectionLow;
    if (high) *high = selectionHigh;
    if (first) *first = selectionFirst;
    if (last) *last = selectionLast;
    return true;
}

void DataStore::ApplySelection(bool selection) {
    if (selection) Settle();
    if (selection && selectionMode == kSelectNone) return;
    const int dims = dimensionCount;
    uint32_t from = 0, to = sampleCount;  // to is exclusive
    const bool box = selection && selectionMode == kSelectBox;
    if (selection && selectionMode == kSelectRange) {
        from = selectionFirst;
        to = selectionLast < sampleCount ? selectionLast + 1 : sampleCount;
        if (from > to) from = to;
    }
    SampleRecord mn{}, mx{}, sm{}, sq{};
    mn.valueCount = mx.valueCount = sm.valueCount = sq.valueCount = dims;
    for (int d = 0; d < dims; ++d) {
        mn.values[d] = DBL_MAX;
        mx.values[d] = -DBL_MAX;
    }
    double ar = 0;
    uint32_t count = 0, firstCounted = 0, lastCounted = 0;
    double xp = 0, yp = 0;
    SampleRecord last{};
    uint32_t minCount[kMaxDimensions] = {}, maxCount[kMaxDimensions] = {}, blank[kMaxDimensions] = {};
    // A pass over all samples also takes the order of dimension 0 and the first value of every page.
    const bool all = !selection;
    uint32_t falls = 0;
    double rawPrev = 0;
    bool whole = true;
    if (all) {
        ClearPageFirstX();
        summary.Clear();
    }
    // The summary takes the values in leaves' worth: a sample at a time it would fold each into every
    // level above it.
    constexpr uint32_t kFold = MinMaxSummary::kLeafSamples;
    double folded[2 * kFold];
    uint32_t waitingFold = 0;
    auto fold = [&] {
        if (waitingFold) summary.AppendBlock(folded, folded + 1, waitingFold, 2);
        waitingFold = 0;
    };
    for (uint32_t i = from; i < to; ++i) {
        const double* p = SamplePtr(i);
        if (!p) {
            whole = false;
            break;
        }
        if (all) {
            if (i > 0 && !(p[0] >= rawPrev)) ++falls;
            rawPrev = p[0];
            if (i % samplesPerPage == 0) TakePageFirstX(i / samplesPerPage, p[0]);
            folded[2 * waitingFold] = p[0];
            folded[2 * waitingFold + 1] = dims >= 2 ? p[1] : 0.0;
            if (++waitingFold == kFold) fold();
        }
        if (box && !InBox(p)) continue;
        for (int d = 0; d < dims; ++d) {
            const double v = p[d];
            if (IsNotNumber(v)) {
                ++blank[d];
                continue;
            }
            if (v < mn.values[d]) {
                mn.values[d] = v;
                minCount[d] = 1;
            } else if (v == mn.values[d]) {
                ++minCount[d];
            }
            if (v > mx.values[d]) {
                mx.values[d] = v;
                maxCount[d] = 1;
            } else if (v == mx.values[d]) {
                ++maxCount[d];
            }
            sm.values[d] += v;
            sq.values[d] += v * v;
        }
        const double x = IsNotNumber(p[0]) ? 0 : p[0];
        const double y = dims >= 2 ? (IsNotNumber(p[1]) ? 0 : p[1]) : 0;
        if (count > 0 && dims >= 2) ar += std::fabs(x - xp) * (yp + y) * 0.5;
        xp = x;
        yp = y;
        if (count == 0) firstCounted = i;
        lastCounted = i;
        ++count;
        if (!selection && i + 1 == to) {
            last.valueCount = dims;
            std::memcpy(last.values, p, dims * sizeof(double));
        }
    }
    fold();
    if (selection) {
        selectionCount = count;
        selMinimum = mn;
        selMaximum = mx;
        selSum = sm;
        selSumOfSquares = sq;
        std::memcpy(selBlanks, blank, sizeof selBlanks);
        selArea = ar;
        if (selectionMode == kSelectRange) {
            selectionLow = mn;
            selectionHigh = mx;
        } else {
            selectionFirst = firstCounted;
            selectionLast = lastCounted;
        }
        if (count == 0 && !GetDataModelHost()->IsLoading()) ClearSelection();
    } else {
        minimum = mn;
        maximum = mx;
        sum = sm;
        sumOfSquares = sq;
        area = ar;
        std::memcpy(minHolders, minCount, sizeof minHolders);
        std::memcpy(maxHolders, maxCount, sizeof maxHolders);
        std::memcpy(blanks, blank, sizeof blanks);
        descents = falls;
        orderKnown = whole;
        if (sampleCount > 0) previous = last;
        settled = sampleCount;
    }
}

int DataStore::NextSelectedSample(int i, SampleRecord* out) {
    if (selectionMode == kSelectNone) return GetSample(static_cast<uint32_t>(i), out);
    uint32_t k = i == 0 ? selectionFirst : Stores().selectedCursor + 1;
    const uint32_t end = selectionLast < sampleCount ? selectionLast : (sampleCount ? sampleCount - 1 : 0);
    for (; sampleCount > 0 && k <= end; ++k) {
        const double* p = SamplePtr(k);
        if (!p) return kFailed;
        if (InBox(p)) {
            Stores().selectedCursor = k;
            out->valueCount = dimensionCount;
            std::memcpy(out->values, p, dimensionCount * sizeof(double));
            return kOk;
        }
    }
    return kIndexBeyondEnd;
}

void DataStore::GetStatistics(int dimension, bool selectionOnly, DataStatistics* out) {
    Settle();
    *out = DataStatistics{};
    if (dimension < 0 || dimension >= dimensionCount || sampleCount == 0) return;
    const bool sel = selectionOnly && selectionMode != kSelectNone;
    // The count is of the values the dimension has: a sample holding no number there is left out.
    const uint32_t samples = sel ? selectionCount : sampleCount;
    const uint32_t blank = sel ? selBlanks[dimension] : blanks[dimension];
    const uint32_t n = samples > blank ? samples - blank : 0;
    out->area = sel ? selArea : area;
    if (n == 0) return;
    const double mn = sel ? selMinimum.values[dimension] : minimum.values[dimension];
    const double mx = sel ? selMaximum.values[dimension] : maximum.values[dimension];
    const double s = sel ? selSum.values[dimension] : sum.values[dimension];
    const double sq = sel ? selSumOfSquares.values[dimension] : sumOfSquares.values[dimension];
    out->count = n;
    out->minimum = mn;
    out->maximum = mx;
    out->mean = s / n;
    if (n >= 2) {
        const double var = (sq - s * s / n) / (n - 1);
        out->standardDeviation = var > 0 ? std::sqrt(var) : 0;
    }
}

// ---- persistence ----------------------------------------------------------------------------------

int DataStore::Save(TaggedFile* file, bool withData) {
    Settle();
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    file->WriteInt(3, style.colourIndex);
    file->WriteUShort(4, style.symbol);
    file->WriteText(5, style.name);
    file->WriteDoubleArray(7, dims, selectionLow.values);
    file->WriteDoubleArray(8, dims, selectionHigh.values);
    file->WriteHandle(9, selectionFirst);
    file->WriteHandle(10, selectionLast);
    file->WriteInt(6, selectionMode);
    file->WriteInt(12, static_cast<int32_t>(style.colour & 0xFF));
    file->WriteInt(13, static_cast<int32_t>((style.colour >> 8) & 0xFF));
    file->WriteInt(14, static_cast<int32_t>((style.colour >> 16) & 0xFF));
    if (withData && sampleCount > 0 && !(file->GetError() >= 1 && file->GetError() < 100) && file->GetError() >= 0) {
        // One field per sample, written a block of samples at a time with one progress step each.
        std::vector<double> block;
        try {
            block.resize(static_cast<size_t>(std::min(sampleCount, kSamplesPerBlock)) * dims);
        } catch (const std::bad_alloc&) {
            file->SetError(TaggedFile::kNoMemory);
        }
        for (uint32_t i = 0; i < sampleCount && !block.empty();) {
            const uint32_t n = std::min(kSamplesPerBlock, sampleCount - i);
            if (GetSamples(i, n, block.data()) != kOk) {
                file->SetError(TaggedFile::kIoError);
                break;
            }
            if (file->WriteDoubleArrays(11, dims, n, block.data()) != 0) break;
            GetDataModelHost()->StepProgress(0, 0);
            i += n;
        }
    }
    const int e = file->GetError();
    return (e >= 1 && e <= 99) ? -1 : 0;
}

int DataStore::Load(TaggedFile* file) {
    const uint32_t dims = static_cast<uint32_t>(dimensionCount);
    int32_t index = 0;
    if (file->ReadInt(3, &index) == 0) {
        index %= kColourCount;
        if (index < 0) index += kColourCount;
        style.colourIndex = index;
        style.colour = kColourTable[index];
    }
    int32_t red = 0, green = 0, blue = 0;
    if (file->ReadInt(12, &red) == 0 && file->ReadInt(13, &green) == 0 && file->ReadInt(14, &blue) == 0)
        style.colour = static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
    TaggedFieldEntry entry;
    if (file->FindField(4, 1, &entry) == 0) {
        if (entry.type == kTfText || entry.type == kTfBytes) {
            WString text;
            if (file->ReadString(4, text) == 0 && !text.IsEmpty()) style.symbol = text[0];
        } else if (entry.type == kTfUShort) {
            uint16_t sym = 0;
            if (file->ReadUShort(4, &sym) == 0) style.symbol = sym;
        }
    }
    WString name;
    if (file->ReadString(5, name) == 0) SetName(name);

    Reset(true);
    // The samples come a block at a time, with one progress step per block. Where a block ends
    // early, the next field is read on its own, so a missing or mismatched field ends the samples
    // with the error a single read leaves. A short data set gets a block of its own size.
    const uint64_t fields = std::max<uint64_t>(file->CountFields(11), 1);
    const uint32_t perBlock = static_cast<uint32_t>(std::min<uint64_t>(kSamplesPerBlock, fields));
    std::vector<double> block(static_cast<size_t>(perBlock) * dims);
    bool appending = true;
    bool pagesLost = false;
    for (int occ = 1; appending;) {
        uint32_t got = 0;
        if (file->ReadDoubleArrays(11, dims, occ, perBlock, block.data(), &got) != 0) got = 0;
        if (got == 0) {
            if (file->FindField(11, occ, &entry) != 0) break;
            if (file->ReadDoubleArray(11, block.data(), dims, occ) != 0) break;
            got = 1;
        }
        // A page file that takes no more (a full temporary folder) ends the samples short of the file's:
        // that is a failed load, never a shorter run.
        pagesLost = AppendPacked(block.data(), got) != kOk;
        appending = !pagesLost;
        GetDataModelHost()->StepProgress(0, 0);
        if (static_cast<uint64_t>(occ) + got > static_cast<uint64_t>(std::numeric_limits<int>::max())) break;
        occ += static_cast<int>(got);
    }
    int32_t mode = 0;
    if (file->ReadInt(6, &mode) == 0 && mode >= kSelectNone && mode <= kSelectRange) {
        SampleRecord lo{}, hi{};
        lo.valueCount = hi.valueCount = dimensionCount;
        uint32_t first = 0, last = 0;
        bool box = file->ReadDoubleArray(7, lo.values, dims) == 0 && file->ReadDoubleArray(8, hi.values, dims) == 0;
        bool range = ReadU32Field(file, 9, &first) == 0 && ReadU32Field(file, 10, &last) == 0;
        if (mode == kSelectBox && box) {
            selectionMode = kSelectBox;
            selectionLow = lo;
            selectionHigh = hi;
        } else if (mode == kSelectRange && range) {
            selectionMode = kSelectRange;
            selectionFirst = first;
            selectionLast = last;
            if (last < first || first >= sampleCount) ClearSelection();
        }
    }
    // The appends kept the statistics, the order and the summary as a recording keeps them: a second
    // pass over every page would only find them again.
    Settle();
    ApplySelection(true);
    if (pagesLost) {
        file->SetError(TaggedFile::kIoError);
        return kPageWriteFailed;
    }
    const int e = file->GetError();
    if (e == TaggedFile::kNoTag || e == TaggedFile::kNoOccurrence) file->SetError(0);
    return (e >= 1 && e <= 99) ? -1 : 0;
}

int DataStore::LoadFromOstro(TaggedFile* node) {
    if (!node || dimensionCount != 2) return kFailed;
    WString name;
    if (node->ReadString(0, name) == 0) SetName(name);
    double offset = 0;
    node->ReadDouble(4, &offset);
    uint32_t points = 0, dims = 0;
    ReadU32Field(node, 8, &points);
    if (ReadU32Field(node, 9, &dims) != 0 || dims != 2) return kFailed;
    SampleRecord s{};
    s.valueCount = 2;
    TaggedFieldEntry entry;
    if (node->FindField(10, 1, &entry) == 0) {
        for (uint32_t i = 0; i < points; ++i) {
            if (node->ReadDoubleArray(10, s.values, 2, static_cast<int>(i) + 1) != 0) break;
            s.values[0] -= offset;
            // A sample the page file does not take fails the load: a shorter run must not pass for the file's.
            if (const int appended = AppendSample(&s); appended != kOk) return appended;
        }
    } else {
        uint32_t blockSize = 0;
        if (ReadU32Field(node, 11, &blockSize) == 0 && blockSize >= 1 && blockSize <= 262144) {
            std::vector<float> block(blockSize);
            const uint64_t values = static_cast<uint64_t>(points) * 2;
            bool haveFirst = false;
            for (uint64_t v = 0, k = 0; v < values; ++k) {
                uint32_t got = 0;
                if (ReadRawField(node, 12, static_cast<int>(k) + 1, block.data(), blockSize * 4, &got) != 0) break;
                if (got < 4) break;
                got /= 4;
                for (uint32_t j = 0; j < got && v < values; ++j, ++v) {
                    if (!haveFirst) {
                        s.values[0] = block[j];
                        haveFirst = true;
                    } else {
                        s.values[1] = block[j];
                        haveFirst = false;
                        s.values[0] -= offset;
                        if (const int appended = AppendSample(&s); appended != kOk) return appended;
                    }
                }
            }
        }
    }
    const int e = node->GetError();
    if (e == TaggedFile::kNoTag || e == TaggedFile::kNoOccurrence || e == TaggedFile::kBufferTooSmall)
        node->SetError(0);
    return kOk;
}
