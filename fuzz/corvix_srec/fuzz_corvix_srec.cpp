// The Corvix firmware text (a file beside the driver) is outside input: any bytes parse without reading
// outside the text or its lines, and every record handed on has its count of bytes and a good checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvix/CorvixProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<corvix::FirmwareRecord> records;
    int line = 0;
    const int r = corvix::ParseFirmwareText(text.c_str(), &records, &line);
    if (r != 0 && r != corvix::kFirmwareBadLine && r != corvix::kFirmwareBadRecord) std::abort();
    if ((r == 0) != (line == 0)) std::abort();
    if (r == 0) {
        for (const corvix::FirmwareRecord& rec : records)
            if (rec.bytes.size() < 4 || rec.bytes.size() > 255 || rec.line < 1 ||
                !corvix::FirmwareChecksumGood(uint8_t(rec.bytes.size()), rec.bytes.data()))
                std::abort();
    }
    return 0;
}
