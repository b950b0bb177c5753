// The power manager's 128-byte information memory: it survives power-off and firmware upgrades, and the
// firmware keeps a small signed block of device settings there (the factory default contrast). Every
// access is a device command; without a real unit the block counts as loaded and stays all zero.
#pragma once
#include <cstdint>

namespace fw {

inline constexpr uint16_t kInfoMemoryBytes = 128;
inline constexpr uint32_t kInfoMemorySignature = 0x24A7CE30;  // little-endian at offset 0
inline constexpr uint16_t kInfoContrastOffset = 36;           // default contrast + 32, valid 0..63
inline constexpr uint16_t kNoDefaultContrast = 0xFFFF;

inline constexpr uint16_t kCommandInfoRead = 279;   // {u16 offset, u16 length} -> length bytes
inline constexpr uint16_t kCommandInfoWrite = 280;  // {u16 offset} then the data
inline constexpr uint16_t kCommandInfoErase = 281;  // {u16 0, u16 128}
inline constexpr int kInfoCommandWait = 1000;

class InfoMemory {
public:
    // Device block access; lengths 1..128 only.
    bool Read(uint16_t offset, uint16_t length, uint8_t* buffer);
    bool Write(uint16_t offset, const uint8_t* data, uint16_t length);
    bool Erase();

    // Reads the block from a power manager newer than 1.02, signing a blank one; failures are shown on
    // debug line 1 for a second.
    bool Load();
    // Byte 36 - 32 when loaded and valid, else kNoDefaultContrast.
    int GetDefaultContrast() const;
    // Stores contrast + 32 in byte 36, erases and rewrites the device block, and loads it again.
    bool SetDefaultContrast(int contrast);

    bool IsLoaded() const { return loaded_ != 0; }
    const uint8_t* Block() const { return block_; }

private:
    bool Fail(const char16_t* text);

    uint8_t block_[kInfoMemoryBytes] = {};
    uint8_t loaded_ = 0;
};

// The firmware's one information memory (made on first use in the current process context).
InfoMemory& Info();

}  // namespace fw
