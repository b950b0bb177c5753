// Datasheets built in memory for the sensor tests, little-endian record bytes, and a RAM disk for the
// runs a test records.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "fw/measurement/sensor.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"

namespace fwtest {

// Raw and Derived both go through Add and then fill in the parameters. They return the builder so
// measurements can be chained, while Add returns the new measurement for settings the two do not
// cover.
struct SheetBuilder {
    SensorDataSheet sheet;
    explicit SheetBuilder(uint16_t id, uint32_t rate = 100) {
        sheet.sensorId = id;
        sheet.name = u"Test Sensor";
        sheet.defaultRate = rate;
        sheet.fastestPeriod = 1000;
        sheet.slowestPeriod = 0x80000000u | 3600;
    }
    DataSheetMeasurement& Add(uint16_t id, uint8_t type, const char16_t* name) {
        DataSheetMeasurement* m = sheet.AddMeasurement();
        m->id = id;
        m->type = type;
        m->name = name;
        m->units = u"u";
        m->flags[0] = 1;
        m->resolution = 0.01;
        m->decimals = 2;
        m->displayKind = 2;
        m->lowerLimit = 0;
        m->upperLimit = 100;
        m->parameters.type = type;
        return *m;
    }
    SheetBuilder& Raw(uint16_t id, uint8_t type, uint32_t size, const char16_t* name = nullptr) {
        static const char16_t* const kNames[] = {u"m0", u"m1", u"m2", u"m3", u"m4", u"m5", u"m6", u"m7"};
        // Without a name the id picks one modulo 8, so id 9 is called m1, the same as id 1; pass
        // names when such ids share a sheet.
        DataSheetMeasurement& m = Add(id, type, name ? name : kNames[id % 8]);
        m.parameters.rawSize = size;
        return *this;
    }
    // Type 3, 7 (derivation 0), 4 or 8 (derivation = code) from the given sources and constants.
    SheetBuilder& Derived(uint16_t id, uint8_t type, uint32_t code, std::initializer_list<int> sources,
                          std::initializer_list<double> constants, const char16_t* name) {
        DataSheetMeasurement& m = Add(id, type, name);
        m.parameters.subtype = code;
        m.parameters.sourceCount = int(sources.size());
        int i = 0;
        for (int s : sources) m.parameters.sourceIds[size_t(i++)] = s;
        i = 0;
        for (double c : constants) m.parameters.constants[size_t(i++)] = c;
        // The index restarted at 0 for the constants, so after the loop it is their count: {2.0,
        // 5.0} gives 2.
        m.parameters.constantCount = i;
        return *this;
    }
};

// Little-endian record bytes.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& U8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    // The low byte goes first: 0x1234 is appended as 34 12.
    Bytes& U16(uint16_t x) { return U8(uint8_t(x)).U8(uint8_t(x >> 8)); }
    // The low half goes first as well, so 0x12345678 becomes 78 56 34 12.
    Bytes& U32(uint32_t x) { return U16(uint16_t(x)).U16(uint16_t(x >> 16)); }
};

// A failed ASSERT in SetUp makes gtest skip the test body but still run TearDown, so FreeDisks is
// also reached when the RAM disk could not be created.
class SensorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        fw::StoreSamples = 1;
    }
    void TearDown() override { fw::FreeDisks(); }
};

}  // namespace fwtest
