// Run files: the samples of one run on the RAM disk, and their nested record in the experiment file.
#include "fw/platform/run_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace fw {

namespace {

// Caps the chunk length taken from a file: 0x40000 words of 4 bytes limit the load buffer to 1
// MiB.
constexpr uint32_t kMaxLoadChunkWords = 0x40000;

// Stream calls take a 16-bit length, so the transfer is split into pieces of at most 0xFFFC, the
// largest multiple of 4 that fits: 100000 bytes go as 65532 and 34468. A short read counts as
// failure.
bool ReadExactly(FileStream& s, void* destination, uint32_t n) {
    auto* p = static_cast<uint8_t*>(destination);
    while (n > 0) {
        const auto piece = static_cast<uint16_t>(std::min<uint32_t>(n, 0xFFFC));
        uint16_t got = 0;
        if (!s.Read(p, piece, &got) || got != piece) return false;
        p += piece;
        n -= piece;
    }
    return true;
}

bool WriteExactly(FileStream& s, const void* data, uint32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const auto piece = static_cast<uint16_t>(std::min<uint32_t>(n, 0xFFFC));
        if (!s.Write(p, piece)) return false;
        p += piece;
        n -= piece;
    }
    return true;
}

}  // namespace

RunFile::~RunFile() { stream_.Close(true); }

// key holds one number in each half: key 0x00020005 with run 3 gives \rundata\RunS2M5R3.
WString RunFile::GetPath() const {
    WString path;
    path.Format(u"\\rundata\\RunS%dM%dR%d", static_cast<int>(key >> 16), static_cast<int>(key & 0xFFFF),
                static_cast<int>(runNumber));
    return path;
}

// Keeps the upper half of key and packs the low bytes of key and run number below it: key
// 0x00020005 with run 3 gives 0x00020503. Run 259 would give the same value.
uint32_t RunFile::GetAttributes() const {
    return (key & 0xFFFF0000u) | (((key % 256) * 256 + runNumber % 256) % 65536);
}

bool RunFile::CreateFile() { return stream_.Create(GetPath().c_str(), kFileType, GetAttributes(), true); }

bool RunFile::OpenFile() { return stream_.Open(GetPath().c_str()); }

// The map, the time offset, key and run number stay as they are.
void RunFile::Reset() {
    stream_.SetSize(0);
    statistics_.Reset();
}

uint32_t RunFile::GetSampleCount() { return stream_.GetSize() / kSampleBytes; }

bool RunFile::SetSize(uint32_t bytes) { return stream_.SetSize(bytes); }

// Appends for a negative index or one that matches the stream position, overwrites for a lower
// one, and refuses a higher one so that no gap arises. With 8-byte samples and the position at 80,
// index 10 appends, 3 rewrites bytes 24 to 31, and 11 fails.
bool RunFile::WriteSample(const float sample[2], int32_t index) {
    const uint32_t position = stream_.GetPosition();
    if (index < 0 || static_cast<uint64_t>(index) * kSampleBytes == position)
        return stream_.Write(sample, kSampleBytes);
    const uint64_t at = static_cast<uint64_t>(index) * kSampleBytes;
    if (at > position) return false;
    const bool ok = stream_.Seek(static_cast<int64_t>(at), false) && stream_.Write(sample, kSampleBytes);
    // Goes back to the append position even if the write failed, or the next sample would land in
    // the middle of the run.
    stream_.Seek(position, false);
    return ok;
}

void* RunFile::GetWritePointer() {
    if (!stream_.GetVolume() || !stream_.GetHandle()) return nullptr;
    return stream_.GetVolume()->GetWritePointer(stream_.GetHandle(), stream_.GetPosition());
}

