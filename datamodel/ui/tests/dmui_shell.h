// A stand-in for the application's main window: an MDI frame with a client window that records the MDI
// messages, a help window frame made on demand, the experiment bar and the help viewer.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "datamodel/UiShell.h"
#include "platform/gui/window.h"

namespace dmui_test {

// Gives the window-side services a shell made of real windows that records what they ask for, so
// that tests can read the calls back. The help frame is missing until OpenHelpDocument creates it
// as a child of the client window; from then on FindHelpFrame returns it and texts shown in it
// collect in its list. The public fields also let a test choose answers, such as a maximized child
// or a help viewer that fails.
struct ShownText {
    int picture;
    std::string text;
    int kind;
    int value;
    bool withReference;
};

class FakeFrame : public HelpWindowFrameBase {
public:
    explicit FakeFrame(platform::gui::Window* parent) {
        platform::gui::CreateParams cp;
        cp.style = platform::gui::WS_CHILD;
        cp.parent = parent;
        cp.rect = {10, 10, 310, 90};
        window.Create(cp);
    }
    platform::gui::Window* GetFrameWindow() override { return &window; }
    void ShowText(int picture, const WString& text, int kind, int value, const void* ref) override {
        // Notes only whether a reference was given, so nothing here depends on how long the object
        // behind it lives.
        shown.push_back({picture, text.ToUtf8(), kind, value, ref != nullptr});
    }
    void InitializeView() override { ++initialized; }
    platform::Size WantedSize() override { return wanted; }

    platform::gui::Window window;
    platform::Size wanted{};  // none: the window keeps its size
    std::vector<ShownText> shown;
    int initialized = 0;
};

class RecordingWindow : public platform::gui::Window {
public:
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override {
        // Records the message and then passes it on, so the window still handles it as usual. The
        // parameter is cut to 32 bits.
        if (msg == kMdiRestoreMessage || msg == kMdiActivateMessage) mdi.push_back({msg, uint32_t(wParam)});
        return Window::WindowProc(msg, wParam, lParam);
    }
    std::vector<std::pair<uint32_t, uint32_t>> mdi;
};

class FakeShell : public UiShell {
public:
    FakeShell() {
        platform::gui::CreateParams cp;
        cp.style = platform::gui::WS_OVERLAPPEDWINDOW | platform::gui::WS_VISIBLE;
        cp.rect = {0, 0, 800, 600};
        cp.title = u"Veltrix";
        main.Create(cp);
        platform::gui::CreateParams cc;
        cc.style = platform::gui::WS_CHILD | platform::gui::WS_VISIBLE;
        cc.parent = &main;
        // The main window must exist by now, as its client area gives the size of this one.
        cc.rect = main.GetClientRect();
        client.Create(cc);
    }
    platform::gui::Window* GetMainWindow() override { return &main; }
    bool IsMdiMainFrame() override { return true; }
    HelpWindowFrameBase* FindHelpFrame() override { return frame.get(); }
    bool IsActiveChildMaximized() override { return maximized; }
    platform::gui::Window* GetMdiClient() override { return &client; }
    void OpenHelpDocument(const WString& t) override {
        ++opened;
        title = t.ToUtf8();
        // Opening again replaces the frame and destroys the old one, so a pointer from
        // FindHelpFrame is good only until the next call.
        frame = std::make_unique<FakeFrame>(&client);
    }
    int ExperimentBarHeight() override { return 40; }
    bool WinHelp(const WString& file, uint32_t command, uintptr_t data) override {
        help.push_back({file.ToUtf8(), command, data});
        // The call is recorded even when the answer is a failure.
        return helpShown;
    }

    // The order of these three matters: members are destroyed in reverse, so the help frame goes
    // before its parent, the client, and the client before the main window.
    platform::gui::Window main;
    RecordingWindow client;
    std::unique_ptr<FakeFrame> frame;
    bool maximized = false;
    bool helpShown = true;  // what the help viewer answers
    int opened = 0;
    std::string title;
    struct HelpCall {
        std::string file;
        uint32_t command;
        uintptr_t data;
    };
    std::vector<HelpCall> help;
};

}  // namespace dmui_test
