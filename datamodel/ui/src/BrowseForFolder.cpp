// The folder chooser of the preferences and the user-folder command.
#include "datamodel/BrowseForFolder.h"

#include "base/WString.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/frame.h"
#include "platform/gui/winapp.h"

bool BrowseForFolder(WString& path, const WString& title) {
    namespace gui = platform::gui;
    gui::FolderDialogRequest request;
    gui::WinApp* app = gui::WinApp::Get();
    request.owner = app ? app->MainWnd() : nullptr;
    request.title = title.ToU16();
    // Trailing separators are removed, but one character stays, so a lone "/" survives.
    std::u16string start = path.ToU16();
    while (start.size() > 1 && (start.back() == u'/' || start.back() == u'\\')) start.pop_back();
    request.startFolder = start;
    std::u16string folder;
    // Cancelling, an empty result or more than 260 characters returns false and leaves the
    // caller's path unchanged.
    if (!gui::BrowseForFolder(request, &folder) || folder.empty() || folder.size() > 260) return false;
    path = WString(std::u16string_view(folder));
    return true;
}
