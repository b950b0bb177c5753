// ostro-unit: the datalogger's firmware as a unit on the computer's simulated USB link.
#include <csignal>
#include <cstdio>

#include "ostro/unit_program.h"
#include "platform/context.h"

namespace {
// Set by the signal handler, and by RunUnit itself on "quit" or a failed start; RunUnit's loops
// and the host's idle waits poll it.
std::atomic<bool> g_stop{false};
extern "C" void OnSignal(int) { g_stop = true; }
}  // namespace

int main(int argc, char** argv) {
    platform::ProcessContext context;
    ostro::UnitOptions options;
    std::string error;
    // Bad arguments end with status 2, which keeps them apart from RunUnit's failures, which end
    // with 1.
    if (!ostro::ParseUnitArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "ostro-unit: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ostro::UnitUsage(), stdout);
        return 0;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const int code = ostro::RunUnit(options, g_stop, &error);
    if (code) std::fprintf(stderr, "ostro-unit: %s\n", error.c_str());
    return code;
}
