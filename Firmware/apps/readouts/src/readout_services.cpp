// The readout apps' entries into the application core and the sensor manager.
#include "fw/apps/readout_services.h"

#include <cstdint>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/ui/app.h"
#include "fw/ui/choosers.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/print_job.h"
#include "fw/ui/window.h"
#include "platform/context.h"

namespace fw {

namespace {
// Gives the readout apps one set of replaceable functions for reaching the application, the
// sensors and the printer. The set lives in the platform context under the address of this key,
// whose value is not used. ConnectReadoutServices fills only the functions still unset, so one
// installed earlier stays in force.
const char kServicesKey = 0;
// The value of the chooser's "Clear Input" row.
constexpr intptr_t kClearInputRow = 1;
}  // namespace

ReadoutServices& Readouts() { return platform::ContextState<ReadoutServices>(&kServicesKey); }

// An installed function takes over the request entirely; otherwise the sensor manager is asked,
// and with neither nothing happens.
void ReadLiveSensorValues(bool startSensors) {
    if (const auto& read = Readouts().readLiveValues) {
        read(startSensors);
        return;
    }
    if (SensorManager* manager = TheSensorManager()) manager->ReadLiveValue(nullptr, 0, nullptr, startSensors);
}

void ConnectReadoutServices() {
    ReadoutServices& r = Readouts();
    if (!r.freshExperiment) r.freshExperiment = [] { return App().experimentUntitled; };
    if (!r.findDefaultSource)
        r.findDefaultSource = [](const std::vector<LoggerDataSource*>& shown) {
            return App().FindDefaultDataSource(nullptr, &shown, false);
        };
    if (!r.chooseDataSource)
        r.chooseDataSource = [](uint16_t controlId, LoggerDataSource* current, bool offerClear) {
            GuiStringList extra;
            if (offerClear) extra.AddRow(GetUiText(texts::kTextClearInput), 1, kClearInputRow);
            // One integer carries several kinds of answer: no choice, the clear row, a reserved
            // row or a source's address. The fixed values are tested before the result is treated
            // as a pointer.
            const intptr_t chosen = App().ChooseDataSource(controlId, reinterpret_cast<intptr_t>(current), 0, false,
                                                           offerClear ? &extra : nullptr);
            if (chosen == kChoiceNone) return DataSourceChoice{};
            if (chosen == kClearInputRow) return DataSourceChoice{DataSourceChoice::kCleared, nullptr};
            // "Time" and the other reserved rows are not sources.
            auto* source = reinterpret_cast<LoggerDataSource*>(chosen);
            // The address is looked up among the listed sources before it is handed on; anything
            // else counts as no choice.
            if (!LoggerDataSource::IsListed(source)) return DataSourceChoice{};
            return DataSourceChoice{DataSourceChoice::kChosen, source};
        };
    if (!r.chooseAlternativeUnit)
        r.chooseAlternativeUnit = [](uint16_t controlId, LoggerDataSource* source) {
            return App().ChooseAlternativeUnit(controlId, source);
        };
    if (!r.createPrintJob)
        r.createPrintJob = [](bool currentOnly) {
            if (GuiWindow* window = CurrentWindow()) {
                // The job is a local object and ends with this block. Without a current window
                // none is made.
                PrintJob job(800, 1000, 960, 800);
                job.Start(window, currentOnly, true, false);
            }
        };
}

}  // namespace fw
