// The simulator's application object.
#include "ostro/SimulatorApp.h"

#include <filesystem>
#include <system_error>

#include "ostro/SimulatorDlg.h"
#include "platform/ipc/bus.h"
#include "platform/module.h"

namespace ostro {

namespace {
// If the message can't be registered (id 0), nothing is sent and the program goes on.
void BroadcastStatus(uint64_t status) {
    if (uint32_t id = platform::ipc::RegisterMessage(platform::ipc::kVeltrixStatusMessage))
        platform::ipc::Broadcast(id, status, 0);
}
}  // namespace

CSimulatorApp::CSimulatorApp(const platform::modules::Module* module, std::function<void()> firmwareMain)
    : WinApp(u"Wayvin Ostro"), firmwareMain_(std::move(firmwareMain)) {
    SetResourceModule(module);
}

bool CSimulatorApp::InitInstance() {
    BroadcastStatus(1);
    {
        // The inner scope destroys the window, whose destructor waits for the firmware thread,
        // before the status goes to 0.
        CSimulatorDlg dlg(ResourceModule(), firmwareMain_);
        // The disks' archive lives in the folder the simulator was started in.
        std::error_code ec;
        // Set before DoModal, since the firmware thread starts as the dialog initialises. With
        // `ec` a failed lookup gives an empty path instead of throwing.
        dlg.SetFileFolder(std::filesystem::current_path(ec));
        dlg.DoModal();
    }
    BroadcastStatus(0);
    return false;
}

std::filesystem::path LanguageModulePath() {
    // The first parent is the program's folder, the second the tree's root: /stage/bin/program
    // leads to /stage/lang/enu.
    const std::filesystem::path program = platform::modules::ModulePath(platform::modules::ProgramModule());
    return program.parent_path().parent_path() / "lang" / "enu" / "WayvinOstro_enu.so";
}

}  // namespace ostro
