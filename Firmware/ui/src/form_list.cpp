// The property list: rows bound to the caller's variables, their tree, stepping and range checks, and the
// list's drawing, keys and pointer.
#include "fw/ui/form_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"

namespace fw {

namespace {
// Value field style words by row.
constexpr uint16_t kStyleLimited = 155, kStyleChoice = 139, kStyleInteger = 159, kStyleReal = 223, kStyleText = 143;
// Set on a row with choices, this bit gives it field variant 1 instead of the drop-down variant 4.
constexpr uint16_t kOptionPlainChoice = 0x4, kOptionPlusSign = 0x80;
constexpr uint16_t kArrowUp = 1035, kArrowDown = 1036;
constexpr uint16_t kStepperIcon = 1040, kStepperIconRight = 1057, kStepperTimes = 1114, kStepperTimesRight = 1115;
constexpr uint32_t kChoiceTimeoutMs = 15000;

// Cuts toward zero and holds the result inside int32_t before the cast, because converting a
// double outside that range is undefined in C++. So 2.9 gives 2, -2.9 gives -2, 1e12 gives
// 2147483647, and NaN gives 0.
int32_t ToInt(double v) {
    if (!(v == v)) return 0;
    return int32_t(std::clamp(std::trunc(v), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}
bool MirroredRows() { return LanguageId() == kArabicLanguage; }
}  // namespace

// ---- FormItem

FormItem::FormItem(uint16_t i, const char16_t* l, int32_t icon, uint16_t options, uint16_t style)
    : id(i), labelIcon(icon), optionBits(options) {
    label = l ? l : u"";
    // Option 0x40 brings 0x10 with it, and this has to come before the field is made, since
    // MakeField passes these bits on as its style.
    if (optionBits & 0x40) optionBits |= 0x10;
    // A row created without options shows plus signs; as soon as one option is given, the plus bit
    // must be among them.
    plusSign = optionBits == 0 || (optionBits & kOptionPlusSign);
    labelStyle = (style & 0x3) ? style : uint16_t(style | 0x1);
}

// A row owns its children and its field, so deleting a group frees the whole subtree. It does not
// take itself out of its parent's list, so rows in a tree are freed by deleting the root.
FormItem::~FormItem() {
    for (FormItem* c : children) delete c;
    delete control;
}

// Makes the field once; a second bind keeps the first field with its variant and style. Nonzero
// option bits replace the default style entirely rather than being added to it.
void FormItem::MakeField(int16_t variant, uint16_t defaultStyle) {
    if (control) return;
    uint16_t style = optionBits ? optionBits : defaultStyle;
    if (variant == 4) style &= uint16_t(~kFieldEditable);
    control = new TextField({0, 0, 50, 20}, id, variant, u"", style, nullptr);
}

// Takes entries until a null or empty text, the fixed maximum count or, if asked, the first value
// above max. That last stop ends the reading and does not skip: with max 10, values 1, 5, 20, 8
// leave just 1 and 5, so such lists must ascend.
void FormItem::ReadChoices(const FormChoice* list, bool stopAboveMaximum, int32_t max) {
    choices.clear();
    currentChoice = -1;
    for (int i = 0; list && i < kMaxFormChoices && list[i].text && list[i].text[0]; ++i) {
        if (stopAboveMaximum && list[i].value > max) break;
        choices.push_back(list[i]);
    }
}

// The loop runs to the end, so of two entries with the same value the later one wins. Without a
// match currentChoice stays as it was, which is why Refresh sets it to -1 first.
void FormItem::MatchChoice() {
    if (kind != kRowInteger || !target) return;
    const int32_t v = *static_cast<int32_t*>(target);
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == v) currentChoice = int(i);
}

// The pair 0, 0 stands for no limits, so a range of exactly 0 to 0 cannot be asked for.
void FormItem::SetLimits(double lo, double hi) {
    minimum = lo;
    maximum = hi;
    limits = lo != 0 || hi != 0;
}

void FormItem::BindInteger(int32_t* variable, const FormChoice* list, int32_t lo, int32_t hi, int32_t s, bool mult) {
    kind = kRowInteger;
    target = variable;
    SetLimits(lo, hi);
    step = s;
    multiplicative = mult;
    // The choices are read before the field is made, because both its variant and its default
    // style depend on whether there are any. On a later bind this block is skipped; SetChoices is
    // the way to replace the choices then.
    if (!control) {
        ReadChoices(list, false, 0);
        const bool dropDown = !choices.empty() && !(optionBits & kOptionPlainChoice);
        MakeField(dropDown ? 4 : 1, limits ? kStyleLimited : (!choices.empty() ? kStyleChoice : kStyleInteger));
    }
    Refresh(false);
}

// Shared by both real kinds. The kind must match the variable's true type, since Value and
// SetValue cast the untyped pointer by kind alone.
void FormItem::BindReal(uint16_t k, void* variable, const FormNumberFormat& f, double lo, double hi, double s,
                        bool mult) {
    kind = k;
    target = variable;
    format = f;
    SetLimits(lo, hi);
    step = s;
    multiplicative = mult;
    MakeField(1, kStyleReal);
    Refresh(false);
}

void FormItem::BindFloat(float* variable, const FormNumberFormat& f, float lo, float hi, float s, bool mult) {
    BindReal(kRowFloat, variable, f, lo, hi, s, mult);
}

void FormItem::BindDouble(double* variable, const FormNumberFormat& f, double lo, double hi, double s, bool mult) {
    BindReal(kRowDouble, variable, f, lo, hi, s, mult);
}

// The capacity counts char16_t units including the closing zero, as Commit uses it.
void FormItem::BindText(char16_t* buffer, size_t capacity) {
    kind = kRowText;
    target = buffer;
    textCapacity = capacity;
    MakeField(1, kStyleText);
    Refresh(false);
}

// Replaces choices and limits of a row that is already bound. The field keeps the variant it was
// made with, and nothing is drawn here; the caller draws the list.
void FormItem::SetChoices(const FormChoice* list, int32_t lo, int32_t hi) {
    if (kind != kRowInteger) return;
    ReadChoices(list, true, hi);
    SetLimits(lo, hi);
    Refresh(false);
}

// Gives all three number kinds as a double, which holds each int32_t exactly, so the stepping and
// range checks need one version. Text rows, groups and unbound rows read as 0.
double FormItem::Value() const {
    if (!target) return 0;
    switch (kind) {
        case kRowInteger: return *static_cast<const int32_t*>(target);
        case kRowFloat: return *static_cast<const float*>(target);
        case kRowDouble: return *static_cast<const double*>(target);
        default: return 0;
    }
}

// Writes straight into the caller's variable with no range check; the range is kept earlier, by
// Validate for typed text and by ApplyOperator for steps.
void FormItem::SetValue(double v) {
    if (!target) return;
    switch (kind) {
        case kRowInteger: *static_cast<int32_t*>(target) = ToInt(v); break;
        case kRowFloat: *static_cast<float*>(target) = float(v); break;
        case kRowDouble: *static_cast<double*>(target) = v; break;
        default: break;
    }
}

WString FormItem::ValueText(double v) const {
    WString s;
    if (kind == kRowInteger) {
        s.Format(u"%d", ToInt(v));
        // The sign appears just where the range reaches below zero, so that it tells something:
        // with minimum -5 the value 3 gets it, with minimum 0 it does not. Zero never gets it.
        if (plusSign && v > 0 && minimum < 0) {
            WString plus = GetUiText(texts::kTextSymbol566);
            plus += s;
            return plus;
        }
        return s;
    }
    return format.Format(v);
}

// Carries the variable's value to the field, the opposite way from Commit. Call it after changing
// a bound variable, or the field goes on showing the old text.
void FormItem::Refresh(bool redraw) {
    if (!control || !target) return;
    if (kind == kRowText) {
        control->SetText(static_cast<const char16_t*>(target));
    } else if (kind == kRowInteger && !choices.empty()) {
        currentChoice = -1;
        MatchChoice();
        // A value that matches no choice is shown as a plain number, and currentChoice stays -1.
        control->SetText(currentChoice >= 0 ? choices[size_t(currentChoice)].text : ValueText(Value()).c_str());
    } else if (IsNumber()) {
        control->SetText(ValueText(Value()).c_str());
    }
    if (redraw) control->Draw();
}

// Carries the field's text to the variable. Text that is no number leaves the variable alone, and
// the Refresh at the end then puts the old value back in the field.
void FormItem::Commit() {
    if (!control || !target) return;
    if (kind == kRowText) {
        const std::u16string t = control->GetText();
        // One place is kept for the closing zero: a capacity of 8 takes at most 7 characters. A
        // capacity of 0 writes nothing at all, not even the zero.
        const size_t n = textCapacity ? std::min(t.size(), textCapacity - 1) : 0;
        auto* buffer = static_cast<char16_t*>(target);
        std::copy(t.begin(), t.begin() + std::ptrdiff_t(n), buffer);
        if (textCapacity) buffer[n] = 0;
    } else if (IsNumber()) {
        bool bad = false;
        const double v = WString(control->GetText()).ToDouble(&bad);
        if (!bad) SetValue(v);
    }
    // The field is written again from the stored value, so it shows what was kept: 2.9 typed in an
    // integer row comes back as 2.
    Refresh(true);
}

// Both ends of the range are allowed. A failed check shows a message with the text and the two
// limits, so calling this has a visible effect; rows without limits pass unchecked.
bool FormItem::Validate(const char16_t* text) {
    if (!IsNumber() || !limits) return true;
    bool bad = false;
    const double v = WString(text).ToDouble(&bad);
    if (!bad && v >= minimum && v <= maximum) return true;
    const WString lo = ValueText(minimum), hi = ValueText(maximum);
    ShowMessageOkF(GetUiText(texts::kTextIsInvalidTheValid), text ? text : u"", lo.c_str(), hi.c_str());
    return false;
}

// Applies one step and clamps it: 9 plus a step of 2 with maximum 10 gives 10. A row without
// limits has 0 and 0 here and would be forced to 0, so OnChar checks limits before it comes to
// this.
void FormItem::ApplyOperator(char16_t op) {
    double v = Value();
    switch (op) {
        case u'*': v = step * v; break;
        case u'+': v = v + step; break;
        case u'-': v = v - step; break;
        case u'/':
            // A zero step would divide by zero, so the value is left as it is.
            if (step == 0) return;
            v = v / step;
            break;
        default: return;
    }
    // The inner max keeps the clamp valid when maximum lies below minimum, as std::clamp needs
    // ordered bounds; the value then becomes minimum.
    v = std::clamp(v, minimum, std::max(minimum, maximum));
    SetValue(v);
}

// Answers 1 for below, 2 for equal, 3 for above and -1 for a row that is not a number.
// CompareToMinimum uses the same codes, so StepRow steps up on 1 here and down on 3 there.
int FormItem::CompareToMaximum() const {
    if (!IsNumber()) return -1;
    const double v = Value();
    return v < maximum ? 1 : v == maximum ? 2 : 3;
}

int FormItem::CompareToMinimum() const {
    if (!IsNumber()) return -1;
    const double v = Value();
    return v < minimum ? 1 : v == minimum ? 2 : 3;
}

// The child now belongs to this row. The row's kind turns to group, so a row that was bound to a
// number reads as 0 from then on.
void FormItem::AddChild(FormItem* child) {
    kind = kRowGroup;
    child->parent = this;
    children.push_back(child);
}

// Searches depth first, collapsed groups included, and gives the first match when an id occurs
// twice.
FormItem* FormItem::FindById(uint16_t rowId) {
    if (id == rowId) return this;
    for (FormItem* c : children)
        if (FormItem* f = c->FindById(rowId)) return f;
    return nullptr;
}

// Counts this row plus the rows below it that are open to view; a collapsed group counts as 1
// whatever it holds.
int FormItem::GetRowCount() const {
    int n = 1;
    if (expanded)
        for (const FormItem* c : children) n += c->GetRowCount();
    return n;
}

// Goes n rows on in display order, with 0 for this row itself and null past the end. The list
// starts at its hidden root, so its callers add 1 to their row number.
FormItem* FormItem::RowAt(int n) {
    FormItem* at = this;
    for (int i = 0; at && i < n; ++i) at = at->NextInOrder();
    return at;
}

// Gives the next row as displayed: the first child of an open group, otherwise the next sibling of
// the nearest row on the way up that has one. With A holding a1 and a2, followed by B, a2 has no
// sibling left, so the climb reaches A and gives B.
FormItem* FormItem::NextInOrder() {
    if (expanded && !children.empty()) return children.front();
    for (FormItem* at = this; at->parent; at = at->parent) {
        std::vector<FormItem*>& sib = at->parent->children;
        const auto it = std::find(sib.begin(), sib.end(), at);
        if (it != sib.end() && it + 1 != sib.end()) return *(it + 1);
    }
    return nullptr;
}

// The hidden root has depth 1 and top rows have 2, which is why Draw subtracts 2 for the indent.
int FormItem::Depth() const {
    int d = 1;
    for (const FormItem* p = parent; p; p = p->parent) ++d;
    return d;
}

// ---- FormList

FormList::FormList(const GuiRect& r, uint16_t i, const char16_t*, FormObserver* o, GuiCanvas* c)
    : GuiControl(r, i, kKindFormList, c), observer(o), root(new FormItem(0, u"")) {
    focusable = 1;
    SetRect(r);
}

FormList::~FormList() { delete root; }

// Uses the same row pitch as Measure, font height plus 2 plus the gap, so the two must change
// together. Five rows with font height 12 and spacing -1 need 5 * (12 + 2 + 2) = 80 pixels.
int ComputeListHeight(int rows, int spacing) {
    if (spacing == -1) spacing = 2;
    return rows * (ScreenCanvas().GetFontHeight() + spacing + 2);
}

// Puts the column split back in the middle, so a split set otherwise has to be set again after
// this.
void FormList::SetRect(const GuiRect& r) {
    rect = r;
    splitX = int16_t(r.x + r.width / 2);
}

void FormList::SetCanvas(GuiCanvas* c) {
    canvas = c;
    for (FormItem* row = root->NextInOrder(); row; row = row->NextInOrder())
        if (row->control) row->control->SetCanvas(c);
}

// Attaches the canvas and the range check to a row and to the children it has at this moment. Fill
// a group before handing it to AddItem, or rows added to it later go without the check.
void FormList::Register(FormItem* row) {
    if (row->control) {
        row->control->SetCanvas(canvas);
        row->control->AddChangeHandler(&FormList::Validator, this);
    }
    for (FormItem* c : row->children) Register(c);
}

void FormList::AddItem(FormItem* row) {
    root->AddChild(row);
    Register(row);
}

// Frees all rows, so pointers to them held elsewhere are dead afterwards. The observer and the
// listeners stay attached.
void FormList::Clear() {
    delete root;
    root = new FormItem(0, u"");
    firstRow = selectedRow = 0;
}

// Id 0 belongs to the hidden root, so it is refused here instead of handing the root out as a row.
FormItem* FormList::FindItem(uint16_t rowId) { return rowId ? root->FindById(rowId) : nullptr; }

FormItem* FormList::SelectedItem() { return root->RowAt(selectedRow + 1); }

uint16_t FormList::GetSelectedId() {
    FormItem* s = SelectedItem();
    return s ? s->id : 0;
}

// Works out the row geometry afresh from the current font, rectangle and open groups, so methods
// that use these numbers call it first. With height 100, font height 14 and gap 2, rows are 16
// high and 100 / 18 = 5 fit.
void FormList::Measure() {
    rowHeight = uint16_t(ScreenCanvas().GetFontHeight() + 2);
    visibleRows = uint16_t(rect.height / (rowHeight + rowGap));
    rowCount = uint16_t(root->GetRowCount() - 1);
}

void FormList::SelectRow(int row, bool redraw) {
    Measure();
    row = std::clamp(row, 0, std::max(0, rowCount - 1));
    const bool changed = row != selectedRow;
    selectedRow = uint16_t(row);
    // Keep the selection in view.
    if (selectedRow < firstRow) firstRow = selectedRow;
    // When not all rows fit, one place is left out of the count because Draw may give the last one
    // to the arrows. With 9 rows and 5 places, 4 count: selecting row 6 from the top moves
    // firstRow to 6 - 4 + 1 = 3.
    const int shown = std::max<int>(1, rowCount > visibleRows ? visibleRows - 1 : visibleRows);
    if (selectedRow >= firstRow + shown) firstRow = uint16_t(selectedRow - shown + 1);
    if (redraw && changed) Draw();
}

void FormList::SelectItem(FormItem* item, bool redraw) {
    Measure();
    FormItem* at = root->RowAt(firstRow + 1);
    for (int k = 0; at && k < rowCount; ++k, at = at->NextInOrder())
        if (at == item) {
            SelectRow(firstRow + k, redraw);
            return;
        }
}

void FormList::RefreshAll() {
    for (FormItem* row = root->NextInOrder(); row; row = row->NextInOrder()) row->Refresh(false);
}

void FormList::SetItemChoices(uint16_t rowId, const FormChoice* list, int32_t lo, int32_t hi) {
    if (FormItem* row = FindItem(rowId)) row->SetChoices(list, lo, hi);
}

void FormList::AddListener(FormListener callback, void* context) { listeners.push_back({context, callback}); }

// Calls each listener even after one has marked the event handled. Codes are 0 for up at the first
// row, 1 for down at the last, 2 for left and 3 for right. Indexing with the size read each time
// keeps the loop valid if a callback adds a listener.
bool FormList::Tell(int code) {
    FormListEvent e;
    e.code = code;
    for (size_t i = 0; i < listeners.size(); ++i)
        if (listeners[i].callback) listeners[i].callback(listeners[i].context, this, &e);
    return e.handled;
}

void FormList::Changed(FormItem* item) {
    if (observer && item) observer->OnFormItemChanged(item->id);
}

// The field's pressed state is the one mark of an edit in progress; the key, character and pointer
// methods branch on it.
bool FormList::Editing(FormItem* item) const { return item && item->control && item->control->state == kStatePressed; }

// Runs on a field's change and checks it against the selected row, not against the field passed
// in, so the selection must stay on the row being edited.
void FormList::Validator(void* context, TextField*, FieldChange* change) {
    auto* list = static_cast<FormList*>(context);
    FormItem* row = list->SelectedItem();
    if (row && !row->Validate(change->text.c_str())) change->reject = true;
}

void FormList::Draw() {
    if (rect.width <= 0 || rect.height <= 0) return;
    GuiCanvas* cv = DrawingCanvas();
    if (!cv) return;
    GuiCanvas& c = *cv;
    Measure();
    int shown = visibleRows;
    const int pitch = rowHeight + rowGap;
    const bool arabic = MirroredRows();
    if (rowCount > visibleRows && shown > 0) {
        int bandTop = rect.y + (shown - 1) * pitch + rowHeight - 1;
        // A band too thin for the arrows takes the last row's place. With height 92, rows of 16
        // and gap 2, five rows leave 94 - 87 = 7 pixels, less than the 8 needed, so four rows are
        // shown and the band becomes 25 high.
        if (rect.y + rect.height + 2 - bandTop < 10 - rowGap && shown > 1) {
            --shown;
            bandTop = rect.y + (shown - 1) * pitch + rowHeight - 1;
        }
        const int16_t bandHeight = int16_t(rect.y + rect.height + 2 - bandTop);
        const int16_t cell = int16_t(rect.width / 4);
        const int16_t xs[2] = {int16_t(rect.width / 2), int16_t(3 * rect.width / 4)};
        c.SetBackColor(0);
        for (int k = 0; k < 2; ++k) {
            const GuiRect r{xs[k], int16_t(bandTop), cell, bandHeight};
            c.EraseRect(r);
            const bool more = k == 0 ? firstRow > 0 : firstRow + shown < rowCount;
            if (more)
                c.DrawBitmap(k == 0 ? kArrowUp : kArrowDown, r.x + (cell - 16) / 2, r.y + (bandHeight - 16) / 2, false,
                             false, 3);
        }
    }
    FormItem* row = root->RowAt(firstRow + 1);
    int i = 0;
    for (; row && i < shown; ++i, row = row->NextInOrder()) {
        const int16_t y = int16_t(rect.y + i * pitch);
        // The selected row is marked just while the list has the focus; selectedRow itself is kept
        // for when it returns.
        const bool selected = active && firstRow + i == selectedRow;
        const int back = selected ? 2 : (row->kind == kRowGroup ? 1 : 0);
        const int ink = selected ? 0 : 3;
        c.SetBackColor(back);
        c.SetTextColor(ink);
        c.EraseRect({rect.x, y, rect.width, int16_t(rowHeight)});
        const int indent = 16 * std::max(0, row->Depth() - 2);
        GuiRect labelRect{int16_t(rect.x + indent), y, int16_t(splitX - rect.x - indent), int16_t(rowHeight)};
        GuiRect fieldRect{int16_t(splitX + textInset), y, int16_t(rect.x + rect.width - splitX - textInset),
                          int16_t(rowHeight)};
        // A row without a label gives its field the whole width from the indent on.
        if (row->label.IsEmpty())
            fieldRect = {labelRect.x, y, int16_t(rect.x + rect.width - labelRect.x), labelRect.height};
        if (arabic) {
            // Mirrored: the label on the right, the value on the left.
            // Two pixels in from the row's right edge, where a letter with no bearing (the "t" of "Unit") would
            // otherwise run into the end of a selected row's band.
            labelRect.x = int16_t(2 * rect.x + rect.width - labelRect.x - labelRect.width - 2);
            // Reflects the field within the list's rectangle: in a list at x 0 and 200 wide, a
            // field at 104 with width 96 moves to 200 - 104 - 96 = 0.
            fieldRect.x = int16_t(2 * rect.x + rect.width - fieldRect.x - fieldRect.width);
        }
        if (!row->label.IsEmpty() || row->kind == kRowGroup) {
            // Left-aligned: in Arabic the canvas mirrors it to the right, beside the icon.
            uint32_t flags = kTextVCenter | kTextLeft;
            if (row->labelStyle & 0x2) flags |= kTextIconFar;
            // A label longer than its column ends in "..." before the value's field.
            const int room = labelRect.width + textInset - (row->labelIcon ? 18 : 0);
            c.DrawText(c.Shortened(row->label.c_str(), room).c_str(), labelRect, flags, uint16_t(row->labelIcon), ink);
        }
        if (!row->control) continue;
        TextField& f = *row->control;
        f.SetCanvas(&c);
        f.rect = fieldRect;
        // A field being edited keeps its state, since setting another one here would end the edit
        // as Editing sees it.
        if (!Editing(row)) f.SetState(selected ? kStateFocused : kStateNormal);
        f.Draw();
        // The stepper icons lie inside the field's rectangle, so they are drawn after the field,
        // which would otherwise cover them.
        if (selected && row->limits) {
            const bool times = row->multiplicative;
            const int iy = fieldRect.y + (fieldRect.height - 16) / 2;
            c.DrawBitmap(times ? kStepperTimes : kStepperIcon, fieldRect.x + 2, iy, false, true, 3);
            c.DrawBitmap(times ? kStepperTimesRight : kStepperIconRight, fieldRect.x + 18, iy, false, true, 3);
        }
    }
    // Places past the last row are emptied: scrolled to the end, no older row stays under them.
    c.SetBackColor(0);
    for (; i < shown; ++i) c.EraseRect({rect.x, int16_t(rect.y + i * pitch), rect.width, int16_t(rowHeight)});
}

void FormList::Toggle(FormItem* group) {
    group->expanded = !group->expanded;
    Measure();
    // Collapsing can leave the selection past the last row, and SelectRow pulls it back. It draws
    // only on a changed selection and is told not to here, so the Draw below always does it.
    SelectRow(selectedRow, false);
    Draw();
}

bool FormList::OnKeyDown(uint16_t key, uint16_t repeat) {
    FormItem* row = SelectedItem();
    if (Editing(row) && row->control->OnKeyDown(key, repeat)) return true;
    if (key != kKeyEsc && key != kKeyHome && key != kKeyNote) {
        // While one key is held down, a second one from the left-to-enter range is swallowed;
        // OnKeyUp frees the way when the first is released.
        if (pendingKey && pendingKey != key && key >= kKeyLeft && key <= kKeyEnter) return true;
        pendingKey = key;
    }
    Measure();
    switch (key) {
        case kKeyLeft: return Tell(2);
        case kKeyRight: return Tell(3);
        case kKeyUp:
            if (selectedRow == 0) {
                Tell(0);
            } else {
                // SelectRow itself tells nobody, so the observer is told here, after the move,
                // when GetSelectedId already gives the new row.
                SelectRow(selectedRow - 1, true);
                if (observer) observer->OnFormSelectionChanged(GetSelectedId());
            }
            return true;
        case kKeyDown:
            if (selectedRow + 1 >= rowCount) {
                Tell(1);
            } else {
                SelectRow(selectedRow + 1, true);
                if (observer) observer->OnFormSelectionChanged(GetSelectedId());
            }
            return true;
        case kKeyEnter:
            if (!row) return false;
            if (row->kind == kRowGroup) {
                Toggle(row);
                return true;
            }
            // A stepper row waits for the key-up, which steps it.
            if (row->limits && row->choices.empty() && !row->FieldEditable()) return true;
            // The field takes the Enter; if that puts it in the pressed state, OnKeyUp finds the
            // row in editing and carries on from there.
            return row->control && row->control->OnKeyDown(key, repeat);
        default: return false;
    }
}

// Offers the choices that lie in the row's range and stores the one taken. As some may be left
// out, index maps popup rows back to choices: with values 1, 2, 5, 10 and range 2 to 5, popup rows
// 0 and 1 stand for choices 1 and 2.
void FormList::ChooseFromList(FormItem* row) {
    GuiStringList list;
    std::vector<int> index;
    const bool all = row->minimum == 0 && row->maximum == 0;
    int preselect = -1;
    for (size_t i = 0; i < row->choices.size(); ++i) {
        const FormChoice& ch = row->choices[i];
        if (!all && (ch.value < row->minimum || ch.value > row->maximum)) continue;
        if (int(i) == row->currentChoice) preselect = int(index.size());
        list.AddRow(ch.text, ch.word, ch.value);
        index.push_back(int(i));
    }
    GuiRect anchor = row->control->rect;
    if (GuiWindow* w = CurrentWindow()) w->ClientToScreen(anchor.x, anchor.y);
    PopupMenuWindow popup;
    const int16_t chosen = popup.RunList(&list, anchor, 0, preselect, kChoiceTimeoutMs);
    // Closing the popup without a choice leaves the variable as it was.
    if (chosen < 0 || chosen >= int(index.size())) return;
    row->currentChoice = index[size_t(chosen)];
    row->SetValue(row->choices[size_t(row->currentChoice)].value);
    row->Refresh(false);
}

bool FormList::OnKeyUp(uint16_t key) {
    if (key == pendingKey) pendingKey = 0;
    FormItem* row = SelectedItem();
    if (Editing(row)) {
        const bool limited = row->limits != 0;
        row->control->OnKeyUp(key);
        if (Editing(row)) return true;
        if (key == kKeyEnter) {
            const bool committed = row->choices.empty() || row->FieldEditable();
            if (!committed) {
                // Two choices need no popup: Enter swaps them, and a value that matched neither
                // becomes the first.
                if (row->choices.size() == 2) {
                    row->currentChoice = row->currentChoice == 0 ? 1 : 0;
                    row->SetValue(row->choices[size_t(row->currentChoice)].value);
                    row->Refresh(false);
                } else {
                    ChooseFromList(row);
                }
            } else {
                row->Commit();
            }
            // The observer is told after the variable is written, and also when the popup was left
            // without a choice.
            Changed(row);
            // Commit redraws the field alone, which would leave a limited row without its stepper
            // icons, so the list is drawn again.
            if (!committed || limited) Draw();
        } else if (key == kKeyEsc && limited) {
            Draw();
        }
        return true;
    }
    if (key == kKeyEnter && row && row->limits && row->choices.empty() && !row->FieldEditable())
        return OnChar(u'+', false);
    return key >= kKeyLeft && key <= kKeyEnter;
}

// Moves the value one step and says whether it moved. A value already at or past the limit in the
// step's direction is refused, while one outside the range may still step back toward it.
bool FormList::StepRow(FormItem* row, char16_t ch) {
    const bool up = ch == u'+' || ch == u'*';
    if ((ch == u'*' || ch == u'/') && (!row->choices.empty() || !row->multiplicative)) return false;
    if (up && row->CompareToMaximum() != 1) return false;
    if (!up && row->CompareToMinimum() != 3) return false;
    if (!row->choices.empty()) {
        const double v = row->Value();
        int at = row->currentChoice;
        if (row->FieldEditable() || at < 0) {
            // The interval that holds the value.
            at = 0;
            // A typed value may lie between choices, so the last choice not above it is the start;
            // the choices must ascend for that. With 1, 5, 10 and the value 7 the start is 5, so
            // up gives 10 and down gives 1.
            for (size_t i = 0; i < row->choices.size(); ++i)
                if (row->choices[i].value <= v) at = int(i);
        }
        const int next = at + (up ? 1 : -1);
        if (next < 0 || next >= int(row->choices.size())) return false;
        row->currentChoice = next;
        row->SetValue(row->choices[size_t(next)].value);
    } else {
        row->ApplyOperator(ch);
    }
    return true;
}

bool FormList::OnChar(char16_t ch, bool replace) {
    FormItem* row = SelectedItem();
    if (!row) return false;
    // An open editor gets the character first, so that a plus or minus can be typed as part of a
    // number instead of stepping the row.
    if (Editing(row) && row->control->editor) return row->control->OnChar(ch, replace);
    if (!row->limits || (ch != u'+' && ch != u'-' && ch != u'*' && ch != u'/')) return false;
    if (StepRow(row, ch)) {
        row->Refresh(false);
        Draw();
        Changed(row);
    }
    // The key counts as used even when the value was at its limit and did not move.
    return true;
}

bool FormList::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    FormItem* row = SelectedItem();
    if (Editing(row)) {
        const GuiRect& r = row->control->rect;
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return row->control->OnPointerDown(x, y, flag);
        CanLoseFocus();
    }
    return true;
}

bool FormList::OnPointerMove(int16_t x, int16_t y) {
    FormItem* row = SelectedItem();
    return Editing(row) ? row->control->OnPointerMove(x, y) : true;
}

bool FormList::OnPointerUp(int16_t x, int16_t y) {
    FormItem* row = SelectedItem();
    if (Editing(row) && row->control->editor) {
        const GuiRect& r = row->control->rect;
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return row->control->OnPointerUp(x, y);
        // Lifting the pointer outside an open editor just ends the edit; selecting another row
        // takes a further tap.
        CanLoseFocus();
        return true;
    }
    Measure();
    const int pitch = rowHeight + rowGap;
    if (y < rect.y || pitch <= 0) return true;
    const int n = firstRow + (y - rect.y) / pitch;
    if ((y - rect.y) / pitch >= visibleRows || n >= rowCount) return true;
    SelectRow(n, true);
    row = SelectedItem();
    if (!row) return true;
    if (row->kind == kRowGroup) {
        Toggle(row);
    } else if (x > splitX || row->label.IsEmpty()) {
        OnKeyDown(kKeyEnter, 0);
        OnKeyUp(kKeyEnter);
    }
    return true;
}

// Ends a running edit by playing a key: Enter commits a plain field, Esc drops one that has
// choices. The held key is cleared first, or OnKeyDown could swallow the played one. The focus is
// never refused.
bool FormList::CanLoseFocus() {
    FormItem* row = SelectedItem();
    if (!Editing(row)) return true;
    const uint16_t key = row->choices.empty() ? kKeyEnter : kKeyEsc;
    pendingKey = 0;
    OnKeyDown(key, 0);
    OnKeyUp(key);
    return true;
}

void FormList::OnFocusState(int32_t s) {
    if (s == kStatePlain || s == kStateNormal) {
        // The edit ends before active is cleared, so the selected row is still drawn as selected
        // while its value is stored.
        CanLoseFocus();
        active = 0;
    } else if (s == kStateFocused) {
        active = 1;
    }
}

}  // namespace fw
