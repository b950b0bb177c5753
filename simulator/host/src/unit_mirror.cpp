// Reading the unit's frame buffer piece by piece.
#include "ostro/unit_mirror.h"

#include "acquisition/link/PlindoDriver.h"
#include "ostro/screen.h"

namespace ostro {

// Copies the unit's frame over the link one piece per Step, then the overlay after the last piece,
// and only then reports complete. A failed frame read is retried at the same position; a failed
// overlay read starts the frame over.
bool UnitMirror::Step(PlindoDriver& link, bool* complete) {
    *complete = false;
    if (!link.ReadMemory(kPieceBytes, kFrameAddress + position, frame.data() + position)) return false;
    position += kPieceBytes;
    if (position < kFrameBytes) return true;
    position = 0;
    if (!link.ReadMemory(kOverlayBytes, kOverlayAddress, overlay.data())) return false;
    *complete = true;
    return true;
}

void UnitMirror::Unpack(uint8_t* pixels) const {
    UnpackFrame(frame.data(), overlay.data(), overlay[kOverlayRowByte], pixels);
}

bool UnitMirror::TakeKeyChange() {
    if (key() == shownKey) return false;
    shownKey = key();
    return true;
}

}  // namespace ostro
