// The battery manager's service screen: a popup across the room between the bars whose two soft keys toggle
// the charger lines; the gauge update draws the registers over it while it is open.
#include <cstdint>

#include "fw/platform/battery.h"
#include "fw/platform/kernel.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"

namespace fw {

BatteryDebugPopup::BatteryDebugPopup() : PopupWindow(u"Debug Battery Screen", kPopupFullHeight, kButtonOk) {}

int16_t BatteryDebugPopup::DoModal() {
    BatteryManager& battery = Kernel().battery;
    battery.debugScreenOpen = 1;
    const int16_t answer = PopupWindow::DoModal();
    battery.debugScreenOpen = 0;
    return answer;
}

bool BatteryDebugPopup::OnCreate() {
    // Its own soft keys in place of an OK key; Esc and Enter still give command 1, which closes it.
    menu = new GuiMenu;
    menu->AddItem(kCommandToggleChargeEnable, u"Tog chdone");
    menu->AddItem(kCommandToggleCharger, u"Tog chrging");
    return PopupWindow::OnCreate();
}

bool BatteryDebugPopup::OnMenuCommand(uint16_t id, bool flag) {
    BatteryManager& battery = Kernel().battery;
    switch (id) {
        case kCommandToggleChargeEnable: battery.SetChargeEnable(!battery.chargeEnabled); return true;
        case kCommandToggleCharger: battery.SetChargerAllowed(!battery.IsChargerAllowed()); return true;
        case kButtonOk: return PopupWindow::OnMenuCommand(id, flag);
        default: return false;
    }
}

}  // namespace fw
