#include "quickdeck/QuickdeckFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DiskFile.h"
#include "base/TaggedFile.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/Records.h"
#include "platform/bytes.h"

namespace {

enum : uint16_t {
    kTagSignature = 1,
    kTagProgramKind = 2,
    kTagSensor = 1000,
    kTagSensorId = 1001,
    kTagDataSheet = 1500,
    kTagSheetKey = 1501,
    kTagSheetSize = 1502,
    kTagSheetBytes = 1503,
    kTagMeasurement = 2000,
    kTagMeasurementId = 2001,
    kTagRun = 3000,
    kTagRunName = 3001,
    kTagRunCount = 3002,
    kTagRunTimes = 3003,
    kTagRunValues = 3004,
    kTagSeries = 4000,
    kTagSeriesName = 4001,
    kTagSeriesCount = 4002,
    kTagFirstKey = 4003,
    kTagSecondKey = 4004,
    kTagPointValue = 4005,
    kTagScreen = QuickdeckFile::kScreenSettingsTag,
    kTagPictureEntry = 5000,  // a picture of QdTemperature's screen settings
};

// The doubles of an array field: left uninitialised until read, so that a long run's arrays are written
// once (by the read), not cleared first. Only shrinks.
class Doubles {
public:
    Doubles() = default;
    explicit Doubles(size_t n) : data_(new double[n]), count_(n) {}
    size_t size() const { return count_; }
    double operator[](size_t i) const { return data_[i]; }
    double* data() { return data_.get(); }
    void resize(size_t n) { count_ = std::min(count_, n); }

private:
    std::unique_ptr<double[]> data_;
    size_t count_ = 0;
};

// A run read whole: times and values paired in order (the shorter array decides).
struct RunData {
    WString name;
    Doubles times;
    Doubles values;
};

// A nested record of this kind written into parent under tag by fill; false when anything failed.
template <class Fill>
bool WriteChild(TaggedFile& parent, uint16_t tag, size_t position, Fill fill) {
    TaggedFile child;
    if (child.Create(static_cast<uint8_t>(position % 256), false) != 0) return false;
    if (!fill(child) || child.GetFileError() != 0) return false;
    return parent.WriteRecord(tag, child) == 0;
}

bool WriteRun(TaggedFile& rec, DataStore& run) {
    const uint32_t n = run.GetSampleCount();
    std::vector<double> packed;
    if (n > 0) {
        packed.resize(static_cast<size_t>(n) * 2);
        if (run.GetSamples(0, n, packed.data()) != DataStore::kOk) return false;
    }
    rec.WriteString(kTagRunName, run.GetName());
    rec.WriteInt(kTagRunCount, static_cast<int32_t>(n));
    if (n > 0) {
        std::vector<double> column(n);
        for (uint32_t i = 0; i < n; ++i) column[i] = packed[2 * i];
        rec.WriteDoubleArray(kTagRunTimes, n, column.data());
        for (uint32_t i = 0; i < n; ++i) column[i] = packed[2 * i + 1];
        rec.WriteDoubleArray(kTagRunValues, n, column.data());
    }
    return true;
}

bool WriteSeries(TaggedFile& rec, const QuickdeckKeyedSeries& series) {
    rec.WriteString(kTagSeriesName, series.name);
    rec.WriteLong(kTagSeriesCount, static_cast<int32_t>(series.points.size()));
    for (const QuickdeckKeyedPoint& p : series.points) {
        rec.WriteShort(kTagFirstKey, p.firstKey);
        rec.WriteShort(kTagSecondKey, p.secondKey);
        rec.WriteDouble(kTagPointValue, p.value);
    }
    return true;
}

bool WriteMeasurement(TaggedFile& rec, const QuickdeckMeasurement& m) {
    rec.WriteLong(kTagMeasurementId, m.measurementId);
    for (size_t i = 0; i < m.runs.size(); ++i) {
        if (!m.runs[i] || !WriteChild(rec, kTagRun, i, [&](TaggedFile& r) { return WriteRun(r, *m.runs[i]); }))
            return false;
    }
    for (size_t i = 0; i < m.series.size(); ++i) {
        if (!WriteChild(rec, kTagSeries, i, [&](TaggedFile& r) { return WriteSeries(r, m.series[i]); })) return false;
    }
    return true;
}

bool WriteSensor(TaggedFile& rec, const QuickdeckSensor& sensor) {
    rec.WriteLong(kTagSensorId, sensor.sensorId);
    for (size_t i = 0; i < sensor.measurements.size(); ++i) {
        if (!WriteChild(rec, kTagMeasurement, i,
                        [&](TaggedFile& r) { return WriteMeasurement(r, sensor.measurements[i]); }))
            return false;
    }
    return true;
}

// How many whole doubles an array field holds (0 when it is missing or no array of whole doubles).
uint32_t DoublesHeld(TaggedFile& rec, uint16_t tag) {
    TaggedFieldEntry e;
    if (rec.FindField(tag, 1, &e) != 0 || e.type != kTfDoubleArray || e.length % 8 != 0) return 0;
    return e.length / 8;
}

// A run's name and its length: the stated count bounds it, the arrays as stored bound it again, so a
// count sizes nothing.
struct RunHead {
    WString name;
    uint32_t count = 0;
};

RunHead ReadRunHead(TaggedFile& rec) {
    RunHead head;
    rec.ReadStringOpt(kTagRunName, &head.name);
    int32_t count = 0;
    rec.ReadInt(kTagRunCount, &count);
    if (count > 0)
        head.count =
            std::min({static_cast<uint32_t>(count), DoublesHeld(rec, kTagRunTimes), DoublesHeld(rec, kTagRunValues)});
    return head;
}

// The first n doubles of an array field, or none when they do not read.
Doubles ReadDoubles(TaggedFile& rec, uint16_t tag, uint32_t n) {
    if (n == 0) return {};
    Doubles values(n);
    if (rec.ReadDoubleArrayPart(tag, 0, n, values.data()) != 0) return {};
    return values;
}

// A run read whole (the shared runs and the runs over them, which become keyed series).
RunData ReadRun(TaggedFile& rec) {
    RunHead head = ReadRunHead(rec);
    RunData run;
    run.name = std::move(head.name);
    run.times = ReadDoubles(rec, kTagRunTimes, head.count);
    run.values = ReadDoubles(rec, kTagRunValues, head.count);
    const size_t n = std::min(run.times.size(), run.values.size());
    run.times.resize(n);
    run.values.resize(n);
    return run;
}

// A key from a shared run's sample: truncated toward zero and kept as 16 bits; what no 32-bit integer
// holds (and NaN) gives 0, as the conversion of the original did.
int16_t KeyOf(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFFFu));
}

