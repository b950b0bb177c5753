// Service key chords: Esc held while one to three keys are pressed. The application object runs the
// service function of a known chord; the rest go on to the current window.
#pragma once
#include <cstdint>
#include <functional>

namespace fw {

// A chord as the event carries it: the keys in the order pressed, the last in the low byte.
constexpr uint32_t ChordCode(uint8_t k1, uint8_t k2 = 0, uint8_t k3 = 0) {
    return k3 ? uint32_t(k1) << 16 | uint32_t(k2) << 8 | k3 : k2 ? uint32_t(k1) << 8 | k2 : k1;
}

// Service screens that live outside the toolkit; an empty entry does nothing.
struct ChordServices {
    std::function<void()> shutdownInfo;  // the power-down record read at start-up
    std::function<void()> fileTree;      // the data-files tree screen
    std::function<void()> characterMap;  // the font and character-block screen
    std::function<void()> factoryTest;   // the factory test window
};

// The destructive flash test's range and steps.
inline constexpr uint32_t kFlashTestEnd = 0x200000;
inline constexpr uint32_t kFlashTestWriteStep = 4096;
inline constexpr uint32_t kFlashTestEraseStep = 0x10000;

}  // namespace fw
