// Brovix program texts come from a file beside the language module: any line is parsed without reading
// past its end, a usable record holds 5..26 bytes (or none) whose checksum matches, and patching the
// rate byte touches only that byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brovix/BrovixProtocol.h"
#include "drivers/ByteText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* next = text.c_str();
    char line[256];
    while ((next = ReadTextLine(line, sizeof line, next)) != nullptr) {
        uint8_t record[brovix::kRecordBufferSize];
        if (!brovix::ParseS2Record(record, line)) continue;
        const int count = record[0];
        if (count != 0 && (count < 5 || count > 26)) std::abort();
        if (count == 0) continue;
        if (uint8_t(~(brovix::Sum8(record, count))) != record[count]) std::abort();
        uint8_t patched[brovix::kRecordBufferSize];
        std::memcpy(patched, record, sizeof record);
        if (brovix::PatchRateByte(patched, 3)) {
            patched[7] = record[7];
            if (std::memcmp(patched, record, size_t(count) + 1) != 0) std::abort();
        }
    }
    return 0;
}
