// Where file dialogs open: the last chosen file's folder, kept in the process context, else the program's
// folder for its files, else the person's documents folder.
#include "platform/gui/filefolder.h"

#include "platform/context.h"
#include "platform/gui/print.h"
#include "platform/userfolders.h"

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
    if (std::u16string folder = ProgramFileFolder(); !folder.empty()) return folder;
    // Never the folder the program was started from (the source checkout, from the run command).
    return DocumentsFolder();
}

void NoteFileDialogChoice(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    if (slash == std::u16string::npos || slash == 0) return;
    Last().folder = path.substr(0, slash);
}

}  // namespace platform::gui
