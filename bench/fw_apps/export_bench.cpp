// Goals (Release): BM_FwExportUnicode <= 250 ms: the table's Unicode export of a time column and three columns
// (a group of three typed-in columns) to the RAM disk, beside plain_ms: the same lines formatted by snprintf
// and written to the RAM disk by the stream's own calls. BM_FwExportGpx: the GPX export (way points, then the
// route) of a GPS receiver's run, beside plain_ms: the six columns read straight from their runs and the same
// two passes of lines formatted by snprintf and written by the stream's own calls. Its goal, 10,000 rows in
// <= 100 ms, is taken as 4,000 rows in <= 40 ms: a row takes about 860 bytes over the two passes, and a
// RAM-disk file holds 4095 KB (some 4,850 rows), so 10,000 rows cannot be exported at all (the export says
// it failed).
// Wall time; the tick is virtual, so the popup's 1500 ms are not counted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../bench_support.h"
#include "../fw_bench_support.h"
#include "fw/apps/data_export.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/disks.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/run_file.h"
#include "fw/ui/app.h"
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

// Each iteration runs the export (true when it reports completion), then the reference writing its lines to a
// file of the RAM disk, which goes again; both figures printed, with the completed exports and the free room.
template <class Export, class Plain>
void ExportAgainstPlain(benchmark::State& state, Export exportOnce, Plain writePlain) {
    double ours = 0, plain = 0;
    int complete = 0;
    for (auto _ : state) {
        const auto a = bench::Clock::now();
        complete += exportOnce() ? 1 : 0;
        const auto b = bench::Clock::now();
        {
            fw::FileStream file;
            file.Create(u"\\plain", 0, 0, true);
            writePlain(file);
            file.Close(true);
        }
        plain += bench::Seconds(b, bench::Clock::now());
        ours += bench::Seconds(a, b);
    }
    state.counters["complete"] = complete;
    state.counters["free_kb"] = fw::RamDisk()->FreeKB();
    bench::ReportAgainst(state, ours, "plain", plain);
}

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
    ExportAgainstPlain(
        state,
        [&] {
            fw::TableExportDialog dialog(cols, 4, &group, false, fw::RamDisk());
            dialog.ExportAllData();
            return dialog.outcome == 1;
        },
        [](fw::FileStream& file) {
            file.WriteChars(u"#\tTime (s)\tValue\tValue\tValue\r\n");
            char line[96];
            char16_t wide[96];
            for (uint32_t i = 0; i < kRows; ++i) {
                const int n = std::snprintf(line, sizeof line, "%u\t%u\t%u\t%u\t%u\r\n", i + 1, i + 1, (i * 3) % 10,
                                            (i * 4) % 10, (i * 5) % 10);
                for (int c = 0; c <= n; ++c) wide[c] = char16_t(line[c]);
                file.WriteChars(wide);
            }
        });
}
BENCHMARK(BM_FwExportUnicode)->Unit(benchmark::kMillisecond);

constexpr uint32_t kGpsRows = 4000;  // what one RAM-disk file holds in GPX

// The reference's lines of one row: as the export tables them, numbers by snprintf.
void PlainPositionRow(fw::FileStream& file, int pass, uint32_t n, const float (*v)[2]) {
    const double lat = v[0][1] < 0 ? v[0][1] - v[3][1] / 60.0 : v[0][1] + v[3][1] / 60.0;
    const double lon = v[1][1] < 0 ? v[1][1] - v[4][1] / 60.0 : v[1][1] + v[4][1] / 60.0;
    const char* tag = pass == 0 ? "wpt" : "rtept";
    char name[32] = "", desc[320] = "";
    if (pass == 0) {
        std::snprintf(name, sizeof name, "Waypoint #%u", n);
        std::snprintf(desc, sizeof desc,
                      "Latitude (deg) = %.4f, Longitude (deg) = %.4f, Elevation (m) = %.1f, Latitude Minutes (min) = "
                      "%.4f, Longitude Minutes (min) = %.4f, Satellites = %d, ",
                      v[0][1], v[1][1], v[2][1], v[3][1], v[4][1], int(v[5][1]));
    }
    char line[640];
    const int length =
        std::snprintf(line, sizeof line,
                      "\t<%s lat=\"%.8f\" lon=\"%.8f\">\r\n\t\t<name>%s</name>\r\n\t\t<desc>%s</desc>\r\n"
                      "\t\t<ele>%.8f</ele>\r\n\t\t<time>2024-06-15T12:%02u:%02uZ</time>\r\n"
                      "\t\t<sat>%d</sat>\r\n\t</%s>\r\n",
                      tag, lat, lon, name, desc, double(v[2][1]), n / 60 % 60, n % 60, int(v[5][1]), tag);
    char16_t wide[640];
    for (int c = 0; c <= length && c < 640; ++c) wide[c] = char16_t(uint8_t(line[c]));
    file.WriteChars(wide);
}

