// Indexes a classic sensor database made of arbitrary bytes and reopens every entry by its offset:
// the reopened sensor must be the one the index was built from.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "acquisition/sources/QXSensor.h"
#include "platform/file.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path = testsupport::FuzzScratchFolder("fuzz-qkr") / "sensors.qkr";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const WString name(path.u16string().c_str());
    QXSensorIndex index;
    if (BuildQXSensorIndex(name, index) != 0) return 0;
    for (const auto& entry : index) {
        std::unique_ptr<QXSensor> sensor = LoadQXSensor(*entry);
        if (!sensor || sensor->kind != entry->kind || sensor->sensorType != entry->sensorType) __builtin_trap();
    }
    // Offsets that no index gave must fail cleanly.
    for (int offset : {-1, 1, 3, static_cast<int>(size)}) LoadQXSensor(name, offset);
    return 0;
}
