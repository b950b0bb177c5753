// Any sheet the datasheet reader accepts with any record bytes: the sensor is configured and linked, runs
// open, the records are decoded into them and fed through the dependents; nothing reads or writes beyond
// a record, and a run never holds more points than records came in.
// Input: u16 sheet length, one byte of set-up (bits 0-1 averaging, bit 2 sensor 207's delays on, bits 4-7
// the mode value), the sheet, then the record bytes.
#include <cstdint>
#include <cstdlib>

#include "acquisition/link/SensorDataSheet.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/disks.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/run_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool mounted = [] {
        if (!fw::CreateRamDisk()) return false;
        fw::RamDisk()->Format();
        return true;
    }();
    if (!mounted) std::abort();
    if (size < 3) return 0;
    const size_t sheetBytes = data[0] | size_t(data[1]) << 8;
    const uint8_t setup = data[2];
    if (sheetBytes > size - 3) return 0;
    SensorDataSheet sheet;
    if (!sheet.Parse(data + 3, sheetBytes)) return 0;
    const uint8_t* records = data + 3 + sheetBytes;
    const auto recordBytes = static_cast<int32_t>(size - 3 - sheetBytes);

    {
        fw::Sensor sensor(nullptr, 0, 1000);
        sensor.ConfigureFromDataSheet(sheet, 0, setup >> 4);
        if (setup & 4)
            for (fw::SensorMeasurement* m = sensor.measurements; m; m = m->next)
                m->delayModes[0] = m->delayModes[1] = 1;
        sensor.CreateDataSources();
        sensor.averagingCount = setup & 3;
        sensor.Start(false);
        sensor.OpenRuns(1, 0);
        sensor.DecodeSamples(records, recordBytes, 0.01f);
        const int32_t decoded = sensor.recordSize > 0 ? recordBytes / sensor.recordSize : 0;
        for (fw::SensorMeasurement* m = sensor.measurements; m; m = m->next)
            if (m->run && m->run->GetSampleCount() > uint32_t(decoded)) std::abort();
        // The timer path: each raw measurement's latest value handed to its dependents.
        for (fw::SensorMeasurement* m = sensor.firstRaw; m; m = m->nextRaw) m->PutValue(m->latest, 0, 0);
        sensor.SnapshotLatest();
        sensor.StoreLatest(-1);
        sensor.SetMode(setup >> 4, -1);
    }
    fw::RamDisk()->Format();
    return 0;
}
