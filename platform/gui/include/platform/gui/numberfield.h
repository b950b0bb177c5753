// The number fields of a dialog: what the user typed is judged as a whole when the user leaves the field,
// changes page or presses OK, never while it is typed. A field's text must be a finite number within the
// field's range; anything else is refused with a message naming the field and its range, and the field
// keeps the typed text, chosen whole, with the focus, for correction. The messages are the caller's texts
// (from its resource module): the window layer holds none of its own.
#pragma once
#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/messages.h"

namespace platform::gui {

class Dialog;
class Window;

// The one reader of typed numbers: the whole text (spaces around it allowed, a point or the locale's
// decimal separator) is a finite number, or the answer is false. No prefix of the text is ever taken:
// "1,5" (where the separator is a point), "1e999", "2..5", "-" and "" are no numbers. -0 reads as 0.
bool ReadTypedNumber(std::u16string_view text, double& out);

// A refusal's words, each a format whose "%s" marks take, in order: the field's name, its low and high
// ends (outOfRange); the field's name (notANumber, for a field with no range; outOfRange when empty);
// the field's name, the other field's name and text (notBelow); for a range open at one end, the field's
// name and its one end (atLeast, atMost) or the name alone (positive: any number above zero). An empty
// one-ended text falls back to outOfRange.
struct NumberFieldTexts {
    std::u16string outOfRange, notANumber, notBelow, atLeast = {}, atMost = {}, positive = {};
};
// The format with each "%s" replaced by the next argument.
std::u16string FillTextFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args);

// A number field: its control, where the number goes, its range (a whole number when `whole`) and,
// for the low end of a range, the field it must stay below (judged on a change of page and at OK).
// `read` reads texts other than plain numbers (times); `taken` runs when a number was taken; `name`
// replaces the label's text in messages.
struct NumberField {
    uint32_t id = 0;
    double* value = nullptr;
    double low = -DBL_MAX, high = DBL_MAX;
    bool whole = false;
    uint32_t below = 0;
    std::function<bool(std::u16string_view, double&)> read = {};
    std::function<void()> taken = {};
    std::u16string name = {};
    bool edited = false;  // typed in since the dialog filled it
};

// Posted by a number field the user left: judged once the focus has settled.
inline constexpr uint32_t WM_JUDGE_NUMBER_FIELD = WM_APP + 0x140;

// The number fields of one dialog (each dialog has one set: Dialog::Numbers()). The dialog feeds it its
// field notices and the posted judgement; UpdateData(true) (OK, leaving a property page) judges them all.
class NumberFields {
public:
    explicit NumberFields(Dialog* dialog) : dialog_(dialog) {}

    void SetTexts(NumberFieldTexts texts) { texts_ = std::move(texts); }
    const NumberFieldTexts& Texts() const { return texts_; }
    // Adding an id again replaces its field; Clear forgets them all (a page filled again).
    void Add(NumberField field);
    void AddRange(uint32_t lowId, double& low, uint32_t highId, double& high, const std::function<void()>& taken = {});
    void Name(uint32_t id, std::u16string_view name);
    void Clear() { fields_.clear(); }
    const NumberField* Field(uint32_t id) const;
    bool Empty() const { return fields_.empty(); }
    // While the dialog fills its controls, their changes are not the user's typing.
    void SetFilling(bool filling) { filling_ = filling; }
    bool Filling() const { return filling_; }
    // A field's text was set by the program: not typed.
    void Untouched(uint32_t id);

    // A control's notice: a change marks the field typed in; leaving it posts its judgement.
    void Notice(uint32_t id, uint32_t code);
    // The posted judgement of a field left: not when the user went back to it, left the dialog or is
    // cancelling it.
    void JudgeLeft(uint32_t id);
    // Every field the user typed in (and can still reach) judged, each alone, then the ranges: false at
    // the first refused (its message shown, the focus on it).
    bool JudgeAll();
    // One field judged now (typed in or not): false when refused.
    bool Judge(uint32_t id, bool withPartner = false);

    // The field's name in messages: its given name, else its label's text without "&" and a closing ":".
    std::u16string FieldName(const NumberField& field) const;
    // How many numbers have been refused in this process (each with a message).
    static int Refused();

private:
    bool JudgeField(const NumberField& field, bool withPartner);
    void Refuse(const NumberField& field, const std::u16string& message);
    bool Reachable(const NumberField& field) const;

    Dialog* dialog_;
    NumberFieldTexts texts_;
    std::vector<NumberField> fields_;
    bool filling_ = false;
    bool judging_ = false;
};

// The words of a range's end in a message: "%.6G", whole numbers without decimals.
std::u16string NumberBoundText(double v, bool whole);

// The one wording of a number refused for its range, as a person reads it: an end at the doubles' limits
// (beyond 1E300 either way, or the smallest positive double as "above zero") is no end to name.
std::u16string NumberRangeRefusal(const NumberFieldTexts& texts, std::u16string_view name, double low, double high,
                                  bool whole);

}  // namespace platform::gui
