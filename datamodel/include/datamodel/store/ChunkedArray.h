// ChunkedArray: an array that only grows at its end, kept in chunks of a fixed power-of-two count, for
// the summaries a data store keeps beside a run of 10^8 samples. A vector doubles by copying, and the
// copies it leaves behind stay resident in the heap; chunks are never moved, so memory follows the
// element count. The first chunk grows as a vector does (a short run keeps a few bytes); every later one
// is taken whole. Indexing is a shift and a mask.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T, unsigned kShift>
class ChunkedArray {
public:
    static constexpr size_t kChunk = size_t(1) << kShift;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    void push_back(const T& v) {
        if (chunks_.empty() || chunks_.back().size() == kChunk) {
            chunks_.emplace_back();
            if (chunks_.size() > 1) chunks_.back().reserve(kChunk);
        }
        chunks_.back().push_back(v);
        ++size_;
    }
    // Grows to n elements, the new ones v (never shrinks).
    void resize(size_t n, const T& v) {
        while (size_ < n) push_back(v);
    }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }
    size_t capacity() const {
        size_t n = 0;
        for (const auto& c : chunks_) n += c.capacity();
        return n;
    }
    bool operator==(const ChunkedArray& o) const { return size_ == o.size_ && chunks_ == o.chunks_; }

private:
    std::vector<std::vector<T>> chunks_;
    size_t size_ = 0;
};
