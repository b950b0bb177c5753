// Walks a SCSI port's inquiry data made of arbitrary bytes: never outside the answer, and never more
// than 20 buses of 20 entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "acquisition/link/ScsiProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the answer is caught.
    std::vector<uint8_t> answer(data, data + size);
    const auto found = ScsiProbe::VendorDevices(answer.data(), static_cast<uint32_t>(answer.size()));
    if (found.size() > size_t(ScsiProbe::kMaxBuses) * ScsiProbe::kMaxDevicesPerBus) __builtin_trap();
    return 0;
}
