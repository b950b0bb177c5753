// Judging a dialog's typed numbers as wholes: the reader, the fields' notices and the refusal.
#include "platform/gui/numberfield.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "platform/gui/commondlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/formnumbers.h"
#include "platform/locale.h"

namespace platform::gui {

namespace {
// Shared by NumberFields and FormNumberFields, since both refuse through RefuseIn. It only grows,
// so a caller compares two readings.
int refusedNumbers = 0;

bool IsTypedBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsTypedDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
}  // namespace

// Rewrites the text as plain ASCII with a point and leaves the conversion to from_chars, which
// ignores the locale. With a comma as separator, " 1,5e3 " becomes "1.5e3" and reads as 1500.
// `out` is written only on success.
bool ReadTypedNumber(std::u16string_view text, double& out) {
    while (!text.empty() && IsTypedBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsTypedBlank(text.back())) text.remove_suffix(1);
    const std::u16string& sepText = UserLocale().decimalSeparator;
    // Only the separator's first character counts. The point is accepted beside it in every
    // locale.
    const char16_t sep = sepText.empty() ? u'.' : sepText[0];
    // sign? digits [point digits] [e sign? digits], at least one digit before the exponent.
    std::string ascii;
    size_t i = 0;
    auto sign = [&] {
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            // A plus is skipped but not copied, because from_chars takes no leading plus.
            if (text[i] == u'-') ascii += '-';
            ++i;
        }
    };
    auto digits = [&] {
        size_t n = 0;
        for (; i < text.size() && IsTypedDigit(text[i]); ++i, ++n) ascii += char(text[i]);
        return n;
    };
    sign();
    size_t mantissa = digits();
    if (i < text.size() && (text[i] == u'.' || text[i] == sep)) {
        ascii += '.';
        ++i;
        mantissa += digits();
    }
    // ".5" and "5." pass here; a lone "." or "e5" has no digit before the exponent and is refused.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        sign();
        if (digits() == 0) return false;
    }
    // Something is left over, as in "12 cm" or "1 000": the text must be a number as a whole.
    if (i != text.size()) return false;
    double v = 0;
    const char* first = ascii.c_str();
    const char* last = first + ascii.size();
    const auto [end, error] = std::from_chars(first, last, v);
    // A number too small to hold reads as 0; one too large is no number.
    if (error == std::errc::result_out_of_range && end == last) {
        // from_chars reports the same error for too large and too small, so the exponent's sign
        // decides: "1e-400" reads as 0 and "1e400" is refused.
        size_t e = ascii.find('e');
        if (e == std::string::npos || ascii.compare(e + 1, 1, "-") != 0) return false;
        v = 0;
    } else if (error != std::errc() || end != last) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    // Turns a typed "-0" into plain zero, so no minus sign shows up when the value is printed
    // later.
    out = v == 0 ? 0.0 : v;
    return true;
}

// Puts the arguments in for %s in order and turns %% into one percent sign: "%s: 100%%" with
// "Width" gives "Width: 100%". A %s without an argument yields nothing, and surplus arguments are
// dropped. Inserted text is not scanned again, so a name may contain a percent sign.
std::u16string FillTextFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
    std::u16string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            if (next != args.end()) out += *next++;
            ++i;
        } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Whole bounds print without decimals, others with up to six significant digits: 0.25 stays "0.25"
// and 1234567 becomes "1.23457E+06".
std::u16string NumberBoundText(double v, bool whole) {
    char buf[40];
    std::snprintf(buf, sizeof buf, whole ? "%.0f" : "%.6G", v);
    std::u16string t;
    for (const char* p = buf; *p; ++p) t += char16_t(*p);
    return t;
}

