#include "datamodel/manager/UiServices.h"

#include "platform/context.h"

namespace {
// The program's UI services (owned by the program): process context state.
struct UiServicesState {
    UiServices* current = nullptr;
};
UiServicesState& Ui() {
    static const char key = 0;
    return platform::ContextState<UiServicesState>(&key);
}
}  // namespace

UiServices* GetUiServices() { return Ui().current; }
void SetUiServices(UiServices* services) { Ui().current = services; }
