// The part of the option file's host that the UI services answer: the switches of question (kind 4)
// and tip (kind 1) messages. The shell derives from it and adds the tool bar, the experiment window
// and the classic sensor index.
#pragma once
#include "datamodel/files/OptionFile.h"
#include "datamodel/UiServicesImpl.h"

class UiOptionHost : public OptionHost {
public:
    explicit UiOptionHost(UiServicesImpl* ui) : ui_(ui) {}
    bool GetMessageSwitch(int kind) override {
        if (!ui_) return true;
        return kind == kMessageQuestion ? ui_->QuestionsOn() : ui_->TipsOn();
    }
    void SetMessageSwitch(int kind, bool on) override {
        if (!ui_) return;
        if (kind == kMessageQuestion)
            ui_->SetQuestionsOn(on);
        else if (kind == kMessageTip)
            ui_->SetTipsOn(on);
    }

private:
    UiServicesImpl* ui_;
};
