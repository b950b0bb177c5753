// WM_DEVICECHANGE from the link folder's watch: each change read from the folder becomes notices to every
// top-level window.
#include "platform/gui/devicechange.h"

#include <memory>
#include <vector>

#include "platform/devices/link_watch.h"
#include "platform/devices/usb_link.h"
#include "platform/gui/loop.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace platform::gui {

namespace {

// Turns changes read from a device link folder into WM_DEVICECHANGE messages for the top-level
// windows. WatchLinkDevices opens the watch and hangs a callback on its descriptor; the callback
// reads the changes and passes each through Notify to Broadcast. The single state object lives in
// Notices() until StopWatchingLinkDevices.
struct DeviceNotices {
    platform::devices::LinkDeviceWatch watch;
    uintptr_t watchId = 0;
};

std::unique_ptr<DeviceNotices>& Notices() {
    static std::unique_ptr<DeviceNotices> notices;
    return notices;
}

void Broadcast(uint32_t event, DevBroadcastHeader* header) {
    for (Window* w : TopLevelWindows())
        if (w->IsWindow()) w->Send(WM_DEVICECHANGE, WPARAM(event), reinterpret_cast<LPARAM>(header));
}

void Notify(const platform::devices::LinkDeviceChange& change) {
    // These events go out once per open handle, so two open handles give two broadcasts; with none
    // open, one notice by index goes out instead.
    const bool perHandle = change.event == DBT_DEVICEQUERYREMOVE || change.event == DBT_DEVICEQUERYREMOVEFAILED ||
                           change.event == DBT_DEVICEREMOVEPENDING;
    if (perHandle) {
        const std::vector<platform::devices::UsbLinkHandle> handles = platform::devices::UsbLinkHandlesOf(change.index);
        if (!handles.empty()) {
            for (platform::devices::UsbLinkHandle h : handles) {
                DevBroadcastHandle notice;
                notice.handle = h;
                Broadcast(change.event, &notice.header);
            }
            return;
        }
    }
    DevBroadcastLink notice;
    notice.index = change.index;
    Broadcast(change.event, &notice.header);
}

}  // namespace

bool WatchLinkDevices(std::string* error, const std::string& folder) {
    // While a watch runs, a second call succeeds and its folder is ignored.
    if (Notices()) return true;
    auto notices = std::make_unique<DeviceNotices>();
    if (!notices->watch.Open(folder, error)) return false;
    // The callback keeps this raw pointer; moving the unique_ptr later leaves the object where it
    // is.
    DeviceNotices* raw = notices.get();
    notices->watchId = WatchFd(raw->watch.Fd(), [raw] {
        for (const platform::devices::LinkDeviceChange& c : raw->watch.Read()) Notify(c);
    });
    Notices() = std::move(notices);
    return true;
}

void StopWatchingLinkDevices() {
    std::unique_ptr<DeviceNotices>& notices = Notices();
    if (!notices) return;
    // Unhook the callback first, because it uses the object freed next.
    if (notices->watchId) UnwatchFd(notices->watchId);
    notices.reset();
}

}  // namespace platform::gui
