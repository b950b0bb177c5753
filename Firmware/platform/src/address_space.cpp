// The firmware's address space: sorted mappings, bounds-checked lookups.
#include "fw/platform/address_space.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace fw {

// Translates between 32-bit addresses and host memory through a vector of mappings kept sorted by
// base and free of overlaps. Map inserts a range over given memory, while Allocate finds a gap and
// maps zeroed memory of its own there. At relies on Find, which remembers its last hit in last_;
// that pointer leads into the vector, so Map and Unmap reset it.
AddressSpace::AddressSpace() = default;
AddressSpace::~AddressSpace() = default;

bool AddressSpace::Map(uint32_t base, uint32_t size, uint8_t* memory) {
    // The 64-bit sum lets a range end exactly at 2^32: base 0xFFFFF000 takes size 0x1000 but not
    // 0x1001.
    if (size == 0 || !memory || uint64_t(base) + size > (uint64_t(1) << 32)) return false;
    auto at = std::lower_bound(mappings_.begin(), mappings_.end(), base,
                               [](const Mapping& m, uint32_t b) { return m.base < b; });
    // With the vector sorted and disjoint, only the two neighbours can overlap the new range.
    if (at != mappings_.end() && uint64_t(base) + size > at->base) return false;
    if (at != mappings_.begin()) {
        const Mapping& before = *(at - 1);
        if (uint64_t(before.base) + before.size > base) return false;
    }
    mappings_.insert(at, Mapping{base, size, memory, nullptr});
    last_.store(nullptr, std::memory_order_relaxed);
    return true;
}

void AddressSpace::Unmap(uint32_t base) {
    mappings_.erase(
        std::remove_if(mappings_.begin(), mappings_.end(), [&](const Mapping& m) { return m.base == base; }),
        mappings_.end());
    last_.store(nullptr, std::memory_order_relaxed);
}

uint32_t AddressSpace::Allocate(uint32_t size, uint32_t align) {
    if (size == 0 || align == 0 || (align & (align - 1))) return 0;
    uint64_t candidate = kFirstBlockAddress;
    for (const Mapping& m : mappings_) {
        // Rounds up to the alignment, a power of two: 0x1234 with align 0x1000 becomes 0x2000.
        candidate = (candidate + align - 1) & ~uint64_t(align - 1);
        if (candidate + size <= m.base) break;
        candidate = std::max<uint64_t>(candidate, uint64_t(m.base) + m.size);
    }
    candidate = (candidate + align - 1) & ~uint64_t(align - 1);
    if (candidate + size > (uint64_t(1) << 32)) return 0;
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size]());
    if (!memory) return 0;
    const auto base = static_cast<uint32_t>(candidate);
    if (!Map(base, size, memory.get())) return 0;
    // Map stored only the raw pointer; the mapping takes ownership here, or the memory would be
    // freed on return.
    for (Mapping& m : mappings_)
        if (m.base == base) m.owned = std::move(memory);
    return base;
}

const AddressSpace::Mapping* AddressSpace::Find(uint32_t address) const {
    // An address below the base wraps to a large unsigned value, so one comparison checks both
    // ends.
    if (const Mapping* last = last_.load(std::memory_order_relaxed); last && address - last->base < last->size)
        return last;
    auto at = std::upper_bound(mappings_.begin(), mappings_.end(), address,
                               [](uint32_t a, const Mapping& m) { return a < m.base; });
    if (at == mappings_.begin()) return nullptr;
    const Mapping& m = *(at - 1);
    if (address - m.base >= m.size) return nullptr;
    last_.store(&m, std::memory_order_relaxed);
    return &m;
}

const uint8_t* AddressSpace::At(uint32_t address, uint32_t length) const {
    const Mapping* m = Find(address);
    // The whole length must lie in one mapping, even if another adjoins it.
    if (!m || uint64_t(address - m->base) + length > m->size) return nullptr;
    return m->memory + (address - m->base);
}

uint8_t* AddressSpace::At(uint32_t address, uint32_t length) {
    return const_cast<uint8_t*>(static_cast<const AddressSpace*>(this)->At(address, length));
}

uint32_t AddressSpace::AddressOf(const void* memory) const {
    const auto p = reinterpret_cast<uintptr_t>(memory);
    // The order is by base, not by host pointer, so this search is linear.
    for (const Mapping& m : mappings_) {
        const auto start = reinterpret_cast<uintptr_t>(m.memory);
        if (p >= start && p - start < m.size) return m.base + static_cast<uint32_t>(p - start);
    }
    return 0;
}

}  // namespace fw
