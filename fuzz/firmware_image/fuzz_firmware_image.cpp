// Reads arbitrary bytes as a firmware image file (Intel hex or S-records) into a small window and a
// window with a high base, and parses each line on its own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "acquisition/link/PlindoProgrammer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder of its own: choosing the file searches the folder for versioned names.
    static const std::filesystem::path file = [] {
        auto dir = std::filesystem::temp_directory_path() / ("fuzz_firmware_image_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir / "image.hex";
    }();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const WString path(file.u16string().c_str());
    PlindoProgrammer p;
    p.ReadImage(path, 0, 0x8000);
    p.ReadImage(path, 0x20000000, 0x20000);
    p.ReadRawImage(path);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PlindoImageRecord record;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        PlindoProgrammer::ParseRecord(line.substr(0, PlindoProgrammer::kMaxLine), &record);
        text.remove_prefix(line.size());
    }
    return 0;
}
