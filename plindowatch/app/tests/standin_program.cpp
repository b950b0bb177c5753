// A stand-in for a program of the family where the test must hear what the staged program cannot tell.
// Named "veltrix", for a Veltrix that must not start at all: it answers the application-id query with
// 0x3FA60001 and writes "start" with its arguments to veltrix.log in the folder $PLINDOWATCH_STANDIN_LOG
// names; it ends after 60 s or on the kill message with its id. With $PLINDOWATCH_STANDIN_STATUS set it
// says on the bus what Veltrix says: the status 1 at its start and 0 at its end. Named "wayvin-ostro", it
// does what the simulator does on the bus: the status 1 at its start and 0 at its end; having no
// application id, it ends on the kill message with id 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>

#include "platform/ipc/bus.h"

namespace ipc = platform::ipc;

int main(int argc, char** argv) {
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    const char* folder = std::getenv("PLINDOWATCH_STANDIN_LOG");
    if (!folder) return 2;
    std::ofstream log(std::filesystem::path(folder) / (name + ".log"), std::ios::app);
    auto write = [&](const std::string& line) { log << line << '\n' << std::flush; };
    const bool simulator = name == "wayvin-ostro";
    const bool saysStatus = simulator || std::getenv("PLINDOWATCH_STANDIN_STATUS") != nullptr;
    const uint32_t appId = simulator ? 0 : 0x3FA60001;
    std::string started = "start";
    for (int i = 1; i < argc; ++i) started += std::string(" ") + argv[i];
    write(started);

    const uint32_t query = ipc::RegisterMessage(ipc::kQueryAppIdMessage);
    const uint32_t kill = ipc::RegisterMessage(ipc::kKillAppMessage);
    const uint32_t status = ipc::RegisterMessage(ipc::kVeltrixStatusMessage);
    bool done = false;
    auto bus = ipc::Endpoint::Open([&](const ipc::Message& m) -> int64_t {
        if (m.id == query && !simulator) return appId;
        if (m.id == kill && m.wParam == appId) done = true;
        return 0;
    });
    if (!bus) return 3;
    if (saysStatus) ipc::Broadcast(status, 1, 0);
    write("ready");
    // Until the test tells it to end; a test that died leaves it to go by itself after ten minutes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done && std::chrono::steady_clock::now() < end) {
        pollfd fd{bus->Fd(), POLLIN, 0};
        poll(&fd, 1, 100);
        bus->Dispatch();
    }
    if (saysStatus) ipc::Broadcast(status, 0, 0);
    write("end");
    return 0;
}
