// Each application folder adds its registration here.
#include "fw/apps/register_apps.h"

#include "fw/apps/graph_app.h"
#include "fw/apps/home.h"
#include "fw/apps/settings.h"

namespace fw {

void RegisterApps() {
    // Graph
    RegisterGraphApp();
    // Home, Connected, Settings and the service screens.
    RegisterHomeApps();
    RegisterSettingsApp();
}

}  // namespace fw
