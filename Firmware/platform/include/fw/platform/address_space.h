// The firmware's 32-bit address space. Firmware records hold addresses as u32 (volume links, entry
// handles, the frame buffer's place, addresses a computer request names), so the firmware's memory lives
// at addresses of its own: fixed ones for the LCD frame buffer and the pointer layer, and blocks handed
// out by Allocate for the disks. Every address is turned into host memory here and only here, checked
// against the one mapping it falls in: an address outside every mapping, or a range that runs past its
// mapping's end, gives null and touches nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace fw {

inline constexpr uint32_t kLcdFrameBufferAddress = 0x10000;
inline constexpr uint32_t kPointerLayerAddress = 0x15000;

class AddressSpace {
public:
    // Where Allocate starts handing out blocks (below it: the fixed places).
    static constexpr uint32_t kFirstBlockAddress = 0x100000;

    AddressSpace();
    ~AddressSpace();
    AddressSpace(const AddressSpace&) = delete;
    AddressSpace& operator=(const AddressSpace&) = delete;

    // Maps `size` bytes of the caller's memory at `base`; false when the range wraps, is empty or overlaps
    // another mapping.
    bool Map(uint32_t base, uint32_t size, uint8_t* memory);
    // Ends the mapping that starts at `base` (and frees its memory when Allocate made it).
    void Unmap(uint32_t base);

    // A fresh zeroed block of `size` bytes at the lowest free address from kFirstBlockAddress on, aligned
    // to `align` (a power of two); 0 when the size is 0, memory runs out or no room is left below 4 GiB.
    uint32_t Allocate(uint32_t size, uint32_t align = 16);

    // Host memory for [address, address + length) when it lies inside one mapping; null otherwise.
    uint8_t* At(uint32_t address, uint32_t length = 1);
    const uint8_t* At(uint32_t address, uint32_t length = 1) const;
    // The address of host memory inside a mapping; 0 for memory outside every mapping.
    uint32_t AddressOf(const void* memory) const;

private:
    struct Mapping {
        uint32_t base;
        uint32_t size;
        uint8_t* memory;
        std::unique_ptr<uint8_t[]> owned;
    };
    const Mapping* Find(uint32_t address) const;

    std::vector<Mapping> mappings_;  // sorted by base
    // The last one found (disk walks stay in one block); read by the tick's thread too.
    mutable std::atomic<const Mapping*> last_{nullptr};
};

}  // namespace fw