bool ReadSeries(TaggedFile& rec, QuickdeckKeyedSeries* series) {
    rec.ReadStringOpt(kTagSeriesName, &series->name);
    int32_t stated = 0;
    rec.ReadLong(kTagSeriesCount, &stated);
    if (stated <= 0) return true;
    const uint64_t n = std::min({static_cast<uint64_t>(stated), rec.CountFields(kTagFirstKey),
                                 rec.CountFields(kTagSecondKey), rec.CountFields(kTagPointValue)});
    series->points.reserve(static_cast<size_t>(n));
    for (uint64_t k = 1; k <= n; ++k) {
        QuickdeckKeyedPoint p;
        const int occurrence = static_cast<int>(k);
        // Only whole points are kept: a point whose fields do not read ends the series.
        if (rec.ReadShort(kTagFirstKey, &p.firstKey, occurrence) != 0 ||
            rec.ReadShort(kTagSecondKey, &p.secondKey, occurrence) != 0 ||
            rec.ReadDouble(kTagPointValue, &p.value, occurrence) != 0)
            return false;
        series->points.push_back(p);
    }
    return true;
}

// A run's samples go from the file to the store a piece at a time through one pair of buffers, so a
// long run takes no memory of its length on the way.
constexpr uint32_t kRunPiece = 16384;