// Chooses the wording by which ends of the range are open. From 1 to 100 names both bounds, from 0
// upwards uses `atLeast`, and DBL_MIN upwards uses `positive`. A wording left empty is passed over
// for a later one that fits, with `outOfRange` as the last resort.
std::u16string NumberRangeRefusal(const NumberFieldTexts& texts, std::u16string_view name, double low, double high,
                                  bool whole) {
    // Bounds this large stand for no bound, so DBL_MAX and -DBL_MAX count as open.
    constexpr double kOpenEnd = 1e300;
    const bool lowOpen = low <= -kOpenEnd, highOpen = high >= kOpenEnd;
    const bool positive = low > 0 && low <= DBL_MIN;  // above zero, the smallest step there is
    // Whole fields are left out, since a number such as 2.5 may have been refused for its fraction
    // and "not a number" would be wrong.
    if (lowOpen && highOpen && !whole && !texts.notANumber.empty()) return FillTextFormat(texts.notANumber, {name});
    if (positive && highOpen && !texts.positive.empty()) return FillTextFormat(texts.positive, {name});
    if (highOpen && !lowOpen && !texts.atLeast.empty())
        return FillTextFormat(texts.atLeast, {name, NumberBoundText(low, whole)});
    if (lowOpen && !highOpen && !texts.atMost.empty())
        return FillTextFormat(texts.atMost, {name, NumberBoundText(high, whole)});
    return FillTextFormat(texts.outOfRange, {name, NumberBoundText(low, whole), NumberBoundText(high, whole)});
}

namespace {
// A refusal shown over `host`'s window, the text then chosen whole with the focus for correction.
void RefuseIn(Window* host, uint32_t id, const std::u16string& message, bool& judging) {
    ++refusedNumbers;
    // The message box takes the focus from the field, which can ask for another judgement. While
    // this flag is set JudgeLeft and JudgeAll turn back, so no second message opens over the
    // first.
    judging = true;
    // A form that is a child window has no title of its own to show, so its parent owns the box
    // and lends its title.
    Window* owner = host->GetParent() && (host->GetStyle() & WS_CHILD) ? host->GetParent() : host;
    MessageBox(owner, message, owner->GetText(), MB_OK | MB_ICONEXCLAMATION);
    judging = false;
    if (Window* edit = host->GetDlgItem(id)) {
        edit->SetFocus();
        // From 0 to -1 selects the whole text, so typing replaces it.
        edit->Send(EM_SETSEL, 0, -1);
    }
}

// One field's text read whole and held to its range; refused with the message naming it.
bool ReadFieldIn(Window* host, const NumberField& field, const NumberFieldTexts& texts, const std::u16string& name,
                 double& v, bool& judging) {
    const std::u16string text = GetDlgItemText(host, field.id);
    // A field's own reader takes the place of the general one, for texts that are not plain
    // numbers.
    const bool read = field.read ? field.read(text, v) : ReadTypedNumber(text, v);
    // Both bounds are allowed values. A whole field takes 3 or "3.0" but not 3.5, and v is looked
    // at only after a successful read.
    if (read && v >= field.low && v <= field.high && (!field.whole || v == std::floor(v))) return true;
    RefuseIn(host, field.id, NumberRangeRefusal(texts, name, field.low, field.high, field.whole), judging);
    return false;
}

// The window that holds `w` as a child, up to the first one that is not a child.
Window* TopOf(Window* w) {
    while (w->GetParent() && (w->GetStyle() & WS_CHILD)) w = w->GetParent();
    return w;
}
}  // namespace

int NumberFields::Refused() { return refusedNumbers; }

// An id occurs once: adding it again replaces the entry in its old place, including its name and
// edited flag, so a page can be filled repeatedly without duplicates.
void NumberFields::Add(NumberField field) {
    for (NumberField& f : fields_)
        if (f.id == field.id) {
            f = std::move(field);
            return;
        }
    fields_.push_back(std::move(field));
}

// Only the low field points to its partner, through `below`; JudgeAll compares the pair from that
// side. The addresses of both numbers are kept, so they must outlive the fields.
void NumberFields::AddRange(uint32_t lowId, double& low, uint32_t highId, double& high,
                            const std::function<void()>& taken) {
    Add({.id = lowId, .value = &low, .below = highId, .taken = taken});
    Add({.id = highId, .value = &high, .taken = taken});
}

// The field must have been added before; an unknown id is ignored.
void NumberFields::Name(uint32_t id, std::u16string_view name) {
    for (NumberField& f : fields_)
        if (f.id == id) f.name = std::u16string(name);
}

// The text counts as not typed until the next EN_CHANGE. JudgeAll may still read the field as one
// end of a range whose other end was typed.
void NumberFields::Untouched(uint32_t id) {
    for (NumberField& f : fields_)
        if (f.id == id) f.edited = false;
}

