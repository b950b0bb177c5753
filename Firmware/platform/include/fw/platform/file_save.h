// Whole-file saves on the firmware's volumes: the new contents go into a temporary file beside the target,
// which is renamed over the target only once every byte is written, so a failed save keeps the old file.
// The flash disk renames nothing: there the target is created anew and written in place.
#pragma once
#include <cstdint>
#include <functional>

#include "fw/platform/file_stream.h"

namespace fw {

// The temporary name beside a target's last path element: cut so that the path rules cannot fold it back
// onto the target.
WString TemporarySaveName(const char16_t* element);

// Creates the file at `path` (entry type `type`) through `write`, which answers false when its contents
// are incomplete. True when the target now holds what `write` wrote; false leaves the target as it was
// (on the flash disk: as far as the write went).
bool SaveWholeFile(const char16_t* path, uint32_t type, const std::function<bool(FileStream&)>& write);

}  // namespace fw