// Moves *index on by the number of samples delivered, so repeated calls walk through the run, and
// at its end the result is false. Mapping changes the caller's copy; the file keeps the raw
// samples.
bool RunFile::ReadSamples(uint16_t measurementId, uint32_t* index, float (*destination)[2], uint16_t count,
                          uint16_t* got) {
    *got = 0;
    const uint64_t at = static_cast<uint64_t>(*index) * kSampleBytes;
    if (count == 0 || at > stream_.GetSize()) return false;
    uint32_t position = static_cast<uint32_t>(at);
    uint32_t done = 0;
    auto* out = reinterpret_cast<uint8_t*>(destination);
    const uint32_t want = static_cast<uint32_t>(count) * kSampleBytes;
    while (done < want) {
        uint16_t n = 0;
        // 0xFFF8 is a multiple of the 8-byte sample, so a full piece ends on a sample boundary.
        const auto piece = static_cast<uint16_t>(std::min<uint32_t>(want - done, 0xFFF8));
        if (!stream_.ReadAt(out + done, piece, &position, &n) || n == 0) break;
        done += n;
    }
    const auto samples = static_cast<uint16_t>(done / kSampleBytes);
    float scale = 1, offset = 0;
    const bool mapped = FindMap(measurementId, &scale, &offset);
    for (uint16_t i = 0; i < samples; ++i) {
        if (mapped) {
            destination[i][0] -= timeOffset;
            destination[i][1] = scale * destination[i][1] + offset;
        } else if (timeOffset > 0) {
            destination[i][0] -= timeOffset;
        }
    }
    *got = samples;
    *index += samples;
    return samples > 0;
}

void RunFile::GetStatistics(uint16_t measurementId, RunStatistics* out) const {
    *out = statistics_;
    float scale = 1, offset = 0;
    if (FindMap(measurementId, &scale, &offset)) {
        // A negative scale reverses the order, so the bounds swap: minimum 0 and maximum 3 with
        // scale -2 and offset 1 become 1 and -5, stored as minimum -5 and maximum 1. The sum takes
        // the offset once per sample.
        const float lo = scale * out->minValue + offset, hi = scale * out->maxValue + offset;
        out->minValue = scale < 0 ? hi : lo;
        out->maxValue = scale < 0 ? lo : hi;
        out->sumValue = static_cast<float>(out->count) * offset + scale * out->sumValue;
    }
    if (timeOffset > 0) {
        out->minTime -= timeOffset;
        out->maxTime -= timeOffset;
        out->sumTime -= static_cast<float>(out->count) * timeOffset;
    }
}

// Binary search that relies on sample times rising through the file. With no sample inside the
// tolerance it returns the last one before the wanted time, or 0. For times 0, 1, 2, 3 and a
// search for 1.5 with tolerance 0.1, it probes index 2, then 1, and returns 1.
uint32_t RunFile::FindSampleIndex(float time, float tolerance) {
    const uint32_t count = GetSampleCount();
    if (count <= 1) return 0;
    // high stays one above upper, so while low is below upper the middle lies above low and the
    // range shrinks on each pass. Starting high at count - 1 could probe low again for ever.
    int64_t low = 0, high = count, upper = static_cast<int64_t>(count) - 1;
    for (;;) {
        const int64_t middle = (low + high) / 2;
        uint32_t position = static_cast<uint32_t>(middle) * kSampleBytes;
        float t = 0;
        uint16_t n = 0;
        if (!stream_.ReadAt(&t, 4, &position, &n) || n != 4) return static_cast<uint32_t>(middle);
        t -= timeOffset;
        if (time - tolerance <= t && t <= time + tolerance) return static_cast<uint32_t>(middle);
        int64_t candidate;
        if (t < time - tolerance) {
            low = middle;
            candidate = middle;
        } else {
            upper = middle - 1;
            high = middle;
            candidate = middle - 1;
        }
        if (low >= upper) return static_cast<uint32_t>(std::max<int64_t>(candidate, 0));
    }
}

void RunFile::AddMap(uint16_t measurementId, float scale, float offset) {
    map_.push_back({measurementId, scale, offset});
}