// The pointer leads into fields_, so it holds only until the next Add.
const NumberField* NumberFields::Field(uint32_t id) const {
    for (const NumberField& f : fields_)
        if (f.id == id) return &f;
    return nullptr;
}

// Tries the field's own name, then its label, then the name DataExchange finds. A label "&Width: "
// gives "Width": the ampersand marking the access key and the trailing colon and blanks go.
std::u16string NumberFields::FieldName(const NumberField& field) const {
    if (!field.name.empty()) return field.name;
    std::u16string t;
    if (const Window* label = dialog_ ? dialog_->LabelOf(dialog_->Item(field.id)) : nullptr) {
        for (char16_t c : label->GetText())
            if (c != u'&') t += c;
        while (!t.empty() && (t.back() == u':' || t.back() == u' ')) t.pop_back();
    }
    return t.empty() ? DataExchange(dialog_, false).FieldName(field.id) : t;
}

void NumberFields::Notice(uint32_t id, uint32_t code) {
    // Changes made while the program itself fills the fields are not typing.
    if (filling_) return;
    for (NumberField& f : fields_)
        if (f.id == id && code == EN_CHANGE) f.edited = true;
    // Posted instead of judged here, so that the focus has arrived at its new place when JudgeLeft
    // looks for it.
    if (code == EN_KILLFOCUS && Field(id) && dialog_) dialog_->Post(WM_JUDGE_NUMBER_FIELD, id);
}

void NumberFields::JudgeLeft(uint32_t id) {
    const NumberField* field = Field(id);
    if (!field || !field->edited || judging_ || !dialog_) return;
    Window* focus = Window::GetFocus();
    Window* top = dialog_;
    while (top->GetParent() && (top->GetStyle() & WS_CHILD)) top = top->GetParent();
    // No judgement when the focus is nowhere, is back in the field, has gone to another top window
    // or is on Cancel, since a user giving up should not have to correct a number first.
    if (!focus || focus == dialog_->Item(id) || !top->IsChild(focus) || focus->GetDlgCtrlID() == IDCANCEL) return;
    // The partner is left out because it may be typed next: changing 1 to 5 into 10 to 20 passes
    // through 10 to 5.
    JudgeField(*field, false);
}

// The user cannot correct a disabled or hidden field, so JudgeAll must not refuse one.
bool NumberFields::Reachable(const NumberField& field) const {
    const Window* edit = dialog_ ? dialog_->Item(field.id) : nullptr;
    return edit && edit->IsEnabled() && edit->IsVisible();
}

// Stops at the first refusal, but numbers accepted before it are already stored. While a message
// is open the answer is false.
bool NumberFields::JudgeAll() {
    if (judging_) return false;
    auto typed = [this](const NumberField& f) { return f.edited && Reachable(f); };
    // Each field alone first, then the ranges, so that a message about a range names two good numbers.
    for (const NumberField& f : fields_)
        if (typed(f) && !JudgeField(f, false)) return false;
    for (const NumberField& f : fields_) {
        const NumberField* partner = f.below ? Field(f.below) : nullptr;
        // Typing in either end is enough to compare the pair. The low field is read and stored
        // again here, so its `taken` can run a second time.
        if (partner && (typed(f) || typed(*partner)) && Reachable(f) && !JudgeField(f, true)) return false;
    }
    return true;
}

// Judges the field whether or not it was typed in; an unknown id counts as good.
bool NumberFields::Judge(uint32_t id, bool withPartner) {
    const NumberField* field = Field(id);
    return !field || JudgeField(*field, withPartner);
}

