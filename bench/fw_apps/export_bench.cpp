// Goal (Release): BM_FwExportUnicode <= 250 ms: the table's Unicode export of a time column and three columns
// (a group of three typed-in columns) to the RAM disk, beside plain_ms: the same lines formatted by snprintf
// and written to the RAM disk by the stream's own calls. Wall time; the tick is virtual, so the popup's
// 1500 ms are not counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../bench_support.h"
#include "../fw_bench_support.h"
#include "fw/apps/data_export.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/group.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"
#include "ostro/headless_host.h"

namespace {

constexpr uint32_t kRows = 100000;

// Answers each message the export shows with Enter; no PC copy is made.
class AnsweringHost : public ostro::HeadlessHost {
public:
    AnsweringHost() : HeadlessHost(Time::Virtual) {}
    void SleepMs(uint16_t ms) override {
        if (dynamic_cast<fw::MessagePopup*>(fw::CurrentWindow())) {
            fw::Kernel().events.Post(fw::kEventKeyDown, fw::kKeyEnter, 0);
            fw::Kernel().events.Post(fw::kEventKeyUp, fw::kKeyEnter, 0);
        }
        HeadlessHost::SleepMs(ms);
    }
};

void BM_FwExportUnicode(benchmark::State& state) {
    if (!bench::MountRamDisk()) {
        state.SkipWithError("no RAM disk");
        return;
    }
    AnsweringHost host;
    fw::SetLanguageId(1033);
    fw::SelectLanguage(1033);
    fw::UserDataSource columns[3];
    fw::DataSourceGroup group(20);
    group.SetSharedX(1);
    fw::ExportColumn cols[4];
    for (int k = 0; k < 3; ++k) {
        for (uint32_t i = 0; i < kRows; ++i) columns[k].SetValue(i, float((i * (k + 3)) % 10));
        uint16_t value = 0;
        group.SetMember(k, &columns[k], 1, 0, &value);
        cols[k + 1].group = &group;
        cols[k + 1].valueIndex = value;
        cols[k + 1].memberIndex = uint16_t(k);
        cols[k + 1].name = u"Value";
    }
    cols[0].group = &group;
    cols[0].valueIndex = 0;
    cols[0].memberIndex = 0;
    cols[0].name = u"Time";
    cols[0].units = u"(s)";
    // Whole numbers: 100,000 UTF-16 lines of five fields stay within the 4 MB a RAM-disk file may hold.
    for (fw::ExportColumn& c : cols) {
        c.format.SetNotation(NotationFixed);
        c.format.SetDecimalPlaces(0);
    }
    double ours = 0, plain = 0;
    int complete = 0;
    for (auto _ : state) {
        const auto a = bench::Clock::now();
        {
            fw::TableExportDialog dialog(cols, 4, &group, false, fw::RamDisk());
            dialog.ExportAllData();
            complete += dialog.outcome == 1;
        }
        const auto b = bench::Clock::now();
        {
            fw::FileStream file;
            file.Create(u"\\plain.txt", 0, 0, true);
            file.WriteChars(u"#\tTime (s)\tValue\tValue\tValue\r\n");
            char line[96];
            char16_t wide[96];
            for (uint32_t i = 0; i < kRows; ++i) {
                const int n = std::snprintf(line, sizeof line, "%u\t%u\t%u\t%u\t%u\r\n", i + 1, i + 1, (i * 3) % 10,
                                            (i * 4) % 10, (i * 5) % 10);
                for (int c = 0; c <= n; ++c) wide[c] = char16_t(line[c]);
                file.WriteChars(wide);
            }
            file.Close(true);
        }
        plain += bench::Seconds(b, bench::Clock::now());
        ours += bench::Seconds(a, b);
    }
    state.counters["complete"] = complete;
    state.counters["free_kb"] = fw::RamDisk()->FreeKB();
    bench::ReportAgainst(state, ours, "plain", plain);
}
BENCHMARK(BM_FwExportUnicode)->Unit(benchmark::kMillisecond);

}  // namespace
