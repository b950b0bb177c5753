// veltrix: the program. One process context, the window system, the application object, its loop.
#include <vector>

#include "app/ProgramParts.h"
#include "app/TarvoldApp.h"
#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    CTarvoldApp app;
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToUtf16(argv[i]));
    app.SetArguments(std::move(args));
    ProgramParts parts(app);
    return app.InitInstance() ? app.Run() : app.ExitInstance();
}
