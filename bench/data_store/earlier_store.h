// The reference for the store benchmarks: the data store's append and read-back loop as it stood before
// the min/max summary, the page cache and the positioned file calls came (one write page, one read page,
// running statistics updated per sample, pages written and read through seek and write/read). It keeps
// no summary and no order of dimension 0, so it marks what a bare paged store costs.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/DiskFile.h"
#include "base/WString.h"
#include "datamodel/store/Records.h"

namespace bench {

// Appends samples into a single write page held in memory and writes that page to the file each
// time it fills. Reads are answered from the write page, then from the one cached read page, and
// otherwise by loading the page that holds the index. Both directions share one file position, so
// the write path checks it before each write. A sample's index is its append order, and a page's
// place in the file follows from its number alone. Not copyable, because it owns two raw buffers.
class EarlierStore {
public:
    // Pages hold whole samples only: 2 dimensions give 1024 samples and 16384 bytes, 3 give 682
    // samples and 16368 bytes. The dimension count must be 1 to 2048, or a page would hold no
    // sample. Failure to open shows only in Ok(), so ask it before appending.
    explicit EarlierStore(int dims) : dims_(dims) {
        samplesPerPage_ = (4 * 4096 / 8) / static_cast<uint32_t>(dims);
        valuesPerPage_ = static_cast<uint32_t>(dims) * samplesPerPage_;
        bytesPerPage_ = 8 * valuesPerPage_;
        write_ = static_cast<double*>(::operator new(bytesPerPage_, std::align_val_t(64)));
        read_ = static_cast<double*>(::operator new(bytesPerPage_, std::align_val_t(64)));
        std::memset(write_, 0, bytesPerPage_);
        ok_ = file_.Open(WString(), true, true, kEncodingAnsi) == DiskFile::kOk && file_.Seek(0, DiskFile::Begin) == 0;
        writeLimit_ = samplesPerPage_ - 1;
    }
    ~EarlierStore() {
        ::operator delete(write_, std::align_val_t(64));
        ::operator delete(read_, std::align_val_t(64));
    }
    EarlierStore(const EarlierStore&) = delete;
    EarlierStore& operator=(const EarlierStore&) = delete;
    bool Ok() const { return ok_; }
    uint32_t Count() const { return count_; }

    // Returns 0, or 107 for a null sample or a wrong value count, with nothing stored. An error
    // from the flush at the end differs: the sample is already counted and still readable from the
    // write page.
    int AppendSample(const SampleRecord* sample) {
        if (!sample || sample->valueCount != dims_) return 107;
        // True only when an earlier flush failed and left the page full; the write is tried again
        // before a value could land past the buffer.
        if (writePos_ >= valuesPerPage_) {
            if (int r = FlushPage(); r != 0) return r;
        }
        double* dst = write_ + writePos_;
        for (int d = 0; d < dims_; ++d) dst[d] = sample->values[d];
        writeValid_ = true;
        const bool first = count_ == 0;
        writeLast_ = first ? 0 : writeLast_ + 1;
        ++count_;
        writePos_ += static_cast<uint32_t>(dims_);
        UpdateTotals(sample->values, first);
        if (writePos_ == valuesPerPage_) return FlushPage();
        return 0;
    }

    int GetSample(uint32_t index, SampleRecord* out) {
        if (index >= count_) return 108;
        const uint32_t dims = static_cast<uint32_t>(dims_);
        const double* p = nullptr;
        // The write page comes first because its samples are not in the file yet. After a flush
        // writeValid_ is false until the next append, so the old range is not consulted.
        if (writeValid_ && index >= writeFirst_ && index <= writeLast_) {
            p = write_ + (index - writeFirst_) * dims;
        } else if (readValid_ && index >= readFirst_ && index <= readLast_) {
            p = read_ + (index - readFirst_) * dims;
        } else {
            if (int r = LoadPage(index); r != 0) return r;
            if (index > readLast_) return 104;
            p = read_ + (index - readFirst_) * dims;
        }
        for (uint32_t d = 0; d < dims; ++d) out->values[d] = p[d];
        out->valueCount = dims_;
        return 0;
    }

    double Sum(int d) const { return sum_.values[d]; }

private:
    static bool IsNotNumber(double v) { return v != v; }

    int WriteAt(int64_t offset, const void* data, uint32_t bytes) {
        // Consecutive flushes find the position already right and skip the seek; a read that left
        // it elsewhere is corrected here.
        if (file_.Position() != offset && file_.Seek(offset, DiskFile::Begin) != offset) return 103;
        uint32_t put = 0;
        if (file_.Write(data, bytes, &put) != DiskFile::kOk || put != bytes) return 102;
        return 0;
    }

