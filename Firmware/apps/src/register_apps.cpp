// Each application folder adds its registration here.
#include "fw/apps/register_apps.h"

#include "fw/apps/graph_app.h"

namespace fw {

void RegisterApps() {
    // Graph
    RegisterGraphApp();
}

}  // namespace fw