struct RunPieces {
    std::vector<double> times, values;
};

// The run's store, its samples read piece by piece; arrays that do not read leave it empty. Null when
// the store could not be made or refused a sample.
std::unique_ptr<DataStore> ReadRunStore(TaggedFile& rec, const RunHead& head, RunPieces& pieces) {
    auto store = std::make_unique<DataStore>(0, 2);
    if (store->Open(true, nullptr) != DataStore::kOk) return nullptr;
    store->SetName(head.name);
    if (head.count == 0) return store;
    const uint32_t piece = std::min(head.count, kRunPiece);
    pieces.times.resize(piece);
    pieces.values.resize(piece);
    for (uint32_t i = 0; i < head.count; i += piece) {
        const uint32_t n = std::min(piece, head.count - i);
        if (rec.ReadDoubleArrayPart(kTagRunTimes, i, n, pieces.times.data()) != 0 ||
            rec.ReadDoubleArrayPart(kTagRunValues, i, n, pieces.values.data()) != 0) {
            store->Reset(true);
            return store;
        }
        if (store->AppendColumns(pieces.times.data(), pieces.values.data(), n) != DataStore::kOk) return nullptr;
    }
    return store;
}

// Reads one sensor record; false when a run's store could not be made.
bool ReadSensor(TaggedFile& rec, QuickdeckSensor* sensor) {
    int32_t id = -1;
    if (rec.ReadLong(kTagSensorId, &id) == 0) sensor->sensorId = id;

    // First pass: the tables of shared runs, filed by the kind byte of each run.
    std::array<std::optional<RunData>, 99> shared;  // kind bytes 0 to 98
    for (int i = 1;; ++i) {
        TaggedFile* raw = nullptr;
        if (rec.ReadRecord(kTagMeasurement, &raw, i) != 0) break;
        std::unique_ptr<TaggedFile> m(raw);
        int32_t mid = -1;
        if (m->ReadLong(kTagMeasurementId, &mid) != 0 || mid != QuickdeckFile::kSharedRunsId) continue;
        for (int r = 1; r <= static_cast<int>(QuickdeckFile::kMaxSharedRuns); ++r) {
            TaggedFile* runRaw = nullptr;
            if (m->ReadRecord(kTagRun, &runRaw, r) != 0) break;
            std::unique_ptr<TaggedFile> run(runRaw);
            if (run->GetKind() < shared.size()) shared[run->GetKind()] = ReadRun(*run);
        }
    }

    // Second pass: the measurements.
    RunPieces pieces;
    for (int i = 1;; ++i) {
        TaggedFile* raw = nullptr;
        if (rec.ReadRecord(kTagMeasurement, &raw, i) != 0) break;
        std::unique_ptr<TaggedFile> m(raw);
        int32_t mid = -1;
        if (m->ReadLong(kTagMeasurementId, &mid) == 0 && mid == QuickdeckFile::kSharedRunsId) continue;
        QuickdeckMeasurement& out = sensor->measurements.emplace_back();
        out.measurementId = mid;
        for (int r = 1;; ++r) {
            TaggedFile* runRaw = nullptr;
            if (m->ReadRecord(kTagRun, &runRaw, r) != 0) break;
            std::unique_ptr<TaggedFile> runRec(runRaw);
            const uint8_t kind = runRec->GetKind();
            if (kind < shared.size() && shared[kind]) {
                const RunData run = ReadRun(*runRec);
                // A run over a shared run becomes a keyed series: the shared run's samples are its keys.
                const RunData& keys = *shared[kind];
                QuickdeckKeyedSeries& series = out.series.emplace_back();
                series.name = run.name;
                series.points.reserve(run.values.size());
                for (size_t k = 0; k < run.values.size(); ++k) {
                    QuickdeckKeyedPoint p;
                    if (k < keys.times.size()) {
                        p.firstKey = KeyOf(keys.times[k]);
                        p.secondKey = KeyOf(keys.values[k]);
                    }
                    p.value = run.values[k];
                    series.points.push_back(p);
                }
                continue;
            }
            std::unique_ptr<DataStore> store = ReadRunStore(*runRec, ReadRunHead(*runRec), pieces);
            if (!store) return false;
            out.runs.push_back(std::move(store));
        }
        for (int s = 1;; ++s) {
            TaggedFile* seriesRaw = nullptr;
            if (m->ReadRecord(kTagSeries, &seriesRaw, s) != 0) break;
            std::unique_ptr<TaggedFile> seriesRec(seriesRaw);
            QuickdeckKeyedSeries series;
            const bool whole = ReadSeries(*seriesRec, &series);
            out.series.push_back(std::move(series));
            if (!whole) break;
        }
    }
    return true;
}

