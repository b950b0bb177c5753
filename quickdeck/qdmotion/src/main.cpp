// qdmotion: the full-screen program for the motion sensor. One process context, the window system, the
// application with the motion screen.
#include <memory>
#include <vector>

#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/text.h"
#include "qdmotion/QdMotionFrame.h"
#include "quickdeck/shell/QuickdeckApp.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    QuickdeckApp app(u"QdMotion", [] { return std::make_unique<QdMotionFrame>(); });
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToUtf16(argv[i]));
    app.SetArguments(std::move(args));
    return app.InitInstance() ? app.Run() : app.ExitInstance();
}
