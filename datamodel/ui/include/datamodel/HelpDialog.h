// The program's message box: a modal dialog from template 194 of the language module that paints the
// picture of the message kind at the top left, the message and below it the explanation (appearance
// font 2, word-wrapped) on the light yellow background, with up to three buttons whose captions the
// caller chooses (answers 1, 2, 3; Esc and the close box answer 2, or the options' Cancel button) and
// control 1170, shown only with a help topic. The dialog's height follows its texts, up to the screen's: the
// lines of a longer message after its first paragraph scroll in a list (control 1171).
#pragma once
#include <cstdint>

#include "base/WString.h"
#include "datamodel/manager/UiServices.h"
#include "platform/gui/dialog.h"

inline constexpr uint32_t kHelpDialogTemplate = 194;
inline constexpr uint32_t kHelpDialogHelpButton = 1170;
inline constexpr uint32_t kHelpDialogMessageList = 1171;

class HelpDialog : public platform::gui::Dialog {
public:
    explicit HelpDialog(platform::gui::Window* parent = nullptr);
    ~HelpDialog() override;

    // Stores the message for the run; answers 0. The options and the topic block are copied.
    int SetMessage(int picture, const WString& text, int kind, const MessageOptions* options, const void* helpTopic);
    // Runs modally: 1, 2 or 3 for a button (Esc: the options' Cancel button, else 2), -1 when the dialog
    // could not be made.
    intptr_t Run();

    bool OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // What it shows, for the shell and tests.
    const WString& Message() const { return message_; }
    WString Explanation() const;
    const WString& ShownMessage() const { return shownMessage_; }
    const platform::Rect& MessageRect() const { return messageRect_; }
    const platform::Rect& ExplanationRect() const { return explanationRect_; }
    int Picture() const { return picture_; }
    const platform::gui::Bitmap& PictureBitmap() const { return bitmap_; }

private:
    void Layout();
    void PaintDialog();

    platform::gui::Window* parent_;
    WString message_;
    // What is painted, wrapped at the text's width: the message, or its first paragraph when the rest is in the
    // list, and the explanation.
    WString shownMessage_;
    WString shownExplanation_;
    platform::gui::Control* list_ = nullptr;
    int kind_ = 0;
    bool haveOptions_ = false;
    MessageOptions options_{};
    bool haveTopic_ = false;
    uint8_t topic_[256] = {};
    platform::Rect messageRect_{};
    platform::Rect explanationRect_{};
    int picture_ = 218;
    platform::gui::Bitmap bitmap_;
};