// The first datasheet record: its bytes as stored (a byte field, or else a block), at most the stated
// size and never more than the field holds.
std::optional<QuickdeckDataSheet> ReadDataSheet(TaggedFile& root) {
    TaggedFile* raw = nullptr;
    if (root.ReadRecord(kTagDataSheet, &raw, 1) != 0) return std::nullopt;
    std::unique_ptr<TaggedFile> rec(raw);
    QuickdeckDataSheet sheet;
    int32_t size = 0;
    rec->ReadLong(kTagSheetKey, &sheet.sensorKey);
    if (rec->ReadLong(kTagSheetSize, &size) != 0 || size <= 0 ||
        static_cast<uint32_t>(size) > QuickdeckFile::kMaxDataSheetSize)
        return std::nullopt;
    TaggedFieldEntry e;
    if (rec->FindField(kTagSheetBytes, 1, &e) != 0 || e.length < static_cast<uint32_t>(size)) return std::nullopt;
    int r = -1;
    if (e.type == kTfBytes) {
        sheet.bytes.resize(e.length);
        r = rec->ReadBytes(kTagSheetBytes, sheet.bytes.data(), e.length);
        sheet.bytes.resize(static_cast<size_t>(size));
    } else if (e.type == kTfBlock && e.length == static_cast<uint32_t>(size)) {
        sheet.bytes.resize(e.length);
        r = rec->ReadBlock(kTagSheetBytes, sheet.bytes.data(), e.length);
    }
    if (r != 0) return std::nullopt;
    return sheet;
}

// Bytes fetched past a header read before the content: the next header usually lies near, but after a
// run's array it lies megabytes on, and a whole read-ahead block there would be copied for one header.
constexpr uint32_t kHeaderReadAhead = 16384;

// The layout of a file's records, walked from field header to field header before anything of it is read:
// every field lies within its record and has a length its type can hold, and every record the content is
// read from is whole. What a reader would only find by indexing a record whole (a field of zeros after the
// signature, repeated to the end of a large file) is found at the first such field. The records read here
// are those of the file's content: the sensor, its measurements, their runs and series, the datasheet, and
// the screen settings with the pictures in them.
class LayoutWalk {
public:
    using Damage = QuickdeckProblem::Damage;
    enum class Level { kRoot, kSensor, kMeasurement, kScreen, kLeaf };

    LayoutWalk(DiskFile& file, QuickdeckProblem* why) : file_(file), why_(why) {}

