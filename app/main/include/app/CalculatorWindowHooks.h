// The calculator and curve-fit windows' place in the program: their document templates, the display
// items' way to them (DisplayToolWindows), the fits' change notices and the calculator command's first
// calculation.
#pragma once
#include "platform/gui/frame.h"
#include "platform/gui/winapp.h"

// Adds the curve-fit (151) and calculator (148) templates and installs the windows for the displays and
// the fits.
void InstallCalculatorWindows(platform::gui::WinApp& app, const platform::modules::Module* language);
// After the calculator command showed the window: a new calculation when there is none.
void CalculatorNewIfNone(platform::gui::FrameWnd* calculatorFrame);
