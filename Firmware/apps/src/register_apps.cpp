// Each application folder adds its registration here.
#include "fw/apps/register_apps.h"

#include "fw/apps/home.h"

namespace fw {

void RegisterApps() {
    // Home, Connected, Settings and the service screens.
    RegisterHomeApps();
}

}  // namespace fw