    // Whether the root record's first field, from begin and within the bytes up to end, is the full-screen
    // programs' signature: another program's file is told by it before its lengths and layout are trusted.
    bool Signed(uint64_t begin, uint64_t end) {
        uint8_t head[kHeader];
        if (end < begin || end - begin < kHeader || !Read(begin, head, kHeader)) return false;
        if (platform::LoadLe16(head + 6) != kTagSignature || platform::LoadLe16(head + 4) != kTfText) return false;
        signatureEnd_ = begin + kHeader + platform::LoadLe32(head);
        return SignatureIsOurs(begin + kHeader, std::min<uint64_t>(platform::LoadLe32(head), end - begin - kHeader));
    }
    // Where the signature field Signed found ends.
    uint64_t SignatureEnd() const { return signatureEnd_; }
    // Whether the root record's first field, not the signature, is the signature field damaged: a text field of
    // the signature's tag and length whose bytes are no whole text (a text of another program ends with its
    // terminator and has none before). The damage is told where its bytes first differ from the signature's,
    // or, where the file ends inside the field, as the file cut short.
    bool SignatureDamaged(uint64_t begin, uint64_t end) {
        const std::u16string_view ours(QuickdeckFile::kSignature);
        const uint32_t length = uint32_t(2 * (ours.size() + 1));
        uint8_t head[kHeader];
        if (end < begin || end - begin < kHeader || !Read(begin, head, kHeader)) return false;
        if (platform::LoadLe16(head + 6) != kTagSignature || platform::LoadLe16(head + 4) != kTfText ||
            platform::LoadLe32(head) != length)
            return false;
        const uint64_t data = begin + kHeader;
        if (end - data < length) {
            cutEnd_ = end;
            return !Cut(begin);
        }
        uint8_t bytes[2 * 64];
        if (!Read(data, bytes, length)) return false;
        bool nulBefore = false;
        for (uint32_t i = 0; i + 2 < length; i += 2) nulBefore = nulBefore || platform::LoadLe16(bytes + i) == 0;
        if (!nulBefore && platform::LoadLe16(bytes + length - 2) == 0) return false;
        uint32_t differs = 0;
        while (differs < length) {
            const char16_t c = differs / 2 < ours.size() ? ours[differs / 2] : u'\0';
            if (bytes[differs] != uint8_t(differs % 2 ? c >> 8 : c & 0xFF)) break;
            ++differs;
        }
        return !Damaged(Damage::kSignature, data + differs);
    }
    // The root record's fields in [begin, end), its signature already found: kOk or kDamaged.
    int Root(uint64_t begin, uint64_t end) {
        return Fields(begin, end, Level::kRoot) ? QuickdeckFile::kOk : QuickdeckFile::kDamaged;
    }
    // The root record at rootAt, whose fields from begin reach past the file's end: the file was cut short, in the
    // innermost record or field the end falls in (unless something before it is damaged otherwise). kDamaged.
    int CutShort(uint64_t rootAt, uint64_t begin, uint64_t fileEnd) {
        cutEnd_ = fileEnd;
        if (Fields(begin, fileEnd, Level::kRoot)) Cut(rootAt);
        return QuickdeckFile::kDamaged;
    }

private:
    static constexpr uint32_t kHeader = 8;  // u32 data length, u16 type, u16 tag

