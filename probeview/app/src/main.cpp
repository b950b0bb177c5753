// probeview: the installation inspection tool. One process context, the window system, the application.
#include <vector>

#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/text.h"
#include "probeview/ProbeviewApp.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    CProbeviewApp app;
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToUtf16(argv[i]));
    app.SetArguments(std::move(args));
    return app.InitInstance() ? app.Run() : app.ExitInstance();
}
