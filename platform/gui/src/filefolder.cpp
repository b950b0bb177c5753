// Where file dialogs open: the last chosen file's folder, kept in the process context, else the program's
// folder for its files.
#include "platform/gui/filefolder.h"

#include "platform/context.h"
#include "platform/gui/print.h"

namespace platform::gui {
namespace {
const char kLastFolderKey = 0;
struct LastFolder {
    std::u16string folder;
};
LastFolder& Last() { return ProcessContext::Current().State<LastFolder>(&kLastFolderKey); }
}  // namespace

std::u16string FileDialogStartFolder() {
    if (!Last().folder.empty()) return Last().folder;
    return ProgramFileFolder();
}

void NoteFileDialogChoice(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    if (slash == std::u16string::npos || slash == 0) return;
    Last().folder = path.substr(0, slash);
}

}  // namespace platform::gui
