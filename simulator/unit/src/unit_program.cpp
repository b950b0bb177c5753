// ostro-unit's start, serving loop and end.
#include "ostro/unit_program.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "fw/apps/data_files.h"
#include "fw/apps/register_apps.h"
#include "fw/platform/archive.h"
#include "fw/platform/computer_link.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "ostro/board_model.h"
#include "ostro/headless_host.h"
#include "ostro/unit_device.h"
#include "ostro/unit_scenario.h"
#include "devicesim/firmware_target.h"
#include "devicesim/plindo_device.h"
#include "platform/clock.h"
#include "platform/devices/usb_link_server.h"
#include "platform/file.h"

namespace ostro {

namespace {

// The headless host whose idle waits serve the computer's requests. A unit keeps its datasheet store
// across starts. Once the unit is told to end, a firmware still running after kEndGraceMs (a popup's own
// loop took the power-down) ends its thread.
class UnitHost : public HeadlessHost {
public:
    static constexpr uint32_t kEndGraceMs = 5000;

    UnitHost(UnitDevice& device, const std::atomic<bool>& stop)
        : HeadlessHost(Time::Real), device_(device), stop_(stop) {}
    void SleepMs(uint16_t ms) override {
        if (stop_.load()) {
            if (!stopSeen_) stoppedAt_ = platform::TickCount();
            stopSeen_ = true;
            if (platform::TickCount() - stoppedAt_ > kEndGraceMs) ForceFirmwareEnd(kEndGraceMs);
        }
        device_.IdleWait(ms);
    }
    bool FillsDataSheetStore() override { return false; }
    // A failure while the unit runs (a damaged archive at the start) goes to stderr at once; one while it
    // ends (its disks or settings not saved) is what the program's exit status reports.
    void ReportFailure(const std::string& message) override {
        if (!stop_.load()) {
            std::fprintf(stderr, "ostro-unit: %s\n", message.c_str());
            return;
        }
        std::lock_guard<std::mutex> lock(endFailuresLock_);
        // Whole sentences follow each other as sentences; a phrase joins the one before it.
        const char* between = endFailures_.empty() ? "" : endFailures_.back() == '.' ? " " : "; ";
        endFailures_ += between + message;
    }
    std::string EndFailures() {
        std::lock_guard<std::mutex> lock(endFailuresLock_);
        return endFailures_;
    }

private:
    UnitDevice& device_;
    const std::atomic<bool>& stop_;
    std::mutex endFailuresLock_;
    std::string endFailures_;
    bool stopSeen_ = false;
    uint32_t stoppedAt_ = 0;
};

// What the link sees at the unit's index: the firmware, or after a restart into the boot loader the
// unit's boot and extended loaders (devicesim's firmware side of an Ostro, 'B' then 'X') until their
// restart brings the firmware back. The switch is made on the server's thread right after the request
// that asked for it, so the next request already reaches the loader. The loaders' flashes are kept in
// the data folder ("flash-main.bin", "flash-fpga.bin", "flash-pm.bin", each from address 0).
class UnitSlot final : public platform::devices::UsbDeviceModel {
public:
    static constexpr uint32_t kMaxFlashBytes = 0x800000;