// Id 0xFFFF takes the first entry, whatever its id. The first match wins, so a later AddMap for
// the same id has no effect here; without a match the outputs hold the identity map.
bool RunFile::FindMap(uint16_t measurementId, float* scale, float* offset) const {
    for (const RunMapEntry& e : map_) {
        if (measurementId == 0xFFFF || e.measurementId == measurementId) {
            *scale = e.scale;
            *offset = e.offset;
            return true;
        }
    }
    *scale = 1;
    *offset = 0;
    return false;
}

int RunFile::Save(RecordSink* sink) {
    FirmwareTaggedFile* store = sink->GetStore();
    if (!store) return -1;
    // A headers-only save still writes the nested records, one for the statistics and one per map
    // entry, but without fields, and leaves the samples out.
    const bool simple = !HeadersOnlySave();
    if (simple) {
        store->WriteString(0, name);
        store->WriteHandle(1, runNumber);
        store->WriteLong(2, static_cast<int32_t>(key));
        store->WriteDouble(3, reserved);
        store->WriteDouble(4, timeOffset);
    }
    {
        RecordSink stats;
        if (simple && stats.GetStore()) {
            for (int i = 0; i < 12; ++i)
                stats.GetStore()->WriteDouble(static_cast<int16_t>(i), statistics_.Values()[i]);
            stats.GetStore()->WriteHandle(12, statistics_.count);
        }
        sink->WriteNested(5, stats);
    }
    if (simple) store->WriteLong(6, static_cast<int32_t>(map_.size()));
    for (const RunMapEntry& e : map_) {
        RecordSink entry;
        if (simple && entry.GetStore()) {
            entry.GetStore()->WriteUShort(0, e.measurementId);
            entry.GetStore()->WriteDouble(1, e.scale);
            entry.GetStore()->WriteDouble(2, e.offset);
        }
        sink->WriteNested(7, entry);
    }
    if (!simple) return sink->GetError();
    const uint32_t count = GetSampleCount();
    store->WriteHandle(8, count);
    store->WriteLong(9, kVersion);
    // Load sizes its buffer from this stored length, so it can read chunks of another size, up to
    // kMaxLoadChunkWords.
    store->WriteHandle(11, kChunkWords);
    // A run is never saved short while the save reports success: no buffer or a failed read is -1.
    std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[kChunkWords]);
    if (!buffer || !stream_.Seek(0, false)) return -1;
    // A sample is two 4-byte words, hence 2 * count. Each pass writes another array under tag 12,
    // the last possibly shorter; a store error ends the loop and is left for the final GetError to
    // report.
    for (uint32_t words = 2 * count, done = 0; done < words && store->GetError() == 0;) {
        const uint32_t n = std::min(kChunkWords, words - done);
        if (!ReadExactly(stream_, buffer.get(), n * 4)) return -1;
        store->WriteArray21(12, n, buffer.get());
        done += n;
    }
    return sink->GetError();
}

// The new file's path comes from key and runNumber, so Load reads both before it calls this.
bool RunFile::Recreate() {
    stream_.Close(true);
    return CreateFile();
}

