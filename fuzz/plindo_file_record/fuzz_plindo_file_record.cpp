// The datalogger's 540-byte directory-entry record from arbitrary bytes of any length: the name stays
// within 255 units, and encoding the decoded record and decoding it again gives the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "acquisition/link/PlindoDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlindoFileRecord r = PlindoFileRecord::Decode(data, size);
    int n = r.NameLength();
    if (n < 0 || n > kPlindoFilePathChars || r.name[kPlindoFilePathChars] != 0) std::abort();
    if (r.OpenRequestLength() > uint32_t(kPlindoFileRecordSize)) std::abort();
    uint8_t bytes[kPlindoFileRecordSize];
    r.Encode(bytes);
    PlindoFileRecord back = PlindoFileRecord::Decode(bytes, sizeof bytes);
    if (back.size != r.size || back.write != r.write || back.parameter1 != r.parameter1 ||
        back.parameter2 != r.parameter2 || back.NameLength() != n ||
        std::memcmp(back.name, r.name, sizeof(char16_t) * size_t(n)) != 0)
        std::abort();
    return 0;
}
