// QuickdeckFile: the full-screen programs' data file (".qd"), what they save, open and hand over to
// Veltrix. A tagged record file (TaggedFile) with the signature, the program kind, the current sensor's
// record (measurements, their runs and keyed series), its datasheet, and the screen settings.
//
// The file code works on plain content: runs are DataStores (run 0, two dimensions: time in seconds
// from the run's start, measured value), named after the run; the measurement session fills and takes
// that content.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/WString.h"

class DataStore;
class TaggedFile;

struct QuickdeckKeyedPoint {
    int16_t firstKey = 0;
    int16_t secondKey = 0;
    double value = 0;
};

struct QuickdeckKeyedSeries {
    WString name;
    std::vector<QuickdeckKeyedPoint> points;
};

struct QuickdeckMeasurement {
    int32_t measurementId = -1;
    std::vector<std::unique_ptr<DataStore>> runs;  // oldest first
    std::vector<QuickdeckKeyedSeries> series;      // oldest first
};

struct QuickdeckSensor {
    int32_t sensorId = -1;  // -1: the record named none (it yields no sensor)
    std::vector<QuickdeckMeasurement> measurements;
};

// The current sensor's datasheet in its binary form, and the key of the sensor object it belonged to.
struct QuickdeckDataSheet {
    int32_t sensorKey = 0;
    std::vector<uint8_t> bytes;
};

struct QuickdeckContent {
    int32_t programKind = 0;
    std::vector<QuickdeckSensor> sensors;     // written: the current sensor only (or none)
    std::optional<QuickdeckDataSheet> sheet;  // read: the file's first datasheet, for every sensor
};

class QuickdeckFile {
public:
    static constexpr const char16_t* kSignature = u"Zarvo Snap Deck!";
    static constexpr int32_t kSharedRunsId = 99;  // the measurement id of a table of shared runs
    static constexpr uint32_t kMaxSharedRuns = 100;
    static constexpr uint32_t kMaxDataSheetSize = 8192;

    static constexpr uint16_t kScreenSettingsTag = 6000;  // the screen's own record, after the content
    static constexpr int kOk = 0;
    static constexpr int kNotOpened = 1;  // the file does not open or is no record
    static constexpr int kRefused = 2;    // another signature or program kind: nothing was read
    static constexpr int kDamaged = 3;    // the last sensor record read reported an error
    static constexpr int kWriteFailed = 4;

    // Writes the signature, the program kind, the sensor record and (after it, when given) the
    // datasheet into an open record: 0, or 4 when the file reports an error.
    static int Write(TaggedFile& root, const QuickdeckContent& content);
    // A whole file: the content, then the screen settings record (empty when screen is null), saved
    // atomically (the previous file stays when anything fails). 0 or 4.
    static int Save(const WString& path, const QuickdeckContent& content,
                    const std::function<int(TaggedFile&)>& screen = nullptr);
    // The same with the content written by `content` (0 on success) into the open root record.
    static int SaveWith(const WString& path, const std::function<int(TaggedFile&)>& content,
                        const std::function<int(TaggedFile&)>& screen = nullptr);

    // Reads the content of an open record written for programKind into *out (emptied first).
    // sensorFilter -1 takes every sensor record; another id stops at the first record of another id.
    // 0, 2 (nothing read) or 3 (what was read stays).
    static int Read(TaggedFile& root, int32_t programKind, int32_t sensorFilter, QuickdeckContent* out);
    // The same from a file; 1 when it does not open.
    static int Load(const WString& path, int32_t programKind, int32_t sensorFilter, QuickdeckContent* out);
    // Whether the file is one of programKind's, from its signature and kind (its runs are not read) and, with
    // a sensor filter, whether its first sensor passes it: 0, 1 when it does not open, 2 when it is another
    // program's or no full-screen file, or holds another sensor's runs.
    static int Check(const WString& path, int32_t programKind, int32_t sensorFilter = -1);
};
