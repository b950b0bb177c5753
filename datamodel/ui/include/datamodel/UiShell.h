// What the UI services need of the application's main window (its MDI frame, the help window's frame
// and document template, the experiment bar, the help viewer). The application implements it and
// hands it to UiServicesImpl; without one there is no main window, so no help window either.
#pragma once
#include <cstdint>

#include "base/WString.h"
#include "platform/geometry.h"

namespace platform::gui {
class Window;
}

// MDI messages sent to the MDI client window (WM_MDIACTIVATE, WM_MDIRESTORE).
inline constexpr uint32_t kMdiActivateMessage = 0x0222;
inline constexpr uint32_t kMdiRestoreMessage = 0x0223;
// Help viewer commands (HELP_CONTEXT, HELP_CONTENTS).
inline constexpr uint32_t kHelpContext = 1;
inline constexpr uint32_t kHelpContents = 3;

// The help window's MDI child frame (its view does the drawing).
class HelpWindowFrameBase {
public:
    virtual ~HelpWindowFrameBase() = default;
    virtual platform::gui::Window* GetFrameWindow() = 0;
    // Hands the message to the view: picture, text, kind, value and help reference (256 bytes or null).
    virtual void ShowText(int picture, const WString& text, int kind, int value, const void* helpReference) = 0;
    // Prepares the view once, right after the window was made.
    virtual void InitializeView() = 0;
    // The frame's outer size that shows the whole text at its own width (at least its starting size);
    // the empty size when it has no wish.
    virtual platform::Size WantedSize() { return {}; }
};

class UiShell {
public:
    virtual ~UiShell() = default;
    // The main window, null when there is none yet.
    virtual platform::gui::Window* GetMainWindow() = 0;
    // Whether the main window is the program's MDI main frame.
    virtual bool IsMdiMainFrame() = 0;
    // The first MDI child, in the frame's order, that is the help window's frame; null when none.
    virtual HelpWindowFrameBase* FindHelpFrame() = 0;
    virtual bool IsActiveChildMaximized() = 0;
    virtual platform::gui::Window* GetMdiClient() = 0;
    // The document template named "Help" opens a new document without showing it, titled `title`.
    virtual void OpenHelpDocument(const WString& title) = 0;
    // Client height of the main window's experiment bar (0 without one).
    virtual int ExperimentBarHeight() = 0;
    // The help viewer for the main window: a help file, a command (kHelpContext, kHelpContents) and its
    // data. True when the viewer took it.
    virtual bool WinHelp(const WString& helpFile, uint32_t command, uintptr_t data) = 0;
};

// Opens a help topic: help folder + file name for the main window's help viewer. False, doing
// nothing, when no help folder is set, the user interface is French (its help is not shipped) or
// there is no shell; false after telling the user (in the help window) when the viewer shows nothing.
bool ShowHelpTopic(UiShell* shell, const WString& helpFile, uint32_t command, uintptr_t data);

// The help context number at the start of a help reference (a 256-byte block starting with a wide
// decimal text); 0 when there is none.
int HelpContextOf(const void* helpReference);
inline constexpr int kHelpReferenceBytes = 256;
