// What the journeys share: a driver with the setup step run, and devicesim's plug-and-play interface
// carrying a temperature sensor whose raw values climb by 100 each sample.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "journeys/JourneyDriver.h"

namespace journeys {

// The plug-and-play interface (product 5) with the temperature sensor on its first port.
inline const std::vector<std::string> kTemperatureSensor = {
    "plug 0 product=5",
    "sensor 0 0 image=$STAGE/datasheets/Temperature.sds size=2 values=ramp:100",
    "sensor 0 1 present=0",
};

// The samples of a data set, dimension by dimension packed.
inline std::vector<double> SamplesOf(DataStore* dataSet) {
    std::vector<double> values;
    if (!dataSet || dataSet->GetSampleCount() == 0) return values;
    values.resize(size_t(dataSet->GetSampleCount()) * size_t(dataSet->GetDimensionCount()));
    if (dataSet->GetSamples(0, dataSet->GetSampleCount(), values.data()) != 0) values.clear();
    return values;
}

// The first live sensor publisher of the experiment (plug-and-play sensors have keys from 1000 on).
inline Publisher* FirstSensor(DataManager* dm) {
    if (!dm) return nullptr;
    for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p; p = dm->NextPublisher(p, SourceKey::Any))
        if (p->GetSourceKey() >= 1000) return p;
    return nullptr;
}

class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(driver.RunSetup(&error)) << error;
    }
    void StartDevices(const std::vector<std::string>& lines = kTemperatureSensor) {
        std::string error;
        ASSERT_TRUE(driver.StartDevices(lines, &error)) << error;
    }
    JourneyDriver driver;
};

}  // namespace journeys