// A field that can't be read leaves its member as it was. Samples go into a fresh file from either
// of two layouts: word arrays under tag 12, as Save writes them, or one pair of doubles per sample
// under tag 10.
int RunFile::Load(RecordSink* sink) {
    FirmwareTaggedFile* store = sink->GetStore();
    if (!store) return -1;
    WString text;
    if (store->ReadString(0, &text) == 0) name = text;
    uint32_t handle = 0;
    if (store->ReadHandle(1, &handle) == 0) runNumber = static_cast<uint16_t>(handle);
    int32_t value = 0;
    if (store->ReadLong(2, &value) == 0) key = static_cast<uint32_t>(value);
    double d = 0;
    if (store->ReadDouble(3, &d) == 0) reserved = static_cast<float>(d);
    if (store->ReadDouble(4, &d) == 0) timeOffset = static_cast<float>(d);
    std::unique_ptr<FirmwareTaggedFile> nested;
    if (store->ReadRecord(5, &nested) == 0) {
        for (int i = 0; i < 12; ++i)
            if (nested->ReadDouble(static_cast<int16_t>(i), &d) == 0) statistics_.Values()[i] = static_cast<float>(d);
        if (nested->ReadHandle(12, &handle) == 0) statistics_.count = handle;
    }
    map_.clear();
    int32_t entries = 0;
    if (store->ReadLong(6, &entries) != 0) entries = 0;
    for (int32_t n = 1; n <= entries; ++n) {
        // Repeated records are numbered from 1. A missing one ends the list early, and the entries
        // read so far are kept.
        if (store->ReadRecord(7, &nested, static_cast<uint32_t>(n)) != 0) break;
        RunMapEntry e;
        uint16_t id = 0;
        if (nested->ReadUShort(0, &id) == 0) e.measurementId = id;
        if (nested->ReadDouble(1, &d) == 0) e.scale = static_cast<float>(d);
        if (nested->ReadDouble(2, &d) == 0) e.offset = static_cast<float>(d);
        map_.push_back(e);
    }
    nested.reset();
    uint32_t count = 0;
    store->ReadHandle(8, &count);
    int32_t version = 0;
    store->ReadLong(9, &version);
    if (version != kVersion) {
        stream_.Close(true);
        return -1;
    }
    // A run is never rebuilt short while the load reports success.
    if (!Recreate()) return -1;
    if (count == 0) return sink->GetError();
    const uint64_t words = 2ull * count;
    double pair[2];
    // Probing for the first pair tells the layouts apart: no tag 10 means chunks. That miss is
    // expected, so the store's error is cleared before reading on.
    if (store->ReadDoubleArray(10, 2, pair, 1) == FirmwareTaggedFile::kNoTag) {
        store->SetError(0);
        uint32_t chunk = 0;
        if (store->ReadHandle(11, &chunk) != 0 || chunk < 1 || chunk > kMaxLoadChunkWords) return sink->GetError();
        std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[chunk]);
        if (!buffer) return 2;
        uint64_t done = 0;
        for (uint32_t n = 1; done < words; ++n) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk, words - done));
            uint32_t got = 0;
            if (store->ReadField(want * 4, kTfArray21, 12, buffer.get(), n, &got) != 0 || got == 0) break;
            // got arrives in bytes and becomes words, held to what is still due so that the run
            // can't grow past count samples.
            got = static_cast<uint32_t>(std::min<uint64_t>(got / 4, words - done));
            if (!WriteExactly(stream_, buffer.get(), got * 4)) return -1;
            done += got;
        }
        if (done < words) return -1;
    } else {
        store->SetError(0);
        // Starts at 1 again, so the pair read by the probe is written as well.
        for (uint32_t i = 1; i <= count; ++i) {
            if (store->ReadDoubleArray(10, 2, pair, i) != 0) return -1;
            const float sample[2] = {static_cast<float>(pair[0]), static_cast<float>(pair[1])};
            if (!stream_.Write(sample, kSampleBytes)) return -1;
        }
    }
    return sink->GetError();
}

// The vector owns its runs, and deleting one also closes its stream.
void DeleteRuns(std::vector<RunFile*>& runs) {
    for (RunFile* r : runs) delete r;
    runs.clear();
}

// Removes runs with this number whatever their key, and keeps the others in order.
void DeleteRuns(std::vector<RunFile*>& runs, uint16_t runNumber) {
    std::vector<RunFile*> kept;
    for (RunFile* r : runs) {
        if (r->runNumber == runNumber)
            delete r;
        else
            kept.push_back(r);
    }
    runs.swap(kept);
}

}  // namespace fw
