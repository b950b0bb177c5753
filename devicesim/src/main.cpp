// devicesim: serves simulated devices to the suite's programs on the USB link's socket back end and on
// pseudo-terminals.
//   devicesim --dir <folder> [--clock wall|stepped] [--scenario <file>] [--settings <folder>] [--scsi-dir <folder>]
//             [-c <command>]...
//   devicesim --dir <folder> --send <command>     one command to a running devicesim
// The folder is the one $ZARVO_USBLINK_DIR names for the programs (default: that variable); the SCSI
// targets are served in the folder $ZARVO_SCSI_DIR names (default: that variable; none: not served).
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "platform/devices/scsi_socket.h"
#include "platform/context.h"
#include "platform/devices/usb_link_server.h"
#include "platform/registry.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fprintf(stderr,
                 "usage: devicesim --dir <folder> [--clock wall|stepped] [--scenario <file>] [--settings <folder>] "
                 "[--scsi-dir <folder>] [-c <command>]...\n"
                 "       devicesim --dir <folder> --send <command>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ProcessContext context;  // the program's state ends with main
    std::string folder, scenario, send, scsiFolder, clock = "wall";
    if (const char* scsiEnv = std::getenv(platform::devices::kScsiDirVariable)) scsiFolder = scsiEnv;
    std::vector<std::string> commands;
    const char* env = std::getenv(platform::devices::kUsbLinkDirVariable);
    if (env) folder = env;
    bool haveSend = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string value;
        if (a == "--dir" && next(&folder)) continue;
        if (a == "--clock" && next(&clock)) continue;
        if (a == "--scsi-dir" && next(&scsiFolder)) continue;
        if (a == "--scenario" && next(&scenario)) continue;
        if (a == "--send" && next(&send)) {
            haveSend = true;
            continue;
        }
        if (a == "--settings" && next(&value)) {
            platform::registry::SetStoreFolder(value);
            continue;
        }
        if (a == "-c" && next(&value)) {
            commands.push_back(value);
            continue;
        }
        return Usage();
    }
    if (folder.empty() || (clock != "wall" && clock != "stepped")) return Usage();

    if (haveSend) {
        std::string answer;
        bool ok = platform::devices::UsbLinkServer::SendControl(folder, send, &answer);
        std::printf("%s\n", answer.c_str());
        return ok ? 0 : 1;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    platform::devices::UsbLinkServer server;
    std::string error;
    if (!server.Open(folder, &error)) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return 1;
    }
    const bool stepped = clock == "stepped";
    devicesim::Simulator sim(&server, stepped);
    if (!scenario.empty() && !sim.RunScenario(scenario, &error)) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& c : commands) {
        if (!sim.Execute(c, &error)) {
            std::fprintf(stderr, "devicesim: -c \"%s\": %s\n", c.c_str(), error.c_str());
            return 2;
        }
    }
    platform::devices::ScsiSocketServer scsi;
    if (!scsiFolder.empty() && !scsi.Open(scsiFolder, &sim.ScsiTargets(), &error)) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    auto control = [&](std::string_view command, bool* ok) {
        std::string answer;
        *ok = sim.Execute(command, &answer);
        return answer;
    };
    while (!g_stop && !sim.QuitRequested()) {
        // Wall time: wake every millisecond, so streams flow and held reads are answered as samples fall
        // due, and sooner when a serial byte falls due (a box's answer reaches a waiting read at once).
        std::vector<int> watch = sim.PtyFds();
        for (int fd : scsi.Fds()) watch.push_back(fd);
        int64_t waitUs = stepped ? 20000 : 1000;
        if (!stepped) {
            const auto nowUs =
                uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                             .count());
            const uint64_t next = sim.NextEventUs();
            if (next != UINT64_MAX) waitUs = next <= nowUs ? 0 : int64_t(std::min<uint64_t>(next - nowUs, 1000));
        }
        server.RunOnceUs(waitUs, control, watch);
        scsi.Refresh();
        scsi.Serve();
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        sim.SetWallTime(uint64_t(us.count()));
        sim.ServePtys();
        sim.ServeEjects();
    }
    return 0;
}
