// The main frame's side of the experiment window's trees: the workbook windows behind the display tree's
// items, the display plug-ins' picture lists and the tool windows that double clicks open.
#pragma once
#include "app/ExperimentWindowHost.h"

class CMainFrame;

// The host for that frame (one per process; the frame clears it as it goes).
ExperimentWindowHost* MainFrameExperimentHost(CMainFrame* frame);
