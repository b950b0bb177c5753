// The log retrieval question of the plug-and-play data source.
#include "acquisition/ui/LogRetrievalDialog.h"

#include "acquisition/sources/InterfaceManager.h"
#include "base/LanguageResources.h"
#include "platform/gui/dialog.h"

namespace acquisition_ui {

namespace gui = platform::gui;

namespace {

// Puts one modal question with two check boxes and turns the answer into three bytes in the
// caller's buffer. The dialog holds only a pointer to that buffer, so it must stay valid until
// DoModal returns.
constexpr uint32_t kLogRetrievalTemplate = 208;

}  // namespace

LogRetrievalDialog::LogRetrievalDialog(uint8_t* options)
    : Dialog(LanguageResources::Instance().GetLanguageModule(), kLogRetrievalTemplate), options_(options) {}

bool LogRetrievalDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    CheckDlgButton(kEraseBox, gui::BST_CHECKED);
    CheckDlgButton(kMergeBox, gui::BST_CHECKED);
    return true;
}

void LogRetrievalDialog::OnOK() {
    options_[0] = 1;
    // The bytes run opposite to the box numbers: 207 fills byte 1 and 205 fills byte 2, so with
    // just 205 checked the result is 1, 0, 1.
    options_[1] = IsDlgButtonChecked(kMergeBox) == gui::BST_CHECKED ? 1 : 0;
    options_[2] = IsDlgButtonChecked(kEraseBox) == gui::BST_CHECKED ? 1 : 0;
    EndDialog(gui::IDOK);
}

bool AskLogRetrieval(uint8_t options[3]) {
    LogRetrievalDialog dialog(options);
    return dialog.DoModal(nullptr) == gui::IDOK;
}

void InstallLogRetrievalDialog() { SetLogRetrievalAsker(AskLogRetrieval); }

}  // namespace acquisition_ui
