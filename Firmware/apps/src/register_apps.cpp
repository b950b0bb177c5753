// Each application folder adds its registration here.
#include "fw/apps/register_apps.h"

namespace fw {

void RegisterApps() {}

}  // namespace fw
