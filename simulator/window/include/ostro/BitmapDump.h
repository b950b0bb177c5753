// The developer's picture dump (F8 in the simulator's window): every icon 1000..9011 of a module drawn on
// white and written as firmware bitmap source, one bit a pixel (set where the pixel's green is not 0).
#pragma once
#include <filesystem>
#include <string>

namespace platform::modules {
struct Module;
}

namespace ostro {

// Where the dump goes, below the current folder.
inline constexpr char kBitmapDumpFile[] = "Firmware/WandrelBitmaps";

// The dump's text for the icons of `module`.
std::string BitmapDumpText(const platform::modules::Module* module);

}  // namespace ostro
