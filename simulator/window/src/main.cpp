// wayvin-ostro: the datalogger simulator. One process context, the window system, the language module,
// the application object that the firmware runs.
#include <cstdio>
#include <string>

#include "fw/apps/register_apps.h"
#include "fw/ui/app.h"
#include "ostro/SimulatorApp.h"
#include "ostro/SimulatorDlg.h"
#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/module.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    ostro::CSimulatorDlg::CloseOnEndSignals();
    std::string error;
    const std::filesystem::path lang = ostro::LanguageModulePath();
    platform::modules::Module* module = platform::modules::LoadModule(lang, &error);
    if (!module) {
        std::fprintf(stderr, "wayvin-ostro: %s\n", error.c_str());
        return 1;
    }
    // The applications register their windows before the firmware's first switch.
    ostro::CSimulatorApp app(module, [] {
        fw::RegisterApps();
        fw::LoggerFirmwareMain();
    });
    const int code = app.InitInstance() ? app.Run() : app.ExitInstance();
    platform::modules::FreeModule(module);
    return code;
}
