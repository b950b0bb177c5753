// Scripted answers to the data model's message boxes and progress display: the test queues the answers,
// the object records what was asked. Install it with SetUiServices (the process context forgets it
// when the test ends).
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "base/WString.h"
#include "datamodel/manager/UiServices.h"

namespace testsupport {

// Answers messages from a script (1 when the script is empty) and records what was asked.
class ScriptedUi : public UiServices {
public:
    struct Shown {
        unsigned id;  // 0 for a text message
        int kind;
        WString text;      // the text as it would be shown
        bool box = false;  // asked with options: a box the user answers, not the help window
    };
    std::vector<Shown> shown;
    std::deque<int> answers;
    std::deque<int> progressAnswers;  // StepProgress results (0 when empty)
    std::vector<int> progressPositions;
    int depth = 0;
    std::function<void()> onMessage;  // runs inside the "modal loop" of every message
    // An answer that presses Esc: the program's message box answers the caller's Cancel button where it
    // named one, else button 2.
    static constexpr int kEsc = -27;

    int asking = 0;  // messages in their "modal loop" (onMessage running)

    int Next(const MessageOptions* options = nullptr) {
        if (onMessage) {
            ++asking;
            onMessage();
            --asking;
        }
        if (answers.empty()) return 1;
        int a = answers.front();
        answers.pop_front();
        if (a == kEsc) {
            const int cancel = options ? options->cancelButton : 0;
            a = cancel >= 1 && cancel <= 3 ? cancel : 2;
        }
        return a;
    }
    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void*) override {
        shown.push_back({0, kind, text, options != nullptr});
        int a = Next(options);
        if (options) options->answer = a;
        return a;
    }
    int ShowMessageById(unsigned id, int kind, MessageOptions* options, const void*) override {
        WString text;  // loaded as the program's message box does, so a missing text is reported
        text.LoadString(id);
        shown.push_back({id, kind, text, options != nullptr});
        int a = Next(options);
        if (options) options->answer = a;
        return a;
    }
    bool AskSaveChanges(const WString&) override { return Next() == 1; }
    bool IsAsking() const override { return asking > 0; }
    int ShowHelp(const WString&, int) override { return 0; }
    int HideHelpWindow() override { return 0; }
    int BeginProgress(const WString&, int, int, int* d) override {
        if (d) *d = depth;
        ++depth;
        return 0;
    }
    int StepProgress(int position, int) override {
        progressPositions.push_back(position);
        if (progressAnswers.empty()) return 0;
        int a = progressAnswers.front();
        progressAnswers.pop_front();
        return a;
    }
    int EndProgress() override {
        if (depth > 0) --depth;
        return 0;
    }
    bool WasShown(unsigned id) const {
        return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.id == id; });
    }
};

}  // namespace testsupport
