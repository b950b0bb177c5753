// Each application folder adds its registration here.
#include "fw/apps/register_apps.h"

#include "fw/apps/data_files.h"
#include "fw/apps/digits_app.h"
#include "fw/apps/graph_app.h"
#include "fw/apps/home.h"
#include "fw/apps/keyboard_popup.h"
#include "fw/apps/meter_app.h"
#include "fw/apps/notes_app.h"
#include "fw/apps/output_app.h"
#include "fw/apps/readout_services.h"
#include "fw/apps/sensors.h"
#include "fw/apps/service.h"
#include "fw/apps/settings.h"
#include "fw/apps/stopwatch_app.h"
#include "fw/apps/table_app.h"
#include "fw/ui/app.h"

namespace fw {

void RegisterApps() {
    // Graph
    RegisterGraphApp();
    // Data Files
    RegisterDataFilesApp();
    // Table
    RegisterTableApp();
    // Home, Connected, Settings and the service screens.
    RegisterHomeApps();
    RegisterSettingsApp();
    // Sensors, Timing and the data-properties dialog
    RegisterSensorsApps();
    // Readouts and notes, and the on-screen keyboard of every text box
    RegisterKeyboardPopup();
    RegisterDigitsApp();
    RegisterMeterApp();
    RegisterNotesApp();
    RegisterStopwatchApp();
    // Signal output and its codec debug screen
    RegisterOutputApp();
    // The readouts' choosers, print job and default sources are the application core's.
    ConnectReadoutServices();
    // The service screens' chords.
    App().chordServices.characterMap = ShowCharacterMap;
    App().chordServices.factoryTest = RunFactoryTest;
}

}  // namespace fw
