// The real unit's screen and keys as the shell mirrors them: each timer firing reads the next 3840 bytes
// of the unit's frame buffer; when the whole frame has come, the pointer overlay block (1280 bytes of
// overlay, its top row, the number of the key held), and the frame is ready to paint.
#pragma once
#include <array>
#include <cstdint>

class PlindoDriver;

namespace ostro {

class UnitMirror {
public:
    static constexpr uint32_t kFrameAddress = 0x10000, kOverlayAddress = 0x15000;
    static constexpr uint32_t kFrameBytes = 19200, kPieceBytes = 3840, kOverlayBytes = 1284;
    static constexpr uint32_t kOverlayRowByte = 1280, kKeyByte = 1281;

    // One firing: false when a read failed (mirroring ends). *complete is set when the frame and its
    // overlay have arrived.
    bool Step(PlindoDriver& link, bool* complete);
    // The frame with its overlay as 320 x 240 values 0..3 (the overlay always applied).
    void Unpack(uint8_t* pixels) const;
    // The key held on the unit (0: none) and whether it differs from the one shown last; remembers it.
    int key() const { return overlay[kKeyByte]; }
    bool TakeKeyChange();

    std::array<uint8_t, kFrameBytes> frame{};
    std::array<uint8_t, kOverlayBytes> overlay{};
    uint32_t position = 0;
    int shownKey = 0;
};

}  // namespace ostro
