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

#include "base/DiskFile.h"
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

// Why a file was not read, for the message that names it.
struct QuickdeckProblem {
    enum class Damage {
        kNone,
        kFieldCut,    // a field runs past the end of the record that holds it
        kFieldSize,   // a field's length does not fit the kind of value its type holds
        kRecordCut,   // a record inside it does not begin or end as a record does
        kUnreadable,  // its runs could not be read into memory
        kSignature,   // its signature field holds no whole text: the signature is damaged at `at`
        kFileCut,     // the file ends at `end`, inside the record or field that begins at `at`
    };
    DiskFile::OpenFailure open = DiskFile::kOpenOk;  // kNotOpened: why the file did not open
    bool notFullScreen = false;                      // kRefused: no full-screen data file at all
    Damage damage = Damage::kNone;                   // kDamaged: what is wrong
    uint64_t at = 0;                                 // kDamaged: where, in bytes from the file's start
    uint64_t end = 0;                                // kFileCut: the file's size
    // kOk: the bytes after the end of the file's record (from `at` on), which are no part of it and were left
    // out.
    uint64_t leftOut = 0;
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
    // The same with the content written by `content` (0 on success) into the open root record; *why (when
    // given) says why a save failed.
    static int SaveWith(const WString& path, const std::function<int(TaggedFile&)>& content,
                        const std::function<int(TaggedFile&)>& screen = nullptr, DiskFile::SaveFailure* why = nullptr);

    // Reads the content of an open record written for programKind into *out (emptied first).
    // sensorFilter -1 takes every sensor record; another id stops at the first record of another id.
    // 0, 2 (nothing read) or 3 (what was read stays).
    static int Read(TaggedFile& root, int32_t programKind, int32_t sensorFilter, QuickdeckContent* out);
    // The same from a file; 1 when it does not open.
    static int Load(const WString& path, int32_t programKind, int32_t sensorFilter, QuickdeckContent* out);
    // What a program opens: the file opened into root, its records' layout checked (every field within its
    // record and of a length its type can hold, the signature the first field), then its signature and kind,
    // then its content read whole into *out. 0; 1 (the file did not open), 2 (another program's or no
    // full-screen file) or 3 (damaged) with *why saying what is wrong, and nothing of it in *out. A file whose
    // first field is not the signature is refused at that field, however large it is. A file that goes on after
    // its record opens with why->leftOut saying how much was left out. root stays open for the screen settings
    // record.
    static int Open(TaggedFile& root, const WString& path, int32_t programKind, int32_t sensorFilter,
                    QuickdeckContent* out, QuickdeckProblem* why);
};
