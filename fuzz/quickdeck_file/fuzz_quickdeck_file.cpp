// A full-screen data file (".qd") is outside input: arbitrary bytes as a whole file through the reader
// the full-screen programs open their files with, then every run, series and datasheet it gave is walked.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "datamodel/store/DataStore.h"
#include "datamodel/store/Records.h"
#include "platform/path.h"
#include "quickdeck/QuickdeckFile.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::filesystem::path file = testsupport::FuzzScratchFolder("fuzz-qd") / "in.qd";
    static const WString path(platform::FromHostPath(file));
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The first byte picks the sensor filter (none, or one of the staged sensors).
    static constexpr int32_t kFilters[] = {-1, 136, 148, 1130};
    const int32_t filter = size > 0 ? kFilters[data[0] % 4] : -1;
    QuickdeckContent content;
    QuickdeckFile::Load(path, 9000001, filter, &content);
    double sum = 0;
    for (QuickdeckSensor& sensor : content.sensors) {
        for (QuickdeckMeasurement& m : sensor.measurements) {
            for (auto& run : m.runs) {
                SampleRecord s{};
                for (uint32_t i = 0; i < run->GetSampleCount(); ++i)
                    if (run->GetSample(i, &s) == 0) sum += s.values[1];
            }
            for (const QuickdeckKeyedSeries& series : m.series)
                for (const QuickdeckKeyedPoint& p : series.points) sum += p.value + p.firstKey + p.secondKey;
        }
    }
    if (content.sheet) sum += static_cast<double>(content.sheet->bytes.size());
    return sum == 0.5 ? 0 : 0;
}
