// The serving side of the USB link's socket back end: one listening socket per plugged device
// ("zvusb-<index>" in a private folder) and a control socket ("control", or a name of the server's own)
// taking text commands. Several servers share a folder: each has its own control socket and serves the
// indexes no other serves; the driver's scan finds every device socket. Each connection carries one
// call at a time; the client opens more connections for concurrent calls. Only peers of this user are
// served; a malformed frame ends its connection.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/usb_link.h"

namespace platform::devices {

class UsbLinkServer {
public:
    // Answers one control command; *ok false marks a refusal. The handler may plug and unplug.
    using ControlHandler = std::function<std::string(std::string_view command, bool* ok)>;

    UsbLinkServer();
    ~UsbLinkServer();
    UsbLinkServer(const UsbLinkServer&) = delete;
    UsbLinkServer& operator=(const UsbLinkServer&) = delete;

    static constexpr std::string_view kControlName = "control";
    // Makes the folder private (creating it) and listens on its control socket; false when another
    // server listens on that name.
    bool Open(const std::string& folder, std::string* error, std::string_view controlName = kControlName);
    const std::string& Folder() const { return folder_; }
    // Serves a model at an index (0..8), replacing what this server had there; false when another server
    // serves it.
    bool Plug(int index, std::shared_ptr<UsbDeviceModel> model, std::string* error);
    // The socket goes and every connection to the device is closed: pending calls fail.
    void Unplug(int index);
    bool IsPlugged(int index) const;
    // The connections clients hold open to the device at `index` (its open links).
    int OpenConnections(int index) const;

    // Waits up to timeoutMs for traffic (or for one of alsoWatch to become readable), serves what came,
    // and asks again for held stream reads; a read held longer than the driver's time-out is answered
    // with no data.
    void RunOnce(int timeoutMs, const ControlHandler& control, const std::vector<int>& alsoWatch = {});
    // The same with a time-out in microseconds (a simulator waking for the next byte that falls due).
    void RunOnceUs(int64_t timeoutUs, const ControlHandler& control, const std::vector<int>& alsoWatch = {});
    static constexpr int kDriverTimeoutMs = 1000;
    static constexpr size_t kMaxConnections = 512;

    // A control client: sends one command to the server in `folder` and waits for its answer.
    // False with *answer = the reason when the command was refused or nobody answered.
    static bool SendControl(const std::string& folder, std::string_view command, std::string* answer,
                            uint32_t timeoutMs = 5000, std::string_view controlName = kControlName);
    // Waits (on folder events, not by polling) until a server's control socket appears in the folder.
    static bool WaitForServer(const std::string& folder, uint32_t timeoutMs,
                              std::string_view controlName = kControlName);

private:
    struct Conn;
    struct Device;
    void Accept(int listenFd, int index);
    void ServeConn(Conn& c, const ControlHandler& control);
    bool TryAnswer(Conn& c);
    void PublishOwed(int index);
    void CloseConn(Conn& c);

    std::string folder_;
    std::string controlName_{kControlName};
    int control_ = -1;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::unique_ptr<Conn>> conns_;
};

}  // namespace platform::devices
