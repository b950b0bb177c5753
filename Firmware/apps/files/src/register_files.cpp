// The Data Files window and its file-tree service screen in the application core.
#include "fw/apps/data_files.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"

namespace fw {

namespace {
GuiWindow* MakeDataFiles() { return new DataFilesApp; }
}  // namespace

void RegisterDataFilesApp() {
    RegisterAppWindow(kAppDataFiles, {.create = MakeDataFiles, .updateFromStick = [](GuiWindow* w) {
                                          auto* files = dynamic_cast<DataFilesApp*>(w);
                                          return files && files->UpdateDatasheetsFromUsb();
                                      }});
    App().chordServices.fileTree = ShowFileTree;
}

}  // namespace fw
