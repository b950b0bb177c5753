// The window tests' common dialogs: file and print dialogs and message boxes answered from a script, what
// was asked kept.
#pragma once
#include <string>
#include <vector>

#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"

namespace simtest {

class ScriptedFileDialogs : public platform::gui::CommonDialogProvider {
public:
    int MessageBox(const platform::gui::MessageBoxRequest& r) override {
        boxes.push_back(r.text);
        return answer;
    }
    bool FileDialog(const platform::gui::FileDialogRequest&, platform::gui::FileDialogResult* result) override {
        result->paths = files;
        return !files.empty();
    }
    bool BrowseForFolder(const platform::gui::FolderDialogRequest&, std::u16string*) override { return false; }
    bool ChooseColor(const platform::gui::ColorDialogRequest&, platform::gui::COLORREF*) override { return false; }
    bool PrintDialog(const platform::gui::PrintDialogRequest&, platform::gui::PrintSetup* setup) override {
        if (printFile.empty()) return false;
        setup->fileName = printFile;
        ++prints;
        return true;
    }

    std::vector<std::u16string> files;  // what the next file dialog chooses (none: cancelled)
    int answer = platform::gui::IDOK;
    std::vector<std::u16string> boxes;
    std::u16string printFile;  // the PDF the print dialog chooses (none: cancelled)
    int prints = 0;            // print dialogs answered
};

}  // namespace simtest
