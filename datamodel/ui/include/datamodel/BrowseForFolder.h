// The program's folder chooser: the shell's folder dialog owned by the main window, opening at a path.
#pragma once

class WString;

// True when the user chose a folder; its path (at most 260 characters) then replaces `path`, which is
// otherwise unchanged. The dialog opens at `path` without its trailing separator.
bool BrowseForFolder(WString& path, const WString& title);
