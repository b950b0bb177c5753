// Feeds bytes to the RTF reader. Whatever it accepts must write, read back and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/richtext/rtf.h"

using namespace platform::richtext;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Document doc;
    if (!ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size), doc).ok) return 0;
    if (doc.paragraphs.empty()) __builtin_trap();
    std::string first = WriteRtf(doc);
    Document back;
    if (!ReadRtf(first, back).ok) __builtin_trap();
    if (WriteRtf(back) != first) __builtin_trap();
    return 0;
}
