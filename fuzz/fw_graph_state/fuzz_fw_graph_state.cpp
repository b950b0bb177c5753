// Any bytes as the Graph app's state record, read with a sensor of two measurements registered (its
// sources are the process's first, ids 1 and 2, as the seeds store them). The read ends with every page in a known mode
// with known tools, axes of positive finite span, finite coordinate markers and a current page among the pages; the
// current page then draws and plots to the end.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../FwRecordFuzz.h"
#include "acquisition/link/SensorDataSheet.h"
#include "fw/apps/graph_app.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app_factory.h"

namespace {

struct World {
    World() {
        fw::InitFlashDriver();
        fw::StoreSamples = 1;
        SensorDataSheet sheet;
        sheet.sensorId = 136;
        sheet.name = u"Fuzz Sensor";
        sheet.defaultRate = 100;
        sheet.fastestPeriod = 1000;
        sheet.slowestPeriod = 0x80000000u | 3600;
        for (uint16_t id = 0; id < 2; ++id) {
            DataSheetMeasurement* m = sheet.AddMeasurement();
            m->id = id;
            m->type = 2;
            m->name = id == 0 ? u"Position" : u"Force";
            m->units = u"u";
            m->flags[0] = 1;
            m->resolution = 0.01;
            m->decimals = 2;
            m->displayKind = 2;
            m->upperLimit = 100;
            m->parameters.type = 2;
            m->parameters.rawSize = 2;
        }
        sensor = std::make_unique<fw::Sensor>(nullptr, 0, 1000);
        if (!sensor->ConfigureFromDataSheet(sheet, 0, 0)) std::abort();
        sensor->CreateDataSources();
        // The process's first sources: ids 1 and 2, as the seeds store them.
        for (uint16_t id = 0; id < 2; ++id)
            if (!sensor->GetMeasurementSource(id) || sensor->GetMeasurementSource(id)->handle() != id + 1u)
                std::abort();
    }
    std::unique_ptr<fw::Sensor> sensor;
};

bool Known(int32_t mode) { return mode == 0 || mode == 19 || mode == 20 || mode == 21; }
bool KnownTool(int32_t t) { return t == 0 || (t >= 22 && t <= 29) || t == 63 || t == 67; }
bool Usable(const fw::GraphAxis& a) { return std::isfinite(a.minimum) && std::isfinite(a.span) && a.span > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    fuzzsupport::RecordInput input(data, size);
    fw::GraphApp app;
    if (!input.ok || !app.Create(fw::AppClientRect(), false)) return 0;
    app.LoadState(input.sink);
    for (const fw::GraphView* page : app.pages) {
        if (!Known(page->mode)) std::abort();
        for (const fw::GraphPane& p : page->panes) {
            if (!KnownTool(p.tool) || !Usable(*p.xAxis) || !Usable(*p.yAxis)) std::abort();
            if (!std::isfinite(p.markerCursor.x) || !std::isfinite(p.markerCursor.y)) std::abort();
        }
        if (page->active != &page->panes[0] && page->active != &page->panes[1]) std::abort();
    }
    if (!app.pages.empty() && (app.currentIndex >= app.pages.size() || app.current != app.pages[app.currentIndex]))
        std::abort();
    if (app.current) {
        app.current->CreateLayers(app.current->rect);
        app.current->shown = true;
        app.Draw();
        for (int i = 0; i < 10000 && app.IsBusy(); ++i) app.OnIdle();
    }
    return 0;
}