    // Changes the page state only after the write succeeded, so a failed flush keeps the samples
    // in memory for another try.
    int FlushPage() {
        if (int r = WriteAt(static_cast<int64_t>(pageNumber_) * bytesPerPage_, write_, bytesPerPage_); r != 0)
            return 102;
        ++pageNumber_;
        writeValid_ = false;
        writePos_ = 0;
        std::memset(write_, 0, bytesPerPage_);
        writeFirst_ = samplesPerPage_ * pageNumber_;
        writeLimit_ = writeFirst_ + samplesPerPage_ - 1;
        return 0;
    }

    // Replaces the read page with the one holding index. With 2 dimensions, index 5000 lies in
    // page 4, at offset 65536, which covers samples 4096 to 5119.
    int LoadPage(uint32_t index) {
        const int64_t keep = file_.Position();
        const uint32_t page = index / samplesPerPage_;
        const int64_t offset = static_cast<int64_t>(page) * bytesPerPage_;
        const int64_t size = file_.Seek(0, DiskFile::End);
        // Cleared before the buffer is overwritten, so a failed read cannot leave the old range
        // describing new bytes.
        readValid_ = false;
        if (size < 0 || offset >= size) return 104;
        const uint32_t bytes = static_cast<uint32_t>(std::min<int64_t>(bytesPerPage_, size - offset));
        uint32_t got = 0;
        if (file_.Seek(offset, DiskFile::Begin) != offset) return 103;
        if (file_.Read(read_, bytes, &got) != DiskFile::kOk) return 104;
        // Rounds down to whole samples, so a sample cut off by a short read is not offered.
        const uint32_t samples = got / 8 / static_cast<uint32_t>(dims_);
        if (samples == 0) return 104;
        readFirst_ = page * samplesPerPage_;
        readLast_ = readFirst_ + samples - 1;
        if (keep >= 0) file_.Seek(keep, DiskFile::Begin);
        readValid_ = true;
        return 0;
    }

    // NaN values are left out of the minimum, maximum and sums, but count as 0 in the area.
    void UpdateTotals(const double* v, bool first) {
        const int dims = dims_;
        if (first) {
            for (int d = 0; d < dims; ++d) {
                min_.values[d] = DBL_MAX;
                max_.values[d] = -DBL_MAX;
                sum_.values[d] = 0;
                sq_.values[d] = 0;
            }
            area_ = 0;
        }
        double* __restrict mn = min_.values;
        double* __restrict mx = max_.values;
        double* __restrict sm = sum_.values;
        double* __restrict sq = sq_.values;
        for (int d = 0; d < dims; ++d) {
            const double x = v[d];
            if (IsNotNumber(x)) continue;
            if (!(x >= mn[d])) mn[d] = x;
            if (x > mx[d]) mx[d] = x;
            sm[d] += x;
            sq[d] += x * x;
        }
        double* __restrict pv = previous_.values;
        if (!first && dims >= 2) {
            const double x = IsNotNumber(v[0]) ? 0 : v[0], y = IsNotNumber(v[1]) ? 0 : v[1];
            const double xp = IsNotNumber(pv[0]) ? 0 : pv[0];
            const double yp = IsNotNumber(pv[1]) ? 0 : pv[1];
            // Trapezoid between neighbouring samples: from (1, 2) to (3, 4) it adds 2 * 6 * 0.5 =
            // 6. The absolute width makes a backward step in x add area as a forward one does.
            area_ += std::fabs(x - xp) * (yp + y) * 0.5;
        }
        previous_.valueCount = dims;
        // Must come last, since the area above needs the sample before this one.
        for (int d = 0; d < dims; ++d) pv[d] = v[d];
    }

    int dims_;
    uint32_t samplesPerPage_ = 0, valuesPerPage_ = 0, bytesPerPage_ = 0;
    double* write_ = nullptr;
    double* read_ = nullptr;
    DiskFile file_;
    bool ok_ = false;
    uint32_t count_ = 0, writePos_ = 0, pageNumber_ = 0;
    bool writeValid_ = false, readValid_ = false;
    uint32_t writeFirst_ = 0, writeLimit_ = 0, writeLast_ = 0, readFirst_ = 0, readLast_ = 0;
    SampleRecord min_{}, max_{}, sum_{}, sq_{}, previous_{};
    double area_ = 0;
};

}  // namespace bench
