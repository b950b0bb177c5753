// An editable copy of one measurement's description: filled from a publisher (or by the data
// manager for a new one), edited by the measurement properties dialog and written back by the caller.
#pragma once
#include <cstdint>

#include "base/NumberFormat.h"
#include "datamodel/store/Records.h"

class Publisher;
class DataStore;
class DataManager;

struct MeasurementProperties {
    static constexpr int kMaxDataSets = 100;

    MeasurementProperties();
    ~MeasurementProperties();
    MeasurementProperties(const MeasurementProperties&) = delete;
    MeasurementProperties& operator=(const MeasurementProperties&) = delete;

    // Every field 0 or empty; each dimension gets a new default number format.
    void Clear();
    MeasurementProperties& LoadFromPublisher(Publisher* publisher, bool withDataSet, DataStore* dataSet);
    // An accepted sheet goes back onto the publisher: its dimensions and number formats, each data set's
    // colour and symbol (and name, through the run table, when it was changed), the publisher's own
    // colour and symbol and its description; the experiment is marked changed.
    void ApplyTo(Publisher* publisher, DataManager& dm) const;

    Publisher* publisher = nullptr;
    ChannelSensorInfo description{};
    ChannelMeasurementInfo dimensions[kMaxDimensions]{};
    int32_t dimensionCount = 0;
    NumberFormat* formats[kMaxDimensions]{};  // owned, always present
    uint32_t selectedRun = 0;
    int32_t dataSetCount = 0;
    DataSetStyle dataSetStyles[kMaxDataSets]{};
    uint8_t nameChanged[kMaxDataSets]{};
    uint32_t dataSetRuns[kMaxDataSets]{};
    uint8_t ownColour = 0;
    uint8_t ownSymbol = 0;
    COLORREF colour = 0;
    uint16_t symbol = 0;
};
