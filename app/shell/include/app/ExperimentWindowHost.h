// What the experiment window's trees need of the workbook windows and the tool windows that live above
// the shell: the main frame implements it with its windows, tests with fakes. Every call has a harmless
// default, so a host answers only what it has.
#pragma once
#include <cstdint>

#include "base/WString.h"
#include "platform/gui/imagelist.h"

class Publisher;
class WorkbookPage;

class ExperimentWindowHost {
public:
    virtual ~ExperimentWindowHost() = default;

    // ---- Workbook windows (as the data manager lists them) ----
    // The window's document title.
    virtual WString GetWindowTitle(WorkbookPage*) { return WString(); }
    virtual void SetWindowTitle(WorkbookPage*, const WString&) {}
    // Whether the window is a display window (one display filling it).
    virtual bool IsDisplayWindow(WorkbookPage*) { return false; }
    // The display type index of the first item of the window's current page, -1 when it has none.
    virtual int FirstItemDisplayType(WorkbookPage*) { return -1; }
    // Shows the window's frame and makes it the active workbook child.
    virtual void ActivateWindow(WorkbookPage*) {}
    // Destroys the workbook child frame whose view is the window.
    virtual void CloseWindow(WorkbookPage*) {}
    // The pointer a drag record carries for the window.
    virtual void* DropTargetOf(WorkbookPage* page) { return page; }

    // ---- The display plug-ins' picture lists (null until the data manager made them) ----
    virtual platform::gui::ImageList DisplayImages(bool /*large*/) { return platform::gui::ImageList(); }

    // ---- Tool windows that a double click opens ----
    // The calculator window with the publisher's calculation current.
    virtual void ShowCalculation(Publisher*) {}
    // The curve-fit window with the publisher's fit selected.
    virtual void ShowCurveFit(Publisher*) {}
    // The signal generator's frame (only with a voltage output).
    virtual void ShowSignalGenerator() {}
};

// The process-wide host of the experiment window (not owned; null: none).
void SetExperimentWindowHost(ExperimentWindowHost* host);
ExperimentWindowHost* GetExperimentWindowHost();
