// The full-screen programs' application: the language module (none: the program ends), the appearance
// services, the program's screen frame over the whole screen, the document named on the command line,
// and the family bus.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
    // A command line that asks how to use the program ("--help", "-h") or gives an option the program does
    // not know (an argument starting with "-" that names no file): the text to print instead of starting,
    // with *exitCode 0 for the question and 2 for the unknown option. Empty for a command line that starts.
    static std::string UsageAnswer(const std::vector<std::u16string>& args, std::u16string_view program, int* exitCode);

private:
    std::function<std::unique_ptr<QuickdeckFrame>()> makeFrame_;
    std::vector<std::u16string> args_;
    std::unique_ptr<QuickdeckFrame> frame_;
    std::unique_ptr<platform::ipc::Endpoint> bus_;
    uintptr_t busWatch_ = 0;
};

// A full-screen program's main: the usage answered on the terminal, else the window system and the
// application with the program's screen frame.
int QuickdeckMain(int argc, char** argv, std::u16string name,
                  std::function<std::unique_ptr<QuickdeckFrame>()> makeFrame);
