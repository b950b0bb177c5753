// The program's message box: a modal dialog from template 194 of the language module with the picture
// of the message kind at the left, the text in appearance font 2, the detail text below it, up to three
// buttons (answers 1, 2, 3; Esc answers 2) and a help button (1170) shown only with a help reference.
// The dialog is sized to its texts.
#pragma once
#include <cstdint>

#include "base/WString.h"
#include "datamodel/manager/UiServices.h"
#include "platform/gui/dialog.h"

inline constexpr uint32_t kHelpDialogTemplate = 194;
inline constexpr uint32_t kHelpDialogPicture = 1000;
inline constexpr uint32_t kHelpDialogText = 1001;
inline constexpr uint32_t kHelpDialogDetail = 1002;
inline constexpr uint32_t kHelpDialogHelpButton = 1170;

class HelpDialog : public platform::gui::Dialog {
public:
    explicit HelpDialog(platform::gui::Window* parent = nullptr);
    ~HelpDialog() override;

    // Stores the message for the run; answers 0. The options and reference are copied.
    int SetMessage(int picture, const WString& text, int kind, const MessageOptions* options,
                   const void* helpReference);
    // Runs modally: 1, 2 or 3 for a button (2 also for Esc), -1 when the dialog could not be made.
    intptr_t Run();

    bool OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

private:
    void PlaceControls();

    platform::gui::Window* parent_;
    int picture_ = 218;
    WString text_;
    int kind_ = 0;
    bool haveOptions_ = false;
    MessageOptions options_{};
    bool haveHelp_ = false;
    uint8_t helpReference_[256] = {};
};
