// PNG files of plain pixels: written as 8-bit RGB, read back when they are 8-bit grey, RGB or palette images
// without interlacing (what the project's own tools and tests write).
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/imaging/imagecodec.h"

namespace platform::imaging {

// px: width x height pixels 0x00RRGGBB (high byte ignored), top row first. Empty on a bad size.
std::string EncodePng(std::span<const uint32_t> px, int width, int height);

// False, with *error saying which chunk or field is wrong, on anything outside that subset or damaged.
bool DecodePng(std::span<const uint8_t> data, Pixels& out, std::string* error = nullptr);

}  // namespace platform::imaging
