// The full-screen programs' application: the language module (none: the program ends), the appearance
// services, the program's screen frame over the whole screen, the document named on the command line,
// and the family bus.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/winapp.h"

class QuickdeckFrame;
namespace platform::ipc {
class Endpoint;
}

class QuickdeckApp : public platform::gui::WinApp {
public:
    // name: the window's title and the program's name; makeFrame: the program's screen frame.
    QuickdeckApp(std::u16string name, std::function<std::unique_ptr<QuickdeckFrame>()> makeFrame);
    ~QuickdeckApp() override;

    void SetArguments(std::vector<std::u16string> args) { args_ = std::move(args); }
    // The language module (none: false), the appearance, then StartFrame.
    bool InitInstance() override;
    // The screen frame over the whole screen, the family bus, the document of the command line.
    bool StartFrame();
    int ExitInstance() override;
    bool PreTranslateMessage(platform::gui::Msg& msg) override;

    QuickdeckFrame* Frame() const { return frame_.get(); }
    const platform::ipc::Endpoint* Bus() const { return bus_.get(); }

    // The document the command line names: its first argument, surrounding double quotes dropped.
    static std::u16string DocumentArgument(const std::vector<std::u16string>& args);

private:
    std::function<std::unique_ptr<QuickdeckFrame>()> makeFrame_;
    std::vector<std::u16string> args_;
    std::unique_ptr<QuickdeckFrame> frame_;
    std::unique_ptr<platform::ipc::Endpoint> bus_;
    uintptr_t busWatch_ = 0;
};
