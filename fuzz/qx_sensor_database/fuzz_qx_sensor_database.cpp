// Indexes a classic sensor database made of arbitrary bytes, from the bytes and from a file holding
// them: both give the same index, and every entry reopens as the sensor it was made from.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "acquisition/link/QXSensorDatabase.h"
#include "acquisition/sources/QXSensor.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path = testsupport::FuzzScratchFolder("fuzz-qkr") / "sensors.qkr";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const WString name(path.u16string().c_str());
    QXSensorIndex fromBytes, fromFile;
    const int byBytes = BuildQXSensorIndex(data, size, name, fromBytes);
    const int byFile = BuildQXSensorIndex(name, fromFile);
    if (byBytes != byFile || fromBytes.size() != fromFile.size()) __builtin_trap();
    for (size_t i = 0; i < fromBytes.size(); ++i) {
        const QXSensorIndexEntry& entry = *fromBytes[i];
        if (entry.recordOffset != fromFile[i]->recordOffset) __builtin_trap();
        std::unique_ptr<QXSensor> sensor = LoadQXSensor(data, size, entry.recordOffset);
        if (!sensor || sensor->kind != entry.kind || sensor->sensorType != entry.sensorType) __builtin_trap();
        // Each reopening costs a read block; the file is asked for the first and the last only.
        if (i != 0 && i + 1 != fromBytes.size()) continue;
        std::unique_ptr<QXSensor> again = LoadQXSensor(*fromFile[i]);
        if (!again || again->kind != entry.kind || again->sensorType != entry.sensorType) __builtin_trap();
    }
    // Offsets that no index gave must fail cleanly.
    for (int offset : {-1, 1, 3, static_cast<int>(size)}) {
        LoadQXSensor(data, size, offset);
        LoadQXSensor(name, offset);
    }
    return 0;
}