    UnitSlot(std::shared_ptr<UnitDevice> firmware, BoardModel& board, std::filesystem::path dataFolder)
        : firmware_(std::move(firmware)), board_(board), folder_(std::move(dataFolder)) {}

    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        if (loader_) {
            const uint32_t r = loader_->Control(code, in, out, returned);
            const char mode = ModeOf(*loader_);
            if (mode != 'B' && mode != 'X') LeaveLoader();
            return r;
        }
        const uint32_t r = firmware_->Control(code, in, out, returned);
        if (board_.TakeRestart() == BoardModel::kRestartBootLoader) EnterLoader();
        return r;
    }

private:
    static constexpr const char* kFlashes[] = {"main", "fpga", "pm"};
    static char ModeOf(const devicesim::PlindoDevice& d) {
        const auto& block = d.Config().versionBlock;
        return block.size() > 2 ? char(block[2]) : 0;
    }
    std::filesystem::path FlashFile(const char* name) const {
        return folder_ / ("flash-" + std::string(name) + ".bin");
    }
    void EnterLoader() {
        devicesim::DeviceConfig config = devicesim::DeviceConfig::ForProduct(6);
        config.versionBlock = {1, 0, 'B', 0};
        loader_ = std::make_shared<devicesim::PlindoDevice>(config);
        devicesim::FirmwareTarget* target = loader_->AttachFirmware({});
        for (const char* name : kFlashes) {
            std::string bytes;
            if (platform::ReadWholeFile(FlashFile(name), kMaxFlashBytes, &bytes).ok() && !bytes.empty())
                target->Memory(name)->Write(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
    void LeaveLoader() {
        devicesim::FirmwareTarget* target = loader_->Firmware();
        for (const char* name : kFlashes) {
            const devicesim::SparseMemory& memory = *target->Memory(name);
            std::string bytes(std::min(memory.End(), kMaxFlashBytes), '\0');
            memory.Read(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
            const platform::Result saved = platform::SaveFileAtomically(FlashFile(name), bytes, 0600);
            if (!saved.ok()) std::fprintf(stderr, "ostro-unit: %s\n", saved.message().c_str());
        }
        loader_.reset();
    }

    std::shared_ptr<UnitDevice> firmware_;
    BoardModel& board_;
    std::filesystem::path folder_;
    std::shared_ptr<devicesim::PlindoDevice> loader_;
};

std::atomic<bool> g_unitReady{false};
UnitDevice* g_unitDevice = nullptr;
UnitScenario* g_unitScenario = nullptr;
void (*g_appEventLoop)() = nullptr;

// SIE 1 starts facing the computer and writes its descriptors; from then on the link may show the unit.
// A device the scenario plugged into SIE 2 is enumerated, as the attach command does. Only a hub there is
// the unit's to serve: the application core's idle pass polls it and what is plugged behind it. Any other
// device on SIE 2 itself stays the computer's, driven through the unit's pipe pass-through, so nothing of
// the unit reads its pipes first.
void StartPeripheral() {
    fw::UsbController::Reset();
    fw::UsbController::Sie(0).SetEndpointSink(g_unitDevice);
    if (g_unitScenario && g_unitScenario->HasDevice()) {
        fw::UsbController::Sie(1).SetPollsAttached(g_unitScenario->HasHub());
        fw::UsbController::ToggleAttachedDevice();
        g_unitScenario->PlugBehindHub();
    }
    g_unitReady = true;
}

// The application core's loop, once the disks are up and the USB side has started.
void UnitEventLoop() {
    StartPeripheral();
    g_appEventLoop();
}

// The firmware as the device starts it: the applications, the application core's hooks, then the start.
// A unit's programmable logic holds the installed core, whose version word the firmware reports (the
// simulator window has no logic and reads 0): without it the computer would offer a core upgrade.
void UnitFirmwareMain() {
    fw::Startup().logicVersion = uint16_t(fw::kInstalledFpgaVersion);
    fw::RegisterApps();
    fw::InstallAppHooks();
    g_appEventLoop = fw::Kernel().hooks.runEventLoop;
    fw::Kernel().hooks.runEventLoop = UnitEventLoop;
    fw::FirmwareMain();
}

}  // namespace

std::string UnitControlName(int index) { return "ostro-unit-" + std::to_string(index); }

void ForceFirmwareEnd(uint32_t graceMs) {
    const std::string late = "the firmware did not end within " + std::to_string(graceMs / 1000) + " s";
    std::string error;
    // Without disks (stuck before they were made) a save would replace the archive with an empty one.
    if ((fw::RamDisk() || fw::FlashDisk()) && fw::SaveFileSysArchive(&error))
        fw::Host().ReportFailure(late + ": the unit's disks were saved as they stood");
    else
        fw::Host().ReportFailure(late + " and the unit's disks were not saved" + (error.empty() ? "" : ": " + error));
    fw::EndFirmwareThread();
}

const char* UnitUsage() {
    return "usage: ostro-unit [--folder DIR] [--index N] [--data DIR] [--scenario FILE]\n"
           "  --folder DIR     the USB link folder (default: $ZARVO_USBLINK_DIR)\n"
           "  --index N        the link index the unit is served at, 0..8 (default 0)\n"
           "  --data DIR       where the unit keeps its disks and information memory\n"
           "                   (default: $XDG_DATA_HOME/zarvo/ostro-unit-N, else\n"
           "                   ~/.local/share/zarvo/ostro-unit-N, N the index)\n"
           "  --scenario FILE  what is plugged into the unit's USB host, one line a device:\n"
           "                     usb storage <image> [sector size]\n"
           "                     usb printer <output> [device id]\n"
           "                     usb gps <nmea file>\n"
           "                     usb spectrometer <product> [c0 c1 c2 c3]\n"
           "                     usb hub <ports>\n"
           "                     usb keyboard <8-byte report in hex>...\n"
           "                     usb mouse <3-byte report in hex>...\n"
           "                     usb unit            (another datalogger unit)\n"
           "                   a device line ending in port=<n> goes on port n of the hub\n"
           "                   wayvin-ostro takes a device plugged straight in once Esc is held and\n"
           "                   8, 7 pressed; behind the hub the unit uses it itself (Mirror shows it)\n"
           "  --help           this text\n"
           "While it runs its control socket takes \"status\", \"quit\" and \"key <n>\".\n";
}

bool ParseUnitArguments(int argc, char** argv, UnitOptions* options, std::string* error) {
    if (const char* folder = std::getenv(platform::devices::kUsbLinkDirVariable)) options->folder = folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            return true;
        }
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

std::filesystem::path DefaultUnitDataFolder(int index) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".local" / "share";
    if (base.empty()) return {};
    return base / "zarvo" / ("ostro-unit-" + std::to_string(index));
}

int RunUnit(const UnitOptions& given, std::atomic<bool>& stop, std::string* error) {
    UnitOptions options = given;
    if (options.dataFolder.empty()) {
        // A folder of the user's own, not the working folder (which others may be able to write).
        options.dataFolder = DefaultUnitDataFolder(options.index);
        if (options.dataFolder.empty()) {
            *error = "no data folder: give --data or set HOME";
            return 1;
        }
        if (const platform::Result made = platform::CreateDirectories(options.dataFolder); !made.ok()) {
            *error = made.message();
            return 1;
        }
        std::filesystem::permissions(options.dataFolder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    UnitScenario scenario;
    if (!options.scenario.empty() && !scenario.Run(options.scenario, error)) return 1;
    g_unitScenario = &scenario;
    CoprocessorMemory memory(true);
    fw::SetUsbCoprocessorPort(&memory);
    fw::SetUsbTransport(&scenario);
    auto device = std::make_shared<UnitDevice>(memory);
    BoardModel board(options.dataFolder);
    if (!board.LoadError().empty())
        std::fprintf(stderr, "ostro-unit: The information memory starts blank: %s.\n", board.LoadError().c_str());
    int code = 0;
    {
        UnitHost host(*device, stop);
        host.SetBoardModel(&board);
        host.SetFileFolder(options.dataFolder);
        fw::UsbController::InstallHooks();
        g_unitReady = false;
        g_unitDevice = device.get();
        host.Start(UnitFirmwareMain);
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
                       !server.Plug(options.index, std::make_shared<UnitSlot>(device, board, options.dataFolder),
                                    error)) {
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
        // The unit powers down as its power key would end it at once: a changed experiment is saved.
        fw::Kernel().events.Post(fw::kEventPowerDown, fw::kPowerDownImmediate, 0);
        device->LinkGone();  // wakes the idle wait
        if (host.WaitForEnd(10000) == FirmwareThread::kStillActive) {
            // A firmware that does not even wait any more can neither be ended nor saved, nor its thread
            // joined: the user is told and the program leaves at once.
            std::fprintf(stderr, "ostro-unit: the firmware did not end: the unit's disks were not saved\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        fw::UsbController::Sie(0).SetEndpointSink(nullptr);
        if (!board.SaveError().empty())
            host.ReportFailure("The information memory was not saved: " + board.SaveError() + ".");
        // The disks' archive (or the settings) could not be saved: the unit's files are lost unless told.
        if (std::string failures = host.EndFailures(); !failures.empty() && code == 0) {
            *error = failures;
            code = 1;
        }
    }
    g_unitScenario = nullptr;
    g_unitDevice = nullptr;
    fw::SetUsbTransport(nullptr);
    fw::SetUsbCoprocessorPort(nullptr);
    return code;
}

}  // namespace ostro
