// The folders of the person using the program: where the file choosers of the programs start when the
// person has not chosen a folder before, so that data never lands in whatever folder a program was started
// from (the source checkout, when started by the run command).
#pragma once
#include <string>

namespace platform {

// The documents folder: XDG_DOCUMENTS_DIR from the environment, else the one the user's folder settings
// (user-dirs.dirs in the configuration folder) name, else the home folder ($HOME, else the account's).
// Only an absolute path to an existing folder counts. Empty when none is found.
std::u16string DocumentsFolder();

}  // namespace platform
