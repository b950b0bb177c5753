/*
 * Shared helpers for the tool windows' dialogs: wording for number-field errors, captions turned
 * into names, field filling and access to child controls by id. The tool_item functions look the
 * control up on each call; when the form has none with that id, they do nothing or return an empty
 * value. Measurement properties are edited in a separate record, which reaches the publisher only
 * if the edit succeeds.
 */
#include "toolwindows/ToolForms.h"

#include "VeltrixTexts.h"
#include "base/WString.h"

#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/MeasurementProperties.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"

namespace gui = platform::gui;

gui::NumberFieldTexts ToolNumberTexts(CancelButton cancel) {
    namespace vt = veltrix_texts;
    // One flag picks all six texts, so the two wordings never mix. The list below is positional:
    // its order must match the members of NumberFieldTexts, and a swap would still compile.
    const bool shown = cancel == CancelButton::shown;
    return {LoadResString(shown ? vt::kTextNumberOutOfRange : vt::kTextFormNumberOutOfRange).ToU16(),
            LoadResString(shown ? vt::kTextNumberNotANumber : vt::kTextFormNumberNotANumber).ToU16(),
            LoadResString(shown ? vt::kTextNumberNotBelow : vt::kTextFormNumberNotBelow).ToU16(),
            LoadResString(shown ? vt::kTextNumberAtLeast : vt::kTextFormNumberAtLeast).ToU16(),
            LoadResString(shown ? vt::kTextNumberAtMost : vt::kTextFormNumberAtMost).ToU16(),
            LoadResString(shown ? vt::kTextNumberPositive : vt::kTextFormNumberPositive).ToU16()};
}

void UseToolNumberTexts(gui::Dialog& dialog, CancelButton cancel) {
    dialog.Numbers().SetTexts(ToolNumberTexts(cancel));
}

// Drops ampersands anywhere, but colons and spaces only at the end: "&Slope: " becomes "Slope",
// while a colon inside the caption stays.
std::u16string CaptionName(const gui::Window& window, uint32_t id) {
    std::u16string t;
    for (char16_t c : gui::GetDlgItemText(&window, id))
        if (c != u'&') t += c;
    while (!t.empty() && (t.back() == u':' || t.back() == u' ')) t.pop_back();
    return t;
}

void SetFieldText(gui::Dialog& dialog, uint32_t id, std::u16string_view text) {
    gui::NumberFields& numbers = dialog.Numbers();
    // The earlier state is put back instead of plain false, so a caller that is already filling
    // several fields stays in that state.
    const bool filling = numbers.Filling();
    numbers.SetFilling(true);
    dialog.SetDlgItemText(id, text);
    numbers.SetFilling(filling);
    numbers.Untouched(id);
}

namespace tool_item {

std::u16string Text(gui::Window* form, uint32_t id) {
    gui::Window* w = form->GetDlgItem(id);
    return w ? w->GetText() : std::u16string();
}

void SetText(gui::Window* form, uint32_t id, std::u16string_view text) {
    if (gui::Window* w = form->GetDlgItem(id)) {
        // WM_SETTEXT needs a null-terminated string, which a string_view does not promise.
        const std::u16string copy(text);
        w->Send(gui::WM_SETTEXT, 0, reinterpret_cast<gui::LPARAM>(copy.c_str()));
    }
}

void Show(gui::Window* form, uint32_t id, bool on) {
    if (gui::Window* w = form->GetDlgItem(id)) w->Show(on ? gui::SW_SHOW : gui::SW_HIDE);
}

void Enable(gui::Window* form, uint32_t id, bool on) {
    if (gui::Window* w = form->GetDlgItem(id)) w->Enable(on);
}

void Check(gui::Window* form, uint32_t id, bool on) {
    if (gui::Window* w = form->GetDlgItem(id)) w->Send(gui::BM_SETCHECK, on ? gui::BST_CHECKED : gui::BST_UNCHECKED);
}

bool Checked(gui::Window* form, uint32_t id) {
    gui::Window* w = form->GetDlgItem(id);
    // A missing box and the indeterminate state both count as unchecked.
    return w && w->Send(gui::BM_GETCHECK) == gui::BST_CHECKED;
}

}  // namespace tool_item

// SetCursor hands back the cursor it replaces; the destructor restores that one, so nested objects
// unwind correctly.
ToolWaitCursor::ToolWaitCursor() : previous_(gui::SetCursor(gui::Cursor::System(gui::IDC_WAIT))) {}
ToolWaitCursor::~ToolWaitCursor() { gui::SetCursor(previous_); }

bool EditToolMeasurementProperties(Publisher* publisher) {
    DataManager* dm = DataManager::Get();
    if (!publisher || !dm) return false;
    MeasurementProperties record;
    record.LoadFromPublisher(publisher, true, publisher->GetDataSet(0));
    if (!dm->EditMeasurementProperties(&record)) return false;
    record.ApplyTo(publisher, *dm);
    return true;
}