    // Whether the text field's `length` bytes at `at` read as the full-screen programs' signature (up to its
    // terminator, as the text's reader reads it).
    bool SignatureIsOurs(uint64_t at, uint64_t length) {
        const std::u16string_view ours(QuickdeckFile::kSignature);
        uint8_t bytes[2 * 64];
        const uint32_t n = uint32_t(std::min<uint64_t>(length, std::min<size_t>(sizeof bytes, 2 * (ours.size() + 1))));
        if (n < 2 * ours.size() || !Read(at, bytes, n)) return false;
        std::u16string text;
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            const char16_t c = char16_t(platform::LoadLe16(bytes + i));
            if (c == 0) break;
            text += c;
        }
        return text == ours;
    }
    bool Read(uint64_t at, uint8_t* buffer, uint32_t n) {
        uint32_t got = 0;
        return file_.ReadAt(static_cast<int64_t>(at), buffer, n, &got, kHeaderReadAhead) == DiskFile::kOk && got == n;
    }
    // Records what is wrong where; false.
    bool Damaged(Damage what, uint64_t at) {
        why_->damage = what;
        why_->at = at;
        return false;
    }
    // The file ends inside the record or field at `at`; false.
    bool Cut(uint64_t at) {
        why_->end = cutEnd_;
        return Damaged(Damage::kFileCut, at);
    }
    // Whether fields up to `end` are walked where the file was cut short: what reaches past its end is cut, not
    // damaged otherwise.
    bool Cutting(uint64_t end) const { return cutEnd_ != 0 && end == cutEnd_; }
    // Whether a field of this type can hold this many bytes (types of no fixed size hold any).
    static bool LengthFits(uint16_t type, uint32_t length) {
        switch (type) {
            case kTfBool:
            case kTfShort:
            case kTfInt:
            case kTfLong:
            case kTfUShort:
            case kTfULong:
            case kTfHandle: return length == 4;
            case kTfDouble: return length == 8;
            case kTfText: return length % 2 == 0;
            case kTfIntArray:
            case kTfArray32:
            case kTfArray21: return length % 4 == 0;
            case kTfDoubleArray: return length % 8 == 0;
            case kTfRecord: return length >= 5;
            default: return true;
        }
    }
    // The record a nested field of this tag holds at this level, read by the content's reader; kLeaf for
    // one of no further records, nullopt for a field whose content is nobody's here.
    static std::optional<Level> Child(Level level, uint16_t tag) {
        switch (level) {
            case Level::kRoot:
                if (tag == kTagSensor) return Level::kSensor;
                if (tag == kTagScreen) return Level::kScreen;
                if (tag == kTagDataSheet) return Level::kLeaf;
                return std::nullopt;
            case Level::kSensor: return tag == kTagMeasurement ? std::optional(Level::kMeasurement) : std::nullopt;
            case Level::kMeasurement:
                return tag == kTagRun || tag == kTagSeries ? std::optional(Level::kLeaf) : std::nullopt;
            case Level::kScreen: return tag == kTagPictureEntry ? std::optional(Level::kLeaf) : std::nullopt;
            case Level::kLeaf: return std::nullopt;
        }
        return std::nullopt;
    }
    bool Fields(uint64_t begin, uint64_t end, Level level) {
        uint8_t head[kHeader];
        for (uint64_t at = begin; at < end;) {
            if (end - at < kHeader && Cutting(end)) return Cut(at);
            if (end - at < kHeader || !Read(at, head, kHeader)) return Damaged(Damage::kFieldCut, at);
            const uint32_t length = platform::LoadLe32(head);
            const uint16_t type = platform::LoadLe16(head + 4), tag = platform::LoadLe16(head + 6);
            const uint64_t data = at + kHeader;
            if (length > end - data) {
                if (!Cutting(end)) return Damaged(Damage::kFieldCut, at);
                if (!LengthFits(type, length)) return Damaged(Damage::kFieldSize, at);
                // The file ends inside this field: inside the innermost record the content's reader reads.
                if (type == kTfRecord)
                    if (const std::optional<Level> child = Child(level, tag))
                        return Nested(data, end - data, *child, true);
                return Cut(at);
            }
            if (!LengthFits(type, length)) return Damaged(Damage::kFieldSize, at);
            if (type == kTfRecord)
                if (const std::optional<Level> child = Child(level, tag); child && !Nested(data, length, *child))
                    return false;
            at = data + length;
        }
        return true;
    }
    // A nested record: its mark (when it has one), a header whose length the field holds, then its fields. With
    // cut, the file ends after `length` bytes of it: where in it the file was cut short is found.
    bool Nested(uint64_t at, uint64_t length, Level level, bool cut = false) {
        uint8_t head[3 + 5] = {};
        const uint32_t peek = uint32_t(std::min<uint64_t>(length, sizeof head));
        if (!Read(at, head, peek)) return Damaged(Damage::kRecordCut, at);
        uint32_t mark = 0;
        if (peek >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) mark = 2;
        if (peek >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) mark = 3;
        if (length < mark + 5) return cut ? Cut(at) : Damaged(Damage::kRecordCut, at);
        const uint32_t total = platform::LoadLe32(head + mark);
        if (total < 5) return Damaged(Damage::kRecordCut, at);
        // The levels are few (a run lies three records deep): no file nests the walk deeper.
        if (cut) return Fields(at + mark + 5, at + std::min<uint64_t>(mark + total, length), level) && Cut(at);
        if (total > length - mark) return Damaged(Damage::kRecordCut, at);
        return Fields(at + mark + 5, at + mark + total, level);
    }

    DiskFile& file_;
    QuickdeckProblem* why_;
    uint64_t cutEnd_ = 0;  // the file's end, when its record reaches past it
    uint64_t signatureEnd_ = 0;
};

}  // namespace

