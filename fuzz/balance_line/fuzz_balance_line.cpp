// A balance's printed line is outside input: any bytes give a finite number and one of the unit codes,
// and every conversion of it is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acquisition/sources/OhausBalance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const OhausReading r = OhausBalance::ParseLine(line);
    if (!std::isfinite(r.value)) std::abort();
    switch (r.unit) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 999: break;
        default: std::abort();
    }
    for (bool ounces : {false, true})
        if (!std::isfinite(OhausBalance::Convert(r.value, r.unit, ounces))) std::abort();
    return 0;
}
