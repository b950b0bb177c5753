// MinMaxSummary: a 16-way tree over a data set's values 0 (X) and 1 (Y) in leaves of 2048 samples. Every
// node keeps the lowest and highest X and Y of its samples (numbers only), the indices of the lowest and
// highest Y, and how many of its samples hold a value that is not a finite number. Below the leaves,
// blocks of 64 samples keep only where their lowest and highest Y lie (six bits each, two blocks to three
// bytes), so a range that cuts a leaf reads two samples per whole block instead of every sample.
// Appending a block folds it leaf by leaf into the tail path; changing a sample rebuilds its leaf and the
// path above it. A leaf costs 44 bytes and its blocks 48, so 1e8 samples keep about 4.5 MB of tree. The data store owns
// one and keeps it in step with its samples, so that drawing a window of a long data set reads only a few samples.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datamodel/store/ChunkedArray.h"

class MinMaxSummary {
public:
    static constexpr uint32_t kLeafSamples = 2048;
    static constexpr uint32_t kFanOut = 16;
    static constexpr uint32_t kBlockSamples = 64;
    static_assert(kLeafSamples % kBlockSamples == 0 && kBlockSamples <= 64, "blocks tile a leaf, offsets fit six bits");

    struct Node {
        double minX, maxX, minY, maxY;
        uint32_t minYAt, maxYAt;
        bool operator==(const Node&) const = default;
    };

    void Clear();
    // The sample at index Count().
    void Append(double x, double y);
    // count samples from index Count() on: X of sample i at xs[i * stride], Y at ys[i * stride] (all Y
    // 0 when ys is null).
    void AppendBlock(const double* xs, const double* ys, uint32_t count, uint32_t stride);
    // Leaf `leaf` anew from its samples (X and Y of each at values[i * stride] and values[i * stride + 1]).
    void RebuildLeaf(uint32_t leaf, const double* values, uint32_t count, uint32_t stride);
    uint32_t Count() const { return count_; }
    // Changes with every change other than an append (Clear, RebuildLeaf): what was derived from the
    // samples at one generation holds for the same samples while it stays, appends aside.
    uint64_t Generation() const { return generation_; }
    uint32_t LeafCount() const { return levels_.empty() ? 0 : uint32_t(levels_[0].size()); }
    const Node& Leaf(uint32_t leaf) const { return levels_[0][leaf]; }
    uint32_t LeafNonFinite(uint32_t leaf) const { return bad_[0][leaf]; }
    // Block `block` (the samples from block * kBlockSamples on): the index of its first sample holding its
    // lowest and its highest finite Y; its first sample when it holds none, or when that extreme is the
    // largest number itself (as a scan with strict comparisons from an empty node finds nothing there).
    uint32_t BlockLowAt(uint32_t block) const { return block * kBlockSamples + (BlockPlaces(block) & 63); }
    uint32_t BlockHighAt(uint32_t block) const { return block * kBlockSamples + (BlockPlaces(block) >> 6); }
    uint32_t NonFiniteCount() const { return bad_.empty() ? 0 : Total(); }
    // Folds the leaves [first, last) into out (as if one node); false when the range is empty. Also adds
    // their non-finite count to *nonFinite when given.
    bool Leaves(uint32_t first, uint32_t last, Node& out, uint32_t* nonFinite = nullptr) const;
    // The largest aligned block of leaves starting at `leaf` and ending at or before `limit`, as
    // (level, node); level 0 is the leaf itself.
    void LargestBlock(uint32_t leaf, uint32_t limit, int* level, uint32_t* node) const;
    const Node& At(int level, uint32_t node) const { return levels_[level][node]; }
    int Levels() const { return int(levels_.size()); }
    uint32_t NodeCount(int level) const { return uint32_t(levels_[level].size()); }
    uint32_t NonFiniteAt(int level, uint32_t node) const { return bad_[level][node]; }
    size_t MemoryBytes() const;
    bool operator==(const MinMaxSummary& o) const {
        return count_ == o.count_ && levels_ == o.levels_ && bad_ == o.bad_ && blocks_ == o.blocks_ &&
               places_ == o.places_;
    }

    static Node Empty();
    static void Merge(Node& into, const Node& from);

private:
    uint32_t Total() const;
    void RefreshUp(uint32_t leaf);
    // Folds a node of samples of leaf `leaf` into the leaf and the path above it.
    void AddToPath(uint32_t leaf, const Node& part, uint32_t bad);
    // Samples of one leaf from index `base` on, block by block: each block's part is scanned and folded
    // into its block (appended blocks extend the last one); the node of them all.
    Node ScanBlocks(const double* xs, const double* ys, uint32_t count, uint32_t stride, uint32_t base, uint32_t* bad);
    // The node of count samples from index base on, and how many hold a value that is not finite.
    static Node Scan(const double* xs, const double* ys, uint32_t count, uint32_t stride, uint32_t base, uint32_t* bad);
    uint32_t count_ = 0;
    uint64_t generation_ = 0;
    // Grown in chunks: a run of 10^8 samples leaves no copies of them behind in the heap.
    std::vector<ChunkedArray<Node, 11>> levels_;
    std::vector<ChunkedArray<uint32_t, 14>> bad_;
    // Where each block's lowest and highest Y lie: 12 bits a block (low offset in the low six), block 2k
    // in the first byte and the low half of the second of group k, block 2k + 1 in the rest.
    uint32_t BlockPlaces(uint32_t block) const {
        const size_t at = size_t(block >> 1) * 3;
        return (block & 1) ? (places_[at + 1] >> 4) | (uint32_t(places_[at + 2]) << 4)
                           : places_[at] | (uint32_t(places_[at + 1] & 0x0F) << 8);
    }
    void SetBlockPlaces(uint32_t block, uint32_t low, uint32_t high);
    uint32_t blocks_ = 0;
    ChunkedArray<uint8_t, 16> places_;
    // The last block's lowest and highest Y so far: only the last block grows.
    double tailLow_ = 0, tailHigh_ = 0;
};
