// What the shell's bars and utilities need of the main frame. The main frame (an MDI frame) implements
// it; the bars are given it at creation, the utilities find it as the application's main window.
#pragma once

namespace platform::gui {
class MDIFrameWnd;
}

class ShellFrame {
public:
    virtual ~ShellFrame() = default;
    // The frame window itself: the bars dock on it, the experiment bar draws its resize line on its
    // overlay context, and its client area bounds the tool windows.
    virtual platform::gui::MDIFrameWnd* GetShellFrameWindow() = 0;
    // Tells the setup window's view the run state; the view is made (hidden) when the setup window does
    // not exist yet. Nothing when no setup window can be made.
    virtual void SetSetupViewRunState(int running) = 0;
    // The experiment window's width in pixels while it is shown, 0 while it is hidden.
    virtual int ShownExperimentWindowWidth() = 0;
};

// The application's main window when it is the main frame, else null.
ShellFrame* GetShellFrame();
