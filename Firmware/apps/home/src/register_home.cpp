// Home and the Connected screen in the application core's factory.
#include "fw/apps/home.h"
#include "fw/ui/app_factory.h"

namespace fw {

namespace {
template <class W>
GuiWindow* Make() {
    return new W;
}
}  // namespace

void RegisterHomeApps() {
    RegisterAppWindow(kAppHome, {.create = Make<HomeApp>});
    RegisterAppWindow(kAppConnected, {.create = Make<ConnectedScreen>});
}

}  // namespace fw