// Reads, compares with the partner, stores, then calls `taken`. A refusal at any step leaves the
// stored number as it was.
bool NumberFields::JudgeField(const NumberField& field, bool withPartner) {
    if (!dialog_) return false;
    double v = 0;
    if (!ReadFieldIn(dialog_, field, texts_, FieldName(field), v, judging_)) return false;
    if (const NumberField* partner = withPartner && field.below ? Field(field.below) : nullptr) {
        // The partner's typed text counts before its stored number. If neither exists the limit is
        // DBL_MAX, which lets ordinary numbers pass.
        double high = partner->value ? *partner->value : DBL_MAX;
        const std::u16string partnerText = dialog_->GetDlgItemText(partner->id);
        if (partner->read ? !partner->read(partnerText, high) : !ReadTypedNumber(partnerText, high))
            high = partner->value ? *partner->value : DBL_MAX;
        // Equal ends are refused too: 5 to 5 is no range. The negated form also catches a NaN from
        // a field's own reader.
        if (!(v < high)) {
            Refuse(field, FillTextFormat(texts_.notBelow, {FieldName(field), FieldName(*partner), partnerText}));
            return false;
        }
    }
    // The field may be replaced while `taken` runs (a page filled again): copy what is needed first.
    const std::function<void()> taken = field.taken;
    // Stored before the call, so that `taken` already finds the new number.
    if (field.value) *field.value = v;
    if (taken) taken();
    return true;
}

void NumberFields::Refuse(const NumberField& field, const std::u16string& message) {
    RefuseIn(dialog_, field.id, message, judging_);
}

void FormNumberFields::Add(NumberField field) {
    for (NumberField& f : fields_)
        if (f.id == field.id) {
            f = std::move(field);
            return;
        }
    fields_.push_back(std::move(field));
}

// Changes the number, range and name of a known field and keeps its reader, callback and edited
// flag; Add would replace those as well. An unknown id becomes a new field.
void FormNumberFields::Limit(uint32_t id, double* value, double low, double high, std::u16string name) {
    for (NumberField& f : fields_)
        if (f.id == id) {
            f.value = value;
            f.low = low;
            f.high = high;
            f.name = std::move(name);
            return;
        }
    fields_.push_back({.id = id, .value = value, .low = low, .high = high, .name = std::move(name)});
}

void FormNumberFields::Untouched(uint32_t id) {
    for (NumberField& f : fields_)
        if (f.id == id) f.edited = false;
}

void FormNumberFields::Notice(uint32_t id, uint32_t code) {
    if (filling_) return;
    for (NumberField& f : fields_)
        if (f.id == id) {
            if (code == EN_CHANGE) f.edited = true;
            if (code == EN_KILLFOCUS && form_) form_->Post(WM_JUDGE_NUMBER_FIELD, id);
        }
}

void FormNumberFields::JudgeLeft(uint32_t id) {
    if (judging_ || !form_) return;
    for (const NumberField& f : fields_) {
        if (f.id != id || !f.edited) continue;
        Window* focus = Window::GetFocus();
        if (!focus || focus == form_->GetDlgItem(id) || !TopOf(form_)->IsChild(focus)) return;
        double v = 0;
        // A copy, because `taken` may add or replace fields while this one is still in use.
        const NumberField field = f;
        if (ReadFieldIn(form_, field, texts_, field.name, v, judging_)) {
            if (field.value) *field.value = v;
            if (field.taken) field.taken();
        }
        // Leaving here also keeps the loop from going on over a list that `taken` may have
        // changed.
        return;
    }
}

// Works in two passes: the first only checks and may refuse, the second stores. With a good first
// field and a bad second one, neither is stored.
bool FormNumberFields::JudgeAll() {
    if (judging_ || !form_) return false;
    auto typed = [this](const NumberField& f) {
        const Window* edit = form_->GetDlgItem(f.id);
        // Shown on the form, whether or not the form's window is on screen now.
        return f.edited && edit && edit->IsEnabled() && (edit->GetStyle() & WS_VISIBLE);
    };
    for (const NumberField& f : fields_) {
        double v = 0;
        if (typed(f) && !ReadFieldIn(form_, f, texts_, f.name, v, judging_)) return false;
    }
    // Taken only when all are numbers: the apply action sees all of them or none.
    for (const NumberField& f : fields_) {
        if (!typed(f)) continue;
        double v = 0;
        const std::u16string text = GetDlgItemText(form_, f.id);
        // Read a second time, as the first pass kept no values.
        if (f.read ? f.read(text, v) : ReadTypedNumber(text, v)) {
            if (f.value) *f.value = v;
            if (f.taken) f.taken();
        }
    }
    return true;
}

}  // namespace platform::gui
