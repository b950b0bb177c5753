// Picture files as the shell's picture loader reads them: BMP, JPEG and GIF (the first frame), told apart
// by their first bytes, never by the name. Anything else is refused.
#pragma once
#include <string>

#include "platform/gui/gdi.h"

namespace platform::gui {

// A null bitmap on failure and, in *error, why (naming the file).
Bitmap ReadPictureFile(const std::string& path, std::string* error = nullptr);

}  // namespace platform::gui
