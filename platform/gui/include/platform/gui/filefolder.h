// The folder a file dialog opens in when its caller names none: the folder of the file chosen last in any
// file dialog of the program (an export, then an import, open where the person just was), at first the
// program's folder for its files (SetDefaultPrintFolder), else the person's documents folder (never the
// folder the program was started from). A caller that names a folder (the experiment dialogs' directory
// preferences) keeps it.
#pragma once
#include <string>

namespace platform::gui {

std::u16string FileDialogStartFolder();
// Remembers the folder of a file chosen in a file dialog.
void NoteFileDialogChoice(const std::u16string& path);

}  // namespace platform::gui