int QuickdeckFile::Write(TaggedFile& root, const QuickdeckContent& content) {
    root.WriteText(kTagSignature, kSignature);
    root.WriteLong(kTagProgramKind, content.programKind);
    for (const QuickdeckSensor& sensor : content.sensors) {
        if (!WriteChild(root, kTagSensor, 0, [&](TaggedFile& r) { return WriteSensor(r, sensor); }))
            return kWriteFailed;
    }
    // The datasheet only follows a sensor record.
    if (!content.sensors.empty() && content.sheet && !content.sheet->bytes.empty() &&
        content.sheet->bytes.size() <= kMaxDataSheetSize) {
        const QuickdeckDataSheet& sheet = *content.sheet;
        const auto size = static_cast<uint32_t>(sheet.bytes.size());
        if (!WriteChild(root, kTagDataSheet, 0, [&](TaggedFile& r) {
                r.WriteLong(kTagSheetKey, sheet.sensorKey);
                r.WriteLong(kTagSheetSize, static_cast<int32_t>(size));
                r.WriteBlock(kTagSheetBytes, size, sheet.bytes.data());
                return true;
            }))
            return kWriteFailed;
    }
    return root.GetFileError() != 0 ? kWriteFailed : kOk;
}

int QuickdeckFile::Save(const WString& path, const QuickdeckContent& content,
                        const std::function<int(TaggedFile&)>& screen) {
    return SaveWith(
        path, [&](TaggedFile& root) { return Write(root, content); }, screen);
}

int QuickdeckFile::SaveWith(const WString& path, const std::function<int(TaggedFile&)>& content,
                            const std::function<int(TaggedFile&)>& screen, DiskFile::SaveFailure* why) {
    DiskFile::SaveFailure failure = DiskFile::kSaveOk;
    const int result = [&] {
        TaggedFile root;
        if (root.Open(path, true) != 0) {
            failure = root.LastSaveFailure();
            return kWriteFailed;
        }
        bool ok = content(root) == kOk;
        ok = ok && WriteChild(root, kTagScreen, 0, [&](TaggedFile& r) { return !screen || screen(r) == 0; });
        if (!ok || root.GetFileError() != 0) {
            root.Discard();
            failure = DiskFile::kSaveOther;  // its records could not be written (aside, in the temporary folder)
            return kWriteFailed;
        }
        if (root.Close() == 0) return kOk;
        failure = root.LastSaveFailure();
        return kWriteFailed;
    }();
    if (result != kOk && failure == DiskFile::kSaveOk) failure = DiskFile::kSaveOther;
    if (why) *why = failure;
    return result;
}

int QuickdeckFile::Read(TaggedFile& root, int32_t programKind, int32_t sensorFilter, QuickdeckContent* out) {
    *out = QuickdeckContent{};
    WString signature;
    int32_t kind = 0;
    if (root.ReadStringOpt(kTagSignature, &signature) != 0 || signature.ToU16() != kSignature ||
        root.ReadLong(kTagProgramKind, &kind) != 0 || kind != programKind)
        return kRefused;
    out->programKind = kind;
    bool lastFailed = false;
    for (int i = 1;; ++i) {
        TaggedFile* raw = nullptr;
        const int r = root.ReadRecord(kTagSensor, &raw, i);
        if (r != 0) {
            // A record that is there but does not open is the last one read, and it failed.
            if (TaggedFile::IsSticky(r)) lastFailed = true;
            break;
        }
        std::unique_ptr<TaggedFile> rec(raw);
        int32_t id = -1;
        rec->ReadLong(kTagSensorId, &id);
        if (sensorFilter != -1 && id != sensorFilter) break;
        QuickdeckSensor& sensor = out->sensors.emplace_back();
        lastFailed = !ReadSensor(*rec, &sensor) || rec->GetFileError() != 0;
    }
    if (!out->sensors.empty()) out->sheet = ReadDataSheet(root);
    return lastFailed ? kDamaged : kOk;
}

