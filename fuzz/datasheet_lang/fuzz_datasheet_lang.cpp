// Applies a "datasheet.lang" of arbitrary bytes to a sheet of sensor 136 with measurements 0 to 3,
// for the program languages German/Germany and German with sublanguage 0.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "acquisition/link/SensorDataSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (unsigned sub : {1u, 0u}) {
        SensorDataSheet sheet;
        sheet.sensorId = 136;
        std::memcpy(sheet.version.data(), "2.00", 4);
        for (uint16_t id = 0; id < 4; ++id) {
            DataSheetMeasurement* m = sheet.AddMeasurement();
            m->id = id;
            m->name = u"Temperature";
        }
        ApplyDataSheetTexts(sheet, data, size, 7, sub);
        char16_t shown[128];
        for (int i = 0; i < sheet.measurementCount; ++i) {
            const DataSheetMeasurement* m = sheet.MeasurementAt(i);
            PickLocalizedText(m->name, m->localizedName, shown, 128);
        }
    }
    return 0;
}
