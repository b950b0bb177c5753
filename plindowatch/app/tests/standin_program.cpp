// A stand-in for a program of the family that Plindowatch finds, raises and starts: it answers the
// application-id query with the id its name stands for ("veltrix" 0x3FA60001, "qdtemperature" 0x3FA70088,
// "quickdeck" 0x3FA7FFFF),
// takes open requests when it stands for Veltrix, and writes what happened to <name>.log in the folder
// $PLINDOWATCH_STANDIN_LOG names: "start" with its arguments, "front", "open <file>". It ends after
// 60 s or when told to by the kill message with its id.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>

#include "platform/ipc/bus.h"
#include "platform/ipc/execute.h"
#include "platform/text.h"

namespace ipc = platform::ipc;

int main(int argc, char** argv) {
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    const char* folder = std::getenv("PLINDOWATCH_STANDIN_LOG");
    if (!folder) return 2;
    std::ofstream log(std::filesystem::path(folder) / (name + ".log"), std::ios::app);
    auto write = [&](const std::string& line) { log << line << '\n' << std::flush; };
    uint32_t appId = 0x3FA60001;
    if (name == "qdtemperature") appId = 0x3FA70088;
    if (name == "quickdeck") appId = 0x3FA7FFFF;
    std::string started = "start";
    for (int i = 1; i < argc; ++i) started += std::string(" ") + argv[i];
    write(started);

    const uint32_t query = ipc::RegisterMessage(ipc::kQueryAppIdMessage);
    const uint32_t front = ipc::RegisterMessage(ipc::kSetForegroundMessage);
    const uint32_t kill = ipc::RegisterMessage(ipc::kKillAppMessage);
    bool done = false;
    auto bus = ipc::Endpoint::Open([&](const ipc::Message& m) -> int64_t {
        if (m.id == query) return appId;
        if (m.id == front) write("front");
        if (m.id == kill && m.wParam == appId) done = true;
        return 0;
    });
    if (!bus) return 3;
    std::unique_ptr<ipc::ExecuteServer> server;
    if (appId == 0x3FA60001)
        server = ipc::ExecuteServer::Open(u"veltrix", u"system", [&](std::u16string_view command) {
            const auto file = ipc::ParseOpenCommand(command);
            write("open " + (file ? platform::Utf16ToUtf8(*file) : std::string("?")));
            return file.has_value();
        });
    write("ready");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < end) {
        pollfd fds[2] = {{bus->Fd(), POLLIN, 0}, {server ? server->Fd() : -1, POLLIN, 0}};
        poll(fds, server ? 2 : 1, 100);
        bus->Dispatch();
        if (server) server->Dispatch();
    }
    return 0;
}
