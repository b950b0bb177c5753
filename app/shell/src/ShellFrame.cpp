/*
 * Finds the application's main window as a ShellFrame, or null without one.
 */
#include "app/ShellFrame.h"

#include "platform/gui/frame.h"
#include "platform/gui/winapp.h"

ShellFrame* GetShellFrame() {
    platform::gui::WinApp* app = platform::gui::WinApp::Get();
    return app ? dynamic_cast<ShellFrame*>(app->MainWnd()) : nullptr;
}
