// The plain records in which measured values and their descriptions travel: from data sources and
// driver plug-ins into the data model, from publishers to subscribers and from the workbook host to
// the display plug-ins. They cross into separately built plug-ins, so field order, widths and text
// sizes are fixed. Records that carry pointers are in-process only and use native pointers.
// No constructors: whoever declares one owns it (zero it with `{}`), a callee copies into it.
#pragma once

#include <cstddef>
#include <cstdint>

class NumberFormat;
class Publisher;
class DataStore;

// 0x00BBGGRR.
using COLORREF = uint32_t;

// Largest number of values in a sample (the independent value and up to nine dependent ones).
inline constexpr int kMaxDimensions = 10;

// One sample of one measurement. values[0] is the independent value (time in seconds for measured
// data), values[1..valueCount-1] the dependent values in dimension order.
struct SampleRecord {
    int32_t valueCount;
    double values[kMaxDimensions];
};
static_assert(sizeof(SampleRecord) == 88);
static_assert(offsetof(SampleRecord, valueCount) == 0);
static_assert(offsetof(SampleRecord, values) == 8);

// *to = from, read value by value. Whoever hands a sample on has just written its values one at a time,
// and a plain copy reads them 16 bytes at once: a read across two writes still in flight waits until
// both reach the cache, a stall on every sample of the data path.
inline void CopySample(SampleRecord* to, const SampleRecord& from) {
    to->valueCount = from.valueCount;
    const volatile double* v = from.values;
    for (int d = 0; d < kMaxDimensions; ++d) to->values[d] = v[d];
}

// The description of one measurement (one publisher).
struct ChannelSensorInfo {
    char16_t name[128];
    char16_t description[512];
    char16_t reserved[128];     // always zero, carried unchanged
    int32_t enabled;            // 1 enabled (default), 0 disabled
    int32_t sourceKey;          // SourceKey
    char16_t variableName[32];  // calculator name, "DMVAR%ld" when handed out by the data manager
    int32_t dimensionCount;     // 1..10, 2 by default
    int32_t editable;           // nonzero for entered data and editable copies
};
static_assert(offsetof(ChannelSensorInfo, description) == 256);
static_assert(offsetof(ChannelSensorInfo, reserved) == 1280);
static_assert(offsetof(ChannelSensorInfo, enabled) == 1536);
static_assert(offsetof(ChannelSensorInfo, sourceKey) == 1540);
static_assert(offsetof(ChannelSensorInfo, variableName) == 1544);
static_assert(offsetof(ChannelSensorInfo, dimensionCount) == 1608);
static_assert(offsetof(ChannelSensorInfo, editable) == 1612);
static_assert(sizeof(ChannelSensorInfo) == 1616);

// The description of one dimension (axis) of a measurement.
struct ChannelMeasurementInfo {
    char16_t name[128];
    char16_t units[128];
    double upperLimit;  // default display range (a display's default is 10.0 .. -2.0)
    double lowerLimit;
    double resolution;           // smallest step of the value
    int32_t kind;                // 1 on dimension 0: the independent value is run time
    NumberFormat* numberFormat;  // in: a format to copy, or null; in a publisher's copy: its own format
};
static_assert(offsetof(ChannelMeasurementInfo, units) == 256);
static_assert(offsetof(ChannelMeasurementInfo, upperLimit) == 512);
static_assert(offsetof(ChannelMeasurementInfo, lowerLimit) == 520);
static_assert(offsetof(ChannelMeasurementInfo, resolution) == 528);
static_assert(offsetof(ChannelMeasurementInfo, kind) == 536);

// One subscription of a subscriber to a publisher: an entry of the subscriber's own table.
struct DataHandle {
    Publisher* publisher;  // null marks a free entry
    DataStore* dataSet;    // null: the publisher's next data set (also receives live samples meanwhile)
    int32_t inputId;       // the display's identifier of the input; 0 for other subscribers
};

