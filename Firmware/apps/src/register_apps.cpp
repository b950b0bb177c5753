// Each application folder adds its registration here.
#include "fw/apps/register_apps.h"

#include "fw/apps/digits_app.h"
#include "fw/apps/graph_app.h"
#include "fw/apps/home.h"
#include "fw/apps/keyboard_popup.h"
#include "fw/apps/meter_app.h"
#include "fw/apps/notes_app.h"
#include "fw/apps/settings.h"
#include "fw/apps/stopwatch_app.h"
#include "fw/apps/table_app.h"

namespace fw {

void RegisterApps() {
    // Graph
    RegisterGraphApp();
    // Table
    RegisterTableApp();
    // Home, Connected, Settings and the service screens.
    RegisterHomeApps();
    RegisterSettingsApp();
    // Readouts and notes, and the on-screen keyboard of every text box
    RegisterKeyboardPopup();
    RegisterDigitsApp();
    RegisterMeterApp();
    RegisterNotesApp();
    RegisterStopwatchApp();
}

}  // namespace fw
