// The number fields of a form (a window holding controls that is not a dialog): judged by the same reader
// and in the same words as a dialog's, when the user leaves a field and at the form's own apply action.
// The form passes its control notices to Notice and the posted WM_JUDGE_NUMBER_FIELD to JudgeLeft.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/numberfield.h"

namespace platform::gui {

class FormNumberFields {
public:
    explicit FormNumberFields(Window* form) : form_(form) {}

    void SetTexts(NumberFieldTexts texts) { texts_ = std::move(texts); }
    // Adding an id again replaces its field. A form's fields are named by the caller (`name`).
    void Add(NumberField field);
    // A field's range, name and destination changed (the form's state changed): whether it was typed in
    // stays. Adds the field when it is new.
    void Limit(uint32_t id, double* value, double low, double high, std::u16string name);
    // A field's text was set by the program: not typed.
    void Untouched(uint32_t id);
    // While the form fills its controls, their changes are not the user's typing.
    void SetFilling(bool filling) { filling_ = filling; }
    bool Filling() const { return filling_; }

    // A control's notice: a change marks the field typed in; leaving it posts its judgement to the form.
    void Notice(uint32_t id, uint32_t code);
    // The posted judgement of a field left: not when the user went back to it or left the form's window.
    void JudgeLeft(uint32_t id);
    // Every reachable field the user typed in judged: false at the first refused (message shown, the text
    // chosen whole with the focus). On true each of their numbers has been taken; the others keep theirs.
    bool JudgeAll();

private:
    Window* form_;
    NumberFieldTexts texts_;
    std::vector<NumberField> fields_;
    bool filling_ = false;
    bool judging_ = false;
};

}  // namespace platform::gui
