// plindowatch: the tray program that notices plugged interfaces and sensors and opens what is made for
// them. One process context, the window system, the application object.
#include "platform/context.h"
#include "platform/gui/application.h"
#include "plindowatch/PlindowatchWnd.h"

int main(int argc, char** argv) {
    platform::ProcessContext context;
    platform::gui::Application windows(argc, argv);
    PlindowatchApp app;
    return app.InitInstance() ? app.Run() : app.ExitInstance();
}