// Programs of one kind keep to different sensors: a file whose first sensor the filter does not take would
// open as nothing at all.
static bool FirstSensorPasses(TaggedFile& root, int32_t sensorFilter) {
    if (sensorFilter == -1) return true;
    TaggedFile* raw = nullptr;
    if (root.ReadRecord(kTagSensor, &raw, 1) != 0) {
        delete raw;
        return true;
    }
    const std::unique_ptr<TaggedFile> sensor(raw);
    int32_t id = -1;
    sensor->ReadLong(kTagSensorId, &id);
    return id == sensorFilter;
}

int QuickdeckFile::Load(const WString& path, int32_t programKind, int32_t sensorFilter, QuickdeckContent* out) {
    TaggedFile root;
    if (root.Open(path, false) != 0) {
        *out = QuickdeckContent{};
        return kNotOpened;
    }
    return Read(root, programKind, sensorFilter, out);
}

int QuickdeckFile::Open(TaggedFile& root, const WString& path, int32_t programKind, int32_t sensorFilter,
                        QuickdeckContent* out, QuickdeckProblem* why) {
    *out = QuickdeckContent{};
    *why = QuickdeckProblem{};
    const int opened = root.Open(path, false);
    DiskFile* file = root.GetFile();
    if (!file || !file->IsOpen()) {
        why->open = file ? file->LastOpenFailure() : DiskFile::kOpenOther;
        if (why->open == DiskFile::kOpenOk) why->open = DiskFile::kOpenOther;
        return kNotOpened;
    }
    // Its mark and the root record's header, then its fields' layout, as the file holds them (the record may
    // be too damaged to open as one). Every full-screen file begins with the mark FF FE.
    constexpr uint64_t mark = 2;
    const uint64_t size = file->GetSize();
    uint8_t head[mark + 5];
    uint32_t got = 0;
    if (size < sizeof head || file->ReadAt(0, head, sizeof head, &got, kHeaderReadAhead) != DiskFile::kOk ||
        got != sizeof head || head[0] != 0xFF || head[1] != 0xFE || platform::LoadLe32(head + mark) < 5) {
        why->notFullScreen = true;
        return kRefused;
    }
    const uint64_t total = platform::LoadLe32(head + mark);
    LayoutWalk walk(*file, why);
    if (!walk.Signed(mark + 5, size)) {
        if (walk.SignatureDamaged(mark + 5, size)) return kDamaged;
        why->notFullScreen = true;
        return kRefused;
    }
    if (mark + total < walk.SignatureEnd()) {
        // The root record's length leaves out its own signature.
        why->damage = QuickdeckProblem::Damage::kRecordCut;
        why->at = mark;
        return kDamaged;
    }
    if (mark + total > size) return walk.CutShort(mark, mark + 5, size);
    if (const int laid = walk.Root(mark + 5, mark + total); laid != kOk) return laid;
    if (opened != 0) {
        why->damage = QuickdeckProblem::Damage::kUnreadable;
        return kDamaged;
    }
    WString signature;
    if (root.ReadStringOpt(kTagSignature, &signature) != 0 || signature.ToU16() != kSignature) {
        why->notFullScreen = true;
        return kRefused;
    }
    int32_t kind = 0;
    if (root.ReadLong(kTagProgramKind, &kind) == 0 && kind == programKind && !FirstSensorPasses(root, sensorFilter))
        return kRefused;
    const int read = Read(root, programKind, sensorFilter, out);
    if (read == kDamaged) {
        *out = QuickdeckContent{};
        why->damage = QuickdeckProblem::Damage::kUnreadable;
    } else if (read == kOk && size > mark + total) {
        why->at = mark + total;
        why->leftOut = size - why->at;
    }
    return read;
}
