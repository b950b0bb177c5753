// Internal: bitmaps from the pixel buffers of the image readers (platform_imaging).
#pragma once
#include "platform/gui/gdi.h"
#include "platform/imaging/imagecodec.h"

namespace platform::gui::detail {

// A colour bitmap taking over decoded 0xFFRRGGBB pixels.
Bitmap BitmapFromPixels(imaging::Pixels&& px);

}  // namespace platform::gui::detail
