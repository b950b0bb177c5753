// qdheartrate: the full-screen program for the heart-rate sensor. One process context, the window
// system, the application with the heart-rate screen.
#include <memory>
#include <vector>

#include "platform/context.h"
#include "platform/gui/application.h"
#include "platform/text.h"
#include "qdheartrate/QdHeartRateFrame.h"
#include "quickdeck/shell/QuickdeckApp.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    QuickdeckApp app(u"QdHeartRate", [] { return std::make_unique<QdHeartRateFrame>(); });
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToUtf16(argv[i]));
    app.SetArguments(std::move(args));
    return app.InitInstance() ? app.Run() : app.ExitInstance();
}
