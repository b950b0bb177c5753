// What the setup window asks of the main frame: its own frame, fitting a place into the main window's
// client area, and the signal generator. The main frame is looked up at every call, so nothing dangles
// while the program shuts down.
#include "app/SetupWindowHooks.h"

#include "app/MainFrame.h"
#include "acquisition/ui/SensorIcons.h"
#include "app/ShellUtilities.h"
#include "platform/gui/winapp.h"
#include "datamodel/manager/DataManager.h"
#include "toolwindows/SetupToolDialogs.h"
#include "toolwindows/SetupWindow.h"

namespace {

class MainSetupWindowHost : public SetupWindowHost {
public:
    platform::gui::FrameWnd* GetSetupFrame() override {
        CMainFrame* main = Main();
        return main ? main->ShowSetupWindow(false, false) : nullptr;
    }
    void FitToMainClient(int* x, int* y, int* width, int* height, platform::gui::Window* window) override {
        FitWindowToMainClient(x, y, width, height, window);
    }
    void ShowSignalGenerator() override {
        if (CMainFrame* main = Main()) main->ShowSignalGenerator(true);
    }

private:
    static CMainFrame* Main() {
        platform::gui::WinApp* app = platform::gui::WinApp::Get();
        return app ? dynamic_cast<CMainFrame*>(app->MainWnd()) : nullptr;
    }
};

MainSetupWindowHost mainSetupHost;

}  // namespace

void InstallSetupWindow(platform::gui::WinApp& app, const platform::modules::Module* language) {
    app.AddDocTemplate(MakeSetupWindowTemplate(language));
    SetSetupWindowHost(&mainSetupHost);
    // The data sources hand the setup picture their sensors' icons drawn by the window side.
    acquisition_ui::InstallSensorIconPainter();
}

void SetSetupWindowRunState(platform::gui::View* view, int runState) {
    if (auto* setup = dynamic_cast<SetupWindowView*>(view)) setup->SetRunState(runState);
}

void InstallSetupDialogs(DataManager& dm) {
    if (!dm.GetToolWindows()) dm.SetToolWindows(&GetSetupToolDialogs());
}
