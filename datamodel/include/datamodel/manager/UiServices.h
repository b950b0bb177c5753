// The user-facing services the data model calls: the program's message box, the help window, the
// progress display and help topics. The concrete object belongs to the application (it needs windows);
// the data model only sees this shape, so it runs and is tested without any window.
#pragma once
#include <cstdint>
#include <functional>

class WString;

// The kind of a message: its picture and whether the user may switch it off.
enum MessageKind : int {
    kMessagePlain = 0,
    kMessageTip = 1,
    kMessageWarning = 2,
    kMessageError = 3,
    kMessageQuestion = 4,
    kMessageStatus = 5,
    kMessageAlways = 6,
};

// Button texts, detail text and preset answer of a message box. Callers clear the whole record and
// then fill it; the answer comes back in `answer`. Plug-ins fill the same record, so its layout is fixed.
// `answer` is also what a switched-off question answers unasked, and the button Enter presses unless
// `defaultButton` (1-3) names another: a question whose unasked answer discards work may still let Enter
// keep it. `cancelButton` (1-3) is the button Esc and the close box press, button 2 unless it names
// another: a question with a Cancel button among three names it, so that Esc discards nothing.
struct MessageOptions {
    char16_t detail[256];
    char16_t button1[128];
    char16_t button2[128];
    char16_t button3[128];
    int32_t defaultButton;  // 0: the preset answer's button
    int32_t cancelButton;   // 0: button 2
    int32_t reserved[2];
    int32_t answer;
};
static_assert(sizeof(MessageOptions) == (256 + 3 * 128) * 2 + 5 * 4);

class UiServices {
public:
    virtual ~UiServices() = default;

    // The answer of the message (1, 2 or 3 for a button; see the kinds for suppressed messages).
    virtual int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* helpReference) = 0;
    // Loads the text by number. Without a language module it shows nothing and answers 0; a number the
    // module lacks is reported (ReportMissingText) and the message names it: "text <id>".
    virtual int ShowMessageById(unsigned textId, int kind, MessageOptions* options, const void* helpReference) = 0;
    // A yes/no question: true for the first button.
    virtual bool AskSaveChanges(const WString& text) = 0;
    virtual int ShowHelp(const WString& helpFile, int context) = 0;
    virtual int HideHelpWindow() = 0;
    virtual int BeginProgress(const WString& text, int low, int high, int* depth) = 0;
    // 0, or -1 when the user cancelled.
    virtual int StepProgress(int position, int pumpOnly) = 0;
    virtual int EndProgress() = 0;
    // Whether a message of these services is up, awaiting its answer (what comes meanwhile, from a timer
    // inside its loop, asks afterwards: one question at a time).
    virtual bool IsAsking() const { return false; }
    // Work that can wait on a device (a box's connection, its firmware update): the program's windows go
    // on repainting and showing its messages while it runs, and take no input. Without windows it runs
    // at once.
    virtual void RunBeside(const std::function<void()>& work) { work(); }
};

// The program's object, held by the process context (null until the main window made it).
UiServices* GetUiServices();
void SetUiServices(UiServices* services);
