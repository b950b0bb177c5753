// The setup window's place in the program: its document template and the main frame's answers to it.
#pragma once
#include "platform/gui/docview.h"
#include "platform/gui/winapp.h"

// Adds the setup window's template (131) and lets the setup window reach the main frame.
void InstallSetupWindow(platform::gui::WinApp& app, const platform::modules::Module* language);
// Lets the data model open the setup window's dialogs (the interface and sensor choosers) unless another
// set of tool window dialogs was given.
class DataManager;
void InstallSetupDialogs(DataManager& dm);
// Passes the run state to the setup view (nothing when the view is not the setup window's).
void SetSetupWindowRunState(platform::gui::View* view, int runState);
