// Link devices coming and going reach every top-level window as WM_DEVICECHANGE, as the system's device
// notifications do, once the program asks for them (a tray program watching for interfaces): wParam is the
// event (DBT_*), lParam points to a header that names the device. A notice for a device whose links this
// process holds open comes once per open link handle (DBT_DEVTYP_HANDLE), so that the owner of each handle
// can close it; otherwise, and always for arrivals and completed removals, one notice names the link index.
// The folder's changes are watched from the main loop and every nested loop (see WatchFd).
#pragma once
#include <cstdint>
#include <string>

namespace platform::gui {

inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000, DBT_DEVICEQUERYREMOVE = 0x8001,
                          DBT_DEVICEQUERYREMOVEFAILED = 0x8002, DBT_DEVICEREMOVEPENDING = 0x8003,
                          DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5, DBT_DEVTYP_HANDLE = 6;

struct DevBroadcastHeader {
    uint32_t size = 0;
    uint32_t deviceType = 0;
    uint32_t reserved = 0;
};
// DBT_DEVTYP_HANDLE: a link handle (platform::devices::UsbLinkHandle) open on the device.
struct DevBroadcastHandle {
    DevBroadcastHeader header{sizeof(DevBroadcastHandle), DBT_DEVTYP_HANDLE, 0};
    intptr_t handle = -1;
};
// DBT_DEVTYP_DEVICEINTERFACE: the link device index (0..8).
struct DevBroadcastLink {
    DevBroadcastHeader header{sizeof(DevBroadcastLink), DBT_DEVTYP_DEVICEINTERFACE, 0};
    int32_t index = -1;
};

// Starts the notices (the link folder named by $ZARVO_USBLINK_DIR, or `folder`); false with *error when the
// folder cannot be watched. Calling it again while watching does nothing.
bool WatchLinkDevices(std::string* error, const std::string& folder = {});
void StopWatchingLinkDevices();

}  // namespace platform::gui
