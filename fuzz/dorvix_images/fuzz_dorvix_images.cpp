// The Dorvix driver's firmware texts are outside input (a file beside the module replaces the built-in
// image): the S3 reader and the FPGA bit reader take any bytes without reading outside them, and what
// they accept holds: every record as long as its count with a checksum that fits, at most 8190 bytes
// of FPGA image. Byte 0 chooses the reader (bit 0: FPGA, bit 1: the boot loader's count limit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dorvix/DorvixProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    dorvix::ImageError error;
    if (data[0] & 1) {
        std::vector<uint8_t> bytes;
        if (dorvix::PackFpgaBits(text, &bytes, &error)) {
            if (bytes.empty() || bytes.size() > dorvix::kMaxFpgaBytes) std::abort();
        } else if (error.line < 1 || error.reason.empty()) {
            std::abort();
        }
        return 0;
    }
    const int maxCount = (data[0] & 2) ? 26 : 255;
    std::vector<dorvix::SRecord> records;
    if (!dorvix::ParseProgramImage(text, 5, maxCount, &records, &error)) {
        if (error.line < 1 || error.reason.empty()) std::abort();
        return 0;
    }
    for (const dorvix::SRecord& r : records) {
        if (r.count < 5 || r.count > maxCount || r.bytes.size() != r.count) std::abort();
        uint8_t sum = r.count;
        for (size_t i = 0; i + 1 < r.bytes.size(); ++i) sum = uint8_t(sum + r.bytes[i]);
        if (uint8_t(~sum) != r.bytes.back()) std::abort();
    }
    return 0;
}