void BM_FwExportGpx(benchmark::State& state) {
    if (!bench::MountRamDisk() || !(fw::FlashDisk() || fw::CreateFlashDisk())) {
        state.SkipWithError("no RAM or flash disk");
        return;
    }
    AnsweringHost host;
    host.SetInstallationFolder(VX_STAGE_DIR);
    fw::SetLanguageId(1033);
    fw::SelectLanguage(1033);
    fw::SensorManager* manager = fw::StartSensorManager(nullptr);
    fw::Sensor* gps =
        manager && manager->AddSensor(fw::kGpsSensorId) ? manager->FindSensorById(fw::kGpsSensorId) : nullptr;
    fw::RunFile* runs[6] = {};
    for (int k = 0; gps && k < 6; ++k)
        if (fw::SensorDataSource* s = gps->GetMeasurementSource(fw::kGpsMeasurements[k]))
            runs[k] = s->CreateRunFile(1, false);
    for (fw::RunFile* r : runs)
        if (!r) {
            state.SkipWithError("no GPS receiver (staged datasheets?)");
            fw::EndSensorManager();
            return;
        }
    // A walk north-east: one fix a second, the minutes moving a little with every row.
    for (uint32_t n = 0; n < kGpsRows; ++n) {
        const float t = float(n);
        const float values[6] = {-33,
                                 151,
                                 12.5f + float(n % 50),
                                 52.5f + float(n % 1000) * 0.001f,
                                 12.25f + float(n % 1000) * 0.001f,
                                 float(7 + n % 4)};
        for (int k = 0; k < 6; ++k) {
            const float sample[2] = {t, values[k]};
            runs[k]->WriteSample(sample, int32_t(n));
        }
    }
    fw::App().runEntries = {{1, u"Run 1", u"06152024120000", u"", true}};
    fw::DataSourceGroup table(20);
    table.SetSharedX(1);
    table.SetMember(0, gps->GetMeasurementSource(0), 1, 1);
    ExportAgainstPlain(
        state,
        [&] {
            fw::TableExportDialog dialog(nullptr, 0, &table, false, fw::RamDisk());
            dialog.format = fw::kExportGpx;
            dialog.timeZone = 0;
            dialog.daylightSaving = 0;
            dialog.ExportAllData();
            return dialog.outcome == 1;
        },
        [&](fw::FileStream& file) {
            file.WriteChars(u"\xFEFF<?xml version=\"1.0\" ?>\r\n<gpx version=\"1.0\" creator=\"Wayvin Ostro\">\r\n");
            float block[6][64][2];
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1) file.WriteChars(u"\t<rte>\r\n");
                for (uint32_t n = 0; n < kGpsRows; n += 64) {
                    uint16_t got = 0;
                    for (int k = 0; k < 6; ++k) {
                        uint32_t at = n;
                        runs[k]->ReadSamples(fw::kGpsMeasurements[k], &at, block[k], 64, &got);
                    }
                    for (uint16_t i = 0; i < got; ++i) {
                        const float v[6][2] = {{block[0][i][0], block[0][i][1]}, {block[1][i][0], block[1][i][1]},
                                               {block[2][i][0], block[2][i][1]}, {block[3][i][0], block[3][i][1]},
                                               {block[4][i][0], block[4][i][1]}, {block[5][i][0], block[5][i][1]}};
                        PlainPositionRow(file, pass, n + i, v);
                    }
                }
                if (pass == 1) file.WriteChars(u"\t</rte>\r\n");
            }
            file.WriteChars(u"</gpx>\r\n");
        });
    fw::App().runEntries.clear();
    table.RemoveMember(0);
    fw::EndSensorManager();
}
BENCHMARK(BM_FwExportGpx)->Unit(benchmark::kMillisecond);

}  // namespace
