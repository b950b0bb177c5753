// The program's UI services: the message box, the help window, the progress window and help topics.
// The main window makes the one object and installs it with SetUiServices; everything runs on the UI
// thread (a message asked for by work that RunBeside runs is handed to it), and the message box and the
// progress pump dispatch messages (timers fire) while a caller waits.
#pragma once
#include <cstdint>
#include <memory>

#include "base/TaggedFile.h"
#include "base/WString.h"
#include "datamodel/ProgressWnd.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/UiShell.h"
#include "platform/gui/window.h"

// The picture (bitmap number of the language module) of a message kind; 0 for a kind without one.
int MessagePicture(int kind);
inline constexpr int kDefaultPicture = 218;

class UiServicesImpl : public UiServices {
public:
    // The shell may be null (no main window: no help window, no owner for the progress window).
    explicit UiServicesImpl(UiShell* shell = nullptr);
    ~UiServicesImpl() override;

    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* helpReference) override;
    int ShowMessageById(unsigned textId, int kind, MessageOptions* options, const void* helpReference) override;
    bool AskSaveChanges(const WString& text) override;
    int ShowHelp(const WString& helpFile, int context) override;
    int HideHelpWindow() override;
    int BeginProgress(const WString& text, int low, int high, int* depth) override;
    int StepProgress(int position, int pumpOnly) override;
    int EndProgress() override;
    bool IsAsking() const override { return asking_ > 0; }
    void RunBeside(const std::function<void()>& work) override;

    // ---- The help window ----
    // A ShowWindow command (0 hides, 5 shows) or -1 (only find it). The frame, or null.
    HelpWindowFrameBase* ShowHelpWindow(int command);
    // Allows the help window from now on (once, during start-up), then hides it.
    void EnableHelpWindow();
    void ShowInHelpWindow(const WString& text, int kind, int value, const void* helpReference);
    void ShowLastTip();
    void PlaceHelpWindow();

    // ---- The message kinds the user may switch off (kept with layouts and option files) ----
    int Save(TaggedFile* record);
    int Load(TaggedFile* record);
    bool TipsOn() const { return showTips_; }
    bool QuestionsOn() const { return askQuestions_; }
    bool StatusOn() const { return showStatus_; }
    void SetTipsOn(bool on) { showTips_ = on; }
    void SetQuestionsOn(bool on) { askQuestions_ = on; }
    void SetStatusOn(bool on) { showStatus_ = on; }

    // ---- State, for the shell and tests ----
    const WString& LastHelpText() const { return lastHelpText_; }
    int CurrentPicture() const { return currentPicture_; }
    int ProgressDepth() const { return progressDepth_; }
    CProgressWnd* ProgressWindow() const { return progressWnd_.get(); }
    // The process-wide switch that EnableHelpWindow turns on (start-up); off until then.
    static bool HelpWindowAllowed();
    static void SetHelpWindowAllowed(bool on);
    UiShell* Shell() const { return shell_; }

private:
    // ShowMessage's steps; alwaysAsk shows the message even when its kind is switched off.
    int Present(const WString& text, int kind, MessageOptions* options, const void* helpReference, bool alwaysAsk);
    intptr_t RunDialog(const WString& text, int kind, MessageOptions* options, const void* helpReference);
    void HideProgressForMessage();
    void ShowProgressAfterMessage();
    platform::gui::Window* MainWindow() const;

    UiShell* shell_;
    int asking_ = 0;  // messages up, awaiting their answers
    WString lastHelpText_;
    int currentPicture_ = kDefaultPicture;
    bool showTips_ = true;
    bool askQuestions_ = true;
    bool showStatus_ = false;
    bool cursorSaved_ = false;
    platform::gui::Cursor savedCursor_;
    int progressLow_ = 0;
    int progressHigh_ = 0;
    uint32_t progressTick_ = 0;
    WString progressText_;
    std::unique_ptr<CProgressWnd> progressWnd_;
    int progressDepth_ = 0;
};

// Shows an error: before the UI services exist a system message box titled "An Error Has Occured";
// without button in the help window (kind 3); with button in a message box with one OK button.
void ShowError(const WString& text, bool withButton);
