// Run files: samples on the RAM disk, reading through the map, statistics, search, save and load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "fw/platform/run_file.h"
#include "mounted_disks.h"
#include "testsupport/Golden.h"
#include "testsupport/OstroRunRecord.h"

namespace fw {
namespace {

// Exercises RunFile against a RAM disk: time/value float pairs are appended, overwritten or placed
// through the write pointer, then read back raw or through the map that scales them per
// measurement. MakeRun builds the run most tests start from, and Samples reads its stream
// directly, so stored data is checked apart from ReadSamples. For saving, SavedRun turns a run
// into the bytes of its record, and Reader puts such bytes into a file and attaches a record for
// Load. A run's path follows from its key and run number, so a loaded run comes back under the
// path of the saved one.
class FwRunFile : public ::testing::Test {
protected:
    // Built before each test body and torn down after it, so the files a test makes through its
    // local runs live and go while the disks are still mounted.
    MountedDisks disks;

    // Sample i is the pair (i * 0.5, i % 100 - 50), so sample 1 is (0.5, -49) and the values
    // repeat every 100 samples within -50 to 49. EXPECT is used because a fatal ASSERT returns
    // void, which a function with a result can't do.
    static std::unique_ptr<RunFile> MakeRun(uint32_t samples, uint16_t runNumber = 3) {
        auto run = std::make_unique<RunFile>();
        run->name = u"Run #3";
        run->runNumber = runNumber;
        // The upper half of the key becomes the S number of the path and the lower half the M
        // number: 2 and 5 give RunS2M5, and the run number adds R3.
        run->key = (2u << 16) | 5;
        EXPECT_TRUE(run->CreateFile());
        for (uint32_t i = 0; i < samples; ++i) {
            const float s[2] = {static_cast<float>(i) * 0.5f, static_cast<float>(i % 100) - 50.0f};
            EXPECT_TRUE(run->WriteSample(s, -1));
        }
        return run;
    }

