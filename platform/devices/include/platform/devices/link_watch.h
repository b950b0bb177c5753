// Link devices coming and going, as the system's device notifications report them to windows. The watch
// reads the link folder ($ZARVO_USBLINK_DIR): a device's socket "zvusb-<n>" appearing is its arrival; an
// eject marker "zvusb-<n>.eject" (made by whoever asks for the device to be taken away, devicesim's
// `eject`) is the query whether it may go, so that programs close their links to it; the socket going
// while the marker stands is the removal pending and then complete; the marker going while the socket
// stays is the refused removal (a link stayed open). A socket going without a marker is a removal alone.
//
// The folder's events are read without waiting: the window layer watches Fd() in its loop and calls Read()
// when it is readable (as with the bus endpoint).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::devices {

// The device events (the values of the system's device notifications).
enum : uint32_t {
    kDeviceArrival = 0x8000,
    kDeviceQueryRemove = 0x8001,
    kDeviceQueryRemoveFailed = 0x8002,
    kDeviceRemovePending = 0x8003,
    kDeviceRemoveComplete = 0x8004,
};

struct LinkDeviceChange {
    uint32_t event = 0;
    int index = -1;  // the link device index, 0..8
    bool operator==(const LinkDeviceChange&) const = default;
};

// The eject marker's name for a device index.
std::string LinkEjectMarkerName(int index);

// What one entry of the link folder appearing (created) or going means, given the indexes whose eject
// marker stands (kept up to date here); nothing for names that are neither a device socket nor a marker.
std::vector<LinkDeviceChange> InterpretLinkFolderEntry(std::string_view name, bool created,
                                                       const std::set<int>& sockets, std::set<int>* ejecting);

class LinkDeviceWatch {
public:
    LinkDeviceWatch() = default;
    ~LinkDeviceWatch();
    LinkDeviceWatch(const LinkDeviceWatch&) = delete;
    LinkDeviceWatch& operator=(const LinkDeviceWatch&) = delete;

    // Watches `folder` (empty: the one $ZARVO_USBLINK_DIR names); false with *error when it cannot.
    bool Open(const std::string& folder, std::string* error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Readable whenever Read() has changes to report.
    int Fd() const { return fd_; }
    // The changes since the last call, in order; never waits.
    std::vector<LinkDeviceChange> Read();

private:
    int fd_ = -1;
    std::set<int> sockets_;   // device sockets present
    std::set<int> ejecting_;  // eject markers standing
};

}  // namespace platform::devices
