// ostro-unit's start, serving loop and end.
#include "ostro/unit_program.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fw/platform/computer_link.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/usb_host.h"
#include "ostro/board_model.h"
#include "ostro/headless_host.h"
#include "ostro/unit_device.h"
#include "ostro/unit_scenario.h"
#include "platform/devices/usb_link_server.h"
#include "platform/clock.h"

namespace ostro {

namespace {

// The headless host whose idle waits serve the computer's requests.
class UnitHost : public HeadlessHost {
public:
    explicit UnitHost(UnitDevice& device) : HeadlessHost(Time::Real), device_(device) {}
    void SleepMs(uint16_t ms) override { device_.IdleWait(ms); }

private:
    UnitDevice& device_;
};

std::atomic<bool>* g_unitStop = nullptr;
std::atomic<bool> g_unitReady{false};
UnitDevice* g_unitDevice = nullptr;

// SIE 1 starts facing the computer and writes its descriptors; from then on the link may show the unit.
bool g_unitHasDevice = false;

void StartPeripheral() {
    fw::UsbController::Reset();
    fw::UsbController::Sie(0).SetEndpointSink(g_unitDevice);
    // A device the scenario plugged into SIE 2 is enumerated, as the attach command does.
    if (g_unitHasDevice) fw::UsbController::ToggleAttachedDevice();
    g_unitReady = true;
}

// The application's loop until the unit ends, where no application core is installed: the USB side
// starts once the disks are up, events are taken and the idle wait serves the computer.
void UnitIdleLoop() {
    StartPeripheral();
    fw::GuiEvent e;
    while (!g_unitStop->load()) {
        while (fw::Kernel().events.Get(e)) {
        }
        fw::SleepMs(1);
    }
}

}  // namespace

std::string UnitControlName(int index) { return "ostro-unit-" + std::to_string(index); }

bool ParseUnitArguments(int argc, char** argv, UnitOptions* options, std::string* error) {
    if (const char* folder = std::getenv(platform::devices::kUsbLinkDirVariable)) options->folder = folder;
    options->dataFolder = std::filesystem::current_path();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            *error = "missing value after " + std::string(arg);
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--folder") {
            options->folder = value;
        } else if (arg == "--scenario") {
            options->scenario = value;
        } else if (arg == "--data") {
            options->dataFolder = value;
        } else if (arg == "--index") {
            if (value.size() != 1 || value[0] < '0' || value[0] > '8') {
                *error = "--index takes 0..8, not " + value;
                return false;
            }
            options->index = value[0] - '0';
        } else {
            *error = "unknown argument " + std::string(arg);
            return false;
        }
    }
    if (options->folder.empty()) {
        *error = "no link folder: give --folder or set " + std::string(platform::devices::kUsbLinkDirVariable);
        return false;
    }
    return true;
}

int RunUnit(const UnitOptions& options, std::atomic<bool>& stop, std::string* error) {
    UnitScenario scenario;
    if (!options.scenario.empty() && !scenario.Run(options.scenario, error)) return 1;
    g_unitHasDevice = scenario.HasDevice();
    CoprocessorMemory memory(true);
    fw::SetUsbCoprocessorPort(&memory);
    fw::SetUsbTransport(&scenario);
    auto device = std::make_shared<UnitDevice>(memory);
    BoardModel board(options.dataFolder);
    int code = 0;
    {
        UnitHost host(*device);
        host.SetBoardModel(&board);
        host.SetFileFolder(options.dataFolder);
        fw::UsbController::InstallHooks();
        g_unitStop = &stop;
        g_unitReady = false;
        g_unitDevice = device.get();
        const bool ownLoop = !fw::Kernel().hooks.runEventLoop;
        if (ownLoop) fw::Kernel().hooks.runEventLoop = UnitIdleLoop;

        host.Start([ownLoop] {
            if (!ownLoop) StartPeripheral();
            fw::FirmwareMain();
        });
        // The server starts once the firmware has started its USB side; "status" answers once it serves.
        while (!g_unitReady && !stop.load() && host.thread().ExitCode() == FirmwareThread::kStillActive)
            platform::Sleep(5);
        platform::devices::UsbLinkServer server;
        bool plugged = false;
        if (!stop.load()) {
            if (!g_unitReady) {
                *error = "the firmware ended before the unit started";
                code = 1;
            } else if (!server.Open(options.folder, error, UnitControlName(options.index)) ||
                       !server.Plug(options.index, device, error)) {
                code = 1;
            }
            plugged = code == 0;
            if (!plugged) stop = true;
        }
        const auto control = [&](std::string_view command, bool* ok) -> std::string {
            // "key <n>" holds the unit's key n (its KeyCode, 1..30) as a finger on it would; "key 0" lets go.
            if (command.substr(0, 4) == "key ") {
                int key = -1;
                const std::string_view number = command.substr(4);
                const auto end = number.data() + number.size();
                *ok = std::from_chars(number.data(), end, key).ptr == end && key >= 0 && key <= 30;
                if (*ok) fw::Kernel().inputs.keyWord.store(key ? 1u << (key - 1) : 0, std::memory_order_relaxed);
                return *ok ? "held " + std::to_string(key) : "no such key";
            }
            *ok = command == "quit" || command == "status";
            if (command == "quit") stop = true;
            if (command == "status") return "serving " + std::to_string(options.index);
            return *ok ? "bye" : "unknown command";
        };
        bool connected = false;
        while (!stop.load()) {
            server.RunOnce(100, control);
            const bool now = server.OpenConnections(options.index) > 0;
            if (connected && !now) device->LinkGone();
            connected = now;
        }
        if (plugged) server.Unplug(options.index);
        device->Disconnect();
        stop = true;
        device->LinkGone();  // wakes the idle wait, which sees the stop
        host.WaitForEnd(10000);
        fw::UsbController::Sie(0).SetEndpointSink(nullptr);
    }
    g_unitStop = nullptr;
    g_unitDevice = nullptr;
    fw::SetUsbTransport(nullptr);
    fw::SetUsbCoprocessorPort(nullptr);
    return code;
}

}  // namespace ostro