// How a data set is drawn; the head of every DataStore.
struct DataSetStyle {
    COLORREF colour;
    int32_t colourIndex;  // 0..8 into the data store's colour table
    char16_t symbol;      // 'A'..'N', or a blank for data sets of a disabled publisher
    char16_t name[128];
    uint8_t isModel;  // set on data sets produced by a calculation or curve fit
};
static_assert(offsetof(DataSetStyle, colourIndex) == 4);
static_assert(offsetof(DataSetStyle, symbol) == 8);
static_assert(offsetof(DataSetStyle, name) == 10);
static_assert(offsetof(DataSetStyle, isModel) == 266);
static_assert(sizeof(DataSetStyle) == 268);

// One run of the experiment (the data manager keeps up to 100).
struct RunRecord {
    int32_t runNumber;
    char16_t name[256];
    char16_t startTime[32];  // "%m%d%Y%H%M%S" + three digits of milliseconds
    char16_t stopTime[32];   // same form, empty while running
    uint8_t visible;
};
static_assert(offsetof(RunRecord, name) == 4);
static_assert(offsetof(RunRecord, startTime) == 516);
static_assert(offsetof(RunRecord, stopTime) == 580);
static_assert(offsetof(RunRecord, visible) == 644);
static_assert(sizeof(RunRecord) == 648);

// What GetStatistics fills; it reaches the display plug-ins, so the order is fixed.
struct DataStatistics {
    uint32_t count;
    double minimum;
    double maximum;
    double mean;
    double standardDeviation;
    double reserved1;  // always 0
    double reserved2;  // always 0
    double area;
};
static_assert(offsetof(DataStatistics, minimum) == 8);
static_assert(offsetof(DataStatistics, area) == 56);
static_assert(sizeof(DataStatistics) == 64);

// Which data source or tool a publisher belongs to (ChannelSensorInfo::sourceKey).
namespace SourceKey {
inline constexpr int32_t None = 0;
inline constexpr int32_t Any = 1;          // never stored; in look-ups: any source
inline constexpr int32_t Calculation = 2;  // made in the calculator window
inline constexpr int32_t EnteredData = 3;  // entered data and copies of data sets
inline constexpr int32_t UserTimers = 4;   // the classic interface's user-defined timers
inline constexpr int32_t CurveFit = 5;     // a curve fit's output
inline constexpr int32_t AlignedCopy = 6;  // removed when its last subscriber goes
inline constexpr int32_t SoundCard = 50;
inline constexpr int32_t SignalOutput = 99;
inline constexpr int32_t FirstClassicSensor = 100;  // 100..999: one classic sensor per key
inline constexpr int32_t LastClassicSensor = 999;
inline constexpr int32_t FirstPlugAndPlay = 1000;  // 1000 and above: one plug-and-play sensor
inline constexpr int32_t FirstLiveSensor = 50;     // keys above 49 are live sensor measurements
}  // namespace SourceKey

// What a publisher's GetKind answers. The function transforms answer 3, 4 and 6..15.
namespace PublisherKind {
inline constexpr int32_t Calculation = 1;
inline constexpr int32_t RawData = 2;
inline constexpr int32_t Calibration = 5;
inline constexpr int32_t Aligner = 16;
inline constexpr int32_t Expression = 17;
inline constexpr int32_t CurveFit = 18;
inline constexpr int32_t DigitalTimer = 19;
}  // namespace PublisherKind

// Run numbers: the key of a data set within its publisher. They compare as unsigned.
namespace RunNumber {
inline constexpr uint32_t None = 0;  // BeginDataSet(0) ends the current data set
inline constexpr uint32_t FirstRun = 1;
inline constexpr uint32_t LastRun = 0x0FFFFFFFu;
inline constexpr uint32_t SpecialBase = 0x10000000u;     // counter start; specials are 0x10000001 and up
inline constexpr uint32_t RunIndependent = 0xFFFFFFFFu;  // calculations' run-independent data set
inline constexpr uint32_t ManualKeep = 0xFFFFFFFEu;      // values prepared for manual keeping
inline constexpr bool IsRun(uint32_t n) { return n >= FirstRun && n <= LastRun; }
}  // namespace RunNumber

// The styles the experiment reader gathered: one DataSetStyle per run number, in the same order.
struct DataSetStyleTable {
    int32_t count;
    uint32_t runNumbers[100];
    DataSetStyle styles[100];
};
