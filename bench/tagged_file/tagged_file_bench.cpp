// Writing and reading back a tagged record file of about 100 MB with a mix of fields, shaped like a
// saved experiment: per record a few scalars, a text, a run of small doubles, raw bytes, a 32-bit
// array, a double array of 1024 values and a nested child with its own data. Each benchmark measures
// the same bytes through plain write()+fsync or read() in the same iteration as the reference and
// prints both figures and their ratio (ours / reference, time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "../bench_support.h"
#include "base/TaggedFile.h"
#include "platform/file.h"
#include "platform/path.h"
#include "testsupport/TempFolder.h"

namespace {

constexpr uint64_t kTarget = 100ull << 20;

struct Payload {
    std::vector<double> values = std::vector<double>(1024);
    std::vector<double> childValues = std::vector<double>(512);
    std::vector<uint32_t> flags = std::vector<uint32_t>(256);
    std::vector<uint8_t> raw = std::vector<uint8_t>(64, 0x5A);
    WString name{u"Temperature of the left beaker (\u00B0C), run 1"};
    Payload() {
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.25;
        for (size_t i = 0; i < childValues.size(); ++i) childValues[i] = 1.0 / static_cast<double>(i + 1);
        for (size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<uint32_t>(i * 2654435761u);
    }
};

// The 100 MB files go with their folder when the program ends.
testsupport::TempFolder g_benchFolder("bench-tagged");
std::filesystem::path BenchPath() { return g_benchFolder / "tagged.vx"; }
std::filesystem::path ReferencePath() { return g_benchFolder / "reference.bin"; }

using bench::Clock;
using bench::Seconds;

// The bench file's bytes, for the references.
std::vector<char> FileBytes() {
    std::vector<char> bytes(std::filesystem::file_size(BenchPath()));
    platform::File f =
        platform::File::Open(BenchPath(), platform::FileAccess::Read, platform::FileDisposition::OpenExisting);
    if (f.Read(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) bytes.clear();
    return bytes;
}

// Reference: the same bytes with plain write() in 1 MiB pieces and one fsync; seconds.
double PlainWrite(const std::vector<char>& bytes) {
    const auto t0 = Clock::now();
    platform::File f =
        platform::File::Open(ReferencePath(), platform::FileAccess::ReadWrite, platform::FileDisposition::CreateAlways);
    for (size_t at = 0; at < bytes.size(); at += 1 << 20)
        f.Write(bytes.data() + at, std::min<size_t>(1 << 20, bytes.size() - at));
    f.Flush();
    f.Close();
    return Seconds(t0, Clock::now());
}

// Reference: the bench file read with plain read() in 1 MiB pieces (from the page cache); seconds.
double PlainRead() {
    std::vector<char> chunk(1 << 20);
    const auto t0 = Clock::now();
    platform::File f =
        platform::File::Open(BenchPath(), platform::FileAccess::Read, platform::FileDisposition::OpenExisting);
    int64_t sum = 0;
    while (int64_t n = f.Read(chunk.data(), chunk.size())) {
        if (n < 0) break;
        sum += chunk[static_cast<size_t>(n - 1)];
    }
    benchmark::DoNotOptimize(sum);
    return Seconds(t0, Clock::now());
}

void Report(benchmark::State& state, uint64_t bytes, double ours, double reference, int64_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["ours_MBps"] = static_cast<double>(bytes) * static_cast<double>(n) / ours / 1e6;
    state.counters["ref_MBps"] = static_cast<double>(bytes) * static_cast<double>(n) / reference / 1e6;
    bench::ReportAgainst(state, ours, "ref", reference);
}

void WriteBody(TaggedFile& rec, const Payload& p, int i) {
    rec.WriteInt(1, i);
    rec.WriteLong(2, -i);
    rec.WriteDouble(3, i * 0.5);
    rec.WriteString(4, p.name);
    for (int k = 0; k < 20; ++k) rec.WriteDouble(5, k * 1.5);
    rec.WriteBytes(6, static_cast<uint32_t>(p.raw.size()), p.raw.data());
    rec.WriteArray32(7, static_cast<uint32_t>(p.flags.size()), p.flags.data());
    rec.WriteDoubleArray(8, static_cast<uint32_t>(p.values.size()), p.values.data());
}

void WriteChild(TaggedFile& child, const Payload& p, int i) {
    child.WriteBool(1, (i & 1) != 0);
    child.WriteULong(2, static_cast<uint32_t>(i));
    child.WriteDoubleArray(3, static_cast<uint32_t>(p.childValues.size()), p.childValues.data());
}

// Records of the file; the count is chosen so that the file is about 100 MB.
int RecordCount() {
    static const int n = [] {
        const uint64_t perRecord =
            9 + 8 + 12 * 3 + (8 + 2 * 46) + 20 * 16 + (8 + 64) + (8 + 1024) + (8 + 8192) + (8 + 7 + 12 * 2 + 8 + 4096);
        return static_cast<int>(kTarget / perRecord);
    }();
    return n;
}

// A save as the data manager makes it: every record written in place into one file.
uint64_t WriteInPlace(const Payload& p, bool gathered = true) {
    DiskFile out;
    if (out.Open(WString(platform::FromHostPath(BenchPath())), true, true, kEncodingUtf16LE) != 0) return 0;
    if (gathered) out.SetWriteBuffer(1 << 16);  // as the experiment file should do for a save
    TaggedFile::SetSharedOutputFile(&out);
    {
        TaggedFile top;
        top.Create(0, false);
        for (int i = 0; i < RecordCount(); ++i) {
            TaggedFile rec;
            rec.Create(1, true);
            WriteBody(rec, p, i);
            TaggedFile child;
            child.Create(2, true);
            WriteChild(child, p, i);
            rec.WriteRecord(9, child);
            top.WriteRecord(10, rec);
        }
        top.FinishRecord(out);
    }
    TaggedFile::SetSharedOutputFile(nullptr);
    out.Flush();
    return out.GetSize();
}

void BM_WriteInPlace(benchmark::State& state) {
    Payload p;
    uint64_t bytes = WriteInPlace(p);
    const std::vector<char> reference = FileBytes();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bytes = WriteInPlace(p, state.range(0) != 0);
        const double s = Seconds(t0, Clock::now());
        ours += s;
        ref += PlainWrite(reference);
        state.SetIterationTime(s);
    }
    Report(state, bytes, ours, ref, state.iterations());
    state.counters["file_MB"] = static_cast<double>(bytes) / (1 << 20);
}

// Records built in temporary files and copied into their parent (no shared output file).
void BM_WriteTemporaryChildren(benchmark::State& state) {
    Payload p;
    uint64_t bytes = 0;
    for (auto _ : state) {
        {
            TaggedFile top;
            top.Open(WString(platform::FromHostPath(BenchPath())), true);
            for (int i = 0; i < RecordCount(); ++i) {
                TaggedFile rec;
                rec.Create(1, false);
                WriteBody(rec, p, i);
                TaggedFile child;
                child.Create(2, false);
                WriteChild(child, p, i);
                rec.WriteRecord(9, child);
                top.WriteRecord(10, rec);
            }
        }
        bytes = std::filesystem::file_size(BenchPath());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

void BM_ReadBack(benchmark::State& state) {
    Payload p;
    const uint64_t bytes = WriteInPlace(p);
    std::vector<double> values(p.values.size()), childValues(p.childValues.size());
    std::vector<uint32_t> flags(p.flags.size());
    uint8_t raw[64];
    int64_t fields = 0;
    double ours = 0, ref = 0, oursCpu = 0, refCpu = 0, openSeconds = 0;
    for (auto _ : state) {
        const double c0 = bench::ThreadCpuSeconds();
        ref += PlainRead();
        const double c1 = bench::ThreadCpuSeconds();
        refCpu += c1 - c0;
        const auto t0 = Clock::now();
        // The file starts with its own mark, then the top record with its mark (as an experiment file).
        DiskFile in;
        TaggedFile top;
        if (in.Open(WString(platform::FromHostPath(BenchPath())), false, false, kEncodingAnsi) != 0 ||
            top.OpenNested(in) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        openSeconds += Seconds(t0, Clock::now());
        const int n = RecordCount();
        for (int i = 0; i < n; ++i) {
            TaggedFile* rec = nullptr;
            if (top.ReadRecord(10, &rec, i + 1) != 0) {
                state.SkipWithError("record missing");
                break;
            }
            int32_t a = 0, b = 0;
            double d = 0;
            WString s;
            rec->ReadInt(1, &a);
            rec->ReadLong(2, &b);
            rec->ReadDouble(3, &d);
            rec->ReadString(4, s);
            for (int k = 1; k <= 20; ++k) rec->ReadDouble(5, &d, k);
            rec->ReadBytes(6, raw, sizeof raw);
            rec->ReadArray32(7, flags.data(), static_cast<uint32_t>(flags.size()));
            rec->ReadDoubleArray(8, values.data(), static_cast<uint32_t>(values.size()));
            TaggedFile* child = nullptr;
            if (rec->ReadRecord(9, &child) == 0) {
                bool f = false;
                uint32_t u = 0;
                child->ReadBool(1, &f);
                child->ReadULong(2, &u);
                child->ReadDoubleArray(3, childValues.data(), static_cast<uint32_t>(childValues.size()));
                delete child;
            }
            if (rec->GetError() != 0 || a != i || values[1023] != 1023 * 0.25) state.SkipWithError("bad data");
            delete rec;
            fields += 32;
        }
        benchmark::DoNotOptimize(values.data());
        const double s = Seconds(t0, Clock::now());
        oursCpu += bench::ThreadCpuSeconds() - c1;
        ours += s;
        state.SetIterationTime(s);
    }
    Report(state, bytes, ours, ref, state.iterations());
    // Processor time (a busy machine's figures): the same bytes over this thread's CPU seconds.
    state.counters["ours_cpu_MBps"] =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / oursCpu / 1e6;
    state.counters["ref_cpu_MBps"] =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / refCpu / 1e6;
    state.counters["fields"] = benchmark::Counter(static_cast<double>(fields), benchmark::Counter::kIsRate);
    // Of ours: the file opened and its top record indexed.
    state.counters["open_ms"] = openSeconds * 1e3 / static_cast<double>(state.iterations());
}

}  // namespace

// Argument: 1 when the output file gathers its writes (SetWriteBuffer), 0 when every field goes to
// the system on its own.
BENCHMARK(BM_WriteInPlace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_WriteTemporaryChildren)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
