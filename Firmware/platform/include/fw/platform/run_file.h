// The samples of one run of one measurement: "\rundata\RunS%dM%dR%d" on the RAM disk, one 8-byte sample
// (f32 time, f32 value) per row, with running statistics, a time offset and a map of (scale, offset)
// pairs through which the measurement's linear children read the same samples. The experiment file
// carries it as a nested record whose fields hold the samples themselves.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/platform/file_stream.h"
#include "fw/platform/tagged_record.h"
#include "fw/string/wstring.h"

namespace fw {

struct RunStatistics {
    float minTime = 1e30f, minValue = 1e30f, maxTime = -1e30f, maxValue = -1e30f;
    float sumTime = 0, sumValue = 0, sumTime2 = 0, sumValue2 = 0, sumTimeValue = 0;
    float previousTime = 0, previousValue = 0, area = 0;
    uint32_t count = 0;

    void Reset() { *this = RunStatistics(); }
    // The twelve f32 values in their saved order.
    float* Values() { return &minTime; }
    const float* Values() const { return &minTime; }
};

struct RunMapEntry {
    uint16_t measurementId = 0;
    float scale = 1;
    float offset = 0;
};

class RunFile {
public:
    static constexpr uint32_t kSampleBytes = 8;
    static constexpr uint32_t kChunkWords = 0x3FFF;
    static constexpr uint32_t kFileType = 6;
    static constexpr int32_t kVersion = 2;

    RunFile() = default;
    ~RunFile();  // the run file is deleted with it
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;

    WString name;
    uint16_t runNumber = 0;
    uint32_t key = 0;  // sensor number << 16 | measurement id
    float reserved = 0;
    float timeOffset = 0;

    WString GetPath() const;
    uint32_t GetAttributes() const;
    bool CreateFile();
    bool OpenFile();
    void Reset();
    uint32_t GetSampleCount();
    bool SetSize(uint32_t bytes);
    // index < 0 or at the end: appended; beyond the end: false; else overwritten, the position kept.
    bool WriteSample(const float sample[2], int32_t index);
    // The RAM disk's data area holding the current position (added when missing); null when not open.
    void* GetWritePointer();
    bool ReadSamples(uint16_t measurementId, uint32_t* index, float (*destination)[2], uint16_t count, uint16_t* got);
    void GetStatistics(uint16_t measurementId, RunStatistics* out) const;
    uint32_t FindSampleIndex(float time, float tolerance);
    void AddMap(uint16_t measurementId, float scale, float offset);
    // id 0xFFFF takes the first entry; without one scale 1, offset 0 and false.
    bool FindMap(uint16_t measurementId, float* scale, float* offset) const;
    int Save(RecordSink* sink);
    int Load(RecordSink* sink);

    RunStatistics& Statistics() { return statistics_; }
    const std::vector<RunMapEntry>& Map() const { return map_; }
    FileStream& Stream() { return stream_; }

private:
    bool Recreate();

    FileStream stream_;
    RunStatistics statistics_;
    std::vector<RunMapEntry> map_;
};

// Deletes every run of the list and empties it; deletes the runs of one run number, keeping the order of
// the others.
void DeleteRuns(std::vector<RunFile*>& runs);
void DeleteRuns(std::vector<RunFile*>& runs, uint16_t runNumber);

}  // namespace fw