    // The samples of a run as stored.
    static std::vector<float> Samples(RunFile& run) {
        // Two floats per sample, zero-filled, so a read that stops early leaves zeros that a
        // comparison with non-zero samples shows.
        std::vector<float> out(2 * run.GetSampleCount());
        uint32_t at = 0;
        for (size_t done = 0; done < out.size() * 4;) {
            uint16_t got = 0;
            // ReadAt takes a 16-bit length, so larger runs are read in pieces of at most 0x8000
            // bytes. The loop never sets the offset itself but relies on ReadAt to move it on.
            auto piece = static_cast<uint16_t>(std::min<size_t>(0x8000, out.size() * 4 - done));
            // A failed read or one of no bytes must end the loop, since done would otherwise stand
            // still.
            if (!run.Stream().ReadAt(reinterpret_cast<uint8_t*>(out.data()) + done, piece, &at, &got) || !got) break;
            done += got;
        }
        return out;
    }
};

TEST_F(FwRunFile, NameAttributesAndWriteSample) {
    auto run = MakeRun(2);
    EXPECT_EQ(run->GetPath(), u"\\rundata\\RunS2M5R3");
    EXPECT_EQ(run->GetAttributes(), 0x00020000u | (5 * 256 + 3));
    EXPECT_EQ(run->Stream().GetType(), RunFile::kFileType);
    const float s[2] = {9, 9};
    // With two samples stored, index 3 would leave a gap and is refused without changing the
    // count. Index 2 equals the count and appends.
    EXPECT_FALSE(run->WriteSample(s, 3));
    EXPECT_EQ(run->GetSampleCount(), 2u);
    EXPECT_TRUE(run->WriteSample(s, 2));
    EXPECT_EQ(run->GetSampleCount(), 3u);
    const float first[2] = {-1, -2};
    EXPECT_TRUE(run->WriteSample(first, 0));
    // Overwriting sample 0 leaves the stream at its end, 3 samples of 8 bytes, and not behind the
    // sample just written.
    EXPECT_EQ(run->Stream().GetPosition(), 24u);
    EXPECT_EQ(Samples(*run), (std::vector<float>{-1, -2, 0.5f, -49, 9, 9}));
    run->Reset();
    EXPECT_EQ(run->GetSampleCount(), 0u);
    // The minimum restarts at a huge value so that the first real sample replaces it.
    EXPECT_EQ(run->Statistics().minValue, 1e30f);
}

TEST_F(FwRunFile, WritePointerAndSetSize) {
    auto run = MakeRun(0);
    auto* area = static_cast<float*>(run->GetWritePointer());
    ASSERT_NE(area, nullptr);
    for (int i = 0; i < 4; ++i) area[i] = static_cast<float>(i + 1);
    // Data placed through the pointer counts only once the size is set, in bytes: 4 floats make
    // 16, which is two samples.
    ASSERT_TRUE(run->SetSize(16));
    EXPECT_EQ(Samples(*run), (std::vector<float>{1, 2, 3, 4}));
    RunFile closed;
    // A run without CreateFile has no area to write to.
    EXPECT_EQ(closed.GetWritePointer(), nullptr);
}

TEST_F(FwRunFile, ReadSamplesThroughTheMap) {
    auto run = MakeRun(0);
    const float a[2] = {10, 3}, b[2] = {11, -4};
    run->WriteSample(a, -1);
    run->WriteSample(b, -1);
    run->timeOffset = 10;
    run->AddMap(7, 2, 1);
    struct Case {
        uint16_t id;
        float offset;
        float t0, v0, v1;
    };
    // Id 7 is mapped with scale 2 and offset 1, so 3 becomes 7 and -4 becomes -7; id 5 has no
    // entry and reads raw. A time offset of 10 turns time 10 into 0 for both. An offset of -2 is
    // applied only for the mapped id, giving 12, while the unmapped one keeps 10.
    for (const Case& c :
         {Case{7, 10, 0, 7, -7}, Case{5, 10, 0, 3, -4}, Case{5, -2, 10, 3, -4}, Case{7, -2, 12, 7, -7}}) {
        SCOPED_TRACE(c.id);
        run->timeOffset = c.offset;
        float out[4][2] = {};
        uint32_t index = 0;
        uint16_t got = 0;
        ASSERT_TRUE(run->ReadSamples(c.id, &index, out, 4, &got));
        EXPECT_EQ(got, 2);
        // The index moves on by the samples delivered, two here although the buffer has room for
        // four, so the next call continues behind them.
        EXPECT_EQ(index, 2u);
        EXPECT_EQ(out[0][0], c.t0);
        EXPECT_EQ(out[0][1], c.v0);
        EXPECT_EQ(out[1][1], c.v1);
    }
    float out[1][2];
    uint32_t index = 2;
    uint16_t got = 9;
    // Starting at the end fails, and the count is set to 0 rather than left at its old 9.
    EXPECT_FALSE(run->ReadSamples(7, &index, out, 1, &got));
    EXPECT_EQ(got, 0);
    float scale = 0, offset = 0;
    // 0xFFFF finds the entry although its id is 7. An id without an entry fails but still sets
    // scale 1 and offset 0, which leave values unchanged.
    EXPECT_TRUE(run->FindMap(0xFFFF, &scale, &offset));
    EXPECT_EQ(scale, 2);
    EXPECT_FALSE(run->FindMap(8, &scale, &offset));
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(offset, 0);
}

TEST_F(FwRunFile, StatisticsAdjusted) {
    RunFile run;
    RunStatistics& s = run.Statistics();
    s.minValue = -2, s.maxValue = 5, s.sumValue = 6, s.count = 3;
    s.minTime = 1, s.maxTime = 4, s.sumTime = 9;
    // A negative scale swaps the extremes: the new minimum comes from the old maximum, 5 * -1 +
    // 0.5 = -4.5, and the new maximum from the old minimum, 2 + 0.5 = 2.5. Sums take the offset
    // once per sample: 3 * 0.5 - 6 for the values, 9 - 3 * 1 = 6 for the times.
    run.AddMap(1, -1, 0.5f);
    run.timeOffset = 1;
    RunStatistics out;
    run.GetStatistics(1, &out);
    EXPECT_EQ(out.minValue, -4.5f);
    EXPECT_EQ(out.maxValue, 2.5f);
    EXPECT_EQ(out.sumValue, 3 * 0.5f - 6);
    EXPECT_EQ(out.minTime, 0);
    EXPECT_EQ(out.maxTime, 3);
    EXPECT_EQ(out.sumTime, 6);
    run.timeOffset = -1;
    run.GetStatistics(2, &out);  // no map entry, no positive offset: as recorded
    EXPECT_EQ(out.minValue, -2);
    EXPECT_EQ(out.minTime, 1);
}

TEST_F(FwRunFile, FindSampleIndex) {
    auto run = MakeRun(0);
    for (int i = 0; i < 4; ++i) {
        const float s[2] = {static_cast<float>(i), 0};
        run->WriteSample(s, -1);
    }
    struct Case {
        float time;
        uint32_t index;
    };
    // Samples lie at times 0 to 3. 2.05 is within the tolerance of sample 2, 1.5 falls between two
    // samples and gives the earlier one, and times outside the run give its first or last index.
    for (const Case& c : {Case{2.05f, 2}, Case{1.5f, 1}, Case{0, 0}, Case{-5, 0}, Case{3, 3}, Case{99, 3}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(run->FindSampleIndex(c.time, 0.1f), c.index);
    }
    run->timeOffset = 1;
    // The time asked for is relative to the offset: 1 means the stored time 2, hence index 2.
    EXPECT_EQ(run->FindSampleIndex(1, 0.1f), 2u);
    // Run number 4 gives this run its own path while the first one still exists. With a single
    // sample, index 0 is the answer even for time 7.
    auto one = MakeRun(1, 4);
    EXPECT_EQ(one->FindSampleIndex(7, 0.1f), 0u);
}

// The run record in a temporary file, attached for reading.
struct SavedRun {
    explicit SavedRun(RunFile& run) {
        RecordSink sink;
        result = run.Save(&sink);
        // The header has to be finished before the bytes are taken, as the record's total length
        // stands in it.
        sink.GetStore()->FinishHeader();
        FileStream* s = sink.GetStore()->GetStream();
        bytes.resize(s->GetSize());
        uint32_t at = 0;
        for (size_t done = 0; done < bytes.size();) {
            uint16_t got = 0;
            auto piece = static_cast<uint16_t>(std::min<size_t>(0x8000, bytes.size() - done));
            if (!s->ReadAt(bytes.data() + done, piece, &at, &got) || !got) break;
            done += got;
        }
    }
    int result = -9;
    std::vector<uint8_t> bytes;
};

struct Reader {
    explicit Reader(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(stream.Create(u"\\saved.rec", 5, 0, true));
        for (size_t done = 0; done < bytes.size();) {
            auto piece = static_cast<uint16_t>(std::min<size_t>(0x8000, bytes.size() - done));
            EXPECT_TRUE(stream.Write(bytes.data() + done, piece));
            done += piece;
        }
        // Writing left the position at the end, while the record is attached at the start.
        stream.Seek(0, false);
        EXPECT_EQ(record.Attach(&stream, FirmwareTaggedFile::kModeRead, 0), 0);
    }
    // Declared before the record, so it is destroyed after it and the record never outlives the
    // stream it is attached to.
    FileStream stream;
    FirmwareTaggedFile record;
};

TEST_F(FwRunFile, SaveAndLoadTwentyThousandSamples) {
    auto run = MakeRun(20000);
    run->AddMap(6, 2, 1);
    run->Statistics().maxValue = 49;
    run->Statistics().count = 20000;
    const std::vector<float> samples = Samples(*run);
    SavedRun saved(*run);
    ASSERT_EQ(saved.result, 0);

    Reader r(saved.bytes);
    uint32_t chunk = 0;
    ASSERT_EQ(r.record.ReadHandle(11, &chunk), 0);
    EXPECT_EQ(chunk, 16383u);
    std::vector<uint32_t> lengths;
    // Occurrences count from 1, and the first failed search ends the loop. Lengths are in bytes,
    // four to a word.
    for (uint32_t n = 1;; ++n) {
        uint32_t length = 0;
        if (r.record.FindField(0xFFFFFFFF, kTfArray21, 12, n, &length) != 0) break;
        lengths.push_back(length / 4);
    }
    // 20000 samples are 40000 words: two full chunks of 16383 and the remaining 7234. As 16383 is
    // odd, a chunk can end between the time and the value of one sample, so Load must join the
    // chunks as words, not as pairs.
    EXPECT_EQ(lengths, (std::vector<uint32_t>{16383, 16383, 7234}));
    int16_t marker = 0;
    // Drops the error left by the search that ended the loop before the markers are read.
    r.record.SetError(0);
    ASSERT_EQ(r.record.ReadShort(kMarkerTag, &marker, 1), 0);
    EXPECT_EQ(marker, 5);
    ASSERT_EQ(r.record.ReadShort(kMarkerTag, &marker, 2), 0);
    EXPECT_EQ(marker, 7);

    run.reset();  // the run file goes with it
    FileStream gone;
    EXPECT_FALSE(gone.Open(u"\\rundata\\RunS2M5R3"));

    Reader again(saved.bytes);
    RecordSink sink(&again.record);
    // The record is a member of the Reader, so the sink must not own it.
    sink.SetOwner(false);
    RunFile loaded;
    // Neither CreateFile nor any field is set beforehand: Load itself restores key, run number and
    // name and makes the file.
    ASSERT_EQ(loaded.Load(&sink), 0);
    EXPECT_EQ(loaded.GetPath(), u"\\rundata\\RunS2M5R3");
    EXPECT_EQ(loaded.name, u"Run #3");
    EXPECT_EQ(loaded.Stream().GetSize(), 160000u);
    EXPECT_EQ(Samples(loaded), samples);
    EXPECT_EQ(loaded.Statistics().maxValue, 49);
    EXPECT_EQ(loaded.Statistics().count, 20000u);
    ASSERT_EQ(loaded.Map().size(), 1u);
    EXPECT_EQ(loaded.Map()[0].measurementId, 6);
    EXPECT_EQ(loaded.Map()[0].offset, 1);
}

TEST_F(FwRunFile, LoadRefusesShortAndWrongRecords) {
    auto run = MakeRun(3);
    SavedRun saved(*run);
    ASSERT_EQ(saved.result, 0);
    // Removes the file of this run, whose key the records below use again.
    run.reset();

    // Cut: the count says 3 samples, the fields hold fewer words.
    {
        RecordSink sink;
        FirmwareTaggedFile* s = sink.GetStore();
        s->WriteHandle(1, 3);
        s->WriteLong(2, (2 << 16) | 5);
        // Three samples need 6 words, but the single field under tag 12 holds 4.
        s->WriteHandle(8, 3);
        s->WriteLong(9, 2);
        s->WriteHandle(11, RunFile::kChunkWords);
        const uint32_t words[4] = {};
        s->WriteArray21(12, 4, words);
        s->FinishHeader();
        // The same stream is now read through a second record, which is declared later than the
        // sink holding the stream and so goes first.
        s->GetStream()->Seek(0, false);
        FirmwareTaggedFile in;
        ASSERT_EQ(in.Attach(s->GetStream(), FirmwareTaggedFile::kModeRead, 0), 0);
        RecordSink reader(&in);
        reader.SetOwner(false);
        RunFile loaded;
        EXPECT_EQ(loaded.Load(&reader), -1);
    }
    // A version other than 2, and the older layout of one double pair per sample.
    for (int version : {1, 2}) {
        RecordSink sink;
        FirmwareTaggedFile* s = sink.GetStore();
        s->WriteLong(2, (2 << 16) | 5);
        s->WriteHandle(8, 2);
        s->WriteLong(9, version);
        const double pairs[2][2] = {{0.5, 1.5}, {1, -3}};
        // Each sample is a field of its own, 16 bytes for two doubles, and repeated fields of tag
        // 10 follow in sample order. Load narrows them to floats, which hold these four values
        // exactly.
        s->WriteField(16, kTfDoubleArray, 10, pairs[0]);
        s->WriteField(16, kTfDoubleArray, 10, pairs[1]);
        s->FinishHeader();
        s->GetStream()->Seek(0, false);
        FirmwareTaggedFile in;
        ASSERT_EQ(in.Attach(s->GetStream(), FirmwareTaggedFile::kModeRead, 0), 0);
        RecordSink reader(&in);
        reader.SetOwner(false);
        RunFile loaded;
        EXPECT_EQ(loaded.Load(&reader), version == 2 ? 0 : -1);
        if (version == 2) EXPECT_EQ(Samples(loaded), (std::vector<float>{0.5f, 1.5f, 1, -3}));
    }
}

// The run record that the desktop's readers are checked against: written by this code byte for byte.
TEST_F(FwRunFile, GoldenRunRecord) {
    using G = testsupport::OstroRunRecord;
    RunFile run;
    run.name = u"Run #1";
    run.runNumber = G::kRunNumber;
    run.key = G::kKey;
    run.timeOffset = G::kTimeOffset;
    ASSERT_TRUE(run.CreateFile());
    RunStatistics& st = run.Statistics();
    // Extremes and count are kept by hand here, while the sums stay as they started; the golden
    // bytes include the statistics in that state.
    for (uint32_t i = 0; i < G::kSamples; ++i) {
        const float s[2] = {G::Time(i), G::Value(i)};
        ASSERT_TRUE(run.WriteSample(s, -1));
        st.minTime = std::min(st.minTime, s[0]);
        st.maxTime = std::max(st.maxTime, s[0]);
        st.minValue = std::min(st.minValue, s[1]);
        st.maxValue = std::max(st.maxValue, s[1]);
        ++st.count;
    }
    run.AddMap(G::kMapId, G::kMapScale, G::kMapOffset);
    SavedRun saved(run);
    ASSERT_EQ(saved.result, 0);
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(std::string(saved.bytes.begin(), saved.bytes.end()), G::kPath));

    // The linear child reads the same samples scaled.
    float out[2][2];
    // A buffer for two starting at 399 reads samples 399 and 400, so the record must hold at least
    // 401.
    uint32_t index = 399;
    uint16_t got = 0;
    ASSERT_TRUE(run.ReadSamples(G::kMapId, &index, out, 2, &got));
    EXPECT_EQ(out[0][1], 2 * G::Value(399) - 1);
    EXPECT_EQ(out[1][1], 2 * G::Value(400) - 1);
}

TEST_F(FwRunFile, ListOperations) {
    std::vector<RunFile*> runs;
    // The two runs numbered 1 have different keys, 0 and 2, and both must go: the run number alone
    // decides, and the others keep their order. Without a number, DeleteRuns empties the list.
    for (uint16_t n : {1, 2, 1, 3}) {
        auto* r = new RunFile;
        r->runNumber = n;
        r->key = runs.size();
        runs.push_back(r);
    }
    DeleteRuns(runs, 1);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->runNumber, 2);
    EXPECT_EQ(runs[1]->runNumber, 3);
    DeleteRuns(runs);
    EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace fw
