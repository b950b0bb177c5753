// The simulator program's application object: says on the family bus that a datalogger program runs
// (the status message with 1, and 0 at the end), and runs the simulator's window until the firmware ends.
#pragma once
#include <filesystem>
#include <functional>

#include "platform/gui/winapp.h"

namespace platform::modules {
struct Module;
}

namespace ostro {

class CSimulatorApp : public platform::gui::WinApp {
public:
    // `module`: the program's language module (templates, texts, pictures); `firmwareMain`: what the
    // firmware thread runs.
    CSimulatorApp(const platform::modules::Module* module, std::function<void()> firmwareMain);
    // Runs the whole program and answers false, so that the application ends.
    bool InitInstance() override;

private:
    std::function<void()> firmwareMain_;
};

// Where the program finds its language module: the stage tree's lang/enu beside its bin folder.
std::filesystem::path LanguageModulePath();

}  // namespace ostro
